// Context compaction: the order in which a conversation is lightened, what it
// never touches, and a run that compacts with notes taken before erasure.

#include <gtest/gtest.h>

#include "kernel/domain/compactage.hpp"
#include "kernel/kernel.hpp"
#include "support/banc_du_noyau.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/outils_d_essai.hpp"

namespace orvalin::kernel {
namespace {

using namespace soutien::essai_du_noyau;
using domain::Compactage;

Message demande(std::string texte) { return Message{.role = Role::UTILISATEUR, .texte = std::move(texte)}; }
Message appelant(AppelOutil a) { return Message{.role = Role::ASSISTANT, .texte = {}, .appels = {std::move(a)}}; }
// The id must equal the id of a call in an earlier assistant message. That is how an erased result
// can quote the call to redo, arguments included.
Message resultat(const std::string& id, const std::string& nom, std::string texte) {
  return Message{.role = Role::OUTIL, .texte = std::move(texte), .appels = {}, .id_appel = id, .nom_outil = nom};
}

// Every target in the Compacter tests is derived from this sum, either the exact total or the
// total less 100, so the tests hold without hard-coded sizes.
std::int64_t total(const std::vector<Message>& messages) {
  std::int64_t n = 0;
  for (const auto& m : messages) n += domain::caracteres_du_message(m);
  return n;
}

class Compacter : public ::testing::Test {
 protected:
  Compacter() {
    // One question, then five call and result pairs: calls sit at odd indices 1 to 9, results at
    // even indices 2 to 10. The tests address messages by index, so inserting one here shifts
    // their expectations. Each pair covers a case: a long read, a write with one huge and one
    // medium argument, a user's answer, a read holding a verified block, and the latest read.
    messages = {demande("Fais le point"),
                appelant(appel("c1", "read_file", {{"path", "/d/cctp.txt"}})),
                resultat("c1", "read_file", std::string(5000, 'a')),
                appelant(appel("c2", "write_file",
                               {{"path", "/d/note.md"}, {"titre", std::string(400, 't')}, {"content", std::string(50000, 'x')}})),
                resultat("c2", "write_file", "écrit"),
                appelant(appel("c3", "ask_user", {{"question", "Quel lot ?"}})),
                resultat("c3", "ask_user", "Réponse de l'utilisateur : lot 2"),
                appelant(appel("c4", "read_file", {{"path", "/d/plan.txt"}})),
                resultat("c4", "read_file", std::string(2000, 'p') + "[Vérifié par Orvalin] bloc"),
                appelant(appel("c5", "read_file", {{"path", "/d/devis.txt"}})),
                resultat("c5", "read_file", std::string(1500, 'd'))};
  }

  // Starts from the untouched fixture each time, since the method is const and returns a new
  // Compactage. A lower target therefore replays the earlier stages before reaching a new one.
  // With no note-taker given, erased reads carry no notes.
  Compactage compacter(std::int64_t cible, const domain::PreneurDeNotes& noter = {}) const {
    return domain::compacter(messages, 0, un_par_caractere, static_cast<double>(cible), est_lecture, noter);
  }

  std::vector<Message> messages;
  // One token per character, so a target is in the same unit as total() and can be computed from
  // it exactly.
  domain::Estimateur un_par_caractere = [](std::int64_t n) { return n; };
  // Only read_file results count as readings that can be redone. The results of write_file and
  // ask_user fall outside this test and are expected to keep their text.
  domain::EstLecture est_lecture = [](const std::string& nom) { return nom == "read_file"; };
};

// Each target is the previous outcome's total less 100, just below what that stage reached, so
// exactly one more stage has to act.
TEST_F(Compacter, chaque_etape_ne_vient_qu_une_fois_la_precedente_insuffisante) {
  const std::int64_t depart = total(messages);
  // A target equal to the current total is already met: the bound is inclusive and nothing is
  // erased.
  const auto inchangee = compacter(depart);
  EXPECT_EQ(total(inchangee.messages), depart);
  EXPECT_TRUE(inchangee.effaces.empty());

  // The long read result goes first, with the call to redo.
  const auto lecture = compacter(depart - 100);
  // Replacing 5,000 characters with this short line saves far more than the 100 asked for, so
  // erasure stops at c1 and the later reads stay whole.
  EXPECT_EQ(lecture.messages[2].texte,
            "[Résultat effacé pour tenir le contexte du modèle. Appel : read_file {\"path\": \"/d/cctp.txt\"}. Tes "
            "notes et la grille gardent ce qui compte ; refais le même appel si tu dois relire.]");
  // The write call is still intact, which shows that arguments are not touched while erasing reads
  // is enough.
  EXPECT_EQ(lecture.messages[3].appels[0].arguments, messages[3].appels[0].arguments);
  ASSERT_EQ(lecture.effaces.size(), 1u);
  EXPECT_EQ(lecture.effaces[0].id, "c1");

  // Then the old call's long strings, the others left.
  const auto reduite = compacter(total(lecture.messages) - 100);
  // Only the 50,000-character string is replaced, and its length is quoted in the placeholder. The
  // 400-character title stays, so at this stage shorter strings survive inside the same call.
  const Json& arguments = reduite.messages[3].appels[0].arguments;
  EXPECT_EQ(arguments["content"], "[effacé pour tenir le contexte : 50000 caractères, déjà exécuté]");
  EXPECT_EQ(arguments["titre"], std::string(400, 't'));

  // Then the old call's whole arguments.
  const auto effacee = compacter(total(reduite.messages) - 100);
  // The path and title go too, leaving an object with the single key _efface. Only the start of
  // its text is compared, because what follows the colon depends on the size of the arguments.
  const Json& reste = effacee.messages[3].appels[0].arguments;
  ASSERT_EQ(reste.size(), 1u);
  EXPECT_EQ(reste["_efface"].get<std::string>().rfind("[arguments effacés pour tenir le contexte : ", 0), 0u);
  // The write's result stays as it was, even though its call has lost all its arguments.
  EXPECT_EQ(effacee.messages[4].texte, "écrit");
}

// A target of 0 can't be reached, so all the stages run and what is left is what compaction
// refuses to drop.
TEST_F(Compacter, au_bout_des_etapes_les_anciens_echanges_s_oublient_sauf_la_question_et_le_bloc_verifie) {
  const auto vide = compacter(0);
  // Eleven messages become eight: the question, one line standing for the dropped pairs c1 and c2,
  // then the pairs c3, c4 and c5. Old indices 6, 8 and 10 thus become 3, 5 and 7.
  ASSERT_EQ(vide.messages.size(), 8u);
  EXPECT_EQ(vide.messages[0].texte, "Fais le point");
  EXPECT_TRUE(domain::ligne_d_oubli(vide.messages[1]));
  EXPECT_EQ(vide.messages[1].texte,
            "[2 échanges anciens retirés pour tenir le contexte du modèle ; la grille, le document et les échanges "
            "récents gardent ce qui compte.]");
  EXPECT_EQ(vide.messages[3].texte, "Réponse de l'utilisateur : lot 2");
  EXPECT_EQ(vide.messages[5].texte, messages[8].texte);  // the latest verified block
  EXPECT_EQ(vide.messages[7].texte, messages[10].texte);  // the latest result
  // The recogniser has to tell the forgetting line from an ordinary message, or the user's
  // question could be mistaken for one.
  EXPECT_FALSE(domain::ligne_d_oubli(vide.messages[0]));
}

TEST_F(Compacter, les_notes_suivent_une_longue_lecture_effacee_et_un_echec_n_en_laisse_aucune) {
  // The read is lengthened from 5,000 to 12,000 characters before any target is computed, so
  // total(messages) below includes the longer text.
  messages[2].texte = std::string(12000, 'a');
  // The note-taker must receive the full text, before erasure, together with the call that
  // produced it. The call is a pointer that may be null, hence the guard.
  const domain::PreneurDeNotes notes = [](const Message& m, const AppelOutil* a) {
    EXPECT_EQ(m.texte.size(), 12000u);
    EXPECT_EQ(a ? a->id : "", "c1");
    return "  " + std::string(3000, 'n') + "  ";
  };
  const auto avec = compacter(total(messages) - 100, notes);
  const std::string& texte = avec.messages[2].texte;
  const auto tete = texte.find("\nNotes prises avant l'effacement :\n");
  ASSERT_NE(tete, std::string::npos);
  // The notes run to the end of the message. Of the 3,004 characters returned, the outer spaces
  // are stripped and the remaining 3,000 are cut to 2,500.
  EXPECT_EQ(texte.substr(tete + std::string("\nNotes prises avant l'effacement :\n").size()), std::string(2500, 'n'));

  // A reply made only of spaces counts as no notes, so the heading is left out as well.
  const auto sans = compacter(total(messages) - 100, [](const Message&, const AppelOutil*) { return std::string("  "); });
  EXPECT_EQ(sans.messages[2].texte.find("Notes prises"), std::string::npos);
}

class CompactageEnRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reading is granted on the whole folder beforehand, so that the scripted reads run without
    // pausing for approval.
    ASSERT_TRUE(banc.permissions->autoriser(banc.chemin(), Niveau::LECTURE));
    // Each file is filled with the first letter of its own name, which lets a test recognise whose
    // content it finds: a.txt is 4,000 times 'a'.
    for (const char* nom : {"a.txt", "b.txt", "c.txt"}) tests::ecrire_fichier(banc.dossier / nom, std::string(4000, nom[0]));
    tests::ecrire_fichier(banc.dossier / "court.txt", "court");
  }

  OptionsDuNoyau options() {
    // Three readings of 4,000 characters weigh about 4,000 tokens: above 60 % of 6,000.
    return OptionsDuNoyau{.systeme = "Agent.", .capacites = [] { return domain::Capacites{.contexte = 6000}; }};
  }

  AppelOutil lecture(const std::string& id, const std::string& nom) {
    return appel(id, "read_file", {{"path", banc.chemin(nom)}});
  }

  BancDuNoyau banc;
  std::shared_ptr<soutien::LireFichierEssai> lire = std::make_shared<soutien::LireFichierEssai>();
};

// The second request holds just three messages, the question, the call and its result, with no
// compaction entry in the trace.
TEST_F(CompactageEnRun, sous_le_seuil_la_requete_part_telle_quelle) {
  banc.llm->repondre(avec_appels({lecture("r1", "court.txt")})).repondre("Fini.");
  Noyau noyau(banc.llm, {lire}, options());
  auto run = banc.nouvelle_run(noyau, "Lis");
  noyau.executer(*run, banc.arret);
  EXPECT_TRUE(BancDuNoyau::donnees(*run, "context_compacted").empty());
  EXPECT_EQ(banc.llm->requetes().at(1).messages.size(), 3u);
}

TEST_F(CompactageEnRun, une_lecture_effacee_garde_ses_notes_son_original_et_peut_se_refaire) {
  // Notes are asked of the same scripted model as the turns, so the replies must follow the real
  // order: three reads, two note replies, then the fourth turn, which reads a.txt again, and the
  // last answer.
  banc.llm->repondre(avec_appels({lecture("r1", "a.txt")}))
      .repondre(avec_appels({lecture("r2", "b.txt")}))
      .repondre(avec_appels({lecture("r3", "c.txt")}))
      .repondre(ReponseLLM{.texte = "- a : 4 000 caractères", .jetons_entree = 40, .jetons_sortie = 8})
      .repondre(ReponseLLM{.texte = "- b : 4 000 caractères"})
      .repondre(avec_appels({lecture("r4", "a.txt")}))
      .repondre("Fini.");
  Noyau noyau(banc.llm, {lire}, options());
  auto run = banc.nouvelle_run(noyau, "Fais le point sur le CCTP");

  EXPECT_EQ(noyau.executer(*run, banc.arret).raison, RaisonDeFin::TERMINEE);

  EXPECT_EQ(lire->executions, 4);  // the erased read ran again
  const auto requetes = banc.llm->requetes();
  ASSERT_EQ(requetes.size(), 7u);
  // Request 3 is the first note request, sent between turns 3 and 4. It offers no tools, so the
  // model can only write, and it carries the user's question so the notes keep what matters to it.
  const auto& notes = requetes.at(3);
  EXPECT_TRUE(notes.outils.empty());
  EXPECT_EQ(notes.messages.at(0).texte.rfind(
                "Demande de l'utilisateur :\nFais le point sur le CCTP\n\nLecture (read_file {\"path\": ", 0),
            0u);
  // The run keeps the full text under the call's id even after the conversation has lost it.
  EXPECT_NE(run->originaux.at("r1").find(std::string(4000, 'a')), std::string::npos);
  const auto compactages = BancDuNoyau::donnees(*run, "context_compacted");
  ASSERT_EQ(compactages.size(), 1u);
  EXPECT_EQ(compactages[0]["turn"], 4);
  EXPECT_EQ(compactages[0]["cleared"], 2);  // the old read, then the older of the two latest
  EXPECT_EQ(compactages[0]["context"], 6000);
  // The bounds are fractions of the 6,000-token context: compaction starts above 60 %, which is
  // 3,600, and brings the request down to 40 %, which is 2,400.
  EXPECT_GT(compactages[0]["tokens_before"].get<std::int64_t>(), 3600);
  EXPECT_LE(compactages[0]["tokens_after"].get<std::int64_t>(), 2400);
  // Request 5 is turn 4, the first one sent after the two note requests. Its message 2 is the
  // erased result of r1, now carrying the notes.
  EXPECT_NE(requetes.at(5).messages.at(2).texte.find("Notes prises avant l'effacement :\n- a : 4 000 caractères"),
            std::string::npos);
  // Tokens spent on notes count in the run's total: the 40 come from the first note reply.
  EXPECT_EQ(run->jetons_entree, 40);
}

// The stop is raised while the first note is being written. The run ends as stopped, and the
// half-written note must not enter the conversation.
TEST_F(CompactageEnRun, un_arret_pendant_les_notes_ne_les_attend_pas) {
  banc.llm->repondre(avec_appels({lecture("r1", "a.txt")}))
      .repondre(avec_appels({lecture("r2", "b.txt")}))
      .repondre(avec_appels({lecture("r3", "c.txt")}))
      .attendre_l_arret("- à moitié", [this] { banc.arret.lever(); })
      .repondre("jamais lu");
  Noyau noyau(banc.llm, {lire}, options());
  auto run = banc.nouvelle_run(noyau, "Fais le point");
  EXPECT_EQ(noyau.executer(*run, banc.arret).raison, RaisonDeFin::ARRETEE);
  EXPECT_EQ(run->messages.at(2).texte.find("Notes prises"), std::string::npos);
}

}  // namespace
}  // namespace orvalin::kernel
