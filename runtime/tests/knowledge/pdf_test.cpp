/*
 * Checks the PDF layer on small documents drawn with Cairo at run time: text, character boxes,
 * page content, rendered images, page counts and refusals. Calls give back a result holding either
 * a value or an error, so the tests assert ok() before reading the value. Page numbers start at 1,
 * and coordinates are in points from the bottom of the page, whereas Cairo draws from the top;
 * many expected values are therefore A4_HAUTEUR minus a drawn y. The last two tests concern
 * locking: PDFium serves one thread at a time, and rendering text also waits for the lock on
 * Cairo's glyphs.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "knowledge/knowledge.hpp"
#include "support/attente.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/pdf_d_essai.hpp"
#include "support/verrou_des_glyphes.hpp"

namespace orvalin::knowledge {
namespace {

using tests::A4_HAUTEUR;
using tests::A4_LARGEUR;
using tests::DossierTemporaire;
using tests::ecrire_fichier;
using tests::PageDEssai;
using tests::pdf_d_essai;
using tests::texte_de_page;

// The file stays in dossier, which must outlive every use of the returned path. A page given as {}
// is blank.
std::filesystem::path ecrire_pdf(const DossierTemporaire& dossier, const std::string& nom,
                                 const std::vector<PageDEssai>& pages) {
  const auto chemin = dossier / nom;
  ecrire_fichier(chemin, pdf_d_essai(pages));
  return chemin;
}

// Width and height written in a PNG's header.
std::pair<int, int> taille_png(const std::string& png) {
  // The first byte of a PNG signature is not a letter, so the comparison starts at the second.
  EXPECT_EQ(png.substr(1, 3), "PNG");
  // Reads a big-endian 32-bit number. The bytes are taken as unsigned so that values over 127 do
  // not turn negative. Width is at 16, after the 8-byte signature and the length and type of the
  // first chunk, and height at 20; the string must hold at least 24 bytes.
  auto lire = [&](std::size_t i) {
    const auto* o = reinterpret_cast<const unsigned char*>(png.data() + i);
    return (o[0] << 24) | (o[1] << 16) | (o[2] << 8) | o[3];
  };
  return {lire(16), lire(20)};
}

// Removes spaces and newlines from the end only, so that comparisons do not depend on how a page's
// text is terminated. A carriage return would stay and show up.
std::string sans_blancs_de_fin(std::string texte) {
  while (!texte.empty() && (texte.back() == '\n' || texte.back() == ' ')) texte.pop_back();
  return texte;
}

TEST(PdfTextes, donne_le_texte_de_chaque_page_dans_l_ordre) {
  DossierTemporaire dossier;
  const auto chemin = ecrire_pdf(dossier, "rapport.pdf",
                                 {{texte_de_page({"Bonjour le monde", "Seconde ligne"})},
                                  {},
                                  {texte_de_page({"Page trois"})}});
  const auto pages = textes_des_pages(chemin);
  ASSERT_TRUE(pages.ok()) << pages.erreur().message;
  ASSERT_EQ(pages->size(), 3u);
  EXPECT_EQ(sans_blancs_de_fin((*pages)[0]), "Bonjour le monde\nSeconde ligne");
  // A blank page keeps its place as an empty text; dropping it would shift every page number after
  // it.
  EXPECT_EQ(sans_blancs_de_fin((*pages)[1]), "");
  EXPECT_EQ(sans_blancs_de_fin((*pages)[2]), "Page trois");
  for (const auto& page : *pages) EXPECT_EQ(page.find('\r'), std::string::npos);
}

TEST(PdfTextes, un_pdf_en_memoire_donne_ses_pages_jointes_par_une_ligne_vide) {
  const auto octets = pdf_d_essai({{texte_de_page({"Avis de marché"})}, {texte_de_page({"Annexe"})}});
  const auto texte = texte_de_pdf(octets);
  ASSERT_TRUE(texte.ok()) << texte.erreur().message;
  const auto coupure = texte->find("\n\n");
  ASSERT_NE(coupure, std::string::npos);
  EXPECT_EQ(sans_blancs_de_fin(texte->substr(0, coupure)), "Avis de marché");
  // Skips all the newlines at the cut, however many there are, then checks that the rest begins
  // with "Annexe": rfind from position 0 can only match at the start.
  EXPECT_EQ(texte->substr(texte->find_first_not_of('\n', coupure)).rfind("Annexe", 0), 0u);
}

// The table undoes text whose Windows-1252 bytes were read as Mac Roman. Byte E9, for instance, is
// é in the first and È in the second, so È leads back to é.
TEST(PdfMacRoman, la_table_vient_des_deux_pages_de_code) {
  const auto& table = table_mac_roman();
  EXPECT_EQ(table.size(), 118u);
  // Each pair holds the misread sign first and the right one second. The fallback text makes a
  // missing sign show clearly in a failure.
  auto cible = [&](const std::string& mac) {
    for (const auto& [m, w] : table)
      if (m == mac) return w;
    return std::string("(absent)");
  };
  EXPECT_EQ(cible("È"), "é");
  EXPECT_EQ(cible("Í"), "ê");
  EXPECT_EQ(cible("‘"), "Ô");
  EXPECT_EQ(cible("†"), "\u00A0");
  EXPECT_EQ(cible("•"), "¥");
}

// The threshold protects sound text, since the table also holds signs with a normal use, such as
// the bullet that becomes ¥. Below three signs nothing changes; from three on, the whole text is
// converted.
TEST(PdfMacRoman, repare_a_partir_de_trois_signes) {
  struct Cas {
    std::string entree;
    std::string attendu;
  };
  // "prÈvu seulement" has one sign and stays as it is. "C‘TE D'IVOIRE, prÈvu, dÈlai" reaches three
  // with the quote mark inside its first word. In the fourth case the words alone reach three, and
  // the lone bullet is converted along with them.
  const std::vector<Cas> cas = {
      {"prÈvu, dÈlai et sociÈtÈ", "prévu, délai et société"},
      {"prÈvu seulement", "prÈvu seulement"},
      {"C‘TE D'IVOIRE, prÈvu, dÈlai", "CÔTE D'IVOIRE, prévu, délai"},
      {"• prÈvu dÈlai sociÈtÈ", "¥ prévu délai société"},
      {"montant†A prÈvu dÈlai", "montant\u00A0A prévu délai"},
      {"Élève déjà prêt", "Élève déjà prêt"},
  };
  for (const auto& c : cas) EXPECT_EQ(repare(c.entree), c.attendu) << c.entree;
  // The text contains four È but counts as 3, so the result is not a plain number of occurrences.
  EXPECT_EQ(signes_mac_roman("prÈvu dÈlai sociÈtÈ"), 3);
  // A fragment is judged by its page: "DÈlai" alone is below the threshold, but the page given as
  // second argument reaches three, so the fragment is repaired too.
  EXPECT_EQ(repare_comme_sa_page("DÈlai", "prÈvu dÈlai sociÈtÈ"), "Délai");
  EXPECT_EQ(repare_comme_sa_page("DÈlai", "prÈvu seulement"), "DÈlai");
}

TEST(PdfMacRoman, une_page_mal_decodee_est_reparee_a_la_lecture) {
  DossierTemporaire dossier;
  // The wrong letters are drawn as such in the PDF, so this shows that textes_des_pages applies
  // the repair by itself.
  const auto chemin = ecrire_pdf(dossier, "cctp.pdf", {{texte_de_page({"prÈvu dÈlai sociÈtÈ"})}});
  const auto pages = textes_des_pages(chemin);
  ASSERT_TRUE(pages.ok()) << pages.erreur().message;
  EXPECT_EQ(sans_blancs_de_fin(pages->at(0)), "prévu délai société");
}

TEST(PdfCaracteres, chaque_caractere_a_sa_boite_en_points_depuis_le_bas) {
  DossierTemporaire dossier;
  const auto chemin = ecrire_pdf(dossier, "boites.pdf", {{[](cairo_t* cr) { tests::ecrire_texte(cr, 100, 100, "AB", 20); }}});
  const auto pages = caracteres_des_pages(chemin);
  ASSERT_TRUE(pages.ok()) << pages.erreur().message;
  ASSERT_EQ(pages->size(), 1u);
  const auto& page = pages->front();
  EXPECT_NEAR(page.largeur, A4_LARGEUR, 0.01);
  EXPECT_NEAR(page.hauteur, A4_HAUTEUR, 0.01);
  ASSERT_GE(page.caracteres.size(), 2u);
  const auto& a = page.caracteres[0];
  const auto& b = page.caracteres[1];
  EXPECT_EQ(a.texte, "A");
  EXPECT_EQ(b.texte, "B");
  // The text was drawn with its baseline 100 points below the top edge, which is A4_HAUTEUR - 100
  // from the bottom.
  const double ligne_de_base = A4_HAUTEUR - 100;
  for (const auto& c : {a, b}) {
    EXPECT_LT(c.boite.gauche, c.boite.droite);
    // A and B have no descender, yet their boxes must begin below the baseline: they are taller
    // than the ink. For a size of 20, the top must lie between 10 and 25 points above the
    // baseline.
    EXPECT_LT(c.boite.bas, ligne_de_base);
    EXPECT_GT(c.boite.haut, ligne_de_base + 10);
    EXPECT_LT(c.boite.haut, ligne_de_base + 25);
  }
  EXPECT_NEAR(a.boite.gauche, 100, 2);
  // B starts where A ends, with half a point allowed for a slight overlap.
  EXPECT_GE(b.boite.gauche, a.boite.droite - 0.5);
  // The characters follow the page's text.
  std::string joint;
  for (const auto& c : page.caracteres) joint += c.texte;
  const auto textes = textes_des_pages(chemin);
  ASSERT_TRUE(textes.ok());
  EXPECT_EQ(sans_blancs_de_fin(joint), sans_blancs_de_fin(textes->at(0)));
}

TEST(PdfCaracteres, le_texte_dans_une_boite_et_la_taille_des_pages) {
  DossierTemporaire dossier;
  const auto chemin = ecrire_pdf(
      dossier, "zones.pdf",
      {{[](cairo_t* cr) {
          tests::ecrire_texte(cr, 72, 100, "Gauche", 14);
          tests::ecrire_texte(cr, 400, 100, "Droite", 14);
        }},
       {{}, 841.8898, 595.2756}});
  // The box is given as left, bottom, right, top. It encloses the baseline at A4_HAUTEUR - 100 and
  // stops at x = 200, well before "Droite" at 400.
  const auto gauche = texte_dans(chemin, 1, Boite{60, A4_HAUTEUR - 110, 200, A4_HAUTEUR - 80});
  ASSERT_TRUE(gauche.ok()) << gauche.erreur().message;
  EXPECT_EQ(sans_blancs_de_fin(*gauche), "Gauche");
  const auto paysage = taille_de_page(chemin, 2);
  ASSERT_TRUE(paysage.ok());
  EXPECT_NEAR(paysage->largeur, 841.8898, 0.01);
  EXPECT_NEAR(paysage->hauteur, 595.2756, 0.01);
  // The document has two pages, so asking for the third gives an error and not an empty size.
  const auto hors = taille_de_page(chemin, 3);
  ASSERT_FALSE(hors.ok());
  EXPECT_EQ(hors.erreur().code, ErreurDuMoteurPdf::CODE);
}

// Draws `n` separate filled rectangles.
tests::DessinDePage traces(int n) {
  // n is captured by value because the drawing runs after this function has returned. The
  // rectangles are 10 points wide and start every 20, so they never touch, and the colour changes
  // from each one to the next.
  return [n](cairo_t* cr) {
    for (int i = 0; i < n; ++i) {
      cairo_set_source_rgb(cr, 0.1 * (i % 10), 0.2, 0.3);
      cairo_rectangle(cr, 50 + 20 * i, 200, 10, 10);
      cairo_fill(cr);
    }
  };
}

TEST(PdfFigures, reconnait_les_pages_de_figures) {
  DossierTemporaire dossier;
  const double aire = A4_LARGEUR * A4_HAUTEUR;
  // Side of a square covering 10 % of the page, about 224 points on A4; the 5 % square below has a
  // side of about 158.
  const double cote_10 = std::sqrt(0.10 * aire);
  const double cote_5 = std::sqrt(0.05 * aire);
  const auto chemin = ecrire_pdf(
      dossier, "figures.pdf",
      {
          {texte_de_page({"Texte seul"})},                                                            // 1
          {[](cairo_t* cr) { tests::poser_une_image(cr, 0, 0, A4_LARGEUR * 0.98, A4_HAUTEUR * 0.98); }},  // 2: fond
          {[=](cairo_t* cr) { tests::poser_une_image(cr, 50, 50, cote_10, cote_10); }},              // 3
          {traces(15)},                                                                             // 4
          {traces(14)},                                                                             // 5
          {[=](cairo_t* cr) {                                                                       // 6: 2 × 5 %
             tests::poser_une_image(cr, 10, 10, cote_5, cote_5);
             // Placed well away from the first image, so the two do not overlap and their areas
             // add up to 10 %.
             tests::poser_une_image(cr, 300, 400, cote_5, cote_5);
           }},
          {[=](cairo_t* cr) {  // 7: an image inside a group, drawn as a form object
             cairo_push_group(cr);
             tests::poser_une_image(cr, 50, 50, cote_10, cote_10);
             cairo_pop_group_to_source(cr);
             cairo_paint_with_alpha(cr, 0.5);
           }},
      });
  const auto pages = pages_a_voir(chemin);
  ASSERT_TRUE(pages.ok()) << pages.erreur().message;
  // Page 2 is left out because its image covers 0.98 × 0.98, about 96 % of the page, and passes
  // for a background. Fifteen traces make a figure page and fourteen do not. Page 6 qualifies only
  // by the sum of its two images, and page 7 only if the search goes into the form object.
  EXPECT_EQ(*pages, (std::set<int>{3, 4, 6, 7}));

  const auto par_page = images_par_page(chemin);
  ASSERT_TRUE(par_page.ok());
  // This is a plain count, with no test of size: the background on page 2 is included, and so is
  // the image nested on page 7.
  EXPECT_EQ(*par_page, (std::vector<int>{0, 1, 1, 0, 0, 2, 1}));
  const auto total = nombre_d_images(chemin);
  ASSERT_TRUE(total.ok());
  EXPECT_EQ(*total, 5);
}

// Gathers what a visitor is told.
struct Releve final : VisiteurDePage {
  std::vector<TraceDeFlux> traces;
  std::vector<CaractereDeFlux> caracteres;
  void trace(const TraceDeFlux& t) override { traces.push_back(t); }
  void caractere(const CaractereDeFlux& c) override { caracteres.push_back(c); }
  // The visitor must say that it wants characters; this one does, as the test below checks their
  // order.
  bool veut_les_caracteres() const override { return true; }
};

TEST(PdfFigures, le_flux_donne_les_traces_avec_leurs_couleurs_et_les_caracteres_dans_l_ordre_du_flux) {
  const auto octets = pdf_d_essai({{[](cairo_t* cr) {
    // Drawn first but further right than the "x" that follows on the same line. Reading order
    // would give "xyz", while the order of the stream gives "yzx".
    tests::ecrire_texte(cr, 300, 100, "yz", 10);
    tests::ecrire_texte(cr, 100, 100, "x", 10);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, 100, 200, 50, 20);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_set_line_width(cr, 2);
    cairo_rectangle(cr, 100, 300, 50, 20);
    cairo_stroke(cr);
  }}});
  auto session = ouvrir_pdf_octets(octets);
  ASSERT_TRUE(session.ok()) << session.erreur().message;
  Releve releve;
  ASSERT_TRUE((*session)->visiter(1, releve).ok());
  ASSERT_EQ(releve.traces.size(), 2u);
  ASSERT_TRUE(releve.traces[0].remplissage.has_value());
  EXPECT_NEAR(releve.traces[0].remplissage->r, 1, 1e-3);
  EXPECT_NEAR(releve.traces[0].remplissage->b, 0, 1e-3);
  EXPECT_NEAR(releve.traces[0].boite.gauche, 100, 0.01);
  // The rectangle was drawn from y = 200 downwards in Cairo, so that edge becomes the top of the
  // box.
  EXPECT_NEAR(releve.traces[0].boite.haut, A4_HAUTEUR - 200, 0.01);
  ASSERT_TRUE(releve.traces[1].contour.has_value());
  // The second rectangle was only stroked: it has an outline colour and a line width, and its fill
  // must be absent, not black.
  EXPECT_FALSE(releve.traces[1].remplissage.has_value());
  EXPECT_NEAR(releve.traces[1].contour->b, 1, 1e-3);
  EXPECT_NEAR(releve.traces[1].epaisseur, 2, 1e-3);
  std::string ordre;
  for (const auto& c : releve.caracteres) ordre += c.texte;
  EXPECT_EQ(ordre, "yzx");
  ASSERT_FALSE(releve.caracteres.empty());
  EXPECT_NEAR(releve.caracteres[0].origine_x, 300, 0.01);
  EXPECT_NEAR(releve.caracteres[0].taille, 10, 0.01);
}

TEST(PdfRendus, rend_une_page_a_la_taille_demandee) {
  DossierTemporaire dossier;
  const auto chemin = ecrire_pdf(dossier, "plan.pdf", {{[](cairo_t* cr) {
    // A black square over the top left quarter.
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_rectangle(cr, 0, 0, A4_LARGEUR / 2, A4_HAUTEUR / 2);
    cairo_fill(cr);
  }}});
  // The default height is 1400 pixels, and the width follows the page's proportions: 1400 × 595.28
  // / 841.89 is 989.9, rounded to 990.
  const auto rendu = rendu_de_page(chemin, 1);
  ASSERT_TRUE(rendu.ok()) << rendu.erreur().message;
  EXPECT_EQ(rendu->hauteur, 1400);
  EXPECT_EQ(rendu->largeur, 990);
  ASSERT_EQ(rendu->pixels.size(), 990u * 1400u * 3u);
  // Pixels are stored row by row from the top left, three bytes each, and this returns the first
  // of the three. The black area ends near x = 495 and y = 700, so (100, 100) is inside it and
  // (900, 1300) outside.
  auto pixel = [&](int x, int y) { return rendu->pixels[(static_cast<std::size_t>(y) * rendu->largeur + x) * 3]; };
  EXPECT_LT(pixel(100, 100), 10);   // inside the square
  EXPECT_GT(pixel(900, 1300), 245); // white paper elsewhere
}

TEST(PdfRendus, apercus_en_png_au_dpi_demande_et_limites_en_pages) {
  DossierTemporaire dossier;
  const auto chemin = ecrire_pdf(dossier, "dossier.pdf", {{}, {}, {}});
  const auto apercus = images_des_pages(chemin);
  ASSERT_TRUE(apercus.ok()) << apercus.erreur().message;
  ASSERT_EQ(apercus->size(), 3u);
  // At 72 points to the inch, A4 at 110 dpi is 909.4 by 1286.2 pixels.
  EXPECT_EQ(taille_png(apercus->front().png), (std::pair{909, 1286}));
  EXPECT_NEAR(apercus->front().largeur, A4_LARGEUR, 0.01);
  // The last argument caps the number of pages: two of the three are rendered.
  const auto deux = images_des_pages(chemin, 110, 2);
  ASSERT_TRUE(deux.ok());
  EXPECT_EQ(deux->size(), 2u);

  // Numbers outside the document, here 0 and 99, are ignored without an error.
  const auto rendues = pages_rendues(chemin, {0, 2, 99});
  ASSERT_TRUE(rendues.ok()) << rendues.erreur().message;
  ASSERT_EQ(rendues->size(), 1u);
  EXPECT_EQ(rendues->front().numero, 2);
  // This size matches 100 dpi: 826.8 by 1169.3 pixels, rounded to the nearest and not cut down.
  EXPECT_EQ(taille_png(rendues->front().png), (std::pair{827, 1169}));
  const auto ordre = pages_rendues(chemin, {3, 1});
  ASSERT_TRUE(ordre.ok());
  ASSERT_EQ(ordre->size(), 2u);
  // Pages come back in the order asked for, not in document order.
  EXPECT_EQ(ordre->at(0).numero, 3);
  EXPECT_EQ(ordre->at(1).numero, 1);
}

TEST(PdfRefus, un_pdf_que_le_moteur_refuse_est_illisible) {
  DossierTemporaire dossier;
  const auto sain = pdf_d_essai({{texte_de_page({"Contenu"})}, {texte_de_page({"Suite"})}});
  struct Cas {
    std::string nom;
    std::string octets;
    std::string raison;
  };
  // Four ways to be refused: not a PDF at all, cut after its first third and so without the
  // cross-reference table at its end, encrypted, and empty.
  const std::vector<Cas> cas = {
      {"corrompu.pdf", "Ceci n'est pas un PDF du tout.\n", ""},
      {"tronque.pdf", sain.substr(0, sain.size() / 3), ""},
      {"chiffre.pdf", tests::pdf_chiffre(sain), "chiffré"},
      {"vide.pdf", "", ""},
  };
  for (const auto& c : cas) {
    const auto chemin = dossier / c.nom;
    ecrire_fichier(chemin, c.octets);
    const auto pages = textes_des_pages(chemin);
    ASSERT_FALSE(pages.ok()) << c.nom;
    EXPECT_TRUE(PdfIllisible::est(pages.erreur())) << c.nom << " : " << pages.erreur().code;
    EXPECT_EQ(pages.erreur().message.rfind("PDF illisible : ", 0), 0u) << pages.erreur().message;
    EXPECT_NE(pages.erreur().message.find(c.raison), std::string::npos) << pages.erreur().message;
    // nombre_de_pages reports a refusal as an absent value, where the other calls return an error.
    EXPECT_FALSE(nombre_de_pages(chemin).has_value()) << c.nom;
    // The same bytes read from memory must be refused with the same kind of error as from the
    // file.
    const auto depuis_octets = texte_de_pdf(c.octets);
    ASSERT_FALSE(depuis_octets.ok()) << c.nom;
    EXPECT_TRUE(PdfIllisible::est(depuis_octets.erreur())) << c.nom;
  }
  const auto absent = textes_des_pages(dossier / "absent.pdf");
  ASSERT_FALSE(absent.ok());
  EXPECT_TRUE(PdfIllisible::est(absent.erreur()));
}

TEST(PdfNombreDePages, compte_par_extension_et_garde_le_compte_en_cache) {
  DossierTemporaire dossier;
  // The upper-case extension is deliberate: .PDF must be recognised like .pdf.
  const auto plan = ecrire_pdf(dossier, "plan.PDF", {{}, {}, {}});
  EXPECT_EQ(nombre_de_pages(plan), 3);
  EXPECT_EQ(nombre_de_pages(plan.string()), 3);
  // The content is a real PDF, so only the extension explains why no count is given.
  const auto docx = ecrire_pdf(dossier, "plan.docx", {{}});
  EXPECT_FALSE(nombre_de_pages(docx).has_value());
  EXPECT_FALSE(nombre_de_pages(dossier / "absent.pdf").has_value());

  // Same size, same modification time: the count comes from the cache without
  // opening the file, even though its bytes no longer make a PDF.
  const auto date = std::filesystem::last_write_time(plan);
  const auto taille = std::filesystem::file_size(plan);
  ecrire_fichier(plan, std::string(taille, 'x'));
  // Writing the file changed its modification time, so the saved date is put back last; otherwise
  // the cached count would not apply.
  std::filesystem::last_write_time(plan, date);
  EXPECT_EQ(nombre_de_pages(plan), 3);
  // A changed file is counted again.
  std::filesystem::last_write_time(plan, date + std::chrono::seconds(5));
  EXPECT_FALSE(nombre_de_pages(plan).has_value());
}

TEST(PdfNombreDePages, un_pdf_abime_n_est_pas_mis_en_cache) {
  DossierTemporaire dossier;
  const auto chemin = dossier / "abime.pdf";
  const auto sain = pdf_d_essai({{}, {}});
  std::string abime = sain;
  // Overwrites the first half and 200 bytes more, header included, without changing the size. The
  // document must be at least 400 bytes long for this to stay within the string.
  std::memset(abime.data(), 'x', abime.size() / 2 + 200);
  ASSERT_EQ(abime.size(), sain.size());
  ecrire_fichier(chemin, abime);
  // Taken from the damaged file, so that the repaired one can be given the very same date.
  const auto date = std::filesystem::last_write_time(chemin);
  EXPECT_FALSE(nombre_de_pages(chemin).has_value());
  EXPECT_FALSE(nombre_de_pages(chemin).has_value());
  // Repaired with the same size and date: a cached refusal would still say null.
  ecrire_fichier(chemin, sain);
  std::filesystem::last_write_time(chemin, date);
  EXPECT_EQ(nombre_de_pages(chemin), 2);
}

TEST(PdfVerrou, le_moteur_sert_un_fil_a_la_fois_et_le_verrou_est_reentrant) {
  DossierTemporaire dossier;
  const auto chemin = ecrire_pdf(dossier, "partage.pdf", {{texte_de_page({"Un"})}});
  // Both are atomic because the two threads share them: fil tells this thread which thread to
  // watch, and fini whether its work is over.
  std::atomic<bool> fini = false;
  std::atomic<pid_t> fil = 0;
  // Declared outside the locked block so that it can be joined after the lock is released. Joining
  // inside would block for ever, as the thread needs that lock to finish.
  std::thread autre;
  {
    std::lock_guard verrou(VERROU_PDFIUM);
    // Another module's locked section may call the layer again.
    const auto pages = textes_des_pages(chemin);
    // Checked before the thread starts: returning early with a running, unjoined thread would
    // terminate the program.
    ASSERT_TRUE(pages.ok());
    autre = std::thread([&] {
      // The kernel's own thread number, needed to look up from outside what the thread is sleeping
      // on. It also shows that the thread has started.
      fil = ::gettid();
      const auto rendus = images_des_pages(chemin);
      EXPECT_TRUE(rendus.ok());
      fini = true;
    });
    // The other thread comes to the engine's lock and sleeps there while this one holds it.
    EXPECT_TRUE(tests::sonder_jusqu_a(
        [&] { return fil != 0 && tests::endormi_sur_un_futex(fil, VERROU_PDFIUM.native_handle()); }));
    // Meaningful only after the wait above: without it, fini could be false just because the
    // thread had not begun.
    EXPECT_FALSE(fini.load());
  }
  autre.join();
  EXPECT_TRUE(fini.load());
}

// The renderer draws a page's text through Cairo's glyph cache, shared by the
// whole process: under the lock the documents' and the video's text take.
TEST(PdfVerrou, le_rendu_d_une_page_attend_le_verrou_du_texte_de_cairo) {
  DossierTemporaire dossier;
  const auto chemin = ecrire_pdf(dossier, "texte.pdf", {{texte_de_page({"Mémoire technique"})}});
  // Starts as an error, so the check on ok() passes only if the rendering really ran and stored
  // its result.
  commun::Resultat<domain::ImageRgb> rendu = commun::Erreur::de("rendu", "pas encore rendu");
  EXPECT_TRUE(tests::attend_le_verrou_des_glyphes([&] { rendu = rendu_de_page(chemin, 1); }));
  ASSERT_TRUE(rendu.ok()) << rendu.erreur().message;
  // The paper is white, so a value below 128 can only come from the drawn text.
  EXPECT_TRUE(std::any_of(rendu->pixels.begin(), rendu->pixels.end(), [](std::uint8_t p) { return p < 128; }))
      << "le texte de la page est rendu";
}

}  // namespace
}  // namespace orvalin::knowledge
