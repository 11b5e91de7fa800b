/*
 * Turns an error body of the authentication service into one sentence for the user, and cleans up
 * typed text. phrase_d_erreur picks a reason from the body, unwraps it if it is an object, then
 * looks it up in MESSAGES, falling back to the reason itself or to ECHEC. normaliser_email builds
 * on rogner.
 */
#include "identity/domain/etat_compte.hpp"

namespace orvalin::identity::domain {

const std::map<std::string, std::string, std::less<>>& MESSAGES() {
  // Built once, on the first call; the returned reference stays good afterwards. A wrong password
  // and an unknown address share one sentence: if they differed, the screen would reveal which
  // addresses have an account.
  static const std::map<std::string, std::string, std::less<>> table{
      {"login.error.email.password", "Email ou mot de passe incorrect."},
      {"login.error.email.password.wait", "Trop de tentatives. Réessayez dans quelques minutes."},
      {"login.user.not.found", "Email ou mot de passe incorrect."},
      {"login.error.email.not.verified",
       "Votre email n'est pas encore vérifié. Consultez votre boîte de réception."},
      {"login.account.disabled", "Ce compte est désactivé."},
      {"login.account.oauth.need",
       "Ce compte utilise la connexion Google : cliquez sur « Continuer avec Google »."},
      {"login.device.limit.reached",
       "Limite d'appareils atteinte. Déconnectez un appareil avant de continuer."},
      {"session.revoked", "Session expirée. Veuillez vous reconnecter."},
      {"mfa.invalid", "Code incorrect. Réessayez."},
      {"oauth.account.exists.link.required",
       "Un compte Orvalin existe déjà pour cette adresse : connectez-vous avec votre mot de passe."},
      {"oauth.sub.already.linked", "Ce compte Google est déjà lié à un autre compte Orvalin."},
      {"oauth.provider.already.linked", "Un compte Google est déjà lié à ce compte Orvalin."},
      {"oauth.google.email.not.verified", "L'adresse de ce compte Google n'est pas vérifiée."},
      {"oauth.user.desactivated", "Ce compte est désactivé."},
      {"oauth.state.invalid_or_expired", "La demande de connexion a expiré. Réessayez."},
      {"oauth.google.id_token.invalid", "Réponse de Google invalide. Réessayez."},
      {"oauth.google.nonce.mismatch", "Réponse de Google invalide. Réessayez."},
      {"oauth.google.exchange.failed", "Google a refusé la connexion. Réessayez."},
      {"oauth.google.not.configured", "La connexion Google n'est pas disponible pour le moment."},
      {"text.error", "Données invalides. Vérifiez le formulaire."},
  };
  return table;
}

namespace {

bool present(const commun::Json& v) {
  if (v.is_null()) return false;
  // Text needs its own test, since empty() of a JSON text is false even for "".
  if (v.is_string()) return !v.get_ref<const std::string&>().empty();
  if (v.is_object() || v.is_array()) return !v.empty();
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number_integer()) return v.get<long long>() != 0;
  if (v.is_number()) return v.get<double>() != 0.0;
  return true;
}

}  // namespace

std::string phrase_d_erreur(const commun::Json& corps) {
  commun::Json raison;
  if (corps.is_object()) {
    // `detail` gets its turn when `message` is missing or blank in the sense of present:
    // {"message": "", "detail": "mfa.invalid"} gives the sentence of mfa.invalid.
    for (const char* champ : {"message", "detail"}) {
      auto it = corps.find(champ);
      if (it != corps.end() && present(*it)) {
        raison = *it;
        break;
      }
    }
  }
  if (raison.is_object()) {
    auto it = raison.find("message");
    // The conditional makes a separate copy before the assignment replaces the object that `it`
    // points into. Without a `message` the reason becomes null and ends as ECHEC.
    raison = it != raison.end() ? *it : commun::Json();
  }
  // A reason that is neither text nor object (a list, a number) is shown by
  // its JSON text, which never matches a key and rarely holds a space.
  std::string texte;
  if (raison.is_string())
    texte = raison.get<std::string>();
  else if (!raison.is_null())
    texte = commun::ecrire_json(raison, commun::FormeJson::compacte());
  if (auto it = MESSAGES().find(texte); it != MESSAGES().end()) return it->second;
  // A space marks a ready-made sentence, shown as it is; an unknown key such as "login.other" has
  // none and gives ECHEC.
  if (texte.find(' ') != std::string::npos) return texte;
  return ECHEC;
}

std::string rogner(std::string_view texte) {
  const char* blancs = " \t\n\r\f\v";
  const auto debut = texte.find_first_not_of(blancs);
  // Empty or all-blank text must leave here, as substr would throw on npos.
  if (debut == std::string_view::npos) return {};
  const auto fin = texte.find_last_not_of(blancs);
  return std::string(texte.substr(debut, fin - debut + 1));
}

std::string normaliser_email(std::string_view adresse) {
  std::string s = rogner(adresse);
  // Only ASCII letters change, whatever the locale; the bytes of accented letters stay as they
  // are.
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace orvalin::identity::domain
