// Opening an address in the user's browser. xdg-open is started directly with
// an argument vector (no shell reads the address) and detached through a
// double fork, so the runtime neither waits for the browser nor leaves a
// zombie; a close-on-exec pipe tells whether the exec itself succeeded.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/navigateur.hpp"
#include "platform/xdg_open.hpp"

namespace orvalin::platform {
namespace {

std::mutex verrou_du_crochet_navigateur;
OuvreurDeNavigateur crochet_navigateur;  // guarded by verrou_du_crochet_navigateur

bool adresse_https(const std::string& adresse) {
  if (adresse.size() <= 8 || adresse.size() > 8192) return false;
  std::string debut = adresse.substr(0, 8);
  for (auto& c : debut) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (debut != "https://") return false;
  for (unsigned char c : adresse)
    if (c <= 0x20 || c == 0x7f) return false;
  return true;
}

// The first executable `nom` on PATH, resolved before forking.
}  // namespace

bool ouvrir_dans_le_navigateur(const std::string& adresse) {
  if (!adresse_https(adresse)) return false;
  OuvreurDeNavigateur remplacant;
  {
    std::lock_guard verrou(verrou_du_crochet_navigateur);
    remplacant = crochet_navigateur;
  }
  if (remplacant) return remplacant(adresse);
  return detail::lancer_xdg_open(adresse);
}

OuvreurDeNavigateur remplacer_l_ouvreur_de_navigateur(OuvreurDeNavigateur nouveau) {
  std::lock_guard verrou(verrou_du_crochet_navigateur);
  auto ancien = std::move(crochet_navigateur);
  crochet_navigateur = std::move(nouveau);
  return ancien;
}

}  // namespace orvalin::platform
