#pragma once
// The workstation's model: at each call, the hub or the model of this
// computer answers. The local server is started on demand, once at a time
// behind one lock, warmed, and every phase of its start is published as the
// `local_engine` event. A run freezes its model and effort in an `LLMFige`.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "api/poste/compte_du_poste.hpp"
#include "api/poste/serveur_local.hpp"
#include "api/service/ports.hpp"
#include "kernel/kernel.hpp"
#include "llm/llm.hpp"

namespace orvalin::api {

inline constexpr const char* LOCAL_ABSENT =
    "Le modèle de cet ordinateur n'est pas installé : téléchargez-le dans « IA sur cet ordinateur », ou "
    "choisissez un modèle en ligne.";
inline constexpr const char* CONNEXION_REQUISE =
    "connectez-vous à votre compte Orvalin (bouton Compte) pour lancer l'agent";
inline constexpr const char* LOCAL_ABIME =
    "Le modèle de cet ordinateur est abîmé : retéléchargez-le dans « IA sur cet ordinateur ».";
inline constexpr const char* LOCAL_SANS_MEMOIRE =
    "Pas assez de mémoire pour charger le modèle de cet ordinateur : fermez des programmes (la liste est dans "
    "« IA sur cet ordinateur »), puis renvoyez votre message.";
inline constexpr const char* LOCAL_TROP_LONG =
    "Le modèle de cet ordinateur n'a pas démarré en 3 minutes. Renvoyez votre message pour réessayer ; s'il "
    "bloque encore, redémarrez l'ordinateur.";
// The model announced before the finder has named one.
inline constexpr const char* MODELE_LOCAL_ANNONCE = "qwen3.5-9b";

// The stop sentence of a server that ended before being ready.
std::string phrase_d_arret_au_demarrage(int code);
// The end of a server log names a lack of memory.
bool manque_de_memoire(std::string_view fin_du_journal);

// The hub's capacities: a large context, three sub-agents at once, vision.
inline constexpr kernel::Capacites CAPACITES_DU_HUB{.contexte = 200000, .paralleles = 3, .local = false, .vision = true};

// An OpenAI-compatible client on the local server.
using FabriqueDeClientsLocaux =
    std::function<std::shared_ptr<kernel::PortLLM>(const std::string& url, llm::OptionsOpenAI options)>;
std::shared_ptr<kernel::PortLLM> client_openai(const std::string& url, llm::OptionsOpenAI options);

// The speed measurement on the running server: its address, key and process
// id → the measurement's fields.
using MesureDeDebit =
    std::function<Champs(const std::string& url, const std::optional<std::string>& cle, std::int64_t pid)>;

// Receives each published phase of a local start (`local_engine` fields).
using SurEtatDuMoteur = std::function<void(const Champs& phase)>;

struct OptionsDuModeleLocal {
  // None by default: without a finder the model of this computer is absent.
  TrouveurLocal trouver = [] { return std::optional<ModeleLocalTrouve>(); };
  // Empty: no server can be started (the model then reads as absent).
  FabriqueDeServeurs fabrique_de_serveurs{};
  FabriqueDeClientsLocaux fabrique_de_clients = client_openai;
  // A sentence when free memory looks short.
  std::function<std::optional<std::string>()> avertissement = [] { return std::optional<std::string>(); };
  // Empty: the speed test is not served.
  MesureDeDebit mesurer{};
};

class LLMFige;

class LLMDuPoste final : public kernel::PortLLM, public std::enable_shared_from_this<LLMDuPoste> {
 public:
  // Plugs itself into the account: its `local_disponible` and
  // `prechauffer_si_choisi` answer the account's questions from now on.
  static std::shared_ptr<LLMDuPoste> creer(std::filesystem::path journaux, std::shared_ptr<CompteDuPoste> compte,
                                           OptionsDuModeleLocal options = {});
  ~LLMDuPoste() override;
  LLMDuPoste(const LLMDuPoste&) = delete;
  LLMDuPoste& operator=(const LLMDuPoste&) = delete;

  // The model of the next message, resolved at this very call.
  kernel::ReponseLLM completer(const kernel::RequeteLLM& requete, const kernel::EvenementArret& arret,
                               const kernel::SurTexte& sur_texte,
                               const kernel::SurEffacement& sur_effacement = kernel::sans_effacement) override;

  std::shared_ptr<LLMFige> fige(const std::string& modele, const std::string& effort);

  kernel::Capacites capacites();
  kernel::Capacites capacites_locales();
  bool local_disponible();
  // The local client, starting the server when needed; none when the model is
  // absent. A start failure is published, then raised as a model error.
  std::shared_ptr<kernel::PortLLM> client_local();
  // Starts the local model in the background when it will answer the next message.
  void prechauffer_si_choisi();
  int serveurs_lances();
  Champs essayer_local();
  void arreter();
  // The orderly stop of the process: the server is given until `echeance`.
  void arreter(std::chrono::steady_clock::time_point echeance);

  void sur_etat(SurEtatDuMoteur sur_etat);
  // Waits for the pre-warm thread, if one runs (tests, orderly stop).
  void attendre_le_prechauffage();

  const std::shared_ptr<CompteDuPoste>& compte() const { return compte_; }

 private:
  struct Lance {
    std::shared_ptr<ServeurLocal> serveur;
    ModeleLocalTrouve modele;
  };

  LLMDuPoste(std::filesystem::path journaux, std::shared_ptr<CompteDuPoste> compte, OptionsDuModeleLocal options);

  std::shared_ptr<kernel::PortLLM> demarrer_sous_verrou();
  void oublier_le_serveur_sous_verrou(std::optional<std::chrono::steady_clock::time_point> echeance = std::nullopt);
  void publier(const std::string& etat, const std::optional<std::string>& message = std::nullopt,
               const std::optional<std::string>& action = std::nullopt);
  void chauffer(kernel::PortLLM& client);

  const std::filesystem::path journaux_;
  const std::shared_ptr<CompteDuPoste> compte_;
  const OptionsDuModeleLocal options_;

  std::mutex verrou_sur_etat_;
  SurEtatDuMoteur sur_etat_;  // guarded by verrou_sur_etat_

  // The workstation-model lock: held for a whole start.
  std::timed_mutex verrou_;
  // Replaced under verrou_, read without it (one load, then that reference).
  std::atomic<std::shared_ptr<const Lance>> lance_;
  std::atomic<std::shared_ptr<kernel::PortLLM>> client_;
  std::chrono::steady_clock::time_point debut_;  // guarded by verrou_
  ModeleLocalTrouve annonce_;                    // guarded by verrou_

  std::mutex verrou_du_fil_;
  std::thread prechauffage_;  // guarded by verrou_du_fil_
  std::atomic<bool> prechauffage_en_cours_{false};
};

// The model of one run: its model and effort are frozen when the run starts;
// the client is resolved again at every call, so that a local server
// restarted in the middle of the run is picked up.
class LLMFige final : public kernel::PortLLM {
 public:
  LLMFige(std::shared_ptr<LLMDuPoste> poste, std::string modele, std::string effort);
  LLMFige(const LLMFige&) = delete;
  LLMFige& operator=(const LLMFige&) = delete;

  kernel::ReponseLLM completer(const kernel::RequeteLLM& requete, const kernel::EvenementArret& arret,
                               const kernel::SurTexte& sur_texte,
                               const kernel::SurEffacement& sur_effacement = kernel::sans_effacement) override;

  kernel::Capacites capacites();
  const std::string& modele() const { return modele_; }
  const std::string& effort() const { return effort_; }

 private:
  std::shared_ptr<kernel::PortLLM> client();

  const std::shared_ptr<LLMDuPoste> poste_;
  const std::string modele_;
  const std::string effort_;
  std::shared_ptr<kernel::TraceDesAppels> journal_;
};

}  // namespace orvalin::api
