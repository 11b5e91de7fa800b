#pragma once
// The special blocks of a guided document built by code: the timeline, the
// key-figures band, the guarded table, the summary table and the points of
// attention. The model only picks notes by number and names things briefly;
// the date or value is read in the chosen note itself and every label is
// checked against that note, so nothing enters a block that no note says.
// Blocks come back in the document schema's wire form, ready for
// create_document, or not at all when too little survives.

#include <array>
#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/commun.hpp"
#include "langues/langues.hpp"

namespace orvalin::guided::domain {

// Limits, in code points unless said otherwise; the step schemas that ask the
// model for its choices are built from them too.
inline constexpr std::size_t FRISE_MIN = 3;          // fewest events of a timeline
inline constexpr std::size_t FRISE_MAX = 8;          // most events of a timeline
inline constexpr std::size_t LIBELLE_FRISE = 90;     // longest event label
inline constexpr std::size_t CHIFFRES_MIN = 2;       // fewest key figures
inline constexpr std::size_t CHIFFRES_MAX = 4;       // most key figures
inline constexpr std::size_t VALEUR_MAX = 10;        // longest key-figure value, as shown
inline constexpr std::size_t LIBELLE_CHIFFRE = 32;   // longest key-figure label
inline constexpr std::size_t COMPARAISON_MAX = 40;   // longest key-figure comparison
inline constexpr std::size_t MOT_SIGNIFIANT = 3;     // longer words must be found in the note
inline constexpr std::size_t SYNTHESE_MIN = 3;       // fewest rows of a summary table
inline constexpr std::size_t SYNTHESE_MAX = 8;       // most rows read from the model
inline constexpr std::size_t SYNTHESE_COLONNES = 3;  // most columns of a summary table
inline constexpr std::size_t SYNTHESE_CASE = 80;     // longest summary cell
inline constexpr std::size_t SYNTHESE_TITRE = 80;    // longest summary title
inline constexpr std::size_t COLONNE = 30;           // longest summary column title
inline constexpr std::size_t ATTENTION_MAX = 3;      // most points of attention (the caller caps them)
inline constexpr std::string_view CASE_VIDE = "—";   // what an emptied table cell shows
// The thousands separator `groupe` writes, per language.
inline constexpr std::array<std::pair<langues::Langue, std::string_view>, 2> SEPARATEURS_DE_MILLIERS{
    {{langues::Langue::FR, "\u00A0"}, {langues::Langue::EN, ","}}};

// A numbered note as this module reads it: its number and its text, nothing
// else. Any record with `numero` and `texte` members passes in its place.
struct VueDeNote {
  std::int64_t numero = 0;
  std::string_view texte;
};

template <typename N>
concept NoteLisible = requires(const N& n) {
  { n.numero } -> std::convertible_to<std::int64_t>;
  { n.texte } -> std::convertible_to<std::string_view>;
};

template <typename R>
concept NotesLisibles = std::ranges::input_range<const R> && NoteLisible<std::ranges::range_value_t<R>>;

template <NotesLisibles R>
std::vector<VueDeNote> vues_des_notes(const R& notes) {
  std::vector<VueDeNote> vues;
  for (const auto& n : notes) vues.push_back({static_cast<std::int64_t>(n.numero), std::string_view(n.texte)});
  return vues;
}

// Whether the text is a hollow mention (a value said to be missing, not
// applicable or still to decide) or a placeholder still to fill: the patterns
// `documents.creuses` and `documents.restes`, French always, plus those of
// `langue`. When the patterns cannot be read every text counts as hollow: a
// text not checked never becomes content.
bool creuse(std::string_view texte, langues::Langue langue = langues::Langue::FR);

// The accent fold of the rules: case fold, NFKD, combining marks dropped;
// other non-ASCII letters stay.
std::string pli_des_accents(std::string_view texte);

// White-space runs as one space, the ends trimmed, stray bytes as U+FFFD: the
// form in which the rules read every text the model wrote.
std::string blancs_reduits(std::string_view texte);

// A full date and the exact text it was read from.
struct DatePleine {
  std::chrono::year_month_day date;
  std::string ecrite;
};

// The first full date of the text: day/month/year in digits, ISO, or a day,
// a month name of any shipped language and a year. Impossible dates are
// skipped; a year alone, a month and a year, or a month first is no full date.
std::optional<DatePleine> date_lue(std::string_view texte);

// Whether the text holds a significant number (a decimal, a percentage, a
// whole number of 1,000 or more that is not a lone year).
bool a_des_chiffres(std::string_view texte);

// The notes whose text passes `garde`, in order, as they came.
template <NotesLisibles R>
std::vector<std::ranges::range_value_t<R>> notes_telles_que(const R& notes, bool (*garde)(std::string_view)) {
  std::vector<std::ranges::range_value_t<R>> choisies;
  for (const auto& n : notes)
    if (garde(std::string_view(n.texte))) choisies.push_back(n);
  return choisies;
}

inline bool est_datee(std::string_view texte) { return date_lue(texte).has_value(); }

// The notes whose text holds a full date, in order.
template <NotesLisibles R>
std::vector<std::ranges::range_value_t<R>> notes_datees(const R& notes) {
  return notes_telles_que(notes, est_datee);
}

// The notes whose text holds a significant number, in order.
template <NotesLisibles R>
std::vector<std::ranges::range_value_t<R>> notes_chiffrees(const R& notes) {
  return notes_telles_que(notes, a_des_chiffres);
}

// Every run of five digits or more, not after a digit, point or comma, written
// with the language's thousands separator (35000 → 35 000 / 35,000); years and
// decimal parts stay as they are.
std::string groupe(std::string_view valeur, langues::Langue langue);

// The timeline of the events the model chose among the dated notes offered
// (`note`, `label` each), or none with fewer than FRISE_MIN events.
std::optional<commun::JsonOrdonne> frise(const std::vector<VueDeNote>& notes, const commun::Json& choix,
                                         langues::Langue langue);

// The key-figures band of the figures the model chose among the notes offered
// (`note`, `value`, `label`, optional `comparison` each), or none with fewer
// than CHIFFRES_MIN figures.
std::optional<commun::JsonOrdonne> chiffres_cles(const std::vector<VueDeNote>& notes, const commun::Json& choix,
                                                 langues::Langue langue = langues::Langue::FR);

// A table of cell texts with its empty and hollow cells emptied, its sparse
// columns and empty rows dropped; none when too little is filled.
std::optional<commun::JsonOrdonne> tableau_garde(const std::vector<std::string>& colonnes,
                                                 const std::vector<std::vector<std::string>>& lignes,
                                                 langues::Langue langue);

// A summary table and the numbers of the notes its rows came from, in row order.
struct TableDeSynthese {
  commun::JsonOrdonne tableau;
  std::vector<std::int64_t> notes;
};

// The summary table the model read from the notes offered (`title`,
// `columns`, `rows` each with `note` and `cells`), or none.
std::optional<TableDeSynthese> synthese(const std::vector<VueDeNote>& notes, const commun::Json& lu,
                                        langues::Langue langue);

// The blocks with the chosen sentences moved out of their paragraphs and lists
// into a callout closing the section each came from.
std::vector<commun::JsonOrdonne> avec_les_points_d_attention(const std::vector<commun::JsonOrdonne>& blocs,
                                                             const std::vector<std::string>& choisies,
                                                             langues::Langue langue);

// The same, for any range of note records.
template <NotesLisibles R>
std::optional<commun::JsonOrdonne> frise(const R& notes, const commun::Json& choix, langues::Langue langue) {
  return frise(vues_des_notes(notes), choix, langue);
}
template <NotesLisibles R>
std::optional<commun::JsonOrdonne> chiffres_cles(const R& notes, const commun::Json& choix,
                                                 langues::Langue langue = langues::Langue::FR) {
  return chiffres_cles(vues_des_notes(notes), choix, langue);
}
template <NotesLisibles R>
std::optional<TableDeSynthese> synthese(const R& notes, const commun::Json& lu, langues::Langue langue) {
  return synthese(vues_des_notes(notes), lu, langue);
}

}  // namespace orvalin::guided::domain
