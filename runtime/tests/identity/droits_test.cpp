/*
 * Checks how a permissions JSON becomes a Droits value, and how the payload of a signed token
 * becomes an EspaceActif. Tables feed many shapes of input to Droits::depuis and espace_du_jeton
 * and compare each result with a full expected value; the other tests question the resulting
 * object about agents, folders, sections and its public JSON. Two baselines serve throughout: a
 * default-constructed Droits is open, while etroits() is what parsing must give when it finds
 * nothing usable. The tests share no state.
 */
#include <gtest/gtest.h>

#include "identity/identity.hpp"

namespace orvalin::identity {
namespace {

using commun::Json;
using Liste = std::vector<std::string>;

// A signed token as the services issue it; its signature is never read here.
std::string jeton(const Json& claims) {
  // Only the middle segment follows the claims; header and signature stay constant, so two test
  // tokens differ by their payload alone.
  return base64url(R"({"alg":"HS256","typ":"JWT"})") + "." + base64url(claims.dump()) + ".c2lnbmF0dXJl";
}

// Starts from the open defaults and closes rights one by one, leaving billing, credit_cap_cents
// and library_folders as the defaults have them: "own", no cap, no folder. A right added to Droits
// with an open default has to be closed here too, or the rows below would expect it open.
Droits etroits() {
  Droits d;
  d.manage_members = d.manage_roles = d.manage_billing = d.manage_agents = d.manage_library = false;
  d.use_agents = Liste{};
  d.library = "none";
  d.publish = false;
  return d;
}

TEST(Droits, depuis_donne_la_valeur_la_plus_etroite_a_toute_cle_absente_ou_illisible) {
  struct Cas {
    const char* nom;
    Json perms;
    Droits attendus;
  };
  // The matching row gives the folders as "f1" and the number 12: a numeric id is kept, as the
  // text "12".
  Droits partiels = etroits();
  partiels.library = "partial";
  partiels.library_folders = {"f1", "12"};
  // The defaults already open the rest, so only the values that differ from them are set. The
  // folder "x" is kept even though library is "full".
  Droits tous_ouverts{};
  tous_ouverts.billing = "space";
  tous_ouverts.credit_cap_cents = 5000;
  tous_ouverts.library_folders = {"x"};
  Droits agents_listes = etroits();
  agents_listes.use_agents = Liste{"a1", "a2"};

  // Each row breaks the input in its own way. Types are strict: "true", 1, null and an object all
  // leave a flag false, and a cap of 12.5 or "5000" leaves no cap. Words must match exactly, so
  // "FULL" gives "none".
  const std::vector<Cas> cas = {
      {"objet vide", Json::object(), etroits()},
      {"perms null", Json(nullptr), etroits()},
      {"perms texte", Json("full"), etroits()},
      {"perms liste", Json::array({"manage_members"}), etroits()},
      {"drapeaux vrais seulement pour true",
       {{"manage_members", "true"}, {"manage_roles", 1}, {"publish", nullptr}, {"manage_library", Json::object()}},
       etroits()},
      {"use_agents ni * ni liste", {{"use_agents", "a1"}}, etroits()},
      {"use_agents objet", {{"use_agents", {{"a1", true}}}}, etroits()},
      {"library inconnue", {{"library", "FULL"}}, etroits()},
      {"billing inconnu, plafond décimal", {{"billing", "company"}, {"credit_cap_cents", 12.5}}, etroits()},
      {"plafond texte", {{"credit_cap_cents", "5000"}}, etroits()},
      {"partiel avec dossiers", {{"library", "partial"}, {"library_folders", {"f1", 12}}}, partiels},
      {"dossiers hors liste", {{"library", "partial"}, {"library_folders", "f1"}},
       [] {
         // An unreadable folder list empties the list only; library stays "partial", because each
         // key is read on its own.
         Droits d = etroits();
         d.library = "partial";
         return d;
       }()},
      {"agents listés", {{"use_agents", {"a1", "a2"}}}, agents_listes},
      {"tout ouvert",
       {{"manage_members", true},
        {"manage_roles", true},
        {"manage_billing", true},
        {"manage_agents", true},
        {"manage_library", true},
        {"use_agents", "*"},
        {"library", "full"},
        {"library_folders", {"x"}},
        {"publish", true},
        {"billing", "space"},
        {"credit_cap_cents", 5000}},
       tous_ouverts},
  };
  for (const auto& c : cas) EXPECT_EQ(Droits::depuis(c.perms), c.attendus) << c.nom;
}

// The argument holds the ids an agent may be listed under, and one match is enough: {"membre-7",
// "a1"} passes through "a1" although "membre-7" is not listed.
TEST(Droits, agent_autorise_par_l_id_du_membre_ou_de_sa_fiche) {
  const Droits tous{};
  EXPECT_TRUE(tous.agent_autorise({"n_importe"}));
  // The "*" default needs no id to match, so even an empty list passes; with a named list the same
  // call is refused.
  EXPECT_TRUE(tous.agent_autorise({}));

  const Droits d = Droits::depuis({{"use_agents", {"a1"}}});
  EXPECT_TRUE(d.agent_autorise({"membre-7", "a1"})) << "la fiche du membre est listée";
  EXPECT_TRUE(d.agent_autorise({"a1"}));
  EXPECT_FALSE(d.agent_autorise({"membre-7", "a2"}));
  EXPECT_FALSE(d.agent_autorise({}));
  EXPECT_FALSE(Droits::depuis(Json::object()).agent_autorise({"a1"}));
}

// The second argument lists the folders shared with the caller. Shares only add to what the role
// opens: "full" needs none, "partial" looks in library_folders first, and "none" leaves the shares
// alone to decide.
TEST(Droits, dossier_lisible_par_le_role_puis_par_les_partages) {
  const Droits complet{};
  EXPECT_TRUE(complet.dossier_lisible("f9", {}));

  const Droits partiel = Droits::depuis({{"library", "partial"}, {"library_folders", {"f1"}}});
  EXPECT_TRUE(partiel.dossier_lisible("f1", {}));
  EXPECT_FALSE(partiel.dossier_lisible("f2", {}));
  EXPECT_TRUE(partiel.dossier_lisible("f2", {"f2"})) << "un partage ouvre au-delà du rôle";

  const Droits aucun = Droits::depuis({{"library", "none"}, {"library_folders", {"f1"}}});
  EXPECT_FALSE(aucun.dossier_lisible("f1", {})) << "les dossiers ne comptent qu'en accès partiel";
  EXPECT_TRUE(aucun.dossier_lisible("f1", {"f0", "f1"}));
}

// One right can open several sections that are not neighbours: manage_members gives both members
// and invitations, with roles between them in the full list. A personal space shows none, even
// with all rights open.
TEST(Droits, sections_suivent_les_droits_dans_l_ordre_et_seulement_en_equipe) {
  const Droits tous{};
  EXPECT_EQ(tous.sections("personal"), Liste{});
  EXPECT_EQ(tous.sections("team"), (Liste{"members", "roles", "invitations", "credits"}));
  EXPECT_EQ(Droits::depuis({{"manage_billing", true}}).sections("team"), Liste{"credits"});
  EXPECT_EQ(Droits::depuis({{"manage_members", true}}).sections("team"), (Liste{"members", "invitations"}));
  EXPECT_EQ(Droits::depuis(Json::object()).sections("team"), Liste{});
}

// The comparison covers the whole object, so a key added, dropped or renamed fails here. A missing
// cap is written as null instead of being left out.
TEST(Droits, forme_publique_nomme_les_onze_droits) {
  EXPECT_EQ(Droits{}.forme_publique(), (Json{{"manage_members", true},
                                             {"manage_roles", true},
                                             {"manage_billing", true},
                                             {"manage_agents", true},
                                             {"manage_library", true},
                                             {"use_agents", "*"},
                                             {"library", "full"},
                                             {"library_folders", Json::array()},
                                             {"publish", true},
                                             {"billing", "own"},
                                             {"credit_cap_cents", nullptr}}));
  const Json partiel = Droits::depuis({{"use_agents", {"a1"}},
                                       {"library", "partial"},
                                       {"library_folders", {"f1"}},
                                       {"credit_cap_cents", 2500}})
                           .forme_publique();
  EXPECT_EQ(partiel.size(), 11u);
  // use_agents has two public shapes, the text "*" or an array; a role without agents gives an
  // empty array, not null.
  EXPECT_EQ(partiel.at("use_agents"), Json({"a1"}));
  EXPECT_EQ(partiel.at("library_folders"), Json({"f1"}));
  EXPECT_EQ(partiel.at("credit_cap_cents"), 2500);
  EXPECT_EQ(Droits::depuis(Json::object()).forme_publique().at("use_agents"), Json::array());
}

TEST(EspaceDuJeton, lit_l_espace_le_role_et_les_droits) {
  Droits partiels = etroits();
  partiels.library = "partial";
  partiels.library_folders = {"f1"};
  struct Cas {
    const char* nom;
    std::string jeton;
    EspaceActif attendu;
  };
  // Missing perms and null perms differ: without the key the rights stay open, while null goes
  // through parsing and gives the narrowest ones. A kind other than "team" becomes "personal". The
  // role falls back to "member" in a team and "owner" in a personal space, also when space_role is
  // not text, as with 3.
  const std::vector<Cas> cas = {
      {"jeton illisible", "pas-un-jeton", MON_ESPACE},
      {"charge non JSON", "a." + base64url("{pas du json") + ".b", MON_ESPACE},
      {"sans space", jeton({{"sub", "u1"}, {"perms", Json::object()}}), MON_ESPACE},
      {"space non objet", jeton({{"space", "e1"}, {"space_role", "admin"}}), MON_ESPACE},
      {"équipe sans perms", jeton({{"space", {{"id", "e1"}, {"kind", "team"}, {"name", "Dupont BTP"}}}}),
       EspaceActif{"e1", "team", "Dupont BTP", "#6B7280", "member", Droits{}}},
      {"équipe avec perms",
       jeton({{"space", {{"id", "e1"}, {"kind", "team"}, {"color", "#112233"}}},
              {"space_role", "comptable"},
              {"perms", {{"library", "partial"}, {"library_folders", {"f1"}}}}}),
       EspaceActif{"e1", "team", "Espace", "#112233", "comptable", partiels}},
      {"perms null", jeton({{"space", {{"id", "e1"}, {"kind", "team"}}}, {"perms", nullptr}}),
       EspaceActif{"e1", "team", "Espace", "#6B7280", "member", etroits()}},
      {"personnel par défaut", jeton({{"space", {{"kind", "perso"}}}}), MON_ESPACE},
      {"personnel nommé", jeton({{"space", {{"id", "p-9"}, {"name", "Chez moi"}}}, {"space_role", 3}}),
       EspaceActif{"p-9", "personal", "Chez moi", "#6B7280", "owner", Droits{}}},
  };
  for (const auto& c : cas) EXPECT_EQ(espace_du_jeton(c.jeton), c.attendu) << c.nom;
}

TEST(EspaceDuJeton, dossier_et_forme_publique) {
  const auto equipe = espace_du_jeton(jeton({{"space", {{"id", "e1"}, {"kind", "team"}, {"name", "Dupont"}}}}));
  EXPECT_EQ(equipe.dossier(), "e1");
  // The public form has five keys and leaves the rights out.
  EXPECT_EQ(equipe.forme_publique(),
            (Json{{"id", "e1"}, {"kind", "team"}, {"name", "Dupont"}, {"color", "#6B7280"}, {"role", "member"}}));
  // A personal workspace keeps its folder whatever id the token gives it.
  EXPECT_EQ(espace_du_jeton(jeton({{"space", {{"id", "p-9"}}}})).dossier(), "personnel");
  EXPECT_EQ(MON_ESPACE.forme_publique(), (Json{{"id", "personnel"},
                                               {"kind", "personal"},
                                               {"name", "Mon espace"},
                                               {"color", "#6B7280"},
                                               {"role", "owner"}}));
}

}  // namespace
}  // namespace orvalin::identity
