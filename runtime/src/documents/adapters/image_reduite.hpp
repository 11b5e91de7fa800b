#pragma once
// An image prepared for a document: never more than PIXELS_MAX pixels a side,
// upright whatever its orientation tag says, optionally cropped to the 3:2
// band of the full-width photos. A small JPEG in RGB or grey that stands
// upright, and a small PNG, are embedded as they are; anything else is
// decoded (a large JPEG at a reduced scale) and encoded again as a JPEG.
// Shared by the PDF figures and the DOCX export.

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "commun/commun.hpp"
#include "documents/adapters/canevas.hpp"
#include "documents/adapters/images.hpp"
#include "knowledge/knowledge.hpp"

namespace orvalin::documents::adapters {

// Quality of an image encoded again for a document.
inline constexpr int QUALITE_DES_IMAGES = 88;

enum class FormatIncorpore { jpeg, png };

struct ImageReduite {
  // The bytes embedded: the file's own, or the encoded copy.
  std::string octets;
  FormatIncorpore format = FormatIncorpore::jpeg;
  bool telle_quelle = false;  // the file's own bytes
  // The pixel size of what is embedded, upright.
  int largeur_px = 0;
  int hauteur_px = 0;
  // The size before reduction, upright (the crop box for a cropped photo):
  // what bounds enlargement.
  int largeur_d_origine = 0;
  int hauteur_d_origine = 0;
};

// What a JPEG's header says, read from its markers up to the first frame.
struct EnteteJpeg {
  int largeur = 0;  // as stored, before the orientation tag
  int hauteur = 0;
  int composantes = 0;   // 1 grey, 3 colour, 4 CMYK
  int precision = 8;     // bits per sample
  int orientation = 1;   // the EXIF tag, 1 when absent or unreadable
  bool lu = false;       // a frame header was found
};
EnteteJpeg entete_jpeg(std::string_view octets);

// The image at `chemin` ready to embed; `cadrer` crops a photo narrower than
// 3:2 to its centred 3:2 band. The image errors (`erreurs_d_image`) come
// back as they are: a missing or unreadable file, an image too large.
commun::Resultat<ImageReduite> image_reduite(const std::filesystem::path& chemin, bool cadrer = false);

// Draws the image into the frame (a PNG with its transparency).
commun::Resultat<void> dessiner_l_image(Canevas& canevas, const ImageReduite& image, const Rectangle& cadre);

// The first `maximum` bytes of the file; empty when it cannot be read.
std::string lire_au_plus(const std::filesystem::path& chemin, std::size_t maximum);


}  // namespace orvalin::documents::adapters
