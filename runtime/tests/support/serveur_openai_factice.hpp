#pragma once
// A fake OpenAI-compatible chat-completions server (the local model server's
// interface): answers are server-sent events, built with the `sse` helpers.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/serveur_factice.hpp"

namespace orvalin::soutien {

namespace sse {

inline std::string evenement(const commun::Json& morceau) {
  return "data: " + commun::ecrire_json(morceau, commun::FormeJson::compacte()) + "\n\n";
}

inline std::string texte(std::string_view t) {
  return evenement({{"choices", {{{"index", 0}, {"delta", {{"content", t}}}}}}});
}

// One fragment of a tool call; an empty field is left out, as servers do.
inline std::string fragment_d_appel(int index, std::string_view id, std::string_view nom, std::string_view arguments) {
  commun::Json fonction = commun::Json::object();
  if (!nom.empty()) fonction["name"] = nom;
  if (!arguments.empty()) fonction["arguments"] = arguments;
  commun::Json fragment{{"index", index}, {"function", fonction}};
  if (!id.empty()) fragment["id"] = id;
  return evenement({{"choices", {{{"index", 0}, {"delta", {{"tool_calls", {fragment}}}}}}}});
}

inline std::string fin(std::string_view raison = "stop") {
  return evenement({{"choices", {{{"index", 0}, {"delta", commun::Json::object()}, {"finish_reason", raison}}}}});
}

inline std::string usage(int entree, int sortie, std::optional<int> cache = std::nullopt) {
  commun::Json u{{"prompt_tokens", entree}, {"completion_tokens", sortie}, {"total_tokens", entree + sortie}};
  if (cache) u["prompt_tokens_details"] = {{"cached_tokens", *cache}};
  return evenement({{"choices", commun::Json::array()}, {"usage", u}});
}

inline std::string erreur(std::string_view message) {
  return evenement({{"error", {{"message", message}, {"type", "server_error"}}}});
}

inline std::string termine() { return "data: [DONE]\n\n"; }

}  // namespace sse

class ServeurOpenAIFactice : public ServeurFactice {
 public:
  ServeurOpenAIFactice() : ServeurFactice("/v1/chat/completions") {}

  // Streams the given events as they are.
  void diffuser(std::vector<std::string> evenements,
                ReponseFactice::Fin fin_du_flux = ReponseFactice::Fin::NORMALE,
                std::chrono::milliseconds pause = std::chrono::milliseconds(0)) {
    ajouter(ReponseFactice{.morceaux = std::move(evenements), .pause = pause, .fin = fin_du_flux});
  }

  // A complete text answer: the pieces, "stop", the usage and [DONE].
  void repondre_texte(const std::vector<std::string>& morceaux, int jetons_entree = 10, int jetons_sortie = 5) {
    std::vector<std::string> evenements;
    for (const auto& m : morceaux) evenements.push_back(sse::texte(m));
    evenements.push_back(sse::fin("stop"));
    evenements.push_back(sse::usage(jetons_entree, jetons_sortie));
    evenements.push_back(sse::termine());
    diffuser(std::move(evenements));
  }

  // A complete answer with tool calls, each in one fragment: (id, name, JSON arguments).
  void repondre_appels(const std::vector<std::tuple<std::string, std::string, std::string>>& appels,
                       int jetons_entree = 10, int jetons_sortie = 5) {
    std::vector<std::string> evenements;
    int index = 0;
    for (const auto& [id, nom, arguments] : appels) evenements.push_back(sse::fragment_d_appel(index++, id, nom, arguments));
    evenements.push_back(sse::fin("tool_calls"));
    evenements.push_back(sse::usage(jetons_entree, jetons_sortie));
    evenements.push_back(sse::termine());
    diffuser(std::move(evenements));
  }

  // An error status with its body.
  void refuser(int statut, std::string corps, std::string type = "application/json") {
    ajouter(ReponseFactice{.statut = statut, .type = std::move(type), .morceaux = {std::move(corps)}});
  }

  // The server still reads the prompt: nothing arrives until `liberer`.
  void se_taire_avant_les_entetes() { ajouter(ReponseFactice{.silence_avant_entetes = true}); }
};

}  // namespace orvalin::soutien
