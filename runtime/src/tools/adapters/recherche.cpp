#include "tools/adapters/recherche.hpp"

#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "commun/commun.hpp"
#include "knowledge/knowledge.hpp"
#include "tools/adapters/fichiers.hpp"
#include "tools/domain/dossiers_ignores.hpp"
#include "tools/domain/motif_de_noms.hpp"
#include "tools/domain/texte_de_fichier.hpp"

namespace orvalin::tools::adapters {

namespace fs = std::filesystem;
using kernel::ResultatOutil;

namespace {


template <typename Ensemble>
bool parmi(std::string_view valeur, const Ensemble& ensemble) {
  return std::find(ensemble.begin(), ensemble.end(), valeur) != ensemble.end();
}

// A permission set that grants the searched folder alone, at read level, over
// the runtime's own path resolution. The engine has already refused a relative
// or suspect root; a protected root may still be read, as a whole folder walk
// never writes.
// The runtime's path resolution, with each folder's real form kept for one
// walk: a path resolves as its folder's real form followed by its name, unless
// the name is itself a link. The files of a folder then cost one lstat each
// instead of one per component of their path.
class ResolutionDuParcours {
 public:
  fs::path operator()(const fs::path& chemin) {
    const fs::path nom = chemin.filename();
    if (!chemin.is_absolute() || nom.empty() || nom == "." || nom == "..") return kernel::resoudre(chemin);
    const fs::path dossier = chemin.parent_path();
    auto it = dossiers_->find(dossier.native());
    if (it == dossiers_->end()) it = dossiers_->emplace(dossier.native(), kernel::resoudre(dossier)).first;
    fs::path resolu = it->second / nom;
    struct stat etat {};
    if (::lstat(resolu.c_str(), &etat) == 0 && S_ISLNK(etat.st_mode)) return kernel::resoudre(chemin);
    return resolu;
  }

 private:
  std::shared_ptr<std::unordered_map<std::string, fs::path>> dossiers_ =
      std::make_shared<std::unordered_map<std::string, fs::path>>();
};

struct PermissionsDeLaRacine {
  kernel::Permissions permissions{ResolutionDuParcours()};
  commun::Resultat<std::string> accord;

  explicit PermissionsDeLaRacine(const std::string& racine)
      : accord(permissions.autoriser(racine, kernel::Niveau::LECTURE, false)) {}

  bool lisible(const fs::path& chemin) const {
    return permissions.verifier(chemin.string(), kernel::Niveau::LECTURE).accordee;
  }
};

bool est_dossier_reel(const fs::directory_entry& entree) {
  std::error_code erreur;
  return entree.is_directory(erreur) && !entree.is_symlink(erreur);
}

ResultatOutil trouve(std::string contenu, const std::string& racine, bool avec_provenance) {
  ResultatOutil r{.ok = true, .contenu = std::move(contenu), .mutation = false};
  if (avec_provenance) {
    r.provenance = racine;
    r.tiers = true;
  }
  return r;
}

// The lines of one text file that hold the query, at most `reste` of them;
// nothing for a file the search must not read as text.
std::vector<std::string> lignes_trouvees(const fs::path& chemin, const std::string& affiche,
                                         const std::string& requete_minuscule, std::size_t reste) {
  const commun::FichierLu lu = commun::lire_fichier_entier(chemin, OCTETS_LUS_MAX);
  // A file removed, replaced or grown past the bound since the walk is passed
  // over: the search answers for the files that are still there.
  if (lu.etat != commun::EtatDuFichier::LU || knowledge::semble_binaire(lu.contenu)) return {};
  const std::string texte = domain::decoder_le_texte(lu.contenu);
  // Lower-casing never makes nor removes a line boundary, so the lines of the
  // two texts answer each other one for one.
  const std::string minuscule = domain::en_minuscules_unicode(texte);
  if (minuscule.find(requete_minuscule) == std::string::npos) return {};
  const auto lignes = domain::textes_des_lignes(texte);
  const auto lignes_minuscules = domain::textes_des_lignes(minuscule);
  std::vector<std::string> trouvees;
  for (std::size_t i = 0; i < lignes.size() && i < lignes_minuscules.size() && trouvees.size() < reste; ++i) {
    if (lignes_minuscules[i].find(requete_minuscule) == std::string_view::npos) continue;
    const std::string_view extrait = commun::premiers_points(domain::sans_blancs_autour(lignes[i]), EXTRAIT_MAX);
    trouvees.push_back(affiche + ":" + std::to_string(i + 1) + ": " + std::string(extrait));
  }
  return trouvees;
}

}  // namespace

// --- search_file_contents ----------------------------------------------------

ChercherDansLesFichiers::ChercherDansLesFichiers()
    : OutilGenerique(
          "search_file_contents",
          "Cherche un texte dans les fichiers texte d'un dossier (récursif) : rend fichier, ligne et extrait.",
          kernel::Effet::LECTURE,
          modele("ArgsChercher")
              .champ("path", kernel::texte().description("Dossier racine (chemin absolu)."))
              .champ("query", kernel::texte().min(1).description("Texte cherché (insensible à la casse)."))
              .champ("glob",
                     kernel::texte().optionnel("*").description("Filtre de noms de fichiers, ex. *.txt."))) {}

std::vector<kernel::Cible> ChercherDansLesFichiers::cibles_avec(const kernel::Arguments& a) const {
  return {kernel::Cible{.chemin = a.texte("path"), .niveau = kernel::Niveau::LECTURE}};
}

ResultatOutil ChercherDansLesFichiers::executer_avec(const kernel::Arguments& a, const kernel::ContexteOutil& contexte) {
  const std::string racine = a.texte("path");
  const std::string requete = a.texte("query");
  const std::string glob = a.texte("glob");
  std::error_code erreur;
  if (racine.empty() || !fs::is_directory(racine, erreur)) return echec(racine + " n'est pas un dossier.");
  const PermissionsDeLaRacine permissions(racine);
  if (!permissions.accord) return echec(permissions.accord.erreur().message);

  // The glob applies to names below every folder of the tree, as a recursive
  // wildcard does; the walk enters no link.
  std::vector<fs::path> entrees;
  for (auto it = fs::recursive_directory_iterator(racine, fs::directory_options::skip_permission_denied, erreur);
       !erreur && it != fs::recursive_directory_iterator(); it.increment(erreur)) {
    if (::fnmatch(glob.c_str(), it->path().filename().c_str(), 0) == 0) entrees.push_back(it->path());
  }
  std::sort(entrees.begin(), entrees.end());

  const std::string requete_minuscule = domain::en_minuscules_unicode(requete);
  std::vector<std::string> resultats;
  for (const fs::path& chemin : entrees) {
    if (contexte.arret.est_leve() || resultats.size() >= RESULTATS_DE_RECHERCHE_MAX) break;
    std::error_code e;
    if (!fs::is_regular_file(chemin, e) || !permissions.lisible(chemin)) continue;
    const std::string extension = domain::extension_minuscule(chemin);
    if (parmi(extension, FORMATS_NON_LUS) || knowledge::est_format_lisible(extension)) continue;
    const auto taille = fs::file_size(chemin, e);
    if (e || taille > OCTETS_LUS_MAX) continue;
    for (auto& ligne : lignes_trouvees(chemin, chemin.string(), requete_minuscule,
                                       RESULTATS_DE_RECHERCHE_MAX - resultats.size()))
      resultats.push_back(std::move(ligne));
  }

  if (resultats.empty()) return trouve("0 résultat pour « " + requete + " » sous " + racine + ".", racine, false);
  return trouve(std::to_string(resultats.size()) + " résultat(s) pour « " + requete + " » :\n" +
                    commun::joindre(resultats, "\n"),
                racine, true);
}

// --- find_files --------------------------------------------------------------

TrouverDesFichiers::TrouverDesFichiers()
    : OutilGenerique(
          "find_files",
          "Trouve des fichiers par motif de nom dans un dossier (chemin absolu), ex. « **/*.py » : rend leurs chemins "
          "absolus, les plus récents d'abord. Pour chercher un texte dans les fichiers : search_file_contents.",
          kernel::Effet::LECTURE,
          modele("ArgsTrouver")
              .champ("path", kernel::texte().description("Dossier racine (chemin absolu)."))
              .champ("pattern", kernel::texte().min(1).description(
                                    "Motif de noms : « **/*.py » (récursif), « src/**/*.ts », « *.toml »."))) {}

std::vector<kernel::Cible> TrouverDesFichiers::cibles_avec(const kernel::Arguments& a) const {
  return {kernel::Cible{.chemin = a.texte("path"), .niveau = kernel::Niveau::LECTURE}};
}

ResultatOutil TrouverDesFichiers::executer_avec(const kernel::Arguments& a, const kernel::ContexteOutil& contexte) {
  const std::string racine = a.texte("path");
  const std::string motif = a.texte("pattern");
  std::error_code erreur;
  if (racine.empty() || !fs::is_directory(racine, erreur)) return echec(racine + " n'est pas un dossier.");
  const PermissionsDeLaRacine permissions(racine);
  if (!permissions.accord) return echec(permissions.accord.erreur().message);
  const commun::Motif expression(domain::expression_du_motif(motif));

  struct Garde {
    fs::file_time_type date;
    std::string relatif;
  };
  std::vector<Garde> gardes;
  std::size_t comptes = 0;
  std::string remarque;
  // Top-down and depth first, as a folder walk reads a tree; the bound is
  // tested after each folder, so the last folder is walked whole.
  std::vector<fs::path> a_parcourir{fs::path(racine)};
  const fs::path base(racine);
  while (!a_parcourir.empty()) {
    if (contexte.arret.est_leve()) {
      remarque = " (interrompu)";
      break;
    }
    const fs::path dossier = std::move(a_parcourir.back());
    a_parcourir.pop_back();
    std::vector<fs::path> sous_dossiers;
    std::error_code e;
    for (fs::directory_iterator it(dossier, fs::directory_options::skip_permission_denied, e);
         !e && it != fs::directory_iterator(); it.increment(e)) {
      const fs::directory_entry& entree = *it;
      std::error_code f;
      if (entree.is_directory(f)) {
        const std::string nom = entree.path().filename().string();
        std::string nom_minuscule = nom;
        std::transform(nom_minuscule.begin(), nom_minuscule.end(), nom_minuscule.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (est_dossier_reel(entree) && !nom.starts_with('.') && !parmi(nom_minuscule, domain::DOSSIERS_IGNORES))
          sous_dossiers.push_back(entree.path());
        continue;
      }
      ++comptes;
      std::string relatif = entree.path().lexically_relative(base).generic_string();
      if (!expression.trouve_dans(relatif) || !permissions.lisible(entree.path())) continue;
      // The date is taken now: a file removed before the sort is simply one
      // that the walk saw.
      const auto date = entree.last_write_time(f);
      if (f) continue;
      gardes.push_back({date, std::move(relatif)});
    }
    a_parcourir.insert(a_parcourir.end(), sous_dossiers.rbegin(), sous_dossiers.rend());
    if (comptes >= FICHIERS_PARCOURUS_MAX) {
      remarque = " (parcours borné à " + std::to_string(FICHIERS_PARCOURUS_MAX) +
                 " fichiers ; précise le motif ou le dossier)";
      break;
    }
  }

  if (gardes.empty()) return trouve("0 fichier pour « " + motif + " » sous " + racine + remarque + ".", racine, false);
  const std::size_t n = std::min(gardes.size(), FICHIERS_TROUVES_MAX);
  std::partial_sort(gardes.begin(), gardes.begin() + static_cast<std::ptrdiff_t>(n), gardes.end(),
                    [](const Garde& x, const Garde& y) { return x.date > y.date; });
  std::string texte = std::to_string(gardes.size()) + " fichier(s) pour « " + motif + " »" + remarque;
  if (gardes.size() > FICHIERS_TROUVES_MAX)
    texte += " (les " + std::to_string(FICHIERS_TROUVES_MAX) + " plus récents ; précise le motif)";
  texte += " :";
  for (std::size_t i = 0; i < n; ++i) texte += "\n" + (base / gardes[i].relatif).make_preferred().string();
  return trouve(std::move(texte), racine, true);
}

}  // namespace orvalin::tools::adapters
