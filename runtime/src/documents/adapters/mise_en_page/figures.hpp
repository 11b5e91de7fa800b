#pragma once
// The figures of a PDF document's flow, each drawn with its caption: a photo
// that shrinks (never under FIGURE_MIN) to finish a page rather than leave its
// foot empty; a chart, Gantt plan or timeline drawn by code that shrinks to
// fit one page, its title above and its short reading below; a diagram or an
// SVG drawing rendered by the headless browser, placed at its render's scale;
// an image placed at fixed page coordinates, which takes no room in the flow.
//
// Each figure keeps what its last measure made (size, drawing) for its own
// drawing: it belongs to one render.

#include <array>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "commun/commun.hpp"
#include "documents/adapters/dessin_vectoriel.hpp"
#include "documents/adapters/image_reduite.hpp"
#include "documents/adapters/mise_en_page/element.hpp"
#include "documents/adapters/mise_en_page/legende_de_titre.hpp"
#include "documents/adapters/schemas.hpp"
#include "documents/adapters/styles_de_paragraphe.hpp"
#include "documents/domain/composition.hpp"
#include "documents/domain/theme.hpp"

namespace orvalin::documents::adapters {

// Gap between a photo and its caption, and the slack under a photo figure.
inline constexpr double SOUS_LA_PHOTO = 5.0;
inline constexpr double PIED_DE_PHOTO = 2.0;
// Gap between a drawn figure and its title above or its reading below.
inline constexpr double ECART_DU_TITRE = 3.0;
// In a dashboard, a drawn figure and its caption take at most this share of the usable height.
inline constexpr double HAUTEUR_SERREE = 0.36;
// What a wanted height leaves to the axes and labels around a chart's plot.
inline constexpr double AUTOUR_DU_TRACE = 46.0;
// A photo with a requested width is at most this share of the usable height.
inline constexpr double PART_DE_PHOTO_A_LARGEUR_DONNEE = 0.9;

// The caption paragraph of a photo: the "Figure N" before " — " in bold, the
// whole caption in the style `legende` without it; none for an empty caption.
std::optional<std::string> texte_de_legende(const std::string& legende);

// The reading under a drawn figure: the comment's non-empty lines, trimmed,
// one a line; empty for a blank comment.
std::string lecture_de_figure(const std::string& commentaire);

class FigurePhoto : public Element {
 public:
  // Raises the image errors when the file cannot be used.
  static commun::Resultat<std::shared_ptr<FigurePhoto>> de(const domain::Image& image, const std::string& legende,
                                                           const domain::Theme& theme);

  Taille envelopper(double largeur, double hauteur) override;
  void dessiner(Canevas& canevas, double x, double y) override;
  std::vector<Nature> natures() const override { return {Nature::figure}; }
  std::string designation() const override;

  // The photo's size for a width and a height cap, before any shrinking for the page.
  Taille taille_pour(double largeur, double plafond) const;
  const ImageReduite& image() const { return image_; }
  // The photo's size at the last measure.
  Taille photo() const { return photo_; }

 private:
  FigurePhoto(ImageReduite image, std::optional<double> largeur_voulue, std::string alignement, bool pleine_largeur);

  ImageReduite image_;
  std::optional<double> largeur_voulue_;  // points
  std::string alignement_;
  bool pleine_largeur_;
  StyleDeParagraphe style_de_legende_;
  std::string legende_brute_;
  std::string texte_de_legende_;
  std::optional<ParagrapheCompose> legende_;
  double largeur_ = 0.0;
  Taille photo_;
};

class ImagePosee : public Element {
 public:
  // Raises the image errors when the file cannot be used; the anchor is
  // (left, top, width) in centimetres from the page's top left corner.
  static commun::Resultat<std::shared_ptr<ImagePosee>> de(const domain::Image& image);

  Taille envelopper(double, double) override { return {}; }
  // Draws at its anchor on the current page, whatever (x, y) the flow gives.
  void dessiner(Canevas& canevas, double x, double y) override;
  std::string designation() const override { return "une image posée"; }

  // Its frame on a page of that height.
  Rectangle cadre(double hauteur_de_page) const;

 private:
  ImagePosee(ImageReduite image, std::array<double, 3> ancre) : image_(std::move(image)), ancre_(ancre) {}
  ImageReduite image_;
  std::array<double, 3> ancre_;
};

// A diagram or a drawing: the browser's render at the scale it allows for the
// width (never enlarged past its ceiling), centred, its caption below. A
// failed render leaves the caption alone, logged.
class FigureRendue : public Element {
 public:
  using Rendue = std::variant<domain::Schema, domain::Dessin>;
  FigureRendue(Rendue figure, const std::string& legende, const domain::Theme& theme);

  Taille envelopper(double largeur, double hauteur) override;
  void dessiner(Canevas& canevas, double x, double y) override;
  std::vector<Nature> natures() const override { return {Nature::figure}; }
  std::string designation() const override;

  // The render of the last measure and the size it is placed at, points.
  const RenduDeSchema& rendu() const { return rendu_; }
  Taille image() const { return image_; }
  // The title above the image and the reading below it, as last laid out.
  const std::optional<ParagrapheCompose>& titre_de_la_figure() const { return titre_; }
  const std::optional<ParagrapheCompose>& lecture_de_la_figure() const { return lecture_composee_; }

 private:
  // Lays the title and the reading out in a band of that width.
  void autour(double bande);

  Rendue figure_;
  domain::Theme theme_;
  std::string legende_brute_;
  std::string texte_de_legende_;
  std::string lecture_;
  StyleDeParagraphe style_du_titre_;
  StyleDeParagraphe style_de_lecture_;
  std::optional<ParagrapheCompose> titre_;
  std::optional<ParagrapheCompose> lecture_composee_;
  double au_dessus_ = 0.0;
  double au_dessous_ = 0.0;
  RenduDeSchema rendu_;
  double largeur_ = 0.0;
  Taille image_;
};

class FigureDessinee : public Element {
 public:
  FigureDessinee(domain::Dessinee figure, const std::string& legende, const domain::Theme& theme, bool serree);

  Taille envelopper(double largeur, double hauteur) override;
  void dessiner(Canevas& canevas, double x, double y) override;
  std::vector<Nature> natures() const override { return {Nature::figure}; }
  std::string designation() const override;

  // A total height wanted by the flow when the figure stands beside text.
  void vouloir_la_hauteur(double hauteur) { hauteur_voulue_ = hauteur; }
  // The drawing of the last measure and the scale it is painted at.
  const DessinVectoriel& dessin() const { return dessin_; }
  double echelle() const { return echelle_; }

 private:
  void autour(double largeur);

  domain::Dessinee figure_;
  domain::Theme theme_;
  bool serree_;
  std::string legende_;
  std::string titre_;
  std::string lecture_;
  StyleDeParagraphe style_du_titre_;
  StyleDeParagraphe style_de_lecture_;
  std::optional<double> hauteur_voulue_;
  bool mesuree_ = false;
  DessinVectoriel dessin_;
  double echelle_ = 1.0;
  double gauche_ = 0.0;
  std::optional<ParagrapheCompose> titre_compose_;
  std::optional<ParagrapheCompose> lecture_composee_;
  std::optional<LegendeDeTitre> series_;  // a chart's series legend, on the title's line
  double au_dessus_ = 0.0;
  double au_dessous_ = 0.0;
};

}  // namespace orvalin::documents::adapters
