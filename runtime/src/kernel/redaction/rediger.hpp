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
#include <utility>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/application/ports.hpp"
#include "kernel/domain/sous_agents.hpp"
#include "kernel/redaction/bibliotheque.hpp"
#include "kernel/redaction/engagements.hpp"
#include "kernel/redaction/atelier.hpp"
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

// The requirements of the grid's records in order: blank texts skipped, a
// record whose words overlap a kept requirement's by SEUIL_DE_DOUBLON of the
// smaller set joins it as a duplicate.
std::vector<Exigence> exigences_de_la_grille(const commun::JsonOrdonne& grille);

// The automatic frame whose lot words weigh most in the lot object (first on a
// tie); none when no frame scores.
const Trame* choisir_trame(std::string_view lot, const std::vector<Trame>& trames);

// Heading title → its requirements in grid order, every heading in card order.
using PlanDuDocument = std::vector<std::pair<std::string, std::vector<Exigence>>>;

// Every requirement to exactly one heading: the best word score, discarded
// headings first on a tie; else the fallback heading, else the first.
PlanDuDocument affecter(const std::vector<Exigence>& exigences, const std::vector<Rubrique>& rubriques);
// The frame's section takes what the frame attracts from the written headings.
PlanDuDocument attirer(PlanDuDocument plan, const std::vector<Rubrique>& rubriques, const Trame* trame);

// A written section's blocks and whether it is the frame's.
struct SectionDuDocument {
  Blocs blocs{};
  bool de_la_trame = false;
};
// The sections' blocks in order with one means table in the whole document.
Blocs un_seul_tableau_des_moyens(const std::vector<SectionDuDocument>& sections);

// The progress and pass cap of one section; its stop is a child of the run's.
class SuiviDeSection {
 public:
  SuiviDeSection(const application::ContexteOutil& contexte, std::int64_t rang, std::int64_t total,
                 std::string titre, std::int64_t passes_max);
  SuiviDeSection(const SuiviDeSection&) = delete;
  SuiviDeSection& operator=(const SuiviDeSection&) = delete;

  // Reports « Section {rang} sur {total} : {titre} — {phase} » when the phase changes.
  void annoncer(std::string_view phase);
  // Counts a pass, announces its phase, and stops the section at the cap.
  void passe(const Passe& passe);
  // `passe` as the section paths take it; the tracker must outlive the section.
  SurPasse sur_passe();

  const application::EvenementArret& arret() const { return arret_; }
  bool bornee() const { return bornee_; }
  std::int64_t passes() const { return passes_; }

 private:
  const application::ContexteOutil& contexte_;
  const std::int64_t rang_;
  const std::int64_t total_;
  const std::string titre_;
  const std::int64_t passes_max_;
  std::int64_t passes_ = 0;
  std::string phase_{};
  const application::EvenementArret arret_;
  bool bornee_ = false;
};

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
  Consignes consignes_;  // the plan's, the language line after its system prompt
};

}  // namespace orvalin::kernel::redaction
