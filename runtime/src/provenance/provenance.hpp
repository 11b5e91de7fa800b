#pragma once
// Public face of the provenance domain: the values a text states, their
// verdict against the sources the model cites, the source register hooked
// to every run, and the prompt guard.

#include "provenance/application/garde.hpp"
#include "provenance/application/registre.hpp"
#include "provenance/domain/politique.hpp"
#include "provenance/domain/valeurs.hpp"
#include "provenance/domain/verdict.hpp"

namespace orvalin::provenance {
using domain::ETATS;
using domain::encadre_de;
using domain::GenreValeur;
using domain::nom_du_genre;
using domain::Valeur;
using domain::EXTRAIT_MIN_ALNUM;
using domain::FENETRE_D_EXTRAIT;
using domain::SEP_MILLIERS;
using domain::SEP_NOMBRE;
using domain::plier_la_casse;
using domain::normaliser;
using domain::est_une_unite;
using domain::valeurs_de;
using domain::mots_significatifs;
using domain::LecteurDePieces;
using domain::Lisible;
using domain::Pointeur;
using domain::SourceRouverte;
using domain::Verdict;
using domain::SourcesServies;
using domain::empreinte;
using domain::juger;
using domain::identifiant_jamais_lu;
using application::RegistreDesSources;
using application::formulations_proscrites;
using application::FORMULATIONS_PROSCRITES;
using application::prompt_conforme;
}  // namespace orvalin::provenance
