#pragma once
// Public face of the documents: the only header other domains include.
//
// The document model (the blocks an agent writes, their schema and translation,
// the title block, themes, styles and templates, the rules of displayed data and
// of dates and delays) and, later, its rendering.

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/canevas.hpp"
#include "documents/adapters/couverture_des_glyphes.hpp"
#include "documents/adapters/image_reduite.hpp"
#include "documents/adapters/images.hpp"
#include "documents/adapters/mise_en_page/fabrique_des_figures.hpp"
#include "documents/adapters/mise_en_page/fichier_pdf.hpp"
#include "documents/adapters/mise_en_page/figures.hpp"
#include "documents/adapters/mise_en_page/gabarit.hpp"
#include "documents/adapters/mise_en_page/rendu_pdf.hpp"
#include "documents/adapters/mesureur.hpp"
#include "documents/adapters/modeles.hpp"
#include "documents/adapters/navigateur_chaud.hpp"
#include "documents/adapters/polices.hpp"
#include "documents/adapters/schema_et_svg.hpp"
#include "documents/adapters/styles_de_paragraphe.hpp"
#include "documents/application/acheteur.hpp"
#include "documents/application/atelier.hpp"
#include "documents/application/creer_document.hpp"
#include "documents/application/depot_des_mises_en_page.hpp"
#include "documents/application/editer_document.hpp"
#include "documents/application/production_du_devis.hpp"
#include "documents/application/regard.hpp"
#include "documents/application/tracabilite.hpp"
#include "documents/domain/cartouche.hpp"
#include "documents/domain/composition.hpp"
#include "documents/domain/composition_acceptee.hpp"
#include "documents/domain/couleurs.hpp"
#include "documents/domain/couverture.hpp"
#include "documents/domain/dates.hpp"
#include "documents/domain/devis.hpp"
#include "documents/domain/design.hpp"
#include "documents/domain/donnees_affichees.hpp"
#include "documents/domain/mention_ia.hpp"
#include "documents/domain/mises_en_page.hpp"
#include "documents/domain/style.hpp"
#include "documents/domain/textes_rendus.hpp"
#include "documents/domain/theme.hpp"
#include "documents/domain/traduction.hpp"
#include "documents/domain/typographie.hpp"
#include "documents/application/controle_figures.hpp"
#include "documents/application/controle.hpp"
#include "documents/application/mesure_word.hpp"
#include "documents/application/mesure_pdf.hpp"
#include "documents/application/copie_de_mise_en_page.hpp"
#include "documents/domain/copie_de_mise_en_page.hpp"
#include "documents/application/gerer_les_mises_en_page.hpp"
#include "documents/application/apercu.hpp"
#include "documents/application/reglages_en_vigueur.hpp"

namespace orvalin::documents {

// Composition model: the document record, the basic block kinds, the AI mention.
using domain::Composition;
using domain::GENRES;
using domain::MENTION_IA;

// The JSON the agent writes a document in, its schema and its reading.
using domain::bloc_accepte;
using domain::CASES_MAX;
using domain::composition_acceptee;
using domain::composition_lue;
using domain::ErreurDeComposition;
using domain::ETENDUE_MAX_JOURS;
using domain::PART_MAX;
using domain::PARTS_MAX;
using domain::PONT_TOLERANCE;
using domain::ResultatDeComposition;

// From the agent's JSON to the records and back.
using domain::bloc_depuis;
using domain::BLOCS_DE_CASE;
using domain::composition_depuis;
using domain::composition_vers_dict;
using domain::grilles_bien_formees;

// The texts of a document in render order, its placed values, its deliverable language.
using domain::colonnes_de_la_synthese;
using domain::dans_la_langue;
using domain::FIN_COURTE;
using domain::INSECABLE;
using domain::insecable;
using domain::insecables_du_corps;
using domain::langue_en_cours;
using domain::lignes_jointes;
using domain::phrase_autour;
using domain::PorteeDeLangue;
using domain::statut_de_case;
using domain::STATUTS_DE_CASE;
using domain::textes_du_livrable;
using domain::textes_en_cours;
using domain::textes_rendus;
using domain::TexteRendu;
using domain::TextesDuLivrable;
using domain::valeurs_placees;
using domain::ValeurPlacee;

// Themes, design tokens, document styles and layout templates.
using domain::ANCIEN_DEFAUT;
using domain::ANCIEN_MODELE_PAR_DEFAUT;
using domain::ANCIENNE_COULEUR;
using domain::ANCIENNE_POLICE;
using domain::arrondi_au_centieme;
using domain::CLAIRE_MAX;
using domain::CONTRASTE_AA;
using domain::contraste;
using domain::couleur_valide;
using domain::COULEURS;
using domain::COULEURS_DU_STYLE;
using domain::DENSITES;
using domain::ECHELLES;
using domain::EXTENSIONS_DE_POLICE;
using domain::FOND_D_ENCADRE;
using domain::FORMATS;
using domain::GENRES_DE_STYLE;
using domain::INTERLIGNE_MAX;
using domain::INTERLIGNE_MIN;
using domain::JETONS_DE_COULEUR;
using domain::MARGE_MAX;
using domain::MARGE_MIN;
using domain::MODELE_MAX;
using domain::MODELE_PAR_DEFAUT;
using domain::NOM_DE_STYLE_MAX;
using domain::PAGES_POUR_UN_SOMMAIRE;
using domain::PAGES_POUR_UNE_COUVERTURE;
using domain::pale;
using domain::PAR_DOCUMENT;
using domain::part_de_la_largeur;
using domain::PARTS_DE_LA_LARGEUR;
using domain::PLANCHER;
using domain::police_valide;
using domain::POLICES;
using domain::POLICES_LIVREES;
using domain::RangeeDeVariantes;
using domain::RAYON_DE_CARTE;
using domain::RAYON_MAX;
using domain::REGLAGES_LIBRES;
using domain::ReglageLibre;
using domain::ROLE_ATTENTION;
using domain::Roles;
using domain::roles;
using domain::SOL_CONFONDU;
using domain::style_selon_le_genre;
using domain::style_selon_les_pages;
using domain::StyleDEncadre;
using domain::StyleDocument;
using domain::styles_d_encadre_depuis;
using domain::STYLES_D_ENCADRE_MAX;
using domain::TAILLE_MAX;
using domain::TAILLE_MIN;
using domain::TEXTE_DU_STYLE_MAX;
using domain::Theme;
using domain::variante_valide;
using domain::VARIANTES;
using adapters::CatalogueDesModeles;
// The warm browser of the renders, closed when the runtime stops.
using adapters::fermer_le_navigateur_chaud;
using adapters::dossier_des_modeles;
using adapters::lire_les_modeles;
using adapters::Modeles;
using adapters::modeles;
using adapters::precharger_les_modeles;
using adapters::ModelesIllisibles;
using adapters::TAILLE_DES_DIAPOSITIVES;
using adapters::theme_de;
using adapters::toml_en_json;

// Dates and delays, the title block record, displayed data and figure rules.
using domain::Cartouche;
using domain::DU_SCHEMA;
using domain::du_schema;
using domain::LISTE_MAX;
using domain::noms_du_cartouche;
using domain::TEXTE_MAX;
using domain::vers_le_schema;
using domain::date_du_document;
using domain::date_lue;
using domain::Delai;
using domain::DIMANCHE;
using domain::echeance;
using domain::faits_posterieurs;
using domain::ecart;
using domain::MOIS;
using domain::PORTEE;
using domain::SAMEDI;
using domain::Unite;
using domain::cadrage;
using domain::champs_affichables;
using domain::Couverture;
using domain::dates_posterieures;
using domain::est_une_figure;
using domain::garantir;
using domain::DPI_MIN;
using domain::en_paysage;
using domain::HAUTEUR_MAX_CM_PAYSAGE;
using domain::HAUTEUR_MAX_CM_PORTRAIT;
using domain::hauteur_max_cm;
using domain::largeur_max_en_pouces;
using domain::legende_numerotee;
using domain::lignes_affichables;
using domain::nombre_fr;
using domain::PAYSAGE;
using domain::RATIO_PLEINE_LARGEUR;
using domain::titre_et_sous_titre;
using domain::valeur_affichable;

// The quote: its records, its number forms, its composition.
using domain::A_COMPLETER;
using domain::AVERTISSEMENT_FICTIF;
using domain::compact;
using domain::composition_du_devis;
using domain::Devis;
using domain::Emetteur;
using domain::euros;
using domain::LigneDeDevis;
using domain::nombre;

// Fonts: installed and shipped families, the font table, faces read into memory, the measurer.
using adapters::CatalogueDesPolices;
using adapters::catalogue_des_polices;
using adapters::CLASSES_DE_POLICE;
using adapters::classe_de;
using adapters::cle;
using adapters::dossier_des_polices_livrees;
using adapters::dossiers_des_polices;
using adapters::dossiers_des_polices_windows;
using adapters::FaceChargee;
using adapters::Faces;
using adapters::faces_du_poste;
using adapters::famille_lue;
using adapters::familles_candidates;
using adapters::familles_des_dossiers;
using adapters::familles_disponibles;
using adapters::familles_du_dossier_livre;
using adapters::familles_du_poste;
using adapters::familles_livrees;
using adapters::Familles;
using adapters::fichier_de_la_table_des_polices;
using adapters::lire_le_fichier_de_police;
using adapters::Mesureur;
using adapters::noms_de_police;
using adapters::NomsDePolice;
using adapters::police_retenue;
using adapters::PoliceRetenue;
using adapters::PolicesIllisibles;
using adapters::registre_des_faces;
using adapters::RegistreDesFaces;
using adapters::TableDesPolices;
using adapters::TAILLE_MAX_D_UNE_POLICE;

// The PDF page frame, the faces it draws with, and the canvas every block draws on.
using adapters::au_format;
using adapters::AuFormat;
using adapters::FormatDePage;
using adapters::format_du_style;
using adapters::largeur_de_page;
using adapters::hauteur_de_page;
using adapters::marge_haut;
using adapters::marge_bas;
using adapters::hauteur_utile;
using adapters::place_de_l_entete;
using adapters::place_du_pied;
using adapters::marges;
using adapters::largeur_utile;
using adapters::Polices;
using adapters::polices_de;
using adapters::titres_de;
using adapters::avec_leur_gras;
using adapters::gras_de;
using adapters::faces_du_fichier;
using adapters::famille_du_fichier;
using adapters::face_enregistree;
using adapters::face_standard;
using adapters::HELVETICA;
using adapters::TIMES;
using adapters::CM;
using adapters::LARGEUR_A4;
using adapters::HAUTEUR_A4;
using adapters::MARGE;
using adapters::MARGE_HAUT;
using adapters::MARGE_BAS;
using adapters::PADDING_DU_CADRE;
using adapters::TAILLE_D_ENTETE;
using adapters::BANDE;
using adapters::LISERE;
using adapters::NIVEAUX_DU_SOMMAIRE;
using adapters::ESPACES_DES_TITRES;
using adapters::LIGNES_INSECABLES;
using adapters::Canevas;
using adapters::Rectangle;
using adapters::Peinture;

// Cover and heading typography.
using domain::attaque_en_gras;
using domain::en_morceaux;
using domain::largeur_equilibree;
using domain::LignesALaLargeur;
using domain::lier;
using domain::lier_les_groupes;
using domain::MesureDeTexte;
using domain::Morceau;
using domain::MOTS_D_UNE_ATTAQUE;
using domain::MOTS_DEVANT_UN_NUMERO;
using domain::PART_D_UN_GROUPE;
using domain::sous_titre_sans_redite;

// PDF colours and glyph coverage.
using adapters::couverture_de;
using adapters::CouvertureDeFace;
using adapters::glyphes_absents;
using domain::CASE_COURTE;
using domain::cases_courtes;
using domain::CONTRASTE_EN_GRAND;
using domain::Couleur;
using domain::couleur_de;
using domain::encre_des_titres;
using domain::encre_sur;
using domain::lisible_en_grand;
using domain::teinte;
using domain::TEINTE_D_ENCADRE;
using domain::TEINTE_D_ENCADRE_DOUX;

// Paragraph styles, glyph fallback and paragraphs broken into lines.
using adapters::couverture_de_la_face;
using adapters::REPLIS_DE_GLYPHES;
using adapters::sur_la_face;
using adapters::Alignement;
using adapters::StyleDeParagraphe;
using adapters::NOMS_DES_STYLES;
using adapters::FeuilleDeStyles;
using adapters::styles_de;
using adapters::Passage;
using adapters::passages_de;
using adapters::Fragment;
using adapters::Ligne;
using adapters::ParagrapheCompose;
using adapters::paragraphe;
using adapters::dessiner;
// Images in a document.
using adapters::ImageTropGrande;
using adapters::JpegReduit;
using adapters::ouvrir_image;
using adapters::verifier_la_taille;
using adapters::erreurs_d_image;
using adapters::image_ignoree;
// The PDF of a composition, and the measures the document checks read of it.
using adapters::PagesEtTitres;
using adapters::ProgressionDuRendu;
using adapters::rendre_pdf;
using adapters::rendre_pdf_et_titres;
using adapters::ouvertures_des_pages;
using adapters::remplissage_des_pages;
using adapters::tronque;

// The document workshop, its state, and what later parts of the pipeline answer.
using application::Atelier;
using application::chemin_normalise;
using application::cle_de;
using application::ControleDuDocument;
using application::DemandeDeControle;
using application::DOCUMENTS_PAR_CONVERSATION;
using application::EtatIllisible;
using application::docx_du_moteur;
// A quote's PDF and Word twin, through the module's renderer.
using application::FichiersDuDevis;
using application::moteur_du_module;
using application::MoteurDeRendu;
using application::produire_devis;
using application::ExportDocx;
using application::FiguresDuDocument;
using application::OptionsDeLAtelier;
using application::PlanDeFigures;
using application::ResultatDEtat;
using application::Revue;
using application::RevueVisuelle;
using application::textes_de;
// Images reduced for embedding, and the figures the flow draws.
using adapters::entete_jpeg;
using adapters::FabriqueDesFigures;
using adapters::FigureDessinee;
using adapters::FigurePhoto;
using adapters::FormatIncorpore;
using adapters::image_reduite;
using adapters::ImagePosee;
using adapters::ImageReduite;
using adapters::QUALITE_DES_IMAGES;
// The source of a diagram and the check of a model-written SVG drawing.
using adapters::CLASSE_DES_TETES;
using adapters::defauts_du_svg;
using adapters::FiguresVerifiees;
using adapters::INTERDITS;
using adapters::mermaid_du_schema;
using adapters::PROFONDEUR_EN_LIGNE;
using adapters::profondeur_du_schema;
using adapters::sens_du_schema;
using adapters::textes_du_svg;
using adapters::textes_lisibles_du_svg;
// The two document tools and what they share.
using application::args_creer;
using application::args_editer;
using application::avec_les_polices_ecartees;
using application::cibles_de_production;
using application::COULEUR_HEX;
using application::CreerDocument;
using application::EditerDocument;
using application::en_tete_accepte;
using application::style_accepte;
using application::valeurs;

// The buyer chapter: key figures of the profile and the synthesis of commitments.
using application::avec_blocs_pour_l_acheteur;
using application::chiffres_cles_depuis;
using application::CHIFFRES_MAX;
using application::ENGAGEMENT_COURT;
using application::ENGAGEMENT_MAX;
using application::EXIGENCE_MAX;
using application::GENERIQUES;
using application::LIBELLE_DE_CHIFFRE_MAX;
using application::LIGNES_MAX;
using application::montant_court;
using application::MOTS_COMMUNS;
using application::PIECES;
using application::SOURCE_MAX;
using application::synthese_depuis;
using application::TITRE_DE_SYNTHESE;
using application::VALEUR_DE_CHIFFRE_MAX;
// The figure plan: series found by code in the run's outputs and the
// document's tables, its defect and the figures the content calls for.
using application::annee_citee;
using application::annee_seule;
using application::date_en_lettres;
using application::date_numerique;
using application::DATES_POUR_UNE_FRISE;
using application::DEJA_MONTRE;
using application::figures_proposees;
using application::FiguresDuPlan;
using application::graphique_de;
using application::LIBELLE_DE_SORTIE_MAX;
using application::LIBELLES_MAX_DE_SORTIE;
using application::LIGNES_DE_SORTIE_MIN;
using application::nombre_seul;
using application::NOMBRES_POUR_UN_GRAPHIQUE;
using application::ORDRE_DE_GRANDEUR;
using application::plage_de_jours;
using application::plan_de_figures;
using application::PlanTrouve;
using application::sans_figure;
using application::se_dessine;
using application::serie_du_graphique;
using application::series_d_une_sortie;
using application::SERIES_D_UN_TABLEAU;
using application::SORTIE_DE_SCRIPT;
using application::textes_ecrits;
// Traceability of a produced document: its value boxes and their verdicts.
using application::bleues;
using application::Boite;
using application::boites_des_textes;
using application::depuis_json;
using application::juge_des_sources;
using application::Juge;
using application::MARGE_PT;
using application::mesurer;
using application::produire;
using application::tracer;
using application::Tracabilite;
using application::VERSION;
using application::vers_json;
using application::Zone;
// The document checks: the defects code measures after every production.
using application::BLANC_AVANT_UN_RENVOI;
using application::CASE_LONGUE;
using application::ControleDesDocuments;
using application::DATES_D_UN_PLANNING;
using application::DERNIERE_PAGE_MIN;
using application::DIAPOSITIVE_MIN;
using application::ILLUSTRATIONS_NOMMEES;
using application::INTERLIGNE_ESTIME;
using application::LISTES_MAX;
using application::MOTS_COMMUNS_MIN;
using application::normaliser_legende;
using application::pages_demandees;
using application::REMPLISSAGE_MIN;
using application::TEXTE_MIN_D_UNE_PAGE;
// The visual review: the rendered pages shown to the model, two to a sheet.
using application::COTE_DE_PLANCHE;
using application::instruction_du_regard;
using application::PAGES_VUES_MAX;
using application::pages_a_montrer;
using application::PASSES_DU_REGARD;
using application::Regard;
// Saved layouts: the user's named styles in mises_en_page.json, and the store.
using application::CatalogueDeModeles;
using application::DepotDesMisesEnPage;
using application::heure_utc_a_la_seconde;
using application::Horodateur;
using application::identifiant_de_mise_en_page;
using application::StyleHerite;
using application::TAILLE_MAX_DES_MISES_EN_PAGE;
using application::TirageDIdentifiant;
using domain::ErreurDeMiseEnPage;
using domain::est_un_modele;
using domain::LECTURE_SEULE;
using domain::MiseEnPageEnregistree;
using domain::nom_libre;
using domain::NOM_DE_DEPART;
using domain::NOM_MAX;
using domain::nom_valide;
using domain::PREFIXE_MODELE;
using domain::sans_casse;

// The Word layout measure: a user's DOCX measured for the layout copy.
namespace mesure_word = application::mesure_word;
using application::mesure_word::mesurer_le_word;
// Layout copy: the measures of a Word file or PDF, the rules that make them a
// style, the measure port by kind of file (its records under `copie`, beside
// the cover texts' `Couverture` and the canvas' `Rectangle`).
namespace copie = domain::copie;
using application::copier_la_mise_en_page;
using application::sorte_de_document;
using application::SorteDeDocument;
using application::MesureDeMiseEnPage;
using application::MesuresParFormat;
using domain::copie::Copie;
using domain::copie::HORS_VOCABULAIRE;
using domain::copie::Mesures;
using domain::copie::style_depuis;
using domain::copie::TrouverUnePolice;
// manage_layouts: the agent's tool over the saved layouts, and the gallery.
using application::args_mises_en_page;
using application::galerie;
using application::GererLesMisesEnPage;
using application::NOUVELLE_MISE_EN_PAGE;
using application::Vignettes;
using application::copie_decidee;
using application::nom_de_la_copie;
using application::police_affichee;
// The PDF layout measure: a user's PDF measured for the layout copy, under a deadline.
namespace mesure_pdf = application::mesure_pdf;
using application::mesure_pdf::mesurer_le_pdf;
using application::mesure_pdf::mesures_de_mise_en_page;
// Style previews and thumbnails, the template list and the settings a document is rendered with.
using application::adapte_a_la_palette;
using application::Apercu;
using application::apercu_du_style;
using application::Apercus;
using application::apercus;
using application::catalogue_des_modeles;
using application::COULEURS_DE_VIGNETTE;
using application::COULEURS_DU_LOGO;
using application::couleurs_des_pixels;
using application::couleurs_du_logo;
using application::document_de_l_apercu;
using application::DPI_DE_L_APERCU;
using application::ErreurDApercu;
using application::LARGEUR_DE_VIGNETTE;
using application::PAGES_DE_L_APERCU;
using application::reglages_en_vigueur;
using application::SPECIMEN;
using application::style_de_l_apercu;
using application::style_de_la_vignette;
using application::vignette_du_modele;
using application::vignette_du_style;

}  // namespace orvalin::documents
