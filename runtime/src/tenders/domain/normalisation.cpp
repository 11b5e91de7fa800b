#include <algorithm>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "tenders/domain/tables.hpp"

namespace orvalin::tenders::domain {

namespace {

bool espace_ascii(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The common case of a plain ASCII text, without ICU: same result.
std::string normaliser_ascii(std::string_view texte) {
  std::string sortie;
  sortie.reserve(texte.size());
  bool blanc = false;
  for (char c : texte) {
    if (c == '-' || c == '\'' || espace_ascii(c)) {
      blanc = true;
      continue;
    }
    if (blanc && !sortie.empty()) sortie += ' ';
    blanc = false;
    sortie += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return sortie;
}

}  // namespace

std::string normaliser(std::string_view texte) {
  const bool ascii = std::all_of(texte.begin(), texte.end(), [](char c) {
    const auto o = static_cast<unsigned char>(c);
    return o < 0x80 && (o >= 0x20 || espace_ascii(c));
  });
  if (ascii) return normaliser_ascii(texte);

  UErrorCode statut = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(statut);
  const icu::UnicodeString source =
      icu::UnicodeString::fromUTF8(icu::StringPiece(texte.data(), static_cast<int32_t>(texte.size())));
  icu::UnicodeString decompose = U_SUCCESS(statut) ? nfd->normalize(source, statut) : source;
  if (U_FAILURE(statut)) decompose = source;

  icu::UnicodeString sans_marques;
  for (int32_t i = 0; i < decompose.length();) {
    const UChar32 c = decompose.char32At(i);
    i += U16_LENGTH(c);
    if (u_getCombiningClass(c) != 0) continue;
    sans_marques.append(c);
  }
  sans_marques.foldCase();

  icu::UnicodeString sortie;
  bool blanc = false;
  for (int32_t i = 0; i < sans_marques.length();) {
    const UChar32 c = sans_marques.char32At(i);
    i += U16_LENGTH(c);
    if (c == u'-' || c == u'\'' || c == 0x2019 || u_isUWhiteSpace(c)) {
      blanc = true;
      continue;
    }
    if (blanc && !sortie.isEmpty()) sortie.append(static_cast<UChar>(u' '));
    blanc = false;
    sortie.append(c);
  }
  std::string utf8;
  sortie.toUTF8String(utf8);
  return utf8;
}

namespace {

bool alnum_ascii(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

bool present(std::string_view texte, std::string_view phrase) {
  if (phrase.empty()) return false;
  for (std::size_t p = texte.find(phrase); p != std::string_view::npos; p = texte.find(phrase, p + 1)) {
    const bool avant = p > 0 && alnum_ascii(texte[p - 1]);
    const std::size_t fin = p + phrase.size();
    const bool apres = fin < texte.size() && alnum_ascii(texte[fin]);
    if (!avant && !apres) return true;
  }
  return false;
}

std::string en_mots(std::string_view texte) {
  std::string sortie;
  sortie.reserve(texte.size());
  bool blanc = false;
  for (std::size_t i = 0; i < texte.size();) {
    const auto o = static_cast<unsigned char>(texte[i]);
    bool lettre;
    std::size_t n = 1;
    if (o < 0x80) {
      lettre = alnum_ascii(texte[i]) || (o >= 'A' && o <= 'Z');
    } else {
      UChar32 c;
      int32_t k = static_cast<int32_t>(i);
      U8_NEXT(texte.data(), k, static_cast<int32_t>(texte.size()), c);
      n = static_cast<std::size_t>(k) - i;
      lettre = c >= 0 && u_isalnum(c);
    }
    if (lettre) {
      if (blanc && !sortie.empty()) sortie += ' ';
      blanc = false;
      sortie.append(texte.substr(i, n));
    } else {
      blanc = true;
    }
    i += n;
  }
  return sortie;
}

}  // namespace orvalin::tenders::domain
