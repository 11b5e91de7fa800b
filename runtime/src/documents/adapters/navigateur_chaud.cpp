#include "documents/adapters/navigateur_chaud.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <map>
#include <set>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "commun/commun.hpp"
#include "platform/platform.hpp"
#include "tools/tools.hpp"

namespace orvalin::documents::adapters {

namespace fs = std::filesystem;
using commun::Json;
using Horloge = std::chrono::steady_clock;

namespace {

// How often a wait looks at the caller's stop.
constexpr std::chrono::milliseconds PAS_D_ARRET{50};

// Resolves with the measure's text once the page's scripts wrote it, with null
// when `attente` ms pass first, and with false while the tab still shows the
// blank page it was opened on.
std::string script_d_attente(long attente) {
  return "new Promise(resoudre => {"
         "  if (location.href === 'about:blank') { resoudre(false); return; }"
         "  const lire = () => { const m = document.getElementById('mesure');"
         "    const t = m ? m.textContent : ''; return t.trim() ? t : null; };"
         "  const vu = lire(); if (vu !== null) { resoudre(vu); return; }"
         "  const suivi = new MutationObserver(() => { const t = lire();"
         "    if (t !== null) { suivi.disconnect(); resoudre(t); } });"
         "  suivi.observe(document, {subtree: true, childList: true, characterData: true});"
         "  setTimeout(() => { suivi.disconnect(); resoudre(lire()); }, " +
         std::to_string(attente) + ");"
         "})";
}

// The DOM a measuring pass gives.
constexpr std::string_view EXPRESSION_DU_DOM =
    "(() => { const m = document.getElementById('mesure');"
    " return m ? m.outerHTML : document.documentElement.outerHTML; })()";

// Why a command got no reply.
enum class SansReponse { ARRET, MUET };

}  // namespace

// One running browser and its pipe: commands written under one lock, replies
// read by one thread and handed to their waiters by id.
class PassesChaudes::Navigateur {
 public:
  Navigateur(const std::string& programme, std::chrono::milliseconds delai_de_reponse)
      : delai_de_reponse_(delai_de_reponse) {
    std::string modele = (fs::temp_directory_path() / "orvalin-navigateur-XXXXXX").string();
    if (!::mkdtemp(modele.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    profil_ = modele;
    try {
      canal_ = std::make_unique<tools::CanalDevTools>();
    } catch (...) {
      liberer();
      throw;
    }
    std::vector<std::string> arguments{programme,
                                       "--headless=new",
                                       "--disable-gpu",
                                       "--hide-scrollbars",
                                       "--no-first-run",
                                       "--disable-extensions",
                                       "--user-data-dir=" + profil_.string(),
                                       "--remote-debugging-pipe"};
    // The browser refuses to start its sandbox as root.
    if (::geteuid() == 0) arguments.emplace_back("--no-sandbox");
    // A page reaches nothing, not even the loopback address: every request
    // goes to a port where nothing answers and no name resolves.
    arguments.push_back("--proxy-server=" + std::string(tools::PROXY_MORT));
    arguments.emplace_back("--proxy-bypass-list=<-loopback>");
    arguments.emplace_back("--host-resolver-rules=MAP * ~NOTFOUND");
    arguments.emplace_back("--force-webrtc-ip-handling-policy=disable_non_proxied_udp");
    try {
      processus_ = std::make_unique<platform::ProcessusEnfant>(
          platform::ProcessusEnfant::demarrer(arguments, {.renumerotes = canal_->extremites_de_l_enfant()}));
    } catch (...) {
      liberer();
      throw;
    }
    canal_->lacher_les_extremites_de_l_enfant();
    lecteur_ = std::thread([this] { lire(); });
  }

  ~Navigateur() {
    fermer();
    liberer();
  }

  Navigateur(const Navigateur&) = delete;
  Navigateur& operator=(const Navigateur&) = delete;

  pid_t pid() const { return processus_ ? processus_->pid() : -1; }

  bool mort() {
    std::lock_guard v(verrou_);
    return mort_;
  }

  // Kills the browser and waits for the reader; waiters get no reply.
  void fermer() {
    std::call_once(fermeture_, [this] {
      if (processus_) processus_->fermer();
      if (lecteur_.joinable()) lecteur_.join();
      std::lock_guard v(verrou_);
      mort_ = true;
      signal_.notify_all();
    });
  }

  // Sends a command; its reply is kept for `attendre` when `attendue`, else dropped.
  std::optional<long> envoyer(const std::string& methode, Json parametres, const std::string& session = {},
                              bool attendue = true) {
    std::lock_guard e(ecrivain_);
    long id = 0;
    std::string texte;
    {
      std::lock_guard v(verrou_);
      if (mort_) return std::nullopt;
      // Tabs given up before they came are closed ahead of this command.
      for (const auto& cible : onglets_a_fermer_) {
        texte += tools::commande_devtools(++dernier_id_, "Target.closeTarget", {{"targetId", cible}}, {});
        texte.push_back('\0');
      }
      onglets_a_fermer_.clear();
      id = ++dernier_id_;
      if (attendue) attendus_.emplace(id, std::nullopt);
    }
    texte += tools::commande_devtools(id, methode, std::move(parametres), session);
    // The tabs to close and the command go as one write, the NULs between.
    if (!canal_->envoyer(texte)) {
      std::lock_guard v(verrou_);
      attendus_.erase(id);
      mort_ = true;
      signal_.notify_all();
      return std::nullopt;
    }
    return id;
  }

  // The reply to command `id` (its "result", or its "error" member), waiting
  // up to `echeance` while looking at `arret`. When the wait is given up on a
  // tab's creation (`ouvre_un_onglet`), the tab is closed as soon as it comes.
  std::variant<Json, SansReponse> attendre(long id, Horloge::time_point echeance, const ArretDuRendu& arret,
                                           bool ouvre_un_onglet = false) {
    std::unique_lock v(verrou_);
    for (;;) {
      auto it = attendus_.find(id);
      if (it != attendus_.end() && it->second) {
        Json reponse = std::move(*it->second);
        attendus_.erase(it);
        return reponse;
      }
      const auto maintenant = Horloge::now();
      if (mort_ || maintenant >= echeance) {
        attendus_.erase(id);
        return SansReponse::MUET;
      }
      v.unlock();
      const bool arrete = arret && arret();
      v.lock();
      if (arrete) {
        attendus_.erase(id);
        if (ouvre_un_onglet) onglets_abandonnes_.insert(id);
        return SansReponse::ARRET;
      }
      signal_.wait_until(v, std::min(echeance, maintenant + PAS_D_ARRET));
    }
  }

  std::variant<Json, SansReponse> demander(const std::string& methode, Json parametres, const std::string& session,
                                           Horloge::time_point echeance, const ArretDuRendu& arret) {
    const auto id = envoyer(methode, std::move(parametres), session);
    if (!id) return SansReponse::MUET;
    return attendre(*id, echeance, arret, methode == "Target.createTarget");
  }

  Horloge::time_point echeance_de_reponse() const { return Horloge::now() + delai_de_reponse_; }

 private:
  void lire() {
    for (;;) {
      try {
        recevoir(canal_->recevoir());
      } catch (const tools::ErreurDevTools&) {
        break;
      }
    }
    std::lock_guard v(verrou_);
    mort_ = true;
    signal_.notify_all();
  }

  // A reply goes to its waiter; events are not needed: the page is watched
  // from inside.
  void recevoir(std::string_view texte) {
    auto message = commun::lire_json(texte);
    if (!message.ok() || !message->is_object()) return;
    const auto id = message->find("id");
    if (id == message->end() || !id->is_number_integer()) return;
    std::lock_guard v(verrou_);
    auto it = attendus_.find(id->get<long>());
    if (it != attendus_.end()) {
      it->second = std::move(*message);
      signal_.notify_all();
      return;
    }
    // Otherwise a reply nobody waits for any more; a tab given up is closed
    // with the next command (this thread never waits on the pipe's writer).
    if (onglets_abandonnes_.erase(id->get<long>()) == 0) return;
    const Json cible = message->value("result", Json::object()).value("targetId", Json());
    if (cible.is_string()) onglets_a_fermer_.push_back(cible.get<std::string>());
  }

  void liberer() {
    canal_.reset();
    std::error_code ec;
    if (!profil_.empty()) fs::remove_all(profil_, ec);
  }

  const std::chrono::milliseconds delai_de_reponse_;
  fs::path profil_;
  // Written under ecrivain_, read by the reader thread alone.
  std::unique_ptr<tools::CanalDevTools> canal_;
  std::unique_ptr<platform::ProcessusEnfant> processus_;
  std::thread lecteur_;
  std::once_flag fermeture_;
  std::mutex ecrivain_;  // one message at a time on the pipe
  std::mutex verrou_;
  std::condition_variable signal_;
  long dernier_id_ = 0;                              // guarded by verrou_
  std::map<long, std::optional<Json>> attendus_{};   // guarded by verrou_
  std::set<long> onglets_abandonnes_{};               // guarded by verrou_
  std::vector<std::string> onglets_a_fermer_{};       // guarded by verrou_
  bool mort_ = false;                                // guarded by verrou_
};

PassesChaudes::PassesChaudes(OptionsDesPassesChaudes options) : options_(std::move(options)) {
  if (!options_.trouver_le_navigateur) options_.trouver_le_navigateur = [] { return tools::navigateur(); };
  veilleur_ = std::thread([this] { veiller(); });
}

PassesChaudes::~PassesChaudes() {
  {
    std::lock_guard v(verrou_);
    fin_ = true;
  }
  signal_.notify_all();
  veilleur_.join();
  fermer();
}

void PassesChaudes::fermer() {
  std::shared_ptr<Navigateur> navigateur;
  {
    std::lock_guard v(verrou_);
    navigateur = std::move(navigateur_);
    gardes_.clear();  // their tabs die with the browser
  }
  if (navigateur) navigateur->fermer();
}

void PassesChaudes::prechauffer() {
  {
    std::lock_guard v(verrou_);
    if (navigateur_ && !navigateur_->mort()) return;
    a_prechauffer_ = true;
  }
  signal_.notify_all();
}

int PassesChaudes::demarrages() const {
  std::lock_guard v(verrou_);
  return demarrages_;
}

int PassesChaudes::captures_sans_rechargement() const {
  std::lock_guard v(verrou_);
  return captures_reprises_;
}

void PassesChaudes::demarrer_d_avance() {
  bool neuf = false;
  const auto navigateur = prendre(neuf);
  bool abandonne = false;
  // The browser is ready once it answers a first command.
  if (navigateur && neuf)
    abandonne = std::holds_alternative<SansReponse>(
        navigateur->demander("Browser.getVersion", Json::object(), {}, navigateur->echeance_de_reponse(), {}));
  rendre(navigateur, abandonne);
}

std::optional<PassesChaudes::OngletGarde> PassesChaudes::reprendre(const fs::path& page) {
  std::lock_guard v(verrou_);
  for (auto it = gardes_.begin(); it != gardes_.end(); ++it) {
    if (it->page != page) continue;
    OngletGarde onglet = std::move(*it);
    gardes_.erase(it);
    if (onglet.navigateur != navigateur_ || onglet.navigateur->mort()) return std::nullopt;
    return onglet;
  }
  return std::nullopt;
}

void PassesChaudes::garder(OngletGarde onglet) {
  std::optional<OngletGarde> ferme;
  {
    std::lock_guard v(verrou_);
    // A page measured again replaces its kept tab.
    for (auto it = gardes_.begin(); it != gardes_.end(); ++it) {
      if (it->page != onglet.page) continue;
      ferme = std::move(*it);
      gardes_.erase(it);
      break;
    }
    if (!ferme && gardes_.size() >= ONGLETS_GARDES) {
      ferme = std::move(gardes_.front());
      gardes_.pop_front();
    }
    gardes_.push_back(std::move(onglet));
  }
  if (ferme && !ferme->navigateur->mort())
    ferme->navigateur->envoyer("Target.closeTarget", {{"targetId", ferme->cible}}, {}, false);
}

std::optional<pid_t> PassesChaudes::processus() const {
  std::lock_guard v(verrou_);
  if (!navigateur_) return std::nullopt;
  return navigateur_->pid();
}

void PassesChaudes::veiller() {
  std::unique_lock v(verrou_);
  while (!fin_) {
    if (a_prechauffer_) {
      a_prechauffer_ = false;
      v.unlock();
      demarrer_d_avance();
      v.lock();
      continue;
    }
    if (navigateur_ && en_cours_ == 0 && Horloge::now() >= dernier_usage_ + options_.repos) {
      auto navigateur = std::move(navigateur_);
      gardes_.clear();
      v.unlock();
      navigateur->fermer();
      navigateur.reset();
      v.lock();
      continue;
    }
    if (navigateur_ && en_cours_ == 0) {
      signal_.wait_until(v, dernier_usage_ + options_.repos);
    } else {
      signal_.wait(v);
    }
  }
}

std::shared_ptr<PassesChaudes::Navigateur> PassesChaudes::prendre(bool& neuf) {
  std::unique_lock v(verrou_);
  ++en_cours_;
  neuf = false;
  if (navigateur_ && navigateur_->mort()) {
    navigateur_.reset();
    gardes_.clear();
  }
  if (!navigateur_) {
    const auto programme = options_.trouver_le_navigateur();
    if (!programme) return nullptr;
    try {
      navigateur_ = std::make_shared<Navigateur>(*programme, options_.delai_de_reponse);
      neuf = true;
      ++demarrages_;
    } catch (const std::exception& e) {
      commun::journal("orvalin.documents")->warn("navigateur chaud : démarrage impossible ({})", e.what());
      return nullptr;
    }
  }
  return navigateur_;
}

void PassesChaudes::rendre(const std::shared_ptr<Navigateur>& navigateur, bool abandonne) {
  if (abandonne && navigateur) navigateur->fermer();
  {
    std::lock_guard v(verrou_);
    if (abandonne && navigateur_ == navigateur) navigateur_.reset();
    --en_cours_;
    dernier_usage_ = Horloge::now();
  }
  signal_.notify_all();
}

std::optional<std::string> PassesChaudes::passe(const fs::path& page, int largeur, int hauteur, double echelle,
                                                const fs::path* sortie, const ArretDuRendu& arret) {
  // A capture goes first to the tab its page was measured in; a kept tab
  // that fails it is closed, and the page loaded afresh.
  if (sortie) {
    if (arret && arret()) return std::nullopt;
    bool neuf = false;
    const auto navigateur = prendre(neuf);
    auto repris = navigateur ? reprendre(page) : std::nullopt;
    if (repris && repris->navigateur == navigateur) {
      bool mort_au_depart = false;
      if (auto resultat = passe_avec(navigateur, page, largeur, hauteur, echelle, sortie, arret, mort_au_depart,
                                     std::move(repris)))
        return resultat;
    } else {
      rendre(navigateur, false);
    }
  }
  // A browser that died while idle is seen at the first command: the pass is
  // then made once more with a new one.
  for (int essai = 0; essai < 2; ++essai) {
    if (arret && arret()) return std::nullopt;
    bool neuf = false;
    const auto navigateur = prendre(neuf);
    bool mort_au_depart = false;
    auto resultat =
        passe_avec(navigateur, page, largeur, hauteur, echelle, sortie, arret, mort_au_depart, std::nullopt);
    if (resultat || neuf || !mort_au_depart) return resultat;
  }
  return std::nullopt;
}

std::optional<std::string> PassesChaudes::passe_avec(const std::shared_ptr<Navigateur>& navigateur,
                                                     const fs::path& page, int largeur, int hauteur, double echelle,
                                                     const fs::path* sortie, const ArretDuRendu& arret,
                                                     bool& mort_au_depart, std::optional<OngletGarde> repris) {
  bool abandonne = false;
  bool a_garder = false;
  std::optional<std::string> resultat;
  std::string cible = repris ? repris->cible : std::string();
  std::string session = repris ? repris->session : std::string();
  // Each step either gives its reply or ends the pass: a stop leaves the
  // browser warm, a silent or dead browser is killed.
  auto demander = [&](const std::string& methode, Json parametres, const std::string& dans,
                      std::optional<Horloge::time_point> echeance = std::nullopt) -> std::optional<Json> {
    auto reponse = navigateur->demander(methode, std::move(parametres), dans,
                                        echeance.value_or(navigateur->echeance_de_reponse()), arret);
    if (auto* echec = std::get_if<SansReponse>(&reponse)) {
      if (*echec == SansReponse::MUET) abandonne = true;
      return std::nullopt;
    }
    return std::get<Json>(std::move(reponse));
  };
  auto resultat_de = [](const Json& reponse) -> const Json* {
    const auto it = reponse.find("result");
    return it != reponse.end() && it->is_object() ? &*it : nullptr;
  };
  // Loads the page and waits for the measure its scripts write.
  auto charger = [&]() -> bool {
    const auto va = demander("Page.navigate", {{"url", tools::adresse_de_fichier(page)}}, session);
    if (!va || !resultat_de(*va)) return false;
    // The scripts have their time from here; the tab may still show its blank
    // page for a moment, or change documents under an evaluation.
    // A page whose measure did not come in time is not read nor captured: its
    // drawing may be half done, and the caller's other passes wait longer.
    const auto limite = Horloge::now() + options_.attente_de_la_mesure;
    for (;;) {
      const auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(limite - Horloge::now()).count();
      if (reste <= 0) return false;
      const auto mesure = demander("Runtime.evaluate",
                                   {{"expression", script_d_attente(reste)},
                                    {"awaitPromise", true},
                                    {"returnByValue", true}},
                                   session, limite + options_.delai_de_reponse);
      if (!mesure) return false;
      const Json* m = resultat_de(*mesure);
      const bool blanche = m && !m->contains("exceptionDetails") && m->contains("result") &&
                           m->at("result").value("value", Json()) == Json(false);
      if (m && !m->contains("exceptionDetails") && !blanche)
        return m->contains("result") && m->at("result").value("value", Json()).is_string();
      // Not the page yet: look again a moment later.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (arret && arret()) return false;
    }
  };
  [&] {
    if (!navigateur) return;
    if (!repris) {
      const auto cree = demander("Target.createTarget", {{"url", "about:blank"}}, {});
      if (!cree && abandonne) mort_au_depart = navigateur->mort();
      const Json* r = cree ? resultat_de(*cree) : nullptr;
      if (!r || !r->contains("targetId")) return;
      cible = r->at("targetId").get<std::string>();
      const auto attache = demander("Target.attachToTarget", {{"targetId", cible}, {"flatten", true}}, {});
      r = attache ? resultat_de(*attache) : nullptr;
      if (!r || !r->contains("sessionId")) return;
      session = r->at("sessionId").get<std::string>();
    }
    // A kept tab takes the capture's window over the drawing its scripts made.
    const auto fenetre = demander("Emulation.setDeviceMetricsOverride",
                                  {{"width", largeur}, {"height", hauteur}, {"deviceScaleFactor", echelle},
                                   {"mobile", false}},
                                  session);
    if (!fenetre || !resultat_de(*fenetre)) return;
    if (!repris && !charger()) return;
    if (arret && arret()) return;
    if (!sortie) {
      // The measure's element alone when the page has one: a diagram page
      // carries its faces as data addresses, megabytes the pipe need not carry.
      const auto dom = demander("Runtime.evaluate",
                                {{"expression", std::string(EXPRESSION_DU_DOM)}, {"returnByValue", true}}, session);
      const Json* d = dom ? resultat_de(*dom) : nullptr;
      if (!d || d->contains("exceptionDetails")) return;
      const Json valeur = d->value("result", Json::object()).value("value", Json());
      if (!valeur.is_string()) return;
      resultat = valeur.get<std::string>();
      a_garder = true;
      return;
    }
    const auto image = demander("Page.captureScreenshot",
                                {{"format", "png"},
                                 {"clip", {{"x", 0}, {"y", 0}, {"width", largeur}, {"height", hauteur}, {"scale", 1}}}},
                                session);
    const Json* i = image ? resultat_de(*image) : nullptr;
    if (!i || !i->contains("data") || !i->at("data").is_string()) return;
    const auto octets = commun::depuis_base64(i->at("data").get_ref<const std::string&>());
    if (!octets) return;
    std::error_code ec;
    fs::remove(*sortie, ec);
    {
      std::ofstream fichier(*sortie, std::ios::binary);
      fichier.write(octets->data(), static_cast<std::streamsize>(octets->size()));
      if (!fichier) return;
    }
    resultat = std::string();
  }();
  if (navigateur && !abandonne && !cible.empty()) {
    if (a_garder) {
      garder({navigateur, page, cible, session});
    } else {
      // The tab closes in the background: its reply is not waited for.
      navigateur->envoyer("Target.closeTarget", {{"targetId", cible}}, {}, false);
    }
  }
  if (repris && resultat) {
    std::lock_guard v(verrou_);
    ++captures_reprises_;
  }
  rendre(navigateur, abandonne);
  return resultat;
}

std::optional<std::string> PassesChaudes::dom(const fs::path& page, int largeur, int hauteur,
                                              const ArretDuRendu& arret) {
  return passe(page, largeur, hauteur, 1.0, nullptr, arret);
}

bool PassesChaudes::capture(const fs::path& page, int largeur, int hauteur, double echelle, const fs::path& sortie,
                            const ArretDuRendu& arret) {
  return passe(page, largeur, hauteur, echelle, &sortie, arret).has_value();
}

namespace {

std::mutex verrou_du_processus;
std::shared_ptr<PassesChaudes> passes_du_processus;  // guarded by verrou_du_processus

}  // namespace

std::shared_ptr<PassesDuNavigateur> passes_chaudes() {
  std::lock_guard v(verrou_du_processus);
  if (!passes_du_processus) passes_du_processus = std::make_shared<PassesChaudes>();
  return passes_du_processus;
}

void prechauffer_le_navigateur_chaud() {
  std::shared_ptr<PassesChaudes> passes;
  {
    std::lock_guard v(verrou_du_processus);
    if (!passes_du_processus) passes_du_processus = std::make_shared<PassesChaudes>();
    passes = passes_du_processus;
  }
  passes->prechauffer();
}

void fermer_le_navigateur_chaud() {
  std::shared_ptr<PassesChaudes> passes;
  {
    std::lock_guard v(verrou_du_processus);
    passes = passes_du_processus;
  }
  if (passes) passes->fermer();
}

}  // namespace orvalin::documents::adapters
