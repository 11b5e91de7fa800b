#include "kernel/adapters/chemins.hpp"

#include "commun/commun.hpp"

#include <sys/stat.h>

#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace orvalin::kernel::adapters {
namespace {

// Beyond this many links in one path (a loop), the rest is taken as written.
constexpr int LIENS_MAX = 40;

}  // namespace

std::filesystem::path resoudre(const std::filesystem::path& chemin) {
  namespace fs = std::filesystem;
  std::error_code erreur;
  fs::path absolu = chemin;
  if (!absolu.is_absolute()) {
    const fs::path courant = fs::current_path(erreur);
    absolu = (erreur ? fs::path("/") : courant) / chemin;
  }

  // Walked one component at a time so that a link found in an existing ancestor
  // is followed before any ".." that comes after it, as the system would: the
  // ".." then climbs from the link's target, not lexically from the link.
  const fs::path relatif = absolu.relative_path();
  std::deque<fs::path> reste(relatif.begin(), relatif.end());
  const fs::path racine = absolu.root_path().empty() ? fs::path("/") : absolu.root_path();
  fs::path resolu = racine;
  int liens = 0;
  while (!reste.empty()) {
    const fs::path composant = std::move(reste.front());
    reste.pop_front();
    if (composant.empty() || composant == ".") continue;
    if (composant == "..") {
      resolu = resolu.parent_path();
      continue;
    }
    fs::path candidat = resolu / composant;
    struct stat etat {};
    if (liens < LIENS_MAX && ::lstat(candidat.c_str(), &etat) == 0 && S_ISLNK(etat.st_mode)) {
      const fs::path cible = fs::read_symlink(candidat, erreur);
      if (!erreur) {
        ++liens;
        const fs::path cible_relative = cible.relative_path();
        reste.insert(reste.begin(), cible_relative.begin(), cible_relative.end());
        if (cible.is_absolute()) resolu = racine;
        continue;
      }
    }
    // A missing component (and all below it) is kept as written.
    resolu = std::move(candidat);
  }
  return resolu;
}

std::optional<std::string> empreinte_du_fichier(const std::filesystem::path& chemin) {
  std::ifstream flux(chemin, std::ios::binary);
  if (!flux) return std::nullopt;
  const std::string octets{std::istreambuf_iterator<char>(flux), std::istreambuf_iterator<char>()};
  if (flux.bad()) return std::nullopt;
  return commun::sha256_hex(octets);
}

}  // namespace orvalin::kernel::adapters
