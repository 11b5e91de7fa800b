/*
 * Answers model calls with either the account's hub client or a server started on this computer. A
 * call goes through an `LLMFige`, which resolves its client anew each time: the hub's comes from
 * the account, the local one from `client_local`, which starts the server if needed, warms it and
 * caches the client. `verrou_` is held for a whole start or stop, while `lance_` and `client_` are
 * atomics that status questions read without waiting. A second lock, `verrou_du_fil_`, guards the
 * background thread that runs the same start ahead of the first message. Start phases go out
 * through the `sur_etat` callback.
 */
#include "api/poste/llm_du_poste.hpp"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "api/poste/modeles.hpp"

namespace orvalin::api {

namespace {

using commun::Json;

std::shared_ptr<spdlog::logger> journal_du_modele() { return commun::journal("orvalin.api.modele"); }

constexpr const char* NOM_DU_FIL = "prechauffage-local";

// About 2,100 tokens: more than one processing batch of 2,048, so that the
// first real message no longer pays for preparing the server's pipelines.
constexpr const char* PHRASE_DE_CHAUFFE =
    "Le chantier avance selon le planning prévu ; les équipes posent les réseaux, puis les fondations, et le "
    "maître d'ouvrage valide chaque étape après la visite hebdomadaire. ";
// At about 30 tokens a sentence, 70 copies make the 2,100 tokens; 68 would make about 2,040 and
// stay within a single batch.
constexpr int REPETITIONS_DE_CHAUFFE = 70;

// Entries must be in lower case, because `manque_de_memoire` lowers the log before searching it.
constexpr std::array<std::string_view, 8> SIGNES_DE_MANQUE_DE_MEMOIRE{
    "out of memory",     "outofdevicememory",        "outofhostmemory", "failed to allocate",
    "unable to allocate", "memory allocation failed", "bad_alloc",       "not enough memory"};

// The cut matters: on Linux a longer name is refused, not shortened. "prechauffage-local" has 18
// characters and becomes "prechauffage-lo".
void nommer_le_fil(const char* nom) {
  // Thread names hold at most 15 bytes.
  const std::string court = std::string(nom).substr(0, 15);
  ::pthread_setname_np(::pthread_self(), court.c_str());
}

// A model port that asks for its client at every call.
class ClientDeLaRun final : public kernel::PortLLM {
 public:
  explicit ClientDeLaRun(std::function<std::shared_ptr<kernel::PortLLM>()> client) : client_(std::move(client)) {}

  kernel::ReponseLLM completer(const kernel::RequeteLLM& requete, const kernel::EvenementArret& arret,
                               const kernel::SurTexte& sur_texte,
                               const kernel::SurEffacement& sur_effacement = kernel::sans_effacement) override {
    // The temporary shared_ptr lives until the end of this statement, so the client stays alive
    // through the whole call even if the model drops it from its cache meanwhile.
    return client_()->completer(requete, arret, sur_texte, sur_effacement);
  }

 private:
  std::function<std::shared_ptr<kernel::PortLLM>()> client_;
};

}  // namespace

std::string phrase_d_arret_au_demarrage(int code) {
  return "Le moteur local s'est arrêté au démarrage (code " + std::to_string(code) +
         "). Renvoyez votre message pour réessayer ; le détail est dans llama-server.log (dossier des journaux de "
         "Orvalin).";
}

bool manque_de_memoire(std::string_view fin_du_journal) {
  std::string bas(fin_du_journal);
  // The lambda takes an unsigned char because `std::tolower` is undefined for negative values,
  // which the bytes of accented UTF-8 text can be.
  std::transform(bas.begin(), bas.end(), bas.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::any_of(SIGNES_DE_MANQUE_DE_MEMOIRE.begin(), SIGNES_DE_MANQUE_DE_MEMOIRE.end(),
                     [&](std::string_view signe) { return bas.find(signe) != std::string::npos; });
}

std::shared_ptr<kernel::PortLLM> client_openai(const std::string& url, llm::OptionsOpenAI options) {
  return std::make_shared<llm::ClientOpenAI>(url, std::move(options));
}

// --- LLMDuPoste ---------------------------------------------------------------

std::shared_ptr<LLMDuPoste> LLMDuPoste::creer(std::filesystem::path journaux, std::shared_ptr<CompteDuPoste> compte,
                                              OptionsDuModeleLocal options) {
  // The constructor is private, so `std::make_shared` cannot reach it. The wiring below waits
  // until the shared_ptr exists, since an object under construction has no weak reference to give.
  std::shared_ptr<LLMDuPoste> poste(new LLMDuPoste(std::move(journaux), std::move(compte), std::move(options)));
  // The account may outlive the model: it holds it weakly.
  std::weak_ptr<LLMDuPoste> faible = poste;
  poste->compte_->brancher_le_local(
      [faible] {
        auto p = faible.lock();
        return p && p->local_disponible();
      },
      [faible] {
        if (auto p = faible.lock()) p->prechauffer_si_choisi();
      });
  return poste;
}

LLMDuPoste::LLMDuPoste(std::filesystem::path journaux, std::shared_ptr<CompteDuPoste> compte,
                       OptionsDuModeleLocal options)
    : journaux_(std::move(journaux)), compte_(std::move(compte)), options_(std::move(options)) {
  // Gives `publier` a model to name when a start fails before the finder has returned one.
  annonce_.id = MODELE_LOCAL_ANNONCE;
  debut_ = std::chrono::steady_clock::now();
}

// The pre-warm thread owns a reference until its last step, so when another thread gets here the
// join waits for its final instructions at most, not for a server start.
LLMDuPoste::~LLMDuPoste() {
  std::lock_guard verrou(verrou_du_fil_);
  if (!prechauffage_.joinable()) return;
  // The pre-warm thread may hold the last reference: it cannot wait for itself.
  if (prechauffage_.get_id() == std::this_thread::get_id()) {
    prechauffage_.detach();
  } else {
    prechauffage_.join();
  }
}

void LLMDuPoste::sur_etat(SurEtatDuMoteur sur_etat) {
  std::lock_guard verrou(verrou_sur_etat_);
  sur_etat_ = std::move(sur_etat);
}

kernel::ReponseLLM LLMDuPoste::completer(const kernel::RequeteLLM& requete, const kernel::EvenementArret& arret,
                                         const kernel::SurTexte& sur_texte,
                                         const kernel::SurEffacement& sur_effacement) {
  // Two empty arguments leave both the model and the effort to the account. The `LLMFige` built
  // from its answer serves this one call.
  const ModeleEtEffort choix = compte_->pour_une_run(std::nullopt, std::nullopt);
  return fige(choix.modele, choix.effort)->completer(requete, arret, sur_texte, sur_effacement);
}

std::shared_ptr<LLMFige> LLMDuPoste::fige(const std::string& modele, const std::string& effort) {
  return std::make_shared<LLMFige>(shared_from_this(), modele, effort);
}

kernel::Capacites LLMDuPoste::capacites() {
  return compte_->connecte() ? CAPACITES_DU_HUB : capacites_locales();
}

kernel::Capacites LLMDuPoste::capacites_locales() {
  // A launched server is described by the model it was launched with, even if the finder would now
  // return another. This already holds while it is starting, since `lance_` is set before the
  // start.
  if (const auto lance = lance_.load()) {
    return kernel::Capacites{
        .contexte = lance->modele.contexte, .paralleles = 1, .local = true, .vision = lance->modele.projecteur};
  }
  kernel::Capacites capacites = kernel::CAPACITES_LOCALES;
  // With nothing launched, the default capacities stand unless the finder returns a model with a
  // projector; a model without one changes neither context nor vision.
  if (auto trouve = options_.trouver(); trouve && trouve->projecteur) {
    capacites.contexte = trouve->contexte;
    capacites.vision = true;
  }
  return capacites;
}

bool LLMDuPoste::local_disponible() {
  if (client_.load()) return true;
  // Without a way to start a server, a model on disk cannot answer.
  return options_.fabrique_de_serveurs && options_.trouver().has_value();
}

int LLMDuPoste::serveurs_lances() {
  const auto lance = lance_.load();
  return lance && lance->serveur->vivant() ? 1 : 0;
}

// Must be called with `verrou_` held, since it reads `annonce_` and `debut_`. The callback
// therefore runs under that lock and must not call `client_local` or `arreter`, which would take
// it again; the capacity and status questions read atomics and do not.
void LLMDuPoste::publier(const std::string& etat, const std::optional<std::string>& message,
                         const std::optional<std::string>& action) {
  SurEtatDuMoteur sur_etat;
  {
    // The callback is copied and then called outside this lock, so it can be replaced during a
    // call, even by itself.
    std::lock_guard verrou(verrou_sur_etat_);
    sur_etat = sur_etat_;
  }
  if (!sur_etat) return;
  const auto ecoule =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - debut_).count();
  // Time counts from the start of the attempt: "warming" published 4.2 s after `debut_` carries
  // `elapsed_ms` 4200. Negative sizes are reported as 0.
  Json phase{{"state", etat},
             {"model", annonce_.nom.empty() ? annonce_.id : annonce_.nom},
             {"size", std::max<std::int64_t>(annonce_.octets, 0)},
             {"elapsed_ms", std::max<std::int64_t>(ecoule, 0)}};
  if (message) phase["message"] = *message;
  if (action) phase["action"] = *action;
  try {
    sur_etat(phase);
  } catch (const std::exception& e) {
    // A phase that could not be told must not end the start itself.
    journal_du_modele()->warn("état du moteur local non publié : {}", commun::texte_d_exception(e));
  }
}

void LLMDuPoste::oublier_le_serveur_sous_verrou(std::optional<std::chrono::steady_clock::time_point> echeance) {
  // The client goes first, so that readers without the lock stop finding it before its server goes
  // down. The exchange then empties `lance_`, which makes a second call do nothing, and a stop
  // that throws still leaves both empty.
  client_.store(nullptr);
  if (auto lance = lance_.exchange(nullptr)) {
    try {
      if (echeance)
        lance->serveur->arreter_avant(*echeance);
      else
        lance->serveur->arreter();
    } catch (const std::exception& e) {
      journal_du_modele()->warn("arrêt de llama-server : {}", commun::texte_d_exception(e));
    }
  }
}

std::shared_ptr<kernel::PortLLM> LLMDuPoste::client_local() {
  // Callers arriving during a start wait here for its end, then receive the cached client instead
  // of starting a second server.
  std::lock_guard verrou(verrou_);
  return demarrer_sous_verrou();
}

std::shared_ptr<kernel::PortLLM> LLMDuPoste::demarrer_sous_verrou() {
  // This test must come before the cached client is returned: `client_` stays set when the process
  // dies, and would lead to a server that no longer answers.
  if (auto lance = lance_.load(); lance && !lance->serveur->vivant()) {
    journal_du_modele()->warn("llama-server s'est arrêté : relance au tour suivant");
    oublier_le_serveur_sous_verrou();
  }
  if (auto client = client_.load()) return client;

  debut_ = std::chrono::steady_clock::now();
  // A server left without a client (a start that failed unexpectedly) is not
  // left running beside the new one.
  oublier_le_serveur_sous_verrou();
  // The finder is asked again at each start, so its answer may change between two attempts. An
  // absent model gives a null client rather than an exception; `LLMFige::client` and
  // `essayer_local` turn it into an error.
  auto trouve = options_.fabrique_de_serveurs ? options_.trouver() : std::nullopt;
  if (!trouve) {
    publier("failed", std::string(LOCAL_ABSENT), std::string("open_local_ai"));
    return nullptr;
  }
  annonce_ = *trouve;
  if (auto avertissement = options_.avertissement())
    journal_du_modele()->warn("IA locale lancée malgré la mémoire courte : {}", *avertissement);

  std::shared_ptr<ServeurLocal> serveur = options_.fabrique_de_serveurs(*trouve);
  // Stored before the start so that a failure can be cleaned up through `lance_`. Server and model
  // sit in one immutable object, so a reader never pairs one launch's server with another's model.
  lance_.store(std::make_shared<const Lance>(Lance{serveur, *trouve}));
  try {
    serveur->demarrer(journaux_ / "llama-server.log", [this](const std::string& phase) { publier(phase); });
  } catch (const DemarrageLocalEchoue& e) {
    std::string phrase;
    // "retry" stands for a start that took too long and for an early stop with no sign of missing
    // memory; the other cases replace it.
    std::string action = "retry";
    switch (e.cause) {
      case DemarrageLocalEchoue::Cause::ModeleCorrompu:
        phrase = LOCAL_ABIME;
        action = "open_local_ai";
        break;
      case DemarrageLocalEchoue::Cause::ArretAuDemarrage:
        journal_du_modele()->warn("llama-server arrêté au démarrage (code {})", e.code);
        // A log ending in "ErrorOutOfDeviceMemory" is lowered, matches "outofdevicememory" and
        // leads to "close_programs". An empty log matches nothing and gives the sentence with the
        // exit code.
        if (manque_de_memoire(e.journal)) {
          phrase = LOCAL_SANS_MEMOIRE;
          action = "close_programs";
        } else {
          phrase = phrase_d_arret_au_demarrage(e.code);
        }
        break;
      case DemarrageLocalEchoue::Cause::DemarrageTropLong:
        phrase = LOCAL_TROP_LONG;
        break;
    }
    // Published before the cleanup, so the user need not wait for the server to stop to learn the
    // reason. The exception carries the same sentence to the caller.
    publier("failed", phrase, action);
    oublier_le_serveur_sous_verrou();
    throw llm::ErreurLLM(phrase);
  }

  llm::OptionsOpenAI options;
  options.cle = serveur->cle();
  options.modele = trouve->id;
  options.reglages = llm::REGLAGES_LOCAUX();
  options.vision = trouve->projecteur;
  std::shared_ptr<kernel::PortLLM> client = options_.fabrique_de_clients(serveur->url(), std::move(options));
  // Warming precedes the store, so a client visible in `client_` has already been through it. A
  // failed warm-up is only logged, and the client is kept. "ready" comes last, when a listener can
  // already find the client.
  chauffer(*client);
  client_.store(client);
  publier("ready");
  return client;
}

void LLMDuPoste::chauffer(kernel::PortLLM& client) {
  publier("warming");
  std::string texte;
  texte.reserve(std::string_view(PHRASE_DE_CHAUFFE).size() * REPETITIONS_DE_CHAUFFE);
  for (int i = 0; i < REPETITIONS_DE_CHAUFFE; ++i) texte += PHRASE_DE_CHAUFFE;
  kernel::RequeteLLM requete;
  requete.messages.push_back(kernel::Message{.role = kernel::Role::UTILISATEUR, .texte = std::move(texte)});
  // This stop event belongs to the warm-up alone: raising it at the first piece of text ends this
  // request without touching a run's own event.
  const kernel::EvenementArret arret;
  try {
    // The first streamed piece is enough: the pipelines are then ready.
    client.completer(requete, arret, [&arret](const std::string&) { arret.lever(); });
  } catch (const std::exception& e) {
    journal_du_modele()->warn("chauffe du modèle local : {}", commun::texte_d_exception(e));
  }
}

void LLMDuPoste::prechauffer_si_choisi() {
  // These three tests run without a lock and may be outdated a moment later. That costs little: a
  // needless thread gets the cached client from `client_local` and ends.
  if (compte_->pour_une_run(std::nullopt, std::nullopt).modele != MODELE_LOCAL) return;
  if (!local_disponible()) return;
  if (auto lance = lance_.load(); client_.load() && lance && lance->serveur->vivant()) return;

  std::lock_guard verrou(verrou_du_fil_);
  if (prechauffage_en_cours_.load()) return;
  // The previous thread has cleared its flag but may still be joinable, and assigning over a
  // joinable `std::thread` ends the process.
  if (prechauffage_.joinable()) prechauffage_.join();
  prechauffage_en_cours_.store(true);
  prechauffage_ = std::thread([self = shared_from_this()]() mutable {
    nommer_le_fil(NOM_DU_FIL);
    // An exception leaving a thread's function would end the process, so a failed start stops
    // here; the next message tries again through `client_local`.
    try {
      self->client_local();
    } catch (const std::exception& e) {
      journal_du_modele()->warn("préchauffage du modèle local : {}", commun::texte_d_exception(e));
    }
    // The flag must be cleared before the reference is released, because that release may destroy
    // the object.
    self->prechauffage_en_cours_.store(false);
    self.reset();
  });
}

void LLMDuPoste::attendre_le_prechauffage() {
  std::lock_guard verrou(verrou_du_fil_);
  // A thread cannot join itself, so a call from the pre-warm thread returns at once.
  if (prechauffage_.joinable() && prechauffage_.get_id() != std::this_thread::get_id()) prechauffage_.join();
}

Champs LLMDuPoste::essayer_local() {
  std::shared_ptr<kernel::PortLLM> client = client_local();
  // `client_local` has released the lock by now, so a stop may have emptied `lance_` in between;
  // hence the test on both. The local reference keeps the server object alive during the
  // measurement, which runs without the lock.
  const auto lance = lance_.load();
  if (!client || !lance) throw llm::ErreurLLM("le modèle de cet ordinateur n'est pas installé");
  if (!options_.mesurer) throw llm::ErreurLLM("ce runtime ne mesure pas le débit du modèle local");
  return options_.mesurer(lance->serveur->url(), lance->serveur->cle(), lance->serveur->pid());
}

void LLMDuPoste::arreter() {
  std::lock_guard verrou(verrou_);
  oublier_le_serveur_sous_verrou();
}

void LLMDuPoste::arreter(std::chrono::steady_clock::time_point echeance) {
  // A start in progress holds the lock until it is done; the deadline does not
  // wait for it: the server of a start still running dies with the process group.
  std::unique_lock verrou(verrou_, std::defer_lock);
  // One deadline covers both waits: with 5 s left, a lock obtained after 2 s leaves the server 3 s
  // to stop.
  if (!verrou.try_lock_until(echeance)) {
    journal_du_modele()->warn("arrêt du modèle local : un démarrage en cours n'a pas fini à temps");
    return;
  }
  oublier_le_serveur_sous_verrou(echeance);
}

// --- LLMFige ------------------------------------------------------------------

LLMFige::LLMFige(std::shared_ptr<LLMDuPoste> poste, std::string modele, std::string effort)
    : poste_(std::move(poste)), modele_(std::move(modele)), effort_(std::move(effort)) {
  // The lambda keeps a bare `this`, which holds because `journal_` belongs to this object and
  // copying is deleted. The trace stays the same for the whole run while the client beneath it may
  // change.
  journal_ = std::make_shared<kernel::TraceDesAppels>(std::make_shared<ClientDeLaRun>([this] { return client(); }));
}

kernel::ReponseLLM LLMFige::completer(const kernel::RequeteLLM& requete, const kernel::EvenementArret& arret,
                                      const kernel::SurTexte& sur_texte, const kernel::SurEffacement& sur_effacement) {
  return journal_->completer(requete, arret, sur_texte, sur_effacement);
}

std::shared_ptr<kernel::PortLLM> LLMFige::client() {
  if (modele_ == MODELE_LOCAL) {
    auto client = poste_->client_local();
    if (!client) throw llm::ErreurLLM(LOCAL_ABSENT);
    return client;
  }
  // The account may return no client for the frozen model; the run then fails with a request to
  // connect rather than switching to the local model.
  auto client = poste_->compte()->llm_pour_une_run(modele_, effort_);
  if (!client) throw llm::ErreurLLM(CONNEXION_REQUISE);
  return client;
}

kernel::Capacites LLMFige::capacites() {
  // Unlike `LLMDuPoste::capacites`, this looks at the frozen model too: a local run keeps local
  // capacities even when the account is connected, and a hub run without a connection also reports
  // local ones.
  if (modele_ == MODELE_LOCAL || !poste_->compte()->connecte()) return poste_->capacites_locales();
  return CAPACITES_DU_HUB;
}

}  // namespace orvalin::api
