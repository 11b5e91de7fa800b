#pragma once
// The layout of a user's Word document, measured from its package (theme,
// styles, main document) so that the copy rules can turn it into a style of
// our own vocabulary. Every part is read as a stream with the archive's
// checks (zip bomb, DTD, size cap); the main document is walked one body child
// at a time, so a huge part never stands whole in memory. Nothing here throws:
// an unreadable file is the refusal's trace line.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commun/commun.hpp"

namespace orvalin::documents::application::mesure_word {

// Word units: twips (1/1440 inch) and EMU.
inline constexpr double CM_PAR_TWIP = 2.54 / 1440.0;
inline constexpr double EMU_PAR_TWIP = 635.0;
inline constexpr const char* NOIR = "#000000";
// Share of the characters a direct colour needs to count.
inline constexpr double PART_MINIMALE = 0.02;
// Eighths of a point: a left border at least 1.5 pt thick is a bar.
inline constexpr int BARRE_MINIMALE = 12;
// A4 and the side margin when the last section does not say.
inline constexpr int LARGEUR_PAR_DEFAUT = 11906;
inline constexpr int HAUTEUR_PAR_DEFAUT = 16838;
inline constexpr int MARGE_PAR_DEFAUT = 1440;
// Each XML part of the package is read up to this size.
inline constexpr std::uint64_t PARTIE_DU_WORD_MAX = 64ULL << 20;

// A shape of the page, in page fractions from its top-left corner.
struct Rectangle {
  double x = 0, y = 0, largeur = 0, hauteur = 0;
  std::string couleur{};  // fill as the file gives it; empty for an image
  bool courbe = false;
  std::string visible{};      // the colour seen inside
  std::string bord_gauche{};  // a bar along the left edge
  std::string cadre{};        // a frame on all four sides
  std::string carte{};        // a card's rim
  double rayon = 0;
  bool translucide = false;
  bool ombre = false;
  double aire() const { return largeur * hauteur; }
  bool operator==(const Rectangle&) const = default;
};

// The first page when it is a cover.
struct Couverture {
  std::vector<Rectangle> aplats{};
  std::vector<Rectangle> images{};
  std::string alignement_du_titre = "gauche";
  bool operator==(const Couverture&) const = default;
};

using Part = std::pair<std::string, double>;  // (colour, share or weight)

// What the reader measured; an absent value was not measured.
struct Mesures {
  std::string format = "docx";
  std::optional<std::string> police_corps{}, indice_corps{};
  std::optional<std::string> police_titres{}, indice_titres{};
  std::optional<double> taille_corps{};
  std::optional<std::string> couleur_titres{};
  std::vector<Part> couleurs_du_texte{};
  std::vector<Part> couleurs{};
  std::vector<Part> teintes{};
  std::optional<double> marge_gauche{}, marge_droite{};
  std::optional<Couverture> couverture{};
  std::optional<std::string> titres{};
  std::optional<std::string> tableaux{};
  std::optional<std::string> encadres{};
  std::vector<Rectangle> blocs{};
  std::optional<std::string> sol{};
  std::vector<std::string> hors_vocabulaire{};
  std::vector<std::string> trace{};
};

// Whether the file's extension (any case) is one the Word reader takes.
bool est_un_word(const std::filesystem::path& chemin);

// Measures a `.docx`, `.dotx` or `.docm`. A failure is the copy's single
// trace line as its message: "lu : {nom} ; format non pris en charge" (code
// "format") for another extension, "lu : {nom} ; illisible ({erreur})" (code
// "illisible") for a file, package or XML that cannot be read, a missing
// styles or main part, or a number that is not one.
commun::Resultat<Mesures> mesurer_le_word(const std::filesystem::path& chemin);

// Estimated height, as a page fraction, of `texte` set in the body size over
// `fraction_de_largeur` of a page of the given size in twips.
double hauteur_du_texte(const std::string& texte, double fraction_de_largeur, double taille_corps,
                        double largeur_twips, double hauteur_twips);

}  // namespace orvalin::documents::application::mesure_word
