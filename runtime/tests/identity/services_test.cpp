#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "identity/identity.hpp"
#include "support/attente.hpp"
#include "support/ecoute.hpp"
#include "support/capture_du_journal.hpp"
#include "support/dossier_temporaire.hpp"

namespace orvalin::identity {
namespace {

using commun::Json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// ---- stand-ins -------------------------------------------------------------

// The token holder: hands out "jeton-1", "jeton-2"... one per call, or fails
// as a signed-out account does.
class SessionFactice : public SessionDeJetons {
 public:
  bool disponible() override { return true; }
  void oublier() override {}
  // The count goes up before the signed-out check, so a failed request for a token is counted too.
  // The third call returns "jeton-3" if no other came before.
  commun::Resultat<std::string> acces() override {
    std::lock_guard v(verrou_);
    ++acces_;
    if (deconnecte) return commun::Erreur::de(ERREUR_LLM, "hub : non connecté");
    return "jeton-" + std::to_string(acces_);
  }
  // The context asked for is recorded even when the change is then refused. No workspace means the
  // personal one: `std::nullopt` gives "jeton-de-personnel".
  commun::Resultat<std::string> changer_de_contexte(const std::optional<std::string>& espace) override {
    std::lock_guard v(verrou_);
    contextes_.push_back(espace);
    if (deconnecte) return commun::Erreur::de(ERREUR_LLM, "changement d'espace refusé (HTTP 403)");
    return "jeton-de-" + espace.value_or("personnel");
  }
  int acces_demandes() {
    std::lock_guard v(verrou_);
    return acces_;
  }
  std::vector<std::optional<std::string>> contextes() {
    std::lock_guard v(verrou_);
    return contextes_;
  }
  // While this is set, `acces` and `changer_de_contexte` both fail, each with its own message, so
  // a test can tell which of the two errors reached it.
  bool deconnecte = false;

 private:
  std::mutex verrou_;
  int acces_ = 0;
  std::vector<std::optional<std::string>> contextes_;
};

// A copy of the request, since httplib's own object does not outlive the handler. Header names are
// matched without regard to case.
struct Recue {
  std::string methode;
  std::string chemin;  // decoded, without the query
  httplib::Headers entetes;
  std::string corps;
  bool a(const std::string& entete) const { return entetes.count(entete) > 0; }
  // An absent header and an empty one both give "", so a test that cares about absence asks `a`
  // instead.
  std::string entete(const std::string& nom) const {
    auto it = entetes.find(nom);
    return it == entetes.end() ? "" : it->second;
  }
};

// The workspace services and the presigned store on 127.0.0.1: every method on
// every path goes to the answer the test sets, and is kept for it to read.
class ServiceFactice {
 public:
  using Reponse = std::function<void(const httplib::Request&, httplib::Response&)>;

  // The port is bound before the listening thread starts, so `adresse` is already right when the
  // constructor returns, and tests running side by side do not fight over a fixed port.
  ServiceFactice() {
    const auto servir = [this](const httplib::Request& q, httplib::Response& r) { this->servir(q, r); };
    serveur_.Get(".*", servir);
    serveur_.Post(".*", servir);
    serveur_.Put(".*", servir);
    serveur_.Patch(".*", servir);
    serveur_.Delete(".*", servir);
    port_ = serveur_.bind_to_any_port("127.0.0.1");
    fil_ = tests::ecouter_en_fond(serveur_, port_);
  }
  // Held requests are released first: a handler still waiting on the signal would keep the server
  // from finishing, and `join` would never return.
  ~ServiceFactice() {
    liberer();
    serveur_.stop();
    fil_.join();
  }

  std::string adresse() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The account routes and the store routes have different bases on the same server.
  // `/me/memberships` arrives as `/api/v1/auth/me/memberships`, and `/store/spaces/e1/library` as
  // `/api/v1/store/spaces/e1/library`.
  Bases bases() const { return {adresse() + "/api/v1/auth", adresse() + "/api/v1"}; }

  // The answer stays in place for all later requests until another one replaces it.
  void repondre(Reponse r) {
    std::lock_guard v(verrou_);
    reponse_ = std::move(r);
  }
  void repondre(int statut, std::string corps, std::string type = "application/json") {
    // Status, body and type are captured by value, because the handler runs on a server thread
    // after this call has returned.
    repondre([=](const httplib::Request&, httplib::Response& r) {
      r.status = statut;
      r.set_content(corps, type.c_str());
    });
  }
  // Every later request waits, without an answer, until `liberer`.
  void retenir() {
    std::lock_guard v(verrou_);
    retenu_ = true;
  }
  // The flag is lowered under the lock so that a handler about to wait cannot miss the change; the
  // threads are woken once the lock is free.
  void liberer() {
    {
      std::lock_guard v(verrou_);
      retenu_ = false;
    }
    signal_.notify_all();
  }

  // Returns a copy, so the test can go through it while a server thread adds another request.
  std::vector<Recue> recues() {
    std::lock_guard v(verrou_);
    return recues_;
  }

 private:
  // The request is recorded before the wait, so one that is held can already be read. The answer
  // is picked after the wait and run outside the lock: a slow one blocks neither `recues` nor
  // another request.
  void servir(const httplib::Request& q, httplib::Response& r) {
    Reponse reponse;
    {
      std::unique_lock v(verrou_);
      recues_.push_back({q.method, q.path, q.headers, q.body});
      signal_.wait(v, [this] { return !retenu_; });
      reponse = reponse_;
    }
    // With no answer set, the request succeeds with 204 and no body.
    if (reponse)
      reponse(q, r);
    else
      r.status = 204;
  }

  httplib::Server serveur_;
  int port_ = 0;
  std::thread fil_;
  std::mutex verrou_;
  std::condition_variable signal_;
  Reponse reponse_;           // guarded by verrou_
  bool retenu_ = false;       // guarded by verrou_
  std::vector<Recue> recues_;  // guarded by verrou_
};

// Bytes of every value, in a pattern that a lost or moved piece would show.
std::string octets_d_essai(std::size_t n) {
  std::string s(n, '\0');
  // A xorshift generator. The seed must not be zero, since zero would yield only zeros, and being
  // fixed it gives the same bytes on every run. The 32-bit unsigned type matters: the left shifts
  // drop their high bits without undefined behaviour.
  std::uint32_t x = 2463534242u;
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x & 0xFF);
  }
  return s;
}

// Names only, without going into subfolders. Comparing the whole set also reveals a temporary file
// left beside the expected one.
std::set<fs::path> contenu(const fs::path& dossier) {
  std::set<fs::path> noms;
  for (const auto& e : fs::directory_iterator(dossier)) noms.insert(e.path().filename());
  return noms;
}

// ---- routes and sentences ----------------------------------------------------

TEST(Routes, la_table_tient_les_32_routes_sous_des_noms_uniques) {
  // The set merges equal names, so it is as large as the table only if no name is used twice.
  std::set<std::string_view> noms;
  for (const auto& r : ROUTES) noms.insert(r.nom);
  EXPECT_EQ(noms.size(), ROUTES.size());
  EXPECT_EQ(ROUTES.front().nom, "espaces");
  EXPECT_EQ(ROUTES.back().nom, "modifier_profil");
  // A route gives the method and the path, without the base. The named values fill the path: e1
  // takes the place of `space_id`.
  EXPECT_EQ(route("espaces", {}), (std::pair<std::string, std::string>{"GET", "/me/memberships"}));
  EXPECT_EQ(route("partager", {{"space_id", "e1"}}),
            (std::pair<std::string, std::string>{"PUT", "/store/spaces/e1/library/shares"}));
}

TEST(Routes, chaque_valeur_reste_un_seul_segment) {
  // A slash inside a value would otherwise open a new segment and reach another route; it becomes
  // %2F, and the space %20.
  EXPECT_EQ(route("membres", {{"space_id", "a/b c"}}).second, "/enterprises/a%2Fb%20c/members");
  // Letters, digits and `-`, `_`, `.`, `~` pass unchanged. The others are escaped byte by byte, so
  // é, two bytes in UTF-8, becomes %C3%A9.
  EXPECT_EQ(route("repondre_demande", {{"space_id", "e-1_x.y~z"}, {"request_id", "?#%&=+é"}}),
            (std::pair<std::string, std::string>{
                "POST", "/enterprises/e-1_x.y~z/credit-requests/%3F%23%25%26%3D%2B%C3%A9/decision"}));
  // A dot is escaped when the value is only "." or "..", which a path would read as this segment
  // or its parent. In "e-1_x.y~z" above it stays as it is.
  EXPECT_EQ(route("retirer_membre", {{"space_id", ".."}, {"user_id", "."}}).second,
            "/enterprises/%2E%2E/members/%2E")
      << "une valeur ne remonte jamais d'un segment";
  // An unknown route and a missing value both throw instead of returning a damaged path: here
  // `membres` is given a `user_id` but not the `space_id` it needs.
  EXPECT_THROW((void)route("inconnue", {}), std::invalid_argument);
  EXPECT_THROW((void)route("membres", {{"user_id", "u1"}}), std::invalid_argument);
}

TEST(PhraseDeRefus, du_corps_puis_du_statut) {
  const std::string quota = "Espace plein : le quota de 5 Go de l'espace est atteint.";
  struct Cas {
    long statut;
    Json corps;
    std::string attendue;
  };
  // The cases follow the order of choice. `quota_exceeded` wins whatever the status; then comes a
  // sentence from `detail`, or from `message` when there is no `detail`; last, a sentence chosen
  // by status. An identifier such as `member_not_found` is not shown to the user, and a `detail`
  // without a usable sentence hides `message` instead of falling back to it. Bodies that are null,
  // a bare string or hold an array also end at the status.
  const std::vector<Cas> cas = {
      {413, {{"detail", {{"message", "quota_exceeded"}}}}, quota},
      {500, {{"error", "quota_exceeded"}}, quota},
      {400, {{"message", "quota_exceeded"}}, quota},
      {403, {{"detail", "Seul le propriétaire peut retirer un membre."}},
       "Seul le propriétaire peut retirer un membre."},
      {400, {{"detail", {{"message", "Nom déjà pris."}}}, {"message", "autre chose ici"}}, "Nom déjà pris."},
      {400, {{"message", "Le nom est trop long."}}, "Le nom est trop long."},
      {404, {{"detail", "member_not_found"}}, "Introuvable : l'élément a peut-être été retiré entre-temps."},
      {404, {{"detail", {{"code", "x"}}}, {"message", "ignoré car detail est un objet"}},
       "Introuvable : l'élément a peut-être été retiré entre-temps."},
      {401, Json::object(), "Session expirée : reconnectez-vous."},
      {403, Json(nullptr), "Votre rôle dans cet espace ne permet pas cette action."},
      {409, Json("Déjà là, vraiment"), "Déjà fait : la liste a changé entre-temps, elle est rafraîchie."},
      {422, {{"detail", Json::array({"a b"})}}, "Le service Orvalin a refusé la demande. Réessayez dans un instant."},
      {502, Json::object(), "Le service Orvalin a refusé la demande. Réessayez dans un instant."},
  };
  for (const auto& c : cas) EXPECT_EQ(services::phrase_de_refus(c.statut, c.corps), c.attendue) << c.corps.dump();
}

// ---- the JSON transport ------------------------------------------------------

class TransportTest : public ::testing::Test {
 protected:
  // The order of these members matters: the client's initialiser calls `service.bases()` and
  // copies `session`, so both must exist before it.
  ServiceFactice service;
  std::shared_ptr<SessionFactice> session = std::make_shared<SessionFactice>();
  ClientEspaces client{std::make_shared<TransportHTTP>(), session, service.bases()};
  soutien::CaptureDuJournal journal;
};

TEST_F(TransportTest, appeler_vise_la_base_du_service_avec_un_jeton_frais_a_chaque_appel) {
  service.repondre(200, R"({"memberships": [{"id": "e1"}]})");
  auto espaces = client.appeler("espaces");
  ASSERT_TRUE(espaces.ok()) << espaces.erreur().message;
  // The inner braces build the object {"id": "e1"}, and the pair around it makes an array of one
  // element, as in the body served above.
  EXPECT_EQ(*espaces, (Json{{"memberships", {{{"id", "e1"}}}}}));

  service.repondre(204, "");
  auto biblio = client.appeler("bibliotheque", std::nullopt, {{"space_id", "e 1"}});
  ASSERT_TRUE(biblio.ok()) << biblio.erreur().message;
  EXPECT_EQ(*biblio, Json::object()) << "une réponse vide est un objet vide";

  // A body of nothing but whitespace counts as empty, even under status 200, where JSON would be
  // expected.
  service.repondre(200, " \r\n\t");
  auto blanc = client.appeler("retirer_membre", std::nullopt, {{"space_id", "e1"}, {"user_id", "u2"}});
  ASSERT_TRUE(blanc.ok()) << blanc.erreur().message;
  EXPECT_EQ(*blanc, Json::object());

  const auto r = service.recues();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].methode, "GET");
  EXPECT_EQ(r[0].chemin, "/api/v1/auth/me/memberships");
  // httplib decodes the path before it is recorded: the space was sent as %20 and reads here as a
  // space.
  EXPECT_EQ(r[1].chemin, "/api/v1/store/spaces/e 1/library");
  EXPECT_EQ(r[2].methode, "DELETE");
  EXPECT_EQ(r[2].chemin, "/api/v1/auth/enterprises/e1/members/u2");
  // Three calls, three numbers: the client asks the session for a token at each call and does not
  // keep the previous one.
  EXPECT_EQ(r[0].entete("Authorization"), "Bearer jeton-1");
  EXPECT_EQ(r[1].entete("Authorization"), "Bearer jeton-2");
  EXPECT_EQ(r[2].entete("Authorization"), "Bearer jeton-3");
  for (const auto& q : r) {
    EXPECT_EQ(q.entete("Accept"), "application/json");
    EXPECT_FALSE(q.a("Content-Type")) << q.methode << " sans corps n'a pas de type";
  }
}

TEST_F(TransportTest, le_corps_est_du_json_aux_caracteres_non_ascii_echappes) {
  // The answer comes in plain UTF-8, while the request is escaped: only what is sent has to be
  // ASCII.
  service.repondre(201, R"({"id": "e2", "name": "Société Générale"})");
  auto cree = client.appeler("creer_espace", Json{{"name", "Société Générale — BTP"}});
  ASSERT_TRUE(cree.ok()) << cree.erreur().message;
  EXPECT_EQ(cree->at("name"), "Société Générale");

  service.repondre(200, "{}");
  ASSERT_TRUE(client.appeler("renvoyer_invitation", std::nullopt, {{"space_id", "e1"}, {"invitation_id", "i1"}}).ok());
  ASSERT_TRUE(client.appeler("modifier_budget", Json{{"monthly_cents", 1000}}, {{"space_id", "e1"}}).ok());

  const auto r = service.recues();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].methode, "POST");
  EXPECT_EQ(r[0].entete("Content-Type"), "application/json");
  EXPECT_EQ(r[0].corps, R"({"name":"Soci\u00e9t\u00e9 G\u00e9n\u00e9rale \u2014 BTP"})");
  EXPECT_EQ(r[1].methode, "POST");
  EXPECT_FALSE(r[1].a("Content-Type")) << "un POST sans corps ne se donne pas de type";
  EXPECT_EQ(r[1].corps, "");
  EXPECT_EQ(r[2].methode, "PATCH");
  EXPECT_EQ(r[2].entete("Content-Type"), "application/json");
  // Only the content matters here, so the body is parsed and its spacing plays no part.
  EXPECT_EQ(commun::lire_json(r[2].corps).valeur(), (Json{{"monthly_cents", 1000}}));
}

// The code depends on the status alone: 403 gives `forbidden`, 404 gives `not_found`, and the
// other statuses tried give `unavailable`. The message follows `phrase_de_refus`, and a body that
// is not JSON, like the HTML page under 500, counts as one with nothing to say.
TEST_F(TransportTest, un_statut_d_erreur_devient_le_refus_du_service) {
  struct Cas {
    int statut;
    std::string corps;
    std::string code;
    std::string message;
  };
  const std::vector<Cas> cas = {
      {401, R"({"detail": "not_authenticated"})", "unavailable", "Session expirée : reconnectez-vous."},
      {403, R"({"detail": "Seul un administrateur peut inviter."})", "forbidden", "Seul un administrateur peut inviter."},
      {403, "", "forbidden", "Votre rôle dans cet espace ne permet pas cette action."},
      {404, R"({"detail": "member_not_found"})", "not_found",
       "Introuvable : l'élément a peut-être été retiré entre-temps."},
      {409, "{}", "unavailable", "Déjà fait : la liste a changé entre-temps, elle est rafraîchie."},
      {413, R"({"detail": {"message": "quota_exceeded"}})", "unavailable",
       "Espace plein : le quota de 5 Go de l'espace est atteint."},
      {500, "<html>Internal Server Error</html>", "unavailable",
       "Le service Orvalin a refusé la demande. Réessayez dans un instant."},
  };
  for (const auto& c : cas) {
    service.repondre(c.statut, c.corps);
    auto r = client.appeler("membres", std::nullopt, {{"space_id", "e1"}});
    ASSERT_FALSE(r.ok()) << c.statut;
    EXPECT_EQ(r.erreur().code, c.code) << c.statut;
    EXPECT_EQ(r.erreur().message, c.message) << c.statut;
  }
  // The journal names the status and the path. One case in the table answers 404, hence a single
  // line.
  EXPECT_EQ(journal.combien_contiennent("service : HTTP 404 sur /api/v1/auth/enterprises/e1/members"), 1u);
  EXPECT_EQ(journal.combien_contiennent("jeton-"), 0u) << "aucun jeton dans le journal";
}

// The target would answer 200 with valid JSON, so a client that followed the redirection would
// succeed and leave two requests. The refusal and the single recorded request show that it stopped
// at the 302.
TEST_F(TransportTest, une_redirection_n_est_jamais_suivie) {
  service.repondre([this](const httplib::Request& q, httplib::Response& r) {
    if (q.path == "/ailleurs") {
      r.status = 200;
      r.set_content("{}", "application/json");
      return;
    }
    r.status = 302;
    r.set_header("Location", service.adresse() + "/ailleurs");
  });
  auto r = client.appeler("profil", std::nullopt, {{"space_id", "e1"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur().code, "unavailable");
  EXPECT_EQ(r.erreur().message, services::REFUS_PAR_DEFAUT);
  ASSERT_EQ(service.recues().size(), 1u);
  EXPECT_EQ(service.recues()[0].chemin, "/api/v1/auth/enterprises/e1/profile");
}

TEST_F(TransportTest, une_reponse_illisible_ou_absente_rend_le_service_injoignable) {
  // A 200 is not enough: a page that is not JSON is treated as if the service had not been
  // reached, unlike an error status, which gives a refusal.
  service.repondre(200, "<html>portail captif</html>", "text/html");
  auto illisible = client.appeler("roles", std::nullopt, {{"space_id", "e1"}});
  ASSERT_FALSE(illisible.ok());
  EXPECT_EQ(illisible.erreur().code, "unavailable");
  EXPECT_EQ(illisible.erreur().message, services::INJOIGNABLE);

  // A port nobody listens on any more.
  Bases fermees;
  { fermees = ServiceFactice().bases(); }
  // The server behind `fermees` was a temporary, stopped and destroyed at the end of its
  // statement, so only the address of a closed port remains.
  ClientEspaces sans_service{std::make_shared<TransportHTTP>(), session, fermees};
  auto absent = sans_service.appeler("espaces");
  ASSERT_FALSE(absent.ok());
  EXPECT_EQ(absent.erreur().code, "unavailable");
  EXPECT_EQ(absent.erreur().message, services::INJOIGNABLE);
  // One line for the unreadable answer and one for the closed port.
  EXPECT_EQ(journal.combien_contiennent("service injoignable : "), 2u);
}

TEST_F(TransportTest, un_service_muet_rend_la_main_au_bout_du_delai) {
  // Held before the call, so the request is received but gets no answer while the client waits.
  service.retenir();
  // The three delays are cut to 300 ms so that the test need not sit through the default ones.
  ClientEspaces presse{std::make_shared<TransportHTTP>(DelaisHTTP{300ms, 300ms, 300ms}), session, service.bases()};
  const auto debut = std::chrono::steady_clock::now();
  auto r = presse.appeler("espaces");
  const auto duree = std::chrono::steady_clock::now() - debut;
  // Released before the checks, since a failed ASSERT leaves the function at once.
  service.liberer();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur().code, "unavailable");
  EXPECT_EQ(r.erreur().message, services::INJOIGNABLE);
  // A wide bound: it tells a call that gave up from one that hangs, and does not measure the 300
  // ms.
  EXPECT_LT(duree, tests::DELAI_DE_BLOCAGE);
  EXPECT_EQ(journal.combien_contiennent("service injoignable : "), 1u);
}

// The session's error comes back with its own code and message and is not turned into
// `unavailable`, so the caller can tell a signed-out account from a service that is down.
TEST_F(TransportTest, sans_jeton_aucune_requete_ne_part) {
  session->deconnecte = true;
  auto r = client.appeler("espaces");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.erreur().code, ERREUR_LLM);
  EXPECT_EQ(r.erreur().message, "hub : non connecté");

  auto contexte = client.changer_de_contexte(std::string("e1"));
  ASSERT_FALSE(contexte.ok());
  EXPECT_EQ(contexte.erreur().code, ERREUR_LLM);
  EXPECT_EQ(contexte.erreur().message, "changement d'espace refusé (HTTP 403)");
  EXPECT_TRUE(service.recues().empty());

  session->deconnecte = false;
  auto jeton = client.changer_de_contexte(std::nullopt);
  ASSERT_TRUE(jeton.ok());
  EXPECT_EQ(*jeton, "jeton-de-personnel");
  EXPECT_EQ(session->contextes(), (std::vector<std::optional<std::string>>{"e1", std::nullopt}));
}

// ---- presigned transfers -----------------------------------------------------

class TransfertTest : public TransportTest {
 protected:
  // Sources and destinations both live in this folder, so listing it shows what a transfer left
  // behind.
  tests::DossierTemporaire dossier;
};

TEST_F(TransfertTest, un_telechargement_passe_par_morceaux_dans_le_fichier_et_s_empreinte) {
  // 3,145,745 bytes: 48 pieces of 64 KiB and a last one of 17 bytes, so the end does not fall on
  // the edge of a piece.
  const std::string octets = octets_d_essai(3 * 1024 * 1024 + 17);
  service.repondre([&octets](const httplib::Request&, httplib::Response& r) {
    // Sent in chunks, the answer announces no length. httplib calls back with the number of bytes
    // already sent, and `done` marks the end once the offset reaches the size.
    r.set_chunked_content_provider("application/octet-stream", [&octets](std::size_t offset, httplib::DataSink& sink) {
      if (offset >= octets.size()) {
        sink.done();
        return true;
      }
      return sink.write(octets.data() + offset, std::min<std::size_t>(64 * 1024, octets.size() - offset));
    });
  });
  // An older file with other content is already there, so the download has to replace it and not
  // add to it.
  tests::ecrire_fichier(dossier / "devis.pdf", "ancienne version");
  auto t = client.telecharger(service.adresse() + "/objets/devis.pdf?X-Amz-Signature=secret", dossier / "devis.pdf");
  ASSERT_TRUE(t.ok()) << t.erreur().message;
  EXPECT_EQ(t->sha256, commun::sha256_hex(octets));
  EXPECT_EQ(t->taille, octets.size());
  EXPECT_TRUE(tests::lire_fichier(dossier / "devis.pdf") == octets);
  // The destination is alone in the folder: no temporary file survives a successful download.
  EXPECT_EQ(contenu(dossier.chemin()), std::set<fs::path>{"devis.pdf"});

  const auto r = service.recues();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].methode, "GET");
  EXPECT_FALSE(r[0].a("Authorization")) << "l'adresse porte sa propre autorisation";
}

TEST_F(TransfertTest, un_telechargement_qui_echoue_ne_laisse_aucun_fichier) {
  // The store's error page must not end up in the destination, nor its text in the message.
  service.repondre(404, "<Error><Code>NoSuchKey</Code></Error>", "application/xml");
  auto refuse = client.telecharger(service.adresse() + "/objets/a.pdf?X-Amz-Signature=secret", dossier / "a.pdf");
  ASSERT_FALSE(refuse.ok());
  EXPECT_EQ(refuse.erreur().code, "unavailable");
  EXPECT_EQ(refuse.erreur().message, services::INJOIGNABLE);

  // Cut halfway through the bytes it announced.
  service.repondre([](const httplib::Request&, httplib::Response& r) {
    // The answer announces 1,048,576 bytes, sends 524,288 and then returns false, which makes
    // httplib drop the connection. The status was already a success, so only the missing half
    // reveals the failure.
    r.set_content_provider(1 << 20, "application/octet-stream", [](std::size_t, std::size_t, httplib::DataSink& sink) {
      const std::string moitie(1 << 19, 'x');
      sink.write(moitie.data(), moitie.size());
      return false;
    });
  });
  auto coupe = client.telecharger(service.adresse() + "/objets/b.pdf", dossier / "b.pdf");
  ASSERT_FALSE(coupe.ok());
  EXPECT_EQ(coupe.erreur().message, services::INJOIGNABLE);

  // Neither the refused download nor the one cut halfway leaves anything, not even a partial file
  // under another name.
  EXPECT_TRUE(contenu(dossier.chemin()).empty());

  // A destination already there is replaced only by a complete download.
  tests::ecrire_fichier(dossier / "c.pdf", "version gardée");
  service.repondre(500, "");
  ASSERT_FALSE(client.telecharger(service.adresse() + "/objets/c.pdf", dossier / "c.pdf").ok());
  EXPECT_EQ(tests::lire_fichier(dossier / "c.pdf"), "version gardée");
  EXPECT_EQ(contenu(dossier.chemin()), std::set<fs::path>{"c.pdf"});

  // Three failures so far: the 404, the cut transfer and the 500.
  EXPECT_EQ(journal.combien_contiennent("téléchargement impossible : "), 3u);
  EXPECT_EQ(journal.combien_contiennent("téléchargement impossible : HTTP 404"), 1u);
  // The signature in the query gives access to the object, so the journal must not repeat the
  // address in full.
  EXPECT_EQ(journal.combien_contiennent("secret"), 0u);
}

TEST_F(TransfertTest, un_depot_envoie_le_fichier_intact_avec_son_type) {
  // 716,803 bytes, an odd size that is no multiple of a usual buffer, so a dropped tail would
  // show.
  const std::string octets = octets_d_essai(700 * 1024 + 3);
  tests::ecrire_fichier(dossier / "plan.dwg", octets);
  service.repondre(200, "");
  auto ok = client.deposer(service.adresse() + "/objets/plan.dwg?X-Amz-Signature=secret", dossier / "plan.dwg",
                           "application/acad");
  ASSERT_TRUE(ok.ok()) << ok.erreur().message;
  const auto r = service.recues();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].methode, "PUT");
  EXPECT_EQ(r[0].entete("Content-Type"), "application/acad");
  EXPECT_FALSE(r[0].a("Authorization"));
  EXPECT_EQ(r[0].corps.size(), octets.size());
  EXPECT_TRUE(r[0].corps == octets);

  // A 403 from the store gives `unavailable`, whereas `appeler` turns a 403 into `forbidden`: an
  // expired or wrong signature says nothing about the user's role.
  service.repondre(403, "<Error><Code>SignatureDoesNotMatch</Code></Error>", "application/xml");
  auto refuse = client.deposer(service.adresse() + "/objets/plan.dwg?X-Amz-Signature=secret", dossier / "plan.dwg",
                               "application/acad");
  ASSERT_FALSE(refuse.ok());
  EXPECT_EQ(refuse.erreur().code, "unavailable");
  EXPECT_EQ(refuse.erreur().message, services::INJOIGNABLE);

  auto absent = client.deposer(service.adresse() + "/objets/x", dossier / "absent.bin", "application/octet-stream");
  ASSERT_FALSE(absent.ok());
  EXPECT_EQ(absent.erreur().message, services::INJOIGNABLE);
  // The two requests are the accepted deposit and the refused one; the missing file was noticed
  // before anything was sent.
  EXPECT_EQ(service.recues().size(), 2u) << "un fichier illisible n'envoie rien";
  // The 403 and the missing file each leave a line.
  EXPECT_EQ(journal.combien_contiennent("dépôt impossible : "), 2u);
  EXPECT_EQ(journal.combien_contiennent("secret"), 0u);
}

TEST_F(TransfertTest, une_adresse_presignee_hors_https_est_refusee_sans_requete) {
  // Keeps the port that follows the last colon, so that the ftp address below names the same host
  // and port as the running service and differs by its scheme.
  const std::string hote = "127.0.0.1:" + service.adresse().substr(service.adresse().rfind(':') + 1);
  // The bench's store is http: http is admitted, nothing else but https.
  EXPECT_TRUE(client.adresse_presignee_admise("https://stockage.exemple/objet?sig=1"));
  EXPECT_TRUE(client.adresse_presignee_admise(service.adresse() + "/objet"));
  // Two schemes that are not admitted, a text that is no address, and an https address without a
  // host. Each is tried in both directions, download and deposit.
  for (const std::string& adresse : std::vector<std::string>{"file:///etc/passwd", "ftp://" + hote + "/objet?sig=secret",
                                                             "pas une adresse", "https://"}) {
    EXPECT_FALSE(client.adresse_presignee_admise(adresse)) << adresse;
    auto t = client.telecharger(adresse, dossier / "x");
    ASSERT_FALSE(t.ok()) << adresse;
    EXPECT_EQ(t.erreur().code, "unavailable");
    EXPECT_EQ(t.erreur().message, services::INJOIGNABLE);
    tests::ecrire_fichier(dossier / "envoi", "abc");
    auto d = client.deposer(adresse, dossier / "envoi", "text/plain");
    ASSERT_FALSE(d.ok()) << adresse;
    EXPECT_EQ(d.erreur().message, services::INJOIGNABLE);
  }

  // A store reached over https admits no http address.
  ClientEspaces sur{std::make_shared<TransportHTTP>(), session,
                    {"https://auth.exemple/api/v1/auth", "https://store.exemple/api/v1"}};
  EXPECT_FALSE(sur.adresse_presignee_admise(service.adresse() + "/objet"));
  auto t = sur.telecharger(service.adresse() + "/objet?X-Amz-Signature=secret", dossier / "y");
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.erreur().message, services::INJOIGNABLE);

  EXPECT_TRUE(service.recues().empty());
  // `envoi` was written by the test itself as the source of the deposits; the refused downloads
  // created neither x nor y.
  EXPECT_EQ(contenu(dossier.chemin()), std::set<fs::path>{"envoi"});
  // Four addresses refused twice each, once for the download and once for the deposit, plus the
  // one refused by `sur`: 4 × 2 + 1 = 9. Asking `adresse_presignee_admise` directly adds no line.
  EXPECT_EQ(journal.combien_contiennent("adresse refusée"), 9u);
  EXPECT_EQ(journal.combien_contiennent("secret"), 0u);
}

}  // namespace
}  // namespace orvalin::identity
