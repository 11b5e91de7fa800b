// Numbers without a source: what counts, how a written figure is met by a
// source figure, and what is never read as a number.

#include <gtest/gtest.h>

#include "kernel/kernel.hpp"

namespace orvalin::kernel {
namespace {

using Liste = std::vector<std::string>;

TEST(NombresSansSource, compare_a_la_precision_ecrite) {
  const struct {
    std::string texte;
    std::string sources;
    Liste attendu;
  } cas[] = {
      {"Total : 1 235 €", "Montant 1 234,56 €", {}},
      {"Total : 1 240 €", "Montant 1 234,56 €", {"1 240"}},
      {"Marge de 12,5 %", "taux 0.125", {}},
      {"Marge de 12,6 %", "taux 0.125", {"12,6 %"}},
      {"soit 1,2 million d'euros", "CA 1 180 000", {}},
      {"environ 170 000 €", "coût 168 500", {}},
      {"environ 170 000 €", "coût 164 999", {"170 000"}},
      {"pi vaut 3,14", "3.14159", {}},
      {"pi vaut 3,142", "3.14159", {}},
      {"Livré en 2024, 12 lots", "", {}},
      {"2 024 unités", "", {"2 024"}},
      {"1,234 and 5,678.9", "1234 5678.9", {}},
      {"une perte de −3 500 €", "perte 3500", {}},
      {"une perte de −3 501 € et -3 501 €", "", {"−3 501", "-3 501"}},
      {"figure 1234567890123456789012345678901234567890", "1234567890123456789012345678901234567890", {"1234567890123456789012345678901234567890"}},
      {"total 12 400 et 12 400 encore", "", {"12 400"}},
      {"sur 7 lots, 3 sont faits", "", {}},
      {"1\u202F250,00\u00A0%", "1 250 %", {}},
      // A percentage of a round whole number has more places than its precision.
      {"100 % des lots", "taux 1", {}},
      {"100 % des lots", "x 5", {"100 %"}},
      {"une hausse de 1 500 %", "facteur 15", {}},
      // Source figures past 128 bits once on the sources' common scale, and at its edge.
      {"valeur 12345678901234567890", "ε 0,000000000000000000000000000001 ; 12345678901234567890", {}},
      {"valeur 12345678901234567891", "ε 0,000000000000000000000000000001 ; 12345678901234567890",
       {"12345678901234567891"}},
      {"environ 12 345 678 901 234 567 900", "ε 0,000000000000000000000000000001 ; 12345678901234567890", {}},
      {"valeur 34028236692093846346337460700000000000", "34028236692093846346337460743176821145", {}},
      {"valeur 340282366920938463463374607000000000000", "340282366920938463463374607431768211456", {}},
      {"valeur 340282366920938463463374608000000000000", "340282366920938463463374607431768211456",
       {"340282366920938463463374608000000000000"}},
      // Source figures that fit 64 bits on the common scale, bounds that pass it.
      {"valeur 1844674407370955161", "1844674407370955161", {}},
      {"valeur 1844674407370955170", "1844674407370955161", {"1844674407370955170"}},
  };
  for (const auto& c : cas) EXPECT_EQ(nombres_sans_source(c.texte, c.sources), c.attendu) << c.texte;
}

// Every form a source figure is written in is read the same, whatever its
// length; sources that are not valid UTF-8 give nothing, wherever the bad
// sequence lies.
TEST(NombresSansSource, les_sources_se_lisent_sous_toutes_leurs_formes) {
  const std::string longue(8191, 'a');
  const struct {
    std::string texte;
    std::string sources;
    Liste attendu;
  } cas[] = {
      {"total 1 234 567 €", "1,234,567", {}},
      {"total 1 234 567,5 €", "1,234,567.5", {}},
      {"soit 1,23 €", "1,234", {}},
      {"soit 1 234 €", "1,234", {}},
      {"soit 1 235 €", "1,234", {"1 235"}},
      {"soit 1 234 568 €", "1\u00A0234\u202F567,5", {}},
      {"soit 1 234 567,5 €", "1 234 567,5", {}},
      {"soit 12,5 %", "12,5 %", {}},
      {"soit 12,5 %", "0,125", {}},
      {"soit 1234 €", "0001234", {}},
      {"soit 1 234,56 €", "1,234.56", {}},
      {"soit 1 234,56 €", "1.234,56", {"1 234,56"}},
      {"soit 4 500,25 €", "4500.25", {}},
      {"soit 4 500,25 €", "4,500.25", {}},
      {"soit 4 500,25 €", "4 500,25", {}},
      {"soit 4 500,25 €", "4,500,25", {"4 500,25"}},
      {"soit 3,5 %", "\u2212" "0,035", {}},
      {"soit 1234 €", "1234\x01 \t", {}},
      // Around 19 digits, 38 digits and 128 bits.
      {"soit 9999999999999999999", "9999999999999999999", {}},
      {"soit 18446744073709551616", "18446744073709551616", {}},
      {"soit 18446744073709551617", "18446744073709551616", {"18446744073709551617"}},
      {"soit 12 345 678 901 234 567 890 000 000 000 000 000 000", "12345678901234567890123456789012345678", {}},
      {"soit 123 456 789 012 345 678 901 234 567 900 000 000 000", "123456789012345678901234567890123456789", {}},
      {"soit 123 456 789 012 345 678 901 234 569 000 000 000 000", "123456789012345678901234567890123456789",
       {"123 456 789 012 345 678 901 234 569 000 000 000 000"}},
      // A letter or a digit of another script just before is no number.
      {"soit 1234 €", "é1234", {"1234"}},
      {"soit 1234 €", "\u06631234", {"1234"}},
      // Not UTF-8: a bad byte, a surrogate, an overlong form, past U+10FFFF, a
      // cut sequence, a lone continuation byte after a long ASCII run.
      {"soit 1234 €", "x 1234 \xff", {"1234"}},
      {"soit 1234 €", "x 1234 \xed\xa0\x80", {"1234"}},
      {"soit 1234 €", "x 1234 \xc0\xaf", {"1234"}},
      {"soit 1234 €", "x 1234 \xf4\x90\x80\x80", {"1234"}},
      {"soit 1234 €", "x 1234 \xe2\x82", {"1234"}},
      {"soit 1234 €", "abcdefghijklmnop 1234\x80", {"1234"}},
      {"soit 1234 €", longue + " 1234 \xff", {"1234"}},
      {"soit 1234 €", longue + " 1234 é", {}},
      {"soit 1234 €", "x 1234 \xf0\x9f\x98\x80 \xef\xbf\xbf", {}},
      {"soit 1234 € \xff", "1", {}},
  };
  for (const auto& c : cas) EXPECT_EQ(nombres_sans_source(c.texte, c.sources), c.attendu) << c.texte << " / " << c.sources;
}

TEST(NombresSansSource, ignore_le_code_les_adresses_les_dates_les_heures_et_les_versions) {
  const struct {
    std::string texte;
    Liste attendu;
  } cas[] = {
      {"version 2.3.1 et v10.4.12", {}},
      {"voir C:\\Dossier\\12345.pdf", {}},
      {"voir C:\\Mes Documents\\12345.pdf", {"12345"}},
      {"voir https://exemple.fr/lot/48213", {}},
      {"voir /home/moi/devis/48213.md et ./a/48213", {}},
      {"lancer `tail -n 48213` puis\n```\nx = 99999\n```", {}},
      {"à 14:30 le 12/05/2025, soit 12.05.2025", {}},
      {"réseau 192.168.10.254", {}},
  };
  for (const auto& c : cas) EXPECT_EQ(nombres_sans_source(c.texte, ""), c.attendu) << c.texte;
}

TEST(ValeurSourcee, toute_valeur_compte_et_les_cles_se_lisent) {
  const struct {
    double valeur;
    std::string sources;
    bool attendu;
  } cas[] = {
      {0.0, "", true},
      {3.0, "n:3", true},
      {3.0, "n: 4", false},
      {12.5, "taux=12.5", true},
      {7.0, "7 %", true},
      {0.1, "0,1", true},
      {0.1, "0,11", true},
      {0.1, "0,16", false},
      {1200.0, "1 180", true},
      {1250000.0, "1,25 million", false},
      {-42.0, "−42", true},
      {5.0, "v5:2", false},
  };
  for (const auto& c : cas) EXPECT_EQ(valeur_sourcee(c.valeur, c.sources), c.attendu) << c.valeur << " / " << c.sources;
}

}  // namespace
}  // namespace orvalin::kernel
