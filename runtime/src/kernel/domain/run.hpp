#pragma once
// The end of a run and the stagnation guard.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvalin::kernel::domain {

enum class RaisonDeFin { TERMINEE, ARRETEE, ACCORD, QUESTION, LIMITE, SURPLACE, ERREUR, INTERROMPUE };

constexpr std::string_view code_de_raison(RaisonDeFin r) {
  switch (r) {
    case RaisonDeFin::TERMINEE: return "done";
    case RaisonDeFin::ARRETEE: return "stopped";
    case RaisonDeFin::ACCORD: return "awaiting_confirmation";
    case RaisonDeFin::QUESTION: return "awaiting_answer";
    case RaisonDeFin::LIMITE: return "turn_limit";
    case RaisonDeFin::SURPLACE: return "stagnation";
    case RaisonDeFin::ERREUR: return "error";
    case RaisonDeFin::INTERROMPUE: return "interrupted";
  }
  return "error";
}

constexpr std::optional<RaisonDeFin> raison_depuis_code(std::string_view code) {
  if (code == "done") return RaisonDeFin::TERMINEE;
  if (code == "stopped") return RaisonDeFin::ARRETEE;
  if (code == "awaiting_confirmation") return RaisonDeFin::ACCORD;
  if (code == "awaiting_answer") return RaisonDeFin::QUESTION;
  if (code == "turn_limit") return RaisonDeFin::LIMITE;
  if (code == "stagnation") return RaisonDeFin::SURPLACE;
  if (code == "error") return RaisonDeFin::ERREUR;
  if (code == "interrupted") return RaisonDeFin::INTERROMPUE;
  return std::nullopt;
}

// The reasons after which a run is paused, not finished.
inline constexpr std::array<RaisonDeFin, 2> EN_ATTENTE{RaisonDeFin::ACCORD, RaisonDeFin::QUESTION};

constexpr bool est_en_attente(RaisonDeFin r) {
  for (RaisonDeFin a : EN_ATTENTE)
    if (a == r) return true;
  return false;
}

struct Fin {
  RaisonDeFin raison = RaisonDeFin::TERMINEE;
  std::int64_t tours = 0;
  std::int64_t jetons_entree = 0;  // cumulated over the run
  std::int64_t jetons_sortie = 0;
  std::string texte{};
  std::optional<std::string> erreur{};
  std::int64_t jetons_du_cache = 0;
};

// Stagnation guard: counts the turns in a row that bring nothing new.
struct Surplace {
  static constexpr std::int64_t SEUIL_CARACTERES = 1;
  static constexpr std::int64_t TOUR_MINIMAL = 3;
  static constexpr std::int64_t SURPLACE_MAX = 3;

  std::int64_t compte = 0;
  std::optional<std::int64_t> dernier_apport{};  // new-content size of the previous fed turn

  // The guard after one more turn: its number, the size of the new content it
  // brought, and whether a mutation was proven in it.
  [[nodiscard]] Surplace apres_un_tour(std::int64_t tour, std::int64_t apport, bool mutation) const;
  [[nodiscard]] bool atteint() const { return compte >= SURPLACE_MAX; }
};

}  // namespace orvalin::kernel::domain
