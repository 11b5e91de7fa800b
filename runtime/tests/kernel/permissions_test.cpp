/*
 * Checks how a path is judged for reading, writing or execution, in three stages. The pure rules
 * come first, called on plain text with an explicit dialect. Then Permissions runs over a lexical
 * Windows resolver, which lets drive letters and backslashes be tested on this system. Last, a
 * fixture uses the real resolver on a temporary folder, so that links and missing files count. In
 * the last two, autoriser and refuser change the state, and verifier resolves a path and returns a
 * Decision: granted or not, the reason, and the grant that settled it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kernel/adapters/chemins.hpp"
#include "kernel/kernel.hpp"
#include "support/dossier_temporaire.hpp"

namespace orvalin::kernel::domain {
// Readable failures.
void PrintTo(const Decision& d, std::ostream* os) {
  *os << "{" << (d.accordee ? "accordée" : "refusée") << ", " << texte_de_motif(d.motif) << ", "
      << d.dossier.value_or("(aucun)") << "}";
}
}  // namespace orvalin::kernel::domain

namespace {

namespace fs = std::filesystem;
namespace dom = orvalin::kernel::domain;
using orvalin::kernel::CadreDesPermissions;
using orvalin::kernel::Decision;
using orvalin::kernel::Dialecte;
using orvalin::kernel::DossierAutorise;
using orvalin::kernel::Motif;
using orvalin::kernel::Niveau;
using orvalin::kernel::Permissions;
using orvalin::tests::DossierTemporaire;
using orvalin::tests::ecrire_fichier;

// The levels rise in this order, and a grant at one of them covers those before it.
constexpr Niveau L = Niveau::LECTURE;
constexpr Niveau E = Niveau::ECRITURE;
constexpr Niveau X = Niveau::EXECUTION;
constexpr Dialecte WIN = Dialecte::WINDOWS;
constexpr Dialecte POSIX = Dialecte::POSIX;

// Windows paths cannot be resolved on this system: ".." and "." are followed
// lexically, "/" becomes "\", and a few links are declared by the test.
struct ResolveurWindows {
  // Maps the start of a path to its replacement. The comparison is case-sensitive and comes after
  // "/" has become "\", so keys must be written with backslashes.
  std::map<std::string, std::string> liens{};

  // The case of the letters is kept, so "c:/A/" comes out as "c:\A"; ignoring case is left to the
  // rules under test. For example "C:\b\sous\.." gives the components b, sous and "..", the last
  // removes sous, and the result is "C:\b".
  fs::path operator()(const fs::path& p) const {
    std::string s = p.string();
    std::replace(s.begin(), s.end(), '/', '\\');
    for (const auto& [lien, cible] : liens)
      if (s.rfind(lien, 0) == 0) s = cible + s.substr(lien.size());
    // The first two characters are taken to be the drive. The text must have at least two, since
    // substr(2) throws std::out_of_range on anything shorter.
    std::string lecteur = s.substr(0, 2);
    std::vector<std::string> pile;
    for (const std::string& c : dom::composantes(s.substr(2), WIN)) {
      if (c == ".") continue;
      if (c == "..") {
        // At the root there is nothing to remove, so ".." stays at the root, as it does on a real
        // drive.
        if (!pile.empty()) pile.pop_back();
        continue;
      }
      pile.push_back(c);
    }
    std::string sortie = lecteur + "\\";
    // The separator goes between components only: the drive root keeps its backslash, and no other
    // path ends with one.
    for (std::size_t i = 0; i < pile.size(); ++i) sortie += (i ? "\\" : "") + pile[i];
    return sortie;
  }
};

CadreDesPermissions cadre_windows(std::map<std::string, std::string> env = {},
                                  std::optional<fs::path> programme = std::nullopt) {
  CadreDesPermissions cadre;
  cadre.dialecte = WIN;
  // The map is copied into the closure, so the frame stays usable after the argument is gone. A
  // test that must change the variables later replaces this function with one that captures by
  // reference.
  cadre.environnement = [env] { return env; };
  cadre.dossier_du_programme = std::move(programme);
  return cadre;
}

// --- Pure rules -------------------------------------------------------------

struct CasChemin {
  // A C string ends at its first NUL, so a path with a NUL inside cannot be a row of these tables.
  // That case is built apart with an explicit length: 15 characters, the NUL, then 11 more, 27 in
  // all.
  const char* chemin;
  Dialecte dialecte;
  bool attendu;
};

// On Windows a device name counts whatever its case or extension (aux.txt, Lpt9.log), but only as
// the whole stem: com10 and auxiliaire.txt are ordinary. A colon is accepted after the drive
// letter alone. A component of three or more dots is suspect, ".." is not. POSIX keeps the rules
// on dots and on a leading "//", while colons and device names become plain names there.
TEST(PermissionsRegles, reconnait_les_chemins_suspects_dans_chaque_dialecte) {
  const std::vector<CasChemin> cas{
      {"\\\\serveur\\partage\\devis.pdf", WIN, true},
      {"//serveur/partage/devis.pdf", WIN, true},
      {"\\/serveur/partage", WIN, true},
      {"\\\\?\\C:\\a", WIN, true},
      {"C:\\chantier\\devis.pdf:flux", WIN, true},
      {"C:\\chantier\\D:\\x", WIN, true},
      {"C:\\chantier\\nul", WIN, true},
      {"C:\\chantier\\aux.txt", WIN, true},
      {"C:\\chantier\\COM1", WIN, true},
      {"C:\\chantier\\Lpt9.log", WIN, true},
      {"C:\\chantier\\...\\devis.pdf", WIN, true},
      {"C:\\chantier\\....", WIN, true},
      {"C:\\chantier\\auxiliaire.txt", WIN, false},
      {"C:\\chantier\\com10", WIN, false},
      {"C:\\chantier\\..\\devis.pdf", WIN, false},
      {"C:\\chantier\\.devis", WIN, false},
      {"C:/chantier/devis.pdf", WIN, false},
      {"//serveur/partage", POSIX, true},
      {"/chantier/.../devis.pdf", POSIX, true},
      {"/chantier/devis:2024.pdf", POSIX, false},
      {"/chantier/nul", POSIX, false},
      {"/chantier/aux.txt", POSIX, false},
      {"/chantier/../devis.pdf", POSIX, false},
      {"/chantier/a\\\\b", POSIX, false},
  };
  for (const CasChemin& c : cas)
    EXPECT_EQ(dom::est_suspect(c.chemin, c.dialecte), c.attendu) << c.chemin;
  // A NUL would cut the path short in the system call that opens it.
  EXPECT_TRUE(dom::est_suspect(std::string("/chantier/a.txt\0/etc/passwd", 27), POSIX));
}

// The patterns are tried on each component, so "config" is secret because it sits under ".git".
// They are not simple prefixes: ".env.local" matches, ".envrc" does not. On Windows case is
// ignored, as ".ENV" and "Signature.PFX" show.
TEST(PermissionsRegles, reconnait_les_fichiers_de_secrets_dans_toute_composante) {
  const std::vector<CasChemin> cas{
      {"C:\\projet\\.git\\config", WIN, true},
      {"C:\\projet\\.env.local", WIN, true},
      {"C:\\projet\\.ENV", WIN, true},
      {"C:\\projet\\certificat.pem", WIN, true},
      {"C:\\projet\\Signature.PFX", WIN, true},
      {"C:\\projet\\id_rsa.pub", WIN, true},
      {"C:\\projet\\credentials.json", WIN, true},
      {"C:/projet/.mcp.json", WIN, true},
      {"C:\\projet\\environnement.txt", WIN, false},
      {"C:\\projet\\.envrc", WIN, false},
      {"C:\\projet\\cles.txt", WIN, false},
      {"/home/u/.ssh/known_hosts", POSIX, true},
      {"/home/u/projet/.aws/config", POSIX, true},
      {"/home/u/Projet.key", POSIX, true},
      {"/home/u/.netrc", POSIX, true},
      {"/home/u/devis.pdf", POSIX, false},
  };
  for (const CasChemin& c : cas)
    EXPECT_EQ(dom::est_secret(c.chemin, c.dialecte), c.attendu) << c.chemin;
  // Pins the size of the list, so that adding or dropping a pattern is a deliberate change made
  // here as well.
  EXPECT_EQ(dom::MOTIFS_DE_SECRETS.size(), 17u);
}

// The comparison stops at component boundaries. "C:\projet" is a textual prefix of
// "C:\projet-secret\a.txt" but does not contain it. A folder contains itself, and a trailing
// separator changes nothing.
TEST(PermissionsRegles, un_dossier_ne_contient_pas_son_voisin_au_nom_plus_long) {
  struct Cas {
    const char* racine;
    const char* chemin;
    Dialecte dialecte;
    bool attendu;
  };
  const std::vector<Cas> cas{
      {"C:\\projet", "C:\\projet-secret\\a.txt", WIN, false},
      {"C:\\projet", "C:\\projet\\a.txt", WIN, true},
      {"C:\\projet", "c:/PROJET/Sous/a.txt", WIN, true},
      {"C:\\projet\\", "C:\\projet", WIN, true},
      {"C:\\", "C:\\a", WIN, true},
      {"C:\\a\\b", "C:\\a", WIN, false},
      {"/home/u/projet", "/home/u/projet/a.txt", POSIX, true},
      {"/home/u/projet", "/home/u/Projet/a.txt", POSIX, false},
      {"/home/u/projet/", "/home/u/projet", POSIX, true},
      {"/home/u", "/home/u2/a", POSIX, false},
      {"/", "/home", POSIX, true},
  };
  for (const Cas& c : cas)
    EXPECT_EQ(dom::contient(c.racine, c.chemin, c.dialecte), c.attendu)
        << c.racine << " / " << c.chemin;
}

TEST(PermissionsRegles, les_cles_suivent_la_casse_du_dialecte) {
  // The Windows key folds accented letters too ("Été" becomes "été"), turns "/" into "\" and drops
  // the final separator. The POSIX key drops the final separator and keeps the case.
  EXPECT_EQ(dom::cle("C:/Chantier/Été\\", WIN), "c:\\chantier\\été");
  EXPECT_EQ(dom::cle("/Chantier/Été/", POSIX), "/Chantier/Été");
  EXPECT_EQ(dom::cle("\\\\", WIN), "\\\\");
  EXPECT_EQ(dom::cle("/", POSIX), "/");
  EXPECT_EQ(dom::parent("C:\\a\\b.txt", WIN), "C:\\a");
  // The parent of a first-level folder keeps its separator, since that is how a drive root is
  // written: "C:\", not "C:".
  EXPECT_EQ(dom::parent("C:\\a", WIN), "C:\\");
  EXPECT_EQ(dom::parent("/a", POSIX), "/");
  EXPECT_EQ(dom::parent("/a/b/", POSIX), "/a");
}

// The path as asked and the path as resolved are separate columns because both are examined:
// either one can make the decision a refusal, whatever the other looks like.
struct CasDecision {
  const char* demande;
  const char* resolu;
  Niveau niveau;
  Decision attendue;
};

// The rows fix the order of the checks. "a\...\b" is relative and suspect, and suspect wins;
// ".env" is relative and secret, and relative wins. Only then do the grants count: under both C:\a
// (L) and C:\a\b (E), the higher level decides, and a refusal for too low a level still names that
// folder.
TEST(PermissionsRegles, decide_selon_la_forme_puis_la_subvention_la_plus_haute) {
  const std::vector<DossierAutorise> dossiers{{"C:\\a", L}, {"C:\\a\\b", E}, {"C:\\projet", L}};
  const std::vector<CasDecision> cas{
      {"C:\\a\\b\\c.txt", "C:\\a\\b\\c.txt", E, {true, Motif::ACCORDE, "C:\\a\\b"}},
      {"C:\\a\\c.txt", "C:\\a\\c.txt", E, {false, Motif::NIVEAU_INSUFFISANT, "C:\\a"}},
      {"C:\\a\\b\\c.txt", "C:\\a\\b\\c.txt", X, {false, Motif::NIVEAU_INSUFFISANT, "C:\\a\\b"}},
      {"C:\\a\\c.txt", "C:\\a\\c.txt", L, {true, Motif::ACCORDE, "C:\\a"}},
      {"C:\\projet-secret\\a.txt", "C:\\projet-secret\\a.txt", L, {false, Motif::HORS_DOSSIER, {}}},
      {"", "", L, {false, Motif::CHEMIN_VIDE, {}}},
      {" \t ", " \t ", L, {false, Motif::CHEMIN_VIDE, {}}},
      {"a\\b.txt", "a\\b.txt", L, {false, Motif::CHEMIN_RELATIF, {}}},
      {".env", ".env", L, {false, Motif::CHEMIN_RELATIF, {}}},
      {"a\\...\\b", "a\\...\\b", L, {false, Motif::CHEMIN_SUSPECT, {}}},
      {"\\\\serveur\\a\\c.txt", "\\\\serveur\\a\\c.txt", L, {false, Motif::CHEMIN_SUSPECT, {}}},
      {"C:\\a\\c.txt", "C:\\a\\c.txt:flux", L, {false, Motif::CHEMIN_SUSPECT, {}}},
      {"C:\\a\\.git\\config", "C:\\a\\.git\\config", L, {false, Motif::SECRET, {}}},
      {"C:\\a\\lien.txt", "C:\\a\\.env.local", L, {false, Motif::SECRET, {}}},
      {"C:\\a\\cle.pem", "C:\\a\\autre.txt", L, {false, Motif::SECRET, {}}},
  };
  for (const CasDecision& c : cas)
    EXPECT_EQ(dom::decider(c.demande, c.resolu, dossiers, c.niveau, WIN), c.attendue) << c.demande;
}

TEST(PermissionsRegles, entre_subventions_egales_la_premiere_decide) {
  // For /a/b/c/x three grants apply. The L on /a/b/c loses to the two E grants, and between these
  // the first in the list is named, not the closest to the file.
  const std::vector<DossierAutorise> dossiers{{"/a", E}, {"/a/b", E}, {"/a/b/c", L}};
  EXPECT_EQ(dom::decider("/a/b/c/x", "/a/b/c/x", dossiers, L, POSIX),
            (Decision{true, Motif::ACCORDE, "/a"}));
  EXPECT_EQ(dom::decider("/A/x", "/A/x", dossiers, L, POSIX),
            (Decision{false, Motif::HORS_DOSSIER, {}}));
}

// Two kinds of protection: the system folder covers its whole tree, while the other folders are
// protected only themselves, so "C:\Program Files\Orvalin" can be granted. Drive roots are refused
// for any letter, with or without a separator. The empty entries must match nothing, or an unset
// variable would protect ordinary folders.
TEST(PermissionsRegles, protege_les_racines_windows) {
  const std::string systeme = "C:\\Windows";
  const std::vector<std::string> proteges{"C:\\Program Files", "", "C:\\ProgramData", ""};
  const std::vector<CasChemin> cas{
      {"C:\\", WIN, true},          {"d:", WIN, true},
      {"C:/", WIN, true},           {"C:\\Windows", WIN, true},
      {"c:\\windows\\System32", WIN, true}, {"C:\\Program Files", WIN, true},
      {"C:\\program files\\", WIN, true},   {"C:\\ProgramData", WIN, true},
      {"C:\\Program Files\\Orvalin", WIN, false}, {"C:\\Users\\marc", WIN, false},
      {"C:\\WindowsApps", WIN, false},
  };
  for (const CasChemin& c : cas)
    EXPECT_EQ(dom::est_racine_protegee(c.chemin, systeme, proteges, WIN), c.attendu) << c.chemin;
}

// /home, /opt, /srv, /mnt and /media are protected as folders while what lies below them can be
// granted; /etc, /usr, /var, /lib*, /root and /proc are protected all the way down. Names are
// compared whole and with their case, so /homes and /Etc are ordinary.
TEST(PermissionsRegles, protege_les_racines_posix) {
  const dom::Protections p = dom::protections_du_poste(POSIX, {}, "/home/marc");
  const std::vector<CasChemin> cas{
      {"/", POSIX, true},          {"/home", POSIX, true},      {"/home/", POSIX, true},
      {"/opt", POSIX, true},       {"/srv", POSIX, true},       {"/mnt", POSIX, true},
      {"/media", POSIX, true},     {"/etc", POSIX, true},       {"/etc/ssh", POSIX, true},
      {"/usr/local/share", POSIX, true}, {"/lib64", POSIX, true}, {"/libx32/a", POSIX, true},
      {"/var/tmp/x", POSIX, true}, {"/root/Documents", POSIX, true}, {"/proc/1", POSIX, true},
      {"/home/marc", POSIX, false}, {"/home/marc/Chantiers", POSIX, false},
      {"/opt/app/donnees", POSIX, false}, {"/srv/partage", POSIX, false},
      {"/mnt/disque/chantier", POSIX, false}, {"/tmp/x", POSIX, false},
      {"/homes", POSIX, false},    {"/Etc", POSIX, false},
  };
  for (const CasChemin& c : cas)
    EXPECT_EQ(dom::est_racine_protegee(c.chemin, p.dossier_systeme, p.dossiers_proteges, POSIX),
              c.attendu)
        << c.chemin;
  // Root's home lies in a system tree, yet it is the user's own folder.
  const dom::Protections racine = dom::protections_du_poste(POSIX, {}, "/root");
  for (const auto& [chemin, attendu] : std::vector<std::pair<std::string, bool>>{
           {"/root", false}, {"/root/Documents/Orvalin", false}, {"/rootkit", false}, {"/etc", true},
           {"/var/www", true}}) {
    // The home passed last is what lifts the protection of /root and its contents. "/rootkit" is
    // free for another reason: it is no part of the /root tree.
    EXPECT_EQ(dom::est_racine_protegee(chemin, racine.dossier_systeme, racine.dossiers_proteges, POSIX,
                                       racine.maison),
              attendu)
        << chemin;
  }
  EXPECT_TRUE(dom::est_en_lecture_seule("/root/.ssh/id", racine.lecture_seule, POSIX));
  EXPECT_TRUE(dom::est_racine_protegee("/root/x", p.dossier_systeme, p.dossiers_proteges, POSIX, p.maison))
      << "another user's home stays protected";
  EXPECT_TRUE(dom::est_en_lecture_seule("/home/marc/.config/app", p.lecture_seule, POSIX));
  EXPECT_TRUE(dom::est_en_lecture_seule("/home/marc/.cache", p.lecture_seule, POSIX));
  EXPECT_FALSE(dom::est_en_lecture_seule("/home/marc/.configuration", p.lecture_seule, POSIX));
  EXPECT_FALSE(dom::est_en_lecture_seule("/home/marc/Chantiers", p.lecture_seule, POSIX));
}

TEST(PermissionsRegles, lit_les_dossiers_proteges_windows_dans_l_environnement) {
  const dom::Protections defaut = dom::protections_du_poste(WIN, {}, "");
  EXPECT_EQ(defaut.dossier_systeme, "C:\\Windows");
  // The four slots keep fixed places, and a variable that is not set leaves an empty text in its
  // own. Setting "ProgramFiles(x86)" alone, as below, therefore fills the second slot and no
  // other.
  EXPECT_EQ(defaut.dossiers_proteges, (std::vector<std::string>{"", "", "", ""}));

  const dom::Protections lues = dom::protections_du_poste(
      WIN, {{"SystemRoot", "D:\\WIN"}, {"ProgramFiles(x86)", "D:\\Prog86"}}, "");
  EXPECT_EQ(lues.dossier_systeme, "D:\\WIN");
  EXPECT_EQ(lues.dossiers_proteges, (std::vector<std::string>{"", "D:\\Prog86", "", ""}));
}

// The ratio is twice the matched characters over the total length. For "rapport.pdf" and
// "rapprot.pdf" the blocks "t.pdf" and "rapp" and one more letter match, 10 characters, hence
// 20/22. "abcd" and "bcde" share "bcd": 6/8.
TEST(PermissionsRegles, mesure_la_similitude_comme_ratcliff_et_obershelp) {
  EXPECT_DOUBLE_EQ(dom::ratio_de_similitude("abcd", "bcde"), 0.75);
  EXPECT_DOUBLE_EQ(dom::ratio_de_similitude("rapport.pdf", "rapprot.pdf"), 20.0 / 22.0);
  EXPECT_DOUBLE_EQ(dom::ratio_de_similitude("qabxcd", "abycdf"), 8.0 / 12.0);
  // Unicode characters, not bytes: "é" and "e" differ as one character each.
  EXPECT_DOUBLE_EQ(dom::ratio_de_similitude("été", "ete"), 2.0 / 6.0);
  EXPECT_DOUBLE_EQ(dom::ratio_de_similitude("", ""), 1.0);
  EXPECT_DOUBLE_EQ(dom::ratio_de_similitude("a", ""), 0.0);

  // Results come best first: 22/23 for zrapprot.pdf, 20/22 for rapport.pdf, 16/21 for rappel.pdf.
  // devis.pdf shares only ".pdf" with the name, 8/20, and falls below the floor of 0.6.
  EXPECT_EQ(dom::les_plus_proches("rapprot.pdf",
                                  {"rapport.pdf", "rappel.pdf", "devis.pdf", "zrapprot.pdf"}, 3, 0.6),
            (std::vector<std::string>{"zrapprot.pdf", "rapport.pdf", "rappel.pdf"}));
  // Equal ratios: the greater text first.
  EXPECT_EQ(dom::les_plus_proches("x", {"xa", "xb"}, 3, 0.0),
            (std::vector<std::string>{"xb", "xa"}));
}

// --- The conversation's permissions, Windows form ------------------------------

TEST(PermissionsWindows, une_subvention_plus_basse_ne_remplace_pas_la_plus_haute) {
  Permissions p(ResolveurWindows{}, cadre_windows());
  ASSERT_EQ(p.autoriser("C:\\a", E).valeur(), "C:\\a");
  // Succeeds and returns the root as it was resolved this time, yet the recorded grant keeps its
  // first spelling and its higher level.
  ASSERT_EQ(p.autoriser("c:/A/", L).valeur(), "c:\\A");
  EXPECT_EQ(p.dossiers(), (std::vector<DossierAutorise>{{"C:\\a", E}}));
  EXPECT_TRUE(p.verifier("C:\\a\\devis.docx", E).accordee);

  ASSERT_TRUE(p.autoriser("C:\\b", L).ok());
  // The path resolves to C:\b, already granted at L: the same entry is raised to X, and no second
  // one is added.
  ASSERT_TRUE(p.autoriser("C:\\b\\sous\\..", X).ok());
  EXPECT_EQ(p.dossiers(), (std::vector<DossierAutorise>{{"C:\\a", E}, {"C:\\b", X}}));
  // A grant allows every lower level.
  for (Niveau n : {L, E, X}) EXPECT_TRUE(p.verifier("C:\\b\\script.ps1", n).accordee);
  EXPECT_EQ(p.verifier("C:\\a\\script.ps1", X),
            (Decision{false, Motif::NIVEAU_INSUFFISANT, "C:\\a"}));
}

TEST(PermissionsWindows, refuse_d_accorder_les_racines_protegees_lues_a_chaque_fois) {
  std::map<std::string, std::string> env{{"ProgramFiles", "C:\\Program Files"}};
  CadreDesPermissions cadre = cadre_windows();
  // Captured by reference, unlike in cadre_windows, so that the change made to `env` further down
  // reaches a Permissions already built.
  cadre.environnement = [&env] { return env; };
  Permissions p(ResolveurWindows{}, cadre);

  // No SystemRoot is set here, so C:\Windows is protected by default. The path through System32\..
  // is judged once resolved, as C:\Windows\Temp, still inside that tree.
  for (const char* racine : {"C:\\", "D:/", "C:\\Windows", "C:\\Windows\\System32\\..\\Temp",
                             "C:\\Program Files"}) {
    const auto r = p.autoriser(racine, L);
    ASSERT_FALSE(r.ok()) << racine;
    EXPECT_EQ(r.erreur().message.rfind("dossier protégé, jamais accordé : ", 0), 0u) << racine;
  }
  EXPECT_EQ(p.autoriser("C:\\Program Files", L).erreur().message,
            "dossier protégé, jamais accordé : C:\\Program Files");
  EXPECT_TRUE(p.autoriser("C:\\Program Files\\Orvalin\\modeles", E).ok());

  // The variable is found whatever its case. The system folder moves to E:\Systeme with the next
  // call, and C:\Windows, no longer the system folder, becomes grantable below.
  env["SYSTEMROOT"] = "E:\\Systeme";
  EXPECT_FALSE(p.autoriser("E:\\Systeme\\Fichiers", L).ok());
  EXPECT_TRUE(p.autoriser("C:\\Windows\\Fonts", L).ok());

  // Only the tools that walk one folder pass verifier_racine false.
  EXPECT_EQ(p.autoriser("C:\\", L, false).valeur(), "C:\\");
}

TEST(PermissionsWindows, refuse_d_accorder_un_dossier_relatif_ou_suspect) {
  Permissions p(ResolveurWindows{}, cadre_windows());
  for (const char* dossier : {"chantier", "", "\\\\serveur\\partage", "C:\\a\\nul", "C:\\a:flux",
                              "C:\\a\\...\\b"}) {
    const auto r = p.autoriser(dossier, L);
    ASSERT_FALSE(r.ok()) << dossier;
    // The message repeats the path as it was asked, even when that is an empty text. It differs
    // from the one for protected folders, so the two refusals can be told apart.
    EXPECT_EQ(r.erreur().message, std::string("dossier non accordable : ") + dossier);
  }
  EXPECT_TRUE(p.dossiers().empty());
}

// retirer tells whether a grant was removed. It resolves its argument and looks for that exact
// root, so "C:\a\x\.." removes C:\a, and a second removal of the same root finds nothing.
TEST(PermissionsWindows, retire_une_subvention_par_sa_racine_resolue) {
  Permissions p(ResolveurWindows{}, cadre_windows());
  ASSERT_TRUE(p.autoriser("C:\\a", L).ok());
  ASSERT_TRUE(p.autoriser("C:\\b", E).ok());
  EXPECT_FALSE(p.retirer("C:\\c"));
  EXPECT_FALSE(p.retirer("a"));
  EXPECT_TRUE(p.retirer("C:\\a\\x\\.."));
  EXPECT_FALSE(p.retirer("C:\\a"));
  EXPECT_EQ(p.dossiers(), (std::vector<DossierAutorise>{{"C:\\b", E}}));
}

TEST(PermissionsWindows, un_refus_tient_sous_une_subvention_moins_precise) {
  Permissions p(ResolveurWindows{}, cadre_windows());
  ASSERT_TRUE(p.autoriser("C:\\a", L).ok());
  p.refuser("C:\\a\\prive");
  // The same folder with a trailing separator has the same key, so the list still holds a single
  // refusal.
  p.refuser("C:\\a\\prive\\");
  p.refuser("prive");  // not absolute: ignored
  EXPECT_EQ(p.refus(), (std::vector<std::string>{"C:\\a\\prive"}));

  const Decision refuse{false, Motif::NON_ACCORDE_A_L_AGENT, {}};
  EXPECT_EQ(p.verifier("C:\\a\\prive\\x.pdf", L), refuse);
  EXPECT_EQ(p.verifier("C:\\a\\PRIVE\\y.pdf", L), refuse);
  // Asked at E, where the grant is only L, the answer is still the refusal and not a level that is
  // too low: the refusal is looked at before the level.
  EXPECT_EQ(p.verifier("C:\\a\\prive\\x.pdf", E), refuse);
  EXPECT_TRUE(p.verifier("C:\\a\\prive-pas\\x.pdf", L).accordee);

  // A file dropped in the conversation is granted back, that file only.
  ASSERT_TRUE(p.autoriser("C:\\a\\prive\\x.pdf", L).ok());
  // The wider grant comes first at the same level: it is the one named.
  EXPECT_EQ(p.verifier("C:\\a\\prive\\x.pdf", L), (Decision{true, Motif::ACCORDE, "C:\\a"}));
  EXPECT_EQ(p.verifier("C:\\a\\prive\\y.pdf", L), refuse);

  p.lever("C:\\a\\prive");
  EXPECT_TRUE(p.verifier("C:\\a\\prive\\y.pdf", L).accordee);
}

// Places a refusal among the other reasons: a secret is reported as a secret even in a refused
// folder, while a refused folder outside the grants is reported as refused and not as out of
// reach.
TEST(PermissionsWindows, un_refus_tient_hors_des_dossiers_mais_pas_devant_la_forme) {
  Permissions p(ResolveurWindows{}, cadre_windows());
  p.refuser("C:\\archives");
  EXPECT_EQ(p.verifier("C:\\archives\\a.pdf", L).motif, Motif::NON_ACCORDE_A_L_AGENT);
  EXPECT_EQ(p.verifier("C:\\archives\\.env", L).motif, Motif::SECRET);
  EXPECT_EQ(p.verifier("C:\\autres\\a.pdf", L).motif, Motif::HORS_DOSSIER);
  // A grant as precise as the refusal lifts it.
  ASSERT_TRUE(p.autoriser("C:\\Archives\\", L).ok());
  EXPECT_TRUE(p.verifier("C:\\archives\\a.pdf", L).accordee);
}

TEST(PermissionsWindows, le_dossier_du_programme_se_lit_mais_ne_s_ecrit_jamais) {
  // The program's folder is resolved when the object is built: "bin\.." disappears, and the folder
  // kept is C:\Logiciels\Orvalin.
  Permissions p(ResolveurWindows{}, cadre_windows({}, fs::path("C:\\Logiciels\\Orvalin\\bin\\..")));
  EXPECT_EQ(p.dossier_du_programme(), "C:\\Logiciels\\Orvalin");
  // The highest level, on the parent folder, so that the refusals below come from the program's
  // folder and not from a missing grant.
  ASSERT_TRUE(p.autoriser("C:\\Logiciels", X).ok());
  const Decision programme{false, Motif::PROGRAMME, {}};
  EXPECT_EQ(p.verifier("C:\\Logiciels\\Orvalin\\orvalin.exe", E), programme);
  EXPECT_EQ(p.verifier("C:\\logiciels\\orvalin", X), programme);
  EXPECT_EQ(p.verifier("C:\\Logiciels\\Orvalin\\notes.txt", L),
            (Decision{true, Motif::ACCORDE, "C:\\Logiciels"}));
  EXPECT_TRUE(p.verifier("C:\\Logiciels\\Orvalin-donnees\\a.txt", E).accordee);
}

TEST(PermissionsWindows, juge_le_chemin_resolu_et_non_le_chemin_demande) {
  ResolveurWindows resolveur;
  // The first entry links a folder to a place outside the grant; the second gives a file with an
  // ordinary name a secret one as its target. In both cases the path as asked lies inside C:\a and
  // would pass on its own.
  resolveur.liens = {{"C:\\a\\raccourci", "C:\\dehors"}, {"C:\\a\\note.txt", "C:\\a\\.env"}};
  Permissions p(resolveur, cadre_windows());
  ASSERT_TRUE(p.autoriser("C:\\a", E).ok());
  EXPECT_EQ(p.verifier("C:\\a\\raccourci\\x.txt", L).motif, Motif::HORS_DOSSIER);
  EXPECT_EQ(p.verifier("C:\\a\\..\\dehors\\x.txt", L).motif, Motif::HORS_DOSSIER);
  EXPECT_EQ(p.verifier("C:\\a\\note.txt", L).motif, Motif::SECRET);
  EXPECT_TRUE(p.verifier("C:\\a\\b\\..\\x.txt", E).accordee);
}

// An exception from the resolver does not escape: verifier turns it into a refusal for a suspect
// path, and autoriser into a failed result. The first grant still succeeds, since only paths
// containing "boucle" throw.
TEST(PermissionsWindows, un_resolveur_en_echec_ne_donne_jamais_d_accord) {
  const auto resolveur = [](const fs::path& chemin) -> fs::path {
    if (chemin.string().find("boucle") != std::string::npos) throw fs::filesystem_error("boucle", {});
    return chemin;
  };
  Permissions p(resolveur, cadre_windows());
  ASSERT_TRUE(p.autoriser("C:\\a", L).ok());
  EXPECT_EQ(p.verifier("C:\\a\\boucle\\x.txt", L), (Decision{false, Motif::CHEMIN_SUSPECT, {}}));
  EXPECT_FALSE(p.autoriser("C:\\boucle", L).ok());
}

TEST(PermissionsWindows, retient_les_avertissements_vus_une_fois) {
  Permissions p(ResolveurWindows{}, cadre_windows());
  // The text of the warning is itself the key, so rewording a warning makes it count as not yet
  // seen.
  EXPECT_FALSE(p.est_averti("Ce terminal exécute des commandes."));
  p.marquer_averti("Ce terminal exécute des commandes.");
  p.marquer_averti("Ce terminal exécute des commandes.");
  EXPECT_TRUE(p.est_averti("Ce terminal exécute des commandes."));
  EXPECT_EQ(p.outils_avertis(), (std::set<std::string>{"Ce terminal exécute des commandes."}));
}

TEST(PermissionsWindows, les_motifs_portent_leur_texte_francais) {
  EXPECT_EQ(dom::texte_de_motif(Motif::ACCORDE), "accordé");
  EXPECT_EQ(dom::texte_de_motif(Motif::CHEMIN_SUSPECT),
            "chemin suspect (UNC, flux NTFS, périphérique, « ... »)");
  EXPECT_EQ(dom::texte_de_motif(Motif::NON_ACCORDE_A_L_AGENT),
            "pièce non accordée à cet agent (réglée dans « Mon équipe »)");
  EXPECT_EQ(dom::texte_de_motif(Motif::PROGRAMME),
            "dossier du programme Orvalin : jamais modifié par l'agent");
  EXPECT_TRUE(dom::est_refus_sans_demande(Motif::SECRET));
  EXPECT_FALSE(dom::est_refus_sans_demande(Motif::NIVEAU_INSUFFISANT));
}

// --- The conversation's permissions on this system, real files ------------------

class PermissionsPosix : public ::testing::Test {
 protected:
  // The temporary folder is resolved before use. Permissions works on resolved paths, and a link
  // anywhere above the folder would otherwise make the expected texts differ from the returned
  // ones.
  PermissionsPosix()
      : racine_(orvalin::kernel::adapters::resoudre(tmp_.chemin()).string()),
        p_(&orvalin::kernel::adapters::resoudre, cadre()) {}

  CadreDesPermissions cadre() {
    CadreDesPermissions c;
    c.dialecte = POSIX;
    // HOME points inside the temporary folder, so the rules on personal settings are tested there
    // and the real user's home plays no part.
    const std::string maison = (fs::path(racine_) / "maison").string();
    c.environnement = [maison] {
      return orvalin::platform::Environnement{{"HOME", maison}};
    };
    c.dossier_du_programme = fs::path(racine_) / "programme";
    return c;
  }

  std::string chemin(const std::string& relatif) const { return racine_ + "/" + relatif; }
  void fichier(const std::string& relatif) { ecrire_fichier(chemin(relatif), "x"); }

  // The order of these three fields matters, since members are built in the order of declaration:
  // `racine_` needs the folder to exist, and `p_` takes a frame that reads `racine_`.
  DossierTemporaire tmp_;
  std::string racine_;
  Permissions p_;
};

TEST_F(PermissionsPosix, un_lien_ou_des_points_ne_font_pas_sortir_d_un_dossier_accorde) {
  fichier("accorde/devis.pdf");
  fichier("dehors/secret.pdf");
  fichier("dehors/.env");
  fs::create_directory_symlink(chemin("dehors"), chemin("accorde/lien"));
  fs::create_symlink(chemin("dehors/.env"), chemin("accorde/notes.txt"));
  ASSERT_TRUE(p_.autoriser(chemin("accorde"), E).ok());

  EXPECT_TRUE(p_.verifier(chemin("accorde/devis.pdf"), E).accordee);
  EXPECT_EQ(p_.verifier(chemin("accorde/lien/secret.pdf"), L).motif, Motif::HORS_DOSSIER);
  // Neither "nouveau" nor the file exists, but the link before them does and is still followed. A
  // write that would create a file outside the grant is refused too.
  EXPECT_EQ(p_.verifier(chemin("accorde/lien/nouveau/fichier.txt"), E).motif, Motif::HORS_DOSSIER);
  // ".." climbs from the link's target, as the system would open it.
  EXPECT_EQ(p_.verifier(chemin("accorde/lien/../dehors/secret.pdf"), L).motif, Motif::HORS_DOSSIER);
  EXPECT_EQ(p_.verifier(chemin("accorde/manquant/../../dehors/secret.pdf"), L).motif,
            Motif::HORS_DOSSIER);
  // Missing folders followed by ".." cancel out, and the path stays in the granted folder, so a
  // file not yet created there can be written.
  EXPECT_TRUE(p_.verifier(chemin("accorde/manquant/encore/../../nouveau.txt"), E).accordee);
  EXPECT_EQ(p_.verifier(chemin("accorde/notes.txt"), L).motif, Motif::SECRET);
}

// Needs a file system that keeps Projet and projet apart. Colons and Windows device names are
// accepted here, and a path with a drive letter counts as relative because it does not start with
// "/".
TEST_F(PermissionsPosix, les_cles_sont_sensibles_a_la_casse_et_les_deux_points_ordinaires) {
  fichier("Projet/a.txt");
  fichier("projet/a.txt");
  ASSERT_TRUE(p_.autoriser(chemin("Projet"), L).ok());
  EXPECT_TRUE(p_.verifier(chemin("Projet/a.txt"), L).accordee);
  EXPECT_EQ(p_.verifier(chemin("projet/a.txt"), L).motif, Motif::HORS_DOSSIER);
  EXPECT_TRUE(p_.verifier(chemin("Projet/devis:2024.txt"), L).accordee);
  EXPECT_TRUE(p_.verifier(chemin("Projet/aux.txt"), L).accordee);
  EXPECT_EQ(p_.verifier(chemin("Projet/.../a.txt"), L).motif, Motif::CHEMIN_SUSPECT);
  EXPECT_EQ(p_.verifier("Projet/a.txt", L).motif, Motif::CHEMIN_RELATIF);
  EXPECT_EQ(p_.verifier("C:\\Projet\\a.txt", L).motif, Motif::CHEMIN_RELATIF);
}

TEST_F(PermissionsPosix, refuse_d_accorder_les_dossiers_du_systeme) {
  // These are resolved on the real system: /proc/self, for one, is a link to the folder of the
  // running process, which is still under /proc. Nothing is written to them.
  for (const char* dossier : {"/", "/etc", "/usr/share/doc", "/home", "/var/lib", "/proc/self",
                              "/opt"}) {
    const auto r = p_.autoriser(dossier, L);
    ASSERT_FALSE(r.ok()) << dossier;
    EXPECT_EQ(r.erreur().code, "dossier_protege") << dossier;
  }
  EXPECT_TRUE(p_.autoriser(chemin("chantier"), E).ok());
}

TEST_F(PermissionsPosix, les_reglages_de_l_utilisateur_ne_s_accordent_qu_en_lecture) {
  fichier("maison/.config/app/reglages.ini");
  fichier("maison/Documents/devis.odt");
  EXPECT_FALSE(p_.autoriser(chemin("maison/.config"), E).ok());
  EXPECT_FALSE(p_.autoriser(chemin("maison/.local/share"), X).ok());
  EXPECT_TRUE(p_.autoriser(chemin("maison/.config/app"), L).ok());

  // The whole home can be granted for writing although .config inside it cannot. The settings stay
  // read-only beneath the wider grant, which the next checks show.
  ASSERT_TRUE(p_.autoriser(chemin("maison"), E).ok());
  EXPECT_TRUE(p_.verifier(chemin("maison/Documents/devis.odt"), E).accordee);
  EXPECT_TRUE(p_.verifier(chemin("maison/.config/app/reglages.ini"), L).accordee);
  EXPECT_EQ(p_.verifier(chemin("maison/.config/app/reglages.ini"), E),
            (Decision{false, Motif::CONFIGURATION_PERSONNELLE, {}}));
  EXPECT_EQ(p_.verifier(chemin("maison/.cache/x"), E).motif, Motif::CONFIGURATION_PERSONNELLE);
  // The secret reason applies even to reading, and the E grant on the home does not lift it.
  EXPECT_EQ(p_.verifier(chemin("maison/.ssh/id_ed25519"), L).motif, Motif::SECRET);
}

TEST_F(PermissionsPosix, le_dossier_du_programme_n_est_jamais_modifie) {
  fichier("programme/orvalin-runtime");
  ASSERT_TRUE(p_.autoriser(racine_, E).ok());
  EXPECT_EQ(p_.verifier(chemin("programme/orvalin-runtime"), E).motif, Motif::PROGRAMME);
  EXPECT_TRUE(p_.verifier(chemin("programme/orvalin-runtime"), L).accordee);
}

// What a path is decides before the grants: with nothing granted, a write to a
// protected place is refused for what it is, never offered to the human; reads
// outside the grants still go to the human, but for /proc.
TEST_F(PermissionsPosix, les_lieux_proteges_se_decident_avant_les_accords) {
  fichier("maison/.bashrc");
  struct Cas {
    std::string chemin;
    Niveau niveau;
    Motif attendu;
  };
  // Login files are matched by their whole name, so .bashrc.bak is ordinary. Under /proc the level
  // changes the reason: a read gives PROCESSUS, a write gives SYSTEME. /procedures only shares its
  // first letters with /proc and is treated like any other folder. Each refusal here names no
  // grant.
  const std::vector<Cas> cas{
      {chemin("maison/.bashrc"), E, Motif::CONFIGURATION_PERSONNELLE},
      {chemin("maison/.zprofile"), X, Motif::CONFIGURATION_PERSONNELLE},
      {chemin("maison/.bashrc"), L, Motif::HORS_DOSSIER},
      {chemin("maison/.bashrc.bak"), E, Motif::HORS_DOSSIER},
      {chemin("programme/x"), E, Motif::PROGRAMME},
      {"/etc/cron.d/x", E, Motif::SYSTEME},
      {"/usr/bin/x", X, Motif::SYSTEME},
      {"/var/tmp/x", E, Motif::SYSTEME},
      {"/etc/passwd", L, Motif::HORS_DOSSIER},
      // /proc is never read: the runtime's environment and every process are there.
      {"/proc/self/environ", L, Motif::PROCESSUS},
      {"/proc/cpuinfo", L, Motif::PROCESSUS},
      {"/proc", L, Motif::PROCESSUS},
      {"/proc/sys/vm/x", E, Motif::SYSTEME},
      {"/procedures/x", L, Motif::HORS_DOSSIER},
      {"/tmp/orvalin-x", E, Motif::HORS_DOSSIER},
  };
  for (const Cas& c : cas)
    EXPECT_EQ(p_.verifier(c.chemin, c.niveau), (Decision{false, c.attendu, std::nullopt})) << c.chemin;
}

// Root's home lies in a system tree: what is under it is the user's, apart from
// the configuration and login files.
TEST(PermissionsDuPoste, la_maison_de_root_n_est_pas_un_arbre_du_systeme) {
  Permissions p(&orvalin::kernel::adapters::resoudre,
                CadreDesPermissions{.dialecte = POSIX,
                                    .environnement = [] { return orvalin::platform::Environnement{{"HOME", "/root"}}; }});
  EXPECT_EQ(p.verifier("/root/Documents/devis.odt", E).motif, Motif::HORS_DOSSIER);
  EXPECT_EQ(p.verifier("/root/.profile", E).motif, Motif::CONFIGURATION_PERSONNELLE);
  EXPECT_EQ(p.verifier("/rootkit/x", E).motif, Motif::HORS_DOSSIER);
  // Only the home itself leaves the system trees: a folder called root under /var stays protected.
  EXPECT_EQ(p.verifier("/var/root/x", E).motif, Motif::SYSTEME);
}

TEST(PermissionsDuPoste, le_programme_en_cours_est_le_dossier_de_son_executable) {
  // No frame is given, so the defaults are tested: the dialect is that of this system, and the
  // program's folder is the one that holds the test binary.
  Permissions p(&orvalin::kernel::adapters::resoudre);
  EXPECT_EQ(p.dialecte(), POSIX);
  const fs::path exe = fs::canonical("/proc/self/exe");
  EXPECT_EQ(p.dossier_du_programme(), exe.parent_path().string());
}

TEST_F(PermissionsPosix, propose_le_dossier_existant_ou_le_parent) {
  fichier("chantier/devis.pdf");
  EXPECT_EQ(p_.dossier_a_proposer(chemin("chantier")), chemin("chantier"));
  EXPECT_EQ(p_.dossier_a_proposer(chemin("chantier/devis.pdf")), chemin("chantier"));
  // The parent is worked out from the path and is not required to exist: "manquant" was never
  // created.
  EXPECT_EQ(p_.dossier_a_proposer(chemin("chantier/manquant/x.pdf")), chemin("chantier/manquant"));
}

TEST_F(PermissionsPosix, redresse_un_dossier_mal_recopie_vers_le_seul_fichier_du_meme_nom) {
  fichier("a/2024/rapport.pdf");
  fichier("a/2024/annexe.pdf");
  ASSERT_TRUE(p_.autoriser(chemin("a"), L).ok());
  const std::string faux = chemin("a/rapport.pdf");

  EXPECT_EQ(p_.redresse(faux, L), chemin("a/2024/rapport.pdf"));
  // The name is compared without regard to case even here, and the path returned carries the
  // spelling found on disk.
  EXPECT_EQ(p_.redresse(chemin("a/RAPPORT.PDF"), L), chemin("a/2024/rapport.pdf"));
  EXPECT_EQ(p_.introuvable(faux, L),
            "Le fichier n'existe pas : " + faux + ". Vouliez-vous dire : " +
                chemin("a/2024/rapport.pdf") + " ?");
  // Never for a write, an existing file or a path outside the grants.
  EXPECT_EQ(p_.redresse(faux, E), std::nullopt);
  EXPECT_EQ(p_.introuvable(faux, E), std::nullopt);
  EXPECT_EQ(p_.redresse(chemin("a/2024/annexe.pdf"), L), std::nullopt);
  EXPECT_EQ(p_.introuvable(chemin("a/2024/annexe.pdf"), L), std::nullopt);
  EXPECT_EQ(p_.introuvable(chemin("ailleurs/rapport.pdf"), L), std::nullopt);

  // With a second file of the same name the repair is ambiguous and is given up, while the message
  // offers both. The names are equal, so 2024 comes before 2023: the greater text first, as for
  // equal ratios in les_plus_proches.
  fichier("a/2023/rapport.pdf");
  EXPECT_EQ(p_.redresse(faux, L), std::nullopt);
  EXPECT_EQ(p_.introuvable(faux, L),
            "Le fichier n'existe pas : " + faux + ". Vouliez-vous dire : " +
                chemin("a/2024/rapport.pdf") + " ; " + chemin("a/2023/rapport.pdf") + " ?");
}

TEST_F(PermissionsPosix, ne_propose_que_des_fichiers_accordes_et_non_refuses) {
  // Close to "rapport.pdf", at 22/28 on the names, yet not proposed for it below. The misspelt
  // "rapport-finl.pdf" reaches 32/33 and is.
  fichier("a/rapport-final.pdf");
  fichier("a/prive/rapport.pdf");
  fichier("dehors/rapport.pdf");
  fichier("dehors/lie/rapport.pdf");
  fs::create_directory_symlink(chemin("dehors/lie"), chemin("a/lien"));
  ASSERT_TRUE(p_.autoriser(chemin("a"), L).ok());
  p_.refuser(chemin("a/prive"));

  // The only file of that exact name is refused, and the linked folder is not
  // entered: nothing of the same name remains to repair with.
  EXPECT_EQ(p_.redresse(chemin("a/rapport.pdf"), L), std::nullopt);
  EXPECT_EQ(p_.proches(chemin("a/rapport.pdf")), std::vector<std::string>{});
  // A misspelt name finds the close names of the grants.
  EXPECT_EQ(p_.proches(chemin("a/rapport-finl.pdf")),
            std::vector<std::string>{chemin("a/rapport-final.pdf")});
  EXPECT_EQ(p_.introuvable(chemin("a/planning.xlsx"), L),
            "Le fichier n'existe pas : " + chemin("a/planning.xlsx") +
                ". Vérifie le chemin (list_directory).");
}

TEST_F(PermissionsPosix, au_dela_du_plafond_les_dossiers_suivants_ne_donnent_que_leur_premier_niveau) {
  fs::create_directories(chemin("gros"));
  // The "<=" creates one file more than the ceiling, so the walk runs out inside "gros", before
  // zz/zzzz.ods can be reached and before "petit" is walked in depth.
  for (std::size_t i = 0; i <= dom::FICHIERS_PARCOURUS_MAX; ++i)
    std::ofstream(chemin("gros/f" + std::to_string(i)));
  fichier("gros/zz/zzzz.ods");
  fichier("petit/haut.pdf");
  fichier("petit/sous/qqqq.ods");
  ASSERT_TRUE(p_.autoriser(chemin("gros"), L).ok());
  ASSERT_TRUE(p_.autoriser(chemin("petit"), L).ok());

  // Only the file name is used for the search: "x" does not exist and is not granted. haut.pdf is
  // found because it lies at the first level of "petit"; qqqq.ods, one level lower, is not.
  EXPECT_EQ(p_.proches(chemin("x/haut.pdf")), std::vector<std::string>{chemin("petit/haut.pdf")});
  EXPECT_EQ(p_.proches(chemin("x/qqqq.ods")), std::vector<std::string>{});
  EXPECT_EQ(p_.proches(chemin("x/zzzz.ods")), std::vector<std::string>{});
  // An exact name is returned alone, although neighbours such as f2000 would score 10/11.
  EXPECT_EQ(p_.proches(chemin("x/f20000")), std::vector<std::string>{chemin("gros/f20000")});
}

TEST_F(PermissionsPosix, reste_coherente_sous_des_acces_concurrents) {
  fichier("partage/a.txt");
  ASSERT_TRUE(p_.autoriser(chemin("partage"), L).ok());
  std::atomic<int> faux_refus{0};
  std::vector<std::thread> fils;
  for (int t = 0; t < 4; ++t) {
    // `t` is captured by value because the loop goes on changing it after the thread has started.
    // The rest is shared by reference and outlives the threads, which are joined below.
    fils.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        // Four threads turn over the same five folders, d0 to d4, shifted by `t`, so the same root
        // is granted, changed and removed by several of them at once.
        const std::string d = chemin("d" + std::to_string((i + t) % 5));
        (void)p_.autoriser(d, i % 2 ? L : E);
        if (i % 7 == 0) p_.retirer(d);
        p_.marquer_averti("avertissement " + std::to_string(i % 3));
        // The grant on "partage" is never touched in the loop, so a single refusal here would mean
        // that a thread saw the list half changed.
        if (!p_.verifier(chemin("partage/a.txt"), L).accordee) ++faux_refus;
      }
    });
  }
  for (auto& f : fils) f.join();
  EXPECT_EQ(faux_refus.load(), 0);
  std::vector<std::string> cles;
  for (const auto& d : p_.dossiers()) cles.push_back(d.racine);
  std::sort(cles.begin(), cles.end());
  // adjacent_find sees only neighbours, hence the sort before it. Reaching the end means that no
  // root appears twice, whatever the interleaving was.
  EXPECT_EQ(std::adjacent_find(cles.begin(), cles.end()), cles.end()) << "one grant per root";
  EXPECT_TRUE(p_.verifier(chemin("partage/a.txt"), L).accordee);
  // The texts depend on `i % 3` alone, so 800 calls leave three warnings.
  EXPECT_EQ(p_.outils_avertis().size(), 3u);
}

}  // namespace
