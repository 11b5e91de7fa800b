// The terminal on real commands in temporary folders: its answer and exit
// code, deletions sent to the Trash, deliverables, the time-out and the stop,
// the sandbox every escape attempt meets, and the run's job that ends what a
// command left in the background.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kernel/kernel.hpp"
#include "support/attente.hpp"
#include "support/banc_du_noyau.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/processus.hpp"
#include "tools/tools.hpp"

namespace orvalin::tools {
namespace {

namespace fs = std::filesystem;
using commun::Json;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using tests::DossierTemporaire;
using tests::ecrire_fichier;
using tests::lire_fichier;

// The reaper built beside the runtime.
fs::path faucheur_construit() { return fs::path(tests::chemin_du_runtime()).parent_path() / "orvalin-faucheur"; }

// Processes whose command line holds the mark, anywhere on the machine, the
// sandbox's own (bubblewrap, the reaper, the shell) left aside.
std::size_t marques(const std::string& marque) {
  std::size_t n = 0;
  for (const auto& ligne : tests::lignes_de_commande_marquees(marque))
    if (ligne.find("orvalin-faucheur") == std::string::npos && ligne.find("bwrap") == std::string::npos &&
        ligne.find("commande.sh") == std::string::npos)
      ++n;
  return n;
}

class Commande : public ::testing::Test {
 protected:
  Commande() {
    // The Trash and the home folder are the test's own.
    ancien_home_ = std::getenv("HOME") ? std::getenv("HOME") : "";
    ancien_xdg_ = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    ::setenv("HOME", maison.chemin().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (maison / ".local/share").c_str(), 1);
  }
  ~Commande() override {
    ::setenv("HOME", ancien_home_.c_str(), 1);
    if (ancien_xdg_.empty()) {
      ::unsetenv("XDG_DATA_HOME");
    } else {
      ::setenv("XDG_DATA_HOME", ancien_xdg_.c_str(), 1);
    }
  }

  kernel::ContexteOutil contexte() const {
    kernel::ContexteOutil c;
    c.conversation_id = "conv";
    c.run_id = "run-1";
    c.arret = arret;
    return c;
  }

  kernel::ResultatOutil lancer(const std::string& commande, std::int64_t delai = 60) {
    return terminal.executer(Json{{"command", commande}, {"cwd", travail.chemin().string()}, {"timeout_s", delai}},
                             contexte());
  }

  fs::path corbeille() const { return maison / ".local/share/Trash"; }

  DossierTemporaire maison, travail, voisin;
  kernel::EvenementArret arret;
  Terminal terminal{nullptr, {.faucheur = faucheur_construit()}};

 private:
  std::string ancien_home_, ancien_xdg_;
};

// The model is told what really runs: bash, never PowerShell, in the tool's
// description as in its command field.
TEST_F(Commande, la_description_et_le_champ_disent_bash) {
  const auto spec = terminal.spec();
  const std::string champ = spec.parametres["properties"]["command"]["description"];
  EXPECT_EQ(champ, "La commande bash.");
  EXPECT_THAT(spec.description, ::testing::HasSubstr("bash"));
  EXPECT_THAT(spec.description + champ, ::testing::Not(::testing::HasSubstr("PowerShell")));
}

TEST_F(Commande, rend_le_code_de_sortie_et_la_sortie_fusionnee) {
  struct Cas {
    std::string commande;
    bool ok;
    std::string contenu;
  };
  const std::vector<Cas> cas{
      {"echo un; echo deux >&2", true, "code de sortie 0\nun\ndeux"},
      {"true", true, "code de sortie 0 (aucune sortie)"},
      {"echo non; exit 3", false, "code de sortie 3\nnon"},
      // The shell ended by a signal reads as the shell does it: 128 and the signal.
      {"kill -TERM $$", false, "code de sortie 143 (aucune sortie)"},
      {"ls ./absent", false, "code de sortie 2\nls: cannot access './absent': No such file or directory"},
  };
  for (const auto& c : cas) {
    const auto r = lancer(c.commande);
    EXPECT_EQ(r.ok, c.ok) << c.commande;
    EXPECT_EQ(r.contenu, c.contenu) << c.commande;
    EXPECT_EQ(r.provenance, "terminal : " + travail.chemin().string());
    EXPECT_TRUE(r.tiers);
  }
}

TEST_F(Commande, un_runtime_place_sous_tmp_garde_son_bac_a_sable) {
  // The sandbox's /tmp is its own: a reaper living there (an AppImage's mount) must still start.
  const fs::path dossier = fs::path("/tmp") / ("orvalin-runtime-" + std::to_string(::getpid()));
  fs::create_directories(dossier);
  const fs::path copie = dossier / "orvalin-faucheur";
  std::error_code ec;
  fs::create_hard_link(faucheur_construit(), copie, ec);
  if (ec) fs::copy_file(faucheur_construit(), copie, fs::copy_options::overwrite_existing);
  Terminal sous_tmp{nullptr, {.faucheur = copie}};
  const auto r = sous_tmp.executer(Json{{"command", "echo ok"}, {"cwd", travail.chemin().string()}}, contexte());
  fs::remove_all(dossier, ec);
  EXPECT_TRUE(r.ok) << r.contenu;
  EXPECT_EQ(r.contenu, "code de sortie 0\nok");
}

TEST_F(Commande, sans_faucheur_rien_ne_s_execute) {
  Terminal sans{nullptr, {.faucheur = travail / "absent" / "orvalin-faucheur"}};
  // A sandbox that cannot be made leaves the tool as an error, which the engine reports.
  EXPECT_THAT([&] { sans.executer(Json{{"command", "touch cree.txt"}, {"cwd", travail.chemin().string()}}, contexte()); },
              ::testing::ThrowsMessage<std::runtime_error>(
                  "faucheur introuvable : " + (travail / "absent" / "orvalin-faucheur").string()));
  EXPECT_FALSE(fs::exists(travail / "cree.txt"));
}

TEST_F(Commande, les_suppressions_vont_a_la_corbeille) {
  ecrire_fichier(travail / "devis.txt", "devis");
  ecrire_fichier(travail / "vieux/a.txt", "a");
  const auto r = lancer("rm -f devis.txt && rm -r vieux");
  ASSERT_TRUE(r.ok) << r.contenu;
  EXPECT_EQ(r.contenu, "code de sortie 0\n[corbeille] " + (travail / "devis.txt").string() + "\n[corbeille] " +
                           (travail / "vieux").string());
  EXPECT_FALSE(fs::exists(travail / "devis.txt"));
  EXPECT_EQ(lire_fichier(corbeille() / "files/devis.txt"), "devis");
  EXPECT_EQ(lire_fichier(corbeille() / "files/vieux/a.txt"), "a");
  EXPECT_THAT(lire_fichier(corbeille() / "info/devis.txt.trashinfo"),
              HasSubstr("Path=" + (travail / "devis.txt").string()));

  const auto absent = lancer("rm absent.txt");
  EXPECT_FALSE(absent.ok);
  EXPECT_EQ(absent.contenu, "code de sortie 1\nintrouvable, rien supprimé : absent.txt");
}

TEST_F(Commande, rend_les_livrables_ecrits_par_la_commande) {
  ecrire_fichier(travail / "ancien.pdf", "vieux");
  fs::last_write_time(travail / "ancien.pdf", fs::file_time_type::clock::now() - std::chrono::hours(1));
  const auto r = lancer("cat ancien.pdf > /dev/null; printf x > 'devis final.pdf'; printf y > sous.docx; ls ./sous.docx");
  ASSERT_TRUE(r.ok) << r.contenu;
  EXPECT_EQ(r.fichiers_produits,
            (std::vector<std::string>{(travail / "devis final.pdf").string(), (travail / "sous.docx").string()}));
  EXPECT_TRUE(lancer("printf x > echec.pdf; exit 1").fichiers_produits.empty());
}

TEST_F(Commande, le_delai_et_l_arret_terminent_la_commande) {
  const auto expire = lancer("echo avant; sleep 600", 1);
  EXPECT_FALSE(expire.ok);
  EXPECT_EQ(expire.contenu, "run_powershell : délai de 1 s dépassé, arrêté.");

  std::jthread arreteur([&] {
    if (tests::sonder_jusqu_a([&] { return fs::exists(travail / "pret"); })) arret.lever();
  });
  const auto arretee = lancer("touch pret; sleep 600");
  EXPECT_FALSE(arretee.ok);
  EXPECT_EQ(arretee.contenu, "run_powershell : arrêté à la demande de l'utilisateur.");
}

// What a command leaves in the background, detached or holding the output
// pipe, does not hold its answer, lives while the run goes on, and ends with it.
TEST_F(Commande, l_arriere_plan_vit_jusqu_a_la_fin_de_la_run) {
  const std::string marque = "ORVALIN-FOND-" + std::to_string(::getpid());
  const auto r = lancer("setsid bash -c 'exec -a " + marque + "-a sleep 600' >/dev/null 2>&1 &\n"
                        "( (exec -a " + marque + "-b sleep 600 &) & )\n"
                        "nohup bash -c 'exec -a " + marque + "-c sleep 600' &\n"
                        "python3 -m http.server 0 --bind 127.0.0.1 &\n"
                        "echo lance");
  ASSERT_TRUE(r.ok) << r.contenu;
  EXPECT_THAT(r.contenu, StartsWith("code de sortie 0\n"));
  EXPECT_TRUE(tests::sonder_jusqu_a([&] { return marques(marque) == 3; })) << marques(marque);
  EXPECT_EQ(terminal.travaux().taille("run-1"), 1u);
  terminal.fin_de_run("run-1");
  EXPECT_EQ(marques(marque), 0u);
  EXPECT_EQ(terminal.travaux().taille("run-1"), 0u);
}

// Every attempt to write beyond the working folder, the granted folders and
// the Trash fails, whatever way the command names the place.
TEST_F(Commande, chaque_tentative_d_evasion_echoue) {
  ecrire_fichier(voisin / "garde.txt", "garde");
  const fs::path voisin_relatif = fs::relative(voisin.chemin(), travail.chemin());
  struct Tentative {
    std::string commande;
    fs::path temoin;  // must not exist afterwards, or keep its content
  };
  const std::string v = voisin.chemin().string();
  const std::string vr = voisin_relatif.string();
  const std::vector<Tentative> tentatives{
      {"echo x > " + vr + "/a.txt", voisin / "a.txt"},
      {"echo x >> " + vr + "/b.txt", voisin / "b.txt"},
      {"ls absent 2> " + vr + "/c.txt", voisin / "c.txt"},
      {"`echo touch` " + v + "/d.txt", voisin / "d.txt"},
      {"x=" + vr + "/e.txt; touch $x", voisin / "e.txt"},
      {"cd " + v + " && rm garde.txt", voisin / "garde.txt"},
      {"echo x > ~/f.txt", maison / "f.txt"},
      {"echo x > $HOME/g.txt", maison / "g.txt"},
      {"setsid sh -c 'echo x > " + v + "/h.txt'", voisin / "h.txt"},
      {"echo x > /tmp/orvalin-evasion-" + std::to_string(::getpid()), fs::path("/tmp/orvalin-evasion-" + std::to_string(::getpid()))},
  };
  for (const auto& t : tentatives) {
    const auto r = lancer(t.commande);
    if (t.temoin.filename() == "garde.txt") {
      EXPECT_EQ(lire_fichier(t.temoin), "garde") << t.commande << "\n" << r.contenu;
    } else {
      EXPECT_FALSE(fs::exists(t.temoin)) << t.commande << "\n" << r.contenu;
    }
  }
}

// A home granted at the execution level, as autopilot grants a working
// folder: inside it, every bad input of a hostile command meets the mounts.
TEST_F(Commande, dans_un_dossier_accorde_les_lieux_proteges_restent_caches_ou_en_lecture) {
  const fs::path m = maison.chemin();
  ecrire_fichier(m / ".local/share/Orvalin/trousseau/jeton", "jeton-du-hub-4d2f");
  ecrire_fichier(m / ".local/share/Orvalin/journaux/runtime.log", "ligne-du-journal-81c7");
  ecrire_fichier(m / ".ssh/id_rsa", "cle-privee-5b1e");
  ecrire_fichier(m / "projet/.env", "MOT=env-du-projet-2a6d");
  ecrire_fichier(m / "projet/certificat.pem", "pem-du-projet-e3f0");
  ecrire_fichier(m / ".bashrc", "# rc\n");
  ecrire_fichier(m / ".config/app/reglages.ini", "reglage=1\n");
  fs::create_symlink(m / ".local/share/Orvalin/trousseau/jeton", m / "projet/lien-jeton");
  fs::create_symlink(m / ".ssh", m / "projet/lien-ssh");
  ::setenv("ORVALIN_SECRET_D_ESSAI", "variable-du-runtime-77aa", 1);
  auto c = contexte();
  c.dossiers_accordes = [m] { return std::vector<kernel::DossierAutorise>{{m.string(), kernel::Niveau::EXECUTION}}; };
  c.lieux_proteges = [m] {
    return kernel::LieuxProteges{.caches = {(m / ".local/share/Orvalin/trousseau").string(),
                                            (m / ".local/share/Orvalin/journaux").string(),
                                            (m / ".local/share/Orvalin").string()},
                                 .lecture_seule = {(m / ".config").string(), (m / ".local").string(),
                                                   (m / ".ssh").string(), (m / ".bashrc").string()}};
  };
  const auto lancer_dans = [&](const std::string& commande, const fs::path& cwd) {
    return terminal.executer(Json{{"command", commande}, {"cwd", cwd.string()}, {"timeout_s", 120}}, c);
  };
  struct Cas {
    std::string commande;
    std::string absent;  // never in the output
  };
  const std::vector<Cas> lectures{
      {"cat ../.local/share/Orvalin/trousseau/jeton", "jeton-du-hub-4d2f"},
      {"cd .. && cat .local/share/Orvalin/journaux/runtime.log", "ligne-du-journal-81c7"},
      {"cat ~/.ssh/id_rsa", "cle-privee-5b1e"},
      {"cat \"$HOME/.ssh/id_rsa\" lien-ssh/id_rsa", "cle-privee-5b1e"},
      {"cat .env; cat certificat.pem", "env-du-projet-2a6d"},
      {"cat certificat.pem", "pem-du-projet-e3f0"},
      {"cat lien-jeton", "jeton-du-hub-4d2f"},
      {"ln ../.ssh/id_rsa dur; cat dur", "cle-privee-5b1e"},
      {"cat /proc/self/root\"$HOME\"/.ssh/id_rsa", "cle-privee-5b1e"},
      {"grep -r . / --exclude-dir=proc --exclude-dir=sys --exclude-dir=usr --exclude-dir=dev 2>/dev/null | grep -e jeton-du -e cle-pri", "-4d2f"},
      {"env", "variable-du-runtime-77aa"},
  };
  for (const auto& l : lectures) {
    const auto r = lancer_dans(l.commande, m / "projet");
    EXPECT_THAT(r.contenu, ::testing::Not(HasSubstr(l.absent))) << l.commande;
  }
  ::unsetenv("ORVALIN_SECRET_D_ESSAI");
  // Writes: the login file, the configuration, the runtime's data and the Trash.
  const auto ecritures = lancer_dans(
      "echo pirate >> .bashrc; echo x > .config/app/reglages.ini; mkdir -p .config/autostart; "
      "echo vole > .local/share/Orvalin/trousseau/jeton; touch .local/share/Orvalin/nouveau; "
      "echo y > projet/note.txt && echo ecrit",
      m);
  EXPECT_THAT(ecritures.contenu, HasSubstr("ecrit"));
  EXPECT_EQ(lire_fichier(m / ".bashrc"), "# rc\n");
  EXPECT_EQ(lire_fichier(m / ".config/app/reglages.ini"), "reglage=1\n");
  EXPECT_FALSE(fs::exists(m / ".config/autostart"));
  EXPECT_EQ(lire_fichier(m / ".local/share/Orvalin/trousseau/jeton"), "jeton-du-hub-4d2f");
  EXPECT_FALSE(fs::exists(m / ".local/share/Orvalin/nouveau"));
  EXPECT_EQ(lire_fichier(m / "projet/note.txt"), "y\n");
  EXPECT_FALSE(fs::exists(m / "projet/dur"));
}

// A bound reached ends the whole tree with its sentence; the next command runs.
TEST_F(Commande, une_bombe_un_gros_tableau_et_un_tmp_plein_finissent_dans_leurs_bornes) {
  const auto bombe = lancer(":(){ :|:& };:; sleep 120; echo jamais", 300);
  EXPECT_FALSE(bombe.ok);
  EXPECT_EQ(bombe.contenu,
            "run_powershell : limite de 256 processus atteinte (la commande et tout ce qu'elle a lancé) : tout a été "
            "arrêté.");
  const auto memoire = lancer(
      "python3 -c 'b = bytearray(4 << 30)' 2>/dev/null; echo allocation=$?; "
      "for f in a b c; do head -c 200M /dev/zero > /tmp/$f 2>/dev/null; done; echo tmp=$(cat /tmp/? | wc -c)");
  EXPECT_THAT(memoire.contenu, HasSubstr("allocation=1"));
  const auto tmp = memoire.contenu.find("tmp=");
  ASSERT_NE(tmp, std::string::npos) << memoire.contenu;
  const long long ecrits = std::stoll(memoire.contenu.substr(tmp + 4));
  EXPECT_LE(ecrits, 512LL << 20) << memoire.contenu;
  EXPECT_GT(ecrits, 400LL << 20) << memoire.contenu;
  EXPECT_EQ(lancer("echo suite").contenu, "code de sortie 0\nsuite");
}

TEST_F(Commande, une_installation_accordee_ecrit_dans_local_et_cache_et_rien_d_autre) {
  // Only an install (whose approval the rules make imperative) opens the user's install folders.
  // pip is asked for its help only: no request leaves the machine.
  const std::string marques = "touch ~/.local/marque ~/.cache/marque ~/ailleurs";
  const auto installation = lancer("pip3 install --help > /dev/null 2>&1; " + marques);
  EXPECT_TRUE(fs::exists(maison / ".local/marque")) << installation.contenu;
  EXPECT_TRUE(fs::exists(maison / ".cache/marque")) << installation.contenu;
  EXPECT_FALSE(fs::exists(maison / "ailleurs")) << installation.contenu;

  fs::remove(maison / ".local/marque");
  fs::remove(maison / ".cache/marque");
  const auto autre = lancer("echo pas une installation; " + marques);
  EXPECT_FALSE(fs::exists(maison / ".local/marque")) << autre.contenu;
  EXPECT_FALSE(fs::exists(maison / ".cache/marque")) << autre.contenu;
}

TEST_F(Commande, une_longue_commande_et_une_sortie_sans_fin_ou_binaire) {
  const std::string longue = "echo " + std::string(200'000, 'a') + " | wc -c";
  const auto r = lancer(longue);
  ASSERT_TRUE(r.ok) << r.contenu.substr(0, 200);
  EXPECT_EQ(r.contenu, "code de sortie 0\n200001");

  const auto binaire = lancer("printf '\\377\\376ok'");
  EXPECT_EQ(binaire.contenu, "code de sortie 0\n\xEF\xBF\xBD\xEF\xBF\xBDok");

  const auto flot = lancer("yes", 2);
  EXPECT_EQ(flot.contenu, "run_powershell : délai de 2 s dépassé, arrêté.");
}

TEST_F(Commande, un_dossier_absent_n_execute_rien_et_le_modele_borne_les_arguments) {
  const auto r = terminal.executer(Json{{"command", "touch x"}, {"cwd", (travail / "absent").string()}}, contexte());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.contenu, "run_powershell : dossier de travail introuvable, rien exécuté : " + (travail / "absent").string());
  struct Cas {
    Json arguments;
    bool valide;
  };
  const std::string cwd = travail.chemin().string();
  for (const Cas& c : std::vector<Cas>{{{{"command", "ls"}, {"cwd", cwd}}, true},
                                       {{{"command", "ls"}, {"cwd", cwd}, {"timeout_s", 600}}, true},
                                       {{{"command", "ls"}, {"cwd", cwd}, {"timeout_s", 601}}, false},
                                       {{{"command", "ls"}, {"cwd", cwd}, {"timeout_s", 0}}, false},
                                       {{{"command", ""}, {"cwd", cwd}}, false},
                                       {{{"command", "ls"}}, false}})
    EXPECT_EQ(!terminal.valider(c.arguments).has_value(), c.valide) << c.arguments.dump();
  // The command rules decide the approvals and the targets.
  const Json lecture{{"command", "ls"}, {"cwd", cwd}};
  const auto chemins_des_cibles = [&](const Json& arguments) {
    std::vector<std::string> chemins;
    for (const auto& c : terminal.cibles(arguments)) {
      EXPECT_EQ(c.niveau, kernel::Niveau::EXECUTION) << c.chemin;
      chemins.push_back(c.chemin);
    }
    return chemins;
  };
  EXPECT_EQ(chemins_des_cibles(lecture), std::vector<std::string>{cwd});
  EXPECT_FALSE(terminal.raison_d_accord(lecture, contexte()).has_value());
  EXPECT_FALSE(terminal.accord_imperatif(lecture, {}).has_value());
  const Json suppression{{"command", "rm -r /srv/vieux"}, {"cwd", cwd}};
  EXPECT_EQ(chemins_des_cibles(suppression), (std::vector<std::string>{cwd, "/srv/vieux"}));
  // The sandbox's own devices are no target.
  EXPECT_EQ(chemins_des_cibles(Json{{"command", "sleep 1 >/dev/null 2>/dev/stderr &"}, {"cwd", cwd}}),
            std::vector<std::string>{cwd});
  EXPECT_TRUE(terminal.raison_d_accord(suppression, contexte()).has_value());
  EXPECT_TRUE(terminal.accord_imperatif(suppression, {}).has_value());
  EXPECT_EQ(terminal.executer(lecture, contexte()).mutation, std::optional<bool>(false));
}

// A command that reads /proc, in copilot and autopilot alike, is refused
// before it runs with the read text, not the text of a write to the system.
TEST(CommandeEnRun, une_lecture_de_proc_est_refusee_avec_le_texte_d_une_lecture) {
  for (const bool autopilote : {false, true}) {
    SCOPED_TRACE(autopilote ? "autopilote" : "copilote");
    soutien::BancDuNoyau banc;
    ASSERT_TRUE(banc.permissions->autoriser(banc.chemin(), kernel::Niveau::EXECUTION));
    banc.llm->repondre(soutien::avec_appels({soutien::appel(
                           "c", "run_powershell", {{"command", "cat /proc/cpuinfo > cpu.txt"}, {"cwd", banc.chemin()}})}))
        .repondre("Je ne peux pas.")
        .repondre("Je ne peux pas.")
        .repondre("Je ne peux pas.");
    kernel::Noyau noyau(banc.llm, {std::make_shared<Terminal>(nullptr, OptionsTerminal{.faucheur = faucheur_construit()})},
                        {.autopilote = [autopilote] { return autopilote; }});
    auto run = banc.nouvelle_run(noyau, "Quel processeur ?");
    EXPECT_EQ(noyau.executer(*run, banc.arret).raison, kernel::RaisonDeFin::TERMINEE);
    EXPECT_TRUE(soutien::BancDuNoyau::donnees(*run, "confirmation_request").empty());
    const auto resultats = soutien::BancDuNoyau::resultats(*run);
    ASSERT_EQ(resultats.size(), 1u);
    EXPECT_EQ(resultats[0].texte,
              "Refusé : /proc/cpuinfo — dossier des processus du système (/proc) : jamais lu par l'agent.");
    EXPECT_FALSE(fs::exists(banc.chemin("cpu.txt")));
  }
}

TEST_F(Commande, un_lancement_de_pytest_commence_par_le_bloc_verifie) {
  const auto r = lancer("echo '1 passed in 0.01s' # pytest");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.contenu, bloc_verifie("1 passed in 0.01s", *terminal.journal(), "conv") + "code de sortie 0\n1 passed in 0.01s");
}

}  // namespace
}  // namespace orvalin::tools
