/*
 * Works on text as Unicode code points: UTF-8 is decoded with ICU, folded or cut, then written
 * back as UTF-8. Two foldings serve different needs: plier_points gives one character for one, so
 * indexes carry over, while normaliser may compose or drop characters and serves comparison only.
 * The names of a file are built on the first, the search for a quotation on the second. The
 * sentence functions form a chain in which phrases_numerotees assigns the numbers, rendu_numerote
 * prints them and recopier turns chosen numbers back into stored sentences, so the last two must
 * be given the same list. No state is kept between calls.
 */
#include "knowledge/domain/citations.hpp"

#include <algorithm>
#include <charconv>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace orvalin::knowledge::domain {

namespace {

// A character beyond U+FFFF takes two UTF-16 units, so the index moves by code point and
// u.length() is only an upper bound for the reserve. Ill-formed UTF-8 becomes U+FFFD instead of
// failing.
std::u32string points(std::string_view texte) {
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(texte.data(), texte.size()));
  std::u32string sortie;
  sortie.reserve(static_cast<std::size_t>(u.length()));
  for (std::int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) sortie.push_back(static_cast<char32_t>(u.char32At(i)));
  return sortie;
}

std::string utf8(std::u32string_view texte) {
  const icu::UnicodeString u = icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(texte.data()),
                                                             static_cast<std::int32_t>(texte.size()));
  std::string s;
  u.toUTF8String(s);
  return s;
}

std::string utf8(const icu::UnicodeString& u) {
  std::string s;
  u.toUTF8String(s);
  return s;
}

// U+001C to U+001F lack the Unicode White_Space property, so they are added by hand.
bool blanc(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) || (c >= 0x1C && c <= 0x1F); }

// ICU owns the normalizer instances, here and in nfc, so callers get a reference and must not
// delete it.
const icu::Normalizer2& nfd() {
  UErrorCode code = U_ZERO_ERROR;
  return *icu::Normalizer2::getNFDInstance(code);
}

const icu::Normalizer2& nfc() {
  UErrorCode code = U_ZERO_ERROR;
  return *icu::Normalizer2::getNFCInstance(code);
}

char32_t plier_un(char32_t c) {
  switch (c) {
    case U'\u2019':
    case U'\u2018':
      return U'\'';
    case U'_':
    case U'\u00A0':
    case U'\u202F':
      return U' ';
    default:
      break;
  }
  // ASCII has no decomposition, so it is lower cased without calling ICU.
  if (c < 0x80) return (c >= U'A' && c <= U'Z') ? c - U'A' + U'a' : c;
  UErrorCode code = U_ZERO_ERROR;
  // "É" decomposes to "E" and U+0301; the first is kept and lower cased, giving "e". A letter
  // without a canonical decomposition, such as "œ", goes to lower casing as it is.
  const icu::UnicodeString decompose = nfd().normalize(icu::UnicodeString(static_cast<UChar32>(c)), code);
  const UChar32 premier = U_SUCCESS(code) && decompose.length() ? decompose.char32At(0) : static_cast<UChar32>(c);
  icu::UnicodeString minuscule(premier);
  minuscule.toLower(icu::Locale::getRoot());
  // Returning c keeps the count at one character; a longer result would shift the positions after
  // it.
  if (minuscule.countChar32() != 1) return c;
  return static_cast<char32_t>(minuscule.char32At(0));
}

// Runs of blanks made one space, the blanks around removed.
std::u32string resserrer(std::u32string_view texte) {
  std::u32string sortie;
  // A blank is only remembered here and written when the next visible character arrives. Leading
  // blanks are not remembered because the output is still empty, and trailing ones are never
  // written: "  a \n b " gives "a b".
  bool espace = false;
  for (char32_t c : texte) {
    if (blanc(c)) {
      espace = !sortie.empty();
      continue;
    }
    if (espace) sortie.push_back(U' ');
    espace = false;
    sortie.push_back(c);
  }
  return sortie;
}

// The table is in lower case and the comparison is exact, so the word must already be folded.
bool mot_vide(std::string_view mot) { return std::find(MOTS_VIDES.begin(), MOTS_VIDES.end(), mot) != MOTS_VIDES.end(); }

}  // namespace

// An absent page or page_count is written as null rather than left out, so the six keys are
// present in each event.
commun::Json Lien::vers_evenement() const {
  return commun::Json{{"match", match},
                      {"kind", kind},
                      {"path", path},
                      {"name", name},
                      {"page", page ? commun::Json(*page) : commun::Json(nullptr)},
                      {"page_count", page_count ? commun::Json(*page_count) : commun::Json(nullptr)}};
}

std::u32string plier_points(std::u32string_view texte) {
  std::u32string sortie(texte);
  for (char32_t& c : sortie) c = plier_un(c);
  return sortie;
}

std::string plier(std::string_view texte) { return utf8(plier_points(points(texte))); }

std::string normaliser(std::string_view texte) {
  UErrorCode code = U_ZERO_ERROR;
  const icu::UnicodeString compose =
      nfc().normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(texte.data(), texte.size())), code);
  // Replacement comes before resserrer, so blanks that become neighbours once a soft hyphen
  // between them is dropped still merge into one space.
  std::u32string remplace;
  for (std::int32_t i = 0; i < compose.length(); i = compose.moveIndex32(i, 1)) {
    const char32_t c = static_cast<char32_t>(compose.char32At(i));
    switch (c) {
      case U'\uFFFE':  // what extraction leaves for a dash
      case U'\u2013':
      case U'\u2011':
        remplace.push_back(U'-');
        break;
      // Dropped with nothing in its place, so a word hyphenated by the layout becomes whole again.
      case U'\u00AD':
        break;
      case U'\u00A0':
      case U'\u202F':
        remplace.push_back(U' ');
        break;
      case U'\u2018':
      case U'\u2019':
        remplace.push_back(U'\'');
        break;
      case U'\u201C':
      case U'\u201D':
        remplace.push_back(U'"');
        break;
      default:
        remplace.push_back(c);
    }
  }
  const std::u32string serre = resserrer(remplace);
  icu::UnicodeString u = icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(serre.data()),
                                                       static_cast<std::int32_t>(serre.size()));
  u.toLower(icu::Locale::getRoot());
  return utf8(u);
}

// After decomposition "é" is "e" followed by U+0301, whose combining class is 230; only characters
// of class 0 are kept, which leaves "e".
std::string sans_accents(std::string_view texte) {
  const std::string normal = normaliser(texte);
  UErrorCode code = U_ZERO_ERROR;
  const icu::UnicodeString decompose = nfd().normalize(icu::UnicodeString::fromUTF8(normal), code);
  icu::UnicodeString sortie;
  for (std::int32_t i = 0; i < decompose.length(); i = decompose.moveIndex32(i, 1)) {
    const UChar32 c = decompose.char32At(i);
    if (u_getCombiningClass(c) == 0) sortie.append(c);
  }
  return utf8(sortie);
}

bool citation_dans(std::string_view citation, std::string_view page) {
  const std::string cherchee = normaliser(citation);
  // Searching for an empty string succeeds at position 0, hence this test. It comes after
  // normalising, so it also catches a quotation made only of blanks or soft hyphens.
  if (cherchee.empty()) return false;
  return normaliser(page).find(cherchee) != std::string::npos;
}

// A backslash or a colon anywhere selects the Windows dialect, where only the backslash separates.
// A path without a separator is returned whole, and one that ends on its separator gives an empty
// name.
std::string nom_de_fichier(std::string_view chemin) {
  const bool windows = chemin.find('\\') != std::string_view::npos || chemin.find(':') != std::string_view::npos;
  const auto coupe = chemin.rfind(windows ? '\\' : '/');
  return std::string(coupe == std::string_view::npos ? chemin : chemin.substr(coupe + 1));
}

bool est_citable(std::string_view chemin) {
  // Six bytes cover the longest entry of EXTENSIONS, which has five with its dot. An entry longer
  // than six would never match unless this number grows too.
  std::string bas(chemin.substr(chemin.size() > 6 ? chemin.size() - 6 : 0));
  for (char& c : bas)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return std::any_of(EXTENSIONS.begin(), EXTENSIONS.end(), [&](std::string_view e) { return bas.ends_with(e); });
}

// "01 - Cahier des charges.pdf" gives four names: "01 - cahier des charges.pdf", "01 - cahier des
// charges", "cahier des charges" and, since "des" is left out, the initials "cc". The set merges
// names that come out the same, as when there is no number to remove.
std::set<std::string> alias_de_piece(std::string_view chemin) {
  const std::u32string nom = plier_points(points(nom_de_fichier(chemin)));
  // The extension as the file system sees it: from the last dot that does not begin the name.
  std::u32string tige = nom;
  const auto point = nom.rfind(U'.');
  if (point != std::u32string::npos && point > 0 && nom.find_first_not_of(U'.') < point) tige = nom.substr(0, point);
  tige = resserrer(tige);

  // « 01 ccap », « 2.1 cctp », « 3 - dpgf »: the numbering is no part of the name.
  std::size_t i = 0;
  while (i < tige.size() && ((tige[i] >= U'0' && tige[i] <= U'9') || tige[i] == U'.')) ++i;
  std::u32string sans_numero = tige;
  // A separator is removed only behind a number; a name that begins with a dash keeps it.
  if (i > 0) {
    while (i < tige.size() && blanc(tige[i])) ++i;
    if (i < tige.size() && (tige[i] == U'-' || tige[i] == U'.')) ++i;
    while (i < tige.size() && blanc(tige[i])) ++i;
    sans_numero = tige.substr(i);
  }

  std::vector<std::u32string> noms{nom, tige, sans_numero};
  std::vector<std::u32string> mots;
  std::u32string mot;
  auto fermer = [&] {
    if (!mot.empty() && !mot_vide(utf8(mot))) mots.push_back(mot);
    mot.clear();
  };
  // Folding has already turned "_" into a space and curly apostrophes into "'", so those split
  // words here too.
  for (char32_t c : sans_numero) {
    if (blanc(c) || c == U'\'' || c == U'-') fermer();
    else mot.push_back(c);
  }
  fermer();
  // Each remaining word must begin with a letter: "lot 2 plans" gets no initials because of its
  // "2". Words are never empty here, so m[0] exists.
  if (mots.size() >= 2 &&
      std::all_of(mots.begin(), mots.end(), [](const std::u32string& m) { return u_isalpha(static_cast<UChar32>(m[0])); })) {
    std::u32string initiales;
    for (const auto& m : mots) initiales.push_back(m[0]);
    noms.push_back(initiales);
  }

  std::set<std::string> alias;
  for (const auto& n : noms) {
    // For "2024.pdf" the stem is all numbering: the name without its number is empty and falls to
    // this test, the stem "2024" falls to the next one, and "2024.pdf" remains.
    if (n.size() < 2) continue;
    if (std::all_of(n.begin(), n.end(), [](char32_t c) { return (c >= U'0' && c <= U'9') || c == U'.'; })) continue;
    alias.insert(utf8(n));
  }
  return alias;
}

std::vector<Phrase> phrases_numerotees(std::string_view texte) {
  const std::u32string tout = points(texte);
  std::vector<Phrase> phrases;
  // The number comes from the size of the list, so numbers run from 1 without gaps and a blank
  // piece uses none up.
  auto ajouter = [&](std::u32string_view morceau) {
    const std::u32string propre = resserrer(morceau);
    if (!propre.empty()) phrases.push_back(Phrase{static_cast<int>(phrases.size()) + 1, utf8(propre)});
  };
  // Longer than PHRASE_MAX: cut at the last space before it when that space
  // lies beyond half of it, else at PHRASE_MAX exactly.
  auto borner = [&](std::u32string piece) {
    while (piece.size() > PHRASE_MAX) {
      // With PHRASE_MAX at 400, a last space at index 390 cuts there, while one at 150 is ignored
      // and the cut falls at 400. A cut always lies beyond 200, so the piece shrinks at each turn
      // and the loop ends.
      const auto espace = piece.rfind(U' ', PHRASE_MAX - 1);
      const std::size_t coupe = (espace != std::u32string::npos && espace > PHRASE_MAX / 2) ? espace : PHRASE_MAX;
      ajouter(std::u32string_view(piece).substr(0, coupe));
      piece = resserrer(std::u32string_view(piece).substr(coupe));
    }
    ajouter(piece);
  };
  // A lower-case letter opens no sentence, so "cf. annexe" stays in one piece. The gap between the
  // two accented ranges is U+00D7, the multiplication sign.
  auto ouvre_une_phrase = [](char32_t c) {
    return c == U'«' || c == U'"' || c == U'\'' || c == U'\u201C' || c == U'\u2018' || c == U'(' || c == U'[' ||
           (c >= U'A' && c <= U'Z') || (c >= U'\u00C0' && c <= U'\u00D6') || (c >= U'\u00D8' && c <= U'\u00DE') ||
           (c >= U'0' && c <= U'9');
  };

  std::size_t debut = 0;
  // The bound is inclusive so that an empty text or a final line break gives one last empty line,
  // which adds no sentence. "\r\n" likewise yields an empty line between its two characters.
  while (debut <= tout.size()) {
    std::size_t fin = debut;
    while (fin < tout.size() && tout[fin] != U'\n' && tout[fin] != U'\r' && tout[fin] != U'\u2028' &&
           tout[fin] != U'\u2029' && tout[fin] != U'\u0085' && tout[fin] != U'\f' && tout[fin] != U'\v')
      ++fin;
    const std::u32string ligne = resserrer(std::u32string_view(tout).substr(debut, fin - debut));
    std::size_t depart = 0;
    // resserrer left single spaces, so i + 2 is the first character of the next sentence. In "Oui.
    // Non." the mark at 3 closes "Oui." and depart becomes 5; the final mark has nothing after it,
    // so "Non." is added after the loop.
    for (std::size_t i = 0; i + 2 < ligne.size(); ++i) {
      const char32_t c = ligne[i];
      if ((c == U'.' || c == U'!' || c == U'?' || c == U'…') && ligne[i + 1] == U' ' && ouvre_une_phrase(ligne[i + 2])) {
        borner(ligne.substr(depart, i + 1 - depart));
        depart = i + 2;
      }
    }
    if (depart < ligne.size()) borner(ligne.substr(depart));
    if (fin >= tout.size()) break;
    debut = fin + 1;
  }
  return phrases;
}

// Sentences from phrases_numerotees hold no line break, so each keeps to its own line. No newline
// follows the last.
std::string rendu_numerote(const std::vector<Phrase>& phrases) {
  std::string sortie;
  for (const auto& p : phrases) {
    if (!sortie.empty()) sortie += '\n';
    sortie += "[" + std::to_string(p.numero) + "] " + p.texte;
  }
  return sortie;
}

std::vector<Phrase> recopier(const std::vector<Phrase>& phrases, const std::vector<std::string>& numeros) {
  std::vector<Phrase> gardees;
  std::set<int> prises;
  for (const std::string& brut : numeros) {
    const std::string texte = utf8(resserrer(points(brut)));
    std::string_view v = texte;
    // "[ 3 ]" loses its brackets, then the spaces inside them. Both tests passing means at least
    // two characters, so size() - 2 cannot wrap.
    if (v.starts_with('[') && v.ends_with(']')) v = v.substr(1, v.size() - 2);
    while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    // from_chars accepts a minus sign but not a plus, so the plus is removed by hand.
    if (v.starts_with('+')) v.remove_prefix(1);
    int n = 0;
    const auto [fin, erreur] = std::from_chars(v.data(), v.data() + v.size(), n);
    // Parsing must use up the whole text: "3a" stops early and is skipped, as is a number too
    // large for int.
    if (v.empty() || erreur != std::errc() || fin != v.data() + v.size() || prises.contains(n)) continue;
    const auto trouvee = std::find_if(phrases.begin(), phrases.end(), [n](const Phrase& p) { return p.numero == n; });
    if (trouvee == phrases.end()) continue;
    prises.insert(n);
    gardees.push_back(*trouvee);
  }
  return gardees;
}

}  // namespace orvalin::knowledge::domain
