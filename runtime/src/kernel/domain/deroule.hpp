#pragma once
// A card's scripted sequence: typed steps played behind one tool, the last
// one handed back to the run loop. The records are read once, when the card
// loads, so that a malformed sequence refuses the card and never a run.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "commun/commun.hpp"

namespace orvalin::kernel::domain {

enum class TypeDePas { MATIERE, PAR_ELEMENT, EXTRAIRE, REDIGER, OUTILS, CONTROLER, CORRIGER, PRODUIRE };

inline constexpr std::array<TypeDePas, 8> TYPES_DE_PAS{
    TypeDePas::MATIERE,  TypeDePas::PAR_ELEMENT, TypeDePas::EXTRAIRE, TypeDePas::REDIGER,
    TypeDePas::OUTILS,   TypeDePas::CONTROLER,   TypeDePas::CORRIGER, TypeDePas::PRODUIRE};

constexpr std::string_view code_de_type(TypeDePas t) {
  switch (t) {
    case TypeDePas::MATIERE: return "matiere";
    case TypeDePas::PAR_ELEMENT: return "par_element";
    case TypeDePas::EXTRAIRE: return "extraire";
    case TypeDePas::REDIGER: return "rediger";
    case TypeDePas::OUTILS: return "outils";
    case TypeDePas::CONTROLER: return "controler";
    case TypeDePas::CORRIGER: return "corriger";
    case TypeDePas::PRODUIRE: return "produire";
  }
  return "matiere";
}

constexpr std::optional<TypeDePas> type_depuis_code(std::string_view code) {
  for (TypeDePas t : TYPES_DE_PAS)
    if (code_de_type(t) == code) return t;
  return std::nullopt;
}

// How a guided request is sampled: cold extraction, prose, a step that decides
// content, or a step for which the local model reasons first.
enum class NaturePas { EXTRAIRE, REDIGER, CREER, RAISONNER };

constexpr std::string_view code_de_nature(NaturePas n) {
  switch (n) {
    case NaturePas::EXTRAIRE: return "extraire";
    case NaturePas::REDIGER: return "rediger";
    case NaturePas::CREER: return "creer";
    case NaturePas::RAISONNER: return "raisonner";
  }
  return "extraire";
}

inline constexpr std::int64_t PROFIL_LOCAL = 1500;
inline constexpr std::int64_t PROFIL_HUB = 6000;
inline constexpr std::int64_t CORRECTIONS_LOCALES = 2;
inline constexpr std::int64_t CORRECTIONS_HUB = 3;
inline constexpr std::int64_t TOURS_ENSUITE = 3;
inline constexpr std::int64_t PARENTS_DES_INSTRUCTIONS = 3;
inline constexpr std::string_view DEMANDE = "## The user's request";
inline constexpr std::string_view PROFIL = "## Company profile";
inline constexpr std::string_view INSTRUCTIONS = "## Project instructions (AGENTS.md)";
// Put after the tool's name in a failed result, before the motive.
inline constexpr std::string_view ECHEC_DU_DEROULE =
    " FAILED: the deliverable was not produced. Tell the user it failed and why; never present it as done.\n";

// A step's condition: a condition capability's name, or a table of dotted
// state paths and the values expected there (every one must match).
using ConditionDePas = std::variant<std::string, commun::JsonOrdonne>;

// One step, as the card declares it. `sous_pas` is the element step of a
// `par_element` step. Empty texts mean "not given".
struct Pas {
  TypeDePas type = TypeDePas::MATIERE;
  std::string nom{};
  std::string consigne{};
  std::string savoir_faire{};  // know-how names joined by "+"
  std::string schema{};        // schema name; names joined by "+" once merged
  std::vector<std::string> matiere{};
  std::string sortie{};
  std::optional<ConditionDePas> si{};
  std::string sur{};
  std::shared_ptr<const Pas> sous_pas{};
  std::string sinon{};
  std::string lecture{};
  std::string capacite{};
  std::string controle{};
  std::int64_t fois = 1;
  std::string refus{};
  std::string groupe{};
  std::string profil{};
  std::vector<std::string> outils{};
  std::string avancement{};
  std::string vues{};
  NaturePas nature = NaturePas::EXTRAIRE;

  // The key of the step's output in the state.
  const std::string& cle() const { return sortie.empty() ? nom : sortie; }
};

struct Deroule {
  std::string outil{};
  std::string description{};
  std::string arguments{};  // the name of the tool's arguments model, for the domain
  std::string systeme{};
  std::vector<Pas> pas{};  // every step but the last
  Pas fin{};               // the last step, of kind `outils`, played by the run loop
  std::string depart{};
  std::string domaine{};
};

// A malformed sequence, or a capability, sub-step or control missing when it plays.
class DerouleInvalide : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The card's `[deroule_outil]` table (absent, or anything but a table, when the
// card has none) and its `[[deroule]]` items, as JSON values. Nothing when the
// card declares no playable sequence (no table, no step, or a step without
// `type`); an error "deroule_invalide" with the reason when it is malformed.
commun::Resultat<std::optional<Deroule>> deroule_depuis(const std::optional<commun::JsonOrdonne>& table,
                                                        const commun::JsonOrdonne& items);

}  // namespace orvalin::kernel::domain
