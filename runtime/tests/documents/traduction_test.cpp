/*
 * Checks the translation between the JSON an agent writes and the typed records of a document, in
 * both directions. The first groups read hand-written JSON through composition_depuis or
 * bloc_depuis and compare the records, or the sentence of a refusal, while VersDict compares the
 * exact text made from records by composition_vers_dict. The last part closes the loop: Generateur
 * draws valid compositions from a seed, and AllerRetour reads each one, writes it back as stored
 * text, reads that again and expects equal records. One exception is allowed there, key figures
 * whose comparisons are all blank.
 */
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commun/commun.hpp"
#include "documents/domain/traduction.hpp"

namespace {

using namespace std::chrono;
using namespace orvalin::documents::domain;
using orvalin::commun::ecrire_json;
using orvalin::commun::FormeJson;
using orvalin::commun::Json;
using ::testing::StartsWith;

// The records as the agent would read them back, for failure messages.
std::string en_clair(const Composition& composition) {
  // Goes through the way back, so a letter head or signatures show only as {} in a failure
  // message.
  return ecrire_json(composition_vers_dict(composition), FormeJson::lisible());
}

// The way back takes whole compositions, hence the wrapping of a lone block in an untitled one.
std::string en_clair(const Bloc& bloc) { return en_clair(Composition{"", {bloc}}); }

std::string en_clair(const std::vector<Bloc>& blocs) { return en_clair(Composition{"", blocs}); }

Json composition_de(std::vector<Json> blocs) { return Json{{"title", "Rapport"}, {"blocks", std::move(blocs)}}; }

Json paragraphe(std::string texte) { return Json{{"type", "paragraph"}, {"text", std::move(texte)}}; }

// The records of a composition the agent wrote; fails the test when refused.
std::vector<Bloc> records(std::vector<Json> blocs) {
  // On refusal the failure is recorded and an empty list returned, so the caller's comparison
  // fails in turn instead of reading a result that does not exist.
  auto lue = composition_depuis(composition_de(std::move(blocs)));
  EXPECT_TRUE(lue.ok()) << lue.erreur().texte;
  return lue.ok() ? lue->blocs : std::vector<Bloc>{};
}

// The one record of a block the agent wrote.
template <typename T>
T record(Json bloc) {
  // Fails the test both when the block is refused and when it is read as another kind. A default T
  // is then returned so that the remaining checks still run; T needs a default constructor and a
  // static `genre`.
  auto lu = bloc_depuis(bloc);
  EXPECT_TRUE(lu.ok()) << lu.erreur().texte;
  if (!lu.ok() || !std::holds_alternative<T>(*lu)) {
    ADD_FAILURE() << "attendu : un " << T::genre;
    return T{};
  }
  return std::get<T>(*lu);
}

// The way back of one record, in the line form.
std::string ligne(const Bloc& bloc) {
  // Takes the only block back out of an untitled composition, so the expected lines need no title
  // or list around them.
  return ecrire_json(composition_vers_dict(Composition{"", {bloc}})["blocks"][0], FormeJson::lisible());
}

// A block or a composition as the agent writes it.
Json j(std::string_view texte) { return Json::parse(texte); }

// --- Grids ---------------------------------------------------------------------

TEST(GrilleImbriquee, devient_une_suite_plate_de_marques_et_de_blocs) {
  // The words "chart" and "table" inside the grid below only hold the places; the two assignments
  // after it put these blocks there, which lets the expected records be built from the same JSON.
  const auto graphique = j(R"({"type": "chart", "labels": ["2024", "2025"],
      "series": [{"name": "CA", "values": [10, 12.5]}], "caption": "Le chiffre d'affaires progresse"})");
  const auto tableau = j(R"({"type": "table", "columns": ["Lot"], "rows": [["Gros œuvre"]]})");
  auto grille = j(R"({"type": "grid", "rows": [
      {"ratios": [3, 2], "cells": [[{"type": "paragraph", "text": "gauche"}], ["chart", {"type": "paragraph", "text": "droite"}]]},
      {"ratios": [1], "cells": [["table"]]}]})");
  grille["rows"][0]["cells"][1][0] = graphique;
  grille["rows"][1]["cells"][0][0] = tableau;
  const auto blocs = records({grille});

  // Only the first cell of a row carries ratios, and that is what marks the start of a row; the
  // following cells are bare. One end closes the whole grid, not one per row, so these two rows
  // give eight records.
  const std::vector<Bloc> attendus{
      Case{{3.0, 2.0}}, Paragraphe{"gauche"},     Case{},       record<Graphique>(graphique), Paragraphe{"droite"},
      Case{{1.0}},      record<Tableau>(tableau), FinDeGrille{}};
  EXPECT_TRUE(blocs == attendus) << en_clair(blocs);

  const auto une_case = records(
      {j(R"({"type": "grid", "rows": [{"ratios": [1], "cells": [[{"type": "paragraph", "text": "seul"}]]}]})")});
  EXPECT_TRUE(une_case == (std::vector<Bloc>{Case{{1.0}}, Paragraphe{"seul"}, FinDeGrille{}})) << en_clair(une_case);
}

TEST(GrilleAPlat, ses_marques_deviennent_des_cases_et_une_fin) {
  // Already in the flat form: one record per block, in the same order. The ratio 1 written as an
  // integer is stored as 1.0.
  const auto blocs = records({j(R"({"type": "cell", "ratios": [1, 2.5]})"), paragraphe("a"), j(R"({"type": "cell"})"),
                              paragraphe("b"), j(R"({"type": "grid_end"})")});
  EXPECT_TRUE(blocs == (std::vector<Bloc>{Case{{1.0, 2.5}}, Paragraphe{"a"}, Case{}, Paragraphe{"b"}, FinDeGrille{}}))
      << en_clair(blocs);
}
struct CasDeGrille {
  // Becomes part of the test's name, so it is limited to ASCII letters, digits and underscores.
  std::string nom;
  std::vector<Bloc> blocs;
  std::string erreur;  // empty: well formed
};

// Without it GoogleTest would print the parameter as raw bytes.
void PrintTo(const CasDeGrille& cas, std::ostream* sortie) { *sortie << cas.nom; }

class GrillesBienFormees : public ::testing::TestWithParam<CasDeGrille> {};

TEST_P(GrillesBienFormees, nomme_la_premiere_faute_par_sa_position) {
  const auto verdict = grilles_bien_formees(GetParam().blocs);
  if (GetParam().erreur.empty()) {
    EXPECT_TRUE(verdict.ok()) << verdict.erreur().texte;
  } else {
    // Stops here on a success, since there would be no error to compare on the next line.
    ASSERT_FALSE(verdict.ok());
    EXPECT_EQ(verdict.erreur().texte, GetParam().erreur);
  }
}

const Paragraphe P{"p"};

// Positions count from 0 over the flat list of records, and the check stops at the first fault. A
// row is measured when the next row or the end arrives, so a wrong count is reported at that later
// block. An end that closes nothing quotes the ratios of the last row read: 2 at block 10, 0 at
// the head of a document. A grid left open has no position, as it is known only once the list is
// over. A cell may be empty, as the second grid of the second case shows.
INSTANTIATE_TEST_SUITE_P(
    Suites, GrillesBienFormees,
    ::testing::Values(
        CasDeGrille{"sans_grille", {Titre{"t"}, P, TeteDeLettre{}, Signatures{}}, ""},
        CasDeGrille{"deux_rangees_puis_deux_grilles",
                    {Case{{1, 1}}, P, Case{}, Liste{}, Case{{1}}, Tableau{}, FinDeGrille{}, Titre{"t"}, Case{{2}},
                     FinDeGrille{}},
                    ""},
        CasDeGrille{"chaque_genre_de_case",
                    {Case{{1}}, P, Liste{}, Tableau{}, Encadre{}, Citation{}, Image{}, ChiffresCles{}, Graphique{},
                     Frise{}, Colonnes{}, FinDeGrille{}},
                    ""},
        CasDeGrille{"rangee_a_une_case_pour_deux_ratios",
                    {Case{{1, 1}}, P, FinDeGrille{}},
                    "bloc 2 : fin de grille (grid_end) sans ses 2 cases"},
        CasDeGrille{"case_sans_ratios_en_tete",
                    {Case{}, P},
                    "bloc 0 : une case (cell) hors d'une grille ; la première a ses ratios"},
        CasDeGrille{"case_sans_ratios_apres_une_grille_fermee",
                    {Case{{1}}, FinDeGrille{}, Case{}},
                    "bloc 2 : une case (cell) hors d'une grille ; la première a ses ratios"},
        CasDeGrille{"titre_dans_une_case",
                    {Case{{1}}, Titre{"t"}, FinDeGrille{}},
                    "bloc 1 : un heading ne se pose pas dans une case de grille"},
        CasDeGrille{"tete_de_lettre_dans_une_case",
                    {P, Case{{1, 1}}, P, Case{}, TeteDeLettre{}},
                    "bloc 4 : un letter_head ne se pose pas dans une case de grille"},
        CasDeGrille{"fin_en_tete", {FinDeGrille{}, P}, "bloc 0 : fin de grille (grid_end) sans ses 0 cases"},
        CasDeGrille{"seconde_fin_apres_une_grille_fermee",
                    {Case{{1, 2, 1}}, P, Case{}, P, Case{}, P, Case{{1, 2}}, P, Case{}, FinDeGrille{}, FinDeGrille{}},
                    "bloc 10 : fin de grille (grid_end) sans ses 2 cases"},
        CasDeGrille{"grille_sans_fin", {Case{{2, 1}}, P, Case{}, Liste{}}, "une grille sans sa fin (grid_end)"},
        CasDeGrille{"rangee_courte_avant_la_suivante",
                    {Case{{1, 1}}, P, Case{{1}}, P, FinDeGrille{}},
                    "bloc 2 : la rangée précédente a 1 cases pour 2 ratios"},
        CasDeGrille{"rangee_longue_avant_la_suivante",
                    {Case{{1}}, P, Case{}, P, Case{{1}}, FinDeGrille{}},
                    "bloc 4 : la rangée précédente a 2 cases pour 1 ratios"}),
    [](const auto& cas) { return cas.param.nom; });

TEST(GrilleAPlat, est_verifiee_sur_la_suite_traduite) {
  // The nested grid gives four records: the stray end is the fifth.
  const auto lue = composition_depuis(j(R"({"title": "Plan", "blocks": [
      {"type": "heading", "text": "Plan"},
      {"type": "grid", "rows": [{"ratios": [1], "cells": [[{"type": "paragraph", "text": "a"}]]}]},
      {"type": "grid_end"}]})"));
  // Positions are those of the records and not of the JSON blocks: heading 0, cell 1, paragraph 2,
  // the grid's own end 3, stray end 4. In the JSON, that stray end is block 2.
  ASSERT_FALSE(lue.ok());
  EXPECT_EQ(lue.erreur().texte, "bloc 4 : fin de grille (grid_end) sans ses 1 cases");

  const auto titre_dans_la_grille = composition_depuis(j(R"({"title": "Plan", "blocks": [
      {"type": "cell", "ratios": [1]}, {"type": "heading", "text": "Plan"}, {"type": "grid_end"}]})"));
  // A grid written flat goes through the same check, with the same sentence as when the records
  // are built by hand.
  ASSERT_FALSE(titre_dans_la_grille.ok());
  EXPECT_EQ(titre_dans_la_grille.erreur().texte, "bloc 1 : un heading ne se pose pas dans une case de grille");
}

// --- One block ------------------------------------------------------------------

TEST(BlocDepuis, refuse_une_grille_et_rend_une_marque_seule) {
  // A nested grid becomes several records, here three, while this function returns just one.
  const auto grille =
      bloc_depuis(j(R"({"type": "grid", "rows": [{"ratios": [1], "cells": [[{"type": "paragraph", "text": "a"}]]}]})"));
  ASSERT_FALSE(grille.ok());
  EXPECT_EQ(grille.erreur().texte, "une grille se remplace par la source (edit), pas par un seul bloc");

  // A lone marker is no grid to check.
  const auto case_seule = bloc_depuis(j(R"({"type": "cell"})"));
  ASSERT_TRUE(case_seule.ok()) << case_seule.erreur().texte;
  EXPECT_TRUE(*case_seule == Bloc(Case{}));
  const auto fin_seule = bloc_depuis(j(R"({"type": "grid_end"})"));
  ASSERT_TRUE(fin_seule.ok()) << fin_seule.erreur().texte;
  EXPECT_TRUE(*fin_seule == Bloc(FinDeGrille{}));
}

TEST(BlocDepuis, situe_ses_fautes_dans_une_composition_d_un_bloc) {
  const auto colore = bloc_depuis(j(R"({"type": "paragraph", "text": "a", "color": "red"})"));
  ASSERT_FALSE(colore.ok());
  // The path says blocks.0 although no composition was written: a lone block is checked as the
  // only one of a composition. Only the start of the sentence is compared, leaving the wording
  // after the path free to change.
  EXPECT_THAT(colore.erreur().texte, StartsWith("blocks.0.color : "));
}

TEST(CompositionDepuis, refuse_avant_de_rien_construire) {
  // The first block is fine, the second has a key its kind does not list.
  const auto lue =
      composition_depuis(composition_de({paragraphe("a"), j(R"({"type": "paragraph", "text": "b", "color": "red"})")}));
  // One faulty block refuses the whole composition: the caller gets no partial list with the sound
  // first block.
  ASSERT_FALSE(lue.ok());
  EXPECT_THAT(lue.erreur().texte, StartsWith("blocks.1.color : "));

  // What the way back writes for a letter head has no kind to read.
  const auto sans_genre = composition_depuis(composition_de({Json::object()}));
  ASSERT_FALSE(sans_genre.ok());
  EXPECT_THAT(sans_genre.erreur().texte, StartsWith("blocks.0.type : "));
}

// --- Fields ---------------------------------------------------------------------

TEST(Traduction, garde_le_titre_tel_qu_ecrit_et_ses_sources) {
  // Spaces around the title and the paragraph are kept as written. The second source leaves its
  // page out, which reads as no page and is not an error.
  const auto lue = composition_depuis(j(R"({"title": "  Mémoire technique ", "blocks": [
      {"type": "paragraph", "text": " Le chantier dure 12 semaines. ", "sources": [
        {"file": "/docs/ccap.pdf", "quote": "12 semaines", "page": 4},
        {"file": "https://exemple.fr/page", "quote": "durée"}]}]})"));
  ASSERT_TRUE(lue.ok()) << lue.erreur().texte;
  EXPECT_EQ(lue->titre, "  Mémoire technique ");
  const Paragraphe attendu{
      " Le chantier dure 12 semaines. ",
      {SourceCitee{"/docs/ccap.pdf", "12 semaines", 4}, SourceCitee{"https://exemple.fr/page", "durée", std::nullopt}}};
  ASSERT_EQ(lue->blocs.size(), 1u);
  EXPECT_TRUE(lue->blocs[0] == Bloc(attendu)) << en_clair(lue->blocs[0]);
}

TEST(Traduction, rogne_les_champs_que_le_lecteur_voit_seuls) {
  // The reminder loses its outer blanks, including the no-break space and the em space, which a
  // trim limited to ASCII would leave. The heading's text keeps its own, and a level given is
  // stored as it is.
  const auto titre = record<Titre>(j(R"({"type": "heading", "text": " 2. Planning ", "level": 2,
      "requirements": ["E01", "E04"], "reminder": " \t\u00a0Le délai d'exécution\n\u2003"})"));
  EXPECT_TRUE(titre == (Titre{" 2. Planning ", 2, {}, {"E01", "E04"}, "Le délai d'exécution"})) << en_clair(titre);

  // Caption and note are trimmed, and the displayed source also loses the part that names a file.
  // The total row is an index from 0: 1 means the « Total » row.
  const auto tableau = record<Tableau>(j(R"({"type": "table", "columns": ["Lot", "Montant"],
      "rows": [["A", "1"], ["Total", "1"]], "caption": "  Devis  ", "source": " Comptes 2023 ; devis.xlsx ",
      "total_rows": [1], "note": "\nHT\n"})"));
  EXPECT_EQ(tableau.titre, "Devis");
  EXPECT_EQ(tableau.source, "Comptes 2023");
  EXPECT_EQ(tableau.note, "HT");
  EXPECT_EQ(tableau.totaux, std::vector<std::int64_t>{1});

  // Of the three padded fields only the style is trimmed; text and title keep their spaces.
  const auto encadre = record<Encadre>(j(R"({"type": "callout", "text": " a ", "title": " b ", "style": " Vert "})"));
  EXPECT_TRUE(encadre == (Encadre{" a ", " b ", {}, "Vert", ""})) << en_clair(encadre);

  // The outer blanks of the drawing code go, but the indentation of its second line stays. The
  // caption is kept as written, a blank comment becomes empty, and a source that is only a file
  // name leaves nothing. The kind, not given, is "flow".
  const auto schema = record<Schema>(j(R"({"type": "diagram", "mermaid": "\n flowchart LR\n  A-->B \n",
      "caption": " Le flux ", "comment": "  ", "source": "schema.png"})"));
  EXPECT_EQ(schema.mermaid, "flowchart LR\n  A-->B");
  EXPECT_EQ(schema.legende, " Le flux ");
  EXPECT_EQ(schema.commentaire, "");
  EXPECT_EQ(schema.source, "");
  EXPECT_EQ(schema.nature, "flow");

  const auto dessin = record<Dessin>(j(R"({"type": "drawing", "svg": "\n<svg viewBox=\"0 0 1 1\"/>\n",
      "caption": "Coupe", "comment": " À lire de gauche à droite. "})"));
  EXPECT_EQ(dessin.svg, "<svg viewBox=\"0 0 1 1\"/>");
  EXPECT_EQ(dessin.commentaire, "À lire de gauche à droite.");

  // Both fields of an event are trimmed, tab included.
  const auto frise = record<Frise>(j(R"({"type": "timeline", "events": [{"date": " 1958 ", "label": " Fondation\t"},
      {"date": "2024", "label": "Extension"}], "caption": "Repères"})"));
  EXPECT_TRUE(frise.evenements == (std::vector<Evenement>{{"1958", "Fondation"}, {"2024", "Extension"}}));

  // Title, text and value of a cell are trimmed, and a blank value becomes empty. The entries of a
  // list are not touched: " a " keeps its spaces.
  const auto colonnes = record<Colonnes>(j(R"({"type": "columns", "cells": [
      {"title": " Délai ", "value": " 12 sem. "}, {"text": " Une équipe dédiée. ", "value": "  "},
      {"items": [" a ", "b"]}]})"));
  EXPECT_TRUE(colonnes.cellules ==
              (std::vector<Cellule>{
                  {"Délai", "", {}, "12 sem."}, {"", "Une équipe dédiée.", {}, ""}, {"", "", {" a ", "b"}, ""}}))
      << en_clair(colonnes);

  // The same split as for a diagram: the caption stays as written and the comment is trimmed.
  const auto graphique = record<Graphique>(j(R"({"type": "chart", "labels": ["a"],
      "series": [{"name": "s", "values": [1]}], "caption": " Un constat ", "comment": " Une réserve. "})"));
  EXPECT_EQ(graphique.legende, " Un constat ");
  EXPECT_EQ(graphique.commentaire, "Une réserve.");
}

TEST(Traduction, nettoie_la_source_affichee_sans_jamais_montrer_un_fichier) {
  struct Cas {
    std::string source;
    std::string affichee;
  };
  // The source is cut at the semicolons, parts naming a file are dropped, and the rest is trimmed
  // and joined again with " ; ". So " OFGL, comptes 2018-2025 ;  ROD, p. 24 " keeps both parts
  // with even spacing, and the dot of « p. 24 » is not taken for a file extension.
  for (const auto& [source, affichee] :
       {Cas{"Comptes 2023 ; devis.xlsx", "Comptes 2023"}, Cas{"annexe.pdf", ""},
        Cas{" OFGL, comptes 2018-2025 ;  ROD, p. 24 ", "OFGL, comptes 2018-2025 ; ROD, p. 24"}, Cas{"", ""}}) {
    auto tableau = j(R"({"type": "table", "columns": ["a"], "rows": []})");
    auto graphique =
        j(R"({"type": "chart", "labels": ["a"], "series": [{"name": "s", "values": [1]}], "caption": "Constat"})");
    auto image = j(R"({"type": "image", "path": "/a.png"})");
    auto frise = j(
        R"({"type": "timeline", "events": [{"date": "1", "label": "a"}, {"date": "2", "label": "b"}], "caption": "Repères"})");
    auto gantt = j(
        R"({"type": "gantt", "tasks": [{"name": "a", "start": "2025-01-01", "end": "2025-01-02"}], "caption": "Planning"})");
    auto schema = j(R"({"type": "diagram", "mermaid": "flowchart LR", "caption": "Flux"})");
    auto dessin = j(R"({"type": "drawing", "svg": "<svg/>", "caption": "Coupe"})");
    // The same text is given to seven kinds of block, so a kind whose reader skipped the cleaning
    // would fail alone, and the message says for which source.
    for (auto* bloc : {&tableau, &graphique, &image, &frise, &gantt, &schema, &dessin}) (*bloc)["source"] = source;
    EXPECT_EQ(record<Tableau>(tableau).source, affichee) << source;
    EXPECT_EQ(record<Graphique>(graphique).source, affichee) << source;
    EXPECT_EQ(record<Image>(image).source, affichee) << source;
    EXPECT_EQ(record<Frise>(frise).source, affichee) << source;
    EXPECT_EQ(record<Gantt>(gantt).source, affichee) << source;
    EXPECT_EQ(record<Schema>(schema).source, affichee) << source;
    EXPECT_EQ(record<Dessin>(dessin).source, affichee) << source;
  }
}

TEST(Traduction, lit_les_images_les_encadres_les_plannings_et_les_schemas) {
  // Gives the optional fields values other than their defaults. The integers 8 and 2 must read as
  // reals.
  const auto image = record<Image>(j(R"({"type": "image", "path": "/photos/facade.jpg", "caption": "La façade",
      "position": "left", "show_caption": false, "width_cm": 8, "align": "right",
      "anchor": {"x_cm": 1.5, "y_cm": 2, "width_cm": 4.25}})"));
  EXPECT_TRUE(image.sources.empty());
  EXPECT_EQ(image.position, "left");
  EXPECT_FALSE(image.legende_visible);
  EXPECT_EQ(image.largeur_cm, 8.0);
  EXPECT_EQ(image.alignement, "right");
  // The three named keys end up in an array whose order is x, y, width; swapping two of them would
  // still compile.
  EXPECT_EQ(image.ancre, (std::array<double, 3>{1.5, 2.0, 4.25}));
  // With only its path, an image equals a record built from the path alone, so the defaults of the
  // reader and those of the type agree.
  EXPECT_TRUE(record<Image>(j(R"({"type": "image", "path": "/photos/facade.jpg"})")) == (Image{"/photos/facade.jpg"}));

  // "key" is the default role and is stored as an empty text, the same as when no role is written;
  // another role is stored by its name.
  EXPECT_EQ(record<Encadre>(j(R"({"type": "callout", "text": "a", "role": "key"})")).role, "");
  EXPECT_EQ(record<Encadre>(j(R"({"type": "callout", "text": "a", "role": "attention"})")).role, "attention");

  // Covers a leap day (29 February 2024) and a task that starts and ends on the same day, which is
  // accepted. A task without a group gets an empty one.
  const auto gantt = record<Gantt>(j(R"({"type": "gantt", "tasks": [
      {"name": "Gros œuvre", "start": "2024-02-29", "end": "2024-03-15"},
      {"name": "Réception", "start": "2025-01-06", "end": "2025-01-06", "group": "Fin"}],
      "caption": "Le lancement tombe le 9 février"})"));
  EXPECT_TRUE(gantt.taches == (std::vector<Tache>{{"Gros œuvre", 2024y / February / 29, 2024y / March / 15, ""},
                                                  {"Réception", 2025y / January / 6, 2025y / January / 6, "Fin"}}))
      << en_clair(gantt);

  // A link without a label is accepted, and its label is stored empty.
  const auto schema = record<Schema>(j(R"({"type": "diagram", "kind": "org_chart",
      "nodes": [{"id": "dir", "label": "Direction"}, {"id": "ct", "label": "Chantier"}],
      "links": [{"from": "dir", "to": "ct"}], "caption": "L'équipe"})"));
  EXPECT_EQ(schema.nature, "org_chart");
  EXPECT_TRUE(schema.liens == (std::vector<Lien>{{"dir", "ct", ""}}));
}

// Comparisons and statuses are stored as lists parallel to the figures, or as empty lists when
// nothing is kept.
struct CasDeChiffres {
  std::string nom;
  std::vector<std::pair<std::string, std::string>> comparaisons_et_statuts;  // as written
  std::vector<std::string> comparaisons;                                     // as stored
  std::vector<std::string> statuts;
};

void PrintTo(const CasDeChiffres& cas, std::ostream* sortie) { *sortie << cas.nom; }

class ChiffresClesLus : public ::testing::TestWithParam<CasDeChiffres> {};

TEST_P(ChiffresClesLus, gardent_comparaisons_et_statuts_ensemble) {
  // Both keys are written for each figure, even when empty, so the cases test empty texts and not
  // absent keys.
  auto items = Json::array();
  for (const auto& [comparaison, statut] : GetParam().comparaisons_et_statuts)
    items.push_back(Json{{"value", "12"}, {"label", "mois"}, {"comparison", comparaison}, {"status", statut}});
  const auto chiffres = record<ChiffresCles>(Json{{"type", "key_figures"}, {"items", items}});
  EXPECT_EQ(chiffres.comparaisons, GetParam().comparaisons);
  EXPECT_EQ(chiffres.statuts, GetParam().statuts);
  EXPECT_EQ(chiffres.chiffres.size(), items.size());

  // Read back, a figure carries its comparison and status keys only when they were kept.
  const auto relus = composition_vers_dict(Composition{"", {chiffres}})["blocks"][0]["items"];
  // The keys go with the lists: if one figure has a comparison, all of them carry the key, with an
  // empty text where there is none.
  for (const auto& item : relus) {
    EXPECT_EQ(item.contains("comparison"), !GetParam().comparaisons.empty()) << item.dump();
    EXPECT_EQ(item.contains("status"), !GetParam().statuts.empty()) << item.dump();
  }
}

// Comparisons are kept, trimmed, as soon as one was written that is not an empty text, and a
// status survives only beside a comparison that is not blank. In the first case "alert" is dropped
// because its figure has no comparison, which leaves {"ok", ""}. With "  " and "" the list holds
// two empty texts and no status is left; written out and read again, that list would come back
// empty, which is the exception AllerRetour allows.
INSTANTIATE_TEST_SUITE_P(
    Cas, ChiffresClesLus,
    ::testing::Values(
        CasDeChiffres{"une_comparaison_deux_statuts", {{"+5 %", "ok"}, {"", "alert"}}, {"+5 %", ""}, {"ok", ""}},
        CasDeChiffres{"des_statuts_sans_comparaison", {{"", "ok"}, {"", "watch"}}, {}, {}},
        CasDeChiffres{"ni_l_un_ni_l_autre", {{"", ""}, {"", ""}}, {}, {}},
        CasDeChiffres{"comparaisons_rognees_sans_statut", {{" +5 % ", ""}, {"\t-2 pts", ""}}, {"+5 %", "-2 pts"}, {}},
        CasDeChiffres{"comparaisons_blanches", {{"  ", "ok"}, {"", "alert"}}, {"", ""}, {}},
        CasDeChiffres{"statut_a_cote_d_une_comparaison_blanche",
                      {{"  ", "ok"}, {"N-1 : 40", "watch"}, {"", ""}},
                      {"", "N-1 : 40", ""},
                      {"", "watch", ""}}),
    [](const auto& cas) { return cas.param.nom; });

// --- The way back ---------------------------------------------------------------

TEST(VersDict, ecrit_les_cles_dans_l_ordre_et_tait_les_defauts) {
  // Compares whole lines, so the order of keys, the spacing and the form of numbers count as much
  // as the values.
  struct Cas {
    Bloc bloc;
    std::string ligne;
  };
  // This record and the ones after it set the optional fields that are left out when they hold
  // their default. Next to the bare records in the table, they show which keys appear and where.
  Image image{"/a.png", "Façade"};
  image.position = "right";
  image.legende_visible = false;
  image.source = "Relevé 2024";
  image.largeur_cm = 8.0;
  image.alignement = "left";
  image.ancre = std::array<double, 3>{1.0, 2.5, 3.0};
  // The first series has the default role and is written without one; the second must carry
  // "reference".
  Graphique graphique{
      "line", {"T1", "T2"}, {Serie{"Réel", {3.0, 4.5}}, Serie{"Budget", {3.0, 4.0}, "reference"}}, "Hausse"};
  graphique.unite = "k€";
  graphique.position = "left";
  graphique.source = "Comptes";
  graphique.commentaire = "Hors taxes.";
  graphique.largeur = "half";
  graphique.mises_en_avant = {"T2"};
  graphique.annoter = "last";
  Schema schema{"flow", {Noeud{"A", "Début"}, Noeud{"B", "Fin"}}, {Lien{"A", "B", "oui"}}, "Le flux"};
  Gantt gantt{{Tache{"Pose", 2025y / March / 3, 2025y / April / 1, "Lot 1"}}, "Planning"};
  gantt.legende_visible = false;
  Frise frise{{Evenement{"1958", "Fondation"}, Evenement{"2024", "Extension"}}, "Repères"};
  frise.position = "full";
  Dessin dessin{"<svg/>", "Coupe"};
  dessin.commentaire = "Échelle 1/50.";
  // Some fields are written even when empty, such as sources, a callout's title or a chart's unit,
  // while others like source, position or note appear only when set. A citation without a page is
  // written with null. Letter heads and signatures have no written form and give {}, which
  // composition_depuis refuses.
  const std::vector<Cas> cas{
      {Titre{"Plan", 1}, R"({"type": "heading", "text": "Plan", "level": 1, "sources": []})"},
      {Titre{"Plan", 2, {SourceCitee{"/a.pdf", "x", std::nullopt}}, {"E01"}, "Le délai"},
       R"({"type": "heading", "text": "Plan", "level": 2, "sources": [{"file": "/a.pdf", "quote": "x", "page": null}], "requirements": ["E01"], "reminder": "Le délai"})"},
      {Paragraphe{"a", {SourceCitee{"/a.pdf", "x", 3}}},
       R"({"type": "paragraph", "text": "a", "sources": [{"file": "/a.pdf", "quote": "x", "page": 3}]})"},
      {Liste{{"a", "b"}}, R"({"type": "list", "items": ["a", "b"], "numbered": false, "sources": []})"},
      {Tableau{{"a"}, {{"1"}}}, R"({"type": "table", "columns": ["a"], "rows": [["1"]], "sources": []})"},
      {Tableau{{"a"}, {{"1"}}, {}, "Devis", "Comptes", {0}, "HT"},
       R"({"type": "table", "columns": ["a"], "rows": [["1"]], "sources": [], "caption": "Devis", "source": "Comptes", "total_rows": [0], "note": "HT"})"},
      {Encadre{"a"}, R"({"type": "callout", "text": "a", "title": "", "sources": []})"},
      {Encadre{"a", "T", {}, "Vert", "attention"},
       R"({"type": "callout", "text": "a", "title": "T", "sources": [], "style": "Vert", "role": "attention"})"},
      {Citation{"a", "b"}, R"({"type": "quote", "text": "a", "author": "b", "sources": []})"},
      {Image{"/a.png"}, R"({"type": "image", "path": "/a.png", "caption": ""})"},
      {image,
       R"({"type": "image", "path": "/a.png", "caption": "Façade", "position": "right", "show_caption": false, "source": "Relevé 2024", "width_cm": 8.0, "align": "left", "anchor": {"x_cm": 1.0, "y_cm": 2.5, "width_cm": 3.0}})"},
      {SautDePage{}, R"({"type": "page_break"})"},
      {Blanc{2}, R"({"type": "spacer", "height_cm": 2.0})"},
      {Champs{{{"Maître d'ouvrage", "Mairie"}}},
       R"({"type": "fields", "fields": [{"label": "Maître d'ouvrage", "value": "Mairie"}], "sources": []})"},
      {Synthese{{LigneDeSynthese{"E01", "RC", "Oui", "2"}}},
       R"({"type": "synthesis", "title": "", "rows": [{"requirement": "E01", "source": "RC", "commitment": "Oui", "section": "2"}], "sources": []})"},
      {Synthese{{}, "S", {}, true},
       R"({"type": "synthesis", "title": "S", "rows": [], "sources": [], "consultation": true})"},
      {ChiffresCles{{{"12", "mois"}, {"3", "lots"}}},
       R"({"type": "key_figures", "items": [{"value": "12", "label": "mois"}, {"value": "3", "label": "lots"}], "sources": []})"},
      {ChiffresCles{{{"12", "mois"}, {"3", "lots"}}, {}, {"+5 %", ""}, {"ok", ""}},
       R"({"type": "key_figures", "items": [{"value": "12", "label": "mois", "comparison": "+5 %", "status": "ok"}, {"value": "3", "label": "lots", "comparison": "", "status": ""}], "sources": []})"},
      {Graphique{"bar", {"a"}, {Serie{"s", {3}}}, "Constat"},
       R"({"type": "chart", "style": "bar", "labels": ["a"], "series": [{"name": "s", "values": [3.0]}], "unit": "", "caption": "Constat", "sources": []})"},
      {graphique,
       R"({"type": "chart", "style": "line", "labels": ["T1", "T2"], "series": [{"name": "Réel", "values": [3.0, 4.5]}, {"name": "Budget", "values": [3.0, 4.0], "role": "reference"}], "unit": "k€", "caption": "Hausse", "sources": [], "position": "left", "source": "Comptes", "comment": "Hors taxes.", "width": "half", "highlight": ["T2"], "annotate": "last"})"},
      {gantt,
       R"({"type": "gantt", "tasks": [{"name": "Pose", "start": "2025-03-03", "end": "2025-04-01", "group": "Lot 1"}], "caption": "Planning", "sources": [], "show_caption": false})"},
      {schema,
       R"({"type": "diagram", "kind": "flow", "nodes": [{"id": "A", "label": "Début"}, {"id": "B", "label": "Fin"}], "links": [{"from": "A", "to": "B", "label": "oui"}], "caption": "Le flux", "sources": []})"},
      {Schema{"org_chart", {}, {}, "Organigramme", "flowchart TD"},
       R"({"type": "diagram", "kind": "org_chart", "nodes": [], "links": [], "mermaid": "flowchart TD", "caption": "Organigramme", "sources": []})"},
      {dessin,
       R"({"type": "drawing", "svg": "<svg/>", "caption": "Coupe", "sources": [], "comment": "Échelle 1/50."})"},
      {frise,
       R"({"type": "timeline", "events": [{"date": "1958", "label": "Fondation"}, {"date": "2024", "label": "Extension"}], "caption": "Repères", "sources": [], "position": "full"})"},
      {Colonnes{{Cellule{"Délai", "", {}, "12"}, Cellule{"", "", {"a"}, ""}}},
       R"({"type": "columns", "cells": [{"title": "Délai", "text": "", "items": [], "value": "12"}, {"title": "", "text": "", "items": ["a"], "value": ""}], "sources": []})"},
      {Case{{3, 2}}, R"({"type": "cell", "ratios": [3.0, 2.0]})"},
      {Case{}, R"({"type": "cell"})"},
      {FinDeGrille{}, R"({"type": "grid_end"})"},
      {TeteDeLettre{"a", "b"}, "{}"},
      {Signatures{{"a"}}, "{}"},
  };
  // The kind is printed with a failure because many of these lines look alike.
  for (const auto& [bloc, attendue] : cas) EXPECT_EQ(ligne(bloc), attendue) << genre_de(bloc);

  // The table above goes through ligne(), which drops the title; this checks the outer object,
  // with the title first.
  const auto dict = composition_vers_dict(Composition{"Titre", {SautDePage{}}});
  EXPECT_EQ(ecrire_json(dict, FormeJson::lisible()), R"({"title": "Titre", "blocks": [{"type": "page_break"}]})");
}

// --- Compositions the agent may write, read back -------------------------------

// Writes random valid compositions, the same for the same seed: every kind of
// block, both grid forms, defaults given, given again or left out, and the text
// fields padded with the white space the translation trims.
class Generateur {
 public:
  // Reusing a seed replays the same draws, so a failing seed printed by the round trip can be run
  // again by itself.
  explicit Generateur(std::uint32_t graine) : alea_(graine) {}

  // The set and the two counters are filled while composition() runs and are to be read after it.
  // They grow if it is called again on the same object.
  std::set<std::string> genres_ecrits;
  int grilles_imbriquees = 0;
  int grilles_a_plat = 0;

  Json composition() {
    auto blocs = Json::array();
    // Between 4 and 24 draws, not records: a grid is one draw but gives many records.
    const auto n = entre(4, 24);
    for (std::size_t i = 0; i < n; ++i) {
      // 0 to 19 index the table of kinds and the last two values choose a grid form. Changing the
      // size of that table means changing these numbers too.
      const auto tirage = entre(0, 21);
      if (tirage == 20) {
        grille_imbriquee(blocs);
      } else if (tirage == 21) {
        grille_a_plat(blocs);
      } else {
        blocs.push_back(bloc(GENRES_HORS_GRILLE[tirage]));
      }
    }
    return Json{{"title", texte()}, {"blocks", std::move(blocs)}};
  }

 private:
  // Paragraph and table stand twice and so come up twice as often. That makes 18 different kinds,
  // a number the totals at the end of the round trip rely on.
  static constexpr std::array<std::string_view, 20> GENRES_HORS_GRILLE{
      "heading",  "paragraph", "list",        "table",  "callout",   "quote",   "image",
      "fields",   "synthesis", "key_figures", "chart",  "gantt",     "diagram", "drawing",
      "timeline", "columns",   "page_break",  "spacer", "paragraph", "table"};

  std::mt19937 alea_;

  // Both ends are included: entre(4, 24) takes the draw modulo 21 and adds 4. It needs a <= b,
  // since the unsigned difference would wrap otherwise. Plain modulo is used on mt19937, whose
  // sequence the standard fixes, while the results of its distributions vary between libraries.
  std::size_t entre(std::size_t a, std::size_t b) { return a + alea_() % (b - a + 1); }
  bool pile() { return alea_() % 2 == 0; }
  template <typename T>
  const T& parmi(std::initializer_list<T> choix) {
    // The reference points into the caller's braced list, which is gone at the end of the full
    // expression; the callers copy the value or use it at once. An empty list would make size() -
    // 1 wrap.
    return *(choix.begin() + entre(0, choix.size() - 1));
  }

  // The empty text is listed twice to make it the likeliest, 2 chances in 7. The no-break and em
  // spaces are there because the translation trims them as well.
  std::string blanc() { return parmi<std::string>({"", "", " ", "\t", "\n", "\u00A0", "  \u2003"}); }
  std::string mot() {
    return parmi<std::string>({"chantier", "façade", "Lot 2", "délai", "12 m²", "réception", "œuvre", "coût"});
  }
  // One text in four gets padding, which may itself be empty.
  std::string texte() { return entre(0, 3) == 0 ? blanc() + mot() + " " + mot() + blanc() : mot() + " " + mot(); }
  std::string court() { return blanc() + parmi<std::string>({"12", "3 %", "+5", "N-1"}) + blanc(); }
  std::string source_affichee() {
    // Mixes the cases of the cleaning: a file after a real source, a file alone, an upper-case
    // extension and an empty part between two semicolons.
    return parmi<std::string>({"Comptes 2023 ; devis.xlsx", " OFGL, comptes 2018-2025 ; ROD, p. 24 ", "annexe.pdf",
                               "bilan.PDF ; ; Mairie", "Relevé"});
  }

  // A field left out, given its default, or given another value.
  void facultatif(Json& objet, const char* cle, Json defaut, Json autre) {
    // Three equal chances. Writing the default out must read the same as leaving the key out, so
    // both ways are produced. The two values are computed before the call, so draws are spent on
    // them even when the key is left out.
    switch (entre(0, 2)) {
      case 0:
        break;
      case 1:
        objet[cle] = std::move(defaut);
        break;
      default:
        objet[cle] = std::move(autre);
        break;
    }
  }

  Json sources() {
    auto liste = Json::array();
    for (std::size_t i = entre(0, 2); i > 0; --i) {
      Json source{{"file", parmi<std::string>({"/docs/ccap.pdf", "https://exemple.fr/p"})}, {"quote", texte()}};
      // null is the written form of a source without a page, the one the way back produces.
      facultatif(source, "page", nullptr, static_cast<int>(entre(1, 40)));
      liste.push_back(std::move(source));
    }
    return liste;
  }

  void avec_sources(Json& objet) { facultatif(objet, "sources", Json::array(), sources()); }

  // Whole numbers written as integers now and then: the schema takes them as reals.
  Json reel(double valeur) {
    // The draw happens only for whole values: 2.5 stays a real, while 3 is written as 3 or 3.0.
    if (valeur == static_cast<double>(static_cast<std::int64_t>(valeur)) && pile())
      return static_cast<std::int64_t>(valeur);
    return valeur;
  }

  void placement(Json& objet) {
    facultatif(objet, "position", "auto", parmi<std::string>({"full", "left", "right"}));
    facultatif(objet, "show_caption", true, false);
    facultatif(objet, "source", "", source_affichee());
  }

  Json ratios(std::size_t n) {
    auto liste = Json::array();
    // One positive ratio per cell: the caller passes the number of cells of its row, and a
    // different count would be refused as a badly formed grid.
    for (std::size_t i = 0; i < n; ++i) liste.push_back(reel(parmi<double>({1, 2, 3, 0.5, 6, 1.25})));
    return liste;
  }

  Json bloc_de_case() {
    // Ten kinds that a cell accepts. A heading must not be added here: it is refused inside a
    // grid, and the round trip expects each composition it draws to be accepted.
    return bloc(parmi<std::string_view>(
        {"paragraph", "list", "table", "callout", "quote", "image", "key_figures", "chart", "timeline", "columns"}));
  }

  void grille_imbriquee(Json& blocs) {
    ++grilles_imbriquees;
    genres_ecrits.insert("grid");
    auto rangees = Json::array();
    // One to three rows, each with its own number of cells, since rows of one grid need not match.
    // Here a cell holds one or two blocks.
    for (std::size_t r = entre(1, 3); r > 0; --r) {
      const auto n = entre(1, 3);
      auto cases = Json::array();
      for (std::size_t c = 0; c < n; ++c) {
        auto contenu = Json::array();
        for (std::size_t k = entre(1, 2); k > 0; --k) contenu.push_back(bloc_de_case());
        cases.push_back(std::move(contenu));
      }
      // The same n gives the ratios and the cells, which keeps the row well formed.
      rangees.push_back(Json{{"ratios", ratios(n)}, {"cells", std::move(cases)}});
    }
    blocs.push_back(Json{{"type", "grid"}, {"rows", std::move(rangees)}});
  }

  void grille_a_plat(Json& blocs) {
    ++grilles_a_plat;
    genres_ecrits.insert("cell");
    genres_ecrits.insert("grid_end");
    for (std::size_t r = entre(1, 3); r > 0; --r) {
      // Drawn once per row and used for both the ratios and the marks, for the same reason as in
      // the nested form.
      const auto n = entre(1, 3);
      for (std::size_t c = 0; c < n; ++c) {
        // The first mark of a row has ratios and thereby opens the row. The others have none or an
        // empty list, which must read the same; real ratios there would start a new row too early.
        Json marque{{"type", "cell"}};
        if (c == 0)
          marque["ratios"] = ratios(n);
        else
          facultatif(marque, "ratios", Json::array(), Json::array());
        blocs.push_back(std::move(marque));
        // Unlike in the nested form, a cell may stay empty here, and two marks then follow one
        // another.
        for (std::size_t k = entre(0, 2); k > 0; --k) blocs.push_back(bloc_de_case());
      }
    }
    // Closes all the rows at once; without it the composition would be refused as a grid left
    // open.
    blocs.push_back(Json{{"type", "grid_end"}});
  }

  Json bloc(std::string_view genre) {
    // Also reached for blocks inside cells, so the set covers the kinds written anywhere. A kind
    // without a branch below, such as page_break, is written with its type alone.
    genres_ecrits.insert(std::string(genre));
    Json b{{"type", genre}};
    if (genre == "heading") {
      b["text"] = texte();
      facultatif(b, "level", 1, static_cast<int>(entre(1, 3)));
      avec_sources(b);
      facultatif(b, "requirements", Json::array(), Json::array({"E01", "E07"}));
      facultatif(b, "reminder", "", texte());
    } else if (genre == "paragraph") {
      b["text"] = texte();
      avec_sources(b);
    } else if (genre == "list") {
      b["items"] = Json::array({texte(), mot()});
      facultatif(b, "numbered", false, true);
      avec_sources(b);
    } else if (genre == "table") {
      const auto colonnes = entre(1, 3);
      const auto n = entre(0, 3);
      b["columns"] = Json::array();
      for (std::size_t c = 0; c < colonnes; ++c) b["columns"].push_back(mot());
      b["rows"] = Json::array();
      // Every row gets as many cells as there are columns; n may be 0, which gives a table with no
      // rows.
      for (std::size_t l = 0; l < n; ++l) {
        auto ligne = Json::array();
        for (std::size_t c = 0; c < colonnes; ++c) ligne.push_back(texte());
        b["rows"].push_back(std::move(ligne));
      }
      facultatif(b, "caption", "", texte());
      facultatif(b, "source", "", source_affichee());
      avec_sources(b);
      // Marks the last row, n - 1. With no rows the subtraction would wrap and no index would be
      // valid, so the field is skipped.
      if (n > 0) facultatif(b, "total_rows", Json::array(), Json::array({n - 1}));
      facultatif(b, "note", "", texte());
    } else if (genre == "callout") {
      b["text"] = texte();
      facultatif(b, "title", "", texte());
      avec_sources(b);
      facultatif(b, "style", "", blanc() + "Vert" + blanc());
      // "key" written out and no role at all must both read as an empty role.
      facultatif(b, "role", "key", "attention");
    } else if (genre == "quote") {
      b["text"] = texte();
      facultatif(b, "author", "", texte());
      avec_sources(b);
    } else if (genre == "image") {
      b["path"] = "/photos/façade " + std::to_string(entre(1, 9)) + ".jpg";
      facultatif(b, "caption", "", texte());
      placement(b);
      facultatif(b, "width_cm", nullptr, reel(parmi<double>({1, 8, 12.5, 30})));
      facultatif(b, "align", "center", parmi<std::string>({"left", "right"}));
      facultatif(b, "anchor", nullptr,
                 Json{{"x_cm", reel(parmi<double>({0, 2.5, 29.7}))}, {"y_cm", reel(3)}, {"width_cm", reel(4.5)}});
    } else if (genre == "fields") {
      b["fields"] =
          Json::array({Json{{"label", texte()}, {"value", texte()}}, Json{{"label", mot()}, {"value", court()}}});
      avec_sources(b);
    } else if (genre == "synthesis") {
      facultatif(b, "title", "", texte());
      b["rows"] = Json::array();
      for (std::size_t i = entre(1, 3); i > 0; --i) {
        Json ligne{{"requirement", texte()}, {"source", mot()}, {"commitment", texte()}};
        facultatif(ligne, "section", "", mot());
        b["rows"].push_back(std::move(ligne));
      }
      avec_sources(b);
      facultatif(b, "consultation", false, true);
    } else if (genre == "key_figures") {
      b["items"] = Json::array();
      // Now and then only blank comparisons: the one case that reads back otherwise.
      const bool blanches = entre(0, 3) == 0;
      for (std::size_t i = entre(1, 5); i > 0; --i) {
        Json item{{"value", court()}, {"label", mot()}};
        facultatif(item, "comparison", "", blanches ? blanc() : court());
        facultatif(item, "status", "", parmi<std::string>({"ok", "watch", "alert"}));
        b["items"].push_back(std::move(item));
      }
      avec_sources(b);
    } else if (genre == "chart") {
      graphique(b);
    } else if (genre == "gantt") {
      b["tasks"] = Json::array();
      for (std::size_t i = entre(1, 4); i > 0; --i) {
        // Start dates run from 1 January 2024 over 900 days. The end adds 0 days half of the time
        // and 1 to 120 otherwise, so a task does not end before it starts.
        const sys_days debut = sys_days(2024y / January / 1) + days(entre(0, 900));
        Json tache{{"name", texte()}, {"start", iso(debut)}, {"end", iso(debut + days(pile() ? 0 : entre(1, 120)))}};
        facultatif(tache, "group", "", mot());
        b["tasks"].push_back(std::move(tache));
      }
      b["caption"] = "Le lancement " + texte();
      placement(b);
      avec_sources(b);
    } else if (genre == "diagram") {
      facultatif(b, "kind", "flow", "org_chart");
      // A diagram is drawn in one of two forms, nodes with links or mermaid text. In the first,
      // mermaid may still be given as blanks, which are trimmed to nothing.
      const bool noeuds = pile();
      if (noeuds) {
        const auto n = entre(1, 4);
        b["nodes"] = Json::array();
        for (std::size_t i = 0; i < n; ++i)
          b["nodes"].push_back(Json{{"id", "N_" + std::to_string(i)}, {"label", texte()}});
        b["links"] = Json::array();
        // Links form a chain from N_0 to the last node, so their ends name nodes that exist. With
        // a single node the loop does not run and the list stays empty.
        for (std::size_t i = 1; i < n; ++i) {
          Json lien{{"from", "N_" + std::to_string(i - 1)}, {"to", "N_" + std::to_string(i)}};
          facultatif(lien, "label", "", "oui");
          b["links"].push_back(std::move(lien));
        }
        facultatif(b, "mermaid", "", blanc());
      } else {
        // The padding goes around the code; the line break and indentation inside it have to
        // survive the trim.
        b["mermaid"] = blanc() + "flowchart LR\n  A-->B" + blanc();
      }
      b["caption"] = "Le processus " + texte();
      placement(b);
      avec_sources(b);
      facultatif(b, "comment", "", blanc() + texte());
    } else if (genre == "drawing") {
      b["svg"] = blanc() + "<svg viewBox=\"0 0 10 10\"><rect width=\"5\" height=\"5\"/></svg>" + blanc();
      b["caption"] = "La coupe " + texte();
      placement(b);
      avec_sources(b);
      facultatif(b, "comment", "", texte());
    } else if (genre == "timeline") {
      b["events"] = Json::array();
      for (std::size_t i = entre(2, 4); i > 0; --i)
        b["events"].push_back(
            Json{{"date", blanc() + std::to_string(1950 + entre(0, 70)) + blanc()}, {"label", texte()}});
      b["caption"] = "Les étapes";
      placement(b);
      avec_sources(b);
    } else if (genre == "columns") {
      b["cells"] = Json::array();
      for (std::size_t i = entre(2, 4); i > 0; --i) {
        Json cellule = Json::object();
        facultatif(cellule, "title", "", texte());
        // A cell gets its substance from one of three fields: a text, a list or a value. In the
        // first and last cases another field may be added, but only as blanks that read as empty.
        switch (entre(0, 2)) {
          case 0:
            // The closing letter turns any padding at the end of the text into inner space, which
            // the trim leaves alone; the "1" added to a value below does the same.
            cellule["text"] = texte() + "x";
            facultatif(cellule, "value", "", blanc());
            break;
          case 1:
            cellule["items"] = Json::array({texte()});
            break;
          default:
            cellule["value"] = court() + "1";
            facultatif(cellule, "text", "", blanc());
            break;
        }
        b["cells"].push_back(std::move(cellule));
      }
      avec_sources(b);
    } else if (genre == "spacer") {
      b["height_cm"] = reel(parmi<double>({0.2, 1, 2.5, 10}));
    }
    return b;
  }

  void graphique(Json& b) {
    const auto style = parmi<std::string>({"bar", "horizontal_bar", "line", "pie", "stacked_bar", "waterfall"});
    facultatif(b, "style", "bar", style);
    // The style drawn above may have been left out or replaced by the default. The rules below
    // must follow the style really written, which is "bar" when the key is absent.
    const auto lu = b.value("style", std::string("bar"));
    std::size_t libelles = entre(1, 6);
    std::size_t series = entre(1, 3);
    // These two styles are drawn with a single series, and a waterfall with at least three labels:
    // a start, one step or more, and a total.
    if (lu == "pie" || lu == "waterfall") series = 1;
    if (lu == "waterfall") libelles = entre(3, 6);
    b["labels"] = Json::array();
    for (std::size_t i = 0; i < libelles; ++i) b["labels"].push_back("L" + std::to_string(i));
    b["series"] = Json::array();
    for (std::size_t s = 0; s < series; ++s) {
      auto valeurs = Json::array();
      double somme = 0;
      for (std::size_t i = 0; i < libelles; ++i) {
        // These values, their opposites and their sums are exact in binary, so the total below
        // carries no rounding error.
        double v = parmi<double>({1, 2.5, 40, 0.125, 7});
        // The last bar of a waterfall is the sum of those before it: 40, then -2.5, then 37.5. The
        // steps in between may go down, but the first value stays positive.
        if (lu == "waterfall" && i + 1 == libelles) v = somme;
        if (lu == "waterfall" && i > 0 && i + 1 < libelles && pile()) v = -v;
        somme += v;
        valeurs.push_back(reel(v));
      }
      Json serie{{"name", mot()}, {"values", std::move(valeurs)}};
      // A waterfall's single series keeps the main role even when the field is written with its
      // other value.
      facultatif(serie, "role", "main", lu == "waterfall" ? "main" : "reference");
      b["series"].push_back(std::move(serie));
    }
    facultatif(b, "unit", "", "k€");
    b["caption"] = "Les ventes " + texte();
    placement(b);
    facultatif(b, "width", "auto", parmi<std::string>({"small", "half", "wide", "full"}));
    // "L0" exists in every chart drawn here, as there is at least one label.
    facultatif(b, "highlight", Json::array(), Json::array({"L0"}));
    facultatif(b, "annotate", "auto", parmi<std::string>({"all", "last", "extremes", "none"}));
    avec_sources(b);
    facultatif(b, "comment", "", blanc() + texte() + blanc());
  }

  static std::string iso(sys_days jour) {
    // Turns a day count into calendar fields, padded with zeros to the form of the expected dates,
    // such as 2025-03-03. Ten characters and the closing zero fit in the 16 bytes.
    const year_month_day date{jour};
    char tampon[16];
    std::snprintf(tampon, sizeof tampon, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return tampon;
  }
};

// The records as read back after the way back: key figures whose comparisons
// are all blank lose them (nothing is written for them but empty texts).
Composition sans_comparaisons_blanches(Composition composition, int& changees) {
  // Works on its own copy of the composition and adds to the caller's counter. The test that the
  // list is not empty matters: all_of is true on an empty one, and figures without comparisons
  // would be counted as exceptions.
  for (auto& bloc : composition.blocs)
    if (auto* chiffres = std::get_if<ChiffresCles>(&bloc);
        chiffres && !chiffres->comparaisons.empty() &&
        std::all_of(chiffres->comparaisons.begin(), chiffres->comparaisons.end(),
                    [](const auto& c) { return c.empty(); })) {
      // The statuses need no clearing, because a status is kept only beside a comparison that is
      // not blank.
      chiffres->comparaisons.clear();
      ++changees;
    }
  return composition;
}

TEST(AllerRetour, relire_ce_qui_est_reecrit_redonne_les_memes_records) {
  // These totals run over all the seeds and are checked once after the loop; they show that the
  // draws really covered what the test claims.
  std::set<std::string> genres_ecrits;
  std::set<std::string_view> genres_lus;
  int grilles_imbriquees = 0;
  int grilles_a_plat = 0;
  int exceptions = 0;
  for (std::uint32_t graine = 1; graine <= 120; ++graine) {
    Generateur generateur(graine);
    const auto ecrite = generateur.composition();
    genres_ecrits.insert(generateur.genres_ecrits.begin(), generateur.genres_ecrits.end());
    grilles_imbriquees += generateur.grilles_imbriquees;
    grilles_a_plat += generateur.grilles_a_plat;

    const auto lue = composition_depuis(ecrite);
    // A refusal here means that the generator and the reader disagree about what is valid. The
    // seed and the JSON are printed so that either can be corrected.
    ASSERT_TRUE(lue.ok()) << "graine " << graine << " : " << lue.erreur().texte << "\n" << ecrite.dump();
    for (const auto& bloc : lue->blocs) genres_lus.insert(genre_de(bloc));

    // The way back as it is stored: a JSON text.
    const auto texte = ecrire_json(composition_vers_dict(*lue), FormeJson::stockee());
    // Goes through real text instead of handing over the JSON object, so the writing of numbers
    // and the escaping of characters are part of the loop.
    auto relu_json = orvalin::commun::lire_json(texte);
    ASSERT_TRUE(relu_json.ok()) << texte;
    const auto relue = composition_depuis(*relu_json);
    ASSERT_TRUE(relue.ok()) << "graine " << graine << " : " << relue.erreur().texte << "\n" << texte;

    // The reference is the first reading and not the drawn JSON: trimming, cleaned sources and
    // defaults have already been applied there, and a second pass must change nothing more.
    const auto attendue = sans_comparaisons_blanches(*lue, exceptions);
    EXPECT_TRUE(*relue == attendue) << "graine " << graine << "\nrelue :\n"
                                    << en_clair(*relue) << "\nattendue :\n"
                                    << en_clair(attendue);
  }
  // The generator wrote every kind the agent may write, both grid forms, and
  // the one exception to the law.
  EXPECT_EQ(genres_ecrits.size(), 21u);
  // One fewer than the kinds written, because a nested grid has no record of its own: it comes
  // back as cells and an end.
  EXPECT_EQ(genres_lus.size(), 20u);  // all record kinds but the letter head and signatures
  // Guards against a loop that passes without testing much. The seeds are fixed, so drawing fewer
  // of them, or changing the odds in the generator, can make these counts fall short.
  EXPECT_GT(grilles_imbriquees, 10);
  EXPECT_GT(grilles_a_plat, 10);
  EXPECT_GT(exceptions, 0);
}

}  // namespace
