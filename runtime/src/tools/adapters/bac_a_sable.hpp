#pragma once
// The one sandbox of every process the agent starts (the terminal's commands,
// the script runner's scripts, and all they start): what bubblewrap mounts,
// which environment passes, and the bounds of the tree. What the processes
// may see and write follows from the mounts alone, never from a command's text:
//
// - the system's trees read-only (/usr, /bin, /lib…, /etc, /opt), nothing else
//   of the disk but the grants and the tool's own places: no home, no /run
//   (no session bus, no user runtime folder), no /var, /srv, /mnt, /media;
// - each grant read-only, or writable from the write level on;
// - inside the grants, the runtime's secrets, data and logs, the user's runtime
//   folder (its sockets) and the program's folder hidden, every file or folder
//   whose name read_file refuses as a secret hidden, the user's configuration
//   folders and login files read-only;
// - a private /dev, /proc, and a /tmp of TMP_DU_BAC_MAX bytes; the rest read-only.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kernel/kernel.hpp"
#include "platform/platform.hpp"

namespace orvalin::tools::adapters {

// Bounds of one command tree.
inline constexpr std::uint64_t BAC_PROCESSUS_MAX = 256;
inline constexpr std::uint64_t BAC_MEMOIRE_MAX = 2ULL << 30;
inline constexpr std::uint64_t TMP_DU_BAC_MAX = 512ULL << 20;
// Entries of the grants looked at for secrets before a sandbox gives up.
inline constexpr std::size_t ENTREES_DU_BAC_MAX = 200'000;

struct PlanDuBac {
  // The conversation's grants.
  std::vector<kernel::DossierAutorise> accordes{};
  // Every grant read-only whatever its level (the script runner).
  bool accordes_en_lecture = false;
  // Further folders the permissions checked at the execution level (the
  // working folder) or the user approved (an install's folders).
  std::vector<std::string> ecritures{};
  // Writable even inside the user's read-only places, the user having approved
  // this very command (an install's folders); what is hidden stays hidden.
  std::vector<std::string> ecritures_approuvees{};
  // The tool's own places, bound whatever the protections: the run folder,
  // the Trash (writable); the reaper, the interpreter (read-only).
  std::vector<std::string> propres_en_ecriture{};
  std::vector<std::string> propres_en_lecture{};
  kernel::LieuxProteges proteges{};
};

// bubblewrap's mount arguments for the plan. Throws IsolationImpossible
// (python_isole.hpp) when the grants are too large to be searched for secrets.
std::vector<std::string> montages_du_bac(const PlanDuBac& plan);

// The variables a sandboxed process receives, taken from `env` by an
// allow-list (the path, the home, the language and time zone, the terminal's
// kind, the Trash's root, the web proxies when `reseau`), with TMPDIR /tmp and
// the two Python variables set: never a session bus, a user runtime folder, a
// display or one of the runtime's own.
std::vector<std::pair<std::string, std::string>> environnement_du_bac(const platform::Environnement& env, bool reseau);

// The same as bubblewrap arguments (--clearenv, then --setenv each).
std::vector<std::string> arguments_d_environnement(const std::vector<std::pair<std::string, std::string>>& variables);

// The sentence of a result whose tree reached a bound.
std::string phrase_de_borne(platform::GroupeDeProcessus::Borne borne, std::uint64_t processus_max,
                            std::uint64_t memoire_max);

}  // namespace orvalin::tools::adapters
