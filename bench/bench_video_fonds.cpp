// What the backgrounds cost, on one core (libvips held to one worker): a
// 12-Mpx phone JPEG decoded at the scale its place needs against full scale,
// the photo's slow motion and the veil laid at every frame, and the search of
// one scene's veil. Aims: the reduced decoding at least three times faster
// than the full one; the motion and the veil of a 1080p frame in under 15 ms
// together; a scene's veil searched in under 30 ms.

#include <benchmark/benchmark.h>

#include <filesystem>

#include <vips/vips8>

#include "support/dossier_temporaire.hpp"
#include "tools/tools.hpp"
#include "video/adapters/dessin/photos.hpp"
#include "video/adapters/moteur/moteur.hpp"
#include "video/video.hpp"

namespace {

using namespace orvalin::video;
using namespace orvalin::video::adapters;
using orvalin::commun::Json;

void un_seul_coeur() {
  static const bool fait = [] {
    (void)orvalin::tools::adapters::initialiser_les_images();
    (void)redimensionner(Image::unie(4, 4, 3, {}), 2, 2);  // starts the library, one worker a pipeline
    return true;
  }();
  (void)fait;
}

// A picture with detail everywhere.
Image motif(int largeur, int hauteur) {
  Image image = Image::vide(largeur, hauteur, 3);
  for (int y = 0; y < hauteur; ++y) {
    std::uint8_t* p = image.ligne(y);
    for (std::size_t i = 0; i < image.pas(); ++i)
      p[i] = static_cast<std::uint8_t>((i * 7 + static_cast<std::size_t>(y) * 13) ^ (i >> 3));
  }
  return image;
}

// A 4000 x 3000 JPEG of a smooth scene with some grain, as a phone takes.
const std::string& jpeg_de_telephone() {
  static orvalin::tests::DossierTemporaire dossier;
  static const std::string chemin = [] {
    const std::string c = (dossier / "telephone.jpg").string();
    vips::VImage grain = vips::VImage::gaussnoise(4000, 3000, vips::VImage::option()->set("sigma", 12.0));
    vips::VImage ciel = vips::VImage::xyz(4000, 3000)[0].linear(0.05, 60) + grain;
    ciel.bandjoin({ciel.linear(0.9, 20), ciel.linear(0.6, 90)})
        .cast(VIPS_FORMAT_UCHAR)
        .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
        .jpegsave(c.c_str(), vips::VImage::option()->set("Q", 90));
    return c;
  }();
  return chemin;
}

// Decoding for a 1080p full frame (1920 x 1080): 1/2 against the full picture.
// The file's date moves at each round, so the cache decodes it anew.
void bench_photo_pour_sa_place(benchmark::State& etat) {
  un_seul_coeur();
  const std::string& chemin = jpeg_de_telephone();
  const bool reduite = etat.range(0) == 1;
  auto quand = std::filesystem::last_write_time(chemin);
  for (auto _ : etat) {
    quand += std::chrono::seconds(1);
    std::filesystem::last_write_time(chemin, quand);
    auto image = reduite ? photo_reduite(chemin, 1920, 1080) : photo(chemin);
    if (!image.ok()) etat.SkipWithError(image.erreur().message.c_str());
    benchmark::DoNotOptimize(image);
  }
}
BENCHMARK(bench_photo_pour_sa_place)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// One 1080p frame of the framed photo in motion, then its veil.
void bench_photo_en_mouvement_et_voile(benchmark::State& etat) {
  const Image photo = motif(2150, 1210);
  Masque masque = Masque::vide(1920, 1080);
  for (int y = 0; y < 1080; ++y) masque.lignes[static_cast<std::size_t>(y)] = static_cast<std::uint8_t>(y * 255 / 1079);
  const Voile voile{{17, 17, 17}, masque};
  double tau = 0;
  for (auto _ : etat) {
    Image image = mouvement(photo, "zoom_in", 5, tau, 1920, 1080);
    voile.poser(image);
    benchmark::DoNotOptimize(image.pixels.data());
    tau = tau > 5 ? 0 : tau + 0.04;
  }
}
BENCHMARK(bench_photo_en_mouvement_et_voile)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// The veil of a 1080p scene over a bright photo: a title and a body text at
// the bottom, a kicker at the top, three views each.
void bench_recherche_du_voile(benchmark::State& etat) {
  un_seul_coeur();
  auto lue = lire_composition({{"title", "Chantier"},
                               {"quality", "1080p"},
                               {"scenes", Json::array({{{"duration", 5}, {"html", "<p>x</p>"}}})}});
  Moteur moteur(*lue);
  const auto scene = lire_scene({{"duration", 5}, {"background_image", "/p.jpg"}});
  const auto calque = lire_calque({{"type", "text"}, {"text", "Rénovation"}});
  auto texte = [&calque](const char* role, int x0, int y0, int x1, int y1) {
    Element e{"texte", *calque, x0, y0};
    e.role = role;
    e.largeur = x1 - x0;
    e.hauteur = y1 - y0;
    return e;
  };
  const std::vector<Element> elements{texte("kicker", 300, 90, 1600, 150), texte("title", 200, 700, 1700, 850),
                                      texte("body", 300, 870, 1600, 960)};
  Image photo = motif(2150, 1210);
  for (auto& octet : photo.pixels) octet = static_cast<std::uint8_t>(160 + octet / 3);
  for (auto _ : etat) benchmark::DoNotOptimize(moteur.voile(elements, *scene, &photo));
}
BENCHMARK(bench_recherche_du_voile)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// One 1080p scene over its phone photo with a title at the bottom, laid out
// whole: decoding, framing, measuring and the veil's search. The aim follows
// the engine's: 20 such scenes in 3 s, so 150 ms or less each.
void bench_scene_sur_photo(benchmark::State& etat) {
  un_seul_coeur();
  const std::string& chemin = jpeg_de_telephone();
  auto lue = lire_composition(
      {{"title", "Chantier"},
       {"quality", "1080p"},
       {"scenes", Json::array({{{"duration", 5},
                                {"background_image", chemin},
                                {"layers", Json::array({{{"type", "text"},
                                                         {"text", "Rénovation complète de la façade"},
                                                         {"role", "title"},
                                                         {"position", "bottom"}}})}}})}});
  auto quand = std::filesystem::last_write_time(chemin);
  for (auto _ : etat) {
    quand += std::chrono::seconds(1);
    std::filesystem::last_write_time(chemin, quand);
    Moteur moteur(*lue);
    benchmark::DoNotOptimize(moteur.scenes);
  }
}
BENCHMARK(bench_scene_sur_photo)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
