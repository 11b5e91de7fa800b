/*
 * Checks how text becomes drawable paragraphs and then PDF pages. The tests follow the order of
 * the work: characters a face cannot draw are replaced or reported, a theme is turned into a sheet
 * of named styles, text is cut into passages by face, and passages are broken into measured lines.
 * The last tests draw composed paragraphs on a canvas, finish the file and read it back, comparing
 * the text or the character positions with what the composition announced. Expected line text and
 * positions come from the composed lines themselves, so composition has to be right before a
 * drawing test means anything.
 */
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/utf8.h>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/modeles.hpp"
#include "documents/adapters/styles_de_paragraphe.hpp"
#include "documents/domain/style.hpp"
#include "knowledge/knowledge.hpp"
#include "support/dossier_temporaire.hpp"
#include "documents/textes_relus.hpp"

namespace {

using orvalin::tests::sans_lignes_vides;
using namespace orvalin::documents::adapters;
using orvalin::documents::domain::Theme;
namespace domain = orvalin::documents::domain;

// Covers three outcomes: a character the face draws stays, one with a listed replacement takes it
// (U+202F becomes U+00A0, U+2011 becomes a hyphen), and anything else becomes one "?", a stray
// byte such as 0xFF included. Newlines and tabs pass through because later steps still need them.
// The literal "a\xFF" "b" is in two parts since the hex escape would otherwise swallow the b.
TEST(GlyphesParPolice, faces_standard_et_replis) {
  struct Cas {
    std::string texte;
    std::string attendu;
  };
  // Windows-1252 draws the euro sign, œ and the no-break space, not the arrow,
  // the check marks, the ballot box nor their replacements.
  const std::vector<Cas> cas{
      {"Prix\u00A0: 12 € — œuvre\n\tfin", "Prix\u00A0: 12 € — œuvre\n\tfin"},
      {"Total\u202F: 3", "Total\u00A0: 3"},
      {"porte\u2011fenêtre", "porte-fenêtre"},
      {"✓ ✔ ☐ → 😀", "? ? ? ? ?"},
      {"a\xFF" "b", "a?b"},
      {"", ""},
  };
  for (const std::string face : {"Helvetica", "Times-Italic"})
    for (const auto& c : cas) EXPECT_EQ(sur_la_face(c.texte, face), c.attendu) << face << " " << c.texte;
}

TEST(GlyphesParPolice, une_face_livree_garde_ce_qu_elle_dessine) {
  const Polices faces = polices_de("Hanken Grotesk");
  // If the family resolved to the Helvetica set, the rest would only repeat the Windows-1252
  // checks, so the test stops here.
  ASSERT_NE(faces, HELVETICA);
  // Bound by reference on purpose: the next check compares addresses, and a copy would differ from
  // the shared Windows-1252 table whatever the face.
  const CouvertureDeFace& couverture = couverture_de_la_face(faces.normale);
  ASSERT_FALSE(&couverture == &CouvertureDeFace::windows_1252());
  const std::string propre = "Coût\u00A0: 12 € — œuvre";
  EXPECT_EQ(sur_la_face(propre, faces.normale), propre);
  EXPECT_EQ(sur_la_face("ok 😀 fin", faces.normale), "ok ? fin");
  // The ballot box: kept, its replacement, or "?" as the face's cmap has them.
  const std::string boite = sur_la_face("☐", faces.normale);
  // The expected value is chosen from the font's own coverage, so the test holds whichever of the
  // two boxes the font has. The order matters: the original character wins over its replacement,
  // and "?" comes last.
  if (couverture.dessine(U'\u2610'))
    EXPECT_EQ(boite, "☐");
  else if (couverture.dessine(U'\u25A1'))
    EXPECT_EQ(boite, "\u25A1");
  else
    EXPECT_EQ(boite, "?");
}

TEST(GlyphesParPolice, glyphes_absents_par_nom_de_police) {
  // A font file that cannot be read is drawn in the Helvetica set: the Windows-1252 rule.
  EXPECT_EQ(glyphes_absents("œ€é\u00A0→✓\n\t→", "/nulle/part/Absente.ttf"), (std::set<char32_t>{U'→', U'\u2713'}));
  // The emoji is the sole character reported: the newline and the tab are control characters for
  // the layout, not missing glyphs.
  const std::set<char32_t> hanken = glyphes_absents("Coût é 😀\n\t", "Hanken Grotesk");
  EXPECT_EQ(hanken, std::set<char32_t>{U'\U0001F600'});
  // Without a font: the body font of the default style.
  const std::string texte = "œ → ✓ ☐ 😀 \u202F";
  // Compared with the result for the default body font rather than a fixed set, so the test
  // survives a change of that default.
  EXPECT_EQ(glyphes_absents(texte, ""), glyphes_absents(texte, theme_de(domain::StyleDocument{}).police_corps));
  EXPECT_TRUE(glyphes_absents(texte, "").contains(U'\U0001F600'));
}

TEST(GlyphesParPolice, un_caractere_absent_de_la_seule_italique_est_signale) {
  // For each of the four faces, a character only that face lacks is reported.
  const Polices faces = polices_de("Hanken Grotesk");
  // All four faces count because one text may use any of them: bold passages, quotations in
  // italic, headings.
  const std::vector<std::string> quatre{faces.normale, faces.grasse, faces.italique, faces.titres};
  // Starts after the ASCII and C1 ranges and stops below U+3000, so two or three UTF-8 bytes are
  // enough and no surrogate is met.
  for (char32_t c = 0xA0; c < 0x3000; ++c) {
    int manquent = 0;
    for (const auto& f : quatre) manquent += !couverture_de_la_face(f).dessine(c);
    // Characters drawn by every face, or by none, say nothing about a single face's gap; what
    // remains is drawn by some and lacking in others.
    if (manquent == 0 || manquent == 4) continue;
    std::string texte;
    // Encoded by hand for the two- and three-byte forms.
    if (c < 0x800) {
      // For example U+00E9 gives 0xC3 0xA9: the top bits 3 go into the lead byte, the low six bits
      // 0x29 into the second.
      texte = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    } else {
      // For example U+2192 gives 0xE2 0x86 0x92, from the groups 2, 6 and 0x12.
      texte = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
               static_cast<char>(0x80 | (c & 0x3F))};
    }
    EXPECT_TRUE(glyphes_absents(texte, "Hanken Grotesk").contains(c)) << std::hex << static_cast<unsigned>(c);
  }
}

// Pins the whole sheet for the default theme. Most values are multiples of the 10.5 pt body size:
// the body leading is 10.5 × 1.35 = 14.175, the space after it 0.5 × 10.5 = 5.25, and the space
// before h1 1.15 × 10.5 = 12.075.
TEST(StylesDeParagraphe, la_feuille_a_10_5_points) {
  const Theme theme;  // 10.5 pt, leading factor 1.35, hierarchy ample
  const FeuilleDeStyles feuille = styles_de(theme);
  ASSERT_EQ(feuille.tous().size(), NOMS_DES_STYLES.size());
  // The sheet must keep the order of NOMS_DES_STYLES as well as its content, since both are walked
  // by the same index.
  for (std::size_t i = 0; i < NOMS_DES_STYLES.size(); ++i) EXPECT_EQ(feuille.tous()[i].nom, NOMS_DES_STYLES[i]);

  const Polices corps = polices_de(theme.police_corps);
  const std::string titre = titres_de(theme).titres;
  const Couleur texte = domain::couleur_de(theme.texte);
  const Couleur discret = domain::couleur_de(theme.discret);
  const Couleur encre = domain::encre_des_titres(theme);
  const Couleur sur_primaire = domain::encre_sur(theme);
  // The last two members have defaults, so a row gives them only when the style is indented or not
  // aligned left.
  struct Cas {
    std::string nom;
    std::string face;
    double taille, interligne, avant, apres;
    Couleur couleur;
    bool suivant;
    double gauche = 0.0;
    Alignement alignement = Alignement::gauche;
  };
  const std::vector<Cas> cas{
      {"corps", corps.normale, 10.5, 14.175, 0, 5.25, texte, false},
      {"titre_doc", titre, 20, 24.17, 0, 4, encre, true},
      {"h1", titre, 14.49, 18.11, 12.075, 3.78, encre, true},
      {"h2", titre, 11.97, 15.2, 9.975, 3.15, encre, true},
      {"h3", titre, 10.71, 14.7, 7.875, 2.1, texte, true},
      {"cellule", corps.normale, 9.24, 12.81, 0, 0, texte, false},
      {"texte", corps.normale, 10.5, 14.175, 0, 5.25, texte, false},
      {"entete", corps.grasse, 9.24, 12.39, 0, 0, sur_primaire, false},  // tables `plein`
      {"libelle", corps.grasse, 9.24, 12.81, 0, 0, encre, false},
      {"encadre_titre", titre, 11.025, 14.175, 0, 3.675, domain::couleur_de(theme.primaire), false},
      {"encadre", corps.normale, 10.5, 14.175, 0, 0, texte, false},
      {"citation", corps.italique, 10.5, 14.175, 0, 3.15, discret, false, 16.8},
      {"legende", corps.italique, 8.61, 12.075, 0, 0, discret, false, 0, Alignement::centre},
      {"titre_figure", titre, 9.975, 12.6, 0, 0, texte, false},
      {"lecture_figure", corps.normale, 9.24, 12.6, 0, 0, texte, false},
      {"source", corps.normale, 7.88, 10.24, 2, 0, discret, false},
      {"titre_tableau", titre, 9.45, 12.6, 0, 3.675, encre, true},
      {"sommaire", titre, 21, 26.25, 0, 12.6, encre, true},
      {"toc1", titre, 10.5, 13.65, 5.775, 0, encre, false},
      {"toc2", corps.normale, 9.66, 13.125, 0, 0, texte, false, 16.8},
  };
  // A style added to the sheet without a row in the table fails here instead of going unchecked.
  ASSERT_EQ(cas.size(), NOMS_DES_STYLES.size());
  for (const auto& c : cas) {
    const StyleDeParagraphe& s = feuille[c.nom];
    SCOPED_TRACE(c.nom);
    EXPECT_EQ(s.face, c.face);
    // Some expected sizes and leadings are rounded to two decimals, such as 7.88 for 0.75 × 10.5 =
    // 7.875, hence a tolerance of 0.01. Spacings and indents are written exactly and compared to
    // 1e-9.
    EXPECT_NEAR(s.taille, c.taille, 0.01);
    EXPECT_NEAR(s.interligne, c.interligne, 0.01);
    EXPECT_NEAR(s.avant, c.avant, 1e-9);
    EXPECT_NEAR(s.apres, c.apres, 1e-9);
    EXPECT_EQ(s.couleur, c.couleur);
    EXPECT_EQ(s.avec_le_suivant, c.suivant);
    EXPECT_NEAR(s.retrait_gauche, c.gauche, 1e-9);
    EXPECT_EQ(s.retrait_premiere_ligne, 0.0);
    EXPECT_EQ(s.alignement, c.alignement);
    EXPECT_TRUE(s.sans_veuves_ni_orphelines);
  }
  // An unknown name must throw rather than fall back on some style. The cast to void discards the
  // result, as only the exception matters.
  EXPECT_THROW((void)feuille["h4"], std::out_of_range);
}

// Changes several theme settings at once at a body size of 12, so that each proportional value
// shows its factor: the first-line indent is 1.5 × 12 = 18 and the space after a body paragraph
// falls to 0.25 × 12 = 3.
TEST(StylesDeParagraphe, variantes_du_theme) {
  Theme theme;
  theme.paragraphes = "retrait";
  theme.tableaux = "filets";
  theme.encadres = "plein";
  theme.taille_corps = 12.0;
  const FeuilleDeStyles feuille = styles_de(theme);
  EXPECT_DOUBLE_EQ(feuille["texte"].retrait_premiere_ligne, 18.0);
  EXPECT_DOUBLE_EQ(feuille["texte"].apres, 3.0);
  EXPECT_DOUBLE_EQ(feuille["corps"].retrait_premiere_ligne, 0.0);  // only body paragraphs take the indent
  // With ruled tables the header takes the primary colour as its ink; the default tables use the
  // ink meant to sit on that colour.
  EXPECT_EQ(feuille["entete"].couleur, domain::couleur_de(theme.primaire));
  EXPECT_EQ(feuille["encadre_titre"].couleur, domain::encre_sur(theme));
  EXPECT_EQ(feuille["encadre"].couleur, domain::encre_sur(theme));
  EXPECT_DOUBLE_EQ(feuille["h1"].avant, 1.15 * 12.0);
}

// --- Paragraphs ----------------------------------------------------------------------

std::string texte_de(const Ligne& ligne) {
  std::string t;
  for (const Fragment& f : ligne.fragments) t += f.texte;
  return t;
}

// Sets only what composing needs: a face, a size and a leading of 1.35 times the size. Alignment
// and indents keep the defaults of the type, and tests that depend on them set them afterwards.
StyleDeParagraphe style_en(const std::string& face, double taille = 10.5) {
  StyleDeParagraphe style;
  style.nom = "essai";
  style.face = face;
  style.taille = taille;
  style.interligne = taille * 1.35;
  return style;
}

// The bold markers are removed only as a pair: a lone "**" stays in the text, as do & and <. The
// bold partner of Times-Italic is the upright Times-Bold, and empty text yields no passage at all.
TEST(Paragraphes, passages_echappes_par_nature_et_gras_du_partenaire) {
  const Polices hanken = polices_de("Hanken Grotesk");
  struct Cas {
    std::string texte;
    std::string face;
    std::vector<Passage> attendus;
  };
  const std::vector<Cas> cas{
      {"A & B <c> **gras** et ** seul", "Helvetica",
       {{"A & B <c> ", "Helvetica"}, {"gras", "Helvetica-Bold"}, {" et ** seul", "Helvetica"}}},
      {"Times **x**", "Times-Italic", {{"Times ", "Times-Italic"}, {"x", "Times-Bold"}}},
      {"un **deux** trois", hanken.normale, {{"un ", hanken.normale}, {"deux", hanken.grasse}, {" trois", hanken.normale}}},
      {"**titre**", hanken.titres, {{"titre", hanken.titres}}},  // the headings face is its own bold
      {"sans marque\nligne 2", "Helvetica", {{"sans marque\nligne 2", "Helvetica"}}},
      {"", "Helvetica", {}},
      // Made drawable before the bold is cut out: the arrow in bold is a "?".
      {"a **→**", "Helvetica", {{"a ", "Helvetica"}, {"?", "Helvetica-Bold"}}},
  };
  for (const auto& c : cas) EXPECT_EQ(passages_de(c.texte, c.face), c.attendus) << c.texte;
  // French punctuation: the space before the colon no longer breaks, in a face without U+202F too.
  const auto deux_points = passages_de("Total : 12 ✓", "Helvetica");
  // Stops the test before the first element is read if the text gave no passage or was split.
  ASSERT_EQ(deux_points.size(), 1u);
  EXPECT_EQ(deux_points[0].texte.find("Total :"), std::string::npos);
  EXPECT_EQ(deux_points[0].texte.find("\u202F"), std::string::npos);
  EXPECT_NE(deux_points[0].texte.find("Total\u00A0:"), std::string::npos);
  EXPECT_TRUE(deux_points[0].texte.ends_with("?"));
}

TEST(Paragraphes, coupe_aux_seules_espaces_ordinaires_sans_deborder) {
  std::string texte;
  // Rotates three kinds of word: a number held together by U+00A0, a bold word that changes face,
  // and an accented word of several bytes. Each ends in an ordinary space, the only place where a
  // line may break.
  for (int i = 0; i < 40; ++i) texte += (i % 3 == 0 ? "12\u00A0500 " : i % 3 == 1 ? "**devis** " : "rénovation ");
  texte += "fin";
  for (const double largeur : {60.0, 120.0, 453.0}) {
    SCOPED_TRACE(largeur);
    const ParagrapheCompose p = paragraphe(texte, style_en("Helvetica"), largeur);
    ASSERT_GT(p.lignes.size(), 1u);
    std::string relu;
    for (const Ligne& l : p.lignes) {
      EXPECT_LE(l.largeur, largeur + 1e-9);
      ASSERT_FALSE(l.fragments.empty());
      // The space at a break belongs to neither line; left at an end it would count in the width
      // and shift right-aligned text.
      EXPECT_NE(l.fragments.back().texte, " ");
      EXPECT_NE(l.fragments.front().texte, " ");
      double somme = 0.0;
      for (const Fragment& f : l.fragments) somme += f.largeur;
      EXPECT_NEAR(somme, l.largeur, 1e-9);
      // A number and its unit never part.
      const std::string t = texte_de(l);
      EXPECT_FALSE(t.ends_with("12")) << t;
      EXPECT_FALSE(t.starts_with("500")) << t;
      // Joining the lines with one space gives back the space dropped at each break, so the result
      // can be compared with the source text.
      relu += (relu.empty() ? "" : " ") + t;
    }
    std::string sans_gras = texte;
    // Erases one "**" a turn until none is left, because the composed lines no longer carry the
    // markers.
    for (std::size_t i; (i = sans_gras.find("**")) != std::string::npos;) sans_gras.erase(i, 2);
    EXPECT_EQ(relu, sans_gras);
    EXPECT_DOUBLE_EQ(p.hauteur(), static_cast<double>(p.lignes.size()) * p.style.interligne);
  }
  // Greedy: no line could have taken the next line's first word.
  const ParagrapheCompose p = paragraphe(texte, style_en("Helvetica"), 120.0);
  const Mesureur m;
  const auto helv = face_enregistree("Helvetica");
  for (std::size_t i = 0; i + 1 < p.lignes.size(); ++i) {
    const Fragment& premier = p.lignes[i + 1].fragments.front();
    // The line, a space and the next word together must exceed the width, otherwise the break came
    // too early. The 10.5 used to measure the space has to match the default size of style_en.
    EXPECT_GT(p.lignes[i].largeur + m.largeur(*helv, " ", 10.5) + premier.largeur, 120.0 - 1e-9) << i;
  }
}

TEST(Paragraphes, mot_trop_long_coupe_sauts_et_retraits) {
  const std::string mot = "Anticonstitutionnellementécœurant";
  // The doubled word is far wider than 50 points, so it has to be cut inside, between two
  // characters.
  const ParagrapheCompose long_ = paragraphe("a " + mot + mot + " b", style_en("Times-Roman"), 50.0);
  std::string relu;
  for (const Ligne& l : long_.lignes) {
    EXPECT_LE(l.largeur, 50.0 + 1e-9);
    relu += texte_de(l) + "|";
  }
  EXPECT_GT(long_.lignes.size(), 4u);
  // The long word starts on a fresh line instead of filling the room left after "a". That break
  // consumes the space, which is why the text rebuilt below has none between "a" and the word.
  EXPECT_TRUE(relu.starts_with("a|Anti")) << relu;
  std::string sans_coupes;
  for (const char c : relu) if (c != '|') sans_coupes += c;
  EXPECT_EQ(sans_coupes, "a" + mot + mot + " b");  // no character lost or split inside its bytes
  // A line narrower than one character still takes one a line.
  const ParagrapheCompose etroit = paragraphe("Wé", style_en("Helvetica"), 1.0);
  ASSERT_EQ(etroit.lignes.size(), 2u);
  EXPECT_EQ(texte_de(etroit.lignes[1]), "é");

  const ParagrapheCompose sauts = paragraphe("un\ndeux trois\n\nquatre", style_en("Helvetica"), 453.0);
  std::vector<std::string> lignes;
  for (const Ligne& l : sauts.lignes) lignes.push_back(texte_de(l));
  // A newline forces a break, and two in a row leave an empty line that still takes its height.
  // Empty text, by contrast, gives no line.
  EXPECT_EQ(lignes, (std::vector<std::string>{"un", "deux trois", "", "quatre"}));
  EXPECT_TRUE(paragraphe("", style_en("Helvetica"), 453.0).lignes.empty());

  StyleDeParagraphe retrait = style_en("Helvetica");
  retrait.retrait_gauche = 10.0;
  retrait.retrait_premiere_ligne = 30.0;
  std::string texte;
  for (int i = 0; i < 30; ++i) texte += "chantier ";
  const ParagrapheCompose r = paragraphe(texte, retrait, 150.0);
  ASSERT_GT(r.lignes.size(), 2u);
  // The first-line indent adds to the left one: 150 - 10 - 30 = 110 points for the first line, 150
  // - 10 = 140 for the others.
  EXPECT_LE(r.lignes[0].largeur, 110.0 + 1e-9);
  EXPECT_LE(r.lignes[1].largeur, 140.0 + 1e-9);
  EXPECT_GT(r.lignes[1].largeur, 110.0);  // the next lines take the width the first did not
}

// The text with each character `absents` holds replaced by "?".
std::string avec_des_points_d_interrogation(const std::string& texte, const std::set<char32_t>& absents) {
  std::string r;
  const auto* o = reinterpret_cast<const std::uint8_t*>(texte.data());
  const auto n = static_cast<std::int32_t>(texte.size());
  for (std::int32_t i = 0; i < n;) {
    const std::int32_t debut = i;
    UChar32 c = 0;
    // Moves i past one whole character and puts its code point in c, so debut to i spans its
    // bytes: three for the arrow U+2192. Copying that span keeps a multi-byte character intact.
    U8_NEXT(o, i, n, c);
    if (absents.contains(static_cast<char32_t>(c)))
      r += "?";
    else
      r.append(texte, static_cast<std::size_t>(debut), static_cast<std::size_t>(i - debut));
  }
  return r;
}

TEST(Paragraphes, pdf_un_point_d_interrogation_pour_chaque_glyphe_absent) {
  namespace fs = std::filesystem;
  orvalin::tests::DossierTemporaire d;
  const fs::path pdf = d / "glyphes.pdf";
  // Characters without a listed replacement: what the font lacks is drawn as "?".
  const std::string texte = "Flèche → vers 中 et œuvre 😀 à 12 € ⌘ fin";
  struct Page {
    std::string police;
    std::string face;
  };
  const std::vector<Page> pages{{"/nulle/part/Absente.ttf", HELVETICA.normale},
                                {"Hanken Grotesk", polices_de("Hanken Grotesk").normale}};
  std::vector<std::string> attendus;
  {
    // The canvas lives in its own block, so it is finished and destroyed before the file is read
    // back.
    auto canevas = Canevas::pdf(pdf, LARGEUR_A4, HAUTEUR_A4);
    ASSERT_TRUE(canevas) << canevas.erreur().message;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      // The canvas opens with a first page, so a new one is asked for only from the second text
      // on.
      if (i > 0) canevas->nouvelle_page();
      const std::set<char32_t> absents = glyphes_absents(texte, pages[i].police);
      ASSERT_TRUE(absents.contains(U'\U0001F600')) << pages[i].police;
      // The expectation joins two functions that must agree: what glyphes_absents reports for the
      // font name is what the drawn face must show as "?".
      attendus.push_back(avec_des_points_d_interrogation(texte, absents) + "\n");
      const ParagrapheCompose p = paragraphe(texte, style_en(pages[i].face), 453.0);
      // One line is required because the expected text has a single newline at its end.
      ASSERT_EQ(p.lignes.size(), 1u);
      EXPECT_DOUBLE_EQ(dessiner(*canevas, p, 71.0, HAUTEUR_A4 - 72.0), p.style.interligne);
    }
    ASSERT_TRUE(canevas->terminer());
  }
  // Written out in full so that the computed expectation is itself checked: here the euro sign and
  // œ stay while four characters turn into "?".
  EXPECT_EQ(attendus[0], "Flèche ? vers ? et œuvre ? à 12 € ? fin\n");
  const auto relues = orvalin::knowledge::textes_des_pages(pdf);
  ASSERT_TRUE(relues) << relues.erreur().message;
  ASSERT_EQ(relues->size(), pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(sans_lignes_vides((*relues)[i]), attendus[i]) << i;
}

// The paragraph drawn alone on an A4 page of a new PDF file.
void dessiner_seul(const std::filesystem::path& pdf, const ParagrapheCompose& p, double x, double haut) {
  // A failed ASSERT returns from this helper only, so callers wrap it in ASSERT_NO_FATAL_FAILURE
  // to stop as well.
  auto canevas = Canevas::pdf(pdf, LARGEUR_A4, HAUTEUR_A4);
  ASSERT_TRUE(canevas);
  dessiner(*canevas, p, x, haut);
  ASSERT_TRUE(canevas->terminer());
}

TEST(Paragraphes, pdf_lignes_coupees_relues_dans_l_ordre) {
  namespace fs = std::filesystem;
  orvalin::tests::DossierTemporaire d;
  const fs::path pdf = d / "paragraphe.pdf";
  std::string texte;
  for (int i = 0; i < 12; ++i) texte += "Reprise **des enduits** de façade et joints ";
  // A word wider than the 200 points, to have a cut inside a word read back too. Right alignment
  // makes the lines start at different places, which must not disturb the reading order.
  texte += "Xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx";
  StyleDeParagraphe style = style_en("Times-Roman");
  style.alignement = Alignement::droite;
  const ParagrapheCompose p = paragraphe(texte, style, 200.0);
  ASSERT_NO_FATAL_FAILURE(dessiner_seul(pdf, p, 100.0, HAUTEUR_A4 - 72.0));
  std::string attendu;
  for (const Ligne& l : p.lignes) attendu += texte_de(l) + "\n";
  const auto relues = orvalin::knowledge::textes_des_pages(pdf);
  ASSERT_TRUE(relues) << relues.erreur().message;
  ASSERT_EQ(relues->size(), 1u);
  EXPECT_EQ(sans_lignes_vides(relues->front()), attendu);
}

// A line's words in one face are drawn together: each word must still start
// where the line was measured, and a right-aligned line end at the margin.
TEST(Paragraphes, pdf_chaque_mot_a_la_place_mesuree) {
  namespace fs = std::filesystem;
  orvalin::tests::DossierTemporaire d;
  const fs::path pdf = d / "places.pdf";
  std::string texte;
  for (int i = 0; i < 6; ++i) texte += "Reprise **des enduits** de façade, joints et appuis ";
  StyleDeParagraphe style = style_en("Helvetica", 24.0);
  style.alignement = Alignement::droite;
  const double x = 80.0, haut = HAUTEUR_A4 - 72.0, largeur = 420.0;
  const ParagrapheCompose p = paragraphe(texte, style, largeur);
  ASSERT_GE(p.lignes.size(), 5u);
  ASSERT_NO_FATAL_FAILURE(dessiner_seul(pdf, p, x, haut));
  const auto pages = orvalin::knowledge::caracteres_des_pages(pdf);
  ASSERT_TRUE(pages) << pages.erreur().message;
  ASSERT_EQ(pages->size(), 1u);
  std::vector<orvalin::knowledge::domain::Caractere> lus;
  // Spaces and newlines are left out because what is read back is matched with the words alone, by
  // a running index.
  for (const auto& c : pages->front().caracteres)
    if (c.texte != " " && c.texte != "\n") lus.push_back(c);
  // Where each word was measured to start; the PDF keeps positions to a
  // thousandth of the size.
  const double tolerance = 0.002 * style.taille;
  std::size_t k = 0;
  for (const Ligne& ligne : p.lignes) {
    // Right alignment puts the free width before the line: one 400 points wide starts at 80 + 420
    // - 400 = 100.
    double gauche = x + largeur - ligne.largeur;
    for (const Fragment& f : ligne.fragments) {
      if (f.texte != " ") {
        ASSERT_LT(k, lus.size());
        EXPECT_NEAR(lus[k].boite.gauche, gauche, tolerance) << f.texte;
        std::int32_t n = 0, i = 0;
        while (i < static_cast<std::int32_t>(f.texte.size())) {
          // Counts characters, not bytes, since the reader gives one entry per character:
          // "façade," has 8 bytes but moves k by 7.
          U8_FWD_1(f.texte.data(), i, static_cast<std::int32_t>(f.texte.size()));
          ++n;
        }
        k += static_cast<std::size_t>(n);
        EXPECT_NEAR(lus[k - 1].boite.droite, gauche + f.largeur, tolerance) << f.texte;
      }
      // Spaces advance the position too, though they are not compared; otherwise every following
      // word would be expected too far left.
      gauche += f.largeur;
    }
    EXPECT_NEAR(gauche, x + largeur, 1e-9);
  }
  // Every character read must have been claimed by a word, so a glyph drawn twice or in excess
  // fails here.
  EXPECT_EQ(k, lus.size());
}

}  // namespace
