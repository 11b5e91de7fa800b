#pragma once
// Computations proposed from a table's profile: a closed, ranked list of
// compute_data argument sets that make sense on that table (what is summed,
// averaged, grouped or ranked), the closest to the user's request first, so
// that a small model only picks among them.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/commun.hpp"
#include "tools/adapters/donnees_profil.hpp"

namespace orvalin::tools::adapters {

// The ASCII fold: compatibility decomposition (NFKD), every non-ASCII
// character dropped, lower case; accents and signs such as « or € vanish.
std::string plie(std::string_view texte);
// The runs of letters a to z of a folded text, in order.
std::vector<std::string_view> mots_plies(std::string_view plie_);

// Proposals returned at most.
inline constexpr std::size_t PROPOSES_MAX = 30;

struct Proposition {
  // The French label shown to the model.
  std::string libelle;
  // The computation's arguments: operation, column, group_by, order, show,
  // where, compare_with (the twin table's file name, not a path) and, for a
  // workbook sheet, sheet.
  commun::Json choix;
};

// At most PROPOSES_MAX computations on the table at `chemin` (the sheet
// `feuille` of a workbook), best first. `tableaux` are all the request's
// tables, among which twins of the same columns are sought. Lets the
// profiler's reading errors through.
std::vector<Proposition> calculs_proposes(const std::string& chemin, const std::vector<std::string>& tableaux,
                                          std::string_view demande,
                                          const std::optional<std::string>& feuille = std::nullopt);

// The sheet names of a workbook (.xlsx, .xlsm) in order; nothing for any other file.
std::vector<std::string> feuilles(const std::string& chemin);

// The period the request names, as its first and last ISO months
// ("2026-07", "2026-09"), over the cells of a column of ISO dates or months;
// none when the request names none or the cells are not all dates.
std::optional<std::pair<std::string, std::string>> periode_demandee(std::string_view demande,
                                                                    const std::vector<std::string>& cellules);
// The same over a column's cells.
std::optional<std::pair<std::string, std::string>> periode_demandee(std::string_view demande,
                                                                    const Cellules& cellules);

}  // namespace orvalin::tools::adapters
