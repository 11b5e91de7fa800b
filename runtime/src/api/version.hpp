#pragma once
// The runtime's own version, as the handshake announces it.

#include <string_view>

namespace orvalin::api {

inline constexpr std::string_view VERSION_DU_RUNTIME = "0.1.0";

}  // namespace orvalin::api
