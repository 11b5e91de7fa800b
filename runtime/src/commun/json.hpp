#pragma once
// The JSON text forms the system writes. One writer serves all of them, so
// key order, separators, non-ASCII text and number forms agree everywhere.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "commun/resultat.hpp"

// nlohmann's value classes, their writer and their reader over a string or a
// character range are compiled once, in json_instances.cpp, for both JSON
// types. Without these declarations every unit that includes this header
// compiled its own copy of them: about a fifth of a test file's compile time.
#define ORVALIN_INSTANCES_JSON(...)                                                           \
  __VA_ARGS__ template class basic_json<>;                                                    \
  __VA_ARGS__ template class basic_json<ordered_map>;                                         \
  namespace detail {                                                                          \
  __VA_ARGS__ template class serializer<json>;                                                \
  __VA_ARGS__ template class serializer<ordered_json>;                                        \
  __VA_ARGS__ template class json_sax_dom_parser<json>;                                       \
  __VA_ARGS__ template class json_sax_dom_parser<ordered_json>;                               \
  __VA_ARGS__ template class json_sax_dom_callback_parser<json>;                              \
  __VA_ARGS__ template class json_sax_dom_callback_parser<ordered_json>;                      \
  __VA_ARGS__ template class lexer<json, iterator_input_adapter<std::string::const_iterator>>;         \
  __VA_ARGS__ template class lexer<ordered_json, iterator_input_adapter<std::string::const_iterator>>; \
  __VA_ARGS__ template class parser<json, iterator_input_adapter<std::string::const_iterator>>;        \
  __VA_ARGS__ template class parser<ordered_json, iterator_input_adapter<std::string::const_iterator>>; \
  __VA_ARGS__ template class lexer<json, iterator_input_adapter<const char*>>;                \
  __VA_ARGS__ template class lexer<ordered_json, iterator_input_adapter<const char*>>;        \
  __VA_ARGS__ template class parser<json, iterator_input_adapter<const char*>>;               \
  __VA_ARGS__ template class parser<ordered_json, iterator_input_adapter<const char*>>;       \
  }

NLOHMANN_JSON_NAMESPACE_BEGIN
ORVALIN_INSTANCES_JSON(extern)
NLOHMANN_JSON_NAMESPACE_END

namespace orvalin::commun {

using Json = nlohmann::json;          // objects sorted by key
using JsonOrdonne = nlohmann::ordered_json;  // objects in insertion order

struct FormeJson {
  bool trier_les_cles = false;
  // ", " and ": " between members and after keys; otherwise "," and ":".
  bool espaces = false;
  // Indentation of nested values; negative writes everything on one line.
  int indentation = -1;

  // Trace lines, digests and stored payloads: sorted keys, no white space.
  static constexpr FormeJson canonique() { return {true, false, -1}; }
  // Fingerprints and diagnostic lines: sorted keys, ", " and ": ".
  static constexpr FormeJson empreinte() { return {true, true, -1}; }
  // Contract lines: the record's own field order, no white space.
  static constexpr FormeJson compacte() { return {false, false, -1}; }
  // Diagnostic lines keeping field order, ", " and ": ".
  static constexpr FormeJson lisible() { return {false, true, -1}; }
  // Files kept on disk: the record's field order, two-space indentation.
  static constexpr FormeJson stockee() { return {false, true, 2}; }
};

// Writes a value: non-ASCII characters as themselves (invalid UTF-8 becomes
// U+FFFD), control characters escaped, integers in decimal, decimals in their
// shortest round-trip form with a fraction or an exponent, and the non-finite
// values as NaN, Infinity and -Infinity.
std::string ecrire_json(const Json& valeur, FormeJson forme = FormeJson::canonique());
std::string ecrire_json(const JsonOrdonne& valeur, FormeJson forme = FormeJson::canonique());

// The same writer fed piece by piece, for a value laid out as it is written
// (members in an order of its own, without building it first): the output is
// what `ecrire_json` gives for the value so laid out. Keys go out in the order
// given, even in a sorted form. After `cle` comes exactly one value: `valeur`,
// `decimal` or an opened object or list.
class EcritureJson {
 public:
  explicit EcritureJson(FormeJson forme) : forme_(forme) {}

  void ouvrir_objet();
  void fermer_objet();
  void ouvrir_liste();
  void fermer_liste();
  void cle(const std::string& cle);
  // A whole value, as `ecrire_json` writes it.
  void valeur(const Json& valeur);
  // A number as a decimal is written, with a fraction or an exponent (4 as 4.0).
  void decimal(double valeur);

  std::string texte() && { return std::move(sortie_); }

 private:
  void element();
  void fermer(char fin);

  FormeJson forme_;
  std::string sortie_;
  std::vector<bool> vides_;  // per open container: no member written yet
  bool apres_cle_ = false;
};

// The deepest nesting of objects and lists the system reads, the contract's
// `imbrication_max`: every walk over a value read may then recurse, and a
// hostile text of a few hundred kilobytes cannot exhaust a thread's stack.
inline constexpr int IMBRICATION_MAX = 32;

// How a text is read.
struct LectureJson {
  enum class AuDela {
    refuser,  // a value nested deeper than the bound refuses the whole text
    elaguer,  // an object or a list opened past the bound reads as null
  };
  int imbrication_max = IMBRICATION_MAX;
  AuDela au_dela = AuDela::refuser;
  // The bare NaN, Infinity and -Infinity that the writer produces.
  bool non_finis = true;
  // Two equal keys in one object: the last is kept, or the text is refused.
  bool cles_en_double = true;
  // Nothing but white space may follow the value; otherwise the rest is left
  // unread (a model's remark after its object).
  bool seul = true;

  // JSON as its standard has it, with no repeated key.
  static constexpr LectureJson stricte() {
    return {.imbrication_max = IMBRICATION_MAX, .au_dela = AuDela::refuser, .non_finis = false,
            .cles_en_double = false, .seul = true};
  }
  static constexpr LectureJson elaguee(int imbrication_max) {
    return {.imbrication_max = imbrication_max, .au_dela = AuDela::elaguer};
  }
};

// Reads a JSON text. The nesting is bounded while the text is read, before a
// deeper value exists. Errors: "json_invalide" (its message names the byte),
// "json_trop_profond", "json_cle_en_double", "json_nombre_trop_grand" (a
// number past the largest double).
Resultat<Json> lire_json(std::string_view texte, const LectureJson& lecture = {});
Resultat<JsonOrdonne> lire_json_ordonne(std::string_view texte, const LectureJson& lecture = {});

// Levels of objects and lists in a value: 0 for a scalar, 1 for {"a": 1}.
// Walked with a stack of its own, whatever the depth.
int imbrication(const Json& valeur);
// Every object or list deeper than `imbrication_max` levels becomes null.
void elaguer(Json& valeur, int imbrication_max);

// A text cut to at most `n` code points (never inside a UTF-8 sequence).
std::string tronquer_utf8(std::string_view texte, std::size_t n);
// Number of code points of a UTF-8 text.
std::size_t longueur_utf8(std::string_view texte);

}  // namespace orvalin::commun
