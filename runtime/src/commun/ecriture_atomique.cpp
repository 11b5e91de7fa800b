#include "commun/ecriture_atomique.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "commun/empreinte.hpp"

namespace orvalin::commun {
namespace fs = std::filesystem;

namespace {

Erreur erreur_systeme(const std::string& etape, const fs::path& chemin, int code) {
  return Erreur::de("ecriture_impossible", "écriture de " + chemin.string() + " impossible (" +
                                                etape + " : " + std::strerror(code) + ")");
}

class Descripteur {
 public:
  explicit Descripteur(int fd) : fd_(fd) {}
  ~Descripteur() { fermer(); }
  Descripteur(const Descripteur&) = delete;
  Descripteur& operator=(const Descripteur&) = delete;
  int get() const { return fd_; }
  int fermer() {
    if (fd_ < 0) return 0;
    const int r = ::close(fd_);
    fd_ = -1;
    return r;
  }

 private:
  int fd_;
};

}  // namespace

const AppelsFichier& AppelsFichier::du_systeme() {
  static const AppelsFichier appels{
      [](int fd, const void* donnees, std::size_t n) { return ::write(fd, donnees, n); },
      [](int fd) { return ::fsync(fd); },
      [](const char* de, const char* vers) { return ::rename(de, vers); },
  };
  return appels;
}

Resultat<void> ecrire_atomiquement(const fs::path& chemin, std::string_view contenu,
                                   const AppelsFichier& appels,
                                   const std::optional<NomTemporaire>& nom_temporaire) {
  const fs::path dossier = chemin.has_parent_path() ? chemin.parent_path() : fs::path(".");
  std::error_code ec;
  fs::create_directories(dossier, ec);
  if (ec) return erreur_systeme("création du dossier", chemin, ec.value());

  struct stat etat {};
  const bool existe = ::stat(chemin.c_str(), &etat) == 0;
  if (existe && !S_ISREG(etat.st_mode))
    return Erreur::de("ecriture_impossible", chemin.string() + " n'est pas un fichier ordinaire");

  const fs::path temporaire =
      dossier / (nom_temporaire ? nom_temporaire->prefixe + hex_aleatoire(6) + nom_temporaire->suffixe
                                : "." + chemin.filename().string() + ".tmp-" + hex_aleatoire(6));
  Descripteur fd(::open(temporaire.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (fd.get() < 0) return erreur_systeme("création du fichier temporaire", chemin, errno);

  auto abandonner = [&](const std::string& etape, int code) {
    fd.fermer();
    ::unlink(temporaire.c_str());
    return erreur_systeme(etape, chemin, code);
  };

  if (existe && ::fchmod(fd.get(), etat.st_mode & 07777) != 0) return abandonner("droits", errno);

  const char* donnees = contenu.data();
  std::size_t reste = contenu.size();
  while (reste > 0) {
    const ssize_t n = appels.ecrire(fd.get(), donnees, reste);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandonner("écriture", errno);
    }
    if (n == 0) return abandonner("écriture", EIO);
    donnees += n;
    reste -= static_cast<std::size_t>(n);
  }
  if (appels.synchroniser(fd.get()) != 0) return abandonner("synchronisation", errno);
  if (fd.fermer() != 0) {
    const int code = errno;
    ::unlink(temporaire.c_str());
    return erreur_systeme("fermeture", chemin, code);
  }
  if (appels.renommer(temporaire.c_str(), chemin.c_str()) != 0) {
    const int code = errno;
    ::unlink(temporaire.c_str());
    return erreur_systeme("renommage", chemin, code);
  }
  // The rename is only durable once the folder entry itself reaches the disk.
  Descripteur fd_dossier(::open(dossier.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd_dossier.get() >= 0) appels.synchroniser(fd_dossier.get());
  return {};
}

Resultat<void> enregistrer_json(const fs::path& chemin, const JsonOrdonne& valeur) {
  return ecrire_atomiquement(chemin, ecrire_json(valeur, FormeJson::stockee()) + "\n");
}

}  // namespace orvalin::commun
