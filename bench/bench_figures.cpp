// Figures drawn by code: a bar chart of 24 labels and 4 series built as a
// vector drawing (aim: 0.3 ms or less) and painted on a PDF page (1 ms or
// less), and a 453.5 × 190 pt drawing rasterised to a 300 dpi PNG for the
// DOCX export (40 ms or less); a 24 Mpx camera JPEG reduced for embedding
// (100 ms or less); a PDF cover drawn with a 12 Mpx photo cropped on its
// subject (150 ms or less).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/canevas.hpp"
#include "documents/adapters/dessin_vectoriel.hpp"
#include "documents/adapters/garde.hpp"
#include "documents/adapters/graphiques.hpp"
#include "documents/adapters/image_reduite.hpp"
#include "documents/domain/composition.hpp"
#include "documents/domain/theme.hpp"
#include "support/dossier_temporaire.hpp"
#include "tools/tools.hpp"

namespace {

using namespace orvalin::documents::adapters;
using orvalin::documents::domain::Graphique;
using orvalin::documents::domain::Serie;
using orvalin::documents::domain::Theme;

Theme theme() {
  Theme t;
  t.police_corps = "Inter";
  return t;
}

Graphique graphique() {
  Graphique g;
  g.style = "bar";
  g.unite = "€";
  const std::vector<std::string> mois{"janv.", "févr.", "mars", "avr.", "mai", "juin",
                                      "juil.", "août", "sept.", "oct.", "nov.", "déc."};
  for (int i = 0; i < 24; ++i) g.libelles.push_back(mois[static_cast<std::size_t>(i % 12)] + std::to_string(24 + i / 12));
  for (int s = 0; s < 4; ++s) {
    Serie serie{"Série " + std::to_string(s + 1), {}, s == 3 ? "reference" : "main"};
    for (int i = 0; i < 24; ++i) serie.valeurs.push_back(12'000.0 + 850.0 * ((i * 7 + s * 5) % 13));
    g.series.push_back(std::move(serie));
  }
  return g;
}

void BM_GraphiqueConstruit(benchmark::State& state) {
  const auto g = graphique();
  const auto t = theme();
  const auto face = polices_de("Inter").normale;
  for (auto _ : state) benchmark::DoNotOptimize(dessin_du_graphique(g, 453.5, t, face));
}
BENCHMARK(BM_GraphiqueConstruit)->Unit(benchmark::kMicrosecond);

void BM_GraphiquePeint(benchmark::State& state) {
  const auto dessin = dessin_du_graphique(graphique(), 453.5, theme(), polices_de("Inter").normale);
  orvalin::tests::DossierTemporaire dossier;
  auto canevas = Canevas::pdf(dossier / "graphique.pdf", LARGEUR_A4, HAUTEUR_A4);
  if (!canevas) {
    state.SkipWithError(canevas.erreur().message.c_str());
    return;
  }
  int n = 0;
  for (auto _ : state) {
    peindre_le_dessin(dessin, *canevas, 70.0, 400.0);
    if (++n % 100 == 0) canevas->nouvelle_page();
  }
  state.counters["formes"] = static_cast<double>(dessin.formes.size());
  (void)canevas->terminer();
}
BENCHMARK(BM_GraphiquePeint)->Unit(benchmark::kMicrosecond);

void BM_PngDuDessin(benchmark::State& state) {
  auto g = graphique();
  g.libelles.resize(6);
  for (auto& s : g.series) s.valeurs.resize(6);
  const auto dessin = dessin_du_graphique(g, 453.5, theme(), polices_de("Inter").normale, {true, 190.0 - 46.0});
  std::size_t octets = 0;
  for (auto _ : state) {
    auto png = png_du_dessin(dessin, PPP_DOCX);
    if (!png) {
      state.SkipWithError(png.erreur().message.c_str());
      return;
    }
    octets = png->size();
  }
  state.counters["largeur"] = dessin.largeur;
  state.counters["hauteur"] = dessin.hauteur;
  state.counters["octets"] = static_cast<double>(octets);
}
BENCHMARK(BM_PngDuDessin)->Unit(benchmark::kMillisecond);

// A 6000 × 4000 photo with texture (a plain one decodes too fast to tell).
void BM_ImageReduite24Mpx(benchmark::State& state) {
  orvalin::knowledge::ImageRgb photo{6000, 4000, {}};
  photo.pixels.resize(static_cast<std::size_t>(6000) * 4000 * 3);
  for (int y = 0; y < photo.hauteur; ++y)
    for (int x = 0; x < photo.largeur; ++x) {
      auto* p = &photo.pixels[(static_cast<std::size_t>(y) * 6000 + x) * 3];
      p[0] = static_cast<std::uint8_t>((x * 7 + y * 3) & 0xFF);
      p[1] = static_cast<std::uint8_t>((x ^ y) & 0xFF);
      p[2] = static_cast<std::uint8_t>((y * 5) & 0xFF);
    }
  auto jpeg = orvalin::tools::jpeg_rgb(photo, 90);
  if (!jpeg) {
    state.SkipWithError(jpeg.erreur().message.c_str());
    return;
  }
  orvalin::tests::DossierTemporaire dossier;
  const auto chemin = dossier / "camera.jpg";
  orvalin::tests::ecrire_fichier(chemin, *jpeg);
  std::size_t octets = 0;
  for (auto _ : state) {
    auto image = image_reduite(chemin);
    if (!image) {
      state.SkipWithError(image.erreur().message.c_str());
      return;
    }
    octets = image->octets.size();
  }
  state.counters["octets"] = static_cast<double>(octets);
}
BENCHMARK(BM_ImageReduite24Mpx)->Unit(benchmark::kMillisecond);

// A 4000 × 3000 JPEG: a grey ground with a saturated square low in the frame.
void BM_GardeAvecUnePhotoDe12Mpx(benchmark::State& state) {
  orvalin::knowledge::ImageRgb image{4000, 3000, {}};
  image.pixels.resize(std::size_t{4000} * 3000 * 3, 128);
  for (int y = 1800; y < 2400; ++y)
    for (int x = 1500; x < 2300; ++x) {
      auto* p = &image.pixels[(static_cast<std::size_t>(y) * 4000 + x) * 3];
      p[0] = 240;
      p[1] = 180;
      p[2] = 20;
    }
  auto jpeg = orvalin::tools::jpeg_rgb(image, 90);
  if (!jpeg) {
    state.SkipWithError(jpeg.erreur().message.c_str());
    return;
  }
  orvalin::tests::DossierTemporaire dossier;
  orvalin::tests::ecrire_fichier(dossier / "photo.jpg", *jpeg);
  orvalin::documents::domain::StyleDocument style;
  style.page_de_garde = true;
  style.photo = (dossier / "photo.jpg").string();
  style.emetteur = "Bâti Ouest";
  style.destinataire = "Ville de Vannes";
  auto t = theme();
  t.police_titres = "Inter";
  const orvalin::documents::domain::Composition composition{"Réhabilitation du groupe scolaire", {}};
  int n = 0;
  for (auto _ : state) {
    auto canevas = Canevas::pdf(dossier / ("garde" + std::to_string(n++ % 4) + ".pdf"), LARGEUR_A4, HAUTEUR_A4);
    if (!canevas) {
      state.SkipWithError(canevas.erreur().message.c_str());
      return;
    }
    dessiner_la_garde(*canevas, composition, style, t);
    if (!canevas->terminer()) state.SkipWithError("PDF non écrit");
  }
}
BENCHMARK(BM_GardeAvecUnePhotoDe12Mpx)->Unit(benchmark::kMillisecond);

}  // namespace
