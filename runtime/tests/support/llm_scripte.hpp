#pragma once
// The fake model port shared by every test: answers turn by turn from a script
// and keeps every request it received. Safe for parallel sub-agent calls.
// Once the script is spent, a standing answer, when one is set, answers every
// further request by what it asks (a guided step by its instruction or schema).

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kernel/kernel.hpp"

namespace orvalin::soutien {

class PortLLMScripte : public kernel::PortLLM {
 public:
  // One scripted turn: may stream through the callbacks, throw, or watch the stop event.
  using Etape = std::function<kernel::ReponseLLM(const kernel::RequeteLLM&, const kernel::EvenementArret&,
                                                 const kernel::SurTexte&, const kernel::SurEffacement&)>;

  PortLLMScripte() = default;
  explicit PortLLMScripte(std::vector<kernel::ReponseLLM> reponses) {
    for (auto& r : reponses) repondre(std::move(r));
  }

  // A plain answer; its text is streamed as one piece, as a real client would.
  PortLLMScripte& repondre(kernel::ReponseLLM reponse) {
    return puis([reponse = std::move(reponse)](const kernel::RequeteLLM&, const kernel::EvenementArret&,
                                               const kernel::SurTexte& sur_texte,
                                               const kernel::SurEffacement&) {
      if (sur_texte && !reponse.texte.empty()) sur_texte(reponse.texte);
      return reponse;
    });
  }
  // A final answer with only a text.
  PortLLMScripte& repondre(std::string texte) { return repondre(kernel::ReponseLLM{.texte = std::move(texte)}); }

  // Answers every request the script leaves, chosen by the request.
  using Regle = std::function<kernel::ReponseLLM(const kernel::RequeteLLM&)>;
  PortLLMScripte& repondre_selon(Regle regle) {
    std::lock_guard verrou(verrou_);
    regle_ = std::move(regle);
    return *this;
  }

  PortLLMScripte& puis(Etape etape) {
    std::lock_guard verrou(verrou_);
    script_.push_back(std::move(etape));
    return *this;
  }

  // The server refuses the request as larger than its context.
  PortLLMScripte& depasser_le_contexte(std::int64_t jetons_demandes, std::int64_t contexte) {
    return puis([=](const kernel::RequeteLLM&, const kernel::EvenementArret&, const kernel::SurTexte&,
                    const kernel::SurEffacement&) -> kernel::ReponseLLM {
      throw kernel::ContexteDepasse(jetons_demandes, contexte);
    });
  }

  PortLLMScripte& echouer(std::string message) {
    return puis([message = std::move(message)](const kernel::RequeteLLM&, const kernel::EvenementArret&,
                                               const kernel::SurTexte&,
                                               const kernel::SurEffacement&) -> kernel::ReponseLLM {
      throw std::runtime_error(message);
    });
  }

  // Streams `morceaux`, then the answer (whose text is authoritative).
  PortLLMScripte& diffuser(std::vector<std::string> morceaux, kernel::ReponseLLM reponse) {
    return puis([morceaux = std::move(morceaux), reponse = std::move(reponse)](
                    const kernel::RequeteLLM&, const kernel::EvenementArret&, const kernel::SurTexte& sur_texte,
                    const kernel::SurEffacement&) {
      for (const auto& m : morceaux)
        if (sur_texte) sur_texte(m);
      return reponse;
    });
  }

  // Streams `partiel`, calls `pendant` (a test sets the stop event there or from
  // another thread), then waits for the stop event and returns the interrupted answer.
  PortLLMScripte& attendre_l_arret(std::string partiel, std::function<void()> pendant = {}) {
    return puis([partiel = std::move(partiel), pendant = std::move(pendant)](
                    const kernel::RequeteLLM&, const kernel::EvenementArret& arret,
                    const kernel::SurTexte& sur_texte, const kernel::SurEffacement&) {
      if (sur_texte && !partiel.empty()) sur_texte(partiel);
      if (pendant) pendant();
      if (!arret.attendre(std::chrono::seconds(10))) ADD_FAILURE() << "l'arrêt n'est jamais venu";
      return kernel::ReponseLLM{.texte = partiel, .interrompue = true};
    });
  }

  kernel::ReponseLLM completer(const kernel::RequeteLLM& requete, const kernel::EvenementArret& arret,
                               const kernel::SurTexte& sur_texte,
                               const kernel::SurEffacement& sur_effacement = kernel::sans_effacement) override {
    Etape etape;
    Regle regle;
    {
      std::lock_guard verrou(verrou_);
      requetes_.push_back(requete);
      if (script_.empty() && regle_) {
        regle = regle_;
      } else if (script_.empty()) {
        ADD_FAILURE() << "appel au modèle non prévu par le script (appel n° " << requetes_.size() << ")";
        throw std::logic_error("appel au modèle non prévu par le script");
      }
      if (!regle) {
        etape = std::move(script_.front());
        script_.pop_front();
      }
    }
    if (regle) {
      auto reponse = regle(requete);
      if (sur_texte && !reponse.texte.empty()) sur_texte(reponse.texte);
      return reponse;
    }
    return etape(requete, arret, sur_texte, sur_effacement);
  }

  std::vector<kernel::RequeteLLM> requetes() const {
    std::lock_guard verrou(verrou_);
    return requetes_;
  }
  std::size_t nombre_d_appels() const {
    std::lock_guard verrou(verrou_);
    return requetes_.size();
  }
  std::size_t restantes() const {
    std::lock_guard verrou(verrou_);
    return script_.size();
  }

 private:
  mutable std::mutex verrou_;
  std::deque<Etape> script_;                 // guarded by verrou_
  Regle regle_;                              // guarded by verrou_
  std::vector<kernel::RequeteLLM> requetes_;  // guarded by verrou_
};

}  // namespace orvalin::soutien
