// The Secret Service as the rest of the runtime sees it: libsecret and GIO
// live in the module orvalin-bureau.so, loaded only when a session bus is
// there to be asked.

#include <sys/stat.h>

#include <cstdlib>

#include "platform/bureau.hpp"
#include "platform/modules.hpp"

namespace orvalin::platform {
namespace {

// Each operation fails with the module's sentence: the caller's own error
// path then tells the user, and nothing is stored in clear elsewhere.
class TrousseauSansModule final : public Trousseau {
 public:
  explicit TrousseauSansModule(std::string raison) : raison_(std::move(raison)) {}
  commun::Resultat<std::optional<std::string>> get_password(const std::string&, const std::string&) override {
    return echec();
  }
  commun::Resultat<void> set_password(const std::string&, const std::string&, const std::string&) override {
    return echec();
  }
  commun::Resultat<void> delete_password(const std::string&, const std::string&) override { return echec(); }

 private:
  commun::Erreur echec() const { return commun::Erreur::de("trousseau_inaccessible", "trousseau : " + raison_); }
  std::string raison_;
};

}  // namespace

std::shared_ptr<Trousseau> trousseau_secret_service() {
  auto session = module<SessionDeBureau>("bureau");
  if (!session) return std::make_shared<TrousseauSansModule>(session.erreur().message);
  return (*session)->trousseau_secret_service();
}

bool service_de_secrets_joignable() {
  // GLib would try to autolaunch a bus when none is announced; a headless
  // session must fall back to the file store instead.
  const char* adresse = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!adresse || !*adresse) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    struct stat st {};
    const std::string prise = std::string(runtime) + "/bus";
    if (::stat(prise.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  }
  auto session = module<SessionDeBureau>("bureau");
  if (!session) {
    commun::journal("orvalin.platform")->warn("{}", session.erreur().message);
    return false;
  }
  return (*session)->service_de_secrets_sur_le_bus();
}

}  // namespace orvalin::platform
