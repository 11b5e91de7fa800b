#pragma once
// What each block of the user's project draws once rendered alone over
// magenta: its frame is reduced to a quarter each way (480 × 270), every pixel
// far enough from magenta counts as drawn, and the drawn pixels give the
// block's box, coverage, brightness, nature and, for a band across the width,
// its ground line. The kept blocks and their labelled contact sheet make the
// calibration. Also the sheet of an assembly's stills, side by side.
//
// The measure itself is plain code over the reduced picture
// (`mesurer_reduite`); only the resampling and the labels' text go through the
// video engine's port, whose module holds the drawing library.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"
#include "knowledge/knowledge.hpp"
#include "video/adapters/moteur_video.hpp"
#include "video/adapters/projet/elements_du_projet.hpp"

namespace orvalin::video::adapters::projet {

// A pixel is drawn when it differs from magenta by more than this in one channel.
inline constexpr int SEUIL = 20;
// Fewer drawn pixels than this on the quarter-size picture is nothing.
inline constexpr int SEMES = 20;
// Coverage below which a block draws nothing unless scattered over the whole
// picture. Named apart from the nature `VIDE` ("vide") of elements_du_projet.hpp.
inline constexpr double COUVERTURE_VIDE = 0.002;
// Coverage from which a block is a full background.
inline constexpr double PLEIN = 0.97;
// Greatest sum of channel differences that is still the ground's colour.
inline constexpr int TEINTE = 90;
// Share of its box an image must cover to be a screenshot, not a cut-out.
inline constexpr double OPAQUE = 0.95;
// (COLONNES, the sampled columns of the ground line, is in elements_du_projet.hpp.)

// The size every frame is measured at: a quarter of the picture each way.
inline constexpr int LARGEUR_MESUREE = LARGEUR / 4;
inline constexpr int HAUTEUR_MESUREE = HAUTEUR / 4;

// The contact sheet of blocks: four columns of cells, each a label band over
// the frame reduced to a fifth.
inline constexpr int COLONNES_DE_LA_PLANCHE = 4;
inline constexpr int CELLULE_L = 384;
inline constexpr int CELLULE_H = 216;
inline constexpr int BANDE = 28;
inline constexpr int MARGE_DE_LA_LEGENDE = 6;
inline constexpr int TAILLE_DE_LA_LEGENDE = 16;
inline constexpr domain::Rgb GRIS_DE_LA_PLANCHE{30, 30, 30};
inline constexpr domain::Rgb BLANC_DE_LA_LEGENDE{255, 255, 255};

// The measure of a frame already reduced to 480 × 270 (any other size is
// measured as it is, its box scaled by 4): drawn pixels, coverage over the
// picture, box, scattered rule, nature and, for a `couche`, the ground line.
Mesure mesurer_reduite(const knowledge::ImageRgb& reduite);

// The ground line of a reduced frame: for each of the COLONNES sampled
// columns, -1 where its bottom pixel is not drawn, else the full-size height
// (row × 4) reached climbing from the bottom while each pixel stays within
// TEINTE of the bottom one.
std::vector<int> _sommets(const knowledge::ImageRgb& reduite);

// The measure of one rendered frame: reduced to 480 × 270 through the engine
// (bicubic), then measured. Fails when the engine cannot resample.
commun::Resultat<Mesure> mesurer(const knowledge::ImageRgb& frame, MoteurVideo& moteur = *moteur_video_du_module());

// The calibration of the blocks from their frames, paired in order (frame i
// is block i's; a missing or absent frame drops its block): blocks measured
// `vide` are dropped, image blocks kept only when opaque (then `capture`,
// without ground line), the kept ones entered as "B{position}" and labelled
// "{id} {name} [{nature}]" on the contact sheet, made when one is kept.
commun::Resultat<Etalonnage> etalonner(const std::vector<Bloc>& blocs,
                                       const std::vector<std::optional<knowledge::ImageRgb>>& frames,
                                       MoteurVideo& moteur = *moteur_video_du_module());

// The contact sheet of labelled frames: 1536 px wide, (rows, at least 1) ×
// 244 px high, grey; frame n reduced to 384 × 216 at column n mod 4 and row
// n ÷ 4, under its label written in white. Labels beyond the frames' count
// are ignored; a frame without one gets none.
commun::Resultat<knowledge::ImageRgb> planche_des_blocs(std::span<const knowledge::ImageRgb* const> frames,
                                                        std::span<const std::string> legendes,
                                                        MoteurVideo& moteur = *moteur_video_du_module());
commun::Resultat<knowledge::ImageRgb> planche_des_blocs(const std::vector<knowledge::ImageRgb>& frames,
                                                        const std::vector<std::string>& legendes,
                                                        MoteurVideo& moteur = *moteur_video_du_module());

// The stills that exist among the paths, read as RGB, each resized to the
// first's size, pasted left to right on black; none when no still exists.
// Fails when an existing still cannot be decoded or resized.
commun::Resultat<std::optional<knowledge::ImageRgb>> planche_des_stills(
    const std::vector<std::filesystem::path>& chemins, MoteurVideo& moteur = *moteur_video_du_module());

}  // namespace orvalin::video::adapters::projet
