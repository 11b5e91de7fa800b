// A document as the title and blocks `create_document` lays out: parties and
// legal mentions, references, key figures, lines, totals and conditions.

#include "billing/application/composition.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace orvalin::billing::application {
namespace {

using namespace std::chrono;
using commun::Json;
using domain::Client;
using domain::Decimal;
using domain::Genre;
using domain::Ligne;

// The result is dereferenced without a check: a text that is not a decimal has no value to give,
// so pass valid literals.
Decimal dec_compose(const char* texte) { return *Decimal::lire(texte); }

// Quantities, prices and rates are given as text so that they stay exact decimals: 38.40 never
// goes through a binary float. Without a unit, the cell stays empty.
Ligne ligne(const char* description, const char* quantite, const char* prix, const char* taux, const char* unite = "") {
  return Ligne{.description = description, .quantite = dec_compose(quantite), .prix_unitaire = dec_compose(prix),
               .taux_tva = dec_compose(taux), .unite = unite};
}

const Emetteur EMETTEUR{.raison_sociale = "Carrelages Martin", .forme_juridique = "SARL",
                        .adresse = "12 rue des Lilas, 69003 Lyon", .siret = "852 345 678 00012"};

// Rate of penalties, payment delay, insurance and debits option are left at their defaults; tests
// that need them change a copy.
const Reglages REGLAGES{.capital = "10 000 €", .rcs = "RCS Lyon 852 345 678", .tva_intracommunautaire = "FR12852345678",
                        .iban = "FR76 3000 6000 0112 3456 7890 189"};

// The amounts are easy to follow: 12.5 × 38.40 = 480.00 and 1 × 250 = 250.00, so 730.00 before
// tax, then 48.00 and 50.00 of VAT, and 828.00 in all.
Piece facture_d_exemple() {
  return Piece{.numero = "F-2026-0003",
               .genre = Genre::invoice,
               .jour = 2026y / March / 2,
               .client = Client{.nom = "Mairie de Bron", .adresse = "Place de la République, 69500 Bron",
                                .siren = "216900290"},
               .lignes = {ligne("Carrelage sol", "12.5", "38.40", "10", "m²"), ligne("Fourniture", "1", "250", "20")},
               .echeance = 2026y / April / 1};
}

// Returns a reference into its argument, so the composition must be a named object that outlives
// the use. `at` throws if the document has no blocks.
const Json& blocs(const Json& composition) { return composition.at("blocks"); }

// The block of `type`, or null when the document has none.
Json bloc(const Json& composition, std::string_view type) {
  // The first match wins. A document has several tables, so asking for "table" gives the parties;
  // the tests reach the lines and the totals by position. The block is returned as a copy, which
  // makes a call on a temporary composition sound.
  for (const Json& b : blocs(composition))
    if (b.at("type") == type) return b;
  return nullptr;
}

std::vector<std::string> libelles(const Json& composition) {
  std::vector<std::string> sortie;
  // The copy is named on purpose: looping straight over a part of the temporary returned by `bloc`
  // would read a destroyed object.
  const Json champs = bloc(composition, "fields");
  for (const Json& champ : champs.at("fields")) sortie.push_back(champ.at("label"));
  return sortie;
}

TEST(Composition, la_facture_d_exemple_donne_ses_sept_blocs) {
  const Json attendu = Json::parse(R"j({
    "title": "Facture F-2026-0003",
    "blocks": [
      {"type": "table", "columns": ["Émetteur", "Client"], "rows": [
        ["Carrelages Martin SARL", "Mairie de Bron"],
        ["12 rue des Lilas, 69003 Lyon", "Place de la République, 69500 Bron"],
        ["SIRET : 852 345 678 00012", "SIREN : 216 900 290"],
        ["Capital : 10 000 €", ""],
        ["RCS ou RM : RCS Lyon 852 345 678", ""],
        ["N° de TVA : FR12852345678", ""]]},
      {"type": "fields", "fields": [
        {"label": "Date d'émission et de la prestation", "value": "02/03/2026"},
        {"label": "Nature des opérations", "value": "Prestations de services"}]},
      {"type": "key_figures", "items": [
        {"value": "828,00\u202f€", "label": "Total TTC"},
        {"value": "01/04/2026", "label": "Échéance"}]},
      {"type": "table", "columns": ["Désignation", "Qté", "U.", "PU HT €", "TVA %", "Montant HT €"], "rows": [
        ["Carrelage sol", "12,5", "m²", "38,40", "10", "480,00"],
        ["Fourniture", "1", "", "250,00", "20", "250,00"]]},
      {"type": "table", "columns": ["Récapitulatif", "Montant"], "rows": [
        ["Total HT", "730,00 €"],
        ["TVA 10 % (base 480,00 €)", "48,00 €"],
        ["TVA 20 % (base 250,00 €)", "50,00 €"],
        ["Total TTC", "828,00 €"]]},
      {"type": "list", "items": [
        "Escompte pour paiement anticipé : néant.",
        "Pénalités de retard : taux annuel de 12,15 % (taux de refinancement de la BCE majoré de 10 points), exigibles dès le lendemain de l'échéance, sans rappel.",
        "Indemnité forfaitaire pour frais de recouvrement : 40 € (code de commerce, art. D441-5).",
        "Règlement par virement : IBAN FR76 3000 6000 0112 3456 7890 189."]}
    ]})j");
  const Json obtenu = composition_de_la_piece(facture_d_exemple(), EMETTEUR, REGLAGES);
  // The whole document is compared, so a change to any label, order or space fails here; the dump
  // shows the composition obtained.
  EXPECT_EQ(obtenu, attendu) << obtenu.dump(1);
  // The total's spaces are narrow no-break spaces, its other texts ordinary ones.
  EXPECT_EQ(bloc(obtenu, "key_figures")["items"][0]["value"], "828,00\u202f€");
  EXPECT_TRUE(mentions_manquantes(facture_d_exemple(), EMETTEUR, REGLAGES).empty());

  // With a subject, another service date, an order and a quote: every reference.
  Piece detaillee = facture_d_exemple();
  detaillee.objet = "Réfection de la salle des fêtes";
  // A service date of its own splits the single label "Date d'émission et de la prestation" into
  // two entries, each with its date.
  detaillee.date_prestation = 2026y / February / 20;
  detaillee.bon_de_commande = "BC-114";
  detaillee.devis = "D-2026-0002";
  detaillee.nature = domain::Nature::both;
  const Json champs = bloc(composition_de_la_piece(detaillee, EMETTEUR, REGLAGES), "fields")["fields"];
  // The array fixes the order of the references too: dates, order, quote, nature, then subject.
  EXPECT_EQ(champs, Json::parse(R"j([
    {"label": "Date", "value": "02/03/2026"},
    {"label": "Date de la vente ou de la prestation", "value": "20/02/2026"},
    {"label": "Bon de commande", "value": "BC-114"},
    {"label": "Devis accepté", "value": "D-2026-0002"},
    {"label": "Nature des opérations", "value": "Livraisons de biens et prestations de services"},
    {"label": "Objet", "value": "Réfection de la salle des fêtes"}])j"));
}

TEST(Composition, le_bandeau_ne_parait_que_si_chaque_valeur_tient_en_dix_caracteres) {
  struct Cas {
    Genre genre;
    const char* prix;
    bool bandeau;
    // Null where no band is expected; it is read only in the cases that have one.
    const char* total;
  };
  // The limit falls between the first two cases: "9 999,99 €" is exactly ten characters and "10
  // 000,00 €" eleven. On a credit note the minus sign counts as well: "-999,99 €" is nine, "-1
  // 200,00 €" eleven.
  const std::vector<Cas> cas = {
      {Genre::invoice, "9999.99", true, "9\u202f999,99\u202f€"},
      {Genre::invoice, "10000", false, nullptr},
      {Genre::credit_note, "999.99", true, "-999,99\u202f€"},
      {Genre::credit_note, "1200", false, nullptr},
  };
  for (const auto& c : cas) {
    // A quantity of one and a zero rate make the total equal to the price, so each case states
    // directly the amount being measured.
    Piece piece{.numero = "X", .genre = c.genre, .jour = 2026y / March / 2, .client = {.nom = "Client"},
                .lignes = {ligne("Travaux", "1", c.prix, "0")}};
    // Just the invoice gets a due date, the second value that the band or the references must
    // show.
    if (c.genre == Genre::invoice) piece.echeance = 2026y / April / 1;
    if (c.genre == Genre::credit_note) piece.facture = "F-2026-0001";
    const Json composition = composition_de_la_piece(piece, EMETTEUR, REGLAGES);
    const Json bandeau = bloc(composition, "key_figures");
    EXPECT_EQ(!bandeau.is_null(), c.bandeau) << c.prix;
    if (c.bandeau) {
      EXPECT_EQ(bandeau["items"][0]["value"], c.total) << c.prix;
    }
    // Without a band, the due date stays among the references.
    const auto champs = libelles(composition);
    const bool echeance = std::find(champs.begin(), champs.end(), "Échéance") != champs.end();
    // The due date is in one place or the other: among the references exactly when an invoice has
    // lost its band. A credit note has none here, so it must be absent with or without a band.
    EXPECT_EQ(echeance, c.genre == Genre::invoice && !c.bandeau) << c.prix;
  }
}

TEST(Composition, les_lignes_d_un_avoir_sont_negatives_et_un_prix_garde_ses_decimales) {
  // The amounts in the piece are positive; the sign comes from its kind. 3 × 0.125 = 0.375 is
  // rounded to 0,38 and shown as -0,38, and 2.50 × 40 gives -100,00.
  Piece avoir{.numero = "A-2026-0001", .genre = Genre::credit_note, .jour = 2026y / March / 10,
              .client = {.nom = "Client"}, .lignes = {ligne("Vis", "3", "0.125", "20", "u"), ligne("Pose", "2.50", "40", "5.5")},
              .facture = "F-2026-0003"};
  const Json composition = composition_de_la_piece(avoir, EMETTEUR, REGLAGES);
  EXPECT_EQ(composition["title"], "Avoir A-2026-0001");
  // Index 3 holds the lines because parties, references and band come before them; the total, near
  // -106 €, is short enough for the band. A price shows at least two decimals, so 40 becomes 40,00
  // while 0,125 keeps its third. A quantity loses its useless zeros: 2.50 becomes 2,5.
  EXPECT_EQ(blocs(composition)[3]["rows"], Json::parse(R"j([["Vis", "3", "u", "0,125", "20", "-0,38"],
                                                         ["Pose", "2,5", "", "40,00", "5,5", "-100,00"]])j"));
  const auto champs = libelles(composition);
  EXPECT_EQ(champs, (std::vector<std::string>{"Date", "Facture annulée", "Nature des opérations"}));
  // No payment asked on a credit note: no penalties, no IBAN.
  EXPECT_TRUE(bloc(composition, "list").is_null());
}

TEST(Composition, sous_la_franchise_la_tva_n_apparait_qu_en_mention) {
  Reglages reglages = REGLAGES;
  reglages.franchise_tva = true;
  // Turned on although the franchise is in force, to check that the sentence on debits is then
  // withheld.
  reglages.tva_sur_les_debits = true;
  reglages.assurance = "MAAF, contrat 123";
  Piece facture = facture_d_exemple();
  facture.franchise_tva = true;
  // The rate is zero to match the franchise, so the total to pay stays at 12.5 × 38.40 = 480.00.
  facture.lignes = {ligne("Carrelage sol", "12.5", "38.40", "0", "m²")};
  const Json composition = composition_de_la_piece(facture, EMETTEUR, reglages);
  const Json parties = blocs(composition)[0]["rows"];
  ASSERT_EQ(parties.size(), 5u);  // no VAT number under the franchise
  EXPECT_EQ(parties[4][0], "RCS ou RM : RCS Lyon 852 345 678");
  EXPECT_EQ(bloc(composition, "key_figures")["items"][0]["label"], "Total à payer");
  // Index 4 is the totals table, after parties, references, band and lines. VAT is a single line
  // at zero, without the base shown for a taxed rate.
  EXPECT_EQ(blocs(composition)[4]["rows"],
            Json::parse(R"j([["Total HT", "480,00 €"], ["TVA", "0,00 €"], ["Total à payer", "480,00 €"]])j"));
  EXPECT_EQ(blocs(composition)[5], (Json{{"type", "paragraph"}, {"text", std::string(FRANCHISE) + "."}}));
  // The debits option does not apply under the franchise.
  const Json conditions = bloc(composition, "list")["items"];
  // The insurance closes the list: had the debits option been kept, its sentence would come after
  // it.
  EXPECT_EQ(conditions.back(), "Assurance professionnelle : MAAF, contrat 123.");

  // Out of the franchise, the option is stated last.
  facture.franchise_tva = false;
  // The franchise is lifted on the settings as well as on the piece, as it was set on both above.
  reglages.franchise_tva = false;
  EXPECT_EQ(bloc(composition_de_la_piece(facture, EMETTEUR, reglages), "list")["items"].back(), std::string(DEBITS) + ".");
}

TEST(Composition, un_devis_donne_sa_validite_et_ses_conditions) {
  // No end of validity is given: the thirty days are counted from the quote's date, so 1 March
  // leads to 31 March.
  const Piece devis{.numero = "D-2026-0004", .genre = Genre::quote, .jour = 2026y / March / 1,
                    .client = {.nom = "M. Dupont", .adresse = "3 impasse des Roses", .professionnel = false},
                    .lignes = {ligne("Fourniture", "1", "15000", "20")}};
  Reglages reglages = REGLAGES;
  // Both values differ from the defaults. The delay shows in the quote's payment condition; the
  // rate serves the invoice checked at the end of this test.
  reglages.delai_paiement_jours = 45;
  reglages.taux_penalites = dec_compose("10");
  const Json composition = composition_de_la_piece(devis, EMETTEUR, reglages);
  // 18 000,00 € does not fit: the validity stays among the references.
  EXPECT_TRUE(bloc(composition, "key_figures").is_null());
  EXPECT_EQ(bloc(composition, "fields")["fields"].back(),
            (Json{{"label", "Validité"}, {"value", "30 jours, jusqu'au 31/03/2026"}}));
  // An exact list, so it also shows that a quote carries neither discount nor late penalties, even
  // with a rate of penalties set.
  EXPECT_EQ(bloc(composition, "list")["items"], Json::parse(R"j([
    "Conditions de paiement : à 45 jours à compter de la facture.",
    "Devis établi à titre gratuit.",
    "Bon pour accord : date, signature et cachet du client, précédés de la mention « Bon pour accord ».",
    "Règlement par virement : IBAN FR76 3000 6000 0112 3456 7890 189."])j"));
  // A private client: no SIREN asked.
  EXPECT_EQ(blocs(composition)[0]["rows"][2][1], "");

  // A smaller quote shows its end of validity in the band.
  Piece petit = devis;
  // 150 with 20 % VAT makes 180,00 €, well within ten characters, so the band appears and takes
  // the validity with it.
  petit.lignes = {ligne("Fourniture", "1", "150", "20")};
  EXPECT_EQ(bloc(composition_de_la_piece(petit, EMETTEUR, reglages), "key_figures")["items"],
            Json::parse(R"j([{"value": "180,00\u202f€", "label": "Total TTC"},
                            {"value": "31/03/2026", "label": "Valable jusqu'au"}])j"));

  // An agreed rate on an invoice has no ECB note; a due date without a known rate has only the note.
  Piece facture = facture_d_exemple();
  // Item 1 is the penalties, after the discount sentence. The rate of 10 set above replaces the
  // computed one, so the text no longer mentions the ECB.
  EXPECT_EQ(bloc(composition_de_la_piece(facture, EMETTEUR, reglages), "list")["items"][1],
            "Pénalités de retard : taux annuel de 10,00 %, exigibles dès le lendemain de l'échéance, sans rappel.");
  facture.echeance = 2027y / February / 1;
  // Uses `REGLAGES`, which has no agreed rate; with the modified settings the 10,00 % would win
  // and the unknown ECB rate would never come into play.
  EXPECT_EQ(bloc(composition_de_la_piece(facture, EMETTEUR, REGLAGES), "list")["items"][1],
            "Pénalités de retard : taux de refinancement de la BCE majoré de 10 points, exigibles dès le "
            "lendemain de l'échéance, sans rappel.");
}

TEST(MentionsManquantes, se_lisent_cellule_par_cellule_rangee_par_rangee) {
  const Piece facture{.numero = "F-2026-0001", .genre = Genre::invoice, .jour = 2026y / March / 2,
                      .client = {.nom = "Client", .adresse = "1 rue Haute"}, .lignes = {ligne("Travaux", "1", "10", "20")}};
  // One entry for each cell to fill, duplicates kept. The issuer lacks a name and an address,
  // hence "identité" twice; then its SIRET and the client's SIREN, both reported as "SIREN"; then
  // its capital, register entry and VAT number. The client's name and address are given, so they
  // add nothing.
  EXPECT_EQ(mentions_manquantes(facture, {}, {}),
            (std::vector<std::string>{"identité", "identité", "SIREN", "SIREN", "Capital", "RCS ou RM", "N° de TVA"}));

  // A sole trader owes neither capital nor register entry; a client's SIREN
  // that is not all digits is kept as written.
  Piece autre = facture;
  autre.client = {.nom = "Client", .adresse = "1 rue Haute", .siren = "en cours", .tva = "FR00123456789"};
  autre.adresse_livraison = "Chantier, 4 rue Basse";
  // The SIRET is given without spaces and must come out grouped as 852 345 678 00012.
  const Emetteur micro{.raison_sociale = "Jean Martin", .forme_juridique = "Micro-entreprise", .adresse = "2 rue",
                       .siret = "85234567800012"};
  const Json composition = composition_de_la_piece(autre, micro, {});
  // The two columns are filled separately, and the shorter one is padded with empty cells: the
  // delivery address has nothing facing it on the issuer's side. An empty cell is not a missing
  // mention; one that reads "manquant" is.
  EXPECT_EQ(blocs(composition)[0]["rows"], Json::parse(R"j([
    ["Jean Martin Micro-entreprise", "Client"],
    ["2 rue", "1 rue Haute"],
    ["SIRET : 852 345 678 00012", "SIREN : en cours"],
    ["N° de TVA : manquant : à renseigner avant envoi", "N° de TVA : FR00123456789"],
    ["", "Livraison : Chantier, 4 rue Basse"]])j"));
  // Just the issuer's VAT number is reported: the SIREN "en cours" counts as filled in, and no
  // capital or register entry is asked of this legal form.
  EXPECT_EQ(mentions_manquantes(autre, micro, {}), (std::vector<std::string>{"N° de TVA"}));
}

}  // namespace
}  // namespace orvalin::billing::application
