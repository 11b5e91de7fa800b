/*
 * Checks how a flat list of document blocks becomes layout units: blocks alone, figures beside
 * text, paired figures and grids. Small builders plant a short tag in each block, the code under
 * test groups the blocks, and decrire turns the result back into a string such as "[a b|G1]" that
 * is compared with the expected one. The builders and tag() therefore have to agree on where each
 * kind of block keeps its tag. The remaining tests cover character and word counts, the cutting of
 * grids into rows and cells, cell widths, the numbering totals and the theme derived for a cell.
 */
#include <ostream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/domain/disposition.hpp"

namespace {
namespace d = orvalin::documents::domain;
using d::Bloc;

// --- Blocks with a tag: the first word of a text, the caption of a figure ---

// A paragraph of `mots` words, the first being its tag.
Bloc paragraphe(const std::string& tag, std::size_t mots = 1) {
  // The tag counts as the first word, so the loop starts at 1: mots = 3 gives "a mot mot". Zero
  // still yields the tag alone.
  std::string texte = tag;
  for (std::size_t i = 1; i < mots; ++i) texte += " mot";
  return d::Paragraphe{texte};
}

// A paragraph of exactly `n` characters in words of one letter, its tag first.
Bloc paragraphe_de_signes(const std::string& tag, std::size_t n) {
  // Each step adds two characters, so the loop can stop one short of n. With the tag "a" and n =
  // 1600 it stops at 1599 and the final "x" lengthens the last word; with n = 301 it lands exactly
  // and no "x" is added. A tag longer than n is returned uncut.
  std::string texte = tag;
  while (texte.size() + 2 <= n) texte += " m";
  if (texte.size() < n) texte += "x";
  return d::Paragraphe{texte};
}

// The default of six labels is few enough for an automatic chart to go beside text; the cases
// below pass 9 or 12 to get one that stays at full width unless a side is requested.
Bloc graphique(const std::string& tag, std::size_t libelles = 6, const std::string& position = "auto") {
  d::Graphique g;
  g.legende = tag;
  g.libelles = std::vector<std::string>(libelles, "l");
  g.position = position;
  return g;
}

// The anchor matters by its presence: an anchored image stays alone even when it asks for "left",
// as the case with I1 and "left" shows.
Bloc image(const std::string& tag, const std::string& position = "auto", bool ancree = false) {
  d::Image i;
  i.legende = tag;
  i.position = position;
  if (ancree) i.ancre = std::array<double, 3>{1, 1, 5};
  return i;
}

// The tag goes into the first element of the first pair, which is where tag() looks for it.
Bloc chiffres(const std::string& tag) { return d::ChiffresCles{{{tag, "l"}}}; }
Bloc titre(const std::string& tag) { return d::Titre{tag}; }
Bloc tableau(const std::string& tag) { return d::Tableau{{tag}, {}}; }

// Figures are tried first because their kinds share a caption field, read through one generic
// visitor. Key figures, headings and tables need their own branches; a table, for one, has no text
// according to signes and would come out nameless. Key figures and tables must not be empty here,
// since front() is called on their lists.
std::string tag(const Bloc& bloc) {
  if (const auto figure = d::comme<d::Figure>(bloc))
    return std::visit([](const auto& f) { return f.legende; }, *figure);
  if (const auto* c = std::get_if<d::ChiffresCles>(&bloc)) return c->chiffres.front().first;
  if (const auto* t = std::get_if<d::Titre>(&bloc)) return t->texte;
  if (const auto* t = std::get_if<d::Tableau>(&bloc)) return t->colonnes.front();
  const auto texte = d::signes(bloc);
  // For a text of a single word, find returns npos and substr then keeps the whole string.
  return texte.substr(0, texte.find(' '));
}

// An empty list gives an empty string, which is why a figure placed beside no text at all reads
// "[G1|]".
std::string tags(const std::vector<Bloc>& blocs) {
  std::string s;
  for (const auto& b : blocs) s += (s.empty() ? "" : " ") + tag(b);
  return s;
}

// "[a b|G]": texts then the figure on the right; "[G|a b]": the figure on
// the left; "(G1+G2)": side by side; "#grid": a grid.
std::string decrire(const std::vector<d::UniteDeMiseEnPage>& unites) {
  std::string s;
  for (const auto& unite : unites) {
    if (!s.empty()) s += " ";
    if (const auto* bloc = std::get_if<Bloc>(&unite)) {
      s += tag(*bloc);
    } else if (const auto* a = std::get_if<d::ACote>(&unite)) {
      // The figure is a variant of its own, so it is unpacked and wrapped again as a Bloc before
      // tag() can read it. The lambda for side-by-side figures does the same.
      const auto figure = tag(std::visit([](const auto& f) { return Bloc{f}; }, a->figure));
      s += a->cote == d::Cote::droite ? "[" + tags(a->textes) + "|" + figure + "]"
                                      : "[" + figure + "|" + tags(a->textes) + "]";
    } else if (const auto* c = std::get_if<d::CoteACote>(&unite)) {
      const auto nom = [](const d::Figure& f) { return tag(std::visit([](const auto& x) { return Bloc{x}; }, f)); };
      s += "(" + nom(c->gauche) + "+" + nom(c->droite) + ")";
    } else {
      // Only the presence of a grid is written, not its contents, so a test that cares about rows
      // and cells has to inspect the unit itself.
      s += "#grid";
    }
  }
  return s;
}

// The name becomes part of the test's name, so it must be unique in the list and use only letters,
// digits and underscores, as GoogleTest requires.
struct CasDeDisposition {
  std::string nom;
  std::vector<Bloc> blocs;
  bool guide;
  bool dense;
  std::string attendu;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the same
// namespace as the type. Without it, failure messages would show the raw bytes of the structure.
void PrintTo(const CasDeDisposition& cas, std::ostream* os) { *os << cas.nom; }

class Disposer : public ::testing::TestWithParam<CasDeDisposition> {};

TEST_P(Disposer, groupe_les_figures_et_les_textes) {
  const auto& cas = GetParam();
  EXPECT_EQ(decrire(d::disposer(cas.blocs, cas.guide, cas.dense)), cas.attendu);
}

// The numbers sit on the limits. In a plain report, 20 + 19 = 39 words leave an automatic chart
// alone, while 20 + 20 = 40 put both texts beside it. For length, 800 + 300 = 1100 characters take
// both texts and 800 + 301 leave the second out, yet a first text may reach 1600 by itself.
// Unrequested sides alternate, right then left; a requested side needs no minimum of words and
// does not use up a turn. The two booleans of each case are guide, then dense.
INSTANTIATE_TEST_SUITE_P(
    Regles, Disposer,
    ::testing::Values(
        CasDeDisposition{"petit_graphique_a_droite_puis_a_gauche",
                         {graphique("G1"), paragraphe("a", 30), paragraphe("b", 25), titre("h"), graphique("G2"),
                          paragraphe("c", 30), paragraphe("d", 25)},
                         false, false, "[a b|G1] h [G2|c d]"},
        CasDeDisposition{"premier_texte_trop_long_reste_seul",
                         {titre("h"), graphique("G1"), paragraphe_de_signes("a", 1700)}, false, false, "h G1 a"},
        CasDeDisposition{"premier_texte_trop_long_pris_a_gauche_au_tableau_de_bord",
                         {titre("h"), graphique("G1"), paragraphe_de_signes("a", 1700)}, false, true, "h [G1|a]"},
        CasDeDisposition{"un_seul_bloc_de_1600_signes_est_pris",
                         {graphique("G1"), paragraphe_de_signes("a", 1600)}, false, false, "[a|G1]"},
        CasDeDisposition{"neuf_libelles_en_auto_pleine_largeur",
                         {graphique("G1", 9), paragraphe("a", 50)}, false, false, "G1 a"},
        CasDeDisposition{"neuf_libelles_a_gauche_quel_que_soit_le_nombre_de_mots",
                         {graphique("G1", 9, "left"), paragraphe("a", 3)}, false, false, "[G1|a]"},
        CasDeDisposition{"cote_demande_sans_texte_qui_suit",
                         {graphique("G1", 9, "left"), titre("h")}, false, false, "G1 h"},
        CasDeDisposition{"deux_figures_cote_a_cote", {graphique("G1"), graphique("G2", 3), paragraphe("a", 50)},
                         false, false, "(G1+G2) a"},
        CasDeDisposition{"photo_et_graphique_demandes_cote_a_cote",
                         {image("I1", "right"), graphique("G2", 12, "left")}, false, false, "(I1+G2)"},
        CasDeDisposition{"photo_a_cote_seulement_sur_demande",
                         {image("I1"), paragraphe("a", 50), image("I2", "right"), paragraphe("b", 5)}, false,
                         false, "I1 a [b|I2]"},
        CasDeDisposition{"image_ancree_ni_pleine_largeur_jamais_a_cote",
                         {image("I1", "left", true), paragraphe("a", 50), graphique("G1", 3, "full"),
                          paragraphe("b", 50)},
                         false, false, "I1 a G1 b"},
        CasDeDisposition{"gantt_en_auto_reste_seul",
                         {d::Gantt{{}, "P1"}, paragraphe("a", 50)}, false, false, "P1 a"},
        CasDeDisposition{"trente_neuf_mots_ne_suffisent_pas",
                         {graphique("G1"), paragraphe("a", 20), paragraphe("b", 19)}, false, false, "G1 a b"},
        CasDeDisposition{"quarante_mots_suffisent",
                         {graphique("G1"), paragraphe("a", 20), paragraphe("b", 20)}, false, false, "[a b|G1]"},
        CasDeDisposition{"les_mots_d_une_liste_comptent",
                         {graphique("G1"), d::Liste{{"a un deux", std::string(38, 'm') + " " + "x y z w"}},
                          paragraphe("b", 33)},
                         false, false, "[a b|G1]"},
        CasDeDisposition{"au_dela_de_1100_signes_le_texte_suivant_reste",
                         {graphique("G1"), paragraphe_de_signes("a", 800), paragraphe_de_signes("b", 301)}, false,
                         false, "[a|G1] b"},
        CasDeDisposition{"1100_signes_tout_juste",
                         {graphique("G1"), paragraphe_de_signes("a", 800), paragraphe_de_signes("b", 300)}, false,
                         false, "[a b|G1]"},
        CasDeDisposition{"textes_pris_jusqu_au_premier_bloc_qui_n_est_pas_un_texte",
                         {graphique("G1"), paragraphe("a", 45), tableau("t"), paragraphe("b", 5)}, false, false,
                         "[a|G1] t b"},
        CasDeDisposition{"textes_d_avant_tires_a_cote_d_un_petit_graphique",
                         {paragraphe("a", 20), paragraphe("b", 20), paragraphe("c", 20), graphique("G1"), titre("h")},
                         false, false, "a [b c|G1] h"},
        CasDeDisposition{"textes_d_avant_trop_courts_remis_en_place",
                         {paragraphe("a", 20), paragraphe("b", 19), graphique("G1")}, false, false, "a b G1"},
        CasDeDisposition{"textes_d_avant_arretes_par_un_titre",
                         {paragraphe("a", 50), titre("h"), paragraphe("b", 30), graphique("G1")}, false, false,
                         "a h b G1"},
        CasDeDisposition{"cote_demande_ne_fait_pas_alterner",
                         {graphique("G1", 6, "right"), paragraphe("a", 5), graphique("G2"), paragraphe("b", 40),
                          titre("h"), graphique("G3"), paragraphe("c", 40)},
                         false, false, "[a|G1] [b|G2] h [G3|c]"},
        CasDeDisposition{"guide_auto_jamais_a_cote", {graphique("G1"), paragraphe("a", 50)}, true, false, "G1 a"},
        CasDeDisposition{"guide_cote_demande", {graphique("G1", 6, "right"), paragraphe("a", 50)}, true, false,
                         "[a|G1]"},
        CasDeDisposition{"guide_pas_de_textes_tires_d_avant",
                         {paragraphe("a", 50), graphique("G1"), titre("h")}, true, false, "a G1 h"},
        CasDeDisposition{"tableau_de_bord_chiffres_au_dessus_des_textes",
                         {paragraphe("a", 5), paragraphe("b", 5), chiffres("K"), graphique("G1"), tableau("t")},
                         false, true, "K [a b|G1] t"},
        CasDeDisposition{"tableau_de_bord_sans_textes_figure_a_gauche",
                         {titre("h"), chiffres("K1"), chiffres("K2"), graphique("G1", 6, "full")}, false, true,
                         "h K1 K2 [G1|]"},
        CasDeDisposition{"tableau_de_bord_peu_de_mots_suffisent_a_gauche",
                         {graphique("G1"), paragraphe("a", 3), titre("h"), graphique("G2"), paragraphe("b", 3)},
                         false, true, "[G1|a] h [G2|b]"},
        CasDeDisposition{"tableau_de_bord_grand_graphique_en_auto_reste_seul",
                         {graphique("G1", 12), paragraphe("a", 50)}, false, true, "G1 a"}),
    [](const auto& cas) { return cas.param.nom; });

// A plain TEST, outside the parameterized suite, so it has no GetParam. Twelve labels would keep
// an automatic chart alone in a dashboard, as the last case above shows; G1 gets its text only
// because it asks for the right.
TEST(Disposer, le_cote_demande_l_emporte_au_tableau_de_bord) {
  // A requested side leaves the alternation; in a dashboard an unrequested one goes left but still flips it.
  const auto unites = d::disposer(
      {graphique("G1", 12, "right"), paragraphe("a", 5), titre("h"), graphique("G2"), paragraphe("b", 5)}, false,
      true);
  EXPECT_EQ(decrire(unites), "[a|G1] h [G2|b]");
}

TEST(Signes, compte_les_textes_a_cote) {
  // List items are joined by one space, so the last word of an item and the first of the next stay
  // separate when words are counted.
  EXPECT_EQ(d::signes(d::Liste{{"un deux", "trois"}}), "un deux trois");
  // Only the quotation itself counts; its author is left out, and so is the title of a callout on
  // the next line.
  EXPECT_EQ(d::signes(d::Citation{"dit-il", "X"}), "dit-il");
  EXPECT_EQ(d::signes(d::Encadre{"encadré", "titre"}), "encadré");
  EXPECT_EQ(d::signes(tableau("t")), "");
  EXPECT_TRUE(d::est_un_texte(d::Citation{"c"}));
  EXPECT_FALSE(d::est_un_texte(titre("h")));
  // Words are runs between any white space, no-break spaces included.
  EXPECT_EQ(d::nombre_de_mots("  un\u00A0deux\ttrois\n quatre\u202Fcinq  "), 5u);
  EXPECT_EQ(d::nombre_de_mots("   "), 0u);
  // The typographic apostrophe does not split a word, while each guillemet set apart by spaces
  // counts as one: l’été, «, chaud, ».
  EXPECT_EQ(d::nombre_de_mots("l’été « chaud »"), 4u);
}

// --- Grids -----------------------------------------------------------------------

d::StyleDocument style_de_genre(const std::string& genre) {
  d::StyleDocument style;
  style.genre = genre;
  return style;
}

// A marker with proportions opens a row and an empty one opens the next cell of that row. The
// first grid thus has a row {3, 2} with two cells, then a row {1} with one. The second grid checks
// that an end marker closes the first and that b stays between them.
TEST(UnitesDeMiseEnPage, une_grille_par_marqueur_et_ses_rangees) {
  const std::vector<Bloc> blocs{
      paragraphe("a"),         d::Case{{3, 2}}, paragraphe("p1"), graphique("G1"), d::Case{},
      paragraphe("p2"),        d::Case{{1}},    tableau("t1"),    d::FinDeGrille{}, paragraphe("b"),
      d::Case{{1, 1}},         paragraphe("q1"), d::Case{},       paragraphe("q2"), d::FinDeGrille{}};
  const auto unites = d::unites_de_mise_en_page(blocs, style_de_genre("report"));
  // A fatal assertion, because the lines below index units 1 and 3 and std::get would throw on any
  // other kind of unit.
  ASSERT_EQ(decrire(unites), "a #grid b #grid");

  const auto& grille = std::get<d::GrilleRendue>(unites[1]);
  ASSERT_EQ(grille.rangees.size(), 2u);
  EXPECT_EQ(grille.rangees[0].parts, (std::vector<double>{3, 2}));
  ASSERT_EQ(grille.rangees[0].cases.size(), 2u);
  // A cell keeps its blocks as a flat list: G1 is not yet paired with p1 at this stage.
  EXPECT_EQ(tags(grille.rangees[0].cases[0]), "p1 G1");
  EXPECT_EQ(tags(grille.rangees[0].cases[1]), "p2");
  EXPECT_EQ(grille.rangees[1].parts, (std::vector<double>{1}));
  ASSERT_EQ(grille.rangees[1].cases.size(), 1u);
  EXPECT_EQ(tags(grille.rangees[1].cases[0]), "t1");

  const auto& seconde = std::get<d::GrilleRendue>(unites[3]);
  ASSERT_EQ(seconde.rangees.size(), 1u);
  EXPECT_EQ(seconde.rangees[0].cases.size(), 2u);
  // The grid is the blocks from its first marker to its end marker, excluded.
  EXPECT_EQ(d::grille_rendue(std::vector<Bloc>(blocs.begin() + 1, blocs.begin() + 8)), grille);
}

TEST(UnitesDeMiseEnPage, le_genre_choisit_guide_et_tableau_de_bord) {
  // The 50 words of b are above the 40 a report asks for, so the differences between the cases
  // come from the genre and the cell flag rather than from a lack of text.
  const std::vector<Bloc> blocs{paragraphe("a", 5), chiffres("K"), graphique("G1"), paragraphe("b", 50)};
  struct Cas {
    std::string genre;
    bool en_case;
    std::string attendu;
  };
  for (const auto& cas : std::vector<Cas>{
           {"", false, "a K G1 b"},            // guided engine: only a requested side
           {"report", false, "a K [b|G1]"},    // a small chart goes beside the text after it
           {"dashboard", false, "a K [G1|b]"},  // on the left in a dashboard
           {"dashboard", true, "a K G1 b"},     // a grid cell is guided, never dense
           {"report", true, "a K G1 b"},
       }) {
    EXPECT_EQ(decrire(d::unites_de_mise_en_page(blocs, style_de_genre(cas.genre), cas.en_case)), cas.attendu)
        << "genre « " << cas.genre << " », case " << cas.en_case;
  }
  // Texts before a grid do not reach a chart after it.
  const std::vector<Bloc> autour{paragraphe("a", 50), d::Case{{1}}, paragraphe("p"), d::FinDeGrille{},
                                 graphique("G1")};
  // The 50 words of a would be enough for G1, and no text follows the chart, so only the grid in
  // between explains why it stays alone.
  EXPECT_EQ(decrire(d::unites_de_mise_en_page(autour, style_de_genre("report"))), "a #grid G1");
}

// Each gutter takes 9 off the width before it is shared: four equal parts of 427 leave 427 - 3 × 9
// = 400, hence 100 each. Proportions need not be whole numbers or add up to 1, and an empty list
// gives no widths instead of a division by zero.
TEST(LargeursDesCases, parts_de_la_largeur_moins_les_gouttieres) {
  struct Cas {
    std::vector<double> parts;
    double largeur;
    std::vector<double> attendues;
  };
  for (const auto& cas : std::vector<Cas>{
           {{1}, 450, {450}},
           {{3, 2}, 459, {270, 180}},            // 459 - 9 = 450 shared 3:2
           {{1, 1, 1, 1}, 427, {100, 100, 100, 100}},  // three gutters
           {{0.5, 1.5}, 209, {50, 150}},
           {{}, 450, {}},
       }) {
    const auto largeurs = d::largeurs_des_cases(cas.parts, cas.largeur);
    // Fatal, because the loop below indexes both vectors with the same counter.
    ASSERT_EQ(largeurs.size(), cas.attendues.size());
    for (std::size_t i = 0; i < largeurs.size(); ++i) EXPECT_NEAR(largeurs[i], cas.attendues[i], 1e-9) << i;
  }
}

TEST(FiguresEtTableaux, compte_ce_qui_est_numerote) {
  // An untitled table is not numbered, so this one must not add to the second total.
  d::Tableau titre_vide{{"c"}, {}};
  d::Tableau titre_donne{{"c"}, {}};
  titre_donne.titre = "Coûts";
  const std::vector<Bloc> blocs{graphique("G"),  d::Gantt{},  d::Schema{},  d::Dessin{},    d::Frise{},
                                image("I"),      image("A", "auto", true),   titre_vide,     titre_donne,
                                paragraphe("p"), titre("h")};
  EXPECT_EQ(d::figures_et_tableaux(blocs), (std::pair<int, int>{6, 1}));
  EXPECT_EQ(d::figures_et_tableaux({}), (std::pair<int, int>{0, 0}));
}

TEST(ThemeDeCase, la_largeur_utile_est_celle_de_la_case) {
  namespace a = orvalin::documents::adapters;
  d::Theme theme;
  // Set to something specific so that the width is checked with this column setting and the
  // comparison below can tell whether it was kept.
  theme.colonne = "marge";
  for (const double largeur : {120.0, 233.5, 400.0}) {
    const auto case_ = d::theme_de_case(theme, largeur, a::largeur_de_page());
    EXPECT_NEAR(a::largeur_utile(case_), largeur, 1e-9);
    EXPECT_DOUBLE_EQ(case_.marge_gauche, case_.marge_droite);
    // Putting the two margins back must give the starting theme again, which proves that nothing
    // but the side margins was changed. A field added to the theme is covered too, provided its
    // equality compares it.
    auto reste = case_;
    reste.marge_gauche = theme.marge_gauche;
    reste.marge_droite = theme.marge_droite;
    EXPECT_EQ(reste, theme);
  }
  // On a landscape page the margins widen with the page.
  EXPECT_NEAR(d::theme_de_case(theme, 200, a::HAUTEUR_A4).marge_gauche, (a::HAUTEUR_A4 - 200) / 2 / a::CM, 1e-9);
}

}  // namespace
