#pragma once
// The tools with which the model looks at the user's disk: `read_file` reads
// one file in bounded windows that the model walks with a continuation, and
// `list_directory` lists one folder. The engine checks their target against
// the folder grants before a call runs, so neither checks access itself.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/kernel.hpp"

namespace orvalin::tools::adapters {

inline constexpr std::int64_t LIGNES_PAR_DEFAUT = 2000;
inline constexpr std::size_t CARACTERES_PAR_LIGNE = 2000;
inline constexpr std::size_t ENTREES_MAX = 300;
inline constexpr std::uintmax_t OCTETS_LUS_MAX = 20'971'520;
inline constexpr std::array<std::string_view, 5> FORMATS_NON_LUS{".doc", ".ods", ".odt", ".xls", ".pptx"};
inline constexpr std::array<std::string_view, 6> IMAGES{".bmp", ".gif", ".jpg", ".jpeg", ".png", ".webp"};
inline constexpr std::int64_t CARACTERES_PAR_APPEL = 60000;
inline constexpr std::array<std::string_view, 2> TABLEAUX_TEXTE{".csv", ".tsv"};
inline constexpr std::size_t LIGNES_DU_PROFIL = 15;
// Room kept in a result for its header and notes.
inline constexpr std::int64_t MARGE_D_EN_TETE = 200;

// Image paths in, descriptions by file name (without folder) out.
using DecrireImages = std::function<std::map<std::string, std::string>(const std::vector<std::string>&)>;

// `read_file`.
class LireFichier final : public kernel::OutilGenerique {
 public:
  // Without a caption function, an image is never described to a model that
  // does not see images.
  explicit LireFichier(DecrireImages decrire = {});

 protected:
  kernel::ResultatOutil executer_avec(const kernel::Arguments& arguments,
                                      const kernel::ContexteOutil& contexte) override;
  std::vector<kernel::Cible> cibles_avec(const kernel::Arguments& arguments) const override;

 private:
  kernel::ResultatOutil lire_pdf(const std::string& chemin, const std::optional<std::string>& pages,
                                 std::int64_t budget) const;
  kernel::ResultatOutil lire_image(const std::string& chemin, const kernel::ContexteOutil& contexte) const;

  DecrireImages decrire_;
};

// `list_directory`.
class ListerDossier final : public kernel::OutilGenerique {
 public:
  ListerDossier();

 protected:
  kernel::ResultatOutil executer_avec(const kernel::Arguments& arguments,
                                      const kernel::ContexteOutil& contexte) override;
  std::vector<kernel::Cible> cibles_avec(const kernel::Arguments& arguments) const override;
};

// `view_image`: an image file or one PDF page, whole or a region enlarged.
class VoirImage final : public kernel::OutilGenerique {
 public:
  VoirImage();

 protected:
  kernel::ResultatOutil executer_avec(const kernel::Arguments& arguments,
                                      const kernel::ContexteOutil& contexte) override;
  std::vector<kernel::Cible> cibles_avec(const kernel::Arguments& arguments) const override;
};

}  // namespace orvalin::tools::adapters
