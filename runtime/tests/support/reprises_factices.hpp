/*
 * Carries entries from an old file into a destination and leaves out, by id or by path, what the
 * destination already holds, so a second pass over the same input adds nothing. The notebook side
 * works on disk in one call and reports both the ids it read and the ids the member ends up with.
 * The common side splits this into reading, adding and listing paths, with its entries held in a
 * public vector. Skipped entries raise no error: a caller finds them by comparing ids or paths.
 */
#pragma once
// Fakes of the two stores the one-time migrations carry data into: notebooks
// kept as JSON Lines files of notes with an id, and common files kept in
// memory with a cap.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bootstrap/bootstrap.hpp"

namespace orvalin::soutien {

class CarnetsFactices : public bootstrap::CarnetsAReprendre {
 public:
  explicit CarnetsFactices(std::filesystem::path memoire) : memoire_(std::move(memoire)) {}

  // Notes that never land in a member's notebook, as a failing store would lose them.
  std::set<std::string> perdues;

  Reprise reprendre(const std::filesystem::path& fichier, const std::string& membre) override {
    const auto notes = lignes(fichier);
    const std::filesystem::path cible = memoire_ / (membre + ".jsonl");
    auto tenues = lignes(cible);
    // Opened once both files have been read, so an unreadable note throws before the member's file
    // is created or extended.
    std::ofstream sortie(cible, std::ios::app);
    for (const auto& [id, ligne] : notes) {
      // `tenues` grows with each note written, so an id repeated in the source lands once: a, a, b
      // appends two lines.
      const bool deja = std::any_of(tenues.begin(), tenues.end(), [&](const auto& t) { return t.first == id; });
      if (deja || perdues.count(id)) continue;
      sortie << ligne << '\n';
      tenues.emplace_back(id, ligne);
    }
    Reprise reprise;
    for (const auto& n : notes) reprise.notes_du_fichier.push_back(n.first);
    // Includes the notes the member had before. An id in `perdues` that was not already there
    // shows up in `notes_du_fichier` but not here.
    for (const auto& t : tenues) reprise.notes_du_membre_apres.insert(t.first);
    return reprise;
  }

  std::vector<std::string> notes_de(const std::string& membre) const {
    std::vector<std::string> ids;
    for (const auto& n : lignes(memoire_ / (membre + ".jsonl"))) ids.push_back(n.first);
    return ids;
  }

 private:
  static std::vector<std::pair<std::string, std::string>> lignes(const std::filesystem::path& fichier) {
    std::vector<std::pair<std::string, std::string>> notes;
    std::ifstream entree(fichier);
    std::string ligne;
    // A file that does not exist yields no line and so an empty list, which is how a member
    // without a notebook starts.
    while (std::getline(entree, ligne)) {
      if (ligne.empty()) continue;
      auto note = commun::lire_json_ordonne(ligne);
      if (!note.ok() || !note->is_object() || !note->contains("id"))
        throw std::runtime_error("note illisible dans " + fichier.string());
      notes.emplace_back((*note)["id"].get<std::string>(), ligne);
    }
    return notes;
  }

  std::filesystem::path memoire_;
};

class CommunsFactices : public bootstrap::FichiersCommunsAReprendre {
 public:
  std::size_t plafond = 200;
  std::vector<commun::JsonOrdonne> tenues;

  std::vector<commun::JsonOrdonne> entrees_de(const std::filesystem::path& bibliotheque) override {
    std::ifstream f(bibliotheque);
    std::stringstream texte;
    texte << f.rdbuf();
    auto json = commun::lire_json_ordonne(texte.str());
    if (!json.ok() || !json->is_array()) throw std::runtime_error("bibliothèque illisible");
    std::vector<commun::JsonOrdonne> entrees;
    // Elements that are not objects are passed over: [{"path":"a"}, 3] gives one entry.
    for (const auto& e : *json)
      if (e.is_object()) entrees.push_back(e);
    return entrees;
  }
  void ajouter(const std::vector<commun::JsonOrdonne>& entrees) override {
    for (const auto& e : entrees) {
      // The paths are gathered again for each entry, so duplicates inside one batch are caught
      // too. With 199 entries held and a cap of 200, the first of two new paths goes in and the
      // second is dropped.
      if (chemins().count(e["path"].get<std::string>()) || tenues.size() >= plafond) continue;
      tenues.push_back(e);
    }
  }
  std::set<std::string> chemins() override {
    std::set<std::string> c;
    for (const auto& e : tenues) c.insert(e["path"].get<std::string>());
    return c;
  }
};

}  // namespace orvalin::soutien
