/*
 * Turns the numbers already present in a document into charts that could be proposed for it.
 * Tables, calculation results and script outputs are each reduced to a series with labels, values,
 * a style and a unit; the plan then puts year series first, drops those an existing chart already
 * shows and keeps only those the domain accepts as a chart block. The series found also travel as
 * chart JSON, from the call that makes the plan to the one that proposes figures, where their year
 * labels stop those years from counting as dates of the text. Text patterns for dates, years and
 * lone numbers, and the reader of a block's written text, are shared with the document checks.
 * Series are held by pointer and labels by view while the plan is made, so the collected list must
 * be complete before the selection starts.
 */
#include "documents/application/controle_figures.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "documents/domain/dates.hpp"
#include "documents/domain/traduction.hpp"

namespace orvalin::documents::application {

namespace {

using langues::Motif;
using tools::SerieCalculee;

// Three bytes in UTF-8, so the tests on it compare the whole sequence and advance by its size, not
// by one character.
constexpr std::string_view MOINS = "\u2212";

std::string coupe(std::string_view texte, std::size_t n) { return std::string(commun::premiers_points(texte, n)); }

std::size_t longueur(std::string_view texte) { return commun::longueur_utf8(texte); }

bool chiffre(char c) { return c >= '0' && c <= '9'; }

// Blanks as the output lines are written: spaces and tabs.
bool espace(char c) { return c == ' ' || c == '\t'; }

// The blanks a regular expression's \s takes between a number and its "%".
bool blanc_ascii(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// The length of the sign at `i` ("+", "-" or U+2212) when a digit follows it, else 0.
std::size_t signe_devant_un_chiffre(std::string_view s, std::size_t i) {
  std::size_t n = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) n = 1;
  else if (i < s.size() && s[i] == MOINS[0] && s.compare(i, MOINS.size(), MOINS) == 0) n = MOINS.size();
  return n > 0 && i + n < s.size() && chiffre(s[i + n]) ? n : 0;
}

// True as soon as one block of the composition holds the given alternative of the variant.
template <typename Genre>
bool contient(const domain::Composition& composition) {
  return std::any_of(composition.blocs.begin(), composition.blocs.end(),
                     [](const domain::Bloc& b) { return std::holds_alternative<Genre>(b); });
}

// --- Series of a table -------------------------------------------------------

// Cells longer in digits than any finite double: an overflowing number is no value.
bool deborde(std::string_view cellule) {
  // The limit is 308 for an IEEE double, and digits are counted over the whole cell, so 309 digits
  // are refused whatever their separators or leading zeros.
  return static_cast<std::size_t>(std::count_if(cellule.begin(), cellule.end(), chiffre)) >
         static_cast<std::size_t>(std::numeric_limits<double>::max_exponent10);
}

// The unit of a lone-number cell (lower case, a trailing "s" dropped, empty
// without one), or none when the cell is not a lone number.
std::optional<std::string> unite_de_case(std::string_view cellule) {
  if (deborde(cellule)) return std::nullopt;
  const auto m = nombre_seul().premiere(cellule);
  if (!m) return std::nullopt;
  std::string unite;
  // The unit is the pattern's only capture group; it is absent for a bare number, which leaves the
  // unit empty instead of refusing the cell.
  if (const auto& g = m->groupes[0]) unite = std::string(cellule.substr(g->first, g->second - g->first));
  // The pattern ignores case, so "KG" and "kg" must be brought together here. Only ASCII letters
  // change, which leaves the bytes of "€" intact.
  for (char& c : unite)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // "points" becomes "point" and "pts" becomes "pt", but these two remain different units when
  // rows are compared.
  if (unite.ends_with('s')) unite.pop_back();
  return unite;
}

// The value of a cell: approximation marks dropped, a point unit cut off, read
// as the data tools read numbers; an unreadable cell counts 0.
double valeur_de_case(std::string_view cellule) {
  std::string s;
  s.reserve(cellule.size());
  for (std::size_t i = 0; i < cellule.size(); ++i) {
    if (cellule[i] == '~') continue;
    // The sign takes three bytes: two are skipped here and the third by the loop's own increment.
    if (cellule.compare(i, 3, "\u2248") == 0) {
      i += 2;
      continue;
    }
    s += cellule[i];
  }
  // Cuts " pts" as well, since it starts the same way: "12 pts" leaves "12". " point" does not
  // contain " pt", hence the second search.
  if (const auto pt = s.find(" pt"); pt != std::string::npos) s.resize(pt);
  if (const auto point = s.find(" point"); point != std::string::npos) s.resize(point);
  const auto v = tools::nombre(s);
  return v && std::isfinite(*v) ? *v : 0.0;
}

// The pattern is anchored at both ends, so "2024" is a year and "mars 2024" is not.
bool annee(std::string_view texte) { return annee_seule().trouve_dans(texte); }

// An empty list counts as all years, so callers need at least one label for the answer to mean
// anything.
bool toutes_des_annees(const std::vector<std::string>& libelles) {
  return std::all_of(libelles.begin(), libelles.end(), [](const std::string& l) { return annee(l); });
}

// One long label is enough to lay the whole chart out horizontally.
bool un_libelle_long(const std::vector<std::string>& libelles) {
  return std::any_of(libelles.begin(), libelles.end(),
                     [](const std::string& l) { return longueur(l) > tools::LIBELLE_LONG; });
}

// Exact comparison, with no tolerance. An empty list is true and front() is then not evaluated.
// Callers drop such a series because a flat one has nothing to show.
bool toutes_egales(const std::vector<double>& valeurs) {
  return std::all_of(valeurs.begin(), valeurs.end(), [&](double v) { return v == valeurs.front(); });
}

// The first column gives the labels and the others are candidates for values. Columns are filtered
// first, then rows by unit, then flat columns, and a total row last; each step relies on the
// indexes kept by the one before. None is returned as soon as too few rows or no column remain.
std::optional<SerieCalculee> serie_d_un_tableau(const domain::Tableau& tableau) {
  const auto& lignes = tableau.lignes;
  if (lignes.size() < NOMBRES_POUR_UN_GRAPHIQUE) return std::nullopt;
  // A row shorter than the header reads as an empty cell, which holds no digit and therefore
  // disqualifies the column instead of being read out of range.
  const auto cellule = [](const std::vector<std::string>& ligne, std::size_t j) -> std::string_view {
    return j < ligne.size() ? std::string_view(ligne[j]) : std::string_view();
  };

  // Numeric columns, with the unit of each of their cells.
  std::vector<std::size_t> numeriques;
  // Parallel to numeriques: unites[k][i] is the unit of row i in column numeriques[k].
  std::vector<std::vector<std::string>> unites;
  for (std::size_t j = 1; j < tableau.colonnes.size(); ++j) {
    std::vector<std::string> de_la_colonne;
    de_la_colonne.reserve(lignes.size());
    for (const auto& ligne : lignes) {
      auto unite = unite_de_case(cellule(ligne, j));
      if (!unite) break;
      de_la_colonne.push_back(std::move(*unite));
    }
    // The inner loop stops at the first cell that is not a lone number, so a shorter list means
    // the column holds text or a gap somewhere.
    if (de_la_colonne.size() < lignes.size()) continue;
    numeriques.push_back(j);
    unites.push_back(std::move(de_la_colonne));
  }
  if (numeriques.empty()) return std::nullopt;

  // The rows in the first row's unit in every numeric column.
  const std::string unite = unites.front().front();
  // One unit serves the whole chart. If the first row reads "10 €" and "5 %", the unit is "€" and
  // that row itself drops out; a table with those units on every row gives no series.
  std::vector<std::size_t> gardees;
  for (std::size_t i = 0; i < lignes.size(); ++i)
    if (std::all_of(unites.begin(), unites.end(), [&](const auto& u) { return u[i] == unite; })) gardees.push_back(i);
  if (gardees.size() < NOMBRES_POUR_UN_GRAPHIQUE) return std::nullopt;

  std::vector<SerieCalculee::Serie> series;
  for (const std::size_t j : numeriques) {
    std::vector<double> valeurs;
    valeurs.reserve(gardees.size());
    // Values follow the order of gardees, as the labels do below, so position i means the same row
    // in both.
    for (const std::size_t i : gardees) valeurs.push_back(valeur_de_case(cellule(lignes[i], j)));
    // Tested before the count of series, so a flat column does not use up one of the places.
    if (toutes_egales(valeurs)) continue;
    series.push_back({coupe(tableau.colonnes[j], LIBELLE_MAX), std::move(valeurs)});
    if (series.size() == SERIES_D_UN_TABLEAU) break;
  }
  if (series.empty()) return std::nullopt;

  std::vector<std::string> libelles;
  libelles.reserve(gardees.size());
  for (const std::size_t i : gardees) libelles.push_back(coupe(domain::sans_blancs_autour(cellule(lignes[i], 0)), LIBELLE_MAX));

  // A total row: every column's last value is the sum of the others, within 1 %.
  if (libelles.size() > NOMBRES_POUR_UN_GRAPHIQUE &&
      std::all_of(series.begin(), series.end(), [](const SerieCalculee::Serie& s) {
        double somme = 0;
        for (std::size_t i = 0; i + 1 < s.valeurs.size(); ++i) somme += s.valeurs[i];
        // Relative to the last value: 40, 60 and 101 differ by 1, within 1.01, so 101 is a total;
        // with 102 the gap of 2 exceeds 1.02 and the row stays. A last value of 0 needs a sum of
        // exactly 0.
        return std::fabs(somme - s.valeurs.back()) <= 0.01 * std::fabs(s.valeurs.back());
      })) {
    // Labels and every series lose their last entry together to stay the same length. The size
    // test above makes sure that enough rows are left for a chart.
    libelles.pop_back();
    for (auto& s : series) s.valeurs.pop_back();
  }

  std::string style;
  if (toutes_des_annees(libelles)) {
    // Sorts positions rather than labels, so that the same permutation can be applied to each
    // series. Labels 2022, 2020, 2021 give the order 1, 2, 0.
    std::vector<std::size_t> ordre(libelles.size());
    for (std::size_t i = 0; i < ordre.size(); ++i) ordre[i] = i;
    // Labels are known to be four-digit years here, so atoi reads them whole. A stable sort leaves
    // a repeated year in the table's order.
    std::stable_sort(ordre.begin(), ordre.end(), [&](std::size_t a, std::size_t b) {
      return std::atoi(libelles[a].c_str()) < std::atoi(libelles[b].c_str());
    });
    std::vector<std::string> tries;
    for (const std::size_t i : ordre) tries.push_back(libelles[i]);
    libelles = std::move(tries);
    for (auto& s : series) {
      std::vector<double> valeurs;
      for (const std::size_t i : ordre) valeurs.push_back(s.valeurs[i]);
      s.valeurs = std::move(valeurs);
    }
    style = "line";
  } else {
    style = un_libelle_long(libelles) ? "horizontal_bar" : "bar";
  }

  std::vector<std::string> noms;
  for (const auto& s : series) noms.push_back(s.nom);
  // Besides being shown, this text identifies the source: plan_de_figures compares it to recognise
  // two series drawn from the same place.
  const std::string quoi = "le tableau « " + coupe(commun::joindre(tableau.colonnes, " | "), ENTETES_MAX) + " » (" +
                           commun::joindre(noms, ", ") + ")";
  // The trailing "s" was dropped when the units were read, so both spellings of points are given
  // back as "pts".
  return SerieCalculee{quoi, style, std::move(libelles), std::move(series),
                       unite == "pt" || unite == "point" ? "pts" : unite};
}

// --- Series of a script output ----------------------------------------------

struct LigneLibellee {
  std::string libelle;
  // In the order of the line, and finite, since ligne_libellee refuses a line holding a value that
  // is not.
  std::vector<double> valeurs;
  double plus_grande = 0;  // the largest absolute value
};

// The end of the number of an output that starts at `i` (an optional sign,
// digits, an optional decimal part and exponent, blanks and an optional
// "%"), or `i` when none starts there.
std::size_t fin_du_nombre(std::string_view s, std::size_t i) {
  std::size_t j = i + signe_devant_un_chiffre(s, i);
  if (j >= s.size() || !chiffre(s[j])) return i;
  while (j < s.size() && chiffre(s[j])) ++j;
  // The point belongs to the number only when a digit follows. In "12." the number ends before the
  // point, which nombres_seuls then refuses.
  if (j + 1 < s.size() && s[j] == '.' && chiffre(s[j + 1])) {
    ++j;
    while (j < s.size() && chiffre(s[j])) ++j;
  }
  if (j < s.size() && s[j] == 'e') {
    // Looks ahead without moving j, so an "e" without exponent digits stays outside the number:
    // "3e" ends after the 3, "3e-2" is taken whole.
    std::size_t k = j + 1;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
    if (k < s.size() && chiffre(s[k])) {
      while (k < s.size() && chiffre(s[k])) ++k;
      j = k;
    }
  }
  while (j < s.size() && blanc_ascii(s[j])) ++j;
  // The blanks before it are taken even when no "%" follows, so the text of a number may end in
  // blanks; ligne_libellee strips both.
  if (j < s.size() && s[j] == '%') ++j;
  return j;
}

// The rest of a line is only numbers, blanks, ",", ";", "|", ")" and "]":
// the texts of its numbers, or none.
std::optional<std::vector<std::string_view>> nombres_seuls(std::string_view reste) {
  std::vector<std::string_view> nombres;
  for (std::size_t i = 0; i < reste.size();) {
    // "12, 15 | 3 %" gives "12", "15 " and "3 %". An end equal to the start means no number, and
    // one of the other branches must then advance or refuse, so the loop always ends.
    if (const std::size_t fin = fin_du_nombre(reste, i); fin > i) {
      nombres.push_back(reste.substr(i, fin - i));
      i = fin;
    } else if (blanc_ascii(reste[i]) || reste[i] == ',' || reste[i] == ';' || reste[i] == '|' || reste[i] == ')' ||
               reste[i] == ']') {
      ++i;
    } else {
      return std::nullopt;
    }
  }
  return nombres;
}

// A byte that no number and no separator of the values holds: no start of
// the values lies before the last one.
bool hors_des_valeurs(std::string_view s, std::size_t i) {
  const char c = s[i];
  if (chiffre(c) || blanc_ascii(c)) return false;
  switch (c) {
    case '+': case '-': case '.': case 'e': case '%': case ',': case ';': case '|': case ')': case ']':
      return false;
    default:
      break;
  }
  // The bytes of U+2212.
  if (static_cast<unsigned char>(c) < 0x80 || MOINS.find(c) == std::string_view::npos) return true;
  // The byte may be the first, second or third of the sign, so each alignment is tried. A byte
  // shared with another character, such as the first one of "€", is still outside the values.
  for (std::size_t k = 0; k < MOINS.size(); ++k)
    if (i >= k && s.compare(i - k, MOINS.size(), MOINS) == 0) return false;
  return true;
}

// A number glued to a letter does not start the values: in "T1 12" the 1 follows "T" and only 12
// can be a start.
bool debut_possible(char avant) {
  return espace(avant) || avant == ':' || avant == '=' || avant == '|' || avant == '(' || avant == '[';
}

// Removes the separators between label and values: "Ventes : " gives "Ventes". A text made only of
// separators gives an empty label, which ligne_libellee refuses.
std::string_view libelle_net(std::string_view texte) {
  constexpr std::string_view BORDS = " \t:=|([";
  const auto debut = texte.find_first_not_of(BORDS);
  if (debut == std::string_view::npos) return {};
  return texte.substr(debut, texte.find_last_not_of(BORDS) - debut + 1);
}

// A digit, with an optional sign, at the start of the label or after a blank.
bool nombre_isole(std::string_view libelle) {
  for (std::size_t i = 0; i < libelle.size(); ++i)
    if ((i == 0 || espace(libelle[i - 1])) && (chiffre(libelle[i]) || signe_devant_un_chiffre(libelle, i) > 0))
      return true;
  return false;
}

// Accepts a letter of any alphabet, accented ones included, which a test on ASCII bytes would
// miss.
const Motif& commence_par_une_lettre() {
  static const Motif m(R"(^\p{L})");
  return m;
}

// Looks for the earliest place from which the rest of the line is only numbers; what precedes is
// the label. In "Paris : 12.5 %" the backward scan stops at ":", the first digit after a blank
// starts the values, and the line gives "Paris" with 12.5.
std::optional<LigneLibellee> ligne_libellee(std::string_view ligne) {
  // Starts at 1 because the loop reads the byte before p, and a label needs at least one byte.
  std::size_t premier = 1;
  for (std::size_t i = ligne.size(); i-- > 0;)
    if (hors_des_valeurs(ligne, i)) {
      premier = std::max<std::size_t>(i + 1, 1);
      break;
    }
  for (std::size_t p = premier; p < ligne.size(); ++p) {
    if (!debut_possible(ligne[p - 1]) || !(chiffre(ligne[p]) || signe_devant_un_chiffre(ligne, p) > 0)) continue;
    const std::string_view libelle = libelle_net(ligne.substr(0, p));
    // A later start only lengthens the label.
    if (longueur(libelle) > LIBELLE_DE_SORTIE_MAX) return std::nullopt;
    const auto nombres = nombres_seuls(ligne.substr(p));
    if (!nombres) continue;
    // Refuses a label that starts with something other than a letter or holds a number of its own:
    // in "Page 3 : 12" the values are found, but the 3 left in the label rejects the line.
    if (libelle.empty() || !commence_par_une_lettre().trouve_dans(libelle) || nombre_isole(libelle))
      return std::nullopt;
    LigneLibellee lue{std::string(libelle), {}, 0};
    for (std::string_view n : *nombres) {
      while (!n.empty() && (blanc_ascii(n.back()) || n.back() == '%')) n.remove_suffix(1);
      const auto v = tools::nombre(n);
      // An overflowing number ("1e999", a run of 400 digits) is no value.
      if (!v || !std::isfinite(*v)) return std::nullopt;
      lue.valeurs.push_back(*v);
      lue.plus_grande = std::max(lue.plus_grande, std::fabs(*v));
    }
    return lue;
  }
  return std::nullopt;
}

// Runs of blanks count as one separator, so columns aligned with several spaces give no empty
// words.
std::vector<std::string> mots(std::string_view texte) {
  std::vector<std::string> sortie;
  std::size_t i = 0;
  while (i < texte.size()) {
    while (i < texte.size() && blanc_ascii(texte[i])) ++i;
    const std::size_t debut = i;
    while (i < texte.size() && !blanc_ascii(texte[i])) ++i;
    if (i > debut) sortie.emplace_back(texte.substr(debut, i - debut));
  }
  return sortie;
}

// One group of lines of the same magnitude, in the output's order.
std::optional<SerieCalculee> serie_d_un_groupe(const std::vector<const LigneLibellee*>& lignes,
                                               std::string_view entete) {
  if (lignes.size() < LIGNES_DE_SORTIE_MIN) return std::nullopt;
  // The first line speaks for all: series_d_une_sortie only puts lines with the same number of
  // values in a block, which keeps the column indexes below in range.
  const std::size_t k = lignes.front()->valeurs.size();
  std::vector<std::string> noms;
  const auto mots_de_l_entete = mots(entete);
  // One extra word is the heading of the label column: "Ville Ventes Marge" above lines with two
  // values names the series "Ventes" and "Marge". With any other word count the columns are simply
  // numbered from 1.
  if (k > 1 && (mots_de_l_entete.size() == k || mots_de_l_entete.size() == k + 1)) {
    noms.assign(mots_de_l_entete.end() - static_cast<std::ptrdiff_t>(k), mots_de_l_entete.end());
  } else if (k == 1) {
    noms.emplace_back("valeur");
  } else {
    for (std::size_t c = 1; c <= k; ++c) noms.push_back(std::to_string(c));
  }

  const std::size_t montrees = std::min(lignes.size(), LIBELLES_MAX_DE_SORTIE);
  std::vector<SerieCalculee::Serie> series;
  // Only the first columns are examined, so here a flat column does use up one of the places,
  // unlike in a table.
  for (std::size_t c = 0; c < std::min(k, SERIES_D_UN_TABLEAU); ++c) {
    std::vector<double> valeurs;
    valeurs.reserve(lignes.size());
    for (const auto* l : lignes) valeurs.push_back(l->valeurs[c]);
    if (toutes_egales(valeurs)) continue;
    // Cut after the flatness test, which therefore looks at all lines of the group, and to the
    // same length as the labels built below.
    valeurs.resize(montrees);
    series.push_back({noms[c], std::move(valeurs)});
  }
  if (series.empty()) return std::nullopt;

  std::vector<std::string> libelles;
  for (std::size_t i = 0; i < montrees; ++i) libelles.push_back(coupe(lignes[i]->libelle, LIBELLE_MAX));
  std::string style = toutes_des_annees(libelles) ? "line" : un_libelle_long(libelles) ? "horizontal_bar" : "bar";
  std::string quoi = "la sortie de script « " + libelles.front() + " … " + libelles.back() + " »";
  // The unit is left empty, as "%" was stripped from the numbers when they were read.
  return SerieCalculee{std::move(quoi), std::move(style), std::move(libelles), std::move(series), ""};
}

// A block closed: its lines split by order of magnitude, one series per group.
void fermer(std::vector<LigneLibellee>& bloc, std::string_view entete, std::vector<SerieCalculee>& sortie) {
  // Lines far apart in size would flatten each other on one axis, so they are separated. A block
  // that is too short yields nothing but is still emptied.
  if (bloc.size() >= LIGNES_DE_SORTIE_MIN) {
    std::vector<std::size_t> rangs(bloc.size());
    for (std::size_t i = 0; i < rangs.size(); ++i) rangs[i] = i;
    std::stable_sort(rangs.begin(), rangs.end(),
                     [&](std::size_t a, std::size_t b) { return bloc[a].plus_grande > bloc[b].plus_grande; });
    std::vector<std::vector<std::size_t>> groupes;
    // Lines come largest first, so the first of a group is its largest and only the last group can
    // take the next line. With a factor of 10, for instance, 500 and 80 would go together (800
    // reaches 500) and 3 would open another group (30 does not).
    for (const std::size_t r : rangs) {
      if (!groupes.empty() && ORDRE_DE_GRANDEUR * bloc[r].plus_grande >= bloc[groupes.back().front()].plus_grande)
        groupes.back().push_back(r);
      else
        groupes.push_back({r});
    }
    for (auto& groupe : groupes) {
      // Ranks were gathered by size; sorting them again restores the order in which the script
      // wrote the lines.
      std::sort(groupe.begin(), groupe.end());
      std::vector<const LigneLibellee*> lignes;
      // Pointers into bloc, valid because the block is cleared only after the last group has been
      // turned into a series.
      for (const std::size_t r : groupe) lignes.push_back(&bloc[r]);
      if (auto serie = serie_d_un_groupe(lignes, entete)) sortie.push_back(std::move(*serie));
    }
  }
  bloc.clear();
}

// Only the head of the text is searched, and the marker must open one of its lines; a mention in
// the middle of a line does not count.
bool sortie_reussie(std::string_view texte) {
  std::string_view tete = commun::premiers_points(texte, TETE_DE_SORTIE);
  for (;;) {
    const auto saut = tete.find('\n');
    if (tete.substr(0, saut).starts_with(SORTIE_DE_SCRIPT)) return true;
    if (saut == std::string_view::npos) return false;
    tete.remove_prefix(saut + 1);
  }
}

// --- Plan --------------------------------------------------------------------

using Libelles = std::set<std::string_view>;

// Holds views, not copies: the strings must outlive the set and stay in place. Repeated labels
// count once.
Libelles libelles_de(const std::vector<std::string>& libelles) { return Libelles(libelles.begin(), libelles.end()); }

// Two label sets share at least DEJA_MONTRE of the smaller one.
bool deja_montre(const Libelles& a, const Libelles& b) {
  // With an empty set both sides are 0 and the answer is true. plan_de_figures therefore keeps
  // charts without labels out of the comparison, as one of them would hide every series.
  std::size_t communs = 0;
  for (const auto& l : a) communs += b.count(l);
  return static_cast<double>(communs) >= DEJA_MONTRE * static_cast<double>(std::min(a.size(), b.size()));
}

constexpr std::string_view EN_TETE_DU_PLAN =
    "Plan de figures (tiré par le code de tes calculs et du document ; à toi de juger, rien n'est imposé) : chaque "
    "figure se pose à côté du texte qui la commente (position left ou right), sa légende dit le constat ; une série "
    "d'années se montre en courbe ou en barres, jamais en frise.";

constexpr std::string_view SANS_FIGURE =
    "aucune figure alors que tes données s'y prêtent (plan de figures en tête de ce résultat) : pose la plus "
    "parlante pour la demande (chart, à côté du texte qui la commente, sa légende dit le constat).";

constexpr std::string_view EN_TETE_DES_PROPOSITIONS = "Figures possibles (à toi de juger, rien n'est imposé) :";

constexpr std::string_view PUBLIC_JEUNE =
    "le public est jeune : une illustration par idée (image du dossier, ou drawing) l'aide à suivre.";

// The cited dates of the written text, each once, in order of appearance,
// those that are periods of a series or a table left out.
std::vector<std::string> dates_citees(const domain::Composition& composition, const std::set<std::string>& periodes) {
  // From the longest form to the shortest, because the first match claims its place: "3-5/06/2024"
  // is taken as a range, and neither "5/06/2024" nor a year inside it is counted again.
  const std::array<const Motif*, 4> motifs{&plage_de_jours(), &date_en_lettres(), &date_numerique(), &annee_citee()};
  std::vector<std::string> dates;
  std::set<std::string> vues;
  for (const auto& bloc : composition.blocs) {
    if (std::holds_alternative<domain::Titre>(bloc)) continue;
    for (const auto& texte : textes_ecrits(bloc)) {
      // Positions are only meaningful within one text, so the list starts afresh for each.
      std::vector<std::pair<std::size_t, std::size_t>> prises;
      for (const Motif* motif : motifs)
        for (const auto& c : motif->toutes(texte)) {
          const bool dedans = std::any_of(prises.begin(), prises.end(), [&](const auto& p) {
            return c.debut >= p.first && c.debut < p.second;
          });
          if (!dedans) prises.emplace_back(c.debut, c.fin);
        }
      // Matches were gathered pattern by pattern; sorting by position restores the reading order.
      std::sort(prises.begin(), prises.end());
      for (const auto& [debut, fin] : prises) {
        std::string date = texte.substr(debut, fin - debut);
        // Dates are compared as written, so the same day in figures and in letters counts twice.
        // The set keeps its own copy, which allows the move afterwards.
        if (!periodes.count(date) && vues.insert(date).second) dates.push_back(std::move(date));
      }
    }
  }
  return dates;
}

bool public_jeune(std::string_view demande) {
  if (demande.empty()) return false;
  try {
    // Only the patterns for the language detected in the request are tried, and an empty entry in
    // the table is skipped.
    for (const auto& motif : langues::motifs_pour("documents.public_jeune", langues::langue_du_texte(demande)))
      if (motif && motif->trouve_dans(demande)) return true;
  } catch (const std::exception&) {
    // A language table that cannot be read proposes nothing.
  }
  return false;
}

}  // namespace

// --- Shared with the document checks ----------------------------------------

std::vector<std::string> textes_ecrits(const domain::Bloc& bloc) {
  // Fields are recognised by name at compile time. A new block type using these names is covered
  // without a change here; text under another name would be left out until a branch is added.
  std::vector<std::string> textes;
  std::visit(
      [&](const auto& b) {
        if constexpr (requires { b.texte; }) textes.push_back(b.texte);
        if constexpr (requires { b.elements; })
          for (const auto& e : b.elements) textes.push_back(e);
        if constexpr (requires { b.colonnes; })
          for (const auto& c : b.colonnes) textes.push_back(c);
        // Asks for rows of text cells, so a member of the same name with another shape is skipped
        // instead of failing to compile.
        if constexpr (requires { std::string_view(b.lignes.front().front()); })
          for (const auto& ligne : b.lignes)
            for (const auto& c : ligne) textes.push_back(c);
        if constexpr (requires { b.paires; })
          for (const auto& [libelle, valeur] : b.paires) {
            textes.push_back(libelle);
            textes.push_back(valeur);
          }
        if constexpr (requires { b.titre; }) textes.push_back(b.titre);
        if constexpr (requires { b.legende; }) textes.push_back(b.legende);
        if constexpr (requires { b.auteur; }) textes.push_back(b.auteur);
      },
      bloc);
  return textes;
}

// Matches "3-5/06/2024", with a hyphen or either dash and optional blanks around it. Like the
// patterns below, it is built once, on first use.
const Motif& plage_de_jours() {
  static const Motif m("[0-9]{1,2}\\s*[\u2013\u2014-]\\s*[0-9]{1,2}/[0-9]{1,2}/[0-9]{4}");
  return m;
}

// Checks the shape only, not the calendar: "45/99/2024" matches too.
const Motif& date_numerique() {
  static const Motif m("[0-9]{1,2}/[0-9]{1,2}/[0-9]{4}");
  return m;
}

// The month names come from domain::MOIS, so the pattern follows that list. Case is ignored, and
// the day may carry "er".
const Motif& date_en_lettres() {
  static const Motif m("(?i)[0-9]{1,2}(?:er)?\\s+(?:" + commun::joindre(domain::MOIS, "|") + ")\\s+[0-9]{4}");
  return m;
}

// Accepts signs and approximation marks in front and one unit behind: "≈ 1 200 €" matches, "12 Mo"
// does not. unite_de_case reads the unit as the first capture group, so any group added before it
// must be non-capturing.
const Motif& nombre_seul() {
  static const Motif m(
      "(?i)^[\\s+\\-\u2212\u2248~]*[0-9][0-9\\s.,]*(points|point|pts|pt|k\u20AC|m\u20AC|km|kg|%|\u20AC|\\$|h|j)?\\s*$");
  return m;
}

// Covers 1500 to 2099, the whole text being the year; a blank around it is enough to fail, so
// callers trim first.
const Motif& annee_seule() {
  static const Motif m("^(?:1[5-9][0-9]{2}|20[0-9]{2})$");
  return m;
}

// The same range inside a sentence. The guards on both sides keep out pieces of longer numbers,
// decimals and numeric dates: the 2024 of "12/03/2024" is not taken.
const Motif& annee_citee() {
  static const Motif m("(?<![0-9/.,])(?:1[5-9][0-9]{2}|20[0-9]{2})(?![0-9/.,])");
  return m;
}

// Reads the output line by line and gathers consecutive labelled lines with the same number of
// values into a block; fermer turns each block into series. A text that sortie_reussie does not
// recognise gives none.
std::vector<SerieCalculee> series_d_une_sortie(std::string_view texte) {
  std::vector<SerieCalculee> sortie;
  if (!sortie_reussie(texte)) return sortie;
  std::vector<LigneLibellee> bloc;
  // Both are views into the caller's text; removing a prefix from the view as the loop advances
  // does not invalidate them.
  std::string_view entete;
  std::string_view precedente;
  for (;;) {
    const auto saut = texte.find('\n');
    const std::string_view ligne = domain::sans_blancs_autour(texte.substr(0, saut));
    auto lue = ligne_libellee(ligne);
    if (lue && (bloc.empty() || lue->valeurs.size() == bloc.front().valeurs.size())) {
      // The line just above the block may hold the column names; serie_d_un_groupe decides from
      // its word count whether to use it.
      if (bloc.empty()) entete = precedente;
      bloc.push_back(std::move(*lue));
    } else {
      fermer(bloc, entete, sortie);
      entete = {};
      // A labelled line with another number of values ends the block but is not lost: it opens the
      // next one at once.
      if (lue) {
        entete = precedente;
        bloc.push_back(std::move(*lue));
      }
    }
    precedente = ligne;
    // Tested after the line has been handled, so a last line without a line break is read as well.
    if (saut == std::string_view::npos) break;
    texte.remove_prefix(saut + 1);
  }
  // A block that runs to the end of the text has met no line to close it.
  fermer(bloc, entete, sortie);
  return sortie;
}

// Collects all series first, then selects. The result carries every series found, while its lines
// describe only the selected ones.
PlanTrouve plan_de_figures(const domain::Composition& composition, const std::vector<std::string>& textes) {
  PlanTrouve plan;
  for (const auto& texte : textes) {
    for (auto& s : tools::series_du_calcul(texte)) plan.series.push_back(std::move(s));
    for (auto& s : series_d_une_sortie(texte)) plan.series.push_back(std::move(s));
  }
  std::vector<Libelles> montres;
  for (const auto& bloc : composition.blocs) {
    if (const auto* tableau = std::get_if<domain::Tableau>(&bloc)) {
      if (auto s = serie_d_un_tableau(*tableau)) plan.series.push_back(std::move(*s));
    } else if (const auto* graphique = std::get_if<domain::Graphique>(&bloc)) {
      // A chart without labels shows nothing.
      if (!graphique->libelles.empty()) montres.push_back(libelles_de(graphique->libelles));
    }
  }

  // These pointers refer to plan.series, which must not grow from here on. Year series are placed
  // first so that they are not crowded out when the number of places runs short.
  std::vector<const SerieCalculee*> ordre;
  for (const auto& s : plan.series)
    if (s.style == "line") ordre.push_back(&s);
  for (const auto& s : plan.series)
    if (s.style != "line") ordre.push_back(&s);

  std::vector<std::pair<const SerieCalculee*, Libelles>> gardees;
  for (const SerieCalculee* s : ordre) {
    if (gardees.size() == tools::SERIES_DU_PLAN) break;
    Libelles libelles = libelles_de(s->libelles);
    const bool vue = std::any_of(montres.begin(), montres.end(),
                                 [&](const Libelles& m) { return deja_montre(libelles, m); }) ||
                     std::any_of(gardees.begin(), gardees.end(), [&](const auto& g) {
                       // Against an existing chart common labels are enough; between two
                       // candidates the source must match too, so two tables about the same cities
                       // can both stay.
                       return g.first->quoi == s->quoi && deja_montre(libelles, g.second);
                     });
    // A series that cannot be drawn is dropped without using one of the places.
    if (vue || !se_dessine(*s)) continue;
    gardees.emplace_back(s, std::move(libelles));
  }
  // Without a selected series there is no heading either, but the series found are still returned,
  // since figures_proposees needs their periods.
  if (gardees.empty()) return plan;
  plan.lignes.emplace_back(EN_TETE_DU_PLAN);
  for (const auto& [s, _] : gardees) plan.lignes.push_back("- " + s->ligne());
  return plan;
}

// An empty plan means no series worth drawing, so the absence of a chart is not reported.
std::vector<std::string> sans_figure(const domain::Composition& composition, const std::vector<std::string>& plan) {
  if (plan.empty() || contient<domain::Graphique>(composition)) return {};
  return {std::string(SANS_FIGURE)};
}

// Years that serve as the axis of a series or as the first column of a table are gathered first.
// dates_citees then leaves them out, so that a table of yearly figures does not by itself suggest
// a timeline.
std::vector<std::string> figures_proposees(const domain::Composition& composition, std::string_view demande,
                                           const std::vector<SerieCalculee>& series) {
  std::set<std::string> periodes;
  for (const auto& s : series)
    if (s.style == "line") periodes.insert(s.libelles.begin(), s.libelles.end());
  for (const auto& bloc : composition.blocs)
    if (const auto* tableau = std::get_if<domain::Tableau>(&bloc))
      for (const auto& ligne : tableau->lignes)
        if (!ligne.empty())
          if (const std::string_view premiere = domain::sans_blancs_autour(ligne.front()); annee(premiere))
            periodes.emplace(premiere);

  std::vector<std::string> propositions;
  const auto dates = dates_citees(composition, periodes);
  // The minimum also guarantees that enough dates exist for the examples listed in the message. A
  // Gantt chart counts as a timeline already present.
  if (dates.size() >= DATES_POUR_UNE_FRISE && !contient<domain::Frise>(composition) &&
      !contient<domain::Gantt>(composition))
    propositions.push_back(std::to_string(dates.size()) + " dates dans le texte (" +
                           commun::joindre(std::vector<std::string>(dates.begin(), dates.begin() + DATES_POUR_UNE_FRISE),
                                           ", ") +
                           "…) et aucune frise : une frise (timeline) les montrerait d'un coup d'œil, si leur suite "
                           "compte pour le lecteur.");
  if (public_jeune(demande) && !contient<domain::Image>(composition) && !contient<domain::Dessin>(composition))
    propositions.emplace_back(PUBLIC_JEUNE);

  // The heading is only written when at least one proposal follows it.
  if (propositions.empty()) return {};
  std::vector<std::string> lignes{std::string(EN_TETE_DES_PROPOSITIONS)};
  for (const auto& p : propositions) lignes.push_back("- " + p);
  return lignes;
}

// Writes the series in the form of a chart block. serie_du_graphique reads the same keys back, so
// a key changed here must change there too.
commun::Json graphique_de(const SerieCalculee& serie) {
  auto series = commun::Json::array();
  for (const auto& s : serie.series) series.push_back({{"name", s.nom}, {"values", s.valeurs}});
  return {{"type", std::string(domain::Graphique::genre)},
          {"style", serie.style},
          {"labels", serie.libelles},
          {"series", std::move(series)},
          {"unit", serie.unite},
          {"caption", serie.quoi}};
}

// Reads all or nothing: one label that is not text or one value that is not a number discards the
// whole series, so labels and values are not shifted against each other. Only the unit may be
// missing.
std::optional<SerieCalculee> serie_du_graphique(const commun::Json& graphique) {
  // Gives a pointer into the JSON itself, valid as long as that object, or null when the key is
  // absent or does not hold text.
  const auto texte = [&](const commun::Json& objet, const char* cle) -> const std::string* {
    const auto it = objet.find(cle);
    return it != objet.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
  };
  if (!graphique.is_object()) return std::nullopt;
  const auto* genre = texte(graphique, "type");
  const auto* style = texte(graphique, "style");
  const auto* quoi = texte(graphique, "caption");
  const auto* unite = texte(graphique, "unit");
  const auto libelles = graphique.find("labels");
  const auto series = graphique.find("series");
  if (!genre || *genre != domain::Graphique::genre || !style || !quoi || libelles == graphique.end() ||
      !libelles->is_array() || series == graphique.end() || !series->is_array())
    return std::nullopt;
  SerieCalculee lue{*quoi, *style, {}, {}, unite ? *unite : std::string()};
  for (const auto& l : *libelles) {
    if (!l.is_string()) return std::nullopt;
    lue.libelles.push_back(l.get<std::string>());
  }
  for (const auto& s : *series) {
    if (!s.is_object()) return std::nullopt;
    const auto* nom = texte(s, "name");
    const auto valeurs = s.find("values");
    if (!nom || valeurs == s.end() || !valeurs->is_array()) return std::nullopt;
    SerieCalculee::Serie serie{*nom, {}};
    for (const auto& v : *valeurs) {
      if (!v.is_number()) return std::nullopt;
      serie.valeurs.push_back(v.get<double>());
    }
    lue.series.push_back(std::move(serie));
  }
  return lue;
}

// Decides by trial: the series is drawable if the domain accepts the block built from it, so the
// rules for a chart are not repeated here. Infinite and undefined values are ruled out beforehand,
// as JSON has no notation for them.
bool se_dessine(const SerieCalculee& serie) {
  const bool finies = std::all_of(serie.series.begin(), serie.series.end(), [](const SerieCalculee::Serie& s) {
    return std::all_of(s.valeurs.begin(), s.valeurs.end(), [](double v) { return std::isfinite(v); });
  });
  if (!finies) return false;
  try {
    return domain::bloc_depuis(graphique_de(serie)).ok();
  } catch (const std::exception&) {
    return false;
  }
}

// Converts all series found, not only those described in the lines, so that proposees can later
// recover their periods.
PlanDeFigures FiguresDuPlan::plan(const domain::Composition& composition, const std::vector<std::string>& textes) {
  auto trouve = plan_de_figures(composition, textes);
  PlanDeFigures plan{std::move(trouve.lignes), commun::Json::array()};
  for (const auto& s : trouve.series) plan.series.push_back(graphique_de(s));
  return plan;
}

// Anything other than an array counts as no series, and an entry that cannot be read is skipped
// while the others are kept.
std::vector<std::string> FiguresDuPlan::proposees(const domain::Composition& composition, std::string_view demande,
                                                  const commun::Json& series) {
  std::vector<SerieCalculee> lues;
  if (series.is_array())
    for (const auto& s : series)
      if (auto lue = serie_du_graphique(s)) lues.push_back(std::move(*lue));
  return figures_proposees(composition, demande, lues);
}

std::vector<std::string> FiguresDuPlan::sans_figure(const domain::Composition& composition, const PlanDeFigures& plan) {
  // The namespace must be spelled out: inside the class, the bare name would find this method and
  // not the free function.
  return application::sans_figure(composition, plan.lignes);
}

}  // namespace orvalin::documents::application
