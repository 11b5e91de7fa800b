#pragma once
// What a citation is worth, decided by code: the names under which an answer
// may cite a file, the folding that lets positions in a folded text stand for
// positions in the text, the normal form in which a quotation must stand in
// its page, and the numbered sentences a model designates instead of copying.

#include <array>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"

namespace orvalin::knowledge::domain {

// The extensions a citable file may have (compared in lower case).
inline constexpr std::array<std::string_view, 18> EXTENSIONS{
    ".pdf", ".docx", ".doc", ".xlsx", ".xls", ".odt", ".ods", ".txt", ".md",
    ".csv", ".png", ".jpg", ".jpeg", ".gif", ".webp", ".eml", ".msg", ".pptx"};
// The walk of one granted folder stops once this many citable files were found.
inline constexpr std::size_t FICHIERS_PAR_DOSSIER_MAX = 2000;
// French words left out of a name's initials.
inline constexpr std::array<std::string_view, 15> MOTS_VIDES{
    "a", "d", "l", "au", "de", "du", "en", "et", "la", "le", "aux", "des", "les", "sur", "pour"};
// The most links of one answer.
inline constexpr std::size_t LIENS_MAX = 200;
// The longest numbered sentence, in characters.
inline constexpr std::size_t PHRASE_MAX = 400;

// A citation of an answer resolved to a file (and a page).
struct Lien {
  std::string match;  // the citation as the answer writes it
  std::string kind;   // "page" or "file"
  std::string path;
  std::string name;
  std::optional<int> page{};
  std::optional<int> page_count{};

  bool operator==(const Lien&) const = default;
  // {match, kind, path, name, page, page_count}
  commun::Json vers_evenement() const;
};

struct Phrase {
  int numero = 0;  // from 1
  std::string texte;
  bool operator==(const Phrase&) const = default;
};

// Character by character, so that the folded text has as many characters as
// the text: curly single quotes become "'", "_" and the no-break spaces a
// space, any other character the first of its canonical decomposition, lower
// cased (left as it is when lower casing gives more than one character).
std::string plier(std::string_view texte);
// The same, one code point for one code point.
std::u32string plier_points(std::u32string_view texte);

// The forms text extraction changes evened out: canonical composition,
// dashes, soft hyphens, no-break spaces, curly quotes, blank runs, case.
std::string normaliser(std::string_view texte);
// normaliser, then every combining mark removed.
std::string sans_accents(std::string_view texte);
// The quotation stands in the page once both are in normal form. An empty
// quotation stands nowhere: it would prove any page.
bool citation_dans(std::string_view citation, std::string_view page);

// The names under which an answer may cite this file, folded: its file name,
// its stem, its stem without a number prefix, the initials of a name of two
// words or more.
std::set<std::string> alias_de_piece(std::string_view chemin);
// The file name of a path in either dialect.
std::string nom_de_fichier(std::string_view chemin);
// The path ends with one of EXTENSIONS, in any case.
bool est_citable(std::string_view chemin);

std::vector<Phrase> phrases_numerotees(std::string_view texte);
// "[n] texte", one line per sentence.
std::string rendu_numerote(const std::vector<Phrase>& phrases);
// The designated sentences, in the order designated, each once; a designation
// ("3", " [3] ") that is not a whole number or names no sentence is ignored.
std::vector<Phrase> recopier(const std::vector<Phrase>& phrases, const std::vector<std::string>& numeros);

}  // namespace orvalin::knowledge::domain
