// The run assembly: its shared tools in order, its one hook, the router of
// `save_note` and the consultation of notebooks outside runs.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "api/api.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/contexte_d_outil.hpp"
#include "support/refus_de_commande.hpp"

namespace orvalin::api {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> noms(const std::vector<std::shared_ptr<kernel::Outil>>& outils) {
  std::vector<std::string> sortie;
  for (const auto& o : outils) sortie.push_back(o->spec().nom);
  return sortie;
}

using soutien::refus_de;


TEST(Assemblage, les_outils_partages_suivent_l_ordre_de_la_table_et_une_fiche_n_en_garde_que_les_siens) {
  tests::DossierTemporaire d;
  const auto a = assembler(d.chemin());
  EXPECT_EQ(noms(a->outils), (std::vector<std::string>{"read_file", "view_image", "list_directory", "write_file",
                                                        "append_file", "edit_file", "save_note"}));
  ASSERT_EQ(a->crochets.size(), 1u);
  EXPECT_EQ(a->crochets[0], a->registre);
  EXPECT_EQ(a->carnet->fichier(), d / "memoire" / "carnet.jsonl");

  OptionsDAssemblage fiche;
  fiche.outils_de_la_fiche = std::vector<std::string>{"save_note", "read_file"};
  EXPECT_EQ(noms(assembler(d.chemin(), fiche)->outils), (std::vector<std::string>{"read_file", "save_note"}));
}

TEST(Assemblage, save_note_ecrit_dans_le_carnet_que_choisit_l_aiguillage_avec_les_sources_de_la_run) {
  tests::DossierTemporaire d;
  const auto a = assembler(commun::Emplacements::sous(d.chemin(), d / "Documents"));
  a->aiguillage->brancher([carnets = a->carnets](const std::string& conversation) -> std::shared_ptr<memory::Carnet> {
    return conversation == "chez-martin" ? carnets->de(std::string("agt-1")) : nullptr;
  });
  a->registre->apres(kernel::AppelOutil{},
                     kernel::ResultatOutil{.ok = true, .contenu = "x", .provenance = "/chantier/cctp.pdf", .tiers = true},
                     soutien::contexte_d_outil("chez-martin", "run-1"));
  auto& noter = *a->outils.back();
  ASSERT_TRUE(noter.executer({{"text", "Tuiles rouges"}}, soutien::contexte_d_outil("chez-martin", "run-1")).ok);
  ASSERT_TRUE(noter.executer({{"text", "Sans membre"}}, soutien::contexte_d_outil("ailleurs", "run-2")).ok);

  const Champs du_membre = a->memoire(std::string("agt-1"));
  ASSERT_EQ(du_membre.size(), 1u);
  EXPECT_EQ(du_membre[0]["text"], "Tuiles rouges");
  EXPECT_EQ(du_membre[0]["third_party"], true);
  EXPECT_EQ(du_membre[0]["sources"], Champs::array({"/chantier/cctp.pdf"}));
  EXPECT_TRUE(du_membre[0]["key"].is_null());
  const Champs commun = a->memoire(std::nullopt);
  ASSERT_EQ(commun.size(), 1u);
  EXPECT_EQ(commun[0]["text"], "Sans membre");
  EXPECT_EQ(a->carnets_du_poste(), (Champs::array({Champs{{"agent_id", nullptr}, {"count", 1}},
                                                   Champs{{"agent_id", "agt-1"}, {"count", 1}}})));

  // The single notebook's notes open the runs of the team-less runtime.
  const auto depart = a->contexte_de_depart("tuiles");
  ASSERT_EQ(depart.size(), 1u);
  EXPECT_NE(depart[0].texte.find("Sans membre"), std::string::npos);

  EXPECT_FALSE(a->effacer_memoire("000000000000", std::string("agt-1")));
  EXPECT_TRUE(a->effacer_memoire(du_membre[0]["id"].get<std::string>(), std::string("agt-1")));
  EXPECT_TRUE(a->memoire(std::string("agt-1")).empty());
}

TEST(Assemblage, la_consultation_refuse_un_carnet_douteux_ou_abime_et_ne_sert_aucun_document) {
  tests::DossierTemporaire d;
  const auto a = assembler(d.chemin());
  const auto douteux = refus_de([&] { (void)a->memoire(std::string("../x")); });
  EXPECT_EQ(douteux.code, CodeErreur::invalid_command);
  EXPECT_EQ(douteux.message, "identifiant de carnet invalide : '../x'");

  tests::ecrire_fichier(d / "memoire/agents/agt-2.jsonl", "{pas du json\n");
  const auto abime = refus_de([&] { (void)a->memoire(std::string("agt-2")); });
  EXPECT_EQ(abime.code, CodeErreur::unavailable);
  EXPECT_EQ(abime.message, "carnet agt-2.jsonl illisible, ligne 1 : ce n'est pas un objet JSON");
  EXPECT_EQ(refus_de([&] { (void)a->effacer_memoire("a", std::string("agt-2")); }).code, CodeErreur::unavailable);
  EXPECT_EQ(tests::lire_fichier(d / "memoire/agents/agt-2.jsonl"), "{pas du json\n");

  EXPECT_THROW((void)a->apercu("/x/devis.pdf"), fs::filesystem_error);
  EXPECT_THROW((void)a->regler_document("/x/devis.pdf", Champs::object()), fs::filesystem_error);
}

}  // namespace
}  // namespace orvalin::api
