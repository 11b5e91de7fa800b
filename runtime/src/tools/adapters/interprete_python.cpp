/*
 * Reaches the embedded Python interpreter through a module loaded on demand, and uses it both to
 * analyse Python text and to run a script from the command line. Both uses go through
 * interprete_python, so a load failure appears at the point of use, as an empty analysis or as
 * exit status 1.
 */
#include "tools/adapters/interprete_python.hpp"

#include <iostream>
#include <mutex>
#include <string_view>

#include "platform/platform.hpp"

namespace orvalin::tools::adapters {
namespace {

class AnalyseurDuModule final : public domain::AnalyseurPython {
 public:
  std::optional<domain::SyntaxePython> analyser(std::string_view texte) const override {
    auto interprete = interprete_python();
    if (!interprete) {
      static std::once_flag dit;
      // The flag is shared by the whole process, so later failures return nothing without logging
      // again.
      std::call_once(dit, [&] {
        commun::journal("orvalin.tools")->error("analyseur Python indisponible : {}", interprete.erreur().message);
      });
      return std::nullopt;
    }
    return (*interprete)->analyser(texte);
  }
};

}  // namespace

commun::Resultat<InterpretePython*> interprete_python() { return platform::module<InterpretePython>("python"); }

std::optional<int> mode_script(int argc, char** argv) {
  if (argc < 3 || std::string_view(argv[1]) != "--executer-script") return std::nullopt;
  // Nothing else of the program's start-up happens: the interpreter's module
  // is loaded directly.
  auto interprete = interprete_python();
  if (!interprete) {
    std::cerr << "orvalin-runtime : interpréteur indisponible : " << interprete.erreur().message << "\n";
    return 1;
  }
  // With argc 3 the range is empty and the script gets no extra arguments.
  return (*interprete)->executer_script(argv[2], std::vector<std::string>(argv + 3, argv + argc));
}

const domain::AnalyseurPython& analyseur_python() {
  static const AnalyseurDuModule analyseur;
  return analyseur;
}

}  // namespace orvalin::tools::adapters
