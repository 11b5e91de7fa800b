// Drops and the team file: the check of a folder at the walk's bound (20,000
// files), unpacking a 200 MiB zip of 5,000 entries and dropping it again (its
// fingerprint known), and one read-modify-write of a team of 20 members.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agents/agents.hpp"
#include "knowledge/knowledge.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/zip_d_essai.hpp"

namespace {

namespace fs = std::filesystem;
using orvalin::tests::DossierTemporaire;

// 20 folders of 1,000 files, most readable, some not.
void BM_controle_d_un_dossier_de_20000_fichiers(benchmark::State& etat) {
  DossierTemporaire d;
  for (int s = 0; s < 20; ++s) {
    const fs::path dossier = d / "marche" / ("lot-" + std::to_string(s));
    fs::create_directories(dossier);
    for (int f = 0; f < 1000; ++f) {
      // The order of the tests decides files that match both: number 30 is a multiple of 10 and of
      // 3, and becomes a .dwg. Each folder thus holds 100 .dwg, 300 .pdf and 600 .txt.
      const char* extension = f % 10 == 0 ? ".dwg" : (f % 3 == 0 ? ".pdf" : ".txt");
      // The stream is a temporary, so each file is flushed and closed at the end of its statement,
      // well before the check reads the folder.
      std::ofstream(dossier / ("piece-" + std::to_string(f) + extension)) << "contenu";
    }
  }
  const std::vector<std::string> chemins{(d / "marche").string()};
  (void)orvalin::knowledge::controler_depots(chemins, d / "extraits");  // warm
  for (auto _ : etat) benchmark::DoNotOptimize(orvalin::knowledge::controler_depots(chemins, d / "extraits"));
  etat.SetItemsProcessed(etat.iterations() * 20'000);
}
BENCHMARK(BM_controle_d_un_dossier_de_20000_fichiers)->Unit(benchmark::kMillisecond);

constexpr std::size_t ENTREES = 5'000;
// 5,000 × 41,943 is 209,715,000 bytes, 200 bytes short of 200 MiB; one more byte per entry would
// go past it.
constexpr std::size_t OCTETS_PAR_ENTREE = 41'943;  // 5,000 of them: 200 MiB

// Words drawn by a fixed generator: text that deflates about as well as a
// tender's documents, never a run of one byte.
const fs::path& archive_de_200_mio(const DossierTemporaire& d) {
  // Built on the first call only: later calls return this path whatever folder they pass. The
  // folder of that first call must therefore outlive every use of the archive.
  static const fs::path chemin = [&] {
    const char* mots[] = {"béton ", "coffrage ", "armatures ", "lot ", "CCTP ", "article ", "mise en œuvre ",
                          "page ", "délai ", "pénalités ", "réception ", "ouvrage ", "0,25 ", "12 ", "m² "};
    std::string texte;
    std::uint32_t graine = 12345;
    while (texte.size() < OCTETS_PAR_ENTREE * 4) {
      graine = graine * 1'103'515'245u + 12'345u;
      // The draw takes the high bits, because the low bits of a generator modulo 2^32 repeat after
      // short cycles. The 15 must stay equal to the number of words in mots.
      texte += mots[(graine >> 16) % 15];
    }
    std::vector<orvalin::soutien::EntreeZip> entrees;
    entrees.reserve(ENTREES);
    for (std::size_t i = 0; i < ENTREES; ++i) {
      // The modulus keeps debut + OCTETS_PAR_ENTREE within the text, so each substr returns its
      // full length. Entry 1 starts at byte 7,919 and entry 2 at 15,838: entries overlap but do
      // not start at the same place as their neighbours.
      const std::size_t debut = (i * 7919) % (texte.size() - OCTETS_PAR_ENTREE);
      entrees.push_back({.nom = "lot-" + std::to_string(i / 500) + "/piece-" + std::to_string(i) + ".txt",
                         .contenu = texte.substr(debut, OCTETS_PAR_ENTREE),
                         .niveau = 1});
    }
    const fs::path zip = d / "dce.zip";
    orvalin::soutien::zipper(zip, entrees);
    return zip;
  }();
  return chemin;
}

DossierTemporaire& dossier_des_archives() {
  static DossierTemporaire d;
  return d;
}

void BM_decompression_d_un_zip_de_200_mio(benchmark::State& etat) {
  auto& d = dossier_des_archives();
  const std::vector<std::string> chemins{archive_de_200_mio(d).string()};
  for (auto _ : etat) {
    etat.PauseTiming();
    // Without this removal, the second round would find the first one's extracts and stop
    // measuring the unpacking. The clock is paused so that the deletion does not count.
    fs::remove_all(d / "extraits");
    etat.ResumeTiming();
    const auto bilan = orvalin::knowledge::controler_depots(chemins, d / "extraits");
    if (bilan.deposes.size() != 1) etat.SkipWithError("archive refusée");
  }
  etat.SetBytesProcessed(static_cast<std::int64_t>(etat.iterations() * ENTREES * OCTETS_PAR_ENTREE));
}
BENCHMARK(BM_decompression_d_un_zip_de_200_mio)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_second_depot_du_meme_zip(benchmark::State& etat) {
  auto& d = dossier_des_archives();
  const std::vector<std::string> chemins{archive_de_200_mio(d).string()};
  (void)orvalin::knowledge::controler_depots(chemins, d / "extraits");
  // The untimed drop just above leaves its extracts in place, so this measure holds even when the
  // benchmark is run alone.
  for (auto _ : etat) {
    const auto bilan = orvalin::knowledge::controler_depots(chemins, d / "extraits");
    if (bilan.deposes.size() != 1) etat.SkipWithError("archive refusée");
  }
}
BENCHMARK(BM_second_depot_du_meme_zip)->Unit(benchmark::kMicrosecond);

// personnaliser: read, parse, change one member, write atomically (flushed to disk).
void BM_equipe_de_20_membres_lue_modifiee_ecrite(benchmark::State& etat) {
  DossierTemporaire d;
  orvalin::tests::ecrire_fichier(d / "donnees" / "agents" / "fiches" / "assistant.toml",
                                 "id = \"assistant\"\nnom = \"Assistant\"\nconsignes = \"M.\"\noutils = []\n");
  orvalin::agents::Catalogue cartes(d / "donnees");
  orvalin::agents::DepotEquipe equipe(d / "equipe.json", "assistant", &cartes);
  while (equipe.membres().size() < 20) equipe.recruter("assistant", std::nullopt, std::string(400, 'c'));
  const std::string id = equipe.membres()[10]["id"];
  int n = 0;
  // The counter gives each write a new text, "Consignes 0" then "Consignes 1", so no round writes
  // back what the file already holds.
  for (auto _ : etat) equipe.personnaliser(id, std::nullopt, "Consignes " + std::to_string(n++));
}
BENCHMARK(BM_equipe_de_20_membres_lue_modifiee_ecrite)->Unit(benchmark::kMicrosecond);

}  // namespace
