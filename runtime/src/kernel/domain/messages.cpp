/*
 * Weighs messages in characters and completes histories whose tool calls lack results. The
 * completion is one pass that holds the latest assistant message's open calls, strikes them off as
 * results arrive, and fills in the rest.
 */
#include "kernel/domain/messages.hpp"

#include <algorithm>

namespace orvalin::kernel::domain {
namespace {

Message resultat_interrompu(const AppelOutil& appel) {
  return Message{.role = Role::OUTIL,
                 .texte = std::string(RESULTAT_INTERROMPU),
                 .id_appel = appel.id,
                 .nom_outil = appel.nom};
}

}  // namespace

std::string texte_des_arguments(const commun::Json& arguments) {
  return commun::ecrire_json(arguments, commun::FormeJson::lisible());
}

std::int64_t caracteres_du_message(const Message& message) {
  auto n = static_cast<std::int64_t>(commun::longueur_utf8(message.texte));
  for (const auto& appel : message.appels)
    n += static_cast<std::int64_t>(commun::longueur_utf8(texte_des_arguments(appel.arguments)) +
                                   commun::longueur_utf8(appel.nom));
  return n;
}

std::vector<Message> cloturer_appels_orphelins(const std::vector<Message>& messages) {
  std::vector<Message> sortie;
  sortie.reserve(messages.size());
  std::vector<AppelOutil> en_suspens;
  auto cloturer = [&] {
    for (const auto& appel : en_suspens) sortie.push_back(resultat_interrompu(appel));
    en_suspens.clear();
  };

  for (const auto& message : messages) {
    if (message.role == Role::OUTIL) {
      if (message.id_appel) {
        // Strikes off one call per result; a result matching no open call is still copied.
        auto it = std::find_if(en_suspens.begin(), en_suspens.end(),
                               [&](const AppelOutil& a) { return a.id == *message.id_appel; });
        if (it != en_suspens.end()) en_suspens.erase(it);
      }
      sortie.push_back(message);
      continue;
    }
    // Fillers must precede the next non-tool message to stay with their own turn: calls a and b, b
    // answered, then a user message gives b, filler for a, user.
    cloturer();
    if (message.role == Role::ASSISTANT) en_suspens = message.appels;
    sortie.push_back(message);
  }
  // Calls still open when the history ends have no later message to trigger their closing.
  cloturer();
  return sortie;
}

}  // namespace orvalin::kernel::domain
