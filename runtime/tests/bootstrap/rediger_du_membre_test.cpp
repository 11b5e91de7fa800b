// The drafting tool a run receives from its card: built by the composition
// root for a card with a drafting plan only, the plan read once per card
// record and dropped with it.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bootstrap/bootstrap.hpp"
#include "support/composition_d_essai.hpp"
#include "support/donnees_de_redaction.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/llm_scripte.hpp"
#include "support/processus_neuf.hpp"

namespace orvalin::bootstrap {
namespace {

namespace fs = std::filesystem;

TEST(PlansDeRedaction, un_plan_par_fiche_lu_une_fois_et_oublie_avec_elle) {
  tests::DossierTemporaire donnees;
  tests::ecrire_les_donnees_de_redaction(platform::dossier_des_donnees(), donnees.chemin());
  const agents::Catalogue catalogue(donnees.chemin());
  PlansDeRedaction plans;

  const auto fiche = catalogue.fiche("memoire-technique");
  ASSERT_TRUE(fiche->redaction);
  const auto plan = plans.de(fiche);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plans.de(fiche), plan);  // kept: the same plan for the same record
  EXPECT_EQ(plans.de(catalogue.fiche("memoire-technique")), plan);
  EXPECT_FALSE(plans.de(catalogue.fiche("developpeur")));
  EXPECT_FALSE(plans.de(nullptr));

  {
    // Another record, even of the same content, has its own plan, which goes with it.
    const agents::FichePartagee copie = std::make_shared<const agents::FicheAgent>(*fiche);
    const auto sien = plans.de(copie);
    ASSERT_TRUE(sien);
    EXPECT_NE(sien, plan);
    EXPECT_EQ(plans.gardes(), 2u);
  }
  EXPECT_EQ(plans.gardes(), 1u);

  // A plan that does not read fails at each run, and is never kept.
  auto sans_systeme = std::make_shared<agents::FicheAgent>(*fiche);
  auto table = fiche->redaction->table();
  table.erase("systeme");
  sans_systeme->redaction = std::make_shared<const agents::PlanDeLaFiche>(std::move(table));
  const agents::FichePartagee fautive = sans_systeme;
  EXPECT_THROW(plans.de(fautive), kernel::redaction::DonneesInvalides);
  EXPECT_THROW(plans.de(fautive), kernel::redaction::DonneesInvalides);
  EXPECT_EQ(plans.gardes(), 1u);
}

// The catalogue is the process's, read once: the member is composed in a
// fresh copy of this program, its data folder the fixture's.
TEST(RedigerDuMembre, seule_une_fiche_a_plan_recoit_rediger_apres_le_web_et_avant_le_go_no_go) {
  tests::dans_un_processus_neuf([] {
    tests::DossierTemporaire racine;
    tests::ecrire_les_donnees_de_redaction(platform::dossier_des_donnees(), racine / "donnees");
    setenv("ORVALIN_DONNEES", (racine / "donnees").c_str(), 1);
    const auto emplacements = commun::Emplacements::sous(racine.chemin(), racine.chemin() / "Documents");
    tests::ecrire_fichier(emplacements.equipe(),
                          R"({"version": 1, "members": [{"id": "agt-ao", "template": "memoire-technique", "name": "Mémo"},)"
                          R"( {"id": "agt-dev", "template": "developpeur", "name": "Dev"}]})");
    auto composition =
        composer(tests::options_de_composition(racine.chemin(), std::make_shared<soutien::PortLLMScripte>()));
    const auto noms = [&](const std::string& membre) {
      std::vector<std::string> sortie;
      const auto noyau = composition.service->dependances().fabrique_du_membre(membre, std::nullopt);
      for (const auto& spec : noyau->specs()) sortie.push_back(spec.nom);
      return sortie;
    };
    const auto rang = [](const std::vector<std::string>& liste, std::string_view nom) {
      return static_cast<std::size_t>(std::find(liste.begin(), liste.end(), nom) - liste.begin());
    };
    bool ok = true;
    const auto ao = noms("agt-ao");
    ok &= tests::verifier(std::count(ao.begin(), ao.end(), "rediger") == 1, "rediger offert une fois");
    ok &= tests::verifier(rang(ao, "rediger") + 1 == rang(ao, "go_no_go"), "rediger juste avant go_no_go");
    ok &= tests::verifier(rang(ao, "requirements") < rang(ao, "rediger"), "rediger après les outils partagés");
    // A drafting card writes its own way: no guided document beside it.
    ok &= tests::verifier(rang(ao, "write_document") == ao.size(), "pas de write_document");
    const auto dev = noms("agt-dev");
    ok &= tests::verifier(rang(dev, "rediger") == dev.size(), "rediger sans plan");
    composition.arreter(std::chrono::steady_clock::now() + std::chrono::seconds(4));
    return ok;
  });
}

}  // namespace
}  // namespace orvalin::bootstrap
