/*
 * Keeps a JSON list of files and folders on disk and turns such lists into file paths or into a
 * message for the agent. No copy stays in memory: each operation rereads the file, and a change
 * holds the lock from its read to its write so that two changes cannot lose one another. The state
 * found by the read travels with the entries to the write, which needs it to treat a damaged file
 * differently from an absent one. Whether the listed paths still exist is checked apart from the
 * stored list, so a missing file keeps its entry.
 */
#include "spaces/adapters/fichiers_communs.hpp"

#include "spaces/adapters/fichiers_des_chemins.hpp"

#include <algorithm>
#include <stdexcept>

namespace orvalin::spaces::adapters {

namespace fs = std::filesystem;
using commun::JsonOrdonne;

namespace {

// A list of 200 entries is a few dozen kilobytes; a larger file is not ours.
constexpr std::size_t OCTETS_LUS_MAX_DES_FICHIERS_COMMUNS = 16 * 1024 * 1024;

// A missing or non-text path becomes an empty string, which existe() then treats as not found.
std::string chemin_de(const JsonOrdonne& entree) {
  auto it = entree.find("path");
  return it != entree.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string texte_de_l_entree(const JsonOrdonne& entree, const char* cle) {
  auto it = entree.find(cle);
  return it != entree.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool existe(const std::string& chemin) {
  std::error_code ec;
  return !chemin.empty() && fs::exists(chemin, ec);
}

// Gives for example "- /a/notes.txt — fichier"; any kind other than "folder", or none, reads as a
// file. An entry with a non-null source also names what it was extracted from.
std::string ligne_de(const JsonOrdonne& entree) {
  std::string ligne =
      "- " + chemin_de(entree) + " — " + (texte_de_l_entree(entree, "kind") == "folder" ? "dossier" : "fichier");
  auto source = entree.find("source");
  if (source != entree.end() && !source->is_null())
    ligne += ", extrait de « " + texte_de_l_entree(entree, "name") + " »";
  return ligne;
}

}  // namespace

DepotFichiersCommuns::DepotFichiersCommuns(fs::path fichier) : fichier_(std::move(fichier)) {}

// Takes no lock itself; its callers hold verrou_.
DepotFichiersCommuns::Lecture DepotFichiersCommuns::lire() const {
  Lecture lecture;
  const commun::FichierLu lu = commun::lire_fichier_entier(fichier_, OCTETS_LUS_MAX_DES_FICHIERS_COMMUNS);
  if (lu.etat == commun::EtatDuFichier::ABSENT) return lecture;
  // Assumed damaged until the content proves to be a JSON object, so each early return below
  // reports the damage. An absent file returned before this and is simply an empty list.
  lecture.abime = true;
  if (lu.etat != commun::EtatDuFichier::LU) return lecture;
  auto json = commun::lire_json_ordonne(lu.contenu);
  if (!json.ok() || !json->is_object()) return lecture;
  lecture.abime = false;
  auto entrees = json->find("entries");
  if (entrees == json->end() || !entrees->is_array()) return lecture;
  for (const auto& e : *entrees)
    if (e.is_object()) lecture.entrees.push_back(e);
  return lecture;
}

// Called under the lock, with the reading the new entries were made from. Throws
// std::runtime_error when the damaged file cannot be set aside or the new one cannot be written;
// in the first case nothing is written.
void DepotFichiersCommuns::ecrire(const Lecture& lu, const std::vector<JsonOrdonne>& entrees) const {
  // A damaged list is set aside before the first change, never written over.
  if (lu.abime) {
    auto cote = commun::mettre_de_cote(fichier_);
    if (!cote.ok()) throw std::runtime_error(cote.erreur().message);
  }
  JsonOrdonne contenu = JsonOrdonne::object();
  contenu["version"] = VERSION_DES_COMMUNS;
  contenu["entries"] = JsonOrdonne::array();
  for (const auto& e : entrees) contenu["entries"].push_back(e);
  // Keys are left unsorted so that each entry keeps its own order.
  const std::string texte =
      commun::ecrire_json(contenu, commun::FormeJson{.trier_les_cles = false, .espaces = true, .indentation = 1}) + "\n";
  auto ecrit = commun::ecrire_atomiquement(fichier_, texte, commun::AppelsFichier::du_systeme(), std::nullopt,
                                           commun::Droits::PRIVES);
  if (!ecrit.ok()) throw std::runtime_error("écriture des fichiers communs : " + ecrit.erreur().message);
}

std::vector<JsonOrdonne> DepotFichiersCommuns::entrees() const {
  std::lock_guard garde(verrou_);
  return lire().entrees;
}

// entrees() releases the lock when it returns, so the disk checks here run outside it, on a copy
// of the list.
std::vector<JsonOrdonne> DepotFichiersCommuns::presentes() const {
  std::vector<JsonOrdonne> gardees;
  for (auto& e : entrees())
    if (existe(chemin_de(e))) gardees.push_back(std::move(e));
  return gardees;
}

std::vector<std::string> DepotFichiersCommuns::introuvables() const {
  std::vector<std::string> chemins;
  for (const auto& e : entrees())
    if (!existe(chemin_de(e))) chemins.push_back(chemin_de(e));
  return chemins;
}

AjoutDeCommuns DepotFichiersCommuns::ajouter(const std::vector<JsonOrdonne>& nouvelles) {
  std::lock_guard garde(verrou_);
  // lire() rather than entrees(), which would take the lock already held here.
  const Lecture lu = lire();
  std::vector<JsonOrdonne> entrees = lu.entrees;
  AjoutDeCommuns ajout;
  for (const auto& nouvelle : nouvelles) {
    const std::string chemin = chemin_de(nouvelle);
    // Looks in the growing list, so a path given twice in the same call is added once. Paths are
    // compared as plain text: two spellings of one path count as different.
    const bool deja = std::any_of(entrees.begin(), entrees.end(), [&](const auto& e) { return chemin_de(e) == chemin; });
    // Tested before the limit: a path already kept is skipped silently, even when the list is
    // full, instead of being refused.
    if (deja) continue;
    // The loop goes on after a refusal, so each further new path gets its own.
    if (entrees.size() >= ENTREES_MAX) {
      ajout.refus.push_back({texte_de_l_entree(nouvelle, "name"),
                             "le Profil garde déjà " + std::to_string(ENTREES_MAX) + " fichiers et dossiers"});
      continue;
    }
    entrees.push_back(nouvelle);
    ajout.ajoutes.push_back(chemin);
  }
  ecrire(lu, entrees);
  return ajout;
}

bool DepotFichiersCommuns::retirer(const std::string& chemin) {
  std::lock_guard garde(verrou_);
  const Lecture lu = lire();
  std::vector<JsonOrdonne> entrees;
  for (const auto& e : lu.entrees)
    if (chemin_de(e) != chemin) entrees.push_back(e);
  // An equal count means no entry had this path: the file is left untouched. A damaged list reads
  // as empty, so it ends here too and is not set aside.
  if (entrees.size() == lu.entrees.size()) return false;
  ecrire(lu, entrees);
  return true;
}

// Keeps the order of the paths given and puts a folder's files in the folder's place. Only the
// folder's direct files are taken, not its subfolders; paths that are neither file nor folder are
// dropped. A file both listed and inside a listed folder appears twice.
std::vector<fs::path> fichiers_des_chemins(const std::vector<fs::path>& chemins) {
  std::vector<fs::path> fichiers;
  for (const auto& chemin : chemins) {
    std::error_code ec;
    if (chemin.empty()) continue;
    if (fs::is_regular_file(chemin, ec)) {
      fichiers.push_back(chemin);
    } else if (fs::is_directory(chemin, ec)) {
      std::vector<fs::path> dedans;
      for (fs::directory_iterator it(chemin, ec), fin; !ec && it != fin; it.increment(ec)) {
        // A separate error code, since the loop stops on ec: an entry that cannot be examined is
        // skipped without ending the walk.
        std::error_code e;
        // is_regular_file follows links, so links are ruled out first; a link given directly as a
        // path is still followed above.
        if (it->is_symlink(e) || !it->is_regular_file(e)) continue;
        dedans.push_back(it->path());
      }
      // The directory iterator promises no order; sorting keeps the result the same from one call
      // to the next.
      std::sort(dedans.begin(), dedans.end());
      fichiers.insert(fichiers.end(), dedans.begin(), dedans.end());
    }
  }
  return fichiers;
}

std::vector<fs::path> fichiers_du_profil(const std::vector<JsonOrdonne>& entrees) {
  std::vector<fs::path> chemins;
  for (const auto& e : entrees) chemins.emplace_back(chemin_de(e));
  return fichiers_des_chemins(chemins);
}

// Entries whose path no longer exists are left out, and no message is made when none remain. The
// agent's own entries follow the shared ones under a heading of their own, because their access
// rules differ from the read-only ones announced at the top.
std::vector<kernel::Message> contexte_des_fichiers_communs(const std::vector<JsonOrdonne>& communs,
                                                           const std::vector<JsonOrdonne>& propres) {
  std::vector<std::string> lignes;
  for (const auto& e : communs)
    if (existe(chemin_de(e))) lignes.push_back(ligne_de(e));
  std::vector<std::string> lignes_propres;
  for (const auto& e : propres)
    if (existe(chemin_de(e))) lignes_propres.push_back(ligne_de(e));
  if (lignes.empty() && lignes_propres.empty()) return {};
  if (!lignes_propres.empty()) {
    lignes.push_back(
        "Dossiers et fichiers de cet agent (lecture et écriture selon le mode ; rien ne se supprime sans l'accord de "
        "l'utilisateur) :");
    lignes.insert(lignes.end(), lignes_propres.begin(), lignes_propres.end());
  }
  kernel::Message message;
  message.role = kernel::Role::UTILISATEUR;
  message.contexte = true;
  message.texte =
      "Fichiers communs de l'utilisateur (Profil) : fichiers et dossiers à long terme, accordés en lecture seule à "
      "chaque conversation (à lire sur place quand ils servent la demande) :\n" +
      kernel::donnee_citee(commun::joindre(lignes, "\n"), "fichiers communs de l'utilisateur");
  return {std::move(message)};
}

}  // namespace orvalin::spaces::adapters
