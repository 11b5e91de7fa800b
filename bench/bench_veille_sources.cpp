// The BOAMP collector mapping a full series: 100 pages of 100 records, each
// with about 10 KB of embedded eForms data, answered from memory (aim: 1 s or
// less for the whole series, parsing included).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "tenders/tenders.hpp"

namespace {

using orvalin::commun::Json;
namespace veille = orvalin::tenders;

constexpr int PAGES = 100;
constexpr int PAR_PAGE = 100;

// About 10 KB of eForms data: a CPV, a place, a documents address, an amount
// and long descriptions.
std::string donnees(int n) {
  Json lots = Json::array();
  for (int i = 0; i < 12; ++i)
    lots.push_back({{"cac:ProcurementProject",
                     {{"cbc:Description", {{"@languageID", "FRA"}, {"#text", std::string(700, 'a' + i % 26)}}},
                      {"cac:RealizedLocation", {{"cac:Address", {{"cbc:CityName", "Grenoble"}}}}}}}});
  const Json d = {
      {"ContractNotice",
       {{"cbc:ContractFolderID", "proc-" + std::to_string(n)},
        {"cac:ProcurementProject",
         {{"cbc:Description", {{"@languageID", "FRA"}, {"#text", "Travaux de peinture " + std::to_string(n)}}},
          {"cac:MainCommodityClassification", {{"cbc:ItemClassificationCode", {{"@listName", "cpv"}, {"#text", "45442100"}}}}},
          {"cbc:EstimatedOverallContractAmount", {{"@currencyID", "EUR"}, {"#text", "250000"}}}}},
        {"cac:TenderingTerms",
         {{"cac:CallForTendersDocumentReference",
           {{"cac:Attachment", {{"cac:ExternalReference", {{"cbc:URI", "https://marches.exemple.fr/c/1"}}}}}}}}},
        {"cac:ProcurementProjectLot", lots}}}};
  return d.dump();
}

std::vector<std::string> pages() {
  std::vector<std::string> sortie;
  for (int p = 0; p < PAGES; ++p) {
    Json page = {{"total_count", PAGES * PAR_PAGE}, {"results", Json::array()}};
    for (int i = 0; i < PAR_PAGE; ++i) {
      const int n = p * PAR_PAGE + i;
      page["results"].push_back({{"idweb", "26-" + std::to_string(n)},
                                 {"objet", "Travaux de peinture &amp;amp; ravalement"},
                                 {"code_departement", {"38"}},
                                 {"dateparution", "2026-12-01"},
                                 {"datelimitereponse", "2027-01-15"},
                                 {"nature", "APPEL_OFFRE"},
                                 {"etat", "INITIAL"},
                                 {"annonce_lie", nullptr},
                                 {"contractfolderid", ""},
                                 {"nomacheteur", "Ville de Grenoble"},
                                 {"donnees", donnees(n)},
                                 {"url_avis", "https://www.boamp.fr/avis/detail/26-" + std::to_string(n)},
                                 {"type_marche", {"TRAVAUX"}}});
    }
    sortie.push_back(page.dump());
  }
  return sortie;
}

void BM_SerieBoamp(benchmark::State& state) {
  const auto lues = pages();
  const std::string vide = R"({"total_count": 0, "results": []})";
  veille::Criteres criteres;
  criteres.departements = {"38"};
  for (auto _ : state) {
    veille::SourceBoamp source([&](const veille::Requete& r) -> std::string {
      for (const auto& [nom, valeur] : r.params)
        if (nom == "where" && valeur.find("RECTIFICATIF") != std::string::npos) return vide;
      for (const auto& [nom, valeur] : r.params)
        if (nom == "offset") return lues[static_cast<std::size_t>(std::stoi(valeur) / PAR_PAGE)];
      return vide;
    });
    const auto lot = source.interroger(criteres, std::chrono::year_month_day{std::chrono::year(2026), std::chrono::month(11), std::chrono::day(16)},
                                       std::chrono::year_month_day{std::chrono::year(2026), std::chrono::month(12), std::chrono::day(16)});
    if (lot.avis.size() != static_cast<std::size_t>(PAGES * PAR_PAGE)) state.SkipWithError("série incomplète");
    benchmark::DoNotOptimize(lot);
  }
  state.counters["octets_par_page"] = static_cast<double>(lues.front().size());
}
BENCHMARK(BM_SerieBoamp)->Unit(benchmark::kMillisecond);

// The floor under the series: the same pages read by the JSON library alone,
// each page into a document and each embedded `donnees` text through its
// event parser with a handler that keeps nothing (no mapping at all).
void BM_SerieBoampLectureSeule(benchmark::State& state) {
  const auto lues = pages();
  for (auto _ : state) {
    std::size_t textes = 0;
    for (const auto& page : lues) {
      const auto doc = orvalin::commun::JsonOrdonne::parse(page);
      for (const auto& r : doc.at("results")) {
        const auto& d = r.at("donnees").get_ref<const std::string&>();
        nlohmann::detail::json_sax_acceptor<orvalin::commun::JsonOrdonne> accepteur;
        textes += orvalin::commun::JsonOrdonne::sax_parse(d, &accepteur) ? 1 : 0;
      }
    }
    if (textes != static_cast<std::size_t>(PAGES * PAR_PAGE)) state.SkipWithError("série incomplète");
  }
}
BENCHMARK(BM_SerieBoampLectureSeule)->Unit(benchmark::kMillisecond);

}  // namespace
