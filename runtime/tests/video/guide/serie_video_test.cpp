// The series memory of a working folder: what reads as episodes, how a render
// is noted, a damaged file kept aside, and notes of two threads at once.
#include "video/adapters/guide/serie_video.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/dossier_temporaire.hpp"

namespace {

namespace fs = std::filesystem;
namespace guide = orvalin::video::adapters::guide;
using orvalin::commun::JsonOrdonne;
using orvalin::tests::DossierTemporaire;
using orvalin::tests::ecrire_fichier;
using orvalin::tests::lire_fichier;

// Keeps the order of the episodes. One without a "video" shows as "?", so it stands out in a
// comparison instead of vanishing.
std::vector<std::string> videos_de(const std::vector<JsonOrdonne>& episodes) {
  std::vector<std::string> v;
  for (const auto& e : episodes) v.push_back(e.value("video", std::string("?")));
  return v;
}

TEST(SerieVideo, seuls_les_episodes_objets_d_une_liste_se_lisent) {
  struct Cas {
    std::optional<std::string> contenu;
    std::vector<std::string> videos;
  };
  // No file, text that is not JSON, a root that is not an object, and "episodes" missing or not a
  // list all read as no episodes. In the last case, two of the six elements are objects, and only
  // those two are kept, in order.
  const std::vector<Cas> cas = {
      {std::nullopt, {}},
      {"pas du json", {}},
      {"[1, 2]", {}},
      {R"({"episodes": {"video": "a.mp4"}})", {}},
      {R"({"autre": []})", {}},
      {R"({"episodes": [{"video": "a.mp4"}, 3, "b", null, [], {"video": "c.mp4"}]})", {"a.mp4", "c.mp4"}},
  };
  for (const auto& c : cas) {
    DossierTemporaire d;
    if (c.contenu) ecrire_fichier(d / guide::SERIE, *c.contenu);
    EXPECT_EQ(videos_de(guide::episodes_de_la_serie(d.chemin())), c.videos) << c.contenu.value_or("(absent)");
  }
  DossierTemporaire d;
  // A folder in place of the file cannot be read as one, and must also give an empty list rather
  // than an error.
  fs::create_directory(d / guide::SERIE);
  EXPECT_TRUE(guide::episodes_de_la_serie(d.chemin()).empty());
}

TEST(SerieVideo, un_episode_garde_les_valeurs_du_brief_dans_son_ordre_sans_les_vides) {
  // The values 0, false, null, the empty string and the empty list are expected to drop out. True
  // and 12.5 stay, in the order given here.
  const JsonOrdonne brief = {{"title", "Hall rénové"},
                             {"since", 0},
                             {"voiceover", false},
                             {"captions", true},
                             {"points", JsonOrdonne::array()},
                             {"slogan", ""},
                             {"logo", nullptr},
                             {"seconds", 12.5},
                             {"company", "Atelier"}};
  const JsonOrdonne e = guide::episode("/chantier/hall.mp4", brief, "2026-12-20");
  // Comparing the written text, not the objects, also checks the order of the keys: video and date
  // first, then the brief's. The video is reduced to its file name.
  EXPECT_EQ(
      orvalin::commun::ecrire_json(e, orvalin::commun::FormeJson::compacte()),
      R"({"video":"hall.mp4","date":"2026-12-20","title":"Hall rénové","captions":true,"seconds":12.5,"company":"Atelier"})");
}

TEST(SerieVideo, une_video_rendue_deux_fois_n_a_qu_un_episode_le_dernier_en_fin_de_liste) {
  DossierTemporaire d;
  ASSERT_TRUE(guide::noter_l_episode(d.chemin(), d / "a.mp4", {{"title", "Premier"}}));
  ASSERT_TRUE(guide::noter_l_episode(d.chemin(), d / "b.mp4", {{"title", "Deuxième"}}));
  // The second render of a.mp4 replaces its first episode and moves to the end, so a, b, a is read
  // back as b, a.
  ASSERT_TRUE(guide::noter_l_episode(d.chemin(), d / "a.mp4", {{"title", "Premier, refait"}, {"since", 0}}));

  const auto episodes = guide::episodes_de_la_serie(d.chemin());
  EXPECT_EQ(videos_de(episodes), (std::vector<std::string>{"b.mp4", "a.mp4"}));
  EXPECT_EQ(episodes[1]["title"], "Premier, refait");
  EXPECT_FALSE(episodes[1].contains("since"));
  // One blank per level, the accents as they are.
  const std::string texte = lire_fichier(d / guide::SERIE);
  // Two blanks before the episode and three before its fields: the episode sits at the second
  // level of the file and its fields at the third.
  EXPECT_NE(texte.find("\n  {\n   \"video\": \"b.mp4\""), std::string::npos) << texte;
  EXPECT_NE(texte.find("Deuxième"), std::string::npos);
}

TEST(SerieVideo, un_fichier_abime_est_mis_de_cote_et_le_nouveau_ne_tient_que_le_nouvel_episode) {
  DossierTemporaire d;
  // The text stops in the middle of an episode, as a half-written file would, so it does not
  // parse.
  const std::string ancien = "{\"episodes\": [{\"video\": \"perdu.mp4\"";
  ecrire_fichier(d / guide::SERIE, ancien);
  EXPECT_TRUE(guide::episodes_de_la_serie(d.chemin()).empty());

  ASSERT_TRUE(guide::noter_l_episode(d.chemin(), d / "neuf.mp4", {{"title", "Neuf"}}));

  EXPECT_EQ(videos_de(guide::episodes_de_la_serie(d.chemin())), std::vector<std::string>{"neuf.mp4"});
  std::vector<fs::path> de_cote;
  for (const auto& f : fs::directory_iterator(d.chemin()))
    if (f.path().filename().string().starts_with("serie.json.abime-")) de_cote.push_back(f.path());
  // Exactly one file was set aside, and it holds the old text unchanged, so nothing of the damaged
  // file is lost.
  ASSERT_EQ(de_cote.size(), 1u);
  EXPECT_EQ(lire_fichier(de_cote[0]), ancien);
}

TEST(SerieVideo, deux_fils_qui_notent_vingt_episodes_chacun_n_en_perdent_aucun) {
  DossierTemporaire d;
  // Both threads add to the same series file. If two notes could read the same old list before
  // writing, one would erase the other and fewer than 40 episodes would remain.
  const auto noter = [&](const std::string& fil) {
    for (int i = 0; i < 20; ++i)
      ASSERT_TRUE(guide::noter_l_episode(d.chemin(), d / (fil + std::to_string(i) + ".mp4"), {{"title", fil}}));
  };
  std::thread a(noter, "a");
  std::thread b(noter, "b");
  a.join();
  b.join();

  const auto episodes = guide::episodes_de_la_serie(d.chemin());
  ASSERT_EQ(episodes.size(), 40u);
  std::vector<std::string> videos = videos_de(episodes);
  // Sorting brings equal names together, which std::unique needs to find duplicates. It works on a
  // copy of the names, so episodes keeps the file's order for the check below.
  std::sort(videos.begin(), videos.end());
  EXPECT_EQ(std::unique(videos.begin(), videos.end()), videos.end());
  // Each thread's own notes keep their order.
  for (const std::string fil : {"a", "b"}) {
    // The two threads may interleave freely, but the episodes of one thread must be numbered 0 to
    // 19 in sequence once the other's are skipped.
    int suivant = 0;
    for (const auto& e : episodes) {
      if (e["title"] != fil) continue;
      EXPECT_EQ(e["video"], fil + std::to_string(suivant++) + ".mp4");
    }
    EXPECT_EQ(suivant, 20);
  }
}

}  // namespace
