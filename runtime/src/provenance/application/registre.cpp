/*
 * Keeps two in-memory maps behind one mutex: what each conversation was served, and which outside
 * sources each run read. The `apres` hook fills both from tool results, while `avant` lets every
 * call through.
 */
#include "provenance/application/registre.hpp"

#include <algorithm>

namespace orvalin::provenance::application {

domain::SourcesServies RegistreDesSources::de(const std::string& conversation_id) {
  std::lock_guard garde(verrou_);
  // An unknown conversation gets an empty record here, so even a read adds an entry to the map.
  return conversations_[conversation_id];
}

void RegistreDesSources::noter_demande(const std::string& conversation_id, const std::string& texte) {
  std::lock_guard garde(verrou_);
  conversations_[conversation_id].noter_demande(texte);
}

std::vector<std::string> RegistreDesSources::tiers_lus(const std::string& run_id) const {
  std::lock_guard garde(verrou_);
  const auto it = runs_.find(run_id);
  return it == runs_.end() ? std::vector<std::string>{} : it->second;
}

std::optional<std::string> RegistreDesSources::avant(const kernel::AppelOutil&, const kernel::ContexteOutil&) {
  return std::nullopt;
}

kernel::ResultatOutil RegistreDesSources::apres(const kernel::AppelOutil&, kernel::ResultatOutil resultat,
                                                const kernel::ContexteOutil& contexte) {
  // A failed result, an inside one, or one with no provenance leaves both maps untouched.
  if (!resultat.ok || !resultat.tiers || !resultat.provenance || resultat.provenance->empty()) return resultat;
  const std::string& provenance = *resultat.provenance;
  std::lock_guard garde(verrou_);
  auto& servies = conversations_[contexte.conversation_id];
  if (provenance.starts_with("http://") || provenance.starts_with("https://"))
    servies.noter_page_web(provenance, resultat.contenu);
  else
    servies.noter_piece(provenance);
  auto& lus = runs_[contexte.run_id];
  // A source read twice stays at its first place, which keeps the list in order of first reading.
  if (std::find(lus.begin(), lus.end(), provenance) == lus.end()) lus.push_back(provenance);
  return resultat;
}

}  // namespace orvalin::provenance::application
