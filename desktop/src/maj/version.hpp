#pragma once
// Semantic versions as the update manifest gives them ("0.3.5", "1.0.0-rc.2+build.7"),
// ordered by the semantic-versioning rules: build metadata never counts, a
// pre-release sorts before its release.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvalin::coquille::maj {

class VersionSemantique {
 public:
  // None when the text is not a semantic version (a leading "v" is not accepted).
  static std::optional<VersionSemantique> lire(std::string_view texte);

  const std::string& texte() const { return texte_; }

  std::strong_ordering operator<=>(const VersionSemantique& autre) const;
  bool operator==(const VersionSemantique& autre) const { return (*this <=> autre) == 0; }

 private:
  std::string texte_;
  std::uint64_t majeure_ = 0, mineure_ = 0, correctif_ = 0;
  std::vector<std::string> pre_publication_;
};

}  // namespace orvalin::coquille::maj
