/*
 * Unpacks a Word package held in memory and reports its structural faults as readable strings, so
 * a test can expect an empty list. The zip becomes a map from entry name to bytes, and the XML
 * entries are parsed into trees owned by smart pointers. The checks then go from content types to
 * relationships to the parts under `word/`, each stage filling sets that later ones look up.
 * Faults are gathered rather than thrown, so one run shows several. The XPath helper stands apart,
 * for tests that look at the content of one part.
 */
#pragma once
// Reading a Word package back in tests: its parts, XPath queries on them, and
// the structural check every written package must pass (parts well-formed,
// content types and relationship targets complete, property children in
// schema order, drawing and relationship ids unique, every list id defined).
// The schema orders are written out here again, from the schema, so that a
// slip in the writer's own tables shows.

#include <zip.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

namespace orvalin::documents::essais {

// The entries of a zip held in memory: name → bytes; none when it is not a zip.
inline std::optional<std::map<std::string, std::string>> entrees_du_zip(const std::string& octets) {
  zip_error_t erreur;
  zip_error_init(&erreur);
  // The 0 tells libzip not to free the buffer: the source reads straight from `octets`, which must
  // stay alive until the archive is closed.
  zip_source_t* source = zip_source_buffer_create(octets.data(), octets.size(), 0, &erreur);
  if (!source) return std::nullopt;
  // Read-only, with libzip's additional consistency checks, so an archive whose headers disagree
  // is refused here instead of being half read.
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &erreur);
  zip_error_fini(&erreur);
  if (!archive) {
    // A failed open leaves the source with the caller. After a successful one the archive owns it
    // and `zip_close` releases it, so it must not be freed again there.
    zip_source_free(source);
    return std::nullopt;
  }
  std::map<std::string, std::string> entrees;
  const zip_int64_t n = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t etat;
    // An entry that can't be described, opened or read in full is left out of the map. For the
    // package check it then counts as an absent part.
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &etat) != 0) continue;
    zip_file_t* f = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    if (!f) continue;
    // Sized beforehand from the uncompressed size, so a single read fills it; a shorter read or an
    // error (-1) fails the comparison below.
    std::string contenu(static_cast<std::size_t>(etat.size), '\0');
    const zip_int64_t lus = zip_fread(f, contenu.data(), contenu.size());
    zip_fclose(f);
    if (lus != static_cast<zip_int64_t>(contenu.size())) continue;
    // `emplace` keeps the first entry when two share a name.
    entrees.emplace(etat.name, std::move(contenu));
  }
  zip_close(archive);
  return entrees;
}

// Frees the whole tree, so an `xmlNode*` taken from a document is valid only as long as its
// `DocXml` lives.
struct LibererDoc {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using DocXml = std::unique_ptr<xmlDoc, LibererDoc>;

// Gives null when the text is not well formed, which callers must test. The options forbid network
// access and keep the parser from printing, since the caller reports the failure itself.
inline DocXml lire_xml(const std::string& texte) {
  return DocXml(xmlReadMemory(texte.data(), static_cast<int>(texte.size()), nullptr, nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

inline constexpr std::array<std::pair<std::string_view, std::string_view>, 7> ESPACES_WORD{{
    {"w", "http://schemas.openxmlformats.org/wordprocessingml/2006/main"},
    {"r", "http://schemas.openxmlformats.org/officeDocument/2006/relationships"},
    {"wp", "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"},
    {"a", "http://schemas.openxmlformats.org/drawingml/2006/main"},
    {"pic", "http://schemas.openxmlformats.org/drawingml/2006/picture"},
    {"rel", "http://schemas.openxmlformats.org/package/2006/relationships"},
    {"ct", "http://schemas.openxmlformats.org/package/2006/content-types"},
}};

// The nodes an XPath finds in one part (prefixes w, r, wp, a, pic, rel, ct;
// the core properties' cp, dc too): an element gives its text content, an
// attribute its value.
inline std::vector<std::string> xpath(const std::string& xml, const std::string& chemin) {
  std::vector<std::string> trouves;
  DocXml doc = lire_xml(xml);
  if (!doc) return trouves;
  xmlXPathContextPtr contexte = xmlXPathNewContext(doc.get());
  // XPath knows no prefix until it is registered, and matching goes by URI, so a part may use
  // other prefixes than these. The `std::string` copies supply the terminating null that a
  // `string_view` doesn't promise.
  for (const auto& [prefixe, uri] : ESPACES_WORD)
    xmlXPathRegisterNs(contexte, reinterpret_cast<const xmlChar*>(std::string(prefixe).c_str()),
                       reinterpret_cast<const xmlChar*>(std::string(uri).c_str()));
  xmlXPathRegisterNs(contexte, reinterpret_cast<const xmlChar*>("cp"),
                     reinterpret_cast<const xmlChar*>(
                         "http://schemas.openxmlformats.org/package/2006/metadata/core-properties"));
  xmlXPathRegisterNs(contexte, reinterpret_cast<const xmlChar*>("dc"),
                     reinterpret_cast<const xmlChar*>("http://purl.org/dc/elements/1.1/"));
  xmlXPathObjectPtr resultat = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(chemin.c_str()), contexte);
  if (resultat && resultat->nodesetval) {
    for (int i = 0; i < resultat->nodesetval->nodeNr; ++i) {
      // The returned text is a fresh allocation, to be released with `xmlFree` once copied.
      xmlChar* t = xmlNodeGetContent(resultat->nodesetval->nodeTab[i]);
      trouves.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
      xmlFree(t);
    }
  }
  xmlXPathFreeObject(resultat);
  xmlXPathFreeContext(contexte);
  return trouves;
}

namespace detail {

// Keyed by the local name of the property element. The position in each list is the rank that
// `verifier_l_ordre` compares, so moving a name changes what is accepted. Built once, on the first
// call.
inline const std::map<std::string, std::vector<std::string>>& ordres_du_schema() {
  static const std::map<std::string, std::vector<std::string>> ordres{
      {"tblPr",
       {"tblStyle", "tblpPr", "tblOverlap", "bidiVisual", "tblStyleRowBandSize", "tblStyleColBandSize", "tblW", "jc",
        "tblCellSpacing", "tblInd", "tblBorders", "shd", "tblLayout", "tblCellMar", "tblLook", "tblCaption",
        "tblDescription", "tblPrChange"}},
      {"tcPr",
       {"cnfStyle", "tcW", "gridSpan", "hMerge", "vMerge", "tcBorders", "shd", "noWrap", "tcMar", "textDirection",
        "tcFitText", "vAlign", "hideMark"}},
      {"rPr", {"rStyle",    "rFonts",  "b",          "bCs",        "i",       "iCs",     "caps",   "smallCaps",
               "strike",    "dstrike", "outline",    "shadow",     "emboss",  "imprint", "noProof", "snapToGrid",
               "vanish",    "webHidden", "color",    "spacing",    "w",       "kern",    "position", "sz",
               "szCs",      "highlight", "u",        "effect",     "bdr",     "shd",     "fitText", "vertAlign",
               "rtl",       "cs",      "em",         "lang",       "eastAsianLayout", "specVanish", "oMath"}},
      {"pPr", {"pStyle",       "keepNext",      "keepLines",   "pageBreakBefore", "framePr",  "widowControl",
               "numPr",        "suppressLineNumbers", "pBdr", "shd",             "tabs",     "suppressAutoHyphens",
               "kinsoku",      "wordWrap",      "overflowPunct", "topLinePunct",  "autoSpaceDE", "autoSpaceDN",
               "bidi",         "adjustRightInd", "snapToGrid", "spacing",         "ind",      "contextualSpacing",
               "mirrorIndents", "suppressOverlap", "jc",       "textDirection",   "textAlignment", "textboxTightWrap",
               "outlineLvl",   "divId",         "cnfStyle",    "rPr",             "sectPr",   "pPrChange"}},
      {"sectPr", {"headerReference", "footerReference", "footnotePr", "endnotePr", "type", "pgSz", "pgMar",
                  "paperSrc", "pgBorders", "lnNumType", "pgNumType", "cols", "formProt", "vAlign", "noEndnote",
                  "titlePg", "textDirection", "bidi", "rtlGutter", "docGrid", "printerSettings", "sectPrChange"}},
      {"trPr", {"cnfStyle", "divId", "gridBefore", "gridAfter", "wBefore", "wAfter", "cantSplit", "trHeight",
                "tblHeader", "tblCellSpacing", "jc", "hidden"}},
  };
  return ordres;
}

constexpr std::string_view NS_W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// Compares the namespace URI, not the prefix. The node type comes first because text and comments
// are not elements, and `ns` is null on an element without a namespace.
inline bool est_w(xmlNode* n) {
  return n->type == XML_ELEMENT_NODE && n->ns && std::string_view(reinterpret_cast<const char*>(n->ns->href)) == NS_W;
}

// The local name, without prefix: `w:tbl` gives "tbl". Callers add `est_w` where the namespace
// matters.
inline std::string nom(xmlNode* n) { return reinterpret_cast<const char*>(n->name); }

// Matches the local name alone, so `w:val` is asked for as "val", and the first match wins. An
// absent attribute and an empty one both give an empty string.
inline std::string attribut(xmlNode* n, const char* local) {
  for (xmlAttr* a = n->properties; a; a = a->next) {
    if (std::string_view(reinterpret_cast<const char*>(a->name)) != local) continue;
    xmlChar* v = xmlNodeGetContent(reinterpret_cast<xmlNode*>(a));
    std::string s = v ? reinterpret_cast<const char*>(v) : "";
    xmlFree(v);
    return s;
  }
  return {};
}

// Schema order of every property element under `n`; `pPr` under a numbering
// level or a style is the same list, `rPr` in a paragraph mark too.
inline void verifier_l_ordre(xmlNode* n, const std::string& partie, std::vector<std::string>& problemes) {
  for (xmlNode* e = n; e; e = e->next) {
    if (e->type != XML_ELEMENT_NODE) continue;
    if (est_w(e)) {
      const auto it = ordres_du_schema().find(nom(e));
      // The sectPr of a numbering or style part does not occur; a `rPr` under
      // `w:rPrChange` would be a different list, and is never written.
      if (it != ordres_du_schema().end()) {
        // Rank of the last known child; -1 lets the first one have rank 0.
        std::ptrdiff_t dernier = -1;
        std::string precedent;
        for (xmlNode* c = e->children; c; c = c->next) {
          if (!est_w(c)) continue;
          const auto& liste = it->second;
          const auto pos = std::find(liste.begin(), liste.end(), nom(c));
          // An unknown child is reported and leaves the rank as it was, so its neighbours are
          // still compared with each other.
          if (pos == liste.end()) {
            problemes.push_back(partie + " : " + nom(c) + " n'a pas sa place dans " + it->first);
            continue;
          }
          const std::ptrdiff_t rang = pos - liste.begin();
          // Equal ranks fail too, so a child given twice is reported. In a `rPr`, `sz` (23)
          // followed by `b` (2) is a fault.
          if (rang <= dernier)
            problemes.push_back(partie + " : " + nom(c) + " après " + precedent + " dans " + it->first);
          // Updated even after a fault, so one misplaced child doesn't condemn the rest: `sz`,
          // `b`, `i` gives a single message, for `b`.
          dernier = rang;
          precedent = nom(c);
        }
      }
    }
    // Descends into every element, known or not, since property elements sit at any depth and can
    // nest, as a `rPr` inside a `pPr`.
    verifier_l_ordre(e->children, partie, problemes);
  }
}

// Visits `n`, its following siblings and all their descendants in document order, parents before
// children. Only elements reach `voir`; a null `n` does nothing.
inline void collecter(xmlNode* n, const std::function<void(xmlNode*)>& voir) {
  for (xmlNode* e = n; e; e = e->next) {
    if (e->type != XML_ELEMENT_NODE) continue;
    voir(e);
    collecter(e->children, voir);
  }
}

// Keeps the final slash so that a target can be appended directly: "word/document.xml" gives
// "word/", and a name at the root gives an empty string.
inline std::string dossier(const std::string& nom_) {
  const auto p = nom_.rfind('/');
  return p == std::string::npos ? std::string() : nom_.substr(0, p + 1);
}

// "word/_rels/document.xml.rels" → "word/document.xml"; "_rels/.rels" → "".
inline std::string source_des_relations(const std::string& rels) {
  const auto p = rels.find("_rels/");
  std::string fichier = rels.substr(p + 6);
  fichier.resize(fichier.size() - 5);  // ".rels"
  return rels.substr(0, p) + fichier;
}

// A target relative to the source part's folder, "../" resolved.
inline std::string resolu(const std::string& base, const std::string& cible) {
  // A leading slash means from the package root. Zip entry names carry no such slash, so it is
  // dropped and the base ignored.
  if (cible.starts_with('/')) return cible.substr(1);
  std::vector<std::string> morceaux;
  std::string chemin = base + cible;
  std::size_t debut = 0;
  while (debut <= chemin.size()) {
    const auto fin = chemin.find('/', debut);
    const std::string m = chemin.substr(debut, fin == std::string::npos ? std::string::npos : fin - debut);
    if (m == "..") {
      // With base "word/", the target "../customXml/item1.xml" pushes "word", drops it, and ends
      // as "customXml/item1.xml". A ".." at the root has nothing to drop and is ignored.
      if (!morceaux.empty()) morceaux.pop_back();
    } else if (!m.empty() && m != ".") {
      morceaux.push_back(m);
    }
    if (fin == std::string::npos) break;
    debut = fin + 1;
  }
  std::string r;
  for (const auto& m : morceaux) r += (r.empty() ? "" : "/") + m;
  return r;
}

}  // namespace detail

// What is wrong with the package; empty when it passes. Besides the schema
// orders: every cell ends with a paragraph, every table has rows and every
// row cells, the body ends with its section.
inline std::vector<std::string> defauts_du_paquet(const std::string& octets) {
  using namespace detail;
  std::vector<std::string> problemes;
  const auto entrees = entrees_du_zip(octets);
  if (!entrees) return {"pas une archive zip lisible"};
  std::map<std::string, DocXml> xml;
  // Malformed parts are reported here and kept out of `xml`, so the later passes skip them. They
  // remain in `entrees`, so a relationship to one is not also reported as a missing target.
  for (const auto& [nom_, contenu] : *entrees) {
    if (!nom_.ends_with(".xml") && !nom_.ends_with(".rels")) continue;
    DocXml doc = lire_xml(contenu);
    if (!doc)
      problemes.push_back(nom_ + " : XML mal formé");
    else
      xml.emplace(nom_, std::move(doc));
  }
  // Stops here because the next pass fetches this part with `at()`, which would throw without it.
  if (!xml.contains("[Content_Types].xml")) return {"[Content_Types].xml absent"};
  if (!xml.contains("_rels/.rels")) problemes.push_back("_rels/.rels absent");

  // Content types: every part other than the relationships has a type.
  std::set<std::string> defauts;
  // Part names with a type of their own, stored without the leading slash of `PartName` so that
  // they compare directly with zip entry names.
  std::set<std::string> surcharges;
  collecter(xmlDocGetRootElement(xml.at("[Content_Types].xml").get()), [&](xmlNode* e) {
    if (nom(e) == "Default") defauts.insert(attribut(e, "Extension"));
    if (nom(e) == "Override") {
      const std::string partie = attribut(e, "PartName");
      surcharges.insert(partie.substr(1));
      if (!entrees->contains(partie.substr(1))) problemes.push_back("type de contenu d'une partie absente : " + partie);
    }
  });
  for (const auto& [nom_, contenu] : *entrees) {
    // The content types part doesn't describe itself, and a name ending in a slash is a folder
    // entry, not a part.
    if (nom_ == "[Content_Types].xml" || nom_.ends_with('/')) continue;
    const auto point = nom_.rfind('.');
    const std::string extension = point == std::string::npos ? "" : nom_.substr(point + 1);
    // An XML part needs its own type: the default one of `.xml` is no part type Word reads.
    const bool partie_xml = extension == "xml";
    // "word/media/image1.png" passes with a default for "png", while "word/styles.xml" needs an
    // override even if "xml" has a default.
    if (!surcharges.contains(nom_) && (partie_xml || !defauts.contains(extension)))
      problemes.push_back("pas de type de contenu pour " + nom_);
  }
  if (!surcharges.contains("word/document.xml")) problemes.push_back("word/document.xml sans type de contenu");

  // Relationships: targets present, ids unique across the package, every id used declared.
  std::set<std::string> ids_des_relations;
  // Filled completely before the parts are walked, which look up their `r:` attributes in it under
  // the same part name.
  std::map<std::string, std::set<std::string>> relations_de;  // part → its relationship ids
  for (const auto& [nom_, doc] : xml) {
    if (!nom_.ends_with(".rels")) continue;
    const std::string source = source_des_relations(nom_);
    collecter(xmlDocGetRootElement(doc.get()), [&](xmlNode* e) {
      if (nom(e) != "Relationship") return;
      const std::string id = attribut(e, "Id");
      relations_de[source].insert(id);
      // Ids in the package's own `_rels/.rels` (empty source) are left out of the uniqueness test.
      // Between parts, the same "rId1" in the document's and a header's relationships is reported.
      if (source != "" && !ids_des_relations.insert(id).second)
        problemes.push_back("identifiant de relation en double : " + id + " (" + nom_ + ")");
      // An external target, such as a web address, is no entry of the zip. Its id is already
      // recorded, so references to it still count as declared.
      if (attribut(e, "TargetMode") == "External") return;
      const std::string cible = resolu(dossier(source), attribut(e, "Target"));
      if (!entrees->contains(cible)) problemes.push_back(nom_ + " : cible absente " + cible);
    });
  }

  // Shared by all parts under `word/`, so a drawing id used in a header may not come back in the
  // body.
  std::set<std::string> dessins;
  std::set<std::string> listes_definies;
  // Needs its own pass ahead of the main one: the map is sorted, so `word/document.xml` is walked
  // before `word/numbering.xml`. Without that part, no list is defined and any non-zero `numId` is
  // reported.
  if (xml.contains("word/numbering.xml"))
    collecter(xmlDocGetRootElement(xml.at("word/numbering.xml").get()), [&](xmlNode* e) {
      if (est_w(e) && nom(e) == "num") listes_definies.insert(attribut(e, "numId"));
    });
  for (const auto& [nom_, doc] : xml) {
    if (!nom_.starts_with("word/") || !nom_.ends_with(".xml")) continue;
    xmlNode* racine = xmlDocGetRootElement(doc.get());
    verifier_l_ordre(racine, nom_, problemes);
    collecter(racine, [&](xmlNode* e) {
      const std::string n = nom(e);
      if (n == "docPr" && !dessins.insert(attribut(e, "id")).second)
        problemes.push_back(nom_ + " : wp:docPr id en double " + attribut(e, "id"));
      // Word refuses a cell that does not end with a paragraph and a table without rows or cells.
      if (est_w(e) && n == "tc") {
        xmlNode* dernier = nullptr;
        // Only elements count, so white space or a comment after the last paragraph does no harm.
        for (xmlNode* c = e->children; c; c = c->next)
          if (c->type == XML_ELEMENT_NODE) dernier = c;
        if (!dernier || nom(dernier) != "p") problemes.push_back(nom_ + " : une cellule ne finit pas par un paragraphe");
      }
      if (est_w(e) && (n == "tbl" || n == "tr")) {
        const char* attendu = n == "tbl" ? "tr" : "tc";
        bool present = false;
        // Direct children only: a row found in a table nested in a cell doesn't count for the
        // outer table.
        for (xmlNode* c = e->children; c; c = c->next)
          if (est_w(c) && nom(c) == attendu) present = true;
        if (!present) problemes.push_back(nom_ + " : w:" + n + " sans w:" + attendu);
      }
      if (est_w(e) && n == "numId") {
        const std::string v = attribut(e, "val");
        // A `numId` of 0 is how WordprocessingML takes a paragraph out of any list, so it needs no
        // definition.
        if (v != "0" && !listes_definies.contains(v)) problemes.push_back(nom_ + " : w:numId " + v + " non défini");
      }
      // Attributes in the relationships namespace, such as `r:id` or `r:embed`, hold an id from
      // the part's own relationships. For a part without a `.rels`, the lookup below creates an
      // empty set, so each id it uses is reported.
      for (xmlAttr* a = e->properties; a; a = a->next) {
        if (!a->ns || std::string_view(reinterpret_cast<const char*>(a->ns->href)) !=
                          "http://schemas.openxmlformats.org/officeDocument/2006/relationships")
          continue;
        xmlChar* v = xmlNodeGetContent(reinterpret_cast<xmlNode*>(a));
        const std::string id = v ? reinterpret_cast<const char*>(v) : "";
        xmlFree(v);
        if (!relations_de[nom_].contains(id)) problemes.push_back(nom_ + " : relation " + id + " non déclarée");
      }
    });
    if (nom_ == "word/document.xml") {
      xmlNode* corps = nullptr;
      for (xmlNode* c = racine->children; c; c = c->next)
        if (est_w(c) && nom(c) == "body") corps = c;
      xmlNode* dernier = nullptr;
      if (corps)
        for (xmlNode* c = corps->children; c; c = c->next)
          if (c->type == XML_ELEMENT_NODE) dernier = c;
      // The document's final section properties come last in the body. A missing or empty body
      // leaves `dernier` null and gets the same message.
      if (!dernier || nom(dernier) != "sectPr") problemes.push_back("le corps ne finit pas par sa section");
    }
  }
  return problemes;
}

}  // namespace orvalin::documents::essais
