// The module orvalin-boucle.so: the loopback receiver's server over cpp-httplib.

#include <httplib.h>
#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "identity/adapters/loopback.hpp"
#include "identity/adapters/serveur_de_retour.hpp"

namespace orvalin::identity::adapters {
namespace {

void nommer_le_fil() { pthread_setname_np(pthread_self(), "oauth-loopback"); }

struct Controle {
  std::mutex verrou;
  std::condition_variable place_libre;
  std::size_t actives = 0;  // guarded by verrou
  bool fermeture = false;   // guarded by verrou
  // The server the connections belong to; each connection thread keeps it
  // alive until its connection ends, so closing never waits for them.
  std::weak_ptr<httplib::Server> serveur;
};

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

class ServeurHttplib final : public ServeurDeRetour {
 public:
  ServeurHttplib(std::shared_ptr<httplib::Server> serveur, std::shared_ptr<Controle> controle, int port)
      : serveur_(std::move(serveur)), controle_(std::move(controle)), port_(port) {
    httplib::Server* brut = serveur_.get();
    fil_ = std::thread([brut] {
      nommer_le_fil();
      brut->listen_after_bind();
    });
    // stop() only acts on a running server: be sure it runs before anyone may close it.
    for (int i = 0; i < 2000 && !brut->is_running(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~ServeurHttplib() override { arreter(); }

  int port() const override { return port_; }

  void arreter() override {
    if (!fil_.joinable()) return;
    {
      std::lock_guard v(controle_->verrou);
      controle_->fermeture = true;
    }
    controle_->place_libre.notify_all();
    serveur_->stop();
    fil_.join();
  }

 private:
  std::shared_ptr<httplib::Server> serveur_;
  std::shared_ptr<Controle> controle_;
  int port_;
  std::thread fil_;
};

class FabriqueHttplib final : public FabriqueDeServeurs {
 public:
  std::unique_ptr<ServeurDeRetour> demarrer(std::string_view chemin, TraiterRetour traiter) override {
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
    serveur->Get(std::string(chemin), [t = std::move(traiter)](const httplib::Request& req, httplib::Response& res) {
      ReponseDeRetour reponse =
          t(req.get_param_value("state"), req.get_param_value("code"), req.get_param_value("error"));
      res.status = reponse.statut;
      res.set_header("Cache-Control", "no-store");
      res.set_header("Referrer-Policy", "no-referrer");
      res.set_content(std::move(reponse.page), "text/html; charset=utf-8");
    });
    serveur->Get(".*", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    const int port = serveur->bind_to_any_port("127.0.0.1");
    if (port <= 0) return nullptr;
    return std::make_unique<ServeurHttplib>(std::move(serveur), std::move(controle), port);
  }
};

}  // namespace
}  // namespace orvalin::identity::adapters

// The module's entry (platform/modules.hpp).
extern "C" void* orvalin_module_boucle() {
  static orvalin::identity::adapters::FabriqueHttplib fabrique;
  return static_cast<orvalin::identity::adapters::FabriqueDeServeurs*>(&fabrique);
}
