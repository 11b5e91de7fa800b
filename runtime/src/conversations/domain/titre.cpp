/*
 * Builds a conversation title from free text in stages: the text is split into trimmed lines, each
 * is stripped of politeness until one leaves something, and that remainder is capitalised and
 * shortened. The stripping rests on three patterns, compiled on first use and kept for the
 * process. A search only reads them and allocates its own match data, so calls share no changing
 * state.
 */
#include "conversations/domain/titre.hpp"

// Must come before the include: pcre2.h maps its unsuffixed names to the functions of this code
// unit width.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "commun/commun.hpp"

namespace orvalin::conversations::domain {
namespace {

// A pattern compiled once, Unicode-aware and case-insensitive.
class Motif {
 public:
  explicit Motif(const char* source) {
    int code = 0;
    PCRE2_SIZE position = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source), PCRE2_ZERO_TERMINATED,
                          PCRE2_UTF | PCRE2_UCP | PCRE2_CASELESS, &code, &position, nullptr);
    if (!code_) throw std::logic_error("motif de titre invalide");
  }
  ~Motif() { pcre2_code_free(code_); }
  Motif(const Motif&) = delete;
  Motif& operator=(const Motif&) = delete;

  // The bounds of the first match, or nothing.
  std::optional<std::pair<std::size_t, std::size_t>> chercher(std::string_view texte) const {
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> donnees(
        pcre2_match_data_create_from_pattern(code_, nullptr), &pcre2_match_data_free);
    const int n = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(texte.data()), texte.size(), 0, 0,
                              donnees.get(), nullptr);
    // Negative means no match, but also an error such as text that is not valid UTF-8; either way
    // the line stays as it is.
    if (n < 0) return std::nullopt;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(donnees.get());
    return std::make_pair(static_cast<std::size_t>(ov[0]), static_cast<std::size_t>(ov[1]));
  }

 private:
  pcre2_code* code_ = nullptr;
};

// After a formula: neither a letter, a digit, "_" nor "-".
#define FIN_DE_MOT "(?![\\w-])"

// One leading politeness formula, tried in order, with the white space and
// punctuation that follow it.
const Motif& formule_en_tete() {
  // A greeting goes only before punctuation, the line's end or a request word: "Salut, ..." loses
  // it, "Salut les amis" keeps it. The lookahead leaves the request word for the next pass.
  static const Motif m(
      "^(?:"
      "(?:bonjour|bonsoir|salut|hello|coucou)"
      "(?=\\s*(?:[,;:!.?]|$)|\\s+(?:peux|pourrais|pouvez|pourriez|est-ce|tu |vous |merci|j'aimerais|"
      "je voudrais|s'il))"
      "|merci(?: beaucoup)?(?: de| d')?" FIN_DE_MOT
      "|s'il (?:te|vous) pla[iî]t" FIN_DE_MOT
      "|(?:stp|svp)" FIN_DE_MOT
      "|(?:est-ce que )?(?:tu peux|tu pourrais|vous pouvez|vous pourriez)" FIN_DE_MOT
      "|(?:peux-tu|pourrais-tu|pouvez-vous|pourriez-vous)" FIN_DE_MOT
      "|(?:j'aimerais|je voudrais) que tu" FIN_DE_MOT
      "|voici les pi[eè]ces" FIN_DE_MOT
      ")[\\s,;:!.?]*");
  return m;
}

// Closing formulas at the end of the line, with what follows them.
const Motif& formules_en_fin() {
  // The group repeats, so "Résume ce texte, svp merci !" ends as "Résume ce texte".
  static const Motif m(
      "(?:[\\s,;:]+(?:stp|svp|merci|s'il te pla[iî]t|s'il vous pla[iî]t))+[\\s!.?]*$");
  return m;
}

const Motif& ponctuation_finale() {
  static const Motif m("[\\s!.?…]+$");
  return m;
}

// ASCII blanks only: a byte of a multi-byte character never matches, so trimming cannot cut one in
// half.
bool est_blanc(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string nettoyer_les_bords(std::string_view s) {
  std::size_t debut = 0, fin = s.size();
  while (debut < fin && est_blanc(static_cast<unsigned char>(s[debut]))) ++debut;
  while (fin > debut && est_blanc(static_cast<unsigned char>(s[fin - 1]))) --fin;
  return std::string(s.substr(debut, fin - debut));
}

std::string sans_politesse(std::string ligne) {
  for (;;) {
    auto m = formule_en_tete().chercher(ligne);
    // The pattern is anchored, so a match removes `second` bytes from the front; stopping at 0
    // guarantees that each pass shortens the line. "Bonjour, peux-tu résumer ce texte ?" takes two
    // passes to reach "résumer ce texte ?".
    if (!m || m->second == 0) break;
    ligne = nettoyer_les_bords(std::string_view(ligne).substr(m->second));
  }
  if (auto m = formules_en_fin().chercher(ligne)) {
    ligne.erase(m->first);
  } else if (auto p = ponctuation_finale().chercher(ligne)) {
    ligne.erase(p->first);
  }
  return nettoyer_les_bords(ligne);
}

std::string premiere_en_majuscule(const std::string& s) {
  if (s.empty()) return s;
  int32_t i = 0;
  UChar32 c = 0;
  // Moves `i` past the first character, since its capital may take a different number of bytes;
  // malformed UTF-8 gives a negative `c`.
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), i, static_cast<int32_t>(s.size()), c);
  if (c < 0) return s;
  const UChar32 majuscule = u_toupper(c);
  char tampon[U8_MAX_LENGTH];
  int32_t n = 0;
  UBool erreur = false;
  U8_APPEND(reinterpret_cast<uint8_t*>(tampon), n, U8_MAX_LENGTH, majuscule, erreur);
  if (erreur) return s;
  return std::string(tampon, static_cast<std::size_t>(n)) + s.substr(static_cast<std::size_t>(i));
}

}  // namespace

std::string titre_depuis(std::string_view texte) {
  std::vector<std::string> lignes;
  std::size_t debut = 0;
  while (debut <= texte.size()) {
    std::size_t fin = texte.find('\n', debut);
    if (fin == std::string_view::npos) fin = texte.size();
    std::string ligne = nettoyer_les_bords(texte.substr(debut, fin - debut));
    if (!ligne.empty()) lignes.push_back(std::move(ligne));
    debut = fin + 1;
  }
  if (lignes.empty()) return std::string(TITRE_PAR_DEFAUT);

  std::string utile;
  for (const auto& ligne : lignes) {
    utile = sans_politesse(ligne);
    if (!utile.empty()) break;
  }
  // When the lines hold nothing but politeness, the first one is kept uncleaned: "Bonjour !"
  // becomes the title itself.
  if (utile.empty()) utile = lignes.front();
  utile = premiere_en_majuscule(utile);

  if (commun::longueur_utf8(utile) <= LONGUEUR_DU_TITRE) return utile;
  // One character past the limit, so that a word ending exactly on the 50th is kept: the space
  // after it is then found. With the ellipsis a cut title can reach 51 characters.
  const std::string debut_long = commun::tronquer_utf8(utile, LONGUEUR_DU_TITRE + 1);
  std::string coupe;
  if (const auto espace = debut_long.rfind(' '); espace != std::string::npos)
    coupe = debut_long.substr(0, espace);
  else
    coupe = commun::tronquer_utf8(utile, LONGUEUR_DU_TITRE);
  while (!coupe.empty() && std::string_view(" ,;:-").find(coupe.back()) != std::string_view::npos) coupe.pop_back();
  return coupe + "…";
}

}  // namespace orvalin::conversations::domain
