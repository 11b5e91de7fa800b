/*
 * Turns the model's JSON choices into ready document blocks, keeping only what a numbered note
 * bears out. Each public builder runs its worker in `formes` through `ou_repli`, so a standard
 * exception becomes an empty result or the unchanged blocks. The timeline, key-figure and summary
 * workers read fields with `champ`, `texte_de` and `entier_de`, find the note through
 * `NotesOffertes`, then test lengths, hollow wording and agreement with the note. The summary
 * passes its surviving rows on to the same table guard that callers reach directly. The attention
 * worker differs: it moves chosen sentences between existing blocks and reads no notes.
 */
#include "guided/domain/document_formes.hpp"

// Only for PCRE2_MATCH_INVALID_UTF, given to the shared pattern wrapper.
#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 8
#endif
#include <pcre2.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "documents/documents.hpp"
#include "guided/domain/document_faits.hpp"
#include "guided/domain/document_texte.hpp"
#include "guided/domain/points.hpp"
#include "kernel/kernel.hpp"

namespace orvalin::guided::domain {

// Named, so that a unity batch joining this file to the domain's others sees
// no two helpers of one name.
namespace formes {
namespace {

using commun::Json;
using commun::JsonOrdonne;
using langues::Langue;

// The schema's longest timeline date (`EvenementAccepte.date`).
constexpr std::size_t DATE_MAX = 24;
// Where the start of a note is cut when it makes the label: before position
// 89, at a space past position 45 when there is one.
constexpr std::size_t COUPE_DU_LIBELLE = LIBELLE_FRISE - 1;
constexpr std::size_t ESPACE_MIN_DU_LIBELLE = 45;

std::size_t longueur(std::string_view texte) { return commun::longueur_utf8(texte); }

// White-space runs as one space, the ends trimmed, stray bytes as U+FFFD: the
// form every text the model wrote is read in, and a block can always be
// written out as JSON.
std::string reduit(std::string_view texte) {
  // Decoding comes first so that the loop walks valid UTF-8 and whole characters can be copied by
  // byte range.
  const std::string propre = commun::decoder_utf8(texte);
  std::string sortie;
  sortie.reserve(propre.size());
  bool blanc = false;
  for (std::size_t i = 0; i < propre.size();) {
    const std::size_t debut = i;
    const char32_t c = point_suivant(propre, i);
    if (est_blanc(c)) {
      // A run is only remembered here and written before the next visible character. Leading
      // blanks are lost because the output is still empty, trailing ones because nothing follows
      // them.
      blanc = !sortie.empty();
      continue;
    }
    if (blanc) sortie.push_back(' ');
    blanc = false;
    sortie.append(propre, debut, i - debut);
  }
  return sortie;
}

// A field of the model's answer as text: a string, or a number as written;
// anything else (null, a boolean, an object, a list) is no text.
std::string texte_de(const Json& v) {
  if (v.is_string()) return reduit(v.get_ref<const std::string&>());
  if (v.is_number()) return v.dump();
  return {};
}

// A missing key, a non-object and a JSON null all read as null, so callers can test the result
// without first checking the shape of the model's answer. The reference points into `objet`, or to
// a shared static null, and must not outlive it.
const Json& champ(const Json& objet, const char* cle) {
  static const Json rien;
  if (!objet.is_object()) return rien;
  const auto place = objet.find(cle);
  return place == objet.end() ? rien : *place;
}

// A note number: a JSON whole number only ("3", 3.5, null are none).
std::optional<std::int64_t> entier_de(const Json& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    // Past the signed maximum the cast would turn the number negative, and it could then name a
    // wrong note.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

// The accent fold: case fold, NFKD, combining marks dropped; other non-ASCII
// letters stay.
std::string pli(std::string_view texte) {
  UErrorCode code = U_ZERO_ERROR;
  // The instance belongs to ICU and is shared, so it is never deleted here.
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(code);
  if (U_FAILURE(code)) throw std::runtime_error("normalisation NFKD indisponible");
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(texte.data(), static_cast<int32_t>(texte.size())));
  // Case goes first, then marks: "É" folds to "é", decomposes to "e" plus U+0301, and comes out as
  // "e". Both sides of a comparison must pass through this function, or accented words would not
  // meet.
  u.foldCase();
  const icu::UnicodeString decompose = nfkd->normalize(u, code);
  if (U_FAILURE(code)) throw std::runtime_error("normalisation NFKD impossible");
  icu::UnicodeString sans_marques;
  // `moveIndex32` steps by code point; a plain increment would split characters stored as
  // surrogate pairs.
  for (int32_t i = 0; i < decompose.length(); i = decompose.moveIndex32(i, 1)) {
    const UChar32 c = decompose.char32At(i);
    if ((U_GET_GC_MASK(c) & U_GC_M_MASK) == 0) sans_marques.append(c);
  }
  std::string sortie;
  sans_marques.toUTF8String(sortie);
  return sortie;
}

// The words of a folded text longer than MOT_SIGNIFIANT.
std::vector<std::string_view> mots_signifiants(std::string_view plie) {
  // The views point into `plie`, so the folded string must stay alive as long as the words are
  // used.
  std::vector<std::string_view> mots;
  std::size_t i = 0, debut = 0, n = 0;
  const auto finir = [&](std::size_t fin) {
    // Length is counted in code points, and the limit itself is too short: "taux" (4) is kept,
    // "les" (3) is ignored.
    if (n > MOT_SIGNIFIANT) mots.push_back(plie.substr(debut, fin - debut));
    n = 0;
  };
  while (i < plie.size()) {
    const std::size_t ici = i;
    const char32_t c = point_suivant(plie, i);
    if (est_de_mot(c)) {
      if (n == 0) debut = ici;
      ++n;
    } else {
      finir(ici);
    }
  }
  // The end of the text closes the last word, which no separator follows.
  finir(plie.size());
  return mots;
}

bool mots_dans_la_note(std::string_view texte, std::string_view note_pliee) {
  // The text is folded here, but the note must already have been folded by `pli`. Words are sought
  // as substrings, so "vente" is found in "ventes". A text with no word long enough passes, since
  // there is nothing to refuse; `a_un_chiffre_ou_un_mot` covers that case for comparisons.
  const std::string plie = pli(texte);
  const auto mots = mots_signifiants(plie);
  return std::all_of(mots.begin(), mots.end(),
                     [&](std::string_view m) { return note_pliee.find(m) != std::string_view::npos; });
}

bool creuse_ou_leve(std::string_view texte, Langue langue) {
  for (const char* chemin : {"documents.creuses", "documents.restes"})
    for (const auto& motif : langues::motifs_pour(chemin, langue, Langue::FR))
      if (motif->trouve_dans(texte)) return true;
  return false;
}

bool trahie(std::string_view texte, std::string_view note) {
  return !phrases_trahies(texte, std::vector<std::string_view>{note}).empty();
}

bool significatif(std::string_view texte) { return !kernel::nombres_sans_source(texte, "").empty(); }

// --- Full dates -----------------------------------------------------------------

// Day/month/year, ISO, then a day, a month word and a year; at most one of
// them can match at a given place. Invalid bytes match nothing, so a note cut
// from a damaged file is read as it stands.
const commun::Motif& motif_de_date() {
  // The look-arounds keep a date from being cut out of a longer digit string: "12/03/2024/5" gives
  // none. `\s+` also crosses line breaks, which is why the timeline reduces the white space of the
  // text it shows. `date_du_motif` reads the groups by position, so adding or moving a capturing
  // group means changing its indexes too.
  static const commun::Motif motif(
      "(?<![0-9/.\\-])([0-9]{1,2})/([0-9]{1,2})/([0-9]{4})(?![0-9/])"
      "|(?<![0-9\\-])([0-9]{4})-([0-9]{2})-([0-9]{2})(?![0-9\\-])"
      "|(?<![0-9])([0-9]{1,2})(?i:er|st|nd|rd|th)?\\s+(\\p{L}+)\\.?,?\\s+([0-9]{4})(?![0-9])",
      PCRE2_MATCH_INVALID_UTF);
  return motif;
}

// Every month name and short name of the shipped languages, folded, with the
// short names' trailing points dropped.
std::unordered_map<std::string, unsigned> lire_les_mois() {
  std::unordered_map<std::string, unsigned> mois;
  for (const Langue l : langues::LANGUES_LIVREES)
    for (const char* chemin : {"livrables.mois", "livrables.mois_abreges"}) {
      const auto noms = langues::liste(l, chemin);
      for (std::size_t k = 0; k < noms.size() && k < 12; ++k) {
        // The keys are folded exactly as `date_du_motif` folds the word it looks up. A short name
        // such as "févr." is stored as "fevr", because the pattern leaves the point outside the
        // month group.
        std::string nom = pli(noms[k]);
        while (!nom.empty() && nom.back() == '.') nom.pop_back();
        // `emplace` keeps the first entry, so a spelling shared by two languages keeps the month
        // number of the language read first.
        if (!nom.empty()) mois.emplace(std::move(nom), static_cast<unsigned>(k + 1));
      }
    }
  return mois;
}

const std::unordered_map<std::string, unsigned>& mois_connus() {
  // Built on the first lookup and then shared. If reading the names throws, the static stays unset
  // and the next call tries again.
  static const auto mois = lire_les_mois();
  return mois;
}

// The value of the pattern's digits (at most four: no overflow, no failure).
unsigned valeur_des_chiffres(std::string_view chiffres) {
  unsigned v = 0;
  for (const char c : chiffres) v = v * 10 + static_cast<unsigned>(c - '0');
  return v;
}

std::optional<std::chrono::year_month_day> du_calendrier(unsigned a, unsigned m, unsigned j) {
  // The four-digit pattern lets "0000" through; it is refused here, and `ok()` then refuses days
  // such as 31 February.
  if (a < 1) return std::nullopt;
  const std::chrono::year_month_day d{std::chrono::year{static_cast<int>(a)}, std::chrono::month{m}, std::chrono::day{j}};
  if (!d.ok()) return std::nullopt;
  return d;
}

std::optional<std::chrono::year_month_day> date_du_motif(std::string_view texte, const commun::Correspondance& c) {
  // Indexes start at 0 for the first capturing group: 0 to 2 hold day, month, year; 3 to 5 hold
  // year, month, day; 6 to 8 hold day, month word, year. Only the groups of the alternative that
  // matched are set, so the first group of each tells which one it was.
  const auto g = [&](std::size_t i) {
    return valeur_des_chiffres(texte.substr(c.groupes[i]->first, c.groupes[i]->second - c.groupes[i]->first));
  };
  if (c.groupes[0]) return du_calendrier(g(2), g(1), g(0));
  if (c.groupes[3]) return du_calendrier(g(3), g(4), g(5));
  const auto [debut, fin] = *c.groupes[7];
  const auto mois = mois_connus().find(pli(texte.substr(debut, fin - debut)));
  // The pattern accepts any word between a day and a year, so "12 articles 2024" gets this far and
  // is refused for want of a month.
  if (mois == mois_connus().end()) return std::nullopt;
  return du_calendrier(g(8), mois->second, g(6));
}

std::optional<DatePleine> date_ou_leve(std::string_view texte) {
  const auto& motif = motif_de_date();
  // A date the calendar refuses does not end the search. In "45/45/2024, puis 05/03/2024" the
  // first match is rejected, the scan resumes one byte after its start, and 5 March 2024 is
  // returned.
  for (std::size_t depuis = 0; depuis <= texte.size();) {
    const auto c = motif.premiere(texte, depuis, true);
    if (!c) return std::nullopt;
    if (const auto d = date_du_motif(texte, *c)) return DatePleine{*d, std::string(texte.substr(c->debut, c->fin - c->debut))};
    // A match starts with a digit: one byte on is a character boundary.
    depuis = c->debut + 1;
  }
  return std::nullopt;
}

// --- The notes offered ----------------------------------------------------------

bool espace_de_nombre(char32_t c) { return c == ' ' || c == '\t' || c == 0xA0 || c == 0x202F || c == 0x2009; }

// Lets "1 250" in a value meet "1250" in a note, whatever space groups the digits. Only horizontal
// spaces go: line breaks stay, so figures on two lines are not joined.
std::string sans_espaces(std::string_view texte) {
  std::string sortie;
  sortie.reserve(texte.size());
  for (std::size_t i = 0; i < texte.size();) {
    const std::size_t debut = i;
    if (!espace_de_nombre(point_suivant(texte, i))) sortie.append(texte, debut, i - debut);
  }
  return sortie;
}

// The notes of one call, looked up by number; each one's readings (clean
// text, fold, date, text without spaces) made once, when first needed.
class NotesOffertes {
 public:
  // Keeps a reference to `notes`, which must outlive this object. When two notes carry the same
  // number, `try_emplace` keeps the first and the second can never be chosen.
  explicit NotesOffertes(const std::vector<VueDeNote>& notes) : notes_(notes), lues_(notes.size()) {
    for (std::size_t i = 0; i < notes.size(); ++i) rangs_.try_emplace(notes[i].numero, i);
  }

  // Counts distinct note numbers, not records, so it equals the number of notes that a choice can
  // really reach.
  std::size_t nombre() const { return rangs_.size(); }

  // Gives the note's index in the vector, which the other methods take without checking. Anything
  // that is not a whole number, or is not the number of an offered note, gives none.
  std::optional<std::size_t> rang(const Json& note) const {
    const auto numero = entier_de(note);
    if (!numero) return std::nullopt;
    const auto place = rangs_.find(*numero);
    if (place == rangs_.end()) return std::nullopt;
    return place->second;
  }

  std::int64_t numero(std::size_t rang) const { return notes_[rang].numero; }

  // The reference returned stays valid for the life of the object, because `lues_` is sized once
  // and a text, once read, is not replaced.
  const std::string& texte(std::size_t rang) {
    auto& l = lues_[rang];
    if (!l.texte) l.texte = commun::decoder_utf8(notes_[rang].texte);
    return *l.texte;
  }
  const std::string& pliee(std::size_t rang) {
    auto& l = lues_[rang];
    if (!l.pliee) l.pliee = pli(texte(rang));
    return *l.pliee;
  }
  const std::string& sans_espaces(std::size_t rang) {
    auto& l = lues_[rang];
    // The qualifier is needed: inside the class the bare name would mean this method, not the
    // helper of the namespace.
    if (!l.sans_espaces) l.sans_espaces = formes::sans_espaces(texte(rang));
    return *l.sans_espaces;
  }
  const std::optional<DatePleine>& date(std::size_t rang) {
    auto& l = lues_[rang];
    // A separate flag, because an empty `date` could mean either "not read yet" or "read, and the
    // note has no date". Without it an undated note would be scanned again for each choice naming
    // it.
    if (!l.date_lue) {
      l.date = date_ou_leve(texte(rang));
      l.date_lue = true;
    }
    return l.date;
  }

 private:
  struct Lue {
    std::optional<std::string> texte, pliee, sans_espaces;
    std::optional<DatePleine> date;
    bool date_lue = false;
  };
  const std::vector<VueDeNote>& notes_;
  std::unordered_map<std::int64_t, std::size_t> rangs_;
  std::vector<Lue> lues_;
};

// --- Timeline -------------------------------------------------------------------

// The start of the note, when the model's label cannot stand.
std::string debut_de_note(std::string_view note) {
  const std::string texte = reduit(note);
  if (longueur(texte) <= LIBELLE_FRISE) return texte;
  // The cut leaves room for the ellipsis: 89 code points plus "…" make the 90 allowed. When the
  // last space has 45 code points or fewer before it, the text is cut inside a word, so that one
  // very long word does not leave a tiny label.
  std::string_view tete = commun::premiers_points(texte, COUPE_DU_LIBELLE);
  if (const std::size_t espace = tete.rfind(' ');
      espace != std::string_view::npos && longueur(tete.substr(0, espace)) > ESPACE_MIN_DU_LIBELLE)
    tete = tete.substr(0, espace);
  // Keeps the label from ending in ", …" or ": …".
  while (!tete.empty() && (tete.back() == ' ' || tete.back() == ',' || tete.back() == ';' || tete.back() == ':'))
    tete.remove_suffix(1);
  return std::string(tete) + "…";
}

// `ecrite` is the date as the note words it and is what the reader sees; `date` serves only to
// order the events.
struct Evenement {
  std::chrono::year_month_day date;
  std::string ecrite;
  std::string libelle;
};

std::optional<JsonOrdonne> frise_ou_leve(const std::vector<VueDeNote>& notes, const Json& choix, Langue langue) {
  if (!choix.is_array()) return std::nullopt;
  // A choice is dropped when its note is unknown, already used or undated, but a bad label never
  // costs the event: the start of the note takes its place.
  NotesOffertes offertes(notes);
  std::vector<Evenement> evenements;
  std::unordered_set<std::size_t> prises;
  for (const Json& c : choix) {
    // Every note gave its event: no later choice can be kept.
    if (prises.size() == offertes.nombre()) break;
    const auto rang = offertes.rang(champ(c, "note"));
    if (!rang || prises.contains(*rang)) continue;
    const auto& date = offertes.date(*rang);
    if (!date) continue;
    // A date read across a line break of a PDF note is shown on one line.
    std::string ecrite = reduit(date->ecrite);
    // Tested before the note is marked as used, so a note whose date cannot be shown does not
    // count as having given its event.
    if (longueur(ecrite) > DATE_MAX) continue;
    // One event per note: the first usable choice wins and later ones naming the same note are
    // skipped.
    prises.insert(*rang);
    std::string libelle = texte_de(champ(c, "label"));
    const std::string& note = offertes.texte(*rang);
    if (libelle.empty() || longueur(libelle) > LIBELLE_FRISE || creuse_ou_leve(libelle, langue) || trahie(libelle, note))
      libelle = debut_de_note(note);
    evenements.push_back({date->date, std::move(ecrite), std::move(libelle)});
  }
  if (evenements.size() < FRISE_MIN) return std::nullopt;
  // Stable, so events of the same day stay in the order the model gave them.
  std::stable_sort(evenements.begin(), evenements.end(),
                   [](const Evenement& a, const Evenement& b) { return a.date < b.date; });
  // The cut comes after the sort, so with ten events the two latest go, whatever order the model
  // chose them in.
  if (evenements.size() > FRISE_MAX) evenements.resize(FRISE_MAX);
  JsonOrdonne liste = JsonOrdonne::array();
  for (auto& e : evenements)
    liste.push_back(JsonOrdonne{{"date", std::move(e.ecrite)}, {"label", std::move(e.libelle)}});
  JsonOrdonne bloc = JsonOrdonne::object();
  bloc["type"] = "timeline";
  bloc["events"] = std::move(liste);
  bloc["caption"] = langues::texte(langue, "livrables.chronologie");
  return bloc;
}

// --- Key figures ----------------------------------------------------------------

// A scale word after a digit: the value then reads in thousands, millions…
const commun::Motif& echelle() {
  // The closing look-ahead demands that the unit end there: "12 Md€" has a scale, "12 Mo" has none
  // because a letter follows the M.
  static const commun::Motif motif(
      "[0-9]\\s*(?:k|K|M|Md|Mds|G|B|bn|millions?|milliards?|billions?|thousands?)(?![\\p{L}\\p{N}_])");
  return motif;
}

const commun::Motif& nombre_de_valeur() {
  // A number starts and ends with a digit, so "1 250,5" is a single match and the final point of
  // "12." stays outside it.
  static const commun::Motif motif("[0-9](?:[0-9 \\x{A0}\\x{202F}.,]*[0-9])?");
  return motif;
}

bool chiffre(char c) { return c >= '0' && c <= '9'; }

// Whether `nombre` stands whole in the note without spaces: no digit, point or
// comma before it, no digit and no decimal part after it.
bool tenu_entier(std::string_view nombre, std::string_view note) {
  // All occurrences are tried, since a bad one may come before a good one: in "2012et12%" the "12"
  // inside 2012 is refused for the digit before it, then the second is accepted. A point or comma
  // after the number only counts when a digit follows, so the end of a sentence does no harm.
  for (std::size_t k = note.find(nombre); k != std::string_view::npos; k = note.find(nombre, k + 1)) {
    const std::size_t fin = k + nombre.size();
    const bool avant = k > 0 && (chiffre(note[k - 1]) || note[k - 1] == '.' || note[k - 1] == ',');
    const bool apres = fin < note.size() &&
                       (chiffre(note[fin]) ||
                        ((note[fin] == '.' || note[fin] == ',') && fin + 1 < note.size() && chiffre(note[fin + 1])));
    if (!avant && !apres) return true;
  }
  return false;
}

// Without a scale, every number of the value is one the note writes whole:
// "12" is refused against "12,4 %", "1 250" against "1 250 300 €".
bool entiers_tenus(std::string_view valeur, std::string_view note_sans_espaces) {
  // A scaled value may be written quite differently in the note, as "1,2 M" for 1 200 000, so a
  // search for its digits would wrongly refuse it. `chiffres_ou_leve` still submits such a value
  // to `nombres_sans_source`.
  if (echelle().trouve_dans(valeur)) return true;
  for (const auto& c : nombre_de_valeur().toutes(valeur))
    if (!tenu_entier(sans_espaces(valeur.substr(c.debut, c.fin - c.debut)), note_sans_espaces)) return false;
  return true;
}

bool a_un_chiffre_ou_un_mot(std::string_view texte) {
  // A comparison such as "vs" has no number to source and no word long enough to look up, so it
  // would pass both other tests without having been compared with anything.
  return std::any_of(texte.begin(), texte.end(), chiffre) || !mots_signifiants(pli(texte)).empty();
}

std::optional<JsonOrdonne> chiffres_ou_leve(const std::vector<VueDeNote>& notes, const Json& choix, Langue langue) {
  if (!choix.is_array()) return std::nullopt;
  NotesOffertes offertes(notes);
  JsonOrdonne items = JsonOrdonne::array();
  // Holds the values as the model wrote them, before grouping. They are added only once a figure
  // is kept, so a refused figure does not block a later one with the same value.
  std::set<std::string> gardees;
  for (const Json& c : choix) {
    // Only the first CHIFFRES_MAX figures are shown.
    if (items.size() == CHIFFRES_MAX) break;
    const auto rang = offertes.rang(champ(c, "note"));
    if (!rang) continue;
    const std::string valeur = texte_de(champ(c, "value"));
    const std::string libelle = texte_de(champ(c, "label"));
    if (valeur.empty() || libelle.empty() || gardees.contains(valeur)) continue;
    if (longueur(valeur) > VALEUR_MAX || longueur(libelle) > LIBELLE_CHIFFRE) continue;
    // The schema bounds the value as shown: its separators count.
    std::string montree = groupe(valeur, langue);
    // A second length test because grouping adds characters: "1234567890" has the 10 allowed, but
    // comes out with three separators as 13 and is refused.
    if (longueur(montree) > VALEUR_MAX) continue;
    // Value and label must both stand or the whole figure is dropped; a failing comparison is
    // merely left out further down.
    if (!mots_dans_la_note(libelle, offertes.pliee(*rang)) || creuse_ou_leve(libelle, langue)) continue;
    if (!entiers_tenus(valeur, offertes.sans_espaces(*rang))) continue;
    const std::string& note = offertes.texte(*rang);
    // Two separate demands: the value must contain a significant number at all, and the note must
    // be a source for each number the kernel finds in it.
    if (!significatif(valeur) || !kernel::nombres_sans_source(valeur, note).empty()) continue;
    JsonOrdonne item = {{"value", std::move(montree)}, {"label", libelle}};
    const std::string comparaison = texte_de(champ(c, "comparison"));
    if (!comparaison.empty() && longueur(comparaison) <= COMPARAISON_MAX &&
        kernel::nombres_sans_source(comparaison, note).empty() && mots_dans_la_note(comparaison, offertes.pliee(*rang)) &&
        a_un_chiffre_ou_un_mot(comparaison) && !creuse_ou_leve(comparaison, langue))
      item["comparison"] = comparaison;
    items.push_back(std::move(item));
    gardees.insert(valeur);
  }
  if (items.size() < CHIFFRES_MIN) return std::nullopt;
  JsonOrdonne bloc = JsonOrdonne::object();
  bloc["type"] = "key_figures";
  bloc["items"] = std::move(items);
  return bloc;
}

// --- Tables ---------------------------------------------------------------------

// A cell holding something other than white space.
bool remplie(std::string_view texte) {
  for (std::size_t i = 0; i < texte.size();)
    if (!est_blanc(point_suivant(texte, i))) return true;
  return false;
}

std::optional<JsonOrdonne> tableau_ou_leve(const std::vector<std::string>& colonnes,
                                           const std::vector<std::vector<std::string>>& lignes, Langue langue) {
  const std::size_t n = colonnes.size();
  if (n == 0) return std::nullopt;
  std::vector<std::vector<std::string>> normales;
  for (const auto& ligne : lignes) {
    // The first cell is read without a further test just below, so rows with no cells must leave
    // here.
    if (ligne.empty()) continue;
    // The first column names the row: it is copied even when hollow, and is not counted in the
    // filling tests below. Later cells that are missing, blank or hollow become empty and surplus
    // ones are ignored, so each normalised row has exactly `n` cells.
    std::vector<std::string> cases{commun::decoder_utf8(ligne[0])};
    for (std::size_t k = 1; k < n; ++k) {
      const bool garde = k < ligne.size() && remplie(ligne[k]) && !creuse_ou_leve(commun::decoder_utf8(ligne[k]), langue);
      cases.push_back(garde ? commun::decoder_utf8(ligne[k]) : std::string());
    }
    normales.push_back(std::move(cases));
  }
  if (normales.empty()) return std::nullopt;
  std::vector<std::size_t> utiles{0};
  for (std::size_t k = 1; k < n; ++k) {
    const auto remplies = std::count_if(normales.begin(), normales.end(), [&](const auto& l) { return remplie(l[k]); });
    // A column stays when at least half its rows are filled: 2 of 4 is enough, 2 of 5 is not (4 <
    // 5).
    if (2 * static_cast<std::size_t>(remplies) >= normales.size()) utiles.push_back(k);
  }
  std::vector<std::size_t> gardees = utiles;
  // If no column but the first is filled enough, all are put back and the overall ratio below
  // decides alone. A table that has a single column ends with none, since each of its rows counts
  // zero filled cells.
  if (gardees.size() < 2) {
    gardees.clear();
    for (std::size_t k = 0; k < n; ++k) gardees.push_back(k);
  }
  std::vector<std::vector<std::string>> restantes;
  std::size_t cases = 0, remplies = 0;
  for (auto& ligne : normales) {
    std::vector<std::string> r;
    std::size_t pleines = 0;
    for (const std::size_t k : gardees) {
      if (k > 0 && remplie(ligne[k])) ++pleines;
      // Cells are moved out, even for a row dropped just after; `normales` must not be read again
      // past this loop.
      r.push_back(std::move(ligne[k]));
    }
    if (pleines == 0) continue;
    cases += gardees.size() - 1;
    remplies += pleines;
    restantes.push_back(std::move(r));
  }
  // The remaining rows must be at least half filled, first column aside. Three rows and three
  // columns make 6 cells to fill: 3 filled pass, 2 do not (4 < 6).
  if (restantes.empty() || 2 * remplies < cases) return std::nullopt;
  JsonOrdonne titres = JsonOrdonne::array();
  for (const std::size_t k : gardees) titres.push_back(commun::decoder_utf8(colonnes[k]));
  JsonOrdonne rangs = JsonOrdonne::array();
  for (auto& r : restantes) {
    JsonOrdonne rang = JsonOrdonne::array();
    // A blank first cell shows the dash too, not only those emptied above.
    for (auto& c : r) rang.push_back(remplie(c) ? std::move(c) : std::string(CASE_VIDE));
    rangs.push_back(std::move(rang));
  }
  JsonOrdonne bloc = JsonOrdonne::object();
  bloc["type"] = "table";
  bloc["columns"] = std::move(titres);
  bloc["rows"] = std::move(rangs);
  return bloc;
}

// A summary text longer than its limit is emptied, never cut.
std::string borne(std::string texte, std::size_t maximum) {
  if (longueur(texte) > maximum) texte.clear();
  return texte;
}

std::optional<TableDeSynthese> synthese_ou_leve(const std::vector<VueDeNote>& notes, const Json& lu, Langue langue) {
  if (!lu.is_object()) return std::nullopt;
  const Json& colonnes = champ(lu, "columns");
  const Json& rangs = champ(lu, "rows");
  if (!colonnes.is_array() || !rangs.is_array()) return std::nullopt;
  std::vector<std::string> titres;
  for (const Json& t : colonnes) {
    // Columns beyond the limit are ignored, not a reason to refuse the table.
    if (titres.size() == SYNTHESE_COLONNES) break;
    titres.push_back(borne(texte_de(t), COLONNE));
  }
  // A hollow column title would show as a heading: it counts as empty.
  if (titres.size() < 2 || std::any_of(titres.begin(), titres.end(), [&](const std::string& t) {
        return t.empty() || creuse_ou_leve(t, langue);
      }))
    return std::nullopt;
  NotesOffertes offertes(notes);
  std::vector<std::vector<std::string>> lignes;
  std::vector<std::int64_t> numeros;
  std::unordered_set<std::size_t> prises;
  // The limit counts rows read, not rows kept: a refused row uses up one of the eight places.
  for (std::size_t i = 0; i < rangs.size() && i < SYNTHESE_MAX; ++i) {
    const Json& r = rangs[i];
    if (!r.is_object()) continue;
    const auto rang = offertes.rang(champ(r, "note"));
    if (!rang || prises.contains(*rang)) continue;
    std::vector<std::string> cases;
    if (const Json& lues = champ(r, "cells"); lues.is_array())
      for (const Json& c : lues) {
        if (cases.size() == titres.size()) break;
        cases.push_back(borne(texte_de(c), SYNTHESE_CASE));
      }
    // A row with too few cells is filled up with empty ones, so that the indexes below, and
    // `cases[0]` first of all, exist.
    cases.resize(titres.size());
    const std::string& note = offertes.texte(*rang);
    // The first cell carries the row: if it is empty, hollow or at odds with the note, the row
    // goes. The note is not yet marked as used, so a later row may still be read for it.
    if (cases[0].empty() || creuse_ou_leve(cases[0], langue) || trahie(cases[0], note)) continue;
    for (std::size_t k = 1; k < cases.size(); ++k)
      if (!cases[k].empty() && trahie(cases[k], note)) cases[k].clear();
    prises.insert(*rang);
    lignes.push_back(std::move(cases));
    numeros.push_back(offertes.numero(*rang));
  }
  if (lignes.size() < SYNTHESE_MIN) return std::nullopt;
  auto tableau = tableau_ou_leve(titres, lignes, langue);
  // Counted again because the table guard may have dropped rows that had nothing left beside their
  // first cell.
  if (!tableau || (*tableau)["rows"].size() < SYNTHESE_MIN) return std::nullopt;
  std::set<std::string> premieres;
  for (const auto& r : (*tableau)["rows"]) premieres.insert(r[0].get<std::string>());
  TableDeSynthese s{std::move(*tableau), {}};
  for (std::size_t i = 0; i < lignes.size(); ++i)
    if (premieres.contains(lignes[i][0])) s.notes.push_back(numeros[i]);
  // An unusable title only leaves the table without a caption.
  if (const std::string titre = borne(texte_de(champ(lu, "title")), SYNTHESE_TITRE);
      !titre.empty() && !creuse_ou_leve(titre, langue))
    s.tableau["caption"] = titre;
  return s;
}

// --- Points of attention --------------------------------------------------------

std::string genre_de(const JsonOrdonne& bloc) {
  // A block that is no object, or whose type is missing or not a string, gets an empty kind, which
  // matches none of the kinds tested and so passes through unchanged.
  if (!bloc.is_object()) return {};
  const auto place = bloc.find("type");
  return place != bloc.end() && place->is_string() ? place->get<std::string>() : std::string();
}

std::vector<JsonOrdonne> points_ou_leve(const std::vector<JsonOrdonne>& blocs, const std::vector<std::string>& choisies,
                                        Langue langue) {
  // Sentences are compared for exact equality after white-space reduction; a chosen sentence
  // worded differently from the block's own moves nothing.
  std::set<std::string> cherchees;
  for (const auto& c : choisies)
    if (auto r = reduit(c); !r.empty()) cherchees.insert(std::move(r));
  // Where each block's section ends: the next heading, or the end.
  std::vector<std::size_t> fins(blocs.size());
  // Walks backwards, carrying the position of the nearest heading after each block. For heading,
  // paragraph, heading, paragraph the ends are 2, 2, 4, 4: a heading belongs to the section it
  // opens.
  for (std::size_t i = blocs.size(), fin = blocs.size(); i-- > 0;) {
    fins[i] = fin;
    if (genre_de(blocs[i]) == "heading") fin = i;
  }
  std::vector<JsonOrdonne> copies;
  copies.reserve(blocs.size());
  // Keyed by section end, the index in the block list before which that section's callout goes.
  std::map<std::size_t, std::vector<std::string>> rassemblees;
  const auto rassembler = [&](std::size_t i, std::string phrase) {
    auto& a = rassemblees[fins[i]];
    // A sentence found twice in one section leaves both places but appears once in the callout.
    if (std::find(a.begin(), a.end(), phrase) == a.end()) a.push_back(std::move(phrase));
  };
  for (std::size_t i = 0; i < blocs.size(); ++i) {
    JsonOrdonne copie = blocs[i];
    const std::string genre = genre_de(copie);
    if (genre == "paragraph" && copie.contains("text") && copie["text"].is_string()) {
      std::vector<std::string> restent;
      bool sorties = false;
      for (auto& p : phrases(copie["text"].get<std::string>())) {
        if (cherchees.contains(p)) {
          sorties = true;
          rassembler(i, std::move(p));
        } else {
          restent.push_back(std::move(p));
        }
      }
      // The text is rebuilt only when a sentence has left; other paragraphs keep their exact
      // original spacing.
      if (sorties) copie["text"] = commun::joindre(restent, " ");
    } else if (genre == "list" && copie.contains("items") && copie["items"].is_array()) {
      JsonOrdonne restent = JsonOrdonne::array();
      for (auto& item : copie["items"]) {
        if (item.is_string())
          if (std::string r = reduit(item.get<std::string>()); cherchees.contains(r)) {
            rassembler(i, std::move(r));
            continue;
          }
        restent.push_back(std::move(item));
      }
      copie["items"] = std::move(restent);
    }
    // Blocks are copied one for one, even when now empty, because the section ends count positions
    // in the original list.
    copies.push_back(std::move(copie));
  }
  // Inserting from the last section to the first keeps the smaller positions right: with callouts
  // due at 2 and 4, starting at 2 would shift the other one to 5.
  for (auto place = rassemblees.rbegin(); place != rassemblees.rend(); ++place) {
    const auto& points = place->second;
    // A single point is shown as plain text; several become one bulleted line each.
    std::string texte = points.size() == 1 ? points.front() : std::string();
    if (points.size() > 1)
      for (std::size_t k = 0; k < points.size(); ++k) texte += (k ? "\n• " : "• ") + points[k];
    JsonOrdonne encadre = JsonOrdonne::object();
    encadre["type"] = "callout";
    encadre["text"] = std::move(texte);
    encadre["title"] = langues::texte(langue, points.size() == 1 ? "livrables.attention" : "livrables.attentions");
    encadre["role"] = std::string(documents::ROLE_ATTENTION);
    copies.insert(copies.begin() + static_cast<std::ptrdiff_t>(place->first), std::move(encadre));
  }
  // Has to come after the insertions, which rely on the original positions. It also removes
  // paragraphs and lists that arrived empty or without their content field, not only those just
  // emptied.
  std::erase_if(copies, [](const JsonOrdonne& b) {
    const std::string genre = genre_de(b);
    if (genre == "paragraph") {
      const auto t = b.find("text");
      return t == b.end() || (t->is_string() && t->get_ref<const std::string&>().empty());
    }
    if (genre == "list") {
      const auto items = b.find("items");
      return items == b.end() || (items->is_array() && items->empty());
    }
    return false;
  });
  return copies;
}

// A failure at the module's edge gives the fallback, never an exception.
template <typename T, typename F>
T ou_repli(T repli, F&& calcul) {
  // Only exceptions derived from `std::exception` become the fallback; anything else thrown still
  // goes through.
  try {
    return calcul();
  } catch (const std::exception&) {
    return repli;
  }
}

}  // namespace
}  // namespace formes

// When the patterns cannot be read every text counts as hollow.
bool creuse(std::string_view texte, langues::Langue langue) {
  return formes::ou_repli(true, [&] { return formes::creuse_ou_leve(commun::decoder_utf8(texte), langue); });
}

std::string pli_des_accents(std::string_view texte) { return formes::pli(commun::decoder_utf8(texte)); }

std::string blancs_reduits(std::string_view texte) { return formes::reduit(texte); }

std::optional<DatePleine> date_lue(std::string_view texte) {
  // The text is passed as it came, without decoding, because the pattern copes with invalid bytes;
  // `ecrite` is thus an exact slice of it.
  return formes::ou_repli<std::optional<DatePleine>>(std::nullopt, [&] { return formes::date_ou_leve(texte); });
}

bool a_des_chiffres(std::string_view texte) {
  return formes::ou_repli(false, [&] { return formes::significatif(commun::decoder_utf8(texte)); });
}

std::string groupe(std::string_view valeur, langues::Langue langue) {
  // A language absent from the table gets the separator of its first entry.
  std::string_view separateur = SEPARATEURS_DE_MILLIERS[0].second;
  for (const auto& [l, s] : SEPARATEURS_DE_MILLIERS)
    if (l == langue) separateur = s;
  std::string sortie;
  sortie.reserve(valeur.size() + 8);
  for (std::size_t i = 0; i < valeur.size();) {
    // Works byte by byte: the bytes of a multi-byte character are never ASCII digits, so they are
    // copied through unchanged.
    if (!formes::chiffre(valeur[i])) {
      sortie.push_back(valeur[i++]);
      continue;
    }
    std::size_t fin = i;
    while (fin < valeur.size() && formes::chiffre(valeur[fin])) ++fin;
    const std::size_t n = fin - i;
    // Digits after a point or comma are taken as decimals, so "3,14159" is left alone.
    const bool apres_separateur = i > 0 && (valeur[i - 1] == '.' || valeur[i - 1] == ',');
    if (n < 5 || apres_separateur) {
      sortie.append(valeur, i, n);
    } else {
      for (std::size_t k = 0; k < n; ++k) {
        // A separator goes wherever a multiple of three digits remains: for 35000 that is before
        // the third digit (5 - 2 = 3), for 1234567 before the second and the fifth.
        if (k > 0 && (n - k) % 3 == 0) sortie.append(separateur);
        sortie.push_back(valeur[i + k]);
      }
    }
    i = fin;
  }
  return sortie;
}

std::optional<commun::JsonOrdonne> frise(const std::vector<VueDeNote>& notes, const commun::Json& choix,
                                         langues::Langue langue) {
  return formes::ou_repli<std::optional<commun::JsonOrdonne>>(
      std::nullopt, [&] { return formes::frise_ou_leve(notes, choix, langue); });
}

std::optional<commun::JsonOrdonne> chiffres_cles(const std::vector<VueDeNote>& notes, const commun::Json& choix,
                                                 langues::Langue langue) {
  return formes::ou_repli<std::optional<commun::JsonOrdonne>>(
      std::nullopt, [&] { return formes::chiffres_ou_leve(notes, choix, langue); });
}

std::optional<commun::JsonOrdonne> tableau_garde(const std::vector<std::string>& colonnes,
                                                 const std::vector<std::vector<std::string>>& lignes,
                                                 langues::Langue langue) {
  return formes::ou_repli<std::optional<commun::JsonOrdonne>>(
      std::nullopt, [&] { return formes::tableau_ou_leve(colonnes, lignes, langue); });
}

std::optional<TableDeSynthese> synthese(const std::vector<VueDeNote>& notes, const commun::Json& lu,
                                        langues::Langue langue) {
  return formes::ou_repli<std::optional<TableDeSynthese>>(
      std::nullopt, [&] { return formes::synthese_ou_leve(notes, lu, langue); });
}

std::vector<commun::JsonOrdonne> avec_les_points_d_attention(const std::vector<commun::JsonOrdonne>& blocs,
                                                             const std::vector<std::string>& choisies,
                                                             langues::Langue langue) {
  // On a failure nothing moves: the blocks as they came.
  return formes::ou_repli(blocs, [&] { return formes::points_ou_leve(blocs, choisies, langue); });
}

}  // namespace orvalin::guided::domain
