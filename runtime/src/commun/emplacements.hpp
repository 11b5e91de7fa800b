#pragma once
// The per-user locations: three roots and the paths derived from them. Computed
// once per process by the start-up and handed to every store and tool.

#include <filesystem>

namespace orvalin::commun {

class Emplacements {
 public:
  Emplacements(std::filesystem::path itinerant, std::filesystem::path local,
               std::filesystem::path documents)
      : itinerant_(std::move(itinerant)), local_(std::move(local)), documents_(std::move(documents)) {}

  // One root serving as both roaming and local root (a scratch folder).
  static Emplacements sous(const std::filesystem::path& racine, std::filesystem::path documents) {
    return Emplacements(racine, racine, std::move(documents));
  }

  const std::filesystem::path& itinerant() const { return itinerant_; }
  const std::filesystem::path& local() const { return local_; }
  const std::filesystem::path& documents() const { return documents_; }

  std::filesystem::path reglages() const { return itinerant_ / "reglages.json"; }
  // The saved layouts, beside the settings.
  std::filesystem::path mises_en_page() const { return itinerant_ / "mises_en_page.json"; }
  std::filesystem::path conversations() const { return itinerant_ / "conversations"; }
  std::filesystem::path equipe() const { return itinerant_ / "equipe.json"; }
  std::filesystem::path fichiers_communs() const { return itinerant_ / "fichiers-communs.json"; }
  std::filesystem::path memoire() const { return itinerant_ / "memoire"; }
  std::filesystem::path profil() const { return itinerant_ / "profil"; }
  std::filesystem::path index() const { return local_ / "index"; }
  std::filesystem::path journaux() const { return local_ / "journaux"; }
  std::filesystem::path executions() const { return local_ / "executions"; }
  std::filesystem::path extraits() const { return local_ / "extraits"; }
  std::filesystem::path tracabilite() const { return local_ / "tracabilite"; }

  bool operator==(const Emplacements&) const = default;

 private:
  std::filesystem::path itinerant_;
  std::filesystem::path local_;
  std::filesystem::path documents_;
};

}  // namespace orvalin::commun
