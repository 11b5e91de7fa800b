/*
 * Lays out chapter headings, section headings, the reminder under a chapter and the document
 * title, then checks their measures, text and drawing against the theme. A test sets a variant in
 * a theme, derives the style sheet from it and builds elements with both. Except for the spacing
 * test, which only asks elements for their measures, the elements then go through `poser`, which
 * writes a PDF and gives back one placed rectangle per element, in order. Those rectangles tie the
 * rest together: their `y` and `hauteur` bound the window from which characters are read back, and
 * place the pixels sampled on the rendered page. Heights count upwards, so `y` is a rectangle's
 * foot and `y + hauteur` its top.
 */
#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <tuple>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/decoupe.hpp"
#include "documents/adapters/mesureur.hpp"
#include "documents/adapters/mise_en_page/paragraphe.hpp"
#include "documents/adapters/mise_en_page/titres.hpp"
#include "documents/adapters/styles_de_paragraphe.hpp"
#include "documents/domain/numerotation.hpp"
#include "documents/pose_d_essai.hpp"
#include "support/dossier_temporaire.hpp"

namespace {
using namespace orvalin::documents::adapters;
using namespace orvalin::tests;
namespace domain = orvalin::documents::domain;
using Caractere = orvalin::knowledge::domain::Caractere;

// Only the heading variant departs from the test theme, so any difference between two variants
// comes from the variant itself.
domain::Theme theme_en(std::string_view variante) {
  domain::Theme t = theme_d_essai();
  t.titres = std::string(variante);
  return t;
}

// The pointer leads into the caller's vector and holds only while that vector lives unchanged. It
// is null when no character has exactly this text, so callers test it before use.
const Caractere* premier(const std::vector<Caractere>& caracteres, std::string_view texte) {
  for (const auto& c : caracteres)
    if (c.texte == texte) return &c;
  return nullptr;
}

// The text starts with a capital O, found first whether or not the variant turns the rest into
// capitals, and holds no digit, so a "1" read back belongs to the number.
const std::string CHAPITRE = "Organisation du chantier";

// Lays a chapter, a paragraph and a section for each variant. The section is the control: it must
// look the same whatever the chapter's variant.
TEST(Titres, ChaqueVarianteDUnChapitre) {
  struct Cas {
    std::string variante;
    std::string style;       // the chapter's paragraph style
    std::string lu;          // the chapter's characters read back, blanks left out
    // Measured to the number where it stands in the line, but to the first letter for `pastille`,
    // whose number stands apart: a square of 1.55 s and a gap of 0.65 s put the text at 2.2 s.
    double retrait_en_s;     // left indent of the text, in s
  };
  const std::vector<Cas> cas{
      {"filet", "h1", "1.Organisationduchantier", 0.0},
      {"simple", "h1", "1.Organisationduchantier", 0.0},
      {"bandeau", "h1-bandeau", "1.Organisationduchantier", 0.6},
      {"numero", "h1-numero", "1Organisationduchantier", 0.0},
      {"capitales", "h1-capitales", "1.ORGANISATIONDUCHANTIER", 0.0},
      {"pastille", "h1-pastille", "1Organisationduchantier", 1.55 + 0.65},
      {"barre", "h1-barre", "1.Organisationduchantier", 0.9},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.variante);
    const domain::Theme theme = theme_en(c.variante);
    const FeuilleDeStyles feuille = styles_de(theme);
    domain::Numeros numeros(true, domain::numeros_avec_point(theme));
    // The counter moves on with each call, so the chapter must be numbered before the section:
    // level 1 gives 1, then level 2 gives 1.1.
    auto chapitre = std::make_shared<ElementTitre>(numeros.suivant(1), CHAPITRE, feuille["h1"], 1, theme);
    auto section = std::make_shared<ElementTitre>(numeros.suivant(2), "Installations", feuille["h2"], 2, theme);
    EXPECT_EQ(chapitre->variante(), c.variante);
    EXPECT_EQ(chapitre->style().nom, c.style);
    // The variant shapes level 1 only; a section keeps the sheet's own `h2` style untouched.
    EXPECT_EQ(section->variante(), "simple");
    EXPECT_EQ(section->style(), feuille["h2"]);
    // The table of contents sees the text as written, with its number.
    const bool point = c.variante != "numero" && c.variante != "pastille";
    ASSERT_TRUE(chapitre->titre());
    // In `capitales` too the entry keeps its mixed case: the capitals exist only in the drawn
    // characters.
    EXPECT_EQ(chapitre->titre()->texte, (point ? "1. " : "1 ") + CHAPITRE);
    EXPECT_EQ(chapitre->titre()->niveau, 1);
    EXPECT_EQ(section->titre()->texte, point ? "1.1. Installations" : "1.1 Installations");
    EXPECT_EQ(chapitre->natures(), std::vector<Nature>{Nature::titre});
    EXPECT_TRUE(chapitre->avec_le_suivant());

    DossierTemporaire d;
    const auto pdf = d / "titre.pdf";
    const auto posees = poser(pdf, {chapitre, std::make_shared<ElementParagraphe>("Le chantier ouvre en mars.", feuille["texte"]),
                                    section});
    // The rectangles are used by index below: 0 is the chapter, 1 the paragraph, 2 the section.
    ASSERT_EQ(posees.size(), 3u);
    capturer(pdf, "titre-" + c.variante);
    const auto pages = pages_lues(pdf);
    ASSERT_EQ(pages.size(), 1u);
    const Posee& p = posees[0];
    // The unit for indents and decorations is the sheet's `h1` size, not the chapter's own, which
    // `capitales` reduces to 0.86 s.
    const double s = feuille["h1"].taille;
    const auto lus = visibles_entre(pages[0], p.y, p.y + p.hauteur);
    EXPECT_EQ(jointes(lus), c.lu);
    const Caractere* lettre = premier(lus, c.variante == "capitales" ? "O" : "O");
    const Caractere* chiffre = premier(lus, "1");
    // Both pointers are dereferenced in every branch below, so a missing character must stop the
    // test here.
    ASSERT_TRUE(lettre && chiffre);
    if (c.variante == "pastille") {
      // No number before the text: it stands in the square, centred.
      const double cote = 1.55 * s;
      EXPECT_NEAR(lettre->boite.gauche, p.x + c.retrait_en_s * s, 1.5);
      // The middle of the digit's box must fall on the middle of the square, 0.775 s from the left
      // edge.
      EXPECT_NEAR((chiffre->boite.gauche + chiffre->boite.droite) / 2.0, p.x + cote / 2.0, 1.0);
    } else {
      EXPECT_NEAR(chiffre->boite.gauche, p.x + c.retrait_en_s * s, 1.5);
      EXPECT_GT(lettre->boite.gauche, chiffre->boite.droite);
      // One line: the big number's box holds the letter's.
      if (c.variante == "numero") {
        EXPECT_LT(chiffre->boite.bas, lettre->boite.bas);
        EXPECT_GT(chiffre->boite.haut, lettre->boite.haut);
      } else {
        EXPECT_NEAR(lettre->boite.bas, chiffre->boite.bas, 1.0);
      }
    }
    const double hauteur_du_chiffre = chiffre->boite.haut - chiffre->boite.bas;
    const double hauteur_de_lettre = lettre->boite.haut - lettre->boite.bas;
    if (c.variante == "numero") {
      // The big number is set at 1.6 times the heading size; 1.4 is a floor that a number left in
      // the text's size cannot reach.
      EXPECT_GT(hauteur_du_chiffre, 1.4 * hauteur_de_lettre);
    } else if (c.variante != "pastille") {
      // `pastille` is left out of both branches: the height of the number in its square is not
      // checked.
      EXPECT_NEAR(hauteur_du_chiffre, hauteur_de_lettre, 0.15 * hauteur_de_lettre);
    }
    if (c.variante == "capitales") {
      // The rules' room above the text: 1.1 s of the smaller style.
      const double sc = chapitre->style().taille;
      EXPECT_NEAR(sc, 0.86 * s, 1e-9);
      EXPECT_NEAR(p.hauteur, chapitre->style().interligne + 1.1 * sc, 1e-6);
      // No character may rise into the room kept for the rules, give or take 1 pt.
      for (const auto& l : lus) EXPECT_LT(l.boite.haut, p.y + p.hauteur - 1.1 * sc + 1.0) << l.texte;
    }
    // The level-2 heading is plain: its number in the text's size, then the text.
    const auto lus2 = visibles_entre(pages[0], posees[2].y, posees[2].y + posees[2].hauteur);
    EXPECT_EQ(jointes(lus2), point ? "1.1.Installations" : "1.1Installations");

    // The decorations, read on the rendered page.
    const PageRendueDEssai rendu(pdf, 1);
    const auto primaire = canaux(theme.primaire);
    const auto accent = canaux(theme.accent);
    const auto ligne = canaux(theme.ligne);
    if (c.variante == "bandeau") {
      // Two opposite corners, each 1 pt inside, show that the band covers the heading's full width
      // and height, padding included.
      EXPECT_TRUE(proches(rendu.pixel(p.x + 1.0, p.y + 1.0), primaire));
      EXPECT_TRUE(proches(rendu.pixel(p.x + p.largeur - 1.0, p.y + p.hauteur - 1.0), primaire));
    } else if (c.variante == "pastille") {
      const double cote = 1.55 * s;
      // The square is centred on the first line's leading, then raised by 0.08 s. With a leading
      // of 0.98 × 1.55 s = 1.519 s, centring shifts it by -0.0155 s, so its foot ends 0.0645 s
      // above top minus side, which for a one-line heading is 0.0335 s above `p.y`.
      const double bas = p.y + p.hauteur - cote + (chapitre->style().interligne - cote) / 2.0 + 0.08 * s;
      // The foot of the square carries a strip in the accent; the rest, sampled near its top, is
      // in the primary colour.
      EXPECT_TRUE(proches(rendu.pixel(p.x + 1.0, bas + 1.25), accent));
      EXPECT_TRUE(proches(rendu.pixel(p.x + 1.0, bas + cote - 1.0), primaire));
    } else if (c.variante == "barre") {
      EXPECT_TRUE(proches(rendu.pixel(p.x + 2.0, p.y + p.hauteur / 2.0), accent));
      // The bar runs on below the heading's rectangle. For a size of 16 the sample lies 1.6 - 0.5
      // = 1.1 pt under the foot.
      EXPECT_TRUE(proches(rendu.pixel(p.x + 2.0, p.y - 0.1 * s + 0.5), accent));
    } else if (c.variante == "filet") {
      // The rules lie 0.42 s under the text, inside the heading: the accent
      // rule's lower edge on its foot, and the next text wholly below.
      EXPECT_NEAR(p.hauteur, chapitre->style().interligne + 0.42 * s + 1.1, 1e-6);
      // Two rules share this height: near the left edge the accent covers the line colour, and 3
      // cm along only the line colour is left.
      EXPECT_TRUE(proches(rendu.pixel(p.x + 10.0, p.y + 1.1), accent, 12));
      EXPECT_TRUE(proches(rendu.pixel(p.x + 3.0 * CM, p.y + 1.1), ligne, 12));
      EXPECT_TRUE(proches(rendu.pixel(p.x + 3.0 * CM, p.y - 1.0), BLANC_RGB));
      for (const auto& l : lus) EXPECT_GT(l.boite.bas, p.y + 1.1 + 0.3) << l.texte;
      const auto suivants = visibles_entre(pages[0], posees[1].y, posees[1].y + posees[1].hauteur);
      ASSERT_FALSE(suivants.empty());
      // The paragraph's characters must stay more than 1 pt under the heading's foot, so that the
      // rules never touch them.
      for (const auto& l : suivants) EXPECT_LT(l.boite.haut, p.y - 1.0) << l.texte;
    } else if (c.variante == "capitales") {
      // Same pair of rules as in `filet`, but above the text: accent near the left edge, line
      // colour 3 cm along.
      EXPECT_TRUE(proches(rendu.pixel(p.x + 10.0, p.y + p.hauteur - 1.5), accent, 12));
      EXPECT_TRUE(proches(rendu.pixel(p.x + 3.0 * CM, p.y + p.hauteur - 1.5), ligne, 12));
    } else {
      // `simple`, and `numero`: nothing drawn beside the text.
      EXPECT_TRUE(proches(rendu.pixel(p.x + 1.0, p.y - 0.42 * s), BLANC_RGB));
      EXPECT_TRUE(proches(rendu.pixel(p.x + 1.0, p.y + 1.0), BLANC_RGB));
    }
  }
}

// These two variants exist through their number. Given an empty one, the heading must fall back to
// `simple` in name, style and drawing.
TEST(Titres, SansNumeroLesVariantesANumeroSontSimples) {
  for (std::string_view v : {"numero", "pastille"}) {
    const domain::Theme theme = theme_en(v);
    const FeuilleDeStyles feuille = styles_de(theme);
    ElementTitre t("", CHAPITRE, feuille["h1"], 1, theme);
    EXPECT_EQ(t.variante(), "simple") << v;
    EXPECT_EQ(t.style(), feuille["h1"]) << v;
    EXPECT_EQ(t.titre()->texte, CHAPITRE) << v;
    // Nothing but the text: no square, no big number.
    DossierTemporaire d;
    const auto posees = poser(d / "t.pdf", {std::make_shared<ElementTitre>(t)});
    ASSERT_EQ(posees.size(), 1u);
    const auto pages = pages_lues(d / "t.pdf");
    ASSERT_EQ(pages.size(), 1u);
    // The window is the whole page, so a stray character anywhere would break the comparison
    // below.
    const auto lus = visibles_entre(pages[0], 0.0, HAUTEUR_A4);
    EXPECT_EQ(jointes(lus), "Organisationduchantier") << v;
    EXPECT_NEAR(lus.front().boite.gauche, posees[0].x, 1.5) << v;
    const PageRendueDEssai rendu(d / "t.pdf", 1);
    EXPECT_TRUE(proches(rendu.pixel(posees[0].x + 1.0, posees[0].y + 1.0), BLANC_RGB)) << v;
  }
}

// Works out each variant's spaces, leading and height from the sheet's `h1` and compares them with
// what the element reports, without drawing anything.
TEST(Titres, EspacesEtInterlignesDesVariantes) {
  const double tolerance = 1e-9;
  for (std::string_view v : domain::variantes::TITRES) {
    const domain::Theme theme = theme_en(v);
    const FeuilleDeStyles feuille = styles_de(theme);
    const StyleDeParagraphe& h1 = feuille["h1"];
    const double s = h1.taille;
    // The number must not be empty here, or `numero` and `pastille` would turn into `simple` and
    // miss their own leading.
    ElementTitre t("1 ", CHAPITRE, h1, 1, theme);
    // The band alone asks for 8 pt more on each side; the other variants keep the style's spaces.
    const double avant = v == "bandeau" ? h1.avant + 8.0 : h1.avant;
    const double apres = v == "bandeau" ? h1.apres + 8.0 : h1.apres;
    EXPECT_NEAR(t.espace_avant(), avant, tolerance) << v;
    EXPECT_NEAR(t.espace_apres(), apres, tolerance) << v;
    double interligne = h1.interligne;
    // `numero` and `pastille` take their leading from the size and ignore the style's. For a size
    // of 20 that gives 1.6 × 20 × 1.1 = 35.2 and 0.98 × 1.55 × 20 = 30.38.
    if (v == "numero") interligne = 1.6 * s * 1.1;
    if (v == "capitales") interligne = 0.95 * h1.interligne;
    if (v == "pastille") interligne = 0.98 * 1.55 * s;
    EXPECT_NEAR(t.style().interligne, interligne, tolerance) << v;
    // One line: the leading, plus the band's padding or the rules' room.
    double hauteur = interligne;
    if (v == "bandeau") hauteur += s;
    // 0.86 s is the reduced size of the capitals, so the room for the rules comes to 0.946 s.
    if (v == "capitales") hauteur += 1.1 * 0.86 * s;
    if (v == "filet") hauteur += 0.42 * s + 1.1;
    // The sum counts a single leading, so the title has to fit on one line of 400; a second line
    // would add another.
    EXPECT_NEAR(t.envelopper(400.0, 800.0).hauteur, hauteur, 1e-6) << v;
  }
}

TEST(Titres, NumerosDUnDocumentLus) {
  // "Phasage" is a level 3 straight under a chapter: the skipped level counts as 0 and gives
  // 2.0.1, and the level 2 after it still starts at 2.1.
  const std::vector<std::pair<int, std::string>> titres{
      {1, "Contexte"}, {2, "Site"}, {2, "Acces"}, {1, "Methode"}, {3, "Phasage"}, {2, "Equipe"}};
  domain::Composition composition;
  for (const auto& [niveau, texte] : titres) composition.blocs.push_back(domain::Titre{.texte = texte, .niveau = niveau});
  struct Cas {
    std::string variante;
    std::vector<std::string> lus;
  };
  const std::vector<Cas> cas{
      {"filet", {"1.Contexte", "1.1.Site", "1.2.Acces", "2.Methode", "2.0.1.Phasage", "2.1.Equipe"}},
      {"numero", {"1Contexte", "1.1Site", "1.2Acces", "2Methode", "2.0.1Phasage", "2.1Equipe"}},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.variante);
    const domain::Theme theme = theme_en(c.variante);
    const FeuilleDeStyles feuille = styles_de(theme);
    // The composition holds nothing but these titles, in the same order, so prefix `i` belongs to
    // title `i`.
    const auto numeros = domain::prefixes(composition, true, domain::numeros_avec_point(theme));
    Elements elements;
    for (std::size_t i = 0; i < titres.size(); ++i) {
      const int niveau = titres[i].first;
      elements.push_back(std::make_shared<ElementTitre>(numeros[i], titres[i].second,
                                                        feuille["h" + std::to_string(niveau)], niveau, theme));
    }
    DossierTemporaire d;
    const auto posees = poser(d / "n.pdf", elements);
    ASSERT_EQ(posees.size(), titres.size());
    capturer(d / "n.pdf", "numeros-" + c.variante);
    const auto pages = pages_lues(d / "n.pdf");
    ASSERT_EQ(pages.size(), 1u);
    for (std::size_t i = 0; i < posees.size(); ++i)
      EXPECT_EQ(jointes(visibles_entre(pages[0], posees[i].y, posees[i].y + posees[i].hauteur)), c.lus[i]);
    // The big number of the second chapter, then three no-break spaces; its
    // first section in the text's size, then two.
    const bool numero = c.variante == "numero";
    // Entry 3 is "Methode", the second chapter, and entry 5 "Equipe", its section. The size is the
    // one the spaces are set in: for the big number, 1.6 times `h1` rounded to a tenth, so 16.33
    // gives 261.28, rounded to 261, hence 26.1.
    for (const auto& [i, espaces, taille] :
         std::vector<std::tuple<std::size_t, int, double>>{{3, numero ? 3 : 2, numero ? std::round(16.0 * feuille["h1"].taille) / 10.0 : feuille["h1"].taille},
                                                           {5, 2, feuille["h2"].taille}}) {
      const auto lus = visibles_entre(pages[0], posees[i].y, posees[i].y + posees[i].hauteur);
      // The first letter ends the number. The cast matters because `std::isalpha` is undefined for
      // a negative `char`, which a byte of an accented letter can be.
      const auto lettre = std::find_if(lus.begin(), lus.end(), [](const Caractere& x) { return std::isalpha(static_cast<unsigned char>(x.texte[0])); });
      // The character before the letter is read below, so the letter cannot be the first one.
      ASSERT_NE(lettre, lus.begin());
      ASSERT_NE(lettre, lus.end());
      const std::string& face = feuille[i == 3 ? "h1" : "h2"].face;
      const double insecable = Mesureur{}.largeur(*face_ou_helvetica(face), "\u00A0", taille);
      // Blanks are left out of the characters read, so the spaces show only as the gap between the
      // number's last character and the first letter: three spaces 5 pt wide would leave 15 pt.
      EXPECT_NEAR(lettre->boite.gauche - std::prev(lettre)->boite.droite, espaces * insecable, 2.0) << i;
    }
  }
}

// A narrow column forces each variant to wrap. Further lines must start at the variant's text
// indent, and the number must not come back.
TEST(Titres, UnLongTitreRevientSousSonTexte) {
  const std::string long_titre =
      "Organisation du chantier, installations communes et gestion des interfaces entre les lots";
  for (std::string_view v : domain::variantes::TITRES) {
    SCOPED_TRACE(std::string(v));
    const domain::Theme theme = theme_en(v);
    const FeuilleDeStyles feuille = styles_de(theme);
    // As in the spacing test, a number is needed for `numero` and `pastille` to keep their
    // variant.
    auto t = std::make_shared<ElementTitre>(v == "numero" || v == "pastille" ? "3 " : "3. ", long_titre, feuille["h1"],
                                            1, theme);
    orvalin::tests::CadreDePose cadre;
    cadre.largeur = 220.0;
    DossierTemporaire d;
    const auto posees = poser(d / "l.pdf", {t}, cadre);
    ASSERT_EQ(posees.size(), 1u);
    capturer(d / "l.pdf", "titre-long-" + std::string(v));
    const auto pages = pages_lues(d / "l.pdf");
    ASSERT_EQ(pages.size(), 1u);
    const Posee& p = posees[0];
    const auto lus = visibles_entre(pages[0], p.y, p.y + p.hauteur);
    ASSERT_FALSE(lus.empty());
    // Lines by baseline, top first.
    std::map<long, std::vector<Caractere>, std::greater<>> lignes;
    // Rounding the foot of the box gathers the characters of a line despite tiny differences. The
    // map sorts downwards because heights count up from the foot of the page.
    for (const auto& c : lus) lignes[std::lround(c.boite.bas)].push_back(c);
    ASSERT_GE(lignes.size(), 3u);
    // Measured at the width of the frame, the element must announce exactly the height it was
    // given when laid.
    EXPECT_NEAR(p.hauteur, t->envelopper(220.0, 800.0).hauteur, 1e-9);
    const double s = feuille["h1"].taille;
    // Stays 0 for the variants without a ground, bar or square: their further lines return to the
    // left edge. For a size of 20 the others give 12, 18 and 44.
    double retrait = 0.0;
    if (v == "bandeau") retrait = 0.6 * s;
    if (v == "barre") retrait = 0.9 * s;
    if (v == "pastille") retrait = 1.55 * s + 0.65 * s;
    int numeros = 0;
    // The title itself holds no "3", so this counts the drawings of the number alone.
    for (const auto& c : lus) numeros += c.texte == "3";
    EXPECT_EQ(numeros, 1);
    // Starts at the second line, since the first may open with the number. `front()` is the line's
    // leftmost character only because the characters are stored in the order they were read.
    for (auto it = std::next(lignes.begin()); it != lignes.end(); ++it) {
      // Every further line starts at the indent, under the number's place.
      EXPECT_NEAR(it->second.front().boite.gauche, p.x + retrait, 1.5) << it->second.front().texte;
      // The band keeps its 0.6 s of padding on the right as well; elsewhere the text may use the
      // full width. Half a point is allowed for rounding.
      for (const auto& c : it->second) EXPECT_LE(c.boite.droite, p.x + p.largeur - (v == "bandeau" ? 0.6 * s : 0.0) + 0.5);
    }
  }
}

// The reminder stands between a chapter and its content, so it too must ask to stay with what
// follows.
TEST(Titres, RappelSousUnChapitre) {
  const domain::Theme theme = theme_en("filet");
  const FeuilleDeStyles feuille = styles_de(theme);
  // A text of blanks gives no element at all, so a caller has to test the pointer before adding it
  // to a page.
  EXPECT_EQ(rappel_sous_titre("  ", feuille, theme), nullptr);
  auto rappel = rappel_sous_titre("Critère 2 : moyens humains affectés au chantier", feuille, theme);
  ASSERT_TRUE(rappel);
  EXPECT_TRUE(rappel->avec_le_suivant());
  EXPECT_NEAR(rappel->espace_apres(), feuille["citation"].apres + 0.6 * theme.taille_corps, 1e-9);
  DossierTemporaire d;
  const auto posees = poser(d / "r.pdf", {std::make_shared<ElementTitre>("2. ", "Moyens", feuille["h1"], 1, theme), rappel});
  ASSERT_EQ(posees.size(), 2u);
  const auto pages = pages_lues(d / "r.pdf");
  ASSERT_EQ(pages.size(), 1u);
  const auto lus = visibles_entre(pages[0], posees[1].y, posees[1].y + posees[1].hauteur);
  EXPECT_EQ(jointes(lus), "Critère2:moyenshumainsaffectésauchantier");
  // The text is set in by 1.6 times the body size, not the reminder's own size.
  EXPECT_NEAR(lus.front().boite.gauche, posees[1].x + 1.6 * theme.taille_corps, 1.5);
}

// The document title changes with the theme's `tete`: `sobre` is bare text, and the other values
// draw an accent rule above and a line below.
TEST(Titres, BlocTitreSelonLaTete) {
  for (std::string_view tete : domain::variantes::TETE) {
    SCOPED_TRACE(std::string(tete));
    domain::Theme theme = theme_en("filet");
    theme.tete = std::string(tete);
    const FeuilleDeStyles feuille = styles_de(theme);
    auto bloc = std::make_shared<BlocTitre>("Mémoire technique — Lot 03", feuille, theme);
    EXPECT_EQ(bloc->natures(), std::vector<Nature>{Nature::titre});
    // It is of the title kind yet gives no entry, unlike a heading, so it brings no line to the
    // table of contents.
    EXPECT_FALSE(bloc->titre());
    DossierTemporaire d;
    const auto posees = poser(d / "b.pdf", {bloc});
    ASSERT_EQ(posees.size(), 1u);
    capturer(d / "b.pdf", "bloc-titre-" + std::string(tete));
    const Posee& p = posees[0];
    const StyleDeParagraphe& style = feuille["titre_doc"];
    const bool sobre = tete == "sobre";
    // Outside `sobre`, the 26 pt added to the leading split into 12 above the text, as the
    // baseline check below assumes, and 14 under it.
    EXPECT_NEAR(p.hauteur, style.interligne + (sobre ? 6.0 : 26.0), 1e-6);
    const auto pages = pages_lues(d / "b.pdf");
    ASSERT_EQ(pages.size(), 1u);
    const auto lus = visibles_entre(pages[0], p.y, p.y + p.hauteur);
    EXPECT_EQ(jointes(lus), "Mémoiretechnique—Lot03");
    // The first baseline a size below the title's top.
    const double haut_du_titre = p.y + p.hauteur - (sobre ? 0.0 : 12.0);
    EXPECT_NEAR(lus.front().boite.bas, haut_du_titre - style.taille, 0.25 * style.taille);
    const PageRendueDEssai rendu(d / "b.pdf", 1);
    // Sampled 2 pt inside the top, then 2 pt inside the foot: accent above, line colour below, and
    // bare paper at both places for `sobre`.
    EXPECT_TRUE(proches(rendu.pixel(p.x + 5.0, p.y + p.hauteur - 2.0), sobre ? BLANC_RGB : canaux(theme.accent)));
    EXPECT_TRUE(proches(rendu.pixel(p.x + 200.0, p.y + 2.0), sobre ? BLANC_RGB : canaux(theme.ligne), 12));
  }
}

// Reads the colour of the number and of the text separately on the rendered page, since the two
// can differ within one heading.
TEST(Titres, EncresDesNumerosEtDesTextes) {
  struct Cas {
    std::string nom;
    std::string variante;
    std::string accent;
    int niveau;
    std::string numero;
    // Expected inks, as "#RRGGBB": the number's, the text's, and the ground they lie on.
    std::string encre_du_numero;
    std::string encre_du_texte;
    // The ground under the text; only the band replaces the white.
    std::string fond = "#FFFFFF";
  };
  const std::string primaire = "#17375E";
  const std::string texte = "#1F2933";
  // The first two cases differ in their accent alone: the darker one inks the big number, while
  // the pale one gives way to the primary colour. At level 3 the number keeps the primary colour
  // but the text takes the body's.
  const std::vector<Cas> cas{
      {"grand numéro dans l'accent", "numero", "#B03A2E", 1, "2 ", "#B03A2E", primaire},
      {"accent trop pâle : encre des titres", "numero", "#F2C94C", 1, "2 ", primaire, primaire},
      {"section sous un grand numéro", "numero", "#B03A2E", 2, "2.1 ", primaire, primaire},
      {"intertitre : numéro dans l'encre des titres", "filet", "#B03A2E", 3, "2.1.1. ", primaire, texte},
      {"bandeau", "bandeau", "#B03A2E", 1, "2. ", "#FFFFFF", "#FFFFFF", primaire},
      {"pastille", "pastille", "#B03A2E", 1, "2 ", "#FFFFFF", primaire},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    domain::Theme theme = theme_d_essai();
    theme.titres = c.variante;
    theme.primaire = primaire;
    theme.texte = texte;
    theme.accent = c.accent;
    const FeuilleDeStyles feuille = styles_de(theme);
    auto t = std::make_shared<ElementTitre>(c.numero, "Moyens", feuille["h" + std::to_string(c.niveau)], c.niveau,
                                            theme);
    DossierTemporaire d;
    const auto posees = poser(d / "e.pdf", {t});
    ASSERT_EQ(posees.size(), 1u);
    const auto pages = pages_lues(d / "e.pdf");
    ASSERT_EQ(pages.size(), 1u);
    // Widened by 5 pt on both sides so that a number whose box passes the heading's edges is still
    // read.
    const auto lus = visibles_entre(pages[0], posees[0].y - 5.0, posees[0].y + posees[0].hauteur + 5.0);
    // "Moyens" holds no digit, so the first "2" is the number's, even in "2.1.1. ".
    const auto chiffre = std::find_if(lus.begin(), lus.end(), [](const auto& x) { return x.texte == "2"; });
    const auto lettre = std::find_if(lus.begin(), lus.end(), [](const auto& x) { return x.texte == "M"; });
    ASSERT_NE(chiffre, lus.end());
    ASSERT_NE(lettre, lus.end());
    const PageRendueDEssai rendu(d / "e.pdf", 1);
    // The pastille's number lies on the square.
    const Canaux sous_le_numero = c.variante == "pastille" ? canaux(primaire) : canaux(c.fond);
    // The ink is read against the ground it lies on, so the number and the letter each need their
    // own: in `pastille` one is on the square, the other on the paper.
    const auto encre_du_numero = rendu.encre(chiffre->boite, sous_le_numero);
    const auto encre_du_texte = rendu.encre(lettre->boite, canaux(c.fond));
    EXPECT_TRUE(proches(encre_du_numero, canaux(c.encre_du_numero), 10))
        << encre_du_numero[0] << "," << encre_du_numero[1] << "," << encre_du_numero[2];
    EXPECT_TRUE(proches(encre_du_texte, canaux(c.encre_du_texte), 10))
        << encre_du_texte[0] << "," << encre_du_texte[1] << "," << encre_du_texte[2];
  }
}

// The rules above the capitals must fit inside the height the heading reserves, or they would run
// into whatever stands above it.
TEST(Titres, LesFiletsDesCapitalesRestentDansLeTitre) {
  domain::Theme theme = theme_d_essai();
  theme.titres = "capitales";
  const FeuilleDeStyles feuille = styles_de(theme);
  DossierTemporaire d;
  const auto posees = poser(d / "c.pdf", {std::make_shared<ElementTitre>("1. ", "Moyens", feuille["h1"], 1, theme)});
  ASSERT_EQ(posees.size(), 1u);
  const Posee& p = posees[0];
  const PageRendueDEssai rendu(d / "c.pdf", 1);
  const double haut = p.y + p.hauteur;
  // The accent rule spans 3 pt under the top; above the top, nothing.
  EXPECT_TRUE(proches(rendu.pixel(p.x + 10.0, haut - 0.4), canaux(theme.accent), 12));
  // Together with the sample 0.4 pt under the top, this brackets the thickness of the accent rule.
  EXPECT_TRUE(proches(rendu.pixel(p.x + 10.0, haut - 2.6), canaux(theme.accent), 12));
  EXPECT_TRUE(proches(rendu.pixel(p.x + 10.0, haut + 0.6), BLANC_RGB, 2));
  // At the same depth but 3 pt past 1.2 cm the paper is bare: the accent rule has ended, and the
  // thinner line that runs on does not reach this low.
  EXPECT_TRUE(proches(rendu.pixel(p.x + 1.2 * CM + 3.0, haut - 2.6), BLANC_RGB, 2));
}

}  // namespace
