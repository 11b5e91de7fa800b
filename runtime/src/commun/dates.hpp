#pragma once
// Calendar days written the ISO way (2026-10-15), read strictly.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace orvalin::commun {

// "YYYY-MM-DD" exactly, and a day that exists; else none.
std::optional<std::chrono::year_month_day> jour_iso(std::string_view texte);
// The day as "YYYY-MM-DD".
std::string texte_iso(std::chrono::year_month_day jour);

}  // namespace orvalin::commun
