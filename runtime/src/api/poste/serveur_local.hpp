#pragma once
// What the workstation's model needs of the local model server: find the model
// on this computer, start the server on it, tell its address and key, stop it.
// The server itself (process, fingerprint check, health wait) lives in the
// language-model domain; the composition root adapts it to these few calls.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "commun/commun.hpp"

namespace orvalin::api {

// The local model as the finder found it on this computer.
struct ModeleLocalTrouve {
  std::string id;   // catalogue id, e.g. "qwen3.5-9b"
  std::string nom;  // display name
  std::int64_t octets = 0;
  bool projecteur = false;  // a vision projector is installed with it
  std::int64_t contexte = 32768;  // the context the server is configured for
  // What the server factory needs to start it (program, files, options).
  commun::Json configuration = commun::Json::object();
};

// The local model, or none when it is not on this computer.
using TrouveurLocal = std::function<std::optional<ModeleLocalTrouve>()>;

// A start that failed in a way the user can act on.
class DemarrageLocalEchoue : public std::runtime_error {
 public:
  enum class Cause {
    ModeleCorrompu,     // the model file is missing or its fingerprint differs
    ArretAuDemarrage,   // the process stopped before it was ready
    DemarrageTropLong,  // not ready within the start delay
  };
  DemarrageLocalEchoue(Cause cause_, std::string message, int code_ = 0, std::string journal_ = {})
      : std::runtime_error(std::move(message)), cause(cause_), code(code_), journal(std::move(journal_)) {}

  Cause cause;
  int code;             // the exit code of an early stop
  std::string journal;  // the end of the server's log of an early stop
};

class ServeurLocal {
 public:
  virtual ~ServeurLocal() = default;
  // Starts the server and returns once it answers; `sur_phase` receives
  // "checking", "starting" and "loading". Throws DemarrageLocalEchoue, or any
  // other failure.
  virtual void demarrer(const std::filesystem::path& journal,
                        const std::function<void(const std::string& phase)>& sur_phase) = 0;
  virtual bool vivant() = 0;
  virtual std::string url() = 0;
  virtual std::optional<std::string> cle() = 0;
  virtual std::int64_t pid() = 0;
  virtual void arreter() = 0;
  // Stops it no later than `echeance` (the process's shutdown deadline).
  virtual void arreter_avant(std::chrono::steady_clock::time_point echeance) {
    (void)echeance;
    arreter();
  }
};

using FabriqueDeServeurs = std::function<std::unique_ptr<ServeurLocal>(const ModeleLocalTrouve& modele)>;

}  // namespace orvalin::api
