#pragma once
// The day's reminders as the text handed to the model: a summary table, then
// for every client to remind the facts its draft must carry word for word.
// Nothing is sent: the user sends the messages.

#include <string>
#include <string_view>
#include <vector>

#include "billing/domain/relances.hpp"

namespace orvalin::billing::application {

using domain::Relance;

// Whether a client name looks like a test, demonstration or internal account,
// by the `factures.compte_douteux` expression of every shipped language (a
// name may be written in any).
bool compte_douteux(std::string_view nom);
// The facts of one reminder's draft, line by line.
std::vector<std::string> brouillon(const Relance& relance, domain::Jour jour, const domain::Reglages& reglages);
// The whole reminder text of the day.
std::string texte_des_relances(const std::vector<Relance>& relances, domain::Jour jour,
                               const domain::Reglages& reglages);

}  // namespace orvalin::billing::application
