/*
 * Delimited text becomes a Tableau, one number column of it becomes a Serie, and the Serie becomes
 * three on-screen figures and a summary sentence. nombre and date read the cells twice: first to
 * decide which columns hold numbers or dates, then to turn the chosen column into points. Columns
 * are passed on by header text, so serie_de looks up their positions again. Unreadable input comes
 * back as an empty optional, while an unknown language throws. The two last steps read the first
 * value of the Serie, so they need the non-empty one serie_de gives.
 */
#include "video/domain/series.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <stdexcept>
#include <utility>

#include "langues/langues.hpp"
#include "tools/tools.hpp"
#include "video/domain/composition.hpp"
#include "video/domain/mouvement.hpp"
#include "video/domain/reparation.hpp"

namespace orvalin::video::domain::series {

namespace {

bool chiffre_ascii(char c) { return c >= '0' && c <= '9'; }

// The length of the thousands space at `i`: " ", U+00A0 or U+202F.
std::size_t espace_de_milliers(std::string_view t, std::size_t i) {
  // The length is in UTF-8 bytes, and the caller advances by it; 0 means no space here. i must be
  // below t.size(), since t[i] is read unchecked.
  if (t[i] == ' ') return 1;
  if (t.substr(i, 2) == "\xC2\xA0") return 2;
  if (t.substr(i, 3) == "\xE2\x80\xAF") return 3;
  return 0;
}

// A date form's fields, read left to right.
enum class Champ { annee4, annee2, mois, jour, mois_abrege };
// One date layout. Only the first `nombre` entries of champs are read: the year-month form stops
// at 2, and selon then keeps its default day, so 2024-01 gives 1 January 2024.
struct Forme {
  std::array<Champ, 3> champs;
  std::size_t nombre;  // of fields used
  char separateur;
};
// In the order tried: day-first before month-first, so 03/04/2024 is the 3rd of April.
constexpr std::array<Forme, 8> FORMES_DE_DATE{{
    {{Champ::annee4, Champ::mois, Champ::jour}, 3, '-'},
    {{Champ::jour, Champ::mois, Champ::annee4}, 3, '/'},
    {{Champ::jour, Champ::mois, Champ::annee2}, 3, '/'},
    {{Champ::jour, Champ::mois_abrege, Champ::annee2}, 3, '-'},
    {{Champ::jour, Champ::mois_abrege, Champ::annee4}, 3, '-'},
    {{Champ::annee4, Champ::mois, Champ::jour}, 3, '/'},
    {{Champ::mois, Champ::jour, Champ::annee4}, 3, '/'},
    {{Champ::annee4, Champ::mois, Champ::jour}, 2, '-'},
}};
constexpr std::array<std::string_view, 12> MOIS_ANGLAIS{"jan", "feb", "mar", "apr", "may", "jun",
                                                        "jul", "aug", "sep", "oct", "nov", "dec"};

// `n` digits exactly at `i` (or 1 to 2 when `n` is 0), their value.
std::optional<int> chiffres_a(std::string_view t, std::size_t& i, int n) {
  // i moves past the digits read even on failure; selon then gives up at once. Digits beyond the
  // maximum stay for the next check: "123/01/2024" takes 12 as the day and fails on the missing
  // separator.
  const std::size_t debut = i;
  const std::size_t plus = n ? static_cast<std::size_t>(n) : 2;
  while (i < t.size() && i - debut < plus && chiffre_ascii(t[i])) ++i;
  if (i == debut || (n && i - debut != static_cast<std::size_t>(n))) return std::nullopt;
  int valeur = 0;
  std::from_chars(t.data() + debut, t.data() + i, valeur);
  return valeur;
}

std::optional<std::chrono::sys_days> selon(std::string_view t, const Forme& forme) {
  int annee = 0, mois = 1, jour = 1;
  std::size_t i = 0;
  for (std::size_t k = 0; k < forme.nombre; ++k) {
    if (k > 0) {
      if (i >= t.size() || t[i] != forme.separateur) return std::nullopt;
      ++i;
    }
    std::optional<int> lu;
    switch (forme.champs[k]) {
      case Champ::annee4:
        lu = chiffres_a(t, i, 4);
        if (lu) annee = *lu;
        break;
      case Champ::annee2:
        lu = chiffres_a(t, i, 2);
        if (lu) annee = *lu + (*lu <= 68 ? 2000 : 1900);
        break;
      case Champ::mois:
        lu = chiffres_a(t, i, 0);
        if (lu) mois = *lu;
        break;
      case Champ::jour:
        lu = chiffres_a(t, i, 0);
        if (lu) jour = *lu;
        break;
      case Champ::mois_abrege: {
        if (t.size() - i < 3) return std::nullopt;
        std::string abrege(t.substr(i, 3));
        for (char& c : abrege) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto trouve = std::find(MOIS_ANGLAIS.begin(), MOIS_ANGLAIS.end(), abrege);
        if (trouve == MOIS_ANGLAIS.end()) return std::nullopt;
        mois = static_cast<int>(trouve - MOIS_ANGLAIS.begin()) + 1;
        i += 3;
        lu = mois;
        break;
      }
    }
    if (!lu) return std::nullopt;
  }
  // Leftover text refuses the form: "31/01/2024" read with a two-digit year would otherwise take
  // 20 and stop there.
  if (i != t.size()) return std::nullopt;
  const std::chrono::year_month_day jour_lu{std::chrono::year(annee), std::chrono::month(static_cast<unsigned>(mois)),
                                            std::chrono::day(static_cast<unsigned>(jour))};
  // Day and month are checked together here, leap years included. This lets 01/31/2024 fall
  // through: day-first gives month 31, which is no date, and the month-first form gets its turn.
  if (!jour_lu.ok()) return std::nullopt;
  return std::chrono::sys_days(jour_lu);
}

bool blanche(std::string_view cellule) { return rogne(cellule).empty(); }

// Among the non-blank cells at `colonne`, the share that `lit` reads; 0 for none.
template <typename Lecture>
double part_lue(const std::vector<std::vector<std::string>>& lignes, std::size_t colonne, Lecture lit) {
  // Each row must reach `colonne`, which tableau_du_texte ensures by padding first. Blank cells
  // count on neither side: with 10 rows, 2 of them blank and 7 of the rest read, the share is 7/8
  // = 0.875, above PART_MIN.
  std::size_t pleines = 0, lues = 0;
  for (const auto& ligne : lignes) {
    if (blanche(ligne[colonne])) continue;
    ++pleines;
    if (lit(ligne[colonne])) ++lues;
  }
  return pleines ? static_cast<double>(lues) / static_cast<double>(pleines) : 0.0;
}

// The text cut at every line break a text's lines split on, in place of the
// line breaks themselves.
template <typename Ligne>
void pour_chaque_ligne(std::string_view t, Ligne ligne) {
  // `ligne` gets each piece without its break and returns false to stop the walk. A final break
  // yields no extra empty piece, but two breaks in a row do yield one.
  std::size_t debut = 0, i = 0;
  while (i < t.size()) {
    const unsigned char c = static_cast<unsigned char>(t[i]);
    std::size_t saut = 0;
    if (c == '\n' || c == '\v' || c == '\f' || (c >= 0x1C && c <= 0x1E)) saut = 1;
    else if (c == '\r') saut = i + 1 < t.size() && t[i + 1] == '\n' ? 2 : 1;
    else if (t.substr(i, 2) == "\xC2\x85") saut = 2;
    else if (t.substr(i, 3) == "\xE2\x80\xA8" || t.substr(i, 3) == "\xE2\x80\xA9") saut = 3;
    if (!saut) {
      ++i;
      continue;
    }
    if (!ligne(t.substr(debut, i - debut))) return;
    i += saut;
    debut = i;
  }
  if (debut < t.size()) ligne(t.substr(debut));
}

// Percent change from first to last value, to one decimal: 100 then 125 gives 25.0. A first value
// of 0 has no ratio, so it answers 0 rather than divide.
double variation(const Serie& serie) {
  const double premier = serie.valeurs.front();
  if (premier == 0) return 0.0;
  const double v = arrondi((serie.valeurs.back() / premier - 1) * 100, 1);
  return v == 0 ? 0.0 : v;  // never "-0"
}

}  // namespace

std::optional<double> nombre(std::string_view cellule) {
  const std::string_view t = rogne(cellule);
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  if (i >= t.size() || !chiffre_ascii(t[i])) return std::nullopt;
  // `propre` is the cell rewritten for from_chars: sign, digits without spaces, a point as decimal
  // mark. "+1 250,5" builds "+1250.5", then loses its plus.
  std::string propre(t.substr(0, i));
  while (i < t.size()) {
    if (chiffre_ascii(t[i])) {
      propre += t[i++];
    } else if (const std::size_t n = espace_de_milliers(t, i)) {
      i += n;
    } else {
      break;
    }
  }
  if (i < t.size()) {
    if (t[i] != '.' && t[i] != ',') return std::nullopt;
    propre += '.';
    const std::size_t decimales = ++i;
    while (i < t.size() && chiffre_ascii(t[i])) propre += t[i++];
    // "12," and "1.250,5" stop here: a decimal mark needs at least one digit after it, and nothing
    // may follow those digits.
    if (i == decimales || i != t.size()) return std::nullopt;
  }
  // std::from_chars accepts a leading minus but not a plus.
  if (propre.front() == '+') propre.erase(0, 1);
  double valeur = 0;
  const auto [fin, erreur] = std::from_chars(propre.data(), propre.data() + propre.size(), valeur);
  if (erreur != std::errc() || fin != propre.data() + propre.size()) return std::nullopt;
  return valeur;
}

std::optional<std::chrono::sys_days> date(std::string_view cellule) {
  const std::string_view t = rogne(cellule);
  for (const Forme& forme : FORMES_DE_DATE)
    if (auto lue = selon(t, forme)) return lue;
  return std::nullopt;
}

std::optional<Tableau> tableau_du_texte(std::string chemin, std::string_view octets) {
  // Left in place, the mark would stick to the first header, and a lookup by that name would fail.
  if (octets.starts_with("\xEF\xBB\xBF")) octets.remove_prefix(3);
  const std::string texte = commun::decoder_utf8(octets);
  const std::string_view echantillon = commun::premiers_points(texte, ECHANTILLON_DU_SEPARATEUR);
  const char separateur = tools::delimiteur_devine(echantillon, ",;\t");

  std::vector<std::vector<std::string>> lignes;
  pour_chaque_ligne(texte, [&](std::string_view ligne) {
    auto rangees = tools::lignes_csv(ligne, separateur);
    if (rangees.empty()) return true;
    auto& cellules = rangees.front();
    if (std::all_of(cellules.begin(), cellules.end(), [](const std::string& c) { return blanche(c); })) return true;
    lignes.push_back(std::move(cellules));
    return lignes.size() <= LIGNES_MAX;  // the header and LIGNES_MAX data rows
  });
  if (lignes.size() < 3) return std::nullopt;

  Tableau tableau;
  tableau.chemin = std::move(chemin);
  for (const auto& entete : lignes.front()) tableau.entetes.emplace_back(rogne(entete));
  const std::size_t largeur = tableau.entetes.size();
  tableau.lignes.assign(std::make_move_iterator(lignes.begin() + 1), std::make_move_iterator(lignes.end()));
  // Short rows get empty cells, which count as blank; without them the column reads here and in
  // serie_de would index past the row's end. Longer rows keep their extra cells, which have no
  // header and are not examined.
  for (auto& ligne : tableau.lignes)
    if (ligne.size() < largeur) ligne.resize(largeur);

  // The leftmost named column with enough dates wins. Columns with an empty header are passed
  // over, as serie_de finds a column by its name.
  std::optional<std::size_t> dates;
  for (std::size_t k = 0; k < largeur && !dates; ++k)
    if (!tableau.entetes[k].empty() &&
        part_lue(tableau.lignes, k, [](std::string_view c) { return date(c).has_value(); }) >= PART_MIN)
      dates = k;
  if (dates) tableau.colonne_des_dates = tableau.entetes[*dates];
  // When no date column was found, k != dates holds for each k, since an empty optional equals no
  // index.
  for (std::size_t k = 0; k < largeur; ++k)
    if (!tableau.entetes[k].empty() && k != dates &&
        part_lue(tableau.lignes, k, [](std::string_view c) { return nombre(c).has_value(); }) >= PART_MIN)
      tableau.colonnes_de_nombres.push_back(tableau.entetes[k]);
  if (tableau.colonnes_de_nombres.empty()) return std::nullopt;
  return tableau;
}

std::optional<Serie> serie_de(const Tableau& tableau, std::string_view colonne) {
  const auto& nombres = tableau.colonnes_de_nombres;
  if (std::find(nombres.begin(), nombres.end(), colonne) == nombres.end()) return std::nullopt;
  const auto position = [&](std::string_view entete) {
    return static_cast<std::size_t>(std::find(tableau.entetes.begin(), tableau.entetes.end(), entete) -
                                    tableau.entetes.begin());
  };
  const std::size_t k = position(colonne);
  const std::optional<std::size_t> k_date =
      tableau.colonne_des_dates ? std::optional(position(*tableau.colonne_des_dates)) : std::nullopt;

  struct Point {
    double valeur;
    std::string cellule_de_date;
    std::optional<std::chrono::sys_days> quand;
  };
  std::vector<Point> points;
  for (const auto& ligne : tableau.lignes) {
    // A row whose number does not read is dropped whole, date included, so it has no say in
    // whether the series can be sorted.
    const auto valeur = nombre(ligne[k]);
    if (!valeur) continue;
    Point point{*valeur, {}, std::nullopt};
    if (k_date) {
      point.cellule_de_date = std::string(rogne(ligne[*k_date]));
      point.quand = date(point.cellule_de_date);
    }
    points.push_back(std::move(point));
  }
  if (points.size() < 2) return std::nullopt;
  // The comparison dereferences `quand`, so each kept point must have a date. One unreadable date
  // leaves the whole series in file order, and debut and fin follow that order.
  if (k_date && std::all_of(points.begin(), points.end(), [](const Point& p) { return p.quand.has_value(); }))
    std::stable_sort(points.begin(), points.end(), [](const Point& a, const Point& b) { return *a.quand < *b.quand; });

  Serie serie;
  serie.nom = std::string(colonne);
  for (const auto& p : points) serie.valeurs.push_back(p.valeur);
  serie.debut = points.front().cellule_de_date;
  serie.fin = points.back().cellule_de_date;
  return serie;
}

std::vector<commun::Json> chiffres_de_la_serie(const Serie& serie, std::string_view langue) {
  if (langue != "fr" && langue != "en")
    throw std::invalid_argument("langue inconnue : " + std::string(langue) + " (fr ou en)");
  const langues::Langue l = langue == "fr" ? langues::Langue::FR : langues::Langue::EN;
  const auto libelle = [l](std::string_view cle) { return langues::texte(l, "livrables.video_" + std::string(cle)); };
  const auto& v = serie.valeurs;
  // Two decimals as soon as one value shows a fraction at two places: 12.4 does, while 12.001
  // rounds to 12 both ways and does not. The highest value and the mean share this count; the
  // variation has its own single decimal.
  const bool a_des_decimales =
      std::any_of(v.begin(), v.end(), [](double x) { return arrondi(x, 2) != arrondi(x, 0); });
  const int decimales = a_des_decimales ? 2 : 0;
  const double moyenne = std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
  return {
      commun::Json{{"value", variation(serie)}, {"unit", "%"}, {"label", libelle("variation")}, {"decimals", 1}},
      commun::Json{{"value", *std::max_element(v.begin(), v.end())}, {"label", libelle("plus_haut")},
                   {"decimals", decimales}},
      commun::Json{{"value", arrondi(moyenne, decimales)}, {"label", libelle("moyenne")}, {"decimals", decimales}},
  };
}

std::string resume_de_la_serie(std::string_view chemin, const Serie& serie) {
  const auto& v = serie.valeurs;
  char signee[64];
  // The plus flag writes a rise as +25 and a fall as -10; an unchanged series prints +0.
  std::snprintf(signee, sizeof signee, "%+g", variation(serie));
  return std::filesystem::path(chemin).filename().string() + ", column " + serie.nom + ": " +
         std::to_string(v.size()) + " values from " + serie.debut + " to " + serie.fin + "; first " +
         nombre_general(v.front()) + ", last " + nombre_general(v.back()) + " (" + signee + " %), highest " +
         nombre_general(*std::max_element(v.begin(), v.end())) + ", lowest " +
         nombre_general(*std::min_element(v.begin(), v.end())) + ".";
}

}  // namespace orvalin::video::domain::series
