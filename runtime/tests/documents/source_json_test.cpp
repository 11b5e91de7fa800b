/*
 * Exercises the editable text form of a document, one JSON object per line, through its whole
 * cycle. A composition and its style are written out, an exact extract of the text is replaced,
 * the result is read back, and the blocks before and after are compared to find what was removed
 * or slid under another heading. Each stage has its own table of cases, and `editer` chains the
 * stages as one edit. The refusals are compared word for word, so a change of message breaks a
 * case here. Reading back needs a base style, and `style_avec_marge` supplies one whose set and
 * unset keys decide which settings a layout line may change.
 */
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commun/commun.hpp"
#include "documents/domain/source_json.hpp"
#include "documents/domain/traduction.hpp"
#include "support/attente.hpp"

namespace {

using namespace orvalin::documents::domain;
using orvalin::commun::ecrire_json;
using orvalin::commun::FormeJson;
using ::testing::EndsWith;
using ::testing::StartsWith;

// Wraps the blocks in a composition with an empty title because the JSON conversion takes a whole
// composition. The tests stream the result into their failure messages.
std::string en_clair(const std::vector<Bloc>& blocs) {
  return ecrire_json(composition_vers_dict(Composition{"", blocs}), FormeJson::lisible());
}

Paragraphe para(std::string texte) { return Paragraphe{std::move(texte)}; }
Titre titre(std::string texte, int niveau = 1) { return Titre{std::move(texte), niveau}; }

// The lines of a text, without their line feeds.
std::vector<std::string> lignes(const std::string& texte) {
  // Each search restarts just after the line feed last found, so two feeds in a row give an empty
  // entry: "a\n\nb" yields "a", "" and "b".
  std::vector<std::string> sortie;
  std::size_t debut = 0;
  for (auto fin = texte.find('\n'); fin != std::string::npos; fin = texte.find('\n', debut)) {
    sortie.push_back(texte.substr(debut, fin - debut));
    debut = fin + 1;
  }
  // Keeps a last line that has no line feed. A text ending with one adds no empty entry, which is
  // why a source of six terminated lines counts as 6 and not 7.
  if (debut < texte.size()) sortie.push_back(texte.substr(debut));
  return sortie;
}

// Sets the top margin and leaves the bottom one unset. The refusal cases depend on that
// difference: over this base, `marge_haut` is a known setting and `marge_bas` is reported as
// nonexistent.
StyleDocument style_avec_marge() {
  StyleDocument style;
  style.marge_haut = 2.0;
  style.couleur = "#112233";
  style.genre = "letter";
  style.cartouche.destinataire = "Mairie de Lyon";
  style.cartouche.signataires = {"Le maître d'ouvrage", "L'entreprise"};
  return style;
}

// --- Writing -------------------------------------------------------------------

TEST(VersSource, ecrit_le_titre_la_mise_en_page_puis_un_bloc_par_ligne) {
  // The first paragraph holds a real tab, then a backslash followed by the letter n. In the
  // expected line they become \t and \\n, which shows that a backslash is escaped and does not
  // turn into a line feed on reading.
  const Composition composition{
      "Rapport «été» \"2026\"",
      {titre("Contexte"),
       Paragraphe{"Il a dit \"oui\"\tpuis\\non", {SourceCitee{"/d/a.pdf", "extrait", std::nullopt}}},
       Titre{"Suite", 2, {SourceCitee{"/d/b.pdf", "x", 3}}, {"E01"}},
       Blanc{0.25}}};
  const std::string source = vers_source(composition, StyleDocument{});
  // The last line is terminated like the others, so a block can be removed by deleting its line
  // together with its line feed, wherever it stands.
  ASSERT_THAT(source, EndsWith("}\n"));
  const auto l = lignes(source);
  // One title line, one layout line and four blocks. This has to be an assertion that stops the
  // test, since the checks below index up to `l[5]`.
  ASSERT_EQ(l.size(), 6u) << source;
  EXPECT_EQ(l[0], R"({"title": "Rapport «été» \"2026\""})");
  // Compares just the beginning of the layout line: its first two keys and their order. The
  // complete list of style keys is long and does not matter to this test.
  EXPECT_THAT(l[1], StartsWith(R"({"style": {"modele": "standard", "police": null, )"));
  EXPECT_EQ(l[2], R"({"type": "heading", "text": "Contexte", "level": 1})");
  // A source without page is written without `page`.
  EXPECT_EQ(l[3],
            R"({"type": "paragraph", "text": "Il a dit \"oui\"\tpuis\\non", )"
            R"("sources": [{"file": "/d/a.pdf", "quote": "extrait"}]})");
  // The optional keys come after the block's own fields, sources before requirements. The first
  // heading has neither, and its line shows no empty list for them.
  EXPECT_EQ(l[4], R"({"type": "heading", "text": "Suite", "level": 2, )"
                  R"("sources": [{"file": "/d/b.pdf", "quote": "x", "page": 3}], "requirements": ["E01"]})");
  EXPECT_EQ(l[5], R"({"type": "spacer", "height_cm": 0.25})");
}

// --- Reading back ----------------------------------------------------------------

struct Relecture {
  // Also serves as the suffix of the test name, so it must be unique in the table and made of
  // letters, digits and underscores, as GoogleTest requires.
  const char* nom;
  // From the source written for the composition and `style_avec_marge()`.
  std::string (*retouche)(const std::string&);
  // When true, the style read must equal the one written, with nothing left of the base's header.
  bool style_garde;  // false: the layout line is gone and the base comes back
};

class SourceRelue : public ::testing::TestWithParam<Relecture> {};

TEST_P(SourceRelue, redonne_la_composition_et_son_style) {
  // Mixes several kinds of block with a U+2028 in the paragraph. That character is a Unicode line
  // separator, and the paragraph must still come back as one block with the character in its text.
  const Composition composition{
      "Devis",
      {titre("Objet"), Paragraphe{"Ligne\u2028séparée", {SourceCitee{"/d/a.pdf", "q", 2}}},
       Liste{{"un", "deux"}, true}, Tableau{{"A", "B"}, {{"1", "2"}}}, Blanc{1.5}, titre("Fin", 2)}};
  // The document's current style, whose keys the layout line may set.
  StyleDocument base = style_avec_marge();
  // Makes the base differ from the written style in one field. With a layout line, the written
  // empty header must replace "Base"; without one, "Base" must survive. If both styles were equal,
  // the two outcomes could not be told apart.
  base.entete = "Base";
  // The retouch is applied between writing and reading, so each case tests what the reader
  // tolerates in a text that has been changed by hand.
  const auto relue = depuis_source(GetParam().retouche(vers_source(composition, style_avec_marge())), base);
  ASSERT_TRUE(relue.ok()) << relue.erreur().texte;
  EXPECT_EQ(relue->first, composition) << en_clair(relue->first.blocs);
  EXPECT_EQ(relue->second, GetParam().style_garde ? style_avec_marge() : base);
}

// Five ways to disturb a source without changing its meaning. They show that the title may follow
// the blocks, that the layout line may be missing, that blank lines and carriage returns do not
// count as content, and that the final line feed is optional.
INSTANTIATE_TEST_SUITE_P(
    Cas, SourceRelue,
    ::testing::Values(
        Relecture{"telle_quelle", [](const std::string& s) { return s; }, true},
        Relecture{"titre_apres_les_blocs",
                  [](const std::string& s) {
                    // Position just past the first line feed. The title line, its feed included,
                    // moves to the very end, which leaves the layout line first.
                    const auto fin = s.find('\n') + 1;
                    return s.substr(fin) + s.substr(0, fin);
                  },
                  true},
        Relecture{"sans_mise_en_page",
                  [](const std::string& s) {
                    // Start of the second line, the layout. The text is rejoined from what
                    // precedes it and what follows its own line feed, so no blank line remains in
                    // its place.
                    const auto debut = s.find('\n') + 1;
                    return s.substr(0, debut) + s.substr(s.find('\n', debut) + 1);
                  },
                  false},
        Relecture{"retours_chariot_et_lignes_blanches",
                  [](const std::string& s) {
                    // Starts with two lines holding nothing but white space, the second ended by a
                    // carriage return and a line feed.
                    std::string sortie = "\n  \t\r\n";
                    // Each line feed becomes CR LF, a space and a lone CR. Every following line
                    // therefore begins with white space, and the text ends with some that no line
                    // feed closes.
                    for (const char c : s) sortie += c == '\n' ? std::string("\r\n \r") : std::string(1, c);
                    return sortie;
                  },
                  true},
        Relecture{"sans_fin_de_ligne_finale", [](const std::string& s) { return s.substr(0, s.size() - 1); },
                  true}),
    [](const auto& cas) { return std::string(cas.param.nom); });

struct SourceFautive {
  const char* nom;
  std::string source;
  // The full message, compared exactly. A refused text is shown in single quotes, as '2'; in
  // double quotes if it contains an apostrophe; and in single quotes with the apostrophe escaped
  // if it contains both kinds. Other values appear as JSON, as in [1, true].
  std::string erreur;
};

class SourceRefusee : public ::testing::TestWithParam<SourceFautive> {};

TEST_P(SourceRefusee, nomme_la_ligne_fautive) {
  // The base matters to the layout cases: a setting is judged against the keys that this style
  // already has.
  const auto relue = depuis_source(GetParam().source, style_avec_marge());
  ASSERT_FALSE(relue.ok());
  EXPECT_EQ(relue.erreur().texte, GetParam().erreur);
}

const std::string TITRE = "{\"title\": \"T\"}\n";
// Common ending of the refusals for a line that is valid JSON and an object but has no accepted
// role. The same words cover an empty object, a second title or layout line, a title that is not
// text or has a neighbouring key, and a layout that is not an object.
const std::string NI_L_UN_NI_L_AUTRE = " : ni un bloc (champ type), ni le titre, ni la mise en page (une seule fois)";

INSTANTIATE_TEST_SUITE_P(
    Cas, SourceRefusee,
    ::testing::Values(
        SourceFautive{"liste", TITRE + "[1, 2]\n", "ligne 2 : un objet JSON est attendu"},
        SourceFautive{"texte_seul", TITRE + "\n\"bonjour\"\n", "ligne 3 : un objet JSON est attendu"},
        SourceFautive{"objet_vide", TITRE + "{}\n", "ligne 2" + NI_L_UN_NI_L_AUTRE},
        SourceFautive{"second_titre", TITRE + "\r\n" + TITRE, "ligne 3" + NI_L_UN_NI_L_AUTRE},
        SourceFautive{"titre_non_texte", "{\"title\": 3}\n", "ligne 1" + NI_L_UN_NI_L_AUTRE},
        SourceFautive{"titre_et_autre_cle", "{\"title\": \"T\", \"x\": 1}\n", "ligne 1" + NI_L_UN_NI_L_AUTRE},
        SourceFautive{"seconde_mise_en_page", TITRE + "{\"style\": {}}\n{\"style\": {}}\n",
                      "ligne 3" + NI_L_UN_NI_L_AUTRE},
        SourceFautive{"mise_en_page_non_objet", TITRE + "{\"style\": \"sobre\"}\n", "ligne 2" + NI_L_UN_NI_L_AUTRE},
        SourceFautive{"sans_titre", "{\"type\": \"paragraph\", \"text\": \"a\"}\n",
                      "la ligne du titre {\"title\": …} manque"},
        SourceFautive{"virgule_de_trop", TITRE + "{\"type\": \"paragraph\", \"text\": \"a\",}\n",
                      "ligne 2 : JSON invalide (syntax error while parsing object key - unexpected '}'; expected string "
                      "literal, colonne 35) ; un élément par ligne"},
        // The column counts characters, not bytes.
        SourceFautive{"colonne_en_caracteres", "{\"title\": \"éé\" x}\n",
                      "ligne 1 : JSON invalide (syntax error while parsing object - invalid literal; last read: "
                      "'\"éé\" x'; expected '}', colonne 16) ; un élément par ligne"},
        // Layout line, read over a base with a top margin and no bottom margin.
        SourceFautive{"cles_inconnues_la_premiere_dans_l_ordre", TITRE + "{\"style\": {\"zz\": 1, \"aa\": 2}}\n",
                      "ligne 2 : style.aa n'existe pas"},
        SourceFautive{"reglage_que_la_base_ne_pose_pas", TITRE + "{\"style\": {\"marge_bas\": 2}}\n",
                      "ligne 2 : style.marge_bas n'existe pas"},
        SourceFautive{"marge_hors_bornes", TITRE + "{\"style\": {\"marge_haut\": 9}}\n",
                      "ligne 2 : style.marge_haut = 9 refusé"},
        SourceFautive{"marge_en_texte", TITRE + "{\"style\": {\"marge_haut\": \"2\"}}\n",
                      "ligne 2 : style.marge_haut = '2' refusé"},
        SourceFautive{"genre_inconnu_entre_guillemets_doubles",
                      TITRE + "{\"style\": {\"couleur\": \"#abcdef\", \"genre\": \"poème d'amour\"}}\n",
                      "ligne 2 : style.genre = \"poème d'amour\" refusé"},
        SourceFautive{"texte_aux_deux_guillemets", TITRE + R"({"style": {"format": "l'a \"b\""}})" + "\n",
                      R"(ligne 2 : style.format = 'l\'a "b"' refusé)"},
        SourceFautive{"couleur_invalide", TITRE + "{\"style\": {\"couleur\": \"bleu\"}}\n",
                      "ligne 2 : style.couleur = 'bleu' refusé"},
        SourceFautive{"entete_non_texte", TITRE + "{\"style\": {\"entete\": [1, true]}}\n",
                      "ligne 2 : style.entete = [1, true] refusé"}),
    [](const auto& cas) { return std::string(cas.param.nom); });

// The schema's report, whose locations count the blocks from 0, not the lines.
TEST(SourceRelue, rend_le_rapport_du_schema_sur_les_blocs) {
  const auto relue = depuis_source(TITRE + "\n{\"type\": \"paragraph\", \"text\": \"a\"}\n{\"type\": \"paragraph\"}\n",
                                   StyleDocument{});
  ASSERT_FALSE(relue.ok());
  // The same content as one document. The JSON library turns a braced list of pairs that start
  // with a string into an object, and a list of such objects into an array, so "blocks" is an
  // array of two objects.
  orvalin::commun::Json document{{"title", "T"}, {"blocks", {{{"type", "paragraph"}, {"text", "a"}}, {{"type", "paragraph"}}}}};
  const auto schema = composition_depuis(document);
  ASSERT_FALSE(schema.ok());
  // The reader must hand on the schema's message unchanged, without adding a line number in front.
  EXPECT_EQ(relue.erreur().texte, schema.erreur().texte);
  EXPECT_THAT(relue.erreur().texte, StartsWith("blocks.1."));
}

TEST(SourceRelue, prend_les_valeurs_de_mise_en_page_telles_que_le_style_les_garde) {
  StyleDocument base = style_avec_marge();
  base.logo = "/d/logo.png";
  // The layout line comes after a block here, and its values are valid but not in stored form: a
  // lower-case colour, an integer margin, a header with spaces around it. The empty logo clears
  // the base's logo, and null is accepted for a font.
  const auto relue = depuis_source(TITRE + "{\"type\": \"page_break\"}\n" + R"({"style": {"couleur": "#1a2b3c", "marge_haut": 3, "logo": "",)"
                                               R"( "entete": "  Haut de page  ", "police": null}})" + "\n",
                                   base);
  ASSERT_TRUE(relue.ok()) << relue.erreur().texte;
  const StyleDocument& style = relue->second;
  EXPECT_EQ(style.couleur, "#1A2B3C");
  EXPECT_EQ(style.marge_haut, 3.0);
  EXPECT_EQ(style.logo, std::nullopt);
  EXPECT_EQ(style.entete, "Haut de page");
  // The layout line says nothing of this field, so the base's value stays.
  EXPECT_EQ(style.cartouche, base.cartouche);
}

// --- Replacing ---------------------------------------------------------------------

struct Remplacement {
  const char* nom;
  std::string source;
  std::string ancien;
  std::string nouveau;
  // Replaces all the occurrences instead of requiring exactly one. It does not lift the other
  // refusals: identical texts are refused with it too.
  bool tout;
  std::string attendu;  // the new source, or the refusal
  bool refuse;
};

class Remplacer : public ::testing::TestWithParam<Remplacement> {};

TEST_P(Remplacer, remplace_ou_dit_pourquoi_non) {
  const auto& cas = GetParam();
  const auto resultat = remplacer(cas.source, cas.ancien, cas.nouveau, cas.tout);
  if (cas.refuse) {
    // The streamed value is evaluated only if the assertion fails, that is, when the result does
    // hold a text. The error streamed in the other branch follows the same logic.
    ASSERT_FALSE(resultat.ok()) << *resultat;
    EXPECT_EQ(resultat.erreur().texte, cas.attendu);
  } else {
    ASSERT_TRUE(resultat.ok()) << resultat.erreur().texte;
    EXPECT_EQ(*resultat, cas.attendu);
  }
}

// The searched letter stands at the start, in the middle and at the end, so a count that missed
// either edge would not reach 3.
const std::string TROIS_FOIS = "x a x b x";

// Occurrences are counted from left to right without overlap. In "aaa" the extract "aa" is found
// once, at 0, so it is unique and the result is "ba"; "aaaa" holds two and gives "bb". An empty
// replacement is allowed and deletes the extract, which is how a whole line is removed.
INSTANTIATE_TEST_SUITE_P(
    Cas, Remplacer,
    ::testing::Values(
        Remplacement{"ancien_vide", "abc", "", "z", false, "old_string est vide ; recopie un extrait exact de la source",
                     true},
        Remplacement{"identiques", "abc", "b", "b", true, "old_string et new_string sont identiques : rien à changer",
                     true},
        Remplacement{"absent", "abc", "\"d\"", "e", false,
                     "old_string introuvable dans la source : recopie-le exactement (action source), guillemets "
                     "échappés compris (\\\")",
                     true},
        Remplacement{"trois_fois", TROIS_FOIS, "x", "y", false,
                     "old_string apparaît 3 occurrences dans la source : élargis-le pour qu'il soit unique, ou passe "
                     "replace_all pour remplacer chaque occurrence",
                     true},
        Remplacement{"trois_fois_toutes", TROIS_FOIS, "x", "yy", true, "yy a yy b yy", false},
        Remplacement{"sans_chevauchement", "aaa", "aa", "b", false, "ba", false},
        Remplacement{"sans_chevauchement_tout", "aaaa", "aa", "b", true, "bb", false},
        Remplacement{"unique_par_un_texte_vide", "l1\nl2\nl3\n", "l2\n", "", false, "l1\nl3\n", false}),
    [](const auto& cas) { return std::string(cas.param.nom); });

// --- Edits of a source ---------------------------------------------------------------

struct ApresEdition {
  std::vector<Bloc> blocs;
  // What `blocs_retires` finds lost between the original blocks and those read back.
  std::vector<Bloc> retires;
};

// The source of the blocks, edited, read back, compared with the blocks before.
ApresEdition editer(const std::vector<Bloc>& blocs, const std::string& ancien, const std::string& nouveau) {
  // The extract passed by a test must match the written line character for character, spaces after
  // the colons and commas included. A change in the writer's spacing would make the replacement
  // fail here.
  const Composition avant{"Rapport", blocs};
  auto editee = remplacer(vers_source(avant, StyleDocument{}), ancien, nouveau);
  EXPECT_TRUE(editee.ok()) << editee.erreur().texte;
  // The checks above record a failure and go on, because GoogleTest's stopping assertions need a
  // function that returns void. This return keeps a failed result from being dereferenced, and the
  // caller then sees empty lists.
  if (!editee.ok()) return {};
  const auto relue = depuis_source(*editee, StyleDocument{});
  EXPECT_TRUE(relue.ok()) << relue.erreur().texte;
  if (!relue.ok()) return {};
  return {relue->first.blocs, blocs_retires(blocs, relue->first.blocs)};
}

TEST(EditionDeLaSource, retirer_la_ligne_d_un_bloc_le_retire) {
  const std::vector<Bloc> blocs{titre("A"), para("un"), para("deux"), para("trois")};
  // The extract includes the line feed, so the line disappears entirely and leaves no blank one.
  const auto apres = editer(blocs, "{\"type\": \"paragraph\", \"text\": \"deux\"}\n", "");
  EXPECT_EQ(apres.blocs, (std::vector<Bloc>{titre("A"), para("un"), para("trois")}));
  EXPECT_EQ(apres.retires, (std::vector<Bloc>{para("deux")}));
}

TEST(EditionDeLaSource, dupliquer_une_ligne_ne_retire_rien) {
  const std::vector<Bloc> blocs{titre("A"), para("un"), para("deux")};
  const std::string ligne = "{\"type\": \"paragraph\", \"text\": \"un\"}\n";
  // The line is replaced by itself twice. The comparison must account for copies: one of the two
  // pairs with the original, the other is an addition, and nothing is lost.
  const auto apres = editer(blocs, ligne, ligne + ligne);
  EXPECT_EQ(apres.blocs, (std::vector<Bloc>{titre("A"), para("un"), para("un"), para("deux")}));
  EXPECT_TRUE(apres.retires.empty()) << en_clair(apres.retires);
}

TEST(EditionDeLaSource, une_source_de_5000_blocs_revient) {
  std::vector<Bloc> blocs;
  // Every fiftieth block is a heading, which makes 100 headings and 4900 paragraphs. Block 4321 is
  // a paragraph, as 4321 modulo 50 is 21.
  for (int i = 0; i < 5000; ++i)
    blocs.emplace_back(i % 50 == 0 ? Bloc{titre("Partie " + std::to_string(i))} : Bloc{para("Texte " + std::to_string(i))});
  const auto debut = std::chrono::steady_clock::now();
  const auto apres = editer(blocs, "{\"type\": \"paragraph\", \"text\": \"Texte 4321\"}\n", "");
  // The time covers writing, replacing, reading and comparing. It is a guard against a cost that
  // explodes with the number of blocks, not a measure of speed.
  EXPECT_LT(std::chrono::steady_clock::now() - debut, orvalin::tests::DELAI_DE_BLOCAGE);
  EXPECT_EQ(apres.blocs.size(), 4999u);
  EXPECT_EQ(apres.retires, (std::vector<Bloc>{para("Texte 4321")}));
  // Removing a paragraph moves none of the others under a different heading, so no section is
  // named.
  EXPECT_EQ(contenu_range_ailleurs(blocs, apres.blocs), "");
}

// --- Pairing -------------------------------------------------------------------------

using Partenaires = std::vector<std::optional<std::size_t>>;
// Keeps the tables below short: it marks a block of the first list that has no partner in the
// second.
constexpr std::nullopt_t _ = std::nullopt;

struct CasDAppariement {
  const char* nom;
  std::vector<Bloc> avant;
  std::vector<Bloc> apres;
  // One entry per block before, giving the index of its partner after. {0, _, 1} means that the
  // first block stayed at 0, the second has no partner and the third moved to index 1.
  Partenaires apres_de;
  // Pairs of indexes, before then after, of partners whose content is equal. A renamed heading has
  // a partner but does not appear here.
  std::vector<std::pair<std::size_t, std::size_t>> inchanges;
  std::vector<Bloc> retires;
};

class Apparier : public ::testing::TestWithParam<CasDAppariement> {};

TEST_P(Apparier, aligne_les_suites_communes_et_les_blocs_changes_sur_place) {
  const auto& cas = GetParam();
  const Appariement a = apparier(cas.avant, cas.apres);
  EXPECT_EQ(a.apres_de, cas.apres_de);
  EXPECT_EQ(a.inchanges, cas.inchanges);
  // The two tables must be inverses of each other: in the case of the moved block, `apres_de[3]`
  // is 2, so `avant_de[2]` must be 3.
  for (std::size_t i = 0; i < a.apres_de.size(); ++i)
    if (a.apres_de[i]) {
      EXPECT_EQ(a.avant_de[*a.apres_de[i]], i);
    }
  // Having no partner is not enough to be removed. A moved block finds an equal one left over
  // among the later blocks and is not reported, and a block changed in place has a partner. With
  // d, d, e becoming e, d, one d is paired, e is found again, and the other d is reported.
  EXPECT_EQ(blocs_retires(cas.avant, cas.apres), cas.retires) << en_clair(blocs_retires(cas.avant, cas.apres));
}

// Between two unchanged stretches, blocks are paired in place if both sides hold the same number:
// heading B, alone in its gap, pairs with B2. With two blocks facing one, as x and y facing z,
// none of them is paired and both earlier ones count as removed.
INSTANTIATE_TEST_SUITE_P(
    Cas, Apparier,
    ::testing::Values(
        CasDAppariement{"bloc_deplace", {titre("A"), para("1"), para("2"), para("3")}, {titre("A"), para("2"), para("3"), para("1")},
                        Partenaires{0, _, 1, 2}, {{0, 0}, {2, 1}, {3, 2}}, {}},
        CasDAppariement{"titre_renomme_sur_place", {titre("A"), para("1"), titre("B"), para("2")}, {titre("A"), para("1"), titre("B2"), para("2")},
                        Partenaires{0, 1, 2, 3}, {{0, 0}, {1, 1}, {3, 3}}, {}},
        CasDAppariement{"bloc_retire", {para("1"), para("2"), para("3")}, {para("1"), para("3")}, Partenaires{0, _, 1},
                        {{0, 0}, {2, 1}}, {para("2")}},
        CasDAppariement{"trou_inegal", {para("1"), para("x"), para("y"), para("3")}, {para("1"), para("z"), para("3")},
                        Partenaires{0, _, _, 2}, {{0, 0}, {3, 2}}, {para("x"), para("y")}},
        // A tie: the run that starts first before, then first after.
        CasDAppariement{"egalite", {para("x"), para("y")}, {para("y"), para("x")}, Partenaires{1, _}, {{0, 1}}, {}},
        CasDAppariement{"doublons", {para("d"), para("d"), para("e")}, {para("e"), para("d")}, Partenaires{1, _, _}, {{0, 1}},
                        {para("d")}},
        CasDAppariement{"tout_change", {para("1"), titre("2")}, {titre("1"), para("2"), para("3")}, Partenaires{_, _}, {},
                        {para("1"), titre("2")}},
        CasDAppariement{"vide_avant", {}, {para("1")}, Partenaires{}, {}, {}}),
    [](const auto& cas) { return std::string(cas.param.nom); });

// --- Content moved under another heading ------------------------------------------------

struct CasDeRangement {
  const char* nom;
  std::vector<Bloc> avant;
  std::vector<Bloc> apres;
  // The name expected, with its white space collapsed. It is empty if no section loses content,
  // and also if the content concerned has neither a heading above it nor a text to name it by.
  std::string section;
};

class ContenuRangeAilleurs : public ::testing::TestWithParam<CasDeRangement> {};

TEST_P(ContenuRangeAilleurs, nomme_la_premiere_section_qui_perd_son_contenu) {
  EXPECT_EQ(contenu_range_ailleurs(GetParam().avant, GetParam().apres), GetParam().section);
}

// One hundred characters of two bytes each. The name is cut at 80 characters, hence the 160 bytes
// of the expected result.
const std::string CENT_E = [] {
  std::string texte;
  for (int i = 0; i < 100; ++i) texte += "é";
  return texte;
}();

// A new heading placed before paragraph 3 takes it from its chapter, and the nearest earlier
// heading is the one named. Renaming a heading or promoting it takes nothing from its own blocks.
// Promoting A2 to level 1 while A3 follows does: A3 at level 2 now falls under A2, so A is named.
// A paragraph moved by itself under another heading does not count, whereas one that stays put
// while its heading is deleted does.
INSTANTIATE_TEST_SUITE_P(
    Cas, ContenuRangeAilleurs,
    ::testing::Values(
        CasDeRangement{"chapitre_insere_avant_la_fin_d_un_chapitre",
                       {titre(" Chapitre\n un "), para("1"), para("2"), para("3"), titre("Deux"), para("4")},
                       {titre(" Chapitre\n un "), para("1"), para("2"), titre("Neuf"), para("3"), titre("Deux"), para("4")}, "Chapitre un"},
        CasDeRangement{"le_titre_le_plus_proche_est_nomme",
                       {titre("Chapitre"), para("1"), titre("Détail", 2), para("2"), para("3")},
                       {titre("Chapitre"), para("1"), titre("Détail", 2), para("2"), titre("Neuf"), para("3")}, "Détail"},
        CasDeRangement{"titre_renomme", {titre("A"), para("1"), titre("B"), para("2")}, {titre("A2"), para("1"), titre("B"), para("2")}, ""},
        CasDeRangement{"titre_retire", {titre("A"), para("1"), titre("B"), para("2")}, {titre("A"), para("1"), para("2")}, "B"},
        CasDeRangement{"section_promue", {titre("A"), titre("A1", 2), para("1"), titre("A2", 2), para("2")},
                       {titre("A"), titre("A1", 2), para("1"), titre("A2", 1), para("2")}, ""},
        CasDeRangement{"sous_section_promue_prend_les_suivantes",
                       {titre("A"), titre("A1", 2), para("1"), titre("A2", 2), para("2"), titre("A3", 2), para("3")},
                       {titre("A"), titre("A1", 2), para("1"), titre("A2", 1), para("2"), titre("A3", 2), para("3")}, "A"},
        CasDeRangement{"sans_titre_au_dessus_donne_son_texte", {para("Intro\t\tdu  texte"), titre("A"), para("1")},
                       {titre("Neuf"), para("Intro\t\tdu  texte"), titre("A"), para("1")}, "Intro du texte"},
        CasDeRangement{"sans_titre_ni_texte", {Tableau{{"c"}, {{"v"}}}, titre("A"), para("1")},
                       {titre("Neuf"), Tableau{{"c"}, {{"v"}}}, titre("A"), para("1")}, ""},
        CasDeRangement{"bloc_deplace_sous_un_autre_titre", {titre("A"), para("1"), titre("B"), para("2")},
                       {titre("A"), titre("B"), para("2"), para("1")}, ""},
        CasDeRangement{"coupe_a_80_caracteres", {titre(CENT_E), para("1"), para("2")}, {titre(CENT_E), para("1"), titre("X"), para("2")},
                       CENT_E.substr(0, 160)}),
    [](const auto& cas) { return std::string(cas.param.nom); });

}  // namespace
