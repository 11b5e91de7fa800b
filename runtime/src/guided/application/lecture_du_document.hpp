#pragma once
// Reading a guided document's files into numbered notes. The model never
// retells a file: it is shown one passage at a time, its sentences numbered,
// and answers with the numbers of the useful ones; the code copies those
// sentences, framed by the line that introduces them and their headings.
// Short files are taken whole; with questions, the passages and notes that
// rank best for the request and the questions are read and kept first. The
// notes the model wrote during the imposed reading turns, once sorted, and
// the figure facts of PDF tables join them.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "guided/application/pas_du_document.hpp"
#include "guided/application/passages_du_document.hpp"
#include "guided/domain/genres.hpp"
#include "langues/langues.hpp"

namespace orvalin::guided::application {

// Passages read, sentences chosen in each, a short file's characters, the
// short files' sentences taken whole, ranked notes, notes in all.
inline constexpr std::size_t PLAGES_MAX = 24;
inline constexpr std::size_t PHRASES_LUES = 8;
inline constexpr std::size_t COURT = 2500;
inline constexpr std::size_t COURTES_MAX = 90;
inline constexpr std::size_t NOTES_MAX = 90;
inline constexpr std::size_t NOTES_EN_TOUT = 180;
// Page images per document and per passage; figure facts read from them.
inline constexpr std::size_t VUES_MAX = 10;
inline constexpr std::size_t VUES_PAR_PLAGE = 2;
inline constexpr std::size_t FIGURES_LUES = 8;
inline constexpr std::size_t FIGURE_MAX = 260;
// Reading-turn texts: the shortest kept, the characters of their notes in
// all, the longest note.
inline constexpr std::size_t NOTE_DE_LECTURE_MIN = 40;
inline constexpr std::size_t LECTURE_MAX = 4000;
inline constexpr std::size_t NOTE_DE_LECTURE_MAX = 260;

inline constexpr std::string_view CONSIGNE_LECTURE =
    "You read one passage of the user's files, for the document they asked for. Choose the sentences a writer "
    "needs: facts, figures, dates, names, rules, constraints, what is asked or expected, conclusions. Answer with "
    "their numbers only. Choose none if the passage has nothing useful (cover, table of contents, legal "
    "boilerplate).";
inline constexpr std::string_view LECTURE_VUE =
    " The images are pages of this file, as they print: read the charts and tables they show. Under figures, "
    "write each fact a chart or table gives that a writer needs, in one short sentence with its figures exactly "
    "as printed (value, unit, what it counts, year or period) and the page; none if the images show no chart or "
    "table.";
inline constexpr std::string_view CONSIGNE_TRI_DE_LECTURE =
    "The numbered notes below were written by an assistant while it read the user's files. Choose the notes a "
    "writer needs about the subject of the document: facts, figures, dates, names, rules, criteria, what is asked "
    "or expected, conclusions. A note about the reading itself is not one: what the assistant did, does or will "
    "do, which file, page or lines it read, how the files are made. Answer with their numbers only. Choose none "
    "if no note is about the subject.";

// The questions the document must answer, asked with the case text (one line
// per short file); given by the caller.
using Questionner = std::function<std::vector<std::string>(const std::string& cas)>;

// The reading's notes, numbered from 1, and the questions that guided it.
struct Lecture {
  std::vector<Note> notes{};
  std::vector<std::string> questions{};
  // Every passage of the files read, file after file: what else the
  // document needs of their text (the masthead's label lines) reads it here.
  std::vector<Plage> plages{};
};

// The notes of the sentences a reading answer chose in `plage` (its
// `sentences`, the integers within the passage, distinct, ascending, the
// first PHRASES_LUES); a sentence announcing a list stands for the bullets
// that follow it.
std::vector<Note> faits_lus(const Plage& plage, const commun::JsonOrdonne& reponse);

// The files' notes and the questions. Tables are left to the computations;
// a file that cannot be read or gives no sentence is skipped. One reading
// step per passage while the run is not stopped, reported as "lecture i sur n".
Lecture lire(Guide& guide, std::string_view demande, const domain::Genre& genre,
             const std::vector<std::string>& fichiers, const Questionner& questionner);

// The notes the model wrote in its own words during the reading turns, one
// group per thread entry, in thread order (file "lecture", no page).
std::vector<std::vector<Note>> lectures_par_texte(const kernel::ContexteOutil& contexte);

// Those groups sorted by the model, one step per group while the run is not
// stopped: the notes about the subject (a group whose answer has no list is
// kept whole). Not numbered.
std::vector<Note> trier_la_lecture(Guide& guide, std::string_view demande);

// The fact sentences of the two-year figure tables of the PDFs among
// `fichiers`, in `langue`, each a note of its file and page. Not numbered.
std::vector<Note> chiffres_des_pdf(const std::vector<std::string>& fichiers, langues::Langue langue);

}  // namespace orvalin::guided::application
