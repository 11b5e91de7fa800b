// The stand-ins of the workspace services speak what the runtime's client
// reads: the token of a workspace carries the membership as the gestures left
// it, and a presigned deposit comes back byte for byte through the store.

#include <gtest/gtest.h>


#include "identity/identity.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/service_auth_factice.hpp"
#include "support/store_factice.hpp"
#include "support/trousseau_memoire.hpp"

namespace orvalin::identity {
namespace {

using commun::Json;

constexpr const char* ALICE = "alice@exemple.fr";

// Each test gets its own pair of services. An account signs in through `poste`, and the token
// holder and client it returns then act for that account alone, so a test can hold two accounts
// side by side and watch a gesture of one change what the other reads.
class ServicesFacticesTest : public ::testing::Test {
 protected:
  // A workstation signed in as this account: its token holder and its client.
  struct Poste {
    std::shared_ptr<JetonsHub> jetons;
    ClientEspaces client;
  };
  // The refresh secret goes into the in-memory keychain before the holder is built on it, so the
  // holder starts with a session opened for this email. No token is asked for here.
  Poste poste(const std::string& email) {
    auto trousseau = std::make_shared<tests::TrousseauMemoire>();
    trousseau->poser(COMPTE_RAFRAICHISSEMENT, auth.ouvrir_une_session(email));
    auto jetons = std::make_shared<JetonsHub>(tests::TrousseauMemoire::fabrique(trousseau), auth.base(),
                                              [] { return tests::secondes_maintenant(); });
    // The holder is shared between the `Poste` and its client: what a test does to `jetons`, such
    // as `oublier`, also changes the token the client will send next.
    return Poste{jetons, ClientEspaces(std::make_shared<TransportHTTP>(), jetons, Bases{auth.base(), store.base()})};
  }

  // `store` is built from `auth`, so `auth` has to be declared first; it is then also destroyed
  // last.
  tests::ServiceAuthFactice auth;
  tests::StoreFactice store{auth};
};

TEST_F(ServicesFacticesTest, le_jeton_de_l_espace_porte_l_adhesion_telle_que_les_gestes_la_laissent) {
  // Partial library rights open the single folder f1, which gives the test a right that is granted
  // and one, `manage_members`, that is not.
  const Json partielle = {{"library", "partial"}, {"library_folders", {"f1"}}, {"use_agents", {"a1"}}};
  // Alice and the owner each get their own membership of the same e1. The last field marks a
  // membership as removed, as e3 below is.
  auth.ajouter_espace(ALICE, {"e1", "Chantiers", "#10B981", "member", partielle, false});
  auth.ajouter_espace("patron@exemple.fr", {"e1", "Chantiers", "#10B981", "owner", std::nullopt, false});
  auth.ajouter_espace(ALICE, {"e2", "Atelier", "#2563EB", "admin", std::nullopt, false});
  auth.ajouter_espace(ALICE, {"e3", "Ancien", "#2563EB", "member", std::nullopt, true});
  Poste alice = poste(ALICE);

  auto jeton = alice.client.changer_de_contexte(std::string("e1"));
  ASSERT_TRUE(jeton.ok()) << jeton.erreur().message;
  const EspaceActif e1 = espace_du_jeton(*jeton);
  EXPECT_EQ(e1.id, "e1");
  EXPECT_EQ(e1.kind, "team");
  EXPECT_EQ(e1.name, "Chantiers");
  EXPECT_EQ(e1.color, "#10B981");
  EXPECT_EQ(e1.role, "member");
  // The rights read from the token must equal those built straight from the JSON given to the
  // service, so nothing is lost on the way through the token.
  EXPECT_EQ(e1.droits, Droits::depuis(partielle));
  EXPECT_TRUE(e1.droits.dossier_lisible("f1", {}));
  EXPECT_FALSE(e1.droits.manage_members);

  // A member's gesture the service refuses on its side is a refusal the client reads.
  auto refus = alice.client.appeler("modifier_membre", Json{{"role", "guest"}},
                                    {{"space_id", "e1"}, {"user_id", "u-patron@exemple.fr"}});
  ASSERT_FALSE(refus.ok());
  EXPECT_EQ(refus.erreur().code, "forbidden");

  // The owner changes Alice's role: her next token says so.
  Poste patron = poste("patron@exemple.fr");
  ASSERT_TRUE(patron.client.changer_de_contexte(std::string("e1")).ok());
  auto change = patron.client.appeler("modifier_membre", Json{{"role", "guest"}},
                                      {{"space_id", "e1"}, {"user_id", "u-alice@exemple.fr"}});
  ASSERT_TRUE(change.ok()) << change.erreur().message;
  // The role is written in the token, so the one issued before the change would go on saying
  // member. Dropping it makes `acces` fetch another, and the holder stays in e1.
  alice.jetons->oublier();
  auto rafraichi = alice.jetons->acces();
  ASSERT_TRUE(rafraichi.ok());
  EXPECT_EQ(espace_du_jeton(*rafraichi).role, "guest");
  const auto membres = alice.client.appeler("membres", std::nullopt, {{"space_id", "e1"}});
  ASSERT_TRUE(membres.ok());
  // Two members: Alice, now a guest, and the owner.
  EXPECT_EQ(membres->at("members").size(), 2u);

  // A membership without `perms` opens everything; a removed one is not entered.
  auto e2 = alice.client.changer_de_contexte(std::string("e2"));
  ASSERT_TRUE(e2.ok());
  EXPECT_EQ(espace_du_jeton(*e2).droits, Droits{});
  EXPECT_EQ(espace_du_jeton(*e2).role, "admin");
  EXPECT_FALSE(alice.client.changer_de_contexte(std::string("e3")).ok());

  // The workspaces listed are those the account belongs to, the personal one first.
  auto liste = alice.client.appeler("espaces");
  ASSERT_TRUE(liste.ok());
  std::vector<std::string> ids;
  // An entry is named by `enterprise_id` when it has one, otherwise by `id`. The removed e3 must
  // not appear, and the order counts since vectors are compared.
  for (const auto& m : liste->at("memberships")) ids.push_back(m.value("enterprise_id", m.value("id", "")));
  EXPECT_EQ(ids, (std::vector<std::string>{"personnel", "e1", "e2"}));
}

// A deposit takes three steps in this order: announce the document to get its id and address, send
// the bytes to that address, then close the deposit under the same id.
TEST_F(ServicesFacticesTest, un_depot_presigne_revient_octet_pour_octet) {
  auth.ajouter_espace(ALICE, {"e1", "Chantiers", "#10B981", "member", std::nullopt, false});
  const std::string dossier = store.ajouter_dossier("e1", {{"name", "Plans"}});
  Poste alice = poste(ALICE);
  ASSERT_TRUE(alice.client.changer_de_contexte(std::string("e1")).ok());

  tests::DossierTemporaire tmp;
  std::string octets;
  // 251 is prime, so the pattern runs through the values 0 to 250 before repeating: i = 8 gives
  // 248, i = 9 gives 279 % 251 = 28. A block shifted by anything but a multiple of 251 would show.
  for (int i = 0; i < 300'000; ++i) octets.push_back(static_cast<char>(i * 31 % 251));
  const auto source = tmp / "plan.pdf";
  tests::ecrire_fichier(source, octets);

  auto depot = alice.client.appeler("deposer_document",
                                    Json{{"folder_id", dossier},
                                         {"name", "plan.pdf"},
                                         {"size", octets.size()},
                                         {"sha256", commun::sha256_hex(octets)},
                                         {"mime", "application/pdf"}},
                                    {{"space_id", "e1"}});
  ASSERT_TRUE(depot.ok()) << depot.erreur().message;
  const std::string id = depot->at("document").at("id");
  // The address goes to `deposer` as it was received, and the type repeats the one announced as
  // `mime`.
  ASSERT_TRUE(alice.client.deposer(depot->at("upload").at("url"), source, "application/pdf").ok());
  ASSERT_TRUE(alice.client.appeler("terminer_depot", Json::object(), {{"space_id", "e1"}, {"document_id", id}}).ok());
  const auto recu = store.octets_deposes("e1", id);
  ASSERT_TRUE(recu);
  EXPECT_EQ(recu->type, "application/pdf");
  // Comparing inside EXPECT_TRUE keeps a failure from printing 300,000 raw bytes.
  EXPECT_TRUE(recu->octets == octets);

  // Listed with its digest, and fetched back through a presigned GET.
  const std::string gros = store.ajouter_document_genere("e1", {{"name", "scan.tif"}}, 3'000'000);
  auto bibliotheque = alice.client.appeler("bibliotheque", std::nullopt, {{"space_id", "e1"}});
  ASSERT_TRUE(bibliotheque.ok());
  std::map<std::string, Json> listes;
  // Indexed by id, so that the loop below can find the digest listed for the file it has just
  // fetched.
  for (const auto& d : bibliotheque->at("documents")) listes[d.at("id")] = d;
  ASSERT_EQ(listes.size(), 2u);
  // The explicit `std::size_t` gives both pairs the same type, without which the braced list would
  // not compile.
  for (const auto& [doc, taille] : {std::pair{id, octets.size()}, std::pair{gros, std::size_t{3'000'000}}}) {
    SCOPED_TRACE(doc);
    auto adresse = alice.client.appeler("telecharger_document", std::nullopt, {{"space_id", "e1"}, {"document_id", doc}});
    ASSERT_TRUE(adresse.ok()) << adresse.erreur().message;
    auto transfert = alice.client.telecharger(adresse->at("url"), tmp / doc);
    ASSERT_TRUE(transfert.ok()) << transfert.erreur().message;
    EXPECT_EQ(transfert->taille, taille);
    // The digest returned by the transfer is checked against the one the library listed, which
    // also covers the generated document, whose bytes the test never holds.
    EXPECT_EQ(transfert->sha256, listes[doc].at("sha256"));
  }
  EXPECT_TRUE(tests::lire_fichier(tmp / id) == octets);
  // One download for each turn of the loop.
  EXPECT_EQ(store.telechargements(), 2);
  // The presigned addresses carry their own authorisation: the token never goes there.
  for (const auto& q : store.requetes()) {
    // Searching backwards from position 0 can only match at the very start, so this tests for a
    // prefix.
    if (q.chemin.rfind("/presigned/", 0) == 0) {
      EXPECT_FALSE(q.entetes.count("Authorization")) << q.chemin;
    }
  }
}

}  // namespace
}  // namespace orvalin::identity
