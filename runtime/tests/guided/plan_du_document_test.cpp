/*
 * Follows a document from its plan to its written blocks, with a scripted model answering each
 * instruction. planifier turns notes into sections, repartir shares facts and figures among them,
 * and rediger writes text, tables and charts while removing sentences the notes do not support or
 * that repeat earlier ones. Quotations, rankings and header lines are built by code without the
 * model, while the masthead combines a model reply with values the code checks or supplies. Many
 * tests feed unreadable replies, since a document must still come out with what the code itself
 * knows. Blocks are also passed to the document model to prove it accepts them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "documents/documents.hpp"
#include "guided/banc_du_document.hpp"
#include "guided/guided.hpp"
#include "support/llm_scripte.hpp"

namespace orvalin::guided {
namespace {

using soutien_du_document::note_de_rapport;

using commun::JsonOrdonne;
using namespace std::chrono_literals;

using BancDuPlan = soutien_du_document::BancDesPas;

// Numbers run from 1 to n without gaps, so a note's number is its index plus one, and each text
// carries its own lot number as its only figure.
std::vector<Note> notes_de_chantier(std::size_t n) {
  std::vector<Note> notes;
  for (std::size_t i = 1; i <= n; ++i)
    notes.push_back(
        note_de_rapport(static_cast<std::int64_t>(i), "Le lot " + std::to_string(i) + " avance selon le planning prévu."));
  return notes;
}

// Every block the document model takes, once its internal keys are gone.
void accepte_du_plan(JsonOrdonne bloc) {
  // The block was taken by value, so dropping the key here leaves the caller's copy intact for
  // later checks on it.
  if (bloc.is_object()) bloc.erase("_notes");
  const auto lu = documents::bloc_depuis(commun::Json(bloc));
  EXPECT_TRUE(lu.ok()) << bloc.dump();
}

// The key must exist in the genre table: genre_de gives a null pointer for an unknown one, and it
// is dereferenced here directly.
const domain::Genre& genre_du_plan(std::string_view cle) { return *genre_de(cle); }

// --- Plan -------------------------------------------------------------------

TEST(PlanDuDocument, UnePropositionSansEquipeGardeSaSectionEquipeDemandeeAuxQuatorzePremieresNotes) {
  BancDuPlan banc;
  // The reply leaves out the team section and gives the solution an empty title. Both cases fall
  // back on the role's own wording, and the missing section returns at its place in the genre's
  // order, with no notes.
  banc.selon(CONSIGNE_PLAN, R"({"title": "Réponse à la consultation", "sections": {
      "need": {"title": "Le besoin", "notes": [1, 2]},
      "solution": {"title": "", "notes": [3]},
      "method": {"title": "La méthode", "notes": [4]},
      "confirm": {"title": "À confirmer", "notes": [5]}}})");
  std::string materiel_du_tableau;
  // The handler keeps the material of the team table only, because other sections may also ask for
  // a table. An empty object is returned each time, as the test looks at what was sent and not at
  // the table.
  banc.selon(CONSIGNE_TABLEAU, [&](const std::string& m) {
    if (m.find("Table: the team") != std::string::npos) materiel_du_tableau = m;
    return std::string("{}");
  });
  const auto notes = notes_de_chantier(20);
  const Plan plan = planifier(banc.guide, "Réponds à l'appel d'offres", genre_du_plan("proposal"), notes);
  ASSERT_EQ(plan.sections.size(), 5u);
  EXPECT_EQ(plan.titre, "Réponse à la consultation");
  EXPECT_EQ(plan.sections[1].titre, "the solution we propose");
  EXPECT_EQ(plan.sections[3].titre, "the team");
  EXPECT_EQ(plan.sections[3].role.cle, "team");
  EXPECT_TRUE(plan.sections[3].notes.empty());
  const auto requete = banc.llm.requetes().at(0);
  EXPECT_EQ(requete.nature, "raisonner");
  EXPECT_NE(requete.messages[0].texte.find("Sections expected for this genre (one each, in this order):\n- need: "),
            std::string::npos);
  EXPECT_EQ((*requete.format_json)["properties"]["sections"]["required"].size(), 5u);

  rediger(banc.guide, "Réponds à l'appel d'offres", genre_du_plan("proposal"), plan, notes, {}, {}, {});
  ASSERT_FALSE(materiel_du_tableau.empty());
  std::size_t lignes = 0;
  // Each note in the material starts a line with a dash, so counting those starts counts the
  // notes. The plan gave the team none and twenty exist, so the section borrows the first fourteen
  // when it is written.
  for (std::size_t p = materiel_du_tableau.find("\n- "); p != std::string::npos;
       p = materiel_du_tableau.find("\n- ", p + 1))
    ++lignes;
  EXPECT_EQ(lignes, 14u);
  EXPECT_NE(materiel_du_tableau.find("columns hint: Role | Who | Part"), std::string::npos);
}

TEST(PlanDuDocument, UneReponseIllisibleDonneLesSectionsDeRepli) {
  // The string is never closed, so this is half a megabyte of JSON that cannot be parsed.
  const std::string enorme = "{\"title\": \"" + std::string(500 * 1024, 'x');
  struct Cas {
    std::string nom;
    kernel::ReponseLLM reponse;
  };
  // Most of these fail as a JSON object: a fence, a list, null or a cut text. The case without
  // titles is a valid object, but none of its sections is usable, and it must lead to the same
  // fallback plan.
  const Cas cas[] = {
      {"clôturée", {.texte = "```json\n{\"title\": \"T\", \"sections\": [{\"title\": \"A\", \"notes\": [1]}]}\n```"}},
      {"liste", {.texte = R"([{"title": "A", "notes": [1]}])"}},
      {"null", {.texte = "null"}},
      {"sans titres", {.texte = R"({"title": "T", "sections": [{"notes": [1]}, 3, null]})"}},
      {"500 Ko", {.texte = enorme}},
      {"coupée par un arrêt", {.texte = R"({"title": "T", "sections": [{"title": "A)", .interrompue = true}},
  };
  for (const auto& c : cas) {
    BancDuPlan banc;
    banc.llm.repondre(c.reponse);
    const Plan plan = planifier(banc.guide, "Fais une note", genre_du_plan("report"), notes_de_chantier(10));
    // The fallback shares the notes out in order: with ten notes over four sections, the first
    // takes 1 to 3 and the last is left with 10 alone. The dash stands as the title since no
    // usable one was given.
    ASSERT_EQ(plan.sections.size(), 4u) << c.nom;
    for (const auto& s : plan.sections) EXPECT_EQ(s.titre, "—") << c.nom;
    EXPECT_EQ(plan.sections[0].notes, (std::vector<std::int64_t>{1, 2, 3})) << c.nom;
    EXPECT_EQ(plan.sections[3].notes, (std::vector<std::int64_t>{10})) << c.nom;
  }
  // Without notes there is nothing to share out, so the fallback shrinks to one section instead of
  // four, and the message tells the model that no files back the sections.
  BancDuPlan sans_notes;
  sans_notes.llm.repondre("null");
  const Plan vide = planifier(sans_notes.guide, "Fais une note", genre_du_plan("report"), {});
  ASSERT_EQ(vide.sections.size(), 1u);
  EXPECT_EQ(vide.sections[0].titre, "—");
  EXPECT_NE(sans_notes.llm.requetes()[0].messages[0].texte.find("(no files: the sections draw on general knowledge)"),
            std::string::npos);
}

TEST(PlanDuDocument, LesNumerosHorsDesNotesRepetesOuNegatifsSontEcartes) {
  BancDuPlan banc;
  // In section A, 0, the second 3, -1, 99, the string and 1.5 are dropped, which leaves 3 then 2
  // in the order of the reply. Section B gives a string where a list is expected, so it keeps its
  // title but has no notes. Seven sections are offered to test the cap.
  banc.llm.repondre(R"({"title": "T", "sections": [
      {"title": "A", "notes": [0, 3, 3, -1, 99, 2, "4", 1.5]},
      {"title": "B", "notes": "1"}, {"title": "C", "notes": [1]}, {"title": "D", "notes": [1]},
      {"title": "E", "notes": [1]}, {"title": "F", "notes": [1]}, {"title": "G", "notes": [1]}]})");
  const Plan plan = planifier(banc.guide, "Fais une note", genre_du_plan("report"), notes_de_chantier(5));
  ASSERT_EQ(plan.sections.size(), SECTIONS_MAX);
  EXPECT_EQ(plan.sections[0].notes, (std::vector<std::int64_t>{3, 2}));
  EXPECT_TRUE(plan.sections[1].notes.empty());
  EXPECT_EQ(plan.sections[5].titre, "F");
}

TEST(PlanDuDocument, LesTitresLongsOuSansLettresPassentJusquAuDocument) {
  const std::string long_titre = std::string(150, 'a');
  for (const std::string& titre : std::vector<std::string>{long_titre, "🏗️📊✅", "Étude 2026 : coûts"}) {
    BancDuPlan banc;
    // Dumping the title through the JSON library adds the quotes and any escapes, so it can be
    // pasted into the reply below as a valid string.
    const std::string ecrit = JsonOrdonne(titre).dump();
    banc.selon(CONSIGNE_PLAN, "{\"title\": " + ecrit + ", \"sections\": [{\"title\": " + ecrit +
                                  ", \"notes\": [1]}, {\"title\": \"Suite\", \"notes\": [2]}]}");
    banc.selon(CONSIGNE_SECTION, R"({"paragraphs": ["Le chantier avance selon le planning prévu."], "bullets": []})");
    const auto notes = notes_de_chantier(2);
    const Plan plan = planifier(banc.guide, "Fais une note", genre_du_plan("report"), notes);
    EXPECT_EQ(plan.titre, titre);
    ASSERT_EQ(plan.sections.size(), 2u);
    EXPECT_EQ(plan.sections[0].titre, titre);
    const auto redaction = rediger(banc.guide, "Fais une note", genre_du_plan("report"), plan, notes, {}, {}, {});
    ASSERT_FALSE(redaction.blocs.empty());
    // The first block is the section's heading, and it must carry the title unchanged, whether it
    // has 150 letters, only emoji or a colon.
    EXPECT_EQ(redaction.blocs[0]["text"], titre);
    for (const auto& b : redaction.blocs) accepte_du_plan(b);
  }
}

// --- Distribution and figures -------------------------------------------------

Note fait_du_plan(std::int64_t numero, std::string texte) {
  // CALCUL as the file name is what marks a note as a computed fact. Such facts are placed once in
  // the document and their text is added as it stands, instead of being left to the model's
  // wording.
  return note_de_rapport(numero, std::move(texte), std::string(CALCUL));
}

// calcul is the index of a calculation, not a note number: repartir and rediger turn it into a
// note through the list they receive. The number of categories and the style matter because the
// chart's width depends on them.
domain::FigureDOffice figure_du_plan(std::size_t calcul, std::size_t categories, std::string style = "bar") {
  commun::Json libelles = commun::Json::array();
  commun::Json valeurs = commun::Json::array();
  for (std::size_t i = 0; i < categories; ++i) {
    libelles.push_back("Lot " + std::to_string(i + 1));
    valeurs.push_back(100.0 + static_cast<double>(i));
  }
  // The extra pair of braces around the series makes it an array holding one object; with one pair
  // fewer it would be read as the object itself.
  commun::Json g = {{"type", "chart"},
                    {"style", style},
                    {"labels", libelles},
                    {"series", {{{"name", "Montant"}, {"values", valeurs}}}},
                    {"caption", "Montant par lot"}};
  return domain::FigureDOffice{.calculs = {calcul}, .graphique = g, .titre = "Montant par lot"};
}

TEST(PlanDuDocument, UnFaitNEstDitQuUneFoisEtUnFaitOublieVaALaPremiereSectionDeTexteAvecNotes) {
  // The first section is a table that already holds fact 4, and A has no notes. B and C both claim
  // fact 4 again, while no section claims facts 3 and 5.
  Plan plan{.titre = "T",
            .sections = {{.titre = "Tableau", .notes = {4}, .role = genre_du_plan("itinerary").roles[1]},
                         {.titre = "A", .notes = {}, .role = domain::LIBRE},
                         {.titre = "B", .notes = {1, 4}, .role = domain::LIBRE},
                         {.titre = "C", .notes = {4, 2}, .role = domain::LIBRE}}};
  const std::vector<Note> notes{note_de_rapport(1, "Une note du dossier."), note_de_rapport(2, "Une autre note."),
                                fait_du_plan(3, "Le total atteint 1 250 €."),
                                fait_du_plan(4, "La moyenne atteint 12,5 €."),
                                fait_du_plan(5, "Le maximum atteint 300 €.")};
  // The third argument gives each calculation's note: calculation 0 is note 3, calculation 1 is
  // note 4 and calculation 2 has none.
  const auto r =
      repartir(plan, notes, {3, 4, std::nullopt}, {figure_du_plan(0, 3), figure_du_plan(1, 3), figure_du_plan(2, 3)});
  EXPECT_EQ(r.notes[0], (std::vector<std::int64_t>{4}));
  EXPECT_TRUE(r.notes[1].empty());
  // Fact 4 stays with the table that named it first, so B loses it. The unclaimed facts 3 and 5
  // join B because A, though earlier, has no notes.
  EXPECT_EQ(r.notes[2], (std::vector<std::int64_t>{1, 3, 5}));
  EXPECT_EQ(r.notes[3], (std::vector<std::int64_t>{2}));
  // A figure follows the note of its calculation: figure 1 goes with fact 4 to the table section,
  // and figure 0 with fact 3 to B.
  EXPECT_EQ(r.figures[0], (std::vector<std::size_t>{1}));
  EXPECT_EQ(r.figures[2], (std::vector<std::size_t>{0}));
  EXPECT_TRUE(r.figures[3].empty());
}

TEST(PlanDuDocument, LesFiguresSontNumeroteesDansLeDocumentEtLeurLargeurSuitLeursCategories) {
  BancDuPlan banc;
  // Both sections use the same instruction, so the handler tells them apart by the title in the
  // message. The first reply has trailing spaces in its lead and a caption too short to use, two
  // things the writing step must clean up.
  banc.selon(CONSIGNE_SECTION, [](const std::string& m) {
    if (m.find("Section to write now: Coûts") != std::string::npos)
      return std::string(R"({"lead": "Voici les coûts du chantier par lot.  ", "finding": "", "paragraphs": [],
                              "caption": "ok"})");
    return std::string(R"({"lead": "Voici la suite des travaux par lot.", "finding": "", "paragraphs": [],
                            "caption": "Les lots avancent au même rythme sur tout le chantier."})");
  });
  const Plan plan{.titre = "T",
                  .sections = {{.titre = "Coûts", .notes = {1, 2}, .role = domain::LIBRE},
                               {.titre = "Suite", .notes = {3, 4}, .role = domain::LIBRE}}};
  const std::vector<Note> notes{
      fait_du_plan(1, "Le total atteint 1 250 €."), fait_du_plan(2, "La moyenne atteint 12,5 €."),
      fait_du_plan(3, "Le maximum atteint 300 €."), fait_du_plan(4, "Le minimum atteint 120 €.")};
  const std::vector<domain::FigureDOffice> figures{figure_du_plan(0, 3), figure_du_plan(1, 5), figure_du_plan(2, 8),
                                                   figure_du_plan(3, 2, "horizontal_bar")};
  // The last argument pairs the four calculations with notes 1 to 4, so figures 0 and 1 land in
  // the first section and figures 2 and 3 in the second.
  const auto redaction =
      rediger(banc.guide, "Fais un rapport des coûts", genre_du_plan("report"), plan, notes, {}, figures, {1, 2, 3, 4});
  std::vector<JsonOrdonne> graphiques, paragraphes;
  for (const auto& b : redaction.blocs) {
    accepte_du_plan(b);
    if (bloc_de_type(b, "chart")) graphiques.push_back(b);
    if (bloc_de_type(b, "paragraph")) paragraphes.push_back(b);
  }
  ASSERT_EQ(paragraphes.size(), 2u);
  // The paragraph is the trimmed lead, then the computed facts copied word for word, then the
  // figure references. Numbering runs on through the document, so the second section starts at
  // figure 3 instead of going back to 1.
  EXPECT_EQ(paragraphes[0]["text"],
            "Voici les coûts du chantier par lot. Le total atteint 1 250 €. La moyenne atteint 12,5 €. (figure 1) "
            "(figure 2)");
  EXPECT_TRUE(paragraphes[1]["text"].get<std::string>().ends_with("120 €. (figure 3) (figure 4)"));
  ASSERT_EQ(graphiques.size(), 4u);
  // Three categories give a half-width chart and five a wide one. Eight categories set no width,
  // and neither does the horizontal bar chart, even with only two.
  EXPECT_EQ(graphiques[0]["width"], "half");
  EXPECT_EQ(graphiques[1]["width"], "wide");
  EXPECT_FALSE(graphiques[2].contains("width"));
  EXPECT_FALSE(graphiques[3].contains("width"));
  // A caption shorter than the chart schema takes leaves the figure's title.
  EXPECT_EQ(graphiques[0]["caption"], "Montant par lot");
  // The model writes one caption per section, and it goes to the section's first chart; the second
  // keeps its own title.
  EXPECT_EQ(graphiques[2]["caption"], "Les lots avancent au même rythme sur tout le chantier.");
  EXPECT_EQ(graphiques[3]["caption"], "Montant par lot");
  ASSERT_EQ(redaction.blocs[0]["_notes"], JsonOrdonne::array({1, 2}));
  EXPECT_EQ(redaction.notes.size(), 4u);
}

// --- Controls ---------------------------------------------------------------

TEST(PlanDuDocument, LesRediteSontRetireesSaufAvecUnAutreChiffre) {
  struct Cas {
    std::string texte;
    std::string attendu;
    std::int64_t redites;
  };
  const std::string dite = "Le chantier de la mairie mobilise quatre équipes pendant douze semaines.";
  // The first text adds one word to a sentence already said, so that sentence goes and the next
  // stays. The second is almost the same sentence but brings the figure 14, which makes it new
  // information. The third shares too little to be a repeat.
  const Cas cas[] = {
      {"Le chantier de la mairie mobilise quatre équipes pendant douze semaines entières. Il finit en mai.",
       "Il finit en mai.", 1},
      {"Le chantier de la mairie mobilise quatre équipes pendant 14 semaines.",
       "Le chantier de la mairie mobilise quatre équipes pendant 14 semaines.", 0},
      {"Les équipes travaillent aussi le samedi matin.", "Les équipes travaillent aussi le samedi matin.", 0},
  };
  for (const auto& c : cas) {
    // The list of said sentences and the counter are rebuilt for each case, so nothing carries
    // over from one text to the next.
    std::vector<std::string> dites{dite};
    std::int64_t redites = 0;
    EXPECT_EQ(sans_les_redites(c.texte, dites, redites), c.attendu) << c.texte;
    EXPECT_EQ(redites, c.redites) << c.texte;
  }
}

TEST(PlanDuDocument, UneSectionRetireLesPhrasesTrahiesEtLesRedites) {
  BancDuPlan banc;
  // The notes hold 18 400 but neither 99 999 nor 55 555, so one sentence and one bullet are
  // removed as unsupported. The second paragraph adds enough new words to stay, while the third
  // rewords what has been said with the same amount and is dropped as a repeat.
  banc.selon(CONSIGNE_SECTION, R"({"paragraphs": [
      "Le devis de la toiture s'élève à 18 400 €. Le devis de la façade s'élève à 99 999 €.",
      "Le devis de la toiture s'élève bien à 18 400 € hors taxes pour la reprise complète de la couverture.",
      "La reprise complète de la couverture de la toiture coûte 18 400 € selon le devis reçu."],
      "bullets": ["Reprise de la couverture", "Isolation pour 55 555 €"]})");
  const std::vector<Note> notes{
      note_de_rapport(1, "Le devis de la toiture s'élève à 18 400 € HT pour la reprise complète de la couverture.")};
  const Plan plan{.titre = "T", .sections = {{.titre = "Devis", .notes = {1}, .role = domain::LIBRE}}};
  const auto redaction =
      rediger(banc.guide, "Fais une note sur les devis", genre_du_plan("report"), plan, notes, {}, {}, {});
  // One heading, two paragraphs and one list remain. A paragraph whose sentences have all been
  // removed leaves no empty block behind.
  ASSERT_EQ(redaction.blocs.size(), 4u);
  EXPECT_EQ(redaction.blocs[1]["text"], "Le devis de la toiture s'élève à 18 400 €.");
  EXPECT_EQ(redaction.blocs[2]["text"],
            "Le devis de la toiture s'élève bien à 18 400 € hors taxes pour la reprise complète de la couverture.");
  EXPECT_EQ(redaction.blocs[3]["items"], JsonOrdonne::array({"Reprise de la couverture"}));
  EXPECT_EQ(banc.mesures.retirees, 2);
  EXPECT_EQ(banc.mesures.redites, 1);
  const auto requete = banc.llm.requetes().at(0);
  EXPECT_NE(requete.messages[0].texte.find("Section to write now: Devis\n\nNotes:\n- Le devis"), std::string::npos);
  EXPECT_EQ((*requete.format_json)["properties"]["paragraphs"]["minItems"], 1);
  for (const auto& b : redaction.blocs) accepte_du_plan(b);
}

// Whatever the model returns here, the facts section survives because its sentence comes from the
// code. The section that rests on ordinary notes loses its text and its heading too, so the reader
// never meets a title with nothing under it.
TEST(PlanDuDocument, UneReponseDeSectionIllisibleLaisseLesFaitsSeulsOuRien) {
  for (const std::string& texte :
       std::vector<std::string>{"```json\n{}\n```", "[1, 2]", "null", "{\"lead\": \"Coupé"}) {
    BancDuPlan banc;
    banc.selon(CONSIGNE_SECTION, texte);
    const std::vector<Note> notes{note_de_rapport(1, "Le chantier commence en mai."),
                                  fait_du_plan(2, "Le total atteint 1 250 €.")};
    const Plan plan{.titre = "T",
                    .sections = {{.titre = "Faits", .notes = {2}, .role = domain::LIBRE},
                                 {.titre = "Notes", .notes = {1}, .role = domain::LIBRE}}};
    const auto redaction = rediger(banc.guide, "Fais une note", genre_du_plan("note"), plan, notes, {}, {}, {});
    ASSERT_EQ(redaction.blocs.size(), 2u) << texte;
    EXPECT_EQ(redaction.blocs[0]["text"], "Faits");
    EXPECT_EQ(redaction.blocs[1]["text"], "Le total atteint 1 250 €.");
    // Only notes whose content reached the document are reported, so note 1 is absent.
    ASSERT_EQ(redaction.notes.size(), 1u);
    EXPECT_EQ(redaction.notes[0].numero, 2);
    // Computed facts are listed apart from the notes in the message, and the system text carries
    // the matching instruction about them. With no ordinary note, the notes part says none instead
    // of being left out.
    const auto requete = banc.llm.requetes().at(0);
    EXPECT_NE(requete.systeme.find(FAITS_DU_CODE), std::string::npos);
    EXPECT_NE(requete.messages[0].texte.find("Figures:\n- Le total atteint 1 250 €.\n\nNotes:\n(none)"),
              std::string::npos);
  }
}

TEST(PlanDuDocument, UnTableauIllisibleEstRefuseEtSaSectionPasseEnTexte) {
  BancDuPlan banc;
  banc.selon(CONSIGNE_TABLEAU, "null");
  banc.selon(CONSIGNE_SECTION, R"({"paragraphs": ["Le lot 1 avance selon le planning prévu."], "bullets": []})");
  const auto& itineraire = genre_du_plan("itinerary");
  const Plan plan{.titre = "T",
                  .sections = {{.titre = "Jours", .notes = {1}, .role = itineraire.roles[1]},
                               {.titre = "Budget", .notes = {}, .role = itineraire.roles[2]}}};
  const auto redaction = rediger(banc.guide, "Prépare le voyage", itineraire, plan, notes_de_chantier(2), {}, {}, {});
  // The refused table for Jours leads to a text pass built on its note. Budget has no notes of its
  // own: its table is asked for and refused, no text pass follows, and the section leaves no
  // block.
  EXPECT_EQ(banc.noms_des_pas(), (std::vector<std::string>{"tableau", "section", "tableau"}));
  ASSERT_EQ(redaction.blocs.size(), 2u);
  EXPECT_EQ(redaction.blocs[0]["text"], "Jours");
  EXPECT_TRUE(bloc_de_type(redaction.blocs[1], "paragraph"));
}

TEST(PlanDuDocument, UnTableauGardeSesLignesPorteesParLesNotes) {
  BancDuPlan banc;
  // The flight and meals rows are backed by the notes, the latter despite its extra cell. The
  // hotel row is removed for its 999 and counted. The bare string and the blank row are also
  // dropped, but they do not count as removed.
  banc.selon(CONSIGNE_TABLEAU, R"({"columns": ["Poste", "Détail", "Montant très long pour une colonne de tableau"],
      "rows": [["Vol", "Aller-retour", "420 €"], ["Hôtel", "Trois nuits", "999 €"], "x", ["", "", ""],
               ["Repas", "Sur place", "150 €", "en trop"]]})");
  const auto& itineraire = genre_du_plan("itinerary");
  const std::vector<Note> notes{note_de_rapport(1, "Le vol aller-retour coûte 420 € par personne."),
                                note_de_rapport(2, "Les repas sur place coûtent 150 € au total.")};
  const Plan plan{.titre = "T", .sections = {{.titre = "Budget", .notes = {1, 2}, .role = itineraire.roles[2]}}};
  const auto redaction = rediger(banc.guide, "Prépare le voyage", itineraire, plan, notes, {}, {}, {});
  ASSERT_EQ(redaction.blocs.size(), 2u);
  const auto& tableau = redaction.blocs[1];
  ASSERT_TRUE(bloc_de_type(tableau, "table"));
  // Column titles are cut at 30 characters, not bytes: the è takes two bytes in UTF-8, so this one
  // is 31 bytes long.
  EXPECT_EQ(tableau["columns"][2], "Montant très long pour une col");
  EXPECT_EQ(tableau["rows"].size(), 2u);
  EXPECT_EQ(banc.mesures.retirees, 1);
  const auto schema = *banc.llm.requetes().at(0).format_json;
  EXPECT_EQ(schema["properties"]["columns"]["minItems"], 3);
  EXPECT_EQ(schema["properties"]["rows"]["maxItems"], 14);
  accepte_du_plan(tableau);
}

TEST(PlanDuDocument, UneSectionDe500KoEstControleeSansBloquer) {
  BancDuPlan banc;
  std::string enorme;
  // The lot number cycles through 97 values, so the thousands of sentences are near copies of one
  // another, a heavy load for a check that compares each sentence with those already said.
  for (int i = 0; enorme.size() < 500 * 1024; ++i)
    enorme += "Le lot " + std::to_string(i % 97) + " avance selon le planning prévu par l'équipe de chantier. ";
  banc.selon(CONSIGNE_SECTION,
             JsonOrdonne{{"paragraphs", JsonOrdonne::array({enorme})}, {"bullets", JsonOrdonne::array()}}.dump());
  const Plan plan{.titre = "T", .sections = {{.titre = "A", .notes = {1}, .role = domain::LIBRE}}};
  const auto redaction =
      rediger(banc.guide, "Fais une note", genre_du_plan("report"), plan, notes_de_chantier(1), {}, {}, {});
  ASSERT_EQ(redaction.blocs.size(), 2u);
  // Every sentence repeats the first, but for its lot number when it names another.
  EXPECT_LT(redaction.blocs[1]["text"].get<std::string>().size(), enorme.size());
  EXPECT_GT(banc.mesures.redites, 0);
  accepte_du_plan(redaction.blocs[1]);
}

// --- Quotations and ranking -------------------------------------------------

TEST(PlanDuDocument, LesCitationsSontCopieesDesNotesDeFichier) {
  const std::string longue = "Le roman s'ouvre sur une longue description du port, au petit matin.";
  // Notes 2 and 3 fall outside the accepted length, 4 is a computed fact and 5 is an earlier
  // answer, so none of them is a quotation from a file. Notes 1 and 6 to 9 qualify, and the result
  // stops at CITATIONS_MAX in note order.
  std::vector<Note> notes{note_de_rapport(1, longue, "roman.pdf", 12),
                          note_de_rapport(2, "Trop court pour une citation.", "roman.pdf"),
                          note_de_rapport(3, std::string(321, 'a'), "roman.pdf"),
                          fait_du_plan(4, "Le total de toutes les ventes atteint 1 250 € sur l'année."),
                          Note{.numero = 5, .texte = longue, .fichier = std::string(REPONSE)},
                          note_de_rapport(6, longue + " Encore.", "lecture.md"),
                          note_de_rapport(7, longue, "b.pdf"),
                          note_de_rapport(8, longue, "c.pdf"),
                          note_de_rapport(9, longue, "d.pdf")};
  const auto blocs = citations(notes);
  ASSERT_EQ(blocs.size(), CITATIONS_MAX);
  EXPECT_EQ(blocs[0]["text"], longue);
  // The page is added to the author only when the note has one.
  EXPECT_EQ(blocs[0]["author"], "roman.pdf, p. 12");
  EXPECT_EQ(blocs[1]["author"], "lecture.md");
  for (const auto& b : blocs) accepte_du_plan(b);
}

TEST(PlanDuDocument, LeClassementEstLeTableauDuPremierTop) {
  // The sum is passed over for its operation and the first top for its empty table. In the third
  // output, the command line and the bracketed line are skipped before the header. The second row
  // for a client already ranked is dropped, and so is the row with two cells for three columns.
  const std::vector<CalculVu> calculs{
      {.operation = "sum", .sortie = "a | b\n1 | 2\n3 | 4"},
      {.operation = "top", .sortie = "[tableau vide]"},
      {.operation = "top",
       .sortie = "<compute_data top montant par client>\n[données citées]\nClient | Rang | Montant\nDupont | 1 | 1200\n"
                 "Martin | 2 | 900\nDupont | 3 | 800\nDurand | 4\nLeroy | 5 | 300"}};
  const auto tableau = classement(calculs);
  ASSERT_TRUE(tableau);
  EXPECT_EQ((*tableau)["columns"], JsonOrdonne::array({"Client", "Rang", "Montant"}));
  EXPECT_EQ((*tableau)["rows"],
            JsonOrdonne::parse(R"([["Dupont","1","1200"],["Martin","2","900"],["Leroy","5","300"]])"));
  accepte_du_plan(*tableau);
  EXPECT_FALSE(classement({calculs[0], calculs[1]}));
}

// --- Masthead ---------------------------------------------------------------

TEST(PlanDuDocument, LesLignesDEnteteSontLesEtiquettesDesFichiers) {
  // A header line needs a short label, a colon and a value. The first file therefore keeps only
  // its first line: the others have no value, too long a label, no label or no colon. The path is
  // reduced to the file name in the result.
  const std::vector<PhrasesDUnFichier> fichiers{
      {.fichier = "/dossier/relance.eml",
       .phrases = {"De : Jean Martin <jean@martin.fr>", "Objet :", "Une étiquette bien trop longue pour compter : oui",
                   ": rien avant", "Sans deux-points"}},
      {.fichier = "devis.pdf", .phrases = {"Référence : D-2025-0318"}}};
  EXPECT_EQ(entetes(fichiers), (std::vector<std::string>{"(relance.eml) De : Jean Martin <jean@martin.fr>",
                                                         "(devis.pdf) Référence : D-2025-0318"}));
  std::vector<PhrasesDUnFichier> nombreux{{.fichier = "a.txt", .phrases = std::vector<std::string>(50, "Lot : 1")}};
  EXPECT_EQ(entetes(nombreux).size(), ENTETES_MAX);
}

TEST(PlanDuDocument, LeProfilEstCeQueLUtilisateurADonneAvantLaDemande) {
  // The flag marks the messages that did not come from the user. The profile keeps the user's
  // messages placed before the request, which leaves out the flagged reply, the request itself and
  // whatever follows it.
  const kernel::Fil fil{{false, "Je suis Claire Dubois, gérante de Dubois Toitures, 12 rue Haute, Lyon."},
                        {true, "Bien noté."},
                        {false, "Écris une note au client sur le retard."},
                        {false, "Après la demande."}};
  EXPECT_EQ(profil_du_fil(fil, "Écris une note au client sur le retard."),
            "Je suis Claire Dubois, gérante de Dubois Toitures, 12 rue Haute, Lyon.");
  // If the request is empty or not in the thread, there is no point to stop at, so the profile is
  // empty rather than the whole thread.
  EXPECT_EQ(profil_du_fil(fil, ""), "");
  EXPECT_EQ(profil_du_fil(fil, "Une autre demande"), "");
}

TEST(PlanDuDocument, LaDateDuCartoucheSuitLaLangue) {
  using std::chrono::March;
  // French writes the first of the month as an ordinal and the other days as plain numbers, while
  // English puts the month first.
  EXPECT_EQ(date_du_cartouche(2026y / March / 1d, langues::Langue::FR), "1er mars 2026");
  EXPECT_EQ(date_du_cartouche(2026y / March / 14d, langues::Langue::FR), "14 mars 2026");
  EXPECT_EQ(date_du_cartouche(2026y / March / 1d, langues::Langue::EN), "March 1, 2026");
}

TEST(PlanDuDocument, UnExpediteurAbsentDuProfilResteACompleter) {
  BancDuPlan banc;
  // The thread must be set before cartouche runs, because the profile is drawn from it. Its second
  // message is the request itself, which ends the profile.
  banc.contexte.fil = [] {
    return kernel::Fil{{false, "Je suis Claire Dubois."}, {false, "Écris une note au client Bernard sur le retard."}};
  };
  banc.selon(CONSIGNE_CARTOUCHE, R"({"recipient": "Monsieur Bernard, client <b@x.fr>", "sender": "Paul Durand",
      "subject": "Retard du chantier", "references": ["devis-2025.pdf", "D-2025-0318", "", 7]})");
  const std::vector<Note> notes{note_de_rapport(1, "Le devis D-2025-0318 fixe la fin au 12 mars.")};
  const auto c = cartouche(banc.guide, "Écris une note au client Bernard sur le retard.", genre_du_plan("note"), notes,
                           {}, 2026y / std::chrono::March / 3d);
  // The model proposed a sender that the profile does not contain, so the field is marked to be
  // completed instead of showing an invented name.
  EXPECT_EQ(c["sender"], A_COMPLETER);
  EXPECT_EQ(c["recipient"], "Monsieur Bernard, client");
  EXPECT_EQ(c["subject"], "Retard du chantier");
  // The file name, the empty string and the number are dropped. The reference that stays is the
  // one found in the note.
  EXPECT_EQ(c["references"], JsonOrdonne::array({"D-2025-0318"}));
  EXPECT_EQ(c["date"], "3 mars 2026");
  const auto requete = banc.llm.requetes().at(0);
  EXPECT_EQ(requete.messages[0].texte.rfind(
                "Given by the user before the request (their profile):\nJe suis Claire Dubois.\n\n", 0),
            0u);
  EXPECT_EQ((*requete.format_json)["properties"]["references"]["maxItems"], 4);
}

TEST(PlanDuDocument, UneNoteQuiRepondAUnCourrielPrendSesNoms) {
  // In a reply the roles swap: the author of the received message becomes the recipient and its
  // addressee becomes the sender. Quotation marks and addresses are stripped from the names.
  const std::vector<std::string> lignes{"(relance.eml) De : \"Marc Petit\" <marc@petit.fr>",
                                        "(relance.eml) À : Claire Dubois <claire@dubois.fr>",
                                        "(relance.eml) Objet : Où en est le chantier ?"};
  struct Cas {
    std::string reponse;
    std::string expediteur;
    std::optional<std::string> destinataire;
  };
  // The first reply names the user as the recipient and gives no sender, and the second invents a
  // sender; the header lines correct both. When the reply is unreadable, the sender still comes
  // from the header lines but the recipient is left out.
  const Cas cas[] = {
      {R"({"recipient": "Claire Dubois", "sender": "", "subject": "Chantier"})", "Claire Dubois", "Marc Petit"},
      {R"({"recipient": "Marc Petit", "sender": "Inconnu", "subject": "Chantier"})", "Claire Dubois", "Marc Petit"},
      {"null", "Claire Dubois", std::nullopt},
  };
  for (const auto& c : cas) {
    BancDuPlan banc;
    banc.selon(CONSIGNE_CARTOUCHE, c.reponse);
    const auto m = cartouche(banc.guide, "Réponds à Marc Petit sur le chantier", genre_du_plan("note"), {}, lignes,
                             2026y / std::chrono::March / 3d);
    EXPECT_EQ(m["sender"], c.expediteur) << c.reponse;
    if (c.destinataire) {
      EXPECT_EQ(m["recipient"], *c.destinataire) << c.reponse;
    } else {
      EXPECT_FALSE(m.contains("recipient")) << c.reponse;
    }
  }
}

TEST(PlanDuDocument, UneProcedureAValeurParDefautSaVersionEtSaDate) {
  BancDuPlan banc;
  banc.selon(CONSIGNE_CARTOUCHE, "```json\n{}\n```");
  const auto c = cartouche(banc.guide, "Write the site safety procedure", genre_du_plan("procedure"), {}, {},
                           2026y / std::chrono::March / 1d);
  // The comparison covers the whole object, so nothing else may appear. The fenced reply is
  // refused, yet the date and the version are supplied by code, and the date is in English because
  // the request is.
  EXPECT_EQ(c, JsonOrdonne::parse(R"({"date": "March 1, 2026", "version": "1.0"})"));
  BancDuPlan rapport;
  EXPECT_TRUE(
      cartouche(rapport.guide, "Fais un rapport", genre_du_plan("report"), {}, {}, 2026y / std::chrono::March / 1d)
          .empty());
  // A report has no masthead, so the model must not be called at all.
  EXPECT_EQ(rapport.llm.nombre_d_appels(), 0u);
}

// --- Stop -------------------------------------------------------------------

TEST(PlanDuDocument, UnArretFinitLaBoucleDesSections) {
  BancDuPlan banc;
  banc.selon(CONSIGNE_SECTION, [&](const std::string&) {
    // The stop is raised while the first section's call is still running. That reply is kept,
    // giving a heading and a paragraph, and the loop ends before a second call is made for B.
    banc.contexte.arret.lever();
    return std::string(R"({"paragraphs": ["Le lot 1 avance selon le planning prévu."], "bullets": []})");
  });
  const Plan plan{.titre = "T",
                  .sections = {{.titre = "A", .notes = {1}, .role = domain::LIBRE},
                               {.titre = "B", .notes = {2}, .role = domain::LIBRE}}};
  const auto redaction =
      rediger(banc.guide, "Fais une note", genre_du_plan("report"), plan, notes_de_chantier(2), {}, {}, {});
  EXPECT_EQ(banc.llm.nombre_d_appels(), 1u);
  EXPECT_EQ(redaction.blocs.size(), 2u);
}

}  // namespace
}  // namespace orvalin::guided
