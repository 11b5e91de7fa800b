/*
 * Checks the way from a file on disk to its text as a list of pages, for plain text, Word,
 * workbooks, e-mails and PDFs. The extension, in either case, picks the reader; content that
 * cannot be read raises an error whose exact message is often compared, while a missing file
 * raises the file system's own error. Further tests take those pages on to the next steps, parsing
 * a typed page range and building an extract within a character budget. The last group covers the
 * reader that keeps recent results in memory, including its use by several threads.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <atomic>
#include <vector>

#include <gtest/gtest.h>

#include "knowledge/adapters/lecteur_xlsx.hpp"
#include "knowledge/knowledge.hpp"
#include "mail/mail.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/fichiers_de_lecture.hpp"

namespace orvalin::knowledge {
namespace {

namespace fs = std::filesystem;
using soutien::CelluleXlsx;
using soutien::FeuilleXlsx;
using tests::DossierTemporaire;
using tests::ecrire_fichier;

// Catches only the refusal type, so another exception escapes and fails the calling test. The
// fixed answer for a file read without error makes a missing refusal show up in the comparison.
std::string message_de_refus(const std::string& chemin) {
  try {
    (void)lire_pages(chemin);
  } catch (const PieceIllisible& e) {
    return e.what();
  }
  return "(lu sans refus)";
}

// --- Plain text ---------------------------------------------------------------

TEST(LirePagesTexte, decode_utf8_puis_windows_1252_puis_avec_remplacement) {
  DossierTemporaire d;
  struct Cas {
    std::string octets;
    std::string attendu;
  };
  // Each decoding applies to the whole file or not at all. In the third case 0x81 rules out
  // Windows-1252, so 0xE9 is replaced too, although that encoding would read it as "é". Line ends
  // are left as they are.
  const std::vector<Cas> cas{
      {"\xEF\xBB\xBF" "déjà vu", "déjà vu"},                     // the mark is dropped
      {"Cr\xE9" "dit \x80 " "\xE0 r\xE9gler", "Crédit € à régler"},  // Windows-1252
      {"\x81" "abc\xE9", "\xEF\xBF\xBD" "abc\xEF\xBF\xBD"},        // undefined in 1252: replaced
      {"ligne 1\r\nligne 2", "ligne 1\r\nligne 2"},
  };
  for (const auto& c : cas) {
    ecrire_fichier(d / "t.txt", c.octets);
    const Pages pages = lire_pages((d / "t.txt").string());
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0], c.attendu);
  }
}

TEST(LirePagesTexte, refuse_un_zero_dans_les_8192_premiers_octets_seulement) {
  DossierTemporaire d;
  // The zero sits at index 8191, the last byte examined. The message gives the extension in lower
  // case.
  ecrire_fichier(d / "trace.LOG", std::string(8191, 'a') + '\0' + "b");
  EXPECT_EQ(message_de_refus((d / "trace.LOG").string()), "format .log non lisible (binaire)");
  // The length is given because a plain literal would end at its zero byte.
  ecrire_fichier(d / "SANS", std::string("a\0b", 3));
  EXPECT_EQ(message_de_refus((d / "SANS").string()), "format sans extension non lisible (binaire)");

  // Here the zero is at index 8192, just past the part examined, so the file passes and all 8,194
  // bytes are returned, zero included.
  ecrire_fichier(d / "tard.log", std::string(8192, 'a') + '\0' + "b");
  EXPECT_EQ(lire_pages((d / "tard.log").string())[0].size(), 8194u);
}

TEST(LirePagesTexte, lit_un_fichier_de_50_mio_exactement_et_refuse_un_octet_de_plus) {
  DossierTemporaire d;
  const std::string chemin = (d / "grand.txt").string();
  {
    // The inner block closes the stream, so all the data is on disk before the size is read.
    std::ofstream f(chemin, std::ios::binary);
    const std::string bloc(1 << 20, 'x');
    for (int i = 0; i < 50; ++i) f << bloc;
  }
  // 50 blocks of 1,048,576 bytes make 52,428,800, which is still accepted: the limit is inclusive.
  ASSERT_EQ(fs::file_size(chemin), OCTETS_MAX);
  EXPECT_EQ(lire_pages(chemin)[0].size(), OCTETS_MAX);
  // The unnamed stream is closed at the end of this statement, so the extra byte is written before
  // the next read.
  std::ofstream(chemin, std::ios::binary | std::ios::app) << 'x';
  EXPECT_EQ(message_de_refus(chemin), "fichier de plus de 52428800 octets");
}

TEST(LirePagesTexte, un_fichier_absent_donne_l_erreur_du_systeme_de_fichiers) {
  DossierTemporaire d;
  EXPECT_THROW((void)lire_pages((d / "absent.txt").string()), fs::filesystem_error);
  // An absent DOCX must not be reported as a broken archive: callers can tell a missing file from
  // an unreadable one by the exception type.
  EXPECT_THROW((void)lire_pages((d / "absent.docx").string()), fs::filesystem_error);
}

// --- Word ---------------------------------------------------------------------

TEST(LirePagesDocx, donne_les_paragraphes_puis_les_rangees_des_tableaux) {
  DossierTemporaire d;
  soutien::ecrire_docx(d / "devis.docx",
                       soutien::document_docx({"Devis n° 12", "", "Total & TVA < 20 %"},
                                              {{1, {{"Poste", "Prix"}, {"Plâtre", "1 200 €"}}}}));
  const Pages pages = lire_pages((d / "devis.docx").string());
  ASSERT_EQ(pages.size(), 1u);
  // Table rows come after all the paragraphs, with cells joined by " | ". The empty paragraph
  // stays as an empty line, and "&" and "<" come back as plain characters.
  EXPECT_EQ(pages[0], "Devis n° 12\n\nTotal & TVA < 20 %\nPoste | Prix\nPlâtre | 1 200 €");
}

TEST(LirePagesDocx, refuse_les_paquets_piegés_ou_abimes_avec_le_genre_de_la_panne) {
  DossierTemporaire d;
  const std::string xxe =
      "<?xml version=\"1.0\"?><!DOCTYPE w:document [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body><w:p><w:r>"
      "<w:t>&x;</w:t></w:r></w:p></w:body></w:document>";
  soutien::ecrire_docx(d / "xxe.docx", xxe);
  // The presence of a DTD is enough for a refusal; the message names the part concerned.
  EXPECT_EQ(message_de_refus((d / "xxe.docx").string()), "DOCX illisible : XML avec DTD refusé (word/document.xml)");

  ecrire_fichier(d / "faux.docx", "ceci n'est pas une archive");
  EXPECT_EQ(message_de_refus((d / "faux.docx").string()), "DOCX illisible : archive zip invalide");

  soutien::ecrire_zip(d / "vide.docx", {{"autre.xml", "<a/>"}});
  EXPECT_EQ(message_de_refus((d / "vide.docx").string()), "DOCX illisible : partie manquante (word/document.xml)");

  // 8 MiB of one repeated byte: a ratio no office part reaches.
  soutien::ecrire_zip(d / "bombe.docx", {{"word/document.xml", std::string(8 << 20, ' ')}});
  EXPECT_EQ(message_de_refus((d / "bombe.docx").string()), "DOCX illisible : archive zip suspecte (taux de compression)");

  // An entry name that climbs out of the archive refuses the whole file, even though the expected
  // document part is there too.
  soutien::ecrire_zip(d / "evasion.docx", {{"../../evasion.txt", "x"}, {"word/document.xml", "<a/>"}});
  EXPECT_EQ(message_de_refus((d / "evasion.docx").string()), "DOCX illisible : archive zip suspecte (nom d'entrée)");

  soutien::ecrire_docx(d / "tronque.docx", "<w:document xmlns:w=\"x\"><w:body><w:p>");
  // A part that ends with its elements still open is refused; the paragraphs begun are not
  // returned.
  EXPECT_EQ(message_de_refus((d / "tronque.docx").string()), "DOCX illisible : XML invalide (word/document.xml)");
}

// --- Workbooks ----------------------------------------------------------------

FeuilleXlsx feuille_de_valeurs() {
  // A formula cell shows its stored result, here 42, and never the formula. The one with no stored
  // result reads as an empty cell.
  CelluleXlsx formule = CelluleXlsx::nombre("42");
  formule.formule = "6*7";
  CelluleXlsx jamais_calculee = CelluleXlsx::nombre("");
  jamais_calculee.formule = "A1+1";
  jamais_calculee.sans_valeur = true;
  // Covers what the text output must settle: the "s" cell is an index into the shared strings
  // given by the test, trailing empty cells are dropped, and a row with nothing to show gives no
  // line. An empty cell between two values keeps its place.
  return FeuilleXlsx{"Métré",
                     {{CelluleXlsx::texte("Poste"), CelluleXlsx{"s", "0"}, CelluleXlsx::texte("Date")},
                      {CelluleXlsx::texte("Chape"), CelluleXlsx::nombre("12"), CelluleXlsx::date("45000"),
                       CelluleXlsx::vide(), CelluleXlsx::vide()},
                      {},
                      {CelluleXlsx::nombre("12.5"), CelluleXlsx::vide(), CelluleXlsx{"b", "1"}, formule,
                       jamais_calculee},
                      {CelluleXlsx{"n", "0.5", 2}, CelluleXlsx{"e", "#DIV/0!"}, CelluleXlsx::nombre("1E+20")},
                      {CelluleXlsx::vide(), CelluleXlsx::texte("")}}};
}

TEST(LirePagesClasseur, une_page_par_feuille_avec_les_valeurs_en_texte_simple) {
  DossierTemporaire d;
  soutien::ecrire_xlsx(d / "metre.XLSM",
                       {feuille_de_valeurs(), FeuilleXlsx{"Vide", {}}, FeuilleXlsx{"B", {{CelluleXlsx::texte("x")}}}},
                       {"Quantité"});
  const Pages pages = lire_pages((d / "metre.XLSM").string());
  ASSERT_EQ(pages.size(), 3u);
  // Day number 45000 is 15 March 2023 and 0.5 is half a day, so noon. The empty row and the last
  // one, which holds only an empty text, leave no line.
  EXPECT_EQ(pages[0],
            "[feuille Métré]\n"
            "Poste | Quantité | Date\n"
            "Chape | 12 | 2023-03-15 00:00:00\n"
            "12.5 |  | True | 42\n"
            "12:00:00 | #DIV/0! | 1e+20");
  // An empty sheet still gives a page with its title, so page numbers keep matching sheet
  // positions.
  EXPECT_EQ(pages[1], "[feuille Vide]");
  EXPECT_EQ(pages[2], "[feuille B]\nx");
}

TEST(LirePagesClasseur, s_arrete_au_plafond_de_cellules_avec_sa_note) {
  DossierTemporaire d;
  // Four rows of two cells make 8 cells per sheet and 16 for the workbook.
  std::vector<std::vector<CelluleXlsx>> rangees(4, {CelluleXlsx::nombre("1"), CelluleXlsx::nombre("2")});
  soutien::ecrire_xlsx(d / "c.xlsx", {FeuilleXlsx{"Un", rangees}, FeuilleXlsx{"Deux", rangees}});
  // 5 cells allowed: the third row brings the count to 6.
  const auto pages = adapters::pages_du_classeur(d / "c.xlsx", 5);
  // The row that passes the cap is kept whole, then the note is added and reading stops, so the
  // second sheet gives no page at all.
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0], "[feuille Un]\n1 | 2\n1 | 2\n1 | 2\n(classeur tronqué à 5 cellules)");
  // Exactly at the cap: no note, every sheet read.
  EXPECT_EQ(adapters::pages_du_classeur(d / "c.xlsx", 16).size(), 2u);
}

TEST(LirePagesClasseur, refuse_un_classeur_abime) {
  DossierTemporaire d;
  // The first bytes are those of a zip, but the archive behind them is not valid, so the signature
  // alone is not enough.
  ecrire_fichier(d / "c.xlsx", "PK\x03\x04 tronqué");
  EXPECT_EQ(message_de_refus((d / "c.xlsx").string()), "classeur illisible : archive zip invalide");
  soutien::ecrire_zip(d / "sans.xlsx", {{"xl/autre.xml", "<a/>"}});
  EXPECT_EQ(message_de_refus((d / "sans.xlsx").string()), "classeur illisible : partie manquante (xl/workbook.xml)");
}

// --- E-mails and PDFs -----------------------------------------------------------

TEST(LirePagesCourriel, donne_le_texte_du_mail_en_une_page_et_refuse_un_msg_abime) {
  DossierTemporaire d;
  ecrire_fichier(d / "m.eml",
                 "From: Jean <jean@exemple.fr>\r\nTo: bureau@exemple.fr\r\nSubject: Relance chantier\r\n"
                 "Content-Type: text/plain; charset=utf-8\r\n\r\nMerci de confirmer la date.\r\n");
  const Pages pages = lire_pages((d / "m.eml").string());
  ASSERT_EQ(pages.size(), 1u);
  // The single page holds the subject from the headers as well as the body.
  EXPECT_NE(pages[0].find("Relance chantier"), std::string::npos);
  EXPECT_NE(pages[0].find("Merci de confirmer la date."), std::string::npos);

  ecrire_fichier(d / "m.msg", "pas un élément Outlook");
  const std::string refus = message_de_refus((d / "m.msg").string());
  // Rules out a successful read first; the refusal must then contain the advice text shared with
  // the mail module.
  EXPECT_NE(refus, "(lu sans refus)");
  EXPECT_NE(refus.find(mail::RECOURS), std::string::npos);
}

TEST(LirePagesPdf, une_entree_par_page_et_une_page_sans_texte_reste_a_sa_place) {
  DossierTemporaire d;
  soutien::ecrire_pdf(d / "p.pdf", {"Article 1 : objet", "", "Article 3 : prix"});
  const Pages pages = lire_pages((d / "p.pdf").string());
  // The page without text keeps its entry, otherwise the third page would be numbered 2.
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_NE(pages[0].find("Article 1"), std::string::npos);
  // Text made only of blanks is reduced to an empty string, while other text is compared as it is
  // and so appears in the failure message.
  EXPECT_EQ(std::string(pages[1].find_first_not_of(" \n\f") == std::string::npos ? "" : pages[1]), "");
  EXPECT_NE(pages[2].find("Article 3"), std::string::npos);

  const auto extrait = extrait_marque(pages, {2}, 1000);
  // An extract says so when a page has no text, instead of showing a bare heading.
  EXPECT_EQ(extrait.texte, "[page 2]\n" + std::string(PAGE_SANS_TEXTE) + "\n");

  ecrire_fichier(d / "abime.pdf", "%PDF-1.7 rien d'autre");
  // Searching backwards from position 0 can match only at the start, so this checks the prefix and
  // leaves the rest of the message free.
  EXPECT_EQ(message_de_refus((d / "abime.pdf").string()).rfind("PDF illisible : ", 0), 0u);
}

// --- Page ranges and marked extracts ---------------------------------------------

TEST(LirePagesPlages, lit_les_plages_ou_dit_pourquoi_elles_ne_valent_pas) {
  struct Cas {
    std::string texte;
    std::vector<int> pages;
    std::string erreur;
  };
  // All cases assume a document of 10 pages. Results are sorted, without duplicates, and an end
  // past the last page is brought back to 10, but a start past it is an error. Messages quote the
  // piece as typed, space included, as in "1, 0". The 20-digit number does not fit in 64 bits and
  // must be reported as beyond the document, not as bad syntax.
  const std::vector<Cas> cas{
      {"2-4, 9", {2, 3, 4, 9}, ""},
      {"4-", {4, 5, 6, 7, 8, 9, 10}, ""},
      {"7,2", {2, 7}, ""},
      {"3-99", {3, 4, 5, 6, 7, 8, 9, 10}, ""},
      {" 3 ,, 3", {3}, ""},
      {"12", {}, "pages : le document a 10 pages"},
      {"12-", {}, "pages : le document a 10 pages"},
      {"5-3", {}, "pages : « 5-3 » n'est pas une plage croissante à partir de 1"},
      {"1, 0", {}, "pages : «  0 » n'est pas une plage croissante à partir de 1"},
      {"-3", {}, "pages : « -3 » n'est pas une plage (« 3 », « 1-5 », « 4- »)"},
      {"1-2-3", {}, "pages : « 1-2-3 » n'est pas une plage (« 3 », « 1-5 », « 4- »)"},
      {"deux", {}, "pages : « deux » n'est pas une plage (« 3 », « 1-5 », « 4- »)"},
      {",,", {}, "pages : « ,, » n'est pas une plage (« 3 », « 1-5 », « 4- », « 2,11,17 »)"},
      {"", {}, "pages : «  » n'est pas une plage (« 3 », « 1-5 », « 4- », « 2,11,17 »)"},
      {"99999999999999999999", {}, "pages : le document a 10 pages"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.texte);
    // An empty error text marks a case that must succeed.
    if (c.erreur.empty()) {
      EXPECT_EQ(plage_de_pages(c.texte, 10), c.pages);
    } else {
      try {
        (void)plage_de_pages(c.texte, 10);
        // Reached only if nothing was thrown; without it a range wrongly accepted would pass
        // unnoticed.
        ADD_FAILURE() << "aucune erreur";
      } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), c.erreur);
      }
    }
  }
}

TEST(LirePagesExtrait, coupe_la_premiere_page_et_s_arrete_avant_la_page_qui_deborde) {
  const Pages pages({std::string(50, 'a'), "  deux  ", "trois", "é"});
  auto e = extrait_marque(pages, {1, 2}, 20);
  // The heading "[page 1]" and its newline take 9 of the 20 characters, which leaves 11 for the
  // text. The first page is cut rather than left out.
  EXPECT_EQ(e.texte, "[page 1]\n" + std::string(11, 'a'));
  // The page reported is the first one absent from the extract, not the one that was cut.
  EXPECT_EQ(e.premiere_omise, 2);

  e = extrait_marque(pages, {2, 3, 4}, 1000);
  // Page texts are trimmed, and an empty line separates the blocks.
  EXPECT_EQ(e.texte, "[page 2]\ndeux\n\n[page 3]\ntrois\n\n[page 4]\né\n");
  EXPECT_FALSE(e.premiere_omise);

  // Blocks of 14 and 15 characters: 29 fit, 28 do not; "é" counts as one.
  EXPECT_FALSE(extrait_marque(pages, {2, 3}, 29).premiere_omise);
  EXPECT_EQ(extrait_marque(pages, {2, 3}, 28).premiere_omise, 3);
  // The block of page 4 has 11 characters, so 14 + 11 = 25 fits exactly; counted in bytes it would
  // be 26 and overflow.
  EXPECT_FALSE(extrait_marque(pages, {2, 4}, 25).premiere_omise);
}

// --- The cached reader ------------------------------------------------------------

// Rewrites a file with the same size and modification time: only a cache
// would still give the old text.
void reecrire_en_douce(const fs::path& chemin, const std::string& contenu) {
  // Must be read before the write, which changes it.
  const auto quand = fs::last_write_time(chemin);
  ecrire_fichier(chemin, contenu);
  fs::last_write_time(chemin, quand);
}

TEST(LecteurDuPosteCache, sert_le_cache_tant_que_taille_et_date_ne_changent_pas) {
  DossierTemporaire d;
  const auto chemin = d / "a.txt";
  ecrire_fichier(chemin, "avant");
  LecteurDuPoste lecteur;
  EXPECT_EQ(lecteur.pages(chemin.string())[0], "avant");
  // "apres" is written without its accent so that it has 5 bytes like "avant"; "è" would add a
  // byte and trigger a new read.
  reecrire_en_douce(chemin, "apres");
  EXPECT_EQ(lecteur.pages(chemin.string())[0], "avant");
  // The size differs, so the file is read again even if the clock has not moved between the two
  // writes.
  ecrire_fichier(chemin, "changé de taille");
  EXPECT_EQ(lecteur.pages(chemin.string())[0], "changé de taille");
}

TEST(LecteurDuPosteCache, oublie_le_moins_recemment_servi_au_dela_de_sa_capacite) {
  DossierTemporaire d;
  for (const char* n : {"a", "b", "c"}) ecrire_fichier(d / n, std::string(n) + "1");
  LecteurDuPoste lecteur(2);
  (void)lecteur.pages((d / "a").string());
  (void)lecteur.pages((d / "b").string());
  (void)lecteur.pages((d / "a").string());  // a becomes the most recent
  (void)lecteur.pages((d / "c").string());  // b leaves
  // The cache holds "a" and "c" at this point, with "a" the least recently served.
  EXPECT_EQ(lecteur.taille(), 2u);
  reecrire_en_douce(d / "a", "a2");
  reecrire_en_douce(d / "b", "b2");
  // "a" has to be asked for first: reading "b" puts it in the cache, and would push out "a" if
  // that had not just been served. The old text "a1" shows a cached answer, "b2" a fresh read.
  EXPECT_EQ(lecteur.pages((d / "a").string())[0], "a1");
  EXPECT_EQ(lecteur.pages((d / "b").string())[0], "b2");
}

TEST(LecteurDuPosteCache, ne_garde_pas_un_echec_et_le_laisse_passer) {
  DossierTemporaire d;
  const auto chemin = d / "x.bin";
  ecrire_fichier(chemin, std::string("a\0", 2));
  LecteurDuPoste lecteur;
  EXPECT_THROW((void)lecteur.pages(chemin.string()), PieceIllisible);
  EXPECT_THROW((void)lecteur.pages((d / "absent").string()), fs::filesystem_error);
  // Neither a refusal nor a missing file takes a place in the cache.
  EXPECT_EQ(lecteur.taille(), 0u);
  // The new content has the same 2 bytes of length as the refused one, so a remembered failure
  // could still be served if the date had not changed either.
  ecrire_fichier(chemin, "ab");
  EXPECT_EQ(lecteur.pages(chemin.string())[0], "ab");
}

TEST(LecteurDuPosteCache, sert_plusieurs_fils_a_la_fois) {
  DossierTemporaire d;
  for (int i = 0; i < 6; ++i) ecrire_fichier(d / ("f" + std::to_string(i) + ".txt"), "texte " + std::to_string(i));
  soutien::ecrire_pdf(d / "p.pdf", {"page un", "page deux"});
  // Seven files for four places: entries keep leaving and returning while the threads read.
  LecteurDuPoste lecteur(4);
  std::vector<std::thread> fils;
  std::atomic<int> fautes{0};
  for (int t = 0; t < 6; ++t)
    fils.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        // Each thread starts one file further than the previous one, so they tend to ask for
        // different files at the same moment. Number 6 stands for the PDF.
        const int n = (t + i) % 7;
        const std::string chemin = n == 6 ? (d / "p.pdf").string() : (d / ("f" + std::to_string(n) + ".txt")).string();
        const Pages p = lecteur.pages(chemin);
        // Threads only count wrong answers; the count is atomic and is compared once, in the main
        // thread.
        if (n == 6 ? p.size() != 2 : p[0] != "texte " + std::to_string(n)) ++fautes;
      }
    });
  // All threads must end before the count is read, and before the reader and the folder they hold
  // by reference are destroyed.
  for (auto& f : fils) f.join();
  EXPECT_EQ(fautes, 0);
  EXPECT_LE(lecteur.taille(), 4u);
}

}  // namespace
}  // namespace orvalin::knowledge
