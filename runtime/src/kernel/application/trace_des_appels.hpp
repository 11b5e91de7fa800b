#pragma once
// The model-call log: one JSON line per successful model call, at debug level on
// the logger "orvalin.trace", for diagnosis. Silent at the normal level.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kernel/application/ports.hpp"

namespace orvalin::kernel::application {

// Characters kept of a long text in a log line.
inline constexpr std::size_t TRACE_CHAMP = 20000;

// The first TRACE_CHAMP characters of a longer text, then " […{n} car. coupés]".
std::string borner(std::string_view texte);

class TraceDesAppels final : public PortLLM {
 public:
  explicit TraceDesAppels(std::shared_ptr<PortLLM> llm);

  ReponseLLM completer(const RequeteLLM& requete, const EvenementArret& arret, const SurTexte& sur_texte,
                       const SurEffacement& sur_effacement = sans_effacement) override;

  // The wrapped port, for every member other than completer.
  const std::shared_ptr<PortLLM>& enveloppe() const { return llm_; }

 private:
  std::shared_ptr<PortLLM> llm_;
  // Shared by the calls of one run's sub-agents running in parallel.
  std::atomic<std::uint64_t> rang_{0};
};

}  // namespace orvalin::kernel::application
