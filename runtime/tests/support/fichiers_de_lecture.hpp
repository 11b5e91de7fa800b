/*
 * Builds DOCX, XLSX and PDF files on disk from plain C++ values, so a test can state exactly what
 * its input file holds. The two office formats share one path: Xml turns calls into the text of
 * each XML part, the parts are gathered as name and content pairs, and ecrire_zip packs them at
 * the given path. The parts refer to one another by relationship ids, style positions and shared
 * string positions, so those numbers must agree across the functions that write them. The PDF path
 * stands apart and draws straight to its file through Cairo.
 */
#pragma once
// Small office files made by the tests themselves: DOCX and XLSX packages
// written with libzip and libxml2, PDFs drawn with Cairo. Header only: only the
// test binaries (and benchmarks) that link those libraries include it.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <cairo-pdf.h>
#include <cairo.h>
#include <libxml/xmlwriter.h>
#include <zip.h>

namespace orvalin::soutien {

// The entries of a zip package, name and content, deflated.
inline void ecrire_zip(const std::filesystem::path& chemin,
                       const std::vector<std::pair<std::string, std::string>>& entrees) {
  int erreur = 0;
  zip_t* archive = zip_open(chemin.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &erreur);
  if (!archive) throw std::runtime_error("zip_open");
  for (const auto& [nom, contenu] : entrees) {
    // libzip reads the buffer when the archive closes: it must outlive this loop.
    void* copie = std::malloc(contenu.size() + 1);
    // The extra byte allocated above is not part of the entry; it keeps the allocation size above
    // zero when the content is empty.
    std::memcpy(copie, contenu.data(), contenu.size());
    // The last argument hands the buffer to libzip, which releases it with free, hence malloc
    // rather than new.
    zip_source_t* source = zip_source_buffer(archive, copie, contenu.size(), 1);
    // With the overwrite flag, a name given twice replaces the earlier entry instead of failing.
    const auto index = zip_file_add(archive, nom.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (index < 0) throw std::runtime_error("zip_file_add");
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
  }
  // libzip compresses and writes the archive here, so most write errors only show up at this call.
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close");
}

// An XML document written with libxml2's writer; `corps` adds the elements.
class Xml {
 public:
  Xml() : tampon_(xmlBufferCreate()), ecrivain_(xmlNewTextWriterMemory(tampon_, 0)) {
    xmlTextWriterStartDocument(ecrivain_, "1.0", "UTF-8", "yes");
  }
  // The writer goes first because it still points at the buffer; it is already null when fin() has
  // run.
  ~Xml() {
    if (ecrivain_) xmlFreeTextWriter(ecrivain_);
    xmlBufferFree(tampon_);
  }
  // Both members are raw pointers freed by the destructor, so a copy would free them twice.
  Xml(const Xml&) = delete;
  Xml& operator=(const Xml&) = delete;

  Xml& ouvrir(const char* nom) {
    xmlTextWriterStartElement(ecrivain_, reinterpret_cast<const xmlChar*>(nom));
    return *this;
  }
  // Valid only straight after ouvrir() or another attribut(): once text or a child is written, the
  // start tag is closed.
  Xml& attribut(const char* nom, const std::string& valeur) {
    xmlTextWriterWriteAttribute(ecrivain_, reinterpret_cast<const xmlChar*>(nom),
                                reinterpret_cast<const xmlChar*>(valeur.c_str()));
    return *this;
  }
  // The writer escapes markup characters, so "a < b" can be passed as it is.
  Xml& texte(const std::string& t) {
    xmlTextWriterWriteString(ecrivain_, reinterpret_cast<const xmlChar*>(t.c_str()));
    return *this;
  }
  Xml& fermer() {
    xmlTextWriterEndElement(ecrivain_);
    return *this;
  }
  Xml& element(const char* nom, const std::string& t) { return ouvrir(nom).texte(t).fermer(); }

  // Ends the document, closing elements still open, then frees the writer so that all pending
  // output reaches the buffer before it is read. Call it once and last: the other methods need the
  // writer it has just released.
  std::string fin() {
    xmlTextWriterEndDocument(ecrivain_);
    xmlFreeTextWriter(ecrivain_);
    ecrivain_ = nullptr;
    return std::string(reinterpret_cast<const char*>(xmlBufferContent(tampon_)),
                       static_cast<std::size_t>(xmlBufferLength(tampon_)));
  }

 private:
  xmlBufferPtr tampon_;
  xmlTextWriterPtr ecrivain_;
};

inline constexpr const char* ESPACE_WORD = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr const char* ESPACE_TABLEUR = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr const char* ESPACE_LIENS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// The package's entry point: a reader follows this single relationship to find the main part, so
// `cible` is a path from the package root.
inline std::string liens_du_paquet(const std::string& cible) {
  Xml x;
  x.ouvrir("Relationships").attribut("xmlns", "http://schemas.openxmlformats.org/package/2006/relationships");
  x.ouvrir("Relationship")
      .attribut("Id", "rId1")
      .attribut("Type", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument")
      .attribut("Target", cible)
      .fermer();
  x.fermer();
  return x.fin();
}

// A Word document: paragraphs, then tables (rows of cell texts) placed between
// the paragraphs at `place` (a table placed after paragraph `place`).
struct TableauDocx {
  // 0 puts the table before the first paragraph; a value above the number of paragraphs is never
  // reached, and the table is not written.
  std::size_t place = 0;
  std::vector<std::vector<std::string>> rangees;
};

inline std::string document_docx(const std::vector<std::string>& paragraphes,
                                 const std::vector<TableauDocx>& tableaux = {}) {
  Xml x;
  x.ouvrir("w:document").attribut("xmlns:w", ESPACE_WORD).ouvrir("w:body");
  // Without xml:space="preserve", a reader may drop spaces at the ends of the text.
  auto paragraphe = [&](const std::string& t) {
    x.ouvrir("w:p").ouvrir("w:r").ouvrir("w:t").attribut("xml:space", "preserve").texte(t).fermer().fermer().fermer();
  };
  // One turn more than there are paragraphs, for tables that close the document: with two
  // paragraphs, a table at place 2 is written when i is 2, where no paragraph follows. Tables
  // sharing a place keep their given order.
  for (std::size_t i = 0; i <= paragraphes.size(); ++i) {
    for (const auto& tableau : tableaux) {
      if (tableau.place != i) continue;
      x.ouvrir("w:tbl");
      for (const auto& rangee : tableau.rangees) {
        x.ouvrir("w:tr");
        for (const auto& cellule : rangee) {
          x.ouvrir("w:tc");
          // WordprocessingML wants a paragraph in each cell, even for an empty text.
          paragraphe(cellule);
          x.fermer();
        }
        x.fermer();
      }
      x.fermer();
    }
    if (i < paragraphes.size()) paragraphe(paragraphes[i]);
  }
  x.fermer().fermer();
  return x.fin();
}

inline void ecrire_docx(const std::filesystem::path& chemin, const std::string& document) {
  ecrire_zip(chemin, {{"[Content_Types].xml",
                       "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                       "content-types\"/>"},
                      {"_rels/.rels", liens_du_paquet("word/document.xml")},
                      {"word/document.xml", document}});
}

// One cell of a worksheet: an inline text, a number, a shared string index, a
// formula with or without its cached result, a boolean, a dated number.
struct CelluleXlsx {
  std::string type;    // "inlineStr", "n", "s", "b", "str", "e"
  std::string valeur;  // the <v> text, or the inline text
  // A position in the cellXfs list that ecrire_xlsx writes; the two must change together.
  int style = 0;       // 1: a date (format 14), 2: a time (hh:mm)
  std::string formule{};
  // Leaves out the <v> element; it has no effect on an "inlineStr" cell.
  bool sans_valeur = false;  // a formula never computed

  static CelluleXlsx texte(std::string t) { return {"inlineStr", std::move(t)}; }
  static CelluleXlsx nombre(std::string v) { return {"n", std::move(v)}; }
  static CelluleXlsx date(std::string serie) { return {"n", std::move(serie), 1}; }
  // The empty type makes feuille_xlsx skip the cell while its column stays counted.
  static CelluleXlsx vide() { return {"", ""}; }
};

struct FeuilleXlsx {
  std::string titre;
  std::vector<std::vector<CelluleXlsx>> rangees;
};

inline std::string colonne_xlsx(std::size_t i) {
  std::string s;
  // Letters count from 1 with no zero digit, hence the shift before each division. For i = 27: 28
  // gives 'B' and leaves 1, which gives 'A' and leaves 0, so "AB"; i = 25 gives "Z".
  for (++i; i; i = (i - 1) / 26) s.insert(s.begin(), static_cast<char>('A' + (i - 1) % 26));
  return s;
}

inline std::string feuille_xlsx(const FeuilleXlsx& feuille) {
  Xml x;
  x.ouvrir("worksheet").attribut("xmlns", ESPACE_TABLEUR).ouvrir("sheetData");
  for (std::size_t r = 0; r < feuille.rangees.size(); ++r) {
    x.ouvrir("row").attribut("r", std::to_string(r + 1));
    for (std::size_t c = 0; c < feuille.rangees[r].size(); ++c) {
      const auto& cellule = feuille.rangees[r][c];
      // A gap, not a shift: after an empty second cell, the third is still written as C1.
      if (cellule.type.empty()) continue;
      x.ouvrir("c").attribut("r", colonne_xlsx(c) + std::to_string(r + 1));
      if (cellule.style) x.attribut("s", std::to_string(cellule.style));
      // A cell without a "t" attribute is a number by default.
      if (cellule.type != "n") x.attribut("t", cellule.type);
      if (!cellule.formule.empty()) x.element("f", cellule.formule);
      if (cellule.type == "inlineStr") x.ouvrir("is").element("t", cellule.valeur).fermer();
      else if (!cellule.sans_valeur) x.element("v", cellule.valeur);
      x.fermer();
    }
    x.fermer();
  }
  x.fermer().fermer();
  return x.fin();
}

// `onglet_actif`: the sheet the workbook opens on, when one is written.
inline void ecrire_xlsx(const std::filesystem::path& chemin, const std::vector<FeuilleXlsx>& feuilles,
                        const std::vector<std::string>& chaines_partagees = {},
                        std::optional<std::size_t> onglet_actif = std::nullopt) {
  std::vector<std::pair<std::string, std::string>> entrees;
  entrees.emplace_back("[Content_Types].xml",
                       "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                       "content-types\"/>");
  entrees.emplace_back("_rels/.rels", liens_du_paquet("xl/workbook.xml"));
  Xml classeur;
  classeur.ouvrir("workbook").attribut("xmlns", ESPACE_TABLEUR).attribut("xmlns:r", ESPACE_LIENS);
  // The index counts from 0, and the schema places bookViews before sheets.
  if (onglet_actif)
    classeur.ouvrir("bookViews")
        .ouvrir("workbookView")
        .attribut("activeTab", std::to_string(*onglet_actif))
        .fermer()
        .fermer();
  classeur.ouvrir("sheets");
  // Filled in step with the workbook: each sheet's r:id must equal the Id of the relationship that
  // names its file.
  Xml liens;
  liens.ouvrir("Relationships").attribut("xmlns", "http://schemas.openxmlformats.org/package/2006/relationships");
  const std::string type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  for (std::size_t i = 0; i < feuilles.size(); ++i) {
    const std::string id = "rId" + std::to_string(i + 1);
    classeur.ouvrir("sheet")
        .attribut("name", feuilles[i].titre)
        .attribut("sheetId", std::to_string(i + 1))
        .attribut("r:id", id)
        .fermer();
    liens.ouvrir("Relationship")
        .attribut("Id", id)
        .attribut("Type", type + "worksheet")
        .attribut("Target", "worksheets/sheet" + std::to_string(i + 1) + ".xml")
        .fermer();
    entrees.emplace_back("xl/worksheets/sheet" + std::to_string(i + 1) + ".xml", feuille_xlsx(feuilles[i]));
  }
  // These ids hold a letter where the sheets have a number, so they can't collide with "rId1",
  // "rId2" and so on.
  liens.ouvrir("Relationship").attribut("Id", "rIdS").attribut("Type", type + "styles").attribut("Target", "styles.xml").fermer();
  liens.ouvrir("Relationship")
      .attribut("Id", "rIdC")
      .attribut("Type", type + "sharedStrings")
      .attribut("Target", "sharedStrings.xml")
      .fermer();
  classeur.fermer().fermer();
  liens.fermer();
  entrees.emplace_back("xl/workbook.xml", classeur.fin());
  entrees.emplace_back("xl/_rels/workbook.xml.rels", liens.fin());

  Xml styles;
  styles.ouvrir("styleSheet").attribut("xmlns", ESPACE_TABLEUR);
  // Binds 164 to hh:mm for the third style below; format 14 is built in and needs no declaration.
  styles.ouvrir("numFmts").ouvrir("numFmt").attribut("numFmtId", "164").attribut("formatCode", "hh:mm").fermer().fermer();
  styles.ouvrir("cellXfs");
  // The order is the meaning of CelluleXlsx::style: 0 plain, 1 date, 2 time.
  for (const char* id : {"0", "14", "164"}) styles.ouvrir("xf").attribut("numFmtId", id).fermer();
  styles.fermer().fermer();
  entrees.emplace_back("xl/styles.xml", styles.fin());

  Xml chaines;
  chaines.ouvrir("sst").attribut("xmlns", ESPACE_TABLEUR);
  // The position in this list is the index an "s" cell carries in its `valeur`.
  for (const auto& c : chaines_partagees) chaines.ouvrir("si").element("t", c).fermer();
  chaines.fermer();
  entrees.emplace_back("xl/sharedStrings.xml", chaines.fin());
  ecrire_zip(chemin, entrees);
}

// A PDF whose pages carry these texts (an empty text: a page without any text,
// as a scan would be); each line of a page's text on its own line.
inline void ecrire_pdf(const std::filesystem::path& chemin, const std::vector<std::string>& pages,
                       double largeur = 595, double hauteur = 842) {
  cairo_surface_t* surface = cairo_pdf_surface_create(chemin.c_str(), largeur, hauteur);
  cairo_t* cr = cairo_create(surface);
  for (const auto& page : pages) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 11);
    double y = 60;
    std::size_t debut = 0;
    // A blank line draws nothing but still moves down: in "a\n\nb", "a" sits at y = 60 and "b" at
    // 92. Long lines are not wrapped, and a final newline adds no line.
    while (debut < page.size()) {
      auto fin = page.find('\n', debut);
      if (fin == std::string::npos) fin = page.size();
      const std::string ligne = page.substr(debut, fin - debut);
      cairo_move_to(cr, 50, y);
      cairo_show_text(cr, ligne.c_str());
      y += 16;
      debut = fin + 1;
    }
    if (page.empty()) {  // a grey block in place of the scanned picture
      cairo_set_source_rgb(cr, 0.8, 0.8, 0.8);
      cairo_rectangle(cr, 50, 50, 200, 100);
      cairo_fill(cr);
      // The context serves all the pages, so black must be restored or the text of the next page
      // would come out grey.
      cairo_set_source_rgb(cr, 0, 0, 0);
    }
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  // Finishing the surface completes the PDF on disk; the drawing context is released before it.
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
}

}  // namespace orvalin::soutien
