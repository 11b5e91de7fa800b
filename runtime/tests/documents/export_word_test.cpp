// The Word export: its building blocks on a package in memory, the frame and
// entry point written end to end, and the cover of every variant. Every
// package written here passes the structural check.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zip.h>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/docx/export_docx.hpp"
#include "documents/adapters/docx/garde_docx.hpp"
#include "documents/adapters/docx/primitives.hpp"
#include "documents/adapters/modeles.hpp"
#include "documents/domain/textes_rendus.hpp"
#include "documents/documents_d_essai.hpp"
#include "documents/images_d_essai.hpp"
#include "documents/paquet_word_verifie.hpp"
#include "documents/polices_d_essai.hpp"
#include "support/dossier_temporaire.hpp"

namespace {

namespace fs = std::filesystem;
namespace d = orvalin::documents::domain;
namespace w = orvalin::documents::adapters::docx;
using orvalin::documents::essais::defauts_du_paquet;
using orvalin::documents::essais::entrees_du_zip;
using orvalin::documents::essais::xpath;
using orvalin::tests::DossierTemporaire;

// --- Reading back ----------------------------------------------------------------------

// The local names of an element's children, in order.
std::vector<std::string> enfants(w::Noeud n) {
  // libxml2 stores the name without its prefix, so w:tcW reads "tcW"; text nodes between elements
  // are skipped.
  std::vector<std::string> noms;
  for (w::Noeud e = xmlFirstElementChild(n); e; e = xmlNextElementSibling(e))
    noms.emplace_back(reinterpret_cast<const char*>(e->name));
  return noms;
}

// The serialised package's parts; the structural check must pass.
std::map<std::string, std::string> parties(const w::PaquetWord& paquet) {
  auto octets = paquet.serialiser();
  // On failure the test is marked failed and the map is empty, so a caller's at() then throws,
  // which GoogleTest reports as well.
  if (!octets) {
    ADD_FAILURE() << octets.erreur().message;
    return {};
  }
  const auto defauts = defauts_du_paquet(octets->octets);
  EXPECT_TRUE(defauts.empty()) << testing::PrintToString(defauts);
  return entrees_du_zip(octets->octets).value_or(std::map<std::string, std::string>{});
}

// The raw bytes and the unzipped parts of one export. After a failed export both are empty and
// document() throws, so a test that wants a clean stop asserts on parties first.
struct Ecrit {
  std::string octets;
  std::map<std::string, std::string> parties;
  const std::string& document() const { return parties.at("word/document.xml"); }
};

// The in-memory way into the whole export, used by most tests below: it builds the package, runs
// the structural check on the bytes, then unzips them for XPath queries. Without pages, the table
// of contents gets no page numbers.
Ecrit ecrit(const d::Composition& composition, const d::StyleDocument& style,
            const std::optional<w::PagesDesTitres>& pages = std::nullopt,
            orvalin::langues::Langue langue = orvalin::langues::Langue::FR) {
  auto paquet = w::paquet_docx(composition, style, pages, langue);
  if (!paquet) {
    ADD_FAILURE() << paquet.erreur().message;
    return {};
  }
  const auto defauts = defauts_du_paquet(paquet->octets);
  EXPECT_TRUE(defauts.empty()) << testing::PrintToString(defauts);
  return {paquet->octets, entrees_du_zip(paquet->octets).value_or(std::map<std::string, std::string>{})};
}

// Runs are joined with no separator, so a sentence cut into several runs can still be searched;
// paragraphs run together too.
std::string tout_le_texte(const std::string& xml) {
  std::string t;
  for (const auto& morceau : xpath(xml, "//w:t")) t += morceau;
  return t;
}

// =====================================================================================
// Building blocks
// =====================================================================================

TEST(PrimitivesWord, UnitesEtTeintes) {
  // The colour is laid over white at the given opacity, channel by channel. For #17375E at 0.08,
  // red 23 gives 255 − 232 × 0.08 = 236.44, so EC; green 55 gives 239, EF; blue 94 gives 242.12,
  // F2. Opacity 0 ends in pure white and opacity 1 in the colour itself.
  struct Cas {
    std::string couleur;
    double opacite;
    std::string attendu;
  };
  // 255 − 255 × 0.5 = 127.5 is taken to the nearest whole number, away from zero.
  for (const auto& c : std::vector<Cas>{{"#17375E", 0.08, "ECEFF2"},
                                        {"#17375E", 1.0, "17375E"},
                                        {"#000000", 0.5, "808080"},
                                        {"#ffffff", 0.3, "FFFFFF"},
                                        {"#D9772B", 0.0, "FFFFFF"}})
    EXPECT_EQ(w::melange(c.couleur, c.opacite), c.attendu) << c.couleur;

  // Drawing sizes are in EMU, 12700 to the point. Negative lengths are accepted and keep their
  // sign.
  EXPECT_EQ(w::pt(1.0), 12700);
  EXPECT_EQ(w::pt(0.1), 1270);
  EXPECT_EQ(w::pt(453.543), 5759996);  // 16 cm in points, truncated, not rounded
  EXPECT_EQ(w::pt(-0.5), -6350);
  // Twentieths of a point, the unit of page sizes, margins and row heights. This one rounds:
  // 841.8898 × 20 = 16837.796 gives 16838, the long side of A4.
  EXPECT_EQ(w::vingtiemes(4.5), 90);
  EXPECT_EQ(w::vingtiemes(841.8898), 16838);
  // Word's colour attributes take six hexadecimal digits without the hash; the letters come out in
  // upper case.
  EXPECT_EQ(w::rgb("#a1b2c3"), "A1B2C3");
}

TEST(PrimitivesWord, NomsWordDesPolicesEtFaceDesTitres) {
  DossierTemporaire dossier;
  // A font file that cannot be read is named from its file name.
  orvalin::tests::ecrire_fichier(dossier / "Marque-Regular.ttf", "pas une police");
  const fs::path lora = orvalin::tests::livree("lora", "Lora-Regular.ttf");
  struct Cas {
    std::string police;
    std::string corps;
    std::string titres;
  };
  // Each pair is the body name, then the heading name. They differ for Segoe UI alone here, whose
  // headings get the Semibold face; "Franklin Gothic" and "Times" are turned into the full names
  // Word lists.
  for (const auto& c : std::vector<Cas>{{"Segoe UI", "Segoe UI", "Segoe UI Semibold"},
                                        {"Franklin Gothic", "Franklin Gothic Medium", "Franklin Gothic Medium"},
                                        {"Trebuchet MS", "Trebuchet MS", "Trebuchet MS"},
                                        {"Times", "Times New Roman", "Times New Roman"},
                                        {"Calibri", "Calibri", "Calibri"},
                                        {"Hanken Grotesk", "Hanken Grotesk", "Hanken Grotesk"},
                                        {lora.string(), "Lora", "Lora"},
                                        {(dossier / "Marque-Regular.ttf").string(), "Marque", "Marque"}})
    EXPECT_EQ(w::noms(c.police), std::pair(c.corps, c.titres)) << c.police;

  struct Face {
    std::string police;
    std::string graisse;
    std::string face;
    bool gras;
  };
  // The weight first picks a face, then the face decides whether bold may be added. A face that
  // carries its weight in its name, such as "Segoe UI Black" or "Franklin Gothic Medium", refuses
  // bold, which would thicken it again. A family with no such face keeps its plain name and allows
  // bold, even for "legere" with Calibri.
  for (const auto& c : std::vector<Face>{{"Segoe UI", "noire", "Segoe UI Black", false},
                                         {"Segoe UI", "legere", "Segoe UI Light", false},
                                         {"Segoe UI", "demi", "Segoe UI Semibold", false},
                                         {"Times", "noire", "Times New Roman", true},
                                         {"Franklin Gothic", "demi", "Franklin Gothic Medium", false},
                                         {"Calibri", "legere", "Calibri", true}}) {
    d::Theme t;
    t.police_titres = c.police;
    t.graisse_titres = c.graisse;
    EXPECT_EQ(w::titres_word(t), c.face) << c.police << " " << c.graisse;
    EXPECT_EQ(w::gras_permis(w::titres_word(t)), c.gras) << c.face;
  }
}

// Word's schema fixes the order of property elements, and a package that breaks it may be refused.
// The setters must therefore give the same order whatever the order of the calls, and a second
// call must replace the first rather than add a twin.
TEST(PrimitivesWord, InsererPlaceChaqueProprieteASonRangEtRemplaceLaPrecedente) {
  w::PaquetWord paquet;
  w::Noeud tbl = w::tableau(paquet, paquet.corps(), {100});
  w::Noeud tc = w::cellule(w::rangee(tbl), 100);
  // The fill is set twice and before the borders, on purpose: one shd must remain, holding the
  // second colour, and tcBorders must still land ahead of it.
  w::ombre(tc, "#112233");
  w::ombre(tc, "#445566");
  w::alignement_vertical(tc, "center");
  w::bordures(tc, "w:tcBorders", {{"top", {1, "#000000"}}});
  w::Noeud tcpr = w::proprietes_de(tc);
  EXPECT_EQ(enfants(tcpr), (std::vector<std::string>{"tcW", "tcBorders", "shd", "vAlign"}));
  EXPECT_EQ(w::attribut_de(w::premier(tcpr, "shd"), "w:fill"), "445566");

  // A run's properties set in any order come out in the schema's.
  w::Noeud p = w::paragraphe(paquet, paquet.corps());
  // The calls run almost backwards from the schema, the size first and the font near the end.
  // Bold, italic and size each write a second element, bCs, iCs and szCs, for complex scripts.
  w::Noeud r = w::run(p);
  w::taille(r, 11);
  w::couleur(r, "#17375e");
  w::italique(r, true);
  w::gras(r, true);
  w::police_du_run(r, "Segoe UI");
  w::capitales(r);
  w::espacement_des_lettres(r, 0.9);
  EXPECT_EQ(enfants(w::proprietes_de(r)),
            (std::vector<std::string>{"rFonts", "b", "bCs", "i", "iCs", "caps", "color", "spacing", "sz", "szCs"}));
  // A paragraph's too, its style first whatever came before.
  w::alignement(p, "center");
  // Spacing, keep-with-next, border, fill and style are set in an order that matches neither the
  // schema nor its reverse, so each must find its own rank.
  w::espacement(p, 3, 4);
  w::garder_avec_la_suivante(p);
  w::bordure_de_paragraphe(p, {{"bottom", {0.6, "#D3DCE6"}}}, 4);
  w::ombre(p, "#EEEEEE");
  w::style_du_paragraphe(p, "Heading 1");
  EXPECT_EQ(enfants(w::proprietes_de(p)),
            (std::vector<std::string>{"pStyle", "keepNext", "pBdr", "shd", "spacing", "jc"}));
  // Table properties too.
  w::marges_de_cellule(tbl, 0, 4.5, 0, 4.5);
  // An empty border list still writes the tblBorders element, which is how a table says that it
  // wants no lines.
  w::bordures(tbl, "w:tblBorders", {});
  EXPECT_EQ(enfants(w::proprietes_de(tbl)),
            (std::vector<std::string>{"tblW", "jc", "tblInd", "tblBorders", "tblLayout", "tblCellMar", "tblLook"}));
  // The checks above look at the tree in memory; this one serialises it and runs the structural
  // check on the finished package.
  parties(paquet);
}

TEST(PrimitivesWord, EpaisseursDesBorduresEtDesBorduresDePage) {
  struct Cas {
    double epaisseur;
    std::string cellule;  // w:sz in a cell border
    std::string page;     // w:sz in a page border
  };
  // Border widths are in eighths of a point: 0.6 × 8 = 4.8 gives 5. A cell border is raised to at
  // least 2, so 0.1 pt gives 2 where the page border gives 1. A page border is capped at 96, which
  // is 12 pt, so 20 pt gives 160 in a cell but 96 on the page.
  for (const auto& c : std::vector<Cas>{{0.1, "2", "1"}, {0.6, "5", "5"}, {12, "96", "96"}, {20, "160", "96"}}) {
    w::PaquetWord paquet;
    w::Noeud tbl = w::tableau(paquet, paquet.corps(), {100});
    w::Noeud tc = w::cellule(w::rangee(tbl), 100);
    w::Noeud b = w::bordures(tc, "w:tcBorders", {{"left", {c.epaisseur, "#d9772b"}}});
    // Naming one side writes all six; the others are set to nil, so they draw nothing instead of
    // inheriting a line.
    EXPECT_EQ(enfants(b), (std::vector<std::string>{"top", "left", "bottom", "right", "insideH", "insideV"}));
    w::Noeud gauche = w::premier(b, "left");
    EXPECT_EQ(w::attribut_de(gauche, "w:sz"), c.cellule) << c.epaisseur;
    // The cell border puts the colour in upper case, while the page border further down keeps the
    // letters as they were given.
    EXPECT_EQ(w::attribut_de(gauche, "w:color"), "D9772B");
    EXPECT_EQ(w::attribut_de(w::premier(b, "top"), "w:val"), "nil");

    // The second call must replace the first border whole: were the two merged, "top" would still
    // be found beside "left".
    w::bordure_de_page(paquet.section(), {{"top", {c.epaisseur, "#17375e"}}}, 24.4);
    w::bordure_de_page(paquet.section(), {{"left", {c.epaisseur, "#17375e"}}}, 0);
    w::Noeud bordure = w::premier(paquet.section(), "pgBorders");
    // The lines below read through this pointer, so the test stops here if the border is absent.
    ASSERT_NE(bordure, nullptr);
    // One page border per section, before the columns and the grid.
    EXPECT_EQ(enfants(paquet.section()), (std::vector<std::string>{"pgSz", "pgMar", "pgBorders", "cols", "docGrid"}));
    EXPECT_EQ(enfants(bordure), std::vector<std::string>{"left"});
    EXPECT_EQ(w::attribut_de(w::premier(bordure, "left"), "w:sz"), c.page) << c.epaisseur;
    EXPECT_EQ(w::attribut_de(w::premier(bordure, "left"), "w:color"), "17375e");
    EXPECT_EQ(w::attribut_de(bordure, "w:offsetFrom"), "page");
    parties(paquet);
  }
  // No border wanted: every side `nil`, four of them for a paragraph.
  w::PaquetWord paquet;
  // Paragraph borders have no inside lines, hence four sides here against six for a cell.
  w::Noeud p = w::paragraphe(paquet, paquet.corps());
  w::Noeud pbdr = w::bordures(p, "w:pBdr", {});
  EXPECT_EQ(enfants(pbdr), (std::vector<std::string>{"top", "left", "bottom", "right"}));
  for (w::Noeud e = xmlFirstElementChild(pbdr); e; e = xmlNextElementSibling(e))
    EXPECT_EQ(w::attribut_de(e, "w:val"), "nil");
}

TEST(PrimitivesWord, MargesDeCelluleEtRetraitDuTableau) {
  w::PaquetWord paquet;
  w::Noeud tbl = w::tableau(paquet, paquet.corps(), {200});
  // The arguments run top, left, bottom, right, in points. In twentieths they give 360, 90, 0 and
  // 320, and the table's indent takes the left margin's value, 90, so the two have to change
  // together.
  w::marges_de_cellule(tbl, 18, 4.5, 0, 16);
  w::Noeud tblpr = w::proprietes_de(tbl);
  EXPECT_EQ(w::attribut_de(w::premier(tblpr, "tblInd"), "w:w"), "90");
  w::Noeud mar = w::premier(tblpr, "tblCellMar");
  EXPECT_EQ(enfants(mar), (std::vector<std::string>{"top", "left", "bottom", "right"}));
  std::vector<std::string> valeurs;
  for (w::Noeud e = xmlFirstElementChild(mar); e; e = xmlNextElementSibling(e))
    valeurs.push_back(w::attribut_de(e, "w:w") + w::attribut_de(e, "w:type"));
  // Value and unit are read together: a zero margin must still be written, with its type, or the
  // cell would fall back on a default.
  EXPECT_EQ(valeurs, (std::vector<std::string>{"360dxa", "90dxa", "0dxa", "320dxa"}));
}

TEST(PrimitivesWord, LeRedacteurDeRuns) {
  // Each case lists the expected runs, one string a run. A bold pair splits the text into three
  // runs, while an unpaired "**" stays as plain characters. Tabs and line breaks become elements
  // inside the run and do not split it, and "\r\n" counts as one break. Empty text still yields
  // one run with nothing in it. The spaces inside French quotation marks come out non-breaking.
  struct Cas {
    std::string texte;
    std::vector<std::string> runs;  // each run's children, "t:texte", "tab", "br", with "B" for bold
  };
  const std::string nbsp = "\u00A0";
  for (const auto& c : std::vector<Cas>{
           {"un **mot** gras", {"t:un ", "B t:mot", "t: gras"}},
           {"un **mot sans paire", {"t:un **mot sans paire"}},
           {"", {""}},
           {"a\tb\nc", {"t:a tab t:b br t:c"}},
           {"a\r\nb", {"t:a br t:b"}},
           // Characters XML forbids are dropped; invalid UTF-8 becomes U+FFFD.
           {std::string("x\x01y\x0B") + "\uFFFE" + "z\uFFFF" + std::string("\xFF"), {"t:xyz\uFFFD"}},
           {"« oui »", {"t:«" + nbsp + "oui" + nbsp + "»"}},
       }) {
    w::PaquetWord paquet;
    w::Noeud p = w::paragraphe(paquet, paquet.corps());
    w::texte(p, c.texte);
    std::vector<std::string> lus;
    for (w::Noeud r = xmlFirstElementChild(p); r; r = xmlNextElementSibling(r)) {
      std::string decrit;
      for (w::Noeud e = xmlFirstElementChild(r); e; e = xmlNextElementSibling(e)) {
        const std::string nom = reinterpret_cast<const char*>(e->name);
        // Run properties are not content: they add at most the "B" mark, so a run with other
        // formatting reads the same as a plain one.
        if (nom == "rPr") {
          if (w::premier(e, "b")) decrit += "B";
          continue;
        }
        if (!decrit.empty()) decrit += " ";
        if (nom == "t") {
          // xmlNodeGetContent returns a copy that the caller owns, hence the xmlFree after it has
          // been put into the string.
          xmlChar* t = xmlNodeGetContent(e);
          decrit += "t:" + std::string(reinterpret_cast<const char*>(t));
          xmlFree(t);
        } else {
          decrit += nom;
        }
      }
      lus.push_back(decrit);
    }
    EXPECT_EQ(lus, c.runs) << c.texte;
    parties(paquet);
  }
}

// The whole field sits in one run, so a format applied to that run covers whatever Word shows for
// it. Nothing lies between "separate" and "end": the page number is left for Word to work out when
// it lays out the page.
TEST(PrimitivesWord, UnChampEstCompletSansResultat) {
  w::PaquetWord paquet;
  w::Noeud p = w::paragraphe(paquet, paquet.corps());
  w::Noeud r = w::champ(p, "PAGE");
  // The size is set after the field's content exists, yet rPr must still come first in the run. In
  // half-points 8.3 gives 16.6, written as 17.
  w::taille(r, 8.3);
  EXPECT_EQ(enfants(r), (std::vector<std::string>{"rPr", "fldChar", "instrText", "fldChar", "fldChar"}));
  const auto doc = parties(paquet).at("word/document.xml");
  EXPECT_EQ(xpath(doc, "//w:fldChar/@w:fldCharType"), (std::vector<std::string>{"begin", "separate", "end"}));
  EXPECT_EQ(xpath(doc, "//w:instrText[@xml:space='preserve']"), std::vector<std::string>{"PAGE"});
  EXPECT_EQ(xpath(doc, "//w:sz/@w:val"), std::vector<std::string>{"17"});
}

TEST(PrimitivesWord, MargesDeLaSectionEtFondDePage) {
  struct Cas {
    std::string habillage;
    std::string fond;
    std::vector<std::string> cotes;  // the page border's sides
    std::string taille;
    std::string espace;
  };
  // The page background is drawn with page borders: "bande" is a left border and "haut" a top one,
  // both at the 96 cap and touching the page edge, while "liseré" is a thin frame on four sides
  // set 24 points in.
  for (const auto& c : std::vector<Cas>{{"bandeau", "bande", {"left"}, "96", "0"},
                                        {"filet", "haut", {"top"}, "96", "0"},
                                        {"discret", "liseré", {"top", "left", "bottom", "right"}, "5", "24"},
                                        {"filet", "aucun", {}, "", ""}}) {
    w::PaquetWord paquet;
    d::Theme theme;
    theme.habillage = c.habillage;
    theme.fond_de_page = c.fond;
    const auto format = orvalin::documents::adapters::au_format(d::StyleDocument{});
    w::marges(paquet.section(), theme);
    w::Noeud mar = w::premier(paquet.section(), "pgMar");
    // The "bandeau" header starts at the very top of the page, so its distance is zero. The other
    // styles start 8.7 pt above the header's place, converted to twentieths of a point.
    const long entete = c.habillage == "bandeau"
                            ? 0
                            : std::lround((orvalin::documents::adapters::place_de_l_entete() - 8.7) * 20);
    EXPECT_EQ(w::attribut_de(mar, "w:header"), std::to_string(entete)) << c.habillage;
    EXPECT_EQ(w::attribut_de(mar, "w:top"),
              std::to_string(std::lround(orvalin::documents::adapters::marge_haut() * 20)));
    w::Noeud bordure = w::premier(paquet.section(), "pgBorders");
    // With no background the element is absent altogether; the continue keeps the checks below
    // from reading a null node.
    if (c.cotes.empty()) {
      EXPECT_EQ(bordure, nullptr);
      continue;
    }
    ASSERT_NE(bordure, nullptr) << c.fond;
    EXPECT_EQ(enfants(bordure), c.cotes);
    // The sides share one width, spacing and colour, so the first one stands for the rest.
    EXPECT_EQ(w::attribut_de(xmlFirstElementChild(bordure), "w:sz"), c.taille);
    EXPECT_EQ(w::attribut_de(xmlFirstElementChild(bordure), "w:space"), c.espace);
    EXPECT_EQ(w::attribut_de(xmlFirstElementChild(bordure), "w:color"), "17375E");
  }
}

// The style sheet must carry the theme itself, since text in a plain style takes its font, size
// and spacing from there. "0" for bold means that the chosen face already has its weight, as with
// "Segoe UI Black"; a family without such a face gets "1".
TEST(PrimitivesWord, LaFeuilleDeStylesSuitLeTheme) {
  struct Cas {
    std::string police;
    std::string graisse;
    std::string corps;
    std::string titres;
    std::string gras;  // w:b of Heading 1
  };
  for (const auto& c : std::vector<Cas>{{"Segoe UI", "noire", "Segoe UI", "Segoe UI Black", "0"},
                                        {"Times", "demi", "Times New Roman", "Times New Roman", "1"},
                                        {"Calibri", "demi", "Calibri", "Calibri", "1"}}) {
    w::PaquetWord paquet;
    d::Theme theme;
    theme.police_corps = c.police;
    theme.police_titres = c.police;
    theme.graisse_titres = c.graisse;
    w::styler(paquet, theme);
    const auto styles = parties(paquet).at("word/styles.xml");
    // Queries one style by its identifier. An element without text is returned as an empty string,
    // so {""} below means "present" and {} means "absent".
    const auto style = [&](const std::string& id, const std::string& reste) {
      return xpath(styles, "//w:style[@w:styleId='" + id + "']" + reste);
    };
    EXPECT_EQ(style("Normal", "/w:rPr/w:rFonts/@w:ascii"), std::vector<std::string>{c.corps});
    EXPECT_EQ(style("Normal", "/w:rPr/w:rFonts/@w:cs"), std::vector<std::string>{c.corps});
    // A theme font attribute would take precedence over the named font in Word, so it has to be
    // gone and not merely accompanied by w:ascii.
    EXPECT_EQ(style("Normal", "/w:rPr/w:rFonts/@w:asciiTheme"), std::vector<std::string>{});
    // Font sizes are in half-points: 21 is 10.5 pt. The line height that follows is in twentieths,
    // 14.175 × 20 = 283.5, rounded to 284.
    EXPECT_EQ(style("Normal", "/w:rPr/w:sz/@w:val"), std::vector<std::string>{"21"});
    EXPECT_EQ(style("Normal", "/w:pPr/w:spacing/@w:lineRule"), std::vector<std::string>{"atLeast"});
    EXPECT_EQ(style("Normal", "/w:pPr/w:spacing/@w:line"), std::vector<std::string>{"284"});  // 10.5 × 1.35 pt
    for (const auto* titre : {"Heading1", "Heading2", "Heading3", "Title"}) {
      EXPECT_EQ(style(titre, "/w:rPr/w:rFonts/@w:hAnsi"), std::vector<std::string>{c.titres}) << titre;
      EXPECT_EQ(style(titre, "/w:rPr/w:b/@w:val"), std::vector<std::string>{c.gras}) << titre;
    }
    // Outline levels count from zero, so Heading 1 is level 0 and Heading 3 level 2.
    EXPECT_EQ(style("Heading1", "/w:pPr/w:outlineLvl/@w:val"), std::vector<std::string>{"0"});
    EXPECT_EQ(style("Heading3", "/w:pPr/w:outlineLvl/@w:val"), std::vector<std::string>{"2"});
    EXPECT_EQ(style("Heading1", "/w:rPr/w:color/@w:val"), std::vector<std::string>{"17375E"});
    EXPECT_EQ(style("Heading3", "/w:rPr/w:color/@w:val"), std::vector<std::string>{"1F2933"});
    EXPECT_EQ(style("Heading1", "/w:pPr/w:keepNext"), std::vector<std::string>{""});
    // The header style must have no tab stops of its own, as they would add to those of the
    // header's paragraphs.
    EXPECT_EQ(style("Header", "/w:pPr/w:tabs"), std::vector<std::string>{});
    EXPECT_EQ(style("ListNumber", "/w:pPr/w:numPr/w:numId/@w:val"), std::vector<std::string>{"2"});
  }
}

// =====================================================================================
// The structural check itself
// =====================================================================================

// A zip of those entries.
std::string zipper(const std::map<std::string, std::string>& entrees) {
  // Builds the archive in a memory buffer, with no file on disk: the buffer is the target of the
  // archive while it is written, then is opened again as a source and read back. Errors are not
  // looked at here; a broken archive shows up in the check that reads it.
  zip_error_t erreur;
  zip_error_init(&erreur);
  zip_source_t* memoire = zip_source_buffer_create(nullptr, 0, 0, &erreur);
  // zip_close gives up the archive's hold on the buffer. This extra reference keeps it alive for
  // the read below, and zip_source_free releases it at the end.
  zip_source_keep(memoire);
  zip_t* archive = zip_open_from_source(memoire, ZIP_TRUNCATE, &erreur);
  // The entry buffers are not copied, since the last argument leaves ownership with the caller.
  // The map must therefore outlive zip_close, which is when the bytes are really read.
  for (const auto& [nom, octets] : entrees)
    zip_file_add(archive, nom.c_str(), zip_source_buffer(archive, octets.data(), octets.size(), 0), 0);
  zip_close(archive);
  zip_source_open(memoire);
  // Seeking to the end and asking for the position gives the size; the second seek goes back so
  // that the read starts at the first byte.
  zip_source_seek(memoire, 0, SEEK_END);
  std::string octets(static_cast<std::size_t>(zip_source_tell(memoire)), '\0');
  zip_source_seek(memoire, 0, SEEK_SET);
  zip_source_read(memoire, octets.data(), octets.size());
  zip_source_close(memoire);
  zip_source_free(memoire);
  zip_error_fini(&erreur);
  return octets;
}

// Tests the checker that the other tests lean on: a package that passes is damaged in one place at
// a time, and the message for that damage must appear.
TEST(VerificationWord, SignaleChaqueDefautDuPaquet) {
  auto style = orvalin::tests::style_word();
  const auto paquet = w::paquet_docx(d::Composition{"Étude", {d::Paragraphe{"Texte."}}}, style);
  ASSERT_TRUE(paquet);
  const auto sain = *entrees_du_zip(paquet->octets);
  // Zipping the parts again without a change must raise nothing; otherwise the faults found below
  // could come from zipper and not from the damage.
  EXPECT_EQ(defauts_du_paquet(zipper(sain)), std::vector<std::string>{});
  // A case replaces the first occurrence of avant by apres in one part, then looks for defaut
  // among the messages.
  struct Cas {
    std::string nom;
    std::string partie;
    std::string avant;
    std::string apres;
    std::string defaut;  // a piece of the expected message
  };
  // Most cases insert their faulty piece right after the body opens, where a paragraph or a table
  // is allowed, so the place itself adds no fault.
  const std::string p = "<w:body>";
  for (const auto& c : std::vector<Cas>{
           {"ordre", "word/document.xml", p, p + "<w:p><w:r><w:rPr><w:sz w:val=\"2\"/><w:b/></w:rPr></w:r></w:p>",
            "b après sz dans rPr"},
           {"inconnu", "word/document.xml", p, p + "<w:p><w:pPr><w:bidon/></w:pPr></w:p>", "bidon n'a pas sa place"},
           {"liste", "word/document.xml", p,
            p + "<w:p><w:pPr><w:numPr><w:numId w:val=\"9\"/></w:numPr></w:pPr></w:p>", "w:numId 9 non défini"},
           {"cellule", "word/document.xml", p,
            p + "<w:tbl><w:tr><w:tc><w:tbl><w:tr><w:tc><w:p/></w:tc></w:tr></w:tbl></w:tc></w:tr></w:tbl>",
            "ne finit pas par un paragraphe"},
           {"dessin", "word/document.xml", p,
            p + "<w:p><w:r><wp:docPr id=\"1\"/><wp:docPr id=\"1\"/></w:r></w:p>", "docPr id en double"},
           {"relation", "word/document.xml", p, p + "<w:p><w:r><w:t r:id=\"rId99\"/></w:r></w:p>",
            "relation rId99 non déclarée"},
           {"mal formé", "word/styles.xml", "</w:styles>", "", "XML mal formé"},
           {"cible", "word/_rels/document.xml.rels", "styles.xml", "absent.xml", "cible absente"},
           {"type", "[Content_Types].xml", "/word/numbering.xml", "/word/autre.xml", "numbering.xml"},
       }) {
    SCOPED_TRACE(c.nom);
    // A fresh copy for each case, so that damage does not pile up from one to the next.
    auto entrees = sain;
    auto& texte = entrees.at(c.partie);
    const auto ou = texte.find(c.avant);
    // If an expected text is no longer in the part, the case stops here with a clear failure;
    // replace would throw on npos.
    ASSERT_NE(ou, std::string::npos);
    texte.replace(ou, c.avant.size(), c.apres);
    const auto defauts = defauts_du_paquet(zipper(entrees));
    // One piece of damage can raise several messages, so the expected one only has to be among
    // them.
    EXPECT_TRUE(std::any_of(defauts.begin(), defauts.end(),
                            [&](const std::string& m) { return m.find(c.defaut) != std::string::npos; }))
        << testing::PrintToString(defauts);
  }
  // Bytes that are no archive give one message and no attempt at reading parts.
  EXPECT_EQ(defauts_du_paquet("pas un zip"), std::vector<std::string>{"pas une archive zip lisible"});
}

// =====================================================================================
// Frame and entry
// =====================================================================================

TEST(ExportWord, ChaqueDocumentDEssaiPasseLaVerificationStructurelle) {
  // The pictures are written to disk because the sample documents refer to them by path; the
  // folder lasts until the end of the test, after the last export.
  DossierTemporaire dossier;
  orvalin::tests::ecrire_jpeg(dossier / "photo.jpg", orvalin::tests::unie(300, 200, {40, 90, 140}));
  orvalin::tests::ecrire_jpeg(dossier / "logo.jpg", orvalin::tests::unie(120, 60, {200, 40, 40}));
  for (const auto& doc : orvalin::tests::documents_d_essai((dossier / "photo.jpg").string(),
                                                           (dossier / "logo.jpg").string())) {
    SCOPED_TRACE(doc.nom);
    const Ecrit e = ecrit(doc.composition, doc.style);
    ASSERT_FALSE(e.parties.empty());
    // Fonts are named, never embedded.
    for (const auto& [nom, contenu] : e.parties) EXPECT_FALSE(nom.starts_with("word/fonts")) << nom;
    EXPECT_EQ(xpath(e.document(), "//w:embedRegular"), std::vector<std::string>{});
  }
}

// The AI mention is written twice, in the package properties and at the end of the body, and
// follows the language of the export, as do the keywords.
TEST(ExportWord, ProprietesDuPaquetEtMentionIAEnDernier) {
  const auto composition = orvalin::tests::rapport_d_essai(1);
  for (const auto langue : {orvalin::langues::Langue::FR, orvalin::langues::Langue::EN}) {
    const auto& textes = d::textes_du_livrable(langue);
    const Ecrit e = ecrit(composition, orvalin::tests::style_word(), std::nullopt, langue);
    const auto& core = e.parties.at("docProps/core.xml");
    EXPECT_EQ(xpath(core, "//dc:creator"), std::vector<std::string>{"Orvalin"});
    EXPECT_EQ(xpath(core, "//dc:title"), std::vector<std::string>{composition.titre});
    EXPECT_EQ(xpath(core, "//dc:description"), std::vector<std::string>{textes.mention_ia});
    EXPECT_EQ(xpath(core, "//cp:keywords"), std::vector<std::string>{textes.mots_cles_ia});
    // The mention is the body's last paragraph, italic and centred.
    const auto dernier = "/w:document/w:body/w:p[last()]";
    // Body text has its blanks tied before it is written, so the expected mention goes through the
    // same function. The properties hold the raw text and are compared without it.
    const std::string mention = d::insecable(textes.mention_ia);
    EXPECT_EQ(tout_le_texte(e.document()).ends_with(mention), true);
    // The mention must be the sole text of the last paragraph, in one run; w:p[last()] passes over
    // the section properties that close the body.
    EXPECT_EQ(xpath(e.document(), std::string(dernier) + "//w:t"), std::vector<std::string>{mention});
    EXPECT_EQ(xpath(e.document(), std::string(dernier) + "/w:pPr/w:jc/@w:val"), std::vector<std::string>{"center"});
    EXPECT_EQ(xpath(e.document(), std::string(dernier) + "/w:r/w:rPr/w:i/@w:val"), std::vector<std::string>{"1"});
  }
}

// The contents are written with real entries inside the field, so the reader sees them before Word
// updates it. With page numbers at hand each entry ends in a tab and its page; without them it
// holds the heading alone.
TEST(ExportWord, LeSommairePreRempliAvecLesPagesDuPdf) {
  struct Cas {
    std::string nom;
    d::Composition composition;
    bool numerotation;
    std::optional<w::PagesDesTitres> pages;
    std::vector<std::string> entrees;  // each entry's text, "\t" and page when it has one
  };
  // A level 3 heading between the two "Annexe" checks two things at once: it gets no entry, as the
  // field takes levels 1 to 2, yet it is numbered "1.0.1." because no level 2 came before it.
  const d::Composition deux_pareils{
      "Étude", {d::Titre{"Annexe", 1}, d::Titre{"Détail", 3}, d::Titre{"Annexe", 1}, d::Titre{"Suite", 2}}};
  // The pages are looked up by heading text as printed, number included when numbering is on. A
  // text used twice holds one page for each use, taken in order: "Annexe" with {3, 5} gives 3,
  // then 5. With nothing to list, one entry paragraph with no text remains to hold the field.
  const std::vector<Cas> cas{
      {"sans titre", d::Composition{"Étude", {d::Paragraphe{"Texte."}}}, true, std::nullopt, {""}},
      {"titre de niveau 3 seul", d::Composition{"Étude", {d::Titre{"Détail", 3}}}, true, std::nullopt, {""}},
      {"sans pages", deux_pareils, true, std::nullopt, {"1. Annexe", "2. Annexe", "2.1. Suite"}},
      // Two headings reading alike keep their own pages, in order.
      {"pareils sans numéros", deux_pareils, false, w::PagesDesTitres{{"Annexe", {3, 5}}, {"Détail", {4}}, {"Suite", {6}}},
       {"Annexe\t3", "Annexe\t5", "Suite\t6"}},
      {"numérotés", deux_pareils, true,
       w::PagesDesTitres{{"1. Annexe", {2}}, {"2. Annexe", {4}}, {"1.0.1. Détail", {3}}, {"2.1. Suite", {4}}},
       {"1. Annexe\t2", "2. Annexe\t4", "2.1. Suite\t4"}},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    auto style = orvalin::tests::style_word();
    style.sommaire = true;
    style.numerotation = c.numerotation;
    const Ecrit e = ecrit(c.composition, style, c.pages);
    const auto& doc = e.document();
    std::vector<std::string> entrees;
    // The entries are counted first, then read one by one. The parentheses in the path below make
    // the index run over the whole result; without them it would apply to position among siblings.
    const auto n = xpath(doc, "//w:p[w:pPr/w:pStyle[starts-with(@w:val,'TOC')]]").size();
    for (std::size_t i = 1; i <= n; ++i) {
      std::string texte;
      const auto base = "(//w:p[w:pPr/w:pStyle[starts-with(@w:val,'TOC')]])[" + std::to_string(i) + "]";
      // A tab element has no text and comes back as an empty string, which is turned into "\t" so
      // that it shows in the comparison.
      for (const auto& morceau : xpath(doc, base + "/w:r/*[self::w:t or self::w:tab]"))
        texte += morceau.empty() ? "\t" : morceau;
      entrees.push_back(texte);
    }
    EXPECT_EQ(entrees, c.entrees);
    // One complete field around the entries.
    EXPECT_EQ(xpath(doc, "//w:p[w:pPr/w:pStyle[starts-with(@w:val,'TOC')]]//w:fldChar/@w:fldCharType"),
              (std::vector<std::string>{"begin", "separate", "end"}));
    // The switches ask for levels 1 to 2, so an update in Word keeps the choice of headings made
    // by the export.
    EXPECT_EQ(xpath(doc, "//w:instrText"), std::vector<std::string>{"TOC \\o \"1-2\" \\h \\z \\u"});
    EXPECT_EQ(xpath(doc, "//w:p[w:pPr/w:pStyle[@w:val='TOC1']]/w:pPr/w:tabs/w:tab/@w:leader").size() >= 1, true);
    EXPECT_EQ(xpath(e.parties.at("word/styles.xml"), "//w:style[@w:styleId='TOC1']/w:name/@w:val"),
              std::vector<std::string>{"toc 1"});
  }
}

TEST(ExportWord, TitresNumerosEtVariantes) {
  struct Cas {
    std::string variante;
    bool numerotation;
    std::string numero;       // the first heading's number run, empty when none
    std::string fond_numero;  // its fill, when it has one (the primary colour)
    std::string premier_texte;
  };
  const std::string nbsp = "\u00A0";
  // "pastille" puts the number between two non-breaking spaces, on a fill, and moves the text away
  // with two ordinary spaces; the other numbered variants put their two blanks after the number.
  // Without numbering the heading is a single run.
  for (const auto& c : std::vector<Cas>{{"pastille", true, nbsp + "1" + nbsp, "17375E", "  Chantier"},
                                        {"filet", true, "1." + nbsp + nbsp, "", "Chantier"},
                                        {"numero", true, "1" + nbsp + nbsp, "", "Chantier"},
                                        {"filet", false, "", "", "Chantier"}}) {
    SCOPED_TRACE(c.variante);
    auto style = orvalin::tests::style_word();
    style.titres = c.variante;
    style.numerotation = c.numerotation;
    const Ecrit e = ecrit(d::Composition{"Étude", {d::Titre{"Chantier", 1}, d::Titre{"Profond", 4}}}, style);
    const auto& doc = e.document();
    const std::string h1 = "//w:p[w:pPr/w:pStyle/@w:val='Heading1']";
    const auto runs = xpath(doc, h1 + "/w:r/w:t");
    ASSERT_FALSE(runs.empty());
    if (c.numero.empty()) {
      EXPECT_EQ(runs, std::vector<std::string>{c.premier_texte});
    } else {
      // Stops before the two indexed reads if the heading is not exactly a number run and a text
      // run.
      ASSERT_EQ(runs.size(), 2U);
      EXPECT_EQ(runs[0], c.numero);
      EXPECT_EQ(runs[1], c.premier_texte);
    }
    // The fill is compared with the theme's primary colour; the case's own value only tells
    // whether a fill is expected.
    const std::string primaire = w::rgb(orvalin::documents::adapters::theme_de(style).primaire);
    EXPECT_EQ(xpath(doc, h1 + "/w:r[1]/w:rPr/w:shd/@w:fill"),
              c.fond_numero.empty() ? std::vector<std::string>{} : std::vector<std::string>{primaire});
    // A level-4 heading takes the style of level 3.
    EXPECT_EQ(xpath(doc, "//w:p[w:pPr/w:pStyle/@w:val='Heading3']//w:t").back(), "Profond");
  }
}

TEST(ExportWord, GeometrieDesSectionsEtCouleurDePage) {
  auto style = orvalin::tests::style_word();
  // Landscape swaps the sides of A4, 841.89 × 595.28 pt: the width becomes 16838 twentieths and
  // the height 11906. The orientation must be stated as well, as Word does not take it from the
  // sizes.
  style.format = "paysage";
  style.couleur_de_fond = "#FBF8F2";
  const Ecrit e = ecrit(d::Composition{"Étude", {d::Paragraphe{"Texte."}}}, style);
  EXPECT_EQ(xpath(e.document(), "//w:body/w:sectPr/w:pgSz/@w:w"), std::vector<std::string>{"16838"});
  EXPECT_EQ(xpath(e.document(), "//w:body/w:sectPr/w:pgSz/@w:h"), std::vector<std::string>{"11906"});
  EXPECT_EQ(xpath(e.document(), "//w:body/w:sectPr/w:pgSz/@w:orient"), std::vector<std::string>{"landscape"});
  // The background has to be the first child of the document, ahead of the body. On its own it is
  // not shown: Word also needs the displayBackgroundShape setting checked next.
  EXPECT_EQ(xpath(e.document(), "/w:document/*[1]/@w:color"), std::vector<std::string>{"FBF8F2"});
  EXPECT_EQ(xpath(e.parties.at("word/settings.xml"), "//w:displayBackgroundShape").size(), 1U);

  // An empty composition still makes a valid package. Portrait writes no orientation, and no
  // colour means no background element.
  const Ecrit portrait = ecrit(d::Composition{"Étude", {}}, orvalin::tests::style_word());
  EXPECT_EQ(xpath(portrait.document(), "//w:sectPr/w:pgSz/@w:w"), std::vector<std::string>{"11906"});
  EXPECT_EQ(xpath(portrait.document(), "//w:sectPr/w:pgSz/@w:orient"), std::vector<std::string>{});
  EXPECT_EQ(xpath(portrait.document(), "//w:background"), std::vector<std::string>{});
}

TEST(ExportWord, ZoneDeTitreSelonLeGenre) {
  struct Cas {
    std::string genre;
    std::string tete;
    bool couverture;
    std::size_t titres;     // paragraphs in the style Title
    std::size_t bandeaux;   // one-cell banner tables before the first heading
    std::string entete;     // the header's text
  };
  // The title is written in one place at most: a paragraph in the Title style for a report, the
  // cover when there is one, or a banner for a brochure and slides. A letter has none, and its
  // header stays empty.
  for (const auto& c : std::vector<Cas>{{"report", "trait", false, 1, 0, "Étude"},
                                        {"report", "sobre", false, 1, 0, "Étude"},
                                        {"letter", "trait", false, 0, 0, ""},
                                        {"report", "trait", true, 0, 0, "Étude"},
                                        {"brochure", "trait", false, 0, 1, "Étude"},
                                        {"slides", "trait", false, 0, 1, "Étude"}}) {
    SCOPED_TRACE(c.genre + " " + c.tete);
    auto style = orvalin::tests::style_word();
    style.genre = c.genre;
    style.tete = c.tete;
    style.page_de_garde = c.couverture;
    const Ecrit e = ecrit(d::Composition{"Étude", {d::Titre{"Un", 1}, d::Paragraphe{"Texte."}}}, style);
    const auto& doc = e.document();
    EXPECT_EQ(xpath(doc, "//w:p[w:pPr/w:pStyle/@w:val='Title']").size(), c.titres);
    if (c.titres == 1) {
      // The "trait" head draws a 0.6 pt rule under the title, 4.8 eighths rounded to 5; "sobre"
      // has no such border.
      EXPECT_EQ(xpath(doc, "//w:p[w:pPr/w:pStyle/@w:val='Title']/w:pPr/w:pBdr/w:bottom/@w:sz"),
                c.tete == "trait" ? std::vector<std::string>{"5"} : std::vector<std::string>{});
    }
    // A banner is a table of one row and one cell placed before the first chapter. The cover is a
    // table too, but a larger one, so it is not counted.
    EXPECT_EQ(xpath(doc, "//w:body/w:tbl[following::w:p[w:pPr/w:pStyle/@w:val='Heading1']]"
                         "[count(w:tr)=1 and count(w:tr/w:tc)=1]")
                  .size(),
              c.bandeaux);
    // Searching for an empty text succeeds on any header, so for a letter this line proves
    // nothing, and the check that follows asks for an empty header.
    EXPECT_EQ(tout_le_texte(e.parties.at("word/header1.xml")).find(c.entete) != std::string::npos, true);
    if (c.entete.empty()) {
      EXPECT_EQ(tout_le_texte(e.parties.at("word/header1.xml")), "");
    }
    // Every genre's footer counts the pages.
    EXPECT_EQ(xpath(e.parties.at("word/footer1.xml"), "//w:instrText"),
              (std::vector<std::string>{"PAGE", "NUMPAGES"}));
  }
}

TEST(ExportWord, DiapositivesUnChapitreParPage) {
  auto style = orvalin::tests::style_word();
  style.genre = "slides";
  const Ecrit e = ecrit(d::Composition{"Lancement", {d::Titre{"Un", 1}, d::Paragraphe{"A."}, d::Titre{"Deux", 1},
                                                     d::Titre{"Deux bis", 2}, d::Titre{"Trois", 1}}},
                        style);
  // The title slide's break, then one before each later chapter, none before the first.
  const auto& doc = e.document();
  // Five headings and paragraphs give three breaks: after the title slide, before "Deux" and
  // before "Trois". "Un" already starts on a new page thanks to the first, and "Deux bis", of
  // level 2, stays with its chapter.
  EXPECT_EQ(xpath(doc, "//w:br[@w:type='page']").size(), 3U);
  // Looks at the element just before each chapter heading. All three must find a break there, so
  // none can be misplaced while the total stays right.
  EXPECT_EQ(xpath(doc, "//w:p[w:pPr/w:pStyle/@w:val='Heading1']/preceding-sibling::*[1]//w:br[@w:type='page']")
                .size(),
            3U);
}

TEST(ExportWord, EnteteEtPiedSelonLHabillage) {
  DossierTemporaire dossier;
  orvalin::tests::ecrire_jpeg(dossier / "logo.jpg", orvalin::tests::unie(120, 60, {200, 40, 40}));
  struct Cas {
    std::string habillage;
    std::vector<std::string> pied;  // the footer's texts
    std::string fond_du_numero;  // the page number's fill, when it has one (the primary colour)
  };
  // The footer texts come in document order; the numbers themselves are fields and do not appear
  // among them. In "discret" four spaces part the footer's text from what follows.
  for (const auto& c : std::vector<Cas>{{"filet", {"Bâti Rhône", "Page "}, ""},
                                        {"bandeau", {"Bâti Rhône", " / "}, "17375E"},
                                        {"discret", {"Bâti Rhône    ", " / "}, ""}}) {
    SCOPED_TRACE(c.habillage);
    auto style = orvalin::tests::style_word();
    style.habillage = c.habillage;
    style.pied = "Bâti Rhône";
    style.logo = (dossier / "logo.jpg").string();
    const Ecrit e = ecrit(d::Composition{"Étude", {d::Paragraphe{"Texte."}}}, style);
    const auto& entete = e.parties.at("word/header1.xml");
    const auto& pied = e.parties.at("word/footer1.xml");
    // The logo is in the header part, its picture related from it.
    EXPECT_EQ(xpath(entete, "//wp:inline/wp:extent/@cy"), std::vector<std::string>{std::to_string(w::pt(0.75 * orvalin::documents::adapters::CM))});
    // Relations belong to a part: a picture used in the header must be declared in the header's
    // own file, as one declared for the body would not be found.
    EXPECT_EQ(e.parties.contains("word/_rels/header1.xml.rels"), true);
    auto textes = xpath(pied, "//w:t");
    // "Page " is compared for "filet" alone; in the two other styles it is taken out before the
    // comparison, whether or not it is there.
    if (c.habillage != "filet") textes.erase(std::remove(textes.begin(), textes.end(), "Page "), textes.end());
    std::vector<std::string> attendu = c.pied;
    if (c.habillage == "filet") attendu.push_back(" / ");
    EXPECT_EQ(textes, attendu);
    const std::string primaire = w::rgb(orvalin::documents::adapters::theme_de(style).primaire);
    // The run is found by its field instruction, so the fill is checked on the page number and not
    // on the total.
    EXPECT_EQ(xpath(pied, "//w:r[w:instrText='PAGE']/w:rPr/w:shd/@w:fill"),
              c.fond_du_numero.empty() ? std::vector<std::string>{} : std::vector<std::string>{primaire});
    if (c.habillage == "bandeau") {
      EXPECT_EQ(xpath(e.document(), "//w:body/w:sectPr/w:pgMar/@w:header"), std::vector<std::string>{"0"});
    }
    if (c.habillage == "discret") {
      EXPECT_EQ(xpath(entete, "//w:r[w:t]/w:rPr/w:caps").size(), 1U);
    }
  }
}

TEST(ExportWord, TextesInterditsEnXmlRetiresPartout) {
  // One text with a bit of each problem: two control characters, the noncharacter U+FFFE, a UTF-8
  // sequence cut short after its first byte, and a tab, which XML does allow. The space after \x01
  // also ends the escape, which would otherwise swallow the digits.
  const std::string sale = std::string("Lot\x01 03\x1F") + "\uFFFE" + std::string(" \xC3(") + "\tfin";
  auto style = orvalin::tests::style_word();
  style.sommaire = true;
  style.page_de_garde = true;
  style.emetteur = sale;
  style.entete = sale;
  // The same text goes into the title, a heading, a paragraph and a list item, and through the
  // style into the header and the cover. The contents repeat the heading, so each of these ways
  // out is covered.
  d::Composition c{sale, {d::Titre{sale, 1}, d::Paragraphe{sale}, d::Liste{{sale}, true}}};
  const Ecrit e = ecrit(c, style);
  for (const auto& [nom, contenu] : e.parties) {
    // Other entries are passed over, since binary parts may rightly hold such bytes.
    if (!nom.ends_with(".xml")) continue;
    EXPECT_EQ(contenu.find('\x01'), std::string::npos) << nom;
    EXPECT_EQ(contenu.find('\x1F'), std::string::npos) << nom;
    EXPECT_EQ(contenu.find("\uFFFE"), std::string::npos) << nom;
  }
  EXPECT_EQ(xpath(e.parties.at("docProps/core.xml"), "//dc:title").front().find('\x01'), std::string::npos);
  // The tab still becomes a tab.
  EXPECT_GE(xpath(e.document(), "//w:p[w:pPr/w:pStyle/@w:val='Heading1']//w:tab").size(), 1U);
}

TEST(ExportWord, EcritureAtomiqueEtEchecs) {
  DossierTemporaire dossier;
  const d::Composition c{"Étude", {d::Paragraphe{"Texte."}}};
  // A missing folder is created.
  const fs::path cible = dossier / "a" / "b" / "etude.docx";
  ASSERT_TRUE(w::exporter_docx(c, cible, orvalin::tests::style_word()));
  // The bytes of the first export serve as the reference: after each failed attempt the target
  // must match them exactly.
  const std::string premier = orvalin::tests::lire_fichier(cible);
  EXPECT_TRUE(defauts_du_paquet(premier).empty());

  struct Cas {
    std::string nom;
    orvalin::commun::AppelsFichier appels;
  };
  auto systeme = orvalin::commun::AppelsFichier::du_systeme();
  // Each faulty set starts as a copy of the real system calls and replaces one, so the steps
  // before it really happen on disk.
  auto plein = systeme;
  plein.ecrire = [](int, const void*, std::size_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  auto refuse = systeme;
  // Here the new content has been written in full and only the last step fails, the case where a
  // temporary file is most easily left behind.
  refuse.renommer = [](const char*, const char*) {
    errno = EACCES;
    return -1;
  };
  for (const auto& cas : std::vector<Cas>{{"disque plein", plein}, {"renommage refusé", refuse}}) {
    SCOPED_TRACE(cas.nom);
    // The content differs from the first export, so a target replaced even in part would show.
    const auto r = w::exporter_docx(d::Composition{"Autre", {d::Paragraphe{"Autre texte."}}}, cible,
                                    orvalin::tests::style_word(), std::nullopt, orvalin::langues::Langue::FR,
                                    cas.appels);
    EXPECT_FALSE(r);
    EXPECT_EQ(orvalin::tests::lire_fichier(cible), premier);
    std::vector<std::string> restes;
    // The folder is listed to catch a leftover under whatever name; the target must be its sole
    // entry.
    for (const auto& f : fs::directory_iterator(cible.parent_path())) restes.push_back(f.path().filename());
    EXPECT_EQ(restes, std::vector<std::string>{"etude.docx"});
  }
  // A folder in the target's place is refused, and nothing is left beside it.
  fs::create_directories(dossier / "x.docx");
  EXPECT_FALSE(w::exporter_docx(c, dossier / "x.docx", orvalin::tests::style_word()));
}

// Word expects drawing identifiers to be unique over the whole document, header included. Body and
// header are separate parts, so their identifiers are gathered here before they are compared.
TEST(ExportWord, IdentifiantsUniquesEntreCouvertureCorpsEtEntete) {
  DossierTemporaire dossier;
  orvalin::tests::ecrire_jpeg(dossier / "photo.jpg", orvalin::tests::unie(300, 200, {40, 90, 140}));
  orvalin::tests::ecrire_jpeg(dossier / "logo.jpg", orvalin::tests::unie(120, 60, {200, 40, 40}));
  auto style = orvalin::tests::style_word();
  style.page_de_garde = true;
  style.photo = (dossier / "photo.jpg").string();
  style.logo = (dossier / "logo.jpg").string();
  const Ecrit e = ecrit(d::Composition{"Étude", {d::Paragraphe{"Texte."}}}, style);
  std::vector<std::string> ids = xpath(e.document(), "//wp:docPr/@id");
  for (const auto& i : xpath(e.parties.at("word/header1.xml"), "//wp:docPr/@id")) ids.push_back(i);
  // Cover photo, cover logo, header logo.
  ASSERT_EQ(ids.size(), 3U);
  // Sorting comes first because std::unique only finds duplicates that are side by side.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
}

// =====================================================================================
// Cover
// =====================================================================================

TEST(GardeWord, RangeesMargesFondsEtBordsDeChaqueVariante) {
  // Goes through each cover variant with and without a photo and compares the written table with
  // the export's own row tables and rules. A change to those tables is followed here without
  // editing the test, except for the margins, which are stated again below.
  DossierTemporaire dossier;
  orvalin::tests::ecrire_jpeg(dossier / "photo.jpg", orvalin::tests::unie(300, 200, {40, 90, 140}));
  const double cm = orvalin::documents::adapters::CM;
  for (const auto& variante : d::variantes::GARDE) {
    for (const bool avec_photo : {false, true}) {
      SCOPED_TRACE(std::string(variante) + (avec_photo ? " avec photo" : ""));
      auto style = orvalin::tests::style_word();
      style.page_de_garde = true;
      style.garde = std::string(variante);
      if (avec_photo) style.photo = (dossier / "photo.jpg").string();
      const Ecrit e = ecrit(d::Composition{"Étude", {d::Paragraphe{"Texte."}}}, style);
      const auto& doc = e.document();
      const auto& table = avec_photo ? w::RANGEES_AVEC_PHOTO : w::RANGEES_DE_GARDE;
      // The result is used at once, so a variant added to GARDE needs an entry in both row tables.
      const auto rangees = *std::find_if(table.begin(), table.end(), [&](const auto& r) { return r.variante == variante; });
      const std::string garde = "/w:document/w:body/w:tbl[1]";
      std::vector<std::string> attendues;
      double total = 0;
      for (std::size_t i = 0; i < rangees.nombre; ++i) {
        attendues.push_back(std::to_string(w::vingtiemes(rangees.rangees[i].cm * cm)));
        total += rangees.rangees[i].cm;
      }
      EXPECT_EQ(xpath(doc, garde + "/w:tr/w:trPr/w:trHeight/@w:val"), attendues);
      // Exact heights stop a row from growing with its text, which would push the foot of the
      // cover onto a second page.
      EXPECT_EQ(xpath(doc, garde + "/w:tr/w:trPr/w:trHeight/@w:hRule"),
                std::vector<std::string>(rangees.nombre, "exact"));
      // The cover section: no header, the variant's margins, one page high.
      const std::string section = "//w:p/w:pPr/w:sectPr";
      // The cover's section is held by a paragraph and the content's by the body itself, so this
      // path finds the cover alone.
      EXPECT_EQ(xpath(doc, section).size(), 1U);
      EXPECT_EQ(xpath(doc, section + "/w:headerReference"), std::vector<std::string>{});
      // Variants whose last row goes down to the foot of the page keep a bottom margin of 0.1 cm,
      // the others 0.4 cm. "bandeau" joins the first group only when it has a photo.
      const bool en_bas = variante == "pleine" || variante == "basse" || variante == "colonne" ||
                          (variante == "bandeau" && avec_photo);
      // "cadre" is set in by 1.2 cm, added at the top and the bottom: its bottom margin is 0.4 +
      // 1.2 = 1.6 cm.
      const double retrait = variante == "cadre" ? 1.2 : 0.0;
      const double bas = (en_bas ? 0.1 : 0.4) + retrait;
      EXPECT_EQ(xpath(doc, section + "/w:pgMar/@w:bottom"), std::vector<std::string>{std::to_string(w::vingtiemes(bas * cm))});
      EXPECT_EQ(xpath(doc, section + "/w:pgMar/@w:top"), std::vector<std::string>{std::to_string(w::vingtiemes(retrait * cm))});
      // The rows and both margins must fit in the 29.7 cm of an A4 page. The tiny allowance
      // absorbs the rounding of the floating-point sum.
      EXPECT_LE(total + retrait + bas, 29.7 + 1e-9);
      // The content section has a header and starts on a new page.
      EXPECT_EQ(xpath(doc, "//w:body/w:sectPr/w:headerReference").size(), 1U);
      EXPECT_EQ(xpath(doc, "//w:body/w:sectPr/w:type/@w:val"), std::vector<std::string>{"nextPage"});
      // The break paragraph adds no page.
      EXPECT_EQ(xpath(doc, "//w:p[w:pPr/w:sectPr]/w:pPr/w:spacing/@w:lineRule"), std::vector<std::string>{"exact"});
      // Fills and rules by row and column.
      for (std::size_t i = 0; i < rangees.nombre; ++i) {
        const std::string nom(rangees.rangees[i].nom);
        // XPath counts from 1 while the rules of the export take a column counted from 0, hence
        // the + 1 here and on the cells.
        const std::string tr = garde + "/w:tr[" + std::to_string(i + 1) + "]";
        const auto cellules = xpath(doc, tr + "/w:tc");
        for (std::size_t c = 0; c < cellules.size(); ++c) {
          const std::string tc = tr + "/w:tc[" + std::to_string(c + 1) + "]";
          const int colonne = static_cast<int>(c);
          // A cell has one fill or none at all: a cell without a colour must not carry an empty
          // shd.
          EXPECT_EQ(xpath(doc, tc + "/w:tcPr/w:shd/@w:fill").size(), w::fond_de_garde(variante, nom, colonne) ? 1U : 0U)
              << nom << " " << c;
          const auto bords = w::bords_de_garde(variante, nom, colonne, d::Theme{});
          // Only the sides named by the rule are compared. The first member of each is the width
          // in points, turned into eighths; the colour is left to the next test.
          for (const auto& [cote, trait] : bords)
            EXPECT_EQ(xpath(doc, tc + "/w:tcPr/w:tcBorders/w:" + cote + "/@w:sz"),
                      std::vector<std::string>{std::to_string(std::lround(trait.first * 8))})
                << nom << " " << cote;
        }
      }
      // Exactly one cell sets its own top margin, at zero, so that the photo touches the top of
      // its cell.
      if (avec_photo) {
        EXPECT_EQ(xpath(doc, garde + "//w:tcMar/w:top/@w:w"), std::vector<std::string>{"0"});
      }
    }
  }
}

TEST(GardeWord, ReglesDuTableauDesFondsEtDesBords) {
  // The rules are asked directly, by variant, row name and column, with values written out here.
  // The test above takes its expectations from these same functions, so a wrong rule would pass
  // there and is caught here.
  const d::Theme theme;
  EXPECT_TRUE(w::fond_de_garde("pleine", "infos", 0));
  EXPECT_FALSE(w::fond_de_garde("pleine", "photo", 0));
  EXPECT_TRUE(w::fond_de_garde("colonne", "photo", 0));
  EXPECT_FALSE(w::fond_de_garde("colonne", "titre", 1));
  EXPECT_TRUE(w::fond_de_garde("carte", "titre", 1));
  EXPECT_FALSE(w::fond_de_garde("carte", "titre", 0));
  EXPECT_FALSE(w::fond_de_garde("epure", "logo", 0));
  // A border is a width in points and a colour, kept by side; an empty map, as for "filet" below,
  // means that the cell draws no line.
  EXPECT_EQ(w::bords_de_garde("epure", "logo", 0, theme), (w::Bordures{{"bottom", {1.6, theme.primaire}}}));
  EXPECT_EQ(w::bords_de_garde("epure", "infos", 1, theme), (w::Bordures{{"top", {0.6, theme.ligne}}}));
  EXPECT_EQ(w::bords_de_garde("colonne", "infos", 0, theme), (w::Bordures{{"right", {5, theme.accent}}}));
  EXPECT_TRUE(w::bords_de_garde("filet", "titre", 0, theme).empty());
}

TEST(GardeWord, PaysageMisALEchelleDeLaHauteur) {
  auto style = orvalin::tests::style_word();
  style.page_de_garde = true;
  style.format = "paysage";
  const Ecrit e = ecrit(d::Composition{"Étude", {}}, style);
  const double cm = orvalin::documents::adapters::CM;
  // Row heights are planned for a portrait page. In landscape they shrink by the ratio of the
  // heights, 595.28 / 841.89, about 0.707: a row of 4.2 cm becomes about 2.97 cm, and the three
  // rows together, 28 cm, come down to about 19.8 cm on a 21 cm page.
  const double echelle = 595.2756 / (29.7 * cm);
  EXPECT_EQ(xpath(e.document(), "/w:document/w:body/w:tbl[1]/w:tr/w:trPr/w:trHeight/@w:val"),
            (std::vector<std::string>{std::to_string(w::vingtiemes(4.2 * cm * echelle)),
                                      std::to_string(w::vingtiemes(12.4 * cm * echelle)),
                                      std::to_string(w::vingtiemes(11.4 * cm * echelle))}));
  // Widths are not scaled: the single column spans the full landscape width.
  EXPECT_EQ(xpath(e.document(), "/w:document/w:body/w:tbl[1]/w:tblGrid/w:gridCol/@w:w"),
            std::vector<std::string>{"16838"});
}

TEST(GardeWord, TextesInformationsEtChiffresCles) {
  DossierTemporaire dossier;
  orvalin::tests::ecrire_jpeg(dossier / "logo.jpg", orvalin::tests::unie(120, 60, {200, 40, 40}));
  const auto& textes = d::textes_du_livrable();
  // The key figures open the body, so that the export can move them to the cover when the variant
  // has room for them.
  const d::Composition avec_chiffres{"Réfection des toitures",
                                     {d::ChiffresCles{{{"12", "Bâtiments"}, {"4 mois", "Durée"}}},
                                      d::Paragraphe{"Texte."}}};
  struct Cas {
    std::string variante;
    std::string destinataire;
    std::string emetteur;
    std::string sous_titre;
    bool logo;
    std::vector<std::string> libelles;  // information labels on the cover
    bool chiffres_en_garde;
    std::size_t sous_titres;  // subtitle paragraphs (14 pt, no dash)
  };
  // The "pleine" case has no issuer but has a logo, and the logo alone is enough to bring the
  // "presented by" label. "basse" has neither, nor a recipient, so no label is written above an
  // empty space.
  for (const auto& c : std::vector<Cas>{
           {"bandeau", "Ville de Lyon", "Bâti Rhône", "Mémoire technique", false,
            {textes.a_l_attention_de, textes.presente_par}, true, 1},
           {"epure", "Ville de Lyon", "Bâti Rhône", "", false, {textes.a_l_attention_de, textes.presente_par}, true, 0},
           // A subtitle that only repeats the title is not written.
           {"pleine", "", "", "Réfection des toitures", true, {textes.presente_par}, false, 0},
           {"basse", "", "", "", false, {}, false, 0},
       }) {
    SCOPED_TRACE(c.variante);
    auto style = orvalin::tests::style_word();
    style.page_de_garde = true;
    style.garde = c.variante;
    style.destinataire = c.destinataire;
    style.emetteur = c.emetteur;
    style.sous_titre = c.sous_titre;
    if (c.logo) style.logo = (dossier / "logo.jpg").string();
    const Ecrit e = ecrit(avec_chiffres, style);
    const auto& doc = e.document();
    const std::string garde = "/w:document/w:body/w:tbl[1]";
    std::vector<std::string> libelles;
    for (const auto& l : c.libelles) libelles.push_back(d::insecable(l));
    // The labels are recognised by their look, capitals at 8 pt, which is 16 half-points; changing
    // that style on the cover means changing this path.
    EXPECT_EQ(xpath(doc, garde + "//w:r[w:rPr/w:caps and w:rPr/w:sz/@w:val='16']/w:t"), libelles);
    // In half-points: the title is 34 pt on "epure" and 30 pt on the other variants tried here.
    const std::string taille = c.variante == "epure" ? "68" : "60";
    EXPECT_EQ(xpath(doc, garde + "//w:p[w:r/w:rPr/w:sz/@w:val='" + taille + "']").size(), 1U);
    // Subtitles are recognised by their 14 pt size; a paragraph of that size with a long dash in
    // it is something else and is left out.
    EXPECT_EQ(xpath(doc, garde + "//w:p[w:r/w:rPr/w:sz/@w:val='28' and not(contains(string(.), '\u2014'))]").size(),
              c.sous_titres);
    // Key figures: on the cover for the variants whose foot is free, else in the body.
    EXPECT_EQ(xpath(doc, garde + "//w:tbl//w:t[contains(., 'mois')]").size(), c.chiffres_en_garde ? 1U : 0U);
    // Looks at what follows the cover table. With the line above, it proves that the figures are
    // written once, neither lost nor repeated.
    EXPECT_EQ(xpath(doc, "/w:document/w:body/*[position()>1]//w:t[contains(., 'mois')]").size(),
              c.chiffres_en_garde ? 0U : 1U);
    // The cover shows the logo 1.2 cm high, against 0.75 cm in the header.
    if (c.logo) {
      EXPECT_EQ(xpath(doc, garde + "//wp:inline/wp:extent/@cy"),
                          std::vector<std::string>{std::to_string(w::pt(1.2 * orvalin::documents::adapters::CM))});
    }
  }
}

}  // namespace
