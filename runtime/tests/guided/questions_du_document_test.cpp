// Genre decision, questions, answers and rule decisions of a guided document,
// the scripted model answering each step by its instruction: the defaults a
// bad answer falls back to, the sentences kept only where their numbers are
// sourced, the decision note written by code and the deadline it counts.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "guided/guided.hpp"
#include "guided/banc_du_document.hpp"
#include "support/llm_scripte.hpp"

namespace orvalin::guided {
namespace {

using commun::JsonOrdonne;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// A step's answer chosen by the start of its instruction; a step nobody
// answers fails the test.
struct BancDesQuestions : soutien_du_document::BancDesPas {
  BancDesQuestions() { sans_regle_echoue = true; }
};

// Malformed answers a small model gives, each of which must fall back to
// the step's default.
struct MauvaiseReponse {
  // Printed after a failed expectation, so the loop that runs the variants can tell which one
  // broke.
  std::string cas;
  std::string texte;
};
// Builds the variants around one key and a value that would be accepted on its own. With
// "document" and "false", the fenced variant holds a readable {"document": false}, the long one
// holds a well-formed object whose value is a 500,000-character string, and the cut one stops at
// {"document": fa because half of five bytes is two. The key and value are pasted in raw, so the
// caller must pass the value as JSON text, with its own quotes or brackets.
std::vector<MauvaiseReponse> mauvaises_reponses(const std::string& cle, const std::string& valide) {
  return {
      {"clôturée dans un bloc de code", "```json\n{\"" + cle + "\": " + valide + "}\n```"},
      {"une liste", "[" + valide + "]"},
      {"null", "null"},
      {"500 Ko", "{\"" + cle + "\": \"" + std::string(500'000, 'a') + "\"}"},
      {"coupée par un arrêt", "{\"" + cle + "\": " + valide.substr(0, valide.size() / 2)},
      {"vide", ""},
  };
}

// --- Genre decision ----------------------------------------------------------------

TEST(DecisionDuGenre, seul_un_document_exactement_faux_ne_donne_pas_de_document) {
  // The absence of a document is the exceptional outcome: it takes the JSON boolean false. The
  // string "false" and the number 0 both count as a document, and a genre that is missing, unknown
  // like "poem" or not a string like 7 becomes "report".
  struct Cas {
    std::string reponse;
    std::optional<std::string> genre;
  };
  const Cas cas[] = {
      {R"({"document": false, "genre": "note"})", std::nullopt},
      {R"({"document": true, "genre": "letter"})", "letter"},
      {R"({"genre": "dashboard"})", "dashboard"},
      {R"({"document": true, "genre": "poem"})", "report"},
      {R"({"document": true})", "report"},
      {R"({"document": "false", "genre": "note"})", "note"},
      {R"({"document": 0, "genre": 7})", "report"},
  };
  for (const auto& c : cas) {
    // A fresh bench for each case keeps the recorded steps to that case, which is what lets the
    // check below expect exactly one "décision".
    BancDesQuestions banc;
    banc.selon("You decide whether", c.reponse);
    EXPECT_EQ(decider("Une note sur la fréquentation", {"/d/presence.csv"}, banc.guide), c.genre) << c.reponse;
    EXPECT_THAT(banc.noms_des_pas(), ElementsAre("décision"));
  }
  // The fenced variant is the telling one: its content says false, so if the fence were stripped
  // the result would be no genre at all. Expecting "report" fixes the rule that a reply which is
  // not plain JSON is discarded whole.
  for (const auto& m : mauvaises_reponses("document", "false")) {
    BancDesQuestions banc;
    banc.selon("You decide whether", m.texte);
    EXPECT_EQ(decider("Une note", {}, banc.guide), "report") << m.cas;
  }
}

// Checks the request sent rather than the answer: the genre list in the instruction, the cap on
// file names and the schema given to the model.
TEST(DecisionDuGenre, la_consigne_liste_les_genres_et_la_matiere_trente_fichiers) {
  BancDesQuestions banc;
  banc.selon("You decide whether", R"({"document": true, "genre": "note"})");
  std::vector<std::string> fichiers;
  // Thirty-five files go past the cap of thirty. The folders in the paths also let the checks
  // below prove that the bare file name is what reaches the model.
  for (int i = 1; i <= 35; ++i) fichiers.push_back("/dossier/sous/piece-" + std::to_string(i) + ".pdf");
  ASSERT_EQ(decider("Prépare une note", fichiers, banc.guide), "note");
  const auto r = banc.requetes().at(0);
  EXPECT_THAT(r.systeme, HasSubstr("(note, report, summary, sheet, comparison, brochure, proposal, plan, schedule, "
                                   "exposé, letter, guide…)"));
  EXPECT_THAT(r.systeme, HasSubstr("A question to answer in chat, a conversation, or work on files that makes no "
                                   "document: false.\nThen choose its genre:\n- note: a short note or summary"));
  // Ties the instruction to the GENRES table: a genre added to the table must appear in the text
  // with its key and description, on a line of its own.
  for (const auto& g : GENRES)
    EXPECT_THAT(r.systeme, HasSubstr("\n- " + std::string(g.cle) + ": " + std::string(g.quoi) + "\n"));
  EXPECT_THAT(r.systeme, HasSubstr("- \"Write chapter 3 of my novel\": true, prose"));
  EXPECT_THAT(r.systeme, HasSubstr("- \"Which of these files is the most recent?\": false\nChoose by the request "
                                   "and its reader, never by the field of work."));
  EXPECT_EQ(r.nature, "extraire");
  const auto& m = r.messages.at(0).texte;
  // Finding the text at position 0 makes this a prefix test, so nothing may come before the
  // request and the list must start with the first file.
  EXPECT_EQ(m.rfind("Request:\nPrépare une note\n\nFiles:\n- piece-1.pdf\n", 0), 0u);
  EXPECT_THAT(m, HasSubstr("- piece-30.pdf"));
  EXPECT_THAT(m, Not(HasSubstr("piece-31.pdf")));
  ASSERT_TRUE(r.format_json);
  // This count has to follow the table of genres: adding or removing one changes the enum the
  // model may choose from.
  EXPECT_EQ((*r.format_json)["properties"]["genre"]["enum"].size(), 14u);
  EXPECT_EQ((*r.format_json)["required"], JsonOrdonne::array({"document", "genre"}));

  // With no file, the section keeps its heading and says so in words instead of ending on an empty
  // list. The reply {} does not matter here, since the request alone is examined.
  BancDesQuestions vide;
  vide.selon("You decide whether", "{}");
  (void)decider("Prépare une note", {}, vide.guide);
  EXPECT_EQ(vide.requetes().at(0).messages.at(0).texte, "Request:\nPrépare une note\n\nFiles:\n(no file)");
}

// --- Questions ----------------------------------------------------------------------

TEST(QuestionsDuDocument, autant_que_de_roles_ou_six_au_plus_sans_roles) {
  // The limit counts the questions kept, not the items read. Of the nine items, the repeated "Quel
  // besoin ?", the empty string and the number 4 are dropped and the first is trimmed, which
  // leaves six; the fifth kept is "Que confirmer ?" and "Une de trop ?" falls outside. Stopping
  // after five raw items would have left two questions.
  BancDesQuestions banc;
  banc.selon("You prepare the document",
              R"({"questions": ["  Quel besoin ? ", "Quelle solution ?", "Quel besoin ?", "", 4,
                  "Quelle méthode ?", "Quelle équipe ?", "Que confirmer ?", "Une de trop ?"]})");
  const Genre& proposition = *genre_de("proposal");
  // The limits below are this genre's number of roles, so the test stops here if the table
  // changes, before it reports confusing differences further on.
  ASSERT_EQ(proposition.roles.size(), 5u);
  const auto questions = questions_du_document("Réponds à l'appel d'offres", proposition, {"/d/cctp.pdf"},
                                               "(cctp.pdf) Le marché porte sur 3 lots.", banc.guide);
  EXPECT_THAT(questions, ElementsAre("Quel besoin ?", "Quelle solution ?", "Quelle méthode ?", "Quelle équipe ?",
                                     "Que confirmer ?"));
  const auto r = banc.requetes().at(0);
  // Position 0 again makes this a prefix test: the shared instruction, then the variant for genres
  // with roles, then the roles numbered from 1 in their table order.
  EXPECT_EQ(r.systeme.rfind(std::string(CONSIGNE_QUESTIONS) + std::string(QUESTIONS_PAR_ROLE) +
                                "\nParts:\n1. our understanding of the need\n2. the solution we propose\n",
                            0),
            0u);
  const auto& liste = (*r.format_json)["properties"]["questions"];
  // Equal bounds ask the model for one question per role. The code still filters the reply
  // afterwards, as the duplicates above show, so fewer may come out.
  EXPECT_EQ(liste["minItems"], 5);
  EXPECT_EQ(liste["maxItems"], 5);
  EXPECT_EQ(liste["items"]["maxLength"], 300);
  EXPECT_EQ(r.messages.at(0).texte,
            "Request:\nRéponds à l'appel d'offres\nDocument to make: a proposal or an answer to a call for tenders "
            "or a brief\n\nFiles:\n- cctp.pdf\n\nShort files (the case):\n(cctp.pdf) Le marché porte sur 3 lots.");

  // The "report" genre takes the other path, with no role to follow: seven questions come back and
  // the seventh, "G ?", is dropped.
  BancDesQuestions libre;
  libre.selon("You prepare the document", R"({"questions": ["A ?", "B ?", "C ?", "D ?", "E ?", "F ?", "G ?"]})");
  // One thousand characters over what the request accepts, so the cut at 6,000 is visible at the
  // end of the message.
  const std::string cas(7000, 'c');
  EXPECT_THAT(questions_du_document("Un rapport", *genre_de("report"), {}, cas, libre.guide),
              ElementsAre("A ?", "B ?", "C ?", "D ?", "E ?", "F ?"));
  const auto rl = libre.requetes().at(0);
  EXPECT_EQ(rl.systeme.rfind(std::string(CONSIGNE_QUESTIONS) + std::string(QUESTIONS_LIBRES), 0), 0u);
  // Without roles there is an upper bound and no lower one, so the model may return fewer than six
  // questions.
  EXPECT_FALSE((*rl.format_json)["properties"]["questions"].contains("minItems"));
  EXPECT_EQ((*rl.format_json)["properties"]["questions"]["maxItems"], 6);
  EXPECT_TRUE(rl.messages.at(0).texte.ends_with("Short files (the case):\n" + std::string(6000, 'c')));
}

// Two ways to get an empty list: the "prose" genre returns before asking the model anything, while
// for "report" the model is asked and its reply cannot be used.
TEST(QuestionsDuDocument, la_prose_ne_pose_aucune_question_et_une_mauvaise_reponse_aucune) {
  BancDesQuestions prose;
  EXPECT_THAT(questions_du_document("Écris le chapitre 3", *genre_de("prose"), {}, "", prose.guide), IsEmpty());
  // An empty result alone would also fit a failed call, so the count of calls proves that the step
  // was skipped.
  EXPECT_EQ(prose.llm.nombre_d_appels(), 0u);

  // The cut variant ends just after the first question and its comma, since half of the 35-byte
  // list is 17 bytes. A complete question is therefore readable in it, and the expected result is
  // still empty: nothing is salvaged from a broken reply.
  for (const auto& m : mauvaises_reponses("questions", R"(["Quel loyer ?", "Quelle durée ?"])")) {
    BancDesQuestions banc;
    banc.selon("You prepare the document", m.texte);
    EXPECT_THAT(questions_du_document("Un rapport", *genre_de("report"), {}, "", banc.guide), IsEmpty()) << m.cas;
  }
}

// --- Answers ------------------------------------------------------------------------

std::vector<Note> notes_du_bail() {
  // The tests cite these notes by the number they get here, 1 to 4 in list order, so inserting or
  // moving one changes the meaning of each "facts" list below. The last has no page, which covers
  // the reference written without "p.".
  return renumeroter({
      {.texte = "Le bail est signé le 2 janvier 2024.", .fichier = "bail.pdf", .page = 1},
      {.texte = "La surface louée est de 85 m².", .fichier = "bail.pdf", .page = 2},
      {.texte = "Le loyer mensuel est de 1 250 € hors charges.", .fichier = "bail.pdf", .page = 3},
      {.texte = "Les charges sont de 150 € par mois.", .fichier = "avenant.docx"},
  });
}

// One reply is checked against four sets of support. The amount 1 250 must be found in a cited
// fact or in the user's request, otherwise its whole sentence goes. The sentence holding just the
// year 2024 stays in the four cases, even the last one, where none of the cited numbers matches a
// note.
TEST(Reponses, une_phrase_garde_son_nombre_s_il_est_dans_les_faits_cites) {
  struct Cas {
    std::string cas;
    std::string faits;
    std::string demande;
    std::string attendue;
    std::int64_t retirees;
  };
  // The first sentence carries the amount under test and a reference to strip, the second carries
  // a year. Losing one must leave the other intact and without a stray space.
  const std::string reponse = "Le loyer est de 1 250 € par mois (facts 3, 4). Le bail court depuis 2024.";
  const Cas cas[] = {
      {"cité par le fait 3", "[3, 4]", "Le bail", "Le loyer est de 1 250 € par mois. Le bail court depuis 2024.", 0},
      {"dans la demande", "[1]", "Le loyer de 1 250 €", "Le loyer est de 1 250 € par mois. Le bail court depuis 2024.",
       0},
      {"aucun fait ne le donne", "[1, 2]", "Le bail", "Le bail court depuis 2024.", 1},
      {"faits hors des notes", "[9, -3, 0]", "Le bail", "Le bail court depuis 2024.", 1},
  };
  for (const auto& c : cas) {
    BancDesQuestions banc;
    // The facts are spliced in without quotes so that they arrive as a JSON array, while the reply
    // text lands between quotes and must therefore contain no character that JSON would need
    // escaped.
    banc.selon("You answer the questions",
                R"({"answers": [{"question": 1, "answer": ")" + reponse + R"(", "facts": )" + c.faits + "}]}");
    const auto notes = repondre(c.demande, {"Quel loyer ?"}, notes_du_bail(), banc.guide);
    ASSERT_EQ(notes.size(), 1u) << c.cas;
    EXPECT_EQ(notes[0].texte, c.attendue) << c.cas;
    // An answer becomes a note like the others, told apart by this reserved file name. The
    // question it answers is kept beside it, and it has no page of its own even when the facts it
    // cites do.
    EXPECT_EQ(notes[0].fichier, REPONSE);
    EXPECT_EQ(notes[0].question, "Quel loyer ?");
    EXPECT_FALSE(notes[0].page);
    // Counts the sentences dropped for an unsupported number, not the notes: the note survives
    // here with one sentence fewer.
    EXPECT_EQ(banc.mesures.retirees, c.retirees) << c.cas;
  }
}

// Each item is judged alone, so a bad one does not spoil its neighbours. The second is not an
// object, the third names question 5 out of four, the fourth gives its rank as text. The fifth is
// well formed but comes after the four items that are read, because the cap counts items read and
// not answers kept.
TEST(Reponses, les_items_invalides_sont_ignores_et_plusieurs_reponses_gardees) {
  BancDesQuestions banc;
  banc.selon("You answer the questions", R"({"answers": [
      {"question": 2, "answer": "La surface est de 85 m² (fact [2]).", "facts": [2, 2, 7]},
      "pas un objet",
      {"question": 5, "answer": "Hors rang.", "facts": [1]},
      {"question": "1", "answer": "Rang en texte.", "facts": [1]},
      {"question": 1, "answer": "Au-delà des quatre réponses que le schéma permet.", "facts": [1]}
  ]})");
  // Four questions: four answers at most are read.
  const auto notes = repondre("Le bail", {"Quel loyer ?", "Quelle surface ?", "Quelle durée ?", "Quel dépôt ?"},
                              notes_du_bail(), banc.guide);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].texte, "La surface est de 85 m².");
  EXPECT_EQ(notes[0].question, "Quelle surface ?");
  // Facts [2, 2, 7] give the text of note 2 once: the repeat is merged, and 7 matches none of the
  // four notes.
  EXPECT_EQ(notes[0].extrait, "La surface louée est de 85 m².");

  // Two answers to the same question both become notes, since the limit of two comes from the
  // number of questions and is not one answer for each. The second question simply gets none.
  BancDesQuestions deux;
  deux.selon("You answer the questions", R"({"answers": [
      {"question": 1, "answer": "Le loyer est de 1 250 €, fact 3.", "facts": [3, 4]},
      {"question": 1, "answer": "Les charges sont de 150 € ; fact 4.", "facts": [4]}
  ]})");
  const auto notes_deux =
      repondre("Le bail", {"Que paie le locataire ?", "Quelle surface ?"}, notes_du_bail(), deux.guide);
  ASSERT_EQ(notes_deux.size(), 2u);
  EXPECT_EQ(notes_deux[0].texte, "Le loyer est de 1 250 €.");
  // The excerpt joins the cited notes in the order cited, with a space between them, so the source
  // of a number can be read without going back to the notes.
  EXPECT_EQ(notes_deux[0].extrait, "Le loyer mensuel est de 1 250 € hors charges. Les charges sont de 150 € par mois.");
  EXPECT_EQ(notes_deux[1].texte, "Les charges sont de 150 €.");
  const auto r = deux.requetes().at(0);
  EXPECT_EQ(r.nature, "raisonner");
  // Whole-message comparison: the questions carry the ranks the model must return, and the
  // bracketed number before each fact is the one expected in "facts".
  EXPECT_EQ(r.messages.at(0).texte,
            "Request:\nLe bail\n\nQuestions:\n1. Que paie le locataire ?\n2. Quelle surface ?\n\nFacts:\n"
            "[1] (bail.pdf p. 1) Le bail est signé le 2 janvier 2024.\n[2] (bail.pdf p. 2) La surface louée est de "
            "85 m².\n[3] (bail.pdf p. 3) Le loyer mensuel est de 1 250 € hors charges.\n[4] (avenant.docx) Les "
            "charges sont de 150 € par mois.");
  const auto& item = (*r.format_json)["properties"]["answers"];
  EXPECT_EQ(item["maxItems"], 2);
  // The schema limits the reply to ranks and note numbers that exist. The previous bench shows
  // that the code checks them again when a reply ignores the schema.
  EXPECT_EQ(item["items"]["properties"]["question"]["enum"], JsonOrdonne::array({1, 2}));
  EXPECT_EQ(item["items"]["properties"]["answer"]["maxLength"], 600);
  EXPECT_EQ(item["items"]["properties"]["facts"]["maxItems"], 12);
  EXPECT_EQ(item["items"]["properties"]["facts"]["items"]["enum"], JsonOrdonne::array({1, 2, 3, 4}));
}

// With nothing to ask, or nothing to answer from, the model is not called. An unusable reply then
// gives the same empty list, so a caller sees one outcome for these cases.
TEST(Reponses, sans_question_ni_note_aucun_pas_et_une_mauvaise_reponse_aucune_note) {
  BancDesQuestions banc;
  EXPECT_THAT(repondre("Le bail", {}, notes_du_bail(), banc.guide), IsEmpty());
  EXPECT_THAT(repondre("Le bail", {"Quel loyer ?"}, {}, banc.guide), IsEmpty());
  EXPECT_EQ(banc.llm.nombre_d_appels(), 0u);
  for (const auto& m :
       mauvaises_reponses("answers", R"([{"question": 1, "answer": "Le loyer est de 1 250 €.", "facts": [3]}])")) {
    BancDesQuestions mauvais;
    mauvais.selon("You answer the questions", m.texte);
    EXPECT_THAT(repondre("Le bail", {"Quel loyer ?"}, notes_du_bail(), mauvais.guide), IsEmpty()) << m.cas;
  }
}

// A reference is recognised by the word "fact" or "facts", in either case, followed by numbers
// that may be bracketed and separated by commas, semicolons or dashes. It goes with its
// parentheses or the punctuation before it, and the full stop stays. Numbers without that word are
// left alone, as in "(3–4)". A list the pattern cannot read to its end, such as "facts 1, et 2",
// is left whole instead of being half removed.
TEST(References, les_renvois_aux_faits_sont_retires_et_le_reste_garde) {
  const std::pair<std::string, std::string> cas[] = {
      {"Le loyer est de 1 250 € (facts 3, 4).", "Le loyer est de 1 250 €."},
      {"Le loyer est de 1 250 € (Fact 3).", "Le loyer est de 1 250 €."},
      {"Le loyer est de 1 250 € (facts [3]; [4]).", "Le loyer est de 1 250 €."},
      {"Le loyer est de 1 250 € (fact 3 – fact 4).", "Le loyer est de 1 250 €."},
      {"Le loyer est de 1 250 €, facts 3-4.", "Le loyer est de 1 250 €."},
      {"Le loyer est de 1 250 € ; fact [2], [5].", "Le loyer est de 1 250 €."},
      {"Les lots 2, 3 et 4 sont attribués.", "Les lots 2, 3 et 4 sont attribués."},
      {"Le bail (2024) est signé ; il court (3–4).", "Le bail (2024) est signé ; il court (3–4)."},
      {"Le loyer (hors charges) est de 1 250 €.", "Le loyer (hors charges) est de 1 250 €."},
      {"Trois faits (facts 1, et 2) restent.", "Trois faits (facts 1, et 2) restent."},
  };
  for (const auto& [texte, attendu] : cas) EXPECT_EQ(sans_references(texte), attendu) << texte;
}

// --- Rule decisions -----------------------------------------------------------------

// A contract's rules and the case's letters: notes 1 to 3 from the rules file
// (the third too short to be a rule), 4 to 6 from the case, and an answer.
std::vector<Note> notes_du_sinistre() {
  // The dates matter as much as the numbering: the damage is noted on Monday 4 March 2024 and the
  // declaration leaves on Tuesday 12 March, one working day past a limit of five. Note 6 names a
  // month and two years but no full date, which the undetermined case relies on.
  return renumeroter({
      {.texte = "Conditions générales › Article 4 — Sinistres — L'assuré déclare le sinistre dans les 5 jours ouvrés "
                "qui suivent sa connaissance.",
       .fichier = "conditions.pdf",
       .page = 4},
      {.texte = "Article 5 — La franchise de 300 € reste à la charge de l'assuré pour chaque sinistre déclaré.",
       .fichier = "conditions.pdf",
       .page = 5},
      {.texte = "Article 6 — Exclusions.", .fichier = "conditions.pdf", .page = 5},
      {.texte = "Le dégât des eaux est constaté le lundi 4 mars 2024.", .fichier = "courriels.eml"},
      {.texte = "La déclaration part chez l'assureur le 12/03/2024.", .fichier = "courriels.eml"},
      {.texte = "Le devis de réparation s'élève à 2 400 € (mars 2024, ou 2023 selon l'artisan).",
       .fichier = "devis.pdf"},
      {.texte = "Le sinistre est déclaré.", .fichier = std::string(REPONSE), .question = "Quoi ?"},
  });
}

// The case's standing answers: files 1 and 2 state rules, the rest the case.
void pieces_et_regles(BancDesQuestions& banc, std::string regles) {
  // courriels.eml is sorted twice, as "case" and then as "rules". The later checks find its notes
  // 4 and 5 among the facts, so the first sorting of a file is the one that holds. The reply of
  // the second step is left to each test, and the decision itself must still be scripted by the
  // caller when a rule is chosen.
  banc.selon("You sort the files",
              R"({"files": [{"file": "conditions.pdf", "kind": "rules"}, {"file": "courriels.eml", "kind": "case"},
                             {"file": "devis.pdf", "kind": "case"}, {"file": "courriels.eml", "kind": "rules"}]})")
      .selon("You choose, among the numbered rules", std::move(regles));
}

// Follows the whole chain: sort the files, choose rules, then ask one decision per rule kept. The
// dates come from the model as fact numbers and the code does the counting.
TEST(DecisionsDesRegles, le_delai_est_compte_par_le_code_a_la_place_du_pourquoi) {
  BancDesQuestions banc;
  // Of the five numbers, 4 is a fact of the case, the second 1 is a repeat and 99 does not exist.
  // Rules 1 and 2 remain, which is why exactly two decision steps follow.
  pieces_et_regles(banc, R"({"rules": [1, 4, 2, 1, 99]})");
  // Both decision steps share the same instruction, so the reply is chosen from the message
  // instead: the reference to page 4 identifies the first rule, and the other rule gets the second
  // reply.
  banc.selon("You decide whether ONE rule", [](const std::string& matiere) -> std::string {
    if (matiere.find("Rule (conditions.pdf p. 4):") != std::string::npos)
      return R"({"decision": "does_not_apply", "facts": [4, 5], "missing": "",
                 "why": "La déclaration arrive trop tard (facts 4, 5).", "deadline": "dans les 5 jours ouvrés",
                 "deadline_start": 4, "deadline_act": 5})";
    return R"({"decision": "applies", "facts": [6], "missing": "", "why": "La franchise de 300 € s'applique au devis de 2 400 €. Elle coûte 1 450 € [6].", "deadline": "", "deadline_start": 0, "deadline_act": 0})";
  });
  // The year passed here, 2030, differs from the 2024 written in the notes, so a deadline counted
  // in the wrong year would show in the text below.
  const auto decisions = decider_les_regles("Rédige la réponse au sinistre", notes_du_sinistre(), banc.guide, 2030);
  EXPECT_THAT(banc.noms_des_pas(), ElementsAre("pièces", "règles", "décisions", "décisions"));
  ASSERT_EQ(decisions.size(), 2u);
  EXPECT_EQ(decisions[0].fichier, DECISION);
  // Counting starts the day after the fact: 5, 6, 7 and 8 March are four working days, the weekend
  // is skipped, and Monday 11 is the fifth. The act of the 12th is then one working day late. This
  // computed sentence takes the place of the model's "why", which does not appear.
  EXPECT_EQ(decisions[0].texte,
            "«\u00a0L'assuré déclare le sinistre dans les 5 jours ouvrés qui suivent sa connaissance.\u00a0» "
            "(conditions.pdf, p. 4)\u202f: ne s'applique pas au cas. Délai de 5 jours ouvrés à compter du "
            "04/03/2024, soit une échéance au 11/03/2024 (jours fériés non décomptés)\u202f; l'acte du 12/03/2024 "
            "intervient 1\u00a0jour ouvré après l'échéance.");
  // The excerpt opens with the full text of the rule, title thread included, then adds the cited
  // facts, even though the note itself quotes a shortened clause.
  EXPECT_EQ(decisions[0].extrait, notes_du_sinistre()[0].texte + " " + notes_du_sinistre()[3].texte + " " +
                                      notes_du_sinistre()[4].texte);
  EXPECT_FALSE(decisions[0].page);
  EXPECT_TRUE(decisions[0].question.empty());
  // The unsourced 450 € goes; the clause keeps the rule's sentence after its title thread.
  EXPECT_EQ(decisions[1].texte,
            "«\u00a0La franchise de 300 € reste à la charge de l'assuré pour chaque sinistre déclaré.\u00a0» "
            "(conditions.pdf, p. 5)\u202f: s'applique au cas. La franchise de 300 € s'applique au devis de 2 400 €.");
  // One sentence is counted as dropped, the one with 1 450. The amounts in the sentence kept are
  // sourced differently: 2 400 comes from the cited fact 6, and 300 from the rule itself.
  EXPECT_EQ(banc.mesures.retirees, 1);

  const auto requetes = banc.requetes();
  ASSERT_EQ(requetes.size(), 4u);
  // The sorting step sees an extract of each file rather than its full notes: the first note stops
  // at 120 characters, in the middle of "connaissance", and the notes of a file are joined by a
  // bar. The note holding an earlier answer is not listed, as it belongs to no file of the case.
  EXPECT_EQ(requetes[0].messages.at(0).texte,
            "Request:\nRédige la réponse au sinistre\n\nFiles:\n- conditions.pdf: Conditions générales › Article 4 — "
            "Sinistres — L'assuré déclare le sinistre dans les 5 jours ouvrés qui suivent sa conna | Article "
            "5 — La franchise de 300 € reste à la charge de l'assuré pour chaque sinistre déclaré. | Article 6 — "
            "Exclusions.\n- courriels.eml: Le dégât des eaux est constaté le lundi 4 mars 2024. | La déclaration "
            "part chez l'assureur le 12/03/2024.\n- devis.pdf: Le devis de réparation s'élève à 2 400 € (mars 2024, "
            "ou 2023 selon l'artisan).");
  EXPECT_EQ((*requetes[0].format_json)["properties"]["files"]["maxItems"], 3);
  EXPECT_EQ(requetes[1].nature, "raisonner");
  EXPECT_THAT(requetes[1].messages.at(0).texte, HasSubstr("\n\nFacts of the case:\n[4] (courriels.eml) Le dégât"));
  EXPECT_THAT(requetes[1].messages.at(0).texte, HasSubstr("\n\nRules:\n[1] (conditions.pdf p. 4) Conditions"));
  // Note 3 is sorted with the rules but is too short to state one, so it is not offered to the
  // model.
  EXPECT_THAT(requetes[1].messages.at(0).texte, Not(HasSubstr("Exclusions")));
  // The numbers offered are those of the two usable rules, while the maximum of ten stays as it is
  // even with fewer rules to choose from.
  EXPECT_EQ((*requetes[1].format_json)["properties"]["rules"]["items"]["enum"], JsonOrdonne::array({1, 2}));
  EXPECT_EQ((*requetes[1].format_json)["properties"]["rules"]["maxItems"], 10);
  const auto& schema = *requetes[2].format_json;
  // Zero is offered beside the three facts of the case, and the scripted replies use it together
  // with an empty deadline. The rule numbers 1 and 2 are absent, so a date cannot be taken from a
  // rule.
  EXPECT_EQ(schema["properties"]["deadline_start"]["enum"], JsonOrdonne::array({0, 4, 5, 6}));
  EXPECT_EQ(schema["properties"]["facts"]["maxItems"], 6);
  EXPECT_EQ(schema["properties"]["missing"]["maxLength"], 200);
  EXPECT_EQ(schema["properties"]["why"]["maxLength"], 300);
  EXPECT_EQ(schema["properties"]["deadline"]["maxLength"], 60);
  EXPECT_EQ(schema["required"].size(), 7u);
  EXPECT_THAT(requetes[2].messages.at(0).texte,
              HasSubstr("\n\nRule (conditions.pdf p. 4):\nConditions générales › Article 4"));
  EXPECT_EQ(requetes[2].systeme.rfind(std::string(CONSIGNE_DECISION_REGLE), 0), 0u);
}

// Covers the two texts written when no deadline can be counted. An undetermined decision ends with
// what is missing, placed after the "why", and a decision with an empty "why" stops right after
// its verdict.
TEST(DecisionsDesRegles, sans_delai_lisible_le_pourquoi_verifie_reste_et_l_indetermine_dit_ce_qui_manque) {
  BancDesQuestions banc;
  pieces_et_regles(banc, R"({"rules": [1]})");
  // The start fact carries no date: the code counts nothing and keeps the model's why.
  banc.selon("You decide whether ONE rule",
              R"({"decision": "undetermined", "facts": [6], "missing": "La date du constat.",
                  "why": "Le constat n'est pas daté.", "deadline": "", "deadline_start": 6, "deadline_act": 6})");
  const auto decisions = decider_les_regles("Réponse au sinistre", notes_du_sinistre(), banc.guide, 2030);
  ASSERT_EQ(decisions.size(), 1u);
  EXPECT_EQ(decisions[0].texte,
            "«\u00a0L'assuré déclare le sinistre dans les 5 jours ouvrés qui suivent sa connaissance.\u00a0» "
            "(conditions.pdf, p. 4)\u202f: application indéterminée. Le constat n'est pas daté. Pour trancher, il "
            "manque\u202f: La date du constat.");

  // The notes are the same French ones, so the English quotes and verdict follow the language of
  // the request. The quoted clause stays in the language of the contract.
  BancDesQuestions anglais;
  pieces_et_regles(anglais, R"({"rules": [2]})");
  anglais.selon("You decide whether ONE rule",
                 R"({"decision": "applies", "facts": [], "missing": "", "why": "", "deadline": "",
                     "deadline_start": 0, "deadline_act": 0})");
  const auto en = decider_les_regles("Write the answer to the claim for the insurer", notes_du_sinistre(),
                                     anglais.guide, 2030);
  ASSERT_EQ(en.size(), 1u);
  EXPECT_EQ(en[0].texte,
            "\"La franchise de 300 € reste à la charge de l'assuré pour chaque sinistre déclaré.\" (conditions.pdf, "
            "p. 5): applies to the case.");
}

// Goes through the chain and breaks it at each step in turn. The recorded steps show that a failed
// step stops the work there, without asking the next one.
TEST(DecisionsDesRegles, une_seule_piece_ou_un_mauvais_tri_ne_donnent_aucune_decision) {
  BancDesQuestions seule;
  // A note made from an earlier answer does not count as a second file. With a single real file
  // there are no rules to set against a case, so the model is not called.
  std::vector<Note> une_piece;
  for (const auto& n : notes_du_sinistre())
    if (n.fichier == "conditions.pdf" || n.fichier == REPONSE) une_piece.push_back(n);
  EXPECT_THAT(decider_les_regles("Réponse", une_piece, seule.guide, 2030), IsEmpty());
  EXPECT_EQ(seule.llm.nombre_d_appels(), 0u);

  for (const auto& m : mauvaises_reponses("files", R"([{"file": "conditions.pdf", "kind": "rules"}])")) {
    BancDesQuestions banc;
    banc.selon("You sort the files", m.texte);
    EXPECT_THAT(decider_les_regles("Réponse", notes_du_sinistre(), banc.guide, 2030), IsEmpty()) << m.cas;
    EXPECT_THAT(banc.noms_des_pas(), ElementsAre("pièces")) << m.cas;
  }
  for (const auto& m : mauvaises_reponses("rules", "[1, 2]")) {
    BancDesQuestions banc;
    // The sorting reply stays valid and the malformed text goes to the choice of rules, so the
    // failure is placed on the second step.
    pieces_et_regles(banc, m.texte);
    EXPECT_THAT(decider_les_regles("Réponse", notes_du_sinistre(), banc.guide, 2030), IsEmpty()) << m.cas;
    EXPECT_THAT(banc.noms_des_pas(), ElementsAre("pièces", "règles")) << m.cas;
  }
  // Here the first two steps succeed and the decision is unusable: the rule gets no note at all,
  // not a note with a default verdict.
  for (const auto& m : mauvaises_reponses("decision", "\"applies\"")) {
    BancDesQuestions banc;
    pieces_et_regles(banc, R"({"rules": [1]})");
    banc.selon("You decide whether ONE rule", m.texte);
    EXPECT_THAT(decider_les_regles("Réponse", notes_du_sinistre(), banc.guide, 2030), IsEmpty()) << m.cas;
  }
  // Well-formed JSON with a verdict outside the known ones is treated like a broken reply, since
  // no sentence could be written for it.
  BancDesQuestions autre_mot;
  pieces_et_regles(autre_mot, R"({"rules": [1]})");
  autre_mot.selon("You decide whether ONE rule", R"({"decision": "maybe", "why": "Peut-être."})");
  EXPECT_THAT(decider_les_regles("Réponse", notes_du_sinistre(), autre_mot.guide, 2030), IsEmpty());
}

// A stop takes effect between two decisions: the one under way is kept and the second rule is not
// asked.
TEST(DecisionsDesRegles, un_arret_pendant_une_decision_termine_la_boucle) {
  BancDesQuestions banc;
  pieces_et_regles(banc, R"({"rules": [1, 2]})");
  banc.selon("You decide whether ONE rule", [&banc](const std::string&) -> std::string {
    // The stop is raised from inside the scripted reply, so it arrives while the first decision is
    // running. Raised before the call, it would test another moment.
    banc.contexte.arret.lever();
    return R"({"decision": "applies", "facts": [], "missing": "", "why": "", "deadline": "", "deadline_start": 0,
               "deadline_act": 0})";
  });
  const auto decisions = decider_les_regles("Réponse", notes_du_sinistre(), banc.guide, 2030);
  EXPECT_EQ(decisions.size(), 1u);
  EXPECT_THAT(banc.noms_des_pas(), ElementsAre("pièces", "règles", "décisions"));
}

// Calls the writer of the note directly, with no model, to fix how a clause is shortened. The
// title thread goes up to its last dash, or up to its last "›" when there is no dash, and the
// bullets at both ends are trimmed.
TEST(DecisionsDesRegles, la_clause_citee_perd_son_fil_ses_puces_et_se_coupe_a_cent_caracteres) {
  const std::vector<Note> faits = {{.numero = 3, .texte = "Le constat date du 4 mars 2024.", .fichier = "a.eml"}};
  // Fact 3 is cited twice and fact 8 does not exist, so the excerpt must hold the rule and then
  // the text of fact 3 once.
  const JsonOrdonne reponse = JsonOrdonne::parse(
      R"({"decision": "applies", "facts": [3, 3, 8], "missing": "", "why": "", "deadline": "",
          "deadline_start": 0, "deadline_act": 0})");
  struct Cas {
    std::string regle;
    std::string clause;
  };
  // 120 characters become 99 and an ellipsis, so the mark is part of the hundred and not added to
  // it.
  const std::string longue(120, 'x');
  const Cas cas[] = {
      {"Titre › Cadre — • Le preneur entretient les lieux. •", "Le preneur entretient les lieux."},
      {"Chapitre 2 › Section 1 › L'assureur rembourse sous 30 jours.", "L'assureur rembourse sous 30 jours."},
      {"Titre — " + longue, std::string(99, 'x') + "…"},
  };
  for (const auto& c : cas) {
    const Note regle{.numero = 1, .texte = c.regle, .fichier = "bail.pdf"};
    Mesures mesures;
    const auto note = note_de_decision(reponse, regle, {regle}, faits, "Le bail", langues::Langue::FR, 2024, mesures);
    ASSERT_TRUE(note) << c.regle;
    EXPECT_EQ(note->texte, "«\u00a0" + c.clause + "\u00a0» (bail.pdf)\u202f: s'applique au cas.") << c.regle;
    EXPECT_EQ(note->extrait, c.regle + " Le constat date du 4 mars 2024.");
  }
}

// The year is chosen by number of mentions, and the more recent one wins a tie: 2022 and 2025 are
// written twice each, which gives 2025.
TEST(DecisionsDesRegles, l_annee_du_cas_est_la_plus_ecrite_et_la_plus_recente_a_egalite) {
  const auto notes = [](std::vector<std::string> textes) {
    std::vector<Note> n;
    for (auto& t : textes) n.push_back({.texte = std::move(t), .fichier = "a.txt"});
    return n;
  };
  // 2023 appears twice and 2024 once. If the last four digits of "12024" were read as a year, 2024
  // would tie and win as the more recent, so this also checks that a year is not taken out of a
  // longer number.
  EXPECT_EQ(annee_du_cas(notes({"Le 3 mars 2023.", "En 2024 puis 2023.", "Réf. 12024."}), 2030), 2023);
  EXPECT_EQ(annee_du_cas(notes({"En 2022.", "En 2025.", "Fin 2025, début 2022."}), 2030), 2025);
  // With no usable year the fallback passed by the caller is returned. A lone 1999 is not accepted
  // as the year of the case.
  EXPECT_EQ(annee_du_cas(notes({"Sans année.", "En 1999."}), 2030), 2030);
}

}  // namespace
}  // namespace orvalin::guided
