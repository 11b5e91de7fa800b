#pragma once
// The brief, the composition, the grid, the narration and the render of the
// guided video flow. The model answers short questions (the intention, the
// facts and their review, in motion design the ideas, one narration line per
// scene); code keeps of them only what the request, the profile and the
// folder say, assembles the flat brief of the local composer, holds the
// composition once against the motion-design grid and renders it.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "commun/commun.hpp"
#include "kernel/kernel.hpp"

namespace orvalin::video::adapters::guide {

// Offered for `style`: the eight styles with what each suits.
extern const std::string_view STYLES_DU_GUIDE;
// Offered for every field ending in `_words`.
inline constexpr std::string_view CITATION = "The exact words of the request that say it (copied), or empty.";

// The first brief step: one question a field, each with its quote.
const kernel::Modele& Intention();
// The facts step and its review, with the brief's own bounds.
const kernel::Modele& Faits();
// The motion-design ideas: one per scene, with its drawing.
const kernel::Modele& Messages();
// One narration line per scene.
const kernel::Modele& NarrationGuidee();
// The brief's fields that code sets and no step offers.
const kernel::Modele& PathEtPhotos();
// The brief's fields code computes from the folder's data.
inline constexpr std::array<std::string_view, 1> CALCULES_PAR_LE_CODE{"series"};

// Every drawn motif as "name: description", joined by "; ", then "; none.".
const std::string& MOTIFS_DECRITS();

// The brief's step schema, titled "brief": every field of the local brief but
// those code sets, every one required; `motion` is a kind only in motion design.
commun::JsonOrdonne schema_du_brief(bool motion);
// The narration's step schema, titled "narration": exactly `n` lines.
commun::JsonOrdonne schema_de_la_narration(std::int64_t n);

// The introductory line of a refused grid; each unmet requirement follows.
inline constexpr std::string_view EXIGENCES_NON_TENUES = "The video does not meet these requirements yet:";
// Why a video with nothing to say stops.
extern const std::string_view SUJET_INSUFFISANT;

}  // namespace orvalin::video::adapters::guide
