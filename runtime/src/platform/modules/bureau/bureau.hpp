#pragma once
// The module orvalin-bureau.so: GLib, GIO and libsecret.

#include <filesystem>
#include <memory>

#include "platform/bureau.hpp"

namespace orvalin::platform::modules {

std::shared_ptr<Trousseau> secret_service();
bool service_de_secrets_sur_le_bus();
bool montrer_par_le_bus(const std::filesystem::path& chemin);

}  // namespace orvalin::platform::modules
