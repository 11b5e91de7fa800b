// The module orvalin-page.so: the loopback server of a page render over cpp-httplib.

#include <httplib.h>
#include <pthread.h>

#include <chrono>
#include <memory>
#include <thread>

#include "tools/adapters/serveur_de_page.hpp"

namespace orvalin::tools::adapters {
namespace {

class ServeurHttplib final : public ServeurDePage {
 public:
  ServeurHttplib(std::unique_ptr<httplib::Server> serveur, int port) : serveur_(std::move(serveur)), port_(port) {
    httplib::Server* brut = serveur_.get();
    fil_ = std::thread([brut] {
      pthread_setname_np(pthread_self(), "page-locale");
      brut->listen_after_bind();
    });
    // stop() only acts on a running server: be sure it runs before anyone may close it.
    for (int i = 0; i < 2000 && !brut->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  ~ServeurHttplib() override {
    serveur_->stop();
    fil_.join();
  }

  int port() const override { return port_; }

 private:
  std::unique_ptr<httplib::Server> serveur_;
  int port_;
  std::thread fil_;
};

class FabriqueHttplib final : public FabriqueDeServeursDePage {
 public:
  std::unique_ptr<ServeurDePage> demarrer(ServirLaPage servir) override {
    auto serveur = std::make_unique<httplib::Server>();
    // The browser has ended before the server stops; a connection it left
    // open is not waited for long.
    serveur->set_keep_alive_timeout(1);
    serveur->set_read_timeout(5, 0);
    serveur->set_write_timeout(5, 0);
    serveur->set_payload_max_length(64 * 1024);
    serveur->set_pre_routing_handler([s = std::move(servir)](const httplib::Request& req, httplib::Response& res) {
      ReponseDePage reponse = s(RequeteDePage{.methode = req.method, .cible = req.target, .chemin = req.path});
      res.status = reponse.statut;
      res.set_header("Cache-Control", "no-store");
      if (!reponse.type.empty()) res.set_content(std::move(reponse.corps), reponse.type);
      return httplib::Server::HandlerResponse::Handled;
    });
    const int port = serveur->bind_to_any_port("127.0.0.1");
    if (port <= 0) return nullptr;
    return std::make_unique<ServeurHttplib>(std::move(serveur), port);
  }
};

}  // namespace
}  // namespace orvalin::tools::adapters

// The module's entry (platform/modules.hpp).
extern "C" void* orvalin_module_page() {
  static orvalin::tools::adapters::FabriqueHttplib fabrique;
  return static_cast<orvalin::tools::adapters::FabriqueDeServeursDePage*>(&fabrique);
}
