// The pure web rules on the reader's path: the main text of a 3 MiB page
// (aim at 30 ms or less) and the address guard with a resolver that answers
// at once (aim at 2 µs or less).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "knowledge/knowledge.hpp"
#include "tools/tools.hpp"

namespace {

// A page of about 3 MiB as sites serve them: a header and a long menu, a main
// article of paragraphs, tables and counters, a footer and scripts.
std::string page_de_3_mio() {
  std::string page =
      "<!DOCTYPE html><html lang=\"fr\"><head><title>Plaque de plâtre &amp; isolation</title>"
      "<style>body{margin:0}</style><script>var compteur = '<p>0</p>';</script></head><body>"
      "<header class=\"site-header\"><h1>Matériaux du bâtiment</h1><nav class=\"main-nav\"><ul>";
  for (int i = 0; i < 400; ++i) page += "<li><a href=\"/rubrique/" + std::to_string(i) + "\">Rubrique " + std::to_string(i) + "</a></li>";
  page += "</ul></nav></header><main><article>";
  const std::string bloc =
      "<h2>Caractéristiques</h2><p>La plaque BA13 a une réaction au feu A2-s1,d0 et une conductivité thermique "
      "de 0,25&nbsp;W/(m.K) ; sa masse surfacique est d'environ <span data-target=\"9\">0</span> kg/m².</p>"
      "<table><tr><th>Épaisseur</th><th>Masse</th><th></th></tr><tr><td>12,5 mm</td><td>9 kg</td><td></td></tr></table>"
      "<div class=\"share-buttons\"><a>Partager</a></div><p hidden>masqué</p>\n";
  while (page.size() < 3 * 1024 * 1024 - 2000) page += bloc;
  page += "</article></main><footer class=\"site-footer\"><p>Mentions légales</p></footer>"
          "<div id=\"cookie-banner\">Nous utilisons des cookies</div></body></html>";
  return page;
}

void BM_texte_principal_3_mio(benchmark::State& etat) {
  const std::string page = page_de_3_mio();
  for (auto _ : etat) benchmark::DoNotOptimize(orvalin::knowledge::texte_principal(page));
  etat.SetBytesProcessed(static_cast<std::int64_t>(etat.iterations()) * static_cast<std::int64_t>(page.size()));
}
BENCHMARK(BM_texte_principal_3_mio)->Unit(benchmark::kMillisecond);

void BM_adresses_sures(benchmark::State& etat) {
  const orvalin::tools::Resoudre resoudre = [](const std::string&) {
    return std::vector<std::string>{"93.184.216.34", "2606:2800:220:1:248:1893:25c8:1946"};
  };
  const std::string url = "https://www.fabricant.example/produits/plaque-ba13?ref=42#fiche";
  orvalin::tools::adresses_sures(url, resoudre);  // libcurl's module loaded before the measure
  for (auto _ : etat) benchmark::DoNotOptimize(orvalin::tools::adresses_sures(url, resoudre));
}
BENCHMARK(BM_adresses_sures)->Unit(benchmark::kNanosecond);

}  // namespace
