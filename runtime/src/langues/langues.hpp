#pragma once
// Public face of the languages domain: the shipped languages, the resolution of
// the workstation's languages, the system language and the language tables.

#include "langues/adapters/langue_du_systeme.hpp"
#include "langues/adapters/tables.hpp"
#include "langues/domain/langue.hpp"

namespace orvalin::langues {

using domain::code;
using domain::Langue;
using domain::langue_de;
using domain::LANGUE_DU_MARCHE;
using domain::LANGUE_PAR_DEFAUT;
using domain::Langues;
using domain::LANGUES_LIVREES;
using domain::resoudre;

using adapters::adjectif_de_langue;
using adapters::carte;
using adapters::CleAbsente;
using adapters::CLES_DES_TABLES;
using adapters::ComptesDeMotsOutils;
using adapters::comptes_de_mots_outils;
using adapters::Correspondance;
using adapters::dossier_des_tables;
using adapters::langue_d_un_nom_systeme;
using adapters::langue_du_systeme;
using adapters::langue_du_texte;
using adapters::lecteur_d_affichage;
using adapters::lecteur_de_locale;
using adapters::LecteurDeLangue;
using adapters::ligne_de_langue_de_sortie;
using adapters::liste;
using adapters::Motif;
using adapters::motif;
using adapters::MotifInvalide;
using adapters::motifs_pour;
using adapters::mots;
using adapters::mots_outils;
using adapters::nom_de_langue;
using adapters::non_verifie;
using adapters::parade_de_langue;
using adapters::remplir;
using adapters::section;
using adapters::table;
using adapters::TableIllisible;
using adapters::texte;

}  // namespace orvalin::langues
