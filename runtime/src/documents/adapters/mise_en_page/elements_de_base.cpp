/*
 * Lays out and draws the basic elements of the page flow: blank space, groups kept together, lists
 * and the table of contents. Groups and lists share two helpers, one stacking elements downwards
 * while recording their heights, the other drawing from those heights, so an element must be laid
 * out before it is drawn. When the room is too small, a group or a list dissolves into its own
 * elements, which then go into the flow one by one, while a table of contents yields two frozen
 * copies of its composed blocks. Splitting builds new lists and pieces and leaves what the split
 * element shows unchanged.
 */
#include "documents/adapters/mise_en_page/elements_de_base.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/mesureur.hpp"

namespace orvalin::documents::adapters {

namespace {

// Slack in points when widths or heights are compared, so that rounding in sums of doubles neither
// triggers a new layout nor turns away content that exactly fills the room.
constexpr double TOLERANCE = 1e-6;
// Room given to an element measured for its own height, whatever the frame.
constexpr double SANS_LIMITE = 1e9;

// An unregistered face name falls back to Helvetica. Callers dereference the result without
// testing it, so HELVETICA.normale has to be registered before any layout.
std::shared_ptr<const FaceChargee> face_ou_helvetica(const std::string& nom) {
  auto face = face_enregistree(nom);
  return face ? face : face_enregistree(HELVETICA.normale);
}

// The heights of elements stacked at that width and the total, spaces
// between them included.
double empiler(const Elements& elements, double largeur, std::vector<double>& hauteurs) {
  // One height per element, in the same order, because the drawing pairs them by index. The space
  // above the first element and below the last is left out: the container reports those as its
  // own.
  hauteurs.assign(elements.size(), 0.0);
  double total = 0.0;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) total += espace_entre(*elements[i - 1], *elements[i]);
    hauteurs[i] = elements[i]->envelopper(largeur, SANS_LIMITE).hauteur;
    total += hauteurs[i];
  }
  return total;
}

// Draws elements stacked as `empiler` measured them, the first one's top at `haut`.
void dessiner_empiles(const Elements& elements, const std::vector<double>& hauteurs, Canevas& canevas, double x,
                      double haut) {
  // Goes down from the top, since y grows upwards: each element is drawn from its bottom edge,
  // hence the height is subtracted before the call. The spaces must be the ones `empiler` counted,
  // or the stack would not end at the container's bottom.
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) haut -= espace_entre(*elements[i - 1], *elements[i]);
    haut -= hauteurs[i];
    elements[i]->dessiner(canevas, x, haut);
  }
}

}  // namespace

// Adjoining spaces overlap instead of adding up: 12 pt below and 8 pt above leave 12 pt, not 20.
double espace_entre(const Element& avant, const Element& apres) {
  return std::max(avant.espace_apres(), apres.espace_avant());
}

// --- Spaces ------------------------------------------------------------------------

Taille Espace::envelopper(double largeur, double hauteur) {
  // Takes its nominal height or whatever is left, if less: 20 pt of space with 5 pt left takes 5,
  // and a negative remainder gives 0. A space therefore does not overflow a frame.
  return {largeur, std::clamp(hauteur, 0.0, hauteur_)};
}

// --- Keep-together groups ----------------------------------------------------------

GroupeTenu::GroupeTenu(Elements contenu) : contenu_(std::move(contenu)) {}

// Remeasures only when the width changed or nothing was measured yet; the heights kept here are
// the ones `dessiner` uses.
double GroupeTenu::hauteur_du_contenu(double largeur) {
  if (std::abs(largeur - largeur_) > TOLERANCE || hauteurs_.size() != contenu_.size()) {
    hauteur_ = empiler(contenu_, largeur, hauteurs_);
    largeur_ = largeur;
  }
  return hauteur_;
}

// The height left is ignored, so the result may exceed it; the caller compares the two and decides
// whether to split.
Taille GroupeTenu::envelopper(double largeur, double /*hauteur*/) {
  largeur_ = -1.0;  // the content may have been laid out elsewhere since
  return {largeur, hauteur_du_contenu(largeur)};
}

void GroupeTenu::dessiner(Canevas& canevas, double x, double y) {
  dessiner_empiles(contenu_, hauteurs_, canevas, x, y + hauteur_);
}

// The content is handed over whole and in order, preceded by a conditional break built with the
// group's full height and its space above. The pieces are then separate elements, so one that is
// itself divisible can still be split. An empty group has nothing to give.
Elements GroupeTenu::couper(double largeur, double /*hauteur*/) {
  if (contenu_.empty()) return {};
  Elements morceaux{std::make_shared<SautConditionnel>(hauteur_du_contenu(largeur) + espace_avant())};
  morceaux.insert(morceaux.end(), contenu_.begin(), contenu_.end());
  return morceaux;
}

// The outer spaces are those of the first and last elements, so a group spaces itself from its
// neighbours as its bare content would.
double GroupeTenu::espace_avant() const { return contenu_.empty() ? 0.0 : contenu_.front()->espace_avant(); }
double GroupeTenu::espace_apres() const { return contenu_.empty() ? 0.0 : contenu_.back()->espace_apres(); }

std::vector<Nature> natures_du_contenu(const Elements& contenu) {
  std::vector<Nature> toutes;
  for (const auto& e : contenu) {
    const auto n = e->natures();
    toutes.insert(toutes.end(), n.begin(), n.end());
  }
  return toutes;
}

std::vector<Nature> GroupeTenu::natures() const { return natures_du_contenu(contenu_); }

std::string GroupeTenu::designation() const {
  if (contenu_.empty()) return "un groupe vide";
  return "un groupe qui commence par " + contenu_.front()->designation();
}

// --- Lists -------------------------------------------------------------------------

namespace {

// One item of a list: its paragraph and, on its first piece, its marker.
class ArticleDeListe : public Element {
 public:
  // The marker takes the article's face when the style names none for it, and the article's size
  // in either case.
  ArticleDeListe(std::shared_ptr<Element> paragraphe, std::string marque, const StyleDeListe& style)
      : paragraphe_(std::move(paragraphe)),
        marque_(std::move(marque)),
        face_(style.face_de_la_marque.empty() ? style.article.face : style.face_de_la_marque),
        couleur_(style.couleur_de_la_marque),
        taille_(style.article.taille) {}

  Taille envelopper(double largeur, double hauteur) override {
    // The height is kept because the marker is placed from the top of the item, while drawing
    // receives only its bottom.
    hauteur_ = paragraphe_->envelopper(largeur, hauteur).hauteur;
    return {largeur, hauteur_};
  }

  void dessiner(Canevas& canevas, double x, double y) override {
    paragraphe_->dessiner(canevas, x, y);
    if (marque_.empty()) return;
    // On the first line's baseline, a size below its top, as the paragraph draws it.
    const auto face = face_ou_helvetica(face_);
    // With a height of 28 and a size of 10, the baseline lies 18 above the bottom, on the first
    // line however many lines follow.
    canevas.texte(x, y + hauteur_ - taille_, sur_la_face(marque_, face_), *face, taille_, couleur_);
  }

  Elements couper(double largeur, double hauteur) override {
    auto morceaux = paragraphe_->couper(largeur, hauteur);
    // Anything but exactly two pieces counts as a refusal. The marker goes to the first piece
    // only, and the list's closing space stays with the second, which copies `apres_` from this
    // item; the first piece has it cleared because the item continues after it.
    if (morceaux.size() != 2) return {};
    auto premier = std::make_shared<ArticleDeListe>(*this, morceaux[0], marque_);
    premier->apres_ = 0.0;
    return {premier, std::make_shared<ArticleDeListe>(*this, morceaux[1], std::string())};
  }

  double espace_avant() const override { return paragraphe_->espace_avant(); }
  double espace_apres() const override { return std::max(paragraphe_->espace_apres(), apres_); }
  std::vector<Nature> natures() const override { return {Nature::texte}; }

  // The list's own space below, carried by its last item.
  void espace_de_fin(double apres) { apres_ = apres; }
  std::string designation() const override {
    return "un élément de liste (" + paragraphe_->designation() + ")";
  }

  // Copies the model's style and closing space, then replaces the paragraph and marker. The copied
  // height is that of the whole item, so the piece must be laid out before it is drawn.
  ArticleDeListe(const ArticleDeListe& modele, ElementPtr paragraphe, std::string marque)
      : ArticleDeListe(modele) {
    paragraphe_ = std::move(paragraphe);
    marque_ = std::move(marque);
  }

 private:
  ArticleDeListe(const ArticleDeListe&) = default;

  ElementPtr paragraphe_;
  std::string marque_;
  std::string face_;
  Couleur couleur_;
  double taille_;
  double apres_ = 0.0;
  double hauteur_ = 0.0;
};

}  // namespace

Liste::Liste(const std::vector<std::string>& articles, StyleDeListe style, bool numerotee) : style_(std::move(style)) {
  StyleDeParagraphe du_texte = style_.article;
  // Only the text is indented by `retrait`; the marker is drawn at the item's left edge, in the
  // room this leaves.
  du_texte.retrait_gauche += style_.retrait;
  for (std::size_t i = 0; i < articles.size(); ++i) {
    // Numbers are fixed as text here, counted from 1, so items keep theirs after the list is split
    // over several pages.
    std::string marque = numerotee ? std::to_string(i + 1) + "." : "\u2022";
    articles_.push_back(std::make_shared<ArticleDeListe>(std::make_shared<ElementParagraphe>(articles[i], du_texte),
                                                         std::move(marque), style_));
  }
  // The last item carries the space below the list, so it survives a split that dissolves the
  // list. The cast holds because the loop above adds nothing but ArticleDeListe.
  if (!articles_.empty()) static_cast<ArticleDeListe&>(*articles_.back()).espace_de_fin(style_.apres);
}

double Liste::espace_avant() const { return articles_.empty() ? 0.0 : articles_.front()->espace_avant(); }
double Liste::espace_apres() const { return articles_.empty() ? style_.apres : articles_.back()->espace_apres(); }

Taille Liste::envelopper(double largeur, double /*hauteur*/) {
  hauteur_ = empiler(articles_, largeur, hauteurs_);
  return {largeur, hauteur_};
}

void Liste::dessiner(Canevas& canevas, double x, double y) {
  dessiner_empiles(articles_, hauteurs_, canevas, x, y + hauteur_);
}

// Returns the items themselves, not two shorter lists: with five items and a first one that must
// be cut, six elements come out. If the first item can neither fit nor be cut, the empty result
// leaves the list undivided.
Elements Liste::couper(double largeur, double hauteur) {
  if (articles_.empty()) return {};
  // The first item must start here: whole, or its first lines.
  Elements premiers;
  if (articles_.front()->envelopper(largeur, hauteur).hauteur <= hauteur + TOLERANCE)
    premiers = {articles_.front()};
  else
    premiers = articles_.front()->couper(largeur, hauteur);
  if (premiers.empty()) return {};
  Elements morceaux = std::move(premiers);
  morceaux.insert(morceaux.end(), articles_.begin() + 1, articles_.end());
  return morceaux;
}

std::string Liste::designation() const {
  if (articles_.empty()) return "une liste vide";
  return "une liste (" + articles_.front()->designation() + ")";
}

// --- Table of contents -------------------------------------------------------------

Sommaire::Sommaire(std::string titre, StylesDuSommaire styles)
    : titre_(std::move(titre)), styles_(std::move(styles)) {}

void Sommaire::composer(double largeur) {
  // A frozen piece has blocks but no entries, so composing it again would empty it; it keeps its
  // blocks and width whatever width is asked.
  if (fige_ || std::abs(largeur - largeur_) <= TOLERANCE) return;
  largeur_ = largeur;
  blocs_.clear();
  if (!titre_.empty()) {
    Bloc titre{paragraphe(titre_, styles_.titre, largeur), {}, 0.0, 0.0};
    titre.hauteur = titre.texte.hauteur() + styles_.titre.apres;
    blocs_.push_back(std::move(titre));
  }
  const Mesureur mesureur;
  for (const auto& entree : entrees_) {
    // Levels count from 0 here: 0 takes `niveau_1` and any other level takes `niveau_2`.
    const StyleDeParagraphe& style = entree.niveau == 0 ? styles_.niveau_1 : styles_.niveau_2;
    const auto face = face_ou_helvetica(style.face);
    // Room kept on the right for a page number of three digits and its leader.
    const double reserve = mesureur.largeur(*face, "999", style.taille) + 12.0;
    // In a width of 400 with "999" measuring 18, the text wraps at 370. The lower bound of 1 keeps
    // the wrapping width positive in a very narrow frame. Without a title, the first entry gets no
    // space above.
    Bloc bloc{paragraphe(entree.texte, style, std::max(largeur - reserve, 1.0), mesureur), std::to_string(entree.page),
              blocs_.empty() ? 0.0 : style.avant, 0.0};
    bloc.texte.largeur = largeur - reserve;
    bloc.hauteur = bloc.avant + bloc.texte.hauteur() + ESPACE_SOUS_UNE_ENTREE;
    blocs_.push_back(std::move(bloc));
  }
}

Taille Sommaire::envelopper(double largeur, double /*hauteur*/) {
  composer(largeur);
  double total = 0.0;
  for (const auto& b : blocs_) total += b.hauteur;
  return {largeur, total};
}

void Sommaire::dessiner(Canevas& canevas, double x, double y) {
  double haut = y + envelopper(largeur_, 0.0).hauteur;
  const Mesureur mesureur;
  for (const auto& bloc : blocs_) {
    haut -= bloc.avant;
    adapters::dessiner(canevas, bloc.texte, x, haut);
    // The title block has no page text, so it gets neither number nor leader.
    if (!bloc.page.empty() && !bloc.texte.lignes.empty()) {
      const StyleDeParagraphe& s = bloc.texte.style;
      const auto face = face_ou_helvetica(s.face);
      // The number sits on the entry's last line: with two lines, a line spacing of 14 and a size
      // of 11, its baseline is 25 below the top of the text.
      const double base = haut - static_cast<double>(bloc.texte.lignes.size() - 1) * s.interligne - s.taille;
      const double numero = mesureur.largeur(*face, bloc.page, s.taille);
      canevas.texte(x + largeur_ - numero, base, bloc.page, *face, s.taille, s.couleur);
      // The leader: dots on a fixed pitch from the text's end to the number.
      const double debut = x + s.retrait_gauche + (bloc.texte.lignes.size() == 1 ? s.retrait_premiere_ligne : 0.0) +
                           bloc.texte.lignes.back().largeur + 3.0;
      const double fin = x + largeur_ - numero - 3.0;
      const double pas = mesureur.largeur(*face, " .", s.taille);
      if (pas > 0.0 && fin > debut) {
        // Whole dots only, set back from the number so that the leftover falls beside the text: a
        // gap of 100 with a pitch of 6 gives 16 dots starting 96 before the end.
        const auto points = static_cast<std::size_t>(std::floor((fin - debut) / pas));
        std::string pointille;
        for (std::size_t i = 0; i < points; ++i) pointille += " .";
        canevas.texte(fin - static_cast<double>(points) * pas, base, pointille, *face, s.taille, s.couleur);
      }
    }
    // `avant` was already taken off before the text, and a block's height includes it.
    haut -= bloc.hauteur - bloc.avant;
  }
}

Elements Sommaire::couper(double largeur, double hauteur) {
  composer(largeur);
  std::size_t tiennent = 0;
  double pris = 0.0;
  while (tiennent < blocs_.size() && pris + blocs_[tiennent].hauteur <= hauteur + TOLERANCE)
    pris += blocs_[tiennent++].hauteur;
  // The title never stays alone at the foot of a page.
  const std::size_t minimum = titre_.empty() ? 1 : 2;
  // Refuses when too little fits, a title needing at least one entry with it, and also when
  // everything fits, since the second piece would be empty.
  if (tiennent < minimum || tiennent >= blocs_.size()) return {};
  auto morceau = [&](std::size_t debut, std::size_t fin, bool avec_titre) {
    auto m = std::make_shared<Sommaire>(avec_titre ? titre_ : std::string(), styles_);
    // Freezing keeps the copied blocks from being recomposed. A piece can be split again, and one
    // without a title then needs only a single entry.
    m->fige_ = true;
    m->largeur_ = largeur;
    m->blocs_.assign(blocs_.begin() + static_cast<std::ptrdiff_t>(debut),
                     blocs_.begin() + static_cast<std::ptrdiff_t>(fin));
    return m;
  };
  auto premier = morceau(0, tiennent, !titre_.empty());
  auto second = morceau(tiennent, blocs_.size(), false);
  // The rest starts at the top of a frame: no space above its first entry.
  second->blocs_.front().hauteur -= second->blocs_.front().avant;
  // Height and space above change together, because drawing takes them off separately and their
  // sum must match the height announced.
  second->blocs_.front().avant = 0.0;
  return {premier, second};
}

}  // namespace orvalin::documents::adapters
