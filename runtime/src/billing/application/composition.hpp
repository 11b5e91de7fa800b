#pragma once
// One quote, invoice or credit note as the title and blocks `create_document`
// lays out: the parties with their legal mentions, the references, the key
// figures, the lines, the totals and the conditions. Every amount and mention
// comes from the record and the settings; a missing mention is written as
// missing, never made up.

#include <string>
#include <string_view>
#include <vector>

#include "billing/domain/piece.hpp"
#include "commun/commun.hpp"

namespace orvalin::billing::application {

using domain::Emetteur;
using domain::Piece;
using domain::Reglages;

// The longest value of a key figure the document schema takes, in characters.
inline constexpr std::size_t CHIFFRE_MAX = 10;
// Under the VAT franchise.
inline constexpr std::string_view FRANCHISE = "TVA non applicable, art. 293 B du code général des impôts";
// When the firm opted to pay VAT on debits.
inline constexpr std::string_view DEBITS = "Option pour le paiement de la taxe d'après les débits";

// {"title": "Facture F-2026-0003", "blocks": [...]}, the blocks in reading order.
commun::Json composition_de_la_piece(const Piece& piece, const Emetteur& emetteur, const Reglages& reglages);
// The legal mentions written as missing, cell by cell of the parties table,
// row by row: "identité", "SIREN", "Capital", "RCS ou RM", "N° de TVA"…
std::vector<std::string> mentions_manquantes(const Piece& piece, const Emetteur& emetteur, const Reglages& reglages);

}  // namespace orvalin::billing::application
