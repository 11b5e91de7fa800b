#pragma once
// A quote for building works, costed before it gets here, turned into a
// composition of ordinary blocks that both renderers write. The mentions a
// building-works quote must carry are always shown: one that is not known is
// written as missing, never invented and never hidden.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commun/commun.hpp"
#include "documents/domain/composition.hpp"

namespace orvalin::documents::domain {

inline constexpr std::string_view A_COMPLETER = "manquant : à renseigner avant envoi";
inline constexpr std::string_view AVERTISSEMENT_FICTIF =
    "GRILLE D'ESSAI FICTIVE : les prix de ce devis viennent d'une grille de prix fictive, écrite pour les "
    "essais. Ce document n'est pas une offre de prix et ne doit pas être remis à un acheteur.";

struct Emetteur {
  std::string raison_sociale{};
  std::string forme_juridique{};
  std::string adresse{};
  std::string siret{};
  std::string assurance_decennale{};  // nature, insurer, validity
};

struct LigneDeDevis {
  std::string code{};  // the line's number in the bill
  std::string designation{};
  std::string unite{};
  std::optional<commun::Decimal> quantite{};
  std::optional<commun::Decimal> prix_unitaire{};
  std::optional<commun::Decimal> montant{};
  // "Prix à fournir …" / "Taux à fournir …" for a line the grid has no price
  // for; a percentage line or a line without quantity says it is outside the total.
  std::string note{};
};

struct Devis {
  std::string numero{};
  std::string date{};  // YYYY-MM-DD, or whatever text the caller has
  std::optional<long long> validite_jours{};
  Emetteur emetteur{};
  std::string client{};
  std::string lieu{};   // place of the works
  std::string objet{};
  std::vector<LigneDeDevis> lignes{};
  commun::Decimal taux_tva{};  // per cent
  commun::Decimal total_ht{};
  commun::Decimal tva{};
  commun::Decimal total_ttc{};
  std::optional<commun::Decimal> taux_horaire_ht{};
  std::string conditions_de_paiement{};
  std::string frais_de_deplacement{};
  bool fictive = false;  // the prices come from a test grid
  std::string source{};  // file name of the costed bill
};

// "-" before a negative amount, two decimals, thousands grouped by a narrow
// no-break space, a decimal comma, a blank and "€": 12345.5 → «12 345,50 €».
// Halves go to the even neighbour.
std::string euros(const commun::Decimal& montant);

// A number for a narrow table column, without any thousands separator (the
// renderer breaks a cell at every space, no-break ones included): with
// `decimales`, exactly that many; without, the shortest form. 2.50 → "2,5".
std::string compact(const commun::Decimal& nombre, std::optional<int> decimales = std::nullopt);

// A quantity or rate French style: the shortest form, thousands grouped by a
// narrow no-break space, a decimal comma, the sign kept. 1500 → «1 500».
std::string nombre(const commun::Decimal& nombre);

// The quote as blocks: the fictive-grid warning, the mentions, the price
// detail, the summary, the lines without price, the conditions, the source.
Composition composition_du_devis(const Devis& devis);

}  // namespace orvalin::documents::domain
