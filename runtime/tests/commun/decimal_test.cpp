// The money type: exact reading and writing, arithmetic, division to 28
// digits, rounding to the cent, comparison by value, overflow refused.

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "commun/commun.hpp"

namespace orvalin::commun {
namespace {

// Reads a literal for the tests. A text that lire refuses is recorded as a failure without ending
// the test, and zero stands in, so the empty optional is never dereferenced.
Decimal d(const std::string& texte) {
  const auto lu = Decimal::lire(texte);
  EXPECT_TRUE(lu.has_value()) << texte;
  return lu.value_or(Decimal());
}

// The scale written is the scale read, so trailing zeros stay, while a plus sign and superfluous
// leading zeros go. An exponent is folded into the scale: 2.5E-2 has one decimal plus two, hence
// 0.025.
TEST(Decimal, se_lit_et_s_ecrit_avec_son_echelle) {
  const std::vector<std::pair<std::string, std::string>> cas = {
      {"2.0", "2.0"},         {"1234.50", "1234.50"}, {"-120", "-120"},   {"+3", "3"},
      {".5", "0.5"},          {"5.", "5"},            {"0.013", "0.013"}, {"-0.125", "-0.125"},
      {"007.10", "7.10"},     {"1e3", "1000"},        {"2.5E-2", "0.025"}, {"0", "0"},
      {"0.00", "0.00"},       {"12.15", "12.15"},
      {"99999999999999999999999999999999999999", "99999999999999999999999999999999999999"},
  };
  for (const auto& [texte, attendu] : cas) EXPECT_EQ(d(texte).texte(), attendu) << texte;
  EXPECT_EQ(d("1234.50").echelle(), 2);
  EXPECT_EQ(d("7").echelle(), 0);
}

TEST(Decimal, refuse_ce_qui_n_est_pas_un_decimal) {
  // Parsing takes the whole text or nothing: surrounding spaces, digit grouping, a currency sign
  // or an unfinished exponent give an empty optional. Thirty-eight nines were read above; one more
  // digit is refused.
  for (const std::string texte :
       {"", "-", ".", "1 234,56", "1,234.56", "1.234,5", "1.2.3", "(12,00)", "12 €", "NaN", "inf", "1e", "1e+",
        " 12", "12 ", "0x10", "999999999999999999999999999999999999999" /* 39 digits */, "1e-400", "1e400"})
    EXPECT_FALSE(Decimal::lire(texte).has_value()) << texte;
}

TEST(Decimal, un_nombre_du_modele_ou_du_toml_passe_par_son_texte_le_plus_court) {
  // The double nearest 0.1 is not exactly 0.1, so converting its binary value would bring in stray
  // digits. The shortest text has no trailing zeros either: 12.0 comes back with scale 0.
  EXPECT_EQ(Decimal::du_double(0.1)->texte(), "0.1");
  EXPECT_EQ(Decimal::du_double(1234.5)->texte(), "1234.5");
  EXPECT_EQ(Decimal::du_double(12.0)->texte(), "12");
  EXPECT_EQ(Decimal::du_double(-0.125)->texte(), "-0.125");
  EXPECT_EQ(Decimal::du_double(1e21)->texte(), "1000000000000000000000");
  EXPECT_FALSE(Decimal::du_double(std::numeric_limits<double>::infinity()).has_value());
  EXPECT_FALSE(Decimal::du_double(std::numeric_limits<double>::quiet_NaN()).has_value());
  // Finite, but 309 digits long: the answer is an empty optional, as for infinity and NaN, not an
  // exception.
  EXPECT_FALSE(Decimal::du_double(1e308).has_value());

  EXPECT_EQ(Decimal::du_json(Json::parse("0.1"))->texte(), "0.1");
  EXPECT_EQ(Decimal::du_json(Json::parse("-42"))->texte(), "-42");
  // This is 2^64 - 1. Passing through a signed 64-bit integer or a double would change it.
  EXPECT_EQ(Decimal::du_json(Json::parse("18446744073709551615"))->texte(), "18446744073709551615");
  // A JSON string keeps its scale, unlike a number, and follows the same strict reading as lire.
  EXPECT_EQ(Decimal::du_json(Json("1234.50"))->texte(), "1234.50");
  EXPECT_FALSE(Decimal::du_json(Json("1 234,50")).has_value());
  EXPECT_FALSE(Decimal::du_json(Json(true)).has_value());
  EXPECT_FALSE(Decimal::du_json(Json()).has_value());
}

TEST(Decimal, additionne_soustrait_et_multiplie_exactement) {
  EXPECT_EQ((d("0.1") + d("0.2")).texte(), "0.3");
  EXPECT_EQ((d("1.50") + d("2")).texte(), "3.50");
  // A sum takes the larger scale of its operands, even when that operand is zero.
  EXPECT_EQ((d("0.00") + d("1")).texte(), "1.00");
  EXPECT_EQ((d("10") - d("10.01")).texte(), "-0.01");
  EXPECT_EQ((d("1.10") * d("3")).texte(), "3.30");
  // A product adds the scales: 2 + 2 gives four decimals, so the final zero stays.
  EXPECT_EQ((d("0.05") * d("0.10")).texte(), "0.0050");
  EXPECT_EQ((d("-2.5") * d("-4")).texte(), "10.0");
  EXPECT_EQ((-d("3.20")).texte(), "-3.20");
  EXPECT_EQ(d("-3.20").abs().texte(), "3.20");
  Decimal total;
  // Ten additions of the double 0.1 miss 1. Here the total is exact, and it equals Decimal(1)
  // although their scales differ.
  for (int i = 0; i < 10; ++i) total += d("0.1");
  EXPECT_EQ(total, Decimal(1));
}

TEST(Decimal, divise_a_vingt_huit_chiffres_et_garde_l_echelle_d_un_quotient_exact) {
  // An inexact quotient is rounded to 28 significant digits, not 28 decimals. For 1 / 365 the
  // digits 2739…2739|72 round up to 2739…2740, and that last zero is kept. A 29-digit integer
  // quotient has its last digit rounded and filled with zero, hence the 330 ending.
  const std::vector<std::tuple<std::string, std::string, std::string>> cas = {
      {"1.00", "3", "0.3333333333333333333333333333"},
      {"2", "3", "0.6666666666666666666666666667"},
      {"1", "7", "0.1428571428571428571428571429"},
      {"1", "4", "0.25"},
      {"6", "2", "3"},
      {"100", "10", "10"},
      {"5", "10", "0.5"},
      {"-7", "2", "-3.5"},
      {"0.00", "5", "0.00"},
      {"2", "0.3", "6.666666666666666666666666667"},
      {"1234.5", "0.05", "24690"},
      {"99999999999999999999999999999", "3", "33333333333333333333333333330"},
      // Leading zeros of the quotient are no digits of the 28.
      {"1", "365", "0.002739726027397260273972602740"},
      {"123456.78", "36500", "3.382377534246575342465753425"},
      // Divisors on either side of 2^64 / 10, with remainders near them.
      {"10", "1844674407370955161", "0.000000000000000005421010862427522171800505531"},
      {"-18446744073709551556", "18446744073709551557", "-0.9999999999999999999457898914"},
      {"1", "18446744073709551557", "0.00000000000000000005421010862427522187375805679"},
  };
  for (const auto& [a, b, attendu] : cas) {
    const Decimal q = d(a).divise_par(d(b));
    EXPECT_EQ(q.texte(), attendu) << a << " / " << b;
  }
  EXPECT_THROW((void)d("1").divise_par(Decimal()), std::domain_error);
}

TEST(Decimal, arrondit_au_centime_loin_de_zero_ou_au_pair) {
  // One value with its expected text in both modes; they differ only on a tie whose kept digit is
  // even. 0.125 gives 0.13 or 0.12, while 0.135 gives 0.14 in both.
  struct Cas {
    std::string valeur;
    std::string loin_de_zero;
    std::string pair;
  };
  const std::vector<Cas> cas = {
      {"0.125", "0.13", "0.12"},   {"-0.125", "-0.13", "-0.12"}, {"0.135", "0.14", "0.14"},
      {"0.375", "0.38", "0.38"},   {"0.005", "0.01", "0.00"},    {"0.0049999", "0.00", "0.00"},
      {"1.5", "1.50", "1.50"},     {"7", "7.00", "7.00"},        {"-0.004", "0.00", "0.00"},
      {"2.675", "2.68", "2.68"},   {"9.995", "10.00", "10.00"},  {"1e-60", "0.00", "0.00"},
      {"11.98356164383561643835616438", "11.98", "11.98"},
      {"5.095890410958904109589041096", "5.10", "5.10"},
  };
  for (const auto& c : cas) {
    // Without a second argument, arrondi sends ties away from zero. It also pads, so 7 becomes
    // 7.00, and a negative value rounded to zero loses its sign.
    EXPECT_EQ(d(c.valeur).arrondi(2).texte(), c.loin_de_zero) << c.valeur;
    EXPECT_EQ(d(c.valeur).arrondi(2, Arrondi::DEMI_PAIR).texte(), c.pair) << c.valeur;
  }
  EXPECT_EQ(d("12.5").arrondi(0).texte(), "13");
  EXPECT_EQ(d("12.5").arrondi(0, Arrondi::DEMI_PAIR).texte(), "12");
  // 3 × 0.125 on one line, rounded once.
  EXPECT_EQ((d("3") * d("0.125")).arrondi(2).texte(), "0.38");
  // A late-payment penalty: 1 200 € × 12.15 % × 30 days / 365.
  EXPECT_EQ((d("1200") * d("12.15") * Decimal(30)).divise_par(Decimal(36500)).arrondi(2).texte(), "11.98");
}

TEST(Decimal, se_compare_par_valeur) {
  EXPECT_EQ(d("20"), d("20.0"));
  EXPECT_EQ(d("-0.00"), Decimal());
  EXPECT_LT(d("20"), d("20.01"));
  EXPECT_LT(d("-3"), d("-2.99"));
  // Bringing both operands to one scale would take 76 digits, so the comparison must work without
  // overflowing.
  EXPECT_GT(d("99999999999999999999999999999999999999"), d("0.99999999999999999999999999999999999999"));
  EXPECT_LT(d("-99999999999999999999999999999999999999"), d("-1.5"));
  // One VAT key for 20 and 20.0.
  std::map<Decimal, int> par_taux;
  // The map finds keys through the ordering, so values differing only in scale must compare as
  // neither less nor greater.
  ++par_taux[d("20")];
  ++par_taux[d("20.0")];
  ++par_taux[d("5.5")];
  // The size is checked before the lookup below, because operator[] would insert a missing key.
  EXPECT_EQ(par_taux.size(), 2u);
  EXPECT_EQ(par_taux[d("20.00")], 2);
}

TEST(Decimal, un_resultat_qui_ne_tient_pas_est_refuse_jamais_tronque) {
  const Decimal grand = d("99999999999999999999999999999999999999");
  EXPECT_THROW((void)(grand + Decimal(1)), DepassementDecimal);
  EXPECT_THROW((void)(grand * Decimal(2)), DepassementDecimal);
  EXPECT_THROW((void)(grand + d("0.1")), DepassementDecimal);  // would need 39 digits
  // Two decimals would have to be appended to 38 digits, so even rounding can overflow.
  EXPECT_THROW((void)grand.arrondi(2), DepassementDecimal);
  EXPECT_EQ((grand - grand).texte(), "0");
  // The fraction is dropped toward zero, not rounded: -123.9 gives -123. A value too large for the
  // integer gives an empty optional instead of throwing.
  EXPECT_EQ(d("123.456").en_entier(), 123);
  EXPECT_EQ(d("-123.9").en_entier(), -123);
  EXPECT_FALSE(grand.en_entier().has_value());
}

// A spreadsheet's cells hold binary numbers: each decimal becomes the double
// nearest it, as the C library reads its text, on the quick path as beyond it.
TEST(Decimal, devient_le_double_le_plus_proche) {
  std::vector<Decimal> valeurs;
  // 9007199254740993 is 2^53 + 1, halfway between two doubles, so the tie must go to the even one,
  // 9007199254740992.
  for (const char* texte : {"828.00", "0.1", "-0.125", "1234.56", "0", "-0.00", "27.18", "4.5e-22", "9007199254740992",
                            "9007199254740993", "-9007199254740995", "90071992547409935e-1", "123456789e-25",
                            "0.30000000000000000000000000001", "-1e-90", "99999999999999999999999999999999999999"})
    valeurs.push_back(d(texte));
  // Division reaches magnitudes far from the other values: about 1e128 here, about 3.3e-91 on the
  // next line.
  valeurs.push_back(d("99999999999999999999999999999999999999").divise_par(d("1e-90")));
  valeurs.push_back(d("1e-90").divise_par(d("3")));
  for (const auto& valeur : valeurs) {
    SCOPED_TRACE(valeur.texte());
    // Equality is exact on purpose: a neighbouring double, one unit off in the last place, must
    // fail.
    EXPECT_EQ(valeur.en_double(), std::strtod(valeur.texte().c_str(), nullptr));
  }
  // These literals check the conversion without going through texte, on which the loop above
  // depends.
  EXPECT_EQ(d("828.00").en_double(), 828.0);
  EXPECT_EQ(d("0.1").en_double(), 0.1);
}

}  // namespace
}  // namespace orvalin::commun
