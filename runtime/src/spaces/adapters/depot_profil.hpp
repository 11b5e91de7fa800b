#pragma once
// The store of a profile folder: profil.json and the company's own files in
// pieces/. Every read of the profile goes to disk; one lock serialises the
// switch of folder and every read-modify-write of profil.json.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/kernel.hpp"
#include "spaces/domain/profil.hpp"

namespace orvalin::spaces::adapters {

// A file of the profile.
struct Piece {
  std::string name;
  std::string path;
  std::uintmax_t size = 0;
};

class DepotProfil {
 public:
  // The workspace's own files, as paths (by default none).
  using FichiersDeLEspace = std::function<std::vector<std::filesystem::path>()>;
  // File name → description, for the images it could describe.
  using Decrire = std::function<std::map<std::string, std::string>(const std::vector<std::filesystem::path>&)>;

  explicit DepotProfil(std::filesystem::path dossier,
                       std::uintmax_t octets_max_par_piece = domain::OCTETS_MAX_PAR_PIECE,
                       FichiersDeLEspace fichiers_de_l_espace = {});

  void basculer(std::filesystem::path dossier, FichiersDeLEspace fichiers_de_l_espace = {});
  std::filesystem::path dossier() const;
  std::filesystem::path dossier_des_pieces() const;

  // The stored profile (the empty one when the file is missing, unreadable or invalid).
  domain::ProfilEntreprise profil() const;
  // Its JSON form.
  commun::JsonOrdonne lire() const;
  // Validates and replaces the profile, dating the changed sections with
  // `aujourd_hui` (ISO date; default today). Throws domain::ProfilInvalide, or
  // std::runtime_error when the file cannot be written.
  commun::JsonOrdonne ecrire(const commun::Json& donnees, const std::optional<std::string>& aujourd_hui = std::nullopt);
  // Stores a profile as given, dates included.
  void remplacer(const commun::Json& donnees);

  std::vector<Piece> pieces() const;
  // Has the undescribed images described (outside the lock) and merges the
  // new descriptions under it; returns the names newly described, sorted.
  std::vector<std::string> decrire_images(const Decrire& decrire);
  // One French refusal per file refused.
  std::vector<std::string> ajouter_pieces(const std::vector<std::string>& chemins);
  bool retirer_piece(const std::string& nom);
  bool vide() const;
  std::string texte() const;

 private:
  enum class Lecture { ABSENT, LU, ABIME };
  std::pair<Lecture, domain::ProfilEntreprise> lire_le_fichier(const std::filesystem::path& fichier) const;
  // Under the lock: writes the profile, the damaged file set aside first.
  void enregistrer(const std::filesystem::path& fichier, Lecture lecture, const domain::ProfilEntreprise& profil);

  mutable std::mutex verrou_;
  std::filesystem::path dossier_;
  std::uintmax_t octets_max_par_piece_;
  FichiersDeLEspace fichiers_de_l_espace_;
};

// The profile's image files with a description, as (path, description stripped).
std::vector<std::pair<std::string, std::string>> images_decrites(const DepotProfil& depot);
// The start messages of a run: the profile as quoted data, or the advisory.
std::vector<kernel::Message> contexte_du_profil(const DepotProfil& depot);

// Today's local date, ISO 8601 (year-month-day).
std::string date_du_jour();

}  // namespace orvalin::spaces::adapters
