// The encoded video read back at its key instants: the PSNR on known
// pictures; frames read back by number from a file whose frames say their
// own number; a normal render whose check passes, its contact sheet made of
// frames read from the file; and encoders that damage the frames (red and
// blue swapped, noise, a file cut short) caught by the check, which names
// the scene, the instant and the PSNR measured.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "support/dossier_temporaire.hpp"
#include "tools/tools.hpp"
#include "video/adapters/encodeur/diffusion.hpp"
#include "video/adapters/encodeur/encodeur.hpp"
#include "video/adapters/moteur/moteur.hpp"
#include "video/video.hpp"

namespace {

using orvalin::commun::Json;
using orvalin::tests::DossierTemporaire;
using namespace orvalin::video;
using namespace orvalin::video::adapters;
namespace fs = std::filesystem;
using ::testing::HasSubstr;

Composition lue_pour_la_relecture(Json v) {
  auto r = lire_composition(v);
  if (!r.ok()) throw std::runtime_error(r.erreur().message);
  return *r;
}

// A photo with matter in it: gradients, bands and fine stripes.
std::string photo_a_relire(const fs::path& chemin, int l, int h) {
  Image im = Image::vide(l, h, 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < l; ++x) {
      std::uint8_t* p = im.ligne(y) + 3 * x;
      p[0] = static_cast<std::uint8_t>(x * 255 / l);
      p[1] = static_cast<std::uint8_t>(y * 255 / h);
      p[2] = static_cast<std::uint8_t>((x / 6 + y / 40) % 2 ? 210 : 50);
    }
  orvalin::tests::ecrire_fichier(chemin, png(im).valeur());
  return chemin.string();
}

// Two short scenes at 720p: a title over a photo, then a list on a plain
// colour.
Json deux_scenes(const std::string& photo) {
  return {{"title", "Chantier"},
          {"format", "landscape"},
          {"quality", "720p"},
          {"fps", 24},
          {"sound", "none"},
          {"scenes",
           {Json{{"duration", 1.5},
                 {"background_image", photo},
                 {"layers", {Json{{"type", "text"}, {"text", "Façade rénovée"}, {"role", "title"}}}}},
            Json{{"duration", 1.5},
                 {"background_color", "#1F3A5F"},
                 {"layers",
                  {Json{{"type", "text"}, {"text", "Devis sous 48 h"}, {"role", "title"}},
                   Json{{"type", "list"}, {"items", {"Diagnostic", "Chantier propre"}}, {"marker", "check"}}}}}}}};
}

const Controle* controle_nomme(const Rapport& rapport, const std::string& nom) {
  for (const auto& c : rapport.controles)
    if (c.nom == nom) return &c;
  return nullptr;
}

// Every PSNR a message gives, in its order.
std::vector<double> psnr_cites(const std::string& detail) {
  std::vector<double> valeurs;
  const std::regex motif(R"(([0-9]+\.[0-9]) dB entre)");
  for (auto it = std::sregex_iterator(detail.begin(), detail.end(), motif); it != std::sregex_iterator(); ++it)
    valeurs.push_back(std::stod((*it)[1]));
  return valeurs;
}

void capturer(const std::string& nom, const fs::path& fichier) {
  if (const char* captures = std::getenv("ORVALIN_CAPTURES")) {
    const fs::path dossier = fs::path(captures) / "video" / "relecture";
    fs::create_directories(dossier);
    fs::copy_file(fichier, dossier / nom, fs::copy_options::overwrite_existing);
  }
}

Image rgb_du_png(const fs::path& fichier) { return en_rgb(lire_png(orvalin::tests::lire_fichier(fichier)).valeur()); }

// The contact sheet's first thumbnail.
Image premiere_vignette(const Moteur& m, const Image& feuille) {
  const auto [l, h] = m.taille_des_vignettes();
  Image v = Image::vide(l, h, 3);
  for (int y = 0; y < h; ++y) std::copy_n(feuille.ligne(10 + y) + 3 * 10, 3 * l, v.ligne(y));
  return v;
}

// Scene n's frame as the file holds it, at the contact sheet's size.
Image vignette_du_fichier(const Moteur& m, const fs::path& ffmpeg, const fs::path& video, std::size_t n) {
  const auto lues = images_du_fichier(ffmpeg, video, {m.numeros_des_instants_cles()[n]},
                                      static_cast<int>(m.c.nombre("fps")), m.largeur, m.hauteur);
  if (lues.size() != 1) throw std::runtime_error("image absente du fichier");
  const auto [l, h] = m.taille_des_vignettes();
  return redimensionner(lues[0], l, h, Filtre::lanczos);
}

TEST(Psnr, sur_des_images_connues) {
  const Image base = Image::unie(100, 100, 3, {100, 120, 140, 255});
  Image plus_dix = Image::unie(100, 100, 3, {110, 130, 150, 255});
  Image alternee = base;
  for (std::size_t i = 0; i < alternee.pixels.size(); ++i) alternee.pixels[i] += (i % 2 ? 5 : -5);
  Image un_point = base;
  un_point.pixels[0] = 255;  // 155 off on one byte of 30 000
  // Gaussian noise of deviation 8: about 20 log10(255 / 8).
  Image bruitee = base;
  std::uint32_t graine = 12345;
  auto uniforme = [&] {
    graine = graine * 1664525u + 1013904223u;
    return (graine >> 8) / double(1u << 24);
  };
  for (auto& octet : bruitee.pixels) {
    const double g = std::sqrt(-2 * std::log(1 - uniforme())) * std::cos(2 * M_PI * uniforme());
    octet = static_cast<std::uint8_t>(std::clamp(std::lround(octet + 8 * g), 0L, 255L));
  }
  struct Cas {
    const char* nom;
    const Image& autre;
    double attendu, ecart;
  };
  const Cas cas[] = {
      {"dix de plus partout", plus_dix, 10 * std::log10(65025.0 / 100), 1e-9},
      {"cinq de part et d'autre", alternee, 10 * std::log10(65025.0 / 25), 1e-9},
      {"un octet sur trente mille", un_point, 10 * std::log10(65025.0 * 30000 / (155.0 * 155)), 1e-9},
      {"bruit gaussien d'écart 8", bruitee, 20 * std::log10(255.0 / 8), 0.3},
  };
  for (const auto& c : cas) {
    EXPECT_NEAR(psnr(base, c.autre), c.attendu, c.ecart) << c.nom;
    EXPECT_NEAR(psnr(c.autre, base), c.attendu, c.ecart) << c.nom << ", symmetric";
  }
  EXPECT_EQ(psnr(base, base), std::numeric_limits<double>::infinity());
  EXPECT_THROW(psnr(base, Image::unie(100, 99, 3, {100, 120, 140, 255})), std::invalid_argument);
}

class Relecture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(orvalin::tools::adapters::initialiser_les_images());
    const auto trouve = trouver_ffmpeg();
    ASSERT_TRUE(trouve) << "ffmpeg is part of the workstation's setup";
    ffmpeg_ = *trouve;
  }
  // A stand-in that runs the real ffmpeg, the encoding's arguments first
  // changed by the sed expression `edition` (the read-back goes untouched);
  // then, when given, the shell lines `apres` over the file it wrote,
  // `$sortie`, with the real ffmpeg as `$ffmpeg`.
  fs::path encodeur_fautif(const std::string& edition, const std::string& apres = "") {
    const fs::path dossier = d_ / "fautif";
    fs::create_directories(dossier);
    const fs::path script = dossier / "ffmpeg";
    orvalin::tests::ecrire_fichier(
        script, "#!/bin/bash\nffmpeg='" + ffmpeg_.string() + "'\nif [ \"$1\" != -y ]; then exec \"$ffmpeg\" \"$@\"; fi\n"
                "args=()\nfor a; do args+=(\"$(printf '%s' \"$a\" | sed -e '" + edition +
                    "')\"); sortie=$a; done\n\"$ffmpeg\" \"${args[@]}\" || exit $?\n" + apres + "\n");
    ::chmod(script.c_str(), 0755);
    return script;
  }
  fs::path ffmpeg_;
  DossierTemporaire d_;
};

// A file whose frame i is the grey level 8 i: frames asked by number come back
// as those very frames, a seek never landing on a neighbour; past the end
// only the frames before come back.
TEST_F(Relecture, les_images_relues_sont_celles_des_numeros_demandes) {
  const int l = 64, h = 64, fps = 24, n = 30;
  const fs::path video = d_ / "numerotee.mp4";
  std::string brutes;
  for (int i = 0; i < n; ++i) brutes.append(static_cast<std::size_t>(l * h * 3), static_cast<char>(8 * i));
  const auto commande = commande_d_encodage(ffmpeg_, l, h, fps, std::nullopt, false, double(n) / fps, video);
  const auto r = orvalin::platform::executer_avec_delai(commande, std::chrono::seconds(60), {}, brutes);
  ASSERT_EQ(r.code, 0) << r.erreur;

  auto moyenne = [](const Image& im) {
    double s = 0;
    for (const auto o : im.pixels) s += o;
    return s / static_cast<double>(im.pixels.size());
  };
  const std::vector<int> numeros{0, 1, 7, 8, 23, 29};
  const auto lues = images_du_fichier(ffmpeg_, video, numeros, fps, l, h);
  ASSERT_EQ(lues.size(), numeros.size());
  for (std::size_t k = 0; k < numeros.size(); ++k) {
    EXPECT_EQ(lues[k].largeur, l);
    EXPECT_EQ(lues[k].hauteur, h);
    EXPECT_NEAR(moyenne(lues[k]), 8.0 * numeros[k], 2.0) << "frame " << numeros[k];
  }
  // Ten frames in two calls of eight at most, the same frames.
  std::vector<int> dix;
  for (int i = 0; i < 10; ++i) dix.push_back(3 * i - (i > 5 ? 1 : 0));
  const auto en_deux = images_du_fichier(ffmpeg_, video, dix, fps, l, h);
  ASSERT_EQ(en_deux.size(), dix.size());
  for (std::size_t k = 0; k < dix.size(); ++k) EXPECT_NEAR(moyenne(en_deux[k]), 8.0 * dix[k], 2.0) << dix[k];

  const auto au_bout = images_du_fichier(ffmpeg_, video, {20, 29, 45}, fps, l, h);
  ASSERT_EQ(au_bout.size(), 2u) << "frame 45 lies past the end";
  EXPECT_NEAR(moyenne(au_bout[1]), 8.0 * 29, 2.0);

  const fs::path faux = d_ / "faux.mp4";
  orvalin::tests::ecrire_fichier(faux, "pas une vidéo");
  EXPECT_THROW(images_du_fichier(ffmpeg_, faux, {0}, fps, l, h), std::runtime_error);
}

// Through the real encoder the frames read back clear the floor with a wide
// margin; the contact sheet shows them, the key frames stay the drawn ones.
TEST_F(Relecture, un_rendu_normal_passe_et_sa_planche_vient_du_fichier) {
  Moteur m(lue_pour_la_relecture(deux_scenes(photo_a_relire(d_ / "facade.png", 1400, 900))));
  OptionsDeRendu o;
  o.ffmpeg = ffmpeg_;
  const fs::path sortie = d_ / "normal.mp4";
  const Rapport rapport = m.rendre(sortie, o);
  ASSERT_GE(rapport.controles.size(), 3u);
  EXPECT_EQ(rapport.controles[0], (Controle{"rendu sans erreur", true, ""}));
  EXPECT_EQ(rapport.controles[1].nom, "durée");
  ASSERT_EQ(rapport.controles[2].nom, "images encodées");
  const Controle& relecture = rapport.controles[2];
  EXPECT_TRUE(relecture.ok) << relecture.detail;
  std::smatch mesure;
  ASSERT_TRUE(std::regex_match(relecture.detail, mesure, std::regex(R"(([0-9]+\.[0-9]) dB au plus bas)")))
      << relecture.detail;
  EXPECT_GE(std::stod(mesure[1]), PSNR_MIN + 5) << "the floor leaves a margin under a normal encoding";
  EXPECT_EQ(rapport.controles[3].nom, "mise en page");
  EXPECT_TRUE(rapport.ok()) << relecture.detail;

  ASSERT_EQ(rapport.images_cles.size(), 2u);
  ASSERT_TRUE(rapport.planche);
  capturer("normal-planche.png", *rapport.planche);
  capturer("normal-scene-01.png", rapport.images_cles[0]);
  // The key frame is the drawn one at its instant; the sheet's thumbnail is
  // the file's frame of that instant, close to it and not pixel-equal.
  const Image cle = rgb_du_png(rapport.images_cles[0]);
  EXPECT_EQ(cle, m.image(m.instants_cles()[0]));
  const Image vignette = premiere_vignette(m, rgb_du_png(*rapport.planche));
  EXPECT_EQ(vignette, vignette_du_fichier(m, ffmpeg_, sortie, 0)) << "the thumbnail comes from the encoded file";
  const auto [l, h] = m.taille_des_vignettes();
  EXPECT_GT(psnr(redimensionner(cle, l, h, Filtre::lanczos), vignette), PSNR_MIN + 5);
}

std::string une_decimale(double x) {
  char texte[32];
  std::snprintf(texte, sizeof texte, "%.1f", x);
  return texte;
}

// Encoders that damage what they write yet exit in success: the render is
// produced, and the read-back fails it, naming each scene, its key instant
// and the PSNR measured; the contact sheet shows the damage (a frame missing
// from the file is black there).
TEST_F(Relecture, un_encodage_fautif_fait_echouer_le_controle) {
  const std::string photo = photo_a_relire(d_ / "facade.png", 1400, 900);
  struct Cas {
    const char* nom;
    std::string edition;
    std::string apres;
    bool coupee;  // the file holds the first second only, between the two key instants
  };
  const Cas cas[] = {
      {"rouge-et-bleu", "s/^rgb24$/bgr24/", "", false},
      {"bruit", "s/format=yuv420p,/format=yuv420p,noise=alls=60:allf=t,/", "", false},
      {"coupee", "",
       "\"$ffmpeg\" -v error -y -i \"$sortie\" -t 1 -c copy \"$sortie.mp4\" && mv \"$sortie.mp4\" \"$sortie\"", true},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    Moteur m(lue_pour_la_relecture(deux_scenes(photo)));
    const std::vector<double> instants = m.instants_cles();
    ASSERT_EQ(instants.size(), 2u);
    ASSERT_LT(instants[0], 0.95) << "the cut file keeps the first key instant";
    ASSERT_GT(instants[1], 1.5) << "the cut file ends before the second key instant";
    OptionsDeRendu o;
    o.ffmpeg = encodeur_fautif(c.edition, c.apres);
    const fs::path sortie = d_ / (std::string(c.nom) + ".mp4");
    const Rapport rapport = m.rendre(sortie, o);
    ASSERT_GE(rapport.controles.size(), 3u);
    EXPECT_EQ(rapport.controles[0], (Controle{"rendu sans erreur", true, ""})) << "the encoder said nothing";
    const Controle* relecture = controle_nomme(rapport, "images encodées");
    ASSERT_TRUE(relecture);
    EXPECT_FALSE(relecture->ok);
    EXPECT_FALSE(rapport.ok());
    ASSERT_TRUE(rapport.planche);
    capturer(std::string(c.nom) + "-planche.png", *rapport.planche);
    const Image feuille = rgb_du_png(*rapport.planche);
    const auto [l, h] = m.taille_des_vignettes();

    if (c.coupee) {
      EXPECT_EQ(relecture->detail, "scène 2 (t = " + une_decimale(instants[1]) + " s) : image absente du fichier");
      Image seconde = Image::vide(l, h, 3);
      for (int y = 0; y < h; ++y) std::copy_n(feuille.ligne(10 + y) + 3 * (20 + l), 3 * l, seconde.ligne(y));
      EXPECT_EQ(seconde, Image::vide(l, h, 3)) << "the missing frame is black on the sheet";
      continue;
    }
    const auto mesures = psnr_cites(relecture->detail);
    ASSERT_EQ(mesures.size(), 2u) << relecture->detail;
    for (const double p : mesures) EXPECT_LT(p, PSNR_MIN);
    EXPECT_EQ(relecture->detail, "scène 1 (t = " + une_decimale(instants[0]) + " s) : " + une_decimale(mesures[0]) +
                                     " dB entre l'image envoyée et celle du fichier (20 dB au moins); scène 2 (t = " +
                                     une_decimale(instants[1]) + " s) : " + une_decimale(mesures[1]) +
                                     " dB entre l'image envoyée et celle du fichier (20 dB au moins)");
    EXPECT_EQ(premiere_vignette(m, feuille), vignette_du_fichier(m, o.ffmpeg.value(), sortie, 0))
        << "the sheet shows the damaged frame";
  }
}

}  // namespace
