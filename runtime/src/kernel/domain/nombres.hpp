#pragma once
// Numbers without a source: the significant numbers a text written by the
// model gives that no source number gives, compared by exact decimal value at
// the precision each is written to (French and English writing, figures in
// thousands, millions or billions, rounded figures, percentages given as
// fractions). Code, addresses, paths, dates, times and versions are ignored.

#include <string>
#include <string_view>
#include <vector>

namespace orvalin::kernel::domain {

// Precision of the decimal arithmetic, in significant digits: a rounding whose
// quotient needs more matches nothing.
inline constexpr int CHIFFRES_SIGNIFICATIFS = 28;
// Smallest whole number that counts.
inline constexpr long ENTIER_MIN = 1000;
inline constexpr long ANNEE_MIN = 1800;
inline constexpr long ANNEE_MAX = 2100;

// The text's significant numbers, as written (with their "%"), that no source
// number gives; first-occurrence order, no repeats.
std::vector<std::string> nombres_sans_source(std::string_view texte, std::string_view sources);

// True when a source number gives the value at the precision it is written to;
// every value counts, small whole numbers included.
bool valeur_sourcee(double valeur, std::string_view sources);

}  // namespace orvalin::kernel::domain
