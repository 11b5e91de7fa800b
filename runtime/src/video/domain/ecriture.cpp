#include "video/domain/ecriture.hpp"

#include <charconv>
#include <cmath>
#include <system_error>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace orvalin::video::domain {

namespace {

std::string ecrire(double valeur, int decimales, std::string_view milliers, std::string_view virgule) {
  if (decimales < 0) decimales = 0;
  char tampon[400];
  const auto ecrit = std::to_chars(tampon, tampon + sizeof tampon, valeur, std::chars_format::fixed, decimales);
  std::string_view brut(tampon, ecrit.ec == std::errc() ? static_cast<std::size_t>(ecrit.ptr - tampon) : 0);
  if (!std::isfinite(valeur)) return std::string(brut);

  bool negatif = false;
  if (!brut.empty() && brut.front() == '-') {
    negatif = true;
    brut.remove_prefix(1);
  }
  const auto point = brut.find('.');
  const std::string_view entiere = brut.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : brut.substr(point + 1);
  // A value that rounds to zero shows no sign: "-0" is no number on screen.
  if (negatif && brut.find_first_not_of("0.") == std::string_view::npos) negatif = false;

  std::string sortie;
  if (negatif) sortie += '-';
  for (std::size_t i = 0; i < entiere.size(); ++i) {
    if (i > 0 && (entiere.size() - i) % 3 == 0) sortie += milliers;
    sortie += entiere[i];
  }
  if (!fraction.empty()) {
    sortie += virgule;
    sortie += fraction;
  }
  return sortie;
}

icu::UnicodeString unicode_de_l_ecriture(std::string_view texte) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(texte.data(), static_cast<int32_t>(texte.size())));
}

bool ponctuation(UChar32 c) {
  for (char32_t p : PONCTUATION)
    if (static_cast<UChar32>(p) == c) return true;
  return false;
}

// The words between runs of white space, each stripped of punctuation at its
// ends and folded; a word of punctuation alone stays as an empty word.
std::vector<icu::UnicodeString> mots(std::string_view texte) {
  const icu::UnicodeString u = unicode_de_l_ecriture(texte);
  std::vector<icu::UnicodeString> sortie;
  int32_t i = 0;
  while (i < u.length()) {
    while (i < u.length() && u_isUWhiteSpace(u.char32At(i))) i = u.moveIndex32(i, 1);
    if (i >= u.length()) break;
    int32_t fin = i;
    while (fin < u.length() && !u_isUWhiteSpace(u.char32At(fin))) fin = u.moveIndex32(fin, 1);
    int32_t debut = i;
    int32_t bout = fin;
    while (debut < bout && ponctuation(u.char32At(debut))) debut = u.moveIndex32(debut, 1);
    while (bout > debut && ponctuation(u.char32At(u.moveIndex32(bout, -1)))) bout = u.moveIndex32(bout, -1);
    icu::UnicodeString mot(u, debut, bout - debut);
    sortie.push_back(mot.foldCase());
    i = fin;
  }
  return sortie;
}

}  // namespace

std::string nombre_fr(double valeur, int decimales) { return ecrire(valeur, decimales, "\u202F", ","); }

std::string nombre(double valeur, int decimales, std::string_view langue) {
  if (langue == "en") return ecrire(valeur, decimales, ",", ".");
  return nombre_fr(valeur, decimales);
}

std::string plier_la_casse(std::string_view texte) {
  std::string sortie;
  unicode_de_l_ecriture(texte).foldCase().toUTF8String(sortie);
  return sortie;
}

std::optional<std::pair<std::size_t, std::size_t>> mots_surlignes(std::string_view texte,
                                                                  std::string_view surlignage) {
  std::vector<icu::UnicodeString> cherches;
  for (auto& m : mots(surlignage))
    if (!m.isEmpty()) cherches.push_back(std::move(m));
  if (cherches.empty()) return std::nullopt;
  const std::vector<icu::UnicodeString> du_texte = mots(texte);
  const std::size_t n = cherches.size();
  for (std::size_t i = 0; i + n <= du_texte.size(); ++i) {
    std::size_t k = 0;
    while (k < n && du_texte[i + k] == cherches[k]) ++k;
    if (k == n) return std::pair{i, i + n};
  }
  return std::nullopt;
}

}  // namespace orvalin::video::domain
