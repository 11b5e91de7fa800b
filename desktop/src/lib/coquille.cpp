/*
 * Keeps one runtime process attached to the shell: starts it with retries, relays commands to it,
 * relaunches it after a loss and stops it on request. The attached record in etat_ is the shared
 * state: commands copy it through runtime_courant, lancer_runtime puts it in, relancer_runtime and
 * arreter_attache take it out. Launches run one at a time under verrou_lancement. A stop does not
 * take that lock: it raises its flag first, then looks at the record, and launches check for a
 * stop as they go.
 */
#include "lib/coquille.hpp"

#include <signal.h>

#include <thread>

#include "lib/commandes.hpp"
#include "sidecar/relais.hpp"

namespace orvalin::coquille::lib {
using commun::Json;
using commun::JsonOrdonne;
using sidecar::ProcessusRuntime;

namespace {
// Event payloads are JSON text, so a bare code is written as a JSON string, with its quotes.
std::string texte_json(const std::string& texte) { return commun::ecrire_json(Json(texte)); }
}  // namespace

std::shared_ptr<Coquille> Coquille::creer(std::shared_ptr<Emetteur> emetteur, Parametres parametres) {
  // A write to a runtime that has just died must fail with EPIPE, not end
  // the shell.
  static const bool sigpipe_ignore = [] {
    ::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)sigpipe_ignore;
  return std::shared_ptr<Coquille>(new Coquille(std::move(emetteur), std::move(parametres)));
}

Coquille::Coquille(std::shared_ptr<Emetteur> emetteur, Parametres parametres)
    : emetteur_(std::move(emetteur)), parametres_(std::move(parametres)) {}

Coquille::~Coquille() {
  etat_.arret_demande = true;
  // The record's release kills what is left of the process group.
}

// Also runs on detached threads, where an escaping exception would end the whole process.
void Coquille::emettre(std::string_view evenement, std::string charge) {
  try {
    emetteur_->emettre(FENETRE_PRINCIPALE, evenement, std::move(charge));
  } catch (...) {
    // A lost event is the window's loss; the interface can ask etat_runtime.
  }
}

// The caller gets its own shared reference, so the record outlives the lock even if a stop takes
// it out meanwhile. With nothing attached, the last recorded error is the answer; a successful
// launch clears that error, so during a relaunch callers get the starting code instead.
commun::Resultat<std::shared_ptr<ProcessusRuntime>, std::string> Coquille::runtime_courant() {
  {
    std::lock_guard verrou(etat_.verrou_runtime_attache);
    if (etat_.runtime_attache) return etat_.runtime_attache;
  }
  std::lock_guard verrou(etat_.verrou_derniere_erreur);
  if (etat_.derniere_erreur) return *etat_.derniere_erreur;
  return std::string("coquille:runtime_demarrage");
}

// --- Commands ----------------------------------------------------------------

Reponse Coquille::envoyer_commande(const Json& commande) {
  auto runtime = ESSAYER(runtime_courant());
  if (!commande.is_object()) return std::string("coquille:commande_non_objet");
  std::string type;
  // A missing or non-string type stays empty and is refused below as "coquille:commande_refusee|"
  // with nothing after the bar.
  if (auto t = commande.find("type"); t != commande.end() && t->is_string()) type = t->get<std::string>();
  if (!type_accepte(type)) return "coquille:commande_refusee|" + type;

  std::string identifiant;
  std::string ligne;
  auto id = commande.find("command_id");
  // An absent or null command_id is filled in on a copy, and the identifier is returned so that
  // the page can match the replies. A non-empty string is kept as it is; an empty string or
  // another type is refused.
  if (id == commande.end() || id->is_null()) {
    identifiant = runtime->nouvel_identifiant();
    Json complete = commande;
    complete["command_id"] = identifiant;
    ligne = sidecar::encoder(complete);
  } else if (id->is_string() && !id->get_ref<const std::string&>().empty()) {
    identifiant = id->get<std::string>();
    ligne = sidecar::encoder(commande);
  } else {
    return std::string("coquille:command_id_invalide");
  }
  ESSAYER(runtime->ecrire_ligne(ligne));
  return JsonOrdonne(identifiant);
}

Reponse Coquille::etat_runtime() {
  auto runtime = ESSAYER(runtime_courant());
  return runtime->poignee_de_main().vers_json();
}

// Needs no runtime. No known update is a success carrying JSON null, not an error.
Reponse Coquille::maj_etat() {
  auto info = etat_maj_.info();
  if (!info) return JsonOrdonne(nullptr);
  return info->vers_json();
}

Reponse Coquille::installer_maj() {
  // A shell built without an updater has nothing it could install.
  if (!parametres_.installateur) return std::string("coquille:maj_absente");
  // Taken only once an installer is known to exist, so an update is not taken out for nothing.
  auto maj = etat_maj_.prendre_maj_prete();
  if (!maj) return std::string("coquille:maj_absente");
  etat_.arret_pour_installation = true;
  arreter_attache();
  auto installation = parametres_.installateur->installer(std::move(*maj));
  if (installation.ok()) return JsonOrdonne(nullptr);
  // The installer did not start: the runtime comes back.
  etat_.arret_pour_installation = false;
  relancer_apres_installation();
  return std::move(installation).erreur();
}

Reponse Coquille::ping(const std::string& texte) {
  auto runtime = ESSAYER(runtime_courant());
  const std::string identifiant = runtime->nouvel_identifiant();
  auto place = std::make_shared<sidecar::CaseDeReponse>();
  const auto& reponses = runtime->reponses_attendues();
  // The slot is registered before the line is written, since the answer could otherwise arrive
  // with nobody waiting for it. Both failure paths below withdraw it.
  if (!reponses->enregistrer(identifiant, place)) return std::string("coquille:sans_reponse");
  const Json commande = {{"type", "ping"}, {"command_id", identifiant}, {"text", texte}};
  if (auto ecrit = runtime->ecrire_ligne(sidecar::encoder(commande)); !ecrit) {
    reponses->retirer(identifiant);
    return std::move(ecrit).erreur();
  }
  auto reponse = place->attendre(parametres_.delais.attente_ping);
  if (!reponse) {
    reponses->retirer(identifiant);
    return std::string("coquille:sans_reponse");
  }
  return JsonOrdonne(*reponse);
}

// --- Start -------------------------------------------------------------------

void Coquille::demarrer_lanceur() {
  std::thread([soi = shared_from_this()] {
    std::lock_guard verrou(soi->etat_.verrou_lancement);
    soi->lancer_runtime();
  }).detach();
}

// The caller must hold verrou_lancement. True means a runtime was attached and no stop was seen
// afterwards; false means the tries ran out, with the last error recorded, or a stop cut the
// launch short.
bool Coquille::lancer_runtime() {
  sidecar::ParametresTentative tentative;
  tentative.programme = parametres_.programme;
  tentative.delai_poignee_de_main = parametres_.delais.poignee_de_main;
  tentative.diagnostic = parametres_.diagnostic;
  tentative.longueur_max_ligne = parametres_.longueur_max_ligne;
  // The reader threads hold the shell only weakly, so a shell dropped
  // without a stop still releases its runtime.
  const std::weak_ptr<Coquille> faible = weak_from_this();

  auto pause = parametres_.delais.premiere_pause;
  std::shared_ptr<ProcessusRuntime> nouveau;
  for (unsigned n = 1; n <= ESSAIS_DE_LANCEMENT; ++n) {
    if (etat_.arret_en_cours()) return false;
    sidecar::RappelsTentative rappels;
    rappels.sur_evenement = [faible](const Json& message) {
      if (auto soi = faible.lock()) soi->emettre(EVENEMENT_RUNTIME, sidecar::encoder(message));
    };
    rappels.sur_perte = [faible](std::shared_ptr<sidecar::PhaseLancement> phase) {
      // The relaunch stops the old process and sleeps between tries, so it gets a thread of its
      // own rather than holding the one that reports the loss.
      if (auto soi = faible.lock())
        std::thread([soi, phase = std::move(phase)] { soi->relancer_runtime(phase); }).detach();
    };
    auto essai = sidecar::tenter_lancement(tentative, std::move(rappels));
    if (essai.ok()) {
      nouveau = std::move(essai).valeur();
      break;
    }
    const std::string erreur = std::move(essai).erreur();
    parametres_.diagnostic("[coquille] lancement du runtime, essai " + std::to_string(n) + "/" +
                           std::to_string(ESSAIS_DE_LANCEMENT) + " : " + erreur);
    // Earlier failures go to the diagnostic only; the last one is kept for runtime_courant, and no
    // pause follows it.
    if (n == ESSAIS_DE_LANCEMENT) {
      std::lock_guard verrou(etat_.verrou_derniere_erreur);
      etat_.derniere_erreur = erreur;
      return false;
    }
    std::this_thread::sleep_for(pause);
    // The pause doubles after each failed try: a first pause of p is followed by 2p, then 4p.
    pause *= 2;
  }

  {
    std::lock_guard verrou(etat_.verrou_derniere_erreur);
    etat_.derniere_erreur.reset();
  }
  std::shared_ptr<ProcessusRuntime> ancien;
  {
    std::lock_guard verrou(etat_.verrou_runtime_attache);
    ancien = std::exchange(etat_.runtime_attache, std::move(nouveau));
  }
  // Released outside the lock, because dropping the last reference can kill a process group and
  // commands need that lock.
  ancien.reset();
  // A stop may have looked at the record just before this runtime was attached and found nothing
  // to stop. Its flag was raised before it looked, so this check sees it and stops the new process
  // here.
  if (etat_.arret_en_cours()) {
    arreter_attache();
    return false;
  }
  return true;
}

// --- Relaunch and stop -------------------------------------------------------

sidecar::IssueArret Coquille::arreter(ProcessusRuntime& processus) {
  return processus.arreter_processus({parametres_.delais.grace_arret, parametres_.delais.sondage_arret});
}

void Coquille::relancer_runtime(const std::shared_ptr<sidecar::PhaseLancement>& perdu) {
  if (etat_.arret_en_cours()) return;
  std::lock_guard lancement(etat_.verrou_lancement);
  // Checked again because the wait for the lock can last a whole launch, during which a stop may
  // have come.
  if (etat_.arret_en_cours()) return;
  {
    std::lock_guard verrou(etat_.verrou_runtime_attache);
    // Only the process that was lost is relaunched: a loss noticed after a
    // stop or another start took that record out is stale.
    if (!etat_.runtime_attache || etat_.runtime_attache->phase() != perdu) return;
    auto ancien = std::move(etat_.runtime_attache);
    // A runtime that lived long enough starts a new series of losses, so only quick successive
    // falls add up to the limit.
    if (sidecar::Horloge::now() - ancien->debut() > parametres_.delais.vie_avant_remise_a_zero)
      etat_.relances_consecutives.exchange(0);
    arreter(*ancien);
  }
  // The first loss of a series gives n = 1. Losses up to n = RELANCES_MAX are relaunched; the next
  // one gives up and leaves the error that later commands will receive.
  const std::uint32_t n = etat_.relances_consecutives.fetch_add(1) + 1;
  const std::string limite = std::to_string(RELANCES_MAX);
  if (n > RELANCES_MAX) {
    parametres_.diagnostic("[coquille] le runtime est tombé " + limite + " fois de suite : relance abandonnée");
    const std::string abandon = "coquille:runtime_abandon|" + limite;
    {
      std::lock_guard verrou(etat_.verrou_derniere_erreur);
      etat_.derniere_erreur = abandon;
    }
    emettre(EVENEMENT_PERDU, texte_json(abandon));
    return;
  }
  parametres_.diagnostic("[coquille] le runtime s'est arrêté : relance " + std::to_string(n) + "/" + limite);
  emettre(EVENEMENT_PERDU, texte_json("coquille:runtime_relance"));
  if (lancer_runtime()) {
    std::lock_guard verrou(etat_.verrou_runtime_attache);
    // A stop does not wait for verrou_lancement, so it may have taken the record out since
    // lancer_runtime returned.
    if (etat_.runtime_attache)
      emettre(EVENEMENT_RELANCE,
              commun::ecrire_json(etat_.runtime_attache->poignee_de_main().vers_json(), commun::FormeJson::compacte()));
    return;
  }
  std::lock_guard verrou(etat_.verrou_derniere_erreur);
  if (etat_.derniere_erreur) emettre(EVENEMENT_PERDU, texte_json(*etat_.derniere_erreur));
}

void Coquille::relancer_apres_installation() {
  std::thread([soi = shared_from_this()] {
    std::lock_guard lancement(soi->etat_.verrou_lancement);
    if (soi->etat_.arret_en_cours()) return;
    {
      std::lock_guard verrou(soi->etat_.verrou_runtime_attache);
      // Another launch may have attached a runtime while this thread waited for the lock; a second
      // one would replace it.
      if (soi->etat_.runtime_attache) return;
    }
    soi->emettre(EVENEMENT_PERDU, texte_json("coquille:runtime_relance"));
    if (soi->lancer_runtime()) {
      std::lock_guard verrou(soi->etat_.verrou_runtime_attache);
      if (soi->etat_.runtime_attache)
        soi->emettre(EVENEMENT_RELANCE, commun::ecrire_json(soi->etat_.runtime_attache->poignee_de_main().vers_json(),
                                                            commun::FormeJson::compacte()));
      return;
    }
    std::lock_guard verrou(soi->etat_.verrou_derniere_erreur);
    if (soi->etat_.derniere_erreur) soi->emettre(EVENEMENT_PERDU, texte_json(*soi->etat_.derniere_erreur));
  }).detach();
}

void Coquille::arreter_attache() {
  std::shared_ptr<ProcessusRuntime> runtime;
  {
    std::lock_guard verrou(etat_.verrou_runtime_attache);
    // Moving the record out makes a later loss report of this process stale for relancer_runtime,
    // and lets a second stop return at once. The wait for the process then happens without the
    // lock.
    runtime = std::move(etat_.runtime_attache);
  }
  if (!runtime) return;
  const auto issue = arreter(*runtime);
  std::string mot;
  // Tested first, so the exit code is reported only for a runtime that ended without being killed.
  if (issue.tue)
    mot = "tué après délai";
  else if (issue.code_de_sortie == 0)
    mot = "proprement";
  else
    mot = "sorti avec le code " + std::to_string(issue.code_de_sortie);
  parametres_.diagnostic("[coquille] runtime arrêté (" + mot + ")");
}

void Coquille::arreter_runtime() {
  // Must come before the stop: a launch still in progress attaches first and reads the flag
  // afterwards, so one side or the other stops the new runtime.
  etat_.arret_demande = true;
  arreter_attache();
}

}  // namespace orvalin::coquille::lib
