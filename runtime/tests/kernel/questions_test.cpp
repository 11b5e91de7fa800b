// `ask_user`: the reading of the model's questions, the pause of the run and
// the user's answers given back to the model.

#include <gtest/gtest.h>

#include "kernel/domain/questions.hpp"
#include "kernel/kernel.hpp"
#include "support/banc_du_noyau.hpp"
#include "support/outils_d_essai.hpp"

namespace orvalin::kernel {
namespace {

using namespace soutien::essai_du_noyau;

// The builders below default to values that `domain::normaliser` accepts, so a test changes only
// the field it is about and any refusal comes from that field. The description is filled in for
// the same reason, and can be overridden to test its own limit.
Json option(const std::string& label, const std::string& description = "d") {
  return Json{{"label", label}, {"description", description}};
}

// Two distinct options and a five-character header put the default question inside the limits of 2
// to 4 options and 1 to 12 characters. Two default questions in one list must still differ in
// text, because duplicates are refused.
Json question(const std::string& texte, Json options = Json::array({option("A"), option("B")}),
              const std::string& entete = "Choix") {
  return Json{{"question", texte}, {"header", entete}, {"options", std::move(options)}, {"multiSelect", false}};
}

// `normaliser` returns a variant holding either the normalised questions or an error text.
// `get_if` gives null on success, so a case that is wrongly accepted shows up as a readable
// mismatch with the sentinel instead of a `bad_variant_access` exception.
std::string erreur_de(const Json& arguments) {
  auto lues = domain::normaliser(arguments);
  const auto* erreur = std::get_if<std::string>(&lues);
  return erreur ? *erreur : std::string("(aucune erreur)");
}

TEST(NormaliserLesQuestions, chaque_faute_a_son_texte) {
  // One character over the limit of 1000, reused for a question text in both input forms and for
  // an option description.
  const std::string longue(1001, 'x');
  // Rows pair the raw arguments with the exact sentence returned. Some pin finer rules: a missing,
  // blank or non-string `question` gives the same text; quoted questions are trimmed (" Où ? "
  // becomes "Où ?") and cut to 80 characters, as the row with 100 `q` shows; labels and questions
  // that differ only by case count as duplicates.
  const struct {
    Json arguments;
    std::string attendu;
  } cas[] = {
      {Json::object(), "ask_user : `questions` (1 à 4 questions à choix) ou `question` (texte) est requis."},
      {Json{{"question", "   "}}, "ask_user : `questions` (1 à 4 questions à choix) ou `question` (texte) est requis."},
      {Json{{"question", 42}}, "ask_user : `questions` (1 à 4 questions à choix) ou `question` (texte) est requis."},
      {Json{{"question", longue}}, "ask_user : une question tient en 1000 caractères ; pose-la plus court."},
      {Json{{"questions", Json::array({question("Q1"), question("Q2"), question("Q3"), question("Q4"),
                                       question("Q5")})}},
       "ask_user : `questions` porte 1 à 4 questions."},
      {Json{{"questions", Json::array()}}, "ask_user : `questions` porte 1 à 4 questions."},
      {Json{{"questions", "Quel dossier ?"}}, "ask_user : `questions` porte 1 à 4 questions."},
      {Json{{"questions", Json::array({"Quel dossier ?"})}},
       "ask_user : chaque question est un objet (question, header, options, multiSelect)."},
      {Json{{"questions", Json::array({question(" ")})}}, "ask_user : chaque question a un texte `question`."},
      {Json{{"questions", Json::array({question(longue)})}},
       "ask_user : une question tient en 1000 caractères ; pose-la plus court."},
      {Json{{"questions", Json::array({question("Où ?", Json::array({option("A"), option("B")}), "")})}},
       "ask_user : `header` est une étiquette de 1 à 12 caractères ('')."},
      {Json{{"questions", Json::array({question(" Où ? ", Json::array({option("Seul")}))})}},
       "ask_user : chaque question porte 2 à 4 options (Où ?)."},
      {Json{{"questions", Json::array({question("Où ?", Json::array({option("A"), 7}))})}},
       "ask_user : chaque option a un `label` non vide (Où ?)."},
      {Json{{"questions", Json::array({question(std::string(100, 'q'),
                                                Json::array({option("A"), option(std::string(201, 'l'))}))})}},
       "ask_user : un libellé tient en 200 caractères, une description en 1000 (" + std::string(80, 'q') + ")."},
      {Json{{"questions", Json::array({question("Où ?", Json::array({option("A"), option("B", longue)}))})}},
       "ask_user : un libellé tient en 200 caractères, une description en 1000 (Où ?)."},
      {Json{{"questions", Json::array({question("Envoyer ?", Json::array({option("Oui"), option("oui")}))})}},
       "ask_user : les libellés des options doivent être distincts (Envoyer ?)."},
      {Json{{"questions", Json::array({question("Quel client ?"), question("quel CLIENT ?")})}},
       "ask_user : les questions doivent être distinctes."},
  };
  // `EXPECT_EQ` lets the remaining rows run after a failure, and the dumped arguments identify the
  // row that failed.
  for (const auto& c : cas) EXPECT_EQ(erreur_de(c.arguments), c.attendu) << c.arguments.dump();
}

TEST(NormaliserLesQuestions, garde_les_champs_attendus_dans_leur_ordre_et_raccourcit_l_entete) {
  // The first option has no description and carries an unknown key: the former becomes an empty
  // string and the latter is dropped. The spaces around the text and the label are trimmed.
  Json q = question("  Quel format ?  ", Json::array({Json{{"label", " PDF (Recommandé) "}, {"extra", 1}}, option("Word")}),
                    "Format du document");
  // A string is not taken for a boolean: "true" ends up as `false` in the expected output.
  q["multiSelect"] = "true";
  q["autre"] = "ignoré";
  auto lues = domain::normaliser(Json{{"questions", Json::array({q, question("Pour qui ?")})}});
  // This must stop the test on failure, since the `std::get` below throws if the variant holds an
  // error.
  ASSERT_TRUE(std::holds_alternative<domain::QuestionsNormalisees>(lues)) << erreur_de(Json{{"questions", {q}}});
  const auto& n = std::get<domain::QuestionsNormalisees>(lues);
  // `texte` joins the trimmed question texts with a newline, in the order they were asked.
  EXPECT_EQ(n.texte, "Quel format ?\nPour qui ?");
  ASSERT_EQ(n.questions.size(), 2u);
  // Comparing serialised text also fixes the order of the fields. The 18-character header "Format
  // du document" becomes its first 11 characters plus the ellipsis, 12 in all, which is the header
  // limit.
  EXPECT_EQ(commun::ecrire_json(n.questions[0], commun::FormeJson::compacte()),
            R"x({"question":"Quel format ?","header":"Format du d…","options":[{"label":"PDF (Recommandé)","description":""},)x"
            R"x({"label":"Word","description":"d"}],"multiSelect":false})x");
}

// An open question may carry choices, but they are kept only if the whole set is usable. Without a
// header the call is still accepted: `questions` comes back empty and `texte` alone carries the
// question, with no error reported.
TEST(NormaliserLesQuestions, une_question_ouverte_lit_ses_options_quand_elles_tiennent) {
  const auto valide = domain::normaliser(Json{{"question", "Quel chantier ?"}, {"header", "Chantier"},
                                              {"options", Json::array({option("Lyon"), option("Caen")})}});
  ASSERT_TRUE(std::holds_alternative<domain::QuestionsNormalisees>(valide));
  EXPECT_EQ(std::get<domain::QuestionsNormalisees>(valide).questions.size(), 1u);

  const auto sans_entete =
      domain::normaliser(Json{{"question", "Quel chantier ?"}, {"options", Json::array({option("Lyon"), option("Caen")})}});
  ASSERT_TRUE(std::holds_alternative<domain::QuestionsNormalisees>(sans_entete));
  EXPECT_EQ(std::get<domain::QuestionsNormalisees>(sans_entete).texte, "Quel chantier ?");
  EXPECT_TRUE(std::get<domain::QuestionsNormalisees>(sans_entete).questions.empty());
}

// Rendering follows the questions asked, not the answers received. "Quand ?" has no answer entry
// and "Où ?" has one with no choice and a blank free text, yet both read "sans réponse".
TEST(RendreLesReponses, nomme_chaque_question_et_ce_qui_manque) {
  const auto lues = domain::normaliser(Json{{"questions", Json::array({question("Quoi ?", Json::array({option("Devis (Recommandé)"), option("Facture")})),
                                                                         question("Quand ?"), question("Où ?")})}});
  const auto& questions = std::get<domain::QuestionsNormalisees>(lues).questions;
  domain::Reponses reponses{
      .texte = "Devis",
      .reponses = {{.question = "Quoi ?", .choix = {"Devis (Recommandé)"}, .autre = "  urgent "},
                   {.question = "Où ?", .choix = {}, .autre = "   "}}};
  EXPECT_EQ(domain::rendre(questions, reponses),
            "Réponses de l'utilisateur :\n« Quoi ? » → Devis ; réponse libre : « urgent »\n« Quand ? » → sans "
            "réponse\n« Où ? » → sans réponse");
  // The contract form follows the answers instead, so "Quand ?" is absent from it. It keeps the
  // full label with its "(Recommandé)" suffix, trims the free text, and turns a blank one into
  // null.
  EXPECT_EQ(domain::en_contrat(reponses).dump(),
            Json::array({Json{{"question", "Quoi ?"}, {"choices", {"Devis (Recommandé)"}}, {"other", "urgent"}},
                         Json{{"question", "Où ?"}, {"choices", Json::array()}, {"other", nullptr}}})
                .dump());
  // The marker is removed only at the end of a label, together with the spaces before it; at the
  // start it is ordinary text and stays.
  EXPECT_EQ(domain::libelle("Lyon  (Recommandé)"), "Lyon");
  EXPECT_EQ(domain::libelle("(Recommandé) Lyon"), "(Recommandé) Lyon");
}

// The shared arguments use an 18-character header, above the limit of 12, so tests that go through
// the kernel also show that normalisation has taken place.
class QuestionsEnRun : public ::testing::Test {
 protected:
  BancDuNoyau banc;
  Json arguments = Json{{"questions", Json::array({question("Quel format ?", Json::array({option("PDF (Recommandé)"), option("Word")}),
                                                            "Un en-tête de 18 c")})}};
};

TEST_F(QuestionsEnRun, la_carte_vient_en_dernier_et_la_run_attend_puis_reprend_avec_les_reponses) {
  // The scripted model replies are consumed in order: the first asks the question, the second is
  // used only once the answer has been given back.
  banc.llm->repondre(avec_appels({appel("q1", "ask_user", arguments)}))
      .repondre(ReponseLLM{.texte = "Ce sera un PDF."});
  auto note = std::make_shared<soutien::OutilLibre>("note", Effet::LECTURE,
                                                    [](const auto&, const auto&) { return ResultatOutil{.ok = true}; });
  Noyau noyau(banc.llm, {note});
  // One tool was supplied but two specs are listed: the kernel adds `ask_user` itself, after the
  // supplied tools.
  ASSERT_EQ(noyau.specs().size(), 2u);
  EXPECT_EQ(noyau.specs().back().nom, "ask_user");
  EXPECT_EQ(noyau.specs().back().effet, Effet::PAROLE);
  auto run = banc.nouvelle_run(noyau, "Prépare le devis");

  const Fin pause = noyau.executer(*run, banc.arret);
  EXPECT_EQ(pause.raison, RaisonDeFin::QUESTION);
  EXPECT_EQ(pause.texte, "Quel format ?");
  // The pause also emits `run_finished`, with a reason that tells it apart from a real end and
  // with the questions in normalised form.
  const Json finie = BancDuNoyau::donnees(*run, "run_finished").at(0);
  EXPECT_EQ(finie["reason"], "awaiting_answer");
  ASSERT_EQ(finie["questions"].size(), 1u);
  // The first 11 characters are "Un en-tête " with a trailing space, which is dropped before the
  // ellipsis is added.
  EXPECT_EQ(finie["questions"][0]["header"], "Un en-tête…");
  // The call stays pending during the pause, as it has no result until the user replies.
  ASSERT_EQ(run->appels_restants.size(), 1u);

  const domain::Reponses reponses{
      .texte = "PDF", .reponses = {{.question = "Quel format ?", .choix = {"PDF (Recommandé)"}, .autre = " vite "}}};
  // `repondre` does more than record the answer: it resumes the same run and returns its next end,
  // here the final one.
  auto fin = noyau.repondre(*run, reponses, banc.arret);
  ASSERT_TRUE(fin);
  EXPECT_EQ(fin.valeur().raison, RaisonDeFin::TERMINEE);
  EXPECT_EQ(run->questions_repondues, 1);
  const Json reponse = BancDuNoyau::donnees(*run, "question_answer").at(0);
  EXPECT_EQ(reponse["call_id"], "q1");
  // The event keeps the label exactly as it was offered, while the tool result checked below gives
  // the model the label without its suffix.
  EXPECT_EQ(reponse["answers"][0]["choices"][0], "PDF (Recommandé)");
  EXPECT_EQ(reponse["answers"][0]["other"], "vite");
  const auto resultats = BancDuNoyau::resultats(*run);
  ASSERT_EQ(resultats.size(), 1u);
  EXPECT_EQ(resultats[0].texte, "Réponses de l'utilisateur :\n« Quel format ? » → PDF ; réponse libre : « vite »");
}

TEST_F(QuestionsEnRun, un_message_libre_et_une_question_ouverte_se_rendent_en_texte) {
  const struct {
    Json arguments;
    std::string attendu;
  } cas[] = {
      {arguments, "L'utilisateur a écrit une réponse libre aux questions ci-dessus : « Fais au mieux »"},
      {Json{{"question", "Quel dossier ?"}}, "Réponse de l'utilisateur : Fais au mieux"},
  };
  // Each case gets its own bench, so scripted replies and recorded events do not carry over from
  // one to the next.
  for (const auto& c : cas) {
    BancDuNoyau b;
    b.llm->repondre(avec_appels({appel("q1", "ask_user", c.arguments)})).repondre("Fini.");
    Noyau noyau(b.llm, {});
    auto run = b.nouvelle_run(noyau, "Range les devis");
    ASSERT_EQ(noyau.executer(*run, b.arret).raison, RaisonDeFin::QUESTION);
    // An approval decision does not answer a question. It is refused and leaves the run waiting,
    // which is why the text reply on the next line is still accepted.
    EXPECT_FALSE(noyau.repondre(*run, DecisionAccord::AUTORISER_UNE_FOIS, b.arret));
    ASSERT_TRUE(noyau.repondre(*run, std::string("Fais au mieux"), b.arret));
    // Free text is not matched to particular questions, so the event has no `answers` key, and the
    // sentence sent to the model depends on whether choices or an open question were asked.
    EXPECT_FALSE(BancDuNoyau::donnees(*run, "question_answer").at(0).contains("answers"));
    EXPECT_EQ(BancDuNoyau::resultats(*run).at(0).texte, c.attendu);
  }
}

// `questions` is a string here, not a list. The refusal becomes the failed result of the call, and
// the same `executer` goes on to the second scripted reply, giving the model a chance to correct
// itself.
TEST_F(QuestionsEnRun, un_appel_mal_forme_revient_au_modele_sans_pause) {
  banc.llm->repondre(avec_appels({appel("q1", "ask_user", Json{{"questions", "Quel format ?"}})})).repondre("Je fais un PDF.");
  Noyau noyau(banc.llm, {});
  auto run = banc.nouvelle_run(noyau, "Prépare le devis");
  const Fin fin = noyau.executer(*run, banc.arret);
  EXPECT_EQ(fin.raison, RaisonDeFin::TERMINEE);
  const Json resultat = BancDuNoyau::donnees(*run, "tool_result").at(0);
  EXPECT_EQ(resultat["ok"], false);
  EXPECT_EQ(resultat["summary"], "ask_user : `questions` porte 1 à 4 questions.");
}

TEST_F(QuestionsEnRun, l_autopilote_pose_la_premiere_question_puis_plus_aucune) {
  banc.llm->repondre(avec_appels({appel("q1", "ask_user", arguments)}))
      .repondre(avec_appels({appel("q2", "ask_user", Json{{"question", "Et la couleur ?"}})}))
      .repondre("Fini.");
  // Even with the autopilot on, the first question pauses the run. Once it has been answered, a
  // later one receives a ready-made result at once.
  Noyau noyau(banc.llm, {}, {.autopilote = [] { return true; }});
  auto run = banc.nouvelle_run(noyau, "Prépare le devis");
  ASSERT_EQ(noyau.executer(*run, banc.arret).raison, RaisonDeFin::QUESTION);
  // This single call covers the answer to q1, the model's second question and its last reply; a
  // second pause would give `QUESTION` here instead of `TERMINEE`.
  auto fin = noyau.repondre(*run, std::string("PDF"), banc.arret);
  ASSERT_TRUE(fin);
  EXPECT_EQ(fin.valeur().raison, RaisonDeFin::TERMINEE);
  const auto resultats = BancDuNoyau::resultats(*run);
  ASSERT_EQ(resultats.size(), 2u);
  EXPECT_EQ(resultats[1].texte, domain::AUTOPILOTE_DEJA_REPONDU);
  // The automatic reply counts as a success, unlike a malformed call, whose result has `ok` set to
  // false.
  EXPECT_EQ(BancDuNoyau::donnees(*run, "tool_result").at(1)["ok"], true);
}

}  // namespace
}  // namespace orvalin::kernel
