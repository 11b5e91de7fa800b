/*
 * Works out page size, margins and usable area in points for the render in progress. Constructing
 * an AuFormat loads a style's format and vertical margins into thread-local state, which the page
 * functions then read, so they must be called on that same thread while it lives. Side margins
 * come from the theme instead.
 */
#include <algorithm>
#include <optional>
#include <utility>

#include "documents/adapters/cadre_de_page.hpp"

// The page geometry, kept apart from the faces: it is pure arithmetic over the
// style, which the content rules read without loading any font library.

namespace orvalin::documents::adapters {

namespace {

// The format and margins of the render in progress on this thread.
thread_local FormatDePage format_courant{};
thread_local std::optional<std::pair<double, double>> marges_courantes;

// Zero counts as unset, like an absent value; the default is already in points, so only the
// style's centimetres are converted.
double en_points(const std::optional<double>& cm, double defaut) {
  return cm && *cm != 0.0 ? *cm * CM : defaut;
}

}  // namespace

// --- Page geometry ------------------------------------------------------------------------

FormatDePage format_du_style(const domain::StyleDocument& style) {
  if (style.format == "paysage") return {HAUTEUR_A4, LARGEUR_A4};
  return {LARGEUR_A4, HAUTEUR_A4};
}

// The outer values are saved before being overwritten, so nested scopes work if destroyed in
// reverse order.
AuFormat::AuFormat(const domain::StyleDocument& style) : format_(format_courant), marges_(marges_courantes) {
  format_courant = format_du_style(style);
  marges_courantes = std::pair{en_points(style.marge_haut, MARGE_HAUT), en_points(style.marge_bas, MARGE_BAS)};
}

AuFormat::~AuFormat() {
  format_courant = format_;
  marges_courantes = marges_;
}

double largeur_de_page() { return format_courant.largeur; }
double hauteur_de_page() { return format_courant.hauteur; }
double marge_haut() { return marges_courantes ? marges_courantes->first : MARGE_HAUT; }
double marge_bas() { return marges_courantes ? marges_courantes->second : MARGE_BAS; }
double hauteur_utile() { return hauteur_de_page() - marge_haut() - marge_bas(); }

// With a 1 cm margin the 0.6 share wins (0.6 cm); with 2 cm the subtraction does (1.25 cm); from
// 2.6 cm the result stays at 1.85 cm.
double place_de_l_entete() {
  const double t = marge_haut();
  return std::min(2.6 * CM - 0.75 * CM, std::max(0.6 * t, t - 0.75 * CM));
}

// A 1.5 cm margin gives 0.93 cm; a 2 cm one would give 1.24 and is capped at 1.2 cm.
double place_du_pied() {
  const double b = marge_bas();
  return std::min(2.3 * CM - 1.1 * CM, std::max(0.62 * b, b - 1.1 * CM));
}

std::pair<double, double> marges(const domain::Theme& theme) {
  double gauche = 2.5;
  double droite = 2.5;
  for (const auto& m : MARGES_DE_COLONNE)
    if (m.colonne == theme.colonne) {
      gauche = m.gauche_cm;
      droite = m.droite_cm;
    }
  // A nonzero theme margin overrides the column's, each side separately.
  if (theme.marge_gauche != 0.0) gauche = theme.marge_gauche;
  if (theme.marge_droite != 0.0) droite = theme.marge_droite;
  return {gauche * CM, droite * CM};
}

double largeur_utile(const domain::Theme& theme) {
  const auto [gauche, droite] = marges(theme);
  return largeur_de_page() - gauche - droite;
}

}  // namespace orvalin::documents::adapters
