#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>

#include "commun/commun.hpp"
#include "support/dossier_temporaire.hpp"

namespace orvalin::commun {
namespace {
namespace fs = std::filesystem;
using tests::DossierTemporaire;
using tests::lire_fichier;

std::size_t nombre_d_entrees(const fs::path& dossier) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(dossier), fs::directory_iterator()));
}

TEST(EcritureAtomique, ecrit_un_nouveau_fichier_et_cree_ses_dossiers) {
  DossierTemporaire d;
  const fs::path cible = d / "a" / "b" / "f.json";
  ASSERT_TRUE(ecrire_atomiquement(cible, "contenu\n").ok());
  EXPECT_EQ(lire_fichier(cible), "contenu\n");
  EXPECT_EQ(nombre_d_entrees(cible.parent_path()), 1u);
}

TEST(EcritureAtomique, un_fichier_remplace_garde_ses_droits_un_nouveau_suit_l_umask) {
  DossierTemporaire d;
  const fs::path cible = d / "f.txt";
  tests::ecrire_fichier(cible, "ancien");
  ::chmod(cible.c_str(), 0600);
  ASSERT_TRUE(ecrire_atomiquement(cible, "nouveau").ok());
  struct stat s {};
  ::stat(cible.c_str(), &s);
  EXPECT_EQ(s.st_mode & 0777, 0600u);

  const mode_t ancien_umask = ::umask(027);
  ASSERT_TRUE(ecrire_atomiquement(d / "g.txt", "x").ok());
  ::umask(ancien_umask);
  ::stat((d / "g.txt").c_str(), &s);
  EXPECT_EQ(s.st_mode & 0777, 0640u);
}

TEST(EcritureAtomique, un_echec_a_chaque_etape_laisse_l_ancien_contenu_entier) {
  enum class Etape { ecriture, ecriture_partielle, synchronisation, renommage };
  for (Etape etape : {Etape::ecriture, Etape::ecriture_partielle, Etape::synchronisation, Etape::renommage}) {
    SCOPED_TRACE(static_cast<int>(etape));
    DossierTemporaire d;
    const fs::path cible = d / "registre.json";
    tests::ecrire_fichier(cible, "ancien contenu entier");

    AppelsFichier appels = AppelsFichier::du_systeme();
    int ecritures = 0;
    if (etape == Etape::ecriture) {
      appels.ecrire = [](int, const void*, std::size_t) -> ssize_t { errno = ENOSPC; return -1; };
    } else if (etape == Etape::ecriture_partielle) {
      // The first chunk lands, the disk fills up on the second.
      appels.ecrire = [&ecritures](int fd, const void* p, std::size_t n) -> ssize_t {
        if (ecritures++ == 0) return ::write(fd, p, n / 2);
        errno = ENOSPC;
        return -1;
      };
    } else if (etape == Etape::synchronisation) {
      appels.synchroniser = [](int) { errno = EIO; return -1; };
    } else {
      appels.renommer = [](const char*, const char*) { errno = EXDEV; return -1; };
    }
    auto r = ecrire_atomiquement(cible, std::string(10000, 'n'), appels);
    ASSERT_FALSE(r.ok());
    // Callers tell a full disk to the user in those words.
    const bool plein = etape == Etape::ecriture || etape == Etape::ecriture_partielle;
    EXPECT_EQ(r.erreur().code, plein ? "disque_plein" : "ecriture_impossible");
    EXPECT_EQ(lire_fichier(cible), "ancien contenu entier");
    EXPECT_EQ(nombre_d_entrees(d.chemin()), 1u) << "le fichier temporaire doit disparaître";
  }
}

TEST(EcritureAtomique, refuse_d_ecrire_sur_un_dossier) {
  DossierTemporaire d;
  fs::create_directory(d / "dossier");
  auto r = ecrire_atomiquement(d / "dossier", "x");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(fs::is_directory(d / "dossier"));
}

TEST(EcritureAtomique, enregistre_le_json_stocke_en_utf8) {
  DossierTemporaire d;
  JsonOrdonne v;
  v["version"] = 2;
  v["nom"] = "Société Générale du Bâtiment";
  ASSERT_TRUE(enregistrer_json(d / "r.json", v).ok());
  EXPECT_EQ(lire_fichier(d / "r.json"), "{\n  \"version\": 2,\n  \"nom\": \"Société Générale du Bâtiment\"\n}\n");
}


namespace {

int droits_de(const fs::path& chemin) {
  struct stat s {};
  ::lstat(chemin.c_str(), &s);
  return static_cast<int>(s.st_mode & 0777);
}

void vieillir(const fs::path& chemin) {
  fs::last_write_time(chemin, fs::file_time_type::clock::now() - std::chrono::hours(2));
}

}  // namespace

// The user's data is readable by the user alone, whatever the umask: new files
// 0600 in new folders 0700; a file that exists keeps the bits it had.
TEST(EcritureAtomique, les_donnees_privees_sont_au_seul_proprietaire) {
  DossierTemporaire d;
  const mode_t ancien = ::umask(022);
  ASSERT_TRUE(ecrire_atomiquement(d / "conversations/c1/messages.json", "[]", AppelsFichier::du_systeme(),
                                  std::nullopt, Droits::PRIVES)
                  .ok());
  tests::ecrire_fichier(d / "partage.txt", "x");
  fs::permissions(d / "partage.txt", fs::perms(0644));
  ASSERT_TRUE(ecrire_atomiquement(d / "partage.txt", "y", AppelsFichier::du_systeme(), std::nullopt, Droits::PRIVES).ok());
  ::umask(ancien);

  EXPECT_EQ(droits_de(d / "conversations"), 0700);
  EXPECT_EQ(droits_de(d / "conversations/c1"), 0700);
  EXPECT_EQ(droits_de(d / "conversations/c1/messages.json"), 0600);
  EXPECT_EQ(droits_de(d / "partage.txt"), 0644);
}

TEST(EcritureAtomique, restreindre_un_dossier_ne_touche_ni_son_contenu_ni_un_lien) {
  DossierTemporaire d;
  tests::ecrire_fichier(d / "racine/a.json", "{}");
  fs::permissions(d / "racine", fs::perms(0755));
  fs::permissions(d / "racine/a.json", fs::perms(0644));
  fs::create_directory(d / "ailleurs");
  fs::permissions(d / "ailleurs", fs::perms(0755));
  fs::create_directory_symlink(d / "ailleurs", d / "lien");

  std::error_code ec;
  restreindre_au_proprietaire(d / "racine", ec);
  EXPECT_FALSE(ec);
  restreindre_au_proprietaire(d / "lien", ec);
  EXPECT_FALSE(ec);

  EXPECT_EQ(droits_de(d / "racine"), 0700);
  EXPECT_EQ(droits_de(d / "racine/a.json"), 0644);
  EXPECT_EQ(lire_fichier(d / "racine/a.json"), "{}");
  EXPECT_EQ(droits_de(d / "ailleurs"), 0755);
}

// A process killed between its temporary file and the rename left that file:
// the next write in the folder removes it. A younger one may be another
// process's write under way, and names that are not the write's own are the
// user's: both stay.
TEST(EcritureAtomique, la_premiere_ecriture_dans_un_dossier_retire_les_restes_d_un_arret_brutal) {
  DossierTemporaire d;
  const std::vector<std::string> restes{".conversation.json.tmp-0123456789ab", ".messages.json.tmp-abcdef012345"};
  const std::vector<std::string> gardes{".messages.json.tmp-ABCDEF012345", ".notes.tmp-12", "brouillon.tmp-0123456789ab",
                                        "reglages.0123456789ab.tmp"};
  for (const auto& nom : restes) {
    tests::ecrire_fichier(d / nom, "à moitié");
    vieillir(d / nom);
  }
  for (const auto& nom : gardes) {
    tests::ecrire_fichier(d / nom, "à l'utilisateur");
    vieillir(d / nom);
  }
  tests::ecrire_fichier(d / ".autre.json.tmp-fedcba987654", "écriture en cours ailleurs");

  ASSERT_TRUE(ecrire_atomiquement(d / "conversation.json", "{}").ok());

  for (const auto& nom : restes) EXPECT_FALSE(fs::exists(d / nom)) << nom;
  for (const auto& nom : gardes) EXPECT_TRUE(fs::exists(d / nom)) << nom;
  EXPECT_TRUE(fs::exists(d / ".autre.json.tmp-fedcba987654"));

  // A caller's own form of temporary name is cleaned the same way.
  DossierTemporaire e;
  tests::ecrire_fichier(e / "reglages.0123456789ab.tmp", "{");
  vieillir(e / "reglages.0123456789ab.tmp");
  ASSERT_TRUE(ecrire_atomiquement(e / "reglages.json", "{}", AppelsFichier::du_systeme(), NomTemporaire{"reglages.", ".tmp"}).ok());
  EXPECT_FALSE(fs::exists(e / "reglages.0123456789ab.tmp"));
  EXPECT_EQ(nombre_d_entrees(e.chemin()), 1u);
}

}  // namespace
}  // namespace orvalin::commun
