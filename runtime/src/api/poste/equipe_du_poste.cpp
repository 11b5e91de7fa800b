/*
 * Builds the team shown to the user from three sources: the members in the store, the cards of the
 * catalogue and the choices kept per member in the settings. Commands that change the team go to
 * the store first, then to the settings, and answer with the whole team read again by etat(). The
 * settings are optional, and without them a member simply has no choices. Lookups made for display
 * tolerate a card that has left the catalogue. The constructor first moves existing members off
 * retired cards.
 */
#include "api/poste/equipe_du_poste.hpp"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "api/contrat/contrat_v1.hpp"
#include "api/poste/fichiers_communs_du_poste.hpp"
#include "api/poste/texte_d_entree.hpp"
#include "api/poste/modeles.hpp"
#include "api/service/acces_et_contexte.hpp"

namespace orvalin::api {
namespace fs = std::filesystem;
using commun::JsonOrdonne;

namespace {

// Accepts "#" followed by exactly six hexadecimal digits: "#1a2B3c" passes, "#fff" fails on its
// length. The lambda takes an unsigned char because std::isxdigit is undefined for negative
// values, which a plain char can hold for non-ASCII bytes.
bool est_une_couleur(const std::string& valeur) {
  return valeur.size() == 7 && valeur[0] == '#' &&
         std::all_of(valeur.begin() + 1, valeur.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// Writes an absent value as an explicit null, so the key stays in the object.
Champs ou_nul(const std::optional<std::string>& valeur) { return valeur ? Champs(*valeur) : Champs(nullptr); }

// The store's refusals in the contract's words. Every operation goes through
// it, so that a member unknown, a refused change or a team file that cannot be
// read now each reach the user with their own code.
template <typename Operation>
auto traduire(Operation&& operation) -> decltype(operation()) {
  // Unknown members and cards get fixed sentences, while the two team errors pass on their own
  // text. An exception not listed here goes through unchanged, including an ErreurDeCommande
  // thrown by the operation itself.
  try {
    return operation();
  } catch (const agents::MembreInconnu&) {
    throw ErreurDeCommande::de(CodeErreur::not_found, MEMBRE_INCONNU);
  } catch (const agents::FicheInvalide&) {
    throw ErreurDeCommande::de(CodeErreur::not_found, FICHE_HORS_CATALOGUE);
  } catch (const agents::EquipeInvalide& e) {
    throw ErreurDeCommande::commande_invalide(e.what());
  } catch (const agents::EquipeIllisible& e) {
    throw ErreurDeCommande::de(CodeErreur::unavailable, e.what());
  }
}

bool offre(const std::vector<CorpsPropose>& corps, const std::string& id) {
  return std::any_of(corps.begin(), corps.end(), [&](const CorpsPropose& c) { return c.id == id; });
}

Champs corps_publics(const std::vector<CorpsPropose>& corps) {
  Champs liste = Champs::array();
  for (const auto& c : corps) liste.push_back(Champs{{"id", c.id}, {"name", c.name}});
  return liste;
}

// Gives the specialty that a retired card stood for, or nothing when the card is not in the alias
// table.
std::optional<std::string> specialite_de_l_ancienne(std::string_view carte) {
  for (const auto& alias : agents::ALIAS_DE_FICHE)
    if (alias.ancienne == carte) return std::string(alias.specialisation);
  return std::nullopt;
}

}  // namespace

// An empty `local` is replaced by a function that answers false, so local_ can be called without a
// test. A null `cartes` selects the default catalogue.
EquipeDuPoste::EquipeDuPoste(fs::path fichier, std::string fiche_de_depart, std::shared_ptr<Reglages> reglages,
                             ModeleLocal local, const agents::Catalogue* cartes, const commun::AppelsFichier& appels)
    : depot(fichier, std::move(fiche_de_depart), cartes, appels),
      cartes_(cartes ? *cartes : agents::catalogue()),
      reglages_(std::move(reglages)),
      local_(local ? std::move(local) : ModeleLocal([] { return false; })) {
  std::error_code e;
  // Without a team file there is nothing to move. symlink_status looks at the link itself, so a
  // link whose target is missing still counts as a file, and the error code keeps a failed lookup
  // from throwing.
  if (!fs::exists(fs::symlink_status(fichier, e))) return;
  // A team that cannot be read now is answered as such by every command; the
  // runtime still starts, and the move is played at the next start.
  try {
    migrer_les_fiches_retirees();
  } catch (const agents::EquipeIllisible& erreur) {
    commun::journal("orvalin.agents")->warn("cartes retirées non remplacées : {}", erreur.what());
  }
}

void EquipeDuPoste::migrer_les_fiches_retirees() {
  // The card of each member is noted before the change, because the specialty is looked up by the
  // retired card and the store is about to replace it.
  std::map<std::string, std::string> avant;
  for (const auto& m : depot.membres()) avant[m["id"].get<std::string>()] = m["template"].get<std::string>();
  std::map<std::string, std::string> anciennes;
  for (const auto& alias : agents::ALIAS_DE_FICHE) anciennes[std::string(alias.ancienne)] = std::string(alias.fiche);
  for (const auto& id : depot.changer_de_fiche(anciennes)) {
    const auto specialite = specialite_de_l_ancienne(avant[id]);
    // A trade the member already has is kept; the specialty of the retired card only fills an
    // empty choice.
    if (!reglages_ || !specialite || reglages_->corps_de_l_agent(id)) continue;
    reglages_->changer_choix_de_l_agent(id, ChoixDuMembre{{"trade", *specialite}});
  }
}

// Gives null for a card the catalogue does not know, where cartes_.fiche throws. One such member
// therefore does not stop the whole team from being listed.
agents::FichePartagee EquipeDuPoste::fiche_ou_rien(const std::string& id) const {
  try {
    return cartes_.fiche(id);
  } catch (const agents::FicheInvalide&) {
    return nullptr;
  }
}

// The card's specialisations win when there are some; otherwise only a card with `redaction` set
// offers trades, taken from its templates. An unnamed entry is shown under its id, so id "a" with
// an empty name gives "a" twice, and a template without an id is skipped because it could not be
// chosen.
std::vector<CorpsPropose> EquipeDuPoste::corps_proposes(const agents::FicheAgent& fiche) const {
  std::vector<CorpsPropose> corps;
  if (!fiche.specialisations.empty()) {
    for (const auto& s : fiche.specialisations) corps.push_back({s.id, s.nom.empty() ? s.id : s.nom});
    return corps;
  }
  if (!fiche.redaction) return corps;
  for (const auto& trame : cartes_.trames(fiche.id)) {
    const auto id = texte_d_entree(trame, "id");
    if (!id) continue;
    corps.push_back({*id, texte_d_entree(trame, "nom").value_or(*id)});
  }
  return corps;
}

Champs EquipeDuPoste::membre_public(const agents::Membre& membre) {
  const std::string id = membre["id"].get<std::string>();
  const std::string carte = membre["template"].get<std::string>();
  const auto fiche = fiche_ou_rien(carte);
  const std::vector<CorpsPropose> corps = fiche ? corps_proposes(*fiche) : std::vector<CorpsPropose>{};
  const ChoixDeModele choix = choix_de(id);
  std::optional<std::string> corps_choisi = reglages_ ? reglages_->corps_de_l_agent(id) : std::nullopt;
  // A stored trade is shown only if the card still offers it: with "x" stored and "a" and "b"
  // offered, `trade` is null. The settings are left as they are, and corps_de applies the same
  // test.
  if (corps_choisi && !offre(corps, *corps_choisi)) corps_choisi.reset();
  std::optional<std::string> couleur = reglages_ ? reglages_->couleur_de_l_agent(id) : std::nullopt;
  // The stored colour is checked on reading, so a malformed one reaches the shell as null.
  if (couleur && !est_une_couleur(*couleur)) couleur.reset();

  Champs outils = Champs::array();
  if (fiche)
    for (const auto& o : fiche->outils) outils.push_back(o);
  Champs pieces = Champs::array();
  for (const auto& p : agents::pieces_propres_du_membre(membre)) pieces.push_back(fichier_public(entree_de_fichier(p)));
  return Champs{{"id", id},
                {"template", carte},
                {"name", membre["name"].get<std::string>()},
                {"role", fiche ? fiche->nom : carte},
                {"instructions", texte_d_entree(membre, "instructions").value_or("")},
                {"welcome", fiche ? fiche->accueil : std::string()},
                {"tools", std::move(outils)},
                {"model", ou_nul(choix.modele)},
                {"effort", ou_nul(choix.effort)},
                {"trade", ou_nul(corps_choisi)},
                {"trades", corps_publics(corps)},
                {"color", ou_nul(couleur)},
                {"shape", ou_nul(reglages_ ? reglages_->forme_de_l_agent(id) : std::nullopt)},
                {"own_files", std::move(pieces)}};
}

Champs EquipeDuPoste::etat() {
  return traduire([&] {
    Champs membres = Champs::array();
    for (const auto& m : depot.membres()) membres.push_back(membre_public(m));
    // Asked once, so that every card is filtered on the same answer. Experimental cards are left
    // out while the local model is available, matching the refusal in recruter.
    const bool local = local_();
    std::vector<agents::FichePartagee> recrutables;
    for (const auto& [id, fiche] : cartes_.fiches())
      if (!(local && fiche->statut == "experimental")) recrutables.push_back(fiche);
    // Sorting by id gives the catalogue an order that does not depend on how the cards are stored.
    std::sort(recrutables.begin(), recrutables.end(), [](const auto& a, const auto& b) { return a->id < b->id; });
    Champs catalogue = Champs::array();
    // Only true specialisations are listed here. Without the test on them, corps_proposes would
    // fall back to the templates of a `redaction` card and present those as specialties.
    for (const auto& f : recrutables)
      catalogue.push_back(Champs{{"template", f->id},
                                 {"name", f->nom},
                                 {"description", f->description},
                                 {"specialties", f->specialisations.empty() ? Champs::array()
                                                                            : corps_publics(corps_proposes(*f))}});
    return Champs{{"members", std::move(membres)}, {"catalog", std::move(catalogue)}};
  });
}

Champs EquipeDuPoste::recruter(const std::string& carte, const OptionsDeRecrutement& options) {
  std::string fiche = carte;
  std::optional<std::string> specialite;
  // A retired card is still accepted: it is replaced by its current card, and its specialty is
  // remembered to become the new member's trade.
  for (const auto& alias : agents::ALIAS_DE_FICHE)
    if (alias.ancienne == carte) {
      fiche = alias.fiche;
      specialite = alias.specialisation;
    }
  // Refused before the store is touched, so no member is left behind. Copying an existing member
  // skips this check, even for an experimental card.
  if (!options.from_agent && local_())
    if (const auto f = fiche_ou_rien(fiche); f && f->statut == "experimental")
      throw ErreurDeCommande::de(CodeErreur::not_found, FICHE_EXPERIMENTALE);

  const agents::Membre nouveau =
      traduire([&] { return depot.recruter(fiche, options.name, options.instructions, options.from_agent); });

  if (reglages_) {
    // Later sources overwrite earlier ones: the copied member's choices, then the specialty of a
    // retired card, then the colour and shape asked for. If the source has trade "a" and the alias
    // gives "b", the new member gets "b". This comes after the store call because the choices are
    // filed under the new member's id.
    ChoixDuMembre choix;
    if (options.from_agent) {
      const Champs de_la_source = reglages_->choix_propres(*options.from_agent);
      // Values that are not strings are skipped, as get<std::string>() would throw on them.
      for (const auto& [cle, valeur] : de_la_source.items())
        if (valeur.is_string()) choix[cle] = valeur.get<std::string>();
    }
    if (specialite) choix["trade"] = *specialite;
    if (options.color) choix["color"] = *options.color;
    if (options.shape) choix["shape"] = *options.shape;
    if (!choix.empty()) reglages_->changer_choix_de_l_agent(nouveau["id"].get<std::string>(), choix);
  }
  return etat();
}

Champs EquipeDuPoste::mettre_en_tete(const std::string& membre) {
  traduire([&] { depot.mettre_en_tete(membre); });
  return etat();
}

Champs EquipeDuPoste::renvoyer(const std::string& membre) {
  traduire([&] { depot.renvoyer(membre); });
  // Reached only once the store has accepted the removal; a refusal throws above and the member
  // keeps its choices.
  if (reglages_) reglages_->oublier_l_agent(membre);
  return etat();
}

Champs EquipeDuPoste::personnaliser(const std::string& membre, const std::optional<std::string>& nom,
                                    const std::optional<std::string>& instructions, const ChoixDuMembre& choix) {
  // A choice has three states: key absent, key with no value, key with a value. Only a value is
  // checked here, and a key without one is passed on to the settings as it came.
  if (const auto it = choix.find("model"); it != choix.end() && it->second && !est_un_modele(*it->second))
    throw ErreurDeCommande::commande_invalide(MODELE_INCONNU + *it->second);
  if (const auto it = choix.find("trade"); it != choix.end() && it->second) {
    // Stays empty when the member is unknown or its card has left the catalogue, so the trade is
    // then refused as invalid.
    std::vector<CorpsPropose> corps;
    try {
      if (const auto fiche = fiche_ou_rien(depot.membre(membre)["template"].get<std::string>()))
        corps = corps_proposes(*fiche);
    } catch (const agents::MembreInconnu&) {
    }
    if (!offre(corps, *it->second)) throw ErreurDeCommande::commande_invalide(CORPS_INCONNU + *it->second);
  }
  traduire([&] {
    // With neither a name nor instructions, the member is still looked up, for the check alone: an
    // unknown one throws not_found before any choice is written to the settings.
    if (nom || instructions)
      depot.personnaliser(membre, nom, instructions);
    else
      depot.membre(membre);
  });
  if (reglages_ && !choix.empty()) reglages_->changer_choix_de_l_agent(membre, choix);
  return etat();
}

ChoixDeModele EquipeDuPoste::choix_de(const std::string& membre) {
  return reglages_ ? reglages_->choix_de_l_agent(membre) : ChoixDeModele{};
}

bool EquipeDuPoste::connu(const std::string& membre) {
  return traduire([&] {
    // Held in a local variable so that begin() and end() belong to the same list.
    const auto membres = depot.membres();
    return std::any_of(membres.begin(), membres.end(), [&](const agents::Membre& m) { return m["id"] == membre; });
  });
}

std::string EquipeDuPoste::resoudre(const std::optional<std::string>& membre_ou_carte) {
  return traduire([&] { return depot.resoudre(membre_ou_carte); });
}

Accueil EquipeDuPoste::accueil() {
  return traduire([&] {
    // The greeting comes from the first member in the store's order; front() requires a team with
    // at least one. The member is copied so that it outlives the list it was taken from.
    const agents::Membre premier = depot.membres().front();
    const auto fiche = fiche_ou_rien(premier["template"].get<std::string>());
    return Accueil{.name = premier["name"].get<std::string>(), .welcome = fiche ? fiche->accueil : std::string()};
  });
}

std::map<std::string, std::vector<EntreeDeFichier>> EquipeDuPoste::pieces_des_membres() {
  return traduire([&] {
    std::map<std::string, std::vector<EntreeDeFichier>> pieces;
    for (const auto& [membre, entrees] : depot.pieces_des_membres()) {
      // Creates the entry even when the member has no files, so each member returned by the store
      // appears in the result, possibly with an empty list.
      auto& liste = pieces[membre];
      for (const auto& p : entrees) liste.push_back(entree_de_fichier(p));
    }
    return pieces;
  });
}

std::vector<Refus> EquipeDuPoste::regler_fichiers(const std::string& membre,
                                                  const std::vector<EntreeDeFichier>& a_ajouter,
                                                  const std::vector<std::string>& a_retirer,
                                                  const std::optional<std::string>& dossier_de_travail) {
  std::vector<JsonOrdonne> pieces;
  for (const auto& e : a_ajouter) pieces.push_back(entree_stockee(e));
  // Two kinds of refusal meet here: those the store returns are handed back as a list, while an
  // exception, such as one for an unknown member, ends the whole command.
  const auto refus = traduire([&] { return depot.regler_fichiers(membre, pieces, a_retirer, dossier_de_travail); });
  std::vector<Refus> sortie;
  for (const auto& r : refus) sortie.push_back(Refus{r.name, r.reason});
  return sortie;
}

// Gives the stored trade only while the member's current card offers it. No settings, no stored
// trade, an unknown member or a card gone from the catalogue all give nothing rather than an
// error.
std::optional<std::string> EquipeDuPoste::corps_de(const std::string& membre) {
  if (!reglages_) return std::nullopt;
  const auto stocke = reglages_->corps_de_l_agent(membre);
  if (!stocke) return std::nullopt;
  try {
    const auto fiche = fiche_ou_rien(depot.membre(membre)["template"].get<std::string>());
    if (fiche && offre(corps_proposes(*fiche), *stocke)) return stocke;
  } catch (const agents::MembreInconnu&) {
  }
  return std::nullopt;
}

std::pair<agents::Membre, agents::FichePartagee> EquipeDuPoste::membre_et_fiche(const std::string& membre) {
  return traduire([&] {
    agents::Membre m = depot.membre(membre);
    // Uses the throwing lookup on purpose, unlike the listing methods: the caller needs a card, so
    // a missing one becomes not_found through traduire.
    agents::FichePartagee fiche = cartes_.fiche(m["template"].get<std::string>());
    return std::make_pair(std::move(m), std::move(fiche));
  });
}

std::optional<std::string> EquipeDuPoste::premier_membre_dont_la_fiche(
    const std::function<bool(const agents::FicheAgent&)>& test) {
  // The return type is spelled out because the lambda returns both a string and std::nullopt, from
  // which no single type can be deduced. Members whose card is gone are passed over without
  // calling `test`.
  return traduire([&]() -> std::optional<std::string> {
    for (const auto& m : depot.membres())
      if (const auto fiche = fiche_ou_rien(m["template"].get<std::string>()); fiche && test(*fiche))
        return m["id"].get<std::string>();
    return std::nullopt;
  });
}

}  // namespace orvalin::api
