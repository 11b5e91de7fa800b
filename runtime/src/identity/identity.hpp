#pragma once
// Public face of the identity domain: the hub account, its tokens, the
// loopback receiver of the Google sign-in, the workspace rights read from the
// token and the client of the cloud workspace services.

#include "identity/adapters/compte_hub.hpp"
#include "identity/adapters/jetons_hub.hpp"
#include "identity/adapters/loopback.hpp"
#include "identity/adapters/services.hpp"
#include "identity/application/session_de_jetons.hpp"
#include "identity/domain/droits.hpp"
#include "identity/domain/etat_compte.hpp"
#include "identity/domain/jeton.hpp"

namespace orvalin::identity {
using domain::EtatCompte;
using domain::SERVICE_TROUSSEAU;
using domain::COMPTE_RAFRAICHISSEMENT;
using domain::COMPTE_EMAIL;
using domain::DELAI_GOOGLE_S;
using domain::ERREUR_CONNEXION;
using domain::CONNEXION_INTERROMPUE;
using domain::ERREUR_LLM;
using domain::INJOIGNABLE;
using domain::ECHEC;
using domain::MESSAGES;
using domain::phrase_d_erreur;
using domain::rogner;
using domain::normaliser_email;
using domain::revendications;
using domain::expiration;
using domain::base64url;
using domain::depuis_base64url;
using application::SessionDeJetons;
using adapters::JetonsHub;
using adapters::Horloge;
using adapters::CompteHub;
using adapters::ReglagesCompte;
using adapters::OptionsGoogle;
using adapters::connecter;
using adapters::generer_pkce;
using adapters::Retour;
using adapters::AttenteLoopback;
using adapters::CHEMIN_RETOUR;
using adapters::DELAI_PAR_CONNEXION_S;
using adapters::CONNEXIONS_MAX;

// Workspace rights and the active workspace.
using domain::TOUS;
using domain::PERSONNEL;
using domain::COULEUR_D_ESPACE;
using domain::Droits;
using domain::SectionDAdministration;
using domain::SECTIONS_D_ADMINISTRATION;
using domain::EspaceActif;
using domain::MON_ESPACE;
using domain::espace_du_jeton;

// The workspace services client (its sentences stay under `services::`).
namespace services = adapters::services;
using services::ErreurService;
using services::ResultatService;
using services::Route;
using services::ROUTES;
using services::Parametres;
using services::route;
using services::Transfert;
using services::Transport;
using services::DelaisHTTP;
using services::TransportHTTP;
using services::Bases;
using services::ClientEspaces;
}  // namespace orvalin::identity
