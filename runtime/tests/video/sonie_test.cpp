// The sound through the workstation's real ffmpeg: the bank it opens, the mix
// graph it must accept (with the encoder's raw frames as input 0) and the
// loudness it measures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/processus.hpp"
#include "support/dossier_temporaire.hpp"
#include "video/adapters/encodeur/encodeur.hpp"
#include "video/domain/son.hpp"
#include "video/video.hpp"

namespace {

namespace fs = std::filesystem;
using orvalin::commun::Json;
using namespace orvalin::video;
using orvalin::tests::DossierTemporaire;
using orvalin::video::domain::PlaceDeVoix;

// Installed by scripts/setup.sh, like ffprobe and espeak-ng beside it.
fs::path programme(const std::string& nom) {
  std::istringstream chemins(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin");
  for (std::string dossier; std::getline(chemins, dossier, ':');)
    if (!dossier.empty() && fs::exists(fs::path(dossier) / nom)) return fs::path(dossier) / nom;
  return fs::path("/usr/bin") / nom;
}

// Runs a program to its end; its error output when it fails.
std::string lancer(const std::vector<std::string>& arguments) {
  const auto sortie = orvalin::platform::executer_avec_delai(arguments, std::chrono::seconds(100));
  if (sortie.code != 0) {
    const std::string& e = sortie.erreur;
    return "échec (" + (sortie.code ? std::to_string(*sortie.code) : std::string("délai")) +
           "): " + e.substr(e.size() > 1500 ? e.size() - 1500 : 0);
  }
  return "";
}

std::string ffprobe(const fs::path& fichier, const std::string& entrees) {
  const auto sortie = orvalin::platform::executer_avec_delai(
      {programme("ffprobe").string(), "-v", "error", "-show_entries", entrees, "-of", "csv=p=0", fichier.string()},
      std::chrono::seconds(60));
  std::string texte = sortie.sortie;
  while (!texte.empty() && (texte.back() == '\n' || texte.back() == '\r')) texte.pop_back();
  return texte;
}

// A file made by ffmpeg from its synthesis sources.
void fabriquer(const fs::path& fichier, const std::vector<std::string>& entrees_et_options) {
  std::vector<std::string> a{programme("ffmpeg").string(), "-hide_banner", "-nostdin", "-y"};
  a.insert(a.end(), entrees_et_options.begin(), entrees_et_options.end());
  a.push_back(fichier.string());
  ASSERT_EQ(lancer(a), "");
}

Composition lue_de_la_sonie(const Json& valeurs) {
  auto r = lire_composition(valeurs);
  if (!r.ok()) throw std::runtime_error(r.erreur().message);
  return *r;
}

TEST(BanqueDeSons, chaque_son_nomme_est_un_ogg_48_khz_stereo_que_ffmpeg_lit) {
  for (const char* nom : {"souffle.ogg", "rouleau.ogg", "pincement.ogg", "pop.ogg", "bascule.ogg", "jingle_acier.ogg",
                          "jingle_pizzicato.ogg", "musique_calme.ogg", "musique_entrainante.ogg"}) {
    SCOPED_TRACE(nom);
    const fs::path fichier = domain::banque() / nom;
    ASSERT_TRUE(fs::is_regular_file(fichier));
    EXPECT_EQ(ffprobe(fichier, "stream=codec_name,sample_rate,channels"), "vorbis,48000,2");
    // Audible, not a file of silence.
    const auto sortie = orvalin::platform::executer_avec_delai(
        {programme("ffmpeg").string(), "-hide_banner", "-nostats", "-i", fichier.string(), "-af", "volumedetect",
         "-f", "null", "-"},
        std::chrono::seconds(60));
    const auto pos = sortie.erreur.find("max_volume: ");
    ASSERT_NE(pos, std::string::npos) << sortie.erreur;
    EXPECT_GT(std::stod(sortie.erreur.substr(pos + 12)), -20.0);
  }
}

TEST(SonieDuFichier, mesure_la_premiere_piste_audio_ou_ne_dit_rien) {
  DossierTemporaire d;
  const fs::path ffmpeg = programme("ffmpeg");
  // A 1 kHz sine of peak 0.1 (-20 dBFS) on both channels reads -20 LUFS.
  const std::string sinus = "aevalsrc=exprs=0.1*sin(2*PI*1000*t)|0.1*sin(2*PI*1000*t):s=48000:d=4";
  fabriquer(d / "sinus.wav", {"-f", "lavfi", "-i", sinus});
  // Two tracks: the louder second one is not measured.
  fabriquer(d / "deux_pistes.mka",
            {"-f", "lavfi", "-i", sinus, "-f", "lavfi", "-i", "sine=f=440:r=48000:d=4,volume=12dB", "-map", "0:a",
             "-map", "1:a", "-c:a", "flac"});
  fabriquer(d / "silence.wav", {"-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo", "-t", "3"});
  fabriquer(d / "image_seule.mkv", {"-f", "lavfi", "-i", "color=c=black:s=32x32:r=10:d=1", "-c:v", "ffv1"});
  orvalin::tests::ecrire_fichier(d / "texte.mp3", "ceci n'est pas du son\n");

  struct Cas {
    const char* nom;
    fs::path fichier;
    std::optional<double> attendu;
  };
  const std::vector<Cas> cas = {
      {"un sinus", d / "sinus.wav", -20.0},
      {"la première de deux pistes", d / "deux_pistes.mka", -20.0},
      {"une piste muette", d / "silence.wav", std::nullopt},
      {"sans piste audio", d / "image_seule.mkv", std::nullopt},
      {"pas un média", d / "texte.mp3", std::nullopt},
      {"un fichier absent", d / "absent.wav", std::nullopt},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    const std::optional<double> mesure = adapters::sonie_du_fichier(ffmpeg, c.fichier);
    ASSERT_EQ(mesure.has_value(), c.attendu.has_value());
    if (c.attendu) {
      EXPECT_NEAR(*mesure, *c.attendu, 0.3);
    }
  }

  EXPECT_THROW(adapters::sonie_du_fichier(d / "ffmpeg-absent", d / "sinus.wav"), std::system_error);
}

// The graph as the encoder uses it: raw frames are input 0, the sound's inputs
// follow, and the output carries [son]. Short and long mixes, with and without
// music, voice (ducking and the null sink) and effects, must encode and reach
// their target loudness.
TEST(MixageDuSon, le_graphe_passe_dans_ffmpeg_et_atteint_la_sonie_visee) {
  DossierTemporaire d;
  const fs::path ffmpeg = programme("ffmpeg");
  // The user's music: 5 s of mono 44.1 kHz at an ordinary level, looped.
  fabriquer(d / "ma_musique.wav", {"-f", "lavfi", "-i", "sine=f=220:r=44100:d=5", "-ac", "1"});
  const auto dire = [&](const std::string& texte, const std::string& nom) {
    const fs::path wav = d / nom;
    EXPECT_EQ(lancer({programme("espeak-ng").string(), "-v", "fr", "-w", wav.string(), texte}), "");
    return wav;
  };
  const fs::path voix1 = dire("Rénovation complète en trois semaines.", "voix-01.wav");
  const fs::path voix2 = dire("Demandez votre devis gratuit.", "voix-02.wav");

  const Json figure{{"type", "figure"}, {"value", 98}, {"label", "clients satisfaits"}};
  const Json appel{{"type", "call_to_action"}, {"text", "Devis gratuit"}, {"start", 1.0}};
  const auto scene = [](double duree, Json calques, const char* transition) {
    return Json{{"duration", duree}, {"layers", calques}, {"transition", transition}};
  };
  struct Cas {
    const char* nom;
    Json composition;
    std::vector<PlaceDeVoix> voix;
    double visee;
    // One-pass loudnorm lands near its target; a music that goes on alone for
    // half the video after the voice lands within the render's own check.
    double ecart = 0.5;
  };
  const std::vector<Cas> cas = {
      {"1 s : musique et jingle",
       {{"title", "Court"}, {"sound", "lively"}, {"scenes", Json::array({scene(1, Json::array(), "fade")})}},
       {},
       -16.0},
      {"voix seule, sans musique",
       {{"title", "Voix"}, {"sound", "none"}, {"scenes", Json::array({scene(8, Json::array(), "fade")})}},
       {{0.3, voix1, ""}, {4.0, voix2, ""}},
       -16.0},
      {"musique, voix baissant la musique, effets",
       {{"title", "Chantier"},
        {"sound", "subtle"},
        {"scenes", Json::array({scene(5, Json::array({figure}), "slide"), scene(6, Json::array({appel}), "paint"),
                                scene(5, Json::array(), "fade")})}},
       {{0.3, voix1, ""}, {4.7, voix2, ""}},
       -16.0,
       domain::TOLERANCE_SONIE},
      {"30 s pour les réseaux, la musique de l'utilisateur",
       {{"title", "Réseaux"},
        {"sound", "lively"},
        {"destination", "social"},
        {"music", (d / "ma_musique.wav").string()},
        {"scenes", Json::array({scene(10.6, Json::array({figure}), "wipe_left"),
                                scene(10.6, Json::array({appel}), "zoom"), scene(10, Json::array(), "fade")})}},
       {{0.3, voix1, ""}, {20.5, voix2, ""}},
       -14.0},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    const Composition composition = lue_de_la_sonie(c.composition);
    const double longueur = duree(composition);
    const auto son = domain::entrees_et_filtre(composition, longueur, 1, c.voix);
    ASSERT_TRUE(son);
    const fs::path sortie = d / "video.mp4";
    std::vector<std::string> a{ffmpeg.string(), "-hide_banner", "-nostdin", "-y", "-f", "lavfi", "-i",
         "color=c=black:s=32x18:r=30:d=" + std::to_string(longueur)};
    a.insert(a.end(), son->entrees.begin(), son->entrees.end());
    a.push_back("-filter_complex");
    a.push_back(son->filtre);
    a.insert(a.end(), {"-map", "0:v", "-map", "[son]", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                       "yuv420p", "-c:a", "aac", "-b:a", "192k", sortie.string()});
    ASSERT_EQ(lancer(a), "") << son->filtre;
    EXPECT_EQ(ffprobe(sortie, "stream=codec_name,sample_rate,channels,channel_layout"),
              "h264\naac,48000,2,stereo");
    const auto mesure = adapters::sonie_du_fichier(ffmpeg, sortie);
    ASSERT_TRUE(mesure);
    EXPECT_NEAR(*mesure, c.visee, c.ecart);
  }
}

}  // namespace
