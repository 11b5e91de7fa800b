#pragma once
// The source register: per conversation what was really served to the model
// (files read, web pages with the text seen, the user's requests), per run
// which outside sources were read. A hook of every run, in memory only.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kernel/kernel.hpp"
#include "provenance/domain/verdict.hpp"

namespace orvalin::provenance::application {

class RegistreDesSources final : public kernel::Crochet {
 public:
  // A copy of the conversation's record as it stands: the parallel
  // sub-agents of a run keep adding to it from their own threads.
  domain::SourcesServies de(const std::string& conversation_id);
  void noter_demande(const std::string& conversation_id, const std::string& texte);
  // The run's outside sources, in the order first read.
  std::vector<std::string> tiers_lus(const std::string& run_id) const;

  // Never refuses.
  std::optional<std::string> avant(const kernel::AppelOutil& appel, const kernel::ContexteOutil& contexte) override;
  // Records an ok outside result that names its provenance; returns it unchanged.
  kernel::ResultatOutil apres(const kernel::AppelOutil& appel, kernel::ResultatOutil resultat,
                              const kernel::ContexteOutil& contexte) override;

 private:
  mutable std::mutex verrou_;
  std::map<std::string, domain::SourcesServies> conversations_;  // guarded by verrou_
  std::map<std::string, std::vector<std::string>> runs_;         // guarded by verrou_
};

}  // namespace orvalin::provenance::application
