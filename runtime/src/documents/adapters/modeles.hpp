#pragma once
// The layout templates shipped with the runtime (one TOML file per template,
// each a theme given as data) and the theme a document is drawn with.

#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "documents/domain/style.hpp"
#include "documents/domain/theme.hpp"

namespace orvalin::documents::adapters {

// Body size of a slides document.
inline constexpr double TAILLE_DES_DIAPOSITIVES = 14.0;

// Template identifier to theme: `standard` first, then the others in the
// order of their file names.
using Modeles = std::vector<std::pair<std::string, domain::Theme>>;

// A template file that cannot be read or is not valid TOML: a packaging fault.
class ModelesIllisibles : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The templates of one folder, read at the first use and then served from
// memory. A failed read leaves nothing behind: the next use reads again.
class CatalogueDesModeles {
 public:
  explicit CatalogueDesModeles(std::filesystem::path dossier);

  // Throws ModelesIllisibles.
  const Modeles& modeles();
  // Reads the templates now unless done already, so that a later use finds
  // them in memory. A failure is neither kept nor logged: the use that needs
  // the templates reads them again and reports it. True once they are held.
  bool precharger() noexcept;
  // The theme of `style`'s template (`standard` for an unknown one) with the
  // style's overrides; a slides document gets its body size, banded headings
  // and centred column whatever the style chose.
  domain::Theme theme_de(const domain::StyleDocument& style);

 private:
  std::filesystem::path dossier_;
  std::mutex verrou_;
  std::unique_ptr<const Modeles> contenu_;  // set once, guarded by verrou_
};

// The folder `modeles` of the documents data.
std::filesystem::path dossier_des_modeles();

// The catalogue of the shipped templates, for the life of the process.
const Modeles& modeles();
// Reads the shipped templates ahead of their first use (see precharger).
bool precharger_les_modeles() noexcept;
domain::Theme theme_de(const domain::StyleDocument& style);

// Reads the templates of a folder now (ModelesIllisibles on a broken file).
Modeles lire_les_modeles(const std::filesystem::path& dossier);

// A TOML table as the mapping `depuis` reads.
commun::JsonOrdonne toml_en_json(const std::filesystem::path& fichier);

}  // namespace orvalin::documents::adapters
