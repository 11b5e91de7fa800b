#pragma once
// The web research of a small local model: code plays the whole research
// (rewrite a follow-up, write the queries, search, choose, read, cite) and
// asks the model only for short JSON answers. A page read reaches the answer
// only through the sentences the citation step copies.

#include <optional>
#include <string>
#include <vector>

#include "kernel/application/recherche_web.hpp"

namespace orvalin::kernel::application {

// One search result; its date is not kept.
struct ResultatDeRecherche {
  std::string titre{};
  std::string url{};
  std::string extrait{};
  bool operator==(const ResultatDeRecherche&) const = default;
};

struct RechercheFaite {
  std::vector<ResultatDeRecherche> resultats{};
  // A fallback engine answered, or the search failed.
  std::optional<std::string> secours{};
  bool operator==(const RechercheFaite&) const = default;
};

}  // namespace orvalin::kernel::application
