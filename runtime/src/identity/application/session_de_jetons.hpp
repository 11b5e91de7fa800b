#pragma once
// The token side of the account as its users see it: the model hub client,
// the workspace services, the web search and the image tools.

#include <optional>
#include <string>

#include "commun/commun.hpp"

namespace orvalin::identity::application {

class SessionDeJetons {
 public:
  virtual ~SessionDeJetons() = default;
  // A refresh token is stored: a session exists on this workstation.
  virtual bool disponible() = 0;
  // Forgets the cached access token (after a 401, the next `acces` refreshes).
  virtual void oublier() = 0;
  // A valid access token; failures carry the code ERREUR_LLM.
  virtual commun::Resultat<std::string> acces() = 0;
  // Switches the active workspace (nothing: the personal one) and returns
  // the access token re-issued for it; failures carry the code ERREUR_LLM.
  virtual commun::Resultat<std::string> changer_de_contexte(
      const std::optional<std::string>& espace) = 0;
};

}  // namespace orvalin::identity::application
