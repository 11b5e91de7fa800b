#pragma once
// What every collector of the watch shares: the text cleaning of published
// fields, the dates and lists of the mappings, JSON values read as text, and
// the mapping of a page of records into a Lot (a record that drifts is left
// out and named, the others pass).

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"
#include "tenders/domain/avis.hpp"

namespace orvalin::tenders::adapters {

using domain::Avis;
using domain::Criteres;
using domain::Jour;
using domain::Lot;
using JsonLu = commun::JsonOrdonne;

// HTML character references decoded twice (some sources encode them twice),
// every run of white space (line breaks and Unicode spaces included) as one
// space, trimmed.
std::string propre(std::string_view texte);
// Only the white space of `propre`: each run as one space, trimmed.
std::string resserrer(std::string_view texte);

// The date of a text of at least 10 characters whose first 10 are an ISO date; else none.
std::optional<Jour> date_de(std::string_view texte);
std::optional<Jour> date_du_json(const JsonLu& valeur);

// Empty values dropped, the first occurrence of each kept, in order.
std::vector<std::string> uniques(const std::vector<std::string>& valeurs);

// A JSON value as text: a string as itself, null as empty, a number or a
// boolean as JSON writes it (an array or object as its JSON text).
std::string texte_de(const JsonLu& valeur);
// The member's text, empty when absent.
std::string texte_de(const JsonLu& objet, std::string_view cle);

// A number read from a whole text (white space around allowed, as a finite
// decimal); from a JSON number as itself; else none.
std::optional<double> nombre_du_json(const JsonLu& valeur);
std::optional<double> nombre_de(std::string_view texte);

// The keys among `requises` that the object lacks, joined by ", " (empty when none).
std::string absentes(const JsonLu& objet, const std::vector<std::string_view>& requises);

// The first `n` code points of the text.
std::string couper(std::string_view texte, std::size_t n);

// An answer read as JSON; anything else fails ("{source} : réponse non JSON").
JsonLu lire_reponse(std::string_view source, std::string_view octets);

// Maps each record on its own: a record whose mapping raises `Derive` (or
// whose id passes ID_MAX characters) is left out and its message noted, each
// distinct one once. Any drift gives the status `derive` with the drift
// messages and the collector's detail joined by " ; "; else `ok` when a notice
// mapped, `vide` when none.
Lot lire_tous(std::string_view source, const std::vector<JsonLu>& enregistrements,
              const std::function<Avis(const JsonLu&)>& associer, int lus, int requetes,
              const std::string& detail = {});

// The same mapping record by record, as pages come: a source that reads many
// pages keeps their notices, not their records.
class LectureDesEnregistrements {
 public:
  LectureDesEnregistrements(std::string_view source, std::function<Avis(const JsonLu&)> associer);
  void lire(const JsonLu& enregistrement);
  Lot fin(int lus, int requetes, const std::string& detail = {}) &&;

 private:
  std::string source_;
  std::function<Avis(const JsonLu&)> associer_;
  std::vector<Avis> avis_;
  std::vector<std::string> derives_;
};

// The tally of records mapped with their drift messages.
Lot lot_de(std::string_view source, std::vector<Avis> avis, const std::vector<std::string>& derives, int lus,
           int requetes, const std::string& detail);

// Whether the text is one or more ASCII digits.
bool que_des_chiffres(std::string_view texte);
// The criteria's departments found in the table, in the criteria's order, once each.
std::vector<std::string> departements_connus(const Criteres& criteres);

}  // namespace orvalin::tenders::adapters
