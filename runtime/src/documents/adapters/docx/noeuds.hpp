#pragma once
// WordprocessingML elements on libxml2 trees: names written with their
// prefix ("w:p", "wp:docPr"), resolved against the namespaces the part's root
// declares; the schema order of property elements; text made fit for XML.

#include <array>
#include <span>
#include <string>
#include <string_view>

#include <libxml/tree.h>

namespace orvalin::documents::adapters::docx {

using Noeud = xmlNode*;

// The order of the children of a property element, as the schema sets it.
struct OrdreDesProprietes {
  std::string_view parent;
  std::span<const std::string_view> enfants;
};

namespace ordre {
inline constexpr std::array<std::string_view, 18> TBLPR{
    "tblStyle", "tblpPr",    "tblOverlap", "bidiVisual",  "tblStyleRowBandSize", "tblStyleColBandSize",
    "tblW",     "jc",        "tblCellSpacing", "tblInd",  "tblBorders",          "shd",
    "tblLayout", "tblCellMar", "tblLook",  "tblCaption",  "tblDescription",      "tblPrChange"};
inline constexpr std::array<std::string_view, 13> TCPR{"cnfStyle", "tcW",      "gridSpan", "hMerge",   "vMerge",
                                                       "tcBorders", "shd",     "noWrap",   "tcMar",    "textDirection",
                                                       "tcFitText", "vAlign",  "hideMark"};
inline constexpr std::array<std::string_view, 39> RPR{
    "rStyle",  "rFonts",    "b",      "bCs",        "i",       "iCs",    "caps",     "smallCaps", "strike", "dstrike",
    "outline", "shadow",    "emboss", "imprint",    "noProof", "snapToGrid", "vanish", "webHidden", "color",  "spacing",
    "w",       "kern",      "position", "sz",       "szCs",    "highlight", "u",      "effect",    "bdr",    "shd",
    "fitText", "vertAlign", "rtl",    "cs",         "em",      "lang",   "eastAsianLayout", "specVanish", "oMath"};
inline constexpr std::array<std::string_view, 36> PPR{
    "pStyle",       "keepNext",     "keepLines",      "pageBreakBefore", "framePr",    "widowControl",
    "numPr",        "suppressLineNumbers", "pBdr",    "shd",             "tabs",       "suppressAutoHyphens",
    "kinsoku",      "wordWrap",     "overflowPunct",  "topLinePunct",    "autoSpaceDE", "autoSpaceDN",
    "bidi",         "adjustRightInd", "snapToGrid",   "spacing",         "ind",        "contextualSpacing",
    "mirrorIndents", "suppressOverlap", "jc",         "textDirection",   "textAlignment", "textboxTightWrap",
    "outlineLvl",   "divId",        "cnfStyle",       "rPr",             "sectPr",     "pPrChange"};
// Not among the four the export places raw, but kept in order alike.
inline constexpr std::array<std::string_view, 22> SECTPR{
    "headerReference", "footerReference", "footnotePr", "endnotePr", "type",         "pgSz",
    "pgMar",           "paperSrc",        "pgBorders",  "lnNumType", "pgNumType",    "cols",
    "formProt",        "vAlign",          "noEndnote",  "titlePg",   "textDirection", "bidi",
    "rtlGutter",       "docGrid",         "printerSettings", "sectPrChange"};
inline constexpr std::array<std::string_view, 12> TRPR{"cnfStyle", "divId",     "gridBefore", "gridAfter",
                                                       "wBefore",  "wAfter",    "cantSplit",  "trHeight",
                                                       "tblHeader", "tblCellSpacing", "jc",   "hidden"};
}  // namespace ordre

// The schema order of the four property elements the export writes raw.
inline constexpr std::array<OrdreDesProprietes, 4> ORDRE_OOXML{{
    {"tblPr", ordre::TBLPR},
    {"tcPr", ordre::TCPR},
    {"rPr", ordre::RPR},
    {"pPr", ordre::PPR},
}};
inline constexpr OrdreDesProprietes ORDRE_DE_SECTION{"sectPr", ordre::SECTPR};
inline constexpr OrdreDesProprietes ORDRE_DE_RANGEE{"trPr", ordre::TRPR};

// The order list of a parent's local name (ORDRE_OOXML, sections and rows); empty for any other.
std::span<const std::string_view> ordre_de(std::string_view parent);

// A new element `nom` ("w:shd"), not yet placed, in the part of `contexte`.
Noeud element(Noeud contexte, std::string_view nom);
// A new element appended as the last child of `parent`.
Noeud enfant(Noeud parent, std::string_view nom);
// Sets an attribute written with its prefix ("w:val", "r:id", "xml:space") or none ("id").
void attribut(Noeud n, std::string_view nom, std::string_view valeur);
// The attribute's value, empty when absent.
std::string attribut_de(Noeud n, std::string_view nom);
void retirer_attribut(Noeud n, std::string_view nom);
// Whether the element's local name is `local`.
bool nom_est(Noeud n, std::string_view local);
// The first child element of that local name, or none.
Noeud premier(Noeud parent, std::string_view local);

// `enfant` placed in `parent` at its schema position by the given order:
// every child of the same name removed first, then inserted before the first
// child whose name comes later; appended when none does.
void placer(Noeud parent, Noeud enfant, const OrdreDesProprietes& ordre);
// The same by the parent's own order (ORDRE_OOXML; sections and rows too).
void inserer(Noeud parent, Noeud enfant);

// The property element of a paragraph, run, table, cell or row (pPr, rPr,
// tblPr, tcPr, trPr), created as its first child when absent. Given a
// section's `w:sectPr`, the element itself.
Noeud proprietes_de(Noeud n);

// The text fit for an XML 1.0 part: invalid UTF-8 sequences replaced by
// U+FFFD, the characters XML forbids dropped (controls other than tab, line
// feed and carriage return; U+FFFE and U+FFFF; lone surrogates).
std::string texte_xml(std::string_view texte);

}  // namespace orvalin::documents::adapters::docx
