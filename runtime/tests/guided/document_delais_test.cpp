// Deadlines read in rules, dates read in facts and the deadline sentence,
// counted by the document model, in both shipped languages.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "commun/motif.hpp"
#include "guided/guided.hpp"

namespace orvalin::guided {
namespace {

using documents::Delai;
using documents::Unite;
using langues::Langue;
using std::chrono::year_month_day;

// The chrono types take any numbers without a validity check, so an impossible day written here
// would become an expected value instead of stopping the test.
year_month_day jma(int a, unsigned m, unsigned j) {
  return year_month_day{std::chrono::year{a}, std::chrono::month{m}, std::chrono::day{j}};
}

TEST(MotifNomme, trouve_un_groupe_par_son_nom) {
  // Groups are numbered from 0 in the order of their opening brackets, and the non-capturing pair
  // takes no number: n is 0, ouvres 1 and jours 2.
  const commun::Motif motif("(?<n>[0-9]+) (?:(?<ouvres>ouvrés)|(?<jours>jours))");
  EXPECT_EQ(motif.groupe("n"), 0u);
  EXPECT_EQ(motif.groupe("jours"), 2u);
  EXPECT_EQ(motif.groupe("absent"), std::nullopt);
  const std::string texte = "sous 8 jours";
  const auto c = motif.premiere(texte);
  ASSERT_TRUE(c);
  EXPECT_EQ(motif.nomme(texte, *c, "n"), "8");
  EXPECT_EQ(motif.nomme(texte, *c, "jours"), "jours");
  // The group exists, but its branch took no part in the match. The caller gets the same empty
  // result as for an unknown name, so the two cases cannot be told apart here.
  EXPECT_EQ(motif.nomme(texte, *c, "ouvres"), std::nullopt);
  EXPECT_EQ(motif.nomme(texte, *c, "absent"), std::nullopt);
}

struct CasDeDelai {
  std::string texte;
  Langue langue;
  // Empty when the text must give no deadline.
  std::optional<Delai> attendu;
};

class DelaiLu : public ::testing::TestWithParam<CasDeDelai> {};

TEST_P(DelaiLu, lit_le_premier_delai) {
  EXPECT_EQ(delai_lu(GetParam().texte, GetParam().langue), GetParam().attendu);
}

// Numbers may be digits or words in either case, and "jours calendaires" falls under the plain
// unit jours. Zero and a number of twenty digits give no deadline rather than a clamped one.
INSTANTIATE_TEST_SUITE_P(
    Cas, DelaiLu,
    ::testing::Values(CasDeDelai{"déclarer dans les 5 jours ouvrés", Langue::FR, Delai{5, Unite::ouvres}},
                      CasDeDelai{"sous huit jours ouvrables", Langue::FR, Delai{8, Unite::ouvrables}},
                      CasDeDelai{"un préavis de Deux mois", Langue::FR, Delai{2, Unite::mois}},
                      CasDeDelai{"15 jours francs avant", Langue::FR, Delai{15, Unite::francs}},
                      CasDeDelai{"dans les 30 jours calendaires", Langue::FR, Delai{30, Unite::jours}},
                      CasDeDelai{"within five working days", Langue::EN, Delai{5, Unite::ouvres}},
                      CasDeDelai{"a 2-month notice", Langue::EN, Delai{2, Unite::mois}},
                      CasDeDelai{"0 jours", Langue::FR, std::nullopt},
                      CasDeDelai{"99999999999999999999 jours", Langue::FR, std::nullopt},
                      CasDeDelai{"aucun délai", Langue::FR, std::nullopt}));

TEST(DelaiDeLaRegle, prend_le_seul_delai_ou_celui_que_le_libelle_nomme) {
  const std::string deux = "En cas de vol, déclarer sous 2 jours ouvrés ; dans les autres cas, sous 5 jours ouvrés.";
  // The rule holds two different deadlines, 2 and 5 working days, and an empty label does not
  // choose between them.
  EXPECT_EQ(delai_de_la_regle(deux, "", Langue::FR), std::nullopt);
  EXPECT_EQ(delai_de_la_regle(deux, "sous 2 jours ouvrés", Langue::FR), (Delai{2, Unite::ouvres}));
  // The label can pick a deadline of the rule but cannot bring in its own: 10 days stands nowhere
  // in the text.
  EXPECT_EQ(delai_de_la_regle(deux, "sous 10 jours ouvrés", Langue::FR), std::nullopt);
  EXPECT_EQ(delai_de_la_regle(deux, "rapidement", Langue::FR), std::nullopt);
  // The same deadline written twice counts as one, so no label is needed to settle it.
  EXPECT_EQ(delai_de_la_regle("Sous 5 jours ouvrés, puis encore 5 jours ouvrés.", "", Langue::FR),
            (Delai{5, Unite::ouvres}));
  EXPECT_EQ(delai_de_la_regle("Aucun délai.", "", Langue::FR), std::nullopt);
}

struct CasDeDates {
  std::string texte;
  Langue langue;
  std::vector<year_month_day> attendues;
};

class DatesLues : public ::testing::TestWithParam<CasDeDates> {};

TEST_P(DatesLues, lit_les_dates_dans_l_ordre_sans_doublon) {
  // 2025 is the year given to a date written without one: "le 3 mars" becomes 3 March 2025, while
  // a year in the text wins over it.
  EXPECT_EQ(dates_lues(GetParam().texte, GetParam().langue, 2025), GetParam().attendues);
}

// Duplicates are judged by the date and not by its spelling: "12/03/2024" and "12 mars 2024" give
// one entry, placed where the first stood. Impossible dates are dropped, and numbers inside longer
// dotted chains such as 1.2.2024.5 are not taken as dates.
INSTANTIATE_TEST_SUITE_P(
    Cas, DatesLues,
    ::testing::Values(
        CasDeDates{"sinistre constaté le 3 mars", Langue::FR, {jma(2025, 3, 3)}},
        CasDeDates{"Date: Tue, 5 Mar 2024 10:12:00 +0100", Langue::FR, {jma(2024, 3, 5)}},
        CasDeDates{"reçu le 2024-03-12T10:00", Langue::FR, {}},
        CasDeDates{"reçu le 2024-03-12 à 10 h", Langue::FR, {jma(2024, 3, 12)}},
        CasDeDates{"le 1er mars 2024 puis le 12/03/2024, le 12 mars 2024 et le 1er Mars 2024", Langue::FR,
                   {jma(2024, 3, 1), jma(2024, 3, 12)}},
        CasDeDates{"le 3 septembre\n\n   2024", Langue::FR, {jma(2024, 9, 3)}},
        CasDeDates{"31/02/2024, 29/02/2023, 2025-13-01, 12/03/0000 et 31 février 2024", Langue::FR, {}},
        CasDeDates{"29/02/2024", Langue::FR, {jma(2024, 2, 29)}},
        CasDeDates{"On March 5, 2024 and the 7th of March", Langue::EN, {jma(2024, 3, 5), jma(2025, 3, 7)}},
        CasDeDates{"14h30, 2 024, 1.234.567, 1.2.2024.5", Langue::FR, {}},
        CasDeDates{"Signé le 12.03.2024.", Langue::FR, {jma(2024, 3, 12)}}));

TEST(PhraseDuDelai, ecrit_l_echeance_et_l_ecart_en_jours_ouvres) {
  // Counting starts the day after Monday 4 March: the 5th to the 8th make four working days, the
  // weekend is skipped, and the fifth is Monday the 11th. The act of Tuesday the 12th is therefore
  // one working day late.
  const auto phrase = phrase_du_delai("L'assuré doit déclarer le sinistre dans les 5 jours ouvrés.",
                                      "Sinistre survenu le lundi 4 mars 2024.", "Déclaration envoyée le 12/03/2024.",
                                      Langue::FR, 2024);
  ASSERT_TRUE(phrase);
  // The no-break spaces belong to the expected French text: a narrow one before the semicolon and
  // a full one between the number and its unit. The English sentence below uses plain spaces.
  EXPECT_EQ(*phrase,
            "Délai de 5 jours ouvrés à compter du 04/03/2024, soit une échéance au 11/03/2024 (jours fériés non "
            "décomptés)\u202f; l'acte du 12/03/2024 intervient 1\u00a0jour ouvré après l'échéance.");
  const auto anglaise = phrase_du_delai("Report the claim within five working days.", "Loss on 4 March 2024.",
                                        "Report sent on 12 March 2024.", Langue::EN, 2024);
  ASSERT_TRUE(anglaise);
  EXPECT_EQ(*anglaise,
            "A deadline of 5 working days from 4 March 2024, due on 11 March 2024 (public holidays not counted); the "
            "act of 12 March 2024 comes 1 working day after the due date.");
}

TEST(PhraseDuDelai, le_jour_meme_et_l_avance_en_jours_calendaires) {
  // A deadline in months lands on the same day number, 15 January giving 15 February. The gap is
  // then counted in calendar days, 15 minus 13 making 2, and the remark on public holidays is left
  // out.
  const std::string regle = "Résilier avec un préavis de 1 mois.";
  EXPECT_EQ(phrase_du_delai(regle, "Lettre du 15 janvier 2024", "Acte du 15/02/2024", Langue::FR, 2024),
            "Délai de 1 mois à compter du 15/01/2024, soit une échéance au 15/02/2024\u202f; l'acte du 15/02/2024 "
            "intervient le jour même de l'échéance.");
  EXPECT_EQ(phrase_du_delai(regle, "Lettre du 15 janvier 2024", "Acte du 13/02/2024", Langue::FR, 2024),
            "Délai de 1 mois à compter du 15/01/2024, soit une échéance au 15/02/2024\u202f; l'acte du 13/02/2024 "
            "intervient 2\u00a0jours avant l'échéance.");
}

// The sentence needs one deadline, a start date and an act date, and each check below spoils one
// of them. In the last, 99999 months are 8333 years and 3 months, which carries 2024 to 10357.
TEST(PhraseDuDelai, ne_devine_rien_quand_une_piece_manque) {
  const std::string deux = "Sous 2 jours ouvrés en cas de vol, sous 5 jours ouvrés sinon.";
  const std::string debut = "le 4 mars 2024";
  const std::string acte = "le 12 mars 2024";
  EXPECT_EQ(phrase_du_delai(deux, debut, acte, Langue::FR, 2024), std::nullopt);
  // The label settles which of the two deadlines applies, and the same inputs that gave nothing
  // above now give a sentence.
  EXPECT_TRUE(phrase_du_delai(deux, debut, acte, Langue::FR, 2024, "sous 2 jours ouvrés"));
  EXPECT_EQ(phrase_du_delai(deux, debut, acte, Langue::FR, 2024, "sous 9 jours ouvrés"), std::nullopt);
  EXPECT_EQ(phrase_du_delai("Sous 5 jours.", "sans date", acte, Langue::FR, 2024), std::nullopt);
  // An impossible date counts as no date at all; it is not moved to the nearest real day.
  EXPECT_EQ(phrase_du_delai("Sous 5 jours.", debut, "le 31/02/2024", Langue::FR, 2024), std::nullopt);
  EXPECT_EQ(phrase_du_delai("Sous 99999999999999999999 jours.", debut, acte, Langue::FR, 2024), std::nullopt);
  // A due date past the year 9999 is no due date.
  EXPECT_EQ(phrase_du_delai("Sous 99999 mois.", debut, acte, Langue::FR, 2024), std::nullopt);
}

}  // namespace
}  // namespace orvalin::guided
