/*
 * Turns raw bytes into text, then cuts, counts, trims and case-folds that text by scanning its
 * UTF-8 bytes. Decoding is delegated to the knowledge module, and non-ASCII case work to ICU. Line
 * splitting yields byte offsets, from which the line texts are sliced; trimming decodes one code
 * point at a time from either end. Lines and trimmed texts are views into the caller's buffer,
 * which must outlive them.
 */
#include "tools/domain/texte_de_fichier.hpp"

#include "knowledge/knowledge.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <memory>

namespace orvalin::tools::domain {
namespace {

// Wider than the line boundaries of `lignes_de`: 0x1F, for instance, is white space but ends no
// line. The zero-width space U+200B is not white space here.
bool est_blanc_python(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x1C: case 0x1D: case 0x1E: case 0x1F:
    case 0x20: case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// The code point starting at `i` and its length; a lone byte for invalid input.
std::pair<char32_t, std::size_t> point_de_code(std::string_view t, std::size_t i) {
  const auto c = static_cast<unsigned char>(t[i]);
  std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  // A sequence cut short by the end of the text counts as one byte, so the loop below never reads
  // past the view.
  if (i + n > t.size()) n = 1;
  if (n == 1) return {c, 1};
  // The mask keeps the lead byte's payload, and each later byte adds six bits: E2 80 A8 gives 0x2,
  // 0x80, then 0x2028.
  char32_t v = c & (0xFF >> (n + 1));
  for (std::size_t k = 1; k < n; ++k) v = (v << 6) | (static_cast<unsigned char>(t[i + k]) & 0x3F);
  return {v, n};
}

// The code point ending just before `fin`.
std::pair<char32_t, std::size_t> point_precedent(std::string_view t, std::size_t fin) {
  // `fin` must be at least 1. The walk back crosses at most three continuation bytes, the most a
  // UTF-8 sequence has.
  std::size_t debut = fin - 1;
  while (debut > 0 && fin - debut < 4 && (static_cast<unsigned char>(t[debut]) & 0xC0) == 0x80) --debut;
  auto [v, n] = point_de_code(t, debut);
  // The sequence found must end exactly at `fin`; otherwise the last byte stands alone, as a stray
  // 0x80 after "a" does.
  if (debut + n != fin) return {static_cast<unsigned char>(t[fin - 1]), 1};
  return {v, n};
}

}  // namespace

// The decoding rules are the page reader's: one implementation serves both.
bool est_utf8_valide(std::string_view octets) { return knowledge::est_utf8(octets); }

std::string decoder_en_utf8(std::string_view octets) { return knowledge::decoder_utf8_avec_remplacement(octets); }

std::string decoder_le_texte(std::string_view octets) { return knowledge::decoder_texte(octets); }

std::vector<Ligne> lignes_de(std::string_view t) {
  std::vector<Ligne> lignes;
  std::size_t debut = 0;
  std::size_t i = 0;
  while (i < t.size()) {
    const auto c = static_cast<unsigned char>(t[i]);
    std::size_t separateur = 0;
    if (c == '\n' || c == 0x0B || c == 0x0C || c == 0x1C || c == 0x1D || c == 0x1E) separateur = 1;
    else if (c == '\r') separateur = (i + 1 < t.size() && t[i + 1] == '\n') ? 2 : 1;
    else if (c == 0xC2 && i + 1 < t.size() && static_cast<unsigned char>(t[i + 1]) == 0x85) separateur = 2;
    else if (c == 0xE2 && i + 2 < t.size() && static_cast<unsigned char>(t[i + 1]) == 0x80 &&
             (static_cast<unsigned char>(t[i + 2]) == 0xA8 || static_cast<unsigned char>(t[i + 2]) == 0xA9))
      separateur = 3;
    if (separateur == 0) { ++i; continue; }
    // "a\r\nb" gives {0, 1, 3} then, after the loop, {3, 4, 4}: counting "\r\n" as two bytes
    // avoids an empty line between them.
    lignes.push_back(Ligne{.debut = debut, .fin = i, .suivante = i + separateur});
    i += separateur;
    debut = i;
  }
  if (debut < t.size()) lignes.push_back(Ligne{.debut = debut, .fin = t.size(), .suivante = t.size()});
  return lignes;
}

std::vector<std::string_view> textes_des_lignes(std::string_view texte) {
  std::vector<std::string_view> sortie;
  for (const Ligne& l : lignes_de(texte)) sortie.push_back(texte.substr(l.debut, l.fin - l.debut));
  return sortie;
}

std::size_t sauts_de_ligne(std::string_view texte) {
  std::size_t n = 0;
  for (char c : texte) n += c == '\n';
  return n;
}

std::size_t caracteres(std::string_view texte) {
  std::size_t n = 0;
  // Continuation bytes are skipped, so "é" (C3 A9) counts once.
  for (char c : texte) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

std::string_view sans_blancs_autour(std::string_view t) {
  while (!t.empty()) {
    auto [c, n] = point_de_code(t, 0);
    if (!est_blanc_python(c)) break;
    t.remove_prefix(n);
  }
  while (!t.empty()) {
    auto [c, n] = point_precedent(t, t.size());
    if (!est_blanc_python(c)) break;
    t.remove_suffix(n);
  }
  return t;
}

std::string nom_du_fichier(std::string_view chemin) {
  // A path ending in a separator gives an empty name.
  const auto position = chemin.find_last_of("/\\");
  return std::string(position == std::string_view::npos ? chemin : chemin.substr(position + 1));
}

std::string en_minuscules_unicode(std::string_view texte) {
  std::string sortie;
  // The root locale keeps the result independent of the machine's language: Turkish rules would
  // lower "I" to a dotless "ı".
  icu::UnicodeString::fromUTF8(icu::StringPiece(texte.data(), static_cast<int32_t>(texte.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(sortie);
  return sortie;
}

std::string casse_repliee(std::string_view texte) {
  // ASCII folds to its lower case: most cells never reach ICU.
  if (std::all_of(texte.begin(), texte.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string sortie(texte);
    for (char& c : sortie)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return sortie;
  }
  std::string sortie;
  // Folding can change the length ("ß" becomes "ss"), so offsets in the result do not apply to the
  // source.
  icu::UnicodeString::fromUTF8(icu::StringPiece(texte.data(), static_cast<int32_t>(texte.size())))
      .foldCase()
      .toUTF8String(sortie);
  return sortie;
}

std::string extension_minuscule(const std::filesystem::path& chemin) {
  // Only the last suffix counts: "a.tar.GZ" gives ".gz", and ".bashrc" gives nothing.
  std::string e = chemin.extension().string();
  for (char& c : e)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return e;
}

}  // namespace orvalin::tools::domain
