#pragma once
// `run_python_code`: a short script of the model's, run by the runtime's own
// interpreter inside the sandbox of every process of the agent's
// (bac_a_sable.hpp), every grant read-only and its own run folder writable; it
// has no network, no variable of the runtime's environment, at most 200 MiB of
// data per process and 16 processes. When the sandbox cannot be made, nothing runs.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "kernel/kernel.hpp"
#include "tools/adapters/bac_a_sable.hpp"

namespace orvalin::tools::adapters {

inline constexpr std::int64_t PYTHON_DELAI_PAR_DEFAUT_S = 60;
inline constexpr std::int64_t PYTHON_DELAI_MAX_S = 120;
inline constexpr std::uint64_t MEMOIRE_MAX = 209'715'200;
inline constexpr std::uint64_t PROCESSUS_MAX = 16;
inline constexpr std::size_t SORTIE_MAX = 30'000;
// Largest file the sandbox may write (sortie.txt included).
inline constexpr std::uint64_t FICHIER_MAX = 268'435'456;
// Bytes of an output read back: the head only, never the whole of a flood.
inline constexpr std::size_t SORTIE_LUE_MAX = 1'048'576;
// The user under whom a runtime running as root runs a script: the process
// limit never binds root.
inline constexpr unsigned UTILISATEUR_SANS_DROITS = 65534;

// The first-use warning, true of this sandbox.
extern const std::string AVERTISSEMENT_PYTHON;

// The sandbox could not be made; nothing ran. The text names the failing step.
class IsolationImpossible : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bubblewrap program: the one given when it can run, else the first found
// on the usual paths; nothing when there is none.
std::optional<std::filesystem::path> trouver_bubblewrap(const std::optional<std::filesystem::path>& donne);

// The text cut to SORTIE_MAX characters, with a line saying so.
std::string borner_la_sortie(std::string texte);

struct OptionsPythonIsole {
  // The bubblewrap program; found on the usual paths when absent.
  std::optional<std::filesystem::path> bwrap{};
  // What runs the script, before its path: the runtime itself in its script
  // mode, or the system's interpreter for a sanitized build (below).
  std::optional<std::vector<std::string>> interprete{};
};

class PythonIsole final : public kernel::OutilGenerique {
 public:
  explicit PythonIsole(std::filesystem::path dossier_des_executions, OptionsPythonIsole options = {});

  struct Issue {
    std::optional<int> code{};  // nothing when the time-out or the stop ended it
    std::string sortie{};
  };
  // Runs the script in the sandbox, the run folder writable and the grants of
  // `acces` readable, its protections kept. Throws IsolationImpossible.
  Issue executer_isole(const std::filesystem::path& script, const std::filesystem::path& dossier,
                       std::chrono::seconds delai, const kernel::EvenementArret& arret,
                       const PlanDuBac& acces = {}) const;

  // The command line given to bubblewrap's launch, for a script of a run folder.
  std::vector<std::string> commande(const std::filesystem::path& script, const std::filesystem::path& dossier,
                                    const PlanDuBac& acces) const;

 protected:
  kernel::ResultatOutil executer_avec(const kernel::Arguments& arguments, const kernel::ContexteOutil& contexte) override;

 private:
  std::filesystem::path dossier_des_executions_;
  OptionsPythonIsole options_;
};

// The run folder of a call: {UTC to the microsecond}_{8 hex of the code's SHA-256}.
std::string nom_du_dossier_d_execution(std::chrono::system_clock::time_point t, std::string_view code);

}  // namespace orvalin::tools::adapters
