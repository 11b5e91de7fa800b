#pragma once
// Public face of the memory domain: the notebooks that keep durable notes
// between conversations, the `save_note` tool and the start context.

#include "memory/adapters/carnets.hpp"
#include "memory/application/noter.hpp"
#include "memory/domain/notes.hpp"

namespace orvalin::memory {
using domain::EntreeMemoire;
using domain::CarnetIllisible;
using domain::SEUIL_ENTIER;
using domain::RECENTES;
using domain::PERTINENTES;
using domain::lire_les_notes;
using domain::ligne_de;
using domain::scores_bm25;
using domain::choisir_a_servir;
using adapters::COMMUN;
using adapters::SANS_MEMBRE;
using adapters::COPIES_D_AVANT;
using adapters::Carnet;
using adapters::CarnetDuPoste;
using adapters::Carnets;
using adapters::IdentifiantDeCarnetInvalide;
using application::Noter;
using application::TiersLus;
using application::CarnetDe;
using application::contexte_de_depart;
}  // namespace orvalin::memory
