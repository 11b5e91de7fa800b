// The betrayed-sentence filter: numbers with their labels, multipliers,
// estimates, names and quotations against the notes that must carry them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guided/guided.hpp"

namespace orvalin::guided {
namespace {

struct CasTrahi {
  std::string phrase;
  std::vector<std::string> notes;
  bool estimations;
  bool trahie;
};

void PrintTo(const CasTrahi& c, std::ostream* os) { *os << c.phrase; }

class Trahies : public ::testing::TestWithParam<CasTrahi> {};

TEST_P(Trahies, dit_si_les_notes_portent_la_phrase) {
  const auto& c = GetParam();
  const auto trahies = phrases_trahies(c.phrase, c.notes, c.estimations);
  EXPECT_EQ(!trahies.empty(), c.trahie);
}

INSTANTIATE_TEST_SUITE_P(
    Nombres, Trahies,
    ::testing::Values(
        // The label's root must stand in the note that gives the number.
        CasTrahi{"Nous avons 1 250 devis signés.", {"1 250 factures émises"}, false, true},
        CasTrahi{"Nous avons 1 250 devis signés.", {"1 250 devis signés en 2023"}, false, false},
        // A multiplier scales the number; the euro sign reads as "eur".
        CasTrahi{"Le chiffre est de 3,2 millions d'euros.", {"CA : 3 215 000 €"}, false, false},
        CasTrahi{"Le chiffre est de 3,2 millions d'euros.", {"CA : 3,2 millions d'euros"}, false, true},
        // No significant number: years, days of a date, small counts.
        CasTrahi{"Fait en 2023, le 14 juillet, en 3 lots.", {}, false, false},
        CasTrahi{"Soit 2 024 heures.", {}, false, true},
        CasTrahi{"Soit 12,5 heures.", {}, false, true},
        CasTrahi{"Soit 12,5 heures.", {"12,45 heures"}, false, false},
        CasTrahi{"Soit 12,5 heures.", {"12,56 heures"}, false, true},
        CasTrahi{"Durée de 14 654 heures de travail.", {"14654,4 heures de travail"}, false, false},
        CasTrahi{"Durée de 14 654 heures de travail.", {"14654,4 heures de repos"}, false, true},
        // Estimates pass only when the document has no source.
        CasTrahi{"Environ ≈ 40 % des ventes.", {}, true, false},
        CasTrahi{"Environ ≈ 40 % des ventes.", {}, false, true},
        CasTrahi{"Environ ≈ 40 % des ventes.", {"40 % des ventes en ligne"}, false, false},
        CasTrahi{"Environ ≈ 40 % des ventes.", {"40 des ventes"}, false, true},
        // Glued or dotted forms hold no number.
        CasTrahi{"Trajet de 10km à 14h30 le 12/03/2024, réf 1.234.567 en A4.", {}, false, false},
        // A number of 400 digits is one that no note carries.
        CasTrahi{"Soit " + std::string(400, '9') + " unités.", {std::string(400, '9') + " unités"}, false, true},
        // In a note, a number may be glued to its unit and is read at face value.
        CasTrahi{"Une piste de 12 km.", {"piste:12km"}, false, false},
        CasTrahi{"Un gain de 12 mille euros.", {"gain de 12 mille euros"}, false, true},
        CasTrahi{"Un gain de 12 mille euros.", {"gain de 12 000 euros"}, false, false},
        // The small-number rule reads the number as written, before its multiplier.
        CasTrahi{"Un gain de 3 mille euros.", {}, false, false}));

INSTANTIATE_TEST_SUITE_P(
    NomsEtCitations, Trahies,
    ::testing::Values(
        CasTrahi{"Selon Dupont, le délai est court.", {"le délai"}, false, true},
        CasTrahi{"Selon Dupont, le délai est court.", {"M. DUPONT l'a dit"}, false, false},
        CasTrahi{"Le délai est court.", {}, false, false},
        CasTrahi{"SARL Martin a validé.", {"Martin"}, false, true},
        CasTrahi{"SARL Martin a validé.", {"la SARL Martin"}, false, false},
        // Months and weekdays are no names; a long name is looked up by its root.
        CasTrahi{"Nous viendrons en Septembre, un Monday.", {}, false, false},
        CasTrahi{"Visite chez Dubertrand hier.", {"dubertr"}, false, false},
        // Names are not looked up for estimates.
        CasTrahi{"Selon Dupont, le délai est court.", {}, true, false},
        // A quotation of two words is never looked up; of three or more it must stand in a note.
        CasTrahi{"Il dit « très bien ».", {}, false, false},
        CasTrahi{"il dit « nous livrons vite ».", {}, false, true},
        CasTrahi{"il dit « nous livrons vite ».", {"Ils disent : nous  livrons vite."}, false, false},
        CasTrahi{"il dit “l’équipe livre vite”.", {"l'équipe livre vite"}, false, false},
        // A quotation given to an author must stand in a note naming that author.
        CasTrahi{"Selon Durand, « nous livrons vite ».", {"Durand, maçon", "Leroy : nous livrons vite"}, false, true},
        CasTrahi{"Selon Durand, « nous livrons vite ».", {"Durand : nous livrons vite"}, false, false},
        // Without any note, only lower-case words and small numbers pass.
        CasTrahi{"nous venons avec 3 camions.", {}, false, false}));

TEST(Trahies, rend_les_phrases_trahies_dans_leur_ordre) {
  const std::string texte = "Nous avons 1 250 devis. Le délai est court. Selon Dupont, 40 % des ventes.";
  EXPECT_EQ(phrases_trahies(texte, std::vector<std::string>{"1 250 devis"}),
            (std::vector<std::string>{"Selon Dupont, 40 % des ventes."}));
  EXPECT_EQ(phrases_trahies(texte, std::vector<std::string>{}),
            (std::vector<std::string>{"Nous avons 1 250 devis.", "Selon Dupont, 40 % des ventes."}));
}

}  // namespace
}  // namespace orvalin::guided

namespace orvalin::guided {
namespace {

TEST(Trahies, une_entree_abimee_ne_leve_rien) {
  // A megabyte without a blank, notes of ill-formed bytes and of 400 digits.
  const std::string gros(1 << 20, 'z');
  EXPECT_TRUE(phrases_trahies(gros, std::vector<std::string>{"\xff\xfe 12 km", std::string(400, '7')}).empty());
  EXPECT_EQ(phrases_trahies("Une piste de 12 km.", std::vector<std::string>{"\xff\xfe 12 km"}),
            std::vector<std::string>{});
  EXPECT_EQ(phrases_trahies("Soit 12 km de \xff piste.", std::vector<std::string>{}),
            (std::vector<std::string>{"Soit 12 km de \uFFFD piste."}));
}

}  // namespace
}  // namespace orvalin::guided
