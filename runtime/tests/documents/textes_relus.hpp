#pragma once
// Text read back from a PDF, made comparable: the blanks, form feeds and
// carriage returns a reader leaves at line ends, and the empty lines, dropped.

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "support/processus.hpp"

namespace orvalin::tests {

inline std::string sans_lignes_vides(const std::string& texte) {
  std::istringstream flux(texte);
  std::string ligne, r;
  while (std::getline(flux, ligne)) {
    while (!ligne.empty() && (ligne.back() == ' ' || ligne.back() == '\f' || ligne.back() == '\r')) ligne.pop_back();
    if (!ligne.empty()) r += ligne + "\n";
  }
  return r;
}

// The fields pdfinfo reads in a PDF ("Title", "Author", "Pages"…), in UTF-8;
// none when it cannot read the file.
inline std::map<std::string, std::string> champs_de_pdfinfo(const std::filesystem::path& pdf) {
  std::map<std::string, std::string> champs;
  const auto info = executer("/usr/bin/pdfinfo", {"-enc", "UTF-8", pdf.string()});
  if (info.statut != 0) return champs;
  std::istringstream flux(info.sortie);
  std::string ligne;
  while (std::getline(flux, ligne)) {
    const auto deux_points = ligne.find(':');
    if (deux_points == std::string::npos) continue;
    const auto debut = ligne.find_first_not_of(' ', deux_points + 1);
    champs[ligne.substr(0, deux_points)] = debut == std::string::npos ? "" : ligne.substr(debut);
  }
  return champs;
}

}  // namespace orvalin::tests
