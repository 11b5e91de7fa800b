/*
 * Turns a recorded document, its issuer and the settings into a title and a list of typed blocks:
 * parties, references, key figures, lines, totals, mentions and conditions. Small helpers format
 * the values and build the JSON shapes, and the main function pushes the blocks in reading order.
 * The cells of the parties table are built in one place and read twice, once for the layout and
 * once to list the mentions that are missing, so both agree. Nothing is stored between calls.
 */
#include "billing/application/composition.hpp"

#include <algorithm>
#include <optional>

namespace orvalin::billing::application {

namespace {

using commun::Json;
using domain::A_COMPLETER;
using domain::date_fr;
using domain::Decimal;
using domain::euros;
using domain::Genre;
using domain::rogne;

// A narrow no-break space, so that a key figure never breaks.
constexpr std::string_view ESPACE_FINE = "\u202f";

// The trimmed text, or the missing-mention text when it is empty.
std::string ou_a_completer(std::string_view texte) {
  std::string valeur = rogne(texte);
  return valeur.empty() ? std::string(A_COMPLETER) : valeur;
}

// Changes every dot, so it suits plain decimal text such as "1234.50", which becomes "1234,50".
std::string virgule(std::string texte) {
  std::replace(texte.begin(), texte.end(), '.', ',');
  return texte;
}

// Characters, not bytes: "9 999,99 €" is ten.
std::size_t caracteres(std::string_view texte) {
  // Counts the bytes that are not UTF-8 continuation bytes (those of the form 10xxxxxx): "€" takes
  // three bytes and counts as one.
  return static_cast<std::size_t>(
      std::count_if(texte.begin(), texte.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Replaces plain spaces only; other bytes, including those of accented letters or spaces already
// narrow, pass unchanged. Each space becomes one character, so the character count stays the same.
std::string insecable(std::string texte) {
  std::string sortie;
  for (const char c : texte) {
    if (c == ' ')
      sortie += ESPACE_FINE;
    else
      sortie += c;
  }
  return sortie;
}

// An empty text gives false, although `all_of` alone would give true.
bool que_des_chiffres(std::string_view texte) {
  return !texte.empty() && std::all_of(texte.begin(), texte.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The unit price: two decimals when it has no more, else every decimal it has.
std::string prix(const Decimal& valeur) {
  // A price of 12.5 is shown as "12,50", while 0.125 keeps its three decimals as "0,125"; rounding
  // it would make the line look inconsistent with its amount.
  return virgule(valeur.echelle() <= 2 ? domain::arrondi(valeur).texte() : valeur.texte());
}

// The cells of each side in display order. The two lists can differ in length; the rows are evened
// out later.
struct Partie {
  std::vector<std::string> emetteur;
  std::vector<std::string> client;
};

// Builds the cells of both sides. A missing mention must end its cell with the missing-mention
// text, with any label before " : ", because mentions_manquantes recognises it by that ending.
Partie parties(const Piece& piece, const Emetteur& emetteur, const Reglages& reglages) {
  Partie p;
  const std::string raison = rogne(emetteur.raison_sociale);
  const std::string forme = rogne(emetteur.forme_juridique);
  // The legal form is added only after a name; without a name the cell is marked missing even if
  // the form is known.
  p.emetteur.push_back(raison.empty() ? std::string(A_COMPLETER) : (forme.empty() ? raison : raison + " " + forme));
  p.emetteur.push_back(ou_a_completer(emetteur.adresse));
  // An empty result means no SIREN could be drawn from the SIRET, and the cell is then marked
  // missing.
  const std::string siren = domain::siren_du_siret(emetteur.siret);
  if (siren.empty()) {
    p.emetteur.push_back("SIREN : " + std::string(A_COMPLETER));
  } else {
    // Keeps the digits alone, so a SIRET typed with spaces gives the same cell.
    std::string chiffres;
    for (const char c : emetteur.siret)
      if (c >= '0' && c <= '9') chiffres += c;
    // What follows the nine SIREN digits is written ungrouped, five digits for a full SIRET. This
    // relies on a non-empty SIREN meaning at least nine digits, as `substr` throws past the end;
    // trimming drops the space left when nothing follows.
    p.emetteur.push_back(rogne("SIRET : " + domain::groupe(siren) + " " + chiffres.substr(9)));
  }
  const bool individuel = emetteur.entrepreneur_individuel();
  // A sole trader gets no capital cell, whereas any other issuer gets one, marked missing when the
  // setting is empty.
  if (!individuel) p.emetteur.push_back("Capital : " + ou_a_completer(reglages.capital));
  // A sole trader's register is shown when filled in and left out otherwise; for other issuers an
  // empty one is reported as missing.
  if (!rogne(reglages.rcs).empty() || !individuel) p.emetteur.push_back("RCS ou RM : " + ou_a_completer(reglages.rcs));
  if (!reglages.franchise_tva)
    p.emetteur.push_back("N° de TVA : " + ou_a_completer(reglages.tva_intracommunautaire));

  const auto& client = piece.client;
  p.client.push_back(ou_a_completer(client.nom));
  p.client.push_back(ou_a_completer(client.adresse));
  // A private individual gets no SIREN cell, so its absence is not reported as a missing mention.
  // An absent VAT number or delivery address simply has no cell.
  if (client.professionnel) {
    const std::string siren_du_client = rogne(client.siren);
    // Only an all-digit SIREN is grouped; a text with other characters is shown as typed.
    p.client.push_back("SIREN : " + (siren_du_client.empty()           ? std::string(A_COMPLETER)
                                     : que_des_chiffres(siren_du_client) ? domain::groupe(siren_du_client)
                                                                         : siren_du_client));
    if (const std::string tva = rogne(client.tva); !tva.empty()) p.client.push_back("N° de TVA : " + tva);
  }
  if (const std::string livraison = rogne(piece.adresse_livraison); !livraison.empty())
    p.client.push_back("Livraison : " + livraison);
  return p;
}

// The parties table's rows: issuer and client side by side, the shorter
// column padded with empty cells.
std::vector<std::pair<std::string, std::string>> rangees_des_parties(const Partie& p) {
  std::vector<std::pair<std::string, std::string>> rangees;
  const std::size_t n = std::max(p.emetteur.size(), p.client.size());
  for (std::size_t i = 0; i < n; ++i)
    rangees.emplace_back(i < p.emetteur.size() ? p.emetteur[i] : "", i < p.client.size() ? p.client[i] : "");
  return rangees;
}

Json champ(std::string_view libelle, std::string valeur) {
  return Json{{"label", std::string(libelle)}, {"value", std::move(valeur)}};
}

// Same two keys as `champ`, with the arguments the other way round: value first, label second.
Json chiffre(std::string valeur, std::string_view libelle) {
  return Json{{"value", std::move(valeur)}, {"label", std::string(libelle)}};
}

Json tableau(std::vector<std::string> colonnes, Json lignes) {
  return Json{{"type", "table"}, {"columns", std::move(colonnes)}, {"rows", std::move(lignes)}};
}

// The sentences under the totals, chosen by kind. Invoices with a due date get discount, penalties
// and indemnity, quotes get their terms and the signature line, and a credit note is left with
// insurance and VAT on debits.
std::vector<std::string> conditions(const Piece& piece, const Reglages& reglages) {
  std::vector<std::string> liste;
  if (piece.genre == Genre::invoice && piece.echeance) {
    const std::string escompte = rogne(reglages.escompte);
    liste.push_back("Escompte pour paiement anticipé : " + (escompte.empty() ? std::string("néant") : escompte) + ".");
    // The rate is asked for the due date, and may be unknown. A known rate is printed, with the
    // ECB rule beside it unless an agreed rate is set; an unknown one leaves the rule alone,
    // without a figure.
    const auto taux = reglages.taux_des_penalites(*piece.echeance);
    std::string penalites = "Pénalités de retard : ";
    if (taux) {
      penalites += "taux annuel de " + virgule(domain::arrondi(*taux).texte()) + " %";
      if (!reglages.taux_penalites) penalites += " (taux de refinancement de la BCE majoré de 10 points)";
    } else {
      penalites += "taux de refinancement de la BCE majoré de 10 points";
    }
    liste.push_back(penalites + ", exigibles dès le lendemain de l'échéance, sans rappel.");
    // The fixed indemnity is stated to business clients only.
    if (piece.client.professionnel)
      liste.push_back("Indemnité forfaitaire pour frais de recouvrement : " +
                      std::to_string(domain::INDEMNITE_FORFAITAIRE) + " € (code de commerce, art. D441-5).");
  }
  if (piece.genre == Genre::quote) {
    liste.push_back("Conditions de paiement : à " + std::to_string(reglages.delai_paiement_jours) +
                    " jours à compter de la facture.");
    liste.push_back("Devis établi à titre gratuit.");
    liste.push_back("Bon pour accord : date, signature et cachet du client, précédés de la mention « Bon pour accord ».");
  }
  // A credit note asks for no payment, so it carries no IBAN. An empty IBAN drops the line here
  // and is not marked as missing.
  if (piece.genre != Genre::credit_note)
    if (const std::string iban = rogne(reglages.iban); !iban.empty())
      liste.push_back("Règlement par virement : IBAN " + iban + ".");
  if (const std::string assurance = rogne(reglages.assurance); !assurance.empty())
    liste.push_back("Assurance professionnelle : " + assurance + ".");
  // A document under the franchise charges no VAT, so the option on debits would have no meaning
  // there.
  if (reglages.tva_sur_les_debits && !piece.franchise_tva) liste.push_back(std::string(DEBITS) + ".");
  return liste;
}

}  // namespace

// Computes the totals once and reuses them in the band and in the summary table, so both show the
// same total.
Json composition_de_la_piece(const Piece& piece, const Emetteur& emetteur, const Reglages& reglages) {
  const domain::Totaux totaux = piece.totaux();
  const bool franchise = piece.franchise_tva;
  const std::string libelle_du_total = franchise ? "Total à payer" : "Total TTC";
  const std::optional<domain::Jour> fin_de_validite =
      piece.genre == Genre::quote ? std::optional(piece.validite(reglages.validite_devis_jours)) : std::nullopt;
  const bool echeance_affichee = piece.genre == Genre::invoice && piece.echeance.has_value();

  // The key-figure band, shown only when every value fits.
  Json chiffres = Json::array();
  chiffres.push_back(chiffre(insecable(euros(totaux.ttc)), libelle_du_total));
  if (echeance_affichee) chiffres.push_back(chiffre(date_fr(*piece.echeance), "Échéance"));
  if (fin_de_validite) chiffres.push_back(chiffre(date_fr(*fin_de_validite), "Valable jusqu'au"));
  // One value that is too long drops the whole band: "9 999,99 €" has ten characters and fits, "10
  // 000,00 €" has eleven and does not.
  const bool bandeau = std::all_of(chiffres.begin(), chiffres.end(), [](const Json& c) {
    return caracteres(c["value"].get<std::string>()) <= CHIFFRE_MAX;
  });

  Json blocs = Json::array();

  Json rangees = Json::array();
  for (auto& [gauche, droite] : rangees_des_parties(parties(piece, emetteur, reglages)))
    rangees.push_back(Json::array({gauche, droite}));
  blocs.push_back(tableau({"Émetteur", "Client"}, std::move(rangees)));

  Json references = Json::array();
  const bool facture = piece.genre == Genre::invoice;
  // No service date counts as the day of issue. This also guards the dereference below, which is
  // reached only when a date exists and differs.
  const bool meme_jour = !piece.date_prestation || *piece.date_prestation == piece.jour;
  references.push_back(champ(facture && meme_jour ? "Date d'émission et de la prestation" : "Date", date_fr(piece.jour)));
  if (facture && !meme_jour) references.push_back(champ("Date de la vente ou de la prestation", date_fr(*piece.date_prestation)));
  if (const std::string bon = rogne(piece.bon_de_commande); !bon.empty()) references.push_back(champ("Bon de commande", bon));
  if (const std::string devis = rogne(piece.devis); !devis.empty()) references.push_back(champ("Devis accepté", devis));
  if (piece.genre == Genre::credit_note) references.push_back(champ("Facture annulée", piece.facture));
  references.push_back(champ("Nature des opérations", std::string(domain::libelle_de_la_nature(piece.nature))));
  if (const std::string objet = rogne(piece.objet); !objet.empty()) references.push_back(champ("Objet", objet));
  // Without the band, the due date or the validity moves into the references, so dropping the band
  // loses no date.
  if (echeance_affichee && !bandeau) references.push_back(champ("Échéance", date_fr(*piece.echeance)));
  if (fin_de_validite && !bandeau)
    references.push_back(champ("Validité", std::to_string(reglages.validite_devis_jours) + " jours, jusqu'au " +
                                               date_fr(*fin_de_validite)));
  blocs.push_back(Json{{"type", "fields"}, {"fields", std::move(references)}});

  if (bandeau) blocs.push_back(Json{{"type", "key_figures"}, {"items", std::move(chiffres)}});

  // Turns the line amounts of a credit note negative: an amount of 100 shows as "-100,00".
  // Quantity and unit price keep their sign, and the totals come from `totaux` as they are.
  const Decimal signe(piece.genre == Genre::credit_note ? -1 : 1);
  Json lignes = Json::array();
  for (const auto& ligne : piece.lignes)
    lignes.push_back(Json::array({ligne.description, domain::pourcent(ligne.quantite), ligne.unite,
                                  prix(ligne.prix_unitaire), domain::pourcent(ligne.taux_tva),
                                  virgule(domain::arrondi(ligne.montant() * signe).texte())}));
  blocs.push_back(tableau({"Désignation", "Qté", "U.", "PU HT €", "TVA %", "Montant HT €"}, std::move(lignes)));

  Json recapitulatif = Json::array();
  recapitulatif.push_back(Json::array({"Total HT", euros(totaux.ht)}));
  // Under the franchise a single VAT row is written; otherwise there is one row per rate, each
  // with the base it applies to.
  if (franchise) {
    recapitulatif.push_back(Json::array({"TVA", euros(totaux.tva)}));
  } else {
    for (const auto& taux : totaux.tva_par_taux)
      recapitulatif.push_back(
          Json::array({"TVA " + domain::pourcent(taux.taux) + " % (base " + euros(taux.base) + ")", euros(taux.tva)}));
  }
  recapitulatif.push_back(Json::array({libelle_du_total, euros(totaux.ttc)}));
  blocs.push_back(tableau({"Récapitulatif", "Montant"}, std::move(recapitulatif)));

  if (franchise) blocs.push_back(Json{{"type", "paragraph"}, {"text", std::string(FRANCHISE) + "."}});

  // No empty list block is added when there is no condition to state.
  if (auto liste = conditions(piece, reglages); !liste.empty())
    blocs.push_back(Json{{"type", "list"}, {"items", std::move(liste)}});

  return Json{{"title", std::string(domain::libelle_du_genre(piece.genre)) + " " + piece.numero},
              {"blocks", std::move(blocs)}};
}

// Rebuilds the same cells as the layout and reads them back, so a mention added to `parties` is
// reported here without further change. Names are not deduplicated: a missing name and a missing
// address give "identité" twice.
std::vector<std::string> mentions_manquantes(const Piece& piece, const Emetteur& emetteur, const Reglages& reglages) {
  std::vector<std::string> noms;
  const auto nommer = [&noms](const std::string& cellule) {
    // Filled cells and the empty padding cells do not end with the missing-mention text and are
    // skipped.
    if (!cellule.ends_with(A_COMPLETER)) return;
    const auto separateur = cellule.find(" : ");
    // A name or an address has no label of its own.
    noms.push_back(cellule == A_COMPLETER || separateur == std::string::npos ? "identité"
                                                                             : cellule.substr(0, separateur));
  };
  // Each row gives the issuer's cell, then the client's, so names of the two sides can alternate
  // in the result.
  for (const auto& [gauche, droite] : rangees_des_parties(parties(piece, emetteur, reglages))) {
    nommer(gauche);
    nommer(droite);
  }
  return noms;
}

}  // namespace orvalin::billing::application
