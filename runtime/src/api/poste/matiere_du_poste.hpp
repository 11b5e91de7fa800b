#pragma once
// The workstation's drafting material: the conversation's requirement grid,
// the company profile turned by code into facts, roles, means rows and named
// values, the described photos, and the production of the finished proposal
// by the shared document workshop. Every call reads the profile and the grid
// afresh; nothing is kept.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/commun.hpp"
#include "documents/documents.hpp"
#include "kernel/kernel.hpp"

namespace orvalin::api {

class MatiereDuPoste final : public kernel::redaction::MatiereDeRedaction {
 public:
  using LecteurDeGrille = std::function<commun::JsonOrdonne(const std::string& conversation_id)>;
  using LecteurDeProfil = std::function<commun::JsonOrdonne()>;
  // Absolute path and description of each described image of the profile.
  using ImagesDecrites = std::function<std::vector<std::pair<std::string, std::string>>()>;
  using AujourdHui = std::function<std::chrono::year_month_day()>;

  // `aujourd_hui` defaults to the local date of the call.
  MatiereDuPoste(LecteurDeGrille grille, LecteurDeProfil profil, ImagesDecrites images,
                 std::shared_ptr<documents::Atelier> atelier, AujourdHui aujourd_hui = {});

  commun::JsonOrdonne grille(const std::string& conversation_id) const override;
  std::vector<std::string> faits() const override;
  kernel::redaction::RolesDuProfil roles() const override;
  std::vector<kernel::redaction::Photo> photos() const override;
  std::string emetteur() const override;
  kernel::redaction::Registre emplacements(const std::string& conversation_id, std::string_view acheteur,
                                           const std::vector<std::string>& demandes,
                                           std::string_view lot) const override;
  std::vector<kernel::redaction::LigneDeMoyens> moyens() const override;
  kernel::ResultatOutil produire(const kernel::ContexteOutil& contexte, const std::filesystem::path& chemin,
                                 const std::string& titre, const kernel::redaction::Blocs& blocs,
                                 const commun::JsonOrdonne& couverture) const override;

 private:
  LecteurDeGrille grille_;
  LecteurDeProfil profil_;
  ImagesDecrites images_;
  std::shared_ptr<documents::Atelier> atelier_;
  AujourdHui aujourd_hui_;
};

}  // namespace orvalin::api
