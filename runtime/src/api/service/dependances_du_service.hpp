#pragma once
// What the composition root gives the workstation's agent service: the engine
// factories, the conversation store and the facilities. The service and its
// two helpers (access and start context; files and conversations) read the
// same record, so that a facility set after construction is seen by all.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/service/ports.hpp"
#include "conversations/conversations.hpp"
#include "kernel/kernel.hpp"

namespace orvalin::api {

// An engine for the first member of the agent team.
using FabriqueDeNoyau = std::function<std::shared_ptr<kernel::Noyau>()>;
// The engine that plays a member (empty text: none) with a decided pair, if any.
using FabriqueDeNoyauDuMembre = std::function<std::shared_ptr<kernel::Noyau>(
    const std::string& membre, const std::optional<ModeleEtEffort>& choix)>;
// Messages of a request, used when no member context is set.
using ContexteDeDepart = std::function<std::vector<kernel::Message>(const std::string& demande)>;
// Conversation id and text of each user message.
using CrochetDeDemande = std::function<void(const std::string& id_conversation, const std::string& texte)>;
// Conversation id and the web addresses found in a message.
using AdressesDeLUtilisateur =
    std::function<void(const std::string& id_conversation, const std::vector<std::string>& adresses)>;
// The outside sources actually read during a run.
using SourcesDeLaRun = std::function<std::vector<std::string>(const std::string& id_run)>;
// The working folder's start messages.
using ContexteDuDossier = std::function<std::vector<kernel::Message>(const std::string& dossier)>;
// The drop check of dropped paths: what may be kept (an archive as the folder
// it was unpacked into), the refusals and the warnings.
using ControleDeDepot = std::function<ControleDeChemins(const std::vector<std::string>& chemins)>;

struct DependancesDuService {
  // --- Given at construction ---
  FabriqueDeNoyau fabrique;
  std::shared_ptr<conversations::DepotConversations> depot;
  kernel::Resolveur resolveur{};  // empty: the engine's resolver of real absolute paths
  ContexteDeDepart contexte_de_depart{};
  CrochetDeDemande crochet_de_demande{};
  std::shared_ptr<Consultation> consultation{};
  SourcesDeLaRun sources_de_la_run{};
  std::shared_ptr<Compte> compte{};
  std::shared_ptr<Preferences> preferences{};
  std::shared_ptr<Profil> profil{};
  std::vector<std::pair<std::string, kernel::Niveau>> dossiers_de_base{};
  // The runtime's own files, kept from every conversation's agent.
  kernel::LieuxDuRuntime lieux_du_runtime{};
  ControleDeDepot controle_de_depot{};
  std::shared_ptr<FichiersCommuns> fichiers_communs{};
  std::shared_ptr<Equipe> equipe{};
  FabriqueDeNoyauDuMembre fabrique_du_membre{};
  std::shared_ptr<IALocale> ia_locale{};

  // --- Set by the composition root after construction ---
  AdressesDeLUtilisateur adresses_de_l_utilisateur{};
  std::shared_ptr<FaciliteDesEspaces> espaces{};
  std::filesystem::path racine_des_conversations{};
  std::function<void()> au_demarrage{};
  ContexteDuMembre contexte_du_membre{};
  ContexteDuDossier contexte_du_dossier{};
  std::shared_ptr<Veille> veille{};
  Accueil agent{};
  std::string id_agent{};
};

}  // namespace orvalin::api
