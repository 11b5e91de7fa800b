#pragma once
// The workshop's DOCX twin as a few bytes, for the tests of the tools over
// the workshop: the twin's own content is the DOCX export's business.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "documents/application/atelier.hpp"
#include "support/dossier_temporaire.hpp"

namespace orvalin::tests {

class DocxDEssai final : public documents::application::ExportDocx {
 public:
  commun::Resultat<bool> exporter(const documents::domain::Composition& composition,
                                  const documents::domain::StyleDocument&,
                                  const std::map<std::string, std::vector<int>>&, langues::Langue,
                                  const std::filesystem::path& chemin) override {
    ecrire_fichier(chemin, "docx " + composition.titre);
    return true;
  }
};

}  // namespace orvalin::tests
