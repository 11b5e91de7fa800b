/*
 * Checks callouts by laying them out in a real PDF, then reading its characters back and sampling
 * the colours of the rendered page. A theme and a callout give an element through encadre, poser
 * places it and reports its box, and the checks are taken relative to that box. Vertical positions
 * grow upwards, so the top edge of a box is p.y + p.hauteur. The other tests cover the width, the
 * shadow, how a long callout is cut, and the colours of its text.
 */
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/mise_en_page/encadres.hpp"
#include "documents/adapters/mise_en_page/paragraphe.hpp"
#include "documents/adapters/styles_de_paragraphe.hpp"
#include "documents/domain/couleurs.hpp"
#include "documents/pose_d_essai.hpp"
#include "support/dossier_temporaire.hpp"

namespace {
using namespace orvalin::documents::adapters;
using namespace orvalin::tests;
namespace domain = orvalin::documents::domain;

// The test theme with only its callout variant changed, so that a difference between two cases
// comes from the variant.
domain::Theme theme_en(std::string_view encadres) {
  domain::Theme t = theme_d_essai();
  t.encadres = std::string(encadres);
  return t;
}

// Brings components from the 0 to 1 range to whole channels by rounding, not truncating: 0.5 gives
// 127.5, hence 128.
Canaux de(const Couleur& c) {
  return {static_cast<int>(std::lround(c.rouge * 255)), static_cast<int>(std::lround(c.vert * 255)),
          static_cast<int>(std::lround(c.bleu * 255))};
}

// True when the pixel is darker than white, as a shadow leaves it, yet pale.
bool ombre(const Canaux& p) { return p[0] < 253 && p[0] > 200 && p[2] > 200; }

TEST(Encadres, ChaqueVariante) {
  // Square corners and no shadow are asked for outright here. The two styles that give a radius
  // above zero are drawn by the card class even though their shape is a bar or a frame.
  const domain::StyleDEncadre cadre_nomme{"remarque", "cadre", "#FFF8E1", "#B7791F", 0.0, false};
  const domain::StyleDEncadre barre_arrondie{"arrondi", "barre", "#EAF4EA", "#2F855A", 4.0, {}};
  // Fill and line are the same colour but for the case of the letters, so no strip is to be told
  // apart at the top.
  const domain::StyleDEncadre carte_sans_trait{"neutre", "carte", "#F4F4F4", "#f4f4f4", {}, {}};
  const domain::StyleDEncadre cadre_arrondi{"arrondi", "cadre", "#FFFFFF", "#2F855A", 5.0, {}};
  struct Cas {
    std::string nom;
    std::string variante;  // the theme's `encadres`
    std::optional<domain::StyleDEncadre> palette;
    std::string role;
    // Which class draws the callout, not which shape it has: a rounded bar is true here.
    bool carte;
    // Expected paint, sampled on the rendered page.
    std::optional<Canaux> fond, barre, cadre, lisere;
    bool ombre = false;
  };
  const domain::Theme base = theme_en("barre");
  const Couleur primaire = domain::couleur_de(base.primaire);
  const Canaux teinte = de(domain::teinte(primaire, 0.08));
  const Canaux teinte_douce = de(domain::teinte(primaire, 0.04));
  const Canaux accent_pale = canaux(domain::pale(base.accent, 0.08));
  const std::vector<Cas> cas{
      {"barre", "barre", {}, "", false, teinte, canaux(base.primaire), {}, {}},
      {"titre", "titre", {}, "", false, teinte, canaux(base.primaire), {}, {}},
      {"doux", "doux", {}, "", false, teinte, canaux(base.primaire), {}, {}},
      {"cadre", "cadre", {}, "", false, teinte_douce, {}, canaux(base.primaire), {}},
      {"plein", "plein", {}, "", false, canaux(base.primaire), {}, {}, {}},
      {"carte", "carte", {}, "", true, BLANC_RGB, {}, {}, canaux(base.primaire), true},
      {"attention sans palette", "barre", {}, "attention", false, accent_pale, canaux(base.accent), {}, {}},
      {"attention en carte", "carte", {}, "attention", true, BLANC_RGB, {}, {}, canaux(base.accent), true},
      {"style nommé encadré", "barre", cadre_nomme, "", false, canaux("#FFF8E1"), {}, canaux("#B7791F"), {}},
      {"style à barre arrondi", "barre", barre_arrondie, "", true, canaux("#EAF4EA"), canaux("#2F855A"), {}, {}},
      {"carte au trait confondu", "barre", carte_sans_trait, "", true, canaux("#F4F4F4"), {}, {}, {}, true},
      {"cadre arrondi", "barre", cadre_arrondi, "", true, BLANC_RGB, {}, canaux("#2F855A"), {}},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    domain::Theme theme = theme_en(c.variante);
    if (c.palette) theme.styles_d_encadre = {*c.palette};
    // The style sheet is derived from the theme, so the palette has to be in the theme before this
    // call.
    const FeuilleDeStyles feuille = styles_de(theme);
    // An empty style leaves the choice to the theme's variant; otherwise the name must be that of
    // the entry put in the palette above.
    const domain::Encadre bloc{.texte = "Les enduits sont repris avant la pose des menuiseries.", .titre = "À retenir",
                               .sources = {}, .style = c.palette ? c.palette->nom : "", .role = c.role};
    const ElementPtr e = encadre(bloc, feuille, theme);
    const auto* carte = dynamic_cast<const Carte*>(e.get());
    ASSERT_EQ(carte != nullptr, c.carte);
    if (!c.carte) { ASSERT_TRUE(dynamic_cast<const CaseDEncadre*>(e.get())); }
    // A card is no table for the page's openings.
    EXPECT_EQ(e->natures(), c.carte ? std::vector<Nature>{} : std::vector<Nature>{Nature::tableau});
    EXPECT_EQ(e->designation(), "l'encadré « À retenir »");

    DossierTemporaire d;
    const auto pdf = d / "e.pdf";
    // The paragraph goes first so that the callout is laid below other content; its box is
    // therefore the second one.
    const auto posees = poser(pdf, {std::make_shared<ElementParagraphe>("Avant l'encadré.", feuille["texte"]), e});
    ASSERT_EQ(posees.size(), 2u);
    capturer(pdf, "encadre-" + c.nom);
    const Posee& p = posees[1];
    EXPECT_NEAR(p.largeur, largeur_utile(theme), 1e-9);
    const auto pages = pages_lues(pdf);
    ASSERT_EQ(pages.size(), 1u);
    const auto dedans = visibles_entre(pages[0], p.y, p.y + p.hauteur);
    // Spaces are not among the characters read back, so title and text are compared run together.
    EXPECT_EQ(jointes(dedans), "Àretenir" "Lesenduitssontreprisavantlaposedesmenuiseries.");
    // The insets of a card shape, or of any other callout.
    const bool forme_carte = c.carte && (c.variante == "carte" || (c.palette && c.palette->forme == "carte"));
    // The insets follow the shape, not the class: a rounded bar is drawn as a card but keeps 10
    // and 7.
    const double gauche = forme_carte ? 13.0 : 10.0;
    const double haut = forme_carte ? 14.0 : 7.0;
    ASSERT_FALSE(dedans.empty());
    EXPECT_NEAR(dedans.front().boite.gauche, p.x + gauche, 1.5);
    // The first character must start just under the top inset: at most 0.5 above it and less than
    // 4 below.
    EXPECT_LT(dedans.front().boite.haut, p.y + p.hauteur - haut + 0.5);
    EXPECT_GT(dedans.front().boite.haut, p.y + p.hauteur - haut - 4.0);
    for (const auto& car : dedans) EXPECT_LE(car.boite.droite, p.x + p.largeur - gauche + 0.5);

    const PageRendueDEssai rendu(pdf, 1);
    const double milieu = p.y + p.hauteur / 2.0;
    // 4 points from the right edge lies inside the smallest side inset, 10, so no letter can cover
    // the sample.
    if (c.fond) { EXPECT_TRUE(proches(rendu.pixel(p.x + p.largeur - 4.0, milieu), *c.fond)); }
    if (c.barre) { EXPECT_TRUE(proches(rendu.pixel(p.x + 0.6, milieu), *c.barre)); }
    // Taken almost on the edge, where the thin line may blend with its surroundings, hence the
    // wider tolerance.
    if (c.cadre) { EXPECT_TRUE(proches(rendu.pixel(p.x + p.largeur - 0.1, milieu), *c.cadre, 40)); }
    if (c.lisere) {
      // The strip is there at 1.5 below the top and has given way to the fill at 4.5, which bounds
      // its thickness from both sides.
      EXPECT_TRUE(proches(rendu.pixel(p.x + p.largeur / 2.0, p.y + p.hauteur - 1.5), *c.lisere));
      EXPECT_TRUE(proches(rendu.pixel(p.x + p.largeur / 2.0, p.y + p.hauteur - 4.5), *c.fond));
    } else if (c.fond) {
      // Without a strip the fill reaches the top, past the line of a framed callout if there is
      // one.
      EXPECT_TRUE(proches(rendu.pixel(p.x + p.largeur / 2.0, p.y + p.hauteur - 1.5), *c.fond));
    }
    // The shadow below the box, none beyond its spread; none for a plain box.
    const auto sous = rendu.pixel(p.x + p.largeur / 2.0, p.y - 1.5);
    EXPECT_EQ(ombre(sous), c.ombre) << sous[0] << "," << sous[1] << "," << sous[2];
    EXPECT_TRUE(proches(rendu.pixel(p.x + p.largeur / 2.0, p.y - 4.0), BLANC_RGB, 1));
  }
}

TEST(Encadres, LargeurDonnee) {
  const domain::Theme theme = theme_en("carte");
  const FeuilleDeStyles feuille = styles_de(theme);
  const domain::Encadre bloc{.texte = "Texte à côté d'une figure.", .titre = "", .sources = {}, .style = "", .role = ""};
  for (std::string_view variante : {"carte", "barre"}) {
    // The given width is an upper limit: 180 out of 400 available stays 180, but with only 120
    // available the callout takes 120.
    const ElementPtr e = encadre(bloc, feuille, theme_en(variante), 180.0);
    EXPECT_NEAR(e->envelopper(400.0, 800.0).largeur, 180.0, 1e-9) << variante;
    EXPECT_NEAR(e->envelopper(120.0, 800.0).largeur, 120.0, 1e-9) << variante;
    // Without a title, the callout is named by its text.
    EXPECT_EQ(e->designation(), "un encadré (« Texte à côté d'une figure. »)");
  }
}

TEST(Encadres, OmbreSelonLeFondDeLaCarte) {
  struct Cas {
    std::string nom;
    domain::StyleDEncadre style;
    std::string sol;
    bool ombre;
  };
  // The first and last rows differ only by the explicit refusal, which wins. The two "doux" rows
  // show that the ground matters: with the fill equal to the ground there is a shadow, with a
  // tinted fill on white there is none.
  const std::vector<Cas> cas{
      {"carte claire sur blanc", {"c", "carte", "#FFFFFF", "#17375E", {}, {}}, "#FFFFFF", true},
      {"carte sombre", {"c", "carte", "#17375E", "#D9772B", {}, {}}, "#FFFFFF", false},
      {"doux confondu avec le sol", {"c", "doux", "#F7F7F7", "#F7F7F7", {}, {}}, "#F7F7F7", true},
      {"doux sur un sol blanc", {"c", "doux", "#EEF3F8", "#EEF3F8", 3.0, {}}, "#FFFFFF", false},
      {"ombre refusée", {"c", "carte", "#FFFFFF", "#17375E", {}, false}, "#FFFFFF", false},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    domain::Theme theme = theme_en("barre");
    theme.styles_d_encadre = {c.style};
    const FeuilleDeStyles feuille = styles_de(theme);
    const domain::Encadre bloc{.texte = "Réunion de chantier chaque mardi.", .titre = "", .sources = {}, .style = "c",
                               .role = ""};
    // The ground is only declared to the callout and not painted on the page, which is why the
    // samples outside the box expect white in each case.
    const ElementPtr e = encadre(bloc, feuille, theme, std::nullopt, c.sol);
    ASSERT_TRUE(dynamic_cast<const Carte*>(e.get()));
    EXPECT_EQ(dynamic_cast<const Carte*>(e.get())->sol(), c.sol);
    DossierTemporaire d;
    // At the very foot of the frame: the shadow lies in the margin, on the page.
    const double h = e->envelopper(largeur_utile(theme), 800.0).hauteur;
    orvalin::tests::CadreDePose cadre;
    // The frame is exactly as tall as the callout, which was measured just before, so the
    // callout's bottom edge lands on the bottom of the frame.
    cadre.haut = cadre.bas + h;
    const auto posees = poser(d / "o.pdf", {e}, cadre);
    ASSERT_EQ(posees.size(), 1u);
    const Posee& p = posees[0];
    EXPECT_NEAR(p.y, cadre.bas, 1e-9);
    const PageRendueDEssai rendu(d / "o.pdf", 1);
    // Below, and on the left where only the widest layer spreads.
    EXPECT_EQ(ombre(rendu.pixel(p.x + p.largeur / 2.0, p.y - 1.5)), c.ombre);
    // The spread is narrower at the side: still visible at 1 point, gone at 2, against 1.5 and 4
    // below the box.
    EXPECT_EQ(ombre(rendu.pixel(p.x - 1.0, p.y + p.hauteur / 2.0)), c.ombre);
    EXPECT_TRUE(proches(rendu.pixel(p.x + p.largeur / 2.0, p.y - 4.0), BLANC_RGB, 1));
    EXPECT_TRUE(proches(rendu.pixel(p.x - 2.0, p.y + p.hauteur / 2.0), BLANC_RGB, 1));
    // Above, the shadow rises less than it spreads below.
    EXPECT_TRUE(proches(rendu.pixel(p.x + p.largeur / 2.0, p.y + p.hauteur + 1.0), BLANC_RGB, 1));
  }
}

TEST(Encadres, UnLongEncadreSeCoupeEnEncadresEntiers) {
  std::string texte;
  // Numbered sentences make a lost or repeated passage show up in the final comparison.
  for (int i = 1; i <= 60; ++i) texte += "Phrase " + std::to_string(i) + " de la note sur les interfaces entre lots. ";
  texte.pop_back();
  for (std::string_view variante : {"carte", "barre"}) {
    SCOPED_TRACE(std::string(variante));
    const domain::Theme theme = theme_en(variante);
    const FeuilleDeStyles feuille = styles_de(theme);
    const domain::Encadre bloc{.texte = texte, .titre = "Interfaces", .sources = {}, .style = "", .role = ""};
    DossierTemporaire d;
    const auto pdf = d / "long.pdf";
    // A short frame: the callout runs over three pages or more.
    orvalin::tests::CadreDePose cadre;
    cadre.haut = cadre.bas + 260.0;
    const auto posees = poser(pdf, {encadre(bloc, feuille, theme)}, cadre);
    ASSERT_GE(posees.size(), 3u);
    capturer(pdf, "encadre-coupe-" + std::string(variante));
    const auto pages = pages_lues(pdf);
    // One piece to a page, so the page number of a piece can index the pages read back.
    ASSERT_EQ(pages.size(), posees.size());
    std::string relu;
    for (const Posee& p : posees) {
      // Each piece must be of the same class as the whole callout, or the shape would change from
      // one page to the next.
      EXPECT_EQ(dynamic_cast<const Carte*>(p.element.get()) != nullptr, variante == "carte");
      EXPECT_LE(p.hauteur, 260.0 + 1e-6);
      const auto& page = pages[static_cast<std::size_t>(p.page - 1)];
      relu += jointes(visibles_entre(page, p.y, p.y + p.hauteur));
      // Each piece keeps the whole shape: its strip or bar, its insets.
      const PageRendueDEssai rendu(pdf, p.page);
      if (variante == "carte") {
        EXPECT_TRUE(proches(rendu.pixel(p.x + p.largeur / 2.0, p.y + p.hauteur - 1.5), canaux(theme.primaire)));
      } else {
        EXPECT_TRUE(proches(rendu.pixel(p.x + 0.6, p.y + p.hauteur / 2.0), canaux(theme.primaire)));
      }
      const auto dedans = visibles_entre(page, p.y, p.y + p.hauteur);
      ASSERT_FALSE(dedans.empty());
      EXPECT_LT(dedans.front().boite.haut, p.y + p.hauteur - (variante == "carte" ? 14.0 : 7.0) + 0.5);
    }
    // The title is expected once, at the head of the first piece. Spaces are taken out of the text
    // to match what is read back, so the comparison proves that the cuts drop nothing and repeat
    // nothing.
    std::string attendu = "Interfaces";
    for (char ch : texte)
      if (ch != ' ') attendu += ch;
    EXPECT_EQ(relu, attendu);
  }
}

TEST(Encadres, LeTitreNeFinitJamaisUnMorceau) {
  domain::Theme theme = theme_d_essai();
  const FeuilleDeStyles feuille = styles_de(theme);
  const domain::Encadre bloc{.texte = "Première ligne du texte.\nDeuxième ligne.\nTroisième ligne.\nQuatrième ligne.",
                             .titre = "Planning", .sources = {}, .style = "", .role = ""};
  const ElementPtr e = encadre(bloc, feuille, theme);
  const double largeur = largeur_utile(theme);
  e->envelopper(largeur, 800.0);
  // The height the title takes before the text starts: its line and the space after it. The cuts
  // below add the top and bottom insets, 7 each, and 0.5 of slack so that rounding cannot decide
  // the outcome.
  const double titre = feuille["encadre_titre"].interligne + feuille["encadre_titre"].apres;
  const double ligne = feuille["encadre"].interligne;
  // Room for the title and one line of text only: the text keeps two lines
  // on each side, so no piece can end after the title alone.
  EXPECT_TRUE(e->couper(largeur, 7.0 + titre + ligne + 7.0 + 0.5).empty());
  // Room for two lines: the title goes with them.
  const Elements pieces = e->couper(largeur, 7.0 + titre + 2.0 * ligne + 7.0 + 0.5);
  // Four lines of text split two and two, the least allowed on either side.
  ASSERT_EQ(pieces.size(), 2u);
  const auto* haut = dynamic_cast<const CaseDEncadre*>(pieces[0].get());
  const auto* bas = dynamic_cast<const CaseDEncadre*>(pieces[1].get());
  ASSERT_TRUE(haut && bas);
  // The upper piece holds the title and the first part of the text, the lower one only the rest of
  // the text; the title is not repeated.
  EXPECT_EQ(haut->contenu().size(), 2u);
  EXPECT_EQ(bas->contenu().size(), 1u);
  // The cut edge gets the full inset and the bar goes on, so the lower piece looks like a callout
  // in its own right.
  EXPECT_EQ(bas->retraits().haut, 7.0);
  EXPECT_TRUE(bas->habillage().barre);
}

TEST(Encadres, EncresDuTitreEtDuTexte) {
  struct Cas {
    std::string nom;
    std::string variante;
    std::optional<domain::StyleDEncadre> palette;
    std::string encre_du_titre, encre_du_texte, fond;
  };
  const domain::Theme base = theme_d_essai();
  // The title takes the line colour when it can be read on the fill, and otherwise the colour of
  // the text. On the dark fill the yellow line colour passes; on the pale one the ochre does not.
  // The full variant without a style is filled with the primary colour and written in white
  // throughout.
  const std::vector<Cas> cas{
      {"fond sombre : trait lisible, texte blanc", "barre", domain::StyleDEncadre{"s", "plein", "#17375E", "#F2C94C", {}, {}},
       "#F2C94C", "#FFFFFF", "#17375E"},
      {"trait illisible sur le fond : encre du texte", "barre",
       domain::StyleDEncadre{"s", "cadre", "#FFF8E1", "#E0B050", {}, {}}, base.texte, base.texte, "#FFF8E1"},
      {"variante pleine sans style", "plein", std::nullopt, "#FFFFFF", "#FFFFFF", base.primaire},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    domain::Theme theme = theme_d_essai();
    theme.encadres = c.variante;
    if (c.palette) theme.styles_d_encadre = {*c.palette};
    const FeuilleDeStyles feuille = styles_de(theme);
    const domain::Encadre bloc{.texte = "Mardi", .titre = "Hall", .sources = {}, .style = c.palette ? "s" : "", .role = ""};
    DossierTemporaire d;
    const auto posees = poser(d / "i.pdf", {encadre(bloc, feuille, theme)});
    ASSERT_EQ(posees.size(), 1u);
    const auto pages = pages_lues(d / "i.pdf");
    ASSERT_EQ(pages.size(), 1u);
    const auto lus = visibles_entre(pages[0], posees[0].y, posees[0].y + posees[0].hauteur);
    // Must hold before the characters are picked by position below.
    ASSERT_EQ(jointes(lus), "HallMardi");
    const PageRendueDEssai rendu(d / "i.pdf", 1);
    // Character 0 is the H of the title. "Hall" has four letters, so character 4 is the M of the
    // text. The ink is measured against the fill, which must therefore be given for each case.
    const auto titre = rendu.encre(lus[0].boite, canaux(c.fond));
    const auto texte = rendu.encre(lus[4].boite, canaux(c.fond));
    EXPECT_TRUE(proches(titre, canaux(c.encre_du_titre), 10)) << titre[0] << "," << titre[1] << "," << titre[2];
    EXPECT_TRUE(proches(texte, canaux(c.encre_du_texte), 10)) << texte[0] << "," << texte[1] << "," << texte[2];
  }
}

}  // namespace
