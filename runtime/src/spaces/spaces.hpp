#pragma once
// Public face of the spaces domain: the company profile, the working folder's
// instructions, the common files, the team workspace's shared files and the
// folder inventory.

#include "spaces/adapters/depot_profil.hpp"
#include "spaces/adapters/dimensions.hpp"
#include "spaces/adapters/dossier_de_travail.hpp"
#include "spaces/adapters/fichiers_communs.hpp"
#include "spaces/adapters/fichiers_de_l_espace.hpp"
#include "spaces/adapters/inventaire.hpp"
#include "spaces/application/legendes.hpp"
#include "spaces/domain/inventaire.hpp"
#include "spaces/domain/profil.hpp"

namespace orvalin::spaces {
// Company profile.
using domain::VERSION;
using domain::OCTETS_MAX;
using domain::OCTETS_MAX_PAR_PIECE;
using domain::PIECES_MAX;
using domain::IMAGES;
using domain::Section;
using domain::SECTIONS;
using domain::ProfilInvalide;
using domain::ProfilEntreprise;
using domain::valider;
using domain::en_json;
using domain::contenu_de;
using domain::est_vide;
using domain::texte_du_profil;
using adapters::Piece;
using adapters::DepotProfil;
using adapters::images_decrites;
using adapters::contexte_du_profil;
using adapters::date_du_jour;
using adapters::dimensions_d_image;
using application::FilDeLegendes;
// Working folder and common files.
using adapters::FICHIERS_D_INSTRUCTIONS;
using adapters::SAUTS_D_IMPORT;
using adapters::INSTRUCTIONS_MAX;
using adapters::Instructions;
using adapters::instructions_du_dossier;
using adapters::contexte_du_dossier_de_travail;
using adapters::ENTREES_MAX;
using adapters::RefusDeCommun;
using adapters::AjoutDeCommuns;
using adapters::DepotFichiersCommuns;
using adapters::fichiers_du_profil;
using adapters::contexte_des_fichiers_communs;
// Folder inventory.
using domain::ProjetVideo;
using domain::Logo;
using domain::DossierDImages;
using domain::Musiques;
using domain::Document;
using domain::Inventaire;
using adapters::PROFONDEUR;
using adapters::LIMITE;
using adapters::DELAI;
using adapters::LECTURE_MAX;
using adapters::OptionsDInventaire;
using adapters::inventorier;
using adapters::inventorier_le_profil;
using adapters::projet_remotion;

// The team workspace's shared files.
using adapters::NIVEAUX;
using adapters::nom_sur;
using adapters::FichiersDeLEspace;
}  // namespace orvalin::spaces
