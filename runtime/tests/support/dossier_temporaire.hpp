#pragma once
#include <filesystem>
#include <string>

namespace orvalin::tests {

// A fresh folder under the system's temporary folder, removed with its content.
class DossierTemporaire {
 public:
  DossierTemporaire();
  ~DossierTemporaire();
  DossierTemporaire(const DossierTemporaire&) = delete;
  DossierTemporaire& operator=(const DossierTemporaire&) = delete;

  const std::filesystem::path& chemin() const { return chemin_; }
  std::filesystem::path operator/(const std::filesystem::path& p) const { return chemin_ / p; }

 private:
  std::filesystem::path chemin_;
};

// Whole content of a file ("" when it cannot be read).
std::string lire_fichier(const std::filesystem::path& chemin);
// Writes a file, creating its folders.
void ecrire_fichier(const std::filesystem::path& chemin, const std::string& contenu);

}  // namespace orvalin::tests
