/*
 * Supplies sampling fields as ordered JSON: one shared default set, and one set for each known
 * request nature. The sets overlap: repeat_penalty is 1.15 in the defaults and 1.0 in each nature,
 * so the order in which a caller applies them matters.
 */
#include "llm/domain/catalogue.hpp"

namespace orvalin::llm::domain {

using commun::JsonOrdonne;

const JsonOrdonne& REGLAGES_LOCAUX() {
  // Built on the first call, so the returned reference stays valid until the program exits.
  static const JsonOrdonne reglages = {
      {"temperature", 0.7}, {"top_p", 0.8},           {"top_k", 20},         {"min_p", 0.0},
      {"repeat_penalty", 1.15}, {"repeat_last_n", 256}, {"max_tokens", 2048},
  };
  return reglages;
}

std::optional<JsonOrdonne> echantillonnage_par_nature(std::string_view nature) {
  if (nature == "extraire")
    return JsonOrdonne{{"temperature", 0.2}, {"presence_penalty", 0.0}, {"repeat_penalty", 1.0}};
  if (nature == "rediger")
    return JsonOrdonne{{"temperature", 0.7}, {"top_p", 0.8},          {"top_k", 20},
                       {"min_p", 0.0},       {"presence_penalty", 1.5}, {"repeat_penalty", 1.0}};
  if (nature == "creer")
    return JsonOrdonne{{"temperature", 1.0}, {"top_p", 0.95},         {"top_k", 20},
                       {"min_p", 0.0},       {"presence_penalty", 0.0}, {"repeat_penalty", 1.0}};
  if (nature == "raisonner")
    return JsonOrdonne{{"temperature", 0.6},      {"top_p", 0.95},         {"top_k", 20},
                       {"min_p", 0.0},            {"presence_penalty", 0.0}, {"repeat_penalty", 1.0},
                       {"max_tokens", 6144}};
  // The comparison is exact and case-sensitive; an unknown nature gives no value rather than an
  // empty object.
  return std::nullopt;
}

}  // namespace orvalin::llm::domain
