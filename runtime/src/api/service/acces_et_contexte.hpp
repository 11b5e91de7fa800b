#pragma once
// Who plays a conversation and what it may reach: the active workspace, the
// conversation's agent, its live folder permissions, and the start messages
// of a new run. Every operation is called under the service lock.

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/service/dependances_du_service.hpp"
#include "api/service/ports.hpp"
#include "kernel/kernel.hpp"
#include "platform/platform.hpp"

namespace orvalin::api {

// Files kept per conversation.
inline constexpr std::size_t FICHIERS_MAX = 200;
// Images attached to a start context.
inline constexpr std::size_t IMAGES_JOINTES_MAX = 2;

inline constexpr const char* CONVERSATION_INCONNUE = "Cette conversation n'existe plus sur ce poste.";
inline constexpr const char* MEMBRE_INCONNU = "Cet agent ne fait pas partie de votre équipe.";
inline constexpr const char* AGENT_FERME =
    "Cet agent n'est pas ouvert à votre rôle dans cet espace : demandez l'accès.";
inline constexpr const char* SANS_FICHIERS_COMMUNS = "ce runtime ne garde pas de fichiers communs";

// The public record of a kept file: the six fields of a file entry, each null
// when missing (`announced` never leaves the runtime).
Champs fichier_public(const commun::JsonOrdonne& fichier);
Champs fichier_public(const EntreeDeFichier& entree);

// The machine's environment block of the system prompt; it changes only with
// the date, so that a prompt cache holds for the day. `date` is "YYYY-MM-DD"
// (none: today, local time).
std::string environnement_du_poste(const std::optional<std::string>& date = std::nullopt,
                                   const std::optional<std::filesystem::path>& documents = std::nullopt,
                                   const platform::Environnement& env = platform::environnement_du_processus());

// The engine's main prompt (or its older variant), the environment block and
// the agent's method text, separated by blank lines.
std::string systeme_du_poste(const std::optional<std::string>& date = std::nullopt,
                             const std::optional<std::filesystem::path>& documents = std::nullopt,
                             const std::string& methode = {}, bool ancien_noyau = false,
                             const platform::Environnement& env = platform::environnement_du_processus());

class AccesEtContexte {
 public:
  explicit AccesEtContexte(DependancesDuService& dependances);
  AccesEtContexte(const AccesEtContexte&) = delete;
  AccesEtContexte& operator=(const AccesEtContexte&) = delete;

  // Follows the active workspace: a change of workspace points the store at
  // its conversations and drops what belonged to the former one.
  void suivre_l_espace();
  // The active workspace, after following it.
  EspaceActif espace();
  // Forgets every conversation's permissions (rebuilt when next needed).
  void oublier_les_permissions();

  // The conversation's agent (the fixed one wins over `demande`); refuses with
  // `not_found` or `forbidden`. Empty text for a runtime without agent card.
  std::string agent_de(const std::string& id_conversation, const std::optional<std::string>& demande);

  // The member ids that the active workspace's rights open.
  std::vector<std::string> membres_autorises();

  // The conversation's live permissions for that agent (kept across runs).
  std::shared_ptr<kernel::Permissions> permissions(const std::string& id_conversation, const std::string& agent);

  // The live permissions of a conversation and the agent they were computed
  // for, when it has some.
  std::optional<std::pair<std::shared_ptr<kernel::Permissions>, std::string>> permissions_vivantes(
      const std::string& id_conversation) const;

  // The pair that will play the next run (none without account facility):
  // the conversation's choice, else the member's, else the machine's.
  std::optional<ModeleEtEffort> choix_de_la_run(const std::string& id_conversation, const std::string& agent);

  // The start messages of a new run, after the stored history: member's,
  // common files', conversation files', produced documents' contexts, each
  // message flagged as start context. Announces the conversation's new files.
  std::vector<kernel::Message> contexte_de_depart(const std::string& id_conversation, const std::string& agent,
                                                  const std::string& demande);

  // The public records of the conversation's files not yet announced to the
  // agent (none: empty). Read only: take them before `contexte_de_depart`,
  // which announces them.
  std::optional<Champs> fichiers_a_annoncer(const std::string& id_conversation, const std::string& agent);

  // The agent's working folder (empty: none).
  std::string dossier_de_travail(const std::string& agent);

  // The conversation's files, as paths, for the engine.
  std::vector<std::string> fichiers_de(const std::string& id_conversation);

  // The existing paths granted to the conversation's agent: common or
  // workspace files and the agent's own files.
  std::vector<std::string> pieces_accordees(const std::string& id_conversation);

  // Every path that per-agent access decides.
  std::vector<std::string> univers();
  // Applies the access again in every conversation with live permissions;
  // `anciens` is the governed set taken before the change.
  void reappliquer(const std::vector<std::string>& anciens = {});

  // --- Common files: `common_files` fields ---
  Champs etat_des_fichiers_communs(const std::vector<Refus>& refus = {},
                                   const std::vector<std::string>& avertissements = {});
  Champs ajouter_aux_fichiers_communs(const std::vector<std::string>& chemins);
  Champs retirer_des_fichiers_communs(const std::string& chemin);

  // --- Conversation files and team, as the service answers them (see ServiceAgent) ---
  Champs deposer(const std::string& id_conversation, const std::vector<std::string>& chemins);
  Champs retirer_fichier(const std::string& id_conversation, const std::string& chemin);
  Champs etat_equipe();
  Champs recruter(const std::string& carte, const OptionsDeRecrutement& options);
  Champs mettre_en_tete(const std::string& id_agent);
  Champs renvoyer(const std::string& id_agent);
  Champs personnaliser(const std::string& id_agent, const std::optional<std::string>& nom,
                       const std::optional<std::string>& instructions, const ChoixDuMembre& choix);
  Champs regler_les_fichiers_de(const std::string& id_agent, const std::vector<std::string>& a_ajouter,
                                const std::vector<std::string>& a_retirer,
                                const std::optional<std::string>& dossier_de_travail);
  Accueil agent_par_defaut();

 private:
  struct Acces {
    std::vector<EntreeDeFichier> accordees;
    std::vector<EntreeDeFichier> propres;
    std::vector<std::string> refuses;
  };

  Acces acces_de(const std::string& agent);
  void appliquer_l_acces(const std::string& id_conversation, const std::vector<std::string>& anciens);
  std::vector<kernel::Message> depart(const std::string& agent, const std::string& demande);
  std::vector<kernel::Message> contexte_des_communs(const std::string& agent);
  std::optional<kernel::Message> contexte_des_fichiers(const std::string& id_conversation);
  std::optional<kernel::Message> contexte_des_documents(const std::string& id_conversation);
  commun::JsonOrdonne fichiers_gardes(const std::string& id_conversation) const;
  kernel::Resolveur resolveur() const;

  DependancesDuService& dependances_;
  std::map<std::string, std::shared_ptr<kernel::Permissions>> permissions_;  // guarded by the service lock
  std::map<std::string, std::string> agents_;                                // guarded by the service lock
};

}  // namespace orvalin::api
