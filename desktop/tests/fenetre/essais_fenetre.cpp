// The main window under a real display (xvfb-run): its size, the bridge both
// ways, a painted screenshot, the close request, and the refusals the
// capabilities and the page's origin decide.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commun/json.hpp"
#include "gtk/autorisations.hpp"
#include "gtk/fenetre.hpp"
#include "gtk/pont.hpp"
#include "lib/coquille.hpp"
#include "support/vue_d_essai.hpp"

namespace orvalin::coquille::gtk {
namespace {

using tests::attendre;
using tests::executer;

// nullopt means the address passes. The rule is called directly, without window or display, so a
// failure here points at the rule itself and not at the bridge that applies it.
TEST(FenetreAutorisations, n_ouvre_que_des_adresses_https_bien_formees) {
  for (const char* bonne : {"https://www.boamp.fr/avis/123", "https://exemple.fr/?q=a%20b#x"})
    EXPECT_EQ(refus_d_adresse("principale", "plugin:opener|open_url", bonne), std::nullopt) << bonne;
  for (const char* mauvaise :
       {"http://exemple.fr", "file:///etc/passwd", "javascript:alert(1)", "mailto:a@b.fr", "tel:0102030405",
        "https:exemple.fr", "https://", "HTTPS://exemple.fr/\"; rm -rf ~", "https://a.fr/ b", "ftp://a.fr"})
    EXPECT_NE(refus_d_adresse("principale", "plugin:opener|open_url", mauvaise), std::nullopt) << mauvaise;
}

// Window label, page address and command are varied one at a time while the other two stay valid,
// so a failing line tells which of the three was judged wrongly.
TEST(FenetreAutorisations, la_capacite_ne_couvre_que_sa_fenetre_et_son_contenu) {
  const std::string page = origine_integree() + "/index.html";
  EXPECT_EQ(refus_d_appel("principale", page, "maj_etat"), std::nullopt);
  EXPECT_EQ(refus_d_appel("principale", page, "plugin:window|start_dragging"), std::nullopt);
  EXPECT_EQ(refus_d_appel("principale", page, "plugin:window|start_resize_dragging"), std::nullopt);
  // The test page tries this same command while loading; le_pont_repond_a_la_page reads the
  // refusal it got back.
  EXPECT_NE(refus_d_appel("principale", page, "rapporter_mesure"), std::nullopt);
  EXPECT_NE(refus_d_appel("principale", page, "plugin:window|set_title"), std::nullopt);
  EXPECT_NE(refus_d_appel("autre", page, "maj_etat"), std::nullopt);
  // "localhost.evil" is a longer host name that a mere prefix comparison could let through; the
  // empty address must be refused too, not taken as a default.
  for (const char* ailleurs : {"http://127.0.0.1/index.html", "orvalin://localhost.evil/index.html",
                               "about:blank", "", "data:text/html,x"})
    EXPECT_NE(refus_d_appel("principale", ailleurs, "maj_etat"), std::nullopt) << ailleurs;
}

TEST(FenetreBords, chaque_bord_nomme_par_la_page_et_rien_d_autre) {
  EXPECT_EQ(bord_de_fenetre("North"), GDK_WINDOW_EDGE_NORTH);
  EXPECT_EQ(bord_de_fenetre("SouthEast"), GDK_WINDOW_EDGE_SOUTH_EAST);
  EXPECT_EQ(bord_de_fenetre("West"), GDK_WINDOW_EDGE_WEST);
  // Names are matched exactly: another case, a trailing space or a word with no matching edge
  // gives nullopt rather than some nearby edge.
  for (const char* autre : {"", "north", "Nord", "SouthEast ", "Center"})
    EXPECT_EQ(bord_de_fenetre(autre), std::nullopt) << autre;
}

// Each test gets its own bridge, core and window; the display flag alone is shared. Addresses the
// bridge would open land in ouvertes_, where a test can compare them.
class Fenetre : public ::testing::Test {
 protected:
  // gtk_init_check reports a missing display by its result, where gtk_init would end the program.
  // That lets SetUp skip the tests instead.
  static void SetUpTestSuite() { affichage_ = gtk_init_check(nullptr, nullptr); }

  void SetUp() override {
    // A skip leaves SetUp at once and the test body is not run. TearDown still is, on pointers
    // that are null, which reset() accepts.
    if (!affichage_) GTEST_SKIP() << "pas d'affichage : lancer sous xvfb-run";
    // Recording the address and answering true takes the place of starting a browser. The callback
    // holds `this`, so the bridge must not call it once the fixture is gone.
    pont_ = Pont::creer([this](const std::string& adresse) {
      ouvertes_.push_back(adresse);
      return true;
    });
    // The core without runtime: its commands answer from its state.
    coeur_ = lib::Coquille::creer(pont_);
    // The core is built on the bridge, so the link back can be made only now. It comes before the
    // window because the page calls maj_etat by itself while loading.
    pont_->attacher_coquille(coeur_);
    auto f = FenetrePrincipale::creer(pont_);
    ASSERT_TRUE(f.ok());
    fenetre_ = std::move(f).valeur();
    // The page loads asynchronously. The && keeps the script from throwing while window.essai does
    // not exist yet, and the result is compared as JSON text, hence "true" in quotes.
    ASSERT_TRUE(attendre([&] { return executer(fenetre_->vue(), "return !!(window.essai && window.essai.pret);") == "true"; }));
  }

  void TearDown() override {
    // Released in the reverse order of creation: the window lets go of the bridge and core before
    // the fixture drops its own hold on them.
    fenetre_.reset();
    coeur_.reset();
    pont_.reset();
  }

  static inline bool affichage_ = false;
  std::shared_ptr<Pont> pont_;
  std::shared_ptr<lib::Coquille> coeur_;
  std::unique_ptr<FenetrePrincipale> fenetre_;
  std::vector<std::string> ouvertes_;
};

TEST_F(Fenetre, s_ouvre_a_la_taille_configuree_sans_decorations) {
  int largeur = 0, hauteur = 0;
  // Mapping and size are settled by the window system some time after creation, so both are polled
  // together. The two variables live outside the lambda so that a failure prints the last size
  // seen.
  ASSERT_TRUE(attendre([&] {
    gtk_window_get_size(fenetre_->fenetre(), &largeur, &hauteur);
    return gtk_widget_get_mapped(GTK_WIDGET(fenetre_->fenetre())) && largeur == 1100 && hauteur == 720;
  })) << largeur << "x" << hauteur;
  EXPECT_FALSE(gtk_window_get_decorated(fenetre_->fenetre()));
  EXPECT_STREQ(gtk_window_get_title(fenetre_->fenetre()), "Orvalin");
  EXPECT_EQ(std::string(webkit_web_view_get_uri(fenetre_->vue())), origine_integree() + "/index.html");
}

TEST_F(Fenetre, le_pont_repond_a_la_page_et_refuse_ce_que_la_capacite_ne_donne_pas) {
  // The whole list is compared: one answer, with null as its value. A second accepted call would
  // show up here as well.
  EXPECT_EQ(executer(fenetre_->vue(), "return window.essai.reponses;"), R"([{"maj_etat":null}])");
  const auto erreurs = executer(fenetre_->vue(), "return window.essai.erreurs;");
  EXPECT_NE(erreurs.find("commande non autorisée : rapporter_mesure"), std::string::npos) << erreurs;
  // The core's own refusal travels back as the invocation's error.
  const auto refus = executer(fenetre_->vue(),
                              "try { await window.__ORVALIN__.invoquer('envoyer_commande', {commande: {type: 'ping'}});"
                              " return 'accepté'; } catch (e) { return String(e.message || e); }");
  // The script returns text whether the call succeeds or fails, so an unexpected 'accepté' ends up
  // in the failure message. The "coquille:" prefix tells the core's refusal from the capability's,
  // checked just above.
  EXPECT_NE(refus.find("coquille:"), std::string::npos) << refus;
}

// Joining each thread ensures both events have been emitted before the wait starts; what remains
// is their delivery to the page.
TEST_F(Fenetre, un_evenement_emis_d_un_autre_fil_atteint_la_page) {
  std::thread([&] { pont_->emettre("principale", "essai://bonjour", R"({"b":2,"a":1})"); }).join();
  std::thread([&] { pont_->emettre("autre", "essai://bonjour", R"({"c":3})"); }).join();
  ASSERT_TRUE(attendre([&] { return executer(fenetre_->vue(), "return window.essai.evenements.length;") != "0"; }));
  // A condition that is false forever makes a plain pause: it leaves the event for "autre" time to
  // arrive wrongly before the list is compared.
  attendre([] { return false; }, std::chrono::milliseconds(100));
  // Member order kept; the event of another window's label never arrives.
  EXPECT_EQ(executer(fenetre_->vue(), "return JSON.stringify(window.essai.evenements);"), R"("[{\"b\":2,\"a\":1}]")");
}

TEST_F(Fenetre, la_capture_montre_la_page_peinte) {
  // Let the page paint first.
  attendre([] { return false; }, std::chrono::milliseconds(300));
  // The size and the number of colours come from the picture itself, so an unpainted page fails
  // even when the window has the right size.
  const auto capture = tests::capturer(fenetre_->vue(), "capture_fenetre_principale.png");
  EXPECT_EQ(capture.largeur, 1100);
  EXPECT_EQ(capture.hauteur, 720);
  // The gradient and the title bar give many colours; a blank view gives one.
  EXPECT_GT(capture.couleurs, 20u);
}

TEST_F(Fenetre, la_page_peut_annuler_la_fermeture_puis_detruire_la_fenetre) {
  // The counter is set before the listener that increments it, and the listener is in place before
  // the close is asked for; in another order the first request could go uncounted.
  ASSERT_EQ(executer(fenetre_->vue(),
                     "window.essai.fermetures = 0;"
                     "await window.__ORVALIN__.ecouter('fenetre://fermeture-demandee',"
                     " (e) => { e.preventDefault(); window.essai.fermetures++; });"
                     "await window.__ORVALIN__.invoquer('plugin:window|close'); return true;"),
            "true");
  // The counter proves that the request reached the page. Checking ouverte() alone would also
  // succeed if nothing had been asked.
  ASSERT_TRUE(attendre([&] { return executer(fenetre_->vue(), "return window.essai.fermetures;") == "1"; }));
  EXPECT_TRUE(fenetre_->ouverte());
  // The window manager's close goes the same way.
  gtk_window_close(fenetre_->fenetre());
  ASSERT_TRUE(attendre([&] { return executer(fenetre_->vue(), "return window.essai.fermetures;") == "2"; }));
  EXPECT_TRUE(fenetre_->ouverte());
  // The script does not await this call: the answer would have to come back to a page that is
  // being destroyed with its window.
  executer(fenetre_->vue(), "window.__ORVALIN__.invoquer('plugin:window|destroy'); return true;");
  EXPECT_TRUE(attendre([&] { return !fenetre_->ouverte(); }));
}

// The web content processes started under this test program, found by their
// parent links in /proc (the sandbox starts them a few levels down).
std::vector<pid_t> processus_du_contenu() {
  // Both maps are filled before any chain is followed, because /proc may list a child before its
  // parent.
  std::map<pid_t, pid_t> parents;
  std::map<pid_t, std::string> noms;
  for (const auto& entree : std::filesystem::directory_iterator("/proc")) {
    const std::string nom = entree.path().filename();
    if (nom.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entree.path() / "stat");
    std::string ligne;
    // A process can end between the listing and this read; its file then gives no line and the
    // entry is passed over.
    if (!std::getline(stat, ligne)) continue;
    // A line reads "42 (bash) S 7 ...". The name may itself contain parentheses, so the last
    // closing one marks its end.
    const auto ouvre = ligne.find('('), ferme = ligne.rfind(')');
    // The parent number starts four characters after the closing parenthesis, past a space, the
    // state letter and a space: in "42 (bash) S 7", from index 8 to index 12.
    if (ouvre == std::string::npos || ferme == std::string::npos || ferme + 4 >= ligne.size()) continue;
    const pid_t pid = std::stoi(nom);
    noms[pid] = ligne.substr(ouvre + 1, ferme - ouvre - 1);
    parents[pid] = std::stoi(ligne.substr(ferme + 4));
  }
  std::vector<pid_t> trouves;
  for (const auto& [pid, nom] : noms) {
    // Linux cuts this name to 15 characters, so "WebKitWebProcess" appears without its last
    // letter; comparing the beginning is enough.
    if (nom.rfind("WebKitWebProc", 0) != 0) continue;
    // Climbs parent by parent until this program is met. The climb ends at process 1, or at 0 when
    // a parent was not in the listing; count() avoids adding an empty entry for it.
    for (pid_t p = parents[pid]; p > 1; p = parents.count(p) ? parents[p] : 0)
      if (p == getpid()) {
        trouves.push_back(pid);
        break;
      }
  }
  return trouves;
}

TEST_F(Fenetre, une_page_dont_le_processus_meurt_est_rechargee_deux_fois_par_minute_au_plus) {
  int arrets = 0;
  // The unary + turns the lambda into the plain function pointer a GLib callback needs; the
  // counter travels as the user data.
  g_signal_connect(fenetre_->vue(), "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer n) {
                     ++*static_cast<int*>(n);
                   }),
                   &arrets);
  const auto tuer = [&] {
    const auto contenu = processus_du_contenu();
    ASSERT_FALSE(contenu.empty());
    // The count is taken before the kill, so the wait is satisfied by this end and not by an
    // earlier one.
    const int avant = arrets;
    for (const pid_t pid : contenu) kill(pid, SIGKILL);
    ASSERT_TRUE(attendre([&] { return arrets > avant; }));
  };
  // A ready page is not enough, since the old one was ready too: the absence of `marque`, set just
  // before each kill, proves that another page was loaded.
  const auto rechargee = [&] {
    return attendre([&] {
      return executer(fenetre_->vue(), "return !!(window.essai && window.essai.pret) && !window.essai.marque;",
                      std::chrono::seconds(2)) == "true";
    });
  };
  for (int fois = 1; fois <= 2; ++fois) {
    ASSERT_EQ(executer(fenetre_->vue(), "window.essai.marque = 1; return true;"), "true");
    tuer();
    // A new page: ready again, without what the old one held.
    ASSERT_TRUE(rechargee()) << "arrêt " << fois;
  }
  // The third end in a minute is not followed by a reload. The dead page's
  // close listener is not waited for: the window still closes at once.
  ASSERT_EQ(executer(fenetre_->vue(),
                     "await window.__ORVALIN__.ecouter('fenetre://fermeture-demandee', (e) => e.preventDefault());"
                     "return true;"),
            "true");
  // This listener would hold the window open if its page were alive, so the closing below shows
  // that a dead page is no longer consulted.
  tuer();
  gtk_window_close(fenetre_->fenetre());
  EXPECT_TRUE(attendre([&] { return !fenetre_->ouverte(); }));
}

TEST_F(Fenetre, n_ouvre_dans_le_navigateur_que_les_adresses_permises) {
  // The address is pasted into a single-quoted JavaScript string, so those tried here must contain
  // no quote or backslash.
  const auto essayer = [&](const std::string& adresse) {
    return executer(fenetre_->vue(), "try { await window.__ORVALIN__.invoquer('plugin:opener|open_url', {url: '" +
                                         adresse + "'}); return 'ouverte'; } catch (e) { return 'refusée'; }");
  };
  EXPECT_EQ(essayer("javascript:alert(1)"), R"("refusée")");
  EXPECT_EQ(essayer("http://exemple.fr"), R"("refusée")");
  EXPECT_EQ(essayer("file:///etc/passwd"), R"("refusée")");
  EXPECT_EQ(essayer("https://www.boamp.fr/"), R"("ouverte")");
  // Comparing the full list also proves that the three refused addresses never reached the
  // callback.
  EXPECT_EQ(ouvertes_, std::vector<std::string>{"https://www.boamp.fr/"});
}

TEST_F(Fenetre, une_page_d_une_autre_origine_ne_peut_rien_appeler_ni_rien_entendre) {
  // A second view with the same bridge and label, showing a page from elsewhere.
  GtkWidget* autre = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // The label is the one the capability accepts, which leaves the page's origin as the reason for
  // a refusal.
  WebKitUserContentManager* gestionnaire = pont_->nouveau_gestionnaire("principale", GTK_WINDOW(autre));
  // The content manager can be given to a web view only while it is being constructed, hence
  // g_object_new with the property.
  auto* vue = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", gestionnaire, nullptr));
  pont_->attacher_vue(gestionnaire, vue);
  // The view holds its own reference to the manager, so the local one is released here.
  g_object_unref(gestionnaire);
  gtk_container_add(GTK_CONTAINER(autre), GTK_WIDGET(vue));
  gtk_widget_show_all(autre);
  // The last argument sets the page's address, and with it the origin, without fetching anything
  // from there.
  webkit_web_view_load_html(vue, "<html><body>ailleurs</body></html>", "http://127.0.0.1:9/");
  ASSERT_TRUE(attendre([&] { return !webkit_web_view_is_loading(vue); }));
  // The message is posted straight to the native handler, past the page-side functions, so the
  // refusal has to come from the native side.
  const auto appel = executer(vue,
                              "try { await window.webkit.messageHandlers.orvalin.postMessage("
                              "{commande: 'maj_etat', args: {}}); return 'accepté'; }"
                              " catch (e) { return String(e.message || e); }");
  EXPECT_NE(appel.find("appel refusé"), std::string::npos) << appel;
  // If the page has the bridge's object, its receiver is replaced by a counter; if not, the
  // counter simply stays at 0.
  executer(vue, "window.recus = 0; window.__ORVALIN__ && (window.__ORVALIN__.recevoir = () => window.recus++);"
                "return true;");
  pont_->emettre("principale", "essai://bonjour", "{}");
  attendre([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(executer(vue, "return window.recus;"), "0");
  // Destroying the top-level window takes the view inside it along, so neither outlives the test.
  gtk_widget_destroy(autre);
}

}  // namespace
}  // namespace orvalin::coquille::gtk
