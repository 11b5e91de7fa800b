#pragma once
// The case-file tools: `map_folder` maps a folder of documents (pages, size,
// first title line, pages where given terms occur), and `requirements` keeps
// the conversation's requirement grid, each requirement with its document,
// page and exact quotation, re-read in the document before it is accepted.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "commun/commun.hpp"
#include "kernel/kernel.hpp"
#include "knowledge/knowledge.hpp"

namespace orvalin::tools::adapters {

inline constexpr std::size_t PIECES_MAX = 300;
inline constexpr std::size_t TERMES_MAX = 30;
inline constexpr std::size_t EXIGENCES_MAX = 300;
inline constexpr std::size_t CITATION_MIN = 20;
inline constexpr std::size_t CITATION_MAX = 600;
inline constexpr std::size_t TITRE_MAX = 90;
inline constexpr std::array<std::string_view, 5> TEXTES{".md", ".csv", ".htm", ".txt", ".html"};
inline constexpr std::size_t PAGES_LISTEES = 12;

// `map_folder`.
class CarteDuDossier final : public kernel::OutilGenerique {
 public:
  explicit CarteDuDossier(std::shared_ptr<knowledge::LecteurDePieces> lecteur = nullptr);

 protected:
  kernel::ResultatOutil executer_avec(const kernel::Arguments& arguments,
                                      const kernel::ContexteOutil& contexte) override;
  std::vector<kernel::Cible> cibles_avec(const kernel::Arguments& arguments) const override;

 private:
  std::shared_ptr<knowledge::LecteurDePieces> lecteur_;
};

// `requirements`. One lock around each whole call (read, change, write); the
// grid file is replaced whole by a rename, so a reader never sees half of it.
class GrilleDExigences final : public kernel::OutilGenerique {
 public:
  explicit GrilleDExigences(std::filesystem::path dossier,
                            std::shared_ptr<knowledge::LecteurDePieces> lecteur = nullptr);

  // The folder of the grid files.
  const std::filesystem::path dossier;

  // The requirements stored for the conversation, as stored; an empty list for
  // a missing, unreadable or foreign file.
  commun::JsonOrdonne lire_grille(const std::string& conversation_id) const;

  // The grid file of a conversation.
  std::filesystem::path fichier_de(const std::string& conversation_id) const;

 protected:
  kernel::ResultatOutil executer_avec(const kernel::Arguments& arguments,
                                      const kernel::ContexteOutil& contexte) override;
  std::vector<kernel::Cible> cibles_avec(const kernel::Arguments& arguments) const override;

 private:
  kernel::ResultatOutil ajouter(const kernel::Arguments& arguments, const std::string& conversation_id);
  kernel::ResultatOutil rattacher(const kernel::Arguments& arguments, const std::string& conversation_id);
  kernel::ResultatOutil voir(const std::string& conversation_id);
  std::string pages_a_relire(const commun::JsonOrdonne& grille);
  commun::Resultat<void> ecrire_grille(const std::string& conversation_id, const commun::JsonOrdonne& grille);

  std::shared_ptr<knowledge::LecteurDePieces> lecteur_;
  std::mutex verrou_;
};

}  // namespace orvalin::tools::adapters
