#pragma once
// The "IA sur cet ordinateur" panel's facility: what this computer allows for
// the local model, its download in a thread of its own with progress at every
// whole percent, a speed test in another thread whose measurement is kept per
// model and graphics cards, and the relay of the local server's start phases.
// It informs and never acts on the user's programs: it closes nothing, and it
// never falls back to the hub on its own.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/service/ports.hpp"
#include "api/service/service_agent.hpp"
#include "llm/llm.hpp"

namespace orvalin::api {

// The speed file in the local data folder.
inline constexpr const char* FICHIER_DE_VITESSE = "ia-locale.json";
// The facility's own sentences, each in French and in English: the user reads
// them in the interface's language.
inline constexpr const char* IA_LOCALE_ABSENTE = "l'IA locale n'est pas encore installée sur ce PC";
inline constexpr const char* IA_LOCALE_ABSENTE_EN = "the local AI is not installed on this PC yet";
inline constexpr const char* TELECHARGEMENT_ABIME =
    "Le modèle reçu est abîmé ; il a été effacé. Relancez « Activer l'IA locale ».";
inline constexpr const char* TELECHARGEMENT_ABIME_EN =
    "The model received was damaged; it has been deleted. Press “Turn on the local AI” again.";
inline constexpr const char* TELECHARGEMENT_COUPE =
    "Le téléchargement a été coupé. Relancez : il reprendra où il s'est arrêté.";
inline constexpr const char* TELECHARGEMENT_COUPE_EN =
    "The download was cut off. Start it again: it will resume where it stopped.";
inline constexpr const char* ESSAI_IMPOSSIBLE = "L'IA locale n'a pas pu démarrer pour l'essai.";
inline constexpr const char* ESSAI_IMPOSSIBLE_EN = "The local AI could not start for the test.";

// The interface's language, asked each time the facility words a sentence.
using LangueDeLInterface = std::function<langues::Langue()>;

// The speed test: starts the local server when needed and measures it; the
// measurement's fields `jetons_par_s`, `duree_s`, `privee_pic` (and
// `ensemble_pic`). Throws when the server cannot start or answer.
using EssaiDeVitesse = std::function<Champs()>;
// (name, memory) of each running process; empty when unreadable.
using ListeDesProcessus = std::function<std::vector<std::pair<std::string, std::uint64_t>>()>;
using TelechargeurDeModele = std::function<std::filesystem::path(
    const llm::ModeleLocal& modele, const std::filesystem::path& dossier, const llm::OptionsTelechargement& options)>;

// The catalogue entry the facility installs by default.
llm::ModeleLocal modele_local_par_defaut();

struct OptionsIALocale {
  llm::ModeleLocal modele = modele_local_par_defaut();
  // The model hub the files are downloaded from.
  std::string hub_des_modeles{llm::HUB_DES_MODELES};
  // The download target; none: the local models folder. Given, the model test
  // looks there only.
  std::optional<std::filesystem::path> dossier_des_modeles{};
  // A hardware reading near the given models folder (about one second).
  std::function<llm::Releve(const std::filesystem::path& dossier)> relever =
      [](const std::filesystem::path& d) { return llm::relever_le_poste(d); };
  std::function<std::vector<llm::Programme>()> programmes = [] { return llm::programmes_a_fermer(); };
  TelechargeurDeModele telecharger = [](const llm::ModeleLocal& m, const std::filesystem::path& d,
                                        const llm::OptionsTelechargement& o) {
    return llm::telecharger_modele(m, d, o);
  };
  // Either variant of the server program is there.
  std::function<bool()> serveur_present = [] { return llm::llama_server_present(); };
  // Empty: the model's file with exactly its size in the given models folder,
  // else in any folder the finder searches.
  std::function<bool(const llm::ModeleLocal&)> modele_present{};
  ListeDesProcessus processus = [] { return llm::processus_lisibles(); };
  // Empty until the workstation model's `essayer_local` is wired.
  EssaiDeVitesse essayer{};
  // None: measurements are not kept.
  std::optional<std::filesystem::path> fichier_de_vitesse{};
  // Empty: this runtime runs no local server.
  std::function<int()> serveurs_a_nous{};
};

class IALocaleDuPoste final : public IALocale {
 public:
  explicit IALocaleDuPoste(OptionsIALocale options = {});
  // Stops the download and waits for both threads up to DELAI_DE_FERMETURE.
  ~IALocaleDuPoste() override;
  IALocaleDuPoste(const IALocaleDuPoste&) = delete;
  IALocaleDuPoste& operator=(const IALocaleDuPoste&) = delete;

  // --- IALocale ---
  void brancher(Emettre emettre) override;
  Champs etat() override;
  Champs activer() override;
  Champs arreter() override;
  Champs tester() override;

  // Sets the stop event, then waits for the download and test threads until
  // the deadline; a thread still running then is left behind (it owns what it
  // uses) and logged. Within the same deadline it unplugs the emitter and waits
  // for the emissions already under way: nothing is emitted once it returns.
  void fermer(std::chrono::steady_clock::time_point echeance);
  void fermer(std::chrono::milliseconds delai = DELAI_DE_FERMETURE);

  // The server program and the complete model are present (the digest is
  // verified when the server starts).
  bool installe();
  // A new hardware reading, kept as the last one.
  llm::Releve releve();
  // What free memory allows now; when it is short, the biggest programs to close.
  llm::Capacite capacite();
  // Nothing when the local model can start now; else why, with the biggest programs.
  std::optional<std::string> empechement();
  // The GPU variant of the server should be used (on the last reading).
  bool sur_gpu();
  // Emits `local_engine` with a start phase of the local model.
  void publier_moteur(const Champs& phase);

  // The composition root's wiring to the workstation model.
  void brancher_essai(EssaiDeVitesse essayer);
  void brancher_serveurs_a_nous(std::function<int()> serveurs_a_nous);
  // Until then, and when it fails, the facility writes in French.
  void brancher_langue(LangueDeLInterface langue);

  // Test and stop seams: both threads finished (or none started).
  bool au_repos();

  struct Coeur;

 private:
  std::shared_ptr<Coeur> coeur_;
};

}  // namespace orvalin::api
