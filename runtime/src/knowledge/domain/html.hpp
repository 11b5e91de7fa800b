#pragma once
// The one HTML tokenizer of the runtime: the pages the tools read or render are
// cut into text, tags and comments, tag and attribute names in lower case,
// character references decoded in text and attribute values by the HTML5
// table (generated from Python 3.11's, scripts/generer_entites_html.py).
// The content of `script` and `style` is raw text: never decoded, never tags.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvalin::knowledge::domain {

enum class GenreDeJeton { TEXTE, OUVRANTE, FERMANTE, COMMENTAIRE, DECLARATION };

struct AttributHtml {
  std::string nom;                     // lower case
  std::optional<std::string> valeur{};  // absent for a bare attribute (« <input disabled> »)
  bool operator==(const AttributHtml&) const = default;
};

struct JetonHtml {
  GenreDeJeton genre = GenreDeJeton::TEXTE;
  // TEXTE: the text, references decoded (raw inside script and style);
  // OUVRANTE, FERMANTE: the tag's name in lower case; COMMENTAIRE,
  // DECLARATION: what stands between the delimiters.
  std::string texte{};
  std::vector<AttributHtml> attributs{};
  bool auto_fermante = false;  // « <br/> »
  bool operator==(const JetonHtml&) const = default;

  // The value of an attribute, when the tag has it with a value.
  std::optional<std::string> attribut(std::string_view nom) const;
};

// Character references decoded as HTML5 decodes them in text: named
// (longest known name, legacy names without ";"), decimal and hexadecimal,
// with the HTML5 replacements; an unknown reference stays as written.
std::string decoder_references(std::string_view texte);

// The tokens of a page or fragment, in order; adjacent text is one token.
// Never fails: what is not a tag is text.
std::vector<JetonHtml> jetons_html(std::string_view html);
// The same tokens handed over one by one, none kept: for whole pages.
void parcourir_html(std::string_view html, const std::function<void(JetonHtml&&)>& visiter);

}  // namespace orvalin::knowledge::domain
