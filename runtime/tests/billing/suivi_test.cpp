// Where each document stands on a day: quotes waiting, expired or invoiced,
// credit notes, invoices due, late, partly paid, paid or cancelled.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "billing/domain/suivi.hpp"

namespace orvalin::billing::domain {
namespace {

using namespace std::chrono;

// Checks etat, etats and the lookups facturant, avoirs_de and reste_du on small ledgers built in
// memory, with each day passed in as an argument so that no result depends on the clock. The
// helpers build one-line documents without VAT, so the amount given is also the total to pay. A
// ledger is a plain vector whose documents point to each other by number: an invoice names its
// quote, a credit note names its invoice. The first tests judge one document at a time; the last
// one runs etats over a mixed ledger and compares each entry with etat. The helper d dereferences
// the parse result unchecked, so it must be given readable numbers.
Decimal d(const char* texte) { return *Decimal::lire(texte); }

// The VAT rate is 0, so montant is both the net and the gross total and the expected balances can
// be worked out by hand. professionnel matters for the fixed indemnity: the late cases expect 40
// for a professional and 0 for a private client.
Piece facture_de(const char* numero, const char* montant, std::optional<Jour> echeance, bool professionnel = true) {
  return Piece{.numero = numero,
               .genre = Genre::invoice,
               .jour = 2026y / March / 2,
               .client = {.nom = "Client", .professionnel = professionnel},
               .lignes = {{.description = "Travaux", .quantite = d("1"), .prix_unitaire = d(montant),
                           .taux_tva = d("0")}},
               .echeance = echeance};
}

// The amount is passed as a positive number. The document's totals turn it negative, as the
// -100,00 € expected for a credit note in the last test shows.
Piece avoir_de(const char* numero, const char* facture, const char* montant) {
  return Piece{.numero = numero,
               .genre = Genre::credit_note,
               .jour = 2026y / March / 10,
               .lignes = {{.description = "Annulation", .quantite = d("1"), .prix_unitaire = d(montant),
                           .taux_tva = d("0")}},
               .facture = facture};
}

// The day of issue counts from zero: 1 March plus 30 days gives 31 March, which is still valid,
// and the quote expires on 1 April. With 45 days the last valid day becomes 15 April.
TEST(Suivi, un_devis_attend_jusqu_a_la_fin_de_sa_validite_puis_expire_ou_est_facture) {
  const Piece devis{.numero = "D-2026-0001", .genre = Genre::quote, .jour = 2026y / March / 1};
  const Reglages reglages;  // 30 days of validity
  const std::vector<Piece> seul = {devis};
  EXPECT_EQ(etat(seul, devis, 2026y / March / 1, reglages).statut, "en attente, valable jusqu'au 31/03/2026");
  EXPECT_EQ(etat(seul, devis, 2026y / March / 31, reglages).statut, "en attente, valable jusqu'au 31/03/2026");
  EXPECT_EQ(etat(seul, devis, 2026y / April / 1, reglages).statut, "expiré");
  // The settings of the day decide the validity.
  EXPECT_EQ(etat(seul, devis, 2026y / April / 1, Reglages{.validite_devis_jours = 45}).statut,
            "en attente, valable jusqu'au 15/04/2026");

  // Invoiced, even once expired: the first invoice in ledger order names it.
  Piece premiere = facture_de("F-2026-0007", "100", std::nullopt);
  premiere.devis = "D-2026-0001";
  Piece seconde = facture_de("F-2026-0002", "100", std::nullopt);
  seconde.devis = "D-2026-0001";
  // The numbers run against the ledger order on purpose: F-2026-0007 stands before F-2026-0002, so
  // a lookup that took the lowest number would fail here. F-2026-0001 names no quote and has to be
  // passed over.
  const std::vector<Piece> registre = {devis, facture_de("F-2026-0001", "5", std::nullopt), premiere, seconde};
  EXPECT_EQ(facturant(registre, "D-2026-0001")->numero, "F-2026-0007");
  EXPECT_FALSE(facturant(registre, "D-2026-0009").has_value());
  const Etat facture = etat(registre, devis, 2026y / June / 1, reglages);
  EXPECT_EQ(facture.statut, "facturé (F-2026-0007)");
  // A quote leaves nothing to pay, even once it is invoiced; the balance belongs to the invoice.
  EXPECT_TRUE(facture.reste.est_nul());
}

// 1000 invoiced, 600 paid and 400 credited leave 0. The credit note of 300 names another invoice
// and must not count; if it did, the balance would no longer come from these two amounts alone.
TEST(Suivi, un_avoir_reduit_le_reste_du_et_peut_annuler_la_facture) {
  Piece facture = facture_de("F-2026-0001", "1000", 2026y / April / 1);
  const Piece avoir = avoir_de("A-2026-0001", "F-2026-0001", "400");
  const Piece avoir_d_une_autre = avoir_de("A-2026-0002", "F-2026-0009", "300");
  facture.paiements = {{2026y / March / 20, d("600")}};
  std::vector<Piece> registre = {facture, avoir_d_une_autre, avoir};

  ASSERT_EQ(avoirs_de(registre, "F-2026-0001").size(), 1u);
  EXPECT_EQ(reste_du(registre, facture).texte(), "0.00");
  // The balance is zero as it would be for a paid invoice, but a credit note contributed to it, so
  // the status is a cancellation and not "payée".
  EXPECT_EQ(etat(registre, facture, 2026y / May / 1, {}).statut, "annulée par avoir");
  EXPECT_EQ(etat(registre, avoir, 2026y / May / 1, {}).statut, "avoir sur F-2026-0001");

  // 500 paid instead of 600, the due date past: late and partly paid, 100 due.
  facture.paiements = {{2026y / March / 20, d("500")}};
  // The vector holds its own copy of the invoice, so the changed payments have to be stored again;
  // otherwise the ledger and the document passed beside it would disagree.
  registre[0] = facture;
  const Etat retard = etat(registre, facture, 2026y / May / 1, {});
  EXPECT_EQ(retard.statut, "en retard (partiellement payée)");
  EXPECT_EQ(euros(retard.reste), "100,00 €");
  // Lateness counts from the due date, 1 April to 1 May, which makes 30 days.
  EXPECT_EQ(retard.jours_de_retard, 30);
  EXPECT_EQ(retard.indemnite, 40);
  ASSERT_TRUE(retard.penalites.has_value());
  // 100 × 12,15 % × 30 / 365.
  EXPECT_EQ(retard.penalites->texte(), "1.00");
}

// Each row is an invoice of 1000 judged on one day. The due date itself is not late, a payment
// above the total leaves 0 and not a negative balance, and a missing due date never makes the
// invoice late in these cases.
TEST(Suivi, le_statut_d_une_facture_suit_ses_paiements_et_son_echeance) {
  struct Cas {
    const char* nom;
    std::optional<Jour> echeance;
    std::vector<Paiement> paiements;
    // The paid part of an imported invoice, which has no date. It lowers the balance (1000 less
    // 250 gives 750) without adding "partiellement payée" to the status.
    const char* paye_importe;
    bool professionnel;
    Jour jour;
    const char* statut;
    const char* reste;
    std::int64_t jours_de_retard;
    // Empty means that no penalty figure is expected at all, either because the invoice is not
    // late or because no rate is known. It is distinct from a penalty of zero.
    std::optional<const char*> penalites;
    std::int64_t indemnite;
  };
  const std::vector<Cas> cas = {
      {"sans échéance", std::nullopt, {}, "0", true, 2027y / January / 1, "à échoir", "1000.00", 0, std::nullopt, 0},
      {"le jour de l'échéance", 2026y / December / 31, {}, "0", true, 2026y / December / 31, "à échoir", "1000.00",
       0, std::nullopt, 0},
      {"réglée", 2026y / April / 1, {{2026y / March / 5, d("1000")}}, "0", true, 2026y / May / 1, "payée", "0", 0,
       std::nullopt, 0},
      {"payée au-delà", 2026y / April / 1, {{2026y / March / 5, d("1000.01")}}, "0", true, 2026y / May / 1, "payée",
       "0", 0, std::nullopt, 0},
      {"acompte avant l'échéance", 2026y / April / 1, {{2026y / March / 5, d("250")}}, "0", true,
       2026y / March / 10, "à échoir (partiellement payée)", "750.00", 0, std::nullopt, 0},
      // A paid part imported without a date is no recorded payment.
      {"part payée importée", 2026y / April / 1, {}, "250", true, 2026y / March / 10, "à échoir", "750.00", 0,
       std::nullopt, 0},
      // 1 000 € due 31/12/2026, 15 days later: 12,40 % of its due date's half-year.
      {"en retard au taux du semestre", 2026y / December / 31, {}, "0", true, 2027y / January / 15, "en retard",
       "1000.00", 15, "5.10", 40},
      // Due in 2027 with no agreed rate: penalties unknown, not zero.
      {"en retard sans taux connu", 2027y / January / 10, {}, "0", true, 2027y / February / 9, "en retard",
       "1000.00", 30, std::nullopt, 40},
      {"client particulier", 2026y / December / 31, {}, "0", false, 2027y / January / 15, "en retard", "1000.00",
       15, "5.10", 0},
  };
  for (const auto& c : cas) {
    Piece facture = facture_de("F-2026-0001", "1000", c.echeance, c.professionnel);
    facture.paiements = c.paiements;
    facture.paye_importe = d(c.paye_importe);
    const Etat e = etat({facture}, facture, c.jour, {});
    EXPECT_EQ(e.statut, c.statut) << c.nom;
    EXPECT_EQ(e.reste, d(c.reste)) << c.nom;
    EXPECT_EQ(e.jours_de_retard, c.jours_de_retard) << c.nom;
    EXPECT_EQ(e.penalites.has_value(), c.penalites.has_value()) << c.nom;
    // The presence check above does not stop the test when it fails, so both sides are tested
    // again before they are dereferenced.
    if (e.penalites && c.penalites) {
      EXPECT_EQ(e.penalites->texte(), *c.penalites) << c.nom;
    }
    EXPECT_EQ(e.indemnite, c.indemnite) << c.nom;
  }

  // An agreed rate replaces the legal one, even where the table has none.
  const Piece facture = facture_de("F-2027-0001", "1000", 2027y / January / 10);
  // Same due date and same 30 days as the table row without a known rate; only the agreed rate of
  // 10 differs, and it is enough to produce a figure.
  const Etat convenu = etat({facture}, facture, 2027y / February / 9, Reglages{.taux_penalites = d("10")});
  ASSERT_TRUE(convenu.penalites.has_value());
  EXPECT_EQ(convenu.penalites->texte(), "8.22");  // 1000 × 10 % × 30 / 365

  // An imported invoice counts its total as read.
  Piece importee{.numero = "F-2026-0042", .genre = Genre::invoice, .jour = 2026y / March / 2,
                 .echeance = 2026y / April / 1, .importee = true, .ttc_importe = d("1234.56"),
                 .paye_importe = d("234.56")};
  // The invoice has no lines, so its total can only come from ttc_importe: 1234.56 less 234.56
  // paid gives 1000.00.
  EXPECT_EQ(reste_du({importee}, importee).texte(), "1000.00");
}

}  // namespace
// The day's statuses of a whole ledger, with their links looked up once, are
// those of each document judged alone: first invoice of a quote, credit notes
// of the right invoice, balances and lateness.
TEST(Suivi, les_statuts_du_registre_entier_sont_ceux_de_chaque_piece) {
  const Piece devis{.numero = "D-2026-0001", .genre = Genre::quote, .jour = 2026y / March / 1};
  const Piece devis_seul{.numero = "D-2026-0002", .genre = Genre::quote, .jour = 2026y / March / 1};
  Piece premiere = facture_de("F-2026-0007", "100", 2026y / April / 1);
  premiere.devis = "D-2026-0001";
  Piece seconde = facture_de("F-2026-0002", "1000", 2026y / April / 1);
  seconde.devis = "D-2026-0001";
  seconde.paiements = {{2026y / March / 20, d("500")}};
  Piece payee = facture_de("F-2026-0003", "80", std::nullopt);
  payee.paiements = {{2026y / March / 20, d("80")}};
  // Here F-2026-0002 comes before F-2026-0007, the reverse of the first test, so the quote must
  // now name F-2026-0002. The last credit note names an invoice absent from the ledger and must
  // still get its own entry without touching another balance.
  const std::vector<Piece> registre = {devis,     devis_seul, seconde, premiere, avoir_de("A-2026-0001", "F-2026-0007", "100"),
                                       avoir_de("A-2026-0002", "F-2026-0002", "200"), payee,
                                       avoir_de("A-2026-0003", "F-2026-0009", "50")};
  const auto tous = etats(registre, 2026y / May / 1, {});
  // The results are read by index below, so a wrong size has to stop the test here. Entry i must
  // describe document i of the ledger.
  ASSERT_EQ(tous.size(), registre.size());
  for (std::size_t i = 0; i < registre.size(); ++i) {
    SCOPED_TRACE(registre[i].numero);
    // The single document is still judged against the whole ledger, since its status depends on
    // the invoices and credit notes that name it.
    const Etat seul = etat(registre, registre[i], 2026y / May / 1, {});
    EXPECT_EQ(tous[i].piece->numero, registre[i].numero);
    EXPECT_EQ(tous[i].statut, seul.statut);
    EXPECT_EQ(tous[i].reste.texte(), seul.reste.texte());
    EXPECT_EQ(tous[i].jours_de_retard, seul.jours_de_retard);
    // The totals the row shows are the document's own.
    EXPECT_EQ(tous[i].ttc.texte(), registre[i].totaux().ttc.texte());
    // Dereferencing ht is valid for this ledger because none of its documents is imported; the
    // imported invoice further down has none.
    EXPECT_EQ(tous[i].ht->texte(), registre[i].totaux().ht.texte());
  }
  EXPECT_EQ(euros(tous[2].ttc), "1 000,00 €");
  EXPECT_EQ(euros(tous[4].ttc), "-100,00 €");

  // An imported invoice has its TTC alone.
  const Piece importee{.numero = "F-2025-0042",
                       .genre = Genre::invoice,
                       .jour = 2025y / December / 1,
                       .importee = true,
                       .ttc_importe = d("1234.56"),
                       .paye_importe = d("234.56")};
  const Etat e = etat({importee}, importee, 2026y / May / 1, {});
  EXPECT_FALSE(e.ht.has_value());
  EXPECT_EQ(e.ttc.texte(), "1234.56");
  EXPECT_EQ(e.reste.texte(), "1000.00");
  EXPECT_EQ(tous[0].statut, "facturé (F-2026-0002)");
  EXPECT_EQ(tous[2].statut, "en retard (partiellement payée)");
  // 1000 less 500 paid and 200 credited leaves 300.
  EXPECT_EQ(euros(tous[2].reste), "300,00 €");
  EXPECT_EQ(tous[3].statut, "annulée par avoir");
  EXPECT_EQ(tous[6].statut, "payée");
}

}  // namespace orvalin::billing::domain
