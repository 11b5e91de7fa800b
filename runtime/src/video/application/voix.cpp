#include "video/application/voix.hpp"

#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>

#include "video/application/gabarits.hpp"
#include "video/domain/ecriture.hpp"
#include "video/domain/mouvement.hpp"

namespace orvalin::video::application {

namespace fs = std::filesystem;
using commun::Json;
using domain::Calque;
using domain::phrase;
using domain::sans_blancs_autour;

namespace {

// The longest scene the record allows.
constexpr double SCENE_MAX_S = 30.0;

std::string chiffre_dit(const Calque& chiffre, std::string_view langue) {
  std::vector<std::string> morceaux{
      domain::nombre_dit(chiffre.nombre("value"), chiffre["decimals"].get<int>())};
  const std::string unite = sans_blancs_autour(chiffre.texte("unit"));
  if (const auto cle = domain::unite_dite(unite)) {
    morceaux.push_back(mot_du_code(langue, "voix_" + std::string(*cle)));
  } else {
    morceaux.push_back(unite);
  }
  morceaux.push_back(domain::minuscule(sans_blancs_autour(chiffre.texte("label"))));
  std::string dit;
  for (const auto& m : morceaux) {
    if (m.empty()) continue;
    if (!dit.empty()) dit += ' ';
    dit += m;
  }
  return phrase(dit);
}

std::string liste_dite(const Calque& liste) {
  std::string dit;
  bool premier = true;
  for (const Json& item : liste["items"]) {
    const std::string propre = sans_blancs_autour(item.get_ref<const std::string&>());
    if (!premier) dit += ", ";
    dit += premier ? propre : domain::minuscule(propre);
    premier = false;
  }
  return phrase(dit);
}

std::string nom_du_wav(std::size_t scene) {
  char nom[32];
  std::snprintf(nom, sizeof nom, "voix-%02zu.wav", scene + 1);
  return nom;
}

}  // namespace

std::vector<std::string> phrases_de_la_scene(const domain::Scene& scene, std::string_view langue) {
  std::vector<std::string> phrases;
  for (const Calque& calque : scene.calques()) {
    const std::string type = calque.type();
    std::string dit;
    if (type == "text" && calque.texte("role") != "kicker") {
      dit = phrase(calque.texte("text"));
    } else if (type == "figure") {
      dit = chiffre_dit(calque, langue);
    } else if (type == "list") {
      dit = liste_dite(calque);
    } else if (type == "call_to_action") {
      dit = phrase(calque.texte("text"));
    }
    // A text of white space alone shows nothing to say.
    if (!dit.empty()) phrases.push_back(std::move(dit));
  }
  return phrases;
}

std::vector<std::string> phrases_racontees(const domain::Scene& scene) {
  const std::string racontee = phrase(scene.texte_optionnel("narration").value_or(""));
  if (racontee.empty()) return {};
  return {racontee};
}

std::optional<std::string> texte_de_la_scene(const domain::Scene& scene, std::string_view langue) {
  const auto phrases = phrases_de_la_scene(scene, langue);
  if (phrases.empty()) return std::nullopt;
  std::string texte;
  for (const auto& p : phrases) texte += (texte.empty() ? "" : " ") + p;
  return texte;
}

VoixCalee caler_sur_la_voix(const domain::Composition& composition, const fs::path& dossier,
                            const domain::Synthese& synthese) {
  if (composition.texte("voice") == "none" || composition.texte("language") != "fr") return {composition, {}};
  fs::create_directories(dossier);
  std::vector<domain::Scene> scenes = composition.scenes();
  // A narration of white space alone still makes the video narrated: that
  // scene then says nothing.
  const bool racontee = std::any_of(scenes.begin(), scenes.end(), [](const domain::Scene& s) {
    const auto n = s.texte_optionnel("narration");
    return n && !n->empty();
  });
  struct Ligne {
    std::size_t scene;
    fs::path fichier;
    std::string texte;
  };
  std::vector<Ligne> lignes;
  std::set<std::string> dites;
  for (std::size_t i = 0; i < scenes.size(); ++i) {
    const auto phrases = racontee ? phrases_racontees(scenes[i]) : phrases_de_la_scene(scenes[i], "fr");
    std::string texte;
    std::vector<std::string> pliees;
    for (const auto& p : phrases) {
      std::string pliee = domain::plier_la_casse(p);
      if (dites.contains(pliee)) continue;
      texte += (texte.empty() ? "" : " ") + p;
      pliees.push_back(std::move(pliee));
    }
    dites.insert(pliees.begin(), pliees.end());
    if (texte.empty()) continue;
    const fs::path wav = dossier / nom_du_wav(i);
    const double besoin = domain::arrondi(domain::AVANT_S + synthese(texte, wav) + domain::APRES_S, 3);
    if (besoin > scenes[i].duree()) scenes[i] = scenes[i].avec("duration", std::min(besoin, SCENE_MAX_S));
    lignes.push_back({i, wav, std::move(texte)});
  }
  VoixCalee calee{composition.avec_les_scenes(scenes), {}};
  std::vector<double> durees;
  for (const auto& s : scenes) durees.push_back(s.duree());
  const auto chevauchements = domain::transitions(calee.composition);
  const auto temps = domain::chronologie(durees, chevauchements);
  for (auto& l : lignes)
    calee.voix.push_back({domain::arrondi(temps.debuts[l.scene] + domain::AVANT_S, 3), l.fichier, std::move(l.texte)});
  return calee;
}

}  // namespace orvalin::video::application
