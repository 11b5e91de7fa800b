#pragma once
// Public face of invoicing: the only header other domains include. The
// `billing_ledger` tool, the lead-in of the blocks it returns, and the legal
// amounts that know-how texts quote.

#include "billing/application/suivi_de_facturation.hpp"
#include "billing/domain/piece.hpp"

namespace orvalin::billing {
using application::DEBUT_DES_BLOCS;
using application::SuiviDeFacturation;
using domain::montants_legaux;
using domain::penalites_de_retard;
}  // namespace orvalin::billing
