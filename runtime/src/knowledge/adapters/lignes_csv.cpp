#include "knowledge/adapters/lignes_csv.hpp"

namespace orvalin::knowledge::adapters {

std::vector<std::vector<std::string>> lignes_csv(std::string_view texte, char delimiteur) {
  std::vector<std::vector<std::string>> lignes;
  std::vector<std::string> ligne;
  std::string champ;
  bool entre_guillemets = false;
  bool quelque_chose = false;
  auto finir_ligne = [&] {
    ligne.push_back(std::move(champ));
    champ.clear();
    lignes.push_back(std::move(ligne));
    ligne.clear();
    quelque_chose = false;
  };
  for (std::size_t i = 0; i < texte.size(); ++i) {
    const char c = texte[i];
    if (entre_guillemets) {
      if (c == '"') {
        if (i + 1 < texte.size() && texte[i + 1] == '"') {
          champ += '"';
          ++i;
        } else {
          entre_guillemets = false;
        }
      } else {
        champ += c;
      }
      continue;
    }
    quelque_chose = true;
    if (c == '"' && champ.empty()) {
      entre_guillemets = true;
    } else if (c == delimiteur) {
      ligne.push_back(std::move(champ));
      champ.clear();
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < texte.size() && texte[i + 1] == '\n') ++i;
      finir_ligne();
    } else {
      champ += c;
    }
  }
  if (quelque_chose || !champ.empty() || !ligne.empty()) finir_ligne();
  return lignes;
}

}  // namespace orvalin::knowledge::adapters
