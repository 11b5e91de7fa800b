#pragma once
// Notebook files: one JSON Lines file per notebook, always rewritten whole,
// and the collection of them under the `memoire` folder.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "memory/domain/notes.hpp"

namespace orvalin::memory::adapters {

using domain::EntreeMemoire;

// The single notebook of a runtime without a team.
inline constexpr std::string_view COMMUN = "carnet.jsonl";
// The file name (without ".jsonl") of a former project's memberless notebook.
inline constexpr std::string_view SANS_MEMBRE = "agent";
// Former copies of the single notebook, deleted by the split.
inline constexpr std::string_view COPIES_D_AVANT = "carnet.avant-0077*.jsonl";

// One notebook file. Every operation reads the file again; one lock (per file,
// see Carnets) serialises every read and read-modify-write.
class Carnet {
 public:
  explicit Carnet(std::filesystem::path fichier) : fichier_(std::move(fichier)) {}
  Carnet(const Carnet&) = delete;
  Carnet& operator=(const Carnet&) = delete;

  const std::filesystem::path& fichier() const { return fichier_; }

  // Throws CarnetIllisible for a line that does not read as a note; empty when
  // the file does not exist.
  std::vector<EntreeMemoire> entrees() const;
  EntreeMemoire noter(const std::string& texte, const std::optional<std::string>& cle = std::nullopt,
                      const std::string& provenance = {}, const std::vector<std::string>& sources_tierces = {});
  // Appends notes from another notebook as they are, skipping ids already present.
  void reprendre(const std::vector<EntreeMemoire>& entrees);
  bool effacer(const std::string& identifiant);
  std::vector<EntreeMemoire> a_servir(const std::string& demande) const;

 private:
  std::vector<EntreeMemoire> lire() const;  // under verrou_
  void ecrire(const std::vector<EntreeMemoire>& entrees) const;  // under verrou_

  std::filesystem::path fichier_;
  mutable std::mutex verrou_;
};

struct CarnetDuPoste {
  std::optional<std::string> agent;
  std::optional<std::string> projet;
  std::size_t notes = 0;
};

// An id that cannot name a notebook: "identifiant de carnet invalide : '<id>'".
class IdentifiantDeCarnetInvalide : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

class Carnets {
 public:
  explicit Carnets(std::filesystem::path racine) : racine_(std::move(racine)) {}

  const std::filesystem::path& racine() const { return racine_; }
  std::shared_ptr<Carnet> commun();
  // The member's notebook in the project (the memberless one without a
  // member), else the member's own, else the single notebook. Throws
  // IdentifiantDeCarnetInvalide.
  std::shared_ptr<Carnet> de(const std::optional<std::string>& agent,
                             const std::optional<std::string>& projet = std::nullopt);
  // The single notebook when it exists, the members' by file name, then the
  // projects' by path; names outside the identifier rule are skipped.
  std::vector<CarnetDuPoste> lister();
  // The one-time split of the single notebook among members; throws
  // std::runtime_error when a moved note is missing afterwards (the single
  // notebook is then kept, and the next split doubles nothing).
  std::map<std::string, std::size_t> ranger_le_commun(
      const std::function<std::string(const EntreeMemoire&)>& auteur);

 private:
  std::shared_ptr<Carnet> ouvrir(const std::filesystem::path& fichier);

  std::filesystem::path racine_;
  std::mutex verrou_;
  std::map<std::filesystem::path, std::shared_ptr<Carnet>> ouverts_;  // guarded by verrou_
};

}  // namespace orvalin::memory::adapters
