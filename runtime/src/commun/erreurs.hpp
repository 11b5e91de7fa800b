#pragma once
// What the model or the user reads when something fails: a French sentence of
// ours, never a C++ type name nor the standard library's English. The log
// keeps the type and the raw text (`texte_d_exception`).

#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>

namespace orvalin::commun {

// An exception that carries two texts: `what()` the detail for the log (a
// statement, a library's own words), `phrase()` the sentence shown.
class ErreurDite : public std::runtime_error {
 public:
  ErreurDite(const std::string& detail, const std::string& phrase) : std::runtime_error(detail), phrase_(phrase) {}
  const char* phrase() const noexcept { return phrase_.what(); }

 private:
  // A runtime_error holds its text in a shared, immutable buffer: copying the
  // exception never throws.
  std::runtime_error phrase_;
};

// The sentence of an exception. Ours keep their message (an `ErreurDite` its
// phrase); memory exhaustion, system and file-system errors, JSON library
// errors and the standard library's own terse texts each get a sentence.
std::string phrase_d_exception(const std::exception& e);

// A few words for a system error code: "disque plein", "accès refusé"…
std::string phrase_d_erreur_systeme(const std::error_code& code);

}  // namespace orvalin::commun
