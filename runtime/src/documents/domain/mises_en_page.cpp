/*
 * Cleans, compares and allots the names of saved layouts. A name is first normalised by
 * nom_valide; nom_libre then looks it up by its folded form and adds a rank until it is free,
 * keeping the letter case the user typed.
 */
#include "documents/domain/mises_en_page.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "commun/commun.hpp"
#include "documents/domain/composition.hpp"

namespace orvalin::documents::domain {

bool est_un_modele(std::string_view reference) { return reference.starts_with(PREFIXE_MODELE); }

std::string nom_valide(std::string_view nom) {
  std::string propre(commun::premiers_points(blancs_fusionnes(nom), NOM_MAX));
  // A cut that ends on the space between two words drops it: the name must
  // stay findable by a trimmed reference.
  if (!propre.empty() && propre.back() == ' ') propre.pop_back();
  if (propre.empty()) throw ErreurDeMiseEnPage("Une mise en page a besoin d'un nom.");
  return propre;
}

std::string sans_casse(std::string_view texte) {
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(texte.data(), static_cast<int32_t>(texte.size())));
  u.foldCase(U_FOLD_CASE_DEFAULT);
  std::string plie;
  u.toUTF8String(plie);
  return plie;
}

// With "devis" and "devis (2)" taken, "Devis" becomes "Devis (3)". `pris` must hold forms made by
// sans_casse, or a taken name would pass as free. The loop ends because the set is finite.
std::string nom_libre(const std::string& nom, const std::set<std::string>& pris) {
  if (!pris.contains(sans_casse(nom))) return nom;
  for (std::size_t rang = 2;; ++rang) {
    std::string candidat = nom + " (" + std::to_string(rang) + ")";
    if (!pris.contains(sans_casse(candidat))) return candidat;
  }
}

}  // namespace orvalin::documents::domain
