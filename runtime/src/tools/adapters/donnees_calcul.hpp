#pragma once
// `compute_data`: every number a document takes from a table is computed here,
// by code on every row, and written in a text that states the method and the
// values at full precision. That text is read back by the figures, the fact
// sentences and the document checks: its lines are a format, kept exactly.

#include <array>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/kernel.hpp"

namespace orvalin::tools::adapters {

// Groups or rows shown, at most.
inline constexpr std::int64_t GROUPES_MAX = 50;
// Written forms of a group shown in its label.
inline constexpr std::size_t GRAPHIES_MONTREES = 3;
// Number columns named when a column carries no number.
inline constexpr std::size_t COLONNES_PROPOSEES = 30;
// Values of a filtered column named when the filters retain nothing.
inline constexpr std::size_t VALEURS_PROPOSEES = 15;
// Columns named when a column is missing.
inline constexpr std::size_t COLONNES_NOMMEES = 60;
// The group of blank cells.
inline constexpr std::string_view VIDE = "(vide)";
inline constexpr std::array<std::string_view, 9> OPERATIONS{"count", "sum",   "mean",   "median", "min",
                                                            "max",   "share", "change", "top"};
// Operations whose groups show their part of the total.
inline constexpr std::array<std::string_view, 3> AVEC_TOTAL{"sum", "count", "share"};

// A computation the model can mend: its text names what it may use instead.
class ErreurDeCalcul : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A number written the French or English way ("1 234,5", "1,234.5", "12 %",
// "−5"), or nothing. With both marks, the last one is the decimal mark.
std::optional<double> nombre(std::string_view texte);

// A number at full precision, "." as decimal mark and no separator: a whole
// value below 10^15 as an integer, any other with 10 significant digits.
std::string ecrit(double valeur);

// 100 × valeur / total with two decimals and " %"; the em dash for a zero total.
std::string _part(double valeur, double total);

// The text with a leading "+" unless it is negative, a dash, "0" or "0.00 %".
std::string _signe(std::string_view texte);

// The sum, compensated so that it does not drift with the order of the values.
double somme_compensee(const std::vector<double>& valeurs);

// The argument models `Filtre` and `ArgsCalcul`.
const kernel::Modele& filtre();
const kernel::Modele& args_calcul();

// The output text of validated `ArgsCalcul`, without figure line. Raises
// ErreurDeCalcul, and lets the readers' errors through.
std::string calculer(const kernel::Arguments& arguments);

// `compute_data`.
class CalculerDonnees final : public kernel::OutilGenerique {
 public:
  CalculerDonnees();

 protected:
  kernel::ResultatOutil executer_avec(const kernel::Arguments& arguments,
                                      const kernel::ContexteOutil& contexte) override;
  std::vector<kernel::Cible> cibles_avec(const kernel::Arguments& arguments) const override;
};

}  // namespace orvalin::tools::adapters
