/*
 * Measures the layout of a Word package by streaming its XML parts through libxml2's reader and
 * expanding one subtree at a time. The theme and the styles are read before the body, because the
 * fonts, sizes and colours of a run fall back on them. The walk over the body gathers raw counts,
 * votes and shapes in a shared collector; they become page fractions and weights after it, since
 * the page size comes from the last section. Helpers signal bad values by throwing, and the
 * file-level reader turns those exceptions into an error result that both public entry points pass
 * on.
 */
#include "documents/application/mesure_word.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string_view>

#include <libxml/tree.h>
#include <libxml/xmlreader.h>

#include "documents/domain/theme.hpp"
#include "knowledge/knowledge.hpp"

namespace orvalin::documents::application::mesure_word {

namespace {

// Elements are matched by namespace URI, because the prefix (w:, a:, wp:) is the document's own
// choice.
constexpr const char* NS_W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr const char* NS_A = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr const char* NS_WP = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
constexpr const char* NS_PIC = "http://schemas.openxmlformats.org/drawingml/2006/picture";
constexpr const char* NS_WPS = "http://schemas.microsoft.com/office/word/2010/wordprocessingShape";
constexpr const char* NS_W14 = "http://schemas.microsoft.com/office/word/2010/wordml";

// A value of the package that is not what its schema says: the file is unreadable.
class Illisible : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// --- Nodes -------------------------------------------------------------------

bool est(const xmlNode* n, const char* ns, std::string_view local) {
  // A null node, a text node or an element without a namespace simply fails the test, so callers
  // can pass whatever a lookup returned.
  return n && n->type == XML_ELEMENT_NODE && n->ns && n->ns->href &&
         std::string_view(reinterpret_cast<const char*>(n->ns->href)) == ns &&
         std::string_view(reinterpret_cast<const char*>(n->name)) == local;
}

// Looks at direct children only and gives the first in document order. A null parent gives null,
// which lets calls nest: enfant(enfant(p, "pPr"), "pStyle") ends in null at whichever level is
// missing.
xmlNode* enfant(const xmlNode* n, const char* ns, std::string_view local) {
  if (!n) return nullptr;
  for (xmlNode* c = n->children; c; c = c->next)
    if (est(c, ns, local)) return c;
  return nullptr;
}

// Skips text nodes, so whitespace between tags is not taken for the child. Used where the child's
// name varies, as with the colour element inside a fill.
xmlNode* premier_element(const xmlNode* n) {
  if (!n) return nullptr;
  for (xmlNode* c = n->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) return c;
  return nullptr;
}

// `n` and its descendants of that name, in document order.
void pour_chaque(xmlNode* n, const char* ns, std::string_view local, const std::function<void(xmlNode*)>& voir) {
  // A match is still descended into, so nested matches are reported too, such as a table inside a
  // table cell.
  if (!n || n->type != XML_ELEMENT_NODE) return;
  if (est(n, ns, local)) voir(n);
  for (xmlNode* c = n->children; c; c = c->next) pour_chaque(c, ns, local, voir);
}

// Keeps the first match, which may be `n` itself. The walk has no early stop, so the guard on
// `trouve` is what prevents later matches from replacing it.
xmlNode* descendant(xmlNode* n, const char* ns, std::string_view local) {
  xmlNode* trouve = nullptr;
  pour_chaque(n, ns, local, [&](xmlNode* d) {
    if (!trouve) trouve = d;
  });
  return trouve;
}

// Compares local names and ignores the attribute's namespace, so w:val and a plain val both answer
// to "val". nullopt means the attribute is absent; a present but empty one gives an empty string.
std::optional<std::string> attr(const xmlNode* n, std::string_view local) {
  if (!n) return std::nullopt;
  for (const xmlAttr* a = n->properties; a; a = a->next) {
    if (std::string_view(reinterpret_cast<const char*>(a->name)) != local) continue;
    // libxml2 returns an allocated string, or null for an empty value: it is copied first, then
    // released with xmlFree.
    xmlChar* v = xmlNodeListGetString(n->doc, a->children, 1);
    std::string texte = v ? reinterpret_cast<const char*>(v) : "";
    xmlFree(v);
    return texte;
  }
  return std::nullopt;
}

// The whole text must be one integer. "-20" passes, while "", "12.5", " 12" and a value too large
// for long long all throw.
long long entier_de(const std::string& texte, std::string_view nom) {
  long long v = 0;
  const char* fin = texte.data() + texte.size();
  const auto [p, ec] = std::from_chars(texte.data(), fin, v);
  if (texte.empty() || ec != std::errc{} || p != fin)
    throw Illisible("nombre entier attendu pour " + std::string(nom) + " (« " + texte + " »)");
  return v;
}

// An absent attribute is a normal case and gives nullopt; a malformed one throws and so ends the
// whole measure.
std::optional<long long> entier(const xmlNode* n, std::string_view local) {
  const auto v = attr(n, local);
  if (!v) return std::nullopt;
  return entier_de(*v, "w:" + std::string(local));
}

std::string contenu(const xmlNode* n) {
  xmlChar* v = xmlNodeGetContent(n);
  std::string texte = v ? reinterpret_cast<const char*>(v) : "";
  xmlFree(v);
  return texte;
}

// The `w:t` texts under `n`, joined; paragraphs apart by a line break when asked.
void textes(xmlNode* n, std::string& sortie, bool par_paragraphe) {
  if (!n || n->type != XML_ELEMENT_NODE) return;
  if (est(n, NS_W, "t")) {
    sortie += contenu(n);
    return;
  }
  const bool paragraphe = par_paragraphe && est(n, NS_W, "p");
  // The break goes before a paragraph and only once some text exists, so the result has no leading
  // break: paragraphs "a" and "b" give "a\nb". An empty paragraph after text still adds its break,
  // and counts as a line when the height is estimated.
  if (paragraphe && !sortie.empty()) sortie += '\n';
  for (xmlNode* c = n->children; c; c = c->next) textes(c, sortie, par_paragraphe);
}

std::string texte_de(xmlNode* n, bool par_paragraphe = false) {
  std::string t;
  textes(n, t, par_paragraphe);
  return t;
}

// An empty text is blank as well. A no-break space is not among the four characters, so it counts
// as content.
bool blanc(std::string_view t) {
  return std::all_of(t.begin(), t.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// Changes ASCII letters only, so the bytes of accented UTF-8 letters stay intact.
std::string minuscules(std::string t) {
  for (auto& c : t)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return t;
}

// --- Colours -------------------------------------------------------------------

bool six_hex(std::string_view t) {
  // Also the filter that rejects "auto", a legal value of colour attributes, and empty strings.
  return t.size() == 6 && std::all_of(t.begin(), t.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Upper case gives each colour one spelling, since colours are later counted and compared as
// strings: "1f4e79" becomes "#1F4E79". The input must already have passed six_hex.
std::string en_couleur(std::string_view hex) {
  std::string c = "#";
  for (char h : hex) c += static_cast<char>(std::toupper(static_cast<unsigned char>(h)));
  return c;
}

using domain::copie::claire;
using domain::copie::vive;

// --- Theme ---------------------------------------------------------------------

struct Theme {
  // Keyed by slot name as the colour scheme spells it: dk1, lt1, accent1 and so on.
  std::map<std::string, std::string> couleurs;
  std::string nom;
  std::optional<std::string> majeure, mineure;

  // Runs may say "text1" or "background1" where the scheme says "dk1" or "lt1", so those four keys
  // are translated first. Other keys are looked up as they are, and an unknown one gives nullopt.
  std::optional<std::string> couleur(std::string cle) const {
    static const std::map<std::string, std::string> alias{
        {"text1", "dk1"}, {"text2", "dk2"}, {"background1", "lt1"}, {"background2", "lt2"}};
    if (const auto a = alias.find(cle); a != alias.end()) cle = a->second;
    const auto c = couleurs.find(cle);
    if (c == couleurs.end()) return std::nullopt;
    return c->second;
  }
};

// Expands the reader's current element and hands its subtree over.
xmlNode* deplier(xmlTextReader* l) { return xmlTextReaderExpand(l); }

// The reader also stops on end tags, which carry the same name as their start tag; without this
// test an element would be handled a second time.
bool element(xmlTextReader* l) { return xmlTextReaderNodeType(l) == XML_READER_TYPE_ELEMENT; }

// Takes the first theme part in the order of the archive's names. A package without one gives an
// empty theme, whose lookups all answer nullopt.
Theme lire_le_theme(const knowledge::ArchiveZip& paquet) {
  Theme theme;
  std::string partie;
  for (const auto& nom : paquet.noms())
    if (nom.starts_with("word/theme/") && nom.ends_with(".xml")) {
      partie = nom;
      break;
    }
  if (partie.empty()) return theme;
  bool couleurs_lues = false, polices_lues = false;
  paquet.parcourir_xml(partie, PARTIE_DU_WORD_MAX, [&](xmlTextReader* l) {
    if (!element(l)) return true;
    const auto nom = knowledge::nom_local(l);
    // The flag keeps the first scheme, as a theme may carry further colour schemes after its main
    // one.
    if (nom == "clrScheme" && !couleurs_lues) {
      couleurs_lues = true;
      xmlNode* schema = deplier(l);
      if (!schema) return true;
      theme.nom = attr(schema, "name").value_or("");
      for (xmlNode* emplacement = schema->children; emplacement; emplacement = emplacement->next) {
        if (emplacement->type != XML_ELEMENT_NODE) continue;
        xmlNode* c = premier_element(emplacement);
        if (!c) continue;
        // A system colour holds a name such as "windowText" in val and its last resolved hex in
        // lastClr, so lastClr is tried first. A plain RGB colour has only val. What is still not
        // six hex digits leaves the slot unset.
        const auto valeur = attr(c, "lastClr") ? attr(c, "lastClr") : attr(c, "val");
        if (valeur && six_hex(*valeur))
          theme.couleurs[reinterpret_cast<const char*>(emplacement->name)] = en_couleur(*valeur);
      }
    } else if (nom == "fontScheme" && !polices_lues) {
      polices_lues = true;
      xmlNode* schema = deplier(l);
      if (!schema) return true;
      const auto latine = [&](const char* rang) -> std::optional<std::string> {
        return attr(enfant(enfant(schema, NS_A, rang), NS_A, "latin"), "typeface");
      };
      theme.majeure = latine("majorFont");
      theme.mineure = latine("minorFont");
    }
    // Nothing after the two schemes is of use, so the callback returns false once both have been
    // read.
    return !(couleurs_lues && polices_lues);
  });
  return theme;
}

// The theme colour has priority over val, and a key the theme lacks gives nullopt without trying
// val. A null `rpr` gives nullopt too, which the style lookups rely on.
std::optional<std::string> couleur_du_rpr(const xmlNode* rpr, const Theme& theme) {
  const xmlNode* couleur = enfant(rpr, NS_W, "color");
  if (!couleur) return std::nullopt;
  if (const auto cle = attr(couleur, "themeColor")) {
    auto c = theme.couleur(*cle);
    const auto ombre = attr(couleur, "themeShade");
    // Accepting one or two hex digits keeps stoi from throwing and the factor within 0 to 1. With
    // themeShade "BF", f = 191 / 255 = 0.749, so a channel of 200 becomes 150.
    if (c && ombre && ombre->size() <= 2 && !ombre->empty() &&
        std::all_of(ombre->begin(), ombre->end(), [](char h) { return std::isxdigit(static_cast<unsigned char>(h)); })) {
      const double f = std::stoi(*ombre, nullptr, 16) / 255.0;
      const auto assombri = [&](int rang) {
        return static_cast<int>(std::lround(domain::detail::canal(*c, rang) * f));
      };
      c = domain::couleur_hexa(assombri(0), assombri(1), assombri(2));
    }
    return c;
  }
  const auto v = attr(couleur, "val");
  if (v && six_hex(*v)) return en_couleur(*v);
  return std::nullopt;
}

// The first attribute present decides, in the order ascii, hAnsi, asciiTheme, hAnsiTheme. A theme
// reference such as "majorHAnsi" resolves to the heading font and one not starting with "major" to
// the body font, which may itself be missing.
std::optional<std::string> police_du_rpr(const xmlNode* rpr, const Theme& theme) {
  const xmlNode* polices = enfant(rpr, NS_W, "rFonts");
  if (!polices) return std::nullopt;
  if (auto p = attr(polices, "ascii")) return p;
  if (auto p = attr(polices, "hAnsi")) return p;
  auto ref = attr(polices, "asciiTheme");
  if (!ref) ref = attr(polices, "hAnsiTheme");
  if (!ref) return std::nullopt;
  return ref->starts_with("major") ? theme.majeure : theme.mineure;
}

// --- Styles --------------------------------------------------------------------

struct LibererDoc {
  // Frees the nodes attached to the document as well, so pointers kept in Styles must not outlive
  // it.
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};

// Holds deep copies of the style nodes in a document of its own, because the reader recycles an
// expanded subtree when it moves on. `par_id` and `defauts` are borrowed pointers into `doc`.
// Names are stored in lower case, ids as written.
struct Styles {
  std::unique_ptr<xmlDoc, LibererDoc> doc{xmlNewDoc(BAD_CAST "1.0")};
  std::map<std::string, xmlNode*> par_id;
  std::map<std::string, std::string> id_par_nom;
  xmlNode* defauts = nullptr;  // w:docDefaults/w:rPrDefault/w:rPr

  // The root exists so that copies have a parent: attached under it, they are freed together with
  // the document.
  Styles() { xmlDocSetRootElement(doc.get(), xmlNewNode(nullptr, BAD_CAST "styles")); }

  xmlNode* garder(xmlNode* n) {
    // The last argument asks for a recursive copy. The copy keeps its namespace, which est() needs
    // to recognise it.
    xmlNode* copie = xmlDocCopyNode(n, doc.get(), 1);
    xmlAddChild(xmlDocGetRootElement(doc.get()), copie);
    return copie;
  }

  // Returns the style followed by the styles it is based on, nearest first. The limit of ten ends
  // a basedOn loop, and an unknown id ends the chain where it stands.
  std::vector<xmlNode*> chaine_par_id(std::optional<std::string> id) const {
    std::vector<xmlNode*> chaine;
    while (id && chaine.size() < 10) {
      const auto s = par_id.find(*id);
      if (s == par_id.end()) break;
      chaine.push_back(s->second);
      id = attr(enfant(s->second, NS_W, "basedOn"), "val");
    }
    return chaine;
  }

  // The style name is matched without regard to ASCII case; an unknown name gives an empty chain,
  // hence no value in the lookups built on it.
  std::vector<xmlNode*> chaine(const std::string& nom) const {
    const auto id = id_par_nom.find(minuscules(nom));
    if (id == id_par_nom.end()) return {};
    return chaine_par_id(id->second);
  }

  // Reads one run property with inheritance: the nearest style that gives a value wins. The
  // document defaults are consulted for "normal" alone, so another style whose chain is silent
  // gives nullopt. `lire` is called with null when a style has no rPr and must accept it.
  template <typename T>
  std::optional<T> du_rpr(const std::string& nom, const std::function<std::optional<T>(const xmlNode*)>& lire) const {
    for (xmlNode* s : chaine(nom))
      if (auto v = lire(enfant(s, NS_W, "rPr"))) return v;
    if (minuscules(nom) == "normal" && defauts) return lire(defauts);
    return std::nullopt;
  }

  std::optional<std::string> police(const std::string& nom, const Theme& theme) const {
    return du_rpr<std::string>(nom, [&](const xmlNode* rpr) { return police_du_rpr(rpr, theme); });
  }
  std::optional<double> taille(const std::string& nom) const {
    return du_rpr<double>(nom, [](const xmlNode* rpr) -> std::optional<double> {
      const auto sz = entier(enfant(rpr, NS_W, "sz"), "val");
      if (!sz) return std::nullopt;
      // w:sz counts half-points: 21 is 10.5 pt.
      return static_cast<double>(*sz) / 2.0;
    });
  }
  // Goes from id to name so that the lookup ends in taille(), where the Normal style can still
  // fall back on the document defaults.
  std::optional<double> taille_par_id(const std::string& id) const {
    const auto s = par_id.find(id);
    if (s == par_id.end()) return std::nullopt;
    const auto nom = attr(enfant(s->second, NS_W, "name"), "val");
    if (!nom) return std::nullopt;
    return taille(*nom);
  }
  std::optional<std::string> couleur(const std::string& nom, const Theme& theme) const {
    return du_rpr<std::string>(nom, [&](const xmlNode* rpr) { return couleur_du_rpr(rpr, theme); });
  }
  // An outline level anywhere in the chain makes the style a heading, so a custom style based on a
  // heading counts too. The callout search uses this to leave out shaded headings.
  bool est_un_titre(const std::string& id) const {
    for (xmlNode* s : chaine_par_id(id))
      if (enfant(enfant(s, NS_W, "pPr"), NS_W, "outlineLvl")) return true;
    return false;
  }
  bool existe(const std::string& nom) const { return id_par_nom.contains(minuscules(nom)); }
  // The nearest paragraph property of that name in the chain, or null when no style sets it.
  xmlNode* paragraphe(const std::string& nom, std::string_view balise) const {
    for (xmlNode* s : chaine(nom))
      if (xmlNode* e = enfant(enfant(s, NS_W, "pPr"), NS_W, balise)) return e;
    return nullptr;
  }
};

void lire_les_styles(const knowledge::ArchiveZip& paquet, Styles& styles) {
  paquet.parcourir_xml("word/styles.xml", PARTIE_DU_WORD_MAX, [&](xmlTextReader* l) {
    // Depth 1 means the direct children of the root.
    if (!element(l) || xmlTextReaderDepth(l) != 1) return true;
    const auto nom = knowledge::nom_local(l);
    if (nom == "style") {
      xmlNode* s = deplier(l);
      // The name test above ignores the namespace, so it is checked here, once the node is
      // expanded.
      if (!s || !est(s, NS_W, "style")) return true;
      const auto id = attr(s, "styleId");
      if (!id) return true;
      xmlNode* copie = styles.garder(s);
      // emplace keeps the first entry, so a repeated id does not replace the earlier style; the
      // same holds for a repeated name.
      styles.par_id.emplace(*id, copie);
      if (const auto n = attr(enfant(copie, NS_W, "name"), "val")) styles.id_par_nom.emplace(minuscules(*n), *id);
    } else if (nom == "docDefaults") {
      xmlNode* d = deplier(l);
      if (xmlNode* rpr = enfant(enfant(d, NS_W, "rPrDefault"), NS_W, "rPr")) styles.defauts = styles.garder(rpr);
    }
    return true;
  });
}

// --- Borders, fills, blocks ----------------------------------------------------

struct Cote {
  bool trace = false;
  std::string couleur;
  // In eighths of a point, the unit of w:sz on borders: the default of 4 is half a point.
  long long epaisseur = 4;
};

using Cotes = std::array<Cote, 4>;  // top, left, bottom, right

Cotes cotes(const xmlNode* bordures, const Theme& theme) {
  Cotes c;
  static constexpr std::array<const char*, 4> NOMS{"top", "left", "bottom", "right"};
  for (std::size_t i = 0; i < 4; ++i) {
    const xmlNode* cote = enfant(bordures, NS_W, NOMS[i]);
    const auto val = attr(cote, "val");
    // An absent side, one without a val, and one set to "nil" or "none" stay untraced and keep
    // their defaults.
    if (!cote || !val || *val == "nil" || *val == "none") continue;
    c[i].trace = true;
    const auto couleur = attr(cote, "color");
    // A literal colour comes first, then a theme key that resolves. A side left at "auto" or
    // without a usable colour is drawn black.
    if (couleur && six_hex(*couleur)) c[i].couleur = en_couleur(*couleur);
    else if (const auto cle = attr(cote, "themeColor"); cle && theme.couleur(*cle)) c[i].couleur = *theme.couleur(*cle);
    else c[i].couleur = NOIR;
    c[i].epaisseur = entier(cote, "sz").value_or(4);
  }
  return c;
}

bool aucun_cote(const Cotes& c) {
  return std::none_of(c.begin(), c.end(), [](const Cote& x) { return x.trace; });
}

// nullopt means "no fill", which bloc_du_word treats differently from a white one. "auto" is not
// six hex digits, so it falls through to the theme attribute.
std::optional<std::string> couleur_de(const xmlNode* e, const char* attribut, const char* attribut_du_theme,
                                      const Theme& theme) {
  if (!e) return std::nullopt;
  const auto v = attr(e, attribut);
  if (v && six_hex(*v)) return en_couleur(*v);
  if (const auto cle = attr(e, attribut_du_theme)) return theme.couleur(*cle);
  return std::nullopt;
}

// Decides whether a paragraph group or a table is a callout at all. A bar needs the left side
// alone, at least BARRE_MINIMALE thick; a frame needs four traced sides of one colour. With
// neither of them and no fill there is no block, so a thin left rule on plain text gives nullopt.
// The position is not filled in, as the text flow decides it.
std::optional<Rectangle> bloc_du_word(const std::optional<std::string>& fond, const Cotes& c, double largeur,
                                      double hauteur) {
  const std::string visible = fond.value_or("#FFFFFF");
  std::string barre, cadre;
  if (c[1].trace && !c[0].trace && !c[2].trace && !c[3].trace && c[1].epaisseur >= BARRE_MINIMALE)
    barre = c[1].couleur;
  if (std::all_of(c.begin(), c.end(), [&](const Cote& x) { return x.trace && x.couleur == c[0].couleur; }))
    cadre = c[0].couleur;
  if (!fond && barre.empty() && cadre.empty()) return std::nullopt;
  Rectangle r;
  r.largeur = largeur;
  r.hauteur = hauteur;
  r.couleur = visible;
  r.visible = visible;
  r.bord_gauche = barre;
  r.cadre = cadre;
  return r;
}

// A body child as the callout walk sees it; page fractions are only known at
// the end (the last section gives the page).
struct ElementDEncadre {
  // `autre` is not just a leftover: it closes a running group of shaded paragraphs.
  enum class Genre { paragraphe, tableau, autre } genre = Genre::autre;
  std::optional<std::string> fond;
  Cotes cotes{};
  std::string texte;
  // Table width: "pct" or "dxa" with its value; otherwise the usable width.
  std::string type_de_largeur;
  long long largeur = 0;
};

ElementDEncadre element_d_encadre(xmlNode* e, const Styles& styles, const Theme& theme) {
  ElementDEncadre r;
  if (est(e, NS_W, "p")) {
    xmlNode* ppr = enfant(e, NS_W, "pPr");
    xmlNode* ombrage = enfant(ppr, NS_W, "shd");
    xmlNode* bordures = enfant(ppr, NS_W, "pBdr");
    const auto style = attr(enfant(ppr, NS_W, "pStyle"), "val");
    // An ordinary paragraph, or a heading with a coloured band, stays `autre` and so separates the
    // callouts around it.
    if ((ombrage || bordures) && !(style && styles.est_un_titre(*style))) {
      r.genre = ElementDEncadre::Genre::paragraphe;
      r.fond = couleur_de(ombrage, "fill", "themeFill", theme);
      r.cotes = cotes(bordures, theme);
      r.texte = texte_de(e);
    }
    return r;
  }
  if (!est(e, NS_W, "tbl")) return r;
  std::vector<xmlNode*> lignes;
  for (xmlNode* c = e->children; c; c = c->next)
    if (est(c, NS_W, "tr")) lignes.push_back(c);
  // Only a table of exactly one row with one cell is a callout. Direct children are counted, so a
  // table nested in the cell does not change the result.
  if (lignes.size() != 1) return r;
  std::vector<xmlNode*> cellules;
  for (xmlNode* c = lignes[0]->children; c; c = c->next)
    if (est(c, NS_W, "tc")) cellules.push_back(c);
  if (cellules.size() != 1) return r;
  r.genre = ElementDEncadre::Genre::tableau;
  xmlNode* tcpr = enfant(cellules[0], NS_W, "tcPr");
  xmlNode* tblpr = enfant(e, NS_W, "tblPr");
  xmlNode* ombrage = enfant(tcpr, NS_W, "shd");
  // The cell's own shading comes before the table's.
  if (!ombrage) ombrage = enfant(tblpr, NS_W, "shd");
  r.fond = couleur_de(ombrage, "fill", "themeFill", theme);
  r.cotes = cotes(enfant(tcpr, NS_W, "tcBorders"), theme);
  // The table's borders serve only when the cell traces no side at all; the two sets are not mixed
  // side by side.
  if (aucun_cote(r.cotes)) r.cotes = cotes(enfant(tblpr, NS_W, "tblBorders"), theme);
  if (xmlNode* largeur = enfant(tblpr, NS_W, "tblW")) {
    r.type_de_largeur = attr(largeur, "type").value_or("");
    r.largeur = entier(largeur, "w").value_or(0);
  }
  r.texte = texte_de(e, true);
  return r;
}

// A cover shape or a text box, in EMU until the page is known.
struct FormeBrute {
  long long x = 0, y = 0, cx = 0, cy = 0;
  bool image = false;
  std::string couleur;
  std::string texte;
};

// A position given as an alignment has no posOffset and yields nullopt, which the cover reading
// takes as 0. An offset that is not an integer throws.
std::optional<long long> decalage_emu(xmlNode* position) {
  xmlNode* decalage = enfant(position, NS_WP, "posOffset");
  if (!decalage) return std::nullopt;
  return entier_de(contenu(decalage), "wp:posOffset");
}

xmlNode* etendue(xmlNode* n) { return enfant(n, NS_WP, "extent"); }

// --- The walk over the main document ---------------------------------------------

struct Decompte {
  // A list rather than a map, to keep the order in which colours were first met: ties in later
  // sorts are settled by it.
  std::vector<std::pair<std::string, long long>> par_couleur;
  void ajouter(const std::string& c, long long n) {
    for (auto& [cle, compte] : par_couleur)
      if (cle == c) {
        compte += n;
        return;
      }
    par_couleur.emplace_back(c, n);
  }
  // Sorts a copy, so `par_couleur` stays in reading order. The sort is stable, so equal counts
  // keep that order.
  std::vector<std::pair<std::string, long long>> les_plus_frequents() const {
    auto tri = par_couleur;
    std::stable_sort(tri.begin(), tri.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return tri;
  }
  long long plus_grand() const {
    long long m = 0;
    for (const auto& [c, n] : par_couleur) m = std::max(m, n);
    return m;
  }
};

// Gathers everything one pass over the body can tell. It holds references to the styles and the
// theme, which must outlive it, and expects the body's children one at a time in document order,
// because the end of the first page is a state that is never undone.
struct Corps {
  Corps(const Styles& s, const Theme& t, double taille) : styles(s), theme(t), taille_de_base(taille) {}

  const Styles& styles;
  const Theme& theme;
  double taille_de_base;

  std::vector<std::pair<double, long long>> tailles;
  Decompte directes, ombrages;
  std::vector<std::string> votes;
  bool formulaire = false, colonnes = false;
  // The last section's page and side margins, when given.
  std::optional<long long> largeur, hauteur, gauche, droite;
  bool marges_donnees = false;

  std::size_t index = 0;
  bool premiere_page_finie = false;
  std::vector<FormeBrute> couverture, zones;
  std::vector<ElementDEncadre> elements, elements_des_controles;

  void compter_la_taille(double taille, long long n) {
    // Comparing doubles for equality holds here: sizes are whole numbers of half-points, which a
    // double represents exactly, or the same base value passed through.
    for (auto& [t, compte] : tailles)
      if (t == taille) {
        compte += n;
        return;
      }
    tailles.emplace_back(taille, n);
  }

  void paragraphes(xmlNode* e) {
    pour_chaque(e, NS_W, "p", [&](xmlNode* p) {
      const auto style = attr(enfant(enfant(p, NS_W, "pPr"), NS_W, "pStyle"), "val");
      // A run without its own w:sz takes the size of the paragraph's style, and failing that the
      // size of Normal handed to the constructor.
      const double taille_du_paragraphe = (style ? styles.taille_par_id(*style) : std::nullopt).value_or(taille_de_base);
      pour_chaque(p, NS_W, "r", [&](xmlNode* r) {
        std::string texte;
        // Only the run's direct w:t children are joined: the text of a shape drawn inside the run
        // belongs to that shape's own runs.
        for (xmlNode* c = r->children; c; c = c->next)
          if (est(c, NS_W, "t")) texte += contenu(c);
        if (blanc(texte)) return;
        // Weights are characters, not runs, so a long passage outweighs many short labels. A
        // 120-character run without w:sz in an 11 pt paragraph adds 120 to 11.0.
        const auto n = static_cast<long long>(commun::longueur_utf8(texte));
        xmlNode* rpr = enfant(r, NS_W, "rPr");
        const auto sz = entier(enfant(rpr, NS_W, "sz"), "val");
        compter_la_taille(sz ? static_cast<double>(*sz) / 2.0 : taille_du_paragraphe, n);
        if (const auto c = couleur_du_rpr(rpr, theme)) directes.ajouter(*c, n);
      });
    });
  }

  // Walks the whole subtree once for facts that can sit at any depth. The two flags are only ever
  // raised, so one checkbox or one multi-column section anywhere is enough.
  void details(xmlNode* n) {
    if (!n) return;
    if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
      // Catches two forms of checkbox visible in plain text: the field code name and the empty
      // ballot box character U+2610.
      const std::string t = reinterpret_cast<const char*>(n->content ? n->content : BAD_CAST "");
      if (t.find("FORMCHECKBOX") != std::string::npos || t.find("\u2610") != std::string::npos) formulaire = true;
      return;
    }
    if (n->type != XML_ELEMENT_NODE) return;
    if (est(n, NS_W14, "checkbox")) formulaire = true;
    if (est(n, NS_W, "fldSimple") && attr(n, "instr").value_or("").find("FORMCHECKBOX") != std::string::npos)
      formulaire = true;
    if (est(n, NS_W, "cols") && entier(n, "num").value_or(1) > 1) colonnes = true;
    if (est(n, NS_W, "shd")) {
      // Each shading element counts as one, whatever it covers, unlike text colours, which count
      // characters. White is left out, as it does not show as a colour.
      const auto fond = attr(n, "fill");
      if (fond && six_hex(*fond) && minuscules(*fond) != "ffffff") ombrages.ajouter(en_couleur(*fond), 1);
    }
    if (est(n, NS_W, "sectPr")) {
      xmlNode* taille = enfant(n, NS_W, "pgSz");
      xmlNode* marges = enfant(n, NS_W, "pgMar");
      // Assigned for every section met, so the last one in document order stays. A value that
      // section omits goes back to nullopt instead of keeping the earlier one.
      largeur = entier(taille, "w");
      hauteur = entier(taille, "h");
      gauche = entier(marges, "left");
      droite = entier(marges, "right");
    }
    // The recursion goes on into the table, so nested tables vote too.
    if (est(n, NS_W, "tbl")) voter(n);
    for (xmlNode* c = n->children; c; c = c->next) details(c);
  }

  // Judges a table by its first row and its own borders: any coloured fill in that row gives
  // "plein", otherwise inner vertical lines give "grille", otherwise a tblBorders element gives
  // "filets". A table with none of these casts no vote.
  void voter(xmlNode* tableau) {
    xmlNode* ligne = enfant(tableau, NS_W, "tr");
    if (!ligne) return;
    bool plein = false;
    pour_chaque(ligne, NS_W, "shd", [&](xmlNode* s) {
      const auto f = attr(s, "fill");
      if (f && *f != "auto" && minuscules(*f) != "ffffff") plein = true;
    });
    xmlNode* bordures = enfant(enfant(tableau, NS_W, "tblPr"), NS_W, "tblBorders");
    const auto val = attr(enfant(bordures, NS_W, "insideV"), "val");
    if (plein) votes.emplace_back("plein");
    else if (val && *val != "nil" && *val != "none") votes.emplace_back("grille");
    else if (bordures) votes.emplace_back("filets");
  }

  void formes_de_couverture(xmlNode* e) {
    pour_chaque(e, NS_WP, "inline", [&](xmlNode* i) {
      xmlNode* x = etendue(i);
      // An inline drawing counts only when it holds a picture. It flows with the text and has no
      // offset, hence the zero position.
      if (!x || !descendant(i, NS_PIC, "pic")) return;
      couverture.push_back({0, 0, entier(x, "cx").value_or(0), entier(x, "cy").value_or(0), true, {}, {}});
    });
    pour_chaque(e, NS_WP, "anchor", [&](xmlNode* a) {
      xmlNode* x = etendue(a);
      if (!x) return;
      FormeBrute f{decalage_emu(enfant(a, NS_WP, "positionH")).value_or(0),
                   decalage_emu(enfant(a, NS_WP, "positionV")).value_or(0),
                   entier(x, "cx").value_or(0),
                   entier(x, "cy").value_or(0),
                   descendant(a, NS_PIC, "pic") != nullptr,
                   {},
                   {}};
      if (!f.image) {
        // A shape that is not a picture is kept only with a solid fill written as RGB; without one
        // there is no colour to record.
        xmlNode* rvb = enfant(enfant(descendant(a, NS_WPS, "spPr"), NS_A, "solidFill"), NS_A, "srgbClr");
        const auto val = attr(rvb, "val");
        if (!val || !six_hex(*val)) return;
        f.couleur = en_couleur(*val);
      }
      couverture.push_back(f);
    });
  }

  void zones_de_texte(xmlNode* e) {
    pour_chaque(e, NS_WPS, "wsp", [&](xmlNode* w) {
      // The colour element is either a literal or a theme reference, so the first child is taken
      // whatever its name; its val is sorted out below.
      xmlNode* remplissage = premier_element(enfant(enfant(w, NS_WPS, "spPr"), NS_A, "solidFill"));
      if (!remplissage) return;
      // The size is stored on the enclosing anchor or inline, not on the shape, so the walk climbs
      // to it. Outside such a container `ancre` ends null, `x` is null too and the shape is
      // dropped.
      xmlNode* ancre = w->parent;
      while (ancre && !est(ancre, NS_WP, "anchor") && !est(ancre, NS_WP, "inline")) ancre = ancre->parent;
      xmlNode* x = etendue(ancre);
      const std::string texte = texte_de(w, true);
      if (!x || blanc(texte)) return;
      const auto val = attr(remplissage, "val").value_or("");
      // val is either six hex digits or a theme key such as "accent1"; a shape whose key does not
      // resolve is skipped.
      std::optional<std::string> fond = six_hex(val) ? std::optional(en_couleur(val)) : theme.couleur(val);
      if (!fond) return;
      zones.push_back({0, 0, entier(x, "cx").value_or(0), entier(x, "cy").value_or(0), false, *fond, texte});
    });
  }

  // Three signs end the first page: an explicit page break, section properties inside the child,
  // or a break Word recorded when it last laid the document out.
  bool finit_la_premiere_page(xmlNode* e) const {
    bool fin = false;
    pour_chaque(e, NS_W, "br", [&](xmlNode* b) {
      if (attr(b, "type") == "page") fin = true;
    });
    if (!fin && descendant(e, NS_W, "sectPr")) fin = true;
    // A recorded break inside the very first child is not taken as the end, hence the test on
    // `index`.
    if (!fin && index > 0 && descendant(e, NS_W, "lastRenderedPageBreak")) fin = true;
    return fin;
  }

  // One top-level child of the body.
  void enfant_du_corps(xmlNode* e) {
    // Shapes are read before the end is tested, so the child that carries the page break still
    // belongs to the cover. From the next child on, shapes are looked at as text boxes instead.
    if (!premiere_page_finie) {
      formes_de_couverture(e);
      premiere_page_finie = finit_la_premiere_page(e);
    } else {
      zones_de_texte(e);
    }
    paragraphes(e);
    details(e);
    // A content control is only a wrapper. The children of its sdtContent, at any depth, go to a
    // second list that is examined after the body's own elements.
    if (!est(e, NS_W, "sdt")) elements.push_back(element_d_encadre(e, styles, theme));
    pour_chaque(e, NS_W, "sdtContent", [&](xmlNode* contenu_du_controle) {
      for (xmlNode* c = contenu_du_controle->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) elements_des_controles.push_back(element_d_encadre(c, styles, theme));
    });
    ++index;
  }
};

void lire_le_corps(const knowledge::ArchiveZip& paquet, Corps& corps) {
  bool casse = false;
  paquet.parcourir_xml("word/document.xml", PARTIE_DU_WORD_MAX, [&](xmlTextReader* l) {
    if (!element(l) || xmlTextReaderDepth(l) != 1 || knowledge::nom_local(l) != "body") return true;
    // Each child of the body is expanded alone and left behind before the next.
    if (xmlTextReaderIsEmptyElement(l)) return true;
    // From here the loop drives the reader itself: Read steps onto the body's first node and Next
    // jumps over a whole subtree. Depth 2 is the level of the body's children, under the document
    // at 0 and the body at 1.
    int r = xmlTextReaderRead(l);
    while (r == 1 && xmlTextReaderDepth(l) == 2) {
      if (element(l)) {
        xmlNode* e = deplier(l);
        if (!e) {
          // An expansion that fails is treated like a read error, so half a child is never
          // measured.
          r = -1;
          break;
        }
        corps.enfant_du_corps(e);
      }
      r = xmlTextReaderNext(l);
    }
    // A sound body leaves the loop with r still 1, on the closing tag at depth 1. 0 or -1 means
    // the XML ended early or is malformed.
    casse = r != 1;
    return !casse;
  });
  if (casse) throw Illisible("XML invalide (word/document.xml)");
}

// --- Formatting of the trace ---------------------------------------------------------

std::string nombre(double v) {
  // At most two decimals, without trailing zeros: 10.50 gives "10.5" and 11.00 gives "11". The
  // decimal point stops the loop, so 100.00 gives "100" and not "1".
  char texte[32];
  std::snprintf(texte, sizeof texte, "%.2f", v);
  std::string t = texte;
  while (t.back() == '0') t.pop_back();
  if (t.back() == '.') t.pop_back();
  return t;
}

std::string ou_aucune(const std::optional<std::string>& v) { return v ? *v : "aucune"; }

// Lists at most the first `n` entries, as in "#1F4E79 (120), #C00000 (8)".
std::string comptes(const std::vector<std::pair<std::string, long long>>& liste, std::size_t n) {
  std::string t;
  for (std::size_t i = 0; i < std::min(n, liste.size()); ++i)
    t += (i ? ", " : "") + liste[i].first + " (" + std::to_string(liste[i].second) + ")";
  return t.empty() ? "aucune" : t;
}


// Builds the measure from theme, styles and body, adding a trace line as each group of facts is
// settled. Helpers throw on an unreadable value, and the partial measure and its trace are then
// lost.
Mesures mesurer(const std::filesystem::path& chemin) {
  Mesures m;
  m.format = "docx";
  const std::string nom = chemin.filename().string();
  m.trace.push_back("lu : " + nom + " (Word)");
  const knowledge::ArchiveZip paquet(chemin);
  const Theme theme = lire_le_theme(paquet);
  Styles styles;
  lire_les_styles(paquet, styles);
  m.trace.push_back("mesuré : thème « " + theme.nom + " », polices " + ou_aucune(theme.majeure) + " / " +
                    ou_aucune(theme.mineure));

  // "title" stands in when the document defines no "heading 1"; the font and the colour of titles
  // both follow this choice.
  const std::string titre = styles.existe("heading 1") ? "heading 1" : "title";
  m.police_corps = styles.police("normal", theme);
  if (!m.police_corps) m.police_corps = theme.mineure;
  m.police_titres = styles.police(titre, theme);
  if (!m.police_titres) m.police_titres = theme.majeure;
  // 10 pt applies when neither Normal, its bases nor the document defaults give a size. It is a
  // first value: the size most characters use replaces it after the walk.
  double taille = styles.taille("normal").value_or(10.0);
  const auto couleur_titres = styles.couleur(titre, theme);
  m.trace.push_back("mesuré : Normal " + ou_aucune(m.police_corps) + " " + nombre(taille) + " pt ; " + titre + " " +
                    ou_aucune(m.police_titres) + ", couleur " + ou_aucune(couleur_titres));

  Corps corps{styles, theme, taille};
  lire_le_corps(paquet, corps);

  // The size that covers the most characters becomes the body size, the first met winning a tie.
  // With 3000 characters at 11 pt and 200 at 9 pt, `taille` is 11. A body without text keeps the
  // style's size. Later height estimates use this value.
  long long total = 0, meilleur = 0;
  for (const auto& [t, n] : corps.tailles) {
    total += n;
    if (n > meilleur) {
      meilleur = n;
      taille = t;
    }
  }
  m.taille_corps = taille;
  // 1.0 replaces an empty total so that the shares below never divide by zero.
  const double t_total = total > 0 ? static_cast<double>(total) : 1.0;

  // Colour weights, heaviest first; equal weights keep this order.
  if (couleur_titres) m.couleurs.emplace_back(*couleur_titres, 1.0);
  // The weight is the share of all counted characters: 60 of 2000 gives 0.03. Shares under
  // PART_MINIMALE are dropped.
  for (const auto& [c, n] : corps.directes.par_couleur)
    if (n / t_total >= PART_MINIMALE) m.couleurs.emplace_back(c, n / t_total);
  // The maximum covers light and dark fills alike, and the floor of 1 avoids a division by zero. A
  // dark fill weighs at most 0.5: seen 4 times against a maximum of 10, it gets 0.5 * 4 / 10 =
  // 0.2. Light fills go to the tints with their raw count.
  const double ombrage_max = static_cast<double>(std::max<long long>(corps.ombrages.plus_grand(), 1));
  for (const auto& [c, n] : corps.ombrages.par_couleur) {
    if (claire(c)) m.teintes.emplace_back(c, static_cast<double>(n));
    else m.couleurs.emplace_back(c, 0.5 * n / ombrage_max);
  }
  // Accents are used only when the body shows no colour of its own, and not when the theme's name
  // starts with "office", whatever its case.
  if (corps.directes.par_couleur.empty() && corps.ombrages.par_couleur.empty() &&
      !minuscules(theme.nom).starts_with("office"))
    for (const char* accent : {"accent1", "accent2"})
      if (const auto c = theme.couleur(accent)) m.couleurs.emplace_back(*c, 0.3);
  std::stable_sort(m.couleurs.begin(), m.couleurs.end(), [](const Part& a, const Part& b) { return a.second > b.second; });
  m.trace.push_back("mesuré : couleurs directes " + comptes(corps.directes.les_plus_frequents(), 4) + " ; ombrages " +
                    comptes(corps.ombrages.les_plus_frequents(), 3));

  // Text colours.
  if (const auto normale = styles.couleur("normal", theme)) {
    m.couleurs_du_texte.emplace_back(*normale, 1.0);
  } else {
    // Without a colour on Normal, text colours come from the runs that are neither vivid nor
    // light, each weighted by its share of them: 300 of 400 characters gives 0.75. Colours under
    // 20 characters are skipped. `sombres` cannot be zero in the division, since a colour that
    // passes the filter was added to it.
    long long sombres = 0;
    for (const auto& [c, n] : corps.directes.par_couleur)
      if (!vive(c) && !claire(c)) sombres += n;
    for (const auto& [c, n] : corps.directes.les_plus_frequents())
      if (!vive(c) && !claire(c) && n >= 20) m.couleurs_du_texte.emplace_back(c, static_cast<double>(n) / sombres);
  }
  // A muted heading 2 colour, other than black, reduces the list to two equal entries: the leading
  // text colour, or black, and this grey. `premiere` is a copy because the assignment replaces the
  // list it was read from.
  if (const auto gris = styles.couleur("heading 2", theme); gris && !vive(*gris) && !claire(*gris) && *gris != NOIR) {
    const std::string premiere = m.couleurs_du_texte.empty() ? NOIR : m.couleurs_du_texte.front().first;
    m.couleurs_du_texte = {{premiere, 1.0}, {*gris, 1.0}};
  }

  // The page of the last section.
  const double largeur = static_cast<double>(corps.largeur.value_or(0) > 0 ? *corps.largeur : LARGEUR_PAR_DEFAUT);
  // A missing, zero or negative size takes the default, as both dimensions are divisors below.
  const double hauteur = static_cast<double>(corps.hauteur.value_or(0) > 0 ? *corps.hauteur : HAUTEUR_PAR_DEFAUT);
  // The part of the page width between the margins. A page of 11906 twips with margins of 1417
  // gives (11906 - 2834) / 11906 = 0.762.
  const double utile = (largeur - static_cast<double>(corps.gauche.value_or(MARGE_PAR_DEFAUT)) -
                        static_cast<double>(corps.droite.value_or(MARGE_PAR_DEFAUT))) /
                       largeur;
  // The measure records a margin only when the document gives it; the default used for `utile` is
  // not reported as measured.
  if (corps.gauche) m.marge_gauche = static_cast<double>(*corps.gauche) * CM_PAR_TWIP;
  if (corps.droite) m.marge_droite = static_cast<double>(*corps.droite) * CM_PAR_TWIP;

  // Cover.
  const double largeur_emu = largeur * EMU_PAR_TWIP, hauteur_emu = hauteur * EMU_PAR_TWIP;
  Couverture couverture;
  bool couvre = false;
  for (const auto& f : corps.couverture) {
    Rectangle r;
    // A shape may start off the page or be larger than it, so negative offsets become 0 and sizes
    // stop at the full page.
    r.x = std::max(0.0, static_cast<double>(f.x) / largeur_emu);
    r.y = std::max(0.0, static_cast<double>(f.y) / hauteur_emu);
    r.largeur = std::min(1.0, static_cast<double>(f.cx) / largeur_emu);
    r.hauteur = std::min(1.0, static_cast<double>(f.cy) / hauteur_emu);
    r.couleur = f.couleur;
    // One shape covering 5 % of the page is enough to make a cover, and then the smaller ones are
    // kept with it. Without one, all of them are discarded.
    if (r.aire() >= 0.05) couvre = true;
    (f.image ? couverture.images : couverture.aplats).push_back(r);
  }
  if (couvre) m.couverture = couverture;

  // Features our layouts do not draw.
  if (corps.formulaire) m.hors_vocabulaire.emplace_back("formulaire");
  if (corps.colonnes) m.hors_vocabulaire.emplace_back("colonnes-de-texte");
  if (const auto jc = attr(styles.paragraphe("normal", "jc"), "val"); jc == "both" || jc == "distribute")
    m.hors_vocabulaire.emplace_back("texte-justifie");
  // Underlining set on a style that heading 1 is based on counts too; the break keeps the feature
  // from being listed twice.
  for (xmlNode* s : styles.chaine("heading 1"))
    if (enfant(enfant(s, NS_W, "rPr"), NS_W, "u")) {
      m.hors_vocabulaire.emplace_back("soulignement");
      break;
    }
  // A single image must reach a fifth of the page; several small ones do not add up.
  if (m.couverture && std::any_of(m.couverture->images.begin(), m.couverture->images.end(),
                                  [](const Rectangle& r) { return r.aire() >= 0.2; }))
    m.hors_vocabulaire.emplace_back("photo-de-couverture");
  m.trace.push_back("mesuré : marges " + (m.marge_gauche ? nombre(*m.marge_gauche) + " cm" : "non données") + " / " +
                    (m.marge_droite ? nombre(*m.marge_droite) + " cm" : "non données"));
  m.trace.push_back(m.couverture ? "mesuré : couverture de " + std::to_string(m.couverture->aplats.size()) +
                                       " aplats et " + std::to_string(m.couverture->images.size()) + " images"
                                 : "mesuré : pas de couverture");
  m.trace.push_back("mesuré : hors vocabulaire " +
                    (m.hors_vocabulaire.empty() ? std::string("rien") : commun::joindre(m.hors_vocabulaire, ", ")));

  // Callout blocks: paragraph groups and one-cell tables in order, then text boxes.
  std::vector<ElementDEncadre> groupe;
  // Turns consecutive shaded or bordered paragraphs into one block. The first paragraph gives fill
  // and borders, the joined text gives the height. The group is emptied even when its text is
  // blank or no block results, so nothing leaks into the next one. It must be called once more
  // after the loop for a group still open at the end.
  const auto fermer = [&] {
    if (groupe.empty()) return;
    std::string texte;
    for (const auto& p : groupe) texte += (texte.empty() ? "" : "\n") + p.texte;
    if (!blanc(texte))
      if (auto b = bloc_du_word(groupe.front().fond, groupe.front().cotes, utile,
                                hauteur_du_texte(texte, utile, taille, largeur, hauteur)))
        m.blocs.push_back(*b);
    groupe.clear();
  };
  auto tous = std::move(corps.elements);
  tous.insert(tous.end(), corps.elements_des_controles.begin(), corps.elements_des_controles.end());
  for (auto& e : tous) {
    if (e.genre == ElementDEncadre::Genre::paragraphe) {
      groupe.push_back(std::move(e));
      continue;
    }
    fermer();
    if (e.genre != ElementDEncadre::Genre::tableau) continue;
    double l = utile;
    // "pct" counts fiftieths of a percent, so 5000 is the full usable width and 2500 half of it.
    // "dxa" is in twips and is divided by the page width: 4536 on 11906 gives 0.381. A "dxa" of 0
    // keeps the usable width.
    if (e.type_de_largeur == "pct") l = static_cast<double>(e.largeur) / 5000.0 * utile;
    else if (e.type_de_largeur == "dxa" && e.largeur != 0) l = static_cast<double>(e.largeur) / largeur;
    // Unlike a paragraph group, a table is kept even when its cell is blank.
    if (auto b = bloc_du_word(e.fond, e.cotes, l, hauteur_du_texte(e.texte, l, taille, largeur, hauteur)))
      m.blocs.push_back(*b);
  }
  fermer();
  // Text boxes were kept only with a resolved fill and some text, so they become blocks without
  // passing through bloc_du_word.
  for (const auto& z : corps.zones) {
    Rectangle r;
    r.largeur = std::min(1.0, static_cast<double>(z.cx) / largeur_emu);
    r.hauteur = std::min(1.0, static_cast<double>(z.cy) / hauteur_emu);
    r.couleur = r.visible = z.couleur;
    m.blocs.push_back(r);
  }
  m.trace.push_back("mesuré : " + std::to_string(m.blocs.size()) +
                    " encadrés (tableaux d'une cellule, paragraphes ombrés, zones de texte)");

  // Table variant: the most votes, the first voted on a tie.
  std::vector<std::pair<std::string, int>> voix;
  for (const auto& v : corps.votes) {
    auto it = std::find_if(voix.begin(), voix.end(), [&](const auto& p) { return p.first == v; });
    if (it == voix.end()) voix.emplace_back(v, 1);
    else ++it->second;
  }
  // The strict comparison lets the earliest variant keep a tie. Without any vote m.tableaux is
  // left untouched.
  int plus = 0;
  for (const auto& [v, n] : voix)
    if (n > plus) {
      plus = n;
      m.tableaux = v;
    }

  m.couleur_titres = couleur_titres.value_or(NOIR);
  return m;
}

}  // namespace

double hauteur_du_texte(const std::string& texte, double fraction_de_largeur, double taille_corps,
                        double largeur_twips, double hauteur_twips) {
  // Estimates characters per line by taking a character as half the font size wide, at 20 twips
  // per point. At 11 pt on 0.762 of 11906 twips that is about 9072 / 110 = 82. The floor of 1
  // keeps a tiny or zero width from dividing by zero.
  const double par_ligne = std::max(1.0, fraction_de_largeur * largeur_twips / (taille_corps * 20.0 * 0.5));
  double lignes = 0;
  std::size_t debut = 0;
  for (;;) {
    const auto fin = texte.find('\n', debut);
    const auto ligne = std::string_view(texte).substr(debut, fin == std::string::npos ? std::string::npos : fin - debut);
    // Each line is wrapped on its own and counts at least once, even when empty: 200 characters at
    // 82 per line take 3 lines.
    lignes += std::ceil(std::max<double>(1.0, static_cast<double>(commun::longueur_utf8(ligne))) / par_ligne);
    if (fin == std::string::npos) break;
    debut = fin + 1;
  }
  // Lines are 1.25 times the font size high, and 400 twips are added once per block whatever its
  // text. Three lines at 11 pt give 825 + 400 = 1225 twips, or 0.073 of a page 16838 high.
  return (lignes * taille_corps * 1.25 * 20.0 + 400.0) / hauteur_twips;
}

// Looks at the extension alone, in any case; the content is judged only when the archive is
// opened.
bool est_un_word(const std::filesystem::path& chemin) {
  const std::string ext = minuscules(chemin.extension().string());
  return ext == ".docx" || ext == ".dotx" || ext == ".docm";
}

namespace {

// The measure, its failure the bare reason.
commun::Resultat<Mesures> lire(const std::filesystem::path& chemin) {
  const auto illisible = [](const std::string& raison) { return commun::Erreur::de("illisible", raison); };
  // A FIFO or a device would block the archive's opening, or never end.
  std::error_code ec;
  // This overload reports through `ec` instead of throwing, which matters because it runs outside
  // the try block. It follows symbolic links, so the target's type is the one tested.
  const auto etat = std::filesystem::status(chemin, ec);
  if (!std::filesystem::exists(etat)) return illisible("fichier introuvable");
  if (!std::filesystem::is_regular_file(etat)) return illisible("pas un fichier ordinaire");
  // filesystem_error derives from std::exception, so it must be caught first; its own text would
  // put the path in the message, hence the fixed reason.
  try {
    return mesurer(chemin);
  } catch (const std::filesystem::filesystem_error&) {
    return illisible("fichier illisible");
  } catch (const std::exception& e) {
    return illisible(e.what());
  }
}

}  // namespace

commun::Resultat<Mesures> mesurer_le_word(const std::filesystem::path& chemin) {
  const std::string nom = chemin.filename().string();
  // The extension is checked before the disk is touched, so a file of another kind gets a "format"
  // error even if it does not exist.
  if (!est_un_word(chemin)) return commun::Erreur::de("format", "lu : " + nom + " ; format non pris en charge");
  auto lues = lire(chemin);
  // Wraps the bare reason into a full line with the file name, for callers that show the message
  // as it is.
  if (!lues) return commun::Erreur::de("illisible", "lu : " + nom + " ; illisible (" + lues.erreur().message + ")");
  return lues;
}

// Returns the bare reason without the file name, and does not test the extension.
commun::Resultat<Mesures> MesureDuWord::mesurer(const std::filesystem::path& chemin) { return lire(chemin); }

}  // namespace orvalin::documents::application::mesure_word
