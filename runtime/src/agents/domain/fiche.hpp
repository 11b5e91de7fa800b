#pragma once
// An agent is data, not code: its card names it, holds its method, lists the
// tools it is offered and may carry plans that other parts of the system play.
// This layer holds the card record and the pure rules of specialisations.

#include <array>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/kernel.hpp"

namespace orvalin::agents::domain {

inline constexpr std::string_view AGENT_PAR_DEFAUT = "memoire-technique";
inline constexpr std::string_view AGENT_DE_DEPART = "assistant";
inline constexpr std::string_view SOUS_AGENT = "sous-agent";
inline constexpr std::array<std::string_view, 2> LANGUES_DES_CONSIGNES{"fr", "en"};
// "nombres" turns on the closing check of numbers given without a source.
inline constexpr std::array<std::string_view, 1> CONTROLES_DE_SPECIALISATION{"nombres"};

// A retired card id, the card that replaced it and the specialisation that a
// member of the old card receives.
struct AliasDeFiche {
  std::string_view ancienne;
  std::string_view fiche;
  std::string_view specialisation;
};
inline constexpr std::array<AliasDeFiche, 3> ALIAS_DE_FICHE{{
    {"commercial-btp", "commercial", "btp"},
    {"juriste-btp", "juriste", "btp"},
    {"conducteur-travaux", "chef-de-projet", "conduite-travaux"},
}};

// Heading of the know-how appended to the instructions, by instruction language.
inline const std::map<std::string, std::string, std::less<>> TITRE_DE_LA_SPECIALITE{
    {"fr", "Spécialité : {nom}"},
    {"en", "Specialization: {nom}"},
};

// A malformed card or an unknown card id.
class FicheInvalide : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// One specialisation a user may choose for a member of a card.
struct Specialisation {
  std::string id{};
  std::string nom{};  // the id when the card gives none
  bool defaut = false;
  std::vector<std::string> outils{};
  std::vector<std::string> controles{};
  // The know-how, served values filled in; absent when the card has no file for it.
  std::optional<std::string> savoir{};
};

// A card's drafting plan: its `[redaction]` table with the references the
// catalogue loads into it (`trames_chargees`, `bibliotheque_chargee`,
// `engagements_charges`, `liens_charges`). The references are the largest data
// the runtime ships, so the catalogue reads them on a thread of their own and
// nothing before the plan's first use waits for them.
class PlanDeLaFiche {
 public:
  // A plan already whole.
  explicit PlanDeLaFiche(commun::JsonOrdonne table);
  // A plan whose references are still being read.
  explicit PlanDeLaFiche(std::shared_future<commun::JsonOrdonne> en_lecture);

  // The whole table, once read; a failed reading raises its error here, on
  // every use.
  const commun::JsonOrdonne& table() const;

 private:
  std::shared_future<commun::JsonOrdonne> table_;
};

// The card record. Shared between threads once loaded, so never changed:
// applying a specialisation makes a new record.
struct FicheAgent {
  std::string id{};
  std::string nom{};
  std::string consignes{};
  std::vector<std::string> outils{};
  std::string accueil{};
  std::string description{};
  std::vector<std::string> suggestions{};
  std::string role = "agent";
  std::vector<std::string> sous_agents{};
  // The two bounds hold only when the card runs as a sub-agent: a main run
  // keeps the engine's own turn limit (200) and has no token budget.
  std::int64_t limite_de_tours = 40;
  std::optional<std::int64_t> budget_jetons{};
  std::string statut = "stable";
  // The guided drafting plan, absent when the card has none.
  std::shared_ptr<const PlanDeLaFiche> redaction{};
  std::optional<commun::JsonOrdonne> web{};
  // The steps of the scripted sequence: an array holding a copy of each card
  // table, checked at loading and read into records by kernel::deroule_depuis.
  commun::JsonOrdonne deroule = commun::JsonOrdonne::array();
  std::optional<commun::JsonOrdonne> deroule_outil{};
  std::string langue_des_consignes = "fr";
  std::vector<Specialisation> specialisations{};
  std::vector<std::string> controles{};
  std::optional<commun::JsonOrdonne> go_no_go{};
};

using FichePartagee = std::shared_ptr<const FicheAgent>;

// The references folder of a card: its id with every "-" made "_".
std::string dossier_de_references(std::string_view id);

// The specialisation marked default, else the first one, else none.
std::optional<std::string> specialisation_par_defaut(const FicheAgent& fiche);

// The card of a member with the specialisation `choisie` applied (the one
// marked default when `choisie` is empty). The same record comes back when
// the choice is not declared or adds nothing.
FichePartagee avec_specialisation(const FichePartagee& fiche, const std::optional<std::string>& choisie);

// What the `agent` tool needs of a card it may call.
kernel::SousAgent en_sous_agent(const FicheAgent& fiche);

}  // namespace orvalin::agents::domain
