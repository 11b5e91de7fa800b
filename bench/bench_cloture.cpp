// The engine's heavier checks: compacting a large history, numbers held
// against large sources, salvaging a large cut write, and a turn over a large
// history that stays under the threshold.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "kernel/domain/compactage.hpp"
#include "kernel/domain/ecriture_coupee.hpp"
#include "kernel/kernel.hpp"

namespace {

using namespace orvalin::kernel;
using orvalin::commun::Json;

// 1,000 read results of 2,000 characters each: 2 MB.
std::vector<Message> histoire(std::size_t resultats, std::size_t taille) {
  std::vector<Message> messages{Message{.role = Role::UTILISATEUR, .texte = "Analyse le dossier"}};
  for (std::size_t i = 0; i < resultats; ++i) {
    const std::string id = "c" + std::to_string(i);
    messages.push_back(Message{.role = Role::ASSISTANT,
                               .texte = {},
                               .appels = {AppelOutil{.id = id, .nom = "read_file",
                                                     .arguments = {{"path", "/d/piece" + std::to_string(i) + ".txt"}}}}});
    messages.push_back(Message{.role = Role::OUTIL,
                               .texte = std::string(taille, 'a' + static_cast<char>(i % 26)),
                               .appels = {},
                               .id_appel = id,
                               .nom_outil = "read_file"});
  }
  return messages;
}

void BM_compacter_2_Mo_a_40_pour_cent(benchmark::State& etat) {
  const auto messages = histoire(1000, 2000);
  std::int64_t total = 0;
  for (const auto& m : messages) total += domain::caracteres_du_message(m);
  const domain::Estimateur estimer = [](std::int64_t n) { return (n + 2) / 3; };
  const domain::EstLecture lecture = [](const std::string& nom) { return nom == "read_file"; };
  const double contexte = static_cast<double>(estimer(total)) / 0.7;
  for (auto _ : etat) {
    auto allege = domain::compacter(messages, 0, estimer, 0.4 * contexte, lecture, {});
    benchmark::DoNotOptimize(allege);
  }
}
BENCHMARK(BM_compacter_2_Mo_a_40_pour_cent)->Unit(benchmark::kMillisecond);

void BM_nombres_20_Ko_contre_2_Mo(benchmark::State& etat) {
  std::string sources;
  for (int i = 0; sources.size() < 2'000'000; ++i)
    sources += "Lot " + std::to_string(i % 40) + " : montant " + std::to_string(1000 + i * 37) + ",50 € HT, délai " +
               std::to_string(i % 12) + " semaines ; taux 0." + std::to_string(i % 100) + "\n";
  std::string texte;
  for (int i = 0; texte.size() < 20'000; ++i)
    texte += "Le lot " + std::to_string(i % 40) + " coûte " + std::to_string(1000 + i * 41) + " € soit " +
             std::to_string(i % 90) + ",5 % du total de 1 234 567 €. ";
  for (auto _ : etat) benchmark::DoNotOptimize(nombres_sans_source(texte, sources));
}
BENCHMARK(BM_nombres_20_Ko_contre_2_Mo)->Unit(benchmark::kMillisecond);

void BM_recuperer_une_ecriture_coupee_de_1_Mo(benchmark::State& etat) {
  std::string contenu;
  while (contenu.size() < 1'000'000) contenu += "Une ligne du mémoire technique, avec \\\"guillemets\\\".\\n";
  const AppelOutil appel{.id = "w", .nom = "write_file",
                         .arguments = {{"_arguments_illisibles", R"({"path": "/d/m.md", "content": ")" + contenu + "coup"}}};
  for (auto _ : etat) benchmark::DoNotOptimize(domain::recuperer(appel));
}
BENCHMARK(BM_recuperer_une_ecriture_coupee_de_1_Mo)->Unit(benchmark::kMillisecond);

// A model that answers at once: what is measured is the engine around it.
class ModeleImmediat final : public PortLLM {
 public:
  ReponseLLM completer(const RequeteLLM&, const EvenementArret&, const SurTexte&, const SurEffacement&) override {
    return ReponseLLM{.texte = "Fini.", .jetons_entree = 1000, .jetons_sortie = 10};
  }
};

void BM_tour_sur_2_Mo_sous_le_seuil(benchmark::State& etat) {
  auto permissions = std::make_shared<Permissions>([](const std::filesystem::path& p) { return resoudre(p); });
  Noyau noyau(std::make_shared<ModeleImmediat>(), {}, {.capacites = [] { return domain::Capacites{.contexte = 10'000'000}; }});
  const auto historique = histoire(1000, 2000);
  std::shared_ptr<Run> run;
  for (auto _ : etat) {
    // Making the run and letting the last one go are not the turn's work.
    etat.PauseTiming();
    run.reset();
    run = noyau.nouvelle_run("conv", "Encore", {.historique = historique, .permissions = permissions});
    etat.ResumeTiming();
    benchmark::DoNotOptimize(noyau.executer(*run, EvenementArret{}));
  }
}
BENCHMARK(BM_tour_sur_2_Mo_sous_le_seuil)->Unit(benchmark::kMillisecond);

}  // namespace
