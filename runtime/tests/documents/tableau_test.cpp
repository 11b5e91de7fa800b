/*
 * Checks data tables by laying them out into real PDF pages and reading back what landed there.
 * The tests build a table, pass it with a frame to `rendre`, then compare the returned `Rendu`
 * with the table's own row heights and column widths. Positions come from character boxes found by
 * `boite_de`, row order from the labels that `rangees` writes and `etiquettes` reads, and fills
 * and rules from pixels looked up through `ImageDePage`. Coordinates are in points with y growing
 * upwards, so a higher row has the larger y.
 */
#include "documents/adapters/mise_en_page/tableau.hpp"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/canevas.hpp"
#include "documents/adapters/mise_en_page/paragraphe.hpp"
#include "documents/adapters/mise_en_page/tableau_de_donnees.hpp"
#include "documents/adapters/mise_en_page/tenu.hpp"
#include "documents/adapters/styles_de_paragraphe.hpp"
#include "documents/domain/couleurs.hpp"
#include "documents/domain/theme.hpp"
#include "documents/pose_en_pages.hpp"
#include "knowledge/knowledge.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/processus.hpp"

namespace {

using namespace orvalin::documents::adapters;
using orvalin::documents::domain::couleur_de;
using orvalin::documents::domain::Theme;
using orvalin::tests::BlocFixe;
using orvalin::tests::CadreDEssai;
using orvalin::tests::DossierTemporaire;
using orvalin::tests::Pose;
using orvalin::tests::poser_en_pages;
using LignesDuTableau = std::vector<std::vector<std::string>>;
using orvalin::knowledge::domain::Boite;
using orvalin::knowledge::domain::PageLue;

// The content frame of an A4 page: the usable height less the frame's insets.
CadreDEssai cadre_a4(const Theme& theme) {
  // The padding raises the foot once but is taken from the height twice, for the foot and the top.
  // Tests compute expected positions from these same fields, so frame and expectations move
  // together.
  return CadreDEssai{.x = marges(theme).first,
                     .bas = marge_bas() + PADDING_DU_CADRE,
                     .largeur = largeur_utile(theme),
                     .hauteur = hauteur_utile() - 2 * PADDING_DU_CADRE};
}

// What one layout gives back. `rendre` can return early, leaving the later fields empty, so tests
// assert the number of pages or images before indexing. `textes` and `pages` share their indices.
struct Rendu {
  Pose pose;
  std::vector<PageLue> pages;
  std::vector<std::string> textes;  // each page's characters, one after another
  std::vector<std::string> png;     // each page at DPI_D_ESSAI, when asked
};

// Used both to rasterise the pages and to convert points to pixels in `ImageDePage`; at 144 one
// point is exactly two pixels.
constexpr double DPI_D_ESSAI = 144.0;

// Lays the elements out in a temporary PDF, has it checked, then reads its characters and, if
// asked, its images into memory before the folder's owner goes out of scope. It uses EXPECT with
// explicit returns because the ASSERT macros need a function returning void.
Rendu rendre(const Elements& elements, const CadreDEssai& cadre, bool en_images = false) {
  DossierTemporaire dossier;
  const auto pdf = dossier / "tableau.pdf";
  Rendu rendu;
  {
    // The canvas lives in its own block, so it is finished and destroyed before the file is opened
    // by anything else.
    auto canevas = Canevas::pdf(pdf, LARGEUR_A4, HAUTEUR_A4);
    EXPECT_TRUE(canevas);
    if (!canevas) return rendu;
    // A refusal comes back inside the pose and does not stop the run: the file is still finished,
    // checked and read, which lets tests inspect `pose.refus` after a failed layout.
    rendu.pose = poser_en_pages(elements, *canevas, cadre);
    EXPECT_TRUE(canevas->terminer());
  }
  const auto verification = orvalin::tests::executer("/usr/bin/qpdf", {"--check", pdf.string()});
  EXPECT_EQ(verification.statut, 0) << verification.sortie << verification.erreur;
  auto pages = orvalin::knowledge::caracteres_des_pages(pdf);
  // The streamed error is evaluated only when the expectation fails, so `erreur()` is not called
  // on a successful result.
  EXPECT_TRUE(pages) << pages.erreur().message;
  if (!pages) return rendu;
  rendu.pages = *pages;
  if (en_images) {
    auto images = orvalin::knowledge::images_des_pages(pdf, DPI_D_ESSAI, 10);
    EXPECT_TRUE(images) << images.erreur().message;
    if (images)
      for (const auto& i : *images) rendu.png.push_back(i.png);
  }
  // Characters are joined in the order they are read, with nothing added between cells or lines,
  // so a search can match text that runs from one cell into the next.
  for (const PageLue& p : rendu.pages) {
    std::string t;
    for (const auto& c : p.caracteres) t += c.texte;
    rendu.textes.push_back(t);
  }
  return rendu;
}

// The boxes of the characters of the first occurrence of `mot` on the page.
std::optional<Boite> boite_de(const PageLue& page, const std::string& mot) {
  // The search runs on bytes, while a character may take several: `debuts[i]` holds the byte
  // offset where character i starts, which links a match in the joined text back to boxes.
  std::string texte;
  std::vector<std::size_t> debuts;
  for (const auto& c : page.caracteres) {
    debuts.push_back(texte.size());
    texte += c.texte;
  }
  const auto trouve = texte.find(mot);
  // Absent text gives an empty optional, so callers assert the result before using its edges.
  if (trouve == std::string::npos) return std::nullopt;
  std::optional<Boite> b;
  for (std::size_t i = 0; i < debuts.size(); ++i) {
    // Keeps characters starting in [trouve, trouve + size). For "€", three bytes in UTF-8, found
    // at offset 10, the range is 10 to 12 and one character falls in it.
    if (debuts[i] < trouve || debuts[i] >= trouve + mot.size()) continue;
    const Boite& c = page.caracteres[i].boite;
    // The first matching box seeds the union; starting from a zero box would drag the left and
    // bottom edges to 0.
    if (!b) b = c;
    b->gauche = std::min(b->gauche, c.gauche);
    b->bas = std::min(b->bas, c.bas);
    b->droite = std::max(b->droite, c.droite);
    b->haut = std::max(b->haut, c.haut);
  }
  return b;
}

// The row labels "R0001"… of a page's text, in order.
std::vector<int> etiquettes(const std::string& texte) {
  // Static, so the expression is compiled once. It takes exactly four digits after the R, which
  // limits usable labels to R9999; `stoi` then reads "0042" as 42.
  static const std::regex motif("R(\\d{4})");
  std::vector<int> n;
  for (auto it = std::sregex_iterator(texte.begin(), texte.end(), motif); it != std::sregex_iterator(); ++it)
    n.push_back(std::stoi((*it)[1].str()));
  return n;
}

LignesDuTableau rangees(int n, const std::vector<std::string>& entete = {"Désignation", "Quantité", "Montant"}) {
  // The header sits at index 0, so body row i is also at index i. Row 3 reads "R0003 fourniture",
  // "3", "75,00 €".
  LignesDuTableau lignes{entete};
  for (int i = 1; i <= n; ++i) {
    // "R%04d" needs six bytes with its terminator for up to four digits; eight bytes hold up to
    // six digits.
    char etiquette[8];
    std::snprintf(etiquette, sizeof etiquette, "R%04d", i);
    lignes.push_back({std::string(etiquette) + " fourniture", std::to_string(i), std::to_string(i * 25) + ",00 €"});
  }
  return lignes;
}

// A cell element that counts how often it is measured.
class Compte : public Element {
 public:
  // The counter is held by reference and must outlive the element; several cells may share one
  // counter.
  Compte(ElementPtr dedans, int& mesures) : dedans_(std::move(dedans)), mesures_(mesures) {}
  Taille envelopper(double largeur, double hauteur) override {
    // Counts each call whatever the size offered, including those made while drawing.
    ++mesures_;
    return dedans_->envelopper(largeur, hauteur);
  }
  void dessiner(Canevas& canevas, double x, double y) override { dedans_->dessiner(canevas, x, y); }
  std::string designation() const override { return dedans_->designation(); }

 private:
  ElementPtr dedans_;
  int& mesures_;
};

TEST(Tableau, l_entete_revient_sur_chaque_page_et_les_lignes_suivent_dans_l_ordre) {
  const Theme theme;
  const auto tableau = tableau_de_donnees(rangees(100), styles_de(theme), theme, true);
  const CadreDEssai cadre = cadre_a4(theme);
  const Rendu rendu = rendre({tableau}, cadre);
  ASSERT_TRUE(rendu.pose.refus.empty()) << rendu.pose.refus;
  ASSERT_EQ(rendu.pages.size(), static_cast<std::size_t>(rendu.pose.pages));
  ASSERT_GE(rendu.pages.size(), 3U);

  std::vector<int> toutes;
  const double ligne = tableau->hauteur_de_ligne(0);
  for (std::size_t p = 0; p < rendu.pages.size(); ++p) {
    const auto entete = boite_de(rendu.pages[p], "Désignation");
    ASSERT_TRUE(entete) << "page " << p + 1;
    const auto n = etiquettes(rendu.textes[p]);
    ASSERT_FALSE(n.empty()) << "page " << p + 1;
    // Labels of all pages are gathered in one list, so a row lost, repeated or moved at a page
    // break shows up in the comparison with 1 to 100.
    toutes.insert(toutes.end(), n.begin(), n.end());
    // The header is the page's first row: above every body row.
    const auto premiere = boite_de(
        rendu.pages[p], "R" + std::string(4 - std::to_string(n.front()).size(), '0') + std::to_string(n.front()));
    // The searched label is rebuilt with its leading zeros: 42 has two digits, so two zeros are
    // put before it, giving R0042.
    ASSERT_TRUE(premiere);
    EXPECT_GT(entete->bas, premiere->haut) << "page " << p + 1;
    // A full page is filled down to less than a row above the frame's foot.
    if (p + 1 < rendu.pages.size()) {
      char derniere[8];
      std::snprintf(derniere, sizeof derniere, "R%04d", n.back());
      // The gap is measured from the label's glyphs, not from the row's edge, so the cell's lower
      // inset counts in it; the bound is two row heights.
      EXPECT_LT(boite_de(rendu.pages[p], derniere)->bas - cadre.bas, 2 * ligne) << "page " << p + 1;
    }
  }
  std::vector<int> attendu(100);
  std::iota(attendu.begin(), attendu.end(), 1);
  EXPECT_EQ(toutes, attendu);
}

TEST(Tableau, sans_ligne_de_corps_l_entete_seule) {
  const Theme theme;
  const auto tableau = tableau_de_donnees(LignesDuTableau{{"Lot", "Montant"}}, styles_de(theme), theme, true);
  EXPECT_EQ(tableau->lignes_du_corps(), 0U);
  const double entete = tableau->envelopper(400, 800).hauteur;
  EXPECT_GT(entete, 0.0);
  EXPECT_EQ(tableau->disposition().largeurs.size(), 2U);
  // Nothing to split: a header never stands alone at a foot of page.
  EXPECT_TRUE(tableau->couper(400, entete / 2).empty());

  const Rendu rendu = rendre({tableau}, cadre_a4(theme));
  ASSERT_EQ(rendu.pages.size(), 1U);
  EXPECT_NE(rendu.textes[0].find("Lot"), std::string::npos);
  EXPECT_NE(rendu.textes[0].find("Montant"), std::string::npos);

  // A frame lower than the header: the refusal says so.
  CadreDEssai bas = cadre_a4(theme);
  // Half the header's height leaves no room for even the first row, and the layout must report
  // this in the pose.
  bas.hauteur = entete / 2;
  const Rendu refuse = rendre({tableau}, bas);
  EXPECT_NE(refuse.pose.refus.find("en-tête est plus haut qu’une page"), std::string::npos) << refuse.pose.refus;
}

TEST(Tableau, une_colonne_de_nombres_est_alignee_a_droite_entete_compris) {
  const Theme theme;
  // The column mixes amounts, a bracketed figure, a percentage and "n/a", and is still expected to
  // be treated as numeric as a whole.
  const auto tableau = tableau_de_donnees(LignesDuTableau{{"Montant"}, {"12 500 €"}, {"(1 200)"}, {"n/a"}, {"30 %"}},
                                          styles_de(theme), theme, true);
  const CadreDEssai cadre = cadre_a4(theme);
  ASSERT_EQ(tableau->disposition().largeurs.size(), 1U);
  EXPECT_NEAR(tableau->disposition().largeurs[0], cadre.largeur, 1e-6);
  const Rendu rendu = rendre({tableau}, cadre);
  ASSERT_EQ(rendu.pages.size(), 1U);
  // Right-aligned text ends at the frame's right edge less the cell's right inset.
  const double droite = cadre.x + cadre.largeur - tableau->disposition().retraits.droite;
  // Each string picks out the end of a different row, since the box's right edge depends on the
  // last characters.
  for (const std::string mot : {"Montant", "€", "200)", "n/a", "%"}) {
    const auto b = boite_de(rendu.pages[0], mot);
    ASSERT_TRUE(b) << mot;
    EXPECT_NEAR(b->droite, droite, 1.5) << mot;
  }
}

TEST(Tableau, quarante_colonnes_restent_chacune_dans_sa_colonne) {
  const Theme theme;
  // 26 capitals and 14 small letters make 40 distinct signs. Being distinct, and absent from the
  // body, they let `boite_de` find the right header cell by its single letter.
  const std::string signes = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";
  LignesDuTableau lignes(3);
  for (const char s : signes) {
    lignes[0].push_back(std::string(1, s));
    lignes[1].push_back("7");
    lignes[2].push_back("7");
  }
  const auto tableau = tableau_de_donnees(lignes, styles_de(theme), theme, true);
  const auto& largeurs = tableau->disposition().largeurs;
  ASSERT_EQ(largeurs.size(), 40U);
  const CadreDEssai cadre = cadre_a4(theme);
  EXPECT_NEAR(std::accumulate(largeurs.begin(), largeurs.end(), 0.0), cadre.largeur, 1e-6);

  const Rendu rendu = rendre({tableau}, cadre);
  ASSERT_EQ(rendu.pages.size(), 1U);
  // Walks the left edge of each column by adding up the widths, with half a point of tolerance on
  // both sides.
  double gauche = cadre.x;
  for (std::size_t c = 0; c < 40; ++c) {
    const auto b = boite_de(rendu.pages[0], std::string(1, signes[c]));
    ASSERT_TRUE(b) << signes[c];
    EXPECT_GE(b->gauche, gauche - 0.5) << signes[c];
    EXPECT_LE(b->droite, gauche + largeurs[c] + 0.5) << signes[c];
    gauche += largeurs[c];
  }
  // Two body rows of 40 cells hold one "7" each and the header has none, so 80 means no cell was
  // lost or drawn twice.
  EXPECT_EQ(std::count(rendu.textes[0].begin(), rendu.textes[0].end(), '7'), 80);
}

TEST(Tableau, deux_mille_lignes_mesurees_une_fois) {
  const Theme theme;
  const FeuilleDeStyles styles = styles_de(theme);
  const CadreDEssai cadre = cadre_a4(theme);
  int mesures_du_corps = 0;
  int mesures_de_l_entete = 0;
  std::vector<LigneDeTableau> lignes;
  // Builds cells by hand around a `Compte`, passing the counter by reference so that header and
  // body are counted apart.
  const auto case_de = [&](const std::string& texte, const char* style, int& compte) {
    return CaseDeTableau{{std::make_shared<Compte>(std::make_shared<ElementParagraphe>(texte, styles[style]), compte)},
                         std::nullopt};
  };
  lignes.push_back(
      {{case_de("Désignation", "entete", mesures_de_l_entete), case_de("Prix", "entete", mesures_de_l_entete)},
       std::nullopt,
       std::nullopt});
  for (const auto& r : rangees(2000)) {
    // `rangees` puts its own header first; it is skipped because a counted header was already
    // added above.
    if (r[0] == "Désignation") continue;
    lignes.push_back({{case_de(r[0], "cellule", mesures_du_corps), case_de(r[2], "cellule", mesures_du_corps)},
                      std::nullopt,
                      std::nullopt});
  }
  DispositionDeTableau disposition;
  disposition.largeurs = {cadre.largeur * 0.7, cadre.largeur * 0.3};
  const auto tableau = std::make_shared<TableauDeDonnees>(std::move(lignes), disposition, 1, "le tableau « Long »");

  const Rendu rendu = rendre({tableau}, cadre);
  ASSERT_TRUE(rendu.pose.refus.empty()) << rendu.pose.refus;
  std::vector<int> toutes;
  for (std::size_t p = 0; p < rendu.textes.size(); ++p) {
    EXPECT_NE(rendu.textes[p].find("Désignation"), std::string::npos) << "page " << p + 1;
    const auto n = etiquettes(rendu.textes[p]);
    toutes.insert(toutes.end(), n.begin(), n.end());
  }
  ASSERT_EQ(toutes.size(), 2000U);
  EXPECT_TRUE(std::is_sorted(toutes.begin(), toutes.end()));
  // Each body cell measured once and once more when drawn, whatever the pages;
  // the header once, then once per page it is drawn on.
  EXPECT_EQ(mesures_du_corps, 2 * 2 * 2000);
  // The leading 2 is the two cells of a row. The body total is thus 8000, and a header drawn on 50
  // pages would give 2 × 51 = 102.
  EXPECT_EQ(mesures_de_l_entete, 2 * (1 + rendu.pose.pages));
}

TEST(Tableau, neuf_lignes_devant_la_place_de_sept_se_coupent_six_et_trois) {
  const Theme theme;
  const auto tableau = tableau_de_donnees(rangees(9), styles_de(theme), theme, true);
  const CadreDEssai cadre = cadre_a4(theme);
  // The block leaves room for the header, seven rows and one point of slack against rounding.
  // Filling it would leave two rows for the next page; the expected cut holds one back, giving six
  // and three.
  const double sept = tableau->hauteur_d_entete() + 7 * tableau->hauteur_de_ligne(0) + 1.0;
  const Rendu rendu = rendre({std::make_shared<BlocFixe>(cadre.hauteur - sept), tableau}, cadre);
  ASSERT_TRUE(rendu.pose.refus.empty()) << rendu.pose.refus;
  ASSERT_EQ(rendu.pages.size(), 2U);
  EXPECT_EQ(etiquettes(rendu.textes[0]), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(etiquettes(rendu.textes[1]), (std::vector<int>{7, 8, 9}));
  for (const auto& t : rendu.textes) EXPECT_NE(t.find("Désignation"), std::string::npos);
}

// A page image read back, its pixels looked up at page coordinates (points, y upwards).
class ImageDePage {
 public:
  // Cairo decodes the whole stream during this call, so the local reading state and the string
  // need not outlive the constructor.
  explicit ImageDePage(const std::string& png) {
    struct Lecture {
      const std::string* octets;
      std::size_t lu = 0;
    } lecture{&png};
    surface_ = cairo_image_surface_create_from_png_stream(
        [](void* f, unsigned char* donnees, unsigned int longueur) {
          auto* l = static_cast<Lecture*>(f);
          // Cairo asks for an exact number of bytes, so a request past the end fails before
          // anything is copied, and the surface is left in an error state that `lue` reports.
          if (l->lu + longueur > l->octets->size()) return CAIRO_STATUS_READ_ERROR;
          std::copy_n(l->octets->data() + l->lu, longueur, donnees);
          l->lu += longueur;
          return CAIRO_STATUS_SUCCESS;
        },
        &lecture);
  }
  ~ImageDePage() { cairo_surface_destroy(surface_); }
  // The destructor releases the surface, so a copy would release it a second time.
  ImageDePage(const ImageDePage&) = delete;
  ImageDePage& operator=(const ImageDePage&) = delete;
  // To be checked before any pixel is read: `pixel` uses the surface's data without testing it.
  bool lue() const { return cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS; }

  // "#RRGGBB" of the pixel under the point.
  std::string couleur(double x, double y) const {
    const double echelle = DPI_D_ESSAI / 72.0;
    // Image rows run downwards from the top while y runs upwards, hence the subtraction: a point
    // 10 below the top edge falls on row 20.
    return pixel(static_cast<int>(x * echelle), static_cast<int>((HAUTEUR_A4 - y) * echelle));
  }

  // Whether anything but white is drawn on the pixel under the point or its neighbours.
  bool encre_autour(double x, double y) const {
    const double echelle = DPI_D_ESSAI / 72.0;
    const int px = static_cast<int>(x * echelle);
    const int py = static_cast<int>((HAUTEUR_A4 - y) * echelle);
    // Looks at a 3 by 3 block because a thin rule may land on either side of a pixel boundary.
    // There is no bounds check, so the point must lie at least one pixel inside the image.
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy)
        if (pixel(px + dx, py + dy) != "#FFFFFF") return true;
    return false;
  }

 private:
  std::string pixel(int px, int py) const {
    // Cairo requires a flush before its pixel memory is read directly.
    cairo_surface_flush(surface_);
    const unsigned char* d = cairo_image_surface_get_data(surface_);
    // Rows are `stride` bytes apart, which may exceed four bytes per pixel times the width. The
    // pixel is read as one native 32-bit value, so the shifts below find red, green and blue
    // whatever the byte order; the top byte is ignored.
    const auto pixel =
        *reinterpret_cast<const std::uint32_t*>(d + py * cairo_image_surface_get_stride(surface_) + px * 4);
    char texte[8];
    std::snprintf(texte, sizeof texte, "#%02X%02X%02X", (pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
    return texte;
  }

  cairo_surface_t* surface_ = nullptr;
};

TEST(Tableau, fonds_et_filets_dessines_par_variante) {
  // Points inside a cell's left inset, where no text is drawn, read on the page images.
  struct Cas {
    std::string variante;
    std::string entete;    // fill of the header row
    std::string corps[2];  // fills of the first two body rows
    std::string statut;    // the status cell, third body row
  };
  Theme theme;
  // Colours are compared as text with what `couleur` returns, so the theme's must be written as
  // "#RRGGBB" in capitals too.
  const std::vector<Cas> cas{
      {"plein", theme.primaire, {"#FFFFFF", theme.fond}, "#F8D7DA"},
      {"filets", "#FFFFFF", {"#FFFFFF", "#FFFFFF"}, "#F8D7DA"},
      {"aere", theme.fond, {"#FFFFFF", "#FFFFFF"}, "#F8D7DA"},
      {"grille", theme.fond, {"#FFFFFF", "#FFFFFF"}, "#F8D7DA"},
  };
  const LignesDuTableau lignes{{"Lot", "État", "Montant"},
                               {"Maçonnerie", "Conforme", "12 500 €"},
                               {"Charpente", "En cours", "8 200 €"},
                               {"Couverture", "Alerte", "3 100 €"},
                               {"Total", "", "23 800 €"}};
  // Body rows are numbered from zero without the header, so 3 is the "Total" row, matching r == 3
  // in the loop.
  const std::vector<std::size_t> totaux{3};
  const char* captures = std::getenv("ORVALIN_CAPTURES");
  for (const auto& c : cas) {
    // The variant is set before the styles and the table are built, because both are derived from
    // the theme on each turn.
    theme.tableaux = c.variante;
    const auto t = tableau_de_donnees(lignes, styles_de(theme), theme, true, std::nullopt, totaux);
    const CadreDEssai cadre = cadre_a4(theme);
    const Rendu rendu = rendre({t}, cadre, true);
    ASSERT_EQ(rendu.png.size(), 1U) << c.variante;
    if (captures) {
      std::filesystem::create_directories(captures);
      std::ofstream(std::filesystem::path(captures) / ("tableau_" + c.variante + ".png"), std::ios::binary)
          << rendu.png[0];
    }
    const ImageDePage image(rendu.png[0]);
    ASSERT_TRUE(image.lue()) << c.variante;
    const auto& largeurs = t->disposition().largeurs;
    const double x = cadre.x + 1.5;
    double haut = cadre.bas + cadre.hauteur;
    // Captures `haut` by reference, so it gives the middle of the current row as `haut` moves down
    // the table.
    const auto milieu = [&](double h) { return haut - h / 2; };
    EXPECT_EQ(image.couleur(x, milieu(t->hauteur_d_entete())), c.entete) << c.variante;
    haut -= t->hauteur_d_entete();
    for (std::size_t r = 0; r < 4; ++r) {
      const double h = t->hauteur_de_ligne(r);
      if (r < 2) {
        EXPECT_EQ(image.couleur(x, milieu(h)), c.corps[r]) << c.variante << " ligne " << r;
      }
      if (r == 2) {
        // Adding the first column's width moves the probe into the second column, at the same
        // distance from its left edge.
        EXPECT_EQ(image.couleur(x + largeurs[0], milieu(h)), c.statut) << c.variante;
      }
      // The total row's fill, and the primary rule along its top.
      if (r == 3) {
        EXPECT_EQ(image.couleur(x, milieu(h)), theme.fond) << c.variante;
        // Read exactly on the row's top edge: only a colour different from the fill is required,
        // which shows that something is drawn there.
        EXPECT_NE(image.couleur(x, haut), theme.fond) << c.variante;
      }
      // Moved last, once every probe of this row has used its top edge.
      haut -= h;
    }
  }
}

TEST(Tableau, les_paires_libelle_valeur_dessinees_par_variante) {
  Theme theme;
  const LignesDuTableau paires{{"Maître d’ouvrage", "Commune de Vienne"}, {"Délai", "4 mois"}, {"Lieu", "Vienne"}};
  const char* captures = std::getenv("ORVALIN_CAPTURES");
  for (const std::string variante : {"plein", "filets", "aere", "grille"}) {
    theme.tableaux = variante;
    // Without a header, body row 0 starts at the frame's top, so no header height enters the
    // positions below.
    const auto t = tableau_de_donnees(paires, styles_de(theme), theme, false);
    const CadreDEssai cadre = cadre_a4(theme);
    const Rendu rendu = rendre({t}, cadre, true);
    ASSERT_EQ(rendu.png.size(), 1U) << variante;
    if (captures)
      std::ofstream(std::filesystem::path(captures) / ("tableau_" + variante + "_sans_entete.png"), std::ios::binary)
          << rendu.png[0];
    const ImageDePage image(rendu.png[0]);
    ASSERT_TRUE(image.lue()) << variante;
    const double haut = cadre.bas + cadre.hauteur;
    const double milieu = haut - t->hauteur_de_ligne(0) / 2;
    const double libelles = cadre.x + 1.5;
    const double valeurs = cadre.x + t->disposition().largeurs[0] + 1.5;
    // The label column is filled but with the aired variant; the values never are.
    EXPECT_EQ(image.couleur(libelles, milieu), variante == "aere" ? "#FFFFFF" : theme.fond) << variante;
    EXPECT_EQ(image.couleur(valeurs, milieu), "#FFFFFF") << variante;
    // Above the values: the aired variant's accent rule, or the box's top edge
    // (all but `filets`); the box's right edge beside the values.
    EXPECT_EQ(image.encre_autour(valeurs + 40, haut), variante != "filets") << variante;
    // Only two variants close the box on the right; the probe sits on the frame's edge, halfway
    // down the first pair.
    EXPECT_EQ(image.encre_autour(cadre.x + cadre.largeur, milieu), variante == "plein" || variante == "grille")
        << variante;
  }
}

TEST(Tableau, une_ligne_plus_haute_qu_une_page_est_refusee_en_le_disant) {
  const Theme theme;
  std::string long_texte;
  // Enough distinct words to make the second body row taller than a whole page once wrapped in its
  // column.
  for (int i = 0; i < 1500; ++i) long_texte += "mot" + std::to_string(i) + " ";
  const auto tableau = tableau_de_donnees(LignesDuTableau{{"Tâche", "Détail"}, {"Pose", "court"}, {"Dépose", long_texte}},
                                          styles_de(theme), theme, true, std::nullopt, {}, "Planning");
  // The row is counted from 1 without the header, so "Dépose" is row 2, and the name comes from
  // the last argument given to the table. The message is compared in full.
  const std::string refus =
      "Le tableau « Planning » ne tient pas sur une page : sa ligne 2 est plus haute qu’une page. "
      "Raccourcissez le texte de ses cases.";
  EXPECT_EQ(rendre({tableau}, cadre_a4(theme)).pose.refus, refus);
  // Kept with its heading, the table is freed from the group and refused the same way.
  const FeuilleDeStyles styles = styles_de(theme);
  const auto groupe = std::make_shared<Tenu>(
      Elements{std::make_shared<ElementParagraphe>("Planning des travaux", styles["h2"]), tableau});
  EXPECT_EQ(rendre({groupe}, cadre_a4(theme)).pose.refus, refus);
}

}  // namespace
