// The links served to one point of a trade's frame: 40 links over the 25
// quotations of the point, index words with agreement endings, standards
// written several ways, provisions filled from a register of named values.
// Few links are served, so that every one of the 40 is examined.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kernel/redaction/redaction.hpp"

namespace {

using namespace orvalin::kernel::redaction;

// The fifteen entries are picked with i % 15 by both the links and the quotations, so that modulus
// must follow the table's length.
const char* const INDICES[] = {"légionellose", "NF DTU 60.11", "coupe-feu",   "désinfection", "calorifuge",
                               "clapets",      "EI-60",        "astreinte",   "robinetterie", "bouclage",
                               "chocs thermiques", "purge",    "manchettes",  "traçabilité",  "site occupé"};

// Three periods overlap: a table word when i % 3 == 0, another point when i % 4 == 3, the context
// "sante" when i % 6 == 0. From 0 to 39, links 9, 21 and 33 alone combine a table word, the
// measured point and no context; link 21 takes INDICES[6], "EI-60".
std::vector<Lien> liens_du_banc() {
  std::vector<Lien> liens;
  for (int i = 0; i < 40; ++i)
    liens.push_back(Lien{.id = "L" + std::to_string(i),
                         .contrainte = "contrainte " + std::to_string(i),
                         .indices = i % 3 == 0 ? std::vector<std::string>{"mot absent", INDICES[i % 15]}
                                    : std::vector<std::string>{"indice absent", "autre absent"},
                         .points = {i % 4 == 3 ? "Autre point" : "Essais et mise en service"},
                         .reponse = "Le {conducteur} organise la disposition " + std::to_string(i) +
                                    (i % 5 == 0 ? " sous {delai_urgence}." : " avec {chefs_equipe}."),
                         .contextes = i % 6 == 0 ? std::vector<std::string>{"sante"} : std::vector<std::string>{}});
  return liens;
}

// Quotation i ends on INDICES[i % 15], so 25 quotations bring in each table word at least once,
// and the first ten twice.
std::vector<std::string> citations_du_banc() {
  std::vector<std::string> citations;
  for (int i = 0; i < 25; ++i)
    citations.push_back("Article " + std::to_string(i) + ".2 : l'entrepreneur réalise les essais de l'installation " +
                        "conformément au NF DTU 60.11, avec des manchettes témoins et une purge des bras morts ; " +
                        "les calorifuges sont posés après essais, le tout en site occupé, " + INDICES[i % 15] + ".");
  return citations;
}

void BM_liens_du_point(benchmark::State& state) {
  const auto liens = liens_du_banc();
  const auto citations = citations_du_banc();
  // Holds a value for the three placeholders the links' answers use.
  const Registre registre{{"conducteur", "M. Roy"}, {"chefs_equipe", "A et B"}, {"delai_urgence", "4 heures"}};
  const std::set<std::string> contextes{"site_occupe"};
  std::size_t servis = 0;
  for (auto _ : state) {
    auto l = liens_du_point(liens, "Essais et mise en service", citations, registre, contextes);
    // Keeps the last iteration's count, not a sum; the inputs are fixed, so one count stands for
    // the run.
    servis = l.size();
    benchmark::DoNotOptimize(l);
  }
  state.counters["liens_servis"] = static_cast<double>(servis);
}
BENCHMARK(BM_liens_du_point)->Unit(benchmark::kMicrosecond);

}  // namespace
