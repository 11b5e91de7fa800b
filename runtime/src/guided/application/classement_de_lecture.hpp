#pragma once
// Which passages a guided document reads and which of its notes it keeps
// when they do not all fit: spread over each file (its beginning, then evenly
// to its end), or ranked first by bm25 against the request and the questions
// in a full-text table held in memory for that one ranking.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "guided/application/pas_du_document.hpp"
#include "guided/application/passages_du_document.hpp"

namespace orvalin::guided::application {

// The words of a ranking query: the distinct words of 4 word characters or
// more of the lowercased text, sorted.
std::vector<std::string> mots_de_la_requete(std::string_view requete);

// All passages, file after file, when they fit in `budget`; otherwise each
// file's share of the budget (at least 1), its first `tete` part read from
// its beginning, the rest spread evenly over its remaining passages.
std::vector<Plage> plages_retenues(const std::vector<std::vector<Plage>>& par_fichier, std::size_t budget,
                                   double tete);

// When they do not all fit and the query has a word: the passages that match
// it, best bm25 first, within the budget, then the spread passages not
// chosen yet; otherwise the spread passages.
std::vector<Plage> plages_pertinentes(const std::vector<std::vector<Plage>>& par_fichier, std::string_view requete,
                                      std::size_t budget, double tete);

// All notes when they fit; otherwise each passage's notes ordered by bm25
// against the query (a note that does not match scores 0), the budget filled
// round by round with each passage's next best note; in reading order.
std::vector<Note> notes_triees(const std::vector<std::vector<Note>>& par_plage, std::size_t budget,
                               std::string_view requete);

}  // namespace orvalin::guided::application
