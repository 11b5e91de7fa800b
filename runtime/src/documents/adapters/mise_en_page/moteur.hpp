#pragma once
// The layout engine: places a flow of elements down the frames of the pages,
// page after page, and writes the PDF.
//
// When the flow holds a table of contents, it is laid out again and again,
// each pass with the entries of the one before, until the entries stop
// changing; these passes only place the elements. The final layout draws
// each page into a recording (its page callback, then its content); the held
// pages are then painted into the PDF, each receiving its end callbacks with
// the number of pages.
//
// A render shares no mutable state with another: several may run at once on
// different threads, each with its own flow.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "commun/commun.hpp"
#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/mise_en_page/element.hpp"
#include "documents/adapters/mise_en_page/elements_de_base.hpp"
#include "documents/adapters/mise_en_page/pages.hpp"

namespace orvalin::documents::adapters {

// Most layout passes a table of contents may take to settle.
inline constexpr int PASSES_MAX = 6;
// Natures recorded for the opening of a page.
inline constexpr std::size_t OUVERTURE = 3;

using FabriqueDeGroupe = std::function<ElementPtr(Elements)>;

struct OptionsDeMiseEnPage {
  double largeur_de_page = LARGEUR_A4;
  double hauteur_de_page = HAUTEUR_A4;
  // The first serves page 1; the next pages use the same until the flow
  // switches (`ModeleSuivant`). None: a page with the default margins.
  std::vector<ModeleDePage> modeles;
  MetadonneesPdf metadonnees;
  // Builds the group of a run of elements that stay with the next one and
  // that next one; empty: `GroupeTenu`.
  FabriqueDeGroupe tenir_ensemble;
  int passes_max = PASSES_MAX;
  // Told of each page begun: the pass (from 1) and the page's number.
  std::function<void(int passe, int page)> progression;
};

struct MiseEnPages {
  std::string pdf;  // the file's bytes
  int pages = 0;
  // A heading's displayed text → its page (a text placed twice: the last).
  std::map<std::string, int> pages_des_titres;
  // A heading's displayed text → the page of each heading reading so, in
  // document order (two headings alike keep both pages).
  std::map<std::string, std::vector<int>> pages_par_titre;
  // Page → the natures of the first elements placed on it, at most OUVERTURE.
  std::map<int, std::vector<Nature>> ouvertures;
  std::vector<EntreeDuSommaire> sommaire;  // the table of contents' entries
  int passes = 0;  // layout passes, the drawn one included
};

// The flow as the engine places it: every run of elements that stay with the
// next one is grouped with that one by `tenir_ensemble`. A run that ends the
// flow, or a break, stays as it is.
Elements avec_les_suivants(const Elements& flux, const FabriqueDeGroupe& tenir_ensemble);

// Lays the flow out and writes the PDF. Fails with a French sentence when an
// element can be neither placed nor split in an empty frame, when the flow
// names a page template that does not exist, or when the table of contents
// does not settle within `passes_max` passes.
commun::Resultat<MiseEnPages> mettre_en_pages(const Elements& flux, const OptionsDeMiseEnPage& options);

}  // namespace orvalin::documents::adapters
