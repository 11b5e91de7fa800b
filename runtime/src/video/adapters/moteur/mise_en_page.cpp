// Scene layout: zones, text groups, the signature screen, entrances and exits.
#include "video/adapters/moteur/moteur.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <stdexcept>

#include "video/adapters/dessin/motifs.hpp"
#include "video/adapters/dessin/visuels.hpp"
#include "video/domain/couleur.hpp"
#include "video/domain/ecriture.hpp"

namespace orvalin::video::adapters {
namespace {


// a / b rounded down, also for a negative a.
int division_basse(int a, int b) { return static_cast<int>(std::floor(static_cast<double>(a) / b)); }

// The layer's field as text, or empty when the record has no such field.
std::string champ(const domain::Calque& calque, std::string_view nom) {
  // A field that holds something other than a string also reads as empty, so callers compare the
  // result directly with a role or position name.
  return calque.present(nom) && calque[nom].is_string() ? calque.texte(nom) : std::string();
}

// Starts with a space because it is appended straight after the scene number, as in "scène 3 vide
// : …".
constexpr std::string_view VIDE = " vide : ajoute-lui un texte ou une photo, ou retire-la.";

// The number of items of a list or chart layer (0 for a record without them).
std::size_t articles(const domain::Calque& calque) {
  const auto& json = calque.json();
  const auto it = json.find("items");
  return it != json.end() && it->is_array() ? it->size() : 0;
}


// One try of a group's placement: size factor, enlargement, titles lowered.
struct Essai {
  // Scales every kind of layer in the group. The attempts are listed in order of preference, so
  // the first one that fits wins.
  double facteur;
  // Reaches only the layers measured by mesurer. Figures, charts and calls to action are measured
  // without it.
  double agrandissement;
  // When set, a text with the role "title" is measured as a "subtitle", which the role table sets
  // at 44 instead of 76.
  bool titres_abaisses;
};

// Such a figure becomes two elements: its number goes in the "left" zone with the text groups, and
// its visual goes in the "right" zone once the number has its place. positions, placer_scene and
// placer_groupe all have to agree on this test.
bool chiffre_a_visuel(const domain::Calque& calque) { return calque.type() == "figure" && calque.present("visual"); }

// A figure as a refusal names it: its kind and its value as the frame shows
// it, since a figure has no text of its own to quote.
std::string nom_du_chiffre(const domain::Calque& calque, const std::string& langue) {
  std::string nom = "figure " + domain::nombre(calque.nombre("value"),
                                               static_cast<int>(calque.nombre("decimals")), langue);
  const std::string unite = champ(calque, "unit");
  // A unit made only of blanks adds nothing, so the quoted name has no trailing space.
  if (unite.find_first_not_of(" \t\n") != std::string::npos) nom += " " + unite;
  return nom;
}

// The refusal of a group that fits at no size. A text is quoted and asked to
// be shortened. A figure has no text to quote: it is named by its value, and
// figures that do not fit together are named all at once, since the engine,
// not the model, chose the zone they share.
std::string refus_de_groupe(const std::string& numero, const std::vector<std::pair<int, domain::Calque>>& calques,
                            const std::string& fautif, const domain::Calque* cite, bool de_zone,
                            const std::string& langue) {
  // A null cite also ends here, with an empty quotation. Every kind other than a figure is quoted
  // through apercu.
  if (cite == nullptr || cite->type() != "figure")
    return fautif + " : texte trop long pour sa zone (« " + (cite ? apercu(*cite) : std::string()) +
           "… ») : raccourcis-le, répartis-le sur deux scènes ou donne-lui un rôle plus petit.";
  // Here one figure failed to be measured in its column, so it alone is named. When de_zone is
  // true each figure was measured but the rows together were too tall.
  if (!de_zone)
    return fautif + " : « " + nom_du_chiffre(*cite, langue) +
           " » trop large pour sa place : raccourcis son libellé ou son unité, arrondis sa valeur ou répartis les "
           "chiffres sur deux scènes.";
  // With de_zone set, cite is the first layer of the group, and it is a figure at this point, so
  // noms gets at least one entry before front() is read.
  std::vector<std::string> noms;
  for (const auto& [i, calque] : calques)
    if (calque.type() == "figure") noms.push_back("« " + nom_du_chiffre(calque, langue) + " »");
  if (noms.size() == 1)
    return "scène " + numero + " : " + noms.front() +
           " ne tient pas dans la scène : raccourcis son libellé ou répartis les calques sur deux scènes.";
  std::string liste;
  // Commas between names and " et " before the last: three names give "A, B et C", two give "A et
  // B".
  for (std::size_t k = 0; k < noms.size(); ++k)
    liste += (k == 0 ? "" : k + 1 == noms.size() ? " et " : ", ") + noms[k];
  return "scène " + numero + " : les chiffres " + liste +
         " ne tiennent pas ensemble dans la scène : raccourcis leurs libellés ou répartis-les sur deux scènes.";
}

}  // namespace

// --- Zones ------------------------------------------------------------------------

std::pair<Zone, Zone> Moteur::panneau_et_photo(int n) const {
  // The first zone returned is the text panel and the second is the photo, in both orientations.
  // zone_de_texte reads the first and placer_scene the second, so the order must not change.
  const domain::Scene scene = scene_de(c, n);
  if (portrait) {
    // In portrait the photo is on top and the panel below the cut. A scene with little text uses
    // the PHOTO_PORTRAIT_TEXTE_COURT share for the photo, unless placer has put it in
    // demi_panneaux after a failed first try; then the cut returns to half the height.
    const int coupe = texte_court(scene) && !demi_panneaux.contains(n)
                          ? entier(PHOTO_PORTRAIT_TEXTE_COURT * hauteur)
                          : hauteur / 2;
    return {Zone{0, coupe, largeur, hauteur}, Zone{0, 0, largeur, coupe}};
  }
  const int moitie = largeur / 2;
  const Zone gauche{0, 0, moitie, hauteur};
  const Zone droite{moitie, 0, largeur, hauteur};
  // "side" names the side of the photo, so "left" sends the panel to the right half.
  if (scene.texte("side") == "left") return {droite, gauche};
  return {gauche, droite};
}

Zone Moteur::carte() const {
  const double l = largeur;
  const double h = hauteur;
  // Portrait gives the card 88 % of the width and 62 % of the height; landscape gives it 80 % and
  // 76 %.
  if (portrait)
    return {entier(0.06 * l), entier(0.18 * h), entier(0.94 * l), entier(0.8 * h)};
  return {entier(0.1 * l), entier(0.12 * h), entier(0.9 * l), entier(0.88 * h)};
}

Zone Moteur::zone_de_texte(int n) const {
  const Zone sure = domain::zone_de_securite(largeur, hauteur);
  const std::string disposition = scene_de(c, n).texte("layout");
  const int petit_cote = std::min(largeur, hauteur);
  Zone z = sure;
  if (disposition == "split" || disposition == "card") {
    const Zone cadre = disposition == "split" ? panneau_et_photo(n).first : carte();
    // The margin follows the shorter side of the frame, so it is the same horizontally and
    // vertically and does not grow with the long side.
    const int marge = entier((disposition == "split" ? 0.07 : 0.06) * petit_cote);
    z = {cadre.x0 + marge, cadre.y0 + marge, cadre.x1 - marge, cadre.y1 - marge};
  }
  // The panel or card, less its margin, is cut down to the security zone, since a panel can touch
  // the edges of the frame. For the other layouts z is already that zone and nothing changes.
  return {std::max(z.x0, sure.x0), std::max(z.y0, sure.y0), std::min(z.x1, sure.x1), std::min(z.y1, sure.y1)};
}

// Gives each text-like layer its zone, keyed by layer index. Other layers get no entry; they only
// mark the space they take. placer_scene looks up the entry with at(), which throws on a missing
// key, so a new text-like type must be given a zone here too.
std::map<int, std::string> Moteur::positions(const domain::Scene& scene) const {
  const std::vector<domain::Calque> calques = scene.calques();
  std::map<int, std::string> demandes;
  bool bandeau = false;
  bool centre_pris = false;
  bool gauche = false;
  bool droite = false;
  for (int i = 0; i < static_cast<int>(calques.size()); ++i) {
    const domain::Calque& calque = calques[static_cast<std::size_t>(i)];
    const std::string type = calque.type();
    const std::string position = champ(calque, "position");
    if (type == "text" || type == "list") {
      demandes[i] = position;
    } else if (type == "figure") {
      const bool visuel = calque.present("visual");
      demandes[i] = visuel ? "left" : "center";
      // A figure with a visual fills both sides, the number on the left and the visual on the
      // right, so a centred text beside it has to move.
      if (visuel) gauche = droite = true;
    } else if (type == "call_to_action" || type == "chart") {
      demandes[i] = "center";
    } else if (type == "lower_third") {
      bandeau = true;
    } else if (type == "before_after") {
      centre_pris = true;
    }
    if ((type == "image" || type == "icon") && position == "center") centre_pris = true;
    if (type == "image" || type == "icon" || type == "motif") {
      if (position == "left") gauche = true;
      if (position == "right") droite = true;
    }
  }
  // The sides asked for by texts count as well. Both flags must be final before the next loop,
  // which rewrites zones according to them.
  for (const auto& [i, zone] : demandes) {
    if (zone == "left") gauche = true;
    if (zone == "right") droite = true;
  }
  // A lower third holds the bottom, so texts asked for there go to the top. A centre that is
  // covered, or squeezed between two occupied sides, sends its group to the bottom; this applies
  // to figures, charts and calls to action too.
  for (auto& [i, zone] : demandes) {
    if (bandeau && zone == "bottom") zone = "top";
    if ((centre_pris || (gauche && droite)) && zone == "center") zone = "bottom";
  }
  return demandes;
}

// --- One scene ----------------------------------------------------------------------

ScenePlacee Moteur::placer(int n) {
  const domain::Scene scene = scene_de(c, n);
  // A scene with its own "html" is returned with no elements and no errors; none of the layout
  // below runs for it.
  if (scene.present("html")) return ScenePlacee{scene};
  ScenePlacee premiere = placer_scene(n);
  // Second chance for a portrait split scene with little text: its panel was made smaller in
  // favour of the photo, so a refusal may vanish once the panel gets half the frame.
  if (!premiere.erreurs.empty() && portrait && scene.texte("layout") == "split" && texte_court(scene)) {
    demi_panneaux.insert(n);
    ScenePlacee seconde = placer_scene(n);
    // The second layout is kept only if it has strictly fewer errors. Its scene number then stays
    // in demi_panneaux, so later calls to panneau_et_photo give the same cut. Otherwise the number
    // is removed and the first layout stands.
    if (seconde.erreurs.size() < premiere.erreurs.size()) return seconde;
    demi_panneaux.erase(n);
  }
  return premiere;
}

ScenePlacee Moteur::placer_scene(int n) {
  const domain::Scene scene = scene_de(c, n);
  const std::vector<domain::Calque> calques = scene.calques();
  const std::string disposition = scene.texte("layout");
  const std::string numero = std::to_string(n + 1);
  ScenePlacee placee{scene};

  // The zones.
  const Zone texte = zone_de_texte(n);
  const auto [sx0, sy0, sx1, sy1] = texte;
  const std::map<int, std::string> demandes = positions(scene);
  auto demande = [&](std::string_view zone) {
    return std::any_of(demandes.begin(), demandes.end(), [&](const auto& d) { return d.second == zone; });
  };
  auto un_calque = [&](auto&& test) { return std::any_of(calques.begin(), calques.end(), test); };
  const bool bandeau = un_calque([](const domain::Calque& k) { return k.type() == "lower_third"; });
  // An image at the "brand" position reserves the top band just as a text asking for "top" does.
  const bool haut_pris = demande("top") || un_calque([](const domain::Calque& k) {
                           return k.type() == "image" && champ(k, "position") == "brand";
                         });
  const bool bas_pris = demande("bottom") || bandeau;
  // The top and bottom bands each take 30 % of the text zone's height. With a zone from y = 50 to
  // 650 a band is 180 high, so when both are taken the centre and the sides keep 230 to 470.
  const int bande = entier(0.3 * (sy1 - sy0));
  const int haut = sy0 + (haut_pris ? bande : 0);
  const int bas = sy1 - (bas_pris ? bande : 0);
  const int ecart = px(24);
  const int milieu = (sx0 + sx1) / 2;
  // ecart is taken off on each side of the middle, so the gutter between the halves is twice
  // ecart.
  Zone gauche{sx0, haut, milieu - ecart, bas};
  Zone droite{milieu + ecart, haut, sx1, bas};
  std::vector<int> visuels;
  for (int i = 0; i < static_cast<int>(calques.size()); ++i)
    if (chiffre_a_visuel(calques[static_cast<std::size_t>(i)])) visuels.push_back(i);
  const bool chiffre_visuel = !visuels.empty();
  // Several figures with visuals are laid out as rows, each number on the
  // left with its visual beside it on the right: stacking the halves, as for
  // a single figure in portrait, would part every number from its visual.
  const bool rangs_de_visuels = visuels.size() >= 2;
  if (rangs_de_visuels && largeur <= hauteur) {
    // A frame no wider than tall gives the numbers the wider part: a visual
    // only needs its row's height, a number its whole width.
    const int coupe = sx0 + entier(0.62 * (sx1 - sx0));
    gauche = {sx0, haut, coupe - ecart, bas};
    droite = {coupe + ecart, haut, sx1, bas};
  }
  const bool motif = un_calque([](const domain::Calque& k) { return k.type() == "motif"; });
  // Portrait is too narrow for two halves side by side, so "left" becomes the upper part and
  // "right" the lower part. Later code keeps using the two names without knowing which way the cut
  // runs.
  if (portrait && (chiffre_visuel || motif) && !rangs_de_visuels) {
    const double part = chiffre_visuel ? PART_DU_CHIFFRE_PORTRAIT : PART_DU_TEXTE_PORTRAIT;
    const int coupe = haut + entier(part * (bas - haut));
    gauche = {sx0, haut, sx1, coupe - ecart};
    droite = {sx0, coupe + ecart, sx1, bas};
  }
  Zones zones{{"top", {sx0, sy0, sx1, sy0 + bande}},
              {"bottom", {sx0, sy1 - bande, sx1, sy1}},
              {"center", {sx0, haut, sx1, bas}},
              {"left", gauche},
              {"right", droite}};
  // A centred text sits beside a lone picture or motif.
  bool cote_gauche = demande("left");
  bool cote_droit = demande("right");
  for (const domain::Calque& k : calques) {
    if (k.type() != "image" && k.type() != "motif") continue;
    const std::string position = champ(k, "position");
    cote_gauche = cote_gauche || position == "left";
    cote_droit = cote_droit || position == "right";
  }
  // This runs only when exactly one side is taken; with both or neither the centre keeps the full
  // width. The test includes texts placed left or right, so a centred text also moves beside one
  // of those. Icons do not count.
  if (cote_gauche != cote_droit) zones["center"] = cote_gauche ? droite : gauche;

  // The flags the measuring reads.
  const bool photo = scene.present("background_image");
  const std::optional<Rgb> couleur_de_fond =
      scene.present("background_color") ? std::optional<Rgb>(domain::couleur(scene.texte("background_color")))
                                        : std::nullopt;
  // These members carry the scene's context into the measuring and placing calls below, so they
  // must all be set before the first layer is placed. Each call overwrites what the previous scene
  // left.
  sur_photo = photo && disposition == "full";
  if (disposition == "split")
    fond_uni = couleur_de_fond.value_or(surface);
  else if (disposition == "card")
    fond_uni = surface;
  else if (photo)
    fond_uni = std::nullopt;
  else
    fond_uni = couleur_de_fond.value_or(domain::couleur(theme.background));
  // Only the starting value: placer_groupe sets it again for each group from the size of its zone.
  partage = false;
  a_gauche = disposition == "split";
  sans_trait = disposition != "full" || un_calque([](const domain::Calque& k) {
                 return k.type() == "text" && (champ(k, "role") == "kicker" || k.present("backdrop"));
               });

  // A photo alone is enough to make a scene. The error is recorded and the layout goes on, so that
  // one pass reports all it finds.
  if (calques.empty() && !photo) placee.erreurs.push_back("scène " + numero + std::string(VIDE));

  // Pictures and the like first, in layer order; text-like layers by zone.
  const std::vector<double> departs = domain::debuts_des_calques(scene);
  std::vector<Element> medias;
  // Keeps the zones in the order the layers first name them. The map below sorts its keys by name,
  // which would lose that order.
  std::vector<std::string> ordre_des_zones;
  std::map<std::string, std::vector<std::pair<int, domain::Calque>>> groupes;
  for (int i = 0; i < static_cast<int>(calques.size()); ++i) {
    const domain::Calque& calque = calques[static_cast<std::size_t>(i)];
    const std::string type = calque.type();
    const double depart = departs[static_cast<std::size_t>(i)];
    std::optional<Element> element;
    if (type == "image") {
      element = placer_image(calque, zones, texte);
    } else if (type == "icon") {
      element = placer_icone(calque, zones);
    } else if (type == "motif") {
      element = placer_motif(calque, zones);
    } else if (type == "line") {
      element = placer_courbe(calque, zones.at("center"));
    } else if (type == "before_after") {
      element = placer_avant_apres(calque, zones.at("center"));
    } else if (type == "lower_third") {
      element = placer_bandeau(calque, texte);
      // A lower third that cannot be placed is refused with the start of its title. The scene
      // keeps its other elements.
      if (!element)
        placee.erreurs.push_back("scène " + numero + ", calque " + std::to_string(i + 1) + " : bandeau trop long (« " +
                                 std::string(commun::premiers_points(calque.texte("title"), 40)) +
                                 " ») : raccourcis-le.");
    } else {
      // What is left is text-like and waits for its whole group, because layers sharing a zone
      // must be sized together.
      const std::string& zone = demandes.at(i);
      if (!groupes.contains(zone)) ordre_des_zones.push_back(zone);
      groupes[zone].emplace_back(i, calque);
    }
    if (element) {
      element->debut = depart;
      medias.push_back(std::move(*element));
    }
  }
  std::vector<Element> elements = std::move(medias);
  // The rest band (top, bottom) of every placed figure, by layer index.
  std::map<int, std::pair<int, int>> bandes_des_chiffres;
  for (const std::string& zone : ordre_des_zones) {
    const auto& groupe = groupes.at(zone);
    // The result is either empty, with an error added, or holds one element per layer in the same
    // order. That is why k indexes both places and groupe below.
    std::vector<Element> places = placer_groupe(n, zone, groupe, zones.at(zone), placee.erreurs);
    for (std::size_t k = 0; k < places.size(); ++k) {
      places[k].debut = departs[static_cast<std::size_t>(groupe[k].first)];
      // Recorded before the element is moved away, and needed by the visuals, which are placed
      // after all the groups.
      if (places[k].genre == "chiffre")
        bandes_des_chiffres[groupe[k].first] = {places[k].y, places[k].y + places[k].hauteur};
      elements.push_back(std::move(places[k]));
    }
  }
  for (int i : visuels) {
    const domain::Calque& calque = calques[static_cast<std::size_t>(i)];
    // A figure that did not fit (its group's error says so) leaves no
    // visual without its number, nor one piled onto the others.
    const auto rang = bandes_des_chiffres.find(i);
    if (rang == bandes_des_chiffres.end()) continue;
    Zone zone = zones.at("right");
    if (rangs_de_visuels) {
      // Each visual takes its figure's row.
      const int marge = px(18) / 2;
      zone.y0 = std::max(zone.y0, rang->second.first - marge);
      zone.y1 = std::min(zone.y1, rang->second.second + marge);
    }
    // The visual starts a tenth of a second after its number.
    const double depart = departs[static_cast<std::size_t>(i)] + 0.1;
    Element visuel = placer_visuel(calque, zone, depart);
    visuel.debut = depart;
    elements.push_back(std::move(visuel));
  }

  // Moves elements only once all of them exist, visuals included, because it centres the whole
  // set. It must also come before the veil, which is given the placed elements.
  if (disposition == "full" && !photo) signer(elements, sy0, sy1);
  // Needs the complete list too: the exit time depends on the element whose entrance ends last.
  animer(elements, n);
  placee.elements = std::move(elements);

  std::tie(placee.fond, placee.photo) = fond(n);
  if (placee.photo) placee.cadrage = cadrage(n);
  if (sur_photo) placee.voile = voile(placee.elements, scene, placee.photo.get());
  if (disposition == "split") placee.boite_photo = panneau_et_photo(n).second;
  if (disposition == "card") placee.carte = carte();
  return placee;
}

// --- Text groups -----------------------------------------------------------------------

std::vector<Element> Moteur::placer_groupe(int n, const std::string& zone,
                                           const std::vector<std::pair<int, domain::Calque>>& calques, Zone boite,
                                           std::vector<std::string>& erreurs) {
  const int w = boite.x1 - boite.x0;
  const int h = boite.y1 - boite.y0;
  const bool colonne = w < 0.6 * largeur;
  const bool partagee = scene_de(c, n).texte("layout") == "split";
  const std::string aligne = zone == "left" || zone == "right" || partagee || colonne ? "left" : "center";
  // Set before any measuring in this function, for the group at hand: true when the zone is
  // narrower than 60 % of the frame or lower than 60 % of it.
  partage = colonne || h < 0.6 * hauteur;

  const int chiffres = static_cast<int>(std::count_if(calques.begin(), calques.end(), [](const auto& k) {
    return k.second.type() == "figure";
  }));
  const bool avec_visuels = std::any_of(calques.begin(), calques.end(), [](const auto& k) {
    return chiffre_a_visuel(k.second);
  });
  // Figures beside their visuals take one row each; other figures spread
  // evenly in rows of at most three.
  int colonnes = 1;
  if (chiffres > 0 && !avec_visuels) {
    // Both divisions round up. Four figures make 2 rows of 2 columns, five make 2 rows of 3
    // columns (3 then 2), seven make 3 rows of 3 columns.
    const int rangs = (chiffres + 2) / 3;
    colonnes = (chiffres + rangs - 1) / rangs;
  }
  // A tall frame stacks its figures first, one per row, at the largest size
  // that fits: side by side they would be set small in a mostly empty zone.
  // Only when no size fits stacked do they go back to the grid.
  const bool empiles_d_abord = portrait && colonnes > 1;
  // One or two texts alone in the centre have room to spare, so enlarged sizes are tried first.
  const bool seul = zone == "center" && calques.size() <= 2 &&
                    std::all_of(calques.begin(), calques.end(), [](const auto& k) { return k.second.type() == "text"; });

  std::vector<Essai> essais;
  if (seul)
    for (double f : {1.0, 0.9, 0.8}) essais.push_back({f, TITRE_SEUL, false});
  for (double f : {1.0, 0.9, 0.8, 0.7, REDUCTION_MIN}) essais.push_back({f, 1.0, false});
  // Last resort, after every plain reduction has failed: titles drop to the subtitle role and the
  // size factors start again from 1.0.
  for (double f : {1.0, 0.8, REDUCTION_MIN}) essais.push_back({f, 1.0, true});

  const int ecart_colonnes = px(30);
  // The gaps come off before dividing: for w = 1000, a gap of 30 and 3 columns, (1000 - 60) / 3
  // rounds down to 313.
  auto largeur_de_colonne = [&](int nombre) { return division_basse(w - ecart_colonnes * (nombre - 1), nombre); };
  const int ecart = px(18);
  const std::string numero = std::to_string(n + 1);
  // These describe the latest failed attempt and are overwritten by each new one, so the refusal
  // speaks of the last size tried. cite points into calques, which outlives it.
  std::string fautif;
  const domain::Calque* cite = nullptr;

  // One layer measured for an attempt, its title lowered when asked.
  auto mesurer_pour = [&](const domain::Calque& calque, const Essai& essai, int nombre) -> std::optional<Element> {
    const std::string type = calque.type();
    const bool abaisse = essai.titres_abaisses && type == "text" && champ(calque, "role") == "title";
    // The lowered role goes on a copy; the layer of the scene is left as it is.
    const domain::Calque mesure = abaisse ? calque.avec("role", "subtitle") : calque;
    std::optional<Element> element;
    if (type == "figure")
      element = mesurer_chiffre(mesure, largeur_de_colonne(nombre), essai.facteur, nombre);
    else if (type == "chart")
      element = mesurer_graphique(mesure, w, h, essai.facteur);
    else if (type == "call_to_action")
      element = mesurer_appel(mesure, w, essai.facteur);
    else
      element = mesurer(mesure, w, essai.facteur, aligne, essai.agrandissement);
    // Puts back the original layer, so code that reads the element later, such as animer with
    // "start", sees the scene's own fields and not the lowered role.
    if (element) element->calque = calque;
    return element;
  };
  // The height of the rows stacked with their gaps.
  auto pile = [&](const std::vector<Element>& elements, const std::vector<std::vector<std::size_t>>& indices) {
    // Each row counts for its tallest element, with a gap between rows but none at the ends: rows
    // of 100, 60 and 40 with a gap of 18 make 236.
    int total = 0;
    for (const auto& rang : indices) {
      int plus_haut = 0;
      for (std::size_t k : rang) plus_haut = std::max(plus_haut, elements[k].hauteur);
      total += plus_haut;
    }
    return total + ecart * (static_cast<int>(indices.size()) - 1);
  };

  // The attempts are sized from sketches; only the one that fits is drawn.
  std::optional<Essai> retenu;
  bool de_zone = false;
  {
    // Turns the sketch flag on for this block and restores its former value however the block is
    // left, by an exception included. The final measuring after the block depends on the flag
    // being back.
    struct Esquisse {
      bool& drapeau;
      const bool avant;
      explicit Esquisse(bool& d) : drapeau(d), avant(d) { drapeau = true; }
      ~Esquisse() { drapeau = avant; }
      Esquisse(const Esquisse&) = delete;
      Esquisse& operator=(const Esquisse&) = delete;
    } esquisse_en_cours(esquisse);
    auto essayer = [&](const std::vector<Essai>& liste, int nombre) -> std::optional<Essai> {
      for (const Essai& essai : liste) {
        std::vector<Element> elements;
        bool echec = false;
        for (const auto& [i, calque] : calques) {
          std::optional<Element> element = mesurer_pour(calque, essai, nombre);
          // No element means this layer cannot be set at this size even alone. The attempt is
          // dropped and the next one tried.
          if (!element) {
            fautif = "scène " + numero + ", calque " + std::to_string(i + 1);
            cite = &calque;
            de_zone = false;
            echec = true;
            break;
          }
          elements.push_back(std::move(*element));
        }
        if (echec) continue;
        // Each layer fits in width; the stacked rows must also fit the height of the zone.
        if (pile(elements, rangees(elements, nombre)) <= h) return essai;
        // The zone is named only when the model chose it: a figure's zone,
        // or a text moved out of the one it asked for, is the engine's.
        const auto& [premier, calque] = calques.front();
        const std::string voulue = calque.type() == "text" || calque.type() == "list"
                                       ? calque.texte_optionnel("position").value_or("center")
                                       : std::string();
        fautif = voulue == zone ? "scène " + numero + ", zone « " + zone + " »"
                                : "scène " + numero + ", calque " + std::to_string(premier + 1);
        cite = &calque;
        de_zone = true;
      }
      return std::nullopt;
    };
    if (empiles_d_abord) {
      std::vector<Essai> empiles;
      for (double f : {1.0, 0.9, 0.8, 0.7, REDUCTION_MIN, 0.5}) empiles.push_back({f, 1.0, false});
      retenu = essayer(empiles, 1);
      // The final measuring and the rows must use the column count that was tried, here one figure
      // per row.
      if (retenu) colonnes = 1;
    }
    if (!retenu) retenu = essayer(essais, colonnes);
  }

  if (retenu) {
    std::vector<Element> elements;
    for (const auto& [i, calque] : calques) {
      std::optional<Element> element = mesurer_pour(calque, *retenu, colonnes);
      // The sketch and the drawn version must give the same answer for the same attempt. A
      // difference is a fault in the engine and not in the scene, hence an exception instead of a
      // refusal.
      if (!element) throw std::logic_error("le calque " + std::to_string(i + 1) + " tenait en esquisse et plus une fois dessiné");
      elements.push_back(std::move(*element));
    }
    const std::vector<std::vector<std::size_t>> indices = rangees(elements, colonnes);
    std::vector<std::vector<Element*>> rangs;
    for (const auto& rang : indices) {
      std::vector<Element*> ligne;
      // empiler writes x and y through these pointers, so elements must not grow from here on.
      for (std::size_t k : rang) ligne.push_back(&elements[k]);
      rangs.push_back(std::move(ligne));
    }
    empiler(rangs, boite, zone, pile(elements, indices), ecart);
    return elements;
  }
  // With no attempt retained the group yields one error and no element. placer_scene then finds no
  // band for its figures and leaves out their visuals.
  erreurs.push_back(refus_de_groupe(numero, calques, fautif, cite, de_zone, c.texte("language")));
  return {};
}

void Moteur::empiler(std::vector<std::vector<Element*>>& rangees, Zone zone, const std::string& nom,
                     int hauteur_pile, int ecart) const {
  int y = 0;
  if (nom == "top")
    y = zone.y0;
  else if (nom == "bottom")
    y = zone.y1 - hauteur_pile;
  else
    y = zone.y0 + division_basse(zone.y1 - zone.y0 - hauteur_pile, 2);
  const int w = zone.x1 - zone.x0;
  for (auto& rang : rangees) {
    if (rang.empty()) continue;
    // Cells are cut per row, so a shorter last row spreads over the full width: with w = 900, a
    // row of three has cells of 300 and a row of two has cells of 450.
    const int colonne = w / static_cast<int>(rang.size());
    int plus_haut = 0;
    for (std::size_t j = 0; j < rang.size(); ++j) {
      Element& e = *rang[j];
      // Left-aligned elements start at the edge of the zone. A list is the exception: whatever its
      // alignment, it is centred as a block in its cell, like the other elements.
      if (e.aligne == "left" && e.genre != "liste")
        e.x = zone.x0;
      else
        e.x = zone.x0 + static_cast<int>(j) * colonne + division_basse(colonne - e.largeur, 2);
      e.y = y;
      plus_haut = std::max(plus_haut, e.hauteur);
    }
    y += plus_haut + ecart;
  }
}

// --- Signature and timing ----------------------------------------------------------------

void Moteur::signer(std::vector<Element>& elements, int sy0, int sy1) const {
  const auto bandeaux =
      std::count_if(elements.begin(), elements.end(), [](const Element& e) { return e.genre == "bandeau"; });
  // Applies only to a screen with exactly one lower third and at least one other element to group
  // it with.
  if (bandeaux != 1 || elements.size() < 2) return;
  Element* bandeau = nullptr;
  int haut = 0;
  int bas = 0;
  bool premier = true;
  for (Element& e : elements) {
    if (e.genre == "bandeau") {
      bandeau = &e;
      continue;
    }
    // Finds the top and bottom of everything but the lower third; the first element sets both
    // bounds, the others widen them.
    haut = premier ? e.y : std::min(haut, e.y);
    bas = premier ? e.y + e.hauteur : std::max(bas, e.y + e.hauteur);
    premier = false;
  }
  const int ecart = px(36);
  const int bloc = bas - haut;
  const int total = bloc + ecart + bandeau->hauteur;
  // Shift that centres the block, the gap and the lower third between sy0 and sy1. With sy0 = 50,
  // sy1 = 670, a block from 100 to 300, a gap of 36 and a lower third of 84, total is 320 and the
  // shift 100: the set runs from 200 to 520, 150 from each bound.
  const int decalage = division_basse(sy0 + sy1 - total - 2 * haut, 2);
  for (Element& e : elements)
    if (&e != bandeau) e.y += decalage;
  // Centred on the whole frame, replacing the place that placer_bandeau gave it.
  bandeau->x = division_basse(largeur - bandeau->largeur, 2);
  bandeau->y = haut + decalage + bloc + ecart;
}

void Moteur::animer(std::vector<Element>& elements, int n) const {
  const domain::Scene scene = scene_de(c, n);
  const int nombre_de_scenes = static_cast<int>(c["scenes"].size());
  // In the first scene, elements due at time zero are moved earlier by AVANCE_S, so their debut no
  // longer equals zero. Later starts and before-after layers are left alone.
  if (n == 0) {
    for (Element& e : elements)
      if (e.genre != "avant_apres" && std::abs(e.debut) <= 1e-9) e.debut -= AVANCE_S;
  } else if (scene_de(c, n - 1).texte("transition") == "fade") {
    // After a fade, elements wait at least SORTIE_S before entering, unless the layer sets its own
    // "start", which is kept as asked.
    for (Element& e : elements)
      if (!e.calque.present("start")) e.debut = std::max(e.debut, SORTIE_S);
  }

  // The last scene has nothing to give way to, so its elements get no exit time.
  if (n + 1 == nombre_de_scenes || elements.empty()) return;
  const double recouvrement = domain::transitions(c).at(static_cast<std::size_t>(n));
  // Exits are counted from the moment the next scene starts to overlap this one. On a fade they
  // begin right there, with no further test.
  double sortie = scene.duree() - recouvrement;
  if (scene.texte("transition") != "fade") {
    sortie -= SORTIE_S;
    double derniere = elements.front().fin_d_entree();
    for (const Element& e : elements) derniere = std::max(derniere, e.fin_d_entree());
    // Without a fade, elements must leave before the overlap, but only if the last entrance has
    // been over for 0.2 s. An exit at 4.0 s is kept when that entrance ends at 3.8 s; if it ends
    // at 3.9 s no element gets an exit. fin_d_entree reads debut, so the shifts above must come
    // first.
    if (sortie < derniere + 0.2 - 1e-9) return;
  }
  for (Element& e : elements)
    if (e.genre != "avant_apres") e.sortie = sortie;
}

// --- End of an entrance ---------------------------------------------------------------

double Element::fin_d_entree() const {
  // Time from debut to the end of the entrance. The kind "graphique" is tested before the entrance
  // name, so a chart ignores "words" and "typewriter".
  double longueur = 0.0;
  if (genre == "graphique") {
    // Counts at least one item, so an empty chart does not get a negative step. Three items give
    // 0.15 × 2 + 1.2 = 1.5 s.
    const double n = static_cast<double>(std::max<std::size_t>(articles(calque), 1));
    longueur = 0.15 * (n - 1) + 1.2;
  } else if (entree == "words") {
    // Adds retard itself, since the common addition further down belongs to the last branch only.
    longueur = retard + MOT_S * static_cast<double>(mots.size()) + MOT_DUREE;
  } else if (entree == "typewriter") {
    std::size_t lettres = 0;
    for (const std::string& ligne : lignes) lettres += commun::longueur_utf8(ligne);
    longueur = static_cast<double>(lettres) / LETTRES_PAR_S;
  } else {
    if (genre == "liste") {
      const double n = static_cast<double>(std::max<std::size_t>(articles(calque), 1));
      longueur = ECART_LISTE * (n - 1) + DUREE_ENTREE;
    } else if (genre == "chiffre") {
      longueur = COMPTEUR_S + SURLIGNE_S;
    } else if (genre == "avant_apres") {
      longueur = AVANT_S + BALAYAGE_S / 2;
    } else if (genre == "bandeau") {
      longueur = 0.7;
    } else if (genre == "appel" || genre == "icone") {
      longueur = 0.9;
    } else if (genre == "visuel") {
      const auto nom = calque.texte_optionnel("visual").value_or("icon");
      // A visual whose layer has no "value" is timed as if the value were 0.
      longueur = visuels::fin_du_visuel(nom, calque.present("value") ? calque.nombre("value") : 0.0);
    } else if (genre == "motif") {
      longueur = DUREE_D_ENTREE;
    } else if (genre == "courbe") {
      longueur = TRACE_S;
    } else {
      longueur = DUREE_ENTREE;
    }
    longueur += retard;
  }
  // Highlighted segments add their own time after the entrance, whichever branch set its length.
  if (!segments.empty()) longueur += 0.1 + SURLIGNE_S;
  return debut + longueur;
}

// --- Helpers ----------------------------------------------------------------------------

domain::Scene scene_de(const domain::Composition& c, int n) {
  // n counts from zero, whereas the messages show n + 1. An index outside the scenes throws.
  return domain::Scene(c["scenes"].at(static_cast<std::size_t>(n)));
}

bool texte_court(const domain::Scene& scene) {
  const std::vector<domain::Calque> calques = scene.calques();
  // A scene without layers does not count as short text, nor does one with any layer other than a
  // text. The limit applies to the total of all the texts. panneau_et_photo and placer both rely
  // on this answer.
  if (calques.empty()) return false;
  std::size_t lettres = 0;
  for (const domain::Calque& k : calques) {
    if (k.type() != "text") return false;
    lettres += commun::longueur_utf8(k.texte("text"));
  }
  return lettres <= TEXTE_COURT;
}

std::vector<std::vector<std::size_t>> rangees(const std::vector<Element>& elements, int colonnes) {
  std::vector<std::vector<std::size_t>> sortie;
  bool rang_de_chiffres = false;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const bool chiffre = elements[i].genre == "chiffre";
    // back() is read only when the previous element was a figure, so a row already exists. A text
    // followed by three figures in two columns gives {0}, {1, 2}, {3}; any other element between
    // two figures starts a new row.
    if (chiffre && rang_de_chiffres && static_cast<int>(sortie.back().size()) < colonnes) {
      sortie.back().push_back(i);
    } else {
      sortie.push_back({i});
    }
    rang_de_chiffres = chiffre;
  }
  return sortie;
}

std::string apercu(const domain::Calque& calque) {
  auto debut = [](std::string_view t) { return std::string(commun::premiers_points(t, 40)); };
  // Tries "text", then "title", then the first item, by its label or as a plain string. The result
  // is cut at 40 and is empty when none of these holds a string.
  for (const char* nom : {"text", "title"})
    if (calque.present(nom) && calque[nom].is_string()) return debut(calque[nom].get<std::string>());
  const auto& json = calque.json();
  const auto items = json.find("items");
  if (items != json.end() && items->is_array() && !items->empty()) {
    const auto& premier = items->front();
    if (premier.is_object() && premier.contains("label") && premier["label"].is_string())
      return debut(premier["label"].get<std::string>());
    if (premier.is_string()) return debut(premier.get<std::string>());
  }
  return {};
}

}  // namespace orvalin::video::adapters
