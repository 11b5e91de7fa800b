/*
 * Judges each dropped path and gathers the accepted items, the refusals and the warnings. A folder
 * is walked and its files counted by kind, a single file is judged by extension and size, and a
 * zip archive is unpacked under extraits and then judged by the same walk as a folder. An unpacked
 * archive is reused on a later drop when its folder carries the completion mark. Checks of one
 * fingerprint take turns through TourDeLEmpreinte, and unpacking happens in a hidden work folder
 * that gets its final name last.
 */
#include "knowledge/adapters/depots.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>

#include "commun/commun.hpp"
#include "knowledge/adapters/archive_zip.hpp"

namespace orvalin::knowledge::adapters {

namespace fs = std::filesystem;
using domain::ArchiveRefusee;
using domain::BornesDeDepot;
using domain::Depose;
using domain::Parcours;
using domain::Refus;
namespace motifs = domain::motifs;

namespace {

// The verdict on one path. The rules below set either depose or refus, not both; avertissement
// goes with an accepted item and stays empty when there is nothing to warn about.
struct Issue {
  std::optional<Depose> depose;
  std::optional<Refus> refus;
  std::string avertissement;
};

Issue refuse(std::string nom, std::string motif) { return Issue{std::nullopt, Refus{std::move(nom), std::move(motif)}, {}}; }

std::string nom_du_chemin(const std::string& texte) {
  // A trailing slash would make filename() empty: "/data/photos//" gives "photos". The loop keeps
  // at least one character, so "/" remains, has no file name, and is returned as it was given.
  std::string sans_fin = texte;
  while (sans_fin.size() > 1 && sans_fin.back() == '/') sans_fin.pop_back();
  const std::string nom = fs::path(sans_fin).filename().string();
  return nom.empty() ? texte : nom;
}

std::string sans_blancs_aux_bouts(std::string_view texte) {
  constexpr std::string_view BLANCS = " \t\r\n\f\v";
  const auto debut = texte.find_first_not_of(BLANCS);
  if (debut == std::string_view::npos) return {};
  return std::string(texte.substr(debut, texte.find_last_not_of(BLANCS) - debut + 1));
}

// Top-down like a folder tree is read: a folder's files before its
// sub-folders. Links are never followed, so a loop of links costs nothing.
Parcours parcourir(const fs::path& racine, const BornesDeDepot& bornes) {
  Parcours parcours;
  std::set<std::string> extensions;
  std::uint64_t rencontres = 0;
  std::vector<fs::path> pile{racine};
  while (!pile.empty() && !parcours.interrompu) {
    const fs::path dossier = std::move(pile.back());
    pile.pop_back();
    std::error_code ec;
    fs::directory_iterator it(dossier, fs::directory_options::skip_permission_denied, ec);
    // A folder that cannot be opened is passed over and the walk goes on with the rest of the
    // stack.
    if (ec) continue;
    std::vector<fs::path> sous_dossiers;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const fs::directory_entry& entree = *it;
      std::error_code ec_type;
      const auto type = entree.symlink_status(ec_type).type();
      if (ec_type) continue;
      const std::string nom = entree.path().filename().string();
      if (type == fs::file_type::directory) {
        if (!nom.starts_with(".")) sous_dossiers.push_back(entree.path());
        continue;
      }
      if (type != fs::file_type::regular) continue;
      // Every regular file counts, hidden ones included, so the bound limits the work done and not
      // just the useful finds. With a bound of 1,000, file 1,001 sets interrompu, which ends the
      // outer loop as well; the counts made so far are kept.
      if (++rencontres > bornes.fichiers_parcourus) {
        parcours.interrompu = true;
        break;
      }
      if (nom.starts_with(".") || nom.starts_with("~$")) continue;
      const std::string extension = domain::extension_de(nom);
      if (domain::est_lisible_en_depot(extension)) {
        ++parcours.lisibles;
        std::error_code ec_taille;
        const auto taille = entree.file_size(ec_taille);
        if (!ec_taille) parcours.taille_lisible += taille;
      } else if (extension == ".zip") {
        // An archive inside a folder is listed by name for the caller, not opened.
        parcours.zips.push_back(nom);
      } else {
        ++parcours.illisibles;
        extensions.insert(extension.empty() ? "(sans extension)" : extension);
      }
    }
    // Pushed in reverse, so that popping from the back takes the sub-folders in the order they
    // were listed, each with its whole sub-tree before the next.
    pile.insert(pile.end(), sous_dossiers.rbegin(), sous_dossiers.rend());
  }
  parcours.extensions_illisibles.assign(extensions.begin(), extensions.end());
  return parcours;
}

Issue issue_du_parcours(const Parcours& parcours, const std::string& nom, const std::string& chemin,
                        const std::optional<std::string>& source, const BornesDeDepot& bornes) {
  // A folder in which nothing was found is accepted with size 0 only when it was dropped directly.
  // One that came out of an archive has a source and falls through to the refusal below.
  if (parcours.rien_trouve() && !source) return Issue{Depose{chemin, nom, "folder", 0, std::nullopt}, std::nullopt, {}};
  if (parcours.lisibles == 0) return refuse(nom, motifs::aucun_lisible());
  return Issue{Depose{chemin, nom, "folder", parcours.taille_lisible, source}, std::nullopt,
               domain::avertissement_de(nom, parcours, bornes)};
}

Issue regle_du_dossier(const fs::path& dossier, const std::string& nom, const std::string& chemin,
                       const std::optional<std::string>& source, const BornesDeDepot& bornes) {
  return issue_du_parcours(parcourir(dossier, bornes), nom, chemin, source, bornes);
}

// What the walk of a freshly unpacked folder found, kept beside its marker, so
// that dropping the same archive again costs no walk of its files. Hidden, so
// the walk itself never counts it.
constexpr std::string_view PARCOURS_GARDE = ".extraction-parcours.json";

void garder_le_parcours(const fs::path& dossier, const Parcours& p, const BornesDeDepot& bornes) {
  // The bound is stored with the counts because it shaped them: a walk cut short at 1,000 files
  // cannot answer for a bound of 5,000.
  const commun::JsonOrdonne objet{{"fichiers_parcourus", bornes.fichiers_parcourus},
                                  {"taille_lisible", p.taille_lisible},
                                  {"lisibles", p.lisibles},
                                  {"zips", p.zips},
                                  {"illisibles", p.illisibles},
                                  {"extensions_illisibles", p.extensions_illisibles},
                                  {"interrompu", p.interrompu}};
  auto ecrit = commun::ecrire_atomiquement(dossier / PARCOURS_GARDE, commun::ecrire_json(objet));
  if (!ecrit.ok()) throw std::runtime_error(ecrit.erreur().message);
}

// The kept walk, when there is one made under the same bound.
std::optional<Parcours> parcours_garde(const fs::path& dossier, const BornesDeDepot& bornes) {
  // Whatever goes wrong here, be it an absent file, bad JSON, a missing key, a wrong type or
  // another bound, gives nothing instead of an error, and the caller walks the folder again.
  const commun::FichierLu lu = commun::lire_fichier_entier(dossier / PARCOURS_GARDE, 1u << 20);
  if (lu.etat != commun::EtatDuFichier::LU) return std::nullopt;
  auto json = commun::lire_json(lu.contenu);
  if (!json.ok()) return std::nullopt;
  try {
    const auto& o = *json;
    if (o.at("fichiers_parcourus").get<std::uint64_t>() != bornes.fichiers_parcourus) return std::nullopt;
    Parcours p;
    p.taille_lisible = o.at("taille_lisible").get<std::uintmax_t>();
    p.lisibles = o.at("lisibles").get<std::size_t>();
    p.zips = o.at("zips").get<std::vector<std::string>>();
    p.illisibles = o.at("illisibles").get<std::size_t>();
    p.extensions_illisibles = o.at("extensions_illisibles").get<std::vector<std::string>>();
    p.interrompu = o.at("interrompu").get<bool>();
    return p;
  } catch (const commun::Json::exception&) {
    return std::nullopt;
  }
}

// One turn per fingerprint: threads of this process wait on a mutex, other
// processes on an flock of a lock file beside the work folder. The lock file
// stays: removing it would let a third check lock a fresh file while a second
// still waits on the old one.
class TourDeLEmpreinte {
 public:
  TourDeLEmpreinte(const fs::path& extraits, const std::string& empreinte) : cle_((extraits / empreinte).string()) {
    {
      // The count rises in the same locked step that finds the mutex, so a check that is leaving
      // cannot erase an entry another is about to wait on.
      std::lock_guard garde(registre());
      auto& place = verrous()[cle_];
      if (!place.first) place.first = std::make_shared<std::mutex>();
      ++place.second;
      mutex_ = place.first;
    }
    // Taken once registre() is released; waiting with it held would also block the checks of all
    // other fingerprints.
    mutex_->lock();
    const fs::path fichier = extraits / ("." + empreinte + ".verrou");
    fd_ = ::open(fichier.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    int code = fd_ < 0 ? errno : 0;
    while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      code = errno;
      ::close(fd_);
      fd_ = -1;
    }
    if (fd_ < 0) {
      // The constructor is about to throw and the destructor will not run, so the mutex must be
      // given back by hand.
      liberer();
      throw fs::filesystem_error("verrou", fichier, std::error_code(code, std::generic_category()));
    }
  }
  ~TourDeLEmpreinte() {
    ::close(fd_);  // releases the flock
    // Comes after the flock is released, so that the next thread of this process does not find the
    // file still locked by this one.
    liberer();
  }
  TourDeLEmpreinte(const TourDeLEmpreinte&) = delete;
  TourDeLEmpreinte& operator=(const TourDeLEmpreinte&) = delete;

 private:
  static std::mutex& registre() {
    static std::mutex m;
    return m;
  }
  // guarded by registre(): each fingerprint's mutex and how many checks hold or await it
  static std::map<std::string, std::pair<std::shared_ptr<std::mutex>, int>>& verrous() {
    static std::map<std::string, std::pair<std::shared_ptr<std::mutex>, int>> m;
    return m;
  }
  void liberer() {
    mutex_->unlock();
    std::lock_guard garde(registre());
    auto it = verrous().find(cle_);
    // The last check out erases the entry. mutex_ shares ownership, so the mutex itself lives
    // until this object is gone.
    if (--it->second.second == 0) verrous().erase(it);
  }

  std::string cle_;
  std::shared_ptr<std::mutex> mutex_;
  int fd_ = -1;
};

// False for a link to a folder, since the link is not followed, and for a path that does not
// exist.
bool est_dossier_reel(const fs::path& chemin) {
  std::error_code ec;
  return fs::symlink_status(chemin, ec).type() == fs::file_type::directory;
}

void marquer_complet(const fs::path& dossier) {
  const fs::path marque = dossier / domain::MARQUE_COMPLETE;
  const int fd = ::open(marque.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0 || ::close(fd) != 0)
    throw fs::filesystem_error("marque", marque, std::error_code(errno, std::generic_category()));
}

Issue regle_de_l_archive(const fs::path& archive, const std::string& texte, const std::string& nom,
                         const fs::path& extraits, const BornesDeDepot& bornes) {
  try {
    const std::string empreinte = empreinte_d_archive(archive);
    // Trimmed after the shortening, which can itself leave a blank at the new end.
    const std::string tige =
        sans_blancs_aux_bouts(commun::premiers_points(fs::path(nom).stem().string(), 60));
    const fs::path cible = extraits / (tige + "-" + empreinte);
    // Placed beside the target, so that the final rename stays within one folder.
    const fs::path travail = extraits / ("." + empreinte + "-en-cours");
    fs::create_directories(extraits);
    // Held while the finished folder is looked for and, if need be, built, so that two checks
    // cannot both build it. One archive reached through two links of different names has two
    // targets but a single work folder, which is why the lock follows the fingerprint and not the
    // target.
    TourDeLEmpreinte tour(extraits, empreinte);
    std::error_code ec;
    if (est_dossier_reel(cible) && fs::exists(fs::symlink_status(cible / domain::MARQUE_COMPLETE, ec))) {
      if (auto garde = parcours_garde(cible, bornes)) return issue_du_parcours(*garde, nom, cible.string(), texte, bornes);
      // No usable kept walk, for instance because the bound changed, so the folder is walked
      // again; if it is now refused, it is deleted as well.
      Issue issue = regle_du_dossier(cible, nom, cible.string(), texte, bornes);
      if (issue.refus) fs::remove_all(cible, ec);
      return issue;
    }
    // Clears what an interrupted run may have left, because decompresser_le_depot needs the folder
    // to be absent.
    fs::remove_all(travail);
    try {
      decompresser_le_depot(archive, travail, bornes);
      // Judged before it becomes visible: a refused folder never reaches its target name.
      const Parcours parcours = parcourir(travail, bornes);
      // The issue already carries the target's path, not the work folder's, although the rename is
      // still to come.
      Issue issue = issue_du_parcours(parcours, nom, cible.string(), texte, bornes);
      if (issue.refus) {
        fs::remove_all(travail);
        return issue;
      }
      garder_le_parcours(travail, parcours, bornes);
      // Written after the files and the kept walk, because a later drop reuses the folder on the
      // strength of this mark. Marked any earlier, a half-built folder could pass for a finished
      // one.
      marquer_complet(travail);
      // A folder without the mark may still hold this name, and rename cannot replace a folder
      // that is not empty.
      fs::remove_all(cible);
      fs::rename(travail, cible);
      return issue;
    } catch (...) {
      // The error-code form does not throw, so the original exception stays the one that is
      // reported.
      fs::remove_all(travail, ec);
      throw;
    }
  } catch (const ArchiveRefusee& e) {
    return refuse(nom, e.what());
  } catch (const fs::filesystem_error& e) {
    return refuse(nom, motifs::decompression_impossible(e.code().message()));
  } catch (const std::exception& e) {
    return refuse(nom, motifs::decompression_impossible(e.what()));
  }
}

Issue controler(const std::string& texte, const fs::path& extraits, const BornesDeDepot& bornes) {
  const std::string nom = nom_du_chemin(texte);
  const fs::path chemin(texte);
  struct stat etat {};
  // stat follows links, so a dropped link is judged by what it points to, unlike the links met
  // during a walk.
  if (texte.empty() || ::stat(chemin.c_str(), &etat) != 0) return refuse(nom, std::string(motifs::INTROUVABLE));
  std::error_code ec;
  const fs::path resolu = fs::canonical(chemin, ec);
  // Only a root is its own parent. Resolving the path first also catches spellings such as
  // "/usr/..".
  if (!ec && resolu == resolu.parent_path()) return refuse(nom, std::string(motifs::DISQUE_ENTIER));
  if (S_ISDIR(etat.st_mode)) return regle_du_dossier(chemin, nom, texte, std::nullopt, bornes);
  if (!S_ISREG(etat.st_mode)) return refuse(nom, std::string(motifs::NI_FICHIER_NI_DOSSIER));
  const std::string extension = domain::extension_de(nom);
  if (extension == ".zip") return regle_de_l_archive(chemin, texte, nom, extraits, bornes);
  if (!domain::est_lisible_en_depot(extension)) return refuse(nom, domain::motif_d_extension(extension));
  const auto taille = static_cast<std::uintmax_t>(etat.st_size);
  // Folders and archives have returned by now, so this bound applies to single files; a size equal
  // to it passes.
  if (taille > bornes.octets_par_fichier) return refuse(nom, motifs::trop_volumineux(bornes.octets_par_fichier));
  return Issue{Depose{texte, nom, "file", taille, std::nullopt}, std::nullopt, {}};
}

}  // namespace

std::string empreinte_d_archive(const fs::path& archive) {
  const fs::path resolu = fs::canonical(archive);
  struct stat etat {};
  if (::stat(resolu.c_str(), &etat) != 0)
    throw fs::filesystem_error("stat", resolu, std::error_code(errno, std::generic_category()));
  const long long nanos = static_cast<long long>(etat.st_mtim.tv_sec) * 1'000'000'000LL + etat.st_mtim.tv_nsec;
  // Path, size and modification time stand for the archive, so its contents are not read, and a
  // change in any of the three gives a new fingerprint. A time of 5 s and 7 ns enters the text as
  // 5000000007.
  const std::string texte =
      resolu.string() + "|" + std::to_string(static_cast<long long>(etat.st_size)) + "|" + std::to_string(nanos);
  // Twelve hexadecimal digits keep 48 bits of the digest, enough for a short folder name.
  return commun::sha256_hex(texte).substr(0, 12);
}

domain::BilanDepot controler_depots(const std::vector<std::string>& chemins, const fs::path& extraits,
                                    const BornesDeDepot& bornes) {
  std::error_code ec;
  fs::create_directories(extraits, ec);  // a failure shows on the first archive, as its refusal
  domain::BilanDepot bilan;
  for (const auto& texte : chemins) {
    Issue issue;
    // Caught for each path, so that one failure becomes one refusal and the remaining paths are
    // still judged.
    try {
      issue = controler(texte, extraits, bornes);
    } catch (const std::exception& e) {
      issue = refuse(nom_du_chemin(texte), motifs::decompression_impossible(e.what()));
    }
    if (issue.depose) bilan.deposes.push_back(std::move(*issue.depose));
    if (issue.refus) bilan.refus.push_back(std::move(*issue.refus));
    if (!issue.avertissement.empty()) bilan.avertissements.push_back(std::move(issue.avertissement));
  }
  return bilan;
}

}  // namespace orvalin::knowledge::adapters
