#pragma once
// The dated figures drawn from data: the Gantt plan and the timeline, the
// short date of their time axis, and the one entry every figure drawn by code
// goes through.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "documents/adapters/dessin_vectoriel.hpp"
#include "documents/adapters/graphiques.hpp"
#include "documents/domain/composition.hpp"
#include "documents/domain/theme.hpp"

namespace orvalin::documents::adapters {

inline constexpr double LIGNE_DE_GANTT = 19.0;     // height of a row with a one-line name
inline constexpr int QUATRE_MOIS = 122;            // days: up to this span, weekly marks
inline constexpr int DIX_HUIT_MOIS = 550;          // days: up to this span monthly, beyond quarterly
inline constexpr double TAILLE_DE_FRISE = 8.5;     // starting size of timeline labels
inline constexpr double PLANCHER_DE_FRISE = 7.5;   // smallest size of timeline labels and dates
inline constexpr std::size_t DATE_LIGNES = 2;      // most lines of a timeline date

// "9 févr." (no-break space), "Feb 9" in English: months of the deliverable language.
std::string date_courte(std::chrono::year_month_day date);

// One mark of a time axis.
struct Graduation {
  std::chrono::sys_days jour;
  std::string libelle;
  bool operator==(const Graduation&) const = default;
};
// The marks between the first day and the exclusive end: weekly on Mondays up
// to QUATRE_MOIS days, monthly up to DIX_HUIT_MOIS, quarterly beyond.
std::vector<Graduation> graduations(std::chrono::sys_days debut, std::chrono::sys_days fin);

DessinVectoriel dessin_du_gantt(const domain::Gantt& gantt, double largeur, const domain::Theme& theme,
                                std::string_view face);
DessinVectoriel dessin_de_la_frise(const domain::Frise& frise, double largeur, const domain::Theme& theme,
                                   std::string_view face);

// The drawing of a chart, a Gantt plan or a timeline, `largeur` points wide.
DessinVectoriel dessin_de_la_figure(const domain::Dessinee& figure, double largeur, const domain::Theme& theme,
                                    std::string_view face, const OptionsDuDessin& options = {});

}  // namespace orvalin::documents::adapters
