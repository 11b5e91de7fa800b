#pragma once
// The traceability of a produced document: for each value it shows, the
// verdict on the source its block cites and the box its ink occupies on the
// rendered pages (the viewer draws them over the page images, blue for a
// value traced to its source, orange for one to check), kept beside the
// document's state as `tracabilite.json`; and the traced production that
// builds it from one render and one read of the pages' characters.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commun/commun.hpp"
#include "documents/application/moteur_de_rendu.hpp"
#include "documents/domain/composition.hpp"
#include "documents/domain/style.hpp"
#include "knowledge/knowledge.hpp"
#include "langues/langues.hpp"
#include "provenance/provenance.hpp"

namespace orvalin::documents::application {

// One value box on a rendered page; the four measures in percent of the
// page, from its top left corner, three decimals at most.
struct Zone {
  int page = 1;  // from 1
  double l = 0;
  double t = 0;
  double w = 0;
  double h = 0;
  std::string valeur{};   // as written in the document
  std::string genre{};    // montant, pourcentage, date, nombre, identifiant or email
  std::string etat{};     // source, web or absent
  std::string encadre{};  // bleu or orange
  std::string motif{};
  std::optional<provenance::SourceRouverte> source{};

  bool operator==(const Zone&) const = default;
};

struct Tracabilite {
  std::string document{};  // path of the rendered PDF
  int pages = 0;
  std::vector<Zone> zones{};  // in render order
  std::vector<std::string> non_retrouvees{};  // placed, not found on the pages
  // (value, motive) of the values citing a source whose verdict is not blue.
  std::vector<std::pair<std::string, std::string>> citations_non_verifiees{};

  bool operator==(const Tracabilite&) const = default;
};

// The version written in the file.
inline constexpr int VERSION = 1;

// The number of blue boxes.
int bleues(const Tracabilite& tracabilite);

// The text of `tracabilite.json`: UTF-8 as itself, one space of indentation,
// keys in the record's order after `version`.
std::string vers_json(const Tracabilite& tracabilite);
// The record of that text; a missing `motif` reads empty, a missing or null
// `source` absent. A text that is not JSON, or lacks a key the record needs,
// or holds one of another type, fails with a sentence naming it.
commun::Resultat<Tracabilite> depuis_json(std::string_view texte);

// The verdict on one value, given the sentence that carries it and the
// pointers its block cites.
using Juge = std::function<provenance::Verdict(const provenance::Valeur& valeur, const std::string& phrase,
                                              const std::vector<provenance::Pointeur>& pointeurs)>;

// The judge of one production: `provenance::juger` against what the
// conversation served, each cited piece read once through `lecteur` for as
// long as the judge lives (a failed read fails again the same way without
// reading again). Make one per production, so a piece changed between two
// productions is read afresh.
Juge juge_des_sources(provenance::SourcesServies servies, std::shared_ptr<knowledge::LecteurDePieces> lecteur,
                      provenance::Lisible lisible = {});

// A measured box; measures as in `Zone`.
struct Boite {
  int page = 1;
  double l = 0;
  double t = 0;
  double w = 0;
  double h = 0;

  bool operator==(const Boite&) const = default;
};

// The margin added on every side of a box, in points.
inline constexpr double MARGE_PT = 0.5;

// For each text, in order, the box of its next occurrence on the pages after
// the previous text's (blanks of any kind alike, both sides compared in NFC),
// or nothing when it is not found further on. A match running onto the next
// page keeps the part on its first page.
std::vector<std::optional<Boite>> boites_des_textes(const std::vector<knowledge::PageLue>& pages,
                                                    const std::vector<std::string>& textes);

// The same over the characters of the PDF at `chemin`; fails with the PDF
// engine's error when it cannot read it.
commun::Resultat<std::vector<std::optional<Boite>>> mesurer(const std::filesystem::path& chemin,
                                                            const std::vector<std::string>& textes);

// The record of the PDF of `pages` pages just rendered from `composition` at
// `chemin`: every placed value judged, and found again on the pages.
commun::Resultat<Tracabilite> tracer(const domain::Composition& composition, const std::filesystem::path& chemin,
                                     int pages, const Juge& juge);

// Renders the composition at `chemin` and traces it. A failed render or an
// unreadable PDF fails with its error.
commun::Resultat<Tracabilite> produire(MoteurDeRendu& moteur, const domain::Composition& composition,
                                       const std::filesystem::path& chemin, const Juge& juge,
                                       const std::optional<domain::StyleDocument>& style = std::nullopt,
                                       langues::Langue langue = langues::Langue::FR);

}  // namespace orvalin::documents::application
