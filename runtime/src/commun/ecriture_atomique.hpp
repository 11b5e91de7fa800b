#pragma once
// Whole-file writes that never leave a half-written file: a temporary file in
// the same folder is written, flushed to disk and renamed over the target, and
// the folder itself is flushed. On any failure the old content stays whole.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commun/json.hpp"
#include "commun/resultat.hpp"

namespace orvalin::commun {

// The system calls the write goes through; tests replace them to inject failures.
struct AppelsFichier {
  std::function<ssize_t(int, const void*, std::size_t)> ecrire;
  std::function<int(int)> synchroniser;
  std::function<int(const char*, const char*)> renommer;

  static const AppelsFichier& du_systeme();
};

// How the temporary file beside the target is named: `prefixe`, random
// hexadecimal digits, `suffixe`. Without one: "." + the target's name + ".tmp-"
// and the digits.
struct NomTemporaire {
  std::string prefixe;
  std::string suffixe;
};

// Who may read what a write creates.
enum class Droits {
  SELON_LE_MASQUE,  // new files 0666 and folders 0777, less the umask
  PRIVES,           // the user's data: new files 0600, new folders 0700
};

// Writes `contenu` to `chemin` atomically. Missing parent folders are created.
// A replaced file keeps its permission bits; a new one gets those of `droits`.
// The first write of the process in a folder removes the temporary files that
// an earlier process left there when it died mid-write.
// A failure for want of space has the code "disque_plein".
Resultat<void> ecrire_atomiquement(const std::filesystem::path& chemin, std::string_view contenu,
                                   const AppelsFichier& appels = AppelsFichier::du_systeme(),
                                   const std::optional<NomTemporaire>& nom_temporaire = std::nullopt,
                                   Droits droits = Droits::SELON_LE_MASQUE);

// Creates the missing folders of `chemin`, each owner-only (0700); folders
// that exist keep their bits.
void creer_dossiers_prives(const std::filesystem::path& chemin, std::error_code& erreur);

// Restricts an existing folder to its owner (0700), its content untouched.
void restreindre_au_proprietaire(const std::filesystem::path& dossier, std::error_code& erreur);

// The first path `dossier / nom(n)`, n = 1, 2…, that an exclusive create
// takes, whose rank `libre` (when given) does not refuse first: the empty file
// created holds the name, even against another process, until the content is
// renamed over it. Throws std::filesystem::filesystem_error (`quoi` its
// message) on any failure but a name taken.
std::filesystem::path reserver_un_nom(const std::filesystem::path& dossier,
                                      const std::function<std::string(int)>& nom, const std::string& quoi,
                                      const std::function<bool(int)>& libre = {});

// True for the system error codes that mean the disk (or the user's quota) is full.
bool est_disque_plein(int code_systeme);

// Stored JSON: UTF-8 (not ASCII-escaped), the record's field order, indented,
// ending with a line feed; written atomically.
Resultat<void> enregistrer_json(const std::filesystem::path& chemin, const JsonOrdonne& valeur);

}  // namespace orvalin::commun
