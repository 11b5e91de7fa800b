/*
 * Reads deadlines and dates out of text with regular expressions and writes the sentence that sets
 * an act against a due date. The sentence builder picks one deadline from the rule, takes the
 * first date of each fact, lets the document model compute the due date and the gap, then fills
 * templates of the chosen language. Inner readers let exceptions through, while the public readers
 * and the sentence builder catch std::exception and answer with an empty result. The function that
 * formats a date has no such guard.
 */
#include "guided/domain/document_delais.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <map>
#include <utility>

#include "commun/commun.hpp"
#include "tools/tools.hpp"

namespace orvalin::guided::domain {

namespace {

using documents::Delai;
using documents::Unite;
using langues::Langue;

// The units as the pattern's groups name them, in the order of `Unite`.
constexpr std::array<std::pair<std::string_view, Unite>, 5> UNITES{{{"ouvres", Unite::ouvres},
                                                                    {"ouvrables", Unite::ouvrables},
                                                                    {"francs", Unite::francs},
                                                                    {"jours", Unite::jours},
                                                                    {"mois", Unite::mois}}};

// Reverse lookup in UNITES. The name is also the last part of the key under which mot_d_unite
// finds the word forms, so renaming a table entry changes that key too.
std::string_view nom_d_unite(Unite u) {
  for (const auto& [nom, unite] : UNITES)
    if (unite == u) return nom;
  return "jours";
}

// ISO date standing as a whole word; a mail header's "5 Mar 2024 10:12".
const commun::Motif& date_iso() {
  // The lookarounds refuse a letter or digit on either side, so "12024-03-05" yields nothing
  // instead of a date cut out of a longer number.
  static const commun::Motif motif("(?<![\\p{L}\\p{N}])([0-9]{4})-([0-9]{2})-([0-9]{2})(?![\\p{L}\\p{N}])");
  return motif;
}

const commun::Motif& date_d_en_tete() {
  // The time after the year is required, so "5 Mar 2024" alone does not match here. The lookbehind
  // stops "115 Mar 2024 10:12" from being read as the 15th.
  static const commun::Motif motif(
      "(?i)(?<![0-9])([0-9]{1,2}) (jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec) ([0-9]{4}) [0-9]{2}:[0-9]{2}");
  return motif;
}

// The index gives the month number: "mar" is at index 2, hence month 3. Keep the order, and keep
// the same words in the pattern above.
constexpr std::array<std::string_view, 12> ABREVIATIONS_ANGLAISES{"jan", "feb", "mar", "apr", "may", "jun",
                                                                  "jul", "aug", "sep", "oct", "nov", "dec"};

// Succeeds when the whole string is one number. Empty input, trailing characters and a value too
// large for the type give nullopt.
template <typename Entier>
std::optional<Entier> entier(std::string_view chiffres) {
  Entier v{};
  const auto r = std::from_chars(chiffres.data(), chiffres.data() + chiffres.size(), v);
  if (r.ec != std::errc() || r.ptr != chiffres.data() + chiffres.size()) return std::nullopt;
  return v;
}

// The leading digits of a day ("1er", "3rd").
std::optional<unsigned> jour(std::string_view texte) {
  std::size_t n = 0;
  while (n < texte.size() && texte[n] >= '0' && texte[n] <= '9') ++n;
  // "1er" leaves "1". Text without a leading digit leaves an empty string, which entier refuses.
  return entier<unsigned>(texte.substr(0, n));
}

// Takes optionals so that callers can pass parse results straight in: one unreadable part makes
// the whole date absent.
std::optional<std::chrono::year_month_day> date(std::optional<int> a, std::optional<unsigned> m,
                                                std::optional<unsigned> j) {
  if (!a || !m || !j || *a < 1 || *a > 9999) return std::nullopt;
  const std::chrono::year_month_day d{std::chrono::year{*a}, std::chrono::month{*m}, std::chrono::day{*j}};
  // Refuses days the calendar lacks, such as 31 April or 29 February 2023.
  if (!d.ok()) return std::nullopt;
  return d;
}

// Digits are parsed and words are looked up in the language's number table. An overflowing count
// gives nullopt and an unknown word gives 0; delai_de treats both as no deadline.
std::optional<std::int64_t> compte(std::string_view n, Langue langue) {
  const std::string mot = tools::plie(n);
  if (!mot.empty() && std::all_of(mot.begin(), mot.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return entier<std::int64_t>(mot);
  const toml::node& nombres = langues::section(langue, "delais.nombres");
  if (const auto* liste = nombres.as_array())
    for (const auto& paire : *liste) {
      const auto* p = paire.as_array();
      // An entry that is not a two-element array is skipped, so one malformed pair does not hide
      // the others.
      if (!p || p->size() != 2) continue;
      const auto m = p->get(0)->value<std::string>();
      const auto v = p->get(1)->value<std::int64_t>();
      if (m && v && tools::plie(*m) == mot) return *v;
    }
  return 0;
}

std::optional<Delai> delai_de(const commun::Motif& motif, std::string_view texte, const commun::Correspondance& c,
                              Langue langue) {
  const auto n = motif.nomme(texte, c, "n");
  if (!n) return std::nullopt;
  const auto nombre = compte(*n, langue);
  // Also catches the 0 that compte returns for a word missing from the table.
  if (!nombre || *nombre <= 0) return std::nullopt;
  std::optional<std::pair<std::size_t, Unite>> premiere;
  for (const auto& [nom, unite] : UNITES) {
    const auto g = motif.groupe(nom);
    const auto t = motif.nomme(texte, c, nom);
    // When several unit groups captured text, the one with the lowest motif.groupe result wins,
    // whatever its place in UNITES.
    if (g && t && !t->empty() && (!premiere || *g < premiere->first)) premiere = std::make_pair(*g, unite);
  }
  if (!premiere) return std::nullopt;
  return Delai{.n = *nombre, .unite = premiere->second};
}

// Looks at the first match alone: if its count or unit cannot be read, later matches are not
// tried.
std::optional<Delai> delai_lu_ou_leve(std::string_view texte, Langue langue) {
  const auto motif = langues::motif(langue, "delais.delai");
  if (!motif) return std::nullopt;
  const auto c = motif->premiere(texte);
  if (!c) return std::nullopt;
  return delai_de(*motif, texte, *c, langue);
}

// One date with the place it was found, so that the results of four separate scans can be merged
// into text order.
struct DateLue {
  std::size_t position = 0;
  int ordre = 0;  // the kind of pattern, for dates at one position
  std::chrono::year_month_day date;
};

// Runs four scans over the same text (month names, digits, ISO, mail header), then sorts and
// removes repeats. The order of the scans does not decide the order of the result.
std::vector<std::chrono::year_month_day> dates_ou_leve(std::string_view texte, Langue langue, int annee) {
  std::vector<DateLue> lues;
  std::vector<std::string> mois;
  // The index in this list becomes the month number, so the language table must start at January.
  for (const auto& m : langues::liste(langue, "livrables.mois")) mois.push_back(tools::plie(m));
  if (const auto motif = langues::motif(langue, "delais.date_lettres"))
    for (const auto& c : motif->toutes(texte)) {
      auto nom = motif->nomme(texte, c, "m");
      // The second pair of group names, m2 and j2, serves when the first pair captured nothing.
      if (!nom) nom = motif->nomme(texte, c, "m2");
      auto j = motif->nomme(texte, c, "j");
      if (!j) j = motif->nomme(texte, c, "j2");
      if (!nom || !j) continue;
      const auto place = std::find(mois.begin(), mois.end(), tools::plie(*nom));
      if (place == mois.end()) continue;
      const auto a = motif->nomme(texte, c, "a");
      // `annee` fills in only when no year was captured. A captured year that cannot be read drops
      // the date instead of taking the default.
      const auto d = date(a ? entier<int>(*a) : std::optional<int>(annee),
                          static_cast<unsigned>(place - mois.begin() + 1), jour(*j));
      if (d) lues.push_back({c.debut, 0, *d});
    }
  if (const auto motif = langues::motif(langue, "delais.date_chiffres"))
    for (const auto& c : motif->toutes(texte)) {
      const auto j = motif->nomme(texte, c, "j");
      const auto m = motif->nomme(texte, c, "m");
      const auto a = motif->nomme(texte, c, "a");
      // Unlike dates with a month name, a date in digits needs its year in the text; `annee` is
      // not used.
      if (!j || !m || !a) continue;
      if (const auto d = date(entier<int>(*a), entier<unsigned>(*m), entier<unsigned>(*j)))
        lues.push_back({c.debut, 1, *d});
    }
  // Dereferences the group unchecked. That holds for the two patterns used below because their
  // three capture groups are mandatory; an optional group would need a test first.
  const auto groupe = [&](const commun::Correspondance& c, std::size_t i) {
    return texte.substr(c.groupes[i]->first, c.groupes[i]->second - c.groupes[i]->first);
  };
  for (const auto& c : date_iso().toutes(texte))
    if (const auto d = date(entier<int>(groupe(c, 0)), entier<unsigned>(groupe(c, 1)), entier<unsigned>(groupe(c, 2))))
      lues.push_back({c.debut, 2, *d});
  for (const auto& c : date_d_en_tete().toutes(texte)) {
    // The pattern admits just the listed abbreviations, so the search finds one. If the two lists
    // drifted apart, a miss would give month 13, which date refuses.
    const auto m = std::find(ABREVIATIONS_ANGLAISES.begin(), ABREVIATIONS_ANGLAISES.end(), tools::plie(groupe(c, 1)));
    if (const auto d = date(entier<int>(groupe(c, 2)), static_cast<unsigned>(m - ABREVIATIONS_ANGLAISES.begin() + 1),
                            entier<unsigned>(groupe(c, 0))))
      lues.push_back({c.debut, 3, *d});
  }
  // Text order comes first; `ordre` settles dates that different patterns found at the same
  // position.
  std::stable_sort(lues.begin(), lues.end(), [](const DateLue& a, const DateLue& b) {
    return a.position != b.position ? a.position < b.position : a.ordre < b.ordre;
  });
  std::vector<std::chrono::year_month_day> dates;
  // Keeps the first occurrence: dates read as A, B, A come out as A, B. This also merges one date
  // matched by two patterns.
  for (const auto& l : lues)
    if (std::find(dates.begin(), dates.end(), l.date) == dates.end()) dates.push_back(l.date);
  return dates;
}

std::string deux_chiffres(unsigned v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// The singular for a count of 1 or −1, the plural otherwise.
std::string mot_d_unite(Unite u, std::int64_t n, Langue langue) {
  const auto formes = langues::liste(langue, "livrables.delai_unites." + std::string(nom_d_unite(u)));
  // The table must hold exactly two forms, singular then plural; otherwise the internal unit name
  // is written.
  if (formes.size() != 2) return std::string(nom_d_unite(u));
  return n == 1 || n == -1 ? formes[0] : formes[1];
}

}  // namespace

std::optional<Delai> delai_lu(std::string_view texte, Langue langue) {
  try {
    return delai_lu_ou_leve(texte, langue);
  } catch (const std::exception&) {
    // A caller cannot tell a failure from a text that states no deadline.
    return std::nullopt;
  }
}

std::optional<Delai> delai_de_la_regle(std::string_view regle, std::string_view dit, Langue langue) {
  try {
    const auto motif = langues::motif(langue, "delais.delai");
    if (!motif) return std::nullopt;
    std::vector<Delai> delais;
    for (const auto& c : motif->toutes(regle)) {
      // Reads the matched slice again by itself, so text around the match plays no part in the
      // second reading.
      const auto d = delai_lu_ou_leve(regle.substr(c.debut, c.fin - c.debut), langue);
      // Repeats are dropped here, so a rule that states the same deadline twice still counts as
      // having one.
      if (d && std::find(delais.begin(), delais.end(), *d) == delais.end()) delais.push_back(*d);
    }
    // A non-empty wording is binding: if it cannot be read or is not among the rule's deadlines,
    // the answer is none, even when the rule states a single one.
    if (!dit.empty()) {
      const auto d = delai_lu_ou_leve(dit, langue);
      if (d && std::find(delais.begin(), delais.end(), *d) != delais.end()) return d;
      return std::nullopt;
    }
    if (delais.size() == 1) return delais.front();
    return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::vector<std::chrono::year_month_day> dates_lues(std::string_view texte, Langue langue, int annee) {
  try {
    return dates_ou_leve(texte, langue, annee);
  } catch (const std::exception&) {
    return {};
  }
}

// French returns before the month list is read; the other branch needs that list and lets its
// exceptions reach the caller.
std::string date_ecrite(std::chrono::year_month_day d, Langue langue) {
  const auto j = static_cast<unsigned>(d.day());
  const auto m = static_cast<unsigned>(d.month());
  const std::string a = std::to_string(static_cast<int>(d.year()));
  if (langue == Langue::FR) return deux_chiffres(j) + "/" + deux_chiffres(m) + "/" + a;
  const auto mois = langues::liste(langue, "livrables.mois");
  // Falls back to the month's number when the list is too short to hold it.
  std::string nom = tools::plie(m >= 1 && m <= mois.size() ? mois[m - 1] : std::to_string(m));
  // The fold gives lower case, so the first letter is raised again: "march" becomes "March".
  if (!nom.empty() && nom[0] >= 'a' && nom[0] <= 'z') nom[0] = static_cast<char>(nom[0] - 'a' + 'A');
  return std::to_string(j) + " " + nom + " " + a;
}

std::optional<std::string> phrase_du_delai(std::string_view regle, std::string_view debut, std::string_view acte,
                                           Langue langue, int annee, std::string_view dit) {
  try {
    const auto delai = delai_de_la_regle(regle, dit, langue);
    // Calls the throwing reader directly; the catch below covers it.
    const auto departs = dates_ou_leve(debut, langue, annee);
    const auto actes = dates_ou_leve(acte, langue, annee);
    if (!delai || departs.empty() || actes.empty()) return std::nullopt;
    const auto fin = documents::echeance(departs.front(), *delai);
    if (!fin) return std::nullopt;
    const std::int64_t ecart = documents::ecart(fin.valeur(), actes.front(), *delai);
    const bool ouvres = delai->unite == Unite::ouvres || delai->unite == Unite::ouvrables;
    // A gap against working days is worded in the deadline's own unit. For the other units, months
    // included, it is worded in days.
    const Unite unite_d_ecart = ouvres ? delai->unite : Unite::jours;
    std::string texte_d_ecart;
    if (ecart == 0) {
      texte_d_ecart = langues::texte(langue, "livrables.delai_le_jour");
    } else {
      const std::int64_t absolu = ecart < 0 ? -ecart : ecart;
      // The sign chooses the template, so the number goes in without it. A gap of -3 uses the
      // early template with "3" and the plural; a positive gap uses the late one.
      texte_d_ecart = langues::remplir(langues::texte(langue, ecart > 0 ? "livrables.delai_retard" : "livrables.delai_avance"),
                                       {{"n", std::to_string(absolu)}, {"unite", mot_d_unite(unite_d_ecart, ecart, langue)}});
    }
    // The holiday note is filled in for the two working-day units and left empty for the others.
    return langues::remplir(
        langues::texte(langue, "livrables.delai_phrase"),
        {{"delai", std::to_string(delai->n) + " " + mot_d_unite(delai->unite, delai->n, langue)},
         {"debut", date_ecrite(departs.front(), langue)},
         {"fin", date_ecrite(fin.valeur(), langue)},
         {"feries", ouvres ? langues::texte(langue, "livrables.delai_feries") : std::string()},
         {"acte", date_ecrite(actes.front(), langue)},
         {"ecart", texte_d_ecart}});
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace orvalin::guided::domain
