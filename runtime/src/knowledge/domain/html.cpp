/*
 * Cuts HTML into text, tags, comments and declarations in document order, without building a tree
 * and without rejecting malformed markup. parcourir_html hands each token to a visitor as it goes,
 * and jetons_html collects them in a vector. Text passes through two stages, raw in one buffer and
 * then decoded in a waiting token, so that neighbouring pieces reach the visitor as one. Character
 * references are decoded in text and attribute values through tables, but not inside script and
 * style.
 */
#include "knowledge/domain/html.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include <unicode/unistr.h>

namespace orvalin::knowledge::domain {

namespace {

// The included tables are written in terms of these two types, so both must be declared before the
// include.
struct EntiteNommee {
  std::string_view nom;
  std::string_view valeur;
};
struct CaractereRemplace {
  char32_t numero;
  std::string_view valeur;
};

#include "knowledge/domain/entites_html.inc"

// The longest name of the table: no reference is looked up beyond it.
constexpr std::size_t NOM_MAX = 32;

std::string utf8_du_point_de_code(char32_t c) {
  std::string s;
  icu::UnicodeString(static_cast<UChar32>(c)).toUTF8String(s);
  return s;
}

// The binary search needs ENTITES_NOMMEES sorted by name in byte order; an entry out of place
// could be missed. Case counts, and the ";" is part of the name when the text has one.
std::optional<std::string_view> entite(std::string_view nom) {
  const auto it = std::lower_bound(std::begin(ENTITES_NOMMEES), std::end(ENTITES_NOMMEES), nom,
                                   [](const EntiteNommee& e, std::string_view n) { return e.nom < n; });
  if (it != std::end(ENTITES_NOMMEES) && it->nom == nom) return it->valeur;
  return std::nullopt;
}

// Plain range tests rather than <cctype>: the result does not depend on the locale, and bytes of
// non-ASCII characters fall in none of these classes.
bool chiffre(char c) { return c >= '0' && c <= '9'; }
bool hexa(char c) { return chiffre(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool lettre(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool blanc_html(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string en_minuscules_html(std::string_view t) {
  std::string s(t);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The numeric reference's character as HTML5 gives it.
std::string caractere_numerique(std::uint64_t n) {
  const auto r = std::find_if(std::begin(CARACTERES_REMPLACES), std::end(CARACTERES_REMPLACES),
                              [n](const CaractereRemplace& c) { return c.numero == n; });
  if (r != std::end(CARACTERES_REMPLACES)) return std::string(r->valeur);
  // Surrogates and numbers beyond the last code point become U+FFFD, written here as its three
  // UTF-8 bytes.
  if ((n >= 0xD800 && n <= 0xDFFF) || n > 0x10FFFF) return "\xEF\xBF\xBD";
  // An excluded code point gives an empty text, so its reference disappears from the output. The
  // binary search needs POINTS_EXCLUS sorted.
  if (std::binary_search(std::begin(POINTS_EXCLUS), std::end(POINTS_EXCLUS), static_cast<char32_t>(n))) return "";
  return utf8_du_point_de_code(static_cast<char32_t>(n));
}

// The reference starting at `i` (on "&"): its replacement and its length, or nothing.
std::optional<std::pair<std::string, std::size_t>> reference(std::string_view t, std::size_t i) {
  std::size_t j = i + 1;
  if (j < t.size() && t[j] == '#') {
    ++j;
    const bool hexadecimale = j < t.size() && (t[j] == 'x' || t[j] == 'X');
    if (hexadecimale) ++j;
    const std::size_t debut = j;
    while (j < t.size() && (hexadecimale ? hexa(t[j]) : chiffre(t[j]))) ++j;
    // No digit after "&#" or "&#x" means no reference; the caller then keeps the "&" as text.
    if (j == debut) return std::nullopt;
    std::uint64_t n = 0;
    for (std::size_t k = debut; k < j; ++k) {
      const char c = t[k];
      // Setting bit 0x20 lower-cases an ASCII letter: "E" becomes "e", 4 after "a", so 14.
      // "&#xE9;" thus gives 14 * 16 + 9 = 233, "é", with a length of 6.
      const unsigned v = chiffre(c) ? static_cast<unsigned>(c - '0') : static_cast<unsigned>((c | 0x20) - 'a' + 10);
      // Capped just past the last code point, so a long run of digits cannot overflow and still
      // ends as U+FFFD.
      n = std::min<std::uint64_t>(n * (hexadecimale ? 16 : 10) + v, 0x110000);
    }
    if (j < t.size() && t[j] == ';') ++j;
    return std::make_pair(caractere_numerique(n), j - i);
  }
  // A name: up to 32 characters that are not blanks, "<", "&", "#" or ";", then maybe ";".
  std::size_t k = j;
  while (k < t.size() && k - j < NOM_MAX && !blanc_html(t[k]) && t[k] != '<' && t[k] != '&' && t[k] != '#' &&
         t[k] != ';')
    ++k;
  if (k == j) return std::nullopt;
  const bool point_virgule = k < t.size() && t[k] == ';';
  const std::string_view nom = t.substr(j, k - j + (point_virgule ? 1 : 0));
  // The added 1 counts the "&", which is not part of the name.
  if (auto v = entite(nom)) return std::make_pair(std::string(*v), nom.size() + 1);
  // The longest known name at its head (« &copy2024 »), the rest left as written.
  for (std::size_t n = nom.size() - 1; n > 1; --n)
    if (auto v = entite(nom.substr(0, n))) return std::make_pair(std::string(*v), n + 1);
  return std::nullopt;
}

}  // namespace

// The first attribute of that name wins when it is repeated. Names are stored in lower case by
// parcourir_html, so the name asked for must be too.
std::optional<std::string> JetonHtml::attribut(std::string_view nom) const {
  for (const auto& a : attributs)
    if (a.nom == nom) return a.valeur;
  return std::nullopt;
}

// Decoding happens once: the search resumes after the replacement, so "&amp;lt;" becomes "&lt;"
// and not "<". An "&" that starts no reference is copied as it is.
std::string decoder_references(std::string_view texte) {
  std::string sortie;
  sortie.reserve(texte.size());
  for (std::size_t i = 0; i < texte.size();) {
    const std::size_t amp = texte.find('&', i);
    if (amp == std::string_view::npos) {
      sortie.append(texte.substr(i));
      break;
    }
    sortie.append(texte.substr(i, amp - i));
    if (auto r = reference(texte, amp)) {
      sortie += r->first;
      i = amp + r->second;
    } else {
      sortie += '&';
      i = amp + 1;
    }
  }
  return sortie;
}

void parcourir_html(std::string_view h, const std::function<void(JetonHtml&&)>& visiter) {
  std::string texte;  // undecoded text waiting for the next tag
  // Adjacent text is one token: a text token is handed over only once the
  // next token, or the end, shows that no more text joins it.
  JetonHtml texte_en_attente{.genre = GenreDeJeton::TEXTE};
  bool en_attente = false;
  auto texte_fini = [&](bool brut = false) {
    if (texte.empty()) return;
    std::string decode = brut ? texte : decoder_references(texte);
    // Decoded text can already be waiting when a script's end tag is never closed: the raw script
    // text is there first, and the unfinished tag joins it.
    if (en_attente) texte_en_attente.texte += decode;
    else texte_en_attente.texte = std::move(decode);
    en_attente = true;
    texte.clear();
  };
  // Hands over the waiting text before the new token, which keeps document order. Callers run
  // texte_fini first; otherwise text still in the raw buffer would come out after the token it
  // precedes.
  auto pousser = [&](JetonHtml&& jeton) {
    if (en_attente) {
      en_attente = false;
      visiter(std::move(texte_en_attente));
      texte_en_attente = JetonHtml{.genre = GenreDeJeton::TEXTE};
    }
    visiter(std::move(jeton));
  };

  std::size_t i = 0;
  while (i < h.size()) {
    const std::size_t lt = h.find('<', i);
    if (lt == std::string_view::npos) {
      texte.append(h.substr(i));
      break;
    }
    texte.append(h.substr(i, lt - i));
    i = lt;
    const char suivant = lt + 1 < h.size() ? h[lt + 1] : '\0';

    // Tested before the "<!" case, which it would also match: a comment ends at "-->" and may
    // contain ">". Without an end it runs to the end of the input.
    if (h.substr(lt, 4) == "<!--") {
      texte_fini();
      const std::size_t fin = h.find("-->", lt + 4);
      pousser(JetonHtml{.genre = GenreDeJeton::COMMENTAIRE,
                                 .texte = std::string(h.substr(lt + 4, fin == std::string_view::npos ? std::string_view::npos : fin - lt - 4))});
      i = fin == std::string_view::npos ? h.size() : fin + 3;
      continue;
    }
    if (suivant == '!' || suivant == '?') {
      texte_fini();
      const std::size_t fin = h.find('>', lt + 2);
      pousser(JetonHtml{.genre = suivant == '!' ? GenreDeJeton::DECLARATION : GenreDeJeton::COMMENTAIRE,
                                 .texte = std::string(h.substr(lt + 2, fin == std::string_view::npos ? std::string_view::npos : fin - lt - 2))});
      i = fin == std::string_view::npos ? h.size() : fin + 1;
      continue;
    }
    // Whatever stands between the name and ">" is dropped.
    if (suivant == '/' && lt + 2 < h.size() && lettre(h[lt + 2])) {
      const std::size_t fin = h.find('>', lt + 2);
      if (fin == std::string_view::npos) {  // never closed: text
        texte.append(h.substr(lt));
        break;
      }
      std::size_t k = lt + 2;
      while (k < fin && !blanc_html(h[k]) && h[k] != '/') ++k;
      texte_fini();
      pousser(JetonHtml{.genre = GenreDeJeton::FERMANTE, .texte = en_minuscules_html(h.substr(lt + 2, k - lt - 2))});
      i = fin + 1;
      continue;
    }
    // In "a < b" the "<" is ordinary text. At the end of the input suivant is '\0', so a final "<"
    // is kept the same way.
    if (!lettre(suivant)) {
      texte += '<';
      i = lt + 1;
      continue;
    }

    // A start tag: its name, then its attributes up to the first ">" outside quotes.
    std::size_t k = lt + 1;
    while (k < h.size() && !blanc_html(h[k]) && h[k] != '/' && h[k] != '>' && h[k] != '\0') ++k;
    JetonHtml balise{.genre = GenreDeJeton::OUVRANTE, .texte = en_minuscules_html(h.substr(lt + 1, k - lt - 1))};
    bool ferme = false;
    while (k < h.size()) {
      while (k < h.size() && (blanc_html(h[k]) || (h[k] == '/' && !(k + 1 < h.size() && h[k + 1] == '>')))) ++k;
      if (k >= h.size()) break;
      if (h[k] == '>') {
        ferme = true;
        ++k;
        break;
      }
      // The skipping loop above passes over a "/" unless ">" follows it, so this one is known to
      // begin "/>".
      if (h[k] == '/') {  // "/>"
        balise.auto_fermante = true;
        ferme = true;
        k += 2;
        break;
      }
      const std::size_t debut_nom = k;
      // Taking one character unconditionally, even "=", guarantees progress on malformed input.
      ++k;
      while (k < h.size() && !blanc_html(h[k]) && h[k] != '/' && h[k] != '=' && h[k] != '>') ++k;
      AttributHtml attribut{.nom = en_minuscules_html(h.substr(debut_nom, k - debut_nom))};
      // Looks ahead with j so that k stays at the end of the name when no "=" follows, and the
      // attribute is then kept without a value.
      std::size_t j = k;
      while (j < h.size() && blanc_html(h[j])) ++j;
      if (j < h.size() && h[j] == '=') {
        while (j < h.size() && h[j] == '=') ++j;
        while (j < h.size() && blanc_html(h[j])) ++j;
        if (j < h.size() && (h[j] == '"' || h[j] == '\'')) {
          // A quoted value may contain ">". With no closing quote, k goes to the end and ferme
          // stays false, so the whole tag falls back to text.
          const std::size_t fin = h.find(h[j], j + 1);
          if (fin == std::string_view::npos) {
            k = h.size();
            break;
          }
          attribut.valeur = decoder_references(h.substr(j + 1, fin - j - 1));
          k = fin + 1;
        } else {
          // A "/" belongs to an unquoted value: "<a href=/x/>" gives "/x/" and the tag is not
          // self-closing.
          std::size_t fin = j;
          while (fin < h.size() && !blanc_html(h[fin]) && h[fin] != '>') ++fin;
          attribut.valeur = decoder_references(h.substr(j, fin - j));
          k = fin;
        }
      }
      balise.attributs.push_back(std::move(attribut));
    }
    if (!ferme) {  // never closed: text
      texte.append(h.substr(lt));
      break;
    }
    // Text is closed off only now that the tag is known to be complete; an unclosed one rejoined
    // the raw buffer above, in one piece with the text before it.
    texte_fini();
    // Copied because the tag is moved away on the next line.
    const std::string nom = balise.texte;
    pousser(std::move(balise));
    i = k;

    if (nom == "script" || nom == "style") {
      // Raw text up to the matching end tag, in any case.
      std::size_t fin = i;
      const std::string fermeture = "</" + nom;
      // The increment steps past a "</" that does not match; without it find would return the same
      // place forever.
      for (;; ++fin) {
        fin = h.find("</", fin);
        if (fin == std::string_view::npos || en_minuscules_html(h.substr(fin, fermeture.size())) == fermeture) break;
      }
      texte.append(h.substr(i, fin == std::string_view::npos ? std::string_view::npos : fin - i));
      texte_fini(true);
      // The end tag itself is left for the main loop, which emits it as an ordinary closing token.
      i = fin == std::string_view::npos ? h.size() : fin;
    }
  }
  // No token follows the last text to push it out, so it is decoded and handed over here.
  texte_fini();
  if (en_attente) visiter(std::move(texte_en_attente));
}

std::vector<JetonHtml> jetons_html(std::string_view h) {
  std::vector<JetonHtml> jetons;
  parcourir_html(h, [&](JetonHtml&& j) { jetons.push_back(std::move(j)); });
  return jetons;
}

}  // namespace orvalin::knowledge::domain
