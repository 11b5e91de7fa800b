#pragma once
// The working parts of a guided section, shared by its two modes (guided
// passes, locked facts): the points being written, the nearest point, the
// frame's assignment pass, coverage, proofs, the form pass and assembly.
// Private to the section writer; its tests read them too.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/redaction/atelier.hpp"
#include "kernel/redaction/enregistrements.hpp"
#include "kernel/redaction/section.hpp"
#include "kernel/redaction/textes.hpp"

namespace orvalin::kernel::redaction::section_detail {

// A point being written, owned by one section and changed in place.
struct PointEnCours {
  std::string titre{};
  std::string attendu{};
  std::vector<const Exigence*> exigences{};
  std::vector<std::pair<std::string, std::string>> faits{};  // locked facts: id and text
  Blocs blocs{};
};

// A requirement's text and quotation, the text its words are taken from.
std::string texte_et_citation(const Exigence& exigence);
// Title, expected content and the requirements' texts (with their quotations
// when `avec_citations`): the text of a point's word set.
std::string texte_de_reference(const PointEnCours& point, bool avec_citations);
// The point's blocks as text, and every point's joined by line feeds.
std::string texte_du_point(const PointEnCours& point);
std::string texte_des_points(const std::vector<PointEnCours>& points);
std::vector<Blocs*> blocs_des_points(std::vector<PointEnCours>& points);
// The requirements' ids with their duplicates', in point order.
std::vector<std::string> ids_des_exigences(const std::vector<const Exigence*>& exigences);
// "—" for an empty field.
std::string ou_tiret(std::string_view texte);
// Lines "- " and each text, or `sinon` when there is none.
std::string lignes_de_puces(const std::vector<std::string>& textes, std::string_view sinon);
std::vector<const Exigence*> adresses(const std::vector<Exigence>& exigences);

// The texts an answer gives (ids, columns, sentences): the trimmed texts of
// an array (numbers, lists and empty texts ignored), or a lone text.
std::vector<std::string> textes_lus(const commun::JsonOrdonne& valeur);

// The point whose word set shares the most words with `mots`. On a tie the one
// with the fewest requirements when `par_charge`, then the first. Only points
// holding fewer than `capacite` requirements are candidates, all of them when
// none has room. There must be at least one point.
using MotsDuPoint = std::function<std::set<std::string>(const PointEnCours&)>;
std::size_t point_le_plus_proche(const std::vector<PointEnCours>& points, const std::set<std::string>& mots,
                                 const MotsDuPoint& mots_du_point, bool par_charge,
                                 std::size_t capacite = static_cast<std::size_t>(-1));

// One `a-affectation` pass: the number read, from 0 to the number of points;
// any other answer marks the pass unreadable and gives none.
std::optional<std::int64_t> numero_d_affectation(Atelier& atelier, std::string_view trame_numerotee,
                                                 const Exigence& exigence, std::size_t nombre_de_points);
// A 0 keeps the requirement in the section when one of its meaningful words
// occurs in the meaningful words of some point's title and expected content.
bool concerne_la_trame(const Exigence& exigence, const std::vector<PointDeTrame>& trame);

// The uncovered requirements of each point: one `d-couverture` pass per
// requirement when the template is given, else one `d-relecture` pass.
std::vector<std::vector<const Exigence*>> non_couvertes(Atelier& atelier, std::string_view titre,
                                                        const std::vector<PointEnCours>& points);

// The proofs pass.
struct DemandeDePreuves {
  std::string_view titre{};
  std::int64_t figure = 1;
  std::string_view profil{};
  const std::vector<Photo>* photos = nullptr;
  std::string_view texte_de_section{};
  const std::vector<RoleExclusif>* exclusifs = nullptr;
  // Locked facts: an image no proof paragraph names as "figure {figure}" is dropped.
  bool figure_citee_exigee = false;
};
Blocs preuves(Atelier& atelier, const DemandeDePreuves& demande);
// A table cell as text: a text as it stands, a number as written, null empty.
std::string cellule_en_texte(const commun::JsonOrdonne& cellule);
// A means row gives an exclusive function to its holder (unchanged when a cell names a holder).
std::vector<std::string> ligne_de_moyens(std::vector<std::string> cellules, const std::vector<RoleExclusif>& exclusifs);
// The text without every sentence that holds the word "figure" or "figures".
std::string sans_les_figures(std::string_view texte);

// The form pass (`e-forme`), skipped when its template is empty.
void passe_de_forme(Atelier& atelier, std::vector<PointEnCours>& points);
// A typo: the same numbers in the same order on both sides and a similarity of at least RESSEMBLANCE_MIN.
bool correction_de_frappe(std::string_view avant, std::string_view apres);

// Each paragraph's text changed by `changer`; a paragraph left empty is dropped.
void changer_les_paragraphes(Blocs& blocs, const std::function<std::string(const std::string&)>& changer);

// The section's blocks: the level-1 heading declaring every placed
// requirement, each point under its level-2 heading, then the proofs; every
// paragraph given back its exclusive roles.
Blocs assembler(std::string_view titre, std::vector<PointEnCours>& points, Blocs preuves,
                const std::vector<RoleExclusif>& exclusifs);

// A writing pass under the number check: asked again once when the answer
// writes numbers outside the served text or is shorter than `mots_min`; the
// second answer's sentences holding a number still outside are removed.
Blocs verrouiller(Atelier& atelier, std::string_view nom, std::string_view gabarit, const Champs& champs,
                  std::string_view servis, std::int64_t mots_min);

// The section written with locked facts.
SectionRedigee section_verrouillee(Atelier& atelier, std::string_view titre, const std::vector<Exigence>& exigences,
                                   const OptionsDeSection& options);

}  // namespace orvalin::kernel::redaction::section_detail
