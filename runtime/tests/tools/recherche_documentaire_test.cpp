// search_documents: a folder through its index, the grants of the run applied
// to each passage, and one file searched page by page.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/contexte_d_outil.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/fichiers_de_lecture.hpp"
#include "tools/tools.hpp"

namespace orvalin::tools {
namespace {

namespace fs = std::filesystem;
using commun::Json;
using tests::ecrire_fichier;

// Ten trades with no word in common with the queries the tests use, so the filler files built from
// them do not compete with the passages a test looks for.
const std::vector<std::string> LOTS{"charpente", "toiture", "menuiserie", "carrelage", "plomberie",
                                    "peinture",  "isolation", "maconnerie", "electricite", "serrurerie"};

// GoogleTest builds this fixture anew for each test, so the folder, the index and the context
// always start fresh, and a callback set on contexte_ does not reach the next test.
class Recherche : public ::testing::Test {
 protected:
  // The index lies beside "affaire", not inside it, so the searched folder never contains the
  // index's own files.
  Recherche() : outil_(dossier_ / "index") {
    // Taking i modulo 10 gives each trade to four files: cr-3, cr-13, cr-23 and cr-33 all speak of
    // "carrelage".
    for (int i = 0; i < 40; ++i)
      ecrire_fichier(affaire() / ("cr-" + std::to_string(i) + ".txt"),
                     "Compte rendu de chantier : " + LOTS[static_cast<std::size_t>(i) % 10] + " et reprises.");
  }
  fs::path affaire() const { return dossier_ / "affaire"; }
  kernel::ResultatOutil chercher(const Json& arguments) { return outil_.executer(arguments, contexte_); }

  // Declared before outil_ because the constructor builds the index path from it; members are
  // destroyed in reverse order, so the tool goes before its folder.
  tests::DossierTemporaire dossier_;
  ChercherDansLesDocuments outil_;
  kernel::ContexteOutil contexte_ = soutien::contexte_d_outil("c1", "r1");
};

TEST_F(Recherche, UnDossierDonneLesMeilleursPassagesQueLaRunPeutLire) {
  // The best passages lie in a folder the run may not read: the next readable ones are shown.
  for (int i = 0; i < 4; ++i)
    ecrire_fichier(affaire() / "prive" / ("p" + std::to_string(i) + ".txt"),
                   "Retenue de garantie, retenue de garantie : caution bancaire de la retenue de garantie.");
  // The dots grow from 0 to 160, so the five passages differ in length; the blank line and the
  // runs of spaces are there to be squeezed in the answer.
  for (int i = 0; i < 5; ++i)
    ecrire_fichier(affaire() / "lots" / ("l" + std::to_string(i) + ".txt"),
                   "La retenue de garantie " + std::string(static_cast<std::size_t>(i) * 40, '.') + " du lot " +
                       std::to_string(i) + ".\n\n   Suite   du   texte.");
  // Each string becomes one page, so the searched phrase is on page 2 and "objet" on page 1.
  soutien::ecrire_pdf(affaire() / "CCAP.pdf", {"Article 1 : objet", "Article 2 : retenue de garantie de 5 %"});
  ecrire_fichier(affaire() / "abime.pdf", "%PDF-1.4 tronqué");
  // The grant is a plain test on the path text: whatever has the "prive" folder in its path is
  // refused.
  contexte_.lisible = [this](const std::string& c) { return c.find((affaire() / "prive").string()) == std::string::npos; };
  std::vector<std::pair<std::int64_t, std::int64_t>> progres;
  // The callback holds progres by reference, so it may run only while this test body does.
  contexte_.avancer = [&](std::int64_t etape, std::int64_t total, const std::string&) { progres.emplace_back(etape, total); };

  // Six readable passages hold the phrase (five lots and one CCAP page), so three results can be
  // filled without the private ones.
  const auto r = chercher({{"path", affaire().string()}, {"query", "retenue de garantie"}, {"max_results", 3}});
  ASSERT_TRUE(r.ok) << r.contenu;
  EXPECT_EQ(r.mutation, false);
  EXPECT_TRUE(r.tiers);
  EXPECT_EQ(r.provenance, affaire().string());
  EXPECT_TRUE(r.contenu.starts_with("[search_documents « retenue de garantie » dans " + affaire().string() +
                                    " — 3 passage(s)] (1 fichier(s) illisible(s) écarté(s))\n\n— "))
      << r.contenu;
  EXPECT_EQ(r.contenu.find("prive"), std::string::npos) << r.contenu;
  EXPECT_NE(r.contenu.find("Suite du texte."), std::string::npos) << "les blancs resserrés : " << r.contenu;
  // Each passage brings three line ends, two before its dash and one after its path; a total of
  // nine also proves that no passage keeps a line end of its own.
  const auto blocs = std::count(r.contenu.begin(), r.contenu.end(), '\n');
  EXPECT_EQ(blocs, 3 * 3) << r.contenu;  // a blank line and a line end before each of the three passages
  // The four private files are counted too: the grant filters the passages shown, not the files
  // read into the index.
  ASSERT_EQ(progres.size(), 51u);  // 40 + 4 + 5 + 2 files read
  EXPECT_EQ(progres.back(), std::make_pair(std::int64_t{51}, std::int64_t{51}));

  // Nothing changed: nothing is read again; the CCAP's page is found with words of its own.
  progres.clear();
  const auto pdf = chercher({{"path", affaire().string()}, {"query", "objet"}});
  EXPECT_TRUE(progres.empty());
  EXPECT_NE(pdf.contenu.find("— " + (affaire() / "CCAP.pdf").string() + ", page 1\nArticle 1 : objet"), std::string::npos)
      << pdf.contenu;

  // The unreadable file was counted when it was read; it is not tried again until it changes.
  const auto rien = chercher({{"path", affaire().string()}, {"query", "a ; d"}});
  // A search that matches nothing is still a success, with advice in place of passages.
  ASSERT_TRUE(rien.ok);
  EXPECT_EQ(rien.contenu, "[search_documents « a ; d » dans " + affaire().string() +
                              " — 0 passage(s)]\n\nAucun passage ne correspond : essaie d'autres mots, ou list_directory.");
}

TEST_F(Recherche, UnFichierSeulSeCherchePageParPageSansAccentsNiCasse) {
  const fs::path cctp = affaire() / "CCTP.pdf";
  // The pages are graded: page 4 has the phrase and one more "paiement", page 1 the phrase in
  // capitals without its accent, page 3 both words apart, page 5 one word, page 2 none.
  soutien::ecrire_pdf(cctp, {"DELAI de PAIEMENT : 30 jours", "Sommaire", "Le délai court ; le paiement suit.",
                             "Paiement : délai de paiement de 30 jours", "Délai de garantie"});
  const auto r = chercher({{"path", cctp.string()}, {"query", "délai de paiement"}});
  ASSERT_TRUE(r.ok) << r.contenu;
  const std::string c = cctp.string();
  // The whole answer is compared, so the ranking 4, 1, 3, 5 and the absence of page 2 are both
  // fixed.
  EXPECT_EQ(r.contenu, "[search_documents « délai de paiement » dans " + c + " — 4 page(s)]\n\n— " + c +
                           ", page 4\nPaiement : délai de paiement de 30 jours\n\n— " + c +
                           ", page 1\nDELAI de PAIEMENT : 30 jours\n\n— " + c +
                           ", page 3\nLe délai court ; le paiement suit.\n\n— " + c + ", page 5\nDélai de garantie");
  // The count in the header is that of the pages shown, here 1, not of the four that match.
  const auto une = chercher({{"path", c}, {"query", "délai de paiement"}, {"max_results", 1}});
  EXPECT_NE(une.contenu.find("— 1 page(s)]"), std::string::npos);
  // Pages 1, 4 and 5 contain "de", yet nothing is expected: such small words alone do not select a
  // page.
  EXPECT_EQ(chercher({{"path", c}, {"query", "de la"}}).contenu,
            "[search_documents « de la » dans " + c +
                " — 0 page(s)]\n\nAucune page ne correspond : essaie d'autres mots, ou read_file avec pages.");
  // The index folder may be absent or empty; existence is tested first because is_empty throws on
  // a missing path.
  EXPECT_FALSE(fs::exists(dossier_ / "index" / "") && !fs::is_empty(dossier_ / "index"))
      << "un fichier seul n'indexe pas son dossier";
}

TEST_F(Recherche, CheminAbsentOuFichierIllisible) {
  const auto absent = chercher({{"path", (dossier_ / "nulle-part").string()}, {"query", "délai"}});
  EXPECT_FALSE(absent.ok);
  EXPECT_EQ(absent.contenu, "search_documents : " + (dossier_ / "nulle-part").string() + " introuvable.");
  ecrire_fichier(affaire() / "abime.pdf", "%PDF-1.4 tronqué");
  const auto abime = chercher({{"path", (affaire() / "abime.pdf").string()}, {"query", "délai"}});
  EXPECT_FALSE(abime.ok);
  // Only the two ends of the message are compared, which leaves the cause between the parentheses
  // free.
  EXPECT_TRUE(abime.contenu.starts_with("search_documents : " + (affaire() / "abime.pdf").string() + " illisible ("))
      << abime.contenu;
  EXPECT_TRUE(abime.contenu.ends_with(").")) << abime.contenu;
  // A value returned by valider is a refusal; path and query are ordinary here, so 21 results is
  // what it rejects.
  EXPECT_TRUE(outil_.valider({{"path", "/x"}, {"query", "q"}, {"max_results", 21}}).has_value());
}

}  // namespace
}  // namespace orvalin::tools
