#include "commun/decimal.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace orvalin::commun {

namespace {

using Entier = CoefficientDecimal;
__extension__ typedef unsigned __int128 Naturel;

// Scales further than this from the point are refused when reading: no amount,
// rate or quantity needs them, and their text would run for pages.
constexpr int ECHELLE_MAX = 100;
constexpr int EXPOSANT_MAX = 100;

constexpr Naturel puissance_de_dix(int n) {
  Naturel p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

// 10^38 − 1: the greatest coefficient.
constexpr Naturel COEFFICIENT_MAX = puissance_de_dix(Decimal::CHIFFRES_MAX) - 1;

int chiffres(Naturel n) {
  int compte = 0;
  while (n != 0) {
    n /= 10;
    ++compte;
  }
  return compte;
}

Naturel magnitude(Entier n) { return n < 0 ? static_cast<Naturel>(-(n + 1)) + 1 : static_cast<Naturel>(n); }

// `n` × 10^k, or nothing past the greatest coefficient.
std::optional<Naturel> decale(Naturel n, int k) {
  for (int i = 0; i < k; ++i) {
    if (n > COEFFICIENT_MAX / 10) return std::nullopt;
    n *= 10;
  }
  return n;
}

Entier signe_de(Naturel n, bool negatif) {
  const auto e = static_cast<Entier>(n);
  return negatif ? -e : e;
}

[[noreturn]] void depasse(const char* quoi) {
  throw DepassementDecimal(std::string("décimal hors limites : ") + quoi);
}

// Whether to add one to a cut quotient: `reste` (below `unite`) compared with
// half of `unite` decides, `impair` being the kept last digit's parity and
// `traine` a further non-zero remainder below `reste`.
bool arrondir_vers_le_haut(Naturel reste, Naturel unite, bool impair, bool traine, Arrondi mode) {
  if (reste == 0 && !traine) return false;
  // reste against the other part of the step, unite − reste: 2 × reste
  // might overflow.
  const Naturel autre = unite - reste;
  if (reste > autre) return true;
  if (reste < autre) return false;
  // Exactly half, unless a remainder trails below.
  if (traine) return true;
  return mode == Arrondi::DEMI_LOIN_DE_ZERO || impair;
}

}  // namespace

Decimal::Decimal(std::int64_t entier) : coefficient_(entier), exposant_(0) {}

std::optional<Decimal> Decimal::lire(std::string_view texte) {
  std::size_t i = 0;
  bool negatif = false;
  if (i < texte.size() && (texte[i] == '+' || texte[i] == '-')) negatif = texte[i++] == '-';
  Naturel coefficient = 0;
  int significatifs = 0;
  int apres_le_point = 0;
  bool point = false;
  bool un_chiffre = false;
  for (; i < texte.size(); ++i) {
    const char c = texte[i];
    if (c == '.') {
      if (point) return std::nullopt;
      point = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    un_chiffre = true;
    if (point) ++apres_le_point;
    if (coefficient == 0 && c == '0') continue;  // leading zeros are not significant
    if (++significatifs > CHIFFRES_MAX) return std::nullopt;
    coefficient = coefficient * 10 + static_cast<Naturel>(c - '0');
  }
  if (!un_chiffre) return std::nullopt;
  long exposant = 0;
  if (i < texte.size() && (texte[i] == 'e' || texte[i] == 'E')) {
    ++i;
    bool exposant_negatif = false;
    if (i < texte.size() && (texte[i] == '+' || texte[i] == '-')) exposant_negatif = texte[i++] == '-';
    const std::size_t debut = i;
    while (i < texte.size() && texte[i] >= '0' && texte[i] <= '9') {
      exposant = exposant * 10 + (texte[i] - '0');
      if (exposant > 100000) return std::nullopt;
      ++i;
    }
    if (i == debut) return std::nullopt;
    if (exposant_negatif) exposant = -exposant;
  }
  if (i != texte.size()) return std::nullopt;
  long final = exposant - apres_le_point;
  if (final < -ECHELLE_MAX) return std::nullopt;
  if (final > 0) {
    // "1e3" is the whole number 1000.
    if (final > EXPOSANT_MAX) return std::nullopt;
    const auto grand = decale(coefficient, static_cast<int>(final));
    if (!grand) return std::nullopt;
    coefficient = *grand;
    final = 0;
  }
  return Decimal(signe_de(coefficient, negatif), static_cast<int>(final));
}

std::optional<Decimal> Decimal::du_double(double valeur) {
  if (!std::isfinite(valeur)) return std::nullopt;
  std::array<char, 64> tampon{};
  const auto [fin, ec] = std::to_chars(tampon.data(), tampon.data() + tampon.size(), valeur);
  if (ec != std::errc()) return std::nullopt;
  return lire(std::string_view(tampon.data(), static_cast<std::size_t>(fin - tampon.data())));
}

std::optional<Decimal> Decimal::du_json(const Json& valeur) {
  if (valeur.is_string()) return lire(valeur.get_ref<const std::string&>());
  if (valeur.is_number_integer()) {
    if (valeur.is_number_unsigned()) {
      const auto n = valeur.get<std::uint64_t>();
      return Decimal(static_cast<Entier>(n), 0);
    }
    return Decimal(valeur.get<std::int64_t>());
  }
  if (valeur.is_number_float()) return du_double(valeur.get<double>());
  return std::nullopt;
}

std::string Decimal::texte() const {
  const Naturel n = magnitude(coefficient_);
  // Most values hold in 64 bits, whose digits come without a 128-bit division each.
  std::array<char, 40> tampon{};
  char* fin = nullptr;
  if (n <= std::numeric_limits<std::uint64_t>::max()) {
    fin = std::to_chars(tampon.data(), tampon.data() + tampon.size(), static_cast<std::uint64_t>(n)).ptr;
  } else {
    Naturel reste = n;
    fin = tampon.data();
    do {
      *fin++ = static_cast<char>('0' + static_cast<int>(reste % 10));
      reste /= 10;
    } while (reste != 0);
    std::reverse(tampon.data(), fin);
  }
  const std::string_view chiffres_du_coefficient(tampon.data(), static_cast<std::size_t>(fin - tampon.data()));
  std::string sortie = coefficient_ < 0 ? "-" : "";
  if (exposant_ >= 0) {
    sortie += chiffres_du_coefficient;
    if (coefficient_ != 0) sortie.append(static_cast<std::size_t>(exposant_), '0');
    return sortie;
  }
  const auto decimales = static_cast<std::size_t>(-exposant_);
  if (chiffres_du_coefficient.size() <= decimales) {
    sortie += "0.";
    sortie.append(decimales - chiffres_du_coefficient.size(), '0');
    sortie += chiffres_du_coefficient;
    return sortie;
  }
  const std::size_t entiers = chiffres_du_coefficient.size() - decimales;
  sortie += chiffres_du_coefficient.substr(0, entiers);
  sortie += '.';
  sortie += chiffres_du_coefficient.substr(entiers);
  return sortie;
}

double Decimal::en_double() const {
  // A coefficient of at most 53 bits and a power of ten of at most 22 are
  // both exact doubles, so one multiplication or division rounds once, to the
  // nearest: the amounts of the ledger all go this way.
  static constexpr std::array<double, 23> PUISSANCES{1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                     1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                     1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  constexpr Naturel EXACT = Naturel{1} << 53;
  if (magnitude(coefficient_) <= EXACT && exposant_ >= -22 && exposant_ <= 22) {
    const auto c = static_cast<double>(static_cast<std::int64_t>(coefficient_));
    return exposant_ < 0 ? c / PUISSANCES[static_cast<std::size_t>(-exposant_)]
                         : c * PUISSANCES[static_cast<std::size_t>(exposant_)];
  }
  // Otherwise through the text, which the library reads to the nearest. A
  // decimal's exponent is bounded far within the doubles' range, so it reads.
  const std::string t = texte();
  double valeur = 0;
  std::from_chars(t.data(), t.data() + t.size(), valeur);
  return valeur;
}

Decimal Decimal::abs() const { return coefficient_ < 0 ? -*this : *this; }

Decimal Decimal::operator-() const { return Decimal(-coefficient_, exposant_); }

Decimal operator+(const Decimal& a, const Decimal& b) {
  const int exposant = std::min(a.exposant_, b.exposant_);
  const auto ma = decale(magnitude(a.coefficient_), a.exposant_ - exposant);
  const auto mb = decale(magnitude(b.coefficient_), b.exposant_ - exposant);
  if (!ma || !mb) depasse("somme");
  const Entier ca = signe_de(*ma, a.coefficient_ < 0);
  const Entier cb = signe_de(*mb, b.coefficient_ < 0);
  const Entier somme = ca + cb;  // two magnitudes under 10^38 cannot overflow 127 bits
  if (magnitude(somme) > COEFFICIENT_MAX) depasse("somme");
  return Decimal(somme, exposant);
}

Decimal operator-(const Decimal& a, const Decimal& b) { return a + (-b); }

Decimal operator*(const Decimal& a, const Decimal& b) {
  Naturel produit = 0;
  if (__builtin_mul_overflow(magnitude(a.coefficient_), magnitude(b.coefficient_), &produit) ||
      produit > COEFFICIENT_MAX)
    depasse("produit");
  const int exposant = a.exposant_ + b.exposant_;
  if (exposant < -2 * ECHELLE_MAX) depasse("produit");
  return Decimal(signe_de(produit, (a.coefficient_ < 0) != (b.coefficient_ < 0)), exposant);
}

Decimal Decimal::arrondi(int decimales, Arrondi mode) const {
  const int cible = -decimales;
  const bool negatif = coefficient_ < 0;
  if (exposant_ >= cible) {
    // 1.5 to the cent is 1.50: the scale grows, the value stays.
    const auto grand = decale(magnitude(coefficient_), exposant_ - cible);
    if (!grand) depasse("arrondi");
    return Decimal(signe_de(*grand, negatif), cible);
  }
  const int coupe = cible - exposant_;
  const Naturel n = magnitude(coefficient_);
  if (coupe > CHIFFRES_MAX) {
    // Every digit is cut and the value is below half a step: zero.
    return Decimal(0, cible);
  }
  const Naturel unite = puissance_de_dix(coupe);
  Naturel quotient = n / unite;
  const Naturel reste = n % unite;
  if (arrondir_vers_le_haut(reste, unite, quotient % 2 != 0, false, mode)) ++quotient;
  return Decimal(signe_de(quotient, negatif), cible);
}

Decimal Decimal::divise_par(const Decimal& diviseur) const {
  if (diviseur.coefficient_ == 0) throw std::domain_error("division d'un décimal par zéro");
  const bool negatif = (coefficient_ < 0) != (diviseur.coefficient_ < 0);
  const int ideal = exposant_ - diviseur.exposant_;
  Naturel b = magnitude(diviseur.coefficient_);
  int exposant = ideal;
  // The divisor's trailing zeros move to the exponent, so that the long
  // division below never multiplies a remainder past 128 bits.
  while (b % 10 == 0) {
    b /= 10;
    --exposant;
  }
  if (b > puissance_de_dix(37)) depasse("quotient");
  const Naturel a = magnitude(coefficient_);
  Naturel quotient = a / b;
  Naturel reste = a % b;
  // The quotient's digits are counted as they come: one more for each digit
  // once it is not zero.
  int compte = chiffres(quotient);
  const auto prolonger = [&](auto r, auto d) {
    while (r != 0 && compte < CHIFFRES_D_UNE_DIVISION) {
      r *= 10;
      quotient = quotient * 10 + (r / d);
      r %= d;
      if (quotient != 0) ++compte;
      --exposant;
    }
    reste = r;
  };
  // A divisor under 2^64 / 10 keeps the remainder, times ten, in 64 bits.
  if (b <= std::numeric_limits<std::uint64_t>::max() / 10)
    prolonger(static_cast<std::uint64_t>(reste), static_cast<std::uint64_t>(b));
  else
    prolonger(reste, b);
  const int en_trop = compte - CHIFFRES_D_UNE_DIVISION;
  if (en_trop > 0) {
    const Naturel unite = puissance_de_dix(en_trop);
    const Naturel coupe = quotient % unite;
    quotient /= unite;
    exposant += en_trop;
    if (arrondir_vers_le_haut(coupe, unite, quotient % 2 != 0, reste != 0, Arrondi::DEMI_PAIR)) ++quotient;
  } else if (reste != 0) {
    // 28 digits kept: the remainder against the divisor decides the last one.
    if (arrondir_vers_le_haut(reste, b, quotient % 2 != 0, false, Arrondi::DEMI_PAIR)) ++quotient;
  } else {
    // Exact: back to the scale the operands call for, as far as zeros allow.
    while (exposant < ideal && quotient != 0 && quotient % 10 == 0) {
      quotient /= 10;
      ++exposant;
    }
    if (quotient == 0) exposant = ideal;
  }
  if (chiffres(quotient) > CHIFFRES_D_UNE_DIVISION) {
    // A round-up that carried into a 29th digit: 9.99… became 10.00….
    quotient /= 10;
    ++exposant;
  }
  if (exposant > EXPOSANT_MAX * 4) depasse("quotient");
  if (exposant > 0) {
    const auto grand = decale(quotient, exposant);
    if (grand) return Decimal(signe_de(*grand, negatif), 0);
  }
  return Decimal(signe_de(quotient, negatif), exposant);
}

std::optional<std::int64_t> Decimal::en_entier() const {
  Naturel n = magnitude(coefficient_);
  if (exposant_ < 0) {
    n = -exposant_ > CHIFFRES_MAX ? 0 : n / puissance_de_dix(-exposant_);
  } else {
    const auto grand = decale(n, exposant_);
    if (!grand) return std::nullopt;
    n = *grand;
  }
  if (n > static_cast<Naturel>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  const auto valeur = static_cast<std::int64_t>(n);
  return coefficient_ < 0 ? -valeur : valeur;
}

std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
  const int sa = a.signe();
  const int sb = b.signe();
  if (sa != sb) return sa <=> sb;
  if (sa == 0) return std::strong_ordering::equal;
  // Same sign: compare magnitudes at a common exponent; one that cannot be
  // brought down without overflowing is the greater.
  const int exposant = std::min(a.exposant_, b.exposant_);
  const auto ma = decale(magnitude(a.coefficient_), a.exposant_ - exposant);
  const auto mb = decale(magnitude(b.coefficient_), b.exposant_ - exposant);
  std::strong_ordering ordre = std::strong_ordering::equal;
  if (!ma)
    ordre = std::strong_ordering::greater;
  else if (!mb)
    ordre = std::strong_ordering::less;
  else
    ordre = *ma <=> *mb;
  return sa > 0 ? ordre : 0 <=> ordre;
}

bool operator==(const Decimal& a, const Decimal& b) { return (a <=> b) == std::strong_ordering::equal; }

}  // namespace orvalin::commun
