/*
 * Gathers the names of the adapters, application and domain layers, with a few from kernel and
 * knowledge, into orvalin::tools, so that callers need not know which layer holds them. Almost
 * everything is a using-declaration: it copies nothing, and it compiles only while one of the
 * included headers declares the name. Where a function is taken from both domain and adapters,
 * such as question_de_fait or referent, the two sets of overloads merge, so their parameter lists
 * must stay distinct. The web reader and search engines go to orvalin::tools::web, because two
 * different DELAI_S cannot share one namespace. The two test-guard functions are the exception:
 * they forward to the domain and supply the parser themselves.
 */
#pragma once
// Public face of the tools domain: the only header other domains include.

#include "tools/adapters/canal_devtools.hpp"
#include "tools/adapters/cible_d_ouverture.hpp"
#include "tools/adapters/controle_des_citations.hpp"
#include "tools/adapters/images/ouverture.hpp"
#include "tools/adapters/images/vue.hpp"
#include "tools/adapters/donnees_calcul.hpp"
#include "tools/adapters/donnees_figures.hpp"
#include "tools/adapters/donnees_propositions.hpp"
#include "tools/adapters/donnees_profil.hpp"
#include "tools/adapters/exigences.hpp"
#include "tools/adapters/fichiers.hpp"
#include "tools/adapters/journal_des_tests.hpp"
#include "tools/adapters/json_rapide.hpp"
#include "tools/adapters/lecteur_web.hpp"
#include "tools/adapters/moteurs.hpp"
#include "tools/adapters/outils_d_ecriture.hpp"
#include "tools/adapters/outils_web.hpp"
#include "tools/adapters/python_isole.hpp"
#include "tools/adapters/terminal.hpp"
#include "tools/adapters/recherche_documentaire.hpp"
#include "tools/adapters/page.hpp"
#include "tools/adapters/passes_du_navigateur.hpp"
#include "tools/adapters/recherche.hpp"
#include "tools/adapters/recherche_imposee.hpp"
#include "tools/adapters/taches.hpp"
#include "tools/adapters/visuel.hpp"
#include "tools/application/outils_du_poste.hpp"
#include "tools/domain/dossiers_ignores.hpp"
#include "tools/domain/garde_des_tests.hpp"
#include "tools/domain/politique_web.hpp"
#include "tools/domain/regles_de_commande.hpp"
#include "tools/domain/web.hpp"
#include "tools/adapters/web_langues.hpp"

namespace orvalin::tools {
// Long JSON texts read with simdjson.
using adapters::parcourir_avec_simdjson;
using adapters::lire_json_rapide;
// Image opening and preparation.
using adapters::PIXELS_DECODABLES;
using adapters::PIXELS_REFUSES;
using adapters::ImageTropGrande;
using adapters::CODE_IMAGE_ILLISIBLE;
using adapters::JpegReduit;
using adapters::Image;
using adapters::ImageDecodee;
using adapters::PortImages;
using adapters::port_images;
using adapters::initialiser_les_images;
using adapters::verifier_la_taille;
using adapters::ouvrir_image;
using adapters::alphas_des_coins;
using adapters::taille_affichee;
using adapters::TailleAffichee;
using adapters::ouvrir_image_en_memoire;
using adapters::ouvrir_image_reduite;
using adapters::pixels_rgb;
using adapters::pixels_droits;
using adapters::PixelsDecodes;
using adapters::pixels_d_une_photo;
using adapters::pixels_reduits;
using adapters::pixels_rgba;
using adapters::pixels_redimensionnes;
using adapters::png_en_palette;
using adapters::jpeg_rgb;
using adapters::png_rgb;
using adapters::auteur_et_droits;
using adapters::COTE_MAX;
using adapters::AGRANDISSEMENT_MAX;
using adapters::DENSITE_MAX;
using adapters::QUALITE_JPEG;
using adapters::IMAGES_VISIBLES;
using adapters::IMAGES_JOINTES;
using adapters::AVEUGLE;
using adapters::REGION_INVALIDE;
using adapters::est_image_visible;
using adapters::Agrandir;
using adapters::taille_preparee;
using adapters::image_vue;
using adapters::vue_d_une_image;
using adapters::Region;
using adapters::region_depuis;
using adapters::texte_de_region;
using adapters::recadrer;
using adapters::ouvrir_image_vue;
using adapters::CODE_PAGE_HORS_DU_DOCUMENT;
using adapters::rendre_page_vue;
using adapters::echelle_de_zone;

// Test guard and test journal.
using domain::Atteinte;
using domain::CONFIGS;
using domain::VERBES;
using domain::BOM;
using domain::FICHIERS_PHOTOGRAPHIES_MAX;
using domain::est_fichier_de_tests;
using domain::est_config_de_tests;
using domain::bloquantes;
using domain::message_d_accord;
using domain::message_de_config;
using domain::refus_d_execution;
using domain::derniere_ligne_pytest;
using adapters::JournalDesTests;
using adapters::bloc_verifie;
using adapters::InterpretePython;
using adapters::interprete_python;
using adapters::mode_script;
using adapters::analyseur_python;
// What a change does to the tests of a Python text, parsed by the embedded interpreter.
inline std::vector<Atteinte> atteintes(std::string_view avant, std::string_view apres) {
  // domain::atteintes is deliberately absent from the using-declarations around it: callers here
  // get the two-argument form and need not obtain a parser. Both texts have the same type, so the
  // compiler will not notice a swap; the text before the change comes first.
  return domain::atteintes(avant, apres, adapters::analyseur_python());
}
// The same binding for a replaced extract rather than a whole text, again with the old text first.
// It goes through the same analyseur_python() as atteintes, so a change of parser has to be made
// in both functions to keep their verdicts consistent.
inline std::vector<Atteinte> atteintes_d_un_fragment(std::string_view ancien, std::string_view nouveau) {
  return domain::atteintes_d_un_fragment(ancien, nouveau, adapters::analyseur_python());
}

// Rules the terminal applies to a shell command.
using domain::Exigences;
using domain::Forme;
using domain::Regle;
using domain::Repere;
using domain::ReperesDeCommande;
using domain::TableDeRegles;
using domain::DESTRUCTEURS;
using domain::HAUT_RISQUE;
using domain::INSTALLER_OU_SUPPRIMER;
using domain::RISQUES_POSIX;
using domain::INSTALLER_OU_SUPPRIMER_POSIX;
using domain::LECTURES_PROUVEES;
using domain::LECTURES_PROUVEES_POSIX;
using domain::SIGNES_D_ECRITURE;
using domain::SIGNES_DE_CODE;
using domain::SIGNES_DE_CODE_POSIX;
using domain::classe_de_risque;
using domain::installe_ou_supprime;
using domain::est_lecture_seule;
using domain::chemins_absolus;
using domain::nettoyer_sortie;
using domain::lance_pytest;
using domain::atteinte_aux_tests;

// What a click on a produced file opens.
using adapters::EXTENSIONS_EXECUTABLES;
using adapters::cible_d_ouverture;

// Walks of the user's disk.
using domain::DOSSIERS_IGNORES;

// File writing tools.
using adapters::EcrireFichier;
using adapters::AjouterAuFichier;
using adapters::EditerFichier;
using adapters::LIGNES_D_UNE_REPRISE;
using adapters::REDITE_MIN;
using adapters::REDITE_LIGNES_MAX;

// The isolated script runner.
using adapters::PythonIsole;
using adapters::OptionsPythonIsole;
using adapters::IsolationImpossible;
using adapters::AVERTISSEMENT_PYTHON;
using adapters::MEMOIRE_MAX;
using adapters::PROCESSUS_MAX;
using adapters::SORTIE_MAX;
using adapters::FICHIER_MAX;
using adapters::PYTHON_DELAI_MAX_S;
using adapters::PYTHON_DELAI_PAR_DEFAUT_S;
using adapters::borner_la_sortie;
using adapters::nom_du_dossier_d_execution;
// The terminal.
using adapters::Terminal;
using adapters::OptionsTerminal;
using adapters::ReglesDuTerminal;
using adapters::regles_du_systeme;
using adapters::PRELUDE_BASH;
using adapters::EXTENSIONS_LIVRABLES;
using adapters::TERMINAL_DELAI_MAX_S;
using adapters::TERMINAL_DELAI_PAR_DEFAUT_S;
using adapters::livrables_de_la_commande;

// Searching a folder and the task list.
using adapters::RESULTATS_DE_RECHERCHE_MAX;
using adapters::FICHIERS_TROUVES_MAX;
using adapters::FICHIERS_PARCOURUS_MAX;
using adapters::ChercherDansLesFichiers;
using adapters::TrouverDesFichiers;
using adapters::STATUTS;
using adapters::CONVERSATIONS_MAX;
using adapters::Tache;
using adapters::ListeDeTaches;
using adapters::ControleDesTaches;

// The headless browser's runs over a page file, and the capture's crop.
using adapters::ArretDuRendu;
using adapters::PassesDuNavigateur;
using adapters::PassesFroides;
using adapters::png_de_la_capture;
using adapters::recadree;

// The fact guard of published pieces.
using adapters::faits_absents;
using adapters::texte_du_html;
using adapters::faits_absents_du_fil;
using adapters::faits_inventes;
using adapters::mots_mal_recopies;
using adapters::mots_mal_recopies_du_fil;

// Case-file tools: the folder map and the requirement grid.
using adapters::PIECES_MAX;
using adapters::TERMES_MAX;
using adapters::EXIGENCES_MAX;
using adapters::CITATION_MIN;
using adapters::CITATION_MAX;
using adapters::CarteDuDossier;
using adapters::GrilleDExigences;

// The tool list of a run.
using application::OptionsDuPoste;
using application::outils_du_poste;
// The generic tool base, so that other domains need nothing else to build tools.
using kernel::Arguments;
using kernel::OutilGenerique;
// Reading and listing the user's files; the table profile.
using adapters::LIGNES_PAR_DEFAUT;
using adapters::CARACTERES_PAR_LIGNE;
using adapters::ENTREES_MAX;
using adapters::OCTETS_LUS_MAX;
using adapters::FORMATS_NON_LUS;
using adapters::IMAGES;
using adapters::CARACTERES_PAR_APPEL;
using adapters::TABLEAUX_TEXTE;
using adapters::LIGNES_DU_PROFIL;
using adapters::DecrireImages;
using adapters::LireFichier;
using adapters::ListerDossier;
using adapters::VoirImage;
using adapters::Colonne;
using adapters::Profil;
using adapters::profiler;
using adapters::nombre_du_profil;
using adapters::delimiteur_devine;
using knowledge::lignes_csv;
// The data tools: a table's profile and the computations on every row.
using adapters::OCTETS_DE_TABLEAU_MAX;
using adapters::TABLEAUX;
using adapters::est_un_tableau;
using adapters::ProfilerDonnees;
using adapters::GROUPES_MAX;
using adapters::GRAPHIES_MONTREES;
using adapters::VIDE;
using adapters::ErreurDeCalcul;
using adapters::nombre;
using adapters::ecrit;
using adapters::_part;
using adapters::_signe;
using adapters::somme_compensee;
using adapters::args_calcul;
using adapters::calculer;
using adapters::CalculerDonnees;
// Series and figure lines read back from computation outputs.
using adapters::SerieCalculee;
using adapters::series_du_calcul;
using adapters::figure_du_calcul;
// How every computation output starts.
inline constexpr std::string_view ENTETE_DU_CALCUL = adapters::ENTETE;
using adapters::nombre_simple;
using adapters::pourcentage;
using adapters::LIBELLE_LONG;
using adapters::SERIES_DU_PLAN;
// Computations proposed from a table's profile.
using adapters::PROPOSES_MAX;
using adapters::Proposition;
using adapters::plie;
using adapters::mots_plies;
using adapters::calculs_proposes;
using adapters::feuilles;
using adapters::periode_demandee;
// Case-file search.
using adapters::ChercherDansLesDocuments;
using adapters::PASSAGE_MAX;
using adapters::MOT_MIN;
// Page viewer and the headless browser.
using adapters::NAVIGATEURS;
using adapters::FormatDeCapture;
using adapters::FORMATS;
using adapters::FENETRE_MIN;
using adapters::TEMPS_DES_SCRIPTS_MS;
using adapters::DELAI_S;
using adapters::ERREURS_MAX;
using adapters::PROXY_MORT;
using adapters::navigateur;
using adapters::est_page_locale;
using adapters::a_un_schema;
using adapters::decoder_pourcents;
using adapters::adresse_de_fichier;
using adapters::echapper_html;
using adapters::DossierDeTravail;
using adapters::erreurs_de_console;
using adapters::navigateur_sans_reseau;
using adapters::ligne_du_navigateur;
// The browser's debugging pipe.
using adapters::CanalDevTools;
using adapters::ErreurDevTools;
using adapters::RefusDevTools;
using adapters::MESSAGE_DEVTOOLS_MAX;
using adapters::commande_devtools;
using adapters::Capture;
using adapters::capturer;
using adapters::FaitsAbsentsDeLaPage;
using adapters::OptionsVoirPage;
using adapters::VoirPage;
// Web address and page rules.
using domain::Resoudre;
using domain::URL_MAX;
using domain::PREFIXE_NAT64;
using domain::VALEUR_MIN;
using domain::COLLEE_MIN;
using domain::CHIFFRES_MIN;
using domain::SIREN;
using domain::MOTS_DE_PIECE;
using domain::PART_ETRANGERE;
using domain::DOMAINES_OFFICIELS;
using domain::MOTS_COURANTS;
using domain::QUALIFICATIFS_DE_VARIANTE;
using domain::REGLEMENTAIRE;
using domain::TEXTES_REMPLACES;
using domain::REGIME_EN_VIGUEUR;
using domain::RAISON_ANCIEN_REGIME;
using domain::RESERVE_EXEMPLE;
using domain::CONNECTEUR;
using domain::_RENVOI;
using domain::_RENVOIS_SEULS;
using domain::_REFERENCE;
using domain::_ip_interne;
using domain::adresses_sures;
using domain::adresse_sure;
using domain::url_a_secret;
using domain::en_https;
using domain::hote;
using domain::hote_dans;
using domain::adresse_permise;
using domain::_dernier_segment;
using domain::_plat;
using domain::_mots;
using domain::donnee_de_l_entreprise;
using domain::RegleRobots;
using domain::RobotsTxt;
using domain::officielle;
using domain::page_officielle;
using domain::reserve_des_phrases;
using domain::variantes_hors_question;
using domain::designation;
using domain::ancien_regime;
using domain::langue_etrangere;
using domain::AvecTitreEtAdresse;
using domain::QuestionAOrdonner;
using domain::question_a_ordonner;
using domain::rang_de_lecture;
using domain::ordonner;
using domain::phrases_et_renvois;
using domain::sans_valeur_non_trouvee;
using domain::amputee;
using adapters::MotifsDeDemande;
using adapters::motifs_de_demande;
using adapters::_motifs;
using adapters::page_officielle;
using adapters::sans_valeur_non_trouvee;
using adapters::page_a_ecarter;
// The web tools, their policy and memory, and the local research's ports.
using domain::RECHERCHES_PAR_RUN;
using domain::LECTURES_PAR_RUN;
using domain::RUNS_SUIVIS;
using domain::CONVERSATIONS_SUIVIES;
using domain::PolitiqueWeb;
using domain::Compteur;
using domain::EnsemblesParConversation;
using domain::AdressesConnues;
using domain::PagesLues;
using adapters::RESULTATS_PAR_REQUETE;
using adapters::CARACTERES_SANS_QUESTION;
using adapters::CARACTERES_CITES;
using adapters::ENTETE_DES_PHRASES;
using adapters::OFFICIELLE_NON_LISIBLE;
using adapters::ModeleDeCitation;
using adapters::TextesDeLaConversation;
using adapters::OutilWeb;
using adapters::OptionsRechercheWeb;
using adapters::RechercheWeb;
using adapters::OptionsLirePage;
using adapters::LirePage;
using adapters::numeroter;
using adapters::ResultatDeRecherche;
using adapters::RechercheFaite;
using adapters::ChercherPourLeLocal;
using adapters::LirePourLeLocal;
using adapters::chercher_pour_le_local;
using adapters::lire_pour_le_local;

// Request classification and the imposed search.
using domain::QUESTION_MIN;
using domain::QUESTION_MAX;
using domain::MOT_DE_NOM_MIN;
using domain::QUESTION_IMPOSEE_MAX;
using domain::_NOM;
using domain::_PROPRE;
using domain::DeFait;
using domain::_replie;
using domain::question_de_fait;
using domain::question_sans_livrable;
using domain::question_sur_ses_fichiers;
using domain::relance;
using domain::suite_d_une_question_de_fait;
using domain::referent;
using adapters::question_de_fait;
using adapters::question_sans_livrable;
using adapters::question_sur_ses_fichiers;
using adapters::relance;
using adapters::suite_d_une_question_de_fait;
using adapters::referent;
using adapters::RechercheImposee;

// The citation control of web answers.
using adapters::ControleDesCitations;
using adapters::PHRASE_CADRE_CLOUD;
using adapters::RIEN_TROUVE_CLOUD;
using adapters::SOURCE_NON_LUE;
using adapters::ADRESSE_NON_LUE;
using adapters::REPARATION_DES_CITATIONS;
using adapters::_META;
using adapters::_URL;
using adapters::_SOURCE;
using adapters::_FAIT;
using adapters::_LISTE_DE_SOURCES;
using adapters::_LIGNE_DE_SOURCE;
}  // namespace orvalin::tools

// The guarded web reader and the search engines, apart: the page viewer has
// its own DELAI_S.
namespace orvalin::tools::web {
using adapters::web::DELAI_S;
using adapters::web::DELAI_TOTAL_S;
using adapters::web::BLOC;
using adapters::web::OCTETS_MAX;
using adapters::web::SAUTS_MAX;
using adapters::web::CACHE_S;
using adapters::web::CACHE_MAX;
using adapters::web::ROBOTS_S;
using adapters::web::ROBOTS_ERREUR_S;
using adapters::web::AGENT;
using adapters::web::NOM_ROBOTS;
using adapters::web::VARIABLE_WEB_D_ESSAI;
using adapters::web::Reponse;
using adapters::web::Demande;
using adapters::web::PageLue;
using adapters::web::Redirection;
using adapters::web::Refus;
using adapters::web::Lecture;
using adapters::web::ErreurReseau;
using adapters::web::LectureArretee;
using adapters::web::ContexteTls;
using adapters::web::ancres_embarquees;
using adapters::web::WebDEssai;
using adapters::web::web_d_essai;
using adapters::web::construire_contexte_tls;
using adapters::web::contexte_tls;
using adapters::web::constructions_du_contexte_tls;
using adapters::web::FluxDeCorps;
using adapters::web::HorlogeMonotone;
using adapters::web::lire_par_blocs;
using adapters::web::telecharger;
using adapters::web::_resoudre;
using adapters::web::Transport;
using adapters::web::Resolveur;
using adapters::web::resolveur_du_contexte;
using adapters::web::Lecteur;
// Search engines.
using adapters::web::RESULTATS_MAX;
using adapters::web::ADRESSE_DUCKDUCKGO;
using adapters::web::CHEMIN_DUCKDUCKGO;
using adapters::web::ROUTE_RECHERCHE_DU_HUB;
using adapters::web::Resultat;
using adapters::web::Recherche;
using adapters::web::MoteurIndisponible;
using adapters::web::MoteurDeRecherche;
using adapters::web::ResultatAnalyse;
using adapters::web::analyser_resultats;
using adapters::web::_lien_reel;
using adapters::web::MoteurDuckDuckGo;
using adapters::web::StatutDuHub;
using adapters::web::HubInjoignable;
using adapters::web::_echanger_avec_le_hub;
using adapters::web::_envoyer_au_hub;
using adapters::web::BornesDuHub;
using adapters::web::MoteurHub;
using adapters::web::MoteurAvecSecours;
}  // namespace orvalin::tools::web
