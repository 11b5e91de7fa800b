// The encoded video read back at its key instants: each frame the encoder
// received there against what the file now holds, so that a fault of the
// encoding (a wrong pixel layout, a broken stream, frames lost or damaged)
// shows in the report and on the contact sheet rather than only in a player.
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/platform.hpp"
#include "video/adapters/encodeur/encodeur.hpp"
#include "video/adapters/moteur/moteur.hpp"

namespace orvalin::video::adapters {

namespace fs = std::filesystem;

namespace {

// At most this many frames read back by one ffmpeg call: eight 1080p frames
// weigh 50 MB in its output.
constexpr std::size_t IMAGES_PAR_LECTURE = 8;

// One call for frames `numeros` (rising): one input per frame, each seeked
// half a frame before it so that the first frame it decodes is that one (the
// seek decodes from the key frame before, never the whole file), its first
// frame kept, all joined and converted back from BT.709 limited range.
std::vector<std::string> commande_de_relecture(const fs::path& ffmpeg, const fs::path& video,
                                               const std::vector<int>& numeros, int fps) {
  std::vector<std::string> commande{ffmpeg.string(), "-v", "error", "-nostdin"};
  std::string graphe;
  std::string jointes;
  for (std::size_t k = 0; k < numeros.size(); ++k) {
    const double depart = std::max(0.0, (numeros[k] - 0.5) / fps);
    commande.insert(commande.end(), {"-ss", decimales_fixes(depart, 6), "-i", video.string()});
    const std::string nom = "[r" + std::to_string(k) + "]";
    graphe += "[" + std::to_string(k) + ":v:0]trim=end_frame=1,setpts=PTS-STARTPTS" + nom + ";";
    jointes += nom;
  }
  graphe += jointes + "concat=n=" + std::to_string(numeros.size()) +
            ":v=1:a=0,scale=in_color_matrix=bt709:in_range=tv,format=rgb24[relues]";
  commande.insert(commande.end(), {"-filter_complex", graphe, "-map", "[relues]", "-fps_mode", "passthrough", "-f",
                                   "rawvideo", "-pix_fmt", "rgb24", "pipe:1"});
  return commande;
}

std::string fin_du_message(const std::string& erreur) {
  std::string texte = erreur;
  while (!texte.empty() && (texte.back() == '\n' || texte.back() == '\r' || texte.back() == ' ')) texte.pop_back();
  if (texte.size() > 300) texte = texte.substr(texte.size() - 300);
  return texte;
}

}  // namespace

double psnr(const Image& a, const Image& b) {
  if (a.largeur != b.largeur || a.hauteur != b.hauteur || a.canaux != b.canaux || a.octets() != b.octets())
    throw std::invalid_argument("psnr : les deux images n'ont pas la même taille");
  if (a.octets() == 0) return std::numeric_limits<double>::infinity();
  // Sums per row in integers: exact, and a 1080p frame stays far from overflow.
  std::uint64_t carres = 0;
  const std::uint8_t* p = a.pixels.data();
  const std::uint8_t* q = b.pixels.data();
  for (std::size_t i = 0, n = a.octets(); i < n; ++i) {
    const int d = int(p[i]) - int(q[i]);
    carres += static_cast<std::uint64_t>(d * d);
  }
  if (carres == 0) return std::numeric_limits<double>::infinity();
  const double eqm = static_cast<double>(carres) / static_cast<double>(a.octets());
  return 10.0 * std::log10(255.0 * 255.0 / eqm);
}

std::vector<Image> images_du_fichier(const fs::path& ffmpeg, const fs::path& video, const std::vector<int>& numeros,
                                     int fps, int largeur, int hauteur, const std::function<bool()>& arret) {
  std::vector<Image> lues;
  const std::size_t taille = static_cast<std::size_t>(largeur) * static_cast<std::size_t>(hauteur) * 3;
  for (std::size_t debut = 0; debut < numeros.size(); debut += IMAGES_PAR_LECTURE) {
    const std::vector<int> lot(numeros.begin() + static_cast<std::ptrdiff_t>(debut),
                               numeros.begin() + static_cast<std::ptrdiff_t>(
                                                     std::min(numeros.size(), debut + IMAGES_PAR_LECTURE)));
    const auto r = platform::executer_avec_delai(commande_de_relecture(ffmpeg, video, lot, fps), DELAI_D_UN_APPEL,
                                                 arret ? arret : std::function<bool()>{});
    if (!r.code)
      throw std::system_error(ETIMEDOUT, std::generic_category(),
                              "ffmpeg : pas de réponse en " + std::to_string(DELAI_D_UN_APPEL.count()) + " s");
    if (*r.code != 0) {
      const std::string dit = fin_du_message(r.erreur);
      throw std::runtime_error(dit.empty() ? "ffmpeg a rendu " + std::to_string(*r.code) : dit);
    }
    const std::size_t entieres = r.sortie.size() / taille;
    for (std::size_t k = 0; k < entieres; ++k) {
      Image image = Image::vide(largeur, hauteur, 3);
      std::copy_n(reinterpret_cast<const std::uint8_t*>(r.sortie.data()) + k * taille, taille, image.pixels.begin());
      lues.push_back(std::move(image));
    }
    // A file that ends early gives its first frames only: the later ones are
    // the lost ones, and no later call can find them.
    if (entieres < lot.size()) break;
  }
  return lues;
}

std::vector<int> Moteur::numeros_des_instants_cles() const {
  const int fps = static_cast<int>(c.nombre("fps"));
  const int n = std::max(1, entier(duree * fps));
  std::vector<int> numeros;
  for (const double t : instants_cles()) numeros.push_back(std::clamp(entier(t * fps), 0, n - 1));
  return numeros;
}

Controle Moteur::controler_le_fichier(const fs::path& ffmpeg, const fs::path& video, const std::vector<int>& numeros,
                                      const std::map<int, Image>& recues, std::vector<std::optional<Image>>& vignettes,
                                      const std::function<bool()>& arret) const {
  const std::string nom = "images encodées";
  const std::vector<double> instants = instants_cles();
  vignettes.assign(numeros.size(), std::nullopt);
  // Scenes sharing one frame read it once.
  std::vector<int> a_lire(numeros);
  std::sort(a_lire.begin(), a_lire.end());
  a_lire.erase(std::unique(a_lire.begin(), a_lire.end()), a_lire.end());
  std::vector<Image> lues;
  try {
    lues = images_du_fichier(ffmpeg, video, a_lire, static_cast<int>(c.nombre("fps")), largeur, hauteur, arret);
  } catch (const std::exception& e) {
    // A stop kills the reading as it would a time-out: say which it was.
    if (arret && arret()) return {nom, false, "relecture arrêtée"};
    return {nom, false, "vidéo illisible : " + std::string(e.what())};
  }

  const auto [l, h] = taille_des_vignettes();
  std::vector<std::string> defauts;
  double pire = std::numeric_limits<double>::infinity();
  for (std::size_t s = 0; s < numeros.size(); ++s) {
    const std::string scene = "scène " + std::to_string(s + 1) + " (t = " + decimales_fixes(instants[s], 1) + " s)";
    const auto place = std::lower_bound(a_lire.begin(), a_lire.end(), numeros[s]) - a_lire.begin();
    if (static_cast<std::size_t>(place) >= lues.size()) {
      // The sheet shows what the file holds there: nothing.
      defauts.push_back(scene + " : image absente du fichier");
      vignettes[s] = Image::vide(l, h, 3);
      continue;
    }
    const Image& lue = lues[static_cast<std::size_t>(place)];
    const auto recue = recues.find(numeros[s]);
    if (recue == recues.end()) throw std::logic_error("image " + std::to_string(numeros[s]) + " non retenue");
    const double mesure = psnr(recue->second, lue);
    pire = std::min(pire, mesure);
    if (mesure < PSNR_MIN)
      defauts.push_back(scene + " : " + decimales_fixes(mesure, 1) +
                        " dB entre l'image envoyée et celle du fichier (" + decimales_fixes(PSNR_MIN, 0) +
                        " dB au moins)");
    vignettes[s] = redimensionner(lue, l, h, Filtre::lanczos);
  }
  if (!defauts.empty()) {
    std::string detail;
    for (std::size_t i = 0; i < defauts.size(); ++i) detail += (i ? "; " : "") + defauts[i];
    return {nom, false, detail};
  }
  if (std::isinf(pire)) return {nom, true, "identiques aux images envoyées"};
  return {nom, true, decimales_fixes(pire, 1) + " dB au plus bas"};
}

}  // namespace orvalin::video::adapters
