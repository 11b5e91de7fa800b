#pragma once
// The values a text states (amounts, percentages, dates, numbers, identifiers,
// e-mail addresses), found by code, and the comparison form of a text.

#include <array>
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvalin::provenance::domain {

enum class GenreValeur { montant, pourcentage, date, nombre, identifiant, email };

std::string_view nom_du_genre(GenreValeur genre);

// One value of a text; `debut` and `fin` are byte offsets into that text.
struct Valeur {
  std::string surface;
  GenreValeur genre = GenreValeur::nombre;
  std::size_t debut = 0;
  std::size_t fin = 0;

  bool operator==(const Valeur&) const = default;
};

// Fewest letters or digits of an excerpt that may prove anything.
inline constexpr std::size_t EXTRAIT_MIN_ALNUM = 5;
// Characters kept on each side of an identifier found in a served source.
inline constexpr std::size_t FENETRE_D_EXTRAIT = 60;
inline constexpr std::string_view SEP_MILLIERS = " .,'";
inline constexpr std::string_view SEP_NOMBRE = ",./-";

// The Unicode case-folded form of a UTF-8 text (invalid bytes become U+FFFD).
std::string plier_la_casse(std::string_view texte);

// The comparison form: soft hyphens out, œ/æ spelt out, NFKD without
// combining marks, case-folded, apostrophes as spaces, dashes as "-", white
// space collapsed and trimmed.
std::string normaliser(std::string_view texte);

// `valeur` occurs in `texte` as a whole unit, both normalised first.
bool est_une_unite(std::string_view valeur, std::string_view texte);
// The same test on texts already normalised.
bool est_une_unite_normalisee(std::string_view valeur, std::string_view texte);

// The values of a text, by position, none overlapping.
std::vector<Valeur> valeurs_de(std::string_view texte);

// The runs of four or more letters a-z of the normalised text, stop words out.
std::set<std::string> mots_significatifs(std::string_view texte);

// Letters and digits of a text (Unicode), counted.
std::size_t alphanumeriques(std::string_view texte);

}  // namespace orvalin::provenance::domain
