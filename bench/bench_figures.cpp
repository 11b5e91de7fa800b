// Figures drawn by code: a bar chart of 24 labels and 4 series built as a
// vector drawing (aim: 0.3 ms or less) and painted on a PDF page (1 ms or
// less), and a 453.5 × 190 pt drawing rasterised to a 300 dpi PNG for the
// DOCX export (40 ms or less); a 24 Mpx camera JPEG reduced for embedding
// (100 ms or less); a small page measured then captured by the warm browser
// (100 ms or less for both passes); a diagram rendered by the real headless
// browser, cold (1.5 s or less) and from the cache (5 µs or less); a PDF cover
// drawn with a 12 Mpx photo cropped on its subject (150 ms or less).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/canevas.hpp"
#include "documents/adapters/dessin_vectoriel.hpp"
#include "documents/adapters/garde.hpp"
#include "documents/adapters/graphiques.hpp"
#include "documents/adapters/image_reduite.hpp"
#include "documents/adapters/navigateur_chaud.hpp"
#include "documents/adapters/schemas.hpp"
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

// The two passes of a render, DOM then capture at 300 dpi, through the warm
// browser already started: a fresh tab each, as a render makes them.
void BM_PassesChaudes(benchmark::State& state) {
  const auto programme = orvalin::tools::navigateur();
  if (!programme) {
    state.SkipWithError("aucun navigateur");
    return;
  }
  orvalin::tests::DossierTemporaire dossier;
  const auto page = dossier / "page.html";
  orvalin::tests::ecrire_fichier(
      page,
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body style=\"margin:0\">"
      "<div id=\"s\" style=\"display:inline-block;padding:4px\"><svg width=\"240\" height=\"80\">"
      "<rect x=\"4\" y=\"4\" width=\"232\" height=\"72\" rx=\"8\" fill=\"#dbeafe\" stroke=\"#1d4ed8\"/>"
      "<text x=\"120\" y=\"46\" text-anchor=\"middle\" font-size=\"15\">Devis accepté</text></svg></div>"
      "<pre id=\"mesure\"></pre><script>const r = document.getElementById('s').getBoundingClientRect();"
      "document.getElementById('mesure').textContent = JSON.stringify({l: r.width, h: r.height});</script>"
      "</body></html>");
  PassesChaudes passes({.trouver_le_navigateur = [&] { return programme; }});
  const ArretDuRendu sans_arret = [] { return false; };
  if (!passes.dom(page, 1600, 1200, sans_arret)) {
    state.SkipWithError("le navigateur chaud n'a pas rendu la page");
    return;
  }
  for (auto _ : state) {
    const auto dom = passes.dom(page, 1600, 1200, sans_arret);
    const bool capture = passes.capture(page, 500, 88, 300.0 / 96, dossier / "capture.png", sans_arret);
    if (!dom || !capture) {
      state.SkipWithError("une passe n'a rien rendu");
      return;
    }
  }
}
BENCHMARK(BM_PassesChaudes)->Unit(benchmark::kMillisecond)->UseRealTime();

// A five-step flow as the system writes it, in the body font's faces.
orvalin::documents::domain::Schema flux() {
  orvalin::documents::domain::Schema s;
  s.nature = "flow";
  const std::vector<std::string> etapes{"Visite", "Devis", "Commande", "Travaux", "Réception"};
  for (std::size_t i = 0; i < etapes.size(); ++i) {
    s.noeuds.push_back({"n" + std::to_string(i), etapes[i]});
    if (i > 0) s.liens.push_back({"n" + std::to_string(i - 1), "n" + std::to_string(i), ""});
  }
  return s;
}

// Both browser runs, the cache emptied before each render.
void BM_SchemaChromiumFroid(benchmark::State& state) {
  const auto s = flux();
  const AppelDuRendu appel{.faces = faces_du_schema(theme().police_corps)};
  for (auto _ : state) {
    state.PauseTiming();
    vider_le_cache_des_rendus();
    state.ResumeTiming();
    const auto r = rendu_du_schema(s, theme(), 453.5, appel);
    if (!r.png) {
      state.SkipWithError(r.erreur.c_str());
      return;
    }
  }
}
BENCHMARK(BM_SchemaChromiumFroid)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same diagram again: its source dressed, its key digested, the cache read.
void BM_SchemaEnCache(benchmark::State& state) {
  const auto s = flux();
  const AppelDuRendu appel{.faces = faces_du_schema(theme().police_corps)};
  vider_le_cache_des_rendus();
  if (!rendu_du_schema(s, theme(), 453.5, appel).png) {
    state.SkipWithError("pas de rendu : chromium absent ?");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(rendu_du_schema(s, theme(), 453.5, appel));
}
BENCHMARK(BM_SchemaEnCache)->Unit(benchmark::kMicrosecond);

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
