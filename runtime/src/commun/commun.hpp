#pragma once
// Public face of the shared building blocks used by every runtime domain.

#include "commun/dates.hpp"
#include "commun/decimal.hpp"
#include "commun/ecriture_atomique.hpp"
#include "commun/fichier_abime.hpp"
#include "commun/emplacements.hpp"
#include "commun/horodatage.hpp"
#include "commun/empreinte.hpp"
#include "commun/fin_de_fil.hpp"
#include "commun/identifiant.hpp"
#include "commun/journal.hpp"
#include "commun/json.hpp"
#include "commun/motif.hpp"
#include "commun/parallele.hpp"
#include "commun/resultat.hpp"
#include "commun/texte.hpp"
#include "commun/verrou_actif.hpp"
