#pragma once
// The facilities the agent service reaches the machine through. Each port is
// implemented by an adapter of the runtime front (or by the tender watch); the
// service holds at most one of each and refuses the commands that need an
// absent one.
//
// An operation that answers a contract command returns the fields of that
// command's answering event (`Champs`), without `type`, `seq` and
// `command_id`, which the session adds. An operation refuses a command by
// throwing `ErreurDeCommande` with a contract code and a French sentence.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/kernel.hpp"

namespace orvalin::identity::domain {
struct EspaceActif;
}

namespace orvalin::api {

// Fields of one event (an object), or any JSON value that travels as one.
using Champs = commun::Json;

// The session's emit operation: one event with its `type`, without `seq`.
// An event that does not validate is not written: the emit throws.
using Emettre = std::function<void(const Champs& evenement)>;

// Start messages of a member (none: the single agent of a runtime without
// team) for the user's request.
using ContexteDuMembre =
    std::function<std::vector<kernel::Message>(const std::optional<std::string>& membre,
                                               const std::string& demande)>;

// How common files, an agent's own files and a conversation's files travel.
struct EntreeDeFichier {
  std::string path;
  std::string name;
  std::string kind;  // "file" or "folder"
  std::int64_t size = 0;
  std::optional<std::string> source;  // the archive it was extracted from
  std::string added_at;               // ISO 8601
};

// A dropped item that was not kept, and why (a sentence that says what to do).
struct Refus {
  std::string name;
  std::string reason;
};

// A model and an effort, each possibly left to the machine's choice.
struct ChoixDeModele {
  std::optional<std::string> modele;
  std::optional<std::string> effort;
};

// A model and an effort, both decided.
struct ModeleEtEffort {
  std::string modele;
  std::string effort;
};

// Name and welcome text of an agent card.
struct Accueil {
  std::string name;
  std::string welcome;
};

// --- Consultation: produced documents and notebooks, outside a run ---------

class Consultation {
 public:
  virtual ~Consultation() = default;
  // `document` fields. Only documents that the document tools produced open;
  // any other path fails with an exception that is not a contract error.
  virtual Champs apercu(const std::string& chemin) = 0;
  // `document` fields re-rendered with those layout fields, for this document
  // alone; a refused setting throws `invalid_command`.
  virtual Champs regler_document(const std::string& chemin, const Champs& mise_en_page) = 0;
  // The notes of a member's notebook (none: the single notebook), each with
  // `id`, `date`, `text`, `key`, `third_party`, `sources`.
  virtual Champs memoire(const std::optional<std::string>& membre) = 0;
  // Whether a note was deleted.
  virtual bool effacer_memoire(const std::string& note, const std::optional<std::string>& membre) = 0;
  // The machine's notebooks, each `agent_id` and `count`.
  virtual Champs carnets_du_poste() = 0;
};

// --- Profil: the company profile of the active workspace --------------------

class Profil {
 public:
  virtual ~Profil() = default;
  // `profile` fields: `profile`, `sections`, `files`, `refused` (empty).
  virtual Champs lire_profil() = 0;
  // The profile fields the user sent; an invalid profile throws `invalid_command`.
  virtual Champs ecrire_profil(const Champs& profil) = 0;
  // Refused drops come back in `refused`.
  virtual Champs ajouter_pieces(const std::vector<std::string>& chemins) = 0;
  // An unknown name throws `not_found`.
  virtual Champs retirer_piece(const std::string& nom) = 0;
};

// --- FichiersCommuns: the profile's common files, kept by reference ---------

struct AjoutDeChemins {
  std::vector<std::string> ajoutes;
  std::vector<Refus> refus;
  std::vector<std::string> avertissements;
};

struct ControleDeChemins {
  std::vector<EntreeDeFichier> entrees;
  std::vector<Refus> refus;
  std::vector<std::string> avertissements;
};

class FichiersCommuns {
 public:
  virtual ~FichiersCommuns() = default;
  virtual std::vector<EntreeDeFichier> entrees() = 0;
  virtual std::vector<EntreeDeFichier> presentes() = 0;
  virtual std::vector<std::string> introuvables() = 0;
  // Every path goes through the drop check; a bad path is a refusal, never an exception.
  virtual AjoutDeChemins ajouter_chemins(const std::vector<std::string>& chemins) = 0;
  virtual bool retirer(const std::string& chemin) = 0;
  // The same drop check, keeping nothing.
  virtual ControleDeChemins controler(const std::vector<std::string>& chemins) = 0;
  virtual std::vector<kernel::Message> contexte(const std::vector<EntreeDeFichier>& accordees,
                                                const std::vector<EntreeDeFichier>& propres) = 0;
};

// --- Equipe: the agent team; every writing operation returns `team` fields ---

struct OptionsDeRecrutement {
  std::optional<std::string> from_agent;
  std::optional<std::string> name;
  std::optional<std::string> instructions;
  std::optional<std::string> color;
  std::optional<std::string> shape;
};

// Choices of a member among `model`, `effort`, `trade`, `color`, `shape`: a key
// present with no value returns that choice to the machine's.
using ChoixDuMembre = std::map<std::string, std::optional<std::string>>;

class Equipe {
 public:
  virtual ~Equipe() = default;
  virtual Champs etat() = 0;
  virtual Champs recruter(const std::string& carte, const OptionsDeRecrutement& options) = 0;
  virtual Champs mettre_en_tete(const std::string& membre) = 0;
  virtual Champs renvoyer(const std::string& membre) = 0;
  virtual Champs personnaliser(const std::string& membre, const std::optional<std::string>& nom,
                               const std::optional<std::string>& instructions,
                               const ChoixDuMembre& choix) = 0;
  virtual ChoixDeModele choix_de(const std::string& membre) = 0;
  // Member ids only, not card ids.
  virtual bool connu(const std::string& membre) = 0;
  // The member with that id or card, else the first member.
  virtual std::string resoudre(const std::optional<std::string>& membre_ou_carte) = 0;
  virtual Accueil accueil() = 0;
  virtual std::map<std::string, std::vector<EntreeDeFichier>> pieces_des_membres() = 0;
  // The refusals (cap reached); the work folder is put first.
  virtual std::vector<Refus> regler_fichiers(const std::string& membre,
                                             const std::vector<EntreeDeFichier>& a_ajouter,
                                             const std::vector<std::string>& a_retirer,
                                             const std::optional<std::string>& dossier_de_travail) = 0;
};

// --- Compte: the workstation's account and model choice ---------------------

class Compte {
 public:
  virtual ~Compte() = default;
  virtual Champs etat() = 0;
  // A failed sign-in throws `login_failed`, whose message never repeats the password.
  virtual Champs connecter(const std::string& email, const std::string& mot_de_passe) = 0;
  virtual Champs valider_code(const std::string& code) = 0;
  // Blocks until the system browser returns (or the wait ends); none when the
  // sign-in was cancelled or replaced by a newer one.
  virtual std::optional<Champs> connecter_google() = 0;
  virtual Champs annuler_connexion() = 0;
  virtual Champs accepter_conditions() = 0;
  virtual Champs deconnecter() = 0;
  virtual Champs choisir_modele(const std::string& modele) = 0;
  virtual Champs choisir_effort(const std::string& effort) = 0;
  virtual Champs choisir_mode(const std::string& mode) = 0;
  // The given ones, else the machine's; an unknown one throws `invalid_command`.
  virtual ModeleEtEffort choix(const std::optional<std::string>& modele,
                               const std::optional<std::string>& effort) = 0;
  // The pair that will really play the run, as `run_started` announces it.
  virtual ModeleEtEffort pour_une_run(const std::optional<std::string>& modele,
                                      const std::optional<std::string>& effort) = 0;
};

// --- IALocale: the local AI facility; each answer is `local_ai` fields -------

class IALocale {
 public:
  virtual ~IALocale() = default;
  // The facility sends its own events through it (`local_ai` without
  // `command_id`, `local_engine`).
  virtual void brancher(Emettre emettre) = 0;
  virtual Champs etat() = 0;
  virtual Champs activer() = 0;
  virtual Champs arreter() = 0;
  virtual Champs tester() = 0;
};

// --- Preferences: the machine's document layout and languages ----------------

class Preferences {
 public:
  virtual ~Preferences() = default;
  // The `language` part of `settings`.
  virtual Champs langues() = 0;
  // Only `interface` and `output` count: an absent key changes nothing, a key
  // given as null returns that language to following its default.
  virtual void changer_langues(const Champs& champs) = 0;
  // The layout part of `settings`: `style`, `fonts`, `templates`.
  virtual Champs mise_en_page() = 0;
  virtual Champs changer_mise_en_page(const Champs& style) = 0;
  // `style_preview` fields.
  virtual Champs apercu_de_mise_en_page(const Champs& style) = 0;
  // The `manage_layouts` fields (`action`, `layout_id`, `name`, `style`,
  // `path`, those given); `layouts` fields.
  virtual Champs gerer_les_mises_en_page(const Champs& commande) = 0;
};

// --- Espaces: the workspaces ------------------------------------------------

// The active workspace as its access token describes it: the identity
// domain's record (its local folder, its rights), declared here only.
using EspaceActif = identity::domain::EspaceActif;

class Espaces {
 public:
  virtual ~Espaces() = default;
  virtual EspaceActif actif() = 0;
  // The local paths of the shared documents the rights open (team workspace).
  virtual std::vector<std::string> chemins_servis() = 0;
  // The start messages that present those documents.
  virtual std::vector<kernel::Message> contexte() = 0;
};

// The workspace facility with the commands of the workspace pages, beyond the
// three operations the service itself needs. Refusals of the cloud workspace
// services arrive as `ErreurDeCommande` with their code (`forbidden`,
// `not_found`, `unavailable`) and sentence.
class FaciliteDesEspaces : public Espaces {
 public:
  // `spaces` fields.
  virtual Champs etat() = 0;
  virtual Champs changer(const std::string& espace) = 0;
  virtual Champs creer(const std::string& nom, const std::string& couleur) = 0;
  virtual Champs rejoindre(const std::string& invitation) = 0;
  // `space_admin` fields.
  virtual Champs administration(const std::optional<std::string>& avis = std::nullopt) = 0;
  // `champs`: every field the command gave but `type`, `action`, `command_id`.
  virtual Champs gerer(const std::string& action, const Champs& champs) = 0;
  // `space_files` fields.
  virtual Champs fichiers(bool synchroniser, const std::vector<Refus>& refus = {},
                          const std::optional<std::string>& avis = std::nullopt) = 0;
  virtual Champs gerer_fichiers(const std::string& action, const Champs& champs) = 0;
  // The company profile the workspace service holds for a workspace (an empty
  // object when nothing was entered yet).
  virtual Champs profil_de(const std::string& espace) = 0;
  virtual void enregistrer_profil(const std::string& espace, const Champs& profil) = 0;
};

// --- Veille: the tender watch of the active workspace ------------------------

// Called once by a watch pass with its final `tenders` fields.
using FinDeVeille = std::function<void(const Champs& champs)>;

class Veille {
 public:
  virtual ~Veille() = default;
  // `tenders` fields of that view (default `a_trier`), with `prepared`.
  virtual Champs etat(const std::string& vue = "a_trier",
                      const std::optional<Champs>& preparee = std::nullopt) = 0;
  // Whether the notice is in the watch.
  virtual bool marquer(const std::string& avis, const std::string& action) = 0;
  // `tenders` fields at once; the pass runs in the background and calls `fin`.
  virtual Champs lancer(const std::optional<Champs>& criteres, FinDeVeille fin) = 0;
  // None for an unknown notice; else `tender_id`, `path`, `prompt`, `agent_id`.
  virtual std::optional<Champs> preparer(const std::string& avis) = 0;
};

}  // namespace orvalin::api
