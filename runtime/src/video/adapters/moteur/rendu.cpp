// Encoding through ffmpeg: checks first, then raw frames streamed to the
// encoder with the composition's sound, then the result measured, its key
// instants read back and compared with the frames sent, and the key frames
// written beside it.
#include <charconv>
#include <cmath>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <system_error>

#include "platform/platform.hpp"
#include "video/adapters/encodeur/diffusion.hpp"
#include "video/adapters/encodeur/encodeur.hpp"
#include "video/adapters/moteur/moteur.hpp"
#include "video/domain/son.hpp"

namespace orvalin::video::adapters {

namespace fs = std::filesystem;

std::string decimales_fixes(double valeur, int chiffres) {
  char texte[64];
  const auto fin = std::to_chars(texte, texte + sizeof texte, valeur, std::chars_format::fixed, chiffres).ptr;
  return std::string(texte, fin);
}

namespace {

bool non_vide(const fs::path& fichier) {
  std::error_code e;
  return fs::is_regular_file(fichier, e) && fs::file_size(fichier, e) > 0 && !e;
}

void effacer(const fs::path& fichier) {
  std::error_code e;
  fs::remove(fichier, e);
}

Rapport echec(std::string raison, std::vector<Controle> controles) {
  Rapport rapport;
  rapport.controles.push_back({"rendu sans erreur", false, std::move(raison)});
  for (auto& c : controles) rapport.controles.push_back(std::move(c));
  return rapport;
}

std::optional<std::string> erreur_des_scenes_libres(const Moteur& m) {
  if (!m.libres) return std::nullopt;
  const std::lock_guard verrou(m.verrou_libres);
  return m.libres->erreur();
}

Rapport rendre_sans_fermer(Moteur& m, const fs::path& sortie, const OptionsDeRendu& options) {
  // Twenty framed photos at 1080p weigh some 150 MB: from here on only those
  // of the scenes being drawn are held.
  m.liberer_les_photos();
  std::vector<Controle> controles = m.controler_les_images(true);
  rendre_la_memoire_liberee();
  const bool en_page = !controles.empty() && controles.front().nom == "mise en page" && controles.front().ok;
  if (!en_page) return echec("la composition ne se met pas en page", std::move(controles));
  if (auto erreur = erreur_des_scenes_libres(m)) return echec(std::move(*erreur), std::move(controles));

  const auto ffmpeg = options.ffmpeg ? options.ffmpeg : trouver_ffmpeg();
  if (!ffmpeg) return echec("ffmpeg absent du poste", std::move(controles));
  if (!sortie.parent_path().empty()) fs::create_directories(sortie.parent_path());

  const int fps = static_cast<int>(m.c.nombre("fps"));
  const auto son = domain::entrees_et_filtre(m.c, m.duree, 1, options.voix);
  const fs::path provisoire = nom_provisoire(sortie);
  const auto commande = commande_d_encodage(*ffmpeg, m.largeur, m.hauteur, fps, son, !options.voix.empty(),
                                            m.duree, provisoire);
  const int n = std::max(1, entier(m.duree * fps));
  const std::size_t taille = static_cast<std::size_t>(m.largeur) * static_cast<std::size_t>(m.hauteur) * 3;
  // Freed pages handed back once the frames drawn since weigh 192 MiB: a
  // second at 1080p30, some two at 720p, where the memory is far from scarce
  // and the trim's page faults weigh more in a frame's time.
  const int entre_deux_rendus = std::max<int>(1, static_cast<int>((std::size_t{192} << 20) / taille));
  // The frames of the key instants are kept as the encoder receives them, to
  // be compared with what the file holds once encoded.
  const std::vector<int> numeros = m.numeros_des_instants_cles();
  const std::set<int> a_retenir(numeros.begin(), numeros.end());
  std::mutex verrou_des_retenues;
  std::map<int, Image> retenues;  // guarded by verrou_des_retenues
  const auto dessiner = [&m, fps, taille, entre_deux_rendus, &a_retenir, &verrou_des_retenues, &retenues](int i) {
    if (i > 0 && i % entre_deux_rendus == 0) rendre_la_memoire_liberee();
    Image image = m.image(static_cast<double>(i) / fps);
    if (image.canaux != 3 || image.octets() != taille)
      throw std::logic_error("image " + std::to_string(i) + " : pas à la taille de la vidéo");
    if (a_retenir.contains(i)) {
      const std::lock_guard verrou(verrou_des_retenues);
      retenues.insert_or_assign(i, image);
    }
    return std::move(image.pixels);
  };
  OptionsDeDiffusion diffusion;
  diffusion.rattacher = options.rattacher;
  diffusion.arret = options.arret;
  diffusion.avancer = options.avancer;
  diffusion.cadence = fps;
  diffusion.sans_progres = DELAI_D_UN_APPEL;
  diffusion.attente_finale = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::duration<double>(DELAI_D_UN_APPEL.count() + DELAI_PAR_IMAGE_S / 10 * n));
  diffusion.attente_apres_arret =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(DELAI_PAR_IMAGE_S));

  IssueDeDiffusion issue;
  {
    // Two threads drawing neighbouring instants need the photos of two
    // scenes at most, those of a transition.
    struct PhotosDesImages {
      const Moteur& moteur;
      ~PhotosDesImages() { moteur.garder_les_photos(Moteur::PHOTOS_GARDEES); }
    } photos{m};
    m.garder_les_photos(2);
    try {
      issue = diffuser(commande, n, dessiner, diffusion);
    } catch (...) {
      effacer(provisoire);
      throw;
    }
  }

  // The frames are drawn: the photos they framed again and what the drawing
  // threads freed go before the key frames are written.
  m.liberer_les_photos();
  std::optional<std::string> raison;
  if (issue.arretee) raison = "rendu arrêté";
  if (!raison) raison = erreur_des_scenes_libres(m);
  if (!raison && issue.code && *issue.code != 0) raison = raison_de_l_encodeur(issue.erreur, *issue.code);
  if (!raison && issue.interruption) raison = "ffmpeg interrompu (" + *issue.interruption + ")";

  // A stopped render keeps what the encoder made of the frames it received.
  const bool produit = !raison && non_vide(provisoire);
  try {
    if ((produit || issue.arretee) && non_vide(provisoire)) fs::rename(provisoire, sortie);
  } catch (...) {
    effacer(provisoire);
    throw;
  }
  effacer(provisoire);
  if (!produit) return echec(raison.value_or("ffmpeg n'a rien produit"), std::move(controles));

  // The read-back runs beside the length and loudness measures, each an
  // outside program of its own.
  std::vector<std::optional<Image>> vignettes;
  auto relecture = std::async(std::launch::async, [&] {
    return m.controler_le_fichier(*ffmpeg, sortie, numeros, retenues, vignettes, options.arret);
  });
  struct AttenteDeLaRelecture {
    std::future<Controle>& relecture;
    ~AttenteDeLaRelecture() {
      if (relecture.valid()) relecture.wait();
    }
  } attente{relecture};

  Rapport rapport;
  rapport.controles.push_back({"rendu sans erreur", true, ""});
  const auto mesuree = duree_du_fichier(*ffmpeg, sortie);
  const double tolerance = 1.0 / fps + 0.05;
  rapport.controles.push_back(
      {"durée", mesuree && std::abs(*mesuree - m.duree) <= tolerance,
       mesuree ? decimales_fixes(*mesuree, 2) + " s mesurées pour " + decimales_fixes(m.duree, 2) + " s prévues"
               : "ffprobe absent"});
  if (son) {
    const auto sonie = sonie_du_fichier(*ffmpeg, sortie);
    const double visee = domain::sonie_visee(m.c);
    rapport.controles.push_back(
        {"sonie", sonie && std::abs(*sonie - visee) <= domain::TOLERANCE_SONIE,
         sonie ? decimales_fixes(*sonie, 1) + " LUFS pour " + decimales_fixes(visee, 0) + " visés"
               : "aucune piste audio lue"});
  }
  rapport.controles.push_back(relecture.get());
  retenues.clear();
  for (auto& c : controles) rapport.controles.push_back(std::move(c));
  rapport.duree = mesuree.value_or(0.0);
  m.enregistrer_les_images(sortie, rapport, vignettes);
  return rapport;
}

}  // namespace

Rapport Moteur::rendre(const fs::path& sortie, const OptionsDeRendu& options) {
  struct Fermeture {
    Moteur& moteur;
    ~Fermeture() {
      try {
        moteur.fermer();
      } catch (...) {
        // Closing a session that failed to start: nothing left to close.
      }
    }
  } fermeture{*this};
  if (!options.voix.empty()) poser_les_sous_titres(options.voix);
  if (libres && options.rattacher) {
    const std::lock_guard verrou(verrou_libres);
    libres->rattacher(options.rattacher);
  }
  return rendre_sans_fermer(*this, sortie, options);
}

std::optional<Image> image_d_une_video(const fs::path& ffmpeg, const fs::path& video, double instant) {
  const auto r = platform::executer_avec_delai({ffmpeg.string(), "-v", "error", "-ss", decimales_fixes(instant, 3),
                                                "-i", video.string(), "-frames:v", "1", "-f", "image2pipe", "-vcodec",
                                                "png", "-"},
                                               DELAI_D_UN_APPEL);
  if (!r.code)
    throw std::system_error(ETIMEDOUT, std::generic_category(),
                            "ffmpeg : pas de réponse en " + std::to_string(DELAI_D_UN_APPEL.count()) + " s");
  if (*r.code != 0 || r.sortie.empty()) return std::nullopt;
  auto lue = lire_png(r.sortie);
  if (!lue) throw ErreurDImage(lue.erreur().message);
  return en_rgb(lue.valeur());
}

}  // namespace orvalin::video::adapters
