#pragma once
// The signed-in account's token holder. The refresh token rotates at every
// refresh and lives only in the credential store; one lock serialises every
// refresh, workspace change and session replacement, so two runs never spend
// the same refresh token and a late refresh never brings back a session that
// was replaced or signed out.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "identity/application/session_de_jetons.hpp"
#include "platform/platform.hpp"

namespace orvalin::identity::adapters {

// Seconds since the epoch.
using Horloge = std::function<double()>;
double horloge_du_systeme();

class JetonsHub final : public application::SessionDeJetons {
 public:
  // `base`: the authentication service's base address (…/api/v1/auth).
  JetonsHub(platform::FabriqueTrousseau trousseau, std::string base,
            Horloge horloge = horloge_du_systeme);

  bool disponible() override;
  void oublier() override;
  commun::Resultat<std::string> acces() override;
  commun::Resultat<std::string> changer_de_contexte(
      const std::optional<std::string>& espace) override;

  // The stored refresh token, empty when none or unreadable.
  std::string jeton_de_rafraichissement();
  // Whether the workstation may hold a session: a refresh token is stored, or
  // the store did not answer in time, which says nothing of the session (a
  // model call then ends with the store's own sentence, not as signed out).
  bool session_presumee();
  // Stores a new session (refresh token, then address) and forgets the cached
  // access token. On failure nothing of the new session stays stored.
  commun::Resultat<void> garder(const std::string& rafraichissement, const std::string& email);
  // Deletes both entries of the store and forgets the cached access token.
  void effacer();

 private:
  commun::Resultat<std::string> acces_sous_verrou();
  // The stored refresh token (empty when none), or the store's failure.
  commun::Resultat<std::string> lire_le_jeton();
  void ranger_le_jeton_tourne(const std::map<std::string, std::string>& cookies);

  const platform::FabriqueTrousseau trousseau_;
  const std::string adresse_rafraichir_;
  const std::string adresse_contexte_;
  const Horloge horloge_;
  std::mutex verrou_;
  std::string acces_;  // guarded by verrou_
};

}  // namespace orvalin::identity::adapters
