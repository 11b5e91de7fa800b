// The PDF entry points end to end: a composition rendered in its style,
// written at its target and read back from the file.

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/mise_en_page/fichier_pdf.hpp"
#include "documents/adapters/mise_en_page/moteur.hpp"
#include "documents/adapters/mise_en_page/rendu_pdf.hpp"
#include "documents/domain/mention_ia.hpp"
#include "documents/domain/textes_rendus.hpp"
#include "knowledge/knowledge.hpp"
#include "documents/pose_d_essai.hpp"
#include "documents/textes_relus.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/processus.hpp"

namespace orvalin::documents::adapters {
namespace {

namespace fs = std::filesystem;
namespace d = orvalin::documents::domain;
using orvalin::tests::DossierTemporaire;

// --- Building documents ------------------------------------------------------------

using orvalin::tests::style_d_essai;

// The level defaults to 1, a chapter heading. rapport() passes 2 for its sections, which come out
// numbered under their chapter, as in "4.1. Section 4 deux".
d::Bloc bloc_titre(std::string texte, int niveau = 1) { return d::Titre{std::move(texte), niveau}; }
d::Bloc paragraphe(std::string texte) { return d::Paragraphe{std::move(texte)}; }

// A paragraph of `mots` words, the first one `debut`.
d::Bloc long_paragraphe(const std::string& debut, int mots) {
  // The loop starts at 1 because `debut` is the first word, so the count holds when `debut` has no
  // space in it. With `mots` at 10, eight "travaux" follow and the last word, at i = 9, is
  // "chantier.", which ends a sentence.
  std::string t = debut;
  for (int i = 1; i < mots; ++i) t += i % 9 == 0 ? " chantier." : " travaux";
  return d::Paragraphe{t};
}

// --- Reading back ------------------------------------------------------------------

std::string sans_blancs(const std::string& texte) {
  // Text read back from a PDF may break lines or space words differently from the source, so
  // comparisons drop the blanks on both sides. Besides ASCII whitespace this removes two UTF-8
  // spaces that std::isspace does not recognise byte by byte: U+00A0 (C2 A0) and U+202F (E2 80
  // AF).
  std::string r;
  for (std::size_t i = 0; i < texte.size(); ++i) {
    // The cast comes first because std::isspace is undefined for a negative char, which is what an
    // accented letter's bytes may be on a platform with signed char.
    const unsigned char c = static_cast<unsigned char>(texte[i]);
    if (std::isspace(c) != 0) continue;
    if (c == 0xC2 && i + 1 < texte.size() && static_cast<unsigned char>(texte[i + 1]) == 0xA0) {
      // Skips the sequence's second byte; the loop's own increment then moves past it. The
      // three-byte case below steps by 2 for the same reason.
      ++i;
      continue;
    }
    if (c == 0xE2 && i + 2 < texte.size() && static_cast<unsigned char>(texte[i + 1]) == 0x80 &&
        static_cast<unsigned char>(texte[i + 2]) == 0xAF) {
      i += 2;
      continue;
    }
    // Other multi-byte characters are copied one byte at a time and so come out intact.
    r += texte[i];
  }
  return r;
}

// An unreadable file is recorded as a failure and gives an empty list. ASSERT macros need a void
// function, so the caller has to stop by itself, which many tests do by asserting the page count
// before they index a page.
std::vector<std::string> textes(const fs::path& pdf) {
  auto t = orvalin::knowledge::textes_des_pages(pdf);
  if (!t) {
    ADD_FAILURE() << t.erreur().message;
    return {};
  }
  return *t;
}

// Substring search with the blanks removed from both arguments, so a piece is found even when the
// layout wrapped it over two lines. Word boundaries vanish too: "1 / 1" is looked up as "1/1".
bool contient(const std::string& page, const std::string& morceau) {
  return sans_blancs(page).find(sans_blancs(morceau)) != std::string::npos;
}

// Every PDF a test writes passes qpdf's check.
void verifie(const fs::path& pdf) {
  // qpdf exits with 0 when it has nothing to report and with other codes for errors and for mere
  // warnings, so a file that only draws warnings fails here as well. Its output is attached to the
  // failure.
  const auto verification = orvalin::tests::executer("/usr/bin/qpdf", {"--check", pdf.string()});
  EXPECT_EQ(verification.statut, 0) << pdf << verification.sortie << verification.erreur;
}

// Bare names, sorted because directory_iterator gives no order, so that a whole folder can be
// compared with a literal list. Hidden files are listed too, so a leftover temporary file shows up
// whatever its name.
std::vector<fs::path> fichiers_de(const fs::path& dossier) {
  std::vector<fs::path> r;
  for (const auto& e : fs::directory_iterator(dossier)) r.push_back(e.path().filename());
  std::sort(r.begin(), r.end());
  return r;
}

// --- A report ----------------------------------------------------------------------

d::Composition rapport() {
  // Each chapter goes through the same blocks, and their texts carry the chapter number so that a
  // search for one chapter's text does not stop at another's. Two headings in each of four
  // chapters give the eight that the report test counts. Adding or moving a block here means
  // updating the expected order there.
  d::Composition c{"Rénovation du groupe scolaire", {}};
  auto& b = c.blocs;
  for (int chapitre = 1; chapitre <= 4; ++chapitre) {
    b.push_back(bloc_titre("Chapitre " + std::to_string(chapitre)));
    b.push_back(long_paragraphe("Introduction" + std::to_string(chapitre), 160));
    // The last argument selects numbering: false gives the bullets that the test looks for as "•",
    // true gives "1." and "2." in the list below.
    b.push_back(d::Liste{{"Puce " + std::to_string(chapitre) + "a", "Puce " + std::to_string(chapitre) + "b"}, false});
    b.push_back(bloc_titre("Section " + std::to_string(chapitre) + " deux", 2));
    b.push_back(d::Liste{{"Etape " + std::to_string(chapitre) + "x", "Etape " + std::to_string(chapitre) + "y"}, true});
    d::Tableau t;
    t.colonnes = {"Lot", "Montant"};
    for (int i = 1; i <= 5; ++i) t.lignes.push_back({"Lot" + std::to_string(chapitre) + "-" + std::to_string(i), "1 200"});
    t.titre = "Montants " + std::to_string(chapitre);
    b.push_back(t);
    // The body comes first in the initialiser and the title second, but the page shows the title
    // first, which is why the expected order has "Point clé" ahead of "Encadre".
    b.push_back(d::Encadre{"Encadre" + std::to_string(chapitre) + " texte", "Point clé " + std::to_string(chapitre)});
    b.push_back(long_paragraphe("Conclusion" + std::to_string(chapitre), 220));
  }
  return c;
}

// The page number after that heading's dot leader in the table of contents,
// on the heading's line or, as a reader may set the leader, on the next.
int page_au_sommaire(const std::string& page_du_sommaire, const std::string& entete) {
  // Works in two states: look for the line that starts with the heading, then read the first thing
  // after the dots, there or on a later line. For example, "1. Chapitre 1 ..... 2" becomes
  // "1.Chapitre1.....2", then ".....2", then "2", and the result is 2.
  std::istringstream lignes(page_du_sommaire);
  std::string ligne;
  const std::string cherche = sans_blancs(entete);
  bool vu = false;
  while (std::getline(lignes, ligne)) {
    std::string reste = sans_blancs(ligne);
    if (!vu) {
      const auto ou = reste.find(cherche);
      // The heading has to start the line; npos differs from 0 as well, so a line without it is
      // skipped by the same test.
      if (ou != 0) continue;
      vu = true;
      reste = reste.substr(cherche.size());
    }
    // When nothing but dots is left, find_first_not_of returns npos and erase clears the string,
    // so the search goes on to the next line.
    reste.erase(0, reste.find_first_not_of('.'));
    if (reste.empty() || reste.find_first_not_of('.') == std::string::npos) continue;
    const bool chiffres = std::all_of(reste.begin(), reste.end(),
                                      [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
    // 0 stands for "no page found". Pages are numbered from 1, so it cannot equal a real page and
    // the caller's comparison fails. Text other than digits after the leader gives 0 too, rather
    // than a number from some later entry.
    return chiffres ? std::stoi(reste) : 0;
  }
  return 0;
}

TEST(RenduPdf, UnRapportSeLitDansLOrdreDuFluxEtSonSommaireDonneLesPagesDesTitres) {
  DossierTemporaire dossier;
  const fs::path pdf = dossier / "rapport.pdf";
  auto style = style_d_essai();
  style.sommaire = true;
  // Highest pass number reported by the progress callback; the page argument is ignored.
  int passes = 0;
  const auto rendu = rendre_pdf_et_titres(rapport(), pdf, style, orvalin::langues::Langue::FR,
                                          [&](int passe, int) { passes = std::max(passes, passe); });
  ASSERT_TRUE(rendu) << rendu.erreur().message;
  verifie(pdf);
  const auto pages = textes(pdf);
  ASSERT_EQ(static_cast<int>(pages.size()), rendu->pages);
  EXPECT_GE(rendu->pages, 4);
  EXPECT_GE(passes, 2) << "a table of contents takes a pass to learn its pages";

  // Text in flow order: each block's words come after the previous block's.
  std::string tout;
  // Running headers and footers are joined in with the body. The order check tolerates them
  // because it asks that the pieces follow one another, not that they touch.
  for (const auto& p : pages) tout += sans_blancs(p);
  std::vector<std::string> ordre;
  for (int c = 1; c <= 4; ++c)
    for (const std::string m : {"Introduction", "• Puce {}a", "• Puce {}b", "Section {} deux", "1. Etape {}x",
                                "2. Etape {}y", "Montants {}", "Lot{}-5", "Point clé {}", "Encadre{} texte",
                                "Conclusion"}) {
      // A piece with "{}" gets the chapter number there, so "Lot{}-5" becomes "Lot2-5"; the two
      // bare words get it at the end, as in "Introduction2".
      std::string morceau = m;
      if (const auto at = morceau.find("{}"); at != std::string::npos)
        morceau.replace(at, 2, std::to_string(c));
      else if (m == "Introduction" || m == "Conclusion")
        morceau += std::to_string(c);
      ordre.push_back(morceau);
    }
  // The table of contents lists the headings first: start the order after it.
  const std::size_t apres_le_sommaire = tout.find(sans_blancs("Introduction1"));
  ASSERT_NE(apres_le_sommaire, std::string::npos);
  std::size_t ou = apres_le_sommaire;
  for (const auto& morceau : ordre) {
    const auto trouve = tout.find(sans_blancs(morceau), ou);
    ASSERT_NE(trouve, std::string::npos) << "« " << morceau << " » missing or out of order";
    // The next search starts where this piece was found, so a piece that appears only earlier in
    // the text counts as out of order.
    ou = trouve;
  }

  // Every heading's page is where it stands, and the table of contents says so.
  ASSERT_EQ(rendu->pages_des_titres.size(), 8u);
  // The contents list is expected to fit on page 1, at index 0. Page numbers start at 1 and the
  // vector at 0, hence the `page - 1` below.
  const std::string& sommaire = pages[0];
  for (const auto& [entete, page] : rendu->pages_des_titres) {
    ASSERT_GE(page, 1);
    ASSERT_LE(page, rendu->pages);
    EXPECT_TRUE(contient(pages[static_cast<std::size_t>(page - 1)], entete)) << entete << " p. " << page;
    EXPECT_EQ(page_au_sommaire(sommaire, entete), page) << entete;
  }
  EXPECT_TRUE(rendu->pages_des_titres.contains("1. Chapitre 1"));
  EXPECT_TRUE(rendu->pages_des_titres.contains("4.1. Section 4 deux"));

  // The openings are those of the final pass: one list per page; the table of
  // contents fills page 1, the title block opens page 2.
  const auto ouvertures = ouvertures_des_pages(pdf);
  ASSERT_EQ(static_cast<int>(ouvertures.size()), rendu->pages);
  for (const auto& [page, natures] : ouvertures) {
    EXPECT_GE(page, 1);
    EXPECT_LE(page, rendu->pages);
    EXPECT_LE(natures.size(), OUVERTURE);
  }
  ASSERT_FALSE(ouvertures.at(2).empty());
  EXPECT_EQ(ouvertures.at(1).front(), Nature::texte);
  EXPECT_EQ(ouvertures.at(2).front(), Nature::titre);
}

// --- Mentions, cover, letter, landscape ----------------------------------------------

TEST(RenduPdf, LaMentionCourteEnPremierePageLaCompleteEnDerniereRienEntre) {
  const std::string courte{d::MENTION_IA_COURTE};
  const std::string complete{d::MENTION_IA};
  // Page counts actually reached. The set compared at the end makes the test fail if a layout
  // change stops 1, 5 and 10 paragraphs from giving one, two and three pages, since the mention
  // rules would then go partly untested.
  std::set<int> vus;
  for (const int paragraphes : {1, 5, 10}) {
    SCOPED_TRACE(paragraphes);
    DossierTemporaire dossier;
    const fs::path pdf = dossier / "mentions.pdf";
    d::Composition c{"Note", {}};
    for (int i = 0; i < paragraphes; ++i) c.blocs.push_back(long_paragraphe("Bloc" + std::to_string(i), 120));
    const auto n = rendre_pdf(c, pdf, style_d_essai());
    ASSERT_TRUE(n) << n.erreur().message;
    verifie(pdf);
    vus.insert(*n);
    const auto pages = textes(pdf);
    ASSERT_EQ(static_cast<int>(pages.size()), *n);
    for (int p = 1; p <= *n; ++p) {
      const auto& t = pages[static_cast<std::size_t>(p - 1)];
      // On a single page the full mention stands alone and the short one must be absent. With
      // three pages, page 1 has the short one, page 2 neither and page 3 the full one. This needs
      // the short text not to be a substring of the full one, or the last page would seem to have
      // both.
      EXPECT_EQ(contient(t, courte), p == 1 && *n > 1) << "page " << p;
      EXPECT_EQ(contient(t, complete), p == *n) << "page " << p;
    }
  }
  EXPECT_EQ(vus, (std::set<int>{1, 2, 3})) << "the cases must cover one, two and three pages";
}

TEST(RenduPdf, LaCouvertureNAPasDePiedLaPremierePageDeContenuEstLaDeux) {
  struct Cas {
    std::string format;
    double largeur;
    double hauteur;
  };
  // Landscape is A4 with its two sides swapped, so the same checks run with width and height
  // exchanged.
  for (const Cas& cas : {Cas{"portrait", LARGEUR_A4, HAUTEUR_A4}, Cas{"paysage", HAUTEUR_A4, LARGEUR_A4}}) {
    SCOPED_TRACE(cas.format);
    DossierTemporaire dossier;
    const fs::path pdf = dossier / "couverture.pdf";
    auto style = style_d_essai();
    style.page_de_garde = true;
    style.format = cas.format;
    d::Composition c{"Dossier", {bloc_titre("Objet"), long_paragraphe("Texte", 900)}};
    const auto n = rendre_pdf(c, pdf, style);
    ASSERT_TRUE(n) << n.erreur().message;
    verifie(pdf);
    // A cover and at least two content pages, so that the footer is checked on more than the first
    // page after the cover.
    ASSERT_GE(*n, 3);
    const auto lues = orvalin::knowledge::caracteres_des_pages(pdf);
    ASSERT_TRUE(lues) << lues.erreur().message;
    for (const auto& page : *lues) {
      EXPECT_NEAR(page.largeur, cas.largeur, 0.5);
      EXPECT_NEAR(page.hauteur, cas.hauteur, 0.5);
    }
    const auto pages = textes(pdf);
    // The cover counts in both numbers although it shows neither: with four pages, the first
    // content page reads "2 / 4".
    const std::string total = " / " + std::to_string(*n);
    EXPECT_FALSE(contient(pages[0], total)) << pages[0];
    for (int p = 2; p <= *n; ++p)
      EXPECT_TRUE(contient(pages[static_cast<std::size_t>(p - 1)], std::to_string(p) + total))
          << pages[static_cast<std::size_t>(p - 1)];
  }
}

TEST(RenduPdf, UneLettreAUnPiedMaisPasDEnteteCourante) {
  // The report is the control case: with the same text and header setting it must show the header,
  // which proves that its absence from the letter comes from the kind of document and not from a
  // failed search.
  for (const std::string genre : {"letter", "report"}) {
    SCOPED_TRACE(genre);
    DossierTemporaire dossier;
    const fs::path pdf = dossier / "lettre.pdf";
    auto style = style_d_essai(genre);
    style.entete = "Entete courante";
    const auto n = rendre_pdf(d::Composition{"Courrier", {long_paragraphe("Madame", 80)}}, pdf, style);
    ASSERT_TRUE(n) << n.erreur().message;
    verifie(pdf);
    const auto pages = textes(pdf);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(contient(pages[0], "1 / 1"));
    EXPECT_EQ(contient(pages[0], "Entete courante"), genre != "letter");
  }
}

// --- Margins and page fill ---------------------------------------------------------

TEST(RenduPdf, LesMargesDe1Et5CmBornentLeTexteEtLeRemplissageLesSuit) {
  // Looking up by double works here because the keys are the very literals 1.0 and 5.0, not
  // computed values.
  std::map<double, int> pages_par_marge;
  for (const double cm : {1.0, 5.0}) {
    SCOPED_TRACE(cm);
    DossierTemporaire dossier;
    const fs::path pdf = dossier / "marges.pdf";
    auto style = style_d_essai();
    style.marge_haut = cm;
    style.marge_bas = cm;
    d::Composition c{"Essai", {}};
    std::string texte;
    // "zone" is used for its z: the title has none, and the count of 2000 below checks both that
    // no word was lost and that no header, footer or mention adds a z.
    for (int i = 0; i < 2000; ++i) texte += "zone ";
    c.blocs.push_back(d::Paragraphe{texte});
    const auto n = rendre_pdf(c, pdf, style);
    ASSERT_TRUE(n) << n.erreur().message;
    verifie(pdf);
    pages_par_marge[cm] = *n;
    ASSERT_GE(*n, 2);

    // Every 'z' of the body lies between the margins.
    const double marge = cm * 72.0 / 2.54;
    const auto lues = orvalin::knowledge::caracteres_des_pages(pdf);
    ASSERT_TRUE(lues) << lues.erreur().message;
    int z = 0;
    for (const auto& page : *lues)
      for (const auto& car : page.caracteres) {
        if (car.texte != "z") continue;
        ++z;
        // Heights are measured from the bottom of the page, so the lower edge is compared with the
        // bottom margin and the upper edge with the page height less the top one. 5 cm is about
        // 141.7 points and 1 cm about 28.3; half a point is left for rounding.
        EXPECT_GE(car.boite.bas, marge - 0.5);
        EXPECT_LE(car.boite.haut, page.hauteur - marge + 0.5);
      }
    EXPECT_EQ(z, 2000);

    // The fill reads the file with the margins it was rendered with: the
    // first page is full, whereas the default margins would find the page
    // with 5 cm margins hollow.
    const auto remplissage = remplissage_des_pages(pdf);
    ASSERT_TRUE(remplissage) << remplissage.erreur().message;
    ASSERT_EQ(static_cast<int>(remplissage->size()), *n);
    EXPECT_GE(remplissage->front(), 0.9);
    const auto par_defaut = remplissage_des_pages(pdf, MargesVerticales{});
    ASSERT_TRUE(par_defaut);
    if (cm == 5.0) {
      EXPECT_LT(par_defaut->front(), remplissage->front() - 0.05);
    }
  }
  // Same text, less height per page: the wide margins must cost extra pages, which shows that they
  // reached the layout.
  EXPECT_GT(pages_par_marge[5.0], pages_par_marge[1.0]);
}

// --- Targets -----------------------------------------------------------------------

TEST(RenduPdf, UnDossierManquantEstCreeEtAucunTemporaireNeReste) {
  DossierTemporaire dossier;
  const fs::path pdf = dossier / "a" / "b" / "note.pdf";
  const auto n = rendre_pdf(d::Composition{"Note", {paragraphe("Court")}}, pdf, style_d_essai());
  ASSERT_TRUE(n) << n.erreur().message;
  verifie(pdf);
  // Comparing the whole folder also catches a temporary file left beside the target.
  EXPECT_EQ(fichiers_de(pdf.parent_path()), std::vector<fs::path>{"note.pdf"});
}

// A render that fails, at the target or midway through the layout, leaves the
// old file, its recorded openings, and no temporary file.
TEST(RenduPdf, UnRenduQuiEchoueGardeLAncienPdfEtSesOuvertures) {
  // The second row holds 3000 words in one cell, more than a page can take. The error is expected
  // to call it row 2, so the heading row is not counted.
  d::Tableau tableau;
  tableau.colonnes = {"Poste", "Détail"};
  std::string enorme;
  for (int i = 0; i < 3000; ++i) enorme += "mot ";
  tableau.lignes = {{"Court", "Court"}, {"Long", enorme}};
  struct Cas {
    std::string nom;
    d::Composition nouvelle;
    bool lecture_seule;
    std::string code;     // of the error, when checked
    std::string phrase;   // part of the error's sentence, when checked
  };
  const std::vector<Cas> cas{
      {"cible en lecture seule", {"Nouveau", {paragraphe("Nouveau texte")}}, true, std::string(CODE_ECRITURE_REFUSEE), ""},
      {"ligne plus haute qu'une page",
       {"Nouveau", {paragraphe("Avant"), tableau}},
       false,
       "",
       "ne tient pas sur une page : sa ligne 2 est plus haute qu’une page. Raccourcissez le texte de ses cases."},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    DossierTemporaire dossier;
    const fs::path pdf = dossier / "ancien.pdf";
    // A successful first render provides what must survive: the file's bytes and its openings. The
    // openings are asserted non-empty so that the later comparison cannot pass by matching nothing
    // with nothing.
    ASSERT_TRUE(rendre_pdf(d::Composition{"Ancien", {bloc_titre("Premier"), paragraphe("Ancien texte")}}, pdf, style_d_essai()));
    const std::string ancien = orvalin::tests::lire_fichier(pdf);
    const auto ouvertures = ouvertures_des_pages(pdf);
    ASSERT_FALSE(ouvertures.empty());
    if (c.lecture_seule) {
      // The file is made read-only, not its folder, where a rename could still replace it. The
      // refusal therefore has to take the target's own permissions into account.
      ASSERT_EQ(::chmod(pdf.c_str(), 0444), 0);
    }

    // Counts the progress calls, so a layout that kept opening pages for a row that cannot fit
    // would go past the bound of 20.
    int pages_commencees = 0;
    const auto echec = rendre_pdf(c.nouvelle, pdf, style_d_essai(), orvalin::langues::Langue::FR,
                                  [&](int, int) { ++pages_commencees; });
    ASSERT_FALSE(echec);
    if (!c.code.empty()) {
      EXPECT_EQ(echec.erreur().code, c.code);
    }
    if (!c.phrase.empty()) {
      EXPECT_NE(echec.erreur().message.find(c.phrase), std::string::npos) << echec.erreur().message;
    }
    EXPECT_LT(pages_commencees, 20) << "no endless run of pages";
    EXPECT_EQ(orvalin::tests::lire_fichier(pdf), ancien);
    EXPECT_EQ(ouvertures_des_pages(pdf), ouvertures);
    // The old PDF must be the folder's sole entry, which rules out a temporary file and also a
    // companion file for the openings.
    EXPECT_EQ(fichiers_de(dossier.chemin()), std::vector<fs::path>{"ancien.pdf"});
  }
}

// --- Concurrency -------------------------------------------------------------------

// Runs `faire(0)` … `faire(n - 1)` each on its own thread, all at once, and waits for them.
void en_parallele(int n, const std::function<void(int)>& faire) {
  // Each thread gets its own copy of the callable and its index. All are joined before the vector
  // is destroyed, as destroying a joinable std::thread ends the program. An exception escaping
  // `faire` would end it too.
  std::vector<std::thread> fils;
  for (int i = 0; i < n; ++i) fils.emplace_back(faire, i);
  for (auto& f : fils) f.join();
}

TEST(RenduPdf, DesRendusConcurrentsDeDocumentsDifferentsEtDeLaMemeCible) {
  // The documents differ in heading, in length (2 to 5 paragraphs) and in page format, and the
  // last one in language, so that state shared between renders would show up as a wrong page.
  constexpr int N = 4;
  // Each thread its own document, in its own language and format.
  auto document = [](int i) {
    d::Composition c{"Document " + std::to_string(i), {bloc_titre("Sujet" + std::to_string(i))}};
    for (int k = 0; k < 2 + i; ++k) c.blocs.push_back(long_paragraphe("Texte" + std::to_string(i), 150));
    return c;
  };
  auto style = [](int i) {
    auto s = style_d_essai();
    s.format = i % 2 == 0 ? "portrait" : "paysage";
    return s;
  };
  DossierTemporaire dossier;
  // One slot per thread, sized beforehand: the threads write to distinct elements and need no
  // lock, and the assertions wait until all have been joined.
  std::vector<int> pages(N, 0);
  std::vector<std::string> erreurs(N);
  en_parallele(N, [&](int i) {
    const auto n = rendre_pdf(document(i), dossier / ("d" + std::to_string(i) + ".pdf"), style(i),
                              i == 3 ? orvalin::langues::Langue::EN : orvalin::langues::Langue::FR);
    if (n)
      pages[static_cast<std::size_t>(i)] = *n;
    else
      erreurs[static_cast<std::size_t>(i)] = n.erreur().message;
  });
  for (int i = 0; i < N; ++i) {
    SCOPED_TRACE(i);
    const fs::path pdf = dossier / ("d" + std::to_string(i) + ".pdf");
    ASSERT_EQ(erreurs[static_cast<std::size_t>(i)], "");
    verifie(pdf);
    const auto t = textes(pdf);
    ASSERT_EQ(static_cast<int>(t.size()), pages[static_cast<std::size_t>(i)]);
    EXPECT_TRUE(contient(t.front(), "Sujet" + std::to_string(i)));
    const auto lues = orvalin::knowledge::caracteres_des_pages(pdf);
    ASSERT_TRUE(lues);
    EXPECT_NEAR(lues->front().largeur, i % 2 == 0 ? LARGEUR_A4 : HAUTEUR_A4, 0.5);
    const auto& livrable = d::textes_du_livrable(i == 3 ? orvalin::langues::Langue::EN : orvalin::langues::Langue::FR);
    // The last page must carry the mention in its own document's language, which would reveal a
    // language leaking from one thread to another.
    EXPECT_TRUE(contient(t.back(), livrable.mention_ia));
    EXPECT_EQ(static_cast<int>(ouvertures_des_pages(pdf).size()), pages[static_cast<std::size_t>(i)]);
  }

  // The same target from every thread: one whole file, one of the renders, with its openings.
  const fs::path commune = dossier / "commune" / "meme.pdf";
  // Four renders race for one path whose folder does not exist yet, so its creation is contended
  // as well. The error slots are known to be empty from the checks above and can be reused.
  en_parallele(N, [&](int i) {
    const auto n = rendre_pdf(document(i), commune, style_d_essai());
    if (!n) erreurs[static_cast<std::size_t>(i)] = n.erreur().message;
  });
  // No thread may fail for having lost the race; all of them must report success, though one file
  // remains.
  for (const auto& e : erreurs) EXPECT_EQ(e, "");
  verifie(commune);
  const auto t = textes(commune);
  // Which render ends up in place depends on timing, so any of the four headings is accepted; -1
  // means that none was found.
  int auteur = -1;
  for (int i = 0; i < N; ++i)
    if (contient(t.front(), "Sujet" + std::to_string(i))) auteur = i;
  ASSERT_GE(auteur, 0);
  EXPECT_EQ(static_cast<int>(ouvertures_des_pages(commune).size()), static_cast<int>(t.size()));
  EXPECT_EQ(fichiers_de(commune.parent_path()), std::vector<fs::path>{"meme.pdf"});
}

// --- Metadata ----------------------------------------------------------------------

TEST(RenduPdf, LesMetadonneesDuFichier) {
  DossierTemporaire dossier;
  const fs::path pdf = dossier / "meta.pdf";
  ASSERT_TRUE(rendre_pdf(d::Composition{"Mémoire technique", {paragraphe("Texte")}}, pdf, style_d_essai()));
  auto champs = orvalin::tests::champs_de_pdfinfo(pdf);
  ASSERT_FALSE(champs.empty());
  // The render above passes no language, so comparing with the French texts also pins French as
  // the default.
  const auto& fr = d::textes_du_livrable(orvalin::langues::Langue::FR);
  EXPECT_EQ(champs["Title"], "Mémoire technique");
  EXPECT_EQ(champs["Author"], "Orvalin");
  EXPECT_EQ(champs["Creator"], "Orvalin (IA)");
  EXPECT_EQ(champs["Subject"], fr.mention_ia);
  EXPECT_EQ(champs["Keywords"], fr.mots_cles_ia);
  EXPECT_EQ(champs["Pages"], "1");
}

// --- Long flows --------------------------------------------------------------------

TEST(RenduPdf, UnTableauDe2000LignesGardeToutesSesLignesDansLOrdre) {
  DossierTemporaire dossier;
  const fs::path pdf = dossier / "long.pdf";
  d::Tableau t;
  t.colonnes = {"Repère", "Quantité"};
  // The closing "x" keeps one mark from being found inside another: "R1x" does not occur in "R10x"
  // or "R11x", whereas "R1" would.
  for (int i = 1; i <= 2000; ++i) t.lignes.push_back({"R" + std::to_string(i) + "x", std::to_string(i)});
  const auto n = rendre_pdf(d::Composition{"Métré", {t}}, pdf, style_d_essai());
  ASSERT_TRUE(n) << n.erreur().message;
  verifie(pdf);
  EXPECT_GE(*n, 30);
  std::string tout;
  // 1 for a page showing the column heading, 0 otherwise; the sum must reach the page count, so a
  // page without the repeated heading fails.
  std::vector<int> entetes_par_page;
  for (const auto& p : textes(pdf)) {
    tout += sans_blancs(p);
    entetes_par_page.push_back(contient(p, "Repère") ? 1 : 0);
  }
  std::size_t ou = 0;
  for (int i = 1; i <= 2000; ++i) {
    const auto trouve = tout.find("R" + std::to_string(i) + "x", ou);
    ASSERT_NE(trouve, std::string::npos) << "row " << i;
    ou = trouve;
  }
  // The header is repeated on every page.
  EXPECT_EQ(std::count(entetes_par_page.begin(), entetes_par_page.end(), 1), *n);
}

TEST(RenduPdf, CentTitresDeSuitePuisUnTitreEnDernierBloc) {
  DossierTemporaire dossier;
  const fs::path pdf = dossier / "titres.pdf";
  d::Composition c{"Plan", {}};
  // Levels alternate, starting with 2 for odd i and 1 for even i, so the plan opens on a level 2
  // heading with no level 1 above it.
  for (int i = 1; i <= 100; ++i) c.blocs.push_back(bloc_titre("Rubrique " + std::to_string(i), 1 + i % 2));
  c.blocs.push_back(paragraphe("Corps"));
  c.blocs.push_back(bloc_titre("Annexe finale"));
  auto style = style_d_essai();
  // Without numbering the recorded headings are the bare texts, which lets the loop below look
  // them up as "Rubrique 7" with no prefix.
  style.numerotation = false;
  const auto rendu = rendre_pdf_et_titres(c, pdf, style);
  ASSERT_TRUE(rendu) << rendu.erreur().message;
  verifie(pdf);
  const auto pages = textes(pdf);
  ASSERT_EQ(static_cast<int>(pages.size()), rendu->pages);
  ASSERT_EQ(rendu->pages_des_titres.size(), 101u);
  // Pages may repeat but not go back: headings that follow one another in the composition must
  // stand on the same page or a later one.
  int precedente = 1;
  for (int i = 1; i <= 100; ++i) {
    const std::string entete = "Rubrique " + std::to_string(i);
    const int page = rendu->pages_des_titres.at(entete);
    EXPECT_GE(page, precedente) << entete;
    precedente = page;
    EXPECT_TRUE(contient(pages[static_cast<std::size_t>(page - 1)], entete)) << entete;
  }
  // Nothing follows this heading, so it must still be laid out and recorded, on the last page,
  // without a next block to accompany it.
  EXPECT_EQ(rendu->pages_des_titres.at("Annexe finale"), rendu->pages);
  EXPECT_TRUE(contient(pages.back(), "Annexe finale"));
}

}  // namespace
}  // namespace orvalin::documents::adapters
