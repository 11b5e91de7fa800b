#pragma once
// Python syntax read by the CPython embedded in the runtime, through its `ast`
// module. The interpreter is started once for the whole process, isolated from
// the user's Python set-up, and each call holds the interpreter's lock.

#include <optional>
#include <string_view>

#include "tools/domain/garde_des_tests.hpp"

namespace orvalin::tools::adapters {

class AnalyseurCPython final : public domain::AnalyseurPython {
 public:
  // Nothing as well when the interpreter could not start: the caller then
  // falls back on the test-name pattern, which still sees removed tests.
  std::optional<domain::SyntaxePython> analyser(std::string_view texte) const override;
};

// The process-wide analyser.
const domain::AnalyseurPython& analyseur_python();

}  // namespace orvalin::tools::adapters
