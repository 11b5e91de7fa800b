#pragma once
// From the agent's JSON to the records and back. The agent's wire names are
// English and the records' fields French; a grid written as a nested object
// becomes a flat run of markers and blocks; a displayed source line never
// shows a file name.

#include <array>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"
#include "documents/domain/composition.hpp"
#include "documents/domain/composition_acceptee.hpp"

namespace orvalin::documents::domain {

// The record kinds a grid cell may hold, by wire type (the kinds of the
// schema's cell union).
inline constexpr std::array<std::string_view, 10> BLOCS_DE_CASE{
    Paragraphe::genre, Liste::genre,     Tableau::genre,   Encadre::genre, Citation::genre,
    Image::genre,      ChiffresCles::genre, Graphique::genre, Frise::genre,   Colonnes::genre};

// A composition in the schema's form (`title`, `blocks`) as records: validated
// whole first (nothing is built from an invalid one), each block translated in
// order, a grid giving several records, then the flat grids checked.
ResultatDeComposition<Composition> composition_depuis(const commun::Json& composition);

// One block in the schema's form, validated as the only block of a composition
// titled "-" (its report's locations start with blocks.0). A grid is refused:
// it translates into several records. A lone cell or grid end comes back as
// one marker, unchecked.
ResultatDeComposition<Bloc> bloc_depuis(const commun::Json& bloc);

// Whether the cell markers and grid ends of a run of records make whole grids;
// the first fault is named by its position, from 0.
ResultatDeComposition<void> grilles_bien_formees(const std::vector<Bloc>& blocs);

// The composition in the schema's form: keys in a fixed order, defaults left
// out, reals written as reals. Read back, it gives the same records.
commun::JsonOrdonne composition_vers_dict(const Composition& composition);

}  // namespace orvalin::documents::domain
