// The generic tool list of a run: its order, its independence between calls,
// the test journal its writing tools share, and the selection for a model.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/dossier_temporaire.hpp"
#include "support/outils_d_essai.hpp"
#include "tools/tools.hpp"

namespace orvalin::tools {
namespace {

using commun::Json;

// Keeps the order of the list, which the tests compare as well as the names.
std::vector<std::string> noms(const std::vector<std::shared_ptr<kernel::Outil>>& outils) {
  std::vector<std::string> sortie;
  for (const auto& o : outils) sortie.push_back(o->spec().nom);
  return sortie;
}

// Finds the first tool whose actual type is T, or null when there is none. The tests dereference
// the result directly, so they must ask for tools that the list is known to hold.
template <typename T>
std::shared_ptr<T> outil(const std::vector<std::shared_ptr<kernel::Outil>>& outils) {
  for (const auto& o : outils)
    if (auto t = std::dynamic_pointer_cast<T>(o)) return t;
  return nullptr;
}

// The sixteen names expected when neither the terminal nor the web tools are present. The order is
// part of the expectation, and the insertion at position 14 further down relies on "requirements"
// being the fourteenth name.
const std::vector<std::string> LISTE_BATIE{"read_file",       "view_image",      "view_page",    "list_directory",
                                           "search_file_contents", "find_files", "todo_write",   "write_file",
                                           "append_file",     "edit_file",       "run_python_code", "search_documents",
                                           "map_folder",      "requirements",    "profile_data", "compute_data"};

TEST(OutilsDuPoste, donne_les_outils_batis_dans_l_ordre_de_la_liste) {
  tests::DossierTemporaire dossier;
  std::vector<std::string> avec_le_terminal = LISTE_BATIE;
  avec_le_terminal.push_back("run_powershell");
  avec_le_terminal.push_back("web_search");
  avec_le_terminal.push_back("fetch_url");
  EXPECT_EQ(noms(outils_du_poste(dossier / "executions")), avec_le_terminal);
  // With cloud set and web cleared, the three names added above disappear: run_powershell,
  // web_search and fetch_url.
  EXPECT_EQ(noms(outils_du_poste(dossier / "executions", {.cloud = true, .web = false})), LISTE_BATIE);
}

// The tools other domains hand in take their places: the video tools after
// the requirement grid, the audio tools after the data tools.
TEST(OutilsDuPoste, les_outils_donnes_prennent_leur_place_dans_la_liste) {
  tests::DossierTemporaire dossier;
  const auto libre = [](std::string nom) {
    return std::make_shared<soutien::OutilLibre>(std::move(nom), kernel::Effet::LECTURE,
                                               [](const auto&, const auto&) { return kernel::ResultatOutil{}; });
  };
  OptionsDuPoste options{.cloud = true, .web = false};
  options.video = {libre("compose_video"), libre("render_video"), libre("video_frame")};
  options.audio = {libre("make_audio")};
  std::vector<std::string> attendus = LISTE_BATIE;
  // Position 14 falls just after "requirements" (index 13) and before "profile_data", so the data
  // tools move three places on. The audio tool goes to the very end.
  attendus.insert(attendus.begin() + 14, {"compose_video", "render_video", "video_frame"});
  attendus.push_back("make_audio");
  EXPECT_EQ(noms(outils_du_poste(dossier / "executions", options)), attendus);
}

// An engine with one result.
class MoteurDUnResultat final : public web::MoteurDeRecherche {
 public:
  web::Recherche chercher(const std::string&, std::size_t, const std::vector<std::string>&,
                          const std::vector<std::string>&) const override {
    // The arguments are ignored. The address returned is the one the test then tries to read,
    // which is what links the search to the read.
    return web::Recherche{.resultats = {web::Resultat{.titre = "Fiche", .url = "https://fiche.fr/a", .extrait = {},
                                                      .date = {}}},
                          .moteur = "essai",
                          .secours = {}};
  }
};

TEST(OutilsDuPoste, les_outils_du_web_partagent_un_registre_des_adresses_connues) {
  tests::DossierTemporaire dossier;
  kernel::ContexteOutil contexte;
  contexte.conversation_id = "conv";
  contexte.run_id = "run-1";
  const Json lire_la_fiche{{"url", "https://fiche.fr/a"}};

  // Without a register given, what the search returned is known to the read.
  const auto seuls = outils_du_poste(dossier / "executions", {.moteur = std::make_shared<MoteurDUnResultat>()});
  // Asked before the search has run, the read still needs approval. The same question two lines
  // later must give no reason, so the change can only come from the search in between.
  EXPECT_TRUE(outil<LirePage>(seuls)->raison_d_accord(lire_la_fiche, contexte).has_value());
  ASSERT_TRUE(outil<RechercheWeb>(seuls)->executer({{"query", "fiche"}}, contexte).ok);
  EXPECT_EQ(outil<LirePage>(seuls)->raison_d_accord(lire_la_fiche, contexte), std::nullopt);

  // The register given is the one the read consults.
  auto adresses = std::make_shared<AdressesConnues>();
  const auto partages = outils_du_poste(dossier / "executions", {.adresses = adresses});
  EXPECT_TRUE(outil<LirePage>(partages)->raison_d_accord(lire_la_fiche, contexte).has_value());
  // The address is added from outside, without a search, under the same conversation id as the
  // context. If the list had built a register of its own, the read would still ask.
  adresses->ajouter("conv", {"https://fiche.fr/a"});
  EXPECT_EQ(outil<LirePage>(partages)->raison_d_accord(lire_la_fiche, contexte), std::nullopt);
}

TEST(OutilsDuPoste, les_outils_d_ecriture_d_un_appel_partagent_un_journal_que_l_autre_appel_ne_voit_pas) {
  tests::DossierTemporaire dossier;
  const auto premier = outils_du_poste(dossier / "executions");
  const auto second = outils_du_poste(dossier / "executions");
  const auto journal = outil<EcrireFichier>(premier)->journal();
  // The journals are compared as pointers: the writing tools and the terminal must hold the same
  // object, not equal copies.
  EXPECT_EQ(outil<AjouterAuFichier>(premier)->journal(), journal);
  EXPECT_EQ(outil<EditerFichier>(premier)->journal(), journal);
  EXPECT_EQ(outil<Terminal>(premier)->journal(), journal);
  EXPECT_NE(outil<EcrireFichier>(second)->journal(), journal);
  EXPECT_NE(outil<EcrireFichier>(second), outil<EcrireFichier>(premier));

  // A first text noted by edit_file of the first set is in its journal only.
  const std::string cible = (dossier / "test_devis.py").string();
  tests::ecrire_fichier(cible, "def test_total():\n    assert total() == 3\n");
  kernel::ContexteOutil contexte;
  contexte.conversation_id = "conv";
  // The old string does not occur in the file, so there is nothing to replace, but the tool has
  // already noted the text it found. The file is then emptied directly, and the report compares
  // that first text with the current one, which is why test_total appears as removed.
  outil<EditerFichier>(premier)->executer({{"path", cible}, {"old_string", "absent"}, {"new_string", ""}}, contexte);
  tests::ecrire_fichier(cible, "");
  EXPECT_EQ(journal->bilan("conv"), std::vector<std::string>{"- test_total (test_devis.py) : retiré"});
  EXPECT_EQ(outil<EcrireFichier>(second)->journal()->bilan("conv"), std::vector<std::string>{});

  // Nor is a task list written through the first set.
  outil<ListeDeTaches>(premier)->executer({{"todos", {{{"content", "Lire"}, {"status", "pending"}}}}}, contexte);
  // Task lists are kept per conversation inside each tool, so the same "conv" is empty in the
  // second set.
  EXPECT_EQ(outil<ListeDeTaches>(premier)->taches("conv").size(), 1U);
  EXPECT_TRUE(outil<ListeDeTaches>(second)->taches("conv").empty());
}

}  // namespace
}  // namespace orvalin::tools
