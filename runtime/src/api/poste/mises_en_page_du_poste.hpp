#pragma once
// The user's saved layouts as the settings serve them to the interface: the
// layout store of the document subsystem, its previews, thumbnails and copy,
// with every style carried in the form the contract accepts.
//
// The contract's style holds neither the density nor the title block, and
// fewer genres than a produced document may carry: what leaves here is each
// style reduced to that form, and what comes back is a change merged over the
// stored style, so nothing the reduction left out is ever erased.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "api/poste/reglages.hpp"
#include "commun/commun.hpp"

namespace orvalin::documents::application {
class DepotDesMisesEnPage;
class MoteurDeRendu;
}  // namespace orvalin::documents::application

namespace orvalin::documents::domain {
struct StyleDocument;
}  // namespace orvalin::documents::domain

namespace orvalin::api {

// A style in the contract's form: its dict form without `densite` nor
// `cartouche`, and without a genre the contract does not list.
Champs style_au_contrat(const documents::domain::StyleDocument& style);
// The same reduction of a style's dict form.
Champs style_au_contrat(Champs forme);

// The raw `style` of the settings file, when it is an object: what the store
// inherits on its first access. Read anew at each call; never throws.
std::optional<commun::JsonOrdonne> style_des_reglages(const std::filesystem::path& reglages);

class MisesEnPageDuPoste final : public MagasinDeMisesEnPage {
 public:
  // Over the renderer of the document module.
  explicit MisesEnPageDuPoste(std::shared_ptr<documents::application::DepotDesMisesEnPage> depot);
  MisesEnPageDuPoste(std::shared_ptr<documents::application::DepotDesMisesEnPage> depot,
                     std::shared_ptr<documents::application::MoteurDeRendu> moteur);

  // The default layout's whole style, density and title block included: the
  // style new documents wear.
  documents::domain::StyleDocument style_complet();

  Champs style_par_defaut() override;
  Champs polices() override;
  Champs gabarits() override;
  void changer_le_defaut(const Champs& champs) override;
  Champs apercu(const Champs& champs) override;
  Champs gerer(const Champs& commande) override;

 private:
  // The gallery in the contract's form, with the command's own fields.
  Champs galerie(const Champs& changee, Champs rapport = nullptr);
  Champs copier(const Champs& commande);

  std::shared_ptr<documents::application::DepotDesMisesEnPage> depot_;
  std::shared_ptr<documents::application::MoteurDeRendu> moteur_;
};

}  // namespace orvalin::api
