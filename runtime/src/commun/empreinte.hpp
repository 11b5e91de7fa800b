#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvalin::commun {

// SHA-256 of the bytes, as 64 lowercase hexadecimal characters.
std::string sha256_hex(std::string_view octets);

// SHA-256 computed piece by piece, for bytes that stream past (a download
// written to disk, a file sent): `ajouter` as they pass, then `hex` once.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void ajouter(std::string_view octets);
  // The digest in lowercase hexadecimal; the object is spent afterwards.
  std::string hex();

 private:
  struct Etat;
  std::unique_ptr<Etat> etat_;
};

// SHA-256 of a file read in pieces, with its size; nothing when it cannot be read.
struct EmpreinteDeFichier {
  std::string sha256;
  std::uintmax_t taille = 0;
};
std::optional<EmpreinteDeFichier> sha256_du_fichier(const std::filesystem::path& fichier);

// `n` random bytes from the system's cryptographic source, as lowercase hexadecimal.
std::string hex_aleatoire(std::size_t n);

// Standard Base64 ("+", "/", padded with "=").
std::string base64(std::string_view octets);
// The bytes of a standard Base64 text; nothing when it is not one (a length
// that is not a multiple of four, a character outside the alphabet).
std::optional<std::string> depuis_base64(std::string_view texte);

}  // namespace orvalin::commun
