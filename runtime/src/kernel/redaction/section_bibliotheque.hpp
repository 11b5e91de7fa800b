#pragma once
// The method section built from the trade's paragraph library: the code
// places the paragraphs, quotes the tender file, writes the engagements from
// templates, lays out the means table and warns the user of what the profile
// lacks; the model only answers short questions (a point's number, a yes, an
// engagement type, one sentence whose numbers the code checks).

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/application/evenement_arret.hpp"
#include "kernel/application/ports.hpp"
#include "kernel/redaction/atelier.hpp"
#include "kernel/redaction/bibliotheque.hpp"
#include "kernel/redaction/engagements.hpp"
#include "kernel/redaction/enregistrements.hpp"

namespace orvalin::kernel::redaction {

struct OptionsDeBibliotheque {
  std::vector<PointDeTrame> trame{};
  Bibliotheque bibliotheque{};
  Registre emplacements{};
  std::set<std::string> contextes{};
  Consignes consignes{};
  application::EvenementArret arret{};
  std::vector<std::string> hors_section{};
  std::string graine{};
  std::vector<Photo> photos{};
  std::int64_t figure = 1;
  std::vector<std::string> faits{};  // the profile, one fact per text
  std::vector<RoleExclusif> exclusifs{};
  SurPasse sur_passe{};
  std::vector<LigneDeMoyens> moyens{};
  std::vector<std::string> sans_engagement{};
  std::vector<TypeDEngagement> types_d_engagement{};
  // Requirements already given to points: no assignment pass, nothing out of section.
  std::optional<std::map<std::string, std::vector<Exigence>>> affectees{};
  FiltreDePertinence pertinence{};
  std::string lot{};  // the lot as the subtitle names it
};

// Builds the frame's section from the library. A failure of the model call
// is not caught.
SectionRedigee rediger_section_de_bibliotheque(application::PortLLM& llm, std::string_view titre,
                                               const std::vector<Exigence>& exigences,
                                               const OptionsDeBibliotheque& options);

// What the user is to be told, never written in the document: habilitations
// and asbestos attestations the profile lacks, lot fractions left unanswered.
std::vector<std::string> avertissements_du_dce(const std::vector<Exigence>& exigences, const Registre& registre,
                                               std::string_view lot = {});

}  // namespace orvalin::kernel::redaction
