/*
 * Chooses what becomes of a group of elements that should stay on one page but does not fit.
 * Splitting tries a series of tests on the content and the height left, from keeping a heading
 * with the start of its text to cutting a table in two, and an empty answer sends the group whole
 * to the next page. Freed elements are wrapped in relays that change one answer and forward the
 * rest, so tests on an element's type must look beneath them. Measuring records the heights that
 * drawing then uses to stack the content.
 */
#include "documents/adapters/mise_en_page/tenu.hpp"

#include <algorithm>
#include <utility>

#include "documents/adapters/mise_en_page/elements_de_base.hpp"
#include "documents/adapters/mise_en_page/paragraphe.hpp"
#include "documents/adapters/mise_en_page/tableau.hpp"
#include "documents/adapters/mise_en_page/tableau_de_donnees.hpp"

namespace orvalin::documents::adapters {

namespace {

// Absorbs rounding in sums of heights, so content that exactly fills the space still counts as
// fitting.
constexpr double TOLERANCE = 1e-6;
// Any height: a group's elements are measured whole.
constexpr double SANS_LIMITE = 1e9;

// Changes no behaviour: its type is itself the mark, which porte_tenu_au_tableau looks for.
class Marque : public ElementRelaye {
 public:
  using ElementRelaye::ElementRelaye;

 protected:
  ElementPtr relayer(ElementPtr piece) const override { return std::make_shared<Marque>(std::move(piece)); }
};

// Answers that the next element need not follow on the same page, whatever the wrapped element
// says.
class Libere : public ElementRelaye {
 public:
  using ElementRelaye::ElementRelaye;
  bool avec_le_suivant() const override { return false; }

 protected:
  ElementPtr relayer(ElementPtr piece) const override { return std::make_shared<Libere>(std::move(piece)); }
};

// titre() is forwarded by relays, so this holds for a wrapped heading without unwrapping it.
bool est_titre(const Element& e) { return e.titre().has_value(); }
bool est_paragraphe(const Element& e) {
  return est_titre(e) || dynamic_cast<const ElementParagraphe*>(&sous_les_relais(e)) != nullptr;
}
// Gives a mutable pointer, needed because splitting is not const, or null when there is no table
// beneath. The element keeps ownership.
ElementTableau* tableau_de(const ElementPtr& e) {
  Element* sous = e.get();
  while (auto* relais = dynamic_cast<ElementRelaye*>(sous)) sous = relais->interieur().get();
  return dynamic_cast<ElementTableau*>(sous);
}
// A spacer or a conditional break: it shows nothing.
bool est_intervalle(const Element& e) {
  return !est_paragraphe(e) && dynamic_cast<const ElementTableau*>(&sous_les_relais(e)) == nullptr &&
         e.natures().empty();
}
double avec_ses_espaces(const ElementPtr& e, double largeur) {
  return e->espace_avant() + e->envelopper(largeur, SANS_LIMITE).hauteur + e->espace_apres();
}
// Section headings (with their introduction, a table's title, spaces) before a
// table: the group a heading must never be parted from.
bool titres_sur_un_tableau(const Elements& contenu) {
  // The last element must be the table. Before it, one element that is neither text nor an
  // interval disqualifies the group, and at least one heading is required.
  if (contenu.size() < 2 || !tableau_de(contenu.back())) return false;
  bool titre = false;
  for (std::size_t i = 0; i + 1 < contenu.size(); ++i) {
    const Element& e = *contenu[i];
    if (!est_paragraphe(e) && !est_intervalle(e)) return false;
    titre = titre || est_titre(e);
  }
  return titre;
}
Elements liberes(const Elements& contenu) {
  Elements sortie;
  sortie.reserve(contenu.size());
  for (const auto& e : contenu) sortie.push_back(liberer(e));
  return sortie;
}

}  // namespace

Elements ElementRelaye::couper(double largeur, double hauteur) {
  Elements morceaux = interieur_->couper(largeur, hauteur);
  // Pieces are wrapped again, so that the parts of a freed element stay freed and those of a
  // marked one stay marked. No pieces in, none out.
  for (auto& m : morceaux) m = relayer(std::move(m));
  return morceaux;
}

ElementPtr tenu_au_tableau(ElementPtr titre) { return std::make_shared<Marque>(std::move(titre)); }

bool porte_tenu_au_tableau(const Element& element) {
  // Walks the whole chain, since the mark may lie beneath another relay.
  for (const Element* e = &element;;) {
    if (dynamic_cast<const Marque*>(e)) return true;
    const auto* relais = dynamic_cast<const ElementRelaye*>(e);
    if (!relais) return false;
    e = relais->interieur().get();
  }
}

// Wraps only where it changes something. Freeing twice adds no second layer, because a freed
// element already answers false.
ElementPtr liberer(ElementPtr element) {
  if (!element->avec_le_suivant() || porte_tenu_au_tableau(*element)) return element;
  return std::make_shared<Libere>(std::move(element));
}

const Element& sous_les_relais(const Element& element) {
  const Element* e = &element;
  while (const auto* relais = dynamic_cast<const ElementRelaye*>(e)) e = relais->interieur().get();
  return *e;
}

bool titre_et_debut_de_texte(const Elements& contenu, double largeur, double hauteur) {
  if (contenu.size() < 2) return false;
  const Element& dernier = *contenu.back();
  const auto* texte = dynamic_cast<const ElementParagraphe*>(&sous_les_relais(dernier));
  // A group ending with a heading has no text to keep with it.
  if (!texte || est_titre(dernier)) return false;
  double besoin = 0.0;
  for (std::size_t i = 0; i + 1 < contenu.size(); ++i) {
    const Element& e = *contenu[i];
    if (est_titre(e)) {
      besoin += avec_ses_espaces(contenu[i], largeur);
    } else if (!est_intervalle(e)) {
      return false;
    }
  }
  // The paragraph is not measured: three line heights stand for its start. With headings taking
  // 30, a space before of 6 and lines of 14, the need is 30 + 6 + 42 + 2 = 80.
  besoin += dernier.espace_avant() + 3.0 * texte->style().interligne + JEU_DU_DEBUT_DE_TEXTE;
  return besoin <= hauteur + TOLERANCE;
}

// Only the first element is considered for cutting. If [A, B] has A cut into A1 and A2, the result
// is [A1, A2, B].
Elements premier_coupe(const Elements& contenu, double largeur, double hauteur) {
  if (contenu.empty()) return {};
  const ElementPtr& premier = contenu.front();
  if (premier->envelopper(largeur, hauteur).hauteur <= hauteur + TOLERANCE) return contenu;
  Elements morceaux = premier->couper(largeur, hauteur);
  // A table that refuses its own split, for lack of rows for instance, is cut between any two rows
  // as a last resort.
  if (morceaux.empty())
    if (ElementTableau* t = tableau_de(premier)) morceaux = t->couper_entre_les_lignes(hauteur);
  // A lone element that cannot be cut yields nothing, so it moves on. With several, the content is
  // returned uncut.
  if (morceaux.empty()) return contenu.size() == 1 ? Elements{} : contenu;
  morceaux.insert(morceaux.end(), contenu.begin() + 1, contenu.end());
  return morceaux;
}

// The table gets what the elements above it leave: in a height of 300, a title of 40 and an
// introduction of 60 leave it 200.
Elements tableau_coupe_en_deux(const Elements& contenu, double largeur, double hauteur) {
  if (contenu.empty()) return {};
  ElementTableau* tableau = tableau_de(contenu.back());
  if (!tableau) return {};
  double place = hauteur;
  for (std::size_t i = 0; i + 1 < contenu.size(); ++i) {
    const Element& e = *contenu[i];
    if (!est_paragraphe(e) && !est_intervalle(e)) return {};
    place -= avec_ses_espaces(contenu[i], largeur);
  }
  if (place <= 0.0) return {};
  Elements morceaux = coupe_equilibree(*tableau, largeur, place);
  if (morceaux.empty()) return {};
  // The elements above are freed, except a marked table title, which still holds on to the first
  // piece.
  Elements sortie = liberes(Elements(contenu.begin(), contenu.end() - 1));
  sortie.insert(sortie.end(), morceaux.begin(), morceaux.end());
  return sortie;
}

// Three elements are the least that can hold something besides the introduction and the table. The
// table's own height is left out of the sum, as it may go to the next page.
bool introduction_liberable(const Elements& contenu, double largeur, double hauteur) {
  if (contenu.size() < 3 || !tableau_de(contenu.back())) return false;
  bool introduction = false;
  double besoin = 0.0;
  for (std::size_t i = 0; i + 1 < contenu.size(); ++i) {
    const Element& e = *contenu[i];
    if (est_paragraphe(e) && !est_titre(e)) introduction = true;
    besoin += avec_ses_espaces(contenu[i], largeur);
  }
  return introduction && besoin <= hauteur + TOLERANCE;
}

Tenu::Tenu(Elements contenu, double hauteur_utile) : contenu_(std::move(contenu)), hauteur_utile_(hauteur_utile) {}

// The outer spaces are left out because espace_avant and espace_apres report them to the layout.
// Heights of 20 and 50, with 4 after the first and 10 before the second, make 84.
Taille Tenu::envelopper(double largeur, double /*hauteur*/) {
  largeur_ = largeur;
  hauteurs_.resize(contenu_.size());
  double total = 0.0;
  for (std::size_t i = 0; i < contenu_.size(); ++i) {
    hauteurs_[i] = contenu_[i]->envelopper(largeur, SANS_LIMITE).hauteur;
    total += hauteurs_[i];
    if (i > 0) total += contenu_[i]->espace_avant();
    if (i + 1 < contenu_.size()) total += contenu_[i]->espace_apres();
  }
  return {largeur, total};
}

// Needs an earlier envelopper to have set the width. Measuring again refreshes the heights, then
// the stack is drawn downwards from the top edge, y being the bottom.
void Tenu::dessiner(Canevas& canevas, double x, double y) {
  const double total = envelopper(largeur_, SANS_LIMITE).hauteur;
  double haut = y + total;
  for (std::size_t i = 0; i < contenu_.size(); ++i) {
    if (i > 0) haut -= contenu_[i]->espace_avant();
    contenu_[i]->dessiner(canevas, x, haut - hauteurs_[i]);
    haut -= hauteurs_[i] + contenu_[i]->espace_apres();
  }
}

Elements Tenu::couper(double largeur, double hauteur) {
  const double H = envelopper(largeur, hauteur).hauteur;
  // Nothing to split when the group fits, so empty here does not mean a refusal.
  if (H <= hauteur + TOLERANCE) return {};
  // Tested first because it applies at any height, even in the small space where the later tests
  // give up.
  if (titre_et_debut_de_texte(contenu_, largeur, hauteur)) return premier_coupe(liberes(contenu_), largeur, hauteur);
  // Headings over a table, away from the top of a page: they stay here only
  // with the table's first rows, cut in two balanced pieces; freed, they would
  // end the page while the table starts the next.
  if (titres_sur_un_tableau(contenu_) && hauteur < HAUT_DE_PAGE * hauteur_utile_) {
    if (hauteur >= BLANC_TOLERE * hauteur_utile_) return tableau_coupe_en_deux(contenu_, largeur, hauteur);
    return {};
  }
  // On a usable height of 700, the group is freed from 280 up. Between 105 and 280 only the two
  // gentler cuts below are tried, and under 105 it moves on whole.
  if (hauteur >= PLACE_POUR_COUPER * hauteur_utile_) return premier_coupe(liberes(contenu_), largeur, hauteur);
  if (hauteur >= BLANC_TOLERE * hauteur_utile_) {
    // The balanced cut comes before freeing the introduction, because it keeps the start of the
    // table on the same page as its title.
    if (Elements morceaux = tableau_coupe_en_deux(contenu_, largeur, hauteur); !morceaux.empty()) return morceaux;
    if (introduction_liberable(contenu_, largeur, hauteur)) return liberes(contenu_);
  }
  return {};
}

// The first element answers for the group, since premier_coupe cuts that one.
std::string Tenu::refus_de_coupe(double largeur, double hauteur) const {
  return contenu_.empty() ? std::string{} : contenu_.front()->refus_de_coupe(largeur, hauteur);
}

double Tenu::espace_avant() const { return contenu_.empty() ? 0.0 : contenu_.front()->espace_avant(); }
double Tenu::espace_apres() const { return contenu_.empty() ? 0.0 : contenu_.back()->espace_apres(); }
// The last element decides, being the one that touches whatever follows the group.
bool Tenu::avec_le_suivant() const { return !contenu_.empty() && contenu_.back()->avec_le_suivant(); }

std::vector<Nature> Tenu::natures() const { return natures_du_contenu(contenu_); }

std::string Tenu::designation() const {
  return contenu_.empty() ? std::string("un groupe vide") : contenu_.front()->designation();
}

}  // namespace orvalin::documents::adapters
