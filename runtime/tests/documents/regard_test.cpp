// The visual review: the sheets the renderer draws, the pages a pass chooses,
// and whole passes over PDFs the flow engine renders.

#include "documents/application/regard.hpp"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "commun/commun.hpp"
#include "documents/adapters/moteur_en_processus.hpp"
#include "documents/adapters/planche.hpp"
#include "documents/application/atelier.hpp"
#include "documents/domain/composition.hpp"
#include "documents/domain/style.hpp"
#include "knowledge/knowledge.hpp"
#include "support/dossier_temporaire.hpp"

namespace orvalin::documents::application {
namespace {

namespace fs = std::filesystem;
using adapters::PageDePlanche;
using tests::DossierTemporaire;

// --- The sheet ---------------------------------------------------------------------

knowledge::ImageRgb unie(int largeur, int hauteur, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  // Pixels are stored row by row, three bytes each and without padding, the layout that the pixel
  // reader below assumes.
  knowledge::ImageRgb image;
  image.largeur = largeur;
  image.hauteur = hauteur;
  for (int i = 0; i < largeur * hauteur; ++i) image.pixels.insert(image.pixels.end(), {r, g, b});
  return image;
}

struct Pixel {
  // Wider than the stored bytes, so that a failed comparison prints numbers and not characters.
  int r, g, b;
  bool operator==(const Pixel&) const = default;
};

Pixel pixel(const knowledge::ImageRgb& image, int x, int y) {
  // The row offset plus the column, times three bytes. Nothing checks the bounds: the caller must
  // keep x and y inside the image. For a sheet 588 wide, (303, 200) starts at byte (200 × 588 +
  // 303) × 3 = 353709.
  const auto i = (static_cast<std::size_t>(y) * image.largeur + x) * 3;
  return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2]};
}

// The test framework finds this operator through the type's namespace and uses it to show both
// colours when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Pixel& p) {
  return os << "(" << p.r << ", " << p.g << ", " << p.b << ")";
}

// The red of the page-number labels and the grey background of a sheet. The comparisons are exact,
// so a change of shade in the renderer must be repeated here.
constexpr Pixel ROUGE{200, 30, 30};
constexpr Pixel GRIS{120, 120, 120};

// For review by eye, the sheet is kept where ORVALIN_CAPTURES says.
void garder(const knowledge::ImageRgb& planche, const std::string& nom) {
  const char* captures = std::getenv("ORVALIN_CAPTURES");
  // Without the variable nothing is written, and the tests behave the same either way.
  if (!captures) return;
  const auto png = knowledge::png_de(planche);
  ASSERT_TRUE(png.ok()) << png.erreur().message;
  tests::ecrire_fichier(fs::path(captures) / ("regard-" + nom + ".png"), *png);
}

// The label at the corner (x, y): red from the corner to 74 × 22, its text
// white somewhere inside, the page itself right after it.
void verifier_l_etiquette(const knowledge::ImageRgb& planche, int x, int y, const Pixel& page) {
  // The first red pixel is the corner and the last is at +73, +21. At +74 or +22 the page colour
  // must already be back, which pins the label to 74 × 22 with no border.
  EXPECT_EQ(pixel(planche, x, y), ROUGE);
  EXPECT_EQ(pixel(planche, x + 73, y + 21), ROUGE);
  EXPECT_EQ(pixel(planche, x + 2, y + 20), ROUGE);
  EXPECT_EQ(pixel(planche, x + 74, y + 5), page);
  EXPECT_EQ(pixel(planche, x + 5, y + 22), page);
  // Counts nearly white pixels rather than comparing glyphs, so the check does not depend on the
  // exact font rendering. More than 40 are required for the number to count as drawn.
  int blancs = 0;
  for (int py = y + 5; py < y + 22; ++py)
    for (int px = x + 6; px < x + 74; ++px) {
      const auto p = pixel(planche, px, py);
      if (p.r > 230 && p.g > 230 && p.b > 230) ++blancs;
    }
  EXPECT_GT(blancs, 40) << "le texte de l'étiquette n'est pas dessiné en blanc";
  // Nothing of the text strays left of its place or above it.
  for (int py = y; py < y + 22; ++py) EXPECT_EQ(pixel(planche, x + 2, py), ROUGE) << py;
  // Together with the column checked just above, this row must be red from end to end, which
  // proves that the text keeps a margin.
  for (int px = x; px < x + 74; ++px) EXPECT_EQ(pixel(planche, px, y + 1), ROUGE) << px;
}

// Portrait pages sit side by side and are aligned at the top. The two sizes differ so that the
// width has to be a sum and the height a maximum.
TEST(PlancheDuRegard, deux_pages_en_hauteur_cote_a_cote_sur_le_gris_chacune_avec_son_numero) {
  const Pixel bleu{10, 60, 200}, vert{20, 160, 40};
  std::vector<PageDePlanche> pages{{unie(300, 420, 10, 60, 200), 7}, {unie(280, 400, 20, 160, 40), 12}};
  const auto planche = adapters::moteur_en_processus()->planche(pages);
  ASSERT_TRUE(planche.ok()) << planche.erreur().message;
  // 300 + 8 + 280 = 588: the 8 is the grey gap between the pages. The second page therefore starts
  // at column 308.
  EXPECT_EQ(planche->largeur, 300 + 8 + 280);
  EXPECT_EQ(planche->hauteur, 420);
  // Checked as fatal because the pixel reads that follow do not test bounds.
  ASSERT_EQ(planche->pixels.size(), std::size_t{588} * 420 * 3);
  EXPECT_EQ(pixel(*planche, 303, 200), GRIS);   // between the pages
  EXPECT_EQ(pixel(*planche, 400, 410), GRIS);   // under the shorter second page
  // The last pixel of each page, at its far corner: neither page is cropped or scaled when placed
  // on the sheet.
  EXPECT_EQ(pixel(*planche, 299, 419), bleu);
  EXPECT_EQ(pixel(*planche, 308 + 279, 399), vert);
  garder(*planche, "cote-a-cote");
  verifier_l_etiquette(*planche, 0, 0, bleu);
  verifier_l_etiquette(*planche, 308, 0, vert);
}

// Landscape pages go one above the other. The gap covers rows 300 to 307, so the second page and
// its label start at row 308.
TEST(PlancheDuRegard, des_diapositives_s_empilent_de_haut_en_bas) {
  const Pixel jaune{230, 200, 20};
  std::vector<PageDePlanche> pages{{unie(500, 300, 230, 200, 20), 1}, {unie(500, 300, 230, 200, 20), 2}};
  const auto planche = adapters::moteur_en_processus()->planche(pages);
  ASSERT_TRUE(planche.ok()) << planche.erreur().message;
  EXPECT_EQ(planche->largeur, 500);
  EXPECT_EQ(planche->hauteur, 300 + 8 + 300);
  EXPECT_EQ(pixel(*planche, 250, 304), GRIS);
  garder(*planche, "empilees");
  verifier_l_etiquette(*planche, 0, 0, jaune);
  verifier_l_etiquette(*planche, 0, 308, jaune);
}

// A single page gets no margin or gap, just its label. The white page also shows that the label is
// told apart from a background as light as its own text.
TEST(PlancheDuRegard, une_page_seule_a_sa_taille_et_ce_qui_ne_fait_pas_une_planche_est_refuse) {
  const auto seule = adapters::moteur_en_processus()->planche({{unie(100, 140, 255, 255, 255), 3}});
  ASSERT_TRUE(seule.ok()) << seule.erreur().message;
  EXPECT_EQ(seule->largeur, 100);
  EXPECT_EQ(seule->hauteur, 140);
  verifier_l_etiquette(*seule, 0, 0, Pixel{255, 255, 255});

  auto tronquee = unie(100, 140, 1, 2, 3);
  // The size still says 100 × 140, which needs 42000 bytes, but 10 remain. The buffer has to be
  // checked against the dimensions before it is read.
  tronquee.pixels.resize(10);
  // No page, more than two pages, a buffer too short and an image without size: each must come
  // back as an error result, not as a partial sheet.
  const std::vector<std::vector<PageDePlanche>> refusees{
      {},
      {{unie(10, 10, 0, 0, 0), 1}, {unie(10, 10, 0, 0, 0), 2}, {unie(10, 10, 0, 0, 0), 3}},
      {{tronquee, 1}},
      {{knowledge::ImageRgb{}, 1}},
  };
  for (const auto& pages : refusees) EXPECT_FALSE(adapters::moteur_en_processus()->planche(pages).ok()) << pages.size();
}

// --- Choice and instruction -----------------------------------------------------------

std::vector<int> de_1_a(int n) {
  std::vector<int> v;
  for (int i = 1; i <= n; ++i) v.push_back(i);
  return v;
}

// Up to twelve candidates are shown whole. Beyond that, hollow pages take their places first, the
// lowest remaining page numbers fill the rest, and the selection is put back in page order.
TEST(PagesDuRegard, au_dela_de_douze_les_pages_creuses_passent_d_abord_puis_l_ordre_des_pages) {
  struct Cas {
    std::vector<int> candidates;
    std::vector<int> creuses;
    std::vector<int> montrees;
  };
  // With 20 candidates and pages 3 and 15 hollow, ten places remain and go to 1, 2 and 4 to 11,
  // which drops 12 although it comes before 15. With 30 candidates, the three hollow pages leave
  // nine places for 1 to 9. When 14 pages are all hollow, page order decides and the first twelve
  // win.
  const std::vector<Cas> cas{
      {{}, {}, {}},
      {{2, 5}, {5}, {2, 5}},
      {de_1_a(12), {3}, de_1_a(12)},
      {de_1_a(20), {3, 15}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15}},
      {de_1_a(13), {}, de_1_a(12)},
      {de_1_a(30), {29, 30, 28}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 28, 29, 30}},
      // Hollow pages that are not candidates count for nothing.
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14}, {13}, de_1_a(12)},
      {de_1_a(14), de_1_a(14), de_1_a(12)},
  };
  for (const auto& c : cas) EXPECT_EQ(pages_a_montrer(c.candidates, c.creuses), c.montrees);
}

// These sentences are read by the model, so they are compared word for word. The second one
// announces the last pass and lists modified pages rather than attached ones.
TEST(PagesDuRegard, les_deux_instructions_a_la_lettre) {
  EXPECT_EQ(instruction_du_regard(1, {1, 2, 3}),
            "Regard (passe 1 sur 2) : pages 1, 2, 3 jointes, deux par image. Regarde-les comme un lecteur, dans cet "
            "ordre : texte coupé ou qui déborde, chevauchements, blanc en bas de page ou serré ailleurs, figure loin "
            "du texte qui la cite, charte et lisibilité. Corrige ce qui se voit avec edit_document, puis arrête-toi : "
            "pas de retouche sans défaut vu.");
  EXPECT_EQ(instruction_du_regard(2, {2}),
            "Regard (passe 2 sur 2, dernière) : pages modifiées 2. Vérifie tes corrections ; corrige seulement un "
            "défaut qui se voit encore, puis arrête-toi et livre.");
}

// --- Passes over rendered documents ----------------------------------------------------

// A document of `n` pages, one part a page; `textes` replaces a page's paragraph.
domain::Composition pages_de(int n, const std::map<int, std::string>& textes = {}) {
  domain::Composition c{"Essai du regard", {}};
  for (int p = 1; p <= n; ++p) {
    // A break goes before each part except the first, so n parts give n pages and no blank page at
    // the start. The other pages keep the same text from one call to the next, which lets a test
    // change a single page.
    if (p > 1) c.blocs.push_back(domain::SautDePage{});
    c.blocs.push_back(domain::Titre{"Partie " + std::to_string(p), 2});
    const auto it = textes.find(p);
    c.blocs.push_back(
        domain::Paragraphe{it != textes.end() ? it->second : "Texte de la page " + std::to_string(p) + "."});
  }
  return c;
}

void rendre(const domain::Composition& composition, const fs::path& pdf, int pages,
            const domain::StyleDocument& style = {}) {
  const auto rendu = adapters::moteur_en_processus()->rendre(composition, pdf, style, langues::Langue::FR, {});
  ASSERT_TRUE(rendu.ok()) << rendu.erreur().message;
  // The tests reason in page numbers, so a document that came out longer or shorter than planned
  // is reported here. This leaves the helper, not the calling test.
  ASSERT_EQ(rendu->pages, pages);
}

// Reduces a review to the captions of its sheets, which name the file and the pages shown, so
// grouping and order can be compared in one go.
std::vector<std::string> sources(const Revue& revue) {
  std::vector<std::string> s;
  for (const auto& p : revue.planches) s.push_back(p.source);
  return s;
}

struct Taille {
  int largeur, hauteur;
  bool operator==(const Taille&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Taille& t) { return os << t.largeur << "×" << t.hauteur; }

std::vector<Taille> tailles(const Revue& revue) {
  std::vector<Taille> t;
  for (const auto& p : revue.planches) t.push_back({p.largeur, p.hauteur});
  return t;
}

// A4 at 784 px wide is 1109 px high; two side by side, 1576 × 1109, come down to 1568 px.
constexpr Taille DEUX_EN_HAUTEUR{1568, 1103};
// A page alone stays under the 1568 limit on both sides and is not reduced.
constexpr Taille UNE_EN_HAUTEUR{784, 1109};

class RegardSurDesRendus : public ::testing::Test {
 protected:
  // Both members are rebuilt for each test, so no pass used in one test counts in another.
  DossierTemporaire dossier;
  Regard regard{adapters::moteur_en_processus()};
};

// The life of one document in one run: the first pass shows the whole of it, the second what
// changed, and after two passes nothing more is shown.
TEST_F(RegardSurDesRendus, trois_pages_puis_la_page_deux_seule_puis_plus_rien) {
  const auto pdf = dossier / "Rapport.pdf";
  rendre(pages_de(3), pdf, 3);
  // The last argument lists the hollow pages, none here. Three pages make two sheets, the second
  // holding page 3 alone at its own size.
  const auto premiere = regard.passe("run", pdf, {});
  EXPECT_EQ(sources(premiere),
            (std::vector<std::string>{"Rapport.pdf — page 1, page 2", "Rapport.pdf — page 3"}));
  EXPECT_EQ(tailles(premiere), (std::vector<Taille>{DEUX_EN_HAUTEUR, UNE_EN_HAUTEUR}));
  EXPECT_EQ(premiere.instruction, instruction_du_regard(1, {1, 2, 3}));
  for (const auto& p : premiere.planches) {
    EXPECT_EQ(p.mime, "image/jpeg");
    EXPECT_FALSE(p.donnees.empty());
  }

  // Rendered again to the same path, with a new text on page 2 alone. Pages 1 and 3 come out alike
  // and are left out, so the review compares the renders with those of the previous pass.
  rendre(pages_de(3, {{2, "Un tout autre texte, plus long, sur la deuxième page du document."}}), pdf, 3);
  const auto seconde = regard.passe("run", pdf, {});
  EXPECT_EQ(sources(seconde), (std::vector<std::string>{"Rapport.pdf — page 2"}));
  EXPECT_EQ(tailles(seconde), (std::vector<Taille>{UNE_EN_HAUTEUR}));
  EXPECT_EQ(seconde.instruction, instruction_du_regard(2, {2}));

  // Page 3 has really changed, so the silence comes from the two-pass limit and not from a lack of
  // differences.
  rendre(pages_de(3, {{3, "La troisième page change aussi."}}), pdf, 3);
  const auto troisieme = regard.passe("run", pdf, {});
  EXPECT_TRUE(troisieme.planches.empty());
  EXPECT_TRUE(troisieme.instruction.empty());
}

TEST_F(RegardSurDesRendus, sans_pixel_change_rien_et_la_seconde_passe_reste) {
  const auto pdf = dossier / "note.pdf";
  rendre(pages_de(2), pdf, 2);
  ASSERT_EQ(regard.passe("run", pdf, {}).planches.size(), 1u);
  rendre(pages_de(2), pdf, 2);
  // The render is the same as before. Naming page 2 as hollow does not bring it back, since the
  // choice is made among changed pages.
  const auto pareille = regard.passe("run", pdf, {2});
  EXPECT_TRUE(pareille.planches.empty());
  EXPECT_TRUE(pareille.instruction.empty());
  rendre(pages_de(2, {{1, "La première page a changé."}}), pdf, 2);
  const auto seconde = regard.passe("run", pdf, {});
  EXPECT_EQ(sources(seconde), (std::vector<std::string>{"note.pdf — page 1"}));
  // The instruction says pass 2, which proves that the call without any difference did not consume
  // a pass.
  EXPECT_EQ(seconde.instruction, instruction_du_regard(2, {1}));
}

// Page 5 has no earlier image to be compared with and must count as modified.
TEST_F(RegardSurDesRendus, un_document_qui_grandit_montre_sa_nouvelle_page) {
  const auto pdf = dossier / "devis.pdf";
  rendre(pages_de(4), pdf, 4);
  ASSERT_EQ(regard.passe("run", pdf, {}).planches.size(), 2u);
  rendre(pages_de(5), pdf, 5);
  const auto seconde = regard.passe("run", pdf, {});
  ASSERT_FALSE(seconde.planches.empty());
  EXPECT_NE(seconde.planches.back().source.find("page 5"), std::string::npos) << seconde.planches.back().source;
  EXPECT_TRUE(seconde.instruction.starts_with("Regard (passe 2 sur 2, dernière) : pages modifiées "));
  // Two forms are accepted: page 5 at the end of a longer list, or page 5 alone. The test does not
  // require the first four pages to be left out.
  EXPECT_TRUE(seconde.instruction.find(", 5. ") != std::string::npos ||
              seconde.instruction.find("modifiées 5. ") != std::string::npos)
      << seconde.instruction;
}

// The twelve-page limit seen end to end: twelve pages, two per sheet, give six sheets. The last
// one pairs page 11 with page 15, pages that do not follow each other in the document.
TEST_F(RegardSurDesRendus, vingt_pages_montrent_les_onze_premieres_et_la_creuse_quinze_sur_six_planches) {
  const auto pdf = dossier / "memoire.pdf";
  rendre(pages_de(20), pdf, 20);
  const auto premiere = regard.passe("run", pdf, {3, 15});
  EXPECT_EQ(sources(premiere), (std::vector<std::string>{
                                   "memoire.pdf — page 1, page 2", "memoire.pdf — page 3, page 4",
                                   "memoire.pdf — page 5, page 6", "memoire.pdf — page 7, page 8",
                                   "memoire.pdf — page 9, page 10", "memoire.pdf — page 11, page 15"}));
  EXPECT_EQ(tailles(premiere), std::vector<Taille>(6, DEUX_EN_HAUTEUR));
  EXPECT_EQ(premiere.instruction, instruction_du_regard(1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15}));
}

TEST_F(RegardSurDesRendus, des_diapositives_en_paysage_s_empilent) {
  const auto pdf = dossier / "diapos.pdf";
  domain::StyleDocument style;
  // The format of the style turns the pages to landscape, and the sheets change from side by side
  // to stacked because of it.
  style.format = "paysage";
  rendre(pages_de(3), pdf, 3, style);
  const auto premiere = regard.passe("run", pdf, {});
  // Landscape A4 at 784 px high is 1109 px wide; two stacked, 1109 × 1576, come down to 1568 px.
  EXPECT_EQ(tailles(premiere), (std::vector<Taille>{{1103, 1568}, {1109, 784}}));
}

// A damaged file, a missing one and a directory must each give an empty review rather than an
// error that would stop the run.
TEST_F(RegardSurDesRendus, un_rendu_impossible_ne_donne_rien_et_n_use_aucune_passe) {
  const auto pdf = dossier / "casse.pdf";
  tests::ecrire_fichier(pdf, "%PDF-1.7 pas un vrai document");
  const auto casse = regard.passe("run", pdf, {});
  EXPECT_TRUE(casse.planches.empty());
  EXPECT_TRUE(casse.instruction.empty());
  EXPECT_TRUE(regard.passe("run", dossier / "absent.pdf", {}).instruction.empty());
  fs::create_directories(dossier / "dossier.pdf");
  EXPECT_TRUE(regard.passe("run", dossier / "dossier.pdf", {}).instruction.empty());

  // A valid document now replaces the damaged one at the same path. Getting pass 1 shows that the
  // failed attempt left no trace in the count.
  rendre(pages_de(1), pdf, 1);
  const auto premiere = regard.passe("run", pdf, {});
  EXPECT_EQ(sources(premiere), (std::vector<std::string>{"casse.pdf — page 1"}));
  EXPECT_EQ(premiere.instruction, instruction_du_regard(1, {1}));
}

// Needs a file system that distinguishes case; elsewhere the second render would overwrite the
// first and the two documents would be one.
TEST_F(RegardSurDesRendus, deux_noms_qui_ne_different_que_par_la_casse_sont_deux_documents) {
  rendre(pages_de(2), dossier / "Rapport.pdf", 2);
  rendre(pages_de(2, {{2, "Un autre document."}}), dossier / "rapport.pdf", 2);
  EXPECT_EQ(regard.passe("run", dossier / "Rapport.pdf", {}).instruction, instruction_du_regard(1, {1, 2}));
  // Still pass 1 although Rapport.pdf has just been reviewed in the same run, so the count belongs
  // to the exact path. The call that follows goes through "." and finds the same document
  // unchanged, hence the empty instruction; a separate entry would have given another pass 1.
  EXPECT_EQ(regard.passe("run", dossier / "rapport.pdf", {}).instruction, instruction_du_regard(1, {1, 2}));
  // The same file by another spelling of its path is the same document.
  EXPECT_TRUE(regard.passe("run", dossier / "." / "rapport.pdf", {}).instruction.empty());
}

// Passes are counted per run as well as per document. The first run uses up both of its passes,
// and the second starts afresh.
TEST_F(RegardSurDesRendus, une_autre_execution_repart_de_la_premiere_passe) {
  const auto pdf = dossier / "offre.pdf";
  rendre(pages_de(2), pdf, 2);
  ASSERT_FALSE(regard.passe("run-1", pdf, {}).planches.empty());
  rendre(pages_de(2, {{1, "Changée."}}), pdf, 2);
  ASSERT_FALSE(regard.passe("run-1", pdf, {}).planches.empty());
  EXPECT_TRUE(regard.passe("run-1", pdf, {}).instruction.empty());
  // Nothing has been rendered since the last call, yet both pages are shown: the earlier images
  // belong to the other run and are not used for comparison.
  const auto autre = regard.passe("run-2", pdf, {});
  EXPECT_EQ(autre.instruction, instruction_du_regard(1, {1, 2}));
  EXPECT_EQ(autre.planches.size(), 1u);
}

// Four runs call one shared Regard on one file at the same time, so its record of passes has to
// withstand concurrent access without mixing the runs.
TEST_F(RegardSurDesRendus, des_executions_simultanees_ont_chacune_leur_premiere_passe) {
  const auto pdf = dossier / "partage.pdf";
  rendre(pages_de(2), pdf, 2);
  // Sized beforehand: each thread writes to its own element, and the vector does not move while
  // they work.
  std::vector<Revue> revues(4);
  {
    // The threads join when this vector goes out of scope, at the end of the inner block. Reading
    // the results before that point would be a data race.
    std::vector<std::jthread> fils;
    for (std::size_t i = 0; i < revues.size(); ++i)
      fils.emplace_back([&, i] { revues[i] = regard.passe("run-" + std::to_string(i), pdf, {}); });
  }
  for (const auto& revue : revues) {
    EXPECT_EQ(revue.instruction, instruction_du_regard(1, {1, 2}));
    EXPECT_EQ(revue.planches.size(), 1u);
  }
  // The file has not changed, so a second call for run-0 gives nothing. That shows its first pass
  // was recorded despite the competing calls.
  EXPECT_TRUE(regard.passe("run-0", pdf, {}).instruction.empty());
}

// The workshop shows the sheets with its result and ends its report with the
// instruction, production after production.
TEST_F(RegardSurDesRendus, l_atelier_joint_les_planches_et_finit_son_rapport_par_l_instruction) {
  OptionsDeLAtelier options;
  options.moteur = adapters::moteur_en_processus();
  // A Regard of its own, separate from the fixture's, so the workshop starts with no pass used. It
  // is held by the options and lives across the productions below.
  options.revue = std::make_shared<Regard>(adapters::moteur_en_processus());
  Atelier atelier(dossier / "etat", options);
  kernel::ContexteOutil contexte;
  contexte.conversation_id = "conv";
  // The same run identifier serves the three productions, which is what makes them count as
  // successive passes.
  contexte.run_id = "run";
  // Tells the workshop that the model can look at images; this test expects sheets to be attached
  // under that condition.
  contexte.voit_les_images = true;
  const auto pdf = dossier / "Documents" / "compte-rendu.pdf";
  // If the report has no line break, rfind returns npos, and adding 1 wraps around to 0, so the
  // whole text is taken as the last line.
  const auto derniere_ligne = [](const std::string& contenu) { return contenu.substr(contenu.rfind('\n') + 1); };

  // Three pages give two sheets, which are returned with the result. The instruction must be the
  // very last line of the report, with nothing after it.
  const auto premiere = atelier.produire(pages_de(3), pdf, std::nullopt, contexte);
  ASSERT_TRUE(premiere.ok) << premiere.contenu;
  ASSERT_EQ(premiere.images.size(), 2u);
  EXPECT_EQ(premiere.images[1].source, "compte-rendu.pdf — page 3");
  EXPECT_EQ(derniere_ligne(premiere.contenu), instruction_du_regard(1, {1, 2, 3}));

  // Page 2 alone is new, so one image comes back with the second and last instruction.
  const auto seconde =
      atelier.produire(pages_de(3, {{2, "La deuxième page est reprise."}}), pdf, std::nullopt, contexte);
  ASSERT_TRUE(seconde.ok) << seconde.contenu;
  ASSERT_EQ(seconde.images.size(), 1u);
  EXPECT_EQ(derniere_ligne(seconde.contenu), instruction_du_regard(2, {2}));

  // Page 2 changes once more, but the passes are used up. The production still succeeds; it just
  // comes without images, and the review text is absent from the whole report, not merely from its
  // last line.
  const auto troisieme =
      atelier.produire(pages_de(3, {{2, "La deuxième page est reprise encore."}}), pdf, std::nullopt, contexte);
  ASSERT_TRUE(troisieme.ok) << troisieme.contenu;
  EXPECT_TRUE(troisieme.images.empty());
  EXPECT_EQ(troisieme.contenu.find("Regard ("), std::string::npos);
}

}  // namespace
}  // namespace orvalin::documents::application
