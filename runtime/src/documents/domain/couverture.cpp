/*
 * Completes a drafted document's cover: it switches on the cover page, contents and numbering
 * whatever the style says, then settles the cover texts. Each text comes from the style first and
 * from the known values second. The title is divided only as a last resort for the subtitle.
 */
#include "documents/domain/couverture.hpp"

#include <string_view>

#include "documents/domain/donnees_affichees.hpp"

namespace orvalin::documents::domain {

namespace {

// The user's value when it holds more than white space, else the one code knows.
std::string sinon(std::string_view choisie, std::string_view connue) {
  const std::string_view valeur = sans_blancs_autour(choisie);
  return std::string(valeur.empty() ? sans_blancs_autour(connue) : valeur);
}

}  // namespace

std::pair<Composition, StyleDocument> garantir(Composition composition, StyleDocument style,
                                               const Couverture& couverture) {
  auto [tete, reste] = titre_et_sous_titre(composition.titre);
  std::string sous_titre = sinon(style.sous_titre, couverture.sous_titre);
  if (sous_titre.empty() && !reste.empty()) {
    sous_titre = std::move(reste);
    // The header must take the whole title before the next line cuts the title down to its head. A
    // header holding only white space counts as empty.
    if (sans_blancs_autour(style.entete).empty()) style.entete = std::string(sans_blancs_autour(composition.titre));
    composition.titre = std::move(tete);
  }
  style.page_de_garde = true;
  style.sommaire = true;
  style.numerotation = true;
  style.emetteur = sinon(style.emetteur, couverture.emetteur);
  style.sous_titre = std::move(sous_titre);
  style.destinataire = sinon(style.destinataire, couverture.destinataire);
  style.date = sinon(style.date, couverture.date);
  return {std::move(composition), std::move(style)};
}

}  // namespace orvalin::documents::domain
