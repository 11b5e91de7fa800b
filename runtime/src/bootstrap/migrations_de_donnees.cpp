#include "bootstrap/migrations_de_donnees.hpp"

#include <algorithm>
#include <chrono>
#include <map>

namespace orvalin::bootstrap {

namespace fs = std::filesystem;
using commun::JsonOrdonne;

namespace {

// Big enough for any projects file an earlier version wrote.
constexpr std::size_t OCTETS_MAX_DES_PROJETS = 16u << 20;


std::string nom_du_dossier(const std::string& chemin) {
  std::string sans_fin = chemin;
  while (sans_fin.size() > 1 && (sans_fin.back() == '/' || sans_fin.back() == '\\')) sans_fin.pop_back();
  const auto coupure = sans_fin.find_last_of("/\\");
  const std::string nom = coupure == std::string::npos ? sans_fin : sans_fin.substr(coupure + 1);
  return nom.empty() ? chemin : nom;
}

std::string en_texte(const JsonOrdonne& v) {
  return v.is_string() ? v.get<std::string>() : commun::ecrire_json(v, commun::FormeJson::compacte());
}

// The projects of one file; a file that is not an object, or without
// projects, holds none.
std::vector<JsonOrdonne> projets_de(const fs::path& fichier) {
  const commun::FichierLu lu = commun::lire_fichier_entier(fichier, OCTETS_MAX_DES_PROJETS);
  if (lu.etat != commun::EtatDuFichier::LU)
    throw std::runtime_error(fichier.string() + " illisible : " + (lu.raison.empty() ? "absent" : lu.raison));
  auto json = commun::lire_json_ordonne(lu.contenu);
  if (!json.ok()) throw std::runtime_error(fichier.string() + " : " + json.erreur().message);
  std::vector<JsonOrdonne> projets;
  if (!json->is_object()) return projets;
  auto liste = json->find("projects");
  if (liste == json->end() || !liste->is_array()) return projets;
  for (const auto& p : *liste)
    if (p.is_object()) projets.push_back(p);
  return projets;
}

std::vector<fs::path> fichiers_de_projets(const commun::Emplacements& e) {
  std::vector<fs::path> fichiers;
  std::error_code ec;
  for (const auto& espace : fs::directory_iterator(e.local() / "espaces", ec)) {
    const fs::path f = espace.path() / "projets.json";
    if (fs::is_regular_file(f, ec)) fichiers.push_back(f);
  }
  std::sort(fichiers.begin(), fichiers.end());
  return fichiers;
}

std::vector<fs::path> carnets_de_projets(const fs::path& dossier) {
  std::vector<fs::path> carnets;
  std::error_code ec;
  for (const auto& projet : fs::directory_iterator(dossier, ec)) {
    if (!projet.is_directory(ec)) continue;
    for (const auto& f : fs::directory_iterator(projet.path(), ec))
      if (f.path().extension() == ".jsonl" && f.is_regular_file(ec)) carnets.push_back(f.path());
  }
  std::sort(carnets.begin(), carnets.end());
  return carnets;
}

std::vector<std::string> ids_de(const std::vector<agents::Membre>& membres) {
  std::vector<std::string> ids;
  for (const auto& m : membres) ids.push_back(m["id"].get<std::string>());
  return ids;
}

fs::path avec_avant(const fs::path& chemin) {
  return chemin.parent_path() / (chemin.stem().string() + std::string(AVANT) + chemin.extension().string());
}

}  // namespace

BilanProjets migrer_les_projets(const commun::Emplacements& e, CarnetsAReprendre& carnets,
                                const agents::Catalogue* cartes) {
  agents::DepotEquipe equipe(e.equipe(), std::string(agents::AGENT_DE_DEPART), cartes);
  const std::vector<std::string> membres = ids_de(equipe.membres());
  const std::vector<fs::path> fichiers = fichiers_de_projets(e);
  const fs::path dossier_des_carnets = e.memoire() / "projets";
  std::error_code ec;
  const bool des_carnets = fs::is_directory(dossier_des_carnets, ec);
  BilanProjets bilan;
  if (membres.empty() || (fichiers.empty() && !des_carnets)) return bilan;
  const auto est_membre = [&](const std::string& id) {
    return std::find(membres.begin(), membres.end(), id) != membres.end();
  };

  // Each agent's expected folders, agents in order of first appearance, repeats kept.
  std::vector<std::pair<std::string, std::vector<std::string>>> attendus;
  for (const auto& fichier : fichiers) {
    for (const auto& projet : projets_de(fichier)) {
      ++bilan.projets;
      auto dossier = projet.find("folder");
      if (dossier == projet.end() || dossier->is_null())
        throw std::runtime_error("projet sans dossier dans " + fichier.string());
      std::vector<std::string> agents;
      auto liste = projet.find("agents");
      if (liste != projet.end() && liste->is_array())
        for (const auto& a : *liste)
          if (est_membre(en_texte(a)) && std::find(agents.begin(), agents.end(), en_texte(a)) == agents.end())
            agents.push_back(en_texte(a));
      if (agents.empty()) agents.push_back(membres.front());
      for (const auto& agent : agents) {
        auto it = std::find_if(attendus.begin(), attendus.end(), [&](const auto& p) { return p.first == agent; });
        if (it == attendus.end()) it = attendus.insert(attendus.end(), {agent, {}});
        it->second.push_back(en_texte(*dossier));
      }
    }
  }

  const std::string maintenant = commun::horodatage_utc_a_la_seconde(std::chrono::system_clock::now());
  for (const auto& [agent, dossiers] : attendus) {
    std::vector<JsonOrdonne> entrees;
    std::vector<std::string> distincts;
    for (const auto& chemin : dossiers) {
      if (std::find(distincts.begin(), distincts.end(), chemin) != distincts.end()) continue;
      distincts.push_back(chemin);
      entrees.push_back(JsonOrdonne{{"path", chemin}, {"name", nom_du_dossier(chemin)}, {"kind", "folder"},
                                    {"size", 0}, {"source", nullptr}, {"added_at", maintenant}});
    }
    bilan.dossiers += distincts.size();
    // Entries past the member's cap are refused here and counted missing below.
    (void)equipe.regler_fichiers(agent, entrees);
  }

  std::size_t manquants = 0;
  std::map<std::string, std::set<std::string>> tenus;
  for (const auto& m : equipe.membres())
    for (const auto& p : agents::pieces_propres_du_membre(m))
      if (p.contains("path") && p["path"].is_string()) tenus[m["id"].get<std::string>()].insert(p["path"].get<std::string>());
  for (const auto& [agent, dossiers] : attendus)
    for (const auto& chemin : dossiers)
      if (!tenus[agent].count(chemin)) ++manquants;

  if (des_carnets) {
    for (const auto& fichier : carnets_de_projets(dossier_des_carnets)) {
      const std::string nom = fichier.stem().string();
      const std::string cible = est_membre(nom) ? nom : membres.front();
      const auto reprise = carnets.reprendre(fichier, cible);
      bilan.notes += reprise.notes_du_fichier.size();
      for (const auto& id : reprise.notes_du_fichier)
        if (!reprise.notes_du_membre_apres.count(id)) ++manquants;
    }
  }

  if (manquants > 0)
    throw MigrationIncomplete("migration des projets incomplète : " + std::to_string(manquants) +
                              " élément(s) non retrouvé(s)");
  for (const auto& fichier : fichiers) fs::rename(fichier, avec_avant(fichier));
  if (des_carnets) fs::rename(dossier_des_carnets, e.memoire() / ("projets" + std::string(AVANT)));
  return bilan;
}

BilanBibliotheque migrer_la_bibliotheque(const commun::Emplacements& e, FichiersCommunsAReprendre& communs,
                                         const agents::Catalogue* cartes) {
  BilanBibliotheque bilan;
  std::error_code ec;
  if (fs::exists(fs::symlink_status(e.equipe(), ec)))
    bilan.retraits = agents::DepotEquipe(e.equipe(), std::string(agents::AGENT_DE_DEPART), cartes).oublier_les_retraits();
  const fs::path bibliotheque = e.itinerant() / "bibliotheque.json";
  if (!fs::exists(fs::symlink_status(bibliotheque, ec))) return bilan;

  const std::vector<JsonOrdonne> entrees = communs.entrees_de(bibliotheque);
  communs.ajouter(entrees);
  const std::set<std::string> tenus = communs.chemins();
  std::size_t manquantes = 0;
  for (const auto& entree : entrees) {
    const auto chemin = entree.find("path");
    if (chemin == entree.end() || !chemin->is_string() || !tenus.count(chemin->get<std::string>())) ++manquantes;
  }
  if (manquantes > 0)
    throw MigrationIncomplete("migration de la bibliothèque incomplète : " + std::to_string(manquantes) +
                              " entrée(s) non reprise(s)");
  fs::rename(bibliotheque, avec_avant(bibliotheque));
  bilan.entrees = entrees.size();
  return bilan;
}

bool pieces_dans_mon_espace(const commun::Emplacements& e, FichiersCommunsAReprendre& communs) {
  const fs::path marque = e.itinerant() / MARQUE_DES_PIECES;
  std::error_code ec;
  if (fs::exists(marque, ec)) return false;
  const fs::path pieces = e.profil() / "pieces";
  std::uintmax_t taille = 0;
  bool des_fichiers = false;
  if (fs::is_directory(pieces, ec))
    for (const auto& entree : fs::directory_iterator(pieces, ec)) {
      std::error_code ec_fichier;
      if (!entree.is_regular_file(ec_fichier)) continue;
      des_fichiers = true;
      taille += entree.file_size(ec_fichier);
    }
  if (des_fichiers) {
    const std::string maintenant = commun::horodatage_utc_a_la_seconde(std::chrono::system_clock::now());
    communs.ajouter({commun::JsonOrdonne{{"path", pieces.string()},
                                         {"name", "Pièces de l'entreprise"},
                                         {"kind", "folder"},
                                         {"size", taille},
                                         {"source", nullptr},
                                         {"added_at", maintenant}}});
  }
  if (auto ecrit = commun::ecrire_atomiquement(marque, "", commun::AppelsFichier::du_systeme(), std::nullopt,
                                               commun::Droits::PRIVES);
      !ecrit.ok())
    throw std::runtime_error("marque des pièces non écrite : " + ecrit.erreur().message);
  return des_fichiers;
}

}  // namespace orvalin::bootstrap
