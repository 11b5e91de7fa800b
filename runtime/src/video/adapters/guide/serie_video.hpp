#pragma once
// The series memory of a working folder: `serie.json`, the episodes of the
// videos rendered there, oldest first, each with the brief it was made from,
// so that the next episode keeps the company, the look and the tone.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"

namespace orvalin::video::adapters::guide {

inline constexpr std::string_view SERIE = "serie.json";

// The episodes, oldest first: none for a missing or unreadable file, a text
// that is not JSON, a top level that is not an object or an `episodes` that
// is not a list; items that are not objects are skipped.
std::vector<commun::JsonOrdonne> episodes_de_la_serie(const std::filesystem::path& dossier);

// The episode of a render: `video` (the file name), `date` (`jour`, ISO), then
// the brief's entries in order, leaving out null, empty texts and lists,
// false and 0.
commun::JsonOrdonne episode(const std::filesystem::path& video, const commun::JsonOrdonne& brief, std::string_view jour);

// Appends the episode of `video` (today's date), dropping an earlier one of the
// same file name, and rewrites the file whole, atomically. Notes of one file
// are taken one at a time, so two runs rendering into one folder never lose
// an episode. A file that is there but does not read as a series memory is
// first set aside under a dated name; when that fails nothing is written.
commun::Resultat<void> noter_l_episode(const std::filesystem::path& dossier, const std::filesystem::path& video,
                                       const commun::JsonOrdonne& brief);

}  // namespace orvalin::video::adapters::guide
