#pragma once
// What a working folder holds, drawn up by code and served short to a small
// model: video projects, README, the outline of AGENTS.md, the brand charter,
// images and music by folder, documents. Each element carries a short
// identifier (P1, L1, I1, M1, D1…): the model picks an identifier, code turns
// it back into a path.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvalin::spaces::domain {

struct ProjetVideo {
  std::string id;
  std::string chemin;  // the project's folder, empty for the root
  std::string moteur = "remotion";
  std::string version;
  bool installe = false;
  std::string entree;
  std::string racine;
  std::vector<std::string> compositions;
};

struct Logo {
  std::string id;
  std::string chemin;  // relative, or absolute for a profile file
};

struct DossierDImages {
  std::string id;
  std::string chemin;
  std::size_t nombre = 0;
  std::vector<std::string> exemples;
};

struct Musiques {
  std::string id;
  std::string chemin;
  std::size_t nombre = 0;
  std::vector<std::string> exemples;
  std::string licence;
};

struct Document {
  std::string id;
  std::string chemin;  // relative, or absolute for a profile document
  std::string titre;
  bool commun = false;
};

struct Inventaire {
  std::string dossier;  // resolved
  bool git = false;
  std::string readme;
  std::vector<std::string> plan;
  std::vector<std::string> charte;
  std::vector<std::string> couleurs;
  std::vector<Logo> logos;
  std::vector<DossierDImages> images;
  std::vector<Musiques> musiques;
  std::vector<Document> documents;
  std::vector<std::pair<std::string, std::string>> noms_des_couleurs;
  bool coupe = false;
  std::vector<ProjetVideo> projets_video;

  // No project, README, outline, charter file, logo, image or music folder or
  // document (colours alone do not count).
  bool vide() const;
  // The element's path (relative ones joined to `dossier`), or null.
  std::optional<std::string> chemin(const std::string& id) const;
  // Short sections sharing `taille` characters in turns; never longer.
  std::string texte(std::size_t taille) const;
};

}  // namespace orvalin::spaces::domain
