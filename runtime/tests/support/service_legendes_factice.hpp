#pragma once
// A stand-in for the image caption service on 127.0.0.1 (port 0): its /caption
// route keeps each request and answers through a function of the decoded body;
// by default, one description "Légende de {filename}" per image sent.
// Header-only: the tests that use it link cpp-httplib.

#include <httplib.h>

#include "support/ecoute.hpp"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvalin::soutien {

struct ReponseDeLegendes {
  int statut = 200;
  std::string corps;  // sent as is
  bool retenue = false;  // no answer until the stand-in closes: only a client's own deadline ends the request
};

struct RequeteDeLegendes {
  std::string type;  // the Content-Type header
  std::string corps;
  nlohmann::json json;  // null when the body is not JSON
};

class ServiceLegendesFactice {
 public:
  using Repondeur = std::function<ReponseDeLegendes(const nlohmann::json& corps)>;

  static ReponseDeLegendes legende_par_image(const nlohmann::json& corps) {
    nlohmann::json descriptions = nlohmann::json::array();
    if (corps.is_object() && corps.contains("images") && corps["images"].is_array())
      for (const auto& image : corps["images"])
        descriptions.push_back("Légende de " + image.value("filename", std::string()));
    return {200, nlohmann::json{{"descriptions", descriptions}}.dump()};
  }

  ServiceLegendesFactice() {
    serveur_.Post("/caption", [this](const httplib::Request& req, httplib::Response& res) {
      const nlohmann::json json = nlohmann::json::parse(req.body, nullptr, false);
      Repondeur repondeur;
      {
        std::lock_guard verrou(verrou_);
        recues_.push_back({req.get_header_value("Content-Type"), req.body, json.is_discarded() ? nullptr : json});
        repondeur = repondeur_;
      }
      const ReponseDeLegendes r = repondeur(json);
      if (r.retenue) {
        std::unique_lock verrou(verrou_);
        fermeture_.wait(verrou, [this] { return ferme_; });
      }
      res.status = r.statut;
      res.set_content(r.corps, "application/json");
    });
    port_ = serveur_.bind_to_any_port("127.0.0.1");
    fil_ = tests::ecouter_en_fond(serveur_, port_);
  }

  ~ServiceLegendesFactice() {
    {
      std::lock_guard verrou(verrou_);
      ferme_ = true;
    }
    fermeture_.notify_all();
    serveur_.stop();
    if (fil_.joinable()) fil_.join();
  }

  ServiceLegendesFactice(const ServiceLegendesFactice&) = delete;
  ServiceLegendesFactice& operator=(const ServiceLegendesFactice&) = delete;

  // The full URL of the caption route.
  std::string adresse() const { return "http://127.0.0.1:" + std::to_string(port_) + "/caption"; }

  void repondre_par(Repondeur r) {
    std::lock_guard verrou(verrou_);
    repondeur_ = std::move(r);
  }

  // Answers the requests in turn with these, then with the default.
  void repondre_dans_l_ordre(std::vector<ReponseDeLegendes> reponses) {
    auto restantes = std::make_shared<std::vector<ReponseDeLegendes>>(std::move(reponses));
    auto suivante = std::make_shared<std::size_t>(0);
    repondre_par([restantes, suivante](const nlohmann::json& corps) {
      // Called under no lock of ours but requests reach it one at a time in
      // these tests (the client sends one image after the other).
      if (*suivante < restantes->size()) return (*restantes)[(*suivante)++];
      return legende_par_image(corps);
    });
  }

  std::vector<RequeteDeLegendes> requetes() const {
    std::lock_guard verrou(verrou_);
    return recues_;
  }

 private:
  httplib::Server serveur_;
  int port_ = -1;
  std::thread fil_;
  mutable std::mutex verrou_;
  Repondeur repondeur_ = legende_par_image;  // guarded by verrou_
  std::vector<RequeteDeLegendes> recues_;   // guarded by verrou_
  std::condition_variable fermeture_;
  bool ferme_ = false;  // guarded by verrou_
};

}  // namespace orvalin::soutien
