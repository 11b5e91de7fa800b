#pragma once
// The size of a model request, as the engine measures it before sending it.

#include <cstdint>

#include "kernel/application/ports.hpp"

namespace orvalin::kernel::application {

// Characters per token of the estimate when no measure is known yet.
inline constexpr std::int64_t CARACTERES_PAR_JETON = 3;

// The characters of a request: the system prompt; for each message its text
// and, for each call, its name and the JSON text of its arguments; for each
// offered card its name, description and the JSON text of its parameters.
// Images are not counted.
std::int64_t caracteres(const RequeteLLM& requete);

// The larger of ⌈characters / 3⌉ and ⌈characters × the measured ratio⌉.
std::int64_t jetons_estimes(std::int64_t caracteres, double jetons_par_caractere);

// ⌈characters / 3⌉.
std::int64_t taille_estimee(const RequeteLLM& requete);

}  // namespace orvalin::kernel::application
