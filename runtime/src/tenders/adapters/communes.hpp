#pragma once
// The commune table (communes.json, shipped beside the platform table): the
// commune names of each department, normalised, and the departments whose
// communes a text names. The lookup index is built once, when the table is read.

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "commun/commun.hpp"

namespace orvalin::tenders::adapters {

// One-word names that are also common words: never matched.
inline constexpr std::string_view MOTS_COMMUNS[] = {"lot",    "lots",    "port",   "bains",    "beaux",
                                                    "ecole",  "ville",   "centre", "marche",   "travaux",
                                                    "fontaine", "aire", "aires"};

class TableDesCommunes {
 public:
  static commun::Resultat<TableDesCommunes> depuis_json(std::string_view texte);
  static commun::Resultat<TableDesCommunes> lire(const std::filesystem::path& chemin);

  // The departments of the coverage, in its order, one of whose communes the
  // text names as a run of whole words.
  std::vector<std::string> communes_citees(std::string_view texte, const std::vector<std::string>& couverture) const;

  std::size_t taille() const { return noms_; }

 private:
  struct Hachage {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  // normalised name -> the departments that have a commune of that name
  std::unordered_map<std::string, std::vector<std::string>, Hachage, std::equal_to<>> index_;
  std::size_t mots_max_ = 0;
  std::size_t noms_ = 0;
};

// What keeps a commune table from serving as written, each fault naming the
// file and the key: not JSON, no `departements` object, a department outside
// the 101, a name that is not a text or not in the normal form (the loader
// would normalise it again, but the shipped table must already be so written).
std::vector<std::string> defauts_des_communes(std::string_view texte, std::string_view fichier);

std::filesystem::path chemin_des_communes();
const commun::Resultat<TableDesCommunes>& table_des_communes(
    const std::filesystem::path& chemin = chemin_des_communes());

}  // namespace orvalin::tenders::adapters
