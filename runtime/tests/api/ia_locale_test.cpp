/*
 * Exercises the facility that installs, measures and reports on the local AI, with faked memory
 * readings, programs, processes, downloads and speed tests. A fixture prepares the options, a test
 * adjusts them, then creer() plugs in an emitter that checks and stores events, and attendre()
 * blocks until a stored one matches. Commands answer at once with the current state while a thread
 * does the work, so the tests compare both the answer and the events that follow. Gates hold those
 * threads at a chosen point. Fakes must be in place before the command that starts the thread
 * using them.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "api/api.hpp"
#include "commun/commun.hpp"
#include "llm/llm.hpp"
#include "support/attente.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/hub_de_modeles_factice.hpp"

namespace orvalin::api {
namespace {

namespace fs = std::filesystem;
using commun::Json;
using namespace std::chrono_literals;

constexpr std::uint64_t GIO = llm::GIO;
constexpr std::size_t MIB = 1048576;

// Reads the calling thread's name, so a fake calls it from inside to learn which thread runs it.
// Linux keeps at most 15 characters, exactly the length of "ia-locale-essai"; a longer name could
// not be compared whole. The zeroed buffer gives an empty name if nothing is written.
std::string nom_du_fil() {
  char nom[32] = {};
  pthread_getname_np(pthread_self(), nom, sizeof nom);
  return nom;
}

// Shared with the fakes, so that a thread left behind by the facility never
// waits on a destroyed gate.
using tests::Porte;

// The model hub on 127.0.0.1, slow enough for a download to be stopped halfway;
// it serves the test entry's file where the catalogue says it is.
struct HubLent : tests::HubDeModelesFactice {
  explicit HubLent(std::string contenu)
      : tests::HubDeModelesFactice(std::move(contenu), "/essai/essai/resolve/main/essai.gguf") {
    // The fixture's 1052897 bytes make 65 pieces of 16 KiB, the last one of 4321 bytes. At 5 ms
    // each that is roughly a third of a second, enough to stop after 100000 bytes with most of the
    // file still to come.
    morceau = 16 * 1024;
    pause = 5ms;
  }
};

// A comfortable machine, from which tests lower one figure at a time. The Intel card, flagged
// true, is there to be passed over: the verdict and the hardware list of the measurement file name
// the NVIDIA card alone.
llm::Releve poste_de_32_go() {
  return llm::Releve{.ram_totale = 32 * GIO,
                     .ram_libre = 24 * GIO,
                     .gpus = {llm::Gpu{"Intel(R) UHD Graphics 770", 2 * GIO, 2 * GIO, true},
                              llm::Gpu{"NVIDIA GeForce RTX 4070", 12 * GIO, 11 * GIO, false}},
                     .disque_libre = 500 * GIO};
}

// The checks every published or answered `local_ai` passes: the contract's own.
void conforme_au_contrat(Json evenement, const char* type = "local_ai") {
  // Works on a copy, so the caller's fields stay as they were. The type is set here because the
  // answers of etat() and of the commands are passed in as plain fields.
  evenement["type"] = type;
  const auto ecrit = ecrire_evenement(evenement, 1);
  EXPECT_TRUE(ecrit.ok()) << (ecrit.ok() ? "" : ecrit.erreur().texte()) << "\n" << evenement.dump();
}

using Telecharger = std::function<fs::path(const llm::ModeleLocal&, const fs::path&, const llm::OptionsTelechargement&)>;

// What the facility's callbacks reach: owned by them as much as by the test,
// so that a thread the facility leaves behind never touches a destroyed fixture.
struct Temoin {
  std::mutex verrou;
  std::condition_variable signal;
  llm::Releve releve = poste_de_32_go();  // guarded by verrou
  std::vector<Json> evenements;           // guarded by verrou
  // Not guarded by verrou: tests replace it before activer() starts the thread that calls it. This
  // default succeeds at once and writes no file.
  Telecharger telecharger = [](const llm::ModeleLocal&, const fs::path& dossier, const llm::OptionsTelechargement&) {
    return dossier;
  };
};

// Fixture whose options point at fakes living in a shared Temoin. The callbacks installed here
// capture that shared pointer and not `this`, which is what lets a late thread call them after the
// fixture is gone.
class IALocale : public ::testing::Test {
 protected:
  IALocale() {
    // The odd 4321 bytes keep the size from being a multiple of the hub's pieces. The bytes vary
    // with their position, so a download resumed at a wrong offset would not compare equal to the
    // original.
    contenu = std::string(MIB + 4321, '\0');
    for (std::size_t i = 0; i < contenu.size(); ++i) contenu[i] = static_cast<char>((i * 2654435761U) >> 11);
    // Digest and size are computed from contenu, so the real downloader accepts exactly these
    // bytes. Changing contenu afterwards without rebuilding modele would make its check fail.
    modele = llm::ModeleLocal{.id = "essai-9b", .depot_hf = "essai/essai", .fichier = "essai.gguf",
                              .sha256 = commun::sha256_hex(contenu), .octets = contenu.size(), .nom = "Essai 9B",
                              .licence = "Apache-2.0", .vram_requise = 6 * GIO, .ram_requise = 6 * GIO};
    options.modele = modele;
    options.dossier_des_modeles = d / "modeles";
    options.fichier_de_vitesse = d / "local" / "ia-locale.json";
    // Returns a copy taken under the lock, so a test may change the memory figures while the
    // facility is running.
    options.relever = [t = temoin](const fs::path&) {
      std::lock_guard v(t->verrou);
      return t->releve;
    };
    options.programmes = [] {
      return std::vector<llm::Programme>{{"chrome", 7624736768ULL}, {"firefox", 1610612736ULL}};
    };
    options.serveur_present = [] { return true; };
    // Two processes count as engines, whatever the case or the .exe suffix, and bash does not:
    // hence the 2 expected in other_engines.
    options.processus = [] {
      return std::vector<std::pair<std::string, std::uint64_t>>{
          {"llama-server", GIO}, {"LLAMA-SERVER.EXE", GIO}, {"bash", MIB}};
    };
    // Looks up t->telecharger at the time of the call, so a test can assign its own fake after
    // this constructor has built the options.
    options.telecharger = [t = temoin](const llm::ModeleLocal& m, const fs::path& dossier,
                                       const llm::OptionsTelechargement& o) { return t->telecharger(m, dossier, o); };
  }

  // ia is null in a test that builds its own facilities or has reset it. Elsewhere the close gives
  // threads up to five seconds to end before the members go.
  ~IALocale() override {
    if (ia) ia->fermer(5s);
  }

  // The facility, plugged into an emitter that checks every event against the contract.
  IALocaleDuPoste& creer() {
    // Replaces any former facility, which invalidates the reference returned by an earlier call.
    // Options must be adjusted before this point.
    ia = std::make_unique<IALocaleDuPoste>(options);
    ia->brancher([t = temoin](const Champs& e) {
      // Checked before the lock is taken, on the thread that emits. An event without a type is
      // held to the `local_ai` contract.
      conforme_au_contrat(e, e.value("type", "local_ai").c_str());
      {
        std::lock_guard v(t->verrou);
        t->evenements.push_back(e);
      }
      t->signal.notify_all();
    });
    return *ia;
  }

  // Waits for an event that satisfies `voulu`; returns it (null on a hang).
  Json attendre(const std::function<bool(const Json&)>& voulu) {
    // The predicate scans the stored events from the oldest, so one published before the call
    // counts too, and the first match wins. A test that expects a second event of the same kind
    // has to clear the list first. `voulu` runs with verrou held and must not lock it again.
    std::unique_lock v(verrou);
    Json trouve;
    signal.wait_for(v, tests::DELAI_DE_BLOCAGE, [&] {
      for (const auto& e : evenements)
        if (voulu(e)) {
          trouve = e;
          return true;
        }
      return false;
    });
    return trouve;
  }
  static std::function<bool(const Json&)> telechargement(const std::string& etat) {
    // The type is compared first, so "download" is read on `local_ai` events alone; a
    // `local_engine` event has other fields.
    return [etat](const Json& e) { return e["type"] == "local_ai" && e["download"]["state"] == etat; };
  }
  static std::function<bool(const Json&)> essai(const std::string& etat) {
    return [etat](const Json& e) { return e["type"] == "local_ai" && e["test"]["state"] == etat; };
  }
  // A snapshot, which lets the caller go through the events without holding the lock while threads
  // go on publishing.
  std::vector<Json> copie() {
    std::lock_guard v(verrou);
    return evenements;
  }
  // Puts the complete file, matching digest included, where a finished download would leave it.
  void installer() { tests::ecrire_fichier(d / "modeles" / "essai.gguf", contenu); }

  // Must stay ahead of the references below, which are bound to its fields in declaration order.
  std::shared_ptr<Temoin> temoin = std::make_shared<Temoin>();
  tests::DossierTemporaire d;
  std::string contenu;
  llm::ModeleLocal modele;
  OptionsIALocale options;
  Telecharger& telecharger = temoin->telecharger;
  std::mutex& verrou = temoin->verrou;
  std::condition_variable& signal = temoin->signal;
  llm::Releve& releve = temoin->releve;          // guarded by verrou
  std::vector<Json>& evenements = temoin->evenements;  // guarded by verrou
  // Declared last, hence destroyed first, while the folder and the options it was built from still
  // exist.
  std::unique_ptr<IALocaleDuPoste> ia;
};

TEST_F(IALocale, un_pc_de_8_go_refuse_l_activation_sans_rien_lancer) {
  // Total memory is the one figure lowered: the graphics card still has 11 GB free, so the refusal
  // comes from the 16 GB floor and not from the card.
  releve.ram_totale = 8 * GIO;
  std::atomic<int> appels{0};
  telecharger = [&](const llm::ModeleLocal&, const fs::path& dossier, const llm::OptionsTelechargement&) {
    ++appels;
    return dossier;
  };
  auto& facilite = creer();
  try {
    (void)facilite.activer();
    FAIL() << "activation acceptée";
  } catch (const ErreurDeCommande& e) {
    EXPECT_EQ(e.code, CodeErreur::invalid_command);
    EXPECT_EQ(e.message, "Ce PC a 8 Go de mémoire, il en faut 16.");
  }
  // The refusal comes before any thread: nothing can have started since.
  EXPECT_EQ(appels.load(), 0);
  EXPECT_TRUE(facilite.au_repos());
  EXPECT_TRUE(copie().empty());
  const auto champs = facilite.etat();
  conforme_au_contrat(champs);
  EXPECT_EQ(champs["download"]["state"], "idle");
  EXPECT_EQ(champs["verdict"]["level"], "insuffisante");
}

TEST_F(IALocale, deux_activations_rapides_ne_lancent_qu_un_telechargement) {
  // The gate keeps the first download from finishing before the second activer(), which would
  // otherwise be free to start another one.
  auto porte = std::make_shared<Porte>();
  std::atomic<int> appels{0};
  std::string fil;
  telecharger = [&, porte](const llm::ModeleLocal&, const fs::path& dossier, const llm::OptionsTelechargement&) {
    ++appels;
    // Written by the download thread and read by the test after "done" has arrived through the
    // mutex, so the two accesses are ordered.
    fil = nom_du_fil();
    porte->attendre();
    return dossier;
  };
  auto& facilite = creer();
  const auto premiere = facilite.activer();
  const auto seconde = facilite.activer();
  conforme_au_contrat(premiere);
  // The answer is built before any progress report: nothing received, and a total taken from the
  // catalogue's size.
  EXPECT_EQ(premiere["download"], (Json{{"state", "running"}, {"received", 0}, {"total", contenu.size()}}));
  EXPECT_EQ(seconde["download"]["state"], "running");
  porte->ouvrir();
  ASSERT_FALSE(attendre(telechargement("done")).is_null());
  EXPECT_EQ(appels.load(), 1);
  EXPECT_EQ(fil, "ia-locale");
}

TEST_F(IALocale, l_avancement_se_publie_par_pourcent_entier_et_le_projecteur_reste_en_verification) {
  auto projecteur = modele;
  projecteur.id = "essai-9b-vision";
  projecteur.fichier = "vision.gguf";
  projecteur.octets = 500;
  // Gives the model a companion file, which makes one activation call telecharger twice, told
  // apart by the id.
  options.modele.projecteur = std::make_shared<const llm::ModeleLocal>(projecteur);
  telecharger = [&](const llm::ModeleLocal& m, const fs::path& dossier, const llm::OptionsTelechargement& o) {
    if (m.id == "essai-9b") {
      // Reports go 3, 6, 9, 12 up to 999. The first three are still at 0 percent and publish
      // nothing; 12 reaches 1 percent, 21 reaches 2, and 999 is at 99. The step of 3 is below 10,
      // so no percent is skipped, and the final 1000 brings the hundredth event.
      for (std::uint64_t recus = 3; recus < 1000; recus += 3) o.progression(recus, 1000);
      o.progression(1000, 1000);  // the digest is checked
    } else {
      o.progression(250, 500);
      o.progression(500, 500);
    }
    return dossier;
  };
  auto& facilite = creer();
  (void)facilite.activer();
  ASSERT_FALSE(attendre(telechargement("done")).is_null());
  std::vector<std::pair<std::string, std::uint64_t>> vus;  // (state, percent)
  // The total of 1000 exists in the fake's reports alone, which sets aside the opening event, with
  // the catalogue's size, and the projector's events.
  for (const auto& e : copie())
    if (e["download"]["total"] == 1000)
      vus.emplace_back(e["download"]["state"], e["download"]["received"].get<std::uint64_t>() / 10);
  // One event at each whole percent out of 333 reports; all bytes in: "verifying".
  ASSERT_EQ(vus.size(), 100U);
  for (std::size_t i = 0; i < vus.size(); ++i) {
    EXPECT_EQ(vus[i].second, i + 1);
    EXPECT_EQ(vus[i].first, i + 1 < 100 ? "running" : "verifying");
  }
  // The projector's bytes are shown while the state stays "verifying".
  const auto vision = attendre([](const Json& e) { return e["download"]["total"] == 500; });
  EXPECT_EQ(vision["download"]["state"], "verifying");
  // attendre() returns the oldest match, so this is the report at 250 of 500 and not the one at
  // 500.
  EXPECT_EQ(vision["download"]["received"], 250);
}

TEST_F(IALocale, arreter_pendant_le_telechargement_puis_reprendre_du_partiel) {
  HubLent hub(contenu);
  // The facility's own model hub: the download goes there, at the catalogue's path.
  options.hub_des_modeles = hub.base();
  telecharger = [&](const llm::ModeleLocal& m, const fs::path& dossier, const llm::OptionsTelechargement& o) {
    // A copy of the facility's options, which keeps its progress callback and stop event. The free
    // disk space is faked so that the result does not depend on the machine running the test.
    auto avec_du_disque = o;
    avec_du_disque.disque_libre = [](const fs::path&) { return 100 * GIO; };
    return llm::telecharger_modele(m, dossier, avec_du_disque);
  };
  auto& facilite = creer();
  (void)facilite.activer();
  ASSERT_FALSE(attendre([](const Json& e) { return e["download"]["received"].get<std::uint64_t>() > 100000; }).is_null());
  // The answer waits for the thread's end: it never says "running" after the
  // thread has published "stopped", which it has done by then.
  EXPECT_EQ(facilite.arreter()["download"]["state"], "stopped");
  {
    std::lock_guard v(verrou);
    ASSERT_FALSE(evenements.empty());
    EXPECT_EQ(evenements.back()["download"]["state"], "stopped");
  }
  const fs::path partiel = d / "modeles" / "essai.gguf.partiel";
  ASSERT_TRUE(fs::exists(partiel));
  // Read once the thread has ended, so the size is final. It has to lie strictly between zero and
  // the full size, or the resumption below would prove nothing.
  const auto recus = fs::file_size(partiel);
  EXPECT_GT(recus, 0U);
  EXPECT_LT(recus, contenu.size());
  EXPECT_FALSE(facilite.installe());

  {
    std::lock_guard v(verrou);
    evenements.clear();
  }
  EXPECT_EQ(facilite.activer()["download"]["state"], "running");
  const auto fini = attendre(telechargement("done"));
  ASSERT_FALSE(fini.is_null());
  // The second request starts where the partial file ends: with 114688 bytes on disk it asks for
  // "bytes=114688-".
  EXPECT_EQ(hub.plages().back(), "bytes=" + std::to_string(recus) + "-");
  // One request for each activation, so the resumption did not first start again from zero.
  EXPECT_EQ(hub.chemins().size(), 2U);
  // Whole-content comparison: a piece written twice or lost at the join would show here.
  EXPECT_EQ(tests::lire_fichier(d / "modeles" / "essai.gguf"), contenu);
  EXPECT_TRUE(fini["installed"]);
  EXPECT_FALSE(fini["download"].contains("message"));
}

TEST_F(IALocale, un_modele_deja_installe_finit_aussitot_et_lance_l_essai) {
  installer();
  // The real downloader: a complete file is taken as it is, without a request.
  telecharger = [](const llm::ModeleLocal& m, const fs::path& dossier, const llm::OptionsTelechargement& o) {
    auto sans_reseau = o;
    // Nothing is expected to answer at this address, so an attempt to download would fail and
    // "done" would not come.
    sans_reseau.url = "http://127.0.0.1:9/jamais";
    return llm::telecharger_modele(m, dossier, sans_reseau);
  };
  std::string fil;
  options.essayer = [&] {
    fil = nom_du_fil();
    // The figures carry more decimals than are kept: 23.46 becomes 23.5 and 4.04 becomes 4.0.
    // ensemble_pic is given but does not go into the file.
    return Json{{"jetons_par_s", 23.46}, {"duree_s", 4.04}, {"ensemble_pic", 7 * GIO}, {"privee_pic", 1234567}};
  };
  auto& facilite = creer();
  EXPECT_TRUE(facilite.installe());
  (void)facilite.activer();
  // Both states are required in the same event, because the download is "done" before the speed
  // test it sets off has ended.
  const auto fin = attendre([](const Json& e) { return e["download"]["state"] == "done" && e["test"]["state"] == "done"; });
  ASSERT_FALSE(fin.is_null());
  EXPECT_EQ(fin["test"]["tokens_per_s"], 23.5);
  EXPECT_EQ(fin["verdict"]["level"], "confortable");
  // rfind with position 0 tests the prefix: the reason now quotes the measurement and no longer
  // the hardware forecast.
  EXPECT_EQ(fin["verdict"]["reason"].get<std::string>().rfind("Mesuré sur ce PC : ", 0), 0U);
  EXPECT_EQ(fil, "ia-locale-essai");
  // Compared as text, so the order of the keys and the writing of the numbers are part of what is
  // checked.
  EXPECT_EQ(tests::lire_fichier(*options.fichier_de_vitesse),
            R"({"modele":"essai-9b","materiel":["NVIDIA GeForce RTX 4070"],"jetons_par_s":23.5,"duree_s":4.0,"privee_pic":1234567})");

  // A new facility reads the measurement back.
  ia->fermer();
  IALocaleDuPoste suivante(options);
  EXPECT_EQ(suivante.etat()["test"], (Json{{"state", "done"}, {"tokens_per_s", 23.5}}));
}

TEST_F(IALocale, une_mesure_d_un_autre_materiel_ou_illisible_n_est_pas_retenue) {
  installer();
  struct Cas {
    const char* contenu;
    bool retenue;
  };
  // The first case is the valid one. The others differ by the card, by the model, by an array
  // around the object, by a string where a list of cards is expected, and by not being JSON.
  const Cas cas[] = {
      {R"({"modele":"essai-9b","materiel":["NVIDIA GeForce RTX 4070"],"jetons_par_s":3.0,"duree_s":9.0,"privee_pic":1})", true},
      {R"({"modele":"essai-9b","materiel":["AMD Radeon RX 7600"],"jetons_par_s":3.0,"duree_s":9.0,"privee_pic":1})", false},
      {R"({"modele":"autre","materiel":["NVIDIA GeForce RTX 4070"],"jetons_par_s":3.0,"duree_s":9.0,"privee_pic":1})", false},
      {R"([{"modele":"essai-9b","materiel":["NVIDIA GeForce RTX 4070"],"jetons_par_s":3.0}])", false},
      {R"({"modele":"essai-9b","materiel":"NVIDIA GeForce RTX 4070","jetons_par_s":3.0})", false},
      {"pas du json", false},
  };
  for (const auto& c : cas) {
    tests::ecrire_fichier(*options.fichier_de_vitesse, c.contenu);
    // Built directly, after the file is written and without an emitter: reading the state needs
    // neither a thread nor an event.
    IALocaleDuPoste facilite(options);
    const auto champs = facilite.etat();
    conforme_au_contrat(champs);
    if (c.retenue) {
      EXPECT_EQ(champs["test"], (Json{{"state", "done"}, {"tokens_per_s", 3.0}})) << c.contenu;
      EXPECT_EQ(champs["verdict"]["level"], "lente");
      EXPECT_EQ(champs["verdict"]["reason"], "Mesuré sur ce PC : 3 jetons par seconde, l'IA locale sera lente.");
    } else {
      // A rejected file counts as no measurement at all: the test is idle and the verdict falls
      // back on the forecast from the hardware, "confortable", where the 3 tokens per second of
      // the kept one give "lente".
      EXPECT_EQ(champs["test"], (Json{{"state", "idle"}})) << c.contenu;
      EXPECT_EQ(champs["verdict"]["level"], "confortable") << c.contenu;
      EXPECT_EQ(champs["verdict"]["reason"].get<std::string>().find("Mesuré"), std::string::npos);
    }
  }
}

TEST_F(IALocale, tester_pendant_un_essai_ne_lance_pas_un_second_fil) {
  auto& sans_essai = creer();
  // With the model in place, the refusal that follows is due to options.essayer, which has not
  // been set yet.
  installer();
  EXPECT_THROW((void)sans_essai.tester(), ErreurDeCommande);
  ia.reset();

  auto porte = std::make_shared<Porte>();
  std::atomic<int> appels{0};
  // The gate is captured by value, so it outlives the test body if the thread does; it holds the
  // first test open while the second is requested.
  options.essayer = [&appels, porte] {
    ++appels;
    porte->attendre();
    return Json{{"jetons_par_s", 12.04}, {"duree_s", 3.0}, {"privee_pic", 1}};
  };
  auto& facilite = creer();
  const auto premier = facilite.tester();
  const auto second = facilite.tester();
  conforme_au_contrat(premier);
  EXPECT_EQ(premier["test"], (Json{{"state", "running"}}));
  // The second request is not an error: it gets the state of the test already running.
  EXPECT_EQ(second["test"], (Json{{"state", "running"}}));
  porte->ouvrir();
  ASSERT_FALSE(attendre(essai("done")).is_null());
  EXPECT_EQ(appels.load(), 1);
  EXPECT_EQ(facilite.etat()["test"]["tokens_per_s"], 12.0);

  // A failed start says so; a new test runs again.
  facilite.brancher_essai([]() -> Champs { throw llm::ErreurLLM("llama-server s'est arrêté au démarrage (code 1)"); });
  EXPECT_EQ(facilite.tester()["test"]["state"], "running");
  const auto echec = attendre(essai("failed"));
  // The message is the fixed sentence. The exception's own text, with its exit code, does not
  // reach the interface.
  EXPECT_EQ(echec["test"], (Json{{"state", "failed"}, {"message", ESSAI_IMPOSSIBLE}}));

  // Without the model, no test.
  fs::remove(d / "modeles" / "essai.gguf");
  // The file is looked for at each request, so a model deleted while the facility is alive is
  // noticed, and the refusal is thrown instead of being published as "failed".
  try {
    (void)facilite.tester();
    FAIL();
  } catch (const ErreurDeCommande& e) {
    EXPECT_EQ(e.message, IA_LOCALE_ABSENTE);
  }
}

TEST_F(IALocale, chaque_echec_de_telechargement_dit_sa_phrase) {
  const std::string place = "Il faut 1 Go libres sur le disque pour le modèle, il en reste 0,5 Go.";
  const std::string sans_empreinte = "Le modèle « Essai 9B » ne peut pas être téléchargé : empreinte inconnue.";
  struct Cas {
    std::function<void()> lancer;
    std::string phrase;
  };
  // Lack of space and an unknown digest show the exception's own text, which carries useful
  // details. A corrupt file and any other error get a fixed sentence, so "statut HTTP 503" is not
  // shown.
  const std::vector<Cas> cas{
      {[&] { throw llm::PlaceInsuffisante(place); }, place},
      {[] { throw llm::ModeleCorrompu("le modèle téléchargé n'a pas l'empreinte attendue : essai.gguf"); },
       TELECHARGEMENT_ABIME},
      {[] { throw std::runtime_error("statut HTTP 503"); }, TELECHARGEMENT_COUPE},
      {[&] { throw llm::EmpreinteInconnue(sans_empreinte); }, sans_empreinte},
  };
  std::size_t indice = 0;
  telecharger = [&](const llm::ModeleLocal&, const fs::path& dossier, const llm::OptionsTelechargement&) {
    // Past the last case nothing is thrown, which turns the activation after the loop into the
    // success it expects.
    if (indice < cas.size()) cas[indice].lancer();
    return dossier;
  };
  auto& facilite = creer();
  for (; indice < cas.size(); ++indice) {
    (void)facilite.activer();
    const auto echec = attendre(telechargement("failed"));
    EXPECT_EQ(echec["download"]["message"], cas[indice].phrase);
    ASSERT_TRUE(facilite.arreter().is_object());
    // The download thread reads `indice`, so it must be at rest before the loop increments it. A
    // thread still ending could also make the next activer() start nothing.
    ASSERT_TRUE(tests::sonder_jusqu_a([&] { return facilite.au_repos(); }));
    std::lock_guard v(verrou);
    // Without this, attendre() would return the previous failure, with the previous sentence, on
    // the next turn.
    evenements.clear();
  }
  // A success afterwards drops the former message.
  (void)facilite.activer();
  const auto fini = attendre(telechargement("done"));
  ASSERT_FALSE(fini.is_null());
  EXPECT_FALSE(fini["download"].contains("message"));
}

TEST_F(IALocale, ses_phrases_suivent_la_langue_de_l_interface_au_moment_ou_elles_se_montrent) {
  // Atomic because the facility may ask for the language from its own threads while the test
  // changes it.
  std::atomic<langues::Langue> langue{langues::Langue::EN};
  // The return type is spelled out because a lambda that just throws would be deduced void and
  // could not be stored in Telecharger.
  telecharger = [](const llm::ModeleLocal&, const fs::path&, const llm::OptionsTelechargement&) -> fs::path {
    throw std::runtime_error("statut HTTP 503");
  };
  auto& facilite = creer();
  facilite.brancher_langue([&] { return langue.load(); });

  auto champs = facilite.etat();
  EXPECT_EQ(champs["verdict"]["reason"], "The graphics card NVIDIA GeForce RTX 4070 (12 GB) runs the local AI at a good speed.");
  EXPECT_EQ(champs["now"]["reason"], "There is enough free memory.");
  try {
    (void)facilite.tester();
    FAIL() << "essai accepté sans modèle";
  } catch (const ErreurDeCommande& e) {
    EXPECT_EQ(e.message, IA_LOCALE_ABSENTE_EN);
  }
  (void)facilite.activer();
  EXPECT_EQ(attendre(telechargement("failed"))["download"]["message"], TELECHARGEMENT_COUPE_EN);
  ASSERT_TRUE(tests::sonder_jusqu_a([&] { return facilite.au_repos(); }));

  // Back in French: the failure already met is worded anew, as is the rest.
  langue = langues::Langue::FR;
  champs = facilite.etat();
  EXPECT_EQ(champs["download"]["message"], TELECHARGEMENT_COUPE);
  EXPECT_EQ(champs["now"]["reason"], "La mémoire libre suffit.");

  // A language that cannot be read leaves the sentences in French.
  facilite.brancher_langue([]() -> langues::Langue { throw std::runtime_error("réglages illisibles"); });
  EXPECT_EQ(facilite.etat()["now"]["reason"], "La mémoire libre suffit.");
}

TEST_F(IALocale, dit_les_autres_moteurs_et_ce_qui_empeche_de_demarrer) {
  auto& facilite = creer();
  auto champs = facilite.etat();
  EXPECT_EQ(champs["other_engines"], 2);
  EXPECT_EQ(champs["now"], (Json{{"possible", true}, {"reason", "La mémoire libre suffit."}, {"close", Json::array()}}));
  EXPECT_EQ(facilite.empechement(), std::nullopt);
  EXPECT_TRUE(facilite.sur_gpu());
  // Our own servers are taken off the two that are counted: 2 - 1 leaves 1, and 2 - 5 is held at 0
  // instead of going negative.
  facilite.brancher_serveurs_a_nous([] { return 1; });
  EXPECT_EQ(facilite.etat()["other_engines"], 1);
  facilite.brancher_serveurs_a_nous([] { return 5; });
  EXPECT_EQ(facilite.etat()["other_engines"], 0);

  {
    std::lock_guard v(verrou);
    // 2 GB free against the 6 GB the model asks for. The lock is needed from here on, since the
    // facility exists and may read the figures.
    releve.ram_libre = 2 * GIO;
  }
  champs = facilite.etat();
  conforme_au_contrat(champs);
  EXPECT_FALSE(champs["now"]["possible"]);
  EXPECT_EQ(champs["now"]["close"], (Json{{{"name", "chrome"}, {"bytes", 7624736768ULL}},
                                         {{"name", "firefox"}, {"bytes", 1610612736ULL}}}));
  // The same programs as above, put into words: 7624736768 bytes are shown as 7,1 Go and
  // 1610612736 as 1,5 Go, with a decimal comma.
  EXPECT_EQ(facilite.empechement(),
            "Il manque de la mémoire libre : 2 Go libres, il en faut 6 Go. Fermez des programmes, puis revérifiez. "
            "Les plus gourmands : chrome (7,1 Go), firefox (1,5 Go).");

  facilite.publier_moteur(Json{{"state", "loading"}, {"model", "essai-9b"}, {"size", 5}, {"elapsed_ms", 10}});
  // The fields passed in have no type; the facility adds `local_engine`, and the emitter checks
  // the event against that contract.
  const auto moteur = attendre([](const Json& e) { return e["type"] == "local_engine"; });
  EXPECT_EQ(moteur["state"], "loading");
}

TEST_F(IALocale, fermer_tient_l_echeance_meme_avec_un_essai_bloque) {
  installer();
  // `porte` holds the speed test past the close and `essai_fini` tells when it is about to return.
  // Both are shared with the thread, which is expected to outlive fermer().
  auto porte = std::make_shared<Porte>();
  auto essai_fini = std::make_shared<Porte>();
  options.essayer = [porte, essai_fini] {
    porte->attendre();
    essai_fini->ouvrir();
    return Json{{"jetons_par_s", 10.0}, {"duree_s", 1.0}, {"privee_pic", 1}};
  };
  // The download stops at the stop event, like the real one between blocks.
  telecharger = [](const llm::ModeleLocal&, const fs::path& dossier, const llm::OptionsTelechargement& o) {
    // True means the stop was signalled, so the download ends early by exception. Without a stop
    // it would return normally after 20 seconds.
    if (o.arret.attendre(20s)) throw llm::TelechargementArrete();
    return dossier;
  };
  auto& facilite = creer();
  (void)facilite.tester();
  (void)facilite.activer();
  EXPECT_FALSE(facilite.au_repos());
  // The deadline is what the blocked test thread costs. It also bounds the
  // emissions the other threads begin as the stop reaches them, which fermer
  // waits for only up to it: roomy enough for a loaded machine to end them.
  const auto echeance = std::chrono::steady_clock::now() + 3s;
  facilite.fermer(echeance);
  // It waited for the test thread up to the deadline, and no longer than a hang.
  EXPECT_GE(std::chrono::steady_clock::now(), echeance);
  EXPECT_LT(std::chrono::steady_clock::now(), echeance + tests::DELAI_DE_BLOCAGE);
  // Reference count of events, taken after the close and before the blocked thread is released.
  const auto publies = copie().size();
  // Closed: nothing starts any more, nothing more is emitted, even by the
  // thread left behind once it has reached its very end.
  (void)facilite.activer();
  porte->ouvrir();
  ASSERT_TRUE(essai_fini->attendre());
  // The gate opens just before the fake returns, so the thread still has its result to handle.
  // Counting before it is at rest could miss a late event.
  ASSERT_TRUE(tests::sonder_jusqu_a([&] { return facilite.au_repos(); }));
  EXPECT_EQ(copie().size(), publies);
  ia.reset();
}

TEST_F(IALocale, fermer_attend_l_emission_en_cours_jusqu_a_l_echeance) {
  auto porte = std::make_shared<Porte>();
  auto entree = std::make_shared<Porte>();
  auto sortie = std::make_shared<std::atomic<bool>>(false);
  // Counters and gates are held by shared pointers, as the emitter may still be running when
  // fermer() returns.
  auto appels = std::make_shared<std::atomic<int>>(0);
  auto& facilite = creer();
  // An emitter slow to give the hand back, such as a session writing to a full pipe.
  facilite.brancher([porte, entree, sortie, appels](const Champs&) {
    ++*appels;
    entree->ouvrir();
    porte->attendre();
    sortie->store(true);
  });
  // publier_moteur() calls the emitter on the calling thread and stays blocked with it, hence a
  // thread apart so that the test can go on to close.
  std::thread emetteur([&facilite] { facilite.publier_moteur(Json{{"state", "loading"}}); });
  // Makes sure the emission has begun. Were fermer() to run first, the event would be dropped and
  // there would be nothing to wait for.
  ASSERT_TRUE(entree->attendre());

  const auto echeance = std::chrono::steady_clock::now() + 1s;
  facilite.fermer(echeance);
  // It waited for the emission under way until its deadline, then kept its word.
  EXPECT_GE(std::chrono::steady_clock::now(), echeance);
  // Still false: fermer() gave up at its deadline with the emitter inside the call, and did not
  // cut it short.
  EXPECT_FALSE(sortie->load());
  porte->ouvrir();
  emetteur.join();
  EXPECT_TRUE(sortie->load());

  // Once closed, nothing reaches the emitter.
  facilite.publier_moteur(Json{{"state", "ready"}});
  // The one call is the emission begun before the close; the "ready" event added none.
  EXPECT_EQ(appels->load(), 1);
}

}  // namespace
}  // namespace orvalin::api
