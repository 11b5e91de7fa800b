#pragma once
// The working parts of a library-built section that its files share and the
// rest of the subsystem does not need: engagement sentences, the site survey,
// the points' constraints, the means tables and the model's proofs table.
// Private to the section builder; its tests read them too.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/redaction/atelier.hpp"
#include "kernel/redaction/choix.hpp"
#include "kernel/redaction/enregistrements.hpp"

namespace orvalin::kernel::redaction::section_bibliotheque_detail {

// Page references taken out of a model's sentence ("(p. 12)", "selon la
// clause"), with the blanks they leave before a stop or a comma.
std::string sans_renvoi(std::string_view texte);

// Two word sets both non-empty whose common words are at least
// DOUBLON_D_ENGAGEMENT of the smaller one.
bool quasi_identiques(const std::set<std::string>& a, const std::set<std::string>& b);

// The meaningful words of every sentence (cut after ". ! ? ;") of every
// paragraph block of the points: what the section already says.
std::vector<std::set<std::string>> phrases_dites(const std::vector<PointDeBibliotheque>& points);
// The sentence's meaningful words are near-identical to those of a sentence already said.
bool deja_dit(std::string_view phrase, const std::vector<std::set<std::string>>& dites);

// The engagement sentence of one requirement: the code's, or the model's
// (pass "c-engagement") when the `engager` template is given and the answer
// passes its checks (an engagement, one line, at most 300 characters, the
// requirement's numbers exactly).
std::string engagement(Atelier& atelier, const Exigence& exigence);

// The quote a requirement is shown by, else its text, trimmed.
std::string citation_ou_texte(const Exigence& exigence);

// Where a requirement comes from, as a reader names it: the document's plain
// name, then " p. <page>" unless it has no page or is a price schedule.
std::string source(const Exigence& exigence);

// The tender file's quotes about access, schedules and obligations among the
// site point's requirements, each "« <quote> » (<source>)", at most RELEVE_MAX.
std::vector<std::string> releve_du_site(const std::vector<Exigence>& exigences);

// Each point's constraint paragraph, in point order (none for a site point or
// a point without a citable quote); a quote is never shown twice, nor one the
// site points hold.
std::vector<std::optional<std::string>> contraintes_des_points(const std::vector<PointDeBibliotheque>& points);

// The means rows laid out: the section's table of at most LIGNES_PAR_TABLEAU
// rows with, beyond, the sentence that sends the reader to the annex; the
// annex under its own heading.
struct TableauxDesMoyens {
  Blocs dans_la_section{};
  Blocs annexe{};
};
TableauxDesMoyens tableaux_des_moyens(const std::vector<LigneDeMoyens>& lignes);

// A point that holds only engagement lists gives them, with its
// requirements, to the nearest point with paragraphs (backwards first).
void ranger_les_engagements(std::vector<PointDeBibliotheque>& points);

}  // namespace orvalin::kernel::redaction::section_bibliotheque_detail
