/*
 * Follows a diagram or a drawing from its source to a PNG placed on a page. The first tests need
 * no browser: placing arithmetic, page text, cache keys, command line, and the choice between warm
 * and cold passes. Then a shell script plays the browser, so that failures, stops and the cache
 * can be counted exactly, and the last fixtures run a real Chromium, including the tab it keeps
 * between diagrams. The browser variable, the render cache and the current passes are shared by
 * the whole process. Fixtures therefore reset them around each test, because a kept render would
 * be returned without running any browser.
 */
#include "documents/adapters/schemas.hpp"
#include "documents/adapters/navigateur_chaud.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <latch>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/modeles.hpp"
#include "documents/adapters/schema_et_svg.hpp"
#include "documents/domain/style.hpp"
#include "images_d_essai.hpp"
#include "platform/platform.hpp"
#include "support/attente.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/ecoute.hpp"
#include "tools/tools.hpp"

namespace orvalin::documents::adapters {
namespace {

namespace fs = std::filesystem;
using domain::Dessin;
using domain::Schema;
using tests::DossierTemporaire;
using tests::ecrire_fichier;
using tests::lire_fichier;

// Built once from the default style and shared by reference. Tests that need another colour or
// font change a copy.
const domain::Theme& theme() {
  static const domain::Theme t = theme_de(domain::StyleDocument{});
  return t;
}

// Chains the labels n0 -> n1 -> ... in the order given. When mermaid is supplied it takes the
// place of the generated source, and the labels may then be empty.
Schema schema_de_libelles(std::string nature, std::vector<std::string> libelles, std::string mermaid = {}) {
  Schema s;
  s.nature = std::move(nature);
  s.mermaid = std::move(mermaid);
  for (std::size_t i = 0; i < libelles.size(); ++i) {
    s.noeuds.push_back({"n" + std::to_string(i), libelles[i]});
    if (i > 0) s.liens.push_back({"n" + std::to_string(i - 1), "n" + std::to_string(i), ""});
  }
  return s;
}

// The caption is fixed because tests tell drawings apart by their SVG alone, which is also what
// cle_du_dessin hashes.
Dessin dessin(std::string svg) { return Dessin{.svg = std::move(svg), .legende = "Figure 1 — Plan"}; }

// The width and height a PNG's header gives, and its pHYs pixels per metre.
struct EnteteDePng {
  std::uint32_t largeur = 0, hauteur = 0, par_metre = 0;
};
EnteteDePng entete(const std::string& png) {
  // PNG stores its integers with the highest byte first. Each char goes through uint8_t before it
  // is widened, otherwise a byte above 127 could be sign-extended and spill into the higher bits.
  const auto u32 = [&](std::size_t i) {
    return (std::uint32_t(std::uint8_t(png[i])) << 24) | (std::uint32_t(std::uint8_t(png[i + 1])) << 16) |
           (std::uint32_t(std::uint8_t(png[i + 2])) << 8) | std::uint32_t(std::uint8_t(png[i + 3]));
  };
  EnteteDePng e;
  // A PNG opens with 8 signature bytes, then the length and type of the header chunk, 8 more, so
  // the width is at offset 16 and the height at 20. Fewer than 24 bytes cannot hold both, and the
  // result stays all zero.
  if (png.size() < 24 || !png.starts_with("\x89PNG")) return e;
  e.largeur = u32(16);
  e.hauteur = u32(20);
  // find lands on the chunk's type, and the horizontal density is the 4 bytes after it. A file
  // without this chunk keeps par_metre at 0.
  if (const auto p = png.find("pHYs"); p != std::string::npos && p + 8 < png.size()) e.par_metre = u32(p + 4);
  return e;
}

// 300 pixels per inch in pixels per metre, as PNG records it.
constexpr std::uint32_t PAR_METRE_A_300 = 11811;

// --- Placing -------------------------------------------------------------------------

TEST(PlacementDuRendu, echelle_lisibilite_et_taille_placee) {
  // Widths offered are in points, sizes measured in CSS pixels, at 0.75 pt per pixel. A diagram of
  // 600 px is 450 pt and fits in 453.5, so its ceiling of 0.85 decides. At 1200 px it is 900 pt,
  // and the scale falls to about 0.504. Mermaid's 15 px text is 11.25 pt, which then prints at
  // about 5.7 pt, under the 7 pt limit. The last case lands on exactly 7 pt and still counts as
  // readable.
  struct Cas {
    const char* nom;
    RenduDeSchema rendu;
    double largeur;
    double echelle;
    bool lisible;
  };
  const Cas cas[] = {
      {"schéma de 600 px dans 453,5 pt : plafond 0,85", {.largeur_px = 600, .hauteur_px = 200}, 453.5, 0.85, true},
      {"dessin de 600 px : plafond 1", {.largeur_px = 600, .hauteur_px = 200, .plafond = 1.0}, 453.5, 1.0, true},
      {"1000 px de haut : 560 pt au plus", {.largeur_px = 300, .hauteur_px = 1000}, 453.5, 560.0 / 750.0, true},
      {"rien de mesuré : le plafond", {}, 453.5, 0.85, true},
      {"trop large : sous 7 pt", {.largeur_px = 1200, .hauteur_px = 100}, 453.5, 453.5 / 900.0, false},
      {"juste lisible", {.largeur_px = 1000, .hauteur_px = 100}, 7.0 / 11.25 * 750.0, 7.0 / 11.25, true},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    EXPECT_NEAR(c.rendu.echelle(c.largeur), c.echelle, 1e-9);
    EXPECT_EQ(c.rendu.lisible(c.largeur), c.lisible);
    // Both sides take the same scale, so the proportions of the render are kept.
    const auto [l, h] = c.rendu.taille_pt(c.largeur);
    EXPECT_NEAR(l, c.rendu.largeur_px * 0.75 * c.echelle, 1e-9);
    EXPECT_NEAR(h, c.rendu.hauteur_px * 0.75 * c.echelle, 1e-9);
  }
}

// --- Pages -----------------------------------------------------------------------------

TEST(PageDuRendu, le_json_de_la_page_ne_ferme_ni_le_script_ni_la_ligne) {
  // Holds what could end the script element or open a comment in HTML, plus the two Unicode
  // separators that older JavaScript treats as line ends inside a string.
  const std::string piege = "</script><script>alert(1)</script> & <!-- \u2028\u2029 fin";
  const std::string sur = json_pour_script(commun::Json{{"source", piege}});
  for (const std::string_view interdit : {"<", ">", "&", "\u2028", "\u2029"})
    EXPECT_EQ(sur.find(interdit), std::string::npos) << interdit;
  // Escaping must change only the spelling: read back as JSON, the value is the original text
  // again.
  auto relu = commun::lire_json(sur);
  ASSERT_TRUE(relu);
  EXPECT_EQ(relu->at("source"), piege);

  // Through the pages: the text a model wrote never closes the page's script.
  const std::string page = page_du_schema("flowchart LR\n  a[\"" + piege + "\"]", theme_mermaid(theme(), "Inter"),
                                          "Inter", {}, "/d/mermaid.min.js");
  const std::string dessinee = page_du_dessin("<svg xmlns=\"http://www.w3.org/2000/svg\"><text>" + piege +
                                              "</text></svg>");
  for (const auto& p : {page, dessinee}) {
    // The pages close their own script element, so a bare search for the closing tag would find
    // that one. Looking for it right after alert(1) finds only a copy that came from the text.
    EXPECT_EQ(p.find("alert(1)</script>"), std::string::npos);
    EXPECT_EQ(p.find("\u2028"), std::string::npos);
  }
  // The drawing is parsed as XML, never given to the HTML parser.
  EXPECT_NE(dessinee.find("DOMParser"), std::string::npos);
  EXPECT_EQ(dessinee.find("innerHTML"), std::string::npos);
}

TEST(PageDuRendu, les_faces_du_corps_sont_declarees_et_attendues) {
  // The faces share these bytes, so their declarations differ only by weight and style. The page
  // embeds the bytes as base64, while Mermaid's script is referred to by its file address.
  const auto octets = std::make_shared<const std::string>("police");
  const FacesDuSchema faces{{octets, "a", 400, false}, {octets, "b", 700, false}, {octets, "c", 400, true}};
  const std::string page = page_du_schema("flowchart TB\n  a", theme_mermaid(theme(), "Ma Police"), "Ma Police",
                                          faces, "/d/mermaid.min.js");
  std::size_t n = 0;
  for (auto i = page.find("@font-face"); i != std::string::npos; i = page.find("@font-face", i + 1)) ++n;
  EXPECT_EQ(n, 3u);
  EXPECT_NE(page.find("data:font/ttf;base64," + commun::base64("police")), std::string::npos);
  EXPECT_NE(page.find("font-weight:700"), std::string::npos);
  EXPECT_NE(page.find("font-style:italic"), std::string::npos);
  // A browser loads a declared face only once something uses it. Unless the page asks for the
  // faces first, the labels could be measured in the fallback font and the boxes would have the
  // wrong width.
  EXPECT_NE(page.find("document.fonts.load"), std::string::npos);
  EXPECT_NE(page.find("src=\"file:///d/mermaid.min.js\""), std::string::npos);
}

TEST(PageDuRendu, la_famille_est_une_chaine_css_dans_mermaid_et_dans_les_faces) {
  // Unquoted, "Source Sans 3" is no CSS font family: the browser's serif would show.
  const auto reglages = theme_mermaid(theme(), "Source Sans 3");
  EXPECT_EQ(reglages["fontFamily"], "\"Source Sans 3\", sans-serif");
  EXPECT_EQ(reglages["themeVariables"]["fontFamily"], "\"Source Sans 3\", sans-serif");
  // Quotes and backslashes are escaped with a backslash. The angle brackets and the line feed
  // below become hexadecimal escapes, each ended by a blank, so a family name cannot close the
  // style element it is written in.
  EXPECT_EQ(chaine_css("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(chaine_css("</style>\n"), "\"\\3c /style\\3e \\a \"");
  const auto octets = std::make_shared<const std::string>("police");
  const std::string page = page_du_schema("flowchart TB\n  a", reglages, "Source Sans 3",
                                          {{octets, "a", 400, false}}, "/d/mermaid.min.js");
  EXPECT_NE(page.find("@font-face{font-family:\"Source Sans 3\";"), std::string::npos);
  // Here the family sits in a CSS font value that is itself inside a script string, which is why
  // its quotes appear escaped.
  EXPECT_NE(page.find("400 15px \\\"Source Sans 3\\\""), std::string::npos);
}

TEST(PageDuRendu, reglages_de_mermaid_et_cles_du_cache) {
  // Expected values come from the theme rather than from fixed colours, so a change of the default
  // style does not break these checks. The 15 px size is the one the readability limit is worked
  // out from.
  const auto reglages = theme_mermaid(theme(), "Inter");
  EXPECT_EQ(reglages["securityLevel"], "strict");
  EXPECT_EQ(reglages["startOnLoad"], false);
  EXPECT_EQ(reglages["themeVariables"]["fontSize"], "15px");
  EXPECT_EQ(reglages["themeVariables"]["primaryColor"], theme().fond);
  EXPECT_EQ(reglages["themeVariables"]["primaryBorderColor"], theme().primaire);
  EXPECT_EQ(reglages["flowchart"]["htmlLabels"], false);

  // Source, every setting and every face belong to a diagram's key.
  const FacesDuSchema faces{{nullptr, "aa", 400, false}};
  // The face has no bytes at all: the key is built from its short text field, "aa" here and "bb"
  // below, and does not read the font itself.
  const std::string cle = cle_du_schema("flowchart LR", reglages, faces);
  domain::Theme autre = theme();
  autre.fond = "#000000";
  // Each variant changes one thing: the source, the ground colour, the family, the face, or the
  // presence of a face. If one of them were left out of the key, a render made for another
  // document could be returned.
  const std::vector<std::string> autres{
      cle_du_schema("flowchart TB", reglages, faces),
      cle_du_schema("flowchart LR", theme_mermaid(autre, "Inter"), faces),
      cle_du_schema("flowchart LR", theme_mermaid(theme(), "Lato"), faces),
      cle_du_schema("flowchart LR", reglages, {{nullptr, "bb", 400, false}}),
      cle_du_schema("flowchart LR", reglages, {}),
  };
  for (const auto& a : autres) EXPECT_NE(a, cle);
  EXPECT_EQ(cle, cle_du_schema("flowchart LR", reglages, faces));
  // A drawing's key depends on its SVG alone, without theme or faces.
  EXPECT_EQ(cle_du_dessin("<svg/>"), "dessin:" + commun::sha256_hex("<svg/>"));
}

// The generated source of an organisation chart puts its heads in the class "tete", and the line
// added here gives that class its colours. A flow has no such class and stays as generated. Source
// already written in the schema is not touched either, even for an organisation chart.
TEST(PageDuRendu, source_habillee_des_organigrammes_du_systeme) {
  const auto organigramme = schema_de_libelles("org_chart", {"Direction", "Chantier"});
  const std::string ligne = "\n  classDef tete fill:" + theme().primaire + ",color:#FFFFFF,stroke:" + theme().primaire;
  EXPECT_TRUE(source_habillee(organigramme, theme()).ends_with(ligne));
  EXPECT_EQ(source_habillee(schema_de_libelles("flow", {"a", "b"}), theme()), mermaid_du_schema(schema_de_libelles("flow", {"a", "b"})));
  const auto ecrit = schema_de_libelles("org_chart", {"a"}, "flowchart TB\n  a --> b");
  EXPECT_EQ(source_habillee(ecrit, theme()), "flowchart TB\n  a --> b");
}

// The page leaves its measures as JSON in the element with id "mesure", and the browser prints the
// DOM as HTML, so &, < and > arrive as entities and have to be decoded first. A missing marker, a
// missing end, unreadable JSON or a value that is not an object all give an empty object.
TEST(PageDuRendu, mesure_lue_dans_le_dom) {
  struct Cas {
    const char* nom;
    std::string dom;
    commun::Json attendu;
  };
  const Cas cas[] = {
      {"taille", "<html><body><div id=\"s\"></div><pre id=\"mesure\">{\"l\":12.5,\"h\":3}</pre></body></html>",
       {{"l", 12.5}, {"h", 3}}},
      {"entités décodées", "<pre id=\"mesure\">{\"erreur\":\"a &lt; b &amp;&amp; c &gt; d\"}</pre>",
       {{"erreur", "a < b && c > d"}}},
      {"sans marque", "<pre>{\"l\":1}</pre>", commun::Json::object()},
      {"sans fin", "<pre id=\"mesure\">{\"l\":1}", commun::Json::object()},
      {"JSON illisible", "<pre id=\"mesure\">{l:</pre>", commun::Json::object()},
      {"pas un objet", "<pre id=\"mesure\">[1]</pre>", commun::Json::object()},
      {"vide", "", commun::Json::object()},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    EXPECT_EQ(mesure_du_dom(c.dom), c.attendu);
  }
}

TEST(PageDuRendu, le_navigateur_n_a_ni_reseau_ni_fichiers) {
  const auto ligne = ligne_du_rendu("/nav", "/tmp/profil");
  // Compares whole arguments, so a flag with another value does not count as present.
  const auto a = [&](std::string_view arg) { return std::find(ligne.begin(), ligne.end(), arg) != ligne.end(); };
  EXPECT_EQ(ligne.front(), "/nav");
  EXPECT_FALSE(a("--allow-file-access-from-files"));
  // Several flags work together here. The proxy setting sends traffic to a local port, and
  // <-loopback> removes Chromium's built-in exception for local addresses, so localhost goes the
  // same way. The resolver rule makes host names fail to resolve.
  for (const std::string_view arg : {"--headless=new", "--proxy-server=127.0.0.1:9", "--proxy-bypass-list=<-loopback>",
                                     "--host-resolver-rules=MAP * ~NOTFOUND", "--virtual-time-budget=6000",
                                     "--user-data-dir=/tmp/profil"})
    EXPECT_TRUE(a(arg)) << arg;
  // Chromium refuses to start as root with its sandbox on, so the flag has to be there for root
  // and absent for other users.
  EXPECT_EQ(a("--no-sandbox"), ::geteuid() == 0);
}

// --- Warm first, cold behind -------------------------------------------------------------

// Passes that answer as told and count their calls.
struct PassesReglees final : PassesDuNavigateur {
  bool repond = false;
  std::string mesure = R"({"l": 120, "h": 40})";
  int appels = 0;
  std::optional<std::string> dom(const fs::path&, int, int, const ArretDuRendu&) override {
    ++appels;
    // Two kinds of failure can be set. With repond false there is no answer at all; with an empty
    // mesure there is an answer whose measure cannot be read.
    return repond ? std::optional<std::string>("<pre id=\"mesure\">" + mesure + "</pre>") : std::nullopt;
  }
  bool capture(const fs::path&, int, int, double, const fs::path&, const ArretDuRendu&) override {
    // Reports success without writing a file, which is enough here because only the passes are
    // called and nothing reads the image.
    ++appels;
    return repond;
  }
};

TEST(PassesChaudesPuisFroides, les_passes_froides_ne_servent_que_quand_le_navigateur_chaud_ne_rend_rien) {
  // doms_froids and captures_froides are the calls expected on the cold side. An unreadable warm
  // measure costs one cold DOM run, but the capture stays warm. A warm browser that gives no
  // answer costs one of each. With a stop requested the cold side is not started, and there is no
  // result.
  struct Cas {
    bool chaud_repond;
    std::string mesure_chaude;
    bool arrete;
    int doms_froids;
    int captures_froides;
    bool rendu;
  };
  const std::vector<Cas> cas = {
      {true, R"({"l": 120, "h": 40})", false, 0, 0, true},
      // Mermaid's own error is an answer too.
      {true, R"({"erreur": "Parse error"})", false, 0, 0, true},
      // Nothing measured in the warm page's real time: the run of its own measures.
      {true, "", false, 1, 0, true},
      {false, "", false, 1, 1, true},
      {false, "", true, 0, 0, false},
  };
  for (const auto& c : cas) {
    auto chaudes = std::make_shared<PassesReglees>();
    auto froides = std::make_shared<PassesReglees>();
    chaudes->repond = c.chaud_repond;
    chaudes->mesure = c.mesure_chaude;
    // The cold side would succeed if asked, so a missing result in the last row can only come from
    // the stop.
    froides->repond = true;
    PassesChaudesPuisFroides passes(chaudes, froides);
    const ArretDuRendu arret = [&] { return c.arrete; };
    EXPECT_EQ(passes.dom("page.html", 1600, 1200, arret).has_value(), c.rendu) << c.mesure_chaude;
    EXPECT_EQ(froides->appels, c.doms_froids) << c.mesure_chaude;
    EXPECT_EQ(passes.capture("page.html", 500, 80, 3.125, "capture.png", arret), c.rendu || c.chaud_repond);
    EXPECT_EQ(froides->appels, c.doms_froids + c.captures_froides) << c.mesure_chaude;
    // The warm side is tried first for the DOM and again for the capture: a failed DOM does not
    // rule it out for the second step.
    EXPECT_EQ(chaudes->appels, 2);
  }
}

// --- A stand-in browser ------------------------------------------------------------------

// A shell script set as ORVALIN_NAVIGATEUR. Each run appends its arguments to
// `appels` and creates `lance`; with `bloque` present it hangs; a DOM pass
// prints `dom`; a capture pass copies `capture.png` when there is one.
class NavigateurDEssai : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path script = dossier_ / "navigateur";
    const std::string d = dossier_.chemin().string();
    // "$*" writes all the arguments on one line, so the number of lines in appels is the number of
    // runs. exec replaces the shell with sleep, so killing the process that was started ends the
    // wait and leaves no child behind. The file lance is created before the hang, which lets a
    // test know that the browser is running.
    ecrire_fichier(script, "#!/bin/sh\nd='" + d +
                               "'\n"
                               "printf '%s\\n' \"$*\" >> \"$d/appels\"\n"
                               "cible=\n"
                               "for a in \"$@\"; do case \"$a\" in --screenshot=*) cible=\"${a#--screenshot=}\";; "
                               "esac; done\n"
                               ": > \"$d/lance\"\n"
                               "if [ -f \"$d/bloque\" ]; then exec sleep 300; fi\n"
                               "if [ -z \"$cible\" ]; then cat \"$d/dom\" 2>/dev/null; exit 0; fi\n"
                               "if [ -f \"$d/capture.png\" ]; then cp \"$d/capture.png\" \"$cible\"; fi\n"
                               "exit 0\n");
    fs::permissions(script, fs::perms::owner_all);
    ::setenv("ORVALIN_NAVIGATEUR", script.c_str(), 1);
    // A render kept from an earlier test under the same key would be returned without running the
    // script, and the counts would be wrong.
    vider_le_cache_des_rendus();
    // Runs of their own: the warm browser, shared by the process, may be a
    // real one started by another test.
    utiliser_les_passes(std::make_shared<PassesFroides>());
  }
  void TearDown() override {
    ::unsetenv("ORVALIN_NAVIGATEUR");
    // Renders made by the script must not outlive the test either: another test asking for the
    // same drawing would receive them.
    vider_le_cache_des_rendus();
    utiliser_les_passes(nullptr);
  }

  // Writes what the next DOM pass will print. Without a call to this there is no dom file, and the
  // pass prints nothing.
  void mesure(const std::string& json) { ecrire_fichier(dossier_ / "dom", "<html><pre id=\"mesure\">" + json + "</pre>"); }
  // One entry per run of the script, in order. Before the first run the file does not exist and
  // the list is empty.
  std::vector<std::string> appels() const {
    std::vector<std::string> lignes;
    std::ifstream flux(dossier_ / "appels");
    for (std::string l; std::getline(flux, l);) lignes.push_back(l);
    return lignes;
  }

  DossierTemporaire dossier_;
};

TEST_F(NavigateurDEssai, la_capture_est_coupee_a_la_mesure_et_enregistree_a_300_ppp) {
  // The expected box follows from the scale of 3.125 device pixels per CSS pixel: 100.4 gives
  // 313.75, rounded to 314, and 50 gives 156.25, rounded to 156. Only that corner of the capture
  // is painted red, so a cut one pixel too wide would let white in. The capture is written at 96
  // pixels per inch so that the 300 in the result can only come from the render.
  mesure(R"({"l":100.4,"h":50})");
  auto image = tests::unie(1600, 200, {255, 255, 255});
  tests::peindre(image, 0, 0, 314, 156, {200, 0, 0});
  auto png = tools::png_rgb(image, 96);
  ASSERT_TRUE(png) << png.erreur().message;
  ecrire_fichier(dossier_ / "capture.png", *png);

  const auto r = rendu_du_dessin(dessin("<svg xmlns=\"http://www.w3.org/2000/svg\"/>"));
  ASSERT_TRUE(r.png) << r.erreur;
  EXPECT_DOUBLE_EQ(r.largeur_px, 100.4);
  EXPECT_DOUBLE_EQ(r.hauteur_px, 50);
  EXPECT_EQ(r.plafond, 1.0);
  const auto e = entete(*r.png);
  EXPECT_EQ(e.largeur, 314u);  // 100.4 × 3.125, rounded
  EXPECT_EQ(e.hauteur, 156u);  // 50 × 3.125, rounded
  EXPECT_EQ(e.par_metre, PAR_METRE_A_300);
  // Every pixel kept is the painted box: the cut is at the top left.
  auto relue = tools::ouvrir_image_en_memoire(*r.png);
  ASSERT_TRUE(relue);
  auto rgb = tools::pixels_rgb(**relue);
  ASSERT_TRUE(rgb);
  EXPECT_EQ(tests::unie(314, 156, {200, 0, 0}).pixels, rgb->pixels);

  const auto a = appels();
  // One run measures the page and a second captures it, in that order, because the window of the
  // second is sized from the measure.
  ASSERT_EQ(a.size(), 2u);
  EXPECT_NE(a[0].find("--window-size=1600,1200 --dump-dom file://"), std::string::npos) << a[0];
  // Each side of the window is at least 500, taken up to a multiple of 8 so
  // that it is whole device pixels at 3.125.
  EXPECT_NE(a[1].find("--window-size=504,504 --force-device-scale-factor=3.125 --screenshot="), std::string::npos)
      << a[1];
  for (const auto& ligne : a) EXPECT_EQ(ligne.find("--allow-file-access-from-files"), std::string::npos);
  // The render's folder is gone.
  for (const auto& ligne : a) {
    const auto i = ligne.find("--user-data-dir=");
    ASSERT_NE(i, std::string::npos);
    // 16 is the length of "--user-data-dir=", and the value runs up to the next blank. The profile
    // lies inside the render's own folder, so its parent is the folder that must be gone.
    const fs::path profil = ligne.substr(i + 16, ligne.find(' ', i) - i - 16);
    EXPECT_TRUE(profil.parent_path().filename().string().starts_with("orvalin-schema-")) << profil;
    EXPECT_FALSE(fs::exists(profil.parent_path()));
  }
}

TEST_F(NavigateurDEssai, chaque_echec_donne_son_texte) {
  struct Cas {
    const char* nom;
    std::optional<std::string> mesure;  // none: no DOM at all
    bool bloque;
    std::string erreur;
  };
  // A side of zero counts as nothing rendered. The sizes in the last two messages are rounded up,
  // so 599.2 is shown as 600, and 1e12 has to print in full: it does not fit in 32 bits and must
  // not appear with an exponent.
  const Cas cas[] = {
      {"erreur de la page", R"({"erreur":"Parse error on line 2"})", false, "Parse error on line 2"},
      {"rien de mesuré", R"({"l":0,"h":10})", false, std::string(RIEN_DE_RENDU)},
      {"DOM sans mesure", std::nullopt, false, std::string(RIEN_DE_RENDU)},
      {"navigateur bloqué, tué au délai", R"({"l":10,"h":10})", true, std::string(RIEN_DE_RENDU)},
      {"pas de capture", R"({"l":10,"h":10})", false, std::string(SANS_CAPTURE)},
      {"vue 1 × 10 000 : trop grande", R"({"l":600,"h":6000000})", false,
       "schéma trop grand pour être rendu (600 × 6000000 px)"},
      {"hauteur démesurée", R"({"l":599.2,"h":1e12})", false,
       "schéma trop grand pour être rendu (600 × 1000000000000 px)"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    // The files of the case before would otherwise still be there: a leftover dom would supply a
    // measure, and a leftover bloque would hang the run.
    fs::remove(dossier_ / "dom");
    fs::remove(dossier_ / "bloque");
    if (c.mesure) mesure(*c.mesure);
    if (c.bloque) ecrire_fichier(dossier_ / "bloque", "");
    // The short limit keeps the hanging case brief. The page goes straight to these passes and not
    // through the cache, so each case really runs the script.
    PassesFroides passes(std::chrono::milliseconds(300));
    const auto debut = std::chrono::steady_clock::now();
    const auto r = rendre_la_page(passes, page_du_dessin("<svg/>"), {});
    EXPECT_LT(std::chrono::steady_clock::now() - debut, tests::DELAI_DE_BLOCAGE);
    EXPECT_FALSE(r.png);
    EXPECT_EQ(r.erreur, c.erreur);
    // These failures are final answers. Only an interrupted render asks to be made again.
    EXPECT_FALSE(r.a_refaire);
  }
}

TEST_F(NavigateurDEssai, un_arret_coupe_le_rendu_qui_n_est_pas_garde) {
  ecrire_fichier(dossier_ / "bloque", "");
  const auto d = dessin("<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
  const fs::path lance = dossier_ / "lance";
  const auto debut = std::chrono::steady_clock::now();
  // The stop turns true once the script has created lance, so it arrives while the browser is
  // running and not before it starts.
  const auto r = rendu_du_dessin(d, {.arret = [&] { return fs::exists(lance); }});
  EXPECT_LT(std::chrono::steady_clock::now() - debut, tests::DELAI_DE_BLOCAGE);
  EXPECT_EQ(r.erreur, RENDU_INTERROMPU);
  EXPECT_TRUE(r.a_refaire);

  // Not kept: the next call runs the browser again, and its failure is kept.
  fs::remove(dossier_ / "bloque");
  mesure(R"({"erreur":"x"})");
  EXPECT_EQ(rendu_du_dessin(d).erreur, "x");
  EXPECT_EQ(rendu_du_dessin(d).erreur, "x");
  // Two runs for three calls: the interrupted one and the first that failed with "x". The third
  // call got the kept failure.
  EXPECT_EQ(appels().size(), 2u);

  // Without a browser: not kept either, and an SVG logo has no image while a
  // raster one is used as it is.
  vider_le_cache_des_rendus();
  // Replaces only the search for the browser, which finds none. The variable set by the fixture
  // stays in place, so the next plain call works again.
  const AppelDuRendu sans{.navigateur = [] { return std::optional<std::string>(); }};
  EXPECT_EQ(rendu_du_dessin(d, sans).erreur, SANS_NAVIGATEUR);
  EXPECT_EQ(rendu_du_dessin(d).erreur, "x");
  fixer_le_dossier_des_logos(dossier_ / "logos");
  ecrire_fichier(dossier_ / "logo.svg", d.svg);
  ecrire_fichier(dossier_ / "logo.PNG", "png");
  // The logo's SVG is the drawing just rendered, whose failure "x" is now kept. Emptying the cache
  // makes the logo depend on finding a browser again.
  vider_le_cache_des_rendus();
  EXPECT_EQ(logo_en_image(dossier_ / "logo.svg", sans), std::nullopt);
  // Returned as its own path, whatever the case of its extension. The three letters in the file
  // are no image, which shows that it is not decoded.
  EXPECT_EQ(logo_en_image(dossier_ / "logo.PNG", sans), dossier_ / "logo.PNG");
  // No logo was rendered, so the folder for rendered logos was not even created.
  EXPECT_FALSE(fs::exists(dossier_ / "logos"));
}

TEST_F(NavigateurDEssai, le_soixante_cinquieme_rendu_chasse_le_premier) {
  mesure(R"({"erreur":"x"})");
  // The id makes each SVG a different text, hence a different cache key.
  const auto d = [](std::size_t i) { return dessin("<svg id=\"d" + std::to_string(i) + "\"/>"); };
  // Runs to CACHE_MAX included, one drawing more than the cache can hold, so the last insertion
  // has to push out the first.
  for (std::size_t i = 0; i <= CACHE_MAX; ++i) EXPECT_EQ(rendu_du_dessin(d(i)).erreur, "x");
  ASSERT_EQ(appels().size(), CACHE_MAX + 1);
  // The last and the second are still kept; the first was dropped.
  (void)rendu_du_dessin(d(CACHE_MAX));
  (void)rendu_du_dessin(d(1));
  EXPECT_EQ(appels().size(), CACHE_MAX + 1);
  (void)rendu_du_dessin(d(0));
  // Drawing 0 was pushed out, so asking for it again costs exactly one more run.
  EXPECT_EQ(appels().size(), CACHE_MAX + 2);
}

// --- Debian's chromium, for real -------------------------------------------------------

class ChromiumReel : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here keeps the test body from running, so a machine without Chromium reports
    // skipped tests rather than failures.
    if (!fs::exists("/usr/bin/chromium")) GTEST_SKIP() << "/usr/bin/chromium absent : rendu réel non vérifié";
    ::setenv("ORVALIN_NAVIGATEUR", "/usr/bin/chromium", 1);
    vider_le_cache_des_rendus();
    // Drops any passes set by an earlier test, so that renders take the default route.
    utiliser_les_passes(nullptr);
  }
  void TearDown() override {
    ::unsetenv("ORVALIN_NAVIGATEUR");
    vider_le_cache_des_rendus();
  }

  // The render's pixels.
  static knowledge::ImageRgb pixels(const RenduDeSchema& r) {
    auto image = tools::ouvrir_image_en_memoire(*r.png);
    EXPECT_TRUE(image);
    auto rgb = tools::pixels_rgb(**image);
    EXPECT_TRUE(rgb);
    return *rgb;
  }
  static std::size_t pixels_de_couleur(const knowledge::ImageRgb& image, const std::string& hex) {
    // Reads two hexadecimal digits per channel after the # sign: in "#17375E" channel 0 is 17, or
    // 23 in decimal.
    const auto canal = [&](int i) { return std::stoi(hex.substr(1 + 2 * i, 2), nullptr, 16); };
    std::size_t n = 0;
    for (std::size_t i = 0; i + 2 < image.pixels.size(); i += 3) {
      bool proche = true;
      // A pixel counts when each of its three channels is within 6 of the wanted value, so a red
      // of 23 accepts 17 to 29. This allows for small shifts in the rendered colour.
      for (int k = 0; k < 3; ++k) proche = proche && std::abs(image.pixels[i + k] - canal(k)) <= 6;
      n += proche;
    }
    return n;
  }
  // The most frequent colours, "#RRGGBB×count", for a failure's message.
  static std::string dominantes(const knowledge::ImageRgb& image) {
    std::map<std::uint32_t, std::size_t> comptes;
    for (std::size_t i = 0; i + 2 < image.pixels.size(); i += 3)
      ++comptes[(std::uint32_t(image.pixels[i]) << 16) | (std::uint32_t(image.pixels[i + 1]) << 8) |
                image.pixels[i + 2]];
    std::vector<std::pair<std::size_t, std::uint32_t>> tri;
    for (const auto& [c, n] : comptes) tri.push_back({n, c});
    // Sorting through reverse iterators puts the largest count first. The count is the first
    // member of the pair for that reason.
    std::sort(tri.rbegin(), tri.rend());
    std::string texte;
    // Room for the # sign, six digits and the closing zero.
    char hex[8];
    for (std::size_t i = 0; i < std::min<std::size_t>(5, tri.size()); ++i) {
      std::snprintf(hex, sizeof hex, "#%06X", tri[i].second);
      texte += std::string(hex) + "×" + std::to_string(tri[i].first) + " ";
    }
    return texte;
  }
};

TEST_F(ChromiumReel, flux_et_organigramme) {
  const auto flux = rendu_du_schema(schema_de_libelles("flow", {"Visite", "Devis", "Travaux"}), theme(), 453.5);
  ASSERT_TRUE(flux.png) << flux.erreur;
  EXPECT_GT(flux.largeur_px, flux.hauteur_px);  // left to right
  const auto e = entete(*flux.png);
  // The PNG side is a whole number of pixels while the measure is not, so one pixel of difference
  // is allowed for rounding.
  EXPECT_NEAR(e.largeur, flux.largeur_px * PIXELS_PAR_PX, 1.0);
  EXPECT_NEAR(e.hauteur, flux.hauteur_px * PIXELS_PAR_PX, 1.0);
  EXPECT_EQ(e.par_metre, PAR_METRE_A_300);
  // The nodes are filled with the theme's ground.
  const auto image_du_flux = pixels(flux);
  EXPECT_GT(pixels_de_couleur(image_du_flux, theme().fond), 1000u) << dominantes(image_du_flux);

  Schema organigramme = schema_de_libelles("org_chart", {"Direction", "Chantier", "Bureau"});
  // The helper chains its labels, which would give three ranks. These links put both other nodes
  // directly under n0, which leaves n0 as the only head.
  organigramme.liens = {{"n0", "n1", ""}, {"n0", "n2", ""}};
  const auto org = rendu_du_schema(organigramme, theme(), 453.5);
  ASSERT_TRUE(org.png) << org.erreur;
  EXPECT_GT(org.hauteur_px, 100.0);  // top to bottom: two ranks
  // The head is filled with the primary colour.
  const auto image_de_l_organigramme = pixels(org);
  EXPECT_GT(pixels_de_couleur(image_de_l_organigramme, theme().primaire), 1000u)
      << dominantes(image_de_l_organigramme);
}

// Passes behind the warm browser that must never serve.
struct SansRepli final : PassesDuNavigateur {
  std::optional<std::string> dom(const fs::path&, int, int, const ArretDuRendu&) override {
    // Returning nothing would not be enough: the render would just fail, without saying that the
    // warm browser was the cause. The recorded failure names it.
    ADD_FAILURE() << "le navigateur chaud n'a pas répondu";
    return std::nullopt;
  }
  bool capture(const fs::path&, int, int, double, const fs::path&, const ArretDuRendu&) override {
    ADD_FAILURE() << "le navigateur chaud n'a pas capturé";
    return false;
  }
};

// A warm browser of its own, whose waits allow a loaded machine: the tests
// compare renders, not their speed.
std::shared_ptr<PassesChaudes> navigateur_chaud_patient() {
  return std::make_shared<PassesChaudes>(
      OptionsDesPassesChaudes{.trouver_le_navigateur = [] { return std::optional<std::string>("/usr/bin/chromium"); },
                              .attente_de_la_mesure = std::chrono::seconds(60),
                              .delai_de_reponse = std::chrono::seconds(60),
                              .attente_du_cadre = std::chrono::seconds(60)});
}

// The warm browser and the runs of their own give one render, within a pixel.
TEST_F(ChromiumReel, le_navigateur_chaud_et_les_passes_froides_rendent_le_meme_schema) {
  const auto s = schema_de_libelles("flow", {"Visite", "Devis", "Travaux"});
  auto chaudes = navigateur_chaud_patient();
  utiliser_les_passes(std::make_shared<PassesChaudesPuisFroides>(chaudes, std::make_shared<SansRepli>()));
  const auto chaud = rendu_du_schema(s, theme(), 453.5);
  ASSERT_TRUE(chaud.png) << chaud.erreur;
  // The schema is the same, so without this the second call would return the kept warm render and
  // compare it with itself.
  vider_le_cache_des_rendus();
  utiliser_les_passes(std::make_shared<PassesFroides>());
  const auto froid = rendu_du_schema(s, theme(), 453.5);
  utiliser_les_passes(nullptr);
  ASSERT_TRUE(froid.png) << froid.erreur;
  EXPECT_NEAR(chaud.largeur_px, froid.largeur_px, 1.0);
  EXPECT_NEAR(chaud.hauteur_px, froid.hauteur_px, 1.0);
  const auto a = entete(*chaud.png);
  const auto b = entete(*froid.png);
  EXPECT_NEAR(a.largeur, b.largeur, 1.0);
  EXPECT_NEAR(a.hauteur, b.hauteur, 1.0);
}

// The body face is the one drawn: the same label measures otherwise in the
// face the browser falls back to when the page declares none.
TEST_F(ChromiumReel, le_schema_est_dessine_dans_la_face_du_corps) {
  domain::Theme t = theme();
  t.police_corps = "Source Sans 3";
  const auto faces = faces_du_schema(t.police_corps);
  ASSERT_EQ(faces.size(), 3u);
  const auto s = schema_de_libelles("flow", {"Chef de chantier", "Conducteur de travaux", "Métreur"});
  // Both renders name the same family in the theme, and only the first supplies its faces. The
  // faces are part of the cache key, so the second call is a render of its own.
  const auto avec = rendu_du_schema(s, t, 453.5, {.faces = faces});
  const auto sans = rendu_du_schema(s, t, 453.5, {});
  ASSERT_TRUE(avec.png) << avec.erreur;
  ASSERT_TRUE(sans.png) << sans.erreur;
  // Source Sans 3 is far narrower than the fallback sans-serif.
  EXPECT_LT(avec.largeur_px, sans.largeur_px - 8.0) << avec.largeur_px << " / " << sans.largeur_px;
}

TEST_F(ChromiumReel, un_flux_illisible_en_ligne_est_tourne_de_haut_en_bas) {
  const auto flux = schema_de_libelles("flow", {"Prise de contact avec le client", "Visite technique du chantier",
                                                "Établissement du devis détaillé", "Signature du devis"});
  // Four steps are measured as left to right, so a vertical result below can only come from the
  // turn made when the text would be too small.
  ASSERT_EQ(sens_du_schema(flux), "LR");
  const double largeur = 200.0;
  const auto tourne = rendu_du_schema(flux, theme(), largeur);
  ASSERT_TRUE(tourne.png) << tourne.erreur;
  EXPECT_GT(tourne.hauteur_px, tourne.largeur_px);
  EXPECT_TRUE(tourne.lisible(largeur));
  // Wide enough, the same flow stays left to right (its first render, kept),
  // which would not have been readable at the narrow width.
  const auto en_ligne = rendu_du_schema(flux, theme(), 5000.0);
  ASSERT_TRUE(en_ligne.png) << en_ligne.erreur;
  EXPECT_GT(en_ligne.largeur_px, en_ligne.hauteur_px);
  EXPECT_FALSE(en_ligne.lisible(largeur));
  // Model-written Mermaid is never turned.
  Schema ecrit = flux;
  // The text written here is the one the flow itself produces for LR. The source is therefore the
  // same, and only its place in the mermaid field stops the turn.
  ecrit.mermaid = mermaid_du_schema(flux, "LR");
  const auto garde = rendu_du_schema(ecrit, theme(), largeur);
  ASSERT_TRUE(garde.png) << garde.erreur;
  EXPECT_FALSE(garde.lisible(largeur));
  EXPECT_GT(garde.largeur_px, garde.hauteur_px);
}

TEST_F(ChromiumReel, une_erreur_de_syntaxe_donne_le_message_de_mermaid) {
  const auto r = rendu_du_schema(schema_de_libelles("flow", {}, "flowchart LR\n  a --> --> b ]]"), theme(), 453.5);
  EXPECT_FALSE(r.png);
  EXPECT_FALSE(r.erreur.empty());
  // The message has to come from Mermaid, not from the fixed texts used when nothing was rendered,
  // captured or found.
  for (const auto texte : {RIEN_DE_RENDU, SANS_CAPTURE, SANS_NAVIGATEUR}) EXPECT_NE(r.erreur, texte);
  // The first letter is left out so that both "Parse error" and "parse error" match.
  EXPECT_NE(r.erreur.find("arse error"), std::string::npos) << r.erreur;
}

TEST_F(ChromiumReel, un_script_dans_le_texte_reste_du_texte) {
  // A closed script element would end the page's script: nothing measured.
  const auto r = rendu_du_schema(
      schema_de_libelles("flow", {}, "flowchart LR\n  a[\"</script><script>document.body.innerHTML=''</script>\"] --> b[fin]"),
      theme(), 453.5);
  ASSERT_TRUE(r.png) << r.erreur;
  // Had the script run, it would have emptied the body and left nothing of this width to measure.
  EXPECT_GT(r.largeur_px, 100.0);
}

TEST_F(ChromiumReel, dessin_et_logos) {
  const std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 200 100\">"
      "<rect x=\"0\" y=\"0\" width=\"200\" height=\"100\" fill=\"#17375E\"/></svg>";
  const auto r = rendu_du_dessin(dessin(svg));
  ASSERT_TRUE(r.png) << r.erreur;
  // The SVG gives only a viewBox of 200 by 100, so it is laid out 600 px wide and its proportions
  // give 300 px of height. At 3.125 that is 1875 by 937.5 device pixels, hence 938.
  EXPECT_NEAR(r.largeur_px, 600.0, 0.5);
  EXPECT_NEAR(r.hauteur_px, 300.0, 0.5);
  EXPECT_EQ(r.plafond, 1.0);
  const auto e = entete(*r.png);
  EXPECT_NEAR(e.largeur, 1875, 1);
  EXPECT_NEAR(e.hauteur, 938, 1);
  // The rectangle fills the whole drawing, so nearly all of the 1875 by 938 pixels should have its
  // colour. Asking for 900 rows leaves a margin for the edges.
  EXPECT_GT(pixels_de_couleur(pixels(r), "#17375E"), 1875u * 900u);

  DossierTemporaire d;
  // Neither this folder nor its parent exists yet, so rendering the first logo has to create both.
  fixer_le_dossier_des_logos(d / "local" / "logos");
  ecrire_fichier(d / "logo.SVG", svg);
  ecrire_fichier(d / "script.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>alert(1)</script></svg>");
  ecrire_fichier(d / "logo.PNG", *r.png);
  ecrire_fichier(d / "logo.tiff", "");
  const auto logo = logo_en_image(d / "logo.SVG");
  ASSERT_TRUE(logo);
  // The file is named after the hash of the SVG's content, not after the logo's path, so a changed
  // logo gets a new file.
  EXPECT_EQ(*logo, d / "local" / "logos" / (commun::sha256_hex(svg) + ".png"));
  EXPECT_EQ(entete(lire_fichier(*logo)).largeur, e.largeur);
  struct stat s{};
  ASSERT_EQ(::stat((d / "local" / "logos").c_str(), &s), 0);
  // The folder must be open to its owner only, and the image below must give no rights to the
  // group or to others.
  EXPECT_EQ(s.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(logo->c_str(), &s), 0);
  EXPECT_EQ(s.st_mode & 0077, 0u);
  // An SVG that contains a script, a .tiff file, a missing file and an absent path all give no
  // image, while the PNG is returned where it lies.
  EXPECT_EQ(logo_en_image(d / "script.svg"), std::nullopt);
  EXPECT_EQ(logo_en_image(d / "logo.PNG"), d / "logo.PNG");
  EXPECT_EQ(logo_en_image(d / "logo.tiff"), std::nullopt);
  EXPECT_EQ(logo_en_image(d / "absent.png"), std::nullopt);
  EXPECT_EQ(logo_en_image(std::nullopt), std::nullopt);
}

// --- The kept tab, for real ---------------------------------------------------------------

// Diagrams drawn in the kept tab of a warm browser of their own, against the
// same diagrams on a page of their own in the same browser.
class OngletGardeReel : public ChromiumReel {
 protected:
  static fs::path script() { return platform::dossier_des_donnees() / "documents" / DOSSIER_MERMAID / MERMAID; }

  static domain::Theme theme_en(std::string police, std::string fond) {
    domain::Theme t = theme();
    t.police_corps = std::move(police);
    t.fond = std::move(fond);
    return t;
  }

  RenduDeSchema dans_l_onglet(const std::string& source, const domain::Theme& t, const FacesDuSchema& faces) {
    // Calls the tab directly instead of going through rendu_du_schema, so the cache plays no part
    // and each call is counted by services_du_cadre.
    auto r = rendre_dans_le_cadre(*chaudes_, source, theme_mermaid(t, t.police_corps), t.police_corps, faces, script(),
                                  {.faces = faces});
    EXPECT_TRUE(r.has_value()) << "l'onglet gardé n'a pas servi";
    // An empty render stands in when the tab did not serve. Its missing PNG then makes meme_rendu
    // report a failure instead of the test reading an empty optional.
    return r.value_or(RenduDeSchema{});
  }

  RenduDeSchema dans_sa_page(const std::string& source, const domain::Theme& t, const FacesDuSchema& faces) {
    // Uses the same browser and the same settings as dans_l_onglet, so a difference between the
    // two can only come from the tab being reused.
    return rendre_la_page(*chaudes_, page_du_schema(source, theme_mermaid(t, t.police_corps), t.police_corps, faces,
                                                    script()),
                          {.faces = faces});
  }

  // The same size, to the pixel, in CSS pixels and in the PNG.
  static void meme_rendu(const RenduDeSchema& a, const RenduDeSchema& b) {
    // These assertions leave this helper only, not the test that called it. A caller that goes on
    // to read the PNG has to check it again.
    ASSERT_TRUE(a.png) << a.erreur;
    ASSERT_TRUE(b.png) << b.erreur;
    EXPECT_NEAR(a.largeur_px, b.largeur_px, 0.5);
    EXPECT_NEAR(a.hauteur_px, b.hauteur_px, 0.5);
    EXPECT_EQ(entete(*a.png).largeur, entete(*b.png).largeur);
    EXPECT_EQ(entete(*a.png).hauteur, entete(*b.png).hauteur);
    EXPECT_EQ(entete(*a.png).par_metre, PAR_METRE_A_300);
  }

  std::shared_ptr<PassesChaudes> chaudes_ = navigateur_chaud_patient();
};

TEST_F(OngletGardeReel, un_schema_de_l_onglet_garde_est_celui_de_sa_page) {
  const auto t = theme_en("Source Sans 3", theme().fond);
  const auto faces = faces_du_schema(t.police_corps);
  Schema organigramme = schema_de_libelles("org_chart", {"Direction", "Conducteur de travaux", "Bureau d'études"});
  organigramme.liens = {{"n0", "n1", ""}, {"n0", "n2", ""}};
  const std::string sources[] = {
      source_habillee(schema_de_libelles("flow", {"Visite", "Devis", "Travaux"}), t),
      source_habillee(organigramme, t),
  };
  // The second is the tab's second diagram: the first left nothing behind.
  for (const auto& source : sources) {
    SCOPED_TRACE(source);
    meme_rendu(dans_l_onglet(source, t, faces), dans_sa_page(source, t, faces));
  }
  // Two diagrams served after a single load: the tab was reused. The pages drawn on their own are
  // not counted here.
  EXPECT_EQ(chaudes_->chargements_du_cadre(), 1);
  EXPECT_EQ(chaudes_->services_du_cadre(), 2);
}

TEST_F(OngletGardeReel, une_erreur_de_mermaid_n_empoisonne_pas_le_schema_suivant) {
  const auto t = theme();
  const std::string bon = source_habillee(schema_de_libelles("flow", {"Visite", "Devis", "Travaux"}), t);
  // Drawn before any error, in the same tab, so the later renders are compared with what it gave
  // in its initial state.
  const auto reference = dans_l_onglet(bon, t, {});
  struct Cas {
    const char* nom;
    std::string source;
    std::string message;  // part of Mermaid's own text
  };
  const Cas cas[] = {
      {"syntaxe", "flowchart LR\n  a --> --> b ]]", "arse error"},
      {"type inconnu", "pas un schéma", "No diagram type detected"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    const auto erreur = dans_l_onglet(c.source, t, {});
    EXPECT_FALSE(erreur.png);
    EXPECT_NE(erreur.erreur.find(c.message), std::string::npos) << erreur.erreur;
    // What Mermaid left of the failed render under its ids is gone.
    std::optional<commun::Json> restes;
    // Enters the same tab to look at its document. The ids are those Mermaid uses around a diagram
    // called "schema", and "s" is the container of the result. Leftovers there could be picked up
    // by the next diagram or clash with its ids.
    ASSERT_EQ(chaudes_->dans_le_cadre(page_du_cadre(script()), FENETRE_DE_MESURE_L, FENETRE_DE_MESURE_H,
                                      [&](OngletDuCadre& onglet) {
                                        restes = onglet.appeler(
                                            "function(){return {ids:document.querySelectorAll("
                                            "'#schema,#dschema,#ischema').length,"
                                            "conteneur:document.getElementById('s').childElementCount};}",
                                            nullptr);
                                        return true;
                                      },
                                      {}),
              IssueDuCadre::SERVI);
    EXPECT_EQ(restes, (commun::Json{{"ids", 0}, {"conteneur", 0}}));
    meme_rendu(dans_l_onglet(bon, t, {}), reference);
  }
  // Errors are cleaned up in place: the tab was not loaded again after either of them.
  EXPECT_EQ(chaudes_->chargements_du_cadre(), 1);
}

// Each document's settings and faces apply in turn in the one tab: the
// family's width and the theme's ground, as on a page of their own.
TEST_F(OngletGardeReel, deux_familles_et_deux_themes_s_appliquent_tour_a_tour) {
  // The two grounds are far enough apart for the colour count: their reds are 220 and 251 and
  // their blues 242 and 214, while the tolerance is 6. A pixel cannot count for both.
  const auto a = theme_en("Source Sans 3", "#DCE6F2");
  const auto b = theme_en("Montserrat", "#FBE5D6");
  const auto faces_a = faces_du_schema(a.police_corps);
  const auto faces_b = faces_du_schema(b.police_corps);
  ASSERT_EQ(faces_a.size(), 3u);
  ASSERT_EQ(faces_b.size(), 3u);
  const std::string source =
      mermaid_du_schema(schema_de_libelles("flow", {"Chef de chantier", "Conducteur de travaux", "Métreur"}));
  // One turn holds the theme to draw with, its faces, and the other theme, whose ground must not
  // show in the result.
  struct Tour {
    const domain::Theme* theme;
    const FacesDuSchema* faces;
    const domain::Theme* autre;
  };
  std::map<std::string, double> largeurs;
  // The first theme comes back after the second, which shows that a change is undone as well as
  // applied.
  for (const Tour& tour : {Tour{&a, &faces_a, &b}, Tour{&b, &faces_b, &a}, Tour{&a, &faces_a, &b}}) {
    SCOPED_TRACE(tour.theme->police_corps);
    const auto r = dans_l_onglet(source, *tour.theme, *tour.faces);
    meme_rendu(r, dans_sa_page(source, *tour.theme, *tour.faces));
    // meme_rendu has already reported a missing PNG, but its assertions do not stop this loop, and
    // pixels would dereference nothing.
    if (!r.png) continue;
    const auto image = pixels(r);
    EXPECT_GT(pixels_de_couleur(image, tour.theme->fond), 1000u) << dominantes(image);
    EXPECT_EQ(pixels_de_couleur(image, tour.autre->fond), 0u) << dominantes(image);
    largeurs[tour.theme->police_corps] = r.largeur_px;
  }
  // Montserrat is far wider than Source Sans 3.
  EXPECT_GT(largeurs["Montserrat"], largeurs["Source Sans 3"] + 8.0);
  EXPECT_EQ(chaudes_->chargements_du_cadre(), 1);
}

// The renderer processes under the browser `navigateur`.
std::vector<pid_t> rendus_du_navigateur(pid_t navigateur) {
  std::map<pid_t, pid_t> parents;
  std::vector<pid_t> rendus;
  for (const auto& entree : fs::directory_iterator("/proc")) {
    const std::string nom = entree.path().filename().string();
    // Process folders in /proc are named by number; the other entries there are skipped before the
    // name is converted.
    if (nom.empty() || !std::all_of(nom.begin(), nom.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    const pid_t pid = std::stoi(nom);
    const std::string stat = lire_fichier(entree.path() / "stat");
    // The parent is the second field after the command's closing parenthesis.
    const auto fin = stat.rfind(')');
    // Searched from the end because the command name may itself contain parentheses or blanks.
    // Text without one is not a stat line and is passed over.
    if (fin == std::string::npos) continue;
    std::istringstream champs(stat.substr(fin + 1));
    std::string etat;
    pid_t parent = 0;
    champs >> etat >> parent;
    parents[pid] = parent;
    if (lire_fichier(entree.path() / "cmdline").find("--type=renderer") != std::string::npos) rendus.push_back(pid);
  }
  std::vector<pid_t> siens;
  // Climbs from each renderer through its ancestors, as a renderer need not be a direct child of
  // the browser. This waits until the whole table is read, since /proc gives no promise that a
  // parent is listed before its child. The climb ends at process 1 or at a parent that was not
  // seen.
  for (const pid_t r : rendus)
    for (pid_t p = r; p > 1 && parents.count(p); p = parents[p])
      if (parents[p] == navigateur) {
        siens.push_back(r);
        break;
      }
  return siens;
}

TEST_F(OngletGardeReel, un_onglet_dont_le_rendu_est_tue_est_reconstruit_et_le_schema_suivant_rendu) {
  utiliser_les_passes(std::make_shared<PassesChaudesPuisFroides>(chaudes_, std::make_shared<SansRepli>()));
  const auto t = theme();
  // A different label each time gives a different cache key, so each call makes a new render.
  const auto flux = [&](const char* etape) { return schema_de_libelles("flow", {"Visite", etape}); };
  ASSERT_TRUE(rendu_du_schema(flux("Devis"), t, 453.5).png);
  ASSERT_EQ(chaudes_->services_du_cadre(), 1);
  const auto navigateur = chaudes_->processus();
  ASSERT_TRUE(navigateur);
  const auto rendus = rendus_du_navigateur(*navigateur);
  ASSERT_FALSE(rendus.empty());
  for (const pid_t r : rendus) ::kill(r, SIGKILL);
  // A killed process stays in /proc until its parent has collected it. Waiting for the entries to
  // vanish ensures that the next render meets a dead tab and not one that is still going down.
  ASSERT_TRUE(tests::sonder_jusqu_a([&] {
    return std::none_of(rendus.begin(), rendus.end(), [](pid_t r) { return fs::exists("/proc/" + std::to_string(r)); });
  }));
  // The render that finds the tab dead is made all the same; by the next one
  // at the latest the tab is loaded again and serves.
  const auto apres = rendu_du_schema(flux("Travaux"), t, 453.5);
  EXPECT_TRUE(apres.png) << apres.erreur;
  // Read after the render that follows the kill, because that one may be served by the tab or by a
  // page of its own. Only the next render is certain to add one.
  const int servis = chaudes_->services_du_cadre();
  const auto suivant = rendu_du_schema(flux("Réception"), t, 453.5);
  EXPECT_TRUE(suivant.png) << suivant.erreur;
  EXPECT_EQ(chaudes_->services_du_cadre(), servis + 1);
  // The initial load and one reload, however the first render after the kill was made.
  EXPECT_EQ(chaudes_->chargements_du_cadre(), 2);
  // The browser itself was never replaced.
  EXPECT_EQ(chaudes_->processus(), navigateur);
  EXPECT_EQ(chaudes_->demarrages(), 1);
  utiliser_les_passes(nullptr);
}

// Renders from several threads each get their own diagram, whether the tab
// or a page of its own drew it.
TEST_F(OngletGardeReel, des_fils_qui_rendent_ensemble_recoivent_chacun_le_leur) {
  const auto t = theme();
  constexpr int FILS = 3;
  std::vector<Schema> schemas;
  std::vector<RenduDeSchema> references;
  for (int i = 0; i < FILS; ++i) {
    // The second labels are 4, 16 and 28 letters long, so the three diagrams have clearly
    // different widths. A render handed to the wrong thread would then fail the size comparison.
    schemas.push_back(schema_de_libelles("flow", {"Visite", std::string(static_cast<std::size_t>(4 + 12 * i), 'M')}));
    references.push_back(dans_l_onglet(source_habillee(schemas.back(), t), t, {}));
  }
  vider_le_cache_des_rendus();
  utiliser_les_passes(std::make_shared<PassesChaudesPuisFroides>(chaudes_, std::make_shared<SansRepli>()));
  // Sized before the threads start, so each one writes to its own element and no lock is needed.
  // The results are read only after the joins.
  std::vector<RenduDeSchema> rendus(FILS);
  std::latch depart(FILS);
  std::vector<std::thread> fils;
  for (int i = 0; i < FILS; ++i)
    fils.emplace_back([&, i] {
      // Holds each thread until all three have arrived, so that their renders overlap instead of
      // running one after the other.
      depart.arrive_and_wait();
      rendus[static_cast<std::size_t>(i)] = rendu_du_schema(schemas[static_cast<std::size_t>(i)], t, 453.5);
    });
  for (auto& f : fils) f.join();
  // Changed only after the joins: the passes are shared by the process, and a running render must
  // not lose them.
  utiliser_les_passes(nullptr);
  for (std::size_t i = 0; i < FILS; ++i) {
    SCOPED_TRACE(i);
    meme_rendu(rendus[i], references[i]);
  }
}

TEST_F(ChromiumReel, une_page_n_atteint_ni_le_bouclage_ni_les_fichiers) {
  httplib::Server serveur;
  std::atomic<int> requetes{0};
  // Answers any path, so a request that got through would be counted and its text would also
  // appear in the page's measures.
  serveur.Get(".*", [&](const httplib::Request&, httplib::Response& r) {
    ++requetes;
    r.set_content("{\"l\":1}", "application/json");
  });
  const int port = serveur.bind_to_any_port("127.0.0.1");
  auto fil = tests::ecouter_en_fond(serveur, port);
  const std::string adresse = "http://127.0.0.1:" + std::to_string(port) + "/";
  DossierTemporaire d;
  ecrire_fichier(d / "secret.txt", "secret");
  // Tries an image and three fetches: the loopback address, the name localhost and a file next to
  // the page. Each fetch records its text or "refus", and the measures are written only when all
  // three have settled, so a missing entry cannot pass for a refusal.
  ecrire_fichier(d / "page.html",
                 "<!DOCTYPE html><html><body><img src=\"" + adresse + "img\"><pre id=\"mesure\"></pre><script>"
                 "const m=document.getElementById('mesure');const r={};"
                 "const essai=(n,a)=>fetch(a).then((x)=>x.text()).then((t)=>{r[n]=t;},()=>{r[n]='refus';});"
                 "Promise.all([essai('bouclage','" + adresse + "'),essai('localhost','http://localhost:" +
                     std::to_string(port) + "/'),essai('fichier','" + tools::adresse_de_fichier(d / "secret.txt") +
                     "')]).then(()=>{m.textContent=JSON.stringify(r);});"
                 "</script></body></html>");
  PassesFroides passes;
  const auto dom = passes.dom(d / "page.html", 800, 600, {});
  // Stopping the server ends its listening loop, which lets the join return. Both come before the
  // assertion, which could otherwise leave the test with the thread still running.
  serveur.stop();
  fil.join();
  ASSERT_TRUE(dom);
  const auto mesure = mesure_du_dom(*dom);
  EXPECT_EQ(mesure, (commun::Json{{"bouclage", "refus"}, {"localhost", "refus"}, {"fichier", "refus"}})) << *dom;
  // The refusals alone would not prove it: a browser can send a cross-origin request and then
  // withhold the answer from the page, which also shows as a failed fetch. The counter at zero
  // shows that neither the fetches nor the image reached the server.
  EXPECT_EQ(requetes.load(), 0);
}

}  // namespace
}  // namespace orvalin::documents::adapters
