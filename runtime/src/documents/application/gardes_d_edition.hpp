#pragma once
// The guards of a block edit: before a changed document reaches the workshop,
// they refuse the edits that lose content or misfile it (a content block
// overwritten by a heading, a chapter removed from above its points, a section
// left empty, content moved under another heading, a point promoted out of its
// chapter), each with the gesture to use instead. They work on the blocks
// alone and render nothing.
//
// Headings carry a level, 1 for a chapter and higher numbers for its points. A
// section is a heading and the blocks that follow it up to the next heading of
// the same or a higher rank (a level number lower or equal).
//
// Refusals are texts for the agent without the tool's name in front.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"
#include "documents/domain/composition.hpp"

namespace orvalin::documents::application {

// A preview of a block, at most 80 characters, blanks collapsed: its text,
// else its caption, else its header cells joined by " | ", else its list items
// joined by " ; ", else its field pairs as "label : value" joined by " ; ";
// empty when it has none of these.
std::string apercu(const domain::Bloc& bloc);

// The written text of one block: every text of a composition made of that
// block alone, the title line left out.
std::string texte_de(const domain::Bloc& bloc);
// The characters of that text, as the notes and refusals count them.
std::size_t caracteres_ecrits(const domain::Bloc& bloc);

// How the notes and refusals count a block's characters.
using Compteur = std::function<std::size_t(const domain::Bloc&)>;

// `index` when it is given and below `nombre`, else "index attendu entre 0
// et {dernier}".
commun::Resultat<std::size_t, std::string> rang(std::optional<std::int64_t> index, std::size_t nombre);

// For each block, the positions of the headings that contain it, from the
// chapter down to the innermost point.
std::vector<std::vector<std::size_t>> rattachements(const std::vector<domain::Bloc>& blocs);

// The texts of the headings followed directly by a heading of the same or a
// higher rank, or last in the document, in their order.
std::vector<std::string> sections_vides(const std::vector<domain::Bloc>& blocs);

// The section whose content a change at `index` (an insertion, or a
// replacement in place) files under another heading: for the first block
// other than the changed one whose innermost heading differs, its own text
// when it is a heading, its preview when it had no heading before, else the
// text of its former innermost heading. Nothing when no block changed heading.
std::optional<std::string> contenu_deplace(const std::vector<domain::Bloc>& avant,
                                           const std::vector<domain::Bloc>& apres, std::size_t index,
                                           bool insertion);

// The refusal of replacing the content block at `rang` by a heading; nothing
// for any other replacement. `caracteres` counts the old block.
std::optional<std::string> refus_d_ecrasement(std::size_t rang, const domain::Bloc& ancien,
                                              const domain::Bloc& nouveau, std::size_t caracteres);

// The heading a replacement would move up a level: the old heading's text
// when both blocks are headings and the new level number is lower.
std::optional<std::string> titre_promu(const domain::Bloc& ancien, const domain::Bloc& nouveau);

// A block action applied: the blocks after it, and for a replacement the note
// on the replaced block that goes before the production's report.
struct Changement {
  std::vector<domain::Bloc> blocs;
  std::optional<std::string> note{};
};

// `remove_block`, `replace_block` or `insert_block` applied to `blocs`, then
// the checks after the change in their order (a block left, whole grids, no
// section newly left empty, no content moved, no heading promoted). `bloc` is
// the block of the call, already read. Any refusal is the text for the agent.
commun::Resultat<Changement, std::string> changer_un_bloc(const std::vector<domain::Bloc>& blocs,
                                                          std::string_view action,
                                                          std::optional<std::int64_t> index,
                                                          const std::optional<domain::Bloc>& bloc,
                                                          const Compteur& caracteres);

// The checks after a change that leave the blocks as they are (a new layout):
// the document keeps a block and whole grids.
std::optional<std::string> refus_apres_le_changement(const std::vector<domain::Bloc>& avant,
                                                     const std::vector<domain::Bloc>& apres,
                                                     std::string_view action);

// The refusal of a source edit: a section it newly leaves empty (the first
// in sorted order), else content it files under another heading.
std::optional<std::string> refus_de_la_source(const std::vector<domain::Bloc>& avant,
                                              const std::vector<domain::Bloc>& apres);

// The first line of an applied source edit: the occurrences replaced, and the
// blocks it removed with their characters and the first one's preview.
std::string ligne_du_remplacement(std::size_t occurrences, const std::vector<domain::Bloc>& retires,
                                  const Compteur& caracteres);

// Occurrences of `motif` in `texte`, left to right, without overlap.
std::size_t occurrences(std::string_view texte, std::string_view motif);

}  // namespace orvalin::documents::application
