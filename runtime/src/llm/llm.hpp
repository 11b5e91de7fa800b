#pragma once
// Public face of the language-model domain: the only header other domains include.

#include "llm/adapters/hub.hpp"
#include "llm/adapters/images.hpp"
#include "llm/adapters/materiel_linux.hpp"
#include "llm/adapters/openai_compatible.hpp"
#include "llm/adapters/serveur_llama.hpp"
#include "llm/adapters/telechargement.hpp"
#include "llm/application/source_de_jetons.hpp"
#include "llm/domain/catalogue.hpp"
#include "llm/domain/erreurs.hpp"
#include "llm/domain/materiel.hpp"
#include "llm/domain/modeles_locaux.hpp"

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

// The local model catalogue and server, its download and throughput test.
using domain::GIO;
using domain::BUILD_LLAMA;
using domain::HUB_DES_MODELES;
using domain::CATALOGUE;
using domain::MODELE_PAR_DEFAUT;
using domain::MODELES_HUB;
using domain::ModeleLocal;
using domain::modele_du_catalogue;
using domain::inscrire_un_modele_d_essai;
using adapters::ArretAuDemarrage;
using adapters::ConfigLlama;
using adapters::DemarrageTropLong;
using adapters::ModeleCorrompu;
using adapters::EmpreinteInconnue;
using adapters::ServeurLlama;
using adapters::SurPhase;
using adapters::Trouvaille;
using adapters::binaire_llama;
using adapters::dossier_des_modeles;
using adapters::emplacements_par_defaut;
using adapters::llama_server_present;
using adapters::modele_present;
using adapters::trouver;
using adapters::verifier_modele;
using adapters::MesureDebit;
using adapters::OptionsTelechargement;
using adapters::PlaceInsuffisante;
using adapters::RefusHttp;
using adapters::TelechargementArrete;
using adapters::mesurer;
using adapters::telecharger_modele;
using adapters::vitesse;

// The hardware verdict and the survey of the workstation.
using domain::Capacite;
using domain::Gpu;
using domain::Programme;
using domain::Releve;
using domain::Verdict;
using domain::capacite_a_l_instant;
using domain::corriger_verdict;
using domain::go;
using domain::place_insuffisante;
using domain::lire_peripheriques;
using domain::plus_gros_programmes;
using domain::autres_moteurs;
using domain::texte_du_niveau;
using domain::verdict_du_pc;
using adapters::memoire_du_processus;
using adapters::processus_lisibles;
using adapters::programmes_a_fermer;
using adapters::relever;
using adapters::relever_le_poste;

}  // namespace orvalin::llm
