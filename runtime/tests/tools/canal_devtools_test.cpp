// The browser's debugging pipe against a stand-in peer on two socket pairs:
// messages cut anywhere by the reads, replies found by their id among events,
// the peer's error, its end, its silence, and a message with no end, which
// spends the channel at the bound instead of growing.

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "commun/commun.hpp"
#include "tools/tools.hpp"

namespace {

using orvalin::commun::Json;
using orvalin::tools::CanalDevTools;
using orvalin::tools::ErreurDevTools;
using orvalin::tools::RefusDevTools;
using Horloge = std::chrono::steady_clock;

// The far ends of a channel: what the runtime writes arrives on `commandes`,
// what is written on `reponses` reaches the runtime.
struct PairDuCanal {
  int commandes = -1;
  int reponses = -1;
  std::unique_ptr<CanalDevTools> canal;

  explicit PairDuCanal(std::size_t maximum = orvalin::tools::MESSAGE_DEVTOOLS_MAX) {
    int vers_le_pair[2], vers_le_canal[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, vers_le_pair), 0);
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, vers_le_canal), 0);
    commandes = vers_le_pair[1];
    reponses = vers_le_canal[1];
    canal = std::make_unique<CanalDevTools>(vers_le_pair[0], vers_le_canal[0], maximum);
  }
  ~PairDuCanal() {
    canal.reset();
    if (commandes >= 0) ::close(commandes);
    if (reponses >= 0) ::close(reponses);
  }
  bool ecrire(std::string_view octets) const {
    while (!octets.empty()) {
      const ssize_t n = ::send(reponses, octets.data(), octets.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      octets.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // The next NUL-ended command the runtime wrote.
  std::string commande() const {
    std::string texte;
    char c;
    while (::read(commandes, &c, 1) == 1 && c != '\0') texte.push_back(c);
    return texte;
  }
  void fermer_les_reponses() {
    ::close(reponses);
    reponses = -1;
  }
};

std::string texte_de(const std::function<void()>& appel) {
  try {
    appel();
  } catch (const ErreurDevTools& e) {
    return e.what();
  }
  return "(rien)";
}

TEST(CanalDevTools, messages_coupes_n_importe_ou_par_les_lectures) {
  PairDuCanal pair;
  ASSERT_TRUE(pair.ecrire(std::string("{\"a\":1}\0{\"b\"", 12)));
  EXPECT_EQ(pair.canal->recevoir(), R"({"a":1})");
  ASSERT_TRUE(pair.ecrire(std::string(":2}\0\0", 5)));
  EXPECT_EQ(pair.canal->recevoir(), R"({"b":2})");
  EXPECT_EQ(pair.canal->recevoir(), "");
}

TEST(CanalDevTools, la_reponse_est_trouvee_par_son_id_parmi_les_evenements) {
  PairDuCanal pair;
  std::vector<Json> evenements;
  std::thread navigateur([&] {
    const Json commande = Json::parse(pair.commande());
    EXPECT_EQ(commande["method"], "Page.navigate");
    EXPECT_EQ(commande["sessionId"], "S1");
    EXPECT_EQ(commande["params"]["url"], "file:///x");
    const long id = commande["id"].get<long>();
    std::string lot = Json{{"method", "Fetch.requestPaused"}, {"params", {{"requestId", "r1"}}}}.dump();
    lot.push_back('\0');
    lot += "pas du JSON";
    lot.push_back('\0');
    lot += Json{{"id", id + 7}, {"result", {{"autre", true}}}}.dump();
    lot.push_back('\0');
    lot += Json{{"id", id}, {"result", {{"frameId", "F"}}}, {"sessionId", "S1"}}.dump();
    lot.push_back('\0');
    pair.ecrire(lot);
    // The second call is refused with the browser's error object.
    const Json deuxieme = Json::parse(pair.commande());
    std::string refus = Json{{"id", deuxieme["id"]}, {"error", {{"code", -32000}, {"message", "non"}}}}.dump();
    refus.push_back('\0');
    pair.ecrire(refus);
  });
  const Json resultat = pair.canal->appeler("Page.navigate", {{"url", "file:///x"}}, "S1",
                                            Horloge::now() + std::chrono::seconds(30),
                                            [&](const Json& e) { evenements.push_back(e); });
  EXPECT_EQ(resultat, (Json{{"frameId", "F"}}));
  ASSERT_EQ(evenements.size(), 1u);
  EXPECT_EQ(evenements[0]["method"], "Fetch.requestPaused");
  std::string refus;
  try {
    pair.canal->appeler("Page.enable", Json::object(), "S1", Horloge::now() + std::chrono::seconds(30));
  } catch (const RefusDevTools& e) {
    refus = e.what();
  }
  EXPECT_EQ(refus, R"(DevTools : {"code":-32000,"message":"non"})");
  navigateur.join();
}

TEST(CanalDevTools, fin_et_silence_du_pair) {
  {
    PairDuCanal pair;
    EXPECT_EQ(texte_de([&] { pair.canal->recevoir(Horloge::now() + std::chrono::milliseconds(20)); }),
              "DevTools n'a pas répondu");
  }
  {
    PairDuCanal pair;
    ASSERT_TRUE(pair.ecrire("{\"debut\""));
    pair.fermer_les_reponses();
    EXPECT_EQ(texte_de([&] { pair.canal->recevoir(); }), "DevTools a fermé la connexion");
    // Spent: it stays so.
    EXPECT_EQ(texte_de([&] { pair.canal->recevoir(); }), "DevTools a fermé la connexion");
  }
}

TEST(CanalDevTools, un_message_sans_fin_epuise_le_canal_a_la_borne) {
  PairDuCanal pair;
  constexpr std::size_t DEUX_CENTS_MO = 200ull * 1024 * 1024;
  std::atomic<std::size_t> envoye{0};
  std::thread navigateur([&] {
    const std::string morceau(1 << 20, 'x');
    while (envoye < DEUX_CENTS_MO && pair.ecrire(morceau)) envoye += morceau.size();
  });
  EXPECT_EQ(texte_de([&] { pair.canal->recevoir(); }), "DevTools a envoyé un message de plus de 64 Mio");
  // The runtime lets the browser go: the rest is never read.
  pair.canal.reset();
  navigateur.join();
  EXPECT_LT(envoye.load(), DEUX_CENTS_MO);
  EXPECT_GE(envoye.load(), orvalin::tools::MESSAGE_DEVTOOLS_MAX);
}

TEST(CanalDevTools, un_message_a_la_borne_passe) {
  PairDuCanal pair(1024);
  std::thread navigateur([&] { pair.ecrire(std::string(1024, 'y') + '\0' + std::string(1025, 'z') + '\0'); });
  EXPECT_EQ(pair.canal->recevoir(), std::string(1024, 'y'));
  EXPECT_EQ(texte_de([&] { pair.canal->recevoir(); }), "DevTools a envoyé un message de plus de 1024 octets");
  navigateur.join();
}

}  // namespace
