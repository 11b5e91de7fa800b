/*
 * Wraps ICU for the e-mail readers: each function converts its bytes to a UTF-16 UnicodeString,
 * works there and, except for the comparison, writes UTF-8 back. Sizes are cast to int32_t, so
 * inputs must stay below 2 GiB, which OCTETS_MAX ensures for files read from disk.
 */
#include "mail/domain/unicode.hpp"

#include <memory>

#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unicode/uchar.h>

namespace orvalin::mail::domain {

namespace {

struct FermeConvertisseur {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

}  // namespace

std::optional<std::string> decoder(std::string_view octets, const std::string& jeu) {
  UErrorCode etat = U_ZERO_ERROR;
  std::unique_ptr<UConverter, FermeConvertisseur> conv(ucnv_open(jeu.c_str(), &etat));
  // An unknown name ends here, which lets a caller use this function to test whether a converter
  // exists.
  if (U_FAILURE(etat) || !conv) return std::nullopt;
  // Bytes with no mapping become U+FFFD (the default substitution callback).
  icu::UnicodeString u(octets.data(), static_cast<int32_t>(octets.size()), conv.get(), etat);
  if (U_FAILURE(etat)) return std::nullopt;
  std::string sortie;
  u.toUTF8String(sortie);
  return sortie;
}

std::string utf8_repare(std::string_view octets) {
  // fromUTF8 replaces each ill-formed sequence with U+FFFD.
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(octets.data(), static_cast<int32_t>(octets.size())));
  std::string sortie;
  u.toUTF8String(sortie);
  return sortie;
}

std::string sans_blancs_autour(std::string_view texte) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(texte.data(), static_cast<int32_t>(texte.size())));
  // Positions count UTF-16 units; moveIndex32 steps over a surrogate pair as one character.
  int32_t debut = 0;
  int32_t fin = u.length();
  while (debut < fin && u_isUWhiteSpace(u.char32At(debut))) debut = u.moveIndex32(debut, 1);
  while (fin > debut) {
    const int32_t avant = u.moveIndex32(fin, -1);
    if (!u_isUWhiteSpace(u.char32At(avant))) break;
    fin = avant;
  }
  std::string sortie;
  // The temporary substring borrows the buffer of u, so it is converted while u is still alive.
  u.tempSubStringBetween(debut, fin).toUTF8String(sortie);
  return sortie;
}

// Full case folding may change lengths: "STRASSE" equals "straße".
bool egaux_sans_casse(std::string_view a, std::string_view b) {
  const auto ua = icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())));
  const auto ub = icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), static_cast<int32_t>(b.size())));
  return ua.caseCompare(ub, U_FOLD_CASE_DEFAULT) == 0;
}

}  // namespace orvalin::mail::domain
