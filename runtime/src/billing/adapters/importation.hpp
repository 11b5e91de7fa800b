#pragma once
// Receivables reports from another program (an aged balance or a list of
// invoices, CSV or XLSX, headings in French or English) read into rows, and
// merged into the ledger as imported invoices. Amounts and dates are read by
// code; nothing is guessed.

#include <array>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "billing/domain/piece.hpp"

namespace orvalin::billing::adapters {

using domain::Decimal;
using domain::Jour;

// One invoice of a report.
struct LigneImportee {
  std::string client;
  std::string numero;
  std::optional<Jour> jour;  // issue date
  Jour echeance;
  Decimal total;  // including VAT
  Decimal reste;  // balance due
  std::optional<Jour> date_paiement;
};

// A report that cannot be used; the message is the reason shown to the model.
class BalanceIllisible : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The fields a report's columns may hold.
enum class Champ { client, numero, date, echeance, total, reste, paye, date_paiement, genre };

struct SynonymesDuChamp {
  Champ champ;
  std::vector<std::string_view> titres;  // normalised headings
};

// The headings recognised for each field, compared after normalisation.
inline const std::array<SynonymesDuChamp, 9> SYNONYMES{{
    {Champ::client, {"nom client", "customer name", "nom du client", "raison sociale", "tiers", "client", "customer"}},
    {Champ::numero,
     {"n facture", "invoice no", "invoice number", "numero facture", "numero de facture", "n", "no", "num", "ref",
      "piece", "numero", "facture", "invoice", "reference"}},
    {Champ::date,
     {"date piece", "issue date", "date facture", "invoice date", "date d emission", "date de facture", "date"}},
    {Champ::echeance, {"due date", "date limite", "date echeance", "date d echeance", "due", "echeance"}},
    {Champ::total, {"total ttc", "montant ttc", "total amount", "invoice amount", "ttc", "total", "amount", "montant"}},
    {Champ::reste,
     {"reste du", "amount due", "restant du", "balance due", "open balance", "reste a payer", "du", "reste", "solde",
      "balance", "outstanding"}},
    {Champ::paye, {"deja paye", "amount paid", "paid amount", "montant paye", "paid", "paye"}},
    {Champ::date_paiement,
     {"paid on", "paye le", "regle le", "paid date", "payment date", "date paiement", "date reglement",
      "date de paiement", "date de reglement"}},
    {Champ::genre, {"type de piece", "kind", "type", "genre"}},
}};

// Names of missing columns in messages.
struct NomsDesColonnes {
  std::string_view client = "client";
  std::string_view numero = "numéro";
  std::string_view echeance = "échéance";
  std::string_view montant = "montant TTC ou reste dû";
};
inline constexpr NomsDesColonnes NOMS{};

// Kind values, normalised, that mean an invoice (the empty text: no kind).
inline constexpr std::array<std::string_view, 4> FACTURE{"", "f", "facture", "invoice"};

// Rows whose headings are searched for the heading row.
inline constexpr std::size_t RANGEES_DE_TITRES = 10;

// A heading's comparison form: compatibility decomposition, non-ASCII dropped,
// case-folded, runs of characters other than a-z and 0-9 made one space, trimmed.
std::string cle_de_titre(std::string_view titre);

// One amount: the digits, ",", "." and "-" of the text; when both marks
// remain, the last one is the decimal mark; rounded to the cent. Nothing for
// an empty or unreadable text, and for an amount between accounting
// parentheses (a negative amount must never be read as a debt).
std::optional<Decimal> montant(std::string_view cellule);
// Whether a cell holds an amount between accounting parentheses: "(12,00)".
bool entre_parentheses(std::string_view cellule);
// One date: year-month-day with hyphens (then optionally a blank or "T" and
// anything), or day, month and four-digit year separated by "/", "." or "-".
std::optional<Jour> jour(std::string_view cellule);

struct BalanceLue {
  std::vector<LigneImportee> lignes;
  std::vector<std::string> rejets;  // notes of the rejected rows
};

// The rows of the report at `chemin` (.xlsx/.xlsm: the active sheet; .csv,
// .tsv, .txt: delimited text), each made its invoice or note as it is read.
// Throws BalanceIllisible for a report that cannot be used, or that is larger
// than the table bound (the file, or a workbook's cell text), and
// std::filesystem::filesystem_error for a file that cannot be read.
BalanceLue lire_balance(const std::filesystem::path& chemin);
// The same, from rows already read (`rangees[i]` is row i + 1 of the file).
BalanceLue lire_rangees(const std::vector<std::vector<std::string>>& rangees);

struct Fusion {
  std::vector<domain::Piece> pieces;
  std::vector<std::string> notes;
};

// The ledger's documents with the rows merged: new numbers appended as
// imported invoices, imported invoices replaced in place by the newer
// reading, documents issued here left unchanged and listed in the notes.
Fusion fusionner(std::vector<domain::Piece> pieces, const std::vector<LigneImportee>& lignes);

}  // namespace orvalin::billing::adapters
