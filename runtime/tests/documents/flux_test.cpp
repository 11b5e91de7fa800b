#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <cairo.h>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/mise_en_page/encadres.hpp"
#include "documents/adapters/mise_en_page/fabrique_du_pdf.hpp"
#include "documents/adapters/mise_en_page/flux.hpp"
#include "documents/adapters/mise_en_page/paragraphe.hpp"
#include "documents/adapters/mise_en_page/titres.hpp"
#include "documents/domain/disposition.hpp"
#include "documents/domain/textes_rendus.hpp"
#include "documents/domain/typographie.hpp"
#include "support/capture_du_journal.hpp"
#include "support/dossier_temporaire.hpp"
#include "tools/tools.hpp"

namespace {
namespace a = orvalin::documents::adapters;
namespace d = orvalin::documents::domain;
using a::ElementPtr;
using a::Elements;
using d::Bloc;

// Fixed two-decimal form used for the lengths inside designations. Expected strings must go
// through it too: 10 gives "10.00", and two lengths that round to the same hundredth compare
// equal.
std::string nombre(double x) {
  char tampon[32];
  std::snprintf(tampon, sizeof tampon, "%.2f", x);
  return tampon;
}

// An element made by the recording fabric: its designation says what was asked.
class Enregistre : public a::Element {
 public:
  // The spaces before and after default to zero, so only elements given a style or explicit
  // spaces, such as paragraphs, headings and recalls, ask for room around them.
  Enregistre(std::string nom, double hauteur, double avant = 0.0, double apres = 0.0, Elements contenu = {})
      : nom_(std::move(nom)), hauteur_(hauteur), avant_(avant), apres_(apres), contenu_(std::move(contenu)) {}
  // Takes the offered width and returns the fixed height whatever room is offered, so a test sets
  // heights directly. The offered height is logged for tests that check how a container shares its
  // room.
  a::Taille envelopper(double largeur, double hauteur) override {
    demandes.push_back(hauteur);
    return {largeur, hauteur_};
  }
  void dessiner(a::Canevas&, double, double) override {}
  double espace_avant() const override { return avant_; }
  double espace_apres() const override { return apres_; }
  std::string designation() const override { return nom_; }
  const Elements& contenu() const { return contenu_; }
  std::vector<double> demandes;  // the heights offered to `envelopper`
  // Filled by `paragraphe` alone and empty on other elements, so read it only on an element known
  // to be a paragraph.
  std::optional<a::StyleDeParagraphe> style;

 private:
  std::string nom_;
  double hauteur_;
  double avant_;
  double apres_;
  Elements contenu_;
};

// The separator goes in only once some text has been gathered, so an empty list gives an empty
// string and there is no trailing separator.
std::string noms(const Elements& elements, const std::string& separateur = ", ") {
  std::string s;
  for (const auto& e : elements) s += (s.empty() ? "" : separateur) + e->designation();
  return s;
}

// Keeping one entry per element makes a comparison check the count and the order as well as the
// names, and a failure prints the whole flow.
std::vector<std::string> liste_des_noms(const Elements& elements) {
  std::vector<std::string> v;
  for (const auto& e : elements) v.push_back(e->designation());
  return v;
}

// The recall line under a heading: its height, and 3 pt before and 7 pt after it.
constexpr double HAUTEUR_DU_RAPPEL = 20.0;

// Records what the flow asks for and hands back elements named after it:
// paragraphs, lists, tables, the table of contents and the page structure.
template <typename Base>
class StructureQuiEnregistre : public Base {
 public:
  // Height of one list item or table row. The header comes as the first row of `cellules`, so a
  // table with 8 data rows measures 9 x 14 = 126.
  double hauteur_de_ligne = 14.0;
  // One entry per call of `rangee`, because the widths do not appear in the row's designation.
  std::vector<std::vector<double>> largeurs_des_rangees;
  std::vector<std::string> listes;

  // The height is one line of the style however long the text is: 601 characters measure the same
  // as one. A test about long paragraphs therefore exercises a limit on characters, not on height.
  ElementPtr paragraphe(std::string texte, const a::StyleDeParagraphe& style, bool tenu_au_tableau) override {
    auto e = std::make_shared<Enregistre>("p:" + style.nom + ":" + texte + (tenu_au_tableau ? " |tenu" : ""),
                                          style.interligne, style.avant, style.apres);
    e->style = style;
    return e;
  }
  ElementPtr liste(std::vector<std::string> elements, bool numerotee, const a::StyleDeParagraphe& style,
                   const d::Theme&) override {
    // The style of a list is logged here instead of in the designation, which holds only the kind
    // of list and its items.
    listes.push_back(style.nom + " apres " + nombre(style.apres));
    std::string s;
    for (const auto& e : elements) s += (s.empty() ? "" : "/") + e;
    return std::make_shared<Enregistre>(std::string(numerotee ? "liste#:" : "liste:") + s,
                                        hauteur_de_ligne * static_cast<double>(elements.size()));
  }
  // Cells are joined by commas and rows by bars, so {"A"}, {"v"} reads "A|v". An empty cell after
  // a filled one leaves its comma visible, as in "Gros œuvre,". Of the totals only their number is
  // shown, not which rows they name.
  ElementPtr tableau(std::vector<std::vector<std::string>> cellules, std::vector<std::int64_t> totaux,
                     bool avec_entete, const d::Theme&) override {
    std::string s;
    for (const auto& ligne : cellules) {
      std::string l;
      for (const auto& c : ligne) l += (l.empty() ? "" : ",") + c;
      s += (s.empty() ? "" : "|") + l;
    }
    return std::make_shared<Enregistre>(std::string(avec_entete ? "tableau:" : "champs:") + s +
                                            (totaux.empty() ? "" : " totaux " + std::to_string(totaux.size())),
                                        hauteur_de_ligne * static_cast<double>(cellules.size()));
  }
  // Names only the two styles received, which is enough to see whether the flow passed the normal
  // or the tightened ones.
  ElementPtr sommaire(const a::StyleDeParagraphe& toc1, const a::StyleDeParagraphe& toc2) override {
    return std::make_shared<Enregistre>("sommaire:" + toc1.nom + "," + toc2.nom, 200);
  }
  ElementPtr blanc(double hauteur) override { return std::make_shared<Enregistre>("blanc:" + nombre(hauteur), hauteur); }
  ElementPtr saut_de_page() override { return std::make_shared<Enregistre>("saut", 0); }
  // The room asked for is in the name, but the element itself measures 0, so a conditional break
  // inside a group does not add to the group's height.
  ElementPtr saut_conditionnel(double hauteur) override {
    return std::make_shared<Enregistre>("saut_si:" + nombre(hauteur), 0);
  }
  ElementPtr vers_le_modele(std::string nom) override { return std::make_shared<Enregistre>("modele:" + nom, 0); }
  // The two kinds of group are built alike and differ only in their name, which lets a test tell
  // which one the flow chose.
  ElementPtr tenu(Elements contenu) override { return groupe("tenu", std::move(contenu)); }
  ElementPtr ensemble(Elements contenu) override { return groupe("ensemble", std::move(contenu)); }
  // A cell is as high as the sum of its elements and the row as high as its tallest cell: cells of
  // 14 and 100 give 100. The flow can compare that height with the page. Spaces before and after
  // the elements are left out of the sum.
  ElementPtr rangee(std::vector<Elements> cases, std::vector<double> largeurs, double ecart) override {
    largeurs_des_rangees.push_back(largeurs);
    std::string s;
    double hauteur = 0.0;
    Elements tout;
    for (const auto& c : cases) {
      s += "(" + noms(c) + ")";
      double h = 0.0;
      // The huge height means that room never limits the measure. This call also adds an entry to
      // the `demandes` of a recorded element.
      for (const auto& e : c) h += e->envelopper(100, 1e9).hauteur;
      hauteur = std::max(hauteur, h);
      tout.insert(tout.end(), c.begin(), c.end());
    }
    return std::make_shared<Enregistre>("rangee@" + nombre(ecart) + "[" + s + "]", hauteur, 0, 0, tout);
  }
 private:
  static ElementPtr groupe(const std::string& nature, Elements contenu) {
    double h = 0.0;
    for (const auto& e : contenu) h += e->envelopper(100, 1e9).hauteur;
    // `std::move` is only a cast here: the vector is emptied inside the element's constructor,
    // once the name has been built from it. Taking `contenu` by value earlier in this expression
    // would break that.
    return std::make_shared<Enregistre>(nature + "[" + noms(contenu) + "]", h, 0, 0, std::move(contenu));
  }
};

// The same for headings, their recall lines and numbers, the title block and callouts.
template <typename Base>
class TextesQuiEnregistrent : public Base {
 public:
  // Pairs of callout text and offered width, in the order of the requests. This is how the tests
  // see which column a callout was laid out for.
  std::vector<std::pair<std::string, double>> largeurs_des_encadres;

  ElementPtr titre(const d::Titre& titre, std::string numero, const a::StyleDeParagraphe& style,
                   const d::Theme&) override {
    return std::make_shared<Enregistre>(style.nom + ":" + numero + " " + titre.texte, style.interligne, style.avant,
                                        style.apres);
  }
  // A null result means "no recall line", so the flow has to test the pointer before it measures
  // or places it. With a text, the element asks for 20 + 3 + 7 = 30 points in all.
  ElementPtr rappel(const std::string& rappel, const d::Theme&) override {
    if (rappel.empty()) return nullptr;
    return std::make_shared<Enregistre>("rappel:" + rappel, HAUTEUR_DU_RAPPEL, 3.0, 7.0);
  }
  // Numbers run on without regard to level, so a section after chapter 1 is "2" and not "1.1". The
  // list holds one number per heading, in block order, which lets the flow pair them by position.
  std::vector<std::string> numeros_des_titres(const d::Composition& composition, const d::StyleDocument&,
                                              const d::Theme&) override {
    std::vector<std::string> numeros;
    for (const auto& b : composition.blocs)
      if (std::holds_alternative<d::Titre>(b)) numeros.push_back(std::to_string(numeros.size() + 1));
    return numeros;
  }
  ElementPtr bloc_titre(const d::Composition&, const d::StyleDocument&, const d::Theme&) override {
    return std::make_shared<Enregistre>("bloc_titre", 60);
  }
  // The background colour goes into the designation, while the width goes into the vector, where
  // it can be compared with a tolerance.
  ElementPtr encadre(const d::Encadre& encadre, double largeur, std::string_view sol, const d::Theme&) override {
    largeurs_des_encadres.emplace_back(encadre.texte, largeur);
    return std::make_shared<Enregistre>("encadre:" + encadre.texte + "@" + std::string(sol), 40);
  }
};

// Stacks the two recording layers on one base fabric. They are separate so that the structure can
// be recorded alone while headings and callouts stay those of the base.
template <typename Base>
using SocleQuiEnregistre = TextesQuiEnregistrent<StructureQuiEnregistre<Base>>;

// The same, and the figures and the blocks drawn with them.
class FabriqueQuiEnregistre : public SocleQuiEnregistre<a::FabriqueDElements> {
 public:
  // Height of single figures and of side-by-side pairs alike. A test raises it to push a grid row
  // past the page limit.
  double hauteur_de_figure = 100.0;
  // The answer given by `trop_haute_de_cote` whatever the figure, so a test picks the layout
  // without building a tall figure.
  bool figures_trop_hautes = false;
  bool chiffres_sur_la_couverture = false;
  std::vector<std::pair<std::string, double>> hauteurs_imposees;  // (figure, height) of a_la_hauteur
  std::vector<double> colonnes_de_cote;                           // widths asked of trop_haute_de_cote

  ElementPtr synthese(const d::Synthese&, const d::Theme&) override {
    return std::make_shared<Enregistre>("synthese", 80);
  }
  // The path "/manque.png" plays the image that cannot be read and yields an error. Any other
  // image, and a figure that is not an image, succeeds.
  orvalin::commun::Resultat<ElementPtr> figure(const d::Figure& figure, std::string legende, bool serree,
                                               const d::Theme&) override {
    // For a chart or a Gantt `get_if` gives null, and the null test must come first so that the
    // path is not read through it.
    if (const auto* image = std::get_if<d::Image>(&figure); image != nullptr && image->chemin == "/manque.png")
      return orvalin::commun::Erreur{std::string(orvalin::tools::CODE_IMAGE_ILLISIBLE), "fichier absent"};
    return ElementPtr(std::make_shared<Enregistre>("figure:" + legende + (serree ? " |serree" : ""),
                                                   hauteur_de_figure));
  }
  orvalin::commun::Resultat<ElementPtr> image_posee(const d::Image& image) override {
    if (image.chemin == "/manque.png") return orvalin::commun::Erreur{std::string(orvalin::tools::CODE_IMAGE_ILLISIBLE), "absent"};
    return ElementPtr(std::make_shared<Enregistre>("posee:" + image.chemin, 0));
  }
  // Logs the column width for which the question is asked. The number of entries also tells how
  // many times the flow considered a side-by-side layout.
  bool trop_haute_de_cote(const ElementPtr&, double largeur) override {
    colonnes_de_cote.push_back(largeur);
    return figures_trop_hautes;
  }
  // Only logs the request and leaves the figure's own height unchanged, so a test reads the fitted
  // height from `hauteurs_imposees` and not by measuring.
  void a_la_hauteur(const ElementPtr& figure, double hauteur) override {
    hauteurs_imposees.emplace_back(figure->designation(), hauteur);
  }
  // `part` is the share of the left cell, rounded to two decimals in the name. Which side the
  // figure took shows in the order of the two parentheses.
  ElementPtr cote_a_cote(Elements gauche, Elements droite, double part, const d::Theme&) override {
    return std::make_shared<Enregistre>("cote[(" + noms(gauche) + ")|(" + noms(droite) + ")@" + nombre(part) + "]",
                                        hauteur_de_figure);
  }
  ElementPtr chiffres_cles(const d::ChiffresCles&, const d::Theme&) override {
    return std::make_shared<Enregistre>("chiffres", 50);
  }
  bool chiffres_en_couverture(const d::StyleDocument&, const d::Theme&) override { return chiffres_sur_la_couverture; }
  ElementPtr colonnes(const d::Colonnes&, const d::Theme&) override {
    return std::make_shared<Enregistre>("colonnes", 50);
  }
  // Returns two elements, to show that the flow inserts them one after the other without a
  // wrapper.
  Elements tete_de_lettre(const d::TeteDeLettre&, const d::Theme&) override {
    return {std::make_shared<Enregistre>("tete:expediteur", 40), std::make_shared<Enregistre>("tete:objet", 20)};
  }
  ElementPtr signatures(const d::Signatures&, const d::Theme&) override {
    return std::make_shared<Enregistre>("signatures", 60);
  }
  ElementPtr diapositive_de_titre(const d::Composition&, const d::StyleDocument&, const d::Theme&) override {
    return std::make_shared<Enregistre>("diapositive", 300);
  }

};

// --- Blocks ---

Bloc paragraphe(const std::string& texte) { return d::Paragraphe{texte}; }
Bloc bloc_titre(const std::string& texte, int niveau = 1, const std::string& rappel = "") {
  d::Titre t{texte, niveau};
  t.rappel = rappel;
  return t;
}
// Builds a one-column table with header "A" and `lignes` rows holding "v". With 0 rows only the
// header remains, and an empty legend, source or note produces no line.
Bloc tableau(std::size_t lignes, const std::string& legende = "", const std::string& source = "",
             const std::string& note = "") {
  d::Tableau t{{"A"}, std::vector<std::vector<std::string>>(lignes, {"v"})};
  t.titre = legende;
  t.source = source;
  t.note = note;
  return t;
}
// The default position is "full", meaning a figure in the flow. "left" and "right" are the values
// that ask for a side-by-side layout.
Bloc bloc_graphique(const std::string& legende, const std::string& position = "full", const std::string& source = "") {
  d::Graphique g;
  g.legende = legende;
  g.libelles = {"a", "b"};
  g.position = position;
  g.source = source;
  return g;
}
Bloc bloc_image(const std::string& chemin, const std::string& legende, const std::string& position = "auto") {
  d::Image i;
  i.chemin = chemin;
  i.legende = legende;
  i.position = position;
  return i;
}

// A body paragraph as the flow hands it out: single line breaks joined, the body's no-break spaces.
std::string texte(const std::string& s) { return "p:texte:" + d::insecables_du_corps(d::lignes_jointes(s)); }

// Members are initialised in order of declaration: `theme` must stay above `styles`, `t` and
// `apres`, which are computed from it.
struct Fixture : ::testing::Test {
  d::Theme theme;
  d::StyleDocument style = avec_genre("report");
  FabriqueQuiEnregistre fabrique;
  const a::FeuilleDeStyles styles = a::styles_de(theme);
  const double t = theme.taille_corps;
  // The unit of most blanks in the expectations, used with factors such as 0.7, 1.2 or 1.4. With a
  // body size of 10 it is 11, and the blank before a table is 7.70.
  const double apres = 1.1 * theme.taille_corps;

  // Static, so that the plain test at the end, which has no fixture object, can call it too.
  static d::StyleDocument avec_genre(const std::string& genre) {
    d::StyleDocument s;
    s.genre = genre;
    return s;
  }
  // The flow of the blocks, without the head of a document.
  std::vector<std::string> corps(const std::vector<Bloc>& blocs, std::optional<a::Compteurs> compteurs = a::Compteurs{}) {
    // Passing counters makes the flow behave as inside a grid cell, without a head. Passing
    // `std::nullopt` brings back the title block, cover or table of contents.
    return liste_des_noms(a::flux(d::Composition{"Titre", blocs}, style, theme, fabrique, compteurs));
  }
  // The conditional break before a heading of that level with that recall.
  std::string saut_avant_un_titre(int niveau, bool rappel = false) {
    // Rebuilds the expected room from the styles: the heading with its spaces, three body lines
    // and, with a recall, 30 points more. It holds only for the recorded fabric, where a heading
    // is one line high.
    const auto& h = styles["h" + std::to_string(niveau)];
    double place = h.interligne + h.avant + h.apres + 3 * styles["texte"].interligne;
    if (rappel) place += HAUTEUR_DU_RAPPEL + 3.0 + 7.0;
    return "saut_si:" + nombre(place);
  }
  // The trailing mark is the `tenu_au_tableau` flag, which the title of a table must carry.
  std::string titre_de_tableau(int n, const std::string& legende) {
    return "p:titre_tableau:" + d::textes_en_cours().tableau + " " + std::to_string(n) + " \u2014 " + legende +
           " |tenu";
  }
};

// --- Head of a document ---

TEST_F(Fixture, la_tete_depend_du_genre_de_la_couverture_et_du_sommaire) {
  struct Cas {
    std::string genre;
    bool garde;
    bool sommaire;
    std::vector<std::string> attendu;
  };
  const auto& s = d::textes_en_cours().sommaire;
  // Without a cover the title block opens the body; with one it is absent and the flow switches to
  // the "contenu" template before a page break. The table of contents comes before the title block
  // and ends its own page. A letter has no head, and a brochure only switches template.
  for (const auto& cas : std::vector<Cas>{
           {"report", false, false, {"bloc_titre", "blanc:10.00", "p:texte:corps"}},
           {"", false, false, {"bloc_titre", "blanc:10.00", "p:texte:corps"}},
           {"report", true, true,
            {"blanc:1.00", "modele:contenu", "saut", "p:sommaire:" + s, "sommaire:toc1,toc2", "saut",
             "p:texte:corps"}},
           {"note", false, true,
            {"p:sommaire:" + s, "sommaire:toc1,toc2", "saut", "bloc_titre", "blanc:10.00", "p:texte:corps"}},
           {"letter", false, false, {"p:texte:corps"}},
           {"brochure", false, false, {"modele:contenu", "p:texte:corps"}},
           {"slides", false, false, {"diapositive", "saut", "p:texte:corps"}},
       }) {
    // The style is rebuilt for each case, so a flag set by the previous row cannot carry over.
    style = avec_genre(cas.genre);
    style.page_de_garde = cas.garde;
    style.sommaire = cas.sommaire;
    EXPECT_EQ(corps({paragraphe("corps")}, std::nullopt), cas.attendu) << "genre « " << cas.genre << " »";
  }
  // A grid cell has no head.
  style.page_de_garde = true;
  EXPECT_EQ(corps({paragraphe("corps")}), std::vector<std::string>{"p:texte:corps"});
}

// --- Headings ---

TEST_F(Fixture, un_titre_demande_sa_place_avec_son_rappel_et_trois_lignes) {
  // The first heading gets its conditional break even at the very start of the flow. The recall
  // sits between its heading and the text, and its 30 points are part of the room asked for before
  // the heading.
  EXPECT_EQ(corps({bloc_titre("Intro"), paragraphe("a"), bloc_titre("Détail", 2, "La question posée"), paragraphe("b")}),
            (std::vector<std::string>{saut_avant_un_titre(1), "h1:1 Intro", "p:texte:a", saut_avant_un_titre(2, true),
                                      "h2:2 Détail", "rappel:La question posée", "p:texte:b"}));
}

// On slides, a later chapter asks for nearly the whole usable height, which is available only
// close to the top of a page. Level 2 headings keep the ordinary rule of three lines.
TEST_F(Fixture, en_diapositives_un_chapitre_ouvre_une_page_sauf_le_premier) {
  style = avec_genre("slides");
  const auto saut_de_chapitre = "saut_si:" + nombre(a::hauteur_utile() - a::HAUT_DE_PAGE_LIBRE);
  EXPECT_EQ(corps({bloc_titre("Un"), paragraphe("a"), bloc_titre("Deux"), bloc_titre("Sous", 2)}),
            (std::vector<std::string>{"h1:1 Un", "p:texte:a", saut_de_chapitre, "h1:2 Deux", saut_avant_un_titre(2),
                                      "h2:3 Sous"}));
  // The first element after the title slide needs no break.
  EXPECT_EQ(corps({bloc_titre("Un")}, std::nullopt), (std::vector<std::string>{"diapositive", "saut", "h1:1 Un"}));
}

// Trimming at the end of the flow removes the two blanks after the page break but keeps the break
// itself. A closing heading also keeps the conditional break in front of it.
TEST_F(Fixture, un_titre_en_fin_de_flux_reste_mais_pas_les_blancs_ni_les_sauts_conditionnels) {
  EXPECT_EQ(corps({paragraphe("a"), bloc_titre("Fin")}),
            (std::vector<std::string>{"p:texte:a", saut_avant_un_titre(1), "h1:1 Fin"}));
  EXPECT_EQ(corps({paragraphe("a"), d::SautDePage{}, d::Blanc{2.0}, d::Blanc{1.0}}),
            (std::vector<std::string>{"p:texte:a", "saut"}));
  // `d::Blanc` is given in centimetres and converted to points by `a::CM`. A blank at the start of
  // the flow is kept, unlike one at the end.
  EXPECT_EQ(corps({d::Blanc{1.0}, paragraphe("a")}),
            (std::vector<std::string>{"blanc:" + nombre(1.0 * a::CM), "p:texte:a"}));
}

// --- Tables ---

TEST_F(Fixture, un_tableau_court_est_tenu_avec_son_titre_et_son_introduction) {
  const auto avant = "blanc:" + nombre(0.7 * apres);
  // The group takes in the heading with its break, the introduction, the blank, the title and the
  // table. The source and note lines follow outside it.
  EXPECT_EQ(corps({bloc_titre("Chiffres"), paragraphe("Les coûts :"), tableau(8, "Coûts", "INSEE", "En euros")}),
            (std::vector<std::string>{
                "tenu[" + saut_avant_un_titre(1) + ", h1:1 Chiffres, " + texte("Les coûts :") + ", " + avant + ", " +
                    titre_de_tableau(1, "Coûts") + ", tableau:A|v|v|v|v|v|v|v|v]",
                "p:source:" + d::textes_en_cours().source + " : INSEE", "p:source:En euros"}));
  // Nine rows are held with the headings and introduction above them too, so
  // that the group is cut across a page rather than leaving its heading behind.
  EXPECT_EQ(corps({bloc_titre("Chiffres"), paragraphe("Les coûts :"), tableau(9, "Coûts")}),
            (std::vector<std::string>{"tenu[" + saut_avant_un_titre(1) + ", h1:1 Chiffres, " + texte("Les coûts :") +
                                      ", " + avant + ", " + titre_de_tableau(1, "Coûts") +
                                      ", tableau:A|v|v|v|v|v|v|v|v|v]"}));
  // With no heading above it, it flows after its title, which the template keeps with the table.
  const std::string longue(601, 'x');
  // At 601 characters the paragraph is past the limit of 600, so neither it nor the heading joins
  // the table. Nine rows then flow without any group, whereas a table of one row in the same
  // position still gets a "tenu" of its own.
  EXPECT_EQ(corps({bloc_titre("Chiffres"), paragraphe(longue), tableau(9, "Coûts")}),
            (std::vector<std::string>{saut_avant_un_titre(1), "h1:1 Chiffres", "p:texte:" + longue, avant,
                                      titre_de_tableau(1, "Coûts"), "tableau:A|v|v|v|v|v|v|v|v|v"}));
}

TEST_F(Fixture, ce_qui_entre_dans_le_groupe_d_un_tableau) {
  const auto avant = "blanc:" + nombre(0.7 * apres);
  const std::string longue(601, 'x');
  // A long introduction stays in the flow, and the headings before it too.
  EXPECT_EQ(corps({bloc_titre("T"), paragraphe(longue), tableau(1)}),
            (std::vector<std::string>{saut_avant_un_titre(1), "h1:1 T", "p:texte:" + longue, avant, "tenu[tableau:A|v]"}));
  // 600 characters still travel with the table.
  const std::string courte(600, 'x');
  // The boundary is inclusive: exactly 600 characters still count as a short introduction, and the
  // heading above follows it into the group.
  EXPECT_EQ(corps({bloc_titre("T"), paragraphe(courte), tableau(1)}),
            (std::vector<std::string>{"tenu[" + saut_avant_un_titre(1) + ", h1:1 T, p:texte:" + courte + ", " + avant +
                                      ", tableau:A|v]"}));
  // A heading right before the table: no blank after it, both held.
  EXPECT_EQ(corps({bloc_titre("T"), tableau(0)}),
            (std::vector<std::string>{"tenu[" + saut_avant_un_titre(1) + ", h1:1 T, tableau:A]"}));
  // A paragraph without a heading before it is not an introduction.
  EXPECT_EQ(corps({paragraphe("a"), tableau(1)}), (std::vector<std::string>{"p:texte:a", avant, "tenu[tableau:A|v]"}));
}

TEST_F(Fixture, les_cases_fictives_sont_videes_et_les_totaux_passes) {
  // The cell reading "à préciser" comes out empty while its row and label remain, hence the comma
  // with nothing after it. The final "totaux 1" counts the single entry of `totaux`; it is not the
  // row index, which happens to be 1 too.
  d::Tableau fictif{{"Poste", "Montant"}, {{"Gros œuvre", "à préciser"}, {"Total", "12"}}};
  fictif.totaux = {1};
  EXPECT_EQ(corps({fictif}), (std::vector<std::string>{"tenu[tableau:Poste,Montant|Gros œuvre,|Total,12 totaux 1]"}));
}

// Placeholder values are removed pair by pair. When no pair is left, the block disappears with the
// blank that would have preceded it, so the two paragraphs follow each other directly.
TEST_F(Fixture, les_champs_fictifs_disparaissent_avec_leur_blanc) {
  const auto avant = "blanc:" + nombre(0.7 * apres);
  EXPECT_EQ(corps({paragraphe("a"), d::Champs{{{"SIRET", "000 000 000 00000"}}}, paragraphe("b")}),
            (std::vector<std::string>{"p:texte:a", "p:texte:b"}));
  // Only the telephone pair goes. The pair that remains still forms a short block, held with its
  // heading like a table.
  EXPECT_EQ(corps({bloc_titre("T"), d::Champs{{{"Lieu", "Lyon"}, {"Tél.", "01 00 00 00 12"}}}}),
            (std::vector<std::string>{"tenu[" + saut_avant_un_titre(1) + ", h1:1 T, champs:Lieu,Lyon]"}));
  // Nine pairs are too many to be held, so the block flows on its own after the usual blank.
  std::vector<d::Paire> neuf(9, {"l", "v"});
  EXPECT_EQ(corps({paragraphe("a"), d::Champs{neuf}}),
            (std::vector<std::string>{"p:texte:a", avant, "champs:l,v|l,v|l,v|l,v|l,v|l,v|l,v|l,v|l,v"}));
}

// --- Figures ---

TEST_F(Fixture, une_figure_voyage_avec_le_court_paragraphe_qui_la_cite) {
  const auto blanc_apres = "blanc:" + nombre(apres);
  // The figure, a 4 point blank, the citing paragraph and the heading form one "ensemble". The
  // blank after the figure stays outside, so it can be dropped at the end of the flow, as in the
  // next case.
  EXPECT_EQ(corps({bloc_titre("T"), paragraphe("Voir la figure 1."), bloc_graphique("Ventes"), paragraphe("suite")}),
            (std::vector<std::string>{"ensemble[" + saut_avant_un_titre(1) +
                                          ", h1:1 T, " + texte("Voir la figure 1.") + ", blanc:4.00, figure:Figure 1 — Ventes]",
                                      blanc_apres, "p:texte:suite"}));
  // A heading alone counts as what cites it; a long paragraph does not.
  EXPECT_EQ(corps({bloc_titre("T"), bloc_graphique("Ventes")}),
            (std::vector<std::string>{"ensemble[" + saut_avant_un_titre(1) + ", h1:1 T, blanc:4.00, figure:Figure 1 — Ventes]"}));
  const std::string longue(601, 'x');
  // Here neither the group nor the 4 point blank appears: a chart gets that blank only along with
  // what it is grouped with.
  EXPECT_EQ(corps({paragraphe(longue), bloc_graphique("Ventes")}),
            (std::vector<std::string>{"p:texte:" + longue, "figure:Figure 1 — Ventes"}));
}

// The numbers run 1 Façade, 2 the hidden caption, 3 Absente, 4 the missing image without caption,
// 5 Planning. A figure uses up its number even when nothing shows it, so that references in the
// text stay right, whereas anchored photos are not counted.
TEST_F(Fixture, les_figures_sont_numerotees_dans_l_ordre_et_les_photos_posees_a_part) {
  d::Graphique cachee = std::get<d::Graphique>(bloc_graphique("Cachée"));
  cachee.legende_visible = false;
  d::Image posee = std::get<d::Image>(bloc_image("/plan.png", "Plan"));
  // The anchor is what sends an image to `image_posee` instead of the numbered figures.
  posee.ancre = std::array<double, 3>{1, 2, 5};
  d::Image posee_absente = posee;
  posee_absente.chemin = "/manque.png";
  const auto blanc_apres = "blanc:" + nombre(apres);
  // Must exist before the flow runs, since it is what collects the messages counted at the end.
  orvalin::soutien::CaptureDuJournal journal;
  EXPECT_EQ(corps({bloc_image("/photo.png", "Façade"), posee, posee_absente, cachee, bloc_image("/manque.png", "Absente"),
                   bloc_image("/manque.png", ""), d::Gantt{{}, "Planning"}}),
            (std::vector<std::string>{"blanc:4.00", "figure:Figure 1 — Façade", blanc_apres, "posee:/plan.png",
                                      "figure:", blanc_apres, "blanc:4.00", "p:legende:Figure 3 — Absente",
                                      blanc_apres, "figure:Figure 5 — Planning"}));
  // Three come from the same path: the anchored copy, the one with a caption and the one without.
  EXPECT_EQ(journal.combien_contiennent("image ignorée (/manque.png)"), 3u);
}

TEST_F(Fixture, la_source_d_une_figure_est_une_ligne_alignee_a_gauche_sous_elle) {
  // Calls `a::flux` directly because the elements themselves are inspected: the figure and its
  // source come back as one element, whose designation would hide the source line.
  const auto elements =
      a::flux(d::Composition{"T", {bloc_graphique("Ventes", "full", "INSEE, 2024")}}, style, theme, fabrique, a::Compteurs{});
  ASSERT_EQ(elements.size(), 1u);
  const auto* avec = dynamic_cast<const a::ElementAvecSource*>(elements[0].get());
  ASSERT_NE(avec, nullptr);
  EXPECT_EQ(avec->figure()->designation(), "figure:Figure 1 — Ventes");
  EXPECT_EQ(avec->source()->designation(), "p:source:" + d::textes_en_cours().source + " : INSEE, 2024");
  const auto& ligne = dynamic_cast<const Enregistre&>(*avec->source());
  // Only the alignment is forced to the left; the size is still that of the "source" style.
  EXPECT_EQ(ligne.style->alignement, a::Alignement::gauche);
  EXPECT_EQ(ligne.style->taille, styles["source"].taille);
}

TEST(ElementAvecSource, la_figure_prend_la_hauteur_que_laisse_la_source) {
  auto figure = std::make_shared<Enregistre>("f", 80);
  auto source = std::make_shared<Enregistre>("s", 12);
  a::ElementAvecSource avec(figure, source);
  // The total is 80 + 12 + 3 = 95, and the figure is offered what the source line and the 3 point
  // gap leave: 300 - 12 - 3 = 285.
  EXPECT_DOUBLE_EQ(avec.envelopper(200, 300).hauteur, 80 + 12 + 3);
  EXPECT_DOUBLE_EQ(figure->demandes.back(), 300 - 12 - 3);
  // With 10 points offered the remainder would be 10 - 15 = -5. The figure is offered 1 instead,
  // so it is not asked to fit a negative height.
  avec.envelopper(200, 10);
  EXPECT_DOUBLE_EQ(figure->demandes.back(), 1.0);
  EXPECT_EQ(avec.designation(), "f");
}

TEST_F(Fixture, deux_figures_cote_a_cote_numerotees_de_gauche_a_droite) {
  const auto blanc_apres = "blanc:" + nombre(apres);
  // Counting resumes after 4, so the figures take 5, 6, 7 and 8 in order. The missing right-hand
  // image is replaced by a 1 point blank, which keeps the pair in two halves, and its number 7 is
  // still used up.
  EXPECT_EQ(corps({bloc_graphique("Un"), bloc_graphique("A", "left"), bloc_image("/manque.png", "", "right"), bloc_graphique("Deux")},
                  a::Compteurs{4, 0}),
            (std::vector<std::string>{"figure:Figure 5 — Un", blanc_apres,
                                      "cote[(figure:Figure 6 — A)|(blanc:1.00)@0.50]", blanc_apres,
                                      "figure:Figure 8 — Deux"}));
}

// A heading, a figure asking for one side, then two texts that can fill the other column.
struct FigureACote : Fixture {
  std::vector<Bloc> blocs(const std::string& position) {
    return {bloc_titre("T"), bloc_graphique("G", position), paragraphe("un"), d::Encadre{"deux"}};
  }
};

// The figure takes 0.46 of the usable width and the texts 0.54, whichever side is asked for. The
// name shows the left cell's share, hence 0.54 with the figure on the right and 0.46 with it on
// the left.
TEST_F(FigureACote, la_rangee_place_la_figure_du_cote_demande) {
  const double u = a::largeur_utile(theme);
  // The callout is laid out for the texts' column less 8 points, not for the full width.
  const double cellule = 0.54 * u - 8;
  const auto textes = texte("un") + ", encadre:deux@#FFFFFF, blanc:" + nombre(apres / 2);
  EXPECT_EQ(corps(blocs("right")),
            (std::vector<std::string>{"blanc:4.00",
                                      "tenu[" + saut_avant_un_titre(1) + ", h1:1 T, cote[(" + textes +
                                          ")|(figure:Figure 1 — G)@0.54]]"}));
  EXPECT_EQ(corps(blocs("left")),
            (std::vector<std::string>{"blanc:4.00",
                                      "tenu[" + saut_avant_un_titre(1) + ", h1:1 T, cote[(figure:Figure 1 — G)|(" +
                                          textes + ")@0.46]]"}));
  // Both flows above were recorded by the same fabric, so index 0 is the "right" case and index 1
  // the "left" one.
  ASSERT_EQ(fabrique.colonnes_de_cote.size(), 2u);
  EXPECT_NEAR(fabrique.colonnes_de_cote[0], 0.46 * u, 1e-9);
  ASSERT_EQ(fabrique.largeurs_des_encadres.size(), 2u);
  EXPECT_NEAR(fabrique.largeurs_des_encadres[0].second, cellule, 1e-9);
  // The figure is fitted to the texts' height at the cell's width.
  ASSERT_EQ(fabrique.hauteurs_imposees.size(), 2u);
  EXPECT_EQ(fabrique.hauteurs_imposees[0].first, "figure:Figure 1 — G");
  // The sum is one body line for the paragraph, 40 for the callout and the half blank after it.
  EXPECT_DOUBLE_EQ(fabrique.hauteurs_imposees[0].second, styles["texte"].interligne + 40 + apres / 2);
}

TEST_F(FigureACote, la_hauteur_imposee_passe_sous_la_source_et_pas_avec_une_liste) {
  corps({bloc_graphique("G", "right", "INSEE"), paragraphe("un")});
  ASSERT_EQ(fabrique.hauteurs_imposees.size(), 1u);
  EXPECT_EQ(fabrique.hauteurs_imposees[0].first, "figure:Figure 1 — G");
  // The source line and its 3 point gap come out of the height of the texts, so that figure and
  // source together match the column beside them.
  EXPECT_DOUBLE_EQ(fabrique.hauteurs_imposees[0].second,
                   styles["texte"].interligne - styles["source"].interligne - 3);
  corps({bloc_graphique("G", "right"), d::Liste{{"a"}}});
  // Still 1, the entry left by the first flow: with a list beside it, the figure keeps its own
  // height.
  EXPECT_EQ(fabrique.hauteurs_imposees.size(), 1u);
}

// A figure judged too tall falls back to the ordinary full-width flow and is again grouped with
// the paragraph that introduces it. The text meant for the other column simply follows.
TEST_F(FigureACote, trop_haute_ou_absente_les_textes_passent_en_pleine_largeur) {
  fabrique.figures_trop_hautes = true;
  const auto blanc_apres = "blanc:" + nombre(apres);
  EXPECT_EQ(corps({paragraphe("Voir :"), bloc_graphique("G", "right"), paragraphe("un")}),
            (std::vector<std::string>{"ensemble[" + texte("Voir :") + ", blanc:4.00, figure:Figure 1 — G]", blanc_apres,
                                      "p:texte:un"}));
  EXPECT_EQ(fabrique.largeurs_des_encadres.size(), 0u);
  // A missing image without caption leaves no trace except its number, so the next chart is Figure
  // 2. The callout then gets the whole usable width.
  EXPECT_EQ(corps({bloc_image("/manque.png", "", "left"), d::Encadre{"deux"}, bloc_graphique("H")}),
            (std::vector<std::string>{"encadre:deux@#FFFFFF", blanc_apres, "figure:Figure 2 — H"}));
  ASSERT_EQ(fabrique.largeurs_des_encadres.size(), 1u);
  EXPECT_NEAR(fabrique.largeurs_des_encadres[0].second, a::largeur_utile(theme), 1e-9);
}

// --- Texts ---

TEST_F(Fixture, les_textes_en_flux) {
  style.couleur_de_fond = "#F4F1EA";
  // One break in a paragraph becomes a space, and a quotation gains guillemets with no-break
  // spaces. Its author, if given, is a separate paragraph. The lead of a list item up to the colon
  // is set in bold, and the callout takes the page's background colour.
  EXPECT_EQ(corps({paragraphe("Deux\nlignes"), d::Citation{"Bien", "Jean"}, d::Citation{"Seule"},
                   d::Liste{{"Délai : trois semaines", "b"}, true}, d::Encadre{"e"}}),
            (std::vector<std::string>{texte("Deux lignes"), "p:citation:«\u00A0Bien\u00A0»",
                                      "p:citation:— Jean", "p:citation:«\u00A0Seule\u00A0»",
                                      "liste#:" + d::insecables_du_corps(d::attaque_en_gras("Délai : trois semaines")) + "/b", "encadre:e@#F4F1EA"}));
  EXPECT_EQ(fabrique.listes, std::vector<std::string>{"corps apres 2.80"});
}

// --- Blocks of other kinds ---

TEST_F(Fixture, synthese_chiffres_colonnes_lettre_et_signatures) {
  const auto avant = "blanc:" + nombre(0.7 * apres);
  d::Synthese meme{{{"E1", "RC", "oui", ""}}, "Synthèse"};
  d::Synthese autre{{{"E1", "RC", "oui", ""}}, "Autre"};
  // A summary whose title repeats the heading just above does not print it again; "Autre" does get
  // its own title. Adjacent blanks are not doubled: the key figures after a summary reuse its
  // blank, while those after a paragraph get one before them.
  EXPECT_EQ(corps({bloc_titre("Synthèse"), meme, paragraphe("a"), autre, d::ChiffresCles{{{"3", "lots"}}},
                   paragraphe("b"), d::ChiffresCles{{{"4", "lots"}}}}),
            (std::vector<std::string>{saut_avant_un_titre(1), "h1:1 Synthèse", "synthese", "blanc:" + nombre(apres),
                                      "p:texte:a", "p:h2:Autre", avant, "synthese", "blanc:" + nombre(apres), "chiffres",
                                      "blanc:" + nombre(1.4 * apres), "p:texte:b", avant, "chiffres"}));
  // When the cover already shows the key figures, the block and its blanks vanish from the body.
  fabrique.chiffres_sur_la_couverture = true;
  EXPECT_EQ(corps({paragraphe("a"), d::ChiffresCles{{{"3", "lots"}}}, paragraphe("b")}),
            (std::vector<std::string>{"p:texte:a", "p:texte:b"}));
  EXPECT_EQ(corps({bloc_titre("T"), d::Colonnes{}, d::TeteDeLettre{}, d::Signatures{}}),
            (std::vector<std::string>{"tenu[" + saut_avant_un_titre(1) + ", h1:1 T, colonnes]",
                                      "blanc:" + nombre(1.2 * apres), "tete:expediteur", "tete:objet", "signatures"}));
}

// --- Grids ---

TEST_F(Fixture, une_grille_continue_la_numerotation_et_aplatit_ses_cases) {
  // The first `d::Case` opens the grid and carries the column proportions 2 to 1. The next one
  // starts the second cell, and `d::FinDeGrille` closes the row.
  const std::vector<Bloc> blocs{bloc_graphique("Avant"),  tableau(1, "Premier"), d::Case{{2, 1}}, tableau(2, "Dans"),
                                d::Encadre{"e"},     d::Case{},             bloc_graphique("Case"), d::FinDeGrille{},
                                tableau(1, "Après"), bloc_graphique("Fin")};
  const auto obtenu = corps(blocs);
  ASSERT_EQ(obtenu.size(), 9u) << ::testing::PrintToString(obtenu);
  EXPECT_EQ(obtenu[0], "figure:Figure 1 — Avant");
  EXPECT_EQ(obtenu[2], "tenu[" + titre_de_tableau(1, "Premier") + ", tableau:A|v]");
  // Inside a cell the table and its title are not wrapped in a "tenu" group. The numbers carry on
  // from before the grid: table 2 and figure 2.
  EXPECT_EQ(obtenu[4], "rangee@9.00[(" + titre_de_tableau(2, "Dans") + ", tableau:A|v|v, blanc:" + nombre(apres) + ", encadre:e@#FFFFFF)(figure:Figure 2 — Case)]");
  EXPECT_EQ(obtenu[5], "blanc:" + nombre(1.1 * t));
  EXPECT_EQ(obtenu[6], "tenu[" + titre_de_tableau(3, "Après") + ", tableau:A|v]");
  // The cells' widths share the usable width less one gutter; a callout takes its cell's width.
  const double u = a::largeur_utile(theme);
  ASSERT_EQ(fabrique.largeurs_des_rangees.size(), 1u);
  // One 9 point gutter is removed first, then the rest is split 2 to 1. A usable width of 450
  // would give 294 and 147.
  EXPECT_NEAR(fabrique.largeurs_des_rangees[0][0], (u - 9) * 2 / 3, 1e-9);
  EXPECT_NEAR(fabrique.largeurs_des_rangees[0][1], (u - 9) / 3, 1e-9);
  ASSERT_EQ(fabrique.largeurs_des_encadres.size(), 1u);
  EXPECT_NEAR(fabrique.largeurs_des_encadres[0].second, (u - 9) * 2 / 3, 1e-6);
  // The figure after the grid continues the count.
  EXPECT_EQ(obtenu[8], "figure:Figure 3 — Fin");
}

// A row measuring 0.96 of the usable page height is unrolled into the flow, cell after cell, while
// one of 0.94 stays a row. The limit lies between the two, which leaves a small margin below the
// full page.
TEST_F(Fixture, une_rangee_plus_haute_qu_une_page_est_empilee) {
  fabrique.hauteur_de_figure = 0.96 * a::hauteur_utile();
  EXPECT_EQ(corps({d::Case{{1, 1}}, paragraphe("a"), d::Case{}, bloc_graphique("Haute"), d::FinDeGrille{}, paragraphe("b")}),
            (std::vector<std::string>{"p:texte:a", "figure:Figure 1 — Haute", "p:texte:b"}));
  fabrique.hauteur_de_figure = 0.94 * a::hauteur_utile();
  const auto obtenu =
      corps({d::Case{{1, 1}}, paragraphe("a"), d::Case{}, bloc_graphique("Haute"), d::FinDeGrille{}, paragraphe("b")});
  ASSERT_EQ(obtenu.size(), 3u);
  EXPECT_EQ(obtenu[0], "rangee@9.00[(p:texte:a)(figure:Figure 1 — Haute)]");
}

// --- Table of contents ---

TEST_F(Fixture, un_sommaire_trop_long_est_serre_jamais_sous_0_72) {
  const auto& toc1 = styles["toc1"];
  const auto& toc2 = styles["toc2"];
  const auto& sommaire = styles["sommaire"];
  const double hauteur = a::hauteur_utile();
  // Room left for the entries on one page: the title of the table of contents, its space after and
  // 6 points are taken off.
  const double place = hauteur - sommaire.interligne - sommaire.apres - 6;
  const double par_chapitre = toc1.interligne + toc1.avant + 1.5;
  const double par_section = toc2.interligne + 1.5;
  const auto composition = [](int chapitres, int sections) {
    d::Composition c{"T", {}};
    for (int i = 0; i < chapitres; ++i) {
      c.blocs.push_back(bloc_titre("C"));
      for (int j = 0; j < sections; ++j) c.blocs.push_back(bloc_titre("S", 2));
    }
    // This level 3 heading is left out of the computed need, so the test also checks that such
    // headings do not weigh on the table of contents.
    c.blocs.push_back(bloc_titre("Trois", 3));
    return c;
  };
  struct Cas {
    int chapitres;
    int sections;
  };
  for (const auto& cas : std::vector<Cas>{{3, 2}, {8, 3}, {10, 4}, {20, 6}, {40, 6}}) {
    // The need includes a 12 percent margin. With 3 chapters of 2 sections, it is 1.12 times 3
    // chapter entries plus 6 section entries.
    const double besoin = 1.12 * (cas.chapitres * par_chapitre + cas.chapitres * cas.sections * par_section);
    const auto [un, deux] = a::styles_du_sommaire(styles, composition(cas.chapitres, cas.sections), hauteur);
    if (besoin <= place) {
      EXPECT_EQ(un, toc1);
      EXPECT_EQ(deux, toc2);
      continue;
    }
    // The scale is the room divided by the need, but at least 0.72. A room of 600 for a need of
    // 750 gives 0.8; for a need of 1000 it would be 0.6 and is held at 0.72, so the table may then
    // run over one page.
    const double echelle = std::max(0.72, place / besoin);
    EXPECT_EQ(un.nom, "toc1-serre");
    EXPECT_EQ(deux.nom, "toc2-serre");
    EXPECT_NEAR(un.taille, toc1.taille * echelle, 1e-9);
    EXPECT_NEAR(un.interligne, toc1.interligne * echelle, 1e-9);
    EXPECT_NEAR(un.avant, toc1.avant * echelle, 1e-9);
    EXPECT_NEAR(deux.taille, toc2.taille * echelle, 1e-9);
    EXPECT_NEAR(deux.interligne, toc2.interligne * echelle, 1e-9);
    EXPECT_GE(echelle, 0.72);
  }
  // The cases above cover all three outcomes.
  EXPECT_LE(1.12 * (3 * par_chapitre + 6 * par_section), place);
  EXPECT_GT(1.12 * (20 * par_chapitre + 120 * par_section), place);
  EXPECT_LT(place / (1.12 * (40 * par_chapitre + 240 * par_section)), 0.72);
  // The flow hands the tightened styles to the table of contents.
  style.sommaire = true;
  const auto tete = corps(composition(40, 6).blocs, std::nullopt);
  // Index 0 is the title paragraph of the table of contents, so the table itself comes second.
  EXPECT_EQ(tete[1], "sommaire:toc1-serre,toc2-serre");
}

// --- Headings, title block and callouts as drawn ---

class PdfQuiEnregistre : public StructureQuiEnregistre<a::FabriqueDuPdf> {};

// Only the structure is recorded here, such as paragraphs, blanks and breaks. Headings, recall,
// title block and callout come from the PDF fabric, so they are recognised by their type, not by a
// recorded name.
TEST(FabriqueDuPdf, titres_numerotes_rappel_bloc_titre_et_encadre_dans_le_flux) {
  const d::Theme theme;
  auto style = Fixture::avec_genre("report");
  const d::Composition composition{
      "Rapport annuel",
      {bloc_titre("Contexte", 1, "Critère 2 du règlement"), paragraphe("a"), bloc_titre("Détail", 2), d::Encadre{"Texte", "Titre"}}};
  PdfQuiEnregistre fabrique;
  // With no counters passed, the flow starts with the head. The nine elements are title block,
  // blank, break, chapter, recall, paragraph, break, section and callout.
  const auto elements = a::flux(composition, style, theme, fabrique);
  ASSERT_EQ(elements.size(), 9u) << noms(elements);
  EXPECT_NE(dynamic_cast<const a::BlocTitre*>(elements[0].get()), nullptr);
  EXPECT_EQ(elements[1]->designation(), "blanc:10.00");

  const auto* chapitre = dynamic_cast<const a::ElementTitre*>(elements[3].get());
  ASSERT_NE(chapitre, nullptr);
  EXPECT_EQ(chapitre->texte_brut(), "1. Contexte");
  EXPECT_EQ(chapitre->niveau(), 1);
  const auto* rappel = dynamic_cast<const a::ElementParagraphe*>(elements[4].get());
  ASSERT_NE(rappel, nullptr);
  EXPECT_EQ(rappel->texte(), "Critère 2 du règlement");
  // The recall must stay with what follows it, otherwise a page could end between the recall and
  // the text.
  EXPECT_TRUE(rappel->avec_le_suivant());
  const auto* section = dynamic_cast<const a::ElementTitre*>(elements[7].get());
  ASSERT_NE(section, nullptr);
  // Real numbering depends on the level, unlike that of the recorder, which would give "2" here.
  EXPECT_EQ(section->texte_brut(), "1.1. Détail");

  // The break before the chapter asks for the drawn heading and recall with their spaces, and three lines.
  const double u = a::largeur_utile(theme);
  const double h = a::hauteur_utile();
  const auto styles = a::styles_de(theme);
  double place = 3 * styles["texte"].interligne;
  // Measures the elements the flow returned instead of using style values, since a drawn heading
  // need not be exactly one line high.
  for (const auto& e : {elements[3], elements[4]})
    place += e->envelopper(u, h).hauteur + e->espace_avant() + e->espace_apres();
  EXPECT_EQ(elements[2]->designation(), "saut_si:" + nombre(place));
  // Guards against a match obtained with empty measures: the room must exceed three body lines
  // plus one heading line.
  EXPECT_GT(place, 3 * styles["texte"].interligne + styles["h1"].interligne);

  EXPECT_EQ(elements[8]->designation(), "l'encadré « Titre »");
  EXPECT_NEAR(elements[8]->envelopper(u, h).largeur, u, 1e-6);

  // Without numbering the headings show their text alone.
  style.numerotation = false;
  // Same blocks and same fabric, only the numbering flag differs. The count of nine shows that the
  // structure of the flow does not depend on it.
  const auto sans_numeros = a::flux(composition, style, theme, fabrique);
  ASSERT_EQ(sans_numeros.size(), 9u);
  EXPECT_EQ(dynamic_cast<const a::ElementTitre&>(*sans_numeros[3]).texte_brut(), "Contexte");
}

}  // namespace
