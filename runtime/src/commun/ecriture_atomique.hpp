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

// Writes `contenu` to `chemin` atomically. Missing parent folders are created.
// A replaced file keeps its permission bits; a new one follows the umask.
Resultat<void> ecrire_atomiquement(const std::filesystem::path& chemin, std::string_view contenu,
                                   const AppelsFichier& appels = AppelsFichier::du_systeme(),
                                   const std::optional<NomTemporaire>& nom_temporaire = std::nullopt);

// Stored JSON: UTF-8 (not ASCII-escaped), the record's field order, indented,
// ending with a line feed; written atomically.
Resultat<void> enregistrer_json(const std::filesystem::path& chemin, const JsonOrdonne& valeur);

}  // namespace orvalin::commun
