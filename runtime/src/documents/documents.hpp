#pragma once
// Public face of the documents: the only header other domains include.
//
// The document model (the blocks an agent writes, their schema and translation,
// the title block, themes, styles and templates, the rules of displayed data and
// of dates and delays) and, later, its rendering.

#include "documents/adapters/modeles.hpp"
#include "documents/domain/composition.hpp"
#include "documents/domain/design.hpp"
#include "documents/domain/mention_ia.hpp"
#include "documents/domain/style.hpp"
#include "documents/domain/theme.hpp"

namespace orvalin::documents {

// Composition model: the document record, the basic block kinds, the AI mention.
using domain::Composition;
using domain::GENRES;
using domain::MENTION_IA;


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
using adapters::dossier_des_modeles;
using adapters::lire_les_modeles;
using adapters::Modeles;
using adapters::modeles;
using adapters::ModelesIllisibles;
using adapters::TAILLE_DES_DIAPOSITIVES;
using adapters::theme_de;
using adapters::toml_en_json;

}  // namespace orvalin::documents
