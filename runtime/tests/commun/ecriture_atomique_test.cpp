#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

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
    EXPECT_EQ(r.erreur().code, "ecriture_impossible");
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

}  // namespace
}  // namespace orvalin::commun
