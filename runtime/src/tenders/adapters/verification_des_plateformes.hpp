#pragma once
// A maintainer's check of the platform table: each platform's feed read once
// through a transport, as the watch reads it, and the outcome written into the
// table as its `verification`. Only a host found live ("vivant") becomes
// active; the table is never marked by hand.

#include <string>
#include <string_view>

#include "tenders/adapters/plateformes.hpp"
#include "tenders/adapters/transport.hpp"

namespace orvalin::tenders::adapters {

// The feed of one platform read through the transport, `date` being the time
// of the check (ISO 8601). "vivant": the feed reads as its family's and holds
// at least one consultation; "vide": it reads, with none; "illisible": it is
// not its family's feed; "http {code}", "injoignable" or "refuse" (a host or
// redirect the transport does not allow) otherwise, with the detail.
Verification verifier_plateforme(const Plateforme& plateforme, const Transport& transport, const std::string& date);

// The table's text with the `verification` of every platform that is not
// banned replaced by its check, each other key kept in its place, written in
// the form the shipped table is kept in. An unreadable table is an error that
// says why.
commun::Resultat<std::string> table_verifiee(std::string_view texte, const Transport& transport,
                                             const std::string& date);

// The hosts a check may read: every platform's host and aliases, none banned.
Permissions permissions_de_la_table(const TableDesPlateformes& table);

}  // namespace orvalin::tenders::adapters
