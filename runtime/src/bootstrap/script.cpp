// Script mode: the runtime runs one Python script as the main program of its
// embedded interpreter, for the isolated script runner. Nothing of the
// runtime's own start-up happens here: the interpreter's module is loaded
// directly.

#include <iostream>

#include "bootstrap/bootstrap.hpp"
#include "tools/tools.hpp"

namespace orvalin::bootstrap {

int executer_script(const std::string& script, const std::vector<std::string>& arguments) {
  auto interprete = tools::interprete_python();
  if (!interprete) {
    std::cerr << "orvalin-runtime : interpréteur indisponible : " << interprete.erreur().message << "\n";
    return 1;
  }
  return (*interprete)->executer_script(script, arguments);
}

}  // namespace orvalin::bootstrap
