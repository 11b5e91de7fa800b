#pragma once
// The real runtime binary as a child process spoken to over its pipes: one
// JSON line per command written, every line it prints collected by a reader
// thread, its standard error kept for the failure messages.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commun/commun.hpp"

namespace orvalin::tests {

class RuntimeEnfant {
 public:
  // Starts `programme` with exactly `environnement`.
  RuntimeEnfant(const std::string& programme, const std::map<std::string, std::string>& environnement);
  // Kills what is still running and reaps it.
  ~RuntimeEnfant();
  RuntimeEnfant(const RuntimeEnfant&) = delete;
  RuntimeEnfant& operator=(const RuntimeEnfant&) = delete;

  pid_t pid() const { return pid_; }
  void envoyer(const commun::Json& commande);
  // The first line (in arrival order, from the start) that satisfies `condition`.
  std::optional<commun::Json> attendre(const std::function<bool(const commun::Json&)>& condition,
                                       std::chrono::milliseconds delai = std::chrono::seconds(30));
  std::optional<commun::Json> attendre_le_type(const std::string& type,
                                               std::chrono::milliseconds delai = std::chrono::seconds(30));
  std::vector<commun::Json> lignes() const;
  // Everything it printed, both streams, for a failure message.
  std::string recu() const;

  void fermer_l_entree();
  // The exit status (128 + signal when killed), or nothing when it has not
  // ended within `delai`.
  std::optional<int> attendre_la_fin(std::chrono::milliseconds delai = std::chrono::seconds(15));
  void tuer(int signal);

 private:
  void lire(int fd, bool sortie);

  pid_t pid_ = -1;
  int entree_ = -1;
  std::optional<int> statut_;
  mutable std::mutex verrou_;
  std::condition_variable arrivee_;
  std::vector<commun::Json> lignes_;
  std::string brut_;
  std::string erreur_;
  std::thread lecteur_;
  std::thread lecteur_erreur_;
};

// A command of the contract: its type, its id and its fields.
inline commun::Json commande(const std::string& type, const std::string& id,
                             commun::Json champs = commun::Json::object()) {
  champs["type"] = type;
  champs["command_id"] = id;
  return champs;
}

inline bool fin_de_run(const commun::Json& ligne) { return ligne.value("type", "") == "run_finished"; }

// A scratch home for the runtime: no session bus (the credential store falls
// back to its files), every root under `maison`, the sanitizers' settings, and
// every outside service on a closed loopback port, so that nothing leaves the
// machine unless a test points a service at its own stand-in.
inline std::map<std::string, std::string> environnement_de_maison(const std::filesystem::path& maison) {
  const std::string ferme = "http://127.0.0.1:9";
  return {{"HOME", maison.string()},
          {"PATH", "/usr/bin:/bin"},
          {"LANG", "fr_FR.UTF-8"},
          {"XDG_CONFIG_HOME", (maison / ".config").string()},
          {"XDG_DATA_HOME", (maison / ".local/share").string()},
          {"XDG_CACHE_HOME", (maison / ".cache").string()},
          {"ORVALIN_BASE_AUTH", ferme},
          {"ORVALIN_BASE_HUB", ferme},
          {"ORVALIN_HOTE_GOOGLE", "127.0.0.1:9"},
          {"ORVALIN_BASE_DUCKDUCKGO", ferme},
          {"ORVALIN_BASE_STORE", ferme},
          {"ORVALIN_BASE_MODELES", ferme},
          {"ASAN_OPTIONS", "detect_leaks=0"},
          {"UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1"}};
}

}  // namespace orvalin::tests
