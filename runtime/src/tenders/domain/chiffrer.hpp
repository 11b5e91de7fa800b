#pragma once
// The costing rules: units and header cells in their compared forms, the bill
// read from its rows, the grid's unit prices and the costing itself. Pure: the
// workbook and the grid file are read by the adapters.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tenders/domain/chiffrage.hpp"

namespace orvalin::tenders::domain::chiffrage {

// A price grid that cannot be used: its message is a French sentence.
class GrilleIllisible : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

inline const Decimal CENTIME = *Decimal::lire("0.01");

// Rounded to the cent, a half cent away from zero.
Decimal au_centime(const Decimal& valeur);

// Written unit (lower case, without accents) → unit.
extern const std::vector<std::pair<std::string_view, std::string_view>> SYNONYMES_D_UNITE;

// Trimmed, case folded, "²" written "2", decomposed (NFKD) without its
// combining marks, then its synonym when it has one: "M²" → "m2", "M3" → "m3".
std::string unite_normalisee(std::string_view unite);

// A header cell as it is compared: case folded, decomposed (NFKD) without
// combining marks, trimmed. "Nº" → "no".
std::string forme_clef(std::string_view texte);

enum class Role { code, designation, unite, quantite, prix, montant };

struct ColonneDuBordereau {
  Role role;
  std::vector<std::string_view> noms;
};

// The roles of the header's columns and the names that mark them.
extern const std::vector<ColonneDuBordereau> COLONNES;

// The role of a header cell: its key form equals one of the names, or begins
// with one followed by a space; between two roles the longer name decides.
std::optional<Role> role_de(std::string_view cellule);

// A cell's number: spaces and narrow no-break spaces removed, "," read as the
// decimal point; nothing for a blank cell or a text that is not a number.
std::optional<Decimal> nombre_de_cellule(std::string_view cellule);

// A row of the sheet as read: its number (from 1) and its cells' texts from column A.
struct RangeeLue {
  int numero = 0;
  std::vector<std::string> cellules;
};

// Rows above this one are searched for the header.
inline constexpr int RANGEES_D_EN_TETE = 40;

// The bill of the sheet `feuille` from its rows in order. Throws
// BordereauIllisible without a header among the first 40 rows or without a
// priced line below it.
Bordereau bordereau_depuis(std::string feuille, const std::vector<RangeeLue>& rangees);

// The article the correspondence table gives for a bill code (the first of
// that code); nothing without an entry, even when an article bears the code.
const ArticleDeGrille* article(const Grille& grille, std::string_view code_du_bordereau);
// The hourly cost times the coefficient, to the cent; nothing without a cost.
std::optional<Decimal> taux_horaire_de_vente(const Grille& grille);
// The article's selling unit price: its price, else its cost (time × hourly
// cost + supplies) times the coefficient; nothing without either.
std::optional<Decimal> prix_unitaire(const Grille& grille, const ArticleDeGrille& article);

// Every line costed, the totals summed from the amounts and the VAT computed
// once on the total.
Chiffrage chiffrer(const Bordereau& bordereau, const Grille& grille);

// The lines whose price or rate is to supply, in order.
std::vector<const LigneChiffree*> a_fournir(const Chiffrage& chiffrage);

// A profile piece is the price grid when its name, case folded, begins with
// this and ends with ".toml".
inline constexpr std::string_view MOTIF_GRILLE = "grille-de-prix";
bool est_une_grille(std::string_view nom_de_fichier);

}  // namespace orvalin::tenders::domain::chiffrage
