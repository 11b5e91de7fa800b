/*
 * Checks the life of a document's style, from the JSON received to the theme used for the page.
 * `StyleDocument::depuis` reads a JSON value over a base style and drops what it cannot accept,
 * `vers_dict` gives the stored form, and `appliquer` lays the style over a template's theme. Two
 * further functions then adjust the style to the genre of the document and to its number of pages.
 * The rule common to these steps is that a bad value never raises an error: the base, the default
 * or the template takes its place.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "documents/documents.hpp"
#include "support/dossier_temporaire.hpp"

namespace {
namespace fs = std::filesystem;
using Json = orvalin::commun::JsonOrdonne;
using namespace orvalin::documents;
using orvalin::commun::ecrire_json;
using orvalin::commun::FormeJson;
using orvalin::tests::DossierTemporaire;
using orvalin::tests::ecrire_fichier;

Json lu(const char* texte) { return Json::parse(texte); }
// Reads over the default style. The tests of partial updates call `depuis` themselves, with a base
// as second argument.
StyleDocument style(const char* texte) { return StyleDocument::depuis(lu(texte)); }

TEST(Style, RienOuUneCarteVideDonneLeStyleParDefaut) {
  // A value that is not an object counts as an empty one, so an array or a number gives the
  // defaults without failing.
  for (const Json& vide : {Json(nullptr), Json::object(), Json::array({1}), Json(3)}) {
    const StyleDocument s = StyleDocument::depuis(vide);
    EXPECT_EQ(s, StyleDocument{});
    EXPECT_EQ(s.modele, "standard");
    EXPECT_TRUE(s.numerotation);
    EXPECT_EQ(s.format, "portrait");
    EXPECT_FALSE(s.page_de_garde);
    EXPECT_FALSE(s.couleur);
    EXPECT_EQ(s.genre, "");
  }
}

TEST(Style, ValeursLuesOuIgnorees) {
  struct Cas {
    const char* donnees;
    const char* champ;
    Json attendu;  // in the dict form; a missing key when null and the field is per document
  };
  // The cases sit on the edges of each rule. A template name may have 40 characters and falls back
  // at 41. Fonts are matched with their capitals, so "arial" is dropped, and so are a relative
  // path and an absolute one with no file behind it. Each variant has its own set of words:
  // "numero" suits `titres` but not `garde`. Booleans are not converted, neither from 1 nor from
  // "false". A margin of 5 passes, while 0 and 5.01 do not.
  const std::vector<Cas> cas{
      {R"({"modele": "Standard"})", "modele", "standard"},
      {R"({"modele": ""})", "modele", "standard"},
      {R"({"modele": "../x"})", "modele", "standard"},
      {R"({"modele": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"})", "modele", "standard"},
      {R"({"modele": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"})", "modele", std::string(40, 'a')},
      {R"({"modele": "mon-modele-2"})", "modele", "mon-modele-2"},
      {R"({"modele": null})", "modele", "standard"},
      {R"({"couleur": "bleu"})", "couleur", nullptr},
      {R"({"couleur": "#12345"})", "couleur", nullptr},
      {R"({"couleur": "#1f3a5c"})", "couleur", "#1F3A5C"},
      {R"({"teinte": "#eef3f8"})", "teinte", "#EEF3F8"},
      {R"({"police": "Arial"})", "police", "Arial"},
      {R"({"police": "arial"})", "police", nullptr},
      {R"({"police": "polices/charte.ttf"})", "police", nullptr},
      {R"({"police_titres": "/absent/charte.ttf"})", "police_titres", nullptr},
      {R"({"garde": "carte"})", "garde", "carte"},
      {R"({"garde": "numero"})", "garde", nullptr},
      {R"({"titres": "numero"})", "titres", "numero"},
      {R"({"entete": "  Société Martin  "})", "entete", "Société Martin"},
      {R"({"entete": 12})", "entete", ""},
      {R"({"pied": null})", "pied", ""},
      {R"({"logo": "/images/logo.png"})", "logo", "/images/logo.png"},
      {R"({"logo": "images/logo.png"})", "logo", nullptr},
      {R"({"logo": ""})", "logo", nullptr},
      {R"({"page_de_garde": true})", "page_de_garde", true},
      {R"({"page_de_garde": 1})", "page_de_garde", false},
      {R"({"numerotation": "false"})", "numerotation", true},
      {R"({"genre": "slides"})", "genre", "slides"},
      {R"({"genre": "Slides"})", "genre", ""},
      {R"({"format": "paysage"})", "format", "paysage"},
      {R"({"format": null})", "format", "portrait"},
      {R"({"format": "carre"})", "format", "portrait"},
      {R"({"densite": "compacte"})", "densite", "compacte"},
      {R"({"densite": "dense"})", "densite", nullptr},
      {R"({"taille_corps": 7.5})", "taille_corps", nullptr},
      {R"({"taille_corps": 11})", "taille_corps", 11.0},
      {R"({"marge_haut": 5})", "marge_haut", 5.0},
      {R"({"marge_haut": 0})", "marge_haut", nullptr},
      {R"({"marge_bas": 5.01})", "marge_bas", nullptr},
      {R"({"interligne": true})", "interligne", nullptr},
  };
  for (const auto& c : cas) {
    const Json d = style(c.donnees).vers_dict();
    // An expected null is met by a missing key as well as by a stored null. If the key is there,
    // the comparison below still applies, so an unexpected value is caught.
    if (c.attendu.is_null() && !d.contains(c.champ)) continue;
    EXPECT_EQ(d.at(c.champ), c.attendu) << c.donnees;
    // JSON equality treats 11 and 11.0 as the same number. This second check requires the stored
    // value to be a floating-point one even if an integer was given.
    if (c.attendu.is_number()) {
      EXPECT_TRUE(d.at(c.champ).is_number_float()) << c.donnees;
    }
  }
}

TEST(Style, TextesCoupesA200Caracteres) {
  std::string long_texte;
  // Alternates one-byte and two-byte characters. The 200 characters kept take 300 bytes, so a
  // limit applied to bytes would give a different text.
  for (int i = 0; i < 250; ++i) long_texte += (i % 2 ? "é" : "e");
  Json d = Json::object();
  d["entete"] = long_texte;
  // The three leading spaces reveal the order of the steps: cutting before trimming would leave
  // 197 characters, and the two fields would differ.
  d["sous_titre"] = "   " + long_texte;
  const StyleDocument s = StyleDocument::depuis(d);
  EXPECT_EQ(orvalin::commun::longueur_utf8(s.entete), 200u);
  EXPECT_EQ(s.entete, orvalin::commun::tronquer_utf8(long_texte, 200));
  // Trimmed first, then cut.
  EXPECT_EQ(s.sous_titre, s.entete);
}

TEST(Style, UneMiseAJourPartielleGardeLeReste) {
  const StyleDocument base = style(R"({"modele": "chantier", "couleur": "#1F3A5C", "police": "Inter",
      "page_de_garde": true, "entete": "Martin", "logo": "/l.png", "taille_corps": 11, "genre": "report"})");
  // A key that the style does not know is passed over, and the valid colour beside it is still
  // applied.
  const StyleDocument s = StyleDocument::depuis(lu(R"({"couleur": "#AA0000", "inconnu": 3})"), base);
  StyleDocument attendu = base;
  attendu.couleur = "#AA0000";
  EXPECT_EQ(s, attendu);

  // A JSON null resets what may be absent, and only that.
  const StyleDocument remis = StyleDocument::depuis(
      lu(R"({"couleur": null, "logo": null, "taille_corps": null, "format": null, "genre": null,
            "entete": null, "page_de_garde": null, "modele": null})"),
      base);
  // Colour, logo and body size are optional and can return to absent. The template, genre, header
  // and cover page hold a plain value, so null leaves the base's value in place.
  EXPECT_FALSE(remis.couleur);
  EXPECT_FALSE(remis.logo);
  EXPECT_FALSE(remis.taille_corps);
  EXPECT_EQ(remis.modele, "chantier");
  EXPECT_EQ(remis.genre, "report");
  EXPECT_EQ(remis.entete, "Martin");
  EXPECT_TRUE(remis.page_de_garde);
  // For the logo, an empty text clears the value just as null does.
  EXPECT_EQ(StyleDocument::depuis(lu(R"({"logo": ""})"), base).logo, std::nullopt);
}

TEST(Style, AncienCoupleArialBleuMarine) {
  // Both values differ from the special pair, so an ignored pair can be told from one that was
  // applied.
  const StyleDocument base = style(R"({"police": "Inter", "couleur": "#0B5563"})");
  // Together, exactly so: neither field of the base changes.
  EXPECT_EQ(StyleDocument::depuis(lu(R"({"police": "Arial", "couleur": "#1F3864", "entete": "x"})"), base).police, "Inter");
  EXPECT_EQ(StyleDocument::depuis(lu(R"({"police": "Arial", "couleur": "#1F3864"})"), base).couleur, "#0B5563");
  // Any other combination is read normally.
  EXPECT_EQ(StyleDocument::depuis(lu(R"({"police": "Arial"})"), base).police, "Arial");
  // The pair is compared as received, before the colour is put in capitals. In lower case it is
  // therefore an ordinary request, although the stored colour ends up identical.
  const StyleDocument minuscules = StyleDocument::depuis(lu(R"({"police": "Arial", "couleur": "#1f3864"})"), base);
  EXPECT_EQ(minuscules.police, "Arial");
  EXPECT_EQ(minuscules.couleur, "#1F3864");
}

TEST(Style, PoliceDontLeFichierADisparu) {
  DossierTemporaire dossier;
  const fs::path fichier = dossier / "charte.otf";
  // The content is not a real font, and the path is accepted all the same: here the style needs
  // the file to exist, not to be readable as a font.
  ecrire_fichier(fichier, "otf");
  Json d = Json::object();
  d["police"] = fichier.string();
  const Json stocke = StyleDocument::depuis(d).vers_dict();
  EXPECT_EQ(stocke.at("police"), fichier.string());
  fs::remove(fichier);
  // The stored form still names the deleted file. Reading it again drops the font, so a document
  // stays usable after its font is gone.
  const StyleDocument relu = StyleDocument::depuis(stocke);
  EXPECT_FALSE(relu.police);
  // Proves the effect on the page: with no font in the style, the template's own is kept.
  Theme modele;
  modele.police_corps = "Lato";
  EXPECT_EQ(relu.appliquer(modele).police_corps, "Lato");
}

TEST(Style, FormeStockee) {
  const Json d = StyleDocument{}.vers_dict();
  // A fixed set of keys is written even when they have no value, most of the unset ones as null.
  // The settings tested just below are left out until they are set.
  ASSERT_EQ(d.size(), 35u);
  // First and last key are checked because the order is part of the stored form. The alias `Json`
  // is the ordered type, without which these positions would mean nothing.
  EXPECT_EQ(d.begin().key(), "modele");
  EXPECT_EQ((--d.end()).key(), "police_titres");
  for (const char* absent : {"densite", "taille_corps", "marge_droite", "styles_d_encadre", "cartouche"})
    EXPECT_FALSE(d.contains(absent)) << absent;
  EXPECT_EQ(ecrire_json(d, FormeJson::compacte()),
            R"({"modele":"standard","police":null,"couleur":null,"garde":null,"fond_de_page":null,"encadres":null,)"
            R"("photos":null,"titres":null,"tableaux":null,"habillage":null,"colonne":null,"paragraphes":null,)"
            R"("graisse_titres":null,"hierarchie":null,"tete":null,"accent":null,"couleur_discrete":null,"teinte":null,)"
            R"("couleur_filets":null,"logo":null,"photo":null,"entete":"","pied":"","page_de_garde":false,"emetteur":"",)"
            R"("sous_titre":"","destinataire":"","date":"","sommaire":false,"numerotation":true,"genre":"",)"
            R"("format":"portrait","couleur_de_fond":null,"couleur_texte":null,"police_titres":null})");
  const Json avec_interligne = style(R"({"interligne": 1.2})").vers_dict();
  // One optional setting adds one key to the 35.
  EXPECT_EQ(avec_interligne.size(), 36u);
  EXPECT_EQ(avec_interligne.at("interligne"), 1.2);

  // The settings are given in a different order from the one expected below, for example the
  // margin before the body size. The output order thus comes from the style and not from the
  // input.
  const StyleDocument complet = style(R"({"densite": "aeree", "marge_droite": 2, "taille_corps": 9,
      "cartouche": {"objet": "Réfection"},
      "styles_d_encadre": [{"nom": "a", "forme": "barre", "fond": "#FFFFFF", "trait": "#000000"}]})");
  const Json c = complet.vers_dict();
  std::vector<std::string> fin;
  for (auto it = c.begin(); it != c.end(); ++it) fin.push_back(it.key());
  // Five optional keys follow the 35 fixed ones, so the last six start with the final fixed key.
  EXPECT_EQ(std::vector<std::string>(fin.end() - 6, fin.end()),
            (std::vector<std::string>{"police_titres", "densite", "taille_corps", "marge_droite", "styles_d_encadre",
                                      "cartouche"}));
  // What is stored reads back into the same style.
  EXPECT_EQ(StyleDocument::depuis(c), complet);
  EXPECT_EQ(complet.cartouche.objet, "Réfection");
  EXPECT_EQ(c.at("cartouche").at("objet"), "Réfection");
  // "subject" is accepted as another name for `objet` on reading, while the stored form uses
  // `objet`.
  EXPECT_EQ(StyleDocument::depuis(lu(R"({"cartouche": {"subject": "Toiture"}})"), complet).cartouche.objet, "Toiture");
  // Null empties the whole block, whereas a value of the wrong type, as in the next check, leaves
  // the base's block untouched.
  EXPECT_EQ(StyleDocument::depuis(lu(R"({"cartouche": null})"), complet).cartouche, Cartouche{});
  EXPECT_EQ(StyleDocument::depuis(lu(R"({"cartouche": "x"})"), complet).cartouche, complet.cartouche);
}

TEST(Style, AppliquerLaCouleur) {
  const Theme modele;
  // This yellow also becomes the accent, while the dark blue below changes the primary colour
  // alone and keeps the template's accent.
  const Theme jaune = style(R"({"couleur": "#FFE066"})").appliquer(modele);
  EXPECT_EQ(jaune.primaire, "#FFE066");
  EXPECT_EQ(jaune.accent, "#FFE066");
  const Theme bleu = style(R"({"couleur": "#1F3A5C"})").appliquer(modele);
  EXPECT_EQ(bleu.primaire, "#1F3A5C");
  EXPECT_EQ(bleu.accent, modele.accent);
  // An accent chosen explicitly wins over the one that the main colour would bring.
  const Theme accent_propre = style(R"({"couleur": "#FFE066", "accent": "#AA3300"})").appliquer(modele);
  EXPECT_EQ(accent_propre.primaire, "#FFE066");
  EXPECT_EQ(accent_propre.accent, "#AA3300");

  // The style and the theme use different names for the same tokens. `teinte` fills `fond`;
  // `couleur_de_fond` does not, which is why `fond` must be #222222 and not #555555.
  const Theme jetons = style(R"({"couleur_discrete": "#111111", "teinte": "#222222", "couleur_filets": "#333333",
      "couleur_texte": "#444444", "couleur_de_fond": "#555555"})").appliquer(modele);
  EXPECT_EQ(jetons.discret, "#111111");
  EXPECT_EQ(jetons.fond, "#222222");
  EXPECT_EQ(jetons.ligne, "#333333");
  EXPECT_EQ(jetons.texte, "#444444");
  // The page ground stays with the style.
  EXPECT_EQ(jetons.primaire, modele.primaire);
}

TEST(Style, AppliquerPolicesVariantesEtPalette) {
  Theme modele;
  modele.police_titres = "Oswald";
  modele.police_corps = "Roboto";
  // A single font covers both body and headings, replacing two different fonts of the template. A
  // heading font given as well takes precedence for the headings.
  EXPECT_EQ(style(R"({"police": "Lato"})").appliquer(modele).police_titres, "Lato");
  EXPECT_EQ(style(R"({"police": "Lato"})").appliquer(modele).police_corps, "Lato");
  const Theme deux = style(R"({"police": "Lato", "police_titres": "Lora"})").appliquer(modele);
  EXPECT_EQ(deux.police_titres, "Lora");
  EXPECT_EQ(deux.police_corps, "Lato");

  const Theme varie = style(R"({"garde": "carte", "tete": "sobre", "hierarchie": "sobre"})").appliquer(modele);
  EXPECT_EQ(varie.garde, "carte");
  EXPECT_EQ(varie.tete, "sobre");
  EXPECT_EQ(varie.hierarchie, "sobre");
  // A variant that the style does not mention keeps the template's value.
  EXPECT_EQ(varie.titres, modele.titres);

  modele.styles_d_encadre = styles_d_encadre_depuis(lu(R"([{"nom": "m", "forme": "barre", "fond": "#FFFFFF", "trait": "#000000"}])"));
  // An empty style must not wipe out the template's palette.
  EXPECT_EQ(style("{}").appliquer(modele).styles_d_encadre, modele.styles_d_encadre);
  const Theme palette = style(R"({"styles_d_encadre": [{"nom": "s", "forme": "doux", "fond": "#FFFFFF", "trait": "#000000"}]})")
                            .appliquer(modele);
  // The style's palette replaces the template's as a whole. If the two were merged, there would be
  // two entries here.
  ASSERT_EQ(palette.styles_d_encadre.size(), 1u);
  EXPECT_EQ(palette.styles_d_encadre[0].nom, "s");
}

TEST(Style, AppliquerLaDensite) {
  Theme modele;  // 10.5 pt
  const Theme compacte = style(R"({"densite": "compacte", "colonne": "marge"})").appliquer(modele);
  // The compact density takes half a point off the template's size: 10.5 becomes 10.
  EXPECT_EQ(compacte.taille_corps, 10.0);
  // The density decides the column, even though this style asks for "marge".
  EXPECT_EQ(compacte.colonne, "large");
  EXPECT_EQ(compacte.interligne, 1.3);
  const Theme onze = style(R"({"densite": "compacte", "taille_corps": 11})").appliquer(modele);
  // An explicit size is final. The density does not take its half point off it, which would give
  // 10.5.
  EXPECT_EQ(onze.taille_corps, 11.0);
  const Theme aeree = style(R"({"densite": "aeree", "interligne": 1.6})").appliquer(modele);
  // Half a point more than the template's 10.5. The line spacing given in the style is kept as it
  // is, like an explicit size.
  EXPECT_EQ(aeree.taille_corps, 11.0);
  EXPECT_EQ(aeree.colonne, "centree");
  EXPECT_EQ(aeree.interligne, 1.6);
  EXPECT_EQ(style(R"({"densite": "standard"})").appliquer(modele), modele);

  // A compact density on a template of 8 pt would give 7.5 pt: the default theme's size.
  modele.taille_corps = 8.0;
  EXPECT_EQ(style(R"({"densite": "compacte"})").appliquer(modele).taille_corps, 10.5);
  // The same fallback at the upper end: 14 plus half a point gives 14.5, which is out of range, so
  // the default size of 10.5 is used instead of the nearest limit.
  modele.taille_corps = 14.0;
  EXPECT_EQ(style(R"({"densite": "aeree"})").appliquer(modele).taille_corps, 10.5);

  const Theme marges = style(R"({"marge_gauche": 2, "marge_haut": 3})").appliquer(Theme{});
  EXPECT_EQ(marges.marge_gauche, 2.0);
  // The margins are independent: setting the left one leaves the right one at the theme's initial
  // 0.
  EXPECT_EQ(marges.marge_droite, 0.0);
}

TEST(Style, SelonLeGenre) {
  // Starts with everything switched on and in portrait, so each effect of a genre shows up as a
  // difference.
  const StyleDocument plein = style(R"({"page_de_garde": true, "sommaire": true, "numerotation": true, "format": "portrait"})");
  struct Cas {
    const char* genre;
    bool garde;
    bool numeros;
    const char* format;
  };
  // Cover and summary survive for an empty genre and for a report. Page numbers also survive for a
  // note, a sheet and a procedure. Slides and dashboards are turned to landscape.
  const std::vector<Cas> cas{
      {"", true, true, "portrait"},         {"report", true, true, "portrait"},     {"note", false, true, "portrait"},
      {"sheet", false, true, "portrait"},   {"procedure", false, true, "portrait"}, {"brochure", false, false, "portrait"},
      {"letter", false, false, "portrait"}, {"contract", false, false, "portrait"}, {"slides", false, false, "paysage"},
      {"dashboard", false, false, "paysage"},
  };
  for (const auto& c : cas) {
    StyleDocument s = plein;
    s.genre = c.genre;
    const StyleDocument r = style_selon_le_genre(s);
    EXPECT_EQ(r.page_de_garde, c.garde) << c.genre;
    // The summary follows the cover page for all these genres, so one expected value serves both.
    EXPECT_EQ(r.sommaire, c.garde) << c.genre;
    EXPECT_EQ(r.numerotation, c.numeros) << c.genre;
    EXPECT_EQ(r.format, c.format) << c.genre;
  }
  // What the genre leaves to the choice stays as chosen.
  StyleDocument paysage = style(R"({"format": "paysage", "numerotation": false, "genre": "note"})");
  EXPECT_EQ(style_selon_le_genre(paysage).format, "paysage");
  // A genre that allows page numbers does not switch them back on: the choice of having none is
  // respected.
  EXPECT_FALSE(style_selon_le_genre(paysage).numerotation);
}

TEST(Style, SelonLesPages) {
  const StyleDocument rapport = style(R"({"genre": "report", "page_de_garde": true, "sommaire": true})");
  struct Cas {
    std::size_t pages;
    bool garde;
    bool sommaire;
  };
  // The cover page needs at least 10 pages and the summary at least 12, hence the values on either
  // side of both limits. Zero pages is an ordinary small number and removes both.
  for (const auto& c : std::vector<Cas>{{12, true, true}, {11, true, false}, {10, true, false}, {9, false, false}, {0, false, false}}) {
    const StyleDocument r = style_selon_les_pages(rapport, c.pages);
    EXPECT_EQ(r.page_de_garde, c.garde) << c.pages;
    EXPECT_EQ(r.sommaire, c.sommaire) << c.pages;
  }
  // The page count matters for reports. With another genre or none, even a single page leaves the
  // style exactly as it was.
  for (const char* autre : {"", "note"}) {
    StyleDocument s = rapport;
    s.genre = autre;
    EXPECT_EQ(style_selon_les_pages(s, 1), s) << autre;
  }
}

}  // namespace
