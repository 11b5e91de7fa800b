/*
 * Turns a page's HTML into a title and cleaned text in a single pass over the tokens of
 * parcourir_html. texte_principal keeps a stack of open elements and four counters derived from
 * it; the counters decide whether a piece of text is dropped, and whether it goes to the buffer
 * inside the main region or to the one outside. The counters must change together with the stack,
 * on each push and pop. Blocks and cells leave raw "\n" and " | " marks in the buffers, which
 * nettoyer turns into tidy lines once the pass is over.
 */
#include "knowledge/domain/texte_principal.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>
#include <vector>

#include "commun/commun.hpp"
#include "knowledge/domain/html.hpp"
#include "knowledge/domain/pages.hpp"

namespace orvalin::knowledge::domain {

namespace {

template <std::size_t N>
bool parmi(const std::array<std::string_view, N>& ensemble, std::string_view nom) {
  return std::find(ensemble.begin(), ensemble.end(), nom) != ensemble.end();
}

// Dropped with all their content, even an h1, which the other exclusions let through.
constexpr std::array<std::string_view, 8> _IGNORES{"svg",    "style",    "button",   "iframe",
                                                   "script", "select", "noscript", "template"};
constexpr std::array<std::string_view, 4> _BOILERPLATE{"nav", "form", "aside", "footer"};
constexpr std::array<std::string_view, 8> _ROLES{"menu",    "banner",     "search",      "menubar",
                                                 "tooltip", "navigation", "contentinfo", "complementary"};
// Elements without a closing tag: one pushed on the stack would stay open until an ancestor
// closes.
constexpr std::array<std::string_view, 13> _VIDES{"br",    "hr",    "col",   "img",   "wbr",   "area",  "base",
                                                  "link",  "meta",  "embed", "input", "track", "source"};
constexpr std::array<std::string_view, 23> _BLOCS{
    "p",  "br", "dd",  "dt",  "h1",   "h2",    "h3",      "h4",      "h5",      "h6",        "li",
    "ol", "tr", "ul",  "div", "pre",  "main",  "table",   "article", "caption", "section", "blockquote", "figcaption"};
constexpr std::array<std::string_view, 2> _CELLULES{"td", "th"};
constexpr std::array<std::string_view, 6> ATTRIBUTS_COMPTEURS{"data-count",  "data-target", "data-to",
                                                              "data-end",    "data-number", "data-value"};
constexpr std::array<std::string_view, 3> CLASSES_MASQUEES{"sr-only", "visually-hidden", "screen-reader-text"};

// What a tag is, looked up once per tag: one hash lookup instead of a scan of each set.
enum : unsigned { IGNORE = 1, BOILERPLATE = 2, VIDE = 4, BLOC = 8, CELLULE = 16 };

// The result is a set of bits, since a tag may belong to two lists: "br" is VIDE and BLOC, 4 + 8 =
// 12. An unknown tag gives 0.
unsigned genre_de(std::string_view tag) {
  static const auto genres = [] {
    std::unordered_map<std::string_view, unsigned> g;
    for (auto t : _IGNORES) g[t] |= IGNORE;
    for (auto t : _BOILERPLATE) g[t] |= BOILERPLATE;
    for (auto t : _VIDES) g[t] |= VIDE;
    for (auto t : _BLOCS) g[t] |= BLOC;
    for (auto t : _CELLULES) g[t] |= CELLULE;
    return g;
  }();
  const auto it = genres.find(tag);
  return it == genres.end() ? 0 : it->second;
}

const commun::Motif& _MARQUE() {
  // Anchored at both ends, so it judges a whole class or id token, with at most one prefix and one
  // suffix: "main-nav-list" matches, "navigate" and "site-main-nav" do not.
  static const commun::Motif m(
      "(?i)^(?:(?:[a-z0-9]+-)?(?:menu|nav|navbar|navigation|footer|breadcrumbs?|cookies?|sidebar|share|sharing|"
      "social|skip|newsletter|rgpd|catlinks|printfooter|navbox|editsection)(?:-[a-z0-9]+)?|tarteaucitron.*|didomi.*)$");
  return m;
}
const commun::Motif& STYLE_MASQUE() {
  static const commun::Motif m("(?i)display\\s*:\\s*none|visibility\\s*:\\s*hidden");
  return m;
}
const commun::Motif& _COMPTEUR_CLASSE() {
  // Captures a final run of at least two digits after letters and hyphens: "count-250" captures
  // 250, while "h5" and "step_10" do not match.
  static const commun::Motif m("^[A-Za-z-]+?([0-9]{2,})$");
  return m;
}

bool blanc_du_texte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view rogner(std::string_view s) {
  std::size_t d = 0, f = s.size();
  while (d < f && blanc_du_texte(s[d])) ++d;
  while (f > d && blanc_du_texte(s[f - 1])) --f;
  return s.substr(d, f - d);
}

// The blank-separated tokens of the class and id attributes.
std::vector<std::string_view> jetons_de_classe(const JetonHtml& j) {
  // The views point into the attribute values of j, so they hold only while those strings stay
  // alive and unchanged.
  std::vector<std::string_view> jetons;
  for (const auto& a : j.attributs) {
    if ((a.nom != "class" && a.nom != "id") || !a.valeur) continue;
    const std::string& v = *a.valeur;
    std::size_t i = 0;
    while (i < v.size()) {
      while (i < v.size() && blanc_du_texte(v[i])) ++i;
      std::size_t f = i;
      while (f < v.size() && !blanc_du_texte(v[f])) ++f;
      if (f > i) jetons.emplace_back(v.data() + i, f - i);
      i = f;
    }
  }
  return jetons;
}

// Finds the final number of an animated counter: first in the data attributes, by their order in
// ATTRIBUTS_COMPTEURS and not by their order in the tag, then in the class and id tokens.
std::optional<std::string> valeur_de_compteur(const JetonHtml& j, const std::vector<std::string_view>& classes) {
  // Starting at the array's size also rejects unknown attributes, because a failed find gives that
  // same rank.
  std::size_t meilleur = ATTRIBUTS_COMPTEURS.size();
  std::string_view valeur;
  for (const auto& a : j.attributs) {
    if (!a.valeur || !a.nom.starts_with("data-")) continue;
    const auto rang = static_cast<std::size_t>(
        std::find(ATTRIBUTS_COMPTEURS.begin(), ATTRIBUTS_COMPTEURS.end(), a.nom) - ATTRIBUTS_COMPTEURS.begin());
    if (rang >= meilleur) continue;
    const std::string_view r = rogner(*a.valeur);
    bool chiffres = false, autre = false;
    for (char c : r) {
      if (c >= '0' && c <= '9') chiffres = true;
      else if (c != '.' && c != ',') autre = true;
    }
    // Digits with dots or commas only: "1,200" is accepted, "85%" and "+250" are not. A rejected
    // value leaves the rank free for another attribute.
    if (chiffres && !autre) {
      meilleur = rang;
      valeur = r;
    }
  }
  if (meilleur < ATTRIBUTS_COMPTEURS.size()) return std::string(valeur);
  for (std::string_view c : classes)
    if (const auto m = _COMPTEUR_CLASSE().premiere(c)) {
      const auto& g = *m->groupes[0];
      return std::string(c.substr(g.first, g.second - g.first));
    }
  return std::nullopt;
}

// The pieces joined, each line's blanks collapsed, ends trimmed of spaces and
// "|", empty lines dropped, runs of empty cells made one separator.
std::string nettoyer(std::string_view texte) {
  std::string sortie;
  sortie.reserve(texte.size());
  std::string ligne;
  auto finir_la_ligne = [&] {
    std::size_t d = 0, f = ligne.size();
    while (d < f && (ligne[d] == ' ' || ligne[d] == '|')) ++d;
    while (f > d && (ligne[f - 1] == ' ' || ligne[f - 1] == '|')) --f;
    // A line made only of blanks and "|" is empty by now and adds nothing, so an empty table row
    // leaves no trace.
    if (f > d) {
      if (!sortie.empty()) sortie += '\n';
      sortie.append(ligne, d, f - d);
    }
    ligne.clear();
  };
  bool espace = false;
  for (std::size_t i = 0; i < texte.size(); ++i) {
    const char c = texte[i];
    if (c == '\n') {
      finir_la_ligne();
      espace = false;
      continue;
    }
    // U+00A0 counts as a blank.
    const bool nbsp = c == '\xC2' && i + 1 < texte.size() && texte[i + 1] == '\xA0';
    if (blanc_du_texte(c) || nbsp) {
      if (nbsp) ++i;
      espace = true;
      continue;
    }
    // A run of blanks is written as one space, and only once a visible character follows; at the
    // start of a line it is dropped.
    if (espace && !ligne.empty()) ligne += ' ';
    espace = false;
    if (c == '|') {
      // "|", blanks, "|"…: one separator.
      std::size_t j = i + 1, dernier = i;
      // Looks ahead for further separators but stops at "\n", so two table rows never merge.
      while (j < texte.size() && ((blanc_du_texte(texte[j]) && texte[j] != '\n') || texte[j] == '|')) {
        if (texte[j] == '|') dernier = j;
        ++j;
      }
      ligne += '|';
      // Resumes after the last "|" and not after the blanks behind it, which the loop must still
      // see to write their space: "A |  | B" becomes "A | B".
      i = dernier;
      continue;
    }
    ligne += c;
  }
  finir_la_ligne();
  return sortie;
}

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx): "é" is two bytes and counts
// as 1.
std::size_t caracteres(std::string_view s) {
  return static_cast<std::size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// One open element. Its flags are what it added to the counters, kept so that closing it takes
// away exactly the same amounts.
struct Ouvert {
  std::string tag;
  bool ecarte = false;
  bool principal = false;
  bool ignore = false;
  std::optional<std::string> compteur;
};

}  // namespace

std::pair<std::string, std::string> texte_principal(std::string_view html) {
  std::string titre, dehors, dedans;
  bool dans_le_titre = false;
  std::vector<Ouvert> pile;
  std::size_t ecartes = 0, principaux = 0, ignores = 0, h1 = 0;

  auto ecrire = [&](std::string_view morceau, bool fin_de_ligne) {
    // Line breaks pass even in dropped parts, so the text before and after a menu does not run
    // together. An h1 passes too, as a page's heading often sits in its header, unless an ignored
    // element encloses it.
    if (!fin_de_ligne && ecartes > 0 && !(h1 > 0 && ignores == 0)) return;
    (principaux > 0 ? dedans : dehors) += morceau;
  };
  auto fermer_jusqu_a = [&](std::size_t n) {
    // Elements left unclosed above position n are closed along with it, which keeps the counters
    // equal to the sums over the stack.
    while (pile.size() > n) {
      const Ouvert& o = pile.back();
      ecartes -= o.ecarte;
      principaux -= o.principal;
      ignores -= o.ignore;
      h1 -= o.tag == "h1";
      pile.pop_back();
    }
  };

  parcourir_html(html, [&](JetonHtml&& j) {
    switch (j.genre) {
      case GenreDeJeton::OUVRANTE: {
        const unsigned genre = genre_de(j.texte);
        // A self-closed tag has no content and is not pushed; only its line break counts.
        if (j.auto_fermante) {
          if (genre & BLOC) ecrire("\n", true);
          break;
        }
        if (j.texte == "title") {
          // The title of an inline picture names an icon, not the page.
          dans_le_titre = ignores == 0;
          break;
        }
        std::string role;
        bool masque = false;
        for (const auto& a : j.attributs) {
          if (a.nom == "hidden") masque = true;
          if (!a.valeur) continue;
          if (a.nom == "role") role = en_minuscules(rogner(*a.valeur));
          else if (a.nom == "aria-hidden") masque = masque || en_minuscules(rogner(*a.valeur)) == "true";
          else if (a.nom == "style") masque = masque || STYLE_MASQUE().trouve_dans(*a.valeur);
        }
        const bool principal = j.texte == "main" || j.texte == "article" || role == "main";
        const auto classes = jetons_de_classe(j);
        bool marque = false;
        for (std::string_view c : classes) {
          if (parmi(CLASSES_MASQUEES, en_minuscules(c))) masque = true;
          if (_MARQUE().trouve_dans(c)) marque = true;
        }
        const bool ignore = genre & IGNORE;
        // A header inside the main region is kept, since it introduces the content. A class name
        // alone never drops the main region, html or body, which would lose the whole page; being
        // hidden does.
        const bool ecarte = ignore || (genre & BOILERPLATE) || (j.texte == "header" && principaux == 0) ||
                            (!role.empty() && parmi(_ROLES, role)) ||
                            (!principal && j.texte != "html" && j.texte != "body" && marque) || masque;
        // Written before the counters change, so the break or separator belongs to the enclosing
        // element.
        if (genre & BLOC) ecrire("\n", true);
        else if (genre & CELLULE) ecrire(" | ", false);
        if (genre & VIDE) break;
        // j.texte is moved away here, which is why the h1 test below reads the tag from the stack.
        pile.push_back({std::move(j.texte), ecarte, principal, ignore, valeur_de_compteur(j, classes)});
        ecartes += ecarte;
        principaux += principal;
        ignores += ignore;
        h1 += pile.back().tag == "h1";
        break;
      }
      case GenreDeJeton::FERMANTE: {
        if (j.texte == "title") {
          dans_le_titre = false;
          break;
        }
        // Searches from the innermost element outward: with div, p and span open, "</div>" closes
        // all three. A closing tag that matches nothing leaves the stack alone.
        for (std::size_t i = pile.size(); i-- > 0;)
          if (pile[i].tag == j.texte) {
            fermer_jusqu_a(i);
            break;
          }
        if (genre_de(j.texte) & BLOC) ecrire("\n", true);
        break;
      }
      case GenreDeJeton::TEXTE: {
        if (dans_le_titre) {
          titre += j.texte;
          break;
        }
        // A counter that a script would animate from 0 shows its final value.
        if (!pile.empty() && pile.back().compteur && rogner(j.texte) == "0") {
          ecrire(*pile.back().compteur, false);
          break;
        }
        // In the buffers "\n" means a block boundary, so the line ends of the source become plain
        // spaces, even inside pre.
        std::string texte = j.texte;
        std::replace(texte.begin(), texte.end(), '\n', ' ');
        std::replace(texte.begin(), texte.end(), '\r', ' ');
        ecrire(texte, false);
        break;
      }
      default:
        break;
    }
  });

  std::string texte = nettoyer(dedans);
  // The length is measured after cleaning. When the region is too short, the text outside it comes
  // first, whatever the order in the page.
  if (caracteres(texte) < _PRINCIPAL_MIN) texte = nettoyer(dehors + "\n" + dedans);
  std::string titre_propre;
  for (char c : rogner(titre)) {
    if (blanc_du_texte(c)) {
      // back() has a character to read, because the trimmed title cannot start with a blank.
      if (titre_propre.back() != ' ') titre_propre += ' ';
    } else {
      titre_propre += c;
    }
  }
  return {titre_propre, texte};
}

}  // namespace orvalin::knowledge::domain
