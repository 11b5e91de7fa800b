/*
 * Lays out each template that GABARITS() names with one full set of sample content, in three
 * formats and two qualities, and checks that no scene reports an error or leaves the frame. The
 * pictures are generated once, at the first call of photos(), and shared by the three tests. For
 * each template, contenu_plein() gives the JSON, lire_contenu() reads it, depuis_gabarit() turns
 * it into a composition, and Moteur lays that out at 720p and then 1080p. The photo files must
 * stay on disk as long as engines are built, since the content holds just their paths.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <vips/vips8>

#include "commun/commun.hpp"
#include "support/dossier_temporaire.hpp"
#include "tools/tools.hpp"
#include "video/adapters/moteur/moteur.hpp"
#include "video/video.hpp"

namespace {

using orvalin::commun::Json;
using namespace orvalin::video;
using orvalin::video::adapters::Moteur;

// The photos a firm would give: landscape, portrait and square shots with
// some texture, a dark one and a cut-out logo, written once per test program.
class PhotosDeChantier {
 public:
  PhotosDeChantier() {
    // gtest's ASSERT macros return from the function and can't be used in a constructor, hence
    // EXPECT: a failure is recorded and the constructor goes on.
    EXPECT_TRUE(orvalin::tools::adapters::initialiser_les_images());
    ecrire("paysage1.jpg", 1600, 900, {230, 200, 150});
    ecrire("paysage2.jpg", 1600, 900, {70, 110, 160});
    ecrire("paysage3.jpg", 1200, 800, {200, 220, 230});
    ecrire("avant.jpg", 1600, 900, {120, 100, 90});
    ecrire("apres.jpg", 1600, 900, {240, 235, 220});
    ecrire("portrait.jpg", 900, 1600, {30, 40, 50});
    ecrire("carre.jpg", 1000, 1000, {180, 60, 40});
    // A cut-out logo: an opaque disc on transparency, four times wider than tall.
    vips::VImage x = vips::VImage::xyz(400, 100);
    // An ellipse with half-axes 200 and 50: the centre gives 0 and the corner 1 + 1 = 2. A vips
    // comparison yields 255 where true and 0 elsewhere, so the result serves directly as the alpha
    // band.
    vips::VImage d = ((x[0] - 200).pow(2) / 40000 + (x[1] - 50).pow(2) / 2500) < 1;
    vips::VImage rgb =
        vips::VImage::black(400, 100, vips::VImage::option()->set("bands", 3)) + std::vector<double>{20, 80, 160};
    rgb.cast(VIPS_FORMAT_UCHAR).bandjoin(d.cast(VIPS_FORMAT_UCHAR)).pngsave(chemin("logo.png").c_str());
  }
  std::string chemin(const std::string& nom) const { return (dossier_ / nom).string(); }

 private:
  void ecrire(const std::string& nom, int l, int h, std::vector<double> teinte) {
    // A soft gradient with noise, so framing and veils see a real picture.
    vips::VImage bruit = vips::VImage::gaussnoise(l, h, vips::VImage::option()->set("sigma", 18.0));
    // The ramp goes from 0 at the left to almost 60 at the right, whatever the width.
    vips::VImage rampe = vips::VImage::xyz(l, h)[0] * (60.0 / l);
    // The one-band ramp and noise are added to all three bands. gaussnoise() has a mean of 128,
    // which is taken off again: a tint of 200 averages 230 at mid-width. The cast clips sums above
    // 255.
    vips::VImage base = vips::VImage::black(l, h, vips::VImage::option()->set("bands", 3)) + teinte;
    (base + rampe + bruit - 128).cast(VIPS_FORMAT_UCHAR).jpegsave(chemin(nom).c_str());
  }
  orvalin::tests::DossierTemporaire dossier_;
};

const PhotosDeChantier& photos() {
  // Built at the first call and kept until the program ends, so the paths stay usable in each
  // test.
  static const PhotosDeChantier p;
  return p;
}

Json contenu_plein() {
  const PhotosDeChantier& p = photos();
  return {
      {"title", "Rénovation de façade"},
      {"subtitle", "Façades comme neuves"},
      {"points", {"Isolation par l'extérieur", "Ravalement", "Peinture"}},
      {"figures",
       {{{"value", 98}, {"unit", "%"}, {"label", "de clients satisfaits"}},
        {{"value", 12}, {"label", "artisans"}, {"icon", "person"}}}},
      {"images", {p.chemin("paysage1.jpg"), p.chemin("portrait.jpg"), p.chemin("carre.jpg"), p.chemin("paysage2.jpg")}},
      {"before", p.chemin("avant.jpg")},
      {"after", p.chemin("apres.jpg")},
      {"series", {{"values", {12, 18, 15, 24}}, {"label", "Chantiers par an"}}},
      {"closing", "La façade, notre métier."},
      {"phone", "02 40 00 00 00"},
      {"logo", p.chemin("logo.png")},
      {"company", "Bati Ouest"},
      {"place", "Nantes"},
      {"since", 1998},
      {"style", "warm"}};
}

// Every template's sample content lays out in the frame, at 720p and 1080p,
// without a layout error and with every element inside the frame.
void chaque_gabarit_se_met_en_page(const char* format) {
  for (const std::string& nom : GABARITS()) {
    Json v = contenu_plein();
    v["format"] = format;
    auto lu = lire_contenu(v);
    // A fatal failure leaves this function, so the rest of the format is skipped; the other
    // formats run as tests of their own.
    ASSERT_TRUE(lu.ok()) << lu.erreur().message;
    auto c = depuis_gabarit(nom, *lu, photos_du_poste());
    ASSERT_TRUE(c.ok()) << nom << " " << format << ": " << c.erreur().message;
    for (const char* qualite : {"720p", "1080p"}) {
      // The composition is made once per template and just its quality changes, so both sizes lay
      // out the same scenes.
      const Composition composition = c->avec("quality", qualite);
      const Moteur m(composition);
      // 1080 / 720 is 1.5, which a double holds exactly, so plain equality works.
      EXPECT_EQ(m.echelle, std::string(qualite) == "720p" ? 1.0 : 1.5);
      ASSERT_TRUE(m.manquants.empty()) << nom;
      ASSERT_EQ(m.scenes.size(), composition.scenes().size()) << nom;
      for (std::size_t i = 0; i < m.scenes.size(); ++i) {
        EXPECT_TRUE(m.scenes[i].erreurs.empty())
            << nom << " " << format << " " << qualite << " scène " << i + 1 << " : " << m.scenes[i].erreurs.front();
        for (const auto& e : m.scenes[i].elements) {
          // One pixel of slack on each side: in a 1280 x 720 frame an element may span from -1 to
          // 1281.
          EXPECT_GE(e.x, -1) << nom << " " << e.genre;
          EXPECT_GE(e.y, -1) << nom << " " << e.genre;
          EXPECT_LE(e.x + e.largeur, m.largeur + 1) << nom << " " << format << " " << e.genre;
          EXPECT_LE(e.y + e.hauteur, m.hauteur + 1) << nom << " " << format << " " << e.genre;
        }
      }
    }
  }
}

TEST(MoteurDesGabarits, en_paysage) { chaque_gabarit_se_met_en_page("landscape"); }
TEST(MoteurDesGabarits, en_portrait) { chaque_gabarit_se_met_en_page("portrait"); }
TEST(MoteurDesGabarits, en_carre) { chaque_gabarit_se_met_en_page("square"); }

}  // namespace
