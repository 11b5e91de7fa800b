/*
 * Draws PDFs through Canevas and reads them back with independent tools, since the canvas cannot
 * vouch for its own output. Most tests follow one path: find a face, draw, finish the canvas, then
 * reopen the result with qpdf, the poppler commands or textes_des_pages. Finishing has to come
 * before reading. The two tests of the second namespace build their PDFs in memory, draw under
 * contention for the lock around Cairo's text, and write the bytes to a temporary folder so that
 * the same page reader can check them.
 */
#include <cairo.h>

#include <filesystem>
#include <iterator>
#include <set>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/canevas.hpp"
#include "documents/adapters/mesureur.hpp"
#include "documents/adapters/polices.hpp"
#include "documents/faces_livrees.hpp"
#include "documents/polices_d_essai.hpp"
#include "knowledge/knowledge.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/processus.hpp"
#include "support/verrou_des_glyphes.hpp"
#include "documents/textes_relus.hpp"

namespace orvalin::documents::adapters {
namespace {

using orvalin::tests::sans_lignes_vides;
namespace fs = std::filesystem;
using orvalin::documents::domain::couleur_de;
using orvalin::tests::DossierTemporaire;
using orvalin::tests::executer;

// Lines a paragraph sheet draws, all within Windows-1252 so that the standard faces draw them too.
const std::vector<std::string> LIGNES{
    "Devis n° 2026-014 : rénovation « clé en main » de la façade",
    "Œuvre, cœur, Ærø — 12 500,00 € HT ; déjà payé : 30 %",
    "Fiable, affluent, fjord : office efficace à l’île d’Yeu",
};

// One page of the paragraph test: the title is drawn at its head and expected again in the text
// read back, while the faces are names still to be resolved by face_enregistree.
struct Feuille {
  std::string titre;
  Polices polices;
};

// Every shipped family, each Linux stand-in and both standard faces.
std::vector<Feuille> feuilles() {
  // The order of this list is the order of the pages, and the test compares page i with entry i.
  std::vector<Feuille> liste;
  for (const auto& [k, faces] : familles_livrees()) liste.push_back({faces.famille, polices_de(faces.famille)});
  for (const auto& [windows, linux_] : SUBSTITUTS_LINUX) liste.push_back({std::string(windows), polices_de(windows)});
  liste.push_back({"Helvetica", HELVETICA});
  liste.push_back({"Times", TIMES});
  return liste;
}

// The lines of one page as drawn: the title, then each line in the regular, bold and italic faces.
std::vector<std::string> lignes_de(const Feuille& f) {
  // Ten lines a sheet: one title, then the three sample lines three times over. Extracted text
  // does not tell which face drew it, so the repeats are identical, but their number and order
  // must match the drawing loop of the test.
  std::vector<std::string> lignes{f.titre};
  for (int i = 0; i < 3; ++i)
    for (const auto& l : LIGNES) lignes.push_back(l);
  return lignes;
}

// The last line gets a newline as well, which is the form the text read back is compared in.
std::string jointes(const std::vector<std::string>& lignes) {
  std::string r;
  for (const auto& l : lignes) r += l + "\n";
  return r;
}

// pdftotext's lines of each page, without the trailing blanks it may add.
std::vector<std::string> pages_de_pdftotext(const fs::path& pdf) {
  // With -nopgbrk no form feed separates the pages and the final dash sends the text to standard
  // output, so the whole file comes back as one string and the vector has a single element.
  const auto sortie = executer("/usr/bin/pdftotext", {"-enc", "UTF-8", "-nopgbrk", "-q", pdf.string(), "-"});
  EXPECT_EQ(sortie.statut, 0) << sortie.erreur;
  return {sortie.sortie};
}

TEST(Canevas, FeuilleDeParagraphesDansChaqueFamilleRelueALIdentique) {
  DossierTemporaire d;
  const fs::path pdf = d / "feuilles.pdf";
  const auto toutes = feuilles();
  ASSERT_EQ(toutes.size(), 16u + 4u + 2u);
  const Mesureur mesureur;
  {
    auto canevas = Canevas::pdf(pdf, LARGEUR_A4, HAUTEUR_A4);
    ASSERT_TRUE(canevas) << canevas.erreur().message;
    bool premiere = true;
    for (const auto& f : toutes) {
      // A new canvas already has its first page, so 22 sheets take 21 calls. A call before the
      // first sheet would shift each page against its expected text.
      if (!premiere) canevas->nouvelle_page();
      premiere = false;
      // Heights are counted in points from the bottom of the page, so going down means
      // subtracting. Nine lines at 18 points put the last baseline 162 points below the title.
      double y = HAUTEUR_A4 - MARGE_HAUT;
      const auto titre = face_enregistree(f.polices.titres);
      ASSERT_TRUE(titre) << f.titre;
      canevas->texte(MARGE, y, f.titre, *titre, 16.0, couleur_de("#17375E"));
      for (const std::string* nom : {&f.polices.normale, &f.polices.grasse, &f.polices.italique}) {
        const auto face = face_enregistree(*nom);
        ASSERT_TRUE(face) << *nom;
        for (const auto& ligne : LIGNES) {
          y -= 18.0;
          const double avance = canevas->texte(MARGE, y, ligne, *face, 10.5);
          // What is drawn advances as far as the measurer says.
          EXPECT_NEAR(avance, mesureur.largeur(*face, ligne, 10.5), 1e-9) << *nom;
          // The sample lines are drawn without wrapping, so each must fit between the two margins,
          // in bold as much as in regular.
          EXPECT_LT(avance, LARGEUR_A4 - 2 * MARGE) << *nom;
        }
      }
    }
    ASSERT_TRUE(canevas->terminer());
  }
  const auto verification = executer("/usr/bin/qpdf", {"--check", pdf.string()});
  EXPECT_EQ(verification.statut, 0) << verification.sortie << verification.erreur;

  // The expected text is checked twice: here for the whole file against pdftotext, then page by
  // page with the program's own reader, which names the sheet that differs.
  std::string attendu;
  for (const auto& f : toutes) attendu += jointes(lignes_de(f));
  EXPECT_EQ(sans_lignes_vides(pages_de_pdftotext(pdf).front()), attendu);

  const auto pages = orvalin::knowledge::textes_des_pages(pdf);
  ASSERT_TRUE(pages) << pages.erreur().message;
  ASSERT_EQ(pages->size(), toutes.size());
  for (std::size_t i = 0; i < toutes.size(); ++i)
    EXPECT_EQ(sans_lignes_vides((*pages)[i]), jointes(lignes_de(toutes[i]))) << toutes[i].titre;
}

// Cairo's PNG writer may call this several times for one image, each time with the next chunk, so
// it appends instead of assigning. The closure is the string given to the writer, and the success
// status tells Cairo to go on.
cairo_status_t ajouter(void* fermeture, const unsigned char* donnees, unsigned int longueur) {
  static_cast<std::string*>(fermeture)->append(reinterpret_cast<const char*>(donnees), longueur);
  return CAIRO_STATUS_SUCCESS;
}

// A 4 × 2 PNG, half red, half transparent.
std::string petit_png() {
  // A new image surface starts fully transparent, so filling the left 2 × 2 square leaves the
  // right half clear. That transparency is what gives the image a mask in the PDF.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 2);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgba(cr, 1, 0, 0, 1);
  cairo_rectangle(cr, 0, 0, 2, 2);
  cairo_fill(cr);
  cairo_destroy(cr);
  std::string octets;
  cairo_surface_write_to_png_stream(s, ajouter, &octets);
  cairo_surface_destroy(s);
  return octets;
}

TEST(Canevas, FormesImagesDecoupeEtPagesDeTaillesDiverses) {
  DossierTemporaire d;
  const fs::path pdf = d / "formes.pdf";
  const auto face = face_enregistree(polices_de("Lora").normale);
  ASSERT_TRUE(face);
  {
    auto canevas = Canevas::pdf(pdf, LARGEUR_A4, HAUTEUR_A4);
    ASSERT_TRUE(canevas);
    canevas->rectangle({50, 700, 200, 80}, {couleur_de("#EEF3F8"), couleur_de("#D3DCE6"), 1.0});
    canevas->rectangle_arrondi({50, 600, 200, 80}, 6.0, {couleur_de("#D9772B", 0.08), std::nullopt});
    // A radius of 50 on a 20 × 10 box is far beyond half its short side, which is 5. The file must
    // still pass qpdf.
    canevas->rectangle_arrondi({50, 500, 20, 10}, 50.0, {std::nullopt, couleur_de("#17375E")});
    canevas->ligne(50, 480, 545, 480, couleur_de("#D3DCE6"), 0.75);
    EXPECT_TRUE(canevas->image_png(petit_png(), {300, 600, 120, 60}));
    // Bytes that are not an image give false and leave the canvas usable: the text drawn after
    // these two calls is read back from the same page.
    EXPECT_FALSE(canevas->image_png("pas une image", {300, 500, 10, 10}));
    EXPECT_FALSE(canevas->image_jpeg("pas une image", 10, 10, {300, 500, 10, 10}));
    // Clipped text: what lies outside the clip is not drawn, what is inside reads back.
    canevas->sauver();
    canevas->decouper({50, 400, 300, 30}, 4.0);
    canevas->texte(60, 410, "Dedans", *face, 12.0);
    canevas->texte(60, 300, "Dehors", *face, 12.0);
    // Drops the clip set since sauver. Without it "Après", whose baseline is at 200, would fall
    // outside the clipped box and be missing from the page.
    canevas->restaurer();
    canevas->texte(60, 200, "Après", *face, 12.0, couleur_de("#1F2933", 0.5));
    // Each page can have its own size. Width and height are swapped here for a landscape page, and
    // largeur follows the current page, not the first one.
    canevas->nouvelle_page(HAUTEUR_A4, LARGEUR_A4);
    EXPECT_DOUBLE_EQ(canevas->largeur(), HAUTEUR_A4);
    canevas->texte(60, 60, "Paysage", *face, 12.0);
    ASSERT_TRUE(canevas->terminer());
    // A canvas is finished once; the second call reports failure.
    EXPECT_FALSE(canevas->terminer());
  }
  const auto verification = executer("/usr/bin/qpdf", {"--check", pdf.string()});
  EXPECT_EQ(verification.statut, 0) << verification.sortie << verification.erreur;
  const auto pages = orvalin::knowledge::textes_des_pages(pdf);
  ASSERT_TRUE(pages) << pages.erreur().message;
  ASSERT_EQ(pages->size(), 2u);
  EXPECT_NE((*pages)[0].find("Dedans"), std::string::npos);
  EXPECT_NE((*pages)[0].find("Après"), std::string::npos);
  EXPECT_EQ(sans_lignes_vides((*pages)[1]), "Paysage\n");
  const auto info = executer("/usr/bin/pdfinfo", {"-f", "1", "-l", "2", pdf.string()});
  // The spacing belongs to pdfinfo's own layout, so the match depends on it as well as on the two
  // sizes in points.
  EXPECT_NE(info.sortie.find("Page    1 size:  595.276 x 841.89 pts"), std::string::npos) << info.sortie;
  EXPECT_NE(info.sortie.find("Page    2 size:  841.89 x 595.276 pts"), std::string::npos) << info.sortie;
}

// A logo drawn on every page, directly or through a page recording, is held
// once in the file.
TEST(Canevas, UneImageDessineeSurChaquePageEstGardeeUneFois) {
  DossierTemporaire d;
  const fs::path pdf = d / "logos.pdf";
  {
    auto canevas = Canevas::pdf(pdf, 300, 200);
    ASSERT_TRUE(canevas);
    for (int page = 0; page < 3; ++page) {
      if (page > 0) canevas->nouvelle_page();
      // petit_png builds the bytes again at each call, so the six draws start from six separate
      // strings with equal content, half of them on another canvas that is then replayed.
      ASSERT_TRUE(canevas->image_png(petit_png(), {10, 150, 40, 20}));
      Canevas enregistree = Canevas::enregistrement(300, 200);
      ASSERT_TRUE(enregistree.image_png(petit_png(), {200, 150, 40, 20}));
      canevas->rejouer(enregistree);
    }
    ASSERT_TRUE(canevas->terminer());
  }
  const auto liste = executer("/usr/bin/pdfimages", {"-list", pdf.string()});
  ASSERT_EQ(liste.statut, 0) << liste.erreur;
  // "page num type width height color comp bpc enc interp object ID ...", two header lines.
  std::istringstream lignes(liste.sortie);
  std::string ligne;
  std::set<std::string> objets;
  int images = 0;
  for (int i = 0; std::getline(lignes, ligne); ++i) {
    if (i < 2 || ligne.empty()) continue;
    std::istringstream champs(ligne);
    std::vector<std::string> c{std::istream_iterator<std::string>(champs), std::istream_iterator<std::string>()};
    // Column 11 is read below, so a row needs at least twelve fields.
    ASSERT_GE(c.size(), 12U) << ligne;
    // The transparent half of the logo is listed as a row of its own with another type, which
    // would otherwise be counted as an image.
    if (c[2] != "image") continue;
    ++images;
    // Object number and generation together identify an object of the PDF. Three pages with two
    // draws each give six rows, and a single entry in the set shows that they all point to the
    // same object.
    objets.insert(c[10] + " " + c[11]);
  }
  EXPECT_EQ(images, 6);
  EXPECT_EQ(objets.size(), 1U) << liste.sortie;
}

TEST(Canevas, UneCollectionSeDessineAvecSaPremierePolice) {
  DossierTemporaire d;
  orvalin::tests::copier(orvalin::tests::POLICES_D_ESSAI / "collection.ttc", d / "Collection.ttc");
  // polices_de takes the path of a font file here, where the other tests give it a family name.
  // The comparison with HELVETICA makes sure the text below is not drawn with the standard face.
  const Polices p = polices_de((d / "Collection.ttc").string());
  ASSERT_NE(p, HELVETICA);
  const auto face = face_enregistree(p.normale);
  ASSERT_TRUE(face);
  EXPECT_EQ(face->famille(), "Open Sans");
  const fs::path pdf = d / "collection.pdf";
  {
    auto canevas = Canevas::pdf(pdf, LARGEUR_A4, HAUTEUR_A4);
    ASSERT_TRUE(canevas);
    canevas->texte(MARGE, 700, "Première police de la collection", *face, 11.0);
    ASSERT_TRUE(canevas->terminer());
  }
  EXPECT_EQ(executer("/usr/bin/qpdf", {"--check", pdf.string()}).statut, 0);
  const auto pages = orvalin::knowledge::textes_des_pages(pdf);
  ASSERT_TRUE(pages) << pages.erreur().message;
  ASSERT_EQ(pages->size(), 1u);
  EXPECT_EQ(sans_lignes_vides(pages->front()), "Première police de la collection\n");
}

TEST(Canevas, CheminImpossibleEstUneErreur) {
  // The folder does not exist, and the failure shows as soon as the canvas is created, before
  // anything is drawn.
  EXPECT_FALSE(Canevas::pdf("/nulle/part/ici.pdf", LARGEUR_A4, HAUTEUR_A4));
}

}  // namespace

namespace {

// cairo shares its scaled fonts between threads and cannot stand two threads
// creating and releasing them at once: canvases drawing text on several
// threads, recordings replayed, files finished, must all survive and read back.
TEST(Canevas, DesFilsQuiDessinentDuTexteEnMemeTempsSurvivent) {
  // The faces are loaded before the threads start, then shared by all of them, so the threads
  // compete over the same fonts.
  const std::vector<std::shared_ptr<const FaceChargee>> faces{
      orvalin::tests::face_livree("opensans", "OpenSans-Regular.ttf"),
      orvalin::tests::face_livree("opensans", "OpenSans-Bold.ttf"), orvalin::tests::face_livree("lato", "Lato-Regular.ttf"),
      orvalin::tests::face_livree("roboto", "Roboto-Italic.ttf")};
  for (const auto& f : faces) ASSERT_TRUE(f);
  constexpr int FILS = 6;
  constexpr int DOCUMENTS = 40;
  // Sized in advance so that each thread writes to its own element and needs no lock for it.
  std::vector<std::string> derniers(FILS);
  {
    // The jthreads join when this vector is destroyed at the end of the block, so the strings are
    // complete before the main thread reads them.
    std::vector<std::jthread> fils;
    for (int n = 0; n < FILS; ++n)
      fils.emplace_back([&, n] {
        for (int d = 0; d < DOCUMENTS; ++d) {
          auto pdf = Canevas::pdf_en_memoire(300, 200);
          // A thread that stops early reports nothing itself. Its string stays empty or holds an
          // older document, and the checks after the join catch both.
          if (!pdf) return;
          Canevas page = Canevas::enregistrement(300, 200);
          // The size changes with document, thread and face so that Cairo keeps making new scaled
          // fonts: document 2 of thread 1 with face 3 gives 14 + 3 + 3 = 20, hence 7 points.
          for (std::size_t i = 0; i < faces.size(); ++i)
            page.texte(10, 180 - 30.0 * static_cast<double>(i), "Lot " + std::to_string(n) + "-" + std::to_string(d),
                       *faces[i], 6.0 + 0.05 * static_cast<double>((d * 7 + n * 3 + static_cast<int>(i)) % 400));
          pdf->rejouer(page);
          pdf->nouvelle_page();
          pdf->texte(10, 100, "Fin", *faces[static_cast<std::size_t>(d) % faces.size()], 9.5);
          auto octets = pdf->terminer_en_octets();
          // Each document replaces the one before, so document 39 is the one left, and its label
          // "Lot n-39" is looked for below.
          if (octets) derniers[static_cast<std::size_t>(n)] = std::move(*octets);
        }
      });
  }
  DossierTemporaire dossier;
  for (int n = 0; n < FILS; ++n) {
    ASSERT_FALSE(derniers[static_cast<std::size_t>(n)].empty()) << n;
    const auto chemin = dossier / ("fil" + std::to_string(n) + ".pdf");
    orvalin::tests::ecrire_fichier(chemin, derniers[static_cast<std::size_t>(n)]);
    const auto textes = orvalin::knowledge::textes_des_pages(chemin);
    ASSERT_TRUE(textes) << textes.erreur().message;
    ASSERT_EQ(textes->size(), 2U);
    EXPECT_NE((*textes)[0].find("Lot " + std::to_string(n) + "-" + std::to_string(DOCUMENTS - 1)), std::string::npos)
        << (*textes)[0];
  }
}

// The canvas's text waits for the lock of the whole process over Cairo's text,
// the one the video's text and the PDF renderer take too.
TEST(Canevas, LeTexteAttendLeVerrouDuTexteDeCairoCommunAuxAutresDessins) {
  const auto face = orvalin::tests::face_livree("opensans", "OpenSans-Regular.ttf");
  ASSERT_TRUE(face);
  auto pdf = Canevas::pdf_en_memoire(300, 200);
  ASSERT_TRUE(pdf);
  // The drawing is passed as a callable so that the helper can tell whether it waited for the
  // lock. The wait must not lose the text, which is why the file is then finished and read.
  EXPECT_TRUE(orvalin::tests::attend_le_verrou_des_glyphes([&] { pdf->texte(10, 100, "Attente", *face, 12.0); }));
  auto octets = pdf->terminer_en_octets();
  ASSERT_TRUE(octets) << octets.erreur().message;
  DossierTemporaire dossier;
  orvalin::tests::ecrire_fichier(dossier / "attente.pdf", *octets);
  const auto textes = orvalin::knowledge::textes_des_pages(dossier / "attente.pdf");
  ASSERT_TRUE(textes) << textes.erreur().message;
  EXPECT_NE((*textes)[0].find("Attente"), std::string::npos);
}

}  // namespace
}  // namespace orvalin::documents::adapters
