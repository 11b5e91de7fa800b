// The credential store as the runtime uses it. The Secret Service sits behind
// the session bus, which may be slow, locked behind an unlock prompt or stalled:
// every call to it runs on a thread of its own and is given up on after a
// bound, the bus is asked whether a Secret Service is there once per process
// (again only after the service failed), and what the store gave is kept in
// memory, so that a message or a tool call never waits on the bus.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "commun/commun.hpp"
#include "platform/trousseau.hpp"

namespace orvalin::platform {
namespace {

using commun::Erreur;
using commun::Resultat;

auto journal() { return commun::journal("orvalin.trousseau"); }

Erreur sans_reponse(std::chrono::milliseconds delai) {
  return Erreur::de(TROUSSEAU_SANS_REPONSE, "trousseau : le service de secrets de la session n'a pas répondu en " +
                                                std::to_string(delai.count() / 1000) +
                                                " s ; nouvel essai à la prochaine demande");
}

// A call running on a thread of its own; whoever waits for it gives up at its
// own deadline and the call finishes behind, unwatched.
template <class T>
class AppelEnFond {
 public:
  template <class F>
  static std::shared_ptr<AppelEnFond> lancer(F fonction) {
    auto appel = std::make_shared<AppelEnFond>();
    std::thread([appel, fonction = std::move(fonction)]() mutable {
      T valeur = fonction();
      {
        std::lock_guard garde(appel->verrou_);
        appel->valeur_.emplace(std::move(valeur));
      }
      appel->fin_.notify_all();
    }).detach();
    return appel;
  }

  std::optional<T> attendre(std::chrono::milliseconds delai) {
    std::unique_lock garde(verrou_);
    if (!fin_.wait_for(garde, delai, [this] { return valeur_.has_value(); })) return std::nullopt;
    return valeur_;
  }

 private:
  std::mutex verrou_;
  std::condition_variable fin_;
  std::optional<T> valeur_;
};

template <class T, class F>
Resultat<T> dans_le_delai(std::chrono::milliseconds delai, F fonction) {
  auto r = AppelEnFond<Resultat<T>>::lancer(std::move(fonction))->attendre(delai);
  if (!r) return sans_reponse(delai);
  return std::move(*r);
}

// The Secret Service, each call bounded. The store it wraps is shared with the
// calls still running behind, so it lives as long as the last of them.
class TrousseauBorne final : public Trousseau {
 public:
  TrousseauBorne(std::shared_ptr<Trousseau> service, std::chrono::milliseconds delai)
      : service_(std::move(service)), delai_(delai) {}

  Resultat<std::optional<std::string>> get_password(const std::string& service, const std::string& compte) override {
    return dans_le_delai<std::optional<std::string>>(
        delai_, [s = service_, service, compte] { return s->get_password(service, compte); });
  }
  Resultat<void> set_password(const std::string& service, const std::string& compte,
                              const std::string& secret) override {
    return dans_le_delai<void>(delai_,
                               [s = service_, service, compte, secret] { return s->set_password(service, compte, secret); });
  }
  Resultat<void> delete_password(const std::string& service, const std::string& compte) override {
    return dans_le_delai<void>(delai_, [s = service_, service, compte] { return s->delete_password(service, compte); });
  }

 private:
  const std::shared_ptr<Trousseau> service_;
  const std::chrono::milliseconds delai_;
};

// The account under which the file store marks an entry whose deletion the
// Secret Service has not confirmed.
std::string marque_d_effacement(const std::string& compte) { return compte + ".effacement-en-attente"; }

// The store of this machine, chosen at its first use: the Secret Service
// backed by the file store when the bus has one, else the file store. A
// choice that takes longer than the bound is not made: the operation fails
// (a write goes to the file store, so that a rotated token is never lost), the
// question stays asked, and the next operation waits for its answer again,
// never for a second connection. A Secret Service that stops answering has
// the question asked again.
//
// A deletion the service did not confirm (a sign-out on a stalled bus) leaves
// a mark in the file store: the entry reads as gone, in this process and the
// next ones, and each such read tries the deletion again within the bound;
// the mark goes once the service confirms it or a new secret is written.
class TrousseauDuSysteme final : public Trousseau {
 public:
  TrousseauDuSysteme(std::filesystem::path dossier, FabriqueTrousseau service,
                     std::function<bool()> joignable, std::chrono::milliseconds delai)
      : dossier_(std::move(dossier)),
        fichier_(trousseau_fichier(dossier_)),
        service_(std::move(service)),
        joignable_(std::move(joignable)),
        delai_(delai) {}

  Resultat<std::optional<std::string>> get_password(const std::string& service, const std::string& compte) override {
    // The file store holds the newest copy whenever it holds one.
    auto local = fichier_->get_password(service, compte);
    if (local.ok() && local->has_value()) return local;
    if (marquee(service, compte)) {
      reprendre_l_effacement(service, compte);
      return std::optional<std::string>{};
    }
    auto t = choisir();
    if (!t.ok()) return std::move(t).erreur();
    if (*t == fichier_) return local;
    return suivre(*t, (*t)->get_password(service, compte));
  }

  Resultat<void> set_password(const std::string& service, const std::string& compte,
                              const std::string& secret) override {
    auto t = choisir();
    if (!t.ok()) {
      auto repli = fichier_->set_password(service, compte, secret);
      if (!repli.ok()) return std::move(t).erreur();
      journal()->warn("{} ; {}/{} gardé dans {}", t.erreur().message, service, compte, dossier_.string());
      demarquer(service, compte);
      return repli;
    }
    auto ecrit = suivre(*t, (*t)->set_password(service, compte, secret));
    if (ecrit.ok()) demarquer(service, compte);
    return ecrit;
  }

  Resultat<void> delete_password(const std::string& service, const std::string& compte) override {
    auto t = choisir();
    if (!t.ok()) {
      // The copy of this machine goes at once; the service's entry is left to
      // the next attempt, and the failure tells the caller so.
      (void)fichier_->delete_password(service, compte);
      marquer(service, compte);
      return std::move(t).erreur();
    }
    auto retire = suivre(*t, (*t)->delete_password(service, compte));
    if (*t != fichier_) {
      if (retire.ok() || retire.erreur().code == SECRET_ABSENT) demarquer(service, compte);
      else marquer(service, compte);
    }
    return retire;
  }

 private:
  Resultat<std::shared_ptr<Trousseau>> choisir() {
    std::shared_ptr<AppelEnFond<bool>> question;
    {
      std::lock_guard garde(verrou_);
      if (choisi_) return choisi_;
      if (!question_) question_ = AppelEnFond<bool>::lancer([joignable = joignable_] { return joignable(); });
      question = question_;
    }
    const auto joignable = question->attendre(delai_);
    std::lock_guard garde(verrou_);
    if (!joignable) {
      journal()->warn("{}", sans_reponse(delai_).message);
      return sans_reponse(delai_);
    }
    if (question_ == question) question_.reset();
    if (!choisi_) {
      choisi_ = *joignable ? trousseau_avec_repli(std::make_shared<TrousseauBorne>(service_(), delai_), fichier_,
                                                  dossier_.string())
                           : fichier_;
      journal()->info("trousseau : {}", *joignable ? "service de secrets de la session" : "fichiers de ce poste");
    }
    return choisi_;
  }

  // A store that did not answer is chosen again at the next operation.
  template <class R>
  R suivre(const std::shared_ptr<Trousseau>& choisi, R resultat) {
    if (!resultat.ok() && resultat.erreur().code == TROUSSEAU_SANS_REPONSE) {
      std::lock_guard garde(verrou_);
      if (choisi_ == choisi) choisi_.reset();
    }
    return resultat;
  }

  bool marquee(const std::string& service, const std::string& compte) {
    auto marque = fichier_->get_password(service, marque_d_effacement(compte));
    return marque.ok() && marque->has_value();
  }
  void marquer(const std::string& service, const std::string& compte) {
    auto ecrit = fichier_->set_password(service, marque_d_effacement(compte), "1");
    if (!ecrit.ok())
      journal()->warn("trousseau : effacement de {}/{} non confirmé et impossible à noter ({})", service, compte,
                      ecrit.erreur().message);
  }
  void demarquer(const std::string& service, const std::string& compte) {
    (void)fichier_->delete_password(service, marque_d_effacement(compte));
  }

  void reprendre_l_effacement(const std::string& service, const std::string& compte) {
    auto t = choisir();
    // Without the service (no bus now), its entry cannot go yet: the mark stays.
    if (!t.ok() || *t == fichier_) return;
    auto retire = suivre(*t, (*t)->delete_password(service, compte));
    if (retire.ok() || retire.erreur().code == SECRET_ABSENT) {
      demarquer(service, compte);
      journal()->info("trousseau : effacement de {}/{} confirmé", service, compte);
    }
  }

  const std::filesystem::path dossier_;
  const std::shared_ptr<Trousseau> fichier_;
  const FabriqueTrousseau service_;  // asked once the bus is known to have a service
  const std::function<bool()> joignable_;
  const std::chrono::milliseconds delai_;
  std::mutex verrou_;
  std::shared_ptr<Trousseau> choisi_;            // guarded by verrou_; empty until chosen
  std::shared_ptr<AppelEnFond<bool>> question_;  // guarded by verrou_; the question still unanswered
};

// What the store gave, kept for the life of the process. A read is answered
// from memory once the store answered it; a write goes through and is kept
// when the store took it; a failed write or a deletion forgets the entry, so
// that the next read asks the store again. No lock is held while the store
// is asked: a read never waits for another one held up by the bus.
class TrousseauEnMemoire final : public Trousseau {
 public:
  explicit TrousseauEnMemoire(std::shared_ptr<Trousseau> source) : source_(std::move(source)) {}

  Resultat<std::optional<std::string>> get_password(const std::string& service, const std::string& compte) override {
    const Cle cle{service, compte};
    std::uint64_t version = 0;
    {
      std::lock_guard garde(verrou_);
      if (auto it = lus_.find(cle); it != lus_.end()) return it->second;
      version = version_;
    }
    auto lu = source_->get_password(service, compte);
    if (lu.ok()) {
      std::lock_guard garde(verrou_);
      // A write or a deletion that came in between is newer than this read.
      if (version_ == version) lus_[cle] = *lu;
    }
    return lu;
  }

  Resultat<void> set_password(const std::string& service, const std::string& compte,
                              const std::string& secret) override {
    auto ecrit = source_->set_password(service, compte, secret);
    std::lock_guard garde(verrou_);
    ++version_;
    if (ecrit.ok()) lus_[{service, compte}] = secret;
    else lus_.erase({service, compte});
    return ecrit;
  }

  Resultat<void> delete_password(const std::string& service, const std::string& compte) override {
    auto retire = source_->delete_password(service, compte);
    std::lock_guard garde(verrou_);
    ++version_;
    lus_.erase({service, compte});
    return retire;
  }

 private:
  using Cle = std::pair<std::string, std::string>;
  const std::shared_ptr<Trousseau> source_;
  std::mutex verrou_;
  std::map<Cle, std::optional<std::string>> lus_;  // guarded by verrou_
  std::uint64_t version_ = 0;                      // guarded by verrou_; one more at each write or deletion
};

}  // namespace

std::shared_ptr<Trousseau> trousseau_du_systeme(const std::filesystem::path& racine_locale,
                                                std::chrono::milliseconds delai) {
  return trousseau_du_systeme(racine_locale, trousseau_secret_service, service_de_secrets_joignable, delai);
}

std::shared_ptr<Trousseau> trousseau_du_systeme(const std::filesystem::path& racine_locale,
                                                FabriqueTrousseau service, std::function<bool()> joignable,
                                                std::chrono::milliseconds delai) {
  return std::make_shared<TrousseauDuSysteme>(dossier_du_trousseau_local(racine_locale), std::move(service),
                                              std::move(joignable), delai);
}

std::shared_ptr<Trousseau> trousseau_en_memoire(std::shared_ptr<Trousseau> source) {
  return std::make_shared<TrousseauEnMemoire>(std::move(source));
}

}  // namespace orvalin::platform
