#pragma once
// The `save_note` tool and the start context a notebook gives a run.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernel/kernel.hpp"
#include "memory/adapters/carnets.hpp"

namespace orvalin::memory::application {

// The outside sources a run has read so far.
using TiersLus = std::function<std::vector<std::string>(const std::string& run_id)>;
// The notebook of a conversation.
using CarnetDe = std::function<std::shared_ptr<adapters::Carnet>(const std::string& conversation_id)>;

inline constexpr std::string_view DESCRIPTION_DE_NOTER =
    "Garde une note durable (préférence de l'utilisateur, fait utile, suite à donner) pour les prochaines "
    "conversations. Quand l'utilisateur demande de retenir, noter ou se souvenir de quelque chose, appelle cet "
    "outil avant de répondre, une note par fait ; ne dis jamais que c'est noté sans l'avoir appelé. Une note avec "
    "key remplace la précédente de même key.";

class Noter final : public kernel::OutilGenerique {
 public:
  Noter(std::shared_ptr<adapters::Carnet> carnet, TiersLus tiers_lus, CarnetDe carnet_de = {});

 protected:
  kernel::ResultatOutil executer_avec(const kernel::Arguments& arguments, const kernel::ContexteOutil& contexte) override;

 private:
  std::shared_ptr<adapters::Carnet> carnet_;
  TiersLus tiers_lus_;
  CarnetDe carnet_de_;
};

// One user message quoting the notes to serve for the request, or nothing.
// A notebook that does not read is left out with a warning, untouched: one
// damaged line must not stop every message to its member.
std::vector<kernel::Message> contexte_de_depart(const adapters::Carnet& carnet, const std::string& demande);

}  // namespace orvalin::memory::application
