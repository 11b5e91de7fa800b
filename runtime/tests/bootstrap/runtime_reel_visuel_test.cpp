// The real orvalin-runtime's create_visual, offered to a member whose card
// lists it, on the scripted model of the fake hub: a poster that prints a
// phone number nobody gave is refused unrendered; in a conversation where the
// user gives the number, the same poster is rendered by the workstation's
// browser into the documents folder's `Visuels`.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commun/commun.hpp"
#include "support/membre_au_hub.hpp"
#include "tools/tools.hpp"

namespace orvalin {
namespace {

namespace fs = std::filesystem;
using commun::Json;

class VisuelDuRuntime : public tests::MembreAuHub {
 protected:
  // A team whose only member is the graphic designer, whose card lists create_visual.
  VisuelDuRuntime() : MembreAuHub("agt-graphiste", "graphiste", "Graphiste", "Voici l'affiche.") {}

  Json jouer(tests::RuntimeEnfant& runtime, const std::string& id, const Json& arguments,
             const std::string& conversation, const std::string& message) {
    return MembreAuHub::jouer(runtime, id, "create_visual", arguments, conversation, message);
  }
};

TEST_F(VisuelDuRuntime, une_affiche_au_numero_invente_est_refusee_puis_rendue_au_numero_donne) {
  if (!tools::navigateur()) GTEST_SKIP() << "pas de navigateur sur ce poste";
  tests::RuntimeEnfant runtime(tests::chemin_du_runtime(), env_);
  connecter(runtime);

  const Json affiche{{"format", "square"},
                     {"layout", "bold_title"},
                     {"name", "Portes ouvertes"},
                     {"headline", "Portes ouvertes"},
                     {"info", {"Samedi 14 mars, 9 h – 17 h"}},
                     {"contact", {"06 12 34 56 78"}}};
  const fs::path visuels = maison_.chemin() / "Documents" / "Orvalin" / "Visuels";

  const Json refuse = jouer(runtime, "v1", affiche, "affiche", "Fais une affiche carrée pour nos portes ouvertes de samedi.");
  EXPECT_EQ(refuse["ok"], false) << refuse.dump();
  EXPECT_TRUE(refuse["produced_files"].empty()) << refuse.dump();
  EXPECT_TRUE(lu_par_le_modele("create_visual : « 06 12 34 56 78 » : absent de la demande, des fichiers lus et du "
                               "Profil."));
  EXPECT_FALSE(fs::exists(visuels / "Portes ouvertes.png"));

  const Json rendu = jouer(runtime, "v2", affiche, "affiche-avec-numero",
                           "Fais une affiche carrée pour nos portes ouvertes de samedi, avec notre numéro : "
                           "06 12 34 56 78.");
  EXPECT_EQ(rendu["ok"], true) << rendu.dump();
  ASSERT_EQ(rendu["produced_files"].size(), 1u) << rendu.dump();
  EXPECT_EQ(rendu["produced_files"][0]["path"], (visuels / "Portes ouvertes.png").string()) << rendu.dump();
  EXPECT_GT(fs::file_size(visuels / "Portes ouvertes.png"), 1000u);
  EXPECT_TRUE(lu_par_le_modele("Visuel rendu : " + (visuels / "Portes ouvertes.png").string() +
                               " — publication carrée (1080 × 1080)."));

  runtime.fermer_l_entree();
  EXPECT_EQ(runtime.attendre_la_fin(), 0) << runtime.recu();
}

}  // namespace
}  // namespace orvalin
