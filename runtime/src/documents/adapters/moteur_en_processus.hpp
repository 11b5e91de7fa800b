#pragma once
// The renderer in this process: what the module `orvalin-documents.so`
// serves, and what tests and benchmarks linking the renderer use directly.

#include <memory>

#include "documents/application/moteur_de_rendu.hpp"

namespace orvalin::documents::adapters {

// One instance for the process; safe from any number of threads.
std::shared_ptr<application::MoteurDeRendu> moteur_en_processus();

}  // namespace orvalin::documents::adapters
