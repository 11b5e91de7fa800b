// Script mode: the runtime runs one Python script as the main program of its
// embedded interpreter, for the isolated script runner. Nothing of the
// runtime's own start-up happens here.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <unistd.h>

#include <iostream>

#include "bootstrap/bootstrap.hpp"

namespace orvalin::bootstrap {
namespace {

bool verifier(PyStatus statut, PyConfig& config) {
  if (!PyStatus_Exception(statut)) return true;
  PyConfig_Clear(&config);
  if (PyStatus_IsExit(statut)) return false;
  std::cerr << "orvalin-runtime : interpréteur indisponible : "
            << (statut.err_msg ? statut.err_msg : "erreur inconnue") << "\n";
  return false;
}

}  // namespace

int executer_script(const std::string& script, const std::vector<std::string>& arguments) {
  if (::access(script.c_str(), R_OK) != 0) {
    std::cerr << "orvalin-runtime : script introuvable ou illisible : " << script << "\n";
    return 2;
  }

  // UTF-8 whatever the locale: file names, arguments and standard streams.
  PyPreConfig preconfig;
  PyPreConfig_InitIsolatedConfig(&preconfig);
  preconfig.utf8_mode = 1;
  if (PyStatus s = Py_PreInitialize(&preconfig); PyStatus_Exception(s)) {
    std::cerr << "orvalin-runtime : interpréteur indisponible : " << (s.err_msg ? s.err_msg : "erreur inconnue") << "\n";
    return 1;
  }

  // Isolated from the user's Python set-up: no PYTHON* variables, no user
  // site folder, no site-packages; the standard library only.
  PyConfig config;
  PyConfig_InitIsolatedConfig(&config);
  config.site_import = 0;
  config.install_signal_handlers = 1;
  config.parse_argv = 0;

  std::vector<std::wstring> largs;
  largs.reserve(arguments.size() + 1);
  auto large = [](const std::string& s) {
    wchar_t* w = Py_DecodeLocale(s.c_str(), nullptr);
    std::wstring r = w ? std::wstring(w) : std::wstring();
    PyMem_RawFree(w);
    return r;
  };
  largs.push_back(large(script));
  for (const auto& a : arguments) largs.push_back(large(a));
  std::vector<wchar_t*> argv;
  for (auto& a : largs) argv.push_back(a.data());

  if (!verifier(PyConfig_SetString(&config, &config.program_name, L"orvalin-runtime"), config)) return 1;
  if (!verifier(PyConfig_SetArgv(&config, static_cast<Py_ssize_t>(argv.size()), argv.data()), config)) return 1;
  if (!verifier(PyConfig_SetString(&config, &config.run_filename, largs.front().c_str()), config)) return 1;
  if (!verifier(Py_InitializeFromConfig(&config), config)) return 1;
  PyConfig_Clear(&config);

  // Without the site module, exit() and quit() are missing; scripts use them.
  PyRun_SimpleString(
      "import builtins, _sitebuiltins\n"
      "builtins.exit = _sitebuiltins.Quitter('exit', 'Ctrl-D (i.e. EOF)')\n"
      "builtins.quit = _sitebuiltins.Quitter('quit', 'Ctrl-D (i.e. EOF)')\n");

  // Runs the script, prints an uncaught error's traceback on standard error
  // (status 1), honours SystemExit's code, and finalises the interpreter.
  return Py_RunMain();
}

}  // namespace orvalin::bootstrap
