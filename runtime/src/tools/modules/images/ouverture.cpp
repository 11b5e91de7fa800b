// Opening images with libvips, in the module orvalin-images.so.

#include "tools/modules/images/images.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <vips/vector.h>

#include <cmath>
#include <mutex>
#include <optional>
#include <system_error>

#include "commun/commun.hpp"

namespace orvalin::tools::modules {

using adapters::ImageTropGrande;
using adapters::JpegReduit;
using adapters::PIXELS_DECODABLES;
using adapters::PIXELS_REFUSES;
using commun::Erreur;
using commun::Resultat;

namespace {

Erreur illisible(std::string message) {
  return Erreur::de(std::string(adapters::CODE_IMAGE_ILLISIBLE), std::move(message));
}

// The library's last complaint, without its trailing line end.
std::string message_de(const vips::VError& e) {
  std::string message = e.what();
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  vips_error_clear();
  return message.empty() ? "image illisible" : message;
}

bool est_jpeg(const std::filesystem::path& chemin) {
  const char* chargeur = vips_foreign_find_load(chemin.c_str());
  vips_error_clear();
  return chargeur != nullptr && std::string_view(chargeur).find("Jpeg") != std::string_view::npos;
}

struct Entete {
  std::uint64_t pixels = 0;
  bool jpeg = false;
  int largeur = 0;
  int hauteur = 0;
  int orientation = 1;  // EXIF tag, 1 (upright) when the file has none
};

int orientation_de(const vips::VImage& image) {
  return vips_image_get_typeof(image.get_image(), VIPS_META_ORIENTATION) != 0 ? image.get_int(VIPS_META_ORIENTATION)
                                                                              : 1;
}

// The header through one open file, its first bytes kept in memory: the
// loaders that know the format from those bytes alone tell it without opening
// the file again each, and the chosen one reads on from the same descriptor.
// Nothing when no such loader knows the file: the caller then asks by name.
std::optional<Entete> entete_par_le_flux(const std::filesystem::path& chemin) {
  const int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // The source keeps its own copy of the descriptor; this one goes on every way out.
  struct Fermeture {
    int fd;
    ~Fermeture() { ::close(fd); }
  } fermeture{fd};
  try {
    auto source = vips::VSource::new_from_descriptor(fd);
    auto image = vips::VImage::new_from_source(source, "", vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
    const char* chargeur = nullptr;
    const bool jpeg = vips_image_get_string(image.get_image(), VIPS_META_LOADER, &chargeur) == 0 &&
                      chargeur != nullptr && std::string_view(chargeur).starts_with("jpegload");
    vips_error_clear();
    return Entete{static_cast<std::uint64_t>(image.width()) * static_cast<std::uint64_t>(image.height()), jpeg,
                  image.width(), image.height(), orientation_de(image)};
  } catch (const vips::VError&) {
    vips_error_clear();
    return std::nullopt;
  }
}

// Width and height from the header alone: the loaders of libvips read nothing
// more until a pixel is asked for.
Resultat<Entete> lire_l_entete(const std::filesystem::path& chemin) {
  initialiser_vips();
  std::error_code code;
  if (!std::filesystem::is_regular_file(chemin, code))
    return illisible(code ? code.message() : chemin.string() + " : fichier introuvable");
  if (auto entete = entete_par_le_flux(chemin)) return *entete;
  try {
    auto image = vips::VImage::new_from_file(chemin.c_str(),
                                             vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
    return Entete{static_cast<std::uint64_t>(image.width()) * static_cast<std::uint64_t>(image.height()),
                  est_jpeg(chemin), image.width(), image.height(), orientation_de(image)};
  } catch (const vips::VError& e) {
    return illisible(message_de(e));
  }
}

Resultat<void> garder(const Entete& entete, JpegReduit reduit) {
  if (entete.pixels > PIXELS_REFUSES)
    return illisible(std::to_string(entete.pixels) + " pixels, au-delà de la limite de " +
                     std::to_string(PIXELS_REFUSES) + " pixels (bombe de décompression possible)");
  if (entete.pixels > PIXELS_DECODABLES && !(reduit == JpegReduit::OUI && entete.jpeg))
    return ImageTropGrande::de(entete.pixels);
  return {};
}

// Whole-image loads stop on a truncated file instead of filling it with grey.
vips::VOption* options_de_chargement() {
  return vips::VImage::option()->set("access", VIPS_ACCESS_RANDOM)->set("fail_on", VIPS_FAIL_ON_TRUNCATED);
}

}  // namespace

bool initialiser_vips() {
  static std::once_flag fait;
  static bool pret = false;
  std::call_once(fait, [] {
    if (VIPS_INIT("orvalin") != 0) {
      commun::journal("orvalin.images")->error("libvips ne démarre pas : {}", vips_error_buffer());
      return;
    }
    pret = true;
    // Loaders that were never fuzzed stay shut for files from outside.
    vips_block_untrusted_set(TRUE);
    // Cached operations would keep files open and stale after a change on disk.
    vips_cache_set_max(0);
    // The vector programs liborc compiles are freed without a lock when an
    // operation ends: two threads resizing or blurring at once crash there.
    vips_vector_set_enabled(FALSE);
    // One worker thread per pipeline, whatever VIPS_CONCURRENCY says: the
    // runtime already works on several threads at once (a video's frames, a
    // document's pictures), and a pool per pipeline sized to the machine's
    // cores is what took a 30 s render past its memory bound.
    vips_concurrency_set(1);
  });
  return pret;
}

Resultat<void> verifier_la_taille_vips(const std::filesystem::path& chemin, JpegReduit reduit) {
  const auto entete = ESSAYER(lire_l_entete(chemin));
  return garder(entete, reduit);
}

Resultat<adapters::TailleAffichee> taille_affichee_vips(const std::filesystem::path& chemin) {
  const auto entete = ESSAYER(lire_l_entete(chemin));
  // Tags 5 to 8 turn the picture a quarter: shown, its sides swap.
  if (entete.orientation >= 5 && entete.orientation <= 8) return adapters::TailleAffichee{entete.hauteur, entete.largeur};
  return adapters::TailleAffichee{entete.largeur, entete.hauteur};
}

Resultat<std::array<int, 4>> alphas_des_coins_vips(const vips::VImage& image) {
  if (!image.has_alpha()) return std::array<int, 4>{255, 255, 255, 255};
  try {
    const vips::VImage rgba = image.colourspace(VIPS_INTERPRETATION_sRGB).cast(VIPS_FORMAT_UCHAR);
    const int alpha = rgba.bands() - 1;
    const int droite = rgba.width() - 1, bas = rgba.height() - 1;
    std::array<int, 4> alphas{};
    const std::array<std::pair<int, int>, 4> coins{{{0, 0}, {droite, 0}, {0, bas}, {droite, bas}}};
    for (std::size_t i = 0; i < coins.size(); ++i)
      alphas[i] = static_cast<int>(std::lround(rgba.getpoint(coins[i].first, coins[i].second)[static_cast<std::size_t>(alpha)]));
    return alphas;
  } catch (const vips::VError& e) {
    return illisible(message_de(e));
  }
}

Resultat<vips::VImage> ouvrir_vips(const std::filesystem::path& chemin, JpegReduit reduit) {
  const auto entete = ESSAYER(lire_l_entete(chemin));
  ESSAYER(garder(entete, reduit));
  try {
    auto* options = options_de_chargement();
    if (entete.jpeg && entete.pixels > PIXELS_DECODABLES) {
      int reduction = 2;
      while (reduction < 8 && entete.pixels / (static_cast<std::uint64_t>(reduction) * reduction) > PIXELS_DECODABLES)
        reduction *= 2;
      options->set("shrink", reduction);
    }
    return vips::VImage::new_from_file(chemin.c_str(), options).copy_memory();
  } catch (const vips::VError& e) {
    return illisible(message_de(e));
  }
}

Resultat<vips::VImage> ouvrir_vips_reduite(const std::filesystem::path& chemin, int cote_min, bool differee) {
  const auto entete = ESSAYER(lire_l_entete(chemin));
  ESSAYER(garder(entete, JpegReduit::OUI));
  try {
    auto* options = options_de_chargement();
    if (entete.jpeg) {
      // The strongest of 1/2, 1/4 and 1/8 that keeps both sides at least `cote_min`.
      int reduction = 1;
      for (const int r : {2, 4, 8})
        if (entete.largeur / r >= cote_min && entete.hauteur / r >= cote_min) reduction = r;
      while (reduction < 8 && entete.pixels / (static_cast<std::uint64_t>(reduction) * reduction) > PIXELS_DECODABLES)
        reduction *= 2;
      if (reduction > 1) options->set("shrink", reduction);
    }
    auto image = vips::VImage::new_from_file(chemin.c_str(), options);
    return differee ? image : image.copy_memory();
  } catch (const vips::VError& e) {
    return illisible(message_de(e));
  }
}

Resultat<vips::VImage> ouvrir_vips_en_memoire(std::string_view octets) {
  initialiser_vips();
  try {
    auto entete = vips::VImage::new_from_buffer(octets.data(), octets.size(), "",
                                                vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
    ESSAYER(garder(Entete{static_cast<std::uint64_t>(entete.width()) * static_cast<std::uint64_t>(entete.height()),
                          false},
                   JpegReduit::NON));
    return vips::VImage::new_from_buffer(octets.data(), octets.size(), "", options_de_chargement()).copy_memory();
  } catch (const vips::VError& e) {
    return illisible(message_de(e));
  }
}

}  // namespace orvalin::tools::modules
