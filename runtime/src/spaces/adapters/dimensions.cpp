/*
 * Opens the image once, tries it as a PNG, then as a JPEG, and keeps the answer in a cache shared
 * by the whole process. A null answer is cached too, so a file in another format is not scanned
 * again while its key stays the same. The cache lock covers the lookup and the store but not the
 * reading between them: two threads may measure the same file at once and store under the same
 * key.
 */
#include "spaces/adapters/dimensions.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

namespace orvalin::spaces::adapters {

namespace {

// A JPEG's frame header may follow large metadata segments: the scan stops
// past this many bytes or segments.
constexpr off_t PARCOURS_MAX = 4 * 1024 * 1024;
constexpr int SEGMENTS_MAX = 512;
constexpr std::size_t CACHE_MAX = 8192;

struct Cle {
  std::string chemin;
  std::int64_t mtime_ns = 0;
  std::int64_t taille = 0;
  bool operator<(const Cle& autre) const {
    return std::tie(chemin, mtime_ns, taille) < std::tie(autre.chemin, autre.mtime_ns, autre.taille);
  }
};

std::mutex verrou_du_cache;
std::map<Cle, std::optional<std::pair<int, int>>> cache;

// Fills the whole buffer or returns false: pread may give fewer bytes than asked, and a file that
// ends early counts as a failure. pread leaves the descriptor's offset alone, so png() and jpeg()
// can share one descriptor.
bool lire_a(int fd, off_t position, unsigned char* tampon, std::size_t n) {
  std::size_t pris = 0;
  while (pris < n) {
    const ssize_t lu = ::pread(fd, tampon + pris, n - pris, position + static_cast<off_t>(pris));
    if (lu <= 0) return false;
    pris += static_cast<std::size_t>(lu);
  }
  return true;
}

int grand_boutiste_16(const unsigned char* o) { return (o[0] << 8) | o[1]; }
// Each byte is widened before its shift, since a first byte of 0x80 or more shifted by 24 would
// overflow an int. Bytes 00 00 07 80 give 7 × 256 + 128 = 1920.
std::uint32_t grand_boutiste_32(const unsigned char* o) {
  return (std::uint32_t{o[0]} << 24) | (std::uint32_t{o[1]} << 16) | (std::uint32_t{o[2]} << 8) | o[3];
}

std::optional<std::pair<int, int>> png(int fd) {
  std::array<unsigned char, 24> tete{};
  if (!lire_a(fd, 0, tete.data(), tete.size())) return std::nullopt;
  static constexpr std::array<unsigned char, 8> SIGNATURE = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (!std::equal(SIGNATURE.begin(), SIGNATURE.end(), tete.begin())) return std::nullopt;
  if (std::string(tete.begin() + 12, tete.begin() + 16) != "IHDR") return std::nullopt;
  const std::uint32_t largeur = grand_boutiste_32(&tete[16]);
  const std::uint32_t hauteur = grand_boutiste_32(&tete[20]);
  // Larger values would not fit the int pair returned.
  if (largeur == 0 || hauteur == 0 || largeur > 0x7FFFFFFF || hauteur > 0x7FFFFFFF) return std::nullopt;
  return std::pair<int, int>(static_cast<int>(largeur), static_cast<int>(hauteur));
}

bool est_debut_de_trame(int marqueur) {
  // SOF0 to SOF15, less DHT (C4), JPG (C8) and DAC (CC).
  return marqueur >= 0xC0 && marqueur <= 0xCF && marqueur != 0xC4 && marqueur != 0xC8 && marqueur != 0xCC;
}

std::optional<std::pair<int, int>> jpeg(int fd) {
  std::array<unsigned char, 2> soi{};
  if (!lire_a(fd, 0, soi.data(), 2) || soi[0] != 0xFF || soi[1] != 0xD8) return std::nullopt;
  off_t position = 2;
  for (int segment = 0; segment < SEGMENTS_MAX && position < PARCOURS_MAX; ++segment) {
    std::array<unsigned char, 4> tete{};
    if (!lire_a(fd, position, tete.data(), tete.size()) || tete[0] != 0xFF) return std::nullopt;
    int marqueur = tete[1];
    if (marqueur == 0xFF) {  // fill byte
      position += 1;
      continue;
    }
    if (marqueur == 0xD9 || marqueur == 0xDA) return std::nullopt;  // end, or scan before any frame
    // These markers stand alone, with no length field after them, so only their two bytes are
    // skipped.
    if (marqueur == 0x01 || (marqueur >= 0xD0 && marqueur <= 0xD7)) {
      position += 2;
      continue;
    }
    const int longueur = grand_boutiste_16(&tete[2]);
    if (longueur < 2) return std::nullopt;
    if (est_debut_de_trame(marqueur)) {
      std::array<unsigned char, 5> trame{};
      if (!lire_a(fd, position + 4, trame.data(), trame.size())) return std::nullopt;
      // The frame holds a precision byte, then the height before the width; the pair returned puts
      // the width first.
      const int hauteur = grand_boutiste_16(&trame[1]);
      const int largeur = grand_boutiste_16(&trame[3]);
      if (largeur == 0 || hauteur == 0) return std::nullopt;
      return std::pair<int, int>(largeur, hauteur);
    }
    // The length counts its own two bytes but not the marker's: a segment at 2 with length 16 puts
    // the next marker at 20.
    position += 2 + longueur;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::pair<int, int>> dimensions_d_image(const std::filesystem::path& chemin) {
  // O_NONBLOCK: a FIFO named like an image must not hold the caller.
  const int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat etat {};
  if (::fstat(fd, &etat) != 0 || !S_ISREG(etat.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  // Taken from the open descriptor, so the key describes the very file about to be read; a rewrite
  // that changes its time or size gets a new key.
  const Cle cle{chemin.string(), static_cast<std::int64_t>(etat.st_mtim.tv_sec) * 1'000'000'000 + etat.st_mtim.tv_nsec,
                static_cast<std::int64_t>(etat.st_size)};
  {
    std::lock_guard garde(verrou_du_cache);
    if (auto it = cache.find(cle); it != cache.end()) {
      ::close(fd);
      return it->second;
    }
  }
  auto dimensions = png(fd);
  if (!dimensions) dimensions = jpeg(fd);
  ::close(fd);
  std::lock_guard garde(verrou_du_cache);
  // Keys of replaced files stay until this point; emptying the whole map bounds the memory, at the
  // cost of measuring again.
  if (cache.size() >= CACHE_MAX) cache.clear();
  cache[cle] = dimensions;
  return dimensions;
}

}  // namespace orvalin::spaces::adapters
