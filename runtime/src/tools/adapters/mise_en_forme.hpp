#pragma once
// Small text forms the tools' results share.

#include <exception>
#include <string>
#include <string_view>

namespace orvalin::tools::adapters {

// The name of an error's class without its namespaces, as the model reads it.
std::string nom_de_classe(const std::exception& e);

// The blanks of a text (line ends included) collapsed to single spaces, trimmed.
std::string resserre(std::string_view texte);

}  // namespace orvalin::tools::adapters
