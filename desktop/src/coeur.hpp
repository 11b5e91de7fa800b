#pragma once
// Public face of the shell's core: what the GTK layer and the program use.

#include "lib/commandes.hpp"
#include "lib/coquille.hpp"
#include "lib/demarrage.hpp"
#include "lib/emetteur.hpp"
#include "lib/etat.hpp"
#include "lib/instance_unique.hpp"
#include "sidecar/lancement.hpp"
#include "sidecar/processus_runtime.hpp"
#include "sidecar/relais.hpp"
