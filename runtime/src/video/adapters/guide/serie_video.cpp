/*
 * Keeps a folder's series memory, a JSON file whose `episodes` array holds one entry per video
 * name noted. Noting an episode locks the file's path, reads the list, removes the entry with the
 * same video name, appends the new one and rewrites the file atomically. Listing the episodes uses
 * the same reader but takes no lock.
 */
#include "video/adapters/guide/serie_video.hpp"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace orvalin::video::adapters::guide {

namespace {

using commun::JsonOrdonne;

// A series memory of a few hundred episodes is far under this.
constexpr std::size_t SERIE_MAX = 8 * 1024 * 1024;

// Absent and unreadable are kept apart because a writer starts a new file in the first case and
// must set the old one aside in the second.
enum class Lecture { ABSENTE, LUE, ILLISIBLE };

// Items are appended only after the structure has been checked, so a failed read leaves `episodes`
// untouched. Entries that are not objects are skipped.
Lecture lire(const std::filesystem::path& fichier, std::vector<JsonOrdonne>& episodes) {
  const commun::FichierLu lu = commun::lire_fichier_entier(fichier, SERIE_MAX);
  if (lu.etat == commun::EtatDuFichier::ABSENT) return Lecture::ABSENTE;
  if (lu.etat != commun::EtatDuFichier::LU) return Lecture::ILLISIBLE;
  auto json = commun::lire_json_ordonne(lu.contenu);
  if (!json || !json->is_object()) return Lecture::ILLISIBLE;
  const auto liste = json->find("episodes");
  if (liste == json->end() || !liste->is_array()) return Lecture::ILLISIBLE;
  for (const auto& item : *liste)
    if (item.is_object()) episodes.push_back(item);
  return Lecture::LUE;
}

// False and zero count as empty too: of {"title": "A", "stops": [], "count": 0}, an episode keeps
// only the title.
bool sans_valeur(const JsonOrdonne& v) {
  if (v.is_null()) return true;
  if (v.is_string()) return v.get_ref<const std::string&>().empty();
  if (v.is_array() || v.is_object()) return v.empty();
  if (v.is_boolean()) return !v.get<bool>();
  if (v.is_number()) return v.get<double>() == 0.0;
  return false;
}

// One lock per series file of the process.
std::mutex& verrou_de(const std::filesystem::path& fichier) {
  // Entries are never erased and each mutex sits behind a pointer, so the returned reference stays
  // valid after `garde` is released.
  static std::mutex garde;
  static std::map<std::string, std::unique_ptr<std::mutex>> verrous;
  std::error_code erreur;
  // Different spellings of one path must share a lock; this form also accepts a file that does not
  // exist yet.
  auto cle = std::filesystem::weakly_canonical(fichier, erreur);
  if (erreur) cle = fichier.lexically_normal();
  const std::lock_guard<std::mutex> tenu(garde);
  auto& verrou = verrous[cle.string()];
  if (!verrou) verrou = std::make_unique<std::mutex>();
  return *verrou;
}

// The day is taken in UTC, so around midnight it can differ from the local date.
std::string aujourd_hui() {
  const auto jour = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  return commun::texte_iso(std::chrono::year_month_day{jour});
}

}  // namespace

std::vector<JsonOrdonne> episodes_de_la_serie(const std::filesystem::path& dossier) {
  std::vector<JsonOrdonne> episodes;
  if (lire(dossier / SERIE, episodes) != Lecture::LUE) episodes.clear();
  return episodes;
}

JsonOrdonne episode(const std::filesystem::path& video, const JsonOrdonne& brief, std::string_view jour) {
  JsonOrdonne e = JsonOrdonne::object();
  e["video"] = video.filename().string();
  e["date"] = std::string(jour);
  if (brief.is_object())
    for (auto it = brief.begin(); it != brief.end(); ++it)
      if (!sans_valeur(it.value()) && it.key() != "video" && it.key() != "date") e[it.key()] = it.value();
  return e;
}

commun::Resultat<void> noter_l_episode(const std::filesystem::path& dossier, const std::filesystem::path& video,
                                       const JsonOrdonne& brief) {
  const std::filesystem::path fichier = dossier / SERIE;
  // Held from the read to the write; otherwise two threads could start from the same list and one
  // episode would be lost.
  const std::lock_guard<std::mutex> tenu(verrou_de(fichier));
  std::vector<JsonOrdonne> lus;
  if (lire(fichier, lus) == Lecture::ILLISIBLE) {
    // Its episodes are not lost under the new file: it is kept aside first.
    if (auto de_cote = commun::mettre_de_cote(fichier); !de_cote) return std::move(de_cote).erreur();
    lus.clear();
  }
  JsonOrdonne nouveau = episode(video, brief, aujourd_hui());
  JsonOrdonne episodes = JsonOrdonne::array();
  // Noting a video again moves it to the end: with a, b stored, noting a gives b, a.
  for (auto& e : lus) {
    const auto nom = e.find("video");
    if (nom != e.end() && *nom == nouveau["video"]) continue;
    episodes.push_back(std::move(e));
  }
  episodes.push_back(std::move(nouveau));
  JsonOrdonne contenu = JsonOrdonne::object();
  contenu["episodes"] = std::move(episodes);
  return commun::ecrire_atomiquement(fichier, commun::ecrire_json(contenu, commun::FormeJson{false, true, 1}) + "\n");
}

}  // namespace orvalin::video::adapters::guide
