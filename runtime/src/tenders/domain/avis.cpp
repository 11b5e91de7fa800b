/*
 * Translates the watch's enumerations into text codes and most of them back, ranks the sources,
 * and derives lists and texts from criteria and scores. Each enumeration's table is indexed by the
 * enumerator's numeric value, so the two must stay in step. Criteria hold only family ids; their
 * prefixes and keywords are looked up in the trade table on each call.
 */
#include "tenders/domain/avis.hpp"

#include <algorithm>
#include <array>

#include "tenders/domain/tables.hpp"

namespace orvalin::tenders::domain {

namespace {

// An exact, case-sensitive match whose position becomes the enumerator; an unknown code gives none
// rather than a default.
template <typename Enum, std::size_t N>
std::optional<Enum> du_code(const std::array<std::string_view, N>& codes, std::string_view code) {
  for (std::size_t i = 0; i < N; ++i)
    if (codes[i] == code) return static_cast<Enum>(i);
  return std::nullopt;
}

// Entries follow the declaration order in the header: Nature::projet has the value 1 and reads
// entry 1, "projet". Moving or inserting one on a single side would shift the codes.
constexpr std::array<std::string_view, 2> NATURES{"avis", "projet"};
constexpr std::array<std::string_view, 4> ETATS{"nouveau", "vu", "suivi", "ecarte"};
constexpr std::array<std::string_view, 6> MASQUES{"hors_zone", "hors_metier", "echeance_passee",
                                                  "national",  "acheteur_exclu", "rectificatif"};
constexpr std::array<std::string_view, 4> RECOMMANDATIONS{"repondre", "approfondir", "passer", "projet"};
constexpr std::array<std::string_view, 5> STATUTS{"ok", "vide", "echec", "derive", "hors_perimetre"};
constexpr std::array<std::string_view, 5> ORDRE_DES_SOURCES{"boamp", "ted", "atexo", "safetender", "approch"};

}  // namespace

std::string_view code_de_nature(Nature nature) { return NATURES[static_cast<std::size_t>(nature)]; }
std::optional<Nature> nature_du_code(std::string_view code) { return du_code<Nature>(NATURES, code); }
std::string_view code_d_etat(Etat etat) { return ETATS[static_cast<std::size_t>(etat)]; }
std::optional<Etat> etat_du_code(std::string_view code) { return du_code<Etat>(ETATS, code); }
std::string_view code_de_masque(Masque masque) { return MASQUES[static_cast<std::size_t>(masque)]; }
std::optional<Masque> masque_du_code(std::string_view code) { return du_code<Masque>(MASQUES, code); }
std::string_view code_de_recommandation(Recommandation r) { return RECOMMANDATIONS[static_cast<std::size_t>(r)]; }
std::string_view code_de_statut(StatutSource statut) { return STATUTS[static_cast<std::size_t>(statut)]; }
std::optional<StatutSource> statut_du_code(std::string_view code) { return du_code<StatutSource>(STATUTS, code); }

// The position in the table is the rank, and 9 puts unlisted sources behind the listed ones in
// ascending order.
int rang_de_source(std::string_view source) {
  for (std::size_t i = 0; i < ORDRE_DES_SOURCES.size(); ++i)
    if (ORDRE_DES_SOURCES[i] == source) return static_cast<int>(i);
  return 9;
}

std::vector<std::string> Criteres::prefixes() const {
  std::vector<std::string> sortie;
  for (const auto& id : familles) {
    const Famille* f = famille(id);
    // An id missing from the trade table is skipped, so the result can be empty although vide() is
    // false.
    if (!f) continue;
    for (auto p : f->cpv)
      if (std::find(sortie.begin(), sortie.end(), p) == sortie.end()) sortie.emplace_back(p);
  }
  return sortie;
}

std::vector<std::string> Criteres::mots() const {
  std::vector<std::string> sortie;
  for (const auto& id : familles)
    if (const Famille* f = famille(id))
      for (auto m : f->mots) sortie.emplace_back(m);
  return sortie;
}

bool Criteres::vide() const { return departements.empty() || familles.empty(); }

// A criterion that occurs twice gives its last text; an absent one leaves its side empty, and the
// separator stays.
std::string Note::raison() const {
  std::string metier, zone;
  for (const auto& m : motifs) {
    if (m.critere == "metier") metier = m.texte;
    if (m.critere == "zone") zone = m.texte;
  }
  return metier + " · " + zone;
}

}  // namespace orvalin::tenders::domain
