#include "guided/application/inventaire_du_document.hpp"

#include <algorithm>
#include <tuple>
#include <unordered_set>

#include "knowledge/knowledge.hpp"

namespace orvalin::guided::application {

namespace fs = std::filesystem;

namespace {

std::string_view nom_dans_l_inventaire(std::string_view chemin) {
  const std::size_t barre = chemin.rfind('/');
  return barre == std::string_view::npos ? chemin : chemin.substr(barre + 1);
}

// As a path's extension: from the name's last dot, none for a name that only
// begins with one. Read on the text: the inventory of a large folder builds
// no path object per file.
std::string extension_d_inventaire(std::string_view chemin) {
  const std::string_view nom = nom_dans_l_inventaire(chemin);
  const std::size_t point = nom.rfind('.');
  if (point == std::string_view::npos || point == 0 || nom == "..") return {};
  std::string extension(nom.substr(point));
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return extension;
}

bool dans_la_liste_d_inventaire(std::string_view valeur, const auto& liste) {
  return std::find(liste.begin(), liste.end(), valeur) != liste.end();
}

bool dossier_ecarte(std::string_view nom) { return nom.starts_with('.') || dans_la_liste_d_inventaire(nom, DOSSIERS_ECARTES); }

// The parts of a path as a path's parts count them: the root, then every name.
std::size_t parties_du_chemin(std::string_view chemin) {
  std::size_t n = !chemin.empty() && chemin.front() == '/' ? 1 : 0;
  bool dans_un_nom = false;
  for (const char c : chemin) {
    if (c == '/') {
      dans_un_nom = false;
    } else if (!dans_un_nom) {
      dans_un_nom = true;
      ++n;
    }
  }
  return n;
}

bool nom_de_tete(std::string_view chemin) {
  std::string nom(nom_dans_l_inventaire(chemin));
  for (char& c : nom)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return nom == "AGENTS.MD" || nom == "README.MD";
}

struct CandidatDInventaire {
  std::string chemin{};
  bool fichier_vu = false;  // met by the walk as a regular file
};

// Walks `dossier`, `profondeur` parts below the inventory's folder; every
// regular file met goes to `candidats`. The walk's order is left as the
// directory gives it: the inventory's own order is total.
void parcourir_l_inventaire(const fs::path& dossier, std::size_t profondeur, std::vector<CandidatDInventaire>& candidats) {
  for (knowledge::EntreeDeDossier& e : knowledge::entrees_sans_liens(dossier)) {
    std::string chemin = e.chemin.string();
    const std::string_view nom = nom_dans_l_inventaire(chemin);
    if (e.dossier) {
      if (profondeur < PROFONDEUR_MAX && !dossier_ecarte(nom)) parcourir_l_inventaire(e.chemin, profondeur + 1, candidats);
    } else if (!nom.starts_with('.')) {
      candidats.push_back({std::move(chemin), true});
    }
  }
}

}  // namespace

bool est_un_tableau(std::string_view chemin) { return dans_la_liste_d_inventaire(extension_d_inventaire(chemin), TABLEAUX); }

std::vector<std::string> inventaire(const fs::path& dossier, const std::vector<std::string>& joints,
                                    const std::function<bool(const std::string&)>& lisible) {
  std::vector<CandidatDInventaire> candidats;
  for (const std::string& joint : joints) candidats.push_back({fs::path(joint).lexically_normal().string()});
  std::error_code ec;
  // The folder given may itself be reached through a link; below it, none is followed.
  if (!dossier.empty() && fs::is_directory(dossier, ec) && !ec)
    parcourir_l_inventaire(dossier.lexically_normal(), 1, candidats);

  std::vector<std::string> gardes;
  std::unordered_set<std::string> vus;
  for (CandidatDInventaire& candidat : candidats) {
    const std::string extension = extension_d_inventaire(candidat.chemin);
    if (!dans_la_liste_d_inventaire(extension, TEXTES) && !dans_la_liste_d_inventaire(extension, TABLEAUX)) continue;
    if (vus.contains(candidat.chemin)) continue;
    std::error_code err;
    if (!candidat.fichier_vu && (!fs::is_regular_file(fs::symlink_status(candidat.chemin, err)) || err)) continue;
    if (!lisible(candidat.chemin)) continue;
    vus.insert(candidat.chemin);
    gardes.push_back(std::move(candidat.chemin));
  }

  using Cle = std::tuple<bool, std::size_t, std::string_view>;
  std::vector<std::pair<Cle, std::size_t>> cles;
  cles.reserve(gardes.size());
  for (std::size_t i = 0; i < gardes.size(); ++i)
    cles.push_back({Cle{!nom_de_tete(gardes[i]), parties_du_chemin(gardes[i]), gardes[i]}, i});
  const std::size_t n = std::min(FICHIERS_MAX, cles.size());
  std::partial_sort(cles.begin(), cles.begin() + static_cast<std::ptrdiff_t>(n), cles.end());
  std::vector<std::string> inventaire;
  for (std::size_t i = 0; i < n; ++i) inventaire.push_back(gardes[cles[i].second]);
  return inventaire;
}

}  // namespace orvalin::guided::application
