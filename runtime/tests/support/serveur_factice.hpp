#pragma once
// A scripted HTTP server on 127.0.0.1 (port 0) for the network clients' tests:
// each request on its route takes the next scripted answer, streamed piece by
// piece, and is kept for the test to read. It can also cut a stream or fall
// silent, before or after its headers, until `liberer` or its destruction.
// Header-only: the tests that use it link cpp-httplib.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commun/commun.hpp"
#include "support/ecoute.hpp"

namespace orvalin::soutien {

struct ReponseFactice {
  enum class Fin {
    NORMALE,  // the body ends properly
    COUPEE,   // the connection is closed in the middle of the body
    SILENCE,  // nothing more is sent until `liberer`, then the connection is closed
  };
  int statut = 200;
  std::string type = "text/event-stream";
  // A success's body, streamed one piece at a time; an error's body, joined.
  std::vector<std::string> morceaux{};
  std::chrono::milliseconds pause{0};  // between two pieces
  Fin fin = Fin::NORMALE;
  // Nothing at all is sent, not even the headers, until `liberer` (a server
  // still reading a long prompt).
  bool silence_avant_entetes = false;
  // The pieces from this one on wait for `liberer` (a hub still at work after
  // its first keep-alive lines); none when past the last piece.
  std::size_t retenue_avant = static_cast<std::size_t>(-1);
  // Further headers ("Location" of a redirect, say).
  std::vector<std::pair<std::string, std::string>> entetes{};
};

struct RequeteRecue {
  std::string chemin{};
  std::string autorisation{};  // the Authorization header
  std::string type{};          // the Content-Type header
  std::string accepte{};       // the Accept header
  std::string corps{};
  std::chrono::steady_clock::time_point arrivee{};

  commun::Json json() const {
    auto lu = commun::lire_json(corps);
    return lu.ok() ? std::move(lu).valeur() : commun::Json();
  }
  commun::JsonOrdonne json_ordonne() const {
    auto lu = commun::lire_json_ordonne(corps);
    return lu.ok() ? std::move(lu).valeur() : commun::JsonOrdonne();
  }
};

class ServeurFactice {
 public:
  // `autres`: further routes, each with its own script (`ajouter_sur`).
  explicit ServeurFactice(std::string chemin, std::vector<std::string> autres = {}) : chemin_(std::move(chemin)) {
    // Silent answers hold a worker each: room for many of them (benchmarks).
    serveur_.new_task_queue = [] { return new httplib::ThreadPool(64); };
    autres.insert(autres.begin(), chemin_);
    for (const auto& route : autres)
      serveur_.Post(route, [this](const httplib::Request& req, httplib::Response& res) { servir(req, res); });
    port_ = serveur_.bind_to_any_port("127.0.0.1");
    fil_ = tests::ecouter_en_fond(serveur_, port_);
  }

  ~ServeurFactice() {
    {
      std::lock_guard verrou(verrou_);
      fin_ = true;
    }
    signal_.notify_all();
    serveur_.stop();
    if (fil_.joinable()) fil_.join();
  }

  ServeurFactice(const ServeurFactice&) = delete;
  ServeurFactice& operator=(const ServeurFactice&) = delete;

  int port() const { return port_; }
  std::string adresse() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Queues the answer to the next request; a request with nothing queued gets a 500.
  void ajouter(ReponseFactice reponse) { ajouter_sur(chemin_, std::move(reponse)); }
  // Queues the answer to the next request on another route.
  void ajouter_sur(const std::string& route, ReponseFactice reponse) {
    std::lock_guard verrou(verrou_);
    scripts_[route].push_back(std::move(reponse));
  }

  std::vector<RequeteRecue> requetes() const {
    std::lock_guard verrou(verrou_);
    return recues_;
  }
  std::size_t nombre_de_requetes() const {
    std::lock_guard verrou(verrou_);
    return recues_.size();
  }

  // Called with each request as it arrives, under the server's lock so that
  // the reports keep the order of arrival (a stand-in that tells another
  // process what it received).
  void sur_requete(std::function<void(const RequeteRecue&)> observateur) {
    std::lock_guard verrou(verrou_);
    observateur_ = std::move(observateur);
  }

  // The standing answer of a route once its queue is empty, chosen by a
  // function of the request (a long conversation answered by rule); the
  // queue still comes first.
  void repondre_selon_sur(const std::string& route, std::function<ReponseFactice(const RequeteRecue&)> regle) {
    std::lock_guard verrou(verrou_);
    regles_[route] = std::move(regle);
  }

  // Ends the silences in progress: their connections are closed.
  void liberer() {
    {
      std::lock_guard verrou(verrou_);
      ++generation_;
    }
    signal_.notify_all();
  }

 private:
  void attendre_la_liberation(std::uint64_t generation) {
    std::unique_lock verrou(verrou_);
    signal_.wait_for(verrou, std::chrono::seconds(30), [&] { return fin_ || generation_ != generation; });
  }

  void servir(const httplib::Request& req, httplib::Response& res) {
    ReponseFactice reponse;
    std::uint64_t generation = 0;
    {
      std::lock_guard verrou(verrou_);
      recues_.push_back(RequeteRecue{req.path, req.get_header_value("Authorization"),
                                     req.get_header_value("Content-Type"), req.get_header_value("Accept"), req.body,
                                     std::chrono::steady_clock::now()});
      if (observateur_) observateur_(recues_.back());
      auto& script = scripts_[req.path];
      const auto regle = regles_.find(req.path);
      if (script.empty() && regle != regles_.end() && regle->second) {
        reponse = regle->second(recues_.back());
      } else if (script.empty()) {
        reponse = ReponseFactice{.statut = 500, .type = "text/plain", .morceaux = {"script épuisé"}};
      } else {
        reponse = std::move(script.front());
        script.pop_front();
      }
      generation = generation_;
    }
    if (reponse.silence_avant_entetes) {
      attendre_la_liberation(generation);
      res.status = 503;
      return;
    }
    res.status = reponse.statut;
    for (const auto& [nom, valeur] : reponse.entetes) res.set_header(nom, valeur);
    if (reponse.statut >= 300) {
      std::string corps;
      for (const auto& m : reponse.morceaux) corps += m;
      res.set_content(corps, reponse.type.c_str());
      return;
    }
    res.set_chunked_content_provider(
        reponse.type, [this, reponse, generation](std::size_t, httplib::DataSink& sink) {
          for (std::size_t i = 0; i < reponse.morceaux.size(); ++i) {
            if (i == reponse.retenue_avant) {
              attendre_la_liberation(generation);
              std::lock_guard verrou(verrou_);
              if (fin_) return false;
            }
            if (i > 0 && reponse.pause.count() > 0) {
              std::unique_lock verrou(verrou_);
              if (signal_.wait_for(verrou, reponse.pause, [&] { return fin_; })) return false;
            }
            const auto& m = reponse.morceaux[i];
            if (!sink.write(m.data(), m.size())) return false;
          }
          switch (reponse.fin) {
            case ReponseFactice::Fin::NORMALE:
              sink.done();
              return true;
            case ReponseFactice::Fin::COUPEE:
              return false;
            case ReponseFactice::Fin::SILENCE:
              attendre_la_liberation(generation);
              return false;
          }
          return false;
        });
  }

  std::string chemin_;
  httplib::Server serveur_;
  int port_ = -1;
  std::thread fil_;

  mutable std::mutex verrou_;
  std::condition_variable signal_;
  std::map<std::string, std::deque<ReponseFactice>> scripts_{};  // by route, guarded by verrou_
  std::map<std::string, std::function<ReponseFactice(const RequeteRecue&)>> regles_{};  // guarded by verrou_
  std::vector<RequeteRecue> recues_{};   // guarded by verrou_
  std::function<void(const RequeteRecue&)> observateur_{};  // guarded by verrou_
  std::uint64_t generation_ = 0;         // guarded by verrou_
  bool fin_ = false;                     // guarded by verrou_
};

}  // namespace orvalin::soutien
