#pragma once
// The workstation's account: who is signed in to the hub, and which model and
// effort answer. Every operation of the port returns the `account` fields.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "api/poste/reglages.hpp"
#include "api/service/ports.hpp"
#include "identity/identity.hpp"
#include "kernel/kernel.hpp"
#include "llm/llm.hpp"

namespace orvalin::api {

// The signed-in account's tokens as the hub client takes them: a failure to
// get one becomes the model error the run ends with.
class JetonsDuCompte final : public llm::SourceDeJetons {
 public:
  explicit JetonsDuCompte(std::shared_ptr<identity::SessionDeJetons> jetons) : jetons_(std::move(jetons)) {}
  std::string acces() override;
  void oublier() override;

 private:
  std::shared_ptr<identity::SessionDeJetons> jetons_;
};

// Builds a hub client over these tokens and settings.
using FabriqueDeClientsHub = std::function<std::shared_ptr<kernel::PortLLM>(
    std::shared_ptr<llm::SourceDeJetons> jetons, llm::ReglagesHub reglages)>;

std::shared_ptr<kernel::PortLLM> client_hub(std::shared_ptr<llm::SourceDeJetons> jetons, llm::ReglagesHub reglages);

class CompteDuPoste final : public Compte {
 public:
  // `adresse_du_hub`: the model hub's address, before its generation route.
  CompteDuPoste(std::shared_ptr<identity::CompteHub> compte, std::shared_ptr<Reglages> reglages,
                std::string adresse_du_hub, FabriqueDeClientsHub fabrique = client_hub);

  Champs etat() override;
  Champs connecter(const std::string& email, const std::string& mot_de_passe) override;
  Champs valider_code(const std::string& code) override;
  std::optional<Champs> connecter_google() override;
  Champs annuler_connexion() override;
  Champs accepter_conditions() override;
  Champs deconnecter() override;
  Champs choisir_modele(const std::string& modele) override;
  Champs choisir_effort(const std::string& effort) override;
  Champs choisir_mode(const std::string& mode) override;
  ModeleEtEffort choix(const std::optional<std::string>& modele, const std::optional<std::string>& effort) override;
  ModeleEtEffort pour_une_run(const std::optional<std::string>& modele,
                              const std::optional<std::string>& effort) override;

  bool connecte();
  // A new hub client over the account's tokens, or none when signed out or
  // when the given model is not a hub model. A missing model or effort is read
  // again from the settings at every call.
  std::shared_ptr<kernel::PortLLM> llm_pour_une_run(const std::optional<std::string>& modele,
                                                    const std::optional<std::string>& effort);
  // The hub access token when signed in. Never logged.
  std::optional<std::string> jeton_d_acces();

  // The workstation's model plugs in here: whether the local model can answer,
  // and the warming of it when it is the chosen one.
  void brancher_le_local(std::function<bool()> local_disponible, std::function<void()> prechauffer);
  bool local_disponible();

  const std::shared_ptr<Reglages>& reglages() const { return reglages_; }

 private:
  Champs champs(const identity::EtatCompte& etat);
  Champs champs_ou_refus(commun::Resultat<identity::EtatCompte> resultat);
  void prechauffer();

  const std::shared_ptr<identity::CompteHub> compte_;
  const std::shared_ptr<Reglages> reglages_;
  const std::string adresse_du_hub_;
  const FabriqueDeClientsHub fabrique_;
  const std::shared_ptr<JetonsDuCompte> jetons_;

  std::mutex verrou_;
  std::function<bool()> local_disponible_ = [] { return false; };  // guarded by verrou_
  std::function<void()> prechauffer_ = [] {};                      // guarded by verrou_
};

}  // namespace orvalin::api
