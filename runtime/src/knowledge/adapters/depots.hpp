#pragma once
// The one check every drop passes (a conversation's files, the profile's
// common files, an agent's own files): each path accepted as a readable file,
// a folder holding something readable or a zip unpacked into a folder of its
// own, or refused with the sentence that says why. Never raises.

#include <filesystem>
#include <string>
#include <vector>

#include "knowledge/domain/depots.hpp"

namespace orvalin::knowledge::adapters {

// `extraits` receives the unpacked archives and is created when missing. May
// run on several threads and in several processes at once: two checks of the
// same archive take turns on its fingerprint.
domain::BilanDepot controler_depots(const std::vector<std::string>& chemins, const std::filesystem::path& extraits,
                                    const domain::BornesDeDepot& bornes = {});

// The archive's fingerprint: 12 hexadecimal digits of its resolved path, size
// and modification time.
std::string empreinte_d_archive(const std::filesystem::path& archive);

}  // namespace orvalin::knowledge::adapters
