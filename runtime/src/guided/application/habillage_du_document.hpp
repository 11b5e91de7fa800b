#pragma once
// The check and the dressing of a guided document. The check shows the model
// the written sentences beside the notes and removes those it names as
// unsupported; nothing is rewritten and the facts written by code are never
// submitted. The dressing adds the forms built by code from the notes the
// model picks by number (summary table, timeline, key figures, key points,
// points to watch) and the list of sources, after the genre's render kind.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"
#include "guided/application/pas_du_document.hpp"
#include "guided/domain/genres.hpp"

namespace orvalin::guided::application {

// Render kinds checked, and the forms each kind gets.
inline constexpr std::array<std::string_view, 4> VERIFIEES{"note", "letter", "report", "dashboard"};
inline constexpr std::array<std::string_view, 2> AVEC_SYNTHESE{"report", "note"};
inline constexpr std::array<std::string_view, 3> AVEC_CHIFFRES{"note", "report", "dashboard"};
inline constexpr std::array<std::string_view, 3> AVEC_SOURCES{"note", "report", "dashboard"};
inline constexpr std::array<std::string_view, 3> AVEC_ESSENTIEL{"note", "letter", "report"};
inline constexpr std::array<std::string_view, 2> AVEC_ATTENTION{"report", "note"};

// Limits, in characters unless said otherwise.
inline constexpr std::size_t VERIFIEE_MIN = 25;   // shortest sentence checked
inline constexpr std::size_t ESSENTIEL_MIN = 30;  // shortest key point
inline constexpr std::size_t ESSENTIEL_LU = 80;   // sentences shown to a check, key-point or attention step
inline constexpr std::size_t ESSENTIEL_MAX = 5;   // key points
inline constexpr double REJETEE_MAX = 0.5;        // share of the checked sentences that may go

// Instructions, sent as they stand.
inline constexpr std::string_view CONSIGNE_VERIFICATION =
    "You check the document the user asked for against its notes, before it is sent. Below are the notes, numbered, "
    "each with its file, then the sentences of the document, numbered. A sentence is unsupported when the notes do "
    "not say it, or say it of another thing, person or document: an amount from another quote, a decision nobody "
    "took, a deadline from another clause, a rule that does not apply to this case. Give only the numbers of the "
    "unsupported sentences. A sentence that only introduces, links or is polite is supported.";
inline constexpr std::string_view CONSIGNE_SYNTHESE =
    "You read the notes of the document the user asked for (numbered below) for a summary table. If at least 3 of "
    "them each state one thing of the same kind that a reader compares (costs, risks, options, measures, criteria, "
    "deadlines, indicators), give the table: a short title, 2 or 3 column names for the reader (the first names the "
    "kind of thing listed: cost, risk, measure), and one row per note chosen, by its number: the first cell names "
    "the thing in a few words, the others give what its note says about it (amount, date, status, who, condition), "
    "copied from that note. A cell the note does not give stays empty. If no such list exists, give no rows. "
    "Everything you write is in the language of the request.";
inline constexpr std::string_view CONSIGNE_FRISE =
    "You build the timeline of the document the user asked for from its dated notes (numbered below). Choose 3 to 8 "
    "events that matter for the request and give each its note's number and a short label (a few words) that says "
    "the event as its note says it. Never a date of a law, of a publication or of a page header unless the request "
    "is about it.";
inline constexpr std::string_view CONSIGNE_CHIFFRES =
    "You choose the key figures of the document the user asked for among its notes with figures (numbered below): "
    "2 to 4 figures that matter most for the request (amounts due, totals, rates, counts, deadlines in days). For "
    "each: the value exactly as written in its note (with its unit, at most 10 characters; a longer amount is "
    "written in millions or thousands, 164,2 M€ for 164 221 124,72 €, never cut), a short label with the note's own "
    "words (at most 32 characters), and, only if the same note gives it, a short comparison (target, budget, last "
    "year).";
inline constexpr std::string_view CONSIGNE_ESSENTIEL =
    "You choose the key points of the document the user asked for among its sentences (numbered below): the 3 to 5 "
    "that answer the request best: findings, conclusions, decisions, key figures and deadlines. Never a sentence "
    "that only introduces or links.";
inline constexpr std::string_view CONSIGNE_ATTENTION =
    "You look for the points to watch among the sentences of the document the user asked for (numbered below). A "
    "sentence is a point to watch only when it warns the reader about the document itself or about what the reader "
    "must do: a limit of the data or of the files, a question still open, something to decide or to check, "
    "information missing from the files. A sentence that reports a fact, a figure, a trend, a source or a risk "
    "described in the files is a finding, not a point to watch. Most documents have none: then choose none. Choose "
    "at most 3.";

// Whether the genre's document is checked before it is dressed.
bool a_verifier(const domain::Genre& genre);

// The written sentences of the blocks: the sentences of the paragraphs, each
// of `faits` standing in them kept whole, and the items of the lists;
// distinct, in document order.
std::vector<std::string> phrases_ecrites(const std::vector<JsonOrdonne>& blocs, const std::vector<std::string>& faits);

// Step "relecture": the blocks without the sentences the model names as
// unsupported by the written notes, counted in the measures' `non_lues`;
// nothing goes when it names more than half of them.
std::vector<JsonOrdonne> verifier(Guide& guide, std::string_view demande, std::vector<JsonOrdonne> blocs,
                                  const std::vector<Note>& notes_ecrites);

// The dressed blocks: the forms of the genre's render kind, the headings'
// `_notes` keys removed. `fichier_des_faits` gives, for each computation fact
// note, the file name of its computation.
std::vector<JsonOrdonne> habiller(Guide& guide, std::string_view demande, const domain::Genre& genre,
                                  std::vector<JsonOrdonne> blocs, const std::vector<Note>& notes_ecrites,
                                  const std::map<std::int64_t, std::string>& fichier_des_faits);

// A file's name as a reader reads it: rapport_annuel-2025.pdf → Rapport annuel 2025.
std::string piece_lisible(std::string_view fichier);

}  // namespace orvalin::guided::application
