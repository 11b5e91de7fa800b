/*
 * Reports who is signed in to the hub together with the stored model, effort and mode as one set
 * of `account` fields, and builds the hub client a run uses. Account operations go through
 * compte_, and a failed result becomes a thrown ErreurDeCommande. A changed setting is checked
 * first, then written, and the fields are rebuilt from the current state. The local model takes
 * part through two callbacks, copied under verrou_ and called once it is released.
 */
#include "api/poste/compte_du_poste.hpp"

#include "api/contrat/contrat_v1.hpp"
#include "api/poste/modeles.hpp"

namespace orvalin::api {

namespace {

using commun::Json;


}  // namespace

// The token session answers with a result, while the hub client expects a string, so a failure
// leaves as an ErreurLLM that keeps the session's own message.
std::string JetonsDuCompte::acces() {
  auto jeton = jetons_->acces();
  if (!jeton.ok()) throw llm::ErreurLLM(jeton.erreur().message);
  return std::move(jeton).valeur();
}

void JetonsDuCompte::oublier() { jetons_->oublier(); }

std::shared_ptr<kernel::PortLLM> client_hub(std::shared_ptr<llm::SourceDeJetons> jetons, llm::ReglagesHub reglages) {
  return std::make_shared<llm::ClientHub>(std::move(jetons), std::move(reglages));
}

// jetons_ is built from the member compte_, because the parameter has already been moved from at
// that point. This relies on compte_ being declared before jetons_ in the class, since members are
// initialised in declaration order.
CompteDuPoste::CompteDuPoste(std::shared_ptr<identity::CompteHub> compte, std::shared_ptr<Reglages> reglages,
                             std::string adresse_du_hub, FabriqueDeClientsHub fabrique)
    : compte_(std::move(compte)),
      reglages_(std::move(reglages)),
      adresse_du_hub_(std::move(adresse_du_hub)),
      fabrique_(std::move(fabrique)),
      jetons_(std::make_shared<JetonsDuCompte>(compte_->jetons())) {}

// Both callbacks are replaced under one lock. Either may be empty: the callers below test them
// before use.
void CompteDuPoste::brancher_le_local(std::function<bool()> local_disponible, std::function<void()> prechauffer) {
  std::lock_guard verrou(verrou_);
  local_disponible_ = std::move(local_disponible);
  prechauffer_ = std::move(prechauffer);
}

bool CompteDuPoste::local_disponible() {
  // The callback is copied under the lock and called outside it. std::mutex is not recursive, so a
  // callback that came back into this object while the lock was held would block on itself.
  std::function<bool()> disponible;
  {
    std::lock_guard verrou(verrou_);
    disponible = local_disponible_;
  }
  // An empty callback counts as no local model; calling it would throw std::bad_function_call.
  return disponible && disponible();
}

void CompteDuPoste::prechauffer() {
  std::function<void()> prechauffer;
  {
    std::lock_guard verrou(verrou_);
    prechauffer = prechauffer_;
  }
  if (prechauffer) prechauffer();
}

Champs CompteDuPoste::champs(const identity::EtatCompte& etat) {
  const bool local = local_disponible();
  // Both models are listed whatever the state, and `available` tells them apart: signed out with a
  // working local model gives false for the first and true for the second. Their own `efforts`
  // stay empty, as the levels are sent once at the top level.
  Json modeles = Json::array({
      Json{{"id", std::string(MODELE_PAR_DEFAUT)},
           {"label", "En ligne"},
           {"description", "Sur les serveurs d'Orvalin : le plus riche et le plus rapide"},
           {"local", false},
           {"efforts", Json::array()},
           {"available", etat.connecte}},
      Json{{"id", std::string(MODELE_LOCAL)},
           {"label", "Local"},
           {"description", "Sur cet ordinateur : rien ne quitte votre PC ; plus lent"},
           {"local", true},
           {"efforts", Json::array()},
           {"available", local}},
  });
  Json efforts = Json::array();
  for (auto e : EFFORTS) efforts.push_back(std::string(e));
  return Json{{"connected", etat.connecte},
              {"email", etat.email ? Json(*etat.email) : Json(nullptr)},
              {"code_required", etat.code_attendu},
              {"login_pending", etat.attente},
              {"conditions_required", etat.conditions},
              {"conditions_url", compte_->url_cgu()},
              {"model", reglages_->modele()},
              {"models", std::move(modeles)},
              {"effort", reglages_->effort()},
              {"efforts", std::move(efforts)},
              {"mode", reglages_->mode()}};
}

Champs CompteDuPoste::champs_ou_refus(commun::Resultat<identity::EtatCompte> resultat) {
  // The account's refusals are sentences for the user that never repeat the password.
  if (!resultat.ok()) throw ErreurDeCommande::de(CodeErreur::login_failed, resultat.erreur().message);
  return champs(*resultat);
}

// Reads the account again at each call, so the setters that end with it answer with the state
// after their change.
Champs CompteDuPoste::etat() { return champs(compte_->etat()); }

bool CompteDuPoste::connecte() { return compte_->etat().connecte; }

Champs CompteDuPoste::connecter(const std::string& email, const std::string& mot_de_passe) {
  return champs_ou_refus(compte_->connecter(email, mot_de_passe));
}

Champs CompteDuPoste::valider_code(const std::string& code) { return champs_ou_refus(compte_->valider_code(code)); }

std::optional<Champs> CompteDuPoste::connecter_google() {
  auto resultat = compte_->connecter_google();
  // An interrupted sign-in is told apart from a refused one: it gives no fields at all, whereas
  // other failures go on to champs_ou_refus and throw login_failed.
  if (!resultat.ok() && resultat.erreur().code == identity::CONNEXION_INTERROMPUE) return std::nullopt;
  return champs_ou_refus(std::move(resultat));
}

Champs CompteDuPoste::annuler_connexion() { return champs(compte_->annuler_connexion()); }

Champs CompteDuPoste::accepter_conditions() { return champs_ou_refus(compte_->accepter_conditions()); }

Champs CompteDuPoste::deconnecter() { return champs(compte_->deconnecter()); }

// Checks the values given by the caller, then fills each missing one from the settings. With a
// model given and no effort, the result pairs that model with the stored effort.
ModeleEtEffort CompteDuPoste::choix(const std::optional<std::string>& modele,
                                    const std::optional<std::string>& effort) {
  if (modele && !est_un_modele(*modele)) throw ErreurDeCommande::commande_invalide("modèle inconnu : " + *modele);
  if (effort && !est_un_effort(*effort))
    throw ErreurDeCommande::commande_invalide("niveau d'effort inconnu : " + *effort);
  return {modele ? *modele : reglages_->modele(), effort ? *effort : reglages_->effort()};
}

ModeleEtEffort CompteDuPoste::pour_une_run(const std::optional<std::string>& modele,
                                           const std::optional<std::string>& effort) {
  // The replacement below applies to this run alone: the settings keep the hub model, and the
  // effort is left as chosen. With no local model either, the hub model is returned unchanged.
  ModeleEtEffort retenu = choix(modele, effort);
  // Signed out, a hub model cannot answer: the model of this computer does
  // when it is there.
  if (est_un_modele_du_hub(retenu.modele) && !connecte() && local_disponible())
    retenu.modele = std::string(MODELE_LOCAL);
  return retenu;
}

Champs CompteDuPoste::choisir_modele(const std::string& modele) {
  // Called for its check alone: an unknown model throws here, before the settings are touched. The
  // warming comes after the write so that its callback finds the new model in the settings.
  choix(modele, std::nullopt);
  reglages_->changer("modele", modele);
  prechauffer();
  return etat();
}

Champs CompteDuPoste::choisir_effort(const std::string& effort) {
  if (!est_un_effort(effort)) throw ErreurDeCommande::commande_invalide("niveau d'effort inconnu : " + effort);
  reglages_->changer("effort", effort);
  return etat();
}

Champs CompteDuPoste::choisir_mode(const std::string& mode) {
  if (!est_un_mode(mode)) throw ErreurDeCommande::commande_invalide("mode inconnu : " + mode);
  reglages_->changer("mode", mode);
  return etat();
}

std::shared_ptr<kernel::PortLLM> CompteDuPoste::llm_pour_une_run(const std::optional<std::string>& modele,
                                                                 const std::optional<std::string>& effort) {
  if (modele && !est_un_modele_du_hub(*modele)) return nullptr;
  if (!connecte()) return nullptr;
  llm::ReglagesHub reglages;
  reglages.adresse = adresse_du_hub_;
  // The closures below hold their own reference to the settings instead of capturing `this`, so
  // they stay valid if the client outlives this object.
  const std::shared_ptr<Reglages> du_poste = reglages_;
  if (modele) {
    // A given model is copied into the closure and stays fixed for the client's life, even if the
    // settings change meanwhile.
    reglages.modele = [m = *modele] { return m; };
  } else {
    reglages.modele = [du_poste] { return du_poste->modele(); };
  }
  if (effort) {
    reglages.effort = [e = *effort] { return e; };
  } else {
    reglages.effort = [du_poste] { return du_poste->effort(); };
  }
  return fabrique_(jetons_, std::move(reglages));
}

// Unlike JetonsDuCompte::acces, a token that cannot be obtained is not an error here: the caller
// gets nothing, just as when signed out.
std::optional<std::string> CompteDuPoste::jeton_d_acces() {
  if (!connecte()) return std::nullopt;
  auto jeton = compte_->jetons()->acces();
  if (!jeton.ok()) return std::nullopt;
  return std::move(jeton).valeur();
}

}  // namespace orvalin::api
