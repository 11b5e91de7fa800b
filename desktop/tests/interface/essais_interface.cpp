// The built interface in the real window under a display (xvfb-run), with the
// real runtime signed in against loopback stand-ins of the authentication
// service and the model hub: after three long answers the window never
// scrolls away, whatever the wheel does, at both ends of the window sizes and
// in both themes. Screenshots go to ORVALIN_CAPTURES.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "commun/json.hpp"
#include "gtk/fenetre.hpp"
#include "gtk/pont.hpp"
#include "lib/coquille.hpp"
#include "support/faux_services/programmer_le_hub.hpp"
#include "support/serveur_hub_factice.hpp"
#include "support/service_auth_factice.hpp"
#include "support/vue_d_essai.hpp"

namespace orvalin::coquille::gtk {
namespace {

using namespace std::chrono_literals;
using tests::attendre;
using tests::executer;

// The same constant registers the account with the loopback service and fills the sign-in form, so
// the two cannot drift apart.
const orvalin::tests::ServiceAuthFactice::Compte COMPTE{"alice@exemple.fr", "alice-mot-de-passe", "", false};
// Each wait ends on its condition; this bound only tells a hang.
constexpr auto ATTENTE = std::chrono::milliseconds(60s);

// A JSON string is also a JavaScript string literal, so quotes, backslashes and line breaks arrive
// escaped: a text holding say "oui" becomes "say \"oui\"" with its outer quotes included. Texts
// that may hold such characters go through here before being pasted into a script.
std::string texte_js(const std::string &t) {
  return commun::ecrire_json(commun::Json(t), commun::FormeJson::compacte());
}

// True once the page's expression holds.
bool attendre_la_page(WebKitWebView *vue, const std::string &expression) {
  // The expression is evaluated again and again until it is true or ATTENTE runs out, which gives
  // false. Several callers put a click inside it, so such an expression must bear being repeated:
  // it has to test for its element first and stop clicking once its goal is reached.
  return attendre([&] { return executer(vue, "return !!(" + expression + ");") == "true"; }, ATTENTE);
}

// Sets a field's value the way typing does, so the page's handlers see it.
std::string remplir(const std::string &selecteur, const std::string &valeur) {
  // The value goes through the prototype's setter because an interface library may define its own
  // `value` on the element and would then see no change. Inputs and text areas have separate
  // setters, and the wrong one throws. The outer braces keep `c` and `proto` local, so two of
  // these blocks can follow each other in one script, as the sign-in does.
  return "{ const c = document.querySelector(" + texte_js(selecteur) +
         ");"
         " const proto = c instanceof HTMLTextAreaElement ? "
         "HTMLTextAreaElement.prototype : HTMLInputElement.prototype;"
         " Object.getOwnPropertyDescriptor(proto, 'value').set.call(c, " +
         texte_js(valeur) +
         ");"
         " c.dispatchEvent(new Event('input', {bubbles: true})); }";
}

// Wheel notches at a point of the view, as the window system delivers them.
void molette(WebKitWebView *vue, double x, double y, int crans) {
  GtkWidget *widget = GTK_WIDGET(vue);
  GdkSeat *siege = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  // One event is built and sent per notch, so `crans` is the number of separate scroll steps the
  // page receives. The coordinates are relative to the view's own window.
  for (int i = 0; i < crans; ++i) {
    GdkEvent *e = gdk_event_new(GDK_SCROLL);
    // gdk_event_free releases the window held by the event, so the event needs a reference of its
    // own; without it each notch would take one away from the widget.
    e->scroll.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    e->scroll.time = GDK_CURRENT_TIME;
    e->scroll.x = x;
    e->scroll.y = y;
    e->scroll.direction = GDK_SCROLL_DOWN;
    // A hand-made event has no device; the seat's pointer is set so that it looks like one from a
    // real mouse.
    gdk_event_set_device(e, gdk_seat_get_pointer(siege));
    // The event is handed directly to the widget, so the real pointer need not be over the view.
    // The page's scrolling follows later, which is why callers wait for its effect.
    gtk_widget_event(widget, e);
    gdk_event_free(e);
  }
}

// Everything here is static and serves the whole suite: the session, the conversation, the theme
// and the window size left by one test are found by the next. Tests therefore sign in only if
// needed and set the size they rely on.
class InterfaceReelle : public ::testing::Test {
 protected:
  // The order matters. The folders and environment are set before GTK and the core start, since
  // those may read them once and keep the result; the services come before the core because their
  // addresses are known only once they exist; the window comes last, on a bridge that already has
  // its core.
  static void SetUpTestSuite() {
    // GLib replaces the X's to make a unique folder and returns a string the caller owns, so it is
    // copied into maison_ and then freed.
    gchar *dossier = g_dir_make_tmp("orvalin-interface-XXXXXX", nullptr);
    maison_ = dossier;
    g_free(dossier);
    for (const char *sous : {"config", "donnees", "cache"}) std::filesystem::create_directories(maison_ / sous);
    // A second member whose card makes images, chosen by the test that needs it.
    std::filesystem::create_directories(maison_ / "config/Orvalin");
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before anything can read it. The name "Gaëlle" is what the image test looks for in the agent
    // list.
    std::ofstream(maison_ / "config/Orvalin/equipe.json")
        << R"({"version": 1, "members": [{"id": "agt-m", "template": "memoire-technique", "name": "Marc"},)"
           R"({"id": "agt-g", "template": "graphiste", "name": "Gaëlle"}]})";
    // The final 1 replaces values already set, so the user's real home and configuration folders
    // are not used by the run.
    setenv("HOME", maison_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (maison_ / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (maison_ / "donnees").c_str(), 1);
    setenv("XDG_CACHE_HOME", (maison_ / "cache").c_str(), 1);
    // No session bus: no keyring prompt no one could answer; the runtime
    // keeps the session in its private file store.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (maison_ / "aucun-bus").string()).c_str(), 1);
    // Keeps GTK from loading its accessibility bridge, which would look for the session bus that
    // was just pointed at a missing socket.
    setenv("NO_AT_BRIDGE", "1", 1);
    // The updater's requests go nowhere.
    for (const char *v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY"}) setenv(v, "http://127.0.0.1:9", 1);
    // The loopback services must be reached directly, or their requests would go to the proxy
    // address above as well. Both spellings are set because programs differ in the one they read.
    setenv("no_proxy", "127.0.0.1", 1);
    setenv("NO_PROXY", "127.0.0.1", 1);
    affichage_ = gtk_init_check(nullptr, nullptr);
    // Nothing more is built without a display. The static pointers stay null, SetUp skips each
    // test, and the teardown has to cope with that state.
    if (!affichage_) return;

    auth_ = std::make_unique<orvalin::tests::ServiceAuthFactice>();
    auth_->ajouter_compte(COMPTE);
    hub_ = std::make_unique<soutien::ServeurHubFactice>();
    // The two addresses exist only once the services have been constructed, and must be in the
    // environment before the core is started below.
    setenv("ORVALIN_BASE_AUTH", auth_->base().c_str(), 1);
    setenv("ORVALIN_BASE_HUB", hub_->adresse().c_str(), 1);
    setenv("ORVALIN_URL_CGU", "http://127.0.0.1:9/cgu", 1);
    setenv("ORVALIN_HOTE_GOOGLE", "accounts.google.test", 1);

    pont_ = Pont::creer();
    coeur_ = lib::Coquille::creer(pont_);
    // Attached before the launcher and the window start, so that a call from the page finds a core
    // behind the bridge.
    pont_->attacher_coquille(coeur_);
    coeur_->demarrer_lanceur();
    auto f = FenetrePrincipale::creer(pont_);
    // The error is kept instead of being raised here, so that SetUp can fail each test with its
    // text.
    if (!f.ok()) {
      erreur_ = f.erreur();
      return;
    }
    fenetre_ = std::move(f).valeur();
  }

  static void TearDownTestSuite() {
    // The window goes first so that the page asks for nothing more. The runtime is stopped while
    // the hub and the authentication service still exist, because it talks to them, and the folder
    // is removed last, once its users are gone. coeur_ is null when there was no display.
    fenetre_.reset();
    if (coeur_) coeur_->arreter_runtime();
    coeur_.reset();
    pont_.reset();
    hub_.reset();
    auth_.reset();
    // With an error code, remove_all reports a file it cannot delete instead of throwing, and a
    // leftover does not fail the suite.
    std::error_code ignoree;
    std::filesystem::remove_all(maison_, ignoree);
  }

  void SetUp() override {
    if (!affichage_) GTEST_SKIP() << "pas d'affichage : lancer sous xvfb-run";
    // With a display but no window, the creation error is shown here and the body, which would use
    // the null pointer, does not run.
    ASSERT_TRUE(fenetre_) << erreur_;
  }

  static WebKitWebView *vue() { return fenetre_->vue(); }

  // Signed in once the start's travel overlay has lifted off the form; at
  // once when an earlier test already did.
  static void se_connecter() {
    // The message field exists only behind the sign-in, so its presence means the session is
    // already open. As a failed ASSERT in this helper leaves only the helper, callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    if (executer(vue(), "return !!document.querySelector('.saisie textarea');") == "true") return;
    ASSERT_TRUE(attendre_la_page(vue(),
                                 "document.querySelector('form input[type=password]')"
                                 " && !document.querySelector('.voyage.actif')"));
    // Both fields are filled in one script, and the trailing `return true` lets the comparison
    // tell a script that ran to its end from one that threw on a missing field.
    ASSERT_EQ(executer(vue(), remplir("form input[type=email]", COMPTE.email) +
                                  remplir("form input[type=password]", COMPTE.mot_de_passe) + " return true;"),
              "true");
    // Each pass clicks the submit button if it is enabled, then reports whether the message field
    // has appeared. A disabled button is left alone until a later pass, and once the form is gone
    // there is nothing left to click.
    ASSERT_TRUE(attendre_la_page(vue(),
                                 "(() => { const b = document.querySelector('form button[type=submit]');"
                                 " if (b && !b.disabled) b.click(); return "
                                 "!!document.querySelector('.saisie textarea'); })()"));
  }


  // The window at that size, once the page has it.
  static void dimensionner(int largeur, int hauteur) {
    // A resize is only a request to the window system, so the page's own inner size is awaited.
    // Measuring earlier could read the previous layout.
    gtk_window_resize(fenetre_->fenetre(), largeur, hauteur);
    ASSERT_TRUE(attendre_la_page(
        vue(), "innerWidth === " + std::to_string(largeur) + " && innerHeight === " + std::to_string(hauteur)))
        << executer(vue(), "return [innerWidth, innerHeight];");
  }

  // `texte` typed in the message bar once it is there, then sent.
  static void envoyer(const std::string &texte) {
    ASSERT_TRUE(attendre_la_page(vue(), "!!document.querySelector('.saisie textarea')"));
    // The script puts the text in the field but does not send it; the button may need a moment to
    // become enabled, hence the separate wait below.
    ASSERT_EQ(executer(vue(), remplir(".saisie textarea", texte) + " return true;"), "true");
    // The script returns true in the very pass that clicks, so waiting stops there and the message
    // is sent once.
    ASSERT_TRUE(attendre_la_page(vue(),
                                 "(() => { const b = document.querySelector('button.envoi');"
                                 " if (b && !b.disabled) { b.click(); return true; } return false; })()"));
  }

  static std::string capture(const std::string &nom) {
    // Without ORVALIN_CAPTURES the pictures go to the current folder. The folder is created if
    // needed, since the path returned is written to right away.
    const char *dossier = std::getenv("ORVALIN_CAPTURES");
    const std::filesystem::path d = dossier ? dossier : ".";
    std::filesystem::create_directories(d);
    return (d / (nom + ".png")).string();
  }

  static inline std::filesystem::path maison_;
  static inline bool affichage_ = false;
  static inline std::string erreur_;
  static inline std::unique_ptr<orvalin::tests::ServiceAuthFactice> auth_;
  static inline std::unique_ptr<soutien::ServeurHubFactice> hub_;
  static inline std::shared_ptr<Pont> pont_;
  static inline std::shared_ptr<lib::Coquille> coeur_;
  static inline std::unique_ptr<FenetrePrincipale> fenetre_;
};

TEST_F(InterfaceReelle, apres_trois_reponses_la_fenetre_ne_defile_jamais_a_toutes_les_tailles_et_dans_les_deux_themes) {
  ASSERT_NO_FATAL_FAILURE(se_connecter());

  const std::string tableau =
      "| Lot | Surface | Prix |\n|---|---|---|\n| 1 | 12 m² | 300 € |\n| 2 | "
      "13 m² | 340 € |\n| 3 | 14 m² | 380 € |\n"
      "| 4 | 15 m² | 420 € |\n| 5 | 16 m² | 460 € |\n| 6 | 17 m² | 500 € |\n| "
      "7 | 18 m² | 540 € |\n| 8 | 19 m² | 580 € |\n";
  // Three answers of a table and a code block make a thread longer than the window at both sizes,
  // without which the wheel checks further down would have nothing to scroll.
  for (int i = 1; i <= 3; ++i) {
    // The answer is queued before the message is sent, so the hub already has it when the request
    // arrives. It comes in three pieces with no pause between them.
    soutien::programmer_le_hub(
        *hub_, {{"morceaux",
                 {"Réponse " + std::to_string(i) + " :\n\n", tableau + "\n", "```\nmetre = surface * prix\n```\n"}},
                {"pause_ms", 0}});
    // As a person would, the next message is typed once the input is there; if it never comes back, the
    // page's text says what took its place.
    ASSERT_TRUE(attendre_la_page(vue(), "!!document.querySelector('.saisie textarea')"))
        << "message " << i << " : " << executer(vue(), "return document.body.innerText.slice(0, 600);");
    // The number in the question makes each message distinct, which helps when a failing run
    // prints the page's text.
    ASSERT_EQ(
        executer(vue(), remplir(".saisie textarea", "Le métré du lot " + std::to_string(i) + " ?") + " return true;"),
        "true");
    ASSERT_TRUE(attendre_la_page(vue(),
                                 "(() => { const b = document.querySelector('button.envoi');"
                                 " if (b && !b.disabled) { b.click(); return true; } return "
                                 "false; })()"));
    // The count must equal i exactly, so a duplicated or missing bubble keeps the wait from
    // ending. The second condition holds it until no bubble carries the `ecrit` class any more.
    ASSERT_TRUE(attendre_la_page(
        vue(), "document.querySelectorAll('.fil .bulle.assistant.md').length === " + std::to_string(i) +
                   " && !document.querySelector('.fil .bulle.assistant.md.ecrit')"))
        << "réponse " << i;
  }

  // All values are read in one script, so they describe the same moment. The ?. operators leave
  // out the position of a missing element instead of making the whole script throw.
  const std::string mesure =
      "const r = (s) => document.querySelector(s)?.getBoundingClientRect();"
      "return {fenetre: innerHeight, largeur: innerWidth, document: "
      "document.documentElement.scrollHeight,"
      " corps: document.body.scrollHeight, defile: scrollY, barreTitre: "
      "r('.barre-titre')?.top,"
      " saisieBas: r('.saisie')?.bottom};";
  // The two pairs are the small and the large end of the sizes tried, and both themes run at each
  // of them: four cases in all, on the same conversation.
  for (const auto &[largeur, hauteur] : {std::pair{900, 600}, std::pair{1920, 1080}}) {
    gtk_window_resize(fenetre_->fenetre(), largeur, hauteur);
    ASSERT_TRUE(attendre_la_page(
        vue(), "innerWidth === " + std::to_string(largeur) + " && innerHeight === " + std::to_string(hauteur)))
        << executer(vue(), "return [innerWidth, innerHeight];");
    for (const std::string &theme : std::vector<std::string>{"light", "dark"}) {
      const std::string cas = std::to_string(largeur) + "x" + std::to_string(hauteur) + " " + theme;
      // The toggle is clicked only when the theme is not the wanted one, so repeated passes do not
      // switch back and forth, and a theme left by an earlier case does no harm.
      ASSERT_TRUE(attendre_la_page(vue(),
                                   "(() => { if (document.documentElement.getAttribute('data-theme') "
                                   "!== '" +
                                       theme +
                                       "') document.querySelector('.bascule-theme').click();"
                                       " return document.documentElement.getAttribute('data-theme') === "
                                       "'" +
                                       theme + "'; })()"))
          << cas;
      // From the top of the thread: wheels over the navigation bar, then past
      // the thread's end.
      executer(vue(), "document.querySelector('.defilement').scrollTop = 0; return true;");
      // At 900x600 this turns the wheel at (120, 360), over the navigation bar, where the surplus
      // could move the whole page if it were able to scroll.
      molette(vue(), 120, hauteur * 0.6, 20);
      // At 900x600 the point is (540, 360), over the thread. Eighty notches are more than the
      // thread needs, so the last ones arrive when it is already at its end, where the scroll
      // could pass on to the page.
      molette(vue(), largeur * 0.6, hauteur * 0.6, 80);
      // The wheel reached the thread: it scrolled to its end.
      ASSERT_TRUE(attendre_la_page(vue(),
                                   "(() => { const d = document.querySelector('.defilement');"
                                   " return d.scrollTop > 0 && d.scrollHeight - d.scrollTop - "
                                   "d.clientHeight < 2; })()"))
          << cas << " "
          << executer(vue(),
                      "const d = document.querySelector('.defilement');"
                      " return [d.scrollTop, d.scrollHeight, d.clientHeight];");
      const auto lue = commun::lire_json(executer(vue(), mesure));
      // An unreadable result ends the test here, before the value behind it is used; `m` refers
      // into `lue`, which must therefore stay in scope.
      ASSERT_TRUE(lue.ok()) << cas;
      const commun::Json &m = *lue;
      // Confirms that the window kept its height during the scroll, since the limits below are
      // compared with that same number.
      EXPECT_EQ(m["fenetre"], hauteur) << cas;
      // The document and the body, at most as tall as the window, leave the page nothing to
      // scroll. With the position at 0, the title bar at the top and the input's bottom edge
      // inside the window, the layout is checked as well as its effect.
      EXPECT_LE(m["document"].get<double>(), hauteur) << cas << " " << m.dump();
      EXPECT_LE(m["corps"].get<double>(), hauteur) << cas << " " << m.dump();
      EXPECT_EQ(m["defile"], 0) << cas << " " << m.dump();
      EXPECT_EQ(m["barreTitre"], 0) << cas << " " << m.dump();
      EXPECT_LE(m["saisieBas"].get<double>(), hauteur) << cas << " " << m.dump();
      // Size and theme are part of the name, as in fenetre-fil-long-900x600-light.png, so the four
      // cases do not overwrite each other.
      const auto image = tests::capturer(
          vue(), capture("fenetre-fil-long-" + std::to_string(largeur) + "x" + std::to_string(hauteur) + "-" + theme));
      EXPECT_EQ(image.largeur, largeur) << cas;
      EXPECT_EQ(image.hauteur, hauteur) << cas;
      // A blank view has very few colours; the threshold tells a drawn page from an empty one
      // without depending on the theme.
      EXPECT_GT(image.couleurs, 20u) << cas;
    }
  }
}

TEST_F(InterfaceReelle, la_saisie_grandit_avec_son_texte_jusqu_a_40_pour_cent_de_la_fenetre_puis_defile) {
  ASSERT_NO_FATAL_FAILURE(se_connecter());
  // se_connecter returns at once when the field exists, which does not say that the overlay has
  // gone; it could still cover the capture.
  ASSERT_TRUE(attendre_la_page(vue(), "!document.querySelector('.voyage.actif')"));
  // The height of 720 is used again below as the base of the 40 % limit, so the two numbers must
  // change together.
  ASSERT_NO_FATAL_FAILURE(dimensionner(1100, 720));
  // `contenu` above `hauteur` means that text scrolls inside the field. `natif` is not asserted:
  // it shows in the dumps whether the engine sizes fields by their content itself, which helps to
  // read a failure.
  const std::string mesure =
      "const c = document.querySelector('.saisie textarea');"
      "return {hauteur: c.clientHeight, contenu: c.scrollHeight, ligne: parseFloat(getComputedStyle(c).lineHeight),"
      " fenetre: innerHeight, defile: scrollY, document: document.documentElement.scrollHeight,"
      " bas: c.getBoundingClientRect().bottom, natif: CSS.supports('field-sizing', 'content')};";
  // An unreadable answer becomes an empty value instead of stopping inside the lambda; the
  // is_object check on the first measure catches that case.
  const auto mesurer = [&] {
    auto m = commun::lire_json(executer(vue(), mesure));
    return m.ok() ? *m : commun::Json();
  };
  // The page stays where it is whatever the input holds.
  const auto page_en_place = [&](const commun::Json &m, const std::string &cas) {
    // These three checks are repeated at each text length: the growing field must neither scroll
    // the page, nor make it taller than the window, nor push its own bottom edge out of view.
    EXPECT_EQ(m["defile"], 0) << cas << " " << m.dump();
    EXPECT_LE(m["document"].get<double>(), m["fenetre"].get<double>()) << cas << " " << m.dump();
    EXPECT_LE(m["bas"].get<double>(), m["fenetre"].get<double>()) << cas << " " << m.dump();
  };
  const auto taper = [&](const std::string &texte) {
    ASSERT_EQ(executer(vue(), remplir(".saisie textarea", texte) + " return true;"), "true");
  };

  ASSERT_NO_FATAL_FAILURE(taper(""));
  // Measured in this run instead of being written as a constant, because the height of an empty
  // field depends on the fonts installed. The last step compares against it.
  const commun::Json vide = mesurer();
  ASSERT_TRUE(vide.is_object());
  const double hauteur_vide = vide["hauteur"].get<double>();

  // Six lines show whole: the field is as high as its text, nothing inside scrolls.
  std::string six;
  // The line break goes in front of each line but the first, so six lines hold five breaks and no
  // empty seventh line.
  for (int i = 1; i <= 6; ++i) six += (i > 1 ? "\n" : "") + std::string("Ligne ") + std::to_string(i) + " du devis";
  ASSERT_NO_FATAL_FAILURE(taper(six));
  // The field must have grown past its empty height and hold its whole text. The second condition
  // alone would already be true before the new text is laid out.
  ASSERT_TRUE(attendre_la_page(vue(),
                               "(() => { const c = document.querySelector('.saisie textarea');"
                               " return c.clientHeight > " + std::to_string(hauteur_vide) +
                                   " && c.scrollHeight <= c.clientHeight; })()"))
      << mesurer().dump();
  const commun::Json m6 = mesurer();
  // clientHeight includes the padding, so the field may exceed six line heights but not fall
  // short: with lines of 24 px, at least 144.
  EXPECT_GE(m6["hauteur"].get<double>(), 6 * m6["ligne"].get<double>()) << m6.dump();
  page_en_place(m6, "six lignes");
  tests::capturer(vue(), capture("fenetre-saisie-six-lignes"));

  // Sixty lines stop the field at 40 % of the window; the rest scrolls inside it.
  std::string soixante;
  for (int i = 1; i <= 60; ++i) soixante += (i > 1 ? "\n" : "") + std::string("Ligne ") + std::to_string(i);
  ASSERT_NO_FATAL_FAILURE(taper(soixante));
  // Waiting for the inner overflow shows that the limit has been reached; until then the measure
  // could catch the field at its former height.
  ASSERT_TRUE(attendre_la_page(vue(),
                               "(() => { const c = document.querySelector('.saisie textarea');"
                               " return c.scrollHeight > c.clientHeight; })()"))
      << mesurer().dump();
  const commun::Json m60 = mesurer();
  // 0.4 x 720 is 288, and the tolerance accepts 286 to 290, which leaves room for rounding and
  // padding.
  EXPECT_NEAR(m60["hauteur"].get<double>(), 0.4 * 720, 2.0) << m60.dump();
  page_en_place(m60, "soixante lignes");
  tests::capturer(vue(), capture("fenetre-saisie-soixante-lignes"));

  // Emptied, it comes back to its first height.
  ASSERT_NO_FATAL_FAILURE(taper(""));
  // The height was read as a double; without the cast, to_string would write it with six decimals
  // into the script.
  ASSERT_TRUE(attendre_la_page(vue(), "document.querySelector('.saisie textarea').clientHeight === " +
                                          std::to_string(static_cast<long>(hauteur_vide))))
      << mesurer().dump() << " " << vide.dump();
}

TEST_F(InterfaceReelle, mise_en_page_d_un_document_produit_montre_ses_pages) {
  ASSERT_NO_FATAL_FAILURE(se_connecter());
  ASSERT_TRUE(attendre_la_page(vue(), "!document.querySelector('.voyage.actif')"));
  ASSERT_NO_FATAL_FAILURE(dimensionner(1280, 900));
  // The path lies under the temporary home, so the document goes away with the suite. The same
  // value is given to the tool call and later used to find the file's row by its title.
  const std::filesystem::path cible = maison_ / "Documents" / "Orvalin" / "Point de chantier.pdf";
  // The explicit array() keeps the nested braces from being read as an object made of key and
  // value pairs.
  const commun::Json blocs = commun::Json::array(
      {{{"type", "heading"}, {"text", "Avancement"}},
       {{"type", "paragraph"}, {"text", "Les murs du rez-de-chaussée sont montés ; le plancher est coulé."}}});
  // Two answers are queued before the message goes out. The first calls create_document; the
  // second is for the request that follows the tool's result and ends the turn.
  soutien::programmer_le_hub(
      *hub_, {{"morceaux", {"Je rédige le point de chantier."}},
              {"appels",
               {{{"id", "appel-point"},
                 {"name", "create_document"},
                 {"arguments", {{"path", cible.string()}, {"title", "Point de chantier"}, {"blocks", blocs}}}}}}});
  soutien::programmer_le_hub(*hub_, {{"morceaux", {"Le point de chantier est prêt."}}});
  ASSERT_NO_FATAL_FAILURE(envoyer("Rédige le point de chantier."));

  // The produced document's layout gesture, the last of its row, opens its
  // preview, its page drawn and decoded.
  const std::string bouton = "[...document.querySelectorAll('.fil li')].find((l) => l.title === " +
                             texte_js(cible.string()) + ")?.querySelector('.gestes-de-fichier button:last-child')";
  // The row appears only after the document has been written, so the wait covers the whole
  // production. It ends in the pass that clicks, which opens the preview once.
  ASSERT_TRUE(attendre_la_page(vue(), "(() => { const b = " + bouton + "; if (b) b.click(); return !!b; })()"))
      << executer(vue(), "return document.body.innerText.slice(-600);");
  // `complete` is also true for an image that failed to load, but its natural width is then 0;
  // asking for more than 800 pixels requires one that was really decoded.
  ASSERT_TRUE(attendre_la_page(vue(),
                               "(() => { const i = document.querySelector('.apercu figure.page-apercu img');"
                               " return i && i.complete && i.naturalWidth > 800; })()"))
      << executer(vue(), "return document.body.innerText.slice(-600);");
  // The title must be the file's name, the short document must give exactly one page, and no alert
  // may stand beside it.
  EXPECT_EQ(executer(vue(),
                     "return document.querySelector('.apercu h2').textContent === 'Point de chantier.pdf'"
                     " && document.querySelectorAll('.apercu figure.page-apercu').length === 1"
                     " && !document.querySelector('.alerte-document');"),
            "true")
      << executer(vue(), "return document.querySelector('.apercu').innerText;");
  const auto image = tests::capturer(vue(), capture("fenetre-apercu-du-document"));
  EXPECT_EQ(image.largeur, 1280);
  EXPECT_GT(image.couleurs, 20u);

  // The window is shared, so the preview is closed before the next test. Passes after the closing
  // find no button and just see that the preview is gone.
  ASSERT_TRUE(attendre_la_page(vue(),
                               "(() => { const b = document.querySelector('.apercu .tete-apercu button');"
                               " if (b) b.click(); return !document.querySelector('.apercu'); })()"));
}

// While the hub makes the image, the thread shows its canvas; once the hub lets
// it go, the image produced takes its place.
TEST_F(InterfaceReelle, la_toile_d_une_image_tient_tant_que_le_hub_peint_puis_l_image_la_remplace) {
  ASSERT_NO_FATAL_FAILURE(se_connecter());
  ASSERT_TRUE(attendre_la_page(vue(), "!document.querySelector('.voyage.actif')"));
  ASSERT_NO_FATAL_FAILURE(dimensionner(1280, 900));
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "IEND";
  // The hold must be in place before the message is sent, or the image could be answered before
  // the canvas has been looked at. It lasts until liberer() below.
  hub_->retenir_l_image({{"images", {{{"b64", commun::base64(png)}, {"format", "png"}}}}, {"credits", 1}}, 2);
  // The size asked for, 1536x1024, is what gives the canvas its landscape shape, and the prompt
  // gives the file its name; the checks below depend on both.
  soutien::programmer_le_hub(
      *hub_, {{"morceaux", {"Je crée l'image."}},
              {"appels",
               {{{"id", "appel-image"},
                 {"name", "create_image"},
                 {"arguments", {{"prompt", "Une façade en pierre au soleil couchant"}, {"size", "1536x1024"}}}}}}});
  soutien::programmer_le_hub(*hub_, {{"morceaux", {"Voici la façade."}}});
  // Counts the image requests the hub has received so far; each comparison adds 1 when the route
  // matches and 0 otherwise.
  const auto demandes_d_image = [] {
    std::size_t n = 0;
    for (const auto &r : hub_->requetes()) n += r.chemin == soutien::ServeurHubFactice::ROUTE_IMAGES;
    return n;
  };
  // The hub serves the whole suite, so its count may not start at zero. An increase over this
  // number is what shows that the present message asked for an image.
  const std::size_t avant = demandes_d_image();
  // A new conversation, the image maker answering it (the window speaks English here).
  const std::string pastille = "document.querySelector('button.pastille-choix[title^=\"Change agent\"]')";
  // The thread holds what earlier tests left. In a new conversation, the searches for .toile and
  // .livrables find this message's alone.
  ASSERT_TRUE(attendre_la_page(vue(),
                               "(() => { const b = [...document.querySelectorAll('button')]"
                               ".find((x) => x.textContent.trim() === 'New conversation');"
                               " if (b) b.click(); return !!b; })()"))
      << executer(vue(), "return document.body.innerText.slice(0, 800);");
  // The list is opened only if its entries are not there yet; without that test, a second pass
  // would click the button again and could close it. The agent is then chosen by the name written
  // in equipe.json.
  ASSERT_TRUE(attendre_la_page(vue(),
                               "(() => { const b = " + pastille + ";"
                               " if (b && !document.querySelector('.choix-agent .item-choix')) b.click();"
                               " const g = [...document.querySelectorAll('.choix-agent .item-choix')]"
                               ".find((i) => i.textContent.includes('Gaëlle'));"
                               " if (g) g.click(); return !!g; })()"))
      << executer(vue(), "return document.body.innerText.slice(0, 600);");
  // The choice must show on the button before sending, or the message could still go to the
  // previous agent.
  ASSERT_TRUE(attendre_la_page(vue(), pastille + "?.textContent.includes('Gaëlle')"))
      << executer(vue(), "return document.body.innerText.slice(-600);");
  ASSERT_NO_FATAL_FAILURE(envoyer("Une image de la façade."));

  // The hub holds the image: its canvas is there, landscape, with the prompt.
  ASSERT_TRUE(attendre([&] { return demandes_d_image() > avant; }, ATTENTE));
  // The request has reached the hub by now, but the canvas is drawn on its own time, so it is
  // awaited separately.
  ASSERT_TRUE(attendre_la_page(vue(), "document.querySelector('.fil .toile')"))
      << executer(vue(), "return document.body.innerText.slice(-600);");
  // 1536 / 1024 is 1.5, and the 0.02 margin absorbs pixel rounding. No deliverable may be listed
  // yet, since the hub still holds the image.
  EXPECT_EQ(executer(vue(),
                     "const t = document.querySelector('.fil .toile');"
                     " return t.querySelector('strong').textContent === 'Creating the image'"
                     " && t.textContent.includes('“Une façade en pierre au soleil couchant”')"
                     " && Math.abs(t.getBoundingClientRect().width / t.getBoundingClientRect().height - 1.5) < 0.02"
                     " && !document.querySelector('.fil .livrables');"),
            "true")
      << executer(vue(), "return document.querySelector('.fil .toile').outerHTML;");
  tests::capturer(vue(), capture("fenetre-toile-de-l-image"));

  // Released only after the checks and the capture: any earlier, the image could replace the
  // canvas while it is being examined.
  hub_->liberer();
  // The canvas must be gone and the file listed in the same pass. The name is the prompt in lower
  // case without accents, joined by hyphens and cut after "soleil", followed by groups of eight
  // and six digits that vary from run to run.
  ASSERT_TRUE(attendre_la_page(vue(),
                               "!document.querySelector('.fil .toile') && [...document.querySelectorAll("
                               "'.fil .livrables .livrable-nom')].some((n) =>"
                               " /^une-facade-en-pierre-au-soleil-\\d{8}-\\d{6}\\.png$/.test(n.textContent))"))
      << executer(vue(), "return document.body.innerText.slice(-600);");
}

TEST_F(InterfaceReelle, les_reglages_montrent_la_galerie_des_mises_en_page_a_sa_place) {
  ASSERT_NO_FATAL_FAILURE(se_connecter());
  ASSERT_TRUE(attendre_la_page(vue(), "!document.querySelector('.voyage.actif')"));
  ASSERT_NO_FATAL_FAILURE(dimensionner(1280, 900));
  // Both labels are accepted because the interface language follows the system. The button is
  // looked for again until the navigation holds it, then clicked once.
  ASSERT_TRUE(attendre_la_page(vue(),
                               "(() => { const b = [...document.querySelectorAll('nav button')]"
                               ".find((x) => ['Réglages', 'Settings'].includes(x.textContent.trim()));"
                               " if (b) b.click(); return !!b; })()"))
      << executer(vue(), "return [...document.querySelectorAll('nav button')].map((b) => b.textContent);");
  // The gallery is the page's last section, in its slot: the runtime's answer
  // to its read shows there as cards, the user's first layout and the nine
  // templates with the thumbnails the runtime drew, decoded. The window
  // follows the system's language, French or English.
  ASSERT_TRUE(attendre_la_page(vue(),
                               "(() => { const g = document.querySelector('.emplacement-galerie section.galerie');"
                               " return !!g && g === document.querySelector('.page-reglages-colonne').lastElementChild"
                               ".querySelector('section')"
                               " && ['Mises en page', 'Layouts'].includes(g.querySelector('h2').textContent)"
                               " && g.querySelectorAll('.carte-mep').length === 10 && !g.querySelector('[role=alert]')"
                               " && [...g.querySelectorAll('.carte-mep img')].length === 10"
                               " && [...g.querySelectorAll('.carte-mep img')].every((i) => i.complete && i.naturalWidth > 0);"
                               " })()"))
      << executer(vue(), "return document.querySelector('.page-reglages-colonne')?.innerText.slice(-600);");
  // The gallery is the last section of the page and may lie below the visible part, while the
  // capture shows what the view displays.
  ASSERT_EQ(executer(vue(), "document.querySelector('.emplacement-galerie').scrollIntoView(); return true;"), "true");
  // The page's entrance has run before the capture.
  ASSERT_TRUE(attendre_la_page(vue(), "document.getAnimations().every((a) => a.playState !== 'running')"));
  const auto image = tests::capturer(vue(), capture("fenetre-galerie-des-mises-en-page"));
  EXPECT_EQ(image.largeur, 1280);
  // The width and the colour count tell a painted gallery from a blank view; the cards themselves
  // were checked above.
  EXPECT_GT(image.couleurs, 20u);
}

}  // namespace
}  // namespace orvalin::coquille::gtk
