/*
 * Orders block identifiers, interpolates the ground line of a measured block and answers queries
 * over the calibration. The queries join two maps by identifier: `mesures` gives the nature,
 * `blocs` gives the moves and the JSX. de_nature does the first selection, personnages and gestes
 * narrow it with the block's data, and liste turns the whole into text.
 */
#include "video/adapters/projet/elements_du_projet.hpp"

#include <algorithm>
#include <charconv>

#include "commun/commun.hpp"

namespace orvalin::video::adapters::projet {

namespace {

// The number after the identifier's letter, or nothing when it has none.
std::optional<unsigned long long> numero(std::string_view id) {
  // A lone letter, a trailing character as in "B12x" or a number too large for the type all give
  // nothing.
  if (id.size() < 2) return std::nullopt;
  unsigned long long n = 0;
  const auto* debut = id.data() + 1;
  const auto* fin = id.data() + id.size();
  const auto [ptr, ec] = std::from_chars(debut, fin, n);
  if (ec != std::errc{} || ptr != fin) return std::nullopt;
  return n;
}

constexpr std::size_t JSX_DE_LA_LISTE = 140;

}  // namespace

// Numbers decide only when both identifiers share their letter and the numbers differ; otherwise
// the text does, so "B1" and "B01" remain distinct keys.
bool OrdreDesIdentifiants::operator()(std::string_view a, std::string_view b) const {
  const auto na = numero(a);
  const auto nb = numero(b);
  if (na && nb && a.front() == b.front() && *na != *nb) return *na < *nb;
  return a < b;
}

double sol_en(const Mesure& mesure, double x) {
  // 1920 / 32 gives 60 pixels between columns.
  const double pas = static_cast<double>(LARGEUR) / (COLONNES - 1);
  std::vector<std::pair<double, double>> points;
  for (std::size_t k = 0; k < mesure.sommets.size(); ++k)
    if (mesure.sommets[k] != -1) points.emplace_back(static_cast<double>(k) * pas, mesure.sommets[k]);
  if (points.empty()) return mesure.cadre[1];
  // Outside the sampled points, or exactly on one, both searches end on the same point, and the
  // equality test below then avoids a division by zero. Between (120, 800) and (180, 860), x = 150
  // gives 800 + 60 × 30 / 60 = 830.
  auto gauche = points.front();
  for (const auto& p : points)
    if (p.first <= x) gauche = p;
  auto droite = points.back();
  for (auto p = points.rbegin(); p != points.rend(); ++p)
    if (p->first >= x) droite = *p;
  if (gauche.first == droite.first) return gauche.second;
  return gauche.second + (droite.second - gauche.second) * (x - gauche.first) / (droite.first - gauche.first);
}

std::string identifiant_de_bloc(std::size_t position) { return "B" + std::to_string(position); }

std::vector<std::string> Etalonnage::de_nature(std::string_view nature) const {
  std::vector<std::string> ids;
  for (const auto& [id, mesure] : mesures)
    if (mesure.nature == nature) ids.push_back(id);
  return ids;
}

// An identifier measured but absent from `blocs` is skipped, which is what lets liste call
// `blocs.at` without a check.
std::vector<std::string> Etalonnage::personnages() const {
  std::vector<std::string> ids;
  for (const auto& id : de_nature(ELEMENT)) {
    const auto bloc = blocs.find(id);
    if (bloc != blocs.end() && !bloc->second.gestes.empty()) ids.push_back(id);
  }
  return ids;
}

std::vector<std::string> Etalonnage::gestes() const {
  std::vector<std::string> tous;
  for (const auto& id : de_nature(ELEMENT)) {
    const auto bloc = blocs.find(id);
    if (bloc == blocs.end()) continue;
    // The linear search keeps the order of first appearance, which a sorted set would lose.
    for (const auto& geste : bloc->second.gestes)
      if (std::find(tous.begin(), tous.end(), geste) == tous.end()) tous.push_back(geste);
  }
  return tous;
}

std::string Etalonnage::liste() const {
  std::vector<std::string> lignes;
  for (const auto& [id, bloc] : blocs) {
    const auto mesure = mesures.find(id);
    // A block without a measure is still listed, with the nature VIDE.
    const std::string nature = mesure == mesures.end() ? std::string(VIDE) : mesure->second.nature;
    std::string ligne = "- " + id + ": " + bloc.nom + " (" + nature + "), as written in " + bloc.source + ": " +
                        std::string(commun::premiers_points(bloc.jsx, JSX_DE_LA_LISTE));
    if (!bloc.gestes.empty()) ligne += "; animated with the project's moves (geste), here " + bloc.geste;
    lignes.push_back(std::move(ligne));
  }
  for (const auto& id : personnages()) {
    const Bloc& bloc = blocs.at(id);
    std::vector<std::string> gestes;
    for (std::size_t i = 0; i < bloc.gestes.size(); ++i) {
      // `descriptions` may be shorter than `gestes`; a missing or empty description leaves the
      // move's name alone, without parentheses.
      const std::string description = i < bloc.descriptions.size() ? bloc.descriptions[i] : std::string();
      gestes.push_back(description.empty() ? bloc.gestes[i] : bloc.gestes[i] + " (" + description + ")");
    }
    lignes.push_back("  " + id + "'s moves: " + commun::joindre(gestes, "; "));
  }
  return commun::joindre(lignes, "\n");
}

}  // namespace orvalin::video::adapters::projet
