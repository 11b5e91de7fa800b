// The waits and stops whose exact length the tests no longer assert (a loaded
// machine stretches them): how far past its wait the hub client retries, how
// soon a download waiting before its retry gives the hand back after a stop,
// how far past its deadline the local AI facility's closing returns, and how
// long the shell takes to bring back a runtime that died.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/api.hpp"
#include "coeur.hpp"
#include "kernel/kernel.hpp"
#include "llm/llm.hpp"
#include "support/attente.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/hub_de_modeles_factice.hpp"
#include "support/jetons_factices.hpp"
#include "support/serveur_hub_factice.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using orvalin::kernel::EvenementArret;
using orvalin::kernel::Message;
using Horloge = std::chrono::steady_clock;

double secondes(Horloge::duration d) { return std::chrono::duration<double>(d).count(); }

// p99 and maximum of the measured durations, in milliseconds.
void rapporter(benchmark::State& etat, std::vector<double> durees) {
  if (durees.empty()) return;
  std::sort(durees.begin(), durees.end());
  const auto rang = static_cast<std::size_t>(0.99 * static_cast<double>(durees.size() - 1));
  etat.counters["p99_ms"] = durees[rang] * 1000;
  etat.counters["max_ms"] = durees.back() * 1000;
}

// --- 1. The hub client's retry: the time past its wait ----------------------

void BM_reprise_du_hub_au_dela_de_l_attente(benchmark::State& etat) {
  constexpr auto attente = 300ms;
  std::vector<double> durees;
  for (auto _ : etat) {
    orvalin::soutien::ServeurHubFactice serveur;
    orvalin::llm::ClientHub client(std::make_shared<orvalin::soutien::JetonsFactices>(),
                                   orvalin::llm::ReglagesHub{.adresse = serveur.adresse() + "/",
                                                             .modele = [] { return std::string("gpt-test"); },
                                                             .effort = [] { return std::string("medium"); },
                                                             .delai = 10s,
                                                             .attentes = {attente, attente, attente, attente}});
    serveur.refuser(503);
    serveur.diffuser({orvalin::soutien::lignes_hub::decision("ok")});
    (void)client.completer({.systeme = "s", .messages = {Message{.texte = "q"}}}, EvenementArret(), nullptr);
    const auto recues = serveur.requetes();
    if (recues.size() != 2) throw std::runtime_error("reprise absente");
    const double s = secondes(recues[1].arrivee - recues[0].arrivee - attente);
    etat.SetIterationTime(s);
    durees.push_back(s);
  }
  rapporter(etat, std::move(durees));
}
BENCHMARK(BM_reprise_du_hub_au_dela_de_l_attente)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

// --- 2. A download stopped while it waits before its retry ------------------

void BM_arret_d_un_telechargement_en_attente_de_reprise(benchmark::State& etat) {
  const std::string contenu(4096, 'x');
  orvalin::tests::HubDeModelesFactice hub(contenu);
  hub.statut = 503;
  orvalin::tests::DossierTemporaire d;
  const orvalin::llm::ModeleLocal modele{.id = "essai", .depot_hf = "essai/essai", .fichier = "essai.gguf",
                                         .sha256 = orvalin::commun::sha256_hex(contenu), .octets = contenu.size()};
  std::vector<double> durees;
  for (auto _ : etat) {
    orvalin::llm::OptionsTelechargement options;
    options.url = hub.adresse();
    options.attente_s = 30.0;
    options.disque_libre = [](const fs::path&) { return 100 * orvalin::llm::GIO; };
    const auto avant = hub.plages().size();
    Horloge::time_point leve;
    std::thread arreteur([&] {
      (void)hub.attendre_que([&] { return hub.plages().size() > avant; });
      std::this_thread::sleep_for(5ms);  // inside the wait before the retry
      leve = Horloge::now();
      options.arret.lever();
    });
    try {
      (void)orvalin::llm::telecharger_modele(modele, d / "modeles", options);
    } catch (const orvalin::llm::TelechargementArrete&) {
    }
    const auto retour = Horloge::now();
    arreteur.join();
    etat.SetIterationTime(secondes(retour - leve));
    durees.push_back(secondes(retour - leve));
  }
  rapporter(etat, std::move(durees));
}
BENCHMARK(BM_arret_d_un_telechargement_en_attente_de_reprise)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// --- 3. The local AI facility's closing: the time past its deadline ---------

void BM_fermeture_de_l_ia_locale_au_dela_de_l_echeance(benchmark::State& etat) {
  std::vector<double> durees;
  for (auto _ : etat) {
    orvalin::tests::DossierTemporaire d;
    auto porte = std::make_shared<orvalin::tests::Porte>();
    orvalin::api::OptionsIALocale options;
    options.dossier_des_modeles = d / "modeles";
    options.relever = [](const fs::path&) {
      return orvalin::llm::Releve{.ram_totale = 32 * orvalin::llm::GIO, .ram_libre = 24 * orvalin::llm::GIO,
                                  .disque_libre = 500 * orvalin::llm::GIO};
    };
    options.serveur_present = [] { return true; };
    options.modele_present = [](const orvalin::llm::ModeleLocal&) { return true; };
    options.processus = [] { return std::vector<std::pair<std::string, std::uint64_t>>{}; };
    // A speed test that does not heed the stop: the closing waits for it until its deadline.
    options.essayer = [porte] {
      (void)porte->attendre();
      return orvalin::api::Champs{{"jetons_par_s", 1.0}, {"duree_s", 1.0}, {"privee_pic", 1}};
    };
    orvalin::api::IALocaleDuPoste facilite(options);
    facilite.brancher([](const orvalin::api::Champs&) {});
    (void)facilite.tester();
    const auto echeance = Horloge::now() + 50ms;
    facilite.fermer(echeance);
    const double s = secondes(Horloge::now() - echeance);
    porte->ouvrir();
    (void)orvalin::tests::sonder_jusqu_a([&] { return facilite.au_repos(); });
    etat.SetIterationTime(s);
    durees.push_back(s);
  }
  rapporter(etat, std::move(durees));
}
BENCHMARK(BM_fermeture_de_l_ia_locale_au_dela_de_l_echeance)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// --- 4. The shell bringing back a runtime that died -------------------------

class EmetteurCompteur : public orvalin::coquille::lib::Emetteur {
 public:
  void emettre(std::string_view, std::string_view evenement, std::string) override {
    if (evenement != orvalin::coquille::lib::EVENEMENT_RELANCE) return;
    {
      std::lock_guard v(verrou_);
      ++relances_;
    }
    signal_.notify_all();
  }
  bool attendre_une_relance() {
    std::unique_lock v(verrou_);
    return signal_.wait_for(v, 60s, [this] { return relances_ > 0; });
  }

 private:
  std::mutex verrou_;
  std::condition_variable signal_;
  int relances_ = 0;
};

// From the real runtime's death (SIGKILL) to the relaunch event: the loss
// noticed, the new process started and its handshake read.
void BM_relance_du_runtime_apres_sa_perte(benchmark::State& etat) {
  orvalin::tests::DossierTemporaire d;
  fs::create_directories(d / "programme");
  fs::create_symlink(ORVALIN_RUNTIME_CHEMIN, d / "programme" / "orvalin-runtime");
  ::setenv("APPDATA", (d / "itinerant").c_str(), 1);
  ::setenv("LOCALAPPDATA", (d / "local").c_str(), 1);
  std::vector<double> durees;
  for (auto _ : etat) {
    auto emetteur = std::make_shared<EmetteurCompteur>();
    orvalin::coquille::lib::Parametres parametres;
    parametres.programme = [p = d / "programme" / "Orvalin"]()
        -> orvalin::commun::Resultat<fs::path, std::string> { return p; };
    parametres.diagnostic = [](std::string_view) {};
    auto coquille = orvalin::coquille::lib::Coquille::creer(emetteur, parametres);
    {
      std::lock_guard verrou(coquille->etat().verrou_lancement);
      if (!coquille->lancer_runtime()) throw std::runtime_error("runtime non démarré");
    }
    const auto pid = coquille->etat_runtime().valeur()["pid"].get<pid_t>();
    const auto mort = Horloge::now();
    ::kill(pid, SIGKILL);
    if (!emetteur->attendre_une_relance()) throw std::runtime_error("runtime non relancé");
    const double s = secondes(Horloge::now() - mort);
    coquille->arreter_runtime();
    etat.SetIterationTime(s);
    durees.push_back(s);
  }
  rapporter(etat, std::move(durees));
}
BENCHMARK(BM_relance_du_runtime_apres_sa_perte)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
