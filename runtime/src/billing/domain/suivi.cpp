/*
 * Derives the status of quotes, invoices and credit notes on a given day from the ledger alone. An
 * index of the links between documents is built first; the balance of an invoice and then its
 * status are read through it. The whole-ledger function builds that index once for all documents,
 * while the single-document ones rebuild it at each call. Statuses and index point into the
 * ledger, which must stay unchanged while they are in use.
 */
#include "billing/domain/suivi.hpp"

#include <chrono>
#include <string>
#include <unordered_map>

namespace orvalin::billing::domain {

std::optional<Piece> facturant(const std::vector<Piece>& pieces, std::string_view numero_du_devis) {
  for (const auto& piece : pieces)
    if (piece.genre == Genre::invoice && piece.devis == numero_du_devis) return piece;
  return std::nullopt;
}

std::vector<Piece> avoirs_de(const std::vector<Piece>& pieces, std::string_view numero_de_la_facture) {
  std::vector<Piece> avoirs;
  for (const auto& piece : pieces)
    if (piece.genre == Genre::credit_note && piece.facture == numero_de_la_facture) avoirs.push_back(piece);
  return avoirs;
}

namespace {

// Which invoice was made from each quote (the first in ledger order) and which
// credit notes cancel each invoice (in ledger order), gathered in one pass.
class Liens {
 public:
  explicit Liens(const std::vector<Piece>& pieces) {
    for (const auto& piece : pieces) {
      // `try_emplace` keeps the first invoice of a quote and ignores later ones, the same choice
      // as `facturant`.
      if (piece.genre == Genre::invoice) factures_.try_emplace(piece.devis, &piece);
      if (piece.genre == Genre::credit_note) avoirs_[piece.facture].push_back(&piece);
    }
  }

  const Piece* facture_du_devis(const std::string& numero) const {
    const auto it = factures_.find(numero);
    return it == factures_.end() ? nullptr : it->second;
  }

  const std::vector<const Piece*>& avoirs(const std::string& numero) const {
    // A static empty list lets the function return a reference even when no credit note exists.
    static const std::vector<const Piece*> aucun;
    const auto it = avoirs_.find(numero);
    return it == avoirs_.end() ? aucun : it->second;
  }

 private:
  std::unordered_map<std::string, const Piece*> factures_;
  std::unordered_map<std::string, std::vector<const Piece*>> avoirs_;
};

// `ttc` is the invoice's own.
Decimal reste(const Liens& liens, const Piece& facture, const Decimal& ttc) {
  Decimal credite;
  // A credit note's totals are negative: its credit is their opposite.
  for (const Piece* avoir : liens.avoirs(facture.numero)) credite -= avoir->totaux().ttc;
  Decimal paye = facture.paye_importe;
  for (const auto& paiement : facture.paiements) paye += paiement.montant;
  // An invoice of 120.00 with a credit note of -50.00 and a payment of 30.00 leaves 120 - 50 - 30
  // = 40.00. An overpaid invoice gives a negative result.
  return arrondi(ttc - credite - paye);
}

// Each kind of document returns early, so fields that do not apply keep their defaults: no
// balance, days late, penalties or indemnity outside an unpaid invoice.
Etat etat_lie(const Liens& liens, const Piece& piece, Jour jour, const Reglages& reglages) {
  Etat resultat{.piece = &piece, .statut = {}};
  if (piece.importee) {
    resultat.ttc = piece.ttc_importe;
  } else {
    const Totaux totaux = piece.totaux();
    resultat.ht = totaux.ht;
    resultat.ttc = totaux.ttc;
  }
  if (piece.genre == Genre::quote) {
    // Tested before validity: an invoiced quote never shows as expired.
    if (const Piece* facture = liens.facture_du_devis(piece.numero)) {
      resultat.statut = "facturé (" + facture->numero + ")";
      return resultat;
    }
    const Jour fin = piece.validite(reglages.validite_devis_jours);
    // The last day is included: a quote of 1 March valid for 30 days stands through 31 March and
    // expires on 1 April.
    resultat.statut =
        std::chrono::sys_days(fin) >= std::chrono::sys_days(jour) ? "en attente, valable jusqu'au " + date_fr(fin)
                                                                  : std::string("expiré");
    return resultat;
  }
  if (piece.genre == Genre::credit_note) {
    resultat.statut = "avoir sur " + piece.facture;
    return resultat;
  }

  const Decimal du = reste(liens, piece, resultat.ttc);
  // A negative balance counts as settled too. Any credit note on the invoice then gives the
  // cancelled status, even if payments covered part of it; `noter_avec` compares this text.
  if (du.signe() <= 0) {
    resultat.statut = liens.avoirs(piece.numero).empty() ? "payée" : "annulée par avoir";
    return resultat;
  }
  resultat.reste = du;
  // An imported paid part has no date: it is no recorded payment.
  const std::string suffixe = piece.paiements.empty() ? "" : " (partiellement payée)";
  // The due day itself is not late, and an invoice without a due date never becomes late.
  if (!piece.echeance || std::chrono::sys_days(jour) <= std::chrono::sys_days(*piece.echeance)) {
    resultat.statut = "à échoir" + suffixe;
    return resultat;
  }
  resultat.statut = "en retard" + suffixe;
  resultat.jours_de_retard = (std::chrono::sys_days(jour) - std::chrono::sys_days(*piece.echeance)).count();
  // Penalties run on the remaining balance, not the full total, and stay empty when no rate is
  // known for the due date.
  resultat.penalites = penalites_de_retard(du, *piece.echeance, jour, reglages.taux_des_penalites(*piece.echeance));
  resultat.indemnite = piece.client.professionnel ? INDEMNITE_FORFAITAIRE : 0;
  return resultat;
}

}  // namespace

Decimal reste_du(const std::vector<Piece>& pieces, const Piece& facture) {
  return reste(Liens(pieces), facture, facture.ttc());
}

// The status keeps the address of `piece`, so the argument must not be a temporary if the result
// is kept.
Etat etat(const std::vector<Piece>& pieces, const Piece& piece, Jour jour, const Reglages& reglages) {
  return etat_lie(Liens(pieces), piece, jour, reglages);
}

std::vector<Etat> etats(const std::vector<Piece>& pieces, Jour jour, const Reglages& reglages) {
  const Liens liens(pieces);
  std::vector<Etat> resultat;
  resultat.reserve(pieces.size());
  for (const auto& piece : pieces) resultat.push_back(etat_lie(liens, piece, jour, reglages));
  return resultat;
}

}  // namespace orvalin::billing::domain
