/*
 * Checks the numbers put before headings: the prefix for a sequence of levels, the final point,
 * the numbered texts and the running counter itself. A small builder turns a list of levels into a
 * composition, which goes through `prefixes` and `numeroter`; the last test drives `Numeros`
 * directly.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "documents/domain/numerotation.hpp"

namespace {
using namespace orvalin::documents::domain;

// Titles are named by position, T1 first. The paragraphs around them must yield no entry: three
// levels give seven blocks but three expected strings.
Composition avec_titres(const std::vector<int>& niveaux) {
  Composition c{.titre = "Mémoire technique", .blocs = {}};
  c.blocs.push_back(Paragraphe{.texte = "Introduction"});
  for (std::size_t i = 0; i < niveaux.size(); ++i) {
    c.blocs.push_back(Titre{.texte = "T" + std::to_string(i + 1), .niveau = niveaux[i]});
    c.blocs.push_back(Paragraphe{.texte = "texte"});
  }
  return c;
}

TEST(Numerotation, PrefixesParNiveau) {
  struct Cas {
    std::string nom;
    std::vector<int> niveaux;
    bool actif;
    bool avec_point;
    std::vector<std::string> attendus;
  };
  // A skipped level shows as 0: level 3 straight after chapter 2 gives "2.0.1. ". With numbering
  // off, each title still gets an empty string.
  const std::vector<Cas> cas{
      {"chapitres et sections", {1, 2, 2, 1, 3}, true, true, {"1. ", "1.1. ", "1.2. ", "2. ", "2.0.1. "}},
      {"sans point final", {1, 2, 2, 1, 3}, true, false, {"1 ", "1.1 ", "1.2 ", "2 ", "2.0.1 "}},
      {"section avant tout chapitre", {2, 2, 1, 2}, true, true, {"0.1. ", "0.2. ", "1. ", "1.1. "}},
      {"un chapitre repart à zéro en dessous", {1, 2, 3, 3, 2, 3, 1, 2}, true, true,
       {"1. ", "1.1. ", "1.1.1. ", "1.1.2. ", "1.2. ", "1.2.1. ", "2. ", "2.1. "}},
      {"numérotation coupée", {1, 2, 3}, false, true, {"", "", ""}},
      {"aucun titre", {}, true, true, {}},
  };
  for (const Cas& c : cas) EXPECT_EQ(prefixes(avec_titres(c.niveaux), c.actif, c.avec_point), c.attendus) << c.nom;
}

TEST(Numerotation, NumeroterPrefixeLesTextes) {
  const Composition c = avec_titres({1, 2, 1});
  EXPECT_EQ(numeroter(c, true), (std::vector<std::string>{"1. T1", "1.1. T2", "2. T3"}));
  EXPECT_EQ(numeroter(c, true, false), (std::vector<std::string>{"1 T1", "1.1 T2", "2 T3"}));
  EXPECT_EQ(numeroter(c, false), (std::vector<std::string>{"T1", "T2", "T3"}));
}

TEST(Numerotation, LesVariantesANumeroSeulPerdentLePoint) {
  for (std::string_view v : variantes::TITRES) {
    Theme t;
    t.titres = std::string(v);
    EXPECT_EQ(numeros_avec_point(t), v != "numero" && v != "pastille") << v;
  }
}

TEST(Numerotation, UnCompteurParDocument) {
  Numeros a(true), b(true);
  EXPECT_EQ(a.suivant(1), "1. ");
  EXPECT_EQ(a.suivant(1), "2. ");
  EXPECT_EQ(b.suivant(1), "1. ");
  // Level 4 is numbered like level 3, and level 0 below like level 1.
  EXPECT_EQ(a.suivant(4), "2.0.1. ");
  EXPECT_EQ(a.suivant(0), "3. ");
}

}  // namespace
