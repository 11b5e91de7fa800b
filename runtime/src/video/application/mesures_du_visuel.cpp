#include "video/application/mesures_du_visuel.hpp"

#include <algorithm>

namespace orvalin::video::application::visuels_du_navigateur {

namespace scripts {
// `function (relever, jeton) {...}`: the fitting, then the measures left in the page.
extern const std::string_view AJUSTEMENT;
}  // namespace scripts

namespace {

bool jeton_sur(std::string_view jeton) {
  return !jeton.empty() && std::all_of(jeton.begin(), jeton.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

}  // namespace

std::string balise_des_mesures(std::string_view jeton) {
  return "<script type=\"application/json\" id=\"orvalin-mesures\" data-jeton=\"" + std::string(jeton) + "\">";
}

std::string script_d_ajustement(std::string_view jeton) {
  // The token as a JSON string, never as script text of its own.
  std::string litteral = commun::Json(std::string(jeton)).dump();
  std::string sur;
  for (const char c : litteral) sur += c == '<' ? std::string("\\u003c") : std::string(1, c);
  return "(" + std::string(scripts::AJUSTEMENT) + ")(" + std::string(RELEVER) + ", " + sur + ");\n";
}

std::optional<commun::Json> mesures_du_dom(std::string_view dom, std::string_view jeton) {
  if (!jeton_sur(jeton)) return std::nullopt;
  const std::string balise = balise_des_mesures(jeton);
  const auto debut = dom.find(balise);
  if (debut == std::string_view::npos) return std::nullopt;
  const auto texte = dom.substr(debut + balise.size());
  const auto fin = texte.find("</script>");
  if (fin == std::string_view::npos) return std::nullopt;
  auto json = commun::lire_json(texte.substr(0, fin));
  if (!json) return std::nullopt;
  return std::move(json).valeur();
}

}  // namespace orvalin::video::application::visuels_du_navigateur
