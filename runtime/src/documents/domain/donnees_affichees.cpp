/*
 * Decides which values of a document are shown and how captions, numbers and photo sizes are
 * written. A value passes through valeur_affichable, which rejects wholly fictive text, cuts
 * sample phone numbers and addresses out of the rest and then repairs the separators left around
 * the holes. The field and row functions apply it to pairs and to table cells. The other functions
 * are independent of it and of one another, and nothing is shared between calls except the
 * patterns, each built at its first use.
 */
#include "documents/domain/donnees_affichees.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "commun/commun.hpp"

namespace orvalin::documents::domain {

namespace {

using commun::Correspondance;
using commun::Motif;

constexpr std::string_view ESPACE_INSECABLE = "\u00A0";

// A value still to be given, whatever non-word characters surround it.
const Motif& a_completer() {
  static const Motif motif(
      R"((?is)^\W*(?:à\s+compl[ée]ter|à\s+pr[ée]ciser|à\s+renseigner|non\s+renseign[ée]e?|x{2,}|tbd|todo|lorem ipsum.*?)\W*$)");
  return motif;
}

// Zeros and spaces only, more than one zero: a placeholder number.
bool que_des_zeros(std::string_view valeur) {
  // The pattern alone would accept an empty text or a single zero, hence the count: "0" is a real
  // value and is shown, while "00" and "0 000" are not. "0,00" stays too, since a comma is outside
  // the class.
  static const Motif zeros_et_espaces(R"(^[0 \x{A0}\x{202F}]*$)");
  return std::count(valeur.begin(), valeur.end(), '0') > 1 && zeros_et_espaces.trouve_dans(valeur);
}

// An optional contact label with its point and colon, joined to a pattern so that the label leaves
// with the value it announces.
#define ORVALIN_ETIQUETTE R"((?:\b(?:t[ée]l[ée]phone|t[ée]l|portable|mobile|fax|courriel|e-mail|email|m[ée]l)\.?\s*:?\s*)?)"

// A number counts as fictive when three pairs of zeros follow its two-digit prefix, whatever the
// last pair: "01 00 00 00 42" matches, "06 12 34 56 78" does not.
const Motif& telephone_fictif() {
  static const Motif motif(R"((?i))" ORVALIN_ETIQUETTE R"(\b0[1-9](?:[ \x{A0}\x{202F}]?00){3}[ \x{A0}\x{202F}]?\d{2}\b)");
  return motif;
}

// Addresses under a reserved top-level name (with their label), then any
// address at the domain "example" with one more word.
const Motif& courriel_reserve() {
  static const Motif motif(R"((?i))" ORVALIN_ETIQUETTE
                           R"([\w.+-]+@(?:[\w-]+\.)*[\w-]+\.(?:example|test|invalid|localhost)(?![\w-]|\.\w))");
  return motif;
}

const Motif& courriel_example() {
  static const Motif motif(R"((?i)[\w.+-]+@example\.\w+(?![\w-]|\.\w))");
  return motif;
}

#undef ORVALIN_ETIQUETTE

#define ORVALIN_SEPARATEUR R"((?:—|–|,|;|/|\|))"

// Two or more separators in a row with the spaces around them. Group 1 holds the first, which is
// the one put back.
const Motif& separateurs_repetes() {
  static const Motif motif(R"(\s*()" ORVALIN_SEPARATEUR R"()(?:\s*)" ORVALIN_SEPARATEUR R"()+\s*)");
  return motif;
}

// Runs of separators at the start or at the end, where a removed fragment no longer stands on one
// side of them.
const Motif& separateurs_aux_bords() {
  static const Motif motif(R"(^(?:\s*)" ORVALIN_SEPARATEUR R"()+|(?:)" ORVALIN_SEPARATEUR R"(\s*)+$)");
  return motif;
}

#undef ORVALIN_SEPARATEUR

// `retire` is only ever set, so one flag can gather the outcome of several calls.
std::string sans(const Motif& motif, std::string_view texte, bool& retire) {
  if (!motif.trouve_dans(texte)) return std::string(texte);
  retire = true;
  return motif.remplacer(texte, [](const Correspondance&) { return std::string(); });
}

const Motif& numero_recopie() {
  static const Motif motif(R"((?i)^\s*(?:figure|fig\.?)\s*\d+\s*(?:—|–|:|\.|-)?\s*)");
  return motif;
}

// White space is required on both sides, which keeps hyphenated words such as "Saint-Denis" whole.
const Motif& separateur_de_titre() {
  static const Motif motif(R"(\s+(?:-|–|—|:)\s+)");
  return motif;
}

}  // namespace

// "Tél. 01 00 00 00 00 — Lyon" loses its phone with the label, leaving " — Lyon", then the dash at
// the edge, and gives "Lyon".
std::string valeur_affichable(std::string_view brute) {
  const std::string_view valeur = sans_blancs_autour(brute);
  if (valeur.empty() || a_completer().trouve_dans(valeur) || que_des_zeros(valeur)) return {};
  bool retire = false;
  std::string reste(valeur);
  // Cheap tests first: most values hold neither a zero nor an at sign.
  if (reste.find('0') != std::string::npos) reste = sans(telephone_fictif(), reste, retire);
  if (reste.find('@') != std::string::npos) {
    reste = sans(courriel_reserve(), reste, retire);
    reste = sans(courriel_example(), reste, retire);
  }
  // Separators are repaired only after a removal; a value without fictive fragments keeps its own
  // punctuation and is merely trimmed.
  if (!retire) return std::string(valeur);
  // "Paris, 01 00 00 00 12, Lyon" has become "Paris, , Lyon" and is made "Paris, Lyon" here. The
  // group's offsets index `reste`, which is assigned only once the whole replacement is done, so
  // the lambda still reads the old text.
  reste = separateurs_repetes().remplacer(reste, [&reste](const Correspondance& c) {
    const auto [debut, fin] = *c.groupes[0];
    const std::string premier = reste.substr(debut, fin - debut);
    return premier == "—" || premier == "–" ? " " + premier + " " : premier + " ";
  });
  // Edges come after repeats and before the last trim, which removes the spaces that the
  // separators were hiding.
  reste = separateurs_aux_bords().remplacer(reste, [](const Correspondance&) { return std::string(); });
  return std::string(sans_blancs_autour(reste));
}

std::vector<std::pair<std::string, std::string>> champs_affichables(
    const std::vector<std::pair<std::string, std::string>>& paires) {
  std::vector<std::pair<std::string, std::string>> visibles;
  for (const auto& [libelle, valeur] : paires) {
    std::string affichee = valeur_affichable(valeur);
    if (!affichee.empty()) visibles.emplace_back(libelle, std::move(affichee));
  }
  return visibles;
}

std::vector<std::vector<std::string>> lignes_affichables(const std::vector<std::vector<std::string>>& lignes) {
  std::vector<std::vector<std::string>> sortie;
  sortie.reserve(lignes.size());
  for (const auto& ligne : lignes) {
    auto& nouvelle = sortie.emplace_back();
    nouvelle.reserve(ligne.size());
    for (const auto& cellule : ligne) nouvelle.push_back(valeur_affichable(cellule));
  }
  return sortie;
}

// "Fig. 3 : Ventes" numbered 5 gives "Figure 5 — Ventes". The pattern is anchored at the start, so
// a figure number further on in the caption stays.
std::string legende_numerotee(long long numero, std::string_view legende) {
  std::string_view texte = sans_blancs_autour(legende);
  if (const auto m = numero_recopie().premiere(texte)) texte = sans_blancs_autour(texte.substr(m->fin));
  return "Figure " + std::to_string(numero) + " — " + std::string(texte);
}

// Images are settled first because their anchor decides; the other kinds need only belong to
// Figure.
bool est_une_figure(const Bloc& bloc) {
  if (const auto* image = std::get_if<Image>(&bloc)) return !image->ancre;
  return appartient_a<Figure>(bloc);
}

double largeur_max_en_pouces(double largeur_px) { return largeur_px / DPI_MIN; }

// 1234567.5 gives "1 234 567,5" and 0.125 gives "0,12". Infinities and NaN give an empty text.
std::string nombre_fr(double nombre, int decimales) {
  if (!std::isfinite(nombre)) return {};
  // With at most 60 decimals, the largest double needs 309 digits, a sign, a point and the
  // decimals, which fits the buffer.
  decimales = std::clamp(decimales, 0, 60);
  // printf rounds the exact binary value, an exact half to the even neighbour.
  char tampon[400];
  const int n = std::snprintf(tampon, sizeof tampon, "%.*f", decimales, nombre);
  std::string_view ecrit(tampon, static_cast<std::size_t>(std::max(n, 0)));
  const bool negatif = !ecrit.empty() && ecrit.front() == '-';
  if (negatif) ecrit.remove_prefix(1);
  const auto point = ecrit.find('.');
  const std::string_view entiere = ecrit.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? std::string_view{} : ecrit.substr(point + 1);
  // Noted so that a negative number rounded to nothing loses its sign: -0.001 is printed "-0.00"
  // and comes out as "0".
  const bool nul = entiere.find_first_not_of('0') == std::string_view::npos &&
                   fraction.find_first_not_of('0') == std::string_view::npos;
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  std::string sortie = negatif && !nul ? "-" : "";
  for (std::size_t i = 0; i < entiere.size(); ++i) {
    // A space goes before each digit that has a multiple of three digits left, itself included,
    // but never before the first.
    if (i > 0 && (entiere.size() - i) % 3 == 0) sortie += ESPACE_INSECABLE;
    sortie += entiere[i];
  }
  if (!fraction.empty()) {
    sortie += ',';
    sortie += fraction;
  }
  return sortie;
}

// The height is tested first to avoid dividing by zero, so a photo without height counts as
// portrait.
bool en_paysage(double largeur_px, double hauteur_px) {
  return hauteur_px > 0 && largeur_px / hauteur_px >= PAYSAGE;
}

double hauteur_max_cm(double largeur_px, double hauteur_px) {
  return en_paysage(largeur_px, hauteur_px) ? HAUTEUR_MAX_CM_PAYSAGE : HAUTEUR_MAX_CM_PORTRAIT;
}

// Only photos narrower than the target ratio are cropped, and only in height. A 3000 × 3000 photo
// keeps 2000 rows and gives the box {0, 500, 3000, 2500}.
std::optional<std::array<long long, 4>> cadrage(long long largeur_px, long long hauteur_px, std::string_view photos) {
  if (photos != "pleine_largeur" || hauteur_px <= 0) return std::nullopt;
  if (static_cast<double>(largeur_px) / static_cast<double>(hauteur_px) >= RATIO_PLEINE_LARGEUR) return std::nullopt;
  // Halves go to the even neighbour, as everywhere figures are rounded.
  const auto gardee = static_cast<long long>(std::nearbyint(static_cast<double>(largeur_px) / RATIO_PLEINE_LARGEUR));
  // The ratio test above ensures that the kept height does not exceed the photo's, so this is
  // never negative. When the surplus is odd, the extra row is cut from the bottom.
  const long long haut = (hauteur_px - gardee) / 2;
  return std::array<long long, 4>{0, haut, largeur_px, haut + gardee};
}

// "Bilan : ventes – Nord" gives "Bilan" and "ventes – Nord": later separators stay in the second
// part, which is empty when there is no separator at all.
std::pair<std::string, std::string> titre_et_sous_titre(std::string_view brut) {
  const std::string_view titre = sans_blancs_autour(brut);
  const auto m = separateur_de_titre().premiere(titre);
  if (!m) return {std::string(titre), {}};
  return {std::string(sans_blancs_autour(titre.substr(0, m->debut))),
          std::string(sans_blancs_autour(titre.substr(m->fin)))};
}

}  // namespace orvalin::documents::domain
