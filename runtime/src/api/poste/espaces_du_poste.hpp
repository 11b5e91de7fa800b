#pragma once
// The workstation's workspaces: which one is active (read from the access
// token), the user's workspaces and invitations, creating, joining and
// switching, the administration gestures of a team workspace and its shared
// files. Every gesture is held against the rights the token carries before
// any request; the workspace service checks every act again on its side,
// since the token is read here without its signature being verified.

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "api/service/ports.hpp"
#include "identity/identity.hpp"
#include "spaces/spaces.hpp"

namespace orvalin::api {

// An administration gesture: the right it needs (none: `request_credits`),
// its route, the command fields that fill the route's path, those that form
// the body (none: no body), and the notice that answers it.
struct Geste {
  std::string_view action;
  bool identity::Droits::*droit;
  std::string_view route;
  std::vector<std::string_view> parametres;
  std::optional<std::vector<std::string_view>> corps;
  std::string_view avis;
};
const std::vector<Geste>& GESTES();

// One membership as the service lists it, in the contract's `Espace` form.
Champs espace_public(const Champs& adhesion);

// The list an answer holds: the answer itself when it is a list, else the
// first of `cles` whose value is a list; only its objects count.
Champs liste_de(const Champs& reponse, std::initializer_list<std::string_view> cles);

struct DependancesDesEspaces {
  std::shared_ptr<identity::ClientEspaces> client;
  std::function<bool()> connecte;
  std::shared_ptr<spaces::FichiersDeLEspace> fichiers_partages;
  // The service's switch: stops the live runs, then follows the workspace
  // (given its local folder).
  std::function<void(const std::string& dossier)> changer_d_historique;
  // The personal workspace's common files: `files` and `missing`.
  std::function<Champs()> fichiers_communs;
  // After a synchronisation that succeeded (the accesses are applied again).
  std::function<void()> apres_synchronisation;
  // On each announced change of workspace (the company profile follows it).
  std::function<void(const EspaceActif&)> au_changement;
  // Emits a `space_files` event at the end of a background synchronisation.
  std::function<void(const Champs& evenement)> publier;
};

class EspacesDuPoste final : public FaciliteDesEspaces {
 public:
  explicit EspacesDuPoste(DependancesDesEspaces dependances);
  // Asks a synchronisation under way to stop and waits for it.
  ~EspacesDuPoste() override;
  EspacesDuPoste(const EspacesDuPoste&) = delete;
  EspacesDuPoste& operator=(const EspacesDuPoste&) = delete;

  EspaceActif actif() override;
  std::vector<std::string> chemins_servis() override;
  std::vector<kernel::Message> contexte() override;

  Champs etat() override;
  Champs changer(const std::string& espace) override;
  Champs creer(const std::string& nom, const std::string& couleur) override;
  Champs rejoindre(const std::string& invitation) override;
  Champs administration(const std::optional<std::string>& avis = std::nullopt) override;
  Champs gerer(const std::string& action, const Champs& champs) override;
  // With `synchroniser`, answers at once with the served state and downloads
  // the missing documents on a thread of its own, which emits `space_files`
  // when done.
  Champs fichiers(bool synchroniser, const std::vector<Refus>& refus = {},
                  const std::optional<std::string>& avis = std::nullopt) override;
  Champs gerer_fichiers(const std::string& action, const Champs& champs) override;
  Champs profil_de(const std::string& espace) override;
  void enregistrer_profil(const std::string& espace, const Champs& profil) override;

  // Stops a synchronisation under way (between two documents) and waits for it.
  void fermer();
  // Whether no synchronisation is under way.
  bool au_repos() const;

 private:
  void annoncer(const EspaceActif& espace);
  void entrer(const std::optional<std::string>& espace);
  Champs base_des_fichiers(const EspaceActif& espace, const std::vector<std::string>& refus,
                           const std::optional<std::string>& avis) const;
  void synchroniser_en_fond(const EspaceActif& espace);

  DependancesDesEspaces d_;
  std::recursive_mutex verrou_;
  std::optional<EspaceActif> dernier_;            // guarded by verrou_
  std::optional<std::string> dossier_annonce_;    // guarded by verrou_
  std::string jeton_lu_;                          // guarded by verrou_
  EspaceActif espace_du_jeton_lu_;                // guarded by verrou_

  mutable std::mutex verrou_du_fil_;
  std::thread fil_;                               // guarded by verrou_du_fil_
  std::atomic<bool> en_cours_{false};
  std::atomic<bool> arret_{false};
};

}  // namespace orvalin::api
