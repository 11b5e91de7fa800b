/*
 * Pins down the value types a document is made of and the text clean-up functions that work on
 * them. The block union is walked at compile time through an index sequence, so the loops follow
 * its members without a hand-kept list, while the expected words are written out in full. Record
 * tests build values with designated initializers and check what the omitted fields hold. The
 * heading and source-line rules run as parameterised tables, where a row pairs an input with its
 * result and text to be left alone expects itself.
 */
#include <chrono>
#include <ostream>
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "documents/documents.hpp"
#include "documents/domain/composition.hpp"

namespace {

using namespace std::chrono;
using namespace orvalin::documents::domain;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

template <typename U, std::size_t... I>
std::vector<std::string_view> genres_des_membres(std::index_sequence<I...>) {
  return {std::variant_alternative_t<I, U>::genre...};
}
// The wire types of a union's members, in the union's order.
template <typename U>
std::vector<std::string_view> genres_des_membres() {
  // The length comes from the union itself: the 22 members of Bloc give the indices 0 to 21. A
  // member added to a union shows up here by itself, and the ordered lists below fail until they
  // name it.
  return genres_des_membres<U>(std::make_index_sequence<std::variant_size_v<U>>{});
}

// Builds by position instead of by type, so entry i of the vector holds alternative i. The member
// is built from no arguments, so a new block type must stay default-constructible for this file to
// compile.
template <std::size_t... I>
std::vector<Bloc> un_bloc_de_chaque_genre(std::index_sequence<I...>) {
  return {Bloc(std::in_place_index<I>)...};
}
std::vector<Bloc> un_bloc_de_chaque_genre() {
  return un_bloc_de_chaque_genre(std::make_index_sequence<std::variant_size_v<Bloc>>{});
}

// --- Unions and kinds --------------------------------------------------------

TEST(UnionsDeBlocs, gardent_l_ordre_de_leurs_membres) {
  EXPECT_THAT(genres_des_membres<Bloc>(),
              ElementsAre("heading", "paragraph", "list", "table", "callout", "quote", "image", "fields",
                          "synthesis", "key_figures", "chart", "gantt", "diagram", "drawing", "timeline",
                          "columns", "letter_head", "signatures", "page_break", "spacer", "cell", "grid_end"));
  EXPECT_THAT(genres_des_membres<Dessinee>(), ElementsAre("chart", "gantt", "timeline"));
  EXPECT_THAT(genres_des_membres<Figure>(),
              ElementsAre("image", "chart", "gantt", "diagram", "drawing", "timeline"));
}

TEST(UnionsDeBlocs, genres_sont_les_huit_premiers_genres_de_bloc) {
  const auto tous = genres_des_membres<Bloc>();
  // The slice runs from heading to fields. Inserting a member of Bloc before the ninth place
  // changes it and has to go with a change to GENRES.
  EXPECT_THAT(orvalin::documents::GENRES, ElementsAreArray(tous.begin(), tous.begin() + 8));
}

TEST(UnionsDeBlocs, chaque_bloc_donne_son_propre_genre) {
  const auto attendus = genres_des_membres<Bloc>();
  const auto blocs = un_bloc_de_chaque_genre();
  std::set<std::string_view> distincts;
  for (std::size_t i = 0; i < blocs.size(); ++i) {
    EXPECT_EQ(genre_de(blocs[i]), attendus[i]) << "membre " << i;
    distincts.insert(genre_de(blocs[i]));
  }
  // A set drops repeats: if two members shared a word, it would hold 21 entries for 22 blocks.
  EXPECT_EQ(distincts.size(), blocs.size());
}

TEST(UnionsDeBlocs, reconnait_les_figures_et_les_figures_dessinees) {
  std::vector<std::string_view> figures;
  std::vector<std::string_view> dessinees;
  for (const auto& bloc : un_bloc_de_chaque_genre()) {
    if (appartient_a<Figure>(bloc)) figures.push_back(genre_de(bloc));
    if (appartient_a<Dessinee>(bloc)) dessinees.push_back(genre_de(bloc));
    // The membership test and the conversion must agree on the same block: a paragraph, for
    // instance, gives false and an empty optional.
    EXPECT_EQ(comme<Figure>(bloc).has_value(), appartient_a<Figure>(bloc)) << genre_de(bloc);
  }
  EXPECT_THAT(figures, ElementsAre("image", "chart", "gantt", "diagram", "drawing", "timeline"));
  EXPECT_THAT(dessinees, ElementsAre("chart", "gantt", "timeline"));
}

TEST(UnionsDeBlocs, une_figure_tiree_d_un_bloc_garde_ses_valeurs) {
  const Bloc bloc = Frise{.evenements = {{"1958", "Fondation"}, {"2024", "Reprise"}}, .legende = "Deux dates"};
  const auto dessinee = comme<Dessinee>(bloc);
  ASSERT_TRUE(dessinee.has_value());
  ASSERT_TRUE(std::holds_alternative<Frise>(*dessinee));
  // Comparing with the block after the conversion shows that the events and the caption came
  // through and that the source still holds them.
  EXPECT_EQ(std::get<Frise>(*dessinee), std::get<Frise>(bloc));
  EXPECT_FALSE(comme<Dessinee>(Bloc(Image{.chemin = "/tmp/a.png"})).has_value());
}

// --- Defaults ------------------------------------------------------------------

TEST(Enregistrements, prennent_leurs_valeurs_par_defaut) {
  const SourceCitee source{.fichier = "/dossier/ccap.pdf", .extrait = "délai de 6 mois"};
  EXPECT_FALSE(source.page.has_value());

  // A field not named in a designated initializer takes its member's default, so niveau is 1 here
  // because Titre says so.
  const Titre titre{.texte = "Moyens"};
  EXPECT_EQ(titre.niveau, 1);
  EXPECT_TRUE(titre.sources.empty());
  EXPECT_TRUE(titre.exigences.empty());
  EXPECT_EQ(titre.rappel, "");

  EXPECT_FALSE(Liste{.elements = {"a"}}.numerotee);

  const Tableau tableau{.colonnes = {"Lot"}, .lignes = {{"1"}}};
  EXPECT_TRUE(tableau.totaux.empty());
  // The joined string is empty only when all three parts are, so one check covers three fields.
  EXPECT_EQ(tableau.titre + tableau.source + tableau.note, "");

  const Encadre encadre{.texte = "À retenir"};
  EXPECT_EQ(encadre.style, "");
  EXPECT_EQ(encadre.role, "");

  const Image image{.chemin = "/photos/chantier.jpg"};
  EXPECT_EQ(image.position, "auto");
  EXPECT_TRUE(image.legende_visible);
  EXPECT_EQ(image.alignement, "center");
  EXPECT_FALSE(image.largeur_cm.has_value());
  EXPECT_FALSE(image.ancre.has_value());
  EXPECT_TRUE(image.sources.empty());

  const Synthese synthese{.lignes = {{"Délai", "RC art. 4", "6 mois", ""}}};
  EXPECT_FALSE(synthese.consultation);
  EXPECT_EQ(synthese.titre, "");

  const ChiffresCles chiffres{.chiffres = {{"12", "chantiers"}}};
  EXPECT_TRUE(chiffres.comparaisons.empty());
  EXPECT_TRUE(chiffres.statuts.empty());

  const Graphique graphique{.style = "bar", .libelles = {"2024"}, .series = {{.nom = "CA", .valeurs = {1.0}}},
                            .legende = "Le chiffre d'affaires double"};
  EXPECT_EQ(graphique.series.front().role, "main");
  EXPECT_EQ(graphique.position, "auto");
  EXPECT_TRUE(graphique.legende_visible);
  EXPECT_EQ(graphique.largeur, "auto");
  EXPECT_EQ(graphique.annoter, "auto");
  EXPECT_TRUE(graphique.mises_en_avant.empty());
  EXPECT_EQ(graphique.unite + graphique.source + graphique.commentaire, "");

  // The task fills its first three fields in order, name, start and end; groupe comes later and
  // falls back to its default.
  const Gantt gantt{.taches = {{"Gros œuvre", 2025y / March / 3, 2025y / May / 30}}, .legende = "Planning"};
  EXPECT_EQ(gantt.taches.front().groupe, "");
  EXPECT_EQ(gantt.position, "auto");
  EXPECT_TRUE(gantt.legende_visible);

  const Schema schema{.nature = "flow", .noeuds = {{"a", "Étude"}, {"b", "Travaux"}}, .liens = {{"a", "b"}},
                      .legende = "Le déroulé"};
  EXPECT_EQ(schema.liens.front().libelle, "");
  EXPECT_EQ(schema.mermaid + schema.source + schema.commentaire, "");
  EXPECT_EQ(schema.position, "auto");
  EXPECT_TRUE(schema.legende_visible);

  const Dessin dessin{.svg = "<svg viewBox='0 0 1 1'/>", .legende = "Le plan"};
  EXPECT_EQ(dessin.position, "auto");
  EXPECT_TRUE(dessin.legende_visible);

  const Frise frise{.evenements = {{"1958", "Fondation"}, {"2024", "Reprise"}}, .legende = "Histoire"};
  EXPECT_EQ(frise.position, "auto");
  EXPECT_TRUE(frise.legende_visible);

  const Cellule cellule{};
  EXPECT_EQ(cellule.titre + cellule.texte + cellule.valeur, "");
  EXPECT_TRUE(cellule.elements.empty());

  const TeteDeLettre tete{.expediteur = "SARL Martin", .destinataire = "Mairie"};
  EXPECT_EQ(tete.lieu_date, "");
  EXPECT_TRUE(tete.mentions.empty());
  EXPECT_EQ(Signatures{.signataires = {"P. Martin"}}.formule, "");

  EXPECT_TRUE(Case{}.parts.empty());
}

TEST(Enregistrements, une_composition_sans_bloc_a_une_suite_vide) {
  const orvalin::documents::Composition composition{.titre = "Mémoire technique"};
  EXPECT_TRUE(composition.blocs.empty());
}

TEST(Enregistrements, se_comparent_champ_par_champ) {
  const Composition a{.titre = "T", .blocs = {Titre{.texte = "Lots", .niveau = 2}, Case{.parts = {3.0, 2.0}}}};
  Composition b = a;
  EXPECT_EQ(a, b);
  // Changes the last element of a vector inside the second block, so equality has to go down
  // through the composition, the variant and the vector to see 2.0 against 2.5.
  std::get<Case>(b.blocs[1]).parts.back() = 2.5;
  EXPECT_NE(a, b);
  // Back to an equal copy first; the earlier difference would otherwise remain and the next check
  // would prove nothing about niveau.
  b = a;
  std::get<Titre>(b.blocs[0]).niveau = 1;
  EXPECT_NE(a, b);
}

// --- Copied section numbers -------------------------------------------------------

struct CasDeNumero {
  std::string texte;
  std::string attendu;
};

// GoogleTest finds this printer by argument-dependent lookup, so it must stay in the namespace of
// the type. The quotes make leading blanks and an empty text visible in a failure.
void PrintTo(const CasDeNumero& cas, std::ostream* sortie) { *sortie << '"' << cas.texte << '"'; }

class NumeroDeSection : public ::testing::TestWithParam<CasDeNumero> {};

// One call removes one number: 1. II) Faits becomes II) Faits, even though what is left starts
// with another number.
TEST_P(NumeroDeSection, est_retire_une_fois_quand_c_en_est_un) {
  EXPECT_EQ(sans_numero_de_section(GetParam().texte), GetParam().attendu);
}

// Arabic numbers take one or two digits per level and their closing mark is optional: 1 Faits
// loses its number, 123. Trop and 1.234 Trop do not. Roman ones need capitals and a period or
// bracket, so VI Sans point stays. A digit after the blanks, however many blanks there are, keeps
// quantities such as 12 345 m². Digits of other scripts count on both sides, as the two rows with
// an Arabic-Indic three show.
INSTANTIATE_TEST_SUITE_P(
    Titres, NumeroDeSection,
    ::testing::Values(
        // Removed.
        CasDeNumero{"1. Faits", "Faits"}, CasDeNumero{"1 Faits", "Faits"},
        CasDeNumero{"1.2 Planning", "Planning"}, CasDeNumero{"1.2.3. Détail", "Détail"},
        CasDeNumero{"12.10 Lots", "Lots"}, CasDeNumero{"3) Délais", "Délais"},
        CasDeNumero{"III) Moyens", "Moyens"}, CasDeNumero{"IV. Budget", "Budget"},
        CasDeNumero{"XXIV) Annexes", "Annexes"}, CasDeNumero{"  2.\tLots", "Lots"},
        CasDeNumero{"1.\u00a0Faits", "Faits"}, CasDeNumero{"1. II) Faits", "II) Faits"},
        CasDeNumero{"2. « Citation »", "« Citation »"}, CasDeNumero{"\u0663. Faits", "Faits"},
        // Kept: not a section number, or not followed by white space and a non-digit.
        CasDeNumero{"2024 en chiffres", "2024 en chiffres"},
        CasDeNumero{"12 345 m² livrés", "12 345 m² livrés"}, CasDeNumero{"1.  2 lots", "1.  2 lots"},
        CasDeNumero{"1. \u0663 lots", "1. \u0663 lots"}, CasDeNumero{"123. Trop", "123. Trop"},
        CasDeNumero{"1.234 Trop", "1.234 Trop"}, CasDeNumero{"XXXXI. Trop", "XXXXI. Trop"},
        CasDeNumero{"iv. Minuscules", "iv. Minuscules"}, CasDeNumero{"VI Sans point", "VI Sans point"},
        CasDeNumero{"1)Collé", "1)Collé"}, CasDeNumero{"1.2.3", "1.2.3"}, CasDeNumero{"1. ", "1. "},
        CasDeNumero{"Chapitre 1. Faits", "Chapitre 1. Faits"}, CasDeNumero{"", ""}));

TEST(SansNumeroRecopie, ne_touche_qu_au_texte_des_titres_et_laisse_l_original) {
  const Titre chapitre{.texte = "1. Faits",
                       .niveau = 1,
                       .sources = {{.fichier = "/d/rc.pdf", .extrait = "les faits", .page = 3}},
                       .exigences = {"E01"},
                       .rappel = "Exposez les faits"};
  // The composition title, the paragraph and the list items start with numbers too and must come
  // back unchanged, as must the heading that starts with a year.
  const Composition stockee{.titre = "2. Rapport",
                            .blocs = {chapitre, Paragraphe{.texte = "1. Premier point"},
                                      Titre{.texte = "2024 en chiffres", .niveau = 2},
                                      Liste{.elements = {"1. un", "2. deux"}, .numerotee = true},
                                      Titre{.texte = "III) Moyens", .niveau = 3}}};

  const auto rendue = sans_numero_recopie(stockee);

  // Starts from a full copy and changes the text alone, so the comparison also proves that level,
  // sources, requirements and reminder survive.
  Titre attendu = chapitre;
  attendu.texte = "Faits";
  const Composition attendue{.titre = "2. Rapport",
                             .blocs = {attendu, stockee.blocs[1], stockee.blocs[2], stockee.blocs[3],
                                       Titre{.texte = "Moyens", .niveau = 3}}};
  EXPECT_EQ(rendue, attendue);
  EXPECT_EQ(std::get<Titre>(stockee.blocs[0]).texte, "1. Faits");
}

// --- Displayed source lines ------------------------------------------------------------

struct CasDeSource {
  std::string source;
  std::string attendu;
};

void PrintTo(const CasDeSource& cas, std::ostream* sortie) { *sortie << '"' << cas.source << '"'; }

class SourceLisible : public ::testing::TestWithParam<CasDeSource> {};

TEST_P(SourceLisible, ne_montre_aucun_nom_de_fichier) {
  EXPECT_EQ(source_lisible(GetParam().source), GetParam().attendu);
}

// The line is cut at semicolons, the parts are trimmed, those that are empty or name a file are
// dropped, and the rest is joined with a blank on both sides of the semicolon. Extensions match in
// either case, so bilan.PDF goes. Nothing may run on after the extension, so photo.jpegx stays.
INSTANTIATE_TEST_SUITE_P(
    Sources, SourceLisible,
    ::testing::Values(
        CasDeSource{"Comptes 2023 ; bilan.PDF ; rapport annuel, p. 12", "Comptes 2023 ; rapport annuel, p. 12"},
        CasDeSource{"bilan.pdf;annexe.xlsx ; photo.JPEG", ""}, CasDeSource{"", ""}, CasDeSource{" ; ;; ", ""},
        CasDeSource{"  OFGL, comptes 2018-2025 ;ROD, p. 24  ", "OFGL, comptes 2018-2025 ; ROD, p. 24"},
        // A part that only mentions a file goes whole.
        CasDeSource{"Rapport (rapport_2023.docx), p. 4 ; INSEE", "INSEE"},
        CasDeSource{"https://exemple.fr/tarifs.html ; Devis", "Devis"},
        CasDeSource{"données.csv ; notes.md, ; CCTP.Odt", ""},
        // Kept: no listed extension ending at a word boundary, or no name before the period.
        CasDeSource{"Note.pdf2 ; www.exemple.fr ; archive.tar.gz", "Note.pdf2 ; www.exemple.fr ; archive.tar.gz"},
        CasDeSource{"photo.jpegx ; Voir .pdf", "photo.jpegx ; Voir .pdf"},
        // Unicode white space is trimmed as any other.
        CasDeSource{"Plan\u00a0;\u2003CCTP, art. 3\u202f", "Plan ; CCTP, art. 3"}));

TEST(SansBlancsAutour, retire_les_blancs_que_python_voit_et_garde_les_autres) {
  // Blanks inside the text stay: the trim stops at x on the left and at y on the right. The
  // leading run mixes ASCII blanks, control separators and multi-byte characters, so the trim has
  // to work on code points, not bytes.
  EXPECT_EQ(sans_blancs_autour(" \t\n\v\f\r\x1c\x1f\u0085\u00a0\u2028\u3000 x y \u2009"), "x y");
  // Zero-width space and word joiner are not white space.
  EXPECT_EQ(sans_blancs_autour("\u200bx\u2060"), "\u200bx\u2060");
  EXPECT_EQ(sans_blancs_autour(" \u00a0 "), "");
}

}  // namespace
