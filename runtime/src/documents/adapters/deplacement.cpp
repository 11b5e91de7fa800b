/*
 * Moves a file by renaming it, and falls back to a copy followed by a removal when the system
 * reports two different file systems. System error codes become one of two error codes, with both
 * paths in the message. The grouped move runs any mover over its pairs and uses the same mover,
 * arguments swapped, to undo.
 */
#include "documents/adapters/deplacement.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace orvalin::documents::adapters {

namespace fs = std::filesystem;

namespace {

commun::Erreur erreur_du_systeme(int code, const fs::path& source, const fs::path& destination) {
  const bool refus = code == EACCES || code == EPERM || code == EBUSY;
  return commun::Erreur::de(std::string(refus ? DEPLACEMENT_REFUSE : DEPLACEMENT_IMPOSSIBLE),
                            source.string() + " → " + destination.string() + " : " + std::strerror(code));
}

// The copy half of a move across file systems.
commun::Resultat<void> copier_puis_retirer(const fs::path& source, const fs::path& destination) {
  std::ifstream entree(source, std::ios::binary);
  // The stream may fail without setting errno, in which case a missing file is reported.
  if (!entree) return erreur_du_systeme(errno != 0 ? errno : ENOENT, source, destination);
  std::ostringstream contenu;
  // The whole file is held in memory. An empty one sets the failbit of contenu, not the badbit of
  // entree tested next, so it still moves.
  contenu << entree.rdbuf();
  if (entree.bad()) return erreur_du_systeme(EIO, source, destination);
  entree.close();
  // Written beside its destination, flushed and renamed in one step.
  if (auto ecrit = commun::ecrire_atomiquement(destination, contenu.str()); !ecrit)
    return commun::Erreur::de(std::string(DEPLACEMENT_IMPOSSIBLE), ecrit.erreur().message);
  std::error_code ec;
  // Must come before the removal, since the mode is read from the source. A failure here does not
  // stop the move: ec is overwritten by the next call.
  fs::permissions(destination, fs::status(source, ec).permissions(), ec);
  if (!fs::remove(source, ec) || ec) {
    std::error_code ignore;
    fs::remove(destination, ignore);
    // remove can return false with no error when there was nothing to remove; ENOENT stands in for
    // the absent code.
    return erreur_du_systeme(ec ? ec.value() : ENOENT, source, destination);
  }
  return {};
}

}  // namespace

commun::Resultat<void> deplacer_un_fichier(const fs::path& source, const fs::path& destination,
                                           const commun::AppelsFichier& appels) {
  errno = 0;
  if (appels.renommer(source.c_str(), destination.c_str()) == 0) return {};
  // Saved at once, before another call can change errno.
  const int code = errno;
  if (code == EXDEV) return copier_puis_retirer(source, destination);
  return erreur_du_systeme(code, source, destination);
}

commun::Resultat<void> deplacer_ensemble(const std::vector<std::pair<fs::path, fs::path>>& paires,
                                         const Deplaceur& deplaceur) {
  for (std::size_t i = 0; i < paires.size(); ++i) {
    auto deplace = deplaceur(paires[i].first, paires[i].second);
    if (deplace) continue;
    // Starts from the pair before the failed one: if the third fails, the second goes back, then
    // the first. Results are dropped so that the caller receives the original failure.
    for (std::size_t j = i; j-- > 0;) (void)deplaceur(paires[j].second, paires[j].first);
    return std::move(deplace).erreur();
  }
  return {};
}

}  // namespace orvalin::documents::adapters
