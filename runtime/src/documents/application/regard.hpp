#pragma once
// The visual review of a produced document: a model that sees images is
// shown the rendered pages, two to a sheet, to look at them as a reader
// would and correct what it sees with `edit_document`. Bounded: every page
// the first time, then only the pages that changed, then nothing more for
// that document in that run.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "documents/application/atelier.hpp"
#include "documents/application/moteur_de_rendu.hpp"

namespace orvalin::documents::application {

// The long side of a two-page sheet, pixels: each page gets half of it.
inline constexpr int COTE_DE_PLANCHE = 1568;
// The most pages shown in one pass.
inline constexpr int PAGES_VUES_MAX = 12;
// The passes per run and document.
inline constexpr int PASSES_DU_REGARD = 2;

// The instruction of a pass, `pages` the numbers shown (the first pass, then
// the second).
std::string instruction_du_regard(int passe, const std::vector<int>& pages);

// The pages a pass shows among `candidates` (in page order): all of them up to
// PAGES_VUES_MAX; beyond, the hollow ones first, then the others, each in page
// order, the first PAGES_VUES_MAX of those put back in page order.
std::vector<int> pages_a_montrer(const std::vector<int>& candidates, const std::vector<int>& creuses);

class Regard final : public RevueVisuelle {
 public:
  explicit Regard(std::shared_ptr<MoteurDeRendu> moteur = moteur_du_module());

  // The sheets and instruction of this pass; both empty when there is nothing
  // to show, when the document had its passes in this run, or when the PDF
  // cannot be opened or rendered (which uses no pass). Never throws.
  Revue passe(const std::string& run_id, const std::filesystem::path& pdf,
              const std::vector<int>& pages_creuses) override;

 private:
  // One document in one run: the passes given and the fingerprints of its
  // pages as last rendered, in page order. Its lock is held for a whole
  // pass, so two productions of one document compare in turn.
  struct Suivi {
    std::mutex verrou;
    int passes = 0;
    std::vector<std::string> empreintes;
  };

  std::shared_ptr<Suivi> suivi(const std::string& run_id, const std::string& document);

  std::shared_ptr<MoteurDeRendu> moteur_;
  std::mutex verrou_;  // the table
  // (run id, document path as the workshop keys it) → tracker; kept for the process.
  std::map<std::pair<std::string, std::string>, std::shared_ptr<Suivi>> suivis_;
};

}  // namespace orvalin::documents::application
