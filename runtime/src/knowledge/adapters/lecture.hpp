#pragma once
// The one reader of users' files: a file as a sequence of page texts, and the
// cached reader shared by every run of the process.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "knowledge/domain/pages.hpp"

namespace orvalin::knowledge::adapters {

// One page per PDF page or worksheet, a single page for every other format.
// Fails with domain::PieceIllisible, or with std::filesystem::filesystem_error
// when the file cannot be measured or opened.
domain::Pages lire_pages(const std::string& chemin);

// Pages served from a cache of the most recently used files, keyed by the path
// as given, the size and the modification time: a changed file is read again.
class LecteurDuPoste final : public domain::LecteurDePieces {
 public:
  static constexpr std::size_t CAPACITE = 16;
  explicit LecteurDuPoste(std::size_t capacite = CAPACITE) : capacite_(capacite) {}

  // As lire_pages; only successful reads are cached.
  domain::Pages pages(const std::string& chemin) override;

  std::size_t taille() const;

 private:
  using Cle = std::tuple<std::string, std::uintmax_t, std::int64_t>;
  using Entrees = std::list<std::pair<Cle, domain::Pages>>;

  std::size_t capacite_;
  mutable std::mutex verrou_;
  Entrees entrees_;                              // guarded by verrou_; most recent first
  std::map<Cle, Entrees::iterator> index_;       // guarded by verrou_
};

}  // namespace orvalin::knowledge::adapters
