#pragma once
// The workstation's agent service: it owns the live runs (at most one per
// conversation), plays each on a thread of its own, writes every trace entry
// to the conversation's journal and then emits it, and answers stops,
// approvals, questions and replays. Access and start context, and files and
// conversations, are handed to two helpers that share its dependencies.
//
// Locks, in the only order they nest: a run's lock → the conversation's
// journal lock → the service lock → the session's output lock. An entry's
// line is written under the journal lock alone and its event under the
// journal and output locks, so one run's disk write never holds up another
// conversation's events. The one journal lock taken under the service lock
// is that of a conversation with no live run, for the first entry of the run
// `envoyer` creates, which no other thread can be writing. Waiting for a
// run's thread always happens outside the service lock.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/service/acces_et_contexte.hpp"
#include "api/service/dependances_du_service.hpp"
#include "api/service/fichiers_et_conversations.hpp"
#include "api/service/ports.hpp"
#include "api/service/service_agent.hpp"
#include "kernel/kernel.hpp"

namespace orvalin::api {

inline constexpr std::array<std::string_view, 4> RAISONS_D_ARRET{"user", "space_switch", "logout", "app_close"};
// The longest wait for a run's thread to finish pausing.
inline constexpr std::chrono::seconds DELAI_DE_MISE_EN_PAUSE{10};
// The answer a stop gives to a question the run waits on.
inline constexpr std::string_view REPONSE_D_ARRET = "(la run a été arrêtée par l'utilisateur)";
// The error of a run closed after the process ended during it.
inline constexpr std::string_view ERREUR_D_INTERRUPTION = "le runtime s'est arrêté pendant la run";

// The web addresses of a user's message, in order.
std::vector<std::string> adresses_web(std::string_view texte);

class ServiceAgentDuPoste final : public ServiceAgent {
 public:
  explicit ServiceAgentDuPoste(DependancesDuService dependances);
  // Sets every live run's stop event; a thread still playing keeps what it
  // needs alive and ends on its own.
  ~ServiceAgentDuPoste() override;
  ServiceAgentDuPoste(const ServiceAgentDuPoste&) = delete;
  ServiceAgentDuPoste& operator=(const ServiceAgentDuPoste&) = delete;

  // The record the composition root completes after construction.
  DependancesDuService& dependances();
  AccesEtContexte& acces();
  FichiersEtConversations& fichiers();

  // The event of a trace entry, without `seq`.
  static Champs evenement_de(const std::string& id_run, const kernel::EntreeTrace& entree);

  // --- Session hooks ---
  void brancher(Emettre emettre) override;
  void au_demarrage() override;
  void fermer(std::chrono::milliseconds delai = DELAI_DE_FERMETURE) override;
  // The deadline the last `fermer` gave the whole shutdown; nothing before it.
  std::optional<std::chrono::steady_clock::time_point> echeance_de_fermeture() const;

  // --- Runs ---
  void envoyer(const std::string& id_commande, const std::string& id_conversation, const std::string& texte,
               const std::vector<DossierDuMessage>& dossiers, const std::optional<std::string>& id_agent,
               const std::optional<std::string>& modele, const std::optional<std::string>& effort,
               const std::optional<kernel::Reponses>& reponses) override;
  void stop(const std::optional<std::string>& id_run, bool toutes,
            const std::string& raison = RAISON_D_ARRET_PAR_DEFAUT) override;
  void confirmer(const std::string& id_run, const std::string& id_demande, kernel::DecisionAccord decision) override;
  void reprendre(const std::string& id_run, std::int64_t apres_run_seq) override;

  // --- Files, productions, conversations ---
  void ouvrir_fichier(const std::string& chemin) override;
  void montrer_fichier(const std::string& chemin) override;
  std::string enregistrer_sous(const std::string& chemin, const std::string& destination) override;
  Champs voir_fichier(const std::string& chemin, const std::optional<std::int64_t>& page) override;
  Champs productions() override;
  Champs conversations() override;
  void renommer(const std::string& id_conversation, const std::string& titre) override;
  void ouvrir_conversation(const std::string& id_commande, const std::string& id_conversation) override;

  // --- Pass-through to the facilities ---
  Champs apercu(const std::string& chemin) override;
  Champs regler_document(const std::string& chemin, const Champs& mise_en_page) override;
  Champs memoire(const std::optional<std::string>& id_agent) override;
  void effacer_memoire(const std::string& id_note, const std::optional<std::string>& id_agent) override;
  Profil& le_profil() override;
  Champs veille_etat(const std::optional<std::string>& vue) override;
  Champs veille_marquer(const std::string& id_avis, const std::string& action,
                        const std::optional<std::string>& vue) override;
  Champs veille_lancer(const std::optional<Champs>& criteres) override;
  Champs veille_preparer(const std::string& id_avis) override;

  // --- Access ---
  Champs deposer(const std::string& id_conversation, const std::vector<std::string>& chemins) override;
  Champs retirer_fichier(const std::string& id_conversation, const std::string& chemin) override;
  Champs etat_des_fichiers_communs() override;
  Champs ajouter_aux_fichiers_communs(const std::vector<std::string>& chemins) override;
  Champs retirer_des_fichiers_communs(const std::string& chemin) override;
  Champs etat_equipe() override;
  Champs recruter(const std::string& carte, const OptionsDeRecrutement& options) override;
  Champs mettre_en_tete(const std::string& id_agent) override;
  Champs renvoyer(const std::string& id_agent) override;
  Champs personnaliser(const std::string& id_agent, const std::optional<std::string>& nom,
                       const std::optional<std::string>& instructions, const ChoixDuMembre& choix) override;
  Champs regler_les_fichiers_de(const std::string& id_agent, const std::vector<std::string>& a_ajouter,
                                const std::vector<std::string>& a_retirer,
                                const std::optional<std::string>& dossier_de_travail) override;
  Accueil agent_par_defaut() override;

  // --- Workspaces ---
  // The user switches workspace (the folder is not used): every live run is
  // stopped with `space_switch` and its thread given up to
  // DELAI_DE_MISE_EN_PAUSE to write its end, then the history and the
  // accesses follow the new workspace.
  void changer_d_espace(const std::string& dossier);
  // The shared workspace's files were synchronised: the access of every open
  // conversation is applied again.
  void reappliquer_les_acces();
  // Emits an event that answers no command (a background synchronisation's end).
  void publier(const Champs& evenement);

  // --- Facilities ---
  Compte* compte() override;
  IALocale* ia_locale() override;
  Preferences* preferences() override;
  FaciliteDesEspaces* espaces() override;

 private:
  // The state the run threads share with the service; they hold it alive.
  struct Coeur;
  std::shared_ptr<Coeur> coeur_;
};

}  // namespace orvalin::api
