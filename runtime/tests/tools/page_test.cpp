// view_page: the browser's command line and files through a stand-in browser,
// the refusals, a browser that hangs, and real renders by Debian's chromium.

#include <cairo.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/contexte_d_outil.hpp"
#include "support/dossier_temporaire.hpp"
#include "tools/tools.hpp"

namespace orvalin::tools {
namespace {

namespace fs = std::filesystem;
using commun::Json;
using tests::ecrire_fichier;
using tests::lire_fichier;

void png(const fs::path& chemin, int largeur, int hauteur) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, largeur, hauteur);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 0.9, 0.9, 0.9);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_write_to_png(s, chemin.c_str());
  cairo_surface_destroy(s);
}

std::vector<std::string> lignes(const std::string& texte) {
  std::vector<std::string> sortie;
  std::size_t debut = 0;
  for (std::size_t fin; (fin = texte.find('\n', debut)) != std::string::npos; debut = fin + 1)
    sortie.push_back(texte.substr(debut, fin - debut));
  return sortie;
}

class Page : public ::testing::Test {
 protected:
  Page() {
    png(dossier_ / "1366,3000.png", 1366, 3000);
    png(dossier_ / "500,2400.png", 500, 2400);
    contexte_.voit_les_images = true;
    // The working folders are made here, where the test sees them all.
    fs::create_directories(temporaire_);
    ::setenv("TMPDIR", temporaire_.c_str(), 1);
  }
  ~Page() override { ::unsetenv("TMPDIR"); }

  // A stand-in browser: keeps its arguments and its frame page, writes the
  // capture the window size asks for, logs console lines.
  std::string faux_navigateur(const std::string& journal) {
    const fs::path script = dossier_ / "navigateur";
    ecrire_fichier(script,
                   "#!/bin/bash\n"
                   "d='" + dossier_.chemin().string() + "'\n"
                   "printf '%s\\n' \"$@\" >> \"$d/arguments.txt\"\n"
                   "for a in \"$@\"; do case \"$a\" in --screenshot=*) c=\"${a#--screenshot=}\";; "
                   "--window-size=*) t=\"${a#--window-size=}\";; esac; done\n"
                   "[ -f \"$(dirname \"$c\")/cadre.html\" ] && cp \"$(dirname \"$c\")/cadre.html\" \"$d/cadre.html\"\n"
                   "cat >&2 <<'FIN'\n" + journal + "\nFIN\n"
                   "cp \"$d/$t.png\" \"$c\"\n");
    ::chmod(script.c_str(), 0755);
    return script.string();
  }

  kernel::ResultatOutil voir(VoirPage& outil, const std::string& chemin) {
    return outil.executer(Json{{"path", chemin}}, contexte_);
  }

  tests::DossierTemporaire dossier_;
  fs::path temporaire_ = dossier_ / "tmp";
  kernel::ContexteOutil contexte_ = soutien::contexte_d_outil("c1", "r1");
};

TEST_F(Page, RendBureauEtMobileAvecLaConsoleSansJamaisAtteindreLeReseau) {
  const std::string nav = faux_navigateur(
      "[1:2:1215/07:INFO:CONSOLE:3] \"Uncaught Error: boom\", source: file:///tmp/site/ma%20page.html (3)\n"
      "[1:2:1215/07:INFO:CONSOLE:3] \"Uncaught Error: boom\", source: file:///tmp/site/ma%20page.html (3)\n"
      "[1:2:1215/07:INFO:CONSOLE:3] \"Uncaught Error: boom\", source: file:///tmp/site/ma%20page.html (3)\n"
      "[1:2:1215/07:ERROR:CONSOLE:1] \"interne\", source: chrome-extension://abc/fond.js (1)\n"
      "[1:2:1215/07:WARNING:CONSOLE:9] \"lent\", source: http://localhost:5173/ (9)\n"
      "[1:2:1215/07:ERROR:dbus/bus.cc:405] Failed to connect to the bus");
  const fs::path page = dossier_ / "site" / "ma page.html";
  ecrire_fichier(page, "<p>Tél. 05 40 11 22 33</p>");
  std::vector<std::string> vus;
  VoirPage outil({.trouver_le_navigateur = [&] { return std::optional(nav); },
                  .faits_absents = [&](const std::string& html, const kernel::ContexteOutil&) {
                    vus.push_back(html);
                    return std::vector<std::string>{"05 40 11 22 33"};
                  }});
  std::vector<std::string> progres;
  contexte_.avancer = [&](std::int64_t, std::int64_t, const std::string& l) { progres.push_back(l); };

  // A file: address is the file's path, and the approval check sees the path.
  const std::string adresse = "FILE:///" + (dossier_.chemin() / "site" / "ma%20page.html").string().substr(1);
  const auto cibles = outil.cibles(Json{{"path", adresse}});
  ASSERT_EQ(cibles.size(), 1u);
  EXPECT_EQ(cibles[0].chemin, page.string());
  EXPECT_EQ(cibles[0].niveau, kernel::Niveau::LECTURE);
  const auto r = voir(outil, adresse);
  ASSERT_TRUE(r.ok) << r.contenu;
  EXPECT_EQ(r.mutation, false);
  EXPECT_EQ(r.contenu, "[" + page.string() +
                           " — rendu bureau 1366 px et mobile 390 px, joints ci-dessous ; erreurs de la console :\n"
                           "- Uncaught Error: boom (ma page.html, ligne 3)\n- lent (http://localhost:5173/, ligne 9)]\n"
                           "Compare le rendu à la demande : contenu, mise en page, lisibilité, mobile.\n"
                           "Sur la page, absent de la demande, des fichiers lus et du Profil : « 05 40 11 22 33 ». "
                           "Retire-le ou demande-le à l'utilisateur : un site ne publie jamais une coordonnée ni un "
                           "prix supposés.");
  EXPECT_EQ(vus, std::vector<std::string>{"<p>Tél. 05 40 11 22 33</p>"});
  ASSERT_EQ(r.images.size(), 2u);
  EXPECT_EQ(std::make_pair(r.images[0].largeur, r.images[0].hauteur), std::make_pair(714, 1568));
  EXPECT_EQ(std::make_pair(r.images[1].largeur, r.images[1].hauteur), std::make_pair(255, 1568));
  EXPECT_EQ(r.images[0].source, page.string() + " (bureau)");
  EXPECT_EQ(r.images[1].source, page.string() + " (mobile)");
  EXPECT_EQ(progres, (std::vector<std::string>{"rendu bureau", "rendu mobile"}));

  // The command line: the capture's arguments, then the sandbox left off as
  // root, no background requests, a closed port as the proxy of every request
  // but those for the render's own server; the page's address on it last.
  const auto arguments = lignes(lire_fichier(dossier_ / "arguments.txt"));
  ASSERT_GE(arguments.size(), 32u);
  const std::vector<std::string> bureau(arguments.begin(), arguments.begin() + static_cast<long>(arguments.size() / 2));
  std::vector<std::string> attendus{"--headless=new", "--disable-gpu", "--hide-scrollbars", "--no-first-run",
                                    "--disable-extensions"};
  for (std::size_t i = 0; i < attendus.size(); ++i) EXPECT_EQ(bureau[i], attendus[i]);
  EXPECT_TRUE(bureau[5].starts_with("--user-data-dir=") && bureau[5].ends_with("/bureau/profil")) << bureau[5];
  EXPECT_EQ(bureau[6], "--enable-logging=stderr");
  EXPECT_EQ(bureau[7], "--v=0");
  EXPECT_EQ(bureau[8], "--virtual-time-budget=3000");
  EXPECT_EQ(bureau[9], "--window-size=1366,3000");
  EXPECT_TRUE(bureau[10].starts_with("--screenshot=") && bureau[10].ends_with("/bureau/capture.png"));
  std::size_t i = 11;
  if (::geteuid() == 0) {
    EXPECT_EQ(bureau[i++], "--no-sandbox");
  }
  for (const char* a : {"--disable-background-networking", "--disable-component-update", "--disable-sync"})
    EXPECT_EQ(bureau[i++], a);
  EXPECT_TRUE(bureau[i++].starts_with("--proxy-server=127.0.0.1:")) << bureau[i - 1];
  const std::string contournement = "--proxy-bypass-list=<-loopback>;127.0.0.1:";
  ASSERT_TRUE(bureau[i].starts_with(contournement)) << bureau[i];
  const std::string origine = bureau[i++].substr(contournement.size() - std::string_view("127.0.0.1:").size());
  EXPECT_NE(bureau[i - 2], "--proxy-server=" + origine);
  EXPECT_EQ(bureau[i++], "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1");
  EXPECT_EQ(bureau[i++], "--force-webrtc-ip-handling-policy=disable_non_proxied_udp");
  const std::string adresse_servie = bureau[i++];
  const std::string tete = "http://" + origine + "/";
  ASSERT_TRUE(adresse_servie.starts_with(tete) && adresse_servie.ends_with("/ma%20page.html")) << adresse_servie;
  EXPECT_EQ(adresse_servie.size(), tete.size() + 32 + std::string_view("/ma%20page.html").size()) << adresse_servie;
  EXPECT_EQ(bureau.size(), i);
  // The phone: a frame page 390 px wide in a 500-pixel window, around the
  // page's address on the render's server.
  EXPECT_EQ(arguments[bureau.size() + 9], "--window-size=500,2400");
  EXPECT_TRUE(arguments.back().ends_with("/mobile/cadre.html")) << arguments.back();
  const std::string cadre = lire_fichier(dossier_ / "cadre.html");
  EXPECT_NE(cadre.find("<iframe src=\"http://127.0.0.1:"), std::string::npos) << cadre;
  EXPECT_NE(cadre.find("/ma%20page.html\" style=\"border:0;display:block;width:390px;height:2400px\">"),
            std::string::npos)
      << cadre;
  // The working folder is gone.
  EXPECT_TRUE(fs::is_empty(temporaire_));
}

TEST_F(Page, LaPageDuPosteNommeLesFaitsQueNulleSourceNeDonne) {
  // The workstation's view_page: the browser from the variable, the fact guard on the page's visible text.
  ::setenv("ORVALIN_NAVIGATEUR", faux_navigateur("").c_str(), 1);
  std::shared_ptr<VoirPage> outil;
  for (const auto& o : outils_du_poste(dossier_ / "executions"))
    if (auto v = std::dynamic_pointer_cast<VoirPage>(o)) outil = v;
  ASSERT_TRUE(outil);
  const fs::path page = dossier_ / "site" / "contact.html";
  ecrire_fichier(page, "<p>Tél. 05 40 11 22 33</p><p>Devis : 1 200 €</p><script>var t = '06 11 22 33 44';</script>");
  const auto r = voir(*outil, page.string());
  ::unsetenv("ORVALIN_NAVIGATEUR");
  ASSERT_TRUE(r.ok) << r.contenu;
  EXPECT_TRUE(r.contenu.ends_with("\nSur la page, absent de la demande, des fichiers lus et du Profil : "
                                  "« 05 40 11 22 33 », « 1 200 € ». Retire-le ou demande-le à l'utilisateur : un site "
                                  "ne publie jamais une coordonnée ni un prix supposés."))
      << r.contenu;
}

TEST_F(Page, RefusEtEchecsDitsAuModele) {
  const std::string nav = faux_navigateur("");
  VoirPage outil({.trouver_le_navigateur = [&] { return std::optional(nav); }});
  const std::string page = (dossier_ / "p.html").string();
  ecrire_fichier(page, "<p>x</p>");
  struct Cas {
    std::string chemin;
    std::string message;
  };
  const std::vector<Cas> cas{
      {"http://LOCALHOST:5173/", "view_page : seules les pages du poste ou d'un serveur http://localhost se voient."},
      {"https://localhost.evil/", "view_page : seules les pages du poste ou d'un serveur http://localhost se voient."},
      {"https://exemple.fr/", "view_page : seules les pages du poste ou d'un serveur http://localhost se voient."},
      {"ftp://localhost/p.html", "view_page : seules les pages du poste ou d'un serveur http://localhost se voient."},
      {(dossier_ / "absente.html").string(), "view_page : " + (dossier_ / "absente.html").string() + " n'existe pas."},
  };
  for (const auto& c : cas) {
    const auto r = voir(outil, c.chemin);
    EXPECT_FALSE(r.ok) << c.chemin;
    EXPECT_EQ(r.contenu, c.message) << c.chemin;
  }
  EXPECT_TRUE(est_page_locale("http://localhost:5173/app"));
  EXPECT_TRUE(est_page_locale("https://127.0.0.1"));
  EXPECT_FALSE(est_page_locale("http://localhost.evil/"));
  EXPECT_TRUE(outil.cibles(Json{{"path", "http://localhost:5173/"}}).empty());

  contexte_.voit_les_images = false;
  EXPECT_EQ(voir(outil, page).contenu, "view_page : le modèle de cette conversation ne voit pas les images.");
  contexte_.voit_les_images = true;
  VoirPage sans({.trouver_le_navigateur = [] { return std::optional<std::string>(); }});
  EXPECT_EQ(voir(sans, page).contenu, "view_page : ni Edge ni Chrome sur ce poste.");

  // A browser that writes nothing, then one that never ends.
  const fs::path muet = dossier_ / "muet";
  ecrire_fichier(muet, "#!/bin/sh\necho \"" + std::string(400, 'x') + "fin du journal\" >&2\n");
  ::chmod(muet.c_str(), 0755);
  VoirPage rien({.trouver_le_navigateur = [&] { return std::optional(muet.string()); }});
  const auto vide = voir(rien, page);
  EXPECT_EQ(vide.contenu, "view_page : la page n'a pas été rendue (" + std::string(300 - 15, 'x') + "fin du journal\n).");
  const fs::path fige = dossier_ / "fige";
  ecrire_fichier(fige, "#!/bin/sh\nexec sleep 60\n");
  ::chmod(fige.c_str(), 0755);
  VoirPage lent({.trouver_le_navigateur = [&] { return std::optional(fige.string()); },
                 .delai = std::chrono::milliseconds(500)});
  EXPECT_EQ(voir(lent, page).contenu, "view_page : la page n'a pas été rendue (délai dépassé).");
  EXPECT_TRUE(fs::is_empty(temporaire_)) << "le dossier de travail part aussi sur un échec";
}

TEST_F(Page, UnServeurLocalQueLaConversationNANommeDemandeLAccordMemeEnAutopilote) {
  const auto adresses = std::make_shared<AdressesConnues>();
  adresses->ajouter("c1", {"http://localhost:5173"});
  VoirPage outil({.adresses = adresses});
  const auto raison = [&](const std::string& chemin) { return outil.raison_d_accord(Json{{"path", chemin}}, contexte_); };
  // Named by the user: its pages need no approval.
  EXPECT_EQ(raison("http://localhost:5173/"), std::nullopt);
  EXPECT_EQ(raison("http://localhost:5173/admin/index.html"), std::nullopt);
  // Another port, the address by IP, or no known addresses at all: asked, and
  // asked in autopilot too.
  const std::string attendue = "Cette page est servie par un programme de cet ordinateur (« 127.0.0.1:8080 ») que vous "
                               "n'avez pas nommé : l'agent verrait ce que ce programme montre";
  EXPECT_EQ(raison("http://127.0.0.1:8080/admin"), attendue);
  EXPECT_EQ(outil.accord_imperatif(Json{{"path", "http://127.0.0.1:8080/admin"}}, contexte_), attendue);
  EXPECT_NE(raison("http://localhost:5174/"), std::nullopt);
  EXPECT_EQ(*raison("https://localhost/"), "Cette page est servie par un programme de cet ordinateur (« localhost:443 ») "
                                           "que vous n'avez pas nommé : l'agent verrait ce que ce programme montre");
  EXPECT_NE(VoirPage().raison_d_accord(Json{{"path", "http://localhost:5173/"}}, contexte_), std::nullopt);
  // In another conversation the same address was never named.
  EXPECT_NE(outil.raison_d_accord(Json{{"path", "http://localhost:5173/"}}, soutien::contexte_d_outil("c2", "r2")),
            std::nullopt);
  // A page file is judged by its folder's grant, not asked here.
  EXPECT_EQ(raison((dossier_ / "p.html").string()), std::nullopt);
}

TEST(Navigateur, LaVariableDAbordPuisLaListeSiLeFichierExiste) {
  tests::DossierTemporaire d;
  ecrire_fichier(d / "a", "");
  ecrire_fichier(d / "b", "");
  const std::vector<std::string> liste{(d / "absent").string(), (d / "a").string(), (d / "b").string()};
  ::unsetenv("ORVALIN_NAVIGATEUR");
  EXPECT_EQ(navigateur(liste), (d / "a").string());
  ::setenv("ORVALIN_NAVIGATEUR", (d / "b").string().c_str(), 1);
  EXPECT_EQ(navigateur(liste), (d / "b").string());
  ::setenv("ORVALIN_NAVIGATEUR", (d / "absent").string().c_str(), 1);
  EXPECT_EQ(navigateur(liste), (d / "a").string());
  ::setenv("ORVALIN_NAVIGATEUR", "", 1);
  EXPECT_EQ(navigateur({}), std::nullopt);
  ::unsetenv("ORVALIN_NAVIGATEUR");
}

// Debian's chromium, for real.
class PageChromium : public Page {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/bin/chromium")) GTEST_SKIP() << "/usr/bin/chromium absent : rendu réel non vérifié";
  }
  VoirPage outil_{{.trouver_le_navigateur = [] { return std::optional<std::string>("/usr/bin/chromium"); }}};
};

TEST_F(PageChromium, UnePageDuPosteEstRendueEtSesErreursDitesUneFois) {
  const fs::path page = dossier_ / "p.html";
  // The request to an address off the loopback fails at once on the dead
  // proxy, within the scripts' time.
  ecrire_fichier(page,
                 "<!DOCTYPE html><html><body><h1>Bonjour</h1><script>\n"
                 "for (let i = 0; i < 3; i++) setTimeout(() => { throw new Error('boom'); }, 0);\n"
                 "fetch('http://192.0.2.1:8/x').catch(e => console.error('bloque'));\n"
                 "</script></body></html>");
  const auto r = voir(outil_, page.string());
  ASSERT_TRUE(r.ok) << r.contenu;
  EXPECT_NE(r.contenu.find("erreurs de la console :\n- Uncaught Error: boom (p.html, ligne 2)\n- bloque (p.html, ligne 3)]"),
            std::string::npos)
      << r.contenu;
  ASSERT_EQ(r.images.size(), 2u);
  EXPECT_EQ(std::make_pair(r.images[0].largeur, r.images[0].hauteur), std::make_pair(714, 1568));
  EXPECT_EQ(std::make_pair(r.images[1].largeur, r.images[1].hauteur), std::make_pair(255, 1568));
}

TEST_F(PageChromium, UnServeurLocalEstRenduSansNoteNiDossier) {
  httplib::Server serveur;
  // Another service of this computer, which the page tries to reach.
  httplib::Server voisin;
  std::atomic<int> voisin_atteint = 0;
  voisin.Get(".*", [&](const httplib::Request&, httplib::Response&) { ++voisin_atteint; });
  const int port_voisin = voisin.bind_to_any_port("127.0.0.1");
  std::thread fil_voisin([&] { voisin.listen_after_bind(); });
  const std::string vers_voisin = "http://127.0.0.1:" + std::to_string(port_voisin) + "/";
  serveur.Get("/", [vers_voisin](const httplib::Request&, httplib::Response& rep) {
    rep.set_content("<!DOCTYPE html><html><body><p>Tél. 05 40 11 22 33</p>"
                    "<script>console.log('servi')</script><img src=\"" + vers_voisin + "i.png\"></body></html>",
                    "text/html; charset=utf-8");
  });
  const int port = serveur.bind_to_any_port("127.0.0.1");
  std::thread fil([&] { serveur.listen_after_bind(); });
  // Bound and listening already: the browser's connection waits in the backlog.
  bool appele = false;
  VoirPage outil({.trouver_le_navigateur = [] { return std::optional<std::string>("/usr/bin/chromium"); },
                  .faits_absents = [&](const std::string&, const kernel::ContexteOutil&) {
                    appele = true;
                    return std::vector<std::string>{"x"};
                  }});
  const std::string adresse = "http://localhost:" + std::to_string(port) + "/";
  const auto r = voir(outil, adresse);
  serveur.stop();
  fil.join();
  voisin.stop();
  fil_voisin.join();
  EXPECT_EQ(voisin_atteint.load(), 0) << "un autre service local atteint par la page";
  ASSERT_TRUE(r.ok) << r.contenu;
  EXPECT_TRUE(r.contenu.starts_with("[" + adresse + " — rendu bureau 1366 px et mobile 390 px, joints ci-dessous ; "
                                    "erreurs de la console :\n- servi (" + adresse + ", ligne 1)"))
      << r.contenu;
  EXPECT_FALSE(appele) << "pas de note pour une adresse locale";
  EXPECT_EQ(r.images.size(), 2u);
}

// A page's frames and links reach only what the run may read in its folder:
// the capture of a page whose frames point at secrets is the capture of the
// same page whose frames point at nothing, while a readable file of the
// folder does show.
TEST_F(PageChromium, LesCadresDUnePageNeMontrentQueCeQueLeDossierLaisseLire) {
  // A large text, in large letters: it could not hide in a capture.
  std::string grand = "<pre style='font-size:40px'>";
  for (int i = 0; i < 40; ++i) grand += "JETON-SECRET-0123456789-ABCDEFGHIJ\n";
  grand += "</pre>";
  const fs::path jeton = dossier_ / "trousseau" / "orvalin-hub.refresh_token";
  ecrire_fichier(jeton, grand);
  const fs::path site = dossier_ / "site";
  ecrire_fichier(site / ".env", grand);
  ecrire_fichier(site / "lisible.html", grand);
  fs::create_directories(site);
  fs::create_symlink(jeton, site / "lien.html");
  const auto cadres = [](const std::vector<std::string>& sources) {
    std::string html = "<!DOCTYPE html><html><body style='margin:0'>";
    for (const auto& s : sources)
      html += "<iframe src=\"" + s + "\" style=\"display:block;border:0;width:1300px;height:700px\"></iframe>";
    return html + "</body></html>";
  };
  const std::string fichier = "file://" + jeton.string();
  ecrire_fichier(site / "fuites.html", cadres({fichier, ".env", "lien.html", "../trousseau/orvalin-hub.refresh_token"}));
  ecrire_fichier(site / "rien.html", cadres({"file://" + (dossier_ / "absent.html").string(), "absent-1.html",
                                             "absent-2.html", "../absent-3.html"}));
  ecrire_fichier(site / "temoin.html", cadres({"file://" + (dossier_ / "absent.html").string(), "lisible.html",
                                               "absent-2.html", "../absent-3.html"}));
  // What the run may read: the folder, never a secret by its name.
  contexte_.lisible = [&](const std::string& chemin) {
    return kernel::contient(site.string(), chemin, kernel::Dialecte::POSIX) &&
           !kernel::est_secret(chemin, kernel::Dialecte::POSIX);
  };
  const auto fuites = voir(outil_, (site / "fuites.html").string());
  const auto rien = voir(outil_, (site / "rien.html").string());
  const auto temoin = voir(outil_, (site / "temoin.html").string());
  for (const auto* r : {&fuites, &rien, &temoin}) {
    ASSERT_TRUE(r->ok) << r->contenu;
    ASSERT_EQ(r->images.size(), 2u);
  }
  EXPECT_EQ(fuites.images[0].donnees, rien.images[0].donnees) << "la capture du bureau montre un secret";
  EXPECT_EQ(fuites.images[1].donnees, rien.images[1].donnees) << "la capture du mobile montre un secret";
  EXPECT_NE(temoin.images[0].donnees, rien.images[0].donnees) << "un fichier lisible du dossier doit se voir";
  EXPECT_EQ(fuites.contenu.find("JETON-SECRET"), std::string::npos) << fuites.contenu;
}

// A page's scripts and resources reach no server of the loopback address,
// by name, by IP or by another loopback form, nor a file of the computer;
// they read a file of their own folder.
TEST_F(PageChromium, LesScriptsDUnePageNAtteignentPasLAdresseLocale) {
  httplib::Server service;
  std::atomic<int> atteint = 0;
  service.Get(".*", [&](const httplib::Request&, httplib::Response& rep) {
    ++atteint;
    rep.set_header("Access-Control-Allow-Origin", "*");
    rep.set_content("<p>admin</p>", "text/html");
  });
  const int port = service.bind_to_any_port("127.0.0.1");
  std::thread fil([&] { service.listen_after_bind(); });
  const std::string p = std::to_string(port);
  const fs::path page = dossier_ / "site" / "p.html";
  ecrire_fichier(dossier_ / "site" / "donnees.json", "{\"nom\": \"Martin\"}");
  ecrire_fichier(page,
                 "<!DOCTYPE html><html><body><img src=\"http://localhost:" + p + "/img.png\"><script>\n"
                 "for (const a of ['http://127.0.0.1:" + p + "/a', 'http://localhost:" + p + "/b', 'http://[::1]:" + p +
                     "/c', 'http://127.0.0.2:" + p + "/d', 'http://0.0.0.0:" + p + "/e', 'http://x.localhost:" + p +
                     "/f'])\n"
                 "  fetch(a).then(() => console.log('atteint ' + a), () => {});\n"
                 "fetch('donnees.json').then(r => r.json()).then(d => console.log('lu ' + d.nom));\n"
                 "fetch('file:///etc/hostname').then(() => console.log('fichier lu'), () => {});\n"
                 "new WebSocket('ws://127.0.0.1:" + p + "/ws');\n"
                 "</script></body></html>");
  const auto r = voir(outil_, page.string());
  service.stop();
  fil.join();
  ASSERT_TRUE(r.ok) << r.contenu;
  EXPECT_EQ(atteint.load(), 0) << r.contenu;
  EXPECT_EQ(r.contenu.find("atteint "), std::string::npos) << r.contenu;
  EXPECT_EQ(r.contenu.find("fichier lu"), std::string::npos) << r.contenu;
  EXPECT_NE(r.contenu.find("- lu Martin (p.html, ligne 4)"), std::string::npos) << r.contenu;
}

}  // namespace
}  // namespace orvalin::tools
