/*
 * Checks what happens to paths a user drops: files and folders are accepted or refused with an
 * exact sentence, and zip archives are unpacked once into a folder named after their fingerprint.
 * The `Depots` fixture gives each test its own temporary folder and sends the unpacked files to
 * "extraits" below it. Small archives are built by `zipper`, and some are then altered by
 * `forger_l_entree` so that their headers disagree with their content. Most refusal tests compare
 * the full user message and many also look at the unpacking folder, so that neither partial output
 * nor work folders stay behind. The last tests have threads and a second process unpack the same
 * archive at once.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "knowledge/adapters/archive_zip.hpp"
#include "knowledge/knowledge.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/zip_d_essai.hpp"

namespace orvalin::knowledge {
namespace {

namespace fs = std::filesystem;
using soutien::EntreeZip;
using soutien::forger_l_entree;
using soutien::zipper;
using tests::DossierTemporaire;
using tests::ecrire_fichier;

const std::string PAS_LU = "ne contient aucun fichier que l'agent sait lire (formats lus : PDF, Word (.docx), Excel "
                           "(.xlsx), mails (.eml, .msg), texte et images (.png, .jpg))";
const std::string ABIME =
    "ce dossier compressé est abîmé et ne s'ouvre pas (téléchargement interrompu ?) ; téléchargez-le de nouveau, "
    "ou décompressez-le vous-même puis déposez le dossier";
const std::string SORTANTS = "ce dossier compressé contient des chemins qui sortent du dossier : refusé";

class Depots : public ::testing::Test {
 protected:
  // Default bounds apply unless a test lowers them, which lets a limit be reached with a few
  // hundred bytes.
  BilanDepot controler(const std::vector<std::string>& chemins, const BornesDeDepot& bornes = {}) {
    return controler_depots(chemins, extraits(), bornes);
  }
  fs::path extraits() const { return d / "extraits"; }
  // What the unpacking folder holds, lock files aside.
  std::vector<std::string> contenu_des_extraits() const {
    std::vector<std::string> noms;
    std::error_code ec;
    // The error code form gives an empty walk when the folder does not exist, so "nothing was
    // written" also holds if it was never created.
    for (const auto& e : fs::directory_iterator(extraits(), ec)) {
      const std::string nom = e.path().filename().string();
      // The length test guards the subtraction: for a name shorter than 7 characters it would wrap
      // around and substr would throw.
      if (nom.size() < 7 || nom.substr(nom.size() - 7) != ".verrou") noms.push_back(nom);
    }
    return noms;
  }
  // The placeholder equals none of the expected sentences, so a wrong number of refusals fails the
  // comparison without indexing an empty list.
  std::string seul_motif(const BilanDepot& b) {
    EXPECT_TRUE(b.deposes.empty());
    return b.refus.size() == 1 ? b.refus[0].motif : "(pas un seul refus)";
  }

  DossierTemporaire d;
};

// --- Files and folders ------------------------------------------------------------

TEST_F(Depots, chaque_chemin_refuse_donne_sa_phrase) {
  ecrire_fichier(d / "ancien.doc", "x");
  ecrire_fichier(d / "vieux.XLS", "x");
  ecrire_fichier(d / "diapo.pptx", "x");
  ecrire_fichier(d / "lettre.odt", "x");
  ecrire_fichier(d / "compte.ods", "x");
  ecrire_fichier(d / "plans.7z", "x");
  ecrire_fichier(d / "sauvegarde.tar", "x");
  ecrire_fichier(d / "outil.exe", "x");
  ecrire_fichier(d / "LISEZMOI", "x");
  ecrire_fichier(d / "gros.pdf", "");
  fs::resize_file(d / "gros.pdf", OCTETS_MAX + 1);  // sparse: nothing really written
  ASSERT_EQ(::mkfifo((d / "tube").c_str(), 0600), 0);
  // The link exists but its target does not, and it is reported in the same words as a missing
  // file.
  fs::create_symlink(d / "nulle-part.pdf", d / "lien-mort.pdf");

  struct Cas {
    std::string chemin;
    std::string nom;
    std::string motif;
  };
  const std::string formats = "(formats lus : " + std::string(FORMATS_DITS) + ")";
  // The name shown is the last part of the path with its case kept, while the extension is matched
  // without case, as "vieux.XLS" shows. "/" and "C:\" have no last part, so they are shown whole.
  const std::vector<Cas> cas{
      {(d / "absent.pdf").string(), "absent.pdf", "introuvable (déplacé ou supprimé ?)"},
      {(d / "lien-mort.pdf").string(), "lien-mort.pdf", "introuvable (déplacé ou supprimé ?)"},
      {"C:\\", "C:\\", "introuvable (déplacé ou supprimé ?)"},
      {"/", "/", "un disque entier ne se dépose pas : déposez le dossier du marché"},
      {(d / "tube").string(), "tube", "ni un fichier ni un dossier"},
      {"/dev/null", "null", "ni un fichier ni un dossier"},
      {(d / "ancien.doc").string(), "ancien.doc", "ancien format Word : ouvrez-le dans Word et enregistrez-le en .docx"},
      {(d / "vieux.XLS").string(), "vieux.XLS", "ancien format Excel : ouvrez-le dans Excel et enregistrez-le en .xlsx"},
      {(d / "diapo.pptx").string(), "diapo.pptx", "présentation PowerPoint : enregistrez-la en PDF (Fichier > Exporter)"},
      {(d / "lettre.odt").string(), "lettre.odt", "document LibreOffice : enregistrez-le en .docx ou en PDF"},
      {(d / "compte.ods").string(), "compte.ods", "classeur LibreOffice : enregistrez-le en .xlsx"},
      {(d / "plans.7z").string(), "plans.7z",
       "dossier compressé au format .7z : l'app n'ouvre que les .zip ; décompressez-le (clic droit > Extraire tout) "
       "puis déposez le dossier"},
      {(d / "sauvegarde.tar").string(), "sauvegarde.tar",
       "dossier compressé au format .tar : l'app n'ouvre que les .zip ; décompressez-le (clic droit > Extraire tout) "
       "puis déposez le dossier"},
      {(d / "outil.exe").string(), "outil.exe", "format .exe que l'agent ne sait pas lire " + formats},
      {(d / "LISEZMOI").string(), "LISEZMOI", "format sans extension que l'agent ne sait pas lire " + formats},
      {(d / "gros.pdf").string(), "gros.pdf", "trop volumineux pour être lu (plus de 50 Mo)"},
  };
  // Each path is submitted alone, so its refusal cannot be confused with another's and no warning
  // may come with it.
  for (const auto& c : cas) {
    const auto bilan = controler({c.chemin});
    ASSERT_EQ(bilan.refus.size(), 1u) << c.chemin;
    EXPECT_EQ(bilan.refus[0], (Refus{c.nom, c.motif})) << c.chemin;
    EXPECT_TRUE(bilan.deposes.empty() && bilan.avertissements.empty()) << c.chemin;
  }
}

TEST_F(Depots, accepte_les_fichiers_lisibles_et_garde_l_ordre_des_chemins) {
  ecrire_fichier(d / "CCTP.PDF", std::string(1000, 'x'));
  ecrire_fichier(d / "photo.jpeg", "jpg");
  ecrire_fichier(d / "limite.pdf", "");
  // The limit is inclusive: exactly OCTETS_MAX is accepted, while one byte more is refused in the
  // previous test.
  fs::resize_file(d / "limite.pdf", OCTETS_MAX);
  const auto bilan = controler({(d / "CCTP.PDF").string(), (d / "absent").string(), (d / "photo.jpeg").string(),
                                (d / "limite.pdf").string()});
  ASSERT_EQ(bilan.deposes.size(), 3u);
  // The last field stays empty for an ordinary file; it is filled with the archive's path for an
  // unpacked zip.
  EXPECT_EQ(bilan.deposes[0], (Depose{(d / "CCTP.PDF").string(), "CCTP.PDF", "file", 1000, std::nullopt}));
  EXPECT_EQ(bilan.deposes[1].nom, "photo.jpeg");
  EXPECT_EQ(bilan.deposes[2].taille, OCTETS_MAX);
  ASSERT_EQ(bilan.refus.size(), 1u);
  EXPECT_EQ(bilan.refus[0].nom, "absent");
}

TEST_F(Depots, regle_des_dossiers) {
  // An empty folder is accepted with size 0, whereas one that holds only unreadable files is
  // refused.
  fs::create_directories(d / "vide");
  ecrire_fichier(d / "exe" / "a.exe", "x");
  ecrire_fichier(d / "exe" / "b.exe", "x");
  ecrire_fichier(d / "mixte" / "cctp.pdf", std::string(300, 'p'));
  ecrire_fichier(d / "mixte" / "sous" / "note.txt", std::string(20, 't'));
  for (const char* n : {"a.exe", "b.exe", "c.exe"}) ecrire_fichier(d / "mixte" / "outils" / n, "x");
  ecrire_fichier(d / "mixte" / "LISEZMOI", "x");
  ecrire_fichier(d / "mixte" / ".cache" / "cache.exe", "x");  // hidden folders are skipped
  ecrire_fichier(d / "mixte" / "~$cctp.docx", "x");             // Word's lock file
  ecrire_fichier(d / "mixte" / ".DS_Store", "x");
  // Six archives are more than the message lists, so it ends its list with "…".
  for (int i = 1; i <= 6; ++i) ecrire_fichier(d / "mixte" / "zips" / ("lot" + std::to_string(i) + ".zip"), "x");

  // The trailing slash on the last path must not leave the folder with an empty name.
  const auto bilan = controler({(d / "vide").string(), (d / "exe").string(), (d / "mixte").string() + "/"});
  ASSERT_EQ(bilan.deposes.size(), 2u);
  EXPECT_EQ(bilan.deposes[0], (Depose{(d / "vide").string(), "vide", "folder", 0, std::nullopt}));
  EXPECT_EQ(bilan.deposes[1].nom, "mixte");
  EXPECT_EQ(bilan.deposes[1].genre, "folder");
  // Only readable files count towards the size: 300 for the PDF plus 20 for the note.
  EXPECT_EQ(bilan.deposes[1].taille, 320u);
  ASSERT_EQ(bilan.refus.size(), 1u);
  EXPECT_EQ(bilan.refus[0], (Refus{"exe", PAS_LU}));
  ASSERT_EQ(bilan.avertissements.size(), 1u);
  // Only the start and the end of the warning are compared, since the order in which a directory
  // is walked is not specified.
  const std::string& a = bilan.avertissements[0];
  EXPECT_EQ(a.rfind("mixte : dossiers compressés que l'agent n'ouvre pas ici (", 0), 0u) << a;
  // The four files are the three .exe and LISEZMOI. The hidden folder, the "~$" file and .DS_Store
  // are not counted.
  EXPECT_NE(a.find(" …) : déposez-les à part ; 4 fichier(s) que l'agent ne sait pas lire ((sans extension), .exe), "
                   "ignorés"),
            std::string::npos)
      << a;
}

TEST_F(Depots, le_parcours_ne_suit_aucun_lien_et_s_arrete_apres_ses_fichiers) {
  ecrire_fichier(d / "boucle" / "cctp.pdf", "pdf");
  // Following this link would send the walk round in circles, and the next one would lead it
  // across the whole disk.
  fs::create_directory_symlink(d / "boucle", d / "boucle" / "moi-meme");
  fs::create_directory_symlink("/", d / "boucle" / "racine");
  fs::create_symlink("/etc/hostname", d / "boucle" / "dehors.txt");
  // The name ends in .txt, so only a check of the file type keeps the pipe out; opening it for
  // reading could block.
  ASSERT_EQ(::mkfifo((d / "boucle" / "tube.txt").c_str(), 0600), 0);
  const auto boucle = controler({(d / "boucle").string()});
  ASSERT_EQ(boucle.deposes.size(), 1u);
  // Only the 3 bytes of the real PDF count, and the skipped links and pipe do not even cause a
  // warning.
  EXPECT_EQ(boucle.deposes[0].taille, 3u);
  EXPECT_TRUE(boucle.avertissements.empty());

  // 20,001 files: the first 20,000 are examined, the folder is accepted with the warning.
  for (int i = 0; i < 20'001; ++i) {
    const fs::path f = d / "vaste" / ("f" + std::to_string(i) + ".txt");
    if (i == 0) fs::create_directories(f.parent_path());
    ::close(::creat(f.c_str(), 0600));
  }
  const auto vaste = controler({(d / "vaste").string()});
  ASSERT_EQ(vaste.deposes.size(), 1u);
  ASSERT_EQ(vaste.avertissements.size(), 1u);
  EXPECT_EQ(vaste.avertissements[0],
            "vaste : dossier très vaste : seuls ses 20000 premiers fichiers ont été examinés (l'agent peut lire le "
            "reste, mais déposez de préférence le dossier du marché lui-même)");
  // With one file fewer the folder holds exactly 20,000, which is within the limit, so the warning
  // must disappear.
  fs::remove(d / "vaste" / "f0.txt");
  EXPECT_TRUE(controler({(d / "vaste").string()}).avertissements.empty());
}

// --- Archives -----------------------------------------------------------------------

TEST_F(Depots, une_archive_est_decompressee_une_fois_par_empreinte) {
  const fs::path zip = d / "DCE lot 2.zip";
  // The third field marks a folder entry, which has to be created on disk even though it is empty.
  zipper(zip, {{"Pièces/CCTP.pdf", std::string(5000, 'c')},
               {"Pièces/vide/", "", true},
               {"outil.exe", "x"}});
  const auto premier = controler({zip.string()});
  ASSERT_EQ(premier.deposes.size(), 1u) << (premier.refus.empty() ? "" : premier.refus[0].motif);
  const Depose& depose = premier.deposes[0];
  // The target is named from the archive's stem and its fingerprint, so two archives with the same
  // name do not share a folder.
  const fs::path cible = extraits() / ("DCE lot 2-" + empreinte_d_archive(zip));
  // The deposit points to the unpacked folder but shows the archive's name, and keeps the
  // archive's path in its last field. The .exe is left out of the 5000 bytes.
  EXPECT_EQ(depose, (Depose{cible.string(), "DCE lot 2.zip", "folder", 5000, zip.string()}));
  EXPECT_EQ(tests::lire_fichier(cible / "Pièces" / "CCTP.pdf"), std::string(5000, 'c'));
  EXPECT_TRUE(fs::is_directory(cible / "Pièces" / "vide"));
  EXPECT_TRUE(fs::exists(cible / MARQUE_COMPLETE));
  EXPECT_EQ(premier.avertissements,
            std::vector<std::string>{"DCE lot 2.zip : 1 fichier(s) que l'agent ne sait pas lire (.exe), ignorés"});
  EXPECT_EQ(contenu_des_extraits(), std::vector<std::string>{cible.filename().string()});

  // Reused without reading the archive again nor walking its folder: a file
  // added since is still there, and the first walk's findings are served.
  ecrire_fichier(cible / "ajout.txt", "a");
  const auto second = controler({zip.string()});
  EXPECT_EQ(second.deposes, premier.deposes);
  EXPECT_EQ(second.avertissements, premier.avertissements);
  EXPECT_TRUE(fs::exists(cible / "ajout.txt"));

  // Touched: a new fingerprint, a new folder.
  fs::last_write_time(zip, fs::last_write_time(zip) + std::chrono::seconds(5));
  const auto touche = controler({zip.string()});
  ASSERT_EQ(touche.deposes.size(), 1u);
  EXPECT_NE(touche.deposes[0].chemin, cible.string());
  EXPECT_FALSE(fs::exists(fs::path(touche.deposes[0].chemin) / "ajout.txt"));
}

TEST_F(Depots, les_noms_sans_drapeau_utf8_sont_lus_en_page_850_puis_437) {
  // Byte 82 is "é" in both code pages, so the next line, where they differ, is the one that shows
  // 850 being tried first.
  EXPECT_EQ(adapters::nom_d_entree("caf\x82.pdf", false), "café.pdf");
  EXPECT_EQ(adapters::nom_d_entree("\xB7 faire.pdf", false), "À faire.pdf");  // 850, where 437 has "╖"
  EXPECT_EQ(adapters::nom_d_entree("caf\xC3\xA9.pdf", true), "café.pdf");

  const fs::path zip = d / "explorateur.zip";
  // The raw name and the UTF-8 one sit in the same archive, so the decoding has to be chosen entry
  // by entry.
  zipper(zip, {{.nom = "M\x82moire \xB7 rendre.pdf", .contenu = "m", .nom_brut = true},
               {.nom = "Été.txt", .contenu = "e"}});
  const auto bilan = controler({zip.string()});
  ASSERT_EQ(bilan.deposes.size(), 1u);
  const fs::path dossier = bilan.deposes[0].chemin;
  EXPECT_TRUE(fs::exists(dossier / "Mémoire À rendre.pdf"));
  EXPECT_TRUE(fs::exists(dossier / "Été.txt"));
}

TEST_F(Depots, archives_refusees_sur_leur_repertoire_sans_rien_ecrire) {
  struct Cas {
    std::string nom;
    std::vector<EntreeZip> entrees;
    std::string motif;
  };
  std::vector<EntreeZip> trop;
  // The loop runs to 5,000 inclusive, which makes 5,001 entries, one above the limit.
  for (int i = 0; i <= 5'000; ++i) trop.push_back({.nom = "f" + std::to_string(i) + ".txt", .methode = ZIP_CM_STORE});
  // One entry of 921,600 zero bytes plus 4,999 empty ones makes exactly 5,000, the largest count
  // accepted.
  std::vector<EntreeZip> juste{{"zeros.txt", std::string(900 << 10, '\0')}};
  for (int i = 1; i < 5'000; ++i) juste.push_back({.nom = "f" + std::to_string(i) + ".txt", .methode = ZIP_CM_STORE});
  // One bad path refuses the whole archive, even after a good entry such as "a.txt". In "profond"
  // the path goes down two levels and up three, so it ends outside. Backslashes and drive letters
  // count as path syntax although the tests run on a POSIX system.
  const std::vector<Cas> cas{
      {"remonte", {{"a.txt", "a"}, {"../a.pdf", "x"}}, SORTANTS},
      {"lecteur", {{"C:/a.pdf", "x"}}, SORTANTS},
      {"absolu", {{"/abs", "x"}}, SORTANTS},
      {"windows", {{"..\\a", "x"}}, SORTANTS},
      {"profond", {{"a/b/../../../c.txt", "x"}}, SORTANTS},
      {"bombe", {{"zeros.txt", std::string(2 << 20, '\0')}}, "taux de compression anormal (archive piégée ?) : refusé"},
      {"trop", trop, "trop de fichiers dans ce dossier compressé (plus de 5000)"},
  };
  for (const auto& c : cas) {
    const fs::path zip = d / (c.nom + ".zip");
    zipper(zip, c.entrees);
    EXPECT_EQ(seul_motif(controler({zip.string()})), c.motif) << c.nom;
    // These cases are decided from the archive's directory, before unpacking, so nothing may have
    // been created.
    EXPECT_TRUE(contenu_des_extraits().empty()) << c.nom;
  }
  // Under the bounds: 5,000 entries, and a 900 KiB entry however well it compresses.
  const fs::path limite = d / "limite.zip";
  zipper(limite, juste);
  EXPECT_EQ(controler({limite.string()}).deposes.size(), 1u);

  // Declared sizes over the unpacked bound.
  const fs::path gros = d / "gros.zip";
  // The two entries declare 1,200 bytes together against a bound of 1,000. Each would pass alone,
  // so the check must use the total. The message says "0 Mo" because the bound is far below one
  // megabyte.
  zipper(gros, {{"a.txt", std::string(600, 'a'), false, false, ZIP_CM_STORE},
                {"b.txt", std::string(600, 'b'), false, false, ZIP_CM_STORE}});
  BornesDeDepot bornes;
  bornes.octets_decompresses = 1000;
  EXPECT_EQ(seul_motif(controler({gros.string()}, bornes)), "trop volumineux une fois décompressé (plus de 0 Mo)");
}

TEST_F(Depots, archives_abimees_chiffrees_ou_menteuses) {
  const fs::path chiffree = d / "chiffree.zip";
  zipper(chiffree, {{"a.txt", "secret"}});
  // Bit 0 of a zip entry's flags means that it is encrypted; the data itself is left as it was.
  forger_l_entree(chiffree, 0x0001);
  EXPECT_EQ(seul_motif(controler({chiffree.string()})),
            "ce dossier compressé est protégé par un mot de passe : décompressez-le vous-même");

  const fs::path tronquee = d / "tronquee.zip";
  zipper(tronquee, {{"a.txt", std::string(4000, 'a')}, {"b.pdf", std::string(4000, 'b')}});
  // A zip keeps its directory at the end, so cutting the second half removes the part needed to
  // open it.
  fs::resize_file(tronquee, fs::file_size(tronquee) / 2);
  EXPECT_EQ(seul_motif(controler({tronquee.string()})), ABIME);

  const fs::path pas_zip = d / "texte.zip";
  ecrire_fichier(pas_zip, "ceci n'est pas une archive");
  EXPECT_EQ(seul_motif(controler({pas_zip.string()})), ABIME);

  // An entry that inflates past the size its headers declare (small enough to pass the ratio check).
  const fs::path menteuse = d / "menteuse.zip";
  zipper(menteuse, {{"a.txt", std::string(3 << 20, 'a')}});
  // The headers now declare 1,000 bytes for an entry that inflates to 3 MiB, which only shows
  // while unpacking.
  forger_l_entree(menteuse, 0, 1000);
  EXPECT_EQ(seul_motif(controler({menteuse.string()})), ABIME);

  // Past the unpacked bound while writing, though the declared sizes were within it.
  const fs::path grossit = d / "grossit.zip";
  zipper(grossit, {{"a.txt", std::string(4000, 'a')}});
  // Declaring 10 bytes gets past the bound of 100 on the directory check, so the real 4,000 bytes
  // have to be caught during writing.
  forger_l_entree(grossit, 0, 10);
  BornesDeDepot bornes;
  bornes.octets_decompresses = 100;
  const std::string motif = seul_motif(controler({grossit.string()}, bornes));
  // Either message is accepted, since the size mismatch and the bound can both stop the writing.
  EXPECT_TRUE(motif == ABIME || motif == "trop volumineux une fois décompressé") << motif;
  // The unpacking folder is shared by the archives of this test, so this also covers what the
  // earlier refusals might have left.
  EXPECT_TRUE(contenu_des_extraits().empty());
}

TEST_F(Depots, liens_et_peripheriques_d_une_archive_deviennent_des_fichiers_ordinaires) {
  const fs::path zip = d / "liens.zip";
  // The archive stores a link's target as its content, so the link comes out as a text file
  // containing that path.
  zipper(zip, {{.nom = "lien.txt", .contenu = "/etc/passwd", .mode_unix = S_IFLNK | 0777},
               {.nom = "prive.txt", .contenu = "p", .mode_unix = S_IFREG | 04777},
               {.nom = "tube.txt", .contenu = "", .mode_unix = S_IFIFO | 0666},
               {"cctp.pdf", "pdf"}});
  const auto bilan = controler({zip.string()});
  ASSERT_EQ(bilan.deposes.size(), 1u) << (bilan.refus.empty() ? "" : bilan.refus[0].motif);
  const fs::path dossier = bilan.deposes[0].chemin;
  for (const char* nom : {"lien.txt", "prive.txt", "tube.txt"}) {
    // symlink_status looks at the entry itself; plain status would follow a link and could report
    // a regular file.
    EXPECT_EQ(fs::symlink_status(dossier / nom).type(), fs::file_type::regular) << nom;
  }
  EXPECT_EQ(tests::lire_fichier(dossier / "lien.txt"), "/etc/passwd");
  struct stat etat {};
  ASSERT_EQ(::stat((dossier / "prive.txt").c_str(), &etat), 0);
  // Mode 04777 carries the setuid and execute bits, and neither may reach the disk.
  EXPECT_EQ(etat.st_mode & (S_ISUID | S_IXUSR | S_IXGRP | S_IXOTH), 0u);
}

TEST_F(Depots, une_archive_sans_rien_de_lisible_est_refusee_et_son_dossier_retire) {
  const fs::path zip = d / "outils.zip";
  zipper(zip, {{"a.exe", "x"}, {"b.exe", "y"}});
  EXPECT_EQ(seul_motif(controler({zip.string()})), PAS_LU);
  EXPECT_TRUE(contenu_des_extraits().empty());
  const fs::path vide = d / "vide.zip";
  // An archive holding only an empty folder is refused, unlike an empty folder dropped directly.
  zipper(vide, {{"rien/", "", true}});
  EXPECT_EQ(seul_motif(controler({vide.string()})), PAS_LU);
  EXPECT_TRUE(contenu_des_extraits().empty());
}

TEST_F(Depots, un_reste_d_extraction_interrompue_est_remplace) {
  const fs::path zip = d / "lot.zip";
  zipper(zip, {{"cctp.pdf", "pdf"}});
  const std::string empreinte = empreinte_d_archive(zip);
  // A crash mid-unpacking left its work folder, and a target without its marker.
  ecrire_fichier(extraits() / ("." + empreinte + "-en-cours") / "moitie.pdf", "m");
  // This target has the right name but lacks the completion marker, so it must be rebuilt and not
  // reused.
  ecrire_fichier(extraits() / ("lot-" + empreinte) / "vieux.pdf", "v");
  const auto bilan = controler({zip.string()});
  ASSERT_EQ(bilan.deposes.size(), 1u);
  const fs::path cible = bilan.deposes[0].chemin;
  EXPECT_TRUE(fs::exists(cible / "cctp.pdf"));
  EXPECT_FALSE(fs::exists(cible / "vieux.pdf"));
  // The comparison is on the whole listing, so the leftover work folder must be gone as well.
  EXPECT_EQ(contenu_des_extraits(), std::vector<std::string>{cible.filename().string()});
}

TEST_F(Depots, la_meme_archive_deposee_plusieurs_fois_a_la_fois_est_decompressee_entiere) {
  const fs::path zip = d / "commun.zip";
  std::vector<EntreeZip> entrees;
  // 200 files of 20,000 bytes make the unpacking long enough for the calls to overlap, and give a
  // known total of 4,000,000 bytes.
  for (int i = 0; i < 200; ++i) entrees.push_back({"p" + std::to_string(i) + ".txt", std::string(20'000, 'a' + i % 26)});
  zipper(zip, entrees);
  constexpr int N = 6;
  // The vector gets its full size up front and each thread writes its own slot, so no lock is
  // needed here.
  std::vector<BilanDepot> bilans(N);
  std::vector<std::thread> fils;
  // The index is captured by value because the loop goes on changing it while the threads run.
  for (int i = 0; i < N; ++i) fils.emplace_back([&, i] { bilans[i] = controler({zip.string()}); });
  for (auto& f : fils) f.join();
  for (const auto& b : bilans) {
    ASSERT_EQ(b.deposes.size(), 1u) << (b.refus.empty() ? "" : b.refus[0].motif);
    EXPECT_EQ(b.deposes[0].chemin, bilans[0].deposes[0].chemin);
    // A call that returned before the unpacking was finished would see a smaller size.
    EXPECT_EQ(b.deposes[0].taille, 200u * 20'000u);
  }
  EXPECT_EQ(contenu_des_extraits(), std::vector<std::string>{fs::path(bilans[0].deposes[0].chemin).filename().string()});

  // Another process checking the same archive at the same time waits its turn too.
  fs::remove_all(bilans[0].deposes[0].chemin);
  // The threads were joined before this point; after a fork only the calling thread exists in the
  // child, and a lock held by another would stay held.
  const pid_t enfant = ::fork();
  // The child reports through its exit code, because gtest failures recorded there would not reach
  // the parent. _exit skips destructors, so the child does not clean up what the parent still
  // uses.
  if (enfant == 0) {
    const auto b = controler_depots({zip.string()}, extraits());
    ::_exit(b.deposes.size() == 1 && b.deposes[0].taille == 200u * 20'000u ? 0 : 1);
  }
  const auto ici = controler({zip.string()});
  int statut = 0;
  // Waiting for the child before the last checks means that both processes have finished with the
  // folder when it is listed.
  ASSERT_EQ(::waitpid(enfant, &statut, 0), enfant);
  EXPECT_TRUE(WIFEXITED(statut) && WEXITSTATUS(statut) == 0);
  ASSERT_EQ(ici.deposes.size(), 1u);
  EXPECT_EQ(ici.deposes[0].taille, 200u * 20'000u);
  EXPECT_EQ(contenu_des_extraits().size(), 1u);
}

TEST_F(Depots, un_dossier_d_extraction_impossible_a_creer_refuse_l_archive) {
  const fs::path zip = d / "lot.zip";
  zipper(zip, {{"cctp.pdf", "pdf"}});
  // A regular file stands where a parent folder is needed, so creating the folder fails whatever
  // the user's rights, even for root.
  ecrire_fichier(d / "fichier", "pas un dossier");
  const auto bilan = controler_depots({zip.string()}, d / "fichier" / "extraits");
  ASSERT_EQ(bilan.refus.size(), 1u);
  // Only the beginning is compared, so the test does not depend on the detail given in the
  // parentheses.
  EXPECT_EQ(bilan.refus[0].motif.rfind("décompression impossible (", 0), 0u) << bilan.refus[0].motif;
}

}  // namespace
}  // namespace orvalin::knowledge
