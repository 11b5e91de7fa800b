// The file stand-in for the credential store, for sessions without a bus.
// Each entry is one file readable by its owner only, in a folder that only its
// owner may enter. A secret is never rewritten in place: each write makes a
// fresh owner-only file (O_EXCL, so nothing planted beforehand is reused) and
// renames it over the entry, so a reader sees the old secret or the new one,
// and the permissions never pass through a wider state.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "commun/commun.hpp"
#include "platform/trousseau.hpp"

namespace orvalin::platform {
namespace {

namespace fs = std::filesystem;
using commun::Erreur;
using commun::Resultat;

constexpr std::size_t TAILLE_MAX = 64 * 1024;
constexpr const char* PREFIXE_TEMPORAIRE = ".tmp-";

Erreur erreur_systeme(const char* quoi) {
  return Erreur::de("trousseau_inaccessible",
                    std::string("trousseau local : ") + quoi + " (" + std::strerror(errno) + ")");
}

// A name safe for any file system: letters, digits, '_' and '-' as themselves,
// every other byte as %XX, and '.' between the two parts.
std::string echapper(const std::string& texte) {
  static const char* chiffres = "0123456789ABCDEF";
  std::string s;
  for (unsigned char c : texte) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
        c == '-') {
      s += static_cast<char>(c);
    } else {
      s += '%';
      s += chiffres[c >> 4];
      s += chiffres[c & 15];
    }
  }
  return s;
}

class TrousseauFichier final : public Trousseau {
 public:
  explicit TrousseauFichier(fs::path dossier) : dossier_(std::move(dossier)) {}

  Resultat<std::optional<std::string>> get_password(const std::string& service,
                                                    const std::string& compte) override {
    std::lock_guard verrou(verrou_);
    // Reading leaves no trace: a store never written holds nothing.
    if (!dossier_present()) return std::optional<std::string>{};
    ESSAYER(preparer_le_dossier());
    const auto chemin = dossier_ / nom(service, compte);
    const int fd = ::open(chemin.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) return std::optional<std::string>{};
      return erreur_systeme("lecture impossible");
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0 || static_cast<std::size_t>(st.st_size) > TAILLE_MAX) {
      ::close(fd);
      return Erreur::de("trousseau_inaccessible",
                        "trousseau local : une entrée n'est pas privée à ce compte");
    }
    std::string secret;
    char tampon[4096];
    for (;;) {
      const ssize_t n = ::read(fd, tampon, sizeof tampon);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ::close(fd);
        return erreur_systeme("lecture impossible");
      }
      if (n == 0) break;
      secret.append(tampon, static_cast<std::size_t>(n));
      if (secret.size() > TAILLE_MAX) break;
    }
    ::close(fd);
    return std::optional<std::string>(std::move(secret));
  }

  Resultat<void> set_password(const std::string& service, const std::string& compte,
                              const std::string& secret) override {
    if (secret.size() > TAILLE_MAX)
      return Erreur::de("trousseau_inaccessible", "trousseau local : secret trop long");
    std::lock_guard verrou(verrou_);
    ESSAYER(preparer_le_dossier());
    const auto cible = dossier_ / nom(service, compte);
    const auto temporaire = dossier_ / (PREFIXE_TEMPORAIRE + commun::hex_aleatoire(12));
    const int fd =
        ::open(temporaire.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return erreur_systeme("création impossible");
    auto abandonner = [&](const char* quoi) {
      Erreur e = erreur_systeme(quoi);
      ::close(fd);
      ::unlink(temporaire.c_str());
      return e;
    };
    // The umask may only have narrowed the mode; make it exactly owner-only.
    if (::fchmod(fd, 0600) != 0) return abandonner("droits impossibles à fixer");
    std::size_t ecrit = 0;
    while (ecrit < secret.size()) {
      const ssize_t n = ::write(fd, secret.data() + ecrit, secret.size() - ecrit);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return abandonner("écriture impossible");
      ecrit += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return abandonner("écriture impossible");
    if (::close(fd) != 0) {
      Erreur e = erreur_systeme("écriture impossible");
      ::unlink(temporaire.c_str());
      return e;
    }
    if (::rename(temporaire.c_str(), cible.c_str()) != 0) {
      Erreur e = erreur_systeme("remplacement impossible");
      ::unlink(temporaire.c_str());
      return e;
    }
    synchroniser_le_dossier();
    return {};
  }

  Resultat<void> delete_password(const std::string& service, const std::string& compte) override {
    std::lock_guard verrou(verrou_);
    if (!dossier_present()) return Erreur::de(SECRET_ABSENT, "trousseau local : entrée absente");
    ESSAYER(preparer_le_dossier());
    const auto chemin = dossier_ / nom(service, compte);
    if (::unlink(chemin.c_str()) != 0) {
      if (errno == ENOENT) return Erreur::de(SECRET_ABSENT, "trousseau local : entrée absente");
      return erreur_systeme("suppression impossible");
    }
    synchroniser_le_dossier();
    return {};
  }

 private:
  static std::string nom(const std::string& service, const std::string& compte) {
    return echapper(service) + "." + echapper(compte);
  }

  bool dossier_present() const {
    struct stat st {};
    return ::lstat(dossier_.c_str(), &st) == 0 || errno != ENOENT;
  }

  // The folder must be a real folder of ours that nobody else may enter; a
  // folder found wider is narrowed, never used as it is.
  Resultat<void> preparer_le_dossier() {
    if (::mkdir(dossier_.c_str(), 0700) != 0 && errno != EEXIST) {
      if (errno != ENOENT) return erreur_systeme("dossier impossible à créer");
      std::error_code ec;
      fs::create_directories(dossier_.parent_path(), ec);
      if (::mkdir(dossier_.c_str(), 0700) != 0 && errno != EEXIST)
        return erreur_systeme("dossier impossible à créer");
    }
    struct stat st {};
    if (::lstat(dossier_.c_str(), &st) != 0) return erreur_systeme("dossier illisible");
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
      return Erreur::de("trousseau_inaccessible",
                        "trousseau local : le dossier n'appartient pas à ce compte");
    if ((st.st_mode & 077) != 0 && ::chmod(dossier_.c_str(), 0700) != 0)
      return erreur_systeme("dossier impossible à protéger");
    return {};
  }

  void synchroniser_le_dossier() {
    const int fd = ::open(dossier_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
  }

  const fs::path dossier_;
  std::mutex verrou_;  // serialises the entries' reads and replacements within the process
};

}  // namespace

std::shared_ptr<Trousseau> trousseau_fichier(const std::filesystem::path& dossier) {
  return std::make_shared<TrousseauFichier>(dossier);
}

std::filesystem::path dossier_du_trousseau_local(const std::filesystem::path& racine_locale) {
  return racine_locale / "trousseau";
}

}  // namespace orvalin::platform
