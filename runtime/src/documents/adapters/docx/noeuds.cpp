/*
 * A thin layer over libxml2 for building the XML of a Word document. Names are given as
 * `prefix:local` and the prefix is resolved against the declarations of the document. Plain
 * children are appended in call order, while property elements go through `inserer`, which keeps
 * the order the tables give for their parent and replaces an earlier element of the same name. A
 * wrong prefix or place throws `std::logic_error`, as a programming error.
 */
#include "documents/adapters/docx/noeuds.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "commun/commun.hpp"

namespace orvalin::documents::adapters::docx {

namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// `w:tcMar` gives `w` and `tcMar`; a name without a colon gives an empty prefix, which means no
// namespace.
std::pair<std::string, std::string> coupe(std::string_view nom) {
  const auto deux_points = nom.find(':');
  if (deux_points == std::string_view::npos) return {std::string(), std::string(nom)};
  return {std::string(nom.substr(0, deux_points)), std::string(nom.substr(deux_points + 1))};
}

xmlNsPtr espace(Noeud contexte, const std::string& prefixe) {
  if (prefixe.empty()) return nullptr;
  // The search starts at the root because a node just made by `element` has no parent yet, and its
  // own ancestors would lead to no declaration. The context is searched as well, for prefixes
  // declared lower down.
  Noeud racine = contexte->doc ? xmlDocGetRootElement(contexte->doc) : nullptr;
  xmlNsPtr ns = xmlSearchNs(contexte->doc, racine ? racine : contexte, X(prefixe.c_str()));
  if (!ns) ns = xmlSearchNs(contexte->doc, contexte, X(prefixe.c_str()));
  if (!ns) throw std::logic_error("préfixe XML non déclaré : " + prefixe);
  return ns;
}

std::string_view local(Noeud n) { return reinterpret_cast<const char*>(n->name); }

}  // namespace

// An unknown parent gives an empty span, which `inserer` turns into an error.
std::span<const std::string_view> ordre_de(std::string_view parent) {
  for (const auto& o : ORDRE_OOXML)
    if (o.parent == parent) return o.enfants;
  if (parent == ORDRE_DE_SECTION.parent) return ORDRE_DE_SECTION.enfants;
  if (parent == ORDRE_DE_RANGEE.parent) return ORDRE_DE_RANGEE.enfants;
  return {};
}

// The node is not linked to the tree: the caller must place it with `inserer` or `xmlAddChild`, or
// free it.
Noeud element(Noeud contexte, std::string_view nom) {
  const auto [prefixe, nom_local] = coupe(nom);
  return xmlNewDocNode(contexte->doc, espace(contexte, prefixe), X(nom_local.c_str()), nullptr);
}

// Appends at the end without looking at any order; for a property whose place matters, use
// `element` then `inserer`.
Noeud enfant(Noeud parent, std::string_view nom) {
  Noeud n = element(parent, nom);
  xmlAddChild(parent, n);
  return n;
}

void attribut(Noeud n, std::string_view nom, std::string_view valeur) {
  const auto [prefixe, nom_local] = coupe(nom);
  const std::string propre = texte_xml(valeur);
  // The `xml` prefix is used for `xml:space` alone: `preserve` keeps the leading and trailing
  // spaces of a text, another value sets the default.
  if (prefixe == "xml") {
    xmlNodeSetSpacePreserve(n, valeur == "preserve" ? 1 : 0);
    return;
  }
  if (prefixe.empty())
    xmlSetProp(n, X(nom_local.c_str()), X(propre.c_str()));
  else
    xmlSetNsProp(n, espace(n, prefixe), X(nom_local.c_str()), X(propre.c_str()));
}

// An absent attribute and an empty one both give an empty string. libxml2 returns a copy, which
// has to be freed here.
std::string attribut_de(Noeud n, std::string_view nom) {
  const auto [prefixe, nom_local] = coupe(nom);
  xmlChar* valeur = prefixe.empty() ? xmlGetNoNsProp(n, X(nom_local.c_str()))
                                    : xmlGetNsProp(n, X(nom_local.c_str()), espace(n, prefixe)->href);
  if (!valeur) return {};
  std::string texte(reinterpret_cast<const char*>(valeur));
  xmlFree(valeur);
  return texte;
}

void retirer_attribut(Noeud n, std::string_view nom) {
  const auto [prefixe, nom_local] = coupe(nom);
  if (prefixe.empty())
    xmlUnsetProp(n, X(nom_local.c_str()));
  else
    xmlUnsetNsProp(n, espace(n, prefixe), X(nom_local.c_str()));
}

// Accepts a null node, so the result of a search can be passed directly. The namespace is not
// compared.
bool nom_est(Noeud n, std::string_view nom_local) { return n && local(n) == nom_local; }

Noeud premier(Noeud parent, std::string_view nom_local) {
  for (Noeud e = xmlFirstElementChild(parent); e; e = xmlNextElementSibling(e))
    if (nom_est(e, nom_local)) return e;
  return nullptr;
}

void placer(Noeud parent, Noeud nouveau, const OrdreDesProprietes& ordre) {
  const std::string_view nom = local(nouveau);
  // Elements of the same name are removed first, so setting a property twice replaces it. The next
  // sibling is read before the node is freed.
  for (Noeud e = xmlFirstElementChild(parent); e;) {
    Noeud suivant = xmlNextElementSibling(e);
    if (e != nouveau && local(e) == nom && e->ns == nouveau->ns) {
      xmlUnlinkNode(e);
      xmlFreeNode(e);
    }
    e = suivant;
  }
  if (nouveau->parent) xmlUnlinkNode(nouveau);
  const auto& enfants = ordre.enfants;
  const auto rang_de = [&](std::string_view n) -> std::ptrdiff_t {
    const auto it = std::find(enfants.begin(), enfants.end(), n);
    return it == enfants.end() ? -1 : it - enfants.begin();
  };
  const std::ptrdiff_t rang = rang_de(nom);
  if (rang < 0) throw std::logic_error("élément hors de l'ordre de " + std::string(ordre.parent) + " : " +
                                       std::string(nom));
  // The new element goes before the first child of higher rank. With an order a, b, c and the
  // children a and c, inserting b (rank 1) skips a (0) and stops at c (2). Children missing from
  // the order have rank -1 and are passed over.
  for (Noeud e = xmlFirstElementChild(parent); e; e = xmlNextElementSibling(e)) {
    if (rang_de(local(e)) > rang) {
      xmlAddPrevSibling(e, nouveau);
      return;
    }
  }
  xmlAddChild(parent, nouveau);
}

void inserer(Noeud parent, Noeud nouveau) {
  const std::string_view nom = local(parent);
  const auto enfants = ordre_de(nom);
  if (enfants.empty()) throw std::logic_error("pas d'ordre pour " + std::string(nom));
  placer(parent, nouveau, OrdreDesProprietes{nom, enfants});
}

Noeud proprietes_de(Noeud n) {
  const std::string_view nom = local(n);
  // A properties element is returned as is, so the helpers accept either the element or its
  // properties.
  if (nom == "sectPr" || nom == "pPr" || nom == "rPr" || nom == "tblPr" || nom == "tcPr" || nom == "trPr") return n;
  std::string cible;
  if (nom == "p")
    cible = "pPr";
  else if (nom == "r")
    cible = "rPr";
  else if (nom == "tbl")
    cible = "tblPr";
  else if (nom == "tc")
    cible = "tcPr";
  else if (nom == "tr")
    cible = "trPr";
  else
    throw std::logic_error("pas de propriétés pour " + std::string(nom));
  if (Noeud existant = premier(n, cible)) return existant;
  Noeud props = xmlNewDocNode(n->doc, n->ns, X(cible.c_str()), nullptr);
  // Word wants the properties before any other content, so a new element is put first even when
  // the node already has children.
  if (Noeud tete = xmlFirstElementChild(n))
    xmlAddPrevSibling(tete, props);
  else
    xmlAddChild(n, props);
  return props;
}

std::string texte_xml(std::string_view texte) {
  const std::string valide = commun::decoder_utf8(texte);
  std::string propre;
  propre.reserve(valide.size());
  std::size_t i = 0;
  while (i < valide.size()) {
    const auto octet = static_cast<unsigned char>(valide[i]);
    // The first byte gives the length of the sequence: 0xC3 means two bytes, 0xE2 three, 0xF0
    // four. The three-byte case below reads the next two bytes, so it relies on `decoder_utf8`
    // returning whole sequences.
    const std::size_t longueur = octet < 0x80 ? 1 : octet < 0xE0 ? 2 : octet < 0xF0 ? 3 : 4;
    const std::string_view sequence(valide.data() + i, std::min(longueur, valide.size() - i));
    i += sequence.size();
    if (longueur == 1) {
      // XML 1.0 forbids the other control characters, even escaped, and one of them would make the
      // document unreadable: `a`, 0x01, `b` comes out as `ab`.
      if (octet < 0x20 && octet != '\t' && octet != '\n' && octet != '\r') continue;
      if (octet == 0x7F) {  // DEL is allowed by XML 1.0, kept
        propre.push_back(static_cast<char>(octet));
        continue;
      }
    } else if (longueur == 3) {
      // U+FFFE, U+FFFF (EF BF BE/BF) and surrogates (ED A0..BF ..).
      const auto b1 = static_cast<unsigned char>(sequence[1]);
      const auto b2 = static_cast<unsigned char>(sequence[2]);
      if (octet == 0xEF && b1 == 0xBF && (b2 == 0xBE || b2 == 0xBF)) continue;
      if (octet == 0xED && b1 >= 0xA0) continue;
    }
    propre.append(sequence);
  }
  return propre;
}

}  // namespace orvalin::documents::adapters::docx
