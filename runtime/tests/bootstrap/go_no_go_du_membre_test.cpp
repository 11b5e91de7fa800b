// The go/no-go tool a run receives from its card: built by the composition
// root for a card with a `[go_no_go]` section only.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "bootstrap/bootstrap.hpp"
#include "support/llm_scripte.hpp"
#include "support/carte_go_no_go.hpp"
#include "support/dossier_temporaire.hpp"

namespace orvalin::bootstrap {
namespace {

namespace fs = std::filesystem;

commun::Json profil() {
  return commun::Json::parse(R"({
    "identite": {"zone_intervention": "Gironde"}, "effectifs": {"total": 8},
    "qualifications": [{"intitule": "Qualibat 3111"}], "references": [{"objet": "École"}],
    "habilitations": [{"intitule": "Amiante SS4"}], "assurances": [{"nature": "Décennale"}]})");
}

TEST(GoNoGoDuMembre, seule_une_carte_a_section_go_no_go_recoit_l_outil) {
  tests::DossierTemporaire donnees;
  tests::ecrire_fichier(donnees / "agents" / "fiches" / "analyste.toml", tests::CARTE_GO_NO_GO);
  tests::ecrire_fichier(donnees / "agents" / "fiches" / "autre.toml",
                        "id = \"autre\"\nnom = \"Autre\"\nconsignes = \"C\"\noutils = []\n");
  const agents::Catalogue catalogue(donnees.chemin());
  auto llm = std::make_shared<soutien::PortLLMScripte>();
  const auto outil = du_go_no_go(catalogue.fiche("analyste-ao"), llm, profil, donnees / "Documents");
  ASSERT_TRUE(outil);
  EXPECT_EQ(outil->spec().nom, "go_no_go");
  const auto go = std::dynamic_pointer_cast<tenders::GoNoGo>(outil);
  ASSERT_TRUE(go);
  EXPECT_EQ(go->rubriques().size(), 2u);
  EXPECT_EQ(go->consigne(), "Relève les faits demandés, rien d'autre.");
  EXPECT_FALSE(du_go_no_go(catalogue.fiche("autre"), llm, profil, donnees / "Documents"));
  EXPECT_FALSE(du_go_no_go(nullptr, llm, profil, donnees / "Documents"));
}

}  // namespace
}  // namespace orvalin::bootstrap
