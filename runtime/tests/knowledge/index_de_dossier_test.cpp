/*
 * Checks how folder contents become ranked passages: pages are cut into bounded pieces, stored in
 * a database per root folder, then found again by the words of a question. An update compares the
 * folder with what the database holds and reports files read, kept, removed or unreadable; a
 * search sees what the last update stored, so the tests update before they search. The fixture
 * gives each test its own temporary folder, with the indexed root and the database folder side by
 * side so that the walk cannot meet the database. The remaining tests cover the folder walk,
 * stopping midway and file permissions.
 */
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "knowledge/knowledge.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/fichiers_de_lecture.hpp"

namespace orvalin::knowledge {
namespace {

namespace fs = std::filesystem;
using tests::DossierTemporaire;
using tests::ecrire_fichier;

// Words of filler documents: a term must be rare in the corpus for bm25 to
// give it weight, so every test corpus has enough unrelated rows.
const std::vector<std::string> REMPLISSAGE{"charpente", "toiture",   "menuiserie", "carrelage", "plomberie",
                                           "peinture",  "isolation", "maconnerie", "electricite", "serrurerie"};

// Note i takes words i and 3i + 1, modulo 10. Their distance, 2i + 1, is odd and so never a
// multiple of 10: a note always has two different words. Note 0 has "charpente" and "toiture".
void remplir(const fs::path& dossier, int n) {
  for (int i = 0; i < n; ++i)
    ecrire_fichier(dossier / ("note-" + std::to_string(i) + ".txt"),
                   "Compte rendu " + std::to_string(i) + " : " + REMPLISSAGE[static_cast<std::size_t>(i) % 10] +
                       " et " + REMPLISSAGE[static_cast<std::size_t>(i * 3 + 1) % 10] + " du lot.\n");
}

// Gives one name per passage, in rank order and with repeats, so a file that yields two passages
// appears twice.
std::vector<std::string> fichiers_de(const std::vector<Passage>& passages) {
  std::vector<std::string> f;
  for (const auto& p : passages) f.push_back(fs::path(p.fichier).filename().string());
  return f;
}

TEST(Morceaux, CoupeLesLignesEtLesParagraphesTropLongs) {
  // A single line over the limit is cut at 1,800 characters: 4,000 gives 1,800, 1,800 and 400.
  const auto trois = morceaux(std::string(4000, 'x'));
  ASSERT_EQ(trois.size(), 3u);
  EXPECT_EQ(trois[0].size(), 1800u);
  EXPECT_EQ(trois[1].size(), 1800u);
  EXPECT_EQ(trois[2].size(), 400u);

  // Twenty lines of 74 characters (1,499 with the line ends) make one passage;
  // a 301-character line would bring it past 1,800 and starts the next.
  std::string page;
  // The blank lines and stray spaces after each row must disappear, leaving one newline between
  // rows: 20 times 74 plus 19 is 1,499.
  for (int i = 0; i < 20; ++i) page += std::string(74, static_cast<char>('a' + i)) + "\n\n  \r\n";
  const auto un = morceaux(page);
  ASSERT_EQ(un.size(), 1u);
  EXPECT_EQ(un[0].size(), 20u * 74 + 19);
  // With the joining newline the total would be 1,499 + 1 + 301 = 1,801, one over the limit, so
  // the new line moves whole to the next passage.
  const auto deux = morceaux(page + std::string(301, 'z'));
  ASSERT_EQ(deux.size(), 2u);
  EXPECT_EQ(deux[0], un[0]);
  EXPECT_EQ(deux[1], std::string(301, 'z'));

  // Counted in characters, never cut inside one.
  std::string accents;
  for (int i = 0; i < 2000; ++i) accents += "é";
  const auto coupes = morceaux(accents);
  ASSERT_EQ(coupes.size(), 2u);
  // "é" takes two bytes in UTF-8, so 1,800 characters are 3,600 bytes; the other 200 characters go
  // to the second piece.
  EXPECT_EQ(coupes[0].size(), 3600u);
  EXPECT_TRUE(morceaux(" \n\n\t\n").empty());
}

TEST(Morceaux, CoupeAChaqueFinDeLigneEtLitLesOctetsMalFormesCommeUnRemplacant) {
  struct Cas {
    std::string page;
    std::vector<std::string> attendus;
  };
  // The literals are split after some hex escapes because a following letter such as "e" or "b"
  // would be read as another hex digit. A malformed sequence gives one U+FFFD: the lone 0xC2 does
  // not swallow the newline after it, and the cut-off pair 0xE2 0x80 counts once.
  const std::vector<Cas> cas{
      {"a\u0085b\u2028c\u2029d\x1c" "e\x1d" "f\x1eg\vh\fi\rj\r\nk", {"a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk"}},
      // Blanks that end no line stay inside it, and are trimmed at its ends.
      {"\x1fx\x1fy\u202Fz\u00A0", {"x\x1fy\u202Fz"}},
      {"a\xff" "b\n\xc2\nc\xe2\x80", {"a\uFFFD" "b\n\uFFFD\nc\uFFFD"}},
      {"\u2028\u2029\u0085 \r\n", {}},
  };
  for (const auto& c : cas) EXPECT_EQ(morceaux(c.page), c.attendus) << c.page;
}

TEST(MotsDeRequete, GardeLesMotsDeDeuxCaracteresOuPlusSansLaSyntaxeDeRecherche) {
  // The apostrophe separates words, so "d" stands alone and is dropped as too short. Capitals are
  // lowered, "É" included, but accents stay.
  EXPECT_EQ(mots_de_requete("Équipe d'exécution"), (std::vector<std::string>{"équipe", "exécution"}));
  // Operators lose their meaning and become plain lower-case words: NEAR and AND are kept as
  // terms, while quotes, star, brackets and the minus sign go. The underscore belongs to the word,
  // so "lot_2" stays whole.
  EXPECT_EQ(mots_de_requete("\"délai\" * NEAR(a b) -pénalité AND lot_2"),
            (std::vector<std::string>{"délai", "near", "pénalité", "and", "lot_2"}));
  EXPECT_TRUE(mots_de_requete("a b c ! ?").empty());
}

class IndexDEssai : public ::testing::Test {
 protected:
  fs::path racine() const { return dossier_ / "Affaire"; }
  fs::path index() const { return dossier_ / "index"; }
  // Holds both folders above; googletest builds a new fixture for each test, so no index carries
  // over from one test to another.
  DossierTemporaire dossier_;
};

TEST_F(IndexDEssai, TrouveSansAccentsNiCasseEtDonneLesPagesDesPdf) {
  remplir(racine(), 40);
  ecrire_fichier(racine() / "memoire.txt", "L'EQUIPE affectée au chantier.\nPlanning d'Execution détaillé.");
  soutien::ecrire_pdf(racine() / "CCTP.pdf",
                      {"Article 1 : objet du marché", "Article 2 : délai d'exécution de huit semaines",
                       "Article 3 : équipe de pose"});
  fs::create_directories(racine() / "sous");
  soutien::ecrire_docx(racine() / "sous" / "note.docx",
                       soutien::document_docx({"Le délai d'exécution court à compter de l'ordre de service."}));

  IndexDeDossier idx(index(), racine().string());
  const BilanIndex bilan = idx.mettre_a_jour();
  // 40 notes, the text file, the PDF and the DOCX in the sub-folder make 43.
  EXPECT_EQ(bilan.lus, 43u);
  EXPECT_TRUE(bilan.illisibles.empty());

  const auto passages = idx.chercher("Équipe d'exécution", 8);
  // Query words are alternatives, not all required: page 2 of the PDF has only "exécution" and
  // page 3 only "équipe", yet both must come back. The text file ranks first because it holds the
  // two, even though it spells them in capitals and without accents.
  ASSERT_FALSE(passages.empty());
  EXPECT_EQ(fs::path(passages[0].fichier).filename(), "memoire.txt");  // both words
  // Flags are gathered in the loop and checked after it, since a passage missing from the results
  // would otherwise skip its own check unnoticed.
  bool page_2 = false, page_3 = false, docx_sans_page = false;
  for (const auto& p : passages) {
    EXPECT_GT(p.score, 0);
    if (p.fichier.ends_with("CCTP.pdf") && p.page == 2) page_2 = true;
    if (p.fichier.ends_with("CCTP.pdf") && p.page == 3) page_3 = true;
    // Only the PDF passages carry a page number; Word and text files have none.
    if (p.fichier.ends_with("note.docx")) docx_sans_page = !p.page.has_value();
    if (p.fichier.ends_with("memoire.txt")) {
      EXPECT_FALSE(p.page.has_value());
    }
  }
  EXPECT_TRUE(page_2);
  EXPECT_TRUE(page_3);
  EXPECT_TRUE(docx_sans_page);
  for (std::size_t i = 1; i < passages.size(); ++i) EXPECT_GE(passages[i - 1].score, passages[i].score);
  EXPECT_EQ(idx.chercher("Équipe d'exécution", 1).size(), 1u);

  // Search syntax typed by the model is searched as words, never run.
  EXPECT_NO_THROW((void)idx.chercher("\"délai\" * NEAR( AND - OR)"));
  // No word of two characters is left, so the answer is an empty list and not an error.
  EXPECT_TRUE(idx.chercher("a , ; d").empty());
}

TEST_F(IndexDEssai, NeRelitQueCeQuiAChangeEtOublieLesFichiersPartis) {
  remplir(racine(), 30);
  ecrire_fichier(racine() / "ancien.txt", "Clause de révision des prix.");
  ecrire_fichier(racine() / "casse.pdf", "%PDF-1.7 ceci n'est pas un PDF");
  IndexDeDossier idx(index(), racine().string());
  const BilanIndex premier = idx.mettre_a_jour();
  // The damaged PDF counts as read: 30 notes + 2 = 32. It is also listed by its full path among
  // the unreadable files.
  EXPECT_EQ(premier.lus, 32u);
  EXPECT_EQ(premier.illisibles, (std::vector<std::string>{(racine() / "casse.pdf").string()}));

  // Unreadable files are not tried again until they change.
  const BilanIndex second = idx.mettre_a_jour();
  EXPECT_EQ(second.lus, 0u);
  EXPECT_EQ(second.gardes, 32u);
  // The list names only files that failed during this update; the damaged PDF is now among the 32
  // kept.
  EXPECT_TRUE(second.illisibles.empty());

  // A rename is seen as one file gone and one new file. With the rewritten note that makes 2 read,
  // 1 removed and 30 kept: the other 29 notes and the damaged PDF.
  fs::rename(racine() / "ancien.txt", racine() / "nouveau.txt");
  ecrire_fichier(racine() / "note-0.txt", "Révision annuelle des prix selon l'index BT01.");
  const BilanIndex troisieme = idx.mettre_a_jour();
  EXPECT_EQ(troisieme.lus, 2u);
  EXPECT_EQ(troisieme.retires, 1u);
  EXPECT_EQ(troisieme.gardes, 30u);
  const auto trouves = fichiers_de(idx.chercher("révision prix"));
  EXPECT_EQ(std::count(trouves.begin(), trouves.end(), "ancien.txt"), 0);
  EXPECT_EQ(std::count(trouves.begin(), trouves.end(), "nouveau.txt"), 1);
  EXPECT_EQ(std::count(trouves.begin(), trouves.end(), "note-0.txt"), 1);

  // A second object on the same root reads the same file.
  IndexDeDossier autre(index(), racine().string() + "/");
  EXPECT_EQ(autre.base(), idx.base());
  EXPECT_EQ(autre.mettre_a_jour().gardes, 32u);
}

TEST_F(IndexDEssai, UnSousDossierNeDonnePasLesDossiersVoisinsQuiPortentLeMemeDebut) {
  remplir(racine() / "divers", 30);
  ecrire_fichier(racine() / "projet" / "a.txt", "Pénalités de retard : 1/3000 du montant.");
  ecrire_fichier(racine() / "projet-secret" / "b.txt", "Pénalités de retard plafonnées.");
  IndexDeDossier idx(index(), racine().string());
  idx.mettre_a_jour();
  EXPECT_EQ(fichiers_de(idx.chercher("pénalités retard", 8)).size(), 2u);
  // A bare comparison of path beginnings would let "projet-secret" through, since it starts with
  // "projet". The folder must match up to a separator, whether or not the caller typed one.
  EXPECT_EQ(fichiers_de(idx.chercher("pénalités retard", 8, (racine() / "projet").string())),
            (std::vector<std::string>{"a.txt"}));
  EXPECT_EQ(fichiers_de(idx.chercher("pénalités retard", 8, (racine() / "projet/").string())),
            (std::vector<std::string>{"a.txt"}));
}

TEST_F(IndexDEssai, UnNombreDemandePlusPetitGardeLesMemesPremiersPassagesDansLeMemeOrdre) {
  remplir(racine() / "divers", 30);
  // Passages of distinct weights, and five of the same text that tie.
  ecrire_fichier(racine() / "projet" / "fort.txt", "Garantie décennale, garantie décennale, garantie de parfait achèvement.");
  ecrire_fichier(racine() / "projet" / "moyen.txt", "Garantie décennale de l'entreprise de charpente.");
  // Files 1 and 3 go to "projet" with "bois", files 0, 2 and 4 to "autre" with "menuiserie". The
  // sentences have the same number of words and one "garantie" each, so their weights are equal.
  for (int i = 0; i < 5; ++i)
    ecrire_fichier(racine() / (i % 2 ? "projet" : "autre") / ("egal-" + std::to_string(i) + ".txt"),
                   "Attestation de garantie du lot " + std::string(i % 2 ? "bois" : "menuiserie") + ".");
  ecrire_fichier(racine() / "autre" / "faible.txt",
                 "Le lot bois rappelle sa garantie dans un long compte rendu de chantier, de réunion et de visite.");
  IndexDeDossier idx(index(), racine().string());
  idx.mettre_a_jour();

  const auto tous = idx.chercher("garantie décennale", 20);
  // Two strong files, five equal ones and the weak one make 8; the filler never mentions either
  // query word.
  ASSERT_EQ(tous.size(), 8u);
  EXPECT_EQ(fs::path(tous[0].fichier).filename(), "fort.txt");
  EXPECT_EQ(fs::path(tous[1].fichier).filename(), "moyen.txt");
  for (std::size_t i = 1; i < tous.size(); ++i) EXPECT_GE(tous[i - 1].score, tous[i].score);
  // Each passage comes with its own file, page and text.
  for (const auto& p : tous) {
    EXPECT_FALSE(p.page.has_value());
    // Each file is one short line with no newline at its end, so its passage is the whole file.
    EXPECT_EQ(p.texte, tests::lire_fichier(p.fichier)) << p.fichier;
  }
  // Ties need a fixed order that does not depend on the limit: for n from 3 to 6 the cut falls
  // among the five equal passages, and an arbitrary order would change which ones are returned.
  for (std::size_t n = 1; n < tous.size(); ++n)
    EXPECT_EQ(idx.chercher("garantie décennale", n), std::vector<Passage>(tous.begin(), tous.begin() + static_cast<long>(n)))
        << n;

  // Under a sub-folder: the root's ranking, less the passages of other folders.
  std::vector<Passage> du_projet;
  for (const auto& p : tous)
    if (p.fichier.starts_with((racine() / "projet/").string())) du_projet.push_back(p);
  ASSERT_EQ(du_projet.size(), 4u);
  // The limit of 4 must count passages of the sub-folder only. If it were applied to the whole
  // root first, passages from "autre" could take some of the places.
  EXPECT_EQ(idx.chercher("garantie décennale", 4, (racine() / "projet").string()), du_projet);
}

TEST_F(IndexDEssai, LaMarcheEcarteLesDossiersIgnoresLesLiensEtSArreteADeuxMilleFichiers) {
  for (const char* ignore : {".git", "node_modules", ".cache", "__pycache__", "venv", "$RECYCLE.BIN"})
    ecrire_fichier(racine() / ignore / "x.txt", "cache");
  ecrire_fichier(racine() / "photo.png", "png");
  ecrire_fichier(racine() / "vu.md", "vu");
  ecrire_fichier(dossier_ / "dehors" / "secret.txt", "dehors");
  fs::create_directory_symlink(dossier_ / "dehors", racine() / "lien");
  fs::create_symlink(dossier_ / "dehors" / "secret.txt", racine() / "secret.txt");
  // This link leads back to the root, so following it would walk the same tree again.
  fs::create_directory_symlink(racine(), racine() / "boucle");
  // Only the Markdown file is left: the image is not a readable kind, and links are skipped for
  // files as well as folders.
  EXPECT_EQ(fichiers_de_la_racine(racine().string()), (std::vector<std::string>{(racine() / "vu.md").string()}));

  // A folder's own files come before its sub-folders; 2,500 files give the first 2,000 met.
  for (int i = 0; i < 2500; ++i) ecrire_fichier(racine() / "z" / ("f" + std::to_string(i) + ".txt"), "x");
  const auto fichiers = fichiers_de_la_racine(racine().string());
  ASSERT_EQ(fichiers.size(), FICHIERS_MAX);
  // The root's own file is met first, so the cap can only drop files from the sub-folder.
  EXPECT_EQ(fichiers[0], (racine() / "vu.md").string());
}

TEST_F(IndexDEssai, UnArretEntreDeuxFichiersGardeCeQuiEtaitLu) {
  remplir(racine(), 30);
  IndexDeDossier idx(index(), racine().string());
  std::vector<std::size_t> etapes;
  SuiviDeMiseAJour suivi;
  // Called once per file read, with the count so far. Both callbacks share the vector of steps,
  // whose size therefore tells the stop test how many files are done.
  suivi.avancer = [&](std::size_t lus, std::size_t total) {
    EXPECT_EQ(total, 30u);
    etapes.push_back(lus);
  };
  suivi.arrete = [&] { return etapes.size() == 10; };
  const BilanIndex coupe = idx.mettre_a_jour(suivi);
  // The stop is asked for between files: the tenth is finished and stored before the update ends.
  EXPECT_TRUE(coupe.interrompu);
  EXPECT_EQ(coupe.lus, 10u);
  EXPECT_EQ(etapes.back(), 10u);
  const BilanIndex suite = idx.mettre_a_jour();
  EXPECT_EQ(suite.gardes, 10u);
  EXPECT_EQ(suite.lus, 20u);

  // Changed files left unread by a stop are read at the next update, never
  // kept as unchanged without their passages.
  for (int i = 0; i < 30; ++i)
    ecrire_fichier(racine() / ("note-" + std::to_string(i) + ".txt"), "Avenant numéro " + std::to_string(i) + ".");
  // Without this the vector would already hold 10 steps, its size would never equal 5 and the
  // update would not stop.
  etapes.clear();
  suivi.arrete = [&] { return etapes.size() == 5; };
  EXPECT_EQ(idx.mettre_a_jour(suivi).lus, 5u);
  const BilanIndex reprise = idx.mettre_a_jour();
  // Only the 5 files read before the stop count as unchanged; the 25 others still differ from what
  // was stored.
  EXPECT_EQ(reprise.gardes, 5u);
  EXPECT_EQ(reprise.lus, 25u);
  EXPECT_EQ(idx.chercher("avenant", 40).size(), 30u);
  // Passages of the old contents are replaced, not added to: a word of the first notes finds
  // nothing any more.
  EXPECT_TRUE(idx.chercher("charpente", 40).empty());
}

TEST_F(IndexDEssai, LaBaseEstAuNomDeLaRacineEtReserveeAuProprietaire) {
  fs::create_directories(racine());
  IndexDeDossier idx(index(), racine().string());
  // The database file already exists once the object is built; no update is needed before the
  // checks below.
  EXPECT_EQ(idx.base().parent_path(), index());
  const std::string nom = idx.base().filename().string();
  ASSERT_EQ(nom.size(), 24u + 7);
  EXPECT_TRUE(nom.ends_with(".sqlite"));
  // The name is 24 lower-case hex digits, so the first other character is the dot at index 24.
  EXPECT_EQ(nom.find_first_not_of("0123456789abcdef"), 24u);
  // Paths that differ only in case are different folders and need different databases.
  EXPECT_NE(IndexDeDossier::nom_de_base("/a/Projet"), IndexDeDossier::nom_de_base("/a/projet"));
  struct stat s {};
  ASSERT_EQ(::stat(idx.base().c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(index().c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace orvalin::knowledge
