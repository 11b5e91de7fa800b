#pragma once
// Free drafting of the method section on a large hub model: the code serves
// each frame point its verified quotes, its library know-how, the trade's
// dispositions and the register lines it needs; the model writes the point in
// plain paragraphs; the code then removes every sentence that carries what no
// source gives, and over the whole section the repeats, the documents of
// another actor, the orphan pronouns and the care-setting wording.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/application/evenement_arret.hpp"
#include "kernel/application/ports.hpp"
#include "kernel/domain/sous_agents.hpp"
#include "kernel/redaction/atelier.hpp"
#include "kernel/redaction/bibliotheque.hpp"
#include "kernel/redaction/enregistrements.hpp"
#include "kernel/redaction/liens.hpp"

namespace orvalin::kernel::redaction {

inline constexpr std::string_view MODE_SUR = "sur";
inline constexpr std::string_view MODE_CLOUD = "cloud";
inline constexpr std::int64_t CONTEXTE_DU_MODE_CLOUD = 100000;

// "sur" for a local model or a context under CONTEXTE_DU_MODE_CLOUD tokens, else "cloud".
std::string_view mode_de_redaction(const domain::Capacites& capacites);

// The reason a text calls for no disposition of the lot: "montant",
// "sommaire", "fichier", "clause", "autre lot", or "".
std::string motif_hors_sujet(std::string_view texte, const std::vector<std::string>& hors_section,
                             const std::vector<std::string>& hors_du_lot);
// The frame's relevance filter: `motif_hors_sujet` with its `hors_section`
// and `hors_du_lot` words.
FiltreDePertinence filtre_de_pertinence(const Trame& trame);

// Where a requirement comes from, as a reader names it: the plain name of a
// CCTP, CCAP, RC, prevention plan or internal rules, else the file name
// without its last extension; then " p. <page>" when it has one.
std::string source_de(const Exigence& exigence);

// The section written freely, owned by one call.
struct SectionLibre {
  std::string titre{};
  std::vector<std::pair<std::string, Blocs>> par_point{};                      // in frame order
  std::vector<std::pair<std::string, std::vector<std::string>>> exigences{};  // point → ids, before filtering
  std::vector<LigneDeMoyens> moyens{};
  std::string point_des_moyens{};
  std::vector<Passe> passes{};
  std::vector<commun::JsonOrdonne> journal{};   // controle, point, phrase, motif, operation
  std::vector<commun::JsonOrdonne> ecartees{};  // note, point, motif, citation

  // The section's blocks: the heading, each point's heading and blocks, the means tables.
  Blocs blocs() const;
};

struct OptionsLibres {
  std::vector<PointDeTrame> trame{};
  std::vector<std::pair<std::string, std::vector<Exigence>>> notes{};  // point title → requirements (Affectation::par_point)
  Bibliotheque bibliotheque{};
  Registre emplacements{};
  std::set<std::string> contextes{};
  std::string systeme{};
  std::string consigne{};  // the card's `rediger_libre` template
  application::EvenementArret arret{};
  std::vector<LigneDeMoyens> moyens{};
  std::string graine{};
  SurPasse sur_passe{};
  std::vector<Lien> liens{};
  FiltreDePertinence pertinence{};
  std::vector<std::pair<std::string, std::string>> roles{};  // document → the actor word it belongs to
  std::string lot{};
};

// Writes the frame's section point by point, one request ("libre") per point
// while the stop is not set. A failure of the model call is not caught.
SectionLibre rediger_section_libre(application::PortLLM& llm, std::string_view titre, const OptionsLibres& options);

}  // namespace orvalin::kernel::redaction
