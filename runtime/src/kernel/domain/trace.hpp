#pragma once
// The run's trace: an append-only journal whose entries are chained by SHA-256.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"

namespace orvalin::kernel::domain {

// The previous digest of the first entry.
inline constexpr std::string_view ORIGINE = "0000000000000000000000000000000000000000000000000000000000000000";

struct EntreeTrace {
  std::int64_t seq = 0;
  std::string horodatage{};
  std::string type{};
  std::string charge{};      // canonical JSON of the data
  std::string precedente{};  // previous entry's digest, or ORIGINE
  std::string empreinte{};

  // The data parsed from `charge`, a new copy at each reading.
  commun::Json donnees() const;

  // The trace line: canonical JSON of donnees, empreinte, horodatage, precedente,
  // seq and type, without line feed.
  std::string vers_json() const;
  // Reads a trace line back; `charge` becomes the canonical form of its data.
  static commun::Resultat<EntreeTrace> depuis_json(std::string_view ligne);
};

// SHA-256 of the canonical {horodatage, precedente, seq, type}, a line feed, then the charge.
std::string empreinte_d_entree(std::int64_t seq, std::string_view horodatage, std::string_view type,
                               std::string_view charge, std::string_view precedente);

// Not safe for concurrent use by itself: every addition goes through the run,
// under its lock.
class Trace {
 public:
  using Horloge = std::function<std::string()>;

  // `existantes` continue a chain read back from a journal.
  explicit Trace(Horloge horloge, std::vector<EntreeTrace> existantes = {});

  // Appends one entry and returns it. Data holding a value without a JSON form
  // (binary) throws std::invalid_argument and appends nothing.
  EntreeTrace ajouter(std::string_view type, const commun::Json& donnees);

  const std::vector<EntreeTrace>& entrees() const { return entrees_; }
  std::size_t taille() const { return entrees_.size(); }

 private:
  Horloge horloge_{};
  std::vector<EntreeTrace> entrees_{};
};

// Index of the first entry rewritten, removed or inserted; nothing when the chain
// is intact. Removing the last entries cannot be seen.
std::optional<std::size_t> verifier_chaine(std::span<const EntreeTrace> entrees);

}  // namespace orvalin::kernel::domain
