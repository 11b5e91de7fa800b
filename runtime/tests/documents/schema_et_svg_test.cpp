/*
 * Pins down the text and verdicts of the diagram and SVG helpers by comparing whole strings. Small
 * builders make a Schema or an SVG string, a table of named cases feeds it to the helper, and a
 * loop compares the answer, so that one failing row does not hide the rows after it. The first
 * half follows a Schema through its depth and direction to Mermaid source. The second half follows
 * an SVG string through defauts_du_svg, which returns its first defect or nothing, and through the
 * reading of its texts. The last test sends a drawing through the content rules, where both the
 * check and the texts take part.
 */
#include "documents/adapters/schema_et_svg.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "documents/adapters/modeles.hpp"
#include "documents/application/refus.hpp"
#include "kernel/kernel.hpp"

namespace orvalin::documents::adapters {
namespace {

using domain::Lien;
using domain::Noeud;
using domain::Schema;

// The mermaid field is left unset, so mermaid_du_schema has to generate the source from the nodes
// and links. A link holds the source id, the target id and a label, where an empty label means a
// bare arrow.
Schema schema(std::string nature, std::vector<Noeud> noeuds, std::vector<Lien> liens) {
  Schema s;
  s.nature = std::move(nature);
  s.noeuds = std::move(noeuds);
  s.liens = std::move(liens);
  return s;
}

// A chain of `n` steps e0 -> e1 -> ... in a flow.
Schema chaine(std::size_t n, std::string nature = "flow") {
  Schema s;
  s.nature = std::move(nature);
  for (std::size_t i = 0; i < n; ++i) {
    s.noeuds.push_back({"e" + std::to_string(i), "Étape " + std::to_string(i)});
    // The first step has nothing before it, so n steps give n - 1 links: chaine(1) is one node
    // without a link, and chaine(0) is empty.
    if (i > 0) s.liens.push_back({"e" + std::to_string(i - 1), "e" + std::to_string(i), ""});
  }
  return s;
}

// Splits on line feeds and keeps empty pieces, so an empty text gives one empty string and front()
// and back() can be called on the result. For the last piece fin is npos, and npos - debut is
// still longer than what remains, so substr takes the rest of the text.
std::vector<std::string> lignes(const std::string& texte) {
  std::vector<std::string> sortie;
  std::size_t debut = 0;
  for (;;) {
    const std::size_t fin = texte.find('\n', debut);
    sortie.push_back(texte.substr(debut, fin - debut));
    if (fin == std::string::npos) return sortie;
    debut = fin + 1;
  }
}

// --- Mermaid source ----------------------------------------------------------

TEST(MermaidDuSchema, un_flux_pose_ses_decisions_en_losange_et_ses_bouts_en_pilule) {
  // "ctrl" has two outgoing links and both carry a label, which makes it a diamond. "debut" has no
  // incoming link, "livr" and "rep" have no outgoing one, and all three become pills. The
  // unlabelled link is written without the |"..."| part.
  const Schema controle = schema("flow",
                                 {{"debut", "Début"}, {"ctrl", "Contrôle"}, {"livr", "Livraison"}, {"rep", "Reprise"}},
                                 {{"debut", "ctrl", ""}, {"ctrl", "livr", "oui"}, {"ctrl", "rep", "non"}});
  EXPECT_EQ(mermaid_du_schema(controle),
            "flowchart LR\n"
            "  n0([\"Début\"])\n"
            "  n1{\"Contrôle\"}\n"
            "  n2([\"Livraison\"])\n"
            "  n3([\"Reprise\"])\n"
            "  n0 --> n1\n"
            "  n1 -->|\"oui\"| n2\n"
            "  n1 -->|\"non\"| n3");
}

// Shapes in a flow follow from the label and the links: a label ending in a question mark, or two
// exits that are both named, gives a diamond; a missing entry or exit gives a pill; the rest are
// rectangles. Blanks after the question mark do not count for the choice but stay in the label. An
// organisation chart uses rectangles in the same positions.
TEST(MermaidDuSchema, la_forme_de_chaque_noeud_d_un_flux_ou_d_un_organigramme) {
  struct Cas {
    std::string nom;
    Schema schema;
    std::string ligne_de_n1;  // the line declaring the middle node
  };
  const std::vector<Noeud> trois{{"a", "Départ"}, {"b", "Conforme ?"}, {"c", "Fin"}};
  const std::vector<Lien> en_ligne{{"a", "b", ""}, {"b", "c", ""}};
  const std::vector<Cas> cas{
      {"question : losange même avec une sortie", schema("flow", trois, en_ligne), "  n1{\"Conforme ?\"}"},
      {"question suivie de blancs", schema("flow", {{"a", "A"}, {"b", "Conforme ?  \t"}, {"c", "C"}}, en_ligne),
       "  n1{\"Conforme ?  \t\"}"},
      {"deux sorties nommées", schema("flow", {{"a", "A"}, {"b", "Tri"}, {"c", "C"}, {"d", "D"}},
                                      {{"a", "b", ""}, {"b", "c", "oui"}, {"b", "d", "non"}}),
       "  n1{\"Tri\"}"},
      {"deux sorties dont une seule nommée", schema("flow", {{"a", "A"}, {"b", "Tri"}, {"c", "C"}, {"d", "D"}},
                                                    {{"a", "b", ""}, {"b", "c", "oui"}, {"b", "d", ""}}),
       "  n1[\"Tri\"]"},
      {"étape du milieu", schema("flow", {{"a", "A"}, {"b", "Pose"}, {"c", "C"}}, en_ligne), "  n1[\"Pose\"]"},
      {"sans entrée : départ", schema("flow", {{"a", "A"}, {"b", "Pose"}}, {{"b", "a", ""}}), "  n1([\"Pose\"])"},
      {"sans sortie : fin", schema("flow", {{"a", "A"}, {"b", "Pose"}}, {{"a", "b", ""}}), "  n1([\"Pose\"])"},
      {"organigramme : jamais de losange", schema("org_chart", trois, en_ligne), "  n1[\"Conforme ?\"]"},
      {"organigramme : jamais de pilule", schema("org_chart", {{"a", "Direction"}, {"b", "Chantier"}},
                                                 {{"a", "b", ""}}),
       "  n1[\"Chantier\"]"},
  };
  for (const auto& c : cas) {
    const auto l = lignes(mermaid_du_schema(c.schema));
    // The first line is the flowchart header and the second declares n0, so the middle node is at
    // index 2. The size has to be asserted before that index is read.
    ASSERT_GE(l.size(), 3u) << c.nom;
    EXPECT_EQ(l[2], c.ligne_de_n1) << c.nom;
  }
}

// Quotes and angle brackets become Mermaid's #quot;, #lt; and #gt; in node labels and in link
// labels alike. Square brackets, braces and pipes can stay because the label is quoted. The # sign
// is not escaped, so a #quot; already in the label comes out unchanged.
TEST(MermaidDuSchema, les_libelles_sont_cites_sans_balisage) {
  const Schema s = schema("flow", {{"x", "\"A\" < B"}, {"y", "C > [D] {E} |F| #quot;"}},
                          {{"x", "y", "dit \"oui\" <b>"}});
  const auto l = lignes(mermaid_du_schema(s));
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(l[1], "  n0([\"#quot;A#quot; #lt; B\"])");
  EXPECT_EQ(l[2], "  n1([\"C #gt; [D] {E} |F| #quot;\"])");
  EXPECT_EQ(l[3], "  n0 -->|\"dit #quot;oui#quot; #lt;b#gt;\"| n1");
}

// Each node is written as n followed by its position in the list, and links are translated the
// same way: "x-->y" is second, hence n1. The link from "inconnu" has no declared source and leaves
// no line in the output.
TEST(MermaidDuSchema, les_noeuds_portent_leur_rang_et_non_leur_identifiant) {
  // Ids that would break the syntax if written as they are.
  const Schema s = schema("flow", {{"a b", "Un"}, {"x-->y", "Deux"}, {"c\"", "Trois"}},
                          {{"a b", "x-->y", ""}, {"x-->y", "c\"", ""}, {"inconnu", "a b", ""}});
  EXPECT_EQ(mermaid_du_schema(s),
            "flowchart LR\n  n0([\"Un\"])\n  n1[\"Deux\"]\n  n2([\"Trois\"])\n  n0 --> n1\n  n1 --> n2");
}

// A head is a node that no link points to. Here "d" and "b" have no superior and sit at positions
// 0 and 2, which gives "n0,n2"; "t" is reached from "d" and is left out. The class line comes
// after the links, so it is the last line whenever there is one.
TEST(MermaidDuSchema, un_organigramme_range_ses_tetes_dans_la_classe_tete) {
  const Schema deux_tetes = schema("org_chart", {{"d", "Direction"}, {"t", "Travaux"}, {"b", "Bureau d'études"}},
                                   {{"d", "t", ""}});
  const auto l = lignes(mermaid_du_schema(deux_tetes));
  EXPECT_EQ(l.front(), "flowchart TB");
  EXPECT_EQ(l.back(), "  class n0,n2 tete");

  // Every node has a superior: no class line.
  const Schema boucle = schema("org_chart", {{"a", "A"}, {"b", "B"}}, {{"a", "b", ""}, {"b", "a", ""}});
  EXPECT_EQ(lignes(mermaid_du_schema(boucle)).back(), "  n1 --> n0");
  // A flow never has one.
  EXPECT_EQ(mermaid_du_schema(chaine(2)).find("class"), std::string::npos);
}

// Source already present in the schema wins over the nodes and over the direction asked for. It is
// returned byte for byte, with its init directive, its markup and its final line feed, although
// chaine(8) also supplies eight nodes.
TEST(MermaidDuSchema, le_mermaid_ecrit_par_le_modele_passe_tel_quel) {
  const std::string ecrit = "%%{init: {'theme':'dark'}}%%\nflowchart RL\n  a[\"</script><b>\"] --> b\n";
  Schema s = chaine(8);
  s.mermaid = ecrit;
  EXPECT_EQ(mermaid_du_schema(s), ecrit);
  EXPECT_EQ(mermaid_du_schema(s, "LR"), ecrit);
}

// --- Direction and depth ----------------------------------------------------------

TEST(SensDuSchema, en_ligne_jusqu_a_cinq_etapes_puis_de_haut_en_bas) {
  // Depth counts the nodes on the longest path, not the links: in the A, B, C, D diamond the path
  // A, B, D gives 3. A link that returns to a node on the current path is cut, so a loop of two
  // measures 2 and a node linked to itself measures 1. Links that touch an undeclared node add
  // nothing. A flow changes from LR to TB between five and six, while an organisation chart is TB
  // even with one node.
  struct Cas {
    std::string nom;
    Schema schema;
    std::size_t profondeur;
    std::string_view sens;
  };
  const std::vector<Cas> cas{
      {"vide", schema("flow", {}, {}), 0, "LR"},
      {"un nœud", chaine(1), 1, "LR"},
      {"cinq étapes", chaine(5), 5, "LR"},
      {"six étapes", chaine(6), 6, "TB"},
      {"organigramme d'un nœud", chaine(1, "org_chart"), 1, "TB"},
      {"boucle A, B, A", schema("flow", {{"a", "A"}, {"b", "B"}}, {{"a", "b", ""}, {"b", "a", ""}}), 2, "LR"},
      {"boucle sur soi", schema("flow", {{"a", "A"}}, {{"a", "a", ""}}), 1, "LR"},
      {"losange", schema("flow", {{"a", "A"}, {"b", "B"}, {"c", "C"}, {"d", "D"}},
                         {{"a", "b", ""}, {"a", "c", ""}, {"b", "d", ""}, {"c", "d", ""}}),
       3, "LR"},
      {"départ déclaré en dernier", schema("flow", {{"c", "C"}, {"b", "B"}, {"a", "A"}}, {{"a", "b", ""}, {"b", "c", ""}}),
       3, "LR"},
      // P is measured first, with X's way back to P cut; S then reuses X's depth
      // instead of walking X -> P again.
      {"la première valeur d'un nœud est gardée",
       schema("flow", {{"p", "P"}, {"x", "X"}, {"s", "S"}}, {{"p", "x", ""}, {"x", "p", ""}, {"s", "x", ""}}), 2,
       "LR"},
      {"lien vers un nœud non déclaré", schema("flow", {{"a", "A"}}, {{"a", "z", ""}, {"z", "a", ""}}), 1, "LR"},
      {"six étapes dans une boucle", [] {
         Schema s = chaine(6);
         s.liens.push_back({"e5", "e0", "reprise"});
         return s;
       }(),
       6, "TB"},
  };
  // The header of the generated source is compared too, so the direction that is computed and the
  // direction that is written cannot drift apart.
  for (const auto& c : cas) {
    EXPECT_EQ(profondeur_du_schema(c.schema), c.profondeur) << c.nom;
    EXPECT_EQ(sens_du_schema(c.schema), c.sens) << c.nom;
    EXPECT_EQ(lignes(mermaid_du_schema(c.schema)).front(), "flowchart " + std::string(c.sens)) << c.nom;
  }
}

// A requested direction replaces the measured one only when it is exactly "LR" or "TB". Other
// values fall back to the measure, which is LR for two steps. The last value begins with TB but
// carries a further line, and none of it may reach the source.
TEST(SensDuSchema, le_sens_demande_l_emporte_s_il_est_lr_ou_tb) {
  EXPECT_EQ(lignes(mermaid_du_schema(chaine(6), "LR")).front(), "flowchart LR");
  EXPECT_EQ(lignes(mermaid_du_schema(chaine(2), "TB")).front(), "flowchart TB");
  EXPECT_EQ(lignes(mermaid_du_schema(chaine(2), "RL")).front(), "flowchart LR");
  EXPECT_EQ(lignes(mermaid_du_schema(chaine(2), "TB\n  x[\"y\"]")).front(), "flowchart LR");
}

// With one call frame per node, a walk this deep could exhaust the stack, so the measure has to
// hold its own list of pending nodes. The extra link closes the chain into a loop; cutting it
// leaves the full 60,000 nodes on the path.
TEST(SensDuSchema, une_tres_longue_chaine_se_mesure_sans_epuiser_la_pile) {
  Schema s = chaine(60'000);
  s.liens.push_back({"e59999", "e0", ""});
  EXPECT_EQ(profondeur_du_schema(s), 60'000u);
}

// --- SVG check ---------------------------------------------------------------

constexpr const char* NS = " xmlns=\"http://www.w3.org/2000/svg\"";
// Kept apart from NS because a drawing that uses the xlink prefix without declaring it is
// malformed XML, and one case below relies on that.
constexpr const char* NS_XLINK = " xmlns:xlink=\"http://www.w3.org/1999/xlink\"";

// Attributes are appended straight after the namespace declaration, so the text passed in has to
// begin with a space, as NS_XLINK does.
std::string svg(const std::string& corps, const std::string& attributs = "") {
  return std::string("<svg") + NS + attributs + ">" + corps + "</svg>";
}

// These expected verdicts are compared in full, so a change to the checker's wording has to be
// made here as well. URL is the verdict for a reference inside an attribute, while IMPORT covers
// what a style element loads, its url() included.
const std::string DTD = "un SVG sans DOCTYPE ni entité";
const std::string RACINE = "le dessin commence par la balise svg";
const std::string EXTERNE = "le SVG ne charge rien d'externe : ni image ni lien, dessine-le";
const std::string URL = "le SVG ne charge rien d'externe : aucune url() hors d'un dégradé interne (#id)";
const std::string IMPORT = "le SVG ne charge rien d'externe : ni @import ni police externe";

// The name is expected in lower case and without its namespace prefix, whatever the drawing wrote:
// "SCRIPT" and "s:SCRIPT" both give "script".
std::string balise(const std::string& nom) {
  return "balise « " + nom + " » interdite dans un SVG de document : rien n'y s'exécute ni ne s'anime";
}
std::string script(const std::string& cle) { return "attribut « " + cle + " » interdit dans un SVG : aucun script"; }
std::string instruction(const std::string& cible) {
  return "instruction « <?" + cible + " ?> » interdite dans un SVG de document : rien n'y s'exécute ni ne se charge";
}

struct CasSvg {
  std::string nom;
  std::string svg;
  std::optional<std::string> defaut;  // nothing: the drawing passes
};

// Comparing optionals covers both outcomes in one line: a verdict where none was expected fails
// just as a wrong text does. The SVG is printed on failure because several cases differ by a few
// characters only.
void verifier(const std::vector<CasSvg>& cas) {
  for (const auto& c : cas) EXPECT_EQ(defauts_du_svg(c.svg), c.defaut) << c.nom << "\n" << c.svg;
}

// Forms that look close to refused ones and have to pass. A url() may point to an internal id with
// quotes, blanks, capitals or quotes written as entities. The root may be in capitals, carry a
// prefix or lack a namespace. The XML declaration is not treated as a processing instruction, and
// an href may be a #id or embedded image data.
TEST(DefautsDuSvg, un_dessin_sain_passe) {
  verifier({
      {"formes et dégradé interne",
       svg("<defs><linearGradient id=\"g\"><stop offset=\"0\"/></linearGradient></defs>"
           "<rect width=\"10\" height=\"10\" fill=\"url(#g)\" style=\"fill:url( '#g' );stroke:URL(\t&quot;#g&quot;)\"/>"
           "<text x=\"1\">Lot 1 &amp; 2 &lt; 3 &#233;</text>"),
       std::nullopt},
      {"déclaration XML en tête", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + svg("<g/>"), std::nullopt},
      {"racine SVG en capitales", "<SVG><g/></SVG>", std::nullopt},
      {"racine dans un espace de noms", "<s:svg xmlns:s=\"http://www.w3.org/2000/svg\"><s:g/></s:svg>", std::nullopt},
      {"image embarquée", svg("<image href=\"data:image/png;base64,iVBORw0KGgo=\"/>"), std::nullopt},
      {"référence interne", svg("<use xlink:href=\"#forme\"/><a href=\"#haut\"/>", NS_XLINK), std::nullopt},
      {"feuille de style interne", svg("<style>.a{fill:url(#g)} .b{stroke:red}</style><style/>"), std::nullopt},
      {"commentaire et CDATA", svg("<!-- plan --><text><![CDATA[a < b]]></text>"), std::nullopt},
      // The size is the render's to judge, not the check's.
      {"boîte de vue sans largeur", svg("<rect/>", " viewBox=\"0 0 0 100\""), std::nullopt},
  });
}

// The search for DOCTYPE and ENTITY ignores case and runs on the raw text before any parsing. The
// last case shows the order: the drawing is malformed as well, yet the verdict is the one about
// the DOCTYPE. Entities are therefore never expanded by the parser.
TEST(DefautsDuSvg, doctype_et_entites_refuses_avant_la_lecture) {
  verifier({
      {"DOCTYPE", "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"x.dtd\">" + svg("<g/>"), DTD},
      {"doctype en minuscules", "<!doctype svg>" + svg("<g/>"), DTD},
      {"entité déclarée",
       "<!DOCTYPE svg [<!ENTITY rire \"ha\"><!ENTITY x SYSTEM \"file:///etc/passwd\">]>" + svg("<text>&x;</text>"),
       DTD},
      {"EnTiTy seul", svg("<!EnTiTy a \"b\">"), DTD},
      {"DOCTYPE dans un SVG mal formé", "<!DOCTYPE svg><svg><g>", DTD},
  });
}

// The whole text has to parse before its elements are judged. The last two cases contain a script
// and a foreign root, but the syntax error further on decides the verdict.
TEST(DefautsDuSvg, le_xml_mal_forme_est_refuse_avec_le_message_du_lecteur) {
  struct Cas {
    std::string nom;
    std::string svg;
  };
  const std::vector<Cas> cas{
      {"balise non fermée", svg("<g><rect>")},
      {"balises croisées", svg("<g><text></g></text>")},
      {"& nu", svg("<text>Dupont & fils</text>")},
      {"< nu", svg("<text>a < b</text>")},
      {"entité inconnue sans DTD", svg("<text>&nbsp;</text>")},
      {"préfixe non déclaré", svg("<use xlink:href=\"#a\"/>")},
      {"pas du XML", "Voici le dessin demandé."},
      {"texte vide", ""},
      {"deux racines", svg("") + svg("")},
      {"script avant l'erreur", svg("<script>alert(1)</script><g>")},
      {"racine étrangère avant l'erreur", "<html><body>"},
  };
  const std::string fin = ") : ferme chaque balise, échappe & et <";
  for (const auto& c : cas) {
    const auto defaut = defauts_du_svg(c.svg);
    // An assertion that leaves the test, since the following lines dereference the optional.
    ASSERT_TRUE(defaut) << c.nom;
    EXPECT_EQ(defaut->rfind("SVG mal formé (", 0), 0u) << c.nom << " : " << *defaut;
    // Without this bound the subtraction below would wrap around for a verdict shorter than the
    // expected ending.
    ASSERT_GE(defaut->size(), fin.size()) << c.nom;
    EXPECT_EQ(defaut->substr(defaut->size() - fin.size()), fin) << c.nom << " : " << *defaut;
  }
  // The reader's message says where the fault lies.
  const auto ou = defauts_du_svg("<svg>\n<g>\n  <rect>\n</svg>");
  ASSERT_TRUE(ou);
  // The closing svg tag on the fourth line meets a rect that is still open, so that is where the
  // reader reports the mismatch.
  EXPECT_NE(ou->find("ligne 4, colonne"), std::string::npos) << *ou;
  EXPECT_NE(ou->find("mismatch"), std::string::npos) << *ou;
}

// The root is judged before anything else in a well-formed drawing. An external image used as
// root, or an instruction placed before a foreign root, still gives the verdict about the root.
TEST(DefautsDuSvg, la_racine_doit_etre_svg) {
  verifier({
      {"HTML", "<html><body/></html>", RACINE},
      {"image seule", "<image href=\"https://exemple.fr/a.png\"/>", RACINE},
      {"svg sous une autre racine", "<div>" + svg("<g/>") + "</div>", RACINE},
      {"instruction avant une racine étrangère", "<?xml-stylesheet href=\"a.css\"?><div/>", RACINE},
  });
}

TEST(DefautsDuSvg, les_balises_qui_executent_ou_animent_sont_refusees_en_toute_casse) {
  std::vector<CasSvg> cas;
  // Written in the order of INTERDITS, because the loop pairs the two lists by index. The mixed
  // capitals show that the comparison ignores case.
  const std::vector<std::string> ecrites{"set",    "AUDIO",  "Embed",   "video",        "iFrame",
                                         "object", "SCRIPT", "animate", "foreignObject"};
  for (std::size_t i = 0; i < ecrites.size(); ++i) {
    std::string attendu = ecrites[i];
    // The cast matters because std::tolower is undefined for negative values, which a plain char
    // can hold.
    for (char& ch : attendu) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(INTERDITS[i], attendu);
    cas.push_back({ecrites[i], svg("<g><rect/><" + ecrites[i] + "/></g>"), balise(attendu)});
    cas.push_back({ecrites[i] + " dans un espace de noms",
                   "<s:svg xmlns:s=\"http://www.w3.org/2000/svg\"><s:" + ecrites[i] + "/></s:svg>", balise(attendu)});
  }
  cas.push_back({"script qui n'exécute rien", svg("<script type=\"text/plain\"></script>"), balise("script")});
  cas.push_back({"racine svg elle-même saine, descendant interdit", svg("<g><g><g><video/></g></g></g>"),
                 balise("video")});
  verifier(cas);
}

// The test is on the start of the attribute's local name: "on" followed by anything is refused,
// even a name that is no real event and has an empty value. "data-on" and "font" contain the same
// letters elsewhere and pass.
TEST(DefautsDuSvg, les_attributs_d_evenement_sont_refuses_et_nommes) {
  verifier({
      {"onload sur la racine", svg("<g/>", " onload=\"alert(1)\""), script("onload")},
      {"ONCLICK en capitales", svg("<rect ONCLICK=\"x()\"/>"), script("onclick")},
      {"onbegin dans un espace de noms", svg("<rect e:onbegin=\"x()\" xmlns:e=\"urn:e\"/>"), script("onbegin")},
      {"nom qui commence par on", svg("<rect onnimporte=\"\"/>"), script("onnimporte")},
      {"attribut sans on en tête", svg("<rect data-on=\"x\" font=\"mono\"/>"), std::nullopt},
  });
}

// An href passes only as a #id or as embedded image data, so a leading blank, an empty value or a
// fragment after a file name is refused. For url() the attribute does not matter: style and filter
// follow one rule. CSS escapes are resolved before the search: \75 is the letter u, so "\75 rl("
// reads as "url(".
TEST(DefautsDuSvg, rien_d_externe_ni_reference_ni_url) {
  verifier({
      {"image par adresse", svg("<image href=\"https://exemple.fr/logo.png\"/>"), EXTERNE},
      {"image par fichier", svg("<image href=\"logo.png\"/>"), EXTERNE},
      {"xlink:href externe", svg("<image xlink:href=\"http://exemple.fr/a.png\"/>", NS_XLINK), EXTERNE},
      {"use vers un autre fichier", svg("<use href=\"formes.svg#a\"/>"), EXTERNE},
      {"use vers un fichier local", svg("<use href=\"file:///etc/passwd#a\"/>"), EXTERNE},
      {"lien javascript", svg("<a href=\"javascript:alert(1)\"><text>x</text></a>"), EXTERNE},
      {"données qui ne sont pas une image", svg("<image href=\"data:text/html,&lt;script&gt;\"/>"), EXTERNE},
      {"blanc avant le dièse", svg("<use href=\" #a\"/>"), EXTERNE},
      {"href vide", svg("<use href=\"\"/>"), EXTERNE},
      {"style : url d'un fichier", svg("<rect style=\"fill:url('motif.png')\"/>"), URL},
      {"style : URL en capitales", svg("<rect style=\"fill:URL( http://exemple.fr/p.svg#a )\"/>"), URL},
      {"style : url entre guillemets", svg("<rect style='stroke:url(\"https://x/y#z\")'/>"), URL},
      {"style : image-set", svg("<rect style=\"mask-image:image-set('https://x/m.png' 1x)\"/>"), URL},
      {"style : url écrite en échappements", svg("<rect style=\"fill:\\75 rl(https://x/p.svg#a)\"/>"), URL},
      {"attribut de présentation", svg("<rect filter=\"url(https://x/f.svg#flou)\"/>"), URL},
      {"attribut de présentation interne", svg("<rect filter=\"url(#flou)\" mask=\"url( #m )\"/>"), std::nullopt},
  });
}

// A style element is stricter than an attribute: @import is refused even when it points to an
// internal id. Its text pieces are joined before the search, so "@im" and "port" on either side of
// a comment are read as one word. Escapes are resolved too, \69 being the letter i.
TEST(DefautsDuSvg, une_feuille_de_style_n_importe_ni_ne_charge_rien) {
  verifier({
      {"@import", svg("<style>@import url(#a);</style>"), IMPORT},
      {"@IMPORT en capitales", svg("<style>@IMPORT 'x.css';</style>"), IMPORT},
      {"police externe", svg("<style>@font-face{font-family:F;src:url(https://x/f.woff2)}</style>"), IMPORT},
      {"dans un CDATA", svg("<style><![CDATA[ .a{fill:url( \"p.png\" )} ]]></style>"), IMPORT},
      {"coupé par un commentaire", svg("<style>@im<!-- -->port 'x.css';</style>"), IMPORT},
      // The browser reads every text of the element, not only the first.
      {"après un enfant", svg("<style><g/>@import 'x.css';</style>"), IMPORT},
      {"échappement", svg("<style>@\\69mport 'x.css';</style>"), IMPORT},
      {"style en capitales", svg("<STYLE>@import 'x.css';</STYLE>"), IMPORT},
  });
}

// An instruction is refused before, inside or after the root element, and the verdict repeats its
// target name.
TEST(DefautsDuSvg, les_instructions_de_traitement_sont_refusees) {
  verifier({
      {"feuille de style liée", svg("<g/>") + "<?xml-stylesheet href=\"https://x/s.css\"?>", instruction("xml-stylesheet")},
      {"avant la racine", "<?xml-stylesheet href=\"s.css\" type=\"text/css\"?>" + svg("<g/>"),
       instruction("xml-stylesheet")},
      // An HTML parser would end it at the first ">" and run the image's handler.
      {"qui cache une balise", svg("<?x <img src=x onerror=alert(1)>?>"), instruction("x")},
  });
}

// Only one defect is returned, so the order of the walk is part of the result: the root, then for
// each element its name, its attributes as written, the text of a style sheet, its children, and
// then its next sibling. Changing the walk changes which message the reader gets.
TEST(DefautsDuSvg, le_premier_defaut_dans_l_ordre_du_document) {
  verifier({
      {"racine avant descendants", "<div><script/></div>", RACINE},
      {"nom avant attributs", svg("<script onload=\"x\" href=\"http://x\"/>"), balise("script")},
      {"attributs dans leur ordre", svg("<rect onclick=\"x\" href=\"http://x\"/>"), script("onclick")},
      {"attributs dans leur ordre, inverse", svg("<rect href=\"http://x\" onclick=\"x\"/>"), EXTERNE},
      {"parent avant enfant", svg("<g onload=\"x\"><image href=\"http://x\"/></g>"), script("onload")},
      {"enfant avant frère suivant", svg("<g><image href=\"http://x\"/></g><script/>"), EXTERNE},
      {"texte de la feuille avant ses enfants", svg("<style>@import 'a.css';<script/></style>"), IMPORT},
      {"feuille après un frère fautif", svg("<script/><style>@import 'a.css';</style>"), balise("script")},
      {"attribut de la feuille avant son texte", svg("<style onload=\"x\">@import 'a.css';</style>"),
       script("onload")},
      {"instruction avant l'élément suivant", svg("<?pi x?><script/>"), instruction("pi")},
  });
}

// --- Readable texts ----------------------------------------------------------

TEST(TextesDuSvg, un_texte_par_element_lisible_dans_l_ordre) {
  // Each title, text, tspan and textPath gives one entry holding only its direct text, parent
  // before child. "Total " and " HT" around a tspan join as "Total  HT" with two blanks, and the
  // tspan follows on its own line. Empty elements keep an empty entry, whereas a drawing that does
  // not parse gives an empty text.
  struct Cas {
    std::string nom;
    std::string svg;
    std::string textes;
  };
  const std::vector<Cas> cas{
      {"titre et deux textes",
       svg("<title>Plan du lot 2</title><g><text>Cuisine</text><rect/><text>12 m²</text></g>"),
       "Plan du lot 2\nCuisine\n12 m²"},
      {"élément vide", svg("<text/><text>B</text><title></title>"), "\nB\n"},
      {"tspan et texte autour",
       svg("<text>Total <tspan font-weight=\"bold\">12 500 €</tspan> HT<tspan/></text>"),
       "Total  HT\n12 500 €\n"},
      {"chemin de texte", svg("<text><textPath href=\"#p\">Accès chantier</textPath></text>"),
       "\nAccès chantier"},
      {"entités et CDATA décodées", svg("<text>A &amp; B <![CDATA[< C]]></text>"), "A & B < C"},
      {"ni desc, ni style, ni lien", svg("<desc>caché</desc><style>.a{}</style><a><text>vu</text>lien</a>"), "vu"},
      {"espace de noms", "<s:svg xmlns:s=\"http://www.w3.org/2000/svg\"><s:text>Nord</s:text></s:svg>", "Nord"},
      {"aucun texte", svg("<rect/>"), ""},
      {"mal formé", svg("<text>Lot 1</text><g>"), ""},
      {"pas du XML", "Lot 1", ""},
  };
  for (const auto& c : cas) EXPECT_EQ(textes_du_svg(c.svg), c.textes) << c.nom;
  // Joined by line feeds, a text that itself contains one would look like two entries. The list
  // form keeps it whole and still counts the empty element.
  EXPECT_EQ(textes_lisibles_du_svg(svg("<text>a\nb</text><text/>")), (std::vector<std::string>{"a\nb", ""}));
}

// --- Through the content rules ------------------------------------------------

TEST(FiguresVerifiees, les_regles_de_contenu_refusent_avec_ce_controle) {
  const auto theme = theme_de(domain::StyleDocument{});
  const FiguresVerifiees figures;
  kernel::ContexteOutil contexte;
  contexte.fil = [] { return kernel::Fil{{false, "Plan d'accès, contact chantier@exemple.fr."}}; };
  // Wraps the SVG in a one-figure document. The caption "Accès" is what the refusals quote to name
  // the figure.
  const auto refus = [&](std::string dessin_svg) {
    domain::Dessin dessin;
    dessin.svg = std::move(dessin_svg);
    dessin.legende = "Accès";
    return application::refus_des_figures(domain::Composition{"Doc", {dessin}}, contexte, std::nullopt, theme,
                                          figures);
  };
  EXPECT_EQ(refus(svg("<g><script>alert(1)</script></g>")),
            std::vector<std::string>{"dessin « Accès » : SVG refusé, " + balise("script")});
  // The address stands after a child element but is in the source, so nothing is refused. With the
  // next check it shows that the guard reads this text and does not merely skip it.
  EXPECT_TRUE(refus(svg("<text>Contact <tspan>:</tspan> chantier@exemple.fr</text>")).empty());
  // A fact hidden after a child element still reaches the fact guard.
  EXPECT_EQ(refus(svg("<text>Contact <tspan>:</tspan> conduite@exemple.fr</text>")),
            std::vector<std::string>{"dessin « Accès » : « conduite@exemple.fr » absent(s) des sources. Retire-le"});
}

}  // namespace
}  // namespace orvalin::documents::adapters
