#pragma once
// Timing `create_document` calls: a first call untimed (it loads the faces,
// the templates, a browser), then one call an iteration; a call that
// produces no document ends the benchmark with its message.
#include <benchmark/benchmark.h>

#include <string>

#include "kernel/kernel.hpp"

namespace orvalin::bench {

template <typename Appel>
bool mesurer_les_appels(benchmark::State& state, Appel appeler) {
  const auto echec = [&](const kernel::ResultatOutil& r) {
    state.SkipWithError(("document non produit : " + r.contenu).c_str());
    return false;
  };
  if (const auto premier = appeler(); !premier.ok) return echec(premier);
  for (auto _ : state)
    if (const auto r = appeler(); !r.ok) return echec(r);
  return true;
}

}  // namespace orvalin::bench
