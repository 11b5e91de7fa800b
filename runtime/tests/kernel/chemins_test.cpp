/*
 * Checks that resoudre turns a path as written into the absolute path the system would reach,
 * through relative parts, links, missing folders and loops. Each test gets a new temporary tree,
 * adds the links it needs with lien, and compares the result with paths built on the tree's
 * canonical root. The current folder is changed through aller_dans, which remembers the old one so
 * that TearDown can go back before the tree is deleted.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "kernel/kernel.hpp"

namespace orvalin::kernel {
namespace {

namespace fs = std::filesystem;

class Chemins : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string modele = (fs::temp_directory_path() / "chemins-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters, so it needs the string's own writable
    // buffer.
    ASSERT_NE(::mkdtemp(modele.data()), nullptr);
    // The temporary folder may itself sit behind a link.
    racine_ = fs::canonical(modele);
    fs::create_directories(racine_ / "accorde" / "sous");
    fs::create_directories(racine_ / "ailleurs" / "profond");
    fs::create_directories(racine_ / "dehors");
    std::ofstream(racine_ / "accorde" / "f.txt") << "x";
  }
  void TearDown() override {
    // Leaving the tree comes first: a process whose current folder has been removed makes later
    // calls to fs::current_path fail.
    if (!ancien_dossier_.empty()) fs::current_path(ancien_dossier_);
    std::error_code e;
    // The error_code form does not throw on a filesystem error, and links are removed without
    // touching their targets.
    fs::remove_all(racine_, e);
  }
  // The arguments run opposite to create_symlink: where the link goes, then what it points to. A
  // relative target is kept as given and so counts from the link's own folder.
  void lien(const fs::path& ou, const fs::path& vers) { fs::create_symlink(vers, racine_ / ou); }
  void aller_dans(const fs::path& dossier) {
    ancien_dossier_ = fs::current_path();
    fs::current_path(dossier);
  }

  fs::path racine_;
  fs::path ancien_dossier_;
};

TEST_F(Chemins, rend_absolu_contre_le_dossier_courant) {
  aller_dans(racine_ / "accorde");
  EXPECT_EQ(resoudre("f.txt"), racine_ / "accorde" / "f.txt");
  EXPECT_EQ(resoudre("nouveau/rapport.docx"), racine_ / "accorde" / "nouveau" / "rapport.docx");
  EXPECT_EQ(resoudre("../dehors"), racine_ / "dehors");
  EXPECT_EQ(resoudre("."), racine_ / "accorde");
}

TEST_F(Chemins, normalise_points_et_barres_doublees) {
  EXPECT_EQ(resoudre(racine_.string() + "//accorde/./sous/../f.txt"), racine_ / "accorde" / "f.txt");
  EXPECT_EQ(resoudre(racine_.string() + "/accorde/sous/"), racine_ / "accorde" / "sous");
  // Climbing above the root stays at the root.
  EXPECT_EQ(resoudre("/../../"), fs::path("/"));
}

TEST_F(Chemins, suit_un_lien_d_un_ancetre_vers_un_chemin_qui_n_existe_pas) {
  lien("accorde/vers_dehors", racine_ / "dehors");
  EXPECT_EQ(resoudre(racine_ / "accorde" / "vers_dehors"), racine_ / "dehors");
  EXPECT_EQ(resoudre(racine_ / "accorde" / "vers_dehors" / "manque" / "x.txt"),
            racine_ / "dehors" / "manque" / "x.txt");
}

TEST_F(Chemins, point_point_apres_un_lien_remonte_depuis_sa_cible) {
  lien("accorde/lien", racine_ / "ailleurs" / "profond");
  // Lexically this would stay in "accorde"; the system climbs from the target.
  EXPECT_EQ(resoudre(racine_ / "accorde" / "lien" / ".." / "x.txt"), racine_ / "ailleurs" / "x.txt");
  // The missing folder and the first ".." cancel out, and the second climbs from "profond" to
  // "ailleurs".
  EXPECT_EQ(resoudre(racine_ / "accorde" / "lien" / "manque" / ".." / ".." / "y"), racine_ / "ailleurs" / "y");
}

TEST_F(Chemins, echappe_par_point_point_a_travers_des_ancetres_manquants) {
  // The first ".." leaves the missing folder for "accorde", the second reaches the root of the
  // tree, and "dehors" is entered from there.
  EXPECT_EQ(resoudre(racine_ / "accorde" / "manque" / ".." / ".." / "dehors" / "z"), racine_ / "dehors" / "z");
  // Back in existing folders after the missing part, a link is followed again.
  lien("accorde/sortie", racine_ / "dehors");
  EXPECT_EQ(resoudre(racine_ / "accorde" / "manque" / "encore" / ".." / ".." / "sortie" / "w"),
            racine_ / "dehors" / "w");
}

TEST_F(Chemins, suit_les_liens_relatifs_en_chaine_et_pendants) {
  lien("accorde/rel", "../ailleurs");
  lien("ailleurs/saut", "profond");
  EXPECT_EQ(resoudre(racine_ / "accorde" / "rel" / "saut" / "n"), racine_ / "ailleurs" / "profond" / "n");
  // The target does not exist, yet the link is still followed and the rest is added to its target.
  lien("pendant", racine_ / "nulle_part" / "z");
  EXPECT_EQ(resoudre(racine_ / "pendant" / "f"), racine_ / "nulle_part" / "z" / "f");
  // A link below a regular file cannot exist: the rest is kept as written.
  EXPECT_EQ(resoudre(racine_ / "accorde" / "f.txt" / "x"), racine_ / "accorde" / "f.txt" / "x");
}

TEST_F(Chemins, une_boucle_de_liens_n_echoue_pas) {
  lien("boucle_a", racine_ / "boucle_b");
  lien("boucle_b", racine_ / "boucle_a");
  // A loop has no real target, so the test asks just for an absolute path that stays under the
  // tree.
  const fs::path r = resoudre(racine_ / "boucle_a" / "x");
  EXPECT_TRUE(r.is_absolute());
  EXPECT_TRUE(r.string().starts_with(racine_.string())) << r;
}

}  // namespace
}  // namespace orvalin::kernel
