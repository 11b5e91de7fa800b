// Render checks, key frames and the contact sheet: what the engine tells the
// agent to mend before and after a render, in plain French.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "commun/commun.hpp"
#include "video/adapters/moteur/moteur.hpp"
#include "video/domain/defauts_du_visuel.hpp"

namespace orvalin::video::adapters {
namespace {

// A number with that many decimals and a decimal point.
std::string decimales(double x, int n) {
  // snprintf bounds the write to the 64 bytes, so a text longer than that would be cut rather than
  // overflow. With n = 1, 4.25 takes one decimal and with n = 0 the point disappears, as the pixel
  // sizes below need.
  char tampon[64];
  std::snprintf(tampon, sizeof tampon, "%.*f", n, x);
  return tampon;
}

// The separator goes between pieces only: no piece gives an empty text, which is the detail a
// passed check carries, and one piece comes back unchanged.
std::string joindre_les_defauts(const std::vector<std::string>& morceaux, std::string_view entre) {
  std::string sortie;
  for (std::size_t i = 0; i < morceaux.size(); ++i) {
    if (i > 0) sortie += entre;
    sortie += morceaux[i];
  }
  return sortie;
}

// BT.601 grey level, rounded as `gris` rounds.
inline unsigned luma(unsigned r, unsigned g, unsigned b) { return (299u * r + 587u * g + 114u * b + 500u) / 1000u; }

// The least favourable text size of a free scene: 4 % of the frame's shorter side.
int taille_minimale(int largeur, int hauteur) { return entier(0.04 * std::min(largeur, hauteur)); }

// The zlib level of kept key frames: a 1080p frame in tens of milliseconds
// rather than hundreds, for a file about a fifth larger.
constexpr int COMPRESSION_DES_CLES = 1;

// Rounded to two decimals, as the free-scene instants are.
double deux_decimales(double x) { return domain::arrondi(x, 2); }

}  // namespace

// Counts the pixels that stand out from the background and answers true when they are fewer than
// PART_DESSINEE_MIN of the frame. The two buffers are walked in step with one stride, so a
// differing size or channel count throws before any pixel is read.
bool rien_dessine(const Image& image, const Image& fond) {
  if (image.largeur != fond.largeur || image.hauteur != fond.hauteur || image.canaux != fond.canaux)
    throw std::invalid_argument("rien_dessine : l'image et son fond n'ont pas la même taille");
  const std::size_t n = static_cast<std::size_t>(image.largeur) * static_cast<std::size_t>(image.hauteur);
  const double seuil = static_cast<double>(n) * PART_DESSINEE_MIN;
  const std::size_t c = static_cast<std::size_t>(image.canaux);
  const std::uint8_t* a = image.pixels.data();
  const std::uint8_t* b = fond.pixels.data();
  std::size_t differents = 0;
  for (std::size_t i = 0; i < n; ++i, a += c, b += c) {
    unsigned d[3];
    for (std::size_t k = 0; k < 3; ++k) {
      // A one-channel image reads its only channel three times; the luma weights add up to 1000,
      // so the grey of three equal differences is that difference. A fourth channel is not
      // compared.
      const std::size_t canal = std::min(k, c - 1);
      d[k] = static_cast<unsigned>(std::abs(int(a[canal]) - int(b[canal])));
    }
    // The grey is taken of the differences, not the other way round: two colours of equal grey but
    // different hue still count. A red that moves by 100 alone gives (29900 + 500) / 1000 = 30.
    if (luma(d[0], d[1], d[2]) >= static_cast<unsigned>(ECART_DE_GRIS)) ++differents;
  }
  return static_cast<double>(differents) < seuil;
}

// Measures how much the greys spread, for frames that have no background to compare with: a
// standard deviation under ECART_TYPE_MIN reads as one flat colour. An image without pixels is
// empty at once, which also keeps n from being a zero divisor below.
bool image_vide(const Image& image) {
  const std::size_t n = static_cast<std::size_t>(image.largeur) * static_cast<std::size_t>(image.hauteur);
  if (n == 0) return true;
  std::array<std::uint64_t, 256> compte{};
  const std::size_t c = static_cast<std::size_t>(image.canaux);
  const std::uint8_t* p = image.pixels.data();
  if (c == 1) {
    for (std::size_t i = 0; i < n; ++i) ++compte[p[i]];
  } else {
    // The greatest luma is (255000 + 500) / 1000 = 255, so the index stays inside the 256
    // counters.
    for (std::size_t i = 0; i < n; ++i, p += c) ++compte[luma(p[0], p[1], p[2])];
  }
  double somme = 0, carres = 0;
  for (std::size_t v = 0; v < 256; ++v) {
    somme += static_cast<double>(compte[v]) * static_cast<double>(v);
    carres += static_cast<double>(compte[v]) * static_cast<double>(v * v);
  }
  const double moyenne = somme / static_cast<double>(n);
  // Mean of the squares less the square of the mean: half the pixels at 0 and half at 10 give 50 -
  // 25 = 25, a deviation of 5. Rounding can bring a flat image just under zero; without the floor
  // the root would be NaN, the comparison false and the flat image taken for a drawn one.
  const double variance = std::max(0.0, carres / static_cast<double>(n) - moyenne * moyenne);
  return std::sqrt(variance) < ECART_TYPE_MIN;
}

// Gathers what must be mended before a render, in this order: missing files, the errors of each
// scene, overlaps, then the total length. An empty list is what lets controler_les_images go on to
// draw frames.
std::vector<std::string> Moteur::erreurs_de_mise_en_page() const {
  std::vector<std::string> erreurs;
  if (!manquants.empty()) {
    for (const std::string& p : manquants) erreurs.push_back("fichier introuvable : " + p);
    // Missing files are reported alone, and the boxes are not examined until they are found.
    return erreurs;
  }
  for (const ScenePlacee& s : scenes) erreurs.insert(erreurs.end(), s.erreurs.begin(), s.erreurs.end());
  // Texts and pictures go into a single list, so that a text over a picture is examined as well as
  // two texts.
  std::vector<Boite> boites = boites_de_texte();
  const std::vector<Boite> images = boites_d_images();
  boites.insert(boites.end(), images.begin(), images.end());
  for (std::string& e : chevauchements(boites)) erreurs.push_back(std::move(e));
  if (duree > DUREE_MAX_S) erreurs.push_back("durée totale " + decimales(duree, 1) + " s : 120 s au plus.");
  return erreurs;
}

// Picks one instant per scene, in film time, at which its content has come in, nothing has begun
// to leave and no transition is under way. controler_les_images, planche and
// enregistrer_les_images all use it, so index n means the same scene in each of them.
std::vector<double> Moteur::instants_cles() const {
  const std::vector<domain::Scene> toutes = c.scenes();
  const std::vector<double> recouvrements = domain::transitions(c);
  const int nombre = static_cast<int>(toutes.size());
  std::vector<double> instants;
  instants.reserve(toutes.size());
  for (int n = 0; n < nombre; ++n) {
    const domain::Scene& scene = toutes[static_cast<std::size_t>(n)];
    const double d = scene.duree();
    // Entry n - 1 is the overlap between scenes n - 1 and n. The first scene has none before it,
    // and the last one gives way to the final fade instead of a next scene.
    const double avant = n > 0 ? recouvrements[static_cast<std::size_t>(n - 1)] : 0.0;
    const double apres = n + 1 < nombre ? recouvrements[static_cast<std::size_t>(n)] : FONDU_FINAL_S;
    // Stands in when the scenes are not placed yet. Being a named object of the same type, it lets
    // the choice below yield a reference instead of copying the elements.
    static const std::vector<Element> AUCUN;
    const std::vector<Element>& elements = scenes.empty() ? AUCUN : scenes[static_cast<std::size_t>(n)].elements;

    // The latest instant allowed: 0.05 s before the transition out, or 0.02 s before the earliest
    // exit if that comes first.
    double plafond = d - apres - 0.05;
    for (const Element& e : elements)
      if (e.sortie) plafond = std::min(plafond, *e.sortie - 0.02);
    // Half the scene when nothing tells more. A free scene is taken as late as allowed; a scene
    // with elements, 0.15 s after its last entrance ends.
    double tau = d / 2;
    if (scene.present("html")) {
      tau = plafond;
    } else if (!elements.empty()) {
      tau = -std::numeric_limits<double>::infinity();
      for (const Element& e : elements) tau = std::max(tau, e.fin_d_entree());
      tau += 0.15;
    }
    // The ceiling is applied last and so wins over the incoming transition in a short scene. With
    // d = 6 and apres = 0.5 the ceiling is 5.45: entrances ending at 1.2 give 1.35, entrances
    // ending at 5.6 would give 5.75 and are brought back to 5.45. A ceiling below zero falls back
    // to the scene's start on the next line.
    tau = std::min(std::max(tau, avant), plafond);
    instants.push_back(debuts[static_cast<std::size_t>(n)] + std::max(0.0, tau));
  }
  return instants;
}

// Runs the checks in order and keeps each scene's key frame as PNG bytes in images_cles, for the
// contact sheet and the saved images. Layout errors end it at once: no frame is drawn then, and
// images_cles stays as it was.
std::vector<Controle> Moteur::controler_les_images(bool economiser_la_memoire) {
  const std::vector<std::string> erreurs = erreurs_de_mise_en_page();
  if (!erreurs.empty()) return {{"mise en page", false, joindre_les_defauts(erreurs, "; ")}};
  std::vector<Controle> controles{{"mise en page", true, ""}};

  const std::vector<Boite> textes = boites_de_texte();
  // The comparisons below are strict, so a text whose edge lies exactly on the zone's edge passes.
  const Zone sure = domain::zone_de_securite(largeur, hauteur);
  std::vector<std::string> dehors;
  for (const Boite& b : textes)
    if (b.x0 < sure.x0 || b.y0 < sure.y0 || b.x1 > sure.x1 || b.y1 > sure.y1)
      dehors.push_back("scène " + std::to_string(b.scene + 1) + " : texte hors de la zone");
  controles.push_back({"zone de sécurité", dehors.empty(), joindre_les_defauts(dehors, "; ")});

  // Each scene's key frame, its emptiness and the contrast under its texts,
  // scenes shared among a few threads (frames are pure functions of t).
  const std::vector<double> instants = instants_cles();
  // One slot per scene, in a vector sized before the threads start and not resized afterwards:
  // each task writes its own slot alone, so no lock is needed.
  struct Verdict {
    std::string cle;
    bool vide = false;
    std::vector<std::string> pales;
  };
  const int nombre = static_cast<int>(scenes.size());
  std::vector<Verdict> verdicts(static_cast<std::size_t>(nombre));
  auto verifier = [&](int n) {
    const ScenePlacee& placee = scenes[static_cast<std::size_t>(n)];
    Verdict& v = verdicts[static_cast<std::size_t>(n)];
    const double t = instants[static_cast<std::size_t>(n)];
    {
      // Let go before the frame without texts is drawn: four threads each
      // holding two 1080p frames weigh 50 MB.
      const Image frame = image(t);
      // A photo or a free scene has no bare background to compare with.
      v.vide = placee.fond && !placee.scene.present("html") ? rien_dessine(frame, *placee.fond) : image_vide(frame);
      // The frame is kept encoded, not as pixels, and planche decodes it again when it needs it.
      auto encodee = png(frame, COMPRESSION_DES_CLES);
      if (!encodee) throw std::runtime_error("image clé illisible : " + encodee.erreur().message);
      v.cle = std::move(*encodee);
    }

    std::vector<const Boite*> mesurees;
    for (const Boite& b : textes)
      if (b.scene == n && a_un_contraste_min(b.role)) mesurees.push_back(&b);
    // A scene with no text to measure is spared its second drawing.
    if (mesurees.empty()) return;
    const Image dessous = image(t, true);
    for (const Boite* b : mesurees) {
      const double minimum = contraste_min(b->role);
      const double rapport = contraste_sous(dessous, *b);
      // A ratio equal to the minimum passes. Both numbers are written with one decimal, so 3.94
      // against 4.5 reads 3.9:1 (au moins 4.5:1).
      if (rapport < minimum)
        v.pales.push_back("scène " + std::to_string(n + 1) + ", texte « " + b->role + " » : " + decimales(rapport, 1) +
                          ":1 (au moins " + decimales(minimum, 1) + ":1)");
    }
  };
  // Each scene frames its photo again once a render has let them go: the
  // threads' arenas keep what those decodings free, so a render's checks hand
  // the freed pages back every two scenes at 1080p (four at 720p).
  const std::size_t image_entiere = static_cast<std::size_t>(largeur) * static_cast<std::size_t>(hauteur) * 3;
  // 24 MiB over two RGB frames: 25165824 / 12441600 gives 2 at 1080p. At 3840x2160 the quotient is
  // 0 and is raised to 1, because 0 means that no page is handed back at all.
  const int entre_deux_rendus =
      economiser_la_memoire
          ? std::max(1, static_cast<int>((std::size_t{24} << 20) / std::max<std::size_t>(1, 2 * image_entiere)))
          : 0;
  std::atomic<int> faites{0};
  // Last scene first: the photos framed again for the first scenes are those
  // still kept when a render's frames begin. Four threads at most, never more
  // than the cores allowed: more would only hold more frames at once.
  commun::pour_chaque(static_cast<std::size_t>(nombre), 4, [&](std::size_t k) {
    verifier(nombre - 1 - static_cast<int>(k));
    // The atomic increment returns a distinct number to each task, so a given multiple is seen by
    // one thread only and triggers one release.
    if (entre_deux_rendus > 0 && ++faites % entre_deux_rendus == 0) rendre_la_memoire_liberee();
  });

  std::vector<std::string> cles;
  std::vector<std::string> pales;
  std::vector<std::string> vides;
  for (int n = 0; n < nombre; ++n) {
    // Back in scene order on the calling thread, so the messages and the key frames do not depend
    // on which thread finished first.
    Verdict& v = verdicts[static_cast<std::size_t>(n)];
    cles.push_back(std::move(v.cle));
    pales.insert(pales.end(), v.pales.begin(), v.pales.end());
    if (v.vide)
      vides.push_back("scène " + std::to_string(n + 1) +
                      " (t = " + decimales(instants[static_cast<std::size_t>(n)], 1) + " s)");
  }
  images_cles = std::move(cles);
  controles.push_back({"contraste", pales.empty(), joindre_les_defauts(pales, "; ")});
  controles.push_back(
      {"images non vides", vides.empty(), vides.empty() ? "" : "image vide : " + joindre_les_defauts(vides, ", ")});
  if (a_des_sous_titres()) controles.push_back(controle_des_sous_titres());

  if (libres) {
    // The free scenes measured in the page at up to three instants each: what
    // a visual's rules find on a canvas of the frame's size, within the
    // video's safe zone, then a text under the smallest size a video can
    // show, each reported once.
    const int minimum = taille_minimale(largeur, hauteur);
    const domain::visuels_du_navigateur::Format format{static_cast<double>(largeur), static_cast<double>(hauteur),
                                                       false, "vidéo"};
    const domain::Zone z = domain::zone_de_securite(largeur, hauteur);
    const domain::visuels_du_navigateur::ZoneSure zone{static_cast<double>(z.x0), static_cast<double>(z.y0),
                                                       static_cast<double>(z.x1), static_cast<double>(z.y1)};
    const std::vector<domain::Scene> toutes = c.scenes();
    std::vector<std::string> defauts;
    std::set<std::string> deja;
    // The text is copied into the set, then moved to the list when it is new: repeats vanish and
    // the order of discovery stays.
    auto noter = [&](std::string d) {
      if (deja.insert(d).second) defauts.push_back(std::move(d));
    };
    // Held until the end of this block, through all the measurements and the reading of erreur().
    const std::lock_guard verrou(verrou_libres);
    for (int n = 0; n < static_cast<int>(toutes.size()); ++n) {
      const domain::Scene& scene = toutes[static_cast<std::size_t>(n)];
      if (!scene.present("html")) continue;
      const double f = instants[static_cast<std::size_t>(n)] - debuts[static_cast<std::size_t>(n)];
      const double d = scene.duree();
      // A third, two thirds and the key instant, the first two held to the key instant so that no
      // exit is measured. With d = 6 and f = 5.45 these are 2, 4 and 5.45; the set merges equal
      // instants, so a short scene costs fewer measurements.
      std::set<double> moments{deux_decimales(std::min(d / 3, f)), deux_decimales(std::min(2 * d / 3, f)), f};
      for (const double tau : moments) {
        const std::optional<commun::Json> mesures = libres->mesurer(n, tau);
        // No measurement ends this scene only; the next one is still tried, and the reason is read
        // from erreur() after the loop.
        if (!mesures) break;
        for (const std::string& defaut : domain::visuels_du_navigateur::defauts_du_rendu(*mesures, format, zone))
          noter("scène " + std::to_string(n + 1) + " (t = " + decimales(tau, 1) + " s) : " + defaut);
        if (!mesures->is_object() || !mesures->contains("textes") || !(*mesures)["textes"].is_array()) continue;
        for (const commun::Json& t : (*mesures)["textes"]) {
          if (!t.is_object() || !t.contains("taille") || !t["taille"].is_number()) continue;
          const double taille = t["taille"].get<double>();
          if (taille >= minimum) continue;
          const std::string texte = t.contains("texte") && t["texte"].is_string() ? t["texte"].get<std::string>() : "";
          // No instant in this message, unlike the one above, so a text found equally small at
          // several instants is listed once. At 1080p the minimum is 4 % of 1080, that is 43 px.
          noter("scène " + std::to_string(n + 1) + " : « " + texte + " » fait " + decimales(taille, 0) +
                " px, trop petit pour une vidéo : " + std::to_string(minimum) + " px au moins");
        }
      }
    }
    // The page's own error goes first so that the cut to 12 keeps it. The set is emptied to filter
    // the whole list again, since the same text may already be among the defects.
    if (const auto erreur = libres->erreur()) {
      deja.clear();
      defauts.insert(defauts.begin(), *erreur);
      std::vector<std::string> uniques;
      for (std::string& d : defauts)
        if (deja.insert(d).second) uniques.push_back(std::move(d));
      defauts = std::move(uniques);
    }
    if (defauts.size() > 12) defauts.resize(12);
    controles.push_back({"scène libre", defauts.empty(), joindre_les_defauts(defauts, "; ")});
  }
  return controles;
}

// A fixed width, 280 for an upright frame and 500 otherwise, with a height in proportion:
// 1920x1080 gives 500 x 281. The floor of 1 keeps a very flat frame from having no height.
std::pair<int, int> Moteur::taille_des_vignettes() const {
  const int l = hauteur > largeur ? 280 : 500;
  return {l, std::max(1, entier(static_cast<double>(l) * hauteur / largeur))};
}

// Lays the key frames out in up to three columns, each with a caption under it. Five scenes make 3
// columns and (5 + 2) / 3 = 2 rows; with 500 x 281 thumbnails the sheet is 1540 x 652, margins of
// 10 and captions of 30 included.
Image Moteur::planche(const std::vector<std::optional<Image>>& vignettes) {
  const std::vector<double> instants = instants_cles();
  const int nombre = static_cast<int>(images_cles.empty() ? instants.size() : images_cles.size());
  const int colonnes = std::max(1, std::min(3, nombre));
  const int rangees = std::max(1, (nombre + colonnes - 1) / colonnes);
  const auto [l, h] = taille_des_vignettes();
  Image feuille = Image::unie(colonnes * (l + 10) + 10, rangees * (h + 30 + 10) + 10, 3, {32, 32, 32});
  const FontePartagee fonte = police("segoe", false, 18);
  // One whole frame at a time: twenty of them at 1080p would weigh 120 MB.
  auto cliche = [&](int k) {
    if (images_cles.empty()) return image(instants[static_cast<std::size_t>(k)]);
    auto lue = lire_png(images_cles[static_cast<std::size_t>(k)]);
    if (!lue) throw std::runtime_error("image clé illisible : " + lue.erreur().message);
    return en_rgb(*lue);
  };
  // A thumbnail handed in by the caller is preferred, and resized only when its size differs; a
  // missing one is made from the key frame.
  auto vignette = [&](int k) {
    const std::size_t i = static_cast<std::size_t>(k);
    if (i < vignettes.size() && vignettes[i]) {
      const Image& v = *vignettes[i];
      return v.largeur == l && v.hauteur == h ? v : redimensionner(v, l, h, Filtre::lanczos);
    }
    return redimensionner(cliche(k), l, h, Filtre::lanczos);
  };
  for (int k = 0; k < nombre; ++k) {
    const int x = 10 + (k % colonnes) * (l + 10);
    // The row step of h + 40 is the thumbnail, its 30 px caption and the 10 px margin, the same
    // sum that sizes the sheet.
    const int y = 10 + (k / colonnes) * (h + 40);
    adapters::coller(feuille, Lutin::de(vignette(k)), x, y);
    const double t = k < static_cast<int>(instants.size()) ? instants[static_cast<std::size_t>(k)] : 0.0;
    const std::string legende = "Scène " + std::to_string(k + 1) + " — t = " + decimales(t, 1) + " s";
    Surface s(l + 10, 30);
    fonte->dessiner(s, legende, 0, 4, Ancre::gauche_haut, {230, 230, 230, 255});
    adapters::coller(feuille, Lutin::de(s.rgba()), x, y + h);
  }
  return feuille;
}

// Writes the key frames and the contact sheet in a folder beside the video: film.mp4 gets
// film-images. Key frames that no check has left behind are drawn first, so planche then decodes
// the very bytes that are saved. A failed encoding or write throws, and the files already written
// stay.
void Moteur::enregistrer_les_images(const std::filesystem::path& video, Rapport& rapport,
                                    const std::vector<std::optional<Image>>& vignettes) {
  const std::filesystem::path dossier = video.parent_path() / (video.stem().string() + "-images");
  if (images_cles.empty()) {
    for (const double t : instants_cles()) {
      auto encodee = png(image(t), COMPRESSION_DES_CLES);
      if (!encodee) throw std::runtime_error("image clé illisible : " + encodee.erreur().message);
      images_cles.push_back(std::move(*encodee));
    }
  }
  auto ecrire = [](const std::filesystem::path& chemin, std::string_view octets) {
    const auto ecrit = commun::ecrire_atomiquement(chemin, octets);
    if (!ecrit) throw std::runtime_error("écriture de " + chemin.string() + " impossible : " + ecrit.erreur().message);
  };
  for (std::size_t n = 0; n < images_cles.size(); ++n) {
    char nom[32];
    // Numbered from 1 on at least two digits, so that names sort in scene order up to 99. Even a
    // 20-digit number fits the 32 bytes.
    std::snprintf(nom, sizeof nom, "scene-%02zu.png", n + 1);
    const std::filesystem::path chemin = dossier / nom;
    ecrire(chemin, images_cles[n]);
    rapport.images_cles.push_back(chemin);
  }
  auto feuille = png(planche(vignettes));
  if (!feuille) throw std::runtime_error("planche illisible : " + feuille.erreur().message);
  const std::filesystem::path chemin = dossier / "planche.png";
  ecrire(chemin, *feuille);
  // Recorded only once the sheet is written, as each key frame is above.
  rapport.planche = chemin;
}

}  // namespace orvalin::video::adapters
