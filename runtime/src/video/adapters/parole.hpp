#pragma once
// The spoken lines of a video read back from their WAV files: where the speech
// lies in each, and the caption pages of all of them.

#include <filesystem>
#include <utility>
#include <vector>

#include "video/domain/sous_titres.hpp"
#include "video/domain/voix.hpp"

namespace orvalin::video::adapters {

// (start, end) of the file's speech, in seconds. Throws a std::runtime_error
// "WAV illisible : {path} ({why})" when the file is no PCM RIFF WAVE or is
// cut short.
std::pair<double, double> bornes_de_la_parole(const std::filesystem::path& chemin);

// The caption pages of the lines that say something, in line order: each
// line's words timed over its speech in the video, then paged on their own.
// Throws as bornes_de_la_parole does.
std::vector<domain::Page> pages_de_la_voix(const std::vector<domain::PlaceDeVoix>& voix);

}  // namespace orvalin::video::adapters
