/*
 * Cleans the text of compositions: white space, copied section numbers and displayed source lines.
 * The trimming works on code points through ICU, with est_blanc deciding what is blank, while the
 * merging of runs and the heading numbers go through regular expressions. source_lisible relies on
 * sans_blancs_autour for each part before it looks for file names. The patterns are function-local
 * statics, built on first use and then shared by later calls.
 */
#include "documents/domain/composition.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "commun/commun.hpp"

namespace orvalin::documents::domain {

namespace {

// A section number at the very start of a heading: "1", "1.", "2.3", "1.2.3.",
// "3)" or a Roman "IV." / "II)", then white space, then a character that is
// neither white space nor a digit ("12 345 m²" and "1.  2 lots" keep theirs).
const commun::Motif& numero_de_section() {
  // The look-ahead tests the character after the blanks without consuming it, so the match ends
  // where the kept text begins. "2024 Budget" does not match: after two digits the pattern wants a
  // period, a parenthesis or white space.
  static const commun::Motif motif(
      R"(^\s*(?:\d{1,2}(?:\.\d{1,2})*\.?|\d{1,2}\)|[IVX]{1,4}[.)])\s+(?=[^\s\d]))");
  return motif;
}

// A file name inside a source line: a character, a period and a document or
// image extension, in any case, ending at a word boundary.
const commun::Motif& nom_de_fichier() {
  static const commun::Motif motif(
      R"((?i)\S\.(?:pdf|doc|docx|xls|xlsx|xlsm|csv|txt|md|ppt|pptx|odt|ods|odp|rtf|eml|msg|htm|html|json|xml|zip|png|jpg|jpeg)\b)");
  return motif;
}

}  // namespace

bool est_blanc(char32_t point) {
  const auto c = static_cast<UChar32>(point);
  if (c < 0 || c > 0x10FFFF) return false;
  const auto sens = u_charDirection(c);
  return sens == U_WHITE_SPACE_NEUTRAL || sens == U_BLOCK_SEPARATOR || sens == U_SEGMENT_SEPARATOR ||
         u_charType(c) == U_SPACE_SEPARATOR;
}

std::string blancs_fusionnes(std::string_view texte) {
  static const commun::Motif blancs(R"(\s+)");
  std::string fusionne = blancs.remplacer(texte, [](const commun::Correspondance&) { return std::string(" "); });
  // Runs are already single spaces here, so a text of nothing but blanks finds no other character
  // and gives an empty string.
  const auto debut = fusionne.find_first_not_of(' ');
  if (debut == std::string::npos) return {};
  return fusionne.substr(debut, fusionne.find_last_not_of(' ') - debut + 1);
}

std::string_view genre_de(const Bloc& bloc) {
  return std::visit([](const auto& b) { return std::decay_t<decltype(b)>::genre; }, bloc);
}

std::string sans_numero_de_section(std::string_view texte) {
  const auto trouve = numero_de_section().premiere(texte);
  if (!trouve) return std::string(texte);
  return std::string(texte.substr(trouve->fin));
}

Composition sans_numero_recopie(Composition composition) {
  for (auto& bloc : composition.blocs)
    if (auto* titre = std::get_if<Titre>(&bloc)) titre->texte = sans_numero_de_section(titre->texte);
  return composition;
}

// The result is a view into the caller's text and must not outlive it. An ill-formed byte sequence
// decodes to a negative value and stops the trimming there, so it is kept.
std::string_view sans_blancs_autour(std::string_view texte) {
  const auto* octets = reinterpret_cast<const std::uint8_t*>(texte.data());
  const auto taille = static_cast<std::int32_t>(texte.size());
  std::int32_t debut = 0;
  while (debut < taille) {
    std::int32_t suivant = debut;
    UChar32 c = 0;
    U8_NEXT(octets, suivant, taille, c);
    if (c < 0 || !est_blanc(static_cast<char32_t>(c))) break;
    debut = suivant;
  }
  std::int32_t fin = taille;
  while (fin > debut) {
    std::int32_t precedent = fin;
    UChar32 c = 0;
    U8_PREV(octets, debut, precedent, c);
    if (c < 0 || !est_blanc(static_cast<char32_t>(c))) break;
    fin = precedent;
  }
  return texte.substr(static_cast<std::size_t>(debut), static_cast<std::size_t>(fin - debut));
}

std::string source_lisible(std::string_view source) {
  std::vector<std::string_view> gardees;
  std::size_t debut = 0;
  // The bound includes the size so that the last part is read too; then debut passes the size and
  // the loop ends. "OFGL ; bilan.pdf ; ROD" gives "OFGL ; ROD".
  while (debut <= source.size()) {
    auto fin = source.find(';', debut);
    if (fin == std::string_view::npos) fin = source.size();
    const auto partie = sans_blancs_autour(source.substr(debut, fin - debut));
    if (!partie.empty() && !nom_de_fichier().trouve_dans(partie)) gardees.push_back(partie);
    debut = fin + 1;
  }
  return commun::joindre(gardees, " ; ");
}

}  // namespace orvalin::documents::domain
