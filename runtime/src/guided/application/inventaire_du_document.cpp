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

std::string sans_barre_finale(std::string dossier) {
  while (dossier.size() > 1 && dossier.back() == '/') dossier.pop_back();
  return dossier;
}

bool dossier_ecarte(std::string_view nom) {
  return nom.starts_with('.') || dans_la_liste_d_inventaire(nom, DOSSIERS_ECARTES);
}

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

bool egal_en_capitales(std::string_view nom, std::string_view capitales) {
  return nom.size() == capitales.size() && std::equal(nom.begin(), nom.end(), capitales.begin(), [](char a, char b) {
           return (a >= 'a' && a <= 'z' ? static_cast<char>(a - 'a' + 'A') : a) == b;
         });
}

bool nom_de_tete(std::string_view chemin) {
  const std::string_view nom = nom_dans_l_inventaire(chemin);
  return egal_en_capitales(nom, "AGENTS.MD") || egal_en_capitales(nom, "README.MD");
}

std::string dans_le_dossier(const std::string& dossier, std::string_view nom) {
  std::string chemin;
  chemin.reserve(dossier.size() + 1 + nom.size());
  chemin += dossier;
  if (!dossier.ends_with('/')) chemin += '/';
  chemin += nom;
  return chemin;
}

bool extension_lue(std::string_view chemin) {
  const std::string extension = extension_d_inventaire(chemin);
  return dans_la_liste_d_inventaire(extension, TEXTES) || dans_la_liste_d_inventaire(extension, TABLEAUX);
}

struct CandidatDInventaire {
  std::string chemin{};
  std::size_t parties = 0;
  bool fichier_vu = false;  // met by the walk as a regular file
};

// Walks `dossier` (of `parties` path parts), `profondeur` parts below the
// inventory's folder; every regular file met whose extension is read goes to
// `candidats`. The walk's order is left as the directory gives it: the
// inventory's own order is total.
void parcourir_l_inventaire(const std::string& dossier, std::size_t parties, std::size_t profondeur,
                            std::vector<CandidatDInventaire>& candidats) {
  knowledge::entrees_sans_liens(dossier, [&](std::string_view nom, bool est_un_dossier) {
    if (est_un_dossier) {
      if (profondeur < PROFONDEUR_MAX && !dossier_ecarte(nom))
        parcourir_l_inventaire(dans_le_dossier(dossier, nom), parties + 1, profondeur + 1, candidats);
    } else if (!nom.starts_with('.') && extension_lue(nom)) {
      candidats.push_back({dans_le_dossier(dossier, nom), parties + 1, true});
    }
  });
}

}  // namespace

bool est_un_tableau(std::string_view chemin) {
  return dans_la_liste_d_inventaire(extension_d_inventaire(chemin), TABLEAUX);
}

std::vector<std::string> inventaire(const fs::path& dossier, const std::vector<std::string>& joints,
                                    const std::function<bool(const std::string&)>& lisible) {
  std::vector<CandidatDInventaire> candidats;
  for (const std::string& joint : joints) {
    std::string chemin = fs::path(joint).lexically_normal().string();
    if (!extension_lue(chemin)) continue;
    const std::size_t parties = parties_du_chemin(chemin);
    candidats.push_back({std::move(chemin), parties, false});
  }
  std::error_code ec;
  // The folder given may itself be reached through a link; below it, none is followed.
  if (!dossier.empty() && fs::is_directory(dossier, ec) && !ec) {
    const std::string racine = sans_barre_finale(dossier.lexically_normal().string());
    parcourir_l_inventaire(racine, parties_du_chemin(racine), 1, candidats);
  }

  std::vector<CandidatDInventaire> gardes;
  // The walk meets each path once: only the joined files can stand twice.
  std::unordered_set<std::string> joints_gardes;
  for (CandidatDInventaire& candidat : candidats) {
    if (joints_gardes.contains(candidat.chemin)) continue;
    std::error_code err;
    if (!candidat.fichier_vu && (!fs::is_regular_file(fs::symlink_status(candidat.chemin, err)) || err)) continue;
    if (!lisible(candidat.chemin)) continue;
    if (!candidat.fichier_vu) joints_gardes.insert(candidat.chemin);
    gardes.push_back(std::move(candidat));
  }

  using Cle = std::tuple<bool, std::size_t, std::string_view>;
  std::vector<std::pair<Cle, std::size_t>> cles;
  cles.reserve(gardes.size());
  for (std::size_t i = 0; i < gardes.size(); ++i)
    cles.push_back({Cle{!nom_de_tete(gardes[i].chemin), gardes[i].parties, gardes[i].chemin}, i});
  const std::size_t n = std::min(FICHIERS_MAX, cles.size());
  std::partial_sort(cles.begin(), cles.begin() + static_cast<std::ptrdiff_t>(n), cles.end());
  std::vector<std::string> inventaire;
  for (std::size_t i = 0; i < n; ++i) inventaire.push_back(std::move(gardes[cles[i].second].chemin));
  return inventaire;
}

}  // namespace orvalin::guided::application
