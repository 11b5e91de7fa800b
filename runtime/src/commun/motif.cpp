// Compiles a pattern once with PCRE2 and runs it over UTF-8 texts, giving matches as byte offsets.
// The constructor builds the code that every other method reads and the destructor frees. Searches
// go through `chercher`, with match data allocated per call, so concurrent searches on one object
// share no result buffer. `remplacer` builds on `toutes`, which repeats the search from a moving
// offset. The width must be defined before pcre2.h, which maps its generic names to the 8-bit
// functions from it.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "commun/commun.hpp"

#include <pcre2.h>

#include <memory>
#include <new>

namespace orvalin::commun {

namespace {

pcre2_code* code_de(void* p) { return static_cast<pcre2_code*>(p); }

struct LibereDonnees {
  void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
};
using Donnees = std::unique_ptr<pcre2_match_data, LibereDonnees>;

// The next character boundary after `i` in a UTF-8 text.
std::size_t caractere_suivant(std::string_view texte, std::size_t i) {
  // Steps over continuation bytes (10xxxxxx): from the start of a two-byte "é" at 0 it gives 2. At
  // the end of the text it gives size + 1, which `toutes` uses to stop.
  ++i;
  while (i < texte.size() && (static_cast<unsigned char>(texte[i]) & 0xC0) == 0x80) ++i;
  return i;
}

}  // namespace

Motif::Motif(std::string_view source, unsigned options) : source_(source) {
  int erreur = 0;
  PCRE2_SIZE position = 0;
  code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source_.data()), source_.size(),
                        PCRE2_UTF | PCRE2_UCP | options, &erreur, &position, nullptr);
  if (!code_) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(erreur, message, sizeof message);
    throw MotifInvalide("motif invalide à la position " + std::to_string(position) + " (" +
                        reinterpret_cast<const char*>(message) + ") : " + source_);
  }
  // Without JIT (an unsupported machine) matching still works, only slower.
  pcre2_jit_compile(code_de(code_), PCRE2_JIT_COMPLETE);
  uint32_t nombre = 0;
  pcre2_pattern_info(code_de(code_), PCRE2_INFO_CAPTURECOUNT, &nombre);
  groupes_ = nombre;
}

Motif::~Motif() { pcre2_code_free(code_de(code_)); }

std::optional<std::size_t> Motif::groupe(std::string_view nom) const {
  // PCRE2 expects a zero-terminated name, which a string_view does not guarantee.
  const std::string nul(nom);
  const int numero = pcre2_substring_number_from_name(code_de(code_), reinterpret_cast<PCRE2_SPTR>(nul.c_str()));
  if (numero <= 0) return std::nullopt;
  // PCRE2 numbers groups from 1, while `groupes` leaves out the whole match: group 1 is at place
  // 0.
  return static_cast<std::size_t>(numero - 1);
}

std::optional<std::string_view> Motif::nomme(std::string_view texte, const Correspondance& c,
                                             std::string_view nom) const {
  const auto g = groupe(nom);
  if (!g || *g >= c.groupes.size() || !c.groupes[*g]) return std::nullopt;
  return texte.substr(c.groupes[*g]->first, c.groupes[*g]->second - c.groupes[*g]->first);
}

namespace {

// `verifie`: the subject is already known to be valid UTF-8. PCRE2 checks the
// whole subject at every call otherwise, which makes a walk over the matches
// of a large text quadratic.
std::optional<Correspondance> chercher(pcre2_code* code, std::size_t groupes, pcre2_match_data* donnees,
                                       std::string_view texte, std::size_t depuis, bool verifie = false) {
  if (depuis > texte.size()) return std::nullopt;
  const int n = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(texte.data()), texte.size(), depuis,
                            verifie ? PCRE2_NO_UTF_CHECK : 0, donnees, nullptr);
  // Errors are negative, so a failed match, such as one on invalid UTF-8, reads as no match.
  if (n <= 0) return std::nullopt;
  const PCRE2_SIZE* v = pcre2_get_ovector_pointer(donnees);
  Correspondance c{.debut = v[0], .fin = v[1], .groupes = {}};
  c.groupes.reserve(groupes);
  for (std::size_t i = 1; i <= groupes; ++i) {
    // `n` is one more than the highest group that took part, so pairs from `n` on must not be
    // read. With (a)|(b) on "a", `n` is 2: group 1 is 0 to 1 and group 2 is empty.
    if (static_cast<int>(i) < n && v[2 * i] != PCRE2_UNSET)
      c.groupes.emplace_back(std::make_pair(v[2 * i], v[2 * i + 1]));
    else
      c.groupes.emplace_back(std::nullopt);
  }
  return c;
}

Donnees donnees_pour(void* code) {
  Donnees donnees(pcre2_match_data_create_from_pattern(code_de(code), nullptr));
  if (!donnees) throw std::bad_alloc();
  return donnees;
}

}  // namespace

std::optional<Correspondance> Motif::premiere(std::string_view texte, std::size_t depuis, bool utf8_verifie) const {
  const Donnees donnees = donnees_pour(code_);
  return chercher(code_de(code_), groupes_, donnees.get(), texte, depuis, utf8_verifie);
}

std::vector<Correspondance> Motif::toutes(std::string_view texte, bool utf8_verifie) const {
  const Donnees donnees = donnees_pour(code_);
  std::vector<Correspondance> sortie;
  std::size_t depuis = 0;
  // The first search checks the subject; the next ones start on a character
  // boundary of that same subject.
  bool verifie = utf8_verifie;
  while (auto c = chercher(code_de(code_), groupes_, donnees.get(), texte, depuis, verifie)) {
    verifie = true;
    // An empty match must advance by a character or the loop would never end. With a* on "baac",
    // the matches are 0-0, 1-3, 3-3 and 4-4; then `depuis` becomes 5, past the size.
    depuis = c->fin > c->debut ? c->fin : caractere_suivant(texte, c->fin);
    sortie.push_back(std::move(*c));
    if (depuis > texte.size()) break;
  }
  return sortie;
}

std::string Motif::remplacer(std::string_view texte,
                             const std::function<std::string(const Correspondance&)>& remplacer) const {
  std::string sortie;
  sortie.reserve(texte.size());
  std::size_t copie = 0;
  for (const auto& c : toutes(texte)) {
    // Offsets refer to the original text, so replacements of another length do not shift later
    // matches.
    sortie.append(texte.substr(copie, c.debut - copie));
    sortie += remplacer(c);
    copie = c.fin;
  }
  sortie.append(texte.substr(copie));
  return sortie;
}

}  // namespace orvalin::commun
