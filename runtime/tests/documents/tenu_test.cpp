#include "documents/adapters/mise_en_page/tenu.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "documents/adapters/mise_en_page/paragraphe.hpp"
#include "documents/adapters/mise_en_page/tableau_de_donnees.hpp"
#include "documents/adapters/styles_de_paragraphe.hpp"
#include "documents/domain/theme.hpp"
#include "documents/pose_en_pages.hpp"
#include "knowledge/knowledge.hpp"
#include "support/dossier_temporaire.hpp"

namespace {

using namespace orvalin::documents::adapters;
using orvalin::documents::domain::Theme;
using orvalin::tests::BlocFixe;
using orvalin::tests::CadreDEssai;
using orvalin::tests::DossierTemporaire;
using orvalin::tests::poser_en_pages;

constexpr double U_DU_TENU = 700.0;  // the usable height of these tests
constexpr double LARGEUR = 400.0;

// A section heading: a paragraph announced to the table of contents.
class TitreAnnonce : public ElementParagraphe {
 public:
  TitreAnnonce(std::string texte, StyleDeParagraphe style) : ElementParagraphe(std::move(texte), std::move(style)) {}
  std::optional<EntreeDeTitre> titre() const override { return EntreeDeTitre{2, texte()}; }
};

struct Feuille {
  Theme theme;
  FeuilleDeStyles styles = styles_de(theme);
  ElementPtr titre(const std::string& t) const { return std::make_shared<TitreAnnonce>(t, styles["h2"]); }
  std::shared_ptr<ElementParagraphe> texte(int mots) const {
    std::string t;
    for (int i = 0; i < mots; ++i) t += "mot" + std::to_string(i) + " ";
    return std::make_shared<ElementParagraphe>(t, styles["texte"]);
  }
  ElementPtr titre_de_tableau(const std::string& t) const {
    StyleDeParagraphe s = styles["titre_tableau"];
    s.avec_le_suivant = true;
    return tenu_au_tableau(std::make_shared<ElementParagraphe>(t, s));
  }
};

// A data table of fixed rows: a header and `corps` body rows of `ligne` points.
std::shared_ptr<TableauDeDonnees> tableau(std::size_t corps, double ligne = 30.0) {
  std::vector<LigneDeTableau> lignes;
  for (std::size_t i = 0; i <= corps; ++i)
    lignes.push_back(
        {{CaseDeTableau{{std::make_shared<BlocFixe>(ligne - 6.0)}, std::nullopt}}, std::nullopt, std::nullopt});
  DispositionDeTableau d;
  d.largeurs = {LARGEUR};
  return std::make_shared<TableauDeDonnees>(std::move(lignes), d, 1, "un tableau d’essai", U_DU_TENU);
}

double hauteur_avec_espaces(const ElementPtr& e) {
  return e->espace_avant() + e->envelopper(LARGEUR, 1e9).hauteur + e->espace_apres();
}

TEST(Tenu, un_titre_reste_en_bas_de_page_quand_trois_lignes_de_son_texte_tiennent) {
  const Feuille f;
  const ElementPtr titre = f.titre("Chapitre");
  const auto texte = f.texte(400);
  const double trois_lignes =
      hauteur_avec_espaces(titre) + texte->espace_avant() + 3 * texte->style().interligne + JEU_DU_DEBUT_DE_TEXTE;
  ASSERT_LT(trois_lignes, BLANC_TOLERE * U_DU_TENU);  // so that only this test keeps it here

  Tenu groupe({titre, texte}, U_DU_TENU);
  EXPECT_TRUE(titre_et_debut_de_texte(groupe.contenu(), LARGEUR, trois_lignes));
  const Elements liberes = groupe.couper(LARGEUR, trois_lignes);
  ASSERT_EQ(liberes.size(), 2U);
  EXPECT_TRUE(liberes[0]->titre().has_value());
  EXPECT_FALSE(liberes[0]->avec_le_suivant());  // freed: no longer held to the text
  EXPECT_EQ(&sous_les_relais(*liberes[1]), texte.get());

  // Room for two lines only: the group starts the next page.
  const double deux_lignes = trois_lignes - texte->style().interligne;
  EXPECT_FALSE(titre_et_debut_de_texte(groupe.contenu(), LARGEUR, deux_lignes));
  EXPECT_TRUE(groupe.couper(LARGEUR, deux_lignes).empty());

  // Laid out: the heading and three lines at the foot of the page, the rest on
  // the next. The layout offers the room less the group's space before.
  DossierTemporaire dossier;
  const auto pdf = dossier / "tenu.pdf";
  const CadreDEssai cadre{.x = 72, .bas = 72, .largeur = LARGEUR, .hauteur = U_DU_TENU};
  {
    auto canevas = Canevas::pdf(pdf, 595, 842);
    ASSERT_TRUE(canevas);
    const auto pose = poser_en_pages({std::make_shared<BlocFixe>(U_DU_TENU - trois_lignes - titre->espace_avant() - 0.5),
                                      std::make_shared<Tenu>(Elements{titre, texte}, U_DU_TENU)},
                                     *canevas, cadre);
    EXPECT_TRUE(pose.refus.empty()) << pose.refus;
    ASSERT_TRUE(canevas->terminer());
  }
  const auto pages = orvalin::knowledge::caracteres_des_pages(pdf);
  ASSERT_TRUE(pages);
  ASSERT_EQ(pages->size(), 2U);
  std::string premiere;
  for (const auto& c : (*pages)[0].caracteres) premiere += c.texte;
  EXPECT_EQ(premiere.find("Chapitre"), 0U);
  // Three lines of the text: the first words, and the next page begins where they end.
  EXPECT_NE(premiere.find("mot0"), std::string::npos);
  // Lines told apart by the middles of their glyphs, more than 5 pt apart.
  std::vector<double> milieux;
  for (const auto& c : (*pages)[0].caracteres)
    if (c.texte != " " && c.boite.haut > c.boite.bas) milieux.push_back((c.boite.bas + c.boite.haut) / 2);
  std::sort(milieux.begin(), milieux.end());
  std::size_t lignes = milieux.empty() ? 0 : 1;
  for (std::size_t i = 1; i < milieux.size(); ++i)
    if (milieux[i] - milieux[i - 1] > 5.0) ++lignes;
  EXPECT_EQ(lignes, 4U);  // the heading and three lines
  std::string seconde;
  for (const auto& c : (*pages)[1].caracteres) seconde += c.texte;
  EXPECT_EQ(seconde.find("Chapitre"), std::string::npos);
  EXPECT_NE(seconde.find("mot399"), std::string::npos);
}

TEST(Tenu, un_petit_tableau_titre_se_coupe_en_deux_avec_30_pour_cent_de_page) {
  const Feuille f;
  const ElementPtr t1 = f.titre("Partie");
  const ElementPtr t2 = f.titre("Sous-partie");
  const ElementPtr titre = f.titre_de_tableau("Tableau 1 — Lots");
  const auto t = tableau(7);
  Tenu groupe({t1, t2, titre, t}, U_DU_TENU);
  const double A = 0.3 * U_DU_TENU;
  ASSERT_GT(groupe.envelopper(LARGEUR, A).hauteur, A);

  const Elements morceaux = groupe.couper(LARGEUR, A);
  ASSERT_EQ(morceaux.size(), 5U);
  const auto lignes = lignes_des_morceaux({morceaux[3], morceaux[4]});
  EXPECT_GE(lignes[0], LIGNES_PAR_MORCEAU);
  EXPECT_GE(lignes[1], LIGNES_PAR_MORCEAU);
  EXPECT_EQ(lignes[0] + lignes[1], 7U);
  EXPECT_FALSE(morceaux[0]->avec_le_suivant());
  EXPECT_FALSE(morceaux[1]->avec_le_suivant());
  // The table's title stays held to its table.
  EXPECT_TRUE(morceaux[2]->avec_le_suivant());
  EXPECT_TRUE(porte_tenu_au_tableau(*morceaux[2]));
  // Headings, title and first piece fit where the group stood.
  double dessus = 0;
  for (int i = 0; i < 4; ++i) dessus += hauteur_avec_espaces(morceaux[i]);
  EXPECT_LE(dessus, A);

  // A 5-row table admits no balanced cut. Under a heading, the group starts the
  // next page whole: freed, the heading would end this page without its table.
  Tenu court({t1, titre, tableau(5, 40.0)}, U_DU_TENU);
  ASSERT_GT(court.envelopper(LARGEUR, A).hauteur, A);
  EXPECT_TRUE(tableau_coupe_en_deux(court.contenu(), LARGEUR, A).empty());
  EXPECT_TRUE(introduction_liberable(court.contenu(), LARGEUR, A));
  EXPECT_TRUE(court.couper(LARGEUR, A).empty());
  // Without a heading, its introduction is freed, the title still held to the table.
  Tenu sans_titre({f.texte(12), titre, tableau(5, 40.0)}, U_DU_TENU);
  ASSERT_GT(sans_titre.envelopper(LARGEUR, A).hauteur, A);
  const Elements liberes = sans_titre.couper(LARGEUR, A);
  ASSERT_EQ(liberes.size(), 3U);
  EXPECT_FALSE(liberes[0]->avec_le_suivant());
  EXPECT_TRUE(liberes[1]->avec_le_suivant());
  // At the top of a page, the group is freed and laid out piece by piece.
  Tenu en_tete({t1, titre, tableau(30, 40.0)}, U_DU_TENU);
  const Elements en_haut = en_tete.couper(LARGEUR, U_DU_TENU);
  ASSERT_EQ(en_haut.size(), 3U);
  EXPECT_FALSE(en_haut[0]->avec_le_suivant());
  // Headings alone before it are no introduction.
  EXPECT_FALSE(introduction_liberable({t1, t2, tableau(5, 40.0)}, LARGEUR, A));

  // Under 15 % of the page left, the group starts the next page whole.
  EXPECT_TRUE(groupe.couper(LARGEUR, 0.14 * U_DU_TENU).empty());
  EXPECT_TRUE(court.couper(LARGEUR, 0.14 * U_DU_TENU).empty());
}

TEST(Tenu, libere_au_pied_d_une_page_il_commence_par_le_premier_morceau) {
  const Feuille f;
  // A table taller than the room, first in its group, with 40 % of the page left.
  const auto t = tableau(30, 16.0);
  const ElementPtr apres = f.texte(20);
  Tenu groupe({t, apres}, U_DU_TENU);
  const double A = 0.45 * U_DU_TENU;
  const Elements morceaux = groupe.couper(LARGEUR, A);
  ASSERT_EQ(morceaux.size(), 3U);
  EXPECT_EQ(lignes_des_morceaux({morceaux[0], morceaux[1]}), (std::vector<std::size_t>{18, 12}));
  EXPECT_LE(morceaux[0]->envelopper(LARGEUR, A).hauteur, A);
  EXPECT_EQ(morceaux[2], apres);

  // The cut of the first element itself: unchanged when it fits, nothing for a lone element that cannot split.
  EXPECT_EQ(premier_coupe({apres, t}, LARGEUR, A), (Elements{apres, t}));
  EXPECT_TRUE(premier_coupe({}, LARGEUR, A).empty());
  const ElementPtr bloc = std::make_shared<BlocFixe>(A + 10);
  EXPECT_TRUE(premier_coupe({bloc}, LARGEUR, A).empty());
  EXPECT_EQ(premier_coupe({bloc, apres}, LARGEUR, A), (Elements{bloc, apres}));
  // A table that would not split here by its own rule is split between its rows.
  const auto suite = t->couper(LARGEUR, 200)[1];
  ASSERT_TRUE(static_cast<TableauDeDonnees&>(*suite).suite());
  EXPECT_TRUE(suite->couper(LARGEUR, 100).empty());
  EXPECT_EQ(lignes_des_morceaux(premier_coupe({suite}, LARGEUR, 100)), (std::vector<std::size_t>{5, 14}));

  // Natures, spaces and the hold to the next come from the content.
  Tenu mixte({f.titre("T"), t}, U_DU_TENU);
  EXPECT_EQ(mixte.natures(), (std::vector<Nature>{Nature::texte, Nature::tableau}));
  EXPECT_FALSE(mixte.avec_le_suivant());
  EXPECT_EQ(mixte.espace_avant(), f.styles["h2"].avant);
}

TEST(Tenu, un_groupe_qui_tient_se_dessine_d_un_bloc_dans_l_ordre) {
  const Feuille f;
  const ElementPtr titre = f.titre("Chapitre");
  const auto texte = f.texte(30);
  const auto groupe = std::make_shared<Tenu>(Elements{titre, texte}, U_DU_TENU);
  const double h = groupe->envelopper(LARGEUR, U_DU_TENU).hauteur;
  EXPECT_NEAR(h,
              titre->envelopper(LARGEUR, U_DU_TENU).hauteur + titre->espace_apres() + texte->espace_avant() +
                  texte->envelopper(LARGEUR, U_DU_TENU).hauteur,
              1e-9);
  DossierTemporaire dossier;
  const auto pdf = dossier / "groupe.pdf";
  const CadreDEssai cadre{.x = 72, .bas = 72, .largeur = LARGEUR, .hauteur = U_DU_TENU};
  {
    auto canevas = Canevas::pdf(pdf, 595, 842);
    ASSERT_TRUE(canevas);
    const auto pose = poser_en_pages({std::make_shared<BlocFixe>(100.0), groupe}, *canevas, cadre);
    EXPECT_TRUE(pose.refus.empty()) << pose.refus;
    EXPECT_EQ(pose.pages, 1);
    ASSERT_TRUE(canevas->terminer());
  }
  const auto pages = orvalin::knowledge::caracteres_des_pages(pdf);
  ASSERT_TRUE(pages);
  ASSERT_EQ(pages->size(), 1U);
  double bas_du_titre = 1e9, haut_du_titre = 0, haut_du_texte = 0, bas_du_texte = 1e9;
  std::string lu;
  for (const auto& c : (*pages)[0].caracteres) {
    const bool du_titre = lu.size() < std::string("Chapitre").size();
    lu += c.texte;
    if (c.texte == " " || c.boite.haut <= c.boite.bas) continue;
    if (du_titre) {
      bas_du_titre = std::min(bas_du_titre, c.boite.bas);
      haut_du_titre = std::max(haut_du_titre, c.boite.haut);
    } else {
      haut_du_texte = std::max(haut_du_texte, c.boite.haut);
      bas_du_texte = std::min(bas_du_texte, c.boite.bas);
    }
  }
  EXPECT_EQ(lu.find("Chapitre"), 0U);
  EXPECT_GT(bas_du_titre, haut_du_texte);
  // The group lies where it was placed: below the block, within its height.
  const double sommet = cadre.bas + U_DU_TENU - 100.0 - groupe->espace_avant();
  EXPECT_LE(haut_du_titre, sommet);
  EXPECT_GE(bas_du_texte, sommet - h - 4.0);  // a descender may reach below the last line's box
}

TEST(Tenu, liberer_garde_le_titre_d_un_tableau) {
  const Feuille f;
  const ElementPtr titre = f.titre("T");
  ASSERT_TRUE(titre->avec_le_suivant());
  EXPECT_FALSE(liberer(titre)->avec_le_suivant());
  EXPECT_TRUE(liberer(f.titre_de_tableau("Tableau 2"))->avec_le_suivant());
  const ElementPtr simple = f.texte(3);
  EXPECT_EQ(liberer(simple), simple);  // nothing to free
  // A freed paragraph's pieces stay freed.
  auto long_titre = std::make_shared<TitreAnnonce>(std::string(3000, 'a') + " b", f.styles["h2"]);
  long_titre->envelopper(LARGEUR, 1e9);
  const Elements pieces = liberer(long_titre)->couper(LARGEUR, 5 * f.styles["h2"].interligne);
  ASSERT_EQ(pieces.size(), 2U);
  for (const auto& p : pieces) EXPECT_FALSE(p->avec_le_suivant());
}

}  // namespace
