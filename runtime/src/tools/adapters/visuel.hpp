#pragma once
// The fact guard of pieces that the model publishes for the user to show to
// others: the contact details, prices, street addresses and places that a
// piece states and that no source gave before the model first wrote them, and
// the words that copy a source word with a doubled letter or two letters
// swapped. Pure functions over texts, shareable by every run's thread.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/kernel.hpp"

namespace orvalin::tools::adapters {

// The facts of `textes` that `sources` do not give: e-mail addresses, then
// sites, telephone numbers, prices, street addresses and places, each once.
std::vector<std::string> faits_absents(std::string_view textes, std::string_view sources);

// The facts of `textes` that no source gave before the model first wrote them:
// `en_plus` first, then the user's messages and tool results of the run's
// thread up to the first model text that itself gives the fact.
std::vector<std::string> faits_absents_du_fil(std::string_view textes, const kernel::ContexteOutil& contexte,
                                              std::string_view en_plus = {});

// The refusal that names the unsourced facts, or nothing.
std::optional<std::string> faits_inventes(std::string_view textes, const kernel::ContexteOutil& contexte,
                                          std::string_view en_plus = {});

// Pairs (word of `textes`, source word it miscopies).
std::vector<std::pair<std::string, std::string>> mots_mal_recopies(std::string_view textes, std::string_view sources);

// The refusal that names the miscopied words, each judged against the sources
// before the model first wrote it, or nothing.
std::optional<std::string> mots_mal_recopies_du_fil(std::string_view textes, const kernel::ContexteOutil& contexte,
                                                    std::string_view en_plus = {});

// The text an HTML fragment displays: its text nodes outside `script` and
// `style`, references decoded, each on a line of its own so that figures of
// neighbouring elements never run together.
std::string texte_du_html(std::string_view html);

}  // namespace orvalin::tools::adapters
