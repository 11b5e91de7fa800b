// A whole run of the engine on a card that declares a `[go_no_go]` section:
// the model calls the tool, the tool reads the piece from the disk, asks the
// model for the facts once and writes the one-page sheet.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "agents/agents.hpp"
#include "documents/textes_relus.hpp"
#include "support/banc_du_noyau.hpp"
#include "support/carte_go_no_go.hpp"
#include "support/dossier_temporaire.hpp"
#include "tenders/tenders.hpp"

namespace orvalin::tenders {
namespace {

namespace fs = std::filesystem;
using namespace soutien::essai_du_noyau;

TEST(GoNoGoRun, une_run_du_modele_scripte_ecrit_la_fiche_d_une_page) {
  BancDuNoyau banc;
  // Written before the catalogue is built, because the catalogue is constructed on this folder and
  // the card is looked up in it just after.
  tests::ecrire_fichier(banc.dossier / "carte" / "agents" / "fiches" / "analyste.toml", tests::CARTE_GO_NO_GO);
  const agents::Catalogue catalogue(banc.dossier / "carte");
  const auto section = *catalogue.fiche("analyste-ao")->go_no_go;
  // Holds word for word the two passages that the scripted facts quote; a quotation not found on
  // its page would be rejected and change the verdict. The year 2099 keeps the deadline ahead, as
  // no fixed date is handed to the tool.
  tests::ecrire_fichier(banc.dossier / "DCE" / "RC.txt",
                        "Règlement de la consultation\nObjet : réfection de la toiture du gymnase.\n"
                        "Date limite de réception des offres : 1er mars 2099 à 12h.\n");
  const std::string rc = banc.chemin("DCE/RC.txt");
  const fs::path documents = banc.chemin("Documents");
  // Granted on the root of the bench, above both the piece to read and the folder to write.
  ASSERT_TRUE(banc.permissions->autoriser(banc.chemin(), kernel::Niveau::ECRITURE));

  // Replies are used in order by two callers: the engine gets the tool call, the tool gets the
  // facts, then the engine gets the closing sentence.
  banc.llm->repondre(avec_appels({appel("c1", "go_no_go", {{"files", {rc}}, {"title", "Gymnase — lot 1"}})}))
      .repondre(R"({"points": [
          {"rubrique": "objet", "valeur": "Réfection de la toiture", "piece": "RC.txt", "page": 1,
           "citation": "réfection de la toiture du gymnase"},
          {"rubrique": "date_limite", "valeur": "1er mars 2099", "piece": "RC.txt", "page": 1,
           "citation": "Date limite de réception des offres : 1er mars 2099"}]})")
      .repondre("La fiche est prête : répondre.");
  // Fills all six profile sections, since a single missing one would turn the verdict into "À
  // vérifier".
  const auto profil = [] {
    return Json::parse(R"({
      "identite": {"zone_intervention": "Gironde"}, "effectifs": {"total": 8},
      "qualifications": [{"intitule": "Qualibat 3111"}], "references": [{"objet": "École"}],
      "habilitations": [{"intitule": "Amiante SS4"}], "assurances": [{"nature": "Décennale"}]})");
  };
  // The engine and the tool share one scripted model, so their requests land in the same list.
  kernel::Noyau noyau(banc.llm, {std::make_shared<GoNoGo>(GoNoGo::Options{.llm = banc.llm,
                                                                          .profil = profil,
                                                                          .rubriques = rubriques_depuis(section),
                                                                          .dossier = documents,
                                                                          .consigne = consigne_depuis(section)})});
  auto run = banc.nouvelle_run(noyau, "Faut-il répondre à cet appel d'offres ?");
  const kernel::Fin fin = noyau.executer(*run, banc.arret);

  EXPECT_EQ(fin.raison, kernel::RaisonDeFin::TERMINEE);
  EXPECT_EQ(fin.texte, "La fiche est prête : répondre.");
  const auto requetes = banc.llm->requetes();
  ASSERT_EQ(requetes.size(), 3u);
  // Request 1 is the tool's own question, and it opens with the instruction read from the card.
  EXPECT_TRUE(requetes[1].messages.at(0).texte.starts_with("Relève les faits demandés, rien d'autre.\n\n"));
  // The dash of the title is dropped but the spaces on both sides stay, hence the double space.
  const fs::path fiche = documents / "Go no go - Gymnase  lot 1.pdf";
  EXPECT_EQ(tests::champs_de_pdfinfo(fiche)["Pages"], "1");
  const auto messages = BancDuNoyau::resultats(*run);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].texte.find("Recommandation : Répondre"), std::string::npos) << messages[0].texte;
  EXPECT_NE(messages[0].texte.find("Fiche : " + fiche.string() + " (1 page(s))"), std::string::npos)
      << messages[0].texte;
  // The journal must record that the call changed something on disk.
  EXPECT_EQ(BancDuNoyau::donnees(*run, "tool_result").at(0)["effect"], true);
}

}  // namespace
}  // namespace orvalin::tenders
