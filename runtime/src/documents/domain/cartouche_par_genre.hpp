#pragma once
// Where a document's title block goes, by genre: the head and the end of a
// letter, a fields block at the top of a note or a procedure, one line under
// the title of a report or a dashboard, the closing line and the signature
// blocks of a contract. Applied to the composition that is rendered, never to
// the one the workshop keeps; a title block never makes a rendering fail.

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "documents/domain/cartouche.hpp"
#include "documents/domain/composition.hpp"

namespace orvalin::documents::domain {

// The fields each genre expects, under their domain names: (genre, field)
// pairs, each genre's fields in order. A genre left out (a report, a sheet, a
// brochure, slides, none) expects nothing.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 18> ATTENDUS{{
    {"letter", "expediteur"},     {"letter", "destinataire"},  {"letter", "date"},       {"letter", "objet"},
    {"letter", "appel"},          {"letter", "politesse"},     {"letter", "signature"},  {"note", "destinataire"},
    {"note", "expediteur"},       {"note", "date"},            {"note", "objet"},        {"procedure", "version"},
    {"procedure", "date"},        {"procedure", "redacteur"},  {"procedure", "approbateur"},
    {"contract", "signataires"},  {"dashboard", "periode"},    {"dashboard", "date"},
}};

// Label texts of the deliverable's language by key: the title-block labels
// (`references`, `objet`, `objet_doc`, `le`, `fait_a`…) and `essentiel`, the
// title of the essential callout, which a letter keeps.
using LibellesDuCartouche = std::map<std::string, std::string>;

// The fields the genre expects and the title block lacks, under their schema
// names, in the expected order; `signatories` also when fewer than two.
std::vector<std::string> champs_manquants(std::string_view genre, const Cartouche& cartouche);

// The composition to render with the title block placed as the genre wants it,
// and the texts of the headings and callouts a letter drops, in block order.
// Outside a dashboard, key figures lose their statuses.
std::pair<Composition, std::vector<std::string>> avec_le_cartouche(const Composition& composition,
                                                                   std::string_view genre, const Cartouche& cartouche,
                                                                   const LibellesDuCartouche& libelles);

}  // namespace orvalin::documents::domain
