#pragma once
// The local model server: the outside program `llama-server` found on the
// workstation, started on the loopback interface with a random API key, bound
// to the runtime's life, waited on until ready, supervised and stopped.

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "llm/domain/modeles_locaux.hpp"
#include "platform/platform.hpp"

namespace orvalin::llm::adapters {

inline constexpr int ATTENTE_DEMARRAGE_S = 180;
inline constexpr std::size_t FIN_DU_JOURNAL = 4000;
inline constexpr std::chrono::milliseconds PAUSE_DE_SANTE{500};
inline constexpr std::chrono::milliseconds DELAI_DE_SANTE{2000};
inline constexpr std::chrono::seconds DELAI_D_ARRET{10};
inline constexpr std::size_t BLOC_D_EMPREINTE = 8388608;

// The server program's file name on this system.
inline constexpr std::string_view NOM_DU_BINAIRE = "llama-server";

// Threads of the server: half the logical processors, between 1 and 6.
int fils_par_defaut();

struct ConfigLlama {
  std::filesystem::path binaire;
  std::filesystem::path modele;
  int contexte = 32768;
  std::optional<int> couches_gpu{};
  std::string kv{"q8_0"};
  int fils = fils_par_defaut();
  std::optional<std::filesystem::path> projecteur{};
};

// The server stopped before it was ready.
class ArretAuDemarrage : public std::runtime_error {
 public:
  ArretAuDemarrage(int code, std::string journal);
  int code() const { return code_; }
  const std::string& journal() const { return journal_; }

 private:
  int code_;
  std::string journal_;
};

class DemarrageTropLong : public std::runtime_error {
 public:
  DemarrageTropLong() : std::runtime_error("llama-server n'est pas prêt dans le délai") {}
};

// A model file missing or not the catalogue's.
class ModeleCorrompu : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct EmplacementsLlama {
  std::vector<std::filesystem::path> programmes;
  std::vector<std::filesystem::path> modeles;
};

// The folders searched for the server program of a variant ("vulkan", "cpu")
// and for the model files, in order.
EmplacementsLlama emplacements_par_defaut(std::string_view variante = "vulkan",
                                     const platform::Environnement& env = platform::environnement_du_processus());

std::optional<std::filesystem::path> binaire_llama(
    std::string_view variante = "vulkan", const platform::Environnement& env = platform::environnement_du_processus());
bool llama_server_present(const platform::Environnement& env = platform::environnement_du_processus());

// The folder the download writes into.
std::filesystem::path dossier_des_modeles(const platform::Environnement& env = platform::environnement_du_processus());
bool modele_present(const domain::ModeleLocal& modele,
                    const platform::Environnement& env = platform::environnement_du_processus());

// SHA-256 of a whole file read in 8 MiB blocks, lower-case hexadecimal.
std::string empreinte_du_fichier(const std::filesystem::path& chemin);

// Throws ModeleCorrompu when the file is missing or its SHA-256 differs.
void verifier_modele(const std::filesystem::path& chemin, std::string_view sha256);

struct Trouvaille {
  ConfigLlama config;
  domain::ModeleLocal modele;
};

// The program and the model files of a catalogue entry, or nothing when one is missing.
std::optional<Trouvaille> trouver(std::string_view id = domain::MODELE_PAR_DEFAUT, bool sur_gpu = true,
                                  const platform::Environnement& env = platform::environnement_du_processus());

using SurPhase = std::function<void(std::string_view)>;

// One server process. Its operations are serialised by one lock, so a run and
// a background warm-up never start two servers.
class ServeurLlama {
 public:
  ServeurLlama(ConfigLlama config, domain::ModeleLocal modele, bool verifier = true);
  ~ServeurLlama();
  ServeurLlama(const ServeurLlama&) = delete;
  ServeurLlama& operator=(const ServeurLlama&) = delete;

  const ConfigLlama& config() const { return config_; }
  const domain::ModeleLocal& modele() const { return modele_; }

  std::vector<std::string> commande(int port, const std::filesystem::path& fichier_de_cle) const;

  // Returns once the server answers ready; throws ModeleCorrompu,
  // ArretAuDemarrage or DemarrageTropLong, or std::system_error when the
  // program cannot be started. A failed start leaves a running process running
  // until `arreter`.
  void demarrer(const std::optional<std::filesystem::path>& journal = std::nullopt, const SurPhase& sur_phase = {});

  std::optional<pid_t> pid() const;
  bool vivant() const;
  void arreter();
  // The same, waiting for a graceful end no later than `echeance`: past it,
  // the whole group is killed.
  void arreter(std::chrono::steady_clock::time_point echeance);

  std::string url() const;
  std::string cle() const;

  // How long the health wait lasts; tests shorten it.
  void fixer_attente(std::chrono::milliseconds attente) { attente_ = attente; }

 private:
  void attendre_la_sante(const SurPhase& sur_phase);
  std::string fin_du_journal() const;

  const ConfigLlama config_;
  const domain::ModeleLocal modele_;
  const bool verifier_;
  std::chrono::milliseconds attente_{std::chrono::seconds(ATTENTE_DEMARRAGE_S)};

  mutable std::recursive_mutex verrou_;
  mutable std::optional<platform::ProcessusEnfant> processus_{};  // guarded by verrou_
  std::optional<std::filesystem::path> journal_{};                // guarded by verrou_
  std::string url_{};                                             // guarded by verrou_
  std::string cle_{};                                             // guarded by verrou_
};

}  // namespace orvalin::llm::adapters
