#pragma once
// The loopback server a page render goes through. cpp-httplib lives in the
// module orvalin-page.so, loaded at the first page render: the runtime starts
// without mapping it.

#include <functional>
#include <memory>
#include <string>

namespace orvalin::tools::adapters {

struct RequeteDePage {
  std::string methode{};
  // As the client sent it: "/…", or a whole address ("http://host/…") or
  // "host:port" when something takes it for a proxy.
  std::string cible{};
  std::string chemin{};  // the path, percent-decoded
};

struct ReponseDePage {
  int statut = 404;
  std::string corps{};
  std::string type{};  // the content type, when there is a body
};

// Called on a connection thread for every request, whatever its method.
using ServirLaPage = std::function<ReponseDePage(const RequeteDePage&)>;

class ServeurDePage {
 public:
  // Stops accepting and waits for the connections being served.
  virtual ~ServeurDePage() = default;
  virtual int port() const = 0;
};

class FabriqueDeServeursDePage {
 public:
  virtual ~FabriqueDeServeursDePage() = default;
  // A server running on 127.0.0.1, on a port of the system's choice, that
  // answers every request through `servir`; nullptr when no port could be bound.
  virtual std::unique_ptr<ServeurDePage> demarrer(ServirLaPage servir) = 0;
};

}  // namespace orvalin::tools::adapters
