// The real orvalin-runtime's video and audio tools, offered to the video maker
// whose card lists them, on the scripted model of the fake hub, with a
// stand-in of Piper speaking through espeak-ng in the user's Piper folder: a
// composition written from a template and another voiced and captioned, its
// render through the engine's module with the checks and the contact sheet,
// its frames, a render without Piper and one stopped while the voice speaks;
// spoken audio mixed to its destination's loudness.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "commun/commun.hpp"
#include "support/attente.hpp"
#include "support/membre_au_hub.hpp"
#include "support/piper_de_doublure.hpp"
#include "video/video.hpp"

namespace orvalin {
namespace {

namespace fs = std::filesystem;
using commun::Json;
namespace lignes = soutien::lignes_hub;
using tests::commande;
using tests::fin_de_run;

class VideoDuRuntime : public tests::MembreAuHub {
 protected:
  // A team whose only member is the video maker, whose card lists the video tools.
  VideoDuRuntime() : MembreAuHub("agt-video", "motion-designer", "Vidéaste", "C'est fait.") {}

  // The user's Piper folder, as the runtime's environment names it.
  fs::path dossier_de_piper() const { return video::dossier_piper(env_); }
};

// One scene of `secondes` with a title, cut to the next.
Json scene(double secondes, const std::string& titre) {
  return {{"duration", secondes},
          {"background_color", "#1F3A5F"},
          {"layers", Json::array({Json{{"type", "text"}, {"text", titre}, {"role", "title"}}})},
          {"transition", "cut"}};
}

TEST_F(VideoDuRuntime, compose_rend_et_montre_les_images_d_une_video) {
  const auto ffmpeg = video::trouver_ffmpeg();
  if (!ffmpeg) GTEST_SKIP() << "ffmpeg absent du poste";
  tests::installer_piper_de_doublure(dossier_de_piper());
  tests::RuntimeEnfant runtime(tests::chemin_du_runtime(), env_);
  connecter(runtime);
  const fs::path videos = maison_.chemin() / "Videos";

  // A template of key figures, written and laid out by the engine's module.
  const fs::path chiffres = videos / "chiffres.json";
  const Json compose = jouer(runtime, "c1", "compose_video",
                             {{"path", chiffres.string()},
                              {"template", "key_figures"},
                              {"content",
                               {{"title", "Notre année"},
                                {"figures", Json::array({{{"value", 120}, {"unit", ""}, {"label", "chantiers livrés"}},
                                                         {{"value", 35}, {"unit", "ans"}, {"label", "d'expérience"}}})}}}},
                             "chiffres", "Fais une vidéo de nos chiffres clés : 120 chantiers livrés, 35 ans.");
  EXPECT_EQ(compose["ok"], true) << compose.dump() << runtime.recu();
  EXPECT_TRUE(lu_par_le_modele("Composition écrite : " + chiffres.string() + " — ")) << compose.dump();
  ASSERT_TRUE(video::lire_composition_du_texte(tests::lire_fichier(chiffres))) << tests::lire_fichier(chiffres);

  // A voiced and captioned composition, rendered with the stand-in's voice.
  const fs::path facade = videos / "facade.json";
  const Json composition{{"title", "Façade"},
                         {"format", "square"},
                         {"fps", 24},
                         {"sound", "none"},
                         {"voice", "narrator"},
                         {"captions", true},
                         {"scenes", Json::array({scene(1.5, "Façade rénovée"), scene(1.5, "Isolation par l'extérieur")})}};
  const Json ecrite = jouer(runtime, "c2", "compose_video", {{"path", facade.string()}, {"composition", composition}},
                            "facade", "Fais une vidéo de la façade rénovée, avec une voix off.");
  ASSERT_EQ(ecrite["ok"], true) << ecrite.dump() << runtime.recu();
  const fs::path mp4 = videos / "facade.mp4";
  const Json rendu = jouer(runtime, "r1", "render_video", {{"composition", facade.string()}}, "facade",
                           "Rends-la.");
  EXPECT_EQ(rendu["ok"], true) << rendu.dump() << runtime.recu();
  EXPECT_TRUE(lu_par_le_modele("Vidéo rendue : " + mp4.string())) << rendu.dump();
  EXPECT_TRUE(lu_par_le_modele("[Contrôles de Orvalin]")) << rendu.dump();
  EXPECT_TRUE(lu_par_le_modele("[image jointe 1 : " + mp4.string() + " (planche des images clés)")) << rendu.dump();
  EXPECT_FALSE(lu_par_le_modele("Piper (programme libre")) << "the voice was there";
  EXPECT_EQ(tests::lire_fichier(dossier_de_piper() / "entree").empty(), false) << "the stand-in said the lines";
  // ffprobe reads the video: its picture, its sound and its length.
  const auto sonde = tests::executer(video::adapters::ffprobe_de(*ffmpeg)->string(),
                                     {"-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0",
                                      mp4.string()});
  EXPECT_EQ(sonde.statut, 0) << sonde.erreur;
  EXPECT_NE(sonde.sortie.find("video"), std::string::npos) << sonde.sortie;
  EXPECT_NE(sonde.sortie.find("audio"), std::string::npos) << sonde.sortie;
  const auto duree = video::adapters::duree_du_fichier(*ffmpeg, mp4);
  ASSERT_TRUE(duree);
  EXPECT_GE(*duree, 2.9);

  // Frames of the composition, without encoding, and of the rendered video.
  const Json image_json = jouer(runtime, "f1", "video_frame", {{"path", facade.string()}, {"time", 1}}, "facade",
                                "Montre-moi l'image à une seconde.");
  EXPECT_EQ(image_json["ok"], true) << image_json.dump();
  EXPECT_TRUE(lu_par_le_modele("[" + facade.string() + " à 1,0 s, 720×720, jointe ci-dessous]")) << image_json.dump();
  const Json image_mp4 = jouer(runtime, "f2", "video_frame", {{"path", mp4.string()}, {"time", 1}}, "facade",
                               "Et dans la vidéo ?");
  EXPECT_EQ(image_mp4["ok"], true) << image_mp4.dump();
  EXPECT_TRUE(lu_par_le_modele("[" + mp4.string() + " à 1,0 s, 720×720, jointe ci-dessous]")) << image_mp4.dump();

  // Without Piper the video is rendered silent, and the answer ends with how
  // to install it.
  fs::remove_all(dossier_de_piper());
  const Json muet = jouer(runtime, "r2", "render_video",
                          {{"composition", facade.string()}, {"output", (videos / "muette.mp4").string()}}, "muette",
                          "Rends-la encore.");
  EXPECT_EQ(muet["ok"], true) << muet.dump() << runtime.recu();
  EXPECT_TRUE(fs::exists(videos / "muette.mp4"));
  EXPECT_TRUE(lu_par_le_modele("\\n" + video::INSTALLER_PIPER(env_))) << "the install text, on a line of its own";

  runtime.fermer_l_entree();
  EXPECT_EQ(runtime.attendre_la_fin(), 0) << runtime.recu();
}

// A stop while the voice speaks (a stand-in that waits until it is ended)
// ends the render: the call answers as a stopped render and no video is left.
TEST_F(VideoDuRuntime, un_arret_pendant_la_voix_termine_le_rendu) {
  if (!video::trouver_ffmpeg()) GTEST_SKIP() << "ffmpeg absent du poste";
  tests::installer_piper_de_doublure(dossier_de_piper());
  const fs::path videos = maison_.chemin() / "Videos";
  const fs::path composition = videos / "attente.json";
  tests::ecrire_fichier(composition, Json{{"title", "Attente"},
                                          {"format", "square"},
                                          {"voice", "narrator"},
                                          {"sound", "none"},
                                          {"scenes", Json::array({scene(1.0, "Nous attends le chantier")})}}
                                         .dump());
  tests::RuntimeEnfant runtime(tests::chemin_du_runtime(), env_);
  connecter(runtime);
  const Json appel =
      Json::array({{{"id", "r1"}, {"name", "render_video"}, {"arguments", Json{{"composition", composition.string()}}.dump()}}});
  hub_.diffuser({lignes::texte("Je la rends."), lignes::decision("Je la rends.", appel, "tool_calls")});
  runtime.envoyer(commande("send_message", "m1",
                           {{"conversation_id", "attente"}, {"agent_id", "agt-video"}, {"text", "Rends la vidéo."}}));
  // The render waits for its approval; once given, the same run goes on.
  const auto demande = runtime.attendre([](const Json& l) { return l.value("type", "") == "confirmation_request"; });
  ASSERT_TRUE(demande) << runtime.recu();
  runtime.envoyer(commande("answer_confirmation", "a1",
                           {{"run_id", (*demande)["run_id"]}, {"request_id", (*demande)["request_id"]},
                            {"decision", "allow_once"}}));
  const std::string run = (*demande)["run_id"].get<std::string>();
  // The stand-in marks that it speaks, then waits to be ended.
  ASSERT_TRUE(tests::sonder_jusqu_a([&] { return fs::exists(dossier_de_piper() / "attente"); }))
      << runtime.recu();
  const auto arret = std::chrono::steady_clock::now();
  runtime.envoyer(commande("stop", "s1", {{"run_id", run}}));
  const auto resultat = runtime.attendre(
      [](const Json& l) { return l.value("type", "") == "tool_result" && l.value("call_id", "") == "r1"; });
  ASSERT_TRUE(resultat) << runtime.recu();
  const auto delai = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - arret);
  EXPECT_EQ((*resultat)["ok"], false) << resultat->dump();
  EXPECT_EQ((*resultat).value("summary", "").rfind("render_video : la vidéo n'a pas été rendue.", 0), 0u)
      << resultat->dump();
  EXPECT_FALSE(fs::exists(videos / "attente.mp4"));
  RecordProperty("arret_ms", static_cast<int>(delai.count()));
  EXPECT_TRUE(runtime.attendre(fin_de_run)) << runtime.recu();

  runtime.fermer_l_entree();
  EXPECT_EQ(runtime.attendre_la_fin(), 0) << runtime.recu();
}

TEST_F(VideoDuRuntime, make_audio_ecrit_mp3_et_wav_a_la_sonie_de_leur_destination) {
  const auto ffmpeg = video::trouver_ffmpeg();
  if (!ffmpeg) GTEST_SKIP() << "ffmpeg absent du poste";
  tests::installer_piper_de_doublure(dossier_de_piper());
  tests::RuntimeEnfant runtime(tests::chemin_du_runtime(), env_);
  connecter(runtime);
  const fs::path dossier = maison_.chemin() / "Documents" / "Orvalin" / "Audio";
  struct Cas {
    std::string fichier;
    std::string destination;
    std::string musique;
    double visee;
  };
  const std::vector<Cas> cas{{"annonce.mp3", "web", "calm", -16}, {"reseaux.wav", "social", "none", -14}};
  int n = 0;
  for (const auto& c : cas) {
    SCOPED_TRACE(c.fichier);
    const std::string id = "a" + std::to_string(++n);
    const Json r = jouer(runtime, id, "make_audio",
                         {{"path", (dossier / c.fichier).string()},
                          {"text", "Bonjour, voici nos chantiers de l'année."},
                          {"music", c.musique},
                          {"destination", c.destination}},
                         "audio-" + id, "Fais l'annonce sonore de nos chantiers.");
    EXPECT_EQ(r["ok"], true) << r.dump() << runtime.recu();
    ASSERT_TRUE(fs::exists(dossier / c.fichier)) << r.dump();
    const auto sonie = video::adapters::sonie_du_fichier(*ffmpeg, dossier / c.fichier);
    ASSERT_TRUE(sonie);
    EXPECT_NEAR(*sonie, c.visee, 1.0);
    EXPECT_TRUE(lu_par_le_modele("Audio écrit : " + (dossier / c.fichier).string())) << r.dump();
  }
  runtime.fermer_l_entree();
  EXPECT_EQ(runtime.attendre_la_fin(), 0) << runtime.recu();
}

}  // namespace
}  // namespace orvalin
