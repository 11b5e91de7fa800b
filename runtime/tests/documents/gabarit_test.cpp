// The page templates drawn on a real canvas by a minimal layout loop, then
// read back character by character.

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/canevas.hpp"
#include "documents/adapters/mesureur.hpp"
#include "documents/adapters/mise_en_page/gabarit.hpp"
#include "documents/domain/couleurs.hpp"
#include "documents/domain/mention_ia.hpp"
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
namespace domain = orvalin::documents::domain;
using orvalin::knowledge::Boite;
using orvalin::knowledge::PageLue;
using orvalin::tests::DossierTemporaire;

// --- Drawing pages -------------------------------------------------------------------

// Lays `total` pages out the way the engine does: page 1 on the first
// template, the others on the last; each page begins with its template's
// callback, carries one line at the top of its frame, and gets its end
// callbacks with the total.
int captures = 0;  // numbers the page captures of one run

// The body of every test that goes through a PDF: it draws, closes, checks and captures the file
// at `pdf`. `modeles` must hold at least one template, since front() and back() are taken
// unchecked. The page size is read from largeur_de_page() and hauteur_de_page() at the call, so
// the caller must already have opened the format scope it wants. It returns void because the
// ASSERT macros need that.
void dessiner(const fs::path& pdf, const std::vector<ModeleDePage>& modeles, int total) {
  auto canevas = Canevas::pdf(pdf, largeur_de_page(), hauteur_de_page());
  ASSERT_TRUE(canevas.ok()) << canevas.erreur().message;
  const auto corps = polices_de("Segoe UI");
  for (int numero = 1; numero <= total; ++numero) {
    if (numero > 1) canevas->nouvelle_page();
    // A one-page document uses the first template, never the last. With a single template, front()
    // and back() are the same object, so each page shares it.
    const ModeleDePage& modele = numero == 1 ? modeles.front() : modeles.back();
    // a_la_fin starts empty on each page and au_debut receives `page`, so what a template queues
    // for the end of one page cannot run again on the next.
    PageEnCours page{.numero = numero, .largeur = canevas->largeur(), .hauteur = canevas->hauteur(), .modele = modele.nom, .a_la_fin = {}};
    if (modele.au_debut) modele.au_debut(*canevas, page);
    const Cadre& c = modele.cadre;
    // Heights grow upwards from the bottom of the page: y + hauteur is the frame's top edge, and
    // taking off the top padding and then 10 points, the font size, puts the baseline one text
    // height lower.
    canevas->texte(c.x, c.y + c.hauteur - c.retrait_haut - 10.0, "Contenu de la page " + std::to_string(numero),
                   *face_enregistree(corps.normale), 10.0);
    // These run after the body line and before the next nouvelle_page(), so they draw on the page
    // that queued them. The total is passed here because texts such as "Page 2 / 3" need it.
    for (const auto& fin : page.a_la_fin) fin(*canevas, numero, total);
  }
  // The file must be finished before qpdf opens it. qpdf exits with 0 only when it has neither
  // errors nor warnings to report, so a mere warning fails the test too.
  ASSERT_TRUE(canevas->terminer().ok());
  const auto verification = orvalin::tests::executer("/usr/bin/qpdf", {"--check", pdf.string()});
  EXPECT_EQ(verification.statut, 0) << verification.sortie << verification.erreur;
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // The counter keeps captures apart when one test draws several files of the same name, as each
  // call of rendre does with "rendu.pdf".
  orvalin::tests::capturer(pdf, std::string("gabarit-") + test->name() + "-" + pdf.stem().string() + "-" +
                                    std::to_string(++captures));
}

// What rendre hands back to a test. It is filled through a reference because rendre uses ASSERT
// and so must return void. Page n of the document is pages[n - 1].
struct Rendu {
  DossierTemporaire dossier;
  std::vector<PageLue> pages;
};

// The pages of a render of that composition and style, inside its format and language scopes.
void rendre(Rendu& rendu, const domain::Composition& composition, const domain::StyleDocument& style,
            const domain::Theme& theme, int total, DessinDeGarde garde = {}) {
  // Held in a local up to the end of the function, so that the templates and the page size read by
  // dessiner both come from this style's format. A test that needs page measures afterwards opens
  // its own scope.
  const auto format = au_format(style);
  const fs::path pdf = rendu.dossier / "rendu.pdf";
  dessiner(pdf, modeles_de_page(composition, style, theme, std::move(garde)), total);
  rendu.pages = orvalin::tests::pages_lues(pdf);
  ASSERT_EQ(rendu.pages.size(), static_cast<std::size_t>(total));
}

// --- Reading back ------------------------------------------------------------------

bool blanc(const std::string& c) { return c == " " || c == "\n" || c == "\r" || c == "\t" || c == "\u00A0" || c == "\u202F"; }

// Drops blanks one whole UTF-8 character at a time. A character is a lead byte plus the bytes of
// the form 10xxxxxx after it, so "é" moves j on by two. Working byte by byte would miss the two
// non-breaking spaces, which take two and three bytes and are compared as whole strings in blanc.
std::string sans_blancs(std::string_view texte) {
  std::string r;
  for (std::size_t i = 0; i < texte.size();) {
    std::size_t j = i + 1;
    while (j < texte.size() && (static_cast<unsigned char>(texte[j]) & 0xC0) == 0x80) ++j;
    const std::string c(texte.substr(i, j - i));
    if (!blanc(c)) r += c;
    i = j;
  }
  return r;
}

// The box around the characters of the first occurrence of `morceau`, blanks ignored.
std::optional<Boite> boite_de(const PageLue& page, std::string_view morceau) {
  // The page is flattened into one string without blanks, and debuts[i] keeps the byte offset
  // where character i starts. For "né 3", suite is "né3" and the offsets are 0, 1 and 3, because
  // "é" takes two bytes. Ignoring blanks lets a search match across line breaks and whatever way
  // the spaces were drawn. The box pointers refer into `page`.
  std::string suite;
  std::vector<std::size_t> debuts;
  std::vector<const Boite*> boites;
  for (const auto& c : page.caracteres) {
    if (blanc(c.texte)) continue;
    debuts.push_back(suite.size());
    boites.push_back(&c.boite);
    suite += c.texte;
  }
  const std::string cherche = sans_blancs(morceau);
  const auto ou = suite.find(cherche);
  // An empty search is refused explicitly, since find would report it at offset 0 and no character
  // would match to give a box.
  if (cherche.empty() || ou == std::string::npos) return std::nullopt;
  std::optional<Boite> r;
  for (std::size_t i = 0; i < debuts.size(); ++i) {
    // Keeps the characters that start inside the match, from ou up to but not including ou +
    // cherche.size(). For a text wrapped over several lines the result is the union of all its
    // boxes: `bas` is then the bottom of the lowest line and `haut` the top of the highest.
    if (debuts[i] < ou || debuts[i] >= ou + cherche.size()) continue;
    const Boite& b = *boites[i];
    if (!r)
      r = b;
    else
      r = Boite{std::min(r->gauche, b.gauche), std::min(r->bas, b.bas), std::max(r->droite, b.droite),
                std::max(r->haut, b.haut)};
  }
  return r;
}

// Blanks do not count but case does: "Page" is not found in the body line "Contenu de la page 1",
// which the tests for a missing footer depend on.
bool contient_sur_la_page(const PageLue& page, std::string_view morceau) { return boite_de(page, morceau).has_value(); }

// The characters whose box lies wholly above `y`.
std::vector<const orvalin::knowledge::Caractere*> au_dessus(const PageLue& page, double y) {
  // The pointers refer into `page`, which must outlive the result. The order is that of
  // page.caracteres, and the header tests count on it when they take back() as the last character
  // of the header.
  std::vector<const orvalin::knowledge::Caractere*> r;
  for (const auto& c : page.caracteres)
    if (!blanc(c.texte) && c.boite.bas > y) r.push_back(&c);
  return r;
}

// The filled paths of a page.
struct Traces : orvalin::knowledge::VisiteurDePage {
  // Only paths with a fill are kept, so the tests can read p.remplissage->r without checking it
  // first.
  std::vector<orvalin::knowledge::TraceDeFlux> pleins;
  std::vector<orvalin::knowledge::ImageDeFlux> images;
  void trace(const orvalin::knowledge::TraceDeFlux& t) override {
    if (t.remplissage) pleins.push_back(t);
  }
  void image(const orvalin::knowledge::ImageDeFlux& i) override { images.push_back(i); }
};

// Pages count from 1 here, while the vector of pages_lues counts from 0: the first page is
// traces_de(pdf, 1) and pages_lues(pdf)[0]. The checks are EXPECT because ASSERT cannot be used in
// a function that returns a value; on failure the lists come back as filled so far.
Traces traces_de(const fs::path& pdf, int numero) {
  Traces t;
  auto session = orvalin::knowledge::ouvrir_pdf(pdf);
  EXPECT_TRUE(session.ok());
  if (session.ok()) {
    EXPECT_TRUE((*session)->visiter(numero, t).ok());
  }
  return t;
}

// The default tolerance is in points, about 0.2 mm, and a difference equal to it still passes.
// Colour components run from 0 to 1, so they need a much smaller tolerance passed explicitly.
bool proche(double a, double b, double tolerance = 0.6) { return std::abs(a - b) <= tolerance; }

domain::Composition composition(std::string titre = "Rénovation de la mairie") { return {std::move(titre), {}}; }

const std::string COURTE{domain::MENTION_IA_COURTE};
const std::string COMPLETE{domain::MENTION_IA};

// --- Mentions ----------------------------------------------------------------------

TEST(MentionIa, CourteEnPremierePageCompleteEnDerniereRienEntre) {
  // With one page, the first page is also the last and carries the full mention alone, hence
  // `total > 1` in the check of the short one. That check also needs the short mention not to be a
  // piece of the full one, or it would be found on the last page.
  for (const int total : {1, 2, 3}) {
    SCOPED_TRACE("pages : " + std::to_string(total));
    Rendu rendu;
    rendre(rendu, composition(), {}, {}, total);
    const double w = LARGEUR_A4;
    for (int n = 1; n <= total; ++n) {
      const PageLue& page = rendu.pages[static_cast<std::size_t>(n - 1)];
      EXPECT_EQ(contient_sur_la_page(page, COURTE), n == 1 && total > 1) << "page " << n;
      EXPECT_EQ(contient_sur_la_page(page, COMPLETE), n == total) << "page " << n;
    }
    // The full mention wraps to the page width less 4 cm, centred; its last line sits at 0.55 cm.
    const auto complete = boite_de(rendu.pages.back(), COMPLETE);
    ASSERT_TRUE(complete);
    EXPECT_GE(complete->gauche, 2.0 * CM - 0.5);
    EXPECT_LE(complete->droite, w - 2.0 * CM + 0.5);
    // The closing words of the mention pick out its last line, whereas the box of the whole
    // mention spans all its lines.
    const auto fin = boite_de(rendu.pages.back(), "Règlement (UE) 2024/1689");
    ASSERT_TRUE(fin);
    // BAS_DE_MENTION is the height of the baseline. Character boxes reach a little below it, so
    // the bottom is expected under the baseline but by less than 2.5 points.
    EXPECT_LT(fin->bas, BAS_DE_MENTION);
    EXPECT_GT(fin->bas, BAS_DE_MENTION - 2.5);
  }
}

TEST(MentionIa, LaDerniereLigneSousLePlafondEtJamaisSousLePlancher) {
  // Default margins: the ceiling is 0.85 cm, so three lines push the last one down to about 0.25 cm.
  const auto format = au_format(domain::StyleDocument{});
  const auto contenu = reglages_de_mention(domain::Theme{}, true);
  EXPECT_NEAR(contenu.plafond, 0.85 * CM, 1e-6);
  domain::Theme lisere;
  lisere.fond_de_page = "liseré";
  struct Cas {
    ReglagesDeMention reglages;
    int lignes;
    // Height of the lowest baseline above the bottom of the page, in points.
    double derniere;
  };
  // The last line sits at 0.55 cm unless the block would then rise above the ceiling. The step is
  // about 0.30 cm: two lines just fit, and three put the last at 0.85 - 2 × 0.30 = 0.25 cm. Twelve
  // would need 0.85 - 11 × 0.30 = -2.45 cm, off the paper, so the floor of 0.1 cm takes over. With
  // the "liseré" background the flag decides: 3 points when true, 0.55 cm when false.
  const std::vector<Cas> cas{
      {contenu, 1, 0.55 * CM},
      {contenu, 2, 0.55 * CM},
      {contenu, 3, 0.85 * CM - 2 * TAILLE_DE_MENTION * INTERLIGNE_DE_MENTION},
      {contenu, 12, 0.1 * CM},
      {reglages_de_mention(lisere, true), 2, 3.0},
      {reglages_de_mention(lisere, false), 2, 0.55 * CM},
  };
  for (const auto& c : cas) {
    const auto lignes = lignes_de_mention(c.lignes, c.reglages);
    ASSERT_EQ(lignes.size(), static_cast<std::size_t>(c.lignes));
    EXPECT_NEAR(lignes.back(), c.derniere, 1e-6) << c.lignes << " lignes";
    // The baselines are listed from top to bottom, so each difference is positive. Even when the
    // floor applies, the lines keep their full step rather than being squeezed together.
    for (std::size_t i = 1; i < lignes.size(); ++i) EXPECT_NEAR(lignes[i - 1] - lignes[i], PAS_DE_MENTION, 1e-9);
  }
  EXPECT_NEAR(lignes_de_mention(3, contenu).back(), 0.25 * CM, 0.01 * CM);
}

TEST(MentionIa, SousLeLisereA3PointsEtA055CmSurLaCouverture) {
  domain::StyleDocument style;
  style.page_de_garde = true;
  domain::Theme theme;
  theme.fond_de_page = "liseré";
  Rendu rendu;
  rendre(rendu, composition(), style, theme, 3);
  const auto couverture = boite_de(rendu.pages[0], COURTE);
  ASSERT_TRUE(couverture);
  EXPECT_LT(couverture->bas, BAS_DE_MENTION);
  EXPECT_GT(couverture->bas, BAS_DE_MENTION - 2.5);
  // Page 3 is the last page, so it carries the full mention. Its baseline is only 3 points up,
  // which is why the boxes are also checked against the bottom edge of the paper.
  const auto derniere = boite_de(rendu.pages[2], COMPLETE);
  ASSERT_TRUE(derniere);
  EXPECT_LT(derniere->bas, BAS_DE_MENTION_SOUS_LISERE);
  EXPECT_GE(derniere->bas, 0.0);
  // Under the frame line, never across it.
  EXPECT_LT(derniere->haut, LISERE);
}

// --- Footer ------------------------------------------------------------------------

TEST(PiedDePage, LesNumerosComptentLaCouvertureQuiNAniPiedNiEntete) {
  domain::StyleDocument style;
  style.page_de_garde = true;
  int appels = 0;
  DessinDeGarde garde = [&](Canevas& c, const PageEnCours& page, const domain::Composition& compo,
                            const domain::StyleDocument&, const domain::Theme&) {
    // The lambda holds `appels` by reference, so calls made through the copy of `garde` handed to
    // rendre are counted here too. One call for three pages shows that the cover drawing runs on
    // page 1 alone.
    ++appels;
    EXPECT_EQ(page.numero, 1);
    c.texte(100, 400, "Couverture : " + compo.titre, *face_enregistree("Helvetica"), 20.0);
  };
  Rendu rendu;
  rendre(rendu, composition("Rénovation de la mairie"), style, {}, 3, garde);
  EXPECT_EQ(appels, 1);
  const auto& p = rendu.pages;
  EXPECT_TRUE(contient_sur_la_page(p[0], "Couverture : Rénovation de la mairie"));
  EXPECT_FALSE(contient_sur_la_page(p[0], "Page"));
  // Neither a header nor a stray character may appear in the top 2.6 cm of the cover. The same
  // height is used below to show that pages 2 and 3 do carry their header there.
  EXPECT_TRUE(au_dessus(p[0], HAUTEUR_A4 - 2.6 * CM).empty());
  EXPECT_TRUE(contient_sur_la_page(p[1], "Page 2 / 3"));
  EXPECT_TRUE(contient_sur_la_page(p[2], "Page 3 / 3"));
  for (const int i : {1, 2}) {
    const auto entete = boite_de(p[static_cast<std::size_t>(i)], "Rénovation de la mairie");
    ASSERT_TRUE(entete);
    EXPECT_GT(entete->bas, HAUTEUR_A4 - 2.6 * CM);
  }
}

TEST(PiedDePage, NumeroEtTexteDuPiedDansChaqueHabillage) {
  const auto format = au_format(domain::StyleDocument{});
  domain::StyleDocument style;
  style.pied = "Entreprise Martin et fils, 12 rue des Lilas, 69000 Lyon, SIRET 123 456 789 00012, "
               "capital social de 50 000 euros, assurance décennale n° 2026-77";
  // marges gives the left and right margins as widths, so the right limit of the text is the page
  // width less the second one.
  const double gauche = marges(domain::Theme{}).first;
  const double droite = LARGEUR_A4 - marges(domain::Theme{}).second;
  struct Cas {
    std::string habillage;
    std::string numero;
    // Each style puts the number elsewhere, so each case brings its own check: flush with the
    // right margin for "filet", 7 points inside it for "bandeau", centred between the margins for
    // "discret".
    std::function<void(const Boite&)> place;
  };
  const std::vector<Cas> cas{
      {"filet", "Page 2 / 3", [&](const Boite& b) { EXPECT_TRUE(proche(b.droite, droite)) << b.droite; }},
      {"bandeau", "2 / 3", [&](const Boite& b) { EXPECT_TRUE(proche(b.droite, droite - 7.0)) << b.droite; }},
      {"discret", "2 / 3",
       [&](const Boite& b) { EXPECT_TRUE(proche((b.gauche + b.droite) / 2.0, (gauche + droite) / 2.0)); }},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.habillage);
    domain::Theme theme;
    theme.habillage = c.habillage;
    Rendu rendu;
    rendre(rendu, composition(), style, theme, 3);
    const PageLue& page = rendu.pages[1];
    const auto numero = boite_de(page, c.numero);
    ASSERT_TRUE(numero);
    EXPECT_LT(numero->haut, 2.3 * CM);
    c.place(*numero);
    // The footer text is cut and leaves room for the page number.
    ASSERT_TRUE(contient_sur_la_page(page, "Entreprise Martin"));
    // The ellipsis proves that the text was cut, and its right edge left of the number proves that
    // the cut took the number's room into account.
    const auto points = boite_de(page, "…");
    ASSERT_TRUE(points);
    EXPECT_LT(points->droite, numero->gauche);
    EXPECT_GE(boite_de(page, "Entreprise")->gauche, gauche - 0.5);
  }
}

// --- Running header ----------------------------------------------------------------

TEST(Entete, UnTexteTropLongFinitParDesPointsDansChaqueHabillage) {
  const auto format = au_format(domain::StyleDocument{});
  const double gauche = marges(domain::Theme{}).first;
  const double droite = LARGEUR_A4 - marges(domain::Theme{}).second;
  domain::StyleDocument style;
  style.entete = "Réhabilitation thermique du groupe scolaire Jules Ferry et de ses annexes, "
                 "lot 3 menuiseries extérieures, lot 4 isolation, lot 5 chauffage et ventilation";
  for (const std::string habillage : {"filet", "bandeau", "discret"}) {
    SCOPED_TRACE(habillage);
    domain::Theme theme;
    theme.habillage = habillage;
    Rendu rendu;
    rendre(rendu, composition(), style, theme, 1);
    const auto haut = au_dessus(rendu.pages[0], HAUTEUR_A4 - 2.0 * CM);
    ASSERT_FALSE(haut.empty());
    // Relies on the ellipsis being the last header character in reading order, and on nothing else
    // being drawn in the top 2 cm of the page.
    EXPECT_EQ(haut.back()->texte, "…");
    std::string lu;
    double min_x = LARGEUR_A4, max_x = 0;
    for (const auto* c : haut) {
      lu += c->texte;
      min_x = std::min(min_x, c->boite.gauche);
      max_x = std::max(max_x, c->boite.droite);
    }
    EXPECT_GE(min_x, gauche - 0.5);
    EXPECT_LE(max_x, droite + 0.5);
    // rfind from position 0 tests that the text starts with the word. Only the first word is
    // compared because au_dessus drops blanks. "discret" sets the header in capitals, and the "É"
    // checks that accented letters follow.
    EXPECT_EQ(lu.rfind(habillage == "discret" ? "RÉHABILITATION" : "Réhabilitation", 0), 0U) << lu;
  }
}

// A PNG of that pixel size, opaque red.
void png(const fs::path& chemin, int largeur, int hauteur) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, largeur, hauteur);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_paint(cr);
  // The surface has its own reference, so it outlives the context and can still be written to the
  // file before it is destroyed in turn.
  cairo_destroy(cr);
  ASSERT_EQ(cairo_surface_write_to_png(surface, chemin.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(surface);
}

TEST(Entete, LeLogoDuBandeauSurSaBoiteBlancheEtLeTexteApres) {
  DossierTemporaire d;
  png(d / "logo.png", 400, 100);
  domain::StyleDocument style;
  style.logo = (d / "logo.png").string();
  domain::Theme theme;
  theme.habillage = "bandeau";
  const auto format = au_format(style);
  const fs::path pdf = d / "logo.pdf";
  dessiner(pdf, modeles_de_page(composition("Mairie"), style, theme), 1);
  const double h = HAUTEUR_A4;
  const double gauche = marges(theme).first;
  // 400 × 100 px in 3.2 cm × 0.75 cm: the height bounds it.
  const double lh = 0.75 * CM;
  // The picture is four times as wide as it is high: 4 × 0.75 = 3.0 cm, which stays under the 3.2
  // cm limit.
  const double lw = 4.0 * lh;
  const auto t = traces_de(pdf, 1);
  ASSERT_EQ(t.images.size(), 1U);
  const Boite& logo = t.images[0].boite;
  EXPECT_TRUE(proche(logo.gauche, gauche));
  EXPECT_TRUE(proche(logo.droite - logo.gauche, lw));
  EXPECT_TRUE(proche(logo.haut - logo.bas, lh));
  // The logo is centred vertically in the band, which runs from the top of the page down to
  // HAUTEUR_DU_BANDEAU.
  EXPECT_TRUE(proche((logo.bas + logo.haut) / 2.0, h - HAUTEUR_DU_BANDEAU / 2.0));
  // The white box goes 3 points beyond the logo. It is recognised by its colour together with its
  // left and top edges, since the page has other filled paths such as the band.
  const auto blanche = std::find_if(t.pleins.begin(), t.pleins.end(), [&](const auto& p) {
    return p.remplissage->r > 0.99 && p.remplissage->g > 0.99 && p.remplissage->b > 0.99 &&
           proche(p.boite.gauche, logo.gauche - 3.0) && proche(p.boite.haut, logo.haut + 3.0);
  });
  EXPECT_NE(blanche, t.pleins.end());
  const auto bandeau = std::find_if(t.pleins.begin(), t.pleins.end(), [&](const auto& p) {
    return proche(p.boite.gauche, 0) && proche(p.boite.droite, LARGEUR_A4) && proche(p.boite.bas, h - HAUTEUR_DU_BANDEAU);
  });
  EXPECT_NE(bandeau, t.pleins.end());
  const auto texte = boite_de(orvalin::tests::pages_lues(pdf)[0], "Mairie");
  ASSERT_TRUE(texte);
  EXPECT_TRUE(proche(texte->gauche, gauche + lw + 0.4 * CM, 1.0)) << texte->gauche;
}

TEST(Entete, UnLogoJpegSousLaLigneDEnteteHorsDuBandeau) {
  // 60 × 30 px in 3.2 cm × 0.75 cm: the height bounds it.
  const fs::path jpeg = ::orvalin::tests::dossier_des_tests() / "documents" / "donnees" / "logo.jpg";
  const double lh = 0.75 * CM;
  const double lw = 2.0 * lh;
  for (const std::string habillage : {"filet", "discret"}) {
    SCOPED_TRACE(habillage);
    DossierTemporaire d;
    domain::StyleDocument style;
    style.logo = jpeg.string();
    domain::Theme theme;
    theme.habillage = habillage;
    const auto format = au_format(style);
    const fs::path pdf = d / "jpeg.pdf";
    dessiner(pdf, modeles_de_page(composition("Mairie"), style, theme), 1);
    // The header line lies place_de_l_entete() below the top of the page. The logo's bottom edge
    // is expected 0.12 cm lower than that line.
    const double ligne = HAUTEUR_A4 - place_de_l_entete();
    const double gauche = marges(theme).first;
    const auto t = traces_de(pdf, 1);
    ASSERT_EQ(t.images.size(), 1U);
    const Boite& logo = t.images[0].boite;
    EXPECT_TRUE(proche(logo.gauche, gauche));
    EXPECT_TRUE(proche(logo.bas, ligne - 0.12 * CM));
    EXPECT_TRUE(proche(logo.droite - logo.gauche, lw));
    EXPECT_TRUE(proche(logo.haut - logo.bas, lh));
    const auto texte = boite_de(orvalin::tests::pages_lues(pdf)[0], habillage == "discret" ? "MAIRIE" : "Mairie");
    ASSERT_TRUE(texte);
    // In "discret" the text starts 0.4 cm after the logo, as it does in the band. In "filet" it is
    // set against the right margin, so the logo does not move it.
    if (habillage == "discret") {
      EXPECT_TRUE(proche(texte->gauche, gauche + lw + 0.4 * CM, 1.0)) << texte->gauche;
    } else {
      EXPECT_TRUE(proche(texte->droite, LARGEUR_A4 - marges(theme).second)) << texte->droite;
    }
  }
}

// Wide, tall, tiny and sideways logos, with and without a cover drawing the
// same file first: the logo fits 3.2 cm × 0.75 cm by its upright ratio, lies
// in the header band within the margins, and the header text, cut to the room
// left beside it, never overlaps it.
TEST(Entete, LeLogoResteDansLaBandeDEnteteSansToucherLeTexte) {
  struct Cas {
    std::string fichier;
    int largeur_px;
    int hauteur_px;
    std::uint16_t orientation;  // 0: a PNG
    double ratio;               // upright width over height
  };
  const Cas cas[] = {
      {"large.png", 800, 100, 0, 8.0},
      {"haut.png", 100, 400, 0, 0.25},
      {"minuscule.png", 8, 8, 0, 1.0},
      {"couche.jpg", 30, 120, 6, 4.0},  // stored on its side, a 120 × 30 logo upright
  };
  DossierTemporaire d;
  for (const auto& c : cas) {
    if (c.orientation == 0) {
      png(d / c.fichier, c.largeur_px, c.hauteur_px);
    } else {
      auto jpeg = orvalin::tools::jpeg_rgb(orvalin::tests::unie(c.largeur_px, c.hauteur_px, {20, 60, 200}), 95);
      ASSERT_TRUE(jpeg);
      // EXIF orientation 6 asks for a quarter turn when the picture is shown, which swaps width
      // and height. The expected ratio is therefore 120 / 30 = 4 and not 30 / 120.
      orvalin::tests::ecrire_fichier(d / c.fichier, orvalin::tests::avec_exif(*jpeg, c.orientation));
    }
  }
  const double lw_max = 3.2 * CM;
  const double lh_max = 0.75 * CM;
  for (const auto& c : cas)
    for (const std::string habillage : {"filet", "bandeau", "discret"})
      for (const bool couverture : {false, true}) {
        SCOPED_TRACE(c.fichier + " " + habillage + (couverture ? " après la couverture" : ""));
        domain::StyleDocument style;
        style.logo = (d / c.fichier).string();
        style.page_de_garde = couverture;
        style.entete = "Réhabilitation thermique du groupe scolaire Jules Ferry et de ses annexes, "
                       "lot 3 menuiseries extérieures, lot 4 isolation, lot 5 chauffage";
        domain::Theme theme;
        theme.habillage = habillage;
        const auto format = au_format(style);
        // The name does not include the logo's file, so each logo overwrites the PDFs of the one
        // before. Each file is read back within its own turn of the loop.
        const fs::path pdf = d / ("entete-" + habillage + (couverture ? "-garde" : "") + ".pdf");
        const DessinDeGarde garde = [](Canevas& canevas, const PageEnCours&, const domain::Composition& comp,
                                       const domain::StyleDocument& s, const domain::Theme& t) {
          dessiner_la_garde(canevas, comp, s, t);
        };
        // Two pages are needed because page 1 may be the cover. Page 2 uses the last template in
        // both cases, and its single image shows that the header logo is still drawn after the
        // cover has used the same file.
        dessiner(pdf, modeles_de_page(composition("Mairie"), style, theme, garde), 2);
        const double h = HAUTEUR_A4;
        const auto [gauche, droite] = marges(theme);
        const auto t = traces_de(pdf, 2);
        ASSERT_EQ(t.images.size(), 1U);
        const Boite& logo = t.images[0].boite;
        // Width is the smaller of 3.2 cm and 0.75 cm times the ratio, and height follows from it.
        // Ratio 8 would give 6 cm, so it is held to 3.2 × 0.4 cm; ratio 0.25 gives 0.19 × 0.75 cm.
        // The 8 × 8 picture is enlarged to 0.75 cm a side.
        const double lw = std::min(lw_max, lh_max * c.ratio);
        EXPECT_TRUE(proche(logo.droite - logo.gauche, lw)) << logo.droite - logo.gauche << " attendu " << lw;
        EXPECT_TRUE(proche(logo.haut - logo.bas, lw / c.ratio)) << logo.haut - logo.bas;
        // The band: under the page's top, above the body's frame, between the margins.
        const double bas_de_bande = habillage == "bandeau" ? h - HAUTEUR_DU_BANDEAU : h - marge_haut();
        EXPECT_LE(logo.haut, h);
        EXPECT_GE(logo.bas, bas_de_bande - 0.01);
        EXPECT_GE(logo.gauche, gauche - 0.01);
        EXPECT_LE(logo.droite, LARGEUR_A4 - droite + 0.01);
        // Copied out of the temporary vector into a local, because the pointers in `entete` refer
        // to its characters.
        const auto page = orvalin::tests::pages_lues(pdf)[1];
        const auto entete = au_dessus(page, h - marge_haut());
        // Without this the overlap loop could pass on an empty or nearly empty header.
        ASSERT_GT(entete.size(), 10U);
        EXPECT_EQ(entete.back()->texte, "…");
        for (const auto* car : entete) {
          const Boite& b = car->boite;
          // Two boxes overlap when they cross on both axes. The comparisons are strict, so boxes
          // that merely touch do not count.
          const bool chevauche =
              b.gauche < logo.droite && b.droite > logo.gauche && b.bas < logo.haut && b.haut > logo.bas;
          EXPECT_FALSE(chevauche) << "« " << car->texte << " » à " << b.gauche << " sur le logo de " << logo.gauche
                                  << " à " << logo.droite;
          EXPECT_LE(b.droite, LARGEUR_A4 - droite + 0.5);
        }
      }
}

TEST(Entete, UnLogoInutilisableEstJournaliseEtLaissePlaceVide) {
  DossierTemporaire d;
  // Just the eight-byte PNG signature with no image data after it: the file looks like a PNG by
  // its first bytes but cannot be decoded.
  orvalin::tests::ecrire_fichier(d / "abime.png", "\x89PNG\r\n\x1a\n");
  domain::StyleDocument style;
  style.logo = (d / "abime.png").string();
  domain::Theme theme;
  theme.habillage = "discret";
  // Opened before the templates are built, so the message is caught whether the logo is read while
  // building them or while drawing.
  orvalin::soutien::CaptureDuJournal journal;
  const auto format = au_format(style);
  const fs::path pdf = d / "sans_logo.pdf";
  dessiner(pdf, modeles_de_page(composition("Mairie"), style, theme), 3);
  // Read once per render, so logged once however many pages carry the header.
  EXPECT_EQ(journal.combien_contiennent("image ignorée (" + (d / "abime.png").string() + ")"), 1U);
  EXPECT_TRUE(traces_de(pdf, 1).images.empty());
  const auto texte = boite_de(orvalin::tests::pages_lues(pdf)[0], "MAIRIE");
  ASSERT_TRUE(texte);
  // In "discret" the text normally starts after the logo. With no logo it starts at the left
  // margin, so no gap is kept for the missing picture.
  EXPECT_TRUE(proche(texte->gauche, marges(theme).first));
}

TEST(Entete, UneLettreNAPasDEnteteMaisSonPied) {
  domain::StyleDocument style;
  style.genre = "letter";
  style.entete = "En-tête de la lettre";
  Rendu rendu;
  // Two pages, to show that the header is left out of the following page as well as the first, and
  // that a letter's first page does carry its footer, unlike a cover or a brochure's front page.
  rendre(rendu, composition(), style, {}, 2);
  for (int n = 1; n <= 2; ++n) {
    const PageLue& page = rendu.pages[static_cast<std::size_t>(n - 1)];
    EXPECT_FALSE(contient_sur_la_page(page, "En-tête de la lettre"));
    EXPECT_TRUE(contient_sur_la_page(page, "Page " + std::to_string(n) + " / 2"));
  }
}

// --- Brochure ----------------------------------------------------------------------

TEST(Une, BandeauTitreEnTroisLignesAuPlusSansEnteteNiPied) {
  std::string titre;
  // Forty words, "chantier01" to "chantier40". The leading zero keeps any word from being the
  // start of another: "chantier1" would also be found inside "chantier10".
  for (int i = 1; i <= 40; ++i) titre += (i > 1 ? " " : "") + std::string("chantier") + (i < 10 ? "0" : "") + std::to_string(i);
  struct Cas {
    std::string titre;
    std::size_t lignes;
    double pas;  // between baselines
    bool derniere_visible;
  };
  const std::vector<Cas> cas{
      {"Rénovation énergétique", 1, 0.0, true},
      {titre, 3, 1.12 * TAILLE_DU_TITRE_D_UNE_MIN, false},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.titre);
    domain::StyleDocument style;
    style.genre = "brochure";
    style.entete = "EN-TETE UNIQUE";
    domain::Theme theme;
    Rendu rendu;
    rendre(rendu, composition(c.titre), style, theme, 2);
    const PageLue& une = rendu.pages[0];
    EXPECT_FALSE(contient_sur_la_page(une, "EN-TETE UNIQUE"));
    EXPECT_FALSE(contient_sur_la_page(une, "Page"));
    EXPECT_TRUE(contient_sur_la_page(rendu.pages[1], "EN-TETE UNIQUE"));
    EXPECT_TRUE(contient_sur_la_page(rendu.pages[1], "Page 2 / 2"));
    // The title's lines, in the band.
    std::vector<double> bas;
    for (const auto* car : au_dessus(une, HAUTEUR_A4 - PAGE_D_UNE)) {
      // Groups the characters into lines: a box bottom within 1 point of one already kept belongs
      // to the same line, so `bas` ends up with one height per line.
      if (std::none_of(bas.begin(), bas.end(), [&](double b) { return proche(b, car->boite.bas, 1.0); }))
        bas.push_back(car->boite.bas);
    }
    // Sorting through reverse iterators gives descending order, top line first, so the differences
    // below are positive. With a single line that loop does not run, and the step of 0.0 is never
    // compared.
    std::sort(bas.rbegin(), bas.rend());
    ASSERT_EQ(bas.size(), c.lignes);
    for (std::size_t i = 1; i < bas.size(); ++i) EXPECT_TRUE(proche(bas[i - 1] - bas[i], c.pas)) << bas[i - 1] - bas[i];
    const std::string dernier_mot = c.titre.substr(c.titre.rfind(' ') + 1);
    // The long title does not fit in three lines even at the smallest size, so its last word must
    // be missing while its first is still drawn.
    EXPECT_EQ(contient_sur_la_page(une, dernier_mot), c.derniere_visible);
    EXPECT_TRUE(contient_sur_la_page(une, c.titre.substr(0, c.titre.find(' '))));
  }
}

TEST(Une, LaBandeDeCouleurLeFiletDAccentEtLeLogoSurSaBoiteBlanche) {
  DossierTemporaire d;
  png(d / "logo.png", 100, 100);
  domain::StyleDocument style;
  style.genre = "brochure";
  style.logo = (d / "logo.png").string();
  domain::Theme theme;
  const auto format = au_format(style);
  const fs::path pdf = d / "une.pdf";
  dessiner(pdf, modeles_de_page(composition("Mairie"), style, theme), 1);
  const auto t = traces_de(pdf, 1);
  const auto primaire = domain::couleur_de(theme.primaire);
  const auto accent = domain::couleur_de(theme.accent);
  // Looks for a filled path by colour and by all four edges. The 0.01 on colours leaves room for
  // rounding to 8 bits, where one step is about 0.004.
  auto present = [&](const domain::Couleur& couleur, const Boite& attendue) {
    return std::any_of(t.pleins.begin(), t.pleins.end(), [&](const auto& p) {
      return proche(p.remplissage->r, couleur.rouge, 0.01) && proche(p.remplissage->g, couleur.vert, 0.01) &&
             proche(p.remplissage->b, couleur.bleu, 0.01) && proche(p.boite.gauche, attendue.gauche) &&
             proche(p.boite.droite, attendue.droite) && proche(p.boite.bas, attendue.bas) &&
             proche(p.boite.haut, attendue.haut);
    });
  };
  const double h = HAUTEUR_A4;
  // Boxes are given as left, bottom, right, top. The band fills the page's width down to
  // PAGE_D_UNE, and the accent strip is the 5 points directly under it, so the two meet without a
  // gap.
  EXPECT_TRUE(present(primaire, {0, h - PAGE_D_UNE, LARGEUR_A4, h}));
  EXPECT_TRUE(present(accent, {0, h - PAGE_D_UNE - 5.0, LARGEUR_A4, h - PAGE_D_UNE}));
  // A square logo in 4.5 cm × 1.1 cm: 1.1 cm a side, its top 1.2 cm under the edge.
  ASSERT_EQ(t.images.size(), 1U);
  const Boite logo = t.images[0].boite;
  const double gauche = marges(theme).first;
  EXPECT_TRUE(proche(logo.gauche, gauche));
  EXPECT_TRUE(proche(logo.haut, h - 1.2 * CM));
  EXPECT_TRUE(proche(logo.haut - logo.bas, 1.1 * CM));
  EXPECT_TRUE(proche(logo.droite - logo.gauche, 1.1 * CM));
  EXPECT_TRUE(present(domain::couleur_de(domain::BLANC),
                      {logo.gauche - 5.0, logo.bas - 5.0, logo.droite + 5.0, logo.haut + 5.0}));
  // The title starts under the logo and 0.6 cm more.
  const auto titre = boite_de(orvalin::tests::pages_lues(pdf)[0], "Mairie");
  ASSERT_TRUE(titre);
  EXPECT_LT(titre->haut, logo.bas - 0.6 * CM);
  EXPECT_GT(titre->bas, logo.bas - 0.6 * CM - TAILLE_DU_TITRE_D_UNE - 8.0);
}

// --- Frames and templates ------------------------------------------------------------

TEST(Cadres, CorpsEtUneSelonLeFormatEtLesMarges) {
  for (const std::string format : {"portrait", "paysage"}) {
    for (const double marge : {1.0, 2.3, 5.0}) {
      SCOPED_TRACE(format + " " + std::to_string(marge));
      domain::StyleDocument style;
      style.format = format;
      style.marge_bas = marge;
      style.marge_haut = marge;
      domain::Theme theme;
      // Must be open before cadre_corps and cadre_une are called, since the margins and the page
      // height they are checked against come from this style. In landscape the height is the
      // shorter side.
      const auto portee = au_format(style);
      const Cadre corps = cadre_corps(theme);
      EXPECT_EQ(corps.nom, "corps");
      EXPECT_NEAR(corps.x, marges(theme).first, 1e-9);
      EXPECT_NEAR(corps.y, marge * CM, 1e-6);
      EXPECT_NEAR(corps.y + corps.hauteur, hauteur_de_page() - marge * CM, 1e-6);
      EXPECT_NEAR(corps.largeur, largeur_utile(theme), 1e-9);
      EXPECT_EQ(corps.retrait_haut, PADDING_DU_CADRE);
      EXPECT_EQ(corps.retrait_gauche, 0.0);
      const Cadre une = cadre_une(theme);
      EXPECT_EQ(une.nom, "une");
      // The front page's frame starts 0.8 cm under the title band whatever the top margin, but
      // shares its bottom with the body frame, so the bottom margin still applies.
      EXPECT_NEAR(une.y + une.hauteur, hauteur_de_page() - PAGE_D_UNE - 0.8 * CM, 1e-6);
      EXPECT_NEAR(une.y, corps.y, 1e-9);
    }
  }
}

TEST(Cadres, LesModelesSelonLaCouvertureEtLeGenre) {
  const auto format = au_format(domain::StyleDocument{});
  struct Cas {
    bool garde;
    std::string genre;
    std::vector<std::string> noms;
  };
  // The order matters, as the first template serves page 1 and the last one the pages after it. A
  // cover takes the place of the brochure's front page: with both asked for, "une" is not in the
  // list.
  const std::vector<Cas> cas{{false, "report", {"contenu"}},
                             {true, "report", {"garde", "contenu"}},
                             {false, "brochure", {"une", "contenu"}},
                             {true, "brochure", {"garde", "contenu"}}};
  for (const auto& c : cas) {
    domain::StyleDocument style;
    style.page_de_garde = c.garde;
    style.genre = c.genre;
    std::vector<std::string> noms;
    for (const auto& m : modeles_de_page(composition(), style, {})) noms.push_back(m.nom);
    EXPECT_EQ(noms, c.noms) << c.genre << " " << c.garde;
  }
}

TEST(Cadres, LeFondDeLaCouvertureCouvreLaPageEnPaysage) {
  DossierTemporaire d;
  domain::StyleDocument style;
  style.format = "paysage";
  style.page_de_garde = true;
  style.couleur_de_fond = "#FFF4E0";
  const auto format = au_format(style);
  const fs::path pdf = d / "paysage.pdf";
  dessiner(pdf, modeles_de_page(composition(), style, {}), 1);
  const auto t = traces_de(pdf, 1);
  // In landscape the sides swap, so the background must reach HAUTEUR_A4 to the right and
  // LARGEUR_A4 upwards. A background drawn at portrait size would leave the right part of the page
  // bare.
  EXPECT_TRUE(std::any_of(t.pleins.begin(), t.pleins.end(), [](const auto& p) {
    return proche(p.boite.gauche, 0) && proche(p.boite.bas, 0) && proche(p.boite.droite, HAUTEUR_A4) &&
           proche(p.boite.haut, LARGEUR_A4);
  }));
}

// --- Fitting -----------------------------------------------------------------------

TEST(Tronque, GardeLePlusLongDebutQuiTientSansBlancAvantLesPoints) {
  const std::string face = "Helvetica";
  const Mesureur mesureur;
  const auto& f = *face_enregistree(face);
  const std::string texte = "Conditions générales de vente   applicables au 1er janvier";
  const double entier = mesureur.largeur(f, texte, 9.0);
  // A width exactly equal to the text's counts as fitting, so nothing is cut.
  EXPECT_EQ(tronque(texte, face, 9.0, entier), texte);
  for (double largeur = 2.0; largeur < entier; largeur += 3.0) {
    const std::string r = tronque(texte, face, 9.0, largeur);
    ASSERT_GE(r.size(), std::string("…").size());
    // "…" takes three bytes in UTF-8, hence the 3 here and in the line after. The size check above
    // keeps substr from being called with a position past the end.
    ASSERT_EQ(r.substr(r.size() - 3), "…") << largeur;
    const std::string debut = r.substr(0, r.size() - 3);
    EXPECT_EQ(texte.rfind(debut, 0), 0U) << r;
    // The text has three blanks before "applicables", so a cut there must strip all of them and
    // not just one.
    EXPECT_TRUE(debut.empty() || debut.back() != ' ') << r;
    // In the narrowest widths not even one character fits beside the ellipsis. It is then returned
    // alone, though it may itself be wider than asked, so the width is checked only when some text
    // is left.
    if (!debut.empty()) {
      EXPECT_LE(mesureur.largeur(f, r, 9.0), largeur + 1e-9) << r;
    }
  }
}

TEST(Tronque, LEnteteOteDeuxCaracteresPuisUnParPasEspacementCompris) {
  const std::string face = "Helvetica";
  const Mesureur mesureur;
  const auto& f = *face_enregistree(face);
  const std::string texte = "ÉCOLE JULES FERRY — LOT WW";
  const double espacement = 0.9;
  // Drawn one character at a time, the spacing after each.
  auto large = [&](const std::string& t) {
    double r = 0.0;
    for (std::size_t i = 0; i < t.size();) {
      std::size_t j = i + 1;
      while (j < t.size() && (static_cast<unsigned char>(t[j]) & 0xC0) == 0x80) ++j;
      r += mesureur.largeur(f, t.substr(i, j - i), 8.3) + espacement;
      i = j;
    }
    return r;
  };
  EXPECT_EQ(entete_ajustee(texte, face, 8.3, espacement, large(texte)), texte);
  // The first cut takes two characters ("WW") and strips the blank; each next one a single character.
  const std::string coupe = "ÉCOLE JULES FERRY — LOT…";
  // If the cut text were not narrower than the whole one, the whole text would fit in its width
  // and the next check would never reach a cut.
  ASSERT_LT(large(coupe), large(texte));
  EXPECT_EQ(entete_ajustee(texte, face, 8.3, espacement, large(coupe)), coupe);
  // A hundredth of a point less than the exact width costs one more character, "T", and no more.
  EXPECT_EQ(entete_ajustee(texte, face, 8.3, espacement, large(coupe) - 0.01), "ÉCOLE JULES FERRY — LO…");
  const std::string court = entete_ajustee(texte, face, 8.3, espacement, 60.0);
  EXPECT_LE(large(court), 60.0);
  EXPECT_EQ(court.substr(court.size() - 3), "…");
}

// --- Before the render -------------------------------------------------------------

TEST(AvantLeRendu, FaitsDatesApresLaDateDuDocumentEtLangueNonVerifiee) {
  domain::Composition compo{"Bilan", {domain::Paragraphe{"Le plan a été signé en février 2027."}}};
  domain::StyleDocument style;
  style.date = "janvier 2026";
  {
    // Each block opens its own capture, so the counts concern one call alone.
    orvalin::soutien::CaptureDuJournal journal;
    avertir_avant_le_rendu(compo, style, orvalin::langues::Langue::FR);
    EXPECT_EQ(journal.combien_contiennent("fait daté après la date du document : « Le plan a été signé en février 2027. »"),
              1U);
    EXPECT_EQ(journal.combien_contiennent("non vérifié"), 0U);
  }
  {
    // The same sentence about February 2027 no longer comes after the document's date, so the
    // first warning must vanish. The language is changed at the same time, and English brings the
    // notice that French did not.
    style.date = "mars 2027";
    orvalin::soutien::CaptureDuJournal journal;
    avertir_avant_le_rendu(compo, style, orvalin::langues::Langue::EN);
    EXPECT_EQ(journal.combien_contiennent("fait daté"), 0U);
    EXPECT_EQ(journal.combien_contiennent("non vérifié en anglais"), 1U);
  }
}

TEST(MentionIa, DansLaLangueDuLivrable) {
  // Kept in a local so that the language stays in force while rendre builds and draws the pages.
  // The expected texts are asked for by language and do not depend on it.
  const auto langue = domain::dans_la_langue(orvalin::langues::Langue::EN);
  Rendu rendu;
  rendre(rendu, composition(), {}, {}, 2);
  const auto& textes = domain::textes_du_livrable(orvalin::langues::Langue::EN);
  EXPECT_TRUE(contient_sur_la_page(rendu.pages[0], textes.mention_ia_courte));
  EXPECT_TRUE(contient_sur_la_page(rendu.pages[1], textes.mention_ia));
  EXPECT_FALSE(contient_sur_la_page(rendu.pages[1], COMPLETE));
}

}  // namespace
}  // namespace orvalin::documents::adapters
