// Free HTML scenes in the real headless browser, over its debugging pipe: a
// CSS animation drawn at an instant, `seek` frozen twice, a scene that throws
// at one instant, a negative instant, a fragment's quote and ampersand, the
// files and the network kept out, a browser killed mid-render, a session
// reopened after `fermer`; without a browser, nothing started; a stand-in
// browser answering an undecodable capture or a capture with no end; and the
// engine's own render of a free scene. Browser starts are few: each costs a
// second.

#include <signal.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.hpp"
#include "support/attente.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/ecoute_muette.hpp"
#include "tools/tools.hpp"
#include "video/adapters/encodeur/encodeur.hpp"
#include "video/adapters/moteur/moteur.hpp"
#include "video/adapters/moteur/scenes_libres.hpp"
#include "video/video.hpp"

namespace {

namespace fs = std::filesystem;
using orvalin::commun::Json;
using orvalin::tests::DossierTemporaire;
using orvalin::tests::EcouteMuette;
using namespace orvalin::video;
using namespace orvalin::video::adapters;

constexpr int LARGEUR_LIBRE = 320;
constexpr int HAUTEUR_LIBRE = 180;

Rgb pixel_libre(const Image& image, int x, int y) {
  const std::uint8_t* p = image.ligne(y) + static_cast<std::size_t>(x) * 3;
  return {p[0], p[1], p[2]};
}

bool toute_noire(const Image& image) {
  return std::all_of(image.pixels.begin(), image.pixels.end(), [](std::uint8_t o) { return o == 0; });
}

// The processes the renderer handed over, kept by the test.
struct Rattaches {
  std::vector<std::shared_ptr<orvalin::platform::ProcessusEnfant>> processus{};
  Rattacher rattacher() {
    return [this](std::shared_ptr<orvalin::platform::ProcessusEnfant> p) { processus.push_back(std::move(p)); };
  }
};

class ScenesDuNavigateurReel : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!orvalin::tools::navigateur()) GTEST_SKIP() << "aucun navigateur sur ce poste : ignoré";
  }
  DossierTemporaire dossier;
};

// A 1 × 1 green PNG, drawn by the test.
std::string image_verte(const fs::path& chemin) {
  orvalin::tests::ecrire_fichier(chemin, png(Image::unie(4, 4, 3, {0, 200, 0, 255})).valeur());
  return orvalin::tools::adresse_de_fichier(chemin);
}

std::string texte_mesure(const std::optional<Json>& mesures, std::size_t i) {
  if (!mesures || !(*mesures)["textes"].is_array() || (*mesures)["textes"].size() <= i) return "(aucun texte)";
  return (*mesures)["textes"][i].value("texte", "");
}

TEST_F(ScenesDuNavigateurReel, une_session_dessine_fige_mesure_et_garde_le_poste) {
  EcouteMuette serveur;
  const std::string port = std::to_string(serveur.port());
  const std::string vert = image_verte(dossier / "vert.png");
  const std::string rouge =
      "data:image/png;base64," + orvalin::commun::base64(png(Image::unie(4, 4, 3, {200, 0, 0, 255})).valeur());
  // A page of the workstation the fragment does not name, green all over.
  orvalin::tests::ecrire_fichier(dossier / "secret.html",
                                 "<html><body style=\"margin:0;background:#00ff00\">secret</body></html>");
  const std::string secret = orvalin::tools::adresse_de_fichier(dossier / "secret.html");
  const std::string cache = secret.substr(0, 3) + "' + '" + secret.substr(3);
  // A script file the fragment names: it runs, and draws a yellow box.
  orvalin::tests::ecrire_fichier(dossier / "boite.js",
                                 "const j = document.createElement('div'); j.style.cssText = "
                                 "'position:absolute;left:60px;top:140px;width:40px;height:40px;background:#ffff00';"
                                 " document.body.appendChild(j);");
  const std::string script_nomme = orvalin::tools::adresse_de_fichier(dossier / "boite.js");

  std::map<int, std::string> scenes{
      // 0: a red box sliding 200 px in 2 s.
      {0,
       "<style>@keyframes glisse { from { left: 0px } to { left: 200px } }"
       " #b { position: absolute; top: 0; left: 0; width: 20px; height: 40px; background: #ff0000;"
       " animation: glisse 2s linear infinite }</style><div id=\"b\"></div>"},
      // 1: `seek` counts its calls and starts an animation of its own, which
      // only a freeze after it holds at the instant.
      {1,
       "<style>@keyframes descend { from { top: 0px } to { top: 100px } }"
       " .va { animation: descend 1s linear forwards }</style>"
       "<p id=\"c\" style=\"position:absolute;left:100px;top:100px;font-size:40px;color:#fff;margin:0\">0</p>"
       "<div id=\"d\" style=\"position:absolute;left:0;top:0;width:20px;height:20px;background:#0000ff\"></div>"
       "<script>let appels = 0; window.seek = t => { appels += 1;"
       " document.getElementById('c').textContent = String(appels);"
       " const d = document.getElementById('d'); d.classList.remove('va'); void d.offsetWidth;"
       " d.classList.add('va'); };</script>"},
      // 2: white, but its `seek` throws at 1 s.
      {2,
       "<div style=\"position:absolute;inset:0;background:#ffffff\"></div>"
       "<script>window.seek = t => { if (t > 0.9 && t < 1.1) throw new Error('boum'); };</script>"},
      // 3: a quote and an ampersand in the text.
      {3, "<p style=\"font-size:40px;color:#fff;margin:0\">Dupont &amp; Fils \"devis\" & co</p>"},
      // 4: a named picture, a named file in a frame, a file read by a
      // script, a file the script names by pieces, the loopback server.
      {4,
       "<img src=\"" + vert +
           "\" style=\"position:absolute;left:0;top:0;width:40px;height:40px\">"
           "<img src=\"" +
           rouge +
           "\" style=\"position:absolute;left:0;top:140px;width:40px;height:40px\">"
           "<iframe src=\"file:///etc/passwd\" style=\"position:absolute;left:60px;top:0;width:100px;height:80px;"
           "border:0\"></iframe>"
           "<iframe id=\"f\" style=\"position:absolute;left:200px;top:0;width:100px;height:80px;border:0\"></iframe>"
           "<img src=\"http://127.0.0.1:" +
           port +
           "/image.png\">"
           "<script src=\"" +
           script_nomme +
           "\"></script>"
           "<p id=\"lu\" style=\"position:absolute;left:0;top:100px;font-size:30px;color:#fff;margin:0\">attente</p>"
           "<script>document.getElementById('f').src = '" +
           cache +
           "';"
           " fetch('http://127.0.0.1:" +
           port +
           "/x').catch(() => {});"
           " fetch('file:///etc/hostname').then(r => r.text())"
           ".then(t => { document.getElementById('lu').textContent = 'lu ' + t; })"
           ".catch(() => { document.getElementById('lu').textContent = 'refusé'; });</script>"}};
  Rattaches rattaches;
  auto libres = scenes_du_navigateur(scenes, LARGEUR_LIBRE, HAUTEUR_LIBRE);
  libres->rattacher(rattaches.rattacher());
  EXPECT_TRUE(rattaches.processus.empty()) << "nothing starts before the first frame";

  // The animation at 0.5 s and 1 s, and again at 0.5 s.
  const Image a = libres->image(0, 0.5);
  ASSERT_EQ(rattaches.processus.size(), 1u);
  ASSERT_FALSE(libres->erreur().has_value()) << *libres->erreur();
  ASSERT_EQ(a.largeur, LARGEUR_LIBRE);
  ASSERT_EQ(a.hauteur, HAUTEUR_LIBRE);
  ASSERT_EQ(a.canaux, 3);
  const Image b = libres->image(0, 1.0);
  EXPECT_EQ(pixel_libre(a, 55, 20), (Rgb{255, 0, 0}));
  EXPECT_EQ(pixel_libre(a, 105, 20), (Rgb{0, 0, 0}));
  EXPECT_EQ(pixel_libre(b, 55, 20), (Rgb{0, 0, 0}));
  EXPECT_EQ(pixel_libre(b, 105, 20), (Rgb{255, 0, 0}));
  EXPECT_TRUE(libres->image(0, 0.5) == a);
  // A negative instant is 0.
  EXPECT_TRUE(libres->image(0, -2.0) == libres->image(0, 0.0));
  EXPECT_EQ(pixel_libre(libres->image(0, -2.0), 5, 20), (Rgb{255, 0, 0}));

  // `seek` once per freeze, its own animation held at the instant.
  const Image s = libres->image(1, 0.5);
  EXPECT_EQ(pixel_libre(s, 10, 55), (Rgb{0, 0, 255})) << "the box started by seek stands at 50 px";
  EXPECT_EQ(pixel_libre(s, 10, 5), (Rgb{0, 0, 0}));
  EXPECT_EQ(texte_mesure(libres->mesurer(1, 0.5), 0), "2");

  // The throwing instant is black, the others drawn; the session stays.
  EXPECT_EQ(pixel_libre(libres->image(2, 0.5), 10, 10), (Rgb{255, 255, 255}));
  EXPECT_TRUE(toute_noire(libres->image(2, 1.0)));
  ASSERT_TRUE(libres->erreur().has_value());
  EXPECT_EQ(libres->erreur()->rfind("scène 3 : erreur JavaScript (Error: boum", 0), 0u) << *libres->erreur();
  EXPECT_EQ(pixel_libre(libres->image(2, 1.5), 10, 10), (Rgb{255, 255, 255}));
  EXPECT_EQ(pixel_libre(libres->image(0, 0.5), 55, 20), (Rgb{255, 0, 0}));

  // The text shows as written.
  EXPECT_EQ(texte_mesure(libres->mesurer(3, 0.0), 0), "Dupont & Fils \"devis\" & co");

  // The named picture draws; nothing else of the workstation shows, and the
  // loopback server hears nothing.
  const Image f = libres->image(4, 0.0);
  EXPECT_EQ(pixel_libre(f, 20, 20), (Rgb{0, 200, 0}));
  EXPECT_EQ(pixel_libre(f, 20, 160), (Rgb{200, 0, 0})) << "a data: picture draws";
  EXPECT_EQ(pixel_libre(f, 80, 160), (Rgb{255, 255, 0})) << "a named script runs";
  // Both frames show the browser's page of a refused request, /etc/passwd
  // though the fragment names it: a frame never shows a file.
  EXPECT_NE(pixel_libre(f, 250, 40), (Rgb{0, 255, 0})) << "an unnamed file is not shown";
  EXPECT_NE(pixel_libre(f, 150, 70), (Rgb{0, 0, 0})) << "/etc/passwd's frame is refused";
  EXPECT_EQ(pixel_libre(f, 150, 70), pixel_libre(f, 290, 70)) << "/etc/passwd's frame is refused";
  // The script's read ends when its request is answered, at some call after
  // the load: the measures are taken again until its outcome shows.
  std::string lu = "attente";
  const auto limite = std::chrono::steady_clock::now() + orvalin::tests::DELAI_DE_BLOCAGE;
  while (lu == "attente" && std::chrono::steady_clock::now() < limite) lu = texte_mesure(libres->mesurer(4, 0.0), 0);
  EXPECT_EQ(lu, "refusé");
  EXPECT_FALSE(serveur.connexion_recue());
  EXPECT_EQ(rattaches.processus.size(), 1u) << "one browser for every scene";

  libres->fermer();
  EXPECT_FALSE(rattaches.processus.front()->vivant());
}

TEST_F(ScenesDuNavigateurReel, apres_fermer_une_session_neuve_et_un_navigateur_tue_perd_la_session) {
  Rattaches rattaches;
  auto libres = scenes_du_navigateur(
      {{0, "<div style=\"position:absolute;inset:0;background:#ffff00\"></div>"}}, LARGEUR_LIBRE, HAUTEUR_LIBRE);
  libres->rattacher(rattaches.rattacher());
  EXPECT_EQ(pixel_libre(libres->image(0, 0.0), 5, 5), (Rgb{255, 255, 0}));
  libres->fermer();
  EXPECT_EQ(pixel_libre(libres->image(0, 0.0), 5, 5), (Rgb{255, 255, 0}));
  ASSERT_EQ(rattaches.processus.size(), 2u);
  EXPECT_FALSE(libres->erreur().has_value());

  // The run kills the browser: the frame under way fails, and so does every later one.
  rattaches.processus.back()->fermer();
  EXPECT_TRUE(toute_noire(libres->image(0, 0.5)));
  EXPECT_EQ(libres->erreur(), "la session d'Edge s'est perdue (DevTools a fermé la connexion).");
  EXPECT_TRUE(toute_noire(libres->image(0, 1.0)));
  EXPECT_FALSE(libres->mesurer(0, 1.0).has_value());
  libres->fermer();
  EXPECT_TRUE(toute_noire(libres->image(0, 1.0)));
  EXPECT_EQ(rattaches.processus.size(), 2u) << "a lost session never reopens";
}

TEST(PageDesScenesLibres, documents_attributs_et_gel) {
  const std::string scene = document_de_scene("<p class=\"a\">A & B</p>", 640, 360);
  EXPECT_NE(scene.find("<html lang=\"fr\">"), std::string::npos);
  EXPECT_NE(scene.find("#orvalin-visuel { position: relative; width: 640px; height: 360px; overflow: hidden; "
                       "container-type: size; }"),
            std::string::npos);
  EXPECT_NE(scene.find("<div id=\"orvalin-visuel\"><p class=\"a\">A & B</p></div>"), std::string::npos);
  EXPECT_EQ(attribut_de_scene("a &amp; \"b\""), "a &amp;amp; &quot;b&quot;");
  const std::string page = page_des_scenes({{0, "<b>x</b>"}, {2, "\"&"}}, 640, 360);
  const auto s0 = page.find("<iframe id=\"s0\" srcdoc=\"");
  const auto s2 = page.find("<iframe id=\"s2\" srcdoc=\"" + attribut_de_scene(document_de_scene("\"&", 640, 360)) +
                            "\"></iframe>");
  ASSERT_NE(s0, std::string::npos);
  ASSERT_NE(s2, std::string::npos);
  EXPECT_LT(s0, s2);
  EXPECT_NE(page.find("iframe { position: absolute; left: 0; top: 0; width: 640px; height: 360px; border: 0; "
                      "visibility: hidden; }"),
            std::string::npos);
  // The instant with six decimals, never below 0.
  EXPECT_TRUE(script_de_gel(2, -0.5).ends_with("})(2, 0.000000)"));
  EXPECT_TRUE(script_de_gel(0, 1.2345678).ends_with("})(0, 1.234568)"));
}

TEST(ScenesDuNavigateurSansNavigateur, rien_ne_demarre_et_tout_est_noir) {
  Rattaches rattaches;
  auto libres = scenes_du_navigateur({{0, "<p>Bonjour</p>"}}, LARGEUR_LIBRE, HAUTEUR_LIBRE,
                                     {.trouver_le_navigateur = [] { return std::optional<std::string>(); }});
  libres->rattacher(rattaches.rattacher());
  EXPECT_TRUE(toute_noire(libres->image(0, 1.0)));
  EXPECT_EQ(libres->erreur(), "ni Edge ni Chrome sur ce poste pour rendre la scène libre.");
  EXPECT_FALSE(libres->mesurer(0, 1.0).has_value());
  EXPECT_TRUE(rattaches.processus.empty());
}

// A browser stand-in that speaks the pipe and answers every command, its
// capture as `capture` says: "illisible" (Base64 of no PNG) or "sans_fin"
// (a reply of 200 MB that never ends).
fs::path faux_navigateur(const fs::path& dossier, const std::string& capture) {
  const fs::path chemin = dossier / ("navigateur-" + capture);
  orvalin::tests::ecrire_fichier(chemin, R"PY(#!/usr/bin/env python3
import json, os, sys
CAPTURE = ")PY" + capture + R"PY("
tampon = b""
def lire():
    global tampon
    while b"\0" not in tampon:
        morceau = os.read(3, 65536)
        if not morceau:
            sys.exit(0)
        tampon += morceau
    i = tampon.index(b"\0")
    message, tampon = tampon[:i], tampon[i + 1:]
    return json.loads(message)
def ecrire(octets):
    while octets:
        octets = octets[os.write(4, octets):]
while True:
    m = lire()
    methode, r = m["method"], {}
    if methode == "Target.createTarget": r = {"targetId": "T"}
    elif methode == "Target.attachToTarget": r = {"sessionId": "S"}
    elif methode == "Runtime.evaluate": r = {"result": {"type": "boolean", "value": True}}
    elif methode == "Page.captureScreenshot":
        if CAPTURE == "sans_fin":
            debut = b'{"id": %d, "result": {"data": "' % m["id"]
            try:
                ecrire(debut)
                for _ in range(200):
                    ecrire(b"A" * (1 << 20))
            except BrokenPipeError:
                sys.exit(0)
            lire()
        r = {"data": "bm9uIHBhcyB1biBQTkc="}
    ecrire(json.dumps({"id": m["id"], "result": r, "sessionId": "S"}).encode() + b"\0")
)PY");
  fs::permissions(chemin, fs::perms::owner_all);
  return chemin;
}

TEST(ScenesDuNavigateurFactice, une_capture_illisible_ou_sans_fin_perd_la_session) {
  std::error_code ec;
  if (!fs::is_regular_file("/usr/bin/python3", ec)) GTEST_SKIP() << "python3 absent : ignoré";
  DossierTemporaire dossier;
  struct Cas {
    std::string capture;
    std::string erreur;
  };
  for (const Cas& cas : std::vector<Cas>{
           {"illisible", "la session d'Edge s'est perdue (capture illisible : "},
           {"sans_fin", "la session d'Edge s'est perdue (DevTools a envoyé un message de plus de 64 Mio)."}}) {
    const fs::path programme = faux_navigateur(dossier.chemin(), cas.capture);
    Rattaches rattaches;
    auto libres = scenes_du_navigateur({{0, "<p>Bonjour</p>"}}, LARGEUR_LIBRE, HAUTEUR_LIBRE,
                                       {.trouver_le_navigateur = [programme] { return programme.string(); }});
    libres->rattacher(rattaches.rattacher());
    EXPECT_TRUE(toute_noire(libres->image(0, 1.0))) << cas.capture;
    ASSERT_TRUE(libres->erreur().has_value()) << cas.capture;
    EXPECT_EQ(libres->erreur()->substr(0, cas.erreur.size()), cas.erreur) << *libres->erreur();
    EXPECT_TRUE(toute_noire(libres->image(0, 2.0)));
    ASSERT_EQ(rattaches.processus.size(), 1u) << cas.capture;
    EXPECT_FALSE(rattaches.processus.front()->vivant()) << "the lost browser is closed";
  }
}

// The engine with its default renderer: two free scenes drawn and checked
// through the real browser, the second's text against the frame's edge.
TEST_F(ScenesDuNavigateurReel, le_moteur_dessine_et_controle_ses_scenes_libres_par_defaut) {
  const std::string texte = "<p style=\"position:absolute;margin:0;font-size:60px;color:#ffffff;";
  auto lue = lire_composition(
      {{"title", "Chantier"},
       {"format", "landscape"},
       {"quality", "720p"},
       {"scenes", Json::array({{{"duration", 2},
                                {"html", "<div style=\"position:absolute;inset:0;background:#2040c0\"></div>" + texte +
                                             "left:200px;top:300px\">Toiture refaite</p>"}},
                               {{"duration", 2}, {"html", texte + "left:0;top:0\">Hors cadre</p>"}}})}});
  ASSERT_TRUE(lue.ok()) << lue.erreur().message;
  Moteur m(*lue);
  const Image frame = m.image(1.0);
  ASSERT_EQ(frame.largeur, 1280);
  ASSERT_EQ(frame.hauteur, 720);
  EXPECT_EQ(pixel_libre(frame, 20, 20), (Rgb{32, 64, 192}));
  const auto controles = m.controler_les_images();
  ASSERT_FALSE(controles.empty());
  EXPECT_EQ(controles.back().nom, "scène libre");
  EXPECT_FALSE(controles.back().ok);
  EXPECT_EQ(controles.back().detail.find("scène 1"), std::string::npos) << controles.back().detail;
  EXPECT_EQ(controles.back().detail.rfind("scène 2 (t = ", 0), 0u) << controles.back().detail;
  EXPECT_NE(controles.back().detail.find("« Hors cadre » déborde de la zone sûre"), std::string::npos)
      << controles.back().detail;
  m.fermer();
}

// The render through the workstation's ffmpeg: the browser goes to the run
// as soon as it starts, and the key frame of the free scene is drawn.
TEST_F(ScenesDuNavigateurReel, le_rendu_rattache_le_navigateur_et_dessine_la_scene_libre) {
  if (!trouver_ffmpeg()) GTEST_SKIP() << "ffmpeg absent : ignoré";
  auto lue = lire_composition(
      {{"title", "Chantier"},
       {"format", "landscape"},
       {"quality", "720p"},
       {"scenes", Json::array({{{"duration", 1.5},
                                {"html", "<div style=\"position:absolute;inset:0;background:#c04020\"></div>"
                                         "<p style=\"position:absolute;left:200px;top:300px;margin:0;"
                                         "font-size:80px;color:#ffffff\">Devis en 48 h</p>"}}})}});
  ASSERT_TRUE(lue.ok()) << lue.erreur().message;
  Moteur m(*lue);
  Rattaches rattaches;
  const Rapport rapport = m.rendre(dossier / "clip.mp4", {.rattacher = rattaches.rattacher()});
  for (const Controle& c : rapport.controles) EXPECT_TRUE(c.ok) << c.nom << " : " << c.detail;
  ASSERT_FALSE(rattaches.processus.empty());
  EXPECT_EQ(rattaches.processus.size(), 2u) << "one browser for the checks and the frames, then the encoder";
  ASSERT_EQ(rapport.images_cles.size(), 1u);
  const auto cle = lire_png(orvalin::tests::lire_fichier(rapport.images_cles[0]));
  ASSERT_TRUE(cle.ok());
  const Image image_cle = en_rgb(*cle);
  EXPECT_EQ(pixel_libre(image_cle, 20, 20), (Rgb{192, 64, 32}));
  EXPECT_TRUE(fs::exists(dossier / "clip.mp4"));
}

}  // namespace
