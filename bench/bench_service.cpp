// The workstation agent service under load: a long journal replayed with its
// source links, the productions page rebuilt from many journals, and the delay
// between a run's trace entry and its line on the output while 8 runs stream;
// and a signed-in message's first event on the real runtime with a session bus
// that answers each connection only after 50 ms, against the same without a bus.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/api.hpp"
#include "conversations/conversations.hpp"
#include "kernel/kernel.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/bus_lent.hpp"
#include "support/outils_d_essai.hpp"
#include "support/runtime_enfant.hpp"
#include "support/serveur_hub_factice.hpp"
#include "support/service_auth_factice.hpp"

namespace {

namespace fs = std::filesystem;
using orvalin::commun::Json;
using orvalin::commun::JsonOrdonne;
namespace api = orvalin::api;
namespace kernel = orvalin::kernel;
using Horloge = std::chrono::steady_clock;

// Counts the lines the session writes and drops their bytes.
class FluxCompteur : public api::Flux {
 public:
  // Each search counts a write at most once, however often the pattern occurs in it, whereas
  // newlines are counted one by one. Reporting the full size tells the session that everything was
  // accepted.
  std::size_t write(std::string_view texte) override {
    lignes.fetch_add(static_cast<std::size_t>(std::count(texte.begin(), texte.end(), '\n')));
    if (texte.find("\"type\":\"error\"") != std::string_view::npos) erreurs.fetch_add(1);
    // The opening brace after the bracket is what excludes an empty list: `"links":[]` does not
    // match. The pattern also relies on JSON written without spaces.
    if (texte.find("\"links\":[{") != std::string_view::npos) avec_liens.fetch_add(1);
    return texte.size();
  }
  void flush() override {}
  // Atomic, so the counts can be read from the benchmark's thread whatever thread writes.
  std::atomic<std::size_t> lignes{0};
  std::atomic<std::size_t> erreurs{0};
  std::atomic<std::size_t> avec_liens{0};
};

void ecrire(const fs::path& chemin, const std::string& contenu) {
  fs::create_directories(chemin.parent_path());
  // The stream is a temporary, closed at the end of this statement, so the content has left its
  // buffer when the function returns. An existing file is replaced.
  std::ofstream(chemin, std::ios::binary) << contenu;
}

// A finder that links every readable candidate or read file named in the text.
api::TrouveurDeLiens trouveur_par_nom() {
  return [](const std::string& texte, const std::vector<std::string>& candidats, const std::vector<std::string>& lus,
            const std::function<bool(const std::string&)>& lisible,
            const std::function<std::optional<int>(const std::string&)>&) {
    // Stays an empty array when nothing matches. A path present in both lists gives two links,
    // since no duplicate is removed.
    api::Champs liens = api::Champs::array();
    for (const auto* liste : {&candidats, &lus})
      for (const auto& c : *liste) {
        const std::string nom = fs::path(c).filename().string();
        // The name is searched first and `lisible` is asked only for files the text really
        // mentions, which spares a check for each of the others.
        if (texte.find(nom) != std::string::npos && lisible(c))
          liens.push_back(api::Champs{{"match", nom}, {"kind", "file"}, {"path", c}, {"name", nom}});
      }
    return liens;
  };
}

// --- 1. Replay of a 10,000-entry journal ------------------------------------------

void BM_reprise_d_un_journal_de_10000_entrees(benchmark::State& etat) {
  // Total entries, both ends included: one start, 9,998 from the loop and one finish.
  constexpr int ENTREES = 10'000;
  orvalin::tests::DossierTemporaire racine;
  // The temporary folder may be reached through a symbolic link; resolving it first gives the
  // journal and the metadata real paths.
  const fs::path base = fs::canonical(racine.chemin());
  const fs::path chantier = base / "chantier";
  std::vector<std::string> fichiers;
  for (int i = 0; i < 20; ++i) {
    fichiers.push_back((chantier / ("piece-" + std::to_string(i) + ".txt")).string());
    // The files really exist on disk, so that the readability check made by the link finder can
    // succeed.
    ecrire(fichiers.back(), "contenu");
  }
  auto depot = std::make_shared<orvalin::conversations::DepotConversations>(base / "conversations");
  // All twenty files are declared in the conversation's metadata, including those that no call in
  // the journal reads.
  JsonOrdonne deposes = JsonOrdonne::array();
  for (const auto& f : fichiers) deposes.push_back(JsonOrdonne{{"path", f}});
  depot->changer_metadonnees("conv-long", JsonOrdonne{{"title", "Longue"}, {"files", deposes}});

  const std::string run = "run-00000000000000c1";
  // One trace numbers the whole run: each entry it returns goes straight to the store, in the
  // order it was made.
  kernel::Trace trace([] { return kernel::maintenant(); });
  depot->ajouter("conv-long", run, trace.ajouter("run_started", Json{{"conversation_id", "conv-long"}, {"text", "x"}}));
  int tour = 1;
  for (int i = 1; i < ENTREES - 1; ++i) {
    // As 20 is a multiple of 4, each kind of entry keeps to its own files: the calls read pieces
    // 1, 5, 9, 13 and 17, while the texts name pieces 3, 7, 11, 15 and 19.
    const std::string& f = fichiers[static_cast<std::size_t>(i) % fichiers.size()];
    const std::string appel = "c" + std::to_string(i);
    switch (i % 4) {
      case 0:
        // Incremented before use: the first such entry, at i = 4, carries turn 2, and the last, at
        // i = 9996, carries turn 2500. Texts in between reuse the current value.
        depot->ajouter("conv-long", run, trace.ajouter("turn_started", Json{{"turn", ++tour}}));
        break;
      case 1:
        depot->ajouter("conv-long", run,
                       trace.ajouter("tool_call", Json{{"call_id", appel},
                                                       {"tool", "read_file"},
                                                       {"arguments", Json{{"path", f}}},
                                                       {"effect_class", "lecture"}}));
        break;
      case 2:
        depot->ajouter("conv-long", run,
                       trace.ajouter("tool_result", Json{{"call_id", appel},
                                                         {"tool", "read_file"},
                                                         {"ok", true},
                                                         {"summary", "lu"},
                                                         {"effect", false},
                                                         {"mutation", false},
                                                         {"approval", "auto"},
                                                         {"produced_files", Json::array()}}));
        break;
      default:
        // The text gives both the bare file name and its full path. The finder above matches on
        // the name alone, so one text yields one link per list holding the file.
        depot->ajouter("conv-long", run,
                       trace.ajouter("text", Json{{"turn", tour},
                                                  {"text", "Selon " + fs::path(f).filename().string() + " (" + f +
                                                               "), le lot plomberie est chiffré."}}));
    }
  }
  depot->ajouter("conv-long", run,
                 trace.ajouter("run_finished", Json{{"reason", "done"},
                                                    {"turns", tour},
                                                    {"tokens_in", 0},
                                                    {"tokens_out", 0},
                                                    {"text", ""},
                                                    {"error", ""}}));

  api::DependancesDuService d;
  d.depot = depot;
  d.id_agent = "assistant";
  // A null kernel is enough here, since the benchmark only replays a finished run and never starts
  // one.
  d.fabrique = [] { return std::shared_ptr<kernel::Noyau>(); };
  api::ServiceAgentDuPoste service(std::move(d));
  // Set before the session opens, so every replay of this case runs with the same finder.
  if (etat.range(0) != 0) service.fichiers().trouveur_de_liens = trouveur_par_nom();
  FluxCompteur flux;
  // The session keeps using the stream and the service, so both are declared before it and
  // destroyed after it.
  api::Session session(flux, &service);
  session.ouvrir();

  std::size_t evenements = 0;
  int commande = 0;
  for (auto _ : etat) {
    // The stream's counter runs on from one replay to the next, and the opening of the session may
    // already have moved it; the difference isolates this replay's lines.
    const std::size_t avant = flux.lignes.load();
    // Every request carries a fresh command id, "r1" then "r2", so that a replay is not a repeat
    // of an earlier command.
    session.recevoir(Json{{"type", "resume"},
                          {"command_id", "r" + std::to_string(++commande)},
                          {"run_id", run},
                          {"after_run_seq", -1}}
                         .dump());
    evenements = flux.lignes.load() - avant;
  }
  session.fermer();
  etat.counters["evenements"] = static_cast<double>(evenements);
  etat.counters["erreurs"] = static_cast<double>(flux.erreurs.load());
  // The count covers all replays, so it is divided by their number to give texts per replay. The
  // errors above stay a total, and the events are those of the last replay.
  etat.counters["textes_avec_liens"] = static_cast<double>(flux.avec_liens.load()) / static_cast<double>(commande);
  // Items are journal entries read, not lines written, which keeps the rate comparable between the
  // two arguments.
  etat.SetItemsProcessed(etat.iterations() * ENTREES);
}
// Argument: 1 with the source links resolved, 0 without a link finder.
BENCHMARK(BM_reprise_d_un_journal_de_10000_entrees)
    ->ArgName("liens")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

// --- 2. Productions rebuilt from 500 journals --------------------------------------

void BM_productions_reconstruites_de_500_journaux(benchmark::State& etat) {
  // Each conversation gets one run with three documents, so the page is rebuilt from 1,500
  // produced files.
  constexpr int CONVERSATIONS = 500;
  orvalin::tests::DossierTemporaire racine;
  const fs::path base = fs::canonical(racine.chemin());
  auto depot = std::make_shared<orvalin::conversations::DepotConversations>(base / "conversations");
  std::vector<std::string> ids;
  for (int c = 0; c < CONVERSATIONS; ++c) {
    const std::string id = "conv-" + std::to_string(c);
    ids.push_back(id);
    depot->changer_metadonnees(id, JsonOrdonne{{"title", "Chantier " + std::to_string(c)}, {"agent", "redac"}});
    // Sixteen hexadecimal digits and the terminating zero. Conversation 9 gives
    // "run-000000000000000a", and no two conversations share a run id.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016x", c + 1);
    const std::string run = std::string("run-") + hex;
    // A new trace for each conversation, so that each journal has its own sequence instead of
    // continuing the previous one.
    kernel::Trace trace([] { return kernel::maintenant(); });
    depot->ajouter(id, run, trace.ajouter("run_started", Json{{"conversation_id", id}, {"text", "x"}}));
    for (int r = 0; r < 3; ++r) {
      // The conversation id and the index are both in the name, so no path repeats. Index 0 is a
      // PDF, 1 and 2 are docx files.
      const fs::path produit = base / "livrables" / (id + "-" + std::to_string(r) + (r == 0 ? ".pdf" : ".docx"));
      if (r != 2) ecrire(produit, "%PDF");  // one in three has since moved
      depot->ajouter(id, run, trace.ajouter("tool_call", Json{{"call_id", "c"}, {"tool", "create_document"},
                                                              {"arguments", Json::object()}, {"effect_class", "ecriture"}}));
      // This result is where the journal records the produced path, including for the file left
      // unwritten.
      depot->ajouter(id, run,
                     trace.ajouter("tool_result", Json{{"call_id", "c"},
                                                       {"tool", "create_document"},
                                                       {"ok", true},
                                                       {"produced_files", Json::array({produit.string()})}}));
      depot->ajouter(id, run, trace.ajouter("text", Json{{"turn", r + 1}, {"text", "Document prêt."}}));
    }
  }
  api::DependancesDuService d;
  d.depot = depot;
  d.fabrique = [] { return std::shared_ptr<kernel::Noyau>(); };
  api::ServiceAgentDuPoste service(std::move(d));

  std::size_t lignes = 0;
  for (auto _ : etat) {
    etat.PauseTiming();
    // Clears what the previous round stored in each conversation; otherwise the second and third
    // rounds would time a mere read. The clearing itself is kept out of the timing.
    for (const auto& id : ids) depot->changer_metadonnees(id, JsonOrdonne{{"productions", nullptr}});
    etat.ResumeTiming();
    lignes = service.productions().size();
  }
  etat.counters["lignes"] = static_cast<double>(lignes);
  // Once the index is written, the same page only reads it.
  const auto debut = Horloge::now();
  // A single call measured by hand after the loop, so its duration appears only as a counter and
  // does not enter the benchmark's own time.
  lignes = service.productions().size();
  etat.counters["page_indexee_ms"] =
      std::chrono::duration<double, std::milli>(Horloge::now() - debut).count();
  etat.SetItemsProcessed(etat.iterations() * CONVERSATIONS);
}
BENCHMARK(BM_productions_reconstruites_de_500_journaux)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// --- 3. Entry-to-line latency with 8 runs streaming --------------------------------

// The engine's clock stamps each trace entry on the run's own thread, which
// then journals and writes it: the moment of stamping is kept per thread and
// read back when that thread writes a journalled line.
thread_local Horloge::time_point estampille{};
// Raised by the clock and lowered by the first journalled line of the same thread, so one stamp
// gives at most one delay. If the clock is read twice before a line, the later stamp counts.
thread_local bool estampille_en_attente = false;

class FluxChronometre : public api::Flux {
 public:
  // The time is taken before the lock, so waiting for another run's write to leave this stream
  // does not lengthen the measured delay. Waits that happen earlier, on the way from the stamp to
  // this call, are included.
  std::size_t write(std::string_view texte) override {
    const auto maintenant = Horloge::now();
    std::lock_guard garde(verrou_);
    // Lines without a `run_seq`, and lines from a thread with no stamp pending, add no delay but
    // still count as lines.
    if (estampille_en_attente && texte.find("\"run_seq\"") != std::string_view::npos) {
      estampille_en_attente = false;
      delais_.push_back(std::chrono::duration<double, std::micro>(maintenant - estampille).count());
    }
    if (texte.find("\"type\":\"run_finished\"") != std::string_view::npos) {
      ++fins_;
      // Signalled at each end, not just the last: the waiter compares the count with its own
      // target and goes back to sleep if it is short.
      fin_.notify_all();
    }
    if (texte.find("\"type\":\"error\"") != std::string_view::npos) ++erreurs_;
    lignes_ += static_cast<std::size_t>(std::count(texte.begin(), texte.end(), '\n'));
    return texte.size();
  }
  void flush() override {}

  std::size_t fins() {
    // The count is changed by the runs' threads, so even this plain read takes the lock.
    std::lock_guard garde(verrou_);
    return fins_;
  }
  // Sleeps until `n` runs have ended or the time is up, woken by the last
  // end: a waiting thread that woke on a timer would take the runs' cores.
  bool attendre_les_fins(std::size_t n, std::chrono::seconds delai) {
    std::unique_lock garde(verrou_);
    // The condition is tested before sleeping, so ends that came early are not missed. The result
    // is false when the time runs out first.
    return fin_.wait_for(garde, delai, [&] { return fins_ >= n; });
  }
  std::vector<double> delais;  // filled by relever()
  void relever(std::size_t& lignes, std::size_t& erreurs) {
    // Copies everything under one lock, so the three values belong to the same moment. The
    // previous content of `delais` is replaced, and the caller can then read it without the lock.
    std::lock_guard garde(verrou_);
    delais = delais_;
    lignes = lignes_;
    erreurs = erreurs_;
  }

 private:
  // Guards every private member below; the public `delais` is only a copy made for the reader.
  std::mutex verrou_;
  std::condition_variable fin_;
  std::vector<double> delais_;
  std::size_t fins_ = 0, lignes_ = 0, erreurs_ = 0;
};

// Each run: TOURS turns streaming deltas then calling `read_file`, then a final text.
class ModeleEnFlux final : public kernel::PortLLM {
 public:
  // A run makes 11 model calls, ten that ask for a tool and one that concludes, hence 11 × 20 =
  // 220 text fragments.
  static constexpr int TOURS = 10;
  static constexpr int MORCEAUX = 20;
  explicit ModeleEnFlux(std::string fichier) : fichier_(std::move(fichier)) {}

  kernel::ReponseLLM completer(const kernel::RequeteLLM&, const kernel::EvenementArret&,
                               const kernel::SurTexte& sur_texte, const kernel::SurEffacement&) override {
    // Counts calls over the life of the object and is never reset: calls 1 to 10 ask for the tool,
    // from the 11th on the answer is final. Each run therefore needs its own model, which the
    // kernel factory below creates.
    const int tour = ++tours_;
    for (int i = 0; i < MORCEAUX; ++i)
      if (sur_texte) sur_texte("morceau " + std::to_string(i) + " ");
    // The call ids follow the turn, "c1" to "c10", so no two calls of a run share one.
    if (tour <= TOURS)
      return kernel::ReponseLLM{
          .texte = "Je lis la pièce.",
          .appels = {kernel::AppelOutil{.id = "c" + std::to_string(tour), .nom = "read_file",
                                        .arguments = Json{{"path", fichier_}}}}};
    return kernel::ReponseLLM{.texte = "Le devis est prêt."};
  }

 private:
  std::string fichier_;
  std::atomic<int> tours_{0};
};

double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  // Sorts its own copy, as the vector is passed by value; the caller's samples keep their order.
  std::sort(v.begin(), v.end());
  // The rank is truncated and then held inside the vector. With 200 values, 0.50 reads index 100,
  // while 1.0 gives 200, brought back to 199, the maximum.
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

void BM_latence_entree_ligne_8_runs(benchmark::State& etat) {
  constexpr int RUNS = 8;
  orvalin::tests::DossierTemporaire racine;
  const fs::path base = fs::canonical(racine.chemin());
  const fs::path chantier = base / "chantier";
  const std::string fichier = (chantier / "cctp.txt").string();
  ecrire(fichier, "Lot plomberie : dépose et repose des sanitaires.");
  // The folder sent with each message, in the form the kernel's own path resolution gives it; the
  // file to read lies inside.
  const std::string dossier = kernel::resoudre(chantier).string();

  // Samples are gathered over all rounds, so that the quantiles rest on every run and not on an
  // average of per-round quantiles.
  std::vector<double> tous;
  std::size_t lignes = 0, erreurs = 0;
  int tour_de_banc = 0;
  for (auto _ : etat) {
    etat.PauseTiming();
    // A new store for each round, as the ids "conv-0" to "conv-7" come back every time and would
    // otherwise add to the previous round's journals.
    auto depot = std::make_shared<orvalin::conversations::DepotConversations>(
        base / ("conversations-" + std::to_string(++tour_de_banc)));
    api::DependancesDuService d;
    d.depot = depot;
    d.id_agent = "assistant";
    // The path is captured by value, so the factory does not depend on a local variable of this
    // function when it is called.
    d.fabrique = [fichier] {
      kernel::OptionsDuNoyau options;
      options.horloge = [] {
        // Runs on whichever thread asks for the time. The stamp goes into that thread's own
        // variables, while the entry still receives the kernel's ordinary date.
        estampille = Horloge::now();
        estampille_en_attente = true;
        return kernel::maintenant();
      };
      // Every call builds a kernel with a model of its own, whose turn counter starts at zero.
      return std::make_shared<kernel::Noyau>(
          std::make_shared<ModeleEnFlux>(fichier),
          std::vector<std::shared_ptr<kernel::Outil>>{std::make_shared<orvalin::soutien::LireFichierEssai>()},
          std::move(options));
    };
    auto service = std::make_unique<api::ServiceAgentDuPoste>(std::move(d));
    FluxChronometre flux;
    // Held by pointer, like the service, so that both can be destroyed at a chosen place in the
    // untimed part of the round.
    auto session = std::make_unique<api::Session>(flux, service.get());
    session->ouvrir();
    etat.ResumeTiming();

    // One message per conversation, with a distinct command id, so that the eight runs can stream
    // side by side.
    for (int r = 0; r < RUNS; ++r)
      session->recevoir(Json{{"type", "send_message"},
                             {"command_id", "m" + std::to_string(r)},
                             {"conversation_id", "conv-" + std::to_string(r)},
                             {"text", "Chiffre le lot plomberie"},
                             {"folders", Json::array({Json{{"path", dossier}, {"level", "lecture"}}})}}
                            .dump());
    // The timed part ends when the eighth run does, or after 30 seconds.
    flux.attendre_les_fins(RUNS, std::chrono::seconds(30));

    etat.PauseTiming();
    // The session is closed before the figures are collected.
    session->fermer();
    std::size_t l = 0, e = 0;
    flux.relever(l, e);
    tous.insert(tous.end(), flux.delais.begin(), flux.delais.end());
    lignes += l;
    erreurs += e;
    if (flux.fins() < RUNS) etat.SkipWithError("des runs ne sont pas allées au bout");
    // The session was given a raw pointer to the service, so it has to go first.
    session.reset();
    service.reset();
    etat.ResumeTiming();
  }
  // Counts delays, one for each stamped entry whose line was written, which is fewer than the
  // lines: text fragments and other lines without a new stamp are left out.
  etat.counters["entrees"] = static_cast<double>(tous.size());
  etat.counters["lignes"] = static_cast<double>(lignes);
  etat.counters["erreurs"] = static_cast<double>(erreurs);
  etat.counters["p50_us"] = quantile(tous, 0.50);
  etat.counters["p99_us"] = quantile(tous, 0.99);
  // A quantile of 1.0 reads the last sorted value, the longest delay.
  etat.counters["max_us"] = quantile(tous, 1.0);
}
BENCHMARK(BM_latence_entree_ligne_8_runs)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The real runtime, signed in on the fake services; with `bus`, its session
// bus is a stand-in that holds each connection 50 ms and closes it, so the
// keyring module is loaded and every question to the bus costs those 50 ms.
// Timed: from a message's line written to its first event (`run_started`).
void premier_evenement_d_un_message(benchmark::State& etat, bool bus) {
  namespace tests = orvalin::tests;
  namespace lignes = orvalin::soutien::lignes_hub;
  ::setenv("ORVALIN_RUNTIME", ORVALIN_RUNTIME_CHEMIN, 1);
  tests::DossierTemporaire maison;
  tests::ServiceAuthFactice authentification;
  authentification.ajouter_compte(
      {.email = "claire@maconnerie.fr", .mot_de_passe = "truelle-2026", .code_totp = "", .conditions = false});
  orvalin::soutien::ServeurHubFactice hub;
  // Empty in the case without a bus. Declared before the runtime, so that it is still answering
  // when the child process object is destroyed.
  std::optional<tests::BusLent> lent;
  auto env = tests::environnement_de_maison(maison.chemin());
  // The sanitizer settings of the benchmark's own environment are not passed to the child, so they
  // cannot change the behaviour being measured.
  env.erase("ASAN_OPTIONS");
  env.erase("UBSAN_OPTIONS");
  env["ORVALIN_BASE_AUTH"] = authentification.base();
  env["ORVALIN_BASE_HUB"] = hub.adresse();
  // The address has to be in the environment before the child starts, since a process receives its
  // environment at launch.
  if (bus) {
    lent.emplace(maison.chemin() / "bus", std::chrono::milliseconds(50));
    env["DBUS_SESSION_BUS_ADDRESS"] = lent->adresse();
  }
  tests::RuntimeEnfant runtime(ORVALIN_RUNTIME_CHEMIN, env);
  // Nothing is sent before the handshake, which also keeps the process start out of the
  // measurement.
  if (!runtime.attendre_le_type("handshake")) return etat.SkipWithError("le runtime ne démarre pas");
  runtime.envoyer(tests::commande("login", "l1", {{"email", "claire@maconnerie.fr"}, {"password", "truelle-2026"}}));
  // Replies are recognised by their command id, so other lines the runtime writes in between are
  // passed over. The sign-in is done once, before the loop.
  const auto compte = runtime.attendre([](const Json& l) { return l.value("command_id", "") == "l1"; });
  if (!compte || (*compte)["connected"] != true) return etat.SkipWithError("connexion refusée");

  int n = 0;
  for (auto _ : etat) {
    etat.PauseTiming();
    // The id also names the conversation, "c-m1" then "c-m2", so every message opens a new one and
    // none carries a growing history.
    const std::string id = "m" + std::to_string(++n);
    // The answer is handed to the fake hub before the message leaves, because the run may ask for
    // it at once.
    hub.diffuser({lignes::texte("Bonjour."), lignes::decision("Bonjour.")});
    etat.ResumeTiming();
    runtime.envoyer(tests::commande("send_message", id, {{"conversation_id", "c-" + id}, {"text", "Bonjour"}}));
    // Stops at the first line bearing this command id, whatever its type; the presence of a
    // `run_id` is checked afterwards, outside the timing.
    const auto premier = runtime.attendre([&](const Json& l) { return l.value("command_id", "") == id; });
    etat.PauseTiming();
    if (!premier || !premier->contains("run_id")) return etat.SkipWithError("pas de run");
    const Json run = (*premier)["run_id"];
    // Waits for the end of this very run before the next message. Otherwise its remaining work
    // would overlap the next measurement, and its model call could meet the answer prepared for
    // another.
    if (!runtime.attendre([&](const Json& l) { return tests::fin_de_run(l) && l["run_id"] == run; }))
      return etat.SkipWithError("la run ne finit pas");
    etat.ResumeTiming();
  }
  // Covers the whole life of the child up to here, start and sign-in included, not just the timed
  // messages.
  if (lent) etat.counters["connexions_au_bus"] = lent->connexions();
  // The input is closed first and the exit awaited next, so the child ends before the fake
  // services it talks to are destroyed.
  runtime.fermer_l_entree();
  runtime.attendre_la_fin();
}

// BENCHMARK registers functions taking only the state, hence one thin wrapper for each value of
// `bus`.
void BM_premier_evenement_sans_bus(benchmark::State& etat) { premier_evenement_d_un_message(etat, false); }
void BM_premier_evenement_bus_a_50_ms(benchmark::State& etat) { premier_evenement_d_un_message(etat, true); }
// Each of the three repetitions runs the whole function again, with a new home folder, a new
// runtime and a new sign-in, so the spread between them includes differences between processes.
BENCHMARK(BM_premier_evenement_sans_bus)->Unit(benchmark::kMillisecond)->Iterations(40)->Repetitions(3)->UseRealTime();
// Same counts as the case without a bus, so the two results can be compared directly.
BENCHMARK(BM_premier_evenement_bus_a_50_ms)->Unit(benchmark::kMillisecond)->Iterations(40)->Repetitions(3)->UseRealTime();

}  // namespace
