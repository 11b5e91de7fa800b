// The credential store of the desktop session: the Secret Service reached
// through libsecret, in the module orvalin-bureau.so. Entries carry the attributes "service" and "account", so
// `secret-tool lookup service orvalin-hub account email` finds them too.

#include <libsecret/secret.h>

#include "platform/modules/bureau/bureau.hpp"

namespace orvalin::platform::modules {
namespace {

using commun::Erreur;
using commun::Resultat;

// The lookup, the store and the clear all pass this one schema, so an entry is searched under the
// same attributes it was stored with. The static is filled on the first call and keeps its address
// for the life of the module.
const SecretSchema* schema() {
  static const SecretSchema s = [] {
    SecretSchema r{};
    r.name = "org.orvalin.Trousseau";
    // Match on the attributes alone: entries written by other tools count too.
    r.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    r.attributes[0].name = "service";
    r.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    r.attributes[1].name = "account";
    r.attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    // A null name ends the attribute list.
    r.attributes[2].name = nullptr;
    return r;
  }();
  return &s;
}

// Takes ownership of `e`: its message is copied before it is freed, so callers must not touch it
// afterwards. A null `e` is accepted and gives "trousseau : service indisponible".
Erreur erreur_du_service(GError* e) {
  std::string texte = "trousseau : ";
  texte += e ? e->message : "service indisponible";
  if (e) g_error_free(e);
  return Erreur::de("trousseau_inaccessible", texte);
}

// Holds no state. Each call blocks its thread until the service answers, with no cancellable to
// cut it short.
class TrousseauSecretService final : public Trousseau {
 public:
  Resultat<std::optional<std::string>> get_password(const std::string& service,
                                                    const std::string& compte) override {
    GError* e = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &e, "service", service.c_str(),
                                                "account", compte.c_str(),
                                                static_cast<const char*>(nullptr));
    // A null secret means either a failure or no match; only `e` tells them apart, so it is tested
    // first. No match is a success holding an empty optional.
    if (e) return erreur_du_service(e);
    if (!secret) return std::optional<std::string>{};
    std::optional<std::string> r{std::string(secret)};
    secret_password_free(secret);
    return r;
  }

  Resultat<void> set_password(const std::string& service, const std::string& compte,
                              const std::string& secret) override {
    GError* e = nullptr;
    // The label is only for display, such as "orvalin-hub (email)"; lookups go by the attributes.
    // Storing again under the same pair replaces the secret.
    const std::string libelle = service + " (" + compte + ")";
    const gboolean ok = secret_password_store_sync(
        schema(), SECRET_COLLECTION_DEFAULT, libelle.c_str(), secret.c_str(), nullptr, &e,
        "service", service.c_str(), "account", compte.c_str(), static_cast<const char*>(nullptr));
    if (!ok || e) return erreur_du_service(e);
    return {};
  }

  Resultat<void> delete_password(const std::string& service, const std::string& compte) override {
    GError* e = nullptr;
    const gboolean retire =
        secret_password_clear_sync(schema(), nullptr, &e, "service", service.c_str(), "account",
                                   compte.c_str(), static_cast<const char*>(nullptr));
    if (e) return erreur_du_service(e);
    // Unlike a lookup, removing an entry that does not exist is an error, with a code of its own.
    if (!retire) return Erreur::de(SECRET_ABSENT, "trousseau : entrée absente");
    return {};
  }
};

// Returns a reply the caller must unref, or null on any failure, including a reply of another type
// than `type` or none within 2000 ms. The error itself is dropped.
GVariant* appeler_le_bus(GDBusConnection* bus, const char* methode, GVariant* parametres,
                         const GVariantType* type) {
  GError* e = nullptr;
  GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", methode, parametres, type,
                                            G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &e);
  g_clear_error(&e);
  return r;
}

bool nom_possede(GDBusConnection* bus, const char* nom) {
  GVariant* r = appeler_le_bus(bus, "NameHasOwner", g_variant_new("(s)", nom), G_VARIANT_TYPE("(b)"));
  if (!r) return false;
  gboolean present = FALSE;
  g_variant_get(r, "(b)", &present);
  g_variant_unref(r);
  return present;
}

bool nom_activable(GDBusConnection* bus, const char* nom) {
  GVariant* r = appeler_le_bus(bus, "ListActivatableNames", nullptr, G_VARIANT_TYPE("(as)"));
  if (!r) return false;
  bool trouve = false;
  GVariantIter* iter = nullptr;
  const gchar* n = nullptr;
  g_variant_get(r, "(as)", &iter);
  // "&s" lends a string owned by the reply: `n` must be neither freed nor kept.
  while (g_variant_iter_loop(iter, "&s", &n))
    if (std::string(n) == nom) trouve = true;
  g_variant_iter_free(iter);
  g_variant_unref(r);
  return trouve;
}

}  // namespace

std::shared_ptr<Trousseau> secret_service() { return std::make_shared<TrousseauSecretService>(); }

bool service_de_secrets_sur_le_bus() {
  GError* e = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &e);
  if (!bus) {
    g_clear_error(&e);
    return false;
  }
  // A service not yet running still counts when the bus can start it on demand.
  const char* nom = "org.freedesktop.secrets";
  const bool joignable = nom_possede(bus, nom) || nom_activable(bus, nom);
  g_object_unref(bus);
  return joignable;
}

}  // namespace orvalin::platform::modules
