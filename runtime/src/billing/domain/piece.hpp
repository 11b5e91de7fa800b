#pragma once
// Quotes, invoices and credit notes: their records and money rules. Amounts,
// quantities and rates are exact decimals, rounded to the cent half away from
// zero; VAT is rounded once per rate. Nothing here reads a file or calls a
// model.

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"

namespace orvalin::billing::domain {

using commun::Decimal;
using Jour = std::chrono::year_month_day;

// --- Constants -------------------------------------------------------------

inline const Decimal CENTIME = *Decimal::lire("0.01");
// Written wherever a legal mention is missing: a mention is never made up.
inline constexpr std::string_view A_COMPLETER = "manquant : à renseigner avant envoi";
// Euros a business client owes on a late invoice, whatever the amount.
inline constexpr std::int64_t INDEMNITE_FORFAITAIRE = 40;
// Days of the default payment term.
inline constexpr std::int64_t DELAI_PAR_DEFAUT = 30;

// The legal late-payment rate of one half-year (ECB refinancing rate plus
// 10 points), per cent a year.
struct TauxSemestriel {
  int annee;
  int semestre;  // 1 for January to June, 2 for July to December
  std::string_view taux;
};

// Only published half-years are held: a missing one stays missing (never 0),
// and the texts then say the rate is to be confirmed.
inline constexpr std::array<TauxSemestriel, 2> TAUX_LEGAL_DES_PENALITES{{
    {2026, 1, "12.15"},
    {2026, 2, "12.40"},
}};

// Where the "to be confirmed" text sends the reader.
inline constexpr const char* FICHE_DES_PENALITES = "service-public.fr, fiche F23211";

// --- Records -----------------------------------------------------------------

// The kind of a document; the values are the wire values.
enum class Genre { quote, invoice, credit_note };
std::string_view code_du_genre(Genre genre);              // "quote", "invoice", "credit_note"
std::optional<Genre> genre_du_code(std::string_view code);
std::string_view prefixe_du_genre(Genre genre);           // "D", "F", "A"
std::string_view libelle_du_genre(Genre genre);           // "Devis", "Facture", "Avoir"

// The nature of the operations.
enum class Nature { services, goods, both };
std::string_view code_de_la_nature(Nature nature);        // "services", "goods", "both"
std::optional<Nature> nature_du_code(std::string_view code);
std::string_view libelle_de_la_nature(Nature nature);

struct Ligne {
  std::string description;
  Decimal quantite;
  Decimal prix_unitaire;  // excluding VAT
  Decimal taux_tva;       // per cent
  std::string unite{};

  // quantite × prix_unitaire, rounded to the cent.
  Decimal montant() const;
};

struct Client {
  std::string nom;
  std::string adresse{};
  std::string siren{};
  std::string tva{};  // intra-EU VAT number
  bool professionnel = true;
};

struct TvaDUnTaux {
  Decimal taux;
  Decimal base;
  Decimal tva;
};

struct Totaux {
  Decimal ht;
  std::vector<TvaDUnTaux> tva_par_taux;  // rates ascending
  Decimal tva;
  Decimal ttc;
};

struct Paiement {
  Jour jour;
  Decimal montant;  // including VAT
};

// The invoicing settings. An empty text is a missing mention.
struct Reglages {
  std::string raison_sociale{};
  std::string forme_juridique{};
  std::string adresse{};
  std::string siret{};
  std::string capital{};
  std::string rcs{};
  std::string tva_intracommunautaire{};
  std::string iban{};
  std::string assurance{};
  std::int64_t delai_paiement_jours = DELAI_PAR_DEFAUT;
  std::optional<Decimal> taux_penalites{};  // agreed rate, per cent a year
  std::string escompte = "néant";
  bool franchise_tva = false;
  bool tva_sur_les_debits = false;
  Decimal taux_tva_par_defaut = Decimal(20);
  std::int64_t validite_devis_jours = 30;
  bool lus = false;  // read from a file

  // The agreed rate when set, else the legal rate of the half-year of
  // `echeance`, else nothing.
  std::optional<Decimal> taux_des_penalites(Jour echeance) const;
};

// A stored document. A change makes a new record that replaces the old one.
struct Piece {
  std::string numero;
  Genre genre = Genre::invoice;
  Jour jour{};
  Client client{};
  std::vector<Ligne> lignes{};
  std::string objet{};
  Nature nature = Nature::services;
  std::optional<Jour> date_prestation{};
  std::string bon_de_commande{};
  std::string adresse_livraison{};
  std::optional<Jour> echeance{};  // invoices only
  std::string devis{};             // on an invoice made from a quote: its number
  std::string facture{};           // on a credit note: the invoice it cancels
  bool franchise_tva = false;
  std::vector<Paiement> paiements{};
  bool importee = false;
  Decimal ttc_importe{};
  Decimal paye_importe{};

  // `totaliser` of its lines, negative throughout for a credit note.
  Totaux totaux() const;
  // `ttc_importe` for an imported document, else its totals' `ttc`.
  Decimal ttc() const;
  // The latest payment day once the payments reach `ttc`; nothing while an
  // imported paid part stands, or without payments.
  std::optional<Jour> solde_le() const;
  // `jour` plus `jours` days.
  Jour validite(std::int64_t jours) const;
};

// The status of one document on one day. It refers to its document, which
// must outlive it: the ledger's documents it was computed from.
struct Etat {
  const Piece* piece = nullptr;
  // The document's totals, computed once: no HT for an imported document,
  // which has only its TTC.
  std::optional<Decimal> ht{};
  Decimal ttc{};
  std::string statut;
  Decimal reste{};
  std::int64_t jours_de_retard = 0;
  std::optional<Decimal> penalites{};
  std::int64_t indemnite = 0;  // 0 or 40
};

// The issuer of a document.
struct Emetteur {
  std::string raison_sociale{};
  std::string forme_juridique{};
  std::string adresse{};
  std::string siret{};

  // "ei" or "eirl", or a form containing "individuel" or "micro" (case-folded).
  bool entrepreneur_individuel() const;
};

// --- Money rules -----------------------------------------------------------------

// Rounded to the cent, half away from zero.
Decimal arrondi(const Decimal& montant);
// The lines' totals; `signe` −1 for a credit note.
Totaux totaliser(const std::vector<Ligne>& lignes, int signe = 1);
// The next number of `genre` in `annee` among `numeros` (every number of the
// ledger): D-2026-0004, F-2026-0003…
std::string prochain_numero(Genre genre, int annee, const std::vector<std::string>& numeros);
// `jour` plus `jours` days.
Jour echeance(Jour jour, std::int64_t jours);
// 1 for months 1 to 6, 2 otherwise.
int semestre_de(Jour jour);
// The table's rate for the half-year of `jour`.
std::optional<Decimal> taux_legal(Jour jour);
// The three legal amounts of `jour` as French texts, under the names that
// know-how texts may use: `indemnite_forfaitaire`, `taux_des_penalites`,
// `delai_de_paiement_par_defaut`. Never fails.
std::map<std::string, std::string> montants_legaux(Jour jour);
// The penalties owed on `jour` for `reste` due on `echeance`, at `taux` or
// else the legal rate of the due date's half-year; nothing without a rate.
std::optional<Decimal> penalites_de_retard(const Decimal& reste, Jour echeance, Jour jour,
                                           const std::optional<Decimal>& taux = std::nullopt);

// --- Text forms ---------------------------------------------------------------------

// "1 234,50 €", "-120,00 €": ordinary spaces, copyable as they are.
std::string euros(const Decimal& montant);
// A rate with no needless zero and a decimal comma: "20", "5,5".
std::string pourcent(const Decimal& taux);
// "31/03/2026".
std::string date_fr(Jour jour);
// Digits cut in threes from the left: "852 345 678".
std::string groupe(std::string_view chiffres);
// The first nine digits of a SIRET text, or empty with fewer than nine.
std::string siren_du_siret(std::string_view siret);
// The text without its leading and trailing blanks: a mention is tested for
// emptiness once trimmed.
std::string rogne(std::string_view texte);

}  // namespace orvalin::billing::domain
