#pragma once
// Public face of the language-model domain: the only header other domains include.

#include "llm/adapters/hub.hpp"
#include "llm/adapters/images.hpp"
#include "llm/adapters/openai_compatible.hpp"
#include "llm/application/source_de_jetons.hpp"
#include "llm/domain/catalogue.hpp"
#include "llm/domain/erreurs.hpp"

namespace orvalin::llm {

// The OpenAI-compatible client and the model failures.
using adapters::ClientOpenAI;
using adapters::OptionsOpenAI;
using adapters::corps_de_requete;
using domain::ErreurContexteDepasse;
using domain::ErreurLLM;
using domain::REGLAGES_LOCAUX;
using domain::PLAFOND_DE_LA_BOUCLE;
using domain::BUDGET_DE_RAISONNEMENT;
using domain::IMAGES_MAX_PAR_REQUETE;
using domain::echantillonnage_par_nature;
using adapters::images_retenues;
using adapters::legende_d_image;
using adapters::note_d_image_ancienne;

// The hub client and its pieces.
using adapters::ClientHub;
using adapters::ReglagesHub;
using adapters::DecisionLue;
using adapters::UsageHub;
using adapters::EFFORTS;
using adapters::EFFORT_PAR_DEFAUT;
using adapters::SENTINELLE_DU_CACHE;
using adapters::ATTENTES_DE_REPRISE;
using adapters::JETONS_MAX;
using adapters::CHEMIN_GENERER;
using adapters::cle_de_cache;
using adapters::corps_du_hub;
using adapters::decision;
using adapters::lire_decision;
using adapters::plafond_atteint;
using adapters::erreur_du_hub;
using adapters::transcription;
using adapters::transcription_avec_frontiere;
// What the account's token holder offers the hub client.
using application::SourceDeJetons;

}  // namespace orvalin::llm
