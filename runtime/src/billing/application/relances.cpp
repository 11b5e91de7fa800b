/*
 * Turns the day's reminders into one text: a heading with totals, a table with one row per client,
 * then the facts of each draft to write. The score of a client gives its tone, and the tone picks
 * the subject, the writing instruction and whether the late-payment charges appear. Clients set
 * aside stay in the table with the reason but get no draft. Amounts and dates are put into the
 * text already formatted, so they can be copied as they stand.
 */
#include "billing/application/relances.hpp"

#include "langues/langues.hpp"

namespace orvalin::billing::application {

namespace {

using domain::date_fr;
using domain::Decimal;
using commun::joindre;
using domain::euros;
using domain::rogne;

// The reminder's subject for its tone.
std::string objet(const Relance& relance, std::string_view ton) {
  // Names every overdue invoice in a single subject, with "factures" from two on, then fills the
  // tone's template with the list, the amount due and the longest delay.
  std::vector<std::string> numeros;
  for (const auto& etat : relance.en_retard) numeros.push_back(etat.piece->numero);
  const std::string factures = (numeros.size() > 1 ? "factures " : "facture ") + joindre(numeros, ", ");
  return langues::remplir(domain::selon_le_ton(domain::OBJETS, ton),
                          {{"factures", factures},
                           {"du", euros(relance.du())},
                           {"jours", std::to_string(relance.retard_max())}});
}

// The last cell of a reminder's row: why it is set aside, or its tone.
std::string suite(const Relance& relance) {
  // A recent payment is tested first, so a client that is also doubtful shows the payment to
  // check.
  if (relance.paiement_recent)
    return "aucune relance : payé peut-être — à vérifier (paiement de " + euros(relance.paiement_recent->montant) +
           " reçu le " + date_fr(relance.paiement_recent->jour) + ")";
  if (relance.douteux) return "aucune relance : compte de test ou interne ? à confirmer";
  return std::string(domain::ton_de_la_note(relance.notation.note));
}

}  // namespace

// Returns at the first language whose expression matches; a language without that expression is
// passed over.
bool compte_douteux(std::string_view nom) {
  for (const auto langue : langues::LANGUES_LIVREES) {
    const auto motif = langues::motif(langue, "factures.compte_douteux");
    if (motif && motif->trouve_dans(nom)) return true;
  }
  return false;
}

std::vector<std::string> brouillon(const Relance& relance, domain::Jour jour, const domain::Reglages& reglages) {
  const std::string ton(domain::ton_de_la_note(relance.notation.note));
  // Compares tone texts, not scores, so any score that shares the tone of `retards_repetes` is
  // handled as firm too.
  const bool ferme = ton == domain::ton_de_la_note(domain::Note::retards_repetes);
  std::vector<std::string> lignes;
  lignes.push_back("## " + relance.client + " — ton " + ton);
  lignes.push_back("Objet : « " + objet(relance, ton) + " »");
  lignes.push_back("Factures en retard :");
  for (const auto& etat : relance.en_retard)
    lignes.push_back("- " + etat.piece->numero + " : reste dû " + euros(etat.reste) + ", échéance " +
                     (etat.piece->echeance ? date_fr(*etat.piece->echeance) : std::string()) + ", " +
                     std::to_string(etat.jours_de_retard) + " jours de retard");
  lignes.push_back("Total dû : " + euros(relance.du()));
  // The payment deadline and the charges below appear only in the firm tone.
  if (ferme) lignes.push_back("Date limite de paiement : " + date_fr(domain::date_limite(jour)));
  const std::string iban = rogne(reglages.iban);
  lignes.push_back("Paiement : virement sur l'IBAN " + (iban.empty() ? std::string(domain::A_COMPLETER) : iban));
  if (ferme) {
    // One invoice with unknown penalties makes the total unknown: 12 € on one and none on another
    // prints "taux à confirmer", not a partial 12 €. The indemnities are still summed.
    bool taux_inconnu = false;
    Decimal penalites;
    Decimal indemnites;
    for (const auto& etat : relance.en_retard) {
      if (etat.penalites)
        penalites += *etat.penalites;
      else
        taux_inconnu = true;
      indemnites += Decimal(etat.indemnite);
    }
    std::string ligne = "Pénalités de retard dues ce jour : " + (taux_inconnu ? std::string("taux à confirmer") : euros(penalites));
    // Left out at zero, as when no overdue invoice carries an indemnity.
    if (indemnites.signe() > 0) ligne += " ; indemnité forfaitaire de recouvrement : " + euros(indemnites);
    lignes.push_back(ligne + " (code de commerce, art. L441-10 et D441-5)");
  }
  lignes.push_back("Brouillon à écrire en entier (salutation, texte court, signature du nom de l'utilisateur), ton " +
                   ton + " : " + std::string(domain::selon_le_ton(domain::CONSIGNES, ton)) +
                   " ; il reprend ces faits tels quels ; un seul appel à l'action.");
  return lignes;
}

std::string texte_des_relances(const std::vector<Relance>& relances, domain::Jour jour,
                               const domain::Reglages& reglages) {
  const std::string le = date_fr(jour);
  // Returns before the table, so an empty list does not produce headers without rows.
  if (relances.empty()) return "Relances au " + le + " : aucune facture en retard au registre.";
  Decimal total;
  std::size_t a_rediger = 0;
  for (const auto& relance : relances) {
    // The total covers every client listed, including those set aside, while the draft count takes
    // only those to write to.
    total += relance.du();
    if (relance.a_rediger()) ++a_rediger;
  }
  std::vector<std::string> lignes;
  lignes.push_back("Relances au " + le + " : " + std::to_string(relances.size()) + " client(s) en retard, " +
                   euros(total) + " en retard au total ; " + std::to_string(a_rediger) +
                   " brouillon(s). Montants, dates et objets calculés par le code : à recopier tels quels. Rien ne "
                   "part : montre ce tableau, puis chaque brouillon en entier ; l'utilisateur les envoie lui-même.");
  // The empty line separates the heading from the Markdown table, which might otherwise be read as
  // part of the paragraph.
  lignes.emplace_back();
  lignes.emplace_back("| Client | Dû | Jours de retard | Note | Ton |");
  lignes.emplace_back("|---|---|---|---|---|");
  for (const auto& relance : relances)
    lignes.push_back("| " +
                     joindre(std::vector<std::string>{relance.client, euros(relance.du()), std::to_string(relance.retard_max()),
                              relance.notation.libelle(), suite(relance)},
                             " | ") +
                     " |");
  // A second pass, so that the complete table comes before the first draft.
  for (const auto& relance : relances) {
    if (!relance.a_rediger()) continue;
    lignes.emplace_back();
    for (auto& ligne : brouillon(relance, jour, reglages)) lignes.push_back(std::move(ligne));
  }
  return joindre(lignes, "\n");
}

}  // namespace orvalin::billing::application
