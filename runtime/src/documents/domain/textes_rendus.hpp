#pragma once
// The texts of a document as the renderers lay them out, the values they
// carry, the French typographic rules both renderers apply, and the words
// code writes into a deliverable in the deliverable's language.
//
// The walk of `textes_rendus` follows the PDF renderer's order: the n-th value
// placed here is the n-th value drawn, which lets the traced production find
// each value's box by searching the pages from the previous one's place.

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "documents/domain/composition.hpp"
#include "langues/langues.hpp"
#include "provenance/provenance.hpp"

namespace orvalin::documents::domain {

// One rendered text, with the sources of the block that holds it.
struct TexteRendu {
  std::string texte{};
  // For a cell of a table, a synthesis, a fields block, a timeline or a key
  // figure: the text that stands for its sentence.
  std::optional<std::string> contexte{};
  Sources sources{};  // none for the title, image captions, letter heads and signatures
  bool operator==(const TexteRendu&) const = default;
};

// One value of a rendered text, with its sentence and what its text cites.
struct ValeurPlacee {
  provenance::Valeur valeur{};
  std::string phrase{};  // the text's context, else the sentence around the value
  std::vector<provenance::Pointeur> pointeurs{};  // one per source of the text
};

// The words code writes into a deliverable, for one language (section
// `livrables` of that language's table, each field under its own name).
struct TextesDuLivrable {
  std::string sommaire{};          // heading of the table of contents
  std::string page{};              // footer page number, with the placeholder {numero}
  std::string a_l_attention_de{};  // cover label before the recipient
  std::string presente_par{};      // cover label before the issuer
  std::vector<std::string> colonnes_de_synthese{};
  std::vector<std::string> colonnes_de_consultation{};
  std::string mention_ia_courte{};
  std::string mention_ia{};
  std::string mots_cles_ia{};
  std::vector<std::string> mois{};          // January first
  std::vector<std::string> mois_abreges{};  // January first
  std::map<std::string, std::string> cartouche{};  // title-block labels
  std::map<std::string, std::string> statuts{};    // key-figure status words: ok, watch, alert
  std::string tableau{};  // before a table's number in its caption
  std::string source{};   // before a displayed source line
  bool operator==(const TextesDuLivrable&) const = default;
};

// The no-break space (U+00A0), in UTF-8.
inline constexpr std::string_view INSECABLE = "\u00A0";
// Most characters after the last space that the last word of running text
// may have and still be tied to the word before it.
inline constexpr std::size_t FIN_COURTE = 12;
// What a table cell may announce (the key-figure statuses are `STATUTS`).
inline constexpr std::array<std::string_view, 3> STATUTS_DE_CASE{"ok", "vigilance", "alerte"};

// The texts of a composition in render order: the title, then each block's.
std::vector<TexteRendu> textes_rendus(const Composition& composition);

// The values of those texts, in the same order, each with its sentence and
// the pointers made from its text's sources.
std::vector<ValeurPlacee> valeurs_placees(const Composition& composition);

// The sentence of `texte` that carries the value found at [debut, fin): it
// starts after the last ".", "!", "?", ";" or ":" followed by white space that
// lies before the value, and ends after the first ".", "!", "?" or ";" after
// the value that is followed by a white-space character (kept) or ends the text.
std::string phrase_autour(std::string_view texte, std::size_t debut, std::size_t fin);

// The spaces inside values, and those after « or before », :, ;, ! and ?,
// made no-break. Every piece of text a renderer writes goes through it.
std::string insecable(std::string_view texte);

// Running text with its no-break spaces: after an acronym, between a number
// and what is not a digit, after an abbreviation (n°, art., p., §, chap., al.),
// after a word of one or two letters, and before a short last word.
std::string insecables_du_corps(std::string_view texte);

// A paragraph's single line breaks (spaces and tabs around them included)
// made one space; a blank line stays a separation.
std::string lignes_jointes(std::string_view texte);

// The status a table cell's text announces ("ok", "vigilance", "alerte"), or
// empty: the first status word, in any shipped language and in any case, that
// is the whole trimmed text or starts it before a character that is neither a
// letter nor a digit. Fails with langues::CleAbsente when a list is missing.
std::string_view statut_de_case(std::string_view texte);

// The deliverable texts of a language, read once and kept for the process.
// Fails with langues::CleAbsente when a key is missing (nothing kept then).
const TextesDuLivrable& textes_du_livrable(langues::Langue langue = langues::Langue::FR);

// The deliverable language of the calling thread: French outside any scope.
langues::Langue langue_en_cours();
// The deliverable texts of the language in force.
const TextesDuLivrable& textes_en_cours();
// The header row of a synthesis table in the language in force.
std::vector<std::string> colonnes_de_la_synthese(bool consultation);

// A scope in which the calling thread's deliverable language is `langue`;
// the previous language comes back when it ends, however it ends. Destroy it
// on the thread that made it; scopes nest.
class PorteeDeLangue {
 public:
  explicit PorteeDeLangue(langues::Langue langue);
  ~PorteeDeLangue();
  PorteeDeLangue(const PorteeDeLangue&) = delete;
  PorteeDeLangue& operator=(const PorteeDeLangue&) = delete;

 private:
  langues::Langue precedente_;
};

// The scope as a value: `const auto portee = dans_la_langue(Langue::EN);`.
[[nodiscard]] PorteeDeLangue dans_la_langue(langues::Langue langue);

// `faire()` run with `langue` as the deliverable language, the previous one
// restored after it, also when it throws.
template <typename Faire>
decltype(auto) dans_la_langue(langues::Langue langue, Faire&& faire) {
  const PorteeDeLangue portee(langue);
  return std::forward<Faire>(faire)();
}

}  // namespace orvalin::documents::domain
