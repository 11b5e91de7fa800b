// Receivables reports read into rows and merged into the ledger.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "billing/adapters/importation.hpp"
#include "billing/adapters/registre.hpp"
#include "knowledge/knowledge.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/fichiers_de_lecture.hpp"

namespace orvalin::billing::adapters {
namespace {

using namespace std::chrono;
using domain::Genre;
using domain::Piece;
using Rangees = std::vector<std::vector<std::string>>;
using soutien::CelluleXlsx;
using tests::DossierTemporaire;
using tests::ecrire_fichier;

// The reading is dereferenced with no check, so a caller must pass a text that Decimal::lire
// accepts, here plain literals such as "100.00".
Decimal dec_importe(const char* texte) { return *Decimal::lire(texte); }

// The reason a reading gives for a report it cannot use, or "(lue)".
template <typename Lire>
std::string raison(Lire&& lire) {
  // Only BalanceIllisible becomes text. Any other exception, such as the filesystem_error of a
  // missing file, passes through and fails the calling test, so an I/O failure cannot pass for a
  // refused report.
  try {
    lire();
  } catch (const BalanceIllisible& e) {
    return e.what();
  }
  return "(lue)";
}

std::string message_de(const Rangees& rangees) {
  return raison([&] { lire_rangees(rangees); });
}

// The decimal separator is worked out from the text alone. When a comma and a point both appear,
// the last one is decimal, so "1,234.56" and "1.234,5" both read; in "1.234.567" the point is
// repeated and no amount is given. Spaces, the two no-break spaces written as bytes, and the
// currency are dropped.
TEST(Montant, les_ecritures_usuelles_se_lisent_au_centime) {
  const std::vector<std::pair<const char*, std::optional<const char*>>> cas = {
      {"1 234,56 €", "1234.56"},
      {"1,234.56", "1234.56"},
      {"1.234,5", "1234.50"},
      {"1234.5", "1234.50"},
      {"\xC2\xA0" "12\xE2\x80\xAF" "000,005 EUR", "12000.01"},  // half away from zero
      {"-0,125", "-0.13"},
      {"0", "0.00"},
      {"1.234.567", std::nullopt},
      {"(12,00)", std::nullopt},  // a negative amount is never read as a debt
      {"(1 200,00 €)", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"n/a", std::nullopt},
      {"12-", std::nullopt},
  };
  for (const auto& [texte, attendu] : cas) {
    const auto lu = montant(texte);
    // Comparing texts rather than values also fixes the scale: "1234.5" must come back as
    // "1234.50". Two empty optionals compare equal, which is how a refused text passes.
    EXPECT_EQ(lu ? std::optional(lu->texte()) : std::nullopt,
              attendu ? std::optional<std::string>(*attendu) : std::nullopt)
        << texte;
  }
}

// An ISO date may carry a time, a day-first date may not: "2026-03-05T10:00" reads and "05/03/2026
// 10:00" does not. A well-formed date that the calendar lacks, such as 30 February, gives nothing
// rather than rolling over into March.
TEST(Jour, les_dates_iso_et_francaises_se_lisent_les_autres_non) {
  const std::vector<std::pair<const char*, std::optional<Jour>>> cas = {
      {"2026-03-05", 2026y / March / 5},
      {"2026-03-05T10:00", 2026y / March / 5},
      {"2026-3-5 00:00:00", 2026y / March / 5},
      {"  05/03/2026 ", 2026y / March / 5},
      {"5.3-2026", 2026y / March / 5},
      {"31-12-2025", 2025y / December / 31},
      {"05/03/26", std::nullopt},  // two-digit years are not read
      {"2026-02-30", std::nullopt},
      {"31/04/2026", std::nullopt},
      {"2026-03-05x", std::nullopt},
      {"05/03/2026 10:00", std::nullopt},
      {"2026/03/05", std::nullopt},
      {"mars 2026", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [texte, attendu] : cas) EXPECT_EQ(jour(texte), attendu) << texte;
}

// The headings are on row 3, so the data starts at row 4. Of the eight data rows, two are kept,
// three are rejected with a note and three are skipped without one. The last row has three cells
// under seven headings: the cells it lacks must count as empty, not be indexed past the end.
TEST(LireBalance, les_titres_sous_un_titre_de_rapport_sont_trouves_et_reconnus) {
  const Rangees rangees = {
      {"Balance âgée clients au 31/03/2026"},
      {""},
      {"Client", "N° Facture", "Date", "Date d'échéance", "Montant TTC", "Reste à payer", "Type"},
      {"Durand SA", "F-1", "01/02/2026", "03/03/2026", "1 200,00 €", "200,00", "Facture"},
      {"Martin", "A-1", "02/02/2026", "04/03/2026", "-100,00", "-100,00", "Avoir"},
      {"Martin", "F-2", "02/02/2026", "bientôt", "100,00", "100,00", ""},
      {"Petit", "F-3", "", "2026-03-10", "(12,00)", "", "F"},
      {"", "", "", "", "Total", "300,00"},
      {"Bernard", "", "", "2026-03-10", "10", "10"},
      {"  A/B Bâtiment ", " F-4 ", "", "2026-04-01", "50", "", "invoice"},
      {"<>?*", "F-5", ""},
  };
  const BalanceLue lue = lire_rangees(rangees);
  ASSERT_EQ(lue.lignes.size(), 2u);
  const LigneImportee& un = lue.lignes[0];
  EXPECT_EQ(un.client, "Durand SA");
  EXPECT_EQ(un.numero, "F-1");
  // Slashed dates are day first: 01/02/2026 is 1 February, not 2 January.
  EXPECT_EQ(un.jour, 2026y / February / 1);
  EXPECT_EQ(un.echeance, 2026y / March / 3);
  EXPECT_EQ(un.total.texte(), "1200.00");
  EXPECT_EQ(un.reste.texte(), "200.00");
  EXPECT_FALSE(un.date_paiement.has_value());
  // Trimmed names and numbers; a missing balance is the total less nothing paid.
  EXPECT_EQ(lue.lignes[1].client, "A/B Bâtiment");
  EXPECT_EQ(lue.lignes[1].numero, "F-4");
  EXPECT_EQ(lue.lignes[1].reste.texte(), "50.00");
  // The credit note, the subtotal and the row without a number pass silently;
  // the rows numbered as in the file.
  EXPECT_EQ(lue.rejets, (std::vector<std::string>{"ligne 6 (F-2) : échéance ou montant illisible",
                                                  "ligne 7 (F-3) : échéance ou montant illisible",
                                                  "ligne 11 (F-5) : échéance ou montant illisible"}));
}

// An unreadable amount is not the same as an empty one. F-1 has a readable balance of 30,00, yet
// its total "(120,00)" rejects the row, and F-2 falls in the same way on its paid amount. F-3 only
// has an empty total and is kept, with 30.00 + 5.00 = 35.00.
TEST(LireBalance, un_montant_entre_parentheses_ecarte_la_ligne_meme_quand_l_autre_se_lit) {
  const BalanceLue lue = lire_rangees({{"Tiers", "Ref", "Due date", "Total", "Balance due", "Paid"},
                                       {"Durand", "F-1", "2026-03-01", "(120,00)", "30,00", ""},
                                       {"Durand", "F-2", "2026-03-01", "", "30,00", "(5,00)"},
                                       {"Durand", "F-3", "2026-03-01", "", "30,00", "5,00"}});
  EXPECT_EQ(lue.rejets, (std::vector<std::string>{"ligne 2 (F-1) : échéance ou montant illisible",
                                                  "ligne 3 (F-2) : échéance ou montant illisible"}));
  // Balance without a total: the total is the balance plus the paid part.
  ASSERT_EQ(lue.lignes.size(), 1u);
  EXPECT_EQ(lue.lignes[0].total.texte(), "35.00");
  EXPECT_EQ(lue.lignes[0].reste.texte(), "30.00");
}

TEST(LireBalance, un_rapport_inutilisable_dit_pourquoi) {
  // Ten rows come before the headings, which puts them on row 11, one past the rows searched. The
  // message therefore lists row 4, the only searched row with text, trimmed and without its blank
  // cell.
  Rangees tard(10, std::vector<std::string>{""});
  tard[3] = {"  Export ", "", " comptable "};
  tard.push_back({"Client", "Numéro", "Échéance", "Total"});
  EXPECT_EQ(message_de(tard), "colonnes client et numéro introuvables ; colonnes lues : Export, comptable");
  EXPECT_EQ(message_de({}), "colonnes client et numéro introuvables ; colonnes lues : ");
  // A client and an invoice number are enough to recognise the heading row; the columns it still
  // lacks are then named together. Total and balance due form one requirement, since either will
  // do: the next report has a balance and lacks only the due date.
  EXPECT_EQ(message_de({{"Client", "Facture", "", "Payé"}}),
            "colonne(s) manquante(s) : échéance, montant TTC ou reste dû ; colonnes lues : Client, Facture, Payé");
  EXPECT_EQ(message_de({{"Customer", "Invoice No", "Outstanding"}}),
            "colonne(s) manquante(s) : échéance ; colonnes lues : Customer, Invoice No, Outstanding");
  // Row 10 is still searched.
  Rangees dixieme(9, std::vector<std::string>{"x"});
  dixieme.push_back({"Client", "Facture", "Echéance", "Solde"});
  EXPECT_NO_THROW(lire_rangees(dixieme));
}

TEST(LireBalance, le_fichier_se_lit_selon_son_extension) {
  DossierTemporaire dossier;
  // Windows-1252 bytes, tab-separated, with accented headings.
  const auto ansi = dossier / "balance.TXT";
  // Some literals are cut right after a byte, as between \xC9 and "ch", because a hexadecimal
  // escape takes every hex digit that follows and would swallow the c. The upper-case extension
  // must be accepted like a lower-case one.
  ecrire_fichier(ansi,
                 "Raison sociale\tN\xB0 facture\t\xC9" "ch\xE9" "ance\tR\xE9gl\xE9 le\tD\xE9j\xE0 pay\xE9\tTTC\r\n"
                 "Ma\xE7onnerie \xC9toile\tF-9\t15/04/2026\t20/03/2026\t100,50\t100,50\r\n");
  const BalanceLue lue = lire_balance(ansi);
  ASSERT_EQ(lue.lignes.size(), 1u);
  EXPECT_EQ(lue.lignes[0].client, "Maçonnerie Étoile");
  // With no balance column, the balance is the total less the paid amount: 100.50 - 100.50 = 0.00.
  // A row that is fully paid is still kept.
  EXPECT_EQ(lue.lignes[0].reste.texte(), "0.00");
  EXPECT_EQ(lue.lignes[0].date_paiement, 2026y / March / 20);

  // UTF-8 with a byte-order mark, ";" the most frequent, quoted fields.
  const auto csv = dossier / "balance.csv";
  ecrire_fichier(csv, "\xEF\xBB\xBF" "client;numero;echeance;montant\n\"Dupont, fils\";\"F-\"\"1\";2026-01-31;\"1,5\"\n");
  const BalanceLue utf8 = lire_balance(csv);
  ASSERT_EQ(utf8.lignes.size(), 1u);
  EXPECT_EQ(utf8.lignes[0].client, "Dupont, fils");
  EXPECT_EQ(utf8.lignes[0].numero, "F-\"1");
  EXPECT_EQ(utf8.lignes[0].total.texte(), "1.50");

  ecrire_fichier(dossier / "balance.ods", "x");
  try {
    lire_balance(dossier / "balance.ods");
    ADD_FAILURE() << "un .ods lu";
  } catch (const BalanceIllisible& e) {
    EXPECT_STREQ(e.what(), "format « .ods » : donne un CSV ou un XLSX");
  }
  // A missing file is an I/O error and not an unusable report, so it keeps its own exception type
  // and raison would not turn it into text.
  EXPECT_THROW(lire_balance(dossier / "absente.csv"), std::filesystem::filesystem_error);
}

TEST(LireBalance, un_classeur_se_lit_sur_sa_feuille_active) {
  DossierTemporaire dossier;
  const auto chemin = dossier / "balance.xlsx";
  const soutien::FeuilleXlsx notes{"Notes", {{CelluleXlsx::texte("rien ici")}}};
  const soutien::FeuilleXlsx balance{
      "Balance",
      {{CelluleXlsx::texte("Customer"), CelluleXlsx::texte("Invoice number"), CelluleXlsx::texte("Issue date"),
        CelluleXlsx::texte("Due date"), CelluleXlsx::texte("Invoice amount"), CelluleXlsx::texte("Amount paid")},
       // 46082 is 2026-03-01 in the 1900 date system.
       {CelluleXlsx::texte("<>?*"), CelluleXlsx::texte("INV-7"), CelluleXlsx::date("46082"),
        CelluleXlsx::date("46112"), CelluleXlsx::nombre("1234.5"), CelluleXlsx::nombre("234.5")}}};
  // The last argument makes the second sheet the active one, counting from zero. The first sheet
  // holds no headings, so a reader that took it instead would throw below.
  soutien::ecrire_xlsx(chemin, {notes, balance}, {}, 1);
  const BalanceLue lue = lire_balance(chemin);
  ASSERT_EQ(lue.lignes.size(), 1u) << (lue.rejets.empty() ? "" : lue.rejets[0]);
  EXPECT_EQ(lue.lignes[0].client, "<>?*");
  EXPECT_EQ(lue.lignes[0].jour, 2026y / March / 1);
  EXPECT_EQ(lue.lignes[0].echeance, 2026y / March / 31);
  EXPECT_EQ(lue.lignes[0].total.texte(), "1234.50");
  EXPECT_EQ(lue.lignes[0].reste.texte(), "1000.00");

  // No active tab pointing at a worksheet.
  soutien::ecrire_xlsx(chemin, {notes}, {}, 3);
  try {
    // The workbook now has one sheet and an active index of 3. It must be refused as it stands:
    // falling back on the first sheet would give a message about missing columns instead.
    lire_balance(chemin);
    ADD_FAILURE() << "classeur lu";
  } catch (const BalanceIllisible& e) {
    EXPECT_STREQ(e.what(), "classeur sans feuille");
  }
}

// The message of a report past the table bound, for the file `nom`.
std::string trop_long(const std::string& nom) {
  return "« " + nom +
         " » dépasse 20 Mio : rien n'est importé ; demande à l'utilisateur une balance plus courte (les factures "
         "ouvertes seulement, ou une seule période)";
}

std::string message_du_fichier(const std::filesystem::path& chemin) {
  return raison([&] { lire_balance(chemin); });
}

TEST(LireBalance, un_texte_se_lit_jusqu_a_la_borne_des_tableaux_et_pas_un_octet_au_dela) {
  DossierTemporaire dossier;
  const auto chemin = dossier / "balance.csv";
  // One invoice, then rows without client that only fill the file.
  std::string texte = "Client;Facture;Echeance;Reste;Note\nDurand;F-1;2026-04-01;100;\n";
  // A filler row is 1005 bytes: four separators that leave the first four cells empty, 1000
  // letters in the Note column and the line end. It is skipped without a note, so the file grows
  // while the result stays at one invoice.
  const std::string remplissage = ";;;;" + std::string(1000, 'x') + "\n";
  while (texte.size() + remplissage.size() <= knowledge::OCTETS_DE_TABLEAU_MAX) texte += remplissage;
  // The loop leaves fewer than 1005 bytes, and this row takes them exactly: with 123 left it
  // writes 118 letters, plus 5 bytes for the separators and the line end. At least 5 must be left,
  // or the unsigned subtraction wraps; this matters when the headings or the filler change.
  texte += ";;;;" + std::string(knowledge::OCTETS_DE_TABLEAU_MAX - texte.size() - 5, 'x') + "\n";
  ASSERT_EQ(texte.size(), knowledge::OCTETS_DE_TABLEAU_MAX);
  ecrire_fichier(chemin, texte);
  const BalanceLue lue = lire_balance(chemin);
  ASSERT_EQ(lue.lignes.size(), 1u);
  EXPECT_EQ(lue.lignes[0].numero, "F-1");
  EXPECT_TRUE(lue.rejets.empty());

  ecrire_fichier(chemin, texte + "\n");
  EXPECT_EQ(message_du_fichier(chemin), trop_long("balance.csv"));
}

TEST(LireBalance, un_fichier_sans_taille_est_refuse_des_qu_il_depasse_la_borne) {
  DossierTemporaire dossier;
  // A device gives no size and no end: reading stops at the bound.
  const auto zero = dossier / "zero.csv";
  // The link supplies the .csv extension that the device itself lacks, and the message must name
  // the link. A size check made only after reading everything would never be reached.
  std::filesystem::create_symlink("/dev/zero", zero);
  EXPECT_EQ(message_du_fichier(zero), trop_long("zero.csv"));
}

TEST(LireBalance, un_classeur_numerote_ses_lignes_comme_la_feuille) {
  DossierTemporaire dossier;
  const auto chemin = dossier / "balance.xlsx";
  // Row 2 holds no cell: the sheet gives it no row, the notes keep its number.
  soutien::ecrire_xlsx(chemin, {{"Balance",
                                 {{CelluleXlsx::texte("Balance au 31/03/2026")},
                                  {},
                                  {CelluleXlsx::texte("Client"), CelluleXlsx::texte("Facture"),
                                   CelluleXlsx::texte("Echéance"), CelluleXlsx::texte("Solde")},
                                  {CelluleXlsx::texte("Durand"), CelluleXlsx::texte("F-1"),
                                   CelluleXlsx::texte("bientôt"), CelluleXlsx::nombre("10")}}}});
  const BalanceLue lue = lire_balance(chemin);
  EXPECT_TRUE(lue.lignes.empty());
  // The headings are on sheet row 3, so the invoice is on row 4. Counting only the rows present in
  // the sheet would give 3 and send the user to the wrong line.
  EXPECT_EQ(lue.rejets, std::vector<std::string>{"ligne 4 (F-1) : échéance ou montant illisible"});
}

// --- Merging ------------------------------------------------------------------------

LigneImportee ligne(std::string numero, const char* total, const char* reste,
                    std::optional<Jour> date_paiement = std::nullopt, std::optional<Jour> emise = std::nullopt) {
  // Braced initialisers are evaluated left to right, so the client name is built from numero
  // before the next element moves it away. Every row made here falls due on 31 March 2026, a date
  // the tests below rely on.
  return {"Client " + numero, std::move(numero),  emise,        2026y / March / 31,
          dec_importe(total), dec_importe(reste), date_paiement};
}

// The report holds 201 outside invoices and three rows that reuse the numbers of an invoice and a
// quote made here. Such a number is skipped whatever the kind of document holding it, so the
// result is 2 + 201 = 203. F-2026-0001 comes twice in the report but is named once in the note.
TEST(Fusionner, un_rapport_importe_deux_fois_n_ajoute_rien) {
  Piece emise{.numero = "F-2026-0001", .genre = Genre::invoice, .jour = 2026y / January / 10};
  emise.client = {.nom = "Client maison"};
  Piece devis{.numero = "D-9", .genre = Genre::quote, .jour = 2026y / January / 11};
  std::vector<LigneImportee> rapport;
  for (int i = 0; i < 201; ++i) rapport.push_back(ligne("EXT-" + std::to_string(i), "100.00", "40.00"));
  rapport.push_back(ligne("F-2026-0001", "1.00", "1.00"));
  rapport.push_back(ligne("D-9", "1.00", "1.00"));
  rapport.push_back(ligne("F-2026-0001", "2.00", "2.00"));

  const Fusion premiere = fusionner({emise, devis}, rapport);
  ASSERT_EQ(premiere.pieces.size(), 203u);
  EXPECT_EQ(premiere.notes,
            (std::vector<std::string>{
                "201 facture(s) importée(s), 0 mise(s) à jour ; numéros d'origine gardés ; HT et TVA inconnus "
                "(balance), restes dus repris tels quels. Pour savoir qui relancer : action chase.",
                "Déjà émises ici, laissées telles quelles : F-2026-0001, D-9"}));
  // Documents already held keep their places at the front and imports follow in report order, so
  // index 2 is the first imported row.
  EXPECT_FALSE(premiere.pieces[0].importee);
  EXPECT_EQ(premiere.pieces[0].client.nom, "Client maison");
  EXPECT_EQ(premiere.pieces[1].genre, Genre::quote);
  const Piece& importee = premiere.pieces[2];
  EXPECT_EQ(importee.numero, "EXT-0");
  EXPECT_EQ(importee.genre, Genre::invoice);
  EXPECT_TRUE(importee.importee);
  EXPECT_TRUE(importee.lignes.empty());
  EXPECT_TRUE(importee.client.professionnel);
  EXPECT_EQ(importee.jour, 2026y / March / 31);  // no issue date: the due date
  EXPECT_EQ(importee.echeance, 2026y / March / 31);
  EXPECT_EQ(importee.ttc_importe.texte(), "100.00");
  // 100.00 - 40.00. The row gives no payment date, so the paid part is held as one amount and the
  // payment list stays empty.
  EXPECT_EQ(importee.paye_importe.texte(), "60.00");
  EXPECT_TRUE(importee.paiements.empty());

  const Fusion seconde = fusionner(premiere.pieces, rapport);
  EXPECT_EQ(seconde.pieces.size(), 203u);
  EXPECT_TRUE(seconde.notes[0].starts_with("0 facture(s) importée(s), 201 mise(s) à jour ;"));
  for (std::size_t i = 0; i < seconde.pieces.size(); ++i) EXPECT_EQ(seconde.pieces[i].numero, premiere.pieces[i].numero);
}

TEST(Fusionner, une_nouvelle_lecture_remplace_l_importee_en_gardant_son_client_et_sa_date) {
  const Fusion premiere = fusionner({}, {ligne("X-1", "500.00", "500.00", std::nullopt, 2026y / February / 1)});
  auto pieces = premiere.pieces;
  pieces[0].client.adresse = "12 rue des Lilas";
  pieces.push_back(Piece{.numero = "F-2026-0002", .genre = Genre::invoice, .jour = 2026y / February / 2});

  // Paid since, with a date: one payment; then the same number again in the
  // same report updates the invoice made from the earlier row.
  const Fusion seconde = fusionner(pieces, {ligne("X-1", "500.00", "200.00", 2026y / March / 15),
                                            ligne("X-2", "80.00", "80.00"), ligne("X-2", "80.00", "0.00")});
  ASSERT_EQ(seconde.pieces.size(), 3u);
  const Piece& x1 = seconde.pieces[0];
  EXPECT_EQ(x1.numero, "X-1");
  EXPECT_EQ(x1.client.adresse, "12 rue des Lilas");
  // The second X-1 row has no issue date. The date already held must win over the due date that a
  // new import would fall back on, just as the address added since the first import must survive.
  EXPECT_EQ(x1.jour, 2026y / February / 1);
  ASSERT_EQ(x1.paiements.size(), 1u);
  EXPECT_EQ(x1.paiements[0].jour, 2026y / March / 15);
  // 500.00 - 200.00 becomes one dated payment, and paye_importe is then zero; filling both would
  // state the same money twice.
  EXPECT_EQ(x1.paiements[0].montant.texte(), "300.00");
  EXPECT_TRUE(x1.paye_importe.est_nul());
  EXPECT_EQ(seconde.pieces[1].numero, "F-2026-0002");
  EXPECT_EQ(seconde.pieces[2].numero, "X-2");
  EXPECT_EQ(seconde.pieces[2].paye_importe.texte(), "80.00");
  // X-1 and the second X-2 row are updates, the first X-2 row an addition. There is a single note
  // because no row reuses the number of a document made here.
  EXPECT_TRUE(seconde.notes[0].starts_with("1 facture(s) importée(s), 2 mise(s) à jour ;"));
  EXPECT_EQ(seconde.notes.size(), 1u);

  // What the merge makes goes through the ledger file unchanged.
  DossierTemporaire dossier;
  const Registre registre([&] { return dossier.chemin(); });
  ASSERT_TRUE(registre.ecrire(seconde.pieces).ok());
  const auto relu = registre.lire();
  ASSERT_TRUE(relu.ok());
  EXPECT_EQ((*relu)[0].paiements[0].montant.texte(), "300.00");
  EXPECT_EQ((*relu)[2].ttc_importe.texte(), "80.00");
  EXPECT_EQ((*relu)[2].paye_importe.texte(), "80.00");
}

}  // namespace
}  // namespace orvalin::billing::adapters
