// The PDF layout measure over documents drawn here with Cairo or written as
// PDF text: the pages sampled, what the characters, shapes and renders give,
// the Part's edge cases, and hostile or broken files under the deadline.

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "documents/adapters/moteur_en_processus.hpp"
#include "documents/documents.hpp"
#include "knowledge/knowledge.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/pdf_d_essai.hpp"
#include "support/pdf_en_texte.hpp"

namespace {

namespace fs = std::filesystem;
namespace mp = orvalin::documents::mesure_pdf;
namespace application = orvalin::documents::application;
using orvalin::documents::copie::Mesures;
using orvalin::documents::copie::Rectangle;
using orvalin::tests::A4_HAUTEUR;
using orvalin::tests::A4_LARGEUR;
using orvalin::tests::DossierTemporaire;
using orvalin::tests::ecrire_fichier;
using orvalin::tests::flux;
using orvalin::tests::PageDEssai;
using orvalin::tests::pdf_d_essai;
using orvalin::tests::pdf_ecrit;

// --- PDFs written as text -----------------------------------------------------------

// One page of `contenu`, with the form XObjects `formes` (objects 5 onwards, /X0, /X1…) and a font /F1 whose
// descriptor has the given flags.
std::string pdf_d_une_page(const std::string& contenu, const std::vector<std::string>& formes = {}, int drapeaux = 32,
                           double largeur = 595, double hauteur = 842) {
  std::string ressources = "/Font << /F1 4 0 R >> /XObject <<";
  for (std::size_t i = 0; i < formes.size(); ++i)
    ressources += " /X" + std::to_string(i) + " " + std::to_string(5 + i) + " 0 R";
  ressources += " >>";
  std::vector<std::string> objets{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(largeur) + " " +
                                      std::to_string(hauteur) + "] /Resources << " + ressources + " >> /Contents " +
                                      std::to_string(5 + formes.size()) + " 0 R >>",
                                  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FontDescriptor " +
                                      std::to_string(6 + formes.size()) + " 0 R >>"};
  for (const auto& forme : formes) objets.push_back(forme);
  objets.push_back(flux("", contenu));
  objets.push_back("<< /Type /FontDescriptor /FontName /Helvetica /Flags " + std::to_string(drapeaux) +
                   " /FontBBox [0 0 1000 1000] /ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 >>");
  return pdf_ecrit(objets);
}

// A form that paints /X{n} ten times: the forms nest, each ten times the cost of the one inside.
std::string forme(const std::string& contenu, int suivante) {
  std::string ressources = suivante < 0 ? ""
                                        : "/Resources << /XObject << /X" + std::to_string(suivante) + " " +
                                              std::to_string(5 + suivante) + " 0 R >> >>";
  return flux("/Type /XObject /Subtype /Form /BBox [0 0 595 842] " + ressources, contenu);
}

// --- PDFs drawn with Cairo ----------------------------------------------------------------

void texte(cairo_t* cr, double x, double y, const std::string& t, double taille, double r = 0, double v = 0,
           double b = 0) {
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, taille);
  cairo_set_source_rgb(cr, r, v, b);
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, t.c_str());
}

void aplat(cairo_t* cr, double x, double y, double l, double h, double r, double v, double b, double a = 1) {
  cairo_set_source_rgba(cr, r, v, b, a);
  cairo_rectangle(cr, x, y, l, h);
  cairo_fill(cr);
}

// `lignes` lines of ragged body text at 10 pt from the left margin, starting at `y`.
void corps(cairo_t* cr, int lignes, double gauche = 72, double y = 120) {
  const char* fins[] = {"", " et suivants", " selon le planning du lot", " a", " avec reserve de la maitrise d'oeuvre"};
  for (int i = 0; i < lignes; ++i)
    texte(cr, gauche, y + 14 * i, std::string("Le lot menuiseries exterieures est prevu") + fins[i % 5], 10);
}

PageDEssai page(std::function<void(cairo_t*)> dessin, double largeur = A4_LARGEUR, double hauteur = A4_HAUTEUR) {
  return PageDEssai{std::move(dessin), largeur, hauteur};
}

fs::path ecrire(const DossierTemporaire& dossier, const std::string& nom, const std::string& octets) {
  const auto chemin = dossier / nom;
  ecrire_fichier(chemin, octets);
  return chemin;
}

Mesures mesurer(const fs::path& chemin) {
  auto m = mp::mesurer_le_pdf(chemin);
  EXPECT_TRUE(m.ok()) << (m.ok() ? "" : m.erreur().message);
  return m.ok() ? *m : Mesures{};
}

bool contient(const std::vector<std::string>& v, const std::string& cle) {
  return std::find(v.begin(), v.end(), cle) != v.end();
}

// --- Tests -----------------------------------------------------------------------------------

TEST(MesurePdf, echantillonne_la_premiere_page_et_douze_pages_de_contenu) {
  struct Cas {
    int pages;
    std::vector<int> indices;
  };
  const Cas cas[] = {
      {0, {}},
      {1, {0}},
      {2, {0, 1}},
      {3, {0, 1, 2}},
      {13, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {100, {0, 1, 10, 19, 28, 37, 46, 54, 63, 72, 81, 90, 99}},
  };
  for (const auto& c : cas) EXPECT_EQ(mp::pages_echantillonnees(c.pages), c.indices) << c.pages;
  const auto longues = mp::pages_echantillonnees(10'000);
  ASSERT_EQ(longues.size(), 13u);
  EXPECT_EQ(longues.back(), 9'999);
}

TEST(MesurePdf, un_rapport_donne_son_corps_ses_titres_ses_marges_et_sa_couverture) {
  DossierTemporaire dossier;
  std::vector<PageDEssai> pages{page([](cairo_t* cr) {
    aplat(cr, 0, 0, A4_LARGEUR, 260, 0.12, 0.31, 0.47);
    texte(cr, 72, 180, "Rapport de visite", 30, 1, 1, 1);
  })};
  for (int p = 0; p < 3; ++p)
    pages.push_back(page([](cairo_t* cr) {
      texte(cr, 72, 90, "1. Lot menuiseries", 18, 0.12, 0.31, 0.47);
      corps(cr, 40);
      // A tinted callout with a bar along its left edge.
      aplat(cr, 72, 700, 450, 60, 0.9, 0.94, 0.98);
      aplat(cr, 72, 700, 4, 60, 0.12, 0.31, 0.47);
    }));
  const Mesures m = mesurer(ecrire(dossier, "rapport.pdf", pdf_d_essai(pages)));
  EXPECT_EQ(m.format, "pdf");
  ASSERT_FALSE(m.trace.empty());
  EXPECT_EQ(m.trace.front(), "lu : rapport.pdf (PDF)");
  EXPECT_EQ(m.trace[1].rfind("mesuré : 4 pages, tailles 10,0 (", 0), 0u) << m.trace[1];
  EXPECT_EQ(m.taille_corps, 10.0);
  EXPECT_EQ(m.police_corps, "DejaVuSans");
  EXPECT_EQ(m.couleur_titres, "#1F4F78");
  ASSERT_FALSE(m.couleurs_du_texte.empty());
  EXPECT_EQ(m.couleurs_du_texte.front().first, "#000000");
  ASSERT_TRUE(m.marge_gauche.has_value());
  EXPECT_NEAR(*m.marge_gauche, 2.54, 0.05);
  EXPECT_EQ(m.encadres, "barre");
  ASSERT_TRUE(m.couverture.has_value());
  ASSERT_FALSE(m.couverture->aplats.empty());
  EXPECT_EQ(m.couverture->aplats.front().couleur, "#1F4F78");
  EXPECT_EQ(m.couverture->alignement_du_titre, "gauche");
  ASSERT_FALSE(m.blocs.empty());
  EXPECT_TRUE(m.hors_vocabulaire.empty()) << m.hors_vocabulaire.front();
  ASSERT_FALSE(m.couleurs.empty());
  EXPECT_EQ(m.couleurs.front().first, "#1F4F78");
}

PageDEssai lignes_de_texte(int lignes, double taille, double gauche = 72, double largeur = A4_LARGEUR,
                           double hauteur = A4_HAUTEUR) {
  return page(
      [=](cairo_t* cr) {
        for (int i = 0; i < lignes; ++i)
          texte(cr, gauche, 100 + 1.4 * taille * i,
                "Le lot menuiseries est prevu au planning, ligne " + std::to_string(i), taille);
      },
      largeur, hauteur);
}

// A later page whose four corners show a colour.
PageDEssai sur_un_fond(double r, double v, double b) {
  return page([=](cairo_t* cr) {
    aplat(cr, 0, 0, A4_LARGEUR, A4_HAUTEUR, r, v, b);
    corps(cr, 5);
  });
}

TEST(MesurePdf, cas_limites_du_format_du_texte_et_du_fond) {
  DossierTemporaire dossier;
  const PageDEssai beige = sur_un_fond(0.96, 0.93, 0.86);
  const PageDEssai blanche = sur_un_fond(1, 1, 1);
  struct Cas {
    const char* nom;
    std::vector<PageDEssai> pages;
    std::function<void(const Mesures&)> verifier;
  };
  const Cas cas[] = {
      {"a4.pdf",
       {lignes_de_texte(10, 10)},
       [](const Mesures& m) { EXPECT_FALSE(contient(m.hors_vocabulaire, "format-de-page")); }},
      {"lettre.pdf",
       {lignes_de_texte(10, 10, 72, 612, 792)},
       [](const Mesures& m) { EXPECT_FALSE(contient(m.hors_vocabulaire, "format-de-page")); }},
      {"paysage.pdf",
       {lignes_de_texte(10, 10, 72, A4_HAUTEUR, A4_LARGEUR)},
       [](const Mesures& m) { EXPECT_TRUE(contient(m.hors_vocabulaire, "format-de-page")); }},
      {"a4_elargi.pdf",
       {lignes_de_texte(10, 10, 72, A4_LARGEUR + 13, A4_HAUTEUR)},
       [](const Mesures& m) { EXPECT_TRUE(contient(m.hors_vocabulaire, "format-de-page")); }},
      // A body measured at 18 pt is not reported; one of 11 pt is.
      {"corps_18.pdf", {lignes_de_texte(10, 18)}, [](const Mesures& m) { EXPECT_FALSE(m.taille_corps); }},
      {"corps_11.pdf", {lignes_de_texte(10, 11)}, [](const Mesures& m) { EXPECT_EQ(m.taille_corps, 11.0); }},
      // Fewer than 30 long lines give no margins; 40 lines at 72 pt give 2.54 cm.
      {"29_lignes.pdf", {lignes_de_texte(29, 10)}, [](const Mesures& m) { EXPECT_FALSE(m.marge_gauche); }},
      {"40_lignes.pdf",
       {lignes_de_texte(40, 10)},
       [](const Mesures& m) {
         ASSERT_TRUE(m.marge_gauche);
         EXPECT_NEAR(*m.marge_gauche, 2.54, 0.01);
       }},
      // A measured margin of 0.8 cm is dropped.
      {"marge_08.pdf",
       {lignes_de_texte(40, 10, 0.8 * 72 / 2.54)},
       [](const Mesures& m) { EXPECT_FALSE(m.marge_gauche); }},
      // A one-page document: the page is the content and the cover candidate, no later-page measure.
      {"une_page.pdf",
       {beige},
       [](const Mesures& m) {
         EXPECT_TRUE(m.teintes.empty());
         EXPECT_FALSE(m.sol);
         EXPECT_TRUE(m.blocs.empty());
         EXPECT_FALSE(m.encadres);
         EXPECT_FALSE(m.tableaux);
         EXPECT_EQ(m.taille_corps, 10.0);
       }},
      // The later pages' four corners: beige on all gives the background, white or on half the pages none.
      {"beige.pdf",
       {lignes_de_texte(5, 10), beige, beige, beige},
       [](const Mesures& m) { EXPECT_EQ(m.sol, "#F5EDDB"); }},
      {"blanc.pdf", {lignes_de_texte(5, 10), blanche, blanche}, [](const Mesures& m) { EXPECT_FALSE(m.sol); }},
      {"moitie.pdf", {lignes_de_texte(5, 10), beige, blanche}, [](const Mesures& m) { EXPECT_FALSE(m.sol); }},
      // A first page of 601 characters is never a cover; a short one with a large title is.
      {"601.pdf",
       {page([](cairo_t* cr) {
          // 5 + 5 × 100 + 96 = 601 characters.
          texte(cr, 72, 100, "Titre", 40);
          for (int i = 0; i < 6; ++i) texte(cr, 72, 200 + 10 * i, std::string(i < 5 ? 100 : 96, 'x'), 4);
        }),
        lignes_de_texte(10, 10)},
       [](const Mesures& m) { EXPECT_FALSE(m.couverture); }},
      {"centre.pdf",
       {page([](cairo_t* cr) {
          cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
          cairo_set_font_size(cr, 30);
          cairo_text_extents_t e;
          cairo_text_extents(cr, "Titre centre", &e);
          texte(cr, (A4_LARGEUR - e.x_advance) / 2, 300, "Titre centre", 30);
        }),
        lignes_de_texte(10, 10)},
       [](const Mesures& m) {
         ASSERT_TRUE(m.couverture);
         EXPECT_EQ(m.couverture->alignement_du_titre, "centre");
       }},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    c.verifier(mesurer(ecrire(dossier, c.nom, pdf_d_essai(c.pages))));
  }
}

// A tinted block from 400 to 500 pt with a rule along each side, `au_dela` points longer than the block.
void bloc_borde(cairo_t* cr, double au_dela) {
  corps(cr, 5);
  aplat(cr, 100, 400, 300, 100, 0.9, 0.94, 0.9);
  cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
  cairo_set_line_width(cr, 0.75);
  for (const double x : {100.0, 400.0}) {
    cairo_move_to(cr, x, 400);
    cairo_line_to(cr, x, 500 + au_dela);
    cairo_stroke(cr);
  }
}

TEST(MesurePdf, formes_vues_au_rendu) {
  DossierTemporaire dossier;
  const auto une = page([](cairo_t* cr) { texte(cr, 72, 100, "Titre", 30); });
  struct Cas {
    const char* nom;
    std::function<void(cairo_t*)> dessin;
    std::function<void(const Mesures&)> verifier;
  };
  const Cas cas[] = {
      // A shape the file paints with a gradient counts as one and takes its dominant colour.
      {"degrade.pdf",
       [](cairo_t* cr) {
         corps(cr, 5);
         orvalin::tests::aplat_en_degrade(cr, 72, 400, 450, 150);
       },
       [](const Mesures& m) {
         EXPECT_TRUE(contient(m.hors_vocabulaire, "degrade"));
         EXPECT_TRUE(std::any_of(m.trace.begin(), m.trace.end(),
                                 [](const std::string& l) { return l == "mesuré : encadrés plein, dégradés 1"; }));
       }},
      // A white card on a light blue ground, a coloured rectangle under it: its rim is that colour.
      {"carte.pdf",
       [](cairo_t* cr) {
         aplat(cr, 0, 0, A4_LARGEUR, A4_HAUTEUR, 0.88, 0.93, 0.98);
         corps(cr, 5);
         aplat(cr, 100, 400, 300, 150, 0.8, 0.2, 0.6);
         aplat(cr, 100, 400, 300, 150, 1, 1, 1);
       },
       [](const Mesures& m) {
         ASSERT_EQ(m.blocs.size(), 1u);
         EXPECT_EQ(m.blocs.front().carte, "#CC3399");
         EXPECT_EQ(m.blocs.front().visible, "#FFFFFF");
       }},
      // A rounded rectangle gives its radius; an opaque block over a translucent wider one is shadowed.
      {"arrondi.pdf",
       [](cairo_t* cr) {
         corps(cr, 5);
         aplat(cr, 96, 396, 310, 160, 0.3, 0.3, 0.3, 0.6);
         const double x = 100, y = 400, l = 300, h = 150, r = 8;
         cairo_new_path(cr);
         cairo_arc(cr, x + l - r, y + r, r, -M_PI / 2, 0);
         cairo_arc(cr, x + l - r, y + h - r, r, 0, M_PI / 2);
         cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
         cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
         cairo_close_path(cr);
         cairo_set_source_rgb(cr, 0.85, 0.92, 0.85);
         cairo_fill(cr);
       },
       [](const Mesures& m) {
         const auto bloc = std::find_if(m.blocs.begin(), m.blocs.end(), [](const Rectangle& r) { return r.rayon > 0; });
         ASSERT_NE(bloc, m.blocs.end());
         // The corner's Bézier control points lie on the edges: the measure reads
         // 8 × (1 − 0.5523) of a quarter circle of radius 8.
         EXPECT_NEAR(bloc->rayon, 3.58, 0.3);
         EXPECT_TRUE(bloc->ombre);
         EXPECT_EQ(m.encadres, "doux");
       }},
      // Four coloured circles are decorative shapes.
      {"cercles.pdf",
       [](cairo_t* cr) {
         corps(cr, 5);
         for (int i = 0; i < 4; ++i) {
           cairo_arc(cr, 130 + 110 * i, 600, 50, 0, 2 * M_PI);
           cairo_set_source_rgb(cr, 0.9, 0.2, 0.3);
           cairo_fill(cr);
         }
       },
       [](const Mesures& m) { EXPECT_TRUE(contient(m.hors_vocabulaire, "formes-decoratives")); }},
      // Two header bands drawn cell by cell make a full table.
      {"en_tetes.pdf",
       [](cairo_t* cr) {
         corps(cr, 5);
         for (const double y : {300.0, 500.0})
           for (int i = 0; i < 4; ++i) aplat(cr, 72 + 112 * i, y, 110, 20, 0.1, 0.2, 0.5);
       },
       [](const Mesures& m) { EXPECT_EQ(m.tableaux, "plein"); }},
      // A bordered callout whose side rules stop at its bottom is a callout; the
      // same block with its two rules running on below it is a table cell.
      {"encadre_borde.pdf", [](cairo_t* cr) { bloc_borde(cr, 0); },
       [](const Mesures& m) {
         ASSERT_EQ(m.blocs.size(), 1u);
         EXPECT_LT(orvalin::documents::copie::ecart(m.blocs.front().visible, "#E6F0E6"), 2.0);
       }},
      {"cellule.pdf", [](cairo_t* cr) { bloc_borde(cr, 30); },
       [](const Mesures& m) { EXPECT_TRUE(m.blocs.empty()); }},
      // Six rules across the page make ruled tables.
      {"filets.pdf",
       [](cairo_t* cr) {
         corps(cr, 5);
         cairo_set_line_width(cr, 0.5);
         cairo_set_source_rgb(cr, 0, 0, 0);
         for (int i = 0; i < 6; ++i) {
           cairo_move_to(cr, 72, 400 + 20 * i);
           cairo_line_to(cr, 522, 400 + 20 * i);
           cairo_stroke(cr);
         }
       },
       [](const Mesures& m) { EXPECT_EQ(m.tableaux, "filets"); }},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    c.verifier(mesurer(ecrire(dossier, c.nom, pdf_d_essai({une, page(c.dessin)}))));
  }
}

TEST(MesurePdf, drapeaux_de_la_police) {
  DossierTemporaire dossier;
  const std::string lignes = [] {
    std::string t = "BT /F1 10 Tf ";
    for (int i = 0; i < 3; ++i) t += "1 0 0 1 72 " + std::to_string(700 - 14 * i) + " Tm (Lettres calligraphiques) Tj ";
    return t + "ET";
  }();
  struct Cas {
    int drapeaux;
    std::optional<std::string> indice;
    bool decorative;
  };
  const Cas cas[] = {{32, std::nullopt, false},
                     {8 | 32, "manuscrite", true},
                     {1, "chasse_fixe", false},
                     {2 | 32, "empattements", false},
                     {1 | 2, "chasse_fixe", false}};
  for (const auto& c : cas) {
    SCOPED_TRACE(c.drapeaux);
    const Mesures m = mesurer(ecrire(dossier, "drapeaux.pdf", pdf_d_une_page(lignes, {}, c.drapeaux)));
    EXPECT_EQ(m.police_corps, "Helvetica");
    EXPECT_EQ(m.indice_corps, c.indice);
    EXPECT_EQ(contient(m.hors_vocabulaire, "police-decorative"), c.decorative);
  }
}

TEST(MesurePdf, fichiers_hostiles_ou_abimes) {
  DossierTemporaire dossier;
  const std::string rouge = "0.8 0.2 0.2 rg 100 100 300 300 re f";
  // Forms nested 50 deep, each painting the next once: read to the bottom.
  std::vector<std::string> profondes;
  for (int i = 0; i < 50; ++i) profondes.push_back(forme(i == 0 ? rouge : "/X" + std::to_string(i - 1) + " Do", i - 1));
  struct Cas {
    const char* nom;
    std::string octets;
    std::function<void(const orvalin::commun::Resultat<Mesures>&)> verifier;
  };
  const auto refuse = [](std::string message) {
    return [message](const orvalin::commun::Resultat<Mesures>& m) {
      ASSERT_FALSE(m.ok());
      EXPECT_EQ(m.erreur().message, message);
    };
  };
  const Cas cas[] = {
      {"chiffre.pdf", orvalin::tests::pdf_chiffre(pdf_d_essai({lignes_de_texte(3, 10)})), refuse("document chiffré")},
      {"abime.pdf", "%PDF-1.7 rien d'autre", refuse("document endommagé")},
      {"lettre.odt", pdf_d_essai({lignes_de_texte(3, 10)}), refuse("format non pris en charge")},
      {"immense.pdf",
       pdf_d_essai({lignes_de_texte(40, 10, 72, 14'400, 14'400), lignes_de_texte(40, 10, 72, 14'400, 14'400)}),
       [](const orvalin::commun::Resultat<Mesures>& m) {
         ASSERT_TRUE(m.ok()) << m.erreur().message;
         EXPECT_TRUE(contient(m->hors_vocabulaire, "format-de-page"));
         EXPECT_EQ(m->taille_corps, 10.0);
       }},
      {"dix_mille.pdf", orvalin::tests::pages_partagees(10'000, "0 0 1 rg 72 72 100 100 re f"),
       [](const orvalin::commun::Resultat<Mesures>& m) {
         ASSERT_TRUE(m.ok()) << m.erreur().message;
         ASSERT_GE(m->trace.size(), 2u);
         EXPECT_EQ(m->trace[1], "mesuré : 10000 pages, tailles aucun");
         ASSERT_FALSE(m->couleurs.empty());
         EXPECT_EQ(m->couleurs.front().first, "#0000FF");
       }},
      {"profondes.pdf", pdf_d_une_page("/X49 Do", profondes),
       [](const orvalin::commun::Resultat<Mesures>& m) {
         ASSERT_TRUE(m.ok()) << m.erreur().message;
         ASSERT_FALSE(m->couleurs.empty());
         EXPECT_EQ(m->couleurs.front().first, "#CC3333");
       }},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    c.verifier(mp::mesurer_le_pdf(ecrire(dossier, c.nom, c.octets)));
  }
  EXPECT_EQ(mp::mesurer_le_pdf(dossier / "absent.pdf").erreur().message, "fichier introuvable");
}

// A page whose content would take hours to play: forms nested nine deep, each
// painting the next ten times (10^9 fills).
std::string page_interminable() {
  std::vector<std::string> formes{forme("0.2 0.4 0.8 rg 10 10 50 50 re f", -1)};
  for (int i = 1; i < 9; ++i) {
    std::string dix;
    for (int k = 0; k < 10; ++k) dix += "/X" + std::to_string(i - 1) + " Do ";
    formes.push_back(forme(dix, i - 1));
  }
  return pdf_d_une_page("/X8 Do", formes);
}

TEST(MesurePdf, une_page_interminable_s_arrete_a_l_echeance_et_rend_le_verrou) {
  DossierTemporaire dossier;
  const auto chemin = ecrire(dossier, "interminable.pdf", page_interminable());
  const auto debut = std::chrono::steady_clock::now();
  const auto m = mp::mesurer_le_pdf(chemin, std::chrono::milliseconds(300));
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.erreur().message, "mesure arrêtée après 0,3 s");
  // Only tells a measure that stopped from one that played the page to its end.
  EXPECT_LT(std::chrono::steady_clock::now() - debut, std::chrono::minutes(2));
  // The engine's lock is free for another thread.
  auto libre = std::async(std::launch::async, [] {
    std::unique_lock verrou(orvalin::knowledge::VERROU_PDFIUM, std::try_to_lock);
    return verrou.owns_lock();
  });
  EXPECT_TRUE(libre.get());

  // The copy of that file is unreadable, in one line.
  auto moteur = orvalin::documents::adapters::moteur_en_processus();
  const auto copie =
      application::copier_la_mise_en_page(chemin, mp::mesures_de_mise_en_page(std::chrono::milliseconds(300)), *moteur);
  EXPECT_EQ(copie.trace, std::vector<std::string>{"lu : interminable.pdf ; illisible (mesure arrêtée après 0,3 s)"});
}

TEST(MesurePdf, la_copie_d_un_pdf_passe_par_sa_mesure) {
  DossierTemporaire dossier;
  std::vector<PageDEssai> pages{page([](cairo_t* cr) { texte(cr, 72, 100, "Titre", 30, 0.6, 0.2, 0.2); })};
  for (int i = 0; i < 2; ++i)
    pages.push_back(page([](cairo_t* cr) {
      texte(cr, 72, 90, "Chapitre", 18, 0.6, 0.2, 0.2);
      corps(cr, 40);
    }));
  auto moteur = orvalin::documents::adapters::moteur_en_processus();
  const auto copie = application::copier_la_mise_en_page(ecrire(dossier, "offre.PDF", pdf_d_essai(pages)),
                                                         mp::mesures_de_mise_en_page(), *moteur);
  ASSERT_FALSE(copie.trace.empty());
  EXPECT_EQ(copie.trace.front(), "lu : offre.PDF (PDF)");
  EXPECT_EQ(copie.style.couleur, "#993333");
  EXPECT_EQ(copie.style.taille_corps, 10.0);
  EXPECT_TRUE(std::any_of(copie.trace.begin(), copie.trace.end(),
                          [](const std::string& l) { return l == "décidé : couleur principale #993333"; }));
}

}  // namespace
