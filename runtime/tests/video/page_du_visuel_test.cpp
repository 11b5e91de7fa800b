#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "video/video.hpp"

namespace {

using orvalin::commun::Json;
using orvalin::video::Theme;
namespace v = orvalin::video::visuels_du_navigateur;

orvalin::kernel::Arguments lus(Json args) {
  auto r = v::ArgsVisuel().lire(args);
  if (!r) ADD_FAILURE() << args.dump();
  return r ? *r : orvalin::kernel::Arguments();
}

const Theme& sobre() {
  static const Theme t = orvalin::video::charte_du_style("sober")->theme();
  return t;
}

// The declarations of one rule of a style sheet, or nothing without it.
std::optional<std::string> regle(const std::string& css, const std::string& selecteur) {
  const std::string tete = "\n" + selecteur + " { ";
  const std::string texte = "\n" + css;
  const auto i = texte.find(tete);
  if (i == std::string::npos) return std::nullopt;
  const auto debut = i + tete.size();
  return texte.substr(debut, texte.find(" }\n", debut) - debut);
}

std::vector<std::string> selecteurs(const std::string& css) {
  std::vector<std::string> s;
  for (std::size_t i = 0; i < css.size();) {
    const auto fin = css.find('\n', i);
    const std::string ligne = css.substr(i, fin - i);
    s.push_back(ligne.substr(0, ligne.find(" { ")));
    i = fin + 1;
  }
  return s;
}

// --- Formats, families, arguments ---------------------------------------------

TEST(FormatsDesVisuels, chaque_format_a_sa_taille_css_son_support_et_son_libelle) {
  struct Cas {
    const char* nom;
    long largeur, hauteur;
    bool impression;
    const char* libelle;
  };
  const std::vector<Cas> cas{
      {"poster_a4", 794, 1123, true, "affiche A4 (210 × 297 mm)"},
      {"poster_a3", 1123, 1587, true, "affiche A3 (297 × 420 mm)"},
      {"flyer_a5", 559, 794, true, "flyer A5 (148 × 210 mm)"},
      {"business_card", 321, 208, true, "carte de visite (85 × 55 mm)"},
      {"square", 1080, 1080, false, "publication carrée (1080 × 1080)"},
      {"portrait", 1080, 1350, false, "publication portrait (1080 × 1350)"},
      {"story", 1080, 1920, false, "story (1080 × 1920)"},
      {"landscape", 1920, 1080, false, "écran ou bannière (1920 × 1080)"},
  };
  ASSERT_EQ(v::FORMATS.size(), cas.size());
  for (std::size_t i = 0; i < cas.size(); ++i) {
    EXPECT_EQ(v::FORMATS[i].nom, cas[i].nom);
    const v::Format* f = v::format_du_visuel(cas[i].nom);
    ASSERT_NE(f, nullptr) << cas[i].nom;
    const auto [l, h] = f->px();
    EXPECT_EQ(std::lround(l), cas[i].largeur) << cas[i].nom;
    EXPECT_EQ(std::lround(h), cas[i].hauteur) << cas[i].nom;
    EXPECT_EQ(f->impression, cas[i].impression) << cas[i].nom;
    EXPECT_EQ(f->libelle, cas[i].libelle);
  }
  // Print sizes are millimetres at 96 CSS pixels to the inch, unrounded.
  EXPECT_NEAR(v::format_du_visuel("poster_a4")->px().first, 793.7007874015748, 1e-9);
  EXPECT_NEAR(v::PT_PAR_MM * 25.4, 72.0, 1e-12);
  EXPECT_EQ(v::format_du_visuel("poster_a6"), nullptr);
  EXPECT_EQ(v::tailles_px(),
            "poster_a4 794 × 1123, poster_a3 1123 × 1587, flyer_a5 559 × 794, business_card 321 × 208, square 1080 "
            "× 1080, portrait 1080 × 1350, story 1080 × 1920, landscape 1920 × 1080");
}

TEST(FormatsDesVisuels, familles_et_faces_libres_declarees_pour_le_navigateur) {
  EXPECT_EQ(v::famille_css("segoe"), "'Segoe UI'");
  EXPECT_EQ(v::famille_css("franklin"), "'Franklin Gothic Medium'");
  EXPECT_EQ(v::famille_css("cambria"), "Cambria");
  EXPECT_EQ(v::famille_css("comic"), std::nullopt);
  // Every font name of the charters has its family, in the fonts' order.
  ASSERT_EQ(v::FAMILLES.size(), orvalin::video::POLICES.size());
  for (std::size_t i = 0; i < v::FAMILLES.size(); ++i) EXPECT_EQ(v::FAMILLES[i].police, orvalin::video::POLICES[i]);

  const std::string& faces = v::faces_des_familles();
  for (const char* attendu : {
           // Two faces, regular and bold, by their full and PostScript names.
           "@font-face { font-family: 'Segoe UI'; src: local('Open Sans'), local('Open Sans Regular'), "
           "local('OpenSans-Regular'), local('Open Sans Book'), local('OpenSans-Book'), local('Open Sans Roman'), "
           "local('OpenSans-Roman'); font-weight: 400; }\n",
           "@font-face { font-family: 'Segoe UI'; src: local('Open Sans Bold'), local('OpenSans-Bold'); font-weight: "
           "700; }\n",
           "@font-face { font-family: 'Bookman Old Style'; src: local('URW Bookman Light'), "
           "local('URWBookman-Light'); font-weight: 400; }\n",
           "@font-face { font-family: 'Bookman Old Style'; src: local('URW Bookman Demi'), local('URWBookman-Demi'), "
           "local('URW Bookman SemiBold'), local('URWBookman-SemiBold'); font-weight: 700; }\n",
           // One face for every weight, never emboldened.
           "@font-face { font-family: 'Segoe UI Black'; src: local('Open Sans Extrabold'), "
           "local('OpenSans-Extrabold'), local('Open Sans ExtraBold'), local('OpenSans-ExtraBold'); font-weight: 100 "
           "900; }\n",
       })
    EXPECT_NE(faces.find(attendu), std::string::npos) << attendu;
  for (const auto& f : v::FAMILLES)
    EXPECT_NE(faces.find("font-family: " + std::string(f.css) + ";"), std::string::npos) << f.css;
}

TEST(ArgumentsDuVisuel, lus_avec_leurs_defauts_et_refuses_hors_du_modele) {
  const auto a = lus({{"format", "square"}});
  EXPECT_EQ(a.texte("name"), "");
  EXPECT_FALSE(a.present("html"));
  EXPECT_FALSE(a.present("layout"));
  EXPECT_TRUE(a.textes("info").empty());
  EXPECT_FALSE(a.booleen("print_marks"));

  const std::vector<Json> refuses{
      Json::object(),
      {{"format", "poster_a6"}},
      {{"format", "square"}, {"couleur", "#FFFFFF"}},
      {{"format", "square"}, {"layout", "collage"}},
      {{"format", "square"}, {"style", "punk"}},
      {{"format", "square"}, {"brand_color", "rouge"}},
      {{"format", "square"}, {"info", {"a", "b", "c", "d", "e"}}},
      {{"format", "square"}, {"contact", {"a", "b", "c", "d", "e"}}},
      {{"format", "square"}, {"body", std::string(281, 'x')}},
      {{"format", "square"}, {"print_marks", "true"}},
      {{"format", "square"}, {"headline", 3}},
  };
  for (const Json& j : refuses) EXPECT_TRUE(v::ArgsVisuel().valider(j).has_value()) << j.dump();
  EXPECT_FALSE(v::ArgsVisuel()
                   .valider({{"format", "poster_a4"},
                             {"layout", "big_date"},
                             {"style", "festive"},
                             {"brand_color", "#AA0000"},
                             {"brand_accent", nullptr},
                             {"info", {"a", "b", "c", "d"}},
                             {"body", std::string(280, 'x')},
                             {"print_marks", true}})
                   .has_value());

  // The model reads the sizes, the layouts and the styles in the descriptions.
  const std::string schema = v::ArgsVisuel().schema().dump();
  EXPECT_NE(schema.find(v::tailles_px()), std::string::npos);
  EXPECT_NE(schema.find("A ready layout, filled by the fields below. bold_title: big headline"), std::string::npos);
  EXPECT_NE(schema.find("by subject: calm: nuit étoilée"), std::string::npos);
  EXPECT_EQ(v::styles_decrits().find("sober: marine, bleu"), v::styles_decrits().rfind("; ") + 2);
}

// --- Colours --------------------------------------------------------------------

TEST(CouleursDuVisuel, contraste_des_valeurs_css) {
  struct Cas {
    const char* texte;
    const char* fond;
    double attendu;
  };
  for (const Cas& c : std::vector<Cas>{
           {"#000000", "#FFFFFF", 21.0},
           {"#FFFFFF", "#ffffff", 1.0},
           {"rgb(255, 255, 255)", "#000000", 21.0},
           {"rgba(0, 0, 0, 0.5)", "#FFFFFF", 3.976653024912438},  // laid over the background
           {"rgb(0 0 0 / 0.5)", "#FFFFFF", 3.976653024912438},
           {"rgba(0, 0, 0, 0)", "#FFFFFF", 1.0},
           {"#00000000", "#FFFFFF", 21.0},                  // eight digits: opaque
           {"#000000", "rgba(255, 255, 255, 0)", 21.0},     // the background's opacity ignored
           {"rgb(10.2, 10.2, 10.2)", "#000000", 1.0619099916212178},  // above 0.03928, below 0.04045
           {"#60A5FA", "#14284B", 5.756541667658952},
       })
    EXPECT_NEAR(v::contraste(c.texte, c.fond), c.attendu, 1e-9) << c.texte << " / " << c.fond;
}

TEST(CouleursDuVisuel, theme_du_style_puis_des_couleurs_de_la_marque) {
  struct Cas {
    Json args;
    const char* fond;
    const char* accent;
    std::optional<std::string> primaire;
  };
  for (const Cas& c : std::vector<Cas>{
           {{{"format", "square"}}, "#14284B", "#60A5FA", "#1D4ED8"},                         // sober by default
           {{{"format", "square"}, {"style", "bold"}}, "#111111", "#FACC15", "#EF4444"},
           {{{"format", "square"}, {"brand_color", "#FFD700"}}, "#14284B", "#FFD700", "#FFD700"},  // reads: both
           {{{"format", "square"}, {"brand_color", "#1A2A50"}}, "#14284B", "#60A5FA", "#1A2A50"},  // too dark: primary
           {{{"format", "square"}, {"brand_color", "#FFD700"}, {"brand_accent", "#F1F5F9"}}, "#14284B", "#F1F5F9",
            "#FFD700"},
           // An accent under 3:1 on the background becomes the text colour.
           {{{"format", "square"}, {"brand_accent", "#1D4ED8"}}, "#14284B", "#FFFFFF", "#1D4ED8"},
           {{{"format", "square"}, {"style", "elegant"}, {"brand_accent", "#7A1F2B"}}, "#1A1A17", "#FFFFFF",
            "#7A1F2B"},
       }) {
    const Theme t = v::theme_du_visuel(lus(c.args));
    EXPECT_EQ(t.background, c.fond) << c.args.dump();
    EXPECT_EQ(t.accent, c.accent) << c.args.dump();
    EXPECT_EQ(t.primary, c.primaire) << c.args.dump();
  }
  EXPECT_EQ(v::theme_du_visuel(lus({{"format", "square"}, {"style", "tech"}})).title_style, "box");
}

TEST(CouleursDuVisuel, fond_du_bouton_la_premiere_couleur_forte_lisible_sur_le_fond) {
  const auto theme = [](std::optional<std::string> primaire, std::string accent, std::string surface) {
    Theme t;
    t.background = "#14284B";
    t.primary = std::move(primaire);
    t.accent = std::move(accent);
    t.surface = std::move(surface);
    return t;
  };
  struct Cas {
    Theme theme;
    const char* attendu;
  };
  for (const Cas& c : std::vector<Cas>{
           {theme("#FFD700", "#60A5FA", "#F1F5F9"), "#FFD700"},
           {theme(std::nullopt, "#60A5FA", "#F1F5F9"), "#60A5FA"},  // no primary: the accent
           {theme("#1D4ED8", "#60A5FA", "#F1F5F9"), "#60A5FA"},     // primary 2.2:1
           {theme("#1D4ED8", "#1A2A50", "#F1F5F9"), "#F1F5F9"},
           {theme("#1D4ED8", "#1A2A50", "#1A2A50"), "#1A2A50"},  // none reads: the surface still
       })
    EXPECT_EQ(v::fond_du_bouton(c.theme), c.attendu);
  EXPECT_EQ(v::fond_du_bouton(sobre()), "#60A5FA");
}

TEST(CouleursDuVisuel, couleur_lisible_prefere_le_style_au_noir_et_au_blanc) {
  struct Cas {
    const char* fond;
    std::vector<std::string> candidats;
    const char* attendu;
  };
  for (const Cas& c : std::vector<Cas>{
           {"#60A5FA", {"#14284B", "#F1F5F9"}, "#14284B"},  // 5.8:1, before black 7.3:1
           {"#1D4ED8", {"#14284B", "#F1F5F9"}, "#F1F5F9"},
           {"#111111", {"#EF4444", "#FACC15"}, "#FACC15"},  // both read: the higher
           {"#808080", {"#777777", "#888888"}, "#111111"},  // the style fails: black 4.8 over white 3.9
           {"#777777", {"#555555", "#999999"}, "#555555"},  // nothing reads: the style's best still
           {"#FFFFFF", {"#FFFFFF", "#F3EEE4"}, "#111111"},  // white on white: black
       })
    EXPECT_EQ(v::couleur_lisible(c.fond, c.candidats), c.attendu) << c.fond;
  EXPECT_EQ(v::lisible_sur_le_fort(sobre()), "#14284B");
}

// --- Texts and bodies -------------------------------------------------------------

TEST(TextesDuVisuel, echappes_et_insecables_apres_un_chiffre) {
  struct Cas {
    const char* brut;
    const char* texte;
    const char* ligne;
  };
  for (const Cas& c : std::vector<Cas>{
           {"  <script>alert('x')</script> & \"co\" \n", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;co&quot;",
            "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;co&quot;"},
           {"14 novembre, 20 h 30", "14 novembre, 20 h 30", "14\u00A0novembre, 20\u00A0h\u00A030"},
           {"Tél. 06 12  34 56 78", "Tél. 06 12  34 56 78", "Tél. 06\u00A012\u00A034\u00A056\u00A078"},
           {"Salle 3 ", "Salle 3", "Salle 3"},
           {"une heure 3", "une heure 3", "une heure 3"},
           {"   ", "", ""},
       }) {
    EXPECT_EQ(v::texte_html(c.brut), c.texte) << c.brut;
    EXPECT_EQ(v::ligne_html(c.brut), c.ligne) << c.brut;
  }
}

const Json EXEMPLE{{"format", "square"},
                   {"headline", " Fête <d'été> & co "},
                   {"subheadline", "Comité"},
                   {"info", {"14 novembre", " ", "Salle 3"}},
                   {"body", "Venez."},
                   {"call_to_action", "Entrée libre"},
                   {"contact", Json::array({"06 12 34 56 78"})},
                   {"fine_print", "Mairie"},
                   {"logo", "/orvalin-absent/logo (1).png"},
                   {"image", "/orvalin-absent/photo l'été.jpg"}};

TEST(CorpsDuVisuel, chaque_gabarit_dans_son_ordre) {
  const std::string H = "<h1 class=\"headline\" data-fit><span>Fête &lt;d&#39;été&gt; &amp; co</span></h1>";
  const std::string K = "<p class=\"kicker\">Comité</p>";
  const std::string I = "<p class=\"info\">14\u00A0novembre</p><p class=\"info\">Salle 3</p>";
  const std::string B = "<p class=\"body\">Venez.</p>";
  const std::string C = "<p class=\"cta\">Entrée libre</p>";
  const std::string T = "<p class=\"contact\">06\u00A012\u00A034\u00A056\u00A078</p>";
  const std::string F = "<p class=\"fine\">Mairie</p>";
  const std::string L = "<img class=\"logo\" src=\"file:///orvalin-absent/logo%20%281%29.png\" alt=\"\">";
  const std::string P = "<div class=\"foot\"><div>" + C + T + F + "</div>" + L + "</div>";
  const std::string IMAGE = " style=\"background-image: url(&#39;file:///orvalin-absent/photo%20l%27%C3%A9t%C3%A9.jpg&#39;)\"";
  struct Cas {
    const char* gabarit;
    std::string attendu;
  };
  for (const Cas& c : std::vector<Cas>{
           {"bold_title", "<div class=\"page\">" + K + H + "<div class=\"mid\">" + I + B + "</div>" + P + "</div>"},
           {"typographic", "<div class=\"page center\"><div class=\"grow\"></div>" + K + H +
                               "<div class=\"rule\"></div>" + I + B + "<div class=\"grow\"></div>" + P + "</div>"},
           {"info_card", "<div class=\"page\">" + K + H + "<div class=\"mid\"><div class=\"card\">" + I + B + C +
                             "</div></div><div class=\"foot\"><div>" + T + F + "</div>" + L + "</div></div>"},
           {"big_date", "<div class=\"page\">" + K +
                            "<div class=\"mid\"><p class=\"date\" data-fit><span>14\u00A0novembre</span></p>" + H +
                            "<p class=\"info\">Salle 3</p>" + B + "</div>" + P + "</div>"},
           {"split", "<div class=\"page flush split\"><div class=\"bloc-fort\">" + K + H +
                         "</div><div class=\"text\">" + I + B + P + "</div></div>"},
           {"image_top", "<div class=\"page flush\"><div class=\"photo\"" + IMAGE + "></div><div class=\"text\">" + K +
                             H + I + B + P + "</div></div>"},
           {"image_full", "<div class=\"photo full\"" + IMAGE + "></div><div class=\"veil\"></div><div class=\"page "
                              "bottom\">" + K + H + I + B + P + "</div>"},
           {"business_card", "<div class=\"page card-v\"><div>" + H + K + "<div class=\"rule\"></div>" + T + "</div>" +
                                 L + "</div>"},
       }) {
    Json args = EXEMPLE;
    args["layout"] = c.gabarit;
    EXPECT_EQ(v::corps_du_gabarit(lus(args)), c.attendu) << c.gabarit;
  }
}

TEST(CorpsDuVisuel, textes_vides_sans_element_le_titre_et_le_pied_toujours) {
  const std::string vide_titre = "<h1 class=\"headline\" data-fit><span></span></h1>";
  EXPECT_EQ(v::corps_du_gabarit(lus({{"format", "square"}, {"headline", "  "}, {"info", {" ", ""}}})),
            "<div class=\"page\">" + vide_titre + "<div class=\"mid\"></div><div class=\"foot\"><div></div></div></div>");
  // No info: no big date, the headline still there.
  EXPECT_EQ(v::corps_du_gabarit(lus({{"format", "square"}, {"layout", "big_date"}, {"headline", "Loto"}})),
            "<div class=\"page\"><div class=\"mid\"><h1 class=\"headline\" data-fit><span>Loto</span></h1></div>"
            "<div class=\"foot\"><div></div></div></div>");
}

// --- Style sheet -----------------------------------------------------------------

TEST(FeuilleDuGabarit, les_regles_dans_leur_ordre) {
  const std::string css = v::css_gabarit(sobre(), *v::format_du_visuel("square"));
  EXPECT_EQ(selecteurs(css),
            (std::vector<std::string>{
                "#orvalin-visuel", ".page", ".page.center", ".page.bottom", ".page.flush", ".grow", ".headline",
                ".headline span", ".center .headline", ".flush .headline, .bottom .headline", ".kicker", ".mid",
                ".info", ".body", ".cta", ".contact", ".fine", ".foot", ".center .foot", ".logo", ".rule", ".card",
                ".card .cta", ".photo", ".photo.full", ".veil", ".text", ".bottom .headline", ".date",
                ".mid > .headline", ".split", ".bloc-fort", ".bloc-fort .kicker", ".split .headline", ".split .text",
                ".card-v", ".card-v .headline", ".card-v .kicker", ".card-v .rule", ".card-v .contact",
                ".card-v .logo"}));
  struct Cas {
    const char* selecteur;
    const char* declarations;
  };
  for (const Cas& c : std::vector<Cas>{
           {"#orvalin-visuel",
            "--k: 1; background: radial-gradient(circle at 75% 20%, #60A5FA33 0, transparent 55%), #14284B; color: "
            "#FFFFFF; font-family: Calibri;"},
           {".page", "position: absolute; inset: 0; padding: 6.5cqmin; display: flex; flex-direction: column; gap: "
                     "2.2cqmin; overflow: hidden;"},
           {".headline", "font-family: 'Century Gothic'; font-weight: 700; font-size: 17cqmin; line-height: 1.06; "
                         "margin: 0; overflow-wrap: normal; text-wrap: balance; hyphens: manual; max-width: 100%; "
                         "flex: none;"},
           {".headline span", "-webkit-box-decoration-break: clone; box-decoration-break: clone;"},
           {".kicker", "font-size: calc(3.6cqmin * var(--k)); letter-spacing: .14em; text-transform: uppercase; "
                       "color: #60A5FA; margin: 0; font-weight: 600;"},
           {".cta", "display: inline-block; background: #60A5FA; color: #14284B; font-weight: 700; font-size: "
                    "calc(4.4cqmin * var(--k)); padding: 1.2cqmin 3cqmin; margin: 0 0 1.6cqmin;"},
           {".rule", "width: 16cqmin; height: .8cqmin; background: #60A5FA; flex: none;"},
           {".card", "background: #F1F5F9; color: #14284B; padding: 4.5cqmin; display: flex; flex-direction: column; "
                     "gap: 1.6cqmin;"},
           {".veil", "position: absolute; inset: 0; background: linear-gradient(transparent 30%, #14284Be6 68%);"},
           {".date", "font-family: 'Century Gothic'; font-weight: 800; font-size: 15cqmin; line-height: 1.08; margin: "
                     "0 0 .22em; color: #60A5FA; overflow-wrap: normal; text-wrap: balance; max-width: 100%; flex: "
                     "none;"},
           {".split", "flex-direction: column;"},
           {".bloc-fort", "flex: 0 0 46%; background: #60A5FA; color: #14284B; padding: 6.5cqmin; display: flex; "
                          "flex-direction: column; justify-content: flex-end; gap: 2cqmin; min-height: 0; min-width: "
                          "0;"},
           {".card-v .logo", "max-height: 30cqmin; max-width: 30cqmin;"},
       })
    EXPECT_EQ(regle(css, c.selecteur), c.declarations) << c.selecteur;
}

TEST(FeuilleDuGabarit, decor_et_traitement_du_titre) {
  const v::Format& carre = *v::format_du_visuel("square");
  struct Decor {
    std::optional<std::string> decor;
    const char* image;
  };
  for (const Decor& d : std::vector<Decor>{
           {"stars", "radial-gradient(#60A5FA88 1px, transparent 1.5px) 0 0 / 4cqmin 4cqmin"},
           {"grid", "linear-gradient(#60A5FA1f 1px, transparent 1px) 0 0 / 6cqmin 6cqmin, linear-gradient(90deg, "
                    "#60A5FA1f 1px, transparent 1px) 0 0 / 6cqmin 6cqmin"},
           {"waves", "radial-gradient(120% 60% at 50% 115%, #60A5FA40 0, transparent 60%)"},
           {"dots", "radial-gradient(#60A5FA40 18%, transparent 20%) 0 0 / 5cqmin 5cqmin"},
           {"plain", "none"},
           {std::nullopt, "none"},
       }) {
    Theme t = sobre();
    t.decor = d.decor;
    EXPECT_EQ(regle(v::css_gabarit(t, carre), "#orvalin-visuel"),
              "--k: 1; background: " + std::string(d.image) + ", #14284B; color: #FFFFFF; font-family: Calibri;");
  }
  struct Traitement {
    std::optional<std::string> style;
    const char* span;
    const char* titre;
  };
  const std::string base = "-webkit-box-decoration-break: clone; box-decoration-break: clone;";
  for (const Traitement& c : std::vector<Traitement>{
           {"underline", " text-decoration: underline #60A5FA .08em; text-underline-offset: .14em;", ""},
           {"stroke", " background: linear-gradient(transparent 70%, #60A5FAcc 70%, #60A5FAcc 100%);", ""},
           {"box", " border: .06em solid #60A5FA; padding: 0 .2em;", ""},
           {"highlight", " background: linear-gradient(transparent 62%, #60A5FA99 62%);", ""},
           {"rule", "", " border-top: .04em solid #60A5FA; border-bottom: .04em solid #60A5FA; padding: .12em 0;"},
           {"plain", "", ""},
           {std::nullopt, "", ""},
       }) {
    Theme t = sobre();
    t.title_style = c.style;
    const std::string css = v::css_gabarit(t, carre);
    EXPECT_EQ(regle(css, ".headline span"), base + c.span) << c.style.value_or("-");
    EXPECT_TRUE(regle(css, ".headline")->ends_with(std::string("flex: none;") + c.titre)) << c.style.value_or("-");
  }
}

TEST(FeuilleDuGabarit, marge_rangee_et_familles_selon_le_format_et_le_theme) {
  struct Cas {
    const char* format;
    const char* marge;
    const char* sens;
  };
  for (const Cas& c : std::vector<Cas>{{"business_card", "7cqmin", "row"},
                                       {"landscape", "6.5cqmin", "row"},
                                       {"poster_a4", "6.5cqmin", "column"},
                                       {"flyer_a5", "6.5cqmin", "column"},
                                       {"square", "6.5cqmin", "column"},
                                       {"story", "6.5cqmin", "column"}}) {
    const std::string css = v::css_gabarit(sobre(), *v::format_du_visuel(c.format));
    EXPECT_TRUE(regle(css, ".page")->starts_with(std::string("position: absolute; inset: 0; padding: ") + c.marge +
                                                 ";"))
        << c.format;
    EXPECT_EQ(regle(css, ".split"), std::string("flex-direction: ") + c.sens + ";") << c.format;
  }
  Theme t = sobre();
  t.font = "comic";
  t.title_font.reset();
  EXPECT_TRUE(regle(v::css_gabarit(t, *v::format_du_visuel("square")), "#orvalin-visuel")->ends_with(
      "font-family: 'Segoe UI';"));
  EXPECT_TRUE(regle(v::css_gabarit(t, *v::format_du_visuel("square")), ".headline")->starts_with(
      "font-family: 'Segoe UI';"));
  t.font = "georgia";
  EXPECT_TRUE(regle(v::css_gabarit(t, *v::format_du_visuel("square")), ".headline")->starts_with(
      "font-family: Georgia;"));
}

// --- The document ----------------------------------------------------------------

TEST(PageDuVisuel, ecran_et_impression_avec_le_gabarit) {
  struct Cas {
    const char* format;
    const char* taille;
    const char* canevas;
  };
  for (const Cas& c : std::vector<Cas>{{"square", "1080px 1080px", "width: 1080.000px; height: 1080.000px;"},
                                       {"poster_a4", "210mm 297mm", "width: 793.701px; height: 1122.520px;"},
                                       {"business_card", "85mm 55mm", "width: 321.260px; height: 207.874px;"}}) {
    Json args = EXEMPLE;
    args["format"] = c.format;
    const auto a = lus(args);
    const std::string html = v::page(a, *v::format_du_visuel(c.format), false, "ajuster();", "n0nce");
    const std::string tete =
        std::string("<!doctype html>\n<html lang=\"fr\"><head><meta charset=\"utf-8\"><meta "
                    "http-equiv=\"Content-Security-Policy\" content=\"default-src &#39;none&#39;; script-src "
                    "&#39;nonce-n0nce&#39;; style-src &#39;unsafe-inline&#39;; img-src file: data:\"><style>\n@page "
                    "{ size: ") +
        c.taille +
        "; margin: 0; }\nhtml, body { margin: 0; padding: 0; background: #fff; }\n#orvalin-visuel { position: "
        "relative; " +
        c.canevas +
        " overflow: hidden; container-type: size; -webkit-print-color-adjust: exact; print-color-adjust: exact; "
        "}\n#orvalin-visuel * { box-sizing: border-box; }\n" +
        v::faces_des_familles() + v::css_gabarit(v::theme_du_visuel(a), *v::format_du_visuel(c.format)) +
        "</style></head><body><div id=\"orvalin-visuel\">" + v::corps_du_gabarit(a) +
        "</div><script nonce=\"n0nce\">ajuster();</script></body></html>\n";
    EXPECT_EQ(html, tete) << c.format;
  }
}

TEST(PageDuVisuel, le_html_du_modele_tel_quel_sans_feuille_du_programme) {
  const auto a = lus({{"format", "square"}, {"html", "<div class=\"x\"><style>.x{color:red}</style>Été</div>"}});
  const std::string html = v::page(a, *v::format_du_visuel("square"), false, "ajuster();");
  EXPECT_NE(html.find("<div id=\"orvalin-visuel\"><div class=\"x\"><style>.x{color:red}</style>Été</div></div>"
                      "<script>ajuster();</script>"),
            std::string::npos);
  EXPECT_EQ(html.find(".page {"), std::string::npos);
  EXPECT_EQ(html.find(".headline"), std::string::npos);
  EXPECT_NE(html.find("@font-face { font-family: Georgia;"), std::string::npos);
  // Without a nonce no policy is written; with one, the policy and our script carry it.
  EXPECT_EQ(html.find("Content-Security-Policy"), std::string::npos);
  const std::string garde = v::page(a, *v::format_du_visuel("square"), true, "", "4f9a");
  EXPECT_NE(garde.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src &#39;none&#39;; "
                       "script-src &#39;nonce-4f9a&#39;;"),
            std::string::npos);
  EXPECT_NE(garde.find("<script nonce=\"4f9a\">" + std::string(v::SCRIPT_DU_FOND_PERDU) + "</script>"),
            std::string::npos);
  EXPECT_LT(garde.find("Content-Security-Policy"), garde.find("<style>"));
}

TEST(PageDuVisuel, planche_de_l_imprimeur_fond_perdu_et_traits_de_coupe) {
  const v::Format& a4 = *v::format_du_visuel("poster_a4");
  EXPECT_NEAR(v::FOND_PERDU_PX, 11.338582677165354, 1e-12);
  EXPECT_NEAR(v::MARGE_DES_TRAITS_PX, 18.89763779527559, 1e-12);

  const std::string canevas = "<div id=\"orvalin-visuel\">C</div>";
  const auto trait = [](const char* place) {
    return std::string("<div class=\"orvalin-trait\" style=\"position: absolute; ") + place + "\"></div>";
  };
  EXPECT_EQ(v::planche(a4, canevas),
            "<div id=\"orvalin-planche\" style=\"position: relative; width: 854.173px; height: 1182.992px;\">"
            "<div id=\"orvalin-perdu\" style=\"position: absolute; left: 18.898px; top: 18.898px; width: 816.378px; "
            "height: 1145.197px; overflow: hidden;\"><div style=\"position: absolute; left: 11.339px; top: "
            "11.339px;\">" +
                canevas + "</div></div>" +
                trait("left: 30.070px; top: 0.000px; width: 0.333px; height: 18.898px;") +
                trait("left: 30.070px; top: 1164.094px; width: 0.333px; height: 18.898px;") +
                trait("left: 823.770px; top: 0.000px; width: 0.333px; height: 18.898px;") +
                trait("left: 823.770px; top: 1164.094px; width: 0.333px; height: 18.898px;") +
                trait("left: 0.000px; top: 30.070px; width: 18.898px; height: 0.333px;") +
                trait("left: 835.276px; top: 30.070px; width: 18.898px; height: 0.333px;") +
                trait("left: 0.000px; top: 1152.589px; width: 18.898px; height: 0.333px;") +
                trait("left: 835.276px; top: 1152.589px; width: 18.898px; height: 0.333px;") + "</div>");

  EXPECT_EQ(v::css_du_fond_perdu(a4),
            "#orvalin-visuel { overflow: visible; }\n"
            "#orvalin-perdu .page.flush { overflow: visible; }\n"
            "#orvalin-perdu .photo.full, #orvalin-perdu .veil { inset: -11.339px; }\n"
            "#orvalin-perdu .page.flush > .photo:first-child { margin: -11.339px -11.339px 0 -11.339px; flex-basis: "
            "550.148px; }\n"
            ".orvalin-trait { background: #000; }\n"
            ".orvalin-trait, #orvalin-perdu { -webkit-print-color-adjust: exact; print-color-adjust: exact; }\n");

  Json args = EXEMPLE;
  args["format"] = "poster_a4";
  args["print_marks"] = true;
  const auto a = lus(args);
  const std::string html = v::page(a, a4, true, "ajuster();");
  EXPECT_NE(html.find("@page { size: 226mm 313mm; margin: 0; }"), std::string::npos);
  // The bleed rules come after the layout's, and the sheet holds the canvas.
  const auto gabarit = html.find(".card-v .logo {");
  const auto fond_perdu = html.find("#orvalin-visuel { overflow: visible; }");
  ASSERT_NE(gabarit, std::string::npos);
  EXPECT_GT(fond_perdu, gabarit);
  EXPECT_NE(html.find("<body>" + v::planche(a4, "<div id=\"orvalin-visuel\">" + v::corps_du_gabarit(a) + "</div>") +
                      "<script>" + std::string(v::SCRIPT_DU_FOND_PERDU) + "</script></body>"),
            std::string::npos);
  EXPECT_EQ(html.find("ajuster();"), std::string::npos);
}

TEST(PageDuVisuel, aucun_texte_des_arguments_n_entre_brut) {
  Json args{{"format", "square"},          {"layout", "bold_title"}, {"headline", "<script>alert(1)</script>"},
            {"subheadline", "a & b"},      {"info", Json::array({"<b>x</b>"})},   {"contact", Json::array({"\"><img src=x>"})},
            {"logo", "/l/\"><script>.png"}, {"fine_print", "<!--"}};
  const std::string html = v::page(lus(args), *v::format_du_visuel("square"), false, "");
  EXPECT_EQ(html.find("<script>alert"), std::string::npos);
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  EXPECT_EQ(html.find("<img src=x>"), std::string::npos);
  EXPECT_EQ(html.find("<!--"), std::string::npos);
  EXPECT_EQ(html.find("\"><script>"), std::string::npos);
  EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(html.find("a &amp; b"), std::string::npos);
}

}  // namespace
