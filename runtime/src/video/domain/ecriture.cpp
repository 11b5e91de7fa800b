#include "video/domain/ecriture.hpp"

#include <algorithm>
#include <charconv>
#include <iterator>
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

// Whether the number, as `ecrire` rounds it, reads singular in that language.
bool nombre_singulier(double valeur, int decimales, std::string_view langue) {
  if (!std::isfinite(valeur)) return false;
  char tampon[400];
  const auto ecrit =
      std::to_chars(tampon, tampon + sizeof tampon, std::abs(valeur), std::chars_format::fixed, std::max(0, decimales));
  if (ecrit.ec != std::errc()) return false;
  const std::string_view brut(tampon, static_cast<std::size_t>(ecrit.ptr - tampon));
  const auto point = brut.find('.');
  const std::string_view entiere = brut.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : brut.substr(point + 1);
  if (langue == "en") return entiere == "1" && fraction.find_first_not_of('0') == std::string_view::npos;
  return entiere == "0" || entiere == "1";
}

bool finit_par(std::string_view mot, std::string_view fin) {
  return mot.size() >= fin.size() && mot.substr(mot.size() - fin.size()) == fin;
}

// Words that begin a complement: the unit's words after them stay.
bool debut_de_complement(std::string_view mot, std::string_view langue) {
  static constexpr std::string_view FR[] = {"de", "du", "des", "à", "au", "aux", "en", "par", "pour", "sur", "sans"};
  static constexpr std::string_view EN[] = {"of", "per", "in", "on", "for", "at", "to", "from"};
  if (langue == "en") return std::find(std::begin(EN), std::end(EN), mot) != std::end(EN);
  if (mot.starts_with("d'") || mot.starts_with("d\xE2\x80\x99")) return true;
  return std::find(std::begin(FR), std::end(FR), mot) != std::end(FR);
}

// A word's singular when it is a regular plural; the word itself otherwise.
std::string mot_au_singulier(std::string_view mot, std::string_view langue) {
  const std::string m(mot);
  // Letters only (a symbol, a number or a unit such as m² stays).
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(m.data(), static_cast<int32_t>(m.size())));
  if (u.length() < 3) return m;
  for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1))
    if (!u_isalpha(u.char32At(i))) return m;
  std::string bas;
  icu::UnicodeString(u).toLower().toUTF8String(bas);
  if (langue == "en") {
    static constexpr std::string_view PAREILS[] = {"series", "species", "news", "means", "headquarters"};
    if (std::find(std::begin(PAREILS), std::end(PAREILS), bas) != std::end(PAREILS)) return m;
    if (finit_par(bas, "ss") || finit_par(bas, "us") || finit_par(bas, "is") || !finit_par(bas, "s")) return m;
    if (finit_par(bas, "ies")) return m.substr(0, m.size() - 3) + "y";
    if (finit_par(bas, "ches") || finit_par(bas, "shes") || finit_par(bas, "xes") || finit_par(bas, "sses"))
      return m.substr(0, m.size() - 2);
    return m.substr(0, m.size() - 1);
  }
  static constexpr std::string_view PAREILS[] = {
      "mois",  "fois",  "cas",    "pays",  "prix",     "poids",   "temps",   "corps",  "bras",     "dos",
      "bois",  "repas", "jus",    "choix", "voix",     "croix",   "noix",    "paix",   "taux",     "cours",
      "parcours", "concours", "secours", "discours", "recours", "fonds", "puits", "os", "héros", "repos", "propos",
      "remords", "pouls", "relais", "palais", "marais", "frais"};
  if (std::find(std::begin(PAREILS), std::end(PAREILS), bas) != std::end(PAREILS)) return m;
  if (finit_par(bas, "eaux") || (finit_par(bas, "eux") && bas != "deux")) return m.substr(0, m.size() - 1);
  // -ss, -us, -is, -as, -ès, -x: written so in the singular (devis, accès),
  // or an irregular plural (travaux) that is safer left alone.
  if (finit_par(bas, "ss") || finit_par(bas, "us") || finit_par(bas, "is") || finit_par(bas, "as") ||
      finit_par(bas, "\xC3\xA8s") || !finit_par(bas, "s"))
    return m;
  return m.substr(0, m.size() - 1);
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

std::string unite_accordee(std::string_view unite, double valeur, int decimales, std::string_view langue) {
  if (!nombre_singulier(valeur, decimales, langue)) return std::string(unite);
  // Words between ordinary and no-break spaces, the spaces kept as written.
  std::string sortie;
  bool complement = false;
  std::size_t i = 0;
  while (i < unite.size()) {
    std::size_t fin = i;
    while (fin < unite.size() && unite[fin] != ' ' && unite.substr(fin, 2) != "\xC2\xA0") ++fin;
    const std::string_view mot = unite.substr(i, fin - i);
    if (!complement && debut_de_complement(mot, langue)) complement = true;
    sortie += complement ? std::string(mot) : mot_au_singulier(mot, langue);
    if (fin >= unite.size()) break;
    const std::size_t blanc = unite[fin] == ' ' ? 1 : 2;
    sortie += unite.substr(fin, blanc);
    i = fin + blanc;
  }
  return sortie;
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
