#pragma once
// A credential store in memory, for tests of the account and its tokens. It
// counts reads and writes and can be told to refuse writes.

#include <map>
#include <mutex>
#include <utility>

#include "platform/platform.hpp"

namespace orvalin::tests {

class TrousseauMemoire final : public platform::Trousseau {
 public:
  commun::Resultat<std::optional<std::string>> get_password(const std::string& service,
                                                            const std::string& compte) override {
    std::lock_guard v(verrou_);
    ++lectures_;
    auto it = entrees_.find({service, compte});
    if (it == entrees_.end()) return std::optional<std::string>{};
    return std::optional<std::string>(it->second);
  }
  commun::Resultat<void> set_password(const std::string& service, const std::string& compte,
                                      const std::string& secret) override {
    std::lock_guard v(verrou_);
    if (refuser_les_ecritures_de_ == compte)
      return commun::Erreur::de("trousseau_inaccessible", "écriture refusée");
    entrees_[{service, compte}] = secret;
    ++ecritures_;
    return {};
  }
  commun::Resultat<void> delete_password(const std::string& service,
                                         const std::string& compte) override {
    std::lock_guard v(verrou_);
    if (entrees_.erase({service, compte}) == 0)
      return commun::Erreur::de(platform::SECRET_ABSENT, "absent");
    return {};
  }

  std::optional<std::string> lire(const std::string& compte) {
    std::lock_guard v(verrou_);
    auto it = entrees_.find({"orvalin-hub", compte});
    if (it == entrees_.end()) return std::nullopt;
    return it->second;
  }
  void poser(const std::string& compte, const std::string& secret) {
    std::lock_guard v(verrou_);
    entrees_[{"orvalin-hub", compte}] = secret;
  }
  std::size_t nombre_d_entrees() {
    std::lock_guard v(verrou_);
    return entrees_.size();
  }
  int lectures() {
    std::lock_guard v(verrou_);
    return lectures_;
  }
  // Writes of this account fail from now on (empty: none).
  void refuser_les_ecritures_de(std::string compte) {
    std::lock_guard v(verrou_);
    refuser_les_ecritures_de_ = std::move(compte);
  }

  // The store as its users reach it.
  static platform::FabriqueTrousseau fabrique(const std::shared_ptr<TrousseauMemoire>& t) {
    return [t] { return t; };
  }

 private:
  std::mutex verrou_;
  std::map<std::pair<std::string, std::string>, std::string> entrees_;  // guarded by verrou_
  std::string refuser_les_ecritures_de_;                                // guarded by verrou_
  int ecritures_ = 0;                                                   // guarded by verrou_
  int lectures_ = 0;                                                    // guarded by verrou_
};

// A store that fails every call with one error, as a locked collection, a
// dismissed unlock prompt or a Secret Service that does not answer makes it.
class TrousseauEnEchec final : public platform::Trousseau {
 public:
  explicit TrousseauEnEchec(commun::Erreur erreur) : erreur_(std::move(erreur)) {}
  commun::Resultat<std::optional<std::string>> get_password(const std::string&, const std::string&) override {
    return erreur_;
  }
  commun::Resultat<void> set_password(const std::string&, const std::string&, const std::string&) override {
    return erreur_;
  }
  commun::Resultat<void> delete_password(const std::string&, const std::string&) override { return erreur_; }

 private:
  const commun::Erreur erreur_;
};

}  // namespace orvalin::tests
