/*
 * Collects forbidden formulations from the language tables and leaves the comparison with the text
 * to domain::premiere_formulation. A given language limits the list to its own table; otherwise
 * the tables are joined in the order of LANGUES_LIVREES.
 */
#include "provenance/application/garde.hpp"

#include "provenance/domain/politique.hpp"

namespace orvalin::provenance::application {

std::vector<std::string> formulations_proscrites(langues::Langue langue) {
  return langues::liste(langue, "consignes.formulations_proscrites");
}

const std::vector<std::string>& FORMULATIONS_PROSCRITES() {
  static const std::vector<std::string> liste = formulations_proscrites(langues::Langue::FR);
  return liste;
}

std::pair<bool, std::string> prompt_conforme(std::string_view texte, std::optional<langues::Langue> langue) {
  std::vector<std::string> formulations;
  if (langue) {
    formulations = formulations_proscrites(*langue);
  } else {
    for (const auto l : langues::LANGUES_LIVREES) {
      auto de_la_langue = formulations_proscrites(l);
      formulations.insert(formulations.end(), de_la_langue.begin(), de_la_langue.end());
    }
  }
  // The result names the first match in list order, not the one that comes earliest in the text.
  return domain::premiere_formulation(texte, formulations);
}

}  // namespace orvalin::provenance::application
