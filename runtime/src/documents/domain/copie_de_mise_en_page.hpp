#pragma once
// Copying the layout of a user's own Word file or PDF: what a reader measured
// in it, and the rules that turn those measures into a style made only of the
// system's vocabulary (variants, colours, sizes, margins), with the features
// left out, the fonts replaced and a trace of every decision. The rules deal in
// colours, sizes and surfaces, never in what the document says.
//
// The records live in their own namespace: the document model already has a
// `Couverture` (the cover texts) and the page canvas a `Rectangle`.

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "documents/domain/style.hpp"
#include "documents/domain/theme.hpp"

namespace orvalin::documents::domain::copie {

// Two colours closer than this ΔE are one colour to the eye.
inline constexpr double MEME_COULEUR = 15.0;
// Part of the heading colour's weight the heaviest vivid colour needs to be the main colour.
inline constexpr double PART_DE_LA_COULEUR_VIVE = 0.25;
// Part of the page width from which a block is a band, not a callout.
inline constexpr double PLEINE_LARGEUR = 0.9;
// ΔE from white under which a pale block shows no fill.
inline constexpr double PRESQUE_BLANC = 5.0;
// Part of all the callout surface a callout style must cover to be kept.
inline constexpr double PART_D_UN_STYLE = 0.03;

// A feature the system's layouts do not draw, and what the user is told of it.
struct HorsVocabulaire {
  std::string_view cle;
  std::string_view explication;
};

inline constexpr std::array<HorsVocabulaire, 11> HORS_VOCABULAIRE{{
    {"photo-de-couverture", "la photo de la couverture (la vôtre se pose par le réglage « Photo »)"},
    {"formes-decoratives", "les formes décoratives (cercles, taches, diagonales, pavés)"},
    {"police-decorative", "une police décorative ou manuscrite"},
    {"colonnes-de-texte", "le texte sur plusieurs colonnes"},
    {"format-de-page", "le format de page hors A4"},
    {"texte-justifie", "le texte justifié"},
    {"soulignement", "les titres soulignés"},
    {"alignement-du-titre", "l'alignement du titre de couverture (centré ou à droite)"},
    {"couleur-de-couverture", "une couleur de couverture autre que la couleur principale"},
    {"formulaire", "les cases à cocher et cadres de saisie d'un formulaire"},
    {"degrade", "les dégradés de couleur (la couleur dominante est reprise)"},
}};

// The explication of a key of HORS_VOCABULAIRE; empty for any other text.
std::string_view explication_de(std::string_view cle);

// A shape of a page, in fractions of the page from its top-left corner.
// Colours are "#RRGGBB"; an empty one was not seen.
struct Rectangle {
  double x = 0.0;
  double y = 0.0;
  double largeur = 0.0;
  double hauteur = 0.0;
  std::string couleur;      // the fill the file gives; empty for an image
  bool courbe = false;      // a circle, a blob
  std::string visible;      // the colour actually seen inside
  std::string bord_gauche;  // the colour seen along the left edge (a bar)
  std::string cadre;        // the colour of a frame drawn on the four sides
  std::string carte;        // the rim of a white card raised on a light ground
  double rayon = 0.0;       // corner radius in points
  bool translucide = false;
  bool ombre = false;

  double aire() const { return largeur * hauteur; }
  bool operator==(const Rectangle&) const = default;
};

// The first page, when it is a cover.
struct Couverture {
  std::vector<Rectangle> aplats;
  std::vector<Rectangle> images;
  std::string alignement_du_titre{"gauche"};  // "gauche", "centre" or "droite"

  bool operator==(const Couverture&) const = default;
};

// A colour with its weight (or its share).
using Poids = std::pair<std::string, double>;

// What a reader measured; an absent value was not measured.
struct Mesures {
  std::string format;  // "docx" or "pdf"
  std::optional<std::string> police_corps;
  std::optional<std::string> indice_corps;  // "manuscrite", "chasse_fixe", "empattements"
  std::optional<std::string> police_titres;
  std::optional<std::string> indice_titres;
  std::optional<double> taille_corps;  // points
  std::optional<std::string> couleur_titres;
  std::vector<Poids> couleurs_du_texte;  // the main one first
  std::vector<Poids> couleurs;           // heaviest first
  std::vector<Poids> teintes;            // light fills
  std::optional<double> marge_gauche;    // cm
  std::optional<double> marge_droite;
  std::optional<Couverture> couverture;
  std::optional<std::string> titres;
  std::optional<std::string> tableaux;
  std::optional<std::string> encadres;
  std::vector<Rectangle> blocs;  // the callout-like blocks of the content pages
  std::optional<std::string> sol;
  std::vector<std::string> hors_vocabulaire;
  std::vector<std::string> trace;

  bool operator==(const Mesures&) const = default;
};

// The copied layout and its report.
struct Copie {
  StyleDocument style;
  std::vector<std::string> hors_vocabulaire;                            // keys of HORS_VOCABULAIRE, in the order found
  std::vector<std::pair<std::string, std::string>> polices_remplacees;  // (font read, font retained)
  std::vector<std::string> trace;

  bool operator==(const Copie&) const = default;
};

// What the font finder answers for a font name read: the font to retain (none
// when its class has no replacement: a decorative or handwritten font), the
// family read, and whether the retained font stands in for a missing one.
struct PoliceTrouvee {
  std::optional<std::string> valeur;
  std::string lue;
  bool remplacee = false;
};
using TrouverUnePolice = std::function<PoliceTrouvee(std::string_view nom, std::optional<std::string_view> indice)>;

// --- Colours ------------------------------------------------------------------

// Neither black, white nor grey: max − min of the channels at least 40.
bool vive(std::string_view couleur);
// The mean of the channels at least 215.
bool claire(std::string_view couleur);
// Light, and neither white, off-white nor neutral grey (max − min at least 8).
bool teintee(std::string_view couleur);
// The CIE 1976 ΔE of two colours; infinite when either is not a colour.
double ecart(std::string_view a, std::string_view b);
// The colours gathered into groups within MEME_COULEUR of their heaviest
// member: (head colour, total weight), heaviest first.
std::vector<Poids> regrouper(std::span<const Poids> couleurs);

// --- Rules ----------------------------------------------------------------------

// The cover variant of a measured cover, the features it shows that are not
// kept, and why that variant was chosen.
struct Garde {
  std::string variante;
  std::vector<std::string> non_gardes;
  std::vector<std::string> raisons;

  bool operator==(const Garde&) const = default;
};
Garde garde_de(const Couverture& couverture, std::optional<std::string_view> primaire);

// The callout shape a block reads as ("carte", "barre", "cadre", "plein",
// "doux"); none for a band or a near-white block without a visible edge.
std::optional<std::string> forme_du_bloc(const Rectangle& bloc);

// At most STYLES_D_ENCADRE_MAX named callout styles drawn from the blocks;
// `formes_lues` when their corner radii and shadows were read (a PDF).
std::vector<StyleDEncadre> palette_d_encadres(std::span<const Rectangle> blocs, bool formes_lues = false);

// The style of the measures, over the default style, and its report.
Copie style_depuis(const Mesures& mesures, const TrouverUnePolice& trouver);

}  // namespace orvalin::documents::domain::copie
