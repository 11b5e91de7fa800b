// Engine state, placed elements and their boxes at rest.
#include "video/adapters/moteur/moteur.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "video/adapters/dessin/photos.hpp"
#include "video/adapters/dessin/pictogrammes.hpp"
#include "video/adapters/moteur/scenes_libres.hpp"
#include "video/domain/couleur.hpp"

namespace orvalin::video::adapters {
namespace {

// A free-scene renderer with no browser behind it: black frames, no measures,
// and the failure from the first frame or measure asked for.
class SansNavigateur : public ScenesLibres {
 public:
  SansNavigateur(int largeur, int hauteur) : largeur_(largeur), hauteur_(hauteur) {}
  // The failure text is set again at each call, here and in mesurer, so erreur() stays empty until
  // a first frame or measure is asked for. A composition whose free scenes are never drawn
  // therefore reports nothing.
  Image image(int, double) override {
    erreur_ = std::string(SANS_NAVIGATEUR_POUR_LES_SCENES);
    return Image::unie(largeur_, hauteur_, 3, {0, 0, 0});
  }
  std::optional<commun::Json> mesurer(int, double) override {
    erreur_ = std::string(SANS_NAVIGATEUR_POUR_LES_SCENES);
    return std::nullopt;
  }
  std::optional<std::string> erreur() const override { return erreur_; }
  void fermer() override {}
  // Starts nothing.
  void rattacher(Rattacher) override {}

 private:
  int largeur_;
  int hauteur_;
  std::optional<std::string> erreur_{};
};

// The comparisons are strict, so boxes that only share an edge do not overlap: spans 0 to 100 and
// 100 to 200 are apart, since 100 < 100 is false. Both axes must overlap.
bool se_recouvrent(const Boite& a, const Boite& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

}  // namespace

bool Element::textuel() const {
  return genre == "texte" || genre == "liste" || genre == "chiffre" || genre == "bandeau" || genre == "appel" ||
         genre == "graphique";
}

// The fragments are ignored, since nothing will draw them; the signature matches
// FabriqueDeScenesLibres so that this function can be passed as the factory.
std::unique_ptr<ScenesLibres> scenes_sans_navigateur(std::map<int, std::string>, int largeur, int hauteur) {
  return std::make_unique<SansNavigateur>(largeur, hauteur);
}

Moteur::Moteur(domain::Composition composition, FabriqueDeScenesLibres fabrique) : c(std::move(composition)) {
  // The frame, the scale and the timeline.
  std::tie(largeur, hauteur) = domain::taille(c);
  portrait = hauteur > largeur;
  // The short side sets the scale, whatever the orientation: a 1080 by 1920 frame gives 1080 / 720
  // = 1.5. It must be set before any call to px.
  echelle = static_cast<double>(std::min(largeur, hauteur)) / 720.0;
  const std::vector<domain::Scene> toutes = c.scenes();
  std::vector<double> durees;
  durees.reserve(toutes.size());
  for (const domain::Scene& s : toutes) durees.push_back(s.duree());
  const domain::Chronologie temps = domain::chronologie(durees, domain::transitions(c));
  debuts = temps.debuts;
  duree = temps.total;

  // The working colours and the paint transition's edge.
  theme = domain::theme_lu(c["theme"]);
  accent = domain::couleur(theme.accent);
  // Without a primary colour in the theme, the accent serves for both.
  fort = theme.primary ? domain::couleur(*theme.primary) : accent;
  surface = domain::couleur(theme.surface);
  if (theme.ink) {
    encre = domain::couleur(*theme.ink);
  } else {
    const Rgb fond_du_theme = domain::couleur(theme.background);
    // A theme without an ink reuses its background colour as ink, provided it contrasts with the
    // surface by at least 4.5; otherwise the default ENCRE is taken.
    encre = domain::contraste(fond_du_theme, surface) >= 4.5 ? fond_du_theme : ENCRE;
  }
  bord = bord_de_balayage(hauteur, "peinture", 0.035 * largeur);

  // A cited file that is missing: no scene is laid out.
  manquants = domain::fichiers_absents(c);
  // With a file missing, scenes stays empty, so the box lists below come back empty too.
  if (manquants.empty()) {
    scenes.reserve(toutes.size());
    // Scenes are appended in composition order, so an index into scenes is also the composition's
    // scene index, which the boxes carry.
    for (int n = 0; n < static_cast<int>(toutes.size()); ++n) scenes.push_back(placer(n));
  }

  std::map<int, std::string> html;
  for (int n = 0; n < static_cast<int>(toutes.size()); ++n)
    if (toutes[static_cast<std::size_t>(n)].present("html")) html.emplace(n, toutes[static_cast<std::size_t>(n)].texte("html"));
  // libres stays null when no scene has html, so its users must test it first.
  if (!html.empty())
    libres = fabrique ? fabrique(std::move(html), largeur, hauteur)
                      : scenes_du_navigateur(std::move(html), largeur, hauteur);
  // The engine keeps its framed photos: their decodings, which the layout
  // needed once per file, go, with the working pictures of the layout.
  oublier_les_decodages();
  // This comes after the decodings are dropped, because trimming can only return memory that is
  // already free.
  rendre_la_memoire_liberee();
}

void rendre_la_memoire_liberee() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

// At a scale of 1.5, px(3) is 4.5 and gives 4, while px(5) is 7.5 and gives 8.
int Moteur::px(double n) const { return entier(n * echelle); }

std::vector<Boite> Moteur::boites_de_texte() const {
  std::vector<Boite> boites;
  for (std::size_t s = 0; s < scenes.size(); ++s) {
    for (const Element& e : scenes[s].elements) {
      if (!e.textuel()) continue;
      // Texts and banners count their wrapped lines; the other kinds count their sub-sprites, or 1
      // when they have none.
      int lignes = 0;
      if (e.genre == "texte" || e.genre == "bandeau")
        lignes = static_cast<int>(e.lignes.size());
      else
        lignes = e.sous_lutins.empty() ? 1 : static_cast<int>(e.sous_lutins.size());
      boites.push_back(
          {static_cast<int>(s), e.role, e.x, e.y, e.x + e.largeur, e.y + e.hauteur, lignes, e.teinte});
    }
  }
  return boites;
}

std::vector<Boite> Moteur::boites_d_images() const {
  static const std::set<std::string, std::less<>> GENRES{"image", "avant_apres", "visuel",
                                                        "icone", "motif",       "courbe"};
  std::vector<Boite> boites;
  for (std::size_t s = 0; s < scenes.size(); ++s) {
    for (const Element& e : scenes[s].elements) {
      if (!GENRES.contains(e.genre)) continue;
      // Every kind but the motif takes the role "image", which chevauchements relies on to let a
      // motif and an image overlap. The line count and the colour are only fillers here.
      boites.push_back({static_cast<int>(s), e.genre == "motif" ? "motif" : "image", e.x, e.y, e.x + e.largeur,
                        e.y + e.hauteur, 0, Rgb{0, 0, 0}});
    }
  }
  return boites;
}

std::vector<std::string> chevauchements(const std::vector<Boite>& boites) {
  std::vector<std::string> erreurs;
  for (std::size_t i = 0; i < boites.size(); ++i) {
    // Starting at i + 1 compares each pair once and never a box with itself; three boxes
    // overlapping one another give three errors.
    for (std::size_t j = i + 1; j < boites.size(); ++j) {
      const Boite& a = boites[i];
      const Boite& b = boites[j];
      if (a.scene != b.scene) continue;
      const bool image_et_motif =
          (a.role == "image" && b.role == "motif") || (a.role == "motif" && b.role == "image");
      if (image_et_motif || !se_recouvrent(a, b)) continue;
      erreurs.push_back("scène " + std::to_string(a.scene + 1) + " : « " + a.role + " » et « " + b.role +
                        " » se recouvrent : donne-leur des positions différentes.");
    }
  }
  return erreurs;
}

bool recouvre(Zone zone, const std::vector<Boite>& boites) {
  // The scene number 0 is a filler that the overlap test does not read: boxes of any scene count,
  // so the caller must pass only those that matter. An empty list gives false.
  const Boite z{0, "", zone.x0, zone.y0, zone.x1, zone.y1, 0, {}};
  return std::any_of(boites.begin(), boites.end(), [&](const Boite& b) { return se_recouvrent(z, b); });
}

}  // namespace orvalin::video::adapters
