/*
 * Receives the browser's redirect on a local address and hands its result to the thread waiting
 * for it. The order of calls is ouvrir, attendre_state, attendre, then fermer; annuler may come
 * from another thread to end the wait. The server's handler and the waiting thread meet only in
 * Partage, where the first conclusion wins. verrou_ guards the server and its port, while the lock
 * in Partage guards the state and the result.
 */
#include "identity/adapters/loopback.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <condition_variable>

#include "identity/adapters/serveur_de_retour.hpp"
#include "identity/domain/jeton.hpp"
#include "platform/platform.hpp"

namespace orvalin::identity::adapters {

// An error of "pending" means that no result exists yet; success is a code with an empty error.
struct AttenteLoopback::Partage {
  std::mutex verrou;
  std::condition_variable conclu;
  std::string state;              // guarded by verrou
  Retour retour{"", "pending"};   // guarded by verrou

  void conclure(Retour r) {
    {
      std::lock_guard v(verrou);
      // The first result stands: a cancel after a valid redirect changes nothing, and neither does
      // a redirect after a cancel.
      if (retour.erreur != "pending") return;
      retour = std::move(r);
    }
    conclu.notify_all();
  }
};

namespace {

// A single pass over the input, so the ampersands it adds are not escaped again: "<a>" becomes
// "&lt;a&gt;".
std::string echapper_html(std::string_view texte) {
  std::string s;
  for (char c : texte) {
    switch (c) {
      case '&': s += "&amp;"; break;
      case '<': s += "&lt;"; break;
      case '>': s += "&gt;"; break;
      case '"': s += "&quot;"; break;
      case '\'': s += "&#x27;"; break;
      default: s += c;
    }
  }
  return s;
}

std::string page(bool reussi) {
  const std::string titre = reussi ? "Connexion réussie" : "Connexion interrompue";
  const std::string texte = reussi ? "Vous pouvez fermer cet onglet et revenir dans Orvalin."
                                   : "Revenez dans Orvalin pour réessayer.";
  return "<!DOCTYPE html>\n<html lang=\"fr\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<title>Orvalin</title>\n<style>\n"
         "body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;"
         "font-family:system-ui,-apple-system,\"Segoe UI\",Roboto,sans-serif}\n"
         "main{max-width:28rem;padding:2rem}\n</style>\n</head>\n<body>\n<main>\n<h1>" +
         echapper_html(titre) + "</h1>\n<p>" + echapper_html(texte) +
         "</p>\n</main>\n</body>\n</html>\n";
}

bool egal_en_temps_constant(const std::string& a, const std::string& b) {
  // CRYPTO_memcmp reads the same number of bytes from both sides, so the sizes must match first.
  // Its duration does not show where the first difference lies.
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

// Returns the verifier, then its challenge. Throws if random bytes or the hash cannot be had, so
// no weaker value is ever returned.
std::pair<std::string, std::string> generer_pkce() {
  unsigned char octets[32];
  if (RAND_bytes(octets, sizeof octets) != 1) throw std::runtime_error("source aléatoire indisponible");
  std::string verificateur =
      domain::base64url(std::string_view(reinterpret_cast<const char*>(octets), sizeof octets));
  unsigned char resume[EVP_MAX_MD_SIZE];
  unsigned int taille = 0;
  // Hashes the encoded text, not the 32 raw bytes, because that text is what is later sent as
  // code_verifier.
  if (EVP_Digest(verificateur.data(), verificateur.size(), resume, &taille, EVP_sha256(),
                 nullptr) != 1)
    throw std::runtime_error("SHA-256 indisponible");
  std::string defi =
      domain::base64url(std::string_view(reinterpret_cast<const char*>(resume), taille));
  return {std::move(verificateur), std::move(defi)};
}

AttenteLoopback::AttenteLoopback() : partage_(std::make_shared<Partage>()) {}

AttenteLoopback::~AttenteLoopback() { fermer(); }

// A second call while the server is running returns the same address and starts nothing.
commun::Resultat<std::string> AttenteLoopback::ouvrir() {
  std::unique_lock verrou(verrou_);
  if (serveur_) {
    // Unlocked first, because adresse_de_retour reads the port through port(), which locks verrou_
    // again.
    verrou.unlock();
    return adresse_de_retour();
  }
  auto fabrique = platform::module<FabriqueDeServeurs>("boucle");
  if (!fabrique) return std::move(fabrique).erreur();
  // The handler reaches only the shared state: a connection that outlives
  // this object finds it still there.
  auto serveur = (*fabrique)->demarrer(CHEMIN_RETOUR, [p = partage_](const std::string& state,
                                                                     const std::string& code,
                                                                     const std::string& erreur) {
    bool reconnu;
    {
      std::lock_guard v(p->verrou);
      // While no state has been set, everything is refused; without the first test, a redirect
      // with an empty state would match.
      reconnu = !p->state.empty() && egal_en_temps_constant(state, p->state);
    }
    if (!reconnu) {
      // Not this attempt's redirect: refused, and the real one may still come.
      return ReponseDeRetour{400, page(false)};
    }
    if (!erreur.empty() || code.empty()) {
      // A redirect with neither code nor error becomes "no_code", so the waiting side still gets a
      // reason.
      p->conclure({"", erreur.empty() ? "no_code" : erreur});
      return ReponseDeRetour{200, page(false)};
    }
    p->conclure({code, ""});
    return ReponseDeRetour{200, page(true)};
  });
  if (!serveur) return commun::Erreur::de("loopback", "réception locale impossible");
  port_ = serveur->port();
  serveur_ = std::move(serveur);
  verrou.unlock();
  return adresse_de_retour();
}

int AttenteLoopback::port() const {
  std::lock_guard verrou(verrou_);
  return port_;
}

std::string AttenteLoopback::adresse_de_retour() const {
  return "http://127.0.0.1:" + std::to_string(port()) + CHEMIN_RETOUR;
}

void AttenteLoopback::attendre_state(std::string state) {
  std::lock_guard verrou(partage_->verrou);
  partage_->state = std::move(state);
}

Retour AttenteLoopback::attendre(std::chrono::milliseconds delai) {
  std::unique_lock verrou(partage_->verrou);
  // The predicate covers spurious wake-ups and a result that arrived before the wait began.
  partage_->conclu.wait_for(verrou, delai, [&] { return partage_->retour.erreur != "pending"; });
  // The timeout is written as the result, so conclure ignores a redirect that comes later.
  if (partage_->retour.erreur == "pending") partage_->retour = {"", "timeout"};
  return partage_->retour;
}

void AttenteLoopback::annuler() { partage_->conclure({"", "cancelled"}); }

void AttenteLoopback::fermer() {
  std::unique_ptr<ServeurDeRetour> serveur;
  {
    std::lock_guard verrou(verrou_);
    // Moved out under the lock and stopped outside it, so port() is not blocked during the stop. A
    // second call, such as the destructor's, finds nothing left to stop.
    serveur = std::move(serveur_);
  }
  if (serveur) serveur->arreter();
}

}  // namespace orvalin::identity::adapters
