#pragma once
// Public face of the tender watch: the only header other domains include.
// Notices and criteria, the trade and department tables, the judge, the score
// and the de-duplication; the buyer-platform and commune tables.

#include "tenders/adapters/communes.hpp"
#include "tenders/adapters/go_no_go.hpp"
#include "tenders/adapters/lecture_bordereau.hpp"
#include "tenders/adapters/magasin_veille.hpp"
#include "tenders/adapters/plateformes.hpp"
#include "tenders/adapters/remplissage_bordereau.hpp"
#include "tenders/adapters/sources_des_plateformes.hpp"
#include "tenders/adapters/sources_officielles.hpp"
#include "tenders/adapters/sqlite.hpp"
#include "tenders/adapters/transport.hpp"
#include "tenders/adapters/verification_des_plateformes.hpp"
#include "tenders/domain/avis.hpp"
#include "tenders/domain/chiffrage.hpp"
#include "tenders/domain/chiffrer.hpp"
#include "tenders/domain/devis_du_chiffrage.hpp"
#include "tenders/domain/dedoublonnage.hpp"
#include "tenders/domain/jugement.hpp"
#include "tenders/domain/noms.hpp"
#include "tenders/domain/tables.hpp"
#include "tenders/application/chercher_avis.hpp"
#include "tenders/application/creer_devis.hpp"
#include "tenders/application/veille.hpp"
#include "tenders/application/veille_du_poste.hpp"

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
using adapters::defauts_des_communes;
using adapters::defauts_des_plateformes;
using adapters::verifier_plateforme;
using adapters::table_verifiee;
using adapters::permissions_de_la_table;
// The transport and the five sources.
using adapters::Requete;
using adapters::Transport;
using adapters::TransportHttp;
using adapters::ReglagesHttp;
using adapters::Permissions;
using adapters::Cassette;
using adapters::ErreurReseau;
using adapters::ErreurHttp;
using adapters::TransfertArrete;
using adapters::HoteNonPermis;
using adapters::TAILLE_MAX;
using adapters::VeilleDEssai;
using adapters::VARIABLE_VEILLE_D_ESSAI;
using adapters::veille_d_essai;
using adapters::veille_d_essai_du_processus;
using adapters::table_de_la_veille;
using adapters::propre;
using adapters::SourceBoamp;
using adapters::SourceTed;
using adapters::SourceApproch;
using adapters::sources_officielles;
using adapters::FluxIllisible;
using adapters::SourceChangee;
using adapters::Lecture;
using adapters::Carnet;
using adapters::CarnetEnMemoire;
using adapters::CarnetDuMagasin;
using adapters::empreinte;
using adapters::SourceAtexo;
using adapters::SourceSafetender;
using adapters::Maintenant;
using adapters::sources_de_la_veille;
// The watch: its store, pass, views and service, and the listing tool.
using adapters::MagasinVeille;
// The store file that cannot be used, with its cause and its sentence.
using adapters::sqlite::BaseIndisponible;
using CauseDIndisponibilite = adapters::sqlite::Cause;
using application::Bilan;
using application::BilanSource;
using application::ChercherAvis;
using application::criteres_du_contrat;
using application::fenetre;
using application::LecteurDeVeille;
using application::Ligne;
using application::liste;
using application::Liste;
using application::passer;
using application::VeilleDuPoste;
// The costing of a bill of quantities, and its filled copy.
namespace chiffrage = domain::chiffrage;
using adapters::empechement_de_remplissage;
using adapters::remplir_bordereau;
using adapters::lire_bordereau;
using adapters::lire_grille;
using application::args_devis;
using application::CreerDevis;
// The go/no-go analysis has a Recommandation of its own.
using RecommandationVeille = domain::Recommandation;
// The go/no-go analysis of a consultation file and its tool.
using adapters::go_no_go::GO_NO_GO;
using adapters::go_no_go::GoNoGo;
using domain::go_no_go::consigne_depuis;
using domain::go_no_go::rubriques_depuis;
using domain::go_no_go::SectionInvalide;
}  // namespace orvalin::tenders
