#pragma once
// `billing_ledger`: the tool through which an agent keeps the firm's invoicing
// ledger. It records quotes, invoices and credit notes (numbered and computed
// here) and returns each document's title and blocks for `create_document`,
// records payments, saves the invoicing settings the user states, imports
// receivables reports, and gives the day's status of every document with the
// tracking workbook, or the day's payment reminders. The model supplies the
// client and the lines; every amount, date and mention is code's.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "billing/domain/piece.hpp"
#include "commun/commun.hpp"
#include "kernel/kernel.hpp"

namespace orvalin::billing::application {

// The output folder inside the documents folder.
inline constexpr std::string_view SOUS_DOSSIER = "Facturation";
// Opens the line announcing a recorded document's blocks.
inline constexpr std::string_view DEBUT_DES_BLOCS = "Document à mettre en page avec create_document";

// The tool's settings arguments and the keys of `reglages.toml` they are saved
// under, in the order new keys are written.
inline constexpr std::pair<std::string_view, std::string_view> CLES_DES_REGLAGES[] = {
    {"company_name", "raison_sociale"},
    {"legal_form", "forme_juridique"},
    {"address", "adresse"},
    {"siret", "siret"},
    {"capital", "capital"},
    {"rcs", "rcs"},
    {"vat_number", "tva_intracommunautaire"},
    {"iban", "iban"},
    {"insurance", "assurance"},
    {"payment_days", "delai_paiement_jours"},
    {"penalty_rate", "taux_penalites"},
    {"early_payment_discount", "escompte"},
    {"vat_exempt", "franchise_tva"},
    {"vat_on_debits", "tva_sur_les_debits"},
    {"default_vat_rate", "taux_tva_par_defaut"},
    {"quote_validity_days", "validite_devis_jours"},
};

// `ArgsSuivi`, the tool's strict arguments.
const kernel::Modele& args_suivi();

// The issuer of the documents: the profile's identity (its `identite`
// section) as a whole when it names the company, else the settings' four.
domain::Emetteur emetteur_du_profil(const commun::Json& profil, const std::optional<domain::Reglages>& reglages);

// Where the agent lays a recorded document out: "{Libellé} {numéro}" then,
// when anything of the client's name is left once the characters a file name
// cannot hold are removed, " - " and that name (trimmed, 60 characters at
// most), then ".pdf", in `dossier`.
std::filesystem::path chemin_du_pdf(const std::filesystem::path& dossier, const domain::Piece& piece);

// Why a French VAT number cannot be saved beside `siret`, or nothing: only a
// number beginning with "FR" (once blanks, dots and hyphens are removed) is
// judged.
std::optional<std::string> tva_mal_formee(std::string_view numero, std::string_view siret);

class SuiviDeFacturation final : public kernel::OutilGenerique {
 public:
  using LireProfil = kernel::LireProfil;
  using PiecesDuProfil = kernel::PiecesDuProfil;
  using DossierDuRegistre = std::function<std::filesystem::path()>;
  using Aujourdhui = std::function<domain::Jour()>;

  SuiviDeFacturation(LireProfil lire_profil, PiecesDuProfil pieces_du_profil, DossierDuRegistre dossier_du_registre,
                     std::filesystem::path dossier, Aujourdhui aujourd_hui = {});

  // The tracking workbook's path.
  std::filesystem::path tableau() const;

 protected:
  kernel::ResultatOutil executer_avec(const kernel::Arguments& arguments,
                                      const kernel::ContexteOutil& contexte) override;
  std::vector<kernel::Cible> cibles_avec(const kernel::Arguments& arguments) const override;

 private:
  LireProfil lire_profil_;
  PiecesDuProfil pieces_du_profil_;
  DossierDuRegistre dossier_du_registre_;
  std::filesystem::path dossier_;
  Aujourdhui aujourd_hui_;
};

}  // namespace orvalin::billing::application
