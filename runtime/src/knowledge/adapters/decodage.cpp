/*
 * Turns bytes of unknown encoding into UTF-8 text and tells text from binary. decoder_texte tries
 * strict UTF-8, then Windows-1252, then a lossy UTF-8 reading; the strict test comes first because
 * nearly any bytes pass as Windows-1252, while accented text in that code page is rarely valid
 * UTF-8. The functions share no state.
 */
#include "knowledge/adapters/decodage.hpp"

#include <memory>
#include <stdexcept>

#include <unicode/ucnv.h>
#include <unicode/utf8.h>

namespace orvalin::knowledge::adapters {

namespace {

constexpr std::string_view MARQUE = "\xEF\xBB\xBF";

std::string_view sans_marque(std::string_view octets) {
  return octets.substr(0, MARQUE.size()) == MARQUE ? octets.substr(MARQUE.size()) : octets;
}

struct FermerConvertisseur {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

}  // namespace

bool est_utf8(std::string_view octets) {
  const auto* s = reinterpret_cast<const uint8_t*>(octets.data());
  const auto n = static_cast<int32_t>(octets.size());
  int32_t i = 0;
  while (i < n) {
    if (s[i] < 0x80) {  // the common case, without the macro's work
      ++i;
      continue;
    }
    UChar32 c;
    U8_NEXT(s, i, n, c);
    if (c < 0) return false;
  }
  return true;
}

std::string decoder_utf8_avec_remplacement(std::string_view octets) {
  octets = sans_marque(octets);
  std::string sortie;
  sortie.reserve(octets.size());
  const auto* s = reinterpret_cast<const uint8_t*>(octets.data());
  const auto n = static_cast<int32_t>(octets.size());
  int32_t i = 0;
  while (i < n) {
    const int32_t debut = i;
    UChar32 c;
    U8_NEXT(s, i, n, c);
    if (c < 0) sortie += "\xEF\xBF\xBD";  // one replacement per maximal bad subpart
    else sortie.append(octets.substr(static_cast<std::size_t>(debut), static_cast<std::size_t>(i - debut)));
  }
  return sortie;
}

bool decoder_cp1252(std::string_view octets, std::string& sortie) {
  // Tested by hand so that the refusal does not depend on how the converter's table treats these
  // bytes. sortie is still untouched here.
  for (char c : octets) {
    const auto b = static_cast<unsigned char>(c);
    if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) return false;
  }
  UErrorCode etat = U_ZERO_ERROR;
  // ICU calls return at once when the status already holds a failure, so one check covers both
  // openings.
  std::unique_ptr<UConverter, FermerConvertisseur> cp1252(ucnv_open("windows-1252", &etat));
  std::unique_ptr<UConverter, FermerConvertisseur> utf8(ucnv_open("UTF-8", &etat));
  if (U_FAILURE(etat)) throw std::runtime_error(std::string("ICU : ") + u_errorName(etat));
  // Every byte of Windows-1252 is at most three bytes of UTF-8.
  sortie.assign(octets.size() * 3 + 4, '\0');
  char* cible = sortie.data();
  const char* source = octets.data();
  ucnv_convertEx(utf8.get(), cp1252.get(), &cible, sortie.data() + sortie.size(), &source,
                 octets.data() + octets.size(), nullptr, nullptr, nullptr, nullptr, true, true, &etat);
  if (U_FAILURE(etat)) return false;
  // Cuts the unused padding. After a failed conversion sortie still holds it, so its content
  // counts only when the result is true.
  sortie.resize(static_cast<std::size_t>(cible - sortie.data()));
  return true;
}

std::string decoder_texte(std::string_view octets) {
  const std::string_view sans = sans_marque(octets);
  // The bytes of "caf" followed by E9 are not valid UTF-8, so they go on to Windows-1252 and
  // become "café"; with C3 A9 at the end they are returned as they are.
  if (est_utf8(sans)) return std::string(sans);
  std::string sortie;
  if (decoder_cp1252(octets, sortie)) return sortie;
  return decoder_utf8_avec_remplacement(octets);
}

bool semble_binaire(std::string_view octets) {
  // UTF-16 text with Latin letters holds zero bytes and so counts as binary; empty input does not.
  return octets.substr(0, OCTETS_SONDES).find('\0') != std::string_view::npos;
}

}  // namespace orvalin::knowledge::adapters
