// The document checks after a production: a 30-page report the flow engine
// rendered, a grid of 150 requirements drawn from three 100-page pieces whose
// texts the control keeps once read, the fills measured beforehand as the
// workshop measures them.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "documents/adapters/moteur_en_processus.hpp"
#include "documents/documents.hpp"
#include "support/dossier_temporaire.hpp"

namespace {

using namespace orvalin;
namespace d = documents::domain;

constexpr int PAGES = 30;
constexpr int PAGES_D_UNE_PIECE = 100;
constexpr int EXIGENCES = 150;

std::string id_de(int n) {
  const std::string chiffres = std::to_string(n);
  return "E" + std::string(chiffres.size() < 3 ? 3 - chiffres.size() : 0, '0') + chiffres;
}

// A piece of the tender: every page a clause, one page in three imposing an obligation.
d::Composition piece(int numero) {
  d::Composition c{"Pièce " + std::to_string(numero), {}};
  for (int p = 1; p <= PAGES_D_UNE_PIECE; ++p) {
    if (p > 1) c.blocs.emplace_back(d::SautDePage{});
    c.blocs.emplace_back(d::Titre{.texte = "Article " + std::to_string(p)});
    for (int k = 0; k < 4; ++k)
      c.blocs.emplace_back(d::Paragraphe{
          .texte = p % 3 == 0 ? "Le titulaire doit remettre le planning d'exécution et le plan d'installation du "
                                "chantier, visés par la maîtrise d'œuvre, avant le démarrage des travaux du lot."
                              : "Le site est accessible par la rue du Parc ; les horaires de l'établissement et la "
                                "présence des usagers sont décrits dans la notice jointe au dossier de consultation."});
  }
  return c;
}

struct Banc {
  tests::DossierTemporaire dossier;
  std::filesystem::path pdf = dossier / "memoire.pdf";
  d::Composition composition{"Mémoire technique", {}};
  commun::Json grille = commun::Json::array();
  std::optional<std::vector<double>> remplissages;
  d::StyleDocument style;
  documents::ControleDesDocuments controle{documents::adapters::moteur_en_processus()};

  Banc() {
    const auto moteur = documents::adapters::moteur_en_processus();
    std::vector<std::filesystem::path> pieces;
    for (int i = 1; i <= 3; ++i) {
      pieces.push_back(dossier / ("piece-" + std::to_string(i) + ".pdf"));
      (void)moteur->rendre(piece(i), pieces.back(), std::nullopt, langues::Langue::FR, {});
    }
    for (int n = 1; n <= EXIGENCES; ++n)
      grille.push_back({{"id", id_de(n)},
                        {"kind", n % 10 == 0 ? "form" : "content"},
                        {"text", "Décrire les moyens et la méthode pour le point " + std::to_string(n)},
                        {"quote", n % 10 == 0 ? "Le mémoire fait 40 pages maximum." : "Le candidat décrit sa méthode."},
                        {"file", pieces[static_cast<std::size_t>(n % 3)].string()},
                        {"page", n / 3 + 1}});
    for (int p = 1; p <= PAGES; ++p) {
      if (p > 1) composition.blocs.emplace_back(d::SautDePage{});
      std::vector<std::string> exigences;
      for (int n = 5 * p - 4; n <= 5 * p; ++n) exigences.push_back(id_de(n));
      composition.blocs.emplace_back(d::Titre{.texte = "Partie " + std::to_string(p), .exigences = exigences});
      for (int k = 0; k < 7; ++k)
        composition.blocs.emplace_back(d::Paragraphe{
            .texte = "L'équipe de chantier organise la pose par travées, le 12/03/2027 puis le 19/03/2027, avec une "
                     "nacelle et un échafaudage de façade ; la figure 1 montre le phasage retenu avec le maître "
                     "d'ouvrage et les lots voisins, et le planning tient compte des usagers."});
      d::Tableau t;
      t.colonnes = {"Étape", "Date", "Moyen"};
      t.lignes = {{"Installation", "08/03/2027", "Base vie"}, {"Pose", "12/03/2027", "Nacelle"},
                  {"Réception", "26/03/2027", "Visite"}};
      composition.blocs.emplace_back(t);
    }
    (void)moteur->rendre(composition, pdf, style, langues::Langue::FR, {});
    if (auto parts = moteur->remplissage_des_pages(pdf)) remplissages = *parts;
  }

  std::vector<std::string> controler() {
    const documents::DemandeDeControle demande{composition, pdf, grille, {}, true, style, "", remplissages};
    return controle.controler(demande);
  }
};

void controler_trente_pages(benchmark::State& etat) {
  static Banc banc;
  if (!banc.remplissages || banc.remplissages->size() < PAGES) {
    etat.SkipWithError("le mémoire n'a pas été rendu");
    return;
  }
  banc.controler();  // the pieces' texts read once
  std::size_t defauts = 0;
  for (auto _ : etat) {
    auto trouves = banc.controler();
    defauts = trouves.size();
    benchmark::DoNotOptimize(trouves);
  }
  etat.counters["défauts"] = static_cast<double>(defauts);
  etat.counters["pages"] = static_cast<double>(banc.remplissages->size());
}
BENCHMARK(controler_trente_pages)->Unit(benchmark::kMillisecond);

}  // namespace
