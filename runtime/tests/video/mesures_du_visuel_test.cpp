// The in-page measures of a rendered page and what is read from them: the
// defects a visual or a free scene is told to mend, the measures found back in
// a dumped page under the render's token, and the addresses an HTML text
// names (the network's, refused; the local files', read).
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "support/dossier_temporaire.hpp"
#include "tools/tools.hpp"
#include "video/video.hpp"

namespace {

using orvalin::commun::Json;
namespace v = orvalin::video::visuels_du_navigateur;
namespace fs = std::filesystem;

// One measured text as the page gives it: dark on white, 16 px, not cut.
Json texte_de_releve(const std::string& texte, Json boite, Json en_plus = Json::object()) {
  // The defaults raise no defect by themselves: black on white is 21:1. Each case therefore
  // changes just the property it is about. The box is x, y, width, height, in CSS pixels.
  Json t{{"texte", texte},          {"boite", std::move(boite)}, {"taille", 16},   {"gras", false},
         {"couleur", "rgb(0, 0, 0)"}, {"fond", "rgb(255, 255, 255)"}, {"image", false}, {"coupe", false}};
  // Keys in en_plus replace the defaults, so a case can set the colour, the size or even a null
  // background without repeating the rest.
  t.update(en_plus);
  return t;
}

// chevauchements holds pairs of indexes into textes, so the order of the texts matters. A braced
// list of number pairs becomes an array of arrays; a braced list of pairs that each start with a
// string becomes an object, which is how the overrides above are written.
Json releve_du_canevas(Json canevas, Json textes, Json chevauchements = Json::array()) {
  return {{"canevas", std::move(canevas)}, {"textes", std::move(textes)}, {"chevauchements", std::move(chevauchements)}};
}

const v::Format FORMAT_D_ECRAN_RELEVE{1000, 800, false, "écran"};
// Dereferenced while the program's globals are being initialised, before any test runs:
// format_du_visuel must know this name and be usable at that moment.
const v::Format FORMAT_DE_CARTE_RELEVE = *v::format_du_visuel("business_card");

// Shared by the cases where no text can be seen; it must match the produced sentence character for
// character.
constexpr const char* DEFAUT_SANS_TEXTE_VISIBLE = "aucun texte visible sur le visuel : le contenu est hors du cadre ou caché.";

// The margin is 2.5 % of the canvas's shorter side: 0.025 x 800 = 20. The sentences are compared
// whole and in order, so rewording one, or moving a check before another, shows up here.
TEST(DefautsDuRendu, chaque_sorte_dans_l_ordre_et_sans_repetition) {
  // A 1000 × 800 screen canvas: a margin of 20 px, the safe rectangle [20, 20, 980, 780].
  const Json canevas = Json::array({0, 0, 1000, 800});
  // Spans 100 to 300 across and 100 to 150 down, well inside the safe rectangle, so a case using
  // it tests something other than position.
  const Json dedans = Json::array({100, 100, 200, 50});
  // Grey 130 on white: 3.8:1, enough for large text only.
  const Json gris = {{"couleur", "rgb(130, 130, 130)"}};
  // An empty `zone` leaves the margin to be derived from the format and the canvas; a given one
  // replaces that calculation.
  struct Cas {
    const char* nom;
    Json mesures;
    v::Format format;
    std::optional<v::ZoneSure> zone;
    std::vector<std::string> attendus;
  };
  // Edges, traced: a box from (19, 19) to (981, 781) exceeds the safe rectangle by exactly one
  // pixel and passes, while 700 + 81.5 = 781.5 fails. Contrast needs 4.5:1, or 3:1 from 24 px, or
  // from 18.66 px in bold; 18 px bold still counts as small. Overlap pairs naming index 9 or -1
  // are skipped. With the canvas at (10, 20) and a zone at (64, 36), the safe corner is (74, 56):
  // a text at y = 60 is inside and one at y = 50 is not.
  const std::vector<Cas> cas{
      {"rien à redire", releve_du_canevas(canevas, {texte_de_releve("Titre", dedans)}), FORMAT_D_ECRAN_RELEVE, {}, {}},
      {"hors de la zone, coupé aussi : seul le débord est dit",
       releve_du_canevas(canevas, {texte_de_releve("Titre", {10, 100, 200, 50}, {{"coupe", true}})}),
       FORMAT_D_ECRAN_RELEVE,
       {},
       {"« Titre » déborde de la zone sûre (marge de 20 px) : rapproche-le ou réduis-le."}},
      {"un pixel de tolérance", releve_du_canevas(canevas, {texte_de_releve("Titre", {19, 19, 962, 762})}), FORMAT_D_ECRAN_RELEVE, {}, {}},
      {"au-delà d'un pixel, en bas",
       releve_du_canevas(canevas, {texte_de_releve("Titre", {100, 700, 200, 81.5})}),
       FORMAT_D_ECRAN_RELEVE,
       {},
       {"« Titre » déborde de la zone sûre (marge de 20 px) : rapproche-le ou réduis-le."}},
      {"coupé dans sa boîte",
       releve_du_canevas(canevas, {texte_de_releve("Titre", dedans, {{"coupe", true}})}),
       FORMAT_D_ECRAN_RELEVE,
       {},
       {"« Titre » déborde de sa boîte et se coupe : raccourcis-le ou réduis-le."}},
      {"texte de remplissage, toute casse",
       releve_du_canevas(canevas, {texte_de_releve("Lorem Ipsum est", dedans), texte_de_releve("sed DOLOR SIT AMET", dedans)}),
       FORMAT_D_ECRAN_RELEVE,
       {},
       {"« Lorem Ipsum est » est un texte de remplissage : mets le vrai texte ou retire-le.",
        "« sed DOLOR SIT AMET » est un texte de remplissage : mets le vrai texte ou retire-le."}},
      {"contraste : petit, grand, gras aux seuils",
       releve_du_canevas(canevas, {texte_de_releve("petit", dedans, gris),
                                   texte_de_releve("grand", dedans, {{"couleur", "rgb(130, 130, 130)"}, {"taille", 24}}),
                                   texte_de_releve("gras", dedans,
                                                   {{"couleur", "rgb(130, 130, 130)"}, {"taille", 18.66}, {"gras", true}}),
                                   texte_de_releve("gras trop petit", dedans,
                                                   {{"couleur", "rgb(130, 130, 130)"}, {"taille", 18}, {"gras", true}}),
                                   texte_de_releve("pâle", dedans, {{"couleur", "rgb(200, 200, 200)"}, {"taille", 40}})}),
       FORMAT_D_ECRAN_RELEVE,
       {},
       {"« petit » : contraste trop faible (3.8:1, il faut 4.5:1).",
        "« gras trop petit » : contraste trop faible (3.8:1, il faut 4.5:1).",
        "« pâle » : contraste trop faible (1.7:1, il faut 3:1)."}},
      {"sur une image ou sans fond trouvé, pas de contraste",
       releve_du_canevas(canevas, {texte_de_releve("photo", dedans, {{"couleur", "rgb(250, 250, 250)"}, {"image", true}}),
                                   texte_de_releve("sans fond", dedans, {{"couleur", "rgb(250, 250, 250)"}, {"fond", nullptr}})}),
       FORMAT_D_ECRAN_RELEVE,
       {},
       {}},
      {"rien dans le cadre : dit d'abord, puis chaque débord",
       releve_du_canevas(canevas, {texte_de_releve("Loin", {-500, -500, 100, 50}), texte_de_releve("Bas", {100, 900, 100, 50})}),
       FORMAT_D_ECRAN_RELEVE,
       {},
       {DEFAUT_SANS_TEXTE_VISIBLE, "« Loin » déborde de la zone sûre (marge de 20 px) : rapproche-le ou réduis-le.",
        "« Bas » déborde de la zone sûre (marge de 20 px) : rapproche-le ou réduis-le."}},
      {"aucun texte", releve_du_canevas(canevas, Json::array()), FORMAT_D_ECRAN_RELEVE, {}, {DEFAUT_SANS_TEXTE_VISIBLE}},
      {"chevauchement, puis les mêmes défauts une fois",
       releve_du_canevas(canevas,
                         {texte_de_releve("A", {5, 100, 50, 50}), texte_de_releve("A", {5, 100, 50, 50}),
                          texte_de_releve("B", dedans)},
                         {{0, 2}, {1, 2}, {2, 9}, {-1, 0}}),
       FORMAT_D_ECRAN_RELEVE,
       {},
       {"« A » déborde de la zone sûre (marge de 20 px) : rapproche-le ou réduis-le.",
        "« A » chevauche « B » : écarte-les."}},
      // A card is 321 × 208 CSS px: 2.5 % is 5.2 px, print asks 3 mm (11.34 px).
      {"impression : 3 mm au moins",
       releve_du_canevas({0, 0, 321, 208}, {texte_de_releve("Nom", {9, 50, 100, 20})}),
       FORMAT_DE_CARTE_RELEVE,
       {},
       {"« Nom » déborde de la zone sûre (marge de 11 px) : rapproche-le ou réduis-le."}},
      {"le même canevas à l'écran", releve_du_canevas({0, 0, 321, 208}, {texte_de_releve("Nom", {9, 50, 100, 20})}),
       v::Format{321, 208, false, "écran"}, {}, {}},
      // The zone moves with the canvas's origin; its margin is its smaller offset.
      {"zone donnée, canevas décalé",
       releve_du_canevas({10, 20, 1280, 720}, {texte_de_releve("Dedans", {80, 60, 100, 40}),
                                               texte_de_releve("Trop haut", {200, 50, 100, 40})}),
       v::Format{1280, 720, false, "vidéo"},
       v::ZoneSure{64, 36, 1216, 684},
       {"« Trop haut » déborde de la zone sûre (marge de 36 px) : rapproche-le ou réduis-le."}},
      {"mesures sans canevas ni textes lisibles", Json{{"textes", {1, "x", {{"texte", 3}}}}}, FORMAT_D_ECRAN_RELEVE, {}, {DEFAUT_SANS_TEXTE_VISIBLE}},
  };
  // The last case holds a number, a string and an object whose text is not a string: unreadable
  // entries are dropped without an exception, which leaves the same answer as a page without text.
  for (const Cas& c : cas) EXPECT_EQ(v::defauts_du_rendu(c.mesures, c.format, c.zone), c.attendus) << c.nom;
}

// Looks for what would reach the network: an address with a network scheme, or one starting with
// two slashes and followed by a host name containing a dot.
TEST(AdressesDuReseau, schemas_adresses_sans_schema_et_fichiers) {
  struct Cas {
    const char* fragment;
    std::vector<std::string> attendues;
  };
  // Schemes are recognised in any case but returned as written. Repeats are given once, in order
  // of appearance, and a quote or closing bracket ends an address. Two slashes followed by a space
  // are plain text, a host without a dot is not taken when the scheme is absent, and a single
  // slash after the scheme does not count.
  const std::vector<Cas> cas{
      {"<script src=\"https://cdn.exemple.com/a.js\"></script>"
       "<link rel=\"stylesheet\" href=\"//polices.exemple.org/css?family=X\">",
       {"https://cdn.exemple.com/a.js", "//polices.exemple.org/css?family=X"}},
      {"<img src=\"file:///home/u/photo.png\"><p>// pas.une.adresse</p>", {}},
      {"http://a.fr/x puis http://a.fr/x", {"http://a.fr/x"}},
      {"background: url( //img.exemple.com/y.png); x = //autre.exemple.net", {"//img.exemple.com/y.png", "//autre.exemple.net"}},
      {"WSS://h.io/s et FTP://H.IO/f", {"WSS://h.io/s", "FTP://H.IO/f"}},
      {"<a href='https://x.fr/z?q=1'>ici</a>", {"https://x.fr/z?q=1"}},
      {"src=\"//localhost/page\" https:/x", {}},
  };
  for (const Cas& c : cas) EXPECT_EQ(orvalin::video::adresses_du_reseau(c.fragment), c.attendues) << c.fragment;
}

// Returns decoded local paths, not addresses, since the caller needs the name as it is on disk.
// The escapes of each layer must be undone, as a browser would do before loading: HTML references,
// CSS escapes, then percent codes.
TEST(AdressesDeFichierDuHtml, references_echappements_css_et_pourcents_decodes) {
  struct Cas {
    const char* html;
    std::vector<std::string> attendues;
  };
  // &#102; and &#x46; are f and F. In CSS, \66 is f too, and the space after it ends the escape
  // without being part of the address. %C3%A9 is the two UTF-8 bytes of é. The localhost host, the
  // query and the fragment are dropped, and a path with .. is resolved. A quoted address may
  // contain spaces, an unquoted one stops there. A bare scheme without a path gives nothing.
  const std::vector<Cas> cas{
      {"<iframe src=\"file:///etc/passwd\"></iframe>", {"/etc/passwd"}},
      {"<img src=\"&#102;ile:///etc/shadow\"><img src='&#x46;ILE:///etc/group'><img src=\"file&colon;///etc/hosts\">",
       {"/etc/shadow", "/etc/group", "/etc/hosts"}},
      {"<div style=\"background: url(\\66 ile:///home/u/a.png)\"></div>"
       "<style>.b { background: url(\"file\\:///home/u/b.png\") }</style>",
       {"/home/u/a.png", "/home/u/b.png"}},
      {"<img src=\"file:///home/u/Mes%20photos/c%C3%A9.png\"><img src=\"file:///home/u/Mes photos/d.png\">",
       {"/home/u/Mes photos/cé.png", "/home/u/Mes photos/d.png"}},
      {"file://localhost/srv/x.png?v=2#haut FILE:/opt/z.png file:///tmp/../etc/passwd",
       {"/srv/x.png", "/opt/z.png", "/etc/passwd"}},
      {"<img src=\"file:///b.png\"><img src=\"file:///a.png\"><p>file:///b.png</p>", {"/b.png", "/a.png"}},
      {"<img srcset=\"file:///a.png 1x, file:///b.png 2x\">", {"/a.png", "/b.png"}},
      {"img-src file: data: ; file:///", {}},
      // Inside a style sheet a reference stays as written: both readings.
      {"<style>.c { background: url(file:///x&amp;y.png) }</style>", {"/x&y.png", "/x&amp;y.png"}},
  };
  for (const Cas& c : cas) EXPECT_EQ(orvalin::video::adresses_de_fichier_du_html(c.html), c.attendues) << c.html;
}

// Complements the two scans above: it reports references without a scheme, which a browser would
// resolve against the page's own location.
TEST(ReferencesRelativesDuHtml, ce_qui_charge_sans_schema_est_releve) {
  struct Cas {
    const char* html;
    std::vector<std::string> attendues;
  };
  // Addresses with a scheme, fragments within the page and empty values are left out. A srcset is
  // split into its candidates, and b.png appears once although two attributes name it. References
  // and CSS escapes are decoded first, so a .. written as &#46;&#46; or \2e\2e is still seen. The
  // last case shows that the text is scanned without building a tree: src= inside a paragraph is
  // reported, while data-src is not.
  const std::vector<Cas> cas{
      {"<img src=\"../../home/u/x.png\"><img src='/etc/y.png'><img src=photo.jpg>",
       {"../../home/u/x.png", "/etc/y.png", "photo.jpg"}},
      {"<img src=\"file:///home/u/a.png\"><img src=\"data:image/png;base64,AAAA\"><a href=\"#haut\">h</a>"
       "<a href=\"mailto:x@y.fr\">m</a><img src=\"\">",
       {}},
      {"<img srcset=\"file:///a.png 1x, b.png 2x, c.png 3x\"><img SRC=\"b.png\">", {"b.png", "c.png"}},
      {"<div style=\"background: url( 'fond.png' )\"></div><style>@import \"style.css\"; .x{background:url(/i.png)}</style>",
       {"fond.png", "style.css", "/i.png"}},
      {"<img src=\"&#46;&#46;/s.png\"><div style=\"background:url(\\2e\\2e/t.png)\"></div>", {"../s.png", "../t.png"}},
      {"<p>src=\"texte.png\" dans un paragraphe</p><p data-src=\"z.png\">z</p>", {"texte.png"}},
  };
  for (const Cas& c : cas) EXPECT_EQ(orvalin::video::references_relatives_du_html(c.html), c.attendues) << c.html;
}

// The page's own content could contain an element with the same id, so the id alone does not
// identify the measures; only the token of this render does.
TEST(MesuresDuDom, seule_la_balise_du_jeton_compte) {
  const std::string vraies = R"({"canevas":[0,0,10,10],"textes":[],"chevauchements":[]})";
  const std::string contrefaite =
      R"(<script type="application/json" id="orvalin-mesures">{"canevas":[0,0,1,1],"textes":[]}</script>)"
      R"(<script type="application/json" id="orvalin-mesures" data-jeton="autre">{"textes":[]}</script>)";
  // The look-alikes come before the real element: a search that stopped at the first matching id
  // would return the wrong canvas.
  const std::string page = "<html><body>" + contrefaite + v::balise_des_mesures("a1B2c3") + vraies + "</script></body></html>";
  EXPECT_EQ(v::mesures_du_dom(page, "a1B2c3"), Json::parse(vraies));

  struct Cas {
    const char* nom;
    std::string dom;
    std::string jeton;
  };
  // Every failure gives an empty result, not an exception. In the last case the element is present
  // and its JSON is valid, yet a token with characters other than letters and digits is refused
  // outright.
  const std::vector<Cas> sans{
      {"balise absente", "<html><body>" + contrefaite + "</body></html>", "a1B2c3"},
      {"JSON illisible", v::balise_des_mesures("a1B2c3") + "{\"textes\": [</script>", "a1B2c3"},
      {"script jamais fermé", v::balise_des_mesures("a1B2c3") + vraies, "a1B2c3"},
      {"jeton vide", contrefaite, ""},
      {"jeton hors lettres et chiffres", v::balise_des_mesures("a\"b") + vraies + "</script>", "a\"b"},
  };
  for (const Cas& c : sans) EXPECT_EQ(v::mesures_du_dom(c.dom, c.jeton), std::nullopt) << c.nom;
}

// The script must contain the measuring function whole and end by passing the token as the last
// argument, since mesures_du_dom later looks for that same token.
TEST(MesuresDuDom, le_script_porte_la_fonction_de_mesure_et_le_jeton) {
  EXPECT_TRUE(v::RELEVER.starts_with("// "));
  EXPECT_NE(v::RELEVER.find("function (canevas)"), std::string_view::npos);
  const std::string script = v::script_d_ajustement("f00d");
  EXPECT_NE(script.find(v::RELEVER), std::string::npos);
  EXPECT_TRUE(script.ends_with(", \"f00d\");\n")) << script.substr(script.size() - 40);
  // Nothing in it would close the page's script element.
  std::string minuscules = script;
  // Lowercased because HTML matches end tags in any case. The cast to unsigned char is needed:
  // bytes of accented letters may be negative as char, which std::tolower does not accept.
  for (char& c : minuscules) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(minuscules.find("</script"), std::string::npos);
}

// The fitting script in a real page under its content policy: the
// headline shrunk to fit, a pale block found under its text, an image under
// another, one overlapping pair, a hidden text left out, all read back under
// the render's token. One browser run.
TEST(MesuresDuNavigateur, ajustement_et_releve_dans_chromium) {
  // A machine without a browser skips the test instead of failing it.
  const auto nav = orvalin::tools::navigateur();
  if (!nav) GTEST_SKIP() << "aucun navigateur sur ce poste";
  // Each element sets up one expected measure. The heading is too wide for its 400 px box at 200
  // px. The pale paragraph has no background of its own, only its parent's. The third text starts
  // at (620, 450), inside the image that covers 600 to 800 by 400 to 600. Premier and Second start
  // 10 px apart, so they overlap. The last two are hidden by visibility and by opacity, two
  // separate reasons to leave a text out.
  const std::string fragment = R"(<style>
#orvalin-visuel > div, #orvalin-visuel > p, #orvalin-visuel > h1, #orvalin-visuel > img { position: absolute; margin: 0; }
h1 { left: 100px; top: 100px; width: 400px; font-size: 200px; white-space: nowrap; overflow: hidden; color: #000; }
.pale { left: 100px; top: 400px; width: 300px; height: 100px; background: rgb(240, 240, 240); }
.pale p { margin: 0; font-size: 20px; color: rgb(200, 200, 200); }
img { left: 600px; top: 400px; width: 200px; height: 200px; }
.sur { left: 620px; top: 450px; font-size: 30px; color: #fff; }
.un { left: 100px; top: 700px; font-size: 40px; }
.deux { left: 110px; top: 710px; font-size: 40px; }
.cache { left: 600px; top: 800px; visibility: hidden; }
.nul { left: 600px; top: 900px; opacity: 0; }
</style>
<h1 data-fit>Rénovation</h1>
<div class="pale"><p>Texte pâle</p></div>
<img src="data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==">
<p class="sur">Sur la photo</p>
<p class="un">Premier</p>
<p class="deux">Second</p>
<p class="cache">Caché</p>
<p class="nul">Transparent</p>)";
  auto args = v::ArgsVisuel().lire(Json{{"format", "square"}, {"html", fragment}});
  ASSERT_TRUE(args) << args.erreur().message;
  const v::Format format = *v::format_du_visuel("square");
  // Hexadecimal, hence only letters and digits, as mesures_du_dom requires. It is drawn before the
  // page is built because the script carries it, and kept to read the result back.
  const std::string jeton = orvalin::commun::hex_aleatoire(16);
  // Holds both the page and the browser's profile, so it must outlive the run below.
  orvalin::tests::DossierTemporaire dossier;
  orvalin::tests::ecrire_fichier(dossier / "visuel.html",
                                 v::page(*args, format, false, v::script_d_ajustement(jeton), "nonce" + jeton));
  auto arguments = orvalin::tools::navigateur_sans_reseau(*nav, dossier / "profil");
  // The virtual time budget, in milliseconds, lets the page's scripts and timers run before the
  // DOM is printed; without that the measures might not be written yet. The window has the size of
  // the square format, and the measures come back on standard output as part of the dumped page.
  arguments.insert(arguments.end(), {"--virtual-time-budget=4000", "--window-size=1080,1080", "--dump-dom",
                                     orvalin::tools::adresse_de_fichier(dossier / "visuel.html")});
  // The 90 seconds are real time, unlike the budget above. The exit code is empty when the browser
  // did not finish.
  const auto sortie = orvalin::platform::executer_avec_delai(arguments, std::chrono::seconds(90));
  ASSERT_TRUE(sortie.code) << "le navigateur n'a pas fini";
  const auto mesures = v::mesures_du_dom(orvalin::commun::decoder_utf8(sortie.sortie), jeton);
  ASSERT_TRUE(mesures) << sortie.sortie.substr(0, 2000) << "\n" << sortie.erreur.substr(0, 2000);

  EXPECT_EQ((*mesures)["canevas"], Json::array({0, 0, 1080, 1080}));
  std::vector<std::string> textes;
  for (const Json& t : (*mesures)["textes"]) textes.push_back(t["texte"].get<std::string>());
  // An assertion that stops the test, because the lines below pick texts by position. It also
  // shows that the hidden and the transparent text were left out.
  ASSERT_EQ(textes, (std::vector<std::string>{"Rénovation", "Texte pâle", "Sur la photo", "Premier", "Second"}));
  const Json& titre = (*mesures)["textes"][0];
  EXPECT_LT(titre["taille"].get<double>(), 200.0);
  // The box's width is 400; one more pixel is allowed for fractional measures.
  EXPECT_LE(titre["boite"][2].get<double>(), 401.0);
  EXPECT_FALSE(titre["coupe"].get<bool>());
  // Found by going up from the paragraph to the block that paints behind it.
  EXPECT_EQ((*mesures)["textes"][1]["fond"], "rgb(240, 240, 240)");
  EXPECT_FALSE((*mesures)["textes"][1]["image"].get<bool>());
  EXPECT_TRUE((*mesures)["textes"][2]["image"].get<bool>());
  // Over an image there is no single colour to compare with, so the background is null and no
  // contrast is judged for this white text.
  EXPECT_EQ((*mesures)["textes"][2]["fond"], nullptr);
  EXPECT_EQ((*mesures)["textes"][3]["fond"], "rgb(255, 255, 255)");
  // Indexes 3 and 4 are Premier and Second. The text over the photo is not listed: only overlaps
  // between texts count.
  EXPECT_EQ((*mesures)["chevauchements"], Json::array({Json::array({3, 4})}));
  // What the tool would then say: the pale text and the overlap.
  EXPECT_EQ(v::defauts_du_rendu(*mesures, format),
            (std::vector<std::string>{"« Texte pâle » : contraste trop faible (1.5:1, il faut 4.5:1).",
                                      "« Premier » chevauche « Second » : écarte-les."}));
}

}  // namespace
