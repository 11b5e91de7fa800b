#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "agents/agents.hpp"
#include "commun/commun.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/processus.hpp"

namespace orvalin::tests {
namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;

// A clean environment whose home is a scratch folder; the sanitizer settings follow.
std::map<std::string, std::string> environnement(const fs::path& maison) {
  std::map<std::string, std::string> env{{"HOME", maison.string()}, {"PATH", "/usr/bin:/bin"}};
  for (const char* nom : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
    if (const char* v = std::getenv(nom)) env[nom] = v;
  return env;
}

TEST(ModeScript, le_script_recoit_son_chemin_puis_ses_arguments_et_decide_du_statut) {
  DossierTemporaire d;
  ecrire_fichier(d / "s.py",
                 "import sys, json\n"
                 "print(json.dumps(sys.argv[1:], ensure_ascii=False))\n"
                 "sys.exit(int(sys.argv[1]))\n");
  const struct {
    std::vector<std::string> arguments;
    int statut;
  } cas[] = {{{"0", "é"}, 0}, {{"3"}, 3}, {{"7", "a", "b"}, 7}};
  for (const auto& c : cas) {
    std::vector<std::string> args{"--executer-script", (d / "s.py").string()};
    args.insert(args.end(), c.arguments.begin(), c.arguments.end());
    const Sortie s = executer(chemin_du_runtime(), args, environnement(d.chemin()));
    EXPECT_EQ(s.statut, c.statut) << s.erreur;
    EXPECT_THAT(s.sortie, HasSubstr("\"" + c.arguments[0] + "\""));
  }
  const Sortie s = executer(chemin_du_runtime(), {"--executer-script", (d / "s.py").string(), "0", "été"},
                            environnement(d.chemin()));
  EXPECT_EQ(s.sortie, "[\"0\", \"été\"]\n");
}

TEST(ModeScript, une_erreur_non_rattrapee_donne_1_et_sa_trace_sur_l_erreur_standard) {
  DossierTemporaire d;
  ecrire_fichier(d / "e.py", "print('avant')\nraise ValueError('boum')\n");
  const Sortie s = executer(chemin_du_runtime(), {"--executer-script", (d / "e.py").string()}, environnement(d.chemin()));
  EXPECT_EQ(s.statut, 1);
  EXPECT_EQ(s.sortie, "avant\n");
  EXPECT_THAT(s.erreur, HasSubstr("ValueError: boum"));
}

TEST(ModeScript, le_runtime_n_ecrit_rien_de_lui_meme_et_ignore_l_environnement_python) {
  DossierTemporaire d;
  ecrire_fichier(d / "piege" / "json.py", "raise SystemExit(99)\n");
  ecrire_fichier(d / "ok.py", "import json\nexit(0)\n");
  auto env = environnement(d.chemin());
  env["PYTHONPATH"] = (d / "piege").string();
  const Sortie s = executer(chemin_du_runtime(), {"--executer-script", (d / "ok.py").string()}, env);
  EXPECT_EQ(s.statut, 0) << s.erreur;
  EXPECT_EQ(s.sortie, "");
  EXPECT_FALSE(fs::exists(d / ".local")) << "aucun journal en mode script";
  EXPECT_FALSE(fs::exists(d / ".config" / "Orvalin"));
}

TEST(ModeScript, un_script_absent_finit_avec_un_message_clair) {
  DossierTemporaire d;
  const Sortie s = executer(chemin_du_runtime(), {"--executer-script", (d / "absent.py").string()},
                            environnement(d.chemin()));
  EXPECT_NE(s.statut, 0);
  EXPECT_LT(s.statut, 128);
  EXPECT_THAT(s.erreur, HasSubstr("script introuvable"));
}

TEST(Demarrage, le_drapeau_seul_demarre_une_session_normale_avec_son_journal) {
  DossierTemporaire d;
  auto env = environnement(d.chemin());
  env["APPDATA"] = "";  // empty counts as unset
  const Sortie s = executer(chemin_du_runtime(), {"--executer-script"}, env);
  EXPECT_LT(s.statut, 128) << s.erreur;
  EXPECT_TRUE(fs::is_directory(d / ".config" / "Orvalin"));
  const std::string journal = lire_fichier(d / ".local" / "share" / "Orvalin" / "journaux" / "runtime.log");
  EXPECT_THAT(journal, HasSubstr("INFO orvalin orvalin-runtime 0.1.0 démarré"));
  EXPECT_THAT(s.erreur, HasSubstr("démarré"));
}

TEST(Demarrage, un_emplacement_impossible_finit_proprement_avec_un_message) {
  DossierTemporaire d;
  ecrire_fichier(d / "fichier", "x");
  for (const char* variable : {"APPDATA", "LOCALAPPDATA"}) {
    auto env = environnement(d.chemin());
    env[variable] = (d / "fichier").string();
    const Sortie s = executer(chemin_du_runtime(), {}, env);
    EXPECT_EQ(s.statut, 1) << variable;
    EXPECT_THAT(s.erreur, HasSubstr("démarrage impossible")) << variable;
  }
}

// The runtime's data folder, as the runtime finds it beside itself.
fs::path donnees_livrees() { return fs::path(chemin_du_runtime()).parent_path() / "data"; }

// A data folder that is the shipped one but for the file `remplace` (relative
// to it), written with `contenu`: every other entry is a link to its original.
void copier_les_donnees_sauf(const fs::path& source, const fs::path& cible, const fs::path& remplace,
                             const std::string& contenu) {
  fs::create_directories(cible);
  const std::string premier = remplace.begin()->string();
  for (const auto& entree : fs::directory_iterator(source)) {
    const std::string nom = entree.path().filename().string();
    if (nom != premier) {
      fs::create_symlink(entree.path(), cible / nom);
    } else if (std::distance(remplace.begin(), remplace.end()) == 1) {
      ecrire_fichier(cible / nom, contenu);
    } else {
      copier_les_donnees_sauf(entree.path(), cible / nom, remplace.lexically_relative(premier), contenu);
    }
  }
}

std::size_t occurrences(const std::string& texte, const std::string& motif) {
  std::size_t n = 0;
  for (auto at = texte.find(motif); at != std::string::npos; at = texte.find(motif, at + motif.size())) ++n;
  return n;
}

// The cards and the templates are read ahead on another thread: a broken one
// must still stop the start before the handshake, with its error said once.
TEST(Demarrage, une_fiche_ou_un_modele_illisible_arrete_le_demarrage_avant_la_poignee_de_main) {
  const struct {
    const char* fichier;
    const char* erreur;  // what the standard error and the log name
    const char* au_journal;
  } cas[] = {
      {"agents/fiches/assistant.toml", "assistant.toml", nullptr},
      {"documents/modeles/standard.toml", "modèle illisible", "ERROR orvalin.documents modèle illisible"},
  };
  for (const auto& c : cas) {
    DossierTemporaire d;
    copier_les_donnees_sauf(donnees_livrees(), d / "donnees", c.fichier, "id = [cassé\n");
    auto env = environnement(d.chemin());
    env["ORVALIN_DONNEES"] = (d / "donnees").string();
    const Sortie s = executer(chemin_du_runtime(), {}, env, R"({"type":"get_team","command_id":"g1"})" "\n");
    EXPECT_EQ(s.statut, 1) << c.fichier << " : " << s.erreur;
    EXPECT_EQ(s.sortie, "") << c.fichier << " : aucune poignée de main";
    EXPECT_THAT(s.erreur, HasSubstr("orvalin-runtime : échec au démarrage")) << c.fichier;
    EXPECT_THAT(s.erreur, HasSubstr(c.erreur)) << c.fichier;
    if (c.au_journal) {
      const std::string journal = lire_fichier(d / ".local" / "share" / "Orvalin" / "journaux" / "runtime.log");
      EXPECT_EQ(occurrences(journal, c.au_journal), 1u) << c.fichier << "\n" << journal;
    }
  }
}

// A command sent with the start, before the handshake is read, finds the whole
// catalogue of cards, whichever thread read it first.
TEST(Demarrage, la_premiere_commande_trouve_tout_le_catalogue_des_fiches) {
  DossierTemporaire d;
  const Sortie s = executer(chemin_du_runtime(), {}, environnement(d.chemin()),
                            R"({"type":"get_team","command_id":"g1"})" "\n");
  ASSERT_EQ(s.statut, 0) << s.erreur;
  std::istringstream lignes(s.sortie);
  std::string ligne;
  ASSERT_TRUE(std::getline(lignes, ligne));
  EXPECT_EQ(commun::Json::parse(ligne).at("type"), "handshake");
  std::vector<std::string> attendus;
  for (const auto& [id, fiche] : agents::Catalogue(donnees_livrees()).fiches()) attendus.push_back(id);
  std::sort(attendus.begin(), attendus.end());
  ASSERT_FALSE(attendus.empty());
  bool vue = false;
  while (std::getline(lignes, ligne)) {
    const commun::Json evenement = commun::Json::parse(ligne);
    if (evenement.at("type") != "team") continue;
    vue = true;
    std::vector<std::string> servis;
    for (const auto& f : evenement.at("catalog")) servis.push_back(f.at("template").get<std::string>());
    EXPECT_EQ(servis, attendus);
    EXPECT_EQ(evenement.at("members").size(), 1u) << "le membre de départ";
  }
  EXPECT_TRUE(vue) << s.sortie;
}

}  // namespace
}  // namespace orvalin::tests
