/*
 * Reads and writes calendar days as fixed-width digits, by hand, so that no locale or lenient
 * parser has a say in what is accepted.
 */
#include "commun/dates.hpp"

#include <cstdio>

namespace orvalin::commun {

std::optional<std::chrono::year_month_day> jour_iso(std::string_view t) {
  // Length and dashes come first, so the fixed offsets read below stay inside the text.
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  auto nombre = [&](std::size_t debut, std::size_t n) -> std::optional<int> {
    int v = 0;
    for (std::size_t i = debut; i < debut + n; ++i) {
      if (t[i] < '0' || t[i] > '9') return std::nullopt;
      v = v * 10 + (t[i] - '0');
    }
    return v;
  };
  const auto a = nombre(0, 4), m = nombre(5, 2), j = nombre(8, 2);
  if (!a || !m || !j) return std::nullopt;
  const std::chrono::year_month_day jour{std::chrono::year(*a), std::chrono::month(static_cast<unsigned>(*m)),
                                         std::chrono::day(static_cast<unsigned>(*j))};
  // The fields are stored unchecked: 2026-02-30 passes the digit tests and is refused only here.
  if (!jour.ok()) return std::nullopt;
  return jour;
}

std::string texte_iso(std::chrono::year_month_day jour) {
  char tampon[16];
  std::snprintf(tampon, sizeof tampon, "%04d-%02u-%02u", static_cast<int>(jour.year()),
                static_cast<unsigned>(jour.month()), static_cast<unsigned>(jour.day()));
  return tampon;
}

}  // namespace orvalin::commun
