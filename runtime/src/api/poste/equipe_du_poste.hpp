#pragma once
// The user's team of agents as the agent service sees it: the team store
// (`equipe.json`) and the per-member choices of the settings, answered in the
// `team` event's fields, with the store's refusals turned into contract
// errors.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agents/agents.hpp"
#include "api/poste/reglages.hpp"
#include "api/service/ports.hpp"
#include "commun/commun.hpp"

namespace orvalin::api {

inline constexpr const char* FICHE_HORS_CATALOGUE = "Cet agent n'est pas au catalogue.";
inline constexpr const char* FICHE_EXPERIMENTALE =
    "Cet agent est expérimental : il n'est pas proposé avec le modèle de ce poste.";
inline constexpr const char* MODELE_INCONNU = "modèle inconnu : ";
inline constexpr const char* CORPS_INCONNU = "corps d'état inconnu pour cet agent : ";

// One trade a card offers: a speciality, or a frame of its drafting plan.
struct CorpsPropose {
  std::string id;
  std::string name;
};

class EquipeDuPoste final : public Equipe {
 public:
  // Whether the model in use now is the local one.
  using ModeleLocal = std::function<bool()>;

  // Moves members of retired cards to their successors once (only when the
  // team file exists). Without settings, no choice is read or written.
  // `cartes` is the catalogue (the process's when none).
  EquipeDuPoste(std::filesystem::path fichier, std::string fiche_de_depart, std::shared_ptr<Reglages> reglages,
                ModeleLocal local, const agents::Catalogue* cartes = nullptr,
                const commun::AppelsFichier& appels = commun::AppelsFichier::du_systeme());

  Champs etat() override;
  Champs recruter(const std::string& carte, const OptionsDeRecrutement& options) override;
  Champs mettre_en_tete(const std::string& membre) override;
  Champs renvoyer(const std::string& membre) override;
  Champs personnaliser(const std::string& membre, const std::optional<std::string>& nom,
                       const std::optional<std::string>& instructions, const ChoixDuMembre& choix) override;
  ChoixDeModele choix_de(const std::string& membre) override;
  bool connu(const std::string& membre) override;
  std::string resoudre(const std::optional<std::string>& membre_ou_carte) override;
  Accueil accueil() override;
  std::map<std::string, std::vector<EntreeDeFichier>> pieces_des_membres() override;
  std::vector<Refus> regler_fichiers(const std::string& membre, const std::vector<EntreeDeFichier>& a_ajouter,
                                     const std::vector<std::string>& a_retirer,
                                     const std::optional<std::string>& dossier_de_travail) override;

  // The stored trade while the member's card still offers it; nothing for a
  // member or a card that cannot be found.
  std::optional<std::string> corps_de(const std::string& membre);
  // The member record and its card; `not_found` for a member not in the team.
  std::pair<agents::Membre, agents::FichePartagee> membre_et_fiche(const std::string& membre);
  // The first member, in team order, whose card passes `test`; nothing when
  // none does (a member whose card left the catalogue is passed over).
  std::optional<std::string> premier_membre_dont_la_fiche(const std::function<bool(const agents::FicheAgent&)>& test);

  // The trades a card offers: its specialities, else the frames of its
  // drafting plan, else none.
  std::vector<CorpsPropose> corps_proposes(const agents::FicheAgent& fiche) const;

  agents::DepotEquipe depot;

 private:
  void migrer_les_fiches_retirees();
  Champs membre_public(const agents::Membre& membre);
  agents::FichePartagee fiche_ou_rien(const std::string& id) const;

  const agents::Catalogue& cartes_;
  const std::shared_ptr<Reglages> reglages_;
  const ModeleLocal local_;
};

}  // namespace orvalin::api
