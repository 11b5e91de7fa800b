/*
 * Checks the functions that turn raw input into what a document shows: cleaned values, captions,
 * French numbers, photo measures, titles, and which blocks count as figures. The text cleaning and
 * the number formatting are table-driven, each row pairing an input with the exact text expected,
 * so a new case is one more row. The pair and cell tests then show how a value that cleans to
 * nothing acts on its surroundings. The last test walks the alternatives of the block variant at
 * compile time, so a new kind of block is covered as soon as it joins the variant.
 */
#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "documents/documents.hpp"
#include "documents/domain/donnees_affichees.hpp"

namespace {
using orvalin::documents::cadrage;
using orvalin::documents::champs_affichables;
using orvalin::documents::en_paysage;
using orvalin::documents::hauteur_max_cm;
using orvalin::documents::largeur_max_en_pouces;
using orvalin::documents::legende_numerotee;
using orvalin::documents::lignes_affichables;
using orvalin::documents::nombre_fr;
using orvalin::documents::titre_et_sous_titre;
using orvalin::documents::valeur_affichable;

// The thousands separator that the number tests expect. Both no-break spaces are also fed in as
// input, since pasted digits and names carry them.
const std::string NBSP = "\u00A0";
const std::string NNBSP = "\u202F";

struct CasDAffichage {
  std::string valeur;
  std::string affichee;
};

// Two suites share this fixture, one for values judged whole and one for values judged piece by
// piece; both run through the same function.
class ValeurAffichable : public ::testing::TestWithParam<CasDAffichage> {};

TEST_P(ValeurAffichable, retire_ce_qui_est_fictif) {
  EXPECT_EQ(valeur_affichable(GetParam().valeur), GetParam().affichee);
}

// Here the whole value is judged. Case, brackets, repeated spaces, closing punctuation and a
// missing accent on the verb do not save a placeholder, but "A renseigner" without its grave
// accent stays. So do a single "0" or "x", and a placeholder followed by other words. Two words of
// lorem ipsum stay with their double space, which shows that inner spaces of a kept value are not
// touched; outer ones are trimmed, no-break spaces included.
INSTANTIATE_TEST_SUITE_P(
    ValeursEntieres, ValeurAffichable,
    ::testing::Values(CasDAffichage{"à compléter", ""}, CasDAffichage{"[à compléter]", ""},
                      CasDAffichage{"À completer", ""}, CasDAffichage{"(à   préciser)", ""},
                      CasDAffichage{"à preciser.", ""}, CasDAffichage{"à renseigner", ""},
                      CasDAffichage{"Non renseigné", ""}, CasDAffichage{"Non renseignée", ""},
                      CasDAffichage{"non renseignee", ""}, CasDAffichage{"XX", ""},
                      CasDAffichage{"xxxxx", ""}, CasDAffichage{"TBD", ""}, CasDAffichage{"todo !", ""},
                      CasDAffichage{"Lorem ipsum dolor\nsit amet", ""},
                      CasDAffichage{"000 000 000 00000", ""},
                      CasDAffichage{"000" + NBSP + "000" + NNBSP + "00", ""}, CasDAffichage{"   ", ""},
                      CasDAffichage{"0", "0"}, CasDAffichage{"x", "x"},
                      CasDAffichage{"A renseigner", "A renseigner"},
                      CasDAffichage{"manquant : à renseigner avant envoi", "manquant : à renseigner avant envoi"},
                      CasDAffichage{"Lorem  ipsum", "Lorem  ipsum"},
                      CasDAffichage{"todo list du chantier", "todo list du chantier"},
                      CasDAffichage{"  Mairie de Lyon " + NBSP, "Mairie de Lyon"}));

// Here only a part of the value goes, along with a label such as "Tél. :" in front of it.
// Separators are tidied only when a part was removed: "Paris ; ; Lyon" is returned untouched,
// while the mail address dropped between Lyon and Paris leaves "Lyon; Paris". A number inside a
// longer run of digits is not a phone number: 201000000123 contains 0100000012 and stays whole.
// "Réf." is not a phone label, so it outlives its number.
INSTANTIATE_TEST_SUITE_P(
    Fragments, ValeurAffichable,
    ::testing::Values(
        CasDAffichage{"Tél. : 01 00 00 00 12", ""}, CasDAffichage{"Portable 0600000000", ""},
        CasDAffichage{"Atelier de menuiserie — 06 00 00 00 00 — Lyon", "Atelier de menuiserie — Lyon"},
        CasDAffichage{"02 00 00 00 00, 04 72 11 22 33", "04 72 11 22 33"},
        CasDAffichage{"Paris ; ; Lyon", "Paris ; ; Lyon"},
        CasDAffichage{"Lyon ;;  Courriel : contact@atelier.example ; / Paris", "Lyon; Paris"},
        CasDAffichage{"Courriel : contact@atelier.example", ""},
        CasDAffichage{"Mél. jean.dupont@mairie.test | 04 72 11 22 33", "04 72 11 22 33"},
        CasDAffichage{"contact@example.com – Bron", "Bron"},
        CasDAffichage{"contact@atelier-dupont.fr", "contact@atelier-dupont.fr"},
        CasDAffichage{"contact@test.fr", "contact@test.fr"},
        CasDAffichage{"a@b.example.fr", "a@b.example.fr"},
        CasDAffichage{"Réf. 201000000123", "Réf. 201000000123"}, CasDAffichage{"Réf. 0100000012", "Réf."},
        CasDAffichage{"04 72 00 00 00", "04 72 00 00 00"}));

TEST(ChampsAffichables, une_valeur_fictive_emporte_sa_ligne) {
  const std::vector<std::pair<std::string, std::string>> paires = {
      {"SIRET", "000 000 000 00000"}, {"Entreprise", "Atelier Dupont"}, {"Téléphone", "01 00 00 00 12"},
      {"Adresse", "3 rue des Lilas — Tél. 01 00 00 00 12"}, {"Vide", ""}};
  // A pair goes when its value cleans to nothing, and the others keep their order. The address
  // loses only its phone fragment and the dash before it, so its line stays.
  const std::vector<std::pair<std::string, std::string>> attendues = {{"Entreprise", "Atelier Dupont"},
                                                                      {"Adresse", "3 rue des Lilas"}};
  EXPECT_EQ(champs_affichables(paires), attendues);
  EXPECT_TRUE(champs_affichables({{"Client", "à préciser"}}).empty());
}

TEST(LignesAffichables, vide_les_cellules_et_garde_les_lignes) {
  const std::vector<std::vector<std::string>> lignes = {{"Lot", "Montant"}, {"à préciser", ""}, {"Gros œuvre", "XX"}};
  // Unlike the pairs above, a row whose cells all become empty is kept, so the table keeps its
  // number of rows and columns.
  const std::vector<std::vector<std::string>> attendues = {{"Lot", "Montant"}, {"", ""}, {"Gros œuvre", ""}};
  EXPECT_EQ(lignes_affichables(lignes), attendues);
}

TEST(LegendeNumerotee, retire_un_numero_recopie_en_tete) {
  EXPECT_EQ(legende_numerotee(5, "fig. 2: Vue du pignon"), "Figure 5 — Vue du pignon");
  EXPECT_EQ(legende_numerotee(5, "  FIGURE 12 — Coupe  "), "Figure 5 — Coupe");
  // The separator after the copied number is optional, as is the dot after "Fig".
  EXPECT_EQ(legende_numerotee(3, "Fig 7 Plan de masse"), "Figure 3 — Plan de masse");
  // A figure mentioned further on is part of the caption and must survive.
  EXPECT_EQ(legende_numerotee(5, "Vue de la figure 2"), "Figure 5 — Vue de la figure 2");
  // Only one copied number goes.
  EXPECT_EQ(legende_numerotee(1, "Figure 1 : Figure 2 : Détail"), "Figure 1 — Figure 2 : Détail");
}

struct CasDeNombre {
  double nombre;
  int decimales;
  std::string attendu;
};

class NombreFr : public ::testing::TestWithParam<CasDeNombre> {};

TEST_P(NombreFr, ecrit_le_nombre_a_la_francaise) {
  EXPECT_EQ(nombre_fr(GetParam().nombre, GetParam().decimales), GetParam().attendu);
}

// Trailing zeros go after rounding, so 0.999 at two decimals gives "1" and 4.5 gives "4,5".
// Rounding can add a group: 999.995 becomes 1000, written with a no-break space. A negative number
// that rounds to zero loses its sign, as -0.001 and -0.5 show.
INSTANTIATE_TEST_SUITE_P(
    Nombres, NombreFr,
    ::testing::Values(CasDeNombre{21750, 2, "21" + NBSP + "750"}, CasDeNombre{4.5, 2, "4,5"},
                      CasDeNombre{-1234.567, 2, "-1" + NBSP + "234,57"}, CasDeNombre{0.999, 2, "1"},
                      CasDeNombre{-0.001, 2, "0"}, CasDeNombre{12.3456, 1, "12,3"},
                      CasDeNombre{1234567.891, 0, "1" + NBSP + "234" + NBSP + "568"},
                      CasDeNombre{100, 2, "100"}, CasDeNombre{999.995, 2, "1" + NBSP + "000"}, CasDeNombre{1.005, 2, "1"},
                      // Halves go to the even neighbour on the binary value: 2.675 is
                      // 2.67499999… in binary, 0.125 and 2.5 are exact halves.
                      CasDeNombre{2.675, 2, "2,67"}, CasDeNombre{2.5, 0, "2"}, CasDeNombre{3.5, 0, "4"},
                      CasDeNombre{0.125, 2, "0,12"}, CasDeNombre{0.375, 2, "0,38"},
                      CasDeNombre{-2.5, 0, "-2"}, CasDeNombre{-0.5, 0, "0"}));

TEST(Photos, se_mesurent_en_paysage_ou_en_portrait) {
  // The limit is a ratio of 1.25, itself included: 1250 / 1000 is landscape, 1249 / 1000 is
  // portrait and gets the lower height.
  EXPECT_TRUE(en_paysage(1250, 1000));
  EXPECT_DOUBLE_EQ(hauteur_max_cm(1250, 1000), 11.0);
  EXPECT_FALSE(en_paysage(1249, 1000));
  EXPECT_DOUBLE_EQ(hauteur_max_cm(1249, 1000), 8.5);
  // A height of zero has no ratio; the answer is portrait.
  EXPECT_FALSE(en_paysage(1250, 0));
  // 1200 pixels over 8 inches is 150 pixels per inch.
  EXPECT_DOUBLE_EQ(largeur_max_en_pouces(1200), 8.0);
}

TEST(Photos, se_recadrent_pour_la_pleine_largeur) {
  using Boite = std::optional<std::array<long long, 4>>;
  // The box reads left, top, right, bottom. 4000 / 1.5 = 2666.67, so 2667 rows are kept; the top
  // is (3000 - 2667) / 2 = 166.5, rounded down to 166, and the bottom is 166 + 2667 = 2833.
  EXPECT_EQ(cadrage(4000, 3000, "pleine_largeur"), (Boite{{0, 166, 4000, 2833}}));
  // 3000 / 2000 is already 1.5, so there is nothing to crop. The next two give no box either:
  // another layout, then a height of zero.
  EXPECT_EQ(cadrage(3000, 2000, "pleine_largeur"), Boite{});
  EXPECT_EQ(cadrage(4000, 3000, "naturelles"), Boite{});
  EXPECT_EQ(cadrage(4000, 0, "pleine_largeur"), Boite{});
  // 1000 / 1.5 = 666.67 kept rows, centred in 1000: top (1000 - 667) / 2 rounded down.
  EXPECT_EQ(cadrage(1000, 1000, "pleine_largeur"), (Boite{{0, 166, 1000, 833}}));
  // 3 / 1.5 = 2 exactly; 9 / 1.5 = 6.
  EXPECT_EQ(cadrage(9, 7, "pleine_largeur"), (Boite{{0, 0, 9, 6}}));
}

TEST(TitreEtSousTitre, coupe_au_premier_separateur_espace) {
  using Paire = std::pair<std::string, std::string>;
  EXPECT_EQ(titre_et_sous_titre(" Mémoire technique — Réfection des façades "),
            (Paire{"Mémoire technique", "Réfection des façades"}));
  // Only the first separator cuts; the later " - " stays in the subtitle.
  EXPECT_EQ(titre_et_sous_titre("Rapport : lot 2 - phase 1"), (Paire{"Rapport", "lot 2 - phase 1"}));
  // A separator needs a space on both sides, so hyphens inside a word and a colon stuck to its
  // word do not cut.
  EXPECT_EQ(titre_et_sous_titre("Rez-de-chaussée"), (Paire{"Rez-de-chaussée", ""}));
  EXPECT_EQ(titre_et_sous_titre("Note: suite"), (Paire{"Note: suite", ""}));
}

// Folds over the indices of the variant: each alternative is built with its defaults by position,
// and its static name is kept if the block counts as a figure. Building by index rather than by
// type also works should two alternatives share a type.
template <std::size_t... I>
std::set<std::string_view> genres_figures(std::index_sequence<I...>) {
  using orvalin::documents::domain::Bloc;
  std::set<std::string_view> figures;
  ((orvalin::documents::domain::est_une_figure(Bloc{std::in_place_index<I>})
        ? void(figures.insert(std::variant_alternative_t<I, Bloc>::genre))
        : void()),
   ...);
  return figures;
}

TEST(EstUneFigure, les_images_libres_et_les_figures_dessinees) {
  using orvalin::documents::domain::Bloc;
  using orvalin::documents::domain::est_une_figure;
  using orvalin::documents::domain::Image;
  // Every kind of block, each built with its defaults.
  EXPECT_EQ(genres_figures(std::make_index_sequence<std::variant_size_v<Bloc>>{}),
            (std::set<std::string_view>{"image", "chart", "gantt", "diagram", "drawing", "timeline"}));
  // An image placed at an anchor stands outside the flow and takes no number.
  Image ancree;
  ancree.ancre = std::array<double, 3>{2.0, 3.0, 5.0};
  EXPECT_FALSE(est_une_figure(ancree));
  ancree.ancre.reset();
  EXPECT_TRUE(est_une_figure(ancree));
}

}  // namespace
