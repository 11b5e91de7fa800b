// The money rules of quotes and invoices: line amounts, VAT once per rate,
// numbering, penalties and the text forms.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "billing/domain/piece.hpp"

namespace orvalin::billing::domain {
namespace {

using namespace std::chrono;

// The parse result is dereferenced unchecked, so texte must be a literal that lire accepts,
// written with a decimal point.
Decimal d(const char* texte) { return *Decimal::lire(texte); }

// Numbers are passed as text so that 0.05 or 20.0 reaches Decimal exactly as written, without a
// detour through floating point.
Ligne ligne(const char* quantite, const char* prix, const char* taux) {
  return Ligne{.description = "Ligne", .quantite = d(quantite), .prix_unitaire = d(prix), .taux_tva = d(taux)};
}

TEST(Totaux, la_tva_s_arrondit_une_fois_par_taux_sur_la_somme_de_ses_lignes) {
  // Two lines of 0,05 € at 10 %: base 0,10 €, VAT 0,01 € (0,02 € line by line).
  const Totaux deux = totaliser({ligne("1", "0.05", "10"), ligne("1", "0.05", "10")});
  // ASSERT rather than EXPECT: the next lines index the vector, which must not happen if it is
  // empty.
  ASSERT_EQ(deux.tva_par_taux.size(), 1u);
  EXPECT_EQ(deux.tva_par_taux[0].base.texte(), "0.10");
  EXPECT_EQ(deux.tva.texte(), "0.01");
  EXPECT_EQ(deux.ttc.texte(), "0.11");

  // 3 × 0,125 is 0,38 on its line.
  EXPECT_EQ(ligne("3", "0.125", "20").montant().texte(), "0.38");

  // The worked invoice: 12,5 m² at 38,40 € (10 %) and 250 € (20 %); 20 and
  // 20.0 are one rate, listed ascending.
  const Totaux exemple = totaliser({ligne("12.5", "38.40", "20.0"), ligne("12.5", "38.40", "10"),
                                    ligne("1", "250", "20")});
  // Lines one and three share a group although a 10 % line stands between them and their rates are
  // spelt differently, so grouping goes by value and not by adjacency or text.
  ASSERT_EQ(exemple.tva_par_taux.size(), 2u);
  EXPECT_EQ(exemple.tva_par_taux[0].taux, Decimal(10));
  EXPECT_EQ(exemple.tva_par_taux[0].base.texte(), "480.00");
  EXPECT_EQ(exemple.tva_par_taux[0].tva.texte(), "48.00");
  // 12.5 × 38.40 = 480.00, plus 250 at the same rate, gives 730.00; 20 % of that is 146.00.
  EXPECT_EQ(exemple.tva_par_taux[1].base.texte(), "730.00");
  EXPECT_EQ(exemple.tva_par_taux[1].tva.texte(), "146.00");
  EXPECT_EQ(exemple.ht.texte(), "1210.00");
  // 1210.00 + 48.00 + 146.00: the total with tax is built from the rounded VAT of each rate.
  EXPECT_EQ(exemple.ttc.texte(), "1404.00");

  // A credit note is negative throughout, and −0,125 rounds to −0,13.
  const Totaux avoir = totaliser({ligne("1", "0.125", "0")}, -1);
  // The second argument is the sign applied to the whole document.
  EXPECT_EQ(avoir.ht.texte(), "-0.13");
  // Halves round away from zero, so a credit note mirrors its invoice to the cent whether the sign
  // is applied before or after rounding.
  EXPECT_EQ(arrondi(d("-0.125")).texte(), "-0.13");
}

TEST(Numerotation, suit_une_serie_continue_par_genre_et_par_annee) {
  // The last three entries resemble invoice numbers without being any: matching XF-2026-0009 by a
  // part of its text would make the next invoice 0010, and F-2026- has no digits to read.
  const std::vector<std::string> registre = {"F-2026-0001", "F-2026-0002", "F-2025-0007", "D-2026-0004",
                                             "F-2026-0002-bis", "XF-2026-0009", "F-2026-"};
  EXPECT_EQ(prochain_numero(Genre::invoice, 2026, registre), "F-2026-0003");
  // With no credit note in the register, the series starts at 0001.
  EXPECT_EQ(prochain_numero(Genre::credit_note, 2026, registre), "A-2026-0001");
  // The next number is the highest plus one, not the count plus one: a lone 0004 leads to 0005,
  // and the gap below it stays.
  EXPECT_EQ(prochain_numero(Genre::quote, 2026, registre), "D-2026-0005");
  EXPECT_EQ(prochain_numero(Genre::invoice, 2025, registre), "F-2025-0008");
  // An imported number takes part; past 9999 the number grows.
  EXPECT_EQ(prochain_numero(Genre::invoice, 2026, {"F-2026-0042"}), "F-2026-0043");
  // Four digits are a minimum width, not a limit.
  EXPECT_EQ(prochain_numero(Genre::invoice, 2026, {"F-2026-9999"}), "F-2026-10000");
}

TEST(Penalites, au_taux_du_semestre_de_l_echeance_arrondies_une_fois) {
  // 1 to 31 March is 30 days: 1200 × 12.15 % × 30 / 365 = 11.983…, rounded to 11.98. The last
  // argument is the agreed rate.
  EXPECT_EQ(penalites_de_retard(d("1200"), 2026y / March / 1, 2026y / March / 31, d("12.15"))->texte(), "11.98");
  // Due 31 December 2026, seen on 15 January 2027: the 12,40 % of the due date.
  EXPECT_EQ(penalites_de_retard(d("1000"), 2026y / December / 31, 2027y / January / 15)->texte(), "5.10");
  // Due in 2027 without an agreed rate: no rate known, no penalties (not zero).
  EXPECT_FALSE(penalites_de_retard(d("1000"), 2027y / January / 31, 2027y / March / 1).has_value());
  // Not yet late: zero days.
  EXPECT_EQ(penalites_de_retard(d("1000"), 2026y / May / 1, 2026y / April / 1)->texte(), "0.00");

  Reglages reglages;
  // 30 June still belongs to the first half-year, whose built-in rate is 12.15.
  EXPECT_EQ(reglages.taux_des_penalites(2026y / June / 30)->texte(), "12.15");
  // A rate set here takes the place of the half-year table, and so also answers for 2027, where
  // the table has nothing.
  reglages.taux_penalites = d("10.5");
  EXPECT_EQ(reglages.taux_des_penalites(2027y / June / 30)->texte(), "10.5");
}

TEST(Piece, son_solde_suit_ses_paiements_et_sa_validite_ses_jours) {
  Piece facture{.numero = "F-2026-0001", .genre = Genre::invoice, .jour = 2026y / March / 2,
                .lignes = {ligne("1", "1000", "0")}};
  EXPECT_FALSE(facture.solde_le().has_value());
  // 400 + 599.99 leaves one cent owing, which is enough to keep the invoice unsettled.
  facture.paiements = {{2026y / March / 20, d("400")}, {2026y / April / 2, d("599.99")}};
  EXPECT_FALSE(facture.solde_le().has_value());
  // Added last but dated before the 2 April payment: the settlement day follows the dates, not the
  // order of entry.
  facture.paiements.push_back({2026y / March / 25, d("0.01")});
  EXPECT_EQ(facture.solde_le(), 2026y / April / 2);
  // An imported paid amount carries no day, so the settlement day becomes unknown even though the
  // dated payments cover the total.
  facture.paye_importe = d("1");
  EXPECT_FALSE(facture.solde_le().has_value());

  // No lines here: the total of an imported document comes from ttc_importe instead of being
  // computed.
  Piece importee{.numero = "F-2026-0042", .importee = true, .ttc_importe = d("1234.56")};
  EXPECT_EQ(importee.ttc().texte(), "1234.56");
  const Piece devis{.numero = "D-2026-0001", .genre = Genre::quote, .jour = 2026y / March / 1};
  EXPECT_EQ(devis.validite(30), 2026y / March / 31);
}

TEST(TextesDesMontants, s_ecrivent_a_la_francaise) {
  // The cases cover rounding to the cent, padding to two decimals, and a minus sign that must not
  // count as a digit when thousands are grouped (-999.99 gets no space).
  const std::vector<std::pair<const char*, const char*>> montants = {
      {"1234.5", "1 234,50 €"}, {"-120", "-120,00 €"}, {"0", "0,00 €"}, {"9999.99", "9 999,99 €"},
      {"1000000", "1 000 000,00 €"}, {"-999.99", "-999,99 €"}, {"0.125", "0,13 €"}, {"123", "123,00 €"}};
  for (const auto& [valeur, attendu] : montants) EXPECT_EQ(euros(d(valeur)), attendu) << valeur;
  // Trailing zeros go only after the decimal point: 20.0 becomes 20, but 20 must not become 2.
  EXPECT_EQ(pourcent(d("20")), "20");
  EXPECT_EQ(pourcent(d("20.0")), "20");
  EXPECT_EQ(pourcent(d("5.50")), "5,5");
  EXPECT_EQ(date_fr(2026y / March / 31), "31/03/2026");
  EXPECT_EQ(groupe("852345678"), "852 345 678");
  // Grouping runs from the left and leaves the remainder at the end, unlike amounts, which group
  // from the right.
  EXPECT_EQ(groupe("8523456"), "852 345 6");
  // Spaces are dropped, then the first nine digits of the fourteen are kept.
  EXPECT_EQ(siren_du_siret("852 345 678 00012"), "852345678");
  // Too few digits give an empty text rather than a truncated identifier.
  EXPECT_EQ(siren_du_siret("85234"), "");

  // Spaces around the legal form and its letter case do not matter.
  EXPECT_TRUE((Emetteur{.forme_juridique = " EIRL "}).entrepreneur_individuel());
  EXPECT_TRUE((Emetteur{.forme_juridique = "Micro-entreprise"}).entrepreneur_individuel());
  EXPECT_TRUE((Emetteur{.forme_juridique = "Entrepreneur individuel"}).entrepreneur_individuel());
  EXPECT_FALSE((Emetteur{.forme_juridique = "SARL"}).entrepreneur_individuel());
}

}  // namespace
}  // namespace orvalin::billing::domain
