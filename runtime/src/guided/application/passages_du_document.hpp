#pragma once
// A file cut into passages of whole sentences for a guided document: running
// headers and footers gone, sentences that a page break cut sewn back, lines
// that a layout broke joined, each sentence with the thread of its numbered
// headings, and the frame (the line that introduces it, its heading) that a
// note copied from it needs to be understood on its own.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "knowledge/knowledge.hpp"

namespace orvalin::guided::application {

// What a sentence opens with when it is a list item: the bullets of word
// processors, dashes, and the private-use glyphs their exports put for bullets.
inline constexpr std::array<std::string_view, 14> PUCES{"•", "◦", "▪", "‣", "-", "‒", "–", "—", "*",
                                                        "\uF0D8", "\uF0B7", "\uF0A7", "\uF076", "\uF0FC"};
// Characters of a passage, counting one more per sentence.
inline constexpr std::size_t PLAGE = 5000;
// Longest label ("Objet :") joined to the sentence that follows it.
inline constexpr std::size_t ETIQUETTE = 24;
// Longest heading line.
inline constexpr std::size_t TITRE_MAX = 90;
// Bullets walked back to find the line that introduces a list.
inline constexpr std::size_t INTRO_RECUL = 8;
// Sentences of the previous passage kept to frame a passage's first ones.
inline constexpr std::size_t AVANT = 10;
// Lines of the next page looked at for the end of a sentence cut by a page break.
inline constexpr std::size_t SUITE_DE_PAGE = 6;

// One passage of a file.
struct Plage {
  std::string fichier{};                   // path
  std::optional<std::int64_t> page{};      // its first page; none when the file has a single page
  std::vector<std::string> phrases{};      // in order
  std::vector<std::int64_t> pages{};       // the pages it covers, in order
  std::vector<std::string> avant{};        // the last sentences of the file's previous passage
  std::vector<std::string> fils{};         // per sentence, its numbered headings joined by " › ", or empty

  bool operator==(const Plage&) const = default;
};

// Left-stripped, it starts with one of PUCES.
bool est_puce(std::string_view phrase);
// Stripped, it ends with ":": it announces what follows (a list, a value).
bool annonce_une_suite(std::string_view phrase);
// Stripped: 2 to TITRE_MAX characters, not a bullet, not ending with a
// sentence's or a clause's punctuation, holding a letter.
bool ligne_de_titre(std::string_view phrase);

// The passages of `chemin` read as `pages` (entry N-1 is page N).
std::vector<Plage> plages_des_pages(const knowledge::Pages& pages, const std::string& chemin);
// The file's passages; raises what the file reader raises (PieceIllisible or
// another invalid-value error, or the file system's error).
std::vector<Plage> plages(const std::string& chemin);

// Sentence `n` of `phrases` with what frames it: the line ending with ":"
// that introduces it (found back over at most INTRO_RECUL bullets of its
// list) and, before it, a heading line: "heading — introduction sentence".
std::string avec_son_intro(const std::vector<std::string>& phrases, std::size_t n);

}  // namespace orvalin::guided::application
