// The day's reminders: one per client, its payment score and tone, the
// clients set aside, the order, and the text handed to the model.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "billing/application/relances.hpp"
#include "billing/domain/suivi.hpp"

namespace orvalin::billing {
namespace {

using namespace std::chrono;
using domain::Decimal;
using domain::Etat;
using domain::Genre;
using domain::Jour;
using domain::Note;
using domain::Piece;
using domain::Reglages;
using domain::Relance;

// Dereferenced without a check: a literal that lire refuses has no value to return.
Decimal d(const char* texte) { return *Decimal::lire(texte); }

// A fixed day keeps lateness, the one-year window and the penalty rates independent of the clock.
const Jour AUJOURD_HUI = 2026y / March / 10;

// Builds an invoice whose total equals montant, since it has one unit at 0 % VAT. It is issued 30
// days before its due date, using domain::echeance with a negative number of days. Without
// payments the whole amount stays owed.
Piece facture(const char* numero, const char* client, const char* montant, Jour echeance,
              std::vector<domain::Paiement> paiements = {}) {
  return Piece{.numero = numero,
               .genre = Genre::invoice,
               .jour = domain::echeance(echeance, -30),
               .client = {.nom = client},
               .lignes = {{.description = "Travaux", .quantite = d("1"), .prix_unitaire = d(montant),
                           .taux_tva = d("0")}},
               .echeance = echeance,
               .paiements = std::move(paiements)};
}

// `jours` days before today.
Jour il_y_a(int jours) { return domain::echeance(AUJOURD_HUI, -jours); }

// Each state is computed against the whole ledger, not its own piece alone, because a credit note
// elsewhere in it can cancel an invoice. States come back in ledger order, one per piece, credit
// notes included.
std::vector<Etat> etats_du_jour(const std::vector<Piece>& pieces, Jour jour = AUJOURD_HUI,
                                const Reglages& reglages = {}) {
  std::vector<Etat> etats;
  for (const auto& piece : pieces) etats.push_back(domain::etat(pieces, piece, jour, reglages));
  return etats;
}

// Runs the two steps in their required order, states first and then reminders, with default
// settings. The doubtful-account test is handed in as a function, so the domain code does not
// depend on the application layer. The states reach their invoices through piece, so callers keep
// the ledger in a named variable while they read the result.
std::vector<Relance> du_jour(const std::vector<Piece>& pieces, Jour jour = AUJOURD_HUI) {
  return domain::relances(pieces, etats_du_jour(pieces, jour), jour, application::compte_douteux);
}

TEST(Relances, une_relance_par_client_quelle_que_soit_l_ecriture_de_son_nom) {
  // The key trims the ends, reduces each run of spaces or tabs to one space and lowercases,
  // accented letters included; it serves for comparison only and is not shown.
  EXPECT_EQ(domain::cle_du_client("  Les Maçons \t Réunis "), "les maçons réunis");
  EXPECT_EQ(domain::cle_du_client("LES MAÇONS RÉUNIS"), "les maçons réunis");
  const std::vector<Piece> pieces = {
      facture("F-2026-0001", "Les Maçons  Réunis", "100", il_y_a(20)),
      facture("F-2026-0002", "Autre client", "50", il_y_a(-5)),  // not yet due
      facture("F-2026-0003", "les maçons réunis", "200", il_y_a(35)),
  };
  const auto liste = du_jour(pieces);
  // The client whose invoice falls due in five days gets no reminder at all.
  ASSERT_EQ(liste.size(), 1u);
  // The name is shown as first written in the ledger, double space included, and not as its key.
  EXPECT_EQ(liste[0].client, "Les Maçons  Réunis");
  ASSERT_EQ(liste[0].en_retard.size(), 2u);
  EXPECT_EQ(liste[0].en_retard[0].piece->numero, "F-2026-0003");  // most days late first
  // Only the overdue invoices add up: 100 + 200.
  EXPECT_EQ(liste[0].du().texte(), "300.00");
  EXPECT_EQ(liste[0].retard_max(), 35);
}

// Names whose keys are equal share one reminder, shown under the first name
// of the ledger, however far apart their invoices are; a name written with a
// combining accent keeps its own key.
TEST(Relances, les_noms_de_meme_cle_se_regroupent_dans_l_ordre_du_registre) {
  struct Cas {
    std::vector<const char*> noms;  // one overdue invoice each, in ledger order
    std::vector<std::pair<std::string, std::vector<std::string>>> attendues;  // client, invoices
  };
  // Every invoice is 20 days late, so lateness never decides: clients fall into name order and
  // each one's invoices keep ledger order. The cases cover ß matching SS, a precomposed É against
  // E plus a combining accent, and a no-break space treated as an ordinary one.
  const std::vector<Cas> cas = {
      {{"Straße Bau", "Dupont", "STRASSE BAU", "strasse \t bau"},
       {{"Dupont", {"F-2026-0002"}}, {"Straße Bau", {"F-2026-0001", "F-2026-0003", "F-2026-0004"}}}},
      {{"Éric Martin", "E\u0301ric Martin", "ÉRIC  MARTIN"},
       {{"E\u0301ric Martin", {"F-2026-0002"}}, {"Éric Martin", {"F-2026-0001", "F-2026-0003"}}}},
      {{"Durand\u00A0SARL", "durand sarl", "Dupont", "DURAND SARL ", "dupont"},
       {{"Dupont", {"F-2026-0003", "F-2026-0005"}}, {"Durand\u00A0SARL", {"F-2026-0001", "F-2026-0002", "F-2026-0004"}}}},
  };
  for (const auto& c : cas) {
    std::vector<Piece> pieces;
    for (const char* nom : c.noms) {
      // Numbers follow the position in noms, so the expected F-2026-0003 is the third name of the
      // case. The single-digit suffix limits a case to nine names.
      const std::string numero = "F-2026-000" + std::to_string(pieces.size() + 1);
      pieces.push_back(facture(numero.c_str(), nom, "100", il_y_a(20)));
    }
    // Comparing the full list of pairs checks the grouping, the displayed name and both orders at
    // once.
    std::vector<std::pair<std::string, std::vector<std::string>>> obtenues;
    for (const auto& relance : du_jour(pieces)) {
      std::vector<std::string> numeros;
      for (const auto& etat : relance.en_retard) numeros.push_back(etat.piece->numero);
      obtenues.emplace_back(relance.client, numeros);
    }
    EXPECT_EQ(obtenues, c.attendues) << c.noms.front();
  }
}

TEST(Relances, un_paiement_recu_dans_les_quatorze_jours_met_le_client_de_cote) {
  struct Cas {
    // Days between the payment and today; a negative value is a payment dated in the future.
    int il_y_a;
    bool de_cote;
  };
  // Both ends of the window: 14 days ago and today count, 15 days ago and tomorrow do not.
  for (const Cas c : {Cas{14, true}, Cas{15, false}, Cas{0, true}, Cas{-1, false}}) {
    // Paying 100 of 1000 leaves the invoice overdue, so the client is listed in every case and
    // only the setting aside varies.
    const std::vector<Piece> pieces = {
        facture("F-2026-0001", "Client", "1000", il_y_a(30), {{il_y_a(c.il_y_a), d("100")}}),
    };
    const auto liste = du_jour(pieces);
    ASSERT_EQ(liste.size(), 1u) << c.il_y_a;
    EXPECT_EQ(liste[0].paiement_recent.has_value(), c.de_cote) << c.il_y_a;
    // A client set aside stays in the list but gets no draft.
    EXPECT_EQ(liste[0].a_rediger(), !c.de_cote) << c.il_y_a;
  }
  // The latest recent payment of any of the client's invoices is kept.
  const std::vector<Piece> pieces = {
      facture("F-2026-0001", "Client", "1000", il_y_a(30), {{il_y_a(10), d("100")}, {il_y_a(3), d("50")}}),
      facture("F-2026-0002", "client", "1000", il_y_a(-10), {{il_y_a(2), d("20")}}),
  };
  const auto liste = du_jour(pieces);
  ASSERT_EQ(liste.size(), 1u);
  // The payment of 20, two days old, wins over those of three and ten days, although its invoice
  // is not yet due and so is not among the overdue ones.
  EXPECT_EQ(liste[0].paiement_recent->montant, d("20"));
}

TEST(Relances, la_note_compte_les_factures_echues_de_l_annee) {
  // Four invoices due within the year, `a_l_heure` of them paid on their due date,
  // the others paid a day late.
  const auto quatre = [](int a_l_heure) {
    std::vector<Piece> pieces;
    for (int i = 0; i < 4; ++i) {
      // Due 100, 130, 160 and 190 days ago, all well inside the year that is scored.
      const Jour echeance = il_y_a(100 + 30 * i);
      // The first a_l_heure invoices are paid on the due date itself, which counts as on time; a
      // single day more counts as late.
      const Jour paye = i < a_l_heure ? echeance : domain::echeance(echeance, 1);
      pieces.push_back(facture(("F-2025-000" + std::to_string(i + 1)).c_str(), "Client", "100", echeance,
                               {{paye, d("100")}}));
    }
    return pieces;
  };
  struct Cas {
    int a_l_heure;
    Note note;
    const char* libelle;
  };
  // The limits between grades for four invoices: three on time is still a good payer, two is the
  // middle grade, one means repeated delays.
  const std::vector<Cas> cas = {
      {4, Note::bon_payeur, "bon payeur (4 à l'heure sur 4)"},
      {3, Note::bon_payeur, "bon payeur (3 à l'heure sur 4)"},
      {2, Note::parfois_en_retard, "parfois en retard (2 à l'heure sur 4)"},
      {1, Note::retards_repetes, "retards répétés (1 à l'heure sur 4)"},
  };
  for (const auto& c : cas) {
    const auto pieces = quatre(c.a_l_heure);
    // noter looks states up by invoice number, so the list of states is first turned into a map.
    domain::EtatsParNumero etats;
    for (auto& e : etats_du_jour(pieces)) etats.emplace(e.piece->numero, e);
    const auto notation = domain::noter(pieces, etats, AUJOURD_HUI);
    EXPECT_EQ(notation.note, c.note) << c.a_l_heure;
    EXPECT_EQ(notation.libelle(), c.libelle) << c.a_l_heure;
  }

  // Counted: settled with a known day, or still owed. Not counted: cancelled by
  // a credit note, paid with no known day, beyond the year, not yet due.
  Piece payee_sans_date = facture("F-2025-0011", "Client", "100", il_y_a(40));
  // The imported amount covers the total but has no day, so the invoice can be called neither on
  // time nor late.
  payee_sans_date.paye_importe = d("100");
  Piece annulee = facture("F-2025-0012", "Client", "100", il_y_a(40));
  // The credit note repeats the invoice's lines and names it in facture; that link lets its
  // negative total bring the 100 owed down to zero.
  const Piece avoir{.numero = "A-2025-0001", .genre = Genre::credit_note, .jour = il_y_a(41),
                    .lignes = annulee.lignes, .facture = "F-2025-0012"};
  // Two of these count: F-2025-0010, still owed and therefore late, and F-2025-0014, due exactly
  // 365 days ago and paid that day. At 366 days F-2025-0013 is out, and an invoice due today is
  // not yet overdue.
  const std::vector<Piece> pieces = {
      facture("F-2025-0010", "Client", "100", il_y_a(40)),  // owed: late
      payee_sans_date, annulee, avoir,
      facture("F-2025-0013", "Client", "100", il_y_a(366)),
      facture("F-2025-0014", "Client", "100", il_y_a(365), {{il_y_a(365), d("100")}}),  // on time
      facture("F-2025-0015", "Client", "100", AUJOURD_HUI),
  };
  domain::EtatsParNumero etats;
  for (auto& e : etats_du_jour(pieces)) etats.emplace(e.piece->numero, e);
  const auto notation = domain::noter(pieces, etats, AUJOURD_HUI);
  EXPECT_EQ(notation.comptees, 2);
  EXPECT_EQ(notation.a_l_heure, 1);
  // Two invoices are too few to judge, so the client gets the middle grade whatever the share paid
  // on time, and with it the neutral tone.
  EXPECT_EQ(notation.note, Note::parfois_en_retard);
  EXPECT_EQ(notation.libelle(), "parfois en retard (2 facture(s) échue(s) sur 12 mois : trop peu pour noter)");
  EXPECT_EQ(domain::ton_de_la_note(notation.note), "neutre");
}

TEST(Relances, se_classent_par_retard_puis_par_nom) {
  // By name alone Charpentes would come third; its 60 days put it first. The other three tie at 40
  // days and fall back to name order.
  const std::vector<Piece> pieces = {
      facture("F-2026-0001", "zénith", "100", il_y_a(40)),
      facture("F-2026-0002", "Bâtir", "100", il_y_a(40)),
      facture("F-2026-0003", "Charpentes", "100", il_y_a(60)),
      facture("F-2026-0004", "Atelier", "100", il_y_a(40)),
  };
  std::vector<std::string> ordre;
  for (const auto& relance : du_jour(pieces)) ordre.push_back(relance.client);
  EXPECT_EQ(ordre, (std::vector<std::string>{"Charpentes", "Atelier", "Bâtir", "zénith"}));
}

TEST(CompteDouteux, un_mot_de_test_ou_de_compte_interne_dans_une_langue_livree) {
  // Whole words are matched in any letter case, with or without the accent (Démo, DEMO), wherever
  // they stand in the name.
  for (const char* nom : {"Client TEST", "essai", "Démo Bâtiment", "SARL Interne", "Dummy Ltd", "sample account",
                          "Compte fictif", "DEMO"})
    EXPECT_TRUE(application::compte_douteux(nom)) << nom;
  // These names contain test, interne or démo only as part of a longer word. A match here would
  // hold back the reminder of a real client.
  for (const char* nom : {"Contest Bâtiment", "Testu Frères", "Mairie de Bron", "Internet Services", "Démolition Martin"})
    EXPECT_FALSE(application::compte_douteux(nom)) << nom;
}

TEST(TexteDesRelances, dit_tout_ce_que_le_brouillon_doit_reprendre) {
  const Jour jour = 2026y / March / 10;
  // An empty list gives this single sentence, with no table or headings.
  EXPECT_EQ(application::texte_des_relances({}, jour, {}),
            "Relances au 10/03/2026 : aucune facture en retard au registre.");

  // A firm client with three of four invoices late, one of which is due in a
  // half-year with no known rate; a doubtful account; a client who just paid.
  std::vector<Piece> pieces = {
      facture("F-2025-0001", "Durand BTP", "100", 2025y / June / 1, {{2025y / June / 10, d("100")}}),
      facture("F-2025-0002", "Durand BTP", "100", 2025y / July / 1, {{2025y / July / 10, d("100")}}),
      facture("F-2025-0003", "Durand BTP", "1200", 2025y / December / 31),
      facture("F-2026-0001", "Durand BTP", "1000", 2026y / February / 8),
      facture("F-2026-0002", "Client test", "500", 2026y / February / 1),
      facture("F-2026-0003", "Leroy", "300", 2026y / February / 20, {{2026y / March / 1, d("100")}}),
  };
  // The same settings go to the states and to the text, so both work from one configuration; the
  // IBAN appears in the payment line.
  const Reglages reglages{.iban = "FR76 1234"};
  const auto liste = domain::relances(pieces, etats_du_jour(pieces, jour, reglages), jour,
                                      application::compte_douteux);
  // Sorted by days late: 69, 37, then 18, which is the row order of the table below.
  ASSERT_EQ(liste.size(), 3u);
  EXPECT_EQ(domain::date_limite(jour), 2026y / March / 18);
  // The total is 2200 + 500 + 200, Leroy's 300 being reduced by the 100 received. The penalties
  // read "à confirmer" because F-2025-0003 fell due in 2025, where no rate is known: one missing
  // rate withholds the whole sum, even though F-2026-0001 has one. The recovery fee is 40 € for
  // each of the two invoices.
  const std::string attendu =
      "Relances au 10/03/2026 : 3 client(s) en retard, 2 900,00 € en retard au total ; 1 brouillon(s). Montants, "
      "dates et objets calculés par le code : à recopier tels quels. Rien ne part : montre ce tableau, puis chaque "
      "brouillon en entier ; l'utilisateur les envoie lui-même.\n"
      "\n"
      "| Client | Dû | Jours de retard | Note | Ton |\n"
      "|---|---|---|---|---|\n"
      "| Durand BTP | 2 200,00 € | 69 | retards répétés (0 à l'heure sur 4) | ferme |\n"
      "| Client test | 500,00 € | 37 | parfois en retard (1 facture(s) échue(s) sur 12 mois : trop peu pour noter) | "
      "aucune relance : compte de test ou interne ? à confirmer |\n"
      "| Leroy | 200,00 € | 18 | parfois en retard (1 facture(s) échue(s) sur 12 mois : trop peu pour noter) | "
      "aucune relance : payé peut-être — à vérifier (paiement de 100,00 € reçu le 01/03/2026) |\n"
      "\n"
      "## Durand BTP — ton ferme\n"
      "Objet : « Avis de retard de paiement : factures F-2025-0003, F-2026-0001 — 2 200,00 € (69 jours de retard) »\n"
      "Factures en retard :\n"
      "- F-2025-0003 : reste dû 1 200,00 €, échéance 31/12/2025, 69 jours de retard\n"
      "- F-2026-0001 : reste dû 1 000,00 €, échéance 08/02/2026, 30 jours de retard\n"
      "Total dû : 2 200,00 €\n"
      "Date limite de paiement : 18/03/2026\n"
      "Paiement : virement sur l'IBAN FR76 1234\n"
      "Pénalités de retard dues ce jour : taux à confirmer ; indemnité forfaitaire de recouvrement : 80,00 € (code de "
      "commerce, art. L441-10 et D441-5)\n"
      "Brouillon à écrire en entier (salutation, texte court, signature du nom de l'utilisateur), ton ferme : direct, "
      "une date limite, ni chaleur ni accusation ; il reprend ces faits tels quels ; un seul appel à l'action.";
  // The comparison covers the whole text, so a change of wording, spacing or line order in
  // texte_des_relances has to be repeated here.
  EXPECT_EQ(application::texte_des_relances(liste, jour, reglages), attendu);
}

TEST(TexteDesRelances, les_penalites_connues_s_additionnent_et_l_iban_manquant_se_dit) {
  const Jour jour = 2026y / March / 10;
  std::vector<Piece> pieces = {
      facture("F-2026-0001", "Durand", "1200", 2026y / January / 9),
      facture("F-2026-0002", "Durand", "1000", 2026y / February / 8),
  };
  // A client who is not a professional owes no recovery fee: of the three invoices only two count,
  // hence 80 € and not 120 €. The invoice still joins the same reminder and still bears penalties.
  pieces[1].client.professionnel = false;
  // Three late of three: firm, with the penalties of the first half of 2026.
  pieces.push_back(facture("F-2026-0003", "Durand", "100", 2026y / February / 1));
  const auto liste = domain::relances(pieces, etats_du_jour(pieces, jour), jour, application::compte_douteux);
  ASSERT_EQ(liste.size(), 1u);
  // Default settings leave the IBAN empty, which the payment line must say openly instead of
  // ending in a blank.
  const auto lignes = application::brouillon(liste[0], jour, {});
  // 1200 × 12,15 % × 60 / 365 = 23,97; 1000 × … × 30 / 365 = 9,99; 100 × … × 37 / 365 = 1,23.
  EXPECT_NE(std::find(lignes.begin(), lignes.end(),
                      "Pénalités de retard dues ce jour : 35,19 € ; indemnité forfaitaire de recouvrement : 80,00 € "
                      "(code de commerce, art. L441-10 et D441-5)"),
            lignes.end());
  EXPECT_NE(std::find(lignes.begin(), lignes.end(), "Paiement : virement sur l'IBAN manquant : à renseigner avant envoi"),
            lignes.end());

  // A gentle tone has neither deadline nor penalties, and one invoice is "facture".
  Relance douce = liste[0];
  // Works on a copy and replaces the score by hand: three on time out of three gives the gentle
  // tone without building another ledger.
  douce.notation = {.note = Note::bon_payeur, .a_l_heure = 3, .comptees = 3};
  // Keeps the first invoice, the one 60 days late, as the list runs from most to least late. The
  // total below drops to 1 200,00 € because it is summed from the invoices that remain.
  douce.en_retard.resize(1);
  const auto brouillon = application::brouillon(douce, jour, {.iban = "FR76"});
  // Comparing every line also proves what is absent: no deadline, no penalties and no days late in
  // the subject.
  EXPECT_EQ(brouillon, (std::vector<std::string>{
                           "## Durand — ton doux",
                           "Objet : « Petit rappel : facture F-2026-0001 — 1 200,00 € »",
                           "Factures en retard :",
                           "- F-2026-0001 : reste dû 1 200,00 €, échéance 09/01/2026, 60 jours de retard",
                           "Total dû : 1 200,00 €",
                           "Paiement : virement sur l'IBAN FR76",
                           "Brouillon à écrire en entier (salutation, texte court, signature du nom de l'utilisateur), "
                           "ton doux : aimable, suppose un oubli ; une phrase de compréhension (« je sais que les "
                           "semaines filent ») ; il reprend ces faits tels quels ; un seul appel à l'action.",
                       }));
}

}  // namespace
}  // namespace orvalin::billing
