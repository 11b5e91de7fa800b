// The document model's pure rules, run on every cell and every delay a document
// shows: displayed values must keep up with big tables (aim at a million cells
// per second or more) and a deadline must cost the same whatever its count
// (1 µs or less, a billion working days included). A long document the agent
// writes (300 blocks of every kind, about 80 KB of JSON) is validated and
// translated at each production and each edit: aim at 2 ms or less, 1 ms for
// its way back, 3 ms for the round trip.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"
#include "documents/documents.hpp"

namespace {

using namespace std::chrono;
using orvalin::documents::Delai;
using orvalin::documents::echeance;
using orvalin::documents::Unite;
using orvalin::documents::valeur_affichable;

// Cells as a priced table holds them: mostly ordinary, some numbers, a few
// placeholders, sample phones and addresses.
std::vector<std::string> cellules() {
  // Phones and addresses appear both as a whole cell and inside a longer text, such as the number
  // between two dashes, so the two situations are measured together.
  return {"Gros œuvre",
          "Maçonnerie des murs de refend, y compris chaînages",
          "m²",
          "125,50",
          "18 450,00",
          "à préciser",
          "04 72 11 22 33",
          "Atelier de menuiserie — 06 00 00 00 00 — Lyon",
          "contact@atelier-dupont.fr",
          "Courriel : contact@atelier.example",
          "000 000 000 00000",
          "2026-11-05",
          "Lot 02 - Charpente",
          "XX",
          "Réfection de la toiture en tuiles canal",
          "1 200,00"};
}

void BM_valeur_affichable(benchmark::State& etat) {
  const auto valeurs = cellules();
  for (auto _ : etat)
    for (const auto& v : valeurs) benchmark::DoNotOptimize(valeur_affichable(v));
  // One iteration goes through the 16 cells, so the rate reported is in cells per second and can
  // be read directly against the aim.
  etat.SetItemsProcessed(static_cast<std::int64_t>(etat.iterations() * valeurs.size()));
}
BENCHMARK(BM_valeur_affichable);

void BM_echeance(benchmark::State& etat) {
  // The arguments come as integers, the count first and the unit second, and the unit is cast back
  // to its enum: the Args below must keep that order. The start, 4 December 2026, is a Friday, so
  // even the five-day case meets a weekend.
  const Delai delai{etat.range(0), static_cast<Unite>(etat.range(1))};
  for (auto _ : etat) benchmark::DoNotOptimize(echeance(2026y / December / 4, delai));
}
// The same unit is run with 5, a million and a billion so that a cost growing with the count shows
// up as a gap between these three results.
BENCHMARK(BM_echeance)
    ->ArgNames({"n", "unite"})
    ->Args({5, static_cast<int>(Unite::ouvres)})
    ->Args({1'000'000, static_cast<int>(Unite::ouvres)})
    ->Args({1'000'000'000, static_cast<int>(Unite::ouvres)})
    ->Args({1'000'000, static_cast<int>(Unite::ouvrables)})
    ->Args({30, static_cast<int>(Unite::mois)})
    ->Args({1'000'000, static_cast<int>(Unite::jours)})
    ->Unit(benchmark::kNanosecond);

using orvalin::commun::Json;
using orvalin::documents::domain::composition_depuis;
using orvalin::documents::domain::composition_vers_dict;

Json j(std::string_view texte) { return Json::parse(texte); }

// A long technical report as the agent writes it: 300 blocks cycling through
// every kind, both grid forms included, sources on two blocks in three.
Json longue_composition() {
  // The paragraph template is left empty and receives this text three times over, which gives the
  // document its long passages without a long literal in the list.
  const std::string phrase =
      "L'entreprise mobilise une équipe de six compagnons encadrés par un chef de chantier présent à temps plein, "
      "avec un planning de douze semaines tenant compte des contraintes d'accès et de la coactivité. ";
  // The two sources differ on purpose in form: a local file with a page, and a web address with
  // none.
  const auto sources = j(R"([{"file": "/dossiers/ao-2026/ccap.pdf", "quote": "délai global de 12 semaines", "page": 7},
      {"file": "https://www.exemple.fr/marche", "quote": "visite obligatoire"}])");
  // Nineteen templates, one per kind, with figures that agree with each other: total_rows counts
  // from zero, so 4 is the fifth row, whose 72,350 is the sum of the four above; the waterfall
  // goes 70 - 2.5 + 3.2 + 1.65 = 72.35.
  const std::vector<Json> modeles{
      j(R"({"type": "heading", "text": "2. Organisation du chantier", "level": 1, "requirements": ["E01", "E04"],
            "reminder": "Décrire les moyens humains et matériels affectés."})"),
      j(R"({"type": "paragraph", "text": ""})"),
      j(R"({"type": "list", "items": ["Installation de chantier", "Démolition", "Gros œuvre", "Second œuvre",
            "Réception"], "numbered": true})"),
      j(R"({"type": "table", "columns": ["Lot", "Désignation", "Quantité", "Montant HT"],
            "rows": [["01", "Terrassement", "120 m³", "14 200,00"], ["02", "Maçonnerie", "85 m²", "22 950,00"],
                     ["03", "Charpente", "1 ens.", "18 400,00"], ["04", "Couverture", "140 m²", "16 800,00"],
                     ["", "Total", "", "72 350,00"]],
            "caption": "Décomposition du prix", "source": "DPGF ; dpgf.xlsx", "total_rows": [4],
            "note": "Montants hors taxes, valeur octobre 2026."})"),
      j(R"({"type": "callout", "title": "Point d'attention", "text": "La grue doit être démontée avant la pose des menuiseries.",
            "role": "attention"})"),
      j(R"({"type": "quote", "text": "Les travaux seront réalisés en site occupé.", "author": "CCTP, article 1.4"})"),
      j(R"({"type": "image", "path": "/photos/chantier/facade-nord.jpg", "caption": "La façade nord avant travaux",
            "position": "right", "width_cm": 8, "source": "Relevé du 12 mars 2026"})"),
      j(R"({"type": "fields", "fields": [{"label": "Maître d'ouvrage", "value": "Commune de Saint-Genis"},
            {"label": "Lot", "value": "02 - Gros œuvre"}, {"label": "Date limite", "value": "15 janvier 2027"}]})"),
      j(R"({"type": "synthesis", "title": "Synthèse des engagements", "rows": [
            {"requirement": "Délai global", "source": "RC art. 4", "commitment": "12 semaines", "section": "2"},
            {"requirement": "Visite", "source": "RC art. 6", "commitment": "Effectuée le 3 mars", "section": "1"}]})"),
      j(R"({"type": "key_figures", "items": [{"value": "12 sem.", "label": "délai global", "comparison": "-2 sem.",
            "status": "ok"}, {"value": "6", "label": "compagnons"}, {"value": "72 k€", "label": "montant HT",
            "comparison": "+4 % / budget", "status": "watch"}]})"),
      j(R"({"type": "chart", "style": "waterfall", "labels": ["Budget", "Terrassement", "Maçonnerie", "Aléas", "Total"],
            "series": [{"name": "Montant", "values": [70, -2.5, 3.2, 1.65, 72.35]}], "unit": "k€",
            "caption": "Le prix dépasse le budget de 3 %", "highlight": ["Aléas"], "comment": "Aléas provisionnés."})"),
      j(R"({"type": "gantt", "tasks": [{"name": "Préparation", "start": "2027-02-01", "end": "2027-02-12", "group": "Phase 1"},
            {"name": "Gros œuvre", "start": "2027-02-15", "end": "2027-04-02", "group": "Phase 2"},
            {"name": "Réception", "start": "2027-04-23", "end": "2027-04-23", "group": "Phase 3"}],
            "caption": "Le chantier dure douze semaines"})"),
      j(R"({"type": "diagram", "kind": "org_chart", "nodes": [{"id": "dir", "label": "Directeur de travaux"},
            {"id": "cc", "label": "Chef de chantier"}, {"id": "eq", "label": "Équipe de six compagnons"}],
            "links": [{"from": "dir", "to": "cc"}, {"from": "cc", "to": "eq"}], "caption": "L'encadrement du chantier"})"),
      j(R"({"type": "drawing", "svg": "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 40\"><rect x=\"5\" y=\"5\" width=\"90\" height=\"30\" fill=\"#DDE\"/><text x=\"50\" y=\"25\" text-anchor=\"middle\">Coupe</text></svg>",
            "caption": "Coupe de principe du mur"})"),
      j(R"({"type": "timeline", "events": [{"date": "1958", "label": "Construction"}, {"date": "1992", "label": "Extension"},
            {"date": "2027", "label": "Réhabilitation"}], "caption": "Les étapes du bâtiment"})"),
      j(R"({"type": "columns", "cells": [{"title": "Délai", "value": "12 sem."}, {"title": "Équipe", "text": "Six compagnons."},
            {"title": "Moyens", "items": ["Grue", "Nacelle"]}]})"),
      j(R"({"type": "grid", "rows": [{"ratios": [3, 2], "cells": [[{"type": "paragraph", "text": "Le phasage limite la gêne."}],
            [{"type": "key_figures", "items": [{"value": "3", "label": "phases"}]}]]}]})"),
      j(R"({"type": "spacer", "height_cm": 1.5})"),
      j(R"({"type": "page_break"})"),
  };
  auto blocs = Json::array();
  // The bound is on the blocks written, not on i, since some turns add six. Every 40 turns give 45
  // blocks: 240 turns make 270, and 30 more reach exactly 300. That is 270 blocks from the
  // templates and six flat grids of five records. Changing either figure can make the last turn
  // overshoot 300.
  for (std::size_t i = 0; blocs.size() < 300; ++i) {
    // A copy, because the text and the sources are added to the block: the template must stay bare
    // for its next use.
    auto bloc = modeles[i % modeles.size()];
    if (bloc["type"] == "paragraph") bloc["text"] = phrase + phrase + phrase;
    // These four kinds are left without sources even when their turn would give them some.
    const bool sans_sources = bloc["type"] == "image" || bloc["type"] == "page_break" || bloc["type"] == "spacer" ||
                              bloc["type"] == "grid";
    // Since 19 templates and a step of 3 share no factor, a kind does not always get the same
    // treatment: the heading has sources at turns 0 and 19, and none at turn 38.
    if (!sans_sources && i % 3 != 2) bloc["sources"] = sources;
    blocs.push_back(std::move(bloc));
    // Turns 39, 79 and so on add a complete grid after their own block. The five records must stay
    // together and in this order, as the position of a block between the markers is what places it
    // in a cell.
    if (i % 40 == 39) {
      // The flat form of a grid, as the line source writes it.
      blocs.push_back(j(R"({"type": "cell", "ratios": [1, 1]})"));
      blocs.push_back(j(R"({"type": "paragraph", "text": "Gauche."})"));
      // Only the first marker carries the ratios, one share for each of the two columns; this one
      // just moves on to the second.
      blocs.push_back(j(R"({"type": "cell"})"));
      blocs.push_back(j(R"({"type": "list", "items": ["a", "b"]})"));
      blocs.push_back(j(R"({"type": "grid_end"})"));
    }
  }
  return Json{{"title", "Mémoire technique — Réhabilitation de l'école"}, {"blocks", std::move(blocs)}};
}

void BM_composition_depuis(benchmark::State& etat) {
  const auto ecrite = longue_composition();
  // The size is reported beside the time, so that a slower result can be told from a longer
  // document. The dump is made before the loop and is not timed.
  etat.counters["octets"] = static_cast<double>(ecrite.dump().size());
  for (auto _ : etat) {
    // The result is local to the round, so the time includes freeing the composition as well as
    // building it.
    auto lue = composition_depuis(ecrite);
    if (!lue.ok()) {
      etat.SkipWithError(lue.erreur().texte.c_str());
      // SkipWithError does not leave a range-for loop by itself; the break stops the rounds at the
      // first refusal.
      break;
    }
    benchmark::DoNotOptimize(lue);
  }
}
BENCHMARK(BM_composition_depuis)->Unit(benchmark::kMicrosecond);

void BM_composition_vers_dict(benchmark::State& etat) {
  // Read once outside the loop: only the way back to JSON is timed.
  const auto lue = composition_depuis(longue_composition());
  if (!lue.ok()) {
    etat.SkipWithError(lue.erreur().texte.c_str());
    // Leaving here protects the loop, which dereferences lue and needs a composition in it.
    return;
  }
  for (auto _ : etat) benchmark::DoNotOptimize(composition_vers_dict(*lue));
}
BENCHMARK(BM_composition_vers_dict)->Unit(benchmark::kMicrosecond);

// There and back: read as records, written back in the schema's form.
void BM_composition_aller_retour(benchmark::State& etat) {
  // The document is composed once, so each round starts from the same JSON and pays only for the
  // two conversions.
  const auto ecrite = longue_composition();
  for (auto _ : etat) {
    auto lue = composition_depuis(ecrite);
    if (!lue.ok()) {
      etat.SkipWithError(lue.erreur().texte.c_str());
      break;
    }
    // The JSON is produced from the composition read in this same round, after the check above has
    // made sure there is one. Both results are freed within the round and count in its time.
    benchmark::DoNotOptimize(composition_vers_dict(*lue));
  }
}
BENCHMARK(BM_composition_aller_retour)->Unit(benchmark::kMicrosecond);

}  // namespace
