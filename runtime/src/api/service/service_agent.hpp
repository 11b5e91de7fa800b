#pragma once
// What the contract session asks of the agent service: the operations that
// answer contract commands, and the facilities the service holds. The service
// refuses a command by throwing `ErreurDeCommande`.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/service/ports.hpp"
#include "kernel/kernel.hpp"

namespace orvalin::api {

// A folder the user grants for one message.
struct DossierDuMessage {
  std::string chemin;
  kernel::Niveau niveau = kernel::Niveau::LECTURE;
};

// The reason of a stop that gives none.
inline constexpr const char* RAISON_D_ARRET_PAR_DEFAUT = "user";

// The longest wait for one run's thread when the service closes.
// The whole shutdown's deadline at end of input: inside the 5 s the shell
// grants before it kills the runtime, so the runs' last entries get written.
inline constexpr std::chrono::milliseconds DELAI_DE_FERMETURE{4000};

class ServiceAgent {
 public:
  virtual ~ServiceAgent() = default;

  // --- Session hooks ---
  // The session's emit operation; handed on to the local AI facility.
  virtual void brancher(Emettre emettre) = 0;
  // Called once, right after the handshake.
  virtual void au_demarrage() = 0;
  // Stops every live run and waits for each thread, at most `delai` each.
  virtual void fermer(std::chrono::milliseconds delai = DELAI_DE_FERMETURE) = 0;

  // --- Runs ---
  // Starts a run, or answers the conversation's waiting question.
  virtual void envoyer(const std::string& id_commande, const std::string& id_conversation,
                       const std::string& texte, const std::vector<DossierDuMessage>& dossiers,
                       const std::optional<std::string>& id_agent,
                       const std::optional<std::string>& modele,
                       const std::optional<std::string>& effort,
                       const std::optional<kernel::Reponses>& reponses) = 0;
  // One run, or every live run when `toutes`; `raison` among the stop reasons.
  virtual void stop(const std::optional<std::string>& id_run, bool toutes,
                    const std::string& raison = RAISON_D_ARRET_PAR_DEFAUT) = 0;
  virtual void confirmer(const std::string& id_run, const std::string& id_demande,
                         kernel::DecisionAccord decision) = 0;
  // Replays the journalled events after `apres_run_seq` (-1: all of them).
  virtual void reprendre(const std::string& id_run, std::int64_t apres_run_seq) = 0;

  // --- Files, productions, conversations ---
  virtual void ouvrir_fichier(const std::string& chemin) = 0;
  virtual void montrer_fichier(const std::string& chemin) = 0;
  // The copy's path.
  virtual std::string enregistrer_sous(const std::string& chemin, const std::string& destination) = 0;
  // `file_view` fields.
  virtual Champs voir_fichier(const std::string& chemin, const std::optional<std::int64_t>& page) = 0;
  // The productions page: the `files` list of `productions`.
  virtual Champs productions() = 0;
  // The summaries: the `conversations` list of `conversations`.
  virtual Champs conversations() = 0;
  virtual void renommer(const std::string& id_conversation, const std::string& titre) = 0;
  // Emits `conversation`, then replays each of its runs.
  virtual void ouvrir_conversation(const std::string& id_commande, const std::string& id_conversation) = 0;

  // --- Pass-through to the facilities ---
  // `document` fields.
  virtual Champs apercu(const std::string& chemin) = 0;
  virtual Champs regler_document(const std::string& chemin, const Champs& mise_en_page) = 0;
  // `memory` fields.
  virtual Champs memoire(const std::optional<std::string>& id_agent) = 0;
  virtual void effacer_memoire(const std::string& id_note, const std::optional<std::string>& id_agent) = 0;
  // The profile facility; throws when the service has none.
  virtual Profil& le_profil() = 0;
  // `tenders` fields.
  virtual Champs veille_etat(const std::optional<std::string>& vue) = 0;
  virtual Champs veille_marquer(const std::string& id_avis, const std::string& action,
                                const std::optional<std::string>& vue) = 0;
  virtual Champs veille_lancer(const std::optional<Champs>& criteres) = 0;
  virtual Champs veille_preparer(const std::string& id_avis) = 0;

  // --- Access: conversation files, common files, team ---
  // `conversation_files` fields.
  virtual Champs deposer(const std::string& id_conversation, const std::vector<std::string>& chemins) = 0;
  virtual Champs retirer_fichier(const std::string& id_conversation, const std::string& chemin) = 0;
  // `common_files` fields.
  virtual Champs etat_des_fichiers_communs() = 0;
  virtual Champs ajouter_aux_fichiers_communs(const std::vector<std::string>& chemins) = 0;
  virtual Champs retirer_des_fichiers_communs(const std::string& chemin) = 0;
  // `team` fields.
  virtual Champs etat_equipe() = 0;
  virtual Champs recruter(const std::string& carte, const OptionsDeRecrutement& options) = 0;
  virtual Champs mettre_en_tete(const std::string& id_agent) = 0;
  virtual Champs renvoyer(const std::string& id_agent) = 0;
  virtual Champs personnaliser(const std::string& id_agent, const std::optional<std::string>& nom,
                               const std::optional<std::string>& instructions,
                               const ChoixDuMembre& choix) = 0;
  virtual Champs regler_les_fichiers_de(const std::string& id_agent, const std::vector<std::string>& a_ajouter,
                                        const std::vector<std::string>& a_retirer,
                                        const std::optional<std::string>& dossier_de_travail) = 0;
  // Name and welcome of the default agent.
  virtual Accueil agent_par_defaut() = 0;

  // --- Facilities the service holds; each may be absent ---
  virtual Compte* compte() = 0;
  virtual IALocale* ia_locale() = 0;
  virtual Preferences* preferences() = 0;
  virtual FaciliteDesEspaces* espaces() = 0;
};

}  // namespace orvalin::api
