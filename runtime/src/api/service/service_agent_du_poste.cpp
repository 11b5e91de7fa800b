#include "api/service/service_agent_du_poste.hpp"

#include <pthread.h>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <variant>

#include "api/contrat/contrat_v1.hpp"
#include "commun/commun.hpp"
#include "conversations/conversations.hpp"

namespace orvalin::api {

namespace {

using commun::Json;
using commun::JsonOrdonne;

std::shared_ptr<spdlog::logger> journal_du_service_agent() { return commun::journal("orvalin.api.service"); }

ErreurDeCommande refus(CodeErreur code, std::string message) { return ErreurDeCommande::de(code, std::move(message)); }

// The end of one run thread, which the service may wait for with a delay.
// A run's thread: its end, and who it is (a run stopping itself from its own
// thread must not wait for itself).
struct Fil : commun::FinDeFil {
  std::mutex verrou;
  std::thread::id identite{};  // guarded by verrou
  // Kept until the shutdown: a thread that said it finished still runs its
  // thread-local destructors (the TLS library's among them), which must not
  // race the process's exit handlers. Guarded by verrou.
  std::thread fil{};

  ~Fil() {
    if (fil.joinable()) fil.detach();
  }

  bool est_le_fil_courant() {
    std::lock_guard garde(verrou);
    return identite == std::this_thread::get_id();
  }

  // Waits for a thread that finished to be wholly gone.
  void rejoindre() {
    std::thread t;
    {
      std::lock_guard garde(verrou);
      t = std::move(fil);
    }
    if (!t.joinable()) return;
    if (t.get_id() == std::this_thread::get_id())
      t.detach();
    else
      t.join();
  }
};

bool est_blanc(const std::string& texte) {
  return std::all_of(texte.begin(), texte.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

// "{quoi} dans {dossier} : {cause}." — a write of the conversation's store
// that failed, said to the user.
std::string phrase_d_ecriture(std::string_view quoi, const conversations::EcritureImpossible& e) {
  const std::string cause =
      e.disque_plein() ? "le disque est plein" : std::string("erreur du système (") + e.what() + ")";
  return std::string(quoi) + " dans " + e.dossier().string() + " : " + cause + ".";
}

}  // namespace

std::vector<std::string> adresses_web(std::string_view texte) {
  struct Motif {
    pcre2_code* code = nullptr;
    Motif() {
      int erreur = 0;
      PCRE2_SIZE position = 0;
      static constexpr char SOURCE[] = R"(https?://[^\s<>"')]+)";
      code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(SOURCE), PCRE2_ZERO_TERMINATED, PCRE2_UTF | PCRE2_UCP, &erreur,
                           &position, nullptr);
      if (code == nullptr) throw std::logic_error("motif d'adresse invalide");
    }
    ~Motif() { pcre2_code_free(code); }
  };
  static const Motif motif;
  std::vector<std::string> adresses;
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> donnees(
      pcre2_match_data_create_from_pattern(motif.code, nullptr), &pcre2_match_data_free);
  PCRE2_SIZE depart = 0;
  while (depart <= texte.size()) {
    const int n = pcre2_match(motif.code, reinterpret_cast<PCRE2_SPTR>(texte.data()), texte.size(), depart, 0,
                              donnees.get(), nullptr);
    if (n < 0) break;  // no more match, or a text that is not UTF-8
    const PCRE2_SIZE* bornes = pcre2_get_ovector_pointer(donnees.get());
    adresses.emplace_back(texte.substr(bornes[0], bornes[1] - bornes[0]));
    depart = bornes[1] > bornes[0] ? bornes[1] : bornes[0] + 1;
  }
  return adresses;
}

// --- The shared state --------------------------------------------------------

// A unity build includes this file into another one, and GCC then reads what
// follows as a header's: it would warn that the core holds types of the
// anonymous namespace, which here only this file sees.
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wsubobject-linkage"
#endif

struct ServiceAgentDuPoste::Coeur : std::enable_shared_from_this<Coeur> {
  // The work a run thread does: the engine's play or its answer operation.
  using Travail = std::function<void(kernel::Noyau& noyau, kernel::Run& run, const kernel::EvenementArret& arret)>;

  // Set by the first `fermer`: the deadline of the process's whole shutdown.
  std::optional<std::chrono::steady_clock::time_point> echeance_de_fermeture;  // guarded by verrou

  struct RunVivante {
    std::shared_ptr<kernel::Run> run;
    std::shared_ptr<kernel::Noyau> noyau;
    kernel::EvenementArret arret;
    std::shared_ptr<Fil> fil;  // absent while the run waits for a human
    std::optional<std::string> raison_d_arret;
    std::optional<std::pair<std::int64_t, std::int64_t>> avancement;
    // Its `run_finished` (an end or a pause) is written: the thread only saves
    // and leaves. Seen here, under the service lock, so that no other thread
    // reads the run's own fields while it plays.
    bool fin_ecrite = false;
    // The approval it asked for itself, shown just before its pause is
    // written: an answer to it may arrive before the thread stops.
    std::optional<std::string> demande_propre;
    std::vector<std::string> lus;  // files its calls read, kept as entries arrive
  };

  explicit Coeur(DependancesDuService d) : dep(std::move(d)), acces(dep), fichiers(dep, acces) {}

  DependancesDuService dep;
  AccesEtContexte acces;
  FichiersEtConversations fichiers;

  commun::VerrouActifRecursif verrou;                           // the service lock
  std::map<std::string, std::shared_ptr<RunVivante>> vivantes;  // by run id
  // Every run thread not yet known to be finished, so that the shutdown
  // waits for the ones whose run already left `vivantes` too.
  std::vector<std::shared_ptr<Fil>> fils;
  std::map<std::string, std::string> occupees;                  // conversation id -> run id
  // Histories whose save failed, by conversation: the next run plays from
  // them and its save writes them whole. Guarded by verrou.
  std::map<std::string, std::vector<kernel::Message>> historiques_non_enregistres;
  // Runs whose journal failed to be written: the user is told once a run
  // (its first entry comes before the run is listed as live). Guarded by verrou.
  std::set<std::string> journaux_en_echec;

  // One lock per conversation over its journal: held from an entry's line to
  // its event, and by a replay from its reading to its last event, so that a
  // conversation's lines and events keep one order and a replay neither
  // misses nor repeats a live entry. Taken before the service lock, which
  // an entry holds only for the service's own state, never for the disk.
  std::mutex verrou_des_journaux;
  std::map<std::string, std::shared_ptr<std::mutex>> journaux;  // by conversation id; guarded by verrou_des_journaux

  std::shared_ptr<std::mutex> verrou_du_journal(const std::string& id_conversation) {
    std::lock_guard garde(verrou_des_journaux);
    auto& v = journaux[id_conversation];
    if (!v) v = std::make_shared<std::mutex>();
    return v;
  }

  // The session's emitter, read by every run's thread at each of its events
  // and streamed pieces: read without a lock, which would queue them all.
  std::atomic<std::shared_ptr<const Emettre>> emettre_{std::make_shared<const Emettre>([](const Champs&) {})};

  Emettre emetteur() const { return *emettre_.load(); }

  // A failure the user must see, outside any command.
  void signaler(const std::string& message) {
    emettre(Champs{{"type", "error"}, {"code", "unavailable"}, {"message", message}, {"command_id", nullptr}});
  }

  // An event the contract refuses costs only that event.
  void emettre(const Champs& evenement) {
    try {
      (*emettre_.load())(evenement);
    } catch (const std::exception& e) {
      journal_du_service_agent()->error("événement {} non émis : {}", evenement.value("type", std::string("?")), e.what());
    }
  }

  std::shared_ptr<RunVivante> vivante(const std::string& id_run) {
    const auto it = vivantes.find(id_run);
    return it == vivantes.end() ? nullptr : it->second;
  }

  // A text event's source links, in two halves: what the search needs is
  // taken under the service lock, then `lier` searches without it (the search
  // reads the conversation's file list and the cited files) and takes the
  // lock again only to certify what it found.
  using RechercheDeLiens = FichiersEtConversations::RechercheDeLiens;

  // Under the service lock.
  std::optional<RechercheDeLiens> liens_a_chercher(const Champs& evenement, const std::string& id_conversation,
                                                   const std::vector<std::string>& lus) {
    if (evenement.value("type", std::string()) != "text") return std::nullopt;
    const std::string texte = evenement.value("text", std::string());
    if (est_blanc(texte)) return std::nullopt;
    try {
      return fichiers.preparer_les_liens(id_conversation, texte, lus);
    } catch (const std::exception& e) {
      journal_du_service_agent()->error("liens de source non résolus : {}", e.what());
      return std::nullopt;
    }
  }

  // Outside the service lock.
  void lier(Champs& evenement, const std::optional<RechercheDeLiens>& recherche) {
    if (!recherche) return;
    try {
      Champs liens = fichiers.chercher_les_liens(*recherche);
      if (liens.empty()) return;
      {
        std::lock_guard garde(verrou);
        fichiers.certifier_les_liens(liens);
      }
      evenement["links"] = std::move(liens);
    } catch (const std::exception& e) {
      journal_du_service_agent()->error("liens de source non résolus : {}", e.what());
    }
  }

  // Called by the engine for every entry, under the run's lock. The run's last
  // entry is forced to disk after every lock is released, so that one run's
  // flush never holds up the other runs' events.
  void sur_entree(kernel::Run& run, const kernel::EntreeTrace& entree) {
    journaliser_et_emettre(run, entree);
    if (entree.type != "run_finished") return;
    try {
      dep.depot->synchroniser(run.conversation_id, run.id);
    } catch (const conversations::EcritureImpossible& e) {
      journal_du_service_agent()->error("journal de {} non synchronisé : {}", run.id, e.what());
      std::lock_guard garde(verrou);
      signaler_le_journal(run.id, e);
    } catch (const std::exception& e) {
      journal_du_service_agent()->error("journal de {} non synchronisé : {}", run.id, e.what());
    }
  }

  // Under the service lock.
  void signaler_le_journal(const std::string& id_run, const conversations::EcritureImpossible& e) {
    if (!journaux_en_echec.insert(id_run).second) return;
    signaler(phrase_d_ecriture("Le journal de cette conversation n'a pas pu être écrit", e) +
             " La réponse s'affiche, mais cette partie ne pourra pas être rejouée.");
  }

  // Under the service lock.
  void signaler_les_informations(const conversations::EcritureImpossible& e) {
    signaler(phrase_d_ecriture("Les informations de la conversation n'ont pas pu être enregistrées", e));
  }

  // The line is written under the conversation's journal lock alone: other
  // conversations' entries go on meanwhile.
  void journaliser_et_emettre(kernel::Run& run, const kernel::EntreeTrace& entree) {
    const auto journal = verrou_du_journal(run.conversation_id);
    std::lock_guard garde_du_journal(*journal);
    // Read before the service lock, which every run's entries take.
    const Json donnees = entree.donnees();
    std::unique_lock garde(verrou);
    const auto rv = vivante(run.id);
    if (entree.type == "confirmation_request" && rv && donnees.value("subagent", Json()).is_null())
      rv->demande_propre = donnees.value("request_id", std::string());
    if (entree.type == "progress" && rv)
      rv->avancement = std::pair{donnees.value("step", std::int64_t{0}), donnees.value("total", std::int64_t{0})};
    if (entree.type == "tool_result" && donnees.contains("produced_files") && donnees["produced_files"].is_array() &&
        !donnees["produced_files"].empty()) {
      try {
        fichiers.noter_les_productions(run.conversation_id, donnees["produced_files"].get<std::vector<std::string>>(),
                                       entree.horodatage);
      } catch (const conversations::EcritureImpossible& e) {
        journal_du_service_agent()->error("productions de {} non notées : {}", run.id, e.what());
        signaler_les_informations(e);
      } catch (const std::exception& e) {
        journal_du_service_agent()->error("productions de {} non notées : {}", run.id, e.what());
      }
    }
    garde.unlock();
    try {
      dep.depot->ajouter(run.conversation_id, run.id, entree, /*forcer_la_fin=*/false);
    } catch (const conversations::EcritureImpossible& e) {
      // The event still goes out: the user sees the run, and is told that its
      // replay will lack it.
      journal_du_service_agent()->error("entrée {} de {} non journalisée : {}", entree.seq, run.id, e.what());
      std::lock_guard service(verrou);
      signaler_le_journal(run.id, e);
    } catch (const std::exception& e) {
      // The event still goes out: the user sees the run, the replay will lack it.
      journal_du_service_agent()->error("entrée {} de {} non journalisée : {}", entree.seq, run.id, e.what());
    }
    Champs evenement = ServiceAgentDuPoste::evenement_de(run.id, entree);
    // Most entries neither read a file, show a text nor end the run: they go
    // out without taking the service lock again.
    auto lu = FichiersEtConversations::fichier_lu(entree.type, donnees);
    if (!lu && entree.type != "text" && entree.type != "run_finished") {
      emettre(evenement);
      return;
    }
    garde.lock();
    std::optional<RechercheDeLiens> recherche;
    if (rv) {
      if (lu) rv->lus.push_back(std::move(*lu));
      recherche = liens_a_chercher(evenement, run.conversation_id, rv->lus);
    } else {
      std::vector<std::string> lus;
      for (const auto& e : run.entrees())
        if (auto chemin = FichiersEtConversations::fichier_lu(e)) lus.push_back(std::move(*chemin));
      recherche = liens_a_chercher(evenement, run.conversation_id, lus);
    }
    if (entree.type == "run_finished") {
      const std::string raison = donnees.value("reason", std::string());
      if (rv) rv->fin_ecrite = true;
      if (raison == "stopped" && rv && rv->raison_d_arret) {
        noter_l_arret(run.conversation_id, run.id, *rv->raison_d_arret);
        evenement["stop_reason"] = *rv->raison_d_arret;
      }
    }
    garde.unlock();
    lier(evenement, recherche);
    emettre(evenement);
  }

  void noter_l_arret(const std::string& id_conversation, const std::string& id_run, const std::string& raison) {
    try {
      JsonOrdonne arrets = JsonOrdonne::object();
      const JsonOrdonne meta = dep.depot->metadonnees(id_conversation);
      if (meta.contains("stops") && meta["stops"].is_object()) arrets = meta["stops"];
      arrets[id_run] = raison;
      dep.depot->changer_metadonnees(id_conversation, JsonOrdonne{{"stops", arrets}});
    } catch (const conversations::EcritureImpossible& e) {
      journal_du_service_agent()->error("raison d'arrêt de {} non notée : {}", id_run, e.what());
      signaler_les_informations(e);
    } catch (const std::exception& e) {
      journal_du_service_agent()->error("raison d'arrêt de {} non notée : {}", id_run, e.what());
    }
  }

  // Starts a thread that plays the run, then always runs the after-play step.
  // Under the service lock.
  void lancer(const std::shared_ptr<RunVivante>& rv, Travail travail) { preparer_le_fil(rv, std::move(travail))(); }

  // The run's thread made known under the service lock; the function returned
  // starts it, which may wait for the lock to be freed: making a thread costs
  // the other runs' entries, which wait for the lock, up to a millisecond.
  std::function<void()> preparer_le_fil(const std::shared_ptr<RunVivante>& rv, Travail travail) {
    auto fil = std::make_shared<Fil>();
    rv->fil = fil;
    std::erase_if(fils, [](const std::shared_ptr<Fil>& f) { return f->est_fini(); });
    fils.push_back(fil);
    rv->fin_ecrite = false;
    rv->demande_propre.reset();
    return [soi = shared_from_this(), rv, fil, travail = std::move(travail)]() mutable {
      soi->demarrer_le_fil(rv, fil, std::move(travail));
    };
  }

  void demarrer_le_fil(const std::shared_ptr<RunVivante>& rv, const std::shared_ptr<Fil>& fil, Travail travail) {
    // Held until the thread is kept: a shutdown that sees it finished joins
    // it, even when it ends before this function does.
    std::lock_guard garde(fil->verrou);
    // Run ids begin with "run-" already: the thread's name holds it twice.
    std::thread t([soi = shared_from_this(), rv, fil, travail = std::move(travail), nom = "run-" + rv->run->id] {
      // A thread name holds 15 bytes: the logs keep the whole one.
      pthread_setname_np(pthread_self(), nom.substr(0, 15).c_str());
      journal_du_service_agent()->debug("fil {} démarré", nom);
      try {
        travail(*rv->noyau, *rv->run, rv->arret);
      } catch (const std::exception& e) {
        journal_du_service_agent()->error("fil {} : {}", nom, e.what());
      } catch (...) {
        journal_du_service_agent()->error("fil {} : échec inconnu", nom);
      }
      try {
        soi->apres(rv);
      } catch (const std::exception& e) {
        journal_du_service_agent()->error("fin de {} : {}", nom, e.what());
      }
      fil->finir();
    });
    fil->identite = t.get_id();
    fil->fil = std::move(t);
  }

  void lancer_la_reponse(const std::shared_ptr<RunVivante>& rv, kernel::ReponseHumaine reponse) {
    lancer(rv,
           [reponse = std::move(reponse)](kernel::Noyau& noyau, kernel::Run& run, const kernel::EvenementArret& arret) {
             auto resultat = noyau.repondre(run, reponse, arret);
             if (!resultat)
               journal_du_service_agent()->warn("réponse refusée par {} : {}", run.id, resultat.erreur().message);
           });
  }

  void apres(const std::shared_ptr<RunVivante>& rv) {
    kernel::Run& run = *rv->run;
    // The run's thread owns its messages until it ends, and the store has its
    // own lock: the history's flushed write stays out of the service lock, so
    // the other runs' events do not wait for it. The conversation is still
    // busy until the lock below frees it, so no new run reads a stale history.
    std::vector<kernel::Message> a_garder;
    for (const auto& m : run.messages)
      if (!m.contexte) a_garder.push_back(m);
    std::optional<conversations::EcritureImpossible> echec;
    try {
      dep.depot->enregistrer_messages(run.conversation_id, a_garder);
    } catch (const conversations::EcritureImpossible& e) {
      journal_du_service_agent()->error("messages de {} non enregistrés : {}", run.conversation_id, e.what());
      echec = e;
    } catch (const std::exception& e) {
      journal_du_service_agent()->error("messages de {} non enregistrés : {}", run.conversation_id, e.what());
    }
    std::lock_guard garde(verrou);
    if (echec) {
      // The file on disk still holds the previous history, whole. The exchange
      // stays here so that the next message goes on from it and saves it.
      historiques_non_enregistres[run.conversation_id] = std::move(a_garder);
      signaler(phrase_d_ecriture("L'échange n'a pas pu être enregistré", *echec) +
               " Il reste en mémoire tant qu'Orvalin est ouvert et sera enregistré avec le prochain message ;"
               " l'historique précédent est intact.");
    } else {
      historiques_non_enregistres.erase(run.conversation_id);
    }
    rv->fil.reset();
    std::vector<std::string> sources;
    if (dep.sources_de_la_run) {
      try {
        sources = dep.sources_de_la_run(run.id);
        if (!sources.empty()) fichiers.certifier(sources);
      } catch (const std::exception& e) {
        journal_du_service_agent()->error("sources de {} non lues : {}", run.id, e.what());
      }
    }
    const bool attend = run.fin && kernel::est_en_attente(run.fin->raison);
    if (!attend) {
      if (!sources.empty()) emettre(Champs{{"type", "sources"}, {"run_id", run.id}, {"sources", sources}});
      vivantes.erase(run.id);
      journaux_en_echec.erase(run.id);
      const auto it = occupees.find(run.conversation_id);
      if (it != occupees.end() && it->second == run.id) occupees.erase(it);
    } else if (rv->arret.est_leve() && rv->raison_d_arret) {
      clore_l_attente(rv);
    }
  }

  // A stop answers what a threadless run waits for. Under the service lock.
  void clore_l_attente(const std::shared_ptr<RunVivante>& rv) {
    if (std::holds_alternative<kernel::DemandeAccord>(rv->run->en_attente))
      lancer_la_reponse(rv, kernel::DecisionAccord::REFUSER_ET_ARRETER);
    else if (std::holds_alternative<kernel::Question>(rv->run->en_attente))
      lancer_la_reponse(rv, std::string(REPONSE_D_ARRET));
  }

  // A human answer, or the next message, may come as soon as the run's end
  // was written and shown, before its thread has saved the history and left:
  // a short wait instead of a refusal. Outside the lock.
  void attendre_la_pause(const std::string& id_run) {
    std::shared_ptr<Fil> fil;
    {
      std::lock_guard garde(verrou);
      const auto rv = vivante(id_run);
      if (rv && rv->fin_ecrite) fil = rv->fil;
    }
    if (fil && !fil->est_le_fil_courant() && !fil->attendre(DELAI_DE_MISE_EN_PAUSE))
      journal_du_service_agent()->warn("le fil de {} ne s'est pas mis en pause à temps", id_run);
  }

  // A message whose conversation cannot be written to is refused: the user
  // gets the text back rather than a run whose trace is lost.
  void noter_l_activite_ou_refuser(const std::string& id_conversation, const std::string& texte,
                                   const std::string& agent, const std::optional<std::string>& modele,
                                   const std::optional<std::string>& effort) {
    try {
      noter_l_activite(id_conversation, texte, agent, modele, effort);
    } catch (const conversations::EcritureImpossible& e) {
      journal_du_service_agent()->error("activité de {} non notée : {}", id_conversation, e.what());
      throw refus(CodeErreur::unavailable,
                  phrase_d_ecriture("Le message n'a pas pu être enregistré", e) +
                      " Il n'a pas été envoyé : renvoyez-le une fois de la place libérée.");
    }
  }

  void noter_l_activite(const std::string& id_conversation, const std::string& texte, const std::string& agent,
                        const std::optional<std::string>& modele, const std::optional<std::string>& effort) {
    const bool existe = dep.depot->existe(id_conversation);
    const JsonOrdonne meta = existe ? dep.depot->metadonnees(id_conversation) : JsonOrdonne::object();
    JsonOrdonne champs = JsonOrdonne::object();
    champs["updated_at"] = commun::horodatage_utc(std::chrono::system_clock::now());
    if (modele) champs["model"] = *modele;
    if (effort) champs["effort"] = *effort;
    const bool titre_de_l_utilisateur =
        meta.contains("title_from_user") && meta["title_from_user"].is_boolean() && meta["title_from_user"].get<bool>();
    if (!existe || (!titre_de_l_utilisateur && dep.depot->runs(id_conversation).empty()))
      champs["title"] = conversations::titre_depuis(texte);
    const bool sans_agent = !meta.contains("agent") || meta["agent"].is_null() ||
                            (meta["agent"].is_string() && meta["agent"].get<std::string>().empty());
    if ((!existe || sans_agent) && !agent.empty()) champs["agent"] = agent;
    dep.depot->changer_metadonnees(id_conversation, champs);
  }
};

// --- The service ---------------------------------------------------------------

ServiceAgentDuPoste::ServiceAgentDuPoste(DependancesDuService dependances)
    : coeur_(std::make_shared<Coeur>(std::move(dependances))) {
  if (!coeur_->dep.depot) throw std::invalid_argument("le service demande le dépôt des conversations");
  if (!coeur_->dep.fabrique && !coeur_->dep.fabrique_du_membre)
    throw std::invalid_argument("le service demande une fabrique de noyau");
}

ServiceAgentDuPoste::~ServiceAgentDuPoste() {
  std::lock_guard garde(coeur_->verrou);
  for (const auto& [id, rv] : coeur_->vivantes) rv->arret.lever();
}

DependancesDuService& ServiceAgentDuPoste::dependances() { return coeur_->dep; }
AccesEtContexte& ServiceAgentDuPoste::acces() { return coeur_->acces; }
FichiersEtConversations& ServiceAgentDuPoste::fichiers() { return coeur_->fichiers; }

Champs ServiceAgentDuPoste::evenement_de(const std::string& id_run, const kernel::EntreeTrace& entree) {
  Champs evenement{{"type", entree.type}, {"run_id", id_run}, {"run_seq", entree.seq}, {"at", entree.horodatage}};
  const Json donnees = entree.donnees();
  if (donnees.is_object())
    for (const auto& [cle, valeur] : donnees.items())
      if (!evenement.contains(cle)) evenement[cle] = valeur;
  if (entree.type == "tool_result" && evenement.contains("produced_files") && evenement["produced_files"].is_array()) {
    Json fichiers = Json::array();
    for (const auto& chemin : evenement["produced_files"])
      if (chemin.is_string())
        fichiers.push_back(Json{{"path", chemin}, {"open", cible_d_ouverture(chemin.get<std::string>())}});
    evenement["produced_files"] = std::move(fichiers);
  }
  if (entree.type == "run_started" && !evenement.contains("command_id")) evenement["command_id"] = nullptr;
  return evenement;
}

void ServiceAgentDuPoste::brancher(Emettre emettre) {
  coeur_->emettre_.store(std::make_shared<const Emettre>(emettre ? emettre : Emettre([](const Champs&) {})));
  if (coeur_->dep.ia_locale) coeur_->dep.ia_locale->brancher(std::move(emettre));
}

void ServiceAgentDuPoste::au_demarrage() {
  if (coeur_->dep.au_demarrage) coeur_->dep.au_demarrage();
}

namespace {

// The time left until a deadline, none once it has passed.
std::chrono::milliseconds reste_jusqu_a(std::chrono::steady_clock::time_point echeance) {
  return std::max(std::chrono::milliseconds(0),
                  std::chrono::duration_cast<std::chrono::milliseconds>(echeance - std::chrono::steady_clock::now()));
}

}  // namespace

void ServiceAgentDuPoste::fermer(std::chrono::milliseconds delai) {
  std::vector<std::shared_ptr<Coeur::RunVivante>> runs;
  {
    std::lock_guard garde(coeur_->verrou);
    for (const auto& [id, rv] : coeur_->vivantes) runs.push_back(rv);
  }
  for (const auto& rv : runs) rv->arret.lever();
  // One deadline for the whole shutdown, not one per run: the shell kills the
  // runtime a few seconds after closing its input.
  const auto echeance = std::chrono::steady_clock::now() + delai;
  {
    std::lock_guard garde(coeur_->verrou);
    coeur_->echeance_de_fermeture = echeance;
  }
  for (const auto& rv : runs) {
    std::shared_ptr<Fil> fil;
    {
      std::lock_guard garde(coeur_->verrou);
      fil = rv->fil;
    }
    const auto reste = reste_jusqu_a(echeance);
    if (fil && !fil->attendre(reste))
      journal_du_service_agent()->warn("run-{} toujours en cours après {} ms : laissée derrière", rv->run->id, delai.count());
  }
  std::vector<std::shared_ptr<Fil>> fils;
  {
    std::lock_guard garde(coeur_->verrou);
    fils = coeur_->fils;
  }
  for (const auto& fil : fils) {
    const auto reste = reste_jusqu_a(echeance);
    if (fil->attendre(reste)) fil->rejoindre();
  }
}

std::optional<std::chrono::steady_clock::time_point> ServiceAgentDuPoste::echeance_de_fermeture() const {
  std::lock_guard garde(coeur_->verrou);
  return coeur_->echeance_de_fermeture;
}

void ServiceAgentDuPoste::envoyer(const std::string& id_commande, const std::string& id_conversation,
                                  const std::string& texte, const std::vector<DossierDuMessage>& dossiers,
                                  const std::optional<std::string>& id_agent, const std::optional<std::string>& modele,
                                  const std::optional<std::string>& effort,
                                  const std::optional<kernel::Reponses>& reponses) {
  Coeur& c = *coeur_;
  if (c.dep.compte && (modele || effort)) (void)c.dep.compte->choix(modele, effort);

  std::optional<std::string> en_cours;
  {
    std::lock_guard garde(c.verrou);
    const auto it = c.occupees.find(id_conversation);
    if (it != c.occupees.end()) en_cours = it->second;
  }
  if (en_cours) c.attendre_la_pause(*en_cours);

  // A message that a paused question does not wait for, in a conversation
  // whose run plays or waits for a decision, is refused.
  auto occupee_sans_question = [&c](const std::string& id) -> bool {
    const auto occupee = c.occupees.find(id);
    if (occupee == c.occupees.end()) return false;
    const auto rv = c.vivante(occupee->second);
    return !rv || rv->fil || !std::holds_alternative<kernel::Question>(rv->run->en_attente);
  };
  std::string agent;
  std::shared_ptr<kernel::Permissions> permissions;
  {
    std::lock_guard garde(c.verrou);
    c.acces.suivre_l_espace();
    agent = c.acces.agent_de(id_conversation, id_agent);
    permissions = c.acces.permissions(id_conversation, agent);
    for (const auto& dossier : dossiers) {
      auto accorde = permissions->autoriser(dossier.chemin, dossier.niveau);
      if (!accorde) throw ErreurDeCommande::commande_invalide(accorde.erreur().message);
    }
    if (c.dep.adresses_de_l_utilisateur) c.dep.adresses_de_l_utilisateur(id_conversation, adresses_web(texte));
    if (c.dep.crochet_de_demande) c.dep.crochet_de_demande(id_conversation, texte);
    if (occupee_sans_question(id_conversation))
      throw refus(CodeErreur::busy, "une run de cette conversation tourne ou attend un accord");
  }

  // The conversation's metadata is written and synced outside the service
  // lock: the runs streaming meanwhile go on journalling and showing their
  // entries. The conversation is looked at again once the lock is back.
  c.noter_l_activite_ou_refuser(id_conversation, texte, agent, modele, effort);
  // So is its stored history: no run of the conversation can save it
  // meanwhile, since one that started would make this message busy below.
  std::vector<kernel::Message> historique = c.dep.depot->messages(id_conversation);

  std::unique_lock garde(c.verrou);
  if (occupee_sans_question(id_conversation))
    throw refus(CodeErreur::busy, "une run de cette conversation tourne ou attend un accord");
  if (const auto occupee = c.occupees.find(id_conversation); occupee != c.occupees.end()) {
    const auto rv = c.vivante(occupee->second);
    if (reponses)
      c.lancer_la_reponse(rv, *reponses);
    else
      c.lancer_la_reponse(rv, texte);
    return;
  }

  const auto choix = c.acces.choix_de_la_run(id_conversation, agent);
  auto noyau = c.dep.fabrique_du_membre ? c.dep.fabrique_du_membre(agent, choix) : c.dep.fabrique();
  if (!noyau) throw std::runtime_error("aucun noyau pour jouer la run");

  Json etiquettes{{"command_id", id_commande}, {"agent_id", agent}};
  if (choix) {
    etiquettes["model"] = choix->modele;
    etiquettes["effort"] = choix->effort;
  }
  if (auto a_annoncer = c.acces.fichiers_a_annoncer(id_conversation, agent)) etiquettes["files"] = *a_annoncer;

  kernel::OptionsDeRun options;
  const auto non_enregistre = c.historiques_non_enregistres.find(id_conversation);
  options.historique =
      non_enregistre != c.historiques_non_enregistres.end() ? non_enregistre->second : std::move(historique);
  for (auto& m : c.acces.contexte_de_depart(id_conversation, agent, texte)) {
    m.contexte = true;
    options.historique.push_back(std::move(m));
  }
  options.permissions = permissions;
  std::weak_ptr<Coeur> faible = coeur_;
  options.sur_entree = [faible](kernel::Run& run, const kernel::EntreeTrace& entree) {
    if (auto coeur = faible.lock()) coeur->sur_entree(run, entree);
  };
  options.etiquettes = std::move(etiquettes);
  options.dossier_de_travail = c.acces.dossier_de_travail(agent);
  options.fichiers = c.acces.fichiers_de(id_conversation);

  auto rv = std::make_shared<Coeur::RunVivante>();
  rv->noyau = noyau;
  rv->run = noyau->nouvelle_run(id_conversation, texte, std::move(options));
  // Streamed text leaves without the service lock: it is never journalled.
  rv->run->sur_morceau = [faible, id = rv->run->id](const std::string& morceau) {
    if (auto coeur = faible.lock()) coeur->emettre(Champs{{"type", "text_delta"}, {"run_id", id}, {"text", morceau}});
  };
  rv->run->sur_effacement = [faible, id = rv->run->id] {
    if (auto coeur = faible.lock()) coeur->emettre(Champs{{"type", "text_reset"}, {"run_id", id}});
  };
  c.vivantes[rv->run->id] = rv;
  c.occupees[id_conversation] = rv->run->id;
  auto demarrer = c.preparer_le_fil(rv, [](kernel::Noyau& n, kernel::Run& run, const kernel::EvenementArret& arret) {
    (void)n.executer(run, arret);
  });
  // The thread is made once the lock is freed: a stop or the session's end
  // meanwhile finds the run live and its thread known, which it then waits for.
  garde.unlock();
  demarrer();
}

void ServiceAgentDuPoste::stop(const std::optional<std::string>& id_run, bool toutes, const std::string& raison) {
  if (id_run.has_value() == toutes)
    throw ErreurDeCommande::commande_invalide("stop : une run (run_id) ou toutes (scope = all)");
  if (std::find(RAISONS_D_ARRET.begin(), RAISONS_D_ARRET.end(), raison) == RAISONS_D_ARRET.end())
    throw ErreurDeCommande::commande_invalide("raison d'arrêt inconnue : " + raison);
  Coeur& c = *coeur_;
  std::lock_guard garde(c.verrou);
  std::vector<std::shared_ptr<Coeur::RunVivante>> cibles;
  if (toutes) {
    for (const auto& [id, rv] : c.vivantes) cibles.push_back(rv);
  } else {
    const auto rv = c.vivante(*id_run);
    if (!rv) throw refus(CodeErreur::unknown_run, "aucune run vivante : " + *id_run);
    cibles.push_back(rv);
  }
  for (const auto& rv : cibles) {
    rv->raison_d_arret = raison;
    rv->arret.lever();
    if (!rv->fil && rv->run->en_pause()) c.clore_l_attente(rv);
  }
}

void ServiceAgentDuPoste::changer_d_espace(const std::string&) {
  stop(std::nullopt, true, "space_switch");
  // A run's last entries belong to the former workspace's history: the store
  // moves once they are written. A run that waited for the user is closed on
  // a thread of its own, made by the stop, or by the run's own thread when
  // that one was still writing its pause: so the stopped runs' threads are
  // looked at again until none is left playing.
  const auto echeance = std::chrono::steady_clock::now() + DELAI_DE_MISE_EN_PAUSE;
  for (bool a_temps = true; a_temps;) {
    std::vector<std::shared_ptr<Fil>> fils;
    {
      std::lock_guard garde(coeur_->verrou);
      for (const auto& [id, rv] : coeur_->vivantes)
        if (rv->raison_d_arret && rv->fil && !rv->fil->est_fini()) fils.push_back(rv->fil);
    }
    if (fils.empty()) break;
    for (const auto& fil : fils)
      if (a_temps && !fil->attendre_jusqu_a(echeance)) {
        journal_du_service_agent()->warn("changement d'espace : une run s'arrête encore");
        a_temps = false;
      }
  }
  std::lock_guard garde(coeur_->verrou);
  coeur_->acces.suivre_l_espace();
}

void ServiceAgentDuPoste::reappliquer_les_acces() {
  std::lock_guard garde(coeur_->verrou);
  coeur_->acces.reappliquer();
}

void ServiceAgentDuPoste::publier(const Champs& evenement) { coeur_->emettre(evenement); }

void ServiceAgentDuPoste::confirmer(const std::string& id_run, const std::string& id_demande,
                                    kernel::DecisionAccord decision) {
  Coeur& c = *coeur_;
  std::shared_ptr<Fil> se_met_en_pause;
  {
    // While the parent plays, a decision can only be for one of its
    // sub-agents, or for the request it has just shown before pausing.
    // A sub-agent's goes to the run's counter, which refuses any other id.
    std::lock_guard garde(c.verrou);
    const auto rv = c.vivante(id_run);
    if (rv && rv->fil && !rv->fin_ecrite && rv->demande_propre == id_demande) {
      se_met_en_pause = rv->fil;
    } else if (rv && (rv->run->guichet.demande() || (rv->fil && !rv->fin_ecrite))) {
      auto remis = rv->run->guichet.repondre(id_demande, decision);
      if (!remis) throw refus(CodeErreur::unknown_request, remis.erreur().message);
      return;
    }
  }
  if (se_met_en_pause) {
    if (!se_met_en_pause->est_le_fil_courant() && !se_met_en_pause->attendre(DELAI_DE_MISE_EN_PAUSE))
      journal_du_service_agent()->warn("le fil de {} ne s'est pas mis en pause à temps", id_run);
  } else {
    c.attendre_la_pause(id_run);
  }
  std::lock_guard garde(c.verrou);
  const auto rv = c.vivante(id_run);
  if (!rv) throw refus(CodeErreur::unknown_run, "aucune run vivante : " + id_run);
  if (rv->fil || !std::holds_alternative<kernel::DemandeAccord>(rv->run->en_attente))
    throw refus(CodeErreur::not_waiting, "cette run n'attend pas d'accord");
  if (std::get<kernel::DemandeAccord>(rv->run->en_attente).id != id_demande)
    throw refus(CodeErreur::unknown_request, "demande inconnue : " + id_demande);
  c.lancer_la_reponse(rv, decision);
}

void ServiceAgentDuPoste::reprendre(const std::string& id_run, std::int64_t apres_run_seq) {
  Coeur& c = *coeur_;
  std::optional<std::string> id_conversation;
  {
    std::lock_guard garde(c.verrou);
    if (const auto rv = c.vivante(id_run))
      id_conversation = rv->run->conversation_id;
    else
      id_conversation = c.dep.depot->conversation_de(id_run);
  }
  if (!id_conversation) throw refus(CodeErreur::unknown_run, "run inconnue : " + id_run);
  // A live run's entries wait on this lock while the journal is replayed:
  // they follow the replay, without gap or repeat.
  const auto journal = c.verrou_du_journal(*id_conversation);
  std::lock_guard garde_du_journal(*journal);
  const auto entrees = c.dep.depot->journal(*id_conversation, id_run);
  if (entrees.empty()) throw refus(CodeErreur::unknown_run, "run sans journal : " + id_run);
  JsonOrdonne arrets = JsonOrdonne::object();
  {
    const JsonOrdonne meta = c.dep.depot->metadonnees(*id_conversation);
    if (meta.contains("stops") && meta["stops"].is_object()) arrets = meta["stops"];
  }
  // The files the run read, found once for the whole replay.
  std::vector<std::string> lus;
  for (const auto& entree : entrees)
    if (auto lu = FichiersEtConversations::fichier_lu(entree)) lus.push_back(std::move(*lu));
  for (const auto& entree : entrees) {
    if (entree.seq <= apres_run_seq) continue;
    Champs evenement = evenement_de(id_run, entree);
    std::optional<Coeur::RechercheDeLiens> recherche;
    if (entree.type == "text") {
      std::lock_guard garde(c.verrou);
      recherche = c.liens_a_chercher(evenement, *id_conversation, lus);
    }
    c.lier(evenement, recherche);
    if (entree.type == "run_finished" && arrets.contains(id_run) && arrets[id_run].is_string())
      evenement["stop_reason"] = arrets[id_run].get<std::string>();
    c.emettre(evenement);
  }
  bool vivante = false;
  {
    std::lock_guard garde(c.verrou);
    vivante = c.vivante(id_run) != nullptr;
  }
  if (vivante || entrees.back().type == "run_finished") return;

  // The process ended during the run: its chain is closed once, here.
  std::int64_t tours = 0;
  for (const auto& entree : entrees) {
    const Json donnees = entree.donnees();
    if (donnees.is_object() && donnees.contains("turn") && donnees["turn"].is_number_integer())
      tours = std::max(tours, donnees["turn"].get<std::int64_t>());
  }
  kernel::Trace trace([] { return kernel::maintenant(); }, entrees);
  const auto fin = trace.ajouter("run_finished", Json{{"reason", "interrupted"},
                                                      {"turns", tours},
                                                      {"tokens_in", 0},
                                                      {"tokens_out", 0},
                                                      {"text", ""},
                                                      {"error", std::string(ERREUR_D_INTERRUPTION)}});
  c.dep.depot->ajouter(*id_conversation, id_run, fin);
  c.emettre(evenement_de(id_run, fin));
}

// --- Delegated operations --------------------------------------------------------

void ServiceAgentDuPoste::ouvrir_fichier(const std::string& chemin) { coeur_->fichiers.ouvrir_fichier(chemin); }
void ServiceAgentDuPoste::montrer_fichier(const std::string& chemin) { coeur_->fichiers.montrer_fichier(chemin); }
std::string ServiceAgentDuPoste::enregistrer_sous(const std::string& chemin, const std::string& destination) {
  return coeur_->fichiers.enregistrer_sous(chemin, destination);
}
Champs ServiceAgentDuPoste::voir_fichier(const std::string& chemin, const std::optional<std::int64_t>& page) {
  return coeur_->fichiers.voir_fichier(chemin, page);
}
Champs ServiceAgentDuPoste::productions() { return coeur_->fichiers.productions(); }
Champs ServiceAgentDuPoste::conversations() {
  std::weak_ptr<Coeur> faible = coeur_;
  return coeur_->fichiers.conversations([faible](const std::string& id_conversation) -> std::optional<EtatVivant> {
    auto coeur = faible.lock();
    if (!coeur) return std::nullopt;
    std::lock_guard garde(coeur->verrou);
    const auto occupee = coeur->occupees.find(id_conversation);
    if (occupee == coeur->occupees.end()) return std::nullopt;
    const auto rv = coeur->vivante(occupee->second);
    if (!rv) return std::nullopt;
    EtatVivant etat{.etat = rv->fil && !rv->run->guichet.demande() ? "running" : "awaiting"};
    if (rv->avancement) {
      etat.etape = rv->avancement->first;
      etat.total = rv->avancement->second;
    }
    return etat;
  });
}
void ServiceAgentDuPoste::renommer(const std::string& id_conversation, const std::string& titre) {
  coeur_->fichiers.renommer(id_conversation, titre);
}
void ServiceAgentDuPoste::ouvrir_conversation(const std::string& id_commande, const std::string& id_conversation) {
  coeur_->fichiers.ouvrir_conversation(id_commande, id_conversation, coeur_->emetteur(),
                                       [this](const std::string& id_run) { reprendre(id_run, -1); });
}
Champs ServiceAgentDuPoste::apercu(const std::string& chemin) { return coeur_->fichiers.apercu(chemin); }
Champs ServiceAgentDuPoste::regler_document(const std::string& chemin, const Champs& mise_en_page) {
  return coeur_->fichiers.regler_document(chemin, mise_en_page);
}
Champs ServiceAgentDuPoste::memoire(const std::optional<std::string>& id_agent) {
  return coeur_->fichiers.memoire(id_agent);
}
void ServiceAgentDuPoste::effacer_memoire(const std::string& id_note, const std::optional<std::string>& id_agent) {
  coeur_->fichiers.effacer_memoire(id_note, id_agent);
}
Profil& ServiceAgentDuPoste::le_profil() { return coeur_->fichiers.le_profil(); }
Champs ServiceAgentDuPoste::veille_etat(const std::optional<std::string>& vue) {
  return coeur_->fichiers.veille_etat(vue);
}
Champs ServiceAgentDuPoste::veille_marquer(const std::string& id_avis, const std::string& action,
                                           const std::optional<std::string>& vue) {
  return coeur_->fichiers.veille_marquer(id_avis, action, vue);
}
Champs ServiceAgentDuPoste::veille_lancer(const std::optional<Champs>& criteres) {
  std::weak_ptr<Coeur> faible = coeur_;
  return coeur_->fichiers.veille_lancer(criteres, [faible](const Champs& evenement) {
    if (auto coeur = faible.lock()) coeur->emettre(evenement);
  });
}
Champs ServiceAgentDuPoste::veille_preparer(const std::string& id_avis) {
  return coeur_->fichiers.veille_preparer(id_avis);
}

Champs ServiceAgentDuPoste::deposer(const std::string& id_conversation, const std::vector<std::string>& chemins) {
  return coeur_->acces.deposer(id_conversation, chemins);
}
Champs ServiceAgentDuPoste::retirer_fichier(const std::string& id_conversation, const std::string& chemin) {
  return coeur_->acces.retirer_fichier(id_conversation, chemin);
}
Champs ServiceAgentDuPoste::etat_des_fichiers_communs() { return coeur_->acces.etat_des_fichiers_communs(); }
Champs ServiceAgentDuPoste::ajouter_aux_fichiers_communs(const std::vector<std::string>& chemins) {
  return coeur_->acces.ajouter_aux_fichiers_communs(chemins);
}
Champs ServiceAgentDuPoste::retirer_des_fichiers_communs(const std::string& chemin) {
  return coeur_->acces.retirer_des_fichiers_communs(chemin);
}
Champs ServiceAgentDuPoste::etat_equipe() { return coeur_->acces.etat_equipe(); }
Champs ServiceAgentDuPoste::recruter(const std::string& carte, const OptionsDeRecrutement& options) {
  return coeur_->acces.recruter(carte, options);
}
Champs ServiceAgentDuPoste::mettre_en_tete(const std::string& id_agent) {
  return coeur_->acces.mettre_en_tete(id_agent);
}
Champs ServiceAgentDuPoste::renvoyer(const std::string& id_agent) { return coeur_->acces.renvoyer(id_agent); }
Champs ServiceAgentDuPoste::personnaliser(const std::string& id_agent, const std::optional<std::string>& nom,
                                          const std::optional<std::string>& instructions, const ChoixDuMembre& choix) {
  return coeur_->acces.personnaliser(id_agent, nom, instructions, choix);
}
Champs ServiceAgentDuPoste::regler_les_fichiers_de(const std::string& id_agent,
                                                   const std::vector<std::string>& a_ajouter,
                                                   const std::vector<std::string>& a_retirer,
                                                   const std::optional<std::string>& dossier_de_travail) {
  return coeur_->acces.regler_les_fichiers_de(id_agent, a_ajouter, a_retirer, dossier_de_travail);
}
Accueil ServiceAgentDuPoste::agent_par_defaut() { return coeur_->acces.agent_par_defaut(); }

Compte* ServiceAgentDuPoste::compte() { return coeur_->dep.compte.get(); }
IALocale* ServiceAgentDuPoste::ia_locale() { return coeur_->dep.ia_locale.get(); }
Preferences* ServiceAgentDuPoste::preferences() { return coeur_->dep.preferences.get(); }
FaciliteDesEspaces* ServiceAgentDuPoste::espaces() { return coeur_->dep.espaces.get(); }

}  // namespace orvalin::api

#pragma GCC diagnostic pop
