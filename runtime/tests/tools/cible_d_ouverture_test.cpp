// What a click on a produced file opens: the file, or its folder for every
// kind that would run code, the Windows list and this desktop's launchers alike.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/dossier_temporaire.hpp"
#include "tools/tools.hpp"

namespace orvalin::tools {
namespace {

namespace fs = std::filesystem;

TEST(CibleDOuverture, le_fichier_meme_ou_son_dossier_selon_l_extension) {
  struct Cas {
    const char* chemin;
    const char* attendu;
  };
  const Cas cas[] = {
      {"/d/devis.pdf", "/d/devis.pdf"},     {"/d/devis.docx", "/d/devis.docx"}, {"/d/DEVIS.PDF", "/d/DEVIS.PDF"},
      {"/d/script.ps1", "/d"},              {"/d/budget.xlsm", "/d"},           {"/d/setup.EXE", "/d"},
      {"/d/Makefile", "/d"},                {"/d/.bashrc", "/d"},               {"/d/fin.", "/d"},
      {"/d/outil.pyw", "/d"},               {"/d/a.pyz", "/d"},                 {"/d/a.ps1xml", "/d"},
      {"/d/disque.vhd", "/d"},              {"/d/a.xll", "/d"},                 {"/d/a.website", "/d"},
      {"/d/a.tmp", "/d"},                   {"/d/a.sh", "/d"},                  {"/d/a.desktop", "/d"},
      {"/d/a.AppImage", "/d"},              {"/d/installe.run", "/d"},          {"/d/archive.tar.gz", "/d/archive.tar.gz"},
  };
  for (const auto& c : cas) EXPECT_EQ(cible_d_ouverture(c.chemin), c.attendu) << c.chemin;
}

TEST(CibleDOuverture, chaque_extension_executable_ouvre_le_dossier_en_toute_casse) {
  EXPECT_EQ(EXTENSIONS_EXECUTABLES.size(), 130U);
  for (const auto e : EXTENSIONS_EXECUTABLES) {
    std::string majuscule(e);
    for (char& c : majuscule) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(cible_d_ouverture("/d/f." + std::string(e)), "/d") << e;
    EXPECT_EQ(cible_d_ouverture("/d/f." + majuscule), "/d") << majuscule;
  }
}

TEST(CibleDOuverture, un_fichier_au_bit_d_execution_ouvre_son_dossier) {
  tests::DossierTemporaire d;
  tests::ecrire_fichier(d / "rapport.txt", "#!/bin/sh\n");
  EXPECT_EQ(cible_d_ouverture((d / "rapport.txt").string()), (d / "rapport.txt").string());
  fs::permissions(d / "rapport.txt", fs::perms::owner_exec, fs::perm_options::add);
  EXPECT_EQ(cible_d_ouverture((d / "rapport.txt").string()), d.chemin().string());
}

}  // namespace
}  // namespace orvalin::tools
