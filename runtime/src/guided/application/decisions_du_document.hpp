#pragma once
// Rule decisions of a guided document: the files of a case are sorted into
// those that state rules and those that describe the case; the model chooses
// the rules that decide it and says, rule by rule, whether each applies. Code
// writes the decision note: the clause quoted, the decision word from the
// language table, the model's "why" kept only where its numbers are sourced,
// and, for a deadline, the sentence the code counts itself.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "guided/application/pas_du_document.hpp"
#include "langues/langues.hpp"

namespace orvalin::guided::application {

// Distinct files of read notes needed for any decision.
inline constexpr std::size_t PIECES_MIN = 2;
// A rule note is longer than this many characters.
inline constexpr std::size_t REGLE_MIN = 60;
// Rules decided at most.
inline constexpr std::size_t DECISIONS_MAX = 10;
// The clause quoted in a decision, at most.
inline constexpr std::size_t REGLE_AU_TEXTE = 100;
// Characters of each of a file's first notes shown to the sorting step.
inline constexpr std::size_t APERCU_DE_PIECE = 120;
inline constexpr std::size_t NOTES_DE_PIECE = 3;
// Schema bounds of the decision step.
inline constexpr std::int64_t FAITS_PAR_DECISION = 6;
inline constexpr std::int64_t MANQUE_MAX = 200;
inline constexpr std::int64_t POURQUOI_MAX = 300;
inline constexpr std::int64_t DELAI_DIT_MAX = 60;

inline constexpr std::string_view CONSIGNE_PIECES_REGLES =
    "You sort the files of a case. For each file, say whether it states rules that apply to the case (contract "
    "terms, conditions, law, regulation, policy, guideline, standard) or describes the case itself (what happened, "
    "people, dates, amounts, quotes, invoices, letters, reports). Answer for every file.";
inline constexpr std::string_view CONSIGNE_REGLES_CHOISIES =
    "You choose, among the numbered rules below, those that decide what the document must conclude for this case: "
    "the conditions, exclusions, limits, deadlines and obligations that the facts of the case meet or may meet. "
    "Leave out the rules about situations the case does not involve. At most 10, the most decisive first.";
inline constexpr std::string_view CONSIGNE_DECISION_REGLE =
    "You decide whether ONE rule applies to the facts of a case. decision: \"applies\" when the facts meet the "
    "rule's condition, \"does_not_apply\" when they show it is not met, \"undetermined\" when a fact needed to "
    "decide is missing; then say in missing which document or fact would settle it. why: one or two sentences in "
    "the language of the request that apply the rule to these facts, never a restatement of the rule and never a "
    "fact number. facts: the numbers of the facts used (none when no fact concerns the rule). When the rule sets a "
    "deadline, give it in deadline as the rule words it for this case, copied, with in deadline_start the number "
    "of the fact that starts it and in deadline_act the number of the fact that answers it, and do not count the "
    "days yourself: the code counts them; give an empty deadline and 0 otherwise.";

// The year most often written (20xx) in the facts' texts, the latest of
// those tied; `annee_courante` when none is written.
int annee_du_cas(const std::vector<Note>& faits, int annee_courante);

// The decision note one answer of the decision step gives for `regle`, or
// none for a decision word that is not one of the three. `regles` and
// `faits` are the numbered rules and facts shown to the step; the sentences
// removed for an unsourced number count in `mesures`.
std::optional<Note> note_de_decision(const JsonOrdonne& reponse, const Note& regle, const std::vector<Note>& regles,
                                     const std::vector<Note>& faits, std::string_view demande, langues::Langue langue,
                                     int annee, Mesures& mesures);

// The decision notes (file DECISION, unnumbered) of the rules read in the
// numbered notes, in the order of the chosen rules. The caller asks for them
// only when the reading had questions. `annee_courante`: the year of a case
// whose facts write none; today's year when not given.
std::vector<Note> decider_les_regles(std::string_view demande, const std::vector<Note>& notes, Guide& guide,
                                     std::optional<int> annee_courante = std::nullopt);

}  // namespace orvalin::guided::application
