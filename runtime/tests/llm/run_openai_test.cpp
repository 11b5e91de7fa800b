// A whole run of the engine whose model is the OpenAI-compatible client
// streaming from a fake server over a real socket.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "kernel/kernel.hpp"
#include "llm/llm.hpp"
#include "support/banc_du_noyau.hpp"
#include "support/outils_d_essai.hpp"
#include "support/serveur_openai_factice.hpp"

namespace orvalin::llm {
namespace {
using commun::Json;
using soutien::ServeurOpenAIFactice;
namespace sse = soutien::sse;

TEST(RunSurServeurOpenAI, une_run_lit_un_fichier_puis_repond_en_flux) {
  soutien::BancDuNoyau banc;
  tests::ecrire_fichier(banc.dossier / "devis.txt", "Total HT : 12 480,00 €");
  // The folder is opened for reading before the run, so that the tool call is not held up by
  // permissions.
  ASSERT_TRUE(banc.permissions->autoriser(banc.chemin(), kernel::Niveau::LECTURE).ok());

  ServeurOpenAIFactice serveur;
  const std::string chemin = banc.chemin("devis.txt");
  // Replies are queued and used in order: the first request gets the tool call, the second, sent
  // once the tool has run, gets the text.
  serveur.repondre_appels({{"appel-1", "read_file", Json{{"path", chemin}}.dump()}}, 120, 12);
  serveur.repondre_texte({"Le total ", "HT est de ", "12 480,00 €."}, 300, 9);

  auto client = std::make_shared<ClientOpenAI>(
      serveur.adresse() + "/", OptionsOpenAI{.cle = "cle-locale", .modele = "qwen-local", .delai_s = 30,
                                              .reglages = REGLAGES_LOCAUX(), .vision = false});
  // Kept as a shared pointer here so that its execution counter can be read after the run.
  auto lecture = std::make_shared<soutien::LireFichierEssai>();
  kernel::Noyau noyau(client, {lecture});

  std::vector<std::string> morceaux;
  auto run = banc.nouvelle_run(noyau, "Quel est le total du devis ?");
  run->sur_morceau = [&](const std::string& m) { morceaux.push_back(m); };
  const kernel::Fin fin = noyau.executer(*run, banc.arret);

  EXPECT_EQ(fin.raison, kernel::RaisonDeFin::TERMINEE) << fin.erreur.value_or("");
  EXPECT_EQ(fin.texte, "Le total HT est de 12 480,00 €.");
  EXPECT_EQ(fin.tours, 2);
  // Tokens add up over both turns: 120 + 300 read, 12 + 9 written.
  EXPECT_EQ(fin.jetons_entree, 420);
  EXPECT_EQ(fin.jetons_sortie, 21);
  EXPECT_EQ(lecture->executions.load(), 1);
  // Only the second turn has text, so the pieces are its three, unmerged and in order.
  EXPECT_THAT(morceaux, ::testing::ElementsAre("Le total ", "HT est de ", "12 480,00 €."));

  // The second request carries the tool's answer, quoted as outside data.
  const auto requetes = serveur.requetes();
  ASSERT_EQ(requetes.size(), 2u);
  const Json corps = requetes[1].json();
  ASSERT_TRUE(corps.contains("messages"));
  // The tool's answer has to close the conversation sent back, with nothing after it.
  const Json& dernier = corps["messages"].back();
  EXPECT_EQ(dernier["role"], "tool");
  EXPECT_THAT(dernier["content"].get<std::string>(), ::testing::HasSubstr("<donnee_citee"));
  EXPECT_THAT(dernier["content"].get<std::string>(), ::testing::HasSubstr("12 480,00 €"));
  EXPECT_EQ(requetes[0].autorisation, "Bearer cle-locale");

  // No value means no break was found in the chain of the run's entries.
  EXPECT_FALSE(kernel::verifier_chaine(run->entrees()).has_value());
  EXPECT_EQ(soutien::BancDuNoyau::types(*run).back(), "run_finished");
}

}  // namespace
}  // namespace orvalin::llm
