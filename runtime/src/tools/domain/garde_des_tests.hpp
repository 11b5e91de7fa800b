#pragma once
// Rules that keep an agent from passing a test suite by removing, disabling or
// emptying its tests: which files are tests, what a change does to each test
// of a Python text, and the sentences that tell the user and the agent.
// Parsing Python is a port (the process embeds CPython for it); everything
// else here is a pure function of texts.

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvalin::tools::domain {

// What a change does to one existing test.
struct Atteinte {
  std::string nature;   // "retiré", "désactivé", "vidé" or "modifié"
  std::string test;     // the function's name, or "un test" for a marker seen without it
  std::string verifie;  // what the test checks, in words

  bool operator==(const Atteinte&) const = default;
};

// Names of test configurations, besides "pyproject.toml".
inline constexpr std::array<std::string_view, 4> CONFIGS{"tox.ini", "setup.cfg", "pytest.ini", "conftest.py"};

// The verb of each blocking nature in the approval message.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 3> VERBES{{
    {"retiré", "supprimer"},
    {"désactivé", "désactiver"},
    {"vidé", "vider"},
}};

// U+FEFF, removed from the start of a text before it is read.
inline constexpr std::string_view BOM = "\xEF\xBB\xBF";

// Files walked at most when a folder's test files are noted.
inline constexpr std::size_t FICHIERS_PHOTOGRAPHIES_MAX = 2000;

// One function of a parsed text whose name begins with "test", as the parser saw it.
struct FonctionPython {
  std::string nom;
  std::vector<std::string> decorateurs;  // source of each decorator expression
  std::string definition;                // source from the `def` line to the function's end
  std::vector<std::string> corps;        // source of each statement of the body
  std::optional<std::string> premiere_ligne_de_doc;  // stripped; absent without a docstring
  bool triviale = false;
};

// What the guard needs of a parsed text: its test functions in breadth-first
// order, and the source of each top-level assignment to `pytestmark`.
struct SyntaxePython {
  std::vector<FonctionPython> fonctions;
  std::vector<std::string> marques_du_module;
};

// Parses a text as Python, or else the text with its common leading
// indentation removed; nothing when neither parses.
class AnalyseurPython {
 public:
  virtual ~AnalyseurPython() = default;
  virtual std::optional<SyntaxePython> analyser(std::string_view texte) const = 0;
};

// One test function of a text, as the comparison reads it.
struct TestTrouve {
  std::string source;
  bool desactive = false;
  bool trivial = false;
  std::string verifie;
};

bool est_fichier_de_tests(std::string_view chemin);
bool est_config_de_tests(std::string_view chemin);

// Matches of the disabling pattern (skip and xfail markers) in a text.
std::size_t marques_de_desactivation(std::string_view texte);
// Names captured by the test-function pattern, in order.
std::vector<std::string> noms_de_tests(std::string_view texte);

// The tests of a text by name; an unparseable text yields its names through the pattern.
std::map<std::string, TestTrouve> tests_du_texte(std::string_view texte, const AnalyseurPython& analyseur);

// What changing `avant` into `apres` does to each test of `avant`, in name order.
std::vector<Atteinte> atteintes(std::string_view avant, std::string_view apres, const AnalyseurPython& analyseur);
std::vector<Atteinte> bloquantes(const std::vector<Atteinte>& liste);
// The blocking changes visible in a replaced piece alone.
std::vector<Atteinte> atteintes_d_un_fragment(std::string_view ancien, std::string_view nouveau,
                                              const AnalyseurPython& analyseur);

std::optional<std::string> message_d_accord(const std::vector<Atteinte>& liste, std::string_view chemin);
std::string message_de_config(std::string_view chemin);
// For the first member of a non-empty list.
std::string refus_d_execution(const std::vector<Atteinte>& liste);

// Pytest's summary line in a command's output, framing removed.
std::optional<std::string> derniere_ligne_pytest(std::string_view sortie);

}  // namespace orvalin::tools::domain
