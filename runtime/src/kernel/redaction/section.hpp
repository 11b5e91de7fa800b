#pragma once
// One section of the technical proposal written in guided passes: the code
// makes the points, the model writes short paragraphs for each, the code asks
// for the company's proofs, checks that every requirement is covered, removes
// repeats and applies a form pass of typo corrections. An unreadable answer
// loses nothing: the code takes a division of its own.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/application/evenement_arret.hpp"
#include "kernel/application/ports.hpp"
#include "kernel/redaction/atelier.hpp"
#include "kernel/redaction/enregistrements.hpp"

namespace orvalin::kernel::redaction {

struct OptionsDeSection {
  std::string profil{};             // the profile as text, served whole when there are no facts
  std::vector<Photo> photos{};      // the photos not yet placed
  Consignes consignes{};
  application::EvenementArret arret{};
  std::int64_t figure = 1;          // the number the section's photo will carry
  SurPasse sur_passe{};
  std::vector<PointDeTrame> trame{};  // the frame's points when the section is the frame's
  std::string roles{};
  std::vector<RoleExclusif> exclusifs{};
  std::int64_t mots_min = MOTS_MIN_PAR_POINT;
  std::vector<std::string> faits{};  // the profile, one fact per text
  std::int64_t exigences_max = EXIGENCES_MAX_PAR_POINT;
  std::vector<std::string> hors_section{};  // word starts of clauses the code sends out
};

// Writes the section: with frame points and the `affectation`, `attribuer`
// and `reecrire` templates, with locked facts; otherwise in guided passes over
// the frame's points (with `affectation`) or the points the model proposes.
// A failure of the model port or a template naming a field its pass does not
// supply ends the call.
SectionRedigee rediger_section(application::PortLLM& llm, std::string_view titre,
                               const std::vector<Exigence>& exigences, const OptionsDeSection& options);

}  // namespace orvalin::kernel::redaction
