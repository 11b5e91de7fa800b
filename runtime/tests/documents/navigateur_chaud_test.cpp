// The warm browser against the real headless browser: pages written by the
// test fill their measure late and draw a coloured box; the passes give the
// DOM with its measure, captures of the asked pixel size, and nothing on a
// stop, a dead or silent browser, or no browser at all. The kept tab serves
// script calls and captures over one load of its page, one borrower at a time.

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "documents/adapters/navigateur_chaud.hpp"
#include "support/attente.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/ecoute_muette.hpp"
#include "tools/tools.hpp"

namespace {

namespace fs = std::filesystem;
using namespace orvalin::documents::adapters;
using namespace orvalin::tests;
using Horloge = std::chrono::steady_clock;

std::optional<std::string> chromium() {
  std::error_code ec;
  if (fs::is_regular_file("/usr/bin/chromium", ec)) return "/usr/bin/chromium";
  return std::nullopt;
}

// The tests that need the real browser, each with a folder for its pages.
class NavigateurChaud : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!chromium()) GTEST_SKIP() << "/usr/bin/chromium absent : ignoré";
  }
  DossierTemporaire dossier;
};

OptionsDesPassesChaudes options_reelles() { return {.trouver_le_navigateur = [] { return chromium(); }}; }

// A page whose script writes `mesure` into the measure after `retard_ms`
// (never when negative), under a red box at (10, 10) of 100 × 20 pixels.
std::string page(const std::string& mesure, int retard_ms = 100) {
  std::string script;
  if (retard_ms >= 0)
    script = "<script>setTimeout(() => { document.getElementById('mesure').textContent = '" + mesure + "'; }, " +
             std::to_string(retard_ms) + ");</script>";
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head>"
         "<body style=\"margin:0;background:#ffffff\">"
         "<div style=\"position:absolute;left:10px;top:10px;width:100px;height:20px;background:#ff0000\"></div>"
         "<pre id=\"mesure\" style=\"position:absolute;left:0;top:200px\"></pre>" +
         script + "</body></html>";
}

fs::path ecrire_page(const DossierTemporaire& dossier, const std::string& nom, const std::string& contenu) {
  ecrire_fichier(dossier / nom, contenu);
  return dossier / nom;
}

const ArretDuRendu SANS_ARRET = [] { return false; };

// A capture of 200 × 60 CSS pixels at scale 2 of a page with the red box.
void la_boite_rouge_a_l_echelle_2(const fs::path& capture) {
  const auto image = orvalin::tools::ouvrir_image(capture);
  ASSERT_TRUE(image.ok()) << image.erreur().message;
  const auto rgb = orvalin::tools::pixels_rgb(**image);
  ASSERT_TRUE(rgb.ok());
  ASSERT_EQ(rgb->largeur, 400);
  ASSERT_EQ(rgb->hauteur, 120);
  const auto i = 3 * (static_cast<std::size_t>(40) * 400 + 120);  // (60, 20) at scale 2: in the box
  EXPECT_EQ((std::vector<int>{rgb->pixels[i], rgb->pixels[i + 1], rgb->pixels[i + 2]}),
            (std::vector<int>{255, 0, 0}));
}

TEST_F(NavigateurChaud, le_dom_rendu_porte_la_mesure_ecrite_apres_le_chargement) {
  PassesChaudes passes(options_reelles());
  const auto dom = passes.dom(ecrire_page(dossier, "p.html", page(R"({"l":120,"h":40})", 300)), 800, 600, SANS_ARRET);
  ASSERT_TRUE(dom.has_value());
  EXPECT_NE(dom->find(R"(<pre id="mesure" style="position:absolute;left:0;top:200px">{"l":120,"h":40}</pre>)"),
            std::string::npos)
      << *dom;
  // The same browser serves the next pass, in a fresh tab.
  const auto pid = passes.processus();
  ASSERT_TRUE(pid.has_value());
  const auto encore = passes.dom(ecrire_page(dossier, "q.html", page(R"({"l":7,"h":8})", 0)), 800, 600, SANS_ARRET);
  ASSERT_TRUE(encore.has_value());
  EXPECT_NE(encore->find(R"({"l":7,"h":8})"), std::string::npos);
  EXPECT_EQ(encore->find(R"({"l":120,"h":40})"), std::string::npos);
  EXPECT_EQ(passes.processus(), pid);
}

TEST_F(NavigateurChaud, la_capture_a_la_taille_demandee_et_la_boite_a_sa_couleur) {
  ASSERT_TRUE(orvalin::tools::initialiser_les_images());
  PassesChaudes passes(options_reelles());
  const fs::path p = ecrire_page(dossier, "p.html", page(R"({"l":120,"h":40})"));
  struct Cas {
    int largeur, hauteur;
    double echelle;
  };
  for (const Cas c : {Cas{200, 60, 1.0}, Cas{200, 60, 2.0}, Cas{160, 64, 3.125}}) {
    SCOPED_TRACE(std::to_string(c.largeur) + "x" + std::to_string(c.hauteur) + " @" + std::to_string(c.echelle));
    const fs::path sortie = dossier / "capture.png";
    ASSERT_TRUE(passes.capture(p, c.largeur, c.hauteur, c.echelle, sortie, SANS_ARRET));
    const auto image = orvalin::tools::ouvrir_image(sortie);
    ASSERT_TRUE(image.ok()) << image.erreur().message;
    const auto rgb = orvalin::tools::pixels_rgb(**image);
    ASSERT_TRUE(rgb.ok());
    ASSERT_EQ(rgb->largeur, static_cast<int>(std::lround(c.largeur * c.echelle)));
    ASSERT_EQ(rgb->hauteur, static_cast<int>(std::lround(c.hauteur * c.echelle)));
    auto pixel = [&](double x, double y) {
      const auto i = 3 * (static_cast<std::size_t>(y * c.echelle) * static_cast<std::size_t>(rgb->largeur) +
                          static_cast<std::size_t>(x * c.echelle));
      return std::vector<int>{rgb->pixels[i], rgb->pixels[i + 1], rgb->pixels[i + 2]};
    };
    EXPECT_EQ(pixel(60, 20), (std::vector<int>{255, 0, 0}));   // inside the box
    EXPECT_EQ(pixel(150, 50), (std::vector<int>{255, 255, 255}));  // beside it
  }
}

TEST_F(NavigateurChaud, deux_fils_qui_rendent_ensemble_recoivent_chacun_le_leur) {
  PassesChaudes passes(options_reelles());
  constexpr int FILS = 3;
  std::vector<fs::path> pages;
  for (int i = 0; i < FILS; ++i)
    pages.push_back(ecrire_page(dossier, "p" + std::to_string(i) + ".html",
                                page(R"({"l":)" + std::to_string(100 + i) + R"(,"h":5})", 50 * i)));
  std::vector<std::optional<std::string>> doms(FILS);
  std::latch depart(FILS);
  std::vector<std::thread> fils;
  for (int i = 0; i < FILS; ++i)
    fils.emplace_back([&, i] {
      depart.arrive_and_wait();
      doms[i] = passes.dom(pages[i], 640, 480, SANS_ARRET);
    });
  for (auto& f : fils) f.join();
  for (int i = 0; i < FILS; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(doms[i].has_value());
    for (int j = 0; j < FILS; ++j) {
      const bool porte = doms[i]->find(R"({"l":)" + std::to_string(100 + j) + R"(,"h":5})") != std::string::npos;
      EXPECT_EQ(porte, i == j) << j;
    }
  }
}

TEST_F(NavigateurChaud, un_arret_en_pleine_passe_rend_rien_et_laisse_le_navigateur_chaud) {
  auto options = options_reelles();
  // Far longer than any stop may take: a pass that ignored the stop would show.
  options.attente_de_la_mesure = std::chrono::seconds(120);
  PassesChaudes passes(options);
  const fs::path jamais = ecrire_page(dossier, "jamais.html", page("", -1));
  for (const bool capture : {false, true}) {
    SCOPED_TRACE(capture ? "capture" : "dom");
    // The stop comes once the pass has looked at it a few times, wherever it then is.
    std::atomic<int> regards{0};
    std::atomic<Horloge::rep> arrete_a{0};
    const ArretDuRendu arret = [&] {
      if (++regards < 6) return false;
      Horloge::rep zero = 0;
      arrete_a.compare_exchange_strong(zero, Horloge::now().time_since_epoch().count());
      return true;
    };
    const bool rendu = capture ? passes.capture(jamais, 300, 200, 1.0, dossier / "c.png", arret)
                               : passes.dom(jamais, 300, 200, arret).has_value();
    const auto fin = Horloge::now();
    EXPECT_FALSE(rendu);
    ASSERT_NE(arrete_a.load(), 0);
    EXPECT_LT(fin - Horloge::time_point(Horloge::duration(arrete_a.load())), std::chrono::seconds(10));
    EXPECT_FALSE(fs::exists(dossier / "c.png"));
  }
  // The browser is still the one that served, and serves on.
  const auto pid = passes.processus();
  ASSERT_TRUE(pid.has_value());
  EXPECT_TRUE(passes.dom(ecrire_page(dossier, "p.html", page(R"({"l":1,"h":1})", 0)), 300, 200, SANS_ARRET));
  EXPECT_EQ(passes.processus(), pid);
}

// A measure that does not come in time leaves nothing read nor captured (the
// drawing may be half done); the browser was only slow, so it stays warm.
TEST_F(NavigateurChaud, une_mesure_qui_ne_vient_pas_a_temps_ne_rend_rien) {
  auto options = options_reelles();
  options.attente_de_la_mesure = std::chrono::milliseconds(300);
  PassesChaudes passes(options);
  const fs::path jamais = ecrire_page(dossier, "jamais.html", page("", -1));
  EXPECT_FALSE(passes.dom(jamais, 300, 200, SANS_ARRET).has_value());
  EXPECT_FALSE(passes.capture(jamais, 300, 200, 1.0, dossier / "c.png", SANS_ARRET));
  EXPECT_FALSE(fs::exists(dossier / "c.png"));
  const auto pid = passes.processus();
  ASSERT_TRUE(pid.has_value());
  EXPECT_TRUE(passes.capture(ecrire_page(dossier, "p.html", page(R"({"l":1,"h":1})", 0)), 300, 200, 1.0,
                             dossier / "c.png", SANS_ARRET));
  EXPECT_EQ(passes.processus(), pid);
}

TEST_F(NavigateurChaud, un_navigateur_tue_entre_deux_passes_est_remplace) {
  PassesChaudes passes(options_reelles());
  const fs::path p = ecrire_page(dossier, "p.html", page(R"({"l":120,"h":40})", 0));
  ASSERT_TRUE(passes.dom(p, 300, 200, SANS_ARRET).has_value());
  const auto premier = passes.processus();
  ASSERT_TRUE(premier.has_value());
  ASSERT_EQ(::kill(*premier, SIGKILL), 0);
  const auto dom = passes.dom(p, 300, 200, SANS_ARRET);
  ASSERT_TRUE(dom.has_value());
  EXPECT_NE(dom->find(R"({"l":120,"h":40})"), std::string::npos);
  const auto second = passes.processus();
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(*second, *premier);
}

TEST_F(NavigateurChaud, une_page_n_atteint_pas_un_serveur_de_la_boucle_locale) {
  EcouteMuette ecoute;
  const std::string port = std::to_string(ecoute.port());

  PassesChaudes passes(options_reelles());
  const std::string contenu =
      "<!DOCTYPE html><html><body><pre id=\"mesure\"></pre><script>"
      "const m = document.getElementById('mesure');"
      "const fini = t => { if (!m.textContent) m.textContent = t; };"
      "for (const hote of ['127.0.0.1', 'localhost']) {"
      "  fetch('http://' + hote + ':" + port + "/', {mode: 'no-cors'})"
      "    .then(() => fini('atteint ' + hote), () => fini('refuse'));"
      "  const i = new Image(); i.src = 'http://' + hote + ':" + port + "/i.png';"
      "}"
      "</script></body></html>";
  const auto dom = passes.dom(ecrire_page(dossier, "p.html", contenu), 300, 200, SANS_ARRET);
  ASSERT_TRUE(dom.has_value());
  EXPECT_NE(dom->find("<pre id=\"mesure\">refuse</pre>"), std::string::npos) << *dom;
  EXPECT_FALSE(ecoute.connexion_recue());
}

// Without a browser that answers, a pass gives nothing, in about the reply's
// time limit, and never hangs.
// Started ahead of its first pass, the browser serves every later one: each
// capture is made in the tab its page was measured in, with the page's own
// drawing, at the capture's size.
TEST_F(NavigateurChaud, un_seul_navigateur_et_chaque_capture_dans_l_onglet_mesure) {
  ASSERT_TRUE(orvalin::tools::initialiser_les_images());
  PassesChaudes passes(options_reelles());
  passes.prechauffer();
  for (const std::string nom : {"a.html", "b.html"}) {
    SCOPED_TRACE(nom);
    const fs::path p = ecrire_page(dossier, nom, page(R"({"l":120,"h":40})"));
    const auto dom = passes.dom(p, 1600, 1200, SANS_ARRET);
    ASSERT_TRUE(dom);
    EXPECT_NE(dom->find(R"({"l":120,"h":40})"), std::string::npos);
    const fs::path sortie = dossier / (nom + ".png");
    ASSERT_TRUE(passes.capture(p, 200, 60, 2.0, sortie, SANS_ARRET));
    la_boite_rouge_a_l_echelle_2(sortie);
  }
  EXPECT_EQ(passes.demarrages(), 1);
  EXPECT_EQ(passes.captures_sans_rechargement(), 2);
  // A page never measured is loaded for its capture.
  const fs::path autre = ecrire_page(dossier, "c.html", page(R"({"l":1,"h":1})"));
  EXPECT_TRUE(passes.capture(autre, 200, 60, 1.0, dossier / "c.png", SANS_ARRET));
  EXPECT_EQ(passes.captures_sans_rechargement(), 2);
  EXPECT_EQ(passes.demarrages(), 1);
}

// --- The kept tab ----------------------------------------------------------------------

// A page for the kept tab: the red box, `compter(d)` giving `d.a + d.b` and the
// calls the page has seen, `renvoyer(d)` giving its argument back.
const std::string PAGE_GARDEE =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body style=\"margin:0;background:#ffffff\">"
    "<div style=\"position:absolute;left:10px;top:10px;width:100px;height:20px;background:#ff0000\"></div>"
    "<pre id=\"mesure\" style=\"position:absolute;left:0;top:200px\"></pre><script>"
    "let appels=0;function compter(d){++appels;return {somme:d.a+d.b,appels};}"
    "document.getElementById('mesure').textContent='pret';</script></body></html>";

// A lend whose work must never run: its issue.
IssueDuCadre pret_sans_travail(PassesChaudes& passes) {
  bool appele = false;
  const auto issue = passes.dans_le_cadre(PAGE_GARDEE, 800, 600,
                                          [&](OngletDuCadre&) {
                                            appele = true;
                                            return true;
                                          },
                                          SANS_ARRET);
  EXPECT_FALSE(appele);
  return issue;
}

TEST_F(NavigateurChaud, l_onglet_garde_sert_appels_et_captures_sur_un_seul_chargement) {
  ASSERT_TRUE(orvalin::tools::initialiser_les_images());
  PassesChaudes passes(options_reelles());
  const std::string piege = "\"); throw new Error('injecté'); (\"</script>\u2028";
  for (int tour = 1; tour <= 2; ++tour) {
    SCOPED_TRACE(tour);
    std::optional<orvalin::commun::Json> compte, rendu;
    bool capturee = false;
    const fs::path sortie = dossier / ("c" + std::to_string(tour) + ".png");
    const auto issue = passes.dans_le_cadre(PAGE_GARDEE, 800, 600, [&](OngletDuCadre& onglet) {
      compte = onglet.appeler("function(d){return compter(d);}", {{"a", 1}, {"b", tour}});
      rendu = onglet.appeler("function(d){return d;}", {{"texte", piege}});
      capturee = onglet.capturer(200, 60, 640, 480, 2.0, sortie);
      return true;
    }, SANS_ARRET);
    ASSERT_EQ(issue, IssueDuCadre::SERVI);
    // The page's own count goes on: it was loaded once.
    EXPECT_EQ(compte, (orvalin::commun::Json{{"somme", 1 + tour}, {"appels", tour}}));
    // The argument is a value: its text never runs.
    EXPECT_EQ(rendu, (orvalin::commun::Json{{"texte", piege}}));
    ASSERT_TRUE(capturee);
    la_boite_rouge_a_l_echelle_2(sortie);
  }
  EXPECT_EQ(passes.chargements_du_cadre(), 1);
  EXPECT_EQ(passes.services_du_cadre(), 2);
  EXPECT_EQ(passes.demarrages(), 1);
}

// A call that throws, one stuck past its time, or a work that says the tab
// failed it: the tab is closed and the next lend loads the page again, in
// the same browser.
TEST_F(NavigateurChaud, un_onglet_garde_qui_echoue_est_recharge_au_pret_suivant) {
  auto options = options_reelles();
  // Far longer than a call takes: only the one that never answers reaches it.
  options.delai_d_un_appel = std::chrono::seconds(5);
  PassesChaudes passes(options);
  struct Cas {
    const char* nom;
    std::string fonction;
    bool travail_reussi;
  };
  const Cas cas[] = {
      {"lève", "function(){throw new Error('faute');}", true},
      {"ne répond jamais", "function(){return new Promise(()=>{});}", true},
      {"le travail échoue", "function(d){return compter(d);}", false},
  };
  const auto servir = [&](int a, int b) {
    std::optional<orvalin::commun::Json> compte;
    EXPECT_EQ(passes.dans_le_cadre(PAGE_GARDEE, 800, 600,
                                   [&](OngletDuCadre& onglet) {
                                     compte = onglet.appeler("function(d){return compter(d);}", {{"a", a}, {"b", b}});
                                     return true;
                                   },
                                   SANS_ARRET),
              IssueDuCadre::SERVI);
    return compte;
  };
  ASSERT_TRUE(servir(0, 1));
  int chargements = 1;
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    std::optional<orvalin::commun::Json> valeur = orvalin::commun::Json("rien");
    EXPECT_EQ(passes.dans_le_cadre(PAGE_GARDEE, 800, 600,
                                   [&](OngletDuCadre& onglet) {
                                     valeur = onglet.appeler(c.fonction, {{"a", 1}, {"b", 1}});
                                     return c.travail_reussi;
                                   },
                                   SANS_ARRET),
              IssueDuCadre::ECHEC);
    if (c.travail_reussi) {
      EXPECT_FALSE(valeur.has_value());
    }
    // The failing work had the tab as it was.
    EXPECT_EQ(passes.chargements_du_cadre(), chargements);
    const auto pid = passes.processus();
    // A fresh page: its count starts again.
    EXPECT_EQ(servir(2, 3), (orvalin::commun::Json{{"somme", 5}, {"appels", 1}}));
    EXPECT_EQ(passes.chargements_du_cadre(), ++chargements);
    EXPECT_EQ(passes.processus(), pid);
  }
}

TEST_F(NavigateurChaud, un_onglet_garde_prete_a_un_autre_rend_occupe_puis_sert) {
  auto options = options_reelles();
  options.attente_du_cadre = std::chrono::milliseconds(200);
  PassesChaudes passes(options);
  std::latch tenu(1);
  std::latch relache(1);
  IssueDuCadre premiere = IssueDuCadre::ECHEC;
  std::thread emprunteur([&] {
    premiere = passes.dans_le_cadre(PAGE_GARDEE, 800, 600,
                                    [&](OngletDuCadre&) {
                                      tenu.count_down();
                                      relache.wait();
                                      return true;
                                    },
                                    SANS_ARRET);
  });
  tenu.wait();
  EXPECT_EQ(pret_sans_travail(passes), IssueDuCadre::OCCUPE);
  relache.count_down();
  emprunteur.join();
  EXPECT_EQ(premiere, IssueDuCadre::SERVI);
  EXPECT_EQ(passes.dans_le_cadre(PAGE_GARDEE, 800, 600, [](OngletDuCadre&) { return true; }, SANS_ARRET),
            IssueDuCadre::SERVI);
  EXPECT_EQ(passes.chargements_du_cadre(), 1);
}

// Prepared ahead, the tab is loaded before its first lend, which then loads nothing.
TEST_F(NavigateurChaud, le_cadre_prepare_d_avance_sert_son_premier_pret_sans_charger) {
  PassesChaudes passes(options_reelles());
  passes.preparer_le_cadre(PAGE_GARDEE, 800, 600);
  // The loading in the background has no event of its own but its count.
  ASSERT_TRUE(sonder_jusqu_a([&] { return passes.chargements_du_cadre() == 1; }));
  std::optional<orvalin::commun::Json> compte;
  EXPECT_EQ(passes.dans_le_cadre(PAGE_GARDEE, 800, 600,
                                 [&](OngletDuCadre& onglet) {
                                   compte = onglet.appeler("function(d){return compter(d);}", {{"a", 0}, {"b", 0}});
                                   return true;
                                 },
                                 SANS_ARRET),
            IssueDuCadre::SERVI);
  EXPECT_EQ(compte, (orvalin::commun::Json{{"somme", 0}, {"appels", 1}}));
  EXPECT_EQ(passes.chargements_du_cadre(), 1);
  EXPECT_EQ(passes.demarrages(), 1);
}

TEST(NavigateurChaudAbsent, sans_navigateur_qui_reponde_une_passe_ne_rend_rien) {
  DossierTemporaire dossier;
  const fs::path muet = dossier / "muet.sh";
  ecrire_fichier(muet, "#!/bin/sh\nexec sleep 600\n");
  fs::permissions(muet, fs::perms::owner_all);
  const fs::path bref = dossier / "bref.sh";
  ecrire_fichier(bref, "#!/bin/sh\nexit 0\n");
  fs::permissions(bref, fs::perms::owner_all);
  struct Cas {
    const char* nom;
    std::optional<std::string> programme;
  };
  const Cas cas[] = {{"absent", std::nullopt},
                     {"introuvable", (dossier / "rien").string()},
                     {"sorti aussitôt", bref.string()},
                     {"muet", muet.string()}};
  const fs::path p = ecrire_page(dossier, "p.html", page(R"({"l":1,"h":1})", 0));
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    PassesChaudes passes({.trouver_le_navigateur = [&c] { return c.programme; },
                          .delai_de_reponse = std::chrono::milliseconds(500)});
    EXPECT_FALSE(passes.dom(p, 300, 200, SANS_ARRET).has_value());
    EXPECT_FALSE(passes.capture(p, 300, 200, 1.0, dossier / "c.png", SANS_ARRET));
    EXPECT_FALSE(fs::exists(dossier / "c.png"));
    EXPECT_EQ(pret_sans_travail(passes), IssueDuCadre::ECHEC);
    // A browser that failed is not kept.
    EXPECT_FALSE(passes.processus().has_value());
  }
}

TEST_F(NavigateurChaud, le_navigateur_au_repos_se_ferme_et_revient_a_la_passe_suivante) {
  auto options = options_reelles();
  options.repos = std::chrono::milliseconds(300);
  PassesChaudes passes(options);
  const fs::path p = ecrire_page(dossier, "p.html", page(R"({"l":2,"h":3})", 0));
  ASSERT_TRUE(passes.dom(p, 300, 200, SANS_ARRET).has_value());
  const auto pid = passes.processus();
  ASSERT_TRUE(pid.has_value());
  // The idle timer's close has no event of its own. Closed means gone: the
  // process reaped with its group.
  ASSERT_TRUE(sonder_jusqu_a([&] { return !passes.processus().has_value() && ::kill(*pid, 0) != 0; }));
  ASSERT_TRUE(passes.dom(p, 300, 200, SANS_ARRET).has_value());
  EXPECT_TRUE(passes.processus().has_value());
  // The runtime's stop closes it the same way.
  passes.fermer();
  EXPECT_FALSE(passes.processus().has_value());
}

}  // namespace
