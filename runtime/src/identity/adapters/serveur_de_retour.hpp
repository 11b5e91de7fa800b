#pragma once
// The HTTP server of the loopback receiver. cpp-httplib, with the TLS library
// it is built against, lives in the module orvalin-boucle.so, loaded at the
// first Google sign-in: the runtime starts without mapping them.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace orvalin::identity::adapters {

// What the receiver answers a redirect: its status and its HTML page.
struct ReponseDeRetour {
  int statut = 200;
  std::string page;
};

// Called on a connection thread for each GET of the return path, with the
// redirect's `state`, `code` and `error` parameters (empty when absent).
using TraiterRetour =
    std::function<ReponseDeRetour(const std::string& state, const std::string& code, const std::string& erreur)>;

class ServeurDeRetour {
 public:
  virtual ~ServeurDeRetour() = default;
  virtual int port() const = 0;
  // Stops accepting and ends the accepting thread; connections still being
  // served end alone, holding what they use.
  virtual void arreter() = 0;
};

class FabriqueDeServeurs {
 public:
  virtual ~FabriqueDeServeurs() = default;
  // A server running on 127.0.0.1, on a port of the system's choice, that
  // answers `chemin` through `traiter` and any other path with 404; nullptr
  // when no port could be bound.
  virtual std::unique_ptr<ServeurDeRetour> demarrer(std::string_view chemin, TraiterRetour traiter) = 0;
};

}  // namespace orvalin::identity::adapters
