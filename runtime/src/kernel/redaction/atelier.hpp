#pragma once
// The pass workshop of a section: each pass is one fresh tool-less request,
// the card's system prompt and one filled template, under the section's stop.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/application/evenement_arret.hpp"
#include "kernel/application/ports.hpp"
#include "kernel/redaction/enregistrements.hpp"
#include "kernel/redaction/textes.hpp"

namespace orvalin::kernel::redaction {

// Called after each pass with its record.
using SurPasse = std::function<void(const Passe&)>;

class Atelier {
 public:
  Atelier(application::PortLLM& llm, Consignes consignes, application::EvenementArret arret,
          SurPasse sur_passe = {});

  // One pass: the template filled with the fields (ErreurDeGabarit when it
  // names another), sent under the system prompt; the model's failure is not
  // caught. The pass is recorded and given to `sur_passe`; the whole answer is returned.
  std::string demander(std::string_view nom, std::string_view gabarit, const Champs& champs);
  // Marks the last pass unreadable.
  void illisible();

  const std::vector<Passe>& passes() const { return passes_; }
  const Consignes& consignes() const { return consignes_; }
  const application::EvenementArret& arret() const { return arret_; }

 private:
  application::PortLLM& llm_;
  const Consignes consignes_;
  const application::EvenementArret arret_;
  const SurPasse sur_passe_;
  std::vector<Passe> passes_;
};

}  // namespace orvalin::kernel::redaction
