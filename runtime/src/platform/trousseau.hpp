#pragma once
// The operating system's credential store. On Linux it is the Secret Service
// (libsecret over the session bus); without a reachable bus, a private folder
// of owner-only files stands in for it.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "commun/commun.hpp"

namespace orvalin::platform {

// Error code of a deletion whose entry does not exist.
inline constexpr const char* SECRET_ABSENT = "secret_absent";
// Error code of an operation the Secret Service did not answer in time.
inline constexpr const char* TROUSSEAU_SANS_REPONSE = "trousseau_sans_reponse";
// How long an operation waits for the session bus and its Secret Service; the
// call itself goes on behind, unwatched.
inline constexpr std::chrono::milliseconds DELAI_DU_SERVICE_DE_SECRETS{2000};

// A store of secrets keyed by a service name and an account name.
class Trousseau {
 public:
  virtual ~Trousseau() = default;
  // The secret, or nothing when no such entry exists.
  virtual commun::Resultat<std::optional<std::string>> get_password(const std::string& service,
                                                                    const std::string& compte) = 0;
  virtual commun::Resultat<void> set_password(const std::string& service, const std::string& compte,
                                              const std::string& secret) = 0;
  // Fails with SECRET_ABSENT when the entry does not exist.
  virtual commun::Resultat<void> delete_password(const std::string& service,
                                                 const std::string& compte) = 0;
};

// The store as its users reach it: a function called at each use.
using FabriqueTrousseau = std::function<std::shared_ptr<Trousseau>()>;

// The Secret Service of the session bus.
std::shared_ptr<Trousseau> trousseau_secret_service();

// One owner-only file per entry in `dossier` (created 0700 when missing).
std::shared_ptr<Trousseau> trousseau_fichier(const std::filesystem::path& dossier);

// Whether a session bus answers and a Secret Service owns, or can be started
// for, its well-known name. Never autolaunches a bus.
bool service_de_secrets_joignable();

// The file store's folder under the runtime's local root.
std::filesystem::path dossier_du_trousseau_local(const std::filesystem::path& racine_locale);

// `principal` backed by `secours`. A Secret Service may answer and still be
// unable to store (no default collection, a locked one, an unlock prompt
// dismissed): such an entry goes to `secours`, named `nom_du_secours` in the
// log, and is read from there for as long as it stays there. A later write
// that `principal` accepts takes the entry back and clears the copy in
// `secours`, so one store only holds each entry.
std::shared_ptr<Trousseau> trousseau_avec_repli(std::shared_ptr<Trousseau> principal,
                                                std::shared_ptr<Trousseau> secours,
                                                std::string nom_du_secours);

// The store of this machine: the Secret Service when the session bus has one,
// backed by the file store in `dossier_du_trousseau_local`; else that file
// store. The bus is asked at the first operation and its answer kept (asked
// again only after the service failed to answer); no operation waits more than
// `delai` for the bus: it then fails with TROUSSEAU_SANS_REPONSE, except a
// write, which the file store takes. A deletion the service does not confirm
// is marked in the file store, so that the entry reads as gone (in the next
// processes too) while the deletion is tried again.
std::shared_ptr<Trousseau> trousseau_du_systeme(const std::filesystem::path& racine_locale,
                                                std::chrono::milliseconds delai = DELAI_DU_SERVICE_DE_SECRETS);
// The same over a given Secret Service (made once the bus is known to have
// one) and question of its reachability.
std::shared_ptr<Trousseau> trousseau_du_systeme(const std::filesystem::path& racine_locale,
                                                FabriqueTrousseau service, std::function<bool()> joignable,
                                                std::chrono::milliseconds delai = DELAI_DU_SERVICE_DE_SECRETS);

// `source` with what it gave kept in memory for the life of the object: a read
// is asked of `source` only the first time, after a failed write or after a
// deletion; writes go through to `source`.
std::shared_ptr<Trousseau> trousseau_en_memoire(std::shared_ptr<Trousseau> source);

}  // namespace orvalin::platform
