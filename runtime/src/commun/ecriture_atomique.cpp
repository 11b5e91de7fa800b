/*
 * Replaces a file's content in one step: the bytes go to a temporary file in the target's folder,
 * are synced, then renamed over the target, so a reader finds the old content or the new, never
 * half of it. Leftovers of killed processes are cleared from the folder beforehand. A failed write
 * comes back as an error naming its step, with a full disk told apart by its code. Name
 * reservation works differently: it creates the final file directly and throws when it cannot.
 */
#include "commun/ecriture_atomique.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include "commun/empreinte.hpp"

namespace orvalin::commun {
namespace fs = std::filesystem;

namespace {

Erreur erreur_systeme(const std::string& etape, const fs::path& chemin, int code) {
  return Erreur::de(est_disque_plein(code) ? "disque_plein" : "ecriture_impossible",
                    "écriture de " + chemin.string() + " impossible (" + etape + " : " + std::strerror(code) + ")");
}

// Hexadecimal digits in a temporary name: hex_aleatoire(6).
constexpr std::size_t CHIFFRES_TEMPORAIRES = 12;

// Read from the file clock, so that it compares directly with the modification times of the
// leftovers.
const fs::file_time_type DEBUT_DU_PROCESSUS = fs::file_time_type::clock::now();

bool est_hexadecimal(std::string_view texte) {
  return texte.size() == CHIFFRES_TEMPORAIRES &&
         texte.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// A temporary name of the atomic write: "." + name + ".tmp-" + digits, or the
// caller's prefix, digits and suffix.
bool est_un_reste(std::string_view nom, const std::optional<NomTemporaire>& forme) {
  // The exact length is required first, so the prefix, digits and suffix cannot overlap in a short
  // name.
  if (forme) {
    const std::size_t attendu = forme->prefixe.size() + CHIFFRES_TEMPORAIRES + forme->suffixe.size();
    return nom.size() == attendu && nom.starts_with(forme->prefixe) && nom.ends_with(forme->suffixe) &&
           est_hexadecimal(nom.substr(forme->prefixe.size(), CHIFFRES_TEMPORAIRES));
  }
  constexpr std::string_view marque = ".tmp-";
  // The shortest match has 2 + 5 + 12 = 19 characters, such as ".a.tmp-" and twelve digits; below
  // that, the subtractions that follow could wrap around.
  if (!nom.starts_with('.') || nom.size() < 2 + marque.size() + CHIFFRES_TEMPORAIRES) return false;
  const std::size_t fin_du_nom = nom.size() - CHIFFRES_TEMPORAIRES;
  return nom.substr(fin_du_nom - marque.size(), marque.size()) == marque && est_hexadecimal(nom.substr(fin_du_nom));
}

// A process killed between creating its temporary file and the rename leaves
// that file for good. Only files older than this process go: a younger one
// may belong to a write under way in another process. Each folder (and form
// of name) is looked at once per process.
void retirer_les_restes(const fs::path& dossier, const std::optional<NomTemporaire>& forme) {
  static std::mutex verrou;
  static std::set<std::pair<std::string, std::string>> vus;  // guarded by verrou
  // The line break keeps apart pairs that would join into the same text, such as "ab" with "c" and
  // "a" with "bc".
  const std::string cle_de_forme = forme ? forme->prefixe + "\n" + forme->suffixe : std::string();
  {
    std::lock_guard garde(verrou);
    // The folder is marked before the scan and the lock released, so other threads go on writing
    // without waiting; a scan that fails is not tried again.
    if (!vus.emplace(dossier.string(), cle_de_forme).second) return;
  }
  std::error_code ec;
  for (fs::directory_iterator it(dossier, ec), fin; !ec && it != fin; it.increment(ec)) {
    const std::string nom = it->path().filename().string();
    if (!est_un_reste(nom, forme)) continue;
    std::error_code e;
    if (!it->is_regular_file(e) || it->is_symlink(e)) continue;
    const auto date = it->last_write_time(e);
    // A file whose date cannot be read is kept. Errors here are dropped, since cleaning up must
    // not make the write fail.
    if (!e && date < DEBUT_DU_PROCESSUS) fs::remove(it->path(), e);
  }
}

// Sole owner of a descriptor, closed at the end of the scope. An early fermer() gives the caller
// the result of close, which a destructor could not report.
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
    // Forgotten even when close fails: the number may already be reused by another thread, and a
    // second close would hit that file.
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

// An exhausted quota counts as a full disk too.
bool est_disque_plein(int code_systeme) { return code_systeme == ENOSPC || code_systeme == EDQUOT; }

// Creates the missing folders from the top down, each with mode 0700: with only "a" present,
// "a/b/c" makes "a/b", then "a/b/c". Folders already there keep their mode.
void creer_dossiers_prives(const fs::path& chemin, std::error_code& erreur) {
  erreur.clear();
  if (chemin.empty() || fs::is_directory(chemin, erreur)) return;
  // The test can report an error for a path that is merely missing, which is the ordinary case
  // here.
  erreur.clear();
  if (chemin.has_parent_path() && chemin.parent_path() != chemin) {
    creer_dossiers_prives(chemin.parent_path(), erreur);
    if (erreur) return;
  }
  // EEXIST is accepted because another process may have created the folder since the test.
  if (::mkdir(chemin.c_str(), 0700) != 0 && errno != EEXIST) erreur.assign(errno, std::generic_category());
}

void restreindre_au_proprietaire(const fs::path& dossier, std::error_code& erreur) {
  erreur.clear();
  struct stat etat {};
  if (::lstat(dossier.c_str(), &etat) != 0) {
    erreur.assign(errno, std::generic_category());
    return;
  }
  // A link is never followed: its target is not ours to change.
  if (!S_ISDIR(etat.st_mode) || (etat.st_mode & 077) == 0) return;
  // Clears the group and other bits and keeps the rest: 0755 becomes 0700.
  if (::chmod(dossier.c_str(), etat.st_mode & 07700) != 0) erreur.assign(errno, std::generic_category());
}

Resultat<void> ecrire_atomiquement(const fs::path& chemin, std::string_view contenu,
                                   const AppelsFichier& appels,
                                   const std::optional<NomTemporaire>& nom_temporaire, Droits droits) {
  // A bare file name has an empty parent. The temporary file must share the target's folder, as a
  // rename cannot cross file systems.
  const fs::path dossier = chemin.has_parent_path() ? chemin.parent_path() : fs::path(".");
  std::error_code ec;
  if (droits == Droits::PRIVES)
    creer_dossiers_prives(dossier, ec);
  else
    fs::create_directories(dossier, ec);
  if (ec) return erreur_systeme("création du dossier", chemin, ec.value());
  retirer_les_restes(dossier, nom_temporaire);

  struct stat etat {};
  const bool existe = ::stat(chemin.c_str(), &etat) == 0;
  // The rename would put a plain file in place of a device or pipe, so these are refused before
  // anything is created.
  if (existe && !S_ISREG(etat.st_mode))
    return Erreur::de("ecriture_impossible", chemin.string() + " n'est pas un fichier ordinaire");

  const fs::path temporaire =
      dossier / (nom_temporaire ? nom_temporaire->prefixe + hex_aleatoire(6) + nom_temporaire->suffixe
                                : "." + chemin.filename().string() + ".tmp-" + hex_aleatoire(6));
  // O_EXCL makes a name collision fail instead of truncating another writer's temporary file.
  Descripteur fd(::open(temporaire.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                        droits == Droits::PRIVES ? 0600 : 0666));
  if (fd.get() < 0) return erreur_systeme("création du fichier temporaire", chemin, errno);

  // The error code is passed by value because the close and unlink below may overwrite errno.
  auto abandonner = [&](const std::string& etape, int code) {
    fd.fermer();
    ::unlink(temporaire.c_str());
    return erreur_systeme(etape, chemin, code);
  };

  // An existing file keeps its own mode, whatever `droits` says; that argument only decides for a
  // new file.
  if (existe && ::fchmod(fd.get(), etat.st_mode & 07777) != 0) return abandonner("droits", errno);

  const char* donnees = contenu.data();
  std::size_t reste = contenu.size();
  while (reste > 0) {
    // A write may take only part of the bytes; the loop resumes after those accepted.
    const ssize_t n = appels.ecrire(fd.get(), donnees, reste);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandonner("écriture", errno);
    }
    // Zero bytes written sets no errno and would loop forever, so it is reported as an I/O error.
    if (n == 0) return abandonner("écriture", EIO);
    donnees += n;
    reste -= static_cast<std::size_t>(n);
  }
  // Synced before the rename: otherwise a crash could leave the final name on incomplete content.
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
  // The new content is already in place, so a failure here is not reported.
  if (fd_dossier.get() >= 0) appels.synchroniser(fd_dossier.get());
  return {};
}

Resultat<void> enregistrer_json(const fs::path& chemin, const JsonOrdonne& valeur) {
  return ecrire_atomiquement(chemin, ecrire_json(valeur, FormeJson::stockee()) + "\n");
}

// Creating with O_EXCL tests and takes the name in one step, so two processes cannot get the same
// one. With names 1 and 2 taken, the third is created empty and returned. `nom` must vary with the
// number, or a taken name would be retried endlessly.
fs::path reserver_un_nom(const fs::path& dossier, const std::function<std::string(int)>& nom, const std::string& quoi,
                         const std::function<bool(int)>& libre) {
  for (int n = 1;; ++n) {
    if (libre && !libre(n)) continue;
    const fs::path chemin = dossier / nom(n);
    const int fd = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return chemin;
    }
    if (errno != EEXIST) throw fs::filesystem_error(quoi, chemin, std::error_code(errno, std::generic_category()));
  }
}

}  // namespace orvalin::commun
