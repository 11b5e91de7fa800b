#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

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

}  // namespace
}  // namespace orvalin::tests
