#pragma once
// Sampling settings of the local model, by request nature.

#include <cstdint>
#include <optional>
#include <string_view>

#include "commun/commun.hpp"

namespace orvalin::llm::domain {

// Settings laid into every request to the local model.
const commun::JsonOrdonne& REGLAGES_LOCAUX();

// `max_tokens` of a request that offers tools.
inline constexpr std::int64_t PLAFOND_DE_LA_BOUCLE = 8192;
// Reasoning token budget of the nature "raisonner".
inline constexpr std::int64_t BUDGET_DE_RAISONNEMENT = 2048;
// Images joined to one request (the hub's own limit as well).
inline constexpr int IMAGES_MAX_PAR_REQUETE = 2;

// The sampling fields of one request nature ("extraire", "rediger", "creer",
// "raisonner"); nothing for any other nature.
std::optional<commun::JsonOrdonne> echantillonnage_par_nature(std::string_view nature);

}  // namespace orvalin::llm::domain
