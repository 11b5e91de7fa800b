#pragma once
// An HTTPS stand-in of a web site on 127.0.0.1 (port 0), its certificate
// signed by a test authority for the names it answers to. Each path gets a
// scripted answer; others get 404 (so robots.txt is absent unless scripted).
// Every request is kept, and a test may wait for one to arrive.
// Header-only: the tests that use it link cpp-httplib.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/attente.hpp"
#include "support/autorite_d_essai.hpp"

namespace orvalin::soutien {

struct RequeteWeb {
  std::string methode{};
  std::string chemin{};
  std::string hote{};   // the Host header
  std::string agent{};  // the User-Agent header
  std::string type{};   // the Content-Type header
  std::string corps{};
  httplib::Headers entetes{};  // every header, names in any case
  httplib::Params params{};    // the query's parameters, decoded
};

class SiteWebFactice {
 public:
  using Gestion = std::function<void(const httplib::Request&, httplib::Response&)>;

  SiteWebFactice(const AutoriteDEssai& autorite, const std::vector<std::string>& noms,
                 const std::vector<std::string>& ips = {"127.0.0.1"})
      : certificat_(autorite.signer(noms, ips)),
        serveur_(certificat_.certificat.get(), certificat_.cle.get()) {
    serveur_.new_task_queue = [] { return new httplib::ThreadPool(8); };
    const auto gerer = [this](const httplib::Request& req, httplib::Response& res) { repondre(req, res); };
    serveur_.Get(".*", gerer);
    serveur_.Post(".*", gerer);
    port_ = serveur_.bind_to_any_port("127.0.0.1");
    fil_ = std::thread([this] { serveur_.listen_after_bind(); });
    // A stop before the loop runs would be lost and the join would never end;
    // this version of cpp-httplib has no signal of its own for the loop's start.
    if (!tests::sonder_jusqu_a([this] { return serveur_.is_running(); }))
      throw std::runtime_error("le site d'essai n'écoute pas");
  }

  ~SiteWebFactice() {
    {
      std::lock_guard verrou(verrou_);
      fin_ = true;
    }
    signal_.notify_all();
    serveur_.stop();
    if (fil_.joinable()) fil_.join();
  }

  SiteWebFactice(const SiteWebFactice&) = delete;
  SiteWebFactice& operator=(const SiteWebFactice&) = delete;

  int port() const { return port_; }

  void servir(const std::string& chemin, Gestion gestion) {
    std::lock_guard verrou(verrou_);
    chemins_[chemin] = std::move(gestion);
  }
  void page(const std::string& chemin, std::string type, std::string corps, int statut = 200) {
    servir(chemin, [type = std::move(type), corps = std::move(corps), statut](const httplib::Request&,
                                                                               httplib::Response& res) {
      res.status = statut;
      res.set_content(corps, type.c_str());
    });
  }
  void rediriger(const std::string& chemin, std::string location, int statut = 302) {
    servir(chemin, [location = std::move(location), statut](const httplib::Request&, httplib::Response& res) {
      res.status = statut;
      if (!location.empty()) res.set_header("Location", location);
    });
  }
  // A body sent one byte at a time, `pause` apart, until the client leaves or
  // the site ends. Of a type the stand-in never compresses: its compressor
  // would hold the bytes back from a client that accepts gzip.
  void au_compte_gouttes(const std::string& chemin, std::chrono::milliseconds pause) {
    servir(chemin, [this, pause](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [this, pause](std::size_t, httplib::DataSink& sink) {
        for (;;) {
          if (!sink.write("a", 1)) return false;
          std::unique_lock verrou(verrou_);
          if (signal_.wait_for(verrou, pause, [this] { return fin_; })) return false;
        }
      });
    });
  }

  std::vector<RequeteWeb> requetes() const {
    std::lock_guard verrou(verrou_);
    return recues_;
  }
  std::size_t requetes_sur(const std::string& chemin) const {
    std::lock_guard verrou(verrou_);
    std::size_t n = 0;
    for (const auto& r : recues_) n += r.chemin == chemin;
    return n;
  }
  // Waits until `n` requests reached `chemin`; false after `delai` (a hang, not a pace).
  bool attendre(const std::string& chemin, std::size_t n, std::chrono::seconds delai = std::chrono::seconds(30)) {
    std::unique_lock verrou(verrou_);
    return signal_.wait_for(verrou, delai, [&] {
      std::size_t vus = 0;
      for (const auto& r : recues_) vus += r.chemin == chemin;
      return vus >= n;
    });
  }

 private:
  void repondre(const httplib::Request& req, httplib::Response& res) {
    Gestion gestion;
    {
      std::lock_guard verrou(verrou_);
      recues_.push_back(RequeteWeb{req.method, req.path, req.get_header_value("Host"), req.get_header_value("User-Agent"),
                                   req.get_header_value("Content-Type"), req.body, req.headers, req.params});
      const auto trouve = chemins_.find(req.path);
      if (trouve != chemins_.end()) gestion = trouve->second;
    }
    signal_.notify_all();
    if (gestion) {
      gestion(req, res);
    } else {
      res.status = 404;
      res.set_content("introuvable", "text/plain");
    }
  }

  CertificatDEssai certificat_;
  httplib::SSLServer serveur_;
  int port_ = -1;
  std::thread fil_;
  mutable std::mutex verrou_;
  std::condition_variable signal_;
  std::map<std::string, Gestion> chemins_{};  // guarded by verrou_
  std::vector<RequeteWeb> recues_{};          // guarded by verrou_
  bool fin_ = false;                          // guarded by verrou_
};

}  // namespace orvalin::soutien
