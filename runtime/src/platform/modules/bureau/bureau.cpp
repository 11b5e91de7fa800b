// The file manager's ShowItems over the session bus, and the module's entry.

#include <gio/gio.h>

#include <array>

#include "platform/modules/bureau/bureau.hpp"

namespace orvalin::platform::modules {
namespace {

constexpr int DELAI_DBUS_MS = 3000;

class SessionGio final : public SessionDeBureau {
 public:
  std::shared_ptr<Trousseau> trousseau_secret_service() override { return secret_service(); }
  bool service_de_secrets_sur_le_bus() override { return modules::service_de_secrets_sur_le_bus(); }
  bool montrer_l_element(const std::filesystem::path& chemin) override { return montrer_par_le_bus(chemin); }
};

}  // namespace

bool montrer_par_le_bus(const std::filesystem::path& chemin) {
  GError* erreur = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &erreur);
  if (bus == nullptr) {
    g_clear_error(&erreur);
    return false;
  }
  gchar* uri = g_filename_to_uri(chemin.c_str(), nullptr, &erreur);
  if (uri == nullptr) {
    g_clear_error(&erreur);
    g_object_unref(bus);
    return false;
  }
  const std::array<const gchar*, 2> uris{uri, nullptr};
  GVariant* reponse = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(^ass)", uris.data(), ""), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
      DELAI_DBUS_MS, nullptr, &erreur);
  g_free(uri);
  g_object_unref(bus);
  if (reponse == nullptr) {
    g_clear_error(&erreur);
    return false;
  }
  g_variant_unref(reponse);
  return true;
}

}  // namespace orvalin::platform::modules

// The module's entry (platform/modules.hpp).
extern "C" void* orvalin_module_bureau() {
  static orvalin::platform::modules::SessionGio session;
  return static_cast<orvalin::platform::SessionDeBureau*>(&session);
}
