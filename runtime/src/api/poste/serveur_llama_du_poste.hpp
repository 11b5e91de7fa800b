#pragma once
// The local model server of the language-model domain behind the
// workstation's seam: its finder, its server and its throughput test.

#include <string>

#include "api/poste/llm_du_poste.hpp"
#include "api/poste/serveur_local.hpp"

namespace orvalin::api {

// The catalogue model `id` when its program and files are on this computer.
TrouveurLocal trouveur_llama(std::string id, bool sur_gpu = true);
// Servers built on what `trouveur_llama` found.
FabriqueDeServeurs fabrique_llama();
// The throughput test's fields: `jetons_par_s`, `duree_s`, `ensemble_pic`, `privee_pic`.
MesureDeDebit mesure_llama();
// The three together, for the default catalogue model.
OptionsDuModeleLocal options_llama();

}  // namespace orvalin::api
