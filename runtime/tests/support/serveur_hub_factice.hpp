#pragma once
// A fake model hub: the generation route answers a stream of JSON lines, built
// with the `lignes_hub` helpers; the image routes answer empty keep-alive
// lines, then the result's one JSON line, as the hub does while it works.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/serveur_factice.hpp"

namespace orvalin::soutien {

namespace lignes_hub {

inline std::string ligne(const commun::Json& objet) {
  return commun::ecrire_json(objet, commun::FormeJson::compacte()) + "\n";
}
inline std::string texte(std::string_view t) { return ligne({{"type", "text_delta"}, {"text", t}}); }
inline std::string reset() { return ligne({{"type", "reset"}}); }
inline std::string battement() { return "\n"; }
// A decision with its text, calls (objects with id, name, arguments) and fields.
inline std::string decision(std::string_view texte, commun::Json appels = commun::Json::array(),
                            std::string_view raison = "stop", commun::Json usage = nullptr) {
  commun::Json d{{"type", "decision"}, {"text", texte}, {"tool_calls", std::move(appels)}, {"finish_reason", raison}};
  if (!usage.is_null()) d["usage"] = std::move(usage);
  return ligne(d);
}
inline std::string erreur(commun::Json champs) {
  champs["type"] = "error";
  return ligne(champs);
}

}  // namespace lignes_hub

class ServeurHubFactice : public ServeurFactice {
 public:
  static constexpr const char* ROUTE_IMAGES = "/api/images/generate";
  static constexpr const char* ROUTE_RETOUCHES = "/api/images/edit";

  ServeurHubFactice()
      : ServeurFactice("/api/generate_quick_response", {"/api/web_search", ROUTE_IMAGES, ROUTE_RETOUCHES}) {}

  // An image route's next answer: `battements` keep-alive lines, then `resultat`
  // as one JSON line (none when it is null: blank lines only).
  void rendre_l_image(const commun::Json& resultat, int battements = 0, const std::string& route = ROUTE_IMAGES) {
    ajouter_sur(route, reponse_d_image(resultat, battements));
  }
  // The same, the result line held back until `liberer`: an image still being
  // made, the connection open, its keep-alive lines sent.
  void retenir_l_image(const commun::Json& resultat, int battements = 0) {
    ReponseFactice reponse = reponse_d_image(resultat, battements);
    reponse.retenue_avant = static_cast<std::size_t>(battements);
    ajouter_sur(ROUTE_IMAGES, std::move(reponse));
  }
  // An image route's next answer as raw pieces (a last line that is not JSON).
  void rendre_l_image_brute(std::vector<std::string> morceaux, const std::string& route = ROUTE_IMAGES) {
    ajouter_sur(route, ReponseFactice{.type = "application/x-ndjson", .morceaux = std::move(morceaux)});
  }
  void refuser_l_image(int statut, const std::string& route = ROUTE_IMAGES) {
    ajouter_sur(route, ReponseFactice{.statut = statut, .type = "application/json", .morceaux = {R"({"error":"refus"})"}});
  }

  // The search route's next answer: its JSON body (a `results` list), or an error status.
  void trouver(const commun::Json& reponse) {
    ajouter_sur("/api/web_search", ReponseFactice{.type = "application/json",
                                                  .morceaux = {commun::ecrire_json(reponse, commun::FormeJson::compacte())}});
  }
  void refuser_la_recherche(int statut, std::string location = "") {
    ReponseFactice r{.statut = statut, .type = "application/json", .morceaux = {"{}"}};
    if (!location.empty()) r.entetes = {{"Location", std::move(location)}};
    ajouter_sur("/api/web_search", std::move(r));
  }

  void diffuser(std::vector<std::string> lignes, ReponseFactice::Fin fin_du_flux = ReponseFactice::Fin::NORMALE,
                std::chrono::milliseconds pause = std::chrono::milliseconds(0)) {
    ajouter(ReponseFactice{
        .type = "application/x-ndjson", .morceaux = std::move(lignes), .pause = pause, .fin = fin_du_flux});
  }

  // Once the queue is empty, each generation request is answered by the
  // stream lines `regle` gives for its body, as the hub's clients send it.
  void repondre_selon(std::function<std::vector<std::string>(const commun::Json& corps)> regle) {
    repondre_selon_sur("/api/generate_quick_response", [regle = std::move(regle)](const RequeteRecue& requete) {
      return ReponseFactice{.type = "application/x-ndjson", .morceaux = regle(requete.json())};
    });
  }

  void refuser(int statut, std::string corps = "") {
    ajouter(ReponseFactice{.statut = statut, .type = "application/json", .morceaux = {std::move(corps)}});
  }

 private:
  static ReponseFactice reponse_d_image(const commun::Json& resultat, int battements) {
    std::vector<std::string> morceaux(static_cast<std::size_t>(battements), lignes_hub::battement());
    if (!resultat.is_null()) morceaux.push_back(lignes_hub::ligne(resultat));
    return ReponseFactice{.type = "application/x-ndjson", .morceaux = std::move(morceaux)};
  }
};

}  // namespace orvalin::soutien
