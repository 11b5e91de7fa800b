// The command rules the terminal applies to every command, before and after
// running it, on a 10 KB command that matches no row (every pattern then reads
// the whole text): aim at 50 µs or less for each rule.

#include <benchmark/benchmark.h>

#include <string>

#include "tools/tools.hpp"

namespace {

using orvalin::kernel::Dialecte;

// About 10 KB of ordinary lines, each in the shell's own words.
std::string commande_de_10_ko(Dialecte dialecte) {
  // The dialect picks the text as well as the rule's argument, so a rule told to read POSIX is
  // never timed on PowerShell lines, or the reverse.
  const std::string ligne = dialecte == Dialecte::POSIX
                                ? "ls -la /srv/chantiers/2026 | grep -i devis | sort | head -n 20 # relevé du jour\n"
                                : "Get-ChildItem C:\\Chantiers\\2026 | Where-Object Name -Like '*devis*' | "
                                  "Select-Object -First 20\n";
  // Whole lines are appended until the size reaches 10,000 bytes, so the text overshoots by less
  // than one line. The POSIX line is 81 bytes in UTF-8, which gives 124 lines and 10,044 bytes.
  std::string commande;
  while (commande.size() < 10'000) commande += ligne;
  return commande;
}

// Argument 0 stands for WINDOWS and any other value for POSIX; the registrations at the end pass 0
// and 1.
Dialecte dialecte_de(const benchmark::State& etat) { return etat.range(0) == 0 ? Dialecte::WINDOWS : Dialecte::POSIX; }

// Regle must accept (commande, dialecte) and return a value, because the result goes to
// DoNotOptimize. Rules that take no dialect are wrapped in a lambda that ignores it.
template <typename Regle>
void mesurer(benchmark::State& etat, Regle&& regle) {
  const Dialecte dialecte = dialecte_de(etat);
  const std::string commande = commande_de_10_ko(dialecte);
  regle(commande, dialecte);  // patterns compiled once, before the measure
  for (auto _ : etat) benchmark::DoNotOptimize(regle(commande, dialecte));
  // The total over all iterations, which the library divides by the time: 10,044 bytes in 50 µs
  // reads as about 200 MB/s.
  etat.SetBytesProcessed(static_cast<std::int64_t>(etat.iterations()) * static_cast<std::int64_t>(commande.size()));
  etat.SetLabel(dialecte == Dialecte::POSIX ? "posix" : "powershell");
}

void BM_classe_de_risque(benchmark::State& etat) {
  mesurer(etat, [](const std::string& c, Dialecte d) { return orvalin::tools::classe_de_risque(c, d); });
}
void BM_installe_ou_supprime(benchmark::State& etat) {
  mesurer(etat, [](const std::string& c, Dialecte d) { return orvalin::tools::installe_ou_supprime(c, d); });
}
void BM_est_lecture_seule(benchmark::State& etat) {
  mesurer(etat, [](const std::string& c, Dialecte d) { return orvalin::tools::est_lecture_seule(c, d); });
}
void BM_chemins_absolus(benchmark::State& etat) {
  mesurer(etat, [](const std::string& c, Dialecte d) { return orvalin::tools::chemins_absolus(c, d, "/home/a"); });
}
void BM_lance_pytest(benchmark::State& etat) {
  // This rule takes no dialect, so its two runs differ only by the text they read.
  mesurer(etat, [](const std::string& c, Dialecte) { return orvalin::tools::lance_pytest(c); });
}
void BM_atteinte_aux_tests(benchmark::State& etat) {
  mesurer(etat, [](const std::string& c, Dialecte d) { return orvalin::tools::atteinte_aux_tests(c, d); });
}
void BM_nettoyer_sortie(benchmark::State& etat) {
  mesurer(etat, [](const std::string& c, Dialecte) { return orvalin::tools::nettoyer_sortie(c); });
}

BENCHMARK(BM_classe_de_risque)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_installe_ou_supprime)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_est_lecture_seule)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_chemins_absolus)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_lance_pytest)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_atteinte_aux_tests)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_nettoyer_sortie)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
