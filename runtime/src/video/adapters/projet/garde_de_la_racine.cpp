/*
 * Undoes a temporary edit of a project's root file, even across a crash. Taking a guard locks the
 * project, then rolls back an edit whose note is still on disk. Before editing, the caller has the
 * guard store the root's bytes and a JSON note of both paths; restoring reads that note, rewrites
 * the root, deletes the provisional file and clears the record. The destructor runs the same
 * restoration, so the disk record, not memory, decides what there is to undo.
 */
#include "video/adapters/projet/garde_de_la_racine.hpp"

#include <system_error>

namespace orvalin::video::adapters::projet {

namespace fs = std::filesystem;
using commun::Erreur;
using commun::JsonOrdonne;
using commun::Resultat;

namespace {

// A root file larger than this is no root file: it is neither copied nor edited.
constexpr std::size_t RACINE_MAX = 4 * 1024 * 1024;

// The copy's bytes and the note of what the edit did: the note is written
// last and removed first, so that it names an edit exactly while one may be
// in place.
constexpr const char* COPIE = "racine.copie";
constexpr const char* NOTE = "garde.json";

// Symlinks and relative parts are resolved as far as the path exists; on failure the path is only
// made absolute and tidied as text.
fs::path resolu(const fs::path& chemin) {
  std::error_code erreur;
  fs::path absolu = fs::weakly_canonical(fs::absolute(chemin, erreur), erreur);
  return erreur ? fs::absolute(chemin).lexically_normal() : absolu;
}

}  // namespace

fs::path GardeDeLaRacine::dossier_de_la_copie(const fs::path& dossier_local, const fs::path& projet) {
  // Hashing the resolved path gives two spellings of one project the same folder, hence the same
  // lock; 32 hex digits keep the name at a fixed length.
  return dossier_local / "projets-video" / commun::sha256_hex(resolu(projet).string()).substr(0, 32);
}

std::optional<GardeDeLaRacine> GardeDeLaRacine::prendre(const fs::path& dossier_local, const fs::path& projet,
                                                        const std::function<bool()>& arreter) {
  const fs::path dossier = dossier_de_la_copie(dossier_local, projet);
  std::error_code erreur;
  commun::creer_dossiers_prives(dossier, erreur);
  if (erreur) throw fs::filesystem_error("projet vidéo", dossier, erreur);
  auto verrou = platform::VerrouDeFichier::prendre(dossier.string() + ".verrou", arreter);
  if (!verrou) return std::nullopt;
  // Built once the lock is held, so a note found below belongs to an earlier guard, not to an edit
  // in progress.
  GardeDeLaRacine garde(std::move(*verrou), dossier);
  if (const auto reprise = garde.restaurer(); !reprise)
    commun::journal("orvalin.video")->warn("projet vidéo : la racine laissée en cours d'édition n'a pas pu être rétablie : {}",
                                           reprise.erreur().message);
  return garde;
}

Resultat<void> GardeDeLaRacine::garder(const fs::path& racine, const fs::path& provisoire) {
  const commun::FichierLu lu = commun::lire_fichier_entier(racine, RACINE_MAX);
  if (lu.etat != commun::EtatDuFichier::LU)
    return Erreur::de("racine_illisible", "the root file " + racine.string() + " cannot be read");
  if (auto copie = commun::ecrire_atomiquement(dossier_ / COPIE, lu.contenu, commun::AppelsFichier::du_systeme(),
                                               std::nullopt, commun::Droits::PRIVES);
      !copie)
    return copie;
  // Absolute paths, because the restoration may run in a later process with another working
  // directory.
  const JsonOrdonne note{{"racine", resolu(racine).string()}, {"provisoire", resolu(provisoire).string()}};
  return commun::enregistrer_json(dossier_ / NOTE, note);
}

Resultat<void> GardeDeLaRacine::restaurer() {
  const fs::path note = dossier_ / NOTE;
  const commun::FichierLu lu = commun::lire_fichier_entier(note, 64 * 1024);
  // No note means no edit to undo, so restoring twice, by hand and then in the destructor,
  // succeeds.
  if (lu.etat == commun::EtatDuFichier::ABSENT) return {};
  JsonOrdonne edition;
  try {
    edition = JsonOrdonne::parse(lu.contenu);
  } catch (const JsonOrdonne::exception&) {
  }
  const auto texte = [&](const char* cle) -> std::string {
    const auto it = edition.is_object() ? edition.find(cle) : edition.end();
    return it != edition.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const std::string racine = texte("racine");
  const std::string provisoire = texte("provisoire");
  if (!racine.empty()) {
    const commun::FichierLu copie = commun::lire_fichier_entier(dossier_ / COPIE, RACINE_MAX);
    // Returning here leaves the note and the copy on disk, so a later call can try again.
    if (copie.etat != commun::EtatDuFichier::LU)
      return Erreur::de("copie_illisible", "the copy of " + racine + " cannot be read");
    if (auto remise = commun::ecrire_atomiquement(racine, copie.contenu); !remise) return remise;
  }
  std::error_code erreur;
  if (!provisoire.empty()) fs::remove(provisoire, erreur);
  fs::remove(note, erreur);
  fs::remove(dossier_ / COPIE, erreur);
  return {};
}

// The members are destroyed after this body, so the root is written back before the lock is
// released.
GardeDeLaRacine::~GardeDeLaRacine() {
  if (dossier_.empty()) return;  // moved from
  if (const auto remise = restaurer(); !remise)
    commun::journal("orvalin.video")->warn("projet vidéo : la racine n'a pas pu être rétablie : {}", remise.erreur().message);
}

}  // namespace orvalin::video::adapters::projet
