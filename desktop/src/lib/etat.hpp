#pragma once
// The shell's two shared state records: `Etat` (the runtime now attached, the
// last start error, the relaunch count, the stop flags) and `EtatMaj` (what
// the updater publishes and prepares). One instance of each per program.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commun/json.hpp"

namespace orvalin::coquille::sidecar {
class ProcessusRuntime;
}

namespace orvalin::coquille::lib {

// The update information the interface sees (maj_etat and the three update
// events carry it).
struct InfoMaj {
  std::string version;
  std::optional<std::string> notes;
  bool prete = false;
  std::uint64_t recus = 0;
  std::optional<std::uint64_t> total;

  // {"version","notes","prete","recus","total"} in that order.
  commun::JsonOrdonne vers_json() const;
  bool operator==(const InfoMaj&) const = default;
};

// One update as the manifest describes it.
struct DescriptionMaj {
  std::string version;
  std::optional<std::string> notes;
  std::string url;
  std::string signature;
  std::string date;
};

// An update ready to install: its description and the installer bytes whose
// signature was verified.
struct MajPrete {
  DescriptionMaj description;
  std::vector<std::uint8_t> octets;
};

// The updater's install operation, given to the core by whoever builds it.
// On success it normally ends the program (exit code 0) and never returns;
// returning success anyway is allowed. A failure is the updater's error text.
class Installateur {
 public:
  virtual ~Installateur() = default;
  virtual commun::Resultat<void, std::string> installer(MajPrete maj) = 0;
};

// Update state. The update task is its only writer of `info` and of a newly
// prepared update; every lock is held for one read, replacement or take.
class EtatMaj {
 public:
  // Stores a copy of the information (before the caller emits its event).
  void publier(InfoMaj info);
  // Clears the information (a failed download or verification).
  void effacer_info();
  // A copy of the last published information, or none.
  std::optional<InfoMaj> info() const;

  // Replaces any prepared update with this one.
  void preparer(MajPrete maj);
  // Version of the prepared update, when there is one (the task compares it
  // with the offered version before downloading again).
  std::optional<std::string> version_preparee() const;
  // Takes the prepared update out, leaving none.
  std::optional<MajPrete> prendre_maj_prete();

 private:
  mutable std::mutex verrou_info_;
  std::optional<InfoMaj> info_;  // guarded by verrou_info_
  mutable std::mutex verrou_maj_prete_;
  std::optional<MajPrete> maj_prete_;  // guarded by verrou_maj_prete_
};

// The shell's state. Lock order: verrou_lancement, then runtime_attache or
// derniere_erreur (never both), then the runtime record's own locks.
struct Etat {
  // Held for a whole start sequence (launcher thread, each relaunch).
  std::mutex verrou_lancement;

  std::mutex verrou_runtime_attache;
  std::shared_ptr<sidecar::ProcessusRuntime> runtime_attache;  // guarded by verrou_runtime_attache

  std::mutex verrou_derniere_erreur;
  std::optional<std::string> derniere_erreur;  // guarded by verrou_derniere_erreur

  std::atomic<std::uint32_t> relances_consecutives{0};

  // Program exit: set once, never cleared.
  std::atomic<bool> arret_demande{false};
  // An update install under way: set while the runtime is stopped for the
  // installer, cleared when the install fails so the runtime comes back.
  std::atomic<bool> arret_pour_installation{false};

  // No start, no relaunch while either stop holds.
  bool arret_en_cours() const { return arret_demande.load() || arret_pour_installation.load(); }
};

}  // namespace orvalin::coquille::lib
