// Line framing and the stdout reader, fed through real pipes.
#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include "support/banc_coquille.hpp"

namespace orvalin::coquille::tests {
namespace {
using sidecar::LecteurDeLignes;
using Issue = LecteurDeLignes::Issue;

// Holds both ends but closes only the write end, and only if ecrire has not taken it. The read end
// is left to whoever uses the pipe, as lire_tout does.
struct Tuyau {
  int fd[2];
  Tuyau() { EXPECT_EQ(::pipe2(fd, O_CLOEXEC), 0); }
  ~Tuyau() {
    if (fd[1] >= 0) ::close(fd[1]);
  }
  // Writes from another thread, so a write larger than the pipe never blocks the reader.
  std::thread ecrire(std::string octets) {
    // The thread takes over the write end, and -1 tells the destructor to leave it alone. The
    // thread closes it after the last byte, which is what gives the reader its end of file.
    const int e = std::exchange(fd[1], -1);
    return std::thread([e, octets = std::move(octets)] {
      std::string_view reste = octets;
      while (!reste.empty()) {
        // A write may take only part of the bytes, so the loop goes on from where it stopped.
        const ssize_t n = ::write(e, reste.data(), reste.size());
        if (n <= 0) break;
        reste.remove_prefix(static_cast<std::size_t>(n));
      }
      ::close(e);
    });
  }
};

// Collects what the reader returns until it ends. Both fin and echec stop the loop without being
// recorded, so a caller cannot tell them apart here.
std::vector<std::pair<Issue, std::string>> lire_tout(const std::string& octets, std::size_t max = 1 << 20) {
  Tuyau t;
  auto ecrivain = t.ecrire(octets);
  LecteurDeLignes lecteur(t.fd[0], max);
  std::vector<std::pair<Issue, std::string>> lu;
  std::string ligne;
  for (;;) {
    const auto issue = lecteur.suivante(ligne);
    if (issue == Issue::fin || issue == Issue::echec) break;
    // The text is kept for real lines only, so the expected values do not depend on what ligne
    // holds after another outcome.
    lu.emplace_back(issue, issue == Issue::ligne ? ligne : "");
    // Invalid UTF-8 ends the reading, whereas a line that is too long does not.
    if (issue == Issue::non_utf8) break;
  }
  // Joining before the read end is closed keeps the writer from writing to a pipe without a
  // reader, which raises SIGPIPE. After an early stop, the unread bytes must fit in the pipe or
  // this join would block.
  ecrivain.join();
  ::close(t.fd[0]);
  return lu;
}

TEST(CoquilleLignes, decoupe_les_lignes_comme_le_runtime_les_ecrit) {
  struct Cas {
    std::string octets;
    std::vector<std::pair<Issue, std::string>> attendu;
  };
  const std::string longue(20000, 'x');  // crosses several 8,192-byte blocks
  // One "\r" before the newline belongs to the line ending, so "a\r\r\n" keeps one. Empty lines
  // count, and a last line without a newline is still returned.
  const std::vector<Cas> cas = {
      {"a\nb\n", {{Issue::ligne, "a"}, {Issue::ligne, "b"}}},
      {"a\r\nb\r\n", {{Issue::ligne, "a"}, {Issue::ligne, "b"}}},
      {"a\nsans fin", {{Issue::ligne, "a"}, {Issue::ligne, "sans fin"}}},
      {"\n\n", {{Issue::ligne, ""}, {Issue::ligne, ""}}},
      {"a\r\r\n", {{Issue::ligne, "a\r"}}},
      {longue + "\nfin\n", {{Issue::ligne, longue}, {Issue::ligne, "fin"}}},
      {"é\xF0\x9F\x99\x82\n", {{Issue::ligne, "é\xF0\x9F\x99\x82"}}},
      {"ok\nmauvais \xFF octet\nsuite\n", {{Issue::ligne, "ok"}, {Issue::non_utf8, ""}}},
      {"", {}},
  };
  for (const auto& c : cas) EXPECT_EQ(lire_tout(c.octets), c.attendu) << c.octets.substr(0, 40);
}

TEST(CoquilleLignes, jette_une_ligne_trop_longue_sans_la_garder_et_reprend_a_la_suivante) {
  const std::string geante(3 * 1024 * 1024, 'a');
  // Each giant line is 3 MiB against a limit of 1 MiB. The second has no newline, yet the end of
  // the stream must still report it, once.
  const auto lu = lire_tout("avant\n" + geante + "\napres\n" + geante, 1024 * 1024);
  const std::vector<std::pair<Issue, std::string>> attendu = {
      {Issue::ligne, "avant"}, {Issue::trop_longue, ""}, {Issue::ligne, "apres"}, {Issue::trop_longue, ""}};
  EXPECT_EQ(lu, attendu);
}

TEST(CoquilleLignes, reconnait_l_utf8_valide_et_refuse_le_reste) {
  EXPECT_TRUE(sidecar::utf8_valide(""));
  EXPECT_TRUE(sidecar::utf8_valide("plain ascii text, long enough for blocks"));
  EXPECT_TRUE(sidecar::utf8_valide("\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF4\x8F\xBF\xBF"));
  // In order: overlong forms in two and three bytes, a surrogate, a value above U+10FFFF, a cut
  // sequence, a lone continuation byte and a five-byte form.
  for (const char* mauvais : {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC3", "abc\x80",
                              "\xF8\x88\x80\x80\x80"})
    EXPECT_FALSE(sidecar::utf8_valide(mauvais)) << hex(mauvais);
}

// The reader alone, over a pipe, with the attempt's side played by the test.
class CoquilleLecteur : public ::testing::Test {
 protected:
  // Runs the reader on the test's own thread until the output ends, so the members can be examined
  // without a lock once this returns.
  void lire(const std::string& octets, sidecar::Phase phase_initiale = sidecar::Phase::EnAttente,
            std::size_t max = 1 << 20) {
    Tuyau t;
    auto ecrivain = t.ecrire(octets);
    phase->valeur = phase_initiale;
    sidecar::ContexteLecteur c;
    c.sortie = t.fd[0];
    c.poignee_de_main = [this](std::optional<commun::Json> v) {
      // A hand-over without a value is recorded as a marker that cannot be mistaken for a JSON
      // text.
      remises.push_back(v ? v->dump() : "<fermée>");
    };
    c.reponses = reponses;
    c.phase = phase;
    c.sur_evenement = [this](const commun::Json& m) { evenements.push_back(sidecar::encoder(m)); };
    c.sur_perte = [this] { ++pertes; };
    c.diagnostic = journal.puits();
    c.longueur_max = max;
    // The context is moved away, but the fixture keeps its own shared pointers to the answers and
    // the phase and can inspect them afterwards.
    sidecar::lecteur_de_sortie(std::move(c));
    ecrivain.join();
  }

  std::shared_ptr<sidecar::ReponsesAttendues> reponses = std::make_shared<sidecar::ReponsesAttendues>();
  std::shared_ptr<sidecar::PhaseLancement> phase = std::make_shared<sidecar::PhaseLancement>();
  std::vector<std::string> remises, evenements;
  int pertes = 0;
  JournalEnregistreur journal;
};

TEST_F(CoquilleLecteur, remet_la_premiere_ligne_json_puis_relaie_les_autres_en_ordre_d_octets) {
  // Six lines: "bonjour" and the final empty one are the two unreadable ones, the handshake is
  // handed over, and the other three are relayed. Keys come out sorted by bytes, so "a" precedes
  // "é", which starts with 0xC3.
  lire("bonjour\n{\"type\":\"handshake\"}\n  {\"z\":1,\"b\":{\"\xC3\xA9\":2,\"a\":[1.5,2]}}  \n[1,2]\n42\n\n");
  EXPECT_EQ(remises, std::vector<std::string>{R"({"type":"handshake"})"});
  EXPECT_EQ(evenements, (std::vector<std::string>{"{\"b\":{\"a\":[1.5,2],\"\xC3\xA9\":2},\"z\":1}", "[1,2]", "42"}));
  EXPECT_EQ(journal.compter("[coquille] ligne illisible du runtime ignorée"), 2u);
  EXPECT_EQ(phase->valeur, sidecar::Phase::SortieFermee);
  EXPECT_EQ(pertes, 0) << "never accepted: no relaunch";
}

TEST_F(CoquilleLecteur, donne_une_reponse_attendue_a_son_seul_demandeur) {
  auto place = std::make_shared<sidecar::CaseDeReponse>();
  ASSERT_TRUE(reponses->enregistrer("desktop-1-0", place));
  auto texte = std::make_shared<sidecar::CaseDeReponse>();
  ASSERT_TRUE(reponses->enregistrer("7", texte));
  // The match is on command_id, not on type, so the error answers the request. The registration
  // serves once: the pong with the same id becomes an event. The number 7 does not match the text
  // "7".
  lire("{\"type\":\"handshake\"}\n"
       "{\"type\":\"error\",\"command_id\":\"desktop-1-0\"}\n"
       "{\"type\":\"pong\",\"command_id\":\"desktop-1-0\"}\n"
       "{\"type\":\"pong\",\"command_id\":7}\n",
       sidecar::Phase::Acceptee);
  // The reader has already finished, so an answer is either there now or will never come.
  auto recu = place->attendre(0ms);
  ASSERT_TRUE(recu);
  EXPECT_EQ((*recu)["type"], "error");
  EXPECT_EQ(evenements, (std::vector<std::string>{R"({"command_id":"desktop-1-0","type":"pong"})",
                                                  R"({"command_id":7,"type":"pong"})"}));
  EXPECT_FALSE(texte->attendre(0ms)) << "the end of the reading drops every waiter";
  // Registering after the end is refused, so a late caller does not wait for an answer that can no
  // longer arrive.
  EXPECT_FALSE(reponses->enregistrer("tard", std::make_shared<sidecar::CaseDeReponse>()));
  EXPECT_EQ(pertes, 1);
}

TEST_F(CoquilleLecteur, une_ligne_non_utf8_finit_la_lecture_comme_la_fin_de_sortie) {
  // The third line is invalid, so the valid {"n":3} after it is never relayed, and the accepted
  // runtime counts as lost once.
  lire("{\"type\":\"handshake\"}\n{\"n\":1}\n{\"n\":\"\xFF\"}\n{\"n\":3}\n", sidecar::Phase::Acceptee);
  EXPECT_EQ(evenements, std::vector<std::string>{R"({"n":1})"});
  EXPECT_EQ(pertes, 1);
}

TEST_F(CoquilleLecteur, sortie_finie_avant_tout_json_ferme_la_remise_sans_valeur) {
  // The only line is not JSON, so the end of the output must release whoever awaits the handshake,
  // with no value.
  lire("pas du json\n");
  EXPECT_EQ(remises, std::vector<std::string>{"<fermée>"});
}

TEST_F(CoquilleLecteur, une_ligne_geante_est_annoncee_comme_reponse_perdue_et_la_lecture_continue) {
  // The giant line has 2,097,152 bytes for a limit of 1,048,576. It is dropped before any JSON
  // parsing, hence no "illisible" message.
  lire("{\"type\":\"handshake\"}\n" + std::string(2 << 20, '{') + "\n{\"n\":2}\n", sidecar::Phase::Acceptee, 1 << 20);
  EXPECT_EQ(evenements, std::vector<std::string>{R"({"n":2})"});
  EXPECT_TRUE(journal.contient("une réponse ou un événement est perdu")) << ::testing::PrintToString(journal.lignes());
  EXPECT_FALSE(journal.contient("illisible"));
}

TEST(CoquilleEcho, recopie_l_erreur_du_runtime_avec_son_prefixe) {
  Tuyau t;
  auto ecrivain = t.ecrire("x\r\npanique: à l'aide\n");
  JournalEnregistreur journal;
  // Returns when the writer closes its end, so the journal is complete by the time it is compared.
  sidecar::echo_des_erreurs(t.fd[0], journal.puits());
  ecrivain.join();
  EXPECT_EQ(journal.lignes(), (std::vector<std::string>{"[runtime] x", "[runtime] panique: à l'aide"}));
}

}  // namespace
}  // namespace orvalin::coquille::tests
