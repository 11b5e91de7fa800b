#include "mail/adapters/lecture.hpp"

#include <cerrno>
#include <fstream>
#include <system_error>

namespace orvalin::mail::adapters {

namespace fs = std::filesystem;

std::string lire_courriel(const fs::path& chemin) {
  const std::uintmax_t taille = fs::file_size(chemin);  // throws filesystem_error
  if (taille > domain::OCTETS_MAX)
    throw domain::CourrielIllisible("mail de plus de " + std::to_string(domain::OCTETS_MAX) +
                                    " octets, rien n'est extrait");
  std::ifstream flux(chemin, std::ios::binary);
  if (!flux)
    throw fs::filesystem_error("lecture du mail impossible", chemin,
                               std::error_code(errno ? errno : EIO, std::generic_category()));
  std::string octets(static_cast<std::size_t>(taille), '\0');
  flux.read(octets.data(), static_cast<std::streamsize>(taille));
  octets.resize(static_cast<std::size_t>(flux.gcount()));

  std::string extension = chemin.extension().string();
  for (char& ch : extension)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return extension == ".msg" ? lire_msg(octets) : lire_eml(octets);
}

}  // namespace orvalin::mail::adapters
