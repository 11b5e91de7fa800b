// The Word export's blocks and figures, written into a package in memory and
// read back from its main part.

#include <vips/vips8>

#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/docx/blocs.hpp"
#include "documents/adapters/docx/export_docx.hpp"
#include "documents/adapters/docx/export_en_cours.hpp"
#include "documents/adapters/docx/figures.hpp"
#include "documents/adapters/docx/primitives.hpp"
#include "documents/adapters/schemas.hpp"
#include "documents/domain/textes_rendus.hpp"
#include "documents/images_d_essai.hpp"
#include "documents/paquet_word_verifie.hpp"
#include "support/dossier_temporaire.hpp"
#include "tools/tools.hpp"

namespace {

namespace fs = std::filesystem;
namespace d = orvalin::documents::domain;
namespace a = orvalin::documents::adapters;
using namespace orvalin::documents::adapters::docx;
using orvalin::tests::DossierTemporaire;

// The exporter may write this character where a reader sees a blank. `texte_de` and the last test
// turn it back into a space, so expected texts can be typed normally.
const std::string NBSP = "\u00A0";

// One export in progress over a blank package, in a theme and style.
struct Essai {
  // The order of these fields matters. Members are initialised in declaration order and `ex` is
  // built from the four above it, so it has to stay last.
  d::Theme theme;
  d::StyleDocument style;
  d::Composition composition;
  PaquetWord paquet;
  ExportEnCours ex;

  explicit Essai(d::Theme t = {}, d::StyleDocument s = {})
      : theme(std::move(t)),
        style(std::move(s)),
        ex{paquet, composition, style, theme, noms(theme.police_corps).first, noms(theme.police_corps).second,
           titres_word(theme)} {
    // Applies the theme to the blank package before a test writes its first block.
    styler(paquet, theme);
  }

  Noeud corps() { return paquet.corps(); }

  // The nodes the XPath selects under `contexte` (the document element without one).
  std::vector<Noeud> tous(const std::string& xpath, Noeud contexte = nullptr) {
    // The XPath context belongs to the document of `contexte`, not always to the main part. The
    // tests also query the styles and the numbering, which are separate XML documents.
    xmlXPathContextPtr ctx = xmlXPathNewContext(contexte ? contexte->doc : paquet.document()->doc);
    // An XPath naming a prefix that is not registered fails to evaluate. A test that uses another
    // namespace has to add it here.
    xmlXPathRegisterNs(ctx, BAD_CAST "w", BAD_CAST NS_W.data());
    xmlXPathRegisterNs(ctx, BAD_CAST "r", BAD_CAST NS_R.data());
    xmlXPathRegisterNs(ctx, BAD_CAST "pic", BAD_CAST NS_PIC.data());
    xmlXPathRegisterNs(ctx, BAD_CAST "wp", BAD_CAST NS_WP.data());
    xmlXPathRegisterNs(ctx, BAD_CAST "a", BAD_CAST NS_A.data());
    // Relative paths such as `./w:tr` start from this node, but `//w:tc` starts from the root of
    // its document even when a context is passed. To search below a node, write `.//`.
    ctx->node = contexte ? contexte : paquet.document();
    xmlXPathObjectPtr obj = xmlXPathEvalExpression(BAD_CAST xpath.c_str(), ctx);
    std::vector<Noeud> sortie;
    // A failed expression gives no object and ends as an empty list, the same result as no match.
    // An expectation of zero nodes therefore needs a correctly spelled path.
    if (obj && obj->nodesetval)
      for (int i = 0; i < obj->nodesetval->nodeNr; ++i) sortie.push_back(obj->nodesetval->nodeTab[i]);
    // Frees the result set, not the elements and attributes it points to: those belong to the
    // package's documents and stay usable as long as the `Essai` lives.
    xmlXPathFreeObject(obj);
    xmlXPathFreeContext(ctx);
    return sortie;
  }
  // The text of the first node selected ("" when none): an attribute's value, an element's text.
  std::string valeur(const std::string& xpath, Noeud contexte = nullptr) {
    const auto n = tous(xpath, contexte);
    // A missing attribute and an empty one both read as "". Where the difference matters, the
    // tests count the nodes as well.
    if (n.empty()) return {};
    // libxml2 returns a copy here, which the caller has to release with `xmlFree` once it has been
    // turned into a string.
    xmlChar* t = xmlNodeGetContent(n.front());
    std::string s = t ? reinterpret_cast<const char*>(t) : "";
    xmlFree(t);
    return s;
  }
  std::size_t compte(const std::string& xpath, Noeud contexte = nullptr) { return tous(xpath, contexte).size(); }
  // A paragraph's text, no-break spaces read as blanks.
  std::string texte_de(Noeud p) {
    std::string s;
    // Looks at any depth below the node, so a single run can be passed as well as a paragraph.
    // Text nodes alone are read; tabs and line breaks leave no trace.
    for (Noeud t : tous(".//w:t", p)) {
      xmlChar* c = xmlNodeGetContent(t);
      s += reinterpret_cast<const char*>(c);
      xmlFree(c);
    }
    // Each pass replaces the first no-break space left. It ends because the blank put in its place
    // cannot match again.
    for (auto i = s.find(NBSP); i != std::string::npos; i = s.find(NBSP)) s.replace(i, NBSP.size(), " ");
    return s;
  }
  std::vector<std::string> textes_des_paragraphes(Noeud contexte) {
    std::vector<std::string> v;
    // Takes direct children only. Called on the body, it skips paragraphs inside tables; called on
    // a cell, it skips those of a nested table.
    for (Noeud p : tous("./w:p", contexte)) v.push_back(texte_de(p));
    return v;
  }
};

// A theme whose usable width is 453.5 pt (2.5 cm margins on A4).
d::Theme theme_a_marges_de(double cm) {
  d::Theme t;
  // Sets the side margins alone; the others keep the theme's defaults.
  t.marge_gauche = cm;
  t.marge_droite = cm;
  return t;
}

// --- Lists -------------------------------------------------------------------------------

TEST(BlocsWord, chaque_liste_numerotee_repart_de_un_par_sa_propre_numerotation) {
  Essai e;
  textes(e.ex, e.corps(),
         {d::Liste{.elements = {"Dépose", "Repose"}, .numerotee = true}, d::Paragraphe{.texte = "Entre deux."},
          d::Liste{.elements = {"Nettoyage"}, .numerotee = true}},
         e.theme);
  // The predicate keeps list paragraphs and drops "Entre deux.", so indices 0 and 1 are the first
  // list's items and index 2 the second list's single one.
  const auto numerotes = e.tous("//w:body/w:p[w:pPr/w:numPr]");
  ASSERT_EQ(numerotes.size(), 3u);
  const std::string premiere = e.valeur("./w:pPr/w:numPr/w:numId/@w:val", numerotes[0]);
  const std::string seconde = e.valeur("./w:pPr/w:numPr/w:numId/@w:val", numerotes[2]);
  EXPECT_EQ(e.valeur("./w:pPr/w:numPr/w:numId/@w:val", numerotes[1]), premiere);
  // Sharing one instance would make "Nettoyage" number 3 instead of 1.
  EXPECT_NE(premiere, seconde);
  // The abstract list of the style `List Number`, restarted at 1 by each instance.
  const std::string du_style =
      e.valeur("//w:style[w:name/@w:val='List Number']/w:pPr/w:numPr/w:numId/@w:val", e.paquet.styles());
  ASSERT_FALSE(du_style.empty());
  // Follows the chain from the style to its numbering instance and from there to the abstract
  // list, which holds the number format that both lists must share.
  const std::string abstraite = e.valeur("//w:num[@w:numId='" + du_style + "']/w:abstractNumId/@w:val",
                                         e.paquet.numerotation());
  ASSERT_FALSE(abstraite.empty());
  for (const auto& id : {premiere, seconde}) {
    const std::string num = "//w:num[@w:numId='" + id + "']";
    EXPECT_EQ(e.valeur(num + "/w:abstractNumId/@w:val", e.paquet.numerotation()), abstraite);
    // The override is what restarts the count. In Word, instances of the same abstract list
    // without it go on from the previous number.
    EXPECT_EQ(e.valeur(num + "/w:lvlOverride[@w:ilvl='0']/w:startOverride/@w:val", e.paquet.numerotation()), "1");
  }
  // Level 0 is the outermost, and the start override above is written for that level alone.
  for (Noeud p : numerotes) EXPECT_EQ(e.valeur("./w:pPr/w:numPr/w:ilvl/@w:val", p), "0");
}

TEST(BlocsWord, dans_une_cellule_les_listes_portent_leurs_marques_en_texte) {
  Essai e;
  // Gives two cells of equal width, filled separately below, so a numbered and a plain list can be
  // compared in one table.
  auto [gauche, droite] = deux_cellules(e.ex, 0.5, e.theme);
  textes(e.ex, gauche, {d::Liste{.elements = {"Dépose", "Repose"}, .numerotee = true}}, e.theme);
  textes(e.ex, droite, {d::Liste{.elements = {"Échafaudage"}}}, e.theme);
  // Called once the cell has its content. The exact lists expected below leave no room for a stray
  // empty paragraph.
  vider(gauche);
  vider(droite);
  // No paragraph in the document uses Word's numbering: inside a cell the mark is typed text, so
  // nothing has to be restarted.
  EXPECT_EQ(e.compte("//w:numPr"), 0u);
  EXPECT_EQ(e.textes_des_paragraphes(gauche), (std::vector<std::string>{"1. Dépose", "2. Repose"}));
  EXPECT_EQ(e.textes_des_paragraphes(droite), (std::vector<std::string>{"• Échafaudage"}));
  // The mark is a run of its own, with its own colour, ahead of the item's text.
  EXPECT_EQ(e.valeur("./w:p[1]/w:r[1]/w:rPr/w:color/@w:val", gauche), "D9772B");
  EXPECT_EQ(e.valeur("./w:p[1]/w:r[1]/w:t", gauche), "1. ");
}

// --- Tables ------------------------------------------------------------------------------

std::vector<std::vector<std::string>> tableau_de(std::size_t corps, bool entete) {
  std::vector<std::vector<std::string>> lignes;
  if (entete) lignes.push_back({"Poste", "Montant"});
  // The second column is purely numeric (0, 10, 20…), which makes it eligible for right alignment.
  // With `corps` at 0 and a header, the table is the header row alone.
  for (std::size_t i = 0; i < corps; ++i) lignes.push_back({"Poste " + std::to_string(i + 1), std::to_string(i * 10)});
  return lignes;
}

TEST(BlocsWord, les_petits_tableaux_tiennent_sur_une_page_les_grands_gardent_leur_entete) {
  struct Cas {
    std::size_t corps;
    bool entete;
    std::vector<bool> tenues;  // per row: its paragraphs keep with the next
  };
  // Eight body rows are the limit. Up to there each row but the last keeps with the next, so the
  // table stays on one page: 8 rows and a header give eight true, then false. From nine on, the
  // header alone is tied to the first row, and without a header nothing is.
  const std::vector<Cas> cas{
      {8, true, {true, true, true, true, true, true, true, true, false}},
      {9, true, {true, false, false, false, false, false, false, false, false, false}},
      {0, true, {false}},
      {8, false, {true, true, true, true, true, true, true, false}},
      {9, false, std::vector<bool>(9, false)},
      {2000, true, std::vector<bool>(2001, false)},  // only the header keeps with the first row
  };
  for (auto c : cas) {
    if (c.corps == 2000) c.tenues[0] = true;
    Essai e;
    Noeud tbl = tableau_du_theme(e.ex, e.corps(), tableau_de(c.corps, c.entete), e.theme, {.entete = c.entete});
    const auto rangees = e.tous("./w:tr", tbl);
    // Comes before the loop because `c.tenues` is indexed by row number.
    ASSERT_EQ(rangees.size(), c.tenues.size());
    for (std::size_t r = 0; r < rangees.size(); ++r) {
      // Whatever the table's length, a row is not split between two pages.
      EXPECT_EQ(e.compte("./w:trPr/w:cantSplit", rangees[r]), 1u);
      // This mark makes Word repeat the row at the top of each page, so it belongs on the first
      // row and only when the table has a header.
      EXPECT_EQ(e.compte("./w:trPr/w:tblHeader", rangees[r]), c.entete && r == 0 ? 1u : 0u);
      // Each row has two cells of one paragraph, so a tied row counts 2 and a free one 0.
      EXPECT_EQ(e.compte(".//w:p[w:pPr/w:keepNext]", rangees[r]), c.tenues[r] ? 2u : 0u)
          << c.corps << " rangées, rangée " << r;
    }
    // With no body row there are no values to judge a column by, so even "Montant" is not
    // right-aligned.
    if (c.corps == 0) {
      EXPECT_EQ(e.compte(".//w:jc[@w:val='right']", tbl), 0u);
    }
  }
}

TEST(BlocsWord, tableau_plein_alterne_statut_et_total) {
  Essai e;  // `plein` is the default variant
  const std::vector<std::vector<std::string>> lignes{
      {"Lot", "Montant"}, {"Gros œuvre", "1200"}, {"Vigilance : délai", "300"}, {"Charpente", "450"},
      {"Total", "1950"}};
  // `totaux` counts body rows from zero, without the header: 3 is "Total", which is row 4 of the
  // table as `fond` and `trait` count it, and `w:tr[5]` in XPath.
  Noeud tbl = tableau_du_theme(e.ex, e.corps(), lignes, e.theme, {.entete = true, .totaux = {3}});
  // Takes zero-based row and column and adds 1 to each, since XPath positions start at 1. An
  // absent shading reads as "".
  const auto fond = [&](int r, int c) {
    return e.valeur("./w:tr[" + std::to_string(r + 1) + "]/w:tc[" + std::to_string(c + 1) + "]/w:tcPr/w:shd/@w:fill",
                    tbl);
  };
  const auto trait = [&](int r, int c, const std::string& cote, const std::string& quoi) {
    return e.valeur("./w:tr[" + std::to_string(r + 1) + "]/w:tc[" + std::to_string(c + 1) + "]/w:tcPr/w:tcBorders/w:" +
                        cote + "/@w:" + quoi,
                    tbl);
  };
  EXPECT_EQ(fond(0, 0), "17375E");
  // Body rows alternate starting with a plain one: the first has no fill, the second has one, the
  // third has none.
  EXPECT_EQ(fond(1, 0), "");
  // "Vigilance : délai" is recognised as a status from the cell's own text. It colours that cell
  // alone; its neighbour keeps the alternate fill.
  EXPECT_EQ(fond(2, 0), "FFF0D2");  // the status fill over the alternate one
  EXPECT_EQ(fond(2, 1), "EEF3F8");
  EXPECT_EQ(fond(3, 1), "");
  EXPECT_EQ(fond(4, 0), "EEF3F8");  // total row
  // Border sizes are in eighths of a point: 6 is 0.75 pt above the total, 8 is 1 pt below it and 3
  // is 0.375 pt between ordinary rows.
  EXPECT_EQ(trait(4, 0, "top", "sz"), "6");
  EXPECT_EQ(trait(4, 0, "top", "color"), "17375E");
  EXPECT_EQ(trait(4, 1, "bottom", "sz"), "8");
  EXPECT_EQ(trait(1, 1, "bottom", "sz"), "3");
  EXPECT_EQ(trait(1, 1, "bottom", "color"), "D3DCE6");
  // A line between two rows is written once, as the bottom of the upper row. The row below has its
  // top set to nil, here under the header's bottom line.
  EXPECT_EQ(trait(1, 1, "top", "val"), "nil");
  EXPECT_EQ(trait(0, 0, "bottom", "sz"), "3");
  // Both cells of the total are bold, while the first body row has no bold run at all.
  EXPECT_EQ(e.compte("./w:tr[5]//w:r/w:rPr/w:b", tbl), 2u);
  EXPECT_EQ(e.compte("./w:tr[2]//w:r/w:rPr/w:b", tbl), 0u);
  EXPECT_EQ(e.valeur("./w:tr[1]/w:tc[1]//w:r/w:rPr/w:color/@w:val", tbl), "FFFFFF");
  // The amounts' column right-aligned, the labels' not.
  EXPECT_EQ(e.valeur("./w:tr[3]/w:tc[2]/w:p/w:pPr/w:jc/@w:val", tbl), "right");
  EXPECT_EQ(e.valeur("./w:tr[3]/w:tc[1]/w:p/w:pPr/w:jc/@w:val", tbl), "");
  // Cell margins of 4.5 pt at the sides, 3 pt above and below; the indent matches.
  EXPECT_EQ(e.valeur("./w:tblPr/w:tblCellMar/w:left/@w:w", tbl), "90");
  EXPECT_EQ(e.valeur("./w:tblPr/w:tblCellMar/w:top/@w:w", tbl), "60");
  EXPECT_EQ(e.valeur("./w:tblPr/w:tblInd/@w:w", tbl), "90");
  // A small empty paragraph follows the table.
  Noeud apres = xmlNextElementSibling(tbl);
  ASSERT_NE(apres, nullptr);
  EXPECT_EQ(e.valeur("./w:pPr/w:spacing/@w:after", apres), "40");
}

TEST(BlocsWord, variantes_des_tableaux_par_leurs_filets) {
  struct Cas {
    std::string variante;
    bool entete;
    // (row, col, side) → expected sz ("" for none or nil) and fill of cell (0,0)
    std::vector<std::tuple<int, int, std::string, std::string>> traits;
    std::string fond_00;
    std::string marge_haut;
  };
  // Sizes are again in eighths of a point, so 13 is 1.625 pt and 4 is 0.5 pt. The last column is
  // the cells' top margin in twentieths: `aere` has 90, or 4.5 pt, where the other variants have
  // 60, or 3 pt.
  const std::vector<Cas> cas{
      // Fields tables (no header): `filets` draws no box, only bottom lines, the labels filled.
      {"filets", false, {{0, 0, "bottom", "4"}, {0, 0, "top", ""}, {0, 0, "left", ""}, {1, 1, "right", ""}}, "EEF3F8",
       "60"},
      {"plein", false, {{0, 0, "bottom", "4"}, {0, 0, "top", "4"}, {0, 0, "left", "4"}, {1, 1, "right", "4"},
                        {1, 0, "top", ""}}, "EEF3F8", "60"},
      {"aere", false, {{0, 0, "top", "13"}, {1, 1, "bottom", "4"}, {1, 0, "top", ""}}, "", "90"},
      {"aere", true, {{0, 0, "bottom", "13"}, {1, 0, "bottom", "3"}, {2, 0, "bottom", ""}}, "EEF3F8", "90"},
      {"filets", true, {{0, 0, "top", "11"}, {0, 0, "bottom", "6"}, {1, 0, "bottom", "3"}, {2, 1, "bottom", "10"}},
       "", "60"},
      {"grille", true, {{0, 0, "bottom", "8"}, {0, 0, "left", "4"}, {1, 1, "right", "4"}, {2, 0, "top", "4"}},
       "EEF3F8", "60"},
  };
  for (const auto& c : cas) {
    d::Theme theme;
    theme.tableaux = c.variante;
    Essai e(theme);
    // A table without a header is a list of fields, with a label on the left and its value on the
    // right. One with a header uses two body rows, so row 2 is the last and shows the closing
    // line.
    const auto lignes = c.entete ? tableau_de(2, true)
                                 : std::vector<std::vector<std::string>>{{"Client", "Mairie"}, {"Lieu", "École"}};
    Noeud tbl = tableau_du_theme(e.ex, e.corps(), lignes, e.theme, {.entete = c.entete});
    for (const auto& [r, col, cote, sz] : c.traits) {
      const std::string base = "./w:tr[" + std::to_string(r + 1) + "]/w:tc[" + std::to_string(col + 1) +
                               "]/w:tcPr/w:tcBorders/w:" + cote;
      // A side without a line is still written, as nil, so that no border is left to be inherited
      // from the table. The count tells a nil side from one that was forgotten, which `valeur`
      // alone could not.
      ASSERT_EQ(e.compte(base, tbl), 1u) << c.variante << " " << cote;  // every side written, once
      EXPECT_EQ(e.valeur(base + "/@w:val", tbl), sz.empty() ? "nil" : "single") << c.variante << r << col << cote;
      // A nil border carries no size, so the empty string in the case stands for both.
      EXPECT_EQ(e.valeur(base + "/@w:sz", tbl), sz) << c.variante << " " << r << col << cote;
    }
    EXPECT_EQ(e.valeur("./w:tr[1]/w:tc[1]/w:tcPr/w:shd/@w:fill", tbl), c.fond_00) << c.variante;
    EXPECT_EQ(e.valeur("./w:tblPr/w:tblCellMar/w:top/@w:w", tbl), c.marge_haut) << c.variante;
    if (!c.entete) {
      // In a fields table the value's cell is not filled in any variant, even where the label's
      // is.
      EXPECT_EQ(e.valeur("./w:tr[2]/w:tc[2]/w:tcPr/w:shd/@w:fill", tbl), "") << c.variante;
      // One bold label in each of the two rows.
      EXPECT_EQ(e.compte("./w:tr/w:tc[1]//w:rPr/w:b", tbl), 2u) << c.variante;
    }
  }
}

TEST(BlocsWord, tableau_titre_dans_une_cellule_prend_le_numero_suivant) {
  Essai e;
  // Pretends that two tables have been numbered already, so the caption must read 3.
  e.ex.tableau = 2;
  auto [gauche, droite] = deux_cellules(e.ex, 0.5, e.theme);
  (void)droite;
  tableau_du_bloc(e.ex, gauche,
                  d::Tableau{.colonnes = {"Lot", "Prix"}, .lignes = {{"A", "1"}}, .titre = "Prix", .source = "devis",
                             .note = "HT"},
                  e.theme);
  vider(gauche);
  // The counter lives in the export state and is advanced by the block itself, so a table inside a
  // cell moves the same sequence as one in the body.
  EXPECT_EQ(e.ex.tableau, 3);
  const auto textes_ = e.textes_des_paragraphes(gauche);
  // Guards the index `size() - 2` used below. The table's own cells are not counted, since only
  // the cell's direct paragraphs are read.
  ASSERT_GE(textes_.size(), 3u);
  EXPECT_EQ(textes_.front(), d::textes_en_cours().tableau + " 3 — Prix");
  // The source comes just before the note, and both follow the table.
  EXPECT_EQ(textes_[textes_.size() - 2], d::textes_en_cours().source + " : devis");
  EXPECT_EQ(textes_.back(), "HT");
}

// --- Callouts, key figures, columns, grids ------------------------------------------------------

TEST(BlocsWord, encadres_par_variante_et_par_style_nomme) {
  struct Cas {
    std::string variante;
    std::optional<d::StyleDEncadre> style;
    std::string fond;
    std::vector<std::pair<std::string, std::string>> traits;  // side → sz ("" : nil)
  };
  // The two styles differ by the colour of their line alone. With a white one the top border stays
  // as thin as the sides (4); with a red one it becomes a band of 24, or 3 pt.
  const d::StyleDEncadre carte_pale{.nom = "note", .forme = "carte", .fond = "#FFFFFF", .trait = "#ffffff", .rayon = {}, .ombre = {}};
  const d::StyleDEncadre carte_vive{.nom = "note", .forme = "carte", .fond = "#FFFFFF", .trait = "#C62828", .rayon = {}, .ombre = {}};
  // A side given as "" must have no size; an empty list means that the cell has no borders element
  // at all. In the last two cases the named style replaces the theme's `barre`: neither its fill
  // nor its thick left line remains.
  const std::vector<Cas> cas{
      {"barre", std::nullopt, "ECEFF2", {{"left", "24"}, {"top", ""}}},
      {"titre", std::nullopt, "ECEFF2", {{"left", "24"}, {"right", ""}}},
      {"cadre", std::nullopt, "F6F7F9", {{"left", "7"}, {"top", "7"}, {"bottom", "7"}, {"right", "7"}}},
      {"doux", std::nullopt, "EEF3F8", {}},
      {"plein", std::nullopt, "17375E", {}},
      {"barre", carte_pale, "FFFFFF", {{"top", "4"}, {"left", "4"}}},
      {"barre", carte_vive, "FFFFFF", {{"top", "24"}, {"left", "4"}}},
  };
  for (const auto& c : cas) {
    d::Theme theme;
    theme.encadres = c.variante;
    // The callout finds its style by name, "note", among those of the theme, so the theme has to
    // hold it before the export state is built.
    if (c.style) theme.styles_d_encadre = {*c.style};
    Essai e(theme);
    encadre(e.ex, d::Encadre{.texte = "Le chantier reste ouvert.", .titre = "À noter", .style = c.style ? "note" : ""},
            e.theme);
    // `at` throws when no cell was written, which fails the test here instead of reading past the
    // end.
    Noeud tc = e.tous("//w:tc").at(0);
    EXPECT_EQ(e.valeur("./w:tcPr/w:shd/@w:fill", tc), c.fond) << c.variante;
    if (c.traits.empty()) {
      EXPECT_EQ(e.compte("./w:tcPr/w:tcBorders", tc), 0u) << c.variante;
    }
    for (const auto& [cote, sz] : c.traits)
      EXPECT_EQ(e.valeur("./w:tcPr/w:tcBorders/w:" + cote + "/@w:sz", tc), sz) << c.variante << " " << cote;
    EXPECT_EQ(e.textes_des_paragraphes(tc), (std::vector<std::string>{"À noter", "Le chantier reste ouvert."}));
    // Never cut between two pages; a small paragraph follows.
    EXPECT_EQ(e.compte("//w:tr/w:trPr/w:cantSplit"), 1u);
    // Inner margins are 16 pt for `doux` and 12 pt otherwise, a named style included. In
    // twentieths that is 320 and 240.
    const double marge = c.variante == "doux" && !c.style ? 16 : 12;
    EXPECT_EQ(e.valeur("//w:tblCellMar/w:left/@w:w"), std::to_string(static_cast<int>(marge * 20)));
  }
}

TEST(BlocsWord, chiffres_cles_avec_statut_et_comparaison) {
  Essai e;
  // Comparisons and statuses go with the figures by position. "watch" is a known status, "inconnu"
  // is not.
  chiffres_cles(e.ex, e.corps(),
                d::ChiffresCles{.chiffres = {{"12", "chantiers"}, {"98 %", "délais tenus"}},
                                .comparaisons = {"+3 pts", ""},
                                .statuts = {"watch", "inconnu"}},
                e.theme);
  const auto cases = e.tous("//w:tc");
  ASSERT_EQ(cases.size(), 2u);
  EXPECT_EQ(e.valeur("./w:tcPr/w:tcBorders/w:top/@w:color", cases[0]), "E08A00");
  EXPECT_EQ(e.valeur("./w:tcPr/w:tcBorders/w:top/@w:sz", cases[0]), "20");
  // The separator is the right side of each tile except the last, where it is nil.
  EXPECT_EQ(e.valeur("./w:tcPr/w:tcBorders/w:right/@w:sz", cases[0]), "5");
  EXPECT_EQ(e.valeur("./w:tcPr/w:tcBorders/w:right/@w:val", cases[1]), "nil");
  EXPECT_EQ(e.valeur("./w:tcPr/w:tcBorders/w:top/@w:color", cases[1]), "D9772B");  // unknown status: not shown
  // The third paragraph holds the status and the comparison as two runs, each in its own colour.
  // Two spaces, no-break or not, part them at the end of the first.
  const auto troisieme = e.tous("./w:p[3]/w:r", cases[0]);
  ASSERT_EQ(troisieme.size(), 2u);
  EXPECT_EQ(e.texte_de(troisieme[0]), d::textes_en_cours().statuts.at("watch") + "  ");
  EXPECT_EQ(e.valeur("./w:rPr/w:color/@w:val", troisieme[0]), "E08A00");
  EXPECT_EQ(e.texte_de(troisieme[1]), "+3 pts");
  EXPECT_EQ(e.valeur("./w:rPr/w:color/@w:val", troisieme[1]), "5F6B7A");
  // The second tile has an empty comparison and an unknown status, so its third paragraph is not
  // written at all: only the value and the label remain.
  EXPECT_EQ(e.compte("./w:p", cases[1]), 2u);
}

TEST(BlocsWord, cartes_des_colonnes_blanches_sur_une_page_coloree) {
  // Runs once without a page colour and once with one. The cards must stand out in both cases:
  // tinted on white paper, white on coloured paper.
  for (const std::optional<std::string>& page : {std::optional<std::string>(), std::optional<std::string>("#FAF7F0")}) {
    d::StyleDocument style;
    style.couleur_de_fond = page;
    Essai e({}, style);
    colonnes(e.ex, e.corps(),
             d::Colonnes{.cellules = {{.titre = "Délai", .valeur = "6 sem."}, {.titre = "Lots", .elements = {"Toiture"}}}},
             e.theme);
    // The gutter is a real column between the two cards, so the cards are cells 1 and 3, and cell
    // 2 must stay unfilled.
    EXPECT_EQ(e.compte("//w:tblGrid/w:gridCol"), 3u);
    EXPECT_EQ(e.valeur("//w:tc[1]/w:tcPr/w:shd/@w:fill"), page ? "FFFFFF" : "FCF4EE");
    EXPECT_EQ(e.valeur("//w:tc[3]/w:tcPr/w:shd/@w:fill"), page ? "FFFFFF" : "FCF4EE");
    EXPECT_EQ(e.valeur("//w:tc[2]/w:tcPr/w:shd/@w:fill"), "");
    // A card's value stands above its title, although the title comes first in the data. Without a
    // value the card starts with the title.
    EXPECT_EQ(e.textes_des_paragraphes(e.tous("//w:tc[1]").at(0)), (std::vector<std::string>{"6 sem.", "Délai"}));
    EXPECT_EQ(e.textes_des_paragraphes(e.tous("//w:tc[3]").at(0)), (std::vector<std::string>{"Lots", "• Toiture"}));
  }
}

TEST(BlocsWord, grille_aux_largeurs_de_ses_parts) {
  Essai e(theme_a_marges_de(2.5));
  ASSERT_NEAR(a::largeur_utile(e.theme), 453.5, 0.1);
  grille(e.ex,
         d::GrilleRendue{.rangees = {{.parts = {3, 2},
                                      .cases = {{d::Paragraphe{.texte = "Gauche"}},
                                                {d::Liste{.elements = {"Un", "Deux"}, .numerotee = true}}}}}},
         e.theme);
  std::vector<std::string> colonnes_;
  for (Noeud c : e.tous("//w:tblGrid/w:gridCol")) colonnes_.push_back(e.valeur("./@w:w", c));
  // The usable width is about 9071 twentieths of a point. Less a gutter of 180, 8891 remain, split
  // 3 to 2: 5334.6 rounds to 5335 and 3556.4 to 3556. The three columns add up to 9071 again.
  EXPECT_EQ(colonnes_, (std::vector<std::string>{"5335", "180", "3556"}));
  EXPECT_EQ(e.valeur("//w:tc[1]/w:tcPr/w:tcW/@w:w"), "5335");
  // With neither cell margins nor indent, the grid's content lines up with the body text around
  // it.
  EXPECT_EQ(e.valeur("//w:tblPr/w:tblCellMar/w:left/@w:w"), "0");
  EXPECT_EQ(e.valeur("//w:tblPr/w:tblInd/@w:w"), "0");
  // Each cell starts with its content; a numbered list there has its numbers as text.
  EXPECT_EQ(e.textes_des_paragraphes(e.tous("//w:tc[1]").at(0)), std::vector<std::string>{"Gauche"});
  EXPECT_EQ(e.textes_des_paragraphes(e.tous("//w:tc[3]").at(0)), (std::vector<std::string>{"1. Un", "2. Deux"}));
  EXPECT_EQ(e.compte("//w:numPr"), 0u);
}

// --- Letter head and signatures ------------------------------------------------------------

TEST(BlocsWord, tete_de_lettre_et_mentions) {
  Essai e;
  tete_de_lettre(e.ex,
                 d::TeteDeLettre{.expediteur = "Maçonnerie Vidal",
                                 .destinataire = "Mairie de Blagnac",
                                 .lieu_date = "Toulouse, le 5 novembre 2026",
                                 .mentions = {{"Objet", "Devis"}, {"Pièces jointes", ""}}},
                 e.theme);
  const auto cases = e.tous("//w:tc");
  ASSERT_EQ(cases.size(), 2u);
  // The column is written in twentieths of a point, hence the factor of 20; the sender gets 0.55
  // of the width.
  EXPECT_EQ(e.valeur("//w:gridCol[1]/@w:w"), std::to_string(std::lround(0.55 * a::largeur_utile(e.theme) * 20)));
  EXPECT_EQ(e.textes_des_paragraphes(cases[0]), std::vector<std::string>{"Maçonnerie Vidal"});
  // The empty first paragraph sets the recipient lower than the sender, and another one parts the
  // address from the place and date.
  EXPECT_EQ(e.textes_des_paragraphes(cases[1]),
            (std::vector<std::string>{"", "Mairie de Blagnac", "", "Toulouse, le 5 novembre 2026"}));
  // Paragraphs outside the table: one after it, the two mentions, and one to close. A mention
  // without a value is its label alone, with no colon.
  const auto corps = e.textes_des_paragraphes(e.corps());
  EXPECT_EQ(corps, (std::vector<std::string>{"", "Objet : Devis", "Pièces jointes", ""}));
  // Paragraph 3 of the body is "Pièces jointes", as tables do not count among `w:p` children. Its
  // single bold run is the label.
  EXPECT_EQ(e.compte("//w:body/w:p[3]/w:r/w:rPr/w:b"), 1u);
}

TEST(BlocsWord, signataires_cote_a_cote_avec_la_place_de_signer) {
  Essai e;
  signatures(e.ex, d::Signatures{.signataires = {"Le maître d'ouvrage", "L'entreprise", "Le maître d'œuvre"},
                                 .formule = "Fait en trois exemplaires."},
             e.theme);
  const auto cases = e.tous("//w:tc");
  ASSERT_EQ(cases.size(), 3u);
  // The table only places the names side by side, so its frame is turned off.
  EXPECT_EQ(e.valeur("//w:tblBorders/w:top/@w:val"), "nil");
  for (std::size_t i = 0; i < 3; ++i) {
    const auto p = e.textes_des_paragraphes(cases[i]);
    // The name, then three empty paragraphs that leave the room to sign.
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[1] + p[2] + p[3], "");
  }
  EXPECT_EQ(e.textes_des_paragraphes(cases[1]).front(), "L'entreprise");
  // These ties keep body text together with what follows it, so that the signatures are not left
  // alone on the next page.
  EXPECT_EQ(e.compte("//w:body/w:p[w:pPr/w:keepNext]"), 2u);
  Essai seul;
  signatures(seul.ex, d::Signatures{.signataires = {"Le gérant"}}, seul.theme);
  // A single signatory still gets two cells: the name goes in the second, which pushes it to the
  // right.
  EXPECT_EQ(seul.compte("//w:tc"), 2u);
  EXPECT_EQ(seul.textes_des_paragraphes(seul.tous("//w:tc[2]").at(0)).front(), "Le gérant");
}

// --- Figures --------------------------------------------------------------------------------

TEST(FiguresWord, largeur_d_une_photo_sans_largeur_propre) {
  struct Cas {
    int l, h;
    std::string photos;
    double cm;
  };
  // The natural width is taken at 150 dots per inch, then limited to 16 cm wide and 8.5 cm high.
  // An image of 300 px is 2 inches, or 5.08 cm. One of 800 × 1200 would be 20.3 cm high, so it is
  // brought to 8.5 cm, and its width to 8.5 × 800 / 1200 = 5.67 cm. `pleine_largeur` instead
  // enlarges the small image to 16 cm.
  const std::vector<Cas> cas{
      {3000, 2000, "ajustees", 16.0},  // the landscape ceiling
      {800, 1200, "ajustees", 5.67},   // 8.5 cm high
      {300, 300, "ajustees", 5.08},    // 150 dpi
      {2000, 2000, "ajustees", 8.5},   // square: 8.5 cm high
      {300, 300, "pleine_largeur", 16.0},
  };
  for (const auto& c : cas) {
    d::Theme theme;
    theme.photos = c.photos;
    a::ImageReduite image;
    // Stored and original dimensions are set equal, as for an image that needed no reduction.
    image.largeur_px = image.largeur_d_origine = c.l;
    image.hauteur_px = image.hauteur_d_origine = c.h;
    // The function answers in points, and 72 / 2.54 of them make a centimetre.
    EXPECT_NEAR(largeur_de_figure(image, theme) / (72.0 / 2.54), c.cm, 0.005) << c.l << "×" << c.h;
  }
}

// Tests that need image files on disk. GoogleTest builds a new fixture for each test, so each has
// its own temporary folder and file names cannot clash.
class FiguresWordSurDisque : public ::testing::Test {
 protected:
  DossierTemporaire dossier;
  std::string photo(const std::string& nom, int l, int h) {
    const auto chemin = dossier / nom;
    // Writes a JPEG of one plain colour: only its size in pixels matters to these tests.
    orvalin::tests::ecrire_jpeg(chemin, orvalin::tests::unie(l, h, {90, 120, 150}));
    return chemin.string();
  }
};

TEST_F(FiguresWordSurDisque, photo_a_sa_largeur_ou_a_la_largeur_utile) {
  const auto chemin = photo("facade.jpg", 600, 400);
  struct Cas {
    std::optional<double> largeur_cm;
    double attendue_pt;
  };
  // Serves only to compute the usable width; each case writes into its own `Essai`, so that
  // paragraph positions start at 1.
  Essai e(theme_a_marges_de(2.5));
  const double utile = a::largeur_utile(e.theme);
  // A requested 20 cm is more than the usable 16 and is cut down to it; 5 cm is kept. Without a
  // request, 600 px at 150 dots per inch give 4 inches, or 288 pt.
  for (const auto& c : std::vector<Cas>{{20.0, utile}, {5.0, 5.0 * (72.0 / 2.54)}, {std::nullopt, 600 / 150.0 * 72}}) {
    Essai f(theme_a_marges_de(2.5));
    figure(f.ex, f.corps(), d::Image{.chemin = chemin, .legende = "Façade nord", .largeur_cm = c.largeur_cm}, 4,
           f.theme, utile);
    // Drawing sizes are in EMU, 12700 to the point: 288 pt is written as 3657600.
    EXPECT_EQ(f.valeur("//wp:inline/wp:extent/@cx"), std::to_string(pt(c.attendue_pt)));
    EXPECT_EQ(f.valeur("//w:body/w:p[1]/w:pPr/w:jc/@w:val"), "center");
    EXPECT_EQ(f.texte_de(f.tous("//w:body/w:p[2]").at(0)), "Figure 4 — Façade nord");
  }
}

TEST_F(FiguresWordSurDisque, image_posee_a_ses_coordonnees_de_page) {
  const auto chemin = photo("logo.jpg", 200, 100);
  Essai e;
  // The anchor holds the left offset, the top offset and the width, in centimetres. The height is
  // not given and has to come from the image's proportions.
  image_posee(e.ex, d::Image{.chemin = chemin, .legende = "Logo", .ancre = std::array{2.0, 3.0, 5.0}});
  ASSERT_EQ(e.compte("//wp:inline"), 0u);
  const auto ancres = e.tous("//w:drawing/wp:anchor");
  ASSERT_EQ(ancres.size(), 1u);
  Noeud ancre = ancres[0];
  // One centimetre is 360000 EMU, so 2 cm gives 720000, 3 cm gives 1080000 and the 5 cm width
  // gives 1800000. An image of 200 × 100 is half as high: 900000.
  EXPECT_EQ(e.valeur("./wp:positionH[@relativeFrom='page']/wp:posOffset", ancre), "720000");
  EXPECT_EQ(e.valeur("./wp:positionV[@relativeFrom='page']/wp:posOffset", ancre), "1080000");
  EXPECT_EQ(e.valeur("./wp:extent/@cx", ancre), "1800000");
  EXPECT_EQ(e.valeur("./wp:extent/@cy", ancre), "900000");
  // The file format requires most of these attributes on an anchor, so they are checked even where
  // the value is zero.
  for (const auto& [nom, val] : std::vector<std::pair<std::string, std::string>>{
           {"distT", "0"}, {"simplePos", "0"}, {"relativeHeight", "251659264"}, {"behindDoc", "0"},
           {"locked", "0"}, {"layoutInCell", "1"}, {"allowOverlap", "1"}})
    EXPECT_EQ(e.valeur("./@" + nom, ancre), val) << nom;
  std::vector<std::string> enfants;
  for (Noeud n = xmlFirstElementChild(ancre); n; n = xmlNextElementSibling(n))
    enfants.emplace_back(reinterpret_cast<const char*>(n->name));
  // The schema defines the anchor's children as a sequence, so their order is part of the contract
  // as much as their presence.
  EXPECT_EQ(enfants, (std::vector<std::string>{"simplePos", "positionH", "positionV", "extent", "effectExtent",
                                               "wrapNone", "docPr", "cNvGraphicFramePr", "graphic"}));
  // No number and no caption.
  EXPECT_EQ(e.compte("//w:body/w:p"), 1u);
  // The one paragraph just carries the drawing; the legend "Logo" given above is not printed.
  EXPECT_EQ(e.texte_de(e.tous("//w:body/w:p").at(0)), "");
}

TEST_F(FiguresWordSurDisque, image_illisible_garde_sa_legende_et_sa_source) {
  const auto abimee = dossier / "abimee.png";
  // Exists and has an image's name, but cannot be decoded. The loop treats it and the absent file
  // alike.
  orvalin::tests::ecrire_fichier(abimee, "pas une image");
  for (const std::string& chemin : std::vector<std::string>{(dossier / "absente.png").string(), abimee.string()}) {
    Essai e;
    figure(e.ex, e.corps(), d::Image{.chemin = chemin, .legende = "Façade", .source = "relevé du 3 mars"}, 2,
           e.theme, a::largeur_utile(e.theme));
    // No drawing is written, yet the caption keeps the number it was given, so references to the
    // figure still hold.
    EXPECT_EQ(e.compte("//w:drawing"), 0u);
    EXPECT_EQ(e.textes_des_paragraphes(e.corps()),
              (std::vector<std::string>{"Figure 2 — Façade", d::textes_en_cours().source + " : relevé du 3 mars"}));
    // Placed on the page, it is left out entirely.
    Essai f;
    // A picture placed on the page has no caption to preserve, so not even an empty paragraph is
    // left.
    image_posee(f.ex, d::Image{.chemin = chemin, .ancre = std::array{1.0, 1.0, 3.0}});
    EXPECT_EQ(f.compte("//w:body/w:p"), 0u);
  }
}

TEST_F(FiguresWordSurDisque, une_photo_webp_est_incorporee_en_jpeg_ou_png) {
  // The image library is set up first, because this test calls vips itself to write its source
  // file.
  orvalin::tools::initialiser_les_images();
  const auto chemin = dossier / "chantier.webp";
  // Adding constants to a black image gives a plain colour in three bands. The arithmetic yields
  // floating-point pixels, so they are cast back to bytes before saving.
  auto image = (vips::VImage::black(120, 80, vips::VImage::option()->set("bands", 3)) + std::vector<double>{40, 90, 160})
                   .cast(VIPS_FORMAT_UCHAR);
  image.webpsave(chemin.c_str());
  const auto incorporee = image_de_figure(d::Figure{d::Image{.chemin = chemin.string()}}, 400, d::Theme{});
  ASSERT_TRUE(incorporee);
  const auto& o = incorporee->octets;
  // Makes sure the signature can be read: `substr` throws when its start lies past the end.
  ASSERT_GE(o.size(), 4u);
  // Either format is accepted, but the flag must agree with the bytes: a PNG has its name in bytes
  // 1 to 3, a JPEG starts with FF D8.
  if (incorporee->png)
    EXPECT_EQ(o.substr(1, 3), "PNG");
  else
    EXPECT_EQ(o.substr(0, 2), "\xFF\xD8");
  // A WebP file carries this word in its header, so finding it would mean that the original bytes
  // were embedded unconverted.
  EXPECT_EQ(o.find("WEBP"), std::string::npos);
}

// Passes of a browser that never answers: every diagram render fails.
struct PassesMuettes final : a::PassesDuNavigateur {
  // Both passes report failure at once, without starting a process or writing the capture's file.
  std::optional<std::string> dom(const fs::path&, int, int, const a::ArretDuRendu&) override { return std::nullopt; }
  bool capture(const fs::path&, int, int, double, const fs::path&, const a::ArretDuRendu&) override { return false; }
};

TEST(FiguresWord, un_schema_sans_rendu_garde_titre_lecture_et_source) {
  // The passes are shared by the whole process, so they are replaced for this one export. The
  // cache is emptied as well: a diagram rendered earlier would otherwise be served without asking
  // the passes.
  a::utiliser_les_passes(std::make_shared<PassesMuettes>());
  a::vider_le_cache_des_rendus();
  Essai e;
  figure(e.ex, e.corps(),
         d::Schema{.nature = "flow",
                   .noeuds = {{.id = "a", .libelle = "Relevé"}, {.id = "b", .libelle = "Devis"}},
                   .liens = {{.de = "a", .vers = "b"}},
                   .legende = "Du relevé au devis",
                   .source = "méthode interne",
                   .commentaire = "Deux étapes\n  seulement."},
         5, e.theme, a::largeur_utile(e.theme));
  // The mute passes are removed and the cache emptied again before the checks, so that later tests
  // do not inherit them.
  a::utiliser_les_passes(nullptr);
  a::vider_le_cache_des_rendus();
  EXPECT_EQ(e.compte("//w:drawing"), 0u);
  // Without a picture the order stays title, comment, source. The line break and the blanks inside
  // the comment are reduced to a single space.
  EXPECT_EQ(e.textes_des_paragraphes(e.corps()),
            (std::vector<std::string>{"Figure 5 — Du relevé au devis", "Deux étapes seulement.",
                                      d::textes_en_cours().source + " : méthode interne"}));
}

TEST(FiguresWord, graphique_a_demi_largeur_titre_au_dessus_lecture_dessous) {
  Essai e(theme_a_marges_de(2.5));
  const double utile = a::largeur_utile(e.theme);
  figure(e.ex, e.corps(),
         d::Graphique{.style = "bar",
                      .libelles = {"2024", "2025"},
                      .series = {{.nom = "CA", .valeurs = {120, 150}}},
                      .legende = "Le chiffre d'affaires progresse",
                      .largeur = "half",
                      .commentaire = "+25 % en un an."},
         1, e.theme, utile);
  const auto p = e.tous("//w:body/w:p");
  // Title, picture, comment: no source is given, so no paragraph is written for it. The count also
  // protects the indices below.
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(e.texte_de(p[0]), "Figure 1 — Le chiffre d'affaires progresse");
  // Keeps the title on the same page as the picture under it.
  EXPECT_EQ(e.compte("./w:pPr/w:keepNext", p[0]), 1u);
  EXPECT_EQ(e.compte(".//wp:inline", p[1]), 1u);
  EXPECT_EQ(e.valeur("./w:pPr/w:jc/@w:val", p[1]), "center");
  // "half" means half the usable width, about 226.8 pt here. The picture may exceed it by 1 EMU
  // for rounding and fall short by at most 12700, or 1 pt.
  EXPECT_LE(std::stol(e.valeur(".//wp:extent/@cx", p[1])), pt(utile / 2) + 1);
  EXPECT_GE(std::stol(e.valeur(".//wp:extent/@cx", p[1])), pt(utile / 2) - 12700);
  EXPECT_EQ(e.texte_de(p[2]), "+25 % en un an.");
  // The picture is a PNG part.
  EXPECT_FALSE(e.valeur(".//a:blip/@r:embed", p[1]).empty());
}

TEST_F(FiguresWordSurDisque, figure_a_cote_de_ses_textes_et_repli_sans_image) {
  const auto chemin = photo("plan.jpg", 1600, 1200);
  Essai e(theme_a_marges_de(2.5));
  const double utile = a::largeur_utile(e.theme);
  a_cote(e.ex,
         d::ACote{.figure = d::Image{.chemin = chemin, .legende = "Plan"},
                  .textes = {d::Paragraphe{.texte = "Le plan montre les accès."}},
                  .cote = d::Cote::gauche},
         3, e.theme);
  // The figure's column takes 0.46 of the usable width, about 208.6 pt, written in twentieths of a
  // point.
  EXPECT_EQ(e.valeur("//w:gridCol[1]/@w:w"), std::to_string(vingtiemes(0.46 * utile)));
  const auto cases = e.tous("//w:tc");
  ASSERT_EQ(cases.size(), 2u);
  // The picture leaves at least 10 pt of its column free. At 150 dots per inch the 1600 px image
  // would be 768 pt wide, so the column is what limits it.
  EXPECT_LE(std::stol(e.valeur(".//wp:extent/@cx", cases[0])), pt(0.46 * utile - 10));
  EXPECT_EQ(e.textes_des_paragraphes(cases[1]), std::vector<std::string>{"Le plan montre les accès."});
  // The caption stays in the figure's cell, under the picture, and is the last paragraph there.
  EXPECT_EQ(e.texte_de(e.tous("./w:p[last()]", cases[0]).at(0)), "Figure 3 — Plan");

  // Without a picture the unit falls back to the body: no half-empty table.
  Essai f;
  a_cote(f.ex,
         d::ACote{.figure = d::Image{.chemin = (dossier / "absente.jpg").string(), .legende = "Plan"},
                  .textes = {d::Paragraphe{.texte = "Texte."}}},
         3, f.theme);
  EXPECT_EQ(f.compte("//w:tbl"), 0u);
  // In the fallback the texts come first, then the caption with its number.
  EXPECT_EQ(f.textes_des_paragraphes(f.corps()), (std::vector<std::string>{"Texte.", "Figure 3 — Plan"}));
}

// --- Through the whole export --------------------------------------------------------

namespace essais = orvalin::documents::essais;

// The main part of the composition's package, after the package passed the structural check.
std::string partie_principale(const d::Composition& composition, const d::StyleDocument& style) {
  // Goes through the public entry point, so it also covers what the single-block tests bypass:
  // numbering across blocks, grids built from cell marks, and the finished archive.
  const auto paquet = paquet_docx(composition, style);
  if (!paquet) {
    // Records the failure with the exporter's message and returns "". The caller stops on an empty
    // result, so the checks on the XML do not run on nothing.
    ADD_FAILURE() << paquet.erreur().message;
    return {};
  }
  EXPECT_EQ(essais::defauts_du_paquet(paquet->octets), std::vector<std::string>{});
  const auto entrees = essais::entrees_du_zip(paquet->octets);
  // An archive that cannot be read, or one without a main part, gives "" too.
  if (!entrees || !entrees->contains("word/document.xml")) return {};
  return entrees->at("word/document.xml");
}

TEST_F(FiguresWordSurDisque, tous_les_blocs_dans_un_paquet_valide_et_numerotes_comme_le_pdf) {
  const auto photo_ = photo("facade.jpg", 900, 600);
  // The blocks form a flat list. `Case` with parts opens a grid, the next `Case` moves to its
  // second cell and `FinDeGrille` closes it, so what lies between them belongs to the grid. The
  // same photo is used three times: once anchored, once in the body and once in a cell.
  d::Composition c{.titre = "Rapport",
                   .blocs = {
                       d::Titre{.texte = "Travaux", .niveau = 1},
                       d::Image{.chemin = photo_, .legende = "Logo", .ancre = std::array{2.0, 3.0, 5.0}},
                       d::Image{.chemin = photo_, .legende = "Façade", .source = "relevé"},
                       d::Liste{.elements = {"Un", "Deux"}, .numerotee = true},
                       d::Paragraphe{.texte = "Entre deux listes."},
                       d::Liste{.elements = {"Trois"}, .numerotee = true},
                       d::Tableau{.colonnes = {"Lot", "Prix"}, .lignes = {{"A", "1"}}, .titre = "Prix"},
                       d::Case{.parts = {3, 2}},
                       d::Paragraphe{.texte = "Dans la grille."},
                       d::Tableau{.colonnes = {"Lot", "Prix"}, .lignes = {{"B", "2"}}, .titre = "Détail"},
                       d::Case{},
                       d::Image{.chemin = photo_, .legende = "Vue en case"},
                       d::FinDeGrille{},
                       d::Encadre{.texte = "À retenir.", .titre = "Note"},
                       d::ChiffresCles{.chiffres = {{"12", "chantiers"}}},
                       d::Colonnes{.cellules = {{.titre = "A", .texte = "a"}, {.titre = "B", .texte = "b"}}},
                       d::TeteDeLettre{.expediteur = "Moi", .destinataire = "Vous", .mentions = {{"Objet", ""}}},
                       d::Signatures{.signataires = {"Un", "Deux"}},
                   }};
  d::StyleDocument style;
  style.titres = "pastille";
  const std::string xml = partie_principale(c, style);
  ASSERT_FALSE(xml.empty());
  // Takes paragraphs that hold text at any depth, so captions inside the grid's cells are found
  // too.
  const auto textes_ = essais::xpath(xml, "//w:p[w:r/w:t]");
  const auto contient = [&](const std::string& attendu) {
    // Each text is copied because its no-break spaces are replaced before the comparison;
    // `textes_` itself stays as read.
    for (std::string t : textes_) {
      for (auto i = t.find(NBSP); i != std::string::npos; i = t.find(NBSP)) t.replace(i, NBSP.size(), " ");
      if (t == attendu) return true;
    }
    return false;
  };
  // The anchored picture takes no number; the next one is Figure 1, the one in the grid Figure 2.
  EXPECT_TRUE(contient("Figure 1 — Façade"));
  // The source is the one given with "Façade", so it belongs to Figure 1.
  EXPECT_TRUE(contient(d::textes_en_cours().source + " : relevé"));
  EXPECT_TRUE(contient("Figure 2 — Vue en case"));
  EXPECT_TRUE(contient(d::textes_en_cours().tableau + " 1 — Prix"));
  EXPECT_TRUE(contient(d::textes_en_cours().tableau + " 2 — Détail"));
  // The 2 cm left offset of the anchor, the same 720000 EMU as when the block is written alone.
  EXPECT_EQ(essais::xpath(xml, "//wp:anchor/wp:positionH/wp:posOffset"), std::vector<std::string>{"720000"});
  // Two numbered lists, two instances.
  const auto listes = essais::xpath(xml, "//w:p/w:pPr/w:numPr/w:numId/@w:val");
  // Two items and then one. The numbered paragraphs in the body are the only ones to carry an
  // instance.
  ASSERT_EQ(listes.size(), 3u);
  EXPECT_EQ(listes[0], listes[1]);
  EXPECT_NE(listes[1], listes[2]);
  // A level-1 heading of the variant `pastille`: its number on a primary tag, the text two spaces further.
  const auto runs = essais::xpath(xml, "//w:p[w:pPr/w:pStyle/@w:val='Heading1']/w:r/w:t");
  ASSERT_GE(runs.size(), 2u);
  // The no-break spaces on both sides widen the tag around the number, and they are not dropped as
  // ordinary leading or trailing blanks could be.
  EXPECT_EQ(runs[0], NBSP + "1" + NBSP);
  EXPECT_TRUE(runs[1].starts_with("  ")) << runs[1];
  // The shading sits on the first run alone, so the tag surrounds the number and not the whole
  // heading.
  EXPECT_EQ(essais::xpath(xml, "//w:p[w:pPr/w:pStyle/@w:val='Heading1']/w:r[1]/w:rPr/w:shd/@w:fill").size(), 1u);
}

}  // namespace
