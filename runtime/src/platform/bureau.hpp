#pragma once
// The desktop session's services reached over GLib and GIO: the Secret
// Service (libsecret) and the file manager's D-Bus interface. They live in the
// module orvalin-bureau.so, loaded at their first use.

#include <filesystem>
#include <memory>

#include "platform/trousseau.hpp"

namespace orvalin::platform {

class SessionDeBureau {
 public:
  virtual ~SessionDeBureau() = default;
  virtual std::shared_ptr<Trousseau> trousseau_secret_service() = 0;
  // The session bus is known to exist: whether a Secret Service owns, or can
  // be started for, its well-known name.
  virtual bool service_de_secrets_sur_le_bus() = 0;
  // FileManager1.ShowItems with a short time-out; false when nothing answered.
  virtual bool montrer_l_element(const std::filesystem::path& chemin) = 0;
};

}  // namespace orvalin::platform
