#include "commun/fichier_abime.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "commun/horodatage.hpp"
#include "commun/journal.hpp"

namespace orvalin::commun {

namespace {

std::string raison_systeme(int code) { return std::strerror(code); }

FichierLu lire(const std::filesystem::path& chemin, std::size_t octets_max, bool tronquer) {
  FichierLu lu;
  // O_NONBLOCK: a FIFO in the file's place must not hold the caller (and its lock).
  const int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    const int code = errno;
    if (code == ENOENT) return lu;
    lu.etat = EtatDuFichier::ILLISIBLE;
    lu.raison = raison_systeme(code);
    return lu;
  }
  struct stat etat {};
  lu.etat = EtatDuFichier::ILLISIBLE;
  if (::fstat(fd, &etat) != 0) {
    lu.raison = raison_systeme(errno);
  } else if (!S_ISREG(etat.st_mode)) {
    lu.raison = "pas un fichier ordinaire";
  } else if (!tronquer && static_cast<std::size_t>(etat.st_size) > octets_max) {
    lu.raison = "trop volumineux";
  } else {
    // Read to the end rather than trusting the size: a file may grow meanwhile.
    std::string contenu;
    contenu.reserve(tronquer ? std::min(octets_max, static_cast<std::size_t>(etat.st_size))
                             : static_cast<std::size_t>(etat.st_size));
    char tampon[65536];
    bool echec = false;
    for (;;) {
      const ssize_t n = ::read(fd, tampon, sizeof tampon);
      if (n < 0) {
        if (errno == EINTR) continue;
        lu.raison = raison_systeme(errno);
        echec = true;
        break;
      }
      if (n == 0) break;
      contenu.append(tampon, static_cast<std::size_t>(n));
      if (tronquer && contenu.size() >= octets_max) {
        contenu.resize(octets_max);
        break;
      }
      if (contenu.size() > octets_max) {
        lu.raison = "trop volumineux";
        echec = true;
        break;
      }
    }
    if (!echec) {
      lu.etat = EtatDuFichier::LU;
      lu.contenu = std::move(contenu);
    }
  }
  ::close(fd);
  return lu;
}

}  // namespace

FichierLu lire_fichier_entier(const std::filesystem::path& chemin, std::size_t octets_max) {
  return lire(chemin, octets_max, false);
}

FichierLu lire_debut_du_fichier(const std::filesystem::path& chemin, std::size_t octets) {
  return lire(chemin, octets, true);
}

Resultat<std::filesystem::path> mettre_de_cote(const std::filesystem::path& chemin) {
  std::string date = horodatage_utc(std::chrono::system_clock::now());
  for (char& c : date)
    if (c == ':') c = '-';
  const std::string nom = chemin.filename().string();
  const std::filesystem::path cote = chemin.parent_path() / (nom + ".abime-" + date);
  std::error_code ec;
  std::filesystem::rename(chemin, cote, ec);
  if (ec) {
    journal("orvalin.commun")->warn("{} abîmé et impossible à mettre de côté : {}", nom, ec.message());
    return Erreur::de("mise_de_cote", nom + " est abîmé et n'a pas pu être mis de côté : " + ec.message());
  }
  journal("orvalin.commun")->warn("{} abîmé : mis de côté sous {}", nom, cote.filename().string());
  return cote;
}

}  // namespace orvalin::commun
