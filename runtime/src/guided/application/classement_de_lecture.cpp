/*
 * Chooses which passages and notes to keep when there are more than a budget allows. Passages are
 * shared out between the files, by position alone or with those that match the request placed
 * first; notes are taken in turn from each passage. Matches are scored by a full-text table built
 * in memory for each call. A database failure is logged, and the selection then goes on without
 * scores. When everything fits in the budget, the input comes back whole and in reading order.
 */
#include "guided/application/classement_de_lecture.hpp"

#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <set>
#include <utility>

#include "commun/commun.hpp"
#include "knowledge/knowledge.hpp"

namespace orvalin::guided::application {

namespace {

using PlaceDePlage = std::pair<std::size_t, std::size_t>;  // file, passage

const commun::Motif& mot_de_requete() {
  static const commun::Motif motif("\\w{4,}");
  return motif;
}

// Under the default rounding mode a half goes to the even number: 2.5 gives 2 and 3.5 gives 4.
// Negative values become 0 before the cast to an unsigned type.
std::size_t arrondi_pair(double x) { return static_cast<std::size_t>(std::max(0.0, std::nearbyint(x))); }

// Gives each file a share in proportion to its passages, split between its opening and places
// spread over the rest. With 30 and 10 passages, a budget of 8 and `tete` at 0.5, the shares are 6
// and 2: the first file gives 0, 1, 2, then 3, 16, 29, and the second gives 0 and 1.
std::vector<PlaceDePlage> places_retenues(const std::vector<std::size_t>& comptes, std::size_t budget, double tete) {
  const std::size_t total = std::accumulate(comptes.begin(), comptes.end(), std::size_t{0});
  std::vector<PlaceDePlage> places;
  if (total <= budget) {
    for (std::size_t f = 0; f < comptes.size(); ++f)
      for (std::size_t i = 0; i < comptes[f]; ++i) places.emplace_back(f, i);
    return places;
  }
  for (std::size_t f = 0; f < comptes.size(); ++f) {
    const std::size_t n = comptes[f];
    if (n == 0) continue;
    const std::size_t part =
        std::min(n, std::max<std::size_t>(1, arrondi_pair(static_cast<double>(budget * n) / static_cast<double>(total))));
    // The opening gets at least one passage, even when `tete` is 0, and at most the whole share.
    const std::size_t debut = std::min(part, std::max<std::size_t>(1, arrondi_pair(static_cast<double>(part) * tete)));
    for (std::size_t i = 0; i < debut; ++i) places.emplace_back(f, i);
    const std::size_t reste = part - debut;
    const std::size_t restantes = n - debut;
    std::optional<std::size_t> precedent;
    for (std::size_t i = 0; i < reste; ++i) {
      // The first step falls right after the opening and the last on the file's final passage. The
      // inner maximum avoids a division by zero when a single place is left; `restantes` is at
      // least `reste`, so subtracting 1 cannot wrap here.
      const double pas = static_cast<double>(i * (restantes - 1)) / static_cast<double>(std::max<std::size_t>(1, reste - 1));
      const std::size_t k = debut + arrondi_pair(pas);
      // The positions never go down, so comparing with the previous one is enough to catch a
      // double made by rounding.
      if (precedent && *precedent == k) continue;
      places.emplace_back(f, k);
      precedent = k;
    }
  }
  // Shares rounded up, and the floor of one passage a file, may pass the
  // budget by a few: the document never reads more.
  if (places.size() > budget) places.resize(budget);
  return places;
}

// Empty files keep their 0, so that a position in this list is still the file's index.
std::vector<std::size_t> comptes_des_fichiers(const std::vector<std::vector<Plage>>& par_fichier) {
  std::vector<std::size_t> comptes;
  for (const auto& plages : par_fichier) comptes.push_back(plages.size());
  return comptes;
}

// The passages come out in the order of `places`, which is not always reading order.
std::vector<Plage> plages_aux_places(const std::vector<std::vector<Plage>>& par_fichier,
                              const std::vector<PlaceDePlage>& places) {
  std::vector<Plage> plages;
  plages.reserve(places.size());
  for (const auto& [f, i] : places) plages.push_back(par_fichier[f][i]);
  return plages;
}

// The handler given to the connection for its errors. It has to cope with a null `base`, for which
// there is no SQLite message to read, and it ignores the path since the database lives in memory.
[[noreturn]] void echec_du_classement(sqlite3* base, const std::filesystem::path&, std::string_view quoi) {
  throw knowledge::sqlite::ErreurSqlite("classement de la lecture : " + std::string(quoi) + " (" +
                                        (base ? sqlite3_errmsg(base) : "mémoire insuffisante") + ")");
}

// The bm25 score of every text that matches one of the words (lower is
// better), in an FTS5 table of one column that lives in memory for this
// ranking only and is closed on every path. Fails with ErreurSqlite.
std::vector<std::optional<double>> scores_bm25(const std::vector<std::string>& textes,
                                               const std::vector<std::string>& mots) {
  std::vector<std::optional<double>> scores(textes.size());
  // Nothing to search or nothing to search in: every score stays absent and no database is opened.
  if (mots.empty() || textes.empty()) return scores;
  knowledge::sqlite::Connexion base = knowledge::sqlite::Connexion::en_memoire(echec_du_classement);
  base.executer("CREATE VIRTUAL TABLE lecture USING fts5(texte, tokenize = 'unicode61 remove_diacritics 2')");
  {
    knowledge::sqlite::Transaction transaction(base);
    knowledge::sqlite::Requete ajout(base, "INSERT INTO lecture (rowid, texte) VALUES (?, ?)");
    // The row id is the text's index, which is how a score finds its way back to its text after
    // the query.
    for (std::size_t i = 0; i < textes.size(); ++i)
      ajout.lier(1, static_cast<std::int64_t>(i)).lier(2, textes[i]).executer();
    transaction.valider();
  }
  std::vector<std::string> termes;
  // In quotes, a word is plain text for FTS5 and not query syntax. The words are made of \w
  // characters only, so they hold no quote to escape.
  for (const std::string& mot : mots) termes.push_back("\"" + mot + "\"");
  knowledge::sqlite::Requete classement(base, "SELECT rowid, bm25(lecture) FROM lecture WHERE lecture MATCH ?");
  // Joined by OR, one word is enough for a text to match. The tokenizer removes accents on both
  // sides, so "règlement" also finds "reglement".
  classement.lier(1, commun::joindre(termes, " OR "));
  while (classement.pas()) {
    const std::int64_t ligne = classement.entier(0);
    if (ligne >= 0 && static_cast<std::size_t>(ligne) < scores.size())
      scores[static_cast<std::size_t>(ligne)] = classement.reel(1);
  }
  return scores;
}

// As scores_bm25, or none at all when the table could not be made: the
// reading then goes on as if nothing matched.
std::optional<std::vector<std::optional<double>>> scores_ou_rien(const std::vector<std::string>& textes,
                                                                 const std::vector<std::string>& mots) {
  try {
    // Only SQLite errors are absorbed here; any other exception goes up to the caller.
    return scores_bm25(textes, mots);
  } catch (const knowledge::sqlite::ErreurSqlite& e) {
    commun::journal("orvalin.tools.document")->warn("{}", e.what());
    return std::nullopt;
  }
}

}  // namespace

// "Le Budget et le budget 2024" gives "2024" and "budget": lower case first, then words of four
// characters or more, without repeats and in sorted order.
std::vector<std::string> mots_de_la_requete(std::string_view requete) {
  std::string minuscules;
  icu::UnicodeString::fromUTF8(icu::StringPiece(requete.data(), static_cast<int32_t>(requete.size())))
      .toLower()
      .toUTF8String(minuscules);
  std::set<std::string> mots;
  for (const auto& c : mot_de_requete().toutes(minuscules)) mots.insert(minuscules.substr(c.debut, c.fin - c.debut));
  return {mots.begin(), mots.end()};
}

std::vector<Plage> plages_retenues(const std::vector<std::vector<Plage>>& par_fichier, std::size_t budget,
                                   double tete) {
  return plages_aux_places(par_fichier, places_retenues(comptes_des_fichiers(par_fichier), budget, tete));
}

std::vector<Plage> plages_pertinentes(const std::vector<std::vector<Plage>>& par_fichier, std::string_view requete,
                                      std::size_t budget, double tete) {
  const std::vector<std::size_t> comptes = comptes_des_fichiers(par_fichier);
  const std::vector<PlaceDePlage> reparties = places_retenues(comptes, budget, tete);
  const std::size_t total = std::accumulate(comptes.begin(), comptes.end(), std::size_t{0});
  const std::vector<std::string> mots = mots_de_la_requete(requete);
  // Without a choice to make, or without a word to search for, the shares by position are the
  // answer.
  if (total <= budget || mots.empty()) return plages_aux_places(par_fichier, reparties);

  std::vector<PlaceDePlage> a_plat;
  std::vector<std::string> textes;
  a_plat.reserve(total);
  textes.reserve(total);
  for (std::size_t f = 0; f < par_fichier.size(); ++f)
    for (std::size_t i = 0; i < par_fichier[f].size(); ++i) {
      // `a_plat` and `textes` grow together, so the same index leads from a score to its text and
      // to its place.
      a_plat.emplace_back(f, i);
      textes.push_back(commun::joindre(par_fichier[f][i].phrases, "\n"));
    }
  std::vector<std::pair<double, std::size_t>> classees;
  if (const auto scores = scores_ou_rien(textes, mots))
    for (std::size_t i = 0; i < scores->size(); ++i)
      if ((*scores)[i]) classees.emplace_back(*(*scores)[i], i);
  // Lower is better in bm25, so the best match comes first; equal scores follow the index, that
  // is, reading order.
  std::sort(classees.begin(), classees.end());
  std::vector<PlaceDePlage> places;
  std::set<PlaceDePlage> prises;
  for (const auto& [score, i] : classees) {
    if (places.size() >= budget) break;
    places.push_back(a_plat[i]);
    prises.insert(a_plat[i]);
  }
  // The places left are filled from the shares by position, skipping passages already taken. With
  // a budget of 8 and 3 matches, up to 5 come from there, after the matches in the result.
  for (const PlaceDePlage& place : reparties) {
    if (places.size() >= budget) break;
    if (prises.insert(place).second) places.push_back(place);
  }
  return plages_aux_places(par_fichier, places);
}

// Takes the best note of each passage, then the second best, and so on, so that one rich passage
// cannot use up the budget.
std::vector<Note> notes_triees(const std::vector<std::vector<Note>>& par_plage, std::size_t budget,
                               std::string_view requete) {
  std::vector<Note> toutes;
  for (const auto& notes : par_plage) toutes.insert(toutes.end(), notes.begin(), notes.end());
  if (toutes.size() <= budget) return toutes;

  std::vector<std::string> textes;
  textes.reserve(toutes.size());
  for (const Note& n : toutes) textes.push_back(n.texte);
  const auto scores = scores_ou_rien(textes, mots_de_la_requete(requete));
  // A note without a match counts as 0, which puts it after the matches, whose bm25 scores are
  // negative in SQLite. Without any scores all are equal, and the stable sort leaves reading
  // order.
  const auto score = [&](std::size_t i) { return scores && (*scores)[i] ? *(*scores)[i] : 0.0; };

  // Each passage's notes, best first (bm25 is lower for a better match), ties in reading order.
  std::vector<std::vector<std::size_t>> ordres;
  std::size_t debut = 0;
  for (const auto& notes : par_plage) {
    std::vector<std::size_t> ordre(notes.size());
    // Indices run over all the notes together: passages of 3 and 2 notes get 0, 1, 2 and 3, 4.
    std::iota(ordre.begin(), ordre.end(), debut);
    std::stable_sort(ordre.begin(), ordre.end(), [&](std::size_t a, std::size_t b) { return score(a) < score(b); });
    ordres.push_back(std::move(ordre));
    debut += notes.size();
  }
  std::vector<std::size_t> gardees;
  // With passages of 4, 1 and 3 notes and a budget of 5, the first round takes one from each and
  // the second takes one more from the first and the third.
  for (std::size_t tour = 0; gardees.size() < budget; ++tour) {
    bool une_de_plus = false;
    for (const auto& ordre : ordres) {
      if (gardees.size() >= budget) break;
      if (tour < ordre.size()) {
        gardees.push_back(ordre[tour]);
        une_de_plus = true;
      }
    }
    if (!une_de_plus) break;
  }
  // Sorting the indices restores reading order: the scores decide which notes stay, not where they
  // stand.
  std::sort(gardees.begin(), gardees.end());
  std::vector<Note> notes;
  notes.reserve(gardees.size());
  for (const std::size_t i : gardees) notes.push_back(toutes[i]);
  return notes;
}

}  // namespace orvalin::guided::application
