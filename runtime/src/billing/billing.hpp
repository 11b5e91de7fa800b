#pragma once
// Public face of invoicing: the only header other domains include.

#include "billing/domain/piece.hpp"

namespace orvalin::billing {
using domain::montants_legaux;
using domain::penalites_de_retard;
}  // namespace orvalin::billing

// The ledger and settings files, and the receivables import.
#include "billing/adapters/importation.hpp"
#include "billing/adapters/registre.hpp"

namespace orvalin::billing {
using adapters::VERROU;
using adapters::Registre;
using adapters::FichierDuProfil;
using adapters::MOTIF_REGLAGES;
using adapters::ReglagesAEcrire;
using adapters::ValeurDeReglage;
using adapters::en_json;
using adapters::piece_du_json;
using adapters::lire_toml;
using adapters::lire_reglages;
using adapters::ecrire_reglages;
using adapters::LigneImportee;
using adapters::BalanceIllisible;
using adapters::BalanceLue;
using adapters::Champ;
using adapters::SYNONYMES;
using adapters::NOMS;
using adapters::FACTURE;
using adapters::lire_balance;
using adapters::montant;
using adapters::jour;
using adapters::Fusion;
using adapters::fusionner;
}  // namespace orvalin::billing
