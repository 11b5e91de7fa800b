/*
 * Checks which compositions composition_lue accepts, the exact French text it reports for the
 * others, and the JSON schema offered for the same model. Small builders make a block that is
 * valid except for the point under test; seul wraps it in a titled composition and rapport reduces
 * the reading to an optional error text, which a table of cases compares. The remaining tests
 * cover the defaults filled in on reading, the schema against a stored snapshot, the structural
 * rules it must keep, and the block union used alone in another model.
 */
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "documents/documents.hpp"
#include "kernel/kernel.hpp"
#include "support/processus.hpp"

namespace {

using orvalin::commun::Json;
using orvalin::commun::JsonOrdonne;
using namespace orvalin::documents::domain;

// The title is valid and the block stands alone, so a reported path starts with blocks.0 and any
// fault comes from the block itself.
Json seul(Json bloc) { return Json{{"title", "Rapport"}, {"blocks", Json::array({std::move(bloc)})}}; }

// Turns the result round: no value means the composition was accepted, otherwise the text holds
// all the problems joined by "; ".
std::optional<std::string> rapport(const Json& composition) {
  auto lue = composition_lue(composition);
  if (lue.ok()) return std::nullopt;
  return lue.erreur().texte;
}

// Labels and values are passed separately so that a case can give them different lengths. The
// series has no role and the caption is long enough, so neither causes a fault unless a case
// changes it afterwards.
Json graphique(const char* style, Json labels, Json valeurs) {
  return Json{{"type", "chart"},
              {"style", style},
              {"labels", std::move(labels)},
              {"series", Json::array({{{"name", "CA"}, {"values", std::move(valeurs)}}})},
              {"caption", "Le constat"}};
}

// Dates stay raw text so that impossible days can be passed. The planning length is end minus
// start: from 2020-01-01 to 2025-01-04 is 366 + 3 × 365 + 366 + 3 = 1830 days, the longest
// accepted; one day more is refused.
Json gantt(const char* debut, const char* fin) {
  return Json{{"type", "gantt"},
              {"tasks", Json::array({{{"name", "Gros œuvre"}, {"start", debut}, {"end", fin}}})},
              {"caption", "Le planning"}};
}

// Nodes and links are written even when empty, so a case can show that Mermaid text alone is
// enough, and that a Mermaid text made only of blanks counts as no diagram.
Json schema(Json noeuds, Json liens, const char* mermaid = "") {
  return Json{{"type", "diagram"}, {"nodes", std::move(noeuds)}, {"links", std::move(liens)},
              {"mermaid", mermaid}, {"caption", "Le schéma"}};
}

// The label is derived from the id and is never blank, so only the id can be at fault.
Json noeud(const std::string& id) { return Json{{"id", id}, {"label", "Boîte " + id}}; }

// The cases argument is a list of cells, each itself a list of blocks, which is why a reported
// path has two indexes, as in cells.0.0.type. Ratios are given one per cell, and a case may break
// that on purpose.
Json rangee(Json ratios, Json cases) { return Json{{"ratios", std::move(ratios)}, {"cells", std::move(cases)}}; }

Json grille(Json rangees) { return Json{{"type", "grid"}, {"rows", std::move(rangees)}}; }

// The smallest valid block, shared by the cases that need some content without a fault of its own.
const Json paragraphe = {{"type", "paragraph"}, {"text", "Texte."}};

struct CasDeComposition {
  const char* nom;
  Json composition;
  std::optional<std::string> rapport;  // nothing: accepted
};

// Each row pairs a composition with its whole report, so a change of wording, path or order of the
// problems breaks a row. Many limits are tested on both sides, such as an id of 24 characters
// accepted and one of 25 refused.
TEST(CompositionAcceptee, chaque_faute_donne_son_texte_a_son_lieu) {
  // The ten block types allowed inside a grid cell, a subset of the 21 allowed at the top level.
  // Grids and headings are left out, so grids cannot nest.
  const std::string cases_permises =
      "'paragraph', 'list', 'table', 'callout', 'quote', 'image', 'key_figures', 'chart', 'timeline' ou 'columns'";
  // A waterfall closes when the start plus the variations equals the arrival within a margin. For
  // an arrival of 1000 the margin is 5, so 1000 + 5 passes and 1000 + 5.01 does not; 100 - 20 + 30
  // = 110 against 111 misses by 1, well over a margin of about 0.55. Amounts are printed with six
  // significant digits, hence 1.23457e+06 for 1234567.
  const std::vector<CasDeComposition> cas = {
      {"clé inconnue nommée", seul({{"type", "paragraph"}, {"text", "a"}, {"color", "red"}}),
       "blocks.0.color : champ non permis (champs permis : type, text, sources)"},
      {"texte pour un nombre", seul({{"type", "spacer"}, {"height_cm", "1"}}), "blocks.0.height_cm : doit être un nombre"},
      {"nombre pour un texte", seul({{"type", "paragraph"}, {"text", 12}}), "blocks.0.text : doit être un texte"},
      {"booléen pour un entier", seul({{"type", "heading"}, {"text", "T"}, {"level", true}}),
       "blocks.0.level : doit être un entier"},
      {"réel pour un niveau", seul({{"type", "heading"}, {"text", "T"}, {"level", 1.5}}),
       "blocks.0.level : doit être un entier"},
      {"niveau hors bornes", seul({{"type", "heading"}, {"text", "T"}, {"level", 4}}),
       "blocks.0.level : doit être inférieur ou égal à 3"},
      {"genre inconnu", seul({{"type", "letter_head"}}),
       "blocks.0.type : doit valoir 'heading', 'paragraph', 'list', 'table', 'callout', 'quote', 'image', 'fields', "
       "'synthesis', 'key_figures', 'chart', 'gantt', 'diagram', 'drawing', 'timeline', 'columns', 'page_break', "
       "'spacer', 'grid', 'cell' ou 'grid_end'"},
      {"blocs vides", {{"title", "Rapport"}, {"blocks", Json::array()}}, "blocks : doit compter au moins 1 élément"},
      {"composition qui n'est pas un objet", Json::array(), "composition : doit être un objet"},
      {"titre manquant", {{"blocks", Json::array({paragraphe})}}, "title : champ requis"},
      // Tables
      {"tableau d'une colonne sans ligne", seul({{"type", "table"}, {"columns", {"A"}}, {"rows", Json::array()}}),
       std::nullopt},
      {"ligne courte", seul({{"type", "table"}, {"columns", {"A", "B"}}, {"rows", {{"1"}}}}),
       "blocks.0 : chaque ligne doit avoir autant de cellules que de colonnes"},
      {"total sans ligne",
       seul({{"type", "table"}, {"columns", {"A"}}, {"rows", Json::array()}, {"total_rows", {0}}}),
       "blocks.0 : total_rows : [0] hors des 0 lignes (rangs à partir de 0)"},
      {"totaux hors rangs, dans leur ordre",
       seul({{"type", "table"}, {"columns", {"A"}}, {"rows", {{"1"}, {"2"}}}, {"total_rows", {7, 1, -1, 5}}}),
       "blocks.0 : total_rows : [7, -1, 5] hors des 2 lignes (rangs à partir de 0)"},
      // Images
      {"image relative", seul({{"type", "image"}, {"path", "photos/a.png"}}),
       "blocks.0 : le chemin de l'image doit être absolu"},
      {"image absolue sans légende", seul({{"type", "image"}, {"path", "/photos/a.png"}}), std::nullopt},
      {"ancre hors page", seul({{"type", "image"}, {"path", "/a.png"}, {"anchor", {{"x_cm", 30}, {"y_cm", 1}, {"width_cm", 2}}}}),
       "blocks.0.anchor.x_cm : doit être inférieur ou égal à 29.7"},
      // Charts
      {"série trop courte", seul(graphique("bar", {"a", "b"}, {1})),
       "blocks.0 : chaque série doit avoir autant de valeurs que de libellés (labels)"},
      {"mise en avant inconnue", [] {
         Json g = graphique("bar", {"a", "b"}, {1, 2});
         // "a" is a real label and must not be reported; the unknown ones are listed in the order
         // given.
         g["highlight"] = {"c", "a", "d"};
         return seul(g);
       }(),
       "blocks.0 : highlight : c, d n'est pas un des libellés (labels)"},
      {"pont qui se boucle", seul(graphique("waterfall", {"N-1", "Prix", "Volume", "N"}, {100, -20, 30, 110})),
       std::nullopt},
      {"pont qui ne se boucle pas", seul(graphique("waterfall", {"N-1", "Prix", "Volume", "N"}, {100, -20, 30, 111})),
       "blocks.0 : un pont d'écart (waterfall) se boucle : le départ plus les variations font 110, l'arrivée dit 111"},
      {"pont de 1000 à 5 près", seul(graphique("waterfall", {"a", "b", "c"}, {1000, 5, 1000})), std::nullopt},
      {"pont de 1000 au-delà de 5", seul(graphique("waterfall", {"a", "b", "c"}, {1000, 5.01, 1000})),
       "blocks.0 : un pont d'écart (waterfall) se boucle : le départ plus les variations font 1005.01, l'arrivée dit "
       "1000"},
      // The margin is 0.005 times at least 1, not 0.005 times the arrival.
      {"pont de 0,2 dans la marge", seul(graphique("waterfall", {"a", "b", "c"}, {0.2, 0.0049, 0.2})), std::nullopt},
      {"pont de 0,2 au-delà de 0,005", seul(graphique("waterfall", {"a", "b", "c"}, {0.2, 0.0051, 0.2})),
       "blocks.0 : un pont d'écart (waterfall) se boucle : le départ plus les variations font 0.2051, l'arrivée dit "
       "0.2"},
      {"pont aux grands nombres, six chiffres",
       seul(graphique("waterfall", {"a", "b", "c"}, {1000000, 234567, 1000000})),
       "blocks.0 : un pont d'écart (waterfall) se boucle : le départ plus les variations font 1.23457e+06, l'arrivée "
       "dit 1e+06"},
      {"pont de deux valeurs", seul(graphique("waterfall", {"a", "b"}, {1, 1})),
       "blocks.0 : un pont d'écart (waterfall) a un départ, au moins une variation et une arrivée"},
      {"pont de référence", [] {
         // The values close (1 + 0 = 1), so the role set on the next line is the only fault.
         Json g = graphique("waterfall", {"a", "b", "c"}, {1, 0, 1});
         g["series"][0]["role"] = "reference";
         return seul(g);
       }(),
       "blocks.0 : un pont d'écart (waterfall) n'a qu'une seule série mesurée"},
      {"camembert de sept parts", seul(graphique("pie", {"a", "b", "c", "d", "e", "f", "g"}, {1, 1, 1, 1, 1, 1, 1})),
       "blocks.0 : un camembert (pie) a 6 parts au plus : choisis bar ou regroupe"},
      {"camembert négatif", seul(graphique("pie", {"a", "b"}, {3, -1})),
       "blocks.0 : un camembert (pie) ne montre que des parts positives"},
      {"camembert nul", seul(graphique("pie", {"a", "b"}, {0, 0})),
       "blocks.0 : un camembert (pie) ne montre que des parts positives"},
      {"camembert de deux séries", [] {
         Json g = graphique("pie", {"a", "b"}, {1, 2});
         // The second series has positive values and the right length, so only the number of
         // series is refused.
         g["series"].push_back({{"name", "N-1"}, {"values", {2, 1}}});
         return seul(g);
       }(),
       "blocks.0 : un camembert (pie) n'a qu'une seule série : choisis bar pour comparer"},
      {"légende trop courte", [] {
         Json g = graphique("bar", {"a"}, {1});
         // Two characters, one below the minimum. The path names the caption field, whereas rules
         // that compare several fields report the block alone.
         g["caption"] = "Ok";
         return seul(g);
       }(),
       "blocks.0.caption : doit compter au moins 3 caractères"},
      // Gantt charts
      {"jour qui n'existe pas", seul(gantt("2025-02-30", "2025-03-01")),
       "blocks.0.tasks.0.start : « 2025-02-30 » n'est pas une date du calendrier au format AAAA-MM-JJ"},
      {"mois qui n'existe pas", seul(gantt("2025-01-01", "2025-13-01")),
       "blocks.0.tasks.0.end : « 2025-13-01 » n'est pas une date du calendrier au format AAAA-MM-JJ"},
      {"date en autre forme", seul(gantt("01/02/2025", "2025-03-01")),
       "blocks.0.tasks.0.start : « 01/02/2025 » n'est pas une date du calendrier au format AAAA-MM-JJ"},
      {"fin avant le début", seul(gantt("2025-03-02", "2025-03-01")),
       "blocks.0 : la fin de « Gros œuvre » (2025-03-01) précède son début (2025-03-02)"},
      {"planning de 1830 jours", seul(gantt("2020-01-01", "2025-01-04")), std::nullopt},
      {"planning de 1831 jours", seul(gantt("2020-01-01", "2025-01-05")),
       "blocks.0 : le planning s'étend sur plus de 5 ans : découpe-le en phases, un Gantt par phase"},
      // Diagrams
      {"schéma en Mermaid seul", seul(schema(Json::array(), Json::array(), "flowchart LR; A-->B")), std::nullopt},
      {"schéma vide", seul(schema(Json::array(), Json::array(), " \n ")),
       "blocks.0 : un schéma a des nœuds (nodes) et des liens (links)"},
      {"identifiant pointé", seul(schema({noeud("a.b")}, Json::array())),
       "blocks.0.nodes.0.id : doit suivre le motif ^[A-Za-z0-9_-]+$"},
      {"identifiant avec un blanc", seul(schema({noeud("a b")}, Json::array())),
       "blocks.0.nodes.0.id : doit suivre le motif ^[A-Za-z0-9_-]+$"},
      {"identifiant de 25 caractères", seul(schema({noeud(std::string(25, 'n'))}, Json::array())),
       "blocks.0.nodes.0.id : doit compter au plus 24 caractères"},
      {"identifiant de 24 caractères", seul(schema({noeud(std::string(24, 'n'))}, Json::array())), std::nullopt},
      {"doubles triés, une fois chacun", seul(schema({noeud("b"), noeud("a"), noeud("b"), noeud("a"), noeud("b")}, Json::array())),
       "blocks.0 : identifiant(s) de nœud en double : a, b"},
      {"liens vers des inconnus", seul(schema({noeud("a")}, {{{"from", "z"}, {"to", "a"}}, {{"from", "a"}, {"to", "c"}},
                                                             {{"from", "c"}, {"to", "z"}}})),
       "blocks.0 : lien vers un nœud inconnu : c, z ; déclare-le dans nodes"},
      // Drawings, columns
      {"dessin de 60 001 caractères",
       seul({{"type", "drawing"}, {"svg", std::string(60001, 'x')}, {"caption", "Le dessin"}}),
       "blocks.0.svg : doit compter au plus 60000 caractères"},
      {"cellule de texte et de chiffre",
       seul({{"type", "columns"}, {"cells", {{{"text", "a"}, {"value", "12"}}, {{"items", {"x"}}}}}}),
       "blocks.0.cells.0 : une cellule porte un seul contenu : text, items ou value"},
      {"cellule sans contenu que des blancs",
       seul({{"type", "columns"}, {"cells", {{{"text", " "}, {"title", "T"}}, {{"items", {"x"}}}}}}),
       "blocks.0.cells.0 : une cellule porte un seul contenu : text, items ou value"},
      {"cellules d'une liste seule", seul({{"type", "columns"}, {"cells", {{{"items", {"x"}}}, {{"value", "3"}}}}}),
       std::nullopt},
      // Grids
      {"grille valide", seul(grille({rangee({3, 2}, {{paragraphe}, {paragraphe, paragraphe}})})), std::nullopt},
      {"ratios pour une seule case", seul(grille({rangee({3, 2}, {{paragraphe}})})),
       "blocks.0.rows.0 : ratios : 2 parts pour 1 cases (une par case)"},
      {"part nulle", seul(grille({rangee({0, 2}, {{paragraphe}, {paragraphe}})})),
       "blocks.0.rows.0 : ratios : chaque part est entre 0 et 6"},
      {"part de 6,5", seul(grille({rangee({6.5}, {{paragraphe}})})),
       "blocks.0.rows.0 : ratios : chaque part est entre 0 et 6"},
      {"part de 6", seul(grille({rangee({6}, {{paragraphe}})})), std::nullopt},
      {"case sans bloc", seul(grille({rangee({1, 1}, {{paragraphe}, Json::array()})})),
       "blocks.0.rows.0 : une case porte au moins un bloc"},
      {"grille dans une case", seul(grille({rangee({1}, {{grille({rangee({1}, {{paragraphe}})})}})})),
       "blocks.0.rows.0.cells.0.0.type : doit valoir " + cases_permises},
      {"titre dans une case", seul(grille({rangee({1}, {{{{"type", "heading"}, {"text", "T"}}}})})),
       "blocks.0.rows.0.cells.0.0.type : doit valoir " + cases_permises},
      {"case plate de part nulle", seul({{"type", "cell"}, {"ratios", {1, 0}}}),
       "blocks.0 : ratios : chaque part est entre 0 et 6"},
      {"case plate de 6,5", seul({{"type", "cell"}, {"ratios", {6.5}}}),
       "blocks.0 : ratios : chaque part est entre 0 et 6"},
      {"case plate sans parts", seul({{"type", "cell"}}), std::nullopt},
      // Several problems: every one, in order.
      {"toutes les fautes", {{"title", 1}, {"blocks", {{{"type", "paragraph"}}, {{"type", "spacer"}, {"height_cm", 11}}}}},
       "title : doit être un texte; blocks.0.text : champ requis; blocks.1.height_cm : doit être inférieur ou égal à "
       "10.0"},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the name identifies
  // the row.
  for (const auto& c : cas) EXPECT_EQ(rapport(c.composition), c.rapport) << c.nom;
}

TEST(CompositionAcceptee, lit_la_composition_avec_ses_defauts) {
  // Gives only the keys a chart requires, so the optional values checked below come from the
  // reading itself.
  auto lue = composition_lue(seul({{"type", "chart"},
                                   {"labels", {"a"}},
                                   {"series", {{{"name", "CA"}, {"values", {2}}}}},
                                   {"caption", "Le constat"}}));
  // Must stop here on a refusal, since lue is dereferenced next.
  ASSERT_TRUE(lue.ok()) << lue.erreur().texte;
  const Json& g = lue->at("blocks").at(0);
  EXPECT_EQ(g["style"], "bar");
  EXPECT_EQ(g["position"], "auto");
  EXPECT_EQ(g["show_caption"], true);
  // Defaults are also filled inside nested objects, not only at the level of the block.
  EXPECT_EQ(g["series"][0]["role"], "main");
  EXPECT_EQ(g["sources"], Json::array());
  EXPECT_EQ(g["comment"], "");
}

// The offered schema is pinned by a file; ORVALIN_REECRIRE_INSTANTANES=1 rewrites it after a deliberate change.
TEST(CompositionAcceptee, le_schema_offert_est_celui_de_l_instantane) {
  const std::string chemin = ::orvalin::tests::dossier_des_tests().string() + "/documents/donnees/schema_offert.json";
  // The comparison is on text, so key order, indentation and the final newline all count.
  const std::string offert = composition_acceptee().schema_offert().dump(2) + "\n";
  // The variable only has to be set; its value is not looked at. The temporary stream closes at
  // the end of this statement, so the read below sees the complete new file.
  if (std::getenv("ORVALIN_REECRIRE_INSTANTANES")) std::ofstream(chemin) << offert;
  std::ifstream fichier(chemin);
  // Fails with the path when the snapshot cannot be opened, instead of comparing against an empty
  // text.
  ASSERT_TRUE(fichier) << chemin;
  std::stringstream attendu;
  attendu << fichier.rdbuf();
  EXPECT_EQ(offert, attendu.str());
}

// What every provider needs of the schema, whatever its snapshot says.
void verifier_le_schema(const JsonOrdonne& s, bool noms, std::set<std::string>& vus) {
  // The noms flag says whether the keys of s are names chosen by the model or schema keywords.
  // Elements of an array, such as the forms of an anyOf, are schemas again, so the flag falls back
  // to false.
  if (s.is_array()) {
    for (const auto& e : s) verifier_le_schema(e, false, vus);
    return;
  }
  if (!s.is_object()) return;
  for (auto it = s.begin(); it != s.end(); ++it) {
    // Under properties or $defs a key such as "title" is a legitimate name, so the keyword checks
    // are skipped and only its value is examined as a schema.
    if (noms) {
      verifier_le_schema(it.value(), false, vus);
      continue;
    }
    EXPECT_NE(it.key(), "oneOf");
    EXPECT_NE(it.key(), "discriminator");
    if (it.key() == "title") ADD_FAILURE() << "title annotation: " << it.value().dump();
    // These keywords hold data, not schemas; walking into them could mistake a key of a default
    // value for an annotation.
    if (it.key() == "default" || it.key() == "enum" || it.key() == "const") continue;
    // Only these two keywords hold a map from names to schemas. For the root, properties is
    // entered with noms true, which is how its own "title" property passes.
    verifier_le_schema(it.value(), it.key() == "properties" || it.key() == "$defs", vus);
  }
  // Every object that lists properties must also refuse the others, matching the unknown key
  // refusal in the table of cases.
  if (s.contains("properties")) {
    EXPECT_EQ(s["additionalProperties"], false) << s.dump();
    vus.insert(s["properties"].begin().key());
  }
}

// Returns the names in the order they are declared, which JsonOrdonne preserves, so callers can
// compare order as well as content.
std::vector<std::string> proprietes(const JsonOrdonne& definition) {
  std::vector<std::string> noms;
  for (auto it = definition["properties"].begin(); it != definition["properties"].end(); ++it) noms.push_back(it.key());
  return noms;
}

TEST(CompositionAcceptee, le_schema_offert_est_ferme_sans_titres_et_dans_l_ordre) {
  const JsonOrdonne s = composition_acceptee().schema_offert();
  std::set<std::string> vus;
  // The root is itself a schema, so its keys start out as keywords.
  verifier_le_schema(s, false, vus);
  // A property named title stays.
  EXPECT_EQ(proprietes(s), (std::vector<std::string>{"title", "blocks"}));
  EXPECT_EQ(s["required"], JsonOrdonne::array({"title", "blocks"}));
  // This and d below are references into s, which must outlive them.
  const JsonOrdonne& formes = s["properties"]["blocks"]["items"]["anyOf"];
  // Guards the access to index 20. The 21 forms match the types listed in the refusal of an
  // unknown type, from heading to grid_end.
  ASSERT_EQ(formes.size(), 21u);
  EXPECT_EQ(formes[0]["$ref"], "#/$defs/BlocTitre");
  EXPECT_EQ(formes[20]["$ref"], "#/$defs/BlocFinDeGrille");
  const JsonOrdonne& d = s["$defs"];
  EXPECT_EQ(proprietes(d["BlocGraphique"]),
            (std::vector<std::string>{"type", "style", "labels", "series", "unit", "caption", "position", "show_caption",
                                      "width", "highlight", "annotate", "sources", "source", "comment"}));
  EXPECT_EQ(proprietes(d["BlocTableau"]),
            (std::vector<std::string>{"type", "columns", "rows", "caption", "source", "sources", "total_rows", "note"}));
  EXPECT_EQ(proprietes(d["BlocImage"]), (std::vector<std::string>{"type", "path", "caption", "position", "show_caption",
                                                                  "width_cm", "align", "anchor", "source"}));
  // Only fields without a default are required: style is absent because an omitted style is read
  // as "bar".
  EXPECT_EQ(d["BlocGraphique"]["required"], JsonOrdonne::array({"type", "labels", "series", "caption"}));
  // The constant type is what tells the forms of the anyOf apart, as no discriminator is allowed.
  EXPECT_EQ(d["BlocTitre"]["properties"]["type"]["const"], "heading");
  // The same pattern is quoted in the refusals of "a.b" and "a b".
  EXPECT_EQ(d["NoeudAccepte"]["properties"]["id"]["pattern"], "^[A-Za-z0-9_-]+$");
  // The second alternative lets the page be null.
  EXPECT_EQ(d["Source"]["properties"]["page"]["anyOf"][1]["type"], "null");
  // Two levels of items, for the cells of a row and then the blocks of a cell; the 10 forms are
  // those of cases_permises.
  EXPECT_EQ(d["RangeeAcceptee"]["properties"]["cells"]["items"]["items"]["anyOf"].size(), 10u);
  EXPECT_FALSE(d.contains("BlocTeteDeLettre"));
}

// The union declared once is the block of every tool that takes one.
TEST(CompositionAcceptee, le_bloc_accepte_lit_un_bloc_seul) {
  // Places the union under a field that is not a list, so the path in the report is block.text,
  // with no index.
  const auto m = orvalin::kernel::modele("Edition").champ("block", bloc_accepte());
  EXPECT_EQ(m.valider(Json{{"block", paragraphe}}), std::nullopt);
  EXPECT_EQ(m.valider(Json{{"block", {{"type", "paragraph"}}}}), "block.text : champ requis");
}

}  // namespace
