/*
 * Fills prompt templates, reads model answers back into JSON, blocks, numbers or flags, and
 * compares texts by their words. Comparison rests on one chain: text is normalised, cut into words
 * of four or more characters, stripped of empty words, and the resulting sets are intersected;
 * repeats and photo relevance both use it. The number check rests on another, where numbers are
 * extracted from an answer and from the served text in the same canonical form, then the sentences
 * holding foreign ones are removed. The functions keep no state between calls beyond constant
 * patterns and tables built on first use.
 */
#include "kernel/redaction/textes.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <map>

#include "commun/commun.hpp"
#include "kernel/domain/permissions.hpp"

namespace orvalin::kernel::redaction {

namespace {

using commun::Motif;

bool blanc_ascii(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// U+001C to U+001F are added by hand because Unicode does not give them the White_Space property.
bool blanc_unicode(UChar32 c) {
  return (c < 0x80 && blanc_ascii(static_cast<char>(c))) || (c >= 0x1C && c <= 0x1F) || u_isUWhiteSpace(c);
}

void ajouter_utf8(std::string& sortie, UChar32 c) {
  // A surrogate has no valid UTF-8 form, so it is replaced before the unchecked append; four bytes
  // then hold any code point.
  if (U_IS_SURROGATE(c)) c = 0xFFFD;
  std::array<std::uint8_t, 4> octets{};
  std::int32_t k = 0;
  U8_APPEND_UNSAFE(octets.data(), k, c);
  sortie.append(reinterpret_cast<const char*>(octets.data()), static_cast<std::size_t>(k));
}

// The code point that ends just before `fin` (U+FFFD for a broken sequence).
UChar32 point_avant(std::string_view texte, std::size_t fin) {
  // The negative sentinel is neither a letter nor a digit, so the start of the text counts as a
  // word boundary for the callers.
  if (fin == 0) return U_SENTINEL;
  std::int32_t i = static_cast<std::int32_t>(fin);
  UChar32 c;
  U8_PREV(reinterpret_cast<const std::uint8_t*>(texte.data()), 0, i, c);
  return c < 0 ? 0xFFFD : c;
}

bool caractere_de_mot(UChar32 c) { return c == '_' || u_isalnum(c); }

// Lower case and compatibility decomposition without combining marks, written
// point by point through `sortie`.
template <typename Sortie>
void decomposer(std::string_view morceau, Sortie&& sortie) {
  // Malformed UTF-8 becomes U+FFFD here instead of failing. The root locale below keeps
  // lower-casing free of language rules such as the Turkish dotless i.
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(morceau.data(), static_cast<std::int32_t>(morceau.size())));
  u.toLower(icu::Locale::getRoot());
  UErrorCode code = U_ZERO_ERROR;
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(code);
  // If the normaliser cannot be had or fails, the text goes on lower-cased but with its accents.
  icu::UnicodeString decompose = U_SUCCESS(code) ? nfkd->normalize(u, code) : u;
  if (U_FAILURE(code)) decompose = u;
  const char16_t* unites = decompose.getBuffer();
  const std::int32_t n = decompose.length();
  for (std::int32_t i = 0; unites && i < n;) {
    UChar32 c;
    U16_NEXT(unites, i, n, c);
    // Decomposition turns "é" into "e" and U+0301, whose combining class is 230; dropping it
    // leaves "e".
    if (u_getCombiningClass(c) != 0) continue;
    sortie(c);
  }
}

const Motif& motif_du_champ() {
  // The anchors make the search cover the whole name, so a field with a space or an accent is
  // refused.
  static const Motif m(R"(^[A-Za-z_][A-Za-z0-9_]*$)");
  return m;
}

}  // namespace

// Copies the template byte by byte, replacing {name} with its value and halving doubled braces:
// "{{x}}" gives "{x}". A lone closing brace, an unclosed one, a bad name or a field absent from
// `champs` throws; a field given but not used is ignored.
std::string remplir_le_gabarit(std::string_view gabarit, const Champs& champs) {
  std::string sortie;
  sortie.reserve(gabarit.size() + 256);
  for (std::size_t i = 0; i < gabarit.size();) {
    const char c = gabarit[i];
    // Doubled braces must be tested before single ones, or "{{" would be read as the start of a
    // field.
    if (c == '{' && i + 1 < gabarit.size() && gabarit[i + 1] == '{') {
      sortie += '{';
      i += 2;
    } else if (c == '}' && i + 1 < gabarit.size() && gabarit[i + 1] == '}') {
      sortie += '}';
      i += 2;
    } else if (c == '}') {
      throw ErreurDeGabarit("gabarit : accolade fermante seule à la position " + std::to_string(i));
    } else if (c == '{') {
      const std::size_t fin = gabarit.find('}', i + 1);
      if (fin == std::string_view::npos)
        throw ErreurDeGabarit("gabarit : accolade ouverte sans fin à la position " + std::to_string(i));
      const std::string_view nom = gabarit.substr(i + 1, fin - i - 1);
      if (!motif_du_champ().trouve_dans(nom))
        throw ErreurDeGabarit("gabarit : « {" + std::string(nom) + "} » n'est pas un champ");
      const auto it = std::find_if(champs.begin(), champs.end(), [&](const auto& p) { return p.first == nom; });
      if (it == champs.end())
        throw ErreurDeGabarit("gabarit : le champ « " + std::string(nom) + " » n'est pas donné à cette passe");
      // The value is appended without being scanned, so braces inside it stay as they are and
      // cannot call another field.
      sortie += it->second;
      i = fin + 1;
    } else {
      sortie += c;
      ++i;
    }
  }
  return sortie;
}

// Gives the form used for comparisons: lower case, no accents, single spaces, none at either end.
// For example "  Été   2024 " gives "ete 2024".
std::string normaliser(std::string_view texte) {
  std::string sortie;
  sortie.reserve(texte.size());
  bool blanc = false;
  auto point = [&](UChar32 c) {
    if (blanc_unicode(c)) {
      blanc = true;
      return;
    }
    // A space is written only when a visible character follows, which collapses runs and drops
    // trailing blanks; the test on `sortie` drops leading ones. `blanc` lasts across ASCII and
    // non-ASCII stretches.
    if (blanc && !sortie.empty()) sortie += ' ';
    blanc = false;
    // The typographic apostrophe becomes the plain one, so both spellings of "l'eau" compare
    // equal.
    if (c == 0x2019) c = '\'';
    if (c < 0x80)
      sortie += static_cast<char>(c);
    else
      ajouter_utf8(sortie, c);
  };
  // ASCII, most of any text, is only lowered; ICU sees the stretches beyond it
  // (a mark that follows an ASCII letter is a stretch of its own, and goes).
  for (std::size_t i = 0; i < texte.size();) {
    const auto o = static_cast<unsigned char>(texte[i]);
    if (o < 0x80) {
      point(o >= 'A' && o <= 'Z' ? o - 'A' + 'a' : o);
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < texte.size() && static_cast<unsigned char>(texte[j]) >= 0x80) ++j;
    // Every byte of a multi-byte UTF-8 character is at least 0x80, so the stretch never cuts a
    // character in two.
    decomposer(texte.substr(i, j - i), point);
    i = j;
  }
  return sortie;
}

// Keeps runs of at least four ASCII letters or digits from the normalised text: "la porte 12"
// gives only "porte", while "2024" is kept. Other characters, hyphens and apostrophes included,
// separate words.
std::set<std::string> mots(std::string_view texte) {
  const std::string n = normaliser(texte);
  std::set<std::string> sortie;
  std::size_t debut = 0;
  // The index goes one past the end so that a word touching the end is closed and stored too.
  for (std::size_t i = 0; i <= n.size(); ++i) {
    const bool du_mot = i < n.size() && ((n[i] >= 'a' && n[i] <= 'z') || (n[i] >= '0' && n[i] <= '9'));
    if (du_mot) continue;
    if (i - debut >= 4) sortie.insert(n.substr(debut, i - debut));
    debut = i + 1;
  }
  return sortie;
}

// Entries are compared with the output of mots, so they must be in lower case, without accents and
// at least four characters long; another form would never match.
const std::set<std::string>& mots_sans_sens() {
  static const std::set<std::string> m = {
      "avec",     "dans",     "pour",      "sous",        "plus",       "devant",    "derriere",  "contre",
      "entre",    "vers",     "chez",      "tres",        "leur",       "leurs",     "cette",     "ceux",
      "elle",     "elles",    "homme",     "hommes",      "femme",      "personne",  "image",     "photo",
      "scene",    "grande",   "grand",     "petit",       "petite",     "batiment",  "batiments", "travail",
      "travaillant", "attache", "prevu",   "prevue",      "prevus",     "prevues",   "piece",     "pieces",
      "texte",    "visible",  "illustrant", "montrant",   "utilise",    "utilisee",  "place",     "placee",
      "situe",    "situee",   "fond"};
  return m;
}

std::set<std::string> portee(std::string_view texte) {
  std::set<std::string> m = mots(texte);
  for (const auto& sans : mots_sans_sens()) m.erase(sans);
  return m;
}

// Looks the smaller set up in the larger one; the result is the same whichever order the arguments
// come in.
std::size_t communs(const std::set<std::string>& a, const std::set<std::string>& b) {
  const auto& petit = a.size() <= b.size() ? a : b;
  const auto& grand = a.size() <= b.size() ? b : a;
  return static_cast<std::size_t>(
      std::count_if(petit.begin(), petit.end(), [&](const std::string& m) { return grand.contains(m); }));
}

// Only the left edge is checked: "sol" counts twice in "sol, solive, console", since in "console"
// a letter comes before it. The search compares bytes, so case and accents must already agree on
// both sides.
std::size_t occurrences_en_debut_de_mot(std::string_view texte, std::string_view debut) {
  if (debut.empty()) return 0;
  std::size_t n = 0;
  for (std::size_t p = texte.find(debut); p != std::string_view::npos; p = texte.find(debut, p + 1))
    if (!caractere_de_mot(point_avant(texte, p))) ++n;
  return n;
}

// Same test as occurrences_en_debut_de_mot, stopping at the first match.
bool en_debut_de_mot(std::string_view texte, std::string_view debut) {
  if (debut.empty()) return false;
  for (std::size_t p = texte.find(debut); p != std::string_view::npos; p = texte.find(debut, p + 1))
    if (!caractere_de_mot(point_avant(texte, p))) return true;
  return false;
}

// Tries the span from the first opening mark to the last closing one, so prose around the JSON is
// left out. Returns nothing when neither the list nor the object reading parses.
std::optional<commun::JsonOrdonne> premier_json(std::string_view reponse) {
  auto essai = [&](char ouvrant, char fermant) -> std::optional<commun::JsonOrdonne> {
    const std::size_t debut = reponse.find(ouvrant);
    const std::size_t fin = reponse.rfind(fermant);
    if (debut == std::string_view::npos || fin == std::string_view::npos || fin < debut) return std::nullopt;
    auto lu = commun::lire_json_ordonne(reponse.substr(debut, fin - debut + 1));
    if (!lu) return std::nullopt;
    return std::move(*lu);
  };
  const std::size_t crochet = reponse.find('[');
  const std::size_t accolade = reponse.find('{');
  // Whichever mark comes first is the outer one. For [{"a":1}] the bracket is at 0 and the brace
  // at 1, so the list is read; trying braces first would return only the inner object.
  const bool liste_d_abord = crochet != std::string_view::npos && (accolade == std::string_view::npos || crochet < accolade);
  if (liste_d_abord) {
    if (auto j = essai('[', ']')) return j;
    return essai('{', '}');
  }
  if (auto j = essai('{', '}')) return j;
  return essai('[', ']');
}

std::string texte_propre(std::string_view texte) {
  std::string sans_marques;
  sans_marques.reserve(texte.size());
  for (std::size_t i = 0; i < texte.size(); ++i) {
    // Only doubled marks are emphasis and go: "**Titre**" gives "Titre", while the underscore of
    // "a_b" stays.
    if ((texte[i] == '*' || texte[i] == '_') && i + 1 < texte.size() && texte[i + 1] == texte[i]) {
      ++i;
      continue;
    }
    if (texte[i] == '`') continue;
    sans_marques += texte[i];
  }
  // Runs after the emphasis marks are gone, so a # that stood behind them is at the start of its
  // line by then. The heading's text stays.
  static const Motif titre(R"((?m)^[ \t]*#+[ \t]*)");
  return rogne(titre.remplacer(sans_marques, [](const commun::Correspondance&) { return std::string(); }));
}

// Blank lines separate pieces, and each piece gives at most one paragraph and one list, in that
// order. "Nous posons :\n- bois\n- fer" gives the paragraph "Nous posons :" and a list of two
// items. Empty input gives no blocks.
Blocs blocs_du_texte(std::string_view reponse) {
  static const Motif paragraphes(R"(\n\s*\n)");
  static const Motif puce(R"(^(?:[-•*]|\d+[.)])\s+)");
  const std::string propre = texte_propre(reponse);
  std::vector<std::string> morceaux;
  std::size_t debut = 0;
  for (const auto& c : paragraphes.toutes(propre)) {
    morceaux.push_back(propre.substr(debut, c.debut - debut));
    debut = c.fin;
  }
  morceaux.push_back(propre.substr(debut));
  Blocs blocs;
  for (const auto& morceau : morceaux) {
    std::vector<std::string> prose;
    std::vector<std::string> puces;
    std::size_t d = 0;
    // `d` ends at size + 1 after the last line, so a final line without a newline is read as well.
    while (d <= morceau.size()) {
      std::size_t f = morceau.find('\n', d);
      if (f == std::string::npos) f = morceau.size();
      const std::string l = rogne(std::string_view(morceau).substr(d, f - d));
      d = f + 1;
      if (l.empty()) continue;
      // Numbered items and bullets give the same kind of list, and the mark is cut off: "2) Pose"
      // becomes "Pose".
      if (const auto c = puce.premiere(l)) {
        const std::string item = rogne(std::string_view(l).substr(c->fin));
        if (!item.empty()) {
          puces.push_back(item);
          continue;
        }
      }
      prose.push_back(l);
    }
    if (!prose.empty()) blocs.push_back(bloc_paragraphe(commun::joindre(prose, " ")));
    if (!puces.empty()) blocs.push_back(bloc_liste(puces));
  }
  return blocs;
}

// Blocks of another type, or without a text or item list of the expected JSON type, are skipped
// rather than raising an error.
std::string texte_des_blocs(const Blocs& blocs) {
  std::vector<std::string> lignes;
  for (const auto& b : blocs) {
    const std::string type = type_du_bloc(b);
    if ((type == "heading" || type == "paragraph") && b.contains("text") && b["text"].is_string()) {
      lignes.push_back(b["text"].get<std::string>());
    } else if (type == "list" && b.contains("items") && b["items"].is_array()) {
      for (const auto& e : b["items"])
        if (e.is_string()) lignes.push_back("- " + e.get<std::string>());
    }
  }
  return commun::joindre(lignes, "\n");
}

// The short form carries the id, so that an answer can name the requirement. The long form leaves
// the id out and gives the quotation with its source instead.
std::string ligne(const Exigence& exigence, bool avec_citation) {
  if (!avec_citation) return "- " + exigence.id + " : " + exigence.texte;
  std::string l = "- " + exigence.texte;
  if (!exigence.citation.empty()) {
    // The page is dereferenced only once a_une_page has said there is one; otherwise the document
    // name stands alone.
    const std::string lieu = exigence.a_une_page()
                                 ? exigence.piece + ", p. " + std::to_string(*exigence.page)
                                 : exigence.piece;
    l += "\n  (" + lieu + " : « " + std::string(commun::premiers_points(exigence.citation, CITATION_MAX)) + " »)";
  }
  return l;
}

std::string liste(const std::vector<Exigence>& exigences, bool avec_citation) {
  std::vector<std::string> lignes;
  lignes.reserve(exigences.size());
  for (const auto& e : exigences) lignes.push_back(ligne(e, avec_citation));
  return commun::joindre(lignes, "\n");
}

// The pointers are dereferenced without a test, so none may be null.
std::string liste(const std::vector<const Exigence*>& exigences, bool avec_citation) {
  std::vector<std::string> lignes;
  lignes.reserve(exigences.size());
  for (const Exigence* e : exigences) lignes.push_back(ligne(*e, avec_citation));
  return commun::joindre(lignes, "\n");
}

// Reads the first run of digits that stands as its own word: "Point 3." gives 3, but "F12" gives
// nothing because a letter touches the digits. A minus sign is not read.
std::optional<std::int64_t> premier_numero(std::string_view reponse) {
  static const Motif numero(R"(\b[0-9]+\b)");
  const auto c = numero.premiere(reponse);
  if (!c) return std::nullopt;
  std::int64_t n = 0;
  const auto [fin, erreur] = std::from_chars(reponse.data() + c->debut, reponse.data() + c->fin, n);
  (void)fin;
  // The pattern lets only digits through, so the one possible error is overflow. The largest value
  // keeps "a number was given" distinct from "no number".
  if (erreur != std::errc()) return std::numeric_limits<std::int64_t>::max();
  return n;
}


// Returns numbers as text in order, repeats included: "Deux cloisons de 3,5 m" gives "2" and
// "3.5". Compound numbers come out in parts, so "vingt-deux" gives "20" and "2". The word "un" is
// not in the table and never counts.
std::vector<std::string> nombres(std::string_view texte) {
  static const Motif jeton(R"([0-9]+(?:[.,][0-9]+)?|[a-zà-öø-ÿœæ]+)");
  static const std::map<std::string, std::string, std::less<>> mots_nombres = {
      {"deux", "2"},      {"trois", "3"},      {"quatre", "4"},    {"cinq", "5"},      {"six", "6"},
      {"sept", "7"},      {"huit", "8"},       {"neuf", "9"},      {"dix", "10"},      {"onze", "11"},
      {"douze", "12"},    {"treize", "13"},    {"quatorze", "14"}, {"quinze", "15"},   {"seize", "16"},
      {"vingt", "20"},    {"trente", "30"},    {"quarante", "40"}, {"cinquante", "50"}, {"soixante", "60"},
      {"cent", "100"},    {"mille", "1000"}};
  const std::string bas = domain::minuscules(texte);
  std::vector<std::string> sortie;
  // A word is taken whole before the lookup, so "sixième" is not read as "six".
  for (const auto& c : jeton.toutes(bas, true)) {
    std::string j = bas.substr(c.debut, c.fin - c.debut);
    if (j[0] >= '0' && j[0] <= '9') {
      // A decimal comma becomes a point, so "3,5" and "3.5" are the same number.
      std::replace(j.begin(), j.end(), ',', '.');
      sortie.push_back(std::move(j));
    } else if (const auto it = mots_nombres.find(j); it != mots_nombres.end()) {
      sortie.push_back(it->second);
    }
  }
  return sortie;
}

// Compares the written forms, not values, so "3,50" is foreign when only "3,5" was served. With
// "12 postes" served, "12 postes, 4 m, 4 kg" gives a single "4".
std::vector<std::string> nombres_hors_registre(std::string_view texte, std::string_view servis) {
  const auto connus_l = nombres(servis);
  const std::set<std::string> connus(connus_l.begin(), connus_l.end());
  std::vector<std::string> sortie;
  for (auto& n : nombres(texte))
    if (!connus.contains(n) && std::find(sortie.begin(), sortie.end(), n) == sortie.end()) sortie.push_back(n);
  return sortie;
}

// `interdits` must be in the form nombres returns, with a decimal point. The whole sentence goes,
// not just the number, and the result is empty when every sentence holds one. Cutting at
// semicolons too keeps the loss smaller.
std::string sans_les_nombres(std::string_view texte, const std::vector<std::string>& interdits) {
  std::vector<std::string> gardees;
  for (auto& phrase : phrases_coupees(texte, ".!?;")) {
    const auto ns = nombres(phrase);
    const bool interdite = std::any_of(ns.begin(), ns.end(), [&](const std::string& n) {
      return std::find(interdits.begin(), interdits.end(), n) != interdits.end();
    });
    if (!interdite) gardees.push_back(std::move(phrase));
  }
  return rogne(commun::joindre(gardees, " "));
}

// A mark ends a sentence only when white space follows, and it stays with its sentence: "Fini !
// Puis 3.5 m." gives "Fini !" and "Puis 3.5 m.". `fins` is matched byte by byte, so it must hold
// only ASCII marks.
std::vector<std::string> phrases_coupees(std::string_view texte, std::string_view fins) {
  std::vector<std::string> sortie;
  std::size_t debut = 0;
  auto couper = [&](std::size_t fin) {
    std::string p = rogne(texte.substr(debut, fin - debut));
    if (!p.empty()) sortie.push_back(std::move(p));
  };
  for (std::size_t i = 0; i < texte.size(); ++i) {
    if (fins.find(texte[i]) == std::string_view::npos) continue;
    std::size_t j = i + 1;
    while (j < texte.size() && blanc_ascii(texte[j])) ++j;
    // A no-break space after the mark counts as white space too.
    while (j + 1 < texte.size() && static_cast<unsigned char>(texte[j]) == 0xC2 &&
           static_cast<unsigned char>(texte[j + 1]) == 0xA0)
      j += 2;
    // No blank was skipped, so this is a decimal point, an inner dot of an ellipsis or the end of
    // the text, which the last cut handles.
    if (j == i + 1) continue;
    couper(i + 1);
    debut = j;
    i = j - 1;
  }
  couper(texte.size());
  return sortie;
}

// Counts runs of non-blank characters, so a punctuation mark between spaces is a word: "Oui : non"
// gives 3.
std::int64_t nombre_de_mots(std::string_view texte) {
  std::int64_t n = 0;
  bool dans = false;
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(texte.size());) {
    UChar32 c;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(texte.data()), i, static_cast<std::int32_t>(texte.size()), c);
    // French text puts no-break spaces before its colons: they part words too.
    if (c >= 0 && blanc_unicode(c)) {
      dans = false;
    } else if (!dans) {
      dans = true;
      ++n;
    }
  }
  return n;
}

// Trims whole code points, so no-break spaces go as well as ASCII blanks. Text made only of blanks
// gives an empty string.
std::string rogne(std::string_view texte) {
  std::size_t debut = 0;
  std::size_t fin = texte.size();
  auto blanc_en = [&](std::size_t i, bool en_avant, std::size_t& taille) {
    UChar32 c;
    // `taille` returns the character's length in bytes, since a blank may take several. Backwards,
    // `i` is the position just after the character.
    std::int32_t k = static_cast<std::int32_t>(i);
    if (en_avant) {
      U8_NEXT(reinterpret_cast<const std::uint8_t*>(texte.data()), k, static_cast<std::int32_t>(texte.size()), c);
      taille = static_cast<std::size_t>(k) - i;
    } else {
      U8_PREV(reinterpret_cast<const std::uint8_t*>(texte.data()), 0, k, c);
      taille = i - static_cast<std::size_t>(k);
    }
    return c >= 0 && blanc_unicode(c);
  };
  std::size_t t = 0;
  while (debut < fin && blanc_en(debut, true, t)) debut += t;
  while (fin > debut && blanc_en(fin, false, t)) fin -= t;
  return std::string(texte.substr(debut, fin - debut));
}

// Only the requirement is normalised here, so `debuts` must already be in lower case and without
// accents. Text and quotation are both searched.
bool hors_par_le_code(const Exigence& exigence, const std::vector<std::string>& debuts) {
  const std::string texte = normaliser(exigence.texte + " " + exigence.citation);
  return std::any_of(debuts.begin(), debuts.end(), [&](const std::string& d) { return en_debut_de_mot(texte, d); });
}

// Bracketed parts of the description are removed before comparing, so words found only there do
// not count. One shared word is enough. Empty words need removing on one side only, as a common
// word must be in both sets.
bool photo_utile(const Photo& photo, std::string_view texte_de_section) {
  static const Motif lu_sur_l_image(R"(\[[^\]]*\])");
  const std::string description =
      lu_sur_l_image.remplacer(photo.description, [](const commun::Correspondance&) { return std::string(); });
  return communs(portee(description), mots(texte_de_section)) > 0;
}

// Works on sentences that mention a role's function and another holder's name but not the role's
// own holder, and puts the right name there. Sentences come back joined by single spaces.
std::string rendre_les_roles(std::string_view texte, const std::vector<RoleExclusif>& exclusifs) {
  std::vector<std::string> phrases = phrases_coupees(texte, ".!?");
  std::vector<std::string> fonctions;
  fonctions.reserve(exclusifs.size());
  for (const auto& role : exclusifs) fonctions.push_back(normaliser(role.fonction));
  for (auto& phrase : phrases) {
    for (std::size_t r = 0; r < exclusifs.size(); ++r) {
      const RoleExclusif& role = exclusifs[r];
      if (role.nom.empty() || role.fonction.empty()) continue;
      // A holder given back changes the sentence, so each role reads it as it stands.
      if (normaliser(phrase).find(fonctions[r]) == std::string::npos) continue;
      // A sentence that already names the right holder is left alone, even if it names others too.
      if (phrase.find(role.nom) != std::string::npos) continue;
      for (const auto& autre : exclusifs) {
        if (autre.nom.empty() || autre.nom == role.nom || phrase.find(autre.nom) == std::string::npos) continue;
        std::string remplacee;
        std::size_t d = 0;
        // The search runs on the original sentence and resumes after each match, so a new name
        // that contains the old one is not replaced again.
        for (std::size_t p = phrase.find(autre.nom); p != std::string::npos; p = phrase.find(autre.nom, d)) {
          remplacee.append(phrase, d, p - d);
          remplacee += role.nom;
          d = p + autre.nom.size();
        }
        remplacee.append(phrase, d);
        phrase = std::move(remplacee);
        // Only the first other holder found is replaced for this role.
        break;
      }
    }
  }
  return commun::joindre(phrases, " ");
}

// Removes sentences in place when their words largely repeat an earlier one. `vues` is shared by
// all the points, so their order matters: the first wording stays and later ones go.
void sans_redites(const std::vector<Blocs*>& points, bool entier) {
  std::vector<std::set<std::string>> vues;
  auto redite = [&](const std::set<std::string>& m, bool part_des_siens) {
    if (m.empty()) return false;
    return std::any_of(vues.begin(), vues.end(), [&](const std::set<std::string>& v) {
      // With 10 words against a seen sentence of 5, all 5 common, the smaller set gives 5/5 and
      // the sentence's own share gives 5/10. The second measure spares a long sentence that merely
      // includes a short one.
      const double base = part_des_siens ? static_cast<double>(m.size())
                                         : static_cast<double>(std::min(m.size(), v.size()));
      return base > 0 && static_cast<double>(communs(m, v)) >= REDITE * base;
    });
  };
  for (Blocs* blocs : points) {
    if (!blocs) continue;
    Blocs gardes;
    for (auto& b : *blocs) {
      // Lists, headings and other blocks pass through, neither judged nor remembered.
      if (type_du_bloc(b) != "paragraph" || !b.contains("text") || !b["text"].is_string()) {
        gardes.push_back(std::move(b));
        continue;
      }
      const std::vector<std::string> phrases = phrases_coupees(b["text"].get<std::string>(), ".!?");
      std::vector<std::string> restent;
      bool tombe = false;
      for (std::size_t i = 0; i < phrases.size(); ++i) {
        const auto m = portee(phrases[i]);
        // With `entier`, the first sentence is judged on the share of its own
        // words, and a repeat there drops the whole paragraph.
        const bool premiere_jugee_entiere = entier && i == 0;
        // Sentences with too few words are always kept, as a few shared words would be enough to
        // condemn them.
        if (m.size() >= MOTS_D_UNE_REDITE && redite(m, premiere_jugee_entiere)) {
          if (premiere_jugee_entiere) {
            tombe = true;
            break;
          }
          continue;
        }
        restent.push_back(phrases[i]);
        // Remembered at once, so a repeat inside the same paragraph is caught too. Short sentences
        // are not remembered, or they would match too easily.
        if (m.size() >= MOTS_D_UNE_REDITE) vues.push_back(m);
      }
      if (tombe) continue;
      if (restent.empty()) continue;
      b["text"] = commun::joindre(restent, " ");
      gardes.push_back(std::move(b));
    }
    *blocs = std::move(gardes);
  }
}

// Normalising first accepts "  OUI, car"; only the start is read, so a yes further on does not
// count.
bool est_oui(std::string_view reponse) { return normaliser(reponse).starts_with("oui"); }

// The trimmed value must be exactly one of the four words, so "oui." is not a flag.
bool est_drapeau(std::string_view valeur) {
  const std::string v = domain::minuscules(rogne(valeur));
  return v == "oui" || v == "non" || v == "true" || v == "false";
}

namespace {

// Changes the first code point only, and returns the text as it is when that is malformed or
// `garder` refuses it. The rest is copied byte for byte.
template <typename Garder, typename Changer>
std::string initiale_changee(std::string_view texte, Garder garder, Changer changer) {
  if (texte.empty()) return {};
  std::int32_t fin = 0;
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(texte.data()), fin, static_cast<std::int32_t>(texte.size()), c);
  if (c < 0 || !garder(c)) return std::string(texte);
  std::string sortie;
  ajouter_utf8(sortie, changer(c));
  sortie.append(texte.substr(static_cast<std::size_t>(fin)));
  return sortie;
}

}  // namespace

// Works beyond ASCII: "élan" gives "Élan". A text that opens with a digit or a quotation mark is
// unchanged.
std::string capitale_initiale(std::string_view texte) {
  return initiale_changee(texte, [](UChar32 c) { return u_islower(c) != 0; }, [](UChar32 c) { return u_toupper(c); });
}

std::string minuscule_initiale(std::string_view texte) {
  return initiale_changee(texte, [](UChar32 c) { return u_isupper(c) != 0; }, [](UChar32 c) { return u_tolower(c); });
}

}  // namespace orvalin::kernel::redaction
