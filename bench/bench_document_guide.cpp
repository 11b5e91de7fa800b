// A whole write_document call over 24 files (a 187-page PDF, a Word file,
// e-mails, three workbooks of 50,000 rows), the model's answers scripted
// with no latency and the render left out: what the code costs (aim 1.5 s).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "guided/guided.hpp"
#include "rapport_d_essai.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/fichiers_de_lecture.hpp"
#include "support/llm_scripte.hpp"

namespace {

using namespace orvalin;
namespace fs = std::filesystem;
using commun::Json;
using soutien::CelluleXlsx;
using soutien::FeuilleXlsx;

constexpr int LIGNES = 50'000;

// The run's create_document, left out of the measure: it takes the call.
class CreationSansRendu final : public kernel::Outil {
 public:
  kernel::SpecOutil spec() const override {
    kernel::SpecOutil s;
    s.nom = "create_document";
    return s;
  }
  std::optional<std::string> valider(const Json&) const override { return std::nullopt; }
  std::vector<kernel::Cible> cibles(const Json&) const override { return {}; }
  std::optional<std::string> raison_d_accord(const Json&, const kernel::ContexteOutil&) const override {
    return std::nullopt;
  }
  kernel::ResultatOutil executer(const Json& arguments, const kernel::ContexteOutil&) override {
    // The path must be present and be a string, since it is read here without a check. Nothing is
    // written to disk, so the source folder still holds its 24 files after each round.
    return kernel::ResultatOutil{.ok = true, .contenu = "Document créé : " + arguments["path"].get<std::string>()};
  }
};

// The text cells hold indices into chaines, not text: the sheet can only be written with the same
// vector, which must start empty for each workbook.
FeuilleXlsx suivi(const std::string& nom, int graine, std::vector<std::string>& chaines) {
  const auto texte = [&](const std::string& t) {
    // Each call adds an entry, even for a text already there. Months and lots are therefore
    // registered once and their cells reused, which keeps the table at 32 strings (3 headings, 5
    // lots, 24 months) for 50,000 rows.
    chaines.push_back(t);
    return CelluleXlsx{"s", std::to_string(chaines.size() - 1)};
  };
  FeuilleXlsx f{nom, {}};
  f.rangees.push_back({texte("Mois"), texte("Lot"), texte("Montant (€)")});
  const char* lots[] = {"Gros œuvre", "Charpente", "Menuiseries", "Plâtrerie", "Peinture"};
  std::vector<CelluleXlsx> noms_des_lots;
  for (const char* l : lots) noms_des_lots.push_back(texte(l));
  std::vector<CelluleXlsx> mois;
  for (int m = 0; m < 24; ++m) {
    char tampon[16];
    // Month 0 gives 2024-01 and month 13 gives 2025-02.
    std::snprintf(tampon, sizeof tampon, "%04d-%02d", 2024 + m / 12, m % 12 + 1);
    mois.push_back(texte(tampon));
  }
  for (int r = 0; r < LIGNES; ++r) {
    char valeur[32];
    // Amounts run from 100.00 to 999.00; with graine 0, row 1 gives 137.00. The seed shifts the
    // series so that the three workbooks differ.
    std::snprintf(valeur, sizeof valeur, "%.2f", 100.0 + (r * 37 + graine) % 900);
    // The months come in order, in blocks of about 2,083 rows, while the lots alternate at each
    // row. Row 25,000 falls on index 12, 2025-01. The product r * 24 stays under 1.2 million, well
    // within an int.
    f.rangees.push_back({mois[static_cast<std::size_t>(r * 24 / LIGNES)], noms_des_lots[static_cast<std::size_t>(r % 5)],
                         CelluleXlsx::nombre(valeur)});
  }
  return f;
}

const fs::path& dossier() {
  // Static, so the files are made once and stay until the program ends, however often the
  // benchmark function is entered.
  static tests::DossierTemporaire d;
  static const fs::path chemin = [] {
    banc::ecrire_le_rapport(d / "rapport.pdf");
    std::vector<std::string> paragraphes;
    for (int i = 0; i < 60; ++i)
      paragraphes.push_back("Le compte rendu " + std::to_string(i) + " note l'avancement des lots et les réserves.");
    soutien::ecrire_docx(d / "compte-rendu.docx", soutien::document_docx(paragraphes));
    // With the report, the Word file and the three workbooks, these 19 messages bring the folder
    // to 24 files.
    for (int i = 0; i < 19; ++i)
      tests::ecrire_fichier(d / ("courriel-" + std::to_string(i) + ".eml"),
                            "De : Mairie <travaux@mairie.example>\nÀ : Entreprise\nObjet : Relance " +
                                std::to_string(i) + "\n\nMerci de transmettre le planning du lot " + std::to_string(i) +
                                " avant la réunion de chantier.\n");
    for (int i = 0; i < 3; ++i) {
      std::vector<std::string> chaines;
      const auto f = suivi("Suivi", i, chaines);
      soutien::ecrire_xlsx(d / ("suivi-" + std::to_string(i) + ".xlsx"), {f}, chaines);
    }
    return d.chemin();
  }();
  return chemin;
}

void BM_document_guide_sur_24_fichiers(benchmark::State& etat) {
  const fs::path& d = dossier();
  soutien::PortLLMScripte llm;
  llm.repondre_selon([](const kernel::RequeteLLM& r) {
    // The answer is chosen by how the system prompt begins: rfind from position 0 is a prefix
    // test. A prompt that matches none of the cases gets an empty object.
    std::string texte = "{}";
    if (r.systeme.rfind(guided::consigne_decision(), 0) == 0) texte = R"({"document": true, "genre": "report"})";
    else if (r.systeme.rfind(guided::CONSIGNE_LECTURE, 0) == 0) texte = R"({"sentences": [1, 2, 3]})";
    else if (r.systeme.rfind(guided::CONSIGNE_CALCULS, 0) == 0) texte = R"({"computations": [1, 2]})";
    else if (r.systeme.rfind(guided::CONSIGNE_PLAN, 0) == 0)
      texte = R"({"title": "Bilan du chantier", "sections": [{"title": "Avancement", "notes": [1, 2, 3, 4]}, {"title": "Dépenses", "notes": [5, 6, 7]}]})";
    else if (r.systeme.rfind(guided::CONSIGNE_SECTION, 0) == 0)
      texte = R"({"paragraphs": ["Les lots avancent selon le planning."], "lead": "Les dépenses du chantier.", "finding": "Elles suivent le budget."})";
    return kernel::ReponseLLM{.texte = texte};
  });
  auto creer = std::make_shared<CreationSansRendu>();
  // The aliasing constructor with an empty owner gives a pointer that does not delete llm, which
  // lives on the stack. It must be declared before outil so that it is destroyed after it.
  guided::EcrireDocument outil(std::shared_ptr<kernel::PortLLM>(std::shared_ptr<void>(), &llm), creer);
  kernel::ContexteOutil contexte;
  contexte.demande = "Fais un rapport sur l'avancement et les dépenses du chantier à partir du dossier.";
  for (auto _ : etat) {
    auto r = outil.executer({{"path", (d / "document.pdf").string()}, {"folder", d.string()}}, contexte);
    if (!r.ok) etat.SkipWithError(r.contenu.c_str());
    benchmark::DoNotOptimize(r);
  }
}
// Wall-clock time is used because CPU time would leave out waits and work done on other threads.
// Three rounds are enough for a call this long.
BENCHMARK(BM_document_guide_sur_24_fichiers)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
