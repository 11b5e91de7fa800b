// Frame drawing: which scenes are on screen at an instant, one scene's layers,
// the transitions between two scenes and the fade to black at the end.
//
// A frame is a pure function of its instant. Every step works on the one frame
// being made: the outgoing scene's picture becomes the frame and the
// transition is laid over it, so a frame costs one background copy and no
// further whole-frame copy outside the zoom and iris transitions.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "video/adapters/moteur/moteur.hpp"

namespace orvalin::video::adapters {
namespace {

using Octet = std::uint8_t;

// Fixed-point weights of a linear mix: share u of b, the rest of a, exact at
// both ends (u = 0 gives a, u = 1 gives b).
struct Melange {
  std::array<std::uint32_t, 256> a{};
  std::array<std::uint32_t, 256> b{};
  explicit Melange(double u) {
    u = std::clamp(u, 0.0, 1.0);
    for (int v = 0; v < 256; ++v) {
      a[static_cast<std::size_t>(v)] = static_cast<std::uint32_t>(std::lround(v * (1.0 - u) * 65536.0));
      b[static_cast<std::size_t>(v)] = static_cast<std::uint32_t>(std::lround(v * u * 65536.0));
    }
  }
  Octet operator()(Octet x, Octet y) const { return static_cast<Octet>((a[x] + b[y] + 0x8000u) >> 16); }
};

// a becomes the mix of a and b (same size and channels), share u of b.
void melanger(Image& a, const Image& b, double u) {
  if (u <= 0.0) return;
  if (u >= 1.0) {
    a.pixels = b.pixels;
    return;
  }
  const Melange m(u);
  Octet* p = a.pixels.data();
  const Octet* q = b.pixels.data();
  const std::size_t n = std::min(a.pixels.size(), b.pixels.size());
  for (std::size_t k = 0; k < n; ++k) p[k] = m(p[k], q[k]);
}

// Copies the columns [x0, x1) of rows [y0, y1) from b to a (one size).
void copier_zone(Image& a, const Image& b, int x0, int y0, int x1, int y1) {
  x0 = std::clamp(x0, 0, a.largeur);
  x1 = std::clamp(x1, 0, a.largeur);
  y0 = std::clamp(y0, 0, a.hauteur);
  y1 = std::clamp(y1, 0, a.hauteur);
  if (x0 >= x1 || y0 >= y1) return;
  const std::size_t c = static_cast<std::size_t>(a.canaux);
  for (int y = y0; y < y1; ++y)
    std::memcpy(a.ligne(y) + x0 * c, b.ligne(y) + x0 * c, static_cast<std::size_t>(x1 - x0) * c);
}

// A flat rectangle of an RGB colour, cut to the frame.
void remplir(Image& image, int x0, int y0, int x1, int y1, Rgb couleur) {
  x0 = std::clamp(x0, 0, image.largeur);
  x1 = std::clamp(x1, 0, image.largeur);
  y0 = std::clamp(y0, 0, image.hauteur);
  y1 = std::clamp(y1, 0, image.hauteur);
  if (x0 >= x1 || y0 >= y1) return;
  const Octet r = static_cast<Octet>(couleur.r), g = static_cast<Octet>(couleur.g), b = static_cast<Octet>(couleur.b);
  for (int y = y0; y < y1; ++y) {
    Octet* p = image.ligne(y) + 3 * static_cast<std::size_t>(x0);
    for (int x = x0; x < x1; ++x, p += 3) {
      p[0] = r;
      p[1] = g;
      p[2] = b;
    }
  }
}

// Lays an RGBA picture over an RGB frame at (x, y) through its alpha.
void poser_rgba(Image& image, const Image& rgba, int x, int y) {
  const int x0 = std::max(0, x), y0 = std::max(0, y);
  const int x1 = std::min(image.largeur, x + rgba.largeur), y1 = std::min(image.hauteur, y + rgba.hauteur);
  for (int ligne = y0; ligne < y1; ++ligne) {
    const Octet* s = rgba.ligne(ligne - y) + 4 * static_cast<std::size_t>(x0 - x);
    Octet* d = image.ligne(ligne) + 3 * static_cast<std::size_t>(x0);
    for (int i = x0; i < x1; ++i, s += 4, d += 3) {
      const unsigned a = s[3];
      if (a == 0) continue;
      for (int k = 0; k < 3; ++k) {
        const unsigned v = s[k] * a + d[k] * (255 - a) + 128;
        d[k] = static_cast<Octet>((v + (v >> 8)) >> 8);
      }
    }
  }
}

// Where an output pixel samples its source along one axis, bilinearly: the
// two source indexes and the second one's weight out of 256.
struct Echantillon {
  int i0;
  int i1;
  unsigned poids;
};

// The window [debut, debut + etendue) of a source of `source` pixels spread
// over `sortie` pixels, pixel centres aligned.
std::vector<Echantillon> echantillons_de_l_axe(double debut, double etendue, int sortie, int source) {
  std::vector<Echantillon> e(static_cast<std::size_t>(sortie));
  const double pas = etendue / sortie;
  for (int o = 0; o < sortie; ++o) {
    const double s = std::clamp(debut + (o + 0.5) * pas - 0.5, 0.0, static_cast<double>(source - 1));
    const int i0 = static_cast<int>(s);
    const int i1 = std::min(i0 + 1, source - 1);
    const auto poids = static_cast<unsigned>(std::lround((s - i0) * 256.0));
    e[static_cast<std::size_t>(o)] = poids >= 256 ? Echantillon{i1, i1, 0} : Echantillon{i0, i1, poids};
  }
  return e;
}

// The RGB-or-grey window resampled bilinearly to the picture's own size.
Image fenetre(const Image& image, double x, double y, double l, double h) {
  Image sortie = Image::vide(image.largeur, image.hauteur, image.canaux);
  const auto ax = echantillons_de_l_axe(x, l, image.largeur, image.largeur);
  const auto ay = echantillons_de_l_axe(y, h, image.hauteur, image.hauteur);
  const int c = image.canaux;
  for (int o = 0; o < image.hauteur; ++o) {
    const Echantillon ey = ay[static_cast<std::size_t>(o)];
    const Octet* haut = image.ligne(ey.i0);
    const Octet* bas = image.ligne(ey.i1);
    Octet* d = sortie.ligne(o);
    for (const Echantillon ex : ax) {
      const std::size_t g = static_cast<std::size_t>(ex.i0) * c, dr = static_cast<std::size_t>(ex.i1) * c;
      for (int k = 0; k < c; ++k) {
        const unsigned v0 = haut[g + k] * (256 - ex.poids) + haut[dr + k] * ex.poids;
        const unsigned v1 = bas[g + k] * (256 - ex.poids) + bas[dr + k] * ex.poids;
        *d++ = static_cast<Octet>((v0 * (256 - ey.poids) + v1 * ey.poids + 32768) >> 16);
      }
    }
  }
  return sortie;
}

// The disc mask of the iris: black, a white disc of that radius at its
// centre, its edge antialiased over one pixel.
Image disque_de_l_iris(int l, int h, double rayon) {
  Image masque = Image::vide(l, h, 1);
  const double cx = l / 2.0, cy = h / 2.0;
  for (int y = 0; y < h; ++y) {
    Octet* p = masque.ligne(y);
    const double dy = y + 0.5 - cy;
    for (int x = 0; x < l; ++x) {
      const double dx = x + 0.5 - cx;
      const double couverture = std::clamp(rayon - std::sqrt(dx * dx + dy * dy) + 0.5, 0.0, 1.0);
      p[x] = static_cast<Octet>(std::lround(couverture * 255.0));
    }
  }
  return masque;
}

// a becomes b laid over a through the grey mask (one size).
void fondre_les_images(Image& a, const Image& b, const Image& masque) {
  for (int y = 0; y < a.hauteur; ++y) {
    Octet* p = a.ligne(y);
    const Octet* q = b.ligne(y);
    const Octet* m = masque.ligne(y);
    for (int x = 0; x < a.largeur; ++x) {
      const unsigned k = m[x];
      if (k == 0) continue;
      for (int c = 0; c < 3; ++c) {
        const unsigned v = q[3 * x + c] * k + p[3 * x + c] * (255 - k) + 128;
        p[3 * x + c] = static_cast<Octet>((v + (v >> 8)) >> 8);
      }
    }
  }
}

// The x of the ragged edge placed at X, at the middle of row y: the edge's
// points interpolated linearly down the frame.
double bord_a(const std::vector<Point>& bord, double X, double y) {
  if (bord.empty()) return X;
  if (y <= bord.front().y) return X + bord.front().x;
  for (std::size_t k = 1; k < bord.size(); ++k) {
    if (y <= bord[k].y) {
      const Point& p = bord[k - 1];
      const Point& q = bord[k];
      const double s = q.y > p.y ? (y - p.y) / (q.y - p.y) : 0.0;
      return X + p.x + (q.x - p.x) * s;
    }
  }
  return X + bord.back().x;
}

Image transition_sur(const Moteur& m, Image frame, const Image& b, const std::string& nom, double u);

}  // namespace

Image zoomer(const Image& image, double facteur) {
  if (!(facteur > 1.0) || image.largeur == 0 || image.hauteur == 0) return image;
  const double l = image.largeur / facteur, h = image.hauteur / facteur;
  return fenetre(image, (image.largeur - l) / 2.0, (image.hauteur - h) / 2.0, l, h);
}

Image Moteur::image(double t, bool sans_texte) const {
  if (scenes.empty()) return Image::vide(largeur, hauteur, 3);
  t = std::clamp(t, 0.0, duree - 0.000001);

  // The first two scenes on screen.
  int premiere = -1, seconde = -1;
  for (int n = 0; n < static_cast<int>(scenes.size()); ++n) {
    const double debut = debuts[static_cast<std::size_t>(n)];
    if (debut <= t && debut + scenes[static_cast<std::size_t>(n)].scene.duree() > t) {
      if (premiere < 0) {
        premiere = n;
      } else {
        seconde = n;
        break;
      }
    }
  }
  if (premiere < 0) premiere = static_cast<int>(scenes.size()) - 1;  // rounding at the very end

  const double debut_i = debuts[static_cast<std::size_t>(premiere)];
  Image frame = scene_a(premiere, t - debut_i, sans_texte);
  if (seconde >= 0) {
    const double debut_j = debuts[static_cast<std::size_t>(seconde)];
    const double recouvrement =
        std::max(debut_i + scenes[static_cast<std::size_t>(premiere)].scene.duree() - debut_j, 0.000001);
    const double u = domain::adoucir((t - debut_j) / recouvrement, domain::Courbe::entree_sortie);
    const Image entrante = scene_a(seconde, t - debut_j, sans_texte);
    frame = transition_sur(*this, std::move(frame), entrante,
                           scenes[static_cast<std::size_t>(premiere)].scene.texte("transition"), u);
  }
  if (sans_texte) return frame;

  dessiner_le_sous_titre(frame, t);
  const double reste = duree - t;
  if (reste < FONDU_FINAL_S) {
    const double part = std::clamp(reste / FONDU_FINAL_S, 0.0, 1.0);
    std::array<Octet, 256> table{};
    for (int v = 0; v < 256; ++v) table[static_cast<std::size_t>(v)] = static_cast<Octet>(std::lround(v * part));
    for (Octet& p : frame.pixels) p = table[p];
  }
  return frame;
}

Image Moteur::scene_a(int n, double tau, bool sans_texte) const {
  const ScenePlacee& placee = scenes.at(static_cast<std::size_t>(n));
  const domain::Scene& scene = placee.scene;

  if (libres && scene.present("html")) {
    const std::lock_guard verrou(verrou_libres);
    Image capture = libres->image(n, tau);
    if (capture.largeur != largeur || capture.hauteur != hauteur || capture.canaux != 3)
      return Image::vide(largeur, hauteur, 3);
    return capture;
  }

  const std::shared_ptr<const Image> photo = photo_de(n);
  Image frame;
  if (placee.boite_photo && placee.fond) {
    frame = *placee.fond;
    if (photo) {
      const Zone b = *placee.boite_photo;
      const Image vue = mouvement(*photo, scene.texte("motion"), scene.duree(), tau, b.x1 - b.x0, b.y1 - b.y0);
      constexpr std::size_t trois = 3;
      for (int y = std::max(0, b.y0); y < std::min(hauteur, b.y1); ++y) {
        const int x0 = std::max(0, b.x0), x1 = std::min(largeur, b.x1);
        if (x0 < x1)
          std::memcpy(frame.ligne(y) + x0 * trois, vue.ligne(y - b.y0) + (x0 - b.x0) * trois,
                      static_cast<std::size_t>(x1 - x0) * trois);
      }
    }
  } else if (photo) {
    frame = mouvement(*photo, scene.texte("motion"), scene.duree(), tau, largeur, hauteur);
  } else if (placee.fond) {
    frame = *placee.fond;
  } else {
    frame = Image::vide(largeur, hauteur, 3);
  }
  if (frame.canaux != 3) frame = en_rgb(frame);

  if (placee.carte) {
    std::shared_ptr<const Image> carte;
    {
      const std::lock_guard verrou(verrou_caches);
      if (auto it = cache.find("carte"); it != cache.end()) carte = it->second;
    }
    if (!carte) {
      const Zone z = *placee.carte;
      Surface s(std::max(1, z.x1 - z.x0), std::max(1, z.y1 - z.y0));
      rectangle_arrondi(s, 0, 0, s.largeur(), s.hauteur(), px(28), avec_alpha(surface));
      auto faite = std::make_shared<const Image>(ombre(s.rgba(), 16 * echelle, px(8)));
      const std::lock_guard verrou(verrou_caches);
      carte = cache.emplace("carte", std::move(faite)).first->second;
    }
    // The card's shadow spills around it.
    const int debord = debord_d_ombre(16 * echelle, px(8));
    poser_rgba(frame, *carte, placee.carte->x0 - debord, placee.carte->y0 - debord);
  }

  if (placee.voile) placee.voile->poser(frame);

  for (const Element& e : placee.elements) {
    if (sans_texte && e.textuel()) {
      if (e.genre == "texte" && e.trace) {
        const Etat s = etat(e, tau);
        trace(frame, e, tau, s.opacite, s.dy);
      }
      continue;
    }
    dessiner(frame, e, tau);
  }
  return frame;
}

Image Moteur::transition(const Image& a, const Image& b, const std::string& nom, double u) const {
  return transition_sur(*this, a, b, nom, u);
}

namespace {

// The transition drawn over the outgoing frame itself.
Image transition_sur(const Moteur& m, Image frame, const Image& b, const std::string& nom, double u) {
  const int w = frame.largeur, h = frame.hauteur;
  const std::size_t c = static_cast<std::size_t>(frame.canaux);
  const int epaisseur = std::max(2, m.px(6));
  const Rgb accent = m.accent;
  const Rgb fort = m.fort;
  const std::vector<Point>& bord = m.bord;
  const bool en_cours = u > 0.0 && u < 1.0;

  if (nom == "slide") {
    const int s = std::clamp(entier(w * u), 0, w);
    for (int y = 0; y < h; ++y) {
      Octet* p = frame.ligne(y);
      std::memmove(p, p + s * c, static_cast<std::size_t>(w - s) * c);
      std::memcpy(p + (w - s) * c, b.ligne(y), static_cast<std::size_t>(s) * c);
    }
  } else if (nom == "wipe_right") {
    const int x = entier(w * u);
    copier_zone(frame, b, 0, 0, x, h);
    if (en_cours) remplir(frame, x - epaisseur, 0, x, h, accent);
  } else if (nom == "wipe_left") {
    const int x = w - entier(w * u);
    copier_zone(frame, b, x, 0, w, h);
    if (en_cours) remplir(frame, x, 0, x + epaisseur, h, accent);
  } else if (nom == "wipe_down") {
    const int y = entier(h * u);
    copier_zone(frame, b, 0, 0, w, y);
    if (en_cours) remplir(frame, 0, y - epaisseur, w, y, accent);
  } else if (nom == "wipe_up") {
    const int y = h - entier(h * u);
    copier_zone(frame, b, 0, y, w, h);
    if (en_cours) remplir(frame, 0, y, w, y + epaisseur, accent);
  } else if (nom == "paint") {
    // A band of the strong colour 1.1 frames wide sweeps left to right: the
    // colour left of its leading edge, the next scene left of its trailing one.
    const double bande = 1.1 * w;
    const double tete = u * (w + bande);
    for (const auto& [X, depuis_b] : {std::pair{tete, false}, std::pair{tete - bande, true}}) {
      if (X <= -0.1 * w) continue;
      for (int y = 0; y < h; ++y) {
        const int x = std::clamp(entier(bord_a(bord, X, y + 0.5)), 0, w);
        if (depuis_b)
          copier_zone(frame, b, 0, y, x, y + 1);
        else
          remplir(frame, 0, y, x, y + 1, fort);
      }
    }
  } else if (nom == "iris") {
    const int l = std::max(1, w / 4), k = std::max(1, h / 4);
    const double rayon = u * std::hypot(l, k) / 2.0;
    const Image masque = redimensionner(disque_de_l_iris(l, k, rayon), w, h, Filtre::bilineaire);
    fondre_les_images(frame, b, masque);
  } else if (nom == "zoom") {
    Image sortante = zoomer(frame, 1.0 + 0.3 * u);
    melanger(sortante, zoomer(b, 1.15 - 0.15 * u), u);
    frame = std::move(sortante);
  } else {
    melanger(frame, b, u);
  }
  return frame;
}

}  // namespace

void Moteur::fermer() {
  if (!libres) return;
  const std::lock_guard verrou(verrou_libres);
  libres->fermer();
}

}  // namespace orvalin::video::adapters
