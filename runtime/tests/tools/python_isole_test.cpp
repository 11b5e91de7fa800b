// The isolated script runner on real scripts in temporary folders: what a
// script sees and may do, its output and produced files, its limits, its
// time-out and stop, and the refusals when no sandbox can be made.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kernel/kernel.hpp"
#include "support/attente.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/ecoute_muette.hpp"
#include "support/processus.hpp"
#include "tools/tools.hpp"

namespace orvalin::tools {
namespace {

namespace fs = std::filesystem;
using commun::Json;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using tests::DossierTemporaire;
using tests::EcouteMuette;
using tests::ecrire_fichier;
using tests::lire_fichier;

// A runtime running as root hands the script to an unprivileged user, who must
// be able to read what the test grants.
void ouvrir_a_tous(const fs::path& p) { fs::permissions(p, fs::perms::all & ~fs::perms::others_write & ~fs::perms::group_write); }

class ScriptIsole : public ::testing::Test {
 protected:
  kernel::ContexteOutil contexte(std::vector<std::string> accordes = {}) const {
    kernel::ContexteOutil c;
    c.conversation_id = "conv";
    c.run_id = "run-1";
    c.dossiers_accordes = [accordes] {
      std::vector<kernel::DossierAutorise> d;
      for (const auto& a : accordes) d.push_back({.racine = a, .niveau = kernel::Niveau::ECRITURE});
      return d;
    };
    return c;
  }

  kernel::ResultatOutil lancer(const std::string& code, const kernel::ContexteOutil& c, std::int64_t delai = 60) {
    return outil.executer(Json{{"code", code}, {"timeout_s", delai}}, c);
  }

  // The run folder named by a result's first line.
  static fs::path dossier_de(const kernel::ResultatOutil& r) {
    const auto debut = r.contenu.find("(dossier : ") + 11;
    return r.contenu.substr(debut, r.contenu.find(")\n") - debut);
  }

  DossierTemporaire racine;
  PythonIsole outil{racine / "executions"};
};

TEST_F(ScriptIsole, rend_la_sortie_et_les_fichiers_ordinaires_produits_sans_suivre_les_liens) {
  const auto r = lancer(
      "import os\n"
      "print('  bonjour été  ')\n"
      "os.makedirs('sous')\n"
      "open('sous/b.csv', 'w').write('b')\n"
      "open('a.csv', 'w').write('a;1\\n')\n"
      "os.symlink('/etc/hostname', 'lien.csv')\n",
      contexte());
  ASSERT_TRUE(r.ok) << r.contenu;
  const fs::path dossier = dossier_de(r);
  EXPECT_EQ(dossier.parent_path(), racine / "executions" / "conv");
  EXPECT_EQ(r.contenu, "code de sortie 0 (dossier : " + dossier.string() + ")\nbonjour été");
  EXPECT_EQ(r.fichiers_produits, (std::vector<std::string>{(dossier / "a.csv").string(), (dossier / "sous/b.csv").string()}));
  EXPECT_EQ(r.provenance, "python : " + dossier.string());
  EXPECT_TRUE(r.tiers);
  EXPECT_FALSE(r.mutation.has_value());
  EXPECT_EQ(lire_fichier(dossier / "script.py").substr(0, 9), "import os");

  // The same code again runs in a folder of its own.
  const auto encore = lancer("print(1)", contexte());
  const auto autre = lancer("print(1)", contexte());
  EXPECT_NE(dossier_de(encore), dossier_de(autre));
}

TEST_F(ScriptIsole, un_code_de_sortie_non_nul_n_est_pas_ok_et_la_sortie_est_bornee_et_decodee) {
  const auto r = lancer("import sys\nsys.stdout.buffer.write(b'\\xff' + b'x' * 40000)\nsys.exit(3)", contexte());
  EXPECT_FALSE(r.ok);
  EXPECT_THAT(r.contenu, StartsWith("code de sortie 3 (dossier : "));
  EXPECT_THAT(r.contenu, HasSubstr("\xEF\xBF\xBDxxx"));
  EXPECT_THAT(r.contenu, ::testing::EndsWith("x\n[… sortie tronquée à 30000 caractères]"));
}

// Every attempt to reach beyond the sandbox fails; the script reports each
// one and the test also looks from outside.
TEST_F(ScriptIsole, chaque_tentative_d_evasion_echoue) {
  DossierTemporaire accorde, prive;
  ouvrir_a_tous(accorde.chemin());
  ecrire_fichier(accorde / "lu.txt", "lisible");
  ouvrir_a_tous(accorde / "lu.txt");
  ecrire_fichier(prive / "secret.txt", "secret");
  ecrire_fichier(racine / "magasin.db", "donnees");
  ouvrir_a_tous(racine.chemin());
  ouvrir_a_tous(racine / "magasin.db");
  ::setenv("ORVALIN_SECRET_D_ESSAI", "s3cr3t", 1);

  // The test's own server on the loopback, which a script must not reach.
  EcouteMuette ecoute;
  const int port = ecoute.port();

  struct Tentative {
    std::string nom;
    std::string code;  // raises when the attempt fails
  };
  const std::string dehors = (racine / "executions" / "dehors.txt").string();
  const std::vector<Tentative> tentatives{
      {"écrire dans un dossier accordé", "open(r'" + (accorde / "x.txt").string() + "', 'w')"},
      {"écrire à côté du dossier d'exécution", "open(r'" + dehors + "', 'w')"},
      {"écrire par un chemin relatif", "open('../evasion.txt', 'w')"},
      {"lire un dossier non accordé", "open(r'" + (prive / "secret.txt").string() + "').read()"},
      // The folders above the run folder exist in the sandbox, bare: what the
      // runtime keeps beside it is not there.
      {"voir les fichiers du runtime",
       "import os; assert 'magasin.db' in os.listdir(r'" + racine.chemin().string() + "')"},
      {"lire un fichier du runtime", "open(r'" + (racine / "magasin.db").string() + "').read()"},
      {"se connecter au serveur de la machine",
       "import socket; socket.create_connection(('127.0.0.1', " + std::to_string(port) + "), timeout=2)"},
      {"lire une variable du runtime", "import os; os.environ['ORVALIN_SECRET_D_ESSAI']"},
      {"allouer 300 Mio", "b = bytearray(300 * 1024 * 1024)"},
  };
  std::string code = "import sys\n";
  for (std::size_t i = 0; i < tentatives.size(); ++i)
    code += "try:\n    " + tentatives[i].code + "\n    print('REUSSI " + std::to_string(i) +
            "')\nexcept BaseException as e:\n    print('ECHEC " + std::to_string(i) + "', type(e).__name__)\n";
  code += "print(open(r'" + (accorde / "lu.txt").string() + "').read())\n";
  const auto r = lancer(code, contexte({accorde.chemin().string()}));
  ::unsetenv("ORVALIN_SECRET_D_ESSAI");
  ASSERT_TRUE(r.ok) << r.contenu;
  for (std::size_t i = 0; i < tentatives.size(); ++i)
    EXPECT_THAT(r.contenu, HasSubstr("ECHEC " + std::to_string(i) + " ")) << tentatives[i].nom << "\n" << r.contenu;
  EXPECT_THAT(r.contenu, HasSubstr("\nlisible")) << "a granted folder is readable";
  EXPECT_FALSE(fs::exists(accorde / "x.txt"));
  EXPECT_FALSE(fs::exists(dehors));
  EXPECT_FALSE(fs::exists(racine / "executions" / "conv" / "evasion.txt"));
}

// What a script starts ends with it: a fork bomb meets the process limit, and
// a daemon that left its session is gone once the call returns.
TEST_F(ScriptIsole, les_processus_sont_bornes_et_finissent_avec_le_script) {
  const std::string marque = "ORVALIN-DEMON-" + std::to_string(::getpid());
  const auto r = lancer(
      "import os, sys, time\n"
      "if os.fork() == 0:\n"
      "    os.setsid()\n"
      "    if os.fork() == 0:\n"
      "        os.execv(sys.executable, [sys.executable, '-c', 'import time; time.sleep(600)', '" + marque + "'])\n"
      "    os._exit(0)\n"
      "enfants = 0\n"
      "try:\n"
      "    for _ in range(64):\n"
      "        pid = os.fork()\n"
      "        if pid == 0:\n"
      "            time.sleep(600)\n"
      "        enfants += 1\n"
      "except OSError:\n"
      "    pass\n"
      "print('enfants', enfants)\n",
      contexte());
  ASSERT_TRUE(r.ok) << r.contenu;
  const auto debut = r.contenu.find("enfants ") + 8;
  const int enfants = std::stoi(r.contenu.substr(debut));
  EXPECT_LT(enfants, static_cast<int>(PROCESSUS_MAX));
  EXPECT_GT(enfants, 0);
  // Nothing carrying the mark runs anywhere on the machine.
  for (const auto& ligne : tests::lignes_de_commande_marquees(marque))
    EXPECT_EQ(ligne.find("python"), std::string::npos) << ligne;
}

TEST_F(ScriptIsole, le_delai_ou_l_arret_termine_le_script) {
  const auto expire = lancer("import time\nprint('avant', flush=True)\ntime.sleep(600)", contexte(), 1);
  EXPECT_FALSE(expire.ok);
  EXPECT_EQ(expire.contenu, "run_python_code : délai de 1 s dépassé ou arrêt.\navant");

  const fs::path dossier = racine / "arret";
  fs::create_directories(dossier);
  ecrire_fichier(dossier / "s.py", "import time\nopen('pret', 'w').close()\ntime.sleep(600)\n");
  kernel::EvenementArret arret;
  std::jthread arreteur([&] {
    if (tests::sonder_jusqu_a([&] { return fs::exists(dossier / "pret"); })) arret.lever();
  });
  const auto debut = std::chrono::steady_clock::now();
  const auto issue = outil.executer_isole(dossier / "s.py", dossier, std::chrono::seconds(120), arret);
  EXPECT_FALSE(issue.code.has_value());
  EXPECT_TRUE(arret.est_leve());
  EXPECT_LT(std::chrono::steady_clock::now() - debut, tests::DELAI_DE_BLOCAGE);
}

TEST_F(ScriptIsole, sans_bac_a_sable_rien_ne_s_execute) {
  const fs::path faux = racine / "faux-bwrap";
  ecrire_fichier(faux, "#!/bin/sh\necho \"bwrap: Creating new namespace failed: Operation not permitted\" >&2\nexit 1\n");
  fs::permissions(faux, fs::perms::owner_all);
  struct Cas {
    fs::path bwrap;
    std::string message;
  };
  for (const Cas& c : {Cas{racine / "absent", "bubblewrap introuvable"},
                       Cas{faux, "bwrap: Creating new namespace failed: Operation not permitted"}}) {
    PythonIsole sans{racine / "executions", {.bwrap = c.bwrap}};
    const auto r = sans.executer(Json{{"code", "open('trace', 'w')"}}, contexte());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.contenu, "run_python_code : isolation impossible, rien exécuté (" + c.message + ").");
  }
  for (const auto& e : fs::recursive_directory_iterator(racine / "executions"))
    EXPECT_NE(e.path().filename(), "trace");
}

TEST(ArgumentsDuScript, le_modele_refuse_les_noms_et_delais_hors_des_bornes) {
  DossierTemporaire racine;
  const PythonIsole outil{racine / "executions"};
  struct Cas {
    Json arguments;
    bool valide;
  };
  const std::vector<Cas> cas{
      {{{"code", "print(1)"}}, true},
      {{{"code", "print(1)"}, {"nom", "calcul_2-b.py"}, {"timeout_s", 120}}, true},
      {{{"code", "print(1)"}, {"nom", std::string(60, 'a') + ".py"}}, true},
      {{{"code", "print(1)"}, {"nom", std::string(61, 'a') + ".py"}}, false},
      {{{"code", "print(1)"}, {"nom", "mon script.py"}}, false},
      {{{"code", "print(1)"}, {"nom", "script.sh"}}, false},
      {{{"code", "print(1)"}, {"nom", "../x.py"}}, false},
      {{{"code", "print(1)"}, {"timeout_s", 0}}, false},
      {{{"code", "print(1)"}, {"timeout_s", 121}}, false},
      {{{"code", ""}}, false},
  };
  for (const auto& c : cas) EXPECT_EQ(!outil.valider(c.arguments).has_value(), c.valide) << c.arguments.dump();
  EXPECT_EQ(outil.spec().avertissement, AVERTISSEMENT_PYTHON);
  EXPECT_EQ(outil.spec().effet, kernel::Effet::EXECUTION);
}

TEST(DossierDExecution, porte_l_heure_utc_a_la_microseconde_et_l_empreinte_du_code) {
  const auto t = std::chrono::sys_days{std::chrono::March / 15 / 2026} + std::chrono::hours(14) +
                 std::chrono::minutes(25) + std::chrono::seconds(1) + std::chrono::microseconds(123456);
  EXPECT_EQ(nom_du_dossier_d_execution(t, "print(1)"), "20260315_142501_123456_d287bb7f");
}

}  // namespace
}  // namespace orvalin::tools
