/*
 * Serves the billing ledger tool, one action per call. A call reads the settings if its action
 * builds on them, takes the ledger lock, reads the ledger, then records a document or a payment,
 * saves settings, imports a balance, or reports the day's state or reminders. An action that
 * changes the ledger writes a whole new copy before it replies. Demands the user can correct end
 * as refusals, while other read or write failures leave as exceptions. The argument models check
 * single fields; rules that span several fields are checked in the handlers.
 */
#include "billing/application/suivi_de_facturation.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <exception>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <tuple>

#include "billing/adapters/importation.hpp"
#include "billing/adapters/registre.hpp"
#include "billing/adapters/tableau.hpp"
#include "billing/application/composition.hpp"
#include "billing/application/relances.hpp"
#include "billing/domain/relances.hpp"
#include "billing/domain/suivi.hpp"

namespace orvalin::billing::application {

namespace fs = std::filesystem;
using commun::Json;
using commun::JsonOrdonne;
using domain::Decimal;
using domain::Genre;
using domain::Jour;
using domain::Piece;
using domain::Reglages;
using domain::rogne;

namespace {

// A failure the tool does not refuse on its own (a ledger that does not read,
// a write that fails): the engine reports it as the tool's error.
template <typename T>
T ou_echec(commun::Resultat<T> resultat) {
  // Only the message survives in the exception. A caller that must tell one error code from
  // another has to test it before calling this.
  if (!resultat) throw std::runtime_error(resultat.erreur().message);
  return std::move(resultat).valeur();
}
// A success without a value has nothing to return, hence a separate overload.
void ou_echec(commun::Resultat<void> resultat) {
  if (!resultat) throw std::runtime_error(resultat.erreur().message);
}

constexpr std::string_view NOM = "billing_ledger";
constexpr std::string_view PREFIXE = "billing_ledger : ";

const std::string DESCRIPTION =
    "The billing ledger. record: numbers and records a quote, an invoice or a credit note (you give the client and "
    "the lines, or the number of an accepted quote to invoice, or of the invoice a credit note cancels); the code "
    "computes every amount, VAT and legal mention and returns the document's title and blocks: lay them out with "
    "create_document exactly as returned. status: state of every document today (paid, partly paid, due, overdue "
    "by N days, late-payment penalties and the 40 € fixed indemnity owed) plus the tracking spreadsheet; write "
    "payment reminders with these figures as returned. record_payment: records a payment received on an invoice. "
    "settings: saves the invoicing settings the user states. import: brings invoices issued elsewhere into the "
    "ledger from a CSV or XLSX aged receivables report (path). chase: who owes money today: each client's payment "
    "score over 12 months, the tone it calls for, one reminder per client grouping its overdue invoices, clients "
    "possibly paid set aside; show the summary table first, then each draft in full; nothing is sent. A price, a "
    "client detail or a VAT rate never comes from you: ask the user.";

// Put ahead of the status reply when no settings have been read, so the model asks for them before
// the first document.
constexpr std::string_view AUCUN_REGLAGE_LU =
    "Réglages de facturation : aucun réglage enregistré. Avant la première pièce, enregistre avec l'action settings "
    "ce que l'utilisateur a dit (identité si le Profil est vide, capital, RCS ou RM, numéro de TVA ou franchise de "
    "TVA, délai de paiement) ; ils sont inutiles pour importer une balance ou relancer (actions import et chase).";

// A plain minimum of 0 would let zero through. The check returns nothing to accept a value and a
// message to reject it.
kernel::Verification strictement_positif() {
  return [](const Json& valeur) -> std::optional<std::string> {
    if (valeur.is_number() && valeur.get<double>() > 0) return std::nullopt;
    return "doit être supérieur à 0";
  };
}

// `professional` has no default, so the caller has to decide it: it governs the SIREN cell and the
// fixed-indemnity sentence on the document. Missing texts become empty strings, which the document
// shows as missing or leaves out.
kernel::Modele modele_client() {
  return kernel::modele("ArgsClient")
      .champ("name", kernel::texte().min(1).description("Client name (company name, or first and last name)."))
      .champ("address", kernel::texte().optionnel("").description("Client billing address, as given by the user."))
      .champ("siren", kernel::texte().optionnel("").description(
                          "SIREN of a business client, as given by the user; empty if unknown."))
      .champ("vat_number",
             kernel::texte().optionnel("").description("Intra-EU VAT number of a business client, if given."))
      .champ("professional",
             kernel::booleen().description("true for a business client, false for a private individual."));
}

// `vat_rate` is optional without a default, so that an absent rate, which takes the settings'
// default, stays distinct from a stated rate of 0.
kernel::Modele modele_ligne() {
  return kernel::modele("ArgsLigne")
      .champ("description",
             kernel::texte().min(1).description("What is sold: nature, reference, as given by the user."))
      .champ("quantity", kernel::nombre().verifie(strictement_positif()))
      .champ("unit", kernel::texte().optionnel("").description("Unit: hour, day, piece, flat fee…"))
      .champ("unit_price",
             kernel::nombre().min(0.0).description("Unit price excluding VAT, as given by the user. Never invented."))
      .champ("vat_rate", kernel::nombre().min(0.0).max(100.0).optionnel().description(
                             "VAT rate in %, e.g. 20, 10, 5.5; empty: the default rate."));
}

// Client and lines are optional here because a quote or a cancelled invoice can supply them;
// piece_demandee refuses when neither source does.
kernel::Modele modele_piece() {
  return kernel::modele("ArgsPiece")
      .champ("kind", kernel::enumere({"invoice", "quote", "credit_note"})
                         .optionnel("invoice")
                         .description("invoice, quote, or credit_note (cancels an issued invoice)."))
      .champ("client", kernel::objet(modele_client()).optionnel().description(
                           "Required unless from_quote or invoice is given."))
      .champ("lines", kernel::liste(kernel::objet(modele_ligne())).max(200).optionnel(Json::array()))
      .champ("object", kernel::texte().optionnel("").description("Short subject of the document."))
      .champ("nature", kernel::enumere({"services", "goods", "both"}).optionnel("services"))
      .champ("service_date", kernel::texte().optionnel("").description(
                                 "Date of the sale or service (YYYY-MM-DD); empty: today."))
      .champ("purchase_order",
             kernel::texte().optionnel("").description("Client purchase order number, if any."))
      .champ("delivery_address",
             kernel::texte().optionnel("").description("Delivery address if different from the client's."))
      .champ("from_quote", kernel::texte().optionnel("").description(
                               "Number of an accepted quote to invoice (D-YYYY-NNNN)."))
      .champ("invoice",
             kernel::texte().optionnel("").description("credit_note only: number of the invoice it cancels."));
}

// No member has a default, so `present` tells a value the user gave from one left alone. Adding a
// default would make every call overwrite that saved setting.
kernel::Modele modele_reglages() {
  return kernel::modele("ArgsReglages")
      .description("Give only what the user stated; an absent member keeps its saved value.")
      .champ("company_name", kernel::texte().optionnel().description("The user's business name (if not in the profile)."))
      .champ("legal_form", kernel::texte().optionnel().description("Legal form: SARL, SAS, EI, micro-entreprise…"))
      .champ("address", kernel::texte().optionnel().description("The user's business address."))
      .champ("siret", kernel::texte().optionnel())
      .champ("capital", kernel::texte().optionnel().description("Share capital, e.g. '5 000 €'."))
      .champ("rcs", kernel::texte().optionnel().description("Trade or craft register, e.g. 'RCS Rennes 852 345 678'."))
      .champ("vat_number", kernel::texte().optionnel().description("The company's intra-EU VAT number."))
      .champ("iban", kernel::texte().optionnel())
      .champ("insurance", kernel::texte().optionnel().description("Professional insurance: insurer, coverage area."))
      .champ("payment_days",
             kernel::entier().min(0).max(60).optionnel().description("Payment term in days (default 30)."))
      .champ("penalty_rate",
             kernel::nombre().min(0.0).max(100.0).optionnel().description("Agreed late-payment rate, % a year."))
      .champ("early_payment_discount",
             kernel::texte().optionnel().description("Early-payment discount terms, or 'néant'."))
      .champ("vat_exempt", kernel::booleen().optionnel().description("VAT franchise (art. 293 B of the CGI)."))
      .champ("vat_on_debits", kernel::booleen().optionnel().description("Option to pay VAT on debits."))
      .champ("default_vat_rate", kernel::nombre().min(0.0).max(100.0).optionnel())
      .champ("quote_validity_days", kernel::entier().min(1).max(365).optionnel());
}

// Today in the machine's time zone. `tm_year` counts from 1900 and `tm_mon` from 0, so 126 and 0
// mean January 2026. `localtime_r` fills a local struct instead of one shared between threads.
Jour jour_local() {
  const std::time_t maintenant = std::time(nullptr);
  std::tm local{};
  localtime_r(&maintenant, &local);
  return std::chrono::year{local.tm_year + 1900} / std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)} /
         std::chrono::day{static_cast<unsigned>(local.tm_mday)};
}

// A refusal of this tool: nothing was written.
struct Refus {
  // Sent back to the caller as written; it is thrown by the helpers below and caught at the end of
  // executer_avec, so it must be raised inside that `try`.
  std::string raison;
};

// An empty text means today; a text that does not parse is refused rather than replaced by today.
Jour date_demandee(const std::string& texte, Jour aujourd_hui) {
  if (texte.empty()) return aujourd_hui;
  const auto jour = adapters::jour_iso(texte);
  if (!jour) throw Refus{"date illisible « " + texte + " » : écris-la AAAA-MM-JJ"};
  return *jour;
}

// Refuses a number that cannot be read as a decimal, quoting it in the reason.
Decimal decimal_de(const Json& valeur) {
  const auto lu = Decimal::du_json(valeur);
  if (!lu) throw Refus{"nombre illisible : " + valeur.dump()};
  return *lu;
}

std::vector<domain::Ligne> lignes_demandees(const std::vector<kernel::Arguments>& lignes, const Reglages& reglages) {
  std::vector<domain::Ligne> sortie;
  for (const auto& l : lignes) {
    domain::Ligne ligne{.description = rogne(l.texte("description")),
                        .quantite = decimal_de(l.json("quantity")),
                        .prix_unitaire = decimal_de(l.json("unit_price")),
                        .taux_tva = reglages.taux_tva_par_defaut,
                        .unite = rogne(l.texte("unit"))};
    // The franchise comes before anything the line says: a stated rate of 20 is recorded as 0.
    // Otherwise the line's own rate wins over the default.
    if (reglages.franchise_tva)
      ligne.taux_tva = Decimal(0);
    else if (l.present("vat_rate"))
      ligne.taux_tva = decimal_de(l.json("vat_rate"));
    sortie.push_back(std::move(ligne));
  }
  return sortie;
}

// The pointer aims into the vector given, so it holds only while that vector is neither changed
// nor destroyed. Null means no document has that number.
const Piece* premiere(const std::vector<Piece>& pieces, const std::string& numero) {
  for (const auto& p : pieces)
    if (p.numero == numero) return &p;
  return nullptr;
}

// Covers documents of every kind; the numbering picks out of the list what it needs.
std::vector<std::string> numeros(const std::vector<Piece>& pieces) {
  std::vector<std::string> sortie;
  for (const auto& p : pieces) sortie.push_back(p.numero);
  return sortie;
}

// The document a `record` call asks for, numbered, not yet in the ledger.
Piece piece_demandee(const kernel::Arguments& demande, const std::vector<Piece>& pieces, const Reglages& reglages,
                     Jour aujourd_hui) {
  // The dereference relies on the argument model, which limits `kind` to its three listed codes.
  Genre genre = *domain::genre_du_code(demande.texte("kind"));
  std::string devis = rogne(demande.texte("from_quote"));
  std::string objet = rogne(demande.texte("object"));
  const auto lignes = demande.objets("lines");
  // A quote number decides the kind: the result is an invoice whatever `kind` says.
  if (!devis.empty()) genre = Genre::invoice;
  // Reads `kind` from the demand, since `genre` has just been forced to invoice. The quote must be
  // absent from the ledger and lines must be given; otherwise the number is looked up below and
  // refused if unknown.
  if (!devis.empty() && premiere(pieces, devis) == nullptr && demande.texte("kind") == "invoice" && !lignes.empty()) {
    // A quote made elsewhere: a new invoice that names it.
    if (objet.empty()) objet = "Devis n° " + devis + " accepté";
    // Emptying it sends the demand to the last branch, where client and lines come from the call.
    devis.clear();
  }
  const int annee = static_cast<int>(aujourd_hui.year());
  Piece piece;
  if (!devis.empty()) {
    const Piece* source = premiere(pieces, devis);
    // Finding the number is not enough: an invoice number given as a quote is refused as well.
    if (source == nullptr || source->genre != Genre::quote)
      throw Refus{"aucun devis " + devis +
                  " au registre : pour un devis fait ailleurs, reprends ses lignes telles qu'écrites (lines) et "
                  "cite-le dans object"};
    // A quote is invoiced once; the refusal names the invoice that already exists.
    if (const auto facture = domain::facturant(pieces, source->numero))
      throw Refus{"le devis " + source->numero + " est déjà facturé (" + facture->numero + ")"};
    // Client, lines and VAT regime come from the quote as recorded, so a later change of settings
    // does not alter what was accepted. Lines sent along with a known quote are not used.
    piece = Piece{.numero = domain::prochain_numero(Genre::invoice, annee, numeros(pieces)),
                  .genre = Genre::invoice,
                  .jour = aujourd_hui,
                  .client = source->client,
                  .lignes = source->lignes,
                  .objet = source->objet,
                  .nature = source->nature,
                  .bon_de_commande = source->bon_de_commande,
                  .adresse_livraison = source->adresse_livraison,
                  .devis = source->numero,
                  .franchise_tva = source->franchise_tva};
  } else if (genre == Genre::credit_note) {
    const std::string numero = rogne(demande.texte("invoice"));
    const Piece* facture = premiere(pieces, numero);
    if (facture == nullptr || facture->genre != Genre::invoice)
      throw Refus{"aucune facture « " + numero + " » au registre : un avoir annule une facture émise"};
    // An imported invoice was numbered by other software, so its credit note is refused here.
    if (facture->importee)
      throw Refus{facture->numero + " a été émise ailleurs : son avoir se fait dans le logiciel qui l'a émise"};
    // Starts from a full copy so the credit note keeps the invoice's client, lines and VAT regime,
    // then resets what belongs to the invoice alone.
    piece = *facture;
    piece.numero = domain::prochain_numero(Genre::credit_note, annee, numeros(pieces));
    piece.genre = Genre::credit_note;
    piece.jour = aujourd_hui;
    piece.facture = facture->numero;
    // Otherwise the credit note would also show the invoice's accepted quote among its references.
    piece.devis.clear();
    piece.echeance.reset();
    // The payments stay on the invoice; kept here, they would be counted on both documents.
    piece.paiements.clear();
    // Given lines replace the copied ones, which allows a credit note for part of the invoice.
    // Without them it repeats every line.
    if (!lignes.empty()) piece.lignes = lignes_demandees(lignes, reglages);
  } else {
    if (!demande.present("client")) throw Refus{"client manquant : demande-le à l'utilisateur"};
    if (lignes.empty())
      throw Refus{"aucune ligne : demande à l'utilisateur ce qui est vendu, en quelle quantité, à quel prix"};
    const auto client = demande.objet("client");
    // The VAT regime of the day is stored on the document itself, which the totals and mentions
    // then read, so changing the setting later leaves issued documents as they are.
    piece = Piece{.numero = domain::prochain_numero(genre, annee, numeros(pieces)),
                  .genre = genre,
                  .jour = aujourd_hui,
                  .client = {.nom = rogne(client.texte("name")),
                             .adresse = rogne(client.texte("address")),
                             .siren = rogne(client.texte("siren")),
                             .tva = rogne(client.texte("vat_number")),
                             .professionnel = client.booleen("professional")},
                  .lignes = lignes_demandees(lignes, reglages),
                  .franchise_tva = reglages.franchise_tva};
  }
  // From here on, values of the call override the copied ones, and an empty text keeps what the
  // quote or the invoice had.
  if (!objet.empty()) piece.objet = objet;
  const auto nature = *domain::nature_du_code(demande.texte("nature"));
  // "services" is also the default, so it may mean that nothing was said. An invoice made from a
  // goods quote therefore stays "goods" unless the call names another nature.
  if (!(piece.genre == Genre::invoice && !piece.devis.empty() && nature == domain::Nature::services))
    piece.nature = nature;
  if (const auto bon = rogne(demande.texte("purchase_order")); !bon.empty()) piece.bon_de_commande = bon;
  if (const auto adresse = rogne(demande.texte("delivery_address")); !adresse.empty()) piece.adresse_livraison = adresse;
  // Set for invoices alone: the service date falls back to today, and the due date is counted from
  // today with the settings' payment term.
  if (piece.genre == Genre::invoice) {
    piece.date_prestation = date_demandee(demande.texte("service_date"), aujourd_hui);
    piece.echeance = domain::echeance(aujourd_hui, reglages.delai_paiement_jours);
  }
  return piece;
}

// The reply to `record`: what was recorded, the totals, the missing mentions, then the PDF path
// and the JSON to hand to create_document. The amounts come from the same `totaux` as the blocks,
// so text and document agree.
std::string resume_de_la_piece(const Piece& piece, const std::vector<std::string>& manquantes, const fs::path& pdf,
                               const Json& composition) {
  const auto totaux = piece.totaux();
  std::string texte = std::string(domain::libelle_du_genre(piece.genre)) + " " + piece.numero + " du " +
                      domain::date_fr(piece.jour) + " pour " + piece.client.nom + ", enregistré au registre.\n";
  texte += "Total HT " + domain::euros(totaux.ht) + " ; ";
  for (const auto& t : totaux.tva_par_taux)
    texte += "TVA " + domain::pourcent(t.taux) + " % " + domain::euros(t.tva) + " ; ";
  texte += "TVA totale " + domain::euros(totaux.tva) + " ; total TTC " + domain::euros(totaux.ttc) +
           " (calculés par le code : à recopier tels quels).\n";
  if (piece.echeance) texte += "Échéance : " + domain::date_fr(*piece.echeance) + ".\n";
  if (!manquantes.empty()) {
    std::string noms;
    for (const auto& m : manquantes) noms += (noms.empty() ? "" : ", ") + m;
    texte += "Mentions manquantes, écrites « manquant : à renseigner avant envoi » : " + noms +
             " ; demande-les à l'utilisateur et enregistre-les (action settings) pour les pièces suivantes.\n";
  }
  texte += std::string(DEBUT_DES_BLOCS) + " : path « " + pdf.string() +
           " », title et blocks ci-dessous, recopiés tels quels (tu peux ajouter le modèle, le logo ou la mise en "
           "page de l'utilisateur ; ne change ni un chiffre ni une mention) :\n";
  // The title first, then the blocks, as create_document takes them.
  JsonOrdonne ordonnee = JsonOrdonne::object();
  // Passing through text converts between the two JSON types. Keys keep their insertion order in
  // the new object, so `title` has to be set before `blocks`.
  ordonnee["title"] = JsonOrdonne::parse(composition.at("title").dump());
  ordonnee["blocks"] = JsonOrdonne::parse(composition.at("blocks").dump());
  texte += commun::ecrire_json(ordonnee, commun::FormeJson::lisible());
  return texte;
}

// One status line. Balance, due date and delay are added only when they apply, so a settled
// document ends after its status and any due date.
std::string ligne_d_etat(const domain::Etat& etat) {
  const Piece& p = *etat.piece;
  std::string libelle(domain::libelle_du_genre(p.genre));
  // Goes through unsigned char because `tolower` is undefined for negative values, which the bytes
  // of accented letters can be.
  std::transform(libelle.begin(), libelle.end(), libelle.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::string texte = p.numero + " (" + libelle + ", " + domain::date_fr(p.jour) + ", " + p.client.nom + ", TTC " +
                      domain::euros(etat.ttc) + (p.importee ? ", importée" : "") + ") : " + etat.statut;
  if (etat.reste > Decimal(0)) texte += " ; reste dû " + domain::euros(etat.reste);
  if (p.echeance) texte += " ; échéance " + domain::date_fr(*p.echeance);
  if (etat.jours_de_retard > 0) {
    texte += " ; " + std::to_string(etat.jours_de_retard) + " jours de retard";
    // Penalties without a known rate are announced as to be confirmed, so the delay does not pass
    // for one without charges.
    texte += etat.penalites ? " ; pénalités dues ce jour " + domain::euros(*etat.penalites)
                            : std::string(" ; pénalités : taux à confirmer");
    if (etat.indemnite > 0) texte += " ; indemnité forfaitaire " + domain::euros(Decimal(etat.indemnite));
  }
  return texte;
}

// The summary of `status`: a heading with the number of documents, the total still due and the
// number overdue, then one line per document. An empty ledger still names the workbook, which is
// written all the same.
std::string resume_du_suivi(const std::vector<domain::Etat>& etats, Jour jour, const fs::path& tableau) {
  if (etats.empty())
    return "Aucune pièce au registre ce " + domain::date_fr(jour) + ". Tableau : " + tableau.string() + ".";
  Decimal restes;
  int en_retard = 0;
  for (const auto& e : etats) {
    restes += e.reste;
    if (e.jours_de_retard > 0) ++en_retard;
  }
  std::string texte = "État au " + domain::date_fr(jour) + " : " + std::to_string(etats.size()) +
                      " pièce(s) ; reste dû total " + domain::euros(restes) + " ; " + std::to_string(en_retard) +
                      " facture(s) en retard (montants calculés par le code : à recopier tels quels).";
  for (const auto& e : etats) texte += "\n- " + ligne_d_etat(e);
  texte += "\nTableau de suivi : " + tableau.string() + ".";
  return texte;
}

// `cle` set to `valeur`: in its place when the file holds it, else at the end.
void poser(adapters::ReglagesAEcrire& table, const std::string& cle, adapters::ValeurDeReglage valeur) {
  // Replacing in place keeps the order of the user's file; only a new key goes to the end.
  for (auto& [c, v] : table)
    if (c == cle) {
      v = std::move(valeur);
      return;
    }
  table.emplace_back(cle, std::move(valeur));
}

// A settings value as the text shown back to the user: booleans True or False,
// texts without quotes.
std::string valeur_montree(const adapters::ValeurDeReglage& valeur) {
  // Each `get_if` gives null when the value holds another type. The last line assumes that plain
  // text is all that remains, and `std::get` throws if a new type is added without a branch above.
  if (const auto* b = std::get_if<bool>(&valeur)) return *b ? "True" : "False";
  if (const auto* n = std::get_if<std::int64_t>(&valeur)) return std::to_string(*n);
  if (const auto* d = std::get_if<Decimal>(&valeur)) return d->texte();
  if (const auto* t = std::get_if<adapters::ValeurToml>(&valeur)) return t->texte;
  return std::get<std::string>(valeur);
}

}  // namespace

// Built once, on the first call, and shared by reference afterwards. Only `action` has a working
// default; what each action requires is checked when it runs.
const kernel::Modele& args_suivi() {
  static const kernel::Modele modele =
      kernel::modele("ArgsSuivi")
          .champ("action",
                 kernel::enumere({"record", "status", "record_payment", "settings", "import", "chase"})
                     .optionnel("status")
                     .description("record: numbers and records a quote, an invoice or a credit note, and returns its "
                                  "content to lay out with create_document; status: state of every document today "
                                  "and the tracking spreadsheet; record_payment: a payment; settings: saves the "
                                  "invoicing settings the user states (legal mentions, payment terms)."))
          .champ("document", kernel::objet(modele_piece()).optionnel().description("record only."))
          .champ("settings", kernel::objet(modele_reglages()).optionnel().description("settings only."))
          .champ("number", kernel::texte().optionnel("").description("record_payment: invoice number (F-YYYY-NNNN)."))
          .champ("amount", kernel::nombre().verifie(strictement_positif()).optionnel().description(
                               "record_payment: amount received, incl. VAT."))
          .champ("date", kernel::texte().optionnel("").description(
                             "record_payment: date received (YYYY-MM-DD); empty: today."))
          .champ("path", kernel::texte().optionnel("").description(
                             "import: absolute path of the CSV or XLSX aged receivables or invoice list."));
  return modele;
}

// A profile that is not an object, or has no identity object, counts as empty, and a member that
// is not text reads as an empty string.
domain::Emetteur emetteur_du_profil(const Json& profil, const std::optional<Reglages>& reglages) {
  const Json identite = profil.is_object() && profil.contains("identite") && profil["identite"].is_object()
                            ? profil["identite"]
                            : Json::object();
  const auto champ = [&](const char* nom) {
    return identite.contains(nom) && identite[nom].is_string() ? rogne(identite[nom].get<std::string>())
                                                                : std::string();
  };
  // The source is chosen as a whole, by the company name: a profile with a name but no SIRET keeps
  // the SIRET empty even if the settings hold one. Mixing both could print the number of another
  // firm.
  if (reglages && champ("raison_sociale").empty())
    return {rogne(reglages->raison_sociale), rogne(reglages->forme_juridique), rogne(reglages->adresse),
            rogne(reglages->siret)};
  return {champ("raison_sociale"), champ("forme_juridique"), champ("adresse"), champ("siret")};
}

// Gives "<kind> <number> - <client>.pdf" in the folder; the client part falls away when nothing of
// the name is left.
fs::path chemin_du_pdf(const fs::path& dossier, const Piece& piece) {
  std::string nom;
  for (const char c : piece.client.nom) {
    const auto u = static_cast<unsigned char>(c);
    // Drops control characters and those Windows forbids in file names; the two slashes would also
    // create folders. Bytes of accented letters are above 0x20 and stay.
    if (u < 0x20 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) continue;
    nom += c;
  }
  nom = rogne(nom);
  nom = commun::tronquer_utf8(nom, 60);
  // Trimmed again because the cut may fall just after a space.
  nom = rogne(nom);
  std::string fichier = std::string(domain::libelle_du_genre(piece.genre)) + " " + piece.numero;
  if (!nom.empty()) fichier += " - " + nom;
  return dossier / (fichier + ".pdf");
}

// Returns the reason a French VAT number is refused, or nothing when there is no objection. The
// SIRET may be empty, in which case the form alone is checked.
std::optional<std::string> tva_mal_formee(std::string_view numero, std::string_view siret) {
  std::string compact;
  for (const char c : numero) {
    // Separators are skipped and letters raised, so "fr 40 123 456 789" is compared as
    // "FR40123456789".
    if (c == ' ' || c == '.' || c == '-' || c == '\t') continue;
    compact += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // Numbers that do not start with FR are accepted without a check, as their form depends on the
  // country.
  if (compact.rfind("FR", 0) != 0) return std::nullopt;
  const std::string siren = domain::siren_du_siret(siret);
  // Thirteen is FR, two characters and nine digits. The length is tested first, since the iterator
  // steps after it would leave a shorter text.
  const bool forme = compact.size() == 13 &&
                     std::all_of(compact.begin() + 2, compact.begin() + 4,
                                 [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }) &&
                     std::all_of(compact.begin() + 4, compact.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!forme)
    return "le numéro de TVA « " + std::string(numero) +
           " » n'a pas la forme FR + 2 caractères + SIREN (9 chiffres) : recopie-le tel que l'utilisateur l'a écrit" +
           (siren.empty() ? std::string() : " (SIREN du SIRET : " + siren + ")");
  // What follows the first four characters must equal the SIREN held in the SIRET.
  if (!siren.empty() && compact.substr(4) != siren)
    return "le numéro de TVA « " + std::string(numero) + " » ne porte pas le SIREN du SIRET (" + siren +
           ") : vérifie-le avec l'utilisateur";
  return std::nullopt;
}

// An empty clock function falls back to the local date. The callables are kept and called on each
// run, so a changed profile is seen without rebuilding the tool.
SuiviDeFacturation::SuiviDeFacturation(LireProfil lire_profil, PiecesDuProfil pieces_du_profil,
                                       DossierDuRegistre dossier_du_registre, fs::path dossier, Aujourdhui aujourd_hui)
    : OutilGenerique(std::string(NOM), DESCRIPTION, kernel::Effet::ECRITURE, args_suivi()),
      lire_profil_(std::move(lire_profil)),
      pieces_du_profil_(std::move(pieces_du_profil)),
      dossier_du_registre_(std::move(dossier_du_registre)),
      dossier_(std::move(dossier)),
      aujourd_hui_(aujourd_hui ? std::move(aujourd_hui) : Aujourdhui(jour_local)) {}

// The one place that builds this path, so the target declared beforehand and the file written are
// the same.
fs::path SuiviDeFacturation::tableau() const { return dossier_ / SOUS_DOSSIER / adapters::TABLEAU; }

// The workbook is declared as a write target for every action, and an import adds the file it will
// read.
std::vector<kernel::Cible> SuiviDeFacturation::cibles_avec(const kernel::Arguments& arguments) const {
  std::vector<kernel::Cible> cibles{{tableau().string(), kernel::Niveau::ECRITURE}};
  if (arguments.texte("action") == "import" && !arguments.texte("path").empty())
    cibles.push_back({arguments.texte("path"), kernel::Niveau::LECTURE});
  return cibles;
}

// Runs one action. Settings are read before the lock is taken; everything that touches the ledger
// happens under it. Each branch returns its own result, and `status` and `chase` share the code at
// the end.
kernel::ResultatOutil SuiviDeFacturation::executer_avec(const kernel::Arguments& a, const kernel::ContexteOutil&) {
  const std::string action = a.texte("action");
  const adapters::Registre registre(dossier_du_registre_);
  std::vector<adapters::FichierDuProfil> fichiers;
  const Json pieces_du_profil = pieces_du_profil_();
  // Entries without a text name and a text path are skipped; `value` gives null for an absent key,
  // which fails the test without throwing.
  if (pieces_du_profil.is_array())
    for (const auto& f : pieces_du_profil)
      if (f.is_object() && f.value("name", Json()).is_string() && f.value("path", Json()).is_string())
        fichiers.push_back({f["name"].get<std::string>(), f["path"].get<std::string>()});
  const auto refus = [this](const std::string& raison) { return echec(raison); };
  // A settings file that does not read stops every action built on the
  // settings: with the defaults in its place a document would go out without
  // its mentions, and a `settings` call would write over the user's file.
  const auto reglages_illisibles = [&](const commun::Erreur& erreur) {
    return refus("rien n'est enregistré : " + erreur.message +
                 " ; le fichier reste tel quel : demande à l'utilisateur de le corriger, puis recommence");
  };
  Reglages reglages;
  // The other actions do not build on the settings, so a file that does not read does not prevent
  // noting a payment or importing a balance.
  if (action == "record" || action == "status" || action == "chase") {
    auto lus = adapters::lire_reglages(fichiers, registre.reglages());
    if (!lus) {
      // Only an unreadable settings file is a refusal the user can act on; any other error code is
      // thrown.
      if (lus.erreur().code != adapters::REGLAGES_ILLISIBLES) ou_echec(std::move(lus));
      return reglages_illisibles(lus.erreur());
    }
    reglages = std::move(lus).valeur();
  }
  // Taken once, so numbering, dates and delays of one call agree even if midnight passes
  // meanwhile.
  const Jour aujourd_hui = aujourd_hui_();

  try {
    // Held from the reading to the writing: otherwise two calls could draw the same number, or one
    // could write over the payment the other had just added.
    std::unique_lock verrou(adapters::VERROU);
    // The ledger as the process keeps it, shared: an action that changes it
    // changes a copy.
    const auto lues = ou_echec(registre.lire_partage());
    // A reference into the shared ledger, kept alive by `lues`; it is read here and not modified.
    const std::vector<Piece>& pieces = *lues;

    if (action == "record") {
      if (!a.present("document")) return refus("record demande le document (document)");
      const Piece piece = piece_demandee(a.objet("document"), pieces, reglages, aujourd_hui);
      const auto emetteur = emetteur_du_profil(lire_profil_(), reglages);
      // Composed before the ledger is written, so a failure here leaves no recorded document
      // without its content.
      const Json composition = composition_de_la_piece(piece, emetteur, reglages);
      auto nouvelles = pieces;
      nouvelles.push_back(piece);
      ou_echec(registre.ecrire(nouvelles));
      // The ledger is saved, and the rest of the reply uses only this call's own values, so other
      // calls need not wait for it.
      verrou.unlock();
      const auto pdf = chemin_du_pdf(dossier_ / SOUS_DOSSIER, piece);
      const auto manquantes = mentions_manquantes(piece, emetteur, reglages);
      return kernel::ResultatOutil{
          .ok = true, .contenu = resume_de_la_piece(piece, manquantes, pdf, composition), .mutation = true};
    }

    if (action == "record_payment") {
      const std::string numero = a.texte("number");
      // Payments are added to a copy, so a refusal or a failed write leaves the shared ledger as
      // it was.
      std::vector<Piece> modifiees = pieces;
      auto it = std::find_if(modifiees.begin(), modifiees.end(), [&](const Piece& p) { return p.numero == numero; });
      if (it == modifiees.end() || it->genre != Genre::invoice)
        return refus("aucune facture « " + numero + " » au registre");
      if (!a.present("amount")) return refus("montant du paiement manquant");
      // Rounded before the comparison, so the amount checked is the amount recorded.
      const Decimal montant = domain::arrondi(decimal_de(a.json("amount")));
      const Decimal reste = domain::reste_du(modifiees, *it);
      // An equal amount passes and settles the invoice; one cent more is refused.
      if (montant > reste)
        return refus(domain::euros(montant) + " dépasse le reste dû de " + it->numero + " (" + domain::euros(reste) +
                     ")");
      const Jour jour = date_demandee(a.texte("date"), aujourd_hui);
      // Both bounds are inclusive: a payment dated today or on the invoice's own day is accepted.
      if (jour > aujourd_hui)
        return refus("date de paiement « " + a.texte("date") + " » après aujourd'hui (" +
                     domain::date_fr(aujourd_hui) + ") : un paiement se note une fois reçu");
      if (jour < it->jour)
        return refus("date de paiement « " + a.texte("date") + " » avant la facture " + it->numero + " du " +
                     domain::date_fr(it->jour));
      it->paiements.push_back({jour, montant});
      const Piece payee = *it;
      ou_echec(registre.ecrire(modifiees));
      // Computed again from the modified ledger, so the reply takes the new payment into account.
      const Decimal reste_apres = domain::reste_du(modifiees, payee);
      std::string texte = "Paiement de " + domain::euros(montant) + " enregistré le " + domain::date_fr(jour) +
                          " sur " + payee.numero + " ; ";
      texte += reste_apres > Decimal(0) ? "reste dû " + domain::euros(reste_apres) + "." : std::string("facture soldée.");
      return kernel::ResultatOutil{.ok = true, .contenu = std::move(texte), .mutation = true};
    }

    if (action == "settings") {
      if (!a.present("settings")) return refus("aucun réglage donné");
      const auto donnes = a.objet("settings");
      // Reads the saved file alone, because the table is written back whole: values drawn from
      // elsewhere would end up in the user's file.
      auto enregistres = adapters::reglages_enregistres(registre.reglages());
      if (!enregistres) return reglages_illisibles(enregistres.erreur());
      // Starting from the saved table keeps the keys this call does not mention.
      adapters::ReglagesAEcrire table = std::move(enregistres).valeur();
      bool un = false;
      for (const auto& [argument, cle] : CLES_DES_REGLAGES) {
        if (!donnes.present(argument)) continue;
        un = true;
        const Json& valeur = donnes.json(argument);
        adapters::ValeurDeReglage lu;
        // Whole numbers stay integers for the two day counts only. A rate of 12 arrives as an
        // integer too, but becomes a decimal like 12.5, so a rate has one type in the table.
        if (valeur.is_boolean())
          lu = valeur.get<bool>();
        else if (valeur.is_number_integer() && (argument == "payment_days" || argument == "quote_validity_days"))
          lu = valeur.get<std::int64_t>();
        else if (valeur.is_number())
          lu = decimal_de(valeur);
        else
          lu = valeur.get<std::string>();
        poser(table, std::string(cle), std::move(lu));
      }
      // A settings object with no known member in it is refused rather than written back
      // unchanged.
      if (!un) return refus("aucun réglage donné");
      // Checked after the table is filled, so a SIRET given in the same call is the one compared,
      // and before the write, so a refusal saves nothing.
      if (donnes.present("vat_number")) {
        std::string siret;
        for (const auto& [cle, valeur] : table)
          if (cle == "siret") siret = valeur_montree(valeur);
        if (const auto faute = tva_mal_formee(donnes.texte("vat_number"), siret))
          return refus("rien n'est enregistré : " + *faute);
      }
      if (auto ecrits = adapters::ecrire_reglages(registre.reglages(), table); !ecrits) {
        if (ecrits.erreur().code != adapters::REGLAGES_ILLISIBLES) ou_echec(std::move(ecrits));
        return refus("rien n'est enregistré : " + ecrits.erreur().message);
      }
      std::string texte = "Réglages de facturation enregistrés :";
      // Lists the whole table, earlier settings included, so the user sees everything now in force
      // in the file.
      for (const auto& [cle, valeur] : table) texte += "\n" + cle + " = " + valeur_montree(valeur);
      return kernel::ResultatOutil{.ok = true, .contenu = std::move(texte), .mutation = true};
    }

    if (action == "import") {
      const std::string chemin = a.texte("path");
      if (chemin.empty()) return refus("import demande le chemin du fichier (path)");
      adapters::BalanceLue balance;
      // Kept around the reading alone: a file that does not read is refused with its reason, while
      // a failure to write the ledger later on is not mistaken for one.
      try {
        balance = adapters::lire_balance(chemin);
      } catch (const adapters::BalanceIllisible& e) {
        return refus(std::string("balance illisible : ") + e.what());
      } catch (const fs::filesystem_error& e) {
        return refus(std::string("balance illisible : ") + e.what());
      }
      auto fusion = adapters::fusionner(pieces, balance.lignes);
      // The merged ledger is written whole, then the reply gives the notes of the merge followed
      // by the rejected lines.
      ou_echec(registre.ecrire(fusion.pieces));
      std::string texte;
      for (const auto& n : fusion.notes) texte += (texte.empty() ? "" : "\n") + n;
      for (const auto& n : balance.rejets) texte += "\n" + n;
      return kernel::ResultatOutil{.ok = true, .contenu = std::move(texte), .mutation = true};
    }

    // status and chase: the day's statuses, then the workbook written on its
    // own thread while the reply is made; both under the lock.
    const std::vector<domain::Etat> etats = domain::etats(pieces, aujourd_hui, reglages);
    // A local because the task below holds references to it and to `etats`; both outlive the task,
    // which is waited for before this block ends.
    const fs::path chemin_du_tableau = tableau();
    // libstdc++ starts a thread; it runs the work at `get` only when no
    // thread can be had.
    auto classeur = std::async(std::launch::async | std::launch::deferred,
                               [&etats, aujourd_hui, &chemin_du_tableau] {
                                 adapters::ecrire_tableau(etats, aujourd_hui, chemin_du_tableau);
                               });
    std::string texte;
    // Keeps an error of the reply until the workbook is finished, so that the workbook's own error
    // can be raised first.
    std::exception_ptr faute;
    try {
      if (action == "chase") {
        // The doubtful-account test is passed in as a function, which leaves the language
        // expressions out of the domain code.
        texte = texte_des_relances(domain::relances(pieces, etats, aujourd_hui, compte_douteux), aujourd_hui,
                                   reglages);
      } else {
        texte = resume_du_suivi(etats, aujourd_hui, chemin_du_tableau);
        if (!reglages.lus) texte = std::string(AUCUN_REGLAGE_LU) + "\n" + texte;
      }
    } catch (...) {
      faute = std::current_exception();
    }
    // The workbook's failure first, as when it was written before the reply.
    classeur.get();
    // Reached only if the workbook was written; the reply's own error now continues on its way.
    if (faute) std::rethrow_exception(faute);
    // Counts as a mutation although the ledger is unchanged, because the workbook was rewritten;
    // its path is given as a produced file.
    return kernel::ResultatOutil{
        .ok = true, .contenu = std::move(texte), .mutation = true, .fichiers_produits = {chemin_du_tableau.string()}};
  } catch (const Refus& r) {
    // Refusals thrown by the helpers become ordinary replies here; other exceptions pass through
    // to the caller.
    return refus(r.raison);
  }
}

}  // namespace orvalin::billing::application
