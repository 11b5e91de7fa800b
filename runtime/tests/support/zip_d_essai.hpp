#pragma once
// Zip archives made in the tests with libzip, and the few byte patches that
// give the hostile forms libzip will not write (an encrypted flag without a
// password, a size that lies). Header only; link libzip.

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <zip.h>

namespace orvalin::soutien {

struct EntreeZip {
  std::string nom;
  std::string contenu{};
  bool dossier = false;
  // Bytes stored as they are, without the UTF-8 flag (what the Windows
  // explorer writes); otherwise the name is UTF-8 and flagged when not ASCII.
  bool nom_brut = false;
  zip_int32_t methode = ZIP_CM_DEFLATE;
  zip_uint32_t niveau = 9;
  // Unix mode bits kept in the entry's external attributes (a link, a device).
  std::optional<std::uint32_t> mode_unix{};
};

inline void zipper(const std::filesystem::path& chemin, const std::vector<EntreeZip>& entrees) {
  int erreur = 0;
  zip_t* archive = zip_open(chemin.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &erreur);
  if (!archive) throw std::runtime_error("zip_open");
  for (const auto& e : entrees) {
    const zip_flags_t encodage = e.nom_brut ? ZIP_FL_ENC_CP437 : ZIP_FL_ENC_UTF_8;
    zip_int64_t index = -1;
    if (e.dossier) {
      index = zip_dir_add(archive, e.nom.c_str(), encodage);
    } else {
      // libzip reads the buffer when the archive closes: it owns this copy
      // (and takes none for an empty content).
      void* copie = nullptr;
      if (!e.contenu.empty()) {
        copie = std::malloc(e.contenu.size());
        std::memcpy(copie, e.contenu.data(), e.contenu.size());
      }
      zip_source_t* source = zip_source_buffer(archive, copie, e.contenu.size(), 1);
      index = zip_file_add(archive, e.nom.c_str(), source, encodage);
      if (index >= 0) zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), e.methode, e.niveau);
    }
    if (index < 0) throw std::runtime_error(std::string("zip_file_add : ") + zip_strerror(archive));
    if (e.mode_unix)
      zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       *e.mode_unix << 16);
  }
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close");
}

inline std::string octets_de(const std::filesystem::path& chemin) {
  std::ifstream f(chemin, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

inline void ecrire_octets(const std::filesystem::path& chemin, const std::string& octets) {
  std::ofstream(chemin, std::ios::binary | std::ios::trunc) << octets;
}

inline void poser_u16(std::string& o, std::size_t a, std::uint16_t v) {
  o[a] = static_cast<char>(v & 0xFF);
  o[a + 1] = static_cast<char>(v >> 8);
}
inline void poser_u32(std::string& o, std::size_t a, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) o[a + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline std::uint16_t lire_u16(const std::string& o, std::size_t a) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(o[a]) | (static_cast<unsigned char>(o[a + 1]) << 8));
}

// Rewrites the only entry's local and central headers: `drapeaux` ORed into
// the general-purpose flags, and, when given, its uncompressed size.
inline void forger_l_entree(const std::filesystem::path& chemin, std::uint16_t drapeaux,
                            std::optional<std::uint32_t> taille = std::nullopt) {
  std::string o = octets_de(chemin);
  const auto local = o.find(std::string("PK\x03\x04", 4));
  const auto central = o.find(std::string("PK\x01\x02", 4));
  if (local == std::string::npos || central == std::string::npos) throw std::runtime_error("zip sans en-têtes");
  poser_u16(o, local + 6, static_cast<std::uint16_t>(lire_u16(o, local + 6) | drapeaux));
  poser_u16(o, central + 8, static_cast<std::uint16_t>(lire_u16(o, central + 8) | drapeaux));
  if (taille) {
    poser_u32(o, local + 22, *taille);
    poser_u32(o, central + 24, *taille);
  }
  ecrire_octets(chemin, o);
}

}  // namespace orvalin::soutien
