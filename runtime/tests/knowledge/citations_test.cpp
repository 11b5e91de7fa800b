/*
 * Checks how text from an answer is tied back to source files: folding and normalising, quotation
 * matching, file aliases, numbered sentences and links to pages. The first tests call pure text
 * functions with small literals. The `Liens` fixture then creates real files in a temporary folder
 * and passes `liens_du_texte` two callbacks, one that says which paths may be read and one that
 * gives page counts. A link is expected only where a name or path leads to one readable file and
 * any cited page exists.
 */
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/unistr.h>

#include "knowledge/knowledge.hpp"
#include "support/dossier_temporaire.hpp"

namespace orvalin::knowledge {
namespace {

namespace fs = std::filesystem;
using tests::DossierTemporaire;
using tests::ecrire_fichier;

// Folding removes case and accents and turns underscores, non-breaking spaces and curly
// apostrophes into plain characters, one for one, so the character count stays the same.
TEST(Plier, GardeLaLongueurEnCaracteres) {
  EXPECT_EQ(plier("Règlement_de l’ÉTÉ\u00A0n°2"), "reglement de l'ete n°2");
  EXPECT_EQ(plier("İstanbul"), "istanbul");  // « I » and a combining dot: the first, lower-cased
  // Lengths are compared in code points, not bytes. The ligatures "Œ" and "ﬁ" are one code point
  // each, so expanding them to two letters would fail here.
  for (const std::string texte : {"Œuvre — « CCTP » p. 8", "ﬁchier", "x\u202Fy"})
    EXPECT_EQ(icu::UnicodeString::fromUTF8(plier(texte)).countChar32(), icu::UnicodeString::fromUTF8(texte).countChar32())
        << texte;
}

TEST(CitationDans, NePardonneQueCeQueLExtractionChange) {
  const std::string page =
      "Le délai d\u2019exécution est de  8\u00A0semaines\u00AD \u2013 à compter de l\u2019OS.\n« Pénalités » : 1/3000.";
  // The page has a curly apostrophe, two blanks in a row, a soft hyphen and an en dash. The
  // quotation matches once these are straightened, merged, dropped and turned into "-".
  EXPECT_TRUE(citation_dans("le délai d'exécution est de 8 semaines - à compter", page));
  EXPECT_TRUE(citation_dans("\u201CPénalités\u201D", "\"pénalités\""));
  EXPECT_TRUE(citation_dans("DÉLAI D'EXÉCUTION", page));
  EXPECT_FALSE(citation_dans("délai d'exécution est de 9 semaines", page));  // another number, another quotation
  EXPECT_FALSE(citation_dans("delai d'execution", page));  // accents are not forgiven here
  EXPECT_FALSE(citation_dans(" \u00A0 ", page));  // an empty quotation proves nothing
  // What extraction leaves for a dash, and the non-breaking hyphen.
  EXPECT_TRUE(citation_dans("lot 2 - gros-oeuvre", "Lot\u202F2 \uFFFE gros\u2011oeuvre"));
  // Runs of blanks collapse here, two spaces becoming one, so unlike plier this does not keep the
  // length.
  EXPECT_EQ(sans_accents("ÉCHÉANCE  à\u00A0venir"), "echeance a venir");
  EXPECT_NE(sans_accents("Échéance").find("echeance"), std::string::npos);
  EXPECT_EQ(normaliser("e\u0301te\u0301"), "été");  // composed
}

TEST(AliasDePiece, NomsSousLesquelsUneReponseCiteUnFichier) {
  // A file answers to its folded name, to that name without extension, and to the rest after a
  // leading number: "01 ccap" also gives "ccap". Two titles add a short form, "rc" and "ae". A
  // stem that is only a number or a single letter gives no alias, so "12.pdf" keeps just its full
  // name.
  const std::map<std::string, std::set<std::string>> cas{
      {"/affaire/01_CCAP.pdf", {"01 ccap.pdf", "01 ccap", "ccap"}},
      {"/affaire/2.1 CCTP.pdf", {"2.1 cctp.pdf", "2.1 cctp", "cctp"}},
      {"C:\\Marché\\Règlement de la consultation.pdf",
       {"reglement de la consultation.pdf", "reglement de la consultation", "rc"}},
      {"/a/3 - DPGF lot 2.xlsx", {"3 - dpgf lot 2.xlsx", "3 - dpgf lot 2", "dpgf lot 2"}},
      {"/a/12.pdf", {"12.pdf"}},
      {"/a/X.md", {"x.md"}},
      {"/a/Acte d'engagement.docx", {"acte d'engagement.docx", "acte d'engagement", "ae"}},
  };
  for (const auto& [chemin, attendus] : cas) EXPECT_EQ(alias_de_piece(chemin), attendus) << chemin;
}

TEST(PhrasesNumerotees, CoupeAuxFinsDePhraseEtBorneLesLongues) {
  // A full stop ends a sentence only when what follows looks like a new one: "p. suivante" stays
  // whole because a lower-case letter comes next. The blank line separates too, and outer blanks
  // are trimmed.
  const auto deux = phrases_numerotees("Le délai est de 30 jours. Il court à compter de la notification.\n\n  Voir la p. suivante.  ");
  ASSERT_EQ(deux.size(), 3u);
  EXPECT_EQ(deux[0], (Phrase{1, "Le délai est de 30 jours."}));
  EXPECT_EQ(deux[1], (Phrase{2, "Il court à compter de la notification."}));
  EXPECT_EQ(deux[2], (Phrase{3, "Voir la p. suivante."}));
  // An opening guillemet, a digit and a parenthesis may also begin a sentence, which gives four
  // pieces.
  EXPECT_EQ(phrases_numerotees("Fin ! « Citation » suit. 2024 commence… (note) ici").size(), 4u);

  // Without any blank to cut at, pieces are taken at the 400-character limit: 400, 400, then the
  // remaining 200.
  const auto longues = phrases_numerotees(std::string(1000, 'x'));
  ASSERT_EQ(longues.size(), 3u);
  EXPECT_EQ(longues[0].texte.size(), 400u);
  EXPECT_EQ(longues[1].texte.size(), 400u);
  EXPECT_EQ(longues[2].texte.size(), 200u);
  EXPECT_EQ(longues[2].numero, 3);
  // A space beyond the middle is where a long sentence is cut.
  const auto mots = phrases_numerotees(std::string(300, 'a') + " " + std::string(300, 'b'));
  ASSERT_EQ(mots.size(), 2u);
  // The blank at index 300 lies beyond the middle (200) of the 400-character window, so the cut
  // falls there and the blank itself is dropped.
  EXPECT_EQ(mots[0].texte, std::string(300, 'a'));

  EXPECT_EQ(rendu_numerote(deux), "[1] Le délai est de 30 jours.\n[2] Il court à compter de la notification.\n[3] Voir la p. suivante.");
  // Sentences come back in the order asked, not in text order. "3" repeats "[3]" and is ignored, "
  // 1 " is trimmed, and "9", "2.5", "x" and the empty string match no sentence number.
  EXPECT_EQ(recopier(deux, {"[3]", "3", "x", " 1 ", "9", "2.5", ""}), (std::vector<Phrase>{deux[2], deux[0]}));
}

// Sets up a folder of readable files plus one outside it that the permission callback refuses.
class Liens : public ::testing::Test {
 protected:
  Liens() {
    // "Règlement de consultation.pdf" and "RC.pdf" both answer to "RC", which sets up the
    // ambiguity test.
    for (const char* nom : {"2_CCAP.pdf", "CCTP.pdf", "Règlement de consultation.pdf", "RC.pdf", "note.docx",
                            "4_BPU.xlsx"})
      ecrire_fichier(affaire() / nom, "x");
    ecrire_fichier(dossier_ / "secret" / "DPGF.pdf", "x");
  }
  fs::path affaire() const { return dossier_ / "Marché"; }
  // `lues` lists the files already read, used to choose between files that share an alias.
  std::vector<Lien> liens(const std::string& texte, const std::vector<std::string>& lues = {}) const {
    return liens_du_texte(
        texte, {affaire().string()}, lues,
        [this](const std::string& c) {
          return fs::is_regular_file(c) && c.find(dossier_ / "secret") == std::string::npos;
        },
        [](const std::string& c) -> std::optional<int> {
          // This test must come first, because "2_CCAP.pdf" also ends with ".pdf" and would
          // otherwise get 12 pages.
          if (c.ends_with("2_CCAP.pdf")) return 40;
          if (c.ends_with(".pdf")) return 12;
          return std::nullopt;
        });
  }
  std::string chemin(const std::string& nom) const { return (affaire() / nom).string(); }
  DossierTemporaire dossier_;
};

TEST_F(Liens, NomEtPageDonnentUnLienVersLaPageQuandElleExiste) {
  // Page 57 is past the 40 pages of the file, so the second citation gives no link.
  EXPECT_EQ(liens("Voir CCAP p. 17 et CCAP p. 57."),
            (std::vector<Lien>{{"CCAP p. 17", "page", chemin("2_CCAP.pdf"), "2_CCAP.pdf", 17, 40}}));
  // The page may follow the name, even with an article between them, or come before it. The link's
  // match is the exact text cited.
  EXPECT_EQ(liens("Selon le CCTP, art. 4.2, p. 11, puis p. 6 du CCAP ; cf. CCTP, p. 11."),
            (std::vector<Lien>{{"CCTP, art. 4.2, p. 11", "page", chemin("CCTP.pdf"), "CCTP.pdf", 11, 12},
                               {"p. 6 du CCAP", "page", chemin("2_CCAP.pdf"), "2_CCAP.pdf", 6, 40},
                               {"CCTP, p. 11", "page", chemin("CCTP.pdf"), "CCTP.pdf", 11, 12}}));
  // The same citation twice gives one link; a name inside a word gives none.
  EXPECT_EQ(liens("CCTP page 2. Encore CCTP page 2. XCCTP p. 3").size(), 1u);
}

TEST_F(Liens, UnNomQuiDesigneDeuxFichiersNeLieQueCeluiQuiAEteLu) {
  EXPECT_TRUE(liens("RC p. 3").empty());
  // Having read just one of the two candidates settles the choice; when both were read, the name
  // is ambiguous again.
  EXPECT_EQ(liens("RC p. 3", {chemin("RC.pdf")}),
            (std::vector<Lien>{{"RC p. 3", "page", chemin("RC.pdf"), "RC.pdf", 3, 12}}));
  EXPECT_TRUE(liens("RC p. 3", {chemin("RC.pdf"), chemin("Règlement de consultation.pdf")}).empty());
}

TEST_F(Liens, CheminsAbsolusFichiersSansPageEtFichiersRefuses) {
  const std::string posix = chemin("2_CCAP.pdf");
  // A file without a page count gets a "file" link with no page, even though "p. 2" stays in its
  // match. For an absolute path, the match is the path alone.
  EXPECT_EQ(liens("voir " + posix + ", p. 4 puis note.docx p. 2 et 4_BPU.xlsx"),
            (std::vector<Lien>{{posix, "page", posix, "2_CCAP.pdf", 4, 40},
                               {"note.docx p. 2", "file", chemin("note.docx"), "note.docx", std::nullopt, std::nullopt},
                               {"4_BPU.xlsx", "file", chemin("4_BPU.xlsx"), "4_BPU.xlsx", std::nullopt, std::nullopt}}));
  // A granted Windows path is linked alone, its page read after it.
  const auto windows = liens_du_texte(
      "voir C:\\Marché\\2_CCAP.pdf, p. 4.", {}, {}, [](const std::string& c) { return c == "C:\\Marché\\2_CCAP.pdf"; },
      [](const std::string&) -> std::optional<int> { return 40; });
  EXPECT_EQ(windows, (std::vector<Lien>{{"C:\\Marché\\2_CCAP.pdf", "page", "C:\\Marché\\2_CCAP.pdf", "2_CCAP.pdf", 4, 40}}));
  // A file the conversation may not read is never linked, by name or by path.
  const std::string secret = (dossier_ / "secret" / "DPGF.pdf").string();
  // The search root covers the secret folder here, so only the permission callback keeps the file
  // out.
  EXPECT_TRUE(liens_du_texte("DPGF p. 2 et " + secret, {dossier_.chemin().string()}, {},
                             [&](const std::string& c) { return c != secret; },
                             [](const std::string&) -> std::optional<int> { return 3; })
                  .empty());
}

TEST_F(Liens, DeuxCentsLiensAuPlus) {
  std::string texte;
  // The remainders run over pages 1 to 40 and 1 to 12, so 500 citations come down to 52 distinct
  // links.
  for (int i = 1; i <= 250; ++i) texte += "CCAP p. " + std::to_string(i % 40 + 1) + " ; CCTP p. " + std::to_string(i % 12 + 1) + "\n";
  // These paths do not exist on disk, so they add no link and must not use up the limit.
  for (int i = 0; i < 300; ++i) texte += "/x/" + std::to_string(i) + ".pdf ";
  const auto l = liens(texte);
  EXPECT_EQ(l.size(), 52u);  // 40 + 12 distinct links
  // Written with different blanks, 250 citations are 250 different links: the first 200 stay.
  std::string beaucoup;
  // The match text is part of what makes a link distinct, so a different number of blanks is
  // enough to avoid merging.
  for (int i = 1; i <= 250; ++i) beaucoup += "CCAP" + std::string(static_cast<std::size_t>(i), ' ') + "p. 1\n";
  const auto bornes = liens(beaucoup);
  ASSERT_EQ(bornes.size(), LIENS_MAX);
  EXPECT_EQ(bornes.front().match, "CCAP p. 1");
  EXPECT_EQ(bornes.back().match, "CCAP" + std::string(200, ' ') + "p. 1");
  // The first citation has i = 1, and 1 % 40 + 1 is page 2.
  EXPECT_EQ(l.front().vers_evenement().dump(),
            R"({"kind":"page","match":"CCAP p. 2","name":"2_CCAP.pdf","page":2,"page_count":40,"path":")" +
                chemin("2_CCAP.pdf") + "\"}");
}

}  // namespace
}  // namespace orvalin::knowledge
