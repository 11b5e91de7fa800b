/*
 * Chooses the box colour for a state and searches a text for forbidden formulations. Text and
 * formulation go through the same folding, so case and apostrophe style cannot hide a match.
 */
#include "provenance/domain/politique.hpp"

#include "provenance/domain/valeurs.hpp"

namespace orvalin::provenance::domain {

std::string_view encadre_de(std::string_view etat) {
  if (etat == "source" || etat == "web") return "bleu";
  return "orange";
}

namespace {
std::string forme_du_garde(std::string_view texte) {
  std::string plie = plier_la_casse(texte);
  std::string sortie;
  sortie.reserve(plie.size());
  for (std::size_t i = 0; i < plie.size(); ++i) {
    if (plie.compare(i, 3, "\xE2\x80\x99") == 0) {  // ’
      sortie += '\'';
      // The apostrophe takes three bytes: two are skipped here, the third by the loop.
      i += 2;
    } else {
      sortie += plie[i];
    }
  }
  return sortie;
}
}  // namespace

std::pair<bool, std::string> premiere_formulation(std::string_view texte, const std::vector<std::string>& formulations) {
  const std::string forme = forme_du_garde(texte);
  for (const auto& f : formulations) {
    const std::string cherchee = forme_du_garde(f);
    // An empty formulation would be found in every text, so it is passed over. The match is
    // returned in its original spelling.
    if (!cherchee.empty() && forme.find(cherchee) != std::string::npos) return {false, f};
  }
  return {true, std::string()};
}

}  // namespace orvalin::provenance::domain
