/*
 * Checks how a document theme is read, checked and turned into drawing decisions. Data comes in as
 * JSON through Theme::depuis, where a bad value falls back to its own default without spoiling the
 * rest, and goes out through vers_dict. Callout styles follow the same path but are refused whole
 * when a required field is bad. Other tests pin the colour calculations, the choice of ink, shadow
 * and callout style that rests on them, and the text sizes derived from the body size. Tests share
 * no state; the one on font files works in a temporary folder.
 */
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "documents/documents.hpp"
#include "support/dossier_temporaire.hpp"

namespace {
namespace fs = std::filesystem;
using JsonDuTheme = orvalin::commun::JsonOrdonne;
using namespace orvalin::documents;
using orvalin::tests::DossierTemporaire;
using orvalin::tests::ecrire_fichier;

// Parses a JSON literal, so that the cases can be written as they would be stored, with the
// difference between 8, 8.0 and "8" intact.
JsonDuTheme lu(const char* texte) { return JsonDuTheme::parse(texte); }

// An empty object and anything that is not an object (null, an array, a bare string) give the
// default theme without an error. The string "essentiel" is no lookup by name: it is ignored like
// the others.
TEST(Theme, UneCarteVideDonneLeThemeParDefaut) {
  for (const JsonDuTheme& vide : {JsonDuTheme::object(), JsonDuTheme(nullptr), JsonDuTheme::array(), JsonDuTheme("essentiel")}) {
    const Theme t = Theme::depuis(vide);
    // Comparing with Theme{} alone would follow any change of the defaults, so the main values are
    // also spelled out below.
    EXPECT_EQ(t, Theme{});
    EXPECT_EQ(t.id, "essentiel");
    EXPECT_EQ(t.nom, "Essentiel");
    EXPECT_EQ(t.primaire, "#17375E");
    EXPECT_EQ(t.police_titres, "Segoe UI");
    EXPECT_EQ(t.police_corps, "Segoe UI");
    EXPECT_EQ(t.taille_corps, 10.5);
    EXPECT_EQ(t.interligne, 1.35);
    EXPECT_EQ(t.marge_gauche, 0.0);
    EXPECT_TRUE(t.styles_d_encadre.empty());
  }
  // The first variant of each row is the theme's default.
  const JsonDuTheme d = Theme{}.vers_dict();
  // Keeps two places in step: the first entry of a row in VARIANTES and the default member of
  // Theme. Reordering a row without changing the other fails here.
  for (const auto& rangee : VARIANTES) EXPECT_EQ(d.at(std::string(rangee.element)), rangee.variantes.front());
}

// Each case sets one field and reads that same field back. Refused values are not moved to the
// nearest bound: a body size of 14.1 gives the default 10.5, not 14.
TEST(Theme, LesValeursInvalidesGardentLeDefaut) {
  struct Cas {
    const char* donnees;
    const char* champ;
    // Held as JSON so that one table serves both text and number fields.
    JsonDuTheme attendu;
  };
  // Bounds are tested on both sides: 8 and 14 are accepted as body sizes, 7.9 and 14.1 are not; a
  // margin is either 0 or from 1 to 5, so 0.5 is refused. "17375E0" has the seven characters of a
  // colour but no "#". Font and variant names match exactly, case and accents included, and a
  // variant is valid only for its own element: "pleine" suits garde but not titres. Names are
  // trimmed, no-break spaces included.
  const std::vector<Cas> cas{
      {R"({"primaire": "#abcdef"})", "primaire", "#ABCDEF"},
      {R"({"primaire": "#12345"})", "primaire", "#17375E"},
      {R"({"primaire": "17375E0"})", "primaire", "#17375E"},
      {R"({"primaire": "bleu"})", "primaire", "#17375E"},
      {R"({"primaire": 1193822})", "primaire", "#17375E"},
      {R"({"accent": "#12345G"})", "accent", "#D9772B"},
      {R"({"taille_corps": 7.9})", "taille_corps", 10.5},
      {R"({"taille_corps": 14.1})", "taille_corps", 10.5},
      {R"({"taille_corps": 8})", "taille_corps", 8.0},
      {R"({"taille_corps": 14})", "taille_corps", 14.0},
      {R"({"taille_corps": "12"})", "taille_corps", 10.5},
      {R"({"interligne": 2.0})", "interligne", 2.0},
      {R"({"interligne": 2.01})", "interligne", 1.35},
      {R"({"interligne": true})", "interligne", 1.35},
      {R"({"marge_gauche": 0})", "marge_gauche", 0.0},
      {R"({"marge_gauche": 0.5})", "marge_gauche", 0.0},
      {R"({"marge_gauche": 5.5})", "marge_gauche", 0.0},
      {R"({"marge_gauche": 1})", "marge_gauche", 1.0},
      {R"({"marge_droite": 5})", "marge_droite", 5.0},
      {R"({"police_corps": "Hanken Grotesk"})", "police_corps", "Hanken Grotesk"},
      {R"({"police_corps": "hanken grotesk"})", "police_corps", "Segoe UI"},
      {R"({"police_titres": "Comic Sans MS"})", "police_titres", "Segoe UI"},
      {R"({"garde": "pleine"})", "garde", "pleine"},
      {R"({"garde": "Pleine"})", "garde", "bandeau"},
      {R"({"fond_de_page": "liseré"})", "fond_de_page", "liseré"},
      {R"({"fond_de_page": "lisere"})", "fond_de_page", "aucun"},
      {R"({"titres": "bandeau"})", "titres", "bandeau"},
      {R"({"titres": "pleine"})", "titres", "filet"},
      {R"({"nom": "  Chantier \u00a0"})", "nom", "Chantier"},
      {R"({"id": 3})", "id", "essentiel"},
  };
  for (const auto& c : cas) {
    // Going through vers_dict lets a case name its field by key, and checks the written form at
    // the same time.
    const JsonDuTheme d = Theme::depuis(lu(c.donnees)).vers_dict();
    EXPECT_EQ(d.at(c.champ), c.attendu) << c.donnees;
    // Numbers must be written as floats even when read as integers: 8 comes back as 8.0. Equality
    // alone may not tell the two apart, hence the separate check of the type.
    if (c.attendu.is_number()) {
      EXPECT_TRUE(d.at(c.champ).is_number_float()) << c.donnees;
    }
  }
  // A key that is not a field is ignored.
  EXPECT_EQ(Theme::depuis(lu(R"({"inconnu": 1, "couleur": "#000000"})")), Theme{});
}

// There are two ways to a checked theme, valide() on a built one and depuis() on a stored one. A
// rule added to only one of them would make the same theme differ after being saved and read
// again.
TEST(Theme, ValideRelitCommeLaFormeStockee) {
  // A theme built field by field, then checked, equals the theme read back from its dict form.
  Theme t;
  t.id = "  vif ";
  t.primaire = "#abcdef";
  t.accent = "orange";
  t.police_corps = "Lato";
  t.police_titres = "lato";
  t.taille_corps = 7.5;
  t.interligne = 2.0;
  t.marge_gauche = 0.5;
  t.marge_droite = 5.0;
  t.garde = "carte";
  t.titres = "pleine";
  // Valid once tidied: the name is trimmed, the colour goes to capitals, and the radius of 30, out
  // of range, is dropped while the shadow is kept.
  const StyleDEncadre bon{" a ", "barre", "#ffffff", "#000000", 30.0, true};
  // Refused for its shape: "bandeau" is a variant for other elements, not a callout shape.
  const StyleDEncadre forme{"b", "bandeau", "#FFFFFF", "#000000", {}, {}};
  // Its name equals that of the first style once that one is trimmed, so duplicates have to be
  // looked for after trimming. The trailing underscore is there because double is a keyword.
  const StyleDEncadre double_{"a", "plein", "#FFFFFF", "#000000", {}, {}};
  // Nothing is left of this name after trimming, so the style is refused.
  const StyleDEncadre vide{" ", "plein", "#FFFFFF", "#000000", {}, {}};
  // The stroke has five digits instead of six, which refuses the whole style: a required colour
  // has no default to fall back on.
  const StyleDEncadre c{"c", "doux", "#EEEEEE", "#12345", {}, {}};
  const StyleDEncadre d{"d", "carte", "#EEEEEE", "#123456", 2.0, {}};
  const StyleDEncadre e{"e", "titre", "#EEEEEE", "#123456", {}, {}};
  // Valid in itself, but the fourth valid style, and a palette keeps three.
  const StyleDEncadre f{"f", "cadre", "#EEEEEE", "#123456", {}, {}};
  t.styles_d_encadre = {bon, forme, double_, vide, c, d, e, f};
  const Theme v = t.valide();
  // Compares the two paths as a whole; the lines after it state what the common result must be.
  EXPECT_EQ(v, Theme::depuis(t.vers_dict()));
  EXPECT_EQ(v.id, "vif");
  EXPECT_EQ(v.primaire, "#ABCDEF");
  EXPECT_EQ(v.accent, "#D9772B");
  EXPECT_EQ(v.police_titres, "Segoe UI");
  EXPECT_EQ(v.taille_corps, 10.5);
  EXPECT_EQ(v.marge_gauche, 0.0);
  EXPECT_EQ(v.marge_droite, 5.0);
  EXPECT_EQ(v.titres, "filet");
  // Of eight styles, four are refused by the rules above, which leaves a, d, e and f; the limit of
  // three then drops f. Refused styles do not use up a place, otherwise d and e would be lost as
  // well. The size check is fatal because the next lines index the palette.
  ASSERT_EQ(v.styles_d_encadre.size(), 3u);
  EXPECT_EQ(v.styles_d_encadre[0], (StyleDEncadre{"a", "barre", "#FFFFFF", "#000000", {}, true}));
  EXPECT_EQ(v.styles_d_encadre[1].nom, "d");
  EXPECT_EQ(v.styles_d_encadre[2].nom, "e");
}

// A font may also be given by the path of a file. The path must lead to a regular file with a font
// extension, in capitals or not. Links are followed, so a link to a font is accepted and a link to
// nothing is refused.
TEST(Theme, PoliceDonneeParSonFichier) {
  DossierTemporaire dossier;
  const fs::path fichier = dossier / "Charte-Gras.TTF";
  ecrire_fichier(fichier, "ttf");
  const fs::path lien = dossier / "lien.otf";
  fs::create_symlink(fichier, lien);
  const fs::path casse = dossier / "casse.otf";
  // The target is never created, so the link exists while the file behind it does not.
  fs::create_symlink(dossier / "absent.otf", casse);
  const fs::path fifo = dossier / "tube.ttf";
  // A named pipe has the right extension but is not a regular file. Opening one for reading waits
  // until a writer comes, so the check has to look at the file type before it opens anything.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A folder with a font extension shows that the name alone does not decide.
  fs::create_directory(dossier / "dossier.ttf");
  ecrire_fichier(dossier / "texte.txt", "x");

  EXPECT_TRUE(police_valide(fichier.string()));
  EXPECT_TRUE(police_valide(lien.string()));
  EXPECT_FALSE(police_valide(casse.string()));
  EXPECT_FALSE(police_valide(fifo.string()));
  EXPECT_FALSE(police_valide((dossier / "dossier.ttf").string()));
  EXPECT_FALSE(police_valide((dossier / "texte.txt").string()));
  EXPECT_FALSE(police_valide((dossier / "absent.ttf").string()));
  // A bare file name is refused although the file exists in the temporary folder: nothing searches
  // for it there.
  EXPECT_FALSE(police_valide("Charte-Gras.TTF"));
  // The function takes any JSON value, and one that is not a string is simply not a font.
  EXPECT_FALSE(police_valide(JsonDuTheme(12)));
  // Read into a theme, the path stays as given.
  JsonDuTheme donnees = JsonDuTheme::object();
  donnees["police_titres"] = fichier.string();
  // The pipe sits next to a valid path on purpose: only the field with the bad path falls back to
  // the default.
  donnees["police_corps"] = fifo.string();
  const Theme t = Theme::depuis(donnees);
  EXPECT_EQ(t.police_titres, fichier.string());
  EXPECT_EQ(t.police_corps, "Segoe UI");
}

// The contrast ratio goes from 1 for equal colours to 21 for black on white, and the order of the
// two colours does not count. The greys #767676 and #777777 differ by one step and fall on either
// side of CONTRASTE_AA, at 4.54 and 4.48, so a small error in the calculation would show.
TEST(Theme, Contraste) {
  EXPECT_EQ(contraste("#FFFFFF", "#000000"), 21.0);
  EXPECT_EQ(contraste("#000000", "#FFFFFF"), 21.0);
  EXPECT_EQ(contraste("#5F6B7A", "#5F6B7A"), 1.0);
  EXPECT_NEAR(contraste("#767676", "#FFFFFF"), 4.54, 0.005);
  EXPECT_GE(contraste("#767676", "#FFFFFF"), CONTRASTE_AA);
  EXPECT_NEAR(contraste("#777777", "#FFFFFF"), 4.48, 0.005);
  EXPECT_LT(contraste("#777777", "#FFFFFF"), CONTRASTE_AA);
  // Colours can reach this function without having been put in capitals, so lower-case digits must
  // count the same.
  EXPECT_EQ(contraste("#17375e", "#ffffff"), contraste("#17375E", "#FFFFFF"));
}

// Mixes a colour into white, channel by channel: 255 - (255 - c) * part. A part of 0 gives white
// and a part of 1 the colour itself, in capitals.
TEST(Theme, Pale) {
  // The expected tint fits a part near 0.08: for red, D9 is 217 and 255 - 38 * 0.08 = 251.96,
  // which rounds to 252, or FC. The same colour comes back as the fill of the attention callout
  // further down.
  EXPECT_EQ(pale("#D9772B", FOND_D_ENCADRE), "#FCF4EE");
  EXPECT_EQ(pale("#D9772B", 0.0), "#FFFFFF");
  EXPECT_EQ(pale("#d9772b", 1.0), "#D9772B");
  // 255 - 254 * 0.5 = 128; 255 - 253 * 0.5 = 128.5 goes to the even 128; 255 - 252 * 0.5 = 129.
  EXPECT_EQ(pale("#010203", 0.5), "#808081");
  // 255 - 251 * 0.5 = 129.5 goes to the even 130.
  EXPECT_EQ(pale("#040404", 0.5), "#828282");
}

// The ink on the primary colour is white if it reads there, otherwise the theme's text colour,
// otherwise black. Titles stand on white instead: they take the primary colour if it reads there,
// otherwise the text colour.
TEST(Theme, Encres) {
  const Theme defaut;
  // The ratios are asserted next to the inks so that the reason for each choice stays visible: 12
  // for white on the default primary.
  EXPECT_NEAR(contraste("#FFFFFF", defaut.primaire), 12.0, 0.1);
  EXPECT_EQ(defaut.encre_sur_primaire(), "#FFFFFF");
  EXPECT_EQ(defaut.encre_des_titres(), "#17375E");

  // Gold is too light on both counts: at about 1.4 against white it can neither carry white text
  // nor write titles on white. The trailing underscore is needed because or is an operator keyword
  // in C++.
  const Theme or_ = Theme::depuis(lu(R"({"primaire": "#FFD700"})"));
  EXPECT_NEAR(contraste(or_.primaire, "#FFFFFF"), 1.4, 0.05);
  EXPECT_EQ(or_.encre_des_titres(), "#1F2933");
  EXPECT_NEAR(contraste(or_.texte, or_.primaire), 10.5, 0.1);
  EXPECT_EQ(or_.encre_sur_primaire(), "#1F2933");

  // Neither white nor the text colour reads on a mid grey with a grey text: black.
  const Theme gris = Theme::depuis(lu(R"({"primaire": "#808080", "texte": "#707070"})"));
  // White reaches about 3.95 on #808080, below the threshold, and the text grey much less, while
  // black reaches about 5.3.
  EXPECT_EQ(gris.encre_sur_primaire(), "#000000");
}

// The same order of choice as for the theme, but on the callout's own fill, with the text colour
// passed in because a style does not know its theme.
TEST(Theme, EncresDUnStyleDEncadre) {
  // Dereferences the optional without a check, so each case has to describe a valid style.
  const auto style = [](const char* fond, const char* trait) {
    return *StyleDEncadre::depuis(JsonDuTheme{{"nom", "s"}, {"forme", "plein"}, {"fond", fond}, {"trait", trait}});
  };
  EXPECT_EQ(style("#17375E", "#D9772B").encre("#1F2933"), "#FFFFFF");
  EXPECT_EQ(style("#FFD700", "#D9772B").encre("#1F2933"), "#1F2933");
  EXPECT_EQ(style("#808080", "#D9772B").encre("#707070"), "#000000");
  // The stroke colour titles the callout when it reads on the fill.
  EXPECT_EQ(style("#FFFFFF", "#17375E").encre_du_titre("#1F2933"), "#17375E");
  // A gold stroke does not read on white: the text ink titles it.
  EXPECT_EQ(style("#FFFFFF", "#FFD700").encre_du_titre("#1F2933"), "#1F2933");
}

// Required fields and options fail differently. A missing or invalid name, shape, fill or stroke
// refuses the style; an invalid radius or shadow is dropped and the style stands.
TEST(Theme, StyleDEncadreLu) {
  const auto s = StyleDEncadre::depuis(
      lu(R"({"nom": "  Conseil  ", "forme": "doux", "fond": "#f6efe6", "trait": "#6b3e26", "rayon": 4, "ombre": false})"));
  // Fatal, because the following lines dereference the optional.
  ASSERT_TRUE(s);
  EXPECT_EQ(s->nom, "Conseil");
  EXPECT_EQ(s->fond, "#F6EFE6");
  EXPECT_EQ(s->trait, "#6B3E26");
  EXPECT_EQ(s->rayon, 4.0);
  // The shadow is an optional bool, and false is not the same as unset: false turns off the shadow
  // a shape would have on its own. Comparing with false fails if the option was lost.
  EXPECT_EQ(s->ombre, false);
  // Comparing the written text also pins the order of the keys and the radius written as 4.0
  // although it was read as 4.
  EXPECT_EQ(ecrire_json(s->vers_dict(), orvalin::commun::FormeJson::compacte()),
            R"({"nom":"Conseil","forme":"doux","fond":"#F6EFE6","trait":"#6B3E26","rayon":4.0,"ombre":false})");

  const auto sans_options = StyleDEncadre::depuis(
      lu(R"({"nom": "a", "forme": "barre", "fond": "#FFFFFF", "trait": "#000000", "rayon": 30, "ombre": "oui"})"));
  ASSERT_TRUE(sans_options);
  // Tests that the option is absent, not that it is zero. The written form then leaves the key out
  // instead of storing null.
  EXPECT_FALSE(sans_options->rayon);
  EXPECT_FALSE(sans_options->ombre);
  EXPECT_EQ(ecrire_json(sans_options->vers_dict(), orvalin::commun::FormeJson::compacte()),
            R"({"nom":"a","forme":"barre","fond":"#FFFFFF","trait":"#000000"})");

  // Each case breaks one rule: name missing, blank or over forty characters, unknown shape, colour
  // given as a word, stroke missing, and an array in place of an object.
  for (const char* refuse : {
           R"({"forme": "barre", "fond": "#FFFFFF", "trait": "#000000"})",
           R"({"nom": "   ", "forme": "barre", "fond": "#FFFFFF", "trait": "#000000"})",
           R"({"nom": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "forme": "barre", "fond": "#FFFFFF", "trait": "#000000"})",
           R"({"nom": "a", "forme": "bandeau", "fond": "#FFFFFF", "trait": "#000000"})",
           R"({"nom": "a", "forme": "barre", "fond": "blanc", "trait": "#000000"})",
           R"({"nom": "a", "forme": "barre", "fond": "#FFFFFF"})",
           R"(["a", "barre", "#FFFFFF", "#000000"])",
       })
    EXPECT_FALSE(StyleDEncadre::depuis(lu(refuse))) << refuse;
  // Forty characters after trimming are accepted, counted as characters.
  EXPECT_TRUE(StyleDEncadre::depuis(JsonDuTheme{{"nom", " " + std::string(40, 'e') + " "}, {"forme", "barre"},
                                                {"fond", "#FFFFFF"}, {"trait", "#000000"}}));
  std::string accentues;
  // "é" takes two bytes in UTF-8, so this name has 40 characters but 80 bytes; a limit counted in
  // bytes would refuse it.
  for (int i = 0; i < 40; ++i) accentues += "é";
  EXPECT_TRUE(StyleDEncadre::depuis(JsonDuTheme{{"nom", accentues}, {"forme", "barre"}, {"fond", "#FFFFFF"}, {"trait", "#000000"}}));
}

// Of the seven entries, b has an unknown shape, the second a repeats a name, and c has a fill of
// five digits. The name "A" is kept beside "a" because names differ by case. That leaves a, A, d
// and e, and only the first three are kept, in their order.
TEST(Theme, Palette) {
  const auto palette = styles_d_encadre_depuis(lu(R"([
    {"nom": "a", "forme": "barre", "fond": "#FFFFFF", "trait": "#000000"},
    {"nom": "b", "forme": "bandeau", "fond": "#FFFFFF", "trait": "#000000"},
    {"nom": "a", "forme": "plein", "fond": "#EEEEEE", "trait": "#000000"},
    {"nom": "A", "forme": "cadre", "fond": "#FFFFFF", "trait": "#000000"},
    {"nom": "c", "forme": "doux", "fond": "#FFFFF", "trait": "#000000"},
    {"nom": "d", "forme": "carte", "fond": "#FFFFFF", "trait": "#000000"},
    {"nom": "e", "forme": "titre", "fond": "#FFFFFF", "trait": "#000000"}
  ])"));
  ASSERT_EQ(palette.size(), 3u);
  EXPECT_EQ(palette[0].nom, "a");
  EXPECT_EQ(palette[0].forme, "barre");
  EXPECT_EQ(palette[1].nom, "A");
  EXPECT_EQ(palette[2].nom, "d");
  // Anything but an array gives an empty palette, even an object that looks like a style.
  EXPECT_TRUE(styles_d_encadre_depuis(lu(R"({"nom": "a"})")).empty());
  // In a theme, an invalid palette is an empty one.
  EXPECT_TRUE(Theme::depuis(lu(R"({"styles_d_encadre": "a"})")).styles_d_encadre.empty());
}

// A shape brings its own default radius, bar and shadow, and the options of a style override them,
// except that a dark fill refuses the shadow even when it is asked for.
TEST(Theme, FormesDesEncadres) {
  // Builds a style from the required fields, then merges the options over them. The result is
  // dereferenced directly, so the shape and fill must be valid.
  const auto style = [](const char* forme, const char* fond, JsonDuTheme options = JsonDuTheme::object()) {
    JsonDuTheme d{{"nom", "s"}, {"forme", forme}, {"fond", fond}, {"trait", "#17375E"}};
    d.update(options);
    return *StyleDEncadre::depuis(d);
  };
  EXPECT_EQ(style("carte", "#FFFFFF").rayon_rendu(), 6.0);
  EXPECT_EQ(style("barre", "#FFFFFF").rayon_rendu(), 0.0);
  // The radius given by the style wins over the 0 of its shape.
  EXPECT_EQ(style("barre", "#FFFFFF", {{"rayon", 3}}).rayon_rendu(), 3.0);
  EXPECT_TRUE(style("barre", "#FFFFFF").a_barre());
  EXPECT_TRUE(style("titre", "#FFFFFF").a_barre());
  EXPECT_FALSE(style("cadre", "#FFFFFF").a_barre());

  // A fill within a ratio of 1.1 of the white ground gets a shadow.
  ASSERT_LT(contraste("#F5F5F5", "#FFFFFF"), SOL_CONFONDU);
  EXPECT_TRUE(style("plein", "#F5F5F5").ombre_rendue("#FFFFFF"));
  EXPECT_TRUE(style("doux", "#F5F5F5").ombre_rendue());
  // A fill at a ratio of 1.2 from the white ground stands out without one.
  ASSERT_NEAR(contraste("#EAEAEA", "#FFFFFF"), 1.2, 0.01);
  // The ground is a parameter because the same fill may stand out on one and merge into another:
  // #EAEAEA needs no shadow on white but gets one on #E8E8E8.
  EXPECT_FALSE(style("plein", "#EAEAEA").ombre_rendue("#FFFFFF"));
  // The same fill on a ground close to it merges again.
  EXPECT_TRUE(style("plein", "#EAEAEA").ombre_rendue("#E8E8E8"));
  // A card has a shadow unless the style says false; a frame has none unless it says true. The bar
  // gets none even with a fill that merges into the ground.
  EXPECT_TRUE(style("carte", "#FFFFFF").ombre_rendue());
  EXPECT_FALSE(style("carte", "#FFFFFF", {{"ombre", false}}).ombre_rendue());
  EXPECT_TRUE(style("cadre", "#FFFFFF", {{"ombre", true}}).ombre_rendue());
  EXPECT_FALSE(style("cadre", "#FFFFFF").ombre_rendue());
  EXPECT_FALSE(style("barre", "#F5F5F5").ombre_rendue());
  // A dark fill never has a shadow.
  EXPECT_FALSE(style("carte", "#17375E", {{"ombre", true}}).ombre_rendue());
}

// The style is looked for by name first, then by role, then as the palette's first entry. With no
// palette it is built from the theme, if the theme's callout variant calls for one.
TEST(Theme, StyleDUnEncadre) {
  const Theme defaut;
  // With no name and an empty palette, the attention role still gets a style: a bar in the accent
  // colour on its pale tint.
  const auto attention = defaut.style_d_encadre("", ROLE_ATTENTION);
  ASSERT_TRUE(attention);
  EXPECT_EQ(*attention, (StyleDEncadre{"attention", "barre", "#FCF4EE", "#D9772B", {}, {}}));
  EXPECT_FALSE(defaut.style_d_encadre(""));
  // The name "attention" is not the role: given as a name, it finds nothing in an empty palette.
  EXPECT_FALSE(defaut.style_d_encadre("attention"));

  const Theme cartes = Theme::depuis(lu(R"({"encadres": "carte"})"));
  EXPECT_EQ(*cartes.style_d_encadre("", ROLE_ATTENTION), (StyleDEncadre{"attention", "carte", "#FFFFFF", "#D9772B", {}, {}}));
  // An unknown name is no error. The card is built from the theme, with the primary colour as its
  // stroke where the attention card has the accent.
  EXPECT_EQ(*cartes.style_d_encadre("x"), (StyleDEncadre{"carte", "carte", "#FFFFFF", "#17375E", {}, {}}));

  const Theme un = Theme::depuis(lu(R"({"styles_d_encadre": [
      {"nom": "info", "forme": "cadre", "fond": "#FFFFFF", "trait": "#000000"}]})"));
  // With one style the attention callout is still built from the theme.
  EXPECT_EQ(un.style_d_encadre("", ROLE_ATTENTION)->nom, "attention");
  // With a palette, an unknown name gives its first style.
  EXPECT_EQ(un.style_d_encadre("autre")->nom, "info");

  // Once there is a palette, the theme's "carte" variant no longer decides: an unnamed callout is
  // "info", not a card. The attention role now takes the second style, "alerte", in place of one
  // built from the accent.
  const Theme deux = Theme::depuis(lu(R"({"encadres": "carte", "styles_d_encadre": [
      {"nom": "info", "forme": "cadre", "fond": "#FFFFFF", "trait": "#000000"},
      {"nom": "alerte", "forme": "plein", "fond": "#FCE8E6", "trait": "#B00020"}]})"));
  EXPECT_EQ(deux.style_d_encadre("", ROLE_ATTENTION)->nom, "alerte");
  // A name that is found wins over the role.
  EXPECT_EQ(deux.style_d_encadre("info", ROLE_ATTENTION)->nom, "info");
  EXPECT_EQ(deux.style_d_encadre("")->nom, "info");
  // Names are case-sensitive, so "Alerte" is unknown and falls back to the first style.
  EXPECT_EQ(deux.style_d_encadre("Alerte")->nom, "info");
}

// Sizes are the body size times a factor, rounded to hundredths: 10.5 * 1.38 = 14.49 in "ample"
// and 14 * 1.33 = 18.62 in "sobre". The second value, 20 or 18, depends only on the hierarchy.
TEST(Design, RolesDesValeursDeReference) {
  struct Cas {
    double corps;
    const char* hierarchie;
    Roles attendus;
  };
  // The body of 8 shows a floor of 7.5 on the last three sizes: 8 * 0.8 = 6.4 becomes 7.5. The
  // size before them has no such floor and stays at 8 * 0.88 = 7.04.
  const std::vector<Cas> cas{
      {10.5, "ample", {10.5, 20.0, 14.49, 11.97, 10.71, 9.24, 8.4, 8.61, 7.88}},
      {10.5, "sobre", {10.5, 18.0, 13.96, 11.76, 10.5, 9.24, 8.4, 8.61, 7.88}},
      {8.0, "ample", {8.0, 20.0, 11.04, 9.12, 8.16, 7.04, 7.5, 7.5, 7.5}},
      {14.0, "sobre", {14.0, 18.0, 18.62, 15.68, 14.0, 12.32, 11.2, 11.48, 10.5}},
  };
  for (const auto& c : cas) {
    Theme t;
    t.taille_corps = c.corps;
    t.hierarchie = c.hierarchie;
    EXPECT_EQ(roles(t), c.attendus) << c.corps << ' ' << c.hierarchie;
  }
  const Roles r = roles(Theme{});
  // Levels outside the range are brought back to its ends: zero or less gives the section size,
  // and anything past 3 the size of level 3.
  EXPECT_EQ(r.titre(0), r.section);
  EXPECT_EQ(r.titre(-3), r.section);
  EXPECT_EQ(r.titre(2), r.sous_section);
  EXPECT_EQ(r.titre(3), r.intertitre);
  EXPECT_EQ(r.titre(5), r.intertitre);
}

TEST(Design, ArrondiAuCentiemeSurLaValeurBinaire) {
  // 10.5 * 0.75 = 7.875 exactly: a tie, to the even 7.88. 2.675 is below its
  // decimal text in binary, so it goes down.
  EXPECT_EQ(arrondi_au_centieme(7.875), 7.88);
  // 0.125 is exact in binary too, so it is a true tie and goes to the even 0.12, where rounding
  // half up would give 0.13.
  EXPECT_EQ(arrondi_au_centieme(0.125), 0.12);
  EXPECT_EQ(arrondi_au_centieme(2.675), 2.67);
  EXPECT_EQ(arrondi_au_centieme(10.5 * 1.38), 14.49);
}

// Turns a named width into a share of the full width. Thirds have no exact binary form and are
// compared with a tolerance, the others exactly. "auto" and no value at all both give the full
// width.
TEST(Design, PartDeLaLargeur) {
  EXPECT_DOUBLE_EQ(part_de_la_largeur("small"), 1.0 / 3.0);
  EXPECT_EQ(part_de_la_largeur("half"), 0.5);
  EXPECT_DOUBLE_EQ(part_de_la_largeur("wide"), 2.0 / 3.0);
  EXPECT_EQ(part_de_la_largeur("full"), 1.0);
  EXPECT_EQ(part_de_la_largeur("auto"), 1.0);
  EXPECT_EQ(part_de_la_largeur(std::nullopt), 1.0);
}

}  // namespace
