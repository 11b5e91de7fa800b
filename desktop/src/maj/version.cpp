/*
 * Parses semantic versions and orders them. Reading cuts the text from the right, build metadata
 * first, then the pre-release, then the three core numbers, and gives up at the first part that
 * breaks the grammar. The comparison relies on that filtering, since it parses numeric identifiers
 * again without testing the result.
 */
#include "maj/version.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace orvalin::coquille::maj {
namespace {

bool que_des_chiffres(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifiant_valide(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

std::optional<std::uint64_t> nombre(std::string_view s) {
  // A numeric part has no leading zero ("01" is not a version).
  if (!que_des_chiffres(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t n = 0;
  // A value beyond 64 bits comes back as an error, so such a number is refused and never wraps.
  const auto [fin, erreur] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (erreur != std::errc() || fin != s.data() + s.size()) return std::nullopt;
  return n;
}

// Keeps empty parts: "1..2" gives "1", "" and "2", and an empty text gives one empty part, which
// the callers' checks then refuse. The parts are views into s and must not outlive it.
std::vector<std::string_view> decouper(std::string_view s, char separateur) {
  std::vector<std::string_view> parties;
  std::size_t debut = 0;
  while (true) {
    const auto pos = s.find(separateur, debut);
    parties.push_back(s.substr(debut, pos == std::string_view::npos ? std::string_view::npos : pos - debut));
    if (pos == std::string_view::npos) return parties;
    debut = pos + 1;
  }
}

}  // namespace

std::optional<VersionSemantique> VersionSemantique::lire(std::string_view texte) {
  VersionSemantique v;
  v.texte_ = std::string(texte);
  std::string_view reste = texte;
  // The plus is looked for before the hyphen because build metadata may contain hyphens: in
  // "1.0.0+a-b" the hyphen starts no pre-release.
  if (const auto plus = reste.find('+'); plus != std::string_view::npos) {
    for (auto id : decouper(reste.substr(plus + 1), '.'))
      if (!identifiant_valide(id)) return std::nullopt;
    reste = reste.substr(0, plus);
  }
  if (const auto tiret = reste.find('-'); tiret != std::string_view::npos) {
    for (auto id : decouper(reste.substr(tiret + 1), '.')) {
      if (!identifiant_valide(id)) return std::nullopt;
      // Refuses "rc.01" but accepts "rc.0a", which is not purely numeric.
      if (que_des_chiffres(id) && !nombre(id)) return std::nullopt;
      v.pre_publication_.emplace_back(id);
    }
    reste = reste.substr(0, tiret);
  }
  const auto coeur = decouper(reste, '.');
  if (coeur.size() != 3) return std::nullopt;
  const auto a = nombre(coeur[0]), b = nombre(coeur[1]), c = nombre(coeur[2]);
  if (!a || !b || !c) return std::nullopt;
  v.majeure_ = *a;
  v.mineure_ = *b;
  v.correctif_ = *c;
  return v;
}

std::strong_ordering VersionSemantique::operator<=>(const VersionSemantique& autre) const {
  if (auto o = std::tie(majeure_, mineure_, correctif_) <=> std::tie(autre.majeure_, autre.mineure_, autre.correctif_);
      o != 0)
    return o;
  // true orders above false, so the side without a pre-release is the greater: 1.0.0 comes after
  // 1.0.0-rc.1.
  if (pre_publication_.empty() || autre.pre_publication_.empty())
    return pre_publication_.empty() <=> autre.pre_publication_.empty();
  const auto n = std::min(pre_publication_.size(), autre.pre_publication_.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto& x = pre_publication_[i];
    const auto& y = autre.pre_publication_[i];
    const bool nx = que_des_chiffres(x), ny = que_des_chiffres(y);
    if (nx && ny) {
      // Compared as numbers, 2 comes before 10; as text it would come after.
      if (auto o = *nombre(x) <=> *nombre(y); o != 0) return o;
    } else if (nx != ny) {
      // Numeric identifiers sort before alphanumeric ones.
      return nx ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto o = x.compare(y) <=> 0; o != 0) {
      return o;
    }
  }
  // All shared identifiers are equal here, so the longer list is the greater: rc comes before
  // rc.1.
  return pre_publication_.size() <=> autre.pre_publication_.size();
}

}  // namespace orvalin::coquille::maj
