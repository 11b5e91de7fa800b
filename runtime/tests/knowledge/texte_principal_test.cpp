// The main text of a web page: main regions, boilerplate left out by tag, role,
// marks and hiding, counters, cells, and the fallback to the whole page.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "knowledge/knowledge.hpp"

namespace orvalin::knowledge {
namespace {

std::string phrases(const std::string& debut, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += debut + " numéro " + std::to_string(i) + " du contenu propre. ";
  return s;
}

std::string menu_long() {
  std::string s = "<ul class=\"liens\">";
  for (int i = 0; i < 60; ++i) s += "<li><a href=\"/r" + std::to_string(i) + "\">Rubrique " + std::to_string(i) + "</a></li>";
  return s + "</ul>";
}

TEST(TextePrincipal, ArticleLongSeul) {
  const std::string article = phrases("Phrase", 45);
  ASSERT_GT(article.size(), 1500u);
  const std::string html = "<html><head><title>  Le\n  titre  </title></head><body><div id=\"top\">" + menu_long() +
                           "</div><article><h1>Objet</h1><p>" + article + "</p></article><div>Pied libre</div></body></html>";
  const auto [titre, texte] = texte_principal(html);
  EXPECT_EQ(titre, "Le titre");
  EXPECT_EQ(texte, "Objet\n" + article.substr(0, article.size() - 1));
}

TEST(TextePrincipal, RegionPrincipaleTropCourteDonneToutLeTexteLisible) {
  const std::string court = "Un contenu de cent vingt caractères, à peu près, qui ne suffit pas pour être pris seul comme texte.";
  ASSERT_LT(court.size(), 200u);
  const std::string html = "<body><p>Avant la page</p><nav><a>Accueil</a></nav><div class=\"main-menu\">Menu marqué</div>"
                           "<main><p>" + court + "</p></main><p>Après</p></body>";
  const auto [titre, texte] = texte_principal(html);
  EXPECT_EQ(titre, "");
  // The outside pieces, then the inside ones; what marks left out stays out.
  EXPECT_EQ(texte, "Avant la page\nAprès\n" + court);
}

TEST(TextePrincipal, ElementsEcartesEtGardes) {
  struct Cas {
    std::string corps;
    std::string attendu;
  };
  const std::vector<Cas> cas{
      // A page header is left out outside a main region, its h1 stays.
      {"<header><a>Logo</a><h1>Titre du site</h1><span>Slogan</span></header><p>Corps</p>", "Titre du site\nCorps"},
      // Inside a main region a header is read.
      {"<main><header><p>En-tête lu</p></header><p>Corps</p></main>", "En-tête lu\nCorps"},
      {"<div class=\"site-footer\">Pied</div><p>Corps</p>", "Corps"},
      {"<div id=\"cookie-banner\">Cookies</div><p>Corps</p>", "Corps"},
      {"<main><div class=\"site-footer\">Pied</div><p>Corps</p></main>", "Corps"},
      {"<article class=\"share-box\"><p>Article lu</p></article>", "Article lu"},
      {"<div class=\"Breadcrumbs\">Accueil &gt; Produits</div><p>Corps</p>", "Corps"},
      {"<div class=\"tarteaucitronRoot\">Bandeau</div><div id=\"didomi-host\">Choix</div><p>Corps</p>", "Corps"},
      {"<div class=\"navigationally\">Gardé</div><div class=\"menus\">Gardé aussi</div>", "Gardé\nGardé aussi"},
      {"<div role=\"navigation\">Nav</div><div role=\"Complementary\">Encart</div><p>Corps</p>", "Corps"},
      {"<aside>A</aside><form><p>F</p></form><footer>P</footer><nav>N</nav><p>Corps</p>", "Corps"},
      {"<p aria-hidden=\"true\">Caché</p><p hidden>Caché</p><p style=\"DISPLAY : none\">Caché</p>"
       "<p style=\"visibility:hidden\">Caché</p><span class=\"sr-only\">Caché</span><p>Corps</p>",
       "Corps"},
      {"<script>var x = '<p>non</p>';</script><style>p{}</style><svg><text>non</text></svg>"
       "<noscript>non</noscript><button>Bouton</button><p>Corps</p>",
       "Corps"},
      // An h1 inside a left-out element that is ignored does not survive.
      {"<template><h1>Modèle</h1></template><p>Corps</p>", "Corps"},
      {"<table><tr><td>A</td><td></td><td>B</td></tr><tr><th>C</th><th>D</th></tr></table>", "A | B\nC | D"},
      {"<p>Un<br>deux<br/>trois</p><div>quatre</div>cinq", "Un\ndeux\ntrois\nquatre\ncinq"},
      {"<p>Ligne\ncoupée   et\t blancs&nbsp;insécables</p>", "Ligne coupée et blancs insécables"},
      // An end tag closes back to its element, whatever is still open inside.
      {"<nav><div><span>Menu</nav><p>Corps</p>", "Corps"},
      {"<p>Avant</p></section><p>Après</p>", "Avant\nAprès"},
  };
  for (const auto& c : cas) EXPECT_EQ(texte_principal("<html><body>" + c.corps + "</body></html>").second, c.attendu) << c.corps;
}

TEST(TextePrincipal, CompteursAnimes) {
  const std::vector<std::pair<std::string, std::string>> cas{
      {"<span data-target=\"1250\">0</span>", "1250"},
      {"<span data-target=\" 1.250,5 \"> 0 </span>", "1.250,5"},
      {"<span data-count=\"1 250\">0</span>", "0"},
      {"<span data-count=\"1 250\" data-value=\"75\">0</span>", "75"},
      {"<span class=\"stat count-42\">0</span>", "42"},
      {"<span class=\"count-4\">0</span>", "0"},
      {"<span data-target=\"1250\">12</span>", "12"},
      // Only the innermost element's counter counts.
      {"<div data-target=\"9\"><b>0</b></div>", "0"},
  };
  for (const auto& [html, attendu] : cas) EXPECT_EQ(texte_principal(html).second, attendu) << html;
}

TEST(TextePrincipal, PageVideOuSansBalises) {
  EXPECT_EQ(texte_principal(""), (std::pair<std::string, std::string>{"", ""}));
  EXPECT_EQ(texte_principal("texte brut   sans balise").second, "texte brut sans balise");
  EXPECT_EQ(texte_principal("<title>Seul</title>").first, "Seul");
  EXPECT_EQ(texte_principal("<title>Seul</title>").second, "");
  // The titles of inline pictures are neither the page's title nor its text.
  EXPECT_EQ(texte_principal("<title>Page</title><a><svg><title>Partager</title></svg>Lien</a>"),
            (std::pair<std::string, std::string>{"Page", "Lien"}));
}

}  // namespace
}  // namespace orvalin::knowledge
