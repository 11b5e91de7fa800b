#pragma once
// `create_quote`: a bill of quantities of a consultation file priced with the
// company's own grid, by code, into a quote (PDF and Word) and a filled copy
// of the bill, all three in the documents folder.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "commun/commun.hpp"
#include "documents/documents.hpp"
#include "kernel/kernel.hpp"

namespace orvalin::tenders::application {

// `ArgsDevis`, the tool's strict arguments.
const kernel::Modele& args_devis();

class CreerDevis final : public kernel::OutilGenerique {
 public:
  using LireProfil = kernel::LireProfil;
  using PiecesDuProfil = kernel::PiecesDuProfil;
  using Aujourdhui = std::function<std::chrono::year_month_day()>;

  CreerDevis(LireProfil lire_profil, PiecesDuProfil pieces_du_profil, std::filesystem::path dossier,
             Aujourdhui aujourd_hui = {},
             std::shared_ptr<documents::MoteurDeRendu> moteur = documents::moteur_du_module());

  // "Devis - {bill name without extension}" in the documents folder, without extension.
  std::filesystem::path sortie(const std::filesystem::path& bordereau) const;

 protected:
  kernel::ResultatOutil executer_avec(const kernel::Arguments& arguments,
                                      const kernel::ContexteOutil& contexte) override;
  std::vector<kernel::Cible> cibles_avec(const kernel::Arguments& arguments) const override;

 private:
  LireProfil lire_profil_;
  PiecesDuProfil pieces_du_profil_;
  std::filesystem::path dossier_;
  Aujourdhui aujourd_hui_;
  std::shared_ptr<documents::MoteurDeRendu> moteur_;
};

}  // namespace orvalin::tenders::application
