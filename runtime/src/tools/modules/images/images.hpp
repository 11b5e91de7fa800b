/*
 * Does the image work in free functions over vips::VImage and plain RGB buffers, leaving the port
 * class to convert types. A file's header is read first, its pixel count is checked against the
 * limits, and only then is it decoded. Library exceptions caught while decoding or encoding come
 * back as Resultat errors. Functions given a path start the library themselves, whereas some that
 * take a VImage count on it running already.
 */
#pragma once
// The module orvalin-images.so: libvips behind the images port.

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include <vips/vips8>

#include "commun/commun.hpp"
#include "tools/adapters/images/ouverture.hpp"
#include "tools/adapters/images/vue.hpp"

namespace orvalin::tools::modules {

// The library started once, its untrusted loaders shut; false when it cannot start.
bool initialiser_vips();
commun::Resultat<void> verifier_la_taille_vips(const std::filesystem::path& chemin, adapters::JpegReduit reduit);
// Skips the pixel limits, since only the header is read. EXIF orientation counts: 4000 × 3000 with
// tag 6 gives 3000 × 4000.
commun::Resultat<adapters::TailleAffichee> taille_affichee_vips(const std::filesystem::path& chemin);
// Order: top left, top right, bottom left, bottom right; all 255 without an alpha band.
commun::Resultat<std::array<int, 4>> alphas_des_coins_vips(const vips::VImage& image);
commun::Resultat<vips::VImage> ouvrir_vips(const std::filesystem::path& chemin, adapters::JpegReduit reduit);
// Decoded at once unless `differee`: then the pixels are decoded when asked for.
commun::Resultat<vips::VImage> ouvrir_vips_reduite(const std::filesystem::path& chemin, int cote_min,
                                                   bool differee = false);
commun::Resultat<vips::VImage> ouvrir_vips_en_memoire(std::string_view octets);
commun::Resultat<vips::VImage> recadrer_vips(const vips::VImage& image, const adapters::Region& region);
commun::Resultat<kernel::ImageVue> vue_vips(const vips::VImage& image, std::string source,
                                            adapters::Agrandir agrandir);
// Applies the EXIF rotation before reducing; a `cote_max` of 0 keeps the size.
commun::Resultat<knowledge::ImageRgb> pixels_vips(const vips::VImage& image, int cote_max);
commun::Resultat<knowledge::ImageRgb> pixels_d_une_photo_vips(const std::filesystem::path& chemin, int cote_min,
                                                               int cote_max);
commun::Resultat<adapters::PixelsDecodes> pixels_droits_vips(const std::filesystem::path& chemin, int canaux);
// Never enlarges: an image already within `cote_max` keeps its size.
commun::Resultat<knowledge::ImageRgb> reduire_vips(const knowledge::ImageRgb& image, int cote_max);
commun::Resultat<adapters::PixelsDecodes> pixels_rgba_vips(const vips::VImage& image, int cote_max);
commun::Resultat<knowledge::ImageRgb> redimensionner_vips(const knowledge::ImageRgb& image, int largeur, int hauteur);
commun::Resultat<std::string> png_en_palette_vips(const knowledge::ImageRgb& image, int couleurs);
commun::Resultat<std::string> jpeg_vips(const knowledge::ImageRgb& image, int qualite);
// `ppp` is only recorded, as pixels per millimetre: 300 becomes about 11.8.
commun::Resultat<std::string> png_vips(const knowledge::ImageRgb& image, int ppp);
// Absent or malformed EXIF tags give empty strings, not an error.
std::pair<std::string, std::string> auteur_et_droits_vips(const vips::VImage& image);
commun::Resultat<kernel::ImageVue> vue_rgb(const knowledge::ImageRgb& image, std::string source,
                                           adapters::Agrandir agrandir);

}  // namespace orvalin::tools::modules
