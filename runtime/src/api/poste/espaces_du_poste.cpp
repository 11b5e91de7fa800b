/*
 * Answers the contract's workspace commands: which workspace is active, moving to another one, its
 * administration, its shared files and its company profile. The active workspace comes from the
 * session's access token, so a move asks the session for a new token, then stops the file
 * synchronisation, forgets the former files and announces the new folder. Changes go to the
 * service by route name; a refusal becomes an `ErreurDeCommande`, and a successful command is
 * usually answered with a state read afterwards. `verrou_` guards the last workspace and token
 * read, `verrou_du_fil_` the start and the join of the synchronisation thread.
 */
#include "api/poste/espaces_du_poste.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "api/contrat/contrat_v1.hpp"

namespace orvalin::api {

namespace {

using identity::Droits;
using identity::ErreurService;

std::shared_ptr<spdlog::logger> journal_des_espaces() { return commun::journal("orvalin.api.espaces"); }

constexpr const char* HORS_D_UN_ESPACE_PARTAGE = "Cette action se fait dans un espace partagé.";
constexpr const char* GESTE_INTERDIT = "Votre rôle ne permet pas ce geste dans cet espace.";
constexpr const char* CHANGEMENT_MANQUE = "Le changement d'espace n'a pas abouti. Réessayez.";

// Anchored at both ends: "#1A2b3C" passes, "#FFF" and "red" do not. The static is built on the
// first call and shared by the later ones.
const commun::Motif& motif_de_couleur() {
  static const commun::Motif m("^#[0-9A-Fa-f]{6}$");
  return m;
}
const commun::Motif& motif_d_adresse() {
  static const commun::Motif m(R"(^[^@\s]+@[^@\s]+\.[^@\s]+$)");
  return m;
}
// The roles an invitation may carry. "owner" is left out, so ownership cannot be given this way; a
// custom role needs 1 to 64 characters after "custom:".
const commun::Motif& motif_de_role() {
  static const commun::Motif m("^(admin|member|guest|custom:[A-Za-z0-9_-]{1,64})$");
  return m;
}

// Absent, null, non-string and empty values all come back as the empty string, so callers test
// `empty()` for "not given". A number is not converted: {"id": 12} reads as "".
std::string texte_de(const Champs& objet, std::string_view cle) {
  if (!objet.is_object()) return {};
  const auto it = objet.find(std::string(cle));
  return it != objet.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Tells whether the key is present, whatever its value: an explicit null counts as given. `gerer`
// relies on this to pass a null on or to read it as a cap removed.
bool donne(const Champs& champs, std::string_view cle) {
  return champs.is_object() && champs.contains(std::string(cle));
}

// A refusal of the workspace service as the contract answers it. A token
// that cannot be had is a failure of the sign-in, not a refusal.
ErreurDeCommande refus_du_service(const ErreurService& e) {
  // Only these three codes go through as they are. Another known code, or one the contract does
  // not know, is answered as `unavailable` with the service's message kept.
  if (const auto code = code_d_erreur(e.code);
      code && (*code == CodeErreur::forbidden || *code == CodeErreur::not_found || *code == CodeErreur::unavailable))
    return ErreurDeCommande::de(*code, e.message);
  return ErreurDeCommande::de(CodeErreur::unavailable, e.message);
}

// Unwraps a service answer or throws the refusal, so the code after a call runs only when the
// service accepted it. Reads that must survive a failure, as in `etat` or `administration`, test
// `ok()` themselves instead.
template <typename T>
T ou_refus(identity::ResultatService<T> r) {
  if (!r.ok()) throw refus_du_service(r.erreur());
  return std::move(r).valeur();
}

// The contract's `Espace` fields of a record, held to the contract's limits:
// a name or role cut to 80 characters, a colour that is not "#RRGGBB"
// replaced by the default one.
Champs espace_sur(const Champs& e) {
  std::string couleur = texte_de(e, "color");
  if (!motif_de_couleur().trouve_dans(couleur)) couleur = std::string(identity::COULEUR_D_ESPACE);
  // Any kind other than "team" becomes "personal", which is the narrower reading: `gerer` and
  // `gerer_fichiers` refuse to act outside a team.
  return Champs{{"id", std::string(commun::premiers_points(texte_de(e, "id"), 64))},
                {"kind", texte_de(e, "kind") == "team" ? "team" : "personal"},
                {"name", std::string(commun::premiers_points(texte_de(e, "name"), 80))},
                {"color", couleur},
                {"role", std::string(commun::premiers_points(texte_de(e, "role"), 80))}};
}

Champs public_de(const EspaceActif& e) { return espace_sur(e.forme_publique()); }

}  // namespace

// What `gerer` looks up for an action: the right needed, the service route, the parameters that
// must be filled, the body fields let through, and the notice shown afterwards. No right means
// that every member of the team may do it; no body list means that the call is sent without a
// body.
const std::vector<Geste>& GESTES() {
  using V = std::vector<std::string_view>;
  // Three actions share the route `modifier_membre` under different rights, so each lists its own
  // body field alone. With "billing" added to `set_member_role`, a holder of `manage_members`
  // could change who pays without `manage_billing`.
  static const std::vector<Geste> gestes{
      {"invite", &Droits::manage_members, "inviter", {}, V{"emails", "role", "share_credits"}, "Invitations envoyées."},
      {"resend_invitation", &Droits::manage_members, "renvoyer_invitation", {"invitation_id"}, std::nullopt,
       "Invitation renvoyée."},
      {"revoke_invitation", &Droits::manage_members, "revoquer_invitation", {"invitation_id"}, std::nullopt,
       "Invitation révoquée."},
      {"set_member_role", &Droits::manage_members, "modifier_membre", {"user_id"}, V{"role"}, "Rôle changé."},
      {"set_member_billing", &Droits::manage_billing, "modifier_membre", {"user_id"}, V{"billing"},
       "Paiement des crédits changé."},
      {"set_member_cap", &Droits::manage_billing, "modifier_membre", {"user_id"}, V{"credit_cap_cents"},
       "Plafond changé."},
      {"remove_member", &Droits::manage_members, "retirer_membre", {"user_id"}, std::nullopt,
       "Membre retiré de l'espace."},
      {"create_role", &Droits::manage_roles, "creer_role", {}, V{"name", "base", "permissions", "agents"},
       "Rôle créé."},
      {"update_role", &Droits::manage_roles, "modifier_role", {"role_id"}, V{"name", "base", "permissions", "agents"},
       "Rôle enregistré."},
      {"delete_role", &Droits::manage_roles, "supprimer_role", {"role_id"}, std::nullopt, "Rôle supprimé."},
      {"set_budget", &Droits::manage_billing, "modifier_budget", {}, V{"budget_cents"}, "Budget enregistré."},
      {"answer_credit_request", &Droits::manage_billing, "repondre_demande", {"request_id"}, V{"approve"},
       "Demande traitée."},
      {"request_credits", nullptr, "demander_des_credits", {}, V{"amount_cents", "reason"},
       "Demande envoyée aux administrateurs."},
  };
  return gestes;
}

// Flattens a membership record into an `Espace`, whether its fields sit at the top or under
// "space". For example {"enterprise_id": "e1", "space_role": "admin", "space": {"kind": "team",
// "name": "Atelier"}} gives id "e1", kind "team", name "Atelier", role "admin" and the default
// colour.
Champs espace_public(const Champs& adhesion) {
  Champs e = adhesion.is_object() ? adhesion : Champs::object();
  // Fields of the nested "space" overwrite those of the same name in the membership.
  if (e.contains("space") && e["space"].is_object())
    for (const auto& [cle, valeur] : e["space"].items()) e[cle] = valeur;
  // Read from the membership itself and applied after the merge, so that it wins over a "role"
  // brought by the nested object.
  const std::string role_d_espace = texte_de(adhesion, "space_role");
  if (!role_d_espace.empty()) e["role"] = role_d_espace;
  std::string id = texte_de(e, "id");
  if (id.empty()) id = texte_de(e, "enterprise_id");
  const bool equipe = texte_de(e, "kind") == "team";
  std::string nom = texte_de(e, "name");
  if (nom.empty()) nom = texte_de(e, "enterprise_name");
  if (nom.empty()) nom = "Mon espace";
  std::string role = texte_de(e, "role");
  // Without a stated role, a team gives the modest "member", while a personal space belongs to its
  // user.
  if (role.empty()) role = equipe ? "member" : "owner";
  return espace_sur(Champs{{"id", id},
                           {"kind", equipe ? "team" : "personal"},
                           {"name", nom},
                           {"color", texte_de(e, "color")},
                           {"role", role}});
}

// Accepts a bare array or an object holding the array under one of `cles`; the first key, in the
// order given, whose value is an array wins. Elements that are not objects are dropped, and an
// answer of another shape gives an empty array, so callers can iterate without checking.
Champs liste_de(const Champs& reponse, std::initializer_list<std::string_view> cles) {
  const Champs* liste = reponse.is_array() ? &reponse : nullptr;
  if (!liste && reponse.is_object())
    for (const auto cle : cles) {
      const auto it = reponse.find(std::string(cle));
      if (it != reponse.end() && it->is_array()) {
        liste = &*it;
        break;
      }
    }
  Champs objets = Champs::array();
  if (liste)
    for (const auto& element : *liste)
      if (element.is_object()) objets.push_back(element);
  return objets;
}

EspacesDuPoste::EspacesDuPoste(DependancesDesEspaces dependances) : d_(std::move(dependances)) {}

// The synchronisation thread captures `this`, so it has to be joined before the members go;
// destroying a `std::thread` that is still joinable would also end the process.
EspacesDuPoste::~EspacesDuPoste() { fermer(); }

// --- The active workspace ----------------------------------------------------

void EspacesDuPoste::annoncer(const EspaceActif& espace) {
  // The comparison is on the folder, not on the whole workspace: a changed role or name updates
  // `dernier_` without calling `au_changement`.
  bool change = false;
  {
    std::lock_guard garde(verrou_);
    dernier_ = espace;
    if (dossier_annonce_ != espace.dossier()) {
      dossier_annonce_ = espace.dossier();
      change = true;
    }
  }
  // Called once `verrou_` is released, so the callback may itself ask for `actif()`. The folder is
  // already recorded by then, and that inner call finds no change to announce.
  if (change && d_.au_changement) d_.au_changement(espace);
}

EspaceActif EspacesDuPoste::actif() {
  if (!d_.connecte || !d_.connecte()) {
    // Signed out, the user falls back to the personal workspace. `dernier_` is then emptied,
    // because `annoncer` has just filled it, so that no remembered workspace is left for the
    // failed-token path below.
    annoncer(identity::MON_ESPACE);
    std::lock_guard garde(verrou_);
    dernier_.reset();
    return identity::MON_ESPACE;
  }
  auto jeton = d_.client->session().acces();
  if (!jeton.ok()) {
    // A token that cannot be had for now does not move the user: the last workspace is kept,
    // nothing is announced, and the personal one is given only when none is remembered.
    journal_des_espaces()->info("jeton indisponible : dernier espace connu");
    std::lock_guard garde(verrou_);
    return dernier_.value_or(identity::MON_ESPACE);
  }
  EspaceActif espace;
  {
    // Decoding the token runs for every access decision: the last one read is kept.
    std::lock_guard garde(verrou_);
    // The token is the cache key: a renewed token differs from the last one read and is decoded
    // again, which is how changed rights or a changed workspace are picked up.
    if (*jeton != jeton_lu_) {
      espace_du_jeton_lu_ = identity::espace_du_jeton(*jeton);
      jeton_lu_ = *jeton;
    }
    espace = espace_du_jeton_lu_;
  }
  // Announced on each read and not only from `entrer`, so a token that names another folder is
  // noticed here as well.
  annoncer(espace);
  return espace;
}

// Without a shared-file store there is nothing to serve, and the answer is empty rather than an
// error.
std::vector<std::string> EspacesDuPoste::chemins_servis() {
  return d_.fichiers_partages ? d_.fichiers_partages->chemins_servis() : std::vector<std::string>{};
}

std::vector<kernel::Message> EspacesDuPoste::contexte() {
  return d_.fichiers_partages ? d_.fichiers_partages->contexte() : std::vector<kernel::Message>{};
}

// --- Workspaces --------------------------------------------------------------

Champs EspacesDuPoste::etat() {
  const EspaceActif espace = actif();
  const bool connecte = d_.connecte && d_.connecte();
  // The active workspace alone stands in for the list until the service has answered, so "spaces"
  // is not empty even offline or after a failed read.
  Champs champs{{"active", public_de(espace)},
                {"perms", espace.droits.forme_publique()},
                {"spaces", Champs::array({public_de(espace)})},
                {"invitations", Champs::array()},
                {"connected", connecte}};
  if (!connecte) return champs;
  // A failed read does not throw: the state gathered so far is returned with the service's message
  // as "warning". The invitations are therefore not asked for when the memberships fail.
  auto adhesions = d_.client->appeler("espaces");
  if (!adhesions.ok()) {
    champs["warning"] = adhesions.erreur().message;
    return champs;
  }
  Champs espaces = Champs::array();
  for (const auto& adhesion : liste_de(*adhesions, {"spaces", "memberships"})) {
    Champs e = espace_public(adhesion);
    // A record without an id could not be chosen in `changer`, which finds a workspace by its id.
    if (!e["id"].get<std::string>().empty()) espaces.push_back(std::move(e));
  }
  if (!espaces.empty()) champs["spaces"] = std::move(espaces);
  auto invitations = d_.client->appeler("invitations_recues");
  if (!invitations.ok()) {
    champs["warning"] = invitations.erreur().message;
    return champs;
  }
  champs["invitations"] = liste_de(*invitations, {"invitations"});
  return champs;
}

// Moves the session to the workspace `id`, or to the personal one when there is none. Nothing
// local is touched until the new token is there, so a refused move leaves the user where they
// were.
void EspacesDuPoste::entrer(const std::optional<std::string>& id) {
  auto jeton = d_.client->changer_de_contexte(id);
  if (!jeton.ok()) {
    const ErreurService& e = jeton.erreur();
    const auto code = code_d_erreur(e.code);
    if (code && (*code == CodeErreur::forbidden || *code == CodeErreur::not_found || *code == CodeErreur::unavailable))
      throw ErreurDeCommande::de(*code, e.message);
    // For the other codes the service's message goes to the journal, and the user gets a plain
    // sentence instead.
    journal_des_espaces()->warn("changement d'espace refusé : {}", e.message);
    throw ErreurDeCommande::de(CodeErreur::unavailable, CHANGEMENT_MANQUE);
  }
  const EspaceActif espace = identity::espace_du_jeton(*jeton);
  // A synchronisation of the former workspace must not serve its files here.
  fermer();
  // Has to follow the join in `fermer`: a thread still reading could bring the former files back
  // after they were forgotten.
  if (d_.fichiers_partages) d_.fichiers_partages->oublier();
  // Uses the workspace decoded from the new token, not the `id` asked for. Recording its folder
  // now also keeps the next `actif()` from announcing the same move again.
  annoncer(espace);
  if (d_.changer_d_historique) d_.changer_d_historique(espace.dossier());
}

Champs EspacesDuPoste::changer(const std::string& id) {
  if (!d_.connecte || !d_.connecte())
    throw ErreurDeCommande::de(CodeErreur::login_failed, "Connectez-vous pour rejoindre un espace partagé.");
  // The id is checked against a list read at this moment, not one the caller held, so a workspace
  // the user has left is refused before any change of token.
  const Champs liste = etat()["spaces"];
  const auto it = std::find_if(liste.begin(), liste.end(), [&](const Champs& e) { return e["id"] == id; });
  if (it == liste.end())
    throw ErreurDeCommande::de(CodeErreur::not_found, "Cet espace n'existe plus ou vous n'en êtes plus membre.");
  // The personal space is entered without an id; only a team is named to the session.
  entrer((*it)["kind"] == "personal" ? std::nullopt : std::optional<std::string>(id));
  return etat();
}

Champs EspacesDuPoste::creer(const std::string& nom, const std::string& couleur) {
  if (!d_.connecte || !d_.connecte())
    throw ErreurDeCommande::de(CodeErreur::login_failed, "Connectez-vous pour créer un espace partagé.");
  const Champs reponse = ou_refus(d_.client->appeler("creer_espace", Champs{{"name", identity::rogner(nom)}, {"color", couleur}}));
  const std::string id = texte_de(reponse, "id");
  // The new workspace is entered at once. When the answer carries no id, the user stays in the
  // present one and simply gets a fresh state.
  if (!id.empty()) entrer(id);
  return etat();
}

Champs EspacesDuPoste::rejoindre(const std::string& invitation) {
  const Champs reponse =
      ou_refus(d_.client->appeler("accepter_invitation", Champs::object(), {{"invitation_id", invitation}}));
  // The joined workspace may be named by either field; "enterprise_id" is tried first. With
  // neither, the invitation is accepted but the active workspace stays the same.
  std::string id = texte_de(reponse, "enterprise_id");
  if (id.empty()) id = texte_de(reponse, "space_id");
  if (!id.empty()) entrer(id);
  return etat();
}

// --- Administration ----------------------------------------------------------

Champs EspacesDuPoste::administration(const std::optional<std::string>& avis) {
  // The sections allowed by the user's rights and the kind of workspace decide what is read, so no
  // call is made for a section that is not shown.
  const EspaceActif espace = actif();
  const std::vector<std::string> sections = espace.droits.sections(espace.kind);
  Champs champs{{"space", public_de(espace)},
                {"role", espace.role},
                {"perms", espace.droits.forme_publique()},
                {"sections", sections}};
  if (avis) champs["notice"] = *avis;
  const identity::Parametres espace_id{{"space_id", espace.id}};
  // Reads one list into `champs[champ]`. On failure the service's message replaces `avis` as the
  // notice, the field stays absent, and the false result stops the loop over the sections.
  const auto lire = [&](std::string_view route, std::initializer_list<std::string_view> cles, const char* champ) {
    auto reponse = d_.client->appeler(route, std::nullopt, espace_id);
    if (!reponse.ok()) {
      champs["notice"] = reponse.erreur().message;
      return false;
    }
    champs[champ] = liste_de(*reponse, cles);
    return true;
  };
  for (const auto& section : sections) {
    bool lu = true;
    if (section == "members") lu = lire("membres", {"members"}, "members");
    if (section == "roles") lu = lire("roles", {"roles"}, "roles");
    if (section == "invitations") lu = lire("invitations", {"invitations"}, "invitations");
    if (section == "credits") {
      // A read the service does not offer yet hides nothing else.
      auto credits = d_.client->appeler("credits", std::nullopt, espace_id);
      // A failure here leaves an empty object and is not reported; only the credit requests read
      // next can stop the loop.
      champs["credits"] = credits.ok() && credits->is_object() ? *credits : Champs::object();
      lu = lire("demandes_de_credits", {"requests", "credit_requests"}, "credit_requests");
    }
    if (!lu) break;
  }
  return champs;
}

// Checks run from the general to the particular: a team workspace, a known action, the right, then
// the parameters. The service is called only when all have passed. The answer is the
// administration state read again after the change.
Champs EspacesDuPoste::gerer(const std::string& action, const Champs& champs) {
  const EspaceActif espace = actif();
  if (espace.kind != "team") throw ErreurDeCommande::de(CodeErreur::forbidden, HORS_D_UN_ESPACE_PARTAGE);
  const Droits& droits = espace.droits;
  identity::Parametres parametres{{"space_id", espace.id}};

  // Handled before the table because its input needs more than a presence check: addresses are
  // normalised, checked and deduplicated, and the role has a default.
  if (action == "invite") {
    if (!droits.manage_members)
      throw ErreurDeCommande::de(CodeErreur::forbidden, "Votre rôle ne permet pas d'inviter dans cet espace.");
    std::vector<std::string> adresses;
    std::vector<std::string> invalides;
    if (donne(champs, "emails") && champs["emails"].is_array())
      for (const auto& e : champs["emails"]) {
        if (!e.is_string()) continue;
        const std::string adresse = identity::normaliser_email(e.get<std::string>());
        if (adresse.empty()) continue;
        if (!motif_d_adresse().trouve_dans(adresse)) {
          invalides.push_back(adresse);
        } else if (std::find(adresses.begin(), adresses.end(), adresse) == adresses.end()) {
          // Compared after normalising, so two spellings that normalise alike send a single
          // invitation.
          adresses.push_back(adresse);
        }
      }
    // One bad address stops the whole batch, so no invitation leaves while others are refused. The
    // message lists the bad ones, or says "aucune adresse" when nothing usable was given.
    if (!invalides.empty() || adresses.empty())
      throw ErreurDeCommande::commande_invalide("Adresse invalide : " +
                                                (invalides.empty() ? std::string("aucune adresse")
                                                                   : commun::joindre(invalides, ", ")));
    std::string role = texte_de(champs, "role");
    if (role.empty()) role = "member";
    if (!motif_de_role().trouve_dans(role))
      throw ErreurDeCommande::commande_invalide("Ce rôle ne se donne pas par invitation.");
    // Sharing credits takes `manage_billing` on top of the right to invite. Without it the
    // invitations still go out, with `share_credits` false.
    const bool partager = donne(champs, "share_credits") && champs["share_credits"] == true && droits.manage_billing;
    ou_refus(d_.client->appeler("inviter", Champs{{"emails", adresses}, {"role", role}, {"share_credits", partager}},
                                parametres));
    return administration("Invitations envoyées.");
  }

  const auto& gestes = GESTES();
  const auto geste = std::find_if(gestes.begin(), gestes.end(), [&](const Geste& g) { return g.action == action; });
  if (geste == gestes.end()) throw ErreurDeCommande::commande_invalide("action inconnue : " + action);
  // `droit` points to a boolean member of `Droits`, read here on the active workspace's rights; a
  // null one skips the check.
  if (geste->droit && !(droits.*(geste->droit))) throw ErreurDeCommande::de(CodeErreur::forbidden, GESTE_INTERDIT);
  if (action == "set_member_role" && texte_de(champs, "role") == "owner")
    throw ErreurDeCommande::commande_invalide("Le rôle de Propriétaire ne se donne pas ici.");
  std::vector<std::string> manquants;
  // Each parameter must be a non-empty string, so a numeric id counts as missing. All the missing
  // names are gathered before refusing, to report them in one message.
  for (const auto nom : geste->parametres) {
    const std::string valeur = texte_de(champs, nom);
    if (valeur.empty()) manquants.emplace_back(nom);
    parametres[std::string(nom)] = valeur;
  }
  if (!manquants.empty())
    throw ErreurDeCommande::commande_invalide(action + " : " + commun::joindre(manquants, ", ") + " manquant");
  std::optional<Champs> corps;
  if (geste->corps) {
    corps = Champs::object();
    // Only the listed fields are copied, and only those given: an absent field stays absent
    // instead of being sent as null.
    for (const auto nom : *geste->corps)
      if (donne(champs, nom)) (*corps)[std::string(nom)] = champs[std::string(nom)];
    // No cap is a request of its own for the service. A cap of 5000 is sent as
    // {"credit_cap_cents": 5000}, a null or absent one as {"clear_credit_cap": true}; 0 is
    // neither, and stays a cap of zero.
    if (action == "set_member_cap" && (!corps->contains("credit_cap_cents") || (*corps)["credit_cap_cents"].is_null()))
      corps = Champs{{"clear_credit_cap", true}};
  }
  ou_refus(d_.client->appeler(geste->route, corps, parametres));
  return administration(std::string(geste->avis));
}

// --- Shared files ------------------------------------------------------------

Champs EspacesDuPoste::base_des_fichiers(const EspaceActif& espace, const std::vector<std::string>& refus,
                                         const std::optional<std::string>& avis) const {
  // The three lists start empty so that the answer has the same shape even when there is no
  // library to read; `completer` then fills in what is served.
  Champs champs{{"space", public_de(espace)},
                {"can_manage", espace.droits.manage_library},
                {"can_publish", espace.droits.publish},
                {"folders", Champs::array()},
                {"documents", Champs::array()},
                {"shares", Champs::array()},
                {"refused", refus}};
  if (avis) champs["notice"] = *avis;
  return champs;
}

namespace {

// The library's fields of a served state over the base fields.
void completer(Champs& champs, const Champs& etat) {
  // Copies a field only when it has the expected type, so a partial state leaves the empty lists
  // of the base in place. "usage" has no default and may be missing.
  for (const char* cle : {"folders", "documents", "shares"})
    if (etat.contains(cle) && etat[cle].is_array()) champs[cle] = etat[cle];
  if (etat.contains("usage") && etat["usage"].is_object()) champs["usage"] = etat["usage"];
}

// Gives "plan.pdf : trop lourd" for a name with a reason, and the name alone without one.
// `gerer_fichiers` uses the second form to pass on sentences that are already complete.
std::vector<std::string> phrases_de(const std::vector<Refus>& refus) {
  std::vector<std::string> phrases;
  for (const auto& r : refus) phrases.push_back(r.reason.empty() ? r.name : r.name + " : " + r.reason);
  return phrases;
}

}  // namespace

Champs EspacesDuPoste::fichiers(bool synchroniser, const std::vector<Refus>& refus,
                                const std::optional<std::string>& avis) {
  const EspaceActif espace = actif();
  Champs champs = base_des_fichiers(espace, phrases_de(refus), avis);
  // Outside a team there is no shared library: the answer carries the common files instead, with
  // empty lists when the callback is absent or leaves a field out.
  if (espace.kind != "team") {
    Champs communs = d_.fichiers_communs ? d_.fichiers_communs() : Champs::object();
    champs["common_files"] = Champs{{"files", communs.contains("files") ? communs["files"] : Champs::array()},
                                    {"missing", communs.contains("missing") ? communs["missing"] : Champs::array()}};
    return champs;
  }
  if (!d_.fichiers_partages) return champs;
  if (synchroniser) {
    // The downloads run on a thread of their own: stop and approvals never
    // wait behind them. The answer is what is served now.
    synchroniser_en_fond(espace);
    completer(champs, d_.fichiers_partages->etat());
    return champs;
  }
  // A plain read is made on the caller's thread. If it fails, the last served state is shown, and
  // the error takes the place of `avis` as the notice.
  auto etat = d_.fichiers_partages->lire(*d_.client, espace, false);
  if (etat.ok()) {
    completer(champs, *etat);
  } else {
    completer(champs, d_.fichiers_partages->etat());
    champs["notice"] = etat.erreur().message;
  }
  return champs;
}

// Starts at most one synchronisation at a time. Its result does not come back to the caller but is
// published as a `space_files` event.
void EspacesDuPoste::synchroniser_en_fond(const EspaceActif& espace) {
  std::lock_guard garde(verrou_du_fil_);
  if (en_cours_.load()) return;  // the synchronisation under way answers for this one too
  // A finished thread stays joinable until it is joined, and assigning over a joinable
  // `std::thread` ends the process. The join is short, since `en_cours_` is already false.
  if (fil_.joinable()) fil_.join();
  // Both flags are set before the thread exists: the stop left by an earlier `fermer` would
  // otherwise cancel it at once, and `au_repos` could answer true while it starts.
  arret_.store(false);
  en_cours_.store(true);
  // `espace` is captured by copy because the caller's object may be gone before the downloads end.
  // The callbacks run on this thread, so they must not call `fermer` or change workspace, which
  // would make the thread wait for itself.
  fil_ = std::thread([this, espace] {
    auto etat = d_.fichiers_partages->lire(*d_.client, espace, true, [this] { return arret_.load(); });
    // Once stopped, nothing is published: the result may belong to a workspace the user has just
    // left.
    if (!arret_.load()) {
      Champs champs = base_des_fichiers(espace, {}, std::nullopt);
      if (etat.ok()) {
        completer(champs, *etat);
      } else {
        completer(champs, d_.fichiers_partages->etat());
        champs["notice"] = etat.erreur().message;
      }
      if (etat.ok() && d_.apres_synchronisation) d_.apres_synchronisation();
      champs["type"] = "space_files";
      // An exception leaving the thread function would end the process, so a failed publication is
      // only logged, and `en_cours_` is still cleared below.
      try {
        if (d_.publier) d_.publier(champs);
      } catch (const std::exception& e) {
        journal_des_espaces()->warn("fichiers de l'espace non publiés : {}", commun::texte_d_exception(e));
      }
    }
    en_cours_.store(false);
  });
}

// Raises the stop flag before joining, so that `lire`, which is given that flag to poll, can end
// early. It may be called several times or with no thread started; the flag stays up until the
// next synchronisation.
void EspacesDuPoste::fermer() {
  std::lock_guard garde(verrou_du_fil_);
  arret_.store(true);
  if (fil_.joinable()) fil_.join();
}

// Becomes true after the event has been published or dropped, as clearing the flag is the thread's
// last step.
bool EspacesDuPoste::au_repos() const { return !en_cours_.load(); }

Champs EspacesDuPoste::gerer_fichiers(const std::string& action, const Champs& champs) {
  const EspaceActif espace = actif();
  if (espace.kind != "team") throw ErreurDeCommande::de(CodeErreur::forbidden, HORS_D_UN_ESPACE_PARTAGE);
  const identity::Parametres parametres{{"space_id", espace.id}};
  // Copies the named fields that were given into the request body, without checking their values;
  // absent ones are left out.
  const auto garder = [&](Champs& corps, std::initializer_list<const char*> cles) {
    for (const char* cle : cles)
      if (donne(champs, cle)) corps[cle] = champs[cle];
  };

  if (action == "request_access") {
    Champs corps = Champs::object();
    garder(corps, {"resource", "resource_id", "message"});
    ou_refus(d_.client->appeler("demander_l_acces", corps, parametres));
    return fichiers(false, {}, "Demande d'accès envoyée aux administrateurs.");
  }
  if (action == "create_folder") {
    if (!espace.droits.manage_library)
      throw ErreurDeCommande::de(CodeErreur::forbidden, "Votre rôle ne permet pas de créer un dossier ici.");
    const std::string nom = identity::rogner(texte_de(champs, "name"));
    if (nom.empty()) throw ErreurDeCommande::commande_invalide("Le nom du dossier ne peut pas être vide.");
    Champs corps{{"name", nom}};
    garder(corps, {"parent_id"});
    ou_refus(d_.client->appeler("creer_dossier", corps, parametres));
    return fichiers(false, {}, "Dossier créé.");
  }
  if (action == "upload" || action == "publish") {
    if (action == "publish" && !espace.droits.publish)
      throw ErreurDeCommande::de(CodeErreur::forbidden, "Votre rôle ne permet pas de publier dans cet espace.");
    const std::string dossier = texte_de(champs, "folder_id");
    if (dossier.empty()) throw ErreurDeCommande::commande_invalide("Choisissez le dossier où déposer.");
    std::vector<std::filesystem::path> chemins;
    if (donne(champs, "paths") && champs["paths"].is_array())
      for (const auto& p : champs["paths"])
        if (p.is_string()) chemins.emplace_back(p.get<std::string>());
    // A single "path" is added to those of "paths", so both forms can be used in one command.
    if (const std::string seul = texte_de(champs, "path"); !seul.empty()) chemins.emplace_back(seul);
    const std::vector<std::string> refus = spaces::FichiersDeLEspace::deposer(*d_.client, espace, dossier, chemins);
    std::vector<Refus> refus_du_port;
    // `deposer` returns whole sentences; with an empty reason `phrases_de` shows them unchanged.
    // Files refused this way do not fail the command: they appear under "refused" in the answer.
    for (const auto& r : refus) refus_du_port.push_back(Refus{r, ""});
    return fichiers(false, refus_du_port,
                    action == "publish" ? std::optional<std::string>("Publié dans l'espace.") : std::nullopt);
  }
  if (action == "share") {
    // Stays null until a member or a role is found, which is what the check below tests. When both
    // are given, the member wins.
    Champs principal;
    if (const std::string membre = texte_de(champs, "user_id"); !membre.empty()) {
      principal = Champs{{"user", membre}};
    } else if (const std::string role = texte_de(champs, "role"); !role.empty()) {
      principal = Champs{{"role", role}};
    }
    const std::string ressource = texte_de(champs, "resource_id");
    if (principal.is_null() || ressource.empty())
      throw ErreurDeCommande::commande_invalide("Partager quoi, et avec qui ? Un membre ou un rôle.");
    // By default a share is for reading a document: {"resource_id": "d4", "role": "member"} is
    // sent as resource "document", id "d4", principal {"role": "member"}, level "read".
    std::string genre = texte_de(champs, "resource");
    if (genre.empty()) genre = "document";
    std::string niveau = texte_de(champs, "level");
    if (niveau.empty()) niveau = "read";
    ou_refus(d_.client->appeler(
        "partager", Champs{{"resource", genre}, {"id", ressource}, {"principal", principal}, {"level", niveau}},
        parametres));
    return fichiers(false, {}, "Partagé.");
  }
  if (action == "unshare") {
    const std::string partage = texte_de(champs, "share_id");
    if (partage.empty()) throw ErreurDeCommande::commande_invalide("unshare : share_id manquant");
    identity::Parametres avec_partage = parametres;
    avec_partage["share_id"] = partage;
    ou_refus(d_.client->appeler("retirer_partage", std::nullopt, avec_partage));
    return fichiers(false, {}, "Partage retiré.");
  }
  throw ErreurDeCommande::commande_invalide("action inconnue : " + action);
}

// --- The workspace's company profile -----------------------------------------

Champs EspacesDuPoste::profil_de(const std::string& espace) {
  // The workspace is named by the caller and need not be the active one. A refusal throws, while
  // an answer without a profile object gives an empty object, so "no profile yet" is not an error.
  const Champs reponse = ou_refus(d_.client->appeler("profil", std::nullopt, {{"space_id", espace}}));
  return reponse.is_object() && reponse.contains("profile") && reponse["profile"].is_object() ? reponse["profile"]
                                                                                               : Champs::object();
}

void EspacesDuPoste::enregistrer_profil(const std::string& espace, const Champs& profil) {
  // The profile is sent whole under "profile", the same field that `profil_de` reads.
  ou_refus(d_.client->appeler("modifier_profil", Champs{{"profile", profil}}, {{"space_id", espace}}));
}

}  // namespace orvalin::api
