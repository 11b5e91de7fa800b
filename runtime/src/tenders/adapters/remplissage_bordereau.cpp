/*
 * Fills the priced columns of a tender workbook from a costing, editing the spreadsheet's XML
 * parts in memory. The costing is first turned into a flat list of cell writes, and the workbook
 * is opened, checked and refused if a write cannot land. The sheet, its styles, comments, note
 * drawing and calculation chain are then edited through libxml2 trees. Several steps add to the
 * workbook relationships and content types, so those two parts are stored after the steps that
 * change them. Closing the zip yields the new bytes, and the destination is written once, at the
 * very end.
 */
#include "tenders/adapters/remplissage_bordereau.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <tuple>
#include <vector>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <zip.h>

#include "commun/commun.hpp"
#include "knowledge/knowledge.hpp"

namespace orvalin::tenders::adapters {

namespace {

namespace fs = std::filesystem;
using domain::chiffrage::BordereauIllisible;
using domain::chiffrage::Chiffrage;
using domain::chiffrage::Statut;

constexpr const char* NS_MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Serves twice: as the namespace of the id attributes that point at a relationship, and as the
// prefix from which the relationship types below are built.
constexpr const char* NS_R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* NS_RELATIONS = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* NS_TYPES = "http://schemas.openxmlformats.org/package/2006/content-types";
const std::string REL_COMMENTAIRES = std::string(NS_R) + "/comments";
const std::string REL_VML = std::string(NS_R) + "/vmlDrawing";
const std::string REL_CHAINE = std::string(NS_R) + "/calcChain";
const std::string REL_STYLES = std::string(NS_R) + "/styles";
constexpr const char* TYPE_COMMENTAIRES = "application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml";
constexpr const char* TYPE_VML = "application/vnd.openxmlformats-officedocument.vmlDrawing";
constexpr const char* TYPE_STYLES = "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";
// "#,##0.00" is one of the spreadsheet's built-in number formats.
constexpr int FORMAT_INTEGRE_DES_MONTANTS = 4;

// Gives failures found while reading the workbook one exception type and one message prefix.
// Failures while producing the result use std::runtime_error instead.
BordereauIllisible bordereau_illisible(const std::string& raison) {
  return BordereauIllisible("classeur du bordereau illisible : " + raison);
}

// A whole number written in an attribute; `defaut` for anything else.
int entier_ou_defaut(std::string_view texte, int defaut) {
  int n = 0;
  const auto [fin, erreur] = std::from_chars(texte.data(), texte.data() + texte.size(), n);
  // The whole text must be consumed and fit an int: "12" gives 12, while "12a", an empty text or
  // an overflowing number gives the default.
  return erreur == std::errc() && fin == texte.data() + texte.size() ? n : defaut;
}

// --- Cell references --------------------------------------------------------------

std::string lettres_de_colonne(int colonne) {
  // Columns count from 1 in base 26 without a zero digit, hence the n - 1 at both places. For 28,
  // 27 % 26 = 1 gives 'B', then 27 / 26 = 1 gives 'A' in front: "AB". Zero or a negative column
  // gives an empty text.
  std::string lettres;
  for (int n = colonne; n > 0; n = (n - 1) / 26) lettres.insert(lettres.begin(), static_cast<char>('A' + (n - 1) % 26));
  return lettres;
}

std::string reference(int rangee, int colonne) { return lettres_de_colonne(colonne) + std::to_string(rangee); }

// A position counted from 1 in both directions. The defaulted comparison takes the row first and
// the column next, so sets and maps keyed by it run in sheet order.
struct Cellule {
  int rangee = 0;
  int colonne = 0;
  auto operator<=>(const Cellule&) const = default;
};

// "AB12" (dollars allowed); nothing for anything else.
std::optional<Cellule> cellule_de(std::string_view texte) {
  // Reads an optional dollar, one to three letters, an optional dollar, then digits up to the end
  // of the text. "$AB$12" gives row 12 and column 1 * 26 + 2 = 28. The sheet's own limits are not
  // tested here; a caller that depends on them compares the result itself.
  std::size_t i = 0;
  if (i < texte.size() && texte[i] == '$') ++i;
  int colonne = 0;
  const std::size_t debut_lettres = i;
  // Stopping after three letters keeps the column small. In "ABCD1" the fourth letter is then met
  // where a digit is due, and the text is refused.
  while (i < texte.size() && std::isalpha(static_cast<unsigned char>(texte[i])) && i - debut_lettres < 3)
    colonne = colonne * 26 + (std::toupper(static_cast<unsigned char>(texte[i++])) - 'A' + 1);
  if (i == debut_lettres) return std::nullopt;
  if (i < texte.size() && texte[i] == '$') ++i;
  const std::size_t debut_chiffres = i;
  long rangee = 0;
  // The bound keeps the number within what an int holds. Digits left over once it is reached make
  // the end test below fail, so an overlong row is refused and not cut short.
  while (i < texte.size() && std::isdigit(static_cast<unsigned char>(texte[i])) && rangee < 10'000'000)
    rangee = rangee * 10 + (texte[i++] - '0');
  if (i == debut_chiffres || i != texte.size() || rangee < 1) return std::nullopt;
  return Cellule{static_cast<int>(rangee), colonne};
}

// A rectangle with both corners included. plage_de orders the corners so that `debut` is the top
// left, which contient relies on.
struct Plage {
  Cellule debut;
  Cellule fin;
  bool contient(const Cellule& c) const {
    return c.rangee >= debut.rangee && c.rangee <= fin.rangee && c.colonne >= debut.colonne && c.colonne <= fin.colonne;
  }
};

std::optional<Plage> plage_de(std::string_view texte) {
  const auto deux_points = texte.find(':');
  // Without a colon the position is npos, and substr then takes the whole text: a lone "B4"
  // becomes the one-cell range B4:B4.
  const auto a = cellule_de(texte.substr(0, deux_points));
  if (!a) return std::nullopt;
  if (deux_points == std::string_view::npos) return Plage{*a, *a};
  const auto b = cellule_de(texte.substr(deux_points + 1));
  if (!b) return std::nullopt;
  // Rows and columns are ordered separately, so corners given in another order still work: "C2:A5"
  // becomes A2:C5.
  return Plage{{std::min(a->rangee, b->rangee), std::min(a->colonne, b->colonne)},
               {std::max(a->rangee, b->rangee), std::max(a->colonne, b->colonne)}};
}

// The inverse of plage_de: a range of one cell is written as a plain reference, without a colon.
std::string texte_de_plage(const Plage& p) {
  if (p.debut == p.fin) return reference(p.debut.rangee, p.debut.colonne);
  return reference(p.debut.rangee, p.debut.colonne) + ":" + reference(p.fin.rangee, p.fin.colonne);
}

// A formula's relative cell references moved by (`lignes`, `colonnes`), as a
// formula copied that far is read; texts, quoted sheet names and bracketed
// parts are left alone. A reference moved off the sheet becomes #REF!.
std::string formule_deplacee(std::string_view formule, int lignes, int colonnes) {
  // One pass from left to right: protected stretches are copied first, then a possible reference
  // is measured with `j` while `i` stays at its start, so a failed attempt can still be copied
  // whole. Moved by two rows and one column, "$A1+B$2" becomes "$A3+C$2": the part behind a dollar
  // does not move.
  std::string sortie;
  std::size_t i = 0;
  // Copies from the opening character through its closing one. A stretch that is not closed runs
  // to the end of the formula.
  auto recopier_jusqu_a = [&](char fermant) {
    sortie += formule[i++];
    while (i < formule.size()) {
      const char c = formule[i++];
      sortie += c;
      if (c == fermant) {
        // Inside quotes a doubled quote is an escaped one, so "a""b" is a single text. Brackets
        // have no such escape, and the first closing one ends the stretch.
        if (fermant != ']' && i < formule.size() && formule[i] == fermant) {
          sortie += formule[i++];  // a doubled quote stays inside
          continue;
        }
        return;
      }
    }
  };
  // Bytes from 0x80 up belong to UTF-8 sequences, so an accented letter counts as part of a name
  // and a reference is not recognised in the middle of one.
  auto fait_partie_d_un_nom = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '\\' ||
           static_cast<unsigned char>(c) >= 0x80;
  };
  while (i < formule.size()) {
    const char c = formule[i];
    if (c == '"' || c == '\'') {
      recopier_jusqu_a(c);
      continue;
    }
    if (c == '[') {
      recopier_jusqu_a(']');
      continue;
    }
    // A reference cannot start right after a character of a name or number. In 1E5 the E follows a
    // digit, so the exponent is copied as it stands and not taken for column E, row 5.
    const bool debut_possible = (c == '$' || std::isalpha(static_cast<unsigned char>(c))) &&
                                (i == 0 || !fait_partie_d_un_nom(formule[i - 1]));
    if (debut_possible) {
      std::size_t j = i;
      const bool colonne_fixe = formule[j] == '$';
      if (colonne_fixe) ++j;
      const std::size_t debut_lettres = j;
      while (j < formule.size() && std::isalpha(static_cast<unsigned char>(formule[j]))) ++j;
      const std::size_t nb_lettres = j - debut_lettres;
      const bool rangee_fixe = j < formule.size() && formule[j] == '$';
      if (rangee_fixe) ++j;
      const std::size_t debut_chiffres = j;
      while (j < formule.size() && std::isdigit(static_cast<unsigned char>(formule[j]))) ++j;
      // What follows decides between a reference and a name: LOG10( has the shape of a cell but is
      // a function because of the parenthesis, and A1_total goes on as a name.
      const bool suivi_d_un_nom = j < formule.size() && (fait_partie_d_un_nom(formule[j]) || formule[j] == '(');
      if (nb_lettres >= 1 && nb_lettres <= 3 && j > debut_chiffres && !suivi_d_un_nom) {
        const std::string_view lettres = formule.substr(debut_lettres, nb_lettres);
        const std::string_view chiffres = formule.substr(debut_chiffres, j - debut_chiffres);
        // The text is rebuilt without dollars; whether they were there is already held in the two
        // flags.
        const auto cellule = cellule_de(std::string(lettres) + std::string(chiffres));
        // 16384 columns and 1048576 rows are the limits of a sheet. A text beyond them, such as
        // ZZZ1 with column 18278, cannot be a cell and is left to the copy of names below.
        if (cellule && cellule->colonne <= 16384 && cellule->rangee <= 1048576) {
          const int colonne = cellule->colonne + (colonne_fixe ? 0 : colonnes);
          const int rangee = cellule->rangee + (rangee_fixe ? 0 : lignes);
          // The limits are tested again after the move: A1 moved up by one row would be row 0 and
          // has no valid text.
          if (colonne < 1 || rangee < 1 || colonne > 16384 || rangee > 1048576) {
            sortie += "#REF!";
          } else {
            sortie += (colonne_fixe ? "$" : "") + lettres_de_colonne(colonne) + (rangee_fixe ? "$" : "") +
                      std::to_string(rangee);
          }
          // Resumes after the whole reference, so its digits are not looked at a second time.
          i = j;
          continue;
        }
      }
      // A name, a function or anything else: copied whole.
      while (i < formule.size() && (fait_partie_d_un_nom(formule[i]) || formule[i] == '$')) sortie += formule[i++];
      continue;
    }
    sortie += c;
    ++i;
  }
  return sortie;
}

// --- XML --------------------------------------------------------------------------

struct LibererDoc {
  // Lets unique_ptr own a document. Nodes belong to their document, so a node pointer must not be
  // used once its Doc is gone.
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using Doc = std::unique_ptr<xmlDoc, LibererDoc>;

// libxml2 works on unsigned bytes of UTF-8; these two casts change the pointer type and convert
// nothing.
const char* en_c(const xmlChar* t) { return reinterpret_cast<const char*>(t); }
const xmlChar* en_x(const char* t) { return reinterpret_cast<const xmlChar*>(t); }

std::string_view nom_de(const xmlNode* n) { return n->name ? std::string_view(en_c(n->name)) : std::string_view(); }

std::optional<std::string> attr(const xmlNode* n, const char* nom) {
  // libxml2 returns an allocated copy, freed here once it is in a std::string. An absent attribute
  // gives nothing, whereas an empty one gives an empty text.
  xmlChar* v = xmlGetNoNsProp(n, en_x(nom));
  if (!v) return std::nullopt;
  std::string texte(en_c(v));
  xmlFree(v);
  return texte;
}

std::optional<std::string> attr_ns(const xmlNode* n, const char* nom, const char* ns) {
  // The variant for attributes such as r:id, matched by namespace and not by prefix, since a
  // workbook may bind another prefix to it.
  xmlChar* v = xmlGetNsProp(n, en_x(nom), en_x(ns));
  if (!v) return std::nullopt;
  std::string texte(en_c(v));
  xmlFree(v);
  return texte;
}

// An attribute without namespace read in place, for the walks over every
// cell; the text stays valid while the attribute is not changed.
std::optional<std::string_view> vue(const xmlNode* n, const char* nom) {
  for (const xmlAttr* a = n->properties; a; a = a->next) {
    // Attributes with a namespace are passed over, so a search for "id" does not stop at r:id.
    if (a->ns || std::strcmp(en_c(a->name), nom) != 0) continue;
    if (!a->children) return std::string_view();
    // A value held in several nodes has no single text to point at, and so counts as absent.
    if (a->children->next || !a->children->content) return std::nullopt;
    return std::string_view(en_c(a->children->content));
  }
  return std::nullopt;
}

// Replaces the value when the attribute exists and adds it otherwise. A view obtained from `vue`
// on that attribute must not be used afterwards.
void poser(xmlNode* n, const char* nom, const std::string& valeur) { xmlSetProp(n, en_x(nom), en_x(valeur.c_str())); }

// The list is built before the caller walks it, so a loop may remove or replace the nodes it
// visits. A null parent gives an empty list, which lets calls be chained on an element that may be
// absent. Text nodes and XML comments are left out.
std::vector<xmlNode*> enfants(xmlNode* parent, std::string_view nom = {}) {
  std::vector<xmlNode*> liste;
  for (xmlNode* c = parent ? parent->children : nullptr; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && (nom.empty() || nom_de(c) == nom)) liste.push_back(c);
  return liste;
}

// Stops at the first match without building a list; null when there is none or when the parent is
// null.
xmlNode* enfant(xmlNode* parent, std::string_view nom) {
  for (xmlNode* c = parent ? parent->children : nullptr; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && nom_de(c) == nom) return c;
  return nullptr;
}

// A new element in the parent's namespace, placed before the first child
// named in `avant` (the schema's order), else last.
xmlNode* nouvel_enfant(xmlNode* parent, const char* nom, std::initializer_list<std::string_view> avant = {}) {
  // A spreadsheet element is matched by namespace as well as by name, so the new node takes the
  // parent's. `avant` must list the elements that may follow the new one: one left out of the list
  // would end up in front of it.
  xmlNode* n = xmlNewNode(parent->ns, en_x(nom));
  for (xmlNode* c = parent->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    if (std::find(avant.begin(), avant.end(), nom_de(c)) != avant.end()) return xmlAddPrevSibling(c, n);
  }
  return xmlAddChild(parent, n);
}

// Unlinking comes first, because freeing a node does not repair the links of its neighbours. The
// pointer is dead after the call.
void retirer(xmlNode* n) {
  xmlUnlinkNode(n);
  xmlFreeNode(n);
}

std::string en_texte(xmlDoc* doc) {
  // libxml2 allocates the buffer and leaves it null on failure. The size it reports gives the
  // length of the text.
  xmlChar* memoire = nullptr;
  int taille = 0;
  xmlDocDumpMemoryEnc(doc, &memoire, &taille, "UTF-8");
  if (!memoire) throw std::runtime_error("bordereau rempli : écriture XML impossible");
  std::string texte(en_c(memoire), static_cast<std::size_t>(taille));
  xmlFree(memoire);
  return texte;
}

// A DOCTYPE stops the parse before any of its declarations is read.
void refuser_la_dtd(void* contexte, const xmlChar*, const xmlChar*, const xmlChar*) {
  // libxml2 hands the parser context to its handlers; `_private` holds the address of the flag
  // that lire_doc reads after the parse.
  auto* ctxt = static_cast<xmlParserCtxt*>(contexte);
  *static_cast<bool*>(ctxt->_private) = true;
  xmlStopParser(ctxt);
}

// Parsed under the readers' rules: no network, a DTD refused before any
// entity is declared, an entity reference (undeclared without one) refused as
// malformed.
Doc lire_doc(const std::string& octets, const std::string& nom) {
  static std::once_flag fait;
  // Global initialisation runs once, even when the first documents are parsed from several threads
  // together.
  std::call_once(fait, [] { xmlInitParser(); });
  // The parser takes the size as an int, so a larger part is refused before the cast could wrap.
  if (octets.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    throw bordereau_illisible("partie trop grande (" + nom + ")");
  xmlParserCtxt* ctxt = xmlCreateMemoryParserCtxt(octets.data(), static_cast<int>(octets.size()));
  if (!ctxt) throw bordereau_illisible("XML invalide (" + nom + ")");
  bool dtd = false;
  ctxt->_private = &dtd;
  // Both handlers are in place before the parse starts; set later, they would miss a declaration
  // at the head of the document.
  ctxt->sax->internalSubset = refuser_la_dtd;
  ctxt->sax->externalSubset = refuser_la_dtd;
  xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  xmlParseDocument(ctxt);
  // The tree passes to `doc` and is detached from the context, which leaves it a single owner.
  // From here on a throw frees it.
  Doc doc(ctxt->myDoc);
  ctxt->myDoc = nullptr;
  const bool bien_forme = ctxt->wellFormed != 0;
  xmlFreeParserCtxt(ctxt);
  // Tested before well-formedness, so a parse stopped by a DOCTYPE is reported as a refused DTD
  // and not as plain invalid XML. `dtd` is a local, read here after the context that pointed at it
  // is gone.
  if (dtd) throw bordereau_illisible("XML avec DTD refusé (" + nom + ")");
  if (!bien_forme || !doc || !xmlDocGetRootElement(doc.get())) throw bordereau_illisible("XML invalide (" + nom + ")");
  return doc;
}

// --- The package in memory -----------------------------------------------------------

std::string lire_fichier(const fs::path& chemin) {
  // Binary mode, since any newline translation would damage a zip. A failed open is reported as a
  // missing file whatever its cause, and a failure during the read as an input error.
  std::ifstream flux(chemin, std::ios::binary);
  if (!flux)
    throw fs::filesystem_error("lecture impossible", chemin, std::make_error_code(std::errc::no_such_file_or_directory));
  std::string octets((std::istreambuf_iterator<char>(flux)), std::istreambuf_iterator<char>());
  if (flux.bad()) throw fs::filesystem_error("lecture impossible", chemin, std::make_error_code(std::errc::io_error));
  return octets;
}

// The workbook's zip opened over its bytes: parts read whole (bounded by their
// declared size), replaced, added or removed, then the archive rewritten with
// every untouched entry copied as stored.
class Paquet {
 public:
  explicit Paquet(std::string octets) : octets_(std::move(octets)) {
    zip_error_t erreur;
    zip_error_init(&erreur);
    // The 0 tells libzip not to free the buffer: it reads straight from `octets_`, which must
    // therefore stay unchanged and in place as long as the source lives.
    source_ = zip_source_buffer_create(octets_.data(), octets_.size(), 0, &erreur);
    if (!source_) {
      zip_error_fini(&erreur);
      throw bordereau_illisible("archive zip invalide");
    }
    // Takes a second reference, as the archive consumes one when it closes. Without it the source
    // would be gone before `fermer` could read the rewritten bytes back.
    zip_source_keep(source_);
    // ZIP_CHECKCONS adds libzip's consistency checks on the archive's structure, and an archive
    // that fails them does not open.
    zip_ = zip_open_from_source(source_, ZIP_CHECKCONS, &erreur);
    zip_error_fini(&erreur);
    if (!zip_) {
      zip_source_free(source_);
      throw bordereau_illisible("archive zip invalide");
    }
  }
  ~Paquet() {
    // Drops the pending changes without writing. After a successful `fermer` the handle is null
    // and the source alone remains to be released.
    if (zip_) zip_discard(zip_);
    zip_source_free(source_);
  }
  // Copying is ruled out because the source points into this object's own bytes. No move is
  // generated either, so a Paquet has to be built where it will stay.
  Paquet(const Paquet&) = delete;
  Paquet& operator=(const Paquet&) = delete;

  bool contient(const std::string& nom) const { return zip_name_locate(zip_, nom.c_str(), 0) >= 0; }

  // Entries removed in this session have no name any more, so libzip returns null for them and
  // they are left out.
  std::vector<std::string> noms() const {
    std::vector<std::string> liste;
    const zip_int64_t n = zip_get_num_entries(zip_, 0);
    for (zip_int64_t i = 0; i < n; ++i)
      if (const char* nom = zip_get_name(zip_, static_cast<zip_uint64_t>(i), 0)) liste.emplace_back(nom);
    return liste;
  }

  std::string lire(const std::string& nom) const {
    // Refuses in order: an absent part, an entry without a declared size, one above PARTIE_MAX,
    // one that does not open. The size is therefore known to be bounded before memory is reserved
    // for it.
    const zip_int64_t index = zip_name_locate(zip_, nom.c_str(), 0);
    if (index < 0) throw bordereau_illisible("partie manquante (" + nom + ")");
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip_, static_cast<zip_uint64_t>(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
      throw bordereau_illisible("archive zip invalide");
    if (st.size > knowledge::PARTIE_MAX) throw bordereau_illisible("partie trop grande (" + nom + ")");
    zip_file_t* f = zip_fopen_index(zip_, static_cast<zip_uint64_t>(index), 0);
    if (!f) throw bordereau_illisible("entrée zip illisible (" + nom + ")");
    // One byte more than declared: a header that lies about the size shows.
    std::string octets(static_cast<std::size_t>(st.size) + 1, '\0');
    std::size_t lus = 0;
    while (lus < octets.size()) {
      const zip_int64_t n = zip_fread(f, octets.data() + lus, octets.size() - lus);
      if (n < 0) {
        zip_fclose(f);
        throw bordereau_illisible("entrée zip illisible (" + nom + ")");
      }
      // Zero means the end of the entry. A short read is normal, which is why the loop goes on
      // until the end or a full buffer.
      if (n == 0) break;
      lus += static_cast<std::size_t>(n);
    }
    zip_fclose(f);
    // Both directions are refused: fewer bytes than declared, or the extra one filled. A part
    // declared at 100 bytes must yield 100 out of a buffer of 101.
    if (lus != st.size) throw bordereau_illisible("archive zip suspecte (taille réelle d'une entrée)");
    octets.resize(lus);
    return octets;
  }

  void ecrire(const std::string& nom, std::string octets) {
    // libzip deflates at its strongest by default, ten times the time of the
    // fastest level for a sheet a seventh smaller; and it keeps the method of
    // a replaced entry whatever level is asked. A rewritten part is therefore
    // removed and added anew (last in the archive: the order of parts is free).
    supprimer(nom);  // before its former bytes go: an added entry reads them at the end
    auto& garde = ecrits_[nom];
    // libzip reads an added part when the archive closes, not now. The unique_ptr keeps the string
    // at a fixed address whatever happens to the map.
    garde = std::make_unique<std::string>(std::move(octets));
    zip_source_t* s = zip_source_buffer(zip_, garde->data(), garde->size(), 0);
    const zip_int64_t index = s ? zip_file_add(zip_, nom.c_str(), s, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      // The source is released by hand when the entry was not added; once added, it belongs to the
      // archive.
      if (s) zip_source_free(s);
      throw std::runtime_error("bordereau rempli : ajout de " + nom + " impossible");
    }
    zip_set_file_compression(zip_, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
  }

  void supprimer(const std::string& nom) {
    // An absent part is not an error, which lets `ecrire` call this for new parts as well.
    const zip_int64_t index = zip_name_locate(zip_, nom.c_str(), 0);
    if (index >= 0) zip_delete(zip_, static_cast<zip_uint64_t>(index));
  }

  // The rewritten archive's bytes.
  std::string fermer() {
    if (zip_close(zip_) != 0) throw std::runtime_error("bordereau rempli : écriture de l'archive impossible");
    // A successful close has already freed the handle, so the destructor must not discard it. The
    // methods that use the archive must not be called after this point.
    zip_ = nullptr;
    // The archive was opened from a memory source, so closing it wrote the result back into that
    // source. It is read from there in blocks of 64 KiB.
    if (zip_source_open(source_) != 0) throw std::runtime_error("bordereau rempli : relecture de l'archive impossible");
    std::string sortie;
    char tampon[1 << 16];
    for (;;) {
      const zip_int64_t n = zip_source_read(source_, tampon, sizeof tampon);
      if (n < 0) {
        zip_source_close(source_);
        throw std::runtime_error("bordereau rempli : relecture de l'archive impossible");
      }
      if (n == 0) break;
      sortie.append(tampon, static_cast<std::size_t>(n));
    }
    zip_source_close(source_);
    return sortie;
  }

 private:
  std::string octets_;
  zip_source_t* source_ = nullptr;
  zip_t* zip_ = nullptr;
  std::map<std::string, std::unique_ptr<std::string>> ecrits_;  // kept alive until the archive is written
};

// A relationship target resolved against the folder of the part that holds it.
std::string partie_cible(const std::string& source, const std::string& cible) {
  // A leading slash means a path from the root of the package; entry names in the zip carry no
  // such slash.
  if (!cible.empty() && cible.front() == '/') return cible.substr(1);
  std::vector<std::string> morceaux;
  const auto barre = source.rfind('/');
  std::string chemin = (barre == std::string::npos ? std::string() : source.substr(0, barre + 1)) + cible;
  std::stringstream flux(chemin);
  for (std::string m; std::getline(flux, m, '/');) {
    if (m.empty() || m == ".") continue;
    // A target of "../comments1.xml" held by xl/worksheets/sheet1.xml drops "worksheets" and gives
    // "xl/comments1.xml". Going up beyond the root is ignored.
    if (m == "..") {
      if (!morceaux.empty()) morceaux.pop_back();
      continue;
    }
    morceaux.push_back(m);
  }
  std::string nom;
  for (const auto& m : morceaux) nom += (nom.empty() ? "" : "/") + m;
  return nom;
}

// The target relative to the folder of `source` ("../comments1.xml").
std::string cible_relative(const std::string& source, const std::string& partie) {
  auto morceaux = [](const std::string& chemin) {
    std::vector<std::string> liste;
    std::stringstream flux(chemin);
    for (std::string m; std::getline(flux, m, '/');) liste.push_back(m);
    return liste;
  };
  auto dossier = morceaux(source);
  // The last piece is the file name of the source, and a target is relative to its folder.
  // `source` must not be empty, or there would be nothing to pop.
  dossier.pop_back();
  const auto cible = morceaux(partie);
  // Counts the leading folders in common. The commun + 1 bound keeps the target's file name out of
  // the comparison, so the result still ends with it. From xl/worksheets/sheet1.xml to
  // xl/comments1.xml one folder is shared and one is climbed: "../comments1.xml".
  std::size_t commun = 0;
  while (commun < dossier.size() && commun + 1 < cible.size() && dossier[commun] == cible[commun]) ++commun;
  std::string chemin;
  for (std::size_t i = commun; i < dossier.size(); ++i) chemin += "../";
  for (std::size_t i = commun; i < cible.size(); ++i) chemin += cible[i] + (i + 1 < cible.size() ? "/" : "");
  return chemin;
}

std::string relations_de(const std::string& partie) {
  // Package convention: "xl/workbook.xml" has its relationships in "xl/_rels/workbook.xml.rels".
  const auto barre = partie.rfind('/');
  if (barre == std::string::npos) return "_rels/" + partie + ".rels";
  return partie.substr(0, barre + 1) + "_rels/" + partie.substr(barre + 1) + ".rels";
}

// A part's relationships, read or made empty.
struct Relations {
  std::string nom;
  Doc doc;
  // Set by `ajouter`, and by hand by code that removes nodes directly. The part is stored back
  // when it is true, so an edit that forgets it would be lost.
  bool change = false;

  xmlNode* racine() const { return xmlDocGetRootElement(doc.get()); }

  // Returns the target as written in the file; it still has to go through partie_cible to become a
  // part name.
  std::optional<std::string> cible(const std::string& id) const {
    for (xmlNode* r : enfants(racine(), "Relationship"))
      if (attr(r, "Id") == id) return attr(r, "Target");
    return std::nullopt;
  }
  std::vector<xmlNode*> du_type(const std::string& type) const {
    std::vector<xmlNode*> liste;
    for (xmlNode* r : enfants(racine(), "Relationship"))
      if (attr(r, "Type") == type) liste.push_back(r);
    return liste;
  }
  std::string ajouter(const std::string& type, const std::string& cible) {
    std::set<std::string> pris;
    for (xmlNode* r : enfants(racine(), "Relationship"))
      if (auto id = attr(r, "Id")) pris.insert(*id);
    int n = 1;
    while (pris.count("rId" + std::to_string(n))) ++n;
    const std::string id = "rId" + std::to_string(n);
    xmlNode* r = nouvel_enfant(racine(), "Relationship");
    poser(r, "Id", id);
    poser(r, "Type", type);
    poser(r, "Target", cible);
    change = true;
    return id;
  }
};

Relations relations(const Paquet& paquet, const std::string& partie) {
  Relations rel{relations_de(partie), nullptr};
  if (paquet.contient(rel.nom)) {
    rel.doc = lire_doc(paquet.lire(rel.nom), rel.nom);
  } else {
    // A part without relationships has no such file, which is not an error: an empty document
    // stands in, and callers store it when `change` is set.
    rel.doc.reset(xmlNewDoc(en_x("1.0")));
    rel.doc->standalone = 1;
    xmlNode* racine = xmlNewNode(nullptr, en_x("Relationships"));
    // The namespace is set on the root because the elements added under it copy their parent's.
    xmlSetNs(racine, xmlNewNs(racine, en_x(NS_RELATIONS), nullptr));
    xmlDocSetRootElement(rel.doc.get(), racine);
  }
  return rel;
}

// --- What the costing writes ----------------------------------------------------------

enum class Genre { montant, nombre, a_fournir };

// One cell to change. `nombre` is filled for the two kinds that write a value, and `commentaire`
// for the cell left to supply, whose content is not touched.
struct Ecriture {
  Cellule cellule;
  Genre genre;
  std::string nombre{};       // montant, nombre
  std::string commentaire{};  // a_fournir
};

// Works out every write before the workbook is touched, so that empechement can test the complete
// list. Positions come from the costing and are not checked here; the price column is tested by
// the public functions first.
std::vector<Ecriture> ecritures_du(const Chiffrage& chiffrage) {
  const auto& b = chiffrage.bordereau;
  std::vector<Ecriture> liste;
  for (const auto& l : chiffrage.lignes) {
    const int rangee = l.ligne.rangee;
    // The three cases exclude each other: a unit price wins over a rate, and a cell is marked as
    // to supply when there is neither and the status asks for it. A line in another state gets
    // nothing in the price column.
    if (l.prix_unitaire) {
      liste.push_back({{rangee, b.colonne_prix}, Genre::montant, l.prix_unitaire->texte()});
    } else if (l.taux_pct) {
      // A rate is a plain number, so its cell keeps the format it has and does not take that of
      // the amounts.
      liste.push_back({{rangee, b.colonne_prix}, Genre::nombre, l.taux_pct->texte()});
    } else if (l.statut == Statut::prix_a_fournir || l.statut == Statut::taux_a_fournir) {
      liste.push_back({{rangee, b.colonne_prix}, Genre::a_fournir, {}, "Prix à fournir : " + l.motif});
    }
    // Independent of the price above. A column of 0 or less means that the schedule has no amount
    // column, and the amounts and the total are then left out.
    if (l.montant && b.colonne_montant > 0)
      liste.push_back({{rangee, b.colonne_montant}, Genre::montant, l.montant->texte()});
  }
  if (b.rangee_total && b.colonne_montant > 0)
    liste.push_back({{*b.rangee_total, b.colonne_montant}, Genre::montant, chiffrage.total_ht.texte()});
  return liste;
}

// --- The workbook as the fill needs it -----------------------------------------------

struct Classeur {
  // The package cannot be moved, so neither can this structure; it is built on the heap and passed
  // around by pointer.
  Paquet paquet;
  std::string nom_classeur;  // "xl/workbook.xml"
  Doc classeur;
  Relations relations_classeur;
  std::string nom_feuille;  // "xl/worksheets/sheet1.xml"
  // Kept because the calculation chain names sheets by this number and not by name.
  std::string id_feuille;   // its sheetId
  Doc feuille;
  // Read once at opening and used to refuse writes; the fill does not change the merges.
  std::vector<Plage> fusions;
};

std::string classeur_du_paquet(const Paquet& paquet) {
  const std::string nom = "_rels/.rels";
  if (paquet.contient(nom)) {
    const Doc rel = lire_doc(paquet.lire(nom), nom);
    for (xmlNode* r : enfants(xmlDocGetRootElement(rel.get()), "Relationship")) {
      const auto type = attr(r, "Type").value_or("");
      // Compared by its last 15 characters, the length of "/officeDocument", so the namespace in
      // front does not matter.
      if (type.size() >= 15 && type.compare(type.size() - 15, 15, "/officeDocument") == 0)
        if (auto cible = attr(r, "Target")) return partie_cible("", *cible);
    }
  }
  // The usual place of the workbook, used when the package relationships are absent or name no
  // main document.
  return "xl/workbook.xml";
}

std::unique_ptr<Classeur> ouvrir_le_classeur(const fs::path& chemin, const std::string& feuille) {
  // The readers' guards (entries, sizes, ratios, names) before any part is read.
  try {
    // Built for the checks its constructor makes and dropped at once; its failure is turned into
    // the exception that callers of this code expect.
    knowledge::ArchiveZip garde(chemin);
  } catch (const knowledge::ArchiveIllisible& e) {
    throw bordereau_illisible(e.what());
  }
  // The package is constructed directly inside the structure: passing a named Paquet would need a
  // copy or a move, and it has neither.
  auto c = std::unique_ptr<Classeur>(new Classeur{Paquet(lire_fichier(chemin)), {}, nullptr, {}, {}, {}, nullptr, {}});
  c->nom_classeur = classeur_du_paquet(c->paquet);
  c->classeur = lire_doc(c->paquet.lire(c->nom_classeur), c->nom_classeur);
  c->relations_classeur = relations(c->paquet, c->nom_classeur);
  for (xmlNode* s : enfants(enfant(xmlDocGetRootElement(c->classeur.get()), "sheets"), "sheet")) {
    if (attr(s, "name") != feuille) continue;
    const auto id = attr_ns(s, "id", NS_R);
    // The sheet list gives a relationship id, and the relationship gives the part. The name of the
    // part says nothing of the sheet's title, so it is not guessed.
    const auto cible = id ? c->relations_classeur.cible(*id) : std::nullopt;
    if (!cible) break;
    c->nom_feuille = partie_cible(c->nom_classeur, *cible);
    c->id_feuille = attr(s, "sheetId").value_or("");
  }
  if (c->nom_feuille.empty()) throw BordereauIllisible("feuille « " + feuille + " » absente du classeur du bordereau");
  c->feuille = lire_doc(c->paquet.lire(c->nom_feuille), c->nom_feuille);
  // A sheet without merges has no mergeCells element and the list stays empty. A range that cannot
  // be read is skipped.
  for (xmlNode* m : enfants(enfant(xmlDocGetRootElement(c->feuille.get()), "mergeCells"), "mergeCell"))
    if (auto p = plage_de(attr(m, "ref").value_or(""))) c->fusions.push_back(*p);
  return c;
}

std::optional<std::string> empechement(const Classeur& c, const Chiffrage& chiffrage,
                                       const std::vector<Ecriture>& ecritures) {
  if (chiffrage.bordereau.colonne_prix <= 0) return std::string("le bordereau n'a pas de colonne de prix unitaire à remplir");
  for (const auto& e : ecritures)
    for (const auto& p : c.fusions)
      if (p.contient(e.cellule) && e.cellule != p.debut)
        return "cellule fusionnée en rangée " + std::to_string(e.cellule.rangee) + ", colonne " +
               std::to_string(e.cellule.colonne) + " : impossible à remplir";
  return std::nullopt;
}

// --- The sheet ---------------------------------------------------------------------------

class Feuille {
 public:
  // Keeps raw pointers into the tree, so the document must outlive this object. The constructor
  // also makes positions explicit, which the methods below depend on.
  explicit Feuille(xmlDoc* doc) : racine_(xmlDocGetRootElement(doc)) {
    donnees_ = enfant(racine_, "sheetData");
    if (!donnees_)
      donnees_ = nouvel_enfant(racine_, "sheetData",
                               {"sheetCalcPr", "sheetProtection", "protectedRanges", "scenarios", "autoFilter",
                                "sortState", "dataConsolidate", "customSheetViews", "mergeCells", "phoneticPr",
                                "conditionalFormatting", "dataValidations", "hyperlinks", "printOptions",
                                "pageMargins", "pageSetup", "headerFooter", "rowBreaks", "colBreaks",
                                "customProperties", "cellWatches", "ignoredErrors", "smartTags", "drawing",
                                "legacyDrawing", "legacyDrawingHF", "drawingHF", "picture", "oleObjects", "controls",
                                "webPublishItems", "tableParts", "extLst"});
    // Rows and cells may leave their position implicit: it is written out so
    // that cells can be placed among them.
    int rangee = 0;
    for (xmlNode* r : enfants(donnees_, "row")) {
      const auto n = vue(r, "r");
      // A row without a number follows the previous one: after row 5 it is row 6. A number that
      // cannot be read becomes -1 and is refused just below.
      rangee = n ? entier_ou_defaut(*n, -1) : rangee + 1;
      if (rangee < 1 || rangee > 1'048'576)
        throw bordereau_illisible("rangée hors de la feuille (" + std::string(n.value_or("")) + ")");
      if (!n) poser(r, "r", std::to_string(rangee));
      rangees_[rangee] = r;
      int colonne = 0;
      for (xmlNode* c : enfants(r, "c")) {
        const auto ref = vue(c, "r");
        const auto cellule = ref ? cellule_de(*ref) : std::nullopt;
        // Same rule for cells: after C4, a cell without a reference is D4. Only the column is
        // taken from an existing reference, since the row comes from the enclosing element.
        colonne = cellule ? cellule->colonne : colonne + 1;
        if (!cellule) poser(c, "r", reference(rangee, colonne));
      }
    }
  }

  xmlNode* racine() const { return racine_; }

  // Finds the cell or creates it where it belongs. The cells of a row stand in ascending column
  // order, so the first one beyond the target marks the place. An existing cell is returned as it
  // is, with its style, value and formula.
  xmlNode* cellule(const Cellule& cible) {
    xmlNode* rangee = rangee_(cible.rangee);
    for (xmlNode* c : enfants(rangee, "c")) {
      const auto ici = cellule_de(vue(c, "r").value_or(""));
      if (!ici) continue;
      if (ici->colonne == cible.colonne) return c;
      if (ici->colonne > cible.colonne) {
        xmlNode* n = xmlAddPrevSibling(c, xmlNewNode(rangee->ns, en_x("c")));
        poser(n, "r", reference(cible.rangee, cible.colonne));
        etendre_spans(rangee, cible.colonne);
        return n;
      }
    }
    // Reached when the row is empty or when all its readable cells lie before the target.
    xmlNode* n = xmlAddChild(rangee, xmlNewNode(rangee->ns, en_x("c")));
    poser(n, "r", reference(cible.rangee, cible.colonne));
    etendre_spans(rangee, cible.colonne);
    return n;
  }

  // Every formula cell of a shared group, in sheet order.
  std::vector<xmlNode*> groupe_partage(const std::string& si) const {
    // Cells whose formula was already removed are not found any more, so a caller that has
    // finished its writes gets just those that still need the shared text.
    std::vector<xmlNode*> liste;
    for (const auto& [n, r] : rangees_)
      for (xmlNode* c : enfants(r, "c"))
        if (xmlNode* f = enfant(c, "f"); f && vue(f, "t") == "shared" && vue(f, "si") == si) liste.push_back(c);
    return liste;
  }

  // Widens the declared used range to take in the written cells and does not shrink it: B2:F10
  // with a write in H12 becomes B2:H12.
  void suivre_dimension(const std::vector<Cellule>& ecrites) {
    if (ecrites.empty()) return;
    xmlNode* dimension = enfant(racine_, "dimension");
    std::optional<Plage> p;
    if (dimension) {
      p = plage_de(attr(dimension, "ref").value_or(""));
    } else {
      dimension = xmlNewNode(racine_->ns, en_x("dimension"));
      // The schema puts the dimension right after sheetPr when there is one, and first in the
      // sheet otherwise.
      if (xmlNode* avant = enfant(racine_, "sheetPr"))
        xmlAddNextSibling(avant, dimension);
      else if (racine_->children)
        xmlAddPrevSibling(racine_->children, dimension);
      else
        xmlAddChild(racine_, dimension);
    }
    // With no readable range to start from, the first written cell serves as the seed and the loop
    // widens it.
    if (!p) p = Plage{ecrites.front(), ecrites.front()};
    for (const auto& c : ecrites) {
      p->debut = {std::min(p->debut.rangee, c.rangee), std::min(p->debut.colonne, c.colonne)};
      p->fin = {std::max(p->fin.rangee, c.rangee), std::max(p->fin.colonne, c.colonne)};
    }
    poser(dimension, "ref", texte_de_plage(*p));
  }

 private:
  xmlNode* rangee_(int n) {
    if (auto it = rangees_.find(n); it != rangees_.end()) return it->second;
    xmlNode* r = xmlNewNode(donnees_->ns, en_x("row"));
    poser(r, "r", std::to_string(n));
    // The map is sorted by row number, so the next greater key is the row to stand in front of.
    // With rows 3 and 7 present, a new row 5 goes before 7; with none greater, it goes last.
    const auto suivante = rangees_.upper_bound(n);
    if (suivante != rangees_.end())
      xmlAddPrevSibling(suivante->second, r);
    else
      xmlAddChild(donnees_, r);
    rangees_[n] = r;
    return r;
  }

  // `spans` is an optional hint giving the first and last columns of a row. It is widened when
  // present: "2:6" with a cell in column 8 becomes "2:8". A form without a colon is removed, as
  // the row is valid without it.
  static void etendre_spans(xmlNode* rangee, int colonne) {
    const auto spans = attr(rangee, "spans");
    if (!spans) return;
    const auto deux_points = spans->find(':');
    if (deux_points == std::string::npos) {
      xmlUnsetProp(rangee, en_x("spans"));
      return;
    }
    const int a = entier_ou_defaut(spans->substr(0, deux_points), colonne);
    const int b = entier_ou_defaut(spans->substr(deux_points + 1), colonne);
    poser(rangee, "spans", std::to_string(std::min(a, colonne)) + ":" + std::to_string(std::max(b, colonne)));
  }

  // These pointers belong to the sheet's document and are not freed here. The map must receive
  // each new row, as rangee_ does, or a second request would create it again.
  xmlNode* racine_;
  xmlNode* donnees_ = nullptr;
  std::map<int, xmlNode*> rangees_;
};

// --- Styles ----------------------------------------------------------------------------

constexpr const char* STYLES_VIERGES =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
    "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
    "</styleSheet>";

// New cell formats, each cloned from a cell's own: its number format set to
// the amounts' one, or its fill set to the colour of a cell to supply.
class Styles {
 public:
  explicit Styles(Doc doc) : doc_(std::move(doc)) {
    xmlNode* racine = xmlDocGetRootElement(doc_.get());
    xfs_ = enfant(racine, "cellXfs");
    if (!xfs_) {
      xfs_ = nouvel_enfant(racine, "cellXfs", {"cellStyles", "dxfs", "tableStyles", "colors", "extLst"});
    }
    // A cell without a style uses format 0, so there must be at least one entry to clone.
    if (enfants(xfs_, "xf").empty()) {
      xmlNode* xf = nouvel_enfant(xfs_, "xf");
      for (const char* a : {"numFmtId", "fontId", "fillId", "borderId"}) poser(xf, a, "0");
    }
  }

  int format(int style, Genre genre) {
    const auto cle = std::make_pair(style, genre);
    // Cells that share a style and a kind share one clone; otherwise a long schedule would add a
    // format for each line.
    if (auto it = clones_.find(cle); it != clones_.end()) return it->second;
    const auto xfs = enfants(xfs_, "xf");
    // A style number outside the table falls back to the first format, which exists thanks to the
    // constructor.
    xmlNode* source = xfs[(style >= 0 && static_cast<std::size_t>(style) < xfs.size()) ? style : 0];
    // A deep copy keeps the font, borders and alignment of the cell, so the fill changes one
    // aspect and leaves the rest of the layout. The source itself is not edited, since other cells
    // may use it.
    xmlNode* clone = xmlCopyNode(source, 1);
    if (genre == Genre::montant) {
      poser(clone, "numFmtId", std::to_string(FORMAT_INTEGRE_DES_MONTANTS));
      poser(clone, "applyNumberFormat", "1");
    } else {
      poser(clone, "fillId", std::to_string(remplissage()));
      poser(clone, "applyFill", "1");
    }
    xmlAddChild(xfs_, clone);
    // Formats are named by their position. The list was taken before the clone was added, so its
    // size is the clone's index: with 12 formats the new one is 12 and the count becomes 13.
    const int index = static_cast<int>(xfs.size());
    poser(xfs_, "count", std::to_string(index + 1));
    clones_[cle] = index;
    return index;
  }

  Doc& doc() { return doc_; }
  // Clones are the sole edit that matters to the file: the entries the constructor may add are of
  // no use until one is made.
  bool change() const { return !clones_.empty(); }

 private:
  // The solid fill of a cell to supply, added once.
  int remplissage() {
    if (fill_) return *fill_;
    xmlNode* racine = xmlDocGetRootElement(doc_.get());
    xmlNode* fills = enfant(racine, "fills");
    if (!fills) {
      fills = nouvel_enfant(racine, "fills",
                            {"borders", "cellStyleXfs", "cellXfs", "cellStyles", "dxfs", "tableStyles", "colors",
                             "extLst"});
      // The first two fills are reserved: none and gray125.
      for (const char* motif : {"none", "gray125"}) {
        xmlNode* f = xmlNewChild(fills, fills->ns, en_x("fill"), nullptr);
        poser(xmlNewChild(f, fills->ns, en_x("patternFill"), nullptr), "patternType", motif);
      }
    }
    xmlNode* f = xmlNewChild(fills, fills->ns, en_x("fill"), nullptr);
    xmlNode* motif = xmlNewChild(f, fills->ns, en_x("patternFill"), nullptr);
    poser(motif, "patternType", "solid");
    // The colour is written as alpha, red, green, blue, with FF for opaque. In a solid fill the
    // foreground is the colour that shows.
    poser(xmlNewChild(motif, fills->ns, en_x("fgColor"), nullptr), "rgb", std::string("FF") + A_FOURNIR);
    poser(xmlNewChild(motif, fills->ns, en_x("bgColor"), nullptr), "indexed", "64");
    const int n = static_cast<int>(enfants(fills, "fill").size());
    poser(fills, "count", std::to_string(n));
    // A fill is named by its position too, so the last of n has index n - 1.
    fill_ = n - 1;
    return *fill_;
  }

  Doc doc_;
  xmlNode* xfs_ = nullptr;
  std::map<std::pair<int, Genre>, int> clones_;
  std::optional<int> fill_;
};

// --- Comments and their drawing ---------------------------------------------------------

std::string nom_libre(const Paquet& paquet, const std::string& prefixe, const std::string& extension) {
  // Tries 1, 2, 3 and so on until a name is free. Nothing is reserved: the name stays free until
  // the part is written.
  for (int n = 1;; ++n) {
    const std::string nom = prefixe + std::to_string(n) + extension;
    if (!paquet.contient(nom)) return nom;
  }
}

// The number after `cle` in a VML text, the highest of them.
int plus_grand_nombre_apres(const std::string& texte, const std::string& cle) {
  int plus_grand = 0;
  // Plain text search, as the drawing is not parsed as XML here. An occurrence without digits
  // behind it counts as 0, and 0 is also the answer when the key is absent.
  for (auto pos = texte.find(cle); pos != std::string::npos; pos = texte.find(cle, pos + 1)) {
    std::size_t i = pos + cle.size();
    int n = 0;
    // The bound stops the number before it could overflow an int.
    while (i < texte.size() && std::isdigit(static_cast<unsigned char>(texte[i])) && n < 100'000'000)
      n = n * 10 + (texte[i++] - '0');
    plus_grand = std::max(plus_grand, n);
  }
  return plus_grand;
}

constexpr const char* TYPE_DE_FORME_NOTE =
    "<v:shapetype id=\"_x0000_t202\" coordsize=\"21600,21600\" o:spt=\"202\" path=\"m,l,21600r21600,l21600,xe\">"
    "<v:stroke joinstyle=\"miter\"/><v:path gradientshapeok=\"t\" o:connecttype=\"rect\"/></v:shapetype>";

std::string forme_de_note(int id, const Cellule& c) {
  // The drawing counts rows and columns from 0, unlike cell references. For C5 the anchor runs
  // from column 3, row 3 to column 5, row 7: one column to the right of the cell and starting one
  // row above it.
  const int ligne = c.rangee - 1;
  const int colonne = c.colonne - 1;
  return "<v:shape id=\"_x0000_s" + std::to_string(id) +
         "\" type=\"#_x0000_t202\" style=\"position:absolute;margin-left:59.25pt;margin-top:1.5pt;width:144pt;"
         "height:59.25pt;z-index:" +
         std::to_string(id) +
         ";visibility:hidden\" fillcolor=\"#ffffe1\" o:insetmode=\"auto\">"
         "<v:fill color2=\"#ffffe1\"/><v:shadow on=\"t\" color=\"black\" obscured=\"t\"/>"
         "<v:path o:connecttype=\"none\"/><v:textbox style=\"mso-direction-alt:auto\">"
         "<div style=\"text-align:left\"></div></v:textbox>"
         "<x:ClientData ObjectType=\"Note\"><x:MoveWithCells/><x:SizeWithCells/><x:Anchor>" +
         std::to_string(colonne + 1) + ", 15, " + std::to_string(std::max(ligne - 1, 0)) + ", 10, " +
         std::to_string(colonne + 3) + ", 15, " + std::to_string(std::max(ligne - 1, 0) + 4) +
         ", 4</x:Anchor><x:AutoFill>False</x:AutoFill><x:Row>" + std::to_string(ligne) + "</x:Row><x:Column>" +
         std::to_string(colonne) + "</x:Column></x:ClientData></v:shape>";
}

// --- Content types ------------------------------------------------------------------------

class Types {
 public:
  explicit Types(Doc doc) : doc_(std::move(doc)) {}

  // Part names carry a leading slash in this file, unlike zip entries. An entry that already has
  // the right type leaves the document unchanged, so it need not be stored again.
  void remplacer(const std::string& partie, const char* type) {
    const std::string nom = "/" + partie;
    for (xmlNode* o : enfants(racine(), "Override"))
      if (attr(o, "PartName") == nom) {
        if (attr(o, "ContentType") != type) {
          poser(o, "ContentType", type);
          change_ = true;
        }
        return;
      }
    xmlNode* o = nouvel_enfant(racine(), "Override");
    poser(o, "PartName", nom);
    poser(o, "ContentType", type);
    change_ = true;
  }

  void defaut(const std::string& extension, const char* type) {
    // Extensions are compared without regard to case, with `extension` expected in lower case. An
    // extension already declared keeps its type.
    for (xmlNode* d : enfants(racine(), "Default")) {
      const auto e = attr(d, "Extension").value_or("");
      if (e.size() == extension.size() &&
          std::equal(e.begin(), e.end(), extension.begin(),
                     [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }))
        return;
    }
    xmlNode* d = nouvel_enfant(racine(), "Default", {"Override"});
    poser(d, "Extension", extension);
    poser(d, "ContentType", type);
    change_ = true;
  }

  // Must accompany the removal of a part: an entry left behind would describe something the
  // package no longer holds.
  void oublier(const std::string& partie) {
    for (xmlNode* o : enfants(racine(), "Override"))
      if (attr(o, "PartName") == "/" + partie) {
        retirer(o);
        change_ = true;
      }
  }

  Doc& doc() { return doc_; }
  bool change() const { return change_; }

 private:
  xmlNode* racine() const { return xmlDocGetRootElement(doc_.get()); }
  Doc doc_;
  bool change_ = false;
};

// The calculation chain without the cells whose formula was overwritten;
// removed with its relationship and content type once empty.
void nettoyer_la_chaine(Classeur& c, Types& types, const std::set<Cellule>& sans_formule) {
  // Without an overwritten formula the chain still matches the sheet, and the part is not even
  // read.
  if (sans_formule.empty()) return;
  auto liens = c.relations_classeur.du_type(REL_CHAINE);
  if (liens.empty()) return;
  const std::string nom = partie_cible(c.nom_classeur, attr(liens.front(), "Target").value_or(""));
  if (!c.paquet.contient(nom)) return;
  Doc chaine = lire_doc(c.paquet.lire(nom), nom);
  xmlNode* racine = xmlDocGetRootElement(chaine.get());
  std::string feuille_courante;
  bool change = false;
  for (xmlNode* e : enfants(racine, "c")) {
    // An entry without a sheet is on the previous entry's sheet: every kept
    // entry names its own, so none inherits from a removed one.
    if (auto i = attr(e, "i")) feuille_courante = *i;
    const auto cellule = cellule_de(attr(e, "r").value_or(""));
    // Both tests are needed: the chain covers the whole workbook, and the same reference may hold
    // a formula on another sheet.
    if (feuille_courante == c.id_feuille && cellule && sans_formule.count(*cellule)) {
      retirer(e);
      change = true;
      continue;
    }
    // If A1 names sheet 2 and B1 inherits it, removing A1 would leave B1 on whichever sheet came
    // before. Writing the sheet on B1 prevents that.
    if (!attr(e, "i") && !feuille_courante.empty()) poser(e, "i", feuille_courante);
  }
  if (!change) return;
  if (enfants(racine, "c").empty()) {
    c.paquet.supprimer(nom);
    for (xmlNode* l : liens) retirer(l);
    // The links were removed straight from the tree, so the flag is raised by hand for the
    // relationships to be stored.
    c.relations_classeur.change = true;
    types.oublier(nom);
  } else {
    c.paquet.ecrire(nom, en_texte(chaine.get()));
  }
}

// The workbook recomputes on opening: totals that depend on written cells
// would otherwise show their former values.
void recalculer_a_l_ouverture(Classeur& c) {
  xmlNode* racine = xmlDocGetRootElement(c.classeur.get());
  xmlNode* calcul = enfant(racine, "calcPr");
  if (!calcul)
    calcul = nouvel_enfant(racine, "calcPr",
                           {"oleSize", "customWorkbookViews", "pivotCaches", "smartTagPr", "smartTagTypes",
                            "webPublishing", "fileRecoveryPr", "webPublishObjects", "extLst"});
  // Needed because the fill writes values but does not calculate: formulas elsewhere that refer to
  // these cells still carry stored results.
  poser(calcul, "fullCalcOnLoad", "1");
  c.paquet.ecrire(c.nom_classeur, en_texte(c.classeur.get()));
}

// Runs in a fixed order: cell writes first, then shared formulas, comments, and finally the
// storing of the parts. It leaves the workbook relationships and content types changed in memory
// for the caller to store.
void ecrire_la_feuille(Classeur& c, const std::vector<Ecriture>& ecritures, Types& types) {
  Feuille feuille(c.feuille.get());

  // Styles, made when the workbook has none.
  std::string nom_styles;
  // The style part is found through its relationship, because its name is a convention and not a
  // guarantee.
  if (auto liens = c.relations_classeur.du_type(REL_STYLES); !liens.empty())
    nom_styles = partie_cible(c.nom_classeur, attr(liens.front(), "Target").value_or(""));
  std::optional<Styles> styles;
  bool styles_neufs = false;
  if (!nom_styles.empty() && c.paquet.contient(nom_styles)) {
    styles.emplace(lire_doc(c.paquet.lire(nom_styles), nom_styles));
  } else {
    // A relationship to a missing part gets its part; none gets both.
    if (nom_styles.empty()) {
      nom_styles = partie_cible(c.nom_classeur, "styles.xml");
      if (c.paquet.contient(nom_styles))
        nom_styles = nom_libre(c.paquet, partie_cible(c.nom_classeur, "styles"), ".xml");
      c.relations_classeur.ajouter(REL_STYLES, cible_relative(c.nom_classeur, nom_styles));
    }
    styles.emplace(lire_doc(STYLES_VIERGES, nom_styles));
    // A part created here must be declared, or a reader would not know what it contains. It is
    // also stored in any case, even if no format is cloned.
    types.remplacer(nom_styles, TYPE_STYLES);
    styles_neufs = true;
  }

  std::set<Cellule> sans_formule;
  std::map<std::string, std::pair<Cellule, std::string>> formules_a_transmettre;  // si → head and text
  std::vector<std::pair<Cellule, std::string>> commentaires;
  std::vector<Cellule> ecrites;
  for (const auto& e : ecritures) {
    xmlNode* cellule = feuille.cellule(e.cellule);
    ecrites.push_back(e.cellule);
    // A cell without a style, or with one that cannot be read, counts as style 0.
    const int style = entier_ou_defaut(attr(cellule, "s").value_or("0"), 0);
    if (e.genre == Genre::a_fournir) {
      // A cell to supply is coloured and commented, and its present content or formula stays. It
      // leaves the loop here, before the removals below.
      poser(cellule, "s", std::to_string(styles->format(style, Genre::a_fournir)));
      commentaires.emplace_back(e.cellule, e.commentaire);
      continue;
    }
    for (xmlNode* f : enfants(cellule, "f")) {
      sans_formule.insert(e.cellule);
      // In a shared group one cell, the head, holds the text and the range, while the others just
      // quote the group number. The text has to be saved before the head is emptied, or the others
      // would lose their formula.
      if (attr(f, "t") == "shared" && attr(f, "ref")) {
        xmlChar* texte = xmlNodeGetContent(f);
        formules_a_transmettre[attr(f, "si").value_or("")] = {e.cellule, texte ? en_c(texte) : ""};
        xmlFree(texte);
      }
    }
    // Clears the former formula, value and inline text, which would otherwise remain beside the
    // new number.
    for (xmlNode* enfant_ : enfants(cellule)) retirer(enfant_);
    // The type must go with the value: with t="s" left in place, the new number would be read as
    // an index into the shared strings. The two others index metadata of the former content.
    for (const char* a : {"t", "cm", "vm"}) xmlUnsetProp(cellule, en_x(a));
    if (e.genre == Genre::montant) poser(cellule, "s", std::to_string(styles->format(style, Genre::montant)));
    xmlNewChild(cellule, cellule->ns, en_x("v"), en_x(e.nombre.c_str()));
  }

  // A shared formula whose head was overwritten: each remaining cell of the
  // group gets the formula as it reads from its own position.
  for (const auto& [si, tete] : formules_a_transmettre) {
    // Run after all the writes, so a member of the group that was overwritten as well no longer
    // has a formula and is not given one back.
    for (xmlNode* c_ : feuille.groupe_partage(si)) {
      const auto ici = cellule_de(attr(c_, "r").value_or(""));
      if (!ici) continue;
      xmlNode* f = enfant(c_, "f");
      const std::string texte =
          formule_deplacee(tete.second, ici->rangee - tete.first.rangee, ici->colonne - tete.first.colonne);
      // The new element carries no attributes, which makes it an ordinary formula, independent of
      // the group that lost its head.
      xmlNode* nouvelle = xmlNewNode(f->ns, en_x("f"));
      xmlNodeAddContent(nouvelle, en_x(texte.c_str()));
      xmlReplaceNode(f, nouvelle);
      xmlFreeNode(f);
    }
  }

  if (!commentaires.empty()) {
    xmlNode* racine = feuille.racine();
    // The sheet's relationships matter for comments and their drawing alone, so they are loaded
    // here and stored at the end of this block if they changed.
    Relations rel = relations(c.paquet, c.nom_feuille);

    // The comments part: the sheet's own, else a new one.
    std::string nom_commentaires;
    if (auto liens = rel.du_type(REL_COMMENTAIRES); !liens.empty())
      nom_commentaires = partie_cible(c.nom_feuille, attr(liens.front(), "Target").value_or(""));
    Doc doc_commentaires;
    if (!nom_commentaires.empty() && c.paquet.contient(nom_commentaires)) {
      doc_commentaires = lire_doc(c.paquet.lire(nom_commentaires), nom_commentaires);
    } else {
      // If a relationship exists but its part is absent, the part is made under the expected name
      // and no second relationship is added.
      if (nom_commentaires.empty()) {
        nom_commentaires = nom_libre(c.paquet, "xl/comments", ".xml");
        rel.ajouter(REL_COMMENTAIRES, cible_relative(c.nom_feuille, nom_commentaires));
      }
      doc_commentaires = lire_doc(
          "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<comments xmlns=\"" + std::string(NS_MAIN) +
              "\"><authors/><commentList/></comments>",
          nom_commentaires);
    }
    types.remplacer(nom_commentaires, TYPE_COMMENTAIRES);
    xmlNode* racine_c = xmlDocGetRootElement(doc_commentaires.get());
    xmlNode* auteurs = enfant(racine_c, "authors");
    if (!auteurs) auteurs = nouvel_enfant(racine_c, "authors", {"commentList", "extLst"});
    xmlNode* liste = enfant(racine_c, "commentList");
    if (!liste) liste = nouvel_enfant(racine_c, "commentList", {"extLst"});
    // A comment names its author by position in this list. An existing entry is reused, and a new
    // one goes last, at the index equal to the former count.
    int auteur = -1;
    const auto noms_d_auteurs = enfants(auteurs, "author");
    for (std::size_t i = 0; i < noms_d_auteurs.size(); ++i) {
      xmlChar* t = xmlNodeGetContent(noms_d_auteurs[i]);
      if (t && std::strcmp(en_c(t), AUTEUR_DES_COMMENTAIRES) == 0) auteur = static_cast<int>(i);
      xmlFree(t);
    }
    if (auteur < 0) {
      xmlNewTextChild(auteurs, auteurs->ns, en_x("author"), en_x(AUTEUR_DES_COMMENTAIRES));
      auteur = static_cast<int>(noms_d_auteurs.size());
    }
    // Index of the cells that already carry a comment, completed as new ones are added.
    std::map<Cellule, xmlNode*> deja_notees;
    for (xmlNode* existant : enfants(liste, "comment"))
      if (auto cel = cellule_de(attr(existant, "ref").value_or(""))) deja_notees[*cel] = existant;
    std::vector<Cellule> nouvelles_notes;
    for (const auto& [cel, texte] : commentaires) {
      xmlNode* corps = nullptr;
      std::string ajout = texte;
      if (auto it = deja_notees.find(cel); it != deja_notees.end()) {
        // A cell holds one comment: the one already there keeps its text and
        // its note shape, and this one follows it on a line of its own.
        corps = enfant(it->second, "text");
        if (!corps) corps = xmlNewChild(it->second, liste->ns, en_x("text"), nullptr);
        ajout = "\n" + texte;
      } else {
        xmlNode* com = xmlNewChild(liste, liste->ns, en_x("comment"), nullptr);
        poser(com, "ref", reference(cel.rangee, cel.colonne));
        poser(com, "authorId", std::to_string(auteur));
        corps = xmlNewChild(com, liste->ns, en_x("text"), nullptr);
        deja_notees[cel] = com;
        // Just the cells new to comments need a note shape; a second shape for the same cell would
        // duplicate its note.
        nouvelles_notes.push_back(cel);
      }
      xmlNode* run = xmlNewChild(corps, liste->ns, en_x("r"), nullptr);
      // xmlNewTextChild escapes characters such as & in the text, which comes from the costing,
      // where xmlNewChild would take them as the start of an entity.
      xmlNode* t = xmlNewTextChild(run, liste->ns, en_x("t"), en_x(ajout.c_str()));
      // Marks the leading line break as significant, since a reader may otherwise trim it and join
      // the two comments.
      if (ajout.front() == '\n') xmlNodeSetSpacePreserve(t, 1);
    }
    c.paquet.ecrire(nom_commentaires, en_texte(doc_commentaires.get()));

    // The legacy drawing: the note shapes without which no comment shows.
    std::string nom_vml;
    xmlNode* dessin = enfant(racine, "legacyDrawing");
    if (dessin)
      if (auto id = attr_ns(dessin, "id", NS_R))
        if (auto cible = rel.cible(*id)) nom_vml = partie_cible(c.nom_feuille, *cible);
    std::string vml;
    int prochain_id = 0;
    if (!nom_vml.empty() && c.paquet.contient(nom_vml)) {
      vml = c.paquet.lire(nom_vml);
      // Shape ids must be unique in the drawing. Starting from at least 1024 gives 1025 when no
      // shape is numbered, and 1031 when the highest is 1030.
      prochain_id = std::max(plus_grand_nombre_apres(vml, "_x0000_s"), 1024) + 1;
      // The new shapes refer to this shape type by its id, so it has to be defined in the same
      // drawing.
      if (vml.find("_x0000_t202") == std::string::npos) vml.insert(vml.rfind("</xml>"), TYPE_DE_FORME_NOTE);
    } else {
      // Shape ids go by blocks of 1024, and the drawing declares the block it uses. The highest
      // number found in the package's drawings plus one gives a new block: after 2 comes 3, whose
      // first shape is 3 * 1024 + 1 = 3073.
      int bloc = 0;
      for (const auto& nom : c.paquet.noms())
        if (nom.size() > 4 && nom.compare(nom.size() - 4, 4, ".vml") == 0)
          bloc = std::max(bloc, plus_grand_nombre_apres(c.paquet.lire(nom), "data=\""));
      ++bloc;
      nom_vml = nom_libre(c.paquet, "xl/drawings/vmlDrawing", ".vml");
      vml = "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
            "xmlns:x=\"urn:schemas-microsoft-com:office:excel\">"
            "<o:shapelayout v:ext=\"edit\"><o:idmap v:ext=\"edit\" data=\"" +
            std::to_string(bloc) + "\"/></o:shapelayout>" + TYPE_DE_FORME_NOTE + "</xml>";
      prochain_id = bloc * 1024 + 1;
      const std::string id = rel.ajouter(REL_VML, cible_relative(c.nom_feuille, nom_vml));
      // An element that led to no usable drawing is replaced, as a sheet may hold a single one.
      if (dessin) retirer(dessin);
      dessin = nouvel_enfant(racine, "legacyDrawing",
                             {"legacyDrawingHF", "drawingHF", "picture", "oleObjects", "controls",
                              "webPublishItems", "tableParts", "extLst"});
      // Reuses the prefix the sheet already binds to this namespace and declares "r" on the root
      // when there is none. The attribute must be in the namespace for the link to be recognised.
      xmlNs* ns_r = xmlSearchNsByHref(c.feuille.get(), racine, en_x(NS_R));
      if (!ns_r) ns_r = xmlNewNs(racine, en_x(NS_R), en_x("r"));
      xmlSetNsProp(dessin, ns_r, en_x("id"), en_x(id.c_str()));
    }
    // Searched after the possible insertion of the shape type, which shifts the end of the text.
    // The shapes go just inside the closing tag.
    const auto fin = vml.rfind("</xml>");
    if (fin == std::string::npos) throw bordereau_illisible("dessin VML invalide (" + nom_vml + ")");
    std::string formes;
    for (const auto& cel : nouvelles_notes) formes += forme_de_note(prochain_id++, cel);
    vml.insert(fin, formes);
    c.paquet.ecrire(nom_vml, std::move(vml));
    types.defaut("vml", TYPE_VML);
    // When both links existed already, the relationships did not change and the part keeps its
    // stored bytes.
    if (rel.change) c.paquet.ecrire(rel.nom, en_texte(rel.doc.get()));
  }

  feuille.suivre_dimension(ecrites);
  // Stored after the loop, when all the clones have been made. An existing style part that gained
  // none stays untouched.
  if (styles_neufs || styles->change()) c.paquet.ecrire(nom_styles, en_texte(styles->doc().get()));
  c.paquet.ecrire(c.nom_feuille, en_texte(c.feuille.get()));
  // Takes the cells that lost their formula. Those that received a copy of a shared formula still
  // calculate and keep their place in the chain.
  nettoyer_la_chaine(c, types, sans_formule);
}

}  // namespace

std::optional<std::string> empechement_de_remplissage(const fs::path& bordereau, const Chiffrage& chiffrage) {
  // Answers without opening the file when no price column exists. Otherwise the workbook is opened
  // and checked as for a real fill, and nothing is written. An unreadable workbook or a missing
  // sheet is thrown, not returned as a reason.
  if (chiffrage.bordereau.colonne_prix <= 0) return std::string("le bordereau n'a pas de colonne de prix unitaire à remplir");
  const auto classeur = ouvrir_le_classeur(bordereau, chiffrage.bordereau.feuille);
  return empechement(*classeur, chiffrage, ecritures_du(chiffrage));
}

fs::path remplir_bordereau(const fs::path& bordereau, const Chiffrage& chiffrage, const fs::path& destination) {
  if (chiffrage.bordereau.colonne_prix <= 0)
    throw BordereauIllisible("le bordereau n'a pas de colonne de prix unitaire à remplir");
  const auto ecritures = ecritures_du(chiffrage);
  auto classeur = ouvrir_le_classeur(bordereau, chiffrage.bordereau.feuille);
  // The same test as the public check above, made again so that this function does not depend on
  // the caller having asked first. Here the reason becomes an exception.
  if (auto raison = empechement(*classeur, chiffrage, ecritures)) throw BordereauIllisible(*raison);

  const std::string nom_types = "[Content_Types].xml";
  Types types(lire_doc(classeur->paquet.lire(nom_types), nom_types));
  ecrire_la_feuille(*classeur, ecritures, types);
  // Comes after the sheet but could not come after the package is closed: it stores the workbook
  // part, whose tree no other step here edits.
  recalculer_a_l_ouverture(*classeur);
  // The styles and the calculation chain may both have changed these relationships, hence a single
  // store once both are done.
  if (classeur->relations_classeur.change)
    classeur->paquet.ecrire(classeur->relations_classeur.nom, en_texte(classeur->relations_classeur.doc.get()));
  if (types.change()) classeur->paquet.ecrire(nom_types, en_texte(types.doc().get()));

  // The destination has not been touched up to this point, so a failure in any earlier step leaves
  // it as it was.
  const std::string octets = classeur->paquet.fermer();
  auto ecrit = commun::ecrire_atomiquement(destination, octets);
  // The write reports failure through its result and not by throwing, so it is tested and turned
  // into the exception used for output errors.
  if (!ecrit) throw std::runtime_error("bordereau rempli : " + ecrit.erreur().message);
  return destination;
}

}  // namespace orvalin::tenders::adapters
