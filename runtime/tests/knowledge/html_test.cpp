// The HTML tokenizer: references decoded as Python's html.unescape decodes
// them (the table is generated from it), names lower-cased, raw script text.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "knowledge/knowledge.hpp"

namespace orvalin::knowledge {
namespace {

// Names match the longest known prefix, even with no semicolon: "&notin;" is whole, while
// "&notit;" gives "¬" and leaves "it;" as text. Numeric references follow the HTML rules, so 0x80
// reads as the Windows-1252 euro, 1 vanishes, and zero, a surrogate or a number past Unicode
// becomes U+FFFD. Decoding makes a single pass: "&amp;amp;" stops at "&amp;".
TEST(DecoderReferences, CommeLaBibliothequeStandardDePython) {
  // Expected values written by html.unescape of Python 3.11.
  const std::vector<std::pair<std::string, std::string>> cas{
      {"&copy2024 &amp &AMP; &notin; &notit; &#x80; &#0; &#1; &#128512; &#xD800; &#99999999; &#65 &#x41; &#; &; "
       "&bogus; &eacute;t&eacute; &lt&gt",
       "©2024 & & ∉ ¬it; € \uFFFD  😀 \uFFFD \uFFFD A A &#; &; &bogus; été <>"},
      {"a &amp;amp; b", "a &amp; b"},
      {"&ThickSpace;", "\u205F\u200A"},
      {"&nbsp", "\u00A0"},
      {"prix&nbsp;: 1&#8239;200&nbsp;&euro;", "prix\u00A0: 1\u202F200\u00A0€"},
      {"& seul, &&amp;", "& seul, &&"},
  };
  for (const auto& [entree, attendu] : cas) EXPECT_EQ(decoder_references(entree), attendu) << entree;
}

TEST(JetonsHtml, BalisesAttributsTexteEtScripts) {
  // A "<" that no tag name follows stays in the text, so "< 3 et 2<3" is one token. Script content
  // runs to its own closing tag, whatever its case, and passes over the "</b>" in the quoted
  // string.
  const auto jetons = jetons_html(
      "<!DOCTYPE html><HTML><Body CLASS=\"a&amp;b\" data-x='1' hidden onload=go()>"
      "T&eacute;l. <b>05 40</b><!-- note -->\n<br/>< 3 et 2<3"
      "<SCRIPT>if (a < b && c) document.write('&amp;</b>')</Script>"
      "<style>p{}</style><p>fin");
  using G = GenreDeJeton;
  const std::vector<JetonHtml> attendus{
      {G::DECLARATION, "DOCTYPE html"},
      {G::OUVRANTE, "html"},
      {G::OUVRANTE, "body",
       {{"class", "a&b"}, {"data-x", "1"}, {"hidden", std::nullopt}, {"onload", "go()"}}},
      {G::TEXTE, "Tél. "},
      {G::OUVRANTE, "b"},
      {G::TEXTE, "05 40"},
      {G::FERMANTE, "b"},
      {G::COMMENTAIRE, " note "},
      {G::TEXTE, "\n"},
      {G::OUVRANTE, "br", {}, true},
      {G::TEXTE, "< 3 et 2<3"},
      {G::OUVRANTE, "script"},
      {G::TEXTE, "if (a < b && c) document.write('&amp;</b>')"},
      {G::FERMANTE, "script"},
      {G::OUVRANTE, "style"},
      {G::TEXTE, "p{}"},
      {G::FERMANTE, "style"},
      {G::OUVRANTE, "p"},
      {G::TEXTE, "fin"},
  };
  EXPECT_EQ(jetons, attendus);
  EXPECT_EQ(jetons[2].attribut("class"), "a&b");
  EXPECT_EQ(jetons[2].attribut("absent"), std::nullopt);
}

TEST(JetonsHtml, UneBaliseJamaisFermeeResteDuTexte) {
  // The unfinished tag joins the text before it in a single token, so no input is lost.
  EXPECT_EQ(jetons_html("a <b class=\"x"), (std::vector<JetonHtml>{{GenreDeJeton::TEXTE, "a <b class=\"x"}}));
  EXPECT_EQ(jetons_html("a </b"), (std::vector<JetonHtml>{{GenreDeJeton::TEXTE, "a </b"}}));
  // An unclosed script keeps its text to the end, still undecoded.
  EXPECT_EQ(jetons_html("<script>jamais fermé &amp;").back(), (JetonHtml{GenreDeJeton::TEXTE, "jamais fermé &amp;"}));
  EXPECT_EQ(jetons_html("<!-- sans fin").size(), 1u);
  EXPECT_TRUE(jetons_html("").empty());
}

}  // namespace
}  // namespace orvalin::knowledge
