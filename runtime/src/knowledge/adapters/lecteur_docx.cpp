/*
 * Extracts the plain text of a Word document by streaming its main XML part. texte_docx opens the
 * archive, asks partie_principale which entry holds the body, and feeds each XML node to a small
 * state machine. That machine tracks body, paragraph and table depth, and collects paragraphs and
 * table rows in separate lists that are joined at the end.
 */
#include "knowledge/adapters/lecteur_docx.hpp"

#include "commun/commun.hpp"

#include <string_view>
#include <vector>

#include <libxml/xmlreader.h>

#include "knowledge/adapters/archive_zip.hpp"

namespace orvalin::knowledge::adapters {

namespace {

constexpr std::uint64_t DOCUMENT_MAX = 256ULL << 20;

// The two addresses are the transitional and strict forms of the format. Checking them keeps
// elements of other vocabularies, such as a drawing's own "p" and "t", from being read as Word's.
bool espace_word(xmlTextReader* l) {
  const xmlChar* uri = xmlTextReaderConstNamespaceUri(l);
  if (!uri) return false;
  const std::string_view u(reinterpret_cast<const char*>(uri));
  return u == "http://schemas.openxmlformats.org/wordprocessingml/2006/main" ||
         u == "http://purl.oclc.org/ooxml/wordprocessingml/main";
}

// Whitespace nodes count too: a run holding only a space would otherwise vanish and join two
// words.
bool est_texte_word(int type) {
  return type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA || type == XML_READER_TYPE_WHITESPACE ||
         type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE;
}

using commun::joindre;

// The Word body read as a stream: paragraphs outside tables in order, and the
// rows of every outermost table (nested tables fold into their outer cell).
class LectureDuCorps {
 public:
  bool visiter(xmlTextReader* l) {
    const int type = xmlTextReaderNodeType(l);
    if (est_texte_word(type)) {
      if (dans_t_ && profondeur_p_ == 1) paragraphe_ += valeur_du_noeud(l);
      return true;
    }
    if (type != XML_READER_TYPE_ELEMENT && type != XML_READER_TYPE_END_ELEMENT) return true;
    if (!espace_word(l)) return true;
    const std::string_view nom = nom_local(l);
    // The reader sends no end event for a self-closing element, so it is closed here; otherwise an
    // empty paragraph would leave profondeur_p_ raised for the rest of the body.
    const bool vide = type == XML_READER_TYPE_ELEMENT && xmlTextReaderIsEmptyElement(l);
    if (type == XML_READER_TYPE_ELEMENT) {
      ouvrir(nom, l);
      if (vide) fermer(nom);
    } else {
      fermer(nom);
    }
    return true;
  }

  // Table rows follow all the paragraphs, whatever their place: paragraph A, a table, then
  // paragraph B gives A, B, then the rows.
  std::string texte() const {
    std::vector<std::string> lignes = paragraphes_;
    lignes.insert(lignes.end(), lignes_de_tableaux_.begin(), lignes_de_tableaux_.end());
    return joindre(lignes, "\n");
  }

 private:
  void ouvrir(std::string_view nom, xmlTextReader*) {
    if (nom == "body") dans_le_corps_ = true;
    if (!dans_le_corps_) return;
    if (nom == "p") {
      if (++profondeur_p_ == 1) paragraphe_.clear();
    } else if (nom == "t") {
      dans_t_ = true;
    } else if (profondeur_p_ == 1 && nom == "tab") {
      paragraphe_ += '\t';
    } else if (profondeur_p_ == 1 && (nom == "br" || nom == "cr")) {
      paragraphe_ += '\n';
    } else if (nom == "tbl") {
      // At depth 2 or more, "tr" and "tc" are ignored, so a nested table's paragraphs land in the
      // cell of the outer one.
      ++tableaux_ouverts_;
    } else if (tableaux_ouverts_ == 1 && nom == "tr") {
      rangee_.clear();
    } else if (tableaux_ouverts_ == 1 && nom == "tc") {
      cellule_.clear();
    }
  }

  void fermer(std::string_view nom) {
    if (nom == "body") dans_le_corps_ = false;
    if (!dans_le_corps_) return;
    if (nom == "t") {
      dans_t_ = false;
    } else if (nom == "p" && profondeur_p_ > 0) {
      // Only the outermost paragraph is stored, in the current cell when a table is open. A cell
      // with paragraphs "a" and "b" beside a cell "c" gives the row "a\nb | c".
      if (--profondeur_p_ == 0) {
        if (tableaux_ouverts_ == 0) paragraphes_.push_back(paragraphe_);
        else cellule_.push_back(paragraphe_);
      }
    } else if (tableaux_ouverts_ == 1 && nom == "tc") {
      rangee_.push_back(joindre(cellule_, "\n"));
    } else if (tableaux_ouverts_ == 1 && nom == "tr") {
      lignes_de_tableaux_.push_back(joindre(rangee_, " | "));
    } else if (nom == "tbl" && tableaux_ouverts_ > 0) {
      --tableaux_ouverts_;
    }
  }

  bool dans_le_corps_ = false;
  bool dans_t_ = false;
  int profondeur_p_ = 0;  // text boxes nest paragraphs; only the outer one is read
  int tableaux_ouverts_ = 0;
  std::string paragraphe_;
  std::vector<std::string> cellule_;
  std::vector<std::string> rangee_;
  std::vector<std::string> paragraphes_;
  std::vector<std::string> lignes_de_tableaux_;
};

}  // namespace

// Follows the package's relationships to the first target whose type ends in "/officeDocument". A
// leading slash is removed to match entry names: "/word/document.xml" becomes "word/document.xml".
// `defaut` is returned when the relationships, the target or the entry it names is absent.
std::string partie_principale(const ArchiveZip& archive, const std::string& defaut) {
  if (!archive.contient("_rels/.rels")) return defaut;
  std::string trouvee;
  archive.parcourir_xml("_rels/.rels", 1ULL << 20, [&](xmlTextReader* l) {
    if (xmlTextReaderNodeType(l) != XML_READER_TYPE_ELEMENT || nom_local(l) != "Relationship") return true;
    const auto type = attribut(l, "Type");
    const auto cible = attribut(l, "Target");
    if (type && cible && type->ends_with("/officeDocument")) {
      trouvee = *cible;
      // False ends the parse at the first match.
      return false;
    }
    return true;
  });
  while (!trouvee.empty() && trouvee.front() == '/') trouvee.erase(0, 1);
  return trouvee.empty() || !archive.contient(trouvee) ? defaut : trouvee;
}

std::string texte_docx(const std::filesystem::path& chemin) {
  const ArchiveZip archive(chemin);
  LectureDuCorps lecture;
  archive.parcourir_xml(partie_principale(archive, "word/document.xml"), DOCUMENT_MAX,
                        [&](xmlTextReader* l) { return lecture.visiter(l); });
  return lecture.texte();
}

}  // namespace orvalin::knowledge::adapters
