// create_image's own share of a call: the hub's answer (keep-alive lines, then
// one JSON line holding a 4 MB image in Base64) read from a fake hub on the
// loopback, parsed, decoded and written atomically. The fake answers at once,
// so the whole call is the time spent beyond the hub. Aim: ≤ 30 ms.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <cstdint>
#include <random>
#include <string>

#include "commun/commun.hpp"
#include "kernel/kernel.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/serveur_hub_factice.hpp"
#include "video/video.hpp"

namespace {

using namespace orvalin;

std::string octets_au_hasard(std::size_t n) {
  std::mt19937 generateur(42);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(generateur());
  return s;
}

void BM_creer_image_reponse_de_4_mo(benchmark::State& etat) {
  tests::DossierTemporaire documents;
  soutien::ServeurHubFactice hub;
  const std::string b64 = commun::base64(octets_au_hasard(3 * 1024 * 1024));  // 4 MiB of Base64
  const commun::Json reponse{{"images", {{{"b64", b64}, {"format", "png"}}}}, {"credits", 4}};
  video::CreerImage outil{documents.chemin(), [] { return std::optional<std::string>("jeton"); },
                          hub.adresse() + std::string(video::ROUTE_DES_IMAGES_DU_HUB)};
  kernel::ContexteOutil contexte;
  for (auto _ : etat) {
    etat.PauseTiming();
    hub.rendre_l_image(reponse, 3);
    etat.ResumeTiming();
    const auto r = outil.executer(commun::Json{{"prompt", "Une façade en pierre"}}, contexte);
    if (!r.ok) etat.SkipWithError(r.contenu.c_str());
    etat.PauseTiming();
    std::filesystem::remove_all(documents / "Images");
    etat.ResumeTiming();
  }
  etat.SetBytesProcessed(static_cast<std::int64_t>(etat.iterations()) * static_cast<std::int64_t>(b64.size()));
}
BENCHMARK(BM_creer_image_reponse_de_4_mo)->Unit(benchmark::kMillisecond);

// The reading of the answer alone: the last non-blank line of a 4 MB stream.
void BM_derniere_ligne_de_4_mo(benchmark::State& etat) {
  const std::string b64 = commun::base64(octets_au_hasard(3 * 1024 * 1024));
  const std::string flux =
      "\n\n\n" + commun::ecrire_json(commun::Json{{"images", {{{"b64", b64}}}}}, commun::FormeJson::compacte()) + "\n";
  for (auto _ : etat) benchmark::DoNotOptimize(video::derniere_ligne_du_hub(flux, flux.capacity()));
}
BENCHMARK(BM_derniere_ligne_de_4_mo)->Unit(benchmark::kMillisecond);

}  // namespace
