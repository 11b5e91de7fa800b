// Renders through the workstation's real ffmpeg: a composition with every
// layer kind and every transition, the bank's music and effects and a spoken
// line, read back by ffprobe and ebur128; the social loudness; ffmpeg without
// its ffprobe; and a stop, after which the encoder is gone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "support/dossier_temporaire.hpp"
#include "tools/tools.hpp"
#include "video/adapters/encodeur/encodeur.hpp"
#include "video/adapters/moteur/moteur.hpp"
#include "video/domain/son.hpp"
#include "video/video.hpp"

namespace {

using orvalin::commun::Json;
using orvalin::tests::DossierTemporaire;
using namespace orvalin::video;
using namespace orvalin::video::adapters;
namespace fs = std::filesystem;

// Drives a video render end to end with the encoder found on the machine, then judges the file
// from outside. A test parses a JSON composition, gives it to a Moteur and renders with options
// that record the encoder's pid. It then compares the returned report with what ffprobe and ffmpeg
// say of the same file. The fixture finds the tools before each test body, and the helpers that
// run them throw on a non-zero exit, which fails the test.
Composition lue_pour_le_rendu_reel(Json v) {
  auto r = lire_composition(v);
  if (!r.ok()) throw std::runtime_error(r.erreur().message);
  return *r;
}

// A photo with some matter: two gradients and a band.
std::string photo(const fs::path& chemin, int l, int h, int teinte) {
  // Three bytes per pixel, which is why the column step below is 3 * x within a row.
  Image im = Image::vide(l, h, 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < l; ++x) {
      std::uint8_t* p = im.ligne(y) + 3 * x;
      // The hue offset shifts the red ramp and the modulo wraps it: at x = 799 of 800 with an
      // offset of 90, 254 + 90 = 344 gives 88. Different offsets make the pictures differ from
      // each other.
      p[0] = static_cast<std::uint8_t>((x * 255 / l + teinte) % 256);
      p[1] = static_cast<std::uint8_t>(y * 255 / h);
      // Bands 40 rows high: rows 0 to 39 get 60, rows 40 to 79 get 200, and so on.
      p[2] = static_cast<std::uint8_t>((y / 40) % 2 ? 200 : 60);
    }
  orvalin::tests::ecrire_fichier(chemin, png(im).valeur());
  return chemin.string();
}

// Runs a program to its end, for at most 100 seconds, and returns its standard output. The error
// text is copied out before the exit code is tested, so the caller has it even when this throws.
std::string executer(const std::vector<std::string>& arguments, std::string* erreur = nullptr) {
  const auto r = orvalin::platform::executer_avec_delai(arguments, std::chrono::seconds(100));
  if (erreur) *erreur = r.erreur;
  if (r.code != 0) throw std::runtime_error(arguments.front() + " : " + r.erreur);
  return r.sortie;
}

// ffprobe's view of the streams and the container.
Json sondage(const fs::path& ffmpeg, const fs::path& video) {
  // The optional is dereferenced unchecked: the ffmpeg given here must have an ffprobe beside it,
  // which SetUp asserts for ffmpeg_ alone. The "error" level keeps the output down to the JSON
  // that is parsed.
  return Json::parse(executer({ffprobe_de(ffmpeg)->string(), "-v", "error", "-show_streams", "-show_format", "-of",
                               "json", video.string()}));
}

// Integrated loudness by ffmpeg's ebur128 filter, its summary's "I:" line.
double ebur128(const fs::path& ffmpeg, const fs::path& video) {
  std::string erreur;
  // The filter reports through ffmpeg's log on the error stream, so that stream is what gets kept.
  // Passing "-v error" here would silence the measure. The null output decodes the audio without
  // writing a file.
  executer({ffmpeg.string(), "-hide_banner", "-nostats", "-i", video.string(), "-map", "0:a", "-af", "ebur128",
            "-f", "null", "-"},
           &erreur);
  std::smatch m;
  const std::regex integree(R"(I:\s+(-?[0-9.]+) LUFS)");
  std::string dernier;
  // The filter logs a running "I:" value as it goes and the final one in its summary, so each
  // match overwrites the last and the summary wins.
  for (auto it = std::sregex_iterator(erreur.begin(), erreur.end(), integree); it != std::sregex_iterator(); ++it)
    dernier = (*it)[1];
  if (dernier.empty()) throw std::runtime_error("pas de mesure ebur128 : " + erreur);
  return std::stod(dernier);
}

// Finds the first stream of the given kind, or null when there is none. The pointer leads into the
// caller's Json, which must outlive it; hence the named sonde variables in the tests.
const Json* flux(const Json& sonde, const std::string& genre) {
  for (const auto& s : sonde["streams"])
    if (s.value("codec_type", "") == genre) return &s;
  return nullptr;
}

// Signal 0 delivers nothing and only asks whether the pid exists. ESRCH is required because
// another error, such as EPERM, would mean the process is still there. An exited child that nobody
// has waited for still answers, so true also means it was reaped. The pid > 0 test comes first
// because zero and negative values address groups of processes.
bool disparu_du_rendu_reel(pid_t pid) { return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH; }

class RenduVideoReel : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the bodies can rely on
    // images being initialised and both tools being present.
    ASSERT_TRUE(orvalin::tools::adapters::initialiser_les_images());
    const auto trouve = trouver_ffmpeg();
    ASSERT_TRUE(trouve) << "ffmpeg is part of the workstation's setup";
    ffmpeg_ = *trouve;
    ASSERT_TRUE(ffprobe_de(ffmpeg_));
  }
  OptionsDeRendu options() {
    OptionsDeRendu o;
    o.ffmpeg = ffmpeg_;
    // Keeps the pid alone, not the shared pointer, so the test does not prolong the life of the
    // process object. The lambda captures the fixture, so the options must not be used after it.
    o.rattacher = [this](std::shared_ptr<orvalin::platform::ProcessusEnfant> p) { pids_.push_back(p->pid()); };
    return o;
  }
  fs::path ffmpeg_;
  // GoogleTest builds a new fixture for each test, so this starts empty, and a size of 1 after one
  // render means exactly one process was bound.
  std::vector<pid_t> pids_;
  DossierTemporaire d_;
};

// Every layer kind and all ten transitions, the bank's music and effects and
// a voice line: H.264 yuv420p with the BT.709 tags at the frame size, AAC
// 48 kHz stereo carrying the voice's credit, the planned length, -16 LUFS,
// and the checks, key frames and contact sheet in order.
TEST_F(RenduVideoReel, chaque_calque_et_transition_avec_musique_effets_et_voix) {
  const auto fond = photo(d_ / "facade.png", 960, 640, 0);
  const auto avant = photo(d_ / "avant.png", 800, 600, 90);
  const auto apres = photo(d_ / "apres.png", 800, 600, 170);
  const auto logo = photo(d_ / "logo.png", 200, 200, 40);
  const auto titre = [](const std::string& t) {
    return Json{{"type", "text"}, {"text", t}, {"role", "title"}, {"entrance", "words"}};
  };
  const std::vector<Json> calques = {
      titre("Façade rénovée à Nantes"),
      Json{{"type", "list"}, {"items", {"Diagnostic", "Devis sous 48 h"}}, {"marker", "check"}},
      Json{{"type", "figure"}, {"value", 98}, {"unit", "%"}, {"label", "clients satisfaits"}, {"visual", "ring"}},
      Json{{"type", "chart"},
           {"items", Json::array({{{"label", "2023"}, {"value", 40}}, {{"label", "2024"}, {"value", 90}}})}},
      Json{{"type", "line"}, {"values", {1, 2.5, 4, 3.5}}, {"start_label", "2020"}, {"end_label", "2024"}},
      Json{{"type", "motif"}, {"name", "route"}},
      Json{{"type", "icon"}, {"name", "house"}},
      Json{{"type", "before_after"}, {"before", avant}, {"after", apres}},
      Json{{"type", "lower_third"}, {"title", "Bati Ouest"}, {"subtitle", "Façadier à Nantes"}},
      Json{{"type", "image"}, {"path", logo}, {"position", "logo"}},
      Json{{"type", "call_to_action"}, {"text", "Demandez un devis"}, {"contact", "02 40 00 00 00"}},
  };
  const auto& transitions = domain::TRANSITIONS();
  Json scenes = Json::array();
  for (std::size_t i = 0; i < calques.size(); ++i) {
    // Each layer gets its own 3-second scene. The modulo starts the transitions over if there are
    // fewer of them than the eleven scenes.
    Json s{{"duration", 3.0}, {"transition", transitions[i % transitions.size()]}, {"layers", {calques[i]}}};
    // Scenes 0 and 8, the title and the lower third, are drawn over a photo.
    if (i == 0 || i == 8) s["background_image"] = fond;
    // The logo scene gets a title as well, so one scene stacks two layers.
    if (i == 9) s["layers"] = {titre("Notre équipe"), calques[i]};
    scenes.push_back(s);
  }
  Moteur m(lue_pour_le_rendu_reel({{"title", "Chantier"}, {"format", "square"}, {"quality", "720p"}, {"fps", 24},
                {"sound", "lively"}, {"scenes", scenes}}));
  // Without this, a composition that happened to place no effect would pass while leaving the
  // effects out of the mix under test.
  ASSERT_FALSE(domain::effets_du_son(m.c).empty()) << "the composition must carry sound effects";

  const auto voix = d_ / "voix.wav";
  executer({"/usr/bin/espeak-ng", "-v", "fr", "-w", voix.string(), "Voici la façade rénovée."});
  auto o = options();
  o.voix = {{1.0, voix, "Voici la façade rénovée."}};
  const auto sortie = d_ / "films" / "chantier.mp4";
  const auto rapport = m.rendre(sortie, o);

  // Fatal, because the lines below index the report; its order is part of what is checked.
  ASSERT_GE(rapport.controles.size(), 5u);
  EXPECT_EQ(rapport.controles[0], (Controle{"rendu sans erreur", true, ""}));
  EXPECT_EQ(rapport.controles[1].nom, "durée");
  EXPECT_TRUE(rapport.controles[1].ok) << rapport.controles[1].detail;
  EXPECT_THAT(rapport.controles[1].detail, ::testing::EndsWith(" s prévues"));
  EXPECT_EQ(rapport.controles[2].nom, "sonie");
  EXPECT_TRUE(rapport.controles[2].ok) << rapport.controles[2].detail;
  EXPECT_THAT(rapport.controles[2].detail, ::testing::EndsWith(" LUFS pour -16 visés"));
  EXPECT_EQ(rapport.controles[3].nom, "images encodées");
  EXPECT_TRUE(rapport.controles[3].ok) << rapport.controles[3].detail;
  EXPECT_EQ(rapport.controles[4].nom, "mise en page");
  // One frame plus 50 ms of tolerance: 1/24 + 0.05 is about 0.092 s.
  EXPECT_NEAR(rapport.duree, m.duree, 1.0 / 24 + 0.05);

  const Json sonde = sondage(ffmpeg_, sortie);
  const Json* video = flux(sonde, "video");
  const Json* son = flux(sonde, "audio");
  ASSERT_TRUE(video && son) << sonde.dump();
  EXPECT_EQ((*video)["codec_name"], "h264");
  EXPECT_EQ((*video)["pix_fmt"], "yuv420p");
  EXPECT_EQ((*video)["width"], m.largeur);
  EXPECT_EQ((*video)["height"], m.hauteur);
  for (const auto* tag : {"color_space", "color_transfer", "color_primaries"}) EXPECT_EQ((*video)[tag], "bt709") << tag;
  EXPECT_EQ((*video)["color_range"], "tv");
  EXPECT_EQ((*son)["codec_name"], "aac");
  // ffprobe writes the sample rate and the container's duration as JSON strings but the channel
  // count as a number, hence the quoted value here and the stod below.
  EXPECT_EQ((*son)["sample_rate"], "48000");
  EXPECT_EQ((*son)["channels"], 2);
  EXPECT_NEAR(std::stod(sonde["format"]["duration"].get<std::string>()), m.duree, 1.0 / 24 + 0.05);
  EXPECT_EQ(sonde["format"]["tags"]["comment"], std::string(domain::CREDIT));
  // Measured again from the finished file, independently of the report: anything from -18 to -14
  // LUFS passes.
  EXPECT_NEAR(ebur128(ffmpeg_, sortie), -16.0, 2.0);

  // One key image per scene, so eleven here.
  EXPECT_EQ(rapport.images_cles.size(), calques.size());
  for (const auto& cle : rapport.images_cles) EXPECT_TRUE(fs::is_regular_file(cle)) << cle;
  ASSERT_TRUE(rapport.planche);
  EXPECT_EQ(rapport.planche->filename(), "planche.png");
  EXPECT_TRUE(fs::is_regular_file(*rapport.planche));
  ASSERT_EQ(pids_.size(), 1u);
  EXPECT_TRUE(disparu_du_rendu_reel(pids_[0]));
}

// The social destination aims at -14 LUFS; an ffmpeg without ffprobe beside
// it still produces the video, its length unmeasured.
TEST_F(RenduVideoReel, la_sonie_des_reseaux_et_ffmpeg_sans_ffprobe) {
  const Json scene{{"duration", 3},
                   {"background_color", "#1F3A5F"},
                   {"layers", {Json{{"type", "text"}, {"text", "Chantier livré"}, {"role", "title"}}}}};
  {
    Moteur m(lue_pour_le_rendu_reel({{"title", "Chantier"}, {"destination", "social"}, {"fps", 24}, {"sound", "subtle"},
                  {"scenes", {scene}}}));
    const auto sortie = d_ / "social.mp4";
    const auto rapport = m.rendre(sortie, options());
    ASSERT_GE(rapport.controles.size(), 3u);
    EXPECT_TRUE(rapport.controles[0].ok) << rapport.controles[0].detail;
    EXPECT_EQ(rapport.controles[2].nom, "sonie");
    EXPECT_THAT(rapport.controles[2].detail, ::testing::EndsWith(" LUFS pour -14 visés"));
    EXPECT_NEAR(ebur128(ffmpeg_, sortie), -14.0, 2.0);
    const Json sonde = sondage(ffmpeg_, sortie);
    const Json* video = flux(sonde, "video");
    ASSERT_TRUE(video);
    EXPECT_EQ((*video)["width"], m.largeur);
    EXPECT_EQ((*video)["height"], m.hauteur);
  }
  {
    const auto seul = d_ / "seul" / "ffmpeg";
    fs::create_directories(seul.parent_path());
    // The link sits alone in its folder, so a search for ffprobe beside it finds nothing, while
    // running it still starts the real ffmpeg.
    fs::create_symlink(ffmpeg_, seul);
    Moteur m(lue_pour_le_rendu_reel({{"title", "Chantier"}, {"fps", 24}, {"sound", "none"}, {"scenes", {scene}}}));
    auto o = options();
    o.ffmpeg = seul;
    const auto sortie = d_ / "muette.mp4";
    const auto rapport = m.rendre(sortie, o);
    ASSERT_GE(rapport.controles.size(), 4u);
    EXPECT_EQ(rapport.controles[0], (Controle{"rendu sans erreur", true, ""}));
    // The length check is reported as failed, yet the render check above it stays true: a missing
    // ffprobe does not fail the render.
    EXPECT_EQ(rapport.controles[1], (Controle{"durée", false, "ffprobe absent"}));
    EXPECT_EQ(rapport.controles[2].nom, "images encodées") << "a silent video has no loudness check";
    EXPECT_TRUE(rapport.controles[2].ok) << "read back by ffmpeg alone: " << rapport.controles[2].detail;
    EXPECT_EQ(rapport.controles[3].nom, "mise en page");
    // Uses the fixture's ffmpeg, not the lone link, since sondage needs the ffprobe beside it.
    const Json sonde = sondage(ffmpeg_, sortie);
    EXPECT_EQ(flux(sonde, "audio"), nullptr);
  }
}

// Stopped after its first second, the real encoder finishes what it received:
// the partial video stays at the output, playable, no key frames; the encoder
// is gone when the render returns.
TEST_F(RenduVideoReel, un_arret_laisse_une_video_partielle_et_plus_d_encodeur) {
  Moteur m(lue_pour_le_rendu_reel(
      {{"title", "Chantier"},
       {"fps", 24},
       {"sound", "none"},
       {"scenes",
        {Json{{"duration", 4},
              {"background_color", "#1F3A5F"},
              {"layers", {Json{{"type", "text"}, {"text", "Chantier livré"}, {"role", "title"}}}}}}}}));
  std::atomic<bool> arret{false};
  auto o = options();
  // Raises the flag at frame 24, the 25th counting from 0, out of the 96 that 4 seconds at 24 fps
  // would take. The flag is atomic, so it holds even if the two callbacks run on different
  // threads.
  o.avancer = [&](int i, int, const std::string&) {
    if (i == 24) arret = true;
  };
  o.arret = [&] { return arret.load(); };
  const auto sortie = d_ / "arrete.mp4";
  const auto rapport = m.rendre(sortie, o);
  ASSERT_GE(rapport.controles.size(), 2u);
  EXPECT_EQ(rapport.controles[0], (Controle{"rendu sans erreur", false, "rendu arrêté"}));
  EXPECT_EQ(rapport.controles[1].nom, "mise en page");
  EXPECT_TRUE(rapport.images_cles.empty());
  // Checked before pids_[0] is read; an empty list would mean the encoder was never bound.
  ASSERT_EQ(pids_.size(), 1u);
  EXPECT_TRUE(disparu_du_rendu_reel(pids_[0]));
  const auto duree = duree_du_fichier(ffmpeg_, sortie);
  ASSERT_TRUE(duree) << "the partial video is readable";
  // Frames 0 to 24 make 25 frames, about 1.042 s. The tolerance accepts roughly 0.95 to 1.13 s, so
  // a full 4-second video would fail.
  EXPECT_NEAR(*duree, 25.0 / 24, 1.0 / 24 + 0.05);
}

}  // namespace
