/*
 * Derives the workstation's folders from the environment: the roaming and local roots come from
 * their variables or the platform's defaults, and each location gets its own Orvalin folder.
 */
#include "bootstrap/bootstrap.hpp"

namespace orvalin::bootstrap {
namespace fs = std::filesystem;

fs::path dossier_documents_du_poste(const platform::Environnement& env) {
  return platform::dossier_documents(env);
}

Emplacements emplacements_du_poste(const platform::Environnement& env, std::optional<fs::path> documents) {
  // An empty APPDATA or LOCALAPPDATA counts as unset.
  const fs::path itinerant =
      platform::variable(env, "APPDATA").value_or(platform::racine_itinerante_par_defaut(env).string());
  const fs::path local =
      platform::variable(env, "LOCALAPPDATA").value_or(platform::racine_locale_par_defaut(env).string());
  // A documents folder given by the caller replaces the platform's lookup but still gets the
  // suffix: /x gives /x/Orvalin.
  const fs::path docs = documents ? *documents : dossier_documents_du_poste(env);
  return Emplacements(itinerant / "Orvalin", local / "Orvalin", docs / "Orvalin");
}

fs::path ancien_dossier(const platform::Environnement& env) {
  return platform::dossier_personnel(env) / ".orvalin" / "donnees";
}

}  // namespace orvalin::bootstrap
