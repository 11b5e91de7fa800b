#pragma once
// Saved layouts: the user's own named styles, and the built-in templates they
// are told apart from by their reference "modele:<id>". Names are compared
// without letter case (Unicode case folding), so "Devis" and "DEVIS" are one name.

#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include "documents/domain/style.hpp"

namespace orvalin::documents::domain {

inline constexpr std::string_view PREFIXE_MODELE = "modele:";
inline constexpr std::size_t NOM_MAX = 60;
inline constexpr std::string_view NOM_DE_DEPART = "Ma mise en page";
inline constexpr std::string_view LECTURE_SEULE =
    "Les modèles Orvalin ne se modifient pas. Dupliquez-le pour le personnaliser (action duplicate).";

struct MiseEnPageEnregistree {
  std::string id;  // "mp-" and 8 lower-case hexadecimal digits
  std::string nom;
  StyleDocument style;
  std::string cree;     // ISO 8601 UTC to the second, "+00:00"
  std::string modifie;  // the same, at the last change

  bool operator==(const MiseEnPageEnregistree&) const = default;
};

// A refused layout operation; its message tells the user or the agent what to do.
class ErreurDeMiseEnPage : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// True for a reference that names a built-in template.
bool est_un_modele(std::string_view reference);

// The name as stored: white space runs made one space, the ends trimmed, cut
// to NOM_MAX characters. Throws ErreurDeMiseEnPage when nothing is left.
std::string nom_valide(std::string_view nom);

// The case-folded form names are compared in.
std::string sans_casse(std::string_view texte);

// `nom` when its folded form is not among `pris` (folded names), else the
// first of "nom (2)", "nom (3)"… that is free.
std::string nom_libre(const std::string& nom, const std::set<std::string>& pris);

}  // namespace orvalin::documents::domain
