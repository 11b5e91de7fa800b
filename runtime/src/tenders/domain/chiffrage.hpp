#pragma once
// The costing of a bill of quantities with the company's price grid: the bill
// as read, the grid, and each line's costed state. Money, quantities and rates
// are decimals from reading to totals.

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "commun/commun.hpp"

// Its own namespace: the watch's score already has a `Grille`.
namespace orvalin::tenders::domain::chiffrage {

using commun::Decimal;

// An unusable bill: its message is a French sentence for the model.
class BordereauIllisible : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// One priced line of the bill.
struct LigneDuBordereau {
  std::string code;
  std::string designation{};
  std::string unite;
  std::optional<Decimal> quantite{};
  int rangee = 0;  // row number in the sheet, from 1
};

struct Bordereau {
  std::string feuille;                   // the sheet's name
  std::vector<LigneDuBordereau> lignes;  // in row order
  std::string titre{};
  int colonne_prix = 0;     // column of the unit prices, from 1; 0 when none
  int colonne_montant = 0;  // column of the amounts, from 1; 0 when none
  std::optional<int> rangee_total{};
};

struct ArticleDeGrille {
  std::string code;
  std::string libelle{};
  std::string unite;
  std::optional<Decimal> prix_ht{};
  std::optional<Decimal> temps_h{};
  std::optional<Decimal> fournitures_ht{};
  std::optional<Decimal> taux_pct{};
};

struct Grille {
  std::string nom;
  bool fictive = false;
  Decimal taux_tva = Decimal(20);
  std::optional<Decimal> taux_horaire_ht{};
  Decimal coefficient = Decimal(1);
  std::vector<ArticleDeGrille> articles{};
  std::map<std::string, std::string> correspondances{};  // bill code → article code
  std::optional<int> validite_jours{};
  std::string conditions_de_paiement{};
};

enum class Statut { chiffree, sans_quantite, taux, prix_a_fournir, taux_a_fournir };

struct LigneChiffree {
  LigneDuBordereau ligne;
  Statut statut = Statut::prix_a_fournir;
  std::optional<std::string> article{};
  std::optional<Decimal> prix_unitaire{};
  std::optional<Decimal> taux_pct{};
  std::optional<Decimal> montant{};
  std::string motif{};
};

struct Chiffrage {
  Bordereau bordereau;
  Grille grille;
  std::vector<LigneChiffree> lignes;  // one per bill line, same order
  Decimal total_ht{};
  Decimal tva{};
  Decimal total_ttc{};
};

}  // namespace orvalin::tenders::domain::chiffrage
