#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "identity/identity.hpp"
#include "support/attente.hpp"
#include "support/service_auth_factice.hpp"

namespace orvalin::identity {
namespace {

using namespace std::chrono_literals;
using Horloge = std::chrono::steady_clock;

// A browser connection opened ahead of time that sends nothing.
int connexion_muette(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in adresse{};
  adresse.sin_family = AF_INET;
  adresse.sin_port = htons(static_cast<uint16_t>(port));
  adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether the peer closed the connection within the delay.
bool fermee_par_le_serveur(int fd, std::chrono::seconds delai) {
  timeval tv{static_cast<time_t>(delai.count()), 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char c;
  return ::recv(fd, &c, 1, 0) == 0;
}

class Reception : public ::testing::Test {
 protected:
  void SetUp() override {
    auto adresse = attente.ouvrir();
    ASSERT_TRUE(adresse.ok());
    ASSERT_EQ(*adresse, "http://127.0.0.1:" + std::to_string(attente.port()) + "/oauth/callback");
    ASSERT_EQ(*adresse, attente.adresse_de_retour());
  }
  std::string retour(const std::string& requete) { return attente.adresse_de_retour() + requete; }

  AttenteLoopback attente;
};

TEST(ReceptionPkce, deux_verificateurs_differents_et_defi_s256_sans_remplissage) {
  const auto [v1, d1] = generer_pkce();
  const auto [v2, d2] = generer_pkce();
  EXPECT_NE(v1, v2);
  for (const auto& [v, d] : {std::pair{v1, d1}, std::pair{v2, d2}}) {
    EXPECT_EQ(v.size(), 43u);
    EXPECT_EQ(d.size(), 43u);
    EXPECT_EQ(v.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    unsigned char resume[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(v.data(), v.size(), resume, &n, EVP_sha256(), nullptr);
    EXPECT_EQ(d, tests::b64url(std::string_view(reinterpret_cast<char*>(resume), n)));
  }
}

TEST_F(Reception, un_autre_chemin_recoit_404_sans_corps_et_ne_change_rien) {
  attente.attendre_state("st-1");
  auto r = tests::visiter("http://127.0.0.1:" + std::to_string(attente.port()) + "/favicon.ico");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(r->body, "");
  EXPECT_EQ(r->get_header_value("Content-Length"), "0");
  EXPECT_EQ(attente.attendre(50ms), (Retour{"", "timeout"}));
}

TEST_F(Reception, issue_et_page_selon_la_redirection) {
  struct Cas {
    std::string requete;
    Retour attendu;
    std::string titre;
  };
  const std::vector<Cas> cas{
      {"?state=st-9&code=4%2F0Ab-secret", {"4/0Ab-secret", ""}, "Connexion réussie"},
      {"?state=st-9&error=access_denied", {"", "access_denied"}, "Connexion interrompue"},
      {"?state=st-9", {"", "no_code"}, "Connexion interrompue"},
      {"?state=st-9&code=&error=", {"", "no_code"}, "Connexion interrompue"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.requete);
    AttenteLoopback a;
    ASSERT_TRUE(a.ouvrir().ok());
    a.attendre_state("st-9");
    auto r = tests::visiter(a.adresse_de_retour() + c.requete);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(r->get_header_value("Cache-Control"), "no-store");
    EXPECT_EQ(r->get_header_value("Referrer-Policy"), "no-referrer");
    EXPECT_EQ(r->get_header_value("Content-Length"), std::to_string(r->body.size()));
    EXPECT_NE(r->body.find("<html lang=\"fr\">"), std::string::npos);
    EXPECT_NE(r->body.find("<title>Orvalin</title>"), std::string::npos);
    EXPECT_NE(r->body.find("<h1>" + c.titre + "</h1>"), std::string::npos);
    EXPECT_EQ(r->body.find("secret"), std::string::npos) << "la page ne montre jamais le code";
    EXPECT_EQ(a.attendre(1s), c.attendu);
    a.fermer();
  }
}

TEST_F(Reception, un_state_faux_ou_non_declare_est_refuse_et_l_attente_continue) {
  auto sans_state_declare = tests::visiter(retour("?state=st-1&code=c1"));
  ASSERT_TRUE(sans_state_declare);
  EXPECT_EQ(sans_state_declare->status, 400);
  attente.attendre_state("st-1");
  for (const std::string requete : {"?state=st-2&code=c2", "?state=st-&code=c2", "?code=c2",
                                    "?state=st-11&code=c2"}) {
    auto r = tests::visiter(retour(requete));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << requete;
    EXPECT_NE(r->body.find("Connexion interrompue"), std::string::npos);
  }
  auto bon = tests::visiter(retour("?state=st-1&code=c1"));
  ASSERT_TRUE(bon);
  EXPECT_EQ(bon->status, 200);
  EXPECT_EQ(attente.attendre(1s), (Retour{"c1", ""}));
}

TEST_F(Reception, le_premier_resultat_l_emporte) {
  attente.attendre_state("s");
  ASSERT_TRUE(tests::visiter(retour("?state=s&code=premier")));
  attente.annuler();
  ASSERT_TRUE(tests::visiter(retour("?state=s&code=second")));
  EXPECT_EQ(attente.attendre(1s), (Retour{"premier", ""}));

  AttenteLoopback annulee;
  ASSERT_TRUE(annulee.ouvrir().ok());
  annulee.attendre_state("s");
  annulee.annuler();
  auto r = tests::visiter(annulee.adresse_de_retour() + "?state=s&code=tard");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(annulee.attendre(1s), (Retour{"", "cancelled"}));
}

TEST_F(Reception, une_annulation_reveille_l_attente_aussitot) {
  auto debut = Horloge::now();
  std::atomic<pid_t> fil = 0;
  auto issue = std::async(std::launch::async, [&] {
    fil = ::gettid();
    return attente.attendre(60s);
  });
  // The cancel comes once the wait sleeps (no redirect comes, so nothing else
  // holds the receiver's lock for it to sleep on).
  EXPECT_TRUE(tests::sonder_jusqu_a([&] { return fil != 0 && tests::endormi_sur_un_futex(fil); }));
  attente.annuler();
  EXPECT_EQ(issue.get(), (Retour{"", "cancelled"}));
  // Well before the wait's own end: the cancel woke it.
  EXPECT_LT(Horloge::now() - debut, 30s);

  // A cancel that comes before the wait ends it as well.
  AttenteLoopback avant;
  ASSERT_TRUE(avant.ouvrir().ok());
  avant.annuler();
  debut = Horloge::now();
  EXPECT_EQ(avant.attendre(60s), (Retour{"", "cancelled"}));
  EXPECT_LT(Horloge::now() - debut, 30s);
}

TEST_F(Reception, des_connexions_muettes_ne_retardent_pas_la_redirection) {
  attente.attendre_state("s");
  // Measured from before the mute connections, which the server takes in
  // before the redirect (the order they came): a redirect held up by one of
  // them would wait that connection's whole time, counted from its opening.
  const auto debut = Horloge::now();
  std::vector<int> muettes;
  for (std::size_t i = 0; i + 2 < CONNEXIONS_MAX; ++i) {
    muettes.push_back(connexion_muette(attente.port()));
    ASSERT_GE(muettes.back(), 0);
  }
  auto r = tests::visiter(retour("?state=s&code=vite"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_LT(Horloge::now() - debut, std::chrono::seconds(DELAI_PAR_CONNEXION_S));
  EXPECT_EQ(attente.attendre(1s), (Retour{"vite", ""}));
  for (int fd : muettes) ::close(fd);
}

TEST_F(Reception, au_plafond_les_connexions_muettes_tombent_et_la_redirection_passe) {
  attente.attendre_state("s");
  // Measured from before the mute connections: each is taken in after it was
  // opened, so the places they hold free up no sooner than their time after this.
  const auto debut = Horloge::now();
  std::vector<int> muettes;
  for (std::size_t i = 0; i < CONNEXIONS_MAX + 2; ++i) {
    muettes.push_back(connexion_muette(attente.port()));
    ASSERT_GE(muettes.back(), 0);
  }
  // The redirect queues behind them in the order the connections came.
  auto r = tests::visiter(retour("?state=s&code=patient"), 20);
  const auto duree = Horloge::now() - debut;
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // The served connections hold their places until their time runs out; then
  // the waiting ones, the redirect among them, are served (within the visit's own 20 s).
  EXPECT_GE(duree, std::chrono::seconds(DELAI_PAR_CONNEXION_S));
  EXPECT_LT(duree, 20s);
  EXPECT_EQ(attente.attendre(1s), (Retour{"patient", ""}));
  EXPECT_TRUE(fermee_par_le_serveur(muettes.front(), 3s));
  for (int fd : muettes) ::close(fd);
}

TEST_F(Reception, fermer_libere_le_port_meme_avec_des_connexions_ouvertes) {
  const int port = attente.port();
  const int muette = connexion_muette(port);
  ASSERT_GE(muette, 0);
  // The server takes connections in the order they came: once a later visit
  // is answered, the mute connection is held by a thread of the server.
  auto suivante = tests::visiter("http://127.0.0.1:" + std::to_string(port) + "/favicon.ico");
  ASSERT_TRUE(suivante);
  EXPECT_EQ(suivante->status, 404);
  const auto debut = Horloge::now();
  attente.fermer();
  attente.fermer();
  // Waiting for the mute connection would have taken its whole time.
  EXPECT_LT(Horloge::now() - debut, std::chrono::seconds(DELAI_PAR_CONNEXION_S));
  EXPECT_EQ(connexion_muette(port), -1);
  ::close(muette);
}

TEST(ReceptionDelai, sans_redirection_l_attente_finit_en_timeout) {
  AttenteLoopback a;
  EXPECT_EQ(a.port(), 0);
  ASSERT_TRUE(a.ouvrir().ok());
  EXPECT_GT(a.port(), 0);
  a.attendre_state("s");
  EXPECT_EQ(a.attendre(100ms), (Retour{"", "timeout"}));
  // The outcome is final: a late redirect changes nothing.
  ASSERT_TRUE(tests::visiter(a.adresse_de_retour() + "?state=s&code=tard"));
  EXPECT_EQ(a.attendre(10ms), (Retour{"", "timeout"}));
}

}  // namespace
}  // namespace orvalin::identity
