#pragma once
// The citations of a final answer turned into links to the cited file and page,
// only where the file is readable for the conversation and the page exists;
// a name that could mean two files links nowhere unless the conversation read
// exactly one of them.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "knowledge/domain/citations.hpp"

namespace orvalin::knowledge::adapters {

using Lisible = std::function<bool(const std::string& chemin)>;
// A path in, its page count out (null: not a PDF, or unreadable).
using CompteurDePages = std::function<std::optional<int>(const std::string& chemin)>;

// `pieces`: the granted roots (files and folders); `lues`: the paths read in
// the conversation. The links in the order of the text, LIENS_MAX at most.
std::vector<domain::Lien> liens_du_texte(std::string_view texte, const std::vector<std::string>& pieces,
                                         const std::vector<std::string>& lues, const Lisible& lisible,
                                         const CompteurDePages& pages_de);

}  // namespace orvalin::knowledge::adapters
