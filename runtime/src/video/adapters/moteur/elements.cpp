// Element animation and drawing: an element's state at an instant of its
// scene, the paste of a sprite with an opacity and a scale, and each kind's
// drawing at scene time tau.
//
// A frame is a function of tau alone, drawn by any number of threads at once.
// The only thing drawing writes is an element's `caches`: finished sprites,
// keyed by text, of what has come to rest (the whole typed text, a counter's
// and a chart's values at rest, the settled chart, visual and highlight bar).
// The states in between, one per frame or so during an entrance, are drawn
// for their frame and dropped: kept, a count-up or a typed text would hold
// tens of megabytes at 1080p of sprites a render shows once. A cached sprite
// is looked up under `verrou_caches`, built outside the lock, then
// added unless another thread added the same key first (the first one stays;
// std::map nodes never move, so a reference to an entry stays valid).
#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <utility>

#include "video/adapters/dessin/motifs.hpp"
#include "video/adapters/dessin/visuels.hpp"
#include "video/adapters/moteur/moteur.hpp"
#include "video/domain/ecriture.hpp"

namespace orvalin::video::adapters {
namespace {

using domain::adoucir;
using domain::Courbe;
using domain::ressort_nomme;

double sortie_douce(double u) { return adoucir(u, Courbe::sortie); }
double expo(double u) { return adoucir(u, Courbe::expo); }
double entree_sortie(double u) { return adoucir(u, Courbe::entree_sortie); }

// Keys of the element caches that are not texts (a cached text is a number
// written out, so it never reads as one of these).
constexpr const char* VISUEL_FINI = "fin";
// The two unit sprites are only looked up in the drawing below: chiffre_a_gauche tries the
// singular one, then this one, and draws no unit when neither is there.
constexpr const char* UNITE = "unite";
constexpr const char* UNITE_AU_SINGULIER = "unite au singulier";
constexpr const char* AVANT_APRES_FINI = "apres";
constexpr const char* GRAPHIQUE_FINI = "graphique";
std::string cle_de_machine(std::size_t lettres) { return "lettres " + std::to_string(lettres); }
// The size is part of the key because one element may hold several highlighted segments, each with
// its own bar; segments of equal size share one.
std::string cle_de_barre(int largeur, int hauteur) {
  return "barre " + std::to_string(largeur) + "x" + std::to_string(hauteur);
}

// The exit alone: the state of an element that started long ago with no
// entrance and leaves at `sortie` (opacity and dy only).
void appliquer_la_sortie(Etat& etat, const std::optional<double>& sortie, double tau, double echelle) {
  // Changes nothing up to the exit instant, then multiplies the opacity instead of setting it, so
  // an element that leaves during its entrance does not flash to full. With s at 0.5 the opacity
  // is halved and the element stands 8 px higher at scale 1.
  if (!sortie || tau <= *sortie) return;
  const double s = entree_sortie((tau - *sortie) / SORTIE_S);
  etat.opacite *= 1 - s;
  etat.dy -= 16 * echelle * s;
}

// For the typed text and the list, which time their own entrance letter by letter or item by item:
// with the state of Moteur::etat a list's items would be faded in twice.
Etat sortie_seule(const Element& e, double tau, double echelle) {
  Etat etat;
  if (tau < -1.0) return etat;
  etat.opacite = 1.0;
  appliquer_la_sortie(etat, e.sortie, tau, echelle);
  return etat;
}

// The rectangle (x, y, w, h) of a sprite, cut to the sprite.
Lutin partie(const Lutin& lutin, int x, int y, int w, int h) {
  const auto [lw, lh] = lutin.taille();
  // The corner is clamped before the size, whose bound depends on it: in a sprite 100 wide, x = 80
  // and w = 50 leave w = 20. A rectangle wholly outside ends as an empty sprite.
  x = std::clamp(x, 0, lw);
  y = std::clamp(y, 0, lh);
  w = std::clamp(w, 0, lw - x);
  h = std::clamp(h, 0, lh - y);
  if (w == 0 || h == 0) return {};
  // The whole rectangle returns the sprite as it is, debord included; a real cut is built from the
  // two planes alone.
  if (x == 0 && y == 0 && w == lw && h == lh) return lutin;
  return {recadrer(lutin.rgb, x, y, w, h), recadrer(lutin.masque, x, y, w, h)};
}

// An opaque bar with rounded corners.
Lutin barre_arrondie(int largeur, int hauteur, double rayon, Rgb couleur) {
  Surface toile(largeur, hauteur);
  rectangle_arrondi(toile, 0, 0, largeur, hauteur, rayon, avec_alpha(couleur));
  return Lutin::de(toile.rgba());
}

// The lines cut to their first n characters in reading order; a line that
// gets none is one space.
Lignes premiers_caracteres(const Lignes& lignes, std::size_t n) {
  // Counts characters, not bytes, so an accented letter is not split. For the lines Bonjour and
  // toi, n = 8 gives Bonjour and t. No line is dropped, so the block has its full number of lines
  // from the first letter.
  Lignes coupees;
  coupees.reserve(lignes.size());
  for (const std::string& ligne : lignes) {
    const std::size_t longueur = commun::longueur_utf8(ligne);
    const std::size_t pris = std::min(n, longueur);
    coupees.push_back(pris == 0 ? std::string(" ") : commun::tronquer_utf8(ligne, pris));
    // pris is at most n, so the unsigned remainder stops at 0 and the following lines get nothing.
    n -= pris;
  }
  return coupees;
}

// The layer is of that kind (a short-lived element has no layer at all).
bool de_type(const domain::Calque& calque, std::string_view type) {
  // The presence test comes first, so type() is not asked of a layer that has none.
  return calque.present("type") && calque.type() == type;
}

// The bar under a figure starts COMPTEUR_S after the figure, while the number follows the count of
// visuels. The two durations must stay equal, or the bar would start before the number settles or
// lag behind it.
static_assert(COMPTEUR_S == visuels::DUREE_DU_COMPTE);

// The start of the figure a visual goes with: the figure element of the same
// layer in the visual's scene. A visual outside the engine's scenes counts
// from the delay the layout gives it.
double debut_du_chiffre(const Moteur& m, const Element& visuel) {
  // The visual's address is compared with element arrays it may not belong to. The built-in <
  // leaves the order of such pointers unspecified; std::less gives a total order.
  const std::less<const Element*> avant;
  for (const ScenePlacee& s : m.scenes) {
    if (s.elements.empty()) continue;
    const Element* premier = s.elements.data();
    // True unless the visual lies within this scene's array, from its first element to one before
    // its end.
    if (avant(&visuel, premier) || !avant(&visuel, premier + s.elements.size())) continue;
    for (const Element& e : s.elements)
      if (e.genre == "chiffre" && e.calque == visuel.calque) return e.debut;
  }
  return visuel.debut - visuels::RETARD_DU_VISUEL;
}

std::size_t caracteres(const Lignes& lignes) {
  std::size_t n = 0;
  for (const std::string& l : lignes) n += commun::longueur_utf8(l);
  return n;
}

}  // namespace

// --- State and paste -------------------------------------------------------------------

Etat Moteur::etat(const Element& element, double tau) const {
  // Before its start an element is fully transparent, at its place and size. After it the entrance
  // gives the state, and the exit is applied on top of it last.
  if (tau < element.debut) return {0.0, 0.0, 0.0, 1.0};
  const double t = tau - element.debut;
  // Runs from 0 to 1 over DUREE_ENTREE. An entrance name that no branch below knows keeps the
  // plain fade this gives.
  const double k = expo(t / DUREE_ENTREE);
  const std::string& nom = element.entree;
  Etat e{k, 0.0, 0.0, 1.0};
  // Comes from below: 30 px lower at scale 1 when k is 0, 15 px lower at k = 0.5, in place at 1.
  if (nom == "slide_up") {
    e.dy = 30 * echelle * (1 - k);
  } else if (nom == "slide_left") {
    e.dx = 40 * echelle * (1 - k);
  } else if (nom == "spring") {
    // The opacity is full after 0.2 s while the spring still moves the size, from 0.6 towards 1,
    // so the bounce itself is seen.
    e.opacite = sortie_douce(t / 0.2);
    e.echelle = 0.6 + 0.4 * ressort_nomme(t, "snappy");
  } else if (nom == "reveal") {
    e.opacite = sortie_douce(t / 0.15);
    e.echelle = 0.85 + 0.15 * ressort_nomme(t, "heavy");
  } else if (nom == "none" || nom == "typewriter" || nom == "words") {
    // Visible at once: the typed text and the word by word one time their own entrance when they
    // draw, and a fade here would add to it.
    e.opacite = 1.0;
  }
  appliquer_la_sortie(e, element.sortie, tau, echelle);
  return e;
}

// The paste that nearly all the element drawings go through. Opacities up to 0.01 draw nothing and
// those from 0.99 count as full; a scale within 0.005 of 1 skips the costly resampling, which a
// settling spring would otherwise ask for at each frame. The sprite's debord is taken off the
// position, so x and y name the place of its content.
void Moteur::coller(Image& image, const Lutin& lutin, double x, double y, double opacite, double echelle_) const {
  if (opacite <= 0.01) return;
  const auto [w, h] = lutin.taille();
  if (w <= 0 || h <= 0) return;
  const double table = opacite < 0.99 ? opacite : 1.0;
  if (std::abs(echelle_ - 1.0) > 0.005) {
    const int nw = std::max(1, entier(w * echelle_));
    const int nh = std::max(1, entier(h * echelle_));
    const Lutin mis{redimensionner(lutin.rgb, nw, nh, Filtre::bilineaire),
                    redimensionner(lutin.masque, nw, nh, Filtre::bilineaire)};
    // Half the change of size is taken off each coordinate, which keeps the centre still: a sprite
    // 200 wide at scale 0.5 becomes 100 wide and starts 50 px further right.
    adapters::coller(image, mis, entier(x - lutin.debord - (nw - w) / 2.0), entier(y - lutin.debord - (nh - h) / 2.0),
                     table);
    return;
  }
  adapters::coller(image, lutin, entier(x) - lutin.debord, entier(y) - lutin.debord, table);
}

// --- Caches ----------------------------------------------------------------------------

namespace {

// The cached sprite under `cle`, or none.
const Lutin* en_cache(std::mutex& verrou, const Element& e, const std::string& cle) {
  std::lock_guard garde(verrou);
  const auto it = e.caches.find(cle);
  return it == e.caches.end() ? nullptr : &it->second;
}

// The sprite under `cle`, made by `faire` outside the lock when missing.
template <class Faire>
const Lutin& en_cache_ou(std::mutex& verrou, const Element& e, const std::string& cle, Faire&& faire) {
  // Two threads may both find the key missing and both draw; the lock is then held only for the
  // insertion. What `faire` draws must depend on nothing but the element and the key, because the
  // sprite of the first thread serves all later frames.
  if (const Lutin* l = en_cache(verrou, e, cle)) return *l;
  Lutin fait = faire();
  std::lock_guard garde(verrou);
  return e.caches.try_emplace(cle, std::move(fait)).first->second;
}

// A sprite held from the element's cache, or made for one frame.
struct LutinTenu {
  // Exactly one of the two is set. The pointer aims at the element's cache or at a sprite kept
  // elsewhere, not at `propre`, so a held sprite can be moved into a list without leaving a
  // dangling pointer.
  const Lutin* cache = nullptr;
  std::optional<Lutin> propre{};
  const Lutin& operator*() const { return propre ? *propre : *cache; }
  const Lutin* operator->() const { return &**this; }
};

}  // namespace

// The key is the text alone, so one element must ask for a given text in one font and one colour:
// a second font would get the first one's sprite.
const Lutin& Moteur::texte_cache(const Element& element, const std::string& texte, const FontePartagee& fonte,
                                 Rgb couleur) const {
  return en_cache_ou(verrou_caches, element, texte,
                     [&] { return lutin_texte({texte}, *fonte, couleur, Alignement::centre, echelle); });
}

// --- Texts ------------------------------------------------------------------------------

void Moteur::trace(Image& image, const Element& element, double tau, double opacite, double dy) const {
  // Uncovers the stroke from left to right in 0.6 s from the element's start: at k = 0.5 a stroke
  // 300 wide shows its first 150 columns.
  if (!element.trace) return;
  // The element's opacity counts only once the exit has begun, so the fade-in of the text does not
  // dim a stroke that is being drawn.
  const double facteur = element.sortie && tau > *element.sortie ? opacite : 1.0;
  const double k = entree_sortie((tau - element.debut) / 0.6);
  const auto [w, h] = element.trace->taille();
  const int montree = entier(w * k);
  if (montree <= 1) return;
  // The stroke sprite reaches beyond the text by this margin, taken off to line the two up.
  const auto [mx, my] = element.marge_trace;
  const double x = element.x - mx;
  const double y = element.y - my + dy;
  if (montree >= w)
    coller(image, *element.trace, x, y, facteur);
  else
    coller(image, partie(*element.trace, 0, 0, montree, h), x, y, facteur);
}

namespace {

// The drawing of one element for one frame: Moteur::dessiner builds it, calls the method of the
// element's kind and lets it go. It holds references only, so it must not outlive that call.
struct Dessin {
  const Moteur& m;
  Image& image;
  const Element& e;
  double tau;
  Etat etat;

  double px(double n) const { return n * m.echelle; }

  // The one-line centred sprite of a text in that font and the element's
  // colour: from the element's cache when it is the text at rest, else made
  // for this frame alone.
  LutinTenu texte_tenu(const std::string& texte, const FontePartagee& fonte, bool au_repos) const {
    if (au_repos) return {&m.texte_cache(e, texte, fonte, e.teinte)};
    return {nullptr, lutin_texte({texte}, *fonte, e.teinte, Alignement::centre, m.echelle)};
  }

  // The top left w x h of the sprite; the sprite itself, uncopied, when that
  // is all of it.
  void coller_partie(const Lutin& lutin, int w, int h, double x, double y, double opacite) const {
    if (w >= lutin.rgb.largeur && h >= lutin.rgb.hauteur)
      m.coller(image, lutin, x, y, opacite);
    else
      m.coller(image, partie(lutin, 0, 0, w, h), x, y, opacite);
  }

  // Grows a bar in the accent colour under each highlighted segment, with the same slice of
  // `repeint` over it.
  void surlignage() const {
    if (e.segments.empty() || !e.repeint) return;
    // Counted back from the end of the entrance, so the highlight finishes together with it, which
    // is also what instants_cles waits for.
    const double debut = e.fin_d_entree() - SURLIGNE_S;
    const double k = expo((tau - debut) / SURLIGNE_S);
    if (k <= 0.01 || etat.opacite <= 0.01) return;
    const int rayon = m.px(8);
    for (const Zone& s : e.segments) {
      // The right edge moves and the left one stays: for a segment from 100 to 300, k = 0.5 puts
      // the edge at 200 and the width at 100.
      const int xk = entier(s.x0 + (s.x1 - s.x0) * k);
      const int w = xk - s.x0;
      const int h = s.y1 - s.y0;
      if (w < 2 || h < 1) continue;
      const double x = e.x + s.x0;
      const double y = e.y + s.y0 + etat.dy;
      // The bar at full width is cached; the growing ones change with each frame and are dropped.
      if (xk >= s.x1) {
        m.coller(image, en_cache_ou(m.verrou_caches, e, cle_de_barre(w, h),
                                    [&] { return barre_arrondie(w, h, rayon, m.accent); }),
                 x, y, etat.opacite);
      } else {
        m.coller(image, barre_arrondie(w, h, rayon, m.accent), x, y, etat.opacite);
      }
      // Pasted after the bar, which would otherwise hide it, and cut to the same width so that the
      // new colour advances with the bar's edge.
      m.coller(image, partie(*e.repeint, s.x0, s.y0, w, h), x, y, etat.opacite);
    }
  }

  void machine_a_ecrire() const {
    const auto lettres = static_cast<double>(caracteres(e.lignes));
    const double ecrites = std::floor((tau - e.debut) * LETTRES_PAR_S);
    // Clamped while still a floating number, since turning a negative one into an unsigned integer
    // is undefined; the upper bound stops the count at the last letter.
    const auto n = static_cast<std::size_t>(std::clamp(ecrites, 0.0, lettres));
    const auto faire = [&] {
      return lutin_texte(premiers_caracteres(e.lignes, n), *e.fonte, e.teinte, Alignement::gauche, m.echelle);
    };
    const Etat sortie = sortie_seule(e, tau, m.echelle);
    // The complete text is cached. A partial one is made for this frame, and only if the exit
    // still leaves it visible.
    if (static_cast<double>(n) >= lettres)
      m.coller(image, en_cache_ou(m.verrou_caches, e, cle_de_machine(n), faire), e.x, e.y + sortie.dy, sortie.opacite);
    else if (sortie.opacite > 0.01)
      m.coller(image, faire(), e.x, e.y + sortie.dy, sortie.opacite);
  }

  void mot_par_mot() const {
    m.trace(image, e, tau, etat.opacite, etat.dy);
    // The last word starts at (size - 1) x MOT_S and takes MOT_DUREE, so every word is at rest one
    // MOT_S before this instant. From then on the whole text is pasted as one sprite, and the
    // highlight may show.
    const double fin = e.debut + e.retard + MOT_S * static_cast<double>(e.mots.size()) + MOT_DUREE;
    if (tau >= fin) {
      if (e.lutin) m.coller(image, *e.lutin, e.x, e.y + etat.dy, etat.opacite);
      surlignage();
      return;
    }
    for (std::size_t k = 0; k < e.mots.size(); ++k) {
      const double t = tau - e.debut - e.retard - static_cast<double>(k) * MOT_S;
      // Words start in order, MOT_S apart, so the first one that has not begun ends the loop.
      if (t <= 0) break;
      const double u = expo(t / MOT_DUREE);
      const MotPose& mot = e.mots[k];
      // Each word fades in while it rises 18 px, on its own clock; the exit of the whole text is
      // applied on top.
      m.coller(image, mot.lutin, e.x + mot.x, e.y + mot.y + px(18) * (1 - u) + etat.dy, u * etat.opacite);
    }
  }

  void texte() const {
    // Each special entrance needs its material, a font or placed words. Without it the text is
    // drawn as one sprite, with the state Moteur::etat gave for that name.
    if (e.entree == "typewriter" && e.fonte) return machine_a_ecrire();
    if (e.entree == "words" && !e.mots.empty()) return mot_par_mot();
    if (!e.lutin) return;
    // The stroke goes first so that it lies under the text, and the highlight last because it
    // repaints words over its bar.
    m.trace(image, e, tau, etat.opacite, etat.dy);
    m.coller(image, *e.lutin, e.x + etat.dx, e.y + etat.dy, etat.opacite, etat.echelle);
    surlignage();
  }

  // --- Pictures --------------------------------------------------------------------------

  void reveler() const {
    const Lutin& lutin = *e.lutin;
    // The factor 1.05 ends the opening early: once the spring passes about 0.951 the picture is
    // pasted whole, without building a disc for the spring's long tail.
    const double k = std::min(1.0, ressort_nomme(tau - e.debut, "heavy") * 1.05);
    if (k >= 0.999) {
      m.coller(image, lutin, e.x, e.y + etat.dy, etat.opacite, etat.echelle);
      return;
    }
    const auto [w, h] = lutin.taille();
    Surface disque_(w, h);
    // The radius at k = 1 is half the diagonal, which just reaches the corners: 250 px for a
    // picture of 400 x 300.
    disque(disque_, w / 2.0, h / 2.0, k * std::hypot(w, h) / 2, {255, 255, 255, 255});
    const Image rond = alpha(disque_.rgba());
    // A copy, because the element's sprite is shared by all the threads and later frames need its
    // mask intact.
    Lutin ouvert{lutin.rgb, lutin.masque, lutin.debord};
    for (std::size_t i = 0; i < ouvert.masque.pixels.size(); ++i) {
      // Product of two masks brought back to 0..255 and rounded: 255 by 255 stays 255, 128 by 128
      // gives (16384 + 127) / 255 = 64.
      const unsigned v = static_cast<unsigned>(ouvert.masque.pixels[i]) * rond.pixels[i];
      ouvert.masque.pixels[i] = static_cast<std::uint8_t>((v + 127) / 255);
    }
    m.coller(image, ouvert, e.x, e.y + etat.dy, etat.opacite, etat.echelle);
  }

  void image_() const {
    if (!e.lutin) return;
    if (e.entree == "reveal") return reveler();
    m.coller(image, *e.lutin, e.x + etat.dx, e.y + etat.dy, etat.opacite, etat.echelle);
  }

  // Items come in one after the other, ECART_LISTE apart, each sliding from 40 px to the right,
  // while the exit moves and fades them together.
  void liste() const {
    const Etat sortie = sortie_seule(e, tau, m.echelle);
    int haut = e.y;
    for (std::size_t k = 0; k < e.sous_lutins.size(); ++k) {
      const Lutin& article = e.sous_lutins[k];
      const double debut = e.debut + static_cast<double>(k) * ECART_LISTE;
      if (tau >= debut) {
        const double u = expo((tau - debut) / DUREE_ENTREE);
        m.coller(image, article, e.x + 40 * m.echelle * (1 - u), haut + sortie.dy, u * sortie.opacite);
      }
      // Advances for hidden items too, so each item has its final place from the start and nothing
      // shifts as the next ones appear.
      haut += article.rgb.hauteur + m.px(8);
    }
  }

  // --- Figures ---------------------------------------------------------------------------

  void chiffre_a_gauche(double k) const {
    const domain::Calque& calque = e.calque;
    const auto ecrit = [&](double f) {
      return domain::nombre(calque.nombre("value") * f, static_cast<int>(calque.nombre("decimals")),
                            m.c.texte("language"));
    };
    const std::string texte = ecrit(k);
    // At rest is judged on the written text, not on k: as soon as the rounded number reads like
    // the final one, the cached sprite serves.
    const LutinTenu tenu = texte_tenu(texte, e.fonte, texte == ecrit(1.0));
    const Lutin& nombre = *tenu;
    m.coller(image, nombre, e.x, e.y + etat.dy, etat.opacite);
    const double s = e.fonte->taille();
    // The unit agrees with the number shown: « 1 semaine » on the way to 3.
    const std::string unite_ = calque.texte("unit");
    const int decimales = static_cast<int>(calque.nombre("decimals"));
    const std::string& langue = m.c.texte("language");
    // The unit agreed with the current number is compared with the one agreed with the final
    // number. When they differ the singular sprite is tried, and the usual unit is the fallback.
    const bool au_singulier =
        domain::unite_accordee(unite_, calque.nombre("value") * k, decimales, langue) !=
            domain::unite_accordee(unite_, calque.nombre("value"), decimales, langue);
    const Lutin* unite = au_singulier ? en_cache(m.verrou_caches, e, UNITE_AU_SINGULIER) : nullptr;
    if (!unite) unite = en_cache(m.verrou_caches, e, UNITE);
    // Placed from the width of the number being shown, so the unit moves along as digits are
    // added; its bottom edge is tied to the font size and not to the height of the number's
    // sprite.
    if (unite)
      m.coller(image, *unite, e.x + nombre.rgb.largeur - m.px(6),
               e.y + entier(s) - unite->rgb.hauteur + m.px(10) + etat.dy, etat.opacite);
    if (!e.sous_lutins.empty()) m.coller(image, e.sous_lutins.front(), e.x, e.y + entier(s * 1.2) + etat.dy, etat.opacite);
  }

  void chiffre() const {
    if (!de_type(e.calque, "figure") || !e.fonte) return;
    // The number and its ring follow the one eased count.
    const double k = visuels::avancee_du_compte(tau - e.debut);
    if (e.aligne == "left") return chiffre_a_gauche(k);
    const std::string texte = m.valeur(e.calque, k);
    const std::string final_ = m.valeur(e.calque, 1.0);
    const LutinTenu valeur = texte_tenu(texte, e.fonte, texte == final_);
    // Centred with the width of this frame's text, so the number stays in the middle while its
    // digits grow.
    m.coller(image, *valeur, e.x + (e.largeur - valeur->rgb.largeur) / 2.0, e.y + etat.dy, etat.opacite);

    const double s = e.fonte->taille();
    const double b = expo((tau - e.debut - COMPTEUR_S) / 0.4);
    if (b > 0.01 && etat.opacite > 0.01) {
      // The bar is measured on the final number, so its length does not depend on the frame. The
      // sprite comes from the same cache entry that the number at rest uses, and is made once.
      const Lutin& finale = m.texte_cache(e, final_, e.fonte, e.teinte);
      // At most 45 % of the number's width: for 400 px and b = 0.5 the bar is 90 px long, growing
      // both ways from the middle.
      const int longueur = entier(finale.rgb.largeur * 0.45 * b);
      const int epaisseur = std::max(4, m.px(9));
      if (longueur > 2) {
        const double x = e.x + (e.largeur - longueur) / 2.0;
        const double y = e.y + entier(s * 1.25) + m.px(18) + etat.dy;
        const auto faire = [&] { return barre_arrondie(longueur, epaisseur, epaisseur / 2, m.accent); };
        if (b >= 1.0)
          m.coller(image, en_cache_ou(m.verrou_caches, e, cle_de_barre(longueur, epaisseur), faire), x, y,
                   etat.opacite);
        else
          m.coller(image, faire(), x, y, etat.opacite);
      }
    }
    if (!e.sous_lutins.empty()) {
      const Lutin& libelle = e.sous_lutins.front();
      m.coller(image, libelle, e.x + (e.largeur - libelle.rgb.largeur) / 2.0, e.y + m.hauteur_valeur(e) + etat.dy,
               etat.opacite);
    }
  }

  void visuel() const {
    const domain::Calque& calque = e.calque;
    if (!de_type(calque, "figure")) return;
    const double t = tau - e.debut;
    // How long after the count this visual starts. It is passed to the drawing, which can then
    // keep a ring in step with the number, though the visual's own clock t starts later.
    const double depuis_le_compte = e.debut - debut_du_chiffre(m, e);
    const std::string nom = calque.texte_optionnel("visual").value_or("icon");
    const std::string icone = calque.texte_optionnel("icon").value_or("star");
    const double valeur = calque.nombre("value");
    const visuels::Couleurs couleurs{m.fort, m.accent, domain::couleur(m.theme.text)};
    const std::pair<int, int> taille{e.largeur, e.hauteur};
    // For this entrance the opacity is full once the state reaches 0.25: the visual has its own
    // animation, which a slow fade would veil.
    const double opacite = e.entree == "visuel" ? std::min(1.0, etat.opacite * 4) : etat.opacite;
    const double fin = visuels::fin_du_visuel(nom, valeur);
    if (t >= fin) {
      // Settled: always the picture of the instant it settles, whichever
      // frame asks first.
      const Lutin& pose = en_cache_ou(m.verrou_caches, e, VISUEL_FINI, [&] {
        // Drawn at `fin`, not at t, so the cached picture does not depend on the thread or frame
        // that builds it.
        return Lutin::de(visuels::dessiner_visuel(nom, valeur, taille, fin, couleurs, icone, depuis_le_compte));
      });
      m.coller(image, pose, e.x, e.y + etat.dy, opacite);
      return;
    }
    m.coller(image, Lutin::de(visuels::dessiner_visuel(nom, valeur, taille, t, couleurs, icone, depuis_le_compte)), e.x,
             e.y + etat.dy, opacite);
  }

  // --- Before/after, band, call ----------------------------------------------------------

  void poignee(int cx) const {
    // The vertical line at the cut between the two pictures, with a white disc and two arrows
    // pointing away from it.
    const int epaisseur = std::max(2, m.px(4));
    const int r = m.px(18);
    const int milieu = e.hauteur / 2;
    // The surface is just wide enough for the disc and a margin. With r = 18 and a thickness of 4
    // it is 44 wide and starts 22 left of the cut, so c below is 22, its middle.
    const int gauche = cx - r - epaisseur;
    Surface toile(2 * (r + epaisseur), std::max(1, e.hauteur));
    const double c = cx - gauche;
    const Rgba blanc = avec_alpha(BLANC);
    rectangle(toile, c - epaisseur / 2.0, 0, c + epaisseur / 2.0, e.hauteur, blanc);
    disque(toile, c, milieu, r, blanc);
    const Rgba fleche{40, 40, 40, 255};
    const Point a_gauche[]{{c - r / 2, static_cast<double>(milieu)},
                           {c - 2, static_cast<double>(milieu - r / 2)},
                           {c - 2, static_cast<double>(milieu + r / 2)}};
    const Point a_droite[]{{c + r / 2, static_cast<double>(milieu)},
                           {c + 2, static_cast<double>(milieu - r / 2)},
                           {c + 2, static_cast<double>(milieu + r / 2)}};
    polygone(toile, a_gauche, fleche);
    polygone(toile, a_droite, fleche);
    m.coller(image, Lutin::de(toile.rgba()), gauche, e.y, 1.0);
  }

  // Sweeps the second picture over the first from left to right. The state is not used: the pair
  // is pasted at full opacity, and the first picture alone until the sweep starts.
  void avant_apres() const {
    if (e.sous_lutins.size() < 2) return;
    const Lutin& avant = e.sous_lutins[0];
    const Lutin& apres = e.sous_lutins[1];
    const double u = entree_sortie((tau - e.debut - AVANT_S) / BALAYAGE_S);
    const int coupe = entier(e.largeur * u);
    if (coupe <= 0) {
      m.coller(image, avant, e.x, e.y, 1.0);
      return;
    }
    const auto melange = [&] {
      // A copy of the first picture, whose left columns are covered by those of the second: for a
      // width of 800 and u = 0.25, the first 200.
      Lutin l{avant.rgb, avant.masque};
      const Lutin gauche = partie(apres, 0, 0, coupe, apres.rgb.hauteur);
      if (gauche.rgb.largeur > 0) adapters::coller(l.rgb, gauche, 0, 0, 1.0);
      return l;
    };
    // The sweep is over: the finished picture is cached and the handle is no longer drawn.
    if (coupe >= e.largeur) {
      m.coller(image, en_cache_ou(m.verrou_caches, e, AVANT_APRES_FINI, melange), e.x, e.y, 1.0);
      return;
    }
    m.coller(image, melange(), e.x, e.y, 1.0);
    poignee(e.x + coupe);
  }

  void bandeau() const {
    if (e.sous_lutins.size() < 2 || etat.opacite <= 0.01) return;
    const double t = tau - e.debut;
    const Lutin& barre = e.sous_lutins[0];
    const Lutin& panneau = e.sous_lutins[1];
    // Clamped to 1 because the spring may overshoot, and there is no bar beyond the sprite to
    // show.
    const double kb = std::clamp(ressort_nomme(t, "snappy"), 0.0, 1.0);
    const int hb = entier(e.hauteur * kb);
    // Opens from its horizontal middle line: at 40 px of 100 it is placed 30 px down.
    if (hb > 1) coller_partie(barre, barre.rgb.largeur, hb, e.x, e.y + (e.hauteur - hb) / 2, etat.opacite);
    // The panel is uncovered from the bar's right edge outwards, 0.15 s after the bar starts.
    const double kp = expo((t - 0.15) / 0.5);
    const int wp = entier(panneau.rgb.largeur * kp);
    if (wp > 1) coller_partie(panneau, wp, panneau.rgb.hauteur, e.x + barre.rgb.largeur, e.y, etat.opacite);
  }

  // A scale that stays at 1 for one second, then swings by `ampleur` either way. The sine starts
  // at 0 and its strength builds up over 0.3 s, so there is no jump. With 0.04 and a period of
  // 1.3, the first peak of 1.04 comes at t = 1.325.
  static double pulsation(double t, double ampleur, double periode) {
    if (t <= 1.0) return 1.0;
    return 1 + ampleur * std::sin(2 * std::numbers::pi * (t - 1) / periode) * std::min(1.0, (t - 1) / 0.3);
  }

  // The call above its card. Reads two sprites without a test, so it must be entered through
  // appel, which has counted them.
  void contact() const {
    const double t = tau - e.debut;
    const Lutin& appel = e.sous_lutins[0];
    const Lutin& carte = e.sous_lutins[1];
    const double u = expo(t / DUREE_ENTREE);
    m.coller(image, appel, e.x + (e.largeur - appel.rgb.largeur) / 2.0, e.y + 26 * m.echelle * (1 - u) + etat.dy,
             etat.opacite * u);
    // The card has its own clock, 0.35 s behind the call: its spring, its 0.15 s fade and its
    // pulse all count from there.
    const double tc = t - 0.35;
    if (tc <= 0) return;
    const double echelle = (0.3 + 0.7 * ressort_nomme(tc, "bouncy")) * pulsation(tc, 0.03, 1.4);
    m.coller(image, carte, e.x + (e.largeur - carte.boite().first) / 2.0,
             e.y + appel.rgb.hauteur + m.px(18) + etat.dy, etat.opacite * std::min(1.0, tc / 0.15), echelle);
  }

  // Two sprites make a call with a contact card, one a lone button that springs from 0.3 of its
  // size and then pulses.
  void appel() const {
    if (e.sous_lutins.size() >= 2) return contact();
    if (e.sous_lutins.empty()) return;
    const double t = tau - e.debut;
    const Lutin& pilule = e.sous_lutins[0];
    const double echelle = (0.3 + 0.7 * ressort_nomme(t, "bouncy")) * pulsation(t, 0.04, 1.3);
    m.coller(image, pilule, e.x + (e.largeur - pilule.boite().first) / 2.0, e.y + etat.dy, etat.opacite, echelle);
  }

  // --- Charts, curves, motifs, icons -----------------------------------------------------

  // What a chart shows at t: per item, its bar's length (height of a bar,
  // width of a progress bar) and its written value (none before a bar shows).
  struct Rangee {
    int longueur = 0;
    std::optional<std::string> texte{};
    bool operator==(const Rangee&) const = default;
  };
  // The value written at rest for each item.
  std::vector<std::string> textes_au_repos(const std::vector<double>& valeurs) const {
    std::vector<std::string> textes;
    for (const double v : valeurs) textes.push_back(m.nombre(v, e.calque));
    return textes;
  }

  // Works out the lengths and texts without drawing. `fini` replaces the animation by its end, so
  // one code path gives both the moving plan and the one at rest.
  std::vector<Rangee> plan_du_graphique(const std::vector<double>& valeurs, double t, bool fini) const {
    const Graphique& g = *e.graphique;
    const domain::Calque& calque = e.calque;
    std::vector<Rangee> plan;
    plan.reserve(valeurs.size());
    if (calque.texte("style") == "progress") {
      const double plein = calque.present("max") ? calque.nombre("max") : 100.0;
      for (std::size_t i = 0; i < valeurs.size(); ++i) {
        const double k = fini ? 1.0 : expo((t - 0.15 * static_cast<double>(i)) / 1.2);
        // The length and the written value share k: in a width of 600, 40 out of 100 at k = 0.5
        // gives a bar of 120 and the value 20. A maximum of zero or less leaves the bars empty
        // instead of dividing by it.
        const int wp = plein > 0 ? entier(e.largeur * valeurs[i] / plein * k) : 0;
        plan.push_back({wp, m.nombre(valeurs[i] * k, calque)});
      }
      return plan;
    }
    double haut = 0.0;
    for (const double v : valeurs) haut = std::max(haut, v);
    // Bars are scaled to the greatest value; when none is above zero, 1 avoids a division by zero.
    if (haut == 0.0) haut = 1.0;
    for (std::size_t i = 0; i < valeurs.size(); ++i) {
      const double k =
          fini ? 1.0 : std::clamp(ressort_nomme(t - 0.12 * static_cast<double>(i), "snappy"), 0.0, 1.04);
      Rangee r{entier(g.hauteur_barres * valeurs[i] / haut * k)};
      if (k > 0.02) r.texte = m.nombre(valeurs[i] * std::min(1.0, k), calque);
      plan.push_back(std::move(r));
    }
    return plan;
  }

  // Draws the bars on a surface and notes where the texts go; they are pasted at the end, once the
  // surface has become an image.
  Lutin dessiner_le_graphique(const std::vector<Rangee>& plan, const std::vector<std::string>& au_repos) const {
    const Graphique& g = *e.graphique;
    const int w = std::max(1, e.largeur);
    struct Pose {
      LutinTenu lutin;
      int x;
      int y;
    };
    std::vector<Pose> poses;
    Surface toile(w, std::max(1, e.hauteur));
    // Reads the item's text without a test: the progress style writes one for each item, and the
    // other style asks only after checking that it is there.
    const auto valeur = [&](std::size_t i) {
      return texte_tenu(*plan[i].texte, g.fonte_valeur, i < au_repos.size() && *plan[i].texte == au_repos[i]);
    };
    if (e.calque.texte("style") == "progress") {
      for (std::size_t i = 0; i < plan.size(); ++i) {
        const int y = entier(static_cast<double>(i) * g.pas);
        if (i < g.etiquettes.size()) {
          const Lutin& l = g.etiquettes[i];
          poses.push_back({{&l}, 0, y + g.hauteur_valeur - l.rgb.hauteur});
        }
        LutinTenu v = valeur(i);
        // Read before the sprite is moved into the list on the next line, which would leave
        // nothing to measure.
        const int largeur_v = v->rgb.largeur;
        poses.push_back({std::move(v), w - largeur_v, y});
        const int yp = y + g.hauteur_valeur + m.px(4);
        rectangle_arrondi(toile, 0, yp, w, yp + g.piste, g.piste / 2.0, avec_alpha(e.teinte, 60));
        const int wp = plan[i].longueur;
        // The ends are rounded by half the track's thickness, so a bar no longer than that
        // thickness is left out.
        if (wp > g.piste) rectangle_arrondi(toile, 0, yp, wp, yp + g.piste, g.piste / 2.0, avec_alpha(m.accent));
      }
    } else {
      rectangle(toile, 0, g.base, w, g.base + std::max(2, m.px(3)), avec_alpha(e.teinte, 160));
      for (std::size_t i = 0; i < plan.size(); ++i) {
        const double pas_i = static_cast<double>(i) * g.pas;
        const int hb = plan[i].longueur;
        // Centred in its step: with a step of 200 and bars of 120, the second one starts at 200 +
        // 40 = 240.
        const int x0 = entier(pas_i + (g.pas - g.largeur_barre) / 2);
        if (hb > 1)
          rectangle_arrondi(toile, x0, g.base - hb, x0 + entier(g.largeur_barre), g.base, m.px(8),
                            avec_alpha(m.accent));
        if (plan[i].texte) {
          LutinTenu v = valeur(i);
          const int x = entier(pas_i + (g.pas - v->rgb.largeur) / 2);
          // Sits on top of the bar, held at 0 so that the tallest bar, or its overshoot, does not
          // push the value out of the drawing.
          const int y = std::max(0, g.base - hb - v->rgb.hauteur);
          poses.push_back({std::move(v), x, y});
        }
        if (i < g.etiquettes.size()) {
          const Lutin& l = g.etiquettes[i];
          poses.push_back({{&l}, entier(pas_i + (g.pas - l.rgb.largeur) / 2), g.base + m.px(10)});
        }
      }
    }
    Image dessin = toile.rgba();
    for (const Pose& p : poses) adapters::coller(dessin, *p.lutin, p.x, p.y, 1.0);
    return Lutin::de(dessin);
  }

  void graphique() const {
    if (!e.graphique || !e.graphique->fonte_valeur || !de_type(e.calque, "chart")) return;
    const double t = tau - e.debut;
    // A fade of 0.2 s on top of the element's own state; while it is nearly invisible neither the
    // plans nor the drawing are computed.
    const double opacite = etat.opacite * sortie_douce(t / 0.2);
    if (opacite <= 0.01) return;
    std::vector<double> valeurs;
    for (const auto& item : e.calque["items"]) valeurs.push_back(item.at("value").get<double>());
    const std::vector<Rangee> plan = plan_du_graphique(valeurs, t, false);
    const std::vector<std::string> au_repos = textes_au_repos(valeurs);
    // Once every bar and value has come to rest, the chart is drawn once.
    if (plan == plan_du_graphique(valeurs, t, true)) {
      m.coller(image,
               en_cache_ou(m.verrou_caches, e, GRAPHIQUE_FINI, [&] { return dessiner_le_graphique(plan, au_repos); }),
               e.x, e.y + etat.dy, opacite);
      return;
    }
    m.coller(image, dessiner_le_graphique(plan, au_repos), e.x, e.y + etat.dy, opacite);
  }

  void motif() const {
    const domain::Calque& calque = e.calque;
    if (!de_type(calque, "motif") || etat.opacite <= 0.01) return;
    std::vector<std::string> etiquettes;
    if (calque.present("labels"))
      for (const auto& l : calque["labels"]) etiquettes.push_back(l.get<std::string>());
    // Without a count the motif gets 3. It is redrawn for each frame and has no cached end state.
    const int nombre = calque.present("count") ? static_cast<int>(calque.nombre("count")) : 3;
    const CouleursDeMotif couleurs{m.fort, m.accent, domain::couleur(m.theme.text), m.surface};
    const Image dessin =
        dessiner_motif(calque.texte("name"), {e.largeur, e.hauteur}, tau - e.debut, couleurs, nombre, etiquettes);
    m.coller(image, Lutin::de(dessin), e.x, e.y + etat.dy, etat.opacite);
  }

  void icone() const {
    if (!e.lutin) return;
    // The spring may overshoot to 1.15. The floor of 0.05 on the next line keeps a scale above
    // zero at the very start, and the paste grows the icon around its centre.
    const double k = std::clamp(ressort_nomme(tau - e.debut, "bouncy"), 0.0, 1.15);
    m.coller(image, *e.lutin, e.x, e.y + etat.dy, etat.opacite, std::max(0.05, k));
  }
};

}  // namespace

void Moteur::dessiner(Image& image, const Element& element, double tau) const {
  const std::string& genre = element.genre;
  Dessin d{*this, image, element, tau, etat(element, tau)};
  // Tested before the start instant: the first picture of the pair shows from the beginning of the
  // scene, while the other kinds draw nothing before `debut`. A kind that no line names draws
  // nothing.
  if (genre == "avant_apres") return d.avant_apres();
  if (tau < element.debut) return;
  if (genre == "texte") return d.texte();
  if (genre == "image") return d.image_();
  if (genre == "liste") return d.liste();
  if (genre == "chiffre") return d.chiffre();
  if (genre == "visuel") return d.visuel();
  if (genre == "bandeau") return d.bandeau();
  if (genre == "appel") return d.appel();
  if (genre == "graphique") return d.graphique();
  if (genre == "courbe") return courbe(image, element, tau, d.etat.opacite, entier(d.etat.dy));
  if (genre == "motif") return d.motif();
  if (genre == "icone") return d.icone();
}

}  // namespace orvalin::video::adapters
