#pragma once
// Free drafting of the method section on a large hub model: the code serves
// each frame point its verified quotes, its library know-how, the trade's
// dispositions and the register lines it needs; the model writes the point in
// plain paragraphs; the code then removes every sentence that carries what no
// source gives, and over the whole section the repeats, the documents of
// another actor, the orphan pronouns and the care-setting wording.

#include <array>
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

inline constexpr std::size_t CONTRAINTES_SERVIES_MAX = 25;  // quote lines served for one point
inline constexpr std::size_t CITATION_SERVIE_MAX = 400;     // longest quote served, in characters
inline constexpr std::size_t PARAGRAPHE_MIN = 40;           // shortest paragraph of an answer kept
inline constexpr double RECOPIE = 0.6;                      // share of shared five-word runs that makes a copy
// The register keys that name the site, the buyer and the company's people.
inline constexpr std::array<std::string_view, 6> IDENTITE = {"site",       "acheteur",     "conducteur",
                                                             "entreprise", "chefs_equipe", "interlocuteur"};

// A hospital service or premises that a text may name only when a quote names
// it: its name and its pattern on the flat text (normalised, hyphens read as spaces).
struct FaitDeSite {
  std::string_view nom;
  std::string_view motif;
};
inline constexpr std::array<FaitDeSite, 7> FAITS_DE_SITE = {{
    {"groupe 2", R"(\bgroupes? 2\b)"},
    {"IT médical", R"(\bit medical\b)"},
    {"blocs opératoires", R"(\bblocs? operatoires?\b|\b(?:des|les|aux) blocs\b(?=\s*(?:,|\.|;|et\b|ou\b|$)))"},
    {"soins critiques", R"(\bsoins critiques\b)"},
    {"biomédical", R"(\bbiomedica\w*)"},
    {"réanimation", R"(\breanimation\b)"},
    {"stérilisation", R"(\bsterilisation\b)"},
}};
// The names of the site facts the text names, in table order.
std::vector<std::string> faits_de_site(std::string_view texte);
// The site facts the text names that none of the quotes names.
std::vector<std::string> faits_de_site_absents(std::string_view texte, const std::vector<std::string>& citations);

// The reason a model sentence states as held what nothing declares: "habilitation",
// "attestation", "personnel", "fraction", "sous-traitance", "site", "moyen", or "".
// The register and the served texts are the declared sources; the quotes name the site.
std::string faute_de_fait(std::string_view phrase, const Registre& registre, std::string_view servis,
                          const std::vector<std::string>& citations);
// The sentence copies one of the quotes without saying the company's disposition.
bool recopie_sans_disposition(std::string_view phrase, const std::vector<std::string>& citations);
// The sentence attaches a deadline of the quotes to another clause than its own.
bool attribution_douteuse(std::string_view phrase, const std::vector<std::string>& citations);
// The served links whose responses keep a clause once the clauses that commit
// to an undeclared element are dropped; the kept clauses joined by " ; ".
std::vector<std::pair<Lien, std::string>> liens_tenus(const std::vector<std::pair<Lien, std::string>>& servis,
                                                      const Registre& registre, std::string_view sources = {});

// Fact key (a proper noun or acronym, normalised) → its label: the means to be
// presented once, read from the register's equipment, depot, products and
// references and from the means rows that are not people.
using FaitsCles = std::map<std::string, std::string>;
FaitsCles cles_des_faits(const Registre& registre, const std::vector<LigneDeMoyens>& moyens);
// The fact keys the text names as whole words, sorted.
std::set<std::string> faits_cites(std::string_view texte, const FaitsCles& faits);
// Fact key → the point titles where presenting it is in place: the means
// points, and the library points whose paragraphs use a slot whose value cites it.
using FoyersDesFaits = std::map<std::string, std::set<std::string>>;
FoyersDesFaits foyers_des_faits(const FaitsCles& faits, const Registre& registre,
                                const std::vector<PointDeTrame>& trame, const Bibliotheque& bibliotheque);

// The first document of another actor that the sentence claims for the
// company, "" when none: `roles` pairs a document with its actor's word.
std::string role_usurpe(std::string_view phrase, const std::vector<std::pair<std::string, std::string>>& roles);

// A point's text: its paragraph texts and list items, one per line.
std::string texte_du_point(const Blocs& blocs);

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

// Controls over the whole section, in place: repeated presentations of a fact
// outside its home, documents of another actor, orphan pronouns at the head of
// a point and, when the contexts are given without `sante`, care-setting wording.
void controler_la_section(SectionLibre& section, const FaitsCles& faits, const FoyersDesFaits& foyers,
                          const std::vector<std::pair<std::string, std::string>>& roles,
                          const std::set<std::string>* contextes);

// Writes the frame's section point by point, one request ("libre") per point
// while the stop is not set. A failure of the model call is not caught.
SectionLibre rediger_section_libre(application::PortLLM& llm, std::string_view titre, const OptionsLibres& options);

}  // namespace orvalin::kernel::redaction
