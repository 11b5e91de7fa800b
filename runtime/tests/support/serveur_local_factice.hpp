#pragma once
// A stand-in for the local model server, as the workstation's model reaches
// it: a scripted start (phases, then success or a failure), a process that can
// be made to die, and counts of starts and stops. Shared by every server it
// builds, so a test sees them all through one object.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/api.hpp"

namespace orvalin::soutien {

class ServeursLocauxFactices : public std::enable_shared_from_this<ServeursLocauxFactices> {
 public:
  // What the next start does after its phases: nothing (ready) or throw.
  using Issue = std::function<void()>;

  class Serveur final : public api::ServeurLocal {
   public:
    Serveur(std::shared_ptr<ServeursLocauxFactices> banc, int numero) : banc_(std::move(banc)), numero_(numero) {}
    void demarrer(const std::filesystem::path& journal,
                  const std::function<void(const std::string&)>& sur_phase) override {
      banc_->journaux.push_back(journal);
      for (const char* phase : {"checking", "starting", "loading"}) sur_phase(phase);
      if (banc_->duree_du_demarrage.count() > 0) std::this_thread::sleep_for(banc_->duree_du_demarrage);
      Issue issue;
      {
        std::lock_guard v(banc_->verrou);
        if (!banc_->issues.empty()) {
          issue = std::move(banc_->issues.front());
          banc_->issues.erase(banc_->issues.begin());
        }
      }
      if (issue) issue();
      vivant_ = true;
    }
    bool vivant() override { return vivant_ && !banc_->morts.load(); }
    std::string url() override { return "http://127.0.0.1:" + std::to_string(40000 + numero_); }
    std::optional<std::string> cle() override { return "cle-" + std::to_string(numero_); }
    std::int64_t pid() override { return 1000 + numero_; }
    void arreter() override {
      vivant_ = false;
      ++banc_->arrets;
    }

   private:
    std::shared_ptr<ServeursLocauxFactices> banc_;
    int numero_;
    std::atomic<bool> vivant_{false};
  };

  // The server factory handed to the workstation's model.
  api::FabriqueDeServeurs fabrique() {
    return [banc = shared_from_this()](const api::ModeleLocalTrouve& modele) -> std::unique_ptr<api::ServeurLocal> {
      banc->modeles_demarres.push_back(modele.id);
      banc->morts.store(false);
      return std::make_unique<Serveur>(banc, ++banc->construits);
    };
  }

  void puis(Issue issue) {
    std::lock_guard v(verrou);
    issues.push_back(std::move(issue));
  }

  std::mutex verrou;
  std::vector<Issue> issues;  // guarded by verrou
  std::atomic<int> construits{0};
  std::atomic<int> arrets{0};
  // Every server built so far has died.
  std::atomic<bool> morts{false};
  std::chrono::milliseconds duree_du_demarrage{0};
  // Written by the start, under the workstation-model lock.
  std::vector<std::filesystem::path> journaux;
  std::vector<std::string> modeles_demarres;
};

}  // namespace orvalin::soutien
