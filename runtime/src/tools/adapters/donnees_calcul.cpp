/*
 * Computes figures over a whole table and returns them as lines of text, the first a header that
 * says what was computed and on how many rows. A call passes from CalculerDonnees through calculer
 * to Calcul, which checks the arguments, loads the table, reduces it to the row numbers the
 * filters keep, then hands header and rows to a ranking, a comparison, a grouping or a single
 * result. Rows travel as indices, columns and groups as pointers, so a loaded table must stay in
 * place until the text is built. Refusals are thrown as ErreurDeCalcul, and executer_avec turns
 * them into a failed result.
 */
#include "tools/adapters/donnees_calcul.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <unordered_map>

#include "commun/commun.hpp"
#include "tools/adapters/donnees_figures.hpp"
#include "tools/adapters/donnees_profil.hpp"
#include "tools/domain/texte_de_fichier.hpp"

namespace orvalin::tools::adapters {

namespace fs = std::filesystem;
using commun::joindre;
using domain::casse_repliee;
using domain::sans_blancs_autour;

namespace {

// --- Tables, columns and rows --------------------------------------------------

// A table as the computations see it: its file name and its profile's columns.
struct Tableau {
  std::string nom;
  Profil profil;

  std::size_t lignes() const { return profil.lignes(); }
};

// The form under which column names, filter values and periods are compared, never the one shown:
// two texts that differ by case or outer blanks are equal here.
std::string replie_net(std::string_view texte) { return casse_repliee(sans_blancs_autour(texte)); }

// A table cut at the read bound would give numbers of its first rows only.
[[noreturn]] void trop_long(const std::string& chemin) {
  // The 20 is fixed text and does not follow OCTETS_DE_TABLEAU_MAX: the two have to be changed
  // together.
  throw ErreurDeCalcul(chemin + " dépasse 20 Mio : le calcul ne porterait pas sur tout le fichier.");
}

Tableau tableau_de(const std::string& chemin, const std::optional<std::string>& feuille) {
  const std::string extension = domain::extension_minuscule(chemin);
  // On failure file_size returns the largest value, which would pass for an oversized file; the
  // test of erreur after the comparison lets such a path go on to profiler instead.
  std::error_code erreur;
  // A text table is refused on its size, before it is read.
  if (extension != ".xlsx" && extension != ".xlsm" && fs::file_size(chemin, erreur) > OCTETS_DE_TABLEAU_MAX && !erreur)
    trop_long(chemin);
  Profil profil = profiler(chemin, feuille);
  // Workbooks skipped the size test above, so this is where one cut at the bound is refused; it
  // holds for text tables too.
  if (profil.lu_en_partie()) trop_long(chemin);
  return Tableau{domain::nom_du_fichier(chemin), std::move(profil)};
}

// The column of exactly that name, else the first whose trimmed, folded name
// matches; the list of columns otherwise.
const Colonne& colonne(const Tableau& t, const std::string& nom) {
  const auto& colonnes = t.profil.colonnes();
  // The exact pass covers all columns before the folded one starts. With columns "prix" and
  // "Prix", asking for "Prix" gives the second, while "PRIX" matches neither exactly and gives the
  // first.
  for (const auto& c : colonnes)
    if (c.nom() == nom) return c;
  const std::string cherche = replie_net(nom);
  for (const auto& c : colonnes)
    if (replie_net(c.nom()) == cherche) return c;
  std::vector<std::string> noms;
  for (std::size_t i = 0; i < colonnes.size() && i < COLONNES_NOMMEES; ++i) noms.push_back(colonnes[i].nom());
  throw ErreurDeCalcul("colonne « " + nom + " » absente de " + t.nom + ". Colonnes : " + joindre(noms, ", "));
}

// A filter as the caller wrote it, tied to no table: the header prints it, and evolution prepares
// it a second time against the later table.
struct FiltreLu {
  std::string colonne;
  std::string op;
  std::string valeur;
};

std::vector<FiltreLu> filtres_de(const kernel::Arguments& a) {
  std::vector<FiltreLu> filtres;
  for (const auto& f : a.objets("where")) filtres.push_back({f.texte("column"), f.texte("op"), f.texte("value")});
  return filtres;
}

// A filter ready to test cells: its column and its value read once.
struct FiltrePret {
  // Points into the table given to filtres_prets, which must outlive the filter and not move.
  const Colonne* colonne;
  std::string op;
  // Empty when the filter's value does not read as a number; cells are then compared as text.
  std::optional<double> nombre;
  std::string replie;

  bool accepte(std::string_view cellule) const {
    // The filter's value was trimmed and folded, the cell is only folded. An empty value is found
    // in any cell, so it keeps every row.
    if (op == "contains") return casse_repliee(cellule).find(replie) != std::string::npos;
    int signe = 0;
    // The qualified name is needed because the member nombre hides the function. Numbers are
    // compared only when both sides have one: 10 is above 9, whereas the text "10" sorts before
    // "9". The choice is made again for each cell.
    const auto n = nombre ? adapters::nombre(cellule) : std::nullopt;
    if (n) {
      signe = *n < *nombre ? -1 : *n > *nombre ? 1 : 0;
    } else {
      const int c = replie_net(cellule).compare(replie);
      signe = c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    if (op == "=") return signe == 0;
    if (op == "!=") return signe != 0;
    if (op == ">") return signe > 0;
    if (op == ">=") return signe >= 0;
    if (op == "<") return signe < 0;
    // What is left is "<=", since filtre() admits seven operators and the other six have returned.
    return signe <= 0;
  }
};

std::vector<FiltrePret> filtres_prets(const Tableau& t, const std::vector<FiltreLu>& filtres) {
  std::vector<FiltrePret> prets;
  // A column name unknown to the table throws here, before any row is tested.
  for (const auto& f : filtres)
    prets.push_back({&colonne(t, f.colonne), f.op, nombre(f.valeur), replie_net(f.valeur)});
  return prets;
}

std::vector<std::size_t> retenues(const Tableau& t, const std::vector<FiltrePret>& filtres) {
  // Rows come out in file order, which the first-met labels and the ties of the later stable sorts
  // rely on. Without filters all_of is true and each row is kept.
  std::vector<std::size_t> rangs;
  rangs.reserve(t.lignes());
  for (std::size_t r = 0; r < t.lignes(); ++r) {
    const bool garde = std::all_of(filtres.begin(), filtres.end(),
                                   [&](const FiltrePret& f) { return f.accepte(f.colonne->cellules()[r]); });
    if (garde) rangs.push_back(r);
  }
  return rangs;
}

// "le filtre ne retient aucune ligne" with the values each filtered column holds.
std::string rien_de_retenu(const std::vector<FiltrePret>& filtres) {
  std::vector<std::string> parties;
  // Two filters on one column, such as a lower and an upper bound, list its values once.
  std::set<const Colonne*> vues;
  for (const auto& f : filtres) {
    if (!vues.insert(f.colonne).second) continue;
    std::vector<std::string> valeurs;
    std::set<std::string_view> deja;
    // Reads the whole column rather than the retained rows, which are none when this is called.
    // Blank cells and repeats do not use up the VALEURS_PROPOSEES places.
    for (const auto& c : f.colonne->cellules()) {
      const std::string_view v = sans_blancs_autour(c);
      if (v.empty() || !deja.insert(v).second) continue;
      valeurs.emplace_back(v);
      if (valeurs.size() == VALEURS_PROPOSEES) break;
    }
    parties.push_back(f.colonne->nom() + " : " + joindre(valeurs, ", "));
  }
  return "le filtre ne retient aucune ligne. Valeurs des colonnes filtrées : " + joindre(parties, " ; ");
}

// --- Groups ------------------------------------------------------------------------

struct Groupe {
  std::vector<std::size_t> rangs;
  // Each exact written form (trimmed) and its count, in first-met order.
  std::vector<std::pair<std::string, std::size_t>> graphies;

  // The most frequent forms, at most 3, the more frequent first, equals in first-met order.
  std::string libelle() const {
    // Sorts a copy, because the positions in graphies are what the Groupes constructor counts by.
    // Forms met as Paris, PARIS, paris, Paris give "Paris / PARIS / paris": Paris leads with 2,
    // the others keep their order.
    auto triees = graphies;
    std::stable_sort(triees.begin(), triees.end(), [](const auto& x, const auto& y) { return x.second > y.second; });
    std::vector<std::string> montrees;
    for (std::size_t i = 0; i < triees.size() && i < GRAPHIES_MONTREES; ++i) montrees.push_back(triees[i].first);
    return joindre(montrees, " / ");
  }
};

// Rows grouped by the trimmed, case-folded cell, keys in first-met order.
class Groupes {
 public:
  Groupes(const Colonne& c, const std::vector<std::size_t>& rangs) {
    // Each written form is folded once, at its first row: the rows repeat a
    // few forms. A form met first is met first in its group too.
    struct Place {
      // Positions, not pointers: liste_ and graphies grow during the loop and may move their
      // elements.
      std::size_t groupe;
      std::size_t graphie;
    };
    // The keys are views into the column's cells, which stay put while the constructor runs.
    std::unordered_map<std::string_view, Place> vues;
    for (const auto r : rangs) {
      std::string_view graphie = sans_blancs_autour(c.cellules()[r]);
      // Blank cells are gathered under VIDE instead of being dropped, so each row given belongs to
      // exactly one group.
      if (graphie.empty()) graphie = VIDE;
      auto vue = vues.find(graphie);
      if (vue == vues.end()) {
        // Two forms that fold alike share one entry: the second finds the key present, keeps the
        // existing group and only adds its own form to it.
        auto [it, nouveau] = index_.try_emplace(casse_repliee(graphie), liste_.size());
        if (nouveau) {
          liste_.emplace_back();
          cles_.push_back(it->first);
        }
        auto& graphies = liste_[it->second].graphies;
        // Starts at 0 because the lines after the if count this row, as they do for a form already
        // known.
        graphies.emplace_back(std::string(graphie), 0);
        vue = vues.emplace(graphie, Place{it->second, graphies.size() - 1}).first;
      }
      Groupe& g = liste_[vue->second.groupe];
      g.rangs.push_back(r);
      ++g.graphies[vue->second.graphie].second;
    }
  }

  const std::vector<Groupe>& liste() const { return liste_; }
  const std::string& cle(std::size_t i) const { return cles_[i]; }
  // Expects a key already folded, such as cle() of another Groupes gives; null when no row had it.
  const Groupe* trouve(const std::string& cle) const {
    const auto it = index_.find(cle);
    return it == index_.end() ? nullptr : &liste_[it->second];
  }

 private:
  std::vector<Groupe> liste_;
  // The folded key of the group at the same position in liste_. The map has no order, so this is
  // what lets evolution walk the keys in first-met order.
  std::vector<std::string> cles_;
  std::unordered_map<std::string, std::size_t> index_;
};

// --- Numbers -----------------------------------------------------------------------

std::vector<double> nombres_des(const Colonne& c, const std::vector<std::size_t>& rangs) {
  std::vector<double> valeurs;
  valeurs.reserve(rangs.size());
  // Cells without a number are skipped, so the result may be shorter than rangs, or empty, and its
  // positions no longer match the rows.
  for (const auto r : rangs)
    if (const auto n = nombre(c.cellules()[r])) valeurs.push_back(*n);
  return valeurs;
}

// Takes its values by copy since the median sorts them. Apart from sum and share, the list must
// not be empty: the mean would divide by zero, and min, max and median would read an element that
// is not there. Callers test for that first, and deal with count themselves.
double agrege(std::string_view operation, std::vector<double> valeurs) {
  if (operation == "sum" || operation == "share") return somme_compensee(valeurs);
  if (operation == "mean") return somme_compensee(valeurs) / static_cast<double>(valeurs.size());
  if (operation == "min") return *std::min_element(valeurs.begin(), valeurs.end());
  if (operation == "max") return *std::max_element(valeurs.begin(), valeurs.end());
  // median
  std::sort(valeurs.begin(), valeurs.end());
  // With 4, 1, 3, 2 sorted to 1, 2, 3, 4, n is 4 and the result is (2 + 3) / 2 = 2.5; with an odd
  // n the middle value is taken as it is.
  const std::size_t n = valeurs.size();
  return n % 2 ? valeurs[n / 2] : (valeurs[n / 2 - 1] + valeurs[n / 2]) / 2;
}

// The one year between 1800 and 2099 a name carries as four digits alone.
std::optional<int> annee_de(std::string_view nom) {
  // A set, so that a year written twice still counts as one. "ventes_2021.csv" gives 2021;
  // "2019-2020" holds two years and gives nothing.
  std::set<int> annees;
  for (std::size_t i = 0; i < nom.size();) {
    if (nom[i] < '0' || nom[i] > '9') {
      ++i;
      continue;
    }
    // The whole run of digits is measured before it is judged, so the 2021 inside "20210315" is
    // not taken for a year.
    std::size_t j = i;
    while (j < nom.size() && nom[j] >= '0' && nom[j] <= '9') ++j;
    if (j - i == 4) {
      const int annee = std::stoi(std::string(nom.substr(i, 4)));
      if (annee >= 1800 && annee <= 2099) annees.insert(annee);
    }
    i = j;
  }
  return annees.size() == 1 ? std::optional<int>(*annees.begin()) : std::nullopt;
}

// --- The computation ---------------------------------------------------------------

struct Calcul {
  // A reference: the arguments must outlive the Calcul, which calculer ensures by building and
  // running it in one expression.
  const kernel::Arguments& a;
  std::string operation;
  std::optional<std::string> nom_colonne;
  std::optional<std::string> feuille;
  std::vector<FiltreLu> filtres;
  // Groups or rows shown at most. args_calcul keeps it at 1 or more, so the cast from a signed
  // integer cannot wrap. It cuts what is displayed, not what is summed.
  std::size_t n;
  bool croissant;
  std::vector<std::string> montrees;

  explicit Calcul(const kernel::Arguments& arguments)
      : a(arguments),
        operation(arguments.texte("operation")),
        nom_colonne(arguments.texte_optionnel("column")),
        feuille(arguments.texte_optionnel("sheet")),
        filtres(filtres_de(arguments)),
        n(static_cast<std::size_t>(arguments.entier("n"))),
        croissant(arguments.texte("order") == "asc"),
        montrees(arguments.textes("show")) {}

  // gardees counts the rows that passed the filters; sans_nombre, the part of them whose cell in
  // the computed column has no number, is mentioned only when it is not zero.
  std::string entete(const Tableau& t, std::size_t gardees, std::size_t sans_nombre) const {
    std::string ligne = "[compute_data — " + operation + " de " +
                        (nom_colonne ? "« " + *nom_colonne + " »" : std::string("lignes")) + " sur " + t.nom + " : " +
                        std::to_string(t.lignes()) + " lignes, " + std::to_string(gardees) + " retenues";
    for (const auto& f : filtres) ligne += " ; filtre " + f.colonne + " " + f.op + " " + f.valeur;
    if (sans_nombre) ligne += ", " + std::to_string(sans_nombre) + " sans nombre écartées";
    return ligne + " ; calculé par le code sur tout le fichier]";
  }

  // Ranked rows: form 4.
  std::string classement(const Tableau& t, const Colonne& c, const std::vector<std::size_t>& rangs,
                         std::vector<std::string> lignes) const {
    // Shown columns are looked up before any ranking, so a wrong name throws rather than giving a
    // partial table.
    std::vector<const Colonne*> vues;
    for (const auto& nom : montrees) vues.push_back(&colonne(t, nom));
    std::vector<std::pair<double, std::size_t>> classes;
    for (const auto r : rangs)
      if (const auto v = nombre(c.cellules()[r])) classes.emplace_back(*v, r);
    // Stable, so rows of equal value stay in file order; the cut to n comes after, or it would
    // keep the first n rows of the file instead of the n best.
    std::stable_sort(classes.begin(), classes.end(),
                     [&](const auto& x, const auto& y) { return croissant ? x.first < y.first : x.first > y.first; });
    if (classes.size() > n) classes.resize(n);
    std::vector<std::string> titre = montrees;
    titre.push_back(*nom_colonne);
    lignes.push_back(joindre(titre, " | "));
    for (const auto& [v, r] : classes) {
      std::vector<std::string> cellules;
      // Shown cells are copied as written, apart from outer blanks, while the ranked value is
      // rewritten by ecrit: a cell "1 234,50 €" appears as 1234.5.
      for (const auto* vue : vues) cellules.emplace_back(sans_blancs_autour(vue->cellules()[r]));
      cellules.push_back(ecrit(v));
      lignes.push_back(joindre(cellules, " | "));
    }
    return joindre(lignes, "\n");
  }

  // Groups: form 3.
  std::string par_groupe(const Tableau& t, const Colonne* c, const std::vector<std::size_t>& rangs,
                         std::vector<std::string> lignes) const {
    const std::string& par = a.texte("group_by");
    const Groupes groupes(colonne(t, par), rangs);
    struct Valeur {
      std::string libelle;
      double valeur;
    };
    std::vector<Valeur> valeurs;
    for (const auto& g : groupes.liste()) {
      // A null column means count or share, the two operations executer lets through without one;
      // each group is then worth its number of rows.
      if (!c) {  // count or share of rows
        valeurs.push_back({g.libelle(), static_cast<double>(g.rangs.size())});
        continue;
      }
      const auto nombres = nombres_des(*c, g.rangs);
      // A group without any number gets no line and is not counted in the footer; this also keeps
      // agrege from receiving an empty list.
      if (nombres.empty()) continue;
      const double v = operation == "count" ? static_cast<double>(g.rangs.size()) : agrege(operation, nombres);
      valeurs.push_back({g.libelle(), v});
    }
    std::vector<double> toutes;
    for (const auto& v : valeurs) toutes.push_back(v.valeur);
    // Taken over all the groups before the cut to n, so parts refer to the whole. For a sum with
    // groups 50, 30 and 20 and n = 2, the total is 100 and the two lines are measured against it,
    // not against 80.
    const double total = somme_compensee(toutes);
    std::stable_sort(valeurs.begin(), valeurs.end(), [&](const Valeur& x, const Valeur& y) {
      return croissant ? x.valeur < y.valeur : x.valeur > y.valeur;
    });
    const bool avec_total = std::find(AVEC_TOTAL.begin(), AVEC_TOTAL.end(), operation) != AVEC_TOTAL.end();
    lignes.push_back(par + " | " + operation);
    const std::size_t montres = std::min(n, valeurs.size());
    for (std::size_t i = 0; i < montres; ++i) {
      std::string ligne = valeurs[i].libelle + " | " + ecrit(valeurs[i].valeur);
      if (avec_total) ligne += " | " + _part(valeurs[i].valeur, total);
      lignes.push_back(std::move(ligne));
    }
    std::string pied = std::to_string(valeurs.size()) + " groupes (" + par + ") ; les " + std::to_string(montres) +
                       " montrés";
    if (avec_total) pied += " ; total " + ecrit(total);
    lignes.push_back(std::move(pied));
    return joindre(lignes, "\n");
  }

  // Evolution: form 5.
  std::string evolution(const Tableau& t, const Colonne& c, const std::vector<std::size_t>& rangs,
                        std::vector<std::string> lignes) const {
    struct Cote {
      // Both pointers are borrowed, from the table loaded by executer or from ulterieur below.
      const Tableau* tableau;
      const Colonne* colonne;
      std::vector<std::size_t> rangs;
      std::string nom;
    };
    Cote avant{&t, &c, {}, t.nom};
    Cote apres{};
    // Owns the second table for the whole method. It is filled once, before apres takes pointers
    // into it; filling it again would leave them dangling.
    std::optional<Tableau> ulterieur;
    if (const auto autre = a.texte_optionnel("compare_path")) {
      ulterieur.emplace(tableau_de(*autre, feuille));
      avant.rangs = rangs;
      // The column and the filters are looked up again in the second table, since a Colonne of the
      // first says nothing of the other's cells.
      apres = Cote{&*ulterieur, &colonne(*ulterieur, *nom_colonne), retenues(*ulterieur, filtres_prets(*ulterieur, filtres)),
                   ulterieur->nom};
    } else {
      const Colonne& periode = colonne(t, a.texte("period_column"));
      const std::string de = a.texte("period_from"), a_ = a.texte("period_to");
      const std::string depuis = replie_net(de), jusqu_a = replie_net(a_);
      apres = Cote{&t, &c, {}, a_};
      avant.nom = de;
      for (const auto r : rangs) {
        // Periods are matched as folded text, not as numbers: "2021" does not match "2021.0". Rows
        // of other periods fall on neither side.
        const std::string p = replie_net(periode.cellules()[r]);
        if (p == depuis) avant.rangs.push_back(r);
        if (p == jusqu_a) apres.rangs.push_back(r);
      }
    }
    // The order is changed only when both names give a year. With path "ventes_2023.csv" and
    // compare_path "ventes_2021.csv" the sides are swapped; without two years the caller's order
    // stands.
    const auto annee_avant = annee_de(avant.nom), annee_apres = annee_de(apres.nom);
    if (annee_avant && annee_apres && *annee_avant > *annee_apres) {
      // Swaps whole sides, table, column, rows and name together, so all that follows can take
      // avant as the older one. It must stay ahead of the first line that prints a name.
      std::swap(avant, apres);
      lignes.push_back("ordre remis : " + avant.nom + " est antérieur à " + apres.nom +
                       ", l'évolution se calcule de l'ancien au récent");
    }
    lignes.push_back("évolution de " + avant.nom + " (avant) à " + apres.nom +
                     " (après) = (après \u2212 avant) / avant");
    lignes.push_back("périmètre | " + avant.nom + " | " + apres.nom + " | écart | évolution");
    // x is the earlier value and y the later one. From 80 to 100 the line ends with "+20 | +25.00
    // %"; from 0 the difference is still given, but the evolution is a dash.
    const auto ligne = [](const std::string& perimetre, double x, double y) {
      return perimetre + " | " + ecrit(x) + " | " + ecrit(y) + " | " + _signe(ecrit(y - x)) + " | " +
             _signe(_part(y - x, x));
    };
    const auto somme = [](const Cote& cote, const std::vector<std::size_t>& rangs_) {
      return somme_compensee(nombres_des(*cote.colonne, rangs_));
    };
    lignes.push_back(ligne("tout", somme(avant, avant.rangs), somme(apres, apres.rangs)));
    if (!a.present("group_by")) return joindre(lignes, "\n");

    const std::string& par = a.texte("group_by");
    // Each side is grouped from its own table and rows; the folded key is what pairs a group with
    // its counterpart.
    const Groupes g_avant(colonne(*avant.tableau, par), avant.rangs);
    const Groupes g_apres(colonne(*apres.tableau, par), apres.rangs);
    struct Commun {
      const Groupe* avant;
      const Groupe* apres;
      double x;
      double y;
    };
    std::vector<Commun> communs;
    std::vector<double> xs, ys;
    for (std::size_t i = 0; i < g_avant.liste().size(); ++i) {
      const Groupe* autre = g_apres.trouve(g_avant.cle(i));
      // Only groups found on both sides are compared, which keeps the scope constant. With A 10
      // and B 5 before, A 12 and C 7 after, the overall line reads 15 to 19 but the common one 10
      // to 12.
      if (!autre) continue;
      const Groupe& g = g_avant.liste()[i];
      communs.push_back({&g, autre, somme(avant, g.rangs), somme(apres, autre->rangs)});
      xs.push_back(communs.back().x);
      ys.push_back(communs.back().y);
    }
    lignes.push_back(ligne(std::to_string(communs.size()) + " groupes présents des deux côtés", somme_compensee(xs),
                           somme_compensee(ys)));
    // Each common group exists once on either side, so neither subtraction can go below zero.
    // These counts and the sums above need the full list, hence the cut to n further down.
    lignes.push_back(std::to_string(g_avant.liste().size() - communs.size()) + " groupes seulement dans " +
                     avant.nom + ", " + std::to_string(g_apres.liste().size() - communs.size()) +
                     " seulement dans " + apres.nom);
    // Ranked by the size of the difference whatever its sign, so a fall of 50 comes before a rise
    // of 30. The order argument plays no part here.
    std::stable_sort(communs.begin(), communs.end(),
                     [](const Commun& u, const Commun& v) { return std::fabs(u.y - u.x) > std::fabs(v.y - v.x); });
    if (communs.size() > n) communs.resize(n);
    // Looked up in the later table, after any swap. Each group is then named by that column's cell
    // in its first later row, or by its own written forms if that cell is blank.
    const Colonne* etiquette = montrees.empty() ? nullptr : &colonne(*apres.tableau, montrees.front());
    lignes.push_back("les " + std::to_string(communs.size()) + " plus forts écarts (" +
                     (montrees.empty() ? par : montrees.front()) + ") :");
    for (const auto& cm : communs) {
      std::string libelle;
      if (etiquette) libelle = std::string(sans_blancs_autour(etiquette->cellules()[cm.apres->rangs.front()]));
      if (libelle.empty()) libelle = cm.avant->libelle();
      lignes.push_back(ligne(libelle, cm.x, cm.y));
    }
    return joindre(lignes, "\n");
  }

  std::string executer() const {
    const std::string& chemin = a.texte("path");
    const bool change = operation == "change";
    // compare_path is taken into account only for change; another operation leaves it unread.
    const auto autre = change ? a.texte_optionnel("compare_path") : std::nullopt;
    // The argument checks come first, so a call that cannot succeed is refused before any table is
    // loaded.
    for (const auto* p : {&chemin, autre ? &*autre : nullptr})
      if (p && !est_un_tableau(*p)) throw ErreurDeCalcul(*p + " n'est pas un tableau (.csv, .tsv, .xlsx).");
    if (operation != "count" && operation != "share" && !nom_colonne)
      throw ErreurDeCalcul(operation + " : donne la colonne de nombres (column)");
    if (change && !autre &&
        !(a.present("period_column") && a.present("period_from") && a.present("period_to")))
      throw ErreurDeCalcul("change : donne compare_path, ou period_column, period_from et period_to");

    const Tableau t = tableau_de(chemin, feuille);
    const Colonne* c = nom_colonne ? &colonne(t, *nom_colonne) : nullptr;
    const auto prets = filtres_prets(t, filtres);
    const auto rangs = retenues(t, prets);
    // Tested only with filters: a table that has no rows is not blamed on them and goes on with
    // zero rows.
    if (!filtres.empty() && rangs.empty()) throw ErreurDeCalcul(rien_de_retenu(prets));

    std::size_t sans_nombre = 0;
    if (c) {
      for (const auto r : rangs)
        if (!nombre(c->cellules()[r])) ++sans_nombre;
      // The first condition matters for a table without rows, where 0 == 0 would otherwise report
      // a column without numbers.
      if (!rangs.empty() && sans_nombre == rangs.size()) {
        std::vector<std::string> numeriques;
        for (const auto& col : t.profil.colonnes())
          if (col.genre() == "nombre" && numeriques.size() < COLONNES_PROPOSEES) numeriques.push_back(col.nom());
        throw ErreurDeCalcul("« " + *nom_colonne + " » ne porte aucun nombre. Colonnes de nombres : " +
                             (numeriques.empty() ? std::string("aucune") : joindre(numeriques, ", ")));
      }
    }
    std::vector<std::string> lignes{entete(t, rangs.size(), sans_nombre)};

    // The order of these tests decides: top ranks rows and ignores group_by, and change must come
    // before the group_by test because evolution handles the groups itself.
    if (operation == "top") return classement(t, *c, rangs, std::move(lignes));
    if (change) return evolution(t, *c, rangs, std::move(lignes));
    if (a.present("group_by")) return par_groupe(t, c, rangs, std::move(lignes));
    if (operation == "share") {
      double part = 0, total = 0;
      if (c) {
        part = somme_compensee(nombres_des(*c, rangs));
        // The denominator covers every row of the table, filters aside, while the numerator covers
        // the retained ones. With 25 rows kept out of 200 and no column, the line gives 25 sur
        // 200, soit 12.50 %.
        std::vector<std::size_t> toutes(t.lignes());
        for (std::size_t r = 0; r < toutes.size(); ++r) toutes[r] = r;
        total = somme_compensee(nombres_des(*c, toutes));
      } else {
        part = static_cast<double>(rangs.size());
        total = static_cast<double>(t.lignes());
      }
      lignes.push_back("retenu : " + ecrit(part) + " sur " + ecrit(total) + ", soit " + _part(part, total));
      return joindre(lignes, "\n");
    }
    double valeur = static_cast<double>(rangs.size());
    if (operation != "count") {
      auto nombres = nombres_des(*c, rangs);
      // Reached only by a table without rows: an empty filter result and a column without numbers
      // have both thrown above.
      if (nombres.empty()) throw ErreurDeCalcul("aucune valeur numérique dans les lignes retenues");
      valeur = agrege(operation, std::move(nombres));
    }
    lignes.push_back(operation + " : " + ecrit(valeur));
    return joindre(lignes, "\n");
  }
};

}  // namespace

// --- Numbers written and read ------------------------------------------------------

namespace {

// The digits of a number and nothing else around them: a sign ("+" or "-",
// not both), then what from_chars reads whole, beginning with a digit or a
// decimal point (no "inf", "nan" nor a second sign).
std::optional<double> nombre_nu(std::string_view s) {
  std::string_view chiffres = s;
  const bool plus = chiffres.starts_with('+');
  // from_chars does not accept a leading plus, so it is taken off; a minus is left in chiffres for
  // it to read.
  if (plus) chiffres.remove_prefix(1);
  const std::string_view corps = chiffres.starts_with('-') && !plus ? chiffres.substr(1) : chiffres;
  // "+-5" stops here: after a plus, the minus is not removed from corps and is not a digit.
  if (corps.empty() || !((corps[0] >= '0' && corps[0] <= '9') || corps[0] == '.')) return std::nullopt;
  // Up to 15 digits are a whole number that a double holds exactly: what
  // from_chars gives, without its work.
  if (corps.size() <= 15 && std::all_of(corps.begin(), corps.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    std::uint64_t entier = 0;
    for (const char c : corps) entier = entier * 10 + static_cast<std::uint64_t>(c - '0');
    // corps is shorter than chiffres only when a minus was set aside, so the sizes give the sign.
    return corps.size() < chiffres.size() ? -static_cast<double>(entier) : static_cast<double>(entier);
  }
  double v = 0;
  const auto [fin, erreur] = std::from_chars(chiffres.data(), chiffres.data() + chiffres.size(), v,
                                              std::chars_format::general);
  // The whole text must be consumed: "12.5.3" stops at its second point and is refused, as is a
  // value out of a double's range.
  if (erreur != std::errc() || fin != chiffres.data() + chiffres.size()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<double> nombre(std::string_view texte) {
  // A cell of digits, signs, points and exponents only has no mark to drop
  // nor to turn: it is read as it stands.
  if (std::all_of(texte.begin(), texte.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E';
      }))
    return nombre_nu(texte);
  std::string s;
  s.reserve(texte.size());
  // From here on, marks of presentation are removed: "1 234,56 €" becomes "1234,56€", then
  // "1234,56", then 1234.56. A percent sign is dropped without dividing, so "12.5 %" gives 12.5.
  const std::string_view net = sans_blancs_autour(texte);
  for (std::size_t i = 0; i < net.size(); ++i) {
    if (net[i] == ' ') continue;
    if (net.compare(i, 2, "\xC2\xA0") == 0) {
      // Steps to the last byte of the sequence, and the loop's own increment passes it; the
      // three-byte case below does the same with 2.
      ++i;
      continue;
    }
    if (net.compare(i, 3, "\xE2\x80\xAF") == 0) {
      i += 2;
      continue;
    }
    s += net[i];
  }
  // Trailing %, € and $ in any number and order.
  for (;;) {
    if (s.ends_with('%') || s.ends_with('$')) s.pop_back();
    else if (s.ends_with("\xE2\x82\xAC")) s.resize(s.size() - 3);
    else break;
  }
  s = std::string(sans_blancs_autour(s));
  for (std::size_t i; (i = s.find("\xE2\x88\x92")) != std::string::npos;) s.replace(i, 3, "-");
  if (s.empty()) return std::nullopt;

  const auto virgule = s.rfind(','), point = s.rfind('.');
  if (virgule != std::string::npos && point != std::string::npos) {
    // Both marks: the last is the decimal mark, the other a group separator.
    const char separateur = virgule > point ? '.' : ',';
    std::erase(s, separateur);
    std::replace(s.begin(), s.end(), ',', '.');
  } else if (virgule != std::string::npos) {
    // A lone comma is the decimal mark, so "1,234" gives 1.234; with several commas and no point
    // the reading is undecided and the cell has no number.
    if (std::count(s.begin(), s.end(), ',') > 1) return std::nullopt;
    s[virgule] = '.';
  }

  return nombre_nu(s);
}

std::string ecrit(double valeur) {
  char tampon[64];
  // Whole values are written without decimals nor exponent, and a negative zero as 0, a text
  // _signe looks for. Others keep ten significant digits, which hides binary residue: 0.1 + 0.2 is
  // written 0.3.
  if (valeur == std::floor(valeur) && std::fabs(valeur) < 1e15) {
    std::snprintf(tampon, sizeof tampon, "%.0f", valeur == 0 ? 0.0 : valeur);
    return tampon;
  }
  std::snprintf(tampon, sizeof tampon, "%.10g", valeur);
  return tampon;
}

std::string _part(double valeur, double total) {
  // No percentage exists of a zero total; _signe recognises this dash and leaves it unsigned.
  if (total == 0) return "—";
  char tampon[64];
  std::snprintf(tampon, sizeof tampon, "%.2f %%", 100 * valeur / total);
  return tampon;
}

std::string _signe(std::string_view texte) {
  // Works on text already rounded, so a tiny rise that is written "0.00 %" gets no plus.
  if (texte.starts_with('-') || texte.starts_with("—") || texte == "0" || texte == "0.00 %") return std::string(texte);
  return "+" + std::string(texte);
}

double somme_compensee(const std::vector<double>& valeurs) {
  // Exact partial sums (Shewchuk), then one correctly rounded total.
  std::vector<double> partiels;
  for (double x : valeurs) {
    std::size_t i = 0;
    for (std::size_t j = 0; j < partiels.size(); ++j) {
      double y = partiels[j];
      // The larger magnitude must be in x, or the next two lines would not give the exact rounding
      // error. A build with relaxed floating-point rules may simplify that error to zero and undo
      // the method.
      if (std::fabs(x) < std::fabs(y)) std::swap(x, y);
      const double haut = x + y;
      const double bas = y - (haut - x);
      // Writing in the vector being read is possible because i never passes j.
      if (bas != 0.0) partiels[i++] = bas;
      x = haut;
    }
    partiels.resize(i);
    partiels.push_back(x);
  }
  if (partiels.empty()) return 0.0;
  std::size_t k = partiels.size();
  double haut = partiels[--k];
  double bas = 0.0;
  while (k > 0) {
    const double x = haut;
    const double y = partiels[--k];
    haut = x + y;
    bas = y - (haut - x);
    // Stops at the first rounding error: the smaller partials left can no longer change the total,
    // except by settling a tie.
    if (bas != 0.0) break;
  }
  // Half-way cases rounded the way the remaining partial leans.
  if (k > 0 && ((bas < 0 && partiels[k - 1] < 0) || (bas > 0 && partiels[k - 1] > 0))) {
    // Twice bas shifts haut by exactly that much only if bas was half the gap to the next double.
    // For 1e16 + 1 + 1e-16, haut is 1e16 and bas is 1; the remaining 1e-16 leans upward, so the
    // result is 1e16 + 2.
    const double y = bas * 2;
    const double x = haut + y;
    if (y == x - haut) haut = x;
  }
  return haut;
}

// --- Arguments ---------------------------------------------------------------------

const kernel::Modele& filtre() {
  // Built once, at the first call, and shared by reference afterwards, as is the model in
  // args_calcul.
  static const kernel::Modele modele =
      kernel::modele("Filtre")
          .champ("column", kernel::texte())
          .champ("op", kernel::enumere({"=", "!=", ">", ">=", "<", "<=", "contains"}).optionnel("="))
          .champ("value", kernel::texte());
  return modele;
}

// Each field is described alone here; what an operation needs in combination, such as a column for
// sum or the three period fields for change, is checked in Calcul::executer. The defaults matter
// to it as well, since it reads n, order, where and show without testing their presence.
const kernel::Modele& args_calcul() {
  static const kernel::Modele modele =
      kernel::modele("ArgsCalcul")
          .champ("path", kernel::texte().description("Absolute path of a table: .csv, .tsv, .xlsx."))
          .champ("operation",
                 kernel::enumere(std::vector<std::string>(OPERATIONS.begin(), OPERATIONS.end()))
                     .description("count rows; sum, mean, median, min, max of a column; share: part of each group (or "
                                  "of the filtered rows) in the total; change: from path to compare_path (or "
                                  "period_from to period_to); top: rows ranked by a column."))
          .champ("column", kernel::texte().optionnel().description("The number column (not needed for count)."))
          .champ("group_by", kernel::texte().optionnel().description("One result per value of this column."))
          .champ("where", kernel::liste(kernel::objet(filtre()))
                              .optionnel(commun::Json::array())
                              .description("Filters, all applied."))
          .champ("n", kernel::entier().min(1).max(GROUPES_MAX).optionnel(10).description("Groups or rows shown."))
          .champ("order", kernel::enumere({"desc", "asc"}).optionnel("desc"))
          .champ("show", kernel::liste(kernel::texte())
                             .optionnel(commun::Json::array())
                             .description("top: columns shown with each row."))
          .champ("compare_path",
                 kernel::texte().optionnel().description(
                     "change: the later table (same columns); years put back in order."))
          .champ("period_column",
                 kernel::texte().optionnel().description("change in one table: the period column."))
          .champ("period_from", kernel::texte().optionnel())
          .champ("period_to", kernel::texte().optionnel())
          .champ("sheet", kernel::texte().optionnel().description("XLSX only: the sheet (default: the first)."));
  return modele;
}

std::string calculer(const kernel::Arguments& arguments) { return Calcul(arguments).executer(); }

// --- compute_data ------------------------------------------------------------------

CalculerDonnees::CalculerDonnees()
    : OutilGenerique(
          "compute_data",
          "Computes on a whole table (CSV, XLSX) with code: count, sum, mean, median, min, max, share, change "
          "(between two tables or two periods, at constant scope), top — per group if group_by, after filters. "
          "Every number a document takes from a data file comes from this tool (or a script), never from reading "
          "rows. Run profile_data first to see the columns.",
          kernel::Effet::LECTURE, args_calcul()) {}

// Declares both paths for reading, whatever the operation, even though compare_path is opened only
// for change.
std::vector<kernel::Cible> CalculerDonnees::cibles_avec(const kernel::Arguments& a) const {
  std::vector<kernel::Cible> cibles;
  for (const char* champ : {"path", "compare_path"})
    if (const auto chemin = a.texte_optionnel(champ); chemin && !chemin->empty())
      cibles.push_back(kernel::Cible{.chemin = *chemin, .niveau = kernel::Niveau::LECTURE});
  return cibles;
}

kernel::ResultatOutil CalculerDonnees::executer_avec(const kernel::Arguments& a, const kernel::ContexteOutil&) {
  std::string sortie;
  // Covers the whole computation, since nothing is returned until the text is complete: a failure
  // midway gives only its message, never partial figures. Exceptions of other kinds pass through.
  try {
    sortie = calculer(a);
  } catch (const ErreurDeCalcul& e) {
    return echec(e.what());
  } catch (const fs::filesystem_error& e) {
    return echec(message_du_lecteur(e));
  } catch (const std::invalid_argument& e) {
    return echec(e.what());
  }
  // A result that draws carries its figure line, which the readers of the
  // output stop at.
  if (const std::string figure = figure_du_calcul(sortie); !figure.empty()) sortie += "\n" + figure;
  // The provenance names path alone, even when a second table was compared; its name is then in
  // the text of the result.
  return kernel::ResultatOutil{
      .ok = true, .contenu = std::move(sortie), .mutation = false, .provenance = a.texte("path"), .tiers = true};
}

}  // namespace orvalin::tools::adapters
