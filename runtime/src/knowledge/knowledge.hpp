#pragma once
// Public face of the knowledge domain: the only header other domains include.

#include "knowledge/adapters/pdf/pdf.hpp"
#include "knowledge/application/couche_pdf.hpp"
#include "knowledge/application/moteur_pdf.hpp"
#include "knowledge/domain/pdf.hpp"
#include "knowledge/adapters/decodage.hpp"
#include "knowledge/adapters/archive_zip.hpp"
#include "knowledge/adapters/lecteur_xlsx.hpp"
#include "knowledge/adapters/lignes_csv.hpp"
#include "knowledge/adapters/lecture.hpp"
#include "knowledge/adapters/obligations.hpp"
#include "knowledge/adapters/legendes.hpp"
#include "knowledge/domain/pages.hpp"
#include "knowledge/domain/depots.hpp"
#include "knowledge/adapters/depots.hpp"
#include "knowledge/domain/index.hpp"
#include "knowledge/adapters/index_de_dossier.hpp"
#include "knowledge/adapters/sqlite.hpp"
#include "knowledge/domain/citations.hpp"
#include "knowledge/adapters/liens.hpp"
#include "knowledge/domain/html.hpp"
#include "knowledge/domain/texte_principal.hpp"
#include "knowledge/adapters/lecture_xml.hpp"
#include "knowledge/adapters/archive_zip.hpp"

namespace orvalin::knowledge {
// PDF layer.
using domain::Boite;
using domain::Caractere;
using domain::PageLue;
using domain::TailleDePage;
using domain::ImageDePage;
using domain::PageRendue;
using domain::ImageRgb;
using domain::IMAGES_DE_FIGURE_MIN;
using domain::FOND_DE_PAGE;
using domain::TRACES_DE_FIGURE_MIN;
using domain::PROFONDEUR_DE_FORMES_MAX;
using domain::SIGNES_MAC_ROMAN_MIN;
using domain::PdfIllisible;
using domain::ErreurDuMoteurPdf;
using domain::table_mac_roman;
using domain::signes_mac_roman;
using domain::repare;
using domain::repare_comme_sa_page;
using application::VERROU_PDFIUM;
using application::Couleur;
using application::ImageDeFlux;
using application::TraceDeFlux;
using application::SorteDeSegment;
using application::SegmentDeTrace;
using application::OmbrageDeFlux;
using application::CaractereDeFlux;
using application::VisiteurDePage;
using application::DocumentPdf;
using application::MoteurPdf;
using application::BoitesDImpression;
using application::BoitesDeLaPage;
using application::SessionPdf;
using application::CouchePdf;
using application::COTE_DE_RENDU;
using application::DPI_DES_APERCUS;
using application::PAGES_D_APERCU_MAX;
using application::DPI_DES_PAGES_RENDUES;
using adapters::moteur_poppler;
using adapters::couche_pdf;
using adapters::ouvrir_pdf;
using adapters::ouvrir_pdf_octets;
using adapters::textes_des_pages;
using adapters::texte_de_pdf;
using adapters::pages_a_voir;
using adapters::rendu_de_page;
using adapters::caracteres_des_pages;
using adapters::texte_dans;
using adapters::taille_de_page;
using adapters::nombre_d_images;
using adapters::images_par_page;
using adapters::images_des_pages;
using adapters::nombre_de_pages;
using adapters::pages_rendues;
using adapters::png_de;
using adapters::fixer_les_boites;
// Files read page by page.
using domain::OCTETS_MAX;
using domain::CELLULES_MAX;
using domain::FORMATS_LISIBLES;
using domain::FORMATS_TEXTE;
using domain::est_format_lisible;
using domain::est_format_texte;
using domain::PieceIllisible;
using domain::Pages;
using domain::plage_de_pages;
using domain::PAGE_SANS_TEXTE;
using domain::ExtraitMarque;
using domain::extrait_marque;
using adapters::lire_pages;
using adapters::LecteurDuPoste;
using domain::LecteurDePieces;
using adapters::CLE_OBLIGATION;
using adapters::impose;
using adapters::pages_d_obligations_sans_exigence;
using adapters::decoder_texte;
using adapters::decoder_utf8_avec_remplacement;
using adapters::est_utf8;
using adapters::semble_binaire;
using adapters::OCTETS_SONDES;
using adapters::ArchiveIllisible;
using adapters::Classeur;
using adapters::ChampsCsv;
using adapters::lignes_csv;
using adapters::OCTETS_DE_TABLEAU_MAX;
using adapters::FormeDesNombres;
// Dropped files and archives.
using domain::BornesDeDepot;
using domain::Depose;
using domain::Refus;
using domain::BilanDepot;
using domain::ArchiveRefusee;
using domain::MARQUE_COMPLETE;
using domain::FORMATS_DITS;
using adapters::controler_depots;
using adapters::empreinte_d_archive;
// Image captions.
using adapters::LegendeurDistant;
using adapters::adresse_du_service_de_legendes;
// Full-text index of a folder.
using domain::TAILLE_DE_MORCEAU;
using domain::FICHIERS_MAX;
using domain::DOSSIERS_IGNORES_DE_L_INDEX;
using domain::Passage;
using domain::BilanIndex;
using domain::morceaux;
using domain::mots_de_requete;
using adapters::IndexDeDossier;
using adapters::IndexIndisponible;
using adapters::SuiviDeMiseAJour;
using adapters::forme_normalisee;
using adapters::fichiers_de_la_racine;
using adapters::entrees_sans_liens;
// The one face over SQLite 3 (the folder index, the tender watch's store, the
// rankings held in memory).
namespace sqlite = adapters::sqlite;
// Citation links, quotations, numbered sentences.
using domain::EXTENSIONS;
using domain::FICHIERS_PAR_DOSSIER_MAX;
using domain::MOTS_VIDES;
using domain::LIENS_MAX;
using domain::PHRASE_MAX;
using domain::Lien;
using domain::Phrase;
using domain::plier;
using domain::normaliser;
using domain::sans_accents;
using domain::citation_dans;
using domain::alias_de_piece;
using domain::nom_de_fichier;
using domain::est_citable;
using domain::phrases_numerotees;
using domain::rendu_numerote;
using domain::recopier;
using adapters::liens_du_texte;
using adapters::Lisible;
using adapters::CompteurDePages;
// The HTML tokenizer.
using domain::GenreDeJeton;
using domain::AttributHtml;
using domain::JetonHtml;
using domain::decoder_references;
using domain::jetons_html;
using domain::parcourir_html;
// Main text of a web page.
using domain::_PRINCIPAL_MIN;
using domain::texte_principal;
// XML read as a stream, network and entities off.
using adapters::LectureXml;
using adapters::SourceXml;
using adapters::parcourir_xml;
using adapters::nom_local;
using adapters::attribut_local;
using adapters::valeur_du_noeud;
// The zip container of office documents, checked before anything is read.
using adapters::ArchiveZip;
using adapters::ArchiveIllisible;
using adapters::PARTIE_MAX;
}  // namespace orvalin::knowledge
