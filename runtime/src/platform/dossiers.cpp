#include <pwd.h>
#include <unistd.h>

#include <fstream>

#include "platform/platform.hpp"

extern char** environ;

namespace orvalin::platform {
namespace fs = std::filesystem;

Environnement environnement_du_processus() {
  Environnement env;
  for (char** e = environ; e && *e; ++e) {
    std::string ligne(*e);
    const auto egal = ligne.find('=');
    if (egal == std::string::npos) continue;
    env.emplace(ligne.substr(0, egal), ligne.substr(egal + 1));
  }
  return env;
}

std::optional<std::string> variable(const Environnement& env, const std::string& nom) {
  auto it = env.find(nom);
  if (it == env.end() || it->second.empty()) return std::nullopt;
  return it->second;
}

fs::path dossier_personnel(const Environnement& env) {
  if (auto home = variable(env, "HOME")) return *home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return fs::path("/");
}

namespace {
fs::path xdg(const Environnement& env, const std::string& nom, const fs::path& defaut) {
  // The XDG rules ignore a relative value.
  if (auto v = variable(env, nom); v && fs::path(*v).is_absolute()) return *v;
  return dossier_personnel(env) / defaut;
}

// Reads XDG_DOCUMENTS_DIR="$HOME/..." from user-dirs.dirs.
std::optional<fs::path> documents_de_user_dirs(const Environnement& env) {
  std::ifstream fichier(xdg(env, "XDG_CONFIG_HOME", ".config") / "user-dirs.dirs");
  if (!fichier) return std::nullopt;
  const std::string cle = "XDG_DOCUMENTS_DIR=";
  std::string ligne;
  while (std::getline(fichier, ligne)) {
    if (ligne.rfind(cle, 0) != 0) continue;
    std::string valeur = ligne.substr(cle.size());
    if (valeur.size() < 2 || valeur.front() != '"' || valeur.back() != '"') return std::nullopt;
    valeur = valeur.substr(1, valeur.size() - 2);
    const std::string maison = "$HOME";
    fs::path chemin;
    if (valeur.rfind(maison, 0) == 0) {
      std::string reste = valeur.substr(maison.size());
      while (!reste.empty() && reste.front() == '/') reste.erase(0, 1);
      chemin = dossier_personnel(env) / reste;
    } else if (!valeur.empty() && valeur.front() == '/') {
      chemin = valeur;
    } else {
      return std::nullopt;
    }
    // A Documents entry pointing at the home folder itself means "not set".
    if (chemin.lexically_normal() == dossier_personnel(env).lexically_normal()) return std::nullopt;
    return chemin;
  }
  return std::nullopt;
}
}  // namespace

fs::path racine_itinerante_par_defaut(const Environnement& env) { return xdg(env, "XDG_CONFIG_HOME", ".config"); }

fs::path racine_locale_par_defaut(const Environnement& env) { return xdg(env, "XDG_DATA_HOME", ".local/share"); }

fs::path dossier_documents(const Environnement& env) {
  if (auto d = documents_de_user_dirs(env)) return *d;
  return dossier_personnel(env) / "Documents";
}

}  // namespace orvalin::platform
