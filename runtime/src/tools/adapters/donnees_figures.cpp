/*
 * Turns the text of a computation back into a drawable chart, and writes that chart as one line.
 * The header line is located first and gives the operation and the column; "change" then goes to
 * its own reader, while the other operations share one loop over the rows below the header. Both
 * readers stop at the first line that does not fit a row, so the prose after a table ends it
 * without a marker. Values stay doubles until the line is written, where they are shortened. A
 * result that does not suit a chart gives an empty vector, which becomes an empty string.
 */
#include "tools/adapters/donnees_figures.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <set>
#include <utility>

#include "commun/commun.hpp"
#include "tools/domain/texte_de_fichier.hpp"

namespace orvalin::tools::adapters {

namespace {

using commun::Motif;
using domain::caracteres;
using domain::sans_blancs_autour;

// Accepts 1800 to 2099 and nothing around the four digits, which is what lets the sort by year
// call std::stoi on a label.
const Motif& motif_annee() {
  static const Motif m(R"(^(1[89]\d\d|20\d\d)$)");
  return m;
}

// No grouping space, decimal comma or capital "E" passes. The pattern also keeps out "inf" and
// "nan", which std::from_chars would read as numbers.
const Motif& motif_nombre() {
  static const Motif m("^[+\u2212-]?\\d+(?:\\.\\d+)?(?:e[+-]?\\d+)?$");
  return m;
}

// Exactly one space must precede the sign: "12 %" matches, "12%" does not. The group holds the
// number alone.
const Motif& motif_pourcentage() {
  static const Motif m("^([+\u2212-]?\\d+(?:\\.\\d+)?) %$");
  return m;
}

constexpr std::string_view MOINS = "\u2212";

// The lines of a text as written: a ranked row whose first shown cell is
// empty starts with its separator, which trimming the line would lose.
std::vector<std::string_view> lignes_de_texte(std::string_view texte) {
  // An empty text gives one empty line, and a final "\n" gives an empty last line; neither has two
  // cells, so both end a table.
  std::vector<std::string_view> lignes;
  for (;;) {
    const auto saut = texte.find('\n');
    lignes.push_back(texte.substr(0, saut));
    if (saut == std::string_view::npos) break;
    texte.remove_prefix(saut + 1);
  }
  return lignes;
}

// Cells are trimmed after the split, so " | Nord | 3" gives "", "Nord" and "3" with the positions
// intact. At least one cell comes back, even for an empty line, so front() can be called on the
// result.
std::vector<std::string> cellules(std::string_view ligne) {
  std::vector<std::string> sortie;
  for (;;) {
    const auto barre = ligne.find(" | ");
    sortie.emplace_back(sans_blancs_autour(ligne.substr(0, barre)));
    if (barre == std::string_view::npos) break;
    ligne.remove_prefix(barre + 3);
  }
  return sortie;
}

// The name of a ranked row: the words of its first two cells that are
// neither empty nor numbers, each word once, cut to NOM_MAX characters.
std::string nom_d_une_ligne(const std::vector<std::string>& cases) {
  std::vector<std::string> mots;
  std::size_t prises = 0;
  for (const auto& c : cases) {
    if (prises == 2) break;
    // Skipped cells do not count towards the two: "", "12", "Lyon Nord", "Nord Est" still takes
    // both texts and gives "Lyon Nord Est".
    if (c.empty() || nombre_simple(c)) continue;
    ++prises;
    std::string_view reste = c;
    while (!reste.empty()) {
      const auto debut = reste.find_first_not_of(" \t");
      if (debut == std::string_view::npos) break;
      reste.remove_prefix(debut);
      const auto fin = reste.find_first_of(" \t");
      const std::string mot(reste.substr(0, fin));
      if (std::find(mots.begin(), mots.end(), mot) == mots.end()) mots.push_back(mot);
      if (fin == std::string_view::npos) break;
      reste.remove_prefix(fin);
    }
  }
  std::string nom = commun::joindre(mots, " ");
  if (caracteres(nom) > NOM_MAX) {
    // One character is left for the ellipsis, so the result stays within NOM_MAX; trimming avoids
    // a space before it when the cut falls between words.
    nom = std::string(commun::premiers_points(nom, NOM_MAX - 1));
    nom = std::string(sans_blancs_autour(nom)) + "…";
  }
  return nom;
}

bool un_libelle_long(const std::vector<std::string>& libelles) {
  return std::any_of(libelles.begin(), libelles.end(),
                     [](const std::string& l) { return caracteres(l) > LIBELLE_LONG; });
}

// The text between the first "« " of the header and the " »" after it.
std::optional<std::string> colonne_de_l_entete(std::string_view entete) {
  const auto ouvre = entete.find("« ");
  if (ouvre == std::string_view::npos) return std::nullopt;
  // The offset is in bytes, and "«" takes two of them in UTF-8, hence the size of the literal
  // rather than a count of characters.
  const auto debut = ouvre + std::string_view("« ").size();
  const auto ferme = entete.find(" »", debut);
  if (ferme == std::string_view::npos) return std::nullopt;
  return std::string(entete.substr(debut, ferme - debut));
}

// An evolution by group: the listed groups' before and after sums.
std::vector<SerieCalculee> evolution(const std::vector<std::string_view>& lignes, std::size_t entete,
                                     const std::string& colonne) {
  // Both must be found: the names of the two periods, from the second and third cells of the
  // "périmètre" row, and the line that introduces the groups. The search stops at that line, so a
  // "périmètre" row after it is not seen.
  std::optional<std::pair<std::string, std::string>> periodes;
  std::optional<std::size_t> liste;
  for (std::size_t i = entete + 1; i < lignes.size(); ++i) {
    const std::string_view l = sans_blancs_autour(lignes[i]);
    if (!periodes && l.starts_with("périmètre | ")) {
      const auto cases = cellules(l);
      if (cases.size() >= 3) periodes = std::make_pair(cases[1], cases[2]);
    }
    if (l.starts_with("les ") && l.ends_with(":")) {
      liste = i;
      break;
    }
  }
  if (!periodes || !liste) return {};
  std::vector<std::string> libelles;
  std::vector<double> avant, apres;
  for (std::size_t i = *liste + 1; i < lignes.size(); ++i) {
    const auto cases = cellules(lignes[i]);
    // A row needs a label and two plain numbers. The three vectors grow together only once both
    // are read, which keeps them the same length.
    if (cases.size() < 3) break;
    const auto a = nombre_simple(cases[1]);
    const auto b = nombre_simple(cases[2]);
    if (!a || !b) break;
    libelles.push_back(cases[0]);
    avant.push_back(*a);
    apres.push_back(*b);
  }
  // Two groups are enough here, whereas the other operations need GROUPES_MIN.
  if (libelles.size() < 2) return {};
  const std::size_t gardes = std::min(libelles.size(), LIBELLES_MAX);
  libelles.resize(gardes);
  avant.resize(gardes);
  apres.resize(gardes);
  SerieCalculee serie;
  serie.quoi = "« " + colonne + " » avant/après par groupe";
  // The labels are measured before the next statement moves them away.
  serie.style = un_libelle_long(libelles) ? "horizontal_bar" : "bar";
  serie.libelles = std::move(libelles);
  serie.series = {{periodes->first, std::move(avant)}, {periodes->second, std::move(apres)}};
  return {std::move(serie)};
}

// A value written short for a reader: two decimals below 100, one below
// 100,000, none above, without trailing zeros.
std::string _court(double valeur) {
  const double absolue = std::fabs(valeur);
  // The unrounded value picks the precision: 12.5 gives "12.5", 1234.56 gives "1234.6" and
  // 250000.7 gives "250001".
  const int decimales = absolue < 100 ? 2 : absolue < 100'000 ? 1 : 0;
  // The largest double has 309 digits before the decimal mark, so the buffer holds any finite
  // value.
  char tampon[512];
  std::snprintf(tampon, sizeof tampon, "%.*f", decimales, valeur);
  std::string s = tampon;
  // Without a decimal mark the zeros are significant: stripping them would turn "100000" into "1".
  if (s.find('.') != std::string::npos) {
    s.erase(s.find_last_not_of('0') + 1);
    if (s.ends_with('.')) s.pop_back();
  }
  // A small negative value rounded away is no "-0".
  if (s == "-0") s = "0";
  return s;
}

// One row as read, before the choice between its value and its share of the total.
struct LigneLue {
  std::string libelle;
  double valeur = 0;
  std::optional<double> part;
};

// Everything of the one-line form after "what it shows : ".
std::string corps(const SerieCalculee& s) {
  std::string sortie = "chart " + s.style + ", labels " + commun::ecrire_json(commun::Json(s.libelles), commun::FormeJson::lisible()) + ", ";
  std::vector<std::string> series;
  for (const auto& serie : s.series) {
    std::vector<std::string> valeurs;
    valeurs.reserve(serie.valeurs.size());
    for (double v : serie.valeurs) valeurs.push_back(_court(v));
    series.push_back("série « " + serie.nom + " » [" + commun::joindre(valeurs, ", ") + "]");
  }
  sortie += commun::joindre(series, " ; ");
  if (!s.unite.empty()) sortie += ", unit « " + s.unite + " »";
  return sortie;
}

}  // namespace

std::optional<double> nombre_simple(std::string_view cellule) {
  if (!motif_nombre().trouve_dans(cellule)) return std::nullopt;
  std::string s(cellule);
  // std::from_chars knows neither U+2212 nor a leading "+", so the first becomes "-" and the
  // second is dropped.
  if (s.starts_with(MOINS)) s.replace(0, MOINS.size(), "-");
  std::string_view chiffres = s;
  if (chiffres.starts_with('+')) chiffres.remove_prefix(1);
  double v = 0;
  const auto [fin, erreur] = std::from_chars(chiffres.data(), chiffres.data() + chiffres.size(), v);
  // A number too large for a double, such as "1e999", is refused here although the pattern accepts
  // it.
  if (erreur != std::errc() || fin != chiffres.data() + chiffres.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<double> pourcentage(std::string_view cellule) {
  const auto m = motif_pourcentage().premiere(cellule);
  if (!m) return std::nullopt;
  const auto [debut, fin] = *m->groupes[0];
  return nombre_simple(cellule.substr(debut, fin - debut));
}

std::string SerieCalculee::ligne() const { return quoi + " : " + corps(*this); }

std::vector<SerieCalculee> series_du_calcul(std::string_view texte) {
  const auto lignes = lignes_de_texte(texte);
  const auto trouvee = std::find_if(lignes.begin(), lignes.end(),
                                    [](std::string_view l) { return sans_blancs_autour(l).starts_with(ENTETE); });
  if (trouvee == lignes.end()) return {};
  const std::size_t i_entete = static_cast<std::size_t>(trouvee - lignes.begin());
  const std::string_view entete = sans_blancs_autour(*trouvee);
  const std::string_view apres_le_prefixe = entete.substr(ENTETE.size());
  const std::string operation(apres_le_prefixe.substr(0, apres_le_prefixe.find(' ')));
  // A header that quotes no column falls back on the operation's name, so the titles below still
  // have something to show.
  const std::string colonne = colonne_de_l_entete(entete).value_or(operation);
  if (operation == "change") return evolution(lignes, i_entete, colonne);

  // The line right under the header must be the table's column titles; a result without a table
  // gives no figure.
  if (i_entete + 1 >= lignes.size() || lignes[i_entete + 1].find(" | ") == std::string_view::npos) return {};
  const std::string groupe = cellules(lignes[i_entete + 1]).front();
  const bool classement = operation == "top";

  std::vector<LigneLue> lues;
  std::set<std::string> vus;
  for (std::size_t i = i_entete + 2; i < lignes.size(); ++i) {
    auto cases = cellules(lignes[i]);
    if (cases.size() < 2) break;
    // A ranked row carries its value in the last cell, after the shown columns; a group carries it
    // in the second, with its percentage, if any, in the third.
    const auto valeur = nombre_simple(classement ? cases.back() : cases[1]);
    if (!valeur) break;
    std::string libelle = classement ? nom_d_une_ligne({cases.begin(), cases.end() - 1}) : cases[0];
    // The first row of a given label wins. Ranked rows can collide once their names are shortened,
    // and GROUPES_MIN then counts distinct labels.
    if (!vus.insert(libelle).second) continue;
    lues.push_back({std::move(libelle), *valeur, cases.size() >= 3 ? pourcentage(cases[2]) : std::nullopt});
  }
  if (lues.size() < GROUPES_MIN) return {};

  if (!classement) {
    const bool negatif = std::any_of(lues.begin(), lues.end(), [](const LigneLue& l) { return l.valeur < 0; });
    // The share of the largest group only makes sense without negative values. With 96, 2 and 1
    // the sum is 99 and the limit 94.05, so no figure; with 90, 5 and 5 the limit is 95 and the
    // figure stays. Zeros alone pass, since 0 is not above 0.
    if (!negatif) {
      double somme = 0, plus_grande = 0;
      for (const auto& l : lues) {
        somme += l.valeur;
        plus_grande = std::max(plus_grande, l.valeur);
      }
      if (plus_grande > DOMINANTE * somme) return {};
    }
  }

  SerieCalculee serie;
  // One row without a percentage makes the whole series fall back on the values, so that the two
  // units never mix.
  const bool en_parts = operation == "share" &&
                        std::all_of(lues.begin(), lues.end(), [](const LigneLue& l) { return l.part.has_value(); });
  const std::string mesure = en_parts ? "part de « " + colonne + " »" : operation + " de « " + colonne + " »";
  if (en_parts) serie.unite = "%";

  const bool annees = std::all_of(lues.begin(), lues.end(),
                                  [](const LigneLue& l) { return motif_annee().trouve_dans(l.libelle); });
  if (annees) {
    // Rows may come in another order than time, and a line needs its years ascending.
    std::stable_sort(lues.begin(), lues.end(),
                     [](const LigneLue& a, const LigneLue& b) { return std::stoi(a.libelle) < std::stoi(b.libelle); });
    serie.style = "line";
    serie.quoi = "évolution (" + groupe + ") de " + mesure;
  } else {
    // The cut keeps the first rows in the order of the text, and comes after the dominance test,
    // which weighs every row read.
    if (lues.size() > LIBELLES_MAX) lues.resize(LIBELLES_MAX);
    serie.quoi = classement ? "classement par « " + colonne + " »" : mesure + " par " + groupe;
  }
  std::vector<double> valeurs;
  for (auto& l : lues) {
    serie.libelles.push_back(std::move(l.libelle));
    valeurs.push_back(en_parts ? *l.part : l.valeur);
  }
  // Chosen once the labels are in place, because their length decides; a ranking is horizontal
  // whatever their length.
  if (!annees) serie.style = classement || un_libelle_long(serie.libelles) ? "horizontal_bar" : "bar";
  serie.series = {{mesure, std::move(valeurs)}};
  return {std::move(serie)};
}

std::string figure_du_calcul(std::string_view sortie) {
  const auto series = series_du_calcul(sortie);
  if (series.empty()) return {};
  // Uses the body without its title, so this line does not say what the figure shows, unlike
  // ligne().
  return "figure : " + corps(series.front()) + " — à poser à côté du texte qui la commente, sa légende dit le constat";
}

}  // namespace orvalin::tools::adapters
