/*
 * Builds a short ranked list of suggested computations for a table, each with a French label and a
 * JSON set of choices, from the table's profile and the words of a request. Each column is first
 * reduced to an `Info` holding its traits and its closeness to the request. Those traits decide
 * which columns serve as measures, as groups or as row names. `calculs_proposes` then combines
 * them, gives each combination a rank, and `Propositions` keeps the best. The `Info` objects point
 * into the profile and the lists of measures and groups point into the `Info` vector, so both must
 * stay alive and unmoved until the labels are built.
 */
#include "tools/adapters/donnees_propositions.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "knowledge/knowledge.hpp"
#include "langues/langues.hpp"
#include "tools/adapters/donnees_profil.hpp"
#include "tools/domain/texte_de_fichier.hpp"

namespace orvalin::tools::adapters {

// Compatibility decomposition, every non-ASCII character dropped, lower case.
std::string plie(std::string_view texte) {
  // NFKD leaves ASCII as it is: most words never reach ICU.
  if (std::all_of(texte.begin(), texte.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string sortie(texte);
    for (char& c : sortie)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return sortie;
  }
  UErrorCode statut = U_ZERO_ERROR;
  // `statut` is shared by both ICU calls, so the instance is used only if it was obtained, and a
  // failure in either call leads to the same fallback.
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(statut);
  const auto source = icu::UnicodeString::fromUTF8(icu::StringPiece(texte.data(), static_cast<int32_t>(texte.size())));
  std::string decompose;
  if (U_SUCCESS(statut)) nfkd->normalize(source, statut).toUTF8String(decompose);
  // After a failure the raw text goes through the loop below, which then drops accented letters
  // whole: "été" becomes "t" instead of "ete".
  if (U_FAILURE(statut)) decompose = std::string(texte);
  std::string sortie;
  sortie.reserve(decompose.size());
  // Decomposition has split "é" into "e" and a combining accent. The accent's UTF-8 bytes are all
  // 0x80 or above, so skipping them leaves the bare letter.
  for (const char c : decompose) {
    const auto o = static_cast<unsigned char>(c);
    if (o < 0x80) sortie += static_cast<char>(o >= 'A' && o <= 'Z' ? o - 'A' + 'a' : o);
  }
  return sortie;
}

// Splits folded text into runs of a to z; everything else separates, digits, underscores and
// capitals included, so the text must go through `plie` first. "prix_2023 ht" gives "prix" and
// "ht". The results are views into the argument, which must outlive them.
std::vector<std::string_view> mots_plies(std::string_view plie_) {
  std::vector<std::string_view> mots;
  std::size_t i = 0;
  while (i < plie_.size()) {
    if (plie_[i] < 'a' || plie_[i] > 'z') {
      ++i;
      continue;
    }
    const std::size_t debut = i;
    while (i < plie_.size() && plie_[i] >= 'a' && plie_[i] <= 'z') ++i;
    mots.push_back(plie_.substr(debut, i - debut));
  }
  return mots;
}

namespace {

namespace fs = std::filesystem;
using commun::Json;
using langues::Motif;
using domain::sans_blancs_autour;

constexpr std::size_t MESURES_MAX = 10;
constexpr std::size_t GROUPES_PROPOSES_MAX = 4;
constexpr std::size_t GROUPE_VALEURS_MAX = 20;
// Largest share of the rows that one value may fill in a grouping column: with 100 rows, a value
// found 95 times is accepted and one found 96 times is not.
constexpr double DOMINANTE_MAX = 0.95;
constexpr std::size_t MONTREES_MAX = 3;
constexpr std::size_t NOMS_MIN = 5;
// Base rank of proposals tied to a period or a year. It puts them ahead of the general ones as
// long as the closeness scores stay well below it.
constexpr int PERIODE_EN_TETE = 100;
// Distinct cells of a column read for its closeness to the request.
constexpr std::size_t CELLULES_DE_PARENTE = 20;

// Unlike the patterns below, this one is case-sensitive, so callers must pass a lower-case name.
// Words count only between separators: "part_femmes" matches and "partage" does not, while "%"
// matches anywhere.
const Motif& taux() {
  static const Motif m(R"((^|[_\s.-])(taux|rate|ratio|pct|percent|pourcentage|part|share|moyenne|mean|avg|va)([_\s.-]|$)|%)");
  return m;
}

// Names that denote codes, coordinates or contact numbers. The separators around the word matter:
// "code_postal" matches, but "video" does not, although it contains "id".
const Motif& ecartees() {
  static const Motif m(
      R"((?i)(^|[_\s.-])(id|ids|code|codes|uai|siret|siren|insee|osm|lat|lon|lng|latitude|longitude|phone|tel|fax|postal|zip|cp)([_\s.-]|$))");
  return m;
}

// Quantities that describe one item and do not add up over rows. A match makes a column
// non-additive.
const Motif& propriete() {
  static const Motif m(
      R"((?i)(^|[_\s.-])(prix|price|tarif|fare|poids|weight|masse|mass|puissance|power|autonomie|range|conso\w*|consumption|vitesse|speed|taille|height|size|age|note|grade|score|temperature|duree|duration)([_\s.-]|$))");
  return m;
}

// The first group must be the whole name, the second may be one word of it: "number" matches,
// "number_of_rooms" does not, and "rue_principale" does.
const Motif& motif_de_colonne_d_adresse() {
  static const Motif m(
      R"((?i)^(number|numero|num|no|n°)$|(^|[_\s.-])(street|rue|adresse|address|website|url|email|mail)([_\s.-]|$))");
  return m;
}

// The whole cell must be a year from 1800 to 2099.
const Motif& annee() {
  static const Motif m(R"(^(1[89]\d\d|20\d\d)$)");
  return m;
}

// Accepts a month or a day, "2024-03" or "2024-03-15", but not a year alone. The month is checked
// from 01 to 12; the day need only be two digits.
const Motif& date_iso() {
  static const Motif m(R"(^(1[89]\d\d|20\d\d)-(0[1-9]|1[0-2])(-\d\d)?$)");
  return m;
}

// The lookarounds refuse a year cut out of a longer number: "120245" gives nothing, while
// "T2-2024" gives 2024.
const Motif& annee_dans_un_texte() {
  static const Motif m(R"((?<!\d)(1[89]\d\d|20\d\d)(?!\d))");
  return m;
}

// Entries are folded and mostly cut to five letters, to match what `parle_d_argent` looks up:
// "salaires" is found through "salai". Four-letter entries match whole words only, so "couture" is
// not taken for "cout". A new entry longer than five letters would match only that exact word.
const std::set<std::string, std::less<>>& argent() {
  static const std::set<std::string, std::less<>> mots = {
      "cher",  "cost",  "cout",  "euro",  "prix",  "amoun", "budge", "cheap", "chere", "chers",
      "costs", "couts", "euros", "expen", "monta", "price", "remun", "salai", "tarif"};
  return mots;
}

// The first 5 letters of every run of at least 4 letters of the folded text.
std::set<std::string> racines(std::string_view texte) {
  // The folded text needs a name of its own because the words are views into it. "Population
  // totale 2023" gives "popul" and "total"; words sharing their first five letters count once.
  const std::string p = plie(texte);
  std::set<std::string> sortie;
  for (const auto mot : mots_plies(p))
    if (mot.size() >= 4) sortie.emplace(mot.substr(0, 5));
  return sortie;
}

// Whether a text speaks of money: a money word, or its first 5 letters, or "€".
bool parle_d_argent(std::string_view texte) {
  // The sign is looked for in the raw text, since folding drops it with the other non-ASCII
  // characters.
  if (texte.find("€") != std::string_view::npos) return true;
  const std::string p = plie(texte);
  for (const auto mot : mots_plies(p))
    if (mot.size() >= 4 && (argent().count(mot) || argent().count(mot.substr(0, 5)))) return true;
  return false;
}

// The patterns of a language-table entry that holds a list of them,
// compiled once per language.
const std::vector<std::unique_ptr<const Motif>>& motifs_de_liste(langues::Langue langue, std::string_view chemin,
                                                                 bool mot_entier) {
  // The lock covers both the lookup and the filling. The returned reference stays usable after it
  // is released, because map nodes do not move and a filled list is not changed again.
  // `mot_entier` is not part of the key, so a given path must always be requested with the same
  // value.
  static std::mutex verrou;
  static std::map<std::pair<langues::Langue, std::string>, std::vector<std::unique_ptr<const Motif>>> compiles;
  std::lock_guard garde(verrou);
  auto [it, nouveau] = compiles.try_emplace({langue, std::string(chemin)});
  if (nouveau)
    for (const auto& source : langues::liste(langue, chemin))
      it->second.push_back(std::make_unique<const Motif>(mot_entier ? "\\b" + source + "\\b" : source));
  return it->second;
}

// Expects folded text. A language with no pattern under this path gives a null result and is
// passed over.
bool trouve_dans_une_langue(std::string_view chemin, std::string_view plie_) {
  for (const auto l : langues::LANGUES_LIVREES)
    if (const auto m = langues::motif(l, chemin); m && m->trouve_dans(plie_)) return true;
  return false;
}

std::string nom_de_fichier(const std::string& chemin) { return domain::nom_du_fichier(chemin); }

// What the proposals need to know of one column.
struct Info {
  // Not owned: it points into the profile's columns.
  const Colonne* colonne = nullptr;
  std::string plie;
  // Distinct trimmed filled cells, in first-met order, and how many times
  // the most frequent of them occurs.
  std::vector<std::string> distinctes;
  std::size_t plus_frequente = 0;
  bool nombre = false;
  bool annuelle = false;
  // Whether adding up the rows makes sense; it decides between offering a sum and offering a mean
  // alone.
  bool additive = false;
  bool dates = false;
  // Number of the request's word roots found in the column's name or first distinct cells, plus 2
  // when both the request and the name speak of money.
  int parente = 0;
  // Filled cells divided by rows; it separates measures of equal closeness.
  double completude = 0;

  const std::string& nom() const { return colonne->nom(); }
};

Info decrire(const Colonne& c, std::size_t lignes, const std::set<std::string>& demande,
             bool demande_d_argent) {
  Info info;
  info.colonne = &c;
  info.plie = plie(c.nom());
  std::unordered_map<std::string_view, std::size_t> comptes;
  // Starts false for a column with no filled cell, which would otherwise pass as a date column for
  // want of a counterexample.
  bool toutes_dates = !c.renseignees().empty();
  for (const auto& cellule : c.renseignees()) {
    const std::string_view t = sans_blancs_autour(cellule);
    if (t.empty()) continue;
    // A count of 1 marks the first meeting with a value, which keeps `distinctes` free of
    // duplicates and in the order of the rows.
    const auto n = ++comptes[t];
    if (n == 1) info.distinctes.emplace_back(t);
    info.plus_frequente = std::max(info.plus_frequente, n);
    if (toutes_dates && !date_iso().trouve_dans(t)) toutes_dates = false;
  }
  info.dates = toutes_dates;
  info.nombre = c.genre() == "nombre";
  info.annuelle = !info.distinctes.empty() && std::all_of(info.distinctes.begin(), info.distinctes.end(),
                                                           [](const std::string& d) { return annee().trouve_dans(d); });
  // Three conditions: the name suggests neither a rate nor a per-item property, there is at least
  // one number, and every number is whole and not negative. A single 12.5 or -3 is enough to rule
  // out sums.
  info.additive = !taux().trouve_dans(domain::en_minuscules_unicode(c.nom())) && !propriete().trouve_dans(info.plie) &&
                  !c.nombres().empty() && std::all_of(c.nombres().begin(), c.nombres().end(), [](double v) {
                    return v >= 0 && std::floor(v) == v;
                  });
  // Cells count as well as the name. For "population des communes rurales" the roots are "popul",
  // "commu" and "rural": a column "Population" scores 1, and a column "type" holding "commune
  // rurale" scores 2.
  std::string texte = c.nom();
  for (std::size_t i = 0; i < info.distinctes.size() && i < CELLULES_DE_PARENTE; ++i) texte += " " + info.distinctes[i];
  const auto siennes = racines(texte);
  info.parente = static_cast<int>(std::count_if(demande.begin(), demande.end(),
                                                [&](const std::string& r) { return siennes.count(r) > 0; }));
  if (demande_d_argent && parle_d_argent(c.nom())) info.parente += 2;
  info.completude = static_cast<double>(c.renseignees().size()) / static_cast<double>(std::max<std::size_t>(lignes, 1));
  return info;
}

// A numeric column numbered 1, 2, 3… once sorted.
bool suite_d_entiers(const Colonne& c) {
  // The run may start anywhere: 7, 5, 6 passes, while 1, 2, 2 and 1, 2, 4 fail. A column without
  // numbers passes too.
  std::vector<double> tries = c.nombres();
  std::sort(tries.begin(), tries.end());
  for (std::size_t i = 0; i < tries.size(); ++i) {
    if (std::floor(tries[i]) != tries[i]) return false;
    if (i > 0 && tries[i] != tries[i - 1] + 1) return false;
  }
  return true;
}

// Tells whether a candidate key is credible. A numeric one must be a run of consecutive integers;
// otherwise a measure whose values merely all differ would be taken for a key and lost from the
// measures.
bool identifiant(const Info& i) { return !i.nombre || suite_d_entiers(*i.colonne); }

// Whether a text column can name the rows in a ranking. It needs at least `NOMS_MIN` distinct
// values and must not look like an address.
bool nomme(const Info& i) {
  if (i.nombre || i.distinctes.size() < NOMS_MIN || motif_de_colonne_d_adresse().trouve_dans(i.plie)) return false;
  if (!ecartees().trouve_dans(i.nom())) return true;
  // A name that looks like a code is still accepted if more than half of its distinct values
  // contain a blank, as proper names often do: 3 out of 5 is enough, 3 out of 6 is not.
  const auto a_un_blanc = std::count_if(i.distinctes.begin(), i.distinctes.end(), [](const std::string& d) {
    return d.find_first_of(" \t") != std::string::npos;
  });
  return 2 * static_cast<std::size_t>(a_un_blanc) > i.distinctes.size();
}

// A grouping column has 2 to 20 distinct values, none of them too dominant. Numbers are refused
// unless they are years.
bool groupe_possible(const Info& i, std::size_t lignes) {
  return i.distinctes.size() >= 2 && i.distinctes.size() <= GROUPE_VALEURS_MAX && !ecartees().trouve_dans(i.nom()) &&
         (!i.nombre || i.annuelle) &&
         static_cast<double>(i.plus_frequente) <= DOMINANTE_MAX * static_cast<double>(std::max<std::size_t>(lignes, 1));
}

Json filtre_de_colonne(const std::string& colonne, const std::string& op, const std::string& valeur) {
  return Json{{"column", colonne}, {"op", op}, {"value", valeur}};
}

// The filters of a period on a date column; a column of days gets "-31"
// on its upper bound, which compares as text above every day of that month.
Json filtres_de_periode(const Info& dates, const std::pair<std::string, std::string>& periode) {
  // "2024-03" has 7 characters and "2024-03-15" has 10, so one longer cell shows that the column
  // holds days. The lower bound needs no suffix, since "2024-03" sorts before "2024-03-01" as
  // text.
  const bool jours = std::any_of(dates.distinctes.begin(), dates.distinctes.end(),
                                 [](const std::string& d) { return domain::caracteres(d) > 7; });
  return Json::array({filtre_de_colonne(dates.nom(), ">=", periode.first),
                      filtre_de_colonne(dates.nom(), "<=", jours ? periode.second + "-31" : periode.second)});
}

// Changes the year alone: "2024-03" gives "2023-03". The text must start with a four-digit year.
std::string un_an_plus_tot(const std::string& mois) {
  return std::to_string(std::stoi(mois.substr(0, 4)) - 1) + mois.substr(4);
}

struct Proposee {
  int rang;
  Proposition proposition;
};

class Propositions {
 public:
  explicit Propositions(const std::optional<std::string>& feuille) : feuille_(feuille) {}

  // `choix` holds the proposal's own keys over the defaults.
  void ajouter(int rang, std::string libelle, const Json& choix) {
    // Defaults give every proposal the same set of keys. "operation" and "column" have none, so
    // each caller must supply them.
    Json complet = {{"group_by", ""}, {"order", "desc"}, {"show", Json::array()}, {"compare_with", ""},
                    {"where", Json::array()}};
    complet.update(choix);
    if (feuille_) {
      libelle += " (feuille " + *feuille_ + ")";
      complet["sheet"] = *feuille_;
    }
    liste_.push_back({rang, {std::move(libelle), std::move(complet)}});
  }

  // Empties the list as it goes, hence the call on an rvalue: the object is finished afterwards.
  // The sort is stable, so among equal ranks the order of the `ajouter` calls decides.
  std::vector<Proposition> meilleures() && {
    std::stable_sort(liste_.begin(), liste_.end(), [](const Proposee& a, const Proposee& b) { return a.rang > b.rang; });
    std::vector<Proposition> sortie;
    for (std::size_t i = 0; i < liste_.size() && i < PROPOSES_MAX; ++i) sortie.push_back(std::move(liste_[i].proposition));
    return sortie;
  }

 private:
  std::optional<std::string> feuille_;
  std::vector<Proposee> liste_;
};

std::string mot_d_operation(const std::string& operation) { return operation == "sum" ? "total" : "moyenne"; }

// A table of one row per nature and per year: its text column of natures and
// its column of years, when it is one.
std::optional<std::pair<const Info*, const Info*>> natures(const std::vector<Info>& infos) {
  // Exactly one non-numeric column may have more than one distinct value. A second one means that
  // a row is not described by its nature and year alone, and the table is refused.
  const Info* nature = nullptr;
  for (const auto& i : infos) {
    if (i.nombre || i.distinctes.size() <= 1) continue;
    if (nature) return std::nullopt;
    nature = &i;
  }
  if (!nature) return std::nullopt;
  const auto& cellules_n = nature->colonne->cellules();
  for (const auto& i : infos) {
    if (!i.annuelle || i.distinctes.size() <= 1) continue;
    const auto& cellules_a = i.colonne->cellules();
    std::set<std::pair<std::string_view, std::string_view>> paires;
    bool uniques = true;
    // Each pair of nature and year may occur once. "Loyer" in 2022 and again in 2023 is fine;
    // "Loyer" twice in 2022 rules out this year column, and the next one is tried.
    for (std::size_t r = 0; r < cellules_n.size() && uniques; ++r)
      uniques = paires.emplace(sans_blancs_autour(cellules_n[r]), sans_blancs_autour(cellules_a[r])).second;
    if (uniques) return std::make_pair(nature, &i);
  }
  return std::nullopt;
}

}  // namespace

// Sheet titles exist only for the two workbook extensions; other files give an empty list without
// being opened.
std::vector<std::string> feuilles(const std::string& chemin) {
  const std::string extension = domain::extension_minuscule(chemin);
  if (extension != ".xlsx" && extension != ".xlsm") return {};
  return knowledge::Classeur(chemin).titres();
}

namespace {

template <class Textes>
std::optional<std::pair<std::string, std::string>> periode_des_cellules(std::string_view demande,
                                                                        const Textes& cellules) {
  // Months present in the data, as "YYYY-MM". The set sorts them as text, which is also their
  // order in time; the search for a missing year relies on it.
  std::set<std::string> mois_des_donnees;
  for (const std::string_view c : cellules) {
    const std::string_view t = sans_blancs_autour(c);
    if (t.empty()) continue;
    // One filled cell that is not a date is enough to give up: the column cannot be filtered by
    // period.
    if (!date_iso().trouve_dans(t)) return std::nullopt;
    mois_des_donnees.emplace(t.substr(0, 7));
  }
  const std::string plie_ = plie(demande);
  std::optional<int> annee_nommee;
  for (const auto& m : annee_dans_un_texte().toutes(plie_)) {
    const int a = std::stoi(plie_.substr(m.debut, m.fin - m.debut));
    // Two different years make the request ambiguous, so no period is returned. The same year
    // written twice is accepted.
    if (annee_nommee && *annee_nommee != a) return std::nullopt;
    annee_nommee = a;
  }
  std::optional<int> trimestre, mois;
  for (const auto l : langues::LANGUES_LIVREES) {
    // The position in the list gives the quarter, so each language must list its patterns from
    // first to fourth. The first match wins and stops the search in the later languages.
    const auto& motifs = motifs_de_liste(l, "demande.periode_trimestres", false);
    for (std::size_t n = 0; n < motifs.size() && !trimestre; ++n)
      if (motifs[n]->trouve_dans(plie_)) trimestre = static_cast<int>(n) + 1;
  }
  for (const auto l : langues::LANGUES_LIVREES) {
    // Months also take their number from their position in the list, but match as whole words, so
    // that a short name is not found inside a longer word.
    const auto& noms = motifs_de_liste(l, "demande.periode_mois", true);
    for (std::size_t n = 0; n < noms.size() && !mois; ++n)
      if (noms[n]->trouve_dans(plie_)) mois = static_cast<int>(n) + 1;
  }
  int premier = 0, dernier = 0;
  // A quarter takes priority over a month: the second runs from 3 * 2 - 2 = 4 to 3 * 2 = 6. A
  // month counts only with a year, and a year alone covers months 1 to 12.
  if (trimestre) {
    premier = 3 * *trimestre - 2;
    dernier = 3 * *trimestre;
  } else if (mois && annee_nommee) {
    premier = dernier = *mois;
  } else if (annee_nommee) {
    premier = 1;
    dernier = 12;
  } else {
    return std::nullopt;
  }
  auto ecrit = [](int annee_, int mois_) {
    char tampon[16];
    std::snprintf(tampon, sizeof tampon, "%04d-%02d", annee_, mois_);
    return std::string(tampon);
  };
  std::optional<int> annee_ = annee_nommee;
  // Without a year, the quarter is placed in the latest year whose data reach its last month; the
  // loop runs in ascending order and keeps the last hit. With 2023-06 and 2024-03, the second
  // quarter gives 2023. If no year fits, there is no period.
  if (!annee_)
    for (const auto& m : mois_des_donnees)
      if (std::stoi(m.substr(5, 2)) == dernier) annee_ = std::stoi(m.substr(0, 4));
  if (!annee_) return std::nullopt;
  return std::make_pair(ecrit(*annee_, premier), ecrit(*annee_, dernier));
}

}  // namespace

std::optional<std::pair<std::string, std::string>> periode_demandee(std::string_view demande,
                                                                    const std::vector<std::string>& cellules) {
  return periode_des_cellules(demande, cellules);
}

std::optional<std::pair<std::string, std::string>> periode_demandee(std::string_view demande,
                                                                    const Cellules& cellules) {
  return periode_des_cellules(demande, cellules);
}

std::vector<Proposition> calculs_proposes(const std::string& chemin, const std::vector<std::string>& tableaux,
                                          std::string_view demande, const std::optional<std::string>& feuille) {
  const Profil profil = profiler(chemin, feuille);
  const std::set<std::string> racines_demande = racines(demande);
  const bool demande_d_argent = parle_d_argent(demande);
  std::vector<Info> infos;
  // The lists below keep pointers to these elements, so nothing may be added to the vector once it
  // is filled.
  infos.reserve(profil.colonnes().size());
  for (const auto& c : profil.colonnes())
    infos.push_back(decrire(c, profil.lignes(), racines_demande, demande_d_argent));
  // The name must be that of a profiled column, as the result of the search is dereferenced
  // directly.
  const auto info_de = [&](const std::string& nom) -> const Info& {
    return *std::find_if(infos.begin(), infos.end(), [&](const Info& i) { return i.nom() == nom; });
  };

  std::vector<std::string> identifiants;
  for (const auto& nom : profil.identifiants())
    if (identifiant(info_de(nom))) identifiants.push_back(nom);
  const auto est_identifiant = [&](const Info& i) {
    return std::find(identifiants.begin(), identifiants.end(), i.nom()) != identifiants.end();
  };

  // Keys, codes, address numbers and years are numeric but not worth computing on, and a column
  // with a single distinct value has nothing to compare.
  std::vector<const Info*> mesures;
  for (const auto& i : infos)
    if (i.nombre && !est_identifiant(i) && !ecartees().trouve_dans(i.nom()) &&
        !motif_de_colonne_d_adresse().trouve_dans(sans_blancs_autour(i.plie)) && !i.annuelle && i.distinctes.size() > 1)
      mesures.push_back(&i);
  // Closest to the request first, then the most complete; remaining ties keep the table's column
  // order. Sorting must come before the cut, which would otherwise drop relevant measures.
  std::stable_sort(mesures.begin(), mesures.end(), [](const Info* a, const Info* b) {
    if (a->parente != b->parente) return a->parente > b->parente;
    return a->completude > b->completude;
  });
  if (mesures.size() > MESURES_MAX) mesures.resize(MESURES_MAX);

  std::vector<const Info*> groupes;
  for (const auto& i : infos)
    if (groupe_possible(i, profil.lignes())) groupes.push_back(&i);
  std::stable_sort(groupes.begin(), groupes.end(), [](const Info* a, const Info* b) {
    if (a->parente != b->parente) return a->parente > b->parente;
    return a->annuelle && !b->annuelle;
  });
  if (groupes.size() > GROUPES_PROPOSES_MAX) groupes.resize(GROUPES_PROPOSES_MAX);

  std::vector<const Info*> noms;
  for (const auto& i : infos)
    if (noms.size() < 2 && nomme(i)) noms.push_back(&i);

  const std::string fichier = nom_de_fichier(chemin);
  Propositions propositions(feuille);
  const auto de = [](const Info* m) { return " de « " + m->nom() + " »"; };

  if (const auto longue = natures(infos)) {
    const auto [nature, annees] = *longue;
    std::vector<std::string> exercices = annees->distinctes;
    std::sort(exercices.begin(), exercices.end());
    for (const Info* m : mesures)
      for (std::size_t k = 0; k < 2 && k < exercices.size(); ++k) {
        const std::string& exercice = exercices[exercices.size() - 1 - k];
        propositions.ajouter(PERIODE_EN_TETE + 2 * m->parente - static_cast<int>(k),
                             "« " + nature->nom() + " » classés par « " + m->nom() + " », exercice " + exercice,
                             {{"operation", "top"},
                              {"column", m->nom()},
                              {"show", Json::array({nature->nom()})},
                              {"where", Json::array({filtre_de_colonne(annees->nom(), "=", exercice)})}});
      }
    // Such a table gets rankings within one year and nothing else, since a sum or mean over all
    // its rows would mix natures and years.
    return std::move(propositions).meilleures();
  }

  const auto dates = std::find_if(infos.begin(), infos.end(), [](const Info& i) { return i.dates; });
  if (dates != infos.end()) {
    if (const auto demandee = periode_demandee(demande, dates->colonne->cellules())) {
      std::vector<std::pair<std::string, std::string>> periodes = {*demandee};
      const std::pair<std::string, std::string> plus_tot = {un_an_plus_tot(demandee->first),
                                                            un_an_plus_tot(demandee->second)};
      // The same period a year earlier is offered only if the data contain its first or its last
      // month. For 2024-04 to 2024-06, a cell in 2023-04 or 2023-06 is enough.
      const bool connue = std::any_of(dates->distinctes.begin(), dates->distinctes.end(), [&](const std::string& d) {
        return d.compare(0, 7, plus_tot.first) == 0 || d.compare(0, 7, plus_tot.second) == 0;
      });
      if (connue) periodes.push_back(plus_tot);
      for (std::size_t p = 0; p < periodes.size(); ++p) {
        const int moins = static_cast<int>(p);
        for (const Info* m : mesures) {
          const bool stock = trouve_dans_une_langue("demande.mesure_stock", m->plie);
          // A stock measure is read at the last month alone, since adding up successive levels
          // would count them several times: a second quarter of 2024 becomes 2024-06 to 2024-06.
          const std::pair<std::string, std::string> periode = {stock ? periodes[p].second : periodes[p].first,
                                                               periodes[p].second};
          // A non-additive column that speaks of money is still summed over a period, unless the
          // language table asks for a mean. The general loop further down offers it a mean alone.
          const bool moyenne = trouve_dans_une_langue("demande.mesure_moyenne", m->plie) ||
                               (!m->additive && !parle_d_argent(m->nom()));
          const std::string operation = moyenne ? "mean" : "sum";
          const std::string quand = periode.first == periode.second
                                        ? "en " + periode.first
                                        : "de " + periode.first + " à " + periode.second;
          const Json ou = filtres_de_periode(*dates, periode);
          for (const Info* g : groupes) {
            // The period already filters on this column, so it is not used for grouping as well.
            if (g == &*dates) continue;
            // With a measure of closeness 2 and a group of closeness 1, the rank is 100 + 4 + 1 =
            // 105, and 104 for the year before.
            propositions.ajouter(PERIODE_EN_TETE + 2 * m->parente + g->parente - moins,
                                 mot_d_operation(operation) + de(m) + " par « " + g->nom() + " », " + quand,
                                 {{"operation", operation}, {"column", m->nom()}, {"group_by", g->nom()}, {"where", ou}});
          }
          propositions.ajouter(PERIODE_EN_TETE + 2 * m->parente - moins, mot_d_operation(operation) + de(m) + ", " + quand,
                               {{"operation", operation}, {"column", m->nom()}, {"where", ou}});
        }
      }
    }
  }

  // Twins: the request's other tables with exactly the same columns, found
  // when the first additive measure needs them.
  std::optional<std::vector<std::string>> jumeaux;
  const auto trouver_les_jumeaux = [&] {
    std::vector<std::string> trouves;
    std::set<std::string> siennes;
    for (const auto& c : profil.colonnes()) siennes.insert(c.nom());
    // Compares the paths as text without touching the disk, so that "./a.csv" and "a.csv" count as
    // the same table and a table is not its own twin.
    const auto normal = [](const std::string& p) { return fs::path(p).lexically_normal(); };
    for (const auto& autre : tableaux) {
      if (normal(autre) == normal(chemin)) continue;
      try {
        const Profil p = profiler(autre);
        std::set<std::string> leurs;
        for (const auto& c : p.colonnes()) leurs.insert(c.nom());
        // Comparing sets ignores the order of the columns; a single extra or missing name rules
        // the table out.
        if (leurs == siennes) trouves.push_back(autre);
      } catch (const std::exception&) {
        // A table that cannot be read is no twin.
      }
    }
    return trouves;
  };
  // Sorted so that the key chosen for matching rows is the first by name, whatever order the
  // profile gives.
  std::vector<std::string> identifiants_par_nom = identifiants;
  std::sort(identifiants_par_nom.begin(), identifiants_par_nom.end());

  for (std::size_t k = 0; k < mesures.size(); ++k) {
    const Info* m = mesures[k];
    const std::vector<std::string> operations =
        m->additive ? std::vector<std::string>{"sum", "mean"} : std::vector<std::string>{"mean"};
    for (const auto& operation : operations) {
      // For an additive measure the mean ranks one below the sum of the same group; when the mean
      // is the only operation it loses nothing.
      const int moins = m->additive && operation == "mean" ? 1 : 0;
      for (const Info* g : groupes)
        propositions.ajouter(2 * m->parente + 3 * g->parente + (g->annuelle ? 2 : 0) - moins,
                             mot_d_operation(operation) + de(m) + " par « " + g->nom() + " » (" +
                                 std::to_string(g->distinctes.size()) + " groupes)",
                             {{"operation", operation}, {"column", m->nom()}, {"group_by", g->nom()}});
      // Sum and mean get the same rank here; the sum stays ahead because it is added first.
      propositions.ajouter(2 * m->parente, mot_d_operation(operation) + de(m) + " sur tout le tableau",
                           {{"operation", operation}, {"column", m->nom()}});
    }
    if (!noms.empty()) {
      std::vector<std::string> montrees;
      for (const Info* n : noms) montrees.push_back(n->nom());
      // Besides the naming columns, each ranking shows up to three other measures, taken in order
      // of closeness.
      std::size_t autres = 0;
      for (const Info* autre : mesures)
        if (autre != m && autres < MONTREES_MAX) {
          montrees.push_back(autre->nom());
          ++autres;
        }
      for (const std::string ordre : {"asc", "desc"})
        propositions.ajouter(2 * m->parente + 1,
                             "lignes classées par « " + m->nom() + " », " +
                                 (ordre == "asc" ? "du plus petit au plus grand" : "du plus grand au plus petit") +
                                 " (avec " + commun::joindre(montrees, ", ") + ")",
                             {{"operation", "top"}, {"column", m->nom()}, {"order", ordre}, {"show", montrees}});
    }
    if (!m->additive) continue;
    // An empty result still sets the optional, so the other tables are profiled at most once even
    // when none is a twin.
    if (!jumeaux) jumeaux = trouver_les_jumeaux();
    for (const auto& jumeau : *jumeaux) {
      const std::string autre = nom_de_fichier(jumeau);
      propositions.ajouter(2 * m->parente + 3, "évolution" + de(m) + " de " + fichier + " à " + autre,
                           {{"operation", "change"}, {"column", m->nom()}, {"compare_with", autre}});
      // Comparing row by row needs a key to match the rows and a column to name them; without
      // both, only the overall change is offered.
      if (!noms.empty() && !identifiants_par_nom.empty()) {
        const std::string& cle = identifiants_par_nom.front();
        const std::string& nom = noms.front()->nom();
        propositions.ajouter(2 * m->parente + 3,
                             "évolution" + de(m) + " ligne à ligne de " + fichier + " à " + autre +
                                 " (lignes appariées par « " + cle + " », nommées par « " + nom +
                                 " » ; plus forts écarts)",
                             {{"operation", "change"},
                              {"column", m->nom()},
                              {"group_by", cle},
                              {"show", Json::array({nom})},
                              {"compare_with", autre}});
      }
    }
  }
  return std::move(propositions).meilleures();
}

}  // namespace orvalin::tools::adapters
