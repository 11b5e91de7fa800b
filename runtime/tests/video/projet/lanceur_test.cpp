// The launcher of the project tools against real `node` processes: exit code,
// merged output, working folder, environment and input; the time-out and the
// conversation's stop end the process group at once; a talkative process
// keeps only the end of its output in memory; the run's end stops what it
// still runs. Then the failure tail the tools show.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/dossier_temporaire.hpp"
#include "video/video.hpp"

namespace {

namespace fs = std::filesystem;
namespace projet = orvalin::video::adapters::projet;
using orvalin::tests::DossierTemporaire;
using orvalin::tests::lire_fichier;
using Horloge = std::chrono::steady_clock;

// Only tells a return from a hang on a loaded machine.
constexpr std::chrono::seconds BORNE{20};

std::vector<std::string> node(const std::string& script) { return {"/usr/bin/node", "-e", script}; }

bool vivant(pid_t pid) { return ::kill(pid, 0) == 0; }

TEST(LanceurDeNode, rend_le_code_et_la_sortie_fusionnee_du_dossier_donne) {
  DossierTemporaire d;
  projet::LanceurDeNode lanceur;
  const auto issue = lanceur.lancer(
      node("process.stdout.write(process.cwd() + '|CI=' + process.env.CI + '|entree=' + "
           "require('fs').readFileSync(0).length + '|'); process.stderr.write('\\u00e9t\\u00e9 \\xff'); "
           "process.exit(3)"),
      d.chemin(), 30, "r1");
  EXPECT_EQ(issue.code, 3);
  EXPECT_EQ(issue.sortie, d.chemin().string() + "|CI=1|entree=0|été ÿ");
}

TEST(LanceurDeNode, remplace_les_octets_qui_ne_se_lisent_pas) {
  DossierTemporaire d;
  projet::LanceurDeNode lanceur;
  const auto issue =
      lanceur.lancer(node("process.stdout.write(Buffer.from([0x61, 0xff, 0x62]))"), d.chemin(), 30, "r1");
  EXPECT_EQ(issue.code, 0);
  EXPECT_EQ(issue.sortie, "a\xEF\xBF\xBD" "b");
}

TEST(LanceurDeNode, un_processus_au_dela_du_delai_est_tue_avec_le_code_124) {
  DossierTemporaire d;
  projet::LanceurDeNode lanceur;
  const auto debut = Horloge::now();
  const auto issue = lanceur.lancer(
      node("require('fs').writeFileSync('pid', String(process.pid)); console.log('avant'); "
           "setInterval(() => {}, 1 << 30)"),
      d.chemin(), 1, "r1");
  EXPECT_LT(Horloge::now() - debut, BORNE);
  EXPECT_EQ(issue.code, 124);
  EXPECT_EQ(issue.sortie, "arrêté : délai de 1 s dépassé");
  EXPECT_FALSE(vivant(std::stoi(lire_fichier(d / "pid"))));
}

TEST(LanceurDeNode, l_arret_de_la_conversation_finit_le_groupe_aussitot) {
  DossierTemporaire d;
  projet::LanceurDeNode lanceur;
  // The stand-in starts a child of its own, then hangs; the stop is read once
  // both are running.
  const fs::path enfant = d / "enfant";
  const auto arreter = [&] { return fs::exists(enfant); };
  const auto debut = Horloge::now();
  const auto issue = lanceur.lancer(
      node("const c = require('child_process').spawn('tail', ['-f', '/dev/null'], {stdio: 'ignore'}); "
           "require('fs').writeFileSync('pids', process.pid + ' ' + c.pid); "
           "require('fs').renameSync('pids', 'enfant'); setInterval(() => {}, 1 << 30)"),
      d.chemin(), 600, "r1", arreter);
  EXPECT_LT(Horloge::now() - debut, BORNE);
  EXPECT_EQ(issue.code, 130);
  EXPECT_EQ(issue.sortie, "arrêté : la conversation a été arrêtée");
  const std::string pids = lire_fichier(enfant);
  const pid_t parent = std::stoi(pids.substr(0, pids.find(' ')));
  const pid_t fils = std::stoi(pids.substr(pids.find(' ') + 1));
  EXPECT_FALSE(vivant(parent));
  // The child is the runtime's to reap once its parent is gone: ended, it
  // is at most a zombie, which signal 0 still reaches; its state tells.
  const std::string etat = lire_fichier("/proc/" + std::to_string(fils) + "/stat");
  EXPECT_TRUE(etat.empty() || etat.find(") Z") != std::string::npos) << etat;
}

TEST(LanceurDeNode, une_sortie_de_plusieurs_mega_octets_n_en_garde_que_la_fin) {
  DossierTemporaire d;
  projet::LanceurDeNode lanceur;
  // 8 MiB of lines, then the error at the end.
  const auto issue = lanceur.lancer(
      node("const l = 'x'.repeat(1023) + '\\n'; for (let i = 0; i < 8192; ++i) process.stdout.write(l); "
           "process.stdout.write('Error: la fin'); process.exitCode = 1"),
      d.chemin(), 60, "r1");
  EXPECT_EQ(issue.code, 1);
  EXPECT_LE(issue.sortie.size(), projet::SORTIE_GARDEE);
  EXPECT_GT(issue.sortie.size(), projet::SORTIE_GARDEE - 1024);
  EXPECT_TRUE(issue.sortie.ends_with("xxx\nError: la fin"));
  EXPECT_EQ(projet::queue(issue.sortie).size(), projet::SORTIE_MAX + std::string("…").size());
}

TEST(LanceurDeNode, la_fin_du_run_arrete_ce_qu_il_lance_encore) {
  DossierTemporaire d;
  auto lanceur = std::make_shared<projet::LanceurDeNode>();
  auto en_cours = std::async(std::launch::async, [&] {
    return lanceur->lancer(node("require('fs').writeFileSync('parti', ''); setInterval(() => {}, 1 << 30)"),
                           d.chemin(), 600, "r1");
  });
  // The derived run of a sub-agent ends with its parent; another run does not.
  auto autre = std::async(std::launch::async, [&] {
    return lanceur->lancer(node("const fs = require('fs'); setInterval(() => { if (fs.existsSync('r1_fini')) "
                                "{ console.log('fini'); process.exit(0); } }, 20)"),
                           d.chemin(), 600, "r2");
  });
  const auto echeance = Horloge::now() + BORNE;
  while (!fs::exists(d / "parti") && Horloge::now() < echeance) std::this_thread::yield();
  ASSERT_TRUE(fs::exists(d / "parti"));
  lanceur->finir("r1");
  ASSERT_EQ(en_cours.wait_for(BORNE), std::future_status::ready);
  EXPECT_NE(en_cours.get().code, 0);
  orvalin::tests::ecrire_fichier(d / "r1_fini", "");
  ASSERT_EQ(autre.wait_for(BORNE), std::future_status::ready);
  const auto issue = autre.get();
  EXPECT_EQ(issue.code, 0);
  EXPECT_EQ(issue.sortie, "fini\n");
}

TEST(LanceurDeNode, un_programme_qui_ne_demarre_pas_rend_un_echec) {
  DossierTemporaire d;
  projet::LanceurDeNode lanceur;
  const auto issue = lanceur.lancer({(d / "absent").string()}, d.chemin(), 30, "r1");
  EXPECT_EQ(issue.code, 127);
  EXPECT_NE(issue.sortie.find("absent"), std::string::npos);
}

TEST(Queue, garde_ce_qui_dit_l_erreur) {
  struct Cas {
    std::string sortie;
    std::string queue;
  };
  const std::vector<Cas> cas{
      {"\x1b[31mError: boom\x1b[39m", "Error: boom"},
      {"  \n\x1b[1;33mattention\x1b[0m\n    at f (/a.tsx:1:2)\n\tat g\nError: x\n\n", "attention\nError: x"},
      {"Bundling 40%\n  Rendering frames 3/9\nRendered 9/9\nCopying public dir\nRendu : fini", "Rendu : fini"},
      {"attendre les images\nRenderedness\r\nfin\r\n", "attendre les images\nRenderedness\nfin"},
      {"", ""},
  };
  for (const auto& c : cas) EXPECT_EQ(projet::queue(c.sortie), c.queue) << c.sortie;
}

TEST(Queue, coupe_au_debut_en_caracteres) {
  const std::string longue = std::string(3000, 'a') + std::string(1500, 'b') + "é" + std::string(999, 'c');
  const std::string q = projet::queue(longue);
  EXPECT_EQ(q, "…" + std::string(1500, 'a') + std::string(1500, 'b') + "é" + std::string(999, 'c'));
  EXPECT_EQ(projet::queue(std::string(4000, 'z')), std::string(4000, 'z'));
}

}  // namespace
