#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "documents/adapters/polices.hpp"
#include "documents/domain/theme.hpp"
#include "documents/polices_d_essai.hpp"
#include "support/dossier_temporaire.hpp"

namespace orvalin::documents::adapters {
namespace {
namespace fs = std::filesystem;
using orvalin::documents::domain::POLICES;
using orvalin::documents::domain::POLICES_LIVREES;
using orvalin::tests::copier;
using orvalin::tests::DossierTemporaire;
using orvalin::tests::livree;
using orvalin::tests::ecrire_fichier;
using orvalin::tests::lire_fichier;

// The header's inline variable is defined earlier in this translation unit, so it is initialised
// before this copy is made.
const fs::path ESSAIS = orvalin::tests::POLICES_D_ESSAI;
// The copies made from here throw when DejaVu is not installed, so the tests that use it then fail
// instead of being skipped.
const fs::path DEJAVU = "/usr/share/fonts/truetype/dejavu";

// --- Names ----------------------------------------------------------------------

TEST(Polices, CandidatesDUnNomLu) {
  // Candidates are listed from the longest to the shortest. In the first row the subset prefix and
  // the style after the hyphen go, the capitals split the rest into "Times New Roman PS", then the
  // last word is dropped twice, ending at "Times New" and not at "Times".
  const std::vector<std::pair<std::string, std::vector<std::string>>> cas{
      {"ABCDEF+TimesNewRomanPS-BoldMT", {"Times New Roman PS", "Times New Roman", "Times New"}},
      {"Open Sans SemiBold", {"Open Sans SemiBold", "Open Sans"}},
      {"Arial,Bold", {"Arial"}},
      {"Calibri-Light", {"Calibri"}},
      {"  Brush Script MT ", {"Brush Script MT", "Brush Script"}},
      {"Helvetica Bold Italic", {"Helvetica Bold Italic", "Helvetica Bold", "Helvetica"}},
      {"ABCWordBold", {"ABC Word Bold", "ABC Word"}},
      {"Bold", {"Bold"}},  // the last word is never removed
      {"abcdef+Foo", {"abcdef+Foo"}},  // a subset prefix is six capitals
      {"Segoe  UI\tLight", {"Segoe UI Light", "Segoe UI"}},
      {"", {}},
      {"   ", {}},
  };
  // Comparing vectors checks the order as well as the content. The quotes in the message keep the
  // empty and blank names visible.
  for (const auto& [nom, attendues] : cas) EXPECT_EQ(familles_candidates(nom), attendues) << '"' << nom << '"';
}

// The key makes two spellings of a family equal: case, spaces, tabs, hyphens and underscores do
// not count.
TEST(Polices, CleComparable) {
  for (const char* nom : {"Open Sans", "open-sans", "OPEN_SANS", " Open\tSans ", "opensans"})
    EXPECT_EQ(cle(nom), "opensans") << nom;
  // Digits stay in the key, so a family whose name ends in a number is not confused with one that
  // has no number.
  EXPECT_EQ(cle("Source Sans 3"), "sourcesans3");
}

// --- A catalogue over folders of the test's own --------------------------------

class CatalogueDEssai : public ::testing::Test {
 protected:
  // Runs after the members are built, so the catalogue is constructed before its fonts and its
  // table exist. This works because it reads them at the first request, not in its constructor.
  void SetUp() override {
    copier(DEJAVU / "DejaVuSans.ttf", poste_ / "DejaVuSans.ttf");
    copier(DEJAVU / "DejaVuSans-Bold.ttf", poste_ / "DejaVuSans-Bold.ttf");
    // The table holds the awkward cases on purpose: a fallback that is found nowhere, an empty
    // fallback, an empty alias, and a class, "decorative", that has no fallback line. Changing an
    // entry changes the results expected by the tests below.
    ecrire_fichier(table_, R"([replis]
lineale = "Segoe UI"
empattements = "Merriweather"
etroite = "Inconnue Narrow"
manuscrite = ""

[alias]
"Helvetica" = "Arial"
"Arial MT" = ""

[classes]
"Courier New" = "chasse_fixe"
"Fancy Deco" = "decorative"
)");
  }

  // The order of these members matters: the two paths are built from the folder and the catalogue
  // from the paths, and members are initialised in the order of their declaration.
  DossierTemporaire dossier_;
  fs::path poste_ = dossier_ / "poste";
  fs::path table_ = dossier_ / "polices.toml";
  // The only machine folder is the test's own, so fonts installed on the computer cannot change
  // the results. The shipped families are the real ones.
  CatalogueDesPolices catalogue_{{poste_}, dossier_des_polices_livrees(), table_};
};

TEST_F(CatalogueDEssai, ClasseDUneFamille) {
  // Each row gives a family, a suggested class and the class expected. The table comes first, then
  // the suggestion, then the words of the name; "Second" has no telling word and ends as
  // "lineale".
  const std::vector<std::tuple<std::string, std::optional<std::string>, std::string>> cas{
      {"Roboto Condensed", {}, "etroite"},
      {"Arial Narrow", {}, "etroite"},
      {"Foo Cond", {}, "etroite"},
      {"Second", {}, "lineale"},  // "cond" inside a word is not the word
      {"Brush Script MT", {}, "manuscrite"},
      {"Permanent Marker", {}, "manuscrite"},
      {"Noto Sans Mono", {}, "chasse_fixe"},  // Mono wins over Sans
      {"Source Code Pro", {}, "chasse_fixe"},
      {"PT Serif", {}, "empattements"},
      {"Times", {}, "empattements"},
      {"PT Sans", {}, "lineale"},
      {"Noto Sans Serif", {}, "lineale"},  // Serif with Sans is not serif
      {"PT Sans", "empattements", "empattements"},  // a suggested class wins over the name
      {"Courier New", "lineale", "chasse_fixe"},    // never over the table
      {"courier-new", {}, "chasse_fixe"},           // the table is read by key
      {"Fancy Deco", {}, "decorative"},
  };
  for (const auto& [famille, suggeree, attendue] : cas) {
    // The view points into the string held by the row, which outlives the call.
    const auto s = suggeree ? std::optional<std::string_view>(*suggeree) : std::nullopt;
    EXPECT_EQ(catalogue_.classe_de(famille, s), attendue) << famille;
  }
}

TEST_F(CatalogueDEssai, PoliceRetenuePourUnNomLu) {
  // A family found on disk but outside the vocabulary is answered by the absolute path of its
  // regular file, even when the name read was bold.
  const std::string dejavu = fs::absolute(poste_ / "DejaVuSans.ttf").string();
  const std::string merriweather = fs::absolute(livree("merriweather", "Merriweather-Regular.ttf")).string();
  struct Cas {
    std::string nom;
    std::optional<std::string> suggeree;
    PoliceRetenue attendue;
  };
  // Expected values are, in order, the family read, the value to use, whether it is a replacement,
  // and the class. "Helvetica-Bold" is read as "Helvetica" and goes through the alias to "Arial",
  // which does not count as a replacement. "DejaVuSans" is split into "Deja Vu Sans", whose key
  // still matches the installed "DejaVu Sans".
  const std::vector<Cas> cas{
      // No alias for Times New Roman in this table: the shortest candidate, a serif, replaced.
      {"ABCDEF+TimesNewRomanPS-BoldMT", {}, {"Times New", merriweather, true, "empattements"}},
      {"Open Sans SemiBold", {}, {"Open Sans", "Open Sans", false, "lineale"}},
      {"Arial,Bold", {}, {"Arial", "Arial", false, "lineale"}},
      {"Calibri-Light", {}, {"Calibri", "Calibri", false, "lineale"}},
      {"Helvetica-Bold", {}, {"Helvetica", "Arial", false, "lineale"}},
      // An empty alias does not stand: the family is looked up on, and replaced.
      {"Arial MT", {}, {"Arial MT", "Segoe UI", true, "lineale"}},
      {"ABCDEF+DejaVuSans-Bold", {}, {"Deja Vu Sans", dejavu, false, "lineale"}},
      {"Brush Script MT", {}, {"Brush Script", std::nullopt, true, "manuscrite"}},
      {"Famille Inconnue", {}, {"Famille Inconnue", "Segoe UI", true, "lineale"}},
      {"Famille Inconnue", "empattements", {"Famille Inconnue", merriweather, true, "empattements"}},
      // A fallback that is neither in the vocabulary nor available: nothing stands in.
      {"Famille Inconnue", "etroite", {"Famille Inconnue", std::nullopt, true, "etroite"}},
      // A class the table has no fallback for.
      {"Fancy Deco", {}, {"Fancy Deco", std::nullopt, true, "decorative"}},
  };
  for (const auto& c : cas) {
    const auto s = c.suggeree ? std::optional<std::string_view>(*c.suggeree) : std::nullopt;
    const PoliceRetenue r = catalogue_.police_retenue(c.nom, s);
    EXPECT_EQ(r.lue, c.attendue.lue) << c.nom;
    EXPECT_EQ(r.valeur, c.attendue.valeur) << c.nom;
    EXPECT_EQ(r.remplacee, c.attendue.remplacee) << c.nom;
    EXPECT_EQ(r.classe, c.attendue.classe) << c.nom;
  }
}

// Any one file of a family leads to its whole set of faces, and the path decides whether a file
// belongs to a family.
TEST_F(CatalogueDEssai, FacesDUnFichier) {
  // Asked with the bold file, the catalogue must still give the regular one as the normal face.
  const auto dejavu = catalogue_.faces_du_poste(poste_ / "DejaVuSans-Bold.ttf");
  ASSERT_TRUE(dejavu);
  EXPECT_EQ(dejavu->famille, "DejaVu Sans");
  EXPECT_EQ(dejavu->normale, poste_ / "DejaVuSans.ttf");
  EXPECT_EQ(dejavu->grasse, poste_ / "DejaVuSans-Bold.ttf");

  // The shipped folders are searched too, and the semi-bold file is the face used for headings.
  const auto lora = catalogue_.faces_du_poste(livree("lora", "Lora-Italic.ttf"));
  ASSERT_TRUE(lora);
  EXPECT_EQ(lora->famille, "Lora");
  EXPECT_EQ(lora->titres, livree("lora", "Lora-SemiBold.ttf"));

  // A copy of an installed font in another folder, and a file of no family.
  copier(poste_ / "DejaVuSans.ttf", dossier_ / "ailleurs" / "DejaVuSans.ttf");
  // The same bytes outside the known folders are refused: matching on the family name inside the
  // file would wrongly accept this copy.
  EXPECT_FALSE(catalogue_.faces_du_poste(dossier_ / "ailleurs" / "DejaVuSans.ttf"));
  EXPECT_FALSE(catalogue_.faces_du_poste(poste_ / "absente.ttf"));
  // The licence text lies in a family's folder without being one of its faces.
  EXPECT_FALSE(catalogue_.faces_du_poste(livree("lora", "OFL.txt")));
}

// Nothing has been read when the threads start, so they compete for the first reading of the
// catalogue.
TEST_F(CatalogueDEssai, LuUneFoisQuandPlusieursFilsDemandentEnsemble) {
  // Both vectors get their full size before the threads start. Each thread then writes only its
  // own slot, so no lock is needed and nothing is reallocated under them.
  std::vector<const Familles*> vues(8, nullptr);
  std::vector<std::string> retenues(8);
  std::vector<std::thread> fils;
  for (std::size_t i = 0; i < vues.size(); ++i)
    fils.emplace_back([&, i] {
      // The address is kept rather than a copy: equal addresses show that the threads share one
      // map.
      vues[i] = &catalogue_.familles_disponibles();
      retenues[i] = catalogue_.police_retenue("DejaVuSans-Bold").valeur.value_or("");
    });
  // The threads refer to local variables, so they must end before the results are read and before
  // the test returns.
  for (auto& f : fils) f.join();
  for (std::size_t i = 0; i < vues.size(); ++i) {
    EXPECT_EQ(vues[i], vues[0]);
    EXPECT_EQ(retenues[i], fs::absolute(poste_ / "DejaVuSans.ttf").string());
  }
  // One map holds the families of the machine's folder and the shipped ones together.
  EXPECT_TRUE(vues[0]->contains("dejavusans") && vues[0]->contains("opensans"));
  // A link in a font folder belongs to it, wherever it points.
  fs::create_symlink(poste_ / "DejaVuSans.ttf", poste_ / "Lien.ttf");
  // The families were already read when this link was made, so the answer cannot depend on the
  // link having been listed then.
  EXPECT_TRUE(catalogue_.faces_du_poste(poste_ / "Lien.ttf"));
}

TEST_F(CatalogueDEssai, TableAbsenteOuIncomplete) {
  // The catalogue has answered nothing yet, so its first request is the one that meets the missing
  // table.
  fs::remove(table_);
  EXPECT_THROW(catalogue_.police_retenue("Arial"), PolicesIllisibles);
  // A failed read keeps nothing: the table written since is read.
  ecrire_fichier(table_, "[replis]\n[alias]\n[classes]\n");
  // Three empty sections make a valid table, and "Arial" is kept under its own name without any
  // alias or fallback.
  EXPECT_EQ(catalogue_.police_retenue("Arial").valeur, "Arial");

  // The [classes] section is missing here. An absent section is refused, although an empty one was
  // accepted just above.
  ecrire_fichier(dossier_ / "partielle.toml", "[replis]\n[alias]\n");
  EXPECT_THROW(TableDesPolices::lire(dossier_ / "partielle.toml"), PolicesIllisibles);
  // A syntax error comes out as the same exception type as a missing file or section, so callers
  // have one type to catch.
  ecrire_fichier(dossier_ / "cassee.toml", "[replis\n");
  EXPECT_THROW(TableDesPolices::lire(dossier_ / "cassee.toml"), PolicesIllisibles);
}

// --- Installed families ---------------------------------------------------------

TEST(Polices, FamillesDUnDossierEtSesFichiersAbimes) {
  DossierTemporaire d;
  const fs::path a = d / "a";
  const fs::path b = d / "b";
  copier(DEJAVU / "DejaVuSans.ttf", a / "DejaVuSans.ttf");
  copier(DEJAVU / "DejaVuSans-Bold.ttf", a / "DejaVuSans-Bold.ttf");
  copier(livree("lato", "Lato-Regular.ttf"), a / "Lato-Regular.ttf");  // a family without bold
  copier(livree("lora", "Lora-Regular.ttf"), a / "LORA.TTF");          // extension in capitals
  copier(livree("lora", "Lora-Bold.ttf"), a / "Lora-Bold.otf.bak");   // not a ".ttf"
  // This font's licence bits restrict embedding, and its family is missing from the keys expected
  // below.
  copier(ESSAIS / "restreinte.ttf", a / "Restreinte.ttf");
  const std::string entiere = lire_fichier(livree("oswald", "Oswald-Regular.ttf"));
  ecrire_fichier(a / "vide.ttf", "");
  // Half of a real font still begins with a valid header, so looking at the first bytes would not
  // be enough to reject it.
  ecrire_fichier(a / "tronquee.ttf", entiere.substr(0, entiere.size() / 2));
  fs::create_directories(a / "dossier.ttf");
  // Opening a pipe for reading waits for a writer. The scan must leave it alone without opening it
  // that way, or the test would hang.
  ASSERT_EQ(::mkfifo((a / "tube.ttf").c_str(), 0600), 0);
  // The same family in a later folder: the first file of each style wins.
  copier(DEJAVU / "DejaVuSans.ttf", b / "Autre.ttf");
  copier(livree("lato", "Lato-Bold.ttf"), b / "Lato-Bold.ttf");

  // The folders are given in order of priority, and the last one does not exist: it is passed over
  // without an error.
  const Familles familles = familles_des_dossiers({a, b, d / "absent"});
  std::set<std::string> cles;
  for (const auto& [k, faces] : familles) cles.insert(k);
  // Oswald is absent because its only file was cut in half. The empty file, the folder and the
  // pipe add no family either.
  EXPECT_EQ(cles, (std::set<std::string>{"dejavusans", "lato", "lora"}));

  // DejaVu names its regular face "Book".
  const Faces& dejavu = familles.at("dejavusans");
  // The fields are the family, then the normal, bold, italic and heading faces. With no italic or
  // semi-bold file, italic falls back on the regular face and headings on the bold one.
  EXPECT_EQ(dejavu, (Faces{"DejaVu Sans", a / "DejaVuSans.ttf", a / "DejaVuSans-Bold.ttf", a / "DejaVuSans.ttf",
                           a / "DejaVuSans-Bold.ttf"}));
  EXPECT_EQ(familles.at("lora").normale, a / "LORA.TTF");
  // Lato's bold comes from the second folder; its italic stands on the regular face.
  EXPECT_EQ(familles.at("lato"),
            (Faces{"Lato", a / "Lato-Regular.ttf", b / "Lato-Bold.ttf", a / "Lato-Regular.ttf", b / "Lato-Bold.ttf"}));
}

TEST(Polices, DossiersWindows) {
  DossierTemporaire d;
  fs::create_directories(d / "Windows" / "Fonts");
  fs::create_directories(d / "Local" / "Microsoft" / "Windows" / "Fonts");
  using orvalin::platform::Environnement;
  // The environment is passed as an argument, so the Windows rules can be tested on another
  // system. The system folder comes before the user's, and that order is part of the result.
  EXPECT_EQ(dossiers_des_polices_windows(Environnement{{"WINDIR", (d / "Windows").string()},
                                                       {"LOCALAPPDATA", (d / "Local").string()}}),
            (std::vector<fs::path>{d / "Windows" / "Fonts", d / "Local" / "Microsoft" / "Windows" / "Fonts"}));
  // Without WINDIR the system folder is C:\Windows\Fonts, absent here.
  EXPECT_EQ(dossiers_des_polices_windows(Environnement{{"LOCALAPPDATA", (d / "Local").string()}}),
            (std::vector<fs::path>{d / "Local" / "Microsoft" / "Windows" / "Fonts"}));
  // "Ailleurs" is never created, so the user's folder is left out of the list instead of being
  // returned as a path that leads nowhere.
  EXPECT_EQ(dossiers_des_polices_windows(Environnement{{"WINDIR", (d / "Windows").string()},
                                                       {"LOCALAPPDATA", (d / "Ailleurs").string()}}),
            (std::vector<fs::path>{d / "Windows" / "Fonts"}));
}

TEST(Polices, LesDossiersDuPosteSontCeuxDeFontconfig) {
  const std::vector<fs::path> dossiers = dossiers_des_polices();
  // Fatal, because the loop that follows would pass without checking anything on an empty list.
  ASSERT_FALSE(dossiers.empty());
  for (const auto& dossier : dossiers) EXPECT_TRUE(fs::is_directory(dossier)) << dossier;
  // The metric-compatible stand-ins of the Windows families are on the machine.
  const Familles& poste = familles_du_poste();
  for (const char* k : {"carlito", "caladea", "liberationsans", "liberationserif"})
    EXPECT_TRUE(poste.contains(k)) << k;
  const Faces& carlito = poste.at("carlito");
  // A missing style falls back on the regular file, so different paths show that real bold and
  // italic files were found.
  EXPECT_NE(carlito.grasse, carlito.normale);
  EXPECT_NE(carlito.italique, carlito.normale);
  const auto faces = faces_du_poste(carlito.grasse);
  ASSERT_TRUE(faces);
  EXPECT_EQ(faces->famille, "Carlito");
}

// --- Shipped families and table ----------------------------------------------------

TEST(Polices, LesSeizeFamillesLivrees) {
  // Keys are folder names; values are the family's name and the styles that have a file. Baloo 2
  // and Oswald have no italic and Lato has no semi-bold, which exercises the fallbacks below. A
  // new shipped family needs a row here.
  const std::map<std::string, std::pair<std::string, std::set<std::string>>> attendues{
      {"baloo2", {"Baloo 2", {"Regular", "Bold", "SemiBold"}}},
      {"hankengrotesk", {"Hanken Grotesk", {"Regular", "Bold", "Italic", "SemiBold"}}},
      {"inter", {"Inter", {"Regular", "Bold", "Italic", "SemiBold"}}},
      {"lato", {"Lato", {"Regular", "Bold", "Italic"}}},
      {"lora", {"Lora", {"Regular", "Bold", "Italic", "SemiBold"}}},
      {"merriweather", {"Merriweather", {"Regular", "Bold", "Italic", "SemiBold"}}},
      {"montserrat", {"Montserrat", {"Regular", "Bold", "Italic", "SemiBold"}}},
      {"nunito", {"Nunito", {"Regular", "Bold", "Italic", "SemiBold"}}},
      {"opensans", {"Open Sans", {"Regular", "Bold", "Italic", "SemiBold"}}},
      {"oswald", {"Oswald", {"Regular", "Bold", "SemiBold"}}},
      {"playfairdisplay", {"Playfair Display", {"Regular", "Bold", "Italic", "SemiBold"}}},
      {"poppins", {"Poppins", {"Regular", "Bold", "Italic", "SemiBold"}}},
      {"raleway", {"Raleway", {"Regular", "Bold", "Italic", "SemiBold"}}},
      {"roboto", {"Roboto", {"Regular", "Bold", "Italic", "SemiBold"}}},
      {"sourcesans3", {"Source Sans 3", {"Regular", "Bold", "Italic", "SemiBold"}}},
      {"worksans", {"Work Sans", {"Regular", "Bold", "Italic", "SemiBold"}}},
  };
  EXPECT_TRUE(fs::is_regular_file(dossier_des_polices_livrees() / "LISEZMOI.md"));
  const Familles& livrees = familles_livrees();
  // With equal sizes and each expected family found below, an unexpected extra family cannot go
  // unnoticed.
  ASSERT_EQ(livrees.size(), attendues.size());
  for (const auto& [dossier, attendue] : attendues) {
    SCOPED_TRACE(dossier);
    const auto& [famille, styles] = attendue;
    EXPECT_NE(std::find(POLICES_LIVREES.begin(), POLICES_LIVREES.end(), famille), POLICES_LIVREES.end());
    ASSERT_TRUE(livrees.contains(cle(famille)));
    const Faces& faces = livrees.at(cle(famille));
    EXPECT_EQ(faces.famille, famille);
    // File names start with the family's name without its spaces: "Source Sans 3" gives
    // "SourceSans3-Regular.ttf".
    std::string fichier = famille;
    fichier.erase(std::remove(fichier.begin(), fichier.end(), ' '), fichier.end());
    // The lambda captures these plain variables because structured bindings may be captured only
    // since C++20.
    const std::string ici = dossier;
    const std::set<std::string>& presents = styles;
    // Builds the path expected for a style, or for its substitute when the family has no such
    // file. For Lato, "SemiBold" with "Bold" as substitute gives "Lato-Bold.ttf".
    const auto face = [&](const std::string& style, const std::string& sinon) {
      return livree(ici, fichier + "-" + (presents.contains(style) ? style : sinon) + ".ttf");
    };
    EXPECT_EQ(faces.normale, face("Regular", "Regular"));
    EXPECT_EQ(faces.grasse, face("Bold", "Regular"));
    EXPECT_EQ(faces.italique, face("Italic", "Regular"));
    EXPECT_EQ(faces.titres, face("SemiBold", "Bold"));
    // The size threshold rules out an empty or token licence file.
    EXPECT_GT(fs::file_size(livree(dossier, "OFL.txt")), 1000u);
    for (const auto& style : styles) {
      // Loading each file shows that it is readable and may be embedded. The family name read
      // inside must be the plain one, even for a semi-bold file.
      auto lue = FaceChargee::lire(livree(dossier, fichier + "-" + style + ".ttf"));
      ASSERT_TRUE(lue) << style << ": " << lue.erreur().message;
      EXPECT_EQ((*lue)->famille(), famille) << style;
    }
  }
}

// Shipped folders follow two rules: one without a regular file is skipped in silence, while a
// damaged regular file stops the whole reading.
TEST(Polices, DossierLivreSansRegulierOuAvecUnRegulierAbime) {
  DossierTemporaire d;
  copier(livree("lora", "Lora-Bold.ttf"), d / "sansregulier" / "Lora-Bold.ttf");
  copier(livree("oswald", "Oswald-Regular.ttf"), d / "oswald" / "Oswald-Regular.ttf");
  const Familles familles = familles_du_dossier_livre(d.chemin());
  ASSERT_EQ(familles.size(), 1u);
  // The regular file is the only one in this folder, so it also serves as the bold face.
  EXPECT_EQ(familles.at("oswald").grasse, d / "oswald" / "Oswald-Regular.ttf");

  ecrire_fichier(d / "abimee" / "Abimee-Regular.ttf", "pas une police");
  // The valid Oswald folder is still there, yet nothing is returned. In the machine's folders, by
  // contrast, damaged files are just passed over.
  EXPECT_THROW(familles_du_dossier_livre(d.chemin()), PolicesIllisibles);
}

TEST(Polices, LaTableLivreeNommeDesPolicesDisponibles) {
  const TableDesPolices table = TableDesPolices::lire(fichier_de_la_table_des_polices());
  const Familles& disponibles = familles_disponibles();
  const auto du_vocabulaire = [](const std::string& nom) {
    return std::find(POLICES.begin(), POLICES.end(), nom) != POLICES.end();
  };
  // Each class needs a line among the fallbacks, though the loop below allows that line to be
  // empty, meaning no replacement.
  for (const auto classe : CLASSES_DE_POLICE) EXPECT_TRUE(table.replis.contains(std::string(classe))) << classe;
  for (const auto& [classe, repli] : table.replis)
    EXPECT_TRUE(repli.empty() || du_vocabulaire(repli) || disponibles.contains(cle(repli))) << classe << " → " << repli;
  // Aliases are held to a stricter rule than fallbacks: a font that merely happens to be installed
  // on this machine is not enough.
  for (const auto& [k, police] : table.alias)
    EXPECT_TRUE(du_vocabulaire(police) || std::find(POLICES_LIVREES.begin(), POLICES_LIVREES.end(), police) !=
                                              POLICES_LIVREES.end())
        << k << " → " << police;
  // A class given to a family must have a fallback line, otherwise looking up its replacement
  // would find no entry.
  for (const auto& [k, classe] : table.classes) EXPECT_TRUE(table.replis.contains(classe)) << k << " → " << classe;
  // The process catalogue reads the same table.
  EXPECT_EQ(police_retenue("ABCDEF+TimesNewRomanPS-BoldMT").valeur, "Times");
  // The fixture's table has no alias for this name and yields "Times New"; with the shipped table
  // the longer candidate is the one kept.
  EXPECT_EQ(famille_lue("ABCDEF+TimesNewRomanPS-BoldMT"), "Times New Roman");
}

// --- Font files read into memory ------------------------------------------------------

TEST(Faces, FichiersRefuses) {
  DossierTemporaire d;
  const std::string entiere = lire_fichier(livree("opensans", "OpenSans-Regular.ttf"));
  ecrire_fichier(d / "vide.ttf", "");
  // The cuts fall in the first bytes, in the middle and near the end. The last file lacks only 100
  // bytes, so its start is intact and the loss shows only against the full length.
  ecrire_fichier(d / "entete.ttf", entiere.substr(0, 100));
  ecrire_fichier(d / "moitie.ttf", entiere.substr(0, entiere.size() / 2));
  ecrire_fichier(d / "presque.ttf", entiere.substr(0, entiere.size() - 100));
  ecrire_fichier(d / "texte.ttf", "Ceci n'est pas une police.");
  fs::create_directories(d / "dossier.ttf");
  // As in the folder scan, a reader that opened this pipe and waited for a writer would block the
  // test.
  ASSERT_EQ(::mkfifo((d / "tube.ttf").c_str(), 0600), 0);
  const std::vector<std::pair<std::string, std::string>> cas{
      {"vide.ttf", "police_illisible"},    {"entete.ttf", "police_illisible"},
      {"moitie.ttf", "police_illisible"},  {"presque.ttf", "police_illisible"},
      {"texte.ttf", "police_illisible"},   {"dossier.ttf", "police_illisible"},
      {"tube.ttf", "police_illisible"},    {"absente.ttf", "police_illisible"},
  };
  // One registry serves all the requests, so that its size at the end tells whether any failure
  // was stored.
  RegistreDesFaces registre;
  for (const auto& [fichier, code] : cas) {
    const auto lue = registre.face(d / fichier);
    ASSERT_FALSE(lue) << fichier;
    EXPECT_EQ(lue.erreur().code, code) << fichier;
  }
  const auto restreinte = registre.face(ESSAIS / "restreinte.ttf");
  ASSERT_FALSE(restreinte);
  // A readable font whose licence forbids embedding has its own code, so a caller can tell it from
  // a damaged file.
  EXPECT_EQ(restreinte.erreur().code, "police_non_incorporable");
  // Refused files leave no entry behind.
  EXPECT_EQ(registre.taille(), 0u);
}

// A collection holds several fonts in one file; reading it without naming one gives the first.
TEST(Faces, UneCollectionOuvreSaPremierePolice) {
  const auto lue = FaceChargee::lire(ESSAIS / "collection.ttc");
  ASSERT_TRUE(lue) << lue.erreur().message;
  EXPECT_EQ((*lue)->famille(), "Open Sans");
  EXPECT_EQ((*lue)->style(), "Regular");
  EXPECT_EQ((*lue)->unites_par_em(), 2048u);
}

TEST(Faces, UneFaceGardeSaPremiereLectureQuandLeFichierChange) {
  DossierTemporaire d;
  const fs::path marque = d / "Marque-Regular.ttf";
  copier(livree("opensans", "OpenSans-Regular.ttf"), marque);
  RegistreDesFaces registre;
  const auto premiere = registre.face(marque);
  ASSERT_TRUE(premiere);
  // A separate copy of the bytes, to compare with the face's own once the file on disk has
  // changed.
  const std::string octets((*premiere)->octets());

  // Truncated on disk: the face still works from its own bytes.
  fs::resize_file(marque, 64);
  const auto encore = registre.face(marque);
  ASSERT_TRUE(encore);
  // The pointers are compared, not the contents: the registry returns the same object without
  // reading the shortened file.
  EXPECT_EQ(encore->get(), premiere->get());
  EXPECT_EQ((*premiere)->octets(), octets);
  // A direct reading bypasses the registry and meets the 64 bytes left on disk, which shows that
  // the file really is broken by now.
  EXPECT_EQ(FaceChargee::lire(marque).erreur().code, "police_illisible");

  // Replaced by another font: the registry keeps the first reading.
  copier(livree("lora", "Lora-Regular.ttf"), marque);
  EXPECT_EQ(registre.face(marque)->get(), premiere->get());
  EXPECT_EQ((*premiere)->famille(), "Open Sans");
  RegistreDesFaces neuf;
  // What was read belongs to one registry: a new one reads the path again and finds the font that
  // is there now.
  EXPECT_EQ((*neuf.face(marque))->famille(), "Lora");
}

TEST(Faces, DeuxFichiersDeMemeNomSontDeuxFaces) {
  DossierTemporaire d;
  copier(livree("opensans", "OpenSans-Regular.ttf"), d / "charte_a" / "Brand-Regular.ttf");
  copier(livree("lora", "Lora-Regular.ttf"), d / "charte_b" / "Brand-Regular.ttf");
  fs::create_directories(d / "lien");
  fs::create_symlink(d / "charte_a" / "Brand-Regular.ttf", d / "lien" / "Autre.ttf");
  RegistreDesFaces registre;
  const auto a = registre.face(d / "charte_a" / "Brand-Regular.ttf");
  // The detour through ".." must resolve to the plain path, which the check on the stored path
  // confirms below.
  const auto b = registre.face(d / "charte_b" / ".." / "charte_b" / "Brand-Regular.ttf");
  const auto lien = registre.face(d / "lien" / "Autre.ttf");
  ASSERT_TRUE(a && b && lien);
  EXPECT_NE(a->get(), b->get());
  EXPECT_EQ((*a)->famille(), "Open Sans");
  EXPECT_EQ((*b)->famille(), "Lora");
  // The registered name is a label only; the real path is the key.
  EXPECT_EQ((*a)->nom(), "Orvalin-Brand-Regular");
  // Two different faces share this name, so it cannot be used to tell them apart.
  EXPECT_EQ((*b)->nom(), "Orvalin-Brand-Regular");
  EXPECT_EQ((*b)->chemin(), fs::canonical(d / "charte_b" / "Brand-Regular.ttf"));
  EXPECT_EQ(lien->get(), a->get());
  // Three requests leave two entries, since the link resolves to the first file.
  EXPECT_EQ(registre.taille(), 2u);
}

}  // namespace
}  // namespace orvalin::documents::adapters
