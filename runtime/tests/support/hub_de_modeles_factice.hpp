#pragma once
// Header-only: include it only from test binaries linked with cpp-httplib.

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/attente.hpp"
#include "support/ecoute.hpp"

namespace orvalin::tests {

// The model hub on 127.0.0.1: one file, byte ranges, and on cue a cut stream,
// a range ignored, a refusal, or a slow pace (small pieces with a pause
// between them, for a download to be stopped halfway).
class HubDeModelesFactice {
 public:
  explicit HubDeModelesFactice(std::string contenu) : contenu_(std::move(contenu)) {
    serveur_.Get("/modele.gguf", [this](const httplib::Request& req, httplib::Response& res) { servir(req, res); });
    port_ = serveur_.bind_to_any_port("127.0.0.1");
    fil_ = tests::ecouter_en_fond(serveur_, port_);
  }
  ~HubDeModelesFactice() {
    serveur_.stop();
    fil_.join();
  }

  std::string adresse() const { return "http://127.0.0.1:" + std::to_string(port_) + "/modele.gguf"; }
  std::vector<std::string> plages() const {
    std::lock_guard v(verrou_);
    return plages_;
  }
  // Blocks until `condition` holds, looked at again after each request received.
  template <class Condition>
  bool attendre_que(Condition&& condition) {
    return requetes_.attendre_que(std::forward<Condition>(condition));
  }

  std::size_t couper_apres = 0;  // the first answer's body stops after these bytes
  bool ignorer_les_plages = false;
  int statut = 200;
  std::size_t morceau = 64 * 1024;
  std::chrono::milliseconds pause{0};

 private:
  void servir(const httplib::Request& req, httplib::Response& res) {
    const std::string plage = req.get_header_value("Range");
    // Ranges are answered here, by hand: the library must not apply them again.
    const_cast<httplib::Request&>(req).ranges.clear();
    bool couper = false;
    {
      std::lock_guard v(verrou_);
      plages_.push_back(plage);
      couper = couper_apres > 0 && plages_.size() == 1;
    }
    requetes_.sonner();
    if (statut != 200) {
      res.status = statut;
      res.set_content("Entry not found", "text/plain");
      return;
    }
    std::size_t debut = 0;
    if (!plage.empty() && !ignorer_les_plages) {
      debut = std::stoull(plage.substr(6));
      res.status = 206;
      res.set_header("Content-Range", "bytes " + std::to_string(debut) + "-" + std::to_string(contenu_.size() - 1) +
                                          "/" + std::to_string(contenu_.size()));
    }
    const std::size_t fin = couper ? debut + couper_apres : contenu_.size();
    res.set_chunked_content_provider("application/octet-stream",
                                     [this, debut, fin](std::size_t envoye, httplib::DataSink& sortie) {
                                       const std::size_t position = debut + envoye;
                                       if (position >= fin) {
                                         if (fin < contenu_.size()) return false;  // cut: the connection drops
                                         sortie.done();
                                         return true;
                                       }
                                       if (pause.count() > 0) std::this_thread::sleep_for(pause);
                                       const std::size_t n = std::min<std::size_t>(morceau, fin - position);
                                       return sortie.write(contenu_.data() + position, n);
                                     });
  }

  std::string contenu_;
  httplib::Server serveur_;
  int port_ = 0;
  std::thread fil_;
  mutable std::mutex verrou_;
  std::vector<std::string> plages_;  // guarded by verrou_
  Sonnette requetes_;
};

}  // namespace orvalin::tests
