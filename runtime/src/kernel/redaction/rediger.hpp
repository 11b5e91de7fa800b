#pragma once
// The `rediger` tool: the code runs the drafting method over the
// conversation's requirement grid (deduplicated requirements, the trade's
// frame, one heading per requirement, one section per heading written in
// short model passes by one of three paths, one means table) and has the
// document produced as PDF and DOCX by the drafting material.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/application/ports.hpp"
#include "kernel/domain/sous_agents.hpp"
#include "kernel/redaction/bibliotheque.hpp"
#include "kernel/redaction/engagements.hpp"
#include "kernel/redaction/enregistrements.hpp"
#include "kernel/redaction/liens.hpp"
#include "kernel/redaction/matiere.hpp"

namespace orvalin::kernel::redaction {

inline constexpr std::string_view REDIGER = "rediger";
inline constexpr std::int64_t PASSES_MAX_PAR_SECTION = 400;

// One heading of the card's plan.
struct Rubrique {
  std::string titre{};
  std::vector<std::string> mots{};  // word starts that attach a requirement to it
  bool ecartee = false;             // administrative clauses: listed to the user, no section
  bool repli = false;               // where requirements that match no word go
  bool operator==(const Rubrique&) const = default;
};

// The card's drafting plan, read once per card record and kept.
struct PlanDeRedaction {
  Consignes consignes{};
  std::vector<Rubrique> rubriques{};                    // card order, at least one
  std::vector<Trame> trames{};                          // declared order
  std::map<std::string, Bibliotheque> bibliotheque{};  // trade id → its library
  std::vector<TypeDEngagement> engagements{};
  std::map<std::string, std::vector<Lien>> liens{};  // trade id → its links
};

// The plan of the card's `[redaction]` table with the loader's keys and its
// loaded frames; a missing required key or heading `titre` fails with
// DonneesInvalides naming it.
PlanDeRedaction plan_depuis(const commun::JsonOrdonne& redaction, const commun::JsonOrdonne& trames_chargees);

struct OptionsDeRediger {
  std::int64_t passes_max = PASSES_MAX_PAR_SECTION;
  // The run model's capacities; none: the local capacities.
  std::function<domain::Capacites()> capacites{};
  // The trade the user chose for this agent member, or none.
  std::function<std::optional<std::string>()> corps{};
  std::string ligne_de_langue{};
  std::string rappel_de_langue{};
};

class Rediger final : public application::Outil {
 public:
  Rediger(std::shared_ptr<application::PortLLM> llm, std::shared_ptr<const PlanDeRedaction> plan,
          std::shared_ptr<const MatiereDeRedaction> matiere, OptionsDeRediger options = {});

  application::SpecOutil spec() const override;
  std::optional<std::string> valider(const commun::Json& arguments) const override;
  std::vector<application::Cible> cibles(const commun::Json& arguments) const override;
  std::optional<std::string> raison_d_accord(const commun::Json& arguments,
                                             const application::ContexteOutil& contexte) const override;
  application::ResultatOutil executer(const commun::Json& arguments, const application::ContexteOutil& contexte) override;

 private:
  std::shared_ptr<application::PortLLM> llm_;
  std::shared_ptr<const PlanDeRedaction> plan_;
  std::shared_ptr<const MatiereDeRedaction> matiere_;
  OptionsDeRediger options_;
};

}  // namespace orvalin::kernel::redaction
