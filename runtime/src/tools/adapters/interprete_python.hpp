#pragma once
// The CPython embedded in the runtime lives in the module orvalin-python.so,
// loaded at its first use: the test guard's reading of Python syntax (its
// `ast` module) and the script mode. The interpreter is started once for the
// whole process, isolated from the user's Python set-up.

#include <optional>
#include <string>
#include <vector>

#include "commun/commun.hpp"
#include "tools/domain/garde_des_tests.hpp"

namespace orvalin::tools::adapters {

class InterpretePython : public domain::AnalyseurPython {
 public:
  // Runs the script as the interpreter's main program, the script's path
  // first among its arguments; returns the process's exit status (0, the
  // script's own, or 1 after an uncaught error written on standard error).
  virtual int executer_script(const std::string& script, const std::vector<std::string>& arguments) = 0;
};

// The module's interpreter, loaded on the first call.
commun::Resultat<InterpretePython*> interprete_python();

// Script mode. For `<program> --executer-script <script> [arguments…]`, runs
// the script as the embedded interpreter's main program, the script path
// first among its arguments, and gives the process's exit status: 0 at a
// normal end, the code the script asks for, or 1 after an uncaught error or
// when the interpreter cannot start. Nothing for any other command line. Every
// program the isolated script runner may start again as its child (the
// runtime, and the test programs that run scripts) begins with it, in every
// build type.
std::optional<int> mode_script(int argc, char** argv);

// The process-wide analyser. Nothing as well when the interpreter could not
// start or its module cannot be loaded (logged once): the caller then falls
// back on the test-name pattern, which still sees removed tests.
const domain::AnalyseurPython& analyseur_python();

}  // namespace orvalin::tools::adapters
