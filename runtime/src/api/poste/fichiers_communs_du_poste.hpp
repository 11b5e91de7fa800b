#pragma once
// The profile's common files as the agent service sees them: every dropped
// path passes the drop check (archives unpacked once into the extraction
// folder) before the common-files store keeps it by reference.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "api/service/ports.hpp"
#include "commun/commun.hpp"
#include "spaces/spaces.hpp"

namespace orvalin::api {

// A stored file entry as the ports carry it, and back; missing fields read as
// empty (`name` as the path's last part, `kind` as "file").
EntreeDeFichier entree_de_fichier(const commun::JsonOrdonne& entree);
commun::JsonOrdonne entree_stockee(const EntreeDeFichier& entree);

// The drop check of those paths into `extraits`: each accepted item becomes an
// entry added now, each refused one a `name` and a `reason`. Never raises for a
// bad path.
ControleDeChemins controler_des_chemins(const std::vector<std::string>& chemins, const std::filesystem::path& extraits);

class FichiersCommunsDuPoste final : public FichiersCommuns {
 public:
  FichiersCommunsDuPoste(std::shared_ptr<spaces::DepotFichiersCommuns> depot, std::filesystem::path extraits);

  std::vector<EntreeDeFichier> entrees() override;
  std::vector<EntreeDeFichier> presentes() override;
  std::vector<std::string> introuvables() override;
  AjoutDeChemins ajouter_chemins(const std::vector<std::string>& chemins) override;
  bool retirer(const std::string& chemin) override;
  ControleDeChemins controler(const std::vector<std::string>& chemins) override;
  std::vector<kernel::Message> contexte(const std::vector<EntreeDeFichier>& accordees,
                                        const std::vector<EntreeDeFichier>& propres) override;

 private:
  const std::shared_ptr<spaces::DepotFichiersCommuns> depot_;
  const std::filesystem::path extraits_;
};

}  // namespace orvalin::api
