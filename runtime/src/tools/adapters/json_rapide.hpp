#pragma once
// Long JSON texts read with simdjson: a hub answer holding megabytes of Base64
// in one string, the BOAMP pages' embedded data. The JSON library reads such
// a string a character at a time (about 7 ns a byte); simdjson reads it some
// sixty times faster. What simdjson refuses is left to the JSON library, so
// the values and the errors are those of commun::lire_json.

#include <cstddef>
#include <string>
#include <string_view>

#include "commun/commun.hpp"

namespace orvalin::tools::adapters {

// The events of the JSON object or list `texte` given to `sax` in document
// order, as the JSON library's event parser gives them (a decimal with its
// text as written). `lisibles`: the bytes readable from `texte.data()`; with
// simdjson's padding among them the text is read in place, else it is copied
// once. False when simdjson refuses the text (a lone scalar, an integer past
// 64 bits, a NaN, invalid UTF-8, anything after the value) or `sax` stops:
// the events already given stand, and the caller reads the text otherwise.
template <typename J>
bool parcourir_avec_simdjson(std::string_view texte, std::size_t lisibles, nlohmann::json_sax<J>& sax);
inline bool parcourir_avec_simdjson(const std::string& texte, nlohmann::json_sax<commun::JsonOrdonne>& sax) {
  return parcourir_avec_simdjson<commun::JsonOrdonne>(texte, texte.capacity(), sax);
}

extern template bool parcourir_avec_simdjson<commun::Json>(std::string_view, std::size_t,
                                                            nlohmann::json_sax<commun::Json>&);
extern template bool parcourir_avec_simdjson<commun::JsonOrdonne>(std::string_view, std::size_t,
                                                                   nlohmann::json_sax<commun::JsonOrdonne>&);

// `texte` read as commun::lire_json reads it with its default form, simdjson
// first (each string moved into the value, never copied), the JSON library
// for what simdjson refuses. `lisibles` as above.
commun::Resultat<commun::Json> lire_json_rapide(std::string_view texte, std::size_t lisibles);
inline commun::Resultat<commun::Json> lire_json_rapide(const std::string& texte) {
  return lire_json_rapide(texte, texte.capacity());
}

}  // namespace orvalin::tools::adapters
