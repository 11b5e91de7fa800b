// The company profile's start context, built under the agent service's lock:
// 500 pieces, 200 of them images whose sizes come from their headers (cached
// by path, time and size). And the inventory of a 10,000-file tree, whose walk
// stops at its first 5,000 files.

#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "commun/commun.hpp"
#include "spaces/spaces.hpp"
#include "support/dossier_temporaire.hpp"

namespace {

namespace fs = std::filesystem;
using orvalin::commun::Json;

std::string png(std::uint32_t largeur, std::uint32_t hauteur) {
  std::string o("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (std::uint32_t v : {largeur, hauteur})
    for (int k = 3; k >= 0; --k) o += static_cast<char>((v >> (8 * k)) & 0xFF);
  o += std::string("\x08\x02\0\0\0", 5);
  o += std::string(4000, '\0');
  return o;
}

void BM_contexte_d_un_profil_de_500_pieces(benchmark::State& etat) {
  orvalin::tests::DossierTemporaire dossier;
  orvalin::spaces::DepotProfil depot(dossier / "profil");
  Json descriptions = Json::object();
  for (int i = 0; i < 500; ++i) {
    const bool image = i < 200;
    const std::string nom = "piece-" + std::to_string(i) + (image ? ".png" : ".pdf");
    orvalin::tests::ecrire_fichier(depot.dossier_des_pieces() / nom, image ? png(1200 + i, 800) : std::string(4000, 'x'));
    if (image && i % 2 == 0) descriptions[nom] = "Photo de chantier numéro " + std::to_string(i);
  }
  depot.ecrire(Json{{"identite", {{"raison_sociale", "Maçonnerie Martin"}, {"siret", "12345678900011"}}},
                    {"methodes", Json::array({"Enduit à la chaux", "Pierre sèche"})},
                    {"descriptions", descriptions}});
  std::size_t caracteres = 0;
  for (auto _ : etat) {
    const auto messages = orvalin::spaces::contexte_du_profil(depot);
    caracteres = messages[0].texte.size();
    benchmark::DoNotOptimize(caracteres);
  }
  etat.counters["octets_du_contexte"] = static_cast<double>(caracteres);
}
BENCHMARK(BM_contexte_d_un_profil_de_500_pieces)->Unit(benchmark::kMillisecond);

void BM_inventaire_d_un_arbre_de_10000_fichiers(benchmark::State& etat) {
  orvalin::tests::DossierTemporaire dossier;
  const fs::path racine = dossier / "chantier";
  for (int d = 0; d < 100; ++d)
    for (int f = 0; f < 100; ++f) {
      const fs::path sous = racine / ("lot-" + std::to_string(d)) / (f % 2 ? "photos" : "notes");
      const std::string nom = "f" + std::to_string(f) + (f % 2 ? ".png" : (f % 4 == 0 ? ".md" : ".dat"));
      orvalin::tests::ecrire_fichier(sous / nom, f % 4 == 0 ? "# Note de chantier\nTexte." : "x");
    }
  orvalin::tests::ecrire_fichier(racine / "README.md", "Chantier Martin.\n\nDeux lots.");
  bool coupe = false;
  for (auto _ : etat) {
    const auto inventaire = orvalin::spaces::inventorier(racine);
    coupe = inventaire.coupe;
    benchmark::DoNotOptimize(inventaire.texte(4000));
  }
  etat.counters["coupe"] = coupe ? 1 : 0;
}
BENCHMARK(BM_inventaire_d_un_arbre_de_10000_fichiers)->Unit(benchmark::kMillisecond);

}  // namespace
