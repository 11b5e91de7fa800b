#pragma once
// The chapter a technical proposal opens on for the public buyer: a band of key
// figures read in the company profile, and a synthesis of commitments, one row
// per requirement of the tender file with where it stands and the sentence of
// the proposal that answers it. Code builds both and invents nothing: a
// requirement no section treats, a commitment no sentence states, a missing or
// fictive figure give no row and no figure.
//
// Every row and figure stays within the bounds of the composition schema, so
// the composition stored after production reads back like any other.
// Pure functions: bad input (values of the wrong type, text where a number was
// expected) gives fewer rows or figures, never an exception.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "commun/commun.hpp"
#include "documents/domain/composition.hpp"

namespace orvalin::documents::application {

inline constexpr std::size_t LIGNES_MAX = 16;         // most rows of the synthesis
inline constexpr std::size_t EXIGENCE_MAX = 160;      // longest requirement label; a longer one gives no row
inline constexpr std::size_t ENGAGEMENT_MAX = 300;    // longest sentence that may be a commitment
inline constexpr std::size_t ENGAGEMENT_COURT = 300;  // longest commitment kept
inline constexpr std::size_t MOTS_COMMUNS = 2;        // shared word roots a commitment needs
inline constexpr std::size_t CHIFFRES_MAX = 5;        // most key figures
inline constexpr std::string_view TITRE_DE_SYNTHESE = "Synthèse de nos engagements";
// The schema's bounds on what the chapter writes, in code points: a longer
// source or label is cut there, a longer key-figure value gives no figure.
inline constexpr std::size_t SOURCE_MAX = 120;
inline constexpr std::size_t LIBELLE_DE_CHIFFRE_MAX = 32;
inline constexpr std::size_t VALEUR_DE_CHIFFRE_MAX = 10;

// Short names of tender pieces, tried in order on the piece's file name (case
// ignored): a pattern, and the short name its first match gives.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 9> PIECES{{
    {R"(r[èe]glement.*consultation|(?<![\p{L}\p{N}])rc(?![\p{L}\p{N}]))", "RC"},
    {"cctp|clauses techniques", "CCTP"},
    {"ccap|clauses administratives", "CCAP"},
    {R"((?<![\p{L}\p{N}])bpu(?![\p{L}\p{N}])|bordereau)", "BPU"},
    {R"((?<![\p{L}\p{N}])dqe(?![\p{L}\p{N}])|d[ée]tail quantitatif)", "DQE"},
    {R"(acte d.engagement|(?<![\p{L}\p{N}])ae(?![\p{L}\p{N}]))", "AE"},
    {R"(plan de pr[ée]vention|(?<![\p{L}\p{N}])ppr(?![\p{L}\p{N}]))", "PPR"},
    {"r[èée]glement int[ée]rieur", "Règlement intérieur"},
    {"classement.*erp", "Classement ERP"},
}};

// Word roots that never count as shared between a requirement and a sentence.
inline constexpr std::array<std::string_view, 17> GENERIQUES{
    "marché", "mémoir", "présen", "établi", "access", "candid", "chanti", "concer", "dispos",
    "entrep", "etabli", "memoir", "presen", "propos", "titula", "travau", "prestat"};

// The synthesis of commitments of `composition` against the requirement grid
// (a list of mappings with `id`, `text`, `file` and `page`), or none when
// fewer than three rows can be made.
std::optional<domain::Synthese> synthese_depuis(const commun::Json& grille, const domain::Composition& composition);

// The key figures of the company profile (`effectifs`, `chiffres`,
// `qualifications`), or none when fewer than three can be made.
std::optional<domain::ChiffresCles> chiffres_cles_depuis(const commun::Json& profil);

// An amount as a key figure shows it: "2 730 000 € HT" gives "2,73 M€",
// "850 000 €" "850 k€"; an amount already short comes back stripped, an
// unreadable one as it was.
std::string montant_court(std::string_view montant);

// The composition preceded by the buyer chapter (a level-1 heading when there
// is a synthesis, the key figures, the synthesis), or unchanged when neither
// can be made. Bound to a grid and a profile, it is the buyer step the
// workshop's guarded production takes.
domain::Composition avec_blocs_pour_l_acheteur(domain::Composition composition, const commun::Json& grille,
                                               const commun::Json& profil);

}  // namespace orvalin::documents::application
