#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/garde.hpp"
#include "documents/adapters/graphiques.hpp"
#include "documents/adapters/images.hpp"
#include "documents/adapters/mise_en_page/blocs_speciaux.hpp"
#include "documents/adapters/mise_en_page/fabrique_du_pdf.hpp"
#include "documents/adapters/mise_en_page/figures.hpp"
#include "documents/adapters/mise_en_page/flux.hpp"
#include "documents/adapters/mise_en_page/rendu_pdf.hpp"
#include "documents/adapters/modeles.hpp"
#include "documents/adapters/schemas.hpp"
#include "tools/tools.hpp"
#include "documents/domain/textes_rendus.hpp"
#include "documents/images_d_essai.hpp"
#include "documents/pose_d_essai.hpp"
#include "knowledge/knowledge.hpp"
#include "support/capture_du_journal.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/processus.hpp"

namespace orvalin::documents::adapters {
namespace {

namespace fs = std::filesystem;
namespace d = orvalin::documents::domain;
using namespace orvalin::tests;
using namespace std::chrono;

// --- Fixtures ------------------------------------------------------------------------------

d::Image image(const fs::path& chemin, std::string legende = {}) {
  // Only the path and the caption are set; a test that wants an anchor or a requested width sets
  // it on the returned copy.
  d::Image i;
  i.chemin = chemin.string();
  i.legende = std::move(legende);
  return i;
}

// One series of three values, one per label. A single series gets no series legend, so the test of
// that legend replaces `series` with its own.
d::Graphique graphique(std::string legende, std::string commentaire = {}) {
  d::Graphique g;
  g.style = "bar";
  g.libelles = {"Janvier", "Février", "Mars"};
  g.series = {d::Serie{"CA", {12, 18, 25}}};
  g.legende = std::move(legende);
  g.commentaire = std::move(commentaire);
  return g;
}

// The number of tasks drives the height of the drawing, which is how the tests get a plan taller
// than a page. The first task has a fixed name, "Terrassement", that the read-back tests look for.
d::Gantt gantt(int taches, std::string legende = {}) {
  d::Gantt g;
  g.legende = std::move(legende);
  for (int i = 0; i < taches; ++i) {
    const auto debut = sys_days{2026y / March / 2} + days{7 * i};
    // Dates are counted in days and turned back into calendar dates, so months need no care: task
    // 5 starts 35 days after 2 March, on 6 April. Each task lasts 10 days and the next starts
    // after 7, so neighbours overlap: 2 to 12 March, then 9 to 19 March.
    g.taches.push_back(d::Tache{i == 0 ? "Terrassement" : "Lot " + std::to_string(i), year_month_day{debut},
                                year_month_day{debut + days{10}}, ""});
  }
  return g;
}

// The characters of each page, joined.
std::vector<std::string> textes_lus(const fs::path& pdf) {
  std::vector<std::string> pages;
  for (const auto& page : pages_lues(pdf)) pages.push_back(jointes(page.caracteres));
  return pages;
}

// The line break put after each page is dropped again by `serre`, so `contient` on this text also
// finds a phrase that runs from one page into the next.
std::string tout(const std::vector<std::string>& pages) {
  std::string r;
  for (const auto& p : pages) r += p + "\n";
  return r;
}

// Without any blank, so that line breaks and no-break spaces do not count.
std::string serre(const std::string& texte) {
  std::string r;
  for (std::size_t i = 0; i < texte.size(); ++i) {
    // `char` may be signed, and a byte such as 0xC2 would then be negative and never equal the
    // constant below.
    const auto c = static_cast<unsigned char>(texte[i]);
    if (c == ' ' || c == '\n') continue;
    // A no-break space is the two bytes C2 A0 in UTF-8, and both are skipped. C2 alone is not
    // enough to decide: the quote « is C2 AB and must stay whole. The length is tested first so
    // that a text ending in C2 is not read past its end.
    if (c == 0xC2 && i + 1 < texte.size() && static_cast<unsigned char>(texte[i + 1]) == 0xA0) {
      ++i;
      continue;
    }
    r += texte[i];
  }
  return r;
}

// Both sides lose their blanks, so "Façade sud" is found even when the page breaks the line
// between the words. The price is that word boundaries no longer count, and that a blank `morceau`
// is found in any text.
bool contient(const std::string& texte, const std::string& morceau) {
  return serre(texte).find(serre(morceau)) != std::string::npos;
}

// qpdf also leaves a non-zero status for mere warnings, so a file that opens but has to be
// repaired fails here. The expectation does not stop the test: the text checks that follow still
// run and help to place the fault.
void verifie(const fs::path& pdf) {
  const auto verification = executer("/usr/bin/qpdf", {"--check", pdf.string()});
  EXPECT_EQ(verification.statut, 0) << pdf << verification.sortie << verification.erreur;
}

// (width, height) in pixels of each image pdfimages lists.
std::vector<std::pair<int, int>> images_du_pdf(const fs::path& pdf) {
  const auto liste = executer("/usr/bin/pdfimages", {"-list", pdf.string()});
  EXPECT_EQ(liste.statut, 0) << liste.erreur;
  std::vector<std::pair<int, int>> r;
  std::istringstream flux(liste.sortie);
  std::string ligne;
  int n = 0;
  while (std::getline(flux, ligne)) {
    if (++n <= 2) continue;  // the header and its rule
    std::istringstream champs(ligne);
    std::string page, numero, type;
    int largeur = 0, hauteur = 0;
    // The columns read are page, number, type, width and height. A picture with transparency has
    // its mask listed on a row of its own, of another type; keeping only "image" stops it from
    // being counted as a second picture.
    if (champs >> page >> numero >> type >> largeur >> hauteur && type == "image") r.emplace_back(largeur, hauteur);
  }
  return r;
}

// --- The photo -----------------------------------------------------------------------------

TEST(FigurePhoto, jamais_au_dela_de_150_pixels_par_pouce_ni_de_la_colonne) {
  DossierTemporaire dossier;
  const double colonne = 16 * CM;
  struct Cas {
    int largeur, hauteur;
    double attendue_l, attendue_h;
  };
  // At 150 pixels per inch, 600 × 400 pixels make 4 in by 2.67 in, that is 288 × 192 pt, which
  // fits the column. 3000 pixels would make 1440 pt, far over the 16 cm column (about 454 pt), so
  // the width drops to the column and the height follows the same 2/3 ratio, about 302 pt, still
  // under the 11 cm checked below.
  for (const auto& c : {Cas{600, 400, 288.0, 192.0}, Cas{3000, 2000, colonne, colonne * 2 / 3}}) {
    SCOPED_TRACE(c.largeur);
    const auto chemin = dossier.chemin() / ("p" + std::to_string(c.largeur) + ".jpg");
    ecrire_jpeg(chemin, unie(c.largeur, c.hauteur, {80, 80, 80}));
    const auto photo = FigurePhoto::de(image(chemin), "", d::Theme{});
    ASSERT_TRUE(photo) << photo.erreur().message;
    // With 2000 pt of height on offer, the room left on the page never limits the photo: only its
    // resolution and the column do.
    const auto taille = (*photo)->envelopper(colonne, 2000);
    EXPECT_NEAR((*photo)->photo().largeur, c.attendue_l, 0.01);
    EXPECT_NEAR((*photo)->photo().hauteur, c.attendue_h, 0.01);
    EXPECT_LE((*photo)->photo().hauteur, 11 * CM);
    // The foot is added even though the caption passed here is empty.
    EXPECT_NEAR(taille.hauteur, c.attendue_h + PIED_DE_PHOTO, 0.01);
  }
  // A requested width wins within the column; the full-width variant fills it.
  const auto chemin = dossier.chemin() / "p600.jpg";
  // The loop's first case wrote this 600 × 400 file. Its natural width of 288 pt lies between the
  // 5 cm asked for (about 142 pt) and the column (about 454 pt), so each of the two options has to
  // change the width to pass.
  auto voulue = image(chemin);
  voulue.largeur_cm = 5.0;
  auto a_5_cm = FigurePhoto::de(voulue, "", d::Theme{});
  ASSERT_TRUE(a_5_cm);
  (*a_5_cm)->envelopper(colonne, 2000);
  EXPECT_NEAR((*a_5_cm)->photo().largeur, 5 * CM, 0.01);
  d::Theme pleine;
  pleine.photos = "pleine_largeur";
  auto large = FigurePhoto::de(image(chemin), "", pleine);
  ASSERT_TRUE(large);
  (*large)->envelopper(colonne, 2000);
  EXPECT_NEAR((*large)->photo().largeur, colonne, 0.01);
  EXPECT_NEAR((*large)->photo().hauteur, colonne * 2 / 3, 0.5);
}

// The same photo is measured three times, with ample room, with 6 cm and with 4 cm. The order
// matters: finding the full size again on the third call, after the second one shrank it, shows
// that each measure starts afresh and does not build on the last.
TEST(FigurePhoto, retrecit_pour_finir_la_page_mais_jamais_sous_le_minimum) {
  DossierTemporaire dossier;
  const auto chemin = dossier.chemin() / "portrait.jpg";
  ecrire_jpeg(chemin, unie(1200, 1600, {80, 80, 80}));
  const auto photo = FigurePhoto::de(image(chemin, "Figure 3 — Façade nord"), "Figure 3 — Façade nord", d::Theme{});
  ASSERT_TRUE(photo);
  const double colonne = 16 * CM;
  const auto entiere = (*photo)->envelopper(colonne, 2000);
  const double pleine = (*photo)->photo().hauteur;
  // At 150 pixels per inch the photo would be 576 × 768 pt, and 605 pt tall once brought to the
  // column's width; both exceed 8.5 cm (about 241 pt), so the cap decides.
  EXPECT_NEAR(pleine, 8.5 * CM, 0.01);  // a portrait photo's cap

  const auto a_6_cm = (*photo)->envelopper(colonne, 6 * CM);
  // The 6 cm cover the photo and its foot together, so the photo itself ends up shorter than that.
  EXPECT_LE(a_6_cm.hauteur, 6 * CM + 1e-9);
  EXPECT_LT((*photo)->photo().hauteur, pleine);
  EXPECT_GE((*photo)->photo().hauteur, FIGURE_MIN);
  // 1200 / 1600 = 0.75: shrinking to fit the height takes the width down with it.
  EXPECT_NEAR((*photo)->photo().largeur / (*photo)->photo().hauteur, 0.75, 1e-9);

  // With 4 cm left it keeps its size: the page breaks before it.
  const auto a_4_cm = (*photo)->envelopper(colonne, 4 * CM);
  EXPECT_NEAR((*photo)->photo().hauteur, pleine, 1e-9);
  // The height returned is larger than the 4 cm offered; that is how the element shows it does not
  // fit.
  EXPECT_NEAR(a_4_cm.hauteur, entiere.hauteur, 1e-9);
  EXPECT_EQ((*photo)->designation(), "la photo (« Figure 3 — Façade nord »)");
}

// A caption is cut at its long dash and the part before it goes in bold; the plain hyphen of "lot
// - niveau 1" cuts nothing. A blank caption gives no value at all, while a blank reading gives an
// empty string.
TEST(FigurePhoto, la_legende_met_figure_n_en_gras_et_reste_entiere_sans_tiret) {
  EXPECT_EQ(texte_de_legende("Figure 2 — Plan du lot"), "**Figure 2** — Plan du lot");
  EXPECT_EQ(texte_de_legende("Plan du lot - niveau 1"), "Plan du lot - niveau 1");
  EXPECT_EQ(texte_de_legende("  "), std::nullopt);
  // Each line is trimmed and the empty one dropped, but the line break between the two remains, as
  // does the hyphen that opens the second.
  EXPECT_EQ(lecture_de_figure("  Hausse de 12 %  \n\n  - surtout en mars \n"), "Hausse de 12 %\n- surtout en mars");
  EXPECT_EQ(lecture_de_figure(" \n "), "");
}

TEST(ImagePosee, a_son_ancre_sans_prendre_de_place) {
  DossierTemporaire dossier;
  ecrire_jpeg(dossier.chemin() / "x.jpg", unie(4, 2, {1, 1, 1}));
  auto i = image(dossier.chemin() / "x.jpg");
  // The anchor holds the distance from the left edge, the distance from the top and the width, in
  // centimetres. The height comes from the picture: 4 × 2 pixels at 5 cm wide give 2.5 cm.
  i.ancre = std::array<double, 3>{1.0, 2.0, 5.0};
  const auto posee = ImagePosee::de(i);
  ASSERT_TRUE(posee) << posee.erreur().message;
  const auto taille = (*posee)->envelopper(400, 500);
  // A size of zero in both directions leaves the flow where it was, whatever the picture's real
  // frame.
  EXPECT_EQ(taille.largeur, 0.0);
  EXPECT_EQ(taille.hauteur, 0.0);
  const auto cadre = (*posee)->cadre(HAUTEUR_A4);
  EXPECT_NEAR(cadre.x, 1 * CM, 1e-9);
  EXPECT_NEAR(cadre.largeur, 5 * CM, 1e-9);
  EXPECT_NEAR(cadre.hauteur, 2.5 * CM, 1e-9);
  // The anchor counts down from the top whereas page heights run upwards, so it is the frame's
  // upper edge, `y` plus its height, that lies 2 cm under the top of the page.
  EXPECT_NEAR(cadre.y + cadre.hauteur, HAUTEUR_A4 - 2 * CM, 1e-9);
  // A missing file is refused on creation, before any measure or drawing.
  i.chemin = (dossier.chemin() / "absente.png").string();
  const auto absente = ImagePosee::de(i);
  ASSERT_FALSE(absente);
  EXPECT_TRUE(erreurs_d_image(absente.erreur()));
}

// --- The drawn figure ----------------------------------------------------------------------

TEST(FigureDessinee, tient_sur_une_page_et_dans_sa_part_d_un_tableau_de_bord) {
  const d::Theme theme;
  // Named although nothing reads it, so that the object lives to the end of the test; an unnamed
  // one would be destroyed on this very line, before the measures below.
  const auto portee = au_format(style_d_essai());
  const double largeur = largeur_utile(theme);
  const double utile = hauteur_utile();
  FigureDessinee longue(gantt(90), "Figure 1 — Planning", theme, false);
  const auto page = longue.envelopper(largeur, utile);
  // The page's usable height less the frame's padding, above and below, and the blank that
  // precedes a figure. A figure measured to the full usable height would no longer fit once these
  // are added.
  EXPECT_LE(page.hauteur, utile - 2 * PADDING_DU_CADRE - BLANC_AVANT_UNE_FIGURE + 1e-6);
  EXPECT_LT(longue.echelle(), 1.0);
  EXPECT_GT(longue.dessin().hauteur, utile);  // drawn whole, then scaled

  // Fifteen tasks stand taller than a dashboard allows.
  FigureDessinee serree(gantt(15), "Figure 2 — Lots", theme, true);
  const auto tableau_de_bord = serree.envelopper(largeur, utile);
  EXPECT_LE(tableau_de_bord.hauteur, HAUTEUR_SERREE * utile + 1e-6);
  // The same fifteen tasks without the dashboard flag, the last argument. A scale of 1 shows that
  // they fit a page at full size, so the smaller height of `serree` comes from the dashboard's
  // share and not from the page.
  FigureDessinee libre(gantt(15), "Figure 2 — Lots", theme, false);
  EXPECT_GT(libre.envelopper(largeur, utile).hauteur, tableau_de_bord.hauteur);
  EXPECT_EQ(libre.echelle(), 1.0);
}

// Each height is measured on a figure of its own, with the wish given before `envelopper`, so the
// natural height used for comparison owes nothing to an earlier wish.
TEST(FigureDessinee, une_hauteur_voulue_plafonne_le_trace_sans_descendre_sous_80_pt) {
  const d::Theme theme;
  const auto portee = au_format(style_d_essai());
  const double largeur = 0.46 * largeur_utile(theme);
  FigureDessinee libre(graphique("Ventes"), "Figure 1 — Ventes", theme, false);
  const double naturelle = libre.envelopper(largeur, 800).hauteur;
  FigureDessinee a_cote(graphique("Ventes"), "Figure 1 — Ventes", theme, false);
  a_cote.vouloir_la_hauteur(120);
  const double plafonnee = a_cote.envelopper(largeur, 800).hauteur;
  EXPECT_LT(plafonnee, naturelle);
  FigureDessinee ecrasee(graphique("Ventes"), "Figure 1 — Ventes", theme, false);
  ecrasee.vouloir_la_hauteur(10);
  // 10 pt is below the floor, so the wish is not followed to the letter: the plot stops shrinking
  // at TRACE_MIN.
  EXPECT_GE(ecrasee.envelopper(largeur, 800).hauteur, TRACE_MIN);
  // A drawn figure never measured draws nothing.
  auto canevas = Canevas::enregistrement(200, 200);
  FigureDessinee jamais(graphique("Ventes"), "", theme, false);
  // Nothing is asserted: the call only has to return, although no `envelopper` has prepared a
  // drawing.
  jamais.dessiner(canevas, 0, 0);
}

// The characters and filled shapes of a page, as its content stream draws them.
struct Contenu : orvalin::knowledge::VisiteurDePage {
  // Kept in the order in which the page draws them and without spaces, so that a name's letters
  // follow one another and can be compared with a word passed through `serre`.
  std::vector<orvalin::knowledge::CaractereDeFlux> caracteres;
  std::vector<orvalin::knowledge::TraceDeFlux> pleins;
  bool veut_les_caracteres() const override { return true; }
  void caractere(const orvalin::knowledge::CaractereDeFlux& c) override {
    if (c.texte != " " && c.texte != "\u00A0") caracteres.push_back(c);
  }
  void trace(const orvalin::knowledge::TraceDeFlux& t) override {
    // Shapes that are only stroked are left out, so code that goes through `pleins` may read the
    // fill colour without testing that there is one.
    if (t.remplissage) pleins.push_back(t);
  }
};

// Reads the first page only, which suffices for the one-page files drawn here. If the file does
// not open, the failure is recorded and an empty content returned, so the caller needs no error
// path of its own.
Contenu contenu_de(const fs::path& pdf) {
  Contenu c;
  auto session = orvalin::knowledge::ouvrir_pdf(pdf);
  EXPECT_TRUE(session.ok());
  if (session.ok()) {
    EXPECT_TRUE((*session)->visiter(1, c).ok());
  }
  return c;
}

// The characters of the first run that spells `mot` (blanks aside).
std::vector<orvalin::knowledge::CaractereDeFlux> lettres_de(const Contenu& c, const std::string& mot) {
  // From each starting character, whole characters are added until the run is at least as long as
  // the word, then the two are compared. Lengths are in bytes: "Signés" is 7 bytes for 6
  // characters. An empty word matches an empty run at once, so the result is empty, just as when
  // nothing is found.
  const std::string cherche = serre(mot);
  for (std::size_t i = 0; i < c.caracteres.size(); ++i) {
    std::string suite;
    std::size_t j = i;
    while (j < c.caracteres.size() && suite.size() < cherche.size()) suite += c.caracteres[j++].texte;
    if (suite == cherche) return {c.caracteres.begin() + static_cast<std::ptrdiff_t>(i),
                                  c.caracteres.begin() + static_cast<std::ptrdiff_t>(j)};
  }
  return {};
}

// Counts over the whole page, title and drawing together, so a name written in both places gives
// 2. The search resumes one byte after each match, and a match inside a longer word counts too.
std::size_t occurrences(const Contenu& c, const std::string& mot) {
  std::string tout;
  for (const auto& car : c.caracteres) tout += car.texte;
  std::size_t n = 0;
  const std::string cherche = serre(mot);
  for (auto i = tout.find(cherche); i != std::string::npos; i = tout.find(cherche, i + 1)) ++n;
  return n;
}

// A chart of several series writes its legend on its title's line: after a
// short title, on a line of its own under a title that fills its line, alone
// without a caption; the drawing then draws none, and a single series none at all.
TEST(FigureDessinee, la_legende_des_series_sur_la_ligne_du_titre) {
  enum class Place { apres_le_titre, sous_le_titre, seule, aucune };
  struct Cas {
    std::string legende;
    std::vector<std::string> series;
    Place place;
  };
  // Its last line is too long for the legend to follow it.
  const std::string longue =
      "Figure 2 — Devis par mois sur les trois premiers mois de l'exercice, comparés aux mêmes mois de "
      "l'exercice précédent et à l'objectif commercial fixé en janvier";
  const Cas cas[] = {
      {"Figure 1 — Ventes", {"Signés", "Envoyés"}, Place::apres_le_titre},
      {longue,
       {"Signés", "Envoyés", "Relancés", "Perdus", "En attente", "Annulés"},
       Place::sous_le_titre},
      {"", {"Signés", "Envoyés"}, Place::seule},
      {"Figure 3 — Ventes", {"Signés"}, Place::aucune},
  };
  const d::Theme theme;
  const auto portee = au_format(style_d_essai());
  const auto titre = styles_de(theme)["titre_figure"];
  const double largeur = largeur_utile(theme);
  DossierTemporaire dossier;
  int n = 0;
  for (const auto& c : cas) {
    SCOPED_TRACE(c.legende + " / " + std::to_string(c.series.size()) + " séries");
    auto g = graphique(c.legende);
    // The helper's own series goes, since each case brings its names. Three values each keep them
    // in step with the three month labels.
    g.series.clear();
    for (std::size_t i = 0; i < c.series.size(); ++i)
      g.series.push_back(d::Serie{c.series[i], {10.0 + static_cast<double>(i), 14, 21}});
    FigureDessinee figure(g, c.legende, theme, false);
    const double x = 60.0;
    const double y = 200.0;
    const auto taille = figure.envelopper(largeur, hauteur_utile());
    const auto pdf = dossier.chemin() / ("legende-" + std::to_string(++n) + ".pdf");
    {
      // The canvas has a block of its own, so it is finished and destroyed before the file is read
      // back.
      auto canevas = Canevas::pdf(pdf, LARGEUR_A4, HAUTEUR_A4);
      ASSERT_TRUE(canevas.ok());
      figure.dessiner(*canevas, x, y);
      ASSERT_TRUE(canevas->terminer().ok());
    }
    capturer(pdf, "legende-des-series-" + std::to_string(n));
    const auto lu = contenu_de(pdf);
    // These charts have no reading below them, so the drawing starts at `y` itself and its scaled
    // height gives its top. What lies higher belongs to the title and the series legend.
    const double haut_du_dessin = y + figure.dessin().hauteur * figure.echelle();
    // The caption's last word, "Ventes" or "janvier", marks where the title's last line ends: its
    // baseline and right edge are the reference for the legend. Without a caption the list is
    // empty, and that case does not use it.
    const auto tete = lettres_de(lu, c.legende.empty() ? "" : c.legende.substr(c.legende.rfind(' ') + 1));
    if (c.place == Place::aucune) {
      // The check covers the whole page, so the lone series' name must be missing from the drawing
      // as well as from the title.
      EXPECT_EQ(occurrences(lu, c.series[0]), 0U) << "une seule série n'a pas de légende";
      continue;
    }
    const auto couleurs = legende_des_series(g, theme);
    ASSERT_EQ(couleurs.size(), c.series.size());
    double base_precedente = 0.0;
    for (std::size_t i = 0; i < c.series.size(); ++i) {
      SCOPED_TRACE(c.series[i]);
      // Written once: on the title's line, not in the drawing.
      EXPECT_EQ(occurrences(lu, c.series[i]), 1U);
      const auto nom = lettres_de(lu, c.series[i]);
      ASSERT_FALSE(nom.empty());
      const auto& premiere = nom.front();
      EXPECT_NEAR(premiere.taille, 0.86 * titre.taille, 0.05);
      EXPECT_GT(premiere.origine_y, haut_du_dessin);
      // Holds for the last letter of each name: a legend too wide for its line has to wrap and not
      // run past the figure's column.
      EXPECT_LE(nom.back().boite.droite, x + largeur + 0.5);
      const auto encre = d::couleur_de(theme.texte);
      EXPECT_NEAR(premiere.couleur.r, encre.rouge, 0.01);
      EXPECT_NEAR(premiere.couleur.g, encre.vert, 0.01);
      EXPECT_NEAR(premiere.couleur.b, encre.bleu, 0.01);
      if (i > 0) {
        // Baselines may stay level or go down, but not up: names read from left to right, then on
        // the next line.
        EXPECT_LE(premiere.origine_y, base_precedente + 0.01);
      }
      base_precedente = premiere.origine_y;
      // Its dot just before it, in the series' colour, on its line.
      const auto teinte = d::couleur_de(couleurs[i].first);
      // Colour alone would not tell the dot from another shape filled with the series' colour, so
      // its place counts too: its right edge at most 6 pt before the name, and its middle above
      // the baseline by less than 0.6 of the letter size, that is under 6 pt for 10 pt letters.
      const auto point = std::find_if(lu.pleins.begin(), lu.pleins.end(), [&](const auto& t) {
        const double milieu = (t.boite.bas + t.boite.haut) / 2.0;
        return std::abs(t.remplissage->r - teinte.rouge) < 0.01 && std::abs(t.remplissage->g - teinte.vert) < 0.01 &&
               std::abs(t.remplissage->b - teinte.bleu) < 0.01 && t.boite.droite <= premiere.boite.gauche &&
               t.boite.droite > premiere.boite.gauche - 6.0 && milieu > premiere.origine_y &&
               milieu < premiere.origine_y + 0.6 * premiere.taille;
      });
      EXPECT_NE(point, lu.pleins.end()) << "pas de point " << couleurs[i].first << " devant le nom";
      switch (c.place) {
        case Place::apres_le_titre:
          ASSERT_FALSE(tete.empty());
          EXPECT_NEAR(premiere.origine_y, tete.back().origine_y, 0.01);
          EXPECT_GT(premiere.boite.gauche, tete.back().boite.droite);
          break;
        case Place::sous_le_titre:
          ASSERT_FALSE(tete.empty());
          // More than one full letter size below the title's last baseline, which rules out a name
          // merely shifted on the same line.
          EXPECT_LT(premiere.origine_y, tete.back().origine_y - titre.taille);
          // The first series opens the line, at the figure's left edge.
          if (i == 0 && point != lu.pleins.end()) {
            // The scaled drawing is centred in the width, so its left edge is `x` plus half of
            // what remains. It is the dot, not the name, that lines up with it.
            EXPECT_NEAR(point->boite.gauche, x + (largeur - figure.dessin().largeur * figure.echelle()) / 2.0, 0.5);
          }
          break;
        case Place::seule:
          // With no title, the legend takes the title's place: its baseline sits one title letter
          // size below the top of the element.
          EXPECT_NEAR(premiere.origine_y, y + taille.hauteur - titre.taille, 0.01);
          break;
        // Already dealt with by the `continue` above; listed so that the switch names each value
        // of the enumeration.
        case Place::aucune:
          break;
      }
    }
  }
}

// --- The fabric in the flow ----------------------------------------------------------------

TEST(FabriqueDesFigures, chaque_bloc_donne_son_element_dessine) {
  DossierTemporaire dossier;
  const auto photo = dossier.chemin() / "photo.jpg";
  ecrire_jpeg(photo, unie(400, 300, {60, 90, 120}));
  auto posee = image(photo, "Tampon");
  posee.ancre = std::array<double, 3>{1, 2, 5};
  d::Schema schema;
  schema.legende = "Organigramme";
  d::ChiffresCles chiffres{{{"3", "lots"}, {"12 k€", "budget"}}};
  d::Colonnes colonnes{{d::Cellule{"Délai", "3 semaines"}, d::Cellule{"Lots", "", {"a", "b"}}}};
  const d::Theme theme;
  const auto style = style_d_essai();
  const auto portee = au_format(style);
  FabriqueDuPdf fabrique{style};
  // In place before `flux` runs, because the message about the missing image is expected while the
  // elements are being built.
  orvalin::soutien::CaptureDuJournal journal;
  const auto elements = flux(
      d::Composition{"Rapport",
                     {graphique("Ventes"), posee, image(photo, "Façade"), image(dossier.chemin() / "absente.png", "Absente"),
                      schema, gantt(3, "Planning"), chiffres, colonnes,
                      d::TeteDeLettre{"Exp", "Dest", "Lyon, le 2 mai", {{"Objet", "Devis"}}},
                      d::Signatures{{"Jean"}, "Cordialement"}, d::Synthese{{{"E1", "RC", "oui", ""}}}}},
      style, theme, fabrique);
  // What each kind gives, in order, spaces left aside.
  std::vector<std::string> sortes;
  for (const auto& e : elements) {
    const Element* x = e.get();
    // A figure may come wrapped with its source; the wrapper is opened so that the kind noted is
    // that of the figure inside.
    if (const auto* avec = dynamic_cast<const ElementAvecSource*>(x)) x = avec->figure().get();
    if (dynamic_cast<const FigureDessinee*>(x)) sortes.push_back("dessinee");
    else if (dynamic_cast<const FigurePhoto*>(x)) sortes.push_back("photo");
    else if (dynamic_cast<const ImagePosee*>(x)) sortes.push_back("posee");
    else if (dynamic_cast<const FigureRendue*>(x)) sortes.push_back("rendue");
    else if (const auto* p = dynamic_cast<const ElementParagraphe*>(x); p && p->style().nom == "legende")
      sortes.push_back("legende:" + p->texte());
  }
  // The missing photo leaves its caption behind and still takes a number: "Ventes" is 1, "Façade"
  // is 2, "Absente" is 3. The anchored image, though it comes between the first two, takes none.
  // Key figures, columns, letterhead, signatures and summary match none of the kinds tested and so
  // do not appear.
  EXPECT_EQ(sortes, (std::vector<std::string>{"dessinee", "posee", "photo", "legende:Figure 3 — Absente", "rendue",
                                              "dessinee"}));
  EXPECT_EQ(journal.combien_contiennent("image ignorée"), 1u);
  // Every element lays out and draws on a page.
  auto canevas = Canevas::pdf_en_memoire(LARGEUR_A4, HAUTEUR_A4);
  ASSERT_TRUE(canevas);
  for (const auto& e : elements) {
    // Measured and then drawn, in that order, on the same element: drawing relies on the measure.
    const auto t = e->envelopper(largeur_utile(theme), hauteur_utile());
    EXPECT_LE(t.largeur, largeur_utile(theme) + 1e-6) << e->designation();
    e->dessiner(*canevas, 70, 100);
  }
  EXPECT_TRUE(canevas->terminer_en_octets());
  // The slides' title slide is drawn.
  FabriqueDuPdf diapositives{style_d_essai("slides")};
  // The composition has a title and no block, so the first element can only come from the title.
  const auto tete = flux(d::Composition{"Bilan 2025", {}}, style_d_essai("slides"), theme, diapositives);
  ASSERT_FALSE(tete.empty());
  EXPECT_NE(dynamic_cast<const DiapositiveDeTitre*>(tete[0].get()), nullptr);
}

// --- The browser's figure -------------------------------------------------------------------

// A browser that measures every page 400 × 200 CSS pixels and captures it white.
struct PassesBlanches final : PassesDuNavigateur {
  // The measure is returned ready-made and the page is never opened, so the size does not depend
  // on an installed browser or its fonts.
  std::optional<std::string> dom(const fs::path&, int, int, const ArretDuRendu&) override {
    return std::string("<pre id=\"mesure\">{\"l\": 400, \"h\": 200}</pre>");
  }
  bool capture(const fs::path&, int largeur, int hauteur, double echelle, const fs::path& sortie,
               const ArretDuRendu&) override {
    // The picture has the pixels that the requested scale implies, rounded up: 400 × 200 at a
    // scale of 2 gives 800 × 400. A PNG that cannot be encoded is reported as a failed capture,
    // and no file is written.
    auto png = tools::png_rgb(unie(static_cast<int>(std::ceil(largeur * echelle)),
                                   static_cast<int>(std::ceil(hauteur * echelle)), {255, 255, 255}),
                              96);
    if (!png) return false;
    ecrire_fichier(sortie, *png);
    return true;
  }
};

// The characters of a page's text that read `mot`, the first run of them.
std::optional<knowledge::Boite> boite_du_mot(const knowledge::PageLue& page, const std::string& mot) {
  // The loop bound takes one character per byte of `mot`, which holds for unaccented words such as
  // those looked up below. Unlike `lettres_de`, blanks are not removed here, so the word has to be
  // free of them.
  const auto& c = page.caracteres;
  for (std::size_t i = 0; i + mot.size() <= c.size(); ++i) {
    std::string lu;
    std::size_t j = i;
    while (j < c.size() && lu.size() < mot.size()) lu += c[j++].texte;
    if (lu != mot) continue;
    // Starts from the first letter's own box and widens it to take in the others. Starting from
    // zeros would pin the left and bottom edges at 0.
    knowledge::Boite b = c[i].boite;
    for (std::size_t k = i; k < j; ++k) {
      b.gauche = std::min(b.gauche, c[k].boite.gauche);
      b.droite = std::max(b.droite, c[k].boite.droite);
      b.bas = std::min(b.bas, c[k].boite.bas);
      b.haut = std::max(b.haut, c[k].boite.haut);
    }
    return b;
  }
  return std::nullopt;
}

// A diagram is titled above and read below, from the image's left edge, as a
// drawn figure is; a failed render keeps both.
TEST(FigureRendue, titre_au_dessus_lecture_dessous_a_gauche_de_l_image) {
  ::setenv("ORVALIN_NAVIGATEUR", "/bin/true", 1);
  // Emptied before the measure, so that a render kept from an earlier test cannot answer in place
  // of the white one, and again afterwards, so that the white one is not served to a later test.
  vider_le_cache_des_rendus();
  utiliser_les_passes(std::make_shared<PassesBlanches>());
  const d::Theme theme = theme_de(style_d_essai());
  d::Schema schema;
  schema.nature = "org_chart";
  schema.noeuds = {{"a", "Direction"}, {"b", "Chantier"}};
  schema.liens = {{"a", "b", ""}};
  schema.commentaire = "Lecture seule";
  FigureRendue figure(schema, "Figure 4 \u2014 Organigramme", theme);
  const double largeur = 451.0;
  const auto taille = figure.envelopper(largeur, 700.0);
  utiliser_les_passes(nullptr);
  vider_le_cache_des_rendus();
  ::unsetenv("ORVALIN_NAVIGATEUR");
  ASSERT_TRUE(figure.rendu().png) << figure.rendu().erreur;
  // 400 px at the ceiling 0.85: 255 × 127.5 pt.
  EXPECT_NEAR(figure.image().largeur, 255.0, 0.01);
  // A CSS pixel is 0.75 pt: 400 × 0.75 × 0.85 = 255 and 200 × 0.75 × 0.85 = 127.5. The 451 pt on
  // offer are therefore not what limits the image.
  EXPECT_NEAR(figure.image().hauteur, 127.5, 0.01);
  ASSERT_TRUE(figure.titre_de_la_figure() && figure.lecture_de_la_figure());
  const auto styles = styles_de(theme);
  EXPECT_EQ(figure.titre_de_la_figure()->style.face, styles["titre_figure"].face);
  EXPECT_EQ(figure.lecture_de_la_figure()->style.face, styles["lecture_figure"].face);
  // One gap separates the title from the image and another the image from the reading, hence twice
  // ECART_DU_TITRE.
  EXPECT_NEAR(taille.hauteur,
              127.5 + figure.titre_de_la_figure()->hauteur() + figure.lecture_de_la_figure()->hauteur() +
                  2 * ECART_DU_TITRE,
              0.01);

  DossierTemporaire dossier;
  const auto pdf = dossier.chemin() / "schema.pdf";
  {
    auto canevas = Canevas::pdf(pdf, 595.0, 842.0);
    ASSERT_TRUE(canevas) << canevas.erreur().message;
    figure.dessiner(*canevas, 72.0, 300.0);
    ASSERT_TRUE(canevas->terminer());
  }
  const auto pages = knowledge::caracteres_des_pages(pdf);
  ASSERT_TRUE(pages && pages->size() == 1u);
  const auto titre = boite_du_mot(pages->front(), "Organigramme");
  const auto lecture = boite_du_mot(pages->front(), "Lecture");
  ASSERT_TRUE(titre && lecture);
  // Both start at the image's left edge, 72 + (451 − 255) / 2 = 170 pt.
  EXPECT_NEAR(lecture->gauche, 170.0, 2.0);
  EXPECT_LT(titre->gauche, 300.0);
  EXPECT_GT(titre->gauche, 170.0);  // after "Figure 4 — "
  // The image lies between them (the page's heights run upwards): the title
  // above, the reading below.
  EXPECT_GT(titre->bas - lecture->haut, 127.5);
  // The upper bound shows that nothing else has slipped in between: the image, its two gaps, and 6
  // pt for the blank inside the two lines of text around the letters.
  EXPECT_LT(titre->bas - lecture->haut, 127.5 + 2 * ECART_DU_TITRE + 6.0);
}

// --- Read back from the PDF ----------------------------------------------------------------

TEST(FiguresDuPdf, legendes_libelles_taches_et_photo_reduite_se_relisent) {
  DossierTemporaire dossier;
  const auto photo = dossier.chemin() / "chantier.jpg";
  ecrire_jpeg(photo, unie(3000, 2000, {120, 100, 80}));
  d::Schema schema;
  schema.legende = "Organigramme du chantier";
  schema.nature = "org_chart";
  schema.noeuds = {{"a", "Direction"}, {"b", "Chantier"}};
  schema.liens = {{"a", "b", ""}};
  d::Frise frise;
  frise.legende = "Jalons";
  frise.evenements = {{"2026-03-02", "Ouverture"}, {"2026-06-30", "Réception"}};
  const d::Composition composition{
      "Rapport de chantier",
      {d::Titre{"Avancement", 1}, d::Paragraphe{"Le chantier avance."}, image(photo, "Façade sud"),
       graphique("Chiffre d'affaires", "Hausse nette en mars"), gantt(4, "Planning des lots"), schema, frise}};
  const auto pdf = dossier.chemin() / "figures.pdf";
  // Goes through the whole chain, from blocks to file. The figure numbers expected below follow
  // the order of the blocks, all five kinds sharing one count.
  const auto n = rendre_pdf(composition, pdf, style_d_essai());
  ASSERT_TRUE(n) << n.erreur().message;
  verifie(pdf);
  capturer(pdf, "figures");
  const auto texte = tout(textes_lus(pdf));
  for (const std::string attendu :
       {"Figure 1 — Façade sud", "Figure 2 — Chiffre d'affaires", "Janvier", "Février", "Hausse nette en mars",
        "Figure 3 — Planning des lots", "Terrassement", "Figure 4 — Organigramme du chantier", "Figure 5 — Jalons",
        "Réception"})
    EXPECT_TRUE(contient(texte, attendu)) << attendu << "\n" << texte;
  // The 3000 × 2000 photo is embedded at 2000 pixels wide; the chart's render
  // follows as an image at 300 dpi when the browser made one.
  const auto images = images_du_pdf(pdf);
  ASSERT_FALSE(images.empty());
  // Scaled to 2000 pixels wide, the height becomes 2000 × 2000 / 3000 = 1333.3, kept as 1333. The
  // photo comes first because it precedes the diagram in the document.
  EXPECT_EQ(images[0], (std::pair{2000, 1333}));
  // Whether the diagram became an image depends on the machine having a browser, so the same
  // render is asked for again, with the same theme and width, and its outcome picks the
  // expectation. Either way the chart, the plan and the timeline add no image: they are drawn as
  // shapes and text.
  const auto rendu = rendu_du_schema(schema, theme_de(style_d_essai()), largeur_utile(theme_de(style_d_essai())),
                                     {.faces = faces_du_schema(theme_de(style_d_essai()).police_corps)});
  if (rendu.png) {
    ASSERT_EQ(images.size(), 2u);
    EXPECT_NEAR(images[1].first, rendu.largeur_px * PIXELS_PAR_PX, 1.0);
  } else {
    EXPECT_EQ(images.size(), 1u) << rendu.erreur;
  }
}

// Every block kind under each cover, with and without photo, in both
// orientations: one case per cover, so that each stays short on a busy machine.
class ChaqueCouverture : public ::testing::TestWithParam<std::string_view> {};

TEST_P(ChaqueCouverture, porte_tous_les_blocs_avec_et_sans_photo_dans_les_deux_sens) {
  const std::string variante(GetParam());
  DossierTemporaire dossier;
  const auto photo = dossier.chemin() / "photo.jpg";
  auto pixels = unie(600, 400, {40, 90, 160});
  peindre(pixels, 200, 100, 400, 300, {230, 200, 40});
  ecrire_jpeg(photo, pixels);
  auto posee = image(photo);
  posee.ancre = std::array<double, 3>{15, 1, 3};
  // Given a caption and nothing to draw, like the `d::Schema{}` placed in the composition without
  // a field set: the document still has to render with both.
  d::Dessin dessin;
  dessin.legende = "Coupe";
  d::Tableau tableau;
  tableau.colonnes = {"Lot", "Montant"};
  tableau.lignes = {{"Gros œuvre", "12 000"}};
  d::Encadre encadre;
  encadre.texte = "Point de vigilance";
  const d::Composition composition{
      "Dossier des travaux",
      {d::Titre{"Synthèse", 1}, d::Paragraphe{"Le projet porte sur trois lots."}, d::Liste{{"un", "deux"}}, tableau,
       encadre, d::Citation{"Bien fait.", "Le client"}, image(photo, "Vue du site"), posee,
       d::Champs{{{"Maître d'ouvrage", "Ville"}}, {}}, d::Synthese{{{"Délai", "CCTP", "Tenu", ""}}},
       d::ChiffresCles{{{"3", "lots"}, {"12 k€", "budget"}}}, graphique("Ventes", "Hausse"), gantt(3, "Planning"),
       d::Schema{}, dessin, d::Frise{{{"2026-03-02", "Ouverture"}}},
       d::Colonnes{{d::Cellule{"Délai", "3 semaines"}, d::Cellule{"Coût", "", {}, "12 k€"}}}, d::Blanc{1.0},
       d::Signatures{{"Jean Martin"}, "Cordialement"}}};
  // Four documents per cover: with and without photo, upright and sideways.
  for (const bool avec_photo : {false, true})
    for (const std::string format : {"portrait", "paysage"}) {
      const std::string nom = "couverture-" + variante + (avec_photo ? "-photo-" : "-") + format;
      SCOPED_TRACE(nom);
      // Built anew on each turn, so that a photo set for one document does not carry over to the
      // next.
      auto style = style_d_essai();
      style.page_de_garde = true;
      style.garde = variante;
      style.format = format;
      if (avec_photo) style.photo = photo.string();
      const auto pdf = dossier.chemin() / (nom + ".pdf");
      const auto n = rendre_pdf(composition, pdf, style);
      ASSERT_TRUE(n) << n.erreur().message;
      verifie(pdf);
      capturer(pdf, nom);
      const auto pages = textes_lus(pdf);
      // One page for the cover and at least one for the body. It stops the test here because the
      // first page is read just below.
      ASSERT_GE(pages.size(), 2u);
      // The cover draws the title; the figures follow in the body.
      EXPECT_TRUE(contient(pages[0], "Dossier des travaux")) << pages[0];
      const auto texte = tout(pages);
      // The photo in the body is number 1 under each cover: neither the cover's own photo nor the
      // anchored image takes a number.
      EXPECT_TRUE(contient(texte, "Figure 1 — Vue du site"));
      EXPECT_TRUE(contient(texte, "Terrassement"));
      EXPECT_TRUE(contient(texte, "Jean Martin"));
      // The figure, the placed image and, on the cover, the photo.
      const auto images = images_du_pdf(pdf).size();
      // The same file serves for all of these, and each use is listed on its own row. The "epure"
      // cover is not held to show its photo, so 2 is enough there; these are lower bounds, since
      // other blocks may bring images too.
      EXPECT_GE(images, avec_photo && variante != "epure" ? 3u : 2u);
    }
}

INSTANTIATE_TEST_SUITE_P(FiguresDuPdf, ChaqueCouverture, ::testing::ValuesIn(VARIANTES_DE_GARDE),
                         [](const ::testing::TestParamInfo<std::string_view>& cas) {
                           // The variant's name becomes the end of the test's name as it stands,
                           // and GoogleTest accepts only letters, digits and underscores there: a
                           // variant with a hyphen or a space would need converting first.
                           return std::string(cas.param);
                         });

}  // namespace
}  // namespace orvalin::documents::adapters
