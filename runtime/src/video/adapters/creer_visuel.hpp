#pragma once
// `create_visual`: a poster, a flyer, a social media visual or a business card
// laid out as an HTML page (a ready layout, or an online model's own
// fragment) and rendered by the headless browser: measured, captured as a PNG
// (300 dpi for print) and, for print, printed as a vector PDF, with the
// printer's bleed and crop marks when asked. The fact guard runs first; the
// measures come back to the model as the defects it should mend.
//
// The page never reaches the network and shows no file it does not name: it
// carries a content policy (no request but files and data images, no frame,
// no script but ours), HTML naming a network address is refused, and every
// file address of the model's HTML is a read target of the call.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/kernel.hpp"
#include "knowledge/knowledge.hpp"

namespace orvalin::video::adapters {

inline constexpr std::string_view NOM_DE_L_OUTIL_VISUEL = "create_visual";
// The documents folder's subfolder that receives the visuals.
inline constexpr std::string_view SOUS_DOSSIER_DES_VISUELS = "Visuels";
// Time-out of one browser run.
inline constexpr std::chrono::seconds DELAI_DU_VISUEL{90};
// Virtual time given to the page's scripts.
inline constexpr int TEMPS_DES_SCRIPTS_DU_VISUEL_MS = 4000;
// Least browser window width.
inline constexpr int FENETRE_MIN_DU_VISUEL = 500;
// Resolution of the PNG of a print format, in dots per inch.
inline constexpr int PPP_IMPRESSION = 300;
// The defect when the page's measures could not be read.
inline constexpr std::string_view MESURES_ECHOUEES = "les mesures du rendu ont échoué.";

// The base name of a visual's products: every run of < > : " / \ | ? * and of
// the control characters made one space, NFC, spaces and points stripped at
// both ends, the first 60 characters; "Visuel" when nothing is left.
std::string nom_de_base_du_visuel(std::string_view nom);

// The name the visual takes in `dossier`: `base`, else `base` followed by
// " (2)", " (3)"… while a PNG or a PDF of that name exists. Its PNG is
// created empty, exclusively, so that two calls never take one name; the
// render writes over it or removes it.
std::string reserver_le_nom_du_visuel(const std::filesystem::path& dossier, const std::string& base);

// The browser's switches after those of `tools::navigateur_sans_reseau`.
std::vector<std::string> reglages_du_visuel();

// The PDF boxes of a printer's sheet from its media box: the BleedBox inset
// by the marks' margin on every side, the TrimBox the format placed past the
// marks' margin and the bleed.
knowledge::BoitesDImpression boites_de_la_planche(const knowledge::Boite& media, double largeur_mm,
                                                  double hauteur_mm);

struct OptionsDuVisuel {
  // Where the browser is; by default where `tools::navigateur` finds it.
  std::function<std::optional<std::string>()> trouver_le_navigateur{};
  // Time-out of each browser run.
  std::chrono::milliseconds delai = DELAI_DU_VISUEL;
};

class CreerVisuel final : public kernel::OutilGenerique {
 public:
  // The active workspace's company profile, as a mapping.
  using LireLeProfil = std::function<commun::Json()>;

  // `documents`: the documents folder, whose `Visuels` receives the visuals.
  explicit CreerVisuel(std::filesystem::path documents, LireLeProfil profil = {}, OptionsDuVisuel options = {});

  const std::filesystem::path& dossier_des_visuels() const { return visuels_; }

 protected:
  kernel::ResultatOutil executer_avec(const kernel::Arguments& arguments,
                                      const kernel::ContexteOutil& contexte) override;
  std::vector<kernel::Cible> cibles_avec(const kernel::Arguments& arguments) const override;

 private:
  std::filesystem::path visuels_;
  LireLeProfil profil_;
  OptionsDuVisuel options_;
};

}  // namespace orvalin::video::adapters
