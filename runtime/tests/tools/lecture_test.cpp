// The file reading tools on real files: text windows and their continuation,
// PDF pages within the budget, office files and e-mails through the page
// reader, images shown or described, folder listings, the image viewer, the
// table profile; and a whole run that reads through them under folder grants.

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <vips/vips8>

#include "kernel/kernel.hpp"
#include "support/banc_du_noyau.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/fichiers_de_lecture.hpp"
#include "tools/tools.hpp"

namespace orvalin::tools {
namespace {

namespace fs = std::filesystem;
using commun::Json;
using soutien::CelluleXlsx;
using soutien::FeuilleXlsx;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using tests::DossierTemporaire;
using tests::ecrire_fichier;

// The defaults describe a model that cannot see images and is not local, with a 60000 character
// budget that the small fixtures stay under. Each test changes just the one or two settings it is
// about.
kernel::ContexteOutil contexte_de_lecture(std::int64_t caracteres_max = 60000, bool voit = false, bool local = false) {
  kernel::ContexteOutil c;
  c.caracteres_max = caracteres_max;
  c.voit_les_images = voit;
  c.local = local;
  return c;
}

// Each line ends with a newline, the last included, and the number is not padded. With the motif
// "ligne-00", numbers 1 to 9 give lines of exactly 9 characters, which the budget arithmetic below
// depends on; a tenth line would be longer.
std::string lignes(int n, const std::string& motif) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += motif + std::to_string(i) + "\n";
  return s;
}

// Adding 200 to the black image takes it out of 8-bit pixels, so it is cast back to UCHAR before
// saving. The file format follows from the extension in the path, which is how one helper makes
// both the WebP and the PNG fixtures.
void ecrire_image(const fs::path& chemin, int largeur, int hauteur, int bandes = 3) {
  initialiser_les_images();
  (vips::VImage::black(largeur, hauteur, vips::VImage::option()->set("bands", bandes)) + 200)
      .cast(VIPS_FORMAT_UCHAR)
      .write_to_file(chemin.c_str());
}

// --- read_file: text windows --------------------------------------------------

TEST(OutilsDeLectureTexte, fenetre_entete_et_suite_selon_le_budget) {
  DossierTemporaire d;
  LireFichier lire;
  const std::string vide = (d / "vide.txt").string();
  ecrire_fichier(vide, "");
  auto r = lire.executer({{"path", vide}}, contexte_de_lecture());
  EXPECT_TRUE(r.ok);
  // An empty file is a success, not an error. Its window is written with the end one below the
  // start, 1 to 0, and the header keeps its newline although no text follows.
  EXPECT_EQ(r.contenu, "[" + vide + " — lignes 1 à 0 sur 0]\n");
  EXPECT_FALSE(r.suite);
  EXPECT_EQ(r.mutation, false);
  EXPECT_EQ(r.provenance, vide);
  EXPECT_TRUE(r.tiers);

  // Eleven lines of 9 characters: each counts 10 against a budget of 300 - 200.
  const std::string onze = (d / "onze.txt").string();
  // The file mixes LF and CRLF and has no final newline. The expected texts hold no carriage
  // return, and the unterminated last line still counts, which makes 11 lines.
  ecrire_fichier(onze, lignes(9, "ligne-00") + "ligne-010\r\nligne-011");
  r = lire.executer({{"path", onze}}, contexte_de_lecture(300));
  EXPECT_EQ(r.contenu, "[" + onze + " — lignes 1 à 10 sur 11] (suite : offset=11)\n" + lignes(9, "ligne-00") +
                           "ligne-010");
  // The continuation is a full set of arguments, path included, so it can be handed back to the
  // same tool unchanged, as the next call does. That second window reaches the last line and
  // therefore carries no continuation.
  EXPECT_EQ(r.suite, (Json{{"path", onze}, {"offset", 11}}));
  r = lire.executer(*r.suite, contexte_de_lecture(300));
  EXPECT_EQ(r.contenu, "[" + onze + " — lignes 11 à 11 sur 11]\nligne-011");
  EXPECT_FALSE(r.suite);

  r = lire.executer({{"path", onze}, {"offset", 3}, {"limit", 2}}, contexte_de_lecture());
  EXPECT_EQ(r.contenu, "[" + onze + " — lignes 3 à 4 sur 11] (suite : offset=5)\nligne-003\nligne-004");
  r = lire.executer({{"path", onze}, {"offset", 40}}, contexte_de_lecture());
  // An offset past the end gives an empty window, 40 to 39, and no continuation. A caller that
  // follows continuations therefore stops here instead of looping.
  EXPECT_EQ(r.contenu, "[" + onze + " — lignes 40 à 39 sur 11]\n");
  EXPECT_FALSE(r.suite);

  // The first line always comes, cut to 2000 characters without a mark.
  const std::string longue = (d / "longue.md").string();
  ecrire_fichier(longue, std::string(5000, 'x') + "\nfin");
  r = lire.executer({{"path", longue}}, contexte_de_lecture(300));
  EXPECT_EQ(r.contenu, "[" + longue + " — lignes 1 à 1 sur 2] (suite : offset=2)\n" + std::string(2000, 'x'));
}

TEST(OutilsDeLectureTexte, arguments_et_fichiers_refuses) {
  DossierTemporaire d;
  LireFichier lire;
  const std::string t = (d / "a.txt").string();
  ecrire_fichier(t, "a");
  // The validator returns something that tests true when it refuses, so EXPECT_TRUE means rejected
  // here. The cases sit just outside the bounds: a limit of 2001 or 0, an offset of 0 since lines
  // count from 1, and a key the tool does not know.
  for (const Json& a : {Json{{"path", t}, {"limit", 2001}}, Json{{"path", t}, {"limit", 0}},
                        Json{{"path", t}, {"offset", 0}}, Json{{"path", t}, {"inconnu", 1}}})
    EXPECT_TRUE(lire.valider(a)) << a.dump();

  // The content is plain text, so the refusal expected below can only come from the extension. The
  // upper case shows that it is compared without regard to case, and the message gives it in lower
  // case.
  ecrire_fichier(d / "vieux.XLS", "x");
  // The explicit length of 4 is needed: built from the literal alone, the string would stop at the
  // first NUL and the file would hold no zero byte.
  ecrire_fichier(d / "bin.dat", std::string("MZ\0\0", 4));
  soutien::ecrire_docx(d / "d.docx", soutien::document_docx({"x"}));
  const std::string grand = (d / "grand.log").string();
  ecrire_fichier(grand, "");
  // The file is grown to one byte over the limit without writing its content from memory. The
  // added bytes read as zeros, so getting the size message rather than the binary one shows that
  // size is checked first.
  fs::resize_file(grand, OCTETS_LUS_MAX + 1);
  const std::string abime = (d / "abime.docx").string();
  ecrire_fichier(abime, "rien");
  struct Cas {
    Json arguments;
    std::string texte;
  };
  // The expected texts are compared whole, so rewording a message in the tool breaks this table. A
  // folder gets the same answer as a missing file, and a damaged DOCX is reported as a failed
  // result rather than as an exception.
  const std::vector<Cas> cas{
      {{{"path", (d / "absent.txt").string()}}, "read_file : " + (d / "absent.txt").string() + " n'existe pas ou n'est pas un fichier."},
      {{{"path", d.chemin().string()}}, "read_file : " + d.chemin().string() + " n'existe pas ou n'est pas un fichier."},
      {{{"path", (d / "vieux.XLS").string()}}, "read_file : le format .xls n'est pas encore lisible."},
      {{{"path", (d / "d.docx").string()}, {"pages", "1"}}, "read_file : pages ne vaut que pour un PDF ; utilise offset et limit."},
      {{{"path", (d / "bin.dat").string()}}, "read_file : " + (d / "bin.dat").string() + " est un fichier binaire."},
      {{{"path", grand}}, "read_file : fichier de plus de 20971520 octets."},
      {{{"path", abime}}, "read_file : DOCX illisible : archive zip invalide"},
  };
  for (const auto& c : cas) {
    const auto r = lire.executer(c.arguments, contexte_de_lecture());
    EXPECT_FALSE(r.ok) << c.arguments.dump();
    EXPECT_EQ(r.contenu, c.texte);
    EXPECT_FALSE(r.mutation);
  }
}

TEST(OutilsDeLectureBureau, word_classeur_et_mail_passent_par_le_lecteur_de_pages) {
  DossierTemporaire d;
  LireFichier lire;
  const std::string docx = (d / "note.docx").string();
  soutien::ecrire_docx(docx, soutien::document_docx({"Chantier Dupont", "Reprise des enduits"}));
  auto r = lire.executer({{"path", docx}}, contexte_de_lecture());
  // Each Word paragraph becomes one numbered line, so offset and limit work on office files just
  // as on plain text.
  EXPECT_EQ(r.contenu, "[" + docx + " — lignes 1 à 2 sur 2]\nChantier Dupont\nReprise des enduits");

  const std::string xlsm = (d / "BPU.XLSM").string();
  soutien::ecrire_xlsx(xlsm, {FeuilleXlsx{"Prix", {{CelluleXlsx::texte("Enduit"), CelluleXlsx::nombre("18.5")}}},
                              FeuilleXlsx{"Notes", {{CelluleXlsx::texte("TVA 10 %")}}}});
  r = lire.executer({{"path", xlsm}}, contexte_de_lecture());
  // A workbook is flattened to a title line per sheet followed by its rows, with cells joined by "
  // | ". Two sheets of one row each make 4 lines. The upper case extension is accepted too.
  EXPECT_EQ(r.contenu, "[" + xlsm + " — lignes 1 à 4 sur 4]\n[feuille Prix]\nEnduit | 18.5\n[feuille Notes]\nTVA 10 %");

  const std::string eml = (d / "relance.eml").string();
  ecrire_fichier(eml, "From: a@exemple.fr\r\nSubject: Relance\r\n\r\nBonjour,\r\nle devis ?\r\n");
  r = lire.executer({{"path", eml}}, contexte_de_lecture());
  EXPECT_TRUE(r.ok);
  // Only the subject and the body are looked for, which leaves the layout of the mail text free to
  // change without breaking this test.
  EXPECT_THAT(r.contenu, HasSubstr("Relance"));
  EXPECT_THAT(r.contenu, HasSubstr("le devis ?"));
}

// --- read_file: PDF -----------------------------------------------------------

std::vector<std::string> pages_numerotees(int n) {
  std::vector<std::string> pages;
  // The filler letter changes with the page, b for page 1 and c for page 2, while the length stays
  // the same for one-digit page numbers. That equal length is what lets the budget tests below
  // count how many pages fit.
  for (int i = 1; i <= n; ++i) pages.push_back("Page " + std::to_string(i) + "\nclause " + std::string(30, 'a' + i % 26));
  return pages;
}

TEST(OutilsDeLecturePdf, lit_les_pages_demandees_et_continue_la_ou_le_budget_coupe) {
  DossierTemporaire d;
  LireFichier lire;
  const std::string pdf = (d / "cctp.pdf").string();
  soutien::ecrire_pdf(pdf, pages_numerotees(9));

  auto r = lire.executer({{"path", pdf}}, contexte_de_lecture());
  ASSERT_TRUE(r.ok) << r.contenu;
  EXPECT_THAT(r.contenu, StartsWith("[" + pdf + " — PDF de 9 pages]\n[page 1]\nPage 1"));
  EXPECT_THAT(r.contenu, HasSubstr("[page 9]\nPage 9"));
  // Without a pages argument the whole document is read, and since the 9 short pages fit the
  // budget nothing is left to continue.
  EXPECT_FALSE(r.suite);

  // About 60 characters a block: two blocks fit in 330 - 200 - 200... no, in 130.
  r = lire.executer({{"path", pdf}, {"pages", "2,5-"}}, contexte_de_lecture(330));
  ASSERT_TRUE(r.ok) << r.contenu;
  // The request 2,5- stands for pages 2 and 5 to 9. Pages 2 and 5 use up the budget, and the pages
  // left over, 6 to 9, are written back as the open range 6-.
  EXPECT_THAT(r.contenu, StartsWith("[" + pdf + " — PDF de 9 pages] (suite : pages=6-)\n[page 2]\n"));
  EXPECT_THAT(r.contenu, HasSubstr("[page 5]"));
  EXPECT_THAT(r.contenu, ::testing::Not(HasSubstr("[page 6]")));
  EXPECT_EQ(r.suite, (Json{{"path", pdf}, {"pages", "6-"}}));

  r = lire.executer({{"path", pdf}, {"pages", "2,5,7"}}, contexte_de_lecture(270));
  // A budget of 270 leaves 70 characters, room for one block of about 60. The remaining pages are
  // not consecutive and do not run to the end, so they stay a list, 5,7.
  EXPECT_THAT(r.contenu, StartsWith("[" + pdf + " — PDF de 9 pages] (suite : pages=5,7)\n[page 2]\n"));
  EXPECT_EQ(r.suite, (Json{{"path", pdf}, {"pages", "5,7"}}));

  r = lire.executer({{"path", pdf}, {"pages", "12"}}, contexte_de_lecture());
  // A page beyond the document is a failure, unlike a text offset past the last line, which gives
  // an empty window.
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.contenu, "read_file : pages : le document a 9 pages");

  ecrire_fichier(d / "abime.pdf", "%PDF-1.4 tronqué");
  r = lire.executer({{"path", (d / "abime.pdf").string()}}, contexte_de_lecture());
  // Only the start of the message is checked, as the reason after the colon is not fixed by this
  // test.
  EXPECT_THAT(r.contenu, StartsWith("read_file : PDF illisible : "));
}

// --- read_file: a long table on a local model -----------------------------------

TEST(OutilsDeLectureTableau, un_long_csv_lu_par_un_modele_local_devient_son_profil) {
  DossierTemporaire d;
  LireFichier lire;
  const std::string csv = (d / "ventes.csv").string();
  std::string contenu = "id;ville;montant\n";
  // The amount is ten times the id, so it is unique on each row as well; that is why the profile
  // names both id and montant as identifying columns. The header plus 400 rows make the 401 lines
  // quoted below.
  for (int i = 1; i <= 400; ++i) contenu += std::to_string(i) + ";Lyon;" + std::to_string(i * 10) + "\n";
  ecrire_fichier(csv, contenu);

  auto r = lire.executer({{"path", csv}}, contexte_de_lecture(2000, false, true));
  ASSERT_TRUE(r.ok);
  EXPECT_THAT(r.contenu, StartsWith("[Profil de " + csv + " — 400 lignes, 3 colonnes ; colonne qui identifie une "
                                    "ligne : id, montant ; calculé par le code]\n"));
  EXPECT_THAT(r.contenu, HasSubstr("\n[" + csv + " — lignes 1 à 15 sur 401 : trop long pour être lu en entier]\n"
                                   "id;ville;montant\n1;Lyon;10\n"));
  EXPECT_THAT(r.contenu, HasSubstr("\n14;Lyon;140\nPour un total, une moyenne"));
  // The file is cut short but no continuation is offered: on a local model the profile stands in
  // for paging through the table.
  EXPECT_FALSE(r.suite);

  // From another line, or on the hub model: plain lines.
  r = lire.executer({{"path", csv}, {"offset", 2}}, contexte_de_lecture(2000, false, true));
  // An explicit offset is a request for the lines themselves, so it turns the profile off even on
  // a local model. The same call from the start on a non-local model, just below, gives lines as
  // well.
  EXPECT_THAT(r.contenu, StartsWith("[" + csv + " — lignes 2 à "));
  r = lire.executer({{"path", csv}}, contexte_de_lecture(2000, false, false));
  EXPECT_THAT(r.contenu, StartsWith("[" + csv + " — lignes 1 à "));
}

// --- read_file: images ----------------------------------------------------------

TEST(OutilsDeLectureImage, montree_au_modele_qui_voit_decrite_a_celui_qui_ne_voit_pas) {
  DossierTemporaire d;
  const std::string webp = (d / "facade.webp").string();
  ecrire_image(webp, 2000, 1000);

  LireFichier sans_legendes;
  // The offset has no meaning for an image and is ignored rather than refused: the result is the
  // complete picture.
  auto r = sans_legendes.executer({{"path", webp}, {"offset", 5}}, contexte_de_lecture(60000, true));
  ASSERT_TRUE(r.ok) << r.contenu;
  EXPECT_EQ(r.contenu, "[" + webp + " — image de 2000 × 1000 px, jointe ci-dessous. Pour lire un petit texte, une "
                                    "cote ou compter des éléments, zoome avec view_image et region.]");
  ASSERT_EQ(r.images.size(), 1u);
  EXPECT_EQ(r.images[0].mime, "image/jpeg");
  // The longer side is brought down to 1568 pixels and the ratio is kept: 1568 / 2000 = 0.784, and
  // 1000 × 0.784 = 784. The header text still gives the original 2000 × 1000, while the attached
  // picture is a JPEG although the file is WebP.
  EXPECT_EQ(r.images[0].largeur, 1568);
  EXPECT_EQ(r.images[0].hauteur, 784);
  EXPECT_FALSE(r.provenance);

  r = sans_legendes.executer({{"path", webp}}, contexte_de_lecture());
  EXPECT_FALSE(r.ok);
  // With no caption function given to the constructor and a model that cannot see, there is
  // nothing to return, so the read fails. The message says the file itself can still be used, so
  // that the model does not give up on it.
  EXPECT_EQ(r.contenu, "read_file : " + webp + " est une image ; sa description n'a pas pu être obtenue (service de "
                       "légendes indisponible). L'image reste utilisable telle quelle dans un document.");

  std::vector<std::string> demandees;
  // The function receives full paths but answers with a map keyed by the bare file name. A caption
  // stored under the full path would break that contract. The lambda writes to demandees by
  // reference, so that vector must live as long as the tool is used.
  LireFichier avec_legendes([&](const std::vector<std::string>& chemins) {
    demandees = chemins;
    return std::map<std::string, std::string>{{"facade.webp", "Façade enduite, deux fenêtres."}};
  });
  r = avec_legendes.executer({{"path", webp}}, contexte_de_lecture());
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.contenu, "[" + webp + " — image décrite par le service de légendes]\nFaçade enduite, deux fenêtres.");
  EXPECT_EQ(demandees, std::vector<std::string>{webp});
  EXPECT_FALSE(r.mutation);
  EXPECT_TRUE(r.tiers);

  // The extension sends this file down the image branch and decoding then fails. The result is an
  // error that names the file, with the decoder's reason left open after the parenthesis.
  ecrire_fichier(d / "casse.png", "pas une image");
  r = sans_legendes.executer({{"path", (d / "casse.png").string()}}, contexte_de_lecture(60000, true));
  EXPECT_FALSE(r.ok);
  EXPECT_THAT(r.contenu, StartsWith("read_file : " + (d / "casse.png").string() + " est une image illisible ("));
}

// --- list_directory ----------------------------------------------------------------

TEST(OutilsDeLectureDossier, dossiers_d_abord_puis_fichiers_et_au_plus_300_entrees) {
  DossierTemporaire d;
  ListerDossier lister;
  fs::create_directory(d / "zz-plans");
  ecrire_fichier(d / "Avenant.txt", "12345");
  ecrire_fichier(d / "a-devis.txt", "");
  auto r = lister.executer({{"path", d.chemin().string()}}, contexte_de_lecture());
  // Folders come first, so zz-plans leads despite its name. Files are sorted without regard to
  // case: by byte value Avenant.txt would come before a-devis.txt, since capitals sort first.
  EXPECT_EQ(r.contenu, d.chemin().string() + " : 3 entrée(s)\n  zz-plans/\n  a-devis.txt  (0 o)\n  Avenant.txt  (5 o)");
  EXPECT_EQ(r.provenance, d.chemin().string());

  r = lister.executer({{"path", (d / "zz-plans").string()}}, contexte_de_lecture());
  EXPECT_EQ(r.contenu, (d / "zz-plans").string() + " : 0 entrée(s)\n  (vide)");

  // The 3 entries already there plus 298 new files make 301, exactly one more than the listing
  // shows.
  for (int i = 0; i < 298; ++i) ecrire_fichier(d / ("f" + std::to_string(1000 + i)), "");
  r = lister.executer({{"path", d.chemin().string()}}, contexte_de_lecture());
  EXPECT_THAT(r.contenu, StartsWith(d.chemin().string() + " : 301 entrée(s)\n"));
  EXPECT_THAT(r.contenu, ::testing::EndsWith("\n  … 1 entrées de plus"));
  // The header total counts the hidden entry too. The newlines are 1 after the header, 299 between
  // the 300 entries shown and 1 before the closing line, 301 in all.
  EXPECT_EQ(std::count(r.contenu.begin(), r.contenu.end(), '\n'), 301);

  r = lister.executer({{"path", (d / "Avenant.txt").string()}}, contexte_de_lecture());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.contenu, "list_directory : " + (d / "Avenant.txt").string() + " n'existe pas ou n'est pas un dossier.");
}

// --- view_image ----------------------------------------------------------------------

TEST(OutilsDeLectureVue, montre_une_page_ou_une_zone_et_refuse_le_reste) {
  DossierTemporaire d;
  VoirImage voir;
  const std::string png = (d / "plan.png").string();
  ecrire_image(png, 400, 300);
  const std::string pdf = (d / "plan.pdf").string();
  soutien::ecrire_pdf(pdf, {"Plan RDC", "Plan R+1"});

  auto r = voir.executer({{"path", png}}, contexte_de_lecture());
  // The refusal for a model that cannot see comes although the image is valid, so callers must set
  // the vision flag for the other cases of this test to mean anything.
  EXPECT_EQ(r.contenu, std::string(AVEUGLE));
  EXPECT_FALSE(r.ok);

  r = voir.executer({{"path", png}, {"region", {0, 0, 1000, 1000}}}, contexte_de_lecture(60000, true));
  ASSERT_TRUE(r.ok) << r.contenu;
  // A region is given in thousandths of the image, so 0 to 1000 covers it whole. Small zones are
  // enlarged, not just large ones reduced: 400 × 300 is multiplied by 3.92 to reach 1568 × 1176.
  EXPECT_EQ(r.contenu, "[" + png + ", région [0, 0, 1000, 1000] (millièmes) — 1568 × 1176 px, jointe ci-dessous]");
  EXPECT_EQ(r.mutation, false);

  r = voir.executer({{"path", pdf}}, contexte_de_lecture(60000, true));
  ASSERT_TRUE(r.ok) << r.contenu;
  // Without a page argument a PDF shows its first page, and the longer side is again brought to
  // 1568.
  EXPECT_EQ(r.contenu, "[" + pdf + ", page 1 — 1108 × 1568 px, jointe ci-dessous]");
  ASSERT_EQ(r.images.size(), 1u);

  ecrire_fichier(d / "note.txt", "x");
  ecrire_fichier(d / "LISEZMOI", "x");
  struct Cas {
    Json arguments;
    std::string texte;
  };
  // A region needs four numbers, and they are two corners, not a corner and a size: {600, 0, 400,
  // 1000} is refused because its third value is below its first. A file without an extension gets
  // its own message, as there is none to quote.
  const std::vector<Cas> cas{
      {{{"path", pdf}, {"page", 12}}, "view_image : page 12 hors du document (2 pages)."},
      {{{"path", png}, {"page", 1}}, "view_image : page ne vaut que pour un PDF."},
      {{{"path", (d / "note.txt").string()}}, "view_image : .txt n'est pas une image."},
      {{{"path", (d / "LISEZMOI").string()}}, "view_image : ce fichier n'est pas une image."},
      {{{"path", png}, {"region", {0, 0, 1000}}}, std::string(REGION_INVALIDE)},
      {{{"path", png}, {"region", {600, 0, 400, 1000}}}, std::string(REGION_INVALIDE)},
      {{{"path", (d / "absent.png").string()}}, "view_image : " + (d / "absent.png").string() + " n'existe pas ou n'est pas un fichier."},
  };
  for (const auto& c : cas) {
    r = voir.executer(c.arguments, contexte_de_lecture(60000, true));
    EXPECT_FALSE(r.ok) << c.arguments.dump();
    EXPECT_EQ(r.contenu, c.texte);
  }
  // Page 0 is refused from the arguments alone, whereas page 12 above passes that stage and fails
  // only once the document is opened and its 2 pages are known.
  EXPECT_TRUE(voir.valider({{"path", pdf}, {"page", 0}}));
}

// --- The table profile ------------------------------------------------------------------

TEST(ProfilTexte, entete_colonnes_champs_tasses_et_alertes) {
  DossierTemporaire d;
  // The blank line and the row of empty cells before the header must be skipped, or the column
  // names would be wrong. The header has 10 fields, one of them unnamed and later called "colonne
  // 3"; Infos splits into two more, which gives the 12 columns expected.
  std::string csv = "\n , ,\nref,Code postal,,Commune,Infos,Délai Max,Délai Min,Prix Max,Prix Min,Remise\n";
  for (int i = 0; i < 100; ++i) {
    const std::string cp = "69" + std::to_string(100 + i);
    // Postal codes run from 69100 to 69199, so the first 90 rows share the prefix 691 with
    // Commune, for instance 69100 and 69142. The last 10 rows get values such as 01190, which
    // disagree on those three characters.
    const std::string commune = i < 90 ? cp.substr(0, 3) + "42" : "01" + std::to_string(100 + i);
    const std::string infos = i == 9 ? "" : "couleur:rouge;taille:" + std::to_string(i);
    // The two Max and Min pairs are built in opposite directions: Délai Max is 10 above Délai Min,
    // while Prix Max is 10 below Prix Min. Remise is 0 for the first 6 rows and 5 afterwards.
    csv += "R" + std::to_string(i) + "," + cp + ",," + commune + "," + infos + "," + std::to_string(10 + i) + "," +
           std::to_string(i) + "," + std::to_string(i) + "," + std::to_string(10 + i) + "," + (i < 6 ? "0" : "5") +
           "\n";
  }
  // This row repeats row 0 exactly and shifts several totals: 101 rows but 100 distinct refs, so
  // no column identifies a row; 7 zeros in Remise instead of 6; and 91 rows where the two codes
  // agree instead of 90.
  csv += "R0,69100,,69142,couleur:rouge;taille:0,10,0,0,10,0\n";
  ecrire_fichier(d / "t.csv", csv);
  const Profil p = profiler((d / "t.csv").string());
  EXPECT_EQ(p.lignes(), 101u);
  const std::string texte = p.texte();
  EXPECT_THAT(texte, StartsWith("[Profil de " + (d / "t.csv").string() +
                                " — 101 lignes, 12 colonnes ; colonne qui identifie une ligne : aucune ; calculé par le "
                                "code]\n- ref (texte) ; 100 distinctes ; ex. R0 | R1 | R2\n"));
  EXPECT_THAT(texte, HasSubstr("\n- colonne 3 (texte) ; 0 distinctes ; 101 vides\n"));
  EXPECT_THAT(texte, HasSubstr("\n- Infos.couleur (texte) ; 1 distinctes ; 1 vides ; ex. rouge\n"));
  EXPECT_THAT(texte, HasSubstr("\n- Remise (nombre) ; 2 distinctes ; min 0, médiane 5, max 5 ; 7 zéros\n"));
  EXPECT_THAT(texte, HasSubstr("\nAlertes, à régler dans la méthode avant l'analyse :\n"));
  EXPECT_THAT(texte, HasSubstr("\n- Remise : 7 zéros sur 101 valeurs — non déclaré, ou vraie valeur ?"));
  EXPECT_THAT(texte, HasSubstr("\n- colonnes entièrement vides : colonne 3.\n"));
  EXPECT_THAT(texte, HasSubstr("\n- Code postal et Commune portent la même information (3 premiers caractères) sans "
                               "concorder : mêmes sur 91 lignes sur 101 renseignées des deux, 10 divergent ; vides : "
                               "Code postal 0, Commune 0. La plus complète : Code postal. Choisis-en une et dis "
                               "pourquoi.\n"));
  EXPECT_THAT(texte, HasSubstr("\n- colonnes jumelles qui ne vont pas dans le même sens, ligne à ligne : Délai Min ≤ "
                               "Délai Max ; Prix Min ≥ Prix Max. Vérifie"));
  EXPECT_THAT(texte, ::testing::EndsWith("\n- 1 lignes en double exact."));
  EXPECT_THAT(texte, ::testing::Not(HasSubstr("Infos : vide")));  // 1 empty in 101: below 5 %
}

TEST(ProfilTexte, devine_le_delimiteur_et_borne_les_colonnes_montrees) {
  struct Cas {
    std::string echantillon;
    char attendu;
  };
  // In the second sample commas appear as decimal marks, but not in the header, while semicolons
  // number two on each line. In the fourth, the bar inside quotes must not count as a separator.
  // With no candidate at all, the answer falls back to a comma.
  for (const auto& c : std::vector<Cas>{{"a,b,c\n1,2,3\n", ','},
                                        {"a;b;c\n1,5;2;3\n4,5;6;7\n", ';'},
                                        {"a\tb\n1\t2\n", '\t'},
                                        {"a|b|c\n\"x|y\"|2|3\n", '|'},
                                        {"seul\nmot\n", ','}})
    EXPECT_EQ(adapters::delimiteur_devine(c.echantillon), c.attendu) << c.echantillon;

  DossierTemporaire d;
  std::string entete, ligne;
  for (int i = 1; i <= 45; ++i) {
    entete += (i > 1 ? "\t" : "") + std::string("c") + std::to_string(i);
    ligne += (i > 1 ? "\t" : "") + std::to_string(i);
  }
  ecrire_fichier(d / "large.tsv", entete + "\n" + ligne + "\n");
  const std::string texte = profiler((d / "large.tsv").string()).texte();
  // 40 of the 45 columns get a line of their own. With the header line and the closing line that
  // names the other 5, the text has 42 lines and so 41 newlines.
  EXPECT_EQ(std::count(texte.begin(), texte.end(), '\n'), 41);
  EXPECT_THAT(texte, ::testing::EndsWith(
                         "\n- 5 colonnes de plus, profilées sur demande (compute_data) : c41 (nombre), c42 (nombre), "
                         "c43 (nombre), c44 (nombre), c45 (nombre)"));

  ecrire_fichier(d / "vide.csv", "\n\n");
  // A file with nothing but blank lines still yields a profile, with zero rows and columns. A
  // missing file throws instead, so code that calls the profiler directly has to handle the
  // exception.
  EXPECT_EQ(profiler((d / "vide.csv").string()).texte(),
            "[Profil de " + (d / "vide.csv").string() +
                " — 0 lignes, 0 colonnes ; colonne qui identifie une ligne : aucune ; calculé par le code]");
  EXPECT_THROW((void)profiler((d / "absent.csv").string()), fs::filesystem_error);
}

TEST(ProfilClasseur, lit_la_feuille_nommee_ou_la_premiere) {
  DossierTemporaire d;
  soutien::ecrire_xlsx(d / "c.xlsx",
                       {FeuilleXlsx{"A", {{CelluleXlsx::texte("x")}, {CelluleXlsx::nombre("1200.0")}}},
                        FeuilleXlsx{"B", {{CelluleXlsx::texte("n")}, {CelluleXlsx::nombre("3")}, {CelluleXlsx::nombre("4")}}}});
  // The number stored as 1200.0 is printed as 1200, and without a sheet name the first sheet is
  // taken.
  EXPECT_THAT(profiler((d / "c.xlsx").string()).texte(), HasSubstr("\n- x (nombre) ; 1 distinctes ; min 1200"));
  // Sheet B has three rows, but the first is its header, so 2 are counted. An unknown sheet name
  // throws rather than falling back to the first sheet.
  EXPECT_EQ(profiler((d / "c.xlsx").string(), "B").lignes(), 2u);
  EXPECT_THROW((void)profiler((d / "c.xlsx").string(), "C"), std::invalid_argument);
}

// --- A whole run ----------------------------------------------------------------------------

TEST(OutilsDeLectureEnRun, le_modele_lit_pdf_docx_xlsx_mail_et_image_sous_les_droits_du_dossier) {
  soutien::BancDuNoyau banc;
  fs::create_directories(banc.dossier / "chantier");
  const std::string pdf = banc.chemin("chantier/cctp.pdf");
  const std::string docx = banc.chemin("chantier/note.docx");
  const std::string xlsx = banc.chemin("chantier/metre.xlsx");
  const std::string eml = banc.chemin("chantier/relance.eml");
  const std::string png = banc.chemin("chantier/photo.png");
  soutien::ecrire_pdf(pdf, {"Article 1 : objet du marché", "Article 2 : délais"});
  soutien::ecrire_docx(docx, soutien::document_docx({"Note de chantier"}));
  soutien::ecrire_xlsx(xlsx, {FeuilleXlsx{"Métré", {{CelluleXlsx::texte("Chape"), CelluleXlsx::nombre("42")}}}});
  ecrire_fichier(eml, "From: moa@exemple.fr\r\nSubject: Date de réception\r\n\r\nLe 12 mars convient.\r\n");
  ecrire_image(png, 800, 600);
  fs::create_directories(banc.dossier / "prive");
  ecrire_fichier(banc.dossier / "prive/secret.txt", "confidentiel");
  // The read grant covers the chantier folder and what lies in it. The prive folder is its
  // sibling, created outside the grant, so the last call of the run meets the permission check.
  ASSERT_TRUE(banc.permissions->autoriser(banc.chemin("chantier"), kernel::Niveau::LECTURE));

  // The seven calls come in a single model reply, with the forbidden read last. The six before it
  // can thus finish, and their results are checked below in the order of the calls.
  banc.llm->repondre(soutien::avec_appels({soutien::appel("l", "list_directory", {{"path", banc.chemin("chantier")}}),
                                           soutien::appel("p", "read_file", {{"path", pdf}, {"pages", "2"}}),
                                           soutien::appel("d", "read_file", {{"path", docx}}),
                                           soutien::appel("x", "read_file", {{"path", xlsx}}),
                                           soutien::appel("m", "read_file", {{"path", eml}}),
                                           soutien::appel("i", "view_image", {{"path", png}, {"region", {0, 0, 500, 500}}}),
                                           soutien::appel("s", "read_file", {{"path", banc.chemin("prive/secret.txt")}})}));
  std::vector<std::shared_ptr<kernel::Outil>> outils{std::make_shared<LireFichier>(), std::make_shared<ListerDossier>(),
                                                     std::make_shared<VoirImage>()};
  // Vision has to be declared here, otherwise view_image would answer with its refusal for models
  // that cannot see and the sixth result would hold no picture.
  kernel::Noyau noyau(banc.llm, outils, {.capacites = [] { return kernel::Capacites{.vision = true}; }});
  auto run = banc.nouvelle_run(noyau, "Fais le point sur le chantier.");
  // The file outside the granted folder is not read: the engine asks the user first.
  EXPECT_EQ(noyau.executer(*run, banc.arret).raison, kernel::RaisonDeFin::ACCORD);
  const auto demandes = soutien::BancDuNoyau::donnees(*run, "confirmation_request");
  ASSERT_EQ(demandes.size(), 1u);
  EXPECT_THAT(demandes[0].dump(), HasSubstr("secret.txt"));

  const auto resultats = soutien::BancDuNoyau::resultats(*run);
  // Six results for seven calls: the read that awaits the user's agreement has none yet, and it
  // does not cancel the others.
  ASSERT_EQ(resultats.size(), 6u);
  EXPECT_THAT(resultats[0].texte, HasSubstr("cctp.pdf  ("));
  EXPECT_THAT(resultats[1].texte, HasSubstr("[page 2]\nArticle 2 : délais"));
  EXPECT_THAT(resultats[1].texte, ::testing::Not(HasSubstr("Article 1")));
  EXPECT_THAT(resultats[2].texte, HasSubstr("Note de chantier"));
  EXPECT_THAT(resultats[3].texte, HasSubstr("[feuille Métré]\nChape | 42"));
  EXPECT_THAT(resultats[4].texte, HasSubstr("Le 12 mars convient."));
  // Half of each side of the 800 × 600 photo is a 400 × 300 zone, enlarged 3.92 times to 1568 ×
  // 1176.
  EXPECT_THAT(resultats[5].texte, HasSubstr("région [0, 0, 500, 500] (millièmes) — 1568 × 1176 px"));
  EXPECT_EQ(resultats[5].images.size(), 1u);
  // What the files say reaches the model only as quoted data.
  EXPECT_THAT(resultats[2].texte, HasSubstr("<donnee_citee"));
  // The check goes through each message of the run, not just the tool results, so the private text
  // may not slip in by another path such as the confirmation request.
  for (const auto& m : run->messages) EXPECT_THAT(m.texte, ::testing::Not(HasSubstr("confidentiel")));
}

}  // namespace
}  // namespace orvalin::tools
