/*
 * Turns a composition into the ordered list of elements that the page layout receives. A builder
 * walks the layout units and asks the fabric for each element, keeping beside it a tag saying what
 * kind it is. These tags let a later block look back at the end of the flow and take the headings
 * or the short paragraph before it into a group. Groups stay plain lists until the flow is handed
 * out, when the fabric builds them. A grid cell runs the same builder on its own blocks and theme,
 * starting from the counters reached so far.
 */
#include "documents/adapters/mise_en_page/flux.hpp"

#include <algorithm>
#include <deque>
#include <stdexcept>
#include <variant>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/images.hpp"
#include "documents/adapters/mise_en_page/elements_de_base.hpp"
#include "documents/domain/disposition.hpp"
#include "documents/domain/donnees_affichees.hpp"
#include "documents/domain/textes_rendus.hpp"
#include "documents/domain/typographie.hpp"

namespace orvalin::documents::adapters {

namespace d = domain;

namespace {

// Space between a figure and the source line under it, and under a source line.
constexpr double SOUS_LA_SOURCE = 3.0;
// Space above a figure set in the flow, and between a citing paragraph and its figure.
constexpr double AVANT_UNE_FIGURE = 4.0;
// Room above which a measure is not limited.
constexpr double SANS_LIMITE = 1e9;
// Share of the usable height above which a grid row is stacked cell after cell.
constexpr double RANGEE_MAX = 0.95;
// Space before a table, as a multiple of the space after a block.
constexpr double BLANC_AVANT_UN_TABLEAU = 0.7;
// A multiple of the space after a block: for a 10 pt body that space is 11 pt, so columns are
// followed by 13.2 pt.
constexpr double APRES_DES_COLONNES = 1.2;
// On the same base as the columns: 15.4 pt for a 10 pt body.
constexpr double APRES_DES_CHIFFRES_CLES = 1.4;
// Space after a grid row, as a multiple of the body size.
constexpr double APRES_UNE_RANGEE = 1.1;
// Space after a block, as a multiple of the body size.
constexpr double APRES_UN_BLOC = 1.1;
// The text cell beside a figure: the rest of the usable width less this gutter.
constexpr double ECART_DU_TEXTE = 8.0;
// Taken off the page height, with the contents heading, when working out the room left for the
// entries.
constexpr double SOUS_LE_SOMMAIRE = 6.0;
// The ground colour handed to callouts when the document's style sets none.
constexpr std::string_view SOL_PAR_DEFAUT = "#FFFFFF";

// What the flow knows of an element it emitted: enough to decide what
// travels with what follows.
enum class Sorte { paragraphe, titre, liste, blanc, saut, saut_conditionnel, groupe, autre };

// One entry of the flow under construction. For a group, `element` is null and `contenu` holds the
// parts; for the other kinds it is the reverse. `balisage` stays 0 except for headings and
// paragraphs, whose length decides whether they are short enough to travel with what follows.
struct Emis {
  Sorte sorte = Sorte::autre;
  ElementPtr element;         // none for a group until the flow is handed out
  std::size_t balisage = 0;   // characters of a paragraph's or a heading's text
  bool tenu = false;          // a group whose headings hold to a table
  std::vector<Emis> contenu;  // a group's elements
};

using Suite = std::vector<Emis>;

// Used for single elements only; groups are built directly where their content is gathered.
Emis emis(ElementPtr element, Sorte sorte = Sorte::autre, std::size_t balisage = 0) {
  return Emis{sorte, std::move(element), balisage, false, {}};
}

bool est_un_paragraphe(const Emis& e) { return e.sorte == Sorte::paragraphe; }

// Builds one flow, that of a document or of a grid cell. It keeps references to the composition,
// the style, the theme and the fabric, so these must outlive it. `construire` is to be called
// once, since it moves the flow out; `elements` then turns the result into what the page layout
// reads.
class Flux {
 public:
  // `en_case` carries two facts: its presence marks a grid cell, which gets no document head, and
  // its value is the numbering to go on from. Without it, figures and tables are counted from the
  // default counters.
  Flux(const d::Composition& composition, const d::StyleDocument& style, const d::Theme& theme,
       FabriqueDElements& fabrique, std::optional<Compteurs> en_case)
      : composition_(composition),
        style_(style),
        theme_(theme),
        fabrique_(fabrique),
        en_case_(en_case.has_value()),
        compteurs_(en_case.value_or(Compteurs{})),
        styles_(styles_de(theme)),
        t_(theme.taille_corps),
        apres_(APRES_UN_BLOC * theme.taille_corps),
        largeur_(largeur_utile(theme)),
        hauteur_(hauteur_utile()),
        sol_(style.couleur_de_fond.value_or(std::string(SOL_PAR_DEFAUT))) {}

  // The head comes first and its length is noted before any block is laid, because the first
  // chapter of a slide deck must be told apart from the later ones. Heading numbers are also
  // fetched before the walk, as headings read them by rank.
  Suite construire() {
    if (!en_case_) tete();
    fin_de_la_tete_ = suite_.size();
    numeros_ = fabrique_.numeros_des_titres(composition_, style_, theme_);
    for (const auto& unite : d::unites_de_mise_en_page(composition_.blocs, style_, en_case_)) {
      // The loop variable hides the method of the same name, hence `this->`; the overload is
      // chosen by the unit's type.
      std::visit([this](const auto& u) { this->unite(u); }, unite);
    }
    // Space or a conditional break with nothing after it is dropped from the end. The loop stops
    // at the first other element, so a firm page break written last is kept.
    while (!suite_.empty() &&
           (suite_.back().sorte == Sorte::blanc || suite_.back().sorte == Sorte::saut_conditionnel))
      suite_.pop_back();
    return std::move(suite_);
  }

  Compteurs compteurs() const { return compteurs_; }

  // The elements handed out: groups built by the fabric.
  Elements elements(const Suite& suite) {
    Elements sortie;
    for (const auto& e : suite) sortie.push_back(element(e));
    return sortie;
  }

 private:
  // Groups may hold groups, so the content is built first, from the inside out. `tenu` chooses
  // between the two kinds of group the fabric can make.
  ElementPtr element(const Emis& e) {
    if (e.sorte != Sorte::groupe) return e.element;
    auto contenu = elements(e.contenu);
    return e.tenu ? fabrique_.tenu(std::move(contenu)) : fabrique_.ensemble(std::move(contenu));
  }

  // A null element means there is nothing to set; skipping it here spares the callers a test and
  // keeps null entries out of the flow.
  void ajouter(ElementPtr element, Sorte sorte = Sorte::autre, std::size_t balisage = 0) {
    if (element) suite_.push_back(emis(std::move(element), sorte, balisage));
  }
  void blanc(double hauteur) { ajouter(fabrique_.blanc(hauteur), Sorte::blanc); }
  Emis paragraphe(std::string texte, std::string_view nom_du_style, bool tenu_au_tableau = false) {
    // The length is taken before the text is moved into the fabric. It counts UTF-8 characters,
    // not bytes, and includes any markup the text carries.
    const auto n = commun::longueur_utf8(texte);
    return emis(fabrique_.paragraphe(std::move(texte), styles_[nom_du_style], tenu_au_tableau), Sorte::paragraphe, n);
  }

  // --- Head of a document ---

  void tete() {
    // The steps below follow page order: title slide, cover, contents, then the title block. The
    // title block is left out for documents with a cover and for brochures, slides and letters.
    const auto& genre = style_.genre;
    if (genre == "brochure") ajouter(fabrique_.vers_le_modele("contenu"));
    if (genre == "slides") {
      ajouter(fabrique_.diapositive_de_titre(composition_, style_, theme_));
      ajouter(fabrique_.saut_de_page(), Sorte::saut);
    }
    if (style_.page_de_garde) {
      // The small blank puts an element on the cover page ahead of the break; the change of
      // template comes before the break so that it is in force for the page that follows.
      blanc(1.0);
      ajouter(fabrique_.vers_le_modele("contenu"));
      ajouter(fabrique_.saut_de_page(), Sorte::saut);
    }
    if (style_.sommaire) {
      suite_.push_back(paragraphe(d::textes_en_cours().sommaire, "sommaire"));
      // The entry styles are fitted to the page height before the contents are built, so a long
      // list of headings is tightened.
      const auto [toc1, toc2] = styles_du_sommaire(styles_, composition_, hauteur_);
      ajouter(fabrique_.sommaire(toc1, toc2));
      ajouter(fabrique_.saut_de_page(), Sorte::saut);
    }
    if (!style_.page_de_garde && genre != "brochure" && genre != "slides" && genre != "letter") {
      ajouter(fabrique_.bloc_titre(composition_, style_, theme_));
      blanc(10.0);
    }
  }

  // --- Units ---

  void unite(const d::Bloc& bloc) {
    // As above, the lambda's parameter hides the overloaded `bloc` method, so `this->` is needed.
    std::visit([this](const auto& b) { this->bloc(b); }, bloc);
  }

  void unite(const d::GrilleRendue& grille) {
    for (const auto& rangee : grille.rangees) rangee_de_grille(rangee);
  }

  // A figure beside text has three outcomes: too tall for its column, it is set at full width and
  // the texts follow; without an element, the texts alone are set at full width; otherwise the two
  // share a row. The number is taken before the outcome is known, so later figures keep theirs
  // even when this one is missing.
  void unite(const d::ACote& a_cote) {
    compteurs_.figures += 1;
    auto figure = figure_avec_source(a_cote.figure, compteurs_.figures);
    const double colonne = d::PART_DE_LA_FIGURE * largeur_;
    // If the figure's share were 0.4 of a 500 pt width, its column would be 200 pt and the text
    // cell 500 - 200 - 8 = 292 pt.
    const double cellule = (1.0 - d::PART_DE_LA_FIGURE) * largeur_ - ECART_DU_TEXTE;
    if (figure && fabrique_.trop_haute_de_cote(figure, colonne)) {
      suite_.push_back(avec_ce_qui_la_cite(emis(figure)));
      blanc(apres_);
      for (auto& e : textes_en_flux(a_cote.textes, std::nullopt)) suite_.push_back(std::move(e));
      return;
    }
    if (!figure) {
      for (auto& e : textes_en_flux(a_cote.textes, std::nullopt)) suite_.push_back(std::move(e));
      return;
    }
    const auto textes = textes_en_flux(a_cote.textes, cellule);
    // The texts are measured first so that the figure can be asked to match their height. When
    // they cannot be measured, the figure keeps its own.
    if (const auto hauteur = hauteur_des_textes(textes, cellule)) a_la_hauteur_du_texte(figure, *hauteur);
    const auto elements_des_textes = elements(textes);
    const auto rangee = a_cote.cote == d::Cote::gauche
                            ? fabrique_.cote_a_cote({figure}, elements_des_textes, d::PART_DE_LA_FIGURE, theme_)
                            : fabrique_.cote_a_cote(elements_des_textes, {figure}, 1.0 - d::PART_DE_LA_FIGURE, theme_);
    // The headings before leave the flow for the group, which then follows the space.
    auto groupe = ensemble({emis(rangee)}, false);
    // The group must already be built here: with this space at the end of the flow, `ensemble`
    // would meet a blank first and find no heading to take.
    blanc(AVANT_UNE_FIGURE);
    suite_.push_back(std::move(groupe));
    blanc(apres_);
  }

  // Both numbers are reserved together: with 4 figures already counted, the left one is 5, the
  // right one 6, and the next figure in the flow gets 7.
  void unite(const d::CoteACote& paire) {
    const int premier = compteurs_.figures + 1;
    compteurs_.figures += 2;
    auto gauche = figure_avec_source(paire.gauche, premier);
    auto droite = figure_avec_source(paire.droite, premier + 1);
    // A missing figure is replaced by a tiny blank so that the row still has its two cells and the
    // other figure keeps its half.
    if (!gauche) gauche = fabrique_.blanc(1.0);
    if (!droite) droite = fabrique_.blanc(1.0);
    const auto rangee = fabrique_.cote_a_cote({gauche}, {droite}, 0.5, theme_);
    suite_.push_back(avec_ce_qui_la_cite(emis(rangee)));
    blanc(apres_);
  }

  // --- Blocks ---

  void bloc(const d::Titre& titre) {
    // Kept for a synthesis block, which leaves out its own title when it repeats this heading.
    dernier_titre_ = titre.texte;
    // Levels outside 1 to 3 are brought back to the nearest one: a level 5 heading takes the style
    // `h3`, a level 0 one `h1`.
    const int niveau = std::clamp(titre.niveau, 1, 3);
    const bool chapitre_de_diapositives = style_.genre == "slides" && niveau == 1;
    // A slide chapter asks for almost a whole page, so it starts a new one unless it is already
    // near the top. The first chapter after the head needs no such break, and the size test leaves
    // it out.
    if (chapitre_de_diapositives && suite_.size() > fin_de_la_tete_)
      ajouter(fabrique_.saut_conditionnel(hauteur_ - HAUT_DE_PAGE_LIBRE), Sorte::saut_conditionnel);
    // Numbers are matched to headings by order alone, so the rank must advance once per heading,
    // even for one whose number is empty or absent.
    auto numero = rang_du_titre_ < numeros_.size() ? numeros_[rang_du_titre_] : std::string{};
    ++rang_du_titre_;
    const auto balisage = commun::longueur_utf8(numero) + commun::longueur_utf8(titre.texte);
    const std::string nom_du_style = "h" + std::to_string(niveau);
    Suite titre_et_rappel;
    titre_et_rappel.push_back(
        emis(fabrique_.titre(titre, std::move(numero), styles_[nom_du_style], theme_), Sorte::titre, balisage));
    // The recall is tagged as a paragraph, so a short one can be taken along with its heading when
    // a table or figure comes next.
    if (auto rappel = fabrique_.rappel(titre.rappel, theme_))
      titre_et_rappel.push_back(emis(std::move(rappel), Sorte::paragraphe, commun::longueur_utf8(titre.rappel)));
    // The break must enter the flow before the heading, yet its size depends on it: the heading
    // and its recall are therefore built and measured apart, then added below.
    if (!chapitre_de_diapositives)
      ajouter(fabrique_.saut_conditionnel(place_d_un_titre(titre_et_rappel)), Sorte::saut_conditionnel);
    for (auto& e : titre_et_rappel) suite_.push_back(std::move(e));
  }

  void bloc(const d::Paragraphe& b) { textes_en_flux_dans_la_suite(b); }
  void bloc(const d::Liste& b) { textes_en_flux_dans_la_suite(b); }
  void bloc(const d::Encadre& b) { textes_en_flux_dans_la_suite(b); }
  void bloc(const d::Citation& b) { textes_en_flux_dans_la_suite(b); }

  // A table is grouped with the headings before it when it is short, or when the flow ends with a
  // heading or its introduction. Otherwise its title and the table are added one after the other.
  // The source and the note stay outside the group in each case.
  void bloc(const d::Tableau& tableau) {
    blanc_avant_un_tableau();
    // The column names are the first row of the cells, ahead of the data rows; the `true` passed
    // below goes with that heading row, which the field tables do not have.
    std::vector<std::vector<std::string>> cellules{tableau.colonnes};
    for (auto& ligne : d::lignes_affichables(tableau.lignes)) cellules.push_back(std::move(ligne));
    auto element = emis(fabrique_.tableau(std::move(cellules), tableau.totaux, true, theme_));
    std::optional<Emis> titre;
    if (d::est_un_tableau_titre(tableau)) {
      // Only titled tables take a number, so an untitled one between "1" and "2" leaves no hole.
      compteurs_.tableaux += 1;
      titre = paragraphe(d::textes_en_cours().tableau + " " + std::to_string(compteurs_.tableaux) + " \u2014 " +
                             tableau.titre,
                         "titre_tableau", true);
    }
    Suite apres;
    if (!tableau.source.empty())
      apres.push_back(paragraphe(d::textes_en_cours().source + " : " + tableau.source, "source"));
    if (!tableau.note.empty()) apres.push_back(paragraphe(tableau.note, "source"));
    // The count is of data rows, without the heading row; a table of exactly `LIGNES_INSECABLES`
    // rows is still on the short side.
    if (tableau.lignes.size() <= static_cast<std::size_t>(LIGNES_INSECABLES)) {
      Suite contenu;
      if (titre) contenu.push_back(std::move(*titre));
      contenu.push_back(std::move(element));
      suite_.push_back(ensemble(std::move(contenu), true));
    } else if (termine_par_un_titre()) {
      // A longer table keeps the headings (and short introduction) above it
      // with its first rows: the group is cut across the page, never freed
      // so as to leave a heading at the foot of a page while its table starts the next.
      Suite contenu;
      if (titre) contenu.push_back(std::move(*titre));
      contenu.push_back(std::move(element));
      suite_.push_back(ensemble(std::move(contenu), true));
    } else {
      if (titre) suite_.push_back(std::move(*titre));
      suite_.push_back(std::move(element));
    }
    for (auto& e : apres) suite_.push_back(std::move(e));
    blanc(apres_);
  }

  void bloc(const d::Image& image) {
    // An anchored image is placed on the page rather than in the text: it takes no figure number
    // and no space around it.
    if (image.ancre) {
      auto posee = fabrique_.image_posee(image);
      if (posee.ok())
        ajouter(std::move(posee).valeur());
      else
        ignorer(image, posee.erreur());
      return;
    }
    // The number is used up even when the file turns out to be unusable, so the numbers after it
    // do not depend on which files could be read.
    compteurs_.figures += 1;
    if (auto figure = figure_avec_source(image, compteurs_.figures)) {
      blanc(AVANT_UNE_FIGURE);
      ajouter(std::move(figure));
      blanc(apres_);
    }
  }

  // Unlike a plain image, which only gets space above it, these figures are grouped with a short
  // paragraph or heading that comes right before them.
  void figure_dans_le_texte(const d::Figure& bloc) {
    compteurs_.figures += 1;
    if (auto figure = figure_avec_source(bloc, compteurs_.figures)) {
      suite_.push_back(avec_ce_qui_la_cite(emis(std::move(figure))));
      blanc(apres_);
    }
  }
  void bloc(const d::Graphique& b) { figure_dans_le_texte(b); }
  void bloc(const d::Gantt& b) { figure_dans_le_texte(b); }
  void bloc(const d::Schema& b) { figure_dans_le_texte(b); }
  void bloc(const d::Dessin& b) { figure_dans_le_texte(b); }
  void bloc(const d::Frise& b) { figure_dans_le_texte(b); }

  // The columns are wrapped in a group even when alone, so that headings just before them are held
  // with them. After a paragraph, the space added first ends the search and the group holds the
  // columns only.
  void bloc(const d::Colonnes& colonnes) {
    blanc_avant_un_tableau();
    suite_.push_back(ensemble({emis(fabrique_.colonnes(colonnes, theme_))}, false));
    blanc(APRES_DES_COLONNES * apres_);
  }

  void bloc(const d::ChiffresCles& chiffres) {
    // Left before any space is added: figures already shown on the cover must leave no gap in the
    // flow.
    if (fabrique_.chiffres_en_couverture(style_, theme_)) return;
    blanc_avant_un_tableau();
    ajouter(fabrique_.chiffres_cles(chiffres, theme_));
    blanc(APRES_DES_CHIFFRES_CLES * apres_);
  }

  void bloc(const d::Synthese& synthese) {
    // The title is set only when it differs from the last heading, which avoids the same words
    // twice in a row. It uses the `h2` style but is tagged as a paragraph, so it takes no heading
    // number.
    if (!synthese.titre.empty() && synthese.titre != dernier_titre_)
      suite_.push_back(paragraphe(synthese.titre, "h2"));
    blanc_avant_un_tableau();
    ajouter(fabrique_.synthese(synthese, theme_));
    blanc(apres_);
  }

  void bloc(const d::TeteDeLettre& tete) {
    for (auto& element : fabrique_.tete_de_lettre(tete, theme_)) ajouter(std::move(element));
  }

  void bloc(const d::Signatures& signatures) { ajouter(fabrique_.signatures(signatures, theme_)); }

  void bloc(const d::Champs& champs) {
    const auto paires = d::champs_affichables(champs.paires);
    // When no field is left to show, neither the table nor the space around it is set.
    if (paires.empty()) return;
    blanc_avant_un_tableau();
    std::vector<std::vector<std::string>> cellules;
    for (const auto& [libelle, valeur] : paires) cellules.push_back({libelle, valeur});
    auto table = emis(fabrique_.tableau(std::move(cellules), {}, false, theme_));
    // A short field table is grouped with the headings before it; a longer one is added alone and
    // can be cut freely.
    if (paires.size() <= static_cast<std::size_t>(LIGNES_INSECABLES))
      suite_.push_back(ensemble({std::move(table)}, false));
    else
      suite_.push_back(std::move(table));
    blanc(apres_);
  }

  void bloc(const d::SautDePage&) { ajouter(fabrique_.saut_de_page(), Sorte::saut); }
  // The height is given in centimetres and the flow works in points.
  void bloc(const d::Blanc& b) { blanc(b.hauteur_cm * CM); }
  // The visit needs an overload for each kind of block; grid markers that reach this point add
  // nothing.
  void bloc(const d::Case&) {}
  void bloc(const d::FinDeGrille&) {}

  // --- Texts ---

  template <typename Texte>
  void textes_en_flux_dans_la_suite(const Texte& texte) {
    // No cell width is given, so these texts are set at the full usable width.
    for (auto& e : textes_en_flux({d::Bloc{texte}}, std::nullopt)) suite_.push_back(std::move(e));
  }

  // The elements of text blocks, at full width or in a cell that wide.
  Suite textes_en_flux(const std::vector<d::Bloc>& blocs, std::optional<double> largeur_de_cellule) {
    Suite sortie;
    for (const auto& bloc : blocs) {
      if (const auto* p = std::get_if<d::Paragraphe>(&bloc)) {
        // Lines are joined before the non-breaking spaces are placed, so a pair split over two
        // source lines is handled as well.
        sortie.push_back(paragraphe(d::insecables_du_corps(d::lignes_jointes(p->texte)), "texte"));
      } else if (const auto* l = std::get_if<d::Liste>(&bloc)) {
        std::vector<std::string> elements;
        for (const auto& e : l->elements) elements.push_back(d::insecables_du_corps(d::attaque_en_gras(e)));
        // A copy of the body style is changed, so the tighter spacing between items does not reach
        // other paragraphs.
        auto style = styles_["corps"];
        style.apres = ESPACE_DES_ELEMENTS;
        sortie.push_back(emis(fabrique_.liste(std::move(elements), l->numerotee, style, theme_), Sorte::liste));
      } else if (const auto* e = std::get_if<d::Encadre>(&bloc)) {
        sortie.push_back(emis(fabrique_.encadre(*e, largeur_de_cellule.value_or(largeur_), sol_, theme_)));
        // The space after a callout is tagged as a blank so that it can be trimmed or skipped like
        // the others; in a cell it is halved.
        sortie.push_back(emis(fabrique_.blanc(largeur_de_cellule ? apres_ / 2.0 : apres_), Sorte::blanc));
      } else if (const auto* c = std::get_if<d::Citation>(&bloc)) {
        sortie.push_back(paragraphe("\u00AB\u00A0" + c->texte + "\u00A0\u00BB", "citation"));
        if (!c->auteur.empty()) sortie.push_back(paragraphe("\u2014 " + c->auteur, "citation"));
      }
    }
    return sortie;
  }

  // The height of texts at that width, when all of them can be measured before layout.
  std::optional<double> hauteur_des_textes(const Suite& textes, double largeur) {
    double hauteur = 0.0;
    for (const auto& e : textes) {
      // One list is enough to give up on the whole measure, since a partial sum would give the
      // figure too small a height.
      if (e.sorte == Sorte::liste || !e.element) return std::nullopt;
      hauteur += e.element->envelopper(largeur, SANS_LIMITE).hauteur;
    }
    return hauteur;
  }

  // --- Figures ---

  void ignorer(const d::Image& image, const commun::Erreur& erreur) {
    // Only errors about the image itself are passed over, with a notice. Other errors stop the
    // whole flow by an exception.
    if (!erreurs_d_image(erreur)) throw std::runtime_error(erreur.message);
    image_ignoree(image.chemin, erreur);
  }

  // Gives the figure's element, or its caption alone when an image cannot be used, or null when
  // there is no caption either. A failure of any other kind of figure is thrown, since only images
  // may be left out.
  ElementPtr figure_nue(const d::Figure& bloc, int numero) {
    const auto legende = std::visit(
        [numero](const auto& f) {
          // A caption that is hidden or made only of blanks becomes an empty string, which the
          // fabric takes as no caption; the number remains taken.
          return f.legende_visible && !d::sans_blancs_autour(f.legende).empty()
                     ? d::legende_numerotee(numero, f.legende)
                     : std::string{};
        },
        bloc);
    auto figure = fabrique_.figure(bloc, legende, style_.genre == "dashboard", theme_);
    if (figure.ok()) return std::move(figure).valeur();
    const auto* image = std::get_if<d::Image>(&bloc);
    if (image == nullptr) throw std::runtime_error(figure.erreur().message);
    ignorer(*image, figure.erreur());
    if (legende.empty()) return nullptr;
    return fabrique_.paragraphe(legende, styles_["legende"]);
  }

  ElementPtr avec_source(ElementPtr figure, const std::string& source) {
    // A source line is not set under a figure that is missing, so null passes through unchanged.
    if (!figure || source.empty()) return figure;
    auto style = styles_["source"];
    style.alignement = Alignement::gauche;
    auto ligne = fabrique_.paragraphe(d::textes_en_cours().source + " : " + source, style);
    return std::make_shared<ElementAvecSource>(std::move(figure), std::move(ligne));
  }

  ElementPtr figure_avec_source(const d::Figure& bloc, int numero) {
    return avec_source(figure_nue(bloc, numero), std::visit([](const auto& f) { return f.source; }, bloc));
  }

  void a_la_hauteur_du_texte(const ElementPtr& figure, double hauteur) {
    if (const auto* avec = dynamic_cast<const ElementAvecSource*>(figure.get())) {
      // The height wanted covers the figure and its source line, so the line's share is taken off
      // before asking the figure itself: with a 10 pt line, 200 pt of text leaves 200 - 10 - 3 =
      // 187 pt.
      a_la_hauteur_du_texte(avec->figure(), hauteur - styles_["source"].interligne - SOUS_LA_SOURCE);
      return;
    }
    fabrique_.a_la_hauteur(figure, hauteur);
  }

  // --- Keeping things together ---

  void blanc_avant_un_tableau() {
    // The space depends on what comes before: after a heading none is added, which leaves the
    // heading last in the flow for a group to take.
    if (!suite_.empty() && est_un_paragraphe(suite_.back())) blanc(BLANC_AVANT_UN_TABLEAU * apres_);
  }

  // A group of the headings (and their short introduction) that end the flow, then the content.
  Emis ensemble(Suite contenu, bool introduction) {
    std::deque<Emis> pris;
    // An introduction is taken only when it is short and a heading stands right before it. For
    // heading, short paragraph, blank, `dernier` is 2: the paragraph and the blank move to the
    // group, then the heading is taken below. Taking the blank too keeps the spacing as it was.
    if (introduction) {
      auto dernier = suite_.size();
      while (dernier > 0 && suite_[dernier - 1].sorte == Sorte::blanc) --dernier;
      if (dernier >= 2 && est_un_paragraphe(suite_[dernier - 1]) &&
          suite_[dernier - 1].balisage <= d::PARAGRAPHE_COURT && suite_[dernier - 2].sorte == Sorte::titre) {
        for (auto i = dernier - 1; i < suite_.size(); ++i) pris.push_back(std::move(suite_[i]));
        suite_.resize(dernier - 1);
      }
    }
    // Called after the introduction has left the flow, because it stops at the first element that
    // is neither a heading nor a conditional break.
    retirer_les_titres(pris);
    Emis groupe{Sorte::groupe, nullptr, 0, true, {}};
    for (auto& e : pris) groupe.contenu.push_back(std::move(e));
    for (auto& e : contenu) groupe.contenu.push_back(std::move(e));
    return groupe;
  }

  // Whether the flow ends with a section heading, or with one and its short
  // introduction: what `ensemble` would take before a table.
  bool termine_par_un_titre() const {
    auto dernier = suite_.size();
    while (dernier > 0 && suite_[dernier - 1].sorte == Sorte::blanc) --dernier;
    if (dernier == 0) return false;
    if (suite_[dernier - 1].sorte == Sorte::titre) return true;
    return dernier >= 2 && est_un_paragraphe(suite_[dernier - 1]) &&
           suite_[dernier - 1].balisage <= d::PARAGRAPHE_COURT && suite_[dernier - 2].sorte == Sorte::titre;
  }

  // Takes the section headings and conditional page breaks off the end of the flow, in order.
  void retirer_les_titres(std::deque<Emis>& pris) {
    // Elements are read from the end but pushed at the front, so break, h1, break, h2 come out in
    // that same order. Taking the breaks along lets several stacked headings be gathered, as each
    // has its own before it.
    while (!suite_.empty() &&
           (suite_.back().sorte == Sorte::titre || suite_.back().sorte == Sorte::saut_conditionnel)) {
      pris.push_front(std::move(suite_.back()));
      suite_.pop_back();
    }
  }

  // The figure with the short paragraph that cites it and the headings before that paragraph.
  Emis avec_ce_qui_la_cite(Emis figure) {
    // Only the very last element is looked at: a blank, a list or a long paragraph there means the
    // figure goes alone, without a group.
    if (suite_.empty()) return figure;
    const auto& dernier = suite_.back();
    if ((dernier.sorte != Sorte::paragraphe && dernier.sorte != Sorte::titre) ||
        dernier.balisage > d::PARAGRAPHE_COURT)
      return figure;
    // The length test above reads the last element through a reference, so the move and the
    // removal can only come after it.
    std::deque<Emis> pris{std::move(suite_.back())};
    suite_.pop_back();
    retirer_les_titres(pris);
    // This group is not `tenu`, unlike those made for tables, so the fabric builds it with
    // `ensemble`.
    Emis groupe{Sorte::groupe, nullptr, 0, false, {}};
    for (auto& e : pris) groupe.contenu.push_back(std::move(e));
    groupe.contenu.push_back(emis(fabrique_.blanc(AVANT_UNE_FIGURE), Sorte::blanc));
    groupe.contenu.push_back(std::move(figure));
    return groupe;
  }

  // The room a heading needs at the foot of a page: itself, its recall lines
  // and three lines of the text that follows.
  double place_d_un_titre(const Suite& titre_et_rappel) {
    // With a 14 pt line and three lines to keep, 42 pt are added to the measured heights and to
    // the space before and after each element.
    double place = d::LIGNES_SOUS_UN_TITRE * styles_["texte"].interligne;
    for (const auto& e : titre_et_rappel)
      place += e.element->envelopper(largeur_, hauteur_).hauteur + e.element->espace_avant() +
               e.element->espace_apres();
    return place;
  }

  // --- Grids ---

  // The elements of a cell's flow without groups or page breaks.
  static void a_plat(Suite& suite, Suite& sortie) {
    // Groups are opened at any depth and their parts kept in order. Page breaks are dropped
    // because a cell is set inside a row and cannot start a page.
    for (auto& e : suite) {
      if (e.sorte == Sorte::groupe)
        a_plat(e.contenu, sortie);
      else if (e.sorte != Sorte::saut && e.sorte != Sorte::saut_conditionnel)
        sortie.push_back(std::move(e));
    }
  }

  // Each cell is built by its own flow with a theme fitted to its width, then all are joined in a
  // row. A row too tall for the page is given up and its elements follow one another instead.
  void rangee_de_grille(const d::RangeeDeGrille& rangee) {
    const auto largeurs = d::largeurs_des_cases(rangee.parts, largeur_);
    std::vector<Elements> cases;
    for (std::size_t i = 0; i < rangee.cases.size() && i < largeurs.size(); ++i) {
      const d::Composition de_la_case{composition_.titre, rangee.cases[i]};
      // The cell's flow keeps a reference to its theme: it must outlive it.
      const d::Theme theme_de_la_case = d::theme_de_case(theme_, largeurs[i], largeur_de_page());
      // The cell gets a copy of the counters, so its numbering goes on from the previous cell.
      Flux sous_flux(de_la_case, style_, theme_de_la_case, fabrique_, compteurs_);
      auto suite = sous_flux.construire();
      const auto [figures, tableaux] = d::figures_et_tableaux(rangee.cases[i]);
      // What the cell counted stays in its copy, so the totals are added here from its blocks.
      // With 3 figures before the row and 2 in the first cell, the second cell's first figure is
      // number 6.
      compteurs_.figures += figures;
      compteurs_.tableaux += tableaux;
      Suite plate;
      a_plat(suite, plate);
      cases.push_back(sous_flux.elements(plate));
    }
    // `cases` is passed without being moved, as the stacked layout below may still need the
    // elements.
    auto element = fabrique_.rangee(cases, largeurs, d::ECART_DES_COLONNES);
    // On a usable height of 700 pt the limit is 665 pt. Stacking goes through the cells in order,
    // so the numbers already given still rise down the page.
    if (element->envelopper(largeur_, hauteur_).hauteur > RANGEE_MAX * hauteur_) {
      for (auto& de_la_case : cases)
        for (auto& e : de_la_case) ajouter(std::move(e));
      return;
    }
    ajouter(std::move(element));
    blanc(APRES_UNE_RANGEE * t_);
  }

  const d::Composition& composition_;
  const d::StyleDocument& style_;
  const d::Theme& theme_;
  FabriqueDElements& fabrique_;
  bool en_case_;
  // Last numbers given, not the next ones: each block adds one before using them.
  Compteurs compteurs_;
  FeuilleDeStyles styles_;
  double t_;
  double apres_;
  double largeur_;
  double hauteur_;
  std::string sol_;
  Suite suite_;
  // Length of the flow once the head is laid; 0 in a grid cell, which has no head.
  std::size_t fin_de_la_tete_ = 0;
  std::vector<std::string> numeros_;
  std::size_t rang_du_titre_ = 0;
  std::string dernier_titre_;
};

}  // namespace

// Both elements are required, since measuring and drawing call them without a null test; the flow
// makes this pair only for an existing figure with a source.
ElementAvecSource::ElementAvecSource(ElementPtr figure, ElementPtr source)
    : figure_(std::move(figure)), source_(std::move(source)) {}

Taille ElementAvecSource::envelopper(double largeur, double hauteur) {
  // The source line is measured first because the figure gets what it leaves: of 300 pt with a 12
  // pt line, 285 pt. At least 1 pt is offered, so the figure is never measured with a zero or
  // negative height.
  taille_source_ = source_->envelopper(largeur, hauteur);
  const double reste = std::max(1.0, hauteur - taille_source_.hauteur - SOUS_LA_SOURCE);
  taille_figure_ = figure_->envelopper(largeur, reste);
  return {std::max(taille_figure_.largeur, taille_source_.largeur),
          taille_figure_.hauteur + taille_source_.hauteur + SOUS_LA_SOURCE};
}

// `y` is the foot of the block and grows upwards: with a 12 pt source line, the source is drawn at
// y + 3 and the figure at y + 15. `envelopper` must have run before, as the source's height comes
// from that measure.
void ElementAvecSource::dessiner(Canevas& canevas, double x, double y) {
  source_->dessiner(canevas, x, y + SOUS_LA_SOURCE);
  figure_->dessiner(canevas, x, y + SOUS_LA_SOURCE + taille_source_.hauteur);
}

std::pair<StyleDeParagraphe, StyleDeParagraphe> styles_du_sommaire(const FeuilleDeStyles& styles,
                                                                   const d::Composition& composition,
                                                                   double hauteur_utile) {
  // These are copies, so any tightening applies to the contents alone and leaves the style sheet
  // as it was.
  auto toc1 = styles["toc1"];
  auto toc2 = styles["toc2"];
  double besoin = 0.0;
  for (const auto& bloc : composition.blocs) {
    const auto* titre = std::get_if<d::Titre>(&bloc);
    if (titre == nullptr) continue;
    // Only headings of levels 1 and 2 are counted, each at the height of one line; the margin
    // applied below raises that estimate.
    if (titre->niveau == 1) besoin += toc1.interligne + toc1.avant + ESPACE_SOUS_UNE_ENTREE;
    if (titre->niveau == 2) besoin += toc2.interligne + ESPACE_SOUS_UNE_ENTREE;
  }
  besoin *= d::MARGE_DU_SOMMAIRE;
  const auto& sommaire = styles["sommaire"];
  const double place = hauteur_utile - sommaire.interligne - sommaire.apres - SOUS_LE_SOMMAIRE;
  if (besoin <= place) return {toc1, toc2};
  // A need of 800 pt for 640 pt of room gives a scale of 0.8, unless the floor is higher. At the
  // floor the entries may still go past one page, but they stay no smaller than that.
  const double echelle = std::max(d::SERRAGE_MIN_DU_SOMMAIRE, place / besoin);
  for (auto* style : {&toc1, &toc2}) {
    style->taille *= echelle;
    style->interligne *= echelle;
    style->avant *= echelle;
    // The new name sets the tightened styles apart from the originals, which keep theirs.
    style->nom += "-serre";
  }
  return {toc1, toc2};
}

Elements flux(const d::Composition& composition, const d::StyleDocument& style, const d::Theme& theme,
              FabriqueDElements& fabrique, std::optional<Compteurs> en_case) {
  Flux f(composition, style, theme, fabrique, en_case);
  // The flow is built in full before any group is made, because later blocks may still take
  // elements off its end.
  const auto suite = f.construire();
  return f.elements(suite);
}

}  // namespace orvalin::documents::adapters
