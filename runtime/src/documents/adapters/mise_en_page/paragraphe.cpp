/*
 * Breaks a text into lines for a given width, draws them, and cuts the result in two between
 * lines. The composed lines are kept in the element, so measuring, drawing and cutting work on one
 * layout, and measuring must come before drawing. A cut hands each half its share of those lines
 * through the private constructor, and a half can be cut again by the same route.
 */
#include "documents/adapters/mise_en_page/paragraphe.hpp"

#include <cmath>
#include <utility>

#include <unicode/unistr.h>

namespace orvalin::documents::adapters {

namespace {
constexpr double TOLERANCE_DU_PARAGRAPHE = 1e-6;
constexpr std::size_t LIGNES_MIN_D_UN_MORCEAU = 2;
}  // namespace

std::string extrait_pour_designer(std::string_view texte) {
  // Counted in code points, not bytes: an accented letter counts as one, and a text of exactly 40
  // is returned whole.
  constexpr int32_t LONGUEUR = 40;
  const auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(texte.data(), static_cast<int32_t>(texte.size())));
  std::string sortie;
  if (u.countChar32() <= LONGUEUR) {
    u.toUTF8String(sortie);
    return sortie;
  }
  icu::UnicodeString debut;
  // moveIndex32 turns 40 code points into a UTF-16 offset, so a character stored as a surrogate
  // pair is not cut in half. The trim then keeps a space from standing before the ellipsis.
  u.extract(0, u.moveIndex32(0, LONGUEUR), debut);
  debut.trim();
  debut.toUTF8String(sortie);
  return sortie + "…";
}

ElementParagraphe::ElementParagraphe(std::string texte, StyleDeParagraphe style, Nature nature)
    : texte_(std::move(texte)), style_(std::move(style)), nature_(nature), avant_(style_.avant), apres_(style_.apres) {}

ElementParagraphe::ElementParagraphe(const ElementParagraphe& tout, std::vector<Ligne> lignes, double avant,
                                     double apres)
    : texte_(tout.texte_), style_(tout.style_), nature_(tout.nature_), avant_(avant), apres_(apres), fige_(true) {
  // The style and width come from the whole, so the piece's height follows from its own lines
  // alone. With fige_ set, envelopper leaves these lines in place; composing again from texte_
  // would bring back the full text in each half.
  compose_.style = style_;
  compose_.largeur = tout.compose_.largeur;
  compose_.lignes = std::move(lignes);
}

Taille ElementParagraphe::envelopper(double largeur, double /*hauteur*/) {
  // A piece keeps the lines it was cut with: the frames of one document share
  // their width.
  if (!fige_ && (compose_.lignes.empty() || std::abs(compose_.largeur - largeur) > TOLERANCE_DU_PARAGRAPHE))
    compose_ = paragraphe(texte_, style_, largeur);
  return {largeur, compose_.hauteur()};
}

void ElementParagraphe::dessiner(Canevas& canevas, double x, double y) {
  // y is the bottom edge of the element, while the free function starts from the top, hence the
  // added height.
  adapters::dessiner(canevas, compose_, x, y + compose_.hauteur());
}

Elements ElementParagraphe::couper(double largeur, double hauteur) {
  envelopper(largeur, hauteur);
  const auto& lignes = compose_.lignes;
  // The tolerance absorbs rounding: with a line spacing of 14, a height of 69.9999999 still counts
  // as 5 lines.
  auto tiennent = static_cast<std::size_t>(std::floor((hauteur + TOLERANCE_DU_PARAGRAPHE) / style_.interligne));
  if (tiennent >= lignes.size()) tiennent = lignes.size();
  if (style_.sans_veuves_ni_orphelines) {
    if (lignes.size() < 2 * LIGNES_MIN_D_UN_MORCEAU) return {};
    // Never one line alone at the foot of a page (orphan) nor at the head of the next (widow).
    if (lignes.size() - tiennent < LIGNES_MIN_D_UN_MORCEAU) tiennent = lignes.size() - LIGNES_MIN_D_UN_MORCEAU;
    if (tiennent < LIGNES_MIN_D_UN_MORCEAU || tiennent >= lignes.size()) return {};
  } else if (tiennent == 0 || tiennent >= lignes.size()) {
    return {};
  }
  std::vector<Ligne> haut(lignes.begin(), lignes.begin() + static_cast<std::ptrdiff_t>(tiennent));
  std::vector<Ligne> bas(lignes.begin() + static_cast<std::ptrdiff_t>(tiennent), lignes.end());
  // The outer spaces stay at the outer ends: nothing is added after the top piece or before the
  // bottom one.
  auto premier = std::shared_ptr<ElementParagraphe>(new ElementParagraphe(*this, std::move(haut), avant_, 0.0));
  auto second = std::shared_ptr<ElementParagraphe>(new ElementParagraphe(*this, std::move(bas), 0.0, apres_));
  return {premier, second};
}

std::string ElementParagraphe::designation() const {
  return "un paragraphe (« " + extrait_pour_designer(texte_) + " »)";
}

}  // namespace orvalin::documents::adapters
