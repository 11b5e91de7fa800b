#pragma once
// The survey of the workstation on Linux: memory from /proc, graphics cards from
// the server's device listing and the Vulkan loader, free disk space, running
// programs. Every probe falls back to the cautious answer (no card, no program);
// only the reading of the physical memory fails the survey.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "llm/domain/materiel.hpp"

namespace orvalin::llm::adapters {

using ProcessusLu = std::pair<std::string, std::uint64_t>;

domain::Releve relever_le_poste(const std::filesystem::path& dossier_des_modeles);
domain::Releve relever(const std::filesystem::path& binaire_vulkan, const std::filesystem::path& dossier_des_modeles);

// (total, free) physical memory; throws when /proc/meminfo cannot be read.
std::pair<std::uint64_t, std::uint64_t> ram();
// Card names and their integrated flag, as the Vulkan loader tells them.
std::map<std::string, bool> sonde_vulkan();
// The server's "--list-devices" output followed by its error output.
std::string lister_peripheriques(const std::filesystem::path& binaire);

// (executable name, resident memory) of each readable process.
std::vector<ProcessusLu> processus();
std::vector<ProcessusLu> processus_lisibles();
std::vector<domain::Programme> programmes_a_fermer();
// (resident memory, private memory) of one process.
std::pair<std::uint64_t, std::uint64_t> memoire_du_processus(pid_t pid);

}  // namespace orvalin::llm::adapters
