// Every document the invoicing builds passes the strict schema of the
// documents, so `create_document` lays it out as given.

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "billing/application/composition.hpp"
#include "documents/documents.hpp"

namespace orvalin::billing::application {
namespace {

using namespace std::chrono;
using domain::Decimal;
using domain::Genre;

// The result is dereferenced without a check, so pass just literals that parse as a decimal.
Decimal dec_du_schema(const char* texte) { return *Decimal::lire(texte); }

// Each piece is composed, then read back by the strict reader of the documents. The cases range
// from every optional field filled to almost none, since a field too many or an empty value can be
// refused as well.
TEST(CompositionAuSchema, chaque_genre_de_piece_passe_le_schema_des_documents) {
  const domain::Ligne ligne{.description = "Carrelage", .quantite = dec_du_schema("12.5"),
                            .prix_unitaire = dec_du_schema("0.125"), .taux_tva = dec_du_schema("10"), .unite = "m²"};
  // With 20 % VAT this line alone comes to 30 000,00 €, eleven characters, one more than a key
  // figure can hold. Pieces that carry it therefore test the layout without the band.
  const domain::Ligne grosse{.description = "Gros œuvre", .quantite = dec_du_schema("1"),
                             .prix_unitaire = dec_du_schema("25000"), .taux_tva = dec_du_schema("20")};
  Reglages complets{.capital = "1 000 €", .rcs = "RCS Lyon", .tva_intracommunautaire = "FR00",
                    .iban = "FR76", .assurance = "MAAF", .tva_sur_les_debits = true};
  // The franchise is set both here and on the piece below, so that the settings and the document
  // agree.
  Reglages franchise = complets;
  franchise.franchise_tva = true;
  const Emetteur complet{.raison_sociale = "Martin", .forme_juridique = "SARL", .adresse = "Lyon",
                         .siret = "85234567800012"};

  struct Cas {
    Piece piece;
    Emetteur emetteur;
    Reglages reglages;
  };
  // Fills the optional references, from the order number to the accepted quote, so that each of
  // their labels goes through the schema.
  const Piece facture{.numero = "F-2026-0001", .genre = Genre::invoice, .jour = 2026y / March / 2,
                      .client = {.nom = "Client", .adresse = "Bron", .siren = "123456789", .tva = "FR11"},
                      .lignes = {ligne}, .objet = "Salle de bains", .date_prestation = 2026y / February / 1,
                      .bon_de_commande = "BC-1", .adresse_livraison = "Chantier", .echeance = 2026y / April / 1,
                      .devis = "D-2026-0001"};
  Piece grosse_facture = facture;
  grosse_facture.lignes = {grosse, ligne};
  Piece sous_franchise = facture;
  sous_franchise.franchise_tva = true;
  const Piece devis{.numero = "D-2026-0001", .genre = Genre::quote, .jour = 2026y / March / 1,
                    .client = {.nom = "M. Dupont", .professionnel = false}, .lignes = {ligne}};
  const Piece avoir{.numero = "A-2026-0001", .genre = Genre::credit_note, .jour = 2026y / March / 3,
                    .client = {.nom = "Client"}, .lignes = {grosse}, .facture = "F-2026-0001"};
  // An imported invoice has no line at all, and nothing is known of its issuer.
  const Piece importee{.numero = "F-2026-0042", .genre = Genre::invoice, .jour = 2026y / March / 2,
                       .client = {.nom = "Client"}, .echeance = 2026y / April / 1, .importee = true,
                       .ttc_importe = dec_du_schema("120")};
  // The last two cases have an empty issuer and empty settings: what is written in place of the
  // missing mentions must pass the schema too.
  const std::vector<Cas> cas = {
      {facture, complet, complets},     {grosse_facture, complet, complets}, {sous_franchise, complet, franchise},
      {devis, complet, complets},       {avoir, complet, complets},          {importee, {}, {}},
      {devis, Emetteur{}, Reglages{}},
  };
  for (const auto& c : cas) {
    const auto composition = composition_de_la_piece(c.piece, c.emetteur, c.reglages);
    const auto lue = documents::composition_depuis(composition);
    EXPECT_TRUE(lue.ok()) << c.piece.numero << " : " << (lue.ok() ? "" : lue.erreur().texte);
    // `valeur()` is read only after a success. Equal counts show that the reader kept each block,
    // which `ok()` alone would not tell if one were dropped.
    if (lue.ok()) {
      EXPECT_EQ(lue.valeur().blocs.size(), composition["blocks"].size()) << c.piece.numero;
    }
  }

  // The band is left out for a reason: a value one character too long
  // refuses the whole document.
  const auto bandeau = [&](const char* valeur) {
    // Starts from a document that passes as it is, so a refusal can come only from the value added
    // here.
    auto composition = composition_de_la_piece(facture, complet, complets);
    commun::Json chiffre = {{"value", valeur}, {"label", "Total TTC"}};
    composition["blocks"].push_back({{"type", "key_figures"}, {"items", commun::Json::array({chiffre})}});
    return documents::composition_depuis(composition).ok();
  };
  // Nine characters pass, though they weigh thirteen bytes in UTF-8: the limit counts characters.
  // The refused value below has eleven.
  EXPECT_TRUE(bandeau("-999,99\u202f€"));
  EXPECT_FALSE(bandeau("-1\u202f200,00\u202f€"));
}

}  // namespace
}  // namespace orvalin::billing::application
