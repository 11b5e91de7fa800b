// What the page visitor hears when it wants the shapes (font flags, fill
// alpha and transparency, path segments, shadings told once), and a document
// whose walks and renders stop at its stop check and stay stopped.

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "knowledge/knowledge.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/pdf_d_essai.hpp"
#include "support/pdf_en_texte.hpp"

namespace orvalin::knowledge {
namespace {

using tests::DossierTemporaire;

// Keeps a copy of each thing the visitor is told, so the lists can still be read after the visit.
// Nothing clears them: a second visit with the same object adds to what the first left.
class Formes final : public VisiteurDePage {
 public:
  bool veut_les_caracteres() const override { return true; }
  bool veut_les_formes() const override { return true; }
  void trace(const TraceDeFlux& t) override { traces.push_back(t); }
  void ombrage(const OmbrageDeFlux& o) override { ombrages.push_back(o); }
  void caractere(const CaractereDeFlux& c) override { caracteres.push_back(c); }
  std::vector<TraceDeFlux> traces;
  std::vector<OmbrageDeFlux> ombrages;
  std::vector<CaractereDeFlux> caracteres;
};

TEST(VisiteDesFormes, segments_transparence_et_ombrages) {
  DossierTemporaire dossier;
  const auto chemin = dossier / "formes.pdf";
  // The drawing order matters: the opaque circle is expected as traces[0], the rectangle at 60 %
  // as traces[1], and the gradient goes to ombrages instead.
  tests::ecrire_fichier(chemin, tests::pdf_d_essai({{[](cairo_t* cr) {
                          cairo_arc(cr, 200, 200, 50, 0, 2 * M_PI);
                          cairo_set_source_rgb(cr, 0.8, 0.2, 0.2);
                          cairo_fill(cr);
                          cairo_set_source_rgba(cr, 0.2, 0.2, 0.8, 0.6);
                          cairo_rectangle(cr, 100, 400, 200, 100);
                          cairo_fill(cr);
                          tests::aplat_en_degrade(cr, 100, 600, 400, 100);
                        }}}));
  auto session = ouvrir_pdf(chemin);
  ASSERT_TRUE(session.ok()) << session.erreur().message;
  Formes formes;
  ASSERT_TRUE((*session)->visiter(1, formes).ok());
  // Asserted, not just expected, because the lines below index both traces.
  ASSERT_EQ(formes.traces.size(), 2u);
  const auto& cercle = formes.traces[0];
  ASSERT_FALSE(cercle.segments.empty());
  EXPECT_EQ(cercle.segments.front().sorte, SorteDeSegment::DEPLACEMENT);
  // Each cubic curve is told as three BEZIER entries, so the count must divide by three. Twelve
  // entries make four curves, the least accepted for the full circle.
  int beziers = 0;
  for (const auto& s : cercle.segments) beziers += s.sorte == SorteDeSegment::BEZIER;
  EXPECT_GE(beziers, 12);
  EXPECT_EQ(beziers % 3, 0);
  EXPECT_FALSE(cercle.transparent);
  EXPECT_DOUBLE_EQ(cercle.opacite_du_remplissage, 1.0);
  const auto& voile = formes.traces[1];
  EXPECT_TRUE(voile.transparent);
  EXPECT_NEAR(voile.opacite_du_remplissage, 0.6, 0.01);
  // The gradient is one shading, over the rectangle it fills (from the page's bottom).
  ASSERT_EQ(formes.ombrages.size(), 1u);
  // The rectangle starts at x = 100 and is 400 wide, so it ends at 500. Cairo counts y downwards
  // from the top while the box counts from the bottom, hence the subtraction for the upper edge at
  // 600.
  EXPECT_NEAR(formes.ombrages[0].boite.gauche, 100, 0.5);
  EXPECT_NEAR(formes.ombrages[0].boite.droite, 500, 0.5);
  EXPECT_NEAR(formes.ombrages[0].boite.haut, tests::A4_HAUTEUR - 600, 0.5);
}

TEST(VisiteDesFormes, drapeaux_du_descripteur_de_police) {
  DossierTemporaire dossier;
  const auto chemin = dossier / "police.pdf";
  // Objects are numbered by their place in this list, starting at 1: the font is the fourth and
  // points to the sixth, its descriptor. Inserting one in the middle would break the references.
  const std::string octets = tests::pdf_ecrit(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FontDescriptor 6 0 R >>",
       tests::flux("", "BT /F1 12 Tf 72 700 Td (Abc) Tj ET"),
       "<< /Type /FontDescriptor /FontName /Helvetica /Flags 42 /FontBBox [0 0 1000 1000] /ItalicAngle 0 /Ascent 900 "
       "/Descent -200 /CapHeight 700 /StemV 80 >>"});
  tests::ecrire_fichier(chemin, octets);
  auto session = ouvrir_pdf(chemin);
  ASSERT_TRUE(session.ok()) << session.erreur().message;
  Formes formes;
  ASSERT_TRUE((*session)->visiter(1, formes).ok());
  // The text drawn is Abc, one entry per letter. The flags must arrive as the descriptor writes
  // them.
  ASSERT_EQ(formes.caracteres.size(), 3u);
  EXPECT_EQ(formes.caracteres[0].drapeaux, 42);
}

TEST(VisiteDesFormes, un_document_arrete_ne_joue_ni_ne_rend_plus) {
  DossierTemporaire dossier;
  const auto chemin = dossier / "page.pdf";
  // Two pages, so that page 2 can be asked for after the stop without having been visited before.
  tests::ecrire_fichier(chemin, tests::pages_partagees(2, "0 0 1 rg 72 72 300 300 re f"));
  auto session = ouvrir_pdf(chemin);
  ASSERT_TRUE(session.ok()) << session.erreur().message;
  // Answers no for a while, then yes: what a deadline does, without a clock.
  int questions = 0;
  // Captured by reference below, so changing it changes the answer without registering the check
  // again.
  bool arreter = false;
  (*session)->arreter_quand([&] {
    ++questions;
    return arreter;
  });
  Formes formes;
  ASSERT_TRUE((*session)->visiter(1, formes).ok());
  EXPECT_EQ(formes.traces.size(), 1u);
  const auto rendu = (*session)->rendre(1, 0.2);
  ASSERT_TRUE(rendu.ok()) << rendu.erreur().message;
  // A page 595 points wide at a scale of 0.2 gives 119 pixels.
  EXPECT_EQ(rendu->largeur, 119);
  // Splash draws it: the blue square is there, the corner is white.
  const auto pixel = [&](int x, int y) {
    // Three bytes per pixel, rows packed one after the other from the top.
    return &rendu->pixels[(static_cast<std::size_t>(y) * rendu->largeur + x) * 3];
  };
  // Thirty pixels are 150 points at this scale, inside the square that runs from 72 to 372 points
  // from the left and bottom edges.
  EXPECT_EQ(pixel(30, rendu->hauteur - 30)[2], 255);
  EXPECT_EQ(pixel(30, rendu->hauteur - 30)[0], 0);
  EXPECT_EQ(pixel(1, 1)[0], 255);

  arreter = true;
  const auto jouee = (*session)->visiter(2, formes);
  ASSERT_FALSE(jouee.ok());
  EXPECT_EQ(jouee.erreur().code, ErreurDuMoteurPdf::CODE);
  const auto rendue = (*session)->rendre(2, 0.2);
  ASSERT_FALSE(rendue.ok());
  // Stopped once, stopped for good: not asked again.
  arreter = false;
  // The check would now answer no, yet the visit must still fail. The unchanged count shows that
  // the refusal comes from the remembered stop.
  const int posees = questions;
  EXPECT_FALSE((*session)->visiter(1, formes).ok());
  EXPECT_EQ(questions, posees);
}

}  // namespace
}  // namespace orvalin::knowledge
