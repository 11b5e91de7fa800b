#pragma once
// The records every drafting path shares: the requirements of the grid, the
// card's instructions, a trade's method frame, the company's exclusive roles
// and photos, the record of one model pass and what a section returns. Blocks
// are plain JSON objects in the document schema's wire form.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/commun.hpp"

namespace orvalin::kernel::redaction {

// A drafting data file (frame, library, links) that cannot be read: building
// the plan fails with it.
class DonneesInvalides : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One block of the document, keyed by "type".
using Bloc = commun::JsonOrdonne;
using Blocs = std::vector<Bloc>;

// Slot name → value: the register of named values.
using Registre = std::map<std::string, std::string>;

inline constexpr double SEUIL_DE_DOUBLON = 0.75;
inline constexpr std::size_t POINTS_MAX = 7;
inline constexpr std::size_t EXIGENCES_PAR_POINT_DE_REPLI = 6;
inline constexpr std::string_view TITRE_DE_REPLI = "Engagements de l'entreprise";
inline constexpr std::size_t CITATION_MAX = 300;
inline constexpr std::size_t REPONSE_GARDEE = 4000;
inline constexpr std::size_t EXIGENCES_DECLAREES_MAX = 40;
inline constexpr double RESSEMBLANCE_MIN = 0.8;
inline constexpr std::int64_t MOTS_MIN_PAR_POINT = 200;
inline constexpr std::int64_t EXIGENCES_MAX_PAR_POINT = 6;
inline constexpr std::size_t FAITS_PAR_POINT = 6;
inline constexpr std::size_t DEJA_DIT_MAX = 8;
inline constexpr double PART_DES_MOTS_DIT = 0.6;
inline constexpr double REDITE = 0.6;
inline constexpr std::size_t MOTS_D_UNE_REDITE = 5;

// The means table: its three columns, the rows a section shows, the annex heading.
inline constexpr std::array<std::string_view, 3> COLONNES_DES_MOYENS = {"Moyen", "Nombre ou expérience",
                                                                        "Rôle sur ce marché"};
inline constexpr std::size_t LIGNES_PAR_TABLEAU = 8;
inline constexpr std::string_view ANNEXE_DES_MOYENS = "Annexe : autres moyens de l'entreprise";
// One row of the means table: the means, its number or experience, its role on this contract.
using LigneDeMoyens = std::array<std::string, 3>;

// One requirement of the grid.
struct Exigence {
  std::string id{};
  std::string texte{};
  std::string citation{};
  std::string piece{};
  std::optional<std::int64_t> page{};
  std::string indice{};
  std::vector<std::string> doublons{};

  // The id followed by the duplicates' ids.
  std::vector<std::string> ids() const;
  // A page counts from 1.
  bool a_une_page() const { return page && *page > 0; }
  bool operator==(const Exigence&) const = default;
};

// The card's instructions: the system prompt and the pass templates.
struct Consignes {
  std::string systeme{};
  std::string points{};
  std::string paragraphes{};
  std::string preuves{};
  std::string relecture{};
  std::string forme{};
  std::string affectation{};
  std::string couverture{};
  std::string attribuer{};
  std::string reecrire{};
  std::string choisir{};
  std::string ancrer{};
  std::string classer{};
  std::string engager{};
  std::string rediger_libre{};
};

// One point of a trade's method frame.
struct PointDeTrame {
  std::string titre{};
  std::string attendu{};
  std::vector<std::string> questions{};
  std::vector<std::string> pieces{};
  bool site = false;
  bool moyens = false;
  bool operator==(const PointDeTrame&) const = default;
};

// An operating clause that the reading surveys by code.
struct ClauseDExploitation {
  std::string id{};
  std::string point{};
  std::string question{};
  std::vector<std::string> indices{};
  std::vector<std::string> pieces{};
  std::int64_t suite = 0;
  std::int64_t maximum = 6;
  bool operator==(const ClauseDExploitation&) const = default;
};

// The method frame of one trade.
struct Trame {
  std::string id{};
  std::string nom{};
  std::string section{};
  std::vector<std::string> mots_du_lot{};
  std::vector<PointDeTrame> points{};
  std::string question_du_titre{};
  std::vector<std::string> pieces_du_titre{};
  std::vector<std::string> hors_section{};
  std::vector<std::string> attire{};
  std::vector<std::string> hors_du_lot{};
  std::vector<std::pair<std::string, std::string>> roles_des_pieces{};  // in file order
  std::vector<std::string> sans_engagement{};
  std::vector<ClauseDExploitation> clauses{};
  bool choix_automatique = true;

  // One of the `attire` word starts begins a word of the requirement's text and quotation.
  bool attire_l_exigence(const Exigence& exigence) const;
  bool operator==(const Trame&) const = default;
};

// The value of a key of a data file's table; none when the key is absent or
// null, or the table is no table: every reader of the drafting data takes
// this rule.
const commun::JsonOrdonne* champ_de_table(const commun::JsonOrdonne& table, std::string_view cle);

// A trade's relevance filter: the reason a text calls for no disposition of
// the lot, "" when it does.
using FiltreDePertinence = std::function<std::string(std::string_view texte)>;

// Reads a frame table; a missing required key or a value of the wrong type
// fails with DonneesInvalides naming the key.
Trame trame_depuis(const commun::JsonOrdonne& table);

// A function the profile gives to one person only.
struct RoleExclusif {
  std::string nom{};
  std::string fonction{};
  bool operator==(const RoleExclusif&) const = default;
};

// A described company photo.
struct Photo {
  std::string chemin{};
  std::string description{};
  bool operator==(const Photo&) const = default;
};

// The record of one model pass.
struct Passe {
  std::string nom{};
  double duree_s = 0;
  std::int64_t jetons_entree = 0;
  std::int64_t jetons_sortie = 0;
  bool lisible = true;
  std::string reponse{};  // the answer's first REPONSE_GARDEE characters
};

// What every section path returns.
struct SectionRedigee {
  Blocs blocs{};
  std::vector<Passe> passes{};
  std::vector<std::string> non_couvertes{};
  std::vector<std::string> hors_section{};
  std::vector<std::string> avertissements{};
};

// The blocks, in the wire form of the document schema. A heading declares the
// requirements it answers, at most EXIGENCES_DECLAREES_MAX.
Bloc bloc_titre(std::string_view texte, int niveau, const std::vector<std::string>& exigences = {});
Bloc bloc_paragraphe(std::string_view texte);
Bloc bloc_liste(const std::vector<std::string>& elements);
Bloc bloc_tableau(const std::vector<std::string>& colonnes, const std::vector<std::vector<std::string>>& lignes);
Bloc bloc_image(std::string_view chemin, std::string_view legende);

// The type of a block ("" when it has none).
std::string type_du_bloc(const Bloc& bloc);

}  // namespace orvalin::kernel::redaction
