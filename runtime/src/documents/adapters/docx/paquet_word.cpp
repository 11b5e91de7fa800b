/*
 * Builds a Word package in memory and writes it out as a zip archive. The constructor parses blank
 * parts into libxml2 trees; callers then fill those trees through the nodes handed out, while the
 * methods add headers, footers, pictures, fonts and lists along with the relations that tie them
 * together. The parts, counters and current section live in one shared Parties object, where the
 * first four parts are found by rank. Serialising comes last: it derives content types and
 * relation files from what was registered, compresses everything, and returns the bytes with
 * timings.
 */
#include "documents/adapters/docx/paquet_word.hpp"

#include <zip.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>

#include <libxml/parser.h>

#include "documents/adapters/docx/noeuds.hpp"

namespace orvalin::documents::adapters::docx {

namespace {

// libxml2 takes its strings as unsigned bytes; this only recasts the pointer, so the text must
// outlive the call it is passed to.
const xmlChar* xml_de(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// These constants outlive the package, which lets Partie keep its type as a bare view; recits()
// also compares against them to tell the story parts from the rest.
constexpr std::string_view TYPE_DOCUMENT =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";
constexpr std::string_view TYPE_STYLES = "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml";
constexpr std::string_view TYPE_NUMEROTATION =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml";
constexpr std::string_view TYPE_REGLAGES =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml";
constexpr std::string_view TYPE_ENTETE = "application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml";
constexpr std::string_view TYPE_PIED = "application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml";
constexpr std::string_view TYPE_POLICES =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.fontTable+xml";
constexpr std::string_view TYPE_POLICE_OBSCURCIE = "application/vnd.openxmlformats-officedocument.obfuscatedFont";
constexpr std::string_view TYPE_CORE = "application/vnd.openxmlformats-package.core-properties+xml";
constexpr std::string_view TYPE_APP = "application/vnd.openxmlformats-officedocument.extended-properties+xml";

// Prefix completed by a relation's short name: REL + "styles" gives the full type of the styles
// relation. The core properties relation does not share it and is spelled out in serialiser().
constexpr std::string_view REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr std::string_view NS_RELATIONS = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view NS_TYPES = "http://schemas.openxmlformats.org/package/2006/content-types";

// The namespaces every story part declares on its root.
#define ORVALIN_NS_DES_RECITS                                                          \
  " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""          \
  " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""   \
  " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\"" \
  " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""                 \
  " xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\""

// One A4 page, in twentieths of a point: 11906 by 16838 is 210 by 297 mm, and 1417 is a margin of
// 2.5 cm. The sectPr must stay the last child of the body, since the constructor takes it as the
// current section and ajouter() inserts ahead of it.
constexpr const char* DOCUMENT_VIERGE =
    "<w:document" ORVALIN_NS_DES_RECITS
    "><w:body><w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/>"
    "<w:pgMar w:top=\"1417\" w:right=\"1417\" w:bottom=\"1417\" w:left=\"1417\" w:header=\"708\" w:footer=\"708\" "
    "w:gutter=\"0\"/><w:cols w:space=\"708\"/><w:docGrid w:linePitch=\"360\"/></w:sectPr></w:body></w:document>";

// The roots are empty but still declare every prefix, because names such as "w:p" or "r:id" are
// resolved against the root of the part that receives them.
constexpr const char* ENTETE_VIERGE = "<w:hdr" ORVALIN_NS_DES_RECITS "/>";
constexpr const char* PIED_VIERGE = "<w:ftr" ORVALIN_NS_DES_RECITS "/>";

// The styles the export needs; the rest is the word processor's own.
constexpr const char* STYLES_VIERGES =
    "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\" w:eastAsia=\"Calibri\" "
    "w:cs=\"Calibri\"/><w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/><w:lang w:val=\"fr-FR\" w:eastAsia=\"en-US\" "
    "w:bidi=\"ar-SA\"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:after=\"0\" w:line=\"240\" "
    "w:lineRule=\"auto\"/></w:pPr></w:pPrDefault></w:docDefaults>"
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/><w:qFormat/>"
    "<w:pPr><w:widowControl/></w:pPr></w:style>"
    "<w:style w:type=\"character\" w:default=\"1\" w:styleId=\"DefaultParagraphFont\"><w:name w:val=\"Default "
    "Paragraph Font\"/><w:uiPriority w:val=\"1\"/><w:semiHidden/><w:unhideWhenUsed/></w:style>"
    "<w:style w:type=\"table\" w:default=\"1\" w:styleId=\"TableNormal\"><w:name w:val=\"Normal Table\"/>"
    "<w:uiPriority w:val=\"99\"/><w:semiHidden/><w:unhideWhenUsed/><w:tblPr><w:tblInd w:w=\"0\" w:type=\"dxa\"/>"
    "<w:tblCellMar><w:top w:w=\"0\" w:type=\"dxa\"/><w:left w:w=\"108\" w:type=\"dxa\"/><w:bottom w:w=\"0\" "
    "w:type=\"dxa\"/><w:right w:w=\"108\" w:type=\"dxa\"/></w:tblCellMar></w:tblPr></w:style>"
    "<w:style w:type=\"numbering\" w:default=\"1\" w:styleId=\"NoList\"><w:name w:val=\"No List\"/>"
    "<w:uiPriority w:val=\"99\"/><w:semiHidden/><w:unhideWhenUsed/></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/><w:basedOn w:val=\"Normal\"/>"
    "<w:next w:val=\"Normal\"/><w:uiPriority w:val=\"9\"/><w:qFormat/><w:pPr><w:keepNext/><w:keepLines/>"
    "<w:outlineLvl w:val=\"0\"/></w:pPr><w:rPr><w:b/><w:bCs/><w:sz w:val=\"28\"/><w:szCs w:val=\"28\"/></w:rPr>"
    "</w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading2\"><w:name w:val=\"heading 2\"/><w:basedOn w:val=\"Normal\"/>"
    "<w:next w:val=\"Normal\"/><w:uiPriority w:val=\"9\"/><w:unhideWhenUsed/><w:qFormat/><w:pPr><w:keepNext/>"
    "<w:keepLines/><w:outlineLvl w:val=\"1\"/></w:pPr><w:rPr><w:b/><w:bCs/><w:sz w:val=\"26\"/>"
    "<w:szCs w:val=\"26\"/></w:rPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading3\"><w:name w:val=\"heading 3\"/><w:basedOn w:val=\"Normal\"/>"
    "<w:next w:val=\"Normal\"/><w:uiPriority w:val=\"9\"/><w:unhideWhenUsed/><w:qFormat/><w:pPr><w:keepNext/>"
    "<w:keepLines/><w:outlineLvl w:val=\"2\"/></w:pPr><w:rPr><w:b/><w:bCs/></w:rPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Title\"><w:name w:val=\"Title\"/><w:basedOn w:val=\"Normal\"/>"
    "<w:next w:val=\"Normal\"/><w:uiPriority w:val=\"10\"/><w:qFormat/><w:pPr><w:spacing w:after=\"300\"/></w:pPr>"
    "<w:rPr><w:kern w:val=\"28\"/><w:sz w:val=\"52\"/><w:szCs w:val=\"52\"/></w:rPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Header\"><w:name w:val=\"header\"/><w:basedOn w:val=\"Normal\"/>"
    "<w:uiPriority w:val=\"99\"/><w:unhideWhenUsed/><w:pPr><w:tabs><w:tab w:val=\"center\" w:pos=\"4536\"/>"
    "<w:tab w:val=\"right\" w:pos=\"9072\"/></w:tabs></w:pPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Footer\"><w:name w:val=\"footer\"/><w:basedOn w:val=\"Normal\"/>"
    "<w:uiPriority w:val=\"99\"/><w:unhideWhenUsed/><w:pPr><w:tabs><w:tab w:val=\"center\" w:pos=\"4536\"/>"
    "<w:tab w:val=\"right\" w:pos=\"9072\"/></w:tabs></w:pPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"ListBullet\"><w:name w:val=\"List Bullet\"/>"
    "<w:basedOn w:val=\"Normal\"/><w:uiPriority w:val=\"99\"/><w:unhideWhenUsed/><w:pPr><w:numPr>"
    "<w:numId w:val=\"1\"/></w:numPr><w:contextualSpacing/></w:pPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"ListNumber\"><w:name w:val=\"List Number\"/>"
    "<w:basedOn w:val=\"Normal\"/><w:uiPriority w:val=\"99\"/><w:unhideWhenUsed/><w:pPr><w:numPr>"
    "<w:numId w:val=\"2\"/></w:numPr><w:contextualSpacing/></w:pPr></w:style>"
    "</w:styles>";

// Abstract list 0 is bulleted and 1 is numbered; num 1 and num 2 instantiate them and are the ids
// the ListBullet and ListNumber styles point to. Changing an id here means changing the styles and
// the starting value of `listes` too. The abstract definitions precede the nums, so
// nouvelle_liste() can append at the end and keep the schema's order.
constexpr const char* NUMEROTATION_VIERGE =
    "<w:numbering xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:abstractNum w:abstractNumId=\"0\"><w:multiLevelType w:val=\"singleLevel\"/><w:lvl w:ilvl=\"0\">"
    "<w:start w:val=\"1\"/><w:numFmt w:val=\"bullet\"/><w:pStyle w:val=\"ListBullet\"/><w:lvlText w:val=\"\xE2\x80\xA2\"/>"
    "<w:lvlJc w:val=\"left\"/><w:pPr><w:ind w:left=\"360\" w:hanging=\"360\"/></w:pPr></w:lvl></w:abstractNum>"
    "<w:abstractNum w:abstractNumId=\"1\"><w:multiLevelType w:val=\"singleLevel\"/><w:lvl w:ilvl=\"0\">"
    "<w:start w:val=\"1\"/><w:numFmt w:val=\"decimal\"/><w:pStyle w:val=\"ListNumber\"/><w:lvlText w:val=\"%1.\"/>"
    "<w:lvlJc w:val=\"left\"/><w:pPr><w:ind w:left=\"360\" w:hanging=\"360\"/></w:pPr></w:lvl></w:abstractNum>"
    "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"
    "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"1\"/></w:num>"
    "</w:numbering>";

// Only `zoom` among these children appears in REGLAGES_AVANT_LES_POLICES, so the font embedding
// setting lands between it and `defaultTabStop`.
constexpr const char* REGLAGES_VIERGES =
    "<w:settings xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:zoom w:percent=\"100\"/><w:defaultTabStop w:val=\"708\"/>"
    "<w:characterSpacingControl w:val=\"doNotCompress\"/>"
    "<w:compat><w:compatSetting w:name=\"compatibilityMode\" w:uri=\"http://schemas.microsoft.com/office/word\" "
    "w:val=\"14\"/></w:compat></w:settings>";

// Used only once a font is embedded. The r prefix is needed by the `r:id` that each embedded face
// carries.
constexpr const char* POLICES_VIERGES =
    "<w:fonts xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"/>";

// The settings that come before `w:embedTrueTypeFonts` in the schema's order.
constexpr std::array<std::string_view, 10> REGLAGES_AVANT_LES_POLICES{
    "writeProtection",   "view",
    "zoom",              "removePersonalInformation",
    "removeDateAndTime", "doNotDisplayPageBoundaries",
    "displayBackgroundShape", "printPostScriptOverText",
    "printFractionalCharacterWidth", "printFormsData"};

// The key of a face: a GUID made of the first half of its bytes' SHA-256, so
// that the same document gives the same package.
std::string cle_de_la_face(std::string_view octets) {
  // The digest is taken as hexadecimal text, so half of its 64 digits makes 32, the length of a
  // GUID.
  std::string hex = commun::sha256_hex(octets).substr(0, 32);
  for (auto& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Groups of 8, 4, 4, 4 and 12 digits starting at 0, 8, 12, 16 and 20, within braces: 38
  // characters in all.
  return "{" + hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20, 12) + "}";
}

// The value of a hexadecimal digit in either case, or -1 for any other character, which
// face_obscurcie() uses to skip the braces and dashes of a key.
int chiffre_hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// proprietes() looks up `cp` and `dc` by prefix on this root, so both declarations must stay.
constexpr const char* CORE_VIERGE =
    "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"/>";

constexpr const char* APP_VIERGE =
    "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
    "<Application>Orvalin</Application><DocSecurity>0</DocSecurity></Properties>";

// Parses one of the blank texts above into a tree the caller must free. These texts are constants,
// so a failure to parse is a programming error and throws logic_error rather than returning an
// error value.
xmlDocPtr lire_vierge(const char* xml) {
  static std::once_flag fait;
  // The parser's global state is set up once, even when several packages are first built on
  // different threads.
  std::call_once(fait, [] { xmlInitParser(); });
  xmlDocPtr doc = xmlReadMemory(xml, static_cast<int>(std::strlen(xml)), nullptr, "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) throw std::logic_error("partie vierge du paquet Word illisible");
  return doc;
}

// One line of a part's relation file. `cible` is relative to the folder of the part that holds the
// relation: "media/image1.png" from word/document.xml means word/media/image1.png.
struct Relation {
  std::string id;
  std::string type;
  std::string cible;
};

// A part's tree and the relations that start from it. It frees nothing itself, so the vector may
// move or copy it freely; Parties releases the trees.
struct Partie {
  std::string nom;  // within the package, e.g. "word/document.xml"
  std::string_view type;
  xmlDocPtr doc = nullptr;
  std::vector<Relation> relations{};
};

// With fichier_de(), splits a part's name to build that of its relation file: "word/document.xml"
// gives "word" and "document.xml", hence "word/_rels/document.xml.rels".
std::string dossier_de(const std::string& nom) {
  const auto p = nom.rfind('/');
  return p == std::string::npos ? std::string() : nom.substr(0, p);
}

std::string fichier_de(const std::string& nom) {
  const auto p = nom.rfind('/');
  return p == std::string::npos ? nom : nom.substr(p + 1);
}

// libxml2 allocates the buffer and reports its size in bytes; the text is copied out before the
// buffer goes back through xmlFree, the matching release.
std::string serialiser_doc(xmlDocPtr doc) {
  xmlChar* tampon = nullptr;
  int taille = 0;
  xmlDocDumpMemoryEnc(doc, &tampon, &taille, "UTF-8");
  std::string texte(reinterpret_cast<const char*>(tampon), static_cast<std::size_t>(taille));
  xmlFree(tampon);
  return texte;
}

// A small part built as a tree: relationships or content types.
struct Arbre {
  xmlDocPtr doc;
  Noeud racine;
  // The namespace is declared without a prefix, as the default one, and then set on the root. The
  // view is copied to a std::string first because libxml2 needs a terminated string.
  Arbre(std::string_view ns, const char* nom) : doc(xmlNewDoc(xml_de("1.0"))) {
    racine = xmlNewDocNode(doc, nullptr, xml_de(nom), nullptr);
    xmlDocSetRootElement(doc, racine);
    xmlNsPtr n = xmlNewNs(racine, xml_de(std::string(ns).c_str()), nullptr);
    xmlSetNs(racine, n);
  }
  // The tree belongs to this object, so it must be serialised while the object is alive, and the
  // object must not be copied.
  ~Arbre() { xmlFreeDoc(doc); }
  // Handing on the root's namespace keeps the child in the same default namespace, with no second
  // declaration.
  Noeud enfant(const char* nom) { return xmlNewChild(racine, racine->ns, xml_de(nom), nullptr); }
};

// The relations keep the order in which they were registered. The attributes carry no namespace,
// as the package format expects, hence xmlSetProp rather than attribut().
std::string relations_xml(const std::vector<Relation>& relations) {
  Arbre arbre(NS_RELATIONS, "Relationships");
  for (const auto& r : relations) {
    Noeud n = arbre.enfant("Relationship");
    xmlSetProp(n, xml_de("Id"), xml_de(r.id.c_str()));
    xmlSetProp(n, xml_de("Type"), xml_de(r.type.c_str()));
    xmlSetProp(n, xml_de("Target"), xml_de(r.cible.c_str()));
  }
  return serialiser_doc(arbre.doc);
}

// A steady clock, so that a change of the system time cannot distort the measure.
double ms_depuis(std::chrono::steady_clock::time_point debut) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - debut).count();
}

}  // namespace

// A unity build includes this file into another one, and GCC then reads what
// follows as a header's: it would warn that the parts hold types of the
// anonymous namespace, which here only this file sees.
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wsubobject-linkage"
#endif

// Masks the start of a font file with its key. As an exclusive or undoes itself, a second call
// with the same key gives the clear bytes back.
std::string face_obscurcie(std::string octets, std::string_view cle) {
  std::array<unsigned char, 16> octets_de_cle{};
  std::string hex;
  // Everything but hexadecimal digits is dropped, so "{...-...}" and the bare digits are
  // equivalent; what counts is that exactly 32 digits remain, otherwise invalid_argument is
  // thrown.
  for (const char c : cle)
    if (chiffre_hex(c) >= 0) hex += c;
  if (hex.size() != 32) throw std::invalid_argument("clé de police invalide : " + std::string(cle));
  for (std::size_t i = 0; i < 16; ++i) {
    // The key's bytes are read backwards: for i = 0 the pair at digits 30 and 31, the last one,
    // and for i = 15 the pair at 0 and 1.
    const std::size_t j = 30 - 2 * i;
    octets_de_cle[i] = static_cast<unsigned char>(chiffre_hex(hex[j]) * 16 + chiffre_hex(hex[j + 1]));
  }
  // Only the first 32 bytes change, the 16-byte key being used twice: byte 17 is combined with key
  // byte 1. A shorter input is masked up to its end.
  for (std::size_t i = 0; i < 32 && i < octets.size(); ++i)
    octets[i] = static_cast<char>(static_cast<unsigned char>(octets[i]) ^ octets_de_cle[i % 16]);
  return octets;
}

// The state behind PaquetWord. Ranks 0 to 3 of `parties` are fixed and read directly by the
// accessors, so new parts may only be appended. Appending can move the Partie objects, so a
// reference to one must not be kept across it; the XML trees stay in place, and nodes already
// handed out remain valid.
struct PaquetWord::Parties {
  std::vector<Partie> parties;  // document, styles, numbering, settings, then headers, footers and the font table
  Partie core;
  Partie app;
  std::vector<std::pair<std::string, std::string>> medias;  // name within the package, bytes
  std::vector<std::pair<std::string, std::string>> polices;  // obfuscated faces, name within the package, bytes
  std::size_t table_des_polices = 0;  // rank of the font table among the parts, 0 until a font is embedded
  // The sectPr at the end of the body, that of the section being written; it belongs to the
  // document's tree and is replaced by nouvelle_section().
  Noeud section = nullptr;
  // One counter serves all the parts. Ids need only be unique within a part, so sharing it is
  // stricter than required and leaves gaps in each part's own sequence.
  int relations = 0;
  int dessins = 0;
  int entetes = 0;
  int pieds = 0;
  // Starts at 2 because the blank numbering part already uses ids 1 and 2.
  int listes = 2;

  // xmlFreeDoc accepts null, so this also holds when the constructor throws before `core` or `app`
  // has been read.
  ~Parties() {
    for (auto& p : parties) xmlFreeDoc(p.doc);
    xmlFreeDoc(core.doc);
    xmlFreeDoc(app.doc);
  }

  std::string prochaine_relation() { return "rId" + std::to_string(++relations); }

  // Finds the part through the document pointer libxml2 keeps in each node, so a node made for a
  // part is found even before it is placed. The core and extended properties are not searched; a
  // node from there, or from a foreign tree, throws.
  Partie& partie_de(Noeud noeud) {
    for (auto& p : parties)
      if (p.doc == noeud->doc) return p;
    throw std::logic_error("nœud hors du paquet Word");
  }
};

PaquetWord::PaquetWord() : parties_(std::make_unique<Parties>()) {
  auto& p = *parties_;
  // The order of these four calls sets the ranks that document(), styles(), numerotation() and
  // reglages() rely on.
  p.parties.push_back({"word/document.xml", TYPE_DOCUMENT, lire_vierge(DOCUMENT_VIERGE)});
  p.parties.push_back({"word/styles.xml", TYPE_STYLES, lire_vierge(STYLES_VIERGES)});
  p.parties.push_back({"word/numbering.xml", TYPE_NUMEROTATION, lire_vierge(NUMEROTATION_VIERGE)});
  p.parties.push_back({"word/settings.xml", TYPE_REGLAGES, lire_vierge(REGLAGES_VIERGES)});
  p.core = {"docProps/core.xml", TYPE_CORE, lire_vierge(CORE_VIERGE)};
  p.app = {"docProps/app.xml", TYPE_APP, lire_vierge(APP_VIERGE)};
  // Taken after the last push_back, since an earlier reference could be left dangling when the
  // vector grows.
  auto& doc = p.parties.front();
  doc.relations.push_back({p.prochaine_relation(), std::string(REL) + "styles", "styles.xml"});
  doc.relations.push_back({p.prochaine_relation(), std::string(REL) + "numbering", "numbering.xml"});
  doc.relations.push_back({p.prochaine_relation(), std::string(REL) + "settings", "settings.xml"});
  // corps() already works here because the document part is in place; the last element of the
  // blank body is its sectPr.
  p.section = xmlLastElementChild(corps());
}

PaquetWord::~PaquetWord() = default;

Noeud PaquetWord::document() const { return xmlDocGetRootElement(parties_->parties[0].doc); }
// The body is the document root's first element, which holds as long as nothing is inserted before
// it.
Noeud PaquetWord::corps() const { return xmlFirstElementChild(document()); }
Noeud PaquetWord::section() const { return parties_->section; }
Noeud PaquetWord::styles() const { return xmlDocGetRootElement(parties_->parties[1].doc); }
Noeud PaquetWord::numerotation() const { return xmlDocGetRootElement(parties_->parties[2].doc); }
Noeud PaquetWord::reglages() const { return xmlDocGetRootElement(parties_->parties[3].doc); }

// Appends a new element to a container, with one exception: in the body it goes just before the
// current sectPr, which must remain last. Successive calls therefore give the document's order.
Noeud PaquetWord::ajouter(Noeud conteneur, std::string_view nom) {
  Noeud n = element(conteneur, nom);
  if (conteneur == corps())
    xmlAddPrevSibling(parties_->section, n);
  else
    xmlAddChild(conteneur, n);
  return n;
}

// Closes the current section at paragraph `p` and opens the next. WordprocessingML keeps the
// properties of every section but the last in the pPr of its final paragraph, so the old sectPr
// moves there with its header and footer references. `p` should thus be the last paragraph of the
// section being closed. A node obtained earlier from section() now designates the closed one.
Noeud PaquetWord::nouvelle_section(Noeud p) {
  Noeud ancienne = parties_->section;
  // The new section keeps the page size only: margins, borders, header and
  // footer references are set for it afresh.
  Noeud suivante = element(ancienne, "w:sectPr");
  // The new sectPr is placed while the old one still marks the spot, and so inherits the last
  // place in the body.
  xmlAddNextSibling(ancienne, suivante);
  attribut(enfant(suivante, "w:type"), "w:val", "nextPage");
  // Only attributes that are present get copied: the blank page has no `w:orient`, so none is
  // written for the next section.
  if (Noeud taille = premier(ancienne, "pgSz")) {
    Noeud copie = enfant(suivante, "w:pgSz");
    for (const auto* a : {"w:w", "w:h", "w:orient"})
      if (const std::string v = attribut_de(taille, a); !v.empty()) attribut(copie, a, v);
  }
  xmlUnlinkNode(ancienne);
  // The pPr is created if `p` has none, and inserer() puts the sectPr at its schema position
  // there, after `rPr` and before `pPrChange`.
  inserer(proprietes_de(p), ancienne);
  parties_->section = suivante;
  return suivante;
}

namespace {

// Creates an empty header or footer part, relates it to the document, references it from the
// section and returns its root to be filled. Each call makes a new part and a new "default"
// reference, so it should be called once per kind for a section.
Noeud partie_d_habillage(PaquetWord::Parties& p, Noeud section, bool entete) {
  // Headers and footers are numbered apart: the first of each are header1.xml and footer1.xml.
  const int rang = entete ? ++p.entetes : ++p.pieds;
  const std::string fichier = std::string(entete ? "header" : "footer") + std::to_string(rang) + ".xml";
  p.parties.push_back({"word/" + fichier, entete ? TYPE_ENTETE : TYPE_PIED,
                       lire_vierge(entete ? ENTETE_VIERGE : PIED_VIERGE)});
  const std::string id = p.prochaine_relation();
  // The relation belongs to the document part, since the sectPr that uses the id lives there.
  p.parties.front().relations.push_back({id, std::string(REL) + (entete ? "header" : "footer"), fichier});
  Noeud reference = element(section, entete ? "w:headerReference" : "w:footerReference");
  attribut(reference, "w:type", "default");
  attribut(reference, "r:id", id);
  // References come first in a section, headers before footers.
  Noeud avant = nullptr;
  // Finds the first child the reference must precede. A header skips existing headers and stops at
  // a footer; a footer skips both kinds. With children headerReference, type, pgSz, either goes
  // just before `type`.
  for (Noeud e = xmlFirstElementChild(section); e; e = xmlNextElementSibling(e)) {
    if (nom_est(e, "headerReference") || (!entete && nom_est(e, "footerReference"))) continue;
    avant = e;
    break;
  }
  // None is found when the section is empty or holds nothing but references to skip; the new one
  // then goes last.
  if (avant)
    xmlAddPrevSibling(avant, reference);
  else
    xmlAddChild(section, reference);
  return xmlDocGetRootElement(p.parties.back().doc);
}

}  // namespace

Noeud PaquetWord::entete(Noeud section) { return partie_d_habillage(*parties_, section, true); }
Noeud PaquetWord::pied(Noeud section) { return partie_d_habillage(*parties_, section, false); }

// Stores a picture and returns the relation id to write in the drawing. The id is valid only in
// the part `noeud` belongs to: a picture in a header needs its relation there, not in the
// document. The same bytes given twice are stored twice.
std::string PaquetWord::relier_une_image(Noeud noeud, std::string octets, bool png) {
  auto& p = *parties_;
  Partie& partie = p.partie_de(noeud);
  const std::string fichier =
      "image" + std::to_string(p.medias.size() + 1) + (png ? ".png" : ".jpeg");
  p.medias.emplace_back("word/media/" + fichier, std::move(octets));
  const std::string id = p.prochaine_relation();
  partie.relations.push_back({id, std::string(REL) + "image", "media/" + fichier});
  return id;
}

// The roots of the parts that hold text: the document first, then headers and footers in the order
// they were created. Styles, numbering, settings and the font table are passed over.
std::vector<Noeud> PaquetWord::recits() const {
  std::vector<Noeud> racines;
  for (const auto& partie : parties_->parties)
    if (partie.type == TYPE_DOCUMENT || partie.type == TYPE_ENTETE || partie.type == TYPE_PIED)
      racines.push_back(xmlDocGetRootElement(partie.doc));
  return racines;
}

// Adds one `w:font` entry with its faces, whose bytes are consumed. An empty list leaves the
// package untouched, without even a font table.
void PaquetWord::incorporer_une_police(std::string_view nom, std::vector<FaceIncorporee> faces) {
  if (faces.empty()) return;
  auto& p = *parties_;
  // Rank 0 is the document's, so it can stand for "no table yet". The table, its relation and the
  // setting that announces embedded fonts are created together, on the first font only.
  if (p.table_des_polices == 0) {
    p.parties.push_back({"word/fontTable.xml", TYPE_POLICES, lire_vierge(POLICES_VIERGES)});
    p.table_des_polices = p.parties.size() - 1;
    p.parties.front().relations.push_back({p.prochaine_relation(), std::string(REL) + "fontTable", "fontTable.xml"});
    Noeud reglages_ = reglages();
    Noeud garder = element(reglages_, "w:embedTrueTypeFonts");
    Noeud apres = nullptr;
    // Keeps the last child whose name is in the list, so the new setting follows all those that
    // must precede it. In the blank settings that is `zoom`.
    for (Noeud e = xmlFirstElementChild(reglages_); e; e = xmlNextElementSibling(e))
      for (const auto local : REGLAGES_AVANT_LES_POLICES)
        if (nom_est(e, local)) apres = e;
    if (apres)
      xmlAddNextSibling(apres, garder);
    else if (Noeud premier_ = xmlFirstElementChild(reglages_))
      xmlAddPrevSibling(premier_, garder);
    else
      xmlAddChild(reglages_, garder);
  }
  // The table's part may have moved in the vector since: take it by rank.
  Partie& table = p.parties[p.table_des_polices];
  Noeud police = enfant(xmlDocGetRootElement(table.doc), "w:font");
  attribut(police, "w:name", texte_xml(nom));
  // The schema wants regular, bold, italic, bold italic in that order, whatever order the caller
  // gave. The numeric value of `face` serves both as the sort key and as the index into ELEMENTS,
  // so it must run from 0 to 3 in the same order.
  std::stable_sort(faces.begin(), faces.end(),
                   [](const FaceIncorporee& a, const FaceIncorporee& b) { return a.face < b.face; });
  for (auto& f : faces) {
    static constexpr std::array<std::string_view, 4> ELEMENTS{"w:embedRegular", "w:embedBold", "w:embedItalic",
                                                              "w:embedBoldItalic"};
    // The key comes from the clear bytes and must be computed before they are moved into
    // face_obscurcie() below.
    const std::string cle = cle_de_la_face(f.octets);
    const std::string fichier = "font" + std::to_string(p.polices.size() + 1) + ".odttf";
    p.polices.emplace_back("word/fonts/" + fichier, face_obscurcie(std::move(f.octets), cle));
    const std::string id = p.prochaine_relation();
    // Held by the font table rather than the document, because the `r:id` that uses it is written
    // in the table.
    table.relations.push_back({id, std::string(REL) + "font", "fonts/" + fichier});
    Noeud e = enfant(police, ELEMENTS[static_cast<std::size_t>(f.face)]);
    attribut(e, "r:id", id);
    attribut(e, "w:fontKey", cle);
  }
}

// Starts at 1 and is shared by the whole package, so drawings in the document, headers and footers
// get distinct ids.
int PaquetWord::prochain_identifiant_de_dessin() { return ++parties_->dessins; }

// Creates an independent list on abstract list 0 (bullets) or 1 (numbers) and returns the id for a
// paragraph's `numId`; the first call gives 3.
int PaquetWord::nouvelle_liste(int abstraite) {
  const int id = ++parties_->listes;
  Noeud num = xmlNewChild(numerotation(), numerotation()->ns, xml_de("num"), nullptr);
  attribut(num, "w:numId", std::to_string(id));
  Noeud abstrait = xmlNewChild(num, num->ns, xml_de("abstractNumId"), nullptr);
  attribut(abstrait, "w:val", std::to_string(abstraite));
  // Restarts the count at 1. Without the override, lists that share an abstract definition would
  // carry on each other's numbers. Level 0 is enough, the only one the abstract lists define.
  Noeud surcharge = xmlNewChild(num, num->ns, xml_de("lvlOverride"), nullptr);
  attribut(surcharge, "w:ilvl", "0");
  Noeud depart = xmlNewChild(surcharge, num->ns, xml_de("startOverride"), nullptr);
  attribut(depart, "w:val", "1");
  return id;
}

// Appends the elements without looking for earlier ones, so it should be called once per package.
// An empty value still yields an empty element, and the creator also serves as last modifier.
void PaquetWord::proprietes(std::string_view createur, std::string_view titre, std::string_view description,
                            std::string_view mots_cles) {
  Noeud racine = xmlDocGetRootElement(parties_->core.doc);
  auto ajouter_texte = [&](const char* prefixe, const char* nom, std::string_view valeur) {
    xmlNsPtr ns = xmlSearchNs(racine->doc, racine, xml_de(prefixe));
    Noeud n = xmlNewChild(racine, ns, xml_de(nom), nullptr);
    const std::string propre = texte_xml(valeur);
    // The text is added as raw content, so "&" and "<" are escaped on output; the content argument
    // of xmlNewChild would instead expect them already escaped.
    xmlNodeAddContentLen(n, xml_de(propre.c_str()), static_cast<int>(propre.size()));
    return n;
  };
  ajouter_texte("dc", "title", titre);
  ajouter_texte("dc", "creator", createur);
  ajouter_texte("cp", "keywords", mots_cles);
  ajouter_texte("dc", "description", description);
  ajouter_texte("cp", "lastModifiedBy", createur);
}

// Leaves the package unchanged, so it can be called again after further edits. First every part
// becomes text, then the archive is written to a memory source and read back; the two phases are
// timed separately.
commun::Resultat<Serialisation> PaquetWord::serialiser() const {
  const auto& p = *parties_;
  Serialisation resultat;
  const auto debut_xml = std::chrono::steady_clock::now();
  // Names and bytes, in the order they enter the archive; a deque keeps
  // every entry's bytes in place until the archive is closed.
  std::deque<std::pair<std::string, std::string>> entrees;

  // A part's type comes from its extension by default, or from an override under its own name. The
  // XML parts get an override because "application/xml" alone would not tell them apart.
  Arbre types(NS_TYPES, "Types");
  auto defaut = [&](const char* extension, std::string_view type) {
    Noeud n = types.enfant("Default");
    xmlSetProp(n, xml_de("Extension"), xml_de(extension));
    xmlSetProp(n, xml_de("ContentType"), xml_de(std::string(type).c_str()));
  };
  defaut("rels", "application/vnd.openxmlformats-package.relationships+xml");
  defaut("xml", "application/xml");
  defaut("png", "image/png");
  defaut("jpeg", "image/jpeg");
  if (!p.polices.empty()) defaut("odttf", TYPE_POLICE_OBSCURCIE);
  auto surcharge = [&](const Partie& partie) {
    Noeud n = types.enfant("Override");
    // Part names start with a slash in the content types, but not in the archive entries or in
    // `nom`.
    xmlSetProp(n, xml_de("PartName"), xml_de(("/" + partie.nom).c_str()));
    xmlSetProp(n, xml_de("ContentType"), xml_de(std::string(partie.type).c_str()));
  };
  for (const auto& partie : p.parties) surcharge(partie);
  surcharge(p.core);
  surcharge(p.app);
  entrees.emplace_back("[Content_Types].xml", serialiser_doc(types.doc));
  // The package's entry point, from which a reader finds the document. These ids are local to this
  // file and independent of the package's counter.
  entrees.emplace_back("_rels/.rels",
                       relations_xml({{"rId1", std::string(REL) + "officeDocument", "word/document.xml"},
                                      {"rId2",
                                       "http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
                                       "core-properties",
                                       "docProps/core.xml"},
                                      {"rId3", std::string(REL) + "extended-properties", "docProps/app.xml"}}));
  for (const auto& partie : p.parties) {
    entrees.emplace_back(partie.nom, serialiser_doc(partie.doc));
    // A part without relations, such as the styles, gets no relation file.
    if (!partie.relations.empty())
      entrees.emplace_back(dossier_de(partie.nom) + "/_rels/" + fichier_de(partie.nom) + ".rels",
                           relations_xml(partie.relations));
  }
  entrees.emplace_back(p.core.nom, serialiser_doc(p.core.doc));
  entrees.emplace_back(p.app.nom, serialiser_doc(p.app.doc));
  resultat.ms_xml = ms_depuis(debut_xml);

  const auto debut_zip = std::chrono::steady_clock::now();
  zip_error_t erreur;
  zip_error_init(&erreur);
  // Turns the libzip error into a result. The message is built before zip_error_fini, which may
  // release the text that zip_error_strerror returned.
  auto echec = [&](std::string_view etape) {
    std::string message = "paquet Word : " + std::string(etape) + " (" + zip_error_strerror(&erreur) + ")";
    zip_error_fini(&erreur);
    return commun::Erreur::de("docx_illisible", message);
  };
  // Given no initial data, the source is a buffer that grows as the archive is written.
  zip_source_t* memoire = zip_source_buffer_create(nullptr, 0, 0, &erreur);
  if (!memoire) return echec("mémoire");
  // zip_close releases the archive's hold on the source; this second reference keeps the written
  // bytes readable afterwards.
  zip_source_keep(memoire);
  zip_t* archive = zip_open_from_source(memoire, ZIP_TRUNCATE, &erreur);
  if (!archive) {
    zip_source_free(memoire);
    return echec("ouverture");
  }
  auto ajouter = [&](const std::string& nom, const std::string& octets, bool stocker) {
    // The final 0 leaves ownership with the caller: libzip does not free the bytes and reads them
    // only in zip_close. They must stay in place until then, which `entrees` and the package's own
    // vectors ensure.
    zip_source_t* s = zip_source_buffer(archive, octets.data(), octets.size(), 0);
    if (!s) return false;
    const zip_int64_t index = zip_file_add(archive, nom.c_str(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
      // zip_file_add takes over the source only when it succeeds, so on failure it is still ours
      // to free.
      zip_source_free(s);
      return false;
    }
    // Pictures are already compressed.
    if (stocker) zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    return true;
  };
  bool ok = true;
  // The `ok &&` stops at the first failure, so later entries are not attempted and the archive
  // still holds that error.
  for (const auto& [nom, octets] : entrees) ok = ok && ajouter(nom, octets, false);
  for (const auto& [nom, octets] : p.medias) ok = ok && ajouter(nom, octets, true);
  for (const auto& [nom, octets] : p.polices) ok = ok && ajouter(nom, octets, false);
  if (!ok) {
    // The error lives in the archive, so its code is copied out before zip_discard destroys it.
    zip_error_set(&erreur, zip_error_code_zip(zip_get_error(archive)), 0);
    zip_discard(archive);
    zip_source_free(memoire);
    return echec("ajout");
  }
  // The entries are really read, compressed and written here. When closing fails the archive stays
  // open, and must be discarded explicitly.
  if (zip_close(archive) != 0) {
    zip_error_set(&erreur, zip_error_code_zip(zip_get_error(archive)), 0);
    zip_discard(archive);
    zip_source_free(memoire);
    return echec("fermeture");
  }
  if (zip_source_open(memoire) != 0) {
    zip_source_free(memoire);
    return echec("relecture");
  }
  // The size is found by seeking to the end and asking for the position, then the reading restarts
  // from the beginning.
  zip_source_seek(memoire, 0, SEEK_END);
  const zip_int64_t taille = zip_source_tell(memoire);
  zip_source_seek(memoire, 0, SEEK_SET);
  // A negative position, which reports an error, is clamped to 0 before the conversion to an
  // unsigned size.
  resultat.octets.resize(static_cast<std::size_t>(std::max<zip_int64_t>(taille, 0)));
  const zip_int64_t lus = zip_source_read(memoire, resultat.octets.data(), resultat.octets.size());
  zip_source_close(memoire);
  zip_source_free(memoire);
  // A short read is reported as a failure rather than returned as a truncated package.
  if (lus != taille) return echec("relecture");
  zip_error_fini(&erreur);
  resultat.ms_zip = ms_depuis(debut_zip);
  return resultat;
}

}  // namespace orvalin::documents::adapters::docx

#pragma GCC diagnostic pop
