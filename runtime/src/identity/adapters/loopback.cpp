#include "identity/adapters/loopback.hpp"

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <pthread.h>

#include <condition_variable>
#include <system_error>

#include "identity/domain/jeton.hpp"

namespace orvalin::identity::adapters {

struct AttenteLoopback::Controle {
  std::mutex verrou;
  std::condition_variable place_libre;
  std::size_t actives = 0;  // guarded by verrou
  bool fermeture = false;   // guarded by verrou
  // The server the connections belong to; each connection thread keeps it
  // alive until its connection ends, so closing never waits for them.
  std::weak_ptr<httplib::Server> serveur;
};

struct AttenteLoopback::Partage {
  std::mutex verrou;
  std::condition_variable conclu;
  std::string state;              // guarded by verrou
  Retour retour{"", "pending"};   // guarded by verrou

  void conclure(Retour r) {
    {
      std::lock_guard v(verrou);
      if (retour.erreur != "pending") return;
      retour = std::move(r);
    }
    conclu.notify_all();
  }
};

namespace {

using Controle = AttenteLoopback::Controle;

void nommer_le_fil() { pthread_setname_np(pthread_self(), "oauth-loopback"); }

// One thread per browser connection, at most CONNEXIONS_MAX at once. At the
// cap the accepting thread waits for a place, so the extra connections stay
// in the system's listen queue instead of piling up threads. When the
// receiver closes, the one connection the accepting thread may still hold
// gets its thread too, and the accept loop ends.
class FileDeConnexions final : public httplib::TaskQueue {
 public:
  explicit FileDeConnexions(std::shared_ptr<Controle> controle) : controle_(std::move(controle)) {}

  void enqueue(std::function<void()> tache) override {
    std::unique_lock verrou(controle_->verrou);
    controle_->place_libre.wait(verrou, [&] {
      return controle_->actives < CONNEXIONS_MAX || controle_->fermeture;
    });
    ++controle_->actives;
    std::shared_ptr<httplib::Server> serveur = controle_->serveur.lock();
    verrou.unlock();
    try {
      std::thread([c = controle_, s = std::move(serveur), t = std::move(tache)]() mutable {
        nommer_le_fil();
        t();
        t = nullptr;
        s.reset();
        {
          std::lock_guard v(c->verrou);
          --c->actives;
        }
        c->place_libre.notify_all();
      }).detach();
    } catch (const std::system_error&) {
      {
        std::lock_guard v(controle_->verrou);
        --controle_->actives;
      }
      controle_->place_libre.notify_all();
    }
  }

  // The connection threads hold the server themselves: nothing to wait for.
  void shutdown() override {}

 private:
  std::shared_ptr<Controle> controle_;
};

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
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::pair<std::string, std::string> generer_pkce() {
  unsigned char octets[32];
  if (RAND_bytes(octets, sizeof octets) != 1) throw std::runtime_error("source aléatoire indisponible");
  std::string verificateur =
      domain::base64url(std::string_view(reinterpret_cast<const char*>(octets), sizeof octets));
  unsigned char resume[EVP_MAX_MD_SIZE];
  unsigned int taille = 0;
  if (EVP_Digest(verificateur.data(), verificateur.size(), resume, &taille, EVP_sha256(),
                 nullptr) != 1)
    throw std::runtime_error("SHA-256 indisponible");
  std::string defi =
      domain::base64url(std::string_view(reinterpret_cast<const char*>(resume), taille));
  return {std::move(verificateur), std::move(defi)};
}

AttenteLoopback::AttenteLoopback() : partage_(std::make_shared<Partage>()) {}

AttenteLoopback::~AttenteLoopback() { fermer(); }

commun::Resultat<std::string> AttenteLoopback::ouvrir() {
  std::unique_lock verrou(verrou_);
  if (serveur_) {
    verrou.unlock();
    return adresse_de_retour();
  }
  auto controle = std::make_shared<Controle>();
  auto serveur = std::make_shared<httplib::Server>();
  controle->serveur = serveur;
  serveur->new_task_queue = [controle] { return new FileDeConnexions(controle); };
  serveur->set_read_timeout(DELAI_PAR_CONNEXION_S, 0);
  serveur->set_write_timeout(DELAI_PAR_CONNEXION_S, 0);
  serveur->set_keep_alive_timeout(DELAI_PAR_CONNEXION_S);
  // One request per connection: a connection is never held open once the
  // browser has its page.
  serveur->set_keep_alive_max_count(1);
  serveur->set_payload_max_length(64 * 1024);
  // The handler reaches only the shared state: a connection that outlives
  // this object finds it still there.
  serveur->Get(CHEMIN_RETOUR, [p = partage_](const httplib::Request& req, httplib::Response& res) {
    const std::string state = req.get_param_value("state");
    const std::string code = req.get_param_value("code");
    const std::string erreur = req.get_param_value("error");
    bool reconnu;
    {
      std::lock_guard v(p->verrou);
      reconnu = !p->state.empty() && egal_en_temps_constant(state, p->state);
    }
    bool reussi = false;
    if (!reconnu) {
      // Not this attempt's redirect: refused, and the real one may still come.
      res.status = 400;
    } else if (!erreur.empty() || code.empty()) {
      res.status = 200;
      p->conclure({"", erreur.empty() ? "no_code" : erreur});
    } else {
      res.status = 200;
      reussi = true;
      p->conclure({code, ""});
    }
    res.set_header("Cache-Control", "no-store");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_content(page(reussi), "text/html; charset=utf-8");
  });
  serveur->Get(".*", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });

  const int port = serveur->bind_to_any_port("127.0.0.1");
  if (port <= 0) return commun::Erreur::de("loopback", "réception locale impossible");
  httplib::Server* brut = serveur.get();
  fil_ = std::thread([brut] {
    nommer_le_fil();
    brut->listen_after_bind();
  });
  // stop() only acts on a running server: be sure it runs before anyone may close it.
  for (int i = 0; i < 2000 && !brut->is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  serveur_ = std::move(serveur);
  controle_ = std::move(controle);
  port_ = port;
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
  partage_->conclu.wait_for(verrou, delai, [&] { return partage_->retour.erreur != "pending"; });
  if (partage_->retour.erreur == "pending") partage_->retour = {"", "timeout"};
  return partage_->retour;
}

void AttenteLoopback::annuler() { partage_->conclure({"", "cancelled"}); }

void AttenteLoopback::fermer() {
  std::shared_ptr<httplib::Server> serveur;
  std::thread fil;
  std::shared_ptr<Controle> controle;
  {
    std::lock_guard verrou(verrou_);
    serveur = std::move(serveur_);
    fil = std::move(fil_);
    controle = std::move(controle_);
  }
  if (!serveur) return;
  {
    std::lock_guard v(controle->verrou);
    controle->fermeture = true;
  }
  controle->place_libre.notify_all();
  serveur->stop();
  if (fil.joinable()) fil.join();
}

}  // namespace orvalin::identity::adapters
