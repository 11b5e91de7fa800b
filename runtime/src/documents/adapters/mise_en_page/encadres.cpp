/*
 * Lays out, splits and paints callouts, and chooses for each block between a plain box and a card.
 * `encadre` turns a block and the theme into a stack of paragraphs in a `CaseDEncadre`, then
 * either gives that box its own paint or leaves it bare inside a `Carte` that paints behind it.
 * Wrapping comes before drawing: `envelopper` stores the sizes that `dessiner` reads back, and a
 * card wraps and draws through its box. Splitting yields new boxes or cards that share the
 * elements left whole and must be wrapped themselves before they are drawn.
 */
#include "documents/adapters/mise_en_page/encadres.hpp"

#include <algorithm>
#include <cctype>
#include <limits>
#include <utility>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/mise_en_page/paragraphe.hpp"
#include "documents/domain/couleurs.hpp"

namespace orvalin::documents::adapters {

namespace {

// Slack for the height comparisons in `couper`, so that rounding in sums of doubles doesn't turn
// away an element that fits exactly.
constexpr double TOLERANCE_DES_ENCADRES = 1e-6;
constexpr double BARRE_DE_CASE = 3.0;
// Used by the plain box and by the framed card alike, so both frames have the same thickness.
constexpr double CADRE_DE_CASE = 0.9;

// Ignores letter case, so "#1A2B3C" equals "#1a2b3c". The cast to unsigned char is required:
// `tolower` is undefined for negative char values.
bool memes_couleurs(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// --- The box -----------------------------------------------------------------------

CaseDEncadre::CaseDEncadre(Elements contenu, RetraitsDeCase retraits, HabillageDeCase habillage,
                           std::optional<double> largeur, std::string designation)
    : contenu_(std::move(contenu)),
      retraits_(retraits),
      habillage_(std::move(habillage)),
      largeur_(largeur),
      designation_(std::move(designation)) {}

// A box 300 wide in a frame of 200 is laid out at 200; in a frame of 500 it stays at 300.
double CaseDEncadre::largeur_pour(double largeur) const { return largeur_ ? std::min(*largeur_, largeur) : largeur; }

// Refills `hauteurs_`, one height per element, and returns their sum plus the gaps. A gap adds
// both spaces (4 after and 6 before give 10) and isn't stored in `hauteurs_`, so `dessiner` and
// `couper` compute it again with the same formula; change all three together. The first element's
// space before and the last one's space after are left out.
double CaseDEncadre::hauteur_du_contenu(double interieure) {
  hauteurs_.clear();
  double h = 0.0;
  for (std::size_t i = 0; i < contenu_.size(); ++i) {
    if (i > 0) h += contenu_[i - 1]->espace_apres() + contenu_[i]->espace_avant();
    // Wrapped with unlimited room, so each element reports its full height whatever is left on the
    // page.
    hauteurs_.push_back(contenu_[i]->envelopper(interieure, std::numeric_limits<double>::max()).hauteur);
    h += hauteurs_.back();
  }
  return h;
}

// The available height is ignored: the result is the whole box's height, even when it exceeds the
// room.
Taille CaseDEncadre::envelopper(double largeur, double /*hauteur*/) {
  const double w = largeur_pour(largeur);
  const double interieure = std::max(0.0, w - retraits_.gauche - retraits_.droite);
  taille_ = {w, retraits_.haut + hauteur_du_contenu(interieure) + retraits_.bas};
  return taille_;
}

// `y` is the bottom edge: the content starts at the top inset and `haut` moves down by each gap
// and height, giving every element its own bottom edge. The fill goes first so that it doesn't
// cover the bar, the frame or the text.
void CaseDEncadre::dessiner(Canevas& canevas, double x, double y) {
  if (hauteurs_.size() != contenu_.size()) return;  // never laid out: nothing to draw
  const Rectangle boite{x, y, taille_.largeur, taille_.hauteur};
  if (habillage_.fond) canevas.rectangle(boite, {.fond = habillage_.fond, .trait = {}});
  if (habillage_.barre) canevas.ligne(x, y, x, y + taille_.hauteur, *habillage_.barre, BARRE_DE_CASE);
  if (habillage_.cadre) canevas.rectangle(boite, {.fond = {}, .trait = habillage_.cadre, .epaisseur = CADRE_DE_CASE});
  double haut = y + taille_.hauteur - retraits_.haut;
  for (std::size_t i = 0; i < contenu_.size(); ++i) {
    if (i > 0) haut -= contenu_[i - 1]->espace_apres() + contenu_[i]->espace_avant();
    haut -= hauteurs_[i];
    contenu_[i]->dessiner(canevas, x + retraits_.gauche, haut);
  }
}

// Fills the top piece with whole elements, then tries to cut the first one that doesn't fit. With
// 100 of room, insets of 7 and 7, and paragraphs of 50 and 60 with a gap of 4: 86 is usable, the
// first leaves 36, and the second is cut at 32. It refreshes `hauteurs_` but not `taille_`, so
// wrap the box again before drawing it.
Elements CaseDEncadre::couper(double largeur, double hauteur) {
  const double w = largeur_pour(largeur);
  const double interieure = std::max(0.0, w - retraits_.gauche - retraits_.droite);
  hauteur_du_contenu(interieure);
  double reste = hauteur - retraits_.haut - retraits_.bas;
  Elements haut, bas;
  for (std::size_t i = 0; i < contenu_.size(); ++i) {
    const double avant = i > 0 ? contenu_[i - 1]->espace_apres() + contenu_[i]->espace_avant() : 0.0;
    if (hauteurs_[i] + avant <= reste + TOLERANCE_DES_ENCADRES) {
      haut.push_back(contenu_[i]);
      reste -= hauteurs_[i] + avant;
      continue;
    }
    // The first element that does not fit: its top part when it splits there.
    Elements morceaux = reste - avant > 0.0 ? contenu_[i]->couper(interieure, reste - avant) : Elements{};
    // The first part is measured again, since a split may return one taller than the room asked
    // for; the element then moves down whole.
    if (!morceaux.empty() &&
        morceaux.front()->envelopper(interieure, reste - avant).hauteur <= reste - avant + TOLERANCE_DES_ENCADRES) {
      haut.push_back(morceaux.front());
      bas.assign(morceaux.begin() + 1, morceaux.end());
    } else {
      bas.push_back(contenu_[i]);
    }
    bas.insert(bas.end(), contenu_.begin() + static_cast<std::ptrdiff_t>(i) + 1, contenu_.end());
    break;
  }
  // What stays with its next element (a callout's title) never ends a piece.
  while (!haut.empty() && haut.back()->avec_le_suivant()) {
    // Inserting at the front keeps the order when several elements move down in turn.
    bas.insert(bas.begin(), haut.back());
    haut.pop_back();
  }
  // An empty side means no useful split: nothing fits, only a title would remain on top, or
  // everything fits already.
  if (haut.empty() || bas.empty()) return {};
  return {std::make_shared<CaseDEncadre>(std::move(haut), retraits_, habillage_, largeur_, designation_),
          std::make_shared<CaseDEncadre>(std::move(bas), retraits_, habillage_, largeur_, designation_)};
}

// --- The card ----------------------------------------------------------------------

Carte::Carte(std::shared_ptr<CaseDEncadre> case_d_encadre, domain::StyleDEncadre style, std::string sol)
    : case_(std::move(case_d_encadre)), style_(std::move(style)), sol_(std::move(sol)) {}

Taille Carte::envelopper(double largeur, double hauteur) {
  taille_ = case_->envelopper(largeur, hauteur);
  return taille_;
}

Elements Carte::couper(double largeur, double hauteur) {
  Elements pieces;
  for (const ElementPtr& piece : case_->couper(largeur, hauteur))
    pieces.push_back(std::make_shared<Carte>(std::static_pointer_cast<CaseDEncadre>(piece), style_, sol_));
  return pieces;
}

// Uses the size from the last `envelopper`. The shapes are stacked from back to front (shadow,
// card, then the box's content), so their order matters.
void Carte::dessiner(Canevas& canevas, double x, double y) {
  const double w = taille_.largeur;
  const double h = taille_.hauteur;
  // Capped at half of each side, so that opposite corners never overlap on a small card.
  const double r = std::min({style_.rayon_rendu(), w / 2.0, h / 2.0});
  const Couleur fond = domain::couleur_de(style_.fond);
  const Couleur trait = domain::couleur_de(style_.trait);
  if (style_.ombre_rendue(sol_)) {
    for (const CoucheDOmbre& couche : OMBRE_DE_CARTE) {
      Couleur ombre = COULEUR_D_OMBRE;
      ombre.opacite = couche.opacite;
      const double e = couche.etendue;
      // Shifted down as well as spread: for a spread of 2.4 the layer starts 3.0 below the card,
      // reaches 1.2 past each side and stops 1.8 under its top edge.
      canevas.rectangle_arrondi({x - e / 2.0, y - e - 0.6, w + e, h + e / 2.0}, r + e, {.fond = ombre, .trait = {}});
    }
  }
  const bool trait_visible = !memes_couleurs(style_.trait, style_.fond);
  const Rectangle forme{x, y, w, h};
  if (style_.forme == "carte" && trait_visible) {
    // The whole shape takes the stroke colour, then the fill covers all but the top 3 points,
    // which remain as the strip.
    canevas.rectangle_arrondi(forme, r, {.fond = trait, .trait = {}});
    canevas.rectangle_arrondi({x, y, w, std::max(0.0, h - LISERE_DE_CARTE)}, r, {.fond = fond, .trait = {}});
  } else if (style_.a_barre() && trait_visible) {
    canevas.rectangle_arrondi(forme, r, {.fond = trait, .trait = {}});
    canevas.sauver();
    // Clipping to the rounded shape lets a square-cornered fill give the bar a straight inner edge
    // while the outer corners stay round. The restore must come before the content is drawn, or
    // the clip would apply to it too.
    canevas.decouper(forme, r);
    canevas.rectangle({x + BARRE_D_ENCADRE, y, std::max(0.0, w - BARRE_D_ENCADRE), h}, {.fond = fond, .trait = {}});
    canevas.restaurer();
  } else {
    canevas.rectangle_arrondi(forme, r, {.fond = fond, .trait = {}});
    if (style_.forme == "cadre")
      canevas.rectangle_arrondi(forme, r, {.fond = {}, .trait = trait, .epaisseur = CADRE_DE_CASE});
  }
  case_->dessiner(canevas, x, y);
}

// --- A callout block -----------------------------------------------------------------

ElementPtr encadre(const domain::Encadre& bloc, const FeuilleDeStyles& feuille, const domain::Theme& theme,
                   std::optional<double> largeur, std::string_view sol) {
  const std::optional<domain::StyleDEncadre> style = theme.style_d_encadre(bloc.style, bloc.role);
  // Both styles are copies, so the changes below don't reach the style sheet.
  StyleDeParagraphe du_titre = feuille["encadre_titre"];
  StyleDeParagraphe du_texte = feuille["encadre"];
  du_titre.avec_le_suivant = true;
  if (style) {
    du_titre.couleur = domain::couleur_de(style->encre_du_titre(theme.texte));
    du_texte.couleur = domain::couleur_de(style->encre(theme.texte));
  }
  Elements contenu;
  if (!bloc.titre.empty()) contenu.push_back(std::make_shared<ElementParagraphe>(bloc.titre, du_titre));
  contenu.push_back(std::make_shared<ElementParagraphe>(bloc.texte, du_texte));

  const bool en_carte_forme = style && style->forme == "carte";
  // The card's top inset adds the strip's 3 points (14 in all), keeping the text 11 below the
  // strip.
  const RetraitsDeCase retraits = en_carte_forme ? RetraitsDeCase{11.0 + LISERE_DE_CARTE, 11.0, 13.0, 13.0}
                                                 : RetraitsDeCase{7.0, 7.0, 10.0, 10.0};
  const std::string designation =
      bloc.titre.empty() ? "un encadré (« " + extrait_pour_designer(bloc.texte) + " »)"
                         : "l'encadré « " + extrait_pour_designer(bloc.titre) + " »";
  const double w = largeur.value_or(largeur_utile(theme));

  // Rounded corners or a shadow need a card whatever the shape. The box inside gets an empty
  // paint, since the card does the painting.
  if (style && (en_carte_forme || style->rayon_rendu() > 0.0 || style->ombre_rendue(sol)))
    return std::make_shared<Carte>(std::make_shared<CaseDEncadre>(std::move(contenu), retraits, HabillageDeCase{}, w,
                                                                  designation),
                                   *style, std::string(sol));

  HabillageDeCase habillage;
  if (style) {
    habillage.fond = domain::couleur_de(style->fond);
    if (style->a_barre()) habillage.barre = domain::couleur_de(style->trait);
    if (style->forme == "cadre") habillage.cadre = domain::couleur_de(style->trait);
  } else {
    // Without a callout style, the theme's primary colour and its `encadres` setting decide the
    // paint; any value other than "cadre" or "plein" gives a tinted fill with a bar.
    const Couleur primaire = domain::couleur_de(theme.primaire);
    if (theme.encadres == "cadre") {
      habillage.cadre = primaire;
      habillage.fond = domain::teinte(primaire, domain::TEINTE_D_ENCADRE_DOUX);
    } else if (theme.encadres == "plein") {
      habillage.fond = primaire;
    } else {
      habillage.fond = domain::teinte(primaire, domain::TEINTE_D_ENCADRE);
      habillage.barre = primaire;
    }
  }
  return std::make_shared<CaseDEncadre>(std::move(contenu), retraits, std::move(habillage), w, designation);
}

}  // namespace orvalin::documents::adapters
