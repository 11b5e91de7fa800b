#include "commun/empreinte.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fstream>
#include <stdexcept>
#include <vector>

namespace orvalin::commun {
namespace {
std::string en_hex(const unsigned char* octets, std::size_t n) {
  static const char* chiffres = "0123456789abcdef";
  std::string s(n * 2, '0');
  for (std::size_t i = 0; i < n; ++i) {
    s[2 * i] = chiffres[octets[i] >> 4];
    s[2 * i + 1] = chiffres[octets[i] & 15];
  }
  return s;
}

// Fetched once and kept for the process: the implicit fetch behind
// EVP_sha256() at every digest cost as much as hashing a journal entry, under
// a lock that every thread hashing entries shares. Without a provider that
// gives it, the implicit fetch stays.
const EVP_MD* sha256() {
  static const EVP_MD* const algorithme = [] {
    const EVP_MD* trouve = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return trouve != nullptr ? trouve : EVP_sha256();
  }();
  return algorithme;
}
}  // namespace

std::string sha256_hex(std::string_view octets) {
  unsigned char resume[EVP_MAX_MD_SIZE];
  unsigned int taille = 0;
  if (EVP_Digest(octets.data(), octets.size(), resume, &taille, sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 indisponible");
  return en_hex(resume, taille);
}

struct Sha256::Etat {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Etat() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : etat_(std::make_unique<Etat>()) {
  if (!etat_->ctx || EVP_DigestInit_ex(etat_->ctx, sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 indisponible");
}
Sha256::~Sha256() = default;

void Sha256::ajouter(std::string_view octets) {
  if (!octets.empty() && EVP_DigestUpdate(etat_->ctx, octets.data(), octets.size()) != 1)
    throw std::runtime_error("SHA-256 indisponible");
}

std::string Sha256::hex() {
  unsigned char resume[EVP_MAX_MD_SIZE];
  unsigned int taille = 0;
  if (EVP_DigestFinal_ex(etat_->ctx, resume, &taille) != 1) throw std::runtime_error("SHA-256 indisponible");
  return en_hex(resume, taille);
}

std::optional<EmpreinteDeFichier> sha256_du_fichier(const std::filesystem::path& fichier) {
  std::ifstream entree(fichier, std::ios::binary);
  if (!entree) return std::nullopt;
  Sha256 empreinte;
  EmpreinteDeFichier resultat;
  std::vector<char> tampon(1 << 16);
  while (entree) {
    entree.read(tampon.data(), static_cast<std::streamsize>(tampon.size()));
    const auto lus = static_cast<std::size_t>(entree.gcount());
    empreinte.ajouter(std::string_view(tampon.data(), lus));
    resultat.taille += lus;
  }
  if (entree.bad()) return std::nullopt;
  resultat.sha256 = empreinte.hex();
  return resultat;
}

std::string hex_aleatoire(std::size_t n) {
  std::vector<unsigned char> octets(n);
  if (n > 0 && RAND_bytes(octets.data(), static_cast<int>(n)) != 1)
    throw std::runtime_error("source aléatoire indisponible");
  return en_hex(octets.data(), n);
}

std::string base64(std::string_view octets) {
  std::vector<unsigned char> sortie(4 * ((octets.size() + 2) / 3) + 1);
  const int n = EVP_EncodeBlock(sortie.data(), reinterpret_cast<const unsigned char*>(octets.data()),
                                static_cast<int>(octets.size()));
  return std::string(reinterpret_cast<const char*>(sortie.data()), static_cast<std::size_t>(n));
}

std::optional<std::string> depuis_base64(std::string_view texte) {
  if (texte.size() % 4 != 0) return std::nullopt;
  // EVP_DecodeBlock counts the padding as zero bytes: they are taken off.
  std::size_t remplissage = 0;
  for (auto it = texte.rbegin(); it != texte.rend() && *it == '=' && remplissage < 2; ++it) ++remplissage;
  std::string octets(3 * (texte.size() / 4) + 1, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(octets.data()),
                                reinterpret_cast<const unsigned char*>(texte.data()), static_cast<int>(texte.size()));
  if (n < 0 || static_cast<std::size_t>(n) < remplissage) return std::nullopt;
  octets.resize(static_cast<std::size_t>(n) - remplissage);
  return octets;
}

}  // namespace orvalin::commun
