#pragma once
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

// Runs a program with its arguments and an environment (the current one when
// absent), feeding `entree` on standard input, and waits for it.
Sortie executer(const std::string& programme, const std::vector<std::string>& arguments,
                const std::optional<std::map<std::string, std::string>>& environnement = std::nullopt,
                const std::string& entree = "");

// The runtime built beside the tests (ORVALIN_RUNTIME).
std::string chemin_du_runtime();

}  // namespace orvalin::tests
