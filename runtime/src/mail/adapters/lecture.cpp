/*
 * Reads a saved e-mail from disk and turns it into text, choosing the format by file extension.
 * The bytes go to a reader obtained from the "courriel" module, and the record it returns is then
 * laid out by texte_du_courriel. The module is requested at each read, so a load failure surfaces
 * as CourrielIllisible on the read itself.
 */
#include "mail/adapters/lecture.hpp"

#include <cerrno>
#include <fstream>
#include <system_error>

#include "mail/domain/unicode.hpp"
#include "platform/platform.hpp"

namespace orvalin::mail::adapters {

namespace fs = std::filesystem;

namespace {

// What orvalin-courriel.so takes from the program (platform/modules.hpp).
[[gnu::used]] const void* const BESOINS_DU_MODULE[] = {
    reinterpret_cast<const void*>(&domain::decoder),          reinterpret_cast<const void*>(&domain::utf8_repare),
    reinterpret_cast<const void*>(&domain::sans_blancs_autour), reinterpret_cast<const void*>(&domain::egaux_sans_casse),
    reinterpret_cast<const void*>(&domain::html_vers_texte)};

// The reference is to an object owned by the module, not to the local result, so it stays valid
// after the return.
FormatsDeCourriel& formats() {
  auto formats = platform::module<FormatsDeCourriel>("courriel");
  if (!formats) throw domain::CourrielIllisible(formats.erreur().message);
  return **formats;
}

}  // namespace

domain::Courriel courriel_eml(std::string_view octets) { return formats().eml(octets); }
domain::Courriel courriel_msg(std::string_view octets) { return formats().msg(octets); }
std::string lire_eml(std::string_view octets) { return domain::texte_du_courriel(courriel_eml(octets)); }
std::string lire_msg(std::string_view octets) { return domain::texte_du_courriel(courriel_msg(octets)); }

std::string lire_courriel(const fs::path& chemin) {
  const std::uintmax_t taille = fs::file_size(chemin);  // throws filesystem_error
  // Checked before the buffer is allocated. A file of exactly OCTETS_MAX bytes is accepted.
  if (taille > domain::OCTETS_MAX)
    throw domain::CourrielIllisible("mail de plus de " + std::to_string(domain::OCTETS_MAX) +
                                    " octets, rien n'est extrait");
  std::ifstream flux(chemin, std::ios::binary);
  // errno may still be 0 after a failed open; EIO then keeps the error code from meaning success.
  if (!flux)
    throw fs::filesystem_error("lecture du mail impossible", chemin,
                               std::error_code(errno ? errno : EIO, std::generic_category()));
  std::string octets(static_cast<std::size_t>(taille), '\0');
  flux.read(octets.data(), static_cast<std::streamsize>(taille));
  // If the file shrank after it was measured, the unread zero bytes are cut off.
  octets.resize(static_cast<std::size_t>(flux.gcount()));

  std::string extension = chemin.extension().string();
  for (char& ch : extension)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return extension == ".msg" ? lire_msg(octets) : lire_eml(octets);
}

}  // namespace orvalin::mail::adapters
