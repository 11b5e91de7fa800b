#pragma once
// The check of the shipped drafting data: the proposal card's plan, the trade
// frames, the paragraph library, the links and the engagement types. A broken
// file stops the runtime at start; this check names every fault first, one
// line each, with the file and the key, so that the writer of the data can
// mend them all in one go.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace orvalin::tests::donnees_livrees {

// Below the data folder.
inline constexpr const char* FICHE = "agents/fiches/memoire_technique.toml";
inline constexpr const char* REFERENCES = "agents/references/memoire_technique";
inline constexpr const char* ID_DE_LA_FICHE = "memoire-technique";

// Each trade with the names of its library files (without ".toml"), in name order.
const std::vector<std::pair<std::string, std::vector<std::string>>>& fichiers_de_bibliotheque();
// Each trade's fixture lot, as the drafting tests' subtitle names it.
const std::vector<std::pair<std::string, std::string>>& lots_des_metiers();
// The trades that ship a link file.
const std::vector<std::string>& metiers_lies();

// Every fault of the drafting data under `donnees`, one line each:
// "<file below the data folder> : <key> : <what is wrong>". Empty when the
// data is sound and the card's plan builds.
std::vector<std::string> fautes(const std::filesystem::path& donnees);

// A French text of the data and where it stands ("<file> : <key>"), its slots
// and the templates' fields blanked.
struct TexteFrancais {
  std::string lieu{};
  std::string texte{};
};
// The French texts of every readable file (the normalised word lists left out).
std::vector<TexteFrancais> textes_francais(const std::filesystem::path& donnees);

// The word lists of the spell check: every `*.txt` of `lexiques`, one word a line.
std::vector<std::string> mots_des_lexiques(const std::filesystem::path& lexiques);
// The words the French dictionary does not know (hunspell, fr_FR, with the
// word lists as a personal dictionary), one line each: "« mot » : <place>, <place>…".
std::vector<std::string> mots_inconnus(const std::vector<TexteFrancais>& textes,
                                       const std::vector<std::string>& lexique);

// Each distinct reference of the library's `sources`, sorted, with the ids
// citing it ("<trade>/<file>/<paragraph id>"), in data order.
std::vector<std::pair<std::string, std::vector<std::string>>> references_citees(const std::filesystem::path& donnees);

}  // namespace orvalin::tests::donnees_livrees
