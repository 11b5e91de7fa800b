#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "agents/agents.hpp"
#include "support/dossier_temporaire.hpp"

namespace {
namespace fs = std::filesystem;
using orvalin::agents::Catalogue;
using orvalin::agents::DepotEquipe;
using orvalin::agents::EquipeIllisible;
using orvalin::agents::EquipeInvalide;
using orvalin::agents::FicheInvalide;
using orvalin::agents::Membre;
using orvalin::agents::MembreInconnu;
using orvalin::agents::RefusDePiece;
using orvalin::commun::AppelsFichier;
using orvalin::commun::JsonOrdonne;
using orvalin::tests::DossierTemporaire;
using orvalin::tests::ecrire_fichier;
using orvalin::tests::lire_fichier;

std::string carte(const std::string& id, const std::string& nom, const std::string& role = "agent") {
  return "id = \"" + id + "\"\nnom = \"" + nom + "\"\nconsignes = \"Méthode.\"\noutils = [\"read_file\"]\nrole = \"" +
         role + "\"\n";
}

JsonOrdonne piece(const std::string& chemin, const std::string& genre = "folder") {
  return JsonOrdonne{{"path", chemin}, {"name", fs::path(chemin).filename().string()}, {"kind", genre},
                     {"size", 0}, {"source", nullptr}, {"added_at", "2026-01-01T00:00:00.000+00:00"}};
}

class Equipe : public ::testing::Test {
 protected:
  Equipe() {
    ecrire_fichier(d / "donnees" / "agents" / "fiches" / "assistant.toml", carte("assistant", "Assistant"));
    ecrire_fichier(d / "donnees" / "agents" / "fiches" / "memoire.toml",
                   carte("memoire-technique", "Mémoire technique de chantier"));
    ecrire_fichier(d / "donnees" / "agents" / "fiches" / "juriste.toml", carte("juriste", "Juriste"));
    ecrire_fichier(d / "donnees" / "agents" / "fiches" / "lecteur.toml", carte("lecteur-dce", "Lecteur", "sous-agent"));
  }
  fs::path fichier() const { return d / "itinerant" / "equipe.json"; }
  DepotEquipe depot(const AppelsFichier& appels = AppelsFichier::du_systeme()) {
    return DepotEquipe(fichier(), "assistant", &cartes, appels);
  }
  std::vector<std::string> noms(DepotEquipe& e) {
    std::vector<std::string> n;
    for (const auto& m : e.membres()) n.push_back(m["name"]);
    return n;
  }
  std::vector<fs::path> mis_de_cote() const {
    std::vector<fs::path> cote;
    for (const auto& e : fs::directory_iterator(fichier().parent_path()))
      if (e.path().filename().string().rfind("equipe.json.abime-", 0) == 0) cote.push_back(e.path());
    return cote;
  }

  DossierTemporaire d;
  Catalogue cartes{d / "donnees"};
};

TEST_F(Equipe, premier_demarrage_cree_une_equipe_d_un_membre_de_la_fiche_de_depart) {
  auto e = depot();
  const auto membres = e.membres();
  ASSERT_EQ(membres.size(), 1u);
  EXPECT_EQ(membres[0]["template"], "assistant");
  EXPECT_EQ(membres[0]["name"], "Assistant");
  EXPECT_EQ(membres[0]["instructions"], "");
  EXPECT_TRUE(std::regex_match(membres[0]["id"].get<std::string>(), std::regex("agt-[0-9a-f]{12}")));
  EXPECT_TRUE(std::regex_match(membres[0]["recruited_at"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+00:00)")));
  e.recruter("memoire-technique");
  const std::string texte = lire_fichier(fichier());
  EXPECT_EQ(texte.rfind("{\n \"version\": 1,\n \"members\": [\n  {\n   \"id\": \"agt-", 0), 0u) << texte;
  EXPECT_NE(texte.find("\"name\": \"Mémoire technique de chantier\""), std::string::npos);
  EXPECT_NE(texte.back(), '\n');
  EXPECT_EQ(e.membres()[0]["id"], membres[0]["id"]);  // read again, not recreated
}

TEST_F(Equipe, noms_par_defaut_numerotes_et_repris) {
  auto e = depot();
  e.membres();
  const Membre deux = e.recruter("juriste");
  e.recruter("juriste");
  e.recruter("juriste");
  EXPECT_EQ(noms(e), (std::vector<std::string>{"Assistant", "Juriste", "Juriste (2)", "Juriste (3)"}));
  const auto second = e.membres()[2]["id"].get<std::string>();
  e.personnaliser(second, "Maître Durand");
  EXPECT_EQ(e.recruter("juriste")["name"], "Juriste (2)");
  EXPECT_EQ(e.recruter("juriste", "  Conseil \t  marchés  ")["name"], "Conseil marchés");
}

TEST_F(Equipe, noms_et_consignes_aux_limites) {
  auto e = depot();
  const std::string id = e.membres()[0]["id"];
  struct Cas {
    std::optional<std::string> nom;
    std::optional<std::string> consignes;
    std::string refus;  // empty: accepted
  };
  const std::vector<Cas> cas{
      {std::string(61, 'n'), std::nullopt, "Le nom de l'agent dépasse 60 caractères."},
      {std::string(60, 'n'), std::nullopt, ""},
      {"É" + std::string(59, 'n'), std::nullopt, ""},
      {"   \t ", std::nullopt, "Le nom de l'agent ne peut pas être vide."},
      {"", std::nullopt, "Le nom de l'agent ne peut pas être vide."},
      {std::nullopt, std::string(4000, 'c') + "  ", "Les consignes dépassent 4000 caractères."},
      {std::nullopt, std::string(4001, 'c'), "Les consignes dépassent 4000 caractères."},
      {std::nullopt, std::string(4000, 'c'), ""},
  };
  for (const auto& c : cas) {
    const std::string avant = lire_fichier(fichier());
    try {
      e.personnaliser(id, c.nom, c.consignes);
      EXPECT_EQ(c.refus, "") << "accepté à tort";
    } catch (const EquipeInvalide& erreur) {
      EXPECT_EQ(erreur.what(), c.refus);
      EXPECT_EQ(lire_fichier(fichier()), avant);
    }
    try {
      e.recruter("juriste", c.nom, c.consignes);
      EXPECT_EQ(c.refus, "");
    } catch (const EquipeInvalide& erreur) {
      EXPECT_EQ(erreur.what(), c.refus);
    }
  }
  EXPECT_EQ(e.personnaliser(id, std::nullopt, "  relire les délais \n")["instructions"], "relire les délais");
}

TEST_F(Equipe, vingt_membres_au_plus_et_duplication) {
  auto e = depot();
  const std::string premier = e.membres()[0]["id"];
  e.personnaliser(premier, std::nullopt, "Toujours citer la page.");
  e.regler_fichiers(premier, {piece("/chantiers/lot1")});
  const Membre copie = e.recruter("juriste", std::nullopt, std::nullopt, premier);
  EXPECT_EQ(copie["template"], "assistant");
  EXPECT_EQ(copie["name"], "Assistant (2)");
  EXPECT_EQ(copie["instructions"], "Toujours citer la page.");
  EXPECT_EQ(copie["own_files"], JsonOrdonne::array({piece("/chantiers/lot1")}));
  EXPECT_NE(copie["id"], premier);
  EXPECT_EQ(e.recruter("juriste", std::nullopt, "autre", premier)["instructions"], "autre");
  EXPECT_THROW(e.recruter("juriste", std::nullopt, std::nullopt, "agt-inconnu"), MembreInconnu);
  while (e.membres().size() < 20) e.recruter("juriste");
  try {
    e.recruter("juriste");
    ADD_FAILURE() << "21e recrue acceptée";
  } catch (const EquipeInvalide& erreur) {
    EXPECT_STREQ(erreur.what(), "L'équipe compte déjà 20 agents.");
  }
  EXPECT_EQ(e.membres().size(), 20u);
}

TEST_F(Equipe, fiches_non_recrutables) {
  auto e = depot();
  for (const char* fiche : {"juriste-btp", "lecteur-dce", "inconnue"}) {
    try {
      e.recruter(fiche);
      ADD_FAILURE() << fiche;
    } catch (const FicheInvalide& erreur) {
      EXPECT_EQ(erreur.what(), std::string("agent inconnu : ") + fiche);
    }
  }
  EXPECT_EQ(e.membres().size(), 1u);
}

TEST_F(Equipe, pieces_propres_a_la_limite_et_dossier_de_travail) {
  auto e = depot();
  const std::string id = e.membres()[0]["id"];
  std::vector<JsonOrdonne> pieces;
  for (int i = 0; i < 98; ++i) pieces.push_back(piece("/p/" + std::to_string(i)));
  EXPECT_TRUE(e.regler_fichiers(id, pieces).empty());
  std::vector<JsonOrdonne> cinq{piece("/p/3")};  // already held: skipped silently
  for (const char* n : {"a", "b", "c", "d", "e"}) cinq.push_back(piece(std::string("/q/") + n));
  const auto refus = e.regler_fichiers(id, cinq);
  const std::string raison = "l'agent garde déjà 100 dossiers et fichiers";
  EXPECT_EQ(refus, (std::vector<RefusDePiece>{{"c", raison}, {"d", raison}, {"e", raison}}));
  EXPECT_EQ(e.pieces_des_membres()[id].size(), 100u);

  e.regler_fichiers(id, {piece("/doc/cctp.pdf", "file")}, {"/p/0", "/p/1"});
  const std::string avant = lire_fichier(fichier());
  for (const char* chemin : {"/doc/cctp.pdf", "/pas/tenu"}) {
    try {
      e.regler_fichiers(id, {}, {"/p/2"}, std::string(chemin));
      ADD_FAILURE() << chemin;
    } catch (const EquipeInvalide& erreur) {
      EXPECT_STREQ(erreur.what(), "Ce dossier n'est pas dans la bibliothèque de l'agent.");
    }
    EXPECT_EQ(lire_fichier(fichier()), avant);
  }
  e.regler_fichiers(id, {}, {}, std::string("/q/b"));
  const auto tenues = orvalin::agents::pieces_propres_du_membre(e.membre(id));
  EXPECT_EQ(tenues.front()["path"], "/q/b");
  EXPECT_EQ(tenues.size(), 99u);
  EXPECT_THROW(e.regler_fichiers("agt-000000000000", {}), MembreInconnu);
}

TEST_F(Equipe, resoudre_renvoyer_mettre_en_tete_changer_de_fiche) {
  auto e = depot();
  const std::string a = e.membres()[0]["id"];
  const std::string b = e.recruter("memoire-technique")["id"];
  const std::string c = e.recruter("juriste")["id"];
  const std::string d4 = e.recruter("memoire-technique")["id"];
  EXPECT_EQ(e.resoudre(std::string("memoire-technique")), b);
  EXPECT_EQ(e.resoudre(std::string("inconnu")), a);
  EXPECT_EQ(e.resoudre(std::nullopt), a);
  EXPECT_EQ(e.resoudre(d4), d4);
  e.mettre_en_tete(c);
  EXPECT_EQ(e.resoudre(std::nullopt), c);
  EXPECT_EQ(e.changer_de_fiche({{"memoire-technique", "juriste"}}), (std::vector<std::string>{b, d4}));
  EXPECT_EQ(e.membre(b)["name"], "Mémoire technique de chantier");  // name, id and files stay
  EXPECT_TRUE(e.changer_de_fiche({{"commercial-btp", "commercial"}}).empty());
  e.renvoyer(b);
  e.renvoyer(c);
  e.renvoyer(d4);
  EXPECT_THROW(e.renvoyer(b), MembreInconnu);
  try {
    e.renvoyer(a);
    ADD_FAILURE();
  } catch (const EquipeInvalide& erreur) {
    EXPECT_STREQ(erreur.what(), "L'équipe garde au moins un agent.");
  }
}

TEST_F(Equipe, anciens_noms_par_defaut_et_retraits_oublies) {
  ecrire_fichier(fichier(), R"j({"version": 1, "members": [
    {"id": "agt-a", "template": "memoire-technique", "name": "Mémoire technique (3)", "library_withheld": ["/x"]},
    {"id": "agt-b", "template": "memoire-technique", "name": "Mémoire technique", "library_withheld": []},
    {"id": "agt-c", "template": "memoire-technique", "name": "Mémoire technique bis", "extra": {"k": 1}}]})j");
  auto e = depot();
  EXPECT_EQ(noms(e), (std::vector<std::string>{"Mémoire technique de chantier (3)", "Mémoire technique de chantier",
                                               "Mémoire technique bis"}));
  EXPECT_EQ(e.oublier_les_retraits(), 1u);
  EXPECT_EQ(e.oublier_les_retraits(), 0u);
  const std::string texte = lire_fichier(fichier());
  EXPECT_EQ(texte.find("library_withheld"), std::string::npos);
  EXPECT_NE(texte.find("\"extra\""), std::string::npos);  // unknown keys are kept
  EXPECT_TRUE(mis_de_cote().empty());
}

TEST_F(Equipe, un_fichier_abime_est_mis_de_cote_une_fois_et_jamais_ecrase) {
  struct Cas {
    std::string contenu;
    std::vector<std::string> gardes;  // ids kept in the team
  };
  const std::vector<Cas> cas{
      {R"([{"id": "agt-a", "template": "juriste", "name": "J"}])", {}},
      {R"({"version": 1, "members": [{"id": "agt-a", "template": "juriste", "na)", {}},
      {R"({"version": 1, "members": "agt-a"})", {}},
      {R"({"version": 1})", {}},
      {R"({"members": [{"id": "agt-a", "template": "juriste", "name": "J"},
                       {"id": "agt-a", "template": "juriste", "name": "Double"}]})", {"agt-a"}},
      {R"({"members": [{"id": "../x", "template": "juriste", "name": "J"},
                       {"id": "agt-b", "template": "juriste", "name": "B"}, 3, "texte"]})", {"agt-b"}},
      {R"({"members": [{"id": "agt-b", "template": 7, "name": "B"}]})", {}},
  };
  for (const auto& c : cas) {
    fs::remove_all(fichier().parent_path());
    ecrire_fichier(fichier(), c.contenu);
    auto e = depot();
    const auto membres = e.membres();
    std::vector<std::string> ids;
    for (const auto& m : membres) ids.push_back(m["id"]);
    if (c.gardes.empty()) {
      ASSERT_EQ(membres.size(), 1u) << c.contenu;
      EXPECT_EQ(membres[0]["template"], "assistant");
    } else {
      EXPECT_EQ(ids, c.gardes) << c.contenu;
    }
    const auto cote = mis_de_cote();
    ASSERT_EQ(cote.size(), 1u) << c.contenu;
    EXPECT_EQ(lire_fichier(cote[0]), c.contenu);
    EXPECT_TRUE(std::regex_match(cote[0].filename().string(),
                                 std::regex(R"(equipe\.json\.abime-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.\d{3}\+00-00)")))
        << cote[0];
    e.recruter("juriste");
    EXPECT_EQ(mis_de_cote().size(), 1u) << "mis de côté deux fois : " << c.contenu;
  }
}

TEST_F(Equipe, un_fichier_illisible_fait_echouer_l_operation_sans_rien_ecrire) {
  fs::create_directories(fichier());  // a folder where the file should be
  auto e = depot();
  EXPECT_THROW(e.membres(), EquipeIllisible);
  EXPECT_THROW(e.recruter("juriste"), EquipeIllisible);
  EXPECT_TRUE(fs::is_directory(fichier()));
  fs::remove(fichier());
  ASSERT_EQ(::mkfifo(fichier().c_str(), 0600), 0);
  EXPECT_THROW(e.membres(), EquipeIllisible);  // returns at once: the FIFO is not waited on
  EXPECT_EQ(fs::status(fichier()).type(), fs::file_type::fifo);
  EXPECT_TRUE(mis_de_cote().empty());
}

TEST_F(Equipe, une_ecriture_qui_echoue_laisse_l_equipe_d_avant) {
  auto e = depot();
  e.recruter("juriste");
  const std::string avant = lire_fichier(fichier());
  for (int appel = 0; appel < 3; ++appel) {
    AppelsFichier appels = AppelsFichier::du_systeme();
    if (appel == 0) appels.ecrire = [](int, const void*, std::size_t) -> ssize_t { errno = ENOSPC; return -1; };
    if (appel == 1) appels.synchroniser = [](int) { errno = EIO; return -1; };
    if (appel == 2) appels.renommer = [](const char*, const char*) { errno = EACCES; return -1; };
    auto en_panne = depot(appels);
    EXPECT_THROW(en_panne.recruter("juriste"), std::runtime_error) << appel;
    EXPECT_EQ(lire_fichier(fichier()), avant) << appel;
  }
}

TEST_F(Equipe, recrutements_simultanes_tous_gardes) {
  auto e = depot();
  e.membres();
  std::vector<std::thread> fils;
  for (int i = 0; i < 8; ++i) fils.emplace_back([&] { e.recruter("juriste"); });
  for (auto& f : fils) f.join();
  EXPECT_EQ(e.membres().size(), 9u);
}

}  // namespace
