#pragma once
// What the voice-over says and when: the sentences a scene shows (or the
// narration told in its place), each scene's line said once through a
// synthesis, the scenes lengthened to hold their lines, and every line placed
// on the video's time line.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "video/domain/composition.hpp"
#include "video/domain/voix.hpp"

namespace orvalin::video::application {

// The sentences the scene shows, one per layer that speaks, in layer order:
// a text (not a kicker), a figure (number, spoken unit, label), a list (its
// items in one sentence) and a call to action (not its contact). A unit of
// UNITES_DITES is said through the language table of `langue`.
std::vector<std::string> phrases_de_la_scene(const domain::Scene& scene, std::string_view langue);
// The scene's narration as one sentence, or nothing when it holds only white space.
std::vector<std::string> phrases_racontees(const domain::Scene& scene);
// The scene's sentences joined by one space, or nothing when it shows none.
std::optional<std::string> texte_de_la_scene(const domain::Scene& scene, std::string_view langue);

struct VoixCalee {
  domain::Composition composition;             // its scenes lengthened for their lines
  std::vector<domain::PlaceDeVoix> voix{};    // one per scene that speaks, in scene order
};

// Says each scene's line into `dossier` (created) as voix-NN.wav, NN the
// scene's number from 01, a sentence already said in an earlier scene
// (compared case folded) left out; lengthens a scene to 0.3 s + the line +
// 0.5 s when shorter (30 s at most) and places each line 0.3 s after its
// scene's start. A composition without a voice, or not in French, comes back
// as it is without a line. What the synthesis throws goes through.
VoixCalee caler_sur_la_voix(const domain::Composition& composition, const std::filesystem::path& dossier,
                            const domain::Synthese& synthese);

}  // namespace orvalin::video::application
