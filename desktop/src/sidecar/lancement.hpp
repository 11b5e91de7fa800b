#pragma once
// One start attempt of the runtime process: found beside the shell's own
// program, started in its own process group with three pipes and no argument,
// held on a sync pipe until it is in its group, then its handshake awaited.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "commun/json.hpp"
#include "sidecar/processus_runtime.hpp"
#include "sidecar/relais.hpp"

namespace orvalin::coquille::sidecar {

inline constexpr std::string_view NOM_DU_RUNTIME = "orvalin-runtime";

// The shell's own program (/proc/self/exe), or the system's error text.
commun::Resultat<std::filesystem::path, std::string> programme_de_la_coquille();

// "<system text> (os error <n>)".
std::string message_systeme(int code);

struct ParametresTentative {
  // Where the shell's program is; the runtime is looked for beside it.
  std::function<commun::Resultat<std::filesystem::path, std::string>()> programme = programme_de_la_coquille;
  std::chrono::milliseconds delai_poignee_de_main{20000};
  Diagnostic diagnostic = diagnostic_sur_stderr;
  std::size_t longueur_max_ligne = LONGUEUR_MAX_LIGNE;
};

struct RappelsTentative {
  std::function<void(const commun::Json& message)> sur_evenement;
  // Given the phase cell of the attempt, which the record carries too.
  std::function<void(std::shared_ptr<PhaseLancement>)> sur_perte;
};

// One attempt. Success: the record of a process whose handshake was accepted.
// Failure: a "coquille:" error text (or the system's text when the shell's
// own program cannot be found); the process, if any, is killed and reaped.
commun::Resultat<std::shared_ptr<ProcessusRuntime>, std::string> tenter_lancement(
    const ParametresTentative& parametres, RappelsTentative rappels);

// "coquille:version_refusee|V|1" unless the value is an accepted handshake.
commun::Resultat<PoigneeDeMain, std::string> verifier_poignee_de_main(const commun::Json& valeur);

}  // namespace orvalin::coquille::sidecar
