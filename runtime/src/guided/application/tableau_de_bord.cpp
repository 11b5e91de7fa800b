/*
 * Builds a one-page dashboard from tables that hold a month column and number columns, without
 * calling the model. Files are read into sheets; composer then picks a main sheet, a reference
 * sheet to compare with and a few tracked sheets, and sums the first measure of each by month.
 * From those sums it fills three outputs side by side: blocks to display, fact sentences, and data
 * lines that repeat the charts' values. The choice of the period comes before the totals, and the
 * totals before the tiles, table and charts that use them. A sheet that cannot be read is left
 * out, and an exception during composition gives no dashboard.
 */
#include "guided/application/tableau_de_bord.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>

#include <unicode/unistr.h>

#include "guided/application/calculs_du_document.hpp"
#include "guided/domain/donnees_phrases.hpp"
#include "guided/domain/document_formes.hpp"
#include "guided/domain/points.hpp"
#include "kernel/kernel.hpp"
#include "tools/tools.hpp"

namespace orvalin::guided::application {

namespace pilotage {
namespace {

namespace fs = std::filesystem;
using commun::JsonOrdonne;
using langues::Langue;

// Texts of the schema's chart and table blocks: labels and series names, the
// unit, a table's column titles, the displayed source and the captions.
constexpr std::size_t LIBELLE_DE_GRAPHIQUE = 40;
constexpr std::size_t UNITE_MAX = 12;
constexpr std::size_t TITRE_DE_COLONNE = 30;
constexpr std::size_t SOURCE_MAX = 200;
constexpr std::size_t LEGENDE_MAX = 200;
// The longest unit a column name ends with, in parentheses.
constexpr std::size_t UNITE_DE_COLONNE = 6;
constexpr std::string_view POINT_MEDIAN = " · ";

auto journal() { return commun::journal("orvalin.tools.document"); }

std::string coupe(std::string_view texte, std::size_t n) { return commun::tronquer_utf8(texte, n); }

// --- Cells ------------------------------------------------------------------------------

std::string_view sans_blancs(std::string_view s) {
  // The result is a view into the caller's text, so it lives no longer than that text.
  // point_suivant moves i past one whole character, which gives the number of bytes to remove.
  while (!s.empty()) {
    std::size_t i = 0;
    if (!domain::est_blanc(domain::point_suivant(s, i))) break;
    s.remove_prefix(i);
  }
  while (!s.empty()) {
    // Steps back over UTF-8 continuation bytes (10xxxxxx) to the first byte of the last character.
    // Testing the last byte alone would miss blanks written on several bytes.
    std::size_t debut = s.size() - 1;
    while (debut > 0 && (static_cast<unsigned char>(s[debut]) & 0xC0) == 0x80) --debut;
    std::size_t i = debut;
    if (!domain::est_blanc(domain::point_suivant(s, i))) break;
    s.remove_suffix(s.size() - debut);
  }
  return s;
}

bool chiffre(char c) { return c >= '0' && c <= '9'; }

// A month YYYY-MM or a date YYYY-MM-DD, year 1800 to 2099, month 01 to 12.
bool cellule_de_periode(std::string_view t) {
  // The length test comes first so the fixed indexes below stay in range. "2024-03" and
  // "2024-03-15" pass, "2024-13" and "2024-3" do not.
  if (t.size() != 7 && t.size() != 10) return false;
  if (!chiffre(t[0]) || !chiffre(t[1]) || !chiffre(t[2]) || !chiffre(t[3]) || t[4] != '-' || !chiffre(t[5]) ||
      !chiffre(t[6]))
    return false;
  const int siecle = (t[0] - '0') * 10 + (t[1] - '0');
  if (siecle < 18 || siecle > 20) return false;
  const int mois = (t[5] - '0') * 10 + (t[6] - '0');
  if (mois < 1 || mois > 12) return false;
  return t.size() == 7 || (t[7] == '-' && chiffre(t[8]) && chiffre(t[9]));
}

// A number cell: spaces, no-break and narrow no-break spaces dropped, the
// comma as decimal point.
std::optional<double> nombre_de_cellule(std::string_view t) {
  constexpr std::string_view ETROITE = "\u202F";
  std::optional<double> lu;
  // The usual cell has no narrow no-break space and is parsed without a copy; the rest of the
  // number's format is left to nombre_du_profil.
  if (t.find(ETROITE) == std::string_view::npos) {
    lu = tools::nombre_du_profil(t);
  } else {
    std::string sans;
    sans.reserve(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (t.compare(i, ETROITE.size(), ETROITE) == 0) {
        // The space takes three bytes in UTF-8: i moves by two here and by one more in the loop.
        i += ETROITE.size() - 1;
        continue;
      }
      sans += t[i];
    }
    lu = tools::nombre_du_profil(sans);
  }
  // An infinite or not-a-number value would spread to each sum it enters, so the cell is treated
  // as no number at all.
  if (lu && !std::isfinite(*lu)) return std::nullopt;
  return lu;
}

// The Unicode case-folded form of a text.
std::string casse_pliee(std::string_view texte) {
  // Used on both sides of the search in est_de_reference; folding just one side would make
  // capitals miss.
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(texte.data(), static_cast<int32_t>(texte.size())));
  u.foldCase();
  std::string sortie;
  u.toUTF8String(sortie);
  return sortie;
}

// --- Months -----------------------------------------------------------------------------

// A month as a count of months since year 0, and back.
int rang_du_mois(std::string_view mois) {
  // Turns month arithmetic into integer arithmetic: "2024-03" gives 2024 * 12 + 3 - 1 = 24290, and
  // 12 less is the same month a year earlier. The remainder by 12 is the month counted from 0. The
  // first seven characters must already have passed cellule_de_periode, as nothing is checked
  // here.
  const auto chiffres = [&](std::size_t debut, std::size_t n) {
    int v = 0;
    for (std::size_t i = debut; i < debut + n; ++i) v = v * 10 + (mois[i] - '0');
    return v;
  };
  return chiffres(0, 4) * 12 + chiffres(5, 2) - 1;
}

// The zero padding matters: month strings are compared and sorted as text elsewhere, and that
// matches date order just because the widths are fixed.
std::string mois_du_rang(int rang) {
  char tampon[16];
  std::snprintf(tampon, sizeof tampon, "%04d-%02d", rang / 12, rang % 12 + 1);
  return tampon;
}

std::string annee_de(std::string_view mois) { return std::string(mois.substr(0, 4)); }

// --- Sheets -----------------------------------------------------------------------------

std::optional<Feuille> feuille_du_profil(const tools::Profil& profil, std::string nom, std::string source) {
  // Works in three passes over the columns: sort each one by the kind of its filled cells, read
  // the months and the number columns, then look for a column that can serve as groups. The sheet
  // is refused when it has too few rows, no period column or no number column, so a returned sheet
  // has at least one measure.
  const std::size_t lignes = profil.lignes();
  if (lignes < PERIODE) return std::nullopt;
  const auto& colonnes = profil.colonnes();
  enum class Sorte { VIDE, PERIODE, NOMBRE, AUTRE };
  std::vector<Sorte> sortes(colonnes.size(), Sorte::VIDE);
  std::optional<std::size_t> periode;
  for (std::size_t c = 0; c < colonnes.size(); ++c) {
    const auto& cellules = colonnes[c].cellules();
    bool rempli = false, de_periode = true, de_nombres = true;
    // A column may hold fewer cells than the table has rows, hence the smaller bound; the loop
    // also ends once both kinds are ruled out.
    for (std::size_t r = 0; r < std::min(lignes, cellules.size()) && (de_periode || de_nombres); ++r) {
      const auto t = sans_blancs(cellules[r]);
      if (t.empty()) continue;
      rempli = true;
      if (de_periode && !cellule_de_periode(t)) de_periode = false;
      if (de_nombres && !nombre_de_cellule(t)) de_nombres = false;
    }
    if (!rempli) continue;
    sortes[c] = de_periode ? Sorte::PERIODE : de_nombres ? Sorte::NOMBRE : Sorte::AUTRE;
    // The first period column becomes the time axis. A later one is not a measure but may still be
    // tried as the group column.
    if (de_periode && !periode) periode = c;
  }
  if (!periode) return std::nullopt;

  Feuille f;
  f.nom = std::move(nom);
  f.source = std::move(source);
  // A row whose period cell is empty keeps an empty month, which Sommes skips.
  f.mois.resize(lignes);
  const auto& temps = colonnes[*periode].cellules();
  for (std::size_t r = 0; r < std::min(lignes, temps.size()); ++r) {
    const auto t = sans_blancs(temps[r]);
    // A full date is reduced to its month: "2024-03-15" becomes "2024-03", so daily rows add up by
    // month.
    if (!t.empty()) f.mois[r] = std::string(t.substr(0, 7));
  }
  for (std::size_t c = 0; c < colonnes.size(); ++c) {
    if (c == *periode || sortes[c] != Sorte::NOMBRE) continue;
    Feuille::Mesure m{colonnes[c].nom(), std::vector<std::optional<double>>(lignes)};
    const auto& cellules = colonnes[c].cellules();
    for (std::size_t r = 0; r < std::min(lignes, cellules.size()); ++r) {
      const auto t = sans_blancs(cellules[r]);
      // An empty cell stays without a value instead of becoming zero; the sums tell the two apart.
      if (!t.empty()) m.valeurs[r] = nombre_de_cellule(t);
    }
    f.mesures.push_back(std::move(m));
  }
  if (f.mesures.empty()) return std::nullopt;
  f.groupe_des_lignes.resize(lignes);
  for (std::size_t c = 0; c < colonnes.size(); ++c) {
    if (c == *periode || sortes[c] == Sorte::NOMBRE) continue;
    const auto& cellules = colonnes[c].cellules();
    // A group column must be filled on each row. A shorter one has rows without a group, whose
    // amounts would be in the total but in no group.
    if (cellules.size() < lignes) continue;
    std::vector<std::string> distinctes;
    bool pleine = true;
    // Stops as soon as there is one distinct value too many; the size test after the loop then
    // refuses the column. The values are kept in order of first appearance, which becomes the
    // order of the table and the bars.
    for (std::size_t r = 0; r < lignes && pleine && distinctes.size() <= GROUPES.second; ++r) {
      const auto t = sans_blancs(cellules[r]);
      if (t.empty())
        pleine = false;
      else if (std::find(distinctes.begin(), distinctes.end(), t) == distinctes.end())
        distinctes.emplace_back(t);
    }
    if (!pleine || distinctes.size() < GROUPES.first || distinctes.size() > GROUPES.second) continue;
    f.colonne_de_groupe = colonnes[c].nom();
    f.groupes = std::move(distinctes);
    for (std::size_t r = 0; r < lignes; ++r) f.groupe_des_lignes[r] = std::string(sans_blancs(cellules[r]));
    // The first column that fits wins, so the column order of the file decides the grouping.
    break;
  }
  return f;
}

// Why a sheet is skipped without a word: the file is missing or unreadable, a
// value is refused, the sheet does not exist.
bool lecture_ordinaire(const std::exception& e) {
  return dynamic_cast<const fs::filesystem_error*>(&e) != nullptr ||
         dynamic_cast<const std::invalid_argument*>(&e) != nullptr;
}

void avertir(const std::string& chemin, const std::exception& e) {
  journal()->warn("tableau de bord : {} illisible, écarté ({})", chemin, e.what());
}

// --- Words ------------------------------------------------------------------------------

struct Mots {
  Langue langue;

  // Adds the common prefix: mots("total") reads the text "livrables.pilotage_total" in the chosen
  // language.
  std::string operator()(std::string_view cle) const {
    return langues::texte(langue, "livrables.pilotage_" + std::string(cle));
  }
  std::string rempli(std::string_view cle, const std::map<std::string, std::string>& valeurs) const {
    return langues::remplir((*this)(cle), valeurs);
  }
  std::string nombre(double v) const { return domain::ecrit(v, langue); }
  // The change of `valeur` against `base`, or "—" without a base.
  std::string evolution(double valeur, std::optional<double> base) const {
    // Dividing by the absolute base keeps the sign tied to the direction: from -200 to -100 gives
    // +50 percent, where the plain base would give -50. A zero base has no percentage and is shown
    // like a missing one.
    if (!base || *base == 0) return std::string(domain::CASE_VIDE);
    return domain::ecrit(100.0 * (valeur - *base) / std::fabs(*base), langue, true) +
           langues::texte(langue, "livrables.faits_pourcent");
  }
  std::string mois_court(std::string_view mois) const {
    const auto noms = langues::liste(langue, "livrables.mois_abreges");
    // The month counted from 0 is the position in the list of short names; a list too short
    // throws, and tableau_de_bord catches it.
    return noms.at(static_cast<std::size_t>(rang_du_mois(mois) % 12));
  }
};

// The reference words of every shipped language, case-folded.
std::vector<std::string> mots_de_reference() {
  // Words of each shipped language are used, so a sheet named in one language is recognised in a
  // document written in another. An empty word is dropped because it would be found in any name
  // and make each sheet a reference.
  std::vector<std::string> mots;
  for (const auto l : langues::LANGUES_LIVREES)
    for (const auto& m : langues::liste(l, "livrables.pilotage_reference"))
      if (auto plie = casse_pliee(m); !plie.empty()) mots.push_back(std::move(plie));
  return mots;
}

// Looks in the sheet's name and in its measures' names; a word found inside a longer name is
// enough.
bool est_de_reference(const Feuille& f, const std::vector<std::string>& mots) {
  std::vector<std::string> noms{casse_pliee(f.nom)};
  for (const auto& m : f.mesures) noms.push_back(casse_pliee(m.nom));
  for (const auto& nom : noms)
    for (const auto& mot : mots)
      if (nom.find(mot) != std::string::npos) return true;
  return false;
}

// A column name split into its name and the unit in parentheses at its end.
std::pair<std::string, std::string> nom_et_unite(std::string_view colonne) {
  const std::string_view t = sans_blancs(colonne);
  if (t.ends_with(")")) {
    const auto ouvre = t.rfind('(');
    if (ouvre != std::string_view::npos) {
      // Leaves out both parentheses: "CA (EUR)" gives "CA" and "EUR". A longer parenthesis, as in
      // "Sales (estimated)", is kept as part of the name and the unit stays empty, and so is one
      // with no name before it.
      const std::string_view unite = t.substr(ouvre + 1, t.size() - ouvre - 2);
      const std::string_view nom = sans_blancs(t.substr(0, ouvre));
      const std::size_t n = commun::longueur_utf8(unite);
      if (n >= 1 && n <= UNITE_DE_COLONNE && !nom.empty()) return {std::string(nom), std::string(unite)};
    }
  }
  return {std::string(t), {}};
}

// --- Sums -------------------------------------------------------------------------------

// A sheet's first measure summed by month, and by month and group, in one
// pass over its rows: every sum the page needs is then a few lookups.
class Sommes {
 public:
  // Takes the first measure and ignores the others; the sheet must have one, which
  // feuille_du_profil ensures.
  explicit Sommes(const Feuille& f) {
    const auto& valeurs = f.mesures.front().valeurs;
    for (std::size_t r = 0; r < f.mois.size(); ++r) {
      if (f.mois[r].empty()) continue;
      // The month is entered before the value is tested, so a month whose rows hold no number is
      // still listed by mois() while its sum is none. The curves rely on this to notice a gap.
      Cumul& c = par_mois_[f.mois[r]];
      if (!valeurs[r]) continue;
      c.tout = c.tout.value_or(0.0) + *valeurs[r];
      if (const auto& g = f.groupe_des_lignes[r]) {
        auto& du_groupe = c.par_groupe[*g];
        du_groupe = du_groupe.value_or(0.0) + *valeurs[r];
      }
    }
  }

  // The sum over the rows whose month is in `mois` (and whose group is
  // `groupe`, when given); none without any number.
  std::optional<double> sur(const std::set<std::string>& mois, const std::string* groupe = nullptr) const {
    // Starts with no value rather than zero, so "nothing recorded" and "adds up to zero" stay
    // distinct for the callers. Months the sheet does not have are passed over.
    std::optional<double> total;
    for (const auto& m : mois) {
      const auto c = par_mois_.find(m);
      if (c == par_mois_.end()) continue;
      std::optional<double> v = c->second.tout;
      if (groupe) {
        const auto g = c->second.par_groupe.find(*groupe);
        v = g == c->second.par_groupe.end() ? std::nullopt : g->second;
      }
      if (v) total = total.value_or(0.0) + *v;
    }
    return total;
  }
  std::optional<double> du_mois(const std::string& mois) const { return sur(std::set<std::string>{mois}); }

  // The distinct months of the rows, sorted.
  std::vector<std::string> mois() const {
    // The map is ordered by its "YYYY-MM" keys, so the list comes out in date order; periode_de
    // takes its last element as the latest month.
    std::vector<std::string> tous;
    for (const auto& [m, c] : par_mois_) tous.push_back(m);
    return tous;
  }

 private:
  struct Cumul {
    // None as long as no row of the month has a number. A group's sum is filled after this one, so
    // a group with a value implies a total with a value.
    std::optional<double> tout;
    std::map<std::string, std::optional<double>> par_groupe;
  };
  std::map<std::string, Cumul> par_mois_;
};

// Rounded to the nearest whole number, a half to the even neighbour.
double arrondi(double v) {
  // Working from the floor gives the same rule on both sides of zero: 2.5 gives 2, 3.5 gives 4 and
  // -2.5 gives -2.
  const double bas = std::floor(v);
  const double reste = v - bas;
  double r = reste > 0.5 ? bas + 1 : reste < 0.5 ? bas : (std::fmod(bas, 2.0) == 0 ? bas : bas + 1);
  return r + 0.0;  // no negative zero
}

std::string entier_brut(double v) {
  char tampon[64];
  std::snprintf(tampon, sizeof tampon, "%.0f", v);
  return tampon;
}

// A value for a tile: whole, with its unit, or in thousands when too long.
std::string valeur_de_tuile(double v, std::string_view unite, const Mots& mots) {
  const std::string texte = mots.nombre(arrondi(v));
  // The added 1 counts the no-break space between number and unit.
  if (commun::longueur_utf8(texte) + commun::longueur_utf8(unite) + 1 <= domain::VALEUR_MAX)
    return unite.empty() ? texte : texte + std::string(domain::INSECABLE) + std::string(unite);
  // With the unit "€", 1234567 becomes 1235 followed by "k€". The final cut holds the limit even
  // when the thousands are still too long.
  return coupe(mots.nombre(arrondi(v / 1000.0)) + std::string(domain::INSECABLE) + "k" + std::string(unite),
               domain::VALEUR_MAX);
}

// --- Blocks -----------------------------------------------------------------------------

struct Serie {
  std::string nom;
  std::vector<double> valeurs;  // rounded
  bool reference = false;
};

// The caller gives each series as many values as there are labels, in the same order; the lengths
// are not checked here. Values arrive already rounded.
JsonOrdonne graphique(std::string_view style, const std::vector<std::string>& libelles,
                      const std::vector<Serie>& series, std::string_view unite,
                      const std::vector<std::string>& en_avant, std::string_view legende, std::string_view source,
                      bool derniere) {
  JsonOrdonne series_ = JsonOrdonne::array();
  for (const auto& s : series) {
    JsonOrdonne serie{{"name", coupe(s.nom, LIBELLE_DE_GRAPHIQUE)}, {"values", s.valeurs}};
    if (s.reference) serie["role"] = "reference";
    series_.push_back(std::move(serie));
  }
  JsonOrdonne libelles_ = JsonOrdonne::array();
  for (const auto& l : libelles) libelles_.push_back(coupe(l, LIBELLE_DE_GRAPHIQUE));
  JsonOrdonne bloc{{"type", "chart"},
                   {"style", std::string(style)},
                   {"labels", std::move(libelles_)},
                   {"series", std::move(series_)},
                   {"unit", coupe(unite, UNITE_MAX)}};
  if (!en_avant.empty()) {
    // The schema takes MIS_EN_AVANT_MAX labels: a longer period keeps its last months.
    const std::size_t debut = en_avant.size() > MIS_EN_AVANT_MAX ? en_avant.size() - MIS_EN_AVANT_MAX : 0;
    JsonOrdonne choisis = JsonOrdonne::array();
    // Cut to the same length as the labels above, so a highlighted month is written exactly like
    // the label it points to.
    for (std::size_t i = debut; i < en_avant.size(); ++i) choisis.push_back(coupe(en_avant[i], LIBELLE_DE_GRAPHIQUE));
    bloc["highlight"] = std::move(choisis);
  }
  if (derniere) bloc["annotate"] = "last";
  bloc["caption"] = coupe(legende, LEGENDE_MAX);
  bloc["source"] = coupe(source, SOURCE_MAX);
  return bloc;
}

// The data lines of a chart: series, label, the value written and raw.
void lignes_du_graphique(const JsonOrdonne& bloc, const Mots& mots, std::vector<std::string>& lignes) {
  // Reads the finished block rather than the sums, so the lines carry the same shortened names and
  // rounded values as the chart. Each value appears twice, in the language's format and as plain
  // digits.
  const auto& libelles = bloc["labels"];
  for (const auto& s : bloc["series"]) {
    const auto& nom = s["name"].get_ref<const std::string&>();
    const auto& valeurs = s["values"];
    for (std::size_t i = 0; i < libelles.size() && i < valeurs.size(); ++i) {
      const double v = valeurs[i].get<double>();
      lignes.push_back(nom + ", " + libelles[i].get<std::string>() + " : " + mots.nombre(v) + " (" + entier_brut(v) +
                       ")");
    }
  }
}

// A grid row of one block per cell, with the cells' ratios.
JsonOrdonne rangee(const std::vector<int>& ratios, std::vector<JsonOrdonne> blocs) {
  // A cell is itself a list of blocks, here with one block in it. The ratios must be as many as
  // the blocks and in the same order.
  JsonOrdonne cellules = JsonOrdonne::array();
  for (auto& b : blocs) {
    JsonOrdonne cellule = JsonOrdonne::array();
    cellule.push_back(std::move(b));
    cellules.push_back(std::move(cellule));
  }
  JsonOrdonne r = JsonOrdonne::object();
  r["ratios"] = ratios;
  r["cells"] = std::move(cellules);
  return r;
}

// --- The dashboard ----------------------------------------------------------------------

struct Composition {
  // The first three fields refer to variables of composer, so a Composition must not outlive that
  // call. composer fills the struct by position: moving a field means changing that initialisation
  // too.
  const Mots& mots;
  const Feuille& principale;
  const Sommes& sommes;
  std::vector<std::string> periode;  // sorted months
  // The same months as the sorted list, kept as a set for the sums and for finding the months to
  // highlight.
  std::set<std::string> periode_;
  std::set<std::string> l_an_passe_;
  std::string annee_passee;
  std::string libelle_de_periode;
  std::string mesure, unite;
  Pilotage pilotage;
};

std::vector<std::string> periode_de(const std::vector<std::string>& mois, std::string_view demande) {
  // A period named in the request is narrowed to months the sheet has. It can come out empty, and
  // composer then gives no dashboard.
  if (const auto nommee = tools::periode_demandee(demande, mois)) {
    std::vector<std::string> dedans;
    for (const auto& m : mois)
      if (m >= nommee->first && m <= nommee->second) dedans.push_back(m);
    return dedans;
  }
  std::string fin = mois.back();
  // Goes back to the latest month that closes a quarter (March, June, September, December): data
  // up to 2024-08 ends the period at 2024-06. Without such a month, the last one of the data is
  // kept.
  for (auto m = mois.rbegin(); m != mois.rend(); ++m)
    if ((rang_du_mois(*m) % 12 + 1) % 3 == 0) {
      fin = *m;
      break;
    }
  const int rang = rang_du_mois(fin);
  std::vector<std::string> periode;
  // Counts back from the end, so the months are consecutive and in date order even where the sheet
  // has no rows for one of them.
  for (int k = static_cast<int>(PERIODE) - 1; k >= 0; --k) periode.push_back(mois_du_rang(rang - k));
  return periode;
}

// Draws the year of the period's last month, from the first month the sheet has in it up to that
// last month, with the year before as a reference line. Too few months, or one without a number,
// gives no curve.
std::optional<JsonOrdonne> courbe_de_l_annee(const Composition& x) {
  const std::string& fin = x.periode.back();
  const std::string annee = annee_de(fin);
  std::vector<std::string> mois;
  for (const auto& m : x.sommes.mois())
    if (annee_de(m) == annee && m <= fin) mois.push_back(m);
  if (mois.size() < PERIODE) return std::nullopt;
  Serie cette_annee{annee, {}}, l_annee_d_avant{std::to_string(std::stoi(annee) - 1), {}, true};
  bool avant_complet = true;
  std::vector<std::string> libelles, en_avant;
  for (const auto& m : mois) {
    const auto s = x.sommes.du_mois(m);
    if (!s) return std::nullopt;
    cette_annee.valeurs.push_back(arrondi(*s));
    // One missing month a year earlier drops the whole reference series. Keeping the rest would
    // leave fewer values than labels and shift them onto the wrong months.
    const auto avant = x.sommes.du_mois(mois_du_rang(rang_du_mois(m) - 12));
    if (avant)
      l_annee_d_avant.valeurs.push_back(arrondi(*avant));
    else
      avant_complet = false;
    libelles.push_back(x.mots.mois_court(m));
    if (x.periode_.contains(m)) en_avant.push_back(libelles.back());
  }
  std::vector<Serie> series{cette_annee};
  if (avant_complet) series.push_back(l_annee_d_avant);
  return graphique("line", libelles, series, x.unite, en_avant,
                   x.mots.rempli("courbe", {{"m", x.mesure}, {"a", annee}, {"b", l_annee_d_avant.nom}}),
                   x.principale.source, true);
}

struct ParGroupe {
  std::string groupe;
  double valeur = 0;
  // Both comparisons are none when that group has no number for the months concerned; the table
  // and the facts handle each case.
  std::optional<double> reference;
  std::optional<double> l_an_passe;
};

// Every sheet of the files that reads; a text table is its file's only table.
std::vector<Feuille> feuilles_lues(const std::vector<std::string>& chemins) {
  // The order of the tables is kept, and it decides ties later: between equal candidates, composer
  // takes the earlier sheet.
  std::vector<Feuille> lues;
  for (const auto& table : tables_de(chemins))
    if (auto f = lire_feuille(table.chemin, table.feuille)) lues.push_back(std::move(*f));
  return lues;
}

// A tracked sheet's curve over the twelve months that end with the period.
std::optional<JsonOrdonne> courbe_suivie(const Composition& x, const Feuille& suivie, const Sommes& sommes) {
  const int fin = rang_du_mois(x.periode.back());
  const auto [nom, unite] = nom_et_unite(suivie.mesures.front().nom);
  std::vector<std::string> libelles, en_avant;
  Serie serie{nom, {}};
  for (const auto& m : sommes.mois()) {
    const int rang = rang_du_mois(m);
    // Keeps the twelve ranks that end with the period: for 2024-06, from 2023-07 to 2024-06. A
    // wider window would repeat a short month name, since the labels carry no year.
    if (rang > fin || rang <= fin - 12) continue;
    const auto v = sommes.du_mois(m);
    if (!v) return std::nullopt;
    serie.valeurs.push_back(arrondi(*v));
    libelles.push_back(x.mots.mois_court(m));
    if (x.periode_.contains(m)) en_avant.push_back(libelles.back());
  }
  if (libelles.size() < PERIODE) return std::nullopt;
  return graphique("line", libelles, {serie}, unite, en_avant, x.mots.rempli("suivi", {{"m", nom}}), suivie.source,
                   true);
}

// The totals of the period: the measure's, a year earlier, the reference's.
struct Totaux {
  double total = 0;
  std::optional<double> l_an_passe;
  std::optional<double> reference;
};

// The table by group with its total row; the reference's columns when every
// group has a reference value.
JsonOrdonne tableau_par_groupe(const Composition& x, const std::vector<ParGroupe>& groupes, bool tous_references,
                               const Totaux& t) {
  const Mots& mots = x.mots;
  // Read without a test: composer calls this once it knows the main sheet has a group column.
  const std::string& colonne = *x.principale.colonne_de_groupe;
  JsonOrdonne colonnes = JsonOrdonne::array({coupe(colonne, TITRE_DE_COLONNE), mots("reel")});
  // The columns, the group rows and the total row add the reference cells under matching
  // conditions; changing one alone would misalign the table.
  if (tous_references) {
    colonnes.push_back(mots("budget"));
    colonnes.push_back(mots("ecart"));
  }
  colonnes.push_back(x.annee_passee);
  JsonOrdonne lignes = JsonOrdonne::array();
  for (const auto& g : groupes) {
    JsonOrdonne ligne = JsonOrdonne::array({coupe(g.groupe, pilotage::COURT), mots.nombre(g.valeur)});
    if (tous_references) {
      ligne.push_back(mots.nombre(*g.reference));
      ligne.push_back(mots.evolution(g.valeur, g.reference));
    }
    ligne.push_back(g.l_an_passe ? mots.nombre(*g.l_an_passe) : std::string(domain::CASE_VIDE));
    lignes.push_back(std::move(ligne));
  }
  JsonOrdonne ligne_totale = JsonOrdonne::array({mots("total"), mots.nombre(t.total)});
  // When the groups all have a reference value, the reference total exists as well, so this row is
  // as wide as the header.
  if (tous_references && t.reference) {
    ligne_totale.push_back(mots.nombre(*t.reference));
    ligne_totale.push_back(mots.evolution(t.total, t.reference));
  }
  ligne_totale.push_back(t.l_an_passe && *t.l_an_passe != 0 ? mots.nombre(*t.l_an_passe)
                                                            : std::string(domain::CASE_VIDE));
  lignes.push_back(std::move(ligne_totale));
  // Taken before the rows are moved into the block, when their number can still be read. It is the
  // position of the total row, counted from 0.
  const auto rang_total = lignes.size() - 1;
  // The schema takes captions of LEGENDE_DE_TABLEAU_MAX characters: a longer
  // one ends on its last whole word within them.
  const std::string legende =
      kernel::couper_au_mot(mots.rempli("tableau", {{"m", x.mesure}, {"g", colonne}, {"p", x.libelle_de_periode}}),
                            static_cast<std::int64_t>(LEGENDE_DE_TABLEAU_MAX));
  return JsonOrdonne{{"type", "table"},
                     {"columns", std::move(colonnes)},
                     {"rows", std::move(lignes)},
                     {"caption", legende},
                     {"source", coupe(x.principale.source, SOURCE_MAX)},
                     {"total_rows", JsonOrdonne::array({rang_total})}};
}

// Gives each sheet one part at most: the main sheet carries the totals and the groups, the
// reference is what it is compared with, and the tracked ones get a tile and a curve. It then
// writes the facts as it builds the blocks, so both come from the same sums.
std::optional<Pilotage> composer(const std::vector<std::string>& chemins, Langue langue, std::string_view demande) {
  const Mots mots{langue};
  const std::vector<Feuille> lues = feuilles_lues(chemins);
  if (lues.empty()) return std::nullopt;

  const auto mots_ref = mots_de_reference();
  std::vector<bool> de_reference;
  for (const auto& f : lues) de_reference.push_back(est_de_reference(f, mots_ref));
  // The chosen sheets are held as pointers into lues, which must not change from here on.
  const Feuille* principale = nullptr;
  // As soon as one ordinary sheet has groups, those without are no longer candidates for the main
  // sheet, even when they have more rows.
  const bool avec_groupes = [&] {
    for (std::size_t i = 0; i < lues.size(); ++i)
      if (!de_reference[i] && lues[i].colonne_de_groupe) return true;
    return false;
  }();
  for (std::size_t i = 0; i < lues.size(); ++i) {
    if (de_reference[i] || (avec_groupes && !lues[i].colonne_de_groupe)) continue;
    // The sheet with the most rows wins; the strict comparison keeps the first one on a tie.
    if (!principale || lues[i].mois.size() > principale->mois.size()) principale = &lues[i];
  }
  if (!principale) return std::nullopt;
  const Feuille* reference = nullptr;
  // The group column must have the same name in both sheets, or be absent from both; otherwise the
  // groups could not be compared one by one.
  for (std::size_t i = 0; i < lues.size() && !reference; ++i)
    if (de_reference[i] && lues[i].colonne_de_groupe == principale->colonne_de_groupe) reference = &lues[i];
  std::vector<const Feuille*> suivies;
  for (std::size_t i = 0; i < lues.size() && suivies.size() < SUIVIS_MAX; ++i)
    if (&lues[i] != principale && !de_reference[i] && !lues[i].colonne_de_groupe) suivies.push_back(&lues[i]);

  const Sommes de_la_principale(*principale);
  const std::optional<Sommes> de_la_reference = reference ? std::optional<Sommes>(*reference) : std::nullopt;
  std::vector<Sommes> des_suivies;
  // Kept in step with suivies: the same index k gives a sheet and its sums in the loops below.
  for (const Feuille* s : suivies) des_suivies.emplace_back(*s);
  const auto mois = de_la_principale.mois();
  if (mois.empty()) return std::nullopt;
  Composition x{mots, *principale, de_la_principale, periode_de(mois, demande), {}, {}, {}, {}, {}, {}, {}};
  if (x.periode.empty()) return std::nullopt;
  x.periode_ = {x.periode.begin(), x.periode.end()};
  // The same months twelve ranks earlier, so a period across New Year is compared with the
  // matching months and not with a calendar year.
  for (const auto& m : x.periode) x.l_an_passe_.insert(mois_du_rang(rang_du_mois(m) - 12));
  x.annee_passee = annee_de(mois_du_rang(rang_du_mois(x.periode.back()) - 12));
  x.libelle_de_periode =
      mots.rempli("periode", {{"a", mots.mois_court(x.periode.front())},
                              {"b", mots.mois_court(x.periode.back()) + " " + annee_de(x.periode.back())}});
  std::tie(x.mesure, x.unite) = nom_et_unite(principale->mesures[0].nom);

  // Totals and the first fact.
  const auto total = de_la_principale.sur(x.periode_);
  // Stops when the main sheet has no number at all in the period; the remaining steps read this
  // total directly.
  if (!total) return std::nullopt;
  const auto total_passe = de_la_principale.sur(x.l_an_passe_);
  const auto total_reference = de_la_reference ? de_la_reference->sur(x.periode_) : std::nullopt;
  // Without a previous year, v1 is written as zero while e1 holds the dash, so the sentence still
  // has a value for each of its fields.
  std::map<std::string, std::string> champs{{"m", x.mesure},
                                            {"p", x.libelle_de_periode},
                                            {"v", mots.nombre(*total)},
                                            {"a", x.annee_passee},
                                            {"v1", mots.nombre(total_passe.value_or(0))},
                                            {"e1", mots.evolution(*total, total_passe)}};
  if (total_reference) {
    champs["vb"] = mots.nombre(*total_reference);
    champs["eb"] = mots.evolution(*total, total_reference);
  }
  Pilotage& sortie = x.pilotage;
  sortie.faits.push_back(mots.rempli(total_reference ? "fait_total" : "fait_total_sans_budget", champs));

  // Tiles.
  JsonOrdonne tuiles = JsonOrdonne::array();
  {
    JsonOrdonne tuile{{"value", valeur_de_tuile(*total, x.unite, mots)}, {"label", coupe(x.mesure, LIBELLE_MAX)}};
    std::vector<std::string> comparaisons;
    // A zero base is skipped here because evolution would return the dash, which says nothing on a
    // tile.
    if (total_passe && *total_passe != 0)
      comparaisons.push_back(
          mots.rempli("contre", {{"p", mots.evolution(*total, total_passe)}, {"a", x.annee_passee}}));
    const bool avec_reference = total_reference && *total_reference != 0;
    if (avec_reference)
      comparaisons.push_back(mots.rempli("contre_budget", {{"p", mots.evolution(*total, total_reference)}}));
    if (const auto c = coupe(commun::joindre(comparaisons, POINT_MEDIAN), domain::COMPARAISON_MAX); !c.empty())
      tuile["comparison"] = c;
    // Reaching the reference exactly counts as "ok": 1000 against 1000 is "ok", 950 against 1000
    // is "watch".
    if (avec_reference) tuile["status"] = *total >= *total_reference ? "ok" : "watch";
    tuiles.push_back(std::move(tuile));
  }
  const std::string& dernier = x.periode.back();
  const std::string un_an_avant = mois_du_rang(rang_du_mois(dernier) - 12);
  for (std::size_t k = 0; k < suivies.size(); ++k) {
    const Feuille* s = suivies[k];
    // A tracked sheet shows the last month of the period, not a sum over it as the main tile does.
    // Without a number for that month it gets neither tile nor fact.
    const auto valeur = des_suivies[k].du_mois(dernier);
    if (!valeur) continue;
    const auto avant = des_suivies[k].du_mois(un_an_avant);
    const auto [nom, unite] = nom_et_unite(s->mesures[0].nom);
    JsonOrdonne tuile{{"value", valeur_de_tuile(*valeur, unite, mots)},
                      {"label", coupe(nom + " (" + mots.mois_court(dernier) + ")", LIBELLE_MAX)}};
    if (avant && *avant != 0)
      tuile["comparison"] = coupe(mots.rempli("contre", {{"p", mots.evolution(*valeur, avant)}, {"a", x.annee_passee}}),
                                  domain::COMPARAISON_MAX);
    tuiles.push_back(std::move(tuile));
    sortie.faits.push_back(mots.rempli("fait_suivi", {{"m", nom},
                                                      {"mois", mots.mois_court(dernier) + " " + annee_de(dernier)},
                                                      {"v", mots.nombre(*valeur)},
                                                      {"v1", mots.nombre(avant.value_or(0))},
                                                      {"e1", mots.evolution(*valeur, avant)}}));
  }
  // A single tile is not shown, but the facts already written are kept.
  if (tuiles.size() >= 2) sortie.blocs.push_back(JsonOrdonne{{"type", "key_figures"}, {"items", std::move(tuiles)}});

  // The year curve and the table by group.
  JsonOrdonne rangees = JsonOrdonne::array();
  std::vector<JsonOrdonne> graphiques;
  const auto courbe = courbe_de_l_annee(x);
  std::vector<ParGroupe> groupes;
  for (const auto& g : principale->groupes) {
    const auto valeur = de_la_principale.sur(x.periode_, &g);
    // A group with no number in the period is left out of the facts, the table and the bars alike.
    if (!valeur) continue;
    ParGroupe pg{g, *valeur, de_la_reference ? de_la_reference->sur(x.periode_, &g) : std::nullopt,
                 de_la_principale.sur(x.l_an_passe_, &g)};
    sortie.faits.push_back(mots.rempli(pg.reference ? "fait_groupe" : "fait_groupe_sans_budget",
                                       {{"m", x.mesure},
                                        {"g", g},
                                        {"p", x.libelle_de_periode},
                                        {"v", mots.nombre(pg.valeur)},
                                        {"vb", mots.nombre(pg.reference.value_or(0))},
                                        {"eb", mots.evolution(pg.valeur, pg.reference)},
                                        {"v1", mots.nombre(pg.l_an_passe.value_or(0))},
                                        {"a", x.annee_passee},
                                        {"e1", mots.evolution(pg.valeur, pg.l_an_passe)}}));
    groupes.push_back(std::move(pg));
  }
  // One group without a reference removes the comparison from the table and drops both charts
  // below, which read the reference of each group.
  const bool tous_references =
      reference && !groupes.empty() &&
      std::all_of(groupes.begin(), groupes.end(), [](const ParGroupe& g) { return g.reference.has_value(); });
  std::optional<JsonOrdonne> tableau;
  if (!groupes.empty() && principale->colonne_de_groupe)
    tableau = tableau_par_groupe(x, groupes, tous_references, Totaux{*total, total_passe, total_reference});
  // Curve and table share one row when both exist; either one alone takes the row to itself.
  if (courbe && tableau) {
    rangees.push_back(rangee({3, 2}, {*courbe, *tableau}));
  } else if (courbe || tableau) {
    rangees.push_back(rangee({1}, {courbe ? *courbe : *tableau}));
  }
  if (courbe) graphiques.push_back(*courbe);

  // Actual against the reference, and the bridge from one to the other.
  if (tous_references && total_reference) {
    const std::string& colonne = *principale->colonne_de_groupe;
    std::vector<std::string> libelles;
    Serie reel{mots("reel"), {}}, budget{mots("budget"), {}, true};
    std::vector<std::string> pas{mots("budget")};
    // The bridge starts at the reference total, adds one gap per group and ends at the sum. A
    // reference of 1000 with gaps of 30 and -10 gives 1000, 30, -10, 1020, under as many labels.
    Serie pont{x.mesure, {arrondi(*total_reference)}};
    double variations = 0;
    for (const auto& g : groupes) {
      libelles.push_back(g.groupe);
      reel.valeurs.push_back(arrondi(g.valeur));
      budget.valeurs.push_back(arrondi(*g.reference));
      pas.push_back(g.groupe);
      const double ecart = arrondi(g.valeur - *g.reference);
      pont.valeurs.push_back(ecart);
      variations += ecart;
    }
    pas.push_back(mots("reel"));
    // The end is added up from the rounded steps so that the bridge closes. With a reference of
    // 1000 and three gaps of 0.4, the steps are 0 and the end is 1000; rounding the actual 1001.2
    // would give 1001, which the steps do not reach.
    pont.valeurs.push_back(arrondi(*total_reference) + variations);
    JsonOrdonne barres = graphique("bar", libelles, {reel, budget}, x.unite, {},
                                   mots.rempli("barres", {{"m", x.mesure}, {"g", colonne}}), principale->source, false);
    JsonOrdonne chute = graphique("waterfall", pas, {pont}, x.unite, {}, mots.rempli("pont", {{"g", colonne}}),
                                  principale->source, false);
    // Copied here before both charts are moved into their row two lines below; the copies serve
    // for the data lines at the end.
    graphiques.push_back(barres);
    graphiques.push_back(chute);
    rangees.push_back(rangee({1, 1}, {std::move(barres), std::move(chute)}));
  }

  // The tracked curves.
  std::vector<JsonOrdonne> cases;
  for (std::size_t k = 0; k < suivies.size(); ++k)
    if (auto g = courbe_suivie(x, *suivies[k], des_suivies[k])) {
      graphiques.push_back(*g);
      cases.push_back(std::move(*g));
    }
  if (!cases.empty()) {
    // The number of curves is read before they are moved into the row, one equal share each.
    const std::vector<int> parts(cases.size(), 1);
    rangees.push_back(rangee(parts, std::move(cases)));
  }

  if (!rangees.empty()) sortie.blocs.push_back(JsonOrdonne{{"type", "grid"}, {"rows", std::move(rangees)}});
  // Facts alone do not make a dashboard: without tiles and without a grid, nothing is returned.
  if (sortie.blocs.empty()) return std::nullopt;
  // Written last, in the order the charts were added: year curve, bars, bridge, tracked curves.
  // The table has no data lines.
  for (const auto& g : graphiques) lignes_du_graphique(g, mots, sortie.lignes);
  // sortie is a reference to a field of x, so a plain return would copy the blocks and the lines;
  // the move avoids it.
  return std::move(sortie);
}

}  // namespace
}  // namespace pilotage

std::optional<Feuille> lire_feuille(const std::string& chemin, const std::optional<std::string>& feuille) {
  try {
    const tools::Profil profil = tools::profiler(chemin, feuille);
    // The sheet's name is the one asked for, else the first sheet the file lists, else the file
    // name without its extension. The name counts, since est_de_reference searches it.
    std::string nom = std::filesystem::path(chemin).stem().string();
    if (feuille) {
      nom = *feuille;
    } else if (const auto noms = tools::feuilles(chemin); !noms.empty()) {
      nom = noms.front();
    }
    return pilotage::feuille_du_profil(profil, std::move(nom), std::filesystem::path(chemin).filename().string());
  } catch (const std::exception& e) {
    // A damaged workbook skips its sheets like a missing one, with a word in
    // the log: the computations skip it too, and the document goes on.
    if (!pilotage::lecture_ordinaire(e)) pilotage::avertir(chemin, e);
    return std::nullopt;
  }
}

std::optional<Pilotage> tableau_de_bord(const std::vector<std::string>& chemins, langues::Langue langue,
                                        std::string_view demande) {
  // Catches what composer throws, so a failed dashboard is logged and given as none instead of
  // ending the caller's work.
  try {
    return pilotage::composer(chemins, langue, demande);
  } catch (const std::exception& e) {
    pilotage::journal()->warn("tableau de bord abandonné : {}", e.what());
    return std::nullopt;
  }
}

std::optional<Pilotage> tableau_de_bord(const std::vector<std::string>& chemins, std::string_view langue,
                                        std::string_view demande) {
  // Turns the language code into a language and hands over to the version above, which does the
  // catching; the conversion itself runs outside its try block.
  return tableau_de_bord(chemins, domain::langue_du_code(langue), demande);
}

}  // namespace orvalin::guided::application
