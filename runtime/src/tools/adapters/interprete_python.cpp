#include "tools/adapters/interprete_python.hpp"

#include <mutex>

#include "platform/platform.hpp"

namespace orvalin::tools::adapters {
namespace {

class AnalyseurDuModule final : public domain::AnalyseurPython {
 public:
  std::optional<domain::SyntaxePython> analyser(std::string_view texte) const override {
    auto interprete = interprete_python();
    if (!interprete) {
      static std::once_flag dit;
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

const domain::AnalyseurPython& analyseur_python() {
  static const AnalyseurDuModule analyseur;
  return analyseur;
}

}  // namespace orvalin::tools::adapters
