/*
 * Turns an inventory into a short text for a model, and an identifier from that text back into a
 * path. The text is built in two steps: each part that has content becomes a section with a title
 * and candidate lines, then the lines are granted in rounds against a character budget. The head
 * and the titles are charged first, so lines compete only for what is left. Lengths are taken with
 * the shared UTF-8 helpers and not with `size()`.
 */
#include "spaces/domain/inventaire.hpp"

#include <algorithm>
#include <filesystem>

#include "commun/commun.hpp"

namespace orvalin::spaces::domain {

namespace {

constexpr std::size_t COMPOSITIONS_AFFICHEES = 300;
constexpr std::string_view COUPE_TROP_GRAND = "(inventaire coupé : dossier trop grand)";
constexpr std::string_view COUPE = "(inventaire coupé)";

std::size_t longueur(std::string_view texte) { return commun::longueur_utf8(texte); }

std::string ou_point(const std::string& chemin) { return chemin.empty() ? "." : chemin; }

// Cuts a long list after a whole name: it trims to 299 characters, then back to the last
// separator. That drops at least 2 characters and the ending adds 3, so the result is 300 at most.
// A first name too long to leave a separator stays cut in its middle.
std::string compositions_affichees(const std::vector<std::string>& noms) {
  std::string liste = commun::joindre(noms, ", ");
  if (longueur(liste) <= COMPOSITIONS_AFFICHEES) return liste;
  std::string coupee(commun::premiers_points(liste, COMPOSITIONS_AFFICHEES - 1));
  if (auto virgule = coupee.rfind(", "); virgule != std::string::npos) coupee.resize(virgule);
  return coupee + ", …";
}

// Strips any leading mix of '#', spaces and tabs: "## Build" gives "Build", and a title made only
// of them gives an empty string.
std::string sans_diese(std::string_view titre) {
  while (!titre.empty() && (titre.front() == '#' || titre.front() == ' ' || titre.front() == '\t')) titre.remove_prefix(1);
  return std::string(titre);
}

// `lignes` holds the candidates in order and `prises` counts those granted from the front, so a
// section can lose its tail but not a line in its middle.
struct Rubrique {
  std::string titre;
  std::vector<std::string> lignes;
  std::size_t prises = 0;
};

}  // namespace

bool Inventaire::vide() const {
  return projets_video.empty() && readme.empty() && plan.empty() && charte.empty() && logos.empty() && images.empty() &&
         musiques.empty() && documents.empty();
}

// The first match wins, in the order of the loops below, so identifiers must be assigned and
// distinct across all kinds before this is called.
std::optional<std::string> Inventaire::chemin(const std::string& id) const {
  const auto joint = [&](const std::string& c) -> std::string {
    // An empty path means the folder itself; joining it would add a trailing separator.
    if (c.empty()) return dossier;
    const std::filesystem::path p(c);
    return p.is_absolute() ? c : (std::filesystem::path(dossier) / p).string();
  };
  for (const auto& p : projets_video)
    if (p.id == id) return joint(p.chemin);
  for (const auto& i : images)
    if (i.id == id) return joint(i.chemin);
  for (const auto& l : logos)
    if (l.id == id) return joint(l.chemin);
  for (const auto& m : musiques)
    if (m.id == id) return joint(m.chemin);
  for (const auto& d : documents)
    if (d.id == id) return joint(d.chemin);
  return std::nullopt;
}

std::string Inventaire::texte(std::size_t taille) const {
  std::vector<Rubrique> rubriques;
  if (!projets_video.empty()) {
    Rubrique r{"Video projects (code, by [id]):", {}};
    for (const auto& p : projets_video) {
      std::string moteur = p.moteur;
      // The cast matters because `toupper` is undefined for a negative `char`, which a byte
      // outside ASCII can be.
      if (!moteur.empty()) moteur[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(moteur[0])));
      std::string ligne = "  [" + p.id + "] " + ou_point(p.chemin) + ": " + moteur + " " + p.version + ", " +
                          std::to_string(p.compositions.size()) + " compositions, root " + p.racine;
      if (!p.installe) ligne += " — not installed (no node_modules)";
      r.lignes.push_back(std::move(ligne));
      if (!p.compositions.empty()) r.lignes.push_back("    compositions: " + compositions_affichees(p.compositions));
    }
    rubriques.push_back(std::move(r));
  }
  if (!readme.empty()) {
    Rubrique r{"README:", {}};
    std::size_t debut = 0;
    for (;;) {
      const auto fin = readme.find('\n', debut);
      r.lignes.push_back(readme.substr(debut, fin == std::string::npos ? std::string::npos : fin - debut));
      if (fin == std::string::npos) break;
      debut = fin + 1;
    }
    rubriques.push_back(std::move(r));
  }
  if (!plan.empty()) {
    std::vector<std::string> titres;
    for (const auto& t : plan) titres.push_back(sans_diese(t));
    // The whole outline sits in the title, so it is charged up front and takes no part in the
    // rounds.
    rubriques.push_back({"AGENTS.md sections: " + commun::joindre(titres, " | "), {}});
  }
  if (!charte.empty() || !couleurs.empty() || !logos.empty()) {
    // Names three charter files at most; `min` keeps the end iterator inside a shorter list. The
    // title stays even with no file, since colours or logos are enough to open the section.
    std::vector<std::string> trois(charte.begin(), charte.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(3, charte.size())));
    Rubrique r{"Charte (brand): " + commun::joindre(trois, ", "), {}};
    if (!couleurs.empty()) {
      std::vector<std::string> nommees;
      for (const auto& c : couleurs) {
        std::string n = c;
        for (const auto& [code, nom] : noms_des_couleurs)
          if (code == c) n += " " + nom;
        nommees.push_back(std::move(n));
      }
      r.lignes.push_back("  colors: " + commun::joindre(nommees, " "));
    }
    for (const auto& l : logos) r.lignes.push_back("  [" + l.id + "] logo " + l.chemin);
    rubriques.push_back(std::move(r));
  }
  if (!documents.empty()) {
    Rubrique r{"Documents (to read, by [id]):", {}};
    for (const auto& d : documents)
      r.lignes.push_back("  [" + d.id + "] " + (d.commun ? "(profile) " : "") + d.chemin + ": " + d.titre);
    rubriques.push_back(std::move(r));
  }
  const auto par_dossier = [](const std::string& id, const std::string& chemin, std::size_t nombre,
                              const std::vector<std::string>& exemples) {
    return "  [" + id + "] " + ou_point(chemin) + ": " + std::to_string(nombre) + " (" + commun::joindre(exemples, ", ") +
           ")";
  };
  if (!images.empty()) {
    Rubrique r{"Images by folder:", {}};
    for (const auto& i : images) r.lignes.push_back(par_dossier(i.id, i.chemin, i.nombre, i.exemples));
    rubriques.push_back(std::move(r));
  }
  if (!musiques.empty()) {
    Rubrique r{"Musiques (music):", {}};
    for (const auto& m : musiques) {
      std::string ligne = par_dossier(m.id, m.chemin, m.nombre, m.exemples);
      if (!m.licence.empty()) ligne += " — " + m.licence;
      r.lignes.push_back(std::move(ligne));
    }
    rubriques.push_back(std::move(r));
  }

  std::string tete = "Folder " + std::filesystem::path(dossier).filename().string();
  if (git) tete += " (git repository)";
  // Signed because long titles can push the budget below zero, where an unsigned count would wrap
  // to a huge allowance. Below zero, no line is granted.
  long long place = static_cast<long long>(taille) - static_cast<long long>(longueur(tete));
  if (coupe) place -= static_cast<long long>(longueur(COUPE_TROP_GRAND)) + 1;
  // Each title costs its length plus one for its newline. With `taille` at 200, a head of 20 and
  // titles of 10 and 30, 200 - 20 - 11 - 31 leaves 138 for lines.
  for (const auto& r : rubriques) place -= static_cast<long long>(longueur(r.titre)) + 1;

  // Turns: each section takes its next line while it fits, so that none
  // crowds out the others; a line that does not fit ends that section's share.
  std::vector<bool> finie(rubriques.size(), false);
  // With 30 left and next lines costing 12, 25 and 8, the first and third are taken, leaving 10,
  // and the second closes its section. The loop ends after a round that grants nothing.
  for (bool prise = true; prise;) {
    prise = false;
    for (std::size_t i = 0; i < rubriques.size(); ++i) {
      auto& r = rubriques[i];
      if (finie[i] || r.prises >= r.lignes.size()) continue;
      const long long poids = static_cast<long long>(longueur(r.lignes[r.prises])) + 1;
      if (poids > place) {
        finie[i] = true;
        continue;
      }
      place -= poids;
      ++r.prises;
      prise = true;
    }
  }

  std::vector<std::string> sortie{tete};
  bool perdues = false;
  for (const auto& r : rubriques) {
    sortie.push_back(r.titre);
    for (std::size_t k = 0; k < r.prises; ++k) sortie.push_back(r.lignes[k]);
    perdues = perdues || r.prises < r.lignes.size();
  }
  if (coupe) {
    sortie.emplace_back(COUPE_TROP_GRAND);
  } else if (perdues && place >= 19) {
    // This notice is 18 characters, 19 with its newline. Its room was not set aside beforehand,
    // unlike the other notice's, so it appears only if the rounds left enough.
    sortie.emplace_back(COUPE);
  }
  // The final cut keeps the limit even when the head and titles alone exceed it.
  return std::string(commun::premiers_points(commun::joindre(sortie, "\n"), taille));
}

}  // namespace orvalin::spaces::domain
