#pragma once
// The conversation as the model reads it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/domain/outils.hpp"

namespace orvalin::kernel::domain {

enum class Role { UTILISATEUR, ASSISTANT, OUTIL };

constexpr std::string_view code_de_role(Role r) {
  switch (r) {
    case Role::UTILISATEUR: return "user";
    case Role::ASSISTANT: return "assistant";
    case Role::OUTIL: return "tool";
  }
  return "user";
}

constexpr std::optional<Role> role_depuis_code(std::string_view code) {
  if (code == "user") return Role::UTILISATEUR;
  if (code == "assistant") return Role::ASSISTANT;
  if (code == "tool") return Role::OUTIL;
  return std::nullopt;
}

// The engine's own notes to the model are user messages beginning with this.
inline constexpr std::string_view PREFIXE_NOYAU = "[Noyau] ";

struct Message {
  Role role = Role::UTILISATEUR;
  std::string texte{};
  std::vector<AppelOutil> appels{};          // an assistant message's tool calls
  std::optional<std::string> id_appel{};     // a tool message: the call it answers
  std::optional<std::string> nom_outil{};    // a tool message: the tool's name
  // Start context (profile, notebook, folder instructions, common files): read by
  // the model, never saved, never taken for an earlier request of the user.
  bool contexte = false;
  std::vector<ImageVue> images{};
};

// The result given to a call that was never answered.
inline constexpr std::string_view RESULTAT_INTERROMPU = "Interrompu : cet appel n'a pas été exécuté.";

// The characters a message weighs in a request: its text and, for each call,
// its name and the JSON text of its arguments (", " and ": ", non-ASCII as
// itself). Images are not counted.
std::int64_t caracteres_du_message(const Message& message);
// The JSON text of arguments as that measure and the engine's notes write it.
std::string texte_des_arguments(const commun::Json& arguments);

// A copy of the history where every call without a result gets one, since model
// interfaces refuse a call left unanswered.
std::vector<Message> cloturer_appels_orphelins(const std::vector<Message>& messages);

}  // namespace orvalin::kernel::domain
