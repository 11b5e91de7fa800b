#pragma once
// Files the guided documents' benchmarks read: a 187-page report drawn as a
// layout draws it (a running header, body lines cut mid-sentence, a numbered
// heading every 14 lines, the footer "Page n/187").

#include <cairo.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/dossier_temporaire.hpp"
#include "support/pdf_d_essai.hpp"

namespace orvalin::banc {

inline constexpr int PAGES = 187;
inline constexpr int LIGNES_PAR_PAGE = 42;

inline const char* const MOTS[] = {"chantier", "toiture",   "menuiserie", "façade",   "délai",    "réception",
                            "lot",      "planning",  "isolation",  "bardage",  "charpente", "étanchéité",
                            "devis",    "avenant",   "pénalités",  "garantie", "réserve",  "maîtrise"};

// A sentence of the report that no other page repeats.
inline std::string phrase_du_rapport(int page, int ligne) {
  std::string texte = "Le point " + std::to_string(page * 100 + ligne) + " porte sur";
  for (int k = 0; k < 7; ++k) texte += std::string(" ") + MOTS[(page * 7 + ligne * 3 + k * 5) % 18];
  return texte + (ligne % 3 == 2 ? "." : "");
}

// A report page: a running header, body lines cut as a layout cuts them, a
// numbered heading every 14 lines, the footer "Page n/187".
inline void page_du_rapport(cairo_t* cr, int numero) {
  tests::ecrire_texte(cr, 72, 40, "Rapport de diagnostic du groupe scolaire", 8);
  double y = 70;
  for (int ligne = 0; ligne < LIGNES_PAR_PAGE; ++ligne) {
    if (ligne % 14 == 0)
      tests::ecrire_texte(cr, 72, y, std::to_string(numero % 20 + 1) + "." + std::to_string(ligne / 14 + 1) +
                                         " Constats du bâtiment " + std::string(MOTS[numero % 18]), 10);
    else
      tests::ecrire_texte(cr, 72, y, phrase_du_rapport(numero, ligne), 9);
    y += 17;
  }
  tests::ecrire_texte(cr, 280, 820, "Page " + std::to_string(numero) + "/" + std::to_string(PAGES), 8);
}

// Writes the report at `chemin`.
inline void ecrire_le_rapport(const std::filesystem::path& chemin) {
  std::vector<tests::PageDEssai> pages;
  for (int i = 1; i <= PAGES; ++i) pages.push_back({[i](cairo_t* cr) { page_du_rapport(cr, i); }});
  tests::ecrire_fichier(chemin, tests::pdf_d_essai(pages));
}

}  // namespace orvalin::banc
