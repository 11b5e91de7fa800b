/*
 * Checks the path a theme takes in both directions: JSON goes through the theme model into a
 * Theme, and json_du_theme writes a Theme back in a fixed field order. The style charters are then
 * run through that same path, so a charter the model would refuse fails here. Several checks loop
 * over the shared tables of styles, fonts, title treatments, decors and languages, which brings a
 * new entry under test without editing this code. A few literals pin wording and colours that the
 * loops alone would let drift.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "langues/langues.hpp"
#include "video/video.hpp"

namespace {

using orvalin::commun::Json;
using orvalin::commun::JsonOrdonne;
using namespace orvalin::video;

// A refusal records the model's own message without stopping the test, then reads an empty object,
// so the caller goes on with the default theme.
Theme lu(const Json& donnees) {
  const auto r = modele_du_theme().lire(donnees);
  EXPECT_TRUE(r.ok()) << modele_du_theme().valider(donnees).value_or("");
  return theme_lu(r.ok() ? r.valeur().json() : Json::object());
}

TEST(VideoTheme, un_objet_vide_prend_les_valeurs_par_defaut) {
  const Theme t = lu(Json::object());
  // The defaults exist both in the model and in the C++ struct; changing only one of them fails
  // this comparison.
  EXPECT_EQ(t, Theme{});
  EXPECT_EQ(t.background, "#14284B");
  EXPECT_EQ(t.text, "#FFFFFF");
  EXPECT_EQ(t.accent, "#FFB400");
  EXPECT_EQ(t.font, "segoe");
  EXPECT_EQ(t.surface, "#F5EFE4");
  for (const auto& champ : {t.primary, t.ink, t.title_font, t.number_font, t.title_style, t.decor})
    EXPECT_FALSE(champ.has_value());
}

TEST(VideoTheme, refuse_ce_qui_sort_de_son_schema) {
  // Lower-case digits are accepted and kept as written, not turned into capitals.
  EXPECT_EQ(lu(Json{{"accent", "#ffb400"}}).accent, "#ffb400");
  struct Cas {
    Json donnees;
    std::string debut;
  };
  // The colours fail on three digits, a lacking #, seven digits and non-hexadecimal letters. A
  // null accent is refused although leaving accent out is allowed.
  for (const Cas& c : {Cas{{{"accent", "#FFF"}}, "accent : "}, Cas{{{"accent", "FFB400"}}, "accent : "},
                       Cas{{{"background", "#FFB4000"}}, "background : "},
                       Cas{{{"primary", "#GGGGGG"}}, "primary : "}, Cas{{{"font", "comic"}}, "font : "},
                       Cas{{{"title_style", "shadow"}}, "title_style : "}, Cas{{{"decor", "snow"}}, "decor : "},
                       Cas{{{"accent", nullptr}}, "accent : "}, Cas{{{"couleur", "#FFFFFF"}}, "couleur : "}}) {
    const auto erreur = modele_du_theme().valider(c.donnees);
    ASSERT_TRUE(erreur.has_value()) << c.donnees.dump();
    // With position 0, rfind tests a prefix only: the message must begin with the field at fault.
    EXPECT_EQ(erreur->rfind(c.debut, 0), 0u) << *erreur;
  }
  // Every failure is told, each at its place.
  const auto erreurs = modele_du_theme().erreurs(Json{{"accent", "#FFF"}, {"ink", "noir"}, {"ombre", true}});
  EXPECT_EQ(erreurs.size(), 3u);
}

TEST(VideoTheme, s_ecrit_dans_l_ordre_de_ses_champs) {
  const JsonOrdonne j = json_du_theme(Theme{});
  // JsonOrdonne keeps insertion order; sorted keys would hide a wrong field order.
  std::vector<std::string> cles;
  for (auto it = j.begin(); it != j.end(); ++it) cles.push_back(it.key());
  EXPECT_EQ(cles, modele_du_theme().champs());
  EXPECT_TRUE(j["primary"].is_null());
  EXPECT_EQ(j["surface"], "#F5EFE4");
}

TEST(VideoTheme, le_schema_offert_porte_les_descriptions) {
  const JsonOrdonne s = modele_du_theme().schema_offert();
  EXPECT_EQ(s["additionalProperties"], false);
  EXPECT_EQ(s["properties"]["background"]["description"], "Couleur du fond des scènes sans photo.");
  EXPECT_EQ(s["properties"]["background"]["pattern"], "^#[0-9A-Fa-f]{6}$");
  EXPECT_EQ(s["properties"]["font"]["enum"].size(), POLICES.size());
  EXPECT_EQ(s["properties"]["title_style"]["description"], "Le traitement des titres du style.");
}

TEST(VideoChartes, chaque_charte_est_un_theme_complet_et_lisible) {
  std::set<std::string_view> styles;
  // Taken by reference because the address is compared below. That comparison also exposes a
  // duplicated style, which the set would swallow.
  for (const Charte& c : CHARTES) {
    SCOPED_TRACE(std::string(c.style));
    styles.insert(c.style);
    const Theme t = c.theme();
    EXPECT_EQ(t.text, "#FFFFFF");
    EXPECT_EQ(t.ink, t.background);
    EXPECT_EQ(t.number_font, "bahnschrift");
    EXPECT_TRUE(t.primary && t.title_font && t.title_style && t.decor);
    // The charter reads back through the theme's own validation unchanged.
    EXPECT_EQ(lu(Json::parse(json_du_theme(t).dump())), t);
    EXPECT_LT(luminance(couleur(t.background)), 0.06);
    EXPECT_GE(contraste(couleur(t.background), couleur(t.surface)), 8.0);
    EXPECT_EQ(charte_du_style(c.style), &c);
  }
  EXPECT_EQ(styles, std::set<std::string_view>(STYLES_CONNUS.begin(), STYLES_CONNUS.end()));
  // Together with the minimum of 8.0 above, this holds the natural pair between 8.0 and 8.05.
  EXPECT_NEAR(contraste(couleur(charte_du_style("natural")->fond), couleur(charte_du_style("natural")->clair)), 8.0,
              0.05);
  EXPECT_EQ(charte_du_style("calme"), nullptr);
  ASSERT_NE(charte_du_style(STYLE_PAR_DEFAUT), nullptr);
  // A variant is a copy: the shared charter stays as it was.
  Theme variante = charte_du_style("bold")->theme();
  variante.accent = "#000000";
  EXPECT_EQ(charte_du_style("bold")->theme().accent, "#FACC15");
}

TEST(VideoChartes, le_texte_des_styles_suit_la_table) {
  std::string attendu = "Charte, d'après le sujet : ";
  for (std::size_t i = 0; i < CHARTES.size(); ++i) {
    if (i > 0) attendu += " ; ";
    attendu += std::string(CHARTES[i].style) + " (" + std::string(CHARTES[i].description) + ")";
  }
  attendu += ".";
  EXPECT_EQ(STYLES, attendu);
  // The rebuilt text follows any change in the table, so these literals pin the first style and
  // one description independently.
  EXPECT_EQ(STYLES.rfind("Charte, d'après le sujet : calm (", 0), 0u);
  EXPECT_NE(STYLES.find("; sober (marine"), std::string_view::npos);
  EXPECT_EQ(STYLES.back(), '.');
}

TEST(VideoChartes, les_textes_anglais_nomment_chaque_valeur_une_fois) {
  auto nomme_une_fois = [](std::string_view texte, std::string_view valeur) {
    int n = 0;
    // A name counts only at the start or after a space: "spring:" would not count for "ring".
    for (std::size_t p = 0; (p = texte.find(std::string(valeur) + ":", p)) != std::string_view::npos; ++p)
      if (p == 0 || texte[p - 1] == ' ') ++n;
    return n == 1;
  };
  for (auto v : POLICES) EXPECT_TRUE(nomme_une_fois(POLICES_DECRITES, v)) << v;
  for (auto v : STYLES_DE_TITRE) EXPECT_TRUE(nomme_une_fois(TRAITEMENTS_DECRITS, v)) << v;
  for (auto v : DECORS) EXPECT_TRUE(nomme_une_fois(DECORS_DECRITS, v)) << v;
  EXPECT_EQ(DECORS_DECRITS.back(), '.');
}

TEST(VideoTablesDeLangue, les_mots_poses_par_le_code_tiennent_leur_place) {
  using namespace orvalin::langues;
  for (const Langue l : LANGUES_LIVREES) {
    SCOPED_TRACE(std::string(code(l)));
    // std::string::size would count an accented letter as several bytes.
    auto longueur = [&](const char* cle) { return orvalin::commun::longueur_utf8(texte(l, cle)); };
    EXPECT_LE(longueur("livrables.video_avant"), 20u);
    EXPECT_LE(longueur("livrables.video_apres"), 20u);
    EXPECT_GE(longueur("livrables.video_appel"), 1u);
    EXPECT_LE(longueur("livrables.video_appel"), 30u);
    const std::string depuis = texte(l, "livrables.video_depuis");
    EXPECT_NE(depuis.find("{annee}"), std::string::npos);
    // Measured once filled in: "{annee}" takes seven characters and "2024" four, so the raw text
    // may be longer than 50.
    EXPECT_LE(orvalin::commun::longueur_utf8(remplir(depuis, {{"annee", "2024"}})), 50u);
    for (const char* cle : {"livrables.video_avant", "livrables.video_apres", "livrables.video_variation",
                            "livrables.video_plus_haut", "livrables.video_moyenne"})
      EXPECT_GE(longueur(cle), 1u) << cle;
  }
  for (const char* cle : {"livrables.video_voix_m2", "livrables.video_voix_pourcent", "livrables.video_voix_euro"})
    EXPECT_FALSE(texte(Langue::FR, cle).empty()) << cle;
}

}  // namespace
