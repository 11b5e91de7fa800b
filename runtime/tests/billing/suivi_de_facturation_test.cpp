// `billing_ledger` through its own entry point, as the engine calls it: what it
// records, what it refuses (writing nothing), the settings it saves, the
// statuses and workbook, and the lock that keeps eight recorders in one series.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "billing/adapters/registre.hpp"
#include "billing/adapters/tableau.hpp"
#include "billing/billing.hpp"
#include "documents/documents.hpp"
#include "knowledge/knowledge.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/fichiers_de_lecture.hpp"

namespace orvalin::billing::application {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using commun::Json;

// Exercises the billing tool end to end on a temporary folder, with a fixture that holds its
// inputs (profile, settings files, today's date) as plain members. The tool gets callbacks that
// read those members, so a test changes the date or the files and the next call sees it without a
// rebuild. Requests go through `appeler`, which checks the arguments before running them, and
// results are judged twice: by the reply's exact text and by the ledger read back from disk. Tests
// depend on the order of their calls, since numbers follow from what was recorded before.
class OutilDeSuivi : public ::testing::Test {
 protected:
  // `nouvel_outil` computes the documents folder from `dossier_` at once, so `dossier_` must
  // already be constructed here; this holds because `outil_` is declared last.
  OutilDeSuivi() : outil_(nouvel_outil()) {}

  // The callbacks capture `this`, so a tool made here must not outlive the fixture. A second call
  // gives a separate tool over the same folder, which the eight-thread test relies on.
  std::unique_ptr<SuiviDeFacturation> nouvel_outil() {
    return std::make_unique<SuiviDeFacturation>([this] { return profil_; }, [this] { return fichiers_; },
                                                [this] { return dossier_.chemin() / "profil" / "facturation"; },
                                                dossier_.chemin() / "Documents", [this] { return aujourd_hui_; });
  }

  // Validation comes first because a test that misspells an argument should fail here, not pass as
  // a refusal by the tool. The second `valider` call, which dereferences the error, runs only when
  // the expectation fails, so there is then an error to print.
  kernel::ResultatOutil appeler(const Json& arguments) {
    EXPECT_FALSE(outil_->valider(arguments).has_value()) << arguments.dump() << " : " << *outil_->valider(arguments);
    return outil_->executer(arguments, contexte_);
  }
  kernel::ResultatOutil enregistrer(const Json& document) { return appeler({{"action", "record"}, {"document", document}}); }

  // Carries no SIREN, which is why the first test finds SIREN among the missing mentions.
  static Json client(const std::string& nom = "Atelier Exemple", bool professionnel = true) {
    return {{"name", nom}, {"address", "3 rue des Lilas, 35000 Rennes"}, {"professional", professionnel}};
  }
  // An empty `taux` leaves `vat_rate` out of the line altogether, which is different from 0: only
  // then does the default rate from the settings apply.
  static Json ligne(double quantite, double prix, std::optional<double> taux = 20.0) {
    Json l = {{"description", "Pose de carrelage"}, {"quantity", quantite}, {"unit", "m²"}, {"unit_price", prix}};
    if (taux) l["vat_rate"] = *taux;
    return l;
  }

  // Reads the ledger through a fresh `Registre` and not through the tool, so it checks what
  // reached the disk. The expectation is non-fatal because an ASSERT cannot be used in a function
  // that returns a value; on a failed read the caller gets an empty list.
  std::vector<domain::Piece> registre() const {
    const adapters::Registre r([this] { return dossier_.chemin() / "profil" / "facturation"; });
    auto lu = r.lire();
    EXPECT_TRUE(lu.ok());
    return lu.ok() ? *lu : std::vector<domain::Piece>{};
  }
  // Raw bytes show that a refusal rewrote nothing, even with equivalent content. A file that
  // cannot be opened gives an empty string, so tests record a piece first to have something to
  // compare.
  std::string octets_du_registre() const {
    std::ifstream f(dossier_.chemin() / "profil" / "facturation" / "registre.json", std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
  }

  tests::DossierTemporaire dossier_;
  // Identity only: with no capital, register or VAT number here, those mentions are reported
  // missing on the first invoice. The first nine digits of the SIRET, 852345678, are the SIREN a
  // French VAT number must carry.
  Json profil_ = {{"identite",
                   {{"raison_sociale", "Maçonnerie Durand"},
                    {"forme_juridique", "SARL"},
                    {"adresse", "1 place du Marché, 35000 Rennes"},
                    {"siret", "852 345 678 00012"}}}};
  // Empty means that the profile offers no settings file; the settings test puts a
  // `facturation.toml` entry here.
  Json fichiers_ = Json::array();
  // The tool reads this through its callback at call time, so assigning it moves the tool's clock.
  // Due dates, delays and the year in the numbers of these tests follow from 2 March 2026.
  domain::Jour aujourd_hui_ = 2026y / March / 2;
  kernel::ContexteOutil contexte_;
  // Keep this member last: its initialiser uses the ones above, and being destroyed first it never
  // holds callbacks to members already gone.
  std::unique_ptr<SuiviDeFacturation> outil_;
};

TEST_F(OutilDeSuivi, enregistre_une_facture_et_rend_ses_blocs_a_mettre_en_page) {
  // Two rates in one invoice: 12.5 × 38.40 = 480.00 at 10 % gives 48.00 of VAT, and 250.00 at 20 %
  // gives 50.00. So 730.00 before tax, 98.00 of VAT and 828.00 in total.
  const auto r = enregistrer({{"client", client()}, {"lines", {ligne(12.5, 38.40, 10), ligne(1, 250)}}});
  ASSERT_TRUE(r.ok) << r.contenu;
  EXPECT_EQ(r.mutation, true);
  // Recording hands back the blocks for a PDF but makes no file itself, so none may be announced
  // as produced.
  EXPECT_TRUE(r.fichiers_produits.empty());
  EXPECT_NE(r.contenu.find("Facture F-2026-0001 du 02/03/2026 pour Atelier Exemple, enregistré au registre."),
            std::string::npos)
      << r.contenu;
  EXPECT_NE(r.contenu.find("Total HT 730,00 € ; TVA 10 % 48,00 € ; TVA 20 % 50,00 € ; TVA totale 98,00 € ; total TTC "
                           "828,00 € (calculés par le code : à recopier tels quels)."),
            std::string::npos)
      << r.contenu;
  // With no settings the term is thirty days: 2 March + 30 days is 1 April, as March has 31 days.
  EXPECT_NE(r.contenu.find("Échéance : 01/04/2026."), std::string::npos);
  // The client gave no SIREN; no settings give capital, register nor VAT number.
  EXPECT_NE(r.contenu.find("Mentions manquantes, écrites « manquant : à renseigner avant envoi » : SIREN, Capital, "
                           "RCS ou RM, N° de TVA ;"),
            std::string::npos)
      << r.contenu;
  // This path is only announced in the reply, for whoever lays out the document; the client's name
  // is part of the file name.
  const fs::path pdf = dossier_.chemin() / "Documents" / "Facturation" / "Facture F-2026-0001 - Atelier Exemple.pdf";
  const std::string annonce =
      std::string(DEBUT_DES_BLOCS) + " : path « " + pdf.string() + " », title et blocks ci-dessous";
  const auto debut = r.contenu.find(annonce);
  ASSERT_NE(debut, std::string::npos) << r.contenu;

  // The last line is the composition, which the documents' strict schema accepts.
  const auto composition = Json::parse(r.contenu.substr(r.contenu.rfind('\n') + 1));
  EXPECT_EQ(composition["title"], "Facture F-2026-0001");
  EXPECT_TRUE(documents::composition_depuis(composition).ok()) << composition.dump();

  const auto pieces = registre();
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].numero, "F-2026-0001");
  EXPECT_EQ(pieces[0].echeance, 2026y / April / 1);
  // The request gave no `service_date`, so the invoice date stands in for it.
  EXPECT_EQ(pieces[0].date_prestation, 2026y / March / 2);
}

TEST_F(OutilDeSuivi, un_devis_se_facture_une_fois_et_un_refus_ne_prend_aucun_numero) {
  // The quote is marked as goods so that the invoice made from it can be seen to inherit the
  // nature.
  ASSERT_TRUE(enregistrer({{"kind", "quote"}, {"client", client()}, {"lines", {ligne(2, 100)}}, {"nature", "goods"}}).ok);
  // From a quote, whatever kind is asked: an invoice, the quote's nature kept.
  const auto facture = enregistrer({{"kind", "quote"}, {"from_quote", "D-2026-0001"}});
  ASSERT_TRUE(facture.ok) << facture.contenu;
  EXPECT_NE(facture.contenu.find("Facture F-2026-0001"), std::string::npos) << facture.contenu;
  // The same quote a second time: the reply names the invoice that already bills it, so the link
  // is looked up in the ledger.
  const auto encore = enregistrer({{"from_quote", "D-2026-0001"}});
  EXPECT_FALSE(encore.ok);
  EXPECT_EQ(encore.contenu, "billing_ledger : le devis D-2026-0001 est déjà facturé (F-2026-0001)");
  // The refusal took no number.
  const auto suivante = enregistrer({{"client", client()}, {"lines", {ligne(1, 10)}}});
  EXPECT_NE(suivante.contenu.find("Facture F-2026-0002"), std::string::npos) << suivante.contenu;

  const auto pieces = registre();
  // One quote and two invoices, in the order they were recorded; the refused request left no piece
  // between them. Quotes and invoices are numbered in separate series, hence `D-2026-0001` beside
  // `F-2026-0001`.
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[1].devis, "D-2026-0001");
  EXPECT_EQ(pieces[1].nature, domain::Nature::goods);
  // The request named only the quote, so this line was taken over from it.
  EXPECT_EQ(pieces[1].lignes.size(), 1u);
}

TEST_F(OutilDeSuivi, un_devis_fait_ailleurs_devient_une_facture_qui_le_cite) {
  // The number is unknown to the ledger and there are no lines to fall back on, so nothing can be
  // invoiced.
  const auto sans_lignes = enregistrer({{"from_quote", "D-2025-0099"}});
  EXPECT_FALSE(sans_lignes.ok);
  EXPECT_EQ(sans_lignes.contenu,
            "billing_ledger : aucun devis D-2025-0099 au registre : pour un devis fait ailleurs, reprends ses lignes "
            "telles qu'écrites (lines) et cite-le dans object");
  // The same unknown number passes once the client and lines come with it.
  const auto avec = enregistrer({{"from_quote", "D-2025-0099"}, {"client", client()}, {"lines", {ligne(1, 500)}}});
  ASSERT_TRUE(avec.ok) << avec.contenu;
  const auto pieces = registre();
  ASSERT_EQ(pieces.size(), 1u);
  // The outside quote is cited in the object text, while `devis` stays empty, since that field
  // links to a quote held in the ledger. The single piece also shows that the first, refused
  // request recorded nothing.
  EXPECT_EQ(pieces[0].objet, "Devis n° D-2025-0099 accepté");
  EXPECT_TRUE(pieces[0].devis.empty());
}

TEST_F(OutilDeSuivi, un_avoir_annule_une_facture_emise_ici_en_tout_ou_en_partie) {
  ASSERT_TRUE(enregistrer({{"client", client()}, {"lines", {ligne(1, 1000), ligne(2, 50)}}}).ok);
  // Giving lines makes the credit note partial: it cancels 50.00 of the invoice's 1,100.00 before
  // tax. The client is not given again.
  const auto partiel = enregistrer({{"kind", "credit_note"}, {"invoice", "F-2026-0001"}, {"lines", {ligne(1, 50)}}});
  ASSERT_TRUE(partiel.ok) << partiel.contenu;
  EXPECT_NE(partiel.contenu.find("Avoir A-2026-0001"), std::string::npos);
  auto pieces = registre();
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[1].facture, "F-2026-0001");
  // Credit notes count as negative: 50.00 plus 20 % VAT is 60.00, kept as -60.00. There is nothing
  // to pay on one, hence no due date below.
  EXPECT_EQ(pieces[1].totaux().ttc.texte(), "-60.00");
  EXPECT_FALSE(pieces[1].echeance.has_value());

  const auto inconnue = enregistrer({{"kind", "credit_note"}, {"invoice", "F-2026-0042"}});
  EXPECT_EQ(inconnue.contenu,
            "billing_ledger : aucune facture « F-2026-0042 » au registre : un avoir annule une facture émise");
  // An imported invoice's credit note belongs to the program that issued it.
  pieces.push_back({.numero = "F-2025-0007", .genre = domain::Genre::invoice, .jour = 2025y / December / 1,
                    .client = {.nom = "Ailleurs"}, .importee = true, .ttc_importe = *domain::Decimal::lire("120")});
  ASSERT_TRUE(adapters::Registre([this] { return dossier_.chemin() / "profil" / "facturation"; }).ecrire(pieces).ok());
  const auto importee = enregistrer({{"kind", "credit_note"}, {"invoice", "F-2025-0007"}});
  EXPECT_EQ(importee.contenu,
            "billing_ledger : F-2025-0007 a été émise ailleurs : son avoir se fait dans le logiciel qui l'a émise");
}

TEST_F(OutilDeSuivi, les_refus_de_l_enregistrement_n_ecrivent_rien) {
  // One valid invoice first, so that the ledger file exists and its bytes mean something in the
  // comparison at the end.
  ASSERT_TRUE(enregistrer({{"client", client()}, {"lines", {ligne(1, 10)}}}).ok);
  const std::string avant = octets_du_registre();
  // Each pair holds arguments that pass validation and the exact refusal expected at execution.
  // The texts matter as behaviour: they tell the model what to ask the user for or how to write
  // the value again.
  const std::vector<std::pair<Json, std::string>> cas = {
      {{{"action", "record"}}, "billing_ledger : record demande le document (document)"},
      {{{"action", "record"}, {"document", {{"lines", {ligne(1, 10)}}}}},
       "billing_ledger : client manquant : demande-le à l'utilisateur"},
      {{{"action", "record"}, {"document", {{"client", client()}}}},
       "billing_ledger : aucune ligne : demande à l'utilisateur ce qui est vendu, en quelle quantité, à quel prix"},
      {{{"action", "record"}, {"document", {{"client", client()}, {"lines", {ligne(1, 10)}}, {"service_date", "05/03/26"}}}},
       "billing_ledger : date illisible « 05/03/26 » : écris-la AAAA-MM-JJ"},
      {{{"action", "import"}}, "billing_ledger : import demande le chemin du fichier (path)"},
      {{{"action", "import"}, {"path", (dossier_.chemin() / "balance.ods").string()}},
       "billing_ledger : balance illisible : format « .ods » : donne un CSV ou un XLSX"},
      {{{"action", "settings"}}, "billing_ledger : aucun réglage donné"},
      {{{"action", "settings"}, {"settings", Json::object()}}, "billing_ledger : aucun réglage donné"},
  };
  // The file must exist for the import case, so that the refusal is about its format and not about
  // a missing file.
  std::ofstream(dossier_.chemin() / "balance.ods") << "x";
  for (const auto& [arguments, attendu] : cas) {
    const auto r = appeler(arguments);
    EXPECT_FALSE(r.ok) << arguments.dump();
    EXPECT_EQ(r.contenu, attendu) << arguments.dump();
  }
  EXPECT_EQ(octets_du_registre(), avant);
  // The two refused `settings` calls must not leave even an empty settings file, because a saved
  // file takes over from the profile's.
  EXPECT_FALSE(fs::exists(dossier_.chemin() / "profil" / "facturation" / "reglages.toml"));
  // The model's arguments are strict: a member the tool does not declare is refused before execution.
  EXPECT_TRUE(outil_->valider({{"action", "record"}, {"montant", 12}}).has_value());
  // These go to `valider` directly, since `appeler` expects valid arguments. An amount of 0 and a
  // term of 61 days are stopped at this stage, before any ledger or settings file is read.
  EXPECT_TRUE(outil_->valider({{"action", "record_payment"}, {"number", "F-2026-0001"}, {"amount", 0}}).has_value());
  EXPECT_TRUE(outil_->valider({{"action", "settings"}, {"settings", {{"payment_days", 61}}}}).has_value());
}

TEST_F(OutilDeSuivi, un_paiement_se_note_au_centime_sans_depasser_le_reste_du_ni_sortir_des_dates) {
  ASSERT_TRUE(enregistrer({{"client", client()}, {"lines", {ligne(1, 100)}}}).ok);  // 120,00 € TTC
  // Moving the day forward opens a window from 2 to 20 March; the refusals below test the day on
  // either side of it.
  aujourd_hui_ = 2026y / March / 20;
  // An empty date means today, as the settling payment further down shows: it is noted on 20
  // March.
  const auto paiement = [&](const Json& montant, const std::string& date = "") {
    return appeler({{"action", "record_payment"}, {"number", "F-2026-0001"}, {"amount", montant}, {"date", date}});
  };
  const std::string avant = octets_du_registre();
  // The calls run while this list is being built, in the order written, all before the first
  // comparison. One wrongly accepted payment would thus change the balance seen by the later ones
  // and the bytes checked after the loop.
  const std::vector<std::pair<kernel::ResultatOutil, std::string>> refus = {
      {paiement(120.01), "billing_ledger : 120,01 € dépasse le reste dû de F-2026-0001 (120,00 €)"},
      {paiement(10, "2026-03-21"),
       "billing_ledger : date de paiement « 2026-03-21 » après aujourd'hui (20/03/2026) : un paiement se note une "
       "fois reçu"},
      {paiement(10, "2026-03-01"), "billing_ledger : date de paiement « 2026-03-01 » avant la facture F-2026-0001 du "
                                   "02/03/2026"},
      {paiement(10, "2026-3-5"), "billing_ledger : date illisible « 2026-3-5 » : écris-la AAAA-MM-JJ"},
      {appeler({{"action", "record_payment"}, {"number", "F-2026-0001"}}),
       "billing_ledger : montant du paiement manquant"},
      {appeler({{"action", "record_payment"}, {"number", "D-2026-0001"}, {"amount", 5}}),
       "billing_ledger : aucune facture « D-2026-0001 » au registre"},
  };
  for (const auto& [r, attendu] : refus) {
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.contenu, attendu);
  }
  EXPECT_EQ(octets_du_registre(), avant);

  // Half a cent rounds up: 10.005 becomes 10.01, and 120.00 - 10.01 leaves 109.99. The balance is
  // computed from the rounded amount, so the next payment can settle it to the cent.
  const auto partiel = paiement(10.005, "2026-03-10");
  ASSERT_TRUE(partiel.ok) << partiel.contenu;
  EXPECT_EQ(partiel.contenu, "Paiement de 10,01 € enregistré le 10/03/2026 sur F-2026-0001 ; reste dû 109,99 €.");
  const auto solde = paiement(109.99);
  EXPECT_EQ(solde.contenu, "Paiement de 109,99 € enregistré le 20/03/2026 sur F-2026-0001 ; facture soldée.");
  const auto pieces = registre();
  ASSERT_EQ(pieces[0].paiements.size(), 2u);
  EXPECT_EQ(pieces[0].paiements[0].montant.texte(), "10.01");
}

TEST_F(OutilDeSuivi, les_reglages_enregistres_priment_et_un_numero_de_tva_se_verifie_contre_le_siret) {
  // A term of 45 days in the profile's file, used at the end to tell which source applies.
  std::ofstream(dossier_.chemin() / "facturation.toml") << "delai_paiement_jours = 45\ncapital = \"1 000 €\"\n";
  fichiers_ = Json::array({{{"name", "facturation.toml"}, {"path", (dossier_.chemin() / "facturation.toml").string()}}});
  // Read from the profile's settings file: no notice before the status.
  auto etat = appeler({{"action", "status"}});
  // Searching backwards from position 0 can match only at the very start, so `npos` here means
  // that the reply does not begin with the notice.
  EXPECT_EQ(etat.contenu.rfind("Réglages de facturation : aucun réglage enregistré.", 0), std::string::npos);

  // Both numbers arrive in the same call, and the VAT number is compared with the SIRET given
  // beside it: 852345678 against 123456789. Neither is saved, not even the SIRET.
  const auto refuse = appeler({{"action", "settings"},
                               {"settings", {{"siret", "123 456 789 00011"}, {"vat_number", "FR 32 852 345 678"}}}});
  EXPECT_FALSE(refuse.ok);
  EXPECT_EQ(refuse.contenu,
            "billing_ledger : rien n'est enregistré : le numéro de TVA « FR 32 852 345 678 » ne porte pas le SIREN du "
            "SIRET (123456789) : vérifie-le avec l'utilisateur");
  // After FR and the two characters only five digits remain where nine are needed, so the form is
  // refused before any comparison with a SIRET.
  const auto malforme = appeler({{"action", "settings"}, {"settings", {{"vat_number", "FR32-85234"}}}});
  EXPECT_EQ(malforme.contenu,
            "billing_ledger : rien n'est enregistré : le numéro de TVA « FR32-85234 » n'a pas la forme FR + 2 "
            "caractères + SIREN (9 chiffres) : recopie-le tel que l'utilisateur l'a écrit");
  EXPECT_FALSE(fs::exists(dossier_.chemin() / "profil" / "facturation" / "reglages.toml"));

  // Spaces and dots inside the VAT number are ignored when checking, but kept as written when
  // saving. The rate of 0 and the `false` check that such values count as given settings and are
  // not dropped as empty.
  const auto ok = appeler({{"action", "settings"},
                           {"settings",
                            {{"siret", "852 345 678 00012"},
                             {"vat_number", "FR 32 852.345.678"},
                             {"default_vat_rate", 0},
                             {"vat_exempt", false},
                             {"penalty_rate", 10.5}}}});
  ASSERT_TRUE(ok.ok) << ok.contenu;
  EXPECT_EQ(ok.contenu,
            "Réglages de facturation enregistrés :\nsiret = 852 345 678 00012\ntva_intracommunautaire = FR 32 "
            "852.345.678\ntaux_penalites = 10.5\nfranchise_tva = False\ntaux_tva_par_defaut = 0");
  // A number that does not begin with FR is saved as given; earlier keys keep their place.
  const auto etranger = appeler({{"action", "settings"}, {"settings", {{"vat_number", "DE123456789"}, {"iban", "FR76 1"}}}});
  ASSERT_TRUE(etranger.ok) << etranger.contenu;
  // The changed VAT number stays in its place and `iban`, a new key, goes to the end. The
  // untouched settings survive, so a call merges with the saved file.
  EXPECT_EQ(etranger.contenu,
            "Réglages de facturation enregistrés :\nsiret = 852 345 678 00012\ntva_intracommunautaire = "
            "DE123456789\ntaux_penalites = 10.5\nfranchise_tva = False\ntaux_tva_par_defaut = 0\niban = FR76 1");

  // The saved file is now the only source: the profile's 45 days no longer apply,
  // and a line without a rate takes the saved 0 %.
  const auto facture = enregistrer({{"client", client()}, {"lines", {ligne(1, 100, std::nullopt)}}});
  ASSERT_TRUE(facture.ok) << facture.contenu;
  EXPECT_NE(facture.contenu.find("TVA 0 % 0,00 €"), std::string::npos) << facture.contenu;
  // Thirty days from 2 March. The profile's 45 days would have given 16 April.
  EXPECT_NE(facture.contenu.find("Échéance : 01/04/2026."), std::string::npos) << facture.contenu;
}

// A settings file with one broken line is the user's, not an absent one: every
// action built on the settings is refused, naming the file and the line, and
// the file stays byte for byte.
TEST_F(OutilDeSuivi, un_fichier_de_reglages_casse_n_est_jamais_reecrit_ni_remplace_par_les_defauts) {
  // Besides giving the later payment an invoice, this creates the billing folder, which the
  // settings file written below needs.
  ASSERT_TRUE(enregistrer({{"client", client()}, {"lines", {ligne(1, 100)}}}).ok);
  const fs::path reglages = dossier_.chemin() / "profil" / "facturation" / "reglages.toml";
  const std::string casse =
      "raison_sociale = \"Maçonnerie Durand\"\nsiret = \"852 345 678 00012\"\niban = FR76 3000 6000\n"
      "capital = \"5 000 €\"\n";
  std::ofstream(reglages, std::ios::binary) << casse;
  const std::string registre_avant = octets_du_registre();
  const std::string attendu = "billing_ledger : rien n'est enregistré : le fichier de réglages « " + reglages.string() +
                              " » n'est pas du TOML valide à la ligne 3 (colonne 8) ; le fichier reste tel quel : "
                              "demande à l'utilisateur de le corriger, puis recommence";
  // Reading actions are in the list too: `status` and `chase` depend on the settings, so defaults
  // in place of the broken file would give wrong figures without a word.
  for (const Json& appel : {Json{{"action", "settings"}, {"settings", {{"payment_days", 45}}}},
                            Json{{"action", "record"},
                                 {"document", {{"client", client()}, {"lines", {ligne(1, 100)}}}}},
                            Json{{"action", "status"}}, Json{{"action", "chase"}}}) {
    const auto r = appeler(appel);
    EXPECT_FALSE(r.ok) << appel.dump();
    EXPECT_EQ(r.contenu, attendu) << appel.dump();
    EXPECT_EQ(tests::lire_fichier(reglages), casse) << appel.dump();
    EXPECT_EQ(octets_du_registre(), registre_avant) << appel.dump();
  }
  // The refusal comes before the workbook is written, so a refused `status` or `chase` leaves none
  // behind.
  EXPECT_FALSE(fs::exists(dossier_.chemin() / "Documents" / "Facturation" / "Suivi de facturation.xlsx"));
  // A payment needs no settings: it is recorded.
  EXPECT_TRUE(appeler({{"action", "record_payment"}, {"number", "F-2026-0001"}, {"amount", 20}}).ok);

  // Once the user mended the line, a saved setting keeps everything else.
  std::ofstream(reglages, std::ios::binary)
      << "raison_sociale = \"Maçonnerie Durand\"\nsiret = \"852 345 678 00012\"\niban = \"FR76 3000 6000\"\n"
         "capital = \"5 000 €\"\n";
  const auto ok = appeler({{"action", "settings"}, {"settings", {{"payment_days", 45}}}});
  ASSERT_TRUE(ok.ok) << ok.contenu;
  // The keys already in the file come back in their order, with the new term added last.
  EXPECT_EQ(ok.contenu,
            "Réglages de facturation enregistrés :\nraison_sociale = Maçonnerie Durand\nsiret = 852 345 678 00012\n"
            "iban = FR76 3000 6000\ncapital = 5 000 €\ndelai_paiement_jours = 45");
}

// A value of the wrong kind in the saved file: the settings that replace it
// are saved; any other call is refused and names the line.
TEST_F(OutilDeSuivi, une_valeur_illisible_des_reglages_se_remplace_mais_ne_se_garde_pas) {
  const fs::path reglages = dossier_.chemin() / "profil" / "facturation" / "reglages.toml";
  // Nothing has been recorded in this test yet, so the folder has to be made by hand before the
  // file can be opened.
  fs::create_directories(reglages.parent_path());
  // Valid TOML this time, with text where a whole number is expected: the file parses, and the
  // fault belongs to one setting.
  const std::string texte = "iban = \"FR76\"\ndelai_paiement_jours = \"trente\"\n";
  std::ofstream(reglages, std::ios::binary) << texte;
  const auto record = enregistrer({{"client", client()}, {"lines", {ligne(1, 100)}}});
  EXPECT_FALSE(record.ok);
  EXPECT_NE(record.contenu.find("réglage « delai_paiement_jours » (ligne 2) : nombre entier attendu"),
            std::string::npos)
      << record.contenu;
  // Saving `rcs` would keep the unreadable term beside it, so the call is refused although its own
  // value is fine.
  const auto autre = appeler({{"action", "settings"}, {"settings", {{"rcs", "RCS Rennes"}}}});
  EXPECT_FALSE(autre.ok);
  EXPECT_NE(autre.contenu.find("rien n'est enregistré : le fichier de réglages « " + reglages.string() +
                               " » : réglage « delai_paiement_jours » : nombre entier attendu"),
            std::string::npos)
      << autre.contenu;
  EXPECT_EQ(tests::lire_fichier(reglages), texte);
  // This call supplies the very setting that was unreadable, so nothing bad is left to keep and
  // the save goes through. The record after it shows that the file is usable again.
  const auto remplace = appeler({{"action", "settings"}, {"settings", {{"payment_days", 30}}}});
  ASSERT_TRUE(remplace.ok) << remplace.contenu;
  EXPECT_TRUE(enregistrer({{"client", client()}, {"lines", {ligne(1, 100)}}}).ok);
}

TEST_F(OutilDeSuivi, l_etat_du_jour_et_son_classeur) {
  // On an empty ledger `status` still succeeds and writes its workbook, with the advice on
  // settings placed before the answer.
  auto vide = appeler({{"action", "status"}});
  ASSERT_TRUE(vide.ok);
  const fs::path tableau = dossier_.chemin() / "Documents" / "Facturation" / "Suivi de facturation.xlsx";
  EXPECT_EQ(vide.contenu,
            "Réglages de facturation : aucun réglage enregistré. Avant la première pièce, enregistre avec l'action "
            "settings ce que l'utilisateur a dit (identité si le Profil est vide, capital, RCS ou RM, numéro de TVA "
            "ou franchise de TVA, délai de paiement) ; ils sont inutiles pour importer une balance ou relancer "
            "(actions import et chase).\nAucune pièce au registre ce 02/03/2026. Tableau : " +
                tableau.string() + ".");
  EXPECT_EQ(vide.fichiers_produits, std::vector<std::string>{tableau.string()});
  EXPECT_TRUE(fs::exists(tableau));

  // At 0 % the total equals the price, 1,000.00, which keeps the late figures easy to follow. The
  // slash in the name must reach the reply unchanged, since only file names drop it.
  ASSERT_TRUE(enregistrer({{"client", client("A/B Bâtiment")}, {"lines", {ligne(1, 1000, 0)}}}).ok);
  aujourd_hui_ = 2026y / May / 1;  // 30 days past the due date
  const auto etat = appeler({{"action", "status"}});
  EXPECT_NE(etat.contenu.find("État au 01/05/2026 : 1 pièce(s) ; reste dû total 1 000,00 € ; 1 facture(s) en retard"),
            std::string::npos)
      << etat.contenu;
  // Due on 1 April and read on 1 May: 30 days late. Penalties and the fixed indemnity are listed
  // apart and not added to the balance, which stays at 1,000.00.
  EXPECT_NE(etat.contenu.find("- F-2026-0001 (facture, 02/03/2026, A/B Bâtiment, TTC 1 000,00 €) : en retard ; reste "
                              "dû 1 000,00 € ; échéance 01/04/2026 ; 30 jours de retard ; pénalités dues ce jour "
                              "9,99 € ; indemnité forfaitaire 40,00 €"),
            std::string::npos)
      << etat.contenu;

  const auto relances = appeler({{"action", "chase"}});
  ASSERT_TRUE(relances.ok);
  EXPECT_EQ(relances.contenu.rfind("Relances au 01/05/2026 : 1 client(s) en retard", 0), 0u) << relances.contenu;
  // `chase` refreshes the same workbook as `status` and announces it as its produced file.
  EXPECT_EQ(relances.fichiers_produits, std::vector<std::string>{tableau.string()});
}

// The workbook is written beside the reply: when it cannot be saved, the call
// fails with the workbook's own error, after the reply was made all the same.
TEST_F(OutilDeSuivi, un_classeur_qui_ne_s_enregistre_pas_fait_echouer_l_appel) {
  ASSERT_TRUE(enregistrer({{"client", client()}, {"lines", {ligne(1, 1000, 0)}}}).ok);
  aujourd_hui_ = 2026y / May / 1;
  const fs::path tableau = dossier_.chemin() / "Documents" / "Facturation" / "Suivi de facturation.xlsx";
  // A folder that is not empty, standing at the workbook's own path, makes the final replacement
  // fail whatever rights the test runs with.
  fs::create_directories(tableau / "occupe");
  for (const char* action : {"status", "chase"}) {
    try {
      (void)appeler({{"action", action}});
      ADD_FAILURE() << action << " : aucune erreur";
    } catch (const fs::filesystem_error& e) {
      // The second path of a filesystem error is the target of a two-path operation such as a
      // rename. Checking it shows that the failure arose while putting the workbook in place, not
      // earlier.
      EXPECT_EQ(e.path2(), tableau) << action;
      EXPECT_EQ(e.code(), std::make_error_code(std::errc::is_a_directory)) << action;
    }
  }
  // The folder gone, the next call writes the workbook and answers.
  fs::remove_all(tableau);
  const auto relances = appeler({{"action", "chase"}});
  EXPECT_TRUE(relances.ok);
  EXPECT_TRUE(fs::is_regular_file(tableau));
}

// The tool reads the ledger at every call: what it answers follows the file,
// whether this process wrote it or it was read or edited since.
TEST_F(OutilDeSuivi, chaque_appel_repond_selon_le_registre_tel_qu_il_est) {
  // A quote, its invoice and a part-paid invoice at 0 % give both replies something to show; the
  // last one, for Bâtir, is `F-2026-0002`.
  ASSERT_TRUE(enregistrer({{"kind", "quote"}, {"client", client("Durand")}, {"lines", {ligne(2, 100)}}}).ok);
  ASSERT_TRUE(enregistrer({{"from_quote", "D-2026-0001"}}).ok);
  ASSERT_TRUE(enregistrer({{"client", client("Bâtir")}, {"lines", {ligne(1, 1000, 0)}}}).ok);
  ASSERT_TRUE(appeler({{"action", "record_payment"}, {"number", "F-2026-0002"}, {"amount", 300}}).ok);
  aujourd_hui_ = 2026y / May / 1;
  const auto chemin = dossier_.chemin() / "profil" / "facturation" / "registre.json";
  // Status first, chase second: the checks below index the result in that order.
  const auto reponses = [&] {
    return std::vector<std::string>{appeler({{"action", "status"}}).contenu, appeler({{"action", "chase"}}).contenu};
  };
  const auto apres_ecriture = reponses();

  // The same ledger in other bytes (a final blank added): read anew, same answers.
  const std::string ecrit = octets_du_registre();
  tests::ecrire_fichier(chemin, ecrit + " ");
  // Asked twice, so that both the first reading of the new bytes and a repeat over an unchanged
  // file are covered.
  EXPECT_EQ(reponses(), apres_ecriture);
  EXPECT_EQ(reponses(), apres_ecriture);

  // A name changed by hand, same size and same date: the new name answers.
  const auto date = fs::last_write_time(chemin);
  std::string modifie = ecrit + " ";
  // Eight bytes on both sides: two quotes, four plain letters and the two bytes of `â` in UTF-8.
  // The file size therefore stays the same.
  modifie.replace(modifie.find("\"Bâtir\""), 8, "\"Bâtis\"");
  {
    // Opening for reading and writing avoids truncation, so the text is overwritten in place in
    // the same file.
    std::ofstream f(chemin, std::ios::binary | std::ios::in | std::ios::out);
    f << modifie;
  }
  // With size and date as before, only the content can reveal the edit; a tool that trusted those
  // two would still answer Bâtir.
  fs::last_write_time(chemin, date);
  const auto modifiees = reponses();
  EXPECT_NE(modifiees[0].find("Bâtis"), std::string::npos) << modifiees[0];
  EXPECT_EQ(modifiees[0].find("Bâtir"), std::string::npos) << modifiees[0];
  EXPECT_NE(modifiees[1].find("## Bâtis"), std::string::npos) << modifiees[1];

  // A payment recorded over the edited ledger keeps the edit and writes the
  // ledger's whole text.
  ASSERT_TRUE(appeler({{"action", "record_payment"}, {"number", "F-2026-0002"}, {"amount", 100}, {"date", "2026-04-30"}}).ok);
  const auto pieces = registre();
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[2].client.nom, "Bâtis");
  EXPECT_EQ(pieces[2].paiements.size(), 2u);
  // The ordered JSON type keeps `version` ahead of `pieces`, which a byte comparison needs.
  auto racine = commun::JsonOrdonne::object();
  racine["version"] = 1;
  racine["pieces"] = commun::JsonOrdonne::array();
  for (const auto& p : pieces) racine["pieces"].push_back(adapters::en_json(p));
  // Encoding the pieces just read must give the file back exactly, with its final newline. The
  // blank added earlier is gone, so the payment rewrote the whole text and did not patch it.
  EXPECT_EQ(octets_du_registre(), commun::ecrire_json(racine, {false, true, 1}) + "\n");

  // Removed: an empty ledger; malformed: the tool's error, as ever.
  fs::remove(chemin);
  EXPECT_NE(appeler({{"action", "status"}}).contenu.find("Aucune pièce au registre"), std::string::npos);
  tests::ecrire_fichier(chemin, ecrit.substr(0, ecrit.size() / 2));
  // Half a ledger is not valid JSON, and the call throws instead of returning a refusal, so it
  // cannot be mistaken for an empty ledger.
  EXPECT_THROW(outil_->executer({{"action", "status"}}, contexte_), std::runtime_error);
}

// Letters no deflate squeezes far: a workbook of them stays a sound archive.
std::string lettres_melangees(std::size_t n) {
  std::string t(n, 'a');
  // A fixed seed gives the same text on every run, so the size of the workbook does not vary.
  std::uint32_t graine = 12345;
  for (char& c : t) {
    // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. The letter is taken
    // from the upper half because the low bits of such a generator repeat after short cycles.
    graine = graine * 1103515245u + 12345u;
    c = static_cast<char>('a' + (graine >> 16) % 26);
  }
  return t;
}

TEST_F(OutilDeSuivi, une_balance_au_dela_de_la_borne_des_tableaux_est_refusee_et_rien_n_en_est_importe) {
  ASSERT_TRUE(enregistrer({{"client", client()}, {"lines", {ligne(1, 10)}}}).ok);
  const std::string avant = octets_du_registre();
  const std::string titres = "Client;Facture;Echeance;Reste\n";
  const std::string rangee = "Durand;I-1;2026-04-01;100\n";

  // A report the system gives the size of, one byte past the bound.
  const fs::path grosse = dossier_.chemin() / "balance-complete.csv";
  tests::ecrire_fichier(grosse, titres + rangee);
  // Growing the file by resizing fills it with zero bytes, so no large text has to be built in
  // memory.
  fs::resize_file(grosse, knowledge::OCTETS_DE_TABLEAU_MAX + 1);
  // A device, which has no size and no end.
  const fs::path zero = dossier_.chemin() / "zero.csv";
  // The link gives the device a `.csv` name, so it passes as a supported format. Its size says
  // nothing, so the reader has to count what it reads and stop at the bound.
  fs::create_symlink("/dev/zero", zero);
  // A small workbook whose rows, each an invoice, repeat one long shared
  // string until their text is past the bound.
  const fs::path classeur = dossier_.chemin() / "balance.xlsx";
  soutien::FeuilleXlsx feuille{"Balance",
                               {{soutien::CelluleXlsx::texte("Client"), soutien::CelluleXlsx::texte("Facture"),
                                 soutien::CelluleXlsx::texte("Echeance"), soutien::CelluleXlsx::texte("Reste"),
                                 soutien::CelluleXlsx::texte("Note")}}};
  const std::size_t note = 1u << 20;
  // With the bound of 20 Mio named in the message and notes of 1 Mio, `i` runs from 0 to 20: 21
  // rows, just past it. Their note cells all point to shared string 0, so the text is stored only
  // once.
  for (std::size_t i = 0; i * note <= knowledge::OCTETS_DE_TABLEAU_MAX; ++i)
    feuille.rangees.push_back({soutien::CelluleXlsx::texte("Durand"),
                               soutien::CelluleXlsx::texte("X-" + std::to_string(i)),
                               soutien::CelluleXlsx::texte("2026-04-01"), soutien::CelluleXlsx::nombre("100"),
                               soutien::CelluleXlsx{"s", "0"}});
  soutien::ecrire_xlsx(classeur, {feuille}, {lettres_melangees(note)});
  // Confirms that the file itself is under the bound; otherwise its size alone could explain the
  // refusal, and the expanded text would go untested.
  ASSERT_LT(fs::file_size(classeur), knowledge::OCTETS_DE_TABLEAU_MAX);

  for (const fs::path& chemin : {grosse, zero, classeur}) {
    const auto r = appeler({{"action", "import"}, {"path", chemin.string()}});
    EXPECT_FALSE(r.ok) << chemin;
    EXPECT_EQ(r.contenu, "billing_ledger : balance illisible : « " + chemin.filename().string() +
                             " » dépasse 20 Mio : rien n'est importé ; demande à l'utilisateur une balance plus "
                             "courte (les factures ouvertes seulement, ou une seule période)");
    // The workbook's rows are well-formed invoices, so importing those read before the bound would
    // show up here.
    EXPECT_EQ(octets_du_registre(), avant) << chemin;
  }

  // Within the bound, the report is imported as ever.
  const fs::path courte = dossier_.chemin() / "balance-courte.csv";
  tests::ecrire_fichier(courte, titres + rangee);
  const auto importee = appeler({{"action", "import"}, {"path", courte.string()}});
  ASSERT_TRUE(importee.ok) << importee.contenu;
  EXPECT_TRUE(importee.contenu.starts_with("1 facture(s) importée(s), 0 mise(s) à jour ;")) << importee.contenu;
  const auto pieces = registre();
  // The invoice recorded at the start and the imported one, which keeps its own number `I-1` and
  // takes none from the tool's series.
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[1].numero, "I-1");
  EXPECT_TRUE(pieces[1].importee);
}

TEST_F(OutilDeSuivi, le_nom_du_pdf_ne_garde_du_client_que_ce_qu_un_nom_de_fichier_peut_porter) {
  const fs::path dossier = "/docs/Facturation";
  domain::Piece piece{.numero = "F-2026-0001", .genre = domain::Genre::invoice, .client = {.nom = "A/B Bâtiment"}};
  // The slash is dropped and not replaced, while the accent and the space stay. Nothing is written
  // here: the function only computes a path.
  EXPECT_EQ(chemin_du_pdf(dossier, piece), dossier / "Facture F-2026-0001 - AB Bâtiment.pdf");
  piece.client.nom = "<>?*";
  // When no character of the name survives, the ` - ` separator goes with it.
  EXPECT_EQ(chemin_du_pdf(dossier, piece), dossier / "Facture F-2026-0001.pdf");
  piece.client.nom = std::string(70, 'x') + "  ";
  // The name is cut to 60 characters: 70 letters followed by spaces leave 60 letters.
  EXPECT_EQ(chemin_du_pdf(dossier, piece), dossier / ("Facture F-2026-0001 - " + std::string(60, 'x') + ".pdf"));
}

TEST_F(OutilDeSuivi, huit_fils_qui_enregistrent_ensemble_prennent_huit_numeros_qui_se_suivent) {
  std::vector<std::unique_ptr<SuiviDeFacturation>> outils;
  // One tool per thread, so no state inside a single tool can keep the numbers apart. What they
  // have in common is the folder, and the lock has to work at that level.
  for (int i = 0; i < 8; ++i) outils.push_back(nouvel_outil());
  std::vector<std::thread> fils;
  // Sized before the threads start: each one writes only its own slot and the vector never moves.
  std::vector<kernel::ResultatOutil> resultats(8);
  for (int i = 0; i < 8; ++i)
    fils.emplace_back([&, i] {
      // Calls `executer` on the thread's own tool, because `appeler` would send all eight through
      // `outil_`.
      resultats[static_cast<std::size_t>(i)] = outils[static_cast<std::size_t>(i)]->executer(
          Json{{"action", "record"}, {"document", {{"client", client()}, {"lines", {ligne(1, 10 + i)}}}}}, contexte_);
    });
  // The results and the ledger may be read only after all the threads have ended.
  for (auto& f : fils) f.join();
  for (const auto& r : resultats) EXPECT_TRUE(r.ok) << r.contenu;
  const auto pieces = registre();
  ASSERT_EQ(pieces.size(), 8u);
  // The order in which threads get their numbers is not fixed, so sets are compared. A number
  // given twice would collapse in the set and leave fewer than eight, and a gap would bring in one
  // that is not expected.
  std::set<std::string> numeros;
  for (const auto& p : pieces) numeros.insert(p.numero);
  std::set<std::string> attendus;
  for (int i = 1; i <= 8; ++i) attendus.insert("F-2026-000" + std::to_string(i));
  EXPECT_EQ(numeros, attendus);
}

}  // namespace
}  // namespace orvalin::billing::application
