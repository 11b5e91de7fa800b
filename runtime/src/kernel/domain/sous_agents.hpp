#pragma once
// Sub-agent cards and what the model of a run holds.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvalin::kernel::domain {

// A card the `agent` tool may call.
struct SousAgent {
  std::string nom{};
  std::string description{};
  std::string consignes{};
  std::vector<std::string> outils{};
  std::int64_t limite_de_tours = 40;
  std::optional<std::int64_t> budget_jetons{};  // cap on input plus output tokens
};

struct Capacites {
  std::int64_t contexte = 200000;  // context window in tokens
  std::int64_t paralleles = 3;     // sub-agents run at the same time
  bool local = false;
  bool vision = false;
};

// A local model serves one sub-agent at a time.
inline constexpr Capacites CAPACITES_LOCALES{.contexte = 32768, .paralleles = 1, .local = true, .vision = false};

// Raised by a model client when the server refuses a request larger than its context.
class ContexteDepasse : public std::runtime_error {
 public:
  // `contexte` is 0 or less when the server did not tell its size.
  ContexteDepasse(std::int64_t jetons_demandes_, std::int64_t contexte_)
      : std::runtime_error("requête de " + std::to_string(jetons_demandes_) +
                           " jetons pour un contexte de " + std::to_string(contexte_)),
        jetons_demandes(jetons_demandes_),
        contexte(contexte_) {}

  std::int64_t jetons_demandes;
  std::int64_t contexte;
};

}  // namespace orvalin::kernel::domain
