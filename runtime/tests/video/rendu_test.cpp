// A render through stand-in encoders: the frames and the command line they
// receive, progress and binding, the encoder's own failure reasons with the
// previous video kept, the stop, no encoder, a layout failure and a
// free-scene failure, and the engine closed whatever happens.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/dossier_temporaire.hpp"
#include "tools/tools.hpp"
#include "video/adapters/moteur/moteur.hpp"
#include "video/video.hpp"

namespace {

using orvalin::commun::Json;
using orvalin::tests::DossierTemporaire;
using namespace orvalin::video;
using namespace orvalin::video::adapters;
namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

Composition lue_en_paysage(Json scenes, Json autres = Json::object()) {
  Json v{{"title", "Chantier"}, {"format", "landscape"}, {"quality", "720p"}, {"sound", "none"}, {"fps", 24},
         {"scenes", scenes}};
  for (auto& [k, x] : autres.items()) v[k] = x;
  auto r = lire_composition(v);
  if (!r.ok()) throw std::runtime_error(r.erreur().message);
  return *r;
}

Json scene_de_texte(double duree, const std::string& texte, const std::string& fond = "#1F3A5F") {
  return {{"duration", duree},
          {"background_color", fond},
          {"layers", {Json{{"type", "text"}, {"text", texte}, {"role", "title"}}}},
          {"transition", "cut"}};
}

// A stand-in encoder: its arguments go to "arguments" beside the script, the
// output path is its last argument. Any call but an encoding (which begins
// with -y), such as the read-back of the video, fails.
fs::path doublure(const fs::path& dossier, const std::string& corps) {
  const auto chemin = dossier / "ffmpeg";
  orvalin::tests::ecrire_fichier(chemin, "#!/bin/sh\n[ \"$1\" = -y ] || { echo 'pas un encodage' >&2; exit 1; }\n"
                                         "printf '%s\\n' \"$@\" > '" + (dossier / "arguments").string() +
                                             "'\nfor a; do sortie=$a; done\n" + corps + "\n");
  ::chmod(chemin.c_str(), 0755);
  return chemin;
}

std::vector<std::string> lignes(const std::string& texte) {
  std::vector<std::string> l;
  std::size_t debut = 0;
  for (std::size_t fin; (fin = texte.find('\n', debut)) != std::string::npos; debut = fin + 1)
    l.push_back(texte.substr(debut, fin - debut));
  return l;
}

std::vector<std::string> noms(const fs::path& dossier) {
  std::vector<std::string> n;
  for (const auto& e : fs::directory_iterator(dossier)) n.push_back(e.path().filename().string());
  std::sort(n.begin(), n.end());
  return n;
}

bool disparu_du_rendu(pid_t pid) { return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH; }

// What a render told its caller.
struct Suivi {
  std::mutex verrou;
  std::vector<std::string> evenements;  // guarded by verrou
  pid_t pid = -1;                       // guarded by verrou
  OptionsDeRendu options(const fs::path& ffmpeg) {
    OptionsDeRendu o;
    o.ffmpeg = ffmpeg;
    o.rattacher = [this](std::shared_ptr<orvalin::platform::ProcessusEnfant> p) {
      std::lock_guard v(verrou);
      pid = p->pid();
      evenements.push_back("rattacher");
    };
    o.avancer = [this](int i, int n, const std::string& texte) {
      std::lock_guard v(verrou);
      evenements.push_back(std::to_string(i) + "/" + std::to_string(n) + " " + texte);
    };
    return o;
  }
};

// A browser stand-in for the free scenes: its failure is set by the test, and
// it records being bound and closed.
struct Navigateur : ScenesLibres {
  int l, h;
  std::optional<std::string> echec{};
  bool rattache = false;
  int fermetures = 0;
  Navigateur(int a, int b) : l(a), h(b) {}
  Image image(int, double) override { return Image::unie(l, h, 3, {90, 140, 200, 255}); }
  std::optional<Json> mesurer(int, double) override {
    return Json{{"canevas", {0, 0, l, h}}, {"textes", Json::array()}, {"chevauchements", Json::array()}};
  }
  std::optional<std::string> erreur() const override { return echec; }
  void fermer() override { ++fermetures; }
  void rattacher(Rattacher r) override { rattache = static_cast<bool>(r); }
};

constexpr std::size_t OCTETS_720P = 1280u * 720u * 3u;

class RenduVideo : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(orvalin::tools::adapters::initialiser_les_images()); }
  DossierTemporaire d_;
};

// Every frame reaches the encoder raw and whole (it counts them), behind the
// command line of a silent 24 fps video; the encoder is bound before the first
// frame and gone on return; progress comes once per second of video; without
// ffprobe beside it the video is produced and its length unmeasured; the key
// frames and the contact sheet are written beside it, no temporary file left.
TEST_F(RenduVideo, une_doublure_recoit_chaque_image_brute_et_la_video_est_produite) {
  const auto ffmpeg = doublure(d_ / "outils", "wc -c > \"$sortie\"");
  Moteur m(lue_en_paysage(
      Json::array({scene_de_texte(1, "Façade rénovée"), scene_de_texte(1, "Devis sous 48 h", "#5F1F3A")})));
  Suivi suivi;
  const auto sortie = d_ / "films" / "neuf" / "chantier.mp4";  // its folders are made
  const auto rapport = m.rendre(sortie, suivi.options(ffmpeg));

  ASSERT_GE(rapport.controles.size(), 4u);
  EXPECT_EQ(rapport.controles[0], (Controle{"rendu sans erreur", true, ""}));
  EXPECT_EQ(rapport.controles[1], (Controle{"durée", false, "ffprobe absent"}));
  // What the stand-in wrote is no video: nothing of it reads back.
  EXPECT_EQ(rapport.controles[2], (Controle{"images encodées", false, "vidéo illisible : pas un encodage"}));
  EXPECT_EQ(rapport.controles[3].nom, "mise en page");
  for (const auto& c : rapport.controles) EXPECT_NE(c.nom, "sonie") << "a silent video has no loudness check";
  EXPECT_EQ(rapport.duree, 0.0);
  EXPECT_EQ(std::stoull(orvalin::tests::lire_fichier(sortie)), 48 * OCTETS_720P);

  const auto args = lignes(orvalin::tests::lire_fichier(d_ / "outils" / "arguments"));
  ASSERT_GE(args.size(), 4u);
  EXPECT_THAT(std::vector<std::string>(args.begin(), args.begin() + 13),
              ::testing::ElementsAre("-y", "-v", "error", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "1280x720",
                                     "-r", "24", "-i", "-"));
  EXPECT_THAT(args, ::testing::Not(::testing::Contains("-map")));
  EXPECT_EQ(args[args.size() - 2], "2.000");
  const fs::path provisoire = args.back();
  EXPECT_EQ(provisoire.parent_path(), sortie.parent_path()) << "renamed over the output, in one folder";
  EXPECT_NE(provisoire, sortie);
  EXPECT_EQ(provisoire.extension(), ".mp4");

  EXPECT_EQ(suivi.evenements, (std::vector<std::string>{"rattacher", "0/48 image 0 sur 48", "24/48 image 24 sur 48"}));
  EXPECT_TRUE(disparu_du_rendu(suivi.pid));
  EXPECT_EQ(rapport.images_cles.size(), 2u);
  for (const auto& cle : rapport.images_cles) EXPECT_TRUE(fs::is_regular_file(cle)) << cle;
  ASSERT_TRUE(rapport.planche);
  EXPECT_TRUE(fs::is_regular_file(*rapport.planche));
  EXPECT_EQ(noms(sortie.parent_path()), (std::vector<std::string>{"chantier-images", "chantier.mp4"}));
}

// An encoder that fails gives its own reason, never the broken pipe its death
// caused; the previous video stays whole and nothing else is left; the image
// checks follow, with no length or key frames.
TEST_F(RenduVideo, un_encodeur_en_echec_donne_sa_raison_et_l_ancienne_video_reste) {
  struct Cas {
    const char* nom;
    std::string corps;
    std::string detail;
  };
  const Cas cas[] = {
      {"2 Ko d'erreur puis 1",
       "head -c 2000 /dev/zero | tr '\\0' x >&2; echo >&2; echo \"$sortie: Invalid argument\" >&2; exit 1",
       ": Invalid argument"},
      {"sort à 1 sans rien dire", "exit 1", "ffmpeg a rendu 1"},
      {"sort à 0 sans rien lire", "exit 0", "ffmpeg interrompu (Broken pipe)"},
      {"écrit puis échoue", "cat > \"$sortie\"; echo 'muxer: disque plein' >&2; exit 1", "muxer: disque plein"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    DossierTemporaire d;
    const auto sortie = d / "films" / "chantier.mp4";
    orvalin::tests::ecrire_fichier(sortie, "la vidéo d'avant");
    Moteur m(lue_en_paysage(Json::array({scene_de_texte(2, "Façade rénovée")})));
    Suivi suivi;
    const auto rapport = m.rendre(sortie, suivi.options(doublure(d / "outils", c.corps)));
    ASSERT_GE(rapport.controles.size(), 2u);
    EXPECT_EQ(rapport.controles[0].nom, "rendu sans erreur");
    EXPECT_FALSE(rapport.controles[0].ok);
    EXPECT_THAT(rapport.controles[0].detail, EndsWith(c.detail));
    EXPECT_LE(rapport.controles[0].detail.size(), 400u);
    EXPECT_EQ(rapport.controles[1].nom, "mise en page");
    EXPECT_TRUE(rapport.images_cles.empty());
    EXPECT_EQ(orvalin::tests::lire_fichier(sortie), "la vidéo d'avant");
    EXPECT_EQ(noms(sortie.parent_path()), (std::vector<std::string>{"chantier.mp4"}));
    EXPECT_TRUE(disparu_du_rendu(suivi.pid));
  }
}

// A stop after frame 24 of 48: the encoder gets exactly 25 frames and keeps
// what it made of them at the output; the report holds the stop then the
// image checks, and no key frame is written.
TEST_F(RenduVideo, un_rendu_arrete_garde_le_fichier_partiel_sans_images_cles) {
  const auto sortie = d_ / "chantier.mp4";
  Moteur m(lue_en_paysage(Json::array({scene_de_texte(2, "Façade rénovée")})));
  Suivi suivi;
  // Deaf to the request to end: it counts every byte it received.
  auto options = suivi.options(doublure(d_ / "outils", "trap '' TERM; wc -c > \"$sortie\""));
  std::atomic<bool> arret{false};
  const auto avancer = options.avancer;
  options.avancer = [&](int i, int n, const std::string& texte) {
    avancer(i, n, texte);
    if (i == 24) arret = true;
  };
  options.arret = [&] { return arret.load(); };
  const auto rapport = m.rendre(sortie, options);
  ASSERT_GE(rapport.controles.size(), 2u);
  EXPECT_EQ(rapport.controles[0], (Controle{"rendu sans erreur", false, "rendu arrêté"}));
  EXPECT_EQ(rapport.controles[1].nom, "mise en page");
  EXPECT_EQ(std::stoull(orvalin::tests::lire_fichier(sortie)), 25 * OCTETS_720P);
  EXPECT_TRUE(rapport.images_cles.empty());
  EXPECT_FALSE(rapport.planche);
  EXPECT_FALSE(fs::exists(d_ / "chantier-images"));
  EXPECT_TRUE(disparu_du_rendu(suivi.pid));
}

// Refusals before anything starts, each followed by the image checks, the
// free-scene browser bound to the run and the engine closed every time.
TEST_F(RenduVideo, sans_encodeur_ni_mise_en_page_rien_ne_demarre_et_le_moteur_est_ferme) {
  const auto outils = d_ / "outils";
  const auto temoin = d_ / "demarre";
  const auto ffmpeg = doublure(outils, ": > '" + temoin.string() + "'; cat > /dev/null");
  fs::create_directories(d_ / "path-vide");
  struct Cas {
    const char* nom;
    Json scenes;
    std::optional<std::string> echec_du_navigateur;
    bool encodeur_donne;
    std::string detail;
    std::string suivant;
  };
  const Json libre{{"duration", 2}, {"html", "<p>Bonjour</p>"}};
  const Cas cas[] = {
      {"pas de ffmpeg", Json::array({scene_de_texte(2, "Bonjour"), libre}), std::nullopt, false,
       "ffmpeg absent du poste", "mise en page"},
      {"photo absente", Json::array({{{"duration", 2}, {"background_image", "/nulle/part/a.jpg"}}, libre}),
       std::nullopt, true, "la composition ne se met pas en page", "mise en page"},
      {"plus de 120 s",
       Json::array({scene_de_texte(30, "Un"), scene_de_texte(30, "Deux"), scene_de_texte(30, "Trois"),
                    scene_de_texte(30, "Quatre"), libre}),
       std::nullopt, true, "la composition ne se met pas en page", "mise en page"},
      {"navigateur en échec", Json::array({scene_de_texte(2, "Bonjour"), libre}),
       "ni Edge ni Chrome sur ce poste pour rendre la scène libre.", true,
       "ni Edge ni Chrome sur ce poste pour rendre la scène libre.", "mise en page"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    const char* path = std::getenv("PATH");
    const std::string ancien_path = path ? path : "";
    ::setenv("ORVALIN_FFMPEG", (d_ / "nulle-part").c_str(), 1);
    ::setenv("PATH", (d_ / "path-vide").c_str(), 1);
    ::unsetenv("LOCALAPPDATA");
    Navigateur* navigateur = nullptr;
    Moteur m(lue_en_paysage(c.scenes), [&](std::map<int, std::string>, int l, int h) {
      auto n = std::make_unique<Navigateur>(l, h);
      n->echec = c.echec_du_navigateur;
      navigateur = n.get();
      return n;
    });
    Suivi suivi;
    auto options = suivi.options(ffmpeg);
    if (!c.encodeur_donne) options.ffmpeg.reset();
    const auto rapport = m.rendre(d_ / "films" / "chantier.mp4", options);
    ::setenv("PATH", ancien_path.c_str(), 1);
    ::unsetenv("ORVALIN_FFMPEG");
    ASSERT_GE(rapport.controles.size(), 2u);
    EXPECT_EQ(rapport.controles[0], (Controle{"rendu sans erreur", false, c.detail}));
    EXPECT_EQ(rapport.controles[1].nom, c.suivant);
    if (std::string(c.nom) == "photo absente") {
      EXPECT_THAT(rapport.controles[1].detail, HasSubstr("fichier introuvable : /nulle/part/a.jpg"));
    }
    if (std::string(c.nom) == "plus de 120 s") {
      EXPECT_THAT(rapport.controles[1].detail, HasSubstr("120 s au plus"));
    }
    EXPECT_FALSE(fs::exists(temoin));
    EXPECT_FALSE(fs::exists(d_ / "films"));
    EXPECT_TRUE(suivi.evenements.empty());
    ASSERT_NE(navigateur, nullptr);
    EXPECT_TRUE(navigateur->rattache);
    EXPECT_EQ(navigateur->fermetures, 1);
  }
}

// A free scene that fails while the frames are drawn: the video is encoded
// but reported failed with the session's error and not put at the output;
// the engine is closed.
TEST_F(RenduVideo, une_scene_libre_en_echec_pendant_les_images_fait_echouer_le_rendu) {
  Navigateur* navigateur = nullptr;
  Moteur m(lue_en_paysage(Json::array({scene_de_texte(1, "Bonjour"), Json{{"duration", 1}, {"html", "<p>Salut</p>"}}})),
           [&](std::map<int, std::string>, int l, int h) {
             auto n = std::make_unique<Navigateur>(l, h);
             navigateur = n.get();
             return n;
           });
  Suivi suivi;
  auto options = suivi.options(doublure(d_ / "outils", "wc -c > \"$sortie\""));
  options.avancer = [&](int i, int, const std::string&) {
    if (i != 0) return;
    const std::lock_guard verrou(m.verrou_libres);
    navigateur->echec = "la page ne répond plus";
  };
  const auto sortie = d_ / "chantier.mp4";
  const auto rapport = m.rendre(sortie, options);
  ASSERT_FALSE(rapport.controles.empty());
  EXPECT_EQ(rapport.controles[0], (Controle{"rendu sans erreur", false, "la page ne répond plus"}));
  EXPECT_FALSE(fs::exists(sortie));
  EXPECT_EQ(navigateur->fermetures, 1);
}

}  // namespace
