#pragma once
// Dates of a document and delays counted by code: the deadline of a delay that
// runs from a date and the gap between a deadline and an act. Public holidays
// depend on the country and are never counted here.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"
#include "documents/domain/composition.hpp"

namespace orvalin::documents::domain {

// French month names in lower case, January first.
inline constexpr std::array<std::string_view, 12> MOIS = {
    "janvier", "février", "mars",      "avril",   "mai",      "juin",
    "juillet", "août",    "septembre", "octobre", "novembre", "décembre"};

// Characters looked at before a date for its past-fact and deadline marks.
inline constexpr std::size_t PORTEE = 60;

// Day indexes, Monday being 0.
inline constexpr unsigned SAMEDI = 5;
inline constexpr unsigned DIMANCHE = 6;

// The unit of a delay.
enum class Unite {
  ouvres,     // working days, Monday to Friday
  ouvrables,  // working days, Monday to Saturday
  francs,     // clear days: neither the start day nor the last day counts
  jours,      // calendar days
  mois,       // months
};

// A delay: so many units (five working days, two months).
struct Delai {
  std::int64_t n = 0;
  Unite unite = Unite::jours;

  bool operator==(const Delai&) const = default;
};

// "{Mois} {année}" of a date, the month's first letter in capitals ("Octobre 2026").
std::string date_du_document(std::chrono::year_month_day date,
                             const std::array<std::string_view, 12>& mois = MOIS);

// The date a user typed: the first day/month/year (none when impossible), else
// the first day of the first "month year".
std::optional<std::chrono::year_month_day> date_lue(std::string_view texte);

// The texts among `textes` that state a past fact dated after the production's
// month: a month or a day written after it, a past-fact mark in the 60
// characters before it and no deadline mark there, in a sentence without any
// future mark. Each reported text once, its blanks merged, in the given order.
std::vector<std::string> faits_posterieurs(const std::vector<std::string>& textes,
                                           std::chrono::year_month_day production);

// The texts of the composition that state a past fact dated after the
// production's month (see `faits_posterieurs`), read in block order from the
// paragraphs, callouts, list items, table rows (cells joined by blanks) and
// fields pairs ("{label} {value}"); no other block is read.
std::vector<std::string> dates_posterieures(const Composition& composition, std::chrono::year_month_day production);

// The last day of a delay that runs from `debut`. A deadline outside the years
// 1 to 9999, or an invalid start date, is an error value.
commun::Resultat<std::chrono::year_month_day> echeance(std::chrono::year_month_day debut, Delai delai);

// Days between the deadline and the act, in the delay's unit for working days
// and in calendar days otherwise: positive when the act is late, 0 on the deadline.
std::int64_t ecart(std::chrono::year_month_day echeance, std::chrono::year_month_day acte, Delai delai);

}  // namespace orvalin::documents::domain
