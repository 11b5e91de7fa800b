#pragma once
// Numbers written in the on-screen language and highlighted words found in a
// text.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orvalin::video::domain {

// The number with exactly `decimales` digits after the separator, correctly
// rounded from its exact value (ties to even), thousands grouped: French form
// with U+202F between groups and a decimal comma.
std::string nombre_fr(double valeur, int decimales = 0);
// English form ("1,250.5") when `langue` is "en", the French form otherwise.
std::string nombre(double valeur, int decimales = 0, std::string_view langue = "fr");

// The unit as it reads after `valeur` written with `decimales` digits by
// `nombre`: a unit written in the plural turns singular after a number that
// reads singular, below 2 in French (« 1 semaine », « 0,5 jour »), exactly 1
// in English ("1 week"). Its words are made singular up to the first word
// that starts a complement (« années d'expérience » gives « année
// d'expérience »); words that are the same in both numbers (mois, devis,
// cours) and symbols (m², %) stay as they are.
std::string unite_accordee(std::string_view unite, double valeur, int decimales, std::string_view langue);

// Stripped from both ends of a word before words are compared.
inline constexpr std::u32string_view PONCTUATION = U".,;:!?\u2026\u00AB\u00BB\"'()";

// Full Unicode case folding.
std::string plier_la_casse(std::string_view texte);

// [first, end) word indexes of the highlight's words as one run of the text's
// words (split on any Unicode white space, ends stripped of PONCTUATION, case
// folded); nothing when the highlight has no word left or no such run exists.
std::optional<std::pair<std::size_t, std::size_t>> mots_surlignes(std::string_view texte,
                                                                  std::string_view surlignage);

}  // namespace orvalin::video::domain
