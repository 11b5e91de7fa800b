/*
 * Converts notes to and from JSON Lines and chooses which ones a request should see. Small
 * notebooks are served whole; beyond a size threshold, choisir_a_servir keeps every keyed note,
 * the latest unkeyed ones and those scoring best against the request. Scoring is BM25 over
 * case-folded words, and texte_du_contexte then renders the chosen notes as a list. Notebook order
 * stands for age throughout, so selection preserves it.
 */
#include "memory/domain/notes.hpp"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <numeric>
#include <set>

#include "commun/commun.hpp"
#include "provenance/provenance.hpp"

namespace orvalin::memory::domain {

namespace {

// Built once, on first use, and shared by later calls.
const commun::Motif& motif_des_mots() {
  static const commun::Motif motif(R"(\w{3,})");
  return motif;
}

// Words shorter than three characters are dropped: "le devis du client" gives "devis" and
// "client". Request and notes both pass through here, so they are folded and split alike.
std::vector<std::string> mots_de(std::string_view texte) {
  const std::string plie = provenance::plier_la_casse(texte);
  std::vector<std::string> mots;
  for (const auto& c : motif_des_mots().toutes(plie)) mots.push_back(plie.substr(c.debut, c.fin - c.debut));
  return mots;
}

std::string erreur_de_ligne(std::string_view nom, std::size_t numero, std::string_view motif) {
  return "carnet " + std::string(nom) + " illisible, ligne " + std::to_string(numero) + " : " + std::string(motif);
}

}  // namespace

// Strict on what identifies a note, lenient on the rest: a line that is not an object, or lacks a
// string id, date or texte, throws with its number, while an optional field of the wrong type
// keeps its default.
std::vector<EntreeMemoire> lire_les_notes(std::string_view texte, std::string_view nom) {
  std::vector<EntreeMemoire> entrees;
  std::size_t numero = 0;
  std::size_t debut = 0;
  while (debut < texte.size()) {
    std::size_t fin = texte.find('\n', debut);
    if (fin == std::string_view::npos) fin = texte.size();
    std::string_view ligne = texte.substr(debut, fin - debut);
    debut = fin + 1;
    // Counted before blank lines are skipped, so the number in an error matches the line in the
    // file.
    ++numero;
    if (!ligne.empty() && ligne.back() == '\r') ligne.remove_suffix(1);
    if (ligne.find_first_not_of(" \t\r\f\v") == std::string_view::npos) continue;
    auto lue = commun::lire_json(ligne, {.non_finis = false});
    if (!lue || !lue->is_object())
      throw CarnetIllisible(erreur_de_ligne(nom, numero, "ce n'est pas un objet JSON"));
    const commun::Json& objet = *lue;
    auto texte_requis = [&](const char* cle) -> std::string {
      const auto it = objet.find(cle);
      if (it == objet.end() || !it->is_string())
        throw CarnetIllisible(erreur_de_ligne(nom, numero, std::string("« ") + cle + " » manque"));
      return it->get<std::string>();
    };
    EntreeMemoire e{.id = texte_requis("id"), .date = texte_requis("date"), .texte = texte_requis("texte")};
    if (const auto it = objet.find("cle"); it != objet.end() && it->is_string()) e.cle = it->get<std::string>();
    if (const auto it = objet.find("provenance"); it != objet.end() && it->is_string())
      e.provenance = it->get<std::string>();
    if (const auto it = objet.find("apres_contenu_tiers"); it != objet.end() && it->is_boolean())
      e.apres_contenu_tiers = it->get<bool>();
    if (const auto it = objet.find("sources"); it != objet.end() && it->is_array())
      for (const auto& s : *it)
        if (s.is_string()) e.sources.push_back(s.get<std::string>());
    entrees.push_back(std::move(e));
  }
  return entrees;
}

// The result must stay on a single line, because lire_les_notes splits on newlines. A missing key
// is written as null, which reads back as no key since only a string is accepted.
std::string ligne_de(const EntreeMemoire& e) {
  commun::JsonOrdonne objet;
  objet["id"] = e.id;
  objet["date"] = e.date;
  objet["texte"] = e.texte;
  objet["cle"] = e.cle ? commun::JsonOrdonne(*e.cle) : commun::JsonOrdonne(nullptr);
  objet["provenance"] = e.provenance;
  objet["apres_contenu_tiers"] = e.apres_contenu_tiers;
  objet["sources"] = e.sources;
  return commun::ecrire_json(objet, commun::FormeJson::lisible());
}

// Returns one score per note, in the order of journal. A note sharing no word with the request
// stays at exactly 0, which the caller uses to reject it.
std::vector<double> scores_bm25(const std::vector<const EntreeMemoire*>& journal, std::string_view demande) {
  const std::size_t n = journal.size();
  std::vector<double> scores(n, 0.0);
  if (n == 0) return scores;
  const auto requete_mots = mots_de(demande);
  const std::set<std::string> requete(requete_mots.begin(), requete_mots.end());
  if (requete.empty()) return scores;
  // Only the query's words are counted: the others never score.
  std::vector<std::map<std::string, double>> frequences(n);
  std::vector<double> longueurs(n, 0.0);
  std::map<std::string, double> documents;
  double total = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto mots = mots_de(journal[i]->texte);
    // Length counts all the note's words, not just the matching ones, because it serves to
    // normalise long notes.
    longueurs[i] = static_cast<double>(mots.size());
    total += longueurs[i];
    for (const auto& m : mots)
      if (requete.contains(m)) frequences[i][m] += 1;
    // Each note adds at most 1 per word here, however often it repeats the word.
    for (const auto& [m, _] : frequences[i]) documents[m] += 1;
  }
  // The floor of 1 avoids dividing by zero when no note contains a countable word.
  const double moyenne = std::max(1.0, total / static_cast<double>(n));
  for (std::size_t i = 0; i < n; ++i)
    for (const auto& [m, tf] : frequences[i]) {
      const double nw = documents[m];
      // The 1 inside the logarithm keeps the weight positive even for a word found in every note.
      // With n = 2 and nw = 1 it is log(1 + 1.5 / 1.5), about 0.69.
      const double idf = std::log(1 + (static_cast<double>(n) - nw + 0.5) / (nw + 0.5));
      // Repeats bring diminishing gains and long notes are discounted. At average length, tf = 1
      // gives a factor of 2.2 / 2.2 = 1, and tf = 2 gives 4.4 / 3.2, about 1.38.
      scores[i] += idf * tf * 2.2 / (tf + 1.2 * (0.25 + 0.75 * longueurs[i] / moyenne));
    }
  return scores;
}

std::vector<EntreeMemoire> choisir_a_servir(std::vector<EntreeMemoire> entrees, std::string_view demande) {
  std::size_t caracteres = 0;
  for (const auto& e : entrees) caracteres += commun::longueur_utf8(e.texte);
  // The threshold is measured in characters of text, not in notes; at or under it, the request
  // plays no part.
  if (caracteres <= SEUIL_ENTIER) return entrees;
  std::vector<bool> garde(entrees.size(), false);
  // Holds positions in entrees, while scores and rang index journal itself. With journal = {1, 3},
  // a rank pointing at 1 means entry 3.
  std::vector<std::size_t> journal;
  for (std::size_t i = 0; i < entrees.size(); ++i) {
    if (entrees[i].cle) garde[i] = true;
    else journal.push_back(i);
  }
  // The size test prevents unsigned wrap-around when there are fewer unkeyed notes than RECENTES.
  for (std::size_t k = journal.size() > RECENTES ? journal.size() - RECENTES : 0; k < journal.size(); ++k)
    garde[journal[k]] = true;
  std::vector<const EntreeMemoire*> textes;
  for (auto i : journal) textes.push_back(&entrees[i]);
  const auto scores = scores_bm25(textes, demande);
  std::vector<std::size_t> rang(journal.size());
  std::iota(rang.begin(), rang.end(), 0);
  // A stable sort leaves equal scores in notebook order.
  std::stable_sort(rang.begin(), rang.end(), [&](std::size_t a, std::size_t b) { return scores[a] > scores[b]; });
  // A recent note can also rank here; it still uses one of the PERTINENTES places but is served
  // once.
  for (std::size_t k = 0; k < rang.size() && k < PERTINENTES; ++k)
    if (scores[rang[k]] > 0) garde[journal[rang[k]]] = true;
  // Notes are moved out only now, because textes points into entrees during scoring.
  std::vector<EntreeMemoire> servies;
  for (std::size_t i = 0; i < entrees.size(); ++i)
    if (garde[i]) servies.push_back(std::move(entrees[i]));
  return servies;
}

std::optional<std::string> texte_du_contexte(const std::vector<EntreeMemoire>& notes) {
  if (notes.empty()) return std::nullopt;
  std::vector<std::string> lignes;
  for (const auto& n : notes) {
    // The first ten characters of the stored date are its year, month and day; the time is left
    // out.
    std::string ligne = "- [" + std::string(commun::premiers_points(n.date, 10)) + "]";
    if (n.cle) ligne += " (" + *n.cle + ")";
    ligne += " " + n.texte;
    if (n.apres_contenu_tiers)
      ligne += " — écrite après lecture de contenu tiers (" + commun::joindre(n.sources, ", ") + ")";
    lignes.push_back(std::move(ligne));
  }
  return commun::joindre(lignes, "\n");
}

// Uses localtime_r, which fills a local struct, because Carnet::noter calls this before taking its
// lock and threads may overlap.
std::string date_locale_maintenant() {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&t, &local);
  char tampon[40];
  const std::size_t n = std::strftime(tampon, sizeof tampon, "%Y-%m-%dT%H:%M:%S%z", &local);
  std::string date(tampon, n);
  // "+0200" becomes "+02:00".
  if (date.size() >= 5) date.insert(date.size() - 2, ":");
  return date;
}

}  // namespace orvalin::memory::domain
