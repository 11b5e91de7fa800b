/*
 * Finds the sentences of a text that a set of notes does not support. The notes are folded and
 * their numbers sorted once per call; each sentence then has its numbers tested, and, if they hold
 * and estimates are not allowed, its names and quotations. A number is held when a single note has
 * both a close enough value and the roots of the label that follows it. The digest of the notes is
 * shared by the tests and also caches name and quotation lookups, so it lives for one call.
 */
#include "guided/domain/document_faits.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "commun/commun.hpp"
#include "guided/domain/document_texte.hpp"
#include "guided/domain/points.hpp"
#include "tools/tools.hpp"

namespace orvalin::guided::domain {

namespace {

using namespace std::string_view_literals;

// Estimate marks, looked for in the 3 characters before a number.
constexpr std::array ESTIMATION{U'≈', U'~'};
// Counted in code points, not bytes, so "≈ 12" is seen as an estimate although the sign takes
// three bytes.
constexpr std::size_t AVANT_ESTIMATION = 3;
// Characters after a number where its label is read.
constexpr std::size_t LONGUEUR_DU_LIBELLE = 80;

// Keys are in folded form because nombre_trahi folds the word before the lookup.
const std::unordered_map<std::string_view, double>& multiplicateurs() {
  static const std::unordered_map<std::string_view, double> table{
      {"mille", 1e3},    {"thousand", 1e3},  {"million", 1e6},   {"millions", 1e6}, {"md", 1e9},
      {"milliard", 1e9}, {"milliards", 1e9}, {"billion", 1e9},   {"billions", 1e9}};
  return table;
}

// Brings the spellings of a unit to one root. "eur" must match the word that lire_les_notes writes
// in place of € in the notes.
const std::unordered_map<std::string_view, std::string_view>& synonymes() {
  static const std::unordered_map<std::string_view, std::string_view> table{
      {"€", "eur"}, {"euro", "eur"}, {"euros", "eur"}, {"eur", "eur"}, {"$", "usd"}, {"%", "%"}};
  return table;
}

// One of these right after the first label word lets libelle look for a second one.
const std::unordered_set<std::string_view>& mots_de_liaison() {
  static const std::unordered_set<std::string_view> table{"d", "de", "du", "des", "of", "for", "pour"};
  return table;
}

// Words that cannot serve as a label. The single letters matter although plein refuses single
// letters anyway: in "tonnes de l'acier", libelle steps over "l" because it is listed here, and
// would stop there otherwise.
const std::unordered_set<std::string_view>& mots_vides() {
  static const std::unordered_set<std::string_view> table{
      "de",    "des",   "du",     "d",      "la",    "le",     "les",     "l",       "un",   "une",  "et",
      "en",    "a",     "au",     "aux",    "pour",  "par",    "sur",     "avec",    "dans", "ce",   "ces",
      "cette", "son",   "sa",     "ses",    "leur",  "leurs",  "plus",    "moins",   "soit", "environ",
      "pres",  "contre", "entre", "vs",     "of",    "the",    "an",      "and",     "in",   "to",   "for",
      "on",    "at",    "with",   "by",     "per",   "from",   "is",      "are",     "was",  "were", "est",
      "sont",  "ont",   "ete",    "qui",    "que",   "dont",   "y",       "il",      "elle", "ils",  "elles",
      "ne",    "pas",   "se",     "s",      "n",     "qu",     "chacun",  "chacune", "each", "about",
      "around", "nearly", "over", "under",  "than"};
  return table;
}

// Used twice: a number followed by a month is taken as part of a date, and a capitalised month is
// not taken for a name.
const std::unordered_set<std::string_view>& mois() {
  static const std::unordered_set<std::string_view> table{
      "janvier", "fevrier", "mars",     "avril",   "mai",      "juin",     "juillet",  "aout",    "septembre",
      "octobre", "novembre", "decembre", "janv",   "fevr",     "avr",      "juil",     "sept",    "oct",
      "nov",     "dec",      "january",  "february", "march",  "april",    "may",      "june",    "july",
      "august",  "september", "october", "november", "december", "jan",    "feb",      "mar",     "apr",
      "jun",     "jul",      "aug",      "sep"};
  return table;
}

// Consulted by the name test, so that a capitalised day is not reported as an unknown name.
const std::unordered_set<std::string_view>& jours() {
  static const std::unordered_set<std::string_view> table{"monday", "tuesday", "wednesday", "thursday",
                                                         "friday", "saturday", "sunday"};
  return table;
}

// Integer part (grouped form first), then the decimal part.
constexpr std::string_view NOMBRE = "([0-9]{1,3}(?:[ \\x{A0}\\x{202F}][0-9]{3})+|[0-9]+)(?:[.,]([0-9]+))?";

// Refuses numbers glued to letters, slashes or further decimals: "v2", "12/05" and "3.1.4" yield
// nothing.
const commun::Motif& nombre_de_phrase() {
  static const commun::Motif motif(std::string("(?<![\\w.,/:])") + std::string(NOMBRE) + "(?![\\w/])(?![.,]\\d)");
  return motif;
}

// Looser than the sentence pattern on purpose of matching: "50km" gives 50 here but nothing in a
// sentence. More numbers read from notes means more values that can support a sentence.
const commun::Motif& nombre_de_note() {
  static const commun::Motif motif(std::string("(?<![\\w.,/])") + std::string(NOMBRE) + "(?!\\d)");
  return motif;
}

// Three quoting styles, one capture group each, so a match fills one group and leaves the other
// two unset.
const commun::Motif& citation() {
  static const commun::Motif motif("«\\s*(.*?)\\s*»|“(.*?)”|\"(.*?)\"");
  return motif;
}

struct Nombre {
  // Byte offsets into the text that was matched, as are those of `fin`.
  std::size_t debut = 0;
  std::size_t fin = 0;
  std::optional<double> valeur;  // none: too long to be read
  // Count of decimals as written: "3,50" gives 2. It sets the tolerance in nombre_trahi.
  int precision = 0;
  bool decimal = false;
  // Set when the integer part has thousands separators, which keeps "2 024" from being taken for a
  // year.
  bool groupe = false;
};

// Rebuilds the number in the form std::from_chars reads. "1 234,5" becomes "1234.5", with
// precision 1 and both flags set.
Nombre lire_nombre(std::string_view texte, const commun::Correspondance& c) {
  Nombre n;
  n.debut = c.debut;
  n.fin = c.fin;
  const auto [de, fe] = *c.groupes[0];
  const std::string_view entier = texte.substr(de, fe - de);
  std::string chiffres;
  chiffres.reserve(entier.size() + 8);
  for (const char o : entier) {
    if (o >= '0' && o <= '9')
      chiffres.push_back(o);
    else if (o == ' ' || (static_cast<unsigned char>(o) & 0x80))
      n.groupe = true;
  }
  if (c.groupes[1]) {
    const auto [dd, fd] = *c.groupes[1];
    n.decimal = true;
    n.precision = static_cast<int>(fd - dd);
    // A decimal comma is rewritten as a point, the one decimal mark std::from_chars accepts.
    chiffres.push_back('.');
    chiffres.append(texte.substr(dd, fd - dd));
  }
  double v = 0;
  const auto r = std::from_chars(chiffres.data(), chiffres.data() + chiffres.size(), v);
  // A number out of range keeps no value, which nombre_trahi later counts as unsupported.
  if (r.ec == std::errc() && std::isfinite(v)) n.valeur = v;
  return n;
}

// A token of a label: a run of letters or one of the signs % € $ £.
std::vector<std::string_view> jetons(std::string_view texte) {
  // The tokens are views into `texte`, which must outlive them. "M€ d'euros" gives "M", "€", "d",
  // "euros".
  std::vector<std::string_view> sortie;
  // `lettres` is the start of the current run of letters, or npos between runs.
  std::size_t i = 0, lettres = std::string_view::npos;
  while (i < texte.size()) {
    const std::size_t debut = i;
    const char32_t c = point_suivant(texte, i);
    if (est_lettre(c)) {
      if (lettres == std::string_view::npos) lettres = debut;
      continue;
    }
    // A character that is not a letter closes the run before it is itself considered as a sign.
    if (lettres != std::string_view::npos) sortie.push_back(texte.substr(lettres, debut - lettres));
    lettres = std::string_view::npos;
    if (c == '%' || c == U'€' || c == '$' || c == U'£') sortie.push_back(texte.substr(debut, i - debut));
  }
  // Closes a run that reaches the end of the text.
  if (lettres != std::string_view::npos) sortie.push_back(texte.substr(lettres));
  return sortie;
}

// Compares in code points, so an accented letter of two bytes still counts as one letter.
bool une_lettre(std::string_view jeton) {
  std::size_t i = 0;
  const char32_t c = point_suivant(jeton, i);
  return i == jeton.size() && est_lettre(c);
}

// A sign such as % is not a letter, so it passes as a full token and can be a label.
bool plein(std::string_view jeton) { return !une_lettre(jeton) && !mots_vides().contains(tools::plie(jeton)); }

// The one or two words that say what a number counts.
std::vector<std::string_view> libelle(std::string_view apres) {
  std::string_view tranche = commun::premiers_points(apres, LONGUEUR_DU_LIBELLE);
  // Stops at punctuation so that a number does not take its label from the next clause.
  const std::size_t coupe = tranche.find_first_of(",;:.()[]\n");
  if (coupe != std::string_view::npos) tranche = tranche.substr(0, coupe);
  const auto j = jetons(tranche);
  std::size_t premier = 0;
  while (premier < j.size() && !plein(j[premier])) ++premier;
  // With no label, the number is later compared by value alone.
  if (premier == j.size()) return {};
  std::vector<std::string_view> mots{j[premier]};
  // "12 millions d'euros" gives "millions" and "euros", while "12 salariés formés" gives
  // "salariés" alone, since no linking word follows it.
  if (premier + 1 < j.size() && mots_de_liaison().contains(tools::plie(j[premier + 1]))) {
    for (std::size_t k = premier + 2; k < j.size(); ++k) {
      if (plein(j[k])) {
        mots.push_back(j[k]);
        break;
      }
      // Stops at a token that is neither full nor an empty word, such as a stray single letter
      // outside the table.
      if (!mots_vides().contains(tools::plie(j[k]))) break;
    }
  }
  return mots;
}

std::string racine(std::string_view mot) {
  // Looked up unfolded first, so that signs such as € are recognised as written.
  if (const auto s = synonymes().find(mot); s != synonymes().end()) return std::string(s->second);
  const std::string plie = tools::plie(mot);
  if (const auto s = synonymes().find(plie); s != synonymes().end()) return std::string(s->second);
  // Five characters let inflected forms meet: "salariés" and "salarié" both give "salar".
  return plie.substr(0, std::min<std::size_t>(plie.size(), 5));
}

std::string sans_blancs_repetes(std::string_view texte) {
  std::string sortie;
  bool blanc = false;
  for (const char c : texte) {
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
      // True only once something has been written, which drops leading blanks; a trailing blank
      // stays pending and is not written.
      blanc = !sortie.empty();
      continue;
    }
    if (blanc) sortie.push_back(' ');
    blanc = false;
    sortie.push_back(c);
  }
  return sortie;
}

// Scans left to right and does not rescan inserted text. `quoi` must not be empty, or the loop
// would never advance.
std::string remplacer_tout(std::string_view texte, std::string_view quoi, std::string_view par) {
  std::string sortie;
  std::size_t i = 0;
  for (std::size_t k; (k = texte.find(quoi, i)) != std::string_view::npos; i = k + quoi.size()) {
    sortie.append(texte.substr(i, k - i));
    sortie.append(par);
  }
  sortie.append(texte.substr(i));
  return sortie;
}

// The fold of a quotation or of a note where quotations are looked up.
std::string pli_de_citation(std::string_view texte) {
  // Sentence quotations and notes go through this same fold, so a curly apostrophe or a doubled
  // space does not prevent a match.
  return sans_blancs_repetes(tools::plie(remplacer_tout(texte, "’", "'")));
}

// The notes read once per call: their folds and their numbers, sorted.
struct Notes {
  // The three fold vectors run in parallel: index i is note i in each of them, and in the pairs of
  // `nombres` too.
  std::vector<std::string> plies;         // ASCII fold
  std::vector<std::string> plies_euros;   // every € read as " eur " first
  std::vector<std::string> plies_citees;  // for quotations
  // Value and index of the note that gives it, sorted by value for the range search in
  // nombre_trahi.
  std::vector<std::pair<double, std::size_t>> nombres;
  // Roots of names already looked up in this call, and whether a note names them.
  mutable std::unordered_map<std::string, bool> nommes;
  // Quotations already looked up in this call, and the notes that hold them.
  mutable std::unordered_map<std::string, std::vector<std::size_t>> citees;
};

Notes lire_les_notes(const std::vector<std::string_view>& notes) {
  Notes n;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    // A stray byte (a note cut from a damaged file) must not hide the note's numbers.
    const std::string note = commun::decoder_utf8(notes[i]);
    n.plies.push_back(tools::plie(note));
    // The spaces keep the word apart from its neighbours: "12€" becomes "12 eur ".
    n.plies_euros.push_back(tools::plie(remplacer_tout(note, "€", " eur ")));
    n.plies_citees.push_back(pli_de_citation(note));
    for (const auto& c : nombre_de_note().toutes(note, true))
      if (const auto lu = lire_nombre(note, c); lu.valeur) n.nombres.emplace_back(*lu.valeur, i);
  }
  // Required by std::lower_bound in nombre_trahi.
  std::sort(n.nombres.begin(), n.nombres.end());
  return n;
}

// The folded form a name is looked up by: its first RACINE characters.
std::string racine_de_nom(std::string_view mot) {
  std::string plie = tools::plie(mot);
  // "Toulousain" becomes "toulou" and so is also found in a note that says "Toulouse". Shorter
  // names are kept whole.
  if (plie.size() > RACINE) plie.resize(RACINE);
  return plie;
}

// Whether some note names the root; each root is looked up once per call.
bool nomme_par_une_note(const Notes& notes, const std::string& racine) {
  // try_emplace inserts only when the root is absent, so the notes are searched on the first
  // request alone. The cache is mutable because the digest is passed as const.
  const auto [place, nouveau] = notes.nommes.try_emplace(racine, false);
  if (nouveau)
    place->second = std::any_of(notes.plies.begin(), notes.plies.end(),
                                [&](const std::string& n) { return n.find(racine) != std::string::npos; });
  return place->second;
}

// Decides whether a number is worth checking. The decimal test comes first, so "3,5" is checked
// although it is below ENTIER_MIN.
bool est_signifiant(const Nombre& n, const std::vector<std::string_view>& mots) {
  if (n.decimal) return true;
  if (n.valeur && *n.valeur < ENTIER_MIN) return false;
  // Four plain digits from 1800 to 2100 are taken as a year. Written with a separator, as in "2
  // 024", the same value is checked.
  if (!n.groupe && n.fin - n.debut == 4 && n.valeur && *n.valeur >= 1800 && *n.valeur <= 2100) return false;
  // "15 mars" is part of a date and is passed over.
  return mots.empty() || !mois().contains(tools::plie(mots.front()));
}

bool estime(std::string_view phrase, std::size_t debut) {
  // Decoded to code points first, so that stepping back three places cannot land inside a
  // character.
  const auto avant = points_de(phrase.substr(0, debut));
  const std::size_t depuis = avant.size() > AVANT_ESTIMATION ? avant.size() - AVANT_ESTIMATION : 0;
  for (std::size_t k = depuis; k < avant.size(); ++k)
    if (std::find(ESTIMATION.begin(), ESTIMATION.end(), avant[k].c) != ESTIMATION.end()) return true;
  return false;
}

// A number of the sentence that no note gives with its label.
bool nombre_trahi(std::string_view phrase, const Nombre& n, const Notes& notes, bool estimations) {
  const auto mots = libelle(phrase.substr(n.fin));
  if (!est_signifiant(n, mots)) return false;
  if (estimations && estime(phrase, n.debut)) return false;
  // A significant number that could not be read cannot be confirmed, so it counts against the
  // sentence.
  if (!n.valeur) return true;
  double facteur = 1;
  std::size_t premier = 0;
  if (!mots.empty())
    if (const auto m = multiplicateurs().find(tools::plie(mots.front())); m != multiplicateurs().end()) {
      facteur = m->second;
      // The multiplier is now part of the value, so it is dropped from the words the note must
      // contain.
      premier = 1;
    }
  std::vector<std::string> racines;
  for (std::size_t k = premier; k < mots.size(); ++k) racines.push_back(racine(mots[k]));
  const double valeur = *n.valeur * facteur;
  // Half a unit of the last written decimal, scaled by the multiplier. "3,5 millions" has a
  // tolerance of 50 000 and accepts 3 450 000 to 3 550 000; a plain 12 accepts 11.5 to 12.5. The
  // small constant absorbs floating-point rounding at the limits.
  const double tolerance = 0.5 * std::pow(10.0, -n.precision) * facteur + 1e-9;
  // Index 0 is the smallest second member, so the search lands on the first entry at or above the
  // lower limit.
  auto it = std::lower_bound(notes.nombres.begin(), notes.nombres.end(), std::make_pair(valeur - tolerance, std::size_t{0}));
  for (; it != notes.nombres.end() && it->first <= valeur + tolerance; ++it) {
    const std::string& note = notes.plies_euros[it->second];
    // One note must hold the value and every root; roots spread over two notes do not count. With
    // no roots the condition is met by the value alone.
    if (std::all_of(racines.begin(), racines.end(), [&](const std::string& r) { return note.find(r) != std::string::npos; }))
      return false;
  }
  return true;
}

// Tells whether a capital at this point may be due to position rather than to a name: at the
// start, or after a mark that opens a clause.
bool ouvre_une_proposition(std::string_view avant) {
  while (!avant.empty() && (avant.back() == ' ' || avant.back() == '\t')) avant.remove_suffix(1);
  if (avant.empty()) return true;
  // A UTF-8 character takes at most four bytes, so this slice holds the last one whole. It may
  // begin inside another character, but only the last point is used.
  const auto points = points_de(avant.substr(avant.size() > 4 ? avant.size() - 4 : 0));
  const char32_t c = points.back().c;
  return c == ':' || c == ';' || c == U'•' || c == U'–' || c == U'—' || c == '(' || c == '[' || c == '.' || c == '!' ||
         c == '?';
}

// A name or a quotation of the sentence that no note carries.
bool nom_ou_citation_trahi(std::string_view phrase, const Notes& notes) {
  std::vector<std::string> citations;
  // Takes the quotations out before looking for names, so capitals inside them are not tested as
  // names. The marks left behind keep the words on both sides apart.
  const std::string dehors = citation().remplacer(phrase, [&](const commun::Correspondance& c) {
    for (const auto& g : c.groupes)
      if (g) citations.emplace_back(phrase.substr(g->first, g->second - g->first));
    return std::string(" « » ");
  });
  std::vector<std::string> auteurs;  // roots of the capitalised words some note names
  const auto points = points_de(dehors);
  for (std::size_t k = 0; k < points.size();) {
    if (!est_lettre(points[k].c)) {
      ++k;
      continue;
    }
    std::size_t f = k;
    bool capitales = true;
    // Finds the end of the word and, in the same pass, whether it is entirely in capitals.
    for (; f < points.size() && est_lettre(points[f].c); ++f) capitales = capitales && est_majuscule(points[f].c);
    const std::string_view mot = std::string_view(dehors).substr(points[k].debut, points[f - 1].fin - points[k].debut);
    // Two letters at least, so the "L" of "L'usine" is not a name.
    const bool majuscule = est_majuscule(points[k].c) && f - k >= 2;
    const std::size_t debut = k;
    k = f;
    if (!majuscule) continue;
    std::string cle = racine_de_nom(mot);
    const bool nommee = nomme_par_une_note(notes, cle);
    const std::string plie = tools::plie(mot);
    const bool date = mois().contains(plie) || jours().contains(plie);
    // An unknown capitalised word is tolerated where a clause opens, as "Les" would be, unless it
    // is all capitals. Elsewhere in the clause it condemns the sentence.
    if (!date && !nommee &&
        (capitales || !ouvre_une_proposition(std::string_view(dehors).substr(0, points[debut].debut))))
      return true;
    if (nommee) auteurs.push_back(std::move(cle));
  }
  for (const auto& c : citations) {
    // Short quotations are passed over. "plan d'action" has three tokens, "d" included, and is
    // looked up.
    if (jetons(c).size() < CITATION_MOTS_MIN) continue;
    // The cache is keyed by the fold, so variants of one quotation share a single search of the
    // notes.
    const auto [place, nouvelle] = notes.citees.try_emplace(pli_de_citation(c));
    if (nouvelle)
      for (std::size_t i = 0; i < notes.plies_citees.size(); ++i)
        if (notes.plies_citees[i].find(place->first) != std::string::npos) place->second.push_back(i);
    // When the sentence has words the notes name, the quotation must stand in a note that also
    // holds at least one of them. This catches a real quotation given to the wrong source. A
    // quotation found in no note fails here as well.
    const bool tenue = std::any_of(place->second.begin(), place->second.end(), [&](std::size_t i) {
      return auteurs.empty() || std::any_of(auteurs.begin(), auteurs.end(), [&](const std::string& a) {
               return notes.plies[i].find(a) != std::string::npos;
             });
    });
    if (!tenue) return true;
  }
  return false;
}

}  // namespace

// With no notes, any significant number condemns its sentence, apart from marked estimates when
// `estimations` is set.
std::vector<std::string> phrases_trahies(std::string_view texte, const std::vector<std::string_view>& notes,
                                         bool estimations) {
  const Notes lues = lire_les_notes(notes);
  std::vector<std::string> trahies;
  for (auto& phrase : phrases(texte)) {
    bool trahie = false;
    for (const auto& c : nombre_de_phrase().toutes(phrase, true)) {
      if (nombre_trahi(phrase, lire_nombre(phrase, c), lues, estimations)) {
        // One unsupported number is enough, so the remaining ones are not read.
        trahie = true;
        break;
      }
    }
    if (!trahie && !estimations) trahie = nom_ou_citation_trahi(phrase, lues);
    // The sentence is moved out, which is possible because nothing reads it after this point.
    if (trahie) trahies.push_back(std::move(phrase));
  }
  return trahies;
}

std::vector<std::string> phrases_trahies(std::string_view texte, const std::vector<std::string>& notes,
                                         bool estimations) {
  // The views refer to strings owned by the caller, which stay alive for the whole call.
  return phrases_trahies(texte, std::vector<std::string_view>(notes.begin(), notes.end()), estimations);
}

}  // namespace orvalin::guided::domain
