#include <system_error>

#include "bootstrap/bootstrap.hpp"

namespace orvalin::bootstrap {
namespace fs = std::filesystem;

void migrer_l_ancien_dossier(const fs::path& ancien, const Emplacements& e) {
  std::error_code ec;
  if (!fs::is_directory(ancien, ec)) return;
  auto journal = commun::journal("orvalin.api.emplacements");

  const std::pair<const char*, fs::path> elements[] = {
      {"reglages.json", e.reglages()},   {"conversations", e.conversations()},
      {"memoire", e.memoire()},          {"profil", e.profil()},
      {"index", e.index()},              {"journaux", e.journaux()},
      {"executions", e.executions()},    {"documents", e.tracabilite()},
  };
  for (const auto& [nom, destination] : elements) {
    const fs::path source = ancien / nom;
    if (!fs::exists(fs::symlink_status(source, ec))) continue;
    if (fs::exists(fs::symlink_status(destination, ec))) {
      journal->warn("migration : {} déjà présent, l'ancien est gardé", destination.filename().string());
      continue;
    }
    fs::create_directories(destination.parent_path(), ec);
    if (!ec) fs::rename(source, destination, ec);
    if (ec) journal->warn("migration : {} non déplacé ({})", nom, ec.message());
    ec.clear();
  }
  // Succeeds only when nothing is left in it.
  if (fs::remove(ancien, ec) && !ec)
    journal->info("migration terminée : ancien dossier retiré");
  else
    journal->info("migration : des éléments restent dans l'ancien dossier");
}

}  // namespace orvalin::bootstrap
