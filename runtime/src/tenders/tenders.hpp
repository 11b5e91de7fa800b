#pragma once
// Public face of the tender watch: the only header other domains include.
// Notices and criteria, the trade and department tables, the judge, the score
// and the de-duplication; the buyer-platform and commune tables.

#include "tenders/adapters/communes.hpp"
#include "tenders/adapters/plateformes.hpp"
#include "tenders/domain/avis.hpp"
#include "tenders/domain/dedoublonnage.hpp"
#include "tenders/domain/jugement.hpp"
#include "tenders/domain/noms.hpp"
#include "tenders/domain/tables.hpp"

namespace orvalin::tenders {
using namespace domain;
using adapters::adresse_du_flux;
using adapters::AdresseDeFlux;
using adapters::chemin_des_communes;
using adapters::chemin_des_plateformes;
using adapters::CHEMIN_SAFETENDER;
using adapters::MOTS_COMMUNS;
using adapters::PAGE_SAFETENDER;
using adapters::Plateforme;
using adapters::table_des_communes;
using adapters::table_des_plateformes;
using adapters::TableDesCommunes;
using adapters::TableDesPlateformes;
using adapters::Verification;
// The go/no-go analysis has a Recommandation of its own.
using RecommandationVeille = domain::Recommandation;
}  // namespace orvalin::tenders
