/*
 * Finds the executable's folder through the /proc/self/exe link of Linux, any failure giving an
 * empty result, not an exception.
 */
#include "kernel/adapters/programme.hpp"

#include <system_error>

namespace orvalin::kernel::adapters {

std::optional<std::filesystem::path> dossier_de_l_executable() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty() || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

}  // namespace orvalin::kernel::adapters
