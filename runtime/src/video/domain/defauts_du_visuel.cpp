#include "video/domain/defauts_du_visuel.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <set>

namespace orvalin::video::domain::visuels_du_navigateur {

namespace {

// The least safe margin of a print format: 3 mm.
constexpr double MARGE_D_IMPRESSION_PX = 3 * PX_PAR_MM;

const commun::Motif& motif_de_remplissage() {
  static const commun::Motif motif("(?i)lorem ipsum|dolor sit amet");
  return motif;
}

std::string avec_decimales(double x, int n) {
  char tampon[64];
  std::snprintf(tampon, sizeof tampon, "%.*f", n, x);
  return tampon;
}

// [left, top, width, height], or nothing when the measure gives no such list.
std::optional<std::array<double, 4>> rectangle_mesure(const commun::Json& objet, const char* cle) {
  if (!objet.is_object() || !objet.contains(cle)) return std::nullopt;
  const commun::Json& r = objet[cle];
  if (!r.is_array() || r.size() != 4) return std::nullopt;
  std::array<double, 4> v{};
  for (std::size_t i = 0; i < 4; ++i) {
    if (!r[i].is_number()) return std::nullopt;
    v[i] = r[i].get<double>();
  }
  return v;
}

std::string texte_mesure(const commun::Json& t) {
  return t.is_object() && t.contains("texte") && t["texte"].is_string() ? t["texte"].get<std::string>() : "";
}

std::optional<std::string> chaine_mesuree(const commun::Json& t, const char* cle) {
  if (!t.is_object() || !t.contains(cle) || !t[cle].is_string()) return std::nullopt;
  return t[cle].get<std::string>();
}

bool vrai_mesure(const commun::Json& t, const char* cle) {
  return t.is_object() && t.contains(cle) && t[cle].is_boolean() && t[cle].get<bool>();
}

double nombre_mesure(const commun::Json& t, const char* cle) {
  return t.is_object() && t.contains(cle) && t[cle].is_number() ? t[cle].get<double>() : 0.0;
}

}  // namespace

std::vector<std::string> defauts_du_rendu(const commun::Json& mesures, const Format& format,
                                          std::optional<ZoneSure> zone) {
  const auto [cx, cy, cl, ch] = rectangle_mesure(mesures, "canevas").value_or(std::array<double, 4>{});
  double marge = 0.025 * std::min(cl, ch);
  if (format.impression) marge = std::max(marge, MARGE_D_IMPRESSION_PX);
  ZoneSure sure{cx + marge, cy + marge, cx + cl - marge, cy + ch - marge};
  if (zone) {
    sure = {cx + zone->x0, cy + zone->y0, cx + zone->x1, cy + zone->y1};
    marge = std::min(zone->x0, zone->y0);
  }

  const commun::Json vide = commun::Json::array();
  const commun::Json& textes =
      mesures.is_object() && mesures.contains("textes") && mesures["textes"].is_array() ? mesures["textes"] : vide;

  std::vector<std::string> defauts;
  std::set<std::string> deja;
  const auto noter = [&](std::string d) {
    if (deja.insert(d).second) defauts.push_back(std::move(d));
  };

  const bool visible = std::any_of(textes.begin(), textes.end(), [&](const commun::Json& t) {
    const auto b = rectangle_mesure(t, "boite");
    return b && (*b)[0] < cx + cl && (*b)[0] + (*b)[2] > cx && (*b)[1] < cy + ch && (*b)[1] + (*b)[3] > cy;
  });
  if (!visible) noter("aucun texte visible sur le visuel : le contenu est hors du cadre ou caché.");

  for (const commun::Json& t : textes) {
    const std::string texte = texte_mesure(t);
    const std::string nom = "« " + texte + " »";
    const auto b = rectangle_mesure(t, "boite");
    if (b && ((*b)[0] < sure.x0 - 1 || (*b)[1] < sure.y0 - 1 || (*b)[0] + (*b)[2] > sure.x1 + 1 ||
              (*b)[1] + (*b)[3] > sure.y1 + 1))
      noter(nom + " déborde de la zone sûre (marge de " + avec_decimales(marge, 0) +
            " px) : rapproche-le ou réduis-le.");
    else if (vrai_mesure(t, "coupe"))
      noter(nom + " déborde de sa boîte et se coupe : raccourcis-le ou réduis-le.");
    if (motif_de_remplissage().trouve_dans(texte))
      noter(nom + " est un texte de remplissage : mets le vrai texte ou retire-le.");
    const auto fond = chaine_mesuree(t, "fond");
    const auto couleur = chaine_mesuree(t, "couleur");
    if (fond && couleur && !vrai_mesure(t, "image")) {
      const double taille = nombre_mesure(t, "taille");
      const bool grand = taille >= 24 || (vrai_mesure(t, "gras") && taille >= 18.66);
      const double seuil = grand ? 3.0 : 4.5;
      const double rapport = contraste(*couleur, *fond);
      if (rapport < seuil)
        noter(nom + " : contraste trop faible (" + avec_decimales(rapport, 1) + ":1, il faut " +
              (grand ? "3" : "4.5") + ":1).");
    }
  }

  if (mesures.is_object() && mesures.contains("chevauchements") && mesures["chevauchements"].is_array()) {
    for (const commun::Json& paire : mesures["chevauchements"]) {
      if (!paire.is_array() || paire.size() != 2 || !paire[0].is_number_integer() || !paire[1].is_number_integer())
        continue;
      const auto i = paire[0].get<std::int64_t>();
      const auto j = paire[1].get<std::int64_t>();
      const auto n = static_cast<std::int64_t>(textes.size());
      if (i < 0 || j < 0 || i >= n || j >= n) continue;
      noter("« " + texte_mesure(textes[static_cast<std::size_t>(i)]) + " » chevauche « " +
            texte_mesure(textes[static_cast<std::size_t>(j)]) + " » : écarte-les.");
    }
  }
  return defauts;
}

}  // namespace orvalin::video::domain::visuels_du_navigateur
