/*
 * Lays out and paints photos, images placed on the page, browser-rendered figures and figures
 * drawn by code. The flow figures prepare their styles and texts when built; the layout then
 * composes the texts, settles the sizes for the given width and stores both, and the painting
 * reads them back, so layout must precede drawing. Heights grow upwards: a figure is painted from
 * its bottom edge, its parts stacked from there. A photo has its caption below, while the other
 * flow figures have a title above and a reading below. A placed image takes its position from the
 * page instead of the flow.
 */
#include "documents/adapters/mise_en_page/figures.hpp"

#include <algorithm>
#include <utility>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/graphiques.hpp"
#include "documents/adapters/plannings.hpp"
#include "documents/adapters/mise_en_page/paragraphe.hpp"
#include "documents/domain/couleurs.hpp"
#include "documents/domain/design.hpp"
#include "documents/domain/donnees_affichees.hpp"

namespace orvalin::documents::adapters {

namespace d = domain;

namespace {

constexpr std::string_view TIRET = " \u2014 ";
// The size of a figure title's small runs, in title sizes.
constexpr double PETIT_DU_TITRE = 0.86;

// Any value other than "left" and "right" centres, the empty one included.
Alignement alignement_de(std::string_view alignement) {
  if (alignement == "left") return Alignement::gauche;
  if (alignement == "right") return Alignement::droite;
  return Alignement::centre;
}

// An empty text gives no paragraph at all, so callers can leave out its height and also the gap
// that would go with it.
std::optional<ParagrapheCompose> compose(const std::string& texte, const StyleDeParagraphe& style, double largeur) {
  if (texte.empty()) return std::nullopt;
  return paragraphe(texte, style, largeur);
}

double hauteur_de(const std::optional<ParagrapheCompose>& p) { return p ? p->hauteur() : 0.0; }

}  // namespace

// Puts what precedes the first spaced dash in bold: "Ventes — par région" becomes "**Ventes** —
// par région". A caption without that dash is returned as it is, and a blank one gives nothing.
std::optional<std::string> texte_de_legende(const std::string& legende) {
  if (d::sans_blancs_autour(legende).empty()) return std::nullopt;
  const auto tiret = legende.find(TIRET);
  if (tiret == std::string::npos) return legende;
  return "**" + legende.substr(0, tiret) + "**" + legende.substr(tiret);
}

// Trims each line of the comment and drops the blank ones, keeping the other breaks: " a \n\n b"
// becomes "a\nb".
std::string lecture_de_figure(const std::string& commentaire) {
  std::string lecture;
  std::string_view reste = commentaire;
  while (!reste.empty()) {
    const auto fin = reste.find('\n');
    const auto ligne = d::sans_blancs_autour(reste.substr(0, fin));
    // The last line has no break after it: the rest must then be emptied explicitly, since npos +
    // 1 wraps to 0 and the loop would read the same line forever.
    reste = fin == std::string_view::npos ? std::string_view{} : reste.substr(fin + 1);
    if (ligne.empty()) continue;
    if (!lecture.empty()) lecture += '\n';
    lecture += ligne;
  }
  return lecture;
}

// --- The photo -------------------------------------------------------------------------

commun::Resultat<std::shared_ptr<FigurePhoto>> FigurePhoto::de(const d::Image& image, const std::string& legende,
                                                               const d::Theme& theme) {
  const bool pleine_largeur = theme.photos == "pleine_largeur";
  // An unusable image file ends the call here with its error, before any figure is built.
  auto reduite = ESSAYER(image_reduite(image.chemin, pleine_largeur));
  std::optional<double> voulue;
  // A missing, zero or negative width leaves the size to be worked out from the image and the
  // frame.
  if (image.largeur_cm && *image.largeur_cm > 0.0) voulue = *image.largeur_cm * CM;
  auto figure =
      std::shared_ptr<FigurePhoto>(new FigurePhoto(std::move(reduite), voulue, image.alignement, pleine_largeur));
  figure->style_de_legende_ = styles_de(theme)["legende"];
  // The caption follows the photo to a side only when one is asked for; otherwise the caption
  // style keeps its own alignment.
  if (image.alignement == "left" || image.alignement == "right")
    figure->style_de_legende_.alignement = alignement_de(image.alignement);
  figure->legende_brute_ = legende;
  figure->texte_de_legende_ = texte_de_legende(legende).value_or("");
  return figure;
}

FigurePhoto::FigurePhoto(ImageReduite image, std::optional<double> largeur_voulue, std::string alignement,
                         bool pleine_largeur)
    : image_(std::move(image)),
      largeur_voulue_(largeur_voulue),
      alignement_(std::move(alignement)),
      pleine_largeur_(pleine_largeur) {}

// Gives the photo's size in points with its proportions kept, for a frame width and a height cap.
// An asked width comes first, then the theme's full width, then the automatic size.
Taille FigurePhoto::taille_pour(double largeur, double plafond) const {
  // At least 1, as both sizes serve as divisors below.
  const double w = std::max(1, image_.largeur_d_origine);
  const double h = std::max(1, image_.hauteur_d_origine);
  if (largeur_voulue_) {
    // The cap is turned into a width through the proportions: for an 800 × 1600 image, 300 pt
    // asked and a cap of 400 pt, the width is 200 pt and the height 400.
    const double l = std::max(0.0, std::min({*largeur_voulue_, largeur, plafond * w / h}));
    return {l, l * h / w};
  }
  // The height follows from the frame's width alone here; the cap plays no part.
  if (pleine_largeur_) return {largeur, largeur * h / w};
  const double part = d::en_paysage(w, h) ? 1.0 : 0.9;
  // A pixel never takes more than 0.48 pt, which is 150 pixels to the inch, so small images are
  // not blown up. A 1500 × 1000 landscape image in a 450 pt frame gets 0.3, thus 450 × 300 pt, if
  // the cap allows 300.
  const double echelle = std::max(0.0, std::min({72.0 / 150.0, largeur * part / w, plafond / h}));
  return {w * echelle, h * echelle};
}

Taille FigurePhoto::envelopper(double largeur, double hauteur) {
  largeur_ = largeur;
  // The caption is composed first, because its height is taken from the room left to the photo.
  legende_ = compose(texte_de_legende_, style_de_legende_, largeur);
  const double place_de_legende = legende_ ? legende_->hauteur() + SOUS_LA_PHOTO : 0.0;
  const double plafond = largeur_voulue_ ? PART_DE_PHOTO_A_LARGEUR_DONNEE * hauteur_utile()
                                         : d::hauteur_max_cm(image_.largeur_d_origine, image_.hauteur_d_origine) * CM;
  photo_ = taille_pour(largeur, plafond);
  // The photo is reduced to fit the height on offer only if at least FIGURE_MIN remains beside the
  // caption; otherwise it keeps its size, and the height returned exceeds the offer.
  if (photo_.hauteur + place_de_legende + PIED_DE_PHOTO > hauteur && hauteur - place_de_legende >= FIGURE_MIN)
    photo_ = taille_pour(largeur, hauteur - place_de_legende - PIED_DE_PHOTO);
  return {largeur, photo_.hauteur + place_de_legende + PIED_DE_PHOTO};
}

void FigurePhoto::dessiner(Canevas& canevas, double x, double y) {
  const double place_de_legende = legende_ ? legende_->hauteur() + SOUS_LA_PHOTO : 0.0;
  // Rebuilds the top of the box from the same sum as the layout; the two must change together. The
  // photo hangs from that top, and PIED_DE_PHOTO stays blank at the bottom.
  const double haut = y + photo_.hauteur + place_de_legende + PIED_DE_PHOTO;
  double gauche = x + (largeur_ - photo_.largeur) / 2.0;
  if (alignement_ == "left") gauche = x;
  if (alignement_ == "right") gauche = x + largeur_ - photo_.largeur;
  if (photo_.largeur > 0.0 && photo_.hauteur > 0.0)
    (void)dessiner_l_image(canevas, image_, {gauche, haut - photo_.hauteur, photo_.largeur, photo_.hauteur});
  if (legende_) adapters::dessiner(canevas, *legende_, x, haut - photo_.hauteur - SOUS_LA_PHOTO);
}

std::string FigurePhoto::designation() const {
  if (texte_de_legende_.empty()) return "une photo";
  // The raw caption is quoted, since the composed one carries bold markers.
  return "la photo (« " + extrait_pour_designer(legende_brute_) + " »)";
}

// --- The placed image ---------------------------------------------------------------------

commun::Resultat<std::shared_ptr<ImagePosee>> ImagePosee::de(const d::Image& image) {
  auto reduite = ESSAYER(image_reduite(image.chemin));
  // Without an anchor the width is zero, and the drawing then skips the image.
  return std::shared_ptr<ImagePosee>(new ImagePosee(std::move(reduite), image.ancre.value_or(std::array{0.0, 0.0, 0.0})));
}

Rectangle ImagePosee::cadre(double hauteur_de_la_page) const {
  const auto [gauche, haut, largeur] = ancre_;
  const double l = largeur * CM;
  const double h = l * image_.hauteur_d_origine / std::max(1, image_.largeur_d_origine);
  // The anchor counts down from the page's top while the canvas counts up from the bottom: on an
  // 842 pt page, an offset of 60 pt and a height of 100 pt put the lower edge at 682.
  return {gauche * CM, hauteur_de_la_page - haut * CM - h, l, h};
}

void ImagePosee::dessiner(Canevas& canevas, double, double) {
  const auto r = cadre(canevas.hauteur());
  if (r.largeur > 0.0 && r.hauteur > 0.0) (void)dessiner_l_image(canevas, image_, r);
}

// --- The browser's figure ------------------------------------------------------------------

FigureRendue::FigureRendue(Rendue figure, const std::string& legende, const d::Theme& theme)
    : figure_(std::move(figure)), theme_(theme), legende_brute_(legende) {
  // Titled above and read below, as the drawn figures are.
  const auto styles = styles_de(theme);
  style_du_titre_ = styles["titre_figure"];
  style_de_lecture_ = styles["lecture_figure"];
  texte_de_legende_ = texte_de_legende(legende).value_or("");
  lecture_ = std::visit([](const auto& f) { return lecture_de_figure(f.commentaire); }, figure_);
}

// Composes the title and the reading for a band of that width and stores the height each takes
// with its gap. It must run again whenever the band changes, since the lines then wrap
// differently.
void FigureRendue::autour(double bande) {
  titre_ = compose(texte_de_legende_, style_du_titre_, bande);
  lecture_composee_ = compose(lecture_, style_de_lecture_, bande);
  au_dessus_ = titre_ ? hauteur_de(titre_) + ECART_DU_TITRE : 0.0;
  au_dessous_ = lecture_composee_ ? hauteur_de(lecture_composee_) + ECART_DU_TITRE : 0.0;
}

Taille FigureRendue::envelopper(double largeur, double) {
  largeur_ = largeur;
  // Read before the render is replaced: a figure laid out several times logs its failure only the
  // first time.
  const bool deja_rendue = rendu_.png || !rendu_.erreur.empty();
  rendu_ = rendu_de_la_figure(figure_, theme_, largeur, {.faces = faces_du_schema(theme_.police_corps)});
  if (!rendu_.png) {
    if (!deja_rendue)
      commun::journal("orvalin.documents")->warn("{} non rendu : {}", designation(), rendu_.erreur);
    // Without an image the texts remain, in the half-width band that the drawing also finds from a
    // zero image size.
    image_ = {};
    autour(largeur / 2.0);
    return {largeur, au_dessus_ + au_dessous_};
  }
  // The title and the reading start at the image's left edge, or at the left
  // of a centred half-width band under a narrow image.
  auto [l, h] = rendu_.taille_pt(largeur);
  autour(std::max(l, largeur / 2.0));
  const double place = hauteur_utile() - 2.0 * PADDING_DU_CADRE - au_dessus_ - au_dessous_ - BLANC_AVANT_UNE_FIGURE;
  if (h > place && place > 0.0) {
    // Width and height shrink together: 450 × 900 pt with 600 pt of room becomes 300 × 600. The
    // band may narrow with the image, so the texts are composed again.
    l *= place / h;
    h = place;
    autour(std::max(l, largeur / 2.0));
  }
  image_ = {l, h};
  return {largeur, h + au_dessus_ + au_dessous_};
}

void FigureRendue::dessiner(Canevas& canevas, double x, double y) {
  const double bas_de_l_image = y + au_dessous_;
  const double haut_de_l_image = bas_de_l_image + image_.hauteur;
  if (rendu_.png && image_.largeur > 0.0 && image_.hauteur > 0.0) {
    const Rectangle cadre{x + (largeur_ - image_.largeur) / 2.0, bas_de_l_image, image_.largeur, image_.hauteur};
    if (auto r = canevas.image_png(*rendu_.png, cadre); !r)
      commun::journal("orvalin.documents")->warn("{} non dessiné : {}", designation(), r.erreur().message);
  }
  // Finds the layout's band again: in a 450 pt frame, a 300 pt image puts the texts at 75 pt from
  // the left, and a 100 pt image at 112.5, the edge of the 225 pt band.
  const double gauche = x + (largeur_ - std::max(image_.largeur, largeur_ / 2.0)) / 2.0;
  if (titre_) adapters::dessiner(canevas, *titre_, gauche, haut_de_l_image + au_dessus_);
  if (lecture_composee_) adapters::dessiner(canevas, *lecture_composee_, gauche, bas_de_l_image - ECART_DU_TITRE);
}

std::string FigureRendue::designation() const {
  const std::string_view nature = std::holds_alternative<d::Schema>(figure_) ? "le schéma" : "le dessin";
  if (texte_de_legende_.empty()) return std::string(nature);
  return std::string(nature) + " (« " + extrait_pour_designer(legende_brute_) + " »)";
}

// --- The drawn figure ---------------------------------------------------------------------

FigureDessinee::FigureDessinee(d::Dessinee figure, const std::string& legende, const d::Theme& theme, bool serree)
    : figure_(std::move(figure)), theme_(theme), serree_(serree) {
  const auto styles = styles_de(theme);
  style_du_titre_ = styles["titre_figure"];
  style_de_lecture_ = styles["lecture_figure"];
  legende_ = legende;
  titre_ = texte_de_legende(legende).value_or("");
  // Only a chart brings a reading and a key of its series; the other drawn figures leave both
  // empty.
  if (const auto* graphique = std::get_if<d::Graphique>(&figure_)) {
    lecture_ = lecture_de_figure(graphique->commentaire);
    if (auto series = legende_des_series(*graphique, theme); !series.empty())
      series_.emplace(std::move(series), polices_de(theme.police_corps).normale,
                      PETIT_DU_TITRE * style_du_titre_.taille, d::couleur_de(theme.texte));
  }
}

void FigureDessinee::autour(double largeur) {
  titre_compose_ = compose(titre_, style_du_titre_, largeur);
  lecture_composee_ = compose(lecture_, style_de_lecture_, largeur);
  // The key is placed in relation to the composed title, so the title has to be composed first;
  // the height returned is added to the title's.
  const double sous_le_titre = series_ ? series_->placer(titre_compose_, style_du_titre_, largeur) : 0.0;
  au_dessus_ = titre_compose_ || series_ ? hauteur_de(titre_compose_) + sous_le_titre + ECART_DU_TITRE : 0.0;
  au_dessous_ = lecture_composee_ ? hauteur_de(lecture_composee_) + ECART_DU_TITRE : 0.0;
}

Taille FigureDessinee::envelopper(double largeur, double) {
  OptionsDuDessin options;
  // The key stands either with the title or inside the drawing, never in both.
  options.legende_dans_le_dessin = !series_;
  if (hauteur_voulue_) {
    // The texts are composed at the full width to estimate what they take from the wanted height:
    // 300 pt with 40 above and 20 below leaves 240, less AUTOUR_DU_TRACE. They are composed again
    // once the drawing's real width is known.
    autour(largeur);
    options.plafond_du_trace = *hauteur_voulue_ - au_dessus_ - au_dessous_ - AUTOUR_DU_TRACE;
  }
  std::optional<std::string_view> choix;
  if (const auto* graphique = std::get_if<d::Graphique>(&figure_)) choix = graphique->largeur;
  const double part = d::part_de_la_largeur(choix);
  dessin_ = dessin_de_la_figure(figure_, largeur * part, theme_, polices_de(theme_.police_corps).normale, options);
  echelle_ = dessin_.largeur > largeur && dessin_.largeur > 0.0 ? largeur / dessin_.largeur : 1.0;
  autour(dessin_.largeur * echelle_);
  const double utile = hauteur_utile();
  double place = utile - 2.0 * PADDING_DU_CADRE - au_dessus_ - au_dessous_ - BLANC_AVANT_UNE_FIGURE;
  // A tight figure is held to a share of the usable height, texts included, when that is less than
  // the room on the page.
  if (serree_) place = std::min(place, HAUTEUR_SERREE * utile - au_dessus_ - au_dessous_);
  if (dessin_.hauteur * echelle_ > place && place > 0.0 && dessin_.hauteur > 0.0) {
    // This replaces the earlier scale instead of multiplying it, because it divides by the
    // unscaled height: 500 pt in 400 pt of room gives 0.8.
    echelle_ = place / dessin_.hauteur;
    autour(dessin_.largeur * echelle_);
  }
  // Taken after the last change of scale; the drawing, title, key and reading all start at this
  // edge.
  gauche_ = (largeur - dessin_.largeur * echelle_) / 2.0;
  mesuree_ = true;
  return {largeur, dessin_.hauteur * echelle_ + au_dessus_ + au_dessous_};
}

void FigureDessinee::dessiner(Canevas& canevas, double x, double y) {
  // Before a first layout there is no drawing or scale to paint with.
  if (!mesuree_) return;
  const double bas_du_dessin = y + au_dessous_;
  const double haut_du_dessin = bas_du_dessin + dessin_.hauteur * echelle_;
  peindre_le_dessin(dessin_, canevas, x + gauche_, bas_du_dessin, echelle_);
  if (titre_compose_) adapters::dessiner(canevas, *titre_compose_, x + gauche_, haut_du_dessin + au_dessus_);
  // The key shares the title's origin, as it was placed relative to the title during layout.
  if (series_) series_->dessiner(canevas, x + gauche_, haut_du_dessin + au_dessus_);
  if (lecture_composee_) adapters::dessiner(canevas, *lecture_composee_, x + gauche_, bas_du_dessin - ECART_DU_TITRE);
}

std::string FigureDessinee::designation() const {
  if (titre_.empty()) return "une figure dessinée";
  return "la figure (« " + extrait_pour_designer(legende_) + " »)";
}

}  // namespace orvalin::documents::adapters
