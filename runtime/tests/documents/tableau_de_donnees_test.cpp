#include "documents/adapters/mise_en_page/tableau_de_donnees.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/mise_en_page/paragraphe.hpp"
#include "documents/adapters/styles_de_paragraphe.hpp"
#include "documents/domain/couleurs.hpp"
#include "documents/domain/theme.hpp"
#include "documents/pose_en_pages.hpp"

namespace {

using namespace orvalin::documents::adapters;
using orvalin::documents::domain::couleur_de;
using orvalin::documents::domain::Theme;
using orvalin::tests::BlocFixe;
using Lignes = std::vector<std::vector<std::string>>;

// --- Rules and fills ------------------------------------------------------------

std::optional<Trait> filet(double epaisseur, const std::string& couleur) {
  return Trait{epaisseur, couleur_de(couleur)};
}

const StyleDeParagraphe& style_de(const ElementTableau& t, std::size_t ligne, std::size_t colonne) {
  return static_cast<const ElementParagraphe&>(*t.lignes()[ligne].cases[colonne].contenu.front()).style();
}

TEST(TableauDeDonnees, les_regles_de_chaque_variante) {
  Theme theme;
  const auto primaire = theme.primaire, accent = theme.accent, ligne = theme.ligne, fond = theme.fond;
  const Lignes avec{{"Lot", "Lieu"}, {"Gros œuvre", "Lyon"}, {"Charpente", "Vienne"}, {"Couverture", "Givors"}};
  struct Cas {
    std::string variante;
    bool entete;
    std::optional<std::string> fond_premiere;     // row 0, column 0
    std::optional<std::string> fond_seconde;      // row 1, column 1
    std::optional<Trait> dessus_premiere;         // row 0
    std::optional<Trait> dessous_premiere;        // row 0
    std::optional<Trait> dessous_avant_derniere;  // a body row
    std::optional<Trait> dessous_derniere;
    std::optional<Trait> grille;
    std::optional<Trait> cadre;
  };
  const std::vector<Cas> cas{
      // Header, then body rows white and `fond` in turn, the first white.
      {"plein", true, primaire, "#FFFFFF", std::nullopt, std::nullopt, filet(0.4, ligne), filet(1.0, primaire),
       std::nullopt, std::nullopt},
      {"filets", true, std::nullopt, std::nullopt, filet(1.4, primaire), filet(0.8, primaire), filet(0.4, ligne),
       filet(1.2, primaire), std::nullopt, std::nullopt},
      {"aere", true, fond, std::nullopt, std::nullopt, filet(1.6, accent), filet(0.4, ligne), std::nullopt,
       std::nullopt, std::nullopt},
      {"grille", true, fond, std::nullopt, std::nullopt, filet(1.0, primaire), std::nullopt, std::nullopt,
       filet(0.5, ligne), std::nullopt},
      // Label and value pairs.
      {"aere", false, std::nullopt, std::nullopt, filet(1.6, accent), filet(0.5, ligne), filet(0.5, ligne),
       filet(0.5, ligne), std::nullopt, std::nullopt},
      {"plein", false, fond, std::nullopt, std::nullopt, filet(0.5, ligne), filet(0.5, ligne), filet(0.5, ligne),
       std::nullopt, filet(0.5, ligne)},
      {"filets", false, fond, std::nullopt, std::nullopt, filet(0.5, ligne), filet(0.5, ligne), filet(0.5, ligne),
       std::nullopt, std::nullopt},
  };
  for (const auto& c : cas) {
    theme.tableaux = c.variante;
    const auto t = tableau_de_donnees(avec, styles_de(theme), theme, c.entete);
    const std::string nom = c.variante + (c.entete ? " avec en-tête" : " sans en-tête");
    const auto& l = t->lignes();
    ASSERT_EQ(l.size(), 4U) << nom;
    EXPECT_EQ(t->lignes_d_entete(), c.entete ? 1U : 0U) << nom;
    EXPECT_EQ(l[0].cases[0].fond, c.fond_premiere ? std::optional(couleur_de(*c.fond_premiere)) : std::nullopt) << nom;
    EXPECT_EQ(l[1].cases[1].fond, c.fond_seconde ? std::optional(couleur_de(*c.fond_seconde)) : std::nullopt) << nom;
    EXPECT_EQ(l[0].dessus, c.dessus_premiere) << nom;
    EXPECT_EQ(l[0].dessous, c.dessous_premiere) << nom;
    EXPECT_EQ(l[2].dessous, c.dessous_avant_derniere) << nom;
    EXPECT_EQ(l[3].dessous, c.dessous_derniere) << nom;
    EXPECT_EQ(t->disposition().grille, c.grille) << nom;
    EXPECT_EQ(t->disposition().cadre, c.cadre) << nom;
    // The aired variant raises the insets; every other keeps 3 and 4.5.
    EXPECT_EQ(t->disposition().retraits.haut, c.variante == "aere" ? 6.0 : 3.0) << nom;
    EXPECT_EQ(t->disposition().retraits.bas, c.variante == "aere" ? 7.0 : 3.0) << nom;
    EXPECT_EQ(t->disposition().retraits.gauche, 4.5) << nom;
    // Cell styles: header, label column of a table without header, body cells.
    EXPECT_EQ(style_de(*t, 0, 0).nom, c.entete ? "entete" : "libelle") << nom;
    EXPECT_EQ(style_de(*t, 1, 0).nom, c.entete ? "cellule" : "libelle") << nom;
    EXPECT_EQ(style_de(*t, 1, 1).nom, "cellule") << nom;
  }
  // The plain variant's body rows alternate, starting white.
  theme.tableaux = "plein";
  const auto plein = tableau_de_donnees(avec, styles_de(theme), theme, true);
  EXPECT_EQ(plein->lignes()[2].cases[0].fond, couleur_de(fond));
  EXPECT_EQ(plein->lignes()[3].cases[0].fond, couleur_de("#FFFFFF"));
}

TEST(TableauDeDonnees, totaux_statuts_nombres_et_alignement_vertical) {
  const Theme theme;
  const Lignes lignes{{"Lot", "Alerte", "Montant"},
                      {"Maçonnerie", "OK", "12 500 €"},
                      {"Charpente", "Alerte : retard", "n/a"},
                      {"Total", "Vigilance", "(1 200)"}};
  const std::vector<std::size_t> totaux{2};
  const auto t = tableau_de_donnees(lignes, styles_de(theme), theme, true, std::nullopt, totaux);
  const auto& l = t->lignes();
  const std::string gras = polices_de(theme.police_corps).grasse;
  // The total row: `fond`, a primary rule above, bold cells.
  EXPECT_EQ(l[3].dessus, filet(0.8, theme.primaire));
  EXPECT_EQ(l[3].cases[0].fond, couleur_de(theme.fond));
  EXPECT_EQ(l[3].cases[2].fond, couleur_de(theme.fond));
  for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(style_de(*t, 3, c).face, gras) << c;
  EXPECT_NE(style_de(*t, 1, 0).face, gras);
  // Status fills win, on a total row too; a header cell never takes one.
  EXPECT_EQ(l[1].cases[1].fond, couleur_de("#DCEFDC"));
  EXPECT_EQ(l[2].cases[1].fond, couleur_de("#F8D7DA"));
  EXPECT_EQ(l[3].cases[1].fond, couleur_de("#FFF0D2"));
  EXPECT_EQ(l[0].cases[1].fond, couleur_de(theme.primaire));
  // The amounts are a number column, aligned right header included.
  for (std::size_t r = 0; r < 4; ++r) {
    EXPECT_EQ(style_de(*t, r, 2).alignement, Alignement::droite) << r;
    EXPECT_EQ(style_de(*t, r, 0).alignement, Alignement::gauche) << r;
  }
  // Short cells are centred vertically; a long one sets the rows at the top.
  EXPECT_EQ(t->disposition().vertical, AlignementVertical::milieu);
  Lignes longues = lignes;
  longues[1][0] = "Maçonnerie des murs de refend et des fondations du bâtiment B";
  EXPECT_EQ(tableau_de_donnees(longues, styles_de(theme), theme, true)->disposition().vertical,
            AlignementVertical::haut);
  // Shares of the usable width when given; rows completed to the widest.
  const std::vector<double> parts{0.5, 0.2, 0.3};
  const auto partage = tableau_de_donnees(Lignes{{"a", "b", "c"}, {"d"}}, styles_de(theme), theme, true, parts);
  ASSERT_EQ(partage->disposition().largeurs.size(), 3U);
  EXPECT_NEAR(partage->disposition().largeurs[0], 0.5 * largeur_utile(theme), 1e-9);
  EXPECT_NEAR(partage->disposition().largeurs[2], 0.3 * largeur_utile(theme), 1e-9);
  EXPECT_EQ(partage->lignes()[1].cases.size(), 3U);
}

// --- Splits -------------------------------------------------------------------

constexpr double U = 400.0;     // the usable height of these tests
constexpr double LIGNE = 16.0;  // 10 pt blocks within 3 pt insets
constexpr double ENTETE = 16.0;

std::shared_ptr<TableauDeDonnees> blocs(std::size_t corps) {
  std::vector<LigneDeTableau> lignes;
  for (std::size_t i = 0; i <= corps; ++i)
    lignes.push_back({{CaseDeTableau{{std::make_shared<BlocFixe>(10.0)}, std::nullopt}}, std::nullopt, std::nullopt});
  DispositionDeTableau d;
  d.largeurs = {200.0};
  return std::make_shared<TableauDeDonnees>(std::move(lignes), d, 1, "un tableau d’essai", U);
}

// Room for the header and n body rows, and a little more.
double place_pour(std::size_t n) { return ENTETE + static_cast<double>(n) * LIGNE + 1.0; }

TEST(TableauDeDonnees, ou_et_comment_un_tableau_se_coupe) {
  struct Cas {
    const char* nom;
    std::size_t corps;
    double place;
    std::vector<std::size_t> morceaux;  // body rows of each piece; empty: not here
  };
  const std::vector<Cas> cas{
      {"9 lignes, place pour 7 : 6 et 3", 9, place_pour(7), {6, 3}},
      {"9 lignes, place pour 6", 9, place_pour(6), {6, 3}},
      {"20 lignes, place pour 8", 20, place_pour(8), {8, 12}},
      {"5 lignes hors du haut de page", 5, place_pour(4), {}},
      {"premier morceau de 2 lignes", 9, place_pour(2), {}},
      {"6 lignes, place pour 4 : ne laisserait que 2", 6, place_pour(4), {3, 3}},
      {"7 lignes, place pour 2", 7, place_pour(2), {}},
      // At the top of a page (A ≥ 0.95 U) the split is the plain one.
      {"30 lignes en haut de page", 30, 0.96 * U, {23, 7}},
  };
  for (const auto& c : cas) {
    const auto t = blocs(c.corps);
    ASSERT_NEAR(t->envelopper(200, 1000).hauteur, ENTETE + static_cast<double>(c.corps) * LIGNE, 1e-9) << c.nom;
    EXPECT_EQ(lignes_des_morceaux(t->couper(200, c.place)), c.morceaux) << c.nom;
  }
  // Fewer than 6 body rows split at the top of a page like any table.
  const auto court = blocs(5);
  EXPECT_EQ(lignes_des_morceaux(court->couper(200, 0.95 * U)), std::vector<std::size_t>{});  // fits whole
  EXPECT_EQ(lignes_des_morceaux(court->couper_entre_les_lignes(place_pour(2))), (std::vector<std::size_t>{2, 3}));
}

TEST(TableauDeDonnees, la_suite_d_une_coupe_ne_se_recoupe_qu_en_haut_de_page) {
  const auto t = blocs(40);
  const Elements morceaux = t->couper(200, place_pour(10));
  ASSERT_EQ(lignes_des_morceaux(morceaux), (std::vector<std::size_t>{10, 30}));
  auto& premier = static_cast<TableauDeDonnees&>(*morceaux[0]);
  auto& suite = static_cast<TableauDeDonnees&>(*morceaux[1]);
  EXPECT_FALSE(premier.suite());
  EXPECT_TRUE(suite.suite());
  // The continuation repeats the header and holds the rest.
  EXPECT_NEAR(suite.envelopper(200, 1000).hauteur, ENTETE + 30 * LIGNE, 1e-9);
  EXPECT_TRUE(suite.couper(200, place_pour(10)).empty());
  const Elements en_haut = suite.couper(200, 0.96 * U);
  ASSERT_EQ(lignes_des_morceaux(en_haut), (std::vector<std::size_t>{23, 7}));
  EXPECT_FALSE(static_cast<TableauDeDonnees&>(*en_haut[1]).suite());
  // The balanced split keeps only two pieces of three rows or more.
  EXPECT_EQ(lignes_des_morceaux(coupe_equilibree(*blocs(9), 200, place_pour(7))), (std::vector<std::size_t>{6, 3}));
  EXPECT_TRUE(coupe_equilibree(*blocs(9), 200, place_pour(2)).empty());
  EXPECT_TRUE(coupe_equilibree(*blocs(9), 200, 1000).empty());
}

}  // namespace
