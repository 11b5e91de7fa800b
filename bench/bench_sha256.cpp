// The digest of a downloaded model: the whole file read in 8 MiB blocks, as the
// download checks it before its final rename and the server before it starts.
// A 5.7 GB model must be verified in seconds: aim at 500 MB/s or more.

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "commun/commun.hpp"
#include "llm/llm.hpp"
#include "support/dossier_temporaire.hpp"

namespace {

using orvalin::tests::DossierTemporaire;

constexpr std::size_t MIB = 1048576;

// A file of `mio` MiB of varied bytes (not zeros, which some disks compress).
void ecrire_un_modele(const std::filesystem::path& chemin, std::size_t mio) {
  std::string bloc(MIB, '\0');
  std::ofstream sortie(chemin, std::ios::binary);
  for (std::size_t m = 0; m < mio; ++m) {
    for (std::size_t i = 0; i < bloc.size(); ++i) bloc[i] = static_cast<char>(((m * MIB + i) * 2654435761U) >> 13);
    sortie.write(bloc.data(), static_cast<std::streamsize>(bloc.size()));
  }
}

void BM_empreinte_d_un_telechargement(benchmark::State& etat) {
  const auto mio = static_cast<std::size_t>(etat.range(0));
  DossierTemporaire d;
  const auto chemin = d / "modele.gguf.partiel";
  ecrire_un_modele(chemin, mio);
  for (auto _ : etat) benchmark::DoNotOptimize(orvalin::llm::adapters::empreinte_du_fichier(chemin));
  etat.SetBytesProcessed(static_cast<std::int64_t>(etat.iterations()) * static_cast<std::int64_t>(mio * MIB));
}
BENCHMARK(BM_empreinte_d_un_telechargement)->Arg(256)->Unit(benchmark::kMillisecond);

// The hashing alone, one 8 MiB block in memory: what the file reading adds is
// the difference with the case above.
void BM_empreinte_d_un_bloc_en_memoire(benchmark::State& etat) {
  std::string bloc(8 * MIB, '\0');
  for (std::size_t i = 0; i < bloc.size(); ++i) bloc[i] = static_cast<char>((i * 2654435761U) >> 13);
  for (auto _ : etat) benchmark::DoNotOptimize(orvalin::commun::sha256_hex(bloc));
  etat.SetBytesProcessed(static_cast<std::int64_t>(etat.iterations()) * static_cast<std::int64_t>(bloc.size()));
}
BENCHMARK(BM_empreinte_d_un_bloc_en_memoire)->Unit(benchmark::kMillisecond);

}  // namespace
