// The guarded web reader: its TLS context built once and only at the first
// read, a page served from the cache, a 1 MiB page read over loopback TLS and
// reduced to its main text, and the parsing of a 200 KB results page.

// The stand-in site answers as a real server does, without waiting on its own
// small writes (Nagle) for the client's delayed acknowledgement.
#define CPPHTTPLIB_TCP_NODELAY true

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "support/dossier_temporaire.hpp"
#include "support/site_web_factice.hpp"
#include "tools/tools.hpp"

namespace {

namespace web = orvalin::tools::web;
using orvalin::soutien::AutoriteDEssai;
using orvalin::soutien::SiteWebFactice;

const std::string IP = "93.184.216.34";

// About `octets` of article text, in paragraphs, inside a page with its menus.
std::string page_html(std::size_t octets) {
  std::string page = "<html><head><title>Guide de pose</title></head><body><nav><a href=\"/\">Accueil</a>"
                     "<a href=\"/contact\">Contact</a></nav><main><article><h1>Guide de pose</h1>";
  for (int i = 0; page.size() < octets; ++i)
    page += "<p>Paragraphe " + std::to_string(i) +
            " : la plaque de plâtre se pose sur une ossature métallique, vissée tous les trente centimètres, "
            "les joints traités en trois passes avec une bande et un enduit adapté.</p>";
  return page + "</article></main><footer>Mentions légales</footer></body></html>";
}

std::string page_de_resultats(std::size_t octets) {
  std::string page = "<html><body><div id=\"links\">";
  for (int i = 0; page.size() < octets; ++i)
    page += "<div class=\"result results_links web-result\"><div class=\"links_main result__body\">"
            "<h2 class=\"result__title\"><a rel=\"nofollow\" class=\"result__a\" "
            "href=\"//duckduckgo.com/l/?uddg=https%3A%2F%2Fwww.exemple.fr%2Fp" + std::to_string(i) +
            "&amp;rut=abc\">Résultat <b>" + std::to_string(i) + "</b> &amp; plâtre</a></h2>"
            "<a class=\"result__snippet\" href=\"#\">Un extrait   de résultat\n avec des <b>mots</b> "
            "en gras et quelques entités &eacute; &#233;.</a></div></div>\n";
  return page + "</div></body></html>";
}

// A context as the process builds it: the carried roots and the bench's
// authority parsed once, the site's public address mapped to its port.
web::ContexteTls contexte_du_site(const AutoriteDEssai& autorite, const SiteWebFactice& site) {
  static orvalin::tests::DossierTemporaire dossier;
  const auto pem = dossier / ("autorite-" + std::to_string(site.port()) + ".pem");
  orvalin::tests::ecrire_fichier(pem, autorite.pem());
  return web::construire_contexte_tls(
      web::WebDEssai{.autorite_pem = pem.string(),
                     .correspondances = {{IP + ":443", "127.0.0.1:" + std::to_string(site.port())}}});
}

web::Lecteur lecteur_du_site(const web::ContexteTls& contexte) {
  return web::Lecteur([contexte](const web::Demande& d) { return web::telecharger(d, contexte); },
                      [](const std::string&) { return std::vector<std::string>{IP}; });
}

// Read before any benchmark runs: nothing has read a page yet.
const std::size_t CONSTRUCTIONS_AU_DEMARRAGE = web::constructions_du_contexte_tls();

// The process's context: never built before the first read, built once after.
void BM_contexte_tls_construit_une_fois(benchmark::State& etat) {
  const std::size_t avant = CONSTRUCTIONS_AU_DEMARRAGE;
  std::size_t apres = 0;
  for (auto _ : etat) {
    benchmark::DoNotOptimize(&web::contexte_tls());
    apres = web::constructions_du_contexte_tls();
  }
  etat.counters["construit_avant"] = static_cast<double>(avant);
  etat.counters["constructions"] = static_cast<double>(apres);
  etat.counters["racines"] = static_cast<double>(web::contexte_tls().nombre_d_ancres);
}
BENCHMARK(BM_contexte_tls_construit_une_fois)->Unit(benchmark::kNanosecond);

// What building it costs (the carried roots parsed), done once per process.
void BM_construction_du_contexte_tls(benchmark::State& etat) {
  for (auto _ : etat) benchmark::DoNotOptimize(web::construire_contexte_tls());
}
BENCHMARK(BM_construction_du_contexte_tls)->Unit(benchmark::kMillisecond);

void BM_lecture_en_cache(benchmark::State& etat) {
  AutoriteDEssai autorite;
  SiteWebFactice site{autorite, {"www.exemple.fr"}};
  site.page("/guide", "text/html", page_html(20'000));
  auto lecteur = lecteur_du_site(contexte_du_site(autorite, site));
  if (!std::holds_alternative<web::PageLue>(lecteur.lire("https://www.exemple.fr/guide")))
    etat.SkipWithError("première lecture refusée");
  for (auto _ : etat) benchmark::DoNotOptimize(lecteur.lire("https://www.exemple.fr/guide"));
}
BENCHMARK(BM_lecture_en_cache)->Unit(benchmark::kMicrosecond);

// A fresh reader each time: robots.txt, the handshake, 1 MiB read and reduced.
void BM_page_de_1_mio_en_tls_local(benchmark::State& etat) {
  AutoriteDEssai autorite;
  SiteWebFactice site{autorite, {"www.exemple.fr"}};
  site.page("/gros", "text/html; charset=utf-8", page_html(1024 * 1024));
  const auto contexte = contexte_du_site(autorite, site);
  std::size_t texte = 0;
  for (auto _ : etat) {
    auto lecteur = lecteur_du_site(contexte);
    const auto lu = lecteur.lire("https://www.exemple.fr/gros");
    const auto* page = std::get_if<web::PageLue>(&lu);
    if (!page) {
      etat.SkipWithError(std::get<web::Refus>(lu).raison.c_str());
      break;
    }
    texte = page->texte.size();
  }
  etat.counters["octets_de_texte"] = static_cast<double>(texte);
}
BENCHMARK(BM_page_de_1_mio_en_tls_local)->Unit(benchmark::kMillisecond);


// From the stop being set to the reader's answer, while a page trickles in.
void BM_arret_pendant_une_lecture_lente(benchmark::State& etat) {
  AutoriteDEssai autorite;
  SiteWebFactice site{autorite, {"www.exemple.fr"}};
  site.au_compte_gouttes("/lent", std::chrono::seconds(1));
  auto lecteur = lecteur_du_site(contexte_du_site(autorite, site));
  std::size_t vues = 0;
  for (auto _ : etat) {
    orvalin::kernel::EvenementArret arret;
    std::chrono::steady_clock::time_point leve{};
    ++vues;
    std::thread arreteur([&] {
      site.attendre("/lent", vues);
      leve = std::chrono::steady_clock::now();
      arret.lever();
    });
    const auto lu = lecteur.lire("https://www.exemple.fr/lent", &arret);
    const auto fin = std::chrono::steady_clock::now();
    arreteur.join();
    if (!std::holds_alternative<web::Refus>(lu)) etat.SkipWithError("lecture non arrêtée");
    etat.SetIterationTime(std::chrono::duration<double>(fin - leve).count());
  }
}
BENCHMARK(BM_arret_pendant_une_lecture_lente)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_analyser_200_ko_de_resultats(benchmark::State& etat) {
  const std::string page = page_de_resultats(200'000);
  std::size_t n = 0;
  for (auto _ : etat) n = web::analyser_resultats(page).size();
  etat.counters["resultats"] = static_cast<double>(n);
  etat.counters["octets"] = static_cast<double>(page.size());
}
BENCHMARK(BM_analyser_200_ko_de_resultats)->Unit(benchmark::kMicrosecond);

}  // namespace
