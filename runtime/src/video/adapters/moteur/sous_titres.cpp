// Captions of the voice-over: each page placed over the scene it starts in,
// in a band of the safe zone clear of that scene's texts when one is; the page
// of an instant drawn as a dark pill with the spoken word on an accent bar.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "commun/commun.hpp"
#include "video/adapters/moteur/moteur.hpp"
#include "video/adapters/parole.hpp"

namespace orvalin::video::adapters {
namespace {

// A page belongs to the scene it starts in, a start within this of a scene's
// own counting as that scene's.
constexpr double TOLERANCE_DE_SCENE_S = 0.000001;
constexpr Rgba FOND_DU_SOUS_TITRE{16, 16, 20, 190};
// The band's height in caption font sizes.
constexpr double BANDE_DU_SOUS_TITRE = 1.9;
// A line wider than this share of its zone is drawn smaller.
constexpr double LARGEUR_UTILE_DU_SOUS_TITRE = 0.9;

int moitie_par_defaut(int n) { return static_cast<int>(std::floor(n / 2.0)); }

std::vector<Boite> boites_de_la_scene(const std::vector<Boite>& toutes, int scene) {
  std::vector<Boite> siennes;
  std::copy_if(toutes.begin(), toutes.end(), std::back_inserter(siennes),
               [scene](const Boite& b) { return b.scene == scene; });
  return siennes;
}

// The words' advance widths, one space's, and the whole line's.
struct LigneDuSousTitre {
  std::vector<double> mots{};
  double espace = 0.0;
  double largeur = 0.0;
};

LigneDuSousTitre mesurer_la_ligne(const domain::Page& page, const Fonte& fonte) {
  LigneDuSousTitre l;
  l.espace = fonte.avance(" ");
  for (const domain::Mot& m : page.mots) {
    l.mots.push_back(fonte.avance(m.texte));
    l.largeur += l.mots.back();
  }
  if (l.mots.size() > 1) l.largeur += l.espace * static_cast<double>(l.mots.size() - 1);
  return l;
}

}  // namespace

FontePartagee Moteur::police_des_sous_titres(double facteur) const {
  const double base = portrait ? 44.0 : 40.0;
  return police(theme.font, true, entier(base * echelle * facteur));
}

void Moteur::poser_les_sous_titres(const std::vector<domain::PlaceDeVoix>& voix) {
  pages_sous_titrees.clear();
  zones_sous_titrees.clear();
  // Kept frames may show the pages forgotten or lack those placed now.
  images_cles.clear();
  if (!c.json().value("captions", false) || scenes.empty()) return;

  const Zone sure = domain::zone_de_securite(largeur, hauteur);
  const int bande = entier(BANDE_DU_SOUS_TITRE * police_des_sous_titres()->taille());
  const std::vector<Boite> textes = boites_de_texte();
  for (domain::Page& page : pages_de_la_voix(voix)) {
    int n = 0;
    for (int k = 0; k < static_cast<int>(debuts.size()); ++k)
      if (debuts[static_cast<std::size_t>(k)] <= page.debut + TOLERANCE_DE_SCENE_S) n = k;
    if (!zones_sous_titrees.contains(n)) {
      std::vector<Zone> candidates{{sure.x0, sure.y1 - bande, sure.x1, sure.y1},
                                   {sure.x0, sure.y0, sure.x1, sure.y0 + bande}};
      const ScenePlacee& placee = scenes[static_cast<std::size_t>(n)];
      if (placee.scene.texte_optionnel("layout") == "split" && placee.boite_photo) {
        const Zone p = *placee.boite_photo;
        const Zone photo{std::max(sure.x0, p.x0), std::max(sure.y0, p.y0), std::min(sure.x1, p.x1),
                         std::min(sure.y1, p.y1)};
        candidates.push_back({photo.x0, photo.y1 - bande, photo.x1, photo.y1});
        candidates.push_back({photo.x0, photo.y0, photo.x1, photo.y0 + bande});
      }
      const std::vector<Boite> siennes = boites_de_la_scene(textes, n);
      const auto libre = std::find_if(candidates.begin(), candidates.end(),
                                      [&](const Zone& z) { return !recouvre(z, siennes); });
      zones_sous_titrees.emplace(n, libre == candidates.end() ? candidates.front() : *libre);
    }
    pages_sous_titrees.emplace_back(n, std::move(page));
  }
}

std::map<int, Zone> Moteur::zones_des_sous_titres() const { return zones_sous_titrees; }

bool Moteur::a_des_sous_titres() const { return !pages_sous_titrees.empty(); }

void Moteur::dessiner_le_sous_titre(Image& image, double t) const {
  const auto montree = std::find_if(pages_sous_titrees.begin(), pages_sous_titrees.end(), [t](const auto& p) {
    return p.second.debut <= t && t < p.second.fin;
  });
  if (montree == pages_sous_titrees.end()) return;
  const domain::Page& page = montree->second;
  const Zone z = zones_sous_titrees.at(montree->first);

  FontePartagee fonte = police_des_sous_titres();
  LigneDuSousTitre ligne = mesurer_la_ligne(page, *fonte);
  const double utile = LARGEUR_UTILE_DU_SOUS_TITRE * (z.x1 - z.x0);
  if (ligne.largeur > utile) {
    fonte = police_des_sous_titres(utile / ligne.largeur);
    ligne = mesurer_la_ligne(page, *fonte);
  }

  const int taille = fonte->taille();
  const int demi = moitie_par_defaut(taille);
  const int marge_x = px(22);
  const int marge_y = px(10);
  const int gauche = entier((z.x0 + z.x1 - ligne.largeur) / 2.0);
  const int milieu = moitie_par_defaut(z.y0 + z.y1);

  // The layer covers the pill and half a size above and below it, for what
  // a glyph may ink beyond it; drawing outside the frame is cut when the
  // layer is laid on it.
  const int ox = gauche - marge_x - 2;
  const int oy = milieu - 2 * demi - marge_y;
  Surface calque(static_cast<int>(std::ceil(ligne.largeur)) + 2 * marge_x + 4, 2 * (2 * demi + marge_y) + 1);
  rectangle_arrondi(calque, gauche - marge_x - ox, milieu - demi - marge_y - oy,
                    gauche + ligne.largeur + marge_x - ox, milieu + demi + marge_y - oy, px(14),
                    FOND_DU_SOUS_TITRE);

  // The word being said: the last one begun.
  int actif = -1;
  for (int k = 0; k < static_cast<int>(page.mots.size()); ++k)
    if (page.mots[static_cast<std::size_t>(k)].debut <= t) actif = k;

  const int m = px(6);
  const Rgb sur_l_accent = plus_lisible(accent);
  double x = gauche;
  for (int k = 0; k < static_cast<int>(page.mots.size()); ++k) {
    const double l = ligne.mots[static_cast<std::size_t>(k)];
    if (k == actif)
      rectangle_arrondi(calque, entier(x) - m - ox, milieu - demi - m / 2 - oy, entier(x + l) + m - ox,
                        milieu + demi + m / 2 - oy, px(8), avec_alpha(accent));
    fonte->dessiner(calque, page.mots[static_cast<std::size_t>(k)].texte, x - ox, milieu - oy, Ancre::gauche_milieu,
                    avec_alpha(k == actif ? sur_l_accent : BLANC));
    x += l + ligne.espace;
  }
  adapters::coller(image, Lutin::de(calque.rgba()), ox, oy);
}

Controle Moteur::controle_des_sous_titres() const {
  const std::vector<Boite> textes = boites_de_texte();
  std::vector<std::string> defauts;
  for (const auto& [n, zone] : zones_sous_titrees)
    if (recouvre(zone, boites_de_la_scene(textes, n)))
      defauts.push_back("scène " + std::to_string(n + 1) + " : les sous-titres recouvrent un texte");
  return {"sous-titres", defauts.empty(), commun::joindre(defauts, "; ")};
}

}  // namespace orvalin::video::adapters
