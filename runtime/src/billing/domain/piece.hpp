#pragma once
// Money rules of quotes and invoices that other domains read: the legal
// amounts of a given day (fixed recovery indemnity, legal late-payment rate,
// default payment term).

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace orvalin::billing::domain {

// Euros a business client owes on a late invoice, whatever the amount.
inline constexpr std::int64_t INDEMNITE_FORFAITAIRE = 40;
// Days of the default payment term.
inline constexpr std::int64_t DELAI_PAR_DEFAUT = 30;

// The legal late-payment rate of one half-year (ECB refinancing rate plus
// 10 points), kept in hundredths of a per cent so that 12.15 % stays exact.
struct TauxSemestriel {
  int annee;
  int semestre;  // 1 for January to June, 2 for July to December
  std::int32_t centiemes;
};

// Only published half-years are held: a missing one stays missing (never 0),
// and the texts then say the rate is to be confirmed.
inline constexpr std::array<TauxSemestriel, 2> TAUX_LEGAL_DES_PENALITES{{
    {2026, 1, 1215},
    {2026, 2, 1240},
}};

// Where the "to be confirmed" text sends the reader.
inline constexpr const char* FICHE_DES_PENALITES = "service-public.fr, fiche F23211";

// 1 for months 1 to 6, 2 otherwise.
int semestre_de(std::chrono::year_month_day jour);

// The table's rate for the half-year of `jour`, in hundredths of a per cent.
std::optional<std::int32_t> taux_legal(std::chrono::year_month_day jour);

// The three legal amounts of `jour` as French texts, under the names that
// know-how texts may use: `indemnite_forfaitaire`, `taux_des_penalites`,
// `delai_de_paiement_par_defaut`. Never fails.
std::map<std::string, std::string> montants_legaux(std::chrono::year_month_day jour);

}  // namespace orvalin::billing::domain
