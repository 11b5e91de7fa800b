#pragma once
// The method section built from the trade's paragraph library: the code
// places the paragraphs, quotes the tender file, writes the engagements from
// templates, lays out the means table and warns the user of what the profile
// lacks; the model only answers short questions (a point's number, a yes, an
// engagement type, one sentence whose numbers the code checks).

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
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

// The longest tender-file quote shown in the site survey or as a point's constraint.
inline constexpr std::size_t CITATION_AFFICHEE_MAX = 350;
// Quotes in the site survey.
inline constexpr std::size_t RELEVE_MAX = 8;
// Share of the smaller word set two engagements hold in common to be one.
inline constexpr double DOUBLON_D_ENGAGEMENT = 0.75;
inline constexpr std::string_view ENGAGEMENT = "Nous nous engageons à ";
inline constexpr std::string_view OU_DECLARER =
    "à déclarer dans « Mon entreprise », section Habilitations et attestations";
// The slots an engagement template takes as the clause writes them.
inline constexpr std::array<std::string_view, 4> VALEURS_EXACTES = {"nombre", "hauteur", "horaires", "habilitation"};
// The general clauses no trade answers (normalised forms).
inline constexpr std::array<std::string_view, 5> CLAUSES_GENERALES = {"litige", "tva", "auto liquidation",
                                                                      "autoliquidation", "loi francaise"};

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

// Whether the requirement calls for an answer in our lot: not when it names
// only other lots, a general clause (VAT, disputes, French law) or a reason of
// the trade's filter, nor when the internal rules speak of what the works do
// not touch; always when the code surveyed it as a clause. An empty filter
// gives no reason.
bool pertinente_au_lot(const Exigence& exigence, const FiltreDePertinence& pertinence, std::string_view lot);

// The engagement the code writes from the requirement's own words, its
// numbers exactly as written: "Nous nous engageons à …", or "Nous respectons
// cette clause : …" when the text holds no obligation.
std::string engagement_du_code(const Exigence& exigence);

// The values a clause gives the engagement templates: `delai`, `nombre`,
// `habilitation`, `hauteur`, `horaires`, each when the text holds one.
Registre valeurs_de_la_clause(std::string_view texte);

// The model's classification of one requirement among the engagement types
// listed in `types` (one line "- <id> : <nom>" each, then the line for none):
// the answer as it comes.
using ClasserLExigence = std::function<std::string(const Exigence& exigence, std::string_view types)>;

// The engagement sentences of one point's requirements, written from the
// types' templates with the register's values overridden by the clause's
// (a flag is no value: it never enters a sentence), each type once per call.
std::vector<std::string> engagements_par_gabarits(const std::vector<Exigence>& exigences,
                                                  const std::vector<TypeDEngagement>& types,
                                                  const Registre& registre, const ClasserLExigence& classer);

// A quote that can stand in the site survey: a whole sentence that names no
// location nor the price schedule, and states an obligation or speaks of
// access, schedules or occupants.
bool utile_au_site(std::string_view citation);
// A whole sentence of at least 40 characters that states an obligation.
bool contrainte_citable(std::string_view citation);
// At least 30 characters, an upper-case first letter, a closing mark, and no
// quotation mark nor bracket inside.
bool phrase_entiere(std::string_view citation);

// What the user is to be told, never written in the document: habilitations
// and asbestos attestations the profile lacks, lot fractions left unanswered.
std::vector<std::string> avertissements_du_dce(const std::vector<Exigence>& exigences, const Registre& registre,
                                               std::string_view lot = {});

}  // namespace orvalin::kernel::redaction
