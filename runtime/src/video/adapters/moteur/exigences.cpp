/*
 * Measures laid-out scenes without drawing or changing them: how much of the provided pictures
 * stays uncovered, whether a scene has the structure of the one before it, and how many elements
 * it holds. One pass over the scenes collects the failing ones, numbered from 1, into a list per
 * condition, and each list then becomes a result with its message. The only thing carried from
 * scene to scene is the previous structure, so the order of the scenes matters.
 */
#include "video/adapters/moteur/exigences.hpp"

#include <algorithm>
#include <string>

namespace orvalin::video::adapters {

namespace {

// Each side is floored at 0 before the product: disjoint zones intersect with crossed corners, and
// two negative sides would otherwise multiply into a positive area.
long long aire(const Zone& b) {
  return static_cast<long long>(std::max(0, b.x1 - b.x0)) * static_cast<long long>(std::max(0, b.y1 - b.y0));
}

Zone intersection(const Zone& a, const Zone& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

Zone boite_de(const Element& e) { return {e.x, e.y, e.x + e.largeur, e.y + e.hauteur}; }

// The layer's field as JSON, null when the record has none.
commun::Json champ_du_calque(const domain::Calque& calque, std::string_view nom) {
  return calque.present(nom) ? calque[nom] : commun::Json();
}

std::string texte_du_calque(const domain::Calque& calque, std::string_view nom) {
  const commun::Json valeur = champ_du_calque(calque, nom);
  return valeur.is_string() ? valeur.get<std::string>() : std::string();
}

bool est_un_kicker(const domain::Calque& calque) {
  return calque.type() == "text" && texte_du_calque(calque, "role") == "kicker";
}

// The share of the provided material left visible, or nothing when the scene
// shows none.
std::optional<double> part_visible(const ScenePlacee& placee, long long aire_du_cadre, const Zone& cadre) {
  const bool photo = placee.scene.present("background_image");
  // A photo in a card counts as hidden: 0 is below PART_VISIBLE_MIN, so the scene is listed
  // whatever other images it has.
  if (photo && placee.scene.texte("layout") == "card") return 0.0;
  std::vector<Zone> textes;
  std::vector<Zone> zones;
  if (photo) zones.push_back(placee.boite_photo.value_or(cadre));
  for (const Element& e : placee.elements) {
    if (e.textuel() && e.largeur != 0 && e.hauteur != 0) textes.push_back(boite_de(e));
    if (e.genre == "image" || e.genre == "avant_apres") {
      const std::string position = texte_du_calque(e.calque, "position");
      if (position != "logo" && position != "brand") zones.push_back(boite_de(e));
    }
  }
  if (zones.empty()) return std::nullopt;
  long long total = 0;
  for (const Zone& z : zones) total += aire(z);
  // Material that is too small counts as hidden. In a 1920 × 1080 frame, a 400 × 300 image covers
  // 0.058 of the area, under 0.12, and yields 0. Passing this test also means total is above 0 for
  // the last division.
  if (aire_du_cadre <= 0 || static_cast<double>(total) / static_cast<double>(aire_du_cadre) < TAILLE_MIN) return 0.0;
  long long visible = 0;
  for (const Zone& z : zones) {
    long long couvert = 0;
    // Each text is subtracted on its own, hence the floor at 0 on the sum below. A 1000 × 500
    // image with 250000 pixels under text gives 0.5, and the scene is listed.
    for (const Zone& t : textes) couvert += aire(intersection(z, t));
    visible += aire(z) - couvert;
  }
  return static_cast<double>(std::max(0LL, visible)) / static_cast<double>(total);
}

int choses(const ScenePlacee& placee) {
  return static_cast<int>(std::count_if(placee.elements.begin(), placee.elements.end(), [](const Element& e) {
    return !(e.genre == "texte" && e.role == "kicker");
  }));
}

// What a scene looks like, wording aside: layout, background, and each
// layer's kind, name and position, kickers left out.
commun::Json structure(const domain::Scene& scene) {
  commun::Json calques = commun::Json::array();
  for (const domain::Calque& c : scene.calques()) {
    if (est_un_kicker(c)) continue;
    calques.push_back(commun::Json::array({c.type(), champ_du_calque(c, "name"), champ_du_calque(c, "position")}));
  }
  // Missing fields become null, so each value keeps its place and two scenes lacking the same
  // field still compare equal.
  return commun::Json::array({scene.present("layout") ? scene["layout"] : commun::Json(),
                              scene.present("background_color") ? scene["background_color"] : commun::Json(),
                              scene.present("background_image") ? scene["background_image"] : commun::Json(),
                              std::move(calques)});
}

Exigence exigence(std::string nom, const std::vector<int>& scenes, std::string_view motif) {
  // An empty list means success and leaves detail empty; scenes 2 and 5 give "scene 2, 5: " and
  // the motif.
  Exigence e{.nom = std::move(nom), .ok = scenes.empty()};
  if (e.ok) return e;
  e.detail = "scene ";
  for (std::size_t i = 0; i < scenes.size(); ++i) e.detail += (i ? ", " : "") + std::to_string(scenes[i]);
  e.detail += ": ";
  e.detail += motif;
  return e;
}

}  // namespace

std::vector<Exigence> verifier_les_exigences(const Moteur& moteur) {
  const Zone cadre{0, 0, moteur.largeur, moteur.hauteur};
  const long long aire_du_cadre = aire(cadre);
  std::vector<int> caches, repetees, chargees;
  std::optional<commun::Json> precedente;
  int n = 0;
  for (const ScenePlacee& placee : moteur.scenes) {
    ++n;
    if (const auto part = part_visible(placee, aire_du_cadre, cadre); part && *part < PART_VISIBLE_MIN)
      caches.push_back(n);
    if (choses(placee) > CHOSES_MAX) chargees.push_back(n);
    commun::Json courante = structure(placee.scene);
    // Only neighbours are compared: A, A, A lists scenes 2 and 3, while A, B, A lists none.
    if (precedente && *precedente == courante) repetees.push_back(n);
    precedente = std::move(courante);
  }
  return {exigence("matériel montré", caches,
                   "the photo or screenshot provided is covered or too small; show it whole, beside the text"),
          exigence("scènes qui ne se répètent pas", repetees,
                   "same layout as the previous scene; give it another drawing (motif), an image or another treatment"),
          exigence("une chose à voir d'abord", chargees, "too many things at once; keep what matters")};
}

}  // namespace orvalin::video::adapters
