/*
 * Checks how the local llama-server is found, started, measured and stopped, with a fake program
 * in place of the real one. The search tests build a workstation in a temporary folder and read
 * the command line without starting anything. The start tests place a JSON scenario beside the
 * program, call demarrer, then look at the phases reported, the files left behind and the process
 * itself. The last pair runs this test binary a second time as a child, kills it, and expects the
 * server it started to go with it.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "commun/commun.hpp"
#include "llm/llm.hpp"
#include "platform/platform.hpp"
#include "support/attente.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/processus.hpp"

namespace orvalin::llm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A workstation in a temporary folder: its home, local and roaming data, the
// fake server installed where the installer puts it.
class PosteDEssai {
 public:
  // The searches receive these variables as an argument, so they look in the temporary folder and
  // not in the real user's home.
  PosteDEssai() {
    env_ = {{"HOME", (d_ / "maison").string()},
            {"LOCALAPPDATA", (d_ / "local").string()},
            {"APPDATA", (d_ / "itinerant").string()}};
  }
  const platform::Environnement& env() const { return env_; }
  const tests::DossierTemporaire& dossier() const { return d_; }

  // Creates a link to the fake program, not a copy, in a folder of its own per variant. Files
  // placed beside the link, such as a scenario, therefore belong to this workstation alone.
  fs::path installer_le_serveur(const std::string& variante) {
    const auto dossier = d_ / "local" / "Orvalin" / "llama-server" / ("b11524-" + variante);
    fs::create_directories(dossier);
    fs::create_symlink(::orvalin::tests::chemin_d_essai("ORVALIN_FAUX_LLAMA_SERVER"), dossier / "llama-server");
    return dossier / "llama-server";
  }
  // The default content is only a few bytes of text; finding a model does not require a real one.
  fs::path poser_un_modele(const std::string& nom, const std::string& contenu = "GGUF du modèle") {
    const auto chemin = d_ / "local" / "Orvalin" / "modeles" / nom;
    tests::ecrire_fichier(chemin, contenu);
    return chemin;
  }

 private:
  tests::DossierTemporaire d_;
  platform::Environnement env_;
};

// True if the items of suite stand side by side and in that order. That is what ties a flag to its
// value: {"-ngl", "0"} is not matched by a -ngl and a 0 that stand apart.
bool contient(const std::vector<std::string>& v, const std::vector<std::string>& suite) {
  return std::search(v.begin(), v.end(), suite.begin(), suite.end()) != v.end();
}

TEST(ServeurLocalTrouver, choisit_la_variante_et_les_couches) {
  PosteDEssai poste;
  const auto cpu = poste.installer_le_serveur("cpu");
  poste.poser_un_modele("Qwen3.5-9B-Q4_K_M.gguf");

  // Only the processor build is installed, and it is still accepted when the card is asked for.
  const auto sur_carte = trouver("qwen3.5-9b", true, poste.env());
  ASSERT_TRUE(sur_carte);
  EXPECT_EQ(sur_carte->config.binaire, cpu);
  ServeurLlama s1(sur_carte->config, sur_carte->modele);
  // commande only builds the argument list, so neither the port nor the key file has to exist.
  const auto c1 = s1.commande(8080, "/tmp/cle");
  // With the card, the number of layers is left out entirely; without it, the list below sets -ngl
  // to 0.
  EXPECT_EQ(std::count(c1.begin(), c1.end(), "-ngl"), 0);

  const auto sur_processeur = trouver("qwen3.5-9b", false, poste.env());
  ASSERT_TRUE(sur_processeur);
  ServeurLlama s2(sur_processeur->config, sur_processeur->modele);
  const auto c2 = s2.commande(8080, "/tmp/cle");
  // One unbroken run, so the order of these options is fixed as well. The run ends at --threads
  // and leaves the number after it unchecked.
  EXPECT_TRUE(contient(c2, {"-c", "32768", "-ngl", "0", "-ctk", "q8_0", "-ctv", "q8_0", "-fa", "on", "--jinja",
                            "--reasoning", "off", "--no-webui", "--parallel", "1", "--cache-ram", "0", "-fit", "on",
                            "--threads"}));
  EXPECT_TRUE(contient(c2, {"--api-key-file", "/tmp/cle"}));
  EXPECT_EQ(c2.at(1), "-m");
  EXPECT_TRUE(contient(c2, {"--host", "127.0.0.1", "--port", "8080"}));

  // With both variants, the card prefers Vulkan.
  const auto vulkan = poste.installer_le_serveur("vulkan");
  EXPECT_EQ(trouver("qwen3.5-9b", true, poste.env())->config.binaire, vulkan);
  // Adding the second variant must not change the choice for the processor.
  EXPECT_EQ(trouver("qwen3.5-9b", false, poste.env())->config.binaire, cpu);
}

TEST(ServeurLocalTrouver, ecarte_un_projecteur_de_mauvaise_taille) {
  PosteDEssai poste;
  poste.installer_le_serveur("vulkan");
  poste.poser_un_modele("Qwen3.5-9B-Q4_K_M.gguf");
  // Ten bytes, against the 918,166,080 expected further down. The projector is left out, while the
  // model itself is still found.
  const auto projecteur = poste.poser_un_modele("mmproj-Qwen3.5-9B-F16.gguf", "trop court");
  auto t = trouver("qwen3.5-9b", true, poste.env());
  ASSERT_TRUE(t);
  EXPECT_FALSE(t->config.projecteur);
  for (const auto& a : ServeurLlama(t->config, t->modele).commande(1, "k")) EXPECT_NE(a, "--mmproj");

  // The catalogue's exact size (a sparse file) is kept.
  fs::resize_file(projecteur, 918166080ULL);
  t = trouver("qwen3.5-9b", true, poste.env());
  ASSERT_TRUE(t->config.projecteur);
  const auto c = ServeurLlama(t->config, t->modele).commande(1, "k");
  // The projector's two arguments close the command line, which is why they are read from the end.
  EXPECT_EQ(c.end()[-2], "--mmproj");
  EXPECT_EQ(c.back(), projecteur.string());
}

TEST(ServeurLocalTrouver, ne_rend_rien_sans_programme_ou_sans_modele) {
  PosteDEssai poste;
  EXPECT_FALSE(llama_server_present(poste.env()));
  poste.poser_un_modele("Qwen3.5-9B-Q4_K_M.gguf");
  // Each half is tried alone: a model without the program here, the program without a model below.
  EXPECT_FALSE(trouver("qwen3.5-9b", true, poste.env()));
  PosteDEssai autre;
  autre.installer_le_serveur("cpu");
  EXPECT_TRUE(llama_server_present(autre.env()));
  EXPECT_FALSE(trouver("qwen3.5-9b", true, autre.env()));
  EXPECT_FALSE(trouver("hors-catalogue", true, autre.env()));
  // The path is computed even though this workstation has no such folder yet.
  EXPECT_EQ(dossier_des_modeles(autre.env()), autre.dossier() / "local" / "Orvalin" / "modeles");
}

// A fake server ready to start, with a model whose digest is known.
struct Demarrage {
  PosteDEssai poste;
  ConfigLlama config;
  ModeleLocal modele;

  // Prepares the files and the model's description but starts nothing, so a test can still alter
  // the digest or the path first.
  explicit Demarrage(const std::string& scenario) {
    const auto binaire = poste.installer_le_serveur("cpu");
    tests::ecrire_fichier(binaire.parent_path() / "scenario.json", scenario);
    // 3 × 1,048,576 + 17 bytes: a digest read in blocks has to deal with a short last one.
    const std::string contenu(3 * 1024 * 1024 + 17, 'q');
    config.binaire = binaire;
    config.modele = poste.poser_un_modele("essai.gguf", contenu);
    modele = ModeleLocal{.id = "essai", .depot_hf = "essai/essai", .fichier = "essai.gguf",
                         .sha256 = commun::sha256_hex(contenu), .octets = contenu.size()};
  }
  fs::path journal() const { return poste.dossier() / "journaux" / "llama-server.log"; }
  // The key file's name carries the pid of the process that starts the server, here the test
  // program itself, so the test can predict it.
  fs::path fichier_de_cle() const { return journal().parent_path() / (".cle-llama-" + std::to_string(::getpid())); }
  fs::path arguments() const { return config.binaire.parent_path() / "arguments.json"; }
};

TEST(ServeurLocalDemarrage, un_fichier_de_cle_perime_ou_un_lien_a_sa_place_est_remplace_sans_etre_suivi) {
  for (const bool lien : {false, true}) {
    Demarrage d(R"({"vitesse": 20})");
    fs::create_directories(d.journal().parent_path());
    // The link's target. If the key were written through the link, this text would be overwritten.
    const fs::path ailleurs = d.poste.dossier() / "ailleurs.txt";
    tests::ecrire_fichier(ailleurs, "à ne pas toucher");
    if (lien) {
      fs::create_symlink(ailleurs, d.fichier_de_cle());
    } else {
      tests::ecrire_fichier(d.fichier_de_cle(), "cle-perimee");
      fs::permissions(d.fichier_de_cle(), fs::perms(0644));
    }
    ServeurLlama serveur(d.config, d.modele);
    serveur.demarrer(d.journal(), [](std::string_view) {});
    // The server read the new key: the throughput test is let in with it.
    EXPECT_NO_THROW(mesurer(serveur.url(), serveur.cle(), std::nullopt)) << lien;
    // symlink_status looks at the link itself, so a link left behind is seen whatever it points
    // to.
    EXPECT_FALSE(fs::exists(fs::symlink_status(d.fichier_de_cle()))) << lien;
    EXPECT_EQ(tests::lire_fichier(ailleurs), "à ne pas toucher") << lien;
    serveur.arreter();
  }
}

TEST(ServeurLocalDemarrage, rapporte_chaque_phase_une_fois_puis_sert) {
  Demarrage d(R"({"refus_sante": 3, "attente_ms": 300, "vitesse": 31.5})");
  ServeurLlama serveur(d.config, d.modele);
  std::vector<std::string> phases;
  fs::create_directories(d.journal().parent_path());
  serveur.demarrer(d.journal(), [&](std::string_view p) { phases.emplace_back(p); });

  // The health check is refused three times, yet "loading" is reported once: a phase is announced
  // on change, not on each attempt.
  EXPECT_EQ(phases, (std::vector<std::string>{"checking", "starting", "loading"}));
  EXPECT_TRUE(serveur.vivant());
  EXPECT_FALSE(fs::exists(d.fichier_de_cle()));
  // 43 characters from the URL-friendly base64 alphabet is the length of 32 bytes without padding.
  EXPECT_EQ(serveur.cle().size(), 43U);
  EXPECT_EQ(serveur.cle().find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  ASSERT_EQ(serveur.url().rfind("http://127.0.0.1:", 0), 0U);
  const int port = std::stoi(serveur.url().substr(17));

  // The program got exactly the command line, and read the key before it went.
  auto lus = commun::lire_json(tests::lire_fichier(d.arguments()));
  ASSERT_TRUE(lus.ok());
  // The fake program wrote down its arguments. The expected list is rebuilt from the same port and
  // key path, which works although the key file is already gone.
  EXPECT_EQ(lus.valeur().get<std::vector<std::string>>(), serveur.commande(port, d.fichier_de_cle()));
  EXPECT_NE(tests::lire_fichier(d.journal()).find("loading model"), std::string::npos);

  // The throughput test speaks to it with the key and samples its memory.
  const auto mesure = mesurer(serveur.url(), serveur.cle(), serveur.pid(), memoire_du_processus, 96,
                              d.poste.dossier() / "captures" / "debit.json");
  // The speed comes from the scenario, so the figure is the one the server reports and can be
  // compared exactly.
  EXPECT_DOUBLE_EQ(mesure.jetons_par_s, 31.5);
  EXPECT_GT(mesure.duree_s, 0);
  EXPECT_GT(mesure.ensemble_pic, 0U);
  EXPECT_NE(tests::lire_fichier(d.poste.dossier() / "captures" / "debit.json").find("predicted_per_second"),
            std::string::npos);
  EXPECT_THROW(mesurer(serveur.url(), "mauvaise-cle", std::nullopt), std::runtime_error);

  // Copied before the stop, since pid() is empty afterwards.
  const pid_t pid = *serveur.pid();
  serveur.arreter();
  EXPECT_FALSE(serveur.vivant());
  EXPECT_FALSE(serveur.pid());
  // Signal 0 only asks whether the process exists. A process ended but not yet waited for would
  // still answer, so this also shows that it was reaped.
  EXPECT_EQ(::kill(pid, 0), -1);
}

TEST(ServeurLocalDemarrage, un_arret_au_chargement_rend_le_code_et_la_fin_du_journal) {
  // The program exits at its second health check, before the five refusals are used up: a death
  // while loading, not a slow start.
  Demarrage d(R"({"refus_sante": 5, "arret_sante": 2, "code": 1})");
  ServeurLlama serveur(d.config, d.modele);
  fs::create_directories(d.journal().parent_path());
  try {
    serveur.demarrer(d.journal());
    FAIL() << "le démarrage aurait dû échouer";
  } catch (const ArretAuDemarrage& e) {
    EXPECT_EQ(e.code(), 1);
    EXPECT_STREQ(e.what(), "llama-server s'est arrêté au démarrage (code 1)");
    EXPECT_NE(e.journal().find("ErrorOutOfDeviceMemory"), std::string::npos);
  }
  // The key file is removed on this path too, not only after a successful start.
  EXPECT_FALSE(fs::exists(d.fichier_de_cle()));
  EXPECT_FALSE(serveur.vivant());
}

TEST(ServeurLocalDemarrage, sans_verification_ni_phase_checking_ni_empreinte) {
  Demarrage d("{}");
  d.modele.sha256 = std::string(64, '0');
  // The last argument turns verification off, so the digest is not compared and "checking" is not
  // reported. This scenario has no refusals, so "loading" does not appear either.
  ServeurLlama serveur(d.config, d.modele, false);
  std::vector<std::string> phases;
  serveur.demarrer(std::nullopt, [&](std::string_view p) { phases.emplace_back(p); });
  EXPECT_EQ(phases, (std::vector<std::string>{"starting"}));
  // Looks in the home of the process itself, not in the temporary workstation, because no log path
  // was given to place the key beside.
  EXPECT_FALSE(fs::exists(platform::dossier_personnel(platform::environnement_du_processus()) / ".orvalin" /
                          (".cle-llama-" + std::to_string(::getpid()))));
}

TEST(ServeurLocalDemarrage, un_modele_corrompu_ou_absent_est_refuse_avant_tout_processus) {
  Demarrage d("{}");
  // Saved before it is overwritten: it is the file's true digest, which the error message quotes
  // as the one found.
  const auto attendue = d.modele.sha256;
  d.modele.sha256 = std::string(64, 'a');
  ServeurLlama corrompu(d.config, d.modele);
  try {
    corrompu.demarrer();
    FAIL();
  } catch (const ModeleCorrompu& e) {
    EXPECT_EQ(std::string(e.what()), "empreinte inattendue pour essai.gguf : " + attendue);
  }
  // The fake program writes this file when it runs, so its absence shows that nothing was started.
  EXPECT_FALSE(fs::exists(d.arguments()));
  EXPECT_FALSE(corrompu.pid());

  auto config = d.config;
  // The wrong digest is still in place, but the missing file is reported first, through the same
  // exception type.
  config.modele = d.poste.dossier() / "absent.gguf";
  ServeurLlama absent(config, d.modele);
  try {
    absent.demarrer();
    FAIL();
  } catch (const ModeleCorrompu& e) {
    EXPECT_EQ(std::string(e.what()), "modèle absent : " + config.modele.string());
  }
}

TEST(ServeurLocalDemarrage, trop_long_a_repondre) {
  Demarrage d(R"({"refus_sante": 1000})");
  ServeurLlama serveur(d.config, d.modele, false);
  // A thousand refusals outlast a wait of 1.5 s, so the start gives up while the program is still
  // alive.
  serveur.fixer_attente(1500ms);
  EXPECT_THROW(serveur.demarrer(), DemarrageTropLong);
  // A failed start leaves the process to `arreter`.
  EXPECT_TRUE(serveur.vivant());
  serveur.arreter();
  EXPECT_FALSE(serveur.vivant());
}

// Run in a child copy of this test program: starts a server, tells its pid,
// and waits to be killed.
TEST(ServeurLocalEnfant, demarre_un_serveur_puis_attend_d_etre_tue) {
  const char* dossier = std::getenv("ORVALIN_ESSAI_ENFANT");
  // An ordinary run of the suite has no such variable and skips this test; only the parent test
  // below sets it.
  if (!dossier) GTEST_SKIP() << "lancé seulement par la_mort_du_runtime_emporte_le_serveur";
  const fs::path d(dossier);
  ConfigLlama config{.binaire = d / "bin" / "llama-server", .modele = d / "modele.gguf"};
  ServeurLlama serveur(config, ModeleLocal{.id = "essai", .depot_hf = "", .fichier = "modele.gguf", .sha256 = ""},
                       false);
  serveur.demarrer();
  // Written under another name, then renamed: the parent waits for the file to exist and must not
  // read a half-written pid.
  tests::ecrire_fichier(d / "pid.tmp", std::to_string(*serveur.pid()));
  fs::rename(d / "pid.tmp", d / "pid");
  // Long enough for the parent to kill it, yet bounded, so a child whose parent has failed still
  // ends.
  std::this_thread::sleep_for(60s);
}

TEST(ServeurLocalVie, la_mort_du_runtime_emporte_le_serveur) {
  tests::DossierTemporaire d;
  fs::create_directories(d / "bin");
  fs::create_symlink(::orvalin::tests::chemin_d_essai("ORVALIN_FAUX_LLAMA_SERVER"), d / "bin" / "llama-server");
  tests::ecrire_fichier(d / "modele.gguf", "GGUF");
  // The path of the running test binary, so the child is the same build whatever the working
  // directory.
  const auto soi = fs::read_symlink("/proc/self/exe");

  ::setenv("ORVALIN_ESSAI_ENFANT", d.chemin().c_str(), 1);
  // This process may run one share of the tests: its child, given one test by
  // name, must run that test whatever share it would fall in.
  ::unsetenv("GTEST_TOTAL_SHARDS");
  ::unsetenv("GTEST_SHARD_INDEX");
  // The variable has to be set before this line, for the child to inherit it, and is removed just
  // after, so that later tests here do not see it.
  auto enfant = platform::ProcessusEnfant::demarrer(
      {soi.string(), "--gtest_filter=ServeurLocalEnfant.demarre_un_serveur_puis_attend_d_etre_tue"});
  ::unsetenv("ORVALIN_ESSAI_ENFANT");
  EXPECT_TRUE(enfant.lie());

  // A file the child writes, or the child's end.
  tests::sonder_jusqu_a([&] { return fs::exists(d / "pid") || !enfant.vivant(); });
  ASSERT_TRUE(fs::exists(d / "pid")) << "l'enfant n'a pas démarré le serveur";
  const pid_t serveur = std::stoi(tests::lire_fichier(d / "pid"));
  // The server has to be alive before the kill, or its absence afterwards would prove nothing.
  ASSERT_EQ(::kill(serveur, 0), 0);

  // Killed by force, as a crash or the task manager would: no clean-up runs.
  ::kill(enfant.pid(), SIGKILL);
  EXPECT_TRUE(enfant.attendre(10s).has_value());

  // The orphan is handed to us (the subreaper): gone means reaped or no longer there.
  const bool parti = tests::sonder_jusqu_a([&] {
    int statut = 0;
    return ::waitpid(serveur, &statut, WNOHANG) == serveur || (::kill(serveur, 0) == -1 && errno == ESRCH);
  });
  EXPECT_TRUE(parti) << "le serveur " << serveur << " a survécu au runtime";
  // Reached with a live server only if the check failed; it keeps the process from outliving the
  // test.
  if (!parti) ::kill(serveur, SIGKILL);
}

}  // namespace
}  // namespace orvalin::llm
