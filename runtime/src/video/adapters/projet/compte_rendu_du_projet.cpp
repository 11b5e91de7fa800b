#include "video/adapters/projet/compte_rendu_du_projet.hpp"

#include <algorithm>

namespace orvalin::video::adapters::projet {

namespace {
// Named apart: a unity build may compile this file in one unit with the other
// files of the project's assembly.
namespace rapport {

namespace fs = std::filesystem;
using commun::Json;

// Frames of an assembled video: three scenes of six seconds.
constexpr int IMAGES_DE_LA_VIDEO = 540;

// A folder without the separator that may end it, so that "/w/" and "/w" compare alike.
fs::path sans_separateur_final(const fs::path& chemin) {
  fs::path net = chemin.lexically_normal();
  if (!net.has_filename() && net.has_relative_path()) net = net.parent_path();
  return net;
}

// A path as seen from `dossier`, with forward slashes; the path as it stands
// when it lies outside.
std::string vu_de(const fs::path& chemin, const fs::path& dossier) {
  if (chemin.empty() || dossier.empty()) return chemin.string();
  const fs::path relatif = sans_separateur_final(chemin).lexically_relative(sans_separateur_final(dossier));
  if (relatif.empty() || *relatif.begin() == "..") return chemin.string();
  return relatif.generic_string();
}

std::string texte_de(const Json& scene, const char* cle) {
  if (!scene.is_object()) return {};
  const auto it = scene.find(cle);
  return it != scene.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// What a scene takes from the project: the names of its calibrated background,
// layers and element, in that order, then its screenshot's file under public/.
std::vector<std::string> composants_de(const Json& scene, const Etalonnage& etalonnage) {
  std::vector<std::string> noms;
  const auto ajouter = [&](const std::string& id) {
    if (const auto bloc = etalonnage.blocs.find(id); bloc != etalonnage.blocs.end()) noms.push_back(bloc->second.nom);
  };
  ajouter(texte_de(scene, "fond"));
  if (const auto couches = scene.find("couches"); couches != scene.end() && couches->is_array())
    for (const Json& couche : *couches)
      if (couche.is_string()) ajouter(couche.get<std::string>());
  ajouter(texte_de(scene, "element"));
  if (const auto bloc = etalonnage.blocs.find(texte_de(scene, "capture"));
      bloc != etalonnage.blocs.end() && !bloc->second.fichier.empty())
    noms.push_back("public/" + bloc->second.fichier);
  return noms;
}

std::string ligne_de_la_carte(const Carte& carte) {
  std::vector<std::string> lignes;
  for (const LigneDeCarte& ligne : carte.lignes)
    lignes.push_back(ligne.libelle + ": " + ligne.valeur + ", " +
                     (ligne.genre == SOURCEE ? "from " + ligne.source : carte.mention));
  return "- proof card in scene 2: « " + carte.titre + " » (" + commun::joindre(lignes, "; ") + ")";
}

}  // namespace rapport
}  // namespace

std::string compte_rendu_du_projet(const std::filesystem::path& projet, const std::filesystem::path& dossier_de_travail,
                                   const Assemblage& assemblage, const std::vector<commun::Json>& scenes,
                                   const Etalonnage& etalonnage,
                                   const std::vector<std::pair<std::string, std::string>>& documents_lus,
                                   const std::optional<Carte>& carte) {
  const std::string lieu = rapport::vu_de(projet, dossier_de_travail);
  std::vector<std::string> lignes;
  lignes.push_back("Video made in the folder's Remotion project " + lieu +
                   ", with its own components: new composition " + assemblage.nom + " (" +
                   rapport::vu_de(assemblage.fichier, projet) +
                   ", registered in its root; nothing existing was changed), " +
                   std::to_string(rapport::IMAGES_DE_LA_VIDEO / FPS) + " s, " + std::to_string(LARGEUR) + "x" +
                   std::to_string(HAUTEUR) + ", " + std::to_string(scenes.size()) + " scenes:");
  std::vector<std::string> utilises;
  for (std::size_t n = 0; n < scenes.size(); ++n) {
    const rapport::Json& scene = scenes[n];
    const std::vector<std::string> composants = rapport::composants_de(scene, etalonnage);
    lignes.push_back("- scene " + std::to_string(n + 1) + ": « " + rapport::texte_de(scene, "titre") + " » — " +
                     rapport::texte_de(scene, "sous_titre") + " (" + commun::joindre(composants, ", ") + ")");
    for (const std::string& nom : composants)
      if (std::find(utilises.begin(), utilises.end(), nom) == utilises.end()) utilises.push_back(nom);
  }
  if (carte) lignes.push_back(rapport::ligne_de_la_carte(*carte));
  lignes.emplace_back(
      "Checks: written by the system with the project's components only; compiled and rendered by the project's own "
      "Remotion; one still per scene looked at before rendering.");
  std::string emplois = "Used: the Remotion project " + lieu + " (" + commun::joindre(utilises, ", ") + ")";
  if (!documents_lus.empty()) {
    std::vector<std::string> chemins;
    for (const auto& document : documents_lus) chemins.push_back(document.first);
    emplois += "; documents read: " + commun::joindre(chemins, ", ");
  }
  lignes.push_back(emplois + ".");
  return commun::joindre(lignes, "\n");
}

}  // namespace orvalin::video::adapters::projet
