/*
 * Lays out the special blocks of the PDF export (summary table shares, key figures, letter head,
 * signatures, cards, title slide) and checks them at two levels. Sizing functions are called
 * directly and compared with numbers; drawn results go through `poser`, which writes a PDF into a
 * temporary folder. That PDF is then read back as characters with boxes by `pages_lues`, or as
 * pixels through `PageRendueDEssai`. `boite_de` and `lu` bridge the two, finding text by its
 * visible characters. Heights grow upwards on the page, so "below" reads as a smaller coordinate
 * in the comparisons.
 */
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/mesureur.hpp"
#include "documents/adapters/mise_en_page/blocs_speciaux.hpp"
#include "documents/adapters/mise_en_page/paragraphe.hpp"
#include "documents/adapters/styles_de_paragraphe.hpp"
#include "documents/domain/couleurs.hpp"
#include "documents/pose_d_essai.hpp"
#include "support/dossier_temporaire.hpp"

namespace orvalin::documents::adapters {
namespace {
using namespace orvalin::tests;
namespace domain = orvalin::documents::domain;

// The tests read the frame's left edge and width from here, so expected positions are offsets from
// `CADRE.x` rather than absolute numbers.
const CadreDePose CADRE{};

// The characters of page 1 whose text is one of the letters of `mot`, read in order, joined.
std::string lu(const std::filesystem::path& pdf) {
  const auto pages = pages_lues(pdf);
  // With no page read the result is empty, so a caller's `find` fails with a message instead of
  // indexing a missing page. Expected strings are written without blanks, as in "Offretechnique".
  return pages.empty() ? std::string{} : jointes(visibles_entre(pages[0], 0.0, HAUTEUR_A4));
}

// The box of the first occurrence of `texte` among the page's visible characters.
std::optional<orvalin::knowledge::domain::Boite> boite_de(const orvalin::knowledge::domain::PageLue& page,
                                                         const std::string& texte) {
  // The whole height of an A4 page is scanned, so the search does not depend on where the block
  // was laid.
  const auto v = visibles_entre(page, 0.0, HAUTEUR_A4);
  std::string sans_blancs;
  // Drops ordinary spaces only; a no-break space in `texte` stays and would have to be matched.
  for (const char c : texte)
    if (c != ' ') sans_blancs += c;
  // Tries each visible character as a start and appends the following ones until as many bytes are
  // gathered as the wanted text has. Accented letters count by their bytes on both sides, so the
  // lengths stay comparable. A text running over two lines still matches if its characters follow
  // each other in reading order.
  for (std::size_t i = 0; i < v.size(); ++i) {
    std::string s;
    std::size_t j = i;
    while (j < v.size() && s.size() < sans_blancs.size()) s += v[j++].texte;
    if (s == sans_blancs) {
      // Starts from the first character's box and widens it over the whole match, so a text broken
      // over two lines gives a box as tall as both lines. The one-line check on the key figures
      // relies on this.
      auto b = v[i].boite;
      for (std::size_t k = i; k < j; ++k) {
        b.gauche = std::min(b.gauche, v[k].boite.gauche);
        b.droite = std::max(b.droite, v[k].boite.droite);
        b.bas = std::min(b.bas, v[k].boite.bas);
        b.haut = std::max(b.haut, v[k].boite.haut);
      }
      return b;
    }
  }
  // Lets a caller assert on the result first, so a missing text stops the test before its box is
  // read.
  return std::nullopt;
}

// The source column's share is held between 0.15 and 0.25, and the other two columns split what is
// left 0.4 / 0.6. For "p. 4" the lower bound applies: 0.85 × 0.4 = 0.34 and 0.85 × 0.6 = 0.51. The
// long source meets the upper one: 0.75 × 0.4 = 0.30 and 0.75 × 0.6 = 0.45.
TEST(BlocsSpeciaux, PartsDeLaSynthese) {
  const auto theme = theme_d_essai();
  struct Cas {
    std::string nom;
    std::string source;
    std::array<double, 3> attendu;
  };
  const std::vector<Cas> cas{
      {"courte", "p. 4", {0.34, 0.15, 0.51}},
      {"plafonnee", "Règlement de la consultation, article 12.4, alinéa 3, page 17", {0.3, 0.25, 0.45}},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    const domain::Synthese s{{{"Exigence", c.source, "Engagement", ""}}, "", {}, false};
    const auto parts = parts_de_synthese(s, theme);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(parts[i], c.attendu[i], 1e-9);
  }
  // A medium source takes its own width: between the two bounds, the rest shared 0.4 / 0.6.
  const domain::Synthese moyenne{{{"E", "CCTP art. 3.2", "G", ""}}, "", {}, false};
  const auto parts = parts_de_synthese(moyenne, theme);
  EXPECT_GT(parts[1], 0.15);
  EXPECT_LT(parts[1], 0.25);
  EXPECT_NEAR(parts[0] / parts[2], 0.4 / 0.6, 1e-9);
  // Index 1 is the source cell. Its blanks become no-break spaces, so a short reference is not cut
  // between "art." and its number.
  EXPECT_EQ(ligne_de_synthese({"E", "CCTP art. 3", "G", ""})[1], "CCTP\u00A0art.\u00A03");
}

// The figures go on the cover for `bandeau` and `epure`, not for `pleine` or `basse`. The last
// case shows that a suitable variant is not enough: without a cover page the answer is false.
TEST(BlocsSpeciaux, ChiffresEnCouvertureSelonLaVariante) {
  struct Cas {
    std::string garde;
    bool page_de_garde;
    bool attendu;
  };
  for (const auto& c : std::vector<Cas>{{"bandeau", true, true},
                                        {"pleine", true, false},
                                        {"basse", true, false},
                                        {"epure", true, true},
                                        {"bandeau", false, false}}) {
    SCOPED_TRACE(c.garde + (c.page_de_garde ? " avec" : " sans"));
    auto theme = theme_d_essai();
    theme.garde = c.garde;
    domain::StyleDocument style;
    style.page_de_garde = c.page_de_garde;
    EXPECT_EQ(chiffres_en_couverture(style, theme), c.attendu);
  }
}

TEST(BlocsSpeciaux, UneTailleDeChiffresPourToutLeBandeau) {
  const auto theme = theme_d_essai();
  const double t = theme.taille_corps;
  const domain::ChiffresCles courts{{{"12", "chantiers"}, {"3 ans", "garantie"}, {"98 %", "délais"}, {"7", "lots"}}};
  // Short values leave the size at its full 2.1 times the body size.
  EXPECT_DOUBLE_EQ(taille_des_chiffres(courts, theme), 2.1 * t);
  auto long_ = courts;
  // One value too wide for its tile is enough to bring down the size returned for the whole strip.
  long_.chiffres[1].first = "1 250 000 € HT par an";
  const double taille = taille_des_chiffres(long_, theme);
  EXPECT_LT(taille, 2.1 * t);

  // Drawn: every value on one line of its tile, all at the one size.
  DossierTemporaire dossier;
  const auto pdf = dossier.chemin() / "chiffres.pdf";
  const auto posees = poser(pdf, {chiffres_cles(long_, styles_de(theme), theme)});
  ASSERT_EQ(posees.size(), 1U);
  const auto pages = pages_lues(pdf);
  ASSERT_EQ(pages.size(), 1U);
  const auto valeur = boite_de(pages[0], "1 250 000 € HT par an");
  ASSERT_TRUE(valeur);
  // The matched box spans every line the value takes, so a wrapped value would add at least a
  // line's advance to the height and exceed the bound.
  EXPECT_LT(valeur->haut - valeur->bas, 1.6 * taille) << "la valeur tient sur une ligne";
  const auto autre = boite_de(pages[0], "98 %");
  ASSERT_TRUE(autre);
  // "98 %" would fit at the full size, so near-equal box heights show that it was drawn at the
  // reduced size too. The tolerance is a quarter of that size.
  EXPECT_NEAR(autre->haut - autre->bas, valeur->haut - valeur->bas, 0.25 * taille);
}

TEST(BlocsSpeciaux, StatutDUnChiffreEnCouleur) {
  const auto theme = theme_d_essai();
  // The last list holds one status per figure, matched by position: "alert" for the first, none
  // for the second.
  const domain::ChiffresCles chiffres{{{"12", "retards"}, {"4", "lots"}}, {}, {}, {"alert", ""}};
  DossierTemporaire dossier;
  const auto pdf = dossier.chemin() / "statut.pdf";
  const auto posees = poser(pdf, {chiffres_cles(chiffres, styles_de(theme), theme)});
  ASSERT_EQ(posees.size(), 1U);
  const auto& p = posees[0];
  const auto pages = pages_lues(pdf);
  ASSERT_EQ(pages.size(), 1U);
  const std::string texte = lu(pdf);
  EXPECT_NE(texte.find("Alerte"), std::string::npos) << texte;
  const auto mot = boite_de(pages[0], "Alerte");
  ASSERT_TRUE(mot);
  const auto libelle = boite_de(pages[0], "retards");
  ASSERT_TRUE(libelle);
  // The status word's top may pass the label's bottom by at most 1 pt, so the two stay on separate
  // lines.
  EXPECT_LT(mot->haut, libelle->bas + 1.0) << "le statut est sous le libellé";
  const PageRendueDEssai rendu(pdf, 1);
  const Canaux fond = canaux(theme.fond);
  EXPECT_TRUE(proches(rendu.encre(*mot, fond), canaux("#C62828"), 40));
  // The rule above the first tile is the status colour, above the second the accent.
  const double haut = p.y + p.hauteur - 1.2;
  EXPECT_TRUE(proches(rendu.pixel(p.x + p.largeur * 0.25, haut), canaux("#C62828")));
  EXPECT_TRUE(proches(rendu.pixel(p.x + p.largeur * 0.75, haut), canaux(theme.accent)));
  // The tiles lie on the theme's ground.
  EXPECT_TRUE(proches(rendu.pixel(p.x + 3.0, p.y + 3.0), fond));
}

TEST(BlocsSpeciaux, TeteDeLettre) {
  const auto theme = theme_d_essai();
  // Horizontal positions in the letter head are shares of this usable width, counted from
  // `CADRE.x`.
  const double u = largeur_utile(theme);
  const domain::TeteDeLettre tete{"Bâti Ouest\n3 rue des Lilas", "Mairie de Vannes", "Vannes, le 3 mars 2026",
                                  {{"Objet", "Candidature au lot 2"}, {"Pièces jointes", ""}}};
  DossierTemporaire dossier;
  const auto pdf = dossier.chemin() / "lettre.pdf";
  const auto elements = tete_de_lettre(tete, styles_de(theme), theme);
  poser(pdf, elements);
  const auto pages = pages_lues(pdf);
  ASSERT_EQ(pages.size(), 1U);
  const auto expediteur = boite_de(pages[0], "Bâti Ouest");
  const auto rue = boite_de(pages[0], "3 rue des Lilas");
  const auto destinataire = boite_de(pages[0], "Mairie de Vannes");
  const auto lieu = boite_de(pages[0], "Vannes, le");
  // All four boxes are required together because the comparisons below dereference them.
  ASSERT_TRUE(expediteur && rue && destinataire && lieu);
  EXPECT_LT(rue->haut, expediteur->bas + 0.5) << "le saut de ligne de l'expéditeur reste";
  // The recipient's block starts at 0.55 of the usable width, the same share as a lone signatory's
  // name.
  EXPECT_NEAR(destinataire->gauche, CADRE.x + 0.55 * u, 1.5);
  EXPECT_LT(destinataire->haut, expediteur->bas);
  EXPECT_LT(lieu->haut, destinataire->bas);
  const std::string texte = lu(pdf);
  // A mention is its label, a colon and its value. "Pièces jointes" has an empty value and still
  // keeps its colon here.
  EXPECT_NE(texte.find("Objet:Candidature"), std::string::npos) << texte;
  EXPECT_NE(texte.find("Piècesjointes:"), std::string::npos) << texte;
  // Without mentions: the addresses, then the two spaces.
  auto sans = tete;
  sans.mentions.clear();
  const auto seuls = tete_de_lettre(sans, styles_de(theme), theme);
  // The three elements are the address block, a space of 1.5 body line heights and a space of one.
  // Adding or reordering elements would break the indices used below.
  ASSERT_EQ(seuls.size(), 3U);
  const double lambda = styles_de(theme)["corps"].interligne;
  EXPECT_DOUBLE_EQ(seuls[1]->envelopper(u, 500).hauteur, 1.5 * lambda);
  EXPECT_DOUBLE_EQ(seuls[2]->envelopper(u, 500).hauteur, lambda);
}

// A lone signatory stands at 0.55 of the usable width, as the recipient of a letter does. Several
// share the width equally: three names start at 0, 1/3 and 2/3 of it.
TEST(BlocsSpeciaux, SignaturesALaDroiteOuEnPartsEgales) {
  const auto theme = theme_d_essai();
  const double u = largeur_utile(theme);
  struct Cas {
    std::vector<std::string> signataires;
    std::vector<double> gauches;  // expected left of each name, share of U
  };
  for (const auto& c : std::vector<Cas>{{{"Jeanne Martin"}, {0.55}},
                                        {{"Paul Roux", "Anne Le Gall", "Marc Denis"}, {0.0, 1.0 / 3, 2.0 / 3}}}) {
    SCOPED_TRACE(c.signataires.size());
    DossierTemporaire dossier;
    const auto pdf = dossier.chemin() / "signatures.pdf";
    const auto groupe = signatures({c.signataires, "Veuillez agréer nos salutations."}, styles_de(theme), theme);
    poser(pdf, {groupe});
    const auto pages = pages_lues(pdf);
    ASSERT_EQ(pages.size(), 1U);
    const auto formule = boite_de(pages[0], "Veuillez agréer");
    ASSERT_TRUE(formule);
    for (std::size_t i = 0; i < c.signataires.size(); ++i) {
      const auto nom = boite_de(pages[0], c.signataires[i]);
      ASSERT_TRUE(nom) << c.signataires[i];
      EXPECT_NEAR(nom->gauche, CADRE.x + c.gauches[i] * u, 1.5);
      // Each name must lie under the closing formula, whichever column it is in.
      EXPECT_LT(nom->haut, formule->bas);
    }
    // One group, never split: at the foot of a page it moves whole.
    EXPECT_TRUE(groupe->couper(u, 30.0).empty());
    // The height must exceed the room kept for signing, since the formula and the names come on
    // top of it.
    EXPECT_GT(groupe->envelopper(u, 1000).hauteur, PLACE_DE_LA_SIGNATURE);
  }
}

TEST(BlocsSpeciaux, TailleDesValeursDesCartes) {
  const auto theme = theme_d_essai();
  const double t = theme.taille_corps;
  // Builds cards where only the value varies, the last of the four fields; the title is constant
  // and the text and elements are empty.
  const auto colonnes_de = [](std::vector<std::string> valeurs) {
    domain::Colonnes c;
    for (auto& v : valeurs) c.cellules.push_back({"Titre", "", {}, std::move(v)});
    return c;
  };
  // Cards without values keep the full 2.1 t: an empty string has no width to fit.
  EXPECT_DOUBLE_EQ(taille_des_valeurs(colonnes_de({"", "", ""}), theme), 2.1 * t);
  EXPECT_DOUBLE_EQ(taille_des_valeurs(colonnes_de({"12", "3", "4"}), theme), 2.1 * t);
  // A number then a long word: the whole value no longer fits at 1.4 t, the longest word does.
  const auto longue = colonnes_de({"48 Interchangeabilités", "12", "7"});
  const double taille = taille_des_valeurs(longue, theme);
  EXPECT_LT(taille, 1.4 * t);
  const auto face = face_enregistree(titres_de(theme).titres);
  ASSERT_TRUE(face);
  // The room for a value in one of three cards: the usable width less two gutters, divided by
  // three, then less the margins on both sides and 2 pt more.
  const double carte = (largeur_utile(theme) - 2 * ECART_DES_COLONNES) / 3 - 2 * MARGE_DES_CARTES - 2;
  // The returned size makes the longest word fill exactly that room. The value may therefore break
  // at its blank, but not inside "Interchangeabilités".
  EXPECT_NEAR(Mesureur{}.largeur(*face, "Interchangeabilités", taille), carte, 0.01);
}

TEST(BlocsSpeciaux, CartesBlanchesSurUnFondDePage) {
  const auto theme = theme_d_essai();
  // Each card has a title, a text, a list of elements and a value. The second one carries bold
  // marks inside an element to check that they are interpreted.
  const domain::Colonnes c{{{"Délai", "Trois semaines", {}, ""}, {"Prix", "", {"**Ferme** sur 12 mois"}, ""}}};
  struct Cas {
    std::string nom;
    std::optional<std::string> fond_de_page;
  };
  for (const auto& cas : std::vector<Cas>{{"fond de page", "#F5F1E8"}, {"page blanche", {}}}) {
    SCOPED_TRACE(cas.nom);
    domain::StyleDocument style;
    style.couleur_de_fond = cas.fond_de_page;
    DossierTemporaire dossier;
    const auto pdf = dossier.chemin() / "cartes.pdf";
    const auto posees = poser(pdf, {colonnes(c, styles_de(theme), theme, style)});
    ASSERT_EQ(posees.size(), 1U);
    const auto& p = posees[0];
    const PageRendueDEssai rendu(pdf, 1);
    const auto teinte = domain::teinte(domain::couleur_de(theme.accent), domain::TEINTE_D_ENCADRE);
    // On a coloured page the cards are white; on a white page they take the accent's pale tint.
    // The tint's channels run from 0 to 1, so they are scaled to 255 and rounded before being
    // compared with pixels.
    const Canaux attendu = cas.fond_de_page ? BLANC_RGB
                                            : Canaux{static_cast<int>(std::lround(teinte.rouge * 255)),
                                                     static_cast<int>(std::lround(teinte.vert * 255)),
                                                     static_cast<int>(std::lround(teinte.bleu * 255))};
    EXPECT_TRUE(proches(rendu.pixel(p.x + 2.0, p.y + 2.0), attendu));
    // The accent rule above each card, and the gutter between them left blank.
    const double carte = (largeur_utile(theme) - ECART_DES_COLONNES) / 2;
    EXPECT_TRUE(proches(rendu.pixel(p.x + carte / 2, p.y + p.hauteur - 1.2), canaux(theme.accent)));
    // White is expected in both cases: the style is passed to `colonnes` alone, and `poser` is not
    // told of any page colour.
    EXPECT_TRUE(proches(rendu.pixel(p.x + carte + ECART_DES_COLONNES / 2, p.y + p.hauteur / 2), BLANC_RGB));
    const std::string texte = lu(pdf);
    // The asterisks are gone from the text, so the bold marks were consumed and not printed.
    EXPECT_NE(texte.find("Fermesur12mois"), std::string::npos) << texte;
  }
}

// The title starts at 34 pt and loses 2 pt at a time until it fits in three lines, with a floor of
// 22 pt. A title that is still too long at 22 pt keeps that size and runs over more lines.
TEST(BlocsSpeciaux, DiapositiveDeTitreReduiteParPasDeDeuxPoints) {
  const auto theme = theme_d_essai();
  domain::StyleDocument style;
  style.sous_titre = "Offre technique";
  struct Cas {
    std::string titre;
    double taille_max;
    double taille_min;
  };
  const std::string court = "Réhabilitation du groupe scolaire";
  std::string long_;
  for (int i = 0; i < 7; ++i) long_ += "Réhabilitation thermique et mise aux normes ";
  // Equal maximum and minimum pin the size exactly: the short title stays at 34 pt, the one
  // repeated seven times reaches the floor.
  for (const auto& c : std::vector<Cas>{{court, 34.0, 34.0}, {long_, 22.0, 22.0}}) {
    DiapositiveDeTitre diapositive(c.titre, style, theme);
    const auto taille = diapositive.envelopper(CADRE.largeur, 600.0);
    // The slide claims the height it is offered less 1 pt, whatever the length of its title.
    EXPECT_DOUBLE_EQ(taille.hauteur, 599.0);
    EXPECT_LE(diapositive.taille_du_titre(), c.taille_max);
    EXPECT_GE(diapositive.taille_du_titre(), c.taille_min);
    EXPECT_TRUE(diapositive.lignes().size() <= 3 || diapositive.taille_du_titre() == 22.0);
    // The distance from 34 must be a multiple of 2; at the floor, 34 − 22 = 12 is six steps.
    const double t = std::fmod(34.0 - diapositive.taille_du_titre(), 2.0);
    EXPECT_DOUBLE_EQ(t, 0.0);
  }
  // A title of five lines at 34 pt comes down to 3 lines or 22 pt.
  const std::string cinq = "Mise en conformité incendie et accessibilité du collège Jules Verne de Vannes et du "
                           "gymnase";
  DiapositiveDeTitre diapositive(cinq, style, theme);
  // Layout has to run before the size and the lines are read, since the wrapping depends on the
  // width given. The narrow 200 pt forces the reduction.
  diapositive.envelopper(200.0, 600.0);
  EXPECT_LT(diapositive.taille_du_titre(), 34.0);
  EXPECT_TRUE(diapositive.lignes().size() <= 3 || diapositive.taille_du_titre() == 22.0);

  DossierTemporaire dossier;
  const auto pdf = dossier.chemin() / "diapositive.pdf";
  poser(pdf, {std::make_shared<DiapositiveDeTitre>(court, style, theme)});
  const PageRendueDEssai rendu(pdf, 1);
  // The pixel is 3 pt from the page's corner, so the fill has to reach the edges and not stop at
  // the text.
  EXPECT_TRUE(proches(rendu.pixel(3.0, 3.0), canaux(theme.primaire))) << "la page entière est remplie";
  const std::string texte = lu(pdf);
  EXPECT_NE(texte.find("Offretechnique"), std::string::npos) << texte;
}

// The limit for setting a figure beside text lies between half the usable height, accepted, and
// 0.6 of it, refused. `Espace` serves as the figure because it is just a block of a chosen height.
TEST(BlocsSpeciaux, FigureTropHautePourLeCote) {
  const auto theme = theme_d_essai();
  const double h = hauteur_utile();
  struct Cas {
    double hauteur;
    bool attendu;
  };
  for (const auto& c : std::vector<Cas>{{0.5 * h, false}, {0.6 * h, true}}) {
    Espace figure(c.hauteur);
    EXPECT_EQ(trop_haute_de_cote(figure, theme), c.attendu) << c.hauteur;
  }
}

}  // namespace
}  // namespace orvalin::documents::adapters
