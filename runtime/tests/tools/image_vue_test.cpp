/*
 * Checks how pictures and PDF pages are turned into bounded images for viewing, and how small
 * pictures are resized or reduced to a palette. The helpers build test pictures with libvips,
 * encode them as PNG or JPEG and hand them to the module; its output is then decoded again so that
 * sizes and pixels can be compared. Tests that go through JPEG allow a margin, because that format
 * is lossy. The size guard is tried with forged headers instead of truly large files, and the PDF
 * tests draw their own pages with cairo.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <glib.h>
#include <vips/vips8>

#include "support/dossier_temporaire.hpp"
#include "support/pdf_d_essai.hpp"
#include "tools/tools.hpp"

namespace orvalin::tools {
namespace {

using tests::DossierTemporaire;
using tests::ecrire_fichier;

// A solid image of the given bands (3 RGB, 1 grey, 4 RGBA...), values in 0..255.
vips::VImage unie(int largeur, int hauteur, std::vector<double> valeurs) {
  // libvips has to be started before its first operation, and this helper is often the first thing
  // a test calls.
  initialiser_les_images();
  // Adding the vector gives each band its own constant. The sum is no longer in 8-bit format, so
  // it is cast back.
  auto image = (vips::VImage::black(largeur, hauteur, vips::VImage::option()->set("bands", static_cast<int>(valeurs.size()))) +
                valeurs)
                   .cast(VIPS_FORMAT_UCHAR);
  // Four values are still tagged sRGB, the fourth band then being alpha; a single value is tagged
  // as grey.
  const auto interpretation = valeurs.size() >= 3 ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W;
  return image.copy(vips::VImage::option()->set("interpretation", interpretation));
}

// The JPEG an ImageVue carries, decoded.
vips::VImage decoder(const kernel::ImageVue& vue) {
  gsize taille = 0;
  // GLib allocates this buffer, so it has to be released with g_free.
  std::unique_ptr<guchar, decltype(&g_free)> octets(g_base64_decode(vue.donnees.c_str(), &taille), &g_free);
  // libvips decodes lazily and would still read from the buffer after it is freed at return;
  // copy_memory forces the whole decode while the buffer is alive.
  return vips::VImage::new_from_buffer(octets.get(), taille, "").copy_memory();
}

// Returns the encoded bytes undecoded, for checks on the JPEG tables themselves.
std::string octets_de(const kernel::ImageVue& vue) {
  gsize taille = 0;
  std::unique_ptr<guchar, decltype(&g_free)> octets(g_base64_decode(vue.donnees.c_str(), &taille), &g_free);
  return std::string(reinterpret_cast<const char*>(octets.get()), taille);
}

// The same pixels as the images module holds them, decoded from a PNG.
ImageDecodee decodee(const vips::VImage& image) {
  // PNG is lossless, so the module receives exactly the values the test chose.
  VipsBlob* blob = image.pngsave_buffer(vips::VImage::option()->set("compression", 1));
  std::size_t taille = 0;
  const void* donnees = vips_blob_get(blob, &taille);
  auto ouverte = ouvrir_image_en_memoire(std::string_view(static_cast<const char*>(donnees), taille));
  // The blob is released only after the picture has been opened from a view of its bytes.
  vips_area_unref(VIPS_AREA(blob));
  // EXPECT and not ASSERT: the fatal macros return without a value, which a function with a result
  // does not allow.
  EXPECT_TRUE(ouverte.ok()) << ouverte.erreur().message;
  return ouverte.ok() ? *ouverte : nullptr;
}

std::string jpeg_de(const vips::VImage& image) {
  VipsBlob* blob = image.jpegsave_buffer();
  std::size_t taille = 0;
  const void* donnees = vips_blob_get(blob, &taille);
  // The bytes are copied out before the blob that owns them is released.
  std::string octets(static_cast<const char*>(donnees), taille);
  vips_area_unref(VIPS_AREA(blob));
  return octets;
}

// The render's memory bound holds with one libvips worker a pipeline: the
// module sets it at its start, whatever the environment asks.
TEST(ImagesDemarrage, libvips_garde_un_fil_par_operation_malgre_vips_concurrency) {
  ::setenv("VIPS_CONCURRENCY", "8", 1);
  ASSERT_TRUE(initialiser_les_images());
  EXPECT_EQ(vips_concurrency_get(), 1);
  ::unsetenv("VIPS_CONCURRENCY");
}

TEST(ImageVueTaille, reduit_au_cote_max_et_n_agrandit_que_pour_un_zoom) {
  struct Cas {
    int l, h;
    Agrandir agrandir;
    std::pair<int, int> attendu;
  };
  // The longer side is brought to 1568. 4000 × 3000 shrinks by 0.392, giving 1568 × 1176; 400 ×
  // 300 grows by 3.92, still under the limit of 4, while 100 × 100 would need 15.68 and stops at
  // 400. Without a zoom a small picture keeps its size.
  const std::vector<Cas> cas = {
      {4000, 3000, Agrandir::NON, {1568, 1176}},
      {400, 300, Agrandir::NON, {400, 300}},
      {400, 300, Agrandir::OUI, {1568, 1176}},
      {100, 100, Agrandir::OUI, {400, 400}},  // the enlargement stops at 4
      {1568, 1000, Agrandir::OUI, {1568, 1000}},
      {3136, 1001, Agrandir::NON, {1568, 500}},  // 500.5: half to even
      {3136, 1003, Agrandir::NON, {1568, 502}},  // 501.5: half to even
      {3136, 1, Agrandir::NON, {1568, 1}},       // never below 1
  };
  for (const auto& c : cas)
    EXPECT_EQ(taille_preparee(c.l, c.h, c.agrandir), c.attendu) << c.l << "×" << c.h;
}

TEST(ImageVuePreparation, une_photo_devient_un_jpeg_borne_de_qualite_85) {
  const auto vue = image_vue(*decodee(unie(4000, 3000, {120, 80, 40})), "photo.jpg");
  ASSERT_TRUE(vue.ok()) << vue.erreur().message;
  EXPECT_EQ(vue->mime, "image/jpeg");
  EXPECT_EQ(vue->source, "photo.jpg");
  EXPECT_EQ(vue->largeur, 1568);
  EXPECT_EQ(vue->hauteur, 1176);
  const auto jpeg = decoder(*vue);
  EXPECT_EQ(jpeg.width(), 1568);
  EXPECT_EQ(jpeg.height(), 1176);
  EXPECT_EQ(jpeg.bands(), 3);
  // Quality 85 scales the standard luminance table's first entry (16) to 5.
  const std::string octets = octets_de(*vue);
  // FF DB opens a quantisation table. Two length bytes follow, so offset 4 holds the table number
  // in its low four bits and offset 5 the first entry. At quality 85 the scale is 200 - 2 × 85 =
  // 30, and (16 × 30 + 50) / 100 gives 5.
  const auto dqt = octets.find("\xFF\xDB");
  ASSERT_NE(dqt, std::string::npos);
  EXPECT_EQ(static_cast<unsigned char>(octets[dqt + 4]) & 0x0F, 0);  // table 0, 8-bit
  EXPECT_EQ(static_cast<unsigned char>(octets[dqt + 5]), 5);
}

TEST(ImageVuePreparation, la_transparence_devient_blanche_et_le_gris_devient_rgb) {
  // Transparent everywhere but a red opaque square at the top left.
  auto fond = unie(100, 100, {0, 0, 0, 0});
  // The transparent part is black underneath, so simply dropping the alpha band would show black
  // where white is expected.
  auto carre = unie(50, 50, {255, 0, 0, 255});
  auto image = fond.insert(carre, 0, 0);
  const auto vue = image_vue(*decodee(image), "logo.png");
  ASSERT_TRUE(vue.ok()) << vue.erreur().message;
  const auto jpeg = decoder(*vue);
  ASSERT_EQ(jpeg.bands(), 3);
  // Both sample points lie well away from the edge of the square, where JPEG blurs the colours.
  const auto blanc = jpeg.getpoint(90, 90);
  for (double v : blanc) EXPECT_GT(v, 245);
  const auto rouge = jpeg.getpoint(10, 10);
  EXPECT_GT(rouge[0], 230);
  EXPECT_LT(rouge[1], 25);

  const auto gris = image_vue(*decodee(unie(30, 20, {128})), "scan.png");
  ASSERT_TRUE(gris.ok());
  EXPECT_EQ(decoder(*gris).bands(), 3);
  EXPECT_EQ(gris->largeur, 30);
}

TEST(ImageVueFichier, l_orientation_est_laissee_telle_quelle) {
  DossierTemporaire dossier;
  auto image = unie(40, 20, {10, 200, 10});
  // Orientation 6 asks a viewer for a quarter turn. Had it been applied, the size would come out
  // as 20 × 40.
  image.set("orientation", 6);
  const auto chemin = dossier / "tournee.jpg";
  ecrire_fichier(chemin, jpeg_de(image));
  const auto vue = vue_d_une_image(chemin.string());
  ASSERT_TRUE(vue.has_value());
  EXPECT_EQ(vue->largeur, 40);
  EXPECT_EQ(vue->hauteur, 20);
  EXPECT_EQ(vue->source, chemin.string());
}

// A small JPEG whose header claims another size: opening it in full would
// decode (and allocate) that many pixels.
std::string jpeg_qui_pretend(int largeur, int hauteur) {
  std::string octets = jpeg_de(unie(16, 16, {50, 60, 70}));
  // FF C0 starts the baseline frame header. Two length bytes and one precision byte follow, which
  // puts the height at offsets 5 and 6 and the width at 7 and 8, high byte first: 10000 is written
  // 27 10 in hexadecimal.
  const auto sof = octets.find("\xFF\xC0");
  EXPECT_NE(sof, std::string::npos);
  octets[sof + 5] = static_cast<char>(hauteur >> 8);
  octets[sof + 6] = static_cast<char>(hauteur & 0xFF);
  octets[sof + 7] = static_cast<char>(largeur >> 8);
  octets[sof + 8] = static_cast<char>(largeur & 0xFF);
  return octets;
}

TEST(ImageVueBombe, une_image_trop_grande_est_refusee_avant_d_etre_decodee) {
  DossierTemporaire dossier;
  const auto grande = dossier / "grande.jpg";   // 100 Mpx
  const auto enorme = dossier / "enorme.jpg";   // 400 Mpx
  ecrire_fichier(grande, jpeg_qui_pretend(10000, 10000));
  ecrire_fichier(enorme, jpeg_qui_pretend(20000, 20000));

  // The time limit backs up the error check: a refusal based on the header takes next to no time,
  // whatever size it claims.
  const auto debut = std::chrono::steady_clock::now();
  const auto refus = ouvrir_image(grande);
  ASSERT_FALSE(refus.ok());
  // The refusal has its own kind, so a caller can tell an oversized picture from an unreadable
  // one.
  EXPECT_TRUE(ImageTropGrande::est(refus.erreur()));
  EXPECT_EQ(refus.erreur().message, "100 Mpx, plus de 89 Mpx sans décodage réduit");
  EXPECT_LT(std::chrono::steady_clock::now() - debut, std::chrono::seconds(2));
  EXPECT_FALSE(vue_d_une_image(grande.string()).has_value());

  // A JPEG decoded at reduced scale may pass the guard, but never beyond twice the limit.
  EXPECT_TRUE(verifier_la_taille(grande, JpegReduit::OUI).ok());
  const auto toujours = verifier_la_taille(enorme, JpegReduit::OUI);
  ASSERT_FALSE(toujours.ok());
  // Beyond twice the limit, 400 Mpx here, reduced decoding does not help and the picture is
  // treated as unreadable.
  EXPECT_EQ(toujours.erreur().code, CODE_IMAGE_ILLISIBLE);

  // Just under the limit passes the guard.
  const auto juste = dossier / "juste.jpg";
  // This passes with more than 89,000,000 pixels, so the 89 Mpx in the message is a rounded
  // figure.
  ecrire_fichier(juste, jpeg_qui_pretend(9459, 9459));  // 89,472,681 px
  EXPECT_TRUE(verifier_la_taille(juste).ok());
}

TEST(ImageVueFichier, un_fichier_illisible_ou_tronque_est_refuse) {
  DossierTemporaire dossier;
  const std::string jpeg = jpeg_de(unie(200, 200, {1, 2, 3}));
  const auto tronque = dossier / "tronque.jpg";
  // The first half keeps the header, so the size can still be read; what is missing is pixel data,
  // and a partly decoded picture must not be accepted.
  ecrire_fichier(tronque, jpeg.substr(0, jpeg.size() / 2));
  const auto faux = dossier / "faux.png";
  ecrire_fichier(faux, "pas une image");
  // Truncated, not an image and absent all end in the same code, with a message that is not empty.
  for (const auto& chemin : {tronque, faux, dossier / "absent.png"}) {
    const auto image = ouvrir_image(chemin);
    ASSERT_FALSE(image.ok()) << chemin;
    EXPECT_EQ(image.erreur().code, CODE_IMAGE_ILLISIBLE) << chemin;
    EXPECT_FALSE(image.erreur().message.empty());
    EXPECT_FALSE(vue_d_une_image(chemin.string()).has_value());
  }
}

TEST(ImageVueRegion, les_regions_mal_formees_sont_refusees) {
  struct Cas {
    std::vector<std::int64_t> nombres;
    bool valide;
  };
  // Exactly four numbers from 0 to 1000 are wanted, with strict order on both axes: {0, 500, 10,
  // 500} is refused because its height is zero.
  const std::vector<Cas> cas = {
      {{0, 0, 1000, 1000}, true},  {{500, 0, 1000, 500}, true}, {{0, 0, 1000}, false},
      {{600, 0, 400, 1000}, false}, {{0, 0, 1001, 1000}, false}, {{-1, 0, 10, 10}, false},
      {{0, 500, 10, 500}, false},   {{0, 0, 1, 1, 1}, false},
  };
  for (const auto& c : cas) EXPECT_EQ(region_depuis(c.nombres).has_value(), c.valide) << c.nombres.size();
  EXPECT_EQ(REGION_INVALIDE, "view_image : region attend [x0, y0, x1, y1] en millièmes, x0 < x1 et y0 < y1.");
  EXPECT_EQ(texte_de_region(Region{500, 0, 1000, 500}), "[500, 0, 1000, 500]");
}

TEST(ImageVueRegion, une_region_montre_le_quart_demande_agrandi) {
  // Top right quarter blue, the rest white.
  auto image = unie(400, 300, {255, 255, 255}).insert(unie(200, 150, {0, 0, 255}), 200, 0);
  // Thousandths are scaled to each side: 500 to 1000 of 400 gives x from 200 to 400, and 0 to 500
  // of 300 gives y from 0 to 150.
  const auto quart = recadrer(*decodee(image), *region_depuis({500, 0, 1000, 500}));
  ASSERT_TRUE(quart.ok()) << quart.erreur().message;
  EXPECT_EQ((*quart)->largeur(), 200);
  EXPECT_EQ((*quart)->hauteur(), 150);
  const auto vue = image_vue(**quart, "plan.png, région [500, 0, 1000, 500] (millièmes)", Agrandir::OUI);
  ASSERT_TRUE(vue.ok());
  EXPECT_EQ(vue->largeur, 800);  // 200 × 4
  EXPECT_EQ(vue->hauteur, 600);
  // Blue everywhere, the white of the other quarters left out.
  const auto jpeg = decoder(*vue);
  // Two opposite corners and the centre are sampled. White from a neighbouring quarter would raise
  // the red channel to 255, so a crop shifted by a few pixels is caught.
  for (const auto& [x, y] : {std::pair{5, 5}, std::pair{400, 300}, std::pair{795, 595}}) {
    EXPECT_LT(jpeg.getpoint(x, y)[0], 15) << x << "," << y;
    EXPECT_GT(jpeg.getpoint(x, y)[2], 240) << x << "," << y;
  }

  // 100 thousandths of 3 pixels is 0.3 of a pixel, so nothing is left to show and the crop is
  // refused.
  const auto vide = recadrer(*decodee(unie(3, 3, {0, 0, 0})), Region{0, 0, 100, 100});
  ASSERT_FALSE(vide.ok());
  EXPECT_EQ(vide.erreur().message.rfind("view_image : ", 0), 0u);
}

TEST(ImageVuePagePdf, rend_une_page_ou_sa_region_au_cote_max_sans_depasser_600_dpi) {
  DossierTemporaire dossier;
  const auto chemin = dossier / "plan.pdf";
  // Ten pages let page 12 fall outside the document; only the first is given a size and a drawing.
  std::vector<tests::PageDEssai> pages(10);
  pages[0].largeur = 595;
  pages[0].hauteur = 842;
  pages[0].dessin = [](cairo_t* cr) {
    // Black over the top right quarter.
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_rectangle(cr, 297.5, 0, 297.5, 421);
    cairo_fill(cr);
  };
  ecrire_fichier(chemin, tests::pdf_d_essai(pages));

  // The height sets the scale: 1568 / 842 is about 1.862, and 595 × 1.862 gives 1108.
  const auto entiere = rendre_page_vue(chemin, 1);
  ASSERT_TRUE(entiere.ok()) << entiere.erreur().message;
  EXPECT_EQ(entiere->largeur, 1108);
  EXPECT_EQ(entiere->hauteur, 1568);

  // The quarter has the proportions of the page, so it fills the same frame at twice the scale,
  // about 268 dpi. This shows it is rendered again from the PDF instead of being cut from the full
  // view.
  const auto quart = rendre_page_vue(chemin, 1, Region{500, 0, 1000, 500});
  ASSERT_TRUE(quart.ok()) << quart.erreur().message;
  EXPECT_EQ(quart->largeur, 1108);
  EXPECT_EQ(quart->hauteur, 1568);
  std::size_t noirs = 0;
  // Steps of three read only the red byte of each pixel. The 2 % left out below allows for a
  // lighter edge.
  for (std::size_t i = 0; i < quart->pixels.size(); i += 3) noirs += quart->pixels[i] < 20;
  EXPECT_GT(noirs, quart->pixels.size() / 3 * 98 / 100);

  // A tiny zone stops at 600 dpi: 5.95 × 8.42 points at 600/72.
  const auto minuscule = rendre_page_vue(chemin, 1, Region{0, 0, 10, 10});
  ASSERT_TRUE(minuscule.ok());
  // 5.95 × 600 / 72 is 49.6 and 8.42 × 600 / 72 is 70.2, rounded to 50 and 70. The enlargement to
  // 200 × 280 comes afterwards from image_vue, at its limit of 4.
  EXPECT_EQ(minuscule->largeur, 50);
  EXPECT_EQ(minuscule->hauteur, 70);
  const auto vue = image_vue(*minuscule, "plan.pdf, page 1", Agrandir::OUI);
  ASSERT_TRUE(vue.ok());
  EXPECT_EQ(vue->largeur, 200);
  EXPECT_EQ(vue->hauteur, 280);

  const auto hors = rendre_page_vue(chemin, 12);
  ASSERT_FALSE(hors.ok());
  EXPECT_EQ(hors.erreur().code, CODE_PAGE_HORS_DU_DOCUMENT);
  EXPECT_EQ(hors.erreur().message, "view_image : page 12 hors du document (10 pages).");

  ecrire_fichier(dossier / "casse.pdf", "rien");
  const auto casse = rendre_page_vue(dossier / "casse.pdf", 1);
  ASSERT_FALSE(casse.ok());
  EXPECT_TRUE(knowledge::PdfIllisible::est(casse.erreur()));
}

// --- Small pictures: RGBA pixels, an exact resize, a palette PNG -------------------

TEST(ImagesPetites, les_pixels_rgba_gardent_la_transparence_dans_le_cadre_demande) {
  // Left half transparent, right half opaque red, 400 × 200.
  const auto alpha = (vips::VImage::xyz(400, 200).extract_band(0) >= 200).cast(VIPS_FORMAT_UCHAR);
  const auto image = decodee(unie(400, 200, {200, 20, 20}).bandjoin(alpha));
  ASSERT_TRUE(image);
  // The 200 bounds the longer side: 400 × 200 is halved to 200 × 100, which moves the transparent
  // edge to column 100.
  const auto rgba = pixels_rgba(*image, 200);
  ASSERT_TRUE(rgba.ok()) << rgba.erreur().message;
  EXPECT_EQ(rgba->largeur, 200);
  EXPECT_EQ(rgba->hauteur, 100);
  EXPECT_EQ(rgba->canaux, 4);
  ASSERT_EQ(rgba->pixels.size(), 200u * 100u * 4u);
  // Rows are 200 pixels of four bytes with no padding; `c` picks the channel, 3 being alpha.
  const auto px = [&](int x, int y, int c) { return rgba->pixels[(static_cast<std::size_t>(y) * 200 + x) * 4 + c]; };
  EXPECT_EQ(px(10, 50, 3), 0);
  EXPECT_EQ(px(190, 50, 3), 255);
  EXPECT_EQ(px(190, 50, 0), 200);

  // Grey without alpha: RGB, opaque; a small picture is not enlarged.
  const auto gris = decodee(unie(30, 20, {90}));
  ASSERT_TRUE(gris);
  const auto opaque = pixels_rgba(*gris, 200);
  ASSERT_TRUE(opaque.ok()) << opaque.erreur().message;
  EXPECT_EQ(opaque->largeur, 30);
  EXPECT_EQ(opaque->hauteur, 20);
  EXPECT_EQ(opaque->pixels[0], 90);
  EXPECT_EQ(opaque->pixels[2], 90);
  EXPECT_EQ(opaque->pixels[3], 255);
}

// A gradient with a different course in each channel, so that it holds far more colours than the
// palettes asked for later. The pixels are packed row by row, three bytes each.
knowledge::ImageRgb degrade(int largeur, int hauteur) {
  knowledge::ImageRgb image{largeur, hauteur, {}};
  for (int y = 0; y < hauteur; ++y)
    for (int x = 0; x < largeur; ++x)
      image.pixels.insert(image.pixels.end(), {static_cast<std::uint8_t>(x * 255 / largeur),
                                               static_cast<std::uint8_t>(y * 255 / hauteur),
                                               static_cast<std::uint8_t>((x + y) % 256)});
  return image;
}

TEST(ImagesPetites, un_redimensionnement_donne_exactement_la_taille_demandee) {
  // The target is met even where it enlarges (100 × 50 to 240 × 120) or drops the proportions (7 ×
  // 3 to 1 × 1).
  const struct {
    int largeur, hauteur, vers_largeur, vers_hauteur;
  } cas[] = {{480, 679, 240, 340}, {679, 480, 240, 170}, {100, 50, 240, 120}, {7, 3, 1, 1}};
  for (const auto& c : cas) {
    SCOPED_TRACE(std::to_string(c.largeur) + " × " + std::to_string(c.hauteur));
    const auto reduite = pixels_redimensionnes(degrade(c.largeur, c.hauteur), c.vers_largeur, c.vers_hauteur);
    ASSERT_TRUE(reduite.ok()) << reduite.erreur().message;
    EXPECT_EQ(reduite->largeur, c.vers_largeur);
    EXPECT_EQ(reduite->hauteur, c.vers_hauteur);
    EXPECT_EQ(reduite->pixels.size(), static_cast<std::size_t>(c.vers_largeur) * c.vers_hauteur * 3);
  }
  knowledge::ImageRgb bleue{50, 50, {}};
  for (int i = 0; i < 2500; ++i) bleue.pixels.insert(bleue.pixels.end(), {20, 60, 200});
  const auto unie_reduite = pixels_redimensionnes(bleue, 20, 20);
  ASSERT_TRUE(unie_reduite.ok());
  // Pixel 210 of a picture 20 wide is row 10, column 10, and + 2 picks blue: a flat colour has to
  // come through resampling unchanged.
  EXPECT_EQ(unie_reduite->pixels[3 * 210 + 2], 200);
  EXPECT_FALSE(pixels_redimensionnes(bleue, 0, 20).ok());
  EXPECT_FALSE(pixels_redimensionnes(knowledge::ImageRgb{}, 20, 20).ok());
}

TEST(ImagesPetites, un_png_en_palette_a_au_plus_les_couleurs_demandees) {
  for (const int couleurs : {96, 16, 2}) {
    SCOPED_TRACE(couleurs);
    const auto png = png_en_palette(degrade(240, 340), couleurs);
    ASSERT_TRUE(png.ok()) << png.erreur().message;
    // Guards the read of byte 25 below. The PNG signature takes 8 bytes, the chunk length and name
    // 8, width and height 8 and the bit depth 1, which puts the colour type at offset 25.
    ASSERT_GT(png->size(), 26u);
    EXPECT_EQ(png->substr(1, 3), "PNG");
    EXPECT_EQ(static_cast<unsigned char>((*png)[25]), 3);  // colour type: indexed
    const auto lue = vips::VImage::new_from_buffer(png->data(), png->size(), "").colourspace(VIPS_INTERPRETATION_sRGB);
    ASSERT_EQ(lue.width(), 240);
    ASSERT_EQ(lue.height(), 340);
    // Keeps the first three bands, so the loop below can step through the bytes by three.
    const auto rgb = lue.extract_band(0, vips::VImage::option()->set("n", 3)).cast(VIPS_FORMAT_UCHAR);
    std::size_t taille = 0;
    std::unique_ptr<void, decltype(&g_free)> octets(rgb.write_to_memory(&taille), &g_free);
    const auto* p = static_cast<const unsigned char*>(octets.get());
    std::set<std::uint32_t> vues;
    // Each colour is packed into one integer so that the set counts distinct ones.
    for (std::size_t i = 0; i + 2 < taille; i += 3) vues.insert(p[i] << 16 | p[i + 1] << 8 | p[i + 2]);
    EXPECT_LE(vues.size(), static_cast<std::size_t>(couleurs));
    // A single flat colour would satisfy the upper bound, so at least two are required.
    EXPECT_GE(vues.size(), 2u);
  }
  // One colour is too few and 257 is one more than an 8-bit index can address; both are refused.
  EXPECT_FALSE(png_en_palette(degrade(10, 10), 1).ok());
  EXPECT_FALSE(png_en_palette(degrade(10, 10), 257).ok());
  // The size says 3 × 3 but there are no pixels, and the mismatch is refused instead of being read
  // past the end.
  EXPECT_FALSE(png_en_palette(knowledge::ImageRgb{3, 3, {}}, 96).ok());
}

}  // namespace
}  // namespace orvalin::tools
