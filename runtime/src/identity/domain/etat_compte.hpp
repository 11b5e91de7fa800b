#pragma once
// The account as the front shows it, and the sentences of the authentication
// service's refusals.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "commun/commun.hpp"

namespace orvalin::identity::domain {

inline constexpr const char* SERVICE_TROUSSEAU = "orvalin-hub";
inline constexpr const char* COMPTE_RAFRAICHISSEMENT = "refresh_token";
inline constexpr const char* COMPTE_EMAIL = "email";
inline constexpr int DELAI_GOOGLE_S = 300;

// Error codes of the account's and the token holder's failures. The message
// of ERREUR_CONNEXION is a sentence for the user; CONNEXION_INTERROMPUE has
// nothing to show; ERREUR_LLM carries the short diagnostic a model call ends with.
inline constexpr const char* ERREUR_CONNEXION = "erreur_connexion";
inline constexpr const char* CONNEXION_INTERROMPUE = "connexion_interrompue";
inline constexpr const char* ERREUR_LLM = "erreur_llm";

struct EtatCompte {
  bool connecte = false;
  std::optional<std::string> email;
  bool code_attendu = false;
  bool attente = false;
  bool conditions = false;

  bool operator==(const EtatCompte&) const = default;
};

inline constexpr const char* INJOIGNABLE =
    "Serveur Orvalin injoignable : vérifiez la connexion Internet, puis réessayez.";
inline constexpr const char* ECHEC = "La connexion a échoué. Réessayez dans un instant.";

// The sentences of the service's reason keys.
const std::map<std::string, std::string, std::less<>>& MESSAGES();

// The sentence for the user of an error body (see the service's error form:
// `message`, or `detail` as a text or an object with `message`).
std::string phrase_d_erreur(const commun::Json& corps);

// An address as the account keeps it: trimmed, in lower case.
std::string normaliser_email(std::string_view adresse);

// Text without the white space around it.
std::string rogner(std::string_view texte);

}  // namespace orvalin::identity::domain
