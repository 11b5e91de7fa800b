// The Secret Service with the file store behind it. A fresh keyring has no
// default collection and a dismissed unlock prompt leaves it locked: the
// service answers on the bus yet refuses every write, and a session that
// cannot be kept is a sign-in that never succeeds. The entry then lives in
// the file store, which is read first: a copy there is always the newest,
// since any write the service accepts removes it.

#include <mutex>

#include "commun/commun.hpp"
#include "platform/trousseau.hpp"

namespace orvalin::platform {
namespace {

using commun::Erreur;
using commun::Resultat;

bool absente(const Resultat<void>& r) { return !r.ok() && r.erreur().code == SECRET_ABSENT; }

class TrousseauAvecRepli final : public Trousseau {
 public:
  TrousseauAvecRepli(std::shared_ptr<Trousseau> principal, std::shared_ptr<Trousseau> secours,
                     std::string nom_du_secours)
      : principal_(std::move(principal)),
        secours_(std::move(secours)),
        nom_du_secours_(std::move(nom_du_secours)) {}

  Resultat<std::optional<std::string>> get_password(const std::string& service,
                                                    const std::string& compte) override {
    std::lock_guard verrou(verrou_);
    auto local = secours_->get_password(service, compte);
    if (local.ok() && local->has_value()) return local;
    return principal_->get_password(service, compte);
  }

  Resultat<void> set_password(const std::string& service, const std::string& compte,
                              const std::string& secret) override {
    std::lock_guard verrou(verrou_);
    auto ecrit = principal_->set_password(service, compte, secret);
    if (ecrit.ok()) {
      auto retire = secours_->delete_password(service, compte);
      if (retire.ok()) {
        journal()->info("trousseau : {}/{} repris par le service de secrets", service, compte);
        return {};
      }
      if (absente(retire)) return {};
      // A stale copy that cannot be removed would win over the service at the
      // next read: it gets the new secret too.
      journal()->warn("trousseau : ancienne copie de {}/{} impossible à retirer de {} ({})", service,
                      compte, nom_du_secours_, retire.erreur().message);
      return secours_->set_password(service, compte, secret);
    }
    auto repli = secours_->set_password(service, compte, secret);
    if (!repli.ok()) {
      journal()->error("trousseau : {}/{} impossible à enregistrer ({} ; {})", service, compte,
                       ecrit.erreur().message, repli.erreur().message);
      return ecrit;
    }
    journal()->warn("trousseau : le service de secrets refuse {}/{} ({}) ; gardé dans {}", service,
                    compte, ecrit.erreur().message, nom_du_secours_);
    return {};
  }

  Resultat<void> delete_password(const std::string& service, const std::string& compte) override {
    std::lock_guard verrou(verrou_);
    auto local = secours_->delete_password(service, compte);
    auto distant = principal_->delete_password(service, compte);
    // A copy left behind in either store would bring the entry back.
    if (!local.ok() && !absente(local)) return local;
    if (!distant.ok() && !absente(distant)) return distant;
    if (absente(local) && absente(distant)) return distant;
    return {};
  }

 private:
  static std::shared_ptr<spdlog::logger> journal() { return commun::journal("orvalin.trousseau"); }

  const std::shared_ptr<Trousseau> principal_;
  const std::shared_ptr<Trousseau> secours_;
  const std::string nom_du_secours_;
  std::mutex verrou_;  // a read never sees an entry half moved from one store to the other
};

}  // namespace

std::shared_ptr<Trousseau> trousseau_avec_repli(std::shared_ptr<Trousseau> principal,
                                                std::shared_ptr<Trousseau> secours,
                                                std::string nom_du_secours) {
  return std::make_shared<TrousseauAvecRepli>(std::move(principal), std::move(secours),
                                              std::move(nom_du_secours));
}

}  // namespace orvalin::platform
