#pragma once
// The fake token source of the hub client: hands out "jeton-1", then a new token
// after each `oublier`, or fails as a signed-out account does.

#include <atomic>
#include <string>

#include "llm/llm.hpp"

namespace orvalin::soutien {

class JetonsFactices : public llm::SourceDeJetons {
 public:
  std::string acces() override {
    ++acces_;
    if (deconnecte) throw llm::ErreurLLM("hub : non connecté");
    return "jeton-" + std::to_string(version_.load());
  }
  void oublier() override {
    ++oublis_;
    ++version_;
  }

  int acces_demandes() const { return acces_; }
  int oublis() const { return oublis_; }

  std::atomic<bool> deconnecte{false};

 private:
  std::atomic<int> version_{1};
  std::atomic<int> acces_{0};
  std::atomic<int> oublis_{0};
};

}  // namespace orvalin::soutien
