#pragma once
// The prompt guard in the shipped languages: wording that, in instructions
// written for the model, would tell it to fill a gap with an invented value.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "langues/langues.hpp"

namespace orvalin::provenance::application {

// `consignes.formulations_proscrites` of that language's table.
std::vector<std::string> formulations_proscrites(langues::Langue langue);
// The French list, read once.
const std::vector<std::string>& FORMULATIONS_PROSCRITES();

// (true, "") for a conforming text, else (false, the first forbidden
// formulation); without a language, every shipped language, French first.
std::pair<bool, std::string> prompt_conforme(std::string_view texte,
                                             std::optional<langues::Langue> langue = std::nullopt);

}  // namespace orvalin::provenance::application
