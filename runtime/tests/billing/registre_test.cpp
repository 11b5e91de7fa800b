// The ledger file and the invoicing settings files.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

#include "billing/adapters/registre.hpp"
#include "support/dossier_temporaire.hpp"

namespace orvalin::billing::adapters {
namespace {

using namespace std::chrono;
using domain::Decimal;
using domain::Genre;
using domain::Piece;
using tests::DossierTemporaire;
using tests::ecrire_fichier;
using tests::lire_fichier;

// The scale of the text is kept: "2.0" is not shortened to "2", which the comparisons below depend
// on. The result is dereferenced unchecked, so only readable texts may be passed.
Decimal dec_du_registre(const char* texte) { return *Decimal::lire(texte); }

// Gives one document of each shape the file must hold: a quote, an invoice with payments, and an
// imported invoice that has amounts but no lines. The tests use fixed positions, 1 for the invoice
// and 2 for the import, so the order matters.
std::vector<Piece> trois_pieces() {
  Piece devis{.numero = "D-2026-0001", .genre = Genre::quote, .jour = 2026y / March / 2};
  // The straight quotes and the line break have to be escaped in JSON and restored on reading,
  // while the accents and guillemets are written as they are.
  devis.client = {.nom = "Dupont « l'Aîné »", .adresse = "3 rue \"Haute\"\nLyon", .professionnel = false};
  devis.lignes = {{.description = "Peinture", .quantite = dec_du_registre("2.0"),
                   .prix_unitaire = dec_du_registre("1234.50"), .taux_tva = dec_du_registre("5.5"), .unite = "m²"},
                  {.description = "Enduit", .quantite = dec_du_registre("1"), .prix_unitaire = dec_du_registre("0.125"),
                   .taux_tva = dec_du_registre("20")}};
  devis.objet = "Salle d'eau";
  devis.nature = domain::Nature::both;
  devis.date_prestation = 2026y / April / 30;

  Piece facture{.numero = "F-2026-0001", .genre = Genre::invoice, .jour = 2026y / March / 10};
  facture.client = {.nom = "SARL Bâtir", .siren = "852345678", .tva = "FR12852345678"};
  facture.lignes = devis.lignes;
  facture.echeance = 2026y / April / 9;
  facture.devis = "D-2026-0001";
  facture.bon_de_commande = "BC-7";
  facture.adresse_livraison = "Chantier";
  facture.franchise_tva = true;
  facture.paiements = {{2026y / March / 20, dec_du_registre("100.00")}, {2026y / March / 25, dec_du_registre("0.5")}};

  Piece importee{.numero = "FA-889", .genre = Genre::invoice, .jour = 2025y / December / 1};
  importee.client = {.nom = "Client ancien"};
  importee.echeance = 2025y / December / 31;
  importee.importee = true;
  importee.ttc_importe = dec_du_registre("1500.00");
  importee.paye_importe = dec_du_registre("250.10");
  return {devis, facture, importee};
}

// Decimals are compared by their text: the scale written must come back too.
void attendre_egales(const Piece& a, const Piece& b) {
  EXPECT_EQ(a.numero, b.numero);
  EXPECT_EQ(a.genre, b.genre);
  EXPECT_EQ(a.jour, b.jour);
  EXPECT_EQ(a.client.nom, b.client.nom);
  EXPECT_EQ(a.client.adresse, b.client.adresse);
  EXPECT_EQ(a.client.siren, b.client.siren);
  EXPECT_EQ(a.client.tva, b.client.tva);
  EXPECT_EQ(a.client.professionnel, b.client.professionnel);
  // A failed ASSERT leaves this helper only, and the calling test goes on. It has to come before
  // the loop, which indexes both lists by the size of the first.
  ASSERT_EQ(a.lignes.size(), b.lignes.size());
  for (std::size_t i = 0; i < a.lignes.size(); ++i) {
    EXPECT_EQ(a.lignes[i].description, b.lignes[i].description);
    EXPECT_EQ(a.lignes[i].quantite.texte(), b.lignes[i].quantite.texte());
    EXPECT_EQ(a.lignes[i].prix_unitaire.texte(), b.lignes[i].prix_unitaire.texte());
    EXPECT_EQ(a.lignes[i].taux_tva.texte(), b.lignes[i].taux_tva.texte());
    EXPECT_EQ(a.lignes[i].unite, b.lignes[i].unite);
  }
  EXPECT_EQ(a.objet, b.objet);
  EXPECT_EQ(a.nature, b.nature);
  EXPECT_EQ(a.date_prestation, b.date_prestation);
  EXPECT_EQ(a.bon_de_commande, b.bon_de_commande);
  EXPECT_EQ(a.adresse_livraison, b.adresse_livraison);
  EXPECT_EQ(a.echeance, b.echeance);
  EXPECT_EQ(a.devis, b.devis);
  EXPECT_EQ(a.facture, b.facture);
  EXPECT_EQ(a.franchise_tva, b.franchise_tva);
  ASSERT_EQ(a.paiements.size(), b.paiements.size());
  for (std::size_t i = 0; i < a.paiements.size(); ++i) {
    EXPECT_EQ(a.paiements[i].jour, b.paiements[i].jour);
    EXPECT_EQ(a.paiements[i].montant.texte(), b.paiements[i].montant.texte());
  }
  EXPECT_EQ(a.importee, b.importee);
  EXPECT_EQ(a.ttc_importe.texte(), b.ttc_importe.texte());
  EXPECT_EQ(a.paye_importe.texte(), b.paye_importe.texte());
}

// Members are destroyed in reverse order, so the folder outlives the ledger that works in it. The
// path function holds this, so a Banc must stay where it was built: the ledger of a copy would
// still ask the first object for its folder.
struct Banc {
  DossierTemporaire dossier;
  // The ledger folder does not exist yet: the first write creates it.
  Registre registre{[this] { return dossier / "profil" / "facturation"; }};
};

TEST(Registre, un_registre_ecrit_puis_relu_rend_les_memes_pieces) {
  Banc banc;
  // A file that does not exist reads as an empty ledger, not as an error.
  const auto lu_vide = banc.registre.lire();
  ASSERT_TRUE(lu_vide.ok());
  EXPECT_TRUE(lu_vide->empty());

  const auto pieces = trois_pieces();
  ASSERT_TRUE(banc.registre.ecrire(pieces).ok());
  const auto relu = banc.registre.lire();
  ASSERT_TRUE(relu.ok()) << relu.erreur().message;
  ASSERT_EQ(relu->size(), pieces.size());
  for (std::size_t i = 0; i < pieces.size(); ++i) attendre_egales((*relu)[i], pieces[i]);
  EXPECT_EQ(banc.registre.chemin(), banc.dossier / "profil" / "facturation" / "registre.json");
  EXPECT_EQ(banc.registre.reglages(), banc.dossier / "profil" / "facturation" / "reglages.toml");
}

TEST(Registre, le_fichier_suit_la_forme_ecrite_et_les_totaux_sont_recalcules) {
  Banc banc;
  const auto pieces = trois_pieces();
  // Only the imported document is written. Its totals hold just "ttc", since it has no lines to
  // work out an amount before tax. Dates that are not set are written as empty strings and empty
  // lists as [], so every member is present in the text.
  ASSERT_TRUE(banc.registre.ecrire({pieces[2]}).ok());
  const std::string texte = lire_fichier(banc.registre.chemin());
  // One space per level, ": " after keys, non-ASCII kept, a final line end.
  EXPECT_EQ(texte,
            "{\n"
            " \"version\": 1,\n"
            " \"pieces\": [\n"
            "  {\n"
            "   \"number\": \"FA-889\",\n"
            "   \"kind\": \"invoice\",\n"
            "   \"date\": \"2025-12-01\",\n"
            "   \"client\": {\n"
            "    \"name\": \"Client ancien\",\n"
            "    \"address\": \"\",\n"
            "    \"siren\": \"\",\n"
            "    \"vat_number\": \"\",\n"
            "    \"professional\": true\n"
            "   },\n"
            "   \"lines\": [],\n"
            "   \"object\": \"\",\n"
            "   \"nature\": \"services\",\n"
            "   \"service_date\": \"\",\n"
            "   \"purchase_order\": \"\",\n"
            "   \"delivery_address\": \"\",\n"
            "   \"due_date\": \"2025-12-31\",\n"
            "   \"quote\": \"\",\n"
            "   \"invoice\": \"\",\n"
            "   \"vat_exempt\": false,\n"
            "   \"payments\": [],\n"
            "   \"totals\": {\n"
            "    \"ttc\": \"1500.00\"\n"
            "   },\n"
            "   \"imported\": true,\n"
            "   \"imported_total\": \"1500.00\",\n"
            "   \"imported_paid\": \"250.10\"\n"
            "  }\n"
            " ]\n"
            "}\n");

  // Totals held by the file are never read: a wrong one is rewritten.
  const auto json = en_json(pieces[1]);
  // 2 × 1234.50 + 1 × 0.125 = 2469.125, which is 2469.13 at the cent.
  EXPECT_EQ(json["totals"]["ht"], "2469.13");
  auto faux = commun::JsonOrdonne::object();
  faux["version"] = 1;
  faux["pieces"] = commun::JsonOrdonne::array({json});
  // The false totals must neither fail the reading nor survive it: reading and writing back has to
  // restore the figures worked out from the lines.
  faux["pieces"][0]["totals"] = {{"ht", "1"}, {"vat", "2"}, {"ttc", "999999"}};
  ecrire_fichier(banc.registre.chemin(), commun::ecrire_json(faux));
  const auto relu = banc.registre.lire();
  ASSERT_TRUE(relu.ok());
  ASSERT_TRUE(banc.registre.ecrire(*relu).ok());
  const auto reecrit = commun::lire_json_ordonne(lire_fichier(banc.registre.chemin()));
  ASSERT_TRUE(reecrit.ok());
  EXPECT_EQ((*reecrit)["pieces"][0]["totals"], json["totals"]);
  // The name is searched for in plain UTF-8, so an â written as a JSON escape would fail here.
  EXPECT_NE(lire_fichier(banc.registre.chemin()).find("SARL Bâtir"), std::string::npos);
}

TEST(Registre, les_nombres_json_et_les_membres_absents_sont_acceptes) {
  Banc banc;
  // Quantities and prices may be JSON numbers or strings. For the optional members used here,
  // null, an empty string and a missing member all mean not set, and the version may be missing
  // too. The next test covers members that have no default, such as the date or the price of a
  // line.
  ecrire_fichier(banc.registre.chemin(), R"({"pieces": [
    {"number": "F-1", "kind": "invoice", "date": "2026-01-05", "client": {},
     "lines": [{"description": "Pose", "quantity": 2, "unit_price": 10.5, "vat_rate": "20"}],
     "payments": null, "imported_total": null, "imported_paid": "", "due_date": ""},
    {"number": "D-1", "kind": "quote", "date": "2026-01-06", "client": {"name": "X"}, "lines": null}]})");
  const auto lu = banc.registre.lire();
  ASSERT_TRUE(lu.ok()) << lu.erreur().message;
  ASSERT_EQ(lu->size(), 2u);
  const Piece& f = (*lu)[0];
  ASSERT_EQ(f.lignes.size(), 1u);
  EXPECT_EQ(f.lignes[0].quantite.texte(), "2");
  EXPECT_EQ(f.lignes[0].prix_unitaire.texte(), "10.5");
  EXPECT_EQ(f.lignes[0].unite, "");
  EXPECT_TRUE(f.client.professionnel);
  EXPECT_EQ(f.nature, domain::Nature::services);
  EXPECT_FALSE(f.echeance.has_value());
  EXPECT_TRUE(f.paiements.empty());
  EXPECT_TRUE(f.ttc_importe.est_nul());
  EXPECT_TRUE((*lu)[1].lignes.empty());

  ecrire_fichier(banc.registre.chemin(), R"({"version": 1})");
  const auto sans_pieces = banc.registre.lire();
  ASSERT_TRUE(sans_pieces.ok());
  EXPECT_TRUE(sans_pieces->empty());
}

TEST(Registre, un_registre_illisible_echoue_sans_toucher_au_fichier) {
  // One bad document fails the whole reading, since a list read without it would lose it at the
  // next write. The amount "12,00" is refused although the report reader accepts a comma: the
  // ledger takes only the decimal point.
  const std::vector<std::pair<std::string, std::string>> cas = {
      {"pas du JSON", "{\"pieces\": [ {"},
      {"un autre genre", R"({"pieces": [{"number": "F-1", "kind": "order", "date": "2026-01-05", "client": {}}]})"},
      {"une date non ISO", R"({"pieces": [{"number": "F-1", "kind": "invoice", "date": "05/01/2026", "client": {}}]})"},
      {"une date qui n'existe pas",
       R"({"pieces": [{"number": "F-1", "kind": "invoice", "date": "2026-02-30", "client": {}}]})"},
      {"sans client", R"({"pieces": [{"number": "F-1", "kind": "invoice", "date": "2026-01-05"}]})"},
      {"une ligne sans prix", R"({"pieces": [{"number": "F-1", "kind": "invoice", "date": "2026-01-05",
        "client": {}, "lines": [{"description": "a", "quantity": "1", "vat_rate": "20"}]}]})"},
      {"un montant illisible", R"({"pieces": [{"number": "F-1", "kind": "invoice", "date": "2026-01-05",
        "client": {}, "payments": [{"date": "2026-01-06", "amount": "12,00"}]}]})"},
  };
  for (const auto& [nom, texte] : cas) {
    // Each case gets its own folder and ledger, so nothing kept from one text can serve the next.
    Banc banc;
    ecrire_fichier(banc.registre.chemin(), texte);
    const auto lu = banc.registre.lire();
    ASSERT_FALSE(lu.ok()) << nom;
    EXPECT_EQ(lu.erreur().code, "registre_illisible") << nom;
    EXPECT_EQ(lire_fichier(banc.registre.chemin()), texte) << nom;
  }
}

TEST(Registre, une_ecriture_qui_echoue_laisse_l_ancien_fichier_entier) {
  DossierTemporaire dossier;
  const auto pieces = trois_pieces();
  Registre premier([&] { return dossier.chemin(); });
  ASSERT_TRUE(premier.ecrire({pieces[0]}).ok());
  const std::string avant = lire_fichier(premier.chemin());

  // Each round makes one system call fail: writing, flushing to disk or renaming. Whichever it is,
  // the ledger file must keep its former text, which holds only if the new text never goes
  // straight into it.
  for (const char* appel : {"ecrire", "synchroniser", "renommer"}) {
    // Starting again from the real calls keeps the failure of one round out of the next. The
    // replaced call behaves as the system does, returning -1 with errno set.
    commun::AppelsFichier appels = commun::AppelsFichier::du_systeme();
    if (std::string(appel) == "ecrire")
      appels.ecrire = [](int, const void*, std::size_t) -> ssize_t { errno = ENOSPC; return -1; };
    if (std::string(appel) == "synchroniser") appels.synchroniser = [](int) { errno = EIO; return -1; };
    if (std::string(appel) == "renommer")
      appels.renommer = [](const char*, const char*) { errno = EACCES; return -1; };
    Registre registre([&] { return dossier.chemin(); }, appels);
    EXPECT_FALSE(registre.ecrire(pieces).ok()) << appel;
    EXPECT_EQ(lire_fichier(registre.chemin()), avant) << appel;
    const auto relu = registre.lire();
    ASSERT_TRUE(relu.ok()) << appel;
    // One document, as on disk, and not the three of the refused write: a failed write must not
    // change what later reads give.
    EXPECT_EQ(relu->size(), 1u) << appel;
  }
}

// The file as the whole ledger goes through the writer in one tree: what each
// write must give, whatever it kept of an earlier one.
std::string texte_attendu(const std::vector<Piece>& pieces) {
  auto racine = commun::JsonOrdonne::object();
  racine["version"] = 1;
  // The list is set even when there are no documents, so an empty ledger is expected as [] and not
  // as a missing member.
  racine["pieces"] = commun::JsonOrdonne::array();
  for (const auto& p : pieces) racine["pieces"].push_back(en_json(p));
  return commun::ecrire_json(racine, {false, true, 1}) + "\n";
}

TEST(Registre, chaque_ecriture_rend_le_texte_du_registre_entier) {
  Banc banc;
  auto pieces = trois_pieces();
  // An ASSERT in here only leaves the lambda, so a failed step does not stop the next ones. The
  // same Registre serves every step: each write follows one with a slightly different list, which
  // is what would show a piece of text wrongly reused.
  const auto ecrire_et_comparer = [&](const char* etape) {
    ASSERT_TRUE(banc.registre.ecrire(pieces).ok()) << etape;
    EXPECT_EQ(lire_fichier(banc.registre.chemin()), texte_attendu(pieces)) << etape;
    const auto relu = banc.registre.lire();
    ASSERT_TRUE(relu.ok()) << etape;
    ASSERT_EQ(relu->size(), pieces.size()) << etape;
    for (std::size_t i = 0; i < pieces.size(); ++i) attendre_egales((*relu)[i], pieces[i]);
  };
  ecrire_et_comparer("trois pièces");
  // A copy that differs only by its number must get its own text, not that of the document it was
  // copied from.
  pieces.push_back(pieces[1]);
  pieces.back().numero = "F-2026-0002";
  ecrire_et_comparer("une pièce ajoutée");
  // Equal in value, not in text: the document is written anew.
  pieces[0].lignes[0].quantite = dec_du_registre("2");
  ecrire_et_comparer("une quantité sans son zéro");
  pieces[1].paiements.push_back({2026y / April / 1, dec_du_registre("12.30")});
  ecrire_et_comparer("un paiement");
  // 250.10 and 250.1 are equal as decimals but not as text, so a comparison by value would leave
  // the old digits in the file.
  pieces[2].paye_importe = dec_du_registre("250.1");
  ecrire_et_comparer("un payé importé sans son zéro");
  pieces[3].client.nom = "Bâtir\t\"&\" Fils\n";
  ecrire_et_comparer("un nom à échapper");
  // The swap moves two documents without changing them, so a text remembered by position would
  // land in the wrong place. The removal that follows shifts the positions as well.
  std::swap(pieces[0], pieces[3]);
  ecrire_et_comparer("deux pièces échangées");
  pieces.erase(pieces.begin() + 1);
  ecrire_et_comparer("une pièce retirée");
  pieces.clear();
  ecrire_et_comparer("aucune pièce");
}

TEST(Registre, une_lecture_suit_le_fichier_tel_qu_il_est) {
  namespace fs = std::filesystem;
  Banc banc;
  const auto pieces = trois_pieces();
  // Sums up a reading as one text: the error message, "(vide)" for an empty list, or the client of
  // the second document. A list that is not empty must therefore hold at least two.
  const auto client_lu = [&]() -> std::string {
    const auto lu = banc.registre.lire();
    if (!lu.ok()) return lu.erreur().message;
    return lu->empty() ? std::string("(vide)") : (*lu)[1].client.nom;
  };
  ASSERT_TRUE(banc.registre.ecrire(pieces).ok());
  const std::string ecrit = lire_fichier(banc.registre.chemin());
  ASSERT_EQ(client_lu(), "SARL Bâtir");

  // Edited by hand: same size, same date, one name changed.
  const auto date = fs::last_write_time(banc.registre.chemin());
  std::string modifie = ecrit;
  // The offset is counted in bytes: â takes two in UTF-8, so "SARL Bâti" is 10 bytes long and the
  // r stands right after it. Replacing one ASCII letter by another keeps the file size.
  modifie[modifie.find("SARL Bâtir") + std::string("SARL Bâti").size()] = 's';
  {
    // Opening for both reading and writing does not truncate, so the bytes are overwritten in the
    // same file and no new file takes its place.
    std::ofstream f(banc.registre.chemin(), std::ios::binary | std::ios::in | std::ios::out);
    f << modifie;
  }
  // With the date put back and the size unchanged, only the content tells that the file was
  // edited. A reading kept on the strength of size and date would still give the old name.
  fs::last_write_time(banc.registre.chemin(), date);
  ASSERT_EQ(fs::file_size(banc.registre.chemin()), ecrit.size());
  EXPECT_EQ(client_lu(), "SARL Bâtis");
  // What an edited file gives is what a fresh read of it gives, and a write
  // after it gives the whole ledger's text.
  const auto lu = banc.registre.lire();
  ASSERT_TRUE(lu.ok());
  ASSERT_TRUE(banc.registre.ecrire(*lu).ok());
  EXPECT_EQ(lire_fichier(banc.registre.chemin()), texte_attendu(*lu));

  // Replaced by another file, then removed, then malformed, then back.
  const auto ailleurs = banc.dossier / "autre.json";
  ecrire_fichier(ailleurs, ecrit);
  fs::rename(ailleurs, banc.registre.chemin());
  EXPECT_EQ(client_lu(), "SARL Bâtir");
  fs::remove(banc.registre.chemin());
  EXPECT_EQ(client_lu(), "(vide)");
  // The last three bytes are a line end, the closing brace and a line end, so the outer object is
  // left open.
  ecrire_fichier(banc.registre.chemin(), ecrit.substr(0, ecrit.size() - 3));
  EXPECT_EQ(client_lu(), "registre.json illisible : ce n'est pas du JSON valide");
  std::string sans_date = ecrit;
  // The first match is the date of the invoice, as the quote before it holds no such date. The
  // text stays valid JSON, so the failure comes from reading the document, and the message names
  // that document and the value found.
  sans_date.replace(sans_date.find("2026-03-10"), 10, "10/03/2026");
  ecrire_fichier(banc.registre.chemin(), sans_date);
  EXPECT_EQ(client_lu(), "registre.json illisible : pièce F-2026-0001 : « date » n'est pas une date ISO (10/03/2026)");
  ecrire_fichier(banc.registre.chemin(), ecrit);
  // After two failed readings the good text reads again, so a failure must not be kept either.
  EXPECT_EQ(client_lu(), "SARL Bâtir");
}

// A shared read is the reading the process keeps: a later write or read of
// another text replaces that reading, never the documents a caller holds.
TEST(Registre, une_lecture_partagee_reste_entiere_apres_une_ecriture) {
  Banc banc;
  auto pieces = trois_pieces();
  ASSERT_TRUE(banc.registre.ecrire(pieces).ok());
  // Unlike lire, this hands out a pointer to a list that callers share, hence the comparison of
  // addresses below. The list must therefore never be changed in place.
  const auto partagee = banc.registre.lire_partage();
  ASSERT_TRUE(partagee.ok());
  const auto encore = banc.registre.lire_partage();
  ASSERT_TRUE(encore.ok());
  EXPECT_EQ(partagee->get(), encore->get());  // the same bytes: the same reading

  pieces[1].client.nom = "Autre client";
  pieces.pop_back();
  ASSERT_TRUE(banc.registre.ecrire(pieces).ok());
  // The extra line end leaves the JSON the same but changes the bytes, so no reading kept for the
  // former text can serve.
  ecrire_fichier(banc.registre.chemin(), lire_fichier(banc.registre.chemin()) + "\n");  // read anew
  const auto apres = banc.registre.lire_partage();
  ASSERT_TRUE(apres.ok());
  ASSERT_EQ((*apres)->size(), 2u);
  EXPECT_EQ((**apres)[1].client.nom, "Autre client");

  // The local list has been changed since, so the expected documents are built again. The first
  // handle must still show all three, with the old client name.
  const auto avant = trois_pieces();
  ASSERT_EQ((*partagee)->size(), avant.size());
  for (std::size_t i = 0; i < avant.size(); ++i) attendre_egales((**partagee)[i], avant[i]);
}

// --- Settings ------------------------------------------------------------------------

TEST(Reglages, la_premiere_source_presente_donne_les_reglages) {
  DossierTemporaire dossier;
  const auto vide = dossier / "facturation" / "reglages.toml";
  ecrire_fichier(vide, "");
  ecrire_fichier(dossier / "pieces" / "facturation.toml", "");
  ecrire_fichier(dossier / "pieces" / "facturation.txt", "iban = \"TXT\"\n");
  ecrire_fichier(dossier / "pieces" / "Facturation-2026.TOML", "iban = \"FR76 2026\"\n");
  ecrire_fichier(dossier / "pieces" / "facturation-tard.toml", "iban = \"TARD\"\n");
  // Each entry pairs a name with a path, and the name decides whether it fits: devis.toml is
  // passed over although its path leads to usable settings. The list is taken in order, so
  // Facturation-2026.TOML wins over facturation-tard.toml, and its spelling shows that case does
  // not matter.
  const std::vector<FichierDuProfil> fichiers = {
      {"facturation.txt", dossier / "pieces" / "facturation.txt"},
      {"facturation.toml", dossier / "pieces" / "facturation.toml"},
      {"devis.toml", dossier / "pieces" / "facturation-tard.toml"},
      {"facturation-absent.toml", dossier / "pieces" / "absent.toml"},
      {"Facturation-2026.TOML", dossier / "pieces" / "Facturation-2026.TOML"},
      {"facturation-tard.toml", dossier / "pieces" / "facturation-tard.toml"},
  };

  // An empty reglages.toml wins: the defaults, read from a file.
  const auto enregistres = lire_reglages(fichiers, vide);
  ASSERT_TRUE(enregistres.ok());
  EXPECT_TRUE(enregistres->lus);
  EXPECT_EQ(enregistres->iban, "");
  EXPECT_EQ(enregistres->delai_paiement_jours, 30);
  EXPECT_EQ(enregistres->taux_tva_par_defaut, Decimal(20));

  // Without it: the first fitting profile file, the empty, missing and
  // misnamed ones passed over.
  for (const auto& absent : {std::optional(dossier / "aucun.toml"), std::optional<std::filesystem::path>()}) {
    // The saved file counts as absent both when its path leads nowhere and when no path is given.
    const auto du_profil = lire_reglages(fichiers, absent);
    ASSERT_TRUE(du_profil.ok());
    EXPECT_TRUE(du_profil->lus);
    EXPECT_EQ(du_profil->iban, "FR76 2026");
  }

  // Nothing fits: the defaults, not read.
  const auto defauts = lire_reglages({fichiers[0], fichiers[1]}, std::nullopt);
  ASSERT_TRUE(defauts.ok());
  // The two entries left are a .txt and an empty .toml. An empty file counts as a source when it
  // is the saved one but not when it comes from the profile, so lus stays false.
  EXPECT_FALSE(defauts->lus);
  EXPECT_EQ(defauts->escompte, "néant");
}

// A settings file the user wrote and broke is never taken for an absent one:
// the reading fails and names the file and the line, whichever source it is.
TEST(Reglages, un_fichier_de_reglages_casse_arrete_la_lecture_en_le_nommant) {
  DossierTemporaire dossier;
  const auto enregistres = dossier / "facturation" / "reglages.toml";
  const auto profil = dossier / "pieces" / "facturation.toml";
  // This file is valid and would be read if the saved settings were passed over, so a silent
  // fallback would show up below as a reading that succeeds.
  ecrire_fichier(profil, "iban = \"FR76 PROFIL\"\n");
  const std::vector<FichierDuProfil> fichiers = {{"facturation.toml", profil}};
  struct Cas {
    std::string texte;
    std::string attendu;
  };
  // The second text is valid TOML with a value of the wrong type, so its line has to be known
  // after parsing, blank line included. In the third, the byte \xff is not valid UTF-8, which TOML
  // requires.
  const std::vector<Cas> cas = {
      {"raison_sociale = \"Durand\"\nsiret = \"852\"\niban = FR76 3000\n", "n'est pas du TOML valide à la ligne 3"},
      {"raison_sociale = \"Durand\"\n\ndelai_paiement_jours = \"trente\"\n",
       "réglage « delai_paiement_jours » (ligne 3) : nombre entier attendu"},
      {std::string("iban = \"FR76\xff\"\n"), "n'est pas du TOML valide à la ligne 1"},
  };
  for (const auto& c : cas) {
    ecrire_fichier(enregistres, c.texte);
    const auto lus = lire_reglages(fichiers, enregistres);
    ASSERT_FALSE(lus.ok()) << c.texte;
    EXPECT_EQ(lus.erreur().code, REGLAGES_ILLISIBLES);
    EXPECT_NE(lus.erreur().message.find("« " + enregistres.string() + " »"), std::string::npos) << lus.erreur().message;
    EXPECT_NE(lus.erreur().message.find(c.attendu), std::string::npos) << lus.erreur().message;
  }

  // A broken profile settings file stops the reading as well: the next one
  // would give other mentions than the user wrote.
  ecrire_fichier(dossier / "pieces" / "facturation-casse.toml", "iban = [\n");
  const auto du_profil = lire_reglages({{"facturation-casse.toml", dossier / "pieces" / "facturation-casse.toml"},
                                        {"facturation.toml", profil}},
                                       dossier / "aucun.toml");
  ASSERT_FALSE(du_profil.ok());
  EXPECT_NE(du_profil.erreur().message.find("facturation-casse.toml » n'est pas du TOML valide à la ligne"),
            std::string::npos)
      << du_profil.erreur().message;

  // A file the runtime may not read is no absent file either.
  if (::geteuid() != 0) {
    // Permissions do not hold root back: under root the file would still be read, so the case is
    // left out.
    ecrire_fichier(enregistres, "iban = \"FR76\"\n");
    std::filesystem::permissions(enregistres, std::filesystem::perms::none);
    const auto interdit = lire_reglages(fichiers, enregistres);
    ASSERT_FALSE(interdit.ok());
    EXPECT_NE(interdit.erreur().message.find("ne se lit pas"), std::string::npos) << interdit.erreur().message;
  }
}

// Rewriting the saved settings keeps every entry the user wrote, in place, and
// never writes a text that would not read back.
TEST(Reglages, la_reecriture_garde_chaque_entree_et_ne_casse_jamais_le_fichier) {
  DossierTemporaire dossier;
  const auto chemin = dossier / "reglages.toml";
  // A quoted key, a date, a list and a section stand among the settings; each must come back with
  // its own type, not turned into text.
  ecrire_fichier(chemin,
                 "# mes réglages\n"
                 "raison_sociale = \"Durand\"\n"
                 "\"mon compte\" = \"principal\"\n"
                 "ouverture = 2026-01-05\n"
                 "banques = [\"A\", \"B\"]\n"
                 "delai_paiement_jours = 45\n"
                 "[contact]\n"
                 "tel = \"02 99\"\n");
  auto table = reglages_enregistres(chemin);
  ASSERT_TRUE(table.ok()) << table.erreur().message;
  std::vector<std::string> cles;
  for (const auto& [cle, valeur] : *table) cles.push_back(cle);
  // The entries come in file order. A toml::table sorts its keys, which would put "banques" first,
  // so the order cannot come from walking the table.
  EXPECT_EQ(cles, (std::vector<std::string>{"raison_sociale", "mon compte", "ouverture", "banques",
                                            "delai_paiement_jours", "contact"}));
  // The new entry comes after the contact section in the list. In TOML a key written below
  // [contact] belongs to that section, so the writer must not put iban there; the lookup of
  // t["iban"] at the top level checks this.
  table->emplace_back("iban", std::string("FR76 1234"));
  ASSERT_TRUE(ecrire_reglages(chemin, *table).ok());
  const auto relu = lire_toml(chemin);
  ASSERT_TRUE(relu.ok() && relu->has_value()) << lire_fichier(chemin);
  const toml::table& t = **relu;
  EXPECT_EQ(t["mon compte"].value_or(std::string()), "principal");
  // as_date gives a null pointer for any other type, so this line needs the value to have stayed a
  // TOML date.
  EXPECT_EQ(t["ouverture"].as_date()->get(), (toml::date{2026, 1, 5}));
  EXPECT_EQ(t["banques"][1].value_or(std::string()), "B");
  EXPECT_EQ(t["contact"]["tel"].value_or(std::string()), "02 99");
  EXPECT_EQ(t["iban"].value_or(std::string()), "FR76 1234");
  EXPECT_EQ(t["delai_paiement_jours"].value_or(0), 45);

  // A value that would not read back as settings leaves the file whole.
  const std::string avant = lire_fichier(chemin);
  // The text this list gives would be valid TOML; it is refused because the value is not a whole
  // number. The check therefore has to read the new text as settings before the file at the path
  // is replaced.
  const auto refuse = ecrire_reglages(chemin, {{"delai_paiement_jours", std::string("trente")}});
  ASSERT_FALSE(refuse.ok());
  EXPECT_EQ(refuse.erreur().code, REGLAGES_ILLISIBLES);
  EXPECT_NE(refuse.erreur().message.find("réglage « delai_paiement_jours » : nombre entier attendu"), std::string::npos)
      << refuse.erreur().message;
  EXPECT_EQ(lire_fichier(chemin), avant);
}

TEST(Reglages, les_valeurs_se_lisent_selon_leur_champ) {
  struct Cas {
    const char* toml;
    std::optional<std::string> taux_penalites;  // text of the decimal, or absent
    std::string taux_tva;
  };
  // An unreadable penalty rate such as "beaucoup" leaves the rate unset without failing, unlike a
  // wrong number of days below. A VAT rate of 0 is a real value and must not be taken for a
  // missing one, while an empty text gives the default of 20.
  const std::vector<Cas> cas = {
      {"taux_penalites = \"10,5 %\"", "10.5", "20"},
      {"taux_penalites = \"\"", std::nullopt, "20"},
      {"taux_penalites = \"beaucoup\"", std::nullopt, "20"},
      {"taux_penalites = 12.5\ntaux_tva_par_defaut = 0", "12.5", "0"},
      {"taux_penalites = 11\ntaux_tva_par_defaut = \"5,5\"", "11", "5.5"},
      {"taux_tva_par_defaut = \"\"", std::nullopt, "20"},
  };
  for (const auto& c : cas) {
    const auto table = toml::parse(c.toml);
    const auto r = reglages_de(table);
    ASSERT_TRUE(r.ok()) << c.toml;
    EXPECT_EQ(r->taux_penalites ? std::optional(r->taux_penalites->texte()) : std::nullopt, c.taux_penalites)
        << c.toml;
    EXPECT_EQ(r->taux_tva_par_defaut.texte(), c.taux_tva) << c.toml;
  }

  // Some fields accept the other type: the siret is an integer read as text, and
  // validite_devis_jours a string read as a number. Text is trimmed, an empty escompte takes its
  // default and an unknown key is ignored.
  const auto r = reglages_de(toml::parse(R"(
    siret = 85234567800012
    raison_sociale = "  Bâtir & Fils  "
    delai_paiement_jours = 45
    validite_devis_jours = "60"
    escompte = ""
    franchise_tva = true
    autre = "ignoré"
  )"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->siret, "85234567800012");
  EXPECT_EQ(r->raison_sociale, "Bâtir & Fils");
  EXPECT_EQ(r->delai_paiement_jours, 45);
  EXPECT_EQ(r->validite_devis_jours, 60);
  EXPECT_EQ(r->escompte, "néant");
  EXPECT_TRUE(r->franchise_tva);
  EXPECT_FALSE(r->tva_sur_les_debits);

  // A fraction is refused rather than cut, so 30.5 does not become 30, and a list is refused even
  // when it holds a single integer.
  for (const char* mauvais : {"delai_paiement_jours = \"trente\"", "validite_devis_jours = 30.5",
                              "delai_paiement_jours = [30]"}) {
    const auto echec = reglages_de(toml::parse(mauvais));
    ASSERT_FALSE(echec.ok()) << mauvais;
    EXPECT_EQ(echec.erreur().code, REGLAGES_ILLISIBLES);
  }
}

TEST(Reglages, ce_que_l_outil_ecrit_se_relit_tel_quel) {
  DossierTemporaire dossier;
  const auto chemin = dossier / "facturation" / "reglages.toml";
  // The C++ type of a value decides how it is written: text is quoted and escaped, while numbers
  // and booleans are bare. A decimal keeps its scale, so 12.0 has its zero in the file.
  const ReglagesAEcrire valeurs = {
      {"raison_sociale", std::string("L'Équipe \"Bâtir\"\\Sud")},
      {"delai_paiement_jours", std::int64_t{45}},
      {"taux_penalites", dec_du_registre("12.0")},
      {"taux_tva_par_defaut", dec_du_registre("0")},
      {"franchise_tva", true},
      {"tva_sur_les_debits", false},
  };
  // The facturation folder does not exist yet, so the writer has to create it.
  ASSERT_TRUE(ecrire_reglages(chemin, valeurs).ok());
  EXPECT_EQ(lire_fichier(chemin),
            "# Réglages de facturation, écrits par l'outil billing_ledger.\n"
            "raison_sociale = \"L'Équipe \\\"Bâtir\\\"\\\\Sud\"\n"
            "delai_paiement_jours = 45\n"
            "taux_penalites = 12.0\n"
            "taux_tva_par_defaut = 0\n"
            "franchise_tva = true\n"
            "tva_sur_les_debits = false\n");
  const auto r = lire_reglages({}, chemin);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->raison_sociale, "L'Équipe \"Bâtir\"\\Sud");
  EXPECT_EQ(r->delai_paiement_jours, 45);
  ASSERT_TRUE(r->taux_penalites.has_value());
  // Compared as decimals and not as text: 12.0 and 12 are equal, so the scale given back does not
  // matter here.
  EXPECT_EQ(*r->taux_penalites, dec_du_registre("12"));
  EXPECT_EQ(r->taux_tva_par_defaut, Decimal(0));
  EXPECT_TRUE(r->franchise_tva);
  EXPECT_FALSE(r->tva_sur_les_debits);

  // Written atomically: a failed move leaves the former settings whole.
  commun::AppelsFichier appels = commun::AppelsFichier::du_systeme();
  // Only the renaming fails, so the new text may already be on disk by then; the comparison below
  // shows that it did not go into the settings file itself.
  appels.renommer = [](const char*, const char*) { errno = EACCES; return -1; };
  const std::string avant = lire_fichier(chemin);
  EXPECT_FALSE(ecrire_reglages(chemin, {{"iban", std::string("FR76")}}, appels).ok());
  EXPECT_EQ(lire_fichier(chemin), avant);
}

// One plain mutex for every ledger of the process: not re-entrant.
static_assert(std::is_same_v<std::remove_cvref_t<decltype(VERROU)>, std::mutex>);

}  // namespace
}  // namespace orvalin::billing::adapters
