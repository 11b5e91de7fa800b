#pragma once
// Public face of the conversation store.

#include "conversations/adapters/depot_conversations.hpp"
#include "conversations/domain/titre.hpp"

namespace orvalin::conversations {
using adapters::DepotConversations;
using adapters::dossier_de_l_espace;
using adapters::EcritureImpossible;
using adapters::IdentifiantInvalide;
using adapters::migrer_vers_mon_espace;
using domain::titre_depuis;
}  // namespace orvalin::conversations
