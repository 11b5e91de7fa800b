#pragma once
// A produced document as a text the agent reads and edits by exact
// replacement: one JSON object per line (the title, the layout, then one block
// per line), so that a block is removed, moved or duplicated by replacing its
// line, with no comma or bracket to keep in balance. Reading it back gives the
// composition and its style, or the faulty line; comparing the blocks before
// and after an edit tells what it removed and what it moved under another
// heading.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/commun.hpp"
#include "documents/domain/composition.hpp"
#include "documents/domain/composition_acceptee.hpp"
#include "documents/domain/style.hpp"

namespace orvalin::documents::domain {

// A replacement the source cannot take: one French sentence for the model.
struct ErreurDeRemplacement {
  std::string texte;
  bool operator==(const ErreurDeRemplacement&) const = default;
};

// Longest text `contenu_range_ailleurs` gives, in characters.
inline constexpr std::size_t SECTION_NOMMEE_MAX = 80;

// The source: `{"title": …}`, `{"style": …}` (the style's dict form), then each
// block in the agent's schema, `sources` left out when empty and a source's
// null keys dropped; each line ends with a line feed.
std::string vers_source(const Composition& composition, const StyleDocument& style);

// The source with `ancien` replaced by `nouveau`: its only occurrence, or
// every one (left to right, without overlap) when `tout` is set.
commun::Resultat<std::string, ErreurDeRemplacement> remplacer(std::string_view source, std::string_view ancien,
                                                              std::string_view nouveau, bool tout = false);

// The source read back: its composition and its style, read over `base` (the
// style as it is when the layout line is absent). A faulty line is named by its
// number, from 1; a composition the schema refuses gets the schema's report,
// whose locations count the blocks from 0.
ResultatDeComposition<std::pair<Composition, StyleDocument>> depuis_source(std::string_view source,
                                                                           const StyleDocument& base);

// How the blocks after a change answer those before it: the runs of equal
// blocks that the longest-common-run alignment finds are paired as unchanged,
// the gaps between them with as many blocks on both sides are paired in order
// as changed in place; every other block is unpaired.
struct Appariement {
  std::vector<std::optional<std::size_t>> apres_de;  // per block before: its partner after
  std::vector<std::optional<std::size_t>> avant_de;  // per block after: its partner before
  std::vector<std::pair<std::size_t, std::size_t>> inchanges;  // (before, after), in order
};
Appariement apparier(const std::vector<Bloc>& avant, const std::vector<Bloc>& apres);

// The blocks before the change found nowhere after it, neither changed in
// place nor moved unchanged, in their order.
std::vector<Bloc> blocs_retires(const std::vector<Bloc>& avant, const std::vector<Bloc>& apres);

// How a section or a block is named to the agent: white space runs made one
// space, trimmed, cut to SECTION_NOMMEE_MAX characters.
std::string nom_de_section(std::string_view texte);

// The heading of the first section whose unchanged content falls under another
// heading after the change (white space runs made one space, at most
// SECTION_NOMMEE_MAX characters); for content that had no heading, its own
// text. Empty when no content changed its heading.
std::string contenu_range_ailleurs(const std::vector<Bloc>& avant, const std::vector<Bloc>& apres);

}  // namespace orvalin::documents::domain
