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
#include "documents/application/copie_de_mise_en_page.hpp"
#include "documents/domain/copie_de_mise_en_page.hpp"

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

// The records of a measured layout are the copy rules' own.
using domain::copie::Couverture;
using domain::copie::Mesures;
using domain::copie::Rectangle;
using Part = domain::copie::Poids;  // (colour, share or weight)

// Whether the file's extension (any case) is one the Word reader takes.
bool est_un_word(const std::filesystem::path& chemin);

// Measures a `.docx`, `.dotx` or `.docm`. A failure is the copy's single
// trace line as its message: "lu : {nom} ; format non pris en charge" (code
// "format") for another extension, "lu : {nom} ; illisible ({erreur})" (code
// "illisible") for a file, package or XML that cannot be read, a missing
// styles or main part, or a number that is not one.
commun::Resultat<Mesures> mesurer_le_word(const std::filesystem::path& chemin);

// The Word measure as the layout copy takes it: a failure's message is the
// bare reason, which the copy writes into its own trace line.
class MesureDuWord final : public MesureDeMiseEnPage {
 public:
  commun::Resultat<Mesures> mesurer(const std::filesystem::path& chemin) override;
};

// Estimated height, as a page fraction, of `texte` set in the body size over
// `fraction_de_largeur` of a page of the given size in twips.
double hauteur_du_texte(const std::string& texte, double fraction_de_largeur, double taille_corps,
                        double largeur_twips, double hauteur_twips);

}  // namespace orvalin::documents::application::mesure_word
