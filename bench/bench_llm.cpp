// Stop of a model call whose server has gone silent: the time from setting the
// stop event to the call's return (aim: p99 at most 0.1 s), for both clients,
// with the server silent before its headers (a long prompt being read) or in
// the middle of the stream.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "kernel/kernel.hpp"
#include "llm/llm.hpp"
#include "support/jetons_factices.hpp"
#include "support/serveur_hub_factice.hpp"
#include "support/serveur_openai_factice.hpp"

namespace {

using namespace std::chrono_literals;
using orvalin::kernel::EvenementArret;
using orvalin::kernel::Message;
using orvalin::kernel::PortLLM;
using orvalin::kernel::RequeteLLM;
using orvalin::soutien::ReponseFactice;
using orvalin::soutien::ServeurFactice;
using Horloge = std::chrono::steady_clock;

// A p99 needs enough tries to mean something: with 100, it is the 99th shortest time and only the
// longest lies above it.
constexpr int ESSAIS = 100;

// One try: start the call, wait until the server is silent (the first piece
// shown, or a short delay when nothing will come), set the stop event and time
// the return.
double un_essai(PortLLM& client, bool attend_un_morceau) {
  // The event, the promise and the flag are used by reference from the other thread. They are
  // declared before the future, which is destroyed first and waits for the call to end, so they
  // outlive it.
  EvenementArret arret;
  std::promise<void> premier;
  std::atomic<bool> vu{false};
  const RequeteLLM requete{.systeme = "s", .messages = {Message{.texte = "q"}}};
  auto appel = std::async(std::launch::async, [&] {
    return client.completer(requete, arret, [&](const std::string&) {
      // A promise can be set only once and a second set_value would throw, so the exchange lets
      // just the first piece through.
      if (!vu.exchange(true)) premier.set_value();
    });
  });
  // When the server stops before its headers no piece ever arrives, and waiting on the promise
  // would block for good; a fixed delay takes its place.
  if (attend_un_morceau)
    premier.get_future().wait();
  else
    std::this_thread::sleep_for(30ms);
  // The first piece is signalled from inside the callback. This short pause gives the client time
  // to leave it and go back to waiting on the silent server.
  std::this_thread::sleep_for(5ms);
  const auto leve = Horloge::now();
  arret.lever();
  const auto reponse = appel.get();
  const double secondes = std::chrono::duration<double>(Horloge::now() - leve).count();
  // A call that ended for another reason says nothing about the stop, so its time must not enter
  // the figures.
  if (!reponse.interrompue) throw std::runtime_error("appel non interrompu");
  return secondes;
}

void mesurer(benchmark::State& etat, ServeurFactice& serveur, PortLLM& client, const ReponseFactice& silence) {
  std::vector<double> durees;
  for (auto _ : etat) {
    // One silent reply is queued for each try, before the call that will receive it.
    serveur.ajouter(silence);
    // A reply that is silent before its headers has no piece to show, so the way of waiting
    // follows from the reply itself.
    const double s = un_essai(client, !silence.silence_avant_entetes);
    // The server is released only once the time has been taken, so the release cannot be what
    // ended the call.
    serveur.liberer();
    etat.SetIterationTime(s);
    durees.push_back(s);
  }
  std::sort(durees.begin(), durees.end());
  // For 100 tries, 0.99 × 99 = 98.01 is cut to index 98. The list must not be empty here, which
  // the fixed iteration count ensures.
  const auto rang = static_cast<std::size_t>(0.99 * static_cast<double>(durees.size() - 1));
  etat.counters["p99_ms"] = durees[rang] * 1000;
  etat.counters["max_ms"] = durees.back() * 1000;
}

void BM_arret_client_openai_pendant_le_flux(benchmark::State& etat) {
  orvalin::soutien::ServeurOpenAIFactice serveur;
  orvalin::llm::ClientOpenAI client(serveur.adresse(), orvalin::llm::OptionsOpenAI{.modele = "m"});
  // One piece, then silence: the piece is what fulfils the promise un_essai waits on.
  mesurer(etat, serveur, client,
          ReponseFactice{.morceaux = {orvalin::soutien::sse::texte("a")}, .fin = ReponseFactice::Fin::SILENCE});
}

void BM_arret_client_openai_avant_les_entetes(benchmark::State& etat) {
  orvalin::soutien::ServeurOpenAIFactice serveur;
  orvalin::llm::ClientOpenAI client(serveur.adresse(), orvalin::llm::OptionsOpenAI{.modele = "m"});
  mesurer(etat, serveur, client, ReponseFactice{.silence_avant_entetes = true});
}

void BM_arret_client_hub_pendant_le_flux(benchmark::State& etat) {
  orvalin::soutien::ServeurHubFactice serveur;
  orvalin::llm::ClientHub client(std::make_shared<orvalin::soutien::JetonsFactices>(),
                                 orvalin::llm::ReglagesHub{.adresse = serveur.adresse()});
  mesurer(etat, serveur, client,
          ReponseFactice{.type = "application/x-ndjson",
                         .morceaux = {orvalin::soutien::lignes_hub::texte("a")},
                         .fin = ReponseFactice::Fin::SILENCE});
}

void BM_arret_client_hub_avant_les_entetes(benchmark::State& etat) {
  orvalin::soutien::ServeurHubFactice serveur;
  orvalin::llm::ClientHub client(std::make_shared<orvalin::soutien::JetonsFactices>(),
                                 orvalin::llm::ReglagesHub{.adresse = serveur.adresse()});
  mesurer(etat, serveur, client, ReponseFactice{.silence_avant_entetes = true});
}

// The count is fixed because the library would otherwise add turns until the manual times filled
// its minimum. With stops of 1 ms that means hundreds of tries, each also paying the untimed
// pauses.
BENCHMARK(BM_arret_client_openai_pendant_le_flux)->Iterations(ESSAIS)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_arret_client_openai_avant_les_entetes)->Iterations(ESSAIS)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_arret_client_hub_pendant_le_flux)->Iterations(ESSAIS)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_arret_client_hub_avant_les_entetes)->Iterations(ESSAIS)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
