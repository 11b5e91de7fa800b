#pragma once
// `go_no_go`: whether a small firm should answer a public tender, from the
// files of its consultation. The tool reads the pieces, runs the analysis
// (one model call, then code) and writes a one-page sheet in the documents
// folder; it keeps no state between calls.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/kernel.hpp"
#include "tenders/application/analyse_go_no_go.hpp"

namespace orvalin::tenders::adapters::go_no_go {

using application::go_no_go::AnalyseGoNoGo;
using application::go_no_go::Jour;
using application::go_no_go::Rubrique;

// The tool's name, as the domain's public face exports it.
inline constexpr std::string_view GO_NO_GO = domain::go_no_go::NOM;
inline constexpr std::string_view DESCRIPTION =
    "Analyse go / no go d'un appel d'offres : lit les pièces (RC, CCAP, avis…), relève objet, lots, date limite, "
    "visite, critères et pondérations, pièces exigées, pénalités, assurances, chacun avec sa pièce et sa page "
    "vérifiées, les confronte au profil de l'entreprise et recommande répondre, ne pas répondre ou à vérifier. "
    "Produit une fiche PDF d'une page.";

// Renders the sheet to PDF at `chemin` in the default style and gives its
// number of pages. A failure of the rendering is raised, the file then left
// as it was.
int rendre_fiche(const AnalyseGoNoGo& analyse, const std::vector<Rubrique>& rubriques,
                 const std::filesystem::path& chemin, std::string_view titre);

// The sheet's file name for a title: "Go no go - {name}.pdf", the name keeping
// only letters, digits, "_", "-" and spaces, at most 80 characters, "dossier"
// when nothing is left.
std::string nom_de_fiche(std::string_view titre);

class GoNoGo final : public kernel::Outil {
 public:
  using Profil = std::function<commun::Json()>;
  using Lire = std::function<std::vector<std::string>(const std::string& chemin)>;
  using Aujourdhui = std::function<Jour()>;

  struct Options {
    std::shared_ptr<kernel::PortLLM> llm;
    Profil profil;
    std::vector<Rubrique> rubriques;
    std::filesystem::path dossier;  // where sheets are written
    std::string consigne{};
    Lire lire{};               // knowledge's page reader by default
    Aujourdhui aujourd_hui{};  // the local date by default
  };

  explicit GoNoGo(Options options);

  kernel::SpecOutil spec() const override;
  std::optional<std::string> valider(const commun::Json& arguments) const override;
  std::vector<kernel::Cible> cibles(const commun::Json& arguments) const override;
  std::optional<std::string> raison_d_accord(const commun::Json& arguments,
                                             const kernel::ContexteOutil& contexte) const override;
  kernel::ResultatOutil executer(const commun::Json& arguments, const kernel::ContexteOutil& contexte) override;

  const std::vector<Rubrique>& rubriques() const { return o_.rubriques; }
  const std::string& consigne() const { return o_.consigne; }

 private:
  Options o_;
};

}  // namespace orvalin::tenders::adapters::go_no_go
