#pragma once
// The building blocks of the Word export: units, Word font names, tints,
// fields, shading and borders placed in schema order, the style sheet, the
// section margins and page borders, the run writer with inline bold, and the
// paragraph, run, table and picture operations every part of the export uses.
//
// A "container" is the body, a table cell, a header or a footer: each holds
// paragraphs and tables. Lengths are PDF points unless a name says otherwise.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "documents/adapters/docx/noeuds.hpp"
#include "documents/adapters/docx/paquet_word.hpp"
#include "documents/domain/theme.hpp"

namespace orvalin::documents::adapters::docx {

// --- Constants ----------------------------------------------------------------------

inline constexpr long POINT = 12700;        // EMU per point
inline constexpr long EMU_PAR_CM = 360000;  // EMU per centimetre
inline constexpr std::string_view TAB = "\t";
inline constexpr std::string_view INSECABLE = "\u00A0";
inline constexpr std::array<std::string_view, 4> COTES{"top", "left", "bottom", "right"};
inline constexpr std::array<std::string_view, 4> THEMES{"w:asciiTheme", "w:hAnsiTheme", "w:eastAsiaTheme",
                                                        "w:cstheme"};

// A theme font's Word names: (body, headings).
struct NomsWord {
  std::string_view police;
  std::string_view corps;
  std::string_view titres;
};
inline constexpr std::array<NomsWord, 4> NOMS_WORD{{
    {"Segoe UI", "Segoe UI", "Segoe UI Semibold"},
    {"Franklin Gothic", "Franklin Gothic Medium", "Franklin Gothic Medium"},
    {"Trebuchet MS", "Trebuchet MS", "Trebuchet MS"},
    {"Times", "Times New Roman", "Times New Roman"},
}};
// Faces that carry their own weight: text in them is never set bold.
inline constexpr std::array<std::string_view, 4> SANS_GRAS{"Segoe UI Black", "Segoe UI Light", "Segoe UI Semibold",
                                                           "Franklin Gothic Medium"};

// Cover rows: a name and a height in centimetres.
struct Rangee {
  std::string_view nom;
  double cm;
};
struct RangeesDUneGarde {
  std::string_view variante;
  std::array<Rangee, 4> rangees;
  std::size_t nombre;
};
inline constexpr std::array<RangeesDUneGarde, 9> RANGEES_DE_GARDE{{
    {"bandeau", {{{"logo", 4.2}, {"titre", 12.4}, {"infos", 11.4}}}, 3},
    {"pleine", {{{"logo", 4.2}, {"titre", 13.5}, {"infos", 11.8}}}, 3},
    {"filet", {{{"logo", 4.2}, {"titre", 13.5}, {"infos", 10.3}}}, 3},
    {"cadre", {{{"logo", 3.6}, {"titre", 12.0}, {"infos", 9.8}}}, 3},
    {"basse", {{{"logo", 4.2}, {"titre", 17.8}, {"infos", 7.5}}}, 3},
    {"colonne", {{{"logo", 4.2}, {"titre", 13.5}, {"infos", 11.8}}}, 3},
    {"carte", {{{"logo", 8.9}, {"titre", 8.9}, {"infos", 11.4}}}, 3},
    {"epure", {{{"logo", 4.6}, {"titre", 18.3}, {"infos", 6.4}}}, 3},
    {"haute", {{{"logo", 3.4}, {"titre", 7.6}, {"infos", 17.0}}}, 3},
}};
inline constexpr std::array<RangeesDUneGarde, 9> RANGEES_AVEC_PHOTO{{
    {"bandeau", {{{"logo", 4.2}, {"titre", 7.7}, {"photo", 8.7}, {"infos", 8.9}}}, 4},
    {"pleine", {{{"logo", 4.2}, {"titre", 8.0}, {"infos", 6.6}, {"photo", 10.7}}}, 4},
    {"filet", {{{"photo", 11.3}, {"titre", 7.2}, {"infos", 9.5}}}, 3},
    {"cadre", {{{"logo", 3.6}, {"titre", 8.4}, {"photo", 6.5}, {"infos", 6.9}}}, 4},
    {"basse", {{{"photo", 10.7}, {"titre", 11.3}, {"infos", 7.5}}}, 3},
    {"colonne", {{{"photo", 9.5}, {"titre", 8.5}, {"infos", 11.5}}}, 3},
    {"carte", {{{"photo", 8.9}, {"titre", 8.9}, {"infos", 11.4}}}, 3},
    {"epure", {{{"logo", 4.6}, {"titre", 8.8}, {"photo", 9.5}, {"infos", 6.4}}}, 4},
    {"haute", {{{"logo", 3.4}, {"titre", 7.6}, {"photo", 8.9}, {"infos", 8.1}}}, 4},
}};
// Variants whose rows reach the bottom edge of the page.
inline constexpr std::array<std::string_view, 3> JUSQU_EN_BAS{"pleine", "basse", "colonne"};
inline constexpr double COLONNE_CM = 4.6;
inline constexpr double CARTE_GAUCHE_CM = 2.0;

// Side → (thickness in points, "#RRGGBB"). Sides: top, left, bottom, right,
// and for tables and cells insideH, insideV.
using Bordures = std::map<std::string, std::pair<double, std::string>, std::less<>>;

// --- Units, names, colours -------------------------------------------------------------

// Points to whole EMU, truncated toward zero.
long pt(double points);
// Points to whole twentieths of a point, to the nearest.
long vingtiemes(double points);
// (body, heading) Word names of a theme font: a family name, or the absolute path of a font file.
std::pair<std::string, std::string> noms(std::string_view police);
// The Word face of the theme's headings (its heading font at its heading weight).
std::string titres_word(const domain::Theme& theme);
// Whether text in that face is set bold (faces of SANS_GRAS carry their weight).
bool gras_permis(std::string_view face);
// "#RRGGBB" → "RRGGBB", capitals: a run or style colour.
std::string rgb(std::string_view couleur);
// The colour laid over white at `opacite`, "RRGGBB" in capitals.
std::string melange(std::string_view couleur, double opacite);

// --- Fields, fonts, placed properties -----------------------------------------------

// A new run of `p` holding a complete field (begin, instruction, separate, end).
Noeud champ(Noeud p, std::string_view instruction);
// A style's fonts on the four scripts, its theme-font attributes removed.
void police(Noeud style, std::string_view nom);
// A run's fonts on the four scripts.
void police_du_run(Noeud run, std::string_view nom);
// A solid fill in cell, paragraph or run properties (or the element owning them).
void ombre(Noeud proprietes, std::string_view couleur);
// `nom` (w:tcBorders, w:tblBorders or w:pBdr) with every side written, placed in the properties.
Noeud bordures(Noeud proprietes, std::string_view nom, const Bordures& traits);
// Paragraph borders `espace` points from the text on every side.
void bordure_de_paragraphe(Noeud p, const Bordures& traits, int espace);
// A page border measured from the page edge; at most one per section.
void bordure_de_page(Noeud section, const Bordures& traits, double espace);

// --- Style sheet and sections ---------------------------------------------------------

// The paragraph style of that name ("Heading 1", "TOC 2"), or none.
Noeud style_nomme(PaquetWord& paquet, std::string_view nom);
// The style's paragraph or run properties (pPr, rPr), created in schema place.
Noeud proprietes_du_style(Noeud style, std::string_view quoi);
// The paragraph style of that name, added based on `Normal` when absent.
Noeud style_de_paragraphe(PaquetWord& paquet, std::string_view nom);
// The style sheet set to the theme.
void styler(PaquetWord& paquet, const domain::Theme& theme);
// Page size of a section, in points; landscape orientation when asked.
void page(Noeud section, double largeur, double hauteur, bool paysage);
// A section's four margins and its header and footer distances, in points.
void marges_de_page(Noeud section, double haut, double droite, double bas, double gauche, double entete,
                    double pied);
// The content section's margins, distances and page background.
void marges(Noeud section, const domain::Theme& theme);

// --- Paragraphs and runs -----------------------------------------------------------------

// A new paragraph at the end of the container, in the style when one is named.
Noeud paragraphe(PaquetWord& paquet, Noeud conteneur, std::string_view style = {});
void style_du_paragraphe(Noeud p, std::string_view nom);
// left, center, right, both.
void alignement(Noeud p, std::string_view jc);
// Space before and after, in points.
void espacement(Noeud p, std::optional<double> avant, std::optional<double> apres);
enum class Regle { multiple, au_moins, exacte };
// Line spacing: a multiple of single lines, or a height in points.
void interligne(Noeud p, double valeur, Regle regle);
// Indents in points (negative allowed).
void retraits(Noeud p, std::optional<double> gauche, std::optional<double> droite,
              std::optional<double> premiere_ligne = std::nullopt);
void garder_avec_la_suivante(Noeud p, bool oui = true);
// The paragraph's lines kept on one page.
void garder_les_lignes(Noeud p);
// A tab stop: "left" or "right", with a dot leader when asked.
void taquet(Noeud p, double position, std::string_view cote, bool points = false);
// Every tab stop of the properties' owner removed.
void sans_taquets(Noeud proprietes);
// A run holding a page break.
Noeud saut_de_page(Noeud p);

// A new empty run at the end of the paragraph.
Noeud run(Noeud p);
// The text laid in the run: a tab becomes `w:tab`, a line feed `w:br`, the
// characters XML forbids are dropped.
void texte_du_run(Noeud r, std::string_view texte);
void taille(Noeud r, double points);
void couleur(Noeud r, std::string_view couleur);
void gras(Noeud r, bool oui);
void italique(Noeud r, bool oui);
void capitales(Noeud r);
// Character spacing in points.
void espacement_des_lettres(Noeud r, double points);

struct OptionsDeTexte {
  std::optional<std::string> police{};
  std::optional<double> taille{};
  std::optional<std::string> couleur{};
  std::optional<bool> gras{};
  std::optional<bool> italique{};
};
// One run per passage of the text (`**…**` passages bold), with the no-break
// spaces of values; returns the last run written.
Noeud texte(Noeud p, std::string_view texte, const OptionsDeTexte& options = {});
// A new paragraph in the container holding the text, in the style when named.
Noeud paragraphe_de(PaquetWord& paquet, Noeud conteneur, std::string_view texte, std::string_view style = {});

// --- Tables ---------------------------------------------------------------------------

// A table with fixed column widths (points), centred, automatic fitting off, no row yet.
Noeud tableau(PaquetWord& paquet, Noeud conteneur, const std::vector<double>& largeurs);
// A new row at the end of the table.
Noeud rangee(Noeud tbl);
// A new cell at the end of the row, `largeur` points wide, holding one empty paragraph.
Noeud cellule(Noeud tr, double largeur);
// The row's height, exact.
void hauteur_exacte(Noeud tr, double points);
// top, center, bottom.
void alignement_vertical(Noeud tc, std::string_view valeur);
// The cell spans `colonnes` grid columns (merged across them), `largeur` points wide.
void etendre(Noeud tc, int colonnes, double largeur);
// The cell's first paragraph.
Noeud premier_paragraphe(Noeud tc);
// A one-cell table without borders as wide as asked: (table, cell).
std::pair<Noeud, Noeud> cellule_seule(PaquetWord& paquet, Noeud conteneur, double largeur);
// The table's cell margins (points) and the matching indent.
void marges_de_cellule(Noeud tbl, double haut, double gauche, double bas, double droite);

// --- Pictures ---------------------------------------------------------------------------

// An inline picture (PNG or JPEG bytes) in the run, at that size in EMU.
Noeud image_en_ligne(PaquetWord& paquet, Noeud r, std::string octets, bool png, long largeur, long hauteur,
                     std::string_view nom = "Image");

}  // namespace orvalin::documents::adapters::docx
