// The free scenes' browser: its page, its session over the debugging pipe,
// the freeze, the capture and the in-page measures of a scene at an instant.
#include "video/adapters/moteur/scenes_libres.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/platform.hpp"
#include "tools/tools.hpp"
#include "video/application/mesures_du_visuel.hpp"
#include "video/domain/adresses_du_html.hpp"

namespace orvalin::video::adapters {

namespace fs = std::filesystem;
using commun::Json;
using Horloge = std::chrono::steady_clock;

namespace {

// Waits for the page and every scene's iframe to be loaded.
constexpr std::string_view PAGE_CHARGEE =
    "new Promise(r => document.readyState === 'complete' ? r(true) : addEventListener('load', () => r(true)))";

// The requests a named file may serve: what the page shows or runs, never
// what a script reads (a fetch) nor a document shown whole (a frame).
const std::set<std::string, std::less<>> RESSOURCES_AFFICHEES{"Image", "Media", "Font", "Stylesheet", "Script"};

// A script of the scene threw: the browser's description.
class ErreurDuScript : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The local path of a "file:" address as the browser asks it (host empty or
// "localhost", query and fragment dropped, escapes decoded, dots resolved);
// nothing for any other address.
std::optional<fs::path> chemin_de_la_requete(std::string_view adresse) {
  constexpr std::string_view SCHEMA = "file://";
  if (adresse.size() < SCHEMA.size()) return std::nullopt;
  std::string debut(adresse.substr(0, SCHEMA.size()));
  std::transform(debut.begin(), debut.end(), debut.begin(), [](unsigned char c) { return std::tolower(c); });
  if (debut != SCHEMA) return std::nullopt;
  std::string_view reste = adresse.substr(SCHEMA.size());
  const std::size_t barre = reste.find('/');
  if (barre == std::string_view::npos) return std::nullopt;
  const std::string_view hote = reste.substr(0, barre);
  if (!hote.empty() && hote != "localhost") return std::nullopt;
  reste = reste.substr(barre);
  // An absent character gives npos, the largest size, so the minimum is the first separator
  // present, or the whole string. The cut comes before decoding, so an escaped "%3F" or "%23"
  // stays part of the file's name.
  reste = reste.substr(0, std::min(reste.find('?'), reste.find('#')));
  // This is the same lexical form as the entries of fichiers_nommes_, which the constructor
  // normalises too; repondre's lookup compares paths by equality and would miss a file spelled
  // another way. The disk is not consulted.
  return fs::path(tools::decoder_pourcents(reste)).lexically_normal();
}

class ScenesDuNavigateur final : public ScenesLibres {
 public:
  ScenesDuNavigateur(std::map<int, std::string> scenes, int largeur, int hauteur, OptionsDesScenesLibres options)
      : scenes_(std::move(scenes)), largeur_(largeur), hauteur_(hauteur), options_(std::move(options)) {
    if (!options_.trouver_le_navigateur) options_.trouver_le_navigateur = [] { return tools::navigateur(); };
    // The fragments are scanned once, before any browser exists, and the resulting set is the
    // whole list of files repondre may let through besides the page itself.
    for (const auto& [n, fragment] : scenes_)
      for (const std::string& chemin : domain::adresses_de_fichier_du_html(fragment))
        fichiers_nommes_.insert(fs::path(chemin).lexically_normal());
  }
  ~ScenesDuNavigateur() override { fermer_la_session(); }

  // A failure still yields a frame of the right size, so a render goes on to its end;
  // rendre_sans_fermer then reads erreur() and reports the failure instead of a result.
  Image image(int n, double tau) override {
    if (!figer(n, tau)) return noir();
    try {
      const Json capture = appeler("Page.captureScreenshot", {{"format", "png"}, {"optimizeForSpeed", true}});
      const auto donnees = capture.find("data");
      if (donnees == capture.end() || !donnees->is_string()) throw tools::ErreurDevTools("capture sans image");
      const auto octets = commun::depuis_base64(donnees->get_ref<const std::string&>());
      if (!octets) throw tools::ErreurDevTools("capture en Base64 illisible");
      auto png = lire_png(*octets);
      if (!png) throw tools::ErreurDevTools("capture illisible : " + png.erreur().message);
      Image frame = en_rgb(*png);
      // The viewport is set to these dimensions in connecter, so this acts only when the capture
      // comes back at another size. Callers can count on largeur_ by hauteur_.
      if (frame.largeur != largeur_ || frame.hauteur != hauteur_) frame = redimensionner(frame, largeur_, hauteur_);
      return frame;
    } catch (const std::exception& e) {
      perdre(e.what());
      return noir();
    }
  }

  // Unlike image, a measure that fails once the scene is frozen is only noted: the session stays
  // open and later frames can still be drawn.
  std::optional<Json> mesurer(int n, double tau) override {
    if (!figer(n, tau)) return std::nullopt;
    // RELEVER is called as a function on the element that document_de_scene wraps around the
    // fragment. The eval of the iframe's own window makes "document" mean the scene's document,
    // and dumping the text as JSON turns it into a quoted, escaped JavaScript string.
    const std::string releve = "(" + std::string(application::visuels_du_navigateur::RELEVER) +
                               ")(document.getElementById('orvalin-visuel'))";
    const std::string expression =
        "document.getElementById('s" + std::to_string(n) + "').contentWindow.eval(" + Json(releve).dump() + ")";
    try {
      std::optional<Json> mesures = evaluer(expression);
      if (!mesures || !mesures->is_object()) return std::nullopt;
      return mesures;
    } catch (const std::exception& e) {
      noter("scène " + std::to_string(n + 1) + " : les mesures ont échoué (" + e.what() + ").");
      return std::nullopt;
    }
  }

  // The latest failure, kept even when later frames succeed: nothing here clears it, so one bad
  // scene is enough to fail the whole render.
  std::optional<std::string> erreur() const override { return erreur_; }

  // This does not set definitif_, so a later image or mesurer opens a new session, with a new
  // folder and process.
  void fermer() override { fermer_la_session(); }

  void rattacher(Rattacher rattacher) override {
    rattacher_ = std::move(rattacher);
    // A browser already running is the run's too.
    if (rattacher_ && processus_) rattacher_(processus_);
  }

 private:
  Image noir() const { return Image::unie(largeur_, hauteur_, 3, {0, 0, 0}); }

  void noter(std::string texte) { erreur_ = std::move(texte); }

  // A lost session is final: later frames are black, later measures nothing.
  void perdre(const std::string& raison) {
    noter("la session d'Edge s'est perdue (" + raison + ").");
    definitif_ = true;
    fermer_la_session();
  }

  // One command on the page's session, the paused requests answered meanwhile.
  Json appeler(std::string_view methode, Json parametres = Json::object(),
               std::optional<Horloge::time_point> echeance = std::nullopt) {
    if (!canal_) throw tools::ErreurDevTools("DevTools a fermé la connexion");
    // The deadline is computed anew for each command. Events that arrive during the wait go to
    // repondre; without that, a command awaiting the page's load would wait on requests that are
    // themselves paused, until the deadline passed.
    return canal_->appeler(methode, std::move(parametres), session_, echeance.value_or(Horloge::now() + options_.delai),
                           [this](const Json& evenement) { repondre(evenement); });
  }

  // The page itself and the shown files the fragments name go on; every
  // other request fails.
  void repondre(const Json& evenement) {
    if (evenement.value("method", "") != "Fetch.requestPaused") return;
    const Json parametres = evenement.value("params", Json::object());
    const Json requete = parametres.value("requestId", Json());
    if (!requete.is_string()) return;
    const std::string adresse = parametres.value("request", Json::object()).value("url", "");
    const std::string genre = parametres.value("resourceType", "");
    const auto chemin = chemin_de_la_requete(adresse);
    // The page passes only as a document, and a named file only as a displayed kind: an image
    // named by a fragment loads as "Image", while a script's fetch of the same path is refused.
    const bool permise = (adresse == page_ && genre == "Document") ||
                         (chemin && RESSOURCES_AFFICHEES.contains(genre) && fichiers_nommes_.contains(*chemin));
    if (permise) {
      canal_->signaler("Fetch.continueRequest", {{"requestId", requete}}, session_);
    } else {
      canal_->signaler("Fetch.failRequest",
                       {{"requestId", requete}, {"errorReason", chemin ? "AccessDenied" : "BlockedByClient"}},
                       session_);
    }
  }

  // "Runtime.evaluate" awaited and by value: the value, nothing when it has
  // none; ErreurDuScript when the script threw.
  std::optional<Json> evaluer(std::string_view expression) {
    // Awaiting the promise means script_de_gel has finished, fonts included, before figer returns.
    // By value, the result arrives as JSON rather than as a reference to an object in the page.
    const Json reponse = appeler(
        "Runtime.evaluate", {{"expression", std::string(expression)}, {"awaitPromise", true}, {"returnByValue", true}});
    // A throwing script still gets a normal reply, with these details in it. Its own exception
    // type lets figer tell a faulty scene from a lost session.
    if (const auto details = reponse.find("exceptionDetails"); details != reponse.end()) {
      const Json exception = details->value("exception", Json::object());
      if (exception.contains("description") && exception["description"].is_string())
        throw ErreurDuScript(exception["description"].get<std::string>());
      // A script may throw something other than an Error, such as a plain string, which carries no
      // description; the general text is used then.
      throw ErreurDuScript(details->value("text", ""));
    }
    const Json resultat = reponse.value("result", Json::object());
    // An undefined result has no "value" and gives nothing, whereas a JavaScript null gives a JSON
    // null, which mesurer turns away because it is not an object.
    if (!resultat.contains("value")) return std::nullopt;
    return resultat["value"];
  }

  // Scene n shown alone and frozen at tau; false (the failure recorded) when
  // that could not be done.
  bool figer(int n, double tau) {
    if (!ouvrir()) return false;
    try {
      evaluer(script_de_gel(n, tau));
      // ErreurDuScript must be caught before std::exception, from which it derives. A script error
      // leaves the session usable for the other scenes; anything else ends it through perdre.
      // Messages count scenes from one, the iframes' ids from zero: scene 0 is reported as "scène
      // 1".
      return true;
    } catch (const ErreurDuScript& e) {
      noter("scène " + std::to_string(n + 1) + " : erreur JavaScript (" + e.what() + ").");
      return false;
    } catch (const std::exception& e) {
      perdre(e.what());
      return false;
    }
  }

  // The session, opened at the first frame or measure that needs it.
  bool ouvrir() {
    if (canal_) return true;
    // Without this, each frame after a failed start would try to launch the browser again and wait
    // for its deadline.
    if (definitif_) return false;
    const auto programme = options_.trouver_le_navigateur();
    if (!programme) {
      noter(std::string(SANS_NAVIGATEUR_POUR_LES_SCENES));
      definitif_ = true;
      return false;
    }
    try {
      demarrer(*programme);
      connecter();
      return true;
    } catch (const std::exception& e) {
      noter("Edge n'a pas ouvert la scène libre (" + std::string(e.what()) + ").");
      definitif_ = true;
      // demarrer may have set canal_ before the failure; closing resets it, so the test at the top
      // of ouvrir cannot take a half-opened session for an open one.
      fermer_la_session();
      return false;
    }
  }

  void demarrer(const std::string& programme) {
    dossier_ = std::make_unique<tools::DossierDeTravail>("orvalin-scene-libre-");
    const fs::path page = dossier_->chemin() / "scenes.html";
    {
      // The inner block closes the stream, which flushes the page to disk before the browser is
      // sent to it.
      std::ofstream fichier(page, std::ios::binary);
      fichier << page_des_scenes(scenes_, largeur_, hauteur_);
      if (!fichier) throw std::runtime_error("scenes.html : écriture impossible");
    }
    page_ = tools::adresse_de_fichier(page);
    canal_ = std::make_unique<tools::CanalDevTools>();
    std::vector<std::string> arguments = tools::navigateur_sans_reseau(programme, dossier_->chemin() / "profil");
    // A fixed colour profile and a scale of one make a CSS pixel one image pixel, with the same
    // colours, whatever the screen of the machine.
    arguments.insert(arguments.end(), {"--force-color-profile=srgb", "--force-device-scale-factor=1",
                                       "--remote-debugging-pipe", "about:blank"});
    processus_ = std::make_shared<platform::ProcessusEnfant>(
        platform::ProcessusEnfant::demarrer(arguments, {.renumerotes = canal_->extremites_de_l_enfant()}));
    // The child has its own copies by now. While the parent kept these ends open, it could not see
    // the pipe close when the browser exits.
    canal_->lacher_les_extremites_de_l_enfant();
    // Covers a callback given before the start; rattacher itself covers a browser already running.
    if (rattacher_) rattacher_(processus_);
  }

  void connecter() {
    // The first reply also waits for the browser's start.
    const Json cible = canal_->appeler("Target.createTarget", {{"url", "about:blank"}}, {},
                                       Horloge::now() + options_.demarrage);
    if (!cible.contains("targetId") || !cible["targetId"].is_string()) throw tools::ErreurDevTools("");
    // These first two commands go straight to the channel with no session, since session_ is only
    // known from this reply. With "flatten", the page's commands then share the same connection,
    // told apart by that identifier.
    const Json attache = canal_->appeler("Target.attachToTarget", {{"targetId", cible["targetId"]}, {"flatten", true}},
                                         {}, Horloge::now() + options_.delai);
    if (!attache.contains("sessionId") || !attache["sessionId"].is_string()) throw tools::ErreurDevTools("");
    session_ = attache["sessionId"].get<std::string>();
    appeler("Emulation.setDeviceMetricsOverride",
            {{"width", largeur_}, {"height", hauteur_}, {"deviceScaleFactor", 1}, {"mobile", false}});
    // The blocks and the pause are set before Page.navigate, so that they already apply to the
    // page's first request.
    appeler("Network.enable");
    appeler("Network.setBlockedURLs", {{"urls", {"http://*", "https://*", "ws://*", "wss://*", "ftp://*"}}});
    // Every request pauses until answered: file addresses, and the network's
    // too should one pass the blocks above.
    appeler("Fetch.enable", {{"patterns", Json::array({{{"urlPattern", "*"}}})}});
    appeler("Page.enable");
    const Json va = appeler("Page.navigate", {{"url", page_}});
    // A failed navigation is a successful command whose reply carries an error text, hence the
    // explicit check.
    if (va.contains("errorText") && va["errorText"].is_string() && !va["errorText"].get<std::string>().empty())
      throw tools::ErreurDevTools("scenes.html : " + va["errorText"].get<std::string>());
    // Page.navigate can answer before the load is over; no scene may be frozen until its iframe
    // exists and has loaded.
    evaluer(PAGE_CHARGEE);
  }

  // Can be called repeatedly, on a session open, half open or closed. The process is closed before
  // the folder is released, because the browser's profile lives in it. erreur_ and definitif_ are
  // kept.
  void fermer_la_session() {
    canal_.reset();
    session_.clear();
    if (processus_) {
      processus_->fermer();
      processus_.reset();
    }
    dossier_.reset();
  }

  std::map<int, std::string> scenes_;
  int largeur_;
  int hauteur_;
  OptionsDesScenesLibres options_;
  std::set<fs::path> fichiers_nommes_{};
  Rattacher rattacher_{};
  std::optional<std::string> erreur_{};
  bool definitif_ = false;
  // While open.
  std::unique_ptr<tools::DossierDeTravail> dossier_{};
  std::unique_ptr<tools::CanalDevTools> canal_{};
  // Shared because rattacher_ receives it too and may hold it beyond this session.
  std::shared_ptr<platform::ProcessusEnfant> processus_{};
  std::string session_{};
  // The exact address given to Page.navigate, which repondre compares with the request's as text.
  std::string page_{};
};

// Whatever the process's locale: a point, six decimals.
std::string six_decimales(double x) {
  // A decimal comma would split the number into two arguments of the script's call; to_chars
  // ignores the locale, so 1.5 gives "1.500000".
  char texte[64];
  const auto fin = std::to_chars(texte, texte + sizeof texte, x, std::chars_format::fixed, 6);
  return std::string(texte, fin.ptr);
}

// A French UTF-8 document up to its body's opening, with its style.
std::string debut_de_document(const std::string& style) {
  return "<!DOCTYPE html><html lang=\"fr\"><head><meta charset=\"utf-8\"><style>" + style +
         "</style></head><body>";
}

std::string taille_en_css(int largeur, int hauteur) {
  return "width: " + std::to_string(largeur) + "px; height: " + std::to_string(hauteur) + "px;";
}

}  // namespace

// The wrapper is positioned, so absolutely placed elements of the fragment are laid out against
// it, and it is a size container, so container units such as cqw follow the video's dimensions.
// The fragment goes in unchanged.
std::string document_de_scene(std::string_view fragment, int largeur, int hauteur) {
  std::string document = debut_de_document(
      "html, body { margin: 0; padding: 0; background: #000; overflow: hidden; } "
      "#orvalin-visuel { position: relative; " +
      taille_en_css(largeur, hauteur) +
      " overflow: hidden; container-type: size; } "
      "#orvalin-visuel * { box-sizing: border-box; }");
  document += "<div id=\"orvalin-visuel\">";
  document += fragment;
  document += "</div></body></html>";
  return document;
}

// Inside a double-quoted attribute only these two characters need escaping. The browser undoes it
// once, so an "&amp;" already in the fragment becomes "&amp;amp;" here and reaches the scene as
// written.
std::string attribut_de_scene(std::string_view texte) {
  std::string sortie;
  sortie.reserve(texte.size());
  for (const char c : texte) {
    if (c == '&')
      sortie += "&amp;";
    else if (c == '"')
      sortie += "&quot;";
    else
      sortie.push_back(c);
  }
  return sortie;
}

// Each scene has its own iframe, which keeps styles, scripts and the repeated id "orvalin-visuel"
// apart. They are stacked and hidden by visibility rather than display, so hidden scenes keep
// their layout at full size.
std::string page_des_scenes(const std::map<int, std::string>& scenes, int largeur, int hauteur) {
  std::string page = debut_de_document(
      "html, body { margin: 0; background: #000; overflow: hidden; } "
      "iframe { position: absolute; left: 0; top: 0; " +
      taille_en_css(largeur, hauteur) + " border: 0; visibility: hidden; }");
  for (const auto& [n, fragment] : scenes)
    page += "<iframe id=\"s" + std::to_string(n) + "\" srcdoc=\"" +
            attribut_de_scene(document_de_scene(fragment, largeur, hauteur)) + "\"></iframe>";
  page += "</body></html>";
  return page;
}

// Animations are paused and set to t in milliseconds: tau 1.5 gives 1500, and a negative tau
// counts as 0. The scene's optional seek may start or move animations, so the freeze is applied
// again after it. A throw in seek rejects the promise and reaches evaluer as a script error.
std::string script_de_gel(int n, double tau) {
  return "(async (n, t) => {"
         " for (const f of document.querySelectorAll('iframe'))"
         " f.style.visibility = f.id === 's' + n ? 'visible' : 'hidden';"
         " const w = document.getElementById('s' + n).contentWindow;"
         " await w.document.fonts.ready;"
         " const figer = () => { for (const a of w.document.getAnimations()) { a.pause(); a.currentTime = t * 1000; } };"
         " figer();"
         " if (typeof w.seek === 'function') { w.seek(t); figer(); }"
         " return true;"
         " })(" +
         std::to_string(n) + ", " + six_decimales(std::max(0.0, tau)) + ")";
}

std::unique_ptr<ScenesLibres> scenes_du_navigateur(std::map<int, std::string> scenes, int largeur, int hauteur,
                                                   OptionsDesScenesLibres options) {
  // No browser starts here; the first image or mesurer does that.
  return std::make_unique<ScenesDuNavigateur>(std::move(scenes), largeur, hauteur, std::move(options));
}

}  // namespace orvalin::video::adapters
