#include <unistd.h>

#include "platform/platform.hpp"

namespace orvalin::platform {
namespace fs = std::filesystem;

fs::path dossier_des_donnees(const Environnement& env) {
  if (auto v = variable(env, "ORVALIN_DONNEES")) return *v;
  std::error_code ec;
  const fs::path programme = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fs::path("data");
  return programme.parent_path() / "data";
}

}  // namespace orvalin::platform
