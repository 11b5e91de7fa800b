// The shell's relay: a child's standard output → framing, parsing, re-encoding
// → the window's emit handler. Throughput flat out, latency at a steady pace,
// and one 40 MB line.
#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "coeur.hpp"

namespace {
using namespace orvalin::coquille;

std::uint64_t maintenant_ns() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ULL + static_cast<std::uint64_t>(ts.tv_nsec);
}

void ecrire_tout(int fd, std::string_view octets) {
  while (!octets.empty()) {
    const ssize_t n = ::write(fd, octets.data(), octets.size());
    if (n <= 0) return;
    octets.remove_prefix(static_cast<std::size_t>(n));
  }
}

// An emit handler that does what a window bridge does first: take the text.
class EmetteurMesure : public lib::Emetteur {
 public:
  void emettre(std::string_view, std::string_view, std::string charge) override {
    octets += charge.size();
    ++recus;
  }
  std::size_t octets = 0;
  std::size_t recus = 0;
};

// A child writes the handshake then `n` run events, `pas_ns` apart (0: flat
// out), each stamped with its write time; the reader relays them on this thread.
std::vector<std::uint64_t> relayer(std::size_t n, std::uint64_t pas_ns, EmetteurMesure& emetteur) {
  int tube[2];
  if (::pipe2(tube, O_CLOEXEC) != 0) return {};
  const pid_t enfant = ::fork();
  if (enfant == 0) {
    ::close(tube[0]);
    ecrire_tout(tube[1], R"({"type":"handshake","seq":0,"contract_version":"1.50.0","runtime_version":"b"})" "\n");
    std::string lot;
    const std::string texte(60, 'x');
    std::uint64_t prochain = maintenant_ns();
    for (std::size_t i = 0; i < n; ++i) {
      if (pas_ns) {
        prochain += pas_ns;
        const timespec echeance{static_cast<time_t>(prochain / 1'000'000'000ULL),
                                static_cast<long>(prochain % 1'000'000'000ULL)};
        while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &echeance, nullptr) == EINTR) {
        }
      }
      lot += R"({"type":"text_delta","seq":)" + std::to_string(i + 1) + R"(,"run_id":"r1","run_seq":)" +
             std::to_string(i) + R"(,"t":)" + std::to_string(maintenant_ns()) + R"(,"text":")" + texte + "\"}\n";
      if (pas_ns || lot.size() > 64 * 1024) {
        ecrire_tout(tube[1], lot);
        lot.clear();
      }
    }
    ecrire_tout(tube[1], lot);
    ::_exit(0);
  }
  ::close(tube[1]);
  std::vector<std::uint64_t> latences;
  latences.reserve(n);
  sidecar::ContexteLecteur c;
  c.sortie = tube[0];
  c.poignee_de_main = [](std::optional<orvalin::commun::Json>) {};
  c.reponses = std::make_shared<sidecar::ReponsesAttendues>();
  c.phase = std::make_shared<sidecar::PhaseLancement>();
  c.sur_evenement = [&](const orvalin::commun::Json& message) {
    const auto t = message["t"].get<std::uint64_t>();
    emetteur.emettre(lib::FENETRE_PRINCIPALE, lib::EVENEMENT_RUNTIME, sidecar::encoder(message));
    latences.push_back(maintenant_ns() - t);
  };
  c.diagnostic = [](std::string_view) {};
  sidecar::lecteur_de_sortie(std::move(c));
  int statut = 0;
  ::waitpid(enfant, &statut, 0);
  return latences;
}

double p99_us(std::vector<std::uint64_t> latences) {
  if (latences.empty()) return 0;
  std::sort(latences.begin(), latences.end());
  return static_cast<double>(latences[latences.size() * 99 / 100]) / 1000.0;
}

void BM_relais_debit(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::size_t total = 0;
  EmetteurMesure emetteur;
  for (auto _ : state) {
    const auto latences = relayer(n, 0, emetteur);
    total += latences.size();
  }
  state.counters["evenements_par_s"] = benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
  state.SetItemsProcessed(static_cast<std::int64_t>(total));
}
BENCHMARK(BM_relais_debit)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

// 10,000 events a second, one write each, as a streaming answer arrives.
void BM_relais_latence(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  std::vector<std::uint64_t> toutes;
  EmetteurMesure emetteur;
  for (auto _ : state) {
    const auto latences = relayer(n, 100'000, emetteur);
    toutes.insert(toutes.end(), latences.begin(), latences.end());
  }
  state.counters["p99_us"] = p99_us(toutes);
  state.counters["p50_us"] = toutes.empty() ? 0 : [&] {
    std::sort(toutes.begin(), toutes.end());
    return static_cast<double>(toutes[toutes.size() / 2]) / 1000.0;
  }();
}
BENCHMARK(BM_relais_latence)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// One 40 MB line: a big tool result relayed whole.
void BM_relais_ligne_de_40_mo(benchmark::State& state) {
  const std::string ligne = R"({"type":"tool_result","data":")" + std::string(40'000'000, 'a') + "\"}\n";
  for (auto _ : state) {
    int tube[2];
    if (::pipe2(tube, O_CLOEXEC) != 0) return;
    ::fcntl(tube[1], F_SETPIPE_SZ, 1 << 20);
    const pid_t enfant = ::fork();
    if (enfant == 0) {
      ::close(tube[0]);
      ecrire_tout(tube[1], "{\"type\":\"handshake\",\"contract_version\":\"1\"}\n");
      ecrire_tout(tube[1], ligne);
      ::_exit(0);
    }
    ::close(tube[1]);
    std::size_t recus = 0;
    sidecar::ContexteLecteur c;
    c.sortie = tube[0];
    c.poignee_de_main = [](std::optional<orvalin::commun::Json>) {};
    c.reponses = std::make_shared<sidecar::ReponsesAttendues>();
    c.phase = std::make_shared<sidecar::PhaseLancement>();
    c.sur_evenement = [&](const orvalin::commun::Json& message) { recus += sidecar::encoder(message).size(); };
    c.diagnostic = [](std::string_view) {};
    sidecar::lecteur_de_sortie(std::move(c));
    int statut = 0;
    ::waitpid(enfant, &statut, 0);
    if (recus < 40'000'000) state.SkipWithError("ligne perdue");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ligne.size()));
}
BENCHMARK(BM_relais_ligne_de_40_mo)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
