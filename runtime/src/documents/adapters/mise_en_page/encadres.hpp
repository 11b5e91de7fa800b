#pragma once
// Callouts as elements of the flow: a plain one-cell box (fill, bar on the
// left or frame) or a card that draws its own fill, rounded corners, soft
// shadow and stroke around the same box.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "documents/adapters/mise_en_page/element.hpp"
#include "documents/adapters/styles_de_paragraphe.hpp"
#include "documents/domain/composition.hpp"
#include "documents/domain/theme.hpp"

namespace orvalin::documents::adapters {

// Height of the stroke strip along the top of a card.
inline constexpr double LISERE_DE_CARTE = 3.0;
// Width of the bar on the left of a bar callout drawn as a card.
inline constexpr double BARRE_D_ENCADRE = 3.0;

// One layer of a card's shadow: how far it spreads beyond the card, and its opacity.
struct CoucheDOmbre {
  double etendue = 0.0;
  double opacite = 0.0;
};
// Drawn in this order, the widest and faintest first.
inline constexpr std::array<CoucheDOmbre, 3> OMBRE_DE_CARTE{{{2.4, 0.04}, {1.6, 0.06}, {0.8, 0.08}}};
// The shadow's colour, a dark slate.
inline const Couleur COULEUR_D_OMBRE{0.06, 0.09, 0.16, 1.0};

struct RetraitsDeCase {
  double haut = 0.0;
  double bas = 0.0;
  double gauche = 0.0;
  double droite = 0.0;
};

// How a box is painted under its content; an absent colour paints nothing.
struct HabillageDeCase {
  std::optional<Couleur> fond;
  std::optional<Couleur> barre;  // a 3 pt line along the left edge
  std::optional<Couleur> cadre;  // a 0.9 pt frame
};

// A callout's box: its paragraphs stacked inside the insets, the spaces
// between them kept. A box taller than the room splits between its
// paragraphs or inside one, each piece a whole box with its insets and paint;
// an element kept with the next (the title) never ends a piece.
class CaseDEncadre : public Element {
 public:
  // `largeur`: the box's own width; absent, the frame's. Never wider than the frame.
  CaseDEncadre(Elements contenu, RetraitsDeCase retraits, HabillageDeCase habillage, std::optional<double> largeur,
               std::string designation);

  Taille envelopper(double largeur, double hauteur) override;
  void dessiner(Canevas& canevas, double x, double y) override;
  Elements couper(double largeur, double hauteur) override;
  std::vector<Nature> natures() const override { return {Nature::tableau}; }
  std::string designation() const override { return designation_; }

  const Elements& contenu() const { return contenu_; }
  const RetraitsDeCase& retraits() const { return retraits_; }
  const HabillageDeCase& habillage() const { return habillage_; }

 private:
  double largeur_pour(double largeur) const;
  // The content's height once wrapped at the inner width, the spaces between elements included.
  double hauteur_du_contenu(double interieure);

  Elements contenu_;
  RetraitsDeCase retraits_;
  HabillageDeCase habillage_;
  std::optional<double> largeur_;
  std::string designation_;
  std::vector<double> hauteurs_;
  Taille taille_;
};

// A card around a callout's box (a box without paint of its own). `sol` is
// the colour of the page ground the card lies on ("#RRGGBB"), which decides
// whether it casts a shadow.
class Carte : public Element {
 public:
  Carte(std::shared_ptr<CaseDEncadre> case_, domain::StyleDEncadre style, std::string sol = std::string(domain::BLANC));

  Taille envelopper(double largeur, double hauteur) override;
  void dessiner(Canevas& canevas, double x, double y) override;
  // Each piece of the box's split, in a card of the same style and ground.
  Elements couper(double largeur, double hauteur) override;
  std::string designation() const override { return case_->designation(); }

  const domain::StyleDEncadre& style() const { return style_; }
  const std::string& sol() const { return sol_; }
  const CaseDEncadre& case_d_encadre() const { return *case_; }

 private:
  std::shared_ptr<CaseDEncadre> case_;
  domain::StyleDEncadre style_;
  std::string sol_;
  Taille taille_;
};

// A callout block drawn in the theme: its title (when it has one) above its
// text, in a box of `largeur` (absent: the theme's usable width), plain or as
// a card as the callout's style says.
ElementPtr encadre(const domain::Encadre& bloc, const FeuilleDeStyles& feuille, const domain::Theme& theme,
                   std::optional<double> largeur = std::nullopt, std::string_view sol = domain::BLANC);

}  // namespace orvalin::documents::adapters
