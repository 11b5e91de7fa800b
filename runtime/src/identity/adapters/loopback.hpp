#pragma once
// The receiver of a Google sign-in's redirect on the loopback address, and the
// PKCE pair that binds the redirect to this attempt. Its HTTP server lives in
// the module orvalin-boucle.so (serveur_de_retour.hpp).

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "commun/commun.hpp"

namespace orvalin::identity::adapters {

class ServeurDeRetour;

inline constexpr const char* CHEMIN_RETOUR = "/oauth/callback";
inline constexpr int DELAI_PAR_CONNEXION_S = 5;
// Browser connections served at once. Browsers open a few connections ahead
// without a request; each is dropped after DELAI_PAR_CONNEXION_S, and room is
// left for several of them beside the real redirect. Further connections wait
// in the system's listen queue until a place frees.
inline constexpr std::size_t CONNEXIONS_MAX = 8;

// (verifier, challenge) of the S256 method.
std::pair<std::string, std::string> generer_pkce();

// The outcome of a wait: a code, or an error word ("pending", "timeout",
// "cancelled", "no_code", or the redirect's `error` parameter).
struct Retour {
  std::string code;
  std::string erreur;

  bool operator==(const Retour&) const = default;
};

class AttenteLoopback {
 public:
  AttenteLoopback();
  ~AttenteLoopback();
  AttenteLoopback(const AttenteLoopback&) = delete;
  AttenteLoopback& operator=(const AttenteLoopback&) = delete;

  // Starts the receiver on 127.0.0.1 and returns the redirect address; fails
  // with `module_indisponible` when the server's module cannot be loaded.
  commun::Resultat<std::string> ouvrir();
  int port() const;
  std::string adresse_de_retour() const;
  // Declares the state the service issued; a redirect with any other is refused.
  void attendre_state(std::string state);
  // Blocks until the redirect, a cancel or the delay, and returns the outcome.
  Retour attendre(std::chrono::milliseconds delai);
  void annuler();
  void fermer();

  struct Partage;  // what the request handler reaches, shared with the server

 private:
  std::shared_ptr<Partage> partage_;
  mutable std::mutex verrou_;
  std::unique_ptr<ServeurDeRetour> serveur_;  // guarded by verrou_
  int port_ = 0;                              // guarded by verrou_
};

}  // namespace orvalin::identity::adapters
