/*
 * Keeps the company profile in one JSON file with its pieces in a folder beside it, and turns both
 * into a context message for the model. Reading the profile goes through lire_le_fichier and
 * writing through enregistrer; the Lecture passed from one to the other tells whether a damaged
 * file must first be set aside. verrou_ guards the current folder, the workspace callback and each
 * read-then-write of the profile, while listing, copying and describing images run without it. The
 * free functions at the end combine profile and pieces, which they read one after the other.
 */
#include "spaces/adapters/depot_profil.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <set>
#include <stdexcept>

#include "spaces/adapters/dimensions.hpp"
#include "spaces/domain/texte.hpp"

namespace orvalin::spaces::adapters {

namespace fs = std::filesystem;
using commun::Json;
using commun::JsonOrdonne;
using domain::ProfilEntreprise;

namespace {

constexpr const char* FICHIER = "profil.json";
// Marks the temporary file of a copy in progress, which no listing takes.
constexpr std::string_view MARQUE_DE_COPIE = ".copie-en-cours-";
// A profile file far larger than any written is not one of ours.
constexpr std::size_t OCTETS_LUS_MAX_DU_PROFIL = 4 * domain::OCTETS_MAX;

constexpr const char* AVIS_SANS_PROFIL =
    "Aucun profil d'entreprise n'est rempli dans l'app (écran « Mon entreprise ») : les faits sur l'entreprise "
    "viennent seulement des pièces fournies et des réponses de l'utilisateur. Cet avis est pour toi : il ne "
    "s'écrit pas dans un document.";
constexpr const char* TITRE_DES_PIECES =
    "## Pièces de l'entreprise (dossier accordé en lecture ; une image ne se place que si sa description convient à "
    "la section)";

std::shared_ptr<spdlog::logger> journal_du_profil() { return commun::journal("orvalin.spaces.profil"); }

using domain::rogner;

// Judged by the extension alone, lowered first, so "LOGO.PNG" is looked up as ".png". Content is
// not opened here: an unreadable image shows only when its dimensions are asked.
bool est_une_image(const fs::path& chemin) {
  const std::string extension = kernel::minuscules(chemin.extension().string());
  return std::find(domain::IMAGES.begin(), domain::IMAGES.end(), extension) != domain::IMAGES.end();
}

// Both signs are required, the leading dot and the mark, so a user's file that merely contains the
// mark is still listed. A copy cut short by the end of the process can leave such a file.
bool est_une_copie_en_cours(const std::string& nom) {
  return nom.starts_with('.') && nom.find(MARQUE_DE_COPIE) != std::string::npos;
}

// weakly_canonical resolves links as far as the path exists, so a missing file is no error. On
// failure the path is only normalised as text. pieces() compares these forms to spot one file
// reached by two paths.
fs::path resolu(const fs::path& chemin) {
  std::error_code ec;
  fs::path r = fs::weakly_canonical(fs::absolute(chemin, ec), ec);
  return ec ? chemin.lexically_normal() : r;
}

std::string erreur_systeme(int code) { return std::strerror(code); }

// Copies `source` to `cible` through a temporary file of the same folder, then
// renames it over the target: a failed copy leaves any earlier file whole.
// Only a regular file is read (a FIFO never blocks the open). Returns the
// system's error text on failure.
std::optional<std::string> copier(const fs::path& source, const fs::path& cible) {
  const int entree = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (entree < 0) return erreur_systeme(errno);
  struct stat etat {};
  // The open descriptor is examined rather than the path, so the file checked is the file read,
  // even if the name is replaced meanwhile.
  if (::fstat(entree, &etat) != 0 || !S_ISREG(etat.st_mode)) {
    const int code = errno;
    ::close(entree);
    return code ? erreur_systeme(code) : std::string("pas un fichier ordinaire");
  }
  static std::atomic<unsigned> compteur{0};
  // The process number and the counter keep simultaneous copies apart: "logo.png" in process 812
  // gives ".logo.png.copie-en-cours-812-0", then "-1". Being in the target's folder keeps the
  // final rename on one file system.
  const fs::path temporaire =
      cible.parent_path() / ("." + cible.filename().string() + std::string(MARQUE_DE_COPIE) +
                             std::to_string(::getpid()) + "-" + std::to_string(compteur.fetch_add(1)));
  // O_EXCL refuses a name already taken, link included. The 0600 mode is what the piece ends up
  // with, whatever the source's, since rename keeps it.
  const int sortie = ::open(temporaire.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (sortie < 0) {
    // Saved before close, which may change errno.
    const int code = errno;
    ::close(entree);
    return erreur_systeme(code);
  }
  std::optional<std::string> echec;
  char tampon[1 << 16];
  for (;;) {
    const ssize_t lu = ::read(entree, tampon, sizeof tampon);
    if (lu < 0) {
      if (errno == EINTR) continue;
      echec = erreur_systeme(errno);
      break;
    }
    if (lu == 0) break;
    // write may take less than asked: of 65536 bytes read, if 40000 go out, the next call writes
    // the 25536 left from offset 40000.
    for (ssize_t ecrit = 0; ecrit < lu && !echec;) {
      const ssize_t n = ::write(sortie, tampon + ecrit, static_cast<std::size_t>(lu - ecrit));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) echec = erreur_systeme(errno);
      else ecrit += n;
    }
    if (echec) break;
  }
  if (!echec) {
    // The source's times are set after the last write, which would change them again. The result
    // is not looked at: a piece with other times is still a good copy.
    const struct timespec temps[2] = {etat.st_atim, etat.st_mtim};
    ::futimens(sortie, temps);
    // The data is flushed before the rename, so that after a crash the target's name does not lead
    // to a file whose content was never written.
    if (::fsync(sortie) != 0) echec = erreur_systeme(errno);
  }
  // close can be the first to report a failed write, so it counts too, unless an earlier error is
  // already kept.
  if (::close(sortie) != 0 && !echec) echec = erreur_systeme(errno);
  ::close(entree);
  if (!echec && ::rename(temporaire.c_str(), cible.c_str()) != 0) echec = erreur_systeme(errno);
  // Covers a failed rename as well as a failed copy; after a successful rename the temporary name
  // no longer exists.
  if (echec) ::unlink(temporaire.c_str());
  return echec;
}

}  // namespace

// The day in the machine's local time zone, not UTC. The text takes ten characters and its
// terminator, within the 16 of the buffer.
std::string date_du_jour() {
  const std::time_t maintenant = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&maintenant, &local);
  char tampon[16];
  std::strftime(tampon, sizeof tampon, "%Y-%m-%d", &local);
  return tampon;
}

DepotProfil::DepotProfil(fs::path dossier, std::uintmax_t octets_max_par_piece, FichiersDeLEspace fichiers_de_l_espace)
    : dossier_(std::move(dossier)),
      octets_max_par_piece_(octets_max_par_piece),
      fichiers_de_l_espace_(std::move(fichiers_de_l_espace)) {}

// Folder and callback change under one lock, so pieces() never pairs the folder of one workspace
// with the files of another.
void DepotProfil::basculer(fs::path dossier, FichiersDeLEspace fichiers_de_l_espace) {
  std::lock_guard garde(verrou_);
  dossier_ = std::move(dossier);
  fichiers_de_l_espace_ = std::move(fichiers_de_l_espace);
}

fs::path DepotProfil::dossier() const {
  std::lock_guard garde(verrou_);
  return dossier_;
}

fs::path DepotProfil::dossier_des_pieces() const { return dossier() / "pieces"; }

// Takes no lock itself: the callers hold verrou_. ABSENT and ABIME both come with an empty
// profile, so a caller about to write must look at the Lecture, or it would take a damaged file
// for an empty one.
std::pair<DepotProfil::Lecture, ProfilEntreprise> DepotProfil::lire_le_fichier(const fs::path& fichier) const {
  const commun::FichierLu lu = commun::lire_fichier_entier(fichier, OCTETS_LUS_MAX_DU_PROFIL);
  if (lu.etat == commun::EtatDuFichier::ABSENT) return {Lecture::ABSENT, ProfilEntreprise()};
  if (lu.etat == commun::EtatDuFichier::LU) {
    auto json = commun::lire_json(lu.contenu);
    if (json.ok()) {
      try {
        return {Lecture::LU, domain::valider(*json)};
      } catch (const domain::ProfilInvalide&) {
      }
    }
  }
  return {Lecture::ABIME, ProfilEntreprise()};
}

// Called with verrou_ held. The size is checked before the disk is touched, so a refused profile
// leaves the present file in its place.
void DepotProfil::enregistrer(const fs::path& fichier, Lecture lecture, const ProfilEntreprise& profil) {
  const std::string texte = domain::texte_du_fichier(profil);
  if (texte.size() > domain::OCTETS_MAX)
    throw domain::ProfilInvalide("profil refusé — trop volumineux (plus de 256 Ko)");
  if (lecture == Lecture::ABIME) {
    // If the damaged file cannot be set aside, the throw comes before the write and it is not
    // overwritten.
    auto cote = commun::mettre_de_cote(fichier);
    if (!cote.ok()) throw std::runtime_error(cote.erreur().message);
  }
  auto ecrit = commun::ecrire_atomiquement(fichier, texte, commun::AppelsFichier::du_systeme(), std::nullopt,
                                           commun::Droits::PRIVES);
  if (!ecrit.ok()) throw std::runtime_error("écriture du profil : " + ecrit.erreur().message);
}

ProfilEntreprise DepotProfil::profil() const {
  std::lock_guard garde(verrou_);
  return lire_le_fichier(dossier_ / FICHIER).second;
}

JsonOrdonne DepotProfil::lire() const { return domain::en_json(profil()); }

// The dates belong to this store: `mis_a_jour` and `version` from the caller are dropped, then
// each section is dated by comparing it with the stored one. Invalid data throws before the lock
// is taken or the file read.
JsonOrdonne DepotProfil::ecrire(const Json& donnees, const std::optional<std::string>& aujourd_hui) {
  Json entree = donnees;
  if (entree.is_object()) {
    entree.erase("mis_a_jour");
    entree.erase("version");
  }
  const ProfilEntreprise nouveau = domain::valider(entree);
  const std::string date = aujourd_hui.value_or(date_du_jour());

  // Held from the read to the write, so no other save through this object slips between the
  // comparison and the result.
  std::lock_guard garde(verrou_);
  const fs::path fichier = dossier_ / FICHIER;
  const auto [lecture, ancien] = lire_le_fichier(fichier);
  const auto anciennes_dates = ancien.mis_a_jour();
  std::map<std::string, std::string> dates;
  for (const auto& s : domain::SECTIONS) {
    const std::string cle(s.cle);
    const JsonOrdonne contenu = domain::contenu_de(nouveau, s.cle);
    // A section without content gets no date; if it is filled again later, it takes the date of
    // that day.
    if (contenu.is_null()) continue;
    auto avant = anciennes_dates.find(cle);
    // An unchanged section keeps its former date; a changed one, or one never dated, takes `date`.
    // After an absent or damaged file `ancien` is empty, so the filled sections all take `date`.
    dates[cle] = contenu == domain::contenu_de(ancien, s.cle) && avant != anciennes_dates.end() ? avant->second : date;
  }
  const ProfilEntreprise date_ = domain::avec(nouveau, std::move(dates), nouveau.descriptions());
  enregistrer(fichier, lecture, date_);
  return domain::en_json(date_);
}

// Unlike ecrire, keeps the dates the validated data carries. The stored file is read only to learn
// whether it must be set aside.
void DepotProfil::remplacer(const Json& donnees) {
  const ProfilEntreprise profil = domain::valider(donnees);
  std::lock_guard garde(verrou_);
  const fs::path fichier = dossier_ / FICHIER;
  enregistrer(fichier, lire_le_fichier(fichier).first, profil);
}

// The folder's own pieces come first, in name order, then the workspace's files, until PIECES_MAX
// is reached. When room runs short, it is the workspace's files that drop out.
std::vector<Piece> DepotProfil::pieces() const {
  fs::path pieces;
  FichiersDeLEspace fichiers_de_l_espace;
  {
    // Both are copied under the lock and used after it, so neither the walk of the folder nor the
    // callback holds up other callers.
    std::lock_guard garde(verrou_);
    pieces = dossier_ / "pieces";
    fichiers_de_l_espace = fichiers_de_l_espace_;
  }
  std::vector<std::pair<std::string, Piece>> propres;
  std::error_code ec;
  // A missing folder sets `ec` and the loop does not start: no pieces, no error. An error on the
  // way ends the walk with what was found.
  for (fs::directory_iterator it(pieces, ec), fin; !ec && it != fin; it.increment(ec)) {
    std::error_code e;
    // A link is never followed: only the folder's own regular files are pieces.
    if (!it->is_regular_file(e) || it->is_symlink(e)) continue;
    const std::string nom = it->path().filename().string();
    if (est_une_copie_en_cours(nom)) continue;
    const auto taille = it->file_size(e);
    if (e) continue;
    propres.push_back({kernel::minuscules(nom), Piece{nom, it->path().string(), taille}});
  }
  // A directory is listed in no set order; sorting on the lowered name keeps the list steady from
  // one call to the next.
  std::sort(propres.begin(), propres.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  std::vector<Piece> liste;
  std::set<std::string> vus;
  const auto garder = [&](Piece piece, const fs::path& resolue) {
    if (liste.size() >= domain::PIECES_MAX) return;
    // insert reports false for a resolved path already seen, so a workspace file that is also a
    // piece appears once, as the piece.
    if (!vus.insert(resolue.string()).second) return;
    liste.push_back(std::move(piece));
  };
  // The folder's own files are no links: their resolved form is the resolved folder's.
  const fs::path pieces_resolu = resolu(pieces);
  for (auto& [_, piece] : propres) {
    // Worked out before the call, since the move leaves piece.name unusable.
    const fs::path resolue = pieces_resolu / piece.name;
    garder(std::move(piece), resolue);
  }
  if (fichiers_de_l_espace) {
    for (const auto& chemin : fichiers_de_l_espace()) {
      if (liste.size() >= domain::PIECES_MAX) break;
      std::error_code e;
      // Here links are followed, unlike in the folder above; resolu then gives the target, by
      // which a repeat is recognised.
      if (!fs::is_regular_file(chemin, e)) continue;
      const auto taille = fs::file_size(chemin, e);
      if (e) continue;
      garder(Piece{chemin.filename().string(), chemin.string(), taille}, resolu(chemin));
    }
  }
  return liste;
}

// Works in three steps: find the images without a description, describe them with the lock
// released, then read the profile again and merge. Returns the names recorded, sorted; empty when
// there was nothing to do or a step failed.
std::vector<std::string> DepotProfil::decrire_images(const Decrire& decrire) {
  const auto sans_description = [](const std::map<std::string, std::string>& descriptions, const std::string& nom) {
    auto it = descriptions.find(nom);
    return it == descriptions.end() || rogner(it->second).empty();
  };
  fs::path fichier;
  std::map<std::string, std::string> descriptions;
  {
    std::lock_guard garde(verrou_);
    fichier = dossier_ / FICHIER;
    auto [lecture, profil] = lire_le_fichier(fichier);
    // A profile that cannot be read is never written over by a background pass.
    if (lecture == Lecture::ABIME) return {};
    descriptions = profil.descriptions();
  }
  std::vector<fs::path> a_decrire;
  // pieces() takes verrou_ itself, hence the block closed above. Descriptions are kept by file
  // name alone, so two images of the same name in different folders share one.
  for (const auto& piece : pieces())
    if (est_une_image(piece.name) && sans_description(descriptions, piece.name)) a_decrire.push_back(piece.path);
  if (a_decrire.empty()) return {};

  std::map<std::string, std::string> nouvelles;
  try {
    nouvelles = decrire(a_decrire);
  } catch (const std::exception& e) {
    journal_du_profil()->warn("description des images du profil impossible : {}", commun::texte_d_exception(e));
    return {};
  }
  if (nouvelles.empty()) return {};

  std::lock_guard garde(verrou_);
  if (dossier_ / FICHIER != fichier) return {};  // the workspace changed meanwhile
  // The profile may have been saved while decrire ran; merging into the copy read earlier would
  // undo that save.
  auto [lecture, profil] = lire_le_fichier(fichier);
  if (lecture == Lecture::ABIME) {
    journal_du_profil()->warn("{} illisible : descriptions des images non enregistrées", fichier.string());
    return {};
  }
  auto fusion = profil.descriptions();
  std::vector<std::string> decrits;
  for (const auto& [nom, description] : nouvelles) {
    // A description written meanwhile wins over the new one, and a blank result is not recorded,
    // so the image is tried again at the next pass.
    if (rogner(description).empty() || !sans_description(fusion, nom)) continue;
    fusion[nom] = description;
    decrits.push_back(nom);
  }
  if (decrits.empty()) return {};
  try {
    // The section dates are passed on unchanged: describing an image does not count as updating
    // the profile.
    enregistrer(fichier, lecture, domain::avec(profil, profil.mis_a_jour(), std::move(fusion)));
  } catch (const std::exception& e) {
    journal_du_profil()->warn("descriptions des images non enregistrées : {}", commun::texte_d_exception(e));
    return {};
  }
  std::sort(decrits.begin(), decrits.end());
  return decrits;
}

// Each path is judged on its own: a refusal adds a line to the result and the next path is still
// tried. An empty result means that all were copied. The sources stay where they are.
std::vector<std::string> DepotProfil::ajouter_pieces(const std::vector<std::string>& chemins) {
  const fs::path dossier_des_pieces = this->dossier_des_pieces();
  std::error_code ec;
  commun::creer_dossiers_prives(dossier_des_pieces, ec);
  std::vector<std::string> refus;
  // Counts workspace files too, as pieces() does, so they use up places in the limit.
  std::size_t nombre = pieces().size();
  for (const auto& texte : chemins) {
    const fs::path chemin(texte);
    const std::string nom = chemin.filename().string();
    std::error_code e;
    // Follows links: a link to a regular file is accepted and its target's content is copied.
    const auto etat = fs::status(chemin, e);
    if (fs::is_directory(etat)) {
      refus.push_back(nom + " : c'est un dossier ; ouvrez-le et déposez les fichiers eux-mêmes");
      continue;
    }
    if (!fs::is_regular_file(etat) || nom.empty()) {
      refus.push_back(nom + " : fichier introuvable");
      continue;
    }
    const auto taille = fs::file_size(chemin, e);
    if (e) {
      refus.push_back(nom + " : fichier introuvable");
      continue;
    }
    if (taille > octets_max_par_piece_) {
      refus.push_back(nom + " : trop volumineux (plus de 50 Mo)");
      continue;
    }
    const fs::path cible = dossier_des_pieces / nom;
    // The link itself is examined, since pieces() lists no links in this folder. Replacing a piece
    // takes no new place: at PIECES_MAX a file of an existing name still goes through, while a new
    // name is refused.
    const bool remplace = fs::is_regular_file(fs::symlink_status(cible, e));
    if (nombre >= domain::PIECES_MAX && !remplace) {
      refus.push_back(nom + " : le dossier compte déjà " + std::to_string(domain::PIECES_MAX) + " pièces");
      continue;
    }
    if (auto echec = copier(chemin, cible)) {
      refus.push_back(nom + " : copie impossible (" + *echec + ")");
    } else if (!remplace) {
      ++nombre;
    }
  }
  return refus;
}

// Takes a bare file name, never a path: "a/b" and ".." are refused. Only the file goes; its
// description stays in the profile.
bool DepotProfil::retirer_piece(const std::string& nom) {
  if (nom.empty() || nom.find('/') != std::string::npos || nom == "." || nom == "..") return false;
  std::error_code ec;
  const fs::path dossier = fs::canonical(dossier_des_pieces(), ec);
  if (ec) return false;
  const fs::path chemin = fs::canonical(dossier / nom, ec);
  // Both sides are canonical, so the parents compare equal even when the folder is reached through
  // a link, and a link leading out of the folder is refused.
  if (ec || chemin.parent_path() != dossier || !fs::is_regular_file(fs::symlink_status(chemin, ec))) return false;
  return fs::remove(chemin, ec) && !ec;
}

bool DepotProfil::vide() const { return domain::est_vide(profil()) && pieces().empty(); }

std::string DepotProfil::texte() const { return domain::texte_du_profil(profil()); }

std::vector<std::pair<std::string, std::string>> images_decrites(const DepotProfil& depot) {
  const auto descriptions = depot.profil().descriptions();
  std::vector<std::pair<std::string, std::string>> images;
  for (const auto& piece : depot.pieces()) {
    if (!est_une_image(piece.name)) continue;
    auto it = descriptions.find(piece.name);
    if (it == descriptions.end()) continue;
    // A blank description counts as none, and the image is left out.
    std::string description = rogner(it->second);
    if (!description.empty()) images.emplace_back(piece.path, std::move(description));
  }
  return images;
}

// Always gives a single message: the notice when there is neither profile nor piece, otherwise the
// profile's text followed by the list of pieces.
std::vector<kernel::Message> contexte_du_profil(const DepotProfil& depot) {
  const ProfilEntreprise profil = depot.profil();
  const std::vector<Piece> pieces = depot.pieces();
  kernel::Message message;
  message.role = kernel::Role::UTILISATEUR;
  message.contexte = true;
  if (domain::est_vide(profil) && pieces.empty()) {
    message.texte = AVIS_SANS_PROFIL;
    return {std::move(message)};
  }
  std::string corps = domain::texte_du_profil(profil);
  if (!pieces.empty()) {
    const auto descriptions = profil.descriptions();
    corps += "\n\n";
    corps += TITRE_DES_PIECES;
    for (const auto& piece : pieces) {
      corps += "\n- " + piece.path;
      if (!est_une_image(piece.name)) continue;
      const auto dimensions = dimensions_d_image(piece.path);
      // An image whose size cannot be read is listed as unreadable and its description is left
      // out.
      if (!dimensions) {
        corps += " — image illisible";
        continue;
      }
      corps += " — image " + std::to_string(dimensions->first) + " × " + std::to_string(dimensions->second) + " px — ";
      auto it = descriptions.find(piece.name);
      const std::string description = it == descriptions.end() ? std::string() : rogner(it->second);
      // A 640 by 480 image described as "Façade" ends its line with "image 640 × 480 px — « Façade
      // »".
      corps += description.empty() ? std::string("sans description") : "« " + description + " »";
    }
  }
  // Profile, paths and descriptions all pass through donnee_citee; only the introducing line stays
  // outside it.
  message.texte = "Profil de l'entreprise, rempli par l'utilisateur dans l'app :\n" +
                  kernel::donnee_citee(rogner(corps), "profil de l'entreprise");
  return {std::move(message)};
}

}  // namespace orvalin::spaces::adapters
