#pragma once
// Access level of a folder grant. A grant at one level allows every lower level.

#include <optional>
#include <string_view>

namespace orvalin::kernel::domain {

enum class Niveau : int { LECTURE = 1, ECRITURE = 2, EXECUTION = 3 };

// Lower-case code of trace data and refusal texts: "lecture", "ecriture", "execution".
constexpr std::string_view code_de_niveau(Niveau n) {
  switch (n) {
    case Niveau::LECTURE: return "lecture";
    case Niveau::ECRITURE: return "ecriture";
    case Niveau::EXECUTION: return "execution";
  }
  return "lecture";
}

constexpr std::optional<Niveau> niveau_depuis_code(std::string_view code) {
  if (code == "lecture") return Niveau::LECTURE;
  if (code == "ecriture") return Niveau::ECRITURE;
  if (code == "execution") return Niveau::EXECUTION;
  return std::nullopt;
}

}  // namespace orvalin::kernel::domain
