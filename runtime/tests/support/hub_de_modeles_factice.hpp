#pragma once
// Header-only: include it only from test binaries linked with cpp-httplib.

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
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
// between them, for a download to be stopped halfway). The pace may change
// while a file is being served.
class HubDeModelesFactice {
 public:
  // The file is served at every path that `route` (a regular expression) matches.
  explicit HubDeModelesFactice(std::string contenu, const std::string& route = "/modele.gguf")
      : contenu_(std::move(contenu)) {
    serveur_.Get(route, [this](const httplib::Request& req, httplib::Response& res) { servir(req, res); });
    port_ = serveur_.bind_to_any_port("127.0.0.1");
    fil_ = tests::ecouter_en_fond(serveur_, port_);
  }
  ~HubDeModelesFactice() {
    {
      // A piece waiting out its pace ends at once: the stop never waits for the pace.
      std::lock_guard v(rythme_);
      fin_ = true;
    }
    signal_.notify_all();
    serveur_.stop();
    fil_.join();
  }

  // Scheme and host, as a workstation is told its model hub.
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string adresse() const { return base() + "/modele.gguf"; }
  const std::string& contenu() const { return contenu_; }
  std::vector<std::string> plages() const {
    std::lock_guard v(verrou_);
    return plages_;
  }
  // The paths asked, in their order.
  std::vector<std::string> chemins() const {
    std::lock_guard v(verrou_);
    return chemins_;
  }
  // Called with the path and the Range header of each request, as it arrives.
  void sur_requete(std::function<void(const std::string& chemin, const std::string& plage)> rappel) {
    std::lock_guard v(verrou_);
    sur_requete_ = std::move(rappel);
  }
  // Blocks until `condition` holds, looked at again after each request received.
  template <class Condition>
  bool attendre_que(Condition&& condition) {
    return requetes_.attendre_que(std::forward<Condition>(condition));
  }

  std::size_t couper_apres = 0;  // the first answer's body stops after these bytes
  bool ignorer_les_plages = false;
  int statut = 200;
  std::atomic<std::size_t> morceau{64 * 1024};
  std::atomic<std::chrono::milliseconds> pause{std::chrono::milliseconds{0}};

 private:
  void servir(const httplib::Request& req, httplib::Response& res) {
    const std::string plage = req.get_header_value("Range");
    // Ranges are answered here, by hand: the library must not apply them again.
    const_cast<httplib::Request&>(req).ranges.clear();
    bool couper = false;
    std::function<void(const std::string&, const std::string&)> rappel;
    {
      std::lock_guard v(verrou_);
      plages_.push_back(plage);
      chemins_.push_back(req.path);
      couper = couper_apres > 0 && plages_.size() == 1;
      rappel = sur_requete_;
    }
    if (rappel) rappel(req.path, plage);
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
                                       const auto attente = pause.load();
                                       if (attente.count() > 0) {
                                         std::unique_lock v(rythme_);
                                         if (signal_.wait_for(v, attente, [this] { return fin_; })) return false;
                                       }
                                       const std::size_t n = std::min<std::size_t>(morceau.load(), fin - position);
                                       return sortie.write(contenu_.data() + position, n);
                                     });
  }

  std::string contenu_;
  httplib::Server serveur_;
  int port_ = 0;
  std::thread fil_;
  mutable std::mutex verrou_;
  std::mutex rythme_;
  std::condition_variable signal_;
  bool fin_ = false;  // guarded by rythme_
  std::vector<std::string> plages_;   // guarded by verrou_
  std::vector<std::string> chemins_;  // guarded by verrou_
  std::function<void(const std::string&, const std::string&)> sur_requete_;  // guarded by verrou_
  Sonnette requetes_;
};

}  // namespace orvalin::tests
