// `faux-services`: the runtime's outside services as loopback stand-ins for
// the end-to-end rig, the cloud authentication service and the model hub.
// Prints one JSON line {"auth", "hub", "comptes"} once both listen, then
// reads its standard input, one JSON object a line, until it closes:
//   {"hub": {"morceaux": ["Bon", "jour"], "pause_ms": 200}}
// queues the hub's answer to its next generation request: the pieces streamed
// as text deltas, one pause apart, then the decision carrying their whole text.
// With "appels": [{"id", "name", "arguments"}] the decision asks for those tool
// calls (an object as arguments is sent as its JSON text, as the hub does).
// Each generation request the hub receives is then reported on stdout, one
// line {"requete_hub": <its JSON body>}, in the order they came.

#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "support/faux_services/programmer_le_hub.hpp"
#include "support/serveur_hub_factice.hpp"
#include "support/service_auth_factice.hpp"

namespace {

using orvalin::commun::Json;

// The accounts the scenarios sign in with.
const orvalin::tests::ServiceAuthFactice::Compte COMPTE_MOT_DE_PASSE{"alice@exemple.fr", "alice-mot-de-passe", "", false};
const orvalin::tests::ServiceAuthFactice::Compte COMPTE_CODE{"bruno@exemple.fr", "bruno-mot-de-passe", "246810", false};

}  // namespace

int main() {
  orvalin::tests::ServiceAuthFactice auth;
  orvalin::soutien::ServeurHubFactice hub;
  auth.ajouter_compte(COMPTE_MOT_DE_PASSE);
  auth.ajouter_compte(COMPTE_CODE);

  Json comptes = Json::array();
  for (const auto& c : {COMPTE_MOT_DE_PASSE, COMPTE_CODE})
    comptes.push_back({{"email", c.email}, {"mot_de_passe", c.mot_de_passe}, {"code", c.code_totp}});
  const Json annonce = {{"auth", auth.base()}, {"hub", hub.adresse()}, {"comptes", comptes}};
  std::printf("%s\n", orvalin::commun::ecrire_json(annonce, orvalin::commun::FormeJson::compacte()).c_str());
  std::fflush(stdout);
  // After the announcement: no request can come before the rig knows the address.
  hub.sur_requete([](const orvalin::soutien::RequeteRecue& requete) {
    const Json rapport = {{"requete_hub", requete.json()}};
    std::printf("%s\n", orvalin::commun::ecrire_json(rapport, orvalin::commun::FormeJson::compacte()).c_str());
    std::fflush(stdout);
  });

  std::string ligne;
  while (std::getline(std::cin, ligne)) {
    auto ordre = orvalin::commun::lire_json(ligne);
    if (!ordre.ok() || !ordre->is_object()) {
      std::fprintf(stderr, "[faux-services] ligne ignorée : %s\n", ligne.c_str());
      continue;
    }
    try {
      if (ordre->contains("hub") && (*ordre)["hub"].is_object()) orvalin::soutien::programmer_le_hub(hub, (*ordre)["hub"]);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[faux-services] ordre ignoré (%s) : %s\n", e.what(), ligne.c_str());
    }
  }
  return 0;
}
