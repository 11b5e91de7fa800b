#pragma once
// `search_documents`: the best passages of a granted folder's documents by
// relevance, through the folder's full-text index, or the best pages of one
// file, each with its file and page so that the agent then reads the right page.

#include <cstddef>
#include <filesystem>

#include "kernel/kernel.hpp"

namespace orvalin::tools::adapters {

// Characters of a passage or page shown.
inline constexpr std::size_t PASSAGE_MAX = 700;
// The shortest word that counts when one file is searched.
inline constexpr std::size_t MOT_MIN = 3;

class ChercherDansLesDocuments final : public kernel::OutilGenerique {
 public:
  // `index`: the folder of the index databases (the runtime's local `index`).
  explicit ChercherDansLesDocuments(std::filesystem::path index);

 protected:
  kernel::ResultatOutil executer_avec(const kernel::Arguments& arguments,
                                      const kernel::ContexteOutil& contexte) override;
  std::vector<kernel::Cible> cibles_avec(const kernel::Arguments& arguments) const override;

 private:
  kernel::ResultatOutil dans_le_fichier(const std::string& chemin, const std::string& requete,
                                        std::size_t nombre) const;

  std::filesystem::path index_;
};

}  // namespace orvalin::tools::adapters
