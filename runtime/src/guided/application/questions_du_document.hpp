#pragma once
// Before anything is read, one step decides whether the request asks for a
// document and of which genre; for a genre with forms, the model then asks
// the questions the document must answer, and answers them from the numbered
// notes. The answers become notes of their own, kept sentence by sentence
// only where every number they give is found in the notes they cite.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "guided/application/pas_du_document.hpp"
#include "guided/domain/genres.hpp"

namespace orvalin::guided::application {

// Questions asked at most when the genre has no roles.
inline constexpr std::size_t QUESTIONS_MAX = 6;
// Characters of the case text shown to the questions step.
inline constexpr std::size_t CAS_AU_PAS = 6000;
// Inventory files listed to a step, at most.
inline constexpr std::size_t FICHIERS_AU_PAS = 30;
// Schema bounds of the questions and answers steps.
inline constexpr std::int64_t QUESTION_MAX = 300;
inline constexpr std::int64_t REPONSE_MAX = 600;
inline constexpr std::int64_t FAITS_PAR_REPONSE = 12;

// The decision step's instruction: what asks for a document, the genres
// (one line each, from the genre table), examples and the last rule.
const std::string& consigne_decision();

inline constexpr std::string_view CONSIGNE_QUESTIONS =
    "You prepare the document the user asked for. From the request, the kind of document, the list of their "
    "files and the short files (the case), write ";
inline constexpr std::string_view QUESTIONS_PAR_ROLE =
    "one question per part of the document listed below, in the terms of this case, short and concrete, in the "
    "language of the request. A question the files may not settle is still asked (the document then says what is "
    "missing).";
inline constexpr std::string_view QUESTIONS_LIBRES =
    "the questions the document must answer for its reader, in the terms of this case. 2 to 6 questions, the most "
    "important first, in the language of the request. A question the files may not settle is still asked (the "
    "document then says what is missing).";
inline constexpr std::string_view CONSIGNE_REPONSES =
    "You answer the questions of a document from the numbered facts below. For each question, write an answer in "
    "two or three plain sentences for the reader of the document, with the numbers of the facts that ground the "
    "answer; when two facts disagree, say which file says what. Rules: every figure, date and name comes from a "
    "fact, copied with its year or period, its unit and what it counts; never move a figure to another year. A "
    "question the facts do not settle is answered in one sentence that says what is missing. When two versions of "
    "the same rule, standard or recommendation disagree, the most recent one applies: give its thresholds, and say "
    "that the older one is replaced. A claim of one party, a scenario, a forecast or a recommendation, or a figure "
    "of a given period, is kept as such, with who says it and its period: never turn it into an established fact, "
    "a decision taken or a figure of another year.";

// The genre key the request asks for, or none when it asks for no document.
// An unreadable answer gives "report": only a `document` that is exactly
// false means no document.
std::optional<std::string> decider(std::string_view demande, const std::vector<std::string>& fichiers, Guide& guide);

// The questions the document must answer: one per role of the genre (exactly
// that many asked), or up to QUESTIONS_MAX without roles; none for a genre
// without forms. `fichiers` are the inventory's paths (or names), `cas` the
// case text of the short files.
std::vector<std::string> questions_du_document(std::string_view demande, const domain::Genre& genre,
                                               const std::vector<std::string>& fichiers, std::string_view cas,
                                               Guide& guide);

// The answer notes (file REPONSE, unnumbered) to the questions, over the
// numbered notes; nothing without questions or notes.
std::vector<Note> repondre(std::string_view demande, const std::vector<std::string>& questions,
                           const std::vector<Note>& notes, Guide& guide);

// Shared with the rule decisions.

// The text without its references to fact numbers: a parenthesised group made
// only of them ("(facts 3, 4)", "(fact [2]; 5)"), or one standing after a
// comma or a semicolon (", fact 3"), with the spaces before it.
std::string sans_references(std::string_view texte);

// The sentences of `texte` in which every significant number is found in
// `support`, joined by spaces; each dropped sentence counts in `retirees`.
std::string phrases_fondees(std::string_view texte, std::string_view support, Mesures& mesures);

// The integers of `valeur` (a list) that are among `permis`, in the order
// given, repeats dropped, at most `max`; nothing for a value that is not a
// list.
std::vector<std::int64_t> numeros_parmi(const JsonOrdonne& valeur, const std::vector<std::int64_t>& permis,
                                        std::size_t max);

// An integer that is one of `valeurs`.
JsonOrdonne schema_parmi(const std::vector<std::int64_t>& valeurs);

// The text of a field when it is a string within `max` characters; nothing
// otherwise (a malformed field takes its step's default).
std::optional<std::string> texte_du_champ(const JsonOrdonne& reponse, std::string_view cle, std::int64_t max);

// The text without the Unicode blanks around it.
std::string sans_blancs_du_document(std::string_view texte);

// The numbers of the notes, in order.
std::vector<std::int64_t> numeros_des_notes(const std::vector<Note>& notes);

// The notes' plan lines, one per line.
std::string lignes_au_plan(const std::vector<Note>& notes);

}  // namespace orvalin::guided::application
