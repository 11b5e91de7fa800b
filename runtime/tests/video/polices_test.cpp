/*
 * Checks how fonts are found, measured and drawn, using real font files and the WINDIR variable.
 * Each test first fixes WINDIR with a guard, because that variable decides where `police` looks:
 * the free faces when it is unset or empty, the `Fonts` folder under it otherwise, with a built-in
 * face when that folder has nothing usable. The advances and ink boxes a face reports then serve
 * to predict where its pixels land on a `Surface`. The last tests cover faces shared between
 * threads and the lock that text drawing waits for.
 */
#include "video/adapters/dessin/polices.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "video/adapters/dessin/faces.hpp"
#include "video/adapters/dessin/texte.hpp"
#include "support/verrou_des_glyphes.hpp"

namespace {

namespace fs = std::filesystem;
using namespace orvalin::video::adapters;

// WINDIR for the length of a test, restored after it.
class Windir {
 public:
  // No value unsets the variable, while an empty string sets it to empty; the tests need both
  // states, so they stay distinct here.
  explicit Windir(const std::optional<std::string>& valeur) {
    // Copied into a string before the change below, since the pointer from getenv may not survive
    // a later setenv or unsetenv.
    if (const char* v = std::getenv("WINDIR")) avant_ = v;
    if (valeur)
      setenv("WINDIR", valeur->c_str(), 1);
    else
      unsetenv("WINDIR");
  }
  // Guards may nest: the inner one puts back what the outer one had set, because destructors run
  // in reverse order.
  ~Windir() {
    if (avant_)
      setenv("WINDIR", avant_->c_str(), 1);
    else
      unsetenv("WINDIR");
  }
  // A copy would restore the variable a second time, at the wrong moment.
  Windir(const Windir&) = delete;
  Windir& operator=(const Windir&) = delete;

 private:
  // Empty when the variable did not exist, so that the destructor removes it instead of leaving an
  // empty one.
  std::optional<std::string> avant_;
};

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, not
// an error.
std::string lire(const fs::path& chemin) {
  std::ifstream f(chemin, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}
// The temporary stream closes at the end of the statement, so the bytes are on disk before a face
// is loaded from them.
void ecrire(const fs::path& chemin, const std::string& octets) { std::ofstream(chemin, std::ios::binary) << octets; }

// Big-endian, as TrueType stores its numbers. Each byte passes through uint8_t first: char may be
// signed, and a byte of 0x80 or more would otherwise spread ones over the higher bits.
std::uint32_t u32(const std::string& o, std::size_t i) {
  return (std::uint32_t(std::uint8_t(o[i])) << 24) | (std::uint32_t(std::uint8_t(o[i + 1])) << 16) |
         (std::uint32_t(std::uint8_t(o[i + 2])) << 8) | std::uint32_t(std::uint8_t(o[i + 3]));
}
void mettre_u32(std::string& o, std::size_t i, std::uint32_t v) {
  // The shift goes 24, 16, 8, 0, so the highest byte is written first.
  for (int k = 0; k < 4; ++k) o[i + std::size_t(k)] = char((v >> (24 - 8 * k)) & 0xFF);
}

// A collection of one face made of a TrueType file: the 'ttcf' header, then
// the font with its table offsets moved by the header's length.
std::string collection_de(const std::string& ttf) {
  // The length is given because the literal holds zero bytes; without it the string would stop
  // after "ttcf". The last four bytes say that the only font starts at offset 16, just after this
  // header.
  std::string tete("ttcf\0\1\0\0\0\0\0\1\0\0\0\x10", 16);
  std::string police = ttf;
  // The table count is a 16-bit big-endian number at offset 4 of the font header.
  const std::size_t tables = (std::size_t(std::uint8_t(police[4])) << 8) | std::uint8_t(police[5]);
  for (std::size_t t = 0; t < tables; ++t) {
    // The directory starts after 12 bytes and has 16 bytes per table, with the offset 8 bytes into
    // each record: 20 for the first table, 36 for the second. Those offsets count from the start
    // of the file, so each grows by the 16 bytes put in front.
    const std::size_t rang = 12 + 16 * t + 8;
    mettre_u32(police, rang, u32(police, rang) + 16);
  }
  return tete + police;
}

// A Windows fonts folder made of the free faces under the Windows names.
struct DossierWindows {
  fs::path racine;
  DossierWindows() {
    // The process id keeps two test processes running at once from sharing, or deleting, the same
    // folder.
    racine = fs::temp_directory_path() / ("orvalin-polices-" + std::to_string(::getpid()));
    fs::create_directories(racine / "Fonts");
    const std::string carlito = lire("/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf");
    ecrire(racine / "Fonts" / "calibri.ttf", carlito);
    ecrire(racine / "Fonts" / "bahnschrift.ttf", carlito);                          // no variations: bold stays regular
    ecrire(racine / "Fonts" / "arial.ttf", carlito.substr(0, carlito.size() / 3));  // cut short
    ecrire(racine / "Fonts" / "georgia.ttf", "ceci n'est pas une police\n");
    ecrire(racine / "Fonts" / "cambria.ttc",
           collection_de(lire("/usr/share/fonts/truetype/crosextra/Caladea-Regular.ttf")));
  }
  ~DossierWindows() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(racine, ec);
  }
};

TEST(PolicesVideo, chaque_nom_prend_sa_face_libre_et_un_nom_inconnu_celle_de_segoe) {
  Windir sans(std::nullopt);
  struct Cas {
    std::string_view nom;
    bool gras;
    std::string_view fichier;
  };
  const std::vector<Cas> cas{
      {"calibri", false, "Carlito-Regular"},        {"calibri", true, "Carlito-Bold"},
      {"cambria", false, "Caladea-Regular"},        {"cambria", true, "Caladea-Bold"},
      {"arial", false, "LiberationSans-Regular"},   {"arial", true, "LiberationSans-Bold"},
      {"gothic", false, "URWGothic-Book"},          {"gothic", true, "URWGothic-Demi"},
      {"bookman", false, "URWBookman-Light"},       {"bookman", true, "URWBookman-Demi"},
      {"consolas", false, "Inconsolata"},           {"segoe", false, "OpenSans-Regular"},
      {"segoe_black", false, "OpenSans-ExtraBold"}, {"segoe_black", true, "OpenSans-ExtraBold"},
  };
  for (const auto& c : cas) {
    const auto f = police(c.nom, c.gras, 40);
    // Only part of the path is compared, so the folder and the extension of the installed font do
    // not matter.
    EXPECT_NE(f->fichier().find(c.fichier), std::string::npos) << c.nom << " " << c.gras << ": " << f->fichier();
    EXPECT_FALSE(f->par_defaut()) << c.nom;
    EXPECT_EQ(f->taille(), 40);
  }
  {
    // Nested in its own block, so WINDIR is unset again for the checks after it.
    Windir vide(std::string{});  // an empty WINDIR is no folder
    EXPECT_NE(police("calibri", false, 40)->fichier().find("Carlito-Regular"), std::string::npos);
  }
  EXPECT_EQ(police("inconnue", false, 40)->fichier(), police("segoe", false, 40)->fichier());
  EXPECT_EQ(police("inconnue", true, 40)->fichier(), police("segoe", true, 40)->fichier());
  // Every name of the table resolves to a readable face, regular and bold.
  for (const auto& face : FACES_LIBRES)
    for (bool gras : {false, true}) EXPECT_FALSE(police(face.nom, gras, 12)->par_defaut()) << face.nom << gras;
  // One entry per (name, bold, size), shared.
  EXPECT_EQ(police("calibri", false, 40).get(), police("calibri", false, 40).get());
  // Both handles live until the comparison ends, so the two addresses belong to two entries alive
  // together.
  EXPECT_NE(police("calibri", false, 40).get(), police("calibri", false, 41).get());
}

TEST(PolicesVideo, un_windir_qui_ne_mene_nulle_part_donne_la_police_integree_a_chaque_taille) {
  // Unlike an unset or empty WINDIR, a path that does not exist does not lead back to the free
  // faces: the built-in font answers.
  Windir nulle_part("/nonexistent/orvalin-windows");
  for (int taille : {8, 27, 40, 76, 114}) {
    const auto f = police("calibri", true, taille);
    EXPECT_TRUE(f->par_defaut());
    EXPECT_EQ(f->taille(), taille);
    EXPECT_NE(f->fichier().find("DejaVuSans.ttf"), std::string::npos) << f->fichier();
    // Layout goes on: the text measures, wider at a larger size.
    EXPECT_GT(f->avance("Chantier"), 0.0);
    EXPECT_GT(police("calibri", true, taille + 10)->avance("Chantier"), f->avance("Chantier"));
  }
  // A size of zero is raised to 1, so a face always has a usable size.
  EXPECT_EQ(police("segoe", false, 0)->taille(), 1);
  // Breaking and drawing go on with it.
  const auto f = police("segoe", true, 40);
  const auto lignes = couper("Devis signé en 48 h, chantier livré", *f, 400);
  ASSERT_TRUE(lignes.has_value());
  EXPECT_EQ(lignes->size(), 2u);
  const Lutin l = lutin_texte(*lignes, *f, BLANC, Alignement::centre, 1.0);
  // Counting fully opaque mask pixels shows that glyphs were really drawn, which a sprite of the
  // right size alone would not.
  EXPECT_GT(std::count_if(l.masque.pixels.begin(), l.masque.pixels.end(), [](auto a) { return a == 255; }), 500);
}

TEST(PolicesVideo, le_dossier_windows_tronque_illisible_collection_et_variation_absente) {
  // Reference width from the free face. The lambda ends its own guard before the Windows folder is
  // put in place, so the two settings never mix.
  const double caladea = [] {
    Windir sans(std::nullopt);
    return police("cambria", false, 30)->avance("Devis signé");
  }();
  // Declared before the guard, so WINDIR is restored first and the folder deleted after.
  DossierWindows dossier;
  Windir windir(dossier.racine.string());
  struct Cas {
    std::string_view nom;
    bool gras;
    bool defaut;
    std::string_view fichier;
  };
  const std::vector<Cas> cas{
      {"calibri", false, false, "calibri.ttf"},
      {"calibri", true, true, "DejaVuSans.ttf"},   // calibrib.ttf missing
      {"arial", false, true, "DejaVuSans.ttf"},    // cut short
      {"georgia", false, true, "DejaVuSans.ttf"},  // not a font
      {"cambria", false, false, "cambria.ttc"},    // a collection
      {"bahnschrift", false, false, "bahnschrift.ttf"},
      {"bahnschrift", true, false, "bahnschrift.ttf"},  // no "Bold" instance: regular kept
      {"nom_inconnu", false, true, "DejaVuSans.ttf"},   // segoeui.ttf missing
  };
  for (const auto& c : cas) {
    const auto f = police(c.nom, c.gras, 30);
    EXPECT_EQ(f->par_defaut(), c.defaut) << c.nom << " " << c.gras;
    EXPECT_NE(f->fichier().find(c.fichier), std::string::npos) << c.nom << ": " << f->fichier();
  }
  // Equal widths confirm that asking for bold changed nothing in a file without variations.
  EXPECT_DOUBLE_EQ(police("bahnschrift", true, 30)->avance("Devis signé"),
                   police("bahnschrift", false, 30)->avance("Devis signé"));
  // The collection's first face is the face it was made of.
  EXPECT_DOUBLE_EQ(police("cambria", false, 30)->avance("Devis signé"), caladea);
}

TEST(PolicesVideo, avances_encres_et_espaces_manquants) {
  Windir sans(std::nullopt);
  // At size 100 the bounds below read as hundredths of the size: a capital must rise more than
  // half of it.
  const auto f = police("calibri", false, 100);
  // A line measures as its words and spaces.
  EXPECT_NEAR(f->avance("Pose du carrelage"),
              f->avance("Pose") + f->avance("du") + f->avance("carrelage") + 2 * f->avance(" "), 1e-9);
  EXPECT_DOUBLE_EQ(f->avance(""), 0.0);
  // Capitals stand on the baseline, above it (y down); a space has no ink.
  const Encre h = f->encre("H");
  EXPECT_LT(h.y0, -50.0);
  EXPECT_NEAR(h.y1, 0.0, 1.0);
  EXPECT_GT(h.x1, h.x0);
  EXPECT_EQ(f->encre(" ").hauteur(), 0.0);
  const Encre hp = f->encre("Hp");
  EXPECT_GT(hp.y1, 10.0);  // the descender
  EXPECT_GT(hp.x1, h.x1);

  struct Cas {
    std::string_view nom;
    char32_t caractere;
    bool manque;
  };
  const std::vector<Cas> cas{
      {"calibri", U'\u200A', false}, {"calibri", U'\u202F', false}, {"arial", U'\u00A0', false},
      {"calibri", U'\u00A0', true},  // Carlito has no no-break space
      {"consolas", U'\u200A', true}, {"consolas", U'\u202F', true}, {"consolas", U' ', false},
      {"gothic", U'\u2009', true},   {"arial", U'\u2009', false},   {"arial", U'A', false},
      {"arial", U'\u4E2D', true},  // ink where it belongs; no CJK
  };
  // The character is printed as a number, since most of these are invisible in a failure message.
  for (const auto& c : cas)
    EXPECT_EQ(police(c.nom, false, 40)->manque(c.caractere), c.manque) << c.nom << " " << int(c.caractere);
}

// The bounding box of the pixels with some alpha; none when there is none.
std::optional<std::array<int, 4>> encre_dessinee(const Image& rgba) {
  std::optional<std::array<int, 4>> b;
  for (int y = 0; y < rgba.hauteur; ++y)
    for (int x = 0; x < rgba.largeur; ++x)
      if (rgba.ligne(y)[4 * x + 3] > 0) {
        // The first inked pixel starts the box, so no made-up coordinate weighs on the minimum or
        // maximum. Bounds are inclusive: a single pixel gives a box one pixel wide.
        if (!b) b = std::array<int, 4>{x, y, x, y};
        b = std::array<int, 4>{std::min((*b)[0], x), std::min((*b)[1], y), std::max((*b)[2], x), std::max((*b)[3], y)};
      }
  return b;
}

TEST(PolicesVideo, dessiner_aux_ancres_et_dans_la_couleur) {
  Windir sans(std::nullopt);
  const auto f = police("arial", true, 40);
  const Encre e = f->encre("HH");
  struct Cas {
    Ancre ancre;
    double x;
    double y;
  };
  for (const auto& c : std::vector<Cas>{{Ancre::gauche_milieu, 10, 30},
                                        {Ancre::centre_milieu, 100, 30},
                                        {Ancre::gauche_haut, 10, 5},
                                        {Ancre::centre_haut, 100, 5}}) {
    // A new surface for each anchor, otherwise the ink of the previous case would widen the box.
    Surface s(200, 60);
    f->dessiner(s, "HH", c.x, c.y, c.ancre, {200, 30, 10, 255});
    const Image img = s.rgba();
    const auto b = encre_dessinee(img);
    ASSERT_TRUE(b.has_value());
    const bool centre = c.ancre == Ancre::centre_milieu || c.ancre == Ancre::centre_haut;
    // Centring goes by the advance, not by the ink; the ink's own left offset is added afterwards.
    const double gauche = centre ? c.x - f->avance("HH") / 2 : c.x;
    EXPECT_NEAR((*b)[0], gauche + e.x0, 1.5);
    EXPECT_NEAR((*b)[2], gauche + e.x1, 1.5);
    if (centre) {
      EXPECT_NEAR(((*b)[0] + (*b)[2]) / 2.0, c.x, 2.0);
    }
    // Plus one because both bounds are inclusive.
    EXPECT_NEAR((*b)[3] - (*b)[1] + 1, e.hauteur(), 2.0);
    const bool haut = c.ancre == Ancre::gauche_haut || c.ancre == Ancre::centre_haut;
    if (haut) {
      EXPECT_GE((*b)[1], c.y);
    } else {
      EXPECT_TRUE((*b)[1] < c.y && c.y < (*b)[3]) << (*b)[1] << " " << (*b)[3];
    }
    // A full-ink pixel in the middle of the first stem holds the colour.
    const int xm = static_cast<int>(gauche + e.x0 + 2);
    const int ym = ((*b)[1] + (*b)[3]) / 2;
    const std::uint8_t* p = img.ligne(ym) + 4 * xm;
    EXPECT_EQ(p[3], 255);
    EXPECT_EQ(p[0], 200);
    EXPECT_EQ(p[1], 30);
  }
}

TEST(PolicesVideo, polices_partagees_par_quatre_fils) {
  Windir sans(std::nullopt);
  const std::vector<std::string_view> noms{"segoe", "calibri", "consolas", "gothic", "cambria"};
  const std::string texte = "Rénovation « clé en main » ?";
  struct Mesure {
    double avance;
    Encre encre;
    bool manque;
  };
  // Even sizes are bold, odd ones regular, so both weights are in play.
  auto mesurer = [&](std::string_view nom, int taille) {
    const auto f = police(nom, taille % 2 == 0, taille);
    Surface s(120, 40);
    f->dessiner(s, texte, 2, 20, Ancre::gauche_milieu, {255, 255, 255, 255});
    return Mesure{f->avance(texte), f->encre(texte), f->manque(U'\u200A')};
  };
  std::vector<std::thread> fils;
  // One list per thread, all made before the threads start: each writes only to its own, so the
  // results need no lock.
  std::vector<std::vector<Mesure>> vus(4);
  for (int k = 0; k < 4; ++k)
    fils.emplace_back([&, k] {
      // Thread 0 takes sizes 20, 23, 26 and 29, and thread 3 takes 23, 26 and 29, so some entries
      // are shared and others are not. Later rounds ask again for faces already requested.
      for (int tour = 0; tour < 6; ++tour)
        for (const auto nom : noms)
          for (int taille = 20 + k; taille < 30; taille += 3) vus[std::size_t(k)].push_back(mesurer(nom, taille));
    });
  // Joined before the results are read and before the guard changes the environment.
  for (auto& f : fils) f.join();
  for (int k = 0; k < 4; ++k) {
    std::size_t i = 0;
    for (int tour = 0; tour < 6; ++tour)
      for (const auto nom : noms)
        for (int taille = 20 + k; taille < 30; taille += 3) {
          // Measured again on this thread alone, in the same loop order, so `i` pairs each result
          // with its request. Equality is exact: sharing must not alter a single bit.
          const Mesure attendu = mesurer(nom, taille);
          const Mesure& vu = vus[std::size_t(k)][i++];
          EXPECT_EQ(vu.avance, attendu.avance);
          EXPECT_EQ(vu.encre, attendu.encre);
          EXPECT_EQ(vu.manque, attendu.manque);
        }
  }
}

// Cairo's glyph cache is the whole process's: a text sprite is drawn under
// the same lock as the documents' text and the PDF renderer's, never beside
// them (once the cache is full, two faces drawn at once deadlock the library).
TEST(PolicesVideo, le_dessin_du_texte_attend_le_verrou_du_texte_de_cairo) {
  Windir sans(std::nullopt);
  // The face is obtained beforehand, so the helper below runs nothing but the drawing.
  const auto f = police("calibri", false, 30);
  Surface s(200, 60);
  EXPECT_TRUE(orvalin::tests::attend_le_verrou_des_glyphes(
      [&] { f->dessiner(s, "Devis", 10, 30, Ancre::gauche_milieu, {255, 255, 255, 255}); }));
  // Ink on the surface shows that the drawing did take place once the wait was over.
  EXPECT_TRUE(encre_dessinee(s.rgba()).has_value());
}

}  // namespace
