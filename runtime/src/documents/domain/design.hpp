#pragma once
// The typographic roles a renderer asks for a text's size, computed from a
// theme, and the share of the text width a drawn figure takes.

#include <optional>
#include <string_view>

#include "documents/domain/theme.hpp"

namespace orvalin::documents::domain {

// No label, caption or source line is smaller.
inline constexpr double PLANCHER = 7.5;

// Factors of heading levels 1, 2 and 3 over the body size, and the fixed size
// of the document title, for one heading scale.
struct Echelle {
  std::string_view hierarchie;
  double niveau_1;
  double niveau_2;
  double niveau_3;
  double titre_du_document;
};

inline constexpr std::array<Echelle, 2> ECHELLES{{
    {"ample", 1.38, 1.14, 1.02, 20.0},
    {"sobre", 1.33, 1.12, 1.0, 18.0},
}};

// Share of the text width by a figure's width choice.
inline constexpr std::array<std::pair<std::string_view, double>, 5> PARTS_DE_LA_LARGEUR{{
    {"small", 1.0 / 3.0},
    {"half", 0.5},
    {"wide", 2.0 / 3.0},
    {"full", 1.0},
    {"auto", 1.0},
}};

// Sizes in points of the roles of a document.
struct Roles {
  double texte;
  double titre_du_document;
  double section;
  double sous_section;
  double intertitre;
  double cellule;
  double libelle;
  double legende;
  double source;

  // A heading of `niveau`, levels under 1 counting as 1 and over 3 as 3.
  double titre(int niveau) const;

  bool operator==(const Roles&) const = default;
};

Roles roles(const Theme& theme);

// The share of the text width that a drawn figure takes from its width
// choice; a figure without one takes the full width.
double part_de_la_largeur(std::optional<std::string_view> largeur);

// A real rounded to two decimals, ties of the exact binary value to even.
double arrondi_au_centieme(double valeur);

}  // namespace orvalin::documents::domain
