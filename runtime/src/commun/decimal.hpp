#pragma once
// The runtime's one money type: a decimal number held exactly, as a whole
// coefficient and a power of ten. Amounts, quantities and rates never pass
// through a binary floating-point number: 0.1 stays 0.1, and a total is the
// exact sum of its lines.
//
// A value keeps the scale it was written with ("2.0" and "1234.50" come back
// as written), compares by value (20 and 20.0 are equal) and is rounded only
// when asked, to the cent half away from zero as invoices are, or half to even.
// An operation whose result does not fit throws `DepassementDecimal`: a wrong
// amount is never given in its place.

#include <compare>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "commun/json.hpp"

namespace orvalin::commun {

class DepassementDecimal : public std::overflow_error {
 public:
  using std::overflow_error::overflow_error;
};

// How a value that falls between two steps is rounded.
enum class Arrondi {
  DEMI_LOIN_DE_ZERO,  // 0.125 → 0.13, −0.125 → −0.13 (the invoices' rule)
  DEMI_PAIR,          // 0.125 → 0.12, 0.135 → 0.14
};

// The coefficient's type: 128 bits hold 38 decimal digits.
__extension__ typedef __int128 CoefficientDecimal;

class Decimal {
 public:
  // Significant digits a division carries.
  static constexpr int CHIFFRES_D_UNE_DIVISION = 28;
  // Most digits a coefficient holds (10^38 − 1 fits in 127 bits).
  static constexpr int CHIFFRES_MAX = 38;

  Decimal() = default;  // 0
  Decimal(std::int64_t entier);  // NOLINT: whole numbers convert implicitly

  // "12", "-0.125", "1234.50", "+3", ".5", "5.", "1e3", "2.5E-2": a sign, digits
  // with one optional point, an optional exponent. Nothing for anything else
  // (spaces, a comma, "1 234", "NaN", more than 38 significant digits).
  static std::optional<Decimal> lire(std::string_view texte);
  // The shortest decimal text that reads back as `valeur` (a model's or a TOML
  // number): 0.1 gives 0.1. Nothing for an infinity or NaN.
  static std::optional<Decimal> du_double(double valeur);
  // A JSON number (through its text as above) or a string holding a decimal.
  static std::optional<Decimal> du_json(const Json& valeur);

  // The value written plainly: "-" for a negative value, digits, and a point
  // followed by as many digits as the scale ("1234.50", "0.013", "-120").
  std::string texte() const;
  // The binary double nearest the value, for the file formats whose numbers
  // are binary (a spreadsheet's cells): 0.1 gives the double 0.1 reads as.
  // Never used for arithmetic.
  double en_double() const;

  // Digits after the point (0 for a whole number written without one).
  int echelle() const { return exposant_ < 0 ? -exposant_ : 0; }
  bool est_nul() const { return coefficient_ == 0; }
  int signe() const { return coefficient_ > 0 ? 1 : (coefficient_ < 0 ? -1 : 0); }
  Decimal abs() const;

  // Rounded to `decimales` digits after the point (the cent: 2).
  Decimal arrondi(int decimales, Arrondi mode = Arrondi::DEMI_LOIN_DE_ZERO) const;
  // `*this` / `diviseur` carried to 28 significant digits, the last rounded
  // half to even; an exact quotient keeps the scale the operands call for
  // (6 / 2 = 3, 1 / 4 = 0.25). Throws std::domain_error on a zero divisor.
  Decimal divise_par(const Decimal& diviseur) const;
  // The whole part, rounded toward zero; nothing when it does not fit.
  std::optional<std::int64_t> en_entier() const;

  Decimal operator-() const;
  friend Decimal operator+(const Decimal& a, const Decimal& b);
  friend Decimal operator-(const Decimal& a, const Decimal& b);
  friend Decimal operator*(const Decimal& a, const Decimal& b);
  Decimal& operator+=(const Decimal& autre) { return *this = *this + autre; }
  Decimal& operator-=(const Decimal& autre) { return *this = *this - autre; }
  Decimal& operator*=(const Decimal& autre) { return *this = *this * autre; }

  // By value: 20 == 20.0, and 20 < 20.01.
  friend bool operator==(const Decimal& a, const Decimal& b);
  friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b);

 private:
  Decimal(CoefficientDecimal coefficient, int exposant) : coefficient_(coefficient), exposant_(exposant) {}

  CoefficientDecimal coefficient_ = 0;  // value = coefficient_ × 10^exposant_
  int exposant_ = 0;
};

}  // namespace orvalin::commun
