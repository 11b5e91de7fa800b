// Child processes started with their merged output on a pipe, their own folder,
// environment and limits, and the run jobs that end them with everything they
// left behind.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <fstream>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.hpp"
#include "support/attente.hpp"
#include "support/capture_du_journal.hpp"
#include "support/dossier_temporaire.hpp"

namespace orvalin::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Everything the child writes until it closes its end of the pipe.
std::string lire_jusqu_a_la_fin(int fd) {
  std::string texte;
  char tampon[4096];
  for (;;) {
    const ssize_t lu = ::read(fd, tampon, sizeof tampon);
    if (lu > 0) {
      texte.append(tampon, static_cast<std::size_t>(lu));
    } else if (lu == 0 || errno != EINTR) {
      return texte;
    }
  }
}

// The first line the child writes, the pipe left open by what it started.
std::string lire_une_ligne(int fd) {
  std::string ligne;
  char c = 0;
  while (::read(fd, &c, 1) == 1 && c != '\n') ligne += c;
  return ligne;
}

std::shared_ptr<ProcessusEnfant> demarrer_sh(const std::string& script, OptionsProcessus options = {}) {
  return std::make_shared<ProcessusEnfant>(ProcessusEnfant::demarrer({"/bin/sh", "-c", script}, options));
}

// True once no process has that pid (a zombie counts as still there).
bool disparu(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

TEST(ProcessusEnTube, sortie_et_erreur_fusionnees_dans_le_dossier_et_l_environnement_donnes) {
  tests::DossierTemporaire d;
  ::setenv("ORVALIN_SECRET_DU_RUNTIME", "s3cr3t", 1);
  auto p = ProcessusEnfant::demarrer(
      {"/bin/sh", "-c", "echo sortie; echo erreur >&2; pwd; echo \"[$ORVALIN_SECRET_DU_RUNTIME][$A]\"; exit 3"},
      {.sortie_en_tube = true, .dossier = d.chemin(), .environnement = std::vector<std::string>{"A=b c"}});
  ::unsetenv("ORVALIN_SECRET_DU_RUNTIME");
  ASSERT_GE(p.sortie(), 0);
  EXPECT_EQ(lire_jusqu_a_la_fin(p.sortie()), "sortie\nerreur\n" + d.chemin().string() + "\n[][b c]\n");
  EXPECT_EQ(p.attendre(tests::DELAI_DE_BLOCAGE), 3);
}

TEST(ProcessusEnTube, un_dossier_absent_est_une_erreur_au_demarrage) {
  tests::DossierTemporaire d;
  EXPECT_THROW((void)ProcessusEnfant::demarrer({"/bin/true"}, {.dossier = d / "absent"}), std::system_error);
}

TEST(ProcessusEnTube, les_limites_bornent_le_fichier_ecrit) {
  tests::DossierTemporaire d;
  auto p = ProcessusEnfant::demarrer({"/bin/sh", "-c", "head -c 100000 /dev/zero > gros"},
                                     {.dossier = d.chemin(), .limites = {{RLIMIT_FSIZE, 4096}}});
  const auto code = p.attendre(tests::DELAI_DE_BLOCAGE);
  ASSERT_TRUE(code.has_value());
  EXPECT_NE(*code, 0);
  EXPECT_EQ(fs::file_size(d / "gros"), 4096u);
}

TEST(ProcessusEnTube, un_descripteur_transmis_reste_ouvert_les_autres_non) {
  int transmis[2], garde[2];
  ASSERT_EQ(::pipe2(transmis, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(garde, O_CLOEXEC), 0);
  const std::string script = "echo vu >&" + std::to_string(transmis[1]) + "; echo fuite >&" +
                             std::to_string(garde[1]) + " 2>/dev/null; exit 0";
  auto p = ProcessusEnfant::demarrer({"/bin/sh", "-c", script}, {.transmis = {transmis[1]}});
  ::close(transmis[1]);
  ::close(garde[1]);
  EXPECT_EQ(lire_jusqu_a_la_fin(transmis[0]), "vu\n");
  EXPECT_EQ(lire_jusqu_a_la_fin(garde[0]), "");
  EXPECT_EQ(p.attendre(tests::DELAI_DE_BLOCAGE), 0);
  ::close(transmis[0]);
  ::close(garde[0]);
}

// The child reads a line on its descriptor 3 and answers on its descriptor 4,
// whatever numbers the two ends carry in the runtime: anywhere, or each on the
// other's target number (a naive dup2 order would give the child one end twice).
TEST(ProcessusEnTube, des_descripteurs_renumerotes_arrivent_sous_leurs_numeros) {
  struct Cas {
    const char* nom;
    int place_de_la_lecture;   // the runtime's number of the child's input end, -1: where pipe2 put it
    int place_de_l_ecriture;   // likewise for its output end
  };
  const Cas cas[] = {
      {"où qu'ils soient", -1, -1},
      {"croisés", 4, 3},
      {"hauts et croisés avec leurs cibles", 40, 41},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    int entree[2], sortie[2];
    ASSERT_EQ(::pipe2(entree, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(sortie, O_CLOEXEC), 0);
    // Puts an end at a chosen number; whatever the test process held there is kept aside and restored.
    std::vector<std::pair<int, int>> mis_de_cote;
    auto placer = [&](int& fd, int numero) {
      if (numero < 0) return;
      const int ancien = ::fcntl(numero, F_DUPFD_CLOEXEC, 100);
      if (ancien >= 0) mis_de_cote.emplace_back(ancien, numero);
      ASSERT_EQ(::dup3(fd, numero, O_CLOEXEC), numero);
      ::close(fd);
      fd = numero;
    };
    // Every end first moves out of the way of the chosen numbers.
    for (int* fd : {&entree[0], &entree[1], &sortie[0], &sortie[1]}) {
      const int haut = ::fcntl(*fd, F_DUPFD_CLOEXEC, 200);
      ASSERT_GE(haut, 200);
      ::close(*fd);
      *fd = haut;
    }
    placer(entree[0], c.place_de_la_lecture);
    placer(sortie[1], c.place_de_l_ecriture);
    auto p = ProcessusEnfant::demarrer({"/bin/sh", "-c", "read -r l <&3 && echo \"reçu $l\" >&4"},
                                       {.renumerotes = {{entree[0], 3}, {sortie[1], 4}}});
    ::close(entree[0]);
    ::close(sortie[1]);
    for (const auto& [ancien, numero] : mis_de_cote) {
      ::dup3(ancien, numero, O_CLOEXEC);
      ::close(ancien);
    }
    ASSERT_EQ(::write(entree[1], "bonjour\n", 8), 8);
    ::close(entree[1]);
    EXPECT_EQ(lire_jusqu_a_la_fin(sortie[0]), "reçu bonjour\n");
    EXPECT_EQ(p.attendre(tests::DELAI_DE_BLOCAGE), 0);
    ::close(sortie[0]);
  }
}

TEST(ProcessusEnTube, une_nouvelle_session_est_menee_par_l_enfant) {
  // Field 6 of the stat line is the session, field 5 the group.
  auto p = ProcessusEnfant::demarrer({"/bin/sh", "-c", "read -r l < /proc/$$/stat; set -- $l; echo $5 $6"},
                                     {.sortie_en_tube = true, .nouvelle_session = true});
  const std::string attendu = std::to_string(p.pid()) + " " + std::to_string(p.pid()) + "\n";
  EXPECT_EQ(lire_jusqu_a_la_fin(p.sortie()), attendu);
  EXPECT_EQ(p.attendre(tests::DELAI_DE_BLOCAGE), 0);
}

// A run's job ends what its command left running in the background, after
// the command itself has exited.
// The stop predicate: a run stopped while it waits on its child, its pipes still
// open, or on its exit once they are closed, ends without a code and with its
// whole group killed; an empty or false predicate lets the run end normally.
TEST(ExecutionAvecArret, l_arret_tue_le_groupe_et_ne_donne_pas_de_code) {
  struct Cas {
    const char* nom;
    std::string fin;  // what the shell does once its grandchild runs
  };
  const Cas cas[] = {
      {"tubes ouverts", "wait"},
      {"tubes fermes", "exec >/dev/null 2>&1; wait"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    tests::DossierTemporaire dossier;
    const auto pret = dossier / "pret";
    const std::string script = "sleep 300 >/dev/null 2>&1 & echo $! > '" + (dossier / "pid").string() + "'; : > '" +
                               pret.string() + "'; " + c.fin;
    int regards = 0;
    const auto debut = std::chrono::steady_clock::now();
    const auto r = executer_avec_delai({"/bin/sh", "-c", script}, std::chrono::minutes(5), [&] {
      ++regards;
      return fs::exists(pret);
    });
    EXPECT_LT(std::chrono::steady_clock::now() - debut, tests::DELAI_DE_BLOCAGE);
    EXPECT_FALSE(r.code.has_value());
    EXPECT_GT(regards, 0);
    const pid_t petit_enfant = std::stoi(tests::lire_fichier(dossier / "pid"));
    EXPECT_TRUE(tests::sonder_jusqu_a([&] { return disparu(petit_enfant); }));
  }
}

TEST(ExecutionAvecArret, sans_arret_le_programme_finit_avec_son_code_et_ses_sorties) {
  const std::function<bool()> jamais = [] { return false; };
  for (const auto& arreter : {std::function<bool()>{}, jamais}) {
    const auto r = executer_avec_delai({"/bin/sh", "-c", "echo sortie; echo erreur >&2; exit 3"},
                                       std::chrono::seconds(30), arreter);
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.sortie, "sortie\n");
    EXPECT_EQ(r.erreur, "erreur\n");
  }
  // The time limit still holds under a predicate that never stops.
  const auto r = executer_avec_delai({"/bin/sleep", "300"}, std::chrono::milliseconds(200), jamais);
  EXPECT_FALSE(r.code.has_value());
}

// A standard input: written whole while the outputs are drained, whatever the
// child does first, then closed; a child that reads none of it still ends
// with its own code.
TEST(ExecutionAvecEntree, l_entree_arrive_entiere_sans_bloquer_ni_l_enfant_ni_l_appelant) {
  // More than any pipe holds, so that neither side can write it all at once.
  std::string entree(3 * 1024 * 1024, 'a');
  for (std::size_t i = 0; i < entree.size(); i += 97) entree[i] = static_cast<char>('0' + i % 10);
  struct Cas {
    const char* nom;
    std::string script;
    std::string_view donnee;
    int code;
    std::size_t sortie;  // bytes of standard output expected
  };
  const std::string taille = std::to_string(entree.size());
  const Cas cas[] = {
      {"lue puis rendue", "cat", entree, 0, entree.size()},
      // 2 MB written on both outputs before a byte is read.
      {"sorties d'abord", "head -c 1048576 /dev/zero; head -c 1048576 /dev/zero >&2; wc -c | tr -d ' '", entree, 0,
       1048576 + taille.size() + 1},
      {"jamais lue", "exit 4", entree, 4, 0},
      {"lue sorties fermees", "exec >/dev/null 2>&1; test \"$(wc -c)\" -eq " + taille, entree, 0, 0},
      {"vide", "test \"$(wc -c)\" -eq 0", "", 0, 0},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    const auto debut = std::chrono::steady_clock::now();
    const auto r = executer_avec_delai({"/bin/sh", "-c", c.script}, std::chrono::minutes(5), {}, c.donnee);
    EXPECT_LT(std::chrono::steady_clock::now() - debut, tests::DELAI_DE_BLOCAGE);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.sortie.size(), c.sortie);
  }
  const auto r = executer_avec_delai({"/bin/cat"}, std::chrono::minutes(5), {}, entree);
  EXPECT_TRUE(r.sortie == entree) << "the input comes back byte for byte";
}

// A child that never reads: the stop, or the time limit, ends the writing and
// the run, without a code.
TEST(ExecutionAvecEntree, un_enfant_qui_ne_lit_pas_finit_par_l_arret_ou_le_delai) {
  const std::string entree(3 * 1024 * 1024, 'x');
  tests::DossierTemporaire dossier;
  const auto pret = dossier / "pret";
  const std::string script = ": > '" + pret.string() + "'; exec tail -f /dev/null";
  const auto debut = std::chrono::steady_clock::now();
  const auto arretee = executer_avec_delai({"/bin/sh", "-c", script}, std::chrono::minutes(5),
                                           [&] { return fs::exists(pret); }, entree);
  EXPECT_LT(std::chrono::steady_clock::now() - debut, tests::DELAI_DE_BLOCAGE);
  EXPECT_FALSE(arretee.code.has_value());
  const auto hors_delai = executer_avec_delai({"/usr/bin/tail", "-f", "/dev/null"}, std::chrono::milliseconds(200), {}, entree);
  EXPECT_FALSE(hors_delai.code.has_value());
}

TEST(TravauxDesRuns, finir_termine_ce_qui_reste_apres_la_commande) {
  TravauxDesRuns travaux;
  auto p = demarrer_sh("sleep 600 & echo $!", {.sortie_en_tube = true});
  travaux.rattacher("r", p);
  const pid_t fond = std::stoi(lire_une_ligne(p->sortie()));
  ASSERT_EQ(p->attendre(tests::DELAI_DE_BLOCAGE), 0);
  EXPECT_FALSE(disparu(fond));
  travaux.finir("r");
  EXPECT_TRUE(disparu(fond)) << "reaped by the job, not left a zombie";
  EXPECT_EQ(travaux.taille("r"), 0u);
}

TEST(TravauxDesRuns, finir_une_run_termine_ses_runs_derivees_seulement) {
  struct Cas {
    std::string run;
    bool fini;
  };
  const std::vector<Cas> cas{{"r", true},    {"r-1", true},  {"r-1-2", true}, {"r1", false},
                             {"r+x", false}, {"q-r", false}, {"r-", true}};
  TravauxDesRuns travaux;
  std::vector<std::shared_ptr<ProcessusEnfant>> processus;
  for (const auto& c : cas) {
    processus.push_back(demarrer_sh("exec sleep 600"));
    travaux.rattacher(c.run, processus.back());
  }
  travaux.finir("r");
  for (std::size_t i = 0; i < cas.size(); ++i) {
    EXPECT_EQ(processus[i]->vivant(), !cas[i].fini) << cas[i].run;
    EXPECT_EQ(travaux.taille(cas[i].run), cas[i].fini ? 0u : 1u) << cas[i].run;
  }
}

TEST(TravauxDesRuns, sans_processus_finir_ne_fait_rien_et_un_processus_etranger_reste_hors_du_job) {
  TravauxDesRuns travaux;
  EXPECT_NO_THROW(travaux.finir("jamais"));
  soutien::CaptureDuJournal journal;
  auto vide = demarrer_sh("exit 0");
  auto deplace = std::make_shared<ProcessusEnfant>(std::move(*vide));
  travaux.rattacher("r", vide);  // moved from: no process behind it any more
  travaux.rattacher("r", nullptr);
  EXPECT_EQ(travaux.taille("r"), 0u);
  EXPECT_EQ(journal.combien_contiennent("hors du job de la run"), 2u);
}

TEST(TravauxDesRuns, deux_premiers_processus_d_une_run_partagent_son_job) {
  TravauxDesRuns travaux;
  std::latch depart(2);
  std::vector<std::shared_ptr<ProcessusEnfant>> p{demarrer_sh("exec sleep 600"), demarrer_sh("exec sleep 600")};
  std::vector<std::jthread> fils;
  for (int i = 0; i < 2; ++i)
    fils.emplace_back([&, i] {
      depart.arrive_and_wait();
      travaux.rattacher("r", p[static_cast<std::size_t>(i)]);
    });
  fils.clear();
  EXPECT_EQ(travaux.taille("r"), 2u);
  travaux.finir("r");
  EXPECT_FALSE(p[0]->vivant());
  EXPECT_FALSE(p[1]->vivant());
}

// --- Standard input fed through a pipe, error output captured -------------------

std::vector<std::uint8_t> motif(std::size_t n) {
  std::vector<std::uint8_t> octets(n);
  for (std::size_t i = 0; i < n; ++i) octets[i] = static_cast<std::uint8_t>((i * 7 + i / 4096) & 0xff);
  return octets;
}

bool sigpipe_en_attente() {
  sigset_t en_attente;
  sigemptyset(&en_attente);
  ::sigpending(&en_attente);
  return sigismember(&en_attente, SIGPIPE) == 1;
}

// Several pipes' worth of input reach the child whole and in order, the pipe
// is enlarged, and closing it ends the child's input. The child first fills
// its error pipe many times over: drained while the input is written, it never
// blocks there, and the end of what it said is kept.
TEST(EntreeEnTube, l_enfant_lit_tout_pendant_que_son_erreur_est_videe) {
  tests::DossierTemporaire d;
  const auto recu = d / "recu";
  const std::string script = "head -c 300000 /dev/zero | tr '\\0' e >&2; cat > '" + recu.string() +
                             "'; echo fin de l\\'enfant >&2; exit 2";
  auto p = ProcessusEnfant::demarrer({"/bin/sh", "-c", script}, {.entree_en_tube = true, .erreur_capturee = true});
  ASSERT_GE(p.entree(), 0);
  EXPECT_GE(::fcntl(p.entree(), F_GETPIPE_SZ), TAILLE_DE_L_ENTREE);
  const auto octets = motif(5 * static_cast<std::size_t>(TAILLE_DE_L_ENTREE) + 123);
  int regards = 0;
  const auto arreter = [&] {
    ++regards;
    return false;
  };
  // Written in three pieces, as frames would be.
  const std::size_t tiers = octets.size() / 3;
  for (std::size_t debut = 0; debut < octets.size(); debut += tiers) {
    const auto morceau = std::span(octets).subspan(debut, std::min(tiers, octets.size() - debut));
    ASSERT_EQ(p.ecrire(morceau, arreter, tests::DELAI_DE_BLOCAGE), Ecriture::faite);
  }
  EXPECT_GT(regards, 0) << "the error pipe filled before the child read anything: the write had to wait";
  p.fermer_l_entree();
  EXPECT_EQ(p.entree(), -1);
  EXPECT_EQ(p.attendre(tests::DELAI_DE_BLOCAGE), 2);
  const std::string lu = tests::lire_fichier(recu);
  EXPECT_TRUE(lu.size() == octets.size() && std::equal(octets.begin(), octets.end(), lu.begin(),
                                                        [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
  const std::string erreur = p.erreur();
  EXPECT_EQ(erreur.size(), ERREUR_GARDEE);
  EXPECT_THAT(erreur, ::testing::EndsWith("eeefin de l'enfant\n"));
  EXPECT_THROW(p.ecrire(octets, {}, tests::DELAI_DE_BLOCAGE), std::system_error) << "input closed";
}

// A child that stops reading: a write into its full pipe ends with the stop,
// with the child's exit or closed input (no SIGPIPE reaches the test
// program, which does not ignore it), or after the delay without progress.
TEST(EntreeEnTube, une_ecriture_bloquee_finit_par_l_arret_la_sortie_ou_le_delai) {
  struct Cas {
    const char* nom;
    std::string script;
    bool arret;
    std::chrono::milliseconds sans_progres;
    Ecriture attendue;
  };
  const Cas cas[] = {
      {"arrêt demandé", "exec sleep 300", true, tests::DELAI_DE_BLOCAGE, Ecriture::arretee},
      {"l'enfant sort", "read -r l; echo \"lu $l\" >&2; exit 1", false, tests::DELAI_DE_BLOCAGE, Ecriture::fermee},
      {"entrée fermée, enfant vivant", "read -r l; exec 0<&-; exec sleep 300", false, tests::DELAI_DE_BLOCAGE,
       Ecriture::fermee},
      {"plus rien de lu", "exec sleep 300", false, std::chrono::milliseconds(300), Ecriture::bloquee},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    auto p = ProcessusEnfant::demarrer({"/bin/sh", "-c", c.script}, {.entree_en_tube = true, .erreur_capturee = true});
    auto octets = motif(4 * static_cast<std::size_t>(TAILLE_DE_L_ENTREE));
    octets[10] = '\n';
    const auto debut = std::chrono::steady_clock::now();
    EXPECT_EQ(p.ecrire(octets, [&] { return c.arret; }, c.sans_progres), c.attendue);
    EXPECT_LT(std::chrono::steady_clock::now() - debut, tests::DELAI_DE_BLOCAGE);
    EXPECT_FALSE(sigpipe_en_attente());
    if (c.attendue == Ecriture::fermee && std::string(c.nom) == "l'enfant sort") {
      EXPECT_EQ(p.attendre(tests::DELAI_DE_BLOCAGE), 1);
      EXPECT_THAT(p.erreur(), HasSubstr("lu "));
    }
  }
}

TEST(EntreeEnTube, sans_tube_l_ecriture_est_refusee_et_les_deux_captures_s_excluent) {
  auto p = ProcessusEnfant::demarrer({"/bin/sh", "-c", "exit 0"});
  EXPECT_EQ(p.entree(), -1);
  EXPECT_EQ(p.erreur(), "");
  EXPECT_THROW(p.ecrire(motif(10), {}, tests::DELAI_DE_BLOCAGE), std::system_error);
  EXPECT_THROW((void)ProcessusEnfant::demarrer({"/bin/true"}, {.sortie_en_tube = true, .erreur_capturee = true}),
               std::system_error);
}

}  // namespace
}  // namespace orvalin::platform

namespace orvalin::platform {
namespace {

// A command's group is empty from its making until its child joins: another
// command starting meanwhile, in this runtime or another, must leave it be.
// A group still busy when its command ended goes at a later sweep, once empty.
TEST(GroupesDeProcessus, un_groupe_en_preparation_survit_au_balayage_et_un_reste_part_une_fois_vide) {
  auto premier = GroupeDeProcessus::creer(16, 64ull << 20);
  if (!premier) GTEST_SKIP() << "aucune hiérarchie de groupes inscriptible ici (il faut root ou une délégation)";
  const auto entrees = premier->entrees();
  ASSERT_FALSE(entrees.empty());
  auto second = GroupeDeProcessus::creer(16, 64ull << 20);
  ASSERT_TRUE(second);
  for (const auto& e : entrees) EXPECT_TRUE(fs::exists(e)) << e;

  // A child kept in the first group past its end leaves the group behind.
  const pid_t enfant = ::fork();
  ASSERT_GE(enfant, 0);
  if (enfant == 0) {
    ::pause();
    ::_exit(0);
  }
  for (const auto& e : entrees) {
    std::ofstream flux(e);
    flux << enfant;
    flux.flush();
    ASSERT_TRUE(flux) << e;
  }
  premier.reset();
  for (const auto& e : entrees) EXPECT_TRUE(fs::exists(e.parent_path())) << "groupe occupé gardé : " << e;
  ::kill(enfant, SIGKILL);
  int statut = 0;
  while (::waitpid(enfant, &statut, 0) < 0 && errno == EINTR) {
  }
  // The kernel empties the group once the child is reaped; the next group made sweeps it.
  ASSERT_TRUE(tests::sonder_jusqu_a([&] {
    std::ifstream procs(entrees.front());
    return procs.peek() == std::ifstream::traits_type::eof();
  }));
  const auto troisieme = GroupeDeProcessus::creer(16, 64ull << 20);
  ASSERT_TRUE(troisieme);
  for (const auto& e : entrees) EXPECT_FALSE(fs::exists(e.parent_path())) << "reste balayé : " << e;
  for (const auto& e : second->entrees()) EXPECT_TRUE(fs::exists(e)) << e;
}

}  // namespace
}  // namespace orvalin::platform
