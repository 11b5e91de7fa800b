// The folder inventory: what the walk enters, what it finds, and the short
// text shared between sections.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "spaces/spaces.hpp"
#include "support/dossier_temporaire.hpp"

namespace orvalin {
namespace {

namespace fs = std::filesystem;
using tests::ecrire_fichier;

// Makes a file of exactly that many bytes without writing them out: 4'000'000 seeks to offset
// 3'999'999 and puts one byte there. Zero skips the seek, because octets is unsigned and 0 - 1
// would wrap to a huge offset.
void fichier_de_taille(const fs::path& chemin, std::uintmax_t octets) {
  fs::create_directories(chemin.parent_path());
  std::ofstream f(chemin, std::ios::binary);
  if (octets > 0) {
    f.seekp(static_cast<std::streamoff>(octets - 1));
    f.put('x');
  }
}

TEST(Inventaire, n_entre_ni_dans_les_dossiers_ignores_ni_dans_les_liens) {
  tests::DossierTemporaire tmp;
  const fs::path d = tmp / "video";
  // Each ignored folder gets a Markdown file that would add a document if the walk went in, so the
  // count of one below covers all four. The bare .git folder is also enough to set inv.git.
  for (const char* ignore : {"node_modules", ".git", "dist", ".cache"}) ecrire_fichier(d / ignore / "notes.md", "# x");
  ecrire_fichier(d / "clip.mp4", "");
  ecrire_fichier(d / "clip-images" / "f1.png", "");
  ecrire_fichier(d / "sous" / "guide.md", "# Guide de pose");
  // A link loop and a link out of the folder: never followed.
  fs::create_directory_symlink(d, d / "sous" / "boucle");
  ecrire_fichier(tmp / "dehors" / "secret.md", "# Secret");
  fs::create_directory_symlink(tmp / "dehors", d / "dehors");
  const auto inv = spaces::inventorier(d);
  EXPECT_TRUE(inv.git);
  EXPECT_FALSE(inv.coupe);
  EXPECT_TRUE(inv.images.empty());
  ASSERT_EQ(inv.documents.size(), 1u);
  EXPECT_EQ(inv.documents[0].chemin, "sous/guide.md");
  EXPECT_EQ(inv.documents[0].titre, "Guide de pose");
  // chemin() turns a short id into an absolute path. The expected value goes through canonical()
  // because the temporary folder may itself be reached through a link. An unknown id gives
  // nullopt.
  EXPECT_EQ(inv.chemin("D1"), (fs::canonical(d) / "sous/guide.md").string());
  EXPECT_EQ(inv.chemin("Z9"), std::nullopt);
}

TEST(Inventaire, readme_resume_et_coupe) {
  struct Cas {
    std::string readme;
    std::string resume;
  };
  const std::string mille(1000, 'a');
  std::string mots;
  while (mots.size() < 1000) mots += "mot ";
  // The first case keeps two paragraphs of three, and a line of spaces separates them as well as
  // an empty one. The second has no space to cut at: 399 letters plus the ellipsis make 400
  // characters.
  const std::vector<Cas> cas = {
      {"Un.\n\nDeux.\n  \nTrois.", "Un.\n\nDeux."},
      {mille, std::string(399, 'a') + "…"},
  };
  for (const auto& c : cas) {
    tests::DossierTemporaire tmp;
    ecrire_fichier(tmp / "ReadMe.md", c.readme);
    EXPECT_EQ(spaces::inventorier(tmp.chemin()).readme, c.resume);
  }
  tests::DossierTemporaire tmp;
  ecrire_fichier(tmp / "README.md", mots);
  // 250 repeats of "mot " give 1000 bytes with spaces to cut at, so the summary must end on a
  // whole word, with no space before the ellipsis. The limit below is in bytes: 400, plus 3 for
  // the ellipsis in UTF-8.
  const auto resume = spaces::inventorier(tmp.chemin()).readme;
  EXPECT_TRUE(resume.ends_with("mot…")) << resume;
  EXPECT_LE(resume.size(), 400u + 3);
}

TEST(Inventaire, dossiers_d_images_et_de_musique_classes) {
  tests::DossierTemporaire tmp;
  const auto images = [&](const std::string& dossier, int n) {
    // Numbering from 10 keeps every name at two digits, i10 to i34 for the largest folder, so name
    // order and number order agree.
    for (int i = 0; i < n; ++i) ecrire_fichier(tmp / dossier / ("i" + std::to_string(10 + i) + ".png"), "");
  };
  // b is made before a with the same 10 images, so creation order cannot explain a coming first:
  // folders sort by count, largest first, then by path.
  images("b", 10);
  images("a", 10);
  images("c", 3);
  images("d", 25);
  ecrire_fichier(tmp / "d" / "logo-blanc.png", "");
  // sons is kept with three 4 MB files and effets is left out with three of 20 kB. musique is kept
  // with a single 20 kB file, so size alone does not decide.
  for (int i = 0; i < 3; ++i) fichier_de_taille(tmp / "sons" / ("s" + std::to_string(i) + ".mp3"), 4'000'000);
  for (int i = 0; i < 3; ++i) fichier_de_taille(tmp / "effets" / ("e" + std::to_string(i) + ".wav"), 20'000);
  fichier_de_taille(tmp / "musique" / "bip.wav", 20'000);
  ecrire_fichier(tmp / "CREDITS.md", "# Crédits\n**Musique** : Artiste Libre, CC-BY 4.0\n");
  const auto inv = spaces::inventorier(tmp.chemin());
  std::vector<std::string> ordre;
  for (const auto& i : inv.images) ordre.push_back(i.id + "=" + i.chemin + "/" + std::to_string(i.nombre));
  EXPECT_EQ(ordre, (std::vector<std::string>{"I1=d/25", "I2=a/10", "I3=b/10", "I4=c/3"}));
  EXPECT_EQ(inv.images[0].exemples, (std::vector<std::string>{"i10.png", "i11.png", "i12.png"}));
  ASSERT_EQ(inv.logos.size(), 1u);
  EXPECT_EQ(inv.logos[0].chemin, "d/logo-blanc.png");
  std::vector<std::string> musiques;
  for (const auto& m : inv.musiques) musiques.push_back(m.chemin);
  EXPECT_EQ(musiques, (std::vector<std::string>{"musique", "sons"}));
  EXPECT_EQ(inv.musiques[1].licence, "Musique : Artiste Libre, CC-BY 4.0");
}

TEST(Inventaire, projets_remotion_reconnus_par_leur_texte) {
  tests::DossierTemporaire tmp;
  const fs::path p = tmp / "film";
  ecrire_fichier(p / "package.json", R"({"dependencies": {"remotion": "^4.0.120"}})");
  // src/index.ts also calls registerRoot, so getting src/entry.ts shows that the entry point named
  // in the config wins. The root then follows from that entry's import: './Root' leads to
  // src/Root.tsx.
  ecrire_fichier(p / "remotion.config.ts", "Config.setEntryPoint('./src/entry.ts');");
  ecrire_fichier(p / "src/index.ts", "registerRoot(Faux);");
  ecrire_fichier(p / "src/entry.ts", "import {Autre, RemotionRoot} from './Root';\nregisterRoot(RemotionRoot);");
  // Four tags give two compositions: the repeated Intro counts once, the quoted id in braces is
  // read, and the template literal is dropped because the text alone does not give its value.
  ecrire_fichier(p / "src/Root.tsx",
                 "<Composition id=\"Intro\" />\n<Still id={'Vignette'} />\n<Composition id={`x-${n}`} />\n"
                 "<Composition id=\"Intro\" />");
  fs::create_directories(p / "node_modules");
  // Not projects: no remotion dependency, invalid JSON, a 5 MB package.json.
  ecrire_fichier(tmp / "site" / "package.json", R"({"dependencies": {"react": "18"}})");
  ecrire_fichier(tmp / "casse" / "package.json", "{\"dependencies\": ");
  ecrire_fichier(tmp / "enorme" / "package.json",
                 "{\"dependencies\": {\"remotion\": \"4\"}, \"x\": \"" + std::string(5'000'000, 'a') + "\"}");
  const auto inv = spaces::inventorier(tmp.chemin());
  ASSERT_EQ(inv.projets_video.size(), 1u);
  const auto& projet = inv.projets_video[0];
  EXPECT_EQ(projet.id, "P1");
  EXPECT_EQ(projet.chemin, "film");
  EXPECT_EQ(projet.version, "4.0.120");
  EXPECT_TRUE(projet.installe);
  EXPECT_EQ(projet.entree, "src/entry.ts");
  EXPECT_EQ(projet.racine, "src/Root.tsx");
  EXPECT_EQ(projet.compositions, (std::vector<std::string>{"Intro", "Vignette"}));
  EXPECT_NE(inv.texte(2000).find("  [P1] film: Remotion 4.0.120, 2 compositions, root src/Root.tsx\n    compositions: "
                                 "Intro, Vignette"),
            std::string::npos)
      << inv.texte(2000);
}

TEST(Inventaire, charte_couleurs_et_profil) {
  tests::DossierTemporaire tmp;
  ecrire_fichier(tmp / "site" / "charte.css", ":root { --brand-blue: #1A2B3C; --b: #1a2b3c; color: #FFFFFF; }");
  ecrire_fichier(tmp / "profil" / "Logo.png", "");
  ecrire_fichier(tmp / "profil" / "presentation.md", "\n---\n<!-- x -->\n# Présentation de l'entreprise Martin\n");
  ecrire_fichier(tmp / "profil" / "brand-tokens.json", R"({"rouge": "#aa0000"})");
  const auto inv = spaces::inventorier(tmp / "site", {.communs = {tmp / "profil"}});
  // The two spellings of #1a2b3c merge once lowercased, and the merged colour carries the name b,
  // not brand-blue. Colours from the shared folder come after the folder's own.
  EXPECT_EQ(inv.couleurs, (std::vector<std::string>{"#1a2b3c", "#ffffff", "#aa0000"}));
  EXPECT_EQ(inv.noms_des_couleurs,
            (std::vector<std::pair<std::string, std::string>>{{"#1a2b3c", "b"}, {"#ffffff", "color"}, {"#aa0000", "rouge"}}));
  ASSERT_EQ(inv.documents.size(), 1u);
  EXPECT_TRUE(inv.documents[0].commun);
  EXPECT_EQ(inv.documents[0].titre, "Présentation de l'entreprise Martin");
  // A shared document resolves against the shared folder it came from, not against site.
  EXPECT_EQ(inv.chemin("D1"), (tmp / "profil" / "presentation.md").string());
  EXPECT_EQ(inv.chemin("L1"), (tmp / "profil" / "Logo.png").string());

  const auto profil = spaces::inventorier_le_profil({tmp / "profil"});
  ASSERT_TRUE(profil);
  // The profile inventory reports the parent of the folder it was given. A missing folder gives an
  // empty result instead of an empty inventory.
  EXPECT_EQ(profil->dossier, tmp.chemin().string());
  EXPECT_EQ(profil->logos.size(), 1u);
  EXPECT_FALSE(spaces::inventorier_le_profil({tmp / "absent"}));
}

TEST(Inventaire, la_limite_coupe_la_marche) {
  tests::DossierTemporaire tmp;
  for (int i = 0; i < 30; ++i) ecrire_fichier(tmp / ("n" + std::to_string(i) + ".md"), "# Note");
  const auto inv = spaces::inventorier(tmp.chemin(), {.limite = 10});
  EXPECT_TRUE(inv.coupe);
  EXPECT_TRUE(inv.texte(5000).ends_with("\n(inventaire coupé : dossier trop grand)"));
  EXPECT_EQ(spaces::inventorier(tmp / "absent").dossier, (tmp / "absent").string());
}

TEST(Inventaire, le_texte_partage_la_place_entre_les_sections) {
  spaces::Inventaire inv;
  inv.dossier = "/x/chantier";
  for (int i = 1; i <= 5; ++i) {
    inv.documents.push_back({"D" + std::to_string(i), "doc" + std::to_string(i) + ".md", "Titre", false});
    inv.images.push_back({"I" + std::to_string(i), "img" + std::to_string(i), 2, {"a.png"}});
  }
  const std::string complet = inv.texte(10000);
  EXPECT_EQ(complet.find("(inventaire coupé)"), std::string::npos);
  // Just enough room for the headings, one line from each section and the closing mark. The 19 is
  // "(inventaire coupé)" in bytes, é taking two, and each + 1 is the newline after an entry.
  const std::size_t taille = std::string("Folder chantier\nDocuments (to read, by [id]):\nImages by folder:\n").size() +
                             std::string("  [D1] doc1.md: Titre").size() + 1 +
                             std::string("  [I1] img1: 2 (a.png)").size() + 1 + 19;
  const std::string court = inv.texte(taille);
  SCOPED_TRACE(court);
  EXPECT_LE(court.size(), taille);
  EXPECT_NE(court.find("[D1]"), std::string::npos) << court;
  EXPECT_NE(court.find("[I1]"), std::string::npos) << court;
  // D2 missing while I1 is present shows the room being shared: filling the documents first would
  // have spent I1's place on D2.
  EXPECT_EQ(court.find("[D2]"), std::string::npos) << court;
  EXPECT_TRUE(court.ends_with("\n(inventaire coupé)")) << court;
}

}  // namespace
}  // namespace orvalin
