/*
 * Groups a flat list of blocks into layout units: a block alone, two figures side by side, a
 * figure beside texts, or a grid. `unites_de_mise_en_page` cuts the list at the grids and hands
 * each stretch between them to `disposer`, which walks it once and may take back texts already
 * placed just before a figure. Document style and cell context become two flags, `guide` and
 * `dense`, that steer these choices. The last functions serve the grids: their rows, column widths
 * and the margins of a cell.
 */
#include "documents/domain/disposition.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <iterator>
#include <optional>

#include "commun/commun.hpp"
#include "documents/domain/donnees_affichees.hpp"

namespace orvalin::documents::domain {

namespace {

// A point is 1/72 inch and an inch 2.54 cm, so one centimetre is about 28.35 points.
constexpr double POINTS_PAR_CM = 72.0 / 2.54;

// The `position` of a figure block ("auto", "full", "left", "right"); empty for other blocks.
std::string_view position_de(const Bloc& bloc) {
  return std::visit(
      [](const auto& b) -> std::string_view {
        if constexpr (est_dans_v<std::decay_t<decltype(b)>, Figure>)
          return b.position;
        else
          return {};
      },
      bloc);
}

bool cote_demande(const Bloc& bloc) {
  const auto position = position_de(bloc);
  return position == "left" || position == "right";
}

// Whether the block may stand beside text.
bool de_cote(const Bloc& bloc, bool guide, bool dense) {
  // The order of the tests decides. In dense mode a small chart is accepted even when its position
  // is "full"; elsewhere "full" refuses, a named side accepts any figure, and "auto" accepts only
  // a small chart without `guide`.
  if (dense && petit_graphique(bloc)) return true;
  if (!est_une_figure(bloc) || position_de(bloc) == "full") return false;
  if (cote_demande(bloc)) return true;
  return !guide && position_de(bloc) == "auto" && petit_graphique(bloc);
}

std::size_t longueur(const Bloc& bloc) { return commun::longueur_utf8(signes(bloc)); }

std::size_t mots(const std::vector<Bloc>& textes) {
  std::size_t total = 0;
  for (const auto& texte : textes) total += nombre_de_mots(signes(texte));
  return total;
}

// How many of the blocks from `debut` are taken beside the figure just before them.
std::size_t textes_qui_suivent(const std::vector<Bloc>& blocs, std::size_t debut, bool dense) {
  // The first text is measured against its own limit, waived in dense mode, and the following ones
  // against the running total. The loop stops at the first refusal, so the texts taken are
  // contiguous and the caller can skip them by count.
  std::size_t pris = 0;
  std::size_t total = 0;
  for (auto i = debut; i < blocs.size() && est_un_texte(blocs[i]); ++i) {
    const auto n = longueur(blocs[i]);
    if (pris > 0 && total + n > SIGNES_A_COTE) break;
    if (pris == 0 && n > SIGNES_D_UN_SEUL_BLOC && !dense) break;
    ++pris;
    total += n;
  }
  return pris;
}

const Bloc* bloc_de(const UniteDeMiseEnPage& unite) { return std::get_if<Bloc>(&unite); }

// Takes off the end of the units, in their order, at most `n` blocks that pass `test`.
template <typename Test>
std::vector<Bloc> retirer_de_la_fin(std::vector<UniteDeMiseEnPage>& unites, std::size_t n, Test test) {
  // Blocks are read from the end but pushed at the front, which restores document order. A unit
  // that is already a pair or a grid is no `Bloc` and stops the search, so earlier groupings stay
  // whole.
  std::deque<Bloc> pris;
  while (pris.size() < n && !unites.empty()) {
    const auto* bloc = bloc_de(unites.back());
    if (bloc == nullptr || !test(*bloc)) break;
    // The copy must precede `pop_back`, which destroys the block that `bloc` points to.
    pris.push_front(*bloc);
    unites.pop_back();
  }
  return {pris.begin(), pris.end()};
}

void remettre(std::vector<UniteDeMiseEnPage>& unites, const std::vector<Bloc>& blocs) {
  for (const auto& bloc : blocs) unites.emplace_back(bloc);
}

Cote cote_nomme(std::string_view position) { return position == "left" ? Cote::gauche : Cote::droite; }

// The block must hold a figure, since the result of `comme` is dereferenced unchecked; `disposer`
// calls this only after `de_cote` has accepted the block.
Figure figure_de(const Bloc& bloc) { return *comme<Figure>(bloc); }

}  // namespace

bool est_un_texte(const Bloc& bloc) {
  return std::holds_alternative<Paragraphe>(bloc) || std::holds_alternative<Liste>(bloc) ||
         std::holds_alternative<Encadre>(bloc) || std::holds_alternative<Citation>(bloc);
}

std::string signes(const Bloc& bloc) {
  if (const auto* liste = std::get_if<Liste>(&bloc)) return commun::joindre(liste->elements, " ");
  if (const auto* paragraphe = std::get_if<Paragraphe>(&bloc)) return paragraphe->texte;
  if (const auto* encadre = std::get_if<Encadre>(&bloc)) return encadre->texte;
  if (const auto* citation = std::get_if<Citation>(&bloc)) return citation->texte;
  return {};
}

std::size_t nombre_de_mots(std::string_view texte) {
  const auto* octets = reinterpret_cast<const std::uint8_t*>(texte.data());
  const auto taille = static_cast<std::int32_t>(texte.size());
  std::size_t n = 0;
  bool dans_un_mot = false;
  for (std::int32_t i = 0; i < taille;) {
    UChar32 c = 0;
    U8_NEXT(octets, i, taille, c);
    const bool blanc = c >= 0 && est_blanc(static_cast<char32_t>(c));
    // A word is counted on entering it, so runs of blanks add nothing: "un  deux" gives 2.
    // Malformed UTF-8 yields a negative `c` and counts as part of a word.
    if (!blanc && !dans_un_mot) ++n;
    dans_un_mot = !blanc;
  }
  return n;
}

bool petit_graphique(const Bloc& bloc) {
  const auto* graphique = std::get_if<Graphique>(&bloc);
  return graphique != nullptr && graphique->libelles.size() <= LIBELLES_D_UN_PETIT_GRAPHIQUE;
}

std::vector<UniteDeMiseEnPage> disposer(const std::vector<Bloc>& blocs, bool guide, bool dense) {
  std::vector<UniteDeMiseEnPage> unites;
  auto alterne = Cote::droite;
  for (std::size_t i = 0; i < blocs.size();) {
    const auto& bloc = blocs[i];
    if (!de_cote(bloc, guide, dense)) {
      unites.emplace_back(bloc);
      ++i;
      continue;
    }
    // Pairing is tried before any text is looked at. Of three such figures in a row, the first two
    // form a pair and the third is examined afresh with what follows it.
    if (i + 1 < blocs.size() && de_cote(blocs[i + 1], guide, dense)) {
      unites.emplace_back(CoteACote{figure_de(bloc), figure_de(blocs[i + 1])});
      i += 2;
      continue;
    }
    const auto n = textes_qui_suivent(blocs, i + 1, dense);
    const std::vector<Bloc> textes(blocs.begin() + static_cast<std::ptrdiff_t>(i + 1),
                                   blocs.begin() + static_cast<std::ptrdiff_t>(i + 1 + n));
    const bool demande = cote_demande(bloc);
    // With a text, key figures and then this chart, the units become the key figures followed by
    // the chart with the text beside it. The key figures must come off first, or they would hide
    // the text from the second call. With no text to take, the unit is still made, with an empty
    // list.
    if (dense && textes.empty()) {
      // The key figures just before move above the texts pulled beside the figure.
      const auto chiffres =
          retirer_de_la_fin(unites, blocs.size(), [](const Bloc& b) { return std::holds_alternative<ChiffresCles>(b); });
      auto avant = retirer_de_la_fin(unites, TEXTES_AVANT, est_un_texte);
      remettre(unites, chiffres);
      const auto cote = avant.empty() ? Cote::gauche : Cote::droite;
      unites.emplace_back(ACote{figure_de(bloc), std::move(avant), cote});
      ++i;
      continue;
    }
    // A small chart with nothing after it borrows the texts before it only if they hold enough
    // words; otherwise they are put back and the units are as they were.
    if (petit_graphique(bloc) && textes.empty() && !demande) {
      auto avant = retirer_de_la_fin(unites, TEXTES_AVANT, est_un_texte);
      if (mots(avant) >= MOTS_A_COTE) {
        unites.emplace_back(ACote{figure_de(bloc), std::move(avant), Cote::droite});
        ++i;
        continue;
      }
      remettre(unites, avant);
    }
    // Too few words beside a figure leave it alone on its line, unless a side was requested or the
    // layout is dense. Its texts are then not consumed and are placed on the next turns.
    if (textes.empty() || (!demande && !dense && mots(textes) < MOTS_A_COTE)) {
      unites.emplace_back(bloc);
      ++i;
      continue;
    }
    auto cote = demande ? cote_nomme(position_de(bloc)) : (dense ? Cote::gauche : alterne);
    // Automatic figures go right, then left, and so on; one with a requested side does not disturb
    // the alternation.
    if (!demande) alterne = alterne == Cote::droite ? Cote::gauche : Cote::droite;
    unites.emplace_back(ACote{figure_de(bloc), textes, cote});
    i += 1 + n;
  }
  return unites;
}

std::vector<UniteDeMiseEnPage> unites_de_mise_en_page(const std::vector<Bloc>& blocs, const StyleDocument& style,
                                                      bool en_case) {
  // An empty genre or a cell stops automatic side placement, and a dashboard is dense only outside
  // its cells.
  const bool guide = en_case || style.genre.empty();
  const bool dense = !en_case && style.genre == "dashboard";
  std::vector<UniteDeMiseEnPage> unites;
  const auto ajouter = [&](auto debut, auto fin) {
    for (auto& unite : disposer(std::vector<Bloc>(debut, fin), guide, dense)) unites.push_back(std::move(unite));
  };
  // `reste` marks the start of the blocks not yet laid out. Each stretch gets its own call, so
  // alternation restarts after a grid and no figure takes texts from across it.
  auto reste = blocs.begin();
  for (auto i = blocs.begin(); i != blocs.end();) {
    if (!std::holds_alternative<Case>(*i)) {
      ++i;
      continue;
    }
    ajouter(reste, i);
    const auto fin = std::find_if(i, blocs.end(), [](const Bloc& b) { return std::holds_alternative<FinDeGrille>(b); });
    unites.emplace_back(grille_rendue(std::vector<Bloc>(i, fin)));
    // The end marker is skipped and belongs to no unit; without one, the grid runs to the last
    // block.
    i = fin == blocs.end() ? fin : std::next(fin);
    reste = i;
  }
  ajouter(reste, blocs.end());
  return unites;
}

GrilleRendue grille_rendue(const std::vector<Bloc>& blocs) {
  GrilleRendue grille;
  for (const auto& bloc : blocs) {
    if (const auto* marque = std::get_if<Case>(&bloc)) {
      // A marker with parts opens a row, and one without adds a cell to the current row: parts {1,
      // 2}, then an empty marker, give one row of two cells.
      if (!marque->parts.empty() || grille.rangees.empty()) grille.rangees.push_back({marque->parts, {}});
      grille.rangees.back().cases.emplace_back();
      continue;
    }
    // Blocks met before any marker get a row and a cell of their own, so `back()` is never called
    // on an empty vector.
    if (grille.rangees.empty()) grille.rangees.push_back({});
    if (grille.rangees.back().cases.empty()) grille.rangees.back().cases.emplace_back();
    grille.rangees.back().cases.back().push_back(bloc);
  }
  return grille;
}

std::vector<double> largeurs_des_cases(const std::vector<double>& parts, double largeur_utile) {
  if (parts.empty()) return {};
  double total = 0.0;
  for (const double part : parts) total += part;
  // The gaps between columns are taken off before sharing: parts {1, 2} of a remaining 300 give
  // 100 and 200. The early return for no parts also keeps `size() - 1` from wrapping around.
  const double place = largeur_utile - ECART_DES_COLONNES * static_cast<double>(parts.size() - 1);
  std::vector<double> largeurs;
  for (const double part : parts) largeurs.push_back(total > 0.0 ? place * part / total : 0.0);
  return largeurs;
}

bool est_un_tableau_titre(const Bloc& bloc) {
  const auto* tableau = std::get_if<Tableau>(&bloc);
  return tableau != nullptr && !tableau->titre.empty();
}

std::pair<int, int> figures_et_tableaux(const std::vector<Bloc>& blocs) {
  std::pair<int, int> compte{0, 0};
  for (const auto& bloc : blocs) {
    if (est_une_figure(bloc)) ++compte.first;
    if (est_un_tableau_titre(bloc)) ++compte.second;
  }
  return compte;
}

Theme theme_de_case(const Theme& theme, double largeur_de_case, double largeur_de_page) {
  auto theme_de_la_case = theme;
  // Both widths are in points and the margins in centimetres. A cell of 200 on a page of 595
  // leaves 197.5 points a side, about 6.97 cm, so the width between the margins equals the cell's.
  const double marge = (largeur_de_page - largeur_de_case) / 2.0 / POINTS_PAR_CM;
  theme_de_la_case.marge_gauche = marge;
  theme_de_la_case.marge_droite = marge;
  return theme_de_la_case;
}

}  // namespace orvalin::documents::domain
