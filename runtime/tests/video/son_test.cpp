// What a video sounds like: the effects placed from the composition, the
// music, the loudness target, and the ffmpeg inputs and graph handed to the
// encoder. The graph's working on the real ffmpeg is in sonie_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "video/domain/son.hpp"
#include "video/video.hpp"

namespace {

using orvalin::commun::Json;
using namespace orvalin::video;
using orvalin::video::domain::Effet;
using orvalin::video::domain::PlaceDeVoix;

Composition lue_du_son(const Json& valeurs) {
  auto r = lire_composition(valeurs);
  if (!r.ok()) throw std::runtime_error(r.erreur().message);
  return *r;
}

Json figure(std::optional<double> debut = std::nullopt) {
  Json f{{"type", "figure"}, {"value", 98}, {"label", "clients satisfaits"}};
  if (debut) f["start"] = *debut;
  return f;
}
Json appel(std::optional<double> debut = std::nullopt) {
  Json a{{"type", "call_to_action"}, {"text", "Devis gratuit"}};
  if (debut) a["start"] = *debut;
  return a;
}
Json avant_apres(double debut) {
  return {{"type", "before_after"}, {"before", "/photos/avant.jpg"}, {"after", "/photos/apres.jpg"}, {"start", debut}};
}
Json titre() { return {{"type", "text"}, {"text", "Rénovation"}, {"role", "title"}}; }

Json scene(double duree, Json calques = Json::array(), const std::string& transition = "fade") {
  return {{"duration", duree}, {"layers", std::move(calques)}, {"transition", transition}};
}

Composition video(Json scenes, const std::string& son = "subtle", Json en_plus = Json::object()) {
  Json c{{"title", "Chantier"}, {"sound", son}, {"scenes", std::move(scenes)}};
  c.update(en_plus);
  return lue_du_son(c);
}

std::string banque(const char* nom) { return (domain::banque() / nom).string(); }

TEST(SonDesVideos, les_effets_suivent_les_transitions_les_calques_et_l_ecart_minimal) {
  struct Cas {
    const char* nom;
    Composition composition;
    std::vector<Effet> attendus;
  };
  const std::vector<Cas> cas = {
      {"sans son : aucun effet, même avec transitions et calques",
       video(Json::array({scene(4, Json::array({figure()}), "slide"), scene(4, Json::array({appel()}))}), "none"),
       {}},
      // Scene 2 starts at 4 - 0.6 = 3.4: its figure at 3.5 falls 0.1 s after
      // the whoosh and is dropped; the call at exactly 0.5 s after is kept.
      {"glissement puis figure et appel",
       video(Json::array({scene(4, Json::array({titre()}), "slide"), scene(4, Json::array({figure(), appel(0.4)}))})),
       {{3.4, "souffle.ogg"}, {3.9, "pop.ogg"}, {5.6, "jingle_acier.ogg"}}},
      {"coupe et fondu sans effet, peinture : le rouleau",
       video(Json::array({scene(3, Json::array(), "cut"), scene(3, Json::array(), "fade"),
                          scene(3, Json::array(), "paint"), scene(3)}),
             "lively"),
       // starts 0, 3, 5.4, 7.8; total 10.8: jingle at max(8.4, 9.0)
       {{7.8, "rouleau.ogg"}, {9.0, "jingle_pizzicato.ogg"}}},
      {"une scène de 4 s : le jingle à 2,2 s", video(Json::array({scene(4)})), {{2.2, "jingle_acier.ogg"}}},
      {"une scène de 1 s : le jingle à 0,6 s", video(Json::array({scene(1)}), "lively"),
       {{0.6, "jingle_pizzicato.ogg"}}},
      // 0.7 - 0.2 is just below 0.5 in binary: still exactly the least gap.
      {"écart minimal entre deux millièmes", video(Json::array({scene(6, Json::array({figure(0.1), appel(0.6)}))})),
       {{0.2, "pincement.ogg"}, {0.7, "pop.ogg"}, {4.2, "jingle_acier.ogg"}}},
      // Collected out of order; sorted, the earlier kept first.
      {"calques dans le désordre",
       video(Json::array({scene(6, Json::array({avant_apres(2.0), figure(0.5), appel(3.0)}))}), "subtle"),
       {{0.6, "pincement.ogg"}, {2.1, "bascule.ogg"}, {3.1, "pop.ogg"}, {4.2, "jingle_acier.ogg"}}},
      // A tie keeps the order collected: the layer's effect comes before the jingle.
      {"égalité : le premier collecté reste", video(Json::array({scene(1, Json::array({figure(0.5)}))})),
       {{0.6, "pincement.ogg"}}},
      {"cascade : 0,15 s après le calque précédent",
       video(Json::array({scene(10, Json::array({titre(), titre(), titre(), titre(), figure()}))})),
       {{0.7, "pincement.ogg"}, {8.2, "jingle_acier.ogg"}}},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    const std::vector<Effet> effets = domain::effets_du_son(c.composition);
    ASSERT_EQ(effets.size(), c.attendus.size());
    for (std::size_t i = 0; i < effets.size(); ++i) {
      EXPECT_DOUBLE_EQ(effets[i].instant, c.attendus[i].instant) << i;
      EXPECT_EQ(effets[i].son, c.attendus[i].son) << i;
    }
  }
}

TEST(SonDesVideos, la_sonie_visee_et_la_musique_viennent_de_la_composition) {
  const Json scenes = Json::array({scene(3)});
  EXPECT_EQ(domain::sonie_visee(video(scenes, "subtle", {{"destination", "social"}})), -14.0);
  EXPECT_EQ(domain::sonie_visee(video(scenes, "subtle", {{"destination", "web"}})), -16.0);
  EXPECT_EQ(domain::sonie_visee(video(scenes)), -16.0);

  EXPECT_EQ(domain::musique(video(scenes, "none", {{"music", "/musique/a.mp3"}})), "/musique/a.mp3");
  EXPECT_EQ(domain::musique(video(scenes, "lively", {{"music", "/musique/a.mp3"}})), "/musique/a.mp3");
  EXPECT_EQ(domain::musique(video(scenes, "none")), std::nullopt);
  EXPECT_EQ(domain::musique(video(scenes, "subtle")), banque("musique_calme.ogg"));
  EXPECT_EQ(domain::musique(video(scenes, "lively")), banque("musique_entrainante.ogg"));
}

TEST(SonDesVideos, le_graphe_complet_numerote_ses_entrees_et_finit_en_stereo) {
  // Music, two spoken lines and two effects, for a social video.
  const Composition c = video(Json::array({scene(4, Json::array(), "slide"), scene(4, Json::array({figure(1.0)}))}),
                              "lively", {{"destination", "social"}});
  const std::vector<PlaceDeVoix> voix = {{0.3, "/tmp/v/voix-01.wav", "Un."}, {1.0625, "/tmp/v/voix-02.wav", "Deux."}};
  const auto sortie = domain::entrees_et_filtre(c, 7.4, 1, voix);
  ASSERT_TRUE(sortie);
  // Effects: whoosh at 3.4, pluck at 4.5, jingle at max(4.0, 5.6).
  const std::vector<std::string> entrees = {"-stream_loop", "-1", "-i", banque("musique_entrainante.ogg"),
                                            "-i", "/tmp/v/voix-01.wav", "-i", "/tmp/v/voix-02.wav",
                                            "-i", banque("souffle.ogg"), "-i", banque("pincement.ogg"),
                                            "-i", banque("jingle_pizzicato.ogg")};
  EXPECT_EQ(sortie->entrees, entrees);
  const std::string f = "aformat=sample_rates=48000:channel_layouts=stereo";
  const std::string attendu =
      "[1:a]" + f + ",atrim=0:7.400,afade=t=in:st=0:d=0.5,afade=t=out:st=5.900:d=1.5,volume=-6.0dB[m];" +
      "[2:a]" + f + ",adelay=300:all=1[r0];" +
      // 1062.5 ms rounds to the even 1062.
      "[3:a]" + f + ",adelay=1062:all=1[r1];" +
      // The voice padded to the whole length: the ducked music lasts as long.
      "[r0][r1]amix=inputs=2:normalize=0:duration=longest,apad=whole_dur=7.400,asplit=2[v][vc];" +
      "[m][vc]sidechaincompress=threshold=0.03:ratio=8:attack=20:release=300[md];" +
      "[4:a]" + f + ",adelay=3400:all=1,volume=-10.0dB[e0];" +
      "[5:a]" + f + ",adelay=4500:all=1,volume=-12.0dB[e1];" +
      "[6:a]" + f + ",adelay=5600:all=1,volume=-6.0dB[e2];" +
      "[md][v][e0][e1][e2]amix=inputs=5:normalize=0:duration=longest,atrim=0:7.400," +
      "loudnorm=I=-14.0:TP=-1.5:LRA=11,aresample=48000,aformat=channel_layouts=stereo[son]";
  EXPECT_EQ(sortie->filtre, attendu);
}

TEST(SonDesVideos, les_variantes_du_graphe) {
  const Json une_scene = Json::array({scene(6)});
  // Silent: no music, no effect, no voice.
  EXPECT_FALSE(domain::entrees_et_filtre(video(une_scene, "none"), 6, 1));

  // The user's music with no sound: 0 dB, its fades, no effect, no jingle.
  {
    const auto s = domain::entrees_et_filtre(video(une_scene, "none", {{"music", "/m/à moi.mp3"}}), 6, 1);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->entrees, (std::vector<std::string>{"-stream_loop", "-1", "-i", "/m/à moi.mp3"}));
    EXPECT_NE(s->filtre.find("afade=t=out:st=4.500:d=1.5,volume=0.0dB[m];[m]amix=inputs=1:"), std::string::npos)
        << s->filtre;
    EXPECT_EQ(s->filtre.find("[e0]"), std::string::npos);
  }
  // Shorter than the fade-out: it starts at 0.
  {
    const auto s = domain::entrees_et_filtre(video(Json::array({scene(1.2)})), 1.2, 1);
    ASSERT_TRUE(s);
    EXPECT_NE(s->filtre.find("atrim=0:1.200,afade=t=in:st=0:d=0.5,afade=t=out:st=0.000:d=1.5,volume=-10.0dB[m]"),
              std::string::npos)
        << s->filtre;
  }
  // A voice without music: the copy goes to a null sink, the mix starts with the voice.
  {
    const auto s =
        domain::entrees_et_filtre(video(une_scene, "none"), 6, 1, {{0.3, "/v/voix-01.wav", "Bonjour."}});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->entrees, (std::vector<std::string>{"-i", "/v/voix-01.wav"}));
    EXPECT_NE(s->filtre.find(";[vc]anullsink;[v]amix=inputs=1:"), std::string::npos) << s->filtre;
    EXPECT_EQ(s->filtre.find("sidechaincompress"), std::string::npos);
  }
  // The same effect twice is two inputs, numbered from `premiere`.
  {
    const auto s = domain::entrees_et_filtre(video(Json::array({scene(8, Json::array({figure(0), figure(2)}))})), 8, 3);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->entrees, (std::vector<std::string>{"-stream_loop", "-1", "-i", banque("musique_calme.ogg"), "-i",
                                                    banque("pincement.ogg"), "-i", banque("pincement.ogg"), "-i",
                                                    banque("jingle_acier.ogg")}));
    EXPECT_EQ(s->filtre.rfind("[3:a]", 0), 0u) << s->filtre;
    EXPECT_NE(s->filtre.find("[4:a]aformat=sample_rates=48000:channel_layouts=stereo,adelay=100:all=1,volume=-12.0dB[e0];[5:a]"), std::string::npos);
    EXPECT_NE(s->filtre.find("[m][e0][e1][e2]amix=inputs=4:"), std::string::npos) << s->filtre;
    EXPECT_TRUE(s->filtre.ends_with(
        "loudnorm=I=-16.0:TP=-1.5:LRA=11,aresample=48000,aformat=channel_layouts=stereo[son]"));
  }
}

}  // namespace
