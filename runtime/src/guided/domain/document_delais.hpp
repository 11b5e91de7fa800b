#pragma once
// Deadlines and dates read from texts: the deadline a rule states, the dates
// of a fact, and the sentence that states the deadline, its due date and how
// far an act lies from it, written by code in the document's language. The
// counting is the document model's (`echeance`, `ecart`).

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "documents/documents.hpp"
#include "langues/langues.hpp"

namespace orvalin::guided::domain {

// The first deadline `texte` states; none when it states none, or a count of
// 0 or one too large to count.
std::optional<documents::Delai> delai_lu(std::string_view texte, langues::Langue langue);

// The deadline that applies in a rule: the one named by the wording `dit`
// when it is one of the rule's, else the rule's only distinct deadline.
std::optional<documents::Delai> delai_de_la_regle(std::string_view regle, std::string_view dit,
                                                  langues::Langue langue);

// The dates of a fact in the order of the text, each once; a date without its
// year takes `annee`. Impossible dates are skipped.
std::vector<std::chrono::year_month_day> dates_lues(std::string_view texte, langues::Langue langue, int annee);

// The date written for a reader: 05/03/2024 in French, 5 March 2024 in English.
std::string date_ecrite(std::chrono::year_month_day date, langues::Langue langue);

// The deadline sentence; none when a piece is missing (no deadline, several
// and no wording, a wording the rule does not state, a fact without a date,
// a due date outside the calendar): nothing is guessed.
std::optional<std::string> phrase_du_delai(std::string_view regle, std::string_view debut, std::string_view acte,
                                           langues::Langue langue, int annee, std::string_view dit = {});

}  // namespace orvalin::guided::domain
