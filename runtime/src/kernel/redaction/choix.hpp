#pragma once
// The decisions a library-built section takes over its method points: which
// requirement goes to which point of the frame, which library paragraphs a
// point shows and in what order, and how a point's title is cut down to the
// subjects its text treats. The model only gives a point's number or a yes.

#include <array>
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/application/evenement_arret.hpp"
#include "kernel/application/ports.hpp"
#include "kernel/redaction/atelier.hpp"
#include "kernel/redaction/bibliotheque.hpp"
#include "kernel/redaction/enregistrements.hpp"

namespace orvalin::kernel::redaction {

// Paragraphs proposed to the model for one requirement.
inline constexpr std::size_t CANDIDATS_PAR_EXIGENCE = 3;

// Title words that name no subject of their own: they give no root.
inline constexpr std::array<std::string_view, 15> MOTS_DE_TITRE_SANS_SUJET = {
    "selon",    "autres",    "equipe",    "locaux",     "dossier",    "service",     "chantier",    "existant",
    "ouvrages", "controles", "reception", "conditions", "continuite", "contraintes", "intervention"};

// Subjects a title may name that the point's text does not always treat
// (patterns, matched at the start of a word of the normalised title).
inline constexpr std::array<std::string_view, 5> SUJETS_FACULTATIFS = {"astreinte", "sources de secours", "secours",
                                                                       "groupes? electrogene", "onduleur"};

// A point of the frame while its section is built (owned by that build).
struct PointDeBibliotheque {
  std::string titre{};
  std::string attendu{};
  std::vector<Exigence> exigences{};  // in assignment order
  Blocs blocs{};                      // paragraph and list blocks, as they are built
  bool site = false;
  bool moyens = false;

  static PointDeBibliotheque de_la_trame(const PointDeTrame& point);
  // The meaningful words of the title, the expected content and the requirements' texts.
  std::set<std::string> mots() const;
};

// Twice the occurrences of the paragraph's cover words at the start of a word
// of the requirement's text and quotation, plus the meaningful words its
// `sens` shares with them.
std::size_t score_du_paragraphe(const ParagrapheDeBibliotheque& paragraphe, const Exigence& exigence);

// The first six letters of each title word of six letters or more that names a subject.
std::vector<std::string> racines_du_titre(std::string_view titre);

// The title without its optional subjects that the point's rendered text does
// not treat; unchanged when it keeps all of them or none.
std::string titre_tenu(std::string_view titre, std::string_view texte_du_point);

// What the whole section shares when its points choose their paragraphs.
struct OptionsDuChoix {
  std::set<std::string> contextes{};         // those the tender file carries
  std::vector<Exigence> exigences_du_lot{};  // they fire the triggers
  Registre registre{};
  std::string graine{};                       // the stable choice of wordings
  std::vector<std::string> releve_du_site{};  // the tender file's quotes on access, schedules, obligations
};

struct ParagraphesDuPoint {
  std::vector<std::string> places{};        // ids of the rendered paragraphs, in block order
  std::vector<Exigence> sans_paragraphe{};  // requirements no confirmed paragraph answers
};

// Chooses and renders the paragraphs of one point from its library list and
// appends them to its blocks. A site point asks nothing; another point asks
// "b-choix" (the `choisir` template) at most CANDIDATS_PAR_EXIGENCE times per
// requirement, stopping at the first yes.
ParagraphesDuPoint paragraphes_du_point(Atelier& atelier, PointDeBibliotheque& point,
                                        const std::vector<ParagrapheDeBibliotheque>& paragraphes,
                                        const OptionsDuChoix& options);

// Gives each requirement to a point (pass "a-affectation", the `affectation`
// template) unless an out-of-section root sends it away without a request;
// returns the requirements sent out of the section, in order.
std::vector<Exigence> affecter_dans_l_atelier(Atelier& atelier, std::vector<PointDeBibliotheque>& points,
                                              const std::vector<Exigence>& exigences,
                                              const std::vector<std::string>& hors_section = {});

struct OptionsDAffectation {
  Consignes consignes{};
  application::EvenementArret arret{};
  std::vector<std::string> hors_section{};  // word starts of clauses sent out by code
  SurPasse sur_passe{};
};

struct Affectation {
  std::vector<std::pair<std::string, std::vector<Exigence>>> par_point{};  // in frame order
  std::vector<Exigence> hors_section{};
};

// The requirements of a section sorted by meaning to the points of the frame,
// in a workshop of its own.
Affectation affecter_aux_points(application::PortLLM& llm, const std::vector<PointDeTrame>& points,
                                const std::vector<Exigence>& exigences, const OptionsDAffectation& options);

}  // namespace orvalin::kernel::redaction
