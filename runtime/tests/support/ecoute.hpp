#pragma once
// Starts a bound cpp-httplib server's loop on a thread of its own and returns
// once the loop serves: a stop given before the loop runs would be lost and
// the join would never end, and this version of cpp-httplib has no signal of
// its own for the loop's start. The sign awaited is the server's answer to a
// probe, which the connection in the backlog gets only from the running loop;
// the probe is answered before any route, so no stand-in records it.
// Header-only: include it only from test binaries linked with cpp-httplib.

#include <httplib.h>

#include <stdexcept>
#include <thread>

#include "support/attente.hpp"

namespace orvalin::tests {

inline constexpr const char* CHEMIN_DE_LA_SONDE = "/.orvalin-sonde-d-ecoute";

inline std::thread ecouter_en_fond(httplib::Server& serveur, int port) {
  serveur.set_pre_routing_handler([](const httplib::Request& q, httplib::Response& r) {
    if (q.path != CHEMIN_DE_LA_SONDE) return httplib::Server::HandlerResponse::Unhandled;
    r.status = 204;
    return httplib::Server::HandlerResponse::Handled;
  });
  std::thread fil([&serveur] { serveur.listen_after_bind(); });
  httplib::Client sonde("127.0.0.1", port);
  const auto secondes = std::chrono::duration_cast<std::chrono::seconds>(DELAI_DE_BLOCAGE).count();
  sonde.set_connection_timeout(secondes, 0);
  sonde.set_read_timeout(secondes, 0);
  if (!sonde.Get(CHEMIN_DE_LA_SONDE)) {
    serveur.stop();
    fil.join();
    throw std::runtime_error("le serveur d'essai n'écoute pas");
  }
  return fil;
}

}  // namespace orvalin::tests
