#pragma once
// Computations of a guided document: a table joined to the request is never
// read as text. The code proposes the computations that make sense on each
// table (or sheet), the model picks a few by their numbers, the code adds
// those a comparison needs (the other period, the line-by-line change) and
// runs them all on the whole file; one more step names the computed columns
// for the reader. The outputs then become fact sentences written by code.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"
#include "guided/application/pas_du_document.hpp"
#include "guided/domain/donnees_phrases.hpp"
#include "guided/domain/genres.hpp"
#include "langues/langues.hpp"

namespace orvalin::guided::application {

// Computations chosen per table, at most.
inline constexpr std::size_t CALCULS_MAX = 4;
// A readable name, at most.
inline constexpr std::size_t NOM_LISIBLE = 60;
// Groups or rows a computation of the document shows.
inline constexpr std::int64_t GROUPES_DU_DOCUMENT = 12;
// Example values shown for a column to name, and their length.
inline constexpr std::size_t EXEMPLES_DE_COLONNE = 4;
inline constexpr std::size_t EXEMPLE_MAX = 30;
// The one-line note of an output told in no sentence, at most.
inline constexpr std::size_t CALCUL_EN_NOTE_MAX = 1200;

inline constexpr std::string_view CONSIGNE_CALCULS =
    "You prepare the figures of a document from a data table. The code has listed the computations that make "
    "sense on this table (numbered below); it computes them on the whole table. Choose, by their numbers, up to 4 "
    "that answer the user's request best: what the reader needs to decide or understand. None if no computation "
    "helps.";
inline constexpr std::string_view CONSIGNE_NOMS =
    "You name the columns of a data table for the reader of a document, in the language of the request. For each "
    "column, give a short plain name (2 to 6 words) that says what it counts or measures, as its column name and "
    "its values say it: keep its unit if the name gives one, never add one, never guess what it does not say.";

// One computation of the document.
struct CalculDuDocument {
  std::string sortie;  // the compute_data output text
  commun::Json choix;  // the chosen proposal's computation arguments
  std::string fichier;  // the table's file name
};

// A table of the document: a text table, or one sheet of a workbook.
struct TableDuDocument {
  std::string chemin;
  std::optional<std::string> feuille;
};

// The tables of the inventory, a workbook one item per sheet; a workbook whose
// sheets cannot be listed (damaged, with a DTD) is skipped with a warning.
std::vector<TableDuDocument> tables_de(const std::vector<std::string>& tableaux);

struct CalculsDuDocument {
  std::vector<CalculDuDocument> calculs;
  domain::NomsLisibles noms;
};

// The computations of the inventory's tables (`fichiers`: paths) and the
// readable names of their columns. A workbook whose sheets cannot be listed,
// a table whose proposals fail and a computation that fails are skipped.
CalculsDuDocument calculer_le_document(std::string_view demande, const domain::Genre& genre,
                                       const std::vector<std::string>& fichiers, Guide& guide);

// The readable names of the computed columns, in one step over all the
// computations; the columns without a name the code accepts keep their own.
domain::NomsLisibles nommer(std::string_view demande, const std::vector<CalculDuDocument>& calculs,
                            const std::vector<TableDuDocument>& tables, Guide& guide);

// The facts of each computation without those another fact already says: a
// fact whose numbers are a strict part of another fact's, a repeat, or a fact
// an earlier computation kept.
std::vector<std::vector<std::string>> faits_sans_redite(const std::vector<std::vector<std::string>>& faits);

// The one line of an output that cannot be told in sentences: its non-empty
// lines but the header and the quoted-data markers, joined by " ; ".
std::string calcul_en_note(std::string_view sortie);

// The facts of each computation in `langue`: the sentences written by code,
// else the output's one line when it does not read as a computation output;
// then without repeats.
std::vector<std::vector<std::string>> faits_des_calculs(const std::vector<CalculDuDocument>& calculs,
                                                        const domain::NomsLisibles& noms, langues::Langue langue);

}  // namespace orvalin::guided::application
