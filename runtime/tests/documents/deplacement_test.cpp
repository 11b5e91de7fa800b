/*
 * Checks moving files, alone or as a group that moves entirely or not at all. The move first tries
 * a rename and, when source and destination lie on different file systems, copies and then removes
 * the source. System failures are provoked by swapping the rename in AppelsFichier for one that
 * sets errno, while the other calls stay real. The group tests inject a Deplaceur instead, which
 * lets them record the order of moves and the return of those already done.
 */
#include "documents/adapters/deplacement.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/dossier_temporaire.hpp"

namespace {

namespace fs = std::filesystem;
using namespace orvalin::documents::adapters;
using orvalin::commun::AppelsFichier;
using orvalin::tests::DossierTemporaire;
using orvalin::tests::ecrire_fichier;
using orvalin::tests::lire_fichier;

// The system's calls, except a first rename that fails with `code`.
AppelsFichier renommage_en_echec(int code, int* appels) {
  AppelsFichier a = AppelsFichier::du_systeme();
  // Fails at each call, not just the first, and counts the calls. errno is set just before
  // returning -1, as the real call does. The counter is held by pointer and must outlive the
  // returned object.
  a.renommer = [code, appels](const char*, const char*) {
    ++*appels;
    errno = code;
    return -1;
  };
  return a;
}

TEST(DeplacerUnFichier, renomme_dans_le_meme_systeme_de_fichiers) {
  DossierTemporaire d;
  ecrire_fichier(d / "a.pdf", "%PDF contenu");
  ASSERT_TRUE(deplacer_un_fichier(d / "a.pdf", d / "b.pdf").ok());
  EXPECT_FALSE(fs::exists(d / "a.pdf"));
  EXPECT_EQ(lire_fichier(d / "b.pdf"), "%PDF contenu");
}

TEST(DeplacerUnFichier, d_un_systeme_de_fichiers_a_l_autre_copie_puis_retire_la_source) {
  DossierTemporaire d;
  const std::string contenu(300000, 'x');
  ecrire_fichier(d / "a.pdf", contenu);
  // Owner read and write alone, so that a copy created with wider default rights would show up
  // below.
  fs::permissions(d / "a.pdf", fs::perms::owner_read | fs::perms::owner_write);
  int appels = 0;
  ASSERT_TRUE(deplacer_un_fichier(d / "a.pdf", d / "ailleurs.pdf", renommage_en_echec(EXDEV, &appels)).ok());
  // The rename is tried once: after EXDEV the move goes on by other means and does not come back
  // to this call.
  EXPECT_EQ(appels, 1);
  EXPECT_FALSE(fs::exists(d / "a.pdf"));
  EXPECT_EQ(lire_fichier(d / "ailleurs.pdf"), contenu);
  EXPECT_EQ(fs::status(d / "ailleurs.pdf").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // Nothing is left beside the destination.
  EXPECT_EQ(std::distance(fs::directory_iterator(d.chemin()), fs::directory_iterator()), 1);
}

TEST(DeplacerUnFichier, passe_d_un_montage_a_l_autre) {
  DossierTemporaire d;
  const fs::path memoire = "/dev/shm";
  struct stat ici {}, la {};
  // On a single device a plain rename would succeed and the copy would go untested, so the test is
  // skipped. It is also skipped when either folder cannot be examined.
  if (::stat(d.chemin().c_str(), &ici) != 0 || ::stat(memoire.c_str(), &la) != 0 || ici.st_dev == la.st_dev)
    GTEST_SKIP() << "pas de second système de fichiers ici";
  // The source lies outside the temporary folder, so its name borrows that folder's name to stay
  // apart from other runs.
  const fs::path source = memoire / ("orvalin-deplacement-" + d.chemin().filename().string() + ".pdf");
  ecrire_fichier(source, "%PDF d'un autre montage");
  const auto r = deplacer_un_fichier(source, d / "arrive.pdf");
  // Noted before the clean-up, which would otherwise hide a source left behind. The clean-up
  // itself precedes the ASSERT, since a failure there leaves the test at once.
  const bool source_restee = fs::exists(source);
  fs::remove(source);
  ASSERT_TRUE(r.ok()) << r.erreur().message;
  EXPECT_FALSE(source_restee);
  EXPECT_EQ(lire_fichier(d / "arrive.pdf"), "%PDF d'un autre montage");
}

TEST(DeplacerUnFichier, un_refus_du_systeme_se_distingue_des_autres_echecs) {
  // Permission denied, operation not permitted and busy file count as a refusal; a full disk is a
  // plain failure. In each case the source must stay whole and no destination may appear.
  for (const auto& [code, attendu] : std::vector<std::pair<int, std::string_view>>{
           {EACCES, DEPLACEMENT_REFUSE}, {EPERM, DEPLACEMENT_REFUSE}, {EBUSY, DEPLACEMENT_REFUSE},
           {ENOSPC, DEPLACEMENT_IMPOSSIBLE}}) {
    DossierTemporaire d;
    ecrire_fichier(d / "a.pdf", "x");
    int appels = 0;
    const auto r = deplacer_un_fichier(d / "a.pdf", d / "b.pdf", renommage_en_echec(code, &appels));
    ASSERT_FALSE(r.ok()) << code;
    EXPECT_EQ(r.erreur().code, attendu) << code;
    EXPECT_EQ(lire_fichier(d / "a.pdf"), "x");
    EXPECT_FALSE(fs::exists(d / "b.pdf"));
  }
  DossierTemporaire d;
  // With the system's real calls, a missing source is reported as impossible and not as refused.
  const auto absent = deplacer_un_fichier(d / "absent.pdf", d / "b.pdf");
  ASSERT_FALSE(absent.ok());
  EXPECT_EQ(absent.erreur().code, DEPLACEMENT_IMPOSSIBLE);
}

TEST(DeplacerEnsemble, remet_en_place_ce_qui_etait_deplace_quand_un_fichier_ne_suit_pas) {
  DossierTemporaire d;
  ecrire_fichier(d / "a.pdf", "pdf");
  ecrire_fichier(d / "a.docx", "docx");
  fs::create_directories(d / "vers");
  std::vector<std::string> faits;
  // Lets the PDF through and refuses the DOCX, so the failure strikes when one file has already
  // moved.
  const Deplaceur refuse_le_docx = [&](const fs::path& de, const fs::path& vers) -> orvalin::commun::Resultat<void> {
    // Records the source name and the destination folder, for example "a.pdf>vers", before
    // deciding, so refused moves are listed too.
    faits.push_back(de.filename().string() + ">" + vers.parent_path().filename().string());
    if (de.extension() == ".docx")
      return orvalin::commun::Erreur::de(std::string(DEPLACEMENT_REFUSE), "tenu par une autre application");
    return deplacer_un_fichier(de, vers);
  };
  const auto r = deplacer_ensemble({{d / "a.pdf", d / "vers/b.pdf"}, {d / "a.docx", d / "vers/b.docx"}},
                                   refuse_le_docx);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur().code, DEPLACEMENT_REFUSE);
  // The third entry is the undoing: b.pdf goes back to the folder it came from, through the same
  // injected mover.
  EXPECT_EQ(faits, (std::vector<std::string>{"a.pdf>vers", "a.docx>vers", "b.pdf>" + d.chemin().filename().string()}));
  EXPECT_EQ(lire_fichier(d / "a.pdf"), "pdf");
  EXPECT_EQ(lire_fichier(d / "a.docx"), "docx");
  EXPECT_TRUE(fs::is_empty(d / "vers"));

  // The same pair moves once nothing refuses, which also shows that the failed attempt left
  // nothing in the way.
  ASSERT_TRUE(deplacer_ensemble({{d / "a.pdf", d / "vers/b.pdf"}, {d / "a.docx", d / "vers/b.docx"}},
                                [](const fs::path& de, const fs::path& vers) { return deplacer_un_fichier(de, vers); })
                  .ok());
  EXPECT_EQ(lire_fichier(d / "vers/b.pdf"), "pdf");
  EXPECT_EQ(lire_fichier(d / "vers/b.docx"), "docx");
}

}  // namespace
