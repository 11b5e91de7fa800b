#pragma once
// Guided reading of tender documents: for each point of a trade's method
// frame, the documents worth reading for it are read range by range of pages;
// each short, tool-less request carries at most three of the frame's questions
// and one range, and the model answers with notes (question, short answer,
// quote, page). A note is kept only when its quote is found word for word in
// the range, and its matter is then the tender file's own sentence, never the
// model's wording. The frame's operating clauses are surveyed afterwards by
// code alone, sentence by sentence.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/application/evenement_arret.hpp"
#include "kernel/application/ports.hpp"
#include "kernel/redaction/atelier.hpp"
#include "kernel/redaction/enregistrements.hpp"

namespace orvalin::kernel::redaction {

inline constexpr std::size_t QUESTIONS_PAR_REQUETE = 3;
inline constexpr std::int64_t PAGES_PAR_PLAGE = 3;
inline constexpr std::size_t CITATION_MIN = 20;  // in flat characters
inline constexpr std::int64_t ANCRE_MIN = 4;     // words
inline constexpr std::size_t PHRASE_MAX = 400;
inline constexpr std::size_t UNITE_MIN = 40;
inline constexpr std::size_t UNITE_MAX = 700;
inline constexpr std::array<std::string_view, 5> CLES_DE_CODE = {"q", "code_question", "codeQuestion", "code",
                                                                  "question_code"};
inline constexpr std::array<std::string_view, 3> CLES_D_ANCRE = {"ancre", "phrase", "extrait"};

// The point of the notes that answer the title question: a frame file's title
// would have to open on an escaped NUL to take it, whereas "Titre" is a title
// a trade may well use. Shown to the model, the title batch's point is "Titre".
inline constexpr std::string_view TITRE{"\0titre", 6};

// One reading note.
struct Note {
  std::string point{};     // the frame point's title, or TITRE
  std::string question{};  // the question's text
  std::string reponse{};   // the model's short answer; empty for a surveyed clause
  std::string citation{};  // the tender file's sentence(s), blanks collapsed, apostrophes straight
  std::string piece{};     // the document's name as received
  std::int64_t page = 0;
  std::string acteur{};  // "" when the sentence names none
  std::string clause{};  // the id of the clause that surveyed it; "" for a question note
  std::string lot{};     // the lots the sentence names, "06, 10"; "" for a question note
  bool operator==(const Note&) const = default;
};

// One tender document as the page reader gives it: its name and its numbered
// page texts (a workbook's rows are lines of cells separated by " | ").
struct PieceDuDce {
  std::string nom{};
  std::map<std::int64_t, std::string> pages{};
};

struct BilanDuPoint {
  std::int64_t proposees = 0;
  std::int64_t rejetees = 0;
  std::int64_t gardees = 0;
  bool operator==(const BilanDuPoint&) const = default;
};

// The reading record returned with the notes.
struct Bilan {
  std::int64_t requetes = 0;
  std::int64_t clauses = 0;  // notes added by the clause survey
  std::int64_t proposees = 0;
  std::int64_t rejetees = 0;
  std::map<std::string, BilanDuPoint> par_point{};  // by point title (TITRE for the title question)
};

struct OptionsDeLecture {
  std::string systeme{};   // the system prompt
  std::string consigne{};  // the reading template: fields `piece`, `questions`, `plage`
  application::EvenementArret arret{};
  std::string question_du_titre{};  // asked once when not empty
  std::vector<std::string> pieces_du_titre{};
  std::int64_t pages_par_plage = PAGES_PAR_PLAGE;
  SurPasse sur_passe{};
  std::vector<ClauseDExploitation> clauses{};
  std::string lot{};  // our lot as the subtitle names it
};

struct Lecture {
  std::vector<Note> notes{};
  Bilan bilan{};
};

// The JSON objects of an answer's list, read from its first "[" to its last
// "]"; a text that does not parse, or is not a list, gives none.
std::vector<commun::JsonOrdonne> json_liste(std::string_view reponse);

// The sentence or sentences of the text that hold the quote (case, accents,
// blanks and apostrophes aside), made readable on their own; nothing when the
// quote is shorter than CITATION_MIN flat characters or is not in the text.
std::optional<std::string> phrase_du_dce(std::string_view citation, std::string_view texte);

// Reads the documents with the frame points' questions, then surveys the
// operating clauses. A stop leaves the remaining ranges unread; the notes so
// far and the survey are returned. A failure of the model call is not caught.
Lecture lire_avec_les_questions(application::PortLLM& llm, const std::vector<PieceDuDce>& pieces,
                                const std::vector<PointDeTrame>& trame, const OptionsDeLecture& options);

// The operating clauses found by code, sentence by sentence, without any
// model request. Each document's units are prepared once for all clauses.
std::vector<Note> relever_les_clauses(const std::vector<PieceDuDce>& pieces,
                                      const std::vector<ClauseDExploitation>& clauses, std::string_view lot = {});

// The steps of the reading, for their tests.
namespace lecture {

// A batch of at most QUESTIONS_PAR_REQUETE questions of one point.
struct LotDeQuestions {
  std::string point{};                // the point's title, or TITRE
  std::int64_t numero = 0;            // the point's number from 1; 0 for the title question
  std::vector<std::string> pieces{};  // the natures worth reading for it
  std::vector<std::pair<std::string, std::string>> questions{};  // code → question
};

// The questions of each point coded "P<point>-Q<question>" (from 1) in
// batches, then the title question coded "T" when there is one.
std::vector<LotDeQuestions> lots_de_questions(const std::vector<PointDeTrame>& trame,
                                              std::string_view question_du_titre,
                                              const std::vector<std::string>& pieces_du_titre);

// The running lines of a document of at least three pages (trimmed, digit runs
// read as "#"): those on at least three pages and on half of them.
std::set<std::string> en_tetes_courants(const std::map<std::int64_t, std::string>& pages);

// A price-schedule line without its numbers, article codes and units: its
// designation word for word; "" when nothing is left.
std::string ligne_de_bordereau(std::string_view ligne);

// The survey units of one page.
std::vector<std::string> unites(std::string_view page, const std::set<std::string>& en_tetes, bool bordereau);

// A line as running lines are compared: trimmed, every digit run read as "#".
std::string ligne_courante(std::string_view ligne);
// `^\d+(?:\.\d+)*\.?$`: a bare section number.
bool numero_de_section(std::string_view texte);
// The length in bytes of a title line that opens the text (up to 80
// characters without ". ; ! ?", a line break, blanks, then a capital),
// blanks up to the capital included; 0 when there is none.
std::size_t ligne_de_titre(std::string_view texte);
// The text opens on a pronoun whose antecedent is in the sentence before.
bool ouvre_sur_un_pronom(std::string_view texte);
// Blanks collapsed, trimmed, typographic apostrophes made straight.
std::string lisible(std::string_view texte);

}  // namespace lecture

}  // namespace orvalin::kernel::redaction
