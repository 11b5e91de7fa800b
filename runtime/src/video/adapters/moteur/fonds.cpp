// Backgrounds, decors and veils.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "video/adapters/dessin/photos.hpp"
#include "video/adapters/dessin/surface.hpp"
#include "video/adapters/moteur/moteur.hpp"

namespace orvalin::video::adapters {

namespace {


// An opacity from 0 to 1 as a mask value.
std::uint8_t valeur_de(double opacite) { return static_cast<std::uint8_t>(std::clamp(entier(255 * opacite), 0, 255)); }

// c a + d (255 - a), divided by 255 rounded: the blend `coller` makes, so a
// veil laid here matches its sprite pasted through the same mask.
inline std::uint8_t fondre_le_canal(unsigned c, unsigned d, unsigned a) {
  // The 128 rounds, and adding v >> 8 before the last shift replaces a division by 255. With c =
  // 200, d = 100, a = 128: v = 38428, v >> 8 = 150, and the result is 150. A mask of 0 gives back
  // d exactly, and 255 gives c.
  const unsigned v = c * a + d * (255 - a) + 128;
  return static_cast<std::uint8_t>((v + (v >> 8)) >> 8);
}

void exiger(bool condition, const char* message) {
  if (!condition) throw std::invalid_argument(message);
}

}  // namespace

// --- Masks and veils ----------------------------------------------------------------

Masque Masque::vide(int largeur, int hauteur) {
  exiger(largeur >= 0 && hauteur >= 0, "masque : taille négative");
  Masque m;
  // Only one value per row and one per column are stored, the mask of a pixel being the larger of
  // the two: 3000 bytes for 1920 × 1080 instead of some two million.
  m.lignes.assign(static_cast<std::size_t>(hauteur), 0);
  m.colonnes.assign(static_cast<std::size_t>(largeur), 0);
  return m;
}

// The larger of two such masks is again the larger of a row value and a column value, so merging
// the profiles separately is exact and the order of merges does not matter.
void Masque::fusionner(const Masque& autre) {
  exiger(autre.largeur() == largeur() && autre.hauteur() == hauteur(), "masque : tailles différentes");
  for (std::size_t y = 0; y < lignes.size(); ++y) lignes[y] = std::max(lignes[y], autre.lignes[y]);
  for (std::size_t x = 0; x < colonnes.size(); ++x) colonnes[x] = std::max(colonnes[x], autre.colonnes[x]);
}

Masque Masque::renforce(double facteur) const {
  if (facteur == 1.0) return *this;
  // max(a, b) × f is max(a × f, b × f): the profiles alone carry it.
  auto renforcer = [facteur](std::vector<std::uint8_t>& v) {
    // Without the clamp, the cast would wrap: 200 × 1.5 = 300 would be stored as 44, a weaker veil
    // instead of a stronger one.
    for (auto& o : v) o = static_cast<std::uint8_t>(std::clamp(entier(o * facteur), 0, 255));
  };
  Masque m = *this;
  renforcer(m.lignes);
  renforcer(m.colonnes);
  return m;
}

Image Masque::image() const {
  // Expands the two profiles into a full single-channel picture, which the veil's own blending
  // below does without.
  Image image = Image::vide(largeur(), hauteur(), 1);
  for (int y = 0; y < hauteur(); ++y) {
    std::uint8_t* d = image.ligne(y);
    const std::uint8_t l = lignes[static_cast<std::size_t>(y)];
    for (int x = 0; x < largeur(); ++x) d[x] = std::max(l, colonnes[static_cast<std::size_t>(x)]);
  }
  return image;
}

void Voile::poser(Image& image) const {
  // This form lays the veil from corner to corner, so the sizes must agree; a piece of the frame
  // goes through the other overload with its position.
  exiger(image.largeur == masque.largeur() && image.hauteur == masque.hauteur(), "voile : taille de l'image");
  poser(image, 0, 0);
}

// x and y place the corner of the piece in the frame. The mask is indexed in frame coordinates and
// the image in its own; pixels beyond the mask stay untouched. The blend is done in place, and a
// fourth channel keeps its value.
void Voile::poser(Image& partie, int x, int y) const {
  exiger(partie.canaux == 3 || partie.canaux == 4, "voile : image RGB ou RGBA attendue");
  const int x0 = std::max(0, x), y0 = std::max(0, y);
  const int x1 = std::min(masque.largeur(), x + partie.largeur);
  const int y1 = std::min(masque.hauteur(), y + partie.hauteur);
  if (x0 >= x1 || y0 >= y1) return;
  const unsigned c[3] = {static_cast<unsigned>(couleur.r), static_cast<unsigned>(couleur.g),
                         static_cast<unsigned>(couleur.b)};
  const auto canaux = static_cast<std::size_t>(partie.canaux);
  // The mask of a pixel is its row's value or its column's, the larger; a
  // row where both are 0 is left as it is.
  const auto debut_colonnes = masque.colonnes.begin();
  // The early return above guarantees at least one column here; max_element on an empty range
  // would return an iterator that must not be read.
  const std::uint8_t colonnes_max = *std::max_element(debut_colonnes + x0, debut_colonnes + x1);
  std::vector<std::uint8_t> rangee(static_cast<std::size_t>(x1 - x0));
  for (int ligne = y0; ligne < y1; ++ligne) {
    const std::uint8_t l = masque.lignes[static_cast<std::size_t>(ligne)];
    if (l == 0 && colonnes_max == 0) continue;
    for (int i = x0; i < x1; ++i)
      rangee[static_cast<std::size_t>(i - x0)] = std::max(l, masque.colonnes[static_cast<std::size_t>(i)]);
    // When the piece starts left of the frame, its first pixels are skipped: x = -5 gives x0 = 0
    // and an offset of 5 pixels.
    std::uint8_t* d = partie.ligne(ligne - y) + static_cast<std::size_t>(x0 - x) * canaux;
    for (std::size_t i = 0; i < rangee.size(); ++i, d += canaux) {
      const unsigned a = rangee[i];
      d[0] = fondre_le_canal(c[0], d[0], a);
      d[1] = fondre_le_canal(c[1], d[1], a);
      d[2] = fondre_le_canal(c[2], d[2], a);
    }
  }
}

// --- Contrast under a text ------------------------------------------------------------

double contraste_sous(const Image& image, const Boite& boite) {
  const int x0 = std::max(0, boite.x0), y0 = std::max(0, boite.y0);
  const int x1 = std::min(image.largeur, boite.x1), y1 = std::min(image.hauteur, boite.y1);
  // With no visible pixel there is nothing to clash with: 21 is the contrast of black on white in
  // the WCAG formula.
  if (x0 >= x1 || y0 >= y1) return 21.0;
  const int l = x1 - x0, h = y1 - y0;
  // At most 64 samples across and 24 down, proportions kept, never enlarged.
  const double k = std::min({1.0, 64.0 / l, 24.0 / h});
  // A 640 × 120 box gives k = 0.1 and a 64 × 12 sample. The floor of 1 matters for thin strips:
  // 1920 × 10 gives k = 1/30 and a height of 0.33.
  const int tl = std::max(1, entier(l * k)), th = std::max(1, entier(h * k));
  // The box is often the whole picture given (the veil's search hands it the
  // piece under one text): no copy then.
  Image clip;
  if (x0 != 0 || y0 != 0 || l != image.largeur || h != image.hauteur || image.canaux != 3) {
    clip = recadrer(image, x0, y0, l, h);
    if (clip.canaux != 3) clip = en_rgb(clip);
  }
  // An empty clip means that no crop or conversion was needed, so the picture given is read
  // directly. Either way the samples have three channels, which the loop below relies on.
  const Image ech = redimensionner(clip.pixels.empty() ? image : clip, tl, th, Filtre::bicubique);
  std::vector<double> lum;
  lum.reserve(static_cast<std::size_t>(tl) * static_cast<std::size_t>(th));
  for (std::size_t i = 0; i + 2 < ech.pixels.size(); i += 3)
    lum.push_back(domain::luminance({ech.pixels[i], ech.pixels[i + 1], ech.pixels[i + 2]}));
  std::sort(lum.begin(), lum.end());
  const std::size_t n = lum.size();
  const double texte = domain::luminance(boite.couleur);
  // The worst luminance is a rank in the sorted samples rather than the extreme, so a few stray
  // pixels do not decide. With 768 samples, a light text takes index 690, leaving 77 brighter ones
  // out; a dark text takes index 76, leaving 76 darker ones out. A single sample makes rang 0,
  // hence the fallback to the last value.
  double pire = 0;
  if (texte > 0.4) {
    // A light text: the bright tenth is the worst.
    const auto rang = static_cast<std::size_t>(std::floor(0.9 * static_cast<double>(n)));
    pire = rang == 0 ? lum.back() : lum[rang - 1];
  } else {
    pire = lum[std::min(n - 1, static_cast<std::size_t>(std::floor(0.1 * static_cast<double>(n))))];
  }
  return domain::contraste_des_luminances(texte, pire);
}

// --- The slow motion of a background photo ----------------------------------------------

namespace {

// The window of the photo shown at that instant, in photo pixels (left, top,
// width, height), fractional.
struct Fenetre {
  double x = 0, y = 0, l = 0, h = 0;
};

Fenetre fenetre_de(const Image& photo, std::string_view nom, double duree, double tau) {
  // Progress through the scene; a duration of 0 stays at the start instead of dividing by zero.
  const double u = domain::adoucir(duree > 0 ? tau / duree : 0.0, domain::Courbe::lineaire);
  double zoom = 1.0;
  if (nom == "zoom_in") zoom = 1 + 0.12 * u;
  if (nom == "zoom_out") zoom = 1.12 - 0.12 * u;
  if (nom == "pan_left" || nom == "pan_right") zoom = 1.06;
  const double bw = photo.largeur, bh = photo.hauteur;
  // A larger zoom means a smaller window. zoom_in ends on 1/1.12 of each side, zoom_out starts
  // there, and a name not handled here shows the whole photo throughout.
  Fenetre f{0, 0, bw / zoom, bh / zoom};
  double cx = bw / 2;
  // The free margin on each side of a centred window bounds the pan. For a photo 1060 wide, the
  // window is 1000 and c is 30: pan_left moves its left edge from 60 to 0, pan_right from 0 to 60,
  // without leaving the photo.
  const double c = (bw - f.l) / 2;
  if (nom == "pan_left") cx += c * (1 - 2 * u);
  if (nom == "pan_right") cx -= c * (1 - 2 * u);
  f.x = cx - f.l / 2;
  f.y = bh / 2 - f.h / 2;
  return f;
}

// One axis of the bilinear sampling: for each target position, the two
// source indexes and the weight of the second on 256 (pixel centres mapped
// onto pixel centres, edges repeated).
struct Axe {
  std::vector<int> i0, i1;
  std::vector<unsigned> poids;
};

// Positions de to a are counted in the whole target, not from the piece's edge, so a piece gets
// the same indexes and weights as that part of a full frame.
Axe axe_du_cadrage(double debut, double longueur, int cible, int source, int de, int a) {
  Axe ax;
  const auto n = static_cast<std::size_t>(std::max(0, a - de));
  ax.i0.resize(n);
  ax.i1.resize(n);
  ax.poids.resize(n);
  const double pas = longueur / cible;
  for (int t = de; t < a; ++t) {
    // With debut = 0 and longueur = 200 over 100 targets, pas is 2 and target 0 reads 0.5: source
    // pixels 0 and 1, each weighing 128. The clamp is what repeats the edges.
    const double s = std::clamp(debut + (t + 0.5) * pas - 0.5, 0.0, static_cast<double>(source - 1));
    const int i = std::min(static_cast<int>(s), source - 1);
    const auto k = static_cast<std::size_t>(t - de);
    ax.i0[k] = i;
    ax.i1[k] = std::min(i + 1, source - 1);
    // Rounding can give 256 itself, the whole weight on the second pixel, so a byte would not hold
    // it.
    ax.poids[k] = static_cast<unsigned>(std::lround((s - i) * 256));
  }
  return ax;
}

// Bilinear in two passes: each source row used is interpolated across once
// (kept in 16 bits, times 256), then every output row mixes two of them.
template <int C>
void echantillonner(const Image& photo, const Axe& ax, const Axe& ay, Image& sortie) {
  const std::size_t n = ax.i0.size() * C;
  std::array<std::vector<std::uint16_t>, 2> rangees{std::vector<std::uint16_t>(n), std::vector<std::uint16_t>(n)};
  // -1 matches no source row, so both slots start out empty.
  std::array<int, 2> sources{-1, -1};
  // The row r across, in the slot that does not hold `garder`.
  auto rangee = [&](int r, int garder) -> const std::uint16_t* {
    for (std::size_t s = 0; s < 2; ++s)
      if (sources[s] == r) return rangees[s].data();
    // The caller still holds a pointer into the slot of `garder`, so the other slot is the one
    // overwritten. As the output goes down, the lower row of one step often serves as the upper
    // row of the next and is found without being computed again.
    const std::size_t s = sources[0] == garder ? 1 : 0;
    sources[s] = r;
    std::uint16_t* h = rangees[s].data();
    const std::uint8_t* p = photo.ligne(r);
    for (std::size_t i = 0; i < ax.i0.size(); ++i) {
      const std::uint8_t* a = p + static_cast<std::size_t>(ax.i0[i]) * C;
      const std::uint8_t* b = p + static_cast<std::size_t>(ax.i1[i]) * C;
      const unsigned wx = ax.poids[i];
      // The largest value, 255 × 256 = 65280, still fits in 16 bits.
      for (int k = 0; k < C; ++k) h[i * C + k] = static_cast<std::uint16_t>(a[k] * (256 - wx) + b[k] * wx);
    }
    return h;
  };
  for (std::size_t j = 0; j < ay.i0.size(); ++j) {
    // Each call names the other row as the one to keep; otherwise fetching the lower row could
    // overwrite the upper one just obtained. On the last source row both indexes are equal and the
    // second call finds the first one's slot.
    const std::uint16_t* haut = rangee(ay.i0[j], ay.i1[j]);
    const std::uint16_t* bas = rangee(ay.i1[j], ay.i0[j]);
    const std::uint32_t wy = ay.poids[j];
    std::uint8_t* d = sortie.ligne(static_cast<int>(j));
    // Both weights are on 256, so the sum is scaled by 65536; adding 32768 rounds before the
    // shift, and white stays 255.
    for (std::size_t t = 0; t < n; ++t)
      d[t] = static_cast<std::uint8_t>((haut[t] * (256 - wy) + bas[t] * wy + 32768) >> 16);
  }
}

}  // namespace

Image mouvement(const Image& photo, std::string_view nom, double duree, double tau, int largeur, int hauteur) {
  return mouvement(photo, nom, duree, tau, largeur, hauteur, domain::Zone{0, 0, largeur, hauteur});
}

Image mouvement(const Image& photo, std::string_view nom, double duree, double tau, int largeur, int hauteur,
                domain::Zone partie) {
  exiger(photo.largeur >= 1 && photo.hauteur >= 1 && largeur >= 1 && hauteur >= 1, "mouvement : image vide");
  // The lower bound is clamped first and then limits the upper one, so a reversed or outside zone
  // becomes empty instead of giving a negative size.
  partie.x0 = std::clamp(partie.x0, 0, largeur);
  partie.x1 = std::clamp(partie.x1, partie.x0, largeur);
  partie.y0 = std::clamp(partie.y0, 0, hauteur);
  partie.y1 = std::clamp(partie.y1, partie.y0, hauteur);
  // The window is computed for the whole frame whatever the piece asked for; only the target
  // positions are restricted afterwards.
  const Fenetre f = fenetre_de(photo, nom, duree, tau);
  // Sampled here rather than resized: the window stands at fractional
  // places, and the veil's search asks for a few boxes of the frame only.
  const Axe ax = axe_du_cadrage(f.x, f.l, largeur, photo.largeur, partie.x0, partie.x1);
  const Axe ay = axe_du_cadrage(f.y, f.h, hauteur, photo.hauteur, partie.y0, partie.y1);
  Image sortie = Image::vide(partie.x1 - partie.x0, partie.y1 - partie.y0, photo.canaux);
  if (photo.canaux == 1) echantillonner<1>(photo, ax, ay, sortie);
  else if (photo.canaux == 3) echantillonner<3>(photo, ax, ay, sortie);
  else echantillonner<4>(photo, ax, ay, sortie);
  return sortie;
}

// --- Backgrounds ------------------------------------------------------------------------

std::optional<Cadrage> Moteur::cadrage(int n) const {
  const domain::Scene scene = scene_de(c, n);
  const auto chemin = scene.texte_optionnel("background_image");
  if (!chemin) return std::nullopt;
  // In a split scene the photo fills its panel rather than the frame, and any fit other than
  // "contain" becomes "cover"; a full-frame photo passes its fit on as written.
  if (scene.texte("layout") == "split") {
    const Zone boite = panneau_et_photo(n).second;
    return Cadrage{*chemin, boite.x1 - boite.x0, boite.y1 - boite.y0,
                   scene.texte("fit") == "contain" ? "contain" : "cover"};
  }
  return Cadrage{*chemin, largeur, hauteur, scene.texte("fit")};
}

std::shared_ptr<const Image> Moteur::cadrer_la_photo(const Cadrage& cadrage, bool garder) {
  // Decoded at the smallest scale that still covers the place itself: a
  // phone photo behind a 1080p frame reads at half its sides, four times
  // faster, and the end of a zoom enlarges it by 12 % at most.
  const int l = std::max(1, cadrage.largeur), h = std::max(1, cadrage.hauteur);
  auto lue = photo_reduite(cadrage.chemin, l, h, garder);
  // A failed read leaves here as an exception, so callers never receive a null photo from this
  // method.
  if (!lue) throw ErreurDImage(lue.erreur().message);
  // The 12 % surplus is the reserve for the zoom: for 1920 × 1080 the photo is framed at about
  // 2150 × 1210, and the tightest window, 1/1.12 of that, still has about one photo pixel per
  // frame pixel.
  return std::make_shared<const Image>(
      cadrer(**lue, std::max(1, entier(1.12 * l)), std::max(1, entier(1.12 * h)), cadrage.mode));
}

// Returns the backdrop first and the framed photo second. A full-frame photo has no backdrop, a
// plain scene has no photo, and a split scene has a backdrop with or without a photo.
std::pair<std::shared_ptr<const Image>, std::shared_ptr<const Image>> Moteur::fond(int n) {
  const domain::Scene scene = scene_de(c, n);
  const auto couleur = scene.texte_optionnel("background_color");
  const auto photo = cadrage(n);

  // A flat frame, one per colour for the whole engine: split panels and
  // plain scenes of one colour share it.
  auto unie = [this](Rgb teinte) {
    const std::string cle = "uni " + std::to_string(teinte.r) + "," + std::to_string(teinte.g) + "," +
                            std::to_string(teinte.b);
    // A reference to the cache slot: filling it here is what stores the image for the next scene
    // of that colour.
    auto& image = cache[cle];
    if (!image) image = std::make_shared<const Image>(Image::unie(largeur, hauteur, 3, avec_alpha(teinte)));
    return image;
  };

  if (scene.texte("layout") == "split") {
    auto nu = unie(couleur ? domain::couleur(*couleur) : surface);
    return {nu, photo ? cadrer_la_photo(*photo) : nullptr};
  }
  if (photo) return {nullptr, cadrer_la_photo(*photo)};
  if (couleur) {
    const Rgb teinte = domain::couleur(*couleur);
    // The strong colour gets the gradient only if the theme sets a primary and the accent differs;
    // with equal colours there would be nothing to blend, and the flat frame serves.
    if (theme.primary && teinte == fort && fort != accent) return {diagonale(melange(fort, accent, CHAUD), fort), nullptr};
    return {unie(teinte), nullptr};
  }
  return {radial(domain::couleur(theme.background)), nullptr};
}

void Moteur::oublier_les_decodages() const {
  for (const ScenePlacee& placee : scenes)
    if (placee.cadrage) oublier_la_photo(placee.cadrage->chemin);
}

void Moteur::liberer_les_photos() {
  // Only photos with a framing are dropped, since `photo_de` can rebuild them from it.
  // placee.photo is written here and read there without the lock, so no thread may be drawing
  // during this call.
  for (ScenePlacee& placee : scenes)
    if (placee.cadrage) placee.photo.reset();
  oublier_les_decodages();
  {
    const std::lock_guard verrou(verrou_photos);
    photos_refaites.clear();
  }
  // Comes last, once the references to photos, decodings and rebuilt images have been given up.
  rendre_la_memoire_liberee();
}

std::shared_ptr<const Image> Moteur::photo_de(int n) const {
  const ScenePlacee& placee = scenes.at(static_cast<std::size_t>(n));
  // A photo still held by the scene needs no lock, and a scene without framing returns its null
  // pointer.
  if (placee.photo || !placee.cadrage) return placee.photo;
  {
    std::unique_lock verrou(verrou_photos);
    for (;;) {
      for (auto it = photos_refaites.begin(); it != photos_refaites.end(); ++it) {
        if (it->first != n) continue;
        // The pointer is copied before the entry is erased. Moving a hit to the front keeps the
        // list in order of use, so trimming from the back drops the photo unused for longest.
        auto trouvee = it->second;
        if (it != photos_refaites.begin()) {
          photos_refaites.erase(it);
          photos_refaites.emplace_front(n, trouvee);
        }
        return trouvee;
      }
      // The two drawing threads start a scene together: one frames its photo
      // (a decode and a resampling of some 20 MB), the other waits for it.
      if (photos_en_cadrage.insert(n).second) break;
      // The wait releases the lock, and any finished framing wakes every waiter, so the list is
      // searched again. If the photo is not there, because its framing failed or it was already
      // trimmed, this thread may take over.
      photo_cadree.wait(verrou);
    }
  }
  // Framed outside the lock: the threads drawing other scenes go on.
  struct FinDuCadrage {
    const Moteur& moteur;
    int n;
    // Runs on an exception too: if n stayed in the set, threads waiting for this scene would wait
    // forever.
    ~FinDuCadrage() {
      {
        const std::lock_guard verrou(moteur.verrou_photos);
        moteur.photos_en_cadrage.erase(n);
      }
      moteur.photo_cadree.notify_all();
    }
  };
  std::shared_ptr<const Image> refaite;
  {
    // Declared before the lock below, hence destroyed after it: the mutex is free when the
    // destructor takes it again, where the reverse order would deadlock. The photo is also in the
    // list before the waiters are woken.
    const FinDuCadrage fin{*this, n};
    refaite = cadrer_la_photo(*placee.cadrage, false);
    const std::lock_guard verrou(verrou_photos);
    photos_refaites.emplace_front(n, refaite);
    while (photos_refaites.size() > photos_gardees) photos_refaites.pop_back();
  }
  return refaite;
}

void Moteur::garder_les_photos(std::size_t nombre) const {
  const std::lock_guard verrou(verrou_photos);
  // At least one photo is kept, so the one just framed survives its own trimming. Photos trimmed
  // here stay alive for as long as a caller holds their pointer.
  photos_gardees = std::max<std::size_t>(1, nombre);
  while (photos_refaites.size() > photos_gardees) photos_refaites.pop_back();
}

namespace {
// The small grid the gradients are computed on: a sixteenth of the frame.
std::pair<int, int> grille(int largeur, int hauteur) { return {std::max(2, largeur / 16), std::max(2, hauteur / 16)}; }

// Three bytes per pixel are assumed: for RGB pictures only.
void poser_pixel(Image& image, int x, int y, Rgb c) {
  std::uint8_t* p = image.ligne(y) + static_cast<std::size_t>(x) * 3;
  p[0] = static_cast<std::uint8_t>(c.r);
  p[1] = static_cast<std::uint8_t>(c.g);
  p[2] = static_cast<std::uint8_t>(c.b);
}
}  // namespace

std::shared_ptr<const Image> Moteur::diagonale(Rgb debut, Rgb fin) {
  // An engine asks for one pair only: the strong colour warmed, to itself.
  if (auto trouve = cache.find("diagonale"); trouve != cache.end()) return trouve->second;
  // The grid has at least 2 points a side, which keeps w - 1 and h - 1 from being 0 in the
  // divisions below; 1920 × 1080 gives 120 × 67.
  const auto [w, h] = grille(largeur, hauteur);
  Image petite = Image::vide(w, h, 3);
  // The weight goes from 0 at the top left to 1 at the bottom right, and is 0.5 at the two other
  // corners.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      poser_pixel(petite, x, y, melange(debut, fin, (static_cast<double>(x) / (w - 1) + static_cast<double>(y) / (h - 1)) / 2));
  auto image = std::make_shared<const Image>(redimensionner(petite, largeur, hauteur, Filtre::bilineaire));
  cache["diagonale"] = image;
  return image;
}

std::shared_ptr<const Image> Moteur::radial(Rgb base) {
  // The key does not include the colour: the first base asked for serves the engine from then on,
  // which holds because `fond` passes the theme's background.
  if (auto trouve = cache.find("radial"); trouve != cache.end()) return trouve->second;
  const Rgb clair = melange(base, BLANC, 0.07);
  const Rgb sombre = melange(base, Rgb{0, 0, 0}, 0.2);
  const auto [w, h] = grille(largeur, hauteur);
  const double cx = (w - 1) / 2.0, cy = 0.45 * (h - 1);
  const double rayon = std::hypot(w / 2.0, h / 2.0);
  Image petite = Image::vide(w, h, 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Distance from a centre slightly above the middle, in half-diagonals of the grid. The
      // colour goes from clair at 0 to base at 0.7, then towards sombre: d = 0.35 is halfway
      // between clair and base.
      const double d = std::hypot(x - cx, y - cy) / rayon;
      poser_pixel(petite, x, y, d < 0.7 ? melange(clair, base, d / 0.7) : melange(base, sombre, (d - 0.7) / 0.3));
    }
  Image rgba = en_rgba(redimensionner(petite, largeur, hauteur, Filtre::bilineaire));
  // Drawn after the enlargement, at full size, so that stars and lines are not blurred with the
  // gradient.
  decorer(rgba, base);
  auto image = std::make_shared<const Image>(en_rgb(rgba));
  cache["radial"] = image;
  return image;
}

void Moteur::decorer(Image& rgba, Rgb base) const {
  const std::string decor = theme.decor.value_or("radial");
  // "radial", the default, and any name not listed leave the gradient bare.
  if (decor != "stars" && decor != "grid" && decor != "waves" && decor != "dots") return;
  const int l = rgba.largeur, h = rgba.hauteur;
  if (l < 1 || h < 1) return;
  const double e = echelle;
  Surface calque(l, h);
  if (decor == "stars") {
    const Rgb clair = melange(base, BLANC, 0.55);
    // The places come from remainders, not from chance, so each rendering has the same sky. Star 1
    // falls at (263, 151) in a large enough frame, with radius 1.6 e and opacity 107.
    for (int i = 0; i < 90; ++i)
      disque(calque, (263 * i) % l, (151 * i) % h, (1 + i % 3) * 0.8 * e, avec_alpha(clair, 70 + (37 * i) % 120));
  } else if (decor == "grid") {
    // The floor of 1 keeps the loops below moving when the scale is tiny; a step of 0 would never
    // end.
    const int pas = std::max(1, entier(64 * e));
    const Rgba trait = avec_alpha(accent, 26);
    for (int x = 0; x < l; x += pas) rectangle(calque, x, 0, x + 1, h, trait);
    for (int y = 0; y < h; y += pas) rectangle(calque, 0, y, l, y + 1, trait);
  } else if (decor == "waves") {
    for (int k = 0; k < 4; ++k) {
      const double ligne = (0.72 + 0.07 * k) * h;
      std::vector<Point> points;
      // Going on to l + 8 brings the last point to the right edge or past it; the two bottom
      // corners then close the shape, so the area under the curve is filled.
      for (int x = 0; x < l + 8; x += 8) points.push_back({static_cast<double>(x), ligne + std::sin(x / (l / 3.2) + k) * 0.025 * h});
      points.push_back({static_cast<double>(l), static_cast<double>(h)});
      points.push_back({0, static_cast<double>(h)});
      polygone(calque, points, avec_alpha(accent, 22));
    }
  } else {
    const int pas = std::max(1, entier(36 * e));
    for (int y = pas / 2; y < h; y += pas) {
      // Every other row is shifted by half a step: with pas = 36, the row at y = 18 starts at x =
      // 18 and the one at y = 54 starts at x = 36.
      const int decalage = (y / pas) % 2 == 1 ? pas / 2 : 0;
      for (int x = pas / 2 + decalage; x < l; x += pas) disque(calque, x, y, 2.2 * e, avec_alpha(accent, 40));
    }
  }
  composer(rgba, calque.rgba(), 0, 0);
}

// --- Veils ------------------------------------------------------------------------------

Rgb Moteur::fond_sombre() const {
  const Rgb fond = domain::couleur(theme.background);
  // A veil under light text must darken, so a theme background that is not dark enough gives way
  // to ENCRE.
  return domain::luminance(fond) < 0.08 ? fond : ENCRE;
}

Masque Moteur::bande(int haut, int bas) const {
  Masque m = Masque::vide(largeur, hauteur);
  const double fondu = 0.3 * hauteur;
  for (int y = 0; y < hauteur; ++y) {
    // Rows from haut to bas have d = 0 and take the value bord; outside, the value moves to fin
    // over 30 % of the height and stays there. At 1080 high, a row 162 above haut is halfway.
    const double d = (y < haut ? haut - y : y > bas ? y - bas : 0) / fondu;
    m.lignes[static_cast<std::size_t>(y)] =
        valeur_de(VOILE_CENTRE.bord + (VOILE_CENTRE.fin - VOILE_CENTRE.bord) * std::min(1.0, d));
  }
  return m;
}

Masque Moteur::degrade(const std::string& cote, double etendue) const {
  Masque m = Masque::vide(largeur, hauteur);
  const bool vertical = cote == "haut" || cote == "bas";
  exiger(vertical || cote == "gauche" || cote == "droite", "dégradé : côté inconnu");
  const Degrade g = vertical ? DEGRADE_VERTICAL : DEGRADE_HORIZONTAL;
  auto& profil = vertical ? m.lignes : m.colonnes;
  const int longueur = static_cast<int>(profil.size());
  // An extent of 0 would give 0 / 0 on the first row or column.
  const double ext = etendue == 0 ? 1.0 : etendue;
  for (int p = 0; p < longueur; ++p) {
    // Distance from the edge on the text's side.
    const double d = cote == "haut" || cote == "gauche" ? p : longueur - 1 - p;
    // Two slopes that meet at ext: from bord at the edge to fin where the text's reach ends, then
    // from fin down to 0 over a share fondu of the whole length.
    const double opacite = d <= ext ? g.bord + (g.fin - g.bord) * d / ext
                                    : g.fin * std::max(0.0, 1 - (d - ext) / (g.fondu * longueur));
    profil[static_cast<std::size_t>(p)] = valeur_de(opacite);
  }
  return m;
}

namespace {
Boite boite_de(const Element& e) {
  return Boite{0, e.role, e.x, e.y, e.x + e.largeur, e.y + e.hauteur, 0, e.teinte};
}
}  // namespace

bool Moteur::lisible_sous(const Image& image, const std::vector<const Element*>& textes) const {
  for (const Element* t : textes) {
    // Roles without a required contrast are skipped, so a list holding only those counts as
    // readable, as does an empty one.
    if (!a_un_contraste_min(t->role)) continue;
    if (contraste_sous(image, boite_de(*t)) < contraste_min(t->role)) return false;
  }
  return true;
}

std::optional<Voile> Moteur::voile(const std::vector<Element>& elements, const domain::Scene& scene,
                                   const Image* photo) const {
  if (photo == nullptr) return std::nullopt;
  // Lower thirds carry their own panel.
  std::vector<const Element*> textes;
  for (const auto& e : elements)
    if (e.textuel() && e.genre != "bandeau") textes.push_back(&e);
  if (textes.empty()) return std::nullopt;

  const int marge = px(24);
  std::map<std::string, double> bords;
  std::optional<std::pair<int, int>> centre;
  for (const Element* t : textes) {
    const int haut = t->y, bas = t->y + t->hauteur, gauche = t->x, droite = t->x + t->largeur;
    const double milieu = (haut + bas) / 2.0;
    auto demander = [&bords](const std::string& cote, double etendue) {
      // Texts leaning on the same side share one gradient, reaching as far as the most demanding
      // of them needs.
      auto [it, nouveau] = bords.emplace(cote, etendue);
      if (!nouveau) it->second = std::max(it->second, etendue);
    };
    // The text's middle decides: at 1080 high, a text from 700 to 800 has its middle at 750, past
    // 648, and asks for the bottom with an extent of 380 plus marge. Left and right come into play
    // only between 40 % and 60 % of the height and outside portrait; what remains goes to the
    // central band.
    if (milieu > 0.6 * hauteur) {
      demander("bas", hauteur - haut + marge);
    } else if (milieu < 0.4 * hauteur) {
      demander("haut", bas + marge);
    } else if (!portrait && droite <= 0.62 * largeur) {
      demander("gauche", droite + marge);
    } else if (!portrait && gauche >= 0.38 * largeur) {
      demander("droite", largeur - gauche + marge);
    } else {
      // Central texts share one band spanning them all: 450 to 500 and 560 to 620, with a marge of
      // 24, give 426 to 644.
      centre = centre ? std::pair{std::min(centre->first, haut - marge), std::max(centre->second, bas + marge)}
                      : std::pair{haut - marge, bas + marge};
    }
  }
  Masque masque = centre ? bande(centre->first, centre->second) : Masque::vide(largeur, hauteur);
  // Merging takes the larger value, so gradients that cross do not add up into a darker patch.
  for (const auto& [cote, etendue] : bords) masque.fusionner(degrade(cote, etendue));

  // The photo under each text as the frame shows it at the scene's start,
  // middle and end: only those boxes are sampled and veiled.
  const std::string nom = scene.texte("motion");
  const double d = scene.duree();
  struct Morceau {
    Image vue;
    int x, y;  // the piece's corner in the frame
    const Element* texte;
    Boite boite;  // relative to the piece
  };
  std::vector<Morceau> morceaux;
  for (const double tau : {0.0, d / 2, d}) {
    for (const Element* t : textes) {
      if (!a_un_contraste_min(t->role)) continue;
      const Boite b = boite_de(*t);
      const Zone z{std::clamp(b.x0, 0, largeur), std::clamp(b.y0, 0, hauteur), std::clamp(b.x1, 0, largeur),
                   std::clamp(b.y1, 0, hauteur)};
      if (z.x0 >= z.x1 || z.y0 >= z.y1) continue;  // outside the frame: nothing to read against
      Boite relative = b;
      // The box becomes the whole piece, clipped to the frame, so with an RGB photo
      // `contraste_sous` reads the piece without cropping it.
      relative.x0 = 0;
      relative.y0 = 0;
      relative.x1 = z.x1 - z.x0;
      relative.y1 = z.y1 - z.y0;
      // The motion is sampled once per text and instant, before the trials; each trial then only
      // lays a veil on these pieces.
      morceaux.push_back({mouvement(*photo, nom, d, tau, largeur, hauteur, z), z.x0, z.y0, t, relative});
    }
  }
  Voile essai{fond_sombre(), {}};
  Image voilee;  // one buffer for every trial
  // Reads the mask currently in essai, captured by reference, so that mask must be set before the
  // call. The piece is copied first because `poser` blends in place, and the next factor needs the
  // bare photo again.
  auto lisible = [&](const Morceau& m) {
    voilee.largeur = m.vue.largeur;
    voilee.hauteur = m.vue.hauteur;
    voilee.canaux = m.vue.canaux;
    voilee.pixels.assign(m.vue.pixels.begin(), m.vue.pixels.end());
    essai.poser(voilee, m.x, m.y);
    return contraste_sous(voilee, m.boite) >= contraste_min(m.texte->role);
  };
  for (const double facteur : RENFORTS) {
    // Each factor applies to the base mask, not to the previous trial, so the reinforcements do
    // not accumulate.
    essai.masque = masque.renforce(facteur);
    bool tous = true;
    for (std::size_t k = 0; k < morceaux.size() && tous; ++k) {
      if (lisible(morceaux[k])) continue;
      // The piece short of contrast is tried first at the next step.
      std::swap(morceaux[0], morceaux[k]);
      tous = false;
    }
    if (tous) break;
  }
  // Holds the first factor under which every piece passed or, if none did, the last one tried: a
  // returned veil does not by itself prove that the contrast is reached.
  return essai;
}

}  // namespace orvalin::video::adapters
