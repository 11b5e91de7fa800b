#pragma once
// Public face of the guided domain: the text rules that guided documents
// apply by code to what the model writes and to what the sources hold.

#include "guided/application/pas_du_document.hpp"
#include "guided/domain/document_delais.hpp"
#include "guided/domain/document_faits.hpp"
#include "guided/domain/document_formes.hpp"
#include "guided/domain/document_texte.hpp"
#include "guided/adapters/document_tableaux.hpp"
#include "guided/domain/donnees_phrases.hpp"
#include "guided/domain/genres.hpp"

namespace orvalin::guided {
// Sentence splitting.
using domain::PHRASE_MAX;
using domain::PHRASE_MIN;
using domain::phrases;
// Betrayed sentences.
using domain::CITATION_MOTS_MIN;
using domain::ENTIER_MIN;
using domain::RACINE;
using domain::phrases_trahies;
// Deadlines and dates.
using domain::dates_lues;
using domain::date_ecrite;
using domain::delai_de_la_regle;
using domain::delai_lu;
using domain::phrase_du_delai;
// Figure tables of a PDF.
using adapters::ALIGNEMENT;
using adapters::ECART_DE_COLONNE;
using adapters::FAITS_MAX;
using adapters::LIBELLE_MIN;
using adapters::VALEURS_PAR_COLONNE_MIN;
using adapters::FaitDeTableau;
using adapters::LigneChiffree;
using adapters::TableauLu;
using adapters::faits_des_tableaux;
using adapters::nombre_de_tableau;
using adapters::tableaux_du_pdf;
using adapters::valeur_de_cellule;
// Fact sentences and figures from computations.
using domain::CalculLu;
using domain::DOMINANTE;
using domain::ECARTS_MONTRES;
using domain::FigureDOffice;
using domain::FILTRE;
using domain::GROUPES_MONTRES;
using domain::INSECABLE;
using domain::LIGNES_CLASSEES;
using domain::NOM_MAX;
using domain::NomsLisibles;
using domain::ORDRE_DE_GRANDEUR;
using domain::SERIES_MAX;
using domain::TOTAL;
using domain::ecrit;
using domain::faits_du_calcul;
using domain::figures_d_office;
using domain::langue_de;
using domain::langue_du_code;
using domain::lire_sortie;
using domain::nom_fidele;
using domain::titre_du_calcul;
// Code-built blocks.
using domain::a_des_chiffres;
using domain::ATTENTION_MAX;
using domain::avec_les_points_d_attention;
using domain::CASE_VIDE;
using domain::CHIFFRES_MAX;
using domain::CHIFFRES_MIN;
using domain::chiffres_cles;
using domain::COLONNE;
using domain::COMPARAISON_MAX;
using domain::creuse;
using domain::date_lue;
using domain::DatePleine;
using domain::frise;
using domain::FRISE_MAX;
using domain::FRISE_MIN;
using domain::groupe;
using domain::LIBELLE_CHIFFRE;
using domain::LIBELLE_FRISE;
using domain::MOT_SIGNIFIANT;
using domain::notes_chiffrees;
using domain::notes_datees;
using domain::NoteLisible;
using domain::NotesLisibles;
using domain::SEPARATEURS_DE_MILLIERS;
using domain::synthese;
using domain::SYNTHESE_CASE;
using domain::SYNTHESE_COLONNES;
using domain::SYNTHESE_MAX;
using domain::SYNTHESE_MIN;
using domain::SYNTHESE_TITRE;
using domain::TableDeSynthese;
using domain::tableau_garde;
using domain::VALEUR_MAX;
using domain::VueDeNote;
using domain::vues_des_notes;
// Genres of a guided document.
using domain::code_de_sorte;
using domain::densite_du_genre;
using domain::Genre;
using domain::genre_de;
using domain::GENRES;
using domain::LIBRE;
using domain::Role;
using domain::Sorte;
// Guided steps, notes and measures.
using application::CALCUL;
using application::DECISION;
using application::DECISION_AU_PLAN;
using application::Guide;
using application::journaliser_les_notes;
using application::LECTURE;
using application::ligne_au_plan;
using application::MesureDePas;
using application::Mesures;
using application::Note;
using application::NOTE_AU_PLAN;
using application::numeros_choisis;
using application::pas;
using application::pas_vu;
using application::renumeroter;
using application::REPONSE;
using application::resume_des_mesures;
using application::schema_entier;
using application::schema_liste;
using application::schema_numeros;
using application::schema_objet;
using application::schema_texte;
}  // namespace orvalin::guided
