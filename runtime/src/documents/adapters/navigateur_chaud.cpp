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

// Why a command got no reply: the caller's stop, a browser silent past the
// time or dead, a followed tab that crashed or went.
enum class SansReponse { ARRET, MUET, PERDU };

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
      if (attendue) attendus_.emplace(id, Attendu{.reponse = std::nullopt, .session = session});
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
      if (it != attendus_.end() && it->second.reponse) {
        Json reponse = std::move(*it->second.reponse);
        attendus_.erase(it);
        return reponse;
      }
      if (it != attendus_.end() && perdue_sous_verrou(it->second.session)) {
        attendus_.erase(it);
        return SansReponse::PERDU;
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

  // The tab's crash or departure is heard from now on: the commands sent to
  // its session then end without waiting their time out. The tab's session
  // must take the Inspector domain's events (`Inspector.enable`) to hear its
  // crash.
  void suivre(const std::string& session) {
    std::lock_guard v(verrou_);
    suivies_[session] = false;
  }
  void oublier(const std::string& session) {
    std::lock_guard v(verrou_);
    suivies_.erase(session);
  }
  bool perdue(const std::string& session) {
    std::lock_guard v(verrou_);
    return perdue_sous_verrou(session);
  }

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

  bool perdue_sous_verrou(const std::string& session) const {
    const auto it = suivies_.find(session);
    return it != suivies_.end() && it->second;
  }

  // A reply goes to its waiter. Of the events, only a followed tab's crash
  // and departure are heard: a page is otherwise watched from inside.
  void recevoir(std::string_view texte) {
    auto message = commun::lire_json(texte);
    if (!message.ok() || !message->is_object()) return;
    const auto id = message->find("id");
    if (id == message->end() || !id->is_number_integer()) {
      perte(*message);
      return;
    }
    std::lock_guard v(verrou_);
    auto it = attendus_.find(id->get<long>());
    if (it != attendus_.end()) {
      it->second.reponse = std::move(*message);
      signal_.notify_all();
      return;
    }
    // Otherwise a reply nobody waits for any more; a tab given up is closed
    // with the next command (this thread never waits on the pipe's writer).
    if (onglets_abandonnes_.erase(id->get<long>()) == 0) return;
    const Json cible = message->value("result", Json::object()).value("targetId", Json());
    if (cible.is_string()) onglets_a_fermer_.push_back(cible.get<std::string>());
  }

  void perte(const Json& message) {
    const auto methode = message.find("method");
    if (methode == message.end() || !methode->is_string()) return;
    Json session;
    if (*methode == "Inspector.targetCrashed") {
      session = message.value("sessionId", Json());
    } else if (*methode == "Target.detachedFromTarget") {
      const auto parametres = message.find("params");
      if (parametres != message.end() && parametres->is_object()) session = parametres->value("sessionId", Json());
    }
    if (!session.is_string()) return;
    std::lock_guard v(verrou_);
    const auto it = suivies_.find(session.get<std::string>());
    if (it == suivies_.end()) return;
    it->second = true;
    signal_.notify_all();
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
  // A command's reply once it came, and the session it was sent to.
  struct Attendu {
    std::optional<Json> reponse;
    std::string session;
  };
  long dernier_id_ = 0;                              // guarded by verrou_
  std::map<long, Attendu> attendus_{};               // guarded by verrou_
  std::map<std::string, bool> suivies_{};            // followed sessions, true once lost; guarded by verrou_
  std::set<long> onglets_abandonnes_{};               // guarded by verrou_
  std::vector<std::string> onglets_a_fermer_{};       // guarded by verrou_
  bool mort_ = false;                                // guarded by verrou_
};

// One caller's commands: each gives its reply, or nothing once the caller
// must give up (its stop, a lost tab, or a silent browser, then `muet`).
class PassesChaudes::Echanges {
 public:
  Echanges(Navigateur& navigateur, const ArretDuRendu& arret) : navigateur_(navigateur), arret_(arret) {}

  std::optional<Json> demander(const std::string& methode, Json parametres, const std::string& session,
                               std::optional<Horloge::time_point> echeance = std::nullopt) {
    auto reponse = navigateur_.demander(methode, std::move(parametres), session,
                                        echeance.value_or(navigateur_.echeance_de_reponse()), arret_);
    if (auto* echec = std::get_if<SansReponse>(&reponse)) {
      if (*echec == SansReponse::MUET) muet = true;
      return std::nullopt;
    }
    return std::get<Json>(std::move(reponse));
  }

  bool arrete() const { return arret_ && arret_(); }

  bool muet = false;

 private:
  Navigateur& navigateur_;
  const ArretDuRendu& arret_;
};

namespace {

// A reply's "result" object; null for an error reply.
const Json* resultat_de(const Json& reponse) {
  const auto it = reponse.find("result");
  return it != reponse.end() && it->is_object() ? &*it : nullptr;
}

// The tab's window: `largeur` × `hauteur` CSS pixels at `echelle` device pixels each.
using Echanges = PassesChaudes::Echanges;

bool fixer_la_fenetre(Echanges& echanges, const std::string& session, int largeur, int hauteur, double echelle) {
  const auto fenetre = echanges.demander("Emulation.setDeviceMetricsOverride",
                                         {{"width", largeur}, {"height", hauteur}, {"deviceScaleFactor", echelle},
                                          {"mobile", false}},
                                         session);
  return fenetre && resultat_de(*fenetre);
}

// A fresh blank tab and a session attached to it: `cible` is set once the
// tab is made (it is then the caller's to close), `session` once attached.
bool ouvrir_un_onglet(Echanges& echanges, std::string& cible, std::string& session) {
  const auto cree = echanges.demander("Target.createTarget", {{"url", "about:blank"}}, {});
  const Json* r = cree ? resultat_de(*cree) : nullptr;
  if (!r || !r->contains("targetId")) return false;
  cible = r->at("targetId").get<std::string>();
  const auto attache = echanges.demander("Target.attachToTarget", {{"targetId", cible}, {"flatten", true}}, {});
  r = attache ? resultat_de(*attache) : nullptr;
  if (!r || !r->contains("sessionId")) return false;
  session = r->at("sessionId").get<std::string>();
  return true;
}

// Loads the page in the tab and waits for the measure its scripts write. A
// page whose measure did not come in time is not read nor captured: its
// drawing may be half done, and the caller's other passes wait longer.
bool charger_la_page(Echanges& echanges, const std::string& session, const fs::path& page,
                     std::chrono::milliseconds attente, std::chrono::milliseconds delai) {
  const auto va = echanges.demander("Page.navigate", {{"url", tools::adresse_de_fichier(page)}}, session);
  if (!va || !resultat_de(*va)) return false;
  // The scripts have their time from here; the tab may still show its blank
  // page for a moment, or change documents under an evaluation.
  const auto limite = Horloge::now() + attente;
  for (;;) {
    const auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(limite - Horloge::now()).count();
    if (reste <= 0) return false;
    const auto mesure = echanges.demander(
        "Runtime.evaluate",
        {{"expression", script_d_attente(reste)}, {"awaitPromise", true}, {"returnByValue", true}}, session,
        limite + delai);
    if (!mesure) return false;
    const Json* m = resultat_de(*mesure);
    const bool blanche = m && !m->contains("exceptionDetails") && m->contains("result") &&
                         m->at("result").value("value", Json()) == Json(false);
    if (m && !m->contains("exceptionDetails") && !blanche)
      return m->contains("result") && m->at("result").value("value", Json()).is_string();
    // Not the page yet: look again a moment later.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (echanges.arrete()) return false;
  }
}

// The tab's top-left `largeur` × `hauteur` CSS pixels, as the window's
// device pixels give them, written to `sortie` as PNG. Encoded for speed:
// the render decodes it at once.
bool ecrire_la_capture(Echanges& echanges, const std::string& session, int largeur, int hauteur, const fs::path& sortie) {
  const auto image = echanges.demander(
      "Page.captureScreenshot",
      {{"format", "png"},
       {"optimizeForSpeed", true},
       {"clip", {{"x", 0}, {"y", 0}, {"width", largeur}, {"height", hauteur}, {"scale", 1}}}},
      session);
  const Json* i = image ? resultat_de(*image) : nullptr;
  if (!i || !i->contains("data") || !i->at("data").is_string()) return false;
  const auto octets = commun::depuis_base64(i->at("data").get_ref<const std::string&>());
  if (!octets) return false;
  std::error_code ec;
  fs::remove(sortie, ec);
  std::ofstream fichier(sortie, std::ios::binary);
  fichier.write(octets->data(), static_cast<std::streamsize>(octets->size()));
  return static_cast<bool>(fichier);
}

}  // namespace

// The kept tab: its browser, its page (and the file it was loaded from), its
// target and session, the page's window object, and whether a capture left
// the window at another size.
struct PassesChaudes::Cadre {
  std::shared_ptr<Navigateur> navigateur;
  std::string page;
  int largeur = 0;
  int hauteur = 0;
  std::optional<tools::DossierDeTravail> dossier{};
  std::string cible{};
  std::string session{};
  std::string fenetre{};
  bool deplace = false;
};

namespace {

// The kept tab as lent to a work; its first failure ends the work's use of it.
class OngletPrete final : public OngletDuCadre {
 public:
  OngletPrete(Echanges& echanges, PassesChaudes::Cadre& cadre, std::chrono::milliseconds delai) : echanges_(echanges), cadre_(cadre), delai_(delai) {}

  std::optional<Json> appeler(std::string_view fonction, const Json& argument) override {
    if (echoue_) return std::nullopt;
    Json valeur = Json::object();
    valeur["value"] = argument;
    Json arguments = Json::array();
    arguments.push_back(std::move(valeur));
    const auto reponse = echanges_.demander("Runtime.callFunctionOn",
                                            {{"functionDeclaration", std::string(fonction)},
                                             {"objectId", cadre_.fenetre},
                                             {"arguments", std::move(arguments)},
                                             {"awaitPromise", true},
                                             {"returnByValue", true}},
                                            cadre_.session, Horloge::now() + delai_);
    const Json* r = reponse ? resultat_de(*reponse) : nullptr;
    if (!r || r->contains("exceptionDetails")) {
      echoue_ = true;
      return std::nullopt;
    }
    return r->value("result", Json::object()).value("value", Json());
  }

  bool capturer(int largeur, int hauteur, int fenetre_l, int fenetre_h, double echelle,
                const fs::path& sortie) override {
    if (echoue_) return false;
    cadre_.deplace = true;
    echoue_ = !fixer_la_fenetre(echanges_, cadre_.session, fenetre_l, fenetre_h, echelle) ||
              !ecrire_la_capture(echanges_, cadre_.session, largeur, hauteur, sortie);
    return !echoue_;
  }

  bool echoue() const { return echoue_; }

 private:
  Echanges& echanges_;
  PassesChaudes::Cadre& cadre_;
  const std::chrono::milliseconds delai_;
  bool echoue_ = false;
};

}  // namespace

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
  eteindre(navigateur);
}

void PassesChaudes::eteindre(const std::shared_ptr<Navigateur>& navigateur) {
  if (navigateur) navigateur->fermer();
  std::unique_lock tenu(verrou_du_cadre_, std::try_to_lock);
  if (tenu && cadre_ && (cadre_->navigateur == navigateur || cadre_->navigateur->mort())) fermer_le_cadre();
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
    if (cadre_a_preparer_) {
      const auto [page, largeur, hauteur] = std::move(*cadre_a_preparer_);
      cadre_a_preparer_.reset();
      v.unlock();
      preparer_d_avance(page, largeur, hauteur);
      v.lock();
      continue;
    }
    if (navigateur_ && en_cours_ == 0 && Horloge::now() >= dernier_usage_ + options_.repos) {
      auto navigateur = std::move(navigateur_);
      gardes_.clear();
      v.unlock();
      eteindre(navigateur);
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
  bool a_garder = false;
  std::optional<std::string> resultat;
  std::string cible = repris ? repris->cible : std::string();
  std::string session = repris ? repris->session : std::string();
  // Each step either gives its reply or ends the pass: a stop leaves the
  // browser warm, a silent or dead browser is killed.
  std::optional<Echanges> echanges;
  if (navigateur) echanges.emplace(*navigateur, arret);
  [&] {
    if (!navigateur) return;
    if (!repris && !ouvrir_un_onglet(*echanges, cible, session)) {
      if (cible.empty() && echanges->muet) mort_au_depart = navigateur->mort();
      return;
    }
    // A kept tab takes the capture's window over the drawing its scripts made.
    if (!fixer_la_fenetre(*echanges, session, largeur, hauteur, echelle)) return;
    if (!repris &&
        !charger_la_page(*echanges, session, page, options_.attente_de_la_mesure, options_.delai_de_reponse))
      return;
    if (arret && arret()) return;
    if (!sortie) {
      // The measure's element alone when the page has one: a diagram page
      // carries its faces as data addresses, megabytes the pipe need not carry.
      const auto dom = echanges->demander(
          "Runtime.evaluate", {{"expression", std::string(EXPRESSION_DU_DOM)}, {"returnByValue", true}}, session);
      const Json* d = dom ? resultat_de(*dom) : nullptr;
      if (!d || d->contains("exceptionDetails")) return;
      const Json valeur = d->value("result", Json::object()).value("value", Json());
      if (!valeur.is_string()) return;
      resultat = valeur.get<std::string>();
      a_garder = true;
      return;
    }
    if (!ecrire_la_capture(*echanges, session, largeur, hauteur, *sortie)) return;
    resultat = std::string();
  }();
  const bool abandonne = echanges && echanges->muet;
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

IssueDuCadre PassesChaudes::dans_le_cadre(const std::string& page, int largeur, int hauteur,
                                          const std::function<bool(OngletDuCadre&)>& travail,
                                          const ArretDuRendu& arret) {
  std::unique_lock tenu(verrou_du_cadre_, std::defer_lock);
  const auto limite = Horloge::now() + options_.attente_du_cadre;
  while (!tenu.try_lock_for(PAS_D_ARRET)) {
    if (arret && arret()) return IssueDuCadre::ECHEC;
    if (Horloge::now() >= limite) return IssueDuCadre::OCCUPE;
  }
  if (arret && arret()) return IssueDuCadre::ECHEC;
  bool neuf = false;
  const auto navigateur = prendre(neuf);
  if (!navigateur) {
    rendre(navigateur, false);
    return IssueDuCadre::ECHEC;
  }
  Echanges echanges(*navigateur, arret);
  bool servi = false;
  bool abandonne = false;
  if (cadre_pret(echanges, navigateur, page, largeur, hauteur)) {
    // A drawing stuck past its call's time closes the tab, never the browser.
    OngletPrete onglet(echanges, *cadre_, options_.delai_d_un_appel);
    servi = travail(onglet) && !onglet.echoue();
  } else {
    abandonne = echanges.muet;
  }
  // A tab that failed, or was left drawing by a stop, serves no one else.
  if (!servi && cadre_) {
    commun::journal("orvalin.documents")->info("navigateur chaud : onglet gardé fermé après un échec");
    fermer_le_cadre();
  }
  if (servi) {
    std::lock_guard v(verrou_);
    ++services_du_cadre_;
  }
  rendre(navigateur, abandonne);
  return servi ? IssueDuCadre::SERVI : IssueDuCadre::ECHEC;
}

void PassesChaudes::preparer_le_cadre(const std::string& page, int largeur, int hauteur) {
  {
    std::lock_guard v(verrou_);
    cadre_a_preparer_.emplace(page, largeur, hauteur);
  }
  signal_.notify_all();
}

void PassesChaudes::preparer_d_avance(const std::string& page, int largeur, int hauteur) {
  // A caller that holds the tab loads it itself.
  std::unique_lock tenu(verrou_du_cadre_, std::try_to_lock);
  if (!tenu) return;
  bool neuf = false;
  const auto navigateur = prendre(neuf);
  bool abandonne = false;
  if (navigateur) {
    // The object's end stops the loading.
    const ArretDuRendu fin = [this] {
      std::lock_guard v(verrou_);
      return fin_;
    };
    Echanges echanges(*navigateur, fin);
    if (!cadre_pret(echanges, navigateur, page, largeur, hauteur)) {
      fermer_le_cadre();
      abandonne = echanges.muet;
    }
  }
  rendre(navigateur, abandonne);
}

bool PassesChaudes::cadre_pret(Echanges& echanges, const std::shared_ptr<Navigateur>& navigateur,
                               const std::string& page, int largeur, int hauteur) {
  if (cadre_ && (cadre_->navigateur != navigateur || navigateur->mort() || navigateur->perdue(cadre_->session) ||
                 cadre_->page != page || cadre_->largeur != largeur || cadre_->hauteur != hauteur))
    fermer_le_cadre();
  if (!cadre_) return charger_le_cadre(echanges, navigateur, page, largeur, hauteur);
  if (!cadre_->deplace) return true;
  if (!fixer_la_fenetre(echanges, cadre_->session, largeur, hauteur, 1.0)) return false;
  cadre_->deplace = false;
  return true;
}

bool PassesChaudes::charger_le_cadre(Echanges& echanges, const std::shared_ptr<Navigateur>& navigateur,
                                     const std::string& page, int largeur, int hauteur) {
  cadre_ = std::make_unique<Cadre>();
  cadre_->navigateur = navigateur;
  cadre_->page = page;
  cadre_->largeur = largeur;
  cadre_->hauteur = hauteur;
  fs::path fichier;
  try {
    cadre_->dossier.emplace("orvalin-cadre-");
    fichier = cadre_->dossier->chemin() / "cadre.html";
  } catch (const std::system_error&) {
    return false;
  }
  if (!commun::ecrire_atomiquement(fichier, page)) return false;
  if (!ouvrir_un_onglet(echanges, cadre_->cible, cadre_->session)) return false;
  navigateur->suivre(cadre_->session);
  // The Inspector domain tells of the tab's crash.
  const auto ecoute = echanges.demander("Inspector.enable", Json::object(), cadre_->session);
  if (!ecoute || !resultat_de(*ecoute)) return false;
  if (!fixer_la_fenetre(echanges, cadre_->session, largeur, hauteur, 1.0)) return false;
  if (!charger_la_page(echanges, cadre_->session, fichier, options_.attente_de_la_mesure, options_.delai_de_reponse))
    return false;
  // The window object on which the works' functions are called: it lives as
  // long as the page.
  const auto fenetre = echanges.demander("Runtime.evaluate", {{"expression", "window"}}, cadre_->session);
  const Json* r = fenetre ? resultat_de(*fenetre) : nullptr;
  if (!r || r->contains("exceptionDetails")) return false;
  const Json objet = r->value("result", Json::object()).value("objectId", Json());
  if (!objet.is_string()) return false;
  cadre_->fenetre = objet.get<std::string>();
  std::lock_guard v(verrou_);
  ++chargements_du_cadre_;
  return true;
}

void PassesChaudes::fermer_le_cadre() {
  if (!cadre_) return;
  auto& navigateur = *cadre_->navigateur;
  if (!cadre_->session.empty()) navigateur.oublier(cadre_->session);
  // Closed in the background: its reply is not waited for.
  if (!cadre_->cible.empty() && !navigateur.mort())
    navigateur.envoyer("Target.closeTarget", {{"targetId", cadre_->cible}}, {}, false);
  cadre_.reset();
}

int PassesChaudes::chargements_du_cadre() const {
  std::lock_guard v(verrou_);
  return chargements_du_cadre_;
}

int PassesChaudes::services_du_cadre() const {
  std::lock_guard v(verrou_);
  return services_du_cadre_;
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
