#pragma once
// Fact sentences and figures written by code from computation outputs: a small
// model copying a mean with eight decimals or turning a column name into a
// wrong label gets its sentence stripped by the checks, so code writes the
// computed facts (readable names, values shortened for a reader, shares, the
// evolution between two named periods) and poses the figures the computations
// call for. The model only writes the lead-in and the finding.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/commun.hpp"
#include "langues/langues.hpp"

namespace orvalin::guided::domain {

// Groups a sentence lists, ranked rows, largest differences.
inline constexpr std::size_t GROUPES_MONTRES = 6;
inline constexpr std::size_t LIGNES_CLASSEES = 5;
inline constexpr std::size_t ECARTS_MONTRES = 3;
// Computations whose strongest values lie within this factor share a grouped figure.
inline constexpr double ORDRE_DE_GRANDEUR = 10.0;
// Series of a chart.
inline constexpr std::size_t SERIES_MAX = 4;
// Characters of the name of a ranked row.
inline constexpr std::size_t NOM_MAX = 48;
// A group holding this percentage or more of the whole leaves nothing to compare.
inline constexpr double DOMINANTE = 95.0;
inline constexpr std::string_view INSECABLE = "\u00A0";
// How a filter piece of a header starts, and the marker of the footer's total.
inline constexpr std::string_view FILTRE = "filtre ";
inline constexpr std::string_view TOTAL = "; total ";

// A computation output read back.
struct CalculLu {
  struct Groupe {
    std::string libelle;
    double valeur = 0;
    std::optional<double> part;  // percentage
  };
  struct Classee {
    std::string nom;
    double valeur = 0;
  };
  struct AvantApres {
    double avant = 0;
    double apres = 0;
    double ecart = 0;
    std::optional<double> evolution;  // percentage
  };
  struct Ecart {
    std::string libelle;
    double ecart = 0;
    std::optional<double> evolution;  // percentage
  };
  struct Perimetre {
    std::size_t deux_cotes = 0;
    std::size_t avant_seul = 0;
    std::size_t apres_seul = 0;
  };

  std::string operation;
  std::string colonne;  // empty when the header names none
  // The grouping column, or the name in parentheses of an evolution's list.
  std::string groupe;
  std::vector<Groupe> groupes;  // in output order
  std::size_t total_groupes = 0;  // groups the computation found
  std::optional<double> valeur;   // a computation without groups
  std::vector<Classee> classees;
  std::pair<std::string, std::string> periodes;
  std::optional<AvantApres> avant_apres;
  std::vector<Ecart> ecarts;
  std::string periode;  // the source file's one year, or empty
  std::optional<std::pair<std::string, std::string>> intervalle;  // date bounds of the filters
  std::optional<double> total;
  std::optional<Perimetre> perimetre;
};

// Column name → name for a reader, given by the model.
using NomsLisibles = std::map<std::string, std::string>;

// An automatic figure: the computations it draws (positions in the list
// given, from 0), its chart block in the document schema's form, and its title.
struct FigureDOffice {
  std::vector<std::size_t> calculs;
  commun::Json graphique;
  std::string titre;
};

// The computation `texte` holds, or none for a text that holds none or a
// form that is not read.
std::optional<CalculLu> lire_sortie(std::string_view texte);

// The sentences of a computed fact, each ending with "."; empty when the
// output is not read or calls for no sentence.
std::vector<std::string> faits_du_calcul(std::string_view sortie, const NomsLisibles& noms, langues::Langue langue);
// The computation's title ("Taux, moyenne par secteur"), or "" when not read.
std::string titre_du_calcul(std::string_view sortie, const NomsLisibles& noms, langues::Langue langue);
// The figures the computations call for: each one's own chart first, in
// order, then the grouped charts of same-sized computations by the same groups.
std::vector<FigureDOffice> figures_d_office(const std::vector<std::string>& sorties, const NomsLisibles& noms,
                                            langues::Langue langue);

// The language of a code: English for "en", French for anything else.
langues::Langue langue_du_code(std::string_view code);
std::vector<std::string> faits_du_calcul(std::string_view sortie, const NomsLisibles& noms, std::string_view langue);
std::string titre_du_calcul(std::string_view sortie, const NomsLisibles& noms, std::string_view langue);
std::vector<FigureDOffice> figures_d_office(const std::vector<std::string>& sorties, const NomsLisibles& noms,
                                            std::string_view langue);

// A number written for a reader: no decimal from 100 or for a whole value,
// one from 10, two below; French "1 234,5" (no-break space), English
// "1,234.5"; the minus sign U+2212, and "+" before a positive value with
// `signe`. "" for a value that is not finite.
std::string ecrit(double valeur, langues::Langue langue, bool signe = false);

// The language of a request: the shipped language whose function words it
// holds strictly the most of, French on a tie or none.
inline langues::Langue langue_de(std::string_view demande) { return langues::langue_du_texte(demande); }

// Whether a readable name keeps a root (three first letters of a run of at
// least three letters, ASCII-folded) of the column name.
bool nom_fidele(std::string_view colonne, std::string_view lisible);

}  // namespace orvalin::guided::domain
