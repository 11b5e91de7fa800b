#include "tools/adapters/mise_en_forme.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

namespace orvalin::tools::adapters {

std::string nom_de_classe(const std::exception& e) {
  int statut = 0;
  char* nom = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &statut);
  std::string complet = statut == 0 && nom ? nom : typeid(e).name();
  std::free(nom);
  const auto fin = complet.rfind("::");
  return fin == std::string::npos ? complet : complet.substr(fin + 2);
}

std::string resserre(std::string_view texte) {
  std::string sortie;
  bool blanc = false;
  for (const char c : texte) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      blanc = true;
      continue;
    }
    if (blanc && !sortie.empty()) sortie += ' ';
    blanc = false;
    sortie += c;
  }
  return sortie;
}

}  // namespace orvalin::tools::adapters
