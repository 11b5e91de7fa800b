// Access is decided here, by code, per conversation and per agent: the base
// folders, the workspace's files, the agent's own files and what the user
// dropped are granted; the other members' own files are refused.

#include "api/service/acces_et_contexte.hpp"
#include "api/service/chemins_du_service.hpp"

#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <set>
#include <stdexcept>
#include <system_error>

#include "api/contrat/contrat_v1.hpp"
#include "identity/identity.hpp"
#include "tools/tools.hpp"

namespace orvalin::api {
namespace {

namespace fs = std::filesystem;
using commun::Json;
using commun::JsonOrdonne;

// Stays outside the quoted block in contexte_des_fichiers: the header is the runtime's own
// sentence, while the paths below it go through kernel::donnee_citee.
constexpr const char* ENTETE_DES_FICHIERS =
    "Fichiers déposés dans cette conversation par l'utilisateur (accordés en lecture) :\n";
constexpr const char* PROVENANCE_DES_FICHIERS = "fichiers de la conversation";
// Appended only when at least one image view could be built, so the text doesn't announce images
// that the message lacks.
constexpr const char* IMAGES_JOINTES_ICI =
    "\nLes images nouvelles sont jointes ci-dessous ; zoome avec view_image pour un détail.";
// The wording promises newest first, but nothing here sorts: contexte_des_documents lists the
// paths in the order the metadata holds them, so whoever writes "documents" must keep that order.
constexpr const char* ENTETE_DES_DOCUMENTS =
    "Documents produits dans cette conversation, le plus récemment modifié en premier. Quand l'utilisateur "
    "parle du document sans le nommer, c'est le premier ; retouche-le plutôt que d'en créer un autre :\n";

auto journal_du_service() { return commun::journal("orvalin.api.service"); }

// Two spellings of a path are compared through this key, built with the system's dialect. acces_de
// relies on it to tell whether another member's file is already open to the agent.
std::string cle_de(const std::string& chemin) { return kernel::cle(chemin, kernel::dialecte_du_systeme()); }

using service_detail::est_dossier;
using service_detail::est_fichier;
using service_detail::existe;

// A display name for a path. A trailing separator leaves filename() empty, so the parent is asked:
// "/a/b/" gives "b". A bare root has no component at all and comes back as it was given.
std::string derniere_composante(const std::string& chemin) {
  const fs::path p = fs::path(chemin).lexically_normal();
  std::string nom = p.filename().string();
  if (nom.empty()) nom = p.parent_path().filename().string();
  return nom.empty() ? chemin : nom;
}

// Works byte by byte, which is enough for the file extensions it serves. The lambda takes an
// unsigned char because std::tolower is undefined for negative values, which a plain char can hold
// for accented bytes.
std::string minuscule(std::string texte) {
  std::transform(texte.begin(), texte.end(), texte.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return texte;
}

// A missing key, a null, a value of another type and a non-object all give nothing, so callers can
// read stored metadata without checking its shape first and chain a default with value_or.
std::optional<std::string> texte_de(const JsonOrdonne& objet, const char* cle) {
  if (!objet.is_object()) return std::nullopt;
  const auto it = objet.find(cle);
  if (it == objet.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The flag marks a message as context supplied by the runtime, as opposed to what the user typed.
// The message is taken by value, so the caller's copy is untouched.
kernel::Message en_contexte(kernel::Message message) {
  message.contexte = true;
  return message;
}

void ajouter_en_contexte(std::vector<kernel::Message>& cible, std::vector<kernel::Message> messages) {
  for (auto& m : messages) cible.push_back(en_contexte(std::move(m)));
}

Json refus_publics(const std::vector<Refus>& refus) {
  Json liste = Json::array();
  for (const auto& r : refus) liste.push_back(Json{{"name", r.name}, {"reason", r.reason}});
  return liste;
}

// The date is the machine's local one, not UTC. localtime_r fills a caller-owned struct, so no
// static buffer is shared between threads; ten characters and the terminator fit in the 16 bytes.
std::string aujourd_hui() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char tampon[16];
  std::strftime(tampon, sizeof tampon, "%Y-%m-%d", &local);
  return tampon;
}

// The kernel name and release, separated by a space. When uname fails, a plain "Linux" keeps the
// system line of the prompt filled.
std::string systeme_d_exploitation() {
  struct utsname nom {};
  if (::uname(&nom) != 0) return "Linux";
  return std::string(nom.sysname) + " " + nom.release;
}

// The separator written as a quoted literal in escaped form.
std::string separateur_cite() {
  return kernel::dialecte_du_systeme() == kernel::Dialecte::WINDOWS ? std::string("'\\\\'") : std::string("'/'");
}

}  // namespace

// --- Records and texts -------------------------------------------------------

Champs fichier_public(const JsonOrdonne& fichier) {
  // Builds the client's view of a stored record. The six keys are present whatever the record
  // holds, null when absent, and internal fields such as "announced" are left out. A record that
  // is no object yields six nulls.
  Champs public_ = Champs::object();
  for (const char* cle : {"path", "name", "kind", "size", "source", "added_at"}) {
    const auto it = fichier.is_object() ? fichier.find(cle) : fichier.end();
    // The value crosses from the ordered JSON type to Champs through its serialised text. The
    // is_object test is repeated so that the iterator is dereferenced only when it came from a
    // real lookup.
    public_[cle] = (fichier.is_object() && it != fichier.end()) ? Champs::parse(it->dump()) : Champs(nullptr);
  }
  return public_;
}

// Same six keys as the overload for stored records, so a client reads common files and
// conversation files alike. An entry without a source gives null, not a missing key.
Champs fichier_public(const EntreeDeFichier& e) {
  return Champs{{"path", e.path}, {"name", e.name}, {"kind", e.kind}, {"size", e.size},
                {"source", e.source ? Champs(*e.source) : Champs(nullptr)}, {"added_at", e.added_at}};
}

// Builds the environment block of the system prompt. The usual folders are joined to the home
// folder by fixed names and not checked on disk, so a listed folder may not exist. The line on the
// documents folder appears only when one is given.
std::string environnement_du_poste(const std::optional<std::string>& date,
                                   const std::optional<fs::path>& documents, const platform::Environnement& env) {
  const fs::path maison = platform::dossier_personnel(env);
  const std::vector<std::pair<std::string, fs::path>> usuels = {
      {"Dossier personnel", maison},
      {"Téléchargements", maison / "Downloads"},
      {"Bureau", maison / "Desktop"},
      {"Documents", maison / "Documents"},
  };
  std::string bloc = "Environnement :\n- Système : " + systeme_d_exploitation() + " (séparateur " +
                     separateur_cite() + ")\n- Date : " + date.value_or(aujourd_hui());
  for (const auto& [nom, chemin] : usuels) bloc += "\n- " + nom + " : " + chemin.string();
  if (documents)
    bloc += "\n- Dossier des documents produits (déjà accordé en écriture) : " + documents->string();
  return bloc;
}

// Assembles the system prompt from general to particular: the kernel's text, the environment, then
// the method, with a blank line between parts. An empty method adds nothing, not even the blank
// line.
std::string systeme_du_poste(const std::optional<std::string>& date, const std::optional<fs::path>& documents,
                             const std::string& methode, bool ancien_noyau, const platform::Environnement& env) {
  std::string prompt(ancien_noyau ? kernel::SYSTEME_D_AVANT : kernel::SYSTEME);
  prompt += "\n\n" + environnement_du_poste(date, documents, env);
  if (!methode.empty()) prompt += "\n\n" + methode;
  return prompt;
}

// --- Workspace and agent -------------------------------------------------------

AccesEtContexte::AccesEtContexte(DependancesDuService& dependances) : dependances_(dependances) {}

// An injected resolver wins over the kernel's own. The fallback captures nothing, so it may
// outlive this object inside the Permissions it is given to.
kernel::Resolveur AccesEtContexte::resolveur() const {
  if (dependances_.resolveur) return dependances_.resolveur;
  return [](const fs::path& p) { return kernel::resoudre(p); };
}

// Reads the active workspace and, as a side effect, brings the conversation store in line with it.
// Without a conversation root or a store, only the reading takes place and the live permissions
// stay.
EspaceActif AccesEtContexte::espace() {
  EspaceActif actif = dependances_.espaces ? dependances_.espaces->actif() : EspaceActif{};
  if (!dependances_.racine_des_conversations.empty() && dependances_.depot) {
    const fs::path racine =
        conversations::dossier_de_l_espace(dependances_.racine_des_conversations, actif.dossier());
    // The comparison matters: this runs often, and clearing on every call would throw away the
    // live permissions of conversations whose root has not moved.
    if (dependances_.depot->racine() != racine) {
      dependances_.depot->changer_de_racine(racine);
      // The cached permissions belong to conversations of the previous root and were computed
      // under its workspace, so they go with it. They are rebuilt by permissions() on the next
      // request.
      oublier_les_permissions();
    }
  }
  return actif;
}

void AccesEtContexte::suivre_l_espace() { (void)espace(); }

// Both maps share the same conversation ids and must be emptied together. A run that already holds
// a shared pointer keeps its Permissions object, but reappliquer no longer reaches it.
void AccesEtContexte::oublier_les_permissions() {
  permissions_.clear();
  agents_.clear();
}

// Filters the team by the active workspace's rights and keeps the team's own order, which counts:
// agent_de takes the first entry as its default. Members without a string id are skipped, and no
// team gives an empty list.
std::vector<std::string> AccesEtContexte::membres_autorises() {
  std::vector<std::string> autorises;
  if (!dependances_.equipe) return autorises;
  const EspaceActif actif = dependances_.espaces ? dependances_.espaces->actif() : EspaceActif{};
  const Champs etat = dependances_.equipe->etat();
  if (!etat.contains("members") || !etat["members"].is_array()) return autorises;
  for (const auto& membre : etat["members"]) {
    if (!membre.contains("id") || !membre["id"].is_string()) continue;
    const std::string id = membre["id"];
    const std::string carte = membre.contains("template") && membre["template"].is_string()
                                  ? membre["template"].get<std::string>()
                                  : std::string();
    // The rights are asked about the member's id and, when it has one, its card together, since a
    // member recruited from a card carries an id that may differ from the card's name.
    std::vector<std::string> ids{id};
    if (!carte.empty()) ids.push_back(carte);
    if (actif.droits.agent_autorise(ids)) autorises.push_back(id);
  }
  return autorises;
}

// Decides which agent answers. The agent stored with the conversation wins over the requested one,
// then the request, then the first authorised member. With "a" stored and "b" requested, the
// answer is "a". Without a team, the stored agent or the configured id is returned with no rights
// check.
std::string AccesEtContexte::agent_de(const std::string& id_conversation, const std::optional<std::string>& demande) {
  std::optional<std::string> fixe;
  if (dependances_.depot && dependances_.depot->existe(id_conversation))
    fixe = texte_de(dependances_.depot->metadonnees(id_conversation), "agent");
  if (!dependances_.equipe) return fixe.value_or(dependances_.id_agent);

  auto& equipe = *dependances_.equipe;
  std::optional<std::string> requete = demande;
  // An unknown request is an error only when it would count: if the conversation already has its
  // agent, the request is ignored, even a wrong one.
  if (!fixe && requete && !equipe.connu(*requete))
    throw ErreurDeCommande::de(CodeErreur::not_found, MEMBRE_INCONNU);
  const std::vector<std::string> autorises = membres_autorises();
  // Choosing the first authorised member here keeps the team's own default from landing on a
  // member that the workspace closes.
  if (!fixe && !requete && !autorises.empty()) requete = autorises.front();
  const std::string agent = equipe.resoudre(fixe ? fixe : requete);
  // The check comes after the resolution and covers the stored agent too, so a conversation
  // started with a member that has since been closed is refused instead of quietly changing hands.
  if (std::find(autorises.begin(), autorises.end(), agent) == autorises.end())
    throw ErreurDeCommande::de(CodeErreur::forbidden, AGENT_FERME);
  return agent;
}

// Model and effort are settled separately: the conversation's value first, then the member's, then
// whatever the account picks for an empty field. A conversation that stores only a model still
// takes its effort from the member. Without an account there is no choice to return.
std::optional<ModeleEtEffort> AccesEtContexte::choix_de_la_run(const std::string& id_conversation,
                                                               const std::string& agent) {
  if (!dependances_.compte) return std::nullopt;
  ChoixDeModele choix;
  if (dependances_.depot && dependances_.depot->existe(id_conversation)) {
    const JsonOrdonne meta = dependances_.depot->metadonnees(id_conversation);
    choix.modele = texte_de(meta, "model");
    choix.effort = texte_de(meta, "effort");
  }
  if (dependances_.equipe && !agent.empty() && (!choix.modele || !choix.effort)) {
    const ChoixDeModele du_membre = dependances_.equipe->choix_de(agent);
    if (!choix.modele) choix.modele = du_membre.modele;
    if (!choix.effort) choix.effort = du_membre.effort;
  }
  try {
    return dependances_.compte->pour_une_run(choix.modele, choix.effort);
  } catch (const ErreurDeCommande&) {
    // A stored model that is no longer known: the machine's choice plays.
    return dependances_.compte->pour_une_run(std::nullopt, std::nullopt);
  }
}

// --- Permissions ---------------------------------------------------------------

std::shared_ptr<kernel::Permissions> AccesEtContexte::permissions(const std::string& id_conversation,
                                                                  const std::string& agent) {
  // Permissions are built at the first request for a conversation, then cached. Later calls return
  // the same object, so a run that holds it sees changes made by appliquer_l_acces.
  auto it = permissions_.find(id_conversation);
  if (it == permissions_.end()) {
    auto nouvelles = std::make_shared<kernel::Permissions>(resolveur(), dependances_.lieux_du_runtime);
    for (const auto& [dossier, niveau] : dependances_.dossiers_de_base) {
      std::error_code erreur;
      // The folder must exist before it is granted; one already there is no error. A failure here
      // throws, unlike a failed grant on a conversation file, because a run can't work without its
      // base folders.
      fs::create_directories(dossier, erreur);
      if (erreur) throw std::runtime_error("dossier de base impossible à créer : " + dossier + " (" + erreur.message() + ")");
      auto accord = nouvelles->autoriser(dossier, niveau);
      if (!accord.ok()) throw std::runtime_error(accord.erreur().message);
    }
    // Both maps are filled before the access is applied, since appliquer_l_acces looks the
    // conversation up in them and returns at once when it isn't there. Storing only now also means
    // that a throw in the loop above leaves no half-built object in the cache.
    permissions_[id_conversation] = nouvelles;
    agents_[id_conversation] = agent;
    appliquer_l_acces(id_conversation, {});
    return nouvelles;
  }
  // The conversation changed hands. The same object is adjusted, and passing no former paths is
  // enough: univers() covers the files of all members, so the previous agent's own files are
  // withdrawn too.
  if (agents_[id_conversation] != agent) {
    agents_[id_conversation] = agent;
    appliquer_l_acces(id_conversation, {});
  }
  return it->second;
}

// Looks without creating: a conversation that has had no run since the last reset gives nothing,
// where permissions() would build and grant.
std::optional<std::pair<std::shared_ptr<kernel::Permissions>, std::string>> AccesEtContexte::permissions_vivantes(
    const std::string& id_conversation) const {
  const auto it = permissions_.find(id_conversation);
  if (it == permissions_.end()) return std::nullopt;
  const auto agent = agents_.find(id_conversation);
  return std::make_pair(it->second, agent == agents_.end() ? std::string() : agent->second);
}

// Works out three lists for an agent: files granted to all, its own files, and those refused to
// it. With /c common, A owning /x and B owning /x and /y, agent A is refused /y alone, since /x is
// open to it. Nothing is applied here; appliquer_l_acces does that.
AccesEtContexte::Acces AccesEtContexte::acces_de(const std::string& agent) {
  Acces acces;
  const EspaceActif actif = dependances_.espaces ? dependances_.espaces->actif() : EspaceActif{};
  // In a team workspace the served paths replace the common files of the profile; the two sources
  // are not merged.
  if (actif.kind == "team" && dependances_.espaces) {
    // Only the path and name carry information here. Kind, size and date are fillers, so these
    // entries suit access decisions, not display.
    for (const auto& chemin : dependances_.espaces->chemins_servis())
      acces.accordees.push_back(EntreeDeFichier{chemin, derniere_composante(chemin), "file", 0, std::nullopt, ""});
  } else if (dependances_.fichiers_communs) {
    acces.accordees = dependances_.fichiers_communs->entrees();
  }
  if (!dependances_.equipe) return acces;
  const auto pieces = dependances_.equipe->pieces_des_membres();
  if (!agent.empty()) {
    const auto it = pieces.find(agent);
    if (it != pieces.end()) acces.propres = it->second;
  }
  // What is open to the agent wins over another member's claim on the same file. Without this set,
  // a file shared by two members would be refused to both.
  std::set<std::string> ouverts;
  for (const auto& e : acces.accordees) ouverts.insert(cle_de(e.path));
  for (const auto& e : acces.propres) ouverts.insert(cle_de(e.path));
  std::set<std::string> vus;
  for (const auto& [membre, entrees] : pieces) {
    if (membre == agent) continue;
    for (const auto& e : entrees) {
      const std::string cle = cle_de(e.path);
      // Skips files open to the agent, then duplicates: insert reports false for a key already
      // seen, so a file held by two other members is refused once.
      if (ouverts.count(cle) || !vus.insert(cle).second) continue;
      acces.refuses.push_back(e.path);
    }
  }
  return acces;
}

// Gathers the paths that the access rules govern, whoever they belong to; duplicates may occur.
// Callers that change files must read it before the change, so that paths about to leave it can
// still be withdrawn.
std::vector<std::string> AccesEtContexte::univers() {
  std::vector<std::string> chemins;
  const EspaceActif actif = dependances_.espaces ? dependances_.espaces->actif() : EspaceActif{};
  if (actif.kind == "team" && dependances_.espaces)
    for (const auto& c : dependances_.espaces->chemins_servis()) chemins.push_back(c);
  // Not an alternative to the served paths, unlike in acces_de: common files are listed even in a
  // team workspace, so that a grant made on them earlier is taken back.
  if (dependances_.fichiers_communs)
    for (const auto& e : dependances_.fichiers_communs->entrees()) chemins.push_back(e.path);
  if (dependances_.equipe)
    for (const auto& [membre, entrees] : dependances_.equipe->pieces_des_membres())
      for (const auto& e : entrees) chemins.push_back(e.path);
  return chemins;
}

// Returns a copy of the stored entries, keeping only objects with a string "path". Callers read
// f["path"] as a string without testing because of this filter. Since several of them write the
// list back, malformed entries disappear from the metadata at that point.
JsonOrdonne AccesEtContexte::fichiers_gardes(const std::string& id_conversation) const {
  if (!dependances_.depot || !dependances_.depot->existe(id_conversation)) return JsonOrdonne::array();
  const JsonOrdonne meta = dependances_.depot->metadonnees(id_conversation);
  const auto it = meta.find("files");
  if (it == meta.end() || !it->is_array()) return JsonOrdonne::array();
  JsonOrdonne fichiers = JsonOrdonne::array();
  for (const auto& f : *it)
    if (f.is_object() && f.contains("path") && f["path"].is_string()) fichiers.push_back(f);
  return fichiers;
}

// Recomputes a live conversation's access from a blank state: withdraw everything governed, grant,
// refuse, then grant the conversation's files. `anciens` holds paths governed before a change. A
// file just removed from the common ones is no longer in univers(), so without `anciens` its old
// grant would stay.
void AccesEtContexte::appliquer_l_acces(const std::string& id_conversation, const std::vector<std::string>& anciens) {
  const auto it = permissions_.find(id_conversation);
  if (it == permissions_.end()) return;
  kernel::Permissions& permissions = *it->second;
  const Acces acces = acces_de(agents_[id_conversation]);
  std::vector<std::string> gouvernes = anciens;
  for (auto& c : univers()) gouvernes.push_back(std::move(c));
  for (const auto& chemin : gouvernes) {
    // Grant and refusal are both cleared, because a path may move from one to the other when the
    // agent or the owner of a file changes.
    permissions.retirer(chemin);
    permissions.lever(chemin);
  }
  auto accorder = [&](const std::string& chemin) {
    // A failed grant is logged and the loop goes on, so one unusable path doesn't deprive the
    // conversation of the others.
    auto accord = permissions.autoriser(chemin, kernel::Niveau::LECTURE);
    if (!accord.ok())
      journal_du_service()->warn("fichier de la conversation non accordé : {} ({})", chemin, accord.erreur().message);
  };
  for (const auto* liste : {&acces.accordees, &acces.propres})
    for (const auto& e : *liste)
      if (existe(e.path)) accorder(e.path);
  // Unlike grants, refusals are laid without looking on disk: a file absent now stays refused if
  // it appears later.
  for (const auto& chemin : acces.refuses) permissions.refuser(chemin);
  // A drop into the conversation is an explicit grant, which nothing above takes away.
  for (const auto& f : fichiers_gardes(id_conversation)) accorder(f["path"].get<std::string>());
}

// A change to common or member files can affect any live conversation, so all are recomputed.
// Those without cached permissions need nothing: permissions() starts from the current state.
void AccesEtContexte::reappliquer(const std::vector<std::string>& anciens) {
  for (const auto& [id, _] : permissions_) appliquer_l_acces(id, anciens);
}

// Uses the agent of the live conversation when there is one; otherwise agent_de decides and may
// throw. Files dropped into the conversation are not included: fichiers_de gives those.
std::vector<std::string> AccesEtContexte::pieces_accordees(const std::string& id_conversation) {
  const auto it = agents_.find(id_conversation);
  const std::string agent = it != agents_.end() ? it->second : agent_de(id_conversation, std::nullopt);
  const Acces acces = acces_de(agent);
  std::vector<std::string> chemins;
  for (const auto* liste : {&acces.accordees, &acces.propres})
    for (const auto& e : *liste)
      if (existe(e.path)) chemins.push_back(e.path);
  return chemins;
}

// The member's working folder is its first entry of kind "folder" that is still on disk. An
// earlier folder that has vanished is passed over, and an empty string means none.
std::string AccesEtContexte::dossier_de_travail(const std::string& agent) {
  if (!dependances_.equipe || agent.empty()) return {};
  const auto pieces = dependances_.equipe->pieces_des_membres();
  const auto it = pieces.find(agent);
  if (it == pieces.end()) return {};
  for (const auto& e : it->second)
    if (e.kind == "folder" && est_dossier(e.path)) return e.path;
  return {};
}

// An entry with no stored kind counts as a file, as it does in contexte_des_fichiers.
std::vector<std::string> AccesEtContexte::fichiers_de(const std::string& id_conversation) {
  std::vector<std::string> chemins;
  for (const auto& f : fichiers_gardes(id_conversation))
    if (texte_de(f, "kind").value_or("file") != "folder") chemins.push_back(f["path"].get<std::string>());
  return chemins;
}

// Lists what the model hasn't been told about yet, without marking it. contexte_des_fichiers sets
// "announced", so this must be called first to see the new files. Nothing to announce gives no
// value, not an empty array.
std::optional<Champs> AccesEtContexte::fichiers_a_annoncer(const std::string& id_conversation, const std::string&) {
  Champs nouveaux = Champs::array();
  for (const auto& f : fichiers_gardes(id_conversation))
    if (!(f.contains("announced") && f["announced"].is_boolean() && f["announced"].get<bool>()))
      nouveaux.push_back(fichier_public(f));
  if (nouveaux.empty()) return std::nullopt;
  return nouveaux;
}

// --- Start context ---------------------------------------------------------------

std::vector<kernel::Message> AccesEtContexte::depart(const std::string& agent, const std::string& demande) {
  // The member's context and the general one exclude each other: the second plays only when no
  // member context is configured. The working folder's context comes with the member's and follows
  // it.
  std::vector<kernel::Message> messages;
  if (dependances_.contexte_du_membre) {
    ajouter_en_contexte(messages, dependances_.contexte_du_membre(
                                      agent.empty() ? std::nullopt : std::optional<std::string>(agent), demande));
    const std::string dossier = dossier_de_travail(agent);
    if (!dossier.empty() && dependances_.contexte_du_dossier)
      ajouter_en_contexte(messages, dependances_.contexte_du_dossier(dossier));
  } else if (dependances_.contexte_de_depart) {
    ajouter_en_contexte(messages, dependances_.contexte_de_depart(demande));
  }
  return messages;
}

// Makes the same choice between team workspace and common files as acces_de, so the files
// described to the model are those the permissions grant.
std::vector<kernel::Message> AccesEtContexte::contexte_des_communs(const std::string& agent) {
  std::vector<kernel::Message> messages;
  const EspaceActif actif = dependances_.espaces ? dependances_.espaces->actif() : EspaceActif{};
  if (actif.kind == "team" && dependances_.espaces) {
    ajouter_en_contexte(messages, dependances_.espaces->contexte());
  } else if (dependances_.fichiers_communs) {
    const Acces acces = acces_de(agent);
    ajouter_en_contexte(messages, dependances_.fichiers_communs->contexte(acces.accordees, acces.propres));
  }
  return messages;
}

// Describes all of the conversation's files at each call, but tags as new, and attaches as images,
// those not announced before. It then records them as announced, so a second call in a row has no
// "(nouveau)" and no images.
std::optional<kernel::Message> AccesEtContexte::contexte_des_fichiers(const std::string& id_conversation) {
  JsonOrdonne fichiers = fichiers_gardes(id_conversation);
  if (fichiers.empty()) return std::nullopt;
  std::string lignes;
  std::vector<std::string> images;
  for (auto& f : fichiers) {
    const std::string chemin = f["path"].get<std::string>();
    const bool dossier = texte_de(f, "kind").value_or("file") == "folder";
    const bool annonce = f.contains("announced") && f["announced"].is_boolean() && f["announced"].get<bool>();
    if (!lignes.empty()) lignes += "\n";
    lignes += "- " + chemin + " — " + (dossier ? "dossier" : "fichier");
    if (f.contains("source") && f["source"].is_string())
      lignes += ", extrait de « " + texte_de(f, "name").value_or("") + " »";
    if (!annonce) {
      lignes += " (nouveau)";
      // Lowercased before the lookup, so that an extension in capitals is recognised too.
      const std::string extension = minuscule(fs::path(chemin).extension().string());
      const bool image = std::find(tools::IMAGES_JOINTES.begin(), tools::IMAGES_JOINTES.end(), extension) !=
                         tools::IMAGES_JOINTES.end();
      if (!dossier && image) images.push_back(chemin);
    }
    f["announced"] = true;
  }
  // Saved before the images are opened: one that can't be turned into a view is not tried again at
  // the next call. The store is present here, since fichiers_gardes returns an empty list without
  // one.
  dependances_.depot->changer_metadonnees(id_conversation, JsonOrdonne{{"files", fichiers}});

  kernel::Message message;
  message.role = kernel::Role::UTILISATEUR;
  message.contexte = true;
  message.texte = std::string(ENTETE_DES_FICHIERS) + kernel::donnee_citee(lignes, PROVENANCE_DES_FICHIERS);
  // Past the limit, the last images of the list are kept. With two more images than the limit,
  // debut is 2 and the first two are left out; their paths still appear in the text.
  const std::size_t debut = images.size() > IMAGES_JOINTES_MAX ? images.size() - IMAGES_JOINTES_MAX : 0;
  for (std::size_t i = debut; i < images.size(); ++i)
    if (auto vue = tools::vue_d_une_image(images[i])) message.images.push_back(std::move(*vue));
  if (!message.images.empty()) message.texte += IMAGES_JOINTES_ICI;
  return message;
}

// Documents that have left the disk are skipped, and the mark for the most recent goes to the
// first one that remains. If the first of three was deleted, the second carries it. When none is
// left there is no message.
std::optional<kernel::Message> AccesEtContexte::contexte_des_documents(const std::string& id_conversation) {
  if (!dependances_.depot || !dependances_.depot->existe(id_conversation)) return std::nullopt;
  const JsonOrdonne meta = dependances_.depot->metadonnees(id_conversation);
  const auto it = meta.find("documents");
  if (it == meta.end() || !it->is_array()) return std::nullopt;
  std::string lignes;
  for (const auto& d : *it) {
    if (!d.is_string() || !est_fichier(d.get<std::string>())) continue;
    const bool premier = lignes.empty();
    if (!premier) lignes += "\n";
    lignes += "- " + d.get<std::string>() + (premier ? " (le plus récent)" : "");
  }
  if (lignes.empty()) return std::nullopt;
  kernel::Message message;
  message.role = kernel::Role::UTILISATEUR;
  message.contexte = true;
  message.texte = std::string(ENTETE_DES_DOCUMENTS) + lignes;
  return message;
}

// Puts the general before the particular: member, shared files, conversation files, then
// documents. Building it has a lasting effect, since contexte_des_fichiers marks files as
// announced; it is not a harmless preview.
std::vector<kernel::Message> AccesEtContexte::contexte_de_depart(const std::string& id_conversation,
                                                                 const std::string& agent,
                                                                 const std::string& demande) {
  std::vector<kernel::Message> messages = depart(agent, demande);
  for (auto& m : contexte_des_communs(agent)) messages.push_back(std::move(m));
  if (auto fichiers = contexte_des_fichiers(id_conversation)) messages.push_back(std::move(*fichiers));
  if (auto documents = contexte_des_documents(id_conversation)) messages.push_back(std::move(*documents));
  return messages;
}

// --- Common files ------------------------------------------------------------------

Champs AccesEtContexte::etat_des_fichiers_communs(const std::vector<Refus>& refus,
                                                  const std::vector<std::string>& avertissements) {
  // The refusals and warnings are those of the operation that has just run; a plain reading leaves
  // them empty. The entries and the missing ones are read fresh from the store.
  if (!dependances_.fichiers_communs) throw ErreurDeCommande::commande_invalide(SANS_FICHIERS_COMMUNS);
  Champs fichiers = Champs::array();
  for (const auto& e : dependances_.fichiers_communs->entrees()) fichiers.push_back(fichier_public(e));
  return Champs{{"files", fichiers},
                {"missing", dependances_.fichiers_communs->introuvables()},
                {"refused", refus_publics(refus)},
                {"warnings", avertissements}};
}

Champs AccesEtContexte::ajouter_aux_fichiers_communs(const std::vector<std::string>& chemins) {
  if (!dependances_.fichiers_communs) throw ErreurDeCommande::commande_invalide(SANS_FICHIERS_COMMUNS);
  // Taken before the addition, as reappliquer expects the paths governed until now. The reply then
  // reports partial success: accepted paths are in, the others appear in the refusals.
  const std::vector<std::string> anciens = univers();
  const AjoutDeChemins ajout = dependances_.fichiers_communs->ajouter_chemins(chemins);
  reappliquer(anciens);
  return etat_des_fichiers_communs(ajout.refus, ajout.avertissements);
}

Champs AccesEtContexte::retirer_des_fichiers_communs(const std::string& chemin) {
  if (!dependances_.fichiers_communs) throw ErreurDeCommande::commande_invalide(SANS_FICHIERS_COMMUNS);
  // Needs to precede the removal: afterwards the path is gone from univers() and its grant on live
  // conversations could not be found. An unknown path throws before any access is recomputed.
  const std::vector<std::string> anciens = univers();
  if (!dependances_.fichiers_communs->retirer(chemin))
    throw ErreurDeCommande::de(CodeErreur::not_found, "Cette entrée n'est pas dans les fichiers communs du Profil.");
  reappliquer(anciens);
  return etat_des_fichiers_communs();
}


// --- Conversation files ------------------------------------------------------------

Champs AccesEtContexte::deposer(const std::string& id_conversation, const std::vector<std::string>& chemins) {
  // Files are checked, then stored in the metadata, then granted on the live permissions if there
  // are any. Without live ones the grant isn't lost: permissions() reads the stored files when it
  // builds them. The reply holds the whole list, not just the additions.
  if (!dependances_.controle_de_depot)
    throw ErreurDeCommande::commande_invalide("ce runtime ne garde pas de fichiers de conversation");
  ControleDeChemins controle = dependances_.controle_de_depot(chemins);
  std::vector<Refus> refus = std::move(controle.refus);

  JsonOrdonne fichiers = fichiers_gardes(id_conversation);
  std::vector<std::string> nouveaux;
  const std::string maintenant = kernel::maintenant();
  for (const auto& entree : controle.entrees) {
    // Compares with the growing list, so a path given twice in one call is also caught. Being
    // tested before the limit, a duplicate is skipped silently even when the conversation is full.
    const bool deja = std::any_of(fichiers.begin(), fichiers.end(),
                                  [&](const JsonOrdonne& f) { return f["path"] == entree.path; });
    if (deja) continue;
    // The limit is checked per entry: with one place left and three new files, the first is kept
    // and the other two are refused by name. The call itself still succeeds.
    if (fichiers.size() >= FICHIERS_MAX) {
      refus.push_back(Refus{entree.name, "la conversation garde déjà " + std::to_string(FICHIERS_MAX) + " fichiers"});
      continue;
    }
    fichiers.push_back(JsonOrdonne{{"path", entree.path},
                                   {"name", entree.name},
                                   {"kind", entree.kind},
                                   {"size", entree.size},
                                   {"source", entree.source ? JsonOrdonne(*entree.source) : JsonOrdonne(nullptr)},
                                   {"added_at", maintenant},
                                   {"announced", false}});
    nouveaux.push_back(entree.path);
  }
  dependances_.depot->changer_metadonnees(id_conversation, JsonOrdonne{{"files", fichiers}, {"updated_at", maintenant}});
  // The new paths alone are granted; the earlier files already have their grant from the previous
  // drop or from the building of the permissions.
  if (const auto it = permissions_.find(id_conversation); it != permissions_.end())
    for (const auto& chemin : nouveaux) {
      auto accord = it->second->autoriser(chemin, kernel::Niveau::LECTURE);
      if (!accord.ok())
        journal_du_service()->warn("fichier de la conversation non accordé : {} ({})", chemin, accord.erreur().message);
    }
  Champs publics = Champs::array();
  for (const auto& f : fichiers) publics.push_back(fichier_public(f));
  return Champs{{"conversation_id", id_conversation},
                {"files", publics},
                {"refused", refus_publics(refus)},
                {"warnings", controle.avertissements}};
}

Champs AccesEtContexte::retirer_fichier(const std::string& id_conversation, const std::string& chemin) {
  if (!dependances_.depot || !dependances_.depot->existe(id_conversation))
    throw ErreurDeCommande::de(CodeErreur::not_found, CONVERSATION_INCONNUE);
  JsonOrdonne fichiers = fichiers_gardes(id_conversation);
  JsonOrdonne restants = JsonOrdonne::array();
  // The path must match the stored text exactly; no key or normalisation is applied, so clients
  // should send back the path they received.
  for (const auto& f : fichiers)
    if (f["path"] != chemin) restants.push_back(f);
  // An equal size means that nothing matched. Throwing here leaves both the metadata and the
  // permissions as they were.
  if (restants.size() == fichiers.size())
    throw ErreurDeCommande::de(CodeErreur::not_found, "Ce fichier n'est pas dans la conversation.");
  dependances_.depot->changer_metadonnees(id_conversation, JsonOrdonne{{"files", restants}});
  if (const auto it = permissions_.find(id_conversation); it != permissions_.end()) it->second->retirer(chemin);
  Champs publics = Champs::array();
  for (const auto& f : restants) publics.push_back(fichier_public(f));
  return Champs{{"conversation_id", id_conversation},
                {"files", publics},
                {"refused", Champs::array()},
                {"warnings", Champs::array()}};
}

// --- Team --------------------------------------------------------------------------

namespace {
constexpr const char* SANS_EQUIPE = "ce runtime n'a pas d'équipe d'agents";
}

Champs AccesEtContexte::etat_equipe() {
  if (!dependances_.equipe) throw ErreurDeCommande::commande_invalide(SANS_EQUIPE);
  // Aligns the conversation store with the active workspace before the team is read, so the list
  // of members and the store refer to the same workspace.
  suivre_l_espace();
  Champs etat = dependances_.equipe->etat();
  const std::vector<std::string> autorises = membres_autorises();
  Champs membres = Champs::array();
  if (etat.contains("members") && etat["members"].is_array())
    for (const auto& m : etat["members"])
      if (m.contains("id") && m["id"].is_string() &&
          std::find(autorises.begin(), autorises.end(), m["id"].get<std::string>()) != autorises.end())
        membres.push_back(m);
  // Replaced even when the state had no members, so the client finds an array in any case. The
  // other fields of the state pass through unchanged.
  etat["members"] = membres;
  return etat;
}

Champs AccesEtContexte::recruter(const std::string& carte, const OptionsDeRecrutement& options) {
  if (!dependances_.equipe) throw ErreurDeCommande::commande_invalide(SANS_EQUIPE);
  const std::vector<std::string> anciens = univers();
  Champs etat = dependances_.equipe->recruter(carte, options);
  // A copy of another member takes its files with it.
  if (options.from_agent) reappliquer(anciens);
  return etat;
}

// Live permissions are left as they are. The order of the members matters to agent_de, which falls
// back on the first authorised one.
Champs AccesEtContexte::mettre_en_tete(const std::string& id_agent) {
  if (!dependances_.equipe) throw ErreurDeCommande::commande_invalide(SANS_EQUIPE);
  return dependances_.equipe->mettre_en_tete(id_agent);
}

Champs AccesEtContexte::renvoyer(const std::string& id_agent) {
  if (!dependances_.equipe) throw ErreurDeCommande::commande_invalide(SANS_EQUIPE);
  // The departing member's files may leave univers() with it. This earlier list lets reappliquer
  // clear the grants and refusals they left on live conversations.
  const std::vector<std::string> anciens = univers();
  Champs etat = dependances_.equipe->renvoyer(id_agent);
  reappliquer(anciens);
  return etat;
}

Champs AccesEtContexte::personnaliser(const std::string& id_agent, const std::optional<std::string>& nom,
                                      const std::optional<std::string>& instructions, const ChoixDuMembre& choix) {
  if (!dependances_.equipe) throw ErreurDeCommande::commande_invalide(SANS_EQUIPE);
  return dependances_.equipe->personnaliser(id_agent, nom, instructions, choix);
}

// Additions are checked by the common files' own control, so they need that service; removals and
// a change of working folder do without it. Refusals come from two stages, that control and then
// the team, and are returned together.
Champs AccesEtContexte::regler_les_fichiers_de(const std::string& id_agent, const std::vector<std::string>& a_ajouter,
                                               const std::vector<std::string>& a_retirer,
                                               const std::optional<std::string>& dossier_de_travail_) {
  if (!dependances_.equipe) throw ErreurDeCommande::commande_invalide(SANS_EQUIPE);
  if (!dependances_.equipe->connu(id_agent)) throw ErreurDeCommande::de(CodeErreur::not_found, MEMBRE_INCONNU);
  ControleDeChemins controle;
  if (!a_ajouter.empty()) {
    if (!dependances_.fichiers_communs) throw ErreurDeCommande::commande_invalide(SANS_FICHIERS_COMMUNS);
    controle = dependances_.fichiers_communs->controler(a_ajouter);
  }
  const std::vector<std::string> anciens = univers();
  std::vector<Refus> refus = controle.refus;
  for (auto& r : dependances_.equipe->regler_fichiers(id_agent, controle.entrees, a_retirer, dossier_de_travail_))
    refus.push_back(std::move(r));
  reappliquer(anciens);
  Champs etat = dependances_.equipe->etat();
  etat["refused"] = refus_publics(refus);
  return etat;
}

// With a team, its own welcome is used; the configured agent serves a runtime that has none.
Accueil AccesEtContexte::agent_par_defaut() {
  if (dependances_.equipe) return dependances_.equipe->accueil();
  return dependances_.agent;
}

}  // namespace orvalin::api
