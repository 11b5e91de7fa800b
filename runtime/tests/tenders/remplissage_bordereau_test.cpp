/*
 * Checks that a priced estimate is written correctly into a buyer's xlsx bill. Each test builds a
 * workbook in a temporary folder, describes its prices in a `Chiffrage`, has the filler write a
 * copy, then reopens that copy as a zip and questions its XML with XPath. One bill comes from a
 * spreadsheet library and another is hand-written XML that holds cases the library does not
 * produce. The rows and columns of a `Chiffrage` must match the bill built beside it, so change
 * the two together. The last test has LibreOffice read the copies back.
 */
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <xlsxwriter.h>
#include <zip.h>

#include "support/dossier_temporaire.hpp"
#include "support/processus.hpp"
#include "support/zip_d_essai.hpp"
#include "knowledge/knowledge.hpp"
#include "tenders/tenders.hpp"

namespace {

namespace fs = std::filesystem;
namespace ch = orvalin::tenders::chiffrage;
using orvalin::commun::Decimal;
using orvalin::tests::DossierTemporaire;

// Dereferences the result without looking, so it is meant for literals known to be valid numbers.
Decimal dec(const char* texte) { return *Decimal::lire(texte); }

// --- Reading a package back ----------------------------------------------------------

struct Entree {
  std::string octets;      // as read
  // Kept beside the unpacked bytes so that a test can tell an entry carried over untouched from
  // one unpacked and compressed again, whose content would look the same.
  std::string compresses;  // as stored
  zip_int32_t methode = 0;
};

// Loads a whole package into memory, by entry name. ZIP_CHECKCONS makes libzip compare the headers
// with the central directory, so a badly assembled copy already fails on opening, before any XML
// is examined.
std::map<std::string, Entree> entrees(const fs::path& chemin) {
  int erreur = 0;
  zip_t* z = zip_open(chemin.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &erreur);
  if (!z) throw std::runtime_error("zip_open " + chemin.string());
  std::map<std::string, Entree> liste;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
    // Reads one entry under the given flags. The size must go with them: the unpacked size for a
    // normal read, the stored size with ZIP_FL_COMPRESSED, which returns the raw bytes. A failed
    // read gives an empty string.
    auto lire = [&](zip_flags_t drapeaux, std::size_t taille) {
      std::string octets(taille, '\0');
      zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), drapeaux);
      const auto n = zip_fread(f, octets.data(), taille);
      zip_fclose(f);
      octets.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
      return octets;
    };
    liste[st.name] = {lire(0, st.size), lire(ZIP_FL_COMPRESSED, st.comp_size), st.comp_method};
  }
  zip_close(z);
  return liste;
}

// The texts an XPath finds in a part (prefixes m: the sheet's namespace,
// r: relationships, p: package relationships, t: content types).
std::vector<std::string> xpath(const std::string& xml, const std::string& expression) {
  // XML_PARSE_NONET forbids network access while parsing. The length is passed explicitly, so the
  // text need not end with a null.
  xmlDoc* doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET);
  if (!doc) throw std::runtime_error("XML invalide");
  xmlXPathContext* ctx = xmlXPathNewContext(doc);
  // XPath 1.0 has no default namespace: an unprefixed `//c` would find nothing in a sheet even
  // though the file writes plain `<c>`. Hence the prefixes, which exist only for the expressions
  // here and need not match those of the document.
  const std::pair<const char*, const char*> espaces[] = {
      {"m", "http://schemas.openxmlformats.org/spreadsheetml/2006/main"},
      {"r", "http://schemas.openxmlformats.org/officeDocument/2006/relationships"},
      {"p", "http://schemas.openxmlformats.org/package/2006/relationships"},
      {"t", "http://schemas.openxmlformats.org/package/2006/content-types"}};
  for (const auto& [prefixe, uri] : espaces)
    xmlXPathRegisterNs(ctx, reinterpret_cast<const xmlChar*>(prefixe), reinterpret_cast<const xmlChar*>(uri));
  xmlXPathObject* res = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression.c_str()), ctx);
  std::vector<std::string> textes;
  // An expression that yields a number or a string has no node set and gives an empty list, so
  // count elements through the size of the result rather than with `count()`.
  if (res && res->nodesetval)
    for (int i = 0; i < res->nodesetval->nodeNr; ++i) {
      // The content joins the text of all descendants, so a comment split into several runs reads
      // as one string. libxml allocates it, so it is copied and then freed.
      xmlChar* t = xmlNodeGetContent(res->nodesetval->nodeTab[i]);
      textes.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
      xmlFree(t);
    }
  xmlXPathFreeObject(res);
  xmlXPathFreeContext(ctx);
  xmlFreeDoc(doc);
  return textes;
}

// First match only. The "<absent>" marker lets a test expect a missing element or attribute with
// the same EXPECT_EQ as a value, and makes a failure readable.
std::string un(const std::string& xml, const std::string& expression) {
  const auto t = xpath(xml, expression);
  return t.empty() ? "<absent>" : t.front();
}

// --- Bills made as a spreadsheet writes them --------------------------------------------

// Sheet "BPU": a title, the header on row 3, a section title, four priced
// lines with amount formulas, TOTAL HT on row 9; a second sheet and a comment
// already there. Rows and columns from 1 in the comments.
void bordereau_du_tableur(const fs::path& chemin, bool fusion = false) {
  // The library counts rows and columns from 0, while the estimate and the cell names count from
  // 1: row 4, column 5 here is cell F5.
  lxw_workbook* wb = workbook_new(chemin.c_str());
  lxw_worksheet* ws = workbook_add_worksheet(wb, "BPU");
  lxw_worksheet* notes = workbook_add_worksheet(wb, "Notes");
  lxw_format* gras = workbook_add_format(wb);
  format_set_bold(gras);
  worksheet_write_string(ws, 0, 0, "Lot 02 — Plâtrerie", nullptr);
  worksheet_write_comment(ws, 0, 0, "Note de l'acheteur");
  worksheet_write_comment(ws, 5, 4, "Prix à détailler");
  const char* entete[] = {"N°", "Désignation", "U", "Quantité", "Prix unitaire", "Prix total"};
  for (int c = 0; c < 6; ++c) worksheet_write_string(ws, 2, static_cast<lxw_col_t>(c), entete[c], nullptr);
  worksheet_write_string(ws, 3, 0, "1", nullptr);
  worksheet_write_string(ws, 3, 1, "Cloisons", nullptr);
  struct L {
    const char* code;
    const char* designation;
    const char* unite;
    double quantite;
  } lignes[] = {{"1.1", "Cloison 72/48", "m2", 120}, {"1.2", "Doublage", "m2", 45}, {"1.3", "Plus-value", "%", 0},
                {"1.4", "Bande", "ml", 0}};
  for (int i = 0; i < 4; ++i) {
    const auto r = static_cast<lxw_row_t>(4 + i);
    worksheet_write_string(ws, r, 0, lignes[i].code, nullptr);
    worksheet_write_string(ws, r, 1, lignes[i].designation, nullptr);
    worksheet_write_string(ws, r, 2, lignes[i].unite, nullptr);
    // A zero quantity leaves the cell out entirely, so D7 and D8 do not exist in the file; the
    // list of cells expected in row 7 depends on it.
    if (lignes[i].quantite > 0) worksheet_write_number(ws, r, 3, lignes[i].quantite, nullptr);
    // The unit-price cell of 1.1 is bold: its new format keeps the font.
    if (i == 0) worksheet_write_blank(ws, r, 4, gras);
    // `r` counts from 0 and formulas from 1: for the first line r is 4, which gives "=D5*E5".
    const std::string formule = "=D" + std::to_string(r + 1) + "*E" + std::to_string(r + 1);
    worksheet_write_formula_num(ws, r, 5, formule.c_str(), nullptr, 0);
  }
  worksheet_write_string(ws, 8, 1, "TOTAL HT", nullptr);
  worksheet_write_formula_num(ws, 8, 5, "=SUM(F5:F8)", nullptr, 0);
  // F10 depends on the total cell. The filler does not write to it, so it shows whether formulas
  // outside the priced cells survive.
  worksheet_write_formula_num(ws, 9, 5, "=F9*1.2", nullptr, 0);
  // After the merge D6 is the cell that holds the value and E6 is covered by it, so a price aimed
  // at column 5 of row 6 has nowhere to go.
  if (fusion) worksheet_merge_range(ws, 5, 3, 5, 4, "", nullptr);  // D6:E6
  worksheet_write_string(notes, 0, 0, "hors bordereau", nullptr);
  // The file is only written here, and the call also frees the workbook with its sheets and
  // formats; none of these pointers may be used afterwards.
  workbook_close(wb);
}

// The estimate that goes with `bordereau_du_tableur`, with one line per status so that one filling
// covers them all. Columns 5 and 6 are E and F, rows 5 to 8 the priced lines. The amount of 1.1 is
// 120 × 29.00 = 3480.00, and it is also the total, because no other line has an amount.
ch::Chiffrage chiffrage_du_tableur() {
  ch::Chiffrage c;
  c.bordereau.feuille = "BPU";
  c.bordereau.colonne_prix = 5;
  c.bordereau.colonne_montant = 6;
  c.bordereau.rangee_total = 9;
  auto ligne = [](const char* code, const char* unite, int rangee) {
    return ch::LigneDuBordereau{code, "", unite, std::nullopt, rangee};
  };
  c.lignes.push_back({ligne("1.1", "m2", 5), ch::Statut::chiffree, "C1", dec("29.00"), std::nullopt, dec("3480.00")});
  c.lignes.push_back({ligne("1.2", "m2", 6), ch::Statut::prix_a_fournir, std::nullopt, std::nullopt, std::nullopt,
                      std::nullopt, "absent de la grille de prix de l'entreprise"});
  // A rate has no unit price: the 2.5 goes in the member after it, and the amount and remark are
  // left at their defaults.
  c.lignes.push_back({ligne("1.3", "%", 7), ch::Statut::taux, "PV", std::nullopt, dec("2.5")});
  c.lignes.push_back({ligne("1.4", "ml", 8), ch::Statut::sans_quantite, "B", dec("12.50"), std::nullopt, std::nullopt,
                      "quantité non donnée par le DCE"});
  c.total_ht = dec("3480.00");
  return c;
}

// Follows the package's own links instead of assuming a file name: the sheet's name gives a
// relationship id in the workbook, and that id gives the target, relative to `xl/`. The name is
// placed between single quotes in the XPath, so it must not contain one.
std::string chemin_de_feuille(const std::map<std::string, Entree>& p, const std::string& nom) {
  const auto id = un(p.at("xl/workbook.xml").octets, "//m:sheet[@name='" + nom + "']/@r:id");
  return "xl/" + un(p.at("xl/_rels/workbook.xml.rels").octets, "//p:Relationship[@Id='" + id + "']/@Target");
}

// Goes through everything one filling changes in the package: cell values, formats, remarks, the
// drawing of the notes and the recalculation request.
TEST(BordereauRempli, ecrit_prix_taux_montants_et_total_et_signale_les_prix_a_fournir) {
  DossierTemporaire dossier;
  bordereau_du_tableur(dossier / "BPU.xlsx");
  // The "sortie" folder does not exist yet; the filler has to create it, and it returns the path
  // it was given.
  const fs::path copie = dossier / "sortie" / "Devis - BPU.xlsx";
  EXPECT_EQ(orvalin::tenders::remplir_bordereau(dossier / "BPU.xlsx", chiffrage_du_tableur(), copie), copie);

  const auto p = entrees(copie);
  const std::string& feuille = p.at(chemin_de_feuille(p, "BPU")).octets;
  const std::string& styles = p.at("xl/styles.xml").octets;
  // `quoi` is a path relative to the cell, such as "m:v" for its value, "m:f" for its formula or
  // "@s" for its format.
  auto cellule = [&](const std::string& ref, const std::string& quoi) {
    return un(feuille, "//m:c[@r='" + ref + "']/" + quoi);
  };
  // Turns a cell into the path of its format. `@s` counts from 0 and XPath positions from 1, hence
  // the + 1: s="3" is xf[4]. A cell without a format makes `stoi` throw, which fails the test.
  auto xf = [&](const std::string& ref) {
    return "//m:cellXfs/m:xf[" + std::to_string(std::stoi(cellule(ref, "@s")) + 1) + "]";
  };

  // Prices and amounts with the amounts' format, cloned from the cell's own.
  for (const auto& [ref, valeur] : std::vector<std::pair<std::string, std::string>>{
           {"E5", "29.00"}, {"F5", "3480.00"}, {"E8", "12.50"}, {"F9", "3480.00"}}) {
    SCOPED_TRACE(ref);
    // F5 and F9 held formulas. Once an amount is written the formula must be gone, and no type
    // attribute may remain, since a cell without one is a number.
    EXPECT_EQ(cellule(ref, "m:v"), valeur);
    EXPECT_EQ(cellule(ref, "m:f"), "<absent>");
    EXPECT_EQ(cellule(ref, "@t"), "<absent>");
    // Format 4 is the built-in "#,##0.00", which needs no declaration in the style sheet; it is
    // why LibreOffice later shows 3,480.00.
    EXPECT_EQ(un(styles, xf(ref) + "/@numFmtId"), "4");
    EXPECT_EQ(un(styles, xf(ref) + "/@applyNumberFormat"), "1");
  }
  // xf[1] is the default format and xf[2] the bold one, the only format this bill adds. The check
  // that its font is not 0 keeps the next comparison from passing on two default fonts.
  const auto police_gras = un(styles, "//m:cellXfs/m:xf[2]/@fontId");
  EXPECT_NE(police_gras, "0");
  EXPECT_EQ(un(styles, xf("E5") + "/@fontId"), police_gras);
  EXPECT_EQ(un(styles, xf("E8") + "/@fontId"), "0");
  // A rate as a plain number, its cell's format untouched.
  EXPECT_EQ(cellule("E7", "m:v"), "2.5");
  EXPECT_EQ(cellule("E7", "@s"), "<absent>");
  // The price to supply: the solid fill, and the formulas without a written
  // amount are kept.
  const auto fill = un(styles, xf("E6") + "/@fillId");
  EXPECT_EQ(un(styles, "//m:fills/m:fill[" + std::to_string(std::stoi(fill) + 1) + "]/m:patternFill/@patternType"),
            "solid");
  EXPECT_EQ(un(styles, "//m:fills/m:fill[" + std::to_string(std::stoi(fill) + 1) + "]/m:patternFill/m:fgColor/@rgb"),
            "FFFFF2CC");
  // These counts are attributes stored apart from the elements they describe. Adding a fill or a
  // format without raising them would leave the style sheet contradicting itself.
  EXPECT_EQ(un(styles, "//m:fills/@count"), std::to_string(xpath(styles, "//m:fills/m:fill").size()));
  EXPECT_EQ(un(styles, "//m:cellXfs/@count"), std::to_string(xpath(styles, "//m:cellXfs/m:xf").size()));
  EXPECT_EQ(cellule("F6", "m:f"), "D6*E6");
  EXPECT_EQ(cellule("F10", "m:f"), "F9*1.2");
  // Cells in column order within their rows, and the dimension follows.
  const auto refs = xpath(feuille, "//m:row[@r='5']/m:c/@r");
  EXPECT_EQ(refs, (std::vector<std::string>{"A5", "B5", "C5", "D5", "E5", "F5"}));
  // E7 was missing from the bill and has to be inserted between C7 and F7; appending it at the end
  // of the row would break the column order. D7 stays absent because the line has no quantity.
  EXPECT_EQ(xpath(feuille, "//m:row[@r='7']/m:c/@r"), (std::vector<std::string>{"A7", "B7", "C7", "E7", "F7"}));
  EXPECT_EQ(un(feuille, "//m:dimension/@ref"), "A1:F10");

  // The buyer's comments kept; one note shape each.
  const auto rel_feuille = p.at("xl/worksheets/_rels/sheet1.xml.rels").octets;
  // The target is relative to the worksheets folder, like "../comments1.xml". Dropping its first
  // three characters and adding "xl/" gives the entry name; the drawing below is found the same
  // way.
  const auto cible = un(rel_feuille, "//p:Relationship[contains(@Type,'/comments')]/@Target");
  const std::string commentaires = p.at("xl/" + cible.substr(3)).octets;
  EXPECT_EQ(xpath(commentaires, "//m:comment/@ref"), (std::vector<std::string>{"A1", "E6"}));
  // The buyer's comment on the cell keeps its text; ours follows on its line.
  EXPECT_EQ(un(commentaires, "//m:comment[@ref='E6']/m:text"),
            "Prix à détailler\nPrix à fournir : absent de la grille de prix de l'entreprise");
  const auto vml_cible = un(rel_feuille, "//p:Relationship[contains(@Type,'/vmlDrawing')]/@Target");
  const auto vml = p.at("xl/" + vml_cible.substr(3)).octets;
  // The drawing counts rows from 0: 5 is the row of E6, 0 that of A1. E6 already had a note shape,
  // so finding its row exactly once shows that the shape was reused and not doubled.
  for (const char* note : {"<x:Row>5</x:Row>", "<x:Row>0</x:Row>"}) {
    const auto premiere = vml.find(note);
    EXPECT_NE(premiere, std::string::npos) << note;
    EXPECT_EQ(vml.find(note, premiere + 1), std::string::npos) << note;
  }
  // The sheet already pointed to a drawing for the buyer's notes. A worksheet may hold only one
  // such element, so the filler must keep it and not add another.
  EXPECT_EQ(xpath(feuille, "//m:legacyDrawing").size(), 1u);

  // The workbook recomputes on opening.
  EXPECT_EQ(un(p.at("xl/workbook.xml").octets, "//m:calcPr/@fullCalcOnLoad"), "1");
}

// Entries the filler has no reason to touch must keep their compression method and their
// compressed bytes; comparing only the unpacked text would not reveal that they had been repacked.
TEST(BordereauRempli, copie_telles_quelles_les_entrees_non_touchees) {
  DossierTemporaire dossier;
  bordereau_du_tableur(dossier / "BPU.xlsx");
  const fs::path copie = dossier / "copie.xlsx";
  orvalin::tenders::remplir_bordereau(dossier / "BPU.xlsx", chiffrage_du_tableur(), copie);
  const auto avant = entrees(dossier / "BPU.xlsx");
  const auto apres = entrees(copie);
  // The entries that filling may rewrite or create. Being listed allows a change without requiring
  // one.
  const std::set<std::string> reecrites{"[Content_Types].xml",
                                        "xl/workbook.xml",
                                        "xl/styles.xml",
                                        "xl/worksheets/sheet1.xml",
                                        "xl/worksheets/_rels/sheet1.xml.rels",
                                        "xl/comments1.xml",
                                        "xl/drawings/vmlDrawing1.vml",
                                        "xl/calcChain.xml"};
  std::size_t copiees = 0;
  for (const auto& [nom, entree] : avant) {
    if (reecrites.count(nom)) continue;
    SCOPED_TRACE(nom);
    ASSERT_TRUE(apres.count(nom));
    EXPECT_EQ(apres.at(nom).methode, entree.methode);
    EXPECT_EQ(apres.at(nom).compresses, entree.compresses);
    ++copiees;
  }
  // Guards the loop above, which would pass without comparing anything if the names stopped
  // matching.
  EXPECT_GE(copiees, 6u);  // the other sheet, shared strings, theme, properties...
  // The other direction: the copy may contain nothing beyond the entries of the bill and those
  // listed above.
  for (const auto& [nom, entree] : apres) EXPECT_TRUE(avant.count(nom) || reecrites.count(nom)) << nom;
}

// The check made beforehand and the filling itself must agree: the sentence returned by
// `empechement_de_remplissage` is the very text of the exception thrown by `remplir_bordereau`,
// and an empty answer means that filling succeeds.
TEST(BordereauRempli, sans_colonne_de_prix_ou_sur_une_cellule_fusionnee_rien_n_est_ecrit) {
  DossierTemporaire dossier;
  bordereau_du_tableur(dossier / "fusion.xlsx", true);
  bordereau_du_tableur(dossier / "simple.xlsx");
  auto sans_prix = chiffrage_du_tableur();
  // Column 0 stands for a bill without that column, since real columns start at 1.
  sans_prix.bordereau.colonne_prix = 0;
  auto montant_dans_la_fusion = chiffrage_du_tableur();
  montant_dans_la_fusion.bordereau.colonne_prix = 4;  // D6 heads D6:E6: writable
  struct Cas {
    const char* nom;
    fs::path bordereau;
    ch::Chiffrage chiffrage;
    std::optional<std::string> phrase;
  } cas[] = {
      {"sans colonne de prix", dossier / "simple.xlsx", sans_prix,
       "le bordereau n'a pas de colonne de prix unitaire à remplir"},
      {"prix dans la fusion", dossier / "fusion.xlsx", chiffrage_du_tableur(),
       "cellule fusionnée en rangée 6, colonne 5 : impossible à remplir"},
      {"première cellule de la fusion", dossier / "fusion.xlsx", montant_dans_la_fusion, std::nullopt},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    EXPECT_EQ(orvalin::tenders::empechement_de_remplissage(c.bordereau, c.chiffrage), c.phrase);
    const fs::path copie = dossier / c.nom / "copie.xlsx";
    if (c.phrase) {
      try {
        orvalin::tenders::remplir_bordereau(c.bordereau, c.chiffrage, copie);
        ADD_FAILURE() << "rempli";
      } catch (const ch::BordereauIllisible& e) {
        EXPECT_EQ(e.what(), *c.phrase);
      }
      // Looks at the folder and not just the file: a refusal must come before anything is created
      // on disk.
      EXPECT_FALSE(fs::exists(copie.parent_path()));
    } else {
      EXPECT_NO_THROW(orvalin::tenders::remplir_bordereau(c.bordereau, c.chiffrage, copie));
    }
  }
}

// --- A hand-written workbook: no styles, shared formulas, a calculation chain ---------

constexpr const char* TYPES =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/calcChain.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml"/></Types>)";
constexpr const char* RELS =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)";
// The sheet has id 3 but lives in sheet1.xml under rId1. The calculation chain refers to sheets by
// `sheetId`, so code that used the position or the file number instead would write 1 and be
// caught.
constexpr const char* CLASSEUR =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="DQE" sheetId="3" r:id="rId1"/></sheets></workbook>)";
// No style sheet is declared here, and the sheet has no relationships of its own, so the filler
// must create the styles, the comments, the drawing and the links to them.
constexpr const char* RELS_CLASSEUR =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain" Target="calcChain.xml"/></Relationships>)";

// Amounts F2:F5 as one shared formula headed by F2, a total in F6; the rows
// and cells of row 4 leave their positions implicit.
constexpr const char* FORMULE_PIEGEE = R"(ROUND(D2*E2,2)+$H$1+'Prix "A1"'!A2+LOG10(1)&amp;"B2")";

// With `en_largeur`, the group also spans G2:G3, one column to the right.
std::string feuille_partagee(const std::string& formule = FORMULE_PIEGEE, bool en_largeur = true) {
  // Builds the sheet in pieces so that the formula and the width of the shared group can vary. The
  // formula is inserted into XML as it stands, so an ampersand in it must already be escaped.
  std::string xml = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><dimension ref="A1:F6"/><sheetData>)";
  xml += R"(<row r="1"><c r="A1" t="inlineStr"><is><t>N°</t></is></c><c r="B1" t="inlineStr"><is><t>Désignation</t></is></c><c r="C1" t="inlineStr"><is><t>U</t></is></c><c r="D1" t="inlineStr"><is><t>Qté</t></is></c><c r="E1" t="inlineStr"><is><t>PU</t></is></c><c r="F1" t="inlineStr"><is><t>Montant</t></is></c></row>)";
  xml += R"(<row r="2"><c r="A2" t="inlineStr"><is><t>A</t></is></c><c r="C2" t="inlineStr"><is><t>u</t></is></c><c r="D2"><v>2</v></c><c r="F2"><f t="shared" ref=")";
  // F2 alone holds the text of the formula; the other cells of the group only repeat its index,
  // si="0". Overwriting F2 would therefore leave them with nothing to compute.
  xml += std::string(en_largeur ? "F2:G5" : "F2:F5") + R"(" si="0">)" + formule + "</f><v>0</v></c>";
  if (en_largeur) xml += R"(<c r="G2"><f t="shared" si="0"/><v>0</v></c>)";
  xml += R"(</row><row r="3"><c r="A3" t="inlineStr"><is><t>B</t></is></c><c r="C3" t="inlineStr"><is><t>u</t></is></c><c r="D3"><v>3</v></c><c r="F3"><f t="shared" si="0"/><v>0</v></c>)";
  if (en_largeur) xml += R"(<c r="G3"><f t="shared" si="0"/><v>0</v></c>)";
  // This row and its cells carry no `r`: their place follows from their order. The two empty cells
  // stand for B4 and E4; without them the values after them would slide to the left.
  xml += R"(</row><row><c t="inlineStr"><is><t>C</t></is></c><c/><c t="inlineStr"><is><t>u</t></is></c><c><v>4</v></c><c/><c><f t="shared" si="0"/><v>0</v></c></row>)";
  xml += R"(<row r="5"><c r="A5" t="inlineStr"><is><t>D</t></is></c><c r="F5"><f t="shared" si="0"/><v>0</v></c></row>)";
  xml += R"(<row r="6"><c r="B6" t="inlineStr"><is><t>Total</t></is></c><c r="F6"><f>SUM(F2:F5)</f><v>0</v></c></row>)";
  return xml + "</sheetData></worksheet>";
}

// Only the sheet and the calculation chain vary; the other parts are the constants above. The
// chain is written as given, even when it does not list the formulas of the sheet, which lets a
// test shorten it.
void bordereau_ecrit_a_la_main(const fs::path& chemin, const std::string& chaine, const std::string& feuille) {
  orvalin::soutien::zipper(chemin, {{"[Content_Types].xml", TYPES},
                                    {"_rels/.rels", RELS},
                                    {"xl/workbook.xml", CLASSEUR},
                                    {"xl/_rels/workbook.xml.rels", RELS_CLASSEUR},
                                    {"xl/worksheets/sheet1.xml", feuille},
                                    {"xl/calcChain.xml", chaine}});
}

// Prices only rows 2 and 3 of the hand-written sheet, so the formulas of rows 4 and 5 must outlive
// the loss of their shared head. The amount is 2 × 10.00 = 20.00. With `avec_montants` false,
// column 0 means there is no amount column.
ch::Chiffrage chiffrage_a_la_main(bool avec_montants) {
  ch::Chiffrage c;
  c.bordereau.feuille = "DQE";
  c.bordereau.colonne_prix = 5;
  c.bordereau.colonne_montant = avec_montants ? 6 : 0;
  c.bordereau.rangee_total = 7;  // below the sheet's last row
  c.lignes.push_back({{"A", "", "u", dec("2"), 2}, ch::Statut::chiffree, "A", dec("10.00"), std::nullopt,
                      dec("20.00")});
  c.lignes.push_back({{"B", "", "u", dec("3"), 3}, ch::Statut::prix_a_fournir, std::nullopt, std::nullopt,
                      std::nullopt, std::nullopt, "absent de la grille de prix de l'entreprise"});
  c.total_ht = dec("20.00");
  return c;
}

// Writing an amount in F2 removes the head of the shared group. The other cells must each receive
// the formula as their own text, moved to their position, and the calculation chain must forget
// F2.
TEST(BordereauRempli, une_formule_partagee_passe_aux_cellules_suivantes_et_la_chaine_suit) {
  DossierTemporaire dossier;
  const std::string chaine =
      R"(<calcChain xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><c r="F2" i="3"/><c r="F3"/><c r="F4"/><c r="F5"/><c r="F6"/></calcChain>)";
  bordereau_ecrit_a_la_main(dossier / "DQE.xlsx", chaine, feuille_partagee());
  const fs::path copie = dossier / "copie.xlsx";
  orvalin::tenders::remplir_bordereau(dossier / "DQE.xlsx", chiffrage_a_la_main(true), copie);
  const auto p = entrees(copie);
  const std::string& feuille = p.at("xl/worksheets/sheet1.xml").octets;

  EXPECT_EQ(un(feuille, "//m:c[@r='F2']/m:v"), "20.00");
  EXPECT_EQ(un(feuille, "//m:c[@r='F2']/m:f"), "<absent>");
  // One row below the head, D2, E2 and A2 move to row 3. Four things must not move: the absolute
  // $H$1, the "A1" inside the quoted sheet name, the function LOG10, which looks like a cell, and
  // the "B2" inside a string.
  EXPECT_EQ(un(feuille, "//m:c[@r='F3']/m:f"), R"(ROUND(D3*E3,2)+$H$1+'Prix "A1"'!A3+LOG10(1)&"B2")");
  EXPECT_EQ(un(feuille, "//m:c[@r='F4']/m:f"), R"(ROUND(D4*E4,2)+$H$1+'Prix "A1"'!A4+LOG10(1)&"B2")");
  EXPECT_EQ(un(feuille, "//m:c[@r='F5']/m:f"), R"(ROUND(D5*E5,2)+$H$1+'Prix "A1"'!A5+LOG10(1)&"B2")");
  // G2 is one column to the right on the same row, so the columns move instead: D2*E2 becomes
  // E2*F2 and A2 becomes B2.
  EXPECT_EQ(un(feuille, "//m:c[@r='G2']/m:f"), R"(ROUND(E2*F2,2)+$H$1+'Prix "A1"'!B2+LOG10(1)&"B2")");
  EXPECT_EQ(un(feuille, "//m:c[@r='G3']/m:f"), R"(ROUND(E3*F3,2)+$H$1+'Prix "A1"'!B3+LOG10(1)&"B2")");
  // No shared formula may remain, since any cell still pointing to the group would refer to a head
  // that is gone.
  EXPECT_TRUE(xpath(feuille, "//m:f[@t='shared']").empty());
  EXPECT_EQ(un(feuille, "//m:c[@r='F6']/m:f"), "SUM(F2:F5)");
  // Implicit positions written out; E4 was an empty cell and stays one.
  EXPECT_EQ(xpath(feuille, "//m:row[4]/m:c/@r"), (std::vector<std::string>{"A4", "B4", "C4", "D4", "E4", "F4"}));
  // E3 had no cell; it is created in its place between D3 and F3 to carry the highlight and the
  // remark.
  EXPECT_EQ(xpath(feuille, "//m:row[3]/m:c/@r"), (std::vector<std::string>{"A3", "C3", "D3", "E3", "F3", "G3"}));
  // The total goes to row 7, below the last row of the sheet, so the filler has to add that row,
  // and the dimension grows from F6 to F7.
  EXPECT_EQ(xpath(feuille, "//m:row/@r"), (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7"}));
  EXPECT_EQ(un(feuille, "//m:c[@r='F7']/m:v"), "20.00");
  EXPECT_EQ(un(feuille, "//m:dimension/@ref"), "A1:F7");

  // Every kept entry names its sheet, so none inherits from the removed head.
  const auto& calc = p.at("xl/calcChain.xml").octets;
  EXPECT_EQ(xpath(calc, "//m:c/@r"), (std::vector<std::string>{"F3", "F4", "F5", "F6"}));
  EXPECT_EQ(xpath(calc, "//m:c/@i"), (std::vector<std::string>{"3", "3", "3", "3"}));

  // A workbook without styles gets a style sheet, its relationship and type.
  EXPECT_EQ(un(p.at("xl/_rels/workbook.xml.rels").octets, "//p:Relationship[contains(@Type,'/styles')]/@Target"),
            "styles.xml");
  EXPECT_EQ(un(p.at("[Content_Types].xml").octets, "//t:Override[@PartName='/xl/styles.xml']/@ContentType"),
            "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml");
  EXPECT_EQ(un(p.at("[Content_Types].xml").octets, "//t:Override[@PartName='/xl/comments1.xml']/@ContentType"),
            "application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml");
  EXPECT_EQ(un(p.at("[Content_Types].xml").octets, "//t:Default[@Extension='vml']/@ContentType"),
            "application/vnd.openxmlformats-officedocument.vmlDrawing");
  // Fills 0 and 1 are reserved by the format for "none" and "gray125", so the first usable fill is
  // the third element even in a new style sheet.
  EXPECT_EQ(un(p.at("xl/styles.xml").octets, "//m:fills/m:fill[3]/m:patternFill/m:fgColor/@rgb"), "FFFFF2CC");

  // A new comments part signed Orvalin, and the drawing that shows it.
  const auto& commentaires = p.at("xl/comments1.xml").octets;
  EXPECT_EQ(xpath(commentaires, "//m:comment/@ref"), std::vector<std::string>{"E3"});
  EXPECT_EQ(un(commentaires, "//m:comment/m:text"), "Prix à fournir : absent de la grille de prix de l'entreprise");
  EXPECT_EQ(xpath(commentaires, "//m:author"), std::vector<std::string>{"Orvalin"});
  const auto& rel = p.at("xl/worksheets/_rels/sheet1.xml.rels").octets;
  // The drawing is only reached if the id written in the sheet matches one in the sheet's
  // relationships, a part that did not exist before; the test follows that link instead of
  // trusting the file name.
  const auto id_vml = un(feuille, "//m:legacyDrawing/@r:id");
  EXPECT_EQ(un(rel, "//p:Relationship[@Id='" + id_vml + "']/@Target"), "../drawings/vmlDrawing1.vml");
  EXPECT_EQ(un(rel, "//p:Relationship[contains(@Type,'/comments')]/@Target"), "../comments1.xml");
  const auto& vml = p.at("xl/drawings/vmlDrawing1.vml").octets;
  // The drawing counts from 0, so row 2 and column 4 are cell E3.
  EXPECT_NE(vml.find("<x:Row>2</x:Row><x:Column>4</x:Column>"), std::string::npos);
  EXPECT_NE(vml.find("<o:idmap v:ext=\"edit\" data=\"1\"/>"), std::string::npos);
  EXPECT_NE(vml.find("id=\"_x0000_s1025\""), std::string::npos);
}

// The chain lists only F2, whose formula is replaced by an amount, so nothing is left in it. The
// part has to go together with its relationship and its declared type; leaving either behind would
// announce a part that is not in the package.
TEST(BordereauRempli, une_chaine_videe_part_avec_sa_relation_et_son_type) {
  DossierTemporaire dossier;
  const std::string chaine =
      R"(<calcChain xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><c r="F2" i="3"/></calcChain>)";
  bordereau_ecrit_a_la_main(dossier / "DQE.xlsx", chaine, feuille_partagee());
  const fs::path copie = dossier / "copie.xlsx";
  orvalin::tenders::remplir_bordereau(dossier / "DQE.xlsx", chiffrage_a_la_main(true), copie);
  const auto p = entrees(copie);
  EXPECT_FALSE(p.count("xl/calcChain.xml"));
  EXPECT_TRUE(xpath(p.at("xl/_rels/workbook.xml.rels").octets, "//p:Relationship[contains(@Type,'calcChain')]").empty());
  EXPECT_TRUE(xpath(p.at("[Content_Types].xml").octets, "//t:Override[@PartName='/xl/calcChain.xml']").empty());

  // Without an amount column the formulas and the chain stay as they were.
  const fs::path sans_montant = dossier / "sans_montant.xlsx";
  orvalin::tenders::remplir_bordereau(dossier / "DQE.xlsx", chiffrage_a_la_main(false), sans_montant);
  const auto q = entrees(sans_montant);
  // No formula is overwritten in this case, so the chain must come through with the same
  // compressed bytes and the shared group keep its full range.
  EXPECT_EQ(q.at("xl/calcChain.xml").compresses, entrees(dossier / "DQE.xlsx").at("xl/calcChain.xml").compresses);
  EXPECT_EQ(un(q.at("xl/worksheets/sheet1.xml").octets, "//m:c[@r='F2']/m:f/@ref"), "F2:G5");

  // A rate alone needs no new format: the style sheet made for the workbook
  // is written all the same, since its relationship names it.
  ch::Chiffrage taux_seul;
  // Only the sheet and the price column are set, so the amount column and the total row stay at
  // their defaults and the rate is the one value written.
  taux_seul.bordereau.feuille = "DQE";
  taux_seul.bordereau.colonne_prix = 5;
  taux_seul.lignes.push_back({{"A", "", "%", std::nullopt, 2}, ch::Statut::taux, "T", std::nullopt, dec("5")});
  const fs::path taux = dossier / "taux.xlsx";
  orvalin::tenders::remplir_bordereau(dossier / "DQE.xlsx", taux_seul, taux);
  const auto t = entrees(taux);
  EXPECT_EQ(un(t.at("xl/worksheets/sheet1.xml").octets, "//m:c[@r='E2']/m:v"), "5");
  EXPECT_EQ(un(t.at("xl/_rels/workbook.xml.rels").octets, "//p:Relationship[contains(@Type,'/styles')]/@Target"),
            "styles.xml");
  EXPECT_TRUE(t.count("xl/styles.xml"));
}

// Bills that cannot be read or matched must raise BordereauIllisible with a sentence that says
// why, and leave no copy behind.
TEST(BordereauRempli, refuse_ce_que_les_lecteurs_refusent_sans_rien_ecrire) {
  DossierTemporaire dossier;
  orvalin::tests::ecrire_fichier(dossier / "texte.xlsx", "pas une archive");
  // The entity is tiny, but it needs a DTD to be declared. The refusal is about the DTD itself,
  // not about how far an entity expands.
  bordereau_ecrit_a_la_main(dossier / "dtd.xlsx", "<calcChain/>",
                            R"(<?xml version="1.0"?><!DOCTYPE w [<!ENTITY a "aaaa">]><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="2"><c r="A2" t="inlineStr"><is><t>&a;</t></is></c></row></sheetData></worksheet>)");
  // 8 << 20 is 8,388,608 identical spaces, a content that compression shrinks to almost nothing;
  // this disproportion is typical of a zip bomb. The relationships are missing too, so the refusal
  // has to come before they are looked up.
  orvalin::soutien::zipper(dossier / "bombe.xlsx", {{"[Content_Types].xml", TYPES},
                                                    {"xl/workbook.xml", CLASSEUR},
                                                    {"xl/worksheets/sheet1.xml", std::string(8u << 20, ' ')}});
  // The row number is far beyond the 1,048,576 rows a sheet can have and does not fit in 32 bits.
  // The row after it has no number, so its position would be counted from that value.
  bordereau_ecrit_a_la_main(dossier / "rangee.xlsx", "<calcChain/>",
                            R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="99999999999"/><row/></sheetData></worksheet>)");
  bordereau_ecrit_a_la_main(dossier / "autre_feuille.xlsx", "<calcChain/>", feuille_partagee());
  auto autre_feuille = chiffrage_a_la_main(true);
  // The workbook is valid, but its only sheet is called DQE. The message must name the sheet that
  // was asked for.
  autre_feuille.bordereau.feuille = "BPU";
  struct Cas {
    const char* nom;
    fs::path bordereau;
    ch::Chiffrage chiffrage;
    const char* debut;
  } cas[] = {
      {"pas une archive", dossier / "texte.xlsx", chiffrage_a_la_main(true), "classeur du bordereau illisible"},
      {"DTD", dossier / "dtd.xlsx", chiffrage_a_la_main(true), "classeur du bordereau illisible : XML avec DTD"},
      {"bombe", dossier / "bombe.xlsx", chiffrage_a_la_main(true),
       "classeur du bordereau illisible : archive zip suspecte"},
      {"feuille absente", dossier / "autre_feuille.xlsx", autre_feuille, "feuille « BPU » absente"},
      {"rangée hors de la feuille", dossier / "rangee.xlsx", chiffrage_a_la_main(true),
       "classeur du bordereau illisible : rangée hors de la feuille"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    const fs::path copie = dossier / "sorties" / (std::string(c.nom) + ".xlsx");
    try {
      orvalin::tenders::remplir_bordereau(c.bordereau, c.chiffrage, copie);
      ADD_FAILURE() << "rempli";
    } catch (const ch::BordereauIllisible& e) {
      // Compares only the beginning, because the rest of the message may add a detail to the
      // reason.
      EXPECT_EQ(std::string(e.what()).rfind(c.debut, 0), 0u) << e.what();
    }
    EXPECT_FALSE(fs::exists(copie));
  }
  // A missing file is a different failure: it raises a filesystem error, which lets a caller tell
  // an absent bill from an unreadable one.
  EXPECT_THROW(orvalin::tenders::remplir_bordereau(dossier / "absent.xlsx", chiffrage_a_la_main(true),
                                                   dossier / "sorties" / "absent.xlsx"),
               fs::filesystem_error);
}

// LibreOffice opens each filled copy and reads its prices back as text.
TEST(BordereauRempli, libreoffice_relit_les_copies_remplies) {
  // The program is optional on a build machine, so its absence skips the test instead of failing
  // it.
  if (!fs::exists("/usr/bin/soffice")) GTEST_SKIP() << "LibreOffice absent (libreoffice-calc-nogui)";
  DossierTemporaire dossier;
  bordereau_du_tableur(dossier / "BPU.xlsx");
  // A plain formula replaces the tricky one, which refers to a sheet this workbook does not have
  // and would give an error once computed. The group also keeps to column F, so the expected text
  // has no extra column.
  bordereau_ecrit_a_la_main(dossier / "DQE.xlsx",
                            R"(<calcChain xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><c r="F2" i="3"/><c r="F3"/><c r="F4"/><c r="F5"/><c r="F6"/></calcChain>)",
                            feuille_partagee("D2*E2", false));
  // HOME points into the temporary folder, and the profile below does too, so the run neither
  // reads nor alters the settings of whoever starts the tests.
  const std::map<std::string, std::string> env{{"HOME", dossier.chemin().string()}, {"PATH", "/usr/bin:/bin"}};
  const std::string profil = "-env:UserInstallation=file://" + (dossier / "profil").string();

  // A third bill as LibreOffice itself writes workbooks.
  orvalin::tests::ecrire_fichier(dossier / "csv_source" / "DPGF.csv",
                                 "N°,Désignation,U,Quantité,Prix unitaire,Montant\n1.1,Enduit,m2,10,,\n"
                                 "1.2,Peinture,m2,20,,\nTOTAL HT,,,,,\n");
  // This first run turns the CSV into a workbook and must end before the sheet's title can be read
  // and the copy filled.
  const auto import = orvalin::tests::executer(
      "/usr/bin/soffice",
      {"--headless", profil, "--convert-to", "xlsx", "--outdir", dossier.chemin().string(),
       (dossier / "csv_source" / "DPGF.csv").string()},
      env);
  ASSERT_EQ(import.statut, 0) << import.sortie << import.erreur;
  ch::Chiffrage dpgf;
  // LibreOffice chooses the name of the sheet when it imports a CSV, so it is read back from the
  // file rather than assumed.
  dpgf.bordereau.feuille = orvalin::knowledge::Classeur(dossier / "DPGF.xlsx").titres().at(0);
  dpgf.bordereau.colonne_prix = 5;
  dpgf.bordereau.colonne_montant = 6;
  // The CSV has its header on row 1 and two priced lines on rows 2 and 3, which puts TOTAL HT on
  // row 4.
  dpgf.bordereau.rangee_total = 4;
  dpgf.lignes.push_back({{"1.1", "Enduit", "m2", dec("10"), 2}, ch::Statut::chiffree, "E", dec("15.00"),
                         std::nullopt, dec("150.00")});
  dpgf.lignes.push_back({{"1.2", "Peinture", "m2", dec("20"), 3}, ch::Statut::prix_a_fournir, std::nullopt,
                         std::nullopt, std::nullopt, std::nullopt, "absent de la grille de prix de l'entreprise"});
  dpgf.total_ht = dec("150.00");

  const std::vector<std::pair<std::string, ch::Chiffrage>> echantillons{
      {"BPU", chiffrage_du_tableur()}, {"DQE", chiffrage_a_la_main(true)}, {"DPGF", dpgf}};
  // A profile that recomputes every workbook it opens, as a spreadsheet
  // honouring the copy's request does: totals then follow the written cells.
  orvalin::tests::ecrire_fichier(
      dossier / "profil" / "user" / "registrymodifications.xcu",
      R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="OOXMLRecalcMode" oor:op="fuse"><value>0</value></prop></item>
</oor:items>
)");
  // In the filter options, 44 and 34 are the character codes of the comma and the double quote; an
  // amount shown with a thousands comma therefore comes back in quotes, as "3,480.00". The copies'
  // paths are added after these options.
  std::vector<std::string> arguments{"--headless", profil, "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true",
                                     "--outdir", (dossier / "csv").string()};
  // Fills the three bills first and converts them in a single LibreOffice run, because starting
  // the program is the slow part.
  for (const auto& [nom, chiffrage] : echantillons) {
    const fs::path copie = dossier / "copies" / (nom + ".xlsx");
    orvalin::tenders::remplir_bordereau(dossier / (nom + ".xlsx"), chiffrage, copie);
    arguments.push_back(copie.string());
  }
  const auto conversion = orvalin::tests::executer("/usr/bin/soffice", arguments, env);
  ASSERT_EQ(conversion.statut, 0) << conversion.sortie << conversion.erreur;

  // The values prove that formulas were recomputed. In BPU, F10 gives 3480.00 × 1.2 = 4176. In
  // DQE, line B has no price, so 3 × nothing shows 0, and the sum of F2 to F5 shows 20, in the
  // cell's own format, above the 20.00 written by the filler.
  const std::map<std::string, std::vector<std::string>> attendues{
      {"BPU", {"1.1,Cloison 72/48,m2,120,29.00,\"3,480.00\"", "1.3,Plus-value,%,,2.5,", "1.4,Bande,ml,,12.50,",
               ",TOTAL HT,,,,\"3,480.00\"\n,,,,,4176\n"}},
      {"DQE", {"A,,u,2,10.00,20.00", "B,,u,3,,0", ",Total,,,,20\n,,,,,20.00"}},
      {"DPGF", {"1.1,Enduit,m2,10,15.00,150.00", "1.2,Peinture,m2,20,,\n", "TOTAL HT,,,,,150.00"}}};
  for (const auto& [nom, lignes] : attendues) {
    SCOPED_TRACE(nom);
    const std::string csv = orvalin::tests::lire_fichier(dossier / "csv" / (nom + ".csv"));
    ASSERT_FALSE(csv.empty()) << conversion.sortie << conversion.erreur;
    // The expected texts are searched for as fragments, so rows that are not listed do not matter.
    // A line break inside a fragment ties two neighbouring rows together or, at its end, proves
    // that nothing follows on the row.
    for (const auto& ligne : lignes) EXPECT_NE(csv.find(ligne), std::string::npos) << ligne << "\n" << csv;
  }
}

}  // namespace
