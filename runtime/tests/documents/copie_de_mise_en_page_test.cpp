/*
 * Checks how measurements taken from a document become a style, with a trace explaining each
 * decision. The tests climb from pure functions on colours, cover shapes and callout blocks to
 * `style_depuis`, which assembles a whole style from a `Mesures`, and then to
 * `copier_la_mise_en_page`, which picks a measure by file extension and asks a rendering engine
 * for fonts. Shapes, measures and engines are built by hand here, so no document is opened. Trace
 * lines are compared literally, which makes their wording, accents and order part of what is
 * tested.
 */
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "documents/adapters/moteur_en_processus.hpp"
#include "documents/application/copie_de_mise_en_page.hpp"
#include "documents/domain/copie_de_mise_en_page.hpp"

namespace {

using namespace orvalin::documents::domain::copie;
using orvalin::documents::domain::BLANC;
using orvalin::documents::domain::contraste;
using orvalin::documents::domain::StyleDEncadre;
using orvalin::documents::domain::StyleDocument;

// Positions and sizes are fractions of the page, so 1 by 0.9 covers 90% of it. `couleur` and
// `visible` receive the same value, and a test that needs them to differ changes one afterwards.
Rectangle forme(double x, double y, double largeur, double hauteur, std::string couleur = "#17375E") {
  Rectangle r;
  r.x = x;
  r.y = y;
  r.largeur = largeur;
  r.hauteur = hauteur;
  r.couleur = couleur;
  r.visible = couleur;
  return r;
}

// A shape at the page origin with no colour in either field. It serves as a cover photo and also
// as a callout block without any fill.
Rectangle image(double largeur, double hauteur) {
  Rectangle r = forme(0, 0, largeur, hauteur, "");
  r.visible.clear();
  return r;
}

// Searching backwards from position 0 leaves a single place to match, so the text is not scanned
// any further.
bool commence_par(const std::string& texte, std::string_view debut) { return texte.rfind(debut, 0) == 0; }

// Counts lines that open with "décidé" only. Refusals and the closing "hors vocabulaire" line are
// left out, so a result of zero does not mean an empty trace.
std::size_t decisions(const Copie& copie) {
  return std::count_if(copie.trace.begin(), copie.trace.end(),
                       [](const std::string& l) { return commence_par(l, "décidé"); });
}

// Compares whole lines, so a matching fragment is not enough and the expected text must be
// complete.
bool dans_la_trace(const Copie& copie, const std::string& ligne) {
  return std::find(copie.trace.begin(), copie.trace.end(), ligne) != copie.trace.end();
}

// The font finder of the tests: a known family is kept, "Futura" stands in
// as Segoe UI, a script family has no replacement.
PoliceTrouvee trouver(std::string_view nom, std::optional<std::string_view> indice) {
  // The result holds the font to use, the name that was asked for, and whether the first replaces
  // the second.
  if (nom == "Futura") return {"Segoe UI", "Futura", true};
  // Either sign is enough: "Brush Script MT" is caught by its name, "Pinyon" only by the hint. An
  // absent hint compares unequal to the text, so it needs no check of its own.
  if (nom.find("Script") != std::string_view::npos || indice == "manuscrite")
    return {std::nullopt, std::string(nom), false};
  return {std::string(nom), std::string(nom), false};
}

// --- Colours ----------------------------------------------------------------------

TEST(CopieDeMiseEnPage, classes_des_couleurs) {
  // The three flags are independent expectations, not alternatives: one colour may carry them all.
  struct Cas {
    const char* couleur;
    bool vive;
    bool claire;
    bool teintee;
  };
  // "#ffe0b0" is vivid, light and tinted at once, and shows that lowercase digits are read.
  // "#D7D7DF", whose channels differ by only 8, already counts as tinted, while "#F5F5F5" with
  // equal channels does not. Text that is not a colour belongs to no class.
  const Cas cas[] = {
      {"#000000", false, false, false}, {"#FFFFFF", false, true, false}, {"#808080", false, false, false},
      {"#17375E", true, false, false},  {"#EEF3F8", false, true, true},  {"#F5F5F5", false, true, false},
      {"#D7D7DF", false, true, true},   {"#F0A030", true, false, false}, {"#ffe0b0", true, true, true},
      {"bleu", false, false, false},    {"", false, false, false},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(vive(c.couleur), c.vive) << c.couleur;
    EXPECT_EQ(claire(c.couleur), c.claire) << c.couleur;
    EXPECT_EQ(teintee(c.couleur), c.teintee) << c.couleur;
  }
}

TEST(CopieDeMiseEnPage, ecart_cie_1976) {
  // Lightness runs from 0 for black to 100 for white, and neither has any chroma, so the distance
  // is the whole lightness scale.
  EXPECT_NEAR(ecart("#000000", "#FFFFFF"), 100.0, 0.01);
  EXPECT_DOUBLE_EQ(ecart("#17375E", "#17375e"), 0.0);
  // The distance must not depend on the argument order, because callers compare colours in
  // whichever order they meet them.
  EXPECT_DOUBLE_EQ(ecart("#D9772B", "#17375E"), ecart("#17375E", "#D9772B"));
  // Pure red in L*a*b*: (53.24, 80.09, 67.20), far from black by its own norm.
  EXPECT_NEAR(ecart("#FF0000", "#000000"), std::sqrt(53.24 * 53.24 + 80.09 * 80.09 + 67.20 * 67.20), 0.05);
  // One step more on each channel has to stay under the threshold, or near-identical shades would
  // be treated as separate colours.
  EXPECT_LT(ecart("#17375E", "#18385F"), MEME_COULEUR);
  // An unreadable colour is infinitely far away, so no threshold can take it for the same colour
  // as another.
  EXPECT_TRUE(std::isinf(ecart("#17375E", "bleu")));
}

TEST(CopieDeMiseEnPage, regroupe_les_couleurs_proches_du_plus_lourd) {
  // The blues add up to 0.4 + 0.2 and the oranges to 0.5 + 0.1, while the green stays alone at 0.5
  // and comes last. The input is deliberately not sorted by weight.
  const std::vector<Poids> couleurs{
      {"#18385F", 0.2}, {"#D9772B", 0.5}, {"#17375E", 0.4}, {"#DA782C", 0.1}, {"#2E7D32", 0.5}};
  const auto groupes = regrouper(couleurs);
  ASSERT_EQ(groupes.size(), 3u);
  // Equal weights keep their order; the two blues join the heavier one's group.
  EXPECT_EQ(groupes[0].first, "#17375E");
  // The tolerance is needed because 0.4 + 0.2 is not exactly 0.6 in doubles.
  EXPECT_NEAR(groupes[0].second, 0.6, 1e-12);
  EXPECT_EQ(groupes[1].first, "#D9772B");
  EXPECT_NEAR(groupes[1].second, 0.6, 1e-12);
  EXPECT_EQ(groupes[2].first, "#2E7D32");
  // An empty list gives no groups rather than an error.
  EXPECT_TRUE(regrouper(std::vector<Poids>{}).empty());
}

// --- Cover ----------------------------------------------------------------------------

TEST(CopieDeMiseEnPage, variante_de_couverture) {
  // `primaire` is the main colour already chosen for the style, if there is one. `attendue` holds
  // the variant, the words outside the vocabulary, and the reasons quoted in the trace.
  struct Cas {
    const char* nom;
    Couverture couverture;
    std::optional<std::string> primaire;
    Garde attendue;
  };
  // A cover with neither shapes nor photos, so only the title alignment is left to report.
  Couverture titre_centre{{}, {}, "centre"};
  // The second shape is a dark band over the top 30% of the page, which would give "haute" if it
  // were straight. Marked as curved, it must be skipped, as must the light shape that covers the
  // whole page.
  Couverture courbe_et_claire{{forme(0, 0, 1, 1, "#EEF3F8"), forme(0, 0, 1, 0.3)}, {}, "droite"};
  courbe_et_claire.aplats[1].courbe = true;
  // Percentages come from the fractions: a card of 0.5 by 0.3 covers 15% and a photo of 0.6 by 0.5
  // covers 30%. A top band 0.3 high gives "haute" and one 0.5 high gives "bandeau". A full cover
  // reports its colour as out of vocabulary only when a main colour exists and differs from it. On
  // a white page, a photo of 30% is reported as out of vocabulary, while one of 10% is merely
  // mentioned.
  const Cas cas[] = {
      {"pleine, autre couleur",
       {{forme(0, 0.1, 1, 0.9, "#1E5E3A")}, {}, "gauche"},
       "#17375E",
       {"pleine", {"couleur-de-couverture"}, {"aplat #1E5E3A sur 90% de la page"}}},
      {"pleine, la couleur principale",
       {{forme(0, 0, 1, 0.92)}, {}, "gauche"},
       "#17375E",
       {"pleine", {}, {"aplat #17375E sur 92% de la page"}}},
      {"pleine sans couleur principale",
       {{forme(0, 0, 1, 0.92, "#1E5E3A")}, {}, "gauche"},
       std::nullopt,
       {"pleine", {}, {"aplat #1E5E3A sur 92% de la page"}}},
      {"bandeau bas",
       {{forme(0, 0, 1, 0.3)}, {}, "gauche"},
       {},
       {"haute", {}, {"bandeau #17375E en haut, jusqu'à 30% de la page"}}},
      {"bandeau haut",
       {{forme(0, 0, 1, 0.5)}, {}, "gauche"},
       {},
       {"bandeau", {}, {"bandeau #17375E en haut, jusqu'à 50% de la page"}}},
      {"bande à droite",
       {{forme(0.4, 0.05, 0.6, 0.15)}, {}, "gauche"},
       {},
       {"haute", {}, {"bande #17375E en haut, sur 60% de la largeur"}}},
      {"socle",
       {{forme(0, 0.7, 1, 0.3)}, {}, "gauche"},
       {},
       {"basse", {}, {"socle #17375E en bas, sur 30% de la page"}}},
      {"filet",
       {{forme(0, 0, 0.05, 1)}, {}, "gauche"},
       {},
       {"filet", {}, {"colonne #17375E à gauche, 5% de la largeur"}}},
      {"colonne",
       {{forme(0, 0, 0.25, 1)}, {}, "gauche"},
       {},
       {"colonne", {}, {"colonne #17375E à gauche, 25% de la largeur"}}},
      {"carte", {{forme(0.1, 0.2, 0.5, 0.3)}, {}, "gauche"}, {}, {"carte", {}, {"carte #17375E sur 15% de la page"}}},
      // The largest shape decides only when it passes a test; the next one is tried.
      {"le plus grand ne décide pas, le suivant oui",
       {{forme(0.3, 0.6, 0.6, 0.35, "#1E5E3A"), forme(0, 0, 1, 0.25)}, {}, "gauche"},
       {},
       {"haute", {}, {"bandeau #17375E en haut, jusqu'à 25% de la page"}}},
      {"photo pleine page",
       {{}, {image(1, 0.9)}, "gauche"},
       {},
       {"pleine", {"photo-de-couverture"}, {"photo sur 90% de la page"}}},
      {"page blanche et photo",
       {{}, {image(0.6, 0.5)}, "gauche"},
       {},
       {"epure", {"photo-de-couverture"}, {"page blanche, titre posé dessus, photo sur 30%"}}},
      {"petite photo",
       {{}, {image(0.4, 0.25)}, "gauche"},
       {},
       {"epure", {}, {"page blanche, titre posé dessus, photo sur 10%"}}},
      {"titre centré", titre_centre, {}, {"epure", {"alignement-du-titre"}, {"page blanche, titre posé dessus"}}},
      {"formes courbes et claires ignorées",
       courbe_et_claire,
       {},
       {"epure", {"alignement-du-titre"}, {"page blanche, titre posé dessus"}}},
  };
  for (const auto& c : cas) {
    // The view points into the string owned by the table row, which outlives the call.
    const auto primaire = c.primaire ? std::optional<std::string_view>(*c.primaire) : std::nullopt;
    EXPECT_EQ(garde_de(c.couverture, primaire), c.attendue) << c.nom;
  }
  // Holds the premise of the first row: the green must be far enough from the blue to count as
  // another colour.
  ASSERT_GE(ecart("#1E5E3A", "#17375E"), MEME_COULEUR);
}

// --- Callouts -------------------------------------------------------------------------

TEST(CopieDeMiseEnPage, forme_d_un_bloc) {
  // Takes the rectangle by value and returns the changed copy, so a row can set extra fields
  // inside the table's initialiser.
  auto avec = [](Rectangle r, auto changer) {
    changer(r);
    return r;
  };
  struct Cas {
    const char* nom;
    Rectangle bloc;
    std::optional<std::string> forme;
  };
  // The rows show which signs win. A card colour or a vivid, dark enough left edge decides before
  // the fill does. The edge "#FFE0B0" is too light for a bar, so the pale fill makes the block
  // "doux". "#EEEEEE" still counts as a fill while "#FAFAFA" is too near white. A block 0.9 wide
  // is a band across the page, not a callout. When `visible` is empty, `couleur` still decides.
  const Cas cas[] = {
      {"bande pleine largeur", forme(0, 0, 0.9, 0.1), std::nullopt},
      {"carte", avec(forme(0.1, 0, 0.4, 0.1, "#FFFFFF"), [](Rectangle& r) { r.carte = "#17375E"; }), "carte"},
      {"barre", avec(forme(0.1, 0, 0.6, 0.1, "#EEF3F8"), [](Rectangle& r) { r.bord_gauche = "#D9772B"; }), "barre"},
      {"barre grise: un cadre",
       avec(forme(0.1, 0, 0.6, 0.1, "#EEF3F8"),
            [](Rectangle& r) {
              // The same grey is set on the edge and on the frame: it is not vivid, so it makes no
              // bar and the frame decides instead.
              r.bord_gauche = "#555555";
              r.cadre = "#555555";
            }),
       "cadre"},
      {"barre claire", avec(forme(0.1, 0, 0.6, 0.1, "#EEF3F8"), [](Rectangle& r) { r.bord_gauche = "#FFE0B0"; }),
       "doux"},
      {"cadre clair", avec(forme(0.1, 0, 0.6, 0.1, "#FFFFFF"), [](Rectangle& r) { r.cadre = "#EEEEEE"; }),
       std::nullopt},
      {"plein", forme(0.1, 0, 0.6, 0.1, "#17375E"), "plein"},
      {"doux teinté", forme(0.1, 0, 0.6, 0.1, "#EEF3F8"), "doux"},
      {"doux gris", forme(0.1, 0, 0.6, 0.1, "#EEEEEE"), "doux"},
      {"presque blanc", forme(0.1, 0, 0.6, 0.1, "#FAFAFA"), std::nullopt},
      {"couleur seule du fichier", avec(forme(0.1, 0, 0.6, 0.1, "#17375E"), [](Rectangle& r) { r.visible.clear(); }),
       "plein"},
      {"sans couleur", image(0.5, 0.1), std::nullopt},
  };
  for (const auto& c : cas) EXPECT_EQ(forme_du_bloc(c.bloc), c.forme) << c.nom;
}

// Builds a block from the surface it should cover, because the palette ranks styles by surface.
// The width is fixed at 0.5, so an area of 0.10 gives a height of 0.2.
Rectangle barre(double aire, std::string fond, std::string bord, double rayon = 0.0, bool ombre = false) {
  Rectangle r = forme(0.1, 0.1, 0.5, aire / 0.5, std::move(fond));
  r.bord_gauche = std::move(bord);
  r.rayon = rayon;
  r.ombre = ombre;
  return r;
}

TEST(CopieDeMiseEnPage, deux_barres_de_couleurs_differentes_font_deux_styles) {
  // The third bar is a near copy of the first in both fill and edge, so the two merge into one
  // style of surface 0.15. The orange bar, at 0.06, has the same form but stays apart.
  const std::vector<Rectangle> blocs{barre(0.10, "#EEF3F8", "#1F5FAF"), barre(0.06, "#FDF1E7", "#E07020"),
                                     barre(0.05, "#EFF4F9", "#2060B0")};
  const auto palette = palette_d_encadres(blocs);
  ASSERT_EQ(palette.size(), 2u);
  // The merged style keeps the colours of its largest block. The last two fields stay empty
  // because radius and shadow were not asked for.
  EXPECT_EQ(palette[0], (StyleDEncadre{"encadré à barre", "barre", "#EEF3F8", "#1F5FAF", std::nullopt, std::nullopt}));
  // A second style of the same form would repeat the name, so it is numbered from 2.
  EXPECT_EQ(palette[1],
            (StyleDEncadre{"encadré à barre (2)", "barre", "#FDF1E7", "#E07020", std::nullopt, std::nullopt}));
}

TEST(CopieDeMiseEnPage, palette_au_plus_trois_styles_d_une_part_suffisante) {
  // The surfaces are 0.10, 0.08, 0.07, 0.06 and 0.001. The first four have distinct looks, so the
  // limit of three is what removes the fourth.
  std::vector<Rectangle> blocs{barre(0.10, "#EEF3F8", "#1F5FAF"), forme(0.1, 0.5, 0.5, 0.16, "#17375E"),
                               forme(0.1, 0.2, 0.5, 0.14, "#E0A030"), forme(0.1, 0.2, 0.5, 0.12, "#EEF3F8"),
                               forme(0.1, 0.2, 0.5, 0.002, "#EEEEEE")};
  // Its surface becomes 0.55 × 0.12 = 0.066, still below the 0.07 of the third.
  blocs[3].largeur = 0.55;  // a fourth style, smaller than the first three
  const auto palette = palette_d_encadres(blocs);
  ASSERT_EQ(palette.size(), 3u);
  EXPECT_EQ(palette[0].nom, "encadré à barre");
  EXPECT_EQ(palette[1].nom, "encadré sombre");
  EXPECT_EQ(palette[1].forme, "plein");
  EXPECT_EQ(palette[2].nom, "encadré plein clair");  // the tinted one, fourth, is dropped
  // On its own the fourth block does yield a style, which shows that the limit dropped it and not
  // its look.
  EXPECT_EQ(palette_d_encadres(std::vector<Rectangle>{blocs[3]})[0].nom, "encadré teinté");
  // These two contrasts explain the names above: a solid fill is "sombre" when white reads on it
  // at 4.5 or better, and "plein clair" otherwise.
  EXPECT_GE(contraste("#17375E", BLANC), 4.5);
  EXPECT_LT(contraste("#E0A030", BLANC), 4.5);

  // Under 3 % of all the callout surface, a style is dropped.
  const std::vector<Rectangle> petits{forme(0.1, 0.1, 0.5, 0.2, "#EEEEEE"), forme(0.1, 0.1, 0.5, 0.005, "#17375E")};
  // The dark block covers 0.0025 out of 0.1025, about 2.4%, and so falls under the share a style
  // needs.
  const auto seule = palette_d_encadres(petits);
  ASSERT_EQ(seule.size(), 1u);
  // A soft block has no edge colour of its own, so its fill fills both colour fields.
  EXPECT_EQ(seule[0], (StyleDEncadre{"encadré gris", "doux", "#EEEEEE", "#EEEEEE", std::nullopt, std::nullopt}));
}

TEST(CopieDeMiseEnPage, rayon_median_et_ombre_lus_d_un_pdf) {
  // Four bars of identical colours form one style, leaving four radii and four shadow flags to be
  // reduced to one value each. The outlying 40 shows why a median is used: it does not pull the
  // result up.
  const std::vector<Rectangle> blocs{
      barre(0.10, "#EEF3F8", "#1F5FAF", 4.2, true), barre(0.09, "#EEF3F8", "#1F5FAF", 6.0, false),
      barre(0.08, "#EEF3F8", "#1F5FAF", 40.0, true), barre(0.07, "#EEF3F8", "#1F5FAF", 8.0, false)};
  const auto pdf = palette_d_encadres(blocs, true);
  ASSERT_EQ(pdf.size(), 1u);
  EXPECT_EQ(pdf[0].rayon, 8.0);    // the upper middle of 4.2, 6, 8, 40
  EXPECT_EQ(pdf[0].ombre, false);  // two of four: not more than half
  const std::vector<Rectangle> arrondis{barre(0.10, "#EEF3F8", "#1F5FAF", 30.0, true),
                                        barre(0.09, "#EEF3F8", "#1F5FAF", 50.0, true),
                                        barre(0.08, "#EEF3F8", "#1F5FAF", 3.3, false)};
  // The sorted radii are 3.3, 30 and 50. The middle one, 30, is capped at 24, and two shadows out
  // of three make a majority.
  const auto plafonne = palette_d_encadres(arrondis, true);
  EXPECT_EQ(plafonne[0].rayon, 24.0);
  EXPECT_EQ(plafonne[0].ombre, true);
  // Radii are rounded to the nearest half point, so 3.3 becomes 3.5.
  EXPECT_EQ(palette_d_encadres(std::vector<Rectangle>{barre(0.1, "#EEF3F8", "#1F5FAF", 3.3, true)}, true)[0].rayon,
            3.5);
  // Without the second argument the same blocks leave radius and shadow unset, which is different
  // from a radius of 0 and no shadow.
  const auto word = palette_d_encadres(blocs);
  EXPECT_FALSE(word[0].rayon);
  EXPECT_FALSE(word[0].ombre);
}

// --- Style ----------------------------------------------------------------------------

TEST(CopieDeMiseEnPage, rien_de_mesure_donne_le_style_par_defaut) {
  // Only the format and the incoming trace are filled in, and neither of them may change the
  // style.
  Mesures m;
  m.format = "pdf";
  m.trace = {"lu : vide.pdf (PDF)"};
  const Copie copie = style_depuis(m, trouver);
  EXPECT_EQ(copie.style, StyleDocument{});
  EXPECT_EQ(decisions(copie), 0u);
  // The measure's own line stays first and the closing line is written even when there is nothing
  // to list.
  ASSERT_EQ(copie.trace.size(), 2u);
  EXPECT_EQ(copie.trace.front(), "lu : vide.pdf (PDF)");
  EXPECT_EQ(copie.trace.back(), "hors vocabulaire : rien");
  EXPECT_TRUE(copie.hors_vocabulaire.empty());
  EXPECT_TRUE(copie.polices_remplacees.empty());
}

TEST(CopieDeMiseEnPage, couleur_principale_et_accent) {
  struct Cas {
    const char* nom;
    std::optional<std::string> titres;
    std::vector<Poids> couleurs;
    // Must be set in every row, because the loop dereferences it to build the expected trace line.
    std::optional<std::string> couleur;
    std::optional<std::string> accent;
  };
  // A vivid title colour leads whatever the other weights are. With grey titles, a vivid colour
  // takes over at a weight of 0.25 but not at 0.2. Without titles, the heaviest vivid colour
  // leads. The accent must be vivid and far from the main colour, and a main colour too light
  // against white gets none, as with "#F0A030" and "#D9772B". Results are written in uppercase.
  const Cas cas[] = {
      {"titres noirs sans couleur vive", "#000000", {{"#000000", 1.0}, {"#EEEEEE", 0.4}}, "#000000", std::nullopt},
      {"titres vifs, accent lointain", "#17375E", {{"#17375E", 1.0}, {"#D9772B", 0.5}}, "#17375E", "#D9772B"},
      {"titres vifs, couleur proche seulement",
       "#17375E",
       {{"#17375E", 1.0}, {"#18385F", 0.5}},
       "#17375E",
       std::nullopt},
      {"couleur claire: pas d'accent", "#F0A030", {{"#F0A030", 1.0}, {"#17375E", 0.9}}, "#F0A030", std::nullopt},
      {"titres gris, couleur vive assez lourde",
       "#333333",
       {{"#333333", 1.0}, {"#2E7D32", 0.25}},
       "#2E7D32",
       std::nullopt},
      // The green, too light a weight to lead, is still the accent of the grey.
      {"titres gris, couleur vive trop légère", "#333333", {{"#333333", 1.0}, {"#2E7D32", 0.2}}, "#333333", "#2E7D32"},
      {"sans titres, la plus lourde des vives",
       std::nullopt,
       {{"#D9772B", 0.1}, {"#2E7D32", 0.3}},
       "#2E7D32",
       "#D9772B"},
      {"orange trop clair pour un accent", std::nullopt, {{"#2E7D32", 0.1}, {"#D9772B", 0.3}}, "#D9772B", std::nullopt},
      {"en minuscules", "#17375e", {{"#d9772b", 0.5}}, "#17375E", "#D9772B"},
  };
  for (const auto& c : cas) {
    Mesures m;
    m.couleur_titres = c.titres;
    m.couleurs = c.couleurs;
    const Copie copie = style_depuis(m, trouver);
    EXPECT_EQ(copie.style.couleur, c.couleur) << c.nom;
    EXPECT_EQ(copie.style.accent, c.accent) << c.nom;
    EXPECT_TRUE(dans_la_trace(copie, "décidé : couleur principale " + *c.couleur)) << c.nom;
    // Ties the trace to the style in both directions: the accent line is present exactly when an
    // accent was kept. With no accent, the text searched for ends after the space and must match
    // nothing.
    EXPECT_EQ(dans_la_trace(copie, "décidé : accent " + c.accent.value_or("")), c.accent.has_value()) << c.nom;
  }
  // Confirms the reason why the row with "#F0A030" as main colour expects no accent.
  EXPECT_LT(contraste("#F0A030", BLANC), 4.5);
}

TEST(CopieDeMiseEnPage, taille_du_corps_au_demi_point) {
  // Sizes are doubled, rounded and halved: 10.74 gives 21.48, then 21, then 10.5, while 11.76
  // gives 23.52, then 24, then 12. Sizes of 15.0 and 7.6 are refused outright, not brought back to
  // the nearest accepted size.
  const std::pair<double, std::optional<double>> cas[] = {{10.3, 10.5},  {10.2, 10.0},         {10.74, 10.5},
                                                          {11.76, 12.0}, {15.0, std::nullopt}, {7.6, std::nullopt}};
  for (const auto& [mesuree, retenue] : cas) {
    Mesures m;
    m.taille_corps = mesuree;
    const Copie copie = style_depuis(m, trouver);
    EXPECT_EQ(copie.style.taille_corps, retenue) << mesuree;
    // The refusal must be traced exactly when the size was dropped, so a missing value never goes
    // unexplained.
    EXPECT_EQ(dans_la_trace(copie, "refusé par le vocabulaire : taille_corps"), !retenue) << mesuree;
  }
}

TEST(CopieDeMiseEnPage, polices_retenues_remplacees_ou_decoratives) {
  Mesures m;
  m.police_corps = "Futura";
  m.police_titres = "Georgia";
  Copie copie = style_depuis(m, trouver);
  EXPECT_EQ(copie.style.police, "Segoe UI");
  EXPECT_EQ(copie.style.police_titres, "Georgia");
  // Each pair holds the font asked for and the one used instead. "Georgia" is absent because it
  // was found under its own name.
  EXPECT_EQ(copie.polices_remplacees, (std::vector<std::pair<std::string, std::string>>{{"Futura", "Segoe UI"}}));
  EXPECT_TRUE(dans_la_trace(copie, "décidé : police = Segoe UI (remplace « Futura », absente)"));
  EXPECT_TRUE(dans_la_trace(copie, "décidé : police_titres = Georgia"));
  EXPECT_EQ(copie.trace.back(), "hors vocabulaire : rien");

  // The body font is decorative by its name and the title font by its hint, so both ways of
  // reaching that answer are covered.
  Mesures decoratives;
  decoratives.police_corps = "Brush Script MT";
  decoratives.police_titres = "Pinyon";
  decoratives.indice_titres = "manuscrite";
  decoratives.hors_vocabulaire = {"texte-justifie"};
  copie = style_depuis(decoratives, trouver);
  EXPECT_FALSE(copie.style.police);
  EXPECT_FALSE(copie.style.police_titres);
  // Two decorative fonts add the word only once, after the words the measure had already supplied.
  EXPECT_EQ(copie.hors_vocabulaire, (std::vector<std::string>{"texte-justifie", "police-decorative"}));
  EXPECT_TRUE(dans_la_trace(copie, "décidé : police « Brush Script MT » décorative, non reprise"));
  EXPECT_TRUE(dans_la_trace(copie, "décidé : police_titres « Pinyon » décorative, non reprise"));
  EXPECT_EQ(copie.trace.back(), "hors vocabulaire : texte-justifie, police-decorative");
}

TEST(CopieDeMiseEnPage, arial_et_l_ancien_bleu_sont_refuses_ensemble) {
  Mesures m;
  m.police_corps = "Arial";
  m.couleur_titres = "#1F3864";
  m.couleurs = {{"#1F3864", 1.0}};
  const Copie copie = style_depuis(m, trouver);
  EXPECT_FALSE(copie.style.police);
  EXPECT_FALSE(copie.style.couleur);
  // Both refusals share one line, which sits just before the closing "hors vocabulaire" line.
  EXPECT_EQ(copie.trace[copie.trace.size() - 2], "refusé par le vocabulaire : couleur, police");
}

TEST(CopieDeMiseEnPage, couleurs_du_texte_teinte_et_marges) {
  Mesures m;
  m.couleurs_du_texte = {{"#222222", 0.7}, {"#D9772B", 0.15}, {"#262626", 0.1}, {"#888888", 0.05}, {"#6B6B6B", 0.12}};
  // Even added together, the two near-identical oranges weigh 4.0 against 5.0 for the grey, so the
  // grey is considered first and has to be passed over.
  m.teintes = {{"#F0F0F0", 5.0}, {"#FFE0B0", 2.0}, {"#FFE1B2", 2.0}};
  m.marge_gauche = 2.346;
  m.marge_droite = 0.8;
  const Copie copie = style_depuis(m, trouver);
  EXPECT_EQ(copie.style.couleur_texte, "#222222");
  // Not the orange (vivid), not #262626 (too close), not #888888 (too rare).
  EXPECT_EQ(copie.style.couleur_discrete, "#6B6B6B");
  // The heaviest light group is a neutral grey: the next one, tinted, is the tint.
  EXPECT_EQ(copie.style.teinte, "#FFE0B0");
  // Margins are rounded to two decimals, so 2.346 becomes 2.35. The other one, 0.8, is refused
  // rather than raised to an accepted value.
  EXPECT_EQ(copie.style.marge_gauche, 2.35);
  EXPECT_FALSE(copie.style.marge_droite);
  EXPECT_TRUE(dans_la_trace(copie, "refusé par le vocabulaire : marge_droite"));
  // Decided but never traced: colours of the text, tint and margins.
  EXPECT_EQ(decisions(copie), 0u);
}

TEST(CopieDeMiseEnPage, couverture_variantes_fond_et_styles_d_encadre) {
  Mesures m;
  m.format = "pdf";
  m.couleur_titres = "#17375E";
  m.couleurs = {{"#17375E", 1.0}};
  // The fill covers 90% of the page and decides the variant, although a photo of 25% and a centred
  // title are there too. Its lowercase colour comes out in uppercase in the trace.
  m.couverture = Couverture{{forme(0, 0.1, 1, 0.9, "#1e5e3a")}, {image(0.5, 0.5)}, "centre"};
  m.titres = "capitales";
  m.tableaux = "grille";
  m.encadres = "barre";
  m.sol = "#FAF6EE";
  m.blocs = {barre(0.10, "#EEF3F8", "#1F5FAF", 6.2), barre(0.06, "#FDF1E7", "#E07020", 2.0, true)};
  // "alignement-du-titre" is already listed here while the cover's title is centred, so the word
  // must not end up in the result twice.
  m.hors_vocabulaire = {"degrade", "alignement-du-titre"};
  m.trace = {"lu : plaquette.pdf (PDF)"};
  const Copie copie = style_depuis(m, trouver);

  EXPECT_EQ(copie.style.garde, "pleine");
  EXPECT_EQ(copie.style.titres, "capitales");
  EXPECT_EQ(copie.style.tableaux, "grille");
  EXPECT_EQ(copie.style.encadres, "barre");
  EXPECT_EQ(copie.style.couleur_de_fond, "#FAF6EE");
  // With the pdf format, radius and shadow reach the styles: 6.2 is rounded to 6.0 and each bar
  // keeps its own shadow flag.
  EXPECT_EQ(copie.style.styles_d_encadre,
            (std::vector<StyleDEncadre>{{"encadré à barre", "barre", "#EEF3F8", "#1F5FAF", 6.0, false},
                                        {"encadré à barre (2)", "barre", "#FDF1E7", "#E07020", 2.0, true}}));
  // What the copy never takes from a document.
  EXPECT_EQ(copie.style.modele, "standard");
  EXPECT_EQ(copie.style.format, "portrait");
  EXPECT_FALSE(copie.style.page_de_garde);
  EXPECT_TRUE(copie.style.numerotation);
  // The measure's words come first in their own order, followed by those the cover adds.
  EXPECT_EQ(copie.hors_vocabulaire, (std::vector<std::string>{"degrade", "alignement-du-titre", "photo-de-couverture",
                                                              "couleur-de-couverture"}));
  // The whole trace is compared, so the order of decisions is fixed: main colour, cover, page
  // ground, callouts, then the closing line. The variants for titles, tables and callouts are
  // accepted without leaving a line.
  const std::vector<std::string> attendue{
      "lu : plaquette.pdf (PDF)",
      "décidé : couleur principale #17375E",
      "décidé : couverture « pleine » (aplat #1E5E3A sur 90% de la page)",
      "décidé : fond de page #FAF6EE",
      "décidé : styles d'encadré « encadré à barre » #EEF3F8 ; « encadré à barre (2) » #FDF1E7",
      "hors vocabulaire : degrade, alignement-du-titre, photo-de-couverture, couleur-de-couverture",
  };
  EXPECT_EQ(copie.trace, attendue);
}

TEST(CopieDeMiseEnPage, variantes_hors_vocabulaire_refusees) {
  Mesures m;
  m.titres = "souligne";
  m.tableaux = "plein";
  m.sol = "beige";
  const Copie copie = style_depuis(m, trouver);
  EXPECT_FALSE(copie.style.titres);
  // Refusing one field leaves the others alone: the table variant is kept although the title
  // variant is dropped.
  EXPECT_EQ(copie.style.tableaux, "plein");
  EXPECT_FALSE(copie.style.couleur_de_fond);
  EXPECT_EQ(decisions(copie), 0u);  // a colour that is not one was not measured
  EXPECT_TRUE(dans_la_trace(copie, "refusé par le vocabulaire : titres"));
}

// --- Copying a file -------------------------------------------------------------------

namespace application = orvalin::documents::application;

// A measure that answers what the test gives it and counts its calls.
class MesureDEssai final : public application::MesureDeMiseEnPage {
 public:
  // Accepts either measures or an error as the answer. With `leve` set, the answer is ignored and
  // the call throws.
  explicit MesureDEssai(orvalin::commun::Resultat<Mesures> reponse, bool leve = false)
      : reponse_(std::move(reponse)), leve_(leve) {}
  orvalin::commun::Resultat<Mesures> mesurer(const std::filesystem::path& chemin) override {
    // The count and the path are recorded before the throw, so a failing call is still counted.
    ++appels;
    dernier = chemin;
    // Stands for a file that exists but may not be opened. The path and the error code inside the
    // exception are what the trace line is later built from.
    if (leve_)
      throw std::filesystem::filesystem_error("lecture", chemin, std::make_error_code(std::errc::permission_denied));
    return reponse_;
  }
  int appels = 0;
  std::filesystem::path dernier;

 private:
  orvalin::commun::Resultat<Mesures> reponse_;
  bool leve_;
};

// The font names carry "SemiBold" and "MT" on purpose, so that the copy can be seen to use the
// shorter family names.
Mesures mesures_du_word() {
  Mesures m;
  m.format = "docx";
  m.police_corps = "Open Sans SemiBold";
  m.police_titres = "Brush Script MT";
  m.taille_corps = 11.0;
  m.trace = {"lu : offre.DOCX (Word)"};
  return m;
}

TEST(CopieDeMiseEnPage, copie_un_fichier_par_sa_mesure) {
  auto word = std::make_shared<MesureDEssai>(mesures_du_word());
  auto pdf = std::make_shared<MesureDEssai>(Mesures{});
  // The Word measure comes first and the PDF one second; swapping them would send each file to the
  // wrong reader.
  const application::MesuresParFormat mesures{word, pdf};
  // A real in-process engine answers for the fonts here, in place of the `trouver` function used
  // above.
  auto moteur = orvalin::documents::adapters::moteur_en_processus();

  const Copie copie = application::copier_la_mise_en_page("/dossier/offre.DOCX", mesures, *moteur);
  // The uppercase extension still selects the Word measure, and the PDF one is left untouched.
  EXPECT_EQ(word->appels, 1);
  EXPECT_EQ(pdf->appels, 0);
  EXPECT_EQ(word->dernier, "/dossier/offre.DOCX");
  EXPECT_EQ(copie.style.police, "Open Sans");
  EXPECT_EQ(copie.style.taille_corps, 11.0);
  EXPECT_EQ(copie.hors_vocabulaire, (std::vector<std::string>{"police-decorative"}));
  EXPECT_TRUE(dans_la_trace(copie, "décidé : police = Open Sans"));
  EXPECT_TRUE(dans_la_trace(copie, "décidé : police_titres « Brush Script » décorative, non reprise"));
  // Copying a file adds a duration line after everything else, so the "hors vocabulaire" line
  // moves to second from last. The time itself varies, hence a pattern with two decimals.
  EXPECT_TRUE(std::regex_match(copie.trace.back(), std::regex("durée : [0-9]+\\.[0-9]{2} s"))) << copie.trace.back();
  EXPECT_EQ(copie.trace[copie.trace.size() - 2], "hors vocabulaire : police-decorative");

  for (const char* nom : {"a.dotx", "b.Docm", "c.docx"})
    (void)application::copier_la_mise_en_page(nom, mesures, *moteur);
  // One call from the first copy plus three here: templates and macro files go through the Word
  // measure as well, whatever the case of their extension.
  EXPECT_EQ(word->appels, 4);
  (void)application::copier_la_mise_en_page("rapport.PDF", mesures, *moteur);
  EXPECT_EQ(pdf->appels, 1);
}

// A renderer whose font catalogue cannot be read; nothing else of it is used.
class MoteurSansPolices final : public application::MoteurDeRendu {
 public:
  using Erreur = orvalin::commun::Erreur;
  // The common answer of services the copy has no need for. If the copy began to use one, it would
  // meet this error instead of a plausible result.
  static Erreur refus() { return Erreur::de("essai", "non servi"); }
  orvalin::commun::Resultat<orvalin::documents::adapters::PagesEtTitres> rendre(
      const orvalin::documents::domain::Composition&, const std::filesystem::path&, const std::optional<StyleDocument>&,
      orvalin::langues::Langue, const orvalin::documents::adapters::ProgressionDuRendu&) override {
    return refus();
  }
  orvalin::commun::Resultat<std::vector<double>> remplissage_des_pages(const std::filesystem::path&) override {
    return refus();
  }
  orvalin::documents::adapters::OuverturesDesPages ouvertures_des_pages(const std::filesystem::path&) override {
    return {};
  }
  std::set<char32_t> glyphes_absents(std::string_view, std::string_view) override { return {}; }
  orvalin::documents::adapters::FacesDuSchema faces_du_schema(std::string_view) override { return {}; }
  orvalin::commun::Resultat<void> exporter_docx(const orvalin::documents::domain::Composition&, const StyleDocument&,
                                                const std::map<std::string, std::vector<int>>&,
                                                orvalin::langues::Langue, const std::filesystem::path&) override {
    return refus();
  }
  orvalin::commun::Resultat<orvalin::knowledge::ImageRgb> planche(
      const std::vector<orvalin::documents::adapters::PageDePlanche>&) override {
    return refus();
  }
  orvalin::commun::Resultat<orvalin::documents::adapters::PoliceRetenue> police_retenue(
      std::string_view, std::optional<std::string_view>) override {
    // Counting the requests lets the test prove that the catalogue was asked once, and later that
    // it was not asked again.
    ++appels;
    return Erreur::de("polices_illisibles", "table des polices illisible : polices.toml");
  }
  int appels = 0;
};

TEST(CopieDeMiseEnPage, polices_introuvables_refusent_la_copie) {
  MoteurSansPolices moteur;
  // The PDF slot may stay null because only Word files are copied with these measures.
  const application::MesuresParFormat mesures{std::make_shared<MesureDEssai>(mesures_du_word()), nullptr};
  const Copie copie = application::copier_la_mise_en_page("offre.docx", mesures, moteur);
  // The measures name two fonts, but the first failure ends the search, so there is a single
  // request.
  EXPECT_EQ(moteur.appels, 1);
  // One line replaces the trace the measure had supplied, and the engine's message is quoted
  // inside it.
  EXPECT_EQ(copie.trace, std::vector<std::string>{
                             "lu : offre.docx ; polices introuvables (table des polices illisible : polices.toml)"});
  // The measured body size of 11 is lost as well: the copy gives the default style rather than a
  // partial one.
  EXPECT_EQ(copie.style, StyleDocument{});

  // Measures without fonts never ask the catalogue.
  Mesures sans_police = mesures_du_word();
  sans_police.police_corps.reset();
  sans_police.police_titres.reset();
  const application::MesuresParFormat sans{std::make_shared<MesureDEssai>(sans_police), nullptr};
  const Copie lue = application::copier_la_mise_en_page("offre.docx", sans, moteur);
  // Still one, counted from the first copy: the same failing engine does no harm when there is no
  // font to look up.
  EXPECT_EQ(moteur.appels, 1);
  EXPECT_EQ(lue.style.taille_corps, 11.0);
}

TEST(CopieDeMiseEnPage, refus_d_une_seule_ligne) {
  auto moteur = orvalin::documents::adapters::moteur_en_processus();
  const application::MesuresParFormat sans_mesure{};
  // The two measures fail differently: the Word one returns an error, the PDF one throws. Both
  // must end as a trace line and not reach the caller.
  const application::MesuresParFormat abimees{
      std::make_shared<MesureDEssai>(orvalin::commun::Erreur::de("zip", "paquet zip abîmé")),
      std::make_shared<MesureDEssai>(Mesures{}, true)};
  struct Cas {
    const char* chemin;
    // A reference to one of the two sets declared above, which outlive the table.
    const application::MesuresParFormat& mesures;
    const char* ligne;
  };
  // The extension is judged before any measure is called, so an ".odt" file is refused for its
  // format even with failing measures. A lone \xE9 byte is not valid UTF-8 and is shown as U+FFFD,
  // which keeps the trace readable as text. The line opens with the file name alone, while the
  // access error quotes the full path.
  const Cas cas[] = {
      {"/tmp/lettre.odt", abimees, "lu : lettre.odt ; format non pris en charge"},
      {"/tmp/sans_extension", abimees, "lu : sans_extension ; format non pris en charge"},
      {"/tmp/caf\xE9.odt", abimees, "lu : caf\uFFFD.odt ; format non pris en charge"},
      {"/tmp/offre.docx", sans_mesure,
       "lu : offre.docx ; la mesure des fichiers Word n'est pas disponible dans ce runtime"},
      {"/tmp/offre.pdf", sans_mesure,
       "lu : offre.pdf ; la mesure des fichiers PDF n'est pas disponible dans ce runtime"},
      {"/tmp/offre.docx", abimees, "lu : offre.docx ; illisible (paquet zip abîmé)"},
      {"/tmp/offre.pdf", abimees, "lu : offre.pdf ; illisible (accès refusé : /tmp/offre.pdf)"},
  };
  for (const auto& c : cas) {
    const Copie copie = application::copier_la_mise_en_page(c.chemin, c.mesures, *moteur);
    // The trace must hold exactly this line, so a refusal carries neither a duration nor a "hors
    // vocabulaire" line.
    EXPECT_EQ(copie.trace, std::vector<std::string>{c.ligne}) << c.chemin;
    EXPECT_EQ(copie.style, StyleDocument{}) << c.chemin;
    EXPECT_TRUE(copie.hors_vocabulaire.empty()) << c.chemin;
  }
}

}  // namespace
