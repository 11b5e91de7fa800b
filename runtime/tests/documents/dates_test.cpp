/*
 * Pins down how dates are written, read and counted. Text goes through date_lue to give one date
 * or none, and through faits_posterieurs to give the sentences that tell a past fact dated after
 * the document; dates_posterieures applies that same search to the blocks of a Composition. For
 * delays, echeance turns a start and a Delai into a deadline or an error, and ecart measures how
 * far an act lies from a limit. The two are tied together by a sweep that compares echeance with a
 * naive day-by-day count and then checks that ecart undoes it.
 */
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "documents/documents.hpp"
#include "documents/domain/dates.hpp"

namespace {
using namespace std::chrono;
using orvalin::documents::date_du_document;
using orvalin::documents::date_lue;
using orvalin::documents::Delai;
using orvalin::documents::ecart;
using orvalin::documents::echeance;
using orvalin::documents::faits_posterieurs;
using orvalin::documents::Unite;

// The day is dropped from the text: 5 October 2026 gives "Octobre 2026". The month names come from
// an optional table of twelve, French by default, so the letter case is set by the function and
// not by the table.
TEST(DateDuDocument, ecrit_le_mois_avec_sa_capitale_et_l_annee) {
  EXPECT_EQ(date_du_document(2026y / October / 5), "Octobre 2026");
  EXPECT_EQ(date_du_document(2026y / December / 1), "Décembre 2026");
  const std::array<std::string_view, 12> anglais = {"january", "february", "march",     "april",   "may",      "june",
                                                    "july",    "august",   "september", "october", "november", "december"};
  EXPECT_EQ(date_du_document(2026y / October / 5, anglais), "October 2026");
  // The first letter goes up even when accented, the rest goes down.
  std::array<std::string_view, 12> crie = orvalin::documents::MOIS;
  // Index 7 is August, since the table counts months from 0. The mixed case of "éTÉ" makes both
  // changes visible: é goes up to É, and TÉ goes down to té.
  crie[7] = "éTÉ";
  EXPECT_EQ(date_du_document(2027y / August / 9, crie), "Été 2027");
}

// A text and the date expected from it; an empty attendue means that no date may be read.
struct CasDeDateLue {
  std::string texte;
  std::optional<year_month_day> attendue;
};

class DateLue : public ::testing::TestWithParam<CasDeDateLue> {};

TEST_P(DateLue, lit_le_jour_sinon_le_mois) { EXPECT_EQ(date_lue(GetParam().texte), GetParam().attendue); }

// A full day wins over a month name, and a month alone stands for its first day. Letter case and
// repeated blanks do not matter, but a missing accent does: "fevrier" is no month. A year must not
// run on into another digit, so "mars 20261" gives nothing instead of March 2026.
INSTANTIATE_TEST_SUITE_P(
    Dates, DateLue,
    ::testing::Values(CasDeDateLue{"Novembre 2025", 2025y / November / 1},
                      CasDeDateLue{"15/11/2025", 2025y / November / 15},
                      CasDeDateLue{"le 3/2/2026 à Lyon", 2026y / February / 3},
                      CasDeDateLue{"31/02/2026", std::nullopt},
                      // An impossible day does not fall back on a month name.
                      CasDeDateLue{"31/02/2026, soit mars 2026", std::nullopt},
                      CasDeDateLue{"fevrier 2026", std::nullopt},
                      CasDeDateLue{"FÉVRIER   2026", 2026y / February / 1},
                      // A decomposed accent reads as the composed one.
                      CasDeDateLue{"fe\u0301vrier 2026", 2026y / February / 1},
                      CasDeDateLue{"semaine de mars 20261", std::nullopt},
                      CasDeDateLue{"", std::nullopt}));

TEST(FaitsPosterieurs, signale_un_fait_passe_date_apres_le_document) {
  using Textes = std::vector<std::string>;
  // The reference date of the document; a fact is reported when its date comes after this one.
  const year_month_day production = 2026y / October / 5;
  const Textes signales = {"Le plan de prévention a été signé en février 2027."};
  const Textes ignores = {
      // A deadline, a future, a month not after the document's month.
      "Certificats valables jusqu'au 30/06/2028.", "Le chantier sera achevé en mars 2027.",
      "Signé en septembre 2026.", "Réunion validée en octobre 2026.",
      // No past-fact mark within the 60 characters before the date.
      "Réalisé par l'entreprise générale de bâtiment, de charpente et de couverture, en mars 2027.",
      // A deadline mark next to the past-fact mark.
      "Reçu, à renouveler au plus tard en mai 2027.",
      // An impossible day is no mention.
      "Signé le 31/02/2027."};
  Textes textes = ignores;
  // The one text to report goes in at index 2, among the ignored ones, so that a result depending
  // on the first or last position would show.
  textes.insert(textes.begin() + 2, signales.front());
  EXPECT_EQ(faits_posterieurs(textes, production), signales);

  // The future mark only silences its own sentence; the text is reported once,
  // its blanks merged, even when two mentions or two texts qualify.
  const std::string deux_phrases = "  Le planning sera tenu en 2026.   Travaux  réceptionnés,\tlivrés le 12/01/2027 ; "
                                   "mis à jour en mars 2027. ";
  // The same text is passed twice and holds two dates that qualify, 12/01/2027 and mars 2027, yet
  // one entry is expected. Leading and trailing blanks go, and the tab and double spaces become
  // single spaces.
  EXPECT_EQ(faits_posterieurs({deux_phrases, deux_phrases}, production),
            Textes{"Le planning sera tenu en 2026. Travaux réceptionnés, livrés le 12/01/2027 ; mis à jour en mars 2027."});
  // A sentence starts after ". " or "; " and ends at the next ". " only.
  EXPECT_EQ(faits_posterieurs({"Le prochain lot suivra ; livré le 12/01/2027."}, production),
            Textes{"Le prochain lot suivra ; livré le 12/01/2027."});
  // A comma does not open a new sentence, so "suivra" shares the sentence of the date and silences
  // it.
  EXPECT_TRUE(faits_posterieurs({"Le prochain lot suivra, livré le 12/01/2027."}, production).empty());
  // Here the future comes after the date. The "; " does not end the date's sentence, so the future
  // mark is still inside it and nothing is reported.
  EXPECT_TRUE(faits_posterieurs({"Livré le 12/01/2027 ; le prochain lot suivra."}, production).empty());
}

// Many blocks below hold a past-fact mark with a 2027 date on purpose, including parts that must
// not be read. The expected list therefore shows both what is searched and what is left out.
TEST(DatesPosterieures, lit_les_textes_des_blocs_dans_leur_ordre) {
  namespace d = orvalin::documents::domain;
  using Textes = std::vector<std::string>;
  const year_month_day production = 2026y / October / 5;
  d::Tableau tableau;
  // The headings hold a mark and a later date, but they are missing from the expected result: the
  // rows of a table are searched, its headings are not.
  tableau.colonnes = {"Reçu le", "15/03/2027"};
  // Cells are joined by blanks: the mark and the date stand in two cells.
  tableau.lignes = {{"Lot 1", "livré le", "15/01/2027"}, {"Lot 2", "à livrer", ""}};
  // Neither the title nor the note of the table is searched, although both would qualify as
  // sentences.
  tableau.titre = "Reçu en mai 2027";
  tableau.note = "Obtenu en juin 2027";
  d::Encadre encadre;
  encadre.texte = "Validé le 03/02/2027.";
  // The text of the box is reported while its title is not.
  encadre.titre = "Signé en mai 2027";
  d::Image image;
  image.legende = "Façade livrée en mai 2027";
  d::Synthese synthese;
  synthese.lignes = {{"Plan signé en mai 2027", "CCTP", "Signé en mai 2027", "2"}};
  d::Colonnes colonnes;
  colonnes.cellules = {d::Cellule{"Achevé en juin 2027", "Achevé en juin 2027"}};
  d::TeteDeLettre tete;
  tete.lieu_date = "Lyon, signé le 01/06/2027";

  // A field's label and value are joined before the search, which is how "Signé" and "en mars
  // 2027" become one fact. The document title, headings, quotations, captions, summary rows,
  // column cells, letterhead and signatures all carry qualifying text and yield nothing.
  const d::Composition composition{
      "Rapport signé en février 2027",
      {d::Titre{"Plan signé en février 2027"},
       d::Champs{{{"Signé", "en mars 2027"}, {"Visite", "à venir"}}},
       d::Citation{"Document signé en avril 2027", "M. Roux"},
       d::Paragraphe{"Le plan a été signé en février 2027."},
       tableau,
       // Each item is a text of its own: a mark in one and a date in the next do not meet.
       d::Liste{{"Livré", "12/01/2027", "Réalisé en  mars 2027 ;\tlot 2"}},
       encadre,
       image,
       synthese,
       colonnes,
       tete,
       d::Signatures{{"Signé le 02/06/2027"}, ""}}};

  // Results keep the order of the blocks, and their blanks are already merged: the third list item
  // loses its double space and its tab.
  EXPECT_EQ(d::dates_posterieures(composition, production),
            (Textes{"Signé en mars 2027", "Le plan a été signé en février 2027.", "Lot 1 livré le 15/01/2027",
                    "Réalisé en mars 2027 ; lot 2", "Validé le 03/02/2027."}));
  EXPECT_TRUE(d::dates_posterieures(d::Composition{"Vide", {}}, production).empty());
}

struct CasDEcheance {
  year_month_day debut;
  Delai delai;
  year_month_day attendue;
};

class Echeance : public ::testing::TestWithParam<CasDEcheance> {};

// One case checks one deadline. The ASSERT must come before the dereference, because a refused
// delay holds an error and no date.
TEST_P(Echeance, tombe_le_jour_ou_le_compte_est_atteint) {
  const auto fin = echeance(GetParam().debut, GetParam().delai);
  ASSERT_TRUE(fin.ok()) << fin.erreur().message;
  EXPECT_EQ(*fin, GetParam().attendue);
}

// The start day is never counted: five ouvres from Friday 4 December run over 7, 8, 9, 10 and 11.
// Two ouvrables take Saturday 5 and Monday 7. A month count is clamped to the end of a shorter
// month, so 31 January gives 28 February, or 29 in 2028. With francs the last day is left out as
// well: 1 December plus 8 gives the 10th. A negative count of jours stays on the start, whereas
// one of mois goes back.
INSTANTIATE_TEST_SUITE_P(
    Delais, Echeance,
    ::testing::Values(
        // From Friday 4 December 2026.
        CasDEcheance{2026y / December / 4, {5, Unite::ouvres}, 2026y / December / 11},
        CasDEcheance{2026y / December / 4, {2, Unite::ouvrables}, 2026y / December / 7},
        CasDEcheance{2026y / December / 4, {1, Unite::ouvres}, 2026y / December / 7},
        CasDEcheance{2026y / December / 4, {6, Unite::ouvres}, 2026y / December / 14},
        CasDEcheance{2026y / December / 4, {10, Unite::ouvres}, 2026y / December / 18},
        // From a Saturday and from a Sunday, where whole weeks start off a working day.
        CasDEcheance{2026y / December / 5, {5, Unite::ouvres}, 2026y / December / 11},
        CasDEcheance{2026y / December / 6, {6, Unite::ouvrables}, 2026y / December / 12},
        CasDEcheance{2026y / December / 6, {7, Unite::ouvrables}, 2026y / December / 14},
        CasDEcheance{2026y / December / 4, {0, Unite::ouvres}, 2026y / December / 4},
        CasDEcheance{2026y / December / 4, {-3, Unite::jours}, 2026y / December / 4},
        CasDEcheance{2026y / January / 31, {1, Unite::mois}, 2026y / February / 28},
        CasDEcheance{2028y / January / 31, {1, Unite::mois}, 2028y / February / 29},
        CasDEcheance{2026y / November / 30, {2, Unite::mois}, 2027y / January / 30},
        CasDEcheance{2026y / March / 15, {-3, Unite::mois}, 2025y / December / 15},
        CasDEcheance{2026y / December / 1, {8, Unite::francs}, 2026y / December / 10},
        CasDEcheance{2026y / December / 1, {10, Unite::jours}, 2026y / December / 11}));

// Day-by-day count, the plain reading of a delay, against the week arithmetic.
year_month_day pas_a_pas(year_month_day debut, Delai delai) {
  // A year_month_day cannot step by days, hence the passage through sys_days. With a count of zero
  // or less the loop does not run and the start comes back unchanged.
  sys_days jour{debut};
  for (std::int64_t compte = 0; compte < delai.n;) {
    jour += days{1};
    const unsigned j = weekday(jour).iso_encoding();
    // ISO weekdays run from 1 for Monday to 7 for Sunday. With ouvres Monday to Friday count; any
    // other unit skips Sunday alone, so this helper suits ouvres and ouvrables and no other unit.
    if (delai.unite == Unite::ouvres ? j <= 5 : j != 7) ++compte;
  }
  return jour;
}

TEST(Echeance, compte_les_semaines_comme_le_pas_a_pas) {
  for (const Unite unite : {Unite::ouvres, Unite::ouvrables}) {
    for (int depart = 0; depart < 7; ++depart) {
      // 7 December 2026 is a Monday, so the offsets 0 to 6 start the count once on each day of the
      // week, weekend included.
      const year_month_day debut = sys_days{2026y / December / 7} + days{depart};
      // Forty days span eight full weeks of five days, and six weeks of six days with four left
      // over, so whole weeks and remainders are both exercised.
      for (std::int64_t n = 1; n <= 40; ++n) {
        const auto fin = echeance(debut, {n, unite});
        ASSERT_TRUE(fin.ok());
        EXPECT_EQ(*fin, pas_a_pas(debut, {n, unite})) << "n=" << n << " depart=" << depart;
        // The gap back from the deadline to the start is the count itself.
        EXPECT_EQ(ecart(*fin, debut, {n, unite}), -n);
      }
    }
  }
}

// Both ends of the calendar and the limits of the integer type are tried, so the arithmetic must
// refuse before it overflows. Nearer values are included too: 96,000 months are 8,000 years, which
// from 2026 leads to 10026, past the last accepted year.
TEST(Echeance, refuse_un_delai_qui_sort_du_calendrier) {
  // Counted in weeks, a billion working days answer at once rather than spinning.
  for (const Delai delai : {Delai{1'000'000'000, Unite::ouvres}, Delai{1'000'000'000, Unite::ouvrables},
                            Delai{INT64_MAX, Unite::jours}, Delai{INT64_MAX, Unite::francs},
                            Delai{INT64_MAX, Unite::mois}, Delai{INT64_MIN, Unite::mois},
                            Delai{INT64_MIN, Unite::francs}, Delai{3'000'000, Unite::ouvres},
                            Delai{96'000, Unite::mois}}) {
    const auto fin = echeance(2026y / December / 4, delai);
    ASSERT_FALSE(fin.ok()) << static_cast<int>(delai.unite) << " " << delai.n;
    EXPECT_EQ(fin.erreur().code, "echeance_hors_calendrier");
    // The message has to name the last year allowed, so that the reader learns the bound.
    EXPECT_NE(fin.erreur().message.find("9999"), std::string::npos);
  }
  // The last day of year 9999 is still a deadline.
  const auto dernier = echeance(9999y / December / 30, {1, Unite::jours});
  ASSERT_TRUE(dernier.ok());
  EXPECT_EQ(*dernier, 9999y / December / 31);
  // Any step from the last day of the calendar leaves it, even a single one.
  EXPECT_FALSE(echeance(9999y / December / 31, {1, Unite::ouvres}).ok());
  EXPECT_FALSE(echeance(9999y / December / 31, {1, Unite::mois}).ok());
  // A far but reachable count is computed, not refused.
  const auto loin = echeance(2026y / December / 4, {100'000, Unite::ouvres});
  ASSERT_TRUE(loin.ok());
  // 100,000 working days are 20,000 weeks, or 140,000 days, which is under four centuries and well
  // within range.
  EXPECT_EQ(*loin, pas_a_pas(2026y / December / 4, {100'000, Unite::ouvres}));
}

// A year_month_day can hold 30 February without complaint, and converting it to sys_days would
// slide silently to 2 March. The start must therefore be checked before any arithmetic.
TEST(Echeance, refuse_une_date_de_depart_impossible) {
  const auto fin = echeance(2026y / February / 30, {1, Unite::jours});
  ASSERT_FALSE(fin.ok());
  EXPECT_EQ(fin.erreur().code, "date_invalide");
}

// The sign of attendu gives the side: positive when the act comes after the limit, negative when
// it comes before.
struct CasDEcart {
  year_month_day limite;
  year_month_day acte;
  Unite unite;
  std::int64_t attendu;
};

class Ecart : public ::testing::TestWithParam<CasDEcart> {};

TEST_P(Ecart, compte_les_jours_passes_depuis_la_limite) {
  // The count 5 is the same for all cases, so the results vary with the dates and the unit alone.
  EXPECT_EQ(ecart(GetParam().limite, GetParam().acte, {5, GetParam().unite}), GetParam().attendu);
}

// 11 December 2026 is a Friday. The next Monday is 1 ouvres day late, Saturday is 0, and Wednesday
// 9 is 2 early. Two weeks later, 25 December gives 10 ouvres or 12 ouvrables, so Christmas counts
// like any Friday. With mois, francs and jours the gap is in calendar days: 31 March to 3 April is
// 3.
INSTANTIATE_TEST_SUITE_P(
    Delais, Ecart,
    ::testing::Values(CasDEcart{2026y / December / 11, 2026y / December / 11, Unite::ouvres, 0},
                      CasDEcart{2026y / December / 11, 2026y / December / 14, Unite::ouvres, 1},
                      CasDEcart{2026y / December / 11, 2026y / December / 9, Unite::ouvres, -2},
                      CasDEcart{2026y / December / 11, 2026y / December / 12, Unite::ouvres, 0},
                      CasDEcart{2026y / December / 11, 2026y / December / 12, Unite::ouvrables, 1},
                      CasDEcart{2026y / December / 11, 2026y / December / 25, Unite::ouvres, 10},
                      CasDEcart{2026y / December / 11, 2026y / December / 25, Unite::ouvrables, 12},
                      CasDEcart{2026y / March / 31, 2026y / April / 3, Unite::mois, 3},
                      CasDEcart{2026y / March / 31, 2026y / March / 1, Unite::francs, -30},
                      CasDEcart{2026y / March / 31, 2027y / March / 31, Unite::jours, 365}));

}  // namespace
