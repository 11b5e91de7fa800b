#pragma once
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvalin::tests {

struct Sortie {
  int statut = -1;  // exit status, or 128 + signal
  std::string sortie;
  std::string erreur;
};

// A started child and our ends of its three standard streams.
struct Enfant {
  int pid = -1;
  int entree = -1;
  int sortie = -1;
  int erreur = -1;
};

// Starts a program with its arguments and an environment (the current one
// when absent), its standard streams on pipes.
Enfant lancer(const std::string& programme, const std::vector<std::string>& arguments,
              const std::optional<std::map<std::string, std::string>>& environnement = std::nullopt);

// Runs a program with its arguments and an environment (the current one when
// absent), feeding `entree` on standard input, and waits for it.
Sortie executer(const std::string& programme, const std::vector<std::string>& arguments,
                const std::optional<std::map<std::string, std::string>>& environnement = std::nullopt,
                const std::string& entree = "");

// The command lines (arguments joined by NUL) of the processes running
// anywhere on the machine whose command line holds `marque`.
std::vector<std::string> lignes_de_commande_marquees(const std::string& marque);

// The runtime built beside the tests (ORVALIN_RUNTIME).
std::string chemin_du_runtime();

// A path CTest gives the tests in their environment (the build's programs, the
// checkout's test data); throws when the variable is missing or empty.
std::string chemin_d_essai(const char* variable);

// The checkout's runtime/tests folder, where pinned data lies
// (ORVALIN_DOSSIER_DES_TESTS).
std::filesystem::path dossier_des_tests();

}  // namespace orvalin::tests
