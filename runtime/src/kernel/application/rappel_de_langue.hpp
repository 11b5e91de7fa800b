#pragma once
// The reply-language reminder, added only to the request sent to the model:
// the run's messages, the trace and the display never see it.

#include <memory>
#include <string>
#include <string_view>

#include "kernel/application/ports.hpp"

namespace orvalin::kernel::application {

class AvecRappelDeLangue final : public PortLLM {
 public:
  AvecRappelDeLangue(std::shared_ptr<PortLLM> llm_, std::string rappel_)
      : llm(std::move(llm_)), rappel(std::move(rappel_)) {}

  ReponseLLM completer(const RequeteLLM& requete, const EvenementArret& arret, const SurTexte& sur_texte,
                       const SurEffacement& sur_effacement = sans_effacement) override;

  const std::shared_ptr<PortLLM> llm;
  const std::string rappel;
};

// The request whose last user message is followed by two line feeds and the reminder.
RequeteLLM avec_le_rappel(const RequeteLLM& requete, std::string_view rappel);

// The port itself for a blank reminder (French output), else the wrapper.
std::shared_ptr<PortLLM> avec_rappel_de_langue(std::shared_ptr<PortLLM> llm, std::string_view rappel);

}  // namespace orvalin::kernel::application
