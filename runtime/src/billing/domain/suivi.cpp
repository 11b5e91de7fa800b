#include "billing/domain/suivi.hpp"

#include <chrono>
#include <string>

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

Decimal reste_du(const std::vector<Piece>& pieces, const Piece& facture) {
  Decimal credite;
  // A credit note's totals are negative: its credit is their opposite.
  for (const auto& avoir : avoirs_de(pieces, facture.numero)) credite -= avoir.totaux().ttc;
  Decimal paye = facture.paye_importe;
  for (const auto& paiement : facture.paiements) paye += paiement.montant;
  return arrondi(facture.ttc() - credite - paye);
}

Etat etat(const std::vector<Piece>& pieces, const Piece& piece, Jour jour, const Reglages& reglages) {
  Etat resultat{.piece = piece, .statut = {}};
  if (piece.genre == Genre::quote) {
    if (const auto facture = facturant(pieces, piece.numero)) {
      resultat.statut = "facturé (" + facture->numero + ")";
      return resultat;
    }
    const Jour fin = piece.validite(reglages.validite_devis_jours);
    resultat.statut =
        std::chrono::sys_days(fin) >= std::chrono::sys_days(jour) ? "en attente, valable jusqu'au " + date_fr(fin)
                                                                  : std::string("expiré");
    return resultat;
  }
  if (piece.genre == Genre::credit_note) {
    resultat.statut = "avoir sur " + piece.facture;
    return resultat;
  }

  const Decimal reste = reste_du(pieces, piece);
  if (reste.signe() <= 0) {
    resultat.statut = avoirs_de(pieces, piece.numero).empty() ? "payée" : "annulée par avoir";
    return resultat;
  }
  resultat.reste = reste;
  // An imported paid part has no date: it is no recorded payment.
  const std::string suffixe = piece.paiements.empty() ? "" : " (partiellement payée)";
  if (!piece.echeance || std::chrono::sys_days(jour) <= std::chrono::sys_days(*piece.echeance)) {
    resultat.statut = "à échoir" + suffixe;
    return resultat;
  }
  resultat.statut = "en retard" + suffixe;
  resultat.jours_de_retard = (std::chrono::sys_days(jour) - std::chrono::sys_days(*piece.echeance)).count();
  resultat.penalites =
      penalites_de_retard(reste, *piece.echeance, jour, reglages.taux_des_penalites(*piece.echeance));
  resultat.indemnite = piece.client.professionnel ? INDEMNITE_FORFAITAIRE : 0;
  return resultat;
}

}  // namespace orvalin::billing::domain
