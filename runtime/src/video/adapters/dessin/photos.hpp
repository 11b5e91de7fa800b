#pragma once
// Photos and logos in the video: framing to a size (cropped to fill, or kept
// whole over a darkened blurred copy of itself), rounded corners, and the
// decoded pictures of files, kept for the whole process within a byte budget.

#include <cstddef>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "commun/commun.hpp"
#include "video/adapters/dessin/image.hpp"

namespace orvalin::video::adapters {

// The image cut and resampled to fill (largeur, hauteur) exactly: the centred
// window of the target's proportions is cut from the source first (an odd
// surplus leaves the extra pixel on the right or bottom), then resampled with
// Lanczos, so a thin strip never grows into a giant picture on the way.
Image couvrir(const Image& image, int largeur, int hauteur);

// A photo framed in (largeur, hauteur). Mode "cover" crops to fill; "contain"
// keeps it whole, scaled by the smaller ratio and centred over its own cover
// crop made at a sixteenth of the frame, blurred (radius 2), darkened 45 %
// toward black and enlarged bilinearly; "auto" (and any other text) crops when
// the frame is square or both are landscape or both not (a square photo is not
// landscape), and keeps it whole otherwise. RGB in, RGB out.
Image cadrer(const Image& photo, int largeur, int hauteur, std::string_view mode = "auto");

// The picture as RGBA whose alpha is a filled rounded rectangle from (0, 0)
// to (width - 1, height - 1) with that corner radius.
Image arrondir(const Image& image, double rayon);

// Decoded pictures by file, least recently used dropped first once the bytes
// held pass the budget. Keyed by the path, its modification time and its
// size, so a file replaced on disk is decoded anew. Safe from any thread; a
// picture handed out stays valid after it leaves the cache.
class CacheDImages {
 public:
  CacheDImages(int canaux, std::size_t octets_max);
  // The picture of the file, decoded upright (decoder) on first use. With a
  // reduction of 2, 4 or 8 a JPEG is decoded at that fraction of its sides
  // (RGB caches only), kept apart from its full-size picture. With `retenir`
  // false, a picture not held already is decoded and handed out only.
  commun::Resultat<std::shared_ptr<const Image>> obtenir(const std::filesystem::path& chemin, int reduction = 1,
                                                         bool retenir = true);
  // Drops every picture of that file, at any scale.
  void oublier(const std::filesystem::path& chemin);
  std::size_t octets() const;
  std::size_t entrees() const;

 private:
  struct Entree;
  using Liste = std::list<Entree>;
  struct Entree {
    std::string cle;
    std::string version;  // the file's key, whatever the scale
    std::string chemin;
    std::shared_ptr<const Image> image;
  };
  void garder(std::string cle, std::string version, std::string chemin, std::shared_ptr<const Image> image);

  const int canaux_;
  const std::size_t octets_max_;
  mutable std::mutex verrou_;
  Liste recents_;  // most recent first
  std::unordered_map<std::string, Liste::iterator> index_;
  std::size_t octets_ = 0;
};

// Budgets of the process-wide caches: a few photos decoded at a frame's
// scale (a 12-Mpx phone photo behind a 1080p frame weighs 9 MB), many logos.
// An engine keeps what it framed from its photos, so their decodings serve
// only a photo cited again soon after.
inline constexpr std::size_t OCTETS_DES_PHOTOS = std::size_t{32} << 20;
inline constexpr std::size_t OCTETS_DES_LOGOS = std::size_t{32} << 20;

// A photo's picture, RGB, from the process-wide cache; the error is the
// opening's or the codec's.
commun::Resultat<std::shared_ptr<const Image>> photo(const std::filesystem::path& chemin);
// The reduction (1, 2, 4 or 8) at which a JPEG of that upright size still
// covers (largeur, hauteur) without enlargement: the largest whose reduced
// sides, rounded down, both stay at least the target's.
int reduction_pour_couvrir(int largeur_photo, int hauteur_photo, int largeur, int hauteur);
// A photo's picture, RGB, decoded at the smallest scale that still covers
// (largeur, hauteur): a JPEG at 1/2, 1/4 or 1/8 of its sides where that
// suffices (its decoder shrinks while it reads), any other file at full size.
// Shares the process-wide cache with `photo`; with `garder` false, a picture
// decoded anew is not added to it.
commun::Resultat<std::shared_ptr<const Image>> photo_reduite(const std::filesystem::path& chemin, int largeur,
                                                             int hauteur, bool garder = true);
// Drops a photo's pictures from the process-wide cache (a picture handed out
// stays valid).
void oublier_la_photo(const std::filesystem::path& chemin);
// A logo's picture, RGBA (a cut-out logo keeps its transparency).
commun::Resultat<std::shared_ptr<const Image>> logo(const std::filesystem::path& chemin);

}  // namespace orvalin::video::adapters
