#pragma once
// The company profile served to the interface (the `Profil` port): the store
// of the active workspace, the hooks to a team workspace's profile, and the
// background captioning of the profile's images.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/service/ports.hpp"
#include "kernel/kernel.hpp"
#include "spaces/spaces.hpp"

namespace orvalin::api {

// The hooks to a team workspace's profile; both unset in the personal workspace
// (the workspace wiring sets them when a team workspace becomes active).
struct ProfilDistant {
  std::function<Champs()> lire{};
  std::function<void(const Champs&)> ecrire{};
};

// Describes images: file name → description, for those it could describe.
using DecrireLesImages =
    std::function<std::map<std::string, std::string>(const std::vector<std::filesystem::path>& images)>;

class ProfilDuPoste final : public Profil {
 public:
  // Without `decrire`, no captioning ever starts.
  ProfilDuPoste(std::shared_ptr<spaces::DepotProfil> depot, std::shared_ptr<ProfilDistant> distant,
                DecrireLesImages decrire);
  ~ProfilDuPoste() override;

  Champs lire_profil() override;
  Champs ecrire_profil(const Champs& profil) override;
  Champs ajouter_pieces(const std::vector<std::string>& chemins) override;
  Champs retirer_piece(const std::string& nom) override;

  // In a team workspace, the workspace's profile replaces the local copy (kept
  // when the service fails or sends an invalid profile).
  void rafraichir_profil();
  // The profile's start messages.
  std::vector<kernel::Message> contexte() const;
  // Ends the captioning thread by `echeance`.
  bool arreter(std::chrono::steady_clock::time_point echeance);

  const std::shared_ptr<spaces::DepotProfil>& depot() const { return depot_; }

 private:
  Champs reponse(std::vector<std::string> refus);
  void legender_en_fond();

  std::shared_ptr<spaces::DepotProfil> depot_;
  std::shared_ptr<ProfilDistant> distant_;
  std::unique_ptr<spaces::FilDeLegendes> legendes_;
};

}  // namespace orvalin::api
