#pragma once
// The profile's common files: files and folders the user keeps by reference
// and that every conversation may read, listed in fichiers-communs.json.

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/kernel.hpp"

namespace orvalin::spaces::adapters {

inline constexpr int VERSION_DES_COMMUNS = 1;
inline constexpr std::size_t ENTREES_MAX = 200;

struct RefusDeCommun {
  std::string name;
  std::string reason;
};

struct AjoutDeCommuns {
  std::vector<std::string> ajoutes;  // paths
  std::vector<RefusDeCommun> refus;
};

class DepotFichiersCommuns {
 public:
  explicit DepotFichiersCommuns(std::filesystem::path fichier);

  // Every entry (an object; the store relies on its `path` alone), in stored order.
  std::vector<commun::JsonOrdonne> entrees() const;
  std::vector<commun::JsonOrdonne> presentes() const;
  std::vector<std::string> introuvables() const;
  // Entries already checked for dropping; one with a listed path is skipped.
  // Throws std::runtime_error when the file cannot be written (or a damaged one
  // cannot be set aside first).
  AjoutDeCommuns ajouter(const std::vector<commun::JsonOrdonne>& nouvelles);
  bool retirer(const std::string& chemin);

  const std::filesystem::path& fichier() const { return fichier_; }

 private:
  struct Lecture {
    std::vector<commun::JsonOrdonne> entrees;
    bool abime = false;
  };
  Lecture lire() const;
  void ecrire(const Lecture& lu, const std::vector<commun::JsonOrdonne>& entrees) const;

  std::filesystem::path fichier_;
  mutable std::mutex verrou_;
};

// The regular files the profile shows from its common entries: each common
// file, then the files directly inside each common folder (in name order).
// Links inside a folder are not followed.
std::vector<std::filesystem::path> fichiers_du_profil(const std::vector<commun::JsonOrdonne>& entrees);

// None or one user message: the common entries and the agent's own entries
// that still exist, as quoted data.
std::vector<kernel::Message> contexte_des_fichiers_communs(const std::vector<commun::JsonOrdonne>& communs,
                                                           const std::vector<commun::JsonOrdonne>& propres);

}  // namespace orvalin::spaces::adapters
