/*
 * Extracts amounts, percentages, dates, numbers, identifiers and e-mail addresses from a text, and
 * tells whether a value stands in a text as a whole unit rather than as a piece of a longer word
 * or number. Extraction runs on the raw text, so its byte offsets fit the caller's string. Unit
 * tests and word extraction run on the form `normaliser` gives, whose offsets do not map back to
 * the original. The patterns and the stop words are built on first use, then shared read-only.
 */
#include "provenance/domain/valeurs.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <optional>

#include "commun/commun.hpp"

namespace orvalin::provenance::domain {

namespace {

// Compared with normalised words, so entries must be written in lower case without accents. Words
// under four letters need no entry, since the `mot` pattern never yields them.
const std::set<std::string>& mots_vides() {
  static const std::set<std::string> mots{
      "avec",  "dans",  "pour",   "sont",  "cette",  "leur",    "leurs", "plus",  "tout",   "tous",
      "toute", "toutes", "etre",  "avoir", "elle",   "elles",   "nous",  "vous",  "mais",   "donc",
      "ainsi", "comme", "selon",  "entre", "sans",   "sous",    "vers",  "chez",  "apres",  "avant",
      "depuis", "pendant", "aussi", "tres", "bien",  "dont",    "lors",  "celle", "celui",  "ceux",
      "cela",  "ceci",  "quel",   "quelle", "quels", "quelles", "notre", "votre"};
  return mots;
}

bool est_apostrophe(UChar32 c) { return c == 0x2019 || c == '\'' || c == '`' || c == 0x00B4 || c == 0x02BC; }
bool est_tiret(UChar32 c) { return c >= 0x2010 && c <= 0x2015; }
bool est_marque(UChar32 c) {
  const auto type = u_charType(c);
  return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK;
}
// The sign test matters: an empty view gives -1 and an ill-formed UTF-8 sequence gives a negative
// code point.
bool est_alnum(UChar32 c) { return c >= 0 && u_isalnum(c); }
bool est_chiffre(UChar32 c) { return c >= '0' && c <= '9'; }

bool tout_ascii(std::string_view texte) {
  return std::all_of(texte.begin(), texte.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The code point before byte `i`, or nothing at the start; `i` moves to its first byte.
std::optional<UChar32> precedent(std::string_view t, std::size_t& i) {
  if (i == 0) return std::nullopt;
  int32_t pos = static_cast<int32_t>(i);
  UChar32 c = 0;
  U8_PREV(reinterpret_cast<const uint8_t*>(t.data()), 0, pos, c);
  i = static_cast<std::size_t>(pos);
  return c;
}

// The code point at byte `i`, or nothing at the end; `i` moves past it.
std::optional<UChar32> suivant(std::string_view t, std::size_t& i) {
  if (i >= t.size()) return std::nullopt;
  int32_t pos = static_cast<int32_t>(i);
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(t.data()), pos, static_cast<int32_t>(t.size()), c);
  i = static_cast<std::size_t>(pos);
  return c;
}

UChar32 premier(std::string_view t) {
  std::size_t i = 0;
  return suivant(t, i).value_or(-1);
}
UChar32 dernier(std::string_view t) {
  std::size_t i = t.size();
  return precedent(t, i).value_or(-1);
}

bool avant_acceptable(std::string_view valeur, std::string_view texte, std::size_t debut) {
  const UChar32 p = premier(valeur);
  std::size_t i = debut;
  const auto avant = precedent(texte, i);
  if (!avant) return true;
  if (est_alnum(p) && est_alnum(*avant)) return false;
  if (est_chiffre(p) && *avant < 0x80 && SEP_MILLIERS.find(static_cast<char>(*avant)) != std::string_view::npos) {
    const auto encore = precedent(texte, i);
    if (encore && est_chiffre(*encore)) {
      // Only a leading run of exactly three digits can be the last group of a grouped number.
      // "500" after a digit and a separator is refused, while "2024" in the same place passes this
      // check.
      std::size_t chiffres = 0;
      while (chiffres < valeur.size() && est_chiffre(valeur[chiffres])) ++chiffres;
      if (chiffres == 3) return false;
    }
  }
  return true;
}

bool apres_acceptable(std::string_view valeur, std::string_view texte, std::size_t fin) {
  const UChar32 d = dernier(valeur);
  std::size_t i = fin;
  const auto apres = suivant(texte, i);
  if (!apres) return true;
  if (est_alnum(d) && est_alnum(*apres)) return false;
  if (est_chiffre(d)) {
    // `i` already stands past the following character, so `encore` is the second one after the
    // value; a copy is moved so that `i` stays there for the count below.
    std::size_t j = i;
    const auto encore = suivant(texte, j);
    if (*apres < 0x80 && SEP_NOMBRE.find(static_cast<char>(*apres)) != std::string_view::npos && encore &&
        est_chiffre(*encore))
      return false;
    // In "12 500 euros", the value "12" is followed by a space and exactly three digits: it is the
    // head of 12 500, not a number of its own.
    if (*apres == ' ') {
      std::size_t n = 0;
      while (i + n < texte.size() && est_chiffre(texte[i + n])) ++n;
      if (n == 3) return false;
    }
  }
  return true;
}

// The shared patterns, compiled once.
struct Motifs {
  // Starts only where a run of address characters starts: the leftmost match
  // is the same, without rescanning every word from each of its letters.
  commun::Motif email{R"((?<![\w.+-])[\w.+-]+@[\w-]+(?:\.[\w-]+)+)"};
  // Four to six groups of four plus a short tail: a French IBAN of 27 characters is FR, two
  // digits, five groups and three characters.
  commun::Motif iban{R"(\bFR[0-9]{2}(?: ?[A-Z0-9]{4}){4,6}(?: ?[A-Z0-9]{1,3})?\b)"};
  commun::Motif siret_seul{R"(\b[0-9]{3} [0-9]{3} [0-9]{3} [0-9]{5}\b)"};
  commun::Motif tva{R"(\bFR ?[A-Z0-9]{2} ?[0-9]{3} ?[0-9]{3} ?[0-9]{3}\b)"};
  // The group captures the digits alone, nine or fourteen of them, so the label stays out of the
  // extracted value.
  commun::Motif siret_nomme{R"(\b(?i:siret|siren)[\s:n°.]*([0-9]{3} ?[0-9]{3} ?[0-9]{3}(?: ?[0-9]{5})?)(?![0-9]))"};
  commun::Motif date{
      R"((?i)\b(?:[0-9]{1,2}(?:er)? (?:janvier|f[eé]vrier|mars|avril|mai|juin|juillet|ao[uû]t|septembre|octobre|novembre|d[eé]cembre) [0-9]{4}|[0-9]{1,2}/[0-9]{1,2}/[0-9]{4}|[0-9]{4}-[0-9]{2}-[0-9]{2})\b)"};
  // Grouped form first, then a plain run of digits; an optional decimal part.
  static constexpr const char* NOMBRE = R"((?:[0-9]{1,3}(?:[ \x{00A0}\x{202F}.][0-9]{3})+|[0-9]+)(?:[,.][0-9]+)?)";
  // The word boundary is asked after EUR and euro(s) only: "€" is not a word character, so a
  // boundary after it would fail before a space.
  commun::Motif montant{std::string(R"((?<![0-9,.]))") + NOMBRE + R"([ \x{00A0}\x{202F}]?(?:€|(?:EUR|euros?)\b))"};
  commun::Motif pourcentage{std::string(R"((?<![0-9,.]))") + NOMBRE + R"([ \x{00A0}\x{202F}]?%)"};
  // The closing test also stops the pattern from backing up to a shorter number: "12,5kg" yields
  // nothing, neither "12,5" nor "12".
  commun::Motif nombre{std::string(R"((?<![\w,.]))") + NOMBRE + R"((?!\w|[,.][0-9]))"};
  commun::Motif mot{R"([a-z]{4,})"};
};

const Motifs& motifs() {
  static const Motifs m;
  return m;
}

bool est_blanc_ascii(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::string_view nom_du_genre(GenreValeur genre) {
  switch (genre) {
    case GenreValeur::montant: return "montant";
    case GenreValeur::pourcentage: return "pourcentage";
    case GenreValeur::date: return "date";
    case GenreValeur::nombre: return "nombre";
    case GenreValeur::identifiant: return "identifiant";
    case GenreValeur::email: return "email";
  }
  return "nombre";
}

// The folded text may differ in length from the original ("ß" becomes "ss"), so positions in it
// must not be used on the input. Pure ASCII takes a short path that gives the same result without
// ICU.
std::string plier_la_casse(std::string_view texte) {
  if (tout_ascii(texte)) {
    std::string sortie(texte);
    for (auto& c : sortie)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return sortie;
  }
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(texte.data(), static_cast<int32_t>(texte.size())));
  u.foldCase();
  std::string sortie;
  u.toUTF8String(sortie);
  return sortie;
}

// Brings spellings of the same words to one comparable form: "L’Œuvre  d’été" becomes "l oeuvre d
// ete". Both sides of a comparison must pass through here.
std::string normaliser(std::string_view texte) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(texte.data(), static_cast<int32_t>(texte.size())));
  // 1. Soft hyphens, ligatures spelt out.
  icu::UnicodeString etape1;
  for (int32_t i = 0; i < u.length();) {
    const UChar32 c = u.char32At(i);
    i += U16_LENGTH(c);
    if (c == 0x00AD) continue;
    // Done by hand because compatibility decomposition leaves these two letters whole.
    if (c == 0x0153 || c == 0x0152) etape1.append(icu::UnicodeString(u"oe"));
    else if (c == 0x00E6 || c == 0x00C6) etape1.append(icu::UnicodeString(u"ae"));
    else etape1.append(c);
  }
  // 2. Compatibility decomposition, combining marks dropped.
  UErrorCode statut = U_ZERO_ERROR;
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(statut);
  icu::UnicodeString decompose = U_SUCCESS(statut) ? nfkd->normalize(etape1, statut) : etape1;
  // If ICU fails, the text goes on undecomposed: precomposed accents then survive, but the later
  // steps still apply.
  if (U_FAILURE(statut)) decompose = etape1;
  // 3. Case folding.
  decompose.foldCase();
  // 4 and 5. Apostrophes, dashes, white space.
  std::string sortie;
  sortie.reserve(texte.size());
  bool blanc_en_attente = false;
  for (int32_t i = 0; i < decompose.length();) {
    UChar32 c = decompose.char32At(i);
    i += U16_LENGTH(c);
    if (est_marque(c)) continue;
    if (est_apostrophe(c)) c = ' ';
    if (est_tiret(c)) c = '-';
    if (u_isUWhiteSpace(c)) {
      // A blank is only remembered, and written when a visible character follows. Runs shrink to
      // one space, and leading or trailing blanks disappear.
      blanc_en_attente = !sortie.empty();
      continue;
    }
    if (blanc_en_attente) sortie += ' ';
    blanc_en_attente = false;
    char octets[4];
    int32_t n = 0;
    UBool erreur = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(octets), n, 4, c, erreur);
    // A code point that UTF-8 cannot encode is left out.
    if (!erreur) sortie.append(octets, static_cast<std::size_t>(n));
  }
  return sortie;
}

// Both arguments must already be normalised. Each occurrence is tried until one has acceptable
// neighbours: in "112 et 12", the "12" inside 112 is refused and the last one accepted.
bool est_une_unite_normalisee(std::string_view valeur, std::string_view texte) {
  if (valeur.empty() || texte.empty()) return false;
  for (std::size_t pos = texte.find(valeur); pos != std::string_view::npos; pos = texte.find(valeur, pos + 1))
    if (avant_acceptable(valeur, texte, pos) && apres_acceptable(valeur, texte, pos + valeur.size())) return true;
  return false;
}

bool est_une_unite(std::string_view valeur, std::string_view texte) {
  return est_une_unite_normalisee(normaliser(valeur), normaliser(texte));
}

// Runs the patterns from the most specific to the plain number, and each accepted value claims its
// bytes. In "1 200 € le 12/03/2024" the date and then the amount are taken, and the number pattern
// finds nothing left. Changing the order of the calls changes the kinds returned.
std::vector<Valeur> valeurs_de(std::string_view texte) {
  // Every kind of value holds a digit but the e-mail address, which holds an
  // "@": most sentences of a document have neither and need no pattern.
  const bool arobase = texte.find('@') != std::string_view::npos;
  if (!arobase && std::none_of(texte.begin(), texte.end(), est_chiffre)) return {};
  const Motifs& m = motifs();
  std::vector<char> pris(texte.size(), 0);
  std::vector<Valeur> valeurs;
  auto prendre = [&](const commun::Motif& motif, GenreValeur genre, bool groupe) {
    for (const auto& c : motif.toutes(texte)) {
      std::size_t debut = c.debut, fin = c.fin;
      if (groupe && !c.groupes.empty() && c.groupes[0]) std::tie(debut, fin) = *c.groupes[0];
      while (debut < fin && est_blanc_ascii(texte[debut])) ++debut;
      while (fin > debut && est_blanc_ascii(texte[fin - 1])) --fin;
      if (debut == fin) continue;
      // One claimed byte is enough to drop the whole candidate; it is not cut down to its free
      // part.
      if (std::find(pris.begin() + static_cast<std::ptrdiff_t>(debut), pris.begin() + static_cast<std::ptrdiff_t>(fin),
                    1) != pris.begin() + static_cast<std::ptrdiff_t>(fin))
        continue;
      const std::string_view surface = texte.substr(debut, fin - debut);
      // A plain number needs two digits: "3" is ignored, "12" and "3,5" are kept.
      if (genre == GenreValeur::nombre && std::count_if(surface.begin(), surface.end(), est_chiffre) < 2) continue;
      std::fill(pris.begin() + static_cast<std::ptrdiff_t>(debut), pris.begin() + static_cast<std::ptrdiff_t>(fin), 1);
      valeurs.push_back(Valeur{std::string(surface), genre, debut, fin});
    }
  };
  // A pattern runs only where the text holds what it cannot match without.
  const auto contient = [&](std::string_view morceau) { return texte.find(morceau) != std::string_view::npos; };
  const bool france = contient("FR");
  // "siret" and "siren" in any case share "ire" (the "s" has a second lower
  // case outside ASCII, these three letters none).
  bool siret_ou_siren = false;
  for (std::size_t i = 0; !siret_ou_siren && i + 3 <= texte.size(); ++i)
    siret_ou_siren = (texte[i] | 0x20) == 'i' && (texte[i + 1] | 0x20) == 'r' && (texte[i + 2] | 0x20) == 'e';
  if (arobase) prendre(m.email, GenreValeur::email, false);
  if (france) prendre(m.iban, GenreValeur::identifiant, false);
  prendre(m.siret_seul, GenreValeur::identifiant, false);
  if (france) prendre(m.tva, GenreValeur::identifiant, false);
  if (siret_ou_siren) prendre(m.siret_nomme, GenreValeur::identifiant, true);
  prendre(m.date, GenreValeur::date, false);
  if (contient("€") || contient("EUR") || contient("euro")) prendre(m.montant, GenreValeur::montant, false);
  if (contient("%")) prendre(m.pourcentage, GenreValeur::pourcentage, false);
  prendre(m.nombre, GenreValeur::nombre, false);
  // Values were added pattern by pattern; this puts them back in text order. They never overlap,
  // so no two share a start.
  std::sort(valeurs.begin(), valeurs.end(), [](const Valeur& a, const Valeur& b) { return a.debut < b.debut; });
  return valeurs;
}

// Gives the distinct words of four letters or more, in normalised form and without the stop words:
// "Les étés chauds avec" gives "chauds" and "etes".
std::set<std::string> mots_significatifs(std::string_view texte) {
  std::set<std::string> mots;
  const std::string forme = normaliser(texte);
  for (const auto& c : motifs().mot.toutes(forme)) {
    std::string mot = forme.substr(c.debut, c.fin - c.debut);
    if (!mots_vides().contains(mot)) mots.insert(std::move(mot));
  }
  return mots;
}

std::size_t alphanumeriques(std::string_view texte) {
  std::size_t n = 0;
  // The loop bound ensures that `suivant` has a code point to return, and the call itself moves
  // `i` forward. Characters are counted, not bytes: "été 24" gives 5.
  for (std::size_t i = 0; i < texte.size();)
    if (est_alnum(*suivant(texte, i))) ++n;
  return n;
}

}  // namespace orvalin::provenance::domain
