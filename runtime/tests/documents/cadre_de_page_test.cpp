/*
 * Checks the page frame (format, margins, header and footer places) and the choice and
 * registration of font faces for document rendering. The page format lives in a scope object
 * returned by `au_format`: it holds for the current thread until that object is destroyed, then
 * the previous format comes back. Fonts go from a family name or file path to four files, in the
 * order regular, bold, italic, headings, and then to registered names that `face_enregistree` and
 * `gras_de` look up. Those registered faces are shared between threads, unlike the page format.
 * Most font tests build their own temporary folder, because the sister files next to a font decide
 * its faces.
 */
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/polices.hpp"
#include "documents/domain/style.hpp"
#include "documents/domain/theme.hpp"
#include "documents/polices_d_essai.hpp"
#include "support/dossier_temporaire.hpp"

namespace orvalin::documents::adapters {
namespace {
namespace fs = std::filesystem;
using orvalin::documents::domain::StyleDocument;
using orvalin::documents::domain::Theme;
using orvalin::tests::copier;
using orvalin::tests::DossierTemporaire;
using orvalin::tests::livree;
using orvalin::tests::ecrire_fichier;

// Margins are in centimetres. Leaving one out gives an empty optional, which is distinct from
// passing 0.0, though the header and footer test expects both to lead to the default margin.
StyleDocument style(std::string format, std::optional<double> haut = std::nullopt,
                    std::optional<double> bas = std::nullopt) {
  StyleDocument s;
  s.format = std::move(format);
  s.marge_haut = haut;
  s.marge_bas = bas;
  return s;
}

TEST(CadreDePage, FormatsEtHauteursUtiles) {
  struct Cas {
    std::string format;
    double largeur, hauteur, utile;
  };
  // The useful height is the page height less the default top and bottom margins, 4.9 cm together:
  // 841.89 - 138.90 = 702.99 in portrait and 595.28 - 138.90 = 456.38 in landscape. The format is
  // matched exactly, so "Paysage" with a capital counts as portrait, as does an empty format.
  const std::vector<Cas> cas{{"portrait", 595.2756, 841.8898, 702.99},
                             {"paysage", 841.8898, 595.2756, 456.38},
                             {"Paysage", 595.2756, 841.8898, 702.99},
                             {"", 595.2756, 841.8898, 702.99}};
  const Theme theme;
  for (const auto& c : cas) {
    // The result must be kept in a named variable: a discarded temporary would end the format
    // before the checks below. Each turn of the loop restores the default before the next case.
    auto portee = au_format(style(c.format));
    EXPECT_DOUBLE_EQ(largeur_de_page(), c.largeur) << c.format;
    EXPECT_DOUBLE_EQ(hauteur_de_page(), c.hauteur) << c.format;
    // The expected heights are rounded to two decimals, hence a tolerance of half a hundredth,
    // while the page sizes above must match the constants almost to the last bit.
    EXPECT_NEAR(hauteur_utile(), c.utile, 0.005) << c.format;
  }
  // Outside a render: portrait A4 and the default margins.
  EXPECT_DOUBLE_EQ(hauteur_de_page(), HAUTEUR_A4);
  EXPECT_NEAR(hauteur_utile(), 702.99, 0.005);
  // 595.28 points less two side margins of 2.5 cm, or 141.73 points, leaves 453.54.
  EXPECT_NEAR(largeur_utile(theme), 453.54, 0.005);
}

TEST(CadreDePage, FormatRenduALaSortieMemeSurExceptionEtPropreAuFil) {
  {
    // Margins of 1 and 3 cm differ from each other and from the defaults, so a restore to the
    // wrong level would show up in the checks.
    auto exterieur = au_format(style("paysage", 1.0, 1.0));
    try {
      auto interieur = au_format(style("portrait", 3.0, 3.0));
      EXPECT_DOUBLE_EQ(largeur_de_page(), LARGEUR_A4);
      EXPECT_DOUBLE_EQ(marge_haut(), 3.0 * CM);
      // Unwinding destroys the inner scope before the handler runs, so the landscape format must
      // already be back after the catch.
      throw std::runtime_error("rendu en échec");
    } catch (const std::runtime_error&) {
    }
    EXPECT_DOUBLE_EQ(largeur_de_page(), HAUTEUR_A4);
    EXPECT_DOUBLE_EQ(marge_haut(), 1.0 * CM);
    EXPECT_DOUBLE_EQ(marge_bas(), 1.0 * CM);
    // Another thread renders in its own format.
    double ailleurs = 0.0;
    // The outer landscape scope is still open on this thread, yet the new thread sees the default
    // width. Joining at once makes it valid to read the captured variable afterwards.
    std::thread([&] { ailleurs = largeur_de_page(); }).join();
    EXPECT_DOUBLE_EQ(ailleurs, LARGEUR_A4);
  }
  EXPECT_DOUBLE_EQ(largeur_de_page(), LARGEUR_A4);
  EXPECT_DOUBLE_EQ(marge_haut(), MARGE_HAUT);
  EXPECT_DOUBLE_EQ(marge_bas(), MARGE_BAS);
}

TEST(CadreDePage, PlacesDeLEnteteEtDuPied) {
  // (margin in cm, baseline distance from the edge in cm); 0 means the default margin.
  const std::vector<std::pair<double, double>> entetes{{1.0, 0.6}, {1.5, 0.9}, {2.0, 1.25}, {2.6, 1.85},
                                                       {4.0, 1.85}, {0.0, 1.85}};
  for (const auto& [marge, place] : entetes) {
    auto portee = au_format(style("portrait", marge));
    EXPECT_NEAR(place_de_l_entete() / CM, place, 1e-9) << marge;
  }
  // The footer values fit 0.62 of the margin with a ceiling of 1.2: 1.5 gives 0.93, while 2.0
  // would give 1.24 and is held at 1.2.
  const std::vector<std::pair<double, double>> pieds{{1.0, 0.62}, {1.5, 0.93}, {2.0, 1.2}, {3.0, 1.2}, {0.0, 1.2}};
  for (const auto& [marge, place] : pieds) {
    auto portee = au_format(style("portrait", std::nullopt, marge));
    EXPECT_NEAR(place_du_pied() / CM, place, 1e-9) << marge;
  }
}

TEST(CadreDePage, MargesParColonne) {
  struct Cas {
    std::string colonne;
    double gauche_theme, droite_theme;
    double gauche, droite;
  };
  // A theme margin of 0 means "take the column's own", and a non-zero one replaces its side alone:
  // "marge" with 1.8 on the left gives 1.8 and 3.3, leaving 21.0 - 5.1 = 15.9 cm of text. An
  // unknown column gets the same margins as "centree".
  const std::vector<Cas> cas{{"centree", 0, 0, 2.5, 2.5}, {"marge", 0, 0, 3.3, 3.3}, {"large", 0, 0, 2.0, 2.0},
                             {"inconnue", 0, 0, 2.5, 2.5}, {"marge", 1.8, 0, 1.8, 3.3}, {"large", 0, 4.0, 2.0, 4.0}};
  for (const auto& c : cas) {
    Theme theme;
    theme.colonne = c.colonne;
    theme.marge_gauche = c.gauche_theme;
    theme.marge_droite = c.droite_theme;
    const auto [gauche, droite] = marges(theme);
    EXPECT_NEAR(gauche / CM, c.gauche, 1e-9) << c.colonne;
    EXPECT_NEAR(droite / CM, c.droite, 1e-9) << c.colonne;
    EXPECT_NEAR(largeur_utile(theme), LARGEUR_A4 - (c.gauche + c.droite) * CM, 1e-9) << c.colonne;
  }
  Theme theme;
  auto portee = au_format(style("paysage"));
  // Landscape swaps the page sides but leaves the column margins alone: 29.7 - 5.0 = 24.7 cm.
  EXPECT_NEAR(largeur_utile(theme), HAUTEUR_A4 - 5.0 * CM, 1e-9);
}

// --- Faces -------------------------------------------------------------------------

TEST(FacesDuFichier, SoeursDuMemeDossier) {
  DossierTemporaire d;
  // The files are empty, so the faces have to be picked from the names in the folder, without
  // reading any font.
  const auto poser = [&](const std::string& nom) {
    ecrire_fichier(d / nom, "");
    return d / nom;
  };
  // Alone: its own four faces.
  const auto seule = poser("Seule-SemiBold.ttf");
  EXPECT_EQ(faces_du_fichier(seule), (std::array<fs::path, 4>{seule, seule, seule, seule}));
  // No semi-bold sister: bold comes before black for the headings.
  const auto reguliere = poser("Brand-Regular.ttf");
  const auto grasse = poser("Brand-Bold.ttf");
  poser("Brand-Black.ttf");
  poser("brand-Italic.ttf");  // another family: the family part is compared exactly
  // With the italic file left out by its lower-case family part, the regular file stands in for
  // the italic.
  EXPECT_EQ(faces_du_fichier(reguliere), (std::array<fs::path, 4>{reguliere, grasse, reguliere, grasse}));
  // A file already bold heads itself; the italic falls back to the medium italic.
  const auto noire = d / "Brand-Black.ttf";
  // The upper-case extension checks that .OTF is accepted like .ttf. The requested file keeps the
  // first place even when it is a black weight.
  const auto moyenne = poser("Brand-MediumItalic.OTF");
  EXPECT_EQ(faces_du_fichier(noire), (std::array<fs::path, 4>{noire, grasse, moyenne, noire}));
  // Semi-bold is the bold when there is no bold, and the headings first.
  DossierTemporaire e;
  ecrire_fichier(e / "Marque-Light.ttf", "");
  ecrire_fichier(e / "Marque-SemiBold.ttf", "");
  ecrire_fichier(e / "Marque-ExtraBold.ttf", "");
  // A .txt file is not a font candidate, so this family has no bold. The semi-bold then fills both
  // the bold and the headings, ahead of the extra-bold.
  ecrire_fichier(e / "Marque-Bold.txt", "");
  EXPECT_EQ(faces_du_fichier(e / "Marque-Light.ttf"),
            (std::array<fs::path, 4>{e / "Marque-Light.ttf", e / "Marque-SemiBold.ttf", e / "Marque-Light.ttf",
                                     e / "Marque-SemiBold.ttf"}));
}

TEST(FacesDuFichier, UneFamilleLivreePrendSesFichiers) {
  const auto faces = familles_livrees().at(cle("Hanken Grotesk"));
  // Asking through the bold file still puts the regular one first, unlike a family found in an
  // ordinary folder, where the requested file leads.
  EXPECT_EQ(faces_du_fichier(faces.grasse), (std::array<fs::path, 4>{faces.normale, faces.grasse, faces.italique,
                                                                      faces.titres}));
}

TEST(FamilleDuFichier, NomDeLaTableSinonLeNomDuFichier) {
  DossierTemporaire d;
  // An empty or unreadable file has no name table to offer, so the name comes from the file name
  // up to the hyphen. The last check shows that the file need not even exist.
  ecrire_fichier(d / "Charte-Regular.ttf", "");
  ecrire_fichier(d / "Sansnom.ttf", "pas une police");
  EXPECT_EQ(famille_du_fichier(livree("hankengrotesk", "HankenGrotesk-Regular.ttf")), "Hanken Grotesk");
  EXPECT_EQ(famille_du_fichier(d / "Charte-Regular.ttf"), "Charte");
  EXPECT_EQ(famille_du_fichier(d / "Sansnom.ttf"), "Sansnom");
  EXPECT_EQ(famille_du_fichier(d / "Absente-Bold.ttf"), "Absente");
}

// Gives an empty string for a name with no registered face, so a failed lookup shows as a mismatch
// against a real path instead of a null dereference.
std::string chemin_de(const std::string& nom) {
  const auto face = face_enregistree(nom);
  return face ? face->chemin().string() : "";
}

TEST(PolicesDe, FamilleLivreeEnregistreeParSonFichierAvecSonGras) {
  const auto faces = familles_livrees().at(cle("Hanken Grotesk"));
  const Polices p = polices_de("Hanken Grotesk");
  // The registered names are built from the stem of the regular file, not from the family name, so
  // a request by family and one by path meet on the same names.
  const std::string base = "Orvalin-" + faces.normale.stem().string();
  EXPECT_EQ(p, (Polices{base, base + "-Gras", base + "-Italique", base + "-Titres"}));
  // Faces keep their resolved path, so the expected side has to go through `canonical` too, or a
  // symbolic link in the folder path would break the comparison.
  EXPECT_EQ(chemin_de(p.normale), fs::canonical(faces.normale).string());
  EXPECT_EQ(chemin_de(p.grasse), fs::canonical(faces.grasse).string());
  EXPECT_EQ(chemin_de(p.italique), fs::canonical(faces.italique).string());
  EXPECT_EQ(chemin_de(p.titres), fs::canonical(faces.titres).string());
  for (const auto& nom : {p.normale, p.grasse, p.italique}) EXPECT_EQ(gras_de(nom), p.grasse) << nom;
  // The heading face is its own bold: bold text inside a heading stays in the same face.
  EXPECT_EQ(gras_de(p.titres), p.titres);
  // The same call gives the same names, once registered.
  EXPECT_EQ(polices_de("Hanken Grotesk"), p);
  EXPECT_EQ(polices_de(faces.normale.string()), p);
}

TEST(PolicesDe, UneFamilleSansGrasSeSertDeSaReguliere) {
  DossierTemporaire d;
  const auto seule = d / "Solo-Regular.ttf";
  copier(livree("lora", "Lora-Regular.ttf"), seule);
  const Polices p = polices_de(seule.string());
  EXPECT_EQ(p.normale, "Orvalin-Solo-Regular");
  // The four faces all point at the single file, so asking for bold or italic still finds a usable
  // face.
  for (const auto& nom : {p.normale, p.grasse, p.italique, p.titres})
    EXPECT_EQ(chemin_de(nom), fs::canonical(seule).string()) << nom;
  EXPECT_EQ(gras_de(p.italique), p.grasse);
}

TEST(PolicesDe, DeuxChartesDeMemeNomDansDeuxDossiersRestentDeuxPolices) {
  DossierTemporaire d;
  // Both files have the stem Brand-Regular, which alone would give one registered name for two
  // fonts. Copying Lora and Oswald lets the family read from each face tell which file it came
  // from.
  copier(livree("lora", "Lora-Regular.ttf"), d / "a" / "Brand-Regular.ttf");
  copier(livree("oswald", "Oswald-Regular.ttf"), d / "b" / "Brand-Regular.ttf");
  const Polices a = polices_de((d / "a" / "Brand-Regular.ttf").string());
  const Polices b = polices_de((d / "b" / "Brand-Regular.ttf").string());
  EXPECT_NE(a.normale, b.normale);
  EXPECT_EQ(face_enregistree(a.normale)->famille(), "Lora");
  EXPECT_EQ(face_enregistree(b.normale)->famille(), "Oswald");
}

TEST(PolicesDe, FichiersDePoliceInutilisablesDonnentHelvetica) {
  DossierTemporaire d;
  ecrire_fichier(d / "Vide-Regular.ttf", "");
  const std::string lora = orvalin::tests::lire_fichier(livree("lora", "Lora-Regular.ttf"));
  // Keeping a third of a real font leaves a plausible beginning with data missing further on, a
  // different failure from the empty or plain text files.
  ecrire_fichier(d / "Tronquee-Regular.ttf", lora.substr(0, lora.size() / 3));
  ecrire_fichier(d / "Texte-Regular.ttf", "ceci n'est pas une police");
  fs::create_directories(d / "Dossier-Regular.ttf");
  // Opening a pipe for reading normally blocks until a writer appears, so a loader that opened
  // this one like an ordinary file could hang the test. The assertion stops here if the pipe could
  // not be created.
  ASSERT_EQ(::mkfifo((d / "Tube-Regular.ttf").c_str(), 0600), 0);
  // A font whose licence forbids embedding.
  copier(orvalin::tests::POLICES_D_ESSAI / "restreinte.ttf", d / "Restreinte-Regular.ttf");
  // A regular face that reads, with a broken bold sister: the whole set falls back.
  copier(livree("lora", "Lora-Regular.ttf"), d / "soeur" / "Cassee-Regular.ttf");
  ecrire_fichier(d / "soeur" / "Cassee-Bold.ttf", "");
  for (const fs::path& f : {d / "Vide-Regular.ttf", d / "Tronquee-Regular.ttf", d / "Texte-Regular.ttf",
                            d / "Dossier-Regular.ttf", d / "Tube-Regular.ttf", d / "Restreinte-Regular.ttf",
                            d / "soeur" / "Cassee-Regular.ttf"})
    EXPECT_EQ(polices_de(f.string()), HELVETICA) << f;
}

TEST(PolicesDe, FamillesSystemeSousLinuxEtReplis) {
  struct Cas {
    std::string famille;
    std::string substitut;  // empty: the fallback set below
    Polices repli;
  };
  // The registered names keep the family that was asked for, while the face's own family must be
  // the substitute: "Calibri" gives Orvalin-Calibri, drawn with Carlito. Families with no
  // substitute fall back to a serif or sans-serif standard set.
  const std::vector<Cas> cas{{"Calibri", "Carlito", {}},
                             {"Cambria", "Caladea", {}},
                             {"Arial", "Liberation Sans", {}},
                             {"Times", "Liberation Serif", {}},
                             {"Georgia", "", TIMES},
                             {"Palatino Linotype", "", TIMES},
                             {"Segoe UI", "", HELVETICA},
                             {"Verdana", "", HELVETICA},
                             {"Famille inconnue", "", HELVETICA}};
  for (const auto& c : cas) {
    const Polices p = polices_de(c.famille);
    if (c.substitut.empty()) {
      EXPECT_EQ(p, c.repli) << c.famille;
      continue;
    }
    const std::string base = "Orvalin-" + c.famille;
    EXPECT_EQ(p, (Polices{base, base + "-Gras", base + "-Italique", base + "-Titres"})) << c.famille;
    for (const auto& nom : {p.normale, p.grasse, p.italique, p.titres}) {
      const auto face = face_enregistree(nom);
      ASSERT_TRUE(face) << nom;
      EXPECT_EQ(face->famille(), c.substitut) << nom;
    }
    // These substitutes have no separate heading weight here, so headings share the bold file. The
    // italic must be a file of its own, not the regular one again.
    EXPECT_EQ(chemin_de(p.titres), chemin_de(p.grasse));
    EXPECT_NE(chemin_de(p.italique), chemin_de(p.normale));
  }
  Theme theme;
  theme.police_titres = "Calibri";
  EXPECT_EQ(titres_de(theme).titres, "Orvalin-Calibri-Titres");
}

TEST(PolicesDe, FacesStandardDessineesEnNimbus) {
  // The standard names keep their own spelling, but each has a registered face from a Nimbus
  // family.
  const std::vector<std::pair<std::string, std::string>> cas{
      {"Helvetica", "Nimbus Sans"},   {"Helvetica-Bold", "Nimbus Sans"}, {"Helvetica-Oblique", "Nimbus Sans"},
      {"Times-Roman", "Nimbus Roman"}, {"Times-Bold", "Nimbus Roman"},   {"Times-Italic", "Nimbus Roman"}};
  for (const auto& [nom, famille] : cas) {
    EXPECT_TRUE(face_standard(nom));
    const auto face = face_enregistree(nom);
    ASSERT_TRUE(face) << nom;
    EXPECT_EQ(face->famille(), famille) << nom;
  }
  EXPECT_NE(chemin_de("Helvetica"), chemin_de("Helvetica-Bold"));
  EXPECT_NE(chemin_de("Times-Italic"), chemin_de("Times-Roman"));
  EXPECT_EQ(gras_de("Helvetica-Oblique"), "Helvetica-Bold");
  EXPECT_EQ(gras_de("Times-Roman"), "Times-Bold");
  // An unknown name gives an empty result in both lookups rather than a default face, so callers
  // must test the result before using it.
  EXPECT_FALSE(gras_de("Orvalin-Jamais-Vue"));
  EXPECT_FALSE(face_enregistree("Orvalin-Jamais-Vue"));
  EXPECT_FALSE(face_standard("Courier"));
}

TEST(FichiersWindows, TableEtDossierDeWindows) {
  // Index 3 is the heading file, the one place the weight argument changes here. Calibri has no
  // black file in the table, so its headings take the bold one, and an unknown family gets Arial's
  // files.
  EXPECT_EQ(fichiers_windows("Segoe UI", "noire")[3], "seguibl.ttf");
  EXPECT_EQ(fichiers_windows("Segoe UI", "legere")[3], "segoeuil.ttf");
  EXPECT_EQ(fichiers_windows("Segoe UI")[3], "seguisb.ttf");
  EXPECT_EQ(fichiers_windows("Calibri", "noire")[3], "calibrib.ttf");
  EXPECT_EQ(fichiers_windows("Cambria")[0], "cambria.ttc");
  EXPECT_EQ(fichiers_windows("Police Inconnue"), fichiers_windows("Arial"));

  DossierTemporaire d;
  // The Windows folder comes from this environment map, with the fonts in its Fonts subfolder,
  // which lets the test run on another system.
  const orvalin::platform::Environnement env{{"WINDIR", d.chemin().string()}};
  for (const char* f : {"georgia.ttf", "georgiai.ttf", "segoeui.ttf", "segoeuib.ttf", "segoeuii.ttf", "seguibl.ttf"})
    ecrire_fichier(d / "Fonts" / f, "");
  EXPECT_FALSE(faces_windows("Georgia", "demi", env));  // georgiab.ttf missing
  EXPECT_FALSE(faces_windows("Segoe UI", "demi", env));  // seguisb.ttf missing
  // The black weight needs seguibl.ttf instead of the absent seguisb.ttf, so the same folder that
  // fails for "demi" succeeds here. One missing file among the four is enough to give no result.
  const auto noire = faces_windows("Segoe UI", "noire", env);
  ASSERT_TRUE(noire);
  EXPECT_EQ((*noire)[3], d / "Fonts" / "seguibl.ttf");
  EXPECT_EQ((*noire)[0], d / "Fonts" / "segoeui.ttf");
}

TEST(FichiersWindows, EnregistrementDepuisLeDossierDeWindows) {
  DossierTemporaire d;
  const orvalin::platform::Environnement env{{"WINDIR", d.chemin().string()}};
  const auto fonts = d / "Fonts";
  copier(livree("lora", "Lora-Regular.ttf"), fonts / "segoeui.ttf");
  copier(livree("lora", "Lora-Bold.ttf"), fonts / "segoeuib.ttf");
  copier(livree("lora", "Lora-Italic.ttf"), fonts / "segoeuii.ttf");
  copier(livree("lora", "Lora-SemiBold.ttf"), fonts / "seguisb.ttf");
  // Oswald stands in for the black weight and Lora for the other files, all under Windows file
  // names.
  copier(livree("oswald", "Oswald-Bold.ttf"), fonts / "seguibl.ttf");
  const Polices noire = polices_de_windows("Segoe UI", "noire", env);
  // The heading name carries the weight when it is not "demi". Both weights can then be registered
  // at once for one family without one replacing the other, as the "demi" checks below confirm.
  EXPECT_EQ(noire, (Polices{"Orvalin-Segoe UI", "Orvalin-Segoe UI-Gras", "Orvalin-Segoe UI-Italique",
                            "Orvalin-Segoe UI-Titres-noire"}));
  EXPECT_EQ(chemin_de(noire.titres), fs::canonical(fonts / "seguibl.ttf").string());
  EXPECT_EQ(gras_de(noire.titres), noire.titres);
  EXPECT_EQ(gras_de(noire.italique), noire.grasse);
  EXPECT_EQ(polices_de_windows("Segoe UI", "demi", env).titres, "Orvalin-Segoe UI-Titres");
  EXPECT_EQ(chemin_de("Orvalin-Segoe UI-Titres"), fs::canonical(fonts / "seguisb.ttf").string());
  // Georgia without its bold file: the Times set.
  copier(livree("lora", "Lora-Regular.ttf"), fonts / "georgia.ttf");
  copier(livree("lora", "Lora-Italic.ttf"), fonts / "georgiai.ttf");
  EXPECT_EQ(polices_de_windows("Georgia", "demi", env), TIMES);
  // All four files there but unreadable: the render fails.
  for (const char* f : {"verdana.ttf", "verdanab.ttf", "verdanai.ttf"}) ecrire_fichier(fonts / f, "");
  EXPECT_THROW(polices_de_windows("Verdana", "demi", env), PolicesIllisibles);
}

TEST(PolicesDe, HuitFilsDemandentLesMemesFacesEnMemeTemps) {
  DossierTemporaire d;
  copier(livree("merriweather", "Merriweather-Regular.ttf"), d / "Fil-Regular.ttf");
  copier(livree("merriweather", "Merriweather-Bold.ttf"), d / "Fil-Bold.ttf");
  const std::string police = (d / "Fil-Regular.ttf").string();
  // Both vectors get their full size before the threads start, and each thread writes only to its
  // own index, so no lock is needed and nothing is reallocated meanwhile.
  std::vector<Polices> vues(8);
  std::vector<const FaceChargee*> faces(8);
  std::vector<std::thread> fils;
  for (std::size_t i = 0; i < 8; ++i)
    fils.emplace_back([&, i] {
      vues[i] = polices_de(police);
      faces[i] = face_enregistree(vues[i].grasse).get();
    });
  for (auto& f : fils) f.join();
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(vues[i], vues[0]);
    // Comparing addresses proves that the threads share one loaded face, where equal names alone
    // would not rule out several loads. These raw pointers own nothing, so reading through them
    // relies on the registry still holding the face.
    EXPECT_EQ(faces[i], faces[0]);
  }
  ASSERT_TRUE(faces[0]);
  EXPECT_EQ(faces[0]->chemin(), fs::canonical(d / "Fil-Bold.ttf"));
}

}  // namespace
}  // namespace orvalin::documents::adapters
