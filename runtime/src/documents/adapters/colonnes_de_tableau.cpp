/*
 * Turns the cells of a table into column widths. Every cell is measured run by run into two
 * figures, its widest unbreakable word and its whole text. These raise a minimum and a wish for
 * the cell's column, and the available width is then shared out from the totals of both. For a
 * whole table, the header's units are bound to the word before them ahead of measuring, since the
 * no-break space changes what counts as a word. A table without a header keeps only its first
 * measured width, bounded, and the other columns are made equal.
 */
#include "documents/adapters/colonnes_de_tableau.hpp"

#include <algorithm>
#include <memory>
#include <numeric>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/mesureur.hpp"
#include "documents/adapters/styles_de_paragraphe.hpp"
#include "documents/domain/tableaux.hpp"

namespace orvalin::documents::adapters {

namespace {

struct Mesure {
  double mot_le_plus_long = 0.0;
  double texte = 0.0;
};

std::shared_ptr<const FaceChargee> chargee(std::string_view nom) {
  auto face = face_enregistree(nom);
  return face ? face : face_enregistree(HELVETICA.normale);
}

// The cell as it is drawn (its runs, bold passages in bold), measured whole
// and word by word; words break at ordinary spaces only, as lines do.
Mesure mesurer(std::string_view texte, std::string_view face, double taille, const Mesureur& mesureur) {
  Mesure m;
  // Declared outside the loop over runs, because a word can go on from one run into the next: a
  // word half in bold is summed over both runs and measured as one.
  double mot = 0.0;
  for (const Passage& passage : passages_de(texte, face)) {
    const auto f = chargee(passage.face);
    std::string_view reste = passage.texte;
    while (true) {
      const auto espace = reste.find(' ');
      const std::string_view morceau = reste.substr(0, espace);
      // An empty piece comes from a leading, trailing or doubled space and adds no width of its
      // own.
      const double l = morceau.empty() ? 0.0 : mesureur.largeur(*f, morceau, taille);
      mot += l;
      m.texte += l;
      if (espace == std::string_view::npos) break;
      m.mot_le_plus_long = std::max(m.mot_le_plus_long, mot);
      mot = 0.0;
      // The space counts in the whole text but never in a word, and is measured in the face of its
      // own run.
      m.texte += mesureur.largeur(*f, " ", taille);
      reste.remove_prefix(espace + 1);
    }
  }
  // The last word has no space after it, so the loop has not compared it yet.
  m.mot_le_plus_long = std::max(m.mot_le_plus_long, mot);
  return m;
}

bool est_une_unite(std::string_view mot) {
  static constexpr std::string_view UNITES[] = {
      "€",  "k€", "M€", "Md€", "$",  "£",  "%",  "‰",   "°",   "°C", "m",  "m²", "m2", "m³",
      "m3", "ml", "mm", "cm",  "km", "kg", "t",  "l",   "L",   "h",  "j",  "W",  "kW", "kWh",
      "kWc", "MWh", "Wh", "U",  "u",  "pt", "pts", "€HT", "€TTC"};
  // Parentheses go first, then what follows the slash: "(€/m²)" becomes "€/m²", then "€". A word
  // starting with "/" is left whole and matches nothing. The comparison is exact, case included.
  if (mot.size() >= 2 && mot.front() == '(' && mot.back() == ')') mot = mot.substr(1, mot.size() - 2);
  if (const auto barre = mot.find('/'); barre != std::string_view::npos && barre > 0) mot = mot.substr(0, barre);
  return std::find(std::begin(UNITES), std::end(UNITES), mot) != std::end(UNITES);
}

double somme(const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0); }

}  // namespace

std::string entete_liee(std::string_view texte) {
  std::string r(texte);
  // From the end, so that a replacement never moves what is still to be read.
  for (std::size_t fin = r.size(); fin > 0;) {
    const auto espace = r.rfind(' ', fin - 1);
    // A space at position 0 has no word before it to bind to, and stopping here also keeps the
    // read of r[espace - 1] inside the string.
    if (espace == std::string::npos || espace == 0) break;
    const std::string_view mot = std::string_view(r).substr(espace + 1, fin - espace - 1);
    // After a doubled space the unit stays breakable. The no-break space takes two bytes in UTF-8,
    // so the string grows, but only behind the part still to be scanned.
    if (r[espace - 1] != ' ' && est_une_unite(mot)) r.replace(espace, 1, "\u00A0");
    fin = espace;
  }
  return r;
}

std::vector<double> largeurs_de_colonnes(std::span<const std::vector<std::string>> lignes, std::string_view face,
                                         double taille, double largeur,
                                         std::optional<std::string_view> face_premiere_ligne) {
  std::size_t n = 0;
  for (const auto& ligne : lignes) n = std::max(n, ligne.size());
  // Past this point n is at least 1 and each wish at least CASE_MIN, so no division below is by
  // zero.
  if (n == 0) return {};
  const Mesureur mesureur;
  std::vector<double> minimums(n, CASE_MIN);
  std::vector<double> souhaits(n, CASE_MIN);
  for (std::size_t r = 0; r < lignes.size(); ++r) {
    const bool entete = r == 0 && face_premiere_ligne.has_value();
    const std::string_view f = entete ? *face_premiere_ligne : face;
    // Bounds what one long word can claim. With a width of 480 and four columns, a body word
    // claims at most 120 and a header word 192, each before CASE_MIN is added.
    const double plafond = entete ? PART_D_UN_MOT_D_ENTETE * largeur : largeur / static_cast<double>(n);
    // A row shorter than the widest one leaves its missing columns as they are, at CASE_MIN or at
    // what other rows asked.
    for (std::size_t c = 0; c < lignes[r].size(); ++c) {
      const Mesure m = mesurer(lignes[r][c], f, taille, mesureur);
      minimums[c] = std::max(minimums[c], std::min(m.mot_le_plus_long + JEU, plafond) + CASE_MIN);
      souhaits[c] = std::max(souhaits[c], m.texte + CASE_MIN);
    }
  }
  // A one-word cell has a minimum larger than its wish by JEU. Without this line the last sharing
  // case below could take a column under its minimum.
  for (std::size_t c = 0; c < n; ++c) souhaits[c] = std::max(souhaits[c], minimums[c]);

  const double total_souhaite = somme(souhaits);
  const double total_minimum = somme(minimums);
  std::vector<double> largeurs(n);
  // Wishes of 100 and 200 in a width of 450 become 150 and 300.
  if (total_souhaite <= largeur) {
    // Everything fits: the surplus goes to each column in proportion to its wish.
    for (std::size_t c = 0; c < n; ++c) largeurs[c] = souhaits[c] * largeur / total_souhaite;
  } else if (total_minimum >= largeur) {
    // Even the minimums do not fit, so all shrink by the same factor: 300 and 200 in a width of
    // 400 become 240 and 160.
    for (std::size_t c = 0; c < n; ++c) largeurs[c] = largeur * minimums[c] / total_minimum;
  } else {
    // Each column gets its minimum plus a part of the rest in proportion to what it still lacks.
    // Minimums of 50 and 50 with wishes of 100 and 250 in a width of 200 leave 100 to share over a
    // gap of 250, which gives 70 and 130.
    const double reste = largeur - total_minimum;
    const double ecart = total_souhaite - total_minimum;  // > reste > 0 here
    for (std::size_t c = 0; c < n; ++c) largeurs[c] = minimums[c] + reste * (souhaits[c] - minimums[c]) / ecart;
  }
  return largeurs;
}

std::vector<double> largeurs_du_tableau(std::span<const std::vector<std::string>> lignes, const domain::Theme& theme,
                                        bool avec_entete) {
  auto completees = domain::lignes_completees(lignes);
  if (avec_entete && !completees.empty())
    for (auto& cellule : completees.front()) cellule = entete_liee(cellule);
  const Polices faces = polices_de(theme.police_corps);
  const double utile = largeur_utile(theme);
  std::vector<double> largeurs =
      largeurs_de_colonnes(completees, faces.normale, 0.88 * theme.taille_corps, utile,
                           avec_entete ? std::optional<std::string_view>(faces.grasse) : std::nullopt);
  // The size test also protects the code below, which reads the first width and divides by the
  // number of other columns.
  if (avec_entete || largeurs.size() < 2) return largeurs;
  // Label and value pairs: a bounded label column, the values sharing the rest.
  const double libelles = std::min(largeurs[0], PART_DES_LIBELLES * utile);
  const double autres = (utile - libelles) / static_cast<double>(largeurs.size() - 1);
  largeurs[0] = libelles;
  std::fill(largeurs.begin() + 1, largeurs.end(), autres);
  return largeurs;
}

}  // namespace orvalin::documents::adapters
