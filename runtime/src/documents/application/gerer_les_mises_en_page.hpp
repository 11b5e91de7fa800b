#pragma once
// `manage_layouts`: the tool through which an agent manages the user's saved
// layouts from the conversation (list, create, update, rename, duplicate,
// delete, set_default), lays a produced document out again in one of them
// (apply) and copies the layout of a Word file or PDF into a new one (copy).
// Built-in templates are read-only: they are duplicated to be changed. The
// gallery is the payload with which the runtime answers every layout command
// of the interface.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"
#include "documents/application/atelier.hpp"
#include "documents/application/copie_de_mise_en_page.hpp"
#include "documents/application/depot_des_mises_en_page.hpp"
#include "documents/application/editer_document.hpp"
#include "documents/application/mesure_pdf.hpp"
#include "documents/domain/style.hpp"
#include "kernel/kernel.hpp"

namespace orvalin::documents::application {

// The name a layout gets when the call gives none.
inline constexpr std::string_view NOUVELLE_MISE_EN_PAGE = "Nouvelle mise en page";

// What draws the gallery's thumbnails: the base64 PNG of a style's cover, and
// of a built-in template's cover by its identifier. Each throws when it
// cannot render; an empty one draws nothing.
struct Vignettes {
  std::function<std::string(const domain::StyleDocument& style)> du_style{};
  std::function<std::string(const std::string& modele)> du_modele{};
};

// `ArgsMisesEnPage`, the arguments of `manage_layouts`.
const kernel::Modele& args_mises_en_page();

// The gallery: `layouts` (the saved layouts in creation order, then the
// built-in templates in catalogue order) and `default_id`. A thumbnail that
// fails is logged and left out; the store's refusals (ErreurDeMiseEnPage)
// reach the caller.
commun::JsonOrdonne galerie(DepotDesMisesEnPage& depot, const Vignettes& vignettes = {});

// A font value as a copy's report shows it: a font file by its family name.
std::string police_affichee(const std::string& valeur, MoteurDeRendu& moteur);
// The layout of a user's file, copied by the rules; a copy on which no rule
// decided anything is refused (ErreurDeMiseEnPage) with the trace's last line.
domain::copie::Copie copie_decidee(const std::filesystem::path& chemin, const MesuresParFormat& mesures,
                                   MoteurDeRendu& moteur);
// The name of the layout a copy creates: the one given, else the file's stem
// followed by " (copie)".
std::string nom_de_la_copie(const std::filesystem::path& chemin, const std::optional<std::string>& nom);

class GererLesMisesEnPage final : public kernel::OutilGenerique {
 public:
  GererLesMisesEnPage(std::shared_ptr<DepotDesMisesEnPage> depot, std::shared_ptr<Atelier> atelier,
                      MesuresParFormat mesures = mesure_pdf::mesures_de_mise_en_page());

  DepotDesMisesEnPage& depot() const { return *depot_; }

 protected:
  kernel::ResultatOutil executer_avec(const kernel::Arguments& arguments,
                                      const kernel::ContexteOutil& contexte) override;
  std::vector<kernel::Cible> cibles_avec(const kernel::Arguments& arguments) const override;
  std::optional<std::string> raison_d_accord_avec(const kernel::Arguments& arguments,
                                                  const kernel::ContexteOutil& contexte) const override;

 private:
  kernel::ResultatOutil agir(const kernel::Arguments& arguments, const kernel::ContexteOutil& contexte);
  kernel::ResultatOutil creer(const kernel::Arguments& arguments);
  kernel::ResultatOutil appliquer(const std::string& reference, const kernel::Arguments& arguments,
                                  const kernel::ContexteOutil& contexte);
  kernel::ResultatOutil copier(const kernel::Arguments& arguments, const kernel::ContexteOutil& contexte);
  std::string liste();

  std::shared_ptr<DepotDesMisesEnPage> depot_;
  std::shared_ptr<Atelier> atelier_;
  MesuresParFormat mesures_;
  // The targets of `apply` are those `edit_document` declares for a change of
  // layout of that document.
  std::shared_ptr<EditerDocument> edition_;
};

}  // namespace orvalin::documents::application
