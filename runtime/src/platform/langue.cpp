#include "platform/platform.hpp"

namespace orvalin::platform {

std::optional<std::string> langue_d_interface(const Environnement& env) {
  // The first one set wins, as for the messages category of the C library.
  for (const char* nom : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (auto v = variable(env, nom)) return v;
  return std::nullopt;
}

}  // namespace orvalin::platform
