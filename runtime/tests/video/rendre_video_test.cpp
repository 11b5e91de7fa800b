// `render_video` and `video_frame` over the real engine and the workstation's
// ffmpeg: the composition file's reading and its refusals, the output and
// key-frame paths, the approval targets, short renders silent and voiced (the
// music lasting under a voice that ends early), Piper missing, an English
// video asking for the French voice, a stop during the voice, a run's end
// stopping its encoder, and frames of a composition and of a rendered video.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.hpp"
#include "support/attente.hpp"
#include "support/contexte_d_outil.hpp"
#include "support/dossier_temporaire.hpp"
#include "tools/tools.hpp"
#include "video/video.hpp"

namespace {

namespace fs = std::filesystem;
using orvalin::commun::Json;
using orvalin::tests::DossierTemporaire;
using orvalin::tests::ecrire_fichier;
using orvalin::tests::Sonnette;
namespace kernel = orvalin::kernel;
namespace platform = orvalin::platform;
namespace soutien = orvalin::soutien;
namespace video = orvalin::video;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

Json scene_de_texte(double duree, const std::string& texte) {
  return {{"duration", duree},
          {"background_color", "#1F3A5F"},
          {"layers", Json::array({Json{{"type", "text"}, {"text", texte}, {"role", "title"}}})},
          {"transition", "cut"}};
}

// A short square video: one second of 720×720 at 24 frames a second.
Json courte(Json autres = Json::object()) {
  Json v{{"title", "Chantier"},  {"format", "square"}, {"fps", 24},
         {"sound", "none"},      {"scenes", Json::array({scene_de_texte(1, "Façade rénovée")})}};
  for (auto& [k, x] : autres.items()) v[k] = x;
  return v;
}

fs::path ecrire_composition(const fs::path& chemin, const Json& v) {
  ecrire_fichier(chemin, v.dump(2));
  return chemin;
}

std::vector<std::string> lignes(const std::string& texte) {
  std::vector<std::string> l;
  std::size_t debut = 0;
  for (;;) {
    const std::size_t fin = texte.find('\n', debut);
    l.push_back(texte.substr(debut, fin == std::string::npos ? std::string::npos : fin - debut));
    if (fin == std::string::npos) return l;
    debut = fin + 1;
  }
}

std::string sonder(const fs::path& ffmpeg, const std::vector<std::string>& arguments) {
  std::vector<std::string> commande{video::adapters::ffprobe_de(ffmpeg)->string(), "-v", "error"};
  commande.insert(commande.end(), arguments.begin(), arguments.end());
  const auto r = platform::executer_avec_delai(commande, std::chrono::seconds(60));
  if (r.code != 0) throw std::runtime_error("ffprobe : " + r.erreur);
  std::string texte = r.sortie;
  while (!texte.empty() && (texte.back() == '\n' || texte.back() == '\r')) texte.pop_back();
  return texte;
}

// The length of the file's audio track, in seconds.
double duree_du_son(const fs::path& ffmpeg, const fs::path& fichier) {
  return std::stod(
      sonder(ffmpeg, {"-select_streams", "a", "-show_entries", "stream=duration", "-of", "csv=p=0", fichier.string()}));
}

// `secondes` of a 220 Hz tone, mono at 22,050 Hz as Piper writes it.
void ecrire_un_son(const fs::path& ffmpeg, const fs::path& wav, double secondes) {
  const auto r = platform::executer_avec_delai(
      {ffmpeg.string(), "-v", "error", "-y", "-f", "lavfi", "-i",
       "sine=frequency=220:sample_rate=22050:duration=" + std::to_string(secondes), "-ac", "1", wav.string()},
      std::chrono::seconds(60));
  if (r.code != 0) throw std::runtime_error("ffmpeg n'a pas écrit le son : " + r.erreur);
}

bool disparu(pid_t pid) { return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH; }

// The runs' jobs, watched: each process handed to a run rings the bell.
struct TravauxSuivis final : video::Travaux {
  std::shared_ptr<video::Travaux> vrais = video::travaux_des_runs();
  Sonnette sonnette;
  std::mutex verrou;
  std::vector<std::string> runs;  // guarded by verrou
  pid_t pid = -1;                 // guarded by verrou
  void rattacher(const std::string& run_id, std::shared_ptr<platform::ProcessusEnfant> p) override {
    {
      std::lock_guard v(verrou);
      runs.push_back(run_id);
      pid = p->pid();
    }
    vrais->rattacher(run_id, std::move(p));
    sonnette.sonner();
  }
  void finir(const std::string& run_id) override { vrais->finir(run_id); }
  std::size_t rattaches() {
    std::lock_guard v(verrou);
    return runs.size();
  }
};

// The progress a call reported, in order.
struct Progres {
  std::shared_ptr<std::vector<std::string>> textes = std::make_shared<std::vector<std::string>>();
  void brancher(kernel::ContexteOutil& c) const {
    c.avancer = [t = textes](std::int64_t, std::int64_t, const std::string& texte) { t->push_back(texte); };
  }
};

class RendreVideo : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(orvalin::tools::adapters::initialiser_les_images());
    const auto trouve = video::trouver_ffmpeg();
    ASSERT_TRUE(trouve) << "ffmpeg is part of the workstation's setup";
    ffmpeg_ = *trouve;
  }

  kernel::ContexteOutil contexte(bool voit = true) const {
    auto c = soutien::contexte_d_outil("c", "r");
    c.voit_les_images = voit;
    return c;
  }

  // A render tool without Piper, or with the given voice.
  std::unique_ptr<video::RendreVideo> outil(std::optional<video::Synthese> voix = std::nullopt,
                                            std::shared_ptr<video::Travaux> travaux = nullptr,
                                            std::optional<fs::path> ffmpeg = std::nullopt, int* cherchee = nullptr) {
    const fs::path encodeur = ffmpeg.value_or(ffmpeg_);
    return std::make_unique<video::RendreVideo>(
        std::move(travaux), video::moteur_video_du_module(),
        [voix, cherchee](std::function<bool()>) {
          if (cherchee) ++*cherchee;
          return voix;
        },
        [encodeur] { return std::optional(encodeur); });
  }

  fs::path ffmpeg_;
  DossierTemporaire d_;
};

TEST(CheminsDuRendu, la_sortie_suit_la_composition_sauf_output_et_ses_images_la_suivent) {
  struct Cas {
    std::string composition;
    std::optional<std::string> output;
    std::string sortie;
    std::string images;
  };
  const std::vector<Cas> cas{
      {"/v/a.json", std::nullopt, "/v/a.mp4", "/v/a-images"},
      {"/v/a.json", "", "/v/a.mp4", "/v/a-images"},
      {"/v/a", std::nullopt, "/v/a.mp4", "/v/a-images"},
      {"/v/a.b.json", std::nullopt, "/v/a.b.mp4", "/v/a.b-images"},
      {"/v/a.json", "/films/Chantier.MP4", "/films/Chantier.MP4", "/films/Chantier-images"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.composition + " → " + c.output.value_or("(rien)"));
    const fs::path sortie = video::sortie_du_rendu(c.composition, c.output);
    EXPECT_EQ(sortie, fs::path(c.sortie));
    EXPECT_EQ(video::dossier_des_images_cles(sortie), fs::path(c.images));
  }
}

TEST(CheminsDuRendu, le_bloc_des_controles_marque_chacun_et_donne_son_detail) {
  EXPECT_EQ(video::bloc_des_controles({{"rendu sans erreur", true, ""}, {"durée", false, "ffprobe absent"}}),
            "[Contrôles de Orvalin]\n✓ rendu sans erreur\n✗ durée : ffprobe absent");
  EXPECT_EQ(video::bloc_des_controles({}), "[Contrôles de Orvalin]");
}

TEST(LectureDeComposition, marque_d_ordre_sautee_texte_non_json_et_douze_erreurs_au_plus) {
  DossierTemporaire d;
  ecrire_fichier(d / "bom.json", "\xEF\xBB\xBF" + courte().dump());
  const auto avec_bom = video::lire_le_fichier_de_composition(d / "bom.json");
  ASSERT_TRUE(avec_bom) << avec_bom.erreur().message;
  EXPECT_EQ(avec_bom->scenes().size(), 1u);

  ecrire_fichier(d / "pas.json", "{\"title\": \"Chantier\",");
  const auto pas_json = video::lire_le_fichier_de_composition(d / "pas.json");
  ASSERT_FALSE(pas_json);
  const auto l = lignes(pas_json.erreur().message);
  ASSERT_EQ(l.size(), 2u) << pas_json.erreur().message;
  EXPECT_EQ(l[0], "composition hors schéma :");
  EXPECT_THAT(l[1], StartsWith("- composition : "));

  // Twenty scenes, each with a duration that is no number.
  Json scenes = Json::array();
  for (int i = 0; i < 20; ++i) scenes.push_back(Json{{"duration", "longue"}});
  ecrire_composition(d / "vingt.json", courte({{"scenes", scenes}}));
  const auto vingt = video::lire_le_fichier_de_composition(d / "vingt.json");
  ASSERT_FALSE(vingt);
  const auto v = lignes(vingt.erreur().message);
  ASSERT_EQ(v.size(), 13u) << vingt.erreur().message;
  EXPECT_EQ(v[0], "composition hors schéma :");
  EXPECT_THAT(v[1], StartsWith("- scenes.0.duration : "));
  EXPECT_THAT(v[12], StartsWith("- scenes.11.duration : "));

  const auto absente = video::lire_le_fichier_de_composition(d / "absente.json");
  ASSERT_FALSE(absente);
  EXPECT_EQ(absente.erreur().message, (d / "absente.json").string() + " illisible (No such file or directory).");
  fs::create_directories(d / "dossier.json");
  EXPECT_EQ(video::lire_le_fichier_de_composition(d / "dossier.json").erreur().message,
            (d / "dossier.json").string() + " illisible (pas un fichier ordinaire).");
}

// The composition is read; then the output and the key frames are written;
// each file the composition reads is read once: cited, then shown by a free
// scene. A composition that does not read cites nothing.
TEST_F(RendreVideo, les_cibles_lisent_la_composition_et_ses_fichiers_une_fois_chacun) {
  Json image{{"type", "image"}, {"path", "/photos/b.png"}};
  Json libre{{"duration", 2}, {"html", "<img src=\"file:///photos/c.jpg\"><img src=\"file:///photos/b.png\">"}};
  const auto chemin = ecrire_composition(
      d_ / "a.json", courte({{"scenes", Json::array({Json{{"duration", 2}, {"background_image", "/photos/a.jpg"}},
                                                    Json{{"duration", 2}, {"layers", {image, image}}}, libre})}}));
  const auto rendu = outil();
  const auto cibles = rendu->cibles(Json{{"composition", chemin.string()}});
  std::vector<std::pair<std::string, kernel::Niveau>> vues;
  for (const auto& c : cibles) vues.emplace_back(c.chemin, c.niveau);
  using N = kernel::Niveau;
  EXPECT_EQ(vues, (std::vector<std::pair<std::string, N>>{{chemin.string(), N::LECTURE},
                                                           {(d_ / "a.mp4").string(), N::ECRITURE},
                                                           {(d_ / "a-images").string(), N::ECRITURE},
                                                           {"/photos/a.jpg", N::LECTURE},
                                                           {"/photos/b.png", N::LECTURE},
                                                           {"/photos/c.jpg", N::LECTURE}}));

  video::ImageDeVideo image_de_video;
  vues.clear();
  for (const auto& c : image_de_video.cibles(Json{{"path", chemin.string()}, {"time", 1}}))
    vues.emplace_back(c.chemin, c.niveau);
  EXPECT_EQ(vues, (std::vector<std::pair<std::string, N>>{{chemin.string(), N::LECTURE},
                                                           {"/photos/a.jpg", N::LECTURE},
                                                           {"/photos/b.png", N::LECTURE},
                                                           {"/photos/c.jpg", N::LECTURE}}));
  const auto d_une_video = image_de_video.cibles(Json{{"path", (d_ / "a.mp4").string()}, {"time", 1}});
  ASSERT_EQ(d_une_video.size(), 1u);

  const auto illisible = rendu->cibles(Json{{"composition", (d_ / "absente.json").string()}});
  ASSERT_EQ(illisible.size(), 3u) << "the targets are built all the same";
  EXPECT_EQ(illisible[1].chemin, (d_ / "absente.mp4").string());
}

// Refusals in order, each before the next step: the output's extension
// before the file is read, the reading, the free scenes, then ffmpeg.
TEST_F(RendreVideo, refus_dans_l_ordre) {
  const auto bonne = ecrire_composition(d_ / "a.json", courte());
  const auto reseau = ecrire_composition(
      d_ / "reseau.json",
      courte({{"scenes", Json::array({Json{{"duration", 2}, {"html", "<script src=\"https://cdn.test/x.js\"></script>"
                                                                     "<p>Chantier</p>"}}})}}));
  const std::string absente = (d_ / "absente.json").string();
  struct Cas {
    const char* nom;
    Json arguments;
    std::string attendu;
    bool sans_ffmpeg = false;
  };
  const std::vector<Cas> cas{
      {"output .mov, composition absente", {{"composition", absente}, {"output", (d_ / "a.mov").string()}},
       "render_video : output doit finir par .mp4."},
      {"output .MP4 accepté", {{"composition", absente}, {"output", (d_ / "a.MP4").string()}},
       "render_video : " + absente + " illisible (No such file or directory)."},
      {"scène libre en ligne", {{"composition", reseau.string()}},
       "render_video : « https://cdn.test/x.js »" + std::string(video::RESEAU_DES_SCENES_LIBRES)},
      {"sans ffmpeg", {{"composition", bonne.string()}},
       "render_video : " + std::string(video::rendu::INSTALLER_FFMPEG), true},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    auto rendu = c.sans_ffmpeg ? std::make_unique<video::RendreVideo>(
                                     nullptr, video::moteur_video_du_module(),
                                     [](std::function<bool()>) { return std::optional<video::Synthese>(); },
                                     [] { return std::optional<fs::path>(); })
                               : outil();
    const auto r = rendu->executer(c.arguments, contexte());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.contenu, c.attendu);
  }
  EXPECT_FALSE(fs::exists(d_ / "a.mp4"));
}

// One second rendered: the checks block, the key frame, the MP4 that ffprobe
// reads at its length, the contact sheet attached for a model that sees, the
// encoder handed to the run; and for a model that does not, no image and
// AVEUGLE after the next step. The rendered video then gives its frames.
TEST_F(RendreVideo, un_rendu_court_repond_ses_controles_et_sa_planche) {
  const auto chemin = ecrire_composition(d_ / "a.json", courte());
  const auto travaux = std::make_shared<TravauxSuivis>();
  auto rendu = outil(std::nullopt, travaux);
  auto c = contexte(true);
  const Progres progres;
  progres.brancher(c);
  const auto r = rendu->executer(Json{{"composition", chemin.string()}}, c);
  ASSERT_TRUE(r.ok) << r.contenu;
  const fs::path sortie = d_ / "a.mp4";
  const auto l = lignes(r.contenu);
  ASSERT_GE(l.size(), 5u) << r.contenu;
  EXPECT_EQ(l[0], "Vidéo rendue : " + sortie.string() + " (1,0 s).");
  EXPECT_EQ(l[1], "[Contrôles de Orvalin]");
  EXPECT_EQ(l[2], "✓ rendu sans erreur");
  EXPECT_THAT(l[3], StartsWith("✓ durée : 1.00 s mesurées pour 1.00 s prévues"));
  const std::string cle = l[l.size() - 2];
  EXPECT_THAT(cle, StartsWith("Images clés : " + (d_ / "a-images").string() + "/"));
  EXPECT_THAT(l.back(), ::testing::AnyOf(StartsWith("Tous les contrôles sont verts."), StartsWith("Des contrôles")));
  EXPECT_THAT(l.back(), ::testing::Not(HasSubstr(std::string(video::AVEUGLE))));
  ASSERT_EQ(r.images.size(), 1u);
  EXPECT_EQ(r.images[0].source, sortie.string() + " (planche des images clés)");
  EXPECT_EQ(r.mutation, std::optional(true));
  EXPECT_EQ(r.fichiers_produits, (std::vector<std::string>{sortie.string()}));
  EXPECT_TRUE(fs::is_regular_file(cle.substr(std::string("Images clés : ").size())));
  EXPECT_TRUE(fs::is_regular_file(d_ / "a-images" / "planche.png"));
  EXPECT_NEAR(std::stod(sonder(ffmpeg_, {"-show_entries", "format=duration", "-of", "csv=p=0", sortie.string()})),
              1.0, 0.1);
  EXPECT_EQ(sonder(ffmpeg_, {"-show_entries", "stream=codec_type,width,height", "-of", "csv=p=0", sortie.string()}),
            "video,720,720");
  EXPECT_THAT(*progres.textes, ::testing::Contains("image 0 sur 24"));
  EXPECT_EQ(travaux->runs, (std::vector<std::string>{"r"}));

  const auto aveugle = rendu->executer(
      Json{{"composition", chemin.string()}, {"output", (d_ / "b" / "aveugle.mp4").string()}}, contexte(false));
  ASSERT_TRUE(aveugle.ok) << aveugle.contenu;
  EXPECT_TRUE(aveugle.images.empty());
  EXPECT_THAT(aveugle.contenu, EndsWith(" " + std::string(video::AVEUGLE)));
  EXPECT_THAT(aveugle.contenu, StartsWith("Vidéo rendue : " + (d_ / "b" / "aveugle.mp4").string() + " (1,0 s)."));
  EXPECT_TRUE(fs::is_directory(d_ / "b" / "aveugle-images"));

  // The rendered video, through ffmpeg: a frame inside it, none past its end.
  video::ImageDeVideo image_de_video;
  const auto dedans = image_de_video.executer(Json{{"path", sortie.string()}, {"time", 0.5}}, contexte());
  ASSERT_TRUE(dedans.ok) << dedans.contenu;
  EXPECT_EQ(dedans.contenu, "[" + sortie.string() + " à 0,5 s, 720×720, jointe ci-dessous]");
  ASSERT_EQ(dedans.images.size(), 1u);
  EXPECT_EQ(dedans.mutation, std::optional(false));
  const auto apres = image_de_video.executer(Json{{"path", sortie.string()}, {"time", 600}}, contexte());
  EXPECT_FALSE(apres.ok);
  EXPECT_EQ(apres.contenu, "video_frame : aucune image à 600 s dans " + sortie.string() + ".");
  const auto demi = image_de_video.executer(Json{{"path", sortie.string()}, {"time", 2.5}}, contexte());
  EXPECT_EQ(demi.contenu, "video_frame : aucune image à 2.5 s dans " + sortie.string() + ".");
}

// Piper missing: the video is made silent, and the answer ends with its
// install message after the next step. An English video asking for the voice
// is told the voice speaks French; Piper is not even looked for.
TEST_F(RendreVideo, sans_piper_ou_en_anglais_la_video_est_muette_et_la_reponse_le_dit) {
  struct Cas {
    const char* nom;
    std::string langue;
    std::string derniere;
    int cherchee;
  };
  const std::vector<Cas> cas{
      {"français sans Piper", "fr", video::INSTALLER_PIPER(), 1},
      {"anglais", "en", std::string(video::VOIX_EN_FRANCAIS_SEULEMENT), 0},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    const auto chemin =
        ecrire_composition(d_ / (c.langue + ".json"), courte({{"voice", "narrator"}, {"language", c.langue}}));
    int cherchee = 0;
    auto rendu = outil(std::nullopt, nullptr, std::nullopt, &cherchee);
    const auto r = rendu->executer(Json{{"composition", chemin.string()}}, contexte());
    ASSERT_TRUE(r.ok) << r.contenu;
    const auto l = lignes(r.contenu);
    ASSERT_GE(l.size(), 2u);
    EXPECT_EQ(l.back(), c.derniere);
    EXPECT_THAT(l[l.size() - 2], ::testing::AnyOf(StartsWith("Tous les contrôles"), StartsWith("Des contrôles")));
    EXPECT_EQ(cherchee, c.cherchee);
    EXPECT_EQ(sonder(ffmpeg_, {"-show_entries", "stream=codec_type", "-of", "csv=p=0",
                               (d_ / (c.langue + ".mp4")).string()}),
              "video")
        << "no audio track";
  }
}

// A voiced render: the 1 s scene lengthened to hold its 1.2 s line (0.3 s
// before, 0.5 s after), the line said once, progress told for it, the
// voice's folder gone at the end; the user's music under the voice plays to
// the video's end, past the voice's.
TEST_F(RendreVideo, une_voix_allonge_la_scene_et_la_musique_dure_jusqu_a_la_fin) {
  const fs::path musique = d_ / "musique.wav";
  ecrire_un_son(ffmpeg_, musique, 10);
  const auto chemin =
      ecrire_composition(d_ / "a.json", courte({{"voice", "narrator"}, {"music", musique.string()}}));
  std::vector<std::string> dits;
  std::vector<fs::path> wavs;
  const video::Synthese voix = [&](const std::string& texte, const fs::path& wav) {
    dits.push_back(texte);
    wavs.push_back(wav);
    ecrire_un_son(ffmpeg_, wav, 1.2);
    return 1.2;
  };
  auto rendu = outil(voix);
  auto c = contexte();
  const Progres progres;
  progres.brancher(c);
  const auto r = rendu->executer(Json{{"composition", chemin.string()}}, c);
  ASSERT_TRUE(r.ok) << r.contenu;
  EXPECT_THAT(r.contenu, StartsWith("Vidéo rendue : " + (d_ / "a.mp4").string() + " (2,0 s)."));
  EXPECT_THAT(r.contenu, HasSubstr("✓ durée : 2.00 s mesurées pour 2.00 s prévues"));
  EXPECT_THAT(r.contenu, ::testing::Not(HasSubstr("Piper")));
  EXPECT_EQ(dits, (std::vector<std::string>{"Façade rénovée."}));
  ASSERT_EQ(wavs.size(), 1u);
  EXPECT_EQ(wavs[0].filename(), "voix-01.wav");
  EXPECT_THAT(wavs[0].parent_path().filename().string(), StartsWith("orvalin-voix-"));
  EXPECT_FALSE(fs::exists(wavs[0].parent_path())) << "the voice's folder lives for the call";
  ASSERT_FALSE(progres.textes->empty());
  EXPECT_EQ(progres.textes->front(), "voix de la scène 1 sur 1");
  EXPECT_EQ(progres.textes->at(1), "image 0 sur 48");
  // The voice ends at 1.5 s; the ducked music goes on to 2.0 s.
  EXPECT_GT(duree_du_son(ffmpeg_, d_ / "a.mp4"), 1.9);
  EXPECT_EQ(sonder(ffmpeg_, {"-show_entries", "format_tags=comment", "-of", "default=nw=1:nk=1", (d_ / "a.mp4").string()}),
            std::string(video::CREDIT));
}

// A stop while Piper speaks (a stand-in that never ends) ends Piper and the
// call promptly, answered as a stopped render; nothing is encoded and the
// voice's folder is gone.
TEST_F(RendreVideo, un_arret_pendant_la_voix_repond_un_rendu_arrete) {
  const fs::path exe = d_ / "piper" / "piper";
  ecrire_fichier(exe, "#!/bin/sh\nexec tail -f /dev/null\n");
  fs::permissions(exe, fs::perms::owner_all);
  ecrire_fichier(d_ / "piper" / "voix.onnx", "modèle");
  const auto chemin = ecrire_composition(d_ / "a.json", courte({{"voice", "narrator"}}));
  Sonnette sonnette;
  bool parle = false;
  fs::path wav_dit;
  std::mutex verrou;
  auto rendu = std::make_unique<video::RendreVideo>(
      nullptr, video::moteur_video_du_module(),
      [&](std::function<bool()> arreter) {
        video::OptionsDeSynthese options;
        options.arret = std::move(arreter);
        const auto piper = video::synthese_de(video::Piper{exe, d_ / "piper" / "voix.onnx"}, std::move(options));
        return std::optional<video::Synthese>([&, piper](const std::string& texte, const fs::path& wav) {
          {
            std::lock_guard v(verrou);
            parle = true;
            wav_dit = wav;
          }
          sonnette.sonner();
          return piper(texte, wav);
        });
      },
      [this] { return std::optional(ffmpeg_); });
  auto c = contexte();
  kernel::ResultatOutil r;
  std::thread appel([&] { r = rendu->executer(Json{{"composition", chemin.string()}}, c); });
  ASSERT_TRUE(sonnette.attendre_que([&] {
    std::lock_guard v(verrou);
    return parle;
  }));
  const auto debut = std::chrono::steady_clock::now();
  c.arret.lever();
  appel.join();
  EXPECT_LT(std::chrono::steady_clock::now() - debut, std::chrono::seconds(10)) << "returned, not hung";
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.contenu,
            "render_video : la vidéo n'a pas été rendue.\n[Contrôles de Orvalin]\n✗ rendu sans erreur : rendu arrêté");
  EXPECT_FALSE(fs::exists(d_ / "a.mp4"));
  EXPECT_THAT(wav_dit.parent_path().filename().string(), StartsWith("orvalin-voix-"));
  EXPECT_FALSE(fs::exists(wav_dit.parent_path()));
}

// An encoder that hangs without reading: the run's end stops it through
// fin_de_run, and the render answers that the video was not made.
TEST_F(RendreVideo, la_fin_du_run_arrete_l_encodeur) {
  const fs::path encodeur = d_ / "outils" / "ffmpeg";
  ecrire_fichier(encodeur, "#!/bin/sh\nexec tail -f /dev/null\n");
  fs::permissions(encodeur, fs::perms::owner_all);
  const auto chemin = ecrire_composition(d_ / "a.json", courte());
  const auto travaux = std::make_shared<TravauxSuivis>();
  auto rendu = outil(std::nullopt, travaux, encodeur);
  kernel::ResultatOutil r;
  const auto c = contexte();
  std::thread appel([&] { r = rendu->executer(Json{{"composition", chemin.string()}}, c); });
  ASSERT_TRUE(travaux->sonnette.attendre_que([&] { return travaux->rattaches() == 1; }));
  const auto debut = std::chrono::steady_clock::now();
  rendu->fin_de_run("r");
  appel.join();
  // The render's own patience with a silent encoder is a minute.
  EXPECT_LT(std::chrono::steady_clock::now() - debut, std::chrono::seconds(20));
  EXPECT_FALSE(r.ok);
  EXPECT_THAT(r.contenu, StartsWith("render_video : la vidéo n'a pas été rendue.\n[Contrôles de Orvalin]\n✗ rendu "
                                    "sans erreur : "));
  std::lock_guard v(travaux->verrou);
  EXPECT_TRUE(disparu(travaux->pid));
}

// A frame from a composition: refused to a blind model before anything is
// read, the last frame at 600 s of a one-second composition, the layout
// errors joined by "; ", the reading's refusals under the tool's name.
TEST_F(RendreVideo, image_d_une_composition) {
  video::ImageDeVideo image_de_video;
  const auto aveugle =
      image_de_video.executer(Json{{"path", (d_ / "absente.json").string()}, {"time", 1}}, contexte(false));
  EXPECT_FALSE(aveugle.ok);
  EXPECT_EQ(aveugle.contenu, "video_frame : " + std::string(video::AVEUGLE));

  const auto chemin = ecrire_composition(d_ / "a.JSON", courte());
  const auto fin = image_de_video.executer(Json{{"path", chemin.string()}, {"time", 600}}, contexte());
  ASSERT_TRUE(fin.ok) << fin.contenu;
  EXPECT_EQ(fin.contenu, "[" + chemin.string() + " à 600,0 s, 720×720, jointe ci-dessous]");
  ASSERT_EQ(fin.images.size(), 1u);
  EXPECT_EQ(fin.images[0].source, chemin.string() + " à 600,0 s");
  EXPECT_EQ(fin.mutation, std::optional(false));

  Json image{{"type", "image"}, {"path", "/nulle/part/b.png"}};
  const auto absents = ecrire_composition(
      d_ / "absents.json",
      courte({{"scenes", Json::array({Json{{"duration", 1}, {"background_image", "/nulle/part/a.jpg"}},
                                      Json{{"duration", 1}, {"layers", {image}}}})}}));
  const auto erreurs = image_de_video.executer(Json{{"path", absents.string()}, {"time", 0}}, contexte());
  EXPECT_FALSE(erreurs.ok);
  EXPECT_EQ(erreurs.contenu,
            "video_frame : fichier introuvable : /nulle/part/a.jpg; fichier introuvable : /nulle/part/b.png");

  ecrire_fichier(d_ / "pas.json", "pas du JSON");
  const auto pas_json = image_de_video.executer(Json{{"path", (d_ / "pas.json").string()}, {"time", 0}}, contexte());
  EXPECT_THAT(pas_json.contenu, StartsWith("video_frame : composition hors schéma :\n- composition : "));

  video::ImageDeVideo sans_ffmpeg(video::moteur_video_du_module(), [] { return std::optional<fs::path>(); });
  EXPECT_EQ(sans_ffmpeg.executer(Json{{"path", (d_ / "a.webm").string()}, {"time", 0}}, contexte()).contenu,
            "video_frame : " + std::string(video::rendu::INSTALLER_FFMPEG));
}

}  // namespace
