// The PDF cover: a cover drawn with a 12 Mpx camera photo cropped on its subject.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/canevas.hpp"
#include "documents/adapters/garde.hpp"
#include "support/dossier_temporaire.hpp"
#include "tools/tools.hpp"

namespace {

using namespace orvalin;
namespace da = documents::adapters;

// A 4000 × 3000 JPEG: a grey ground with a saturated square low in the frame.
std::filesystem::path photo_12_mpx(const tests::DossierTemporaire& dossier) {
  knowledge::ImageRgb image{4000, 3000, {}};
  // Three bytes a pixel, 4000 × 3000 × 3 = 36,000,000 in all, each set to 128 so that the ground
  // is a neutral grey.
  image.pixels.resize(4000u * 3000u * 3u, 128);
  for (int y = 1800; y < 2400; ++y)
    for (int x = 1500; x < 2300; ++x) {
      // Rows lie one after another without padding, so the square's first pixel, x = 1500 and y =
      // 1800, starts at byte (1800 × 4000 + 1500) × 3 = 21,604,500.
      auto* p = &image.pixels[(static_cast<std::size_t>(y) * 4000 + x) * 3];
      p[0] = 240;
      p[1] = 180;
      p[2] = 20;
    }
  const auto chemin = dossier / "photo.jpg";
  auto jpeg = tools::jpeg_rgb(image, 90);
  if (jpeg) tests::ecrire_fichier(chemin, *jpeg);
  return chemin;
}

void BM_garde_avec_une_photo_de_12_mpx(benchmark::State& etat) {
  // Declared before the loop because it holds both the photo and the PDFs, which must last as long
  // as the iterations.
  tests::DossierTemporaire dossier;
  documents::domain::StyleDocument style;
  style.page_de_garde = true;
  // The photo is painted and encoded once, outside the timed loop; opening the canvas, drawing the
  // cover and finishing the PDF are all timed.
  style.photo = photo_12_mpx(dossier).string();
  style.emetteur = "Bâti Ouest";
  style.destinataire = "Ville de Vannes";
  documents::domain::Theme theme;
  theme.police_titres = theme.police_corps = "Inter";
  const documents::domain::Composition composition{"Réhabilitation du groupe scolaire", {}};
  int n = 0;
  for (auto _ : etat) {
    // The names cycle from garde0.pdf to garde3.pdf, so the folder holds at most four PDFs however
    // many iterations run.
    auto canevas = da::Canevas::pdf(dossier / ("garde" + std::to_string(n++ % 4) + ".pdf"), da::LARGEUR_A4,
                                    da::HAUTEUR_A4);
    if (!canevas) {
      etat.SkipWithError("canevas impossible");
      break;
    }
    da::dessiner_la_garde(*canevas, composition, style, theme);
    if (!canevas->terminer()) etat.SkipWithError("PDF non écrit");
  }
}
BENCHMARK(BM_garde_avec_une_photo_de_12_mpx)->Unit(benchmark::kMillisecond);

}  // namespace
