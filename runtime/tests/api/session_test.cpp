#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <unistd.h>
#include <set>
#include <stdexcept>
#include <thread>

#include "api/api.hpp"
#include "support/capture_du_journal.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/processus.hpp"
#include "support/service_agent_factice.hpp"

namespace orvalin::api {
namespace {

using commun::Json;
using commun::JsonOrdonne;
using soutien::FluxEnMemoire;
using soutien::ServiceAgentFactice;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Compared whole with the message of a refused line, so changing one character of the served
// sentence fails these tests. The precise reasons are looked for in the log instead.
constexpr const char* LIGNE_ILLISIBLE = "ligne illisible : un objet JSON conforme au contrat est attendu";

// Serves `entree` to the end and gives every event written.
std::vector<JsonOrdonne> servir_le_texte(const std::string& entree, FluxEnMemoire& flux, ServiceAgent* service) {
  EntreeDeTexte e(entree);
  // EXPECT and not ASSERT, because a fatal gtest assertion needs a function that returns void. A
  // non-zero status is reported and the events still go back to the caller.
  EXPECT_EQ(servir(e, flux, service), 0);
  return flux.evenements();
}

// The operations a command caused, without the session's own hooks.
std::vector<std::string> operations_de_la_commande(const ServiceAgentFactice& s) {
  std::vector<std::string> ops;
  // Order and repeats are kept, so callers can compare with an exact list. From service.brancher,
  // ia_locale.brancher, service.au_demarrage, service.envoyer, service.fermer only service.envoyer
  // is left.
  for (const auto& op : s.journal.operations())
    if (op != "service.brancher" && op != "ia_locale.brancher" && op != "service.au_demarrage" &&
        op != "service.fermer")
      ops.push_back(op);
  return ops;
}

// Gives one line without its "\n". The caller adds it, which lets a test end its input on an
// unterminated line.
std::string ping(const std::string& id, const std::string& texte = "t") {
  return Json{{"type", "ping"}, {"command_id", id}, {"text", texte}}.dump();
}

// --- Opening, framing, numbering ---------------------------------------------

TEST(SessionOuverture, ecrit_la_poignee_de_main_au_numero_zero_puis_appelle_le_demarrage) {
  FluxEnMemoire flux;
  ServiceAgentFactice service;
  std::size_t lignes_au_demarrage = 0;
  // The hook counts the lines already written when the service starts. A count of 1 proves that
  // the handshake went out first; 0 would mean the service could emit ahead of it.
  service.sur_demarrage = [&] { lignes_au_demarrage = flux.lignes().size(); };
  servir_le_texte("", flux, &service);

  ASSERT_FALSE(flux.lignes().empty());
  // Compared as text and not as parsed JSON, so key order and spacing are part of the check.
  EXPECT_EQ(flux.lignes()[0],
            R"({"type":"handshake","seq":0,"contract_version":"1.50.0","runtime_version":"0.1.0"})");
  EXPECT_EQ(lignes_au_demarrage, 1u);
  // ElementsAre fixes both the order and the full list: even an empty input plugs in, starts and
  // closes the service, once each.
  EXPECT_THAT(service.journal.operations(),
              ElementsAre("service.brancher", "ia_locale.brancher", "service.au_demarrage", "service.fermer"));
  // At least one flush is required, otherwise a buffered handshake could stay unseen by a client
  // that waits for it before sending anything.
  EXPECT_GE(flux.vidages(), 1u);
}

// A null service is a valid way to run a session. The session answers ping by itself, so the pong
// takes number 1 right after the handshake.
TEST(SessionOuverture, sans_service_la_poignee_de_main_vient_quand_meme) {
  FluxEnMemoire flux;
  auto evenements = servir_le_texte(ping("p1") + "\n", flux, nullptr);
  ASSERT_EQ(evenements.size(), 2u);
  EXPECT_EQ(evenements[0]["type"], "handshake");
  EXPECT_EQ(evenements[1].dump(), R"({"type":"pong","seq":1,"command_id":"p1","text":"t"})");
}

TEST(SessionLecture, saute_les_lignes_blanches_sans_reponse_ni_numero) {
  FluxEnMemoire flux;
  ServiceAgentFactice service;
  // Three blank lines come before p1 (nothing, spaces, then a tab, a space and a carriage return)
  // and one more lies between p1 and p2. Only the two pings may take numbers, 1 and 2.
  auto evenements = servir_le_texte("\n   \n\t \r\n" + ping("p1") + "\n\n" + ping("p2"), flux, &service);
  ASSERT_EQ(evenements.size(), 3u);
  EXPECT_EQ(evenements[1]["seq"], 1);
  EXPECT_EQ(evenements[1]["command_id"], "p1");
  EXPECT_EQ(evenements[2]["seq"], 2);
  EXPECT_EQ(evenements[2]["command_id"], "p2");  // a last line without "\n" counts
}

TEST(SessionLecture, une_ligne_non_conforme_recoit_invalid_command_sans_id_et_rien_ne_s_execute) {
  // The entries break the contract in different ways: not JSON, not an object, an undeclared key,
  // an unknown or missing type, a missing command_id, a reason that is not accepted, bytes that
  // are not UTF-8. Some carry a readable id, such as p1 or x1, and the error must still answer
  // with a null command_id.
  const std::vector<std::string> lignes{
      "pas du json",
      "[1,2]",
      R"({"type":"ping","command_id":"p1","text":"t","en_trop":1})",
      R"({"type":"get_onboarding","command_id":"o1"})",
      R"({"type":"inconnue","command_id":"x1"})",
      R"({"command_id":"x2"})",
      R"({"type":"get_team"})",
      R"({"type":"stop","command_id":"s1","run_id":"r1","reason":"parce_que"})",
      std::string("{\"type\":\"ping\",\"command_id\":\"p2\",\"text\":\"\xff\xfe\"}"),
      // An invitation of 51 addresses, an upload of 101 paths: past the contract's limits.
      [] {
        Json emails = Json::array();
        for (int i = 0; i < 51; ++i) emails.push_back("p" + std::to_string(i) + "@exemple.fr");
        return Json{{"type", "manage_space"}, {"command_id", "m1"}, {"action", "invite"}, {"emails", emails}}.dump();
      }(),
      [] {
        Json chemins = Json::array();
        for (int i = 0; i < 101; ++i) chemins.push_back("/tmp/f" + std::to_string(i) + ".pdf");
        return Json{{"type", "manage_space_files"}, {"command_id", "m2"}, {"action", "upload"}, {"folder_id", "f1"},
                    {"paths", chemins}}
            .dump();
      }(),
  };
  for (const auto& ligne : lignes) {
    FluxEnMemoire flux;
    ServiceAgentFactice service;
    // The valid ping after the bad line shows that the refusal did not end the reading: its pong
    // must come at index 2.
    auto evenements = servir_le_texte(ligne + "\n" + ping("apres") + "\n", flux, &service);
    ASSERT_EQ(evenements.size(), 3u) << ligne;
    // Both sides go through dump, so key order counts, and command_id must be present with the
    // value null rather than left out.
    EXPECT_EQ(evenements[1].dump(), JsonOrdonne({{"type", "error"}, {"seq", 1}, {"code", "invalid_command"},
                                                 {"message", LIGNE_ILLISIBLE}, {"command_id", nullptr}})
                                        .dump())
        << ligne;
    EXPECT_EQ(evenements[2]["type"], "pong") << ligne;
    // An empty list proves that the refused line never reached the service. The ping that follows
    // adds nothing, since the session answers it alone.
    EXPECT_TRUE(operations_de_la_commande(service).empty()) << ligne;
  }
}

// The warning of a refused line names each broken rule and where, so the
// log tells a client's fault from another; the client still reads one sentence.
TEST(SessionLecture, le_journal_d_une_ligne_refusee_nomme_ses_raisons) {
  struct Cas {
    std::string ligne;
    std::string raisons;
  };
  // The first two cases match the reason with its error count. The last two match only the path of
  // the field and the start of the reason, such as "/text" for a text given as the number 7.
  const std::vector<Cas> cas{
      {"pas du json", "commande invalide (1 erreur(s)) : (ligne) : texte JSON invalide"},
      {R"({"type":"inconnue","command_id":"x1"})", "commande invalide (1 erreur(s)) : (ligne) : type de commande inconnu"},
      {R"({"type":"ping","command_id":"p1","text":"t","en_trop":1})", "/en_trop : clé non déclarée par "},
      {R"({"type":"ping","command_id":"p1","text":7})", "/text : une chaîne est attendue"},
  };
  for (const auto& c : cas) {
    // Created afresh for each case and before the session runs, so the count below concerns this
    // line alone.
    soutien::CaptureDuJournal journal;
    FluxEnMemoire flux;
    ServiceAgentFactice service;
    const auto evenements = servir_le_texte(c.ligne + "\n", flux, &service);
    ASSERT_EQ(evenements.size(), 2u) << c.ligne;
    EXPECT_EQ(evenements[1]["message"], LIGNE_ILLISIBLE) << c.ligne;
    // Exactly one message must match: a reason logged twice fails the test just as a missing one
    // does. The captured messages are printed on failure.
    EXPECT_EQ(journal.combien_contiennent(c.raisons), 1u) << c.ligne << "\n" << ::testing::PrintToString(journal.messages());
  }
}

// An input that makes a 100 MB line without holding it, then a ping.
class EntreeGeante : public Entree {
 public:
  // Gives the number of bytes put in tampon, at most taille, and 0 at the end of the input. The
  // two parts never mix in one call: the last block of 'a' may be short, and the next call starts
  // on the "\n" that closes the giant line.
  std::size_t lire(char* tampon, std::size_t taille) override {
    if (restant_ > 0) {
      const std::size_t n = std::min(taille, restant_);
      std::memset(tampon, 'a', n);
      restant_ -= n;
      return n;
    }
    // position_ never passes the size of fin_, so this unsigned subtraction cannot wrap. Once fin_
    // is used up the difference is 0, and the 0 returned then marks the end of the input.
    const std::size_t n = std::min(taille, fin_.size() - position_);
    std::memcpy(tampon, fin_.data() + position_, n);
    position_ += n;
    return n;
  }

 private:
  // Bytes of the giant line still to give, counted down to 0. With reads of 65,536 bytes, the
  // 104,857,600 bytes take 1,600 calls.
  std::size_t restant_ = 100u * 1024u * 1024u;
  // The first "\n" ends the giant line, and the ping behind it shows whether reading resumes on
  // the next one.
  std::string fin_ = "\n" + ping("apres") + "\n";
  std::size_t position_ = 0;
};

// ru_maxrss is the highest memory use the whole process has reached so far, in kilobytes on Linux,
// and it does not go down. The difference between two calls therefore shows only the growth beyond
// the earlier peak.
long memoire_max_ko() {
  // Zeroed first, so that a failed getrusage would give 0 and not an indeterminate value.
  rusage r{};
  ::getrusage(RUSAGE_SELF, &r);
  return r.ru_maxrss;
}

TEST(SessionLecture, une_ligne_de_100_mo_est_refusee_sans_etre_gardee_en_memoire) {
  FluxEnMemoire flux;
  EntreeGeante entree;
  // Taken once the stream and the input exist, so the difference covers the serving only.
  const long avant = memoire_max_ko();
  EXPECT_EQ(servir(entree, flux, nullptr), 0);
  // Read before the events are parsed, so that parsing does not count. Both values are in
  // kilobytes: the bound of 80 * 1024 stands for 80 MB, below the 100 MB that keeping the line
  // would add.
  const long apres = memoire_max_ko();
  auto evenements = flux.evenements();
  ASSERT_EQ(evenements.size(), 3u);
  EXPECT_EQ(evenements[1]["code"], "invalid_command");
  EXPECT_EQ(evenements[1]["message"], LIGNE_ILLISIBLE);
  EXPECT_TRUE(evenements[1]["command_id"].is_null());
  EXPECT_EQ(evenements[2]["command_id"], "apres");
  // The line would take 100 MB; the reader holds at most the limit plus a block.
  EXPECT_LT(apres - avant, 80L * 1024L);
}

TEST(SessionLecture, le_lecteur_compte_une_ligne_trop_longue_et_reprend_a_la_suivante) {
  // Four lines against a limit of 1000 bytes: 5000 is over, "ok" is under, 1001 is over by one,
  // and 1000 sits on the limit with no "\n" behind it.
  EntreeDeTexte entree(std::string(5000, 'x') + "\nok\n" + std::string(1001, 'y') + "\n" + std::string(1000, 'z'));
  LecteurDeLignes lecteur(entree, 1000);
  auto l1 = lecteur.suivante();
  ASSERT_TRUE(l1);
  EXPECT_TRUE(l1->trop_longue);
  // The whole length is counted although the text is dropped, so a caller can still report how
  // long the refused line was.
  EXPECT_EQ(l1->octets, 5000u);
  EXPECT_TRUE(l1->texte.empty());
  auto l2 = lecteur.suivante();
  ASSERT_TRUE(l2);
  EXPECT_FALSE(l2->trop_longue);
  EXPECT_EQ(l2->texte, "ok");
  auto l3 = lecteur.suivante();
  ASSERT_TRUE(l3);
  EXPECT_TRUE(l3->trop_longue);
  EXPECT_EQ(l3->octets, 1001u);
  auto l4 = lecteur.suivante();
  ASSERT_TRUE(l4);
  EXPECT_FALSE(l4->trop_longue);  // exactly the limit
  EXPECT_EQ(l4->texte.size(), 1000u);
  // An empty result marks the end of the input. The unterminated fourth line was still delivered
  // before it.
  EXPECT_FALSE(lecteur.suivante());
}

// --- Executing once -------------------------------------------------------------

TEST(SessionMemoire, un_meme_id_ne_s_execute_qu_une_fois_jusqu_a_ce_que_10000_autres_passent) {
  FluxEnMemoire flux;
  // The second p1 comes straight after the first and must stay without an answer.
  std::string entree = ping("p1") + "\n" + ping("p1") + "\n";
  // With p1 these 9,999 ids make 10,000, so p1 is still held when it comes a third time. One more
  // new id pushes it out, and the fourth p1 is executed again.
  for (int i = 0; i < 9'999; ++i) entree += ping("autre-" + std::to_string(i)) + "\n";
  entree += ping("p1") + "\n";  // still remembered: 10,000 ids held
  entree += ping("autre-dernier") + "\n" + ping("p1") + "\n";  // now forgotten
  auto evenements = servir_le_texte(entree, flux, nullptr);
  std::size_t pongs_p1 = 0;
  // value() falls back to null for an event without command_id, as the handshake is, and null does
  // not equal "p1". The comparison adds 1 when it holds and 0 otherwise.
  for (const auto& e : evenements) pongs_p1 += e.value("command_id", JsonOrdonne()) == "p1";
  EXPECT_EQ(pongs_p1, 2u);
  // 10,004 commands go in and two of them are silent repeats of p1. The 10,002 answers and the
  // handshake make 10,003 events.
  EXPECT_EQ(evenements.size(), 1u + 1u + 9'999u + 1u + 1u);
}

TEST(SessionMemoire, un_envoi_refuse_busy_et_repete_sous_le_meme_id_ne_recoit_rien) {
  FluxEnMemoire flux;
  ServiceAgentFactice service;
  // The failure is armed on the operation, which lets the test see that a refused command is
  // remembered like one that succeeded.
  service.journal.echouer("service.envoyer", [] {
    throw ErreurDeCommande::de(CodeErreur::busy, "une run de cette conversation tourne ou attend un accord");
  });
  const std::string message = R"({"type":"send_message","command_id":"m1","conversation_id":"c1","text":"Bonjour"})";
  // Same conversation and same text as the first message: only the id differs, and the id alone
  // decides what counts as a repeat.
  const std::string autre = R"({"type":"send_message","command_id":"m2","conversation_id":"c1","text":"Bonjour"})";
  auto evenements = servir_le_texte(message + "\n" + message + "\n" + autre + "\n", flux, &service);
  // Handshake, refusal of m1, answer to m2. The repeated m1 gets nothing, so a client that wants
  // to try again after busy has to take a new id.
  ASSERT_EQ(evenements.size(), 3u);
  EXPECT_EQ(evenements[1].dump(),
            R"({"type":"error","seq":1,"code":"busy","message":"une run de cette conversation tourne ou attend un accord","command_id":"m1"})");
  EXPECT_EQ(evenements[2]["command_id"], "m2");
  // Three lines but two calls: the repeat was stopped before it reached the service.
  EXPECT_EQ(service.journal.nombre("service.envoyer"), 2u);
}

// --- Failures of the service ---------------------------------------------------------

TEST(SessionErreurs, une_panne_inattendue_n_arrete_pas_la_session) {
  struct Cas {
    std::function<void()> panne;
  };
  // The second case throws an int, which does not derive from std::exception, so a handler for
  // that class alone would let it escape and end the session.
  const std::vector<Cas> cas{
      {[] { throw std::runtime_error("disque plein"); }},
      {[] { throw 42; }},
  };
  for (const auto& c : cas) {
    FluxEnMemoire flux;
    ServiceAgentFactice service;
    service.journal.echouer("service.etat_equipe", c.panne);
    auto evenements = servir_le_texte(R"({"type":"get_team","command_id":"g1"})"
                                      "\n" +
                                          ping("p1") + "\n",
                                      flux, &service);
    ASSERT_EQ(evenements.size(), 3u);
    EXPECT_EQ(evenements[1]["type"], "error");
    EXPECT_EQ(evenements[1]["code"], "invalid_command");
    // A failure during execution is answered under the id of its command, unlike an unreadable
    // line, whose error carries a null id.
    EXPECT_EQ(evenements[1]["command_id"], "g1");
    EXPECT_THAT(evenements[1]["message"].get<std::string>(), HasSubstr("n'a pas abouti"));
    // The pong is the real point of the test: the session goes on with the next command after
    // either kind of exception.
    EXPECT_EQ(evenements[2]["type"], "pong");
  }
}

TEST(SessionErreurs, une_reponse_que_le_contrat_refuse_devient_une_erreur_de_la_commande) {
  FluxEnMemoire flux;
  ServiceAgentFactice service;
  // The operation itself succeeds, but connected holds a string where the contract wants a
  // boolean. The fault therefore shows only when the session builds the event, and it must come
  // back to the client as an error.
  service.journal.repondre("compte.etat", Json{{"connected", "pas un booléen"}});
  auto evenements = servir_le_texte(R"({"type":"get_account","command_id":"a1"})"
                                    "\n",
                                    flux, &service);
  ASSERT_EQ(evenements.size(), 2u);
  EXPECT_EQ(evenements[1]["type"], "error");
  EXPECT_EQ(evenements[1]["seq"], 1);  // the refused event took no number
  EXPECT_EQ(evenements[1]["command_id"], "a1");
}

TEST(SessionErreurs, un_evenement_refuse_revient_a_l_emetteur_sans_prendre_de_numero) {
  FluxEnMemoire flux;
  Session session(flux, nullptr);
  session.ouvrir();
  // This pong lacks its text. The exception reaches the caller of emettre, who can then decide
  // what to answer.
  EXPECT_THROW(session.emettre(Json{{"type", "pong"}, {"command_id", "x"}}), EvenementRefuse);
  EXPECT_THROW(session.emettre(Json{{"type", "onboarding"}}), EvenementRefuse);
  // seq() is the next number to give: 1 after the handshake took 0. The two refusals must not move
  // it, or the client would see a gap.
  EXPECT_EQ(session.seq(), 1);
  // The text key must be present but its content may be empty, so this event passes and takes the
  // number 1 that the refusals left free.
  session.emettre(Json{{"type", "pong"}, {"command_id", "x"}, {"text", ""}});
  EXPECT_EQ(flux.evenements().back()["seq"], 1);
}

TEST(SessionErreurs, l_emetteur_garde_apres_la_session_ne_fait_plus_rien) {
  FluxEnMemoire flux;
  // Declared outside the inner block so that it outlives the session, as it could in a thread of
  // the service that finishes late.
  Emettre emettre;
  {
    Session session(flux, nullptr);
    session.ouvrir();
    emettre = session.emetteur();
  }
  // The session is destroyed by now. The call must neither throw nor write, which leaves the
  // handshake as the only line.
  emettre(Json{{"type", "pong"}, {"command_id", "x"}, {"text", ""}});
  EXPECT_EQ(flux.lignes().size(), 1u);
}

// --- The dispatch table ---------------------------------------------------------------

struct CasDeDispatch {
  // The command without its "\n". Both tests that run the table add it.
  std::string ligne;
  // The operations expected in this order, the session's own hooks left out. An empty list means
  // that the service is not called, as for ping.
  std::vector<std::string> operations;
  // Names the operation whose last recorded arguments are compared. When it is empty, arguments is
  // not read and the row gives nullptr there.
  std::string operation_verifiee;
  // Holds defaults as well as what the line says: a stop that gives only run_id is expected with
  // all set to false and reason set to "user".
  Json arguments;
  std::string reponse;  // "" for none
};

// Read by two tests: with a service the rows give the expected calls and answer, without one the
// same lines must be refused. A newly served type needs a row here, or the coverage check fails.
// Null is not treated alike in all commands: it is dropped from the layout of set_document_layout
// and the fields of manage_space, but kept in the style of set_style and the choices of set_agent.
// Each line uses the command id "c", which the tests look for.
std::vector<CasDeDispatch> table_de_dispatch() {
  return {
      {R"({"type":"ping","command_id":"c","text":"é"})", {}, "", nullptr, "pong"},
      {R"({"type":"send_message","command_id":"c","conversation_id":"conv-1","text":"Bonjour","folders":[{"path":"/home/a/chantier","level":"ecriture"}],"agent_id":"a1","model":"gpt-5-mini","effort":"high"})",
       {"service.envoyer"}, "service.envoyer",
       Json{{"command_id", "c"}, {"conversation_id", "conv-1"}, {"text", "Bonjour"},
            {"folders", {Json{{"path", "/home/a/chantier"}, {"level", "ecriture"}}}}, {"agent_id", "a1"},
            {"model", "gpt-5-mini"}, {"effort", "high"}, {"answers", nullptr}},
       ""},
      {R"({"type":"send_message","command_id":"c","conversation_id":"conv-1","text":"Plomberie","answers":[{"question":"Quel lot ?","choices":["Plomberie"],"other":"et chauffage"},{"question":"Quand ?","choices":[]}]})",
       {"service.envoyer"}, "service.envoyer",
       Json{{"command_id", "c"}, {"conversation_id", "conv-1"}, {"text", "Plomberie"}, {"folders", Json::array()},
            {"agent_id", nullptr}, {"model", nullptr}, {"effort", nullptr},
            {"answers", Json{{"text", "Plomberie"},
                             {"answers", {Json{{"question", "Quel lot ?"}, {"choices", {"Plomberie"}}, {"other", "et chauffage"}},
                                          Json{{"question", "Quand ?"}, {"choices", Json::array()}, {"other", nullptr}}}}}}},
       ""},
      {R"({"type":"stop","command_id":"c","run_id":"run-1"})", {"service.stop"}, "service.stop",
       Json{{"run_id", "run-1"}, {"all", false}, {"reason", "user"}}, ""},
      {R"({"type":"stop","command_id":"c","scope":"all","reason":"space_switch"})", {"service.stop"}, "service.stop",
       Json{{"run_id", nullptr}, {"all", true}, {"reason", "space_switch"}}, ""},
      {R"({"type":"answer_confirmation","command_id":"c","run_id":"run-1","request_id":"d1","decision":"allow_folder"})",
       {"service.confirmer"}, "service.confirmer",
       Json{{"run_id", "run-1"}, {"request_id", "d1"}, {"decision", "allow_folder"}}, ""},
      {R"({"type":"resume","command_id":"c","run_id":"run-1","after_run_seq":-1})", {"service.reprendre"},
       "service.reprendre", Json{{"run_id", "run-1"}, {"after_run_seq", -1}}, ""},
      {R"({"type":"open_document","command_id":"c","path":"/tmp/devis.pdf"})", {"service.apercu"}, "service.apercu",
       Json{{"path", "/tmp/devis.pdf"}}, "document"},
      {R"({"type":"set_document_layout","command_id":"c","path":"/tmp/devis.pdf","layout":{"densite":"aeree","taille_corps":null}})",
       {"service.regler_document"}, "service.regler_document",
       Json{{"path", "/tmp/devis.pdf"}, {"layout", Json{{"densite", "aeree"}}}}, "document"},
      {R"({"type":"list_memory","command_id":"c","agent_id":"a1"})", {"service.memoire"}, "service.memoire",
       Json{{"agent_id", "a1"}}, "memory"},
      {R"({"type":"delete_memory","command_id":"c","id":"n1"})", {"service.effacer_memoire", "service.memoire"},
       "service.effacer_memoire", Json{{"id", "n1"}, {"agent_id", nullptr}}, "memory"},
      {R"({"type":"login","command_id":"c","email":"a@b.fr","password":"secret"})", {"compte.connecter"},
       "compte.connecter", Json{{"email", "a@b.fr"}, {"password", "secret"}}, "account"},
      {R"({"type":"login_code","command_id":"c","code":"123456"})", {"compte.valider_code"}, "compte.valider_code",
       Json{{"code", "123456"}}, "account"},
      {R"({"type":"logout","command_id":"c"})", {"compte.deconnecter"}, "", nullptr, "account"},
      {R"({"type":"get_account","command_id":"c"})", {"compte.etat"}, "", nullptr, "account"},
      {R"({"type":"set_model","command_id":"c","model":"gpt-5-mini"})", {"compte.choisir_modele"},
       "compte.choisir_modele", Json{{"model", "gpt-5-mini"}}, "account"},
      {R"({"type":"set_effort","command_id":"c","effort":"low"})", {"compte.choisir_effort"}, "compte.choisir_effort",
       Json{{"effort", "low"}}, "account"},
      {R"({"type":"set_mode","command_id":"c","mode":"autopilot"})", {"compte.choisir_mode"}, "compte.choisir_mode",
       Json{{"mode", "autopilot"}}, "account"},
      {R"({"type":"cancel_login","command_id":"c"})", {"compte.annuler_connexion"}, "", nullptr, "account"},
      {R"({"type":"accept_conditions","command_id":"c"})", {"compte.accepter_conditions"}, "", nullptr, "account"},
      {R"({"type":"get_profile","command_id":"c"})", {"service.le_profil", "profil.lire_profil"}, "", nullptr, "profile"},
      {R"({"type":"set_profile","command_id":"c","profile":{"identite":{"raison_sociale":"Dupont BTP"}}})",
       {"service.le_profil", "profil.ecrire_profil"}, "profil.ecrire_profil",
       Json{{"profile", Json{{"identite", Json{{"raison_sociale", "Dupont BTP"}}}}}}, "profile"},
      {R"({"type":"add_profile_files","command_id":"c","paths":["/tmp/cv.pdf"]})",
       {"service.le_profil", "profil.ajouter_pieces"}, "profil.ajouter_pieces", Json{{"paths", {"/tmp/cv.pdf"}}},
       "profile"},
      {R"({"type":"remove_profile_file","command_id":"c","name":"cv.pdf"})",
       {"service.le_profil", "profil.retirer_piece"}, "profil.retirer_piece", Json{{"name", "cv.pdf"}}, "profile"},
      {R"({"type":"get_local_ai","command_id":"c"})", {"ia_locale.etat"}, "", nullptr, "local_ai"},
      {R"({"type":"enable_local_ai","command_id":"c"})", {"ia_locale.activer"}, "", nullptr, "local_ai"},
      {R"({"type":"stop_local_ai","command_id":"c"})", {"ia_locale.arreter"}, "", nullptr, "local_ai"},
      {R"({"type":"test_local_ai","command_id":"c"})", {"ia_locale.tester"}, "", nullptr, "local_ai"},
      {R"({"type":"open_file","command_id":"c","path":"/tmp/a.pdf","reveal":true})", {"service.montrer_fichier"},
       "service.montrer_fichier", Json{{"path", "/tmp/a.pdf"}}, ""},
      {R"({"type":"open_file","command_id":"c","path":"/tmp/a.pdf","page":3})", {"service.ouvrir_fichier"},
       "service.ouvrir_fichier", Json{{"path", "/tmp/a.pdf"}}, ""},
      {R"({"type":"open_file","command_id":"c","path":"/tmp/a.pdf","reveal":false})", {"service.ouvrir_fichier"}, "",
       nullptr, ""},
      {R"({"type":"save_file_as","command_id":"c","path":"/tmp/a.pdf","destination":"/home/a/b.pdf"})",
       {"service.enregistrer_sous"}, "service.enregistrer_sous",
       Json{{"path", "/tmp/a.pdf"}, {"destination", "/home/a/b.pdf"}}, "file_saved"},
      {R"({"type":"get_productions","command_id":"c"})", {"service.productions"}, "", nullptr, "productions"},
      {R"({"type":"view_file","command_id":"c","path":"/tmp/plan.png","page":2})", {"service.voir_fichier"},
       "service.voir_fichier", Json{{"path", "/tmp/plan.png"}, {"page", 2}}, "file_view"},
      {R"({"type":"set_language","command_id":"c","interface":"en"})",
       {"preferences.changer_langues", "preferences.mise_en_page", "service.agent_par_defaut", "preferences.langues"},
       "preferences.changer_langues", Json{{"interface", "en"}}, "settings"},
      {R"({"type":"get_settings","command_id":"c"})",
       {"preferences.mise_en_page", "service.agent_par_defaut", "preferences.langues"}, "", nullptr, "settings"},
      {R"({"type":"set_style","command_id":"c","style":{"couleur":"#112233","logo":null}})",
       {"preferences.changer_mise_en_page", "service.agent_par_defaut", "preferences.langues"},
       "preferences.changer_mise_en_page", Json{{"couleur", "#112233"}, {"logo", nullptr}}, "settings"},
      {R"({"type":"preview_style","command_id":"c","style":{"couleur":"#112233"}})",
       {"preferences.apercu_de_mise_en_page"}, "preferences.apercu_de_mise_en_page", Json{{"couleur", "#112233"}},
       "style_preview"},
      {R"({"type":"manage_layouts","command_id":"c","action":"rename","layout_id":"l1","name":"Ma page","path":null})",
       {"preferences.gerer_les_mises_en_page"}, "preferences.gerer_les_mises_en_page",
       Json{{"action", "rename"}, {"layout_id", "l1"}, {"name", "Ma page"}}, "layouts"},
      {R"({"type":"list_conversations","command_id":"c"})", {"service.conversations"}, "", nullptr, "conversations"},
      {R"({"type":"rename_conversation","command_id":"c","conversation_id":"conv-1","title":"Devis"})",
       {"service.renommer", "service.conversations"}, "service.renommer",
       Json{{"conversation_id", "conv-1"}, {"title", "Devis"}}, "conversations"},
      {R"({"type":"open_conversation","command_id":"c","conversation_id":"conv-1"})", {"service.ouvrir_conversation"},
       "service.ouvrir_conversation", Json{{"command_id", "c"}, {"conversation_id", "conv-1"}}, ""},
      {R"({"type":"add_conversation_files","command_id":"c","conversation_id":"conv-1","paths":["/tmp/a"]})",
       {"service.deposer"}, "service.deposer", Json{{"conversation_id", "conv-1"}, {"paths", {"/tmp/a"}}},
       "conversation_files"},
      {R"({"type":"remove_conversation_file","command_id":"c","conversation_id":"conv-1","path":"/tmp/a"})",
       {"service.retirer_fichier"}, "service.retirer_fichier", Json{{"conversation_id", "conv-1"}, {"path", "/tmp/a"}},
       "conversation_files"},
      {R"({"type":"get_common_files","command_id":"c"})", {"service.etat_des_fichiers_communs"}, "", nullptr,
       "common_files"},
      {R"({"type":"add_common_files","command_id":"c","paths":["/tmp/a","/tmp/b"]})",
       {"service.ajouter_aux_fichiers_communs"}, "service.ajouter_aux_fichiers_communs",
       Json{{"paths", {"/tmp/a", "/tmp/b"}}}, "common_files"},
      {R"({"type":"remove_common_file","command_id":"c","path":"/tmp/a"})", {"service.retirer_des_fichiers_communs"},
       "service.retirer_des_fichiers_communs", Json{{"path", "/tmp/a"}}, "common_files"},
      {R"({"type":"get_team","command_id":"c"})", {"service.etat_equipe"}, "", nullptr, "team"},
      {R"({"type":"recruit_agent","command_id":"c","template":"metreur","name":"Léa","color":null})",
       {"service.recruter"}, "service.recruter",
       Json{{"template", "metreur"}, {"from_agent", nullptr}, {"name", "Léa"}, {"instructions", nullptr},
            {"color", nullptr}, {"shape", nullptr}},
       "team"},
      {R"({"type":"set_agent","command_id":"c","agent_id":"a1","instructions":"Vouvoie.","model":null,"trade":"plomberie"})",
       {"service.personnaliser"}, "service.personnaliser",
       Json{{"agent_id", "a1"}, {"name", nullptr}, {"instructions", "Vouvoie."},
            {"choices", Json{{"model", nullptr}, {"trade", "plomberie"}}}},
       "team"},
      {R"({"type":"set_agent_files","command_id":"c","agent_id":"a1","add":["/tmp/x"],"work_folder":"/tmp/x"})",
       {"service.regler_les_fichiers_de"}, "service.regler_les_fichiers_de",
       Json{{"agent_id", "a1"}, {"add", {"/tmp/x"}}, {"remove", Json::array()}, {"work_folder", "/tmp/x"}}, "team"},
      {R"({"type":"dismiss_agent","command_id":"c","agent_id":"a1"})", {"service.renvoyer"}, "service.renvoyer",
       Json{{"agent_id", "a1"}}, "team"},
      {R"({"type":"list_tenders","command_id":"c","view":"suivis"})", {"service.veille_etat"}, "service.veille_etat",
       Json{{"view", "suivis"}}, "tenders"},
      {R"({"type":"mark_tender","command_id":"c","tender_id":"t1","action":"follow"})", {"service.veille_marquer"},
       "service.veille_marquer", Json{{"tender_id", "t1"}, {"action", "follow"}, {"view", nullptr}}, "tenders"},
      {R"({"type":"run_tender_watch","command_id":"c"})", {"service.veille_lancer"}, "service.veille_lancer",
       Json{{"criteria", nullptr}}, "tenders"},
      {R"({"type":"analyze_tender","command_id":"c","tender_id":"t1"})", {"service.veille_preparer"},
       "service.veille_preparer", Json{{"tender_id", "t1"}}, "tenders"},
      {R"({"type":"get_spaces","command_id":"c"})", {"espaces.etat"}, "", nullptr, "spaces"},
      {R"({"type":"switch_space","command_id":"c","space_id":"esp-1"})", {"espaces.changer"}, "espaces.changer",
       Json{{"space_id", "esp-1"}}, "spaces"},
      {R"({"type":"create_space","command_id":"c","name":"Chantier","color":"#A1B2C3"})", {"espaces.creer"},
       "espaces.creer", Json{{"name", "Chantier"}, {"color", "#A1B2C3"}}, "spaces"},
      {R"({"type":"join_space","command_id":"c","invitation_id":"inv-1"})", {"espaces.rejoindre"},
       "espaces.rejoindre", Json{{"invitation_id", "inv-1"}}, "spaces"},
      {R"({"type":"get_space_admin","command_id":"c"})", {"espaces.administration"}, "espaces.administration",
       Json{{"notice", nullptr}}, "space_admin"},
      {R"({"type":"manage_space","command_id":"c","action":"invite","emails":["a@b.fr"],"role":null,"share_credits":false})",
       {"espaces.gerer"}, "espaces.gerer",
       Json{{"action", "invite"}, {"fields", Json{{"emails", {"a@b.fr"}}, {"share_credits", false}}}}, "space_admin"},
      {R"({"type":"get_space_files","command_id":"c","sync":true})", {"espaces.fichiers"}, "espaces.fichiers",
       Json{{"sync", true}, {"refused", 0}, {"notice", nullptr}}, "space_files"},
      {R"({"type":"manage_space_files","command_id":"c","action":"create_folder","name":"Plans","parent_id":null})",
       {"espaces.gerer_fichiers"}, "espaces.gerer_fichiers",
       Json{{"action", "create_folder"}, {"fields", Json{{"name", "Plans"}}}}, "space_files"},
  };
}

TEST(SessionDispatch, chaque_commande_appelle_son_operation_et_repond_par_son_evenement) {
  // login_google has no row because it can answer twice, first as pending and then with the
  // outcome. It is entered beforehand so that the final check accepts it; the Google tests cover
  // it.
  std::set<std::string> types_couverts{"login_google"};
  for (const auto& cas : table_de_dispatch()) {
    FluxEnMemoire flux;
    // A fresh service for each row keeps its journal to this command alone. A fresh session also
    // matters, since the rows share one id and would otherwise count as repeats.
    ServiceAgentFactice service;
    auto evenements = servir_le_texte(cas.ligne + "\n", flux, &service);
    types_couverts.insert(Json::parse(cas.ligne)["type"].get<std::string>());

    EXPECT_EQ(operations_de_la_commande(service), cas.operations) << cas.ligne;
    if (!cas.operation_verifiee.empty()) {
      EXPECT_EQ(service.journal.dernier(cas.operation_verifiee), cas.arguments) << cas.ligne;
    }
    if (cas.reponse.empty()) {
      // One event is the handshake: the command ran without an answer of its own.
      EXPECT_EQ(evenements.size(), 1u) << cas.ligne << "\n" << flux.texte();
    } else {
      // Fatal because index 1 is read next. ASSERT leaves the whole test, so the rows after a
      // failing one are not run.
      ASSERT_EQ(evenements.size(), 2u) << cas.ligne;
      EXPECT_EQ(evenements[1]["type"], cas.reponse) << cas.ligne << "\n" << flux.texte();
      EXPECT_EQ(evenements[1]["command_id"], "c") << cas.ligne;
    }
  }
  // Every served command type has its row.
  for (const auto& type : types_de_commandes_servies()) EXPECT_TRUE(types_couverts.count(type)) << type;
}

TEST(SessionDispatch, sans_service_tout_sauf_ping_est_refuse) {
  for (const auto& cas : table_de_dispatch()) {
    FluxEnMemoire flux;
    auto evenements = servir_le_texte(cas.ligne + "\n", flux, nullptr);
    // Commands that stay silent with a service, such as stop, must answer here too: without a
    // service each row gives exactly one event after the handshake.
    ASSERT_EQ(evenements.size(), 2u) << cas.ligne;
    // ping needs no service and gets its pong, so there is no error to check.
    if (cas.reponse == "pong") continue;
    EXPECT_EQ(evenements[1]["type"], "error") << cas.ligne;
    EXPECT_EQ(evenements[1]["code"], "invalid_command") << cas.ligne;
    EXPECT_EQ(evenements[1]["message"], "ce runtime ne sert pas d'agent") << cas.ligne;
    EXPECT_EQ(evenements[1]["command_id"], "c") << cas.ligne;
  }
}

TEST(SessionDispatch, une_facilite_absente_est_refusee_avec_sa_phrase) {
  struct Cas {
    std::string ligne;
    // Takes one facility away from the fake service. The rows use generic lambdas, which
    // std::function turns into this one signature.
    std::function<void(ServiceAgentFactice&)> retirer;
    std::string message;
  };
  // Several commands can depend on the same facility and must then give the same sentence, as
  // get_settings, set_language and manage_layouts do. login_google is listed because without an
  // account it must be refused at once, with no pending answer first.
  const std::vector<Cas> cas{
      {R"({"type":"get_account","command_id":"c"})", [](auto& s) { s.sans_compte(); }, "ce runtime ne gère pas de compte"},
      {R"({"type":"login_google","command_id":"c"})", [](auto& s) { s.sans_compte(); }, "ce runtime ne gère pas de compte"},
      {R"({"type":"enable_local_ai","command_id":"c"})", [](auto& s) { s.sans_ia_locale(); }, "ce runtime ne gère pas d'IA locale"},
      {R"({"type":"get_settings","command_id":"c"})", [](auto& s) { s.sans_preferences(); }, "ce runtime ne gère pas de mise en page"},
      {R"({"type":"set_language","command_id":"c","output":"en"})", [](auto& s) { s.sans_preferences(); }, "ce runtime ne gère pas de mise en page"},
      {R"({"type":"manage_layouts","command_id":"c","action":"list"})", [](auto& s) { s.sans_preferences(); }, "ce runtime ne gère pas de mise en page"},
      {R"({"type":"get_spaces","command_id":"c"})", [](auto& s) { s.sans_espaces(); }, "ce runtime ne gère pas d'espaces"},
      {R"({"type":"manage_space_files","command_id":"c","action":"unshare"})", [](auto& s) { s.sans_espaces(); }, "ce runtime ne gère pas d'espaces"},
      {R"({"type":"get_profile","command_id":"c"})", [](auto& s) { s.sans_profil(); }, "ce runtime ne sert pas de profil d'entreprise"},
  };
  for (const auto& c : cas) {
    FluxEnMemoire flux;
    ServiceAgentFactice service;
    // Done before serving, so the session meets a service that already lacks the facility.
    c.retirer(service);
    auto evenements = servir_le_texte(c.ligne + "\n", flux, &service);
    ASSERT_EQ(evenements.size(), 2u) << c.ligne;
    EXPECT_EQ(evenements[1]["code"], "invalid_command") << c.ligne;
    EXPECT_EQ(evenements[1]["message"], c.message) << c.ligne;
  }
}

TEST(SessionDispatch, stop_sans_run_ni_portee_ou_avec_les_deux_est_refuse) {
  // Neither key, then both, then both with null, which counts as neither. Declaring ligne as
  // std::string converts the literals, so that adding "\n" below joins text.
  for (const std::string ligne : {R"({"type":"stop","command_id":"c"})",
                                  R"({"type":"stop","command_id":"c","run_id":"run-1","scope":"all"})",
                                  R"({"type":"stop","command_id":"c","run_id":null,"scope":null})"}) {
    FluxEnMemoire flux;
    ServiceAgentFactice service;
    auto evenements = servir_le_texte(ligne + "\n", flux, &service);
    ASSERT_EQ(evenements.size(), 2u) << ligne;
    EXPECT_EQ(evenements[1]["code"], "invalid_command");
    // The sentence differs from the one for an unreadable line: each field is acceptable alone,
    // and it is the combination that is refused.
    EXPECT_EQ(evenements[1]["message"], "stop : une run (run_id) ou toutes (scope = all)");
    // The refusal comes before the service is called, so an ambiguous stop cannot halt any run.
    EXPECT_EQ(service.journal.nombre("service.stop"), 0u);
  }
}

TEST(SessionDispatch, stop_de_toutes_les_runs_sans_run_vivante_n_ecrit_rien) {
  FluxEnMemoire flux;
  ServiceAgentFactice service;
  auto evenements = servir_le_texte(R"({"type":"stop","command_id":"c","scope":"all"})"
                                    "\n",
                                    flux, &service);
  // Only the handshake: stop has no answer of its own, even when it finds nothing to stop.
  EXPECT_EQ(evenements.size(), 1u);
  // The outer parentheses keep the commas between the braces from splitting the macro's arguments.
  // Without a reason in the command, "user" is passed on.
  EXPECT_EQ(service.journal.dernier("service.stop"), (Json{{"run_id", nullptr}, {"all", true}, {"reason", "user"}}));
}

TEST(SessionDispatch, set_language_distingue_null_d_absent_et_repond_les_reglages_complets) {
  FluxEnMemoire flux;
  ServiceAgentFactice service;
  auto evenements = servir_le_texte(R"({"type":"set_language","command_id":"l1","output":null})"
                                    "\n",
                                    flux, &service);
  // The null must arrive as a key that is present, while interface, which the command left out,
  // must not appear at all. Merging the two would lose the difference between clearing a setting
  // and leaving it alone.
  EXPECT_EQ(service.journal.dernier("preferences.changer_langues"), (Json{{"output", nullptr}}));
  ASSERT_EQ(evenements.size(), 2u);
  const auto& reglages = evenements[1];
  EXPECT_EQ(reglages["type"], "settings");
  EXPECT_EQ(reglages["command_id"], "l1");
  // The answer to a language change is the full settings event, so the agent, the fonts and the
  // languages are all checked and not just the changed value.
  EXPECT_EQ(reglages["agent"], (JsonOrdonne{{"name", "Assistant"}, {"welcome", "Bonjour !"}}));
  EXPECT_EQ(reglages["fonts"], JsonOrdonne({"Arial"}));
  EXPECT_EQ(reglages["language"]["output_source"], "interface");
}

TEST(SessionDispatch, set_style_repond_avec_la_mise_en_page_changee) {
  FluxEnMemoire flux;
  ServiceAgentFactice service;
  Json changee = soutien::exemples::mise_en_page();
  changee["fonts"] = {"Lora"};
  // Only the operation that makes the change is set to answer with Lora, so finding Lora in the
  // reply shows where the layout came from.
  service.journal.repondre("preferences.changer_mise_en_page", changee);
  auto evenements = servir_le_texte(R"({"type":"set_style","command_id":"s1","style":{"police":"Lora"}})"
                                    "\n",
                                    flux, &service);
  ASSERT_EQ(evenements.size(), 2u);
  EXPECT_EQ(evenements[1]["fonts"], JsonOrdonne({"Lora"}));
  // No separate read is allowed: the reply uses the layout that the change returned. set_language
  // differs, since its row in the table does expect this read.
  EXPECT_EQ(service.journal.nombre("preferences.mise_en_page"), 0u);
}

TEST(SessionDispatch, set_agent_par_defaut_repond_l_equipe_apres_la_mise_en_tete) {
  FluxEnMemoire flux;
  ServiceAgentFactice service;
  // The template "en-tete" marks the team given by this operation, so the reply reveals which of
  // the two calls supplied it.
  service.journal.repondre("service.mettre_en_tete", soutien::exemples::equipe_avec_la_fiche("en-tete"));
  auto evenements = servir_le_texte(R"({"type":"set_agent","command_id":"c","agent_id":"a2","default":true})"
                                    "\n",
                                    flux, &service);
  // The agent is customized first and moved to the head second. The reply must come from the
  // second call, or it would show the team before the move.
  EXPECT_THAT(operations_de_la_commande(service), ElementsAre("service.personnaliser", "service.mettre_en_tete"));
  EXPECT_EQ(service.journal.dernier("service.mettre_en_tete"), (Json{{"agent_id", "a2"}}));
  ASSERT_EQ(evenements.size(), 2u);
  EXPECT_EQ(evenements[1]["catalog"][0]["template"], "en-tete");
}

// --- Google sign-in -------------------------------------------------------------------------

class SessionGoogle : public ::testing::Test {
 protected:
  // Held by the fixture, so the stream and the service outlive the Session that a test builds in
  // an inner scope.
  FluxEnMemoire flux;
  ServiceAgentFactice service;

  std::vector<JsonOrdonne> evenements_de(const std::string& id) {
    std::vector<JsonOrdonne> r;
    // contains comes first because reading a missing key with [] on a constant object is not
    // allowed, and an event may have no command_id.
    for (const auto& e : flux.evenements())
      if (e.contains("command_id") && e["command_id"] == id) r.push_back(e);
    return r;
  }
};

TEST_F(SessionGoogle, annuler_pendant_le_navigateur_ne_laisse_que_la_reponse_en_attente) {
  {
    Session session(flux, &service);
    session.ouvrir();
    session.recevoir(R"({"type":"login_google","command_id":"g1"})");
    // Holds the test until the sign-in is under way, so that cancel_login really arrives during it
    // and not before it.
    ASSERT_TRUE(service.compte_factice().attendre_google());
    // The session reads the next command while the browser is open.
    session.recevoir(R"({"type":"cancel_login","command_id":"c2"})");
    // Closed before the events are read, so that a late answer from the sign-in could not slip in
    // after the count.
    session.fermer();
  }
  auto g1 = evenements_de("g1");
  // The pending answer is the only one under g1: a cancelled sign-in adds neither an account nor
  // an error.
  ASSERT_EQ(g1.size(), 1u);
  EXPECT_EQ(g1[0]["type"], "account");
  EXPECT_EQ(g1[0]["login_pending"], true);
  auto c2 = evenements_de("c2");
  ASSERT_EQ(c2.size(), 1u);
  EXPECT_EQ(c2[0]["type"], "account");
  // Written as "not true" so that both false and null pass.
  EXPECT_NE(c2[0]["login_pending"], true);
  // A Linux thread name holds at most 15 characters, and "connexion-googl" has exactly 15. Finding
  // it here shows that the sign-in ran on its own thread, which leaves the session free to read
  // commands.
  EXPECT_EQ(service.journal.dernier("compte.connecter_google"), (Json{{"fil", "connexion-googl"}}));
}

TEST_F(SessionGoogle, chaque_issue_du_navigateur_repond_sous_le_meme_id) {
  struct Cas {
    // What the fake browser step does when it ends: give an account or throw.
    soutien::CompteFactice::IssueGoogle issue;
    std::string type;
    // Left empty, like message, for the account case, where neither is compared.
    std::string code;
    std::string message;
  };
  Json connecte = soutien::exemples::compte();
  connecte["connected"] = true;
  connecte["email"] = "a@b.fr";
  // Three outcomes: an account, a command error whose code and sentence pass through unchanged,
  // and another exception, which becomes login_failed with a fixed sentence so that "port occupé"
  // does not reach the client.
  const std::vector<Cas> cas{
      {[connecte] { return std::optional<Json>(connecte); }, "account", "", ""},
      {[]() -> std::optional<Json> {
         throw ErreurDeCommande::de(CodeErreur::login_failed, "Adresse refusée.");
       },
       "error", "login_failed", "Adresse refusée."},
      {[]() -> std::optional<Json> { throw std::runtime_error("port occupé"); }, "error", "login_failed",
       "La connexion Google a échoué. Réessayez."},
  };
  for (const auto& c : cas) {
    // Local stream and service instead of the fixture's: each case opens a new session whose
    // numbers start again at 0.
    FluxEnMemoire f;
    ServiceAgentFactice s;
    {
      Session session(f, &s);
      session.ouvrir();
      session.recevoir(R"({"type":"login_google","command_id":"g1"})");
      s.compte_factice().finir_google(c.issue);
      session.fermer();
    }
    auto evenements = f.evenements();
    // Handshake, pending account, then the outcome. Both answers share the id g1, so a client must
    // not drop the id after the first one.
    ASSERT_EQ(evenements.size(), 3u) << f.texte();
    EXPECT_EQ(evenements[1]["login_pending"], true);
    EXPECT_EQ(evenements[2]["type"], c.type);
    EXPECT_EQ(evenements[2]["command_id"], "g1");
    EXPECT_EQ(evenements[2]["seq"], 2);
    if (c.type == "account") {
      EXPECT_EQ(evenements[2]["email"], "a@b.fr");
    }
    if (c.type == "error") {
      EXPECT_EQ(evenements[2]["code"], c.code);
      EXPECT_EQ(evenements[2]["message"], c.message);
    }
  }
}

TEST_F(SessionGoogle, la_fin_de_l_entree_libere_le_navigateur_en_attente) {
  // Stands in for the thread that reads the input. A failing ASSERT_TRUE leaves only this lambda,
  // and the join below still takes place.
  std::thread entree_fermee([&] {
    Session session(flux, &service);
    session.ouvrir();
    session.recevoir(R"({"type":"login_google","command_id":"g1"})");
    ASSERT_TRUE(service.compte_factice().attendre_google());
    // No cancel_login was sent, so fermer itself has to release the waiting sign-in.
    session.fermer();
  });
  entree_fermee.join();
  // Exactly one cancellation, made by the closing session.
  EXPECT_EQ(service.journal.nombre("compte.annuler_connexion"), 1u);
  // Only the pending answer remains, as in the explicit cancellation: closing adds no error under
  // g1.
  EXPECT_EQ(evenements_de("g1").size(), 1u);
}

// --- Concurrency ------------------------------------------------------------------------------

TEST(SessionConcurrence, huit_fils_et_les_reponses_se_numerotent_sans_trou_ni_ligne_coupee) {
  FluxEnMemoire flux;
  ServiceAgentFactice service;
  // 8 threads of 500 events, 400 pongs and the handshake make 4,401 lines.
  constexpr int FILS = 8, PAR_FIL = 500, PINGS = 400;
  {
    Session session(flux, &service);
    session.ouvrir();
    // Taken from the service and not from the session, so the events enter by the way the
    // service's own threads would use.
    Emettre emettre = service.emetteur();
    // A starting gate: the threads spin on it until all eight exist, so that they overlap with
    // each other and with the pings rather than run one after the other.
    std::atomic<bool> depart{false};
    std::vector<std::thread> fils;
    for (int f = 0; f < FILS; ++f)
      fils.emplace_back([&, f] {
        while (!depart) std::this_thread::yield();
        for (int i = 0; i < PAR_FIL; ++i)
          emettre(Json{{"type", "text_delta"}, {"run_id", "run-" + std::to_string(f)}, {"text", std::to_string(i) + " é"}});
      });
    depart = true;
    // The pings are answered on this thread while the others emit, which puts both sources of
    // events in competition for the numbers.
    for (int i = 0; i < PINGS; ++i) session.recevoir(ping("p" + std::to_string(i)));
    // Joined while the session is still alive. An event emitted after its end would be dropped,
    // and the line count would fall short.
    for (auto& t : fils) t.join();
  }
  const auto lignes = flux.lignes();
  ASSERT_EQ(lignes.size(), 1u + FILS * PAR_FIL + PINGS);
  // Starts at -1 so that the first event expected from each thread is number 0.
  std::vector<int> dernier_par_fil(FILS, -1);
  for (std::size_t n = 0; n < lignes.size(); ++n) {
    // A line cut by another thread's output would not parse, and the exception would fail the
    // test.
    auto e = JsonOrdonne::parse(lignes[n]);
    // The number must equal the place of the line. Taking a number and writing the line therefore
    // have to be one step: two threads that swapped places in between would fail here.
    ASSERT_EQ(e["seq"], n);
    if (e["type"] == "text_delta") {
      // Each thread's events keep its own order.
      const int f = std::stoi(e["run_id"].get<std::string>().substr(4));
      // stoi stops at the first character that is not a digit, so "12 é" gives 12. The accent puts
      // a character of several bytes in each line.
      const int i = std::stoi(e["text"].get<std::string>());
      // Asking for exactly the previous value plus one catches a lost, doubled or swapped event at
      // once.
      EXPECT_EQ(i, dernier_par_fil[f] + 1);
      dernier_par_fil[f] = i;
    }
  }
}

// --- The real process ---------------------------------------------------------------------------

TEST(SessionProcessus, le_runtime_ecrit_sa_poignee_de_main_et_repond_au_ping_sur_ses_tubes) {
  tests::DossierTemporaire maison;
  // HOME is a temporary folder, so the team read back below does not depend on the files of the
  // user who runs the tests.
  std::map<std::string, std::string> env{{"HOME", maison.chemin().string()}, {"PATH", "/usr/bin:/bin"}};
  // env is built from nothing, so sanitizer options set for the tests would be lost without this
  // copy. Unset names are skipped, because getenv gives null for them and a std::string must not
  // be built from null.
  for (const char* nom : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
    if (const char* v = std::getenv(nom)) env[nom] = v;
  // The leading blank line must take no number here either, so the pong is still expected with seq
  // 1.
  const std::string entree = "\n" + ping("p1", "écho") + "\n" + R"({"type":"get_team","command_id":"t1"})" + "\n";
  const tests::Sortie s = tests::executer(tests::chemin_du_runtime(), {}, env, entree);
  // The end of the input is a normal end, so the exit status is 0. The error output is shown when
  // it is not.
  EXPECT_EQ(s.statut, 0) << s.erreur;
  const auto lignes = [&] {
    std::vector<std::string> r;
    std::size_t debut = 0;
    // Keeps only what a "\n" ends: "a\nb" gives just "a". An event cut before its line end is thus
    // missing from the count of 3 below.
    for (std::size_t fin; (fin = s.sortie.find('\n', debut)) != std::string::npos; debut = fin + 1)
      r.push_back(s.sortie.substr(debut, fin - debut));
    return r;
  }();
  ASSERT_EQ(lignes.size(), 3u) << s.sortie << s.erreur;
  EXPECT_EQ(lignes[0], R"({"type":"handshake","seq":0,"contract_version":"1.50.0","runtime_version":"0.1.0"})");
  EXPECT_EQ(lignes[1], R"({"type":"pong","seq":1,"command_id":"p1","text":"écho"})");
  // The entry composes the team on the starting card: one member, the assistant.
  const Json equipe = Json::parse(lignes[2]);
  // The team goes through the real service, which shows that the executable was started with one:
  // without it get_team would be refused.
  EXPECT_EQ(equipe["type"], "team") << lignes[2];
  ASSERT_EQ(equipe["members"].size(), 1u) << lignes[2];
  EXPECT_EQ(equipe["members"][0]["template"], "assistant");
  // The log is read from the error output, which leaves standard output to the events alone.
  EXPECT_THAT(s.erreur, HasSubstr("fin de l'entrée standard : arrêt"));
}

}  // namespace
}  // namespace orvalin::api

namespace orvalin::api {
namespace {

// With SIGPIPE ignored, writing to a pipe that has no reader gives an error instead of ending the
// process, which is the default action. The setting holds for the whole process, not just this
// test.
TEST(SessionFlux, un_lecteur_parti_ne_tue_pas_le_processus) {
  ::signal(SIGPIPE, SIG_IGN);
  // Index 0 is the end to read from, index 1 the end to write to. Closing the first leaves the
  // pipe without a reader.
  int tube[2];
  ASSERT_EQ(::pipe(tube), 0);
  ::close(tube[0]);
  FluxDeFd flux(tube[1]);
  // The failure shows as a count of 0 bytes and not as an exception.
  EXPECT_EQ(flux.write("{\"type\":\"pong\"}\n"), 0u);
  // A second write must fail in the same quiet way, since a session may still have events to send
  // after its reader has left.
  EXPECT_EQ(flux.write("encore\n"), 0u);
  ::close(tube[1]);
}

TEST(SessionFlux, l_ecriture_passe_tout_le_texte_meme_au_dela_du_tampon_du_tube) {
  int tube[2];
  ASSERT_EQ(::pipe(tube), 0);
  // 1 << 20 is 1,048,576 bytes, far beyond the 65,536 a Linux pipe holds by default. The write can
  // finish only if another thread reads meanwhile.
  const std::string gros(1 << 20, 'x');
  std::string lu;
  std::thread lecteur([&] {
    char tampon[65536];
    // read gives 0 only once the writing end is closed and the pipe is empty; until then the loop
    // waits. An error, which is negative, ends it too.
    for (ssize_t n; (n = ::read(tube[0], tampon, sizeof tampon)) > 0;) lu.append(tampon, static_cast<std::size_t>(n));
  });
  FluxDeFd flux(tube[1]);
  // The kernel may take the text in several parts, but the count returned must cover all of it.
  EXPECT_EQ(flux.write(gros), gros.size());
  ::close(tube[1]);
  // The writing end is closed just before. In the other order the reader would wait for an end
  // that never comes, and so would this join.
  lecteur.join();
  ::close(tube[0]);
  // Comparing the content also catches a part sent twice or skipped, and lu may be read here
  // because its thread has been joined.
  EXPECT_EQ(lu, gros);
}

}  // namespace
}  // namespace orvalin::api
