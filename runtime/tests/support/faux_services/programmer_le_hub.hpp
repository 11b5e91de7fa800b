#pragma once
// The stand-in hub's next answer from its description in JSON, as the
// end-to-end scenarios give it:
//   {"morceaux": ["Bon", "jour"], "pause_ms": 200, "appels": [{"id", "name",
//   "arguments"}]}
// the pieces streamed as text deltas, one pause apart, then the decision
// carrying their whole text, and the tool calls when there are any (an object
// as arguments is sent as its JSON text, as the hub does).

#include <chrono>
#include <string>
#include <vector>

#include "commun/json.hpp"
#include "support/serveur_hub_factice.hpp"

namespace orvalin::soutien {

inline void programmer_le_hub(ServeurHubFactice &hub, const commun::Json &reponse) {
  namespace lignes = orvalin::soutien::lignes_hub;
  std::vector<std::string> flux;
  std::string entier;
  if (reponse.contains("morceaux") && reponse["morceaux"].is_array())
    for (const auto &m : reponse["morceaux"])
      if (m.is_string()) {
        flux.push_back(lignes::texte(m.get<std::string>()));
        entier += m.get<std::string>();
      }
  commun::Json appels = commun::Json::array();
  if (reponse.contains("appels") && reponse["appels"].is_array())
    for (const auto &a : reponse["appels"]) {
      if (!a.is_object() || !a.contains("name") || !a["name"].is_string()) continue;
      const bool id_donne = a.contains("id") && a["id"].is_string();
      commun::Json appel = {{"id", id_donne ? a["id"] : commun::Json("appel-" + std::to_string(appels.size() + 1))},
                            {"name", a["name"]}};
      const commun::Json arguments = a.contains("arguments") ? a["arguments"] : commun::Json::object();
      appel["arguments"] = arguments.is_string()
                               ? arguments
                               : commun::Json(commun::ecrire_json(arguments, commun::FormeJson::compacte()));
      appels.push_back(std::move(appel));
    }
  const bool avec_appels = !appels.empty();
  flux.push_back(lignes::decision(entier, std::move(appels), avec_appels ? "tool_calls" : "stop"));
  const auto pause = reponse.value("pause_ms", 0);
  hub.diffuser(std::move(flux), ReponseFactice::Fin::NORMALE, std::chrono::milliseconds(pause < 0 ? 0 : pause));
}

}  // namespace orvalin::soutien
