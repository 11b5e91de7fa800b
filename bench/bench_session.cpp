// Streamed text through the session's one emit: `text_delta` events from 8
// threads, each validated, numbered and written whole under the output lock
// (to a stream that drops the bytes). Aim: 200,000 events/s at least.

#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "api/api.hpp"

namespace {

class FluxNul : public orvalin::api::Flux {
 public:
  std::size_t write(std::string_view texte) override {
    octets_ += texte.size();
    return texte.size();
  }
  void flush() override {}
  std::size_t octets_ = 0;
};

void BM_text_delta_de_8_fils(benchmark::State& etat) {
  constexpr int FILS = 8;
  constexpr int PAR_FIL = 5'000;
  FluxNul flux;
  orvalin::api::Session session(flux, nullptr);
  session.ouvrir();
  const orvalin::api::Emettre emettre = session.emetteur();
  for (auto _ : etat) {
    std::vector<std::thread> fils;
    for (int f = 0; f < FILS; ++f)
      fils.emplace_back([&emettre, f] {
        const orvalin::commun::Json evenement{{"type", "text_delta"},
                                              {"run_id", "run-" + std::to_string(f) + "0123456789abcdef"},
                                              {"text", "Le devis du lot plomberie comprend la dépose "}};
        for (int i = 0; i < PAR_FIL; ++i) emettre(evenement);
      });
    for (auto& t : fils) t.join();
  }
  etat.SetItemsProcessed(etat.iterations() * FILS * PAR_FIL);
  benchmark::DoNotOptimize(flux.octets_);
}
BENCHMARK(BM_text_delta_de_8_fils)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
