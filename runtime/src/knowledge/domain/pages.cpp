/*
 * Parses page ranges, builds the marked extract of chosen pages, and supplies the UTF-8 helpers
 * both rest on. Text is measured and cut in code points, and a single decoder, point_de_code,
 * steps through it for counting, cutting and trimming. A request first goes through
 * plage_de_pages, which yields ascending distinct numbers within the document. extrait_marque can
 * then take those numbers and pack one block per page until the limit is reached. The functions
 * keep no state between calls, and the views the helpers return point into the caller's text.
 */
#include "knowledge/domain/pages.hpp"

#include <algorithm>
#include <charconv>
#include <climits>
#include <set>

namespace orvalin::knowledge::domain {

namespace {

// The comparison is exact, so an extension has to arrive with its dot and in lower case: ".pdf" is
// found, ".PDF" is not.
bool dans(std::string_view extension, const auto& ensemble) {
  return std::find(ensemble.begin(), ensemble.end(), extension) != ensemble.end();
}

// The code point starting at `i` of a UTF-8 text and its length in bytes; a
// broken sequence counts as one byte.
std::pair<char32_t, std::size_t> point_de_code(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  // The lead byte alone gives the length. A stray continuation byte matches no pattern and counts
  // as 1, so the length is at least 1 and the loops that add it always advance.
  std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
  if (i + n > s.size()) return {b, 1};
  if (n == 1) return {b, 1};
  // The mask keeps the payload bits of the lead byte. For C3 A9, n is 2, 0xC3 & 0x1F gives 3, and
  // (3 << 6) | 0x29 gives U+00E9.
  char32_t c = b & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    const auto suite = static_cast<unsigned char>(s[i + k]);
    if ((suite & 0xC0) != 0x80) return {b, 1};
    c = (c << 6) | (suite & 0x3F);
  }
  return {c, n};
}

bool est_blanc(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Trims ASCII blanks only, unlike sans_blancs_autour: a no-break space beside a page number stays
// and makes the number invalid.
std::string_view sans_espaces(std::string_view s) {
  const auto debut = s.find_first_not_of(" \t\r\n\f\v");
  if (debut == std::string_view::npos) return {};
  const auto fin = s.find_last_not_of(" \t\r\n\f\v");
  return s.substr(debut, fin - debut + 1);
}

// A whole decimal number; saturates far beyond any page count.
std::optional<long long> nombre_entier(std::string_view s) {
  s = sans_espaces(s);
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  // Leading zeros are left out of the digit count, so "0000000000007" is still 7. For "000"
  // nothing is left and the value parsed below is 0.
  const auto chiffres = s.substr(std::min(s.find_first_not_of('0'), s.size()));
  // INT_MAX + 1 exceeds any int total: as a first page it is refused as beyond the document, as a
  // last page it is capped to the total.
  if (chiffres.size() > 12) return static_cast<long long>(INT_MAX) + 1;
  long long valeur = 0;
  std::from_chars(s.data(), s.data() + s.size(), valeur);
  return valeur;
}

std::string pas_une_plage(std::string_view morceau) {
  return "pages : « " + std::string(morceau) + " » n'est pas une plage (« 3 », « 1-5 », « 4- »)";
}

}  // namespace

bool est_format_lisible(std::string_view extension) { return dans(extension, FORMATS_LISIBLES); }
bool est_format_texte(std::string_view extension) { return dans(extension, FORMATS_TEXTE); }

std::string Pages::joindre(std::string_view separateur) const {
  std::string sortie;
  for (std::size_t i = 0; i < size(); ++i) {
    if (i) sortie += separateur;
    sortie += (*this)[i];
  }
  return sortie;
}

// Cuts the text at commas, checks each piece and gathers its pages in a set, which sorts them and
// drops duplicates: "5,1-3,2" gives 1, 2, 3, 5.
std::vector<int> plage_de_pages(std::string_view texte, int total) {
  std::set<int> choisies;
  bool un_morceau = false;
  std::size_t debut = 0;
  while (debut <= texte.size()) {
    auto fin = texte.find(',', debut);
    if (fin == std::string_view::npos) fin = texte.size();
    const std::string_view morceau = texte.substr(debut, fin - debut);
    debut = fin + 1;
    // Empty pieces are skipped, so "1,,3" is accepted; a text made only of them is refused after
    // the loop.
    if (sans_espaces(morceau).empty()) continue;
    un_morceau = true;

    const std::string_view net = sans_espaces(morceau);
    const auto tiret = net.find('-');
    if (tiret != std::string_view::npos && net.find('-', tiret + 1) != std::string_view::npos)
      throw std::invalid_argument(pas_une_plage(morceau));
    const auto premier = nombre_entier(tiret == std::string_view::npos ? net : net.substr(0, tiret));
    std::optional<long long> dernier;
    // Nothing after the dash leaves dernier unset, which means up to the last page. Nothing before
    // it, as in "-5", leaves premier unset and is refused.
    if (tiret != std::string_view::npos && !sans_espaces(net.substr(tiret + 1)).empty()) {
      dernier = nombre_entier(net.substr(tiret + 1));
      if (!dernier) throw std::invalid_argument(pas_une_plage(morceau));
    }
    if (!premier) throw std::invalid_argument(pas_une_plage(morceau));
    if (tiret == std::string_view::npos) dernier = premier;

    if (*premier < 1 || (dernier && *dernier < *premier))
      throw std::invalid_argument("pages : « " + std::string(morceau) +
                                  " » n'est pas une plage croissante à partir de 1");
    if (*premier > total) throw std::invalid_argument("pages : le document a " + std::to_string(total) + " pages");
    // An end past the document is cut rather than refused: "2-9" against 5 pages gives 2 to 5. The
    // cap also bounds the loop by the total.
    const long long jusqu_a = std::min<long long>(dernier.value_or(total), total);
    for (long long p = *premier; p <= jusqu_a; ++p) choisies.insert(static_cast<int>(p));
  }
  if (!un_morceau)
    throw std::invalid_argument("pages : « " + std::string(texte) +
                                " » n'est pas une plage (« 3 », « 1-5 », « 4- », « 2,11,17 »)");
  return {choisies.begin(), choisies.end()};
}

ExtraitMarque extrait_marque(const Pages& pages, const std::vector<int>& numeros, std::size_t limite) {
  ExtraitMarque extrait;
  std::size_t cumul = 0;
  bool premier = true;
  for (int numero : numeros) {
    // A number outside the document makes page() throw std::out_of_range.
    const std::string_view texte = sans_blancs_autour(pages.page(numero));
    std::string bloc = "[page " + std::to_string(numero) + "]\n";
    bloc += texte.empty() ? PAGE_SANS_TEXTE : texte;
    bloc += '\n';
    const std::size_t taille = longueur(bloc);
    // The first page is kept even when too long, cut to the limit. Its full size still goes into
    // cumul, so the next page, if there is one, is then left out.
    if (premier) {
      extrait.texte = taille > limite ? std::string(premiers(bloc, limite)) : bloc;
      premier = false;
    } else {
      // Packing stops at the first block that does not fit, and shorter later pages are not tried.
      // With a limit of 20, two blocks of 13 characters give 26, so the second page is reported as
      // omitted.
      if (cumul + taille > limite) {
        extrait.premiere_omise = numero;
        break;
      }
      extrait.texte += '\n';
      extrait.texte += bloc;
    }
    cumul += taille;
  }
  return extrait;
}

std::size_t longueur(std::string_view texte) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < texte.size(); i += point_de_code(texte, i).second) ++n;
  return n;
}

// Cuts between code points, not inside a well-formed one; a text shorter than n comes back whole.
std::string_view premiers(std::string_view texte, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < texte.size(); ++k) i += point_de_code(texte, i).second;
  return texte.substr(0, i);
}

std::string_view sans_blancs_autour(std::string_view texte) {
  std::size_t debut = 0;
  while (debut < texte.size()) {
    const auto [c, n] = point_de_code(texte, debut);
    if (!est_blanc(c)) break;
    debut += n;
  }
  // One forward pass finds the end, as fin moves past each non-blank character. For "  a b " it
  // goes from 2 to 3, then 5, and the view is "a b".
  std::size_t fin = debut;
  for (std::size_t i = debut; i < texte.size();) {
    const auto [c, n] = point_de_code(texte, i);
    i += n;
    if (!est_blanc(c)) fin = i;
  }
  return texte.substr(debut, fin - debut);
}

std::string en_minuscules(std::string_view texte) {
  std::string sortie(texte);
  // Bytes of multi-byte UTF-8 characters lie outside A to Z and pass unchanged, whatever the
  // locale.
  for (char& c : sortie)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return sortie;
}

}  // namespace orvalin::knowledge::domain
