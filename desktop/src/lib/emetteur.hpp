#pragma once
// The one way out of the core towards the window: an event with a JSON payload
// addressed to the windows bearing a label. The GTK layer implements it; tests
// and the end-to-end rig record what is emitted.

#include <string>
#include <string_view>

namespace orvalin::coquille::lib {

inline constexpr std::string_view FENETRE_PRINCIPALE = "principale";

inline constexpr std::string_view EVENEMENT_RUNTIME = "runtime://evenement";
inline constexpr std::string_view EVENEMENT_PERDU = "runtime://perdu";
inline constexpr std::string_view EVENEMENT_RELANCE = "runtime://relance";
inline constexpr std::string_view EVENEMENT_MAJ_DISPONIBLE = "maj-disponible";
inline constexpr std::string_view EVENEMENT_MAJ_PROGRESSION = "maj-progression";
inline constexpr std::string_view EVENEMENT_MAJ_PRETE = "maj-prete";

class Emetteur {
 public:
  virtual ~Emetteur() = default;

  // Sends `evenement` to every window labelled `fenetre`. `charge` is the
  // payload already written as compact JSON text. Called from any thread (the
  // runtime's reader thread above all), so an implementation hands the work
  // to its own loop; it never throws, and a failure is silently lost.
  virtual void emettre(std::string_view fenetre, std::string_view evenement, std::string charge) = 0;
};

}  // namespace orvalin::coquille::lib
