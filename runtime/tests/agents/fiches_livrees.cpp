/*
 * Loads the shipped agent cards from the data directory and holds them against tables written out
 * by hand. The fixture builds a catalogue on a fixed date; the tests then look cards up by id and
 * compare their texts, tools, specialisations and cross references with what other parts of the
 * system rely on. Several checks run in both directions, so that an entry added on one side alone
 * fails as surely as one removed. Changing a card's name, description or specialisations therefore
 * means changing the expected table with it.
 */
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agents/agents.hpp"
#include "platform/platform.hpp"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono;
using orvalin::agents::Catalogue;

// Every tool name the system defines: the workstation list, the tools the
// composition root appends, the engine's own flow tools and the tools built
// from a card's plans. A card that lists any other name offers nothing.
const std::set<std::string> OUTILS_CONNUS{
    "read_file",      "view_image",          "view_page",         "list_directory",   "search_file_contents",
    "find_files",     "todo_write",          "write_file",        "append_file",      "edit_file",
    "run_python_code", "search_documents",   "map_folder",        "requirements",     "compose_video",
    "render_video",   "video_frame",         "profile_data",      "compute_data",     "make_audio",
    "video_project",  "video_project_still", "video_project_render", "run_powershell", "web_search",
    "fetch_url",      "web_research",        "make_video",        "write_document",   "create_document",
    "edit_document",  "manage_layouts",      "save_note",         "create_image",     "create_visual",
    "create_quote",   "billing_ledger",      "search_tenders",    "rediger",          "go_no_go",
    "ask_user",       "agent",               "sequence",
};

// Names, descriptions and welcome texts as the interface's dictionary holds
// them: the interface translates a card's text only when it is exactly this.
struct Attendu {
  // Compared byte for byte with the card, accents and punctuation included.
  std::string nom;
  std::string description;
  // Says whether the card must have a welcome text at all; the exact wording is checked in a
  // separate test for two of the cards.
  bool accueil;
  // Maps each specialisation id to its displayed name. An empty map means the card must declare
  // none.
  std::map<std::string, std::string> specialisations;
};

// Keyed by card id. lecteur-dce is the one entry expected without a welcome text, and the one
// expected to be a sub-agent.
const std::map<std::string, Attendu> ATTENDUES{
    {"assistant",
     {"Assistant",
      "Un assistant polyvalent : il lit vos documents, répond à vos questions et rédige des documents simples.",
      true,
      {{"recherche", "Recherche sourcée"},
       {"synthese", "Synthèse de documents"},
       {"pedagogie", "Pédagogie"},
       {"rh", "Ressources humaines"}}}},
    {"chef-de-projet",
     {"Chef de projet",
      "Rédige vos comptes rendus de réunion, points d'avancement, plannings, listes d'actions et analyses des risques.",
      true,
      {{"conduite-travaux", "Conduite de travaux"}}}},
    {"commercial",
     {"Commercial & marketing",
      "Prépare vos rendez-vous clients, recherche entreprises et organismes, relance vos devis et rédige votre plaquette.",
      true,
      {{"btp", "BTP"}, {"contenus-reseaux", "Contenus et réseaux"}}}},
    {"developpeur",
     {"Développeur",
      "Crée, corrige et teste le code d'un projet que vous lui confiez : sites, applications, scripts, corrections.",
      true,
      {{"web", "Web"}, {"donnees", "Données et automatisation"}}}},
    {"gestion-facturation",
     {"Gestion & facturation",
      "Établit vos devis, factures et avoirs, suit les paiements et rédige les relances d'impayés.", true, {}}},
    {"graphiste",
     {"Graphiste",
      "Crée vos affiches, flyers, visuels pour les réseaux sociaux et cartes de visite, prêts à imprimer ou à publier.",
      true,
      {}}},
    {"juriste",
     {"Juriste",
      "Relit vos contrats, conditions générales et bons de commande, repère les clauses à risque et rédige vos "
      "courriers (mise en demeure, réclamation, réponse).",
      true,
      {{"btp", "BTP"}, {"droit-du-travail", "Droit du travail"}, {"contrats-cgv", "Contrats et CGV"}}}},
    {"lecteur-dce",
     {"Lecteur de DCE",
      "Lit en entier un groupe de pièces d'un dossier de consultation (RC, cadre de réponse, CCTP, CCAP, bordereau, "
      "plan de prévention…), inscrit chaque exigence dans la grille (requirements add, citation relue par le "
      "système) et rend des points sourcés : pièce, page, citation courte. Donne-lui les chemins absolus des "
      "pièces, le lot visé et ce que tu attends du rapport.",
      false,
      {}}},
    {"memoire-technique",
     {"Appels d'offres",
      "Rédige le mémoire technique de votre réponse à un appel d'offres, à partir du DCE et de votre profil.", true,
      {}}},
    {"motion-designer",
     {"Vidéaste",
      "Réalise des vidéos courtes animées à partir de vos fichiers : motion design, montage photo, chiffres clés, "
      "avant / après.",
      true,
      {{"motion_design", "Motion design"}, {"montage_photo", "Montage photo"}, {"chiffres_cles", "Chiffres clés"}}}},
};

// The test framework creates a new fixture for each test, so every test starts from its own
// catalogue.
class FichesLivrees : public ::testing::Test {
 protected:
  // Must stay declared before catalogue: members are initialised in declaration order, and the
  // catalogue is built from this path.
  const fs::path donnees = orvalin::platform::dossier_des_donnees();
  // The clock is injected and fixed at 2 March 2026, so texts that depend on the date do not
  // change with the day the tests run.
  const Catalogue catalogue{donnees, [] { return 2026y / March / 2; }};
};

TEST_F(FichesLivrees, les_dix_fiches_se_chargent_avec_les_textes_du_dictionnaire) {
  // Ordinary cards and sub-agents come from two separate lists; they are merged by id so that one
  // table can cover both.
  std::map<std::string, orvalin::agents::FichePartagee> toutes;
  for (const auto& [id, f] : catalogue.fiches()) toutes[id] = f;
  for (const auto& [id, f] : catalogue.sous_agents()) toutes[id] = f;
  // Equal sizes, together with the presence of each expected id checked below, leave no room for
  // an extra card that the table does not know.
  ASSERT_EQ(toutes.size(), ATTENDUES.size());
  for (const auto& [id, attendu] : ATTENDUES) {
    SCOPED_TRACE(id);
    // Stops before the lookup on the next line, because at() would throw on a missing id.
    ASSERT_EQ(toutes.count(id), 1u);
    const auto& f = *toutes.at(id);
    EXPECT_EQ(f.nom, attendu.nom);
    EXPECT_EQ(f.description, attendu.description);
    EXPECT_EQ(!f.accueil.empty(), attendu.accueil);
    EXPECT_FALSE(f.consignes.empty());
    EXPECT_FALSE(f.outils.empty());
    // Going through a map makes the comparison exact on ids and names but indifferent to the order
    // in which the card declares them.
    std::map<std::string, std::string> specialisations;
    for (const auto& s : f.specialisations) specialisations[s.id] = s.nom;
    EXPECT_EQ(specialisations, attendu.specialisations);
  }
  EXPECT_EQ(catalogue.fiche("lecteur-dce")->role, "sous-agent");
  EXPECT_EQ(catalogue.sous_agents().size(), 1u);
}

TEST_F(FichesLivrees, l_accueil_garde_le_texte_exact_du_dictionnaire) {
  EXPECT_EQ(catalogue.fiche("assistant")->accueil,
            "Bonjour ! Je suis votre assistant. Posez-moi une question, glissez des fichiers ou des dossiers dans "
            "cette fenêtre pour que je les lise, ou demandez-moi de rédiger un document (courrier, compte rendu, "
            "note).");
  EXPECT_EQ(catalogue.fiche("gestion-facturation")->accueil,
            "Bonjour ! Je tiens votre facturation : devis, factures et avoirs avec les mentions légales, numérotés "
            "et calculés sans erreur ; je suis les paiements, je vous dis qui est en retard (pénalités comprises) "
            "et je rédige les relances. Dites-moi le client et ce que vous avez vendu.");
}

TEST_F(FichesLivrees, chaque_outil_nomme_est_un_outil_du_systeme) {
  // This list is written out separately from ATTENDUES, so a new card must be added here too for
  // its tools to be checked.
  for (const auto& id : {"assistant", "chef-de-projet", "commercial", "developpeur", "gestion-facturation",
                         "graphiste", "juriste", "lecteur-dce", "memoire-technique", "motion-designer"}) {
    const auto f = catalogue.fiche(id);
    for (const auto& o : f->outils) EXPECT_TRUE(OUTILS_CONNUS.count(o)) << id << " : " << o;
    // A specialisation's tools join the card's list when it is applied, so checking the card's own
    // list alone would miss a wrong name here.
    for (const auto& s : f->specialisations)
      for (const auto& o : s.outils) EXPECT_TRUE(OUTILS_CONNUS.count(o)) << id << "/" << s.id << " : " << o;
  }
}

TEST_F(FichesLivrees, les_cartes_nommees_ailleurs_existent) {
  // These two ids are constants in the code, not read from the cards, so renaming a card would
  // otherwise break them unnoticed.
  for (const auto& id : {orvalin::agents::AGENT_PAR_DEFAUT, orvalin::agents::AGENT_DE_DEPART})
    EXPECT_NO_THROW((void)catalogue.fiche(id)) << id;
  // An alias points to a card and to one of its specialisations; both halves must exist, otherwise
  // resolving it would lead nowhere.
  for (const auto& alias : orvalin::agents::ALIAS_DE_FICHE) {
    const auto f = catalogue.fiche(alias.fiche);
    const bool declaree = std::any_of(f->specialisations.begin(), f->specialisations.end(),
                                      [&](const auto& s) { return s.id == alias.specialisation; });
    EXPECT_TRUE(declaree) << alias.ancienne;
  }
  // Each id that an ordinary card lists as callable must resolve to a card whose role is
  // sub-agent.
  for (const auto& [id, f] : catalogue.fiches())
    for (const auto& appele : f->sous_agents) EXPECT_EQ(catalogue.fiche(appele)->role, "sous-agent") << id;
}

TEST_F(FichesLivrees, chaque_specialisation_livree_a_son_savoir_et_chaque_savoir_sa_specialisation) {
  for (const auto& [id, attendu] : ATTENDUES) {
    const auto f = catalogue.fiche(id);
    for (const auto& s : f->specialisations) {
      // An assertion rather than an expectation, because the next line dereferences the optional.
      ASSERT_TRUE(s.savoir.has_value()) << id << "/" << s.id;
      // A double brace left in the loaded text would be a slot that was not filled in.
      EXPECT_EQ(s.savoir->find("{{"), std::string::npos) << id << "/" << s.id;
    }
    // The folder name comes from dossier_de_references, not from the id directly, since the two
    // need not be spelled alike.
    const fs::path dossier =
        donnees / "agents" / "references" / orvalin::agents::dossier_de_references(id) / "specialisations";
    // A card without specialisation texts may have no such folder, and iterating over a missing
    // directory would throw.
    if (!fs::exists(dossier)) continue;
    // The reverse direction: a file whose name without extension is "btp" needs an expected
    // specialisation "btp", so a text that no specialisation uses is reported.
    for (const auto& entree : fs::directory_iterator(dossier))
      EXPECT_EQ(attendu.specialisations.count(entree.path().stem().string()), 1u) << entree.path();
  }
}

TEST_F(FichesLivrees, le_savoir_juridique_recoit_les_montants_legaux_du_jour) {
  const auto juriste = catalogue.fiche("juriste");
  // Applying the specialisation puts its know-how into the instructions, so the amounts are looked
  // for in the merged text an agent would receive.
  const auto cgv = orvalin::agents::avec_specialisation(juriste, std::string("contrats-cgv"));
  EXPECT_NE(cgv->consignes.find("## Spécialité : Contrats et CGV"), std::string::npos);
  // This rate belongs to the first half of 2026, in which the fixture's date falls. Moving that
  // date to another half-year means revising this line.
  EXPECT_NE(cgv->consignes.find("12,15 % (1er semestre 2026)"), std::string::npos);
  EXPECT_NE(cgv->consignes.find("40 €"), std::string::npos);
  EXPECT_NE(cgv->consignes.find("30 jours"), std::string::npos);
}

}  // namespace
