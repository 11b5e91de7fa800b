#pragma once
// Where each document stands on a given day: the invoice made from a quote,
// the credit notes of an invoice, its balance due and its status. Derived each
// time from the ledger's documents and the day, never stored.

#include <optional>
#include <string_view>
#include <vector>

#include "billing/domain/piece.hpp"

namespace orvalin::billing::domain {

// The first invoice, in ledger order, made from the quote `numero_du_devis`.
std::optional<Piece> facturant(const std::vector<Piece>& pieces, std::string_view numero_du_devis);
// The credit notes that cancel the invoice `numero_de_la_facture`, in ledger order.
std::vector<Piece> avoirs_de(const std::vector<Piece>& pieces, std::string_view numero_de_la_facture);
// ttc − credited − paid, rounded to the cent.
Decimal reste_du(const std::vector<Piece>& pieces, const Piece& facture);
// The status of `piece` on `jour` under `reglages` (those of the day); it
// refers to `piece`.
Etat etat(const std::vector<Piece>& pieces, const Piece& piece, Jour jour, const Reglages& reglages);
// The status of every document of `pieces`, in their order, each referring to
// its document in `pieces`: the links between documents are looked up once
// for the whole ledger.
std::vector<Etat> etats(const std::vector<Piece>& pieces, Jour jour, const Reglages& reglages);

}  // namespace orvalin::billing::domain
