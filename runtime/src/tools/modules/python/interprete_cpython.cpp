// The module orvalin-python.so: Debian's CPython embedded, for the test
// guard's syntax reading and for the script mode.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <unistd.h>

#include <iostream>
#include <mutex>
#include <string>

#include "tools/adapters/interprete_python.hpp"

#include "commun/commun.hpp"

namespace orvalin::tools::modules {
namespace {

// Runs in the embedded interpreter. The text is parsed once; source pieces are
// cut from lines split as ast.get_source_segment splits them (\r\n, \r, \n;
// columns count UTF-8 bytes), without that function's re-splitting per call.
constexpr const char* PROGRAMME = R"PY(
import ast, json, re, textwrap

_LIGNES = re.compile(r'[^\r\n]*(?:\r\n|\r|\n)|[^\r\n]+\Z')

def _trivial(corps):
    corps = list(corps)
    if corps and isinstance(corps[0], ast.Expr) and isinstance(corps[0].value, ast.Constant):
        corps = corps[1:]
    for s in corps:
        if isinstance(s, ast.Pass):
            continue
        if isinstance(s, ast.Expr) and isinstance(s.value, ast.Constant):
            continue
        if isinstance(s, ast.Assert) and isinstance(s.test, ast.Constant) and s.test.value:
            continue
        if isinstance(s, ast.Return) and s.value is None:
            continue
        return False
    return True

def analyser(source):
    try:
        arbre = ast.parse(source)
    except Exception:
        try:
            source = textwrap.dedent(source)
            arbre = ast.parse(source)
        except Exception:
            return None
    lignes = _LIGNES.findall(source)
    octets = {}

    def ligne(i):
        if i not in octets:
            octets[i] = lignes[i].encode('utf-8') if i < len(lignes) else b''
        return octets[i]

    def morceau(n):
        try:
            debut, fin = n.lineno - 1, n.end_lineno - 1
            c0, c1 = n.col_offset, n.end_col_offset
        except AttributeError:
            return ''
        if fin is None or c1 is None:
            return ''
        if debut == fin:
            return ligne(debut)[c0:c1].decode('utf-8', 'replace')
        tete = ligne(debut)[c0:].decode('utf-8', 'replace')
        queue = ligne(fin)[:c1].decode('utf-8', 'replace')
        return ''.join([tete, *lignes[debut + 1:fin], queue])

    marques = []
    for s in arbre.body:
        if isinstance(s, ast.Assign) and any(isinstance(c, ast.Name) and c.id == 'pytestmark' for c in s.targets):
            marques.append(morceau(s))
        elif (isinstance(s, ast.AnnAssign) and s.value is not None and isinstance(s.target, ast.Name)
              and s.target.id == 'pytestmark'):
            marques.append(morceau(s))
    fonctions = []
    for n in ast.walk(arbre):
        if isinstance(n, (ast.FunctionDef, ast.AsyncFunctionDef)) and n.name.startswith('test'):
            doc = ast.get_docstring(n)
            premiere = doc.splitlines()[0].strip() if doc else None
            fonctions.append([n.name, [morceau(d) for d in n.decorator_list], morceau(n),
                              [morceau(s) for s in n.body], premiere, _trivial(n.body)])
    return json.dumps({'f': fonctions, 'm': marques}, ensure_ascii=False)
)PY";

// One instance serves the whole process. A null analyser means that the interpreter or the helper
// could not be set up, and InterpreteCPython::analyser then answers nullopt.
struct Interprete {
  PyObject* analyser = nullptr;  // owned reference, used under the interpreter's lock only
};

// Takes the pending Python exception away as text, so the caller goes on with none set. The
// interpreter's lock must be held. "erreur inconnue" remains when there is no exception value or
// when its text cannot be read.
std::string erreur_python() {
  PyObject* type = nullptr;
  PyObject* valeur = nullptr;
  PyObject* trace = nullptr;
  // The fetch clears the error indicator and hands over three references, any of which may be
  // null; hence the Py_XDECREF calls below.
  PyErr_Fetch(&type, &valeur, &trace);
  std::string texte = "erreur inconnue";
  if (valeur) {
    if (PyObject* s = PyObject_Str(valeur)) {
      // The characters belong to s, so they are copied into texte before s is released.
      if (const char* c = PyUnicode_AsUTF8(s)) texte = c;
      Py_DECREF(s);
    }
  }
  // PyObject_Str runs the exception's own __str__, which can raise in turn; this drops that second
  // error.
  PyErr_Clear();
  Py_XDECREF(type);
  Py_XDECREF(valeur);
  Py_XDECREF(trace);
  return texte;
}

// Loads the helper into its own module namespace; the interpreter's lock is held.
PyObject* charger_le_programme() {
  PyObject* globales = PyDict_New();
  if (!globales) return nullptr;
  // The helper finds isinstance, len and its import statements through this entry. The dictionary
  // takes its own reference, so the borrowed one from PyEval_GetBuiltins must not be released.
  PyDict_SetItemString(globales, "__builtins__", PyEval_GetBuiltins());
  // One dictionary serves as globals and locals, as in a real module: analyser can then find
  // _trivial, _LIGNES and the imported modules when it is called later. The result is None on
  // success, so it counts only as a sign that the program ran.
  PyObject* r = PyRun_String(PROGRAMME, Py_file_input, globales, globales);
  if (!r) {
    commun::journal("orvalin.tools")->error("analyseur Python indisponible : {}", erreur_python());
    Py_DECREF(globales);
    return nullptr;
  }
  Py_DECREF(r);
  PyObject* fonction = PyDict_GetItemString(globales, "analyser");  // borrowed
  // The borrowed reference becomes an owned one before the dictionary that lent it is released.
  // The function keeps that dictionary alive through its own globals. A missing name leaves null,
  // which Py_XINCREF accepts.
  Py_XINCREF(fonction);
  Py_DECREF(globales);
  return fonction;
}

// Starts the interpreter when nothing in the process did, then releases its
// lock so that any thread can take it for one call.
Interprete& interprete() {
  static Interprete etat;
  static std::once_flag une_fois;
  // Threads that arrive during the first call wait for it to end. A failure returns normally, so
  // it counts as done: it is logged once, never retried, and later calls find a null analyser.
  std::call_once(une_fois, [] {
    auto journal = commun::journal("orvalin.tools");
    if (Py_IsInitialized()) {
      // An interpreter started elsewhere may or may not have its lock held by this thread; Ensure
      // copes with both, and Release puts back the state it found.
      const PyGILState_STATE g = PyGILState_Ensure();
      etat.analyser = charger_le_programme();
      PyGILState_Release(g);
      return;
    }
    PyPreConfig preconfig;
    PyPreConfig_InitIsolatedConfig(&preconfig);
    preconfig.utf8_mode = 1;
    // Preinitialisation has to come before the PyConfig strings are set, because it fixes the
    // encoding and the memory allocator they rely on.
    if (PyStatus s = Py_PreInitialize(&preconfig); PyStatus_Exception(s)) {
      journal->error("interpréteur Python indisponible : {}", s.err_msg ? s.err_msg : "erreur inconnue");
      return;
    }
    // No PYTHON* variables, no user site folder, no site-packages, and the
    // runtime's own signal handling left alone.
    PyConfig config;
    PyConfig_InitIsolatedConfig(&config);
    config.site_import = 0;
    config.install_signal_handlers = 0;
    config.parse_argv = 0;
    PyStatus s = PyConfig_SetString(&config, &config.program_name, L"orvalin-runtime");
    // A failed SetString skips the start and keeps its own status, so the single check below
    // covers both steps.
    if (!PyStatus_Exception(s)) s = Py_InitializeFromConfig(&config);
    // Cleared whether or not the start succeeded; the status is a separate value and can still be
    // read afterwards.
    PyConfig_Clear(&config);
    if (PyStatus_Exception(s)) {
      journal->error("interpréteur Python indisponible : {}", s.err_msg ? s.err_msg : "erreur inconnue");
      return;
    }
    // The thread that initialised the interpreter still holds its lock here, as the loading needs.
    etat.analyser = charger_le_programme();
    // Without this release the lock would stay with the initialising thread, and PyGILState_Ensure
    // in any other thread would wait for it.
    PyEval_SaveThread();
  });
  return etat;
}

// Turns the helper's JSON into domain values and needs no Python lock. The positions in each "f"
// entry follow the order of the list appended in PROGRAMME, so both sides must change together.
// For example, "def test_a(): pass" arrives as ["test_a", [], "def test_a(): pass", ["pass"],
// null, true].
domain::SyntaxePython lire_le_resultat(const std::string& json) {
  const commun::Json v = commun::Json::parse(json);
  domain::SyntaxePython syntaxe;
  for (const auto& m : v.at("m")) syntaxe.marques_du_module.push_back(m.get<std::string>());
  for (const auto& f : v.at("f")) {
    domain::FonctionPython fonction;
    fonction.nom = f.at(0).get<std::string>();
    fonction.decorateurs = f.at(1).get<std::vector<std::string>>();
    fonction.definition = f.at(2).get<std::string>();
    fonction.corps = f.at(3).get<std::vector<std::string>>();
    // The helper sends null for a missing docstring and for an empty one alike; the field then
    // keeps its default.
    if (!f.at(4).is_null()) fonction.premiere_ligne_de_doc = f.at(4).get<std::string>();
    fonction.triviale = f.at(5).get<bool>();
    syntaxe.fonctions.push_back(std::move(fonction));
  }
  return syntaxe;
}

// On success the configuration stays with the caller. On failure it is already cleared here, so
// the caller must simply return and not clear it again.
bool verifier(PyStatus statut, PyConfig& config) {
  if (!PyStatus_Exception(statut)) return true;
  PyConfig_Clear(&config);
  // PyStatus_Exception is also true for a status that asks for an exit; that one carries no error
  // to print, and the caller still returns 1.
  if (PyStatus_IsExit(statut)) return false;
  std::cerr << "orvalin-runtime : interpréteur indisponible : "
            << (statut.err_msg ? statut.err_msg : "erreur inconnue") << "\n";
  return false;
}

// Holds no state of its own. Analyses share the process-wide Interprete, started at the first
// request and left running, whereas executer_script configures an interpreter itself and finalises
// it through Py_RunMain.
class InterpreteCPython final : public adapters::InterpretePython {
 public:
  std::optional<domain::SyntaxePython> analyser(std::string_view texte) const override;
  int executer_script(const std::string& script, const std::vector<std::string>& arguments) override;
};

// Returns nullopt when the helper is unavailable, when the text does not parse even once dedented,
// or when Python raised an error. An empty text does parse: it gives a value with no functions and
// no marks.
std::optional<domain::SyntaxePython> InterpreteCPython::analyser(std::string_view texte) const {
  Interprete& etat = interprete();
  if (!etat.analyser) return std::nullopt;
  // Declared outside the locked block so that the copied text outlives the Python objects, and the
  // JSON is read after the lock is released.
  std::optional<std::string> json;
  {
    const PyGILState_STATE g = PyGILState_Ensure();
    // The explicit length matters because a string_view need not end with a zero. Invalid bytes
    // become U+FFFD instead of failing, so the pieces returned are cut from that replaced text and
    // may differ from the original bytes.
    PyObject* source = PyUnicode_DecodeUTF8(texte.data(), static_cast<Py_ssize_t>(texte.size()), "replace");
    // When the decoding failed, the call is skipped and its exception stays pending for the check
    // below. An indented extract such as "    def test_a(self): pass" fails the helper's first
    // parse, then succeeds once textwrap.dedent has removed the four spaces.
    PyObject* r = source ? PyObject_CallOneArg(etat.analyser, source) : nullptr;
    // None is the helper's normal answer for text that is not valid Python; it gives nullopt
    // without a warning.
    if (r && r != Py_None) {
      Py_ssize_t taille = 0;
      if (const char* c = PyUnicode_AsUTF8AndSize(r, &taille)) json.emplace(c, static_cast<std::size_t>(taille));
    }
    // Must run while the lock is still held; erreur_python also clears the exception, so none is
    // left on the thread for the next call.
    if (PyErr_Occurred()) {
      commun::journal("orvalin.tools")->warn("analyse Python en échec : {}", erreur_python());
    }
    Py_XDECREF(r);
    Py_XDECREF(source);
    // Comes after the reference counts have been lowered, since touching them needs the lock.
    PyGILState_Release(g);
  }
  if (!json) return std::nullopt;
  return lire_le_resultat(*json);
}

// The result is meant as an exit status: 2 when the script cannot be read, 1 when the interpreter
// cannot start, otherwise what Py_RunMain returns.
int InterpreteCPython::executer_script(const std::string& script, const std::vector<std::string>& arguments) {
  // Checked before any interpreter set-up, so a wrong path costs nothing and gets its own message
  // and status.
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
  // Unlike the embedded analyser, a script gets Python's handlers, so Ctrl-C raises
  // KeyboardInterrupt in it.
  config.install_signal_handlers = 1;
  // Options after the script name belong to the script: with "a.py" and the arguments "x" and
  // "-v", sys.argv is ['a.py', 'x', '-v'] and Python does not take -v for itself.
  config.parse_argv = 0;

  std::vector<std::wstring> largs;
  largs.reserve(arguments.size() + 1);
  auto large = [](const std::string& s) {
    // Depends on the preinitialisation above, which makes this decoding UTF-8. A failed decoding
    // gives an empty string, so the arguments after it keep their positions; PyMem_RawFree accepts
    // the null pointer.
    wchar_t* w = Py_DecodeLocale(s.c_str(), nullptr);
    std::wstring r = w ? std::wstring(w) : std::wstring();
    PyMem_RawFree(w);
    return r;
  };
  largs.push_back(large(script));
  for (const auto& a : arguments) largs.push_back(large(a));
  std::vector<wchar_t*> argv;
  // These pointers lead into the strings of largs, so they are taken once the vector is complete;
  // largs must not grow or change until PyConfig_SetArgv has copied them.
  for (auto& a : largs) argv.push_back(a.data());

  if (!verifier(PyConfig_SetString(&config, &config.program_name, L"orvalin-runtime"), config)) return 1;
  if (!verifier(PyConfig_SetArgv(&config, static_cast<Py_ssize_t>(argv.size()), argv.data()), config)) return 1;
  // Tells Py_RunMain which file to run; setting sys.argv alone would not select it.
  if (!verifier(PyConfig_SetString(&config, &config.run_filename, largs.front().c_str()), config)) return 1;
  if (!verifier(Py_InitializeFromConfig(&config), config)) return 1;
  // The interpreter works from its own copy of the configuration, so this one can go before the
  // script runs.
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

}  // namespace
}  // namespace orvalin::tools::modules

// The module's entry (platform/modules.hpp).
extern "C" void* orvalin_module_python() {
  // Building this object starts no interpreter; that waits for the first analysis or script.
  static orvalin::tools::modules::InterpreteCPython interprete;
  // The conversion to the interface comes before the one to void*, because a void* must be cast
  // back to the very type it was made from. The receiver therefore has to cast it to
  // InterpretePython, not to the concrete class.
  return static_cast<orvalin::tools::adapters::InterpretePython*>(&interprete);
}
