/*
 * Checks the helpers that build a cover page one by one, then draws whole covers to PDF and reads
 * them back. The first half follows a photo from file to crop to JPEG, and also covers its credit
 * line, the scaling of a logo, and the places reserved for title and photo. The second half goes
 * through a local `dessiner_la_garde` overload that opens a canvas, draws, finishes the file and
 * extracts its text, so the tests judge the finished PDF and not drawing calls. Image boxes are
 * {left, top, right, bottom} in pixels with rows counted from the top, while page positions grow
 * upward from the bottom edge. Tests that need files work in a temporary folder of their own, and
 * the check of PDF validity runs the external `qpdf` command.
 */
#include <cairo.h>

#include <algorithm>
#include <array>
#include <functional>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/canevas.hpp"
#include "documents/adapters/garde.hpp"
#include "documents/domain/composition.hpp"
#include "documents/images_d_essai.hpp"
#include "documents/pose_d_essai.hpp"
#include "support/dossier_temporaire.hpp"
#include "tools/tools.hpp"

namespace orvalin::documents::adapters {
namespace {
using namespace orvalin::tests;
namespace domain = orvalin::documents::domain;
using orvalin::knowledge::ImageRgb;

// --- Fixtures ------------------------------------------------------------------------------

// A PNG fully transparent but for an opaque red square in its middle.
void ecrire_png_transparent(const std::filesystem::path& chemin, int largeur, int hauteur) {
  // A new ARGB32 image surface starts with all its bytes at zero, which is fully transparent, so
  // only the square needs drawing.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, largeur, hauteur);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.8, 0.1, 0.1);
  // The square is the middle third on both axes: on 600 × 400 it covers x 200 to 400 and y 133 to
  // 267, leaving the corners transparent.
  cairo_rectangle(cr, largeur / 3.0, hauteur / 3.0, largeur / 3.0, hauteur / 3.0);
  cairo_fill(cr);
  cairo_destroy(cr);
  // A fatal assertion returns from this helper only. The calling test goes on, so its later checks
  // may fail as well.
  ASSERT_EQ(cairo_surface_write_to_png(surface, chemin.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(surface);
}

TEST(Garde, PhotoRedresseeEtCreditExif) {
  DossierTemporaire dossier;
  const auto chemin = dossier.chemin() / "telephone.jpg";
  // Stored as 300 wide and 100 high. A crop that ignored the EXIF orientation would work on these
  // sides and not on the upright ones.
  auto jpeg = orvalin::tools::jpeg_rgb(unie(300, 100, {90, 90, 90}), 90);
  ASSERT_TRUE(jpeg);
  // Orientation 6: stored lying on its side, shown upright 100 × 300.
  ecrire_fichier(chemin, avec_exif(*jpeg, 6, "Jos\xE9 Ruiz\x01", " CC BY "));
  const auto boite = cadrage_de_la_photo(chemin, 1.0);
  ASSERT_TRUE(boite) << boite.erreur().message;
  // The full width 0 to 100 proves the rotation was applied: a square centred in the unrotated 300
  // × 100 image would run from 100 to 200.
  EXPECT_EQ((*boite)[0], 0);
  EXPECT_EQ((*boite)[2], 100);
  EXPECT_EQ((*boite)[3] - (*boite)[1], 100);
  // No sources.json: the EXIF tags, the Latin-1 author read as such, controls dropped.
  EXPECT_EQ(credit_de_la_photo(chemin), "Photo : Jos\u00E9 Ruiz, CC BY");
}

// --- The crop ------------------------------------------------------------------------------

TEST(Garde, MeilleureFenetre) {
  // An empty `attendu` means there is no best place, and the caller must choose a position by
  // itself.
  struct Cas {
    std::string nom;
    std::vector<double> profil;
    std::size_t taille;
    std::optional<std::size_t> attendu;
  };
  // In the second case the window is as long as the profile, so it has a single possible position
  // and no choice to make. In "pic" the two nines at indices 4 and 5 add up to 18, which gives 4.
  // In the tie, indices 1 and 5 both score 7 and the lower one wins.
  const std::vector<Cas> cas{
      {"plat", {5, 5, 5, 5, 5, 5}, 2, std::nullopt},
      {"fenetre trop grande", {0, 9, 0, 0}, 4, std::nullopt},
      {"pic", {0, 0, 0, 0, 9, 9, 0, 0}, 2, 4},
      {"egalite: la premiere", {0, 7, 0, 0, 0, 7, 0, 0}, 1, 1},
  };
  // The case name is printed on failure, since the compared values alone would not tell which row
  // broke.
  for (const auto& c : cas) EXPECT_EQ(meilleure_fenetre(c.profil, c.taille), c.attendu) << c.nom;
}

TEST(Garde, CadrageSurLeSujet) {
  // A uniform photo: flat profiles, cropped around the centre.
  {
    const auto m = unie(96, 48, {120, 130, 140});
    const auto i = interet(m);
    // Every inner pixel holds the same interest: the profiles are flat.
    EXPECT_EQ(std::adjacent_find(i.lignes.begin() + 1, i.lignes.end() - 1, std::not_equal_to<>()), i.lignes.end() - 1);
    // The last two arguments are the thumbnail's size, the first two the real photo's. A ratio of
    // 1 in 2000 × 1000 gives a 1000 px wide window, and with nothing to favour it is centred:
    // (2000 - 1000) / 2 = 500.
    EXPECT_EQ(cadrage_sur_le_sujet(2000, 1000, 1.0, i, 96, 48), (std::array<int, 4>{500, 0, 1500, 1000}));
    // The same on the other axis: 1000 px wide at a ratio of 2 is 500 px high, so the top is (2000
    // - 500) / 2 = 750.
    EXPECT_EQ(cadrage_sur_le_sujet(1000, 2000, 2.0, interet(unie(48, 96, {90, 90, 90})), 48, 96),
              (std::array<int, 4>{0, 750, 1000, 1250}));
  }
  // Already at the zone's proportions: the whole frame.
  EXPECT_EQ(cadrage_sur_le_sujet(1500, 1000, 1.5, interet(unie(96, 64, {10, 200, 10})), 96, 64),
            (std::array<int, 4>{0, 0, 1500, 1000}));
  // A tall photo: a small saturated helmet near the top, much detail low down.
  // The crop window may not start below the helmet's top less a tenth of the window.
  {
    auto m = unie(48, 96, {128, 128, 128});
    // The helmet covers rows 10 to 13 of the thumbnail; the right and bottom bounds are exclusive.
    peindre(m, 20, 10, 26, 14, {250, 200, 0});
    // One black row out of two makes strong detail from row 60 down. A window of 48 rows starting
    // at 48 would hold all the stripes and leave the helmet out, which is the pull the crop has to
    // resist.
    for (int y = 60; y < 96; y += 2) peindre(m, 2, y, 46, y + 1, {0, 0, 0});
    const auto i = interet(m);
    // One row of tolerance either side of the painted top, row 10.
    EXPECT_GE(i.haut_du_sujet, 9);
    EXPECT_LE(i.haut_du_sujet, 11);
    // The photo is exactly ten times the thumbnail, so one thumbnail row is 10 px in the resulting
    // box.
    const auto box = cadrage_sur_le_sujet(480, 960, 1.0, i, 48, 96);
    const long fenetre = std::lrint(480 * 0.1);  // 48 rows of the thumbnail
    // With the helmet's top found at row 10, a tenth of 48 rounds to 5 and the latest allowed
    // start is row 5. The minimum of 1 keeps some margin even for a very small window.
    const long depart_max = i.haut_du_sujet - std::max(1L, std::lrint(0.1 * fenetre));
    // Row 5 becomes 50 px, and the extra 5 px allow for half a thumbnail row of rounding.
    EXPECT_LE(box[1], depart_max * 10 + 5) << "la tête n'est pas coupée";
    EXPECT_EQ(box[3] - box[1], 480);
  }
  // Degenerate photos never give a 0 px crop, whatever the ratio.
  struct Degenere {
    int largeur, hauteur;
    double ratio;
  };
  // These ratios ask for less than one pixel: 1 px wide at 1.5 would be 0.67 px high, and 1 px
  // high at 0.001 would be 0.001 px wide.
  for (const auto& c : std::vector<Degenere>{{1, 1, 1.5}, {1, 1, 0.3}, {10000, 1, 1.5}, {1, 10000, 1.5},
                                             {10000, 1, 0.001}}) {
    // Each side is capped separately at 96, so 10000 × 1 gives a 96 × 1 thumbnail, still at least
    // one pixel each way.
    const auto m = unie(std::min(c.largeur, 96), std::min(c.hauteur, 96), {40, 40, 40});
    const auto b = cadrage_sur_le_sujet(c.largeur, c.hauteur, c.ratio, interet(m), m.largeur, m.hauteur);
    EXPECT_GE(b[2] - b[0], 1) << c.largeur << "×" << c.hauteur;
    EXPECT_GE(b[3] - b[1], 1) << c.largeur << "×" << c.hauteur;
    EXPECT_GE(b[0], 0);
    EXPECT_LE(b[2], c.largeur);
    EXPECT_LE(b[3], c.hauteur);
  }
}

TEST(Garde, PhotoRecadreeDepuisLeFichier) {
  DossierTemporaire dossier;
  struct Cas {
    std::string nom;
    int largeur, hauteur;
    double zone_l, zone_h;
  };
  // The zones are much wider than high, so an ordinary landscape photo loses height, while the
  // one-pixel and one-row photos have none to lose.
  for (const auto& c : std::vector<Cas>{{"paysage", 3000, 2000, 400, 100},
                                        {"un pixel", 1, 1, 400, 100},
                                        {"ligne", 10000, 1, 595, 250},
                                        {"grande", 4200, 2800, 595, 250}}) {
    SCOPED_TRACE(c.nom);
    const auto chemin = dossier.chemin() / (c.nom + ".jpg");
    ecrire_jpeg(chemin, unie(c.largeur, c.hauteur, {30, 90, 160}));
    const auto photo = photo_recadree(chemin, c.zone_l, c.zone_h);
    // Must stop the test here, because the checks below dereference the result.
    ASSERT_TRUE(photo);
    EXPECT_GE(photo->largeur, 1);
    EXPECT_GE(photo->hauteur, 1);
    EXPECT_LE(std::max(photo->largeur, photo->hauteur), PIXELS_MAX);
    // FF D8 is the marker that opens a JPEG stream, so this shows the result is encoded data and
    // not raw pixels.
    EXPECT_TRUE(photo->jpeg.starts_with("\xFF\xD8"));
    // Tiny sources cannot keep the zone's shape in whole pixels: a single pixel can never be 4 to
    // 1. The ratio is therefore only checked on large photos.
    if (c.largeur >= 1000 && c.hauteur >= 1000) {
      EXPECT_NEAR(static_cast<double>(photo->largeur) / photo->hauteur, c.zone_l / c.zone_h, 0.01);
    }
  }
  EXPECT_FALSE(photo_recadree(dossier.chemin() / "absente.jpg", 100, 100));
  // Four bytes that begin like a JPEG but hold no image. The function has to give an empty result
  // when decoding fails, just as for a missing file.
  ecrire_fichier(dossier.chemin() / "tronquee.jpg", "\xFF\xD8\xFF\xE0");
  EXPECT_FALSE(photo_recadree(dossier.chemin() / "tronquee.jpg", 100, 100));
}

TEST(Garde, CreditDeLaPhoto) {
  struct Cas {
    std::string nom;
    std::optional<std::string> sources;  // absent: no file
    std::string attendu;
  };
  // The entry is found by file name, and the first object that matches settles the credit even if
  // it is incomplete: "CC0" stands alone and the later author "Y" is ignored. Array items that are
  // not objects are skipped, a numeric author is turned into text, and spaces around a name are
  // trimmed. JSON that is malformed or not an array gives an empty credit.
  const std::vector<Cas> cas{
      {"auteur et licence", R"([{"fichier":"chantier.jpg","auteur":" Ana Lopez ","licence":"CC BY 4.0"}])",
       "Photo : Ana Lopez, CC BY 4.0"},
      {"entrée vide: pas d'EXIF lu", R"([{"fichier":"chantier.jpg","auteur":null,"licence":""}])", ""},
      {"nombre", R"([1, {"fichier":"chantier.jpg","auteur":2024}])", "Photo : 2024"},
      {"premier objet qui décide",
       R"([{"fichier":"autre.jpg","auteur":"X"},{"fichier":"chantier.jpg","licence":"CC0"},{"fichier":"chantier.jpg","auteur":"Y"}])",
       "Photo : CC0"},
      {"pas un tableau", R"({"fichier":"chantier.jpg","auteur":"Z"})", ""},
      {"illisible", "[{", ""},
      {"sans fichier", std::nullopt, ""},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    // A new folder for each case, otherwise the `sources.json` of one case would still be there
    // for the case that expects none.
    DossierTemporaire dossier;
    const auto photo = dossier.chemin() / "chantier.jpg";
    ecrire_jpeg(photo, unie(8, 8, {1, 2, 3}));
    if (c.sources) ecrire_fichier(dossier.chemin() / "sources.json", *c.sources);
    EXPECT_EQ(credit_de_la_photo(photo), c.attendu);
  }
}

TEST(Garde, LogoALaTaille) {
  DossierTemporaire dossier;
  const auto logo = dossier.chemin() / "logo.png";
  // 40 × 10 px, a ratio of 4 to 1, which the expected sizes below rest on.
  ecrire_png_transparent(logo, 40, 10);
  // Enlarged to its box, the ratio kept, the smaller scale winning.
  const auto l = logo_a_la_taille(logo, 3.6 * CM, 1.5 * CM);
  ASSERT_TRUE(l);
  EXPECT_NEAR(l->largeur, 3.6 * CM, 1e-9);
  // Width is the limit here: 3.6 cm / 4 = 0.9 cm, under the 1.5 cm allowed.
  EXPECT_NEAR(l->hauteur, 0.9 * CM, 1e-9);
  // With only 0.5 cm of height the limit changes sides, and the width becomes 0.5 × 4 = 2 cm.
  const auto haut = logo_a_la_taille(logo, 3.6 * CM, 0.5 * CM);
  ASSERT_TRUE(haut);
  EXPECT_NEAR(haut->hauteur, 0.5 * CM, 1e-9);
  EXPECT_NEAR(haut->largeur, 2.0 * CM, 1e-9);
  ecrire_fichier(dossier.chemin() / "logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
  EXPECT_FALSE(logo_a_la_taille(dossier.chemin() / "logo.svg", 100, 100));
  EXPECT_FALSE(logo_a_la_taille(dossier.chemin() / "absent.png", 100, 100));
}

TEST(Garde, ZonesEtPositionsDuTitre) {
  const double W = LARGEUR_A4, H = HAUTEUR_A4;
  // `carte` and `epure` place their title as without a photo.
  for (const auto v : {"carte", "epure", "haute"})
    EXPECT_DOUBLE_EQ(haut_du_titre(v, true, H), haut_du_titre(v, false, H)) << v;
  EXPECT_DOUBLE_EQ(haut_du_titre("bandeau", true, H), 0.6 * H + 5.4 * CM);
  // `epure` shows the photo only with 4 cm between 8.4 cm and 1.4 cm under the title.
  EXPECT_FALSE(zone_de_photo("epure", 8.4 * CM + 1.4 * CM + 3.9 * CM, W, H));
  // The second argument is the level of the title's lower edge. At 13.9 cm, taking off 8.4 and 1.4
  // leaves 4.1 cm, enough for a zone that then fills the whole gap; the 3.9 cm case above falls
  // short.
  const auto z = zone_de_photo("epure", 8.4 * CM + 1.4 * CM + 4.1 * CM, W, H);
  ASSERT_TRUE(z);
  EXPECT_NEAR(z->hauteur, 4.1 * CM, 1e-9);
  // Every zone lies inside the page, in both orientations.
  for (const auto& [l, h] : std::vector<std::pair<double, double>>{{W, H}, {H, W}})
    for (const auto v : VARIANTES_DE_GARDE) {
      // The title is taken to be 60 units high, so the free space starts that far under its top.
      const auto zone = zone_de_photo(v, haut_du_titre(v, true, h) - 60.0, l, h);
      // No zone is a valid answer for a variant without room for a photo, so there is nothing to
      // bound.
      if (!zone) continue;
      EXPECT_GE(zone->x, 0.0) << v;
      EXPECT_GE(zone->y, 0.0) << v;
      EXPECT_LE(zone->x + zone->largeur, l + 1e-9) << v;
      EXPECT_LE(zone->y + zone->hauteur, h + 1e-9) << v;
      EXPECT_LT(haut_du_titre(v, true, h), h) << v;
    }
}

// --- The drawn cover ----------------------------------------------------------------------

struct Couverture {
  std::filesystem::path pdf;
  std::vector<orvalin::knowledge::domain::PageLue> pages;
  // Visible characters of the first page, joined in one string. Stays empty when the PDF could not
  // be read as having a page.
  std::string texte;
};

// Draws one cover into `pdf` and returns what can be read back from it. Problems are recorded with
// `ADD_FAILURE`, since fatal assertions cannot be used in a function that returns a value. Callers
// therefore have to check that `pages` is not empty before indexing it.
Couverture dessiner_la_garde(const std::filesystem::path& pdf, const domain::Composition& composition,
                             const domain::StyleDocument& style, const domain::Theme& theme, bool paysage) {
  const double l = paysage ? HAUTEUR_A4 : LARGEUR_A4;
  const double h = paysage ? LARGEUR_A4 : HAUTEUR_A4;
  auto canevas = Canevas::pdf(pdf, l, h);
  if (!canevas) {
    ADD_FAILURE() << canevas.erreur().message;
    return {};
  }
  // Picks the overload that takes a canvas, the function under test, and not this helper again.
  dessiner_la_garde(*canevas, composition, style, theme);
  // The canvas has to be finished before the file is read on the next lines.
  const auto fin = canevas->terminer();
  if (!fin) ADD_FAILURE() << fin.erreur().message;
  Couverture c{pdf, pages_lues(pdf), {}};
  // The bounds of ±1e9 are vertical limits far beyond any page, so no character is left out for
  // its height.
  if (!c.pages.empty()) c.texte = jointes(visibles_entre(c.pages[0], -1e9, 1e9));
  return c;
}

// True only when the command exits with 0. A machine without `qpdf` also gives false, so the tests
// that call this need it installed.
bool qpdf_accepte(const std::filesystem::path& pdf) {
  const std::string commande = "qpdf --check '" + pdf.string() + "' >/dev/null 2>&1";
  return std::system(commande.c_str()) == 0;
}

// Removes plain and non-breaking spaces, so that searches do not depend on how words are spaced in
// the extracted text. Strings looked for in the result must be written without spaces too, as in
// "VilledeVannes".
std::string sans_blancs_de_garde(std::string_view t) {
  std::string r;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == ' ') continue;
    // The non-breaking space takes two bytes in UTF-8. The extra increment skips the second one,
    // which would otherwise stay behind as a stray byte.
    if (t.substr(i, 2) == "\u00A0") {
      ++i;
      continue;
    }
    r += t[i];
  }
  return r;
}

TEST(Garde, ChaqueVarianteDansLesDeuxSensAvecEtSansPhoto) {
  DossierTemporaire dossier;
  const auto photo = dossier.chemin() / "photo.jpg";
  auto image = unie(1200, 900, {70, 110, 160});
  // A bright patch on a plain background gives the crop a subject to find.
  peindre(image, 500, 200, 700, 420, {240, 190, 20});
  ecrire_jpeg(photo, image);
  ecrire_fichier(dossier.chemin() / "sources.json", R"([{"fichier":"photo.jpg","auteur":"Ana Lopez"}])");
  const domain::Composition composition{"Réhabilitation du groupe scolaire Jules Ferry", {}};
  for (const auto v : VARIANTES_DE_GARDE)
    for (const bool paysage : {false, true})
      for (const bool avec_photo : {false, true}) {
        // Names the PDF, the capture and the failure trace, so it has to differ for each
        // combination of variant, orientation and photo.
        const std::string nom = std::string("garde-") + std::string(v) + (paysage ? "-paysage" : "-portrait") +
                                (avec_photo ? "-photo" : "");
        SCOPED_TRACE(nom);
        auto theme = theme_d_essai();
        theme.garde = std::string(v);
        domain::StyleDocument style;
        style.page_de_garde = true;
        style.sous_titre = "Mémoire technique";
        style.emetteur = "Bâti Ouest";
        style.destinataire = "Ville de Vannes";
        style.date = "Mars 2026";
        if (avec_photo) style.photo = photo.string();
        const auto c = dessiner_la_garde(dossier.chemin() / (nom + ".pdf"), composition, style, theme, paysage);
        ASSERT_EQ(c.pages.size(), 1U);
        EXPECT_TRUE(qpdf_accepte(c.pdf));
        capturer(c.pdf, nom);
        const auto texte = sans_blancs_de_garde(c.texte);
        for (const auto* attendu : {"Réhabilitation", "Jules", "Mémoiretechnique", "VilledeVannes", "BâtiOuest",
                                    "Mars2026", "ÀL'ATTENTIONDE", "PRÉSENTÉPAR"})
          EXPECT_NE(texte.find(attendu), std::string::npos) << attendu << " dans " << texte;
        // Every character within the page; the title starts under its top.
        const double l = paysage ? HAUTEUR_A4 : LARGEUR_A4;
        const double h = paysage ? LARGEUR_A4 : HAUTEUR_A4;
        const double haut = haut_du_titre(v, avec_photo, h);
        // Stays at -1 if no such R is found, and the lower bound checked after the loop then
        // fails.
        double haut_du_r = -1.0;
        for (const auto& car : c.pages[0].caracteres) {
          if (car.texte == " " || car.texte == "\n") continue;
          EXPECT_GE(car.boite.gauche, 0.0) << car.texte;
          EXPECT_LE(car.boite.droite, l) << car.texte;
          EXPECT_GE(car.boite.bas, 0.0) << car.texte;
          EXPECT_LE(car.boite.haut, h) << car.texte;
          // The title's capital R, the only glyph that tall.
          if (car.texte == "R" && car.boite.haut - car.boite.bas > 15.0)
            haut_du_r = std::max(haut_du_r, car.boite.haut);
        }
        // The top of the R may pass the computed title top by 1 unit at most and lie no more than
        // 30 under it, which leaves room for the font's own space above capitals.
        EXPECT_LE(haut_du_r, haut + 1.0);
        EXPECT_GE(haut_du_r, haut - 30.0);
        const bool credit = texte.find("Photo:AnaLopez") != std::string::npos;
        // For variants other than `epure` this is simply `avec_photo`, so the credit must appear
        // exactly when a photo is given. `epure` drops the photo when space is short, and its
        // credit is not compared below.
        const bool zone = avec_photo && (std::string_view(v) != "epure" || zone_de_photo(v, haut - 80, l, h));
        if (std::string_view(v) != "epure") {
          EXPECT_EQ(credit, zone);
        }
      }
}

TEST(Garde, CouleursDesFormes) {
  DossierTemporaire dossier;
  const auto photo = dossier.chemin() / "transparente.png";
  ecrire_png_transparent(photo, 600, 400);
  const domain::Composition composition{"Travaux de voirie", {}};
  struct Cas {
    std::string variante;
    std::vector<std::pair<std::array<double, 2>, std::string>> points;  // (x, y) share of W, H: "primaire"…
    // Defaults to false so that only the last case has to state it.
    bool avec_photo = false;
  };
  const std::vector<Cas> cas{
      {"bandeau", {{{0.02, 0.98}, "primaire"}, {{0.02, 0.2}, "blanc"}}},
      {"pleine", {{{0.02, 0.02}, "primaire"}, {{0.98, 0.98}, "primaire"}}},
      {"colonne", {{{0.02, 0.5}, "primaire"}, {{0.9, 0.5}, "blanc"}}},
      {"basse", {{{0.5, 0.01}, "primaire"}, {{0.5, 0.9}, "blanc"}}},
      {"filet", {{{0.005, 0.5}, "primaire"}, {{0.5, 0.5}, "blanc"}}},
      // A transparent photo lies on white: its transparent corner reads white, its square red.
      {"bandeau", {{{0.02, 0.31}, "blanc"}, {{0.5, 0.45}, "rouge"}}, true},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.variante + (c.avec_photo ? " photo" : ""));
    auto theme = theme_d_essai();
    theme.garde = c.variante;
    domain::StyleDocument style;
    style.page_de_garde = true;
    style.date = "Mars 2026";
    if (c.avec_photo) style.photo = photo.string();
    // The suffix keeps the two `bandeau` cases from writing to the same file.
    const auto pdf = dossier.chemin() / (c.variante + (c.avec_photo ? "-photo" : "") + ".pdf");
    // The returned text is not needed, only the file; failures met while drawing are still
    // recorded.
    dessiner_la_garde(pdf, composition, style, theme, false);
    const PageRendueDEssai rendu(pdf, 1);
    for (const auto& [point, couleur] : c.points) {
      // The red is the one painted in the PNG: 0.8 × 255 = 204 and 0.1 × 255 = 25.5, rounded to
      // 26. Any name other than "primaire" and "rouge" is read as white, so a misspelt colour
      // would not be reported.
      const Canaux attendu = couleur == "primaire" ? canaux(theme.primaire)
                             : couleur == "rouge"  ? Canaux{204, 26, 26}
                                                   : BLANC_RGB;
      EXPECT_TRUE(proches(rendu.pixel(point[0] * LARGEUR_A4, point[1] * HAUTEUR_A4), attendu, 12))
          << couleur << " en " << point[0] << ", " << point[1];
    }
  }
}

TEST(Garde, ChiffresLogoEtSousTitre) {
  DossierTemporaire dossier;
  const auto logo = dossier.chemin() / "logo.png";
  ecrire_png_transparent(logo, 200, 80);
  domain::Composition composition{"Offre de maintenance", {}};
  // Two blocks of key figures, to check that only the first reaches the cover.
  composition.blocs.push_back(domain::ChiffresCles{{{"24 h", "intervention"}, {"12", "techniciens"}}});
  composition.blocs.push_back(domain::ChiffresCles{{{"99", "second bloc"}}});
  struct Cas {
    std::string variante;
    bool chiffres;
  };
  for (const auto& c : std::vector<Cas>{{"bandeau", true}, {"pleine", false}, {"basse", false}, {"cadre", true}}) {
    SCOPED_TRACE(c.variante);
    auto theme = theme_d_essai();
    theme.garde = c.variante;
    domain::StyleDocument style;
    style.page_de_garde = true;
    style.sous_titre = "Offre de maintenance";  // repeats the title: not shown
    style.logo = logo.string();
    style.date = "Mars 2026";
    const auto cv = dessiner_la_garde(dossier.chemin() / (c.variante + ".pdf"), composition, style, theme, false);
    const auto texte = sans_blancs_de_garde(cv.texte);
    // First and last position are equal when the phrase occurs no more than once, so a repeated
    // subtitle would make them differ.
    EXPECT_EQ(texte.find("Offredemaintenance"), texte.rfind("Offredemaintenance")) << "sous-titre redit";
    EXPECT_EQ(texte.find("techniciens") != std::string::npos, c.chiffres) << texte;
    EXPECT_EQ(texte.find("secondbloc"), std::string::npos) << "seul le premier bloc";
    // A logo without issuer: the presented-by label shows with the logo alone.
    EXPECT_NE(texte.find("PRÉSENTÉPAR"), std::string::npos);
    if (c.chiffres) {
      // The date comes right under the infos, above the key-figure band.
      ASSERT_FALSE(cv.pages.empty());
      const auto v = visibles_entre(cv.pages[0], -1e9, 1e9);
      std::optional<double> bas_de_la_date;
      // Written as `i + 3 < v.size()` because subtracting 3 from an unsigned size under 3 would
      // wrap around. The word is matched letter by letter since each character has its own box,
      // and the last match is kept.
      for (std::size_t i = 0; i + 3 < v.size(); ++i)
        if (v[i].texte == "M" && v[i + 1].texte == "a" && v[i + 2].texte == "r" && v[i + 3].texte == "s")
          bas_de_la_date = v[i].boite.bas;
      ASSERT_TRUE(bas_de_la_date);
      // The right-hand side is the upper edge of the key-figure band, so the whole date has to
      // stand above it.
      EXPECT_GT(*bas_de_la_date, BAS_DES_CHIFFRES + HAUTEUR_DES_CHIFFRES);
    }
  }
  // Beside the logo on a left-aligned cover: the issuer's name starts after the logo and 0.5 cm.
  auto theme = theme_d_essai();
  theme.garde = "filet";
  domain::StyleDocument style;
  style.page_de_garde = true;
  style.logo = logo.string();
  style.emetteur = "Bâti Ouest";
  // Among the texts given here, only the issuer's name holds a capital B, which is how the loop
  // below finds where it starts.
  const auto cv = dessiner_la_garde(dossier.chemin() / "logo-a-gauche.pdf", {"Titre", {}}, style, theme, false);
  ASSERT_FALSE(cv.pages.empty());
  // Computed with the cover's own limits, to know how wide the logo is once scaled.
  const auto l = logo_a_la_taille(logo, LARGEUR_DU_LOGO_DE_COUVERTURE, HAUTEUR_DU_LOGO_DE_COUVERTURE);
  ASSERT_TRUE(l);
  for (const auto& car : cv.pages[0].caracteres)
    if (car.texte == "B") {
      // The last 0.5 is a tolerance in page units, not centimetres, for the gap between the text's
      // origin and the edge of its first glyph.
      EXPECT_GE(car.boite.gauche, MARGE + l->largeur + 0.5 * CM - 0.5);
    }
}

}  // namespace
}  // namespace orvalin::documents::adapters
