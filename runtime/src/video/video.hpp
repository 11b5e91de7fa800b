#pragma once
// Public face of the videos: the only header other domains include.
// The composition an agent writes, its motion maths and colours, the style
// charters and the templates that build a composition from plain content;
// the visuals' formats, the pages the browser renders them from, their
// in-page measures and the defects read from them; the voice-over, what it
// says and Piper, the program that says it.

#include "video/adapters/composer_video.hpp"
#include "video/adapters/creer_image.hpp"
#include "video/adapters/creer_visuel.hpp"
#include "video/adapters/encodeur/encodeur.hpp"
#include "video/adapters/faire_audio.hpp"
#include "video/adapters/guide/faire_video.hpp"
#include "video/adapters/moteur_video.hpp"
#include "video/adapters/outils_video.hpp"
#include "video/adapters/parole.hpp"
#include "video/adapters/photos_du_poste.hpp"
#include "video/adapters/projet/lanceur.hpp"
#include "video/adapters/projet/outils_du_projet.hpp"
#include "video/adapters/rendre_video.hpp"
#include "video/adapters/series_des_tableaux.hpp"
#include "video/adapters/voix.hpp"
#include "video/application/brief.hpp"
#include "video/application/gabarits.hpp"
#include "video/application/mesures_du_visuel.hpp"
#include "video/application/page_du_visuel.hpp"
#include "video/application/voix.hpp"
#include "video/domain/adresses_du_html.hpp"
#include "video/domain/chartes.hpp"
#include "video/domain/composition.hpp"
#include "video/domain/couleur.hpp"
#include "video/domain/defauts_du_visuel.hpp"
#include "video/domain/ecriture.hpp"
#include "video/domain/icones.hpp"
#include "video/domain/mouvement.hpp"
#include "video/domain/reparation.hpp"
#include "video/domain/series.hpp"
#include "video/domain/son.hpp"
#include "video/domain/sous_titres.hpp"
#include "video/domain/visuel.hpp"
#include "video/domain/voix.hpp"

namespace orvalin::video {

// Motion maths and colour.
using domain::adoucir;
using domain::arrondi;
using domain::Chronologie;
using domain::chronologie;
using domain::contraste;
using domain::contraste_des_luminances;
using domain::couleur;
using domain::Courbe;
using domain::courbe_nommee;
using domain::interpoler;
using domain::luminance;
using domain::MARGE_DE_SECURITE;
using domain::MARGES_RESEAUX;
using domain::mots_surlignes;
using domain::nombre;
using domain::nombre_fr;
using domain::plier_la_casse;
using domain::PONCTUATION;
using domain::Ressort;
using domain::ressort;
using domain::ressort_nomme;
using domain::RESSORTS;
using domain::Rgb;
using domain::Zone;
using domain::zone_de_securite;
// Style charters.
using domain::Charte;
using domain::charte_du_style;
using domain::CHARTES;
using domain::couleur_valide;
using domain::DECORS;
using domain::DECORS_DECRITS;
using domain::DESCRIPTION_DE_COULEUR;
using domain::json_du_theme;
using domain::modele_du_theme;
using domain::MOTIF_DE_COULEUR;
using domain::POLICES;
using domain::POLICES_DECRITES;
using domain::STYLE_PAR_DEFAUT;
using domain::STYLES;
using domain::STYLES_CONNUS;
using domain::STYLES_DE_TITRE;
using domain::Theme;
using domain::theme_lu;
using domain::TRAITEMENTS_DECRITS;
using domain::type_couleur;
using domain::type_decor;
using domain::type_police;
using domain::type_style;
using domain::type_style_de_titre;
// Pictograms.
using domain::ICONES;
// Template content repair and the shared text helpers.
using domain::Alias;
using domain::ALIAS;
using domain::CHAMPS_DU_CONTENU;
using domain::CHIFFRES_GARDES;
using domain::chiffre_du_texte;
using domain::CLES_DES_CHIFFRES;
using domain::CLES_DU_CHEMIN;
using domain::CLES_DU_TEXTE;
using domain::cle_pliee;
using domain::ContenuRepare;
using domain::court;
using domain::DESTINATIONS;
using domain::FORMATS;
using domain::GABARITS_PAR_MOT;
using domain::GabaritNomme;
using domain::icones_connues;
using domain::IMAGES_GARDEES;
using domain::legende_du_fichier;
using domain::legendes_des_photos;
using domain::LegendesDesPhotos;
using domain::LIBELLE_MAX;
using domain::lire_chiffres;
using domain::Longueur;
using domain::LONGUEURS;
using domain::morceaux;
using domain::MOTS_DES_RESEAUX;
using domain::nom_de_gabarit;
using domain::nombre_du_texte;
using domain::NombreLu;
using domain::normaliser_contenu;
using domain::parle_des_reseaux;
using domain::POINT_MAX;
using domain::POINTS_GARDES;
using domain::rogne;
using domain::sans_accents;
using domain::UNITE_MAX;
using domain::UNITES;

// The addresses an HTML fragment names: of the network, of local files.
using domain::adresses_de_fichier_du_html;
using domain::references_relatives_du_html;
using domain::adresses_du_reseau;

// The composition record.
using domain::BANDEAU_MAX;
using domain::Calque;
using domain::Composition;
using domain::debuts_des_calques;
using domain::duree;
using domain::ECART_CASCADE;
using domain::ecrire_composition;
using domain::Enregistrement;
using domain::fichiers_absents;
using domain::fichiers_cites;
using domain::HTML_MAX;
using domain::LEGENDE_LONGUE;
using domain::LEGENDE_MAX;
using domain::lire_calque;
using domain::lire_composition;
using domain::lire_composition_du_texte;
using domain::lire_scene;
using domain::modele_de_la_barre;
using domain::modele_de_la_composition;
using domain::modele_de_la_scene;
using domain::modele_du_chiffre;
using domain::modeles_des_calques;
using domain::Refus;
using domain::refus_de;
using domain::repete_la_valeur;
using domain::Scene;
using domain::taille;
using domain::TRANSITION_S;
using domain::transitions;

// The captions of the voice-over: timed words, their pages, and where the
// speech lies in a line's WAV file.
using adapters::bornes_de_la_parole;
using adapters::pages_de_la_voix;
using domain::bornes_des_echantillons;
using domain::Echantillons;
using domain::FENETRE_S;
using domain::Mot;
using domain::MOTS_PAR_PAGE;
using domain::mots_horodates;
using domain::Page;
using domain::pages;
using domain::PAUSE_PHRASE;
using domain::PAUSE_VIRGULE;
using domain::SEUIL_PAROLE;
using domain::SYLLABES_PAR_CHIFFRE;
using domain::TENUE_S;

// The templates.
using adapters::photos_du_poste;
using adapters::PhotosDuPoste;
// The image creation tool and the hub's image routes.
using adapters::args_image;
using adapters::ATTENTE_DU_HUB_D_IMAGES;
using adapters::CreerImage;
using adapters::derniere_ligne_du_hub;
using adapters::envoyer_au_hub_d_images;
using adapters::nom_de_fichier;
using adapters::OCTETS_MAX_DES_IMAGES;
using adapters::ROUTE_DES_IMAGES_DU_HUB;
using adapters::ROUTE_DES_RETOUCHES_DU_HUB;
// The visual tool.
using adapters::boites_de_la_planche;
using adapters::CreerVisuel;
using adapters::DELAI_DU_VISUEL;
using adapters::FENETRE_MIN_DU_VISUEL;
using adapters::MESURES_ECHOUEES;
using adapters::NOM_DE_L_OUTIL_VISUEL;
using adapters::nom_de_base_du_visuel;
using adapters::OptionsDuVisuel;
using adapters::PPP_IMPRESSION;
using adapters::reglages_du_visuel;
using adapters::reserver_le_nom_du_visuel;
using adapters::SOUS_DOSSIER_DES_VISUELS;
using adapters::TEMPS_DES_SCRIPTS_DU_VISUEL_MS;
using application::anciennete;
using application::ChampManquant;
using application::COMPTE_PAR_DEFAUT;
using application::ContenuDeGabarit;
using application::depuis_gabarit;
using application::EchecDuGabarit;
using application::GABARITS;
using application::lire_contenu;
using application::modele_de_la_serie;
using application::MOTIFS_OU_RIEN;
using application::modele_du_contenu;
using application::mot_du_code;
using application::notes_du_gabarit;
using application::orientation_contraire;
using application::Photos;
using application::recapitulatif;
using application::theme_du_contenu;
using application::TITRE_DE_SCENE_MAX;
using application::visuel_par_defaut;
// The local brief: prepared, completed, built and checked for fidelity.
using application::ADRESSE_WEB;
using application::ALIAS_DU_BRIEF;
using application::ANNEE;
using application::ArgsBrief;
using application::brief_vide;
using application::BriefPrepare;
using application::choisir_le_gabarit;
using application::CLES_DE_LEGENDE;
using application::Construction;
using application::construire;
using application::annee_en_cours;
using application::controler_la_fidelite;
using application::DUREE_DE_SCENE_MAX;
using application::DUREE_DE_SCENE_MIN;
using application::duree_du_texte;
using application::ETAPE;
using application::Fidelite;
using application::forme_plate;
using application::GENRES;
using application::GENRES_DU_BRIEF;
using application::LONGUEURS_DU_BRIEF;
using application::MOTS_APRES;
using application::MOTS_AVANT;
using application::paire_avant_apres;
using application::PaireAvantApres;
using application::PhotoDuBrief;
using application::POINT_DU_BRIEF_MAX;
using application::preparer_brief;
using application::SECONDES;
using application::SEPARATEURS_DU_TITRE;
using application::TELEPHONE;
using application::textes_affiches;
using application::textes_du_calque;

// The voice-over: what a scene says, the lines placed on the time line, and
// Piper, which says them.
using adapters::ADRESSE_DE_LA_VOIX;
using adapters::ADRESSE_DES_VERSIONS_DE_PIPER;
using adapters::ARCHIVE_DE_PIPER;
using adapters::commande_de_piper;
using adapters::DELAI_DE_PIPER;
using adapters::dossier_piper;
using adapters::duree_du_wav;
using adapters::EchecDePiper;
using adapters::INSTALLER_PIPER;
using adapters::lire_wav;
using adapters::OptionsDeSynthese;
using adapters::Piper;
using adapters::synthese;
using adapters::synthese_de;
using adapters::trouver_piper;
using adapters::VERSION_DE_PIPER;
using adapters::Wav;
using adapters::WavIllisible;
using application::caler_sur_la_voix;
using application::phrases_de_la_scene;
using application::phrases_racontees;
using application::texte_de_la_scene;
using application::VoixCalee;
using domain::CREDIT;
using domain::DEBIT;
using domain::LOCUTEUR;
using domain::minuscule;
using domain::nombre_dit;
using domain::phrase;
using domain::PlaceDeVoix;
using domain::Synthese;
using domain::SyntheseArretee;
using domain::unite_dite;
using domain::UNITES_DITES;
using domain::VOIX;

// compose_video, the online form and the local one over a brief.
using adapters::A_REMPLIR;
using adapters::ALIAS_DES_ARGUMENTS;
using adapters::AliasDArgument;
using adapters::appel_a_refaire;
using adapters::ARemplir;
using adapters::ArgsComposer;
using adapters::ArgumentsPrepares;
using adapters::CHAMPS_DU_SQUELETTE;
using adapters::ComposerVideo;
using adapters::ComposerVideoLocale;
using adapters::entre_guillemets;
using adapters::EXEMPLE_DE_BRIEF;
using adapters::exemple_de_brief;
using adapters::fichiers_des_scenes_libres;
using adapters::GABARITS_EN_LIGNE;
using adapters::LIBELLE_A_REMPLIR;
using adapters::LIBRE_EN_LOCAL;
using adapters::NOM_DE_L_OUTIL_COMPOSITION;
using adapters::preparer;
using adapters::refus_des_scenes_libres;
using adapters::resume;
using adapters::temps_affiche;

// The audio tool, and the workstation's ffmpeg it mixes with.
namespace audio {
using adapters::audio::APRES_S;
using adapters::audio::APRES_SANS_MUSIQUE_S;
using adapters::audio::AVANT_S;
using adapters::audio::GAIN_MUSIQUE_DB;
using adapters::audio::MUSIQUES;
using adapters::audio::TEXTE_MAX;
}  // namespace audio
using adapters::args_audio;
using adapters::commande_de_melange;
using adapters::DELAI_DU_MELANGE;
using adapters::FaireAudio;
using adapters::INSTALLER_FFMPEG;
using adapters::nom_provisoire;
using adapters::NOM_DE_L_OUTIL_AUDIO;
using adapters::trouver_ffmpeg;
using adapters::voix_de_piper;
using domain::SONIE_AUTRE;
using domain::SONIE_RESEAUX;

// The user's own video projects: the three tools, their launcher and what the
// code-driven assembly shares with them.
using adapters::projet::ProjetVideoOutil;
using adapters::projet::RenduDuProjetVideo;
using adapters::projet::StillDuProjetVideo;
namespace projet {
using adapters::projet::AVERTISSEMENT;
using adapters::projet::CLI;
using adapters::projet::DELAI_RENDU_S;
using adapters::projet::DELAI_STILL_S;
using adapters::projet::ImagesRendues;
using adapters::projet::Issue;
using adapters::projet::Lanceur;
using adapters::projet::LanceurDeNode;
using adapters::projet::localiser_le_projet;
using adapters::projet::NON_INSTALLE;
using adapters::projet::Preparation;
using adapters::projet::preparer;
using adapters::projet::ProjetLocalise;
using adapters::projet::queue;
using adapters::projet::rendre_les_images;
}  // namespace projet

// The render and frame tools, and what they share with compose_video.
namespace rendu {
using adapters::rendu::INSTALLER_FFMPEG;
}  // namespace rendu
using adapters::args_image_de_video;
using adapters::args_rendre;
using adapters::AVEUGLE;
using adapters::bloc_des_controles;
using adapters::Controle;
using adapters::dossier_des_images_cles;
using adapters::ERREURS_LISTEES;
using adapters::ImageDeVideo;
using adapters::ImageOuErreurs;
using adapters::lire_le_fichier_de_composition;
using adapters::moteur_video_du_module;
using adapters::MoteurVideo;
using adapters::NOM_DE_L_IMAGE_DE_VIDEO;
using adapters::NOM_DU_RENDU;
using adapters::OptionsDeRendu;
using adapters::Rapport;
using adapters::RESEAU_DES_SCENES_LIBRES;
using adapters::RendreVideo;
using adapters::RENDU_SANS_ERREUR;
using adapters::sortie_du_rendu;
using adapters::Travaux;
using adapters::travaux_des_runs;
using adapters::VOIX_EN_FRANCAIS_SEULEMENT;

// The figures a video takes from the user's tables.
namespace series {
using adapters::series::fichiers_de_donnees;
using adapters::series::lire_le_tableau;
using domain::series::chiffres_de_la_serie;
using domain::series::date;
using domain::series::LIGNES_MAX;
using domain::series::nombre;
using domain::series::PART_MIN;
using domain::series::resume_de_la_serie;
using domain::series::Serie;
using domain::series::serie_de;
using domain::series::Tableau;
using domain::series::tableau_du_texte;
using domain::series::TAILLE_MAX;
}  // namespace series

// The visuals for screen and print that the headless browser renders, named
// apart from the videos' formats and contrast and from the figure visuals the
// video engine draws.
namespace visuels_du_navigateur {
using domain::visuels_du_navigateur::AVEC_IMAGE;
using domain::visuels_du_navigateur::ArgsVisuel;
using domain::visuels_du_navigateur::contraste;
using domain::visuels_du_navigateur::defauts_du_rendu;
using domain::visuels_du_navigateur::CORPS_MAX;
using domain::visuels_du_navigateur::couleur_lisible;
using domain::visuels_du_navigateur::famille_css;
using domain::visuels_du_navigateur::Famille;
using domain::visuels_du_navigateur::FAMILLES;
using domain::visuels_du_navigateur::fond_du_bouton;
using domain::visuels_du_navigateur::FOND_PERDU_MM;
using domain::visuels_du_navigateur::Format;
using domain::visuels_du_navigateur::format_du_visuel;
using domain::visuels_du_navigateur::FormatNomme;
using domain::visuels_du_navigateur::FORMATS;
using domain::visuels_du_navigateur::GABARITS;
using domain::visuels_du_navigateur::GABARITS_DECRITS;
using domain::visuels_du_navigateur::LIGNES_MAX;
using domain::visuels_du_navigateur::lisible_sur_le_fort;
using domain::visuels_du_navigateur::MARGE_DES_TRAITS_MM;
using domain::visuels_du_navigateur::PT_PAR_MM;
using domain::visuels_du_navigateur::PX_PAR_MM;
using domain::visuels_du_navigateur::styles_decrits;
using domain::visuels_du_navigateur::tailles_px;
using domain::visuels_du_navigateur::theme_du_visuel;
using domain::visuels_du_navigateur::TRAIT_PX;
using domain::visuels_du_navigateur::ZoneSure;
using application::visuels_du_navigateur::balise_des_mesures;
using application::visuels_du_navigateur::corps_du_gabarit;
using application::visuels_du_navigateur::css_du_fond_perdu;
using application::visuels_du_navigateur::css_gabarit;
using application::visuels_du_navigateur::faces_des_familles;
using application::visuels_du_navigateur::FOND_PERDU_PX;
using application::visuels_du_navigateur::ligne_html;
using application::visuels_du_navigateur::mesures_du_dom;
using application::visuels_du_navigateur::MARGE_DES_TRAITS_PX;
using application::visuels_du_navigateur::page;
using application::visuels_du_navigateur::planche;
using application::visuels_du_navigateur::politique_de_contenu;
using application::visuels_du_navigateur::RELEVER;
using application::visuels_du_navigateur::SCRIPT_DU_FOND_PERDU;
using application::visuels_du_navigateur::script_d_ajustement;
using application::visuels_du_navigateur::texte_html;
}  // namespace visuels_du_navigateur

// The guided video flow of local runs: make_video and its imposed start.
using adapters::guide::DEPARTS;
using adapters::guide::depart_de_la_video;
using adapters::guide::FaireVideo;
using adapters::guide::MOTION_DESIGNER;
using adapters::guide::nom_du_sujet;
using adapters::guide::OptionsDeFaireVideo;

}  // namespace orvalin::video
