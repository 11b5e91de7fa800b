#pragma once
// A minimal flow for the documents tests: elements placed one under another
// down a frame, a new page when one does not fit (split first when it can),
// and the PDF read back with its character boxes and rendered pixels.

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/canevas.hpp"
#include "documents/adapters/mise_en_page/element.hpp"
#include "documents/domain/style.hpp"
#include "documents/domain/theme.hpp"
#include "knowledge/knowledge.hpp"
#include "support/dossier_temporaire.hpp"

namespace orvalin::tests {

// Where an element was drawn: its page (from 1) and box in page coordinates.
struct Posee {
  documents::adapters::ElementPtr element;
  int page = 1;
  double x = 0.0;
  double y = 0.0;
  double largeur = 0.0;
  double hauteur = 0.0;
};

// The frame of the pages. Its own name: pose_en_pages.hpp has another frame,
// and the two headers can meet in one translation unit of a unity build.
struct CadreDePose {
  double x = documents::adapters::MARGE;
  double bas = documents::adapters::MARGE_BAS;
  double haut = documents::adapters::HAUTEUR_A4 - documents::adapters::MARGE_HAUT;
  double largeur = documents::adapters::LARGEUR_A4 - 2.0 * documents::adapters::MARGE;
};

// Lays the elements out on A4 pages into `pdf`; what was drawn where, in order.
inline std::vector<Posee> poser(const std::filesystem::path& pdf, const documents::adapters::Elements& elements,
                                const CadreDePose& cadre = {}) {
  using namespace documents::adapters;
  std::vector<Posee> posees;
  auto canevas = Canevas::pdf(pdf, LARGEUR_A4, HAUTEUR_A4);
  if (!canevas) {
    ADD_FAILURE() << canevas.erreur().message;
    return posees;
  }
  std::deque<ElementPtr> file(elements.begin(), elements.end());
  int page = 1;
  double y = cadre.haut;
  bool en_haut = true;
  while (!file.empty()) {
    const ElementPtr e = file.front();
    file.pop_front();
    const double avant = en_haut ? 0.0 : e->espace_avant();
    const double reste = y - avant - cadre.bas;
    const Taille t = e->envelopper(cadre.largeur, reste);
    if (t.hauteur <= reste + 1e-6) {
      y -= avant + t.hauteur;
      e->dessiner(*canevas, cadre.x, y);
      posees.push_back({e, page, cadre.x, y, t.largeur, t.hauteur});
      y -= e->espace_apres();
      en_haut = false;
      continue;
    }
    const Elements pieces = e->couper(cadre.largeur, reste);
    if (!pieces.empty()) {
      file.insert(file.begin(), pieces.begin(), pieces.end());
      continue;
    }
    if (en_haut) {
      ADD_FAILURE() << "ne tient sur aucune page : " << e->designation();
      break;
    }
    canevas->nouvelle_page();
    ++page;
    y = cadre.haut;
    en_haut = true;
    file.push_front(e);
  }
  const auto fin = canevas->terminer();
  if (!fin) ADD_FAILURE() << fin.erreur().message;
  return posees;
}

// The pages' characters; a failed read fails the test and gives none.
inline std::vector<knowledge::domain::PageLue> pages_lues(const std::filesystem::path& pdf) {
  auto pages = knowledge::caracteres_des_pages(pdf);
  if (!pages) {
    ADD_FAILURE() << pages.erreur().message;
    return {};
  }
  return *pages;
}

// The characters of a page whose box lies within [bas, haut] vertically
// (their centre), in the engine's order, blanks and line ends left out.
inline std::vector<knowledge::domain::Caractere> visibles_entre(const knowledge::domain::PageLue& page, double bas,
                                                                double haut) {
  std::vector<knowledge::domain::Caractere> r;
  for (const auto& c : page.caracteres) {
    if (c.texte == " " || c.texte == "\u00A0" || c.texte == "\n" || c.texte == "\r") continue;
    const double milieu = (c.boite.bas + c.boite.haut) / 2.0;
    if (milieu >= bas && milieu <= haut) r.push_back(c);
  }
  return r;
}

// The characters joined, as they were read.
inline std::string jointes(const std::vector<knowledge::domain::Caractere>& caracteres) {
  std::string r;
  for (const auto& c : caracteres) r += c.texte;
  return r;
}

// A document style in a shipped family, of that genre.
inline documents::domain::StyleDocument style_d_essai(std::string genre = "report") {
  documents::domain::StyleDocument s;
  s.police = "Inter";
  s.police_titres = "Inter";
  s.genre = std::move(genre);
  return s;
}

// The default theme in a shipped family, so that every face embeds and reads back.
inline documents::domain::Theme theme_d_essai() {
  documents::domain::Theme t;
  t.police_titres = "Inter";
  t.police_corps = "Inter";
  return t;
}

// A rendered page at `echelle` pixels per point, read as colours at page coordinates.
class PageRendueDEssai {
 public:
  PageRendueDEssai(const std::filesystem::path& pdf, int numero, double echelle = 4.0) : echelle_(echelle) {
    const int cote = static_cast<int>(documents::adapters::HAUTEUR_A4 * echelle + 0.5);
    auto rendu = knowledge::rendu_de_page(pdf, numero, cote);
    if (!rendu) {
      ADD_FAILURE() << rendu.erreur().message;
      return;
    }
    image_ = std::move(*rendu);
    echelle_ = static_cast<double>(image_.hauteur) / documents::adapters::HAUTEUR_A4;
  }
  // Channels 0 to 255 of the pixel at (x, y) points, y upwards.
  std::array<int, 3> pixel(double x, double y) const {
    const int px = std::clamp(static_cast<int>(x * echelle_), 0, std::max(0, image_.largeur - 1));
    const int py = std::clamp(static_cast<int>((documents::adapters::HAUTEUR_A4 - y) * echelle_), 0,
                              std::max(0, image_.hauteur - 1));
    const std::size_t i = (static_cast<std::size_t>(py) * static_cast<std::size_t>(image_.largeur) +
                           static_cast<std::size_t>(px)) * 3;
    if (i + 2 >= image_.pixels.size()) return {255, 255, 255};
    return {image_.pixels[i], image_.pixels[i + 1], image_.pixels[i + 2]};
  }

  // The ink of a glyph drawn in the box: of its pixels, the one farthest from
  // the ground it lies on (a stroke's full-coverage pixel).
  std::array<int, 3> encre(const knowledge::domain::Boite& boite, const std::array<int, 3>& fond) const {
    std::array<int, 3> loin = fond;
    int ecart_max = -1;
    const double pas = 1.0 / echelle_;
    for (double y = boite.bas; y <= boite.haut; y += pas)
      for (double x = boite.gauche; x <= boite.droite; x += pas) {
        const auto p = pixel(x, y);
        const int ecart = std::abs(p[0] - fond[0]) + std::abs(p[1] - fond[1]) + std::abs(p[2] - fond[2]);
        if (ecart > ecart_max) {
          ecart_max = ecart;
          loin = p;
        }
      }
    return loin;
  }

 private:
  double echelle_;
  knowledge::domain::ImageRgb image_;
};

using Canaux = std::array<int, 3>;
inline constexpr Canaux BLANC_RGB{255, 255, 255};

// A "#RRGGBB" colour's channels.
inline std::array<int, 3> canaux(std::string_view couleur) {
  const auto c = [&](std::size_t i) { return std::stoi(std::string(couleur.substr(i, 2)), nullptr, 16); };
  return {c(1), c(3), c(5)};
}

// True when two colours differ by at most `ecart` on each channel.
inline bool proches(const std::array<int, 3>& a, const std::array<int, 3>& b, int ecart = 6) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(a[i] - b[i]) > ecart) return false;
  return true;
}

// Copies each page of the PDF as a PNG into $ORVALIN_CAPTURES, when it is set.
inline void capturer(const std::filesystem::path& pdf, const std::string& nom) {
  const char* dossier = std::getenv("ORVALIN_CAPTURES");
  if (dossier == nullptr || *dossier == '\0') return;
  auto n = knowledge::nombre_de_pages(pdf);
  if (!n) return;
  std::vector<int> numeros;
  for (int i = 1; i <= *n; ++i) numeros.push_back(i);
  auto pages = knowledge::pages_rendues(pdf, numeros);
  if (!pages) return;
  // File names in plain ASCII: any other character becomes a hyphen.
  std::string fichier;
  for (const unsigned char c : nom) fichier += std::isalnum(c) != 0 || c == '-' ? static_cast<char>(c) : '-';
  std::filesystem::create_directories(dossier);
  for (const auto& p : *pages)
    ecrire_fichier(std::filesystem::path(dossier) / (fichier + "-" + std::to_string(p.numero) + ".png"), p.png);
}

}  // namespace orvalin::tests
