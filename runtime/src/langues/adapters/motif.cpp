// Compiles a PCRE2 pattern once and reports its matches as byte offsets into the searched text.
// The single search does all the matching: the yes/no test asks whether it found something, and
// the full listing repeats it from a moving start. Each search allocates its own match data, so
// searches share nothing but the compiled pattern.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>

#include "langues/adapters/tables.hpp"

namespace orvalin::langues::adapters {

namespace {

pcre2_code* code_de(void* p) { return static_cast<pcre2_code*>(p); }

struct LibereDonnees {
  void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
};

}  // namespace

Motif::Motif(std::string_view source) : source_(source) {
  int erreur = 0;
  PCRE2_SIZE position = 0;
  // PCRE2_UCP makes \w, \d and \b follow Unicode properties, so an accented letter counts as part
  // of a word.
  code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source_.data()), source_.size(), PCRE2_UTF | PCRE2_UCP,
                        &erreur, &position, nullptr);
  if (!code_) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(erreur, message, sizeof message);
    throw MotifInvalide("motif invalide à la position " + std::to_string(position) + " (" +
                        reinterpret_cast<const char*>(message) + ") : " + source_);
  }
}

Motif::~Motif() { pcre2_code_free(code_de(code_)); }

std::optional<Correspondance> Motif::premiere(std::string_view texte, std::size_t depuis) const {
  if (depuis > texte.size()) return std::nullopt;
  std::unique_ptr<pcre2_match_data, LibereDonnees> donnees(
      pcre2_match_data_create_from_pattern(code_de(code_), nullptr));
  if (!donnees) throw std::bad_alloc();
  // A subject that is not valid UTF-8 is refused by PCRE2 (negative code):
  // it is read as no match rather than risking an unchecked read.
  const int n = pcre2_match(code_de(code_), reinterpret_cast<PCRE2_SPTR>(texte.data()), texte.size(), depuis, 0,
                            donnees.get(), nullptr);
  // Negative covers both no match and an error during matching. Zero would mean too few offset
  // slots, which match data sized from the pattern rules out.
  if (n <= 0) return std::nullopt;
  const PCRE2_SIZE* v = pcre2_get_ovector_pointer(donnees.get());
  Correspondance c;
  c.debut = v[0];
  c.fin = v[1];
  uint32_t nombre = 0;
  pcre2_pattern_info(code_de(code_), PCRE2_INFO_CAPTURECOUNT, &nombre);
  // One entry is stored per group, matched or not, so group i is always at index i - 1. With
  // (a)|(b)|(c) on "b", n is 3: group 1 is unset, group 2 is filled, and group 3 lies beyond n and
  // becomes nullopt.
  for (uint32_t i = 1; i <= nombre; ++i) {
    if (static_cast<int>(i) < n && v[2 * i] != PCRE2_UNSET)
      c.groupes.emplace_back(std::make_pair(v[2 * i], v[2 * i + 1]));
    else
      c.groupes.emplace_back(std::nullopt);
  }
  return c;
}

bool Motif::trouve_dans(std::string_view texte) const { return premiere(texte).has_value(); }

std::vector<Correspondance> Motif::toutes(std::string_view texte) const {
  std::vector<Correspondance> resultat;
  std::size_t depuis = 0;
  // The whole text is passed again with a new start, so lookbehinds and \b still see what comes
  // before it.
  while (auto c = premiere(texte, depuis)) {
    resultat.push_back(*c);
    // Without the extra step an empty match would be found again forever. With a* on "aa" the
    // matches are 0-2, then 2-2, after which depuis is 3 and the loop ends.
    if (c->fin > c->debut) {
      depuis = c->fin;
    } else {
      // An empty match: step over one whole UTF-8 character.
      depuis = c->fin + 1;
      while (depuis < texte.size() && (static_cast<unsigned char>(texte[depuis]) & 0xC0) == 0x80) ++depuis;
    }
    if (depuis > texte.size()) break;
  }
  return resultat;
}

}  // namespace orvalin::langues::adapters
