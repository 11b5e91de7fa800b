#pragma once
// Public face of the agent cards: the only header other domains include.

#include "agents/adapters/catalogue.hpp"
#include "agents/adapters/depot_equipe.hpp"
#include "agents/domain/fiche.hpp"

namespace orvalin::agents {
// The card record and its specialisation rules.
using domain::AGENT_DE_DEPART;
using domain::AGENT_PAR_DEFAUT;
using domain::ALIAS_DE_FICHE;
using domain::AliasDeFiche;
using domain::CONTROLES_DE_SPECIALISATION;
using domain::LANGUES_DES_CONSIGNES;
using domain::SOUS_AGENT;
using domain::TITRE_DE_LA_SPECIALITE;
using domain::FicheAgent;
using domain::FicheInvalide;
using domain::FichePartagee;
using domain::PlanDeLaFiche;
using domain::Specialisation;
using domain::avec_specialisation;
using domain::dossier_de_references;
using domain::en_sous_agent;
using domain::specialisation_par_defaut;

// The catalogue of the shipped cards.
using adapters::CarteDesFiches;
using adapters::Catalogue;
using adapters::avec_valeurs_servies;
using adapters::catalogue;
using adapters::fiche;
using adapters::fiches;
using adapters::jour_local;
using adapters::lire_toml_en_json;
using adapters::savoir_faire;
using adapters::sous_agents;
using adapters::trames;

// The user's team of agents.
using adapters::anciens_noms;
using adapters::consignes_verifiees;
using adapters::CONSIGNES_MAX;
using adapters::DepotEquipe;
using adapters::EquipeIllisible;
using adapters::EquipeInvalide;
using adapters::Membre;
using adapters::MembreInconnu;
using adapters::MEMBRES_MAX;
using adapters::nom_verifie;
using adapters::NOM_MAX;
using adapters::pieces_propres_du_membre;
using adapters::PIECES_PROPRES_MAX;
using adapters::RefusDePiece;
using adapters::VERSION_EQUIPE;
}  // namespace orvalin::agents
