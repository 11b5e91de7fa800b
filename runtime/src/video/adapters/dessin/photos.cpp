// Framing photos, rounded corners and the decoded pictures of files.

#include "video/adapters/dessin/photos.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "tools/tools.hpp"

#include "video/adapters/dessin/surface.hpp"
#include "video/adapters/dessin/vips_interne.hpp"

namespace orvalin::video::adapters {

using commun::Resultat;

namespace {


// Every byte taken 45 % of the way toward black.
void assombrir(Image& image) {
  std::array<std::uint8_t, 256> table{};
  for (int v = 0; v < 256; ++v) table[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(entier(v * 0.55));
  for (auto& octet : image.pixels) octet = table[octet];
}

}  // namespace

Image couvrir(const Image& image, int largeur, int hauteur) {
  if (image.largeur < 1 || image.hauteur < 1) throw std::invalid_argument("couvrir : image vide");
  largeur = std::max(1, largeur);
  hauteur = std::max(1, hauteur);
  const int l = image.largeur, h = image.hauteur;
  // The side that limits the scale is kept whole; the other is cut to the
  // target's proportions, centred, before anything is resampled.
  int fl = l, fh = h;
  if (static_cast<double>(largeur) / l >= static_cast<double>(hauteur) / h) {
    fh = std::clamp(entier(static_cast<double>(hauteur) * l / largeur), 1, h);
  } else {
    fl = std::clamp(entier(static_cast<double>(largeur) * h / hauteur), 1, l);
  }
  if (fl == l && fh == h) return redimensionner(image, largeur, hauteur, Filtre::lanczos);
  if (image.canaux == 4 || (fl == largeur && fh == hauteur))
    return redimensionner(recadrer(image, (l - fl) / 2, (h - fh) / 2, fl, fh), largeur, hauteur, Filtre::lanczos);
  // The window read in place by the resampling: a decoded photo is not
  // copied once more (a 2,000 x 1,500 one weighs 9 MB).
  return interne::depuis_vips(interne::a_la_taille(
      interne::vers_vips(image).extract_area((l - fl) / 2, (h - fh) / 2, fl, fh), largeur, hauteur, Filtre::lanczos));
}

Image cadrer(const Image& photo, int largeur, int hauteur, std::string_view mode) {
  largeur = std::max(1, largeur);
  hauteur = std::max(1, hauteur);
  // A photo already RGB is read as it is, not copied.
  Image convertie;
  if (photo.canaux != 3) convertie = en_rgb(photo);
  const Image& rgb = photo.canaux == 3 ? photo : convertie;
  const bool photo_paysage = rgb.largeur > rgb.hauteur;
  const bool cadre_paysage = largeur > hauteur;
  const bool rogner =
      mode == "cover" || (mode != "contain" && (largeur == hauteur || photo_paysage == cadre_paysage));
  if (rogner) return couvrir(rgb, largeur, hauteur);

  // Kept whole, over a darkened blurred copy made small (a sixteenth of the frame).
  Image fond = flou_gaussien(couvrir(rgb, std::max(1, largeur / 16), std::max(1, hauteur / 16)), 2.0);
  assombrir(fond);
  Image cadre = redimensionner(fond, largeur, hauteur, Filtre::bilineaire);
  const double r = std::min(static_cast<double>(largeur) / rgb.largeur, static_cast<double>(hauteur) / rgb.hauteur);
  const int pl = std::clamp(entier(rgb.largeur * r), 1, largeur);
  const int ph = std::clamp(entier(rgb.hauteur * r), 1, hauteur);
  const Image reduite = redimensionner(rgb, pl, ph, Filtre::lanczos);
  const int x = (largeur - pl) / 2, y = (hauteur - ph) / 2;
  for (int ligne = 0; ligne < ph; ++ligne)
    std::memcpy(cadre.ligne(y + ligne) + static_cast<std::size_t>(x) * 3, reduite.ligne(ligne), reduite.pas());
  return cadre;
}

Image arrondir(const Image& image, double rayon) {
  Image rgba = en_rgba(image);
  if (rgba.largeur < 1 || rgba.hauteur < 1) return rgba;
  Surface masque(rgba.largeur, rgba.hauteur);
  // Pixels 0 to width - 1 inclusive: the shape covers them whole.
  rectangle_arrondi(masque, 0, 0, rgba.largeur, rgba.hauteur, rayon, {255, 255, 255, 255});
  const Image a = alpha(masque.rgba());
  for (std::size_t i = 0; i < a.pixels.size(); ++i) rgba.pixels[4 * i + 3] = a.pixels[i];
  return rgba;
}

// --- The cache of decoded pictures -----------------------------------------------------

namespace {

// The path with what tells a replaced file apart; empty when the file cannot
// be read (the decoder then gives the error).
std::string cle_de(const std::filesystem::path& chemin);

// Whether the file starts as a JPEG does (FF D8 FF).
bool est_un_jpeg(const std::filesystem::path& chemin) {
  std::ifstream f(chemin, std::ios::binary);
  char debut[3] = {};
  return f.read(debut, 3) && static_cast<unsigned char>(debut[0]) == 0xFF &&
         static_cast<unsigned char>(debut[1]) == 0xD8 && static_cast<unsigned char>(debut[2]) == 0xFF;
}

// A JPEG decoded upright at 1/reduction of its sides, through the tools'
// opening: it picks the strongest reduction keeping the shorter side at least
// the one asked, which is exactly `reduction` for that side divided by it.
Resultat<Image> decoder_reduite(const std::filesystem::path& chemin, int reduction) {
  const auto taille = ESSAYER(tools::taille_affichee(chemin));
  const int cote_min = std::max(1, std::min(taille.largeur, taille.hauteur) / reduction);
  auto rgb = ESSAYER(tools::pixels_d_une_photo(chemin, cote_min, 0));
  return Image{rgb.largeur, rgb.hauteur, 3, std::move(rgb.pixels)};
}

std::string cle_de(const std::filesystem::path& chemin) {
  std::error_code e1, e2;
  const auto quand = std::filesystem::last_write_time(chemin, e1);
  const auto taille = std::filesystem::file_size(chemin, e2);
  if (e1 || e2) return {};
  return chemin.string() + '\n' + std::to_string(quand.time_since_epoch().count()) + '\n' + std::to_string(taille);
}

}  // namespace

CacheDImages::CacheDImages(int canaux, std::size_t octets_max) : canaux_(canaux), octets_max_(octets_max) {}

Resultat<std::shared_ptr<const Image>> CacheDImages::obtenir(const std::filesystem::path& chemin, int reduction,
                                                             bool retenir) {
  if (canaux_ != 3 || (reduction != 2 && reduction != 4 && reduction != 8)) reduction = 1;
  const std::string version = cle_de(chemin);
  // A reduced picture is another entry of the same version of the file.
  const std::string cle = version.empty() || reduction == 1 ? version : version + "\n1/" + std::to_string(reduction);
  if (!cle.empty()) {
    std::lock_guard verrou(verrou_);
    if (auto trouve = index_.find(cle); trouve != index_.end()) {
      recents_.splice(recents_.begin(), recents_, trouve->second);
      return trouve->second->image;
    }
  }
  // Decoded outside the lock: a large photo never holds up the other threads.
  auto image = std::make_shared<const Image>(
      ESSAYER(reduction > 1 ? decoder_reduite(chemin, reduction) : decoder(chemin, canaux_)));
  // A file changed while it was decoded is not kept under its former key.
  if (retenir && !version.empty() && cle_de(chemin) == version) garder(cle, version, chemin.string(), image);
  return image;
}

void CacheDImages::oublier(const std::filesystem::path& chemin) {
  std::lock_guard verrou(verrou_);
  for (auto it = recents_.begin(); it != recents_.end();) {
    if (it->chemin == chemin.string()) {
      octets_ -= it->image->octets();
      index_.erase(it->cle);
      it = recents_.erase(it);
    } else {
      ++it;
    }
  }
}

void CacheDImages::garder(std::string cle, std::string version, std::string chemin,
                          std::shared_ptr<const Image> image) {
  std::lock_guard verrou(verrou_);
  if (index_.contains(cle)) return;  // another thread decoded it meanwhile
  // Former versions of the file are dead entries; its other scales of this
  // version stay.
  for (auto it = recents_.begin(); it != recents_.end();) {
    if (it->chemin == chemin && it->version != version) {
      octets_ -= it->image->octets();
      index_.erase(it->cle);
      it = recents_.erase(it);
    } else {
      ++it;
    }
  }
  if (image->octets() > octets_max_) return;
  octets_ += image->octets();
  recents_.push_front(Entree{cle, std::move(version), std::move(chemin), std::move(image)});
  index_.emplace(std::move(cle), recents_.begin());
  while (octets_ > octets_max_) {
    octets_ -= recents_.back().image->octets();
    index_.erase(recents_.back().cle);
    recents_.pop_back();
  }
}

std::size_t CacheDImages::octets() const {
  std::lock_guard verrou(verrou_);
  return octets_;
}

std::size_t CacheDImages::entrees() const {
  std::lock_guard verrou(verrou_);
  return recents_.size();
}

namespace {
CacheDImages& cache_des_photos() {
  static CacheDImages cache(3, OCTETS_DES_PHOTOS);
  return cache;
}
}  // namespace

Resultat<std::shared_ptr<const Image>> photo(const std::filesystem::path& chemin) {
  return cache_des_photos().obtenir(chemin);
}

int reduction_pour_couvrir(int largeur_photo, int hauteur_photo, int largeur, int hauteur) {
  largeur = std::max(1, largeur);
  hauteur = std::max(1, hauteur);
  int reduction = 1;
  for (const int r : {2, 4, 8})
    if (largeur_photo / r >= largeur && hauteur_photo / r >= hauteur) reduction = r;
  return reduction;
}

Resultat<std::shared_ptr<const Image>> photo_reduite(const std::filesystem::path& chemin, int largeur, int hauteur,
                                                     bool garder) {
  int reduction = 1;
  if (est_un_jpeg(chemin)) {
    // The header alone gives the upright size; an unreadable one leaves the
    // full decoding to report the error.
    if (const auto taille = tools::taille_affichee(chemin); taille.ok())
      reduction = reduction_pour_couvrir(taille->largeur, taille->hauteur, largeur, hauteur);
  }
  return cache_des_photos().obtenir(chemin, reduction, garder);
}

void oublier_la_photo(const std::filesystem::path& chemin) { cache_des_photos().oublier(chemin); }

Resultat<std::shared_ptr<const Image>> logo(const std::filesystem::path& chemin) {
  static CacheDImages cache(4, OCTETS_DES_LOGOS);
  return cache.obtenir(chemin);
}

}  // namespace orvalin::video::adapters
