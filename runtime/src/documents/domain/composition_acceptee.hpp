#pragma once
// The JSON an agent writes a document in: a title and a list of blocks, each
// an object whose `type` names its kind. The models are declared once with the
// kernel's argument description, so the validator run on the agent's JSON and
// the schema offered to it can never disagree. They validate only; the
// translation to and from the records is `traduction.hpp`'s.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "commun/commun.hpp"
#include "kernel/kernel.hpp"

namespace orvalin::documents::domain {

// Most parts of a pie.
inline constexpr int PARTS_MAX = 6;
// Relative gap a waterfall may leave between its computed and written arrival.
inline constexpr double PONT_TOLERANCE = 0.005;
// Longest span of a Gantt chart, in days.
inline constexpr int ETENDUE_MAX_JOURS = 1830;
// Most cells in a grid row.
inline constexpr int CASES_MAX = 4;
// Largest share of one grid cell.
inline constexpr double PART_MAX = 6.0;

// A composition or block the agent wrote and the system cannot take: one
// French text meant for the model, the whole report of what is wrong.
struct ErreurDeComposition {
  std::string texte;
  bool operator==(const ErreurDeComposition&) const = default;
};

template <typename T>
using ResultatDeComposition = commun::Resultat<T, ErreurDeComposition>;

// The whole document (`CompositionAcceptee`): `title` and `blocks`.
const kernel::Modele& composition_acceptee();
// One block of the document (`BlocAccepte`): the union of the 21 kinds the
// agent may write, chosen by `type`. The `blocks` items of `create_document`
// and the `block` of `edit_document` are declared with it.
const kernel::Type& bloc_accepte();

// A calendar date written AAAA-MM-JJ, a day that exists (the form of a Gantt
// task's start and end); nothing for any other text.
std::optional<std::chrono::year_month_day> jour_iso(std::string_view texte);

// The composition read as `CompositionAcceptee`: every declared field present,
// defaults filled in. On failure, every problem found, each "lieu : message",
// joined by "; ", an empty location written "composition".
ResultatDeComposition<commun::Json> composition_lue(const commun::Json& composition);

}  // namespace orvalin::documents::domain
