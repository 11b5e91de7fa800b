// Opening and showing files on a freedesktop system. xdg-open is started with
// an argument vector and detached through a double fork, so that the runtime
// neither waits for the application nor leaves a zombie. Showing goes through
// the file manager's D-Bus interface, with a short time-out: a desktop without
// a file manager answering it gets the folder opened instead.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/bureau.hpp"
#include "platform/modules.hpp"
#include "platform/ouverture.hpp"
#include "platform/xdg_open.hpp"

namespace orvalin::platform {
namespace {

namespace fs = std::filesystem;

std::mutex verrou_crochet;
CrochetDOuverture crochet;  // guarded by verrou_crochet

CrochetDOuverture crochet_actuel() {
  std::lock_guard verrou(verrou_crochet);
  return crochet;
}

bool lancer_xdg_open(const fs::path& cible) { return detail::lancer_xdg_open(cible.string()); }

fs::path dossier_de(const fs::path& chemin) {
  const fs::path parent = chemin.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

// The file manager is reached through the desktop session's module; without
// it (or without a bus) the caller opens the folder.
bool appeler_show_items(const fs::path& chemin) {
  auto session = module<SessionDeBureau>("bureau");
  if (!session) {
    commun::journal("orvalin.platform")->warn("{}", session.erreur().message);
    return false;
  }
  return (*session)->montrer_l_element(chemin);
}

}  // namespace

bool lance_du_code(const fs::path& chemin) {
  std::string extension = chemin.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".desktop" || extension == ".sh" || extension == ".appimage" || extension == ".run") return true;
  struct stat etat {};
  if (::stat(chemin.c_str(), &etat) != 0) return false;
  return S_ISREG(etat.st_mode) && (etat.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

bool ouvrir_avec_l_application(const fs::path& chemin) {
  std::error_code erreur;
  const bool dossier = fs::is_directory(chemin, erreur);
  const fs::path cible = !dossier && lance_du_code(chemin) ? dossier_de(chemin) : chemin;
  if (auto remplacant = crochet_actuel()) return remplacant(Geste::OUVRIR, cible);
  return lancer_xdg_open(cible);
}

bool montrer_dans_le_gestionnaire(const fs::path& chemin) {
  if (auto remplacant = crochet_actuel()) return remplacant(Geste::MONTRER, chemin);
  if (appeler_show_items(chemin)) return true;
  // The fallback opens the folder that holds it, never the item: a program is
  // not run.
  return lancer_xdg_open(dossier_de(chemin));
}

CrochetDOuverture remplacer_l_ouvreur_de_fichiers(CrochetDOuverture nouveau) {
  std::lock_guard verrou(verrou_crochet);
  auto ancien = std::move(crochet);
  crochet = std::move(nouveau);
  return ancien;
}

}  // namespace orvalin::platform
