#pragma once
// The scripted sequence a local run starts by itself from the user's request:
// its tool called with arguments set by code, an optional reading phase
// before, and the final step's tools and instruction after.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/domain/deroule.hpp"
#include "kernel/domain/outils.hpp"

namespace orvalin::kernel::application {

// Folder, attached files, request -> the tool's arguments.
using FonctionDeDepart = std::function<commun::Json(const std::string& dossier, const std::vector<std::string>& fichiers,
                                                    const std::string& demande)>;

struct DerouleImpose {
  std::string outil{};
  FonctionDeDepart arguments{};
  std::vector<std::string> outils_ensuite{};
  std::string consigne_ensuite{};
  std::int64_t tours_ensuite = domain::TOURS_ENSUITE;
  std::vector<std::string> lecture{};
  std::string consigne_de_lecture{};
  std::int64_t tours_de_lecture = 0;

  // The call: id "deroule-" and 12 random lower-case hexadecimal digits, the
  // sequence's tool, the arguments the start function gives.
  domain::AppelOutil appel(const std::string& dossier, const std::vector<std::string>& fichiers,
                           const std::string& demande) const;
};

}  // namespace orvalin::kernel::application
