#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bootstrap/bootstrap.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/reprises_factices.hpp"

namespace orvalin::bootstrap {
namespace {
namespace fs = std::filesystem;
using commun::JsonOrdonne;
using soutien::CarnetsFactices;
using soutien::CommunsFactices;
using tests::ecrire_fichier;
using tests::lire_fichier;

class Migrations : public ::testing::Test {
 protected:
  Migrations() {
    ecrire_fichier(d / "donnees" / "agents" / "fiches" / "assistant.toml",
                   "id = \"assistant\"\nnom = \"Assistant\"\nconsignes = \"M.\"\noutils = []\n");
    fs::create_directories(e.memoire());
  }
  void equipe(const std::string& membres_en_plus = "") {
    ecrire_fichier(e.equipe(), R"({"version": 1, "members": [
      {"id": "agt-a", "template": "assistant", "name": "A", "library_withheld": ["/bib/x"]},
      {"id": "agt-b", "template": "assistant", "name": "B", "library_withheld": []})" +
                                   membres_en_plus + "]}");
  }
  agents::DepotEquipe depot() { return agents::DepotEquipe(e.equipe(), "assistant", &cartes); }
  std::vector<std::string> dossiers_de(const std::string& membre) {
    std::vector<std::string> chemins;
    for (const auto& p : agents::pieces_propres_du_membre(depot().membre(membre))) chemins.push_back(p["path"]);
    return chemins;
  }
  // The legacy projects: two workspaces, three projects, two project notebooks.
  void projets_d_avant() {
    ecrire_fichier(e.local() / "espaces" / "perso" / "projets.json", R"({"projects": [
      {"folder": "/chantiers/ecole", "agents": ["agt-b"]},
      {"folder": "/chantiers/mairie/", "agents": ["agt-inconnu"]},
      "pas un projet",
      {"folder": "/chantiers/ecole", "agents": ["agt-b", 7]}]})");
    ecrire_fichier(e.local() / "espaces" / "agence" / "projets.json", "[1, 2]");
    ecrire_fichier(e.memoire() / "projets" / "ecole" / "agt-b.jsonl",
                   "{\"id\": \"n1\", \"texte\": \"préau\"}\n\n{\"id\": \"n2\", \"texte\": \"cour\"}\n");
    ecrire_fichier(e.memoire() / "projets" / "mairie" / "agent.jsonl", "{\"id\": \"n3\", \"texte\": \"salle\"}\n");
  }
  void deja_migres() {
    EXPECT_FALSE(fs::exists(e.local() / "espaces" / "perso" / "projets.json"));
    EXPECT_TRUE(fs::exists(e.local() / "espaces" / "perso" / "projets.avant-0114.json"));
    EXPECT_TRUE(fs::exists(e.local() / "espaces" / "agence" / "projets.avant-0114.json"));
    EXPECT_FALSE(fs::exists(e.memoire() / "projets"));
    EXPECT_TRUE(fs::exists(e.memoire() / "projets.avant-0114" / "ecole" / "agt-b.jsonl"));
  }

  tests::DossierTemporaire d;
  commun::Emplacements e{d / "itinerant", d / "local", d / "docs"};
  agents::Catalogue cartes{d / "donnees"};
  CarnetsFactices carnets{e.memoire()};
  CommunsFactices communs;
};

TEST_F(Migrations, projets_repris_une_fois_puis_plus_rien) {
  equipe();
  projets_d_avant();
  EXPECT_EQ(migrer_les_projets(e, carnets, &cartes), (BilanProjets{3, 2, 3}));
  EXPECT_EQ(dossiers_de("agt-b"), std::vector<std::string>{"/chantiers/ecole"});
  EXPECT_EQ(dossiers_de("agt-a"), std::vector<std::string>{"/chantiers/mairie/"});
  const auto entree = agents::pieces_propres_du_membre(depot().membre("agt-a"))[0];
  EXPECT_EQ(entree["name"], "mairie");
  EXPECT_EQ(entree["kind"], "folder");
  EXPECT_EQ(entree["size"], 0);
  EXPECT_TRUE(entree["source"].is_null());
  EXPECT_EQ(carnets.notes_de("agt-b"), (std::vector<std::string>{"n1", "n2"}));
  EXPECT_EQ(carnets.notes_de("agt-a"), std::vector<std::string>{"n3"});
  deja_migres();

  const std::string equipe_apres = lire_fichier(e.equipe());
  EXPECT_EQ(migrer_les_projets(e, carnets, &cartes), (BilanProjets{}));
  EXPECT_EQ(lire_fichier(e.equipe()), equipe_apres);
  EXPECT_EQ(carnets.notes_de("agt-a"), std::vector<std::string>{"n3"});
}

TEST_F(Migrations, projets_incomplets_echouent_puis_se_rejouent_sans_doublon) {
  // agt-b already holds 100 folders: its project folder cannot be given.
  std::string plein = R"(, {"id": "agt-c", "template": "assistant", "name": "C"})";
  equipe(plein);
  std::vector<JsonOrdonne> cent;
  for (int i = 0; i < 100; ++i)
    cent.push_back({{"path", "/p/" + std::to_string(i)}, {"name", std::to_string(i)}, {"kind", "folder"}});
  (void)depot().regler_fichiers("agt-b", cent);
  projets_d_avant();
  carnets.perdues = {"n3"};

  // The school folder is missing twice (two projects name it), the lost note once.
  for (int tour = 0; tour < 2; ++tour) {
    try {
      migrer_les_projets(e, carnets, &cartes);
      ADD_FAILURE() << "migration incomplète acceptée";
    } catch (const MigrationIncomplete& erreur) {
      EXPECT_STREQ(erreur.what(), "migration des projets incomplète : 3 élément(s) non retrouvé(s)");
    }
    EXPECT_TRUE(fs::exists(e.local() / "espaces" / "perso" / "projets.json"));
    EXPECT_TRUE(fs::exists(e.memoire() / "projets"));
  }
  EXPECT_EQ(dossiers_de("agt-a"), std::vector<std::string>{"/chantiers/mairie/"});
  EXPECT_EQ(carnets.notes_de("agt-b"), (std::vector<std::string>{"n1", "n2"}));

  (void)depot().regler_fichiers("agt-b", {}, {"/p/0"});
  carnets.perdues.clear();
  EXPECT_EQ(migrer_les_projets(e, carnets, &cartes), (BilanProjets{3, 2, 3}));
  EXPECT_EQ(dossiers_de("agt-a"), std::vector<std::string>{"/chantiers/mairie/"});
  EXPECT_EQ(dossiers_de("agt-b").back(), "/chantiers/ecole");
  EXPECT_EQ(dossiers_de("agt-b").size(), 100u);
  EXPECT_EQ(carnets.notes_de("agt-b"), (std::vector<std::string>{"n1", "n2"}));
  EXPECT_EQ(carnets.notes_de("agt-a"), std::vector<std::string>{"n3"});
  deja_migres();
}

TEST_F(Migrations, projets_illisibles_sortent_tels_quels_sans_rien_renommer) {
  equipe();
  struct Cas {
    std::string contenu;
    std::string erreur;
  };
  const std::vector<Cas> cas{{"{\"projects\": [", "json"}, {R"({"projects": [{"agents": ["agt-a"]}]})", "sans dossier"}};
  for (const auto& c : cas) {
    ecrire_fichier(e.local() / "espaces" / "perso" / "projets.json", c.contenu);
    try {
      migrer_les_projets(e, carnets, &cartes);
      ADD_FAILURE() << c.contenu;
    } catch (const MigrationIncomplete&) {
      ADD_FAILURE() << "pas une migration incomplète : " << c.contenu;
    } catch (const std::runtime_error& erreur) {
      EXPECT_NE(std::string(erreur.what()).find(c.erreur), std::string::npos) << erreur.what();
    }
    EXPECT_TRUE(fs::exists(e.local() / "espaces" / "perso" / "projets.json"));
  }
}

TEST_F(Migrations, sans_donnees_d_avant_rien_a_faire) {
  EXPECT_EQ(migrer_les_projets(e, carnets, &cartes), (BilanProjets{}));
  EXPECT_EQ(migrer_la_bibliotheque(e, communs, &cartes), (BilanBibliotheque{}));
  EXPECT_TRUE(communs.tenues.empty());
}

TEST_F(Migrations, bibliotheque_reprise_une_fois_et_retraits_oublies) {
  equipe();
  communs.tenues.push_back({{"path", "/bib/deja"}, {"name", "deja"}});
  ecrire_fichier(e.itinerant() / "bibliotheque.json", R"([
    {"path": "/bib/ccag.pdf", "name": "ccag.pdf", "kind": "file", "size": 10, "source": null, "added_at": "t"},
    {"path": "/bib/deja", "name": "deja", "kind": "folder", "size": 0, "source": null, "added_at": "t"},
    {"path": "/bib/normes", "name": "normes", "kind": "folder", "size": 0, "source": null, "added_at": "t"}])");
  communs.plafond = 2;
  for (int tour = 0; tour < 2; ++tour) {
    try {
      migrer_la_bibliotheque(e, communs, &cartes);
      ADD_FAILURE();
    } catch (const MigrationIncomplete& erreur) {
      EXPECT_STREQ(erreur.what(), "migration de la bibliothèque incomplète : 1 entrée(s) non reprise(s)");
    }
    EXPECT_TRUE(fs::exists(e.itinerant() / "bibliotheque.json"));
  }
  EXPECT_EQ(lire_fichier(e.equipe()).find("library_withheld"), std::string::npos);  // dropped all the same

  communs.plafond = 200;
  EXPECT_EQ(migrer_la_bibliotheque(e, communs, &cartes), (BilanBibliotheque{3, 0}));
  EXPECT_EQ(communs.chemins(), (std::set<std::string>{"/bib/ccag.pdf", "/bib/deja", "/bib/normes"}));
  EXPECT_EQ(communs.tenues.size(), 3u);
  EXPECT_FALSE(fs::exists(e.itinerant() / "bibliotheque.json"));
  EXPECT_TRUE(fs::exists(e.itinerant() / "bibliotheque.avant-0114.json"));
  EXPECT_EQ(migrer_la_bibliotheque(e, communs, &cartes), (BilanBibliotheque{}));
  EXPECT_EQ(communs.tenues.size(), 3u);
}

TEST_F(Migrations, sans_bibliotheque_les_retraits_sont_oublies_et_comptes) {
  equipe();
  EXPECT_EQ(migrer_la_bibliotheque(e, communs, &cartes), (BilanBibliotheque{0, 1}));
  EXPECT_EQ(migrer_la_bibliotheque(e, communs, &cartes), (BilanBibliotheque{0, 0}));
}

}  // namespace
}  // namespace orvalin::bootstrap

namespace orvalin::bootstrap {
namespace {

TEST(PiecesDansMonEspace, une_entree_une_seule_fois_meme_si_les_pieces_changent) {
  tests::DossierTemporaire d;
  const commun::Emplacements e = commun::Emplacements::sous(d.chemin() / "itinerant", d.chemin() / "local");
  soutien::CommunsFactices communs;
  // No pieces: nothing added, but the marker is written.
  EXPECT_FALSE(pieces_dans_mon_espace(e, communs));
  EXPECT_TRUE(communs.tenues.empty());
  EXPECT_TRUE(fs::exists(e.itinerant() / MARQUE_DES_PIECES));

  fs::remove(e.itinerant() / MARQUE_DES_PIECES);
  fs::create_directories(e.profil() / "pieces" / "sous-dossier");
  ecrire_fichier(e.profil() / "pieces" / "kbis.pdf", std::string(100, 'k'));
  ecrire_fichier(e.profil() / "pieces" / "rib.pdf", std::string(20, 'r'));
  EXPECT_TRUE(pieces_dans_mon_espace(e, communs));
  ASSERT_EQ(communs.tenues.size(), 1u);
  const auto& entree = communs.tenues[0];
  EXPECT_EQ(entree["path"], (e.profil() / "pieces").string());
  EXPECT_EQ(entree["name"], "Pièces de l'entreprise");
  EXPECT_EQ(entree["kind"], "folder");
  EXPECT_EQ(entree["size"], 120);
  EXPECT_TRUE(entree["source"].is_null());

  ecrire_fichier(e.profil() / "pieces" / "urssaf.pdf", "u");
  communs.tenues.clear();
  EXPECT_FALSE(pieces_dans_mon_espace(e, communs));
  EXPECT_TRUE(communs.tenues.empty());
}

}  // namespace
}  // namespace orvalin::bootstrap
