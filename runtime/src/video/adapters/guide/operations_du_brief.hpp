#pragma once
// The checks the guided flow holds the model's short answers to before they
// become a brief: an intention kept only when the request says it in so many
// words, facts kept only when the material says them, ideas without the
// names the material does not hold, and the motion brief built from the
// ideas. Pure functions over JSON values; the inputs are never modified.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"

namespace orvalin::video::adapters::guide {

// Captions are cut to this length when a composition fails on them.
inline constexpr std::size_t LEGENDE_COURTE = 30;
// Facts a correction of the brief may add only when the material says them.
inline constexpr std::array<std::string_view, 3> FAITS_A_CITER{"company", "city", "contact"};
// Words a quotation of the request holds at least.
inline constexpr std::size_t CITATION_MOTS_MIN = 3;
// Largest count a countdown takes from the request, and its start otherwise.
inline constexpr int COMPTE_MAX = 60;
inline constexpr int COMPTE_PAR_DEFAUT_DU_BRIEF = 10;
// Stripped from both ends of a word when a quote is compared with the request.
inline constexpr std::u32string_view PONCTUATION = U".,;:!?\u00AB\u00BB\"()";
// A request word beginning with one of these asks for a logo intro.
inline constexpr std::array<std::string_view, 4> MOTS_D_INTRO{"intro", "generique", "opener", "sting"};
// Bounds of the ideas and narration steps' texts.
inline constexpr std::size_t ACCROCHE_MAX = 60;
inline constexpr std::size_t MESSAGE_MAX = 90;
inline constexpr std::size_t NARRATION_MAX = 140;

// Accents removed, case-folded, each run of blanks one blank, trimmed.
std::string forme_normale(std::string_view texte);
// The runs of letters (no digit, no underscore) once accents are removed and
// the text case-folded.
std::vector<std::string> mots_du_texte(std::string_view texte);

// The intention answer without `reason` and the `*_words` quotes, each of
// `kind`, `destination`, `voiceover` and `captions` kept only when its quote
// is found, in order, among the words of the user's messages; otherwise
// `kind` is `auto`, `voiceover` and `captions` false and `destination` gone.
commun::JsonOrdonne intention_citee(const commun::JsonOrdonne& intention, const std::vector<std::string>& demandes);

// The facts completed by their review: an empty field takes the review's
// value, a list gains the review's items it does not hold yet; a value of the
// facts is never replaced.
commun::JsonOrdonne ajouter_les_oublis(const commun::JsonOrdonne& faits, const commun::JsonOrdonne& oublis);

// Whether one of the facts (company, title, slogan, contact, city, the points,
// the figures' labels) of 4 characters or more is said by the matter.
bool faits_cites(const commun::JsonOrdonne& faits, std::string_view matiere);

// The brief without the company, city, contact, founding year and series that
// a correction added and the matter does not say (`des_pas`: the brief as the
// steps made it); a founding year of `annee` or later never stays.
commun::JsonOrdonne faits_de_la_matiere(const commun::JsonOrdonne& brief, std::string_view matiere,
                                        const commun::JsonOrdonne& des_pas, int annee);

// The ideas without the hook and ideas that hold a name the matter does not
// hold or a written date; each idea keeps the motif of its rank (`none` when
// there is none).
commun::JsonOrdonne sans_noms_inventes(const commun::JsonOrdonne& idees, std::string_view matiere);

// The first phrase of 12 to 200 characters the request quotes between
// quotation marks, trimmed; none when it has fewer than 3 words.
std::optional<std::string> citation_de_la_demande(std::string_view demande);

// The motion brief: kind `motion`, the hook as title, the ideas as points with
// their motifs, the countdown's start, the stops, the intro and the quotation
// the request gives.
commun::JsonOrdonne en_motion_design(const commun::JsonOrdonne& brief, const commun::JsonOrdonne& idees,
                                     std::string_view demande);

}  // namespace orvalin::video::adapters::guide
