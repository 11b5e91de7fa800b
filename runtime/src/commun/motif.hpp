#pragma once
// The one wrapper of PCRE2 that every domain shares: a pattern compiled once
// with Unicode semantics (UTF + UCP) and JIT when available, read-only once
// built and shareable by every thread.

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvalin::commun {

// A pattern that does not compile: a fault of the program, not of its input.
class MotifInvalide : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// One match: byte offsets in the subject, then each group (absent group: nothing).
struct Correspondance {
  std::size_t debut = 0;
  std::size_t fin = 0;
  std::vector<std::optional<std::pair<std::size_t, std::size_t>>> groupes;
};

class Motif {
 public:
  // Fails with MotifInvalide. `options` adds PCRE2 compile options (PCRE2_DOTALL, …).
  explicit Motif(std::string_view source, unsigned options = 0);
  ~Motif();
  Motif(const Motif&) = delete;
  Motif& operator=(const Motif&) = delete;

  const std::string& source() const { return source_; }
  // The place in `Correspondance::groupes` of the group named `nom` ("(?<nom>…)"),
  // from PCRE2's name table; none when the pattern has no such group.
  std::optional<std::size_t> groupe(std::string_view nom) const;
  // The text a match gave the group named `nom`; none when the group is absent
  // from the pattern or took no part in the match.
  std::optional<std::string_view> nomme(std::string_view texte, const Correspondance& c, std::string_view nom) const;
  // A subject that is not valid UTF-8 matches nothing. `utf8_verifie`: the
  // caller knows it is valid UTF-8 (PCRE2 then skips its check of the whole
  // subject); an invalid one then gives an undefined result.
  std::optional<Correspondance> premiere(std::string_view texte, std::size_t depuis = 0,
                                         bool utf8_verifie = false) const;
  bool trouve_dans(std::string_view texte) const { return premiere(texte).has_value(); }
  // Every match, left to right, none overlapping; an empty match moves on by one character.
  std::vector<Correspondance> toutes(std::string_view texte, bool utf8_verifie = false) const;
  // Every match replaced by what `remplacer` gives for it.
  std::string remplacer(std::string_view texte,
                        const std::function<std::string(const Correspondance&)>& remplacer) const;

 private:
  std::string source_;
  void* code_ = nullptr;  // pcre2_code_8
  std::size_t groupes_ = 0;
};

}  // namespace orvalin::commun
