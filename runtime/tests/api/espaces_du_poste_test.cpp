// The workstation's workspaces over an in-process workspace service: the
// active workspace read from the token, the lists, switching, the
// administration gestures held against the rights before any request, and
// the shared files answered at once while their synchronisation runs apart.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "api/api.hpp"
#include "identity/identity.hpp"
#include "spaces/spaces.hpp"
#include "support/attente.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/refus_de_commande.hpp"

namespace orvalin {
namespace {

namespace fs = std::filesystem;
using api::Champs;
using api::CodeErreur;
using soutien::refus_de;

// The two bases differ so that the transport below can tell from an address which service is
// called, and cut it down to a short key.
const std::string BASE_AUTH = "https://compte.test/api/v1/auth";
const std::string BASE_STORE = "https://store.test/api/v1";

// Builds three parts joined by dots, in the shape of a JWT, with the claims encoded in the middle
// one. The first and last parts are the same for each token, so only the claims distinguish them.
std::string jeton_de(const Champs& revendications) {
  return identity::base64url(R"({"alg":"none"})") + "." + identity::base64url(revendications.dump()) + ".sig";
}

// Nearly full rights: manage_roles stays false, so even the default administrator of these tests
// is refused when creating a role.
Champs perms_admin() {
  return Champs{{"manage_members", true}, {"manage_roles", false}, {"manage_billing", true},
                {"manage_agents", true},  {"manage_library", true}, {"use_agents", "*"},
                {"library", "full"},      {"library_folders", Champs::array()},
                {"publish", true},        {"billing", "space"},    {"credit_cap_cents", nullptr}};
}

// Tokens as the service issues them: a workspace change re-issues the token
// with that workspace's claims; `en_panne` stands for a refresh refused off line.
class JetonsDEssai final : public identity::SessionDeJetons {
 public:
  bool disponible() override { return true; }
  void oublier() override {}
  commun::Resultat<std::string> acces() override {
    std::lock_guard garde(verrou);
    if (en_panne) return commun::Erreur::de(identity::ERREUR_LLM, "hors ligne");
    return jeton;
  }
  // The requested context is recorded before the lookup, so refused switches are counted too. No
  // id means the personal workspace, whose token has no space claim. For an id absent from the
  // map, the error leaves the previous token in place.
  commun::Resultat<std::string> changer_de_contexte(const std::optional<std::string>& espace) override {
    std::lock_guard garde(verrou);
    contextes.push_back(espace);
    if (!espace) {
      jeton = jeton_de(Champs{{"email", "a@b.fr"}});
    } else {
      const auto it = espaces.find(*espace);
      if (it == espaces.end()) return commun::Erreur::de(identity::ERREUR_LLM, "refusé");
      jeton = jeton_de(it->second);
    }
    return jeton;
  }
  std::mutex verrou;
  std::string jeton = jeton_de(Champs{{"email", "a@b.fr"}});
  bool en_panne = false;
  std::map<std::string, Champs> espaces;  // id → claims of its token
  std::vector<std::optional<std::string>> contextes;
};

struct Requete {
  std::string methode;
  std::string chemin;
  // Empty when the request was sent without a body, which differs from a body holding JSON null.
  std::optional<Champs> corps;
};

// The workspace service, answering by method and path after the base.
class TransportDEssai final : public identity::Transport {
 public:
  // Records the request before looking for its answer, so a request that gets a refusal still
  // counts in the tests that expect none. A key with no prepared answer gives not_found, which
  // makes an unforeseen call visible as a refusal.
  identity::ResultatService<Champs> json(std::string_view methode, const std::string& adresse,
                                         const std::optional<Champs>& corps, const std::string&) override {
    std::lock_guard garde(verrou);
    // An authentication address keeps only its path, such as "/me/memberships"; any other is taken
    // as a store address and gets a prefix, as in "store:/store/spaces/e1/library". With the
    // method in front, this is the key given to repondre.
    std::string chemin = adresse.rfind(BASE_AUTH, 0) == 0 ? adresse.substr(BASE_AUTH.size())
                                                          : "store:" + adresse.substr(BASE_STORE.size());
    requetes.push_back(Requete{std::string(methode), chemin, corps});
    const auto it = reponses.find(std::string(methode) + " " + chemin);
    if (it == reponses.end()) return identity::ErreurService{"not_found", "Introuvable"};
    return it->second;
  }
  identity::ResultatService<identity::Transfert> octets(const std::string& adresse, const fs::path& fichier) override {
    {
      // The lock covers only the record. Holding it while waiting at the gate below would block
      // the test thread as soon as it prepared an answer or read the requests.
      std::lock_guard garde(verrou);
      telechargements.push_back(adresse);
    }
    if (porte_des_telechargements) porte_des_telechargements->attendre();
    // The content derives from the address, so each address gives different bytes, and the digest
    // and size returned match what is written.
    const std::string octets = "contenu de " + adresse;
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before its digest is returned.
    std::ofstream(fichier, std::ios::binary) << octets;
    return identity::Transfert{commun::sha256_hex(octets), octets.size()};
  }
  identity::ResultatService<void> deposer(const std::string&, const fs::path&, const std::string&) override {
    return {};
  }
  // Returns a copy made under the lock, so a test can go through it while other requests arrive.
  std::vector<Requete> toutes() {
    std::lock_guard garde(verrou);
    return requetes;
  }
  std::mutex verrou;
  // Replaces any earlier answer for the same key, which lets a test change what the service says
  // between two calls.
  void repondre(const std::string& cle, identity::ResultatService<Champs> reponse) {
    std::lock_guard garde(verrou);
    reponses.insert_or_assign(cle, std::move(reponse));
  }
  std::map<std::string, identity::ResultatService<Champs>> reponses;
  std::vector<Requete> requetes;
  std::vector<std::string> telechargements;
  // Null lets downloads through at once. The gate belongs to the test that sets it.
  tests::Porte* porte_des_telechargements = nullptr;
};

// Passing null rights leaves the perms claim out altogether instead of writing it as null.
Champs espace_equipe(const std::string& id, const Champs& perms, const std::string& role = "admin") {
  Champs c{{"email", "a@b.fr"}, {"space", {{"id", id}, {"kind", "team"}, {"name", "Équipe " + id}, {"color", "#2563EB"}}},
           {"space_role", role}};
  if (!perms.is_null()) c["perms"] = perms;
  return c;
}

class EspacesDuPosteTest : public ::testing::Test {
 protected:
  // Joins the object under test to the two doubles, and turns each callback into something a test
  // can count or read back. The workspace e1 is known to the token session from the start, so
  // switching to it succeeds unless a test removes it.
  EspacesDuPosteTest() {
    jetons->espaces["e1"] = espace_equipe("e1", perms_admin());
    api::DependancesDesEspaces d;
    d.client = std::make_shared<identity::ClientEspaces>(transport, jetons,
                                                         identity::Bases{.auth = BASE_AUTH, .store = BASE_STORE});
    // Read through the fixture at each call, so setting the flag in the middle of a test signs the
    // user out.
    d.connecte = [this] { return connecte; };
    d.fichiers_partages = partages;
    d.changer_d_historique = [this](const std::string& suivant) { historiques.push_back(suivant); };
    d.fichiers_communs = [] {
      return Champs{{"files", Champs::array({Champs{{"path", "/tmp/devis.pdf"}}})}, {"missing", Champs::array()}};
    };
    d.apres_synchronisation = [this] { ++reapplications; };
    // Records the folder name of each workspace announced: "personnel" for the personal one, the
    // id for a team, such as "e1".
    d.au_changement = [this](const api::EspaceActif& e) { changements.push_back(e.dossier()); };
    d.publier = [this](const Champs& evenement) {
      {
        std::lock_guard garde(verrou);
        publies.push_back(evenement);
      }
      // Rung after the lock is released, since the waiting test takes the same lock to look at the
      // published events.
      sonnette.sonner();
    };
    espaces = std::make_unique<api::EspacesDuPoste>(std::move(d));
  }

  // Sets the token directly instead of calling changer, so no switch is recorded and no request is
  // sent before the part being tested.
  void entrer_dans_e1() {
    jetons->jeton = jeton_de(espace_equipe("e1", perms_admin()));
  }

  tests::DossierTemporaire dossier;
  std::shared_ptr<JetonsDEssai> jetons = std::make_shared<JetonsDEssai>();
  std::shared_ptr<TransportDEssai> transport = std::make_shared<TransportDEssai>();
  std::shared_ptr<spaces::FichiersDeLEspace> partages =
      std::make_shared<spaces::FichiersDeLEspace>(dossier.chemin() / "espaces");
  bool connecte = true;
  std::vector<std::string> historiques;
  std::vector<std::string> changements;
  int reapplications = 0;
  std::mutex verrou;
  std::vector<Champs> publies;
  tests::Sonnette sonnette;
  // Declared last, hence destroyed first: its callbacks point into the fixture and use the members
  // above.
  std::unique_ptr<api::EspacesDuPoste> espaces;
};

// Signed out, reads still answer from what the workstation holds, including the common files,
// while switching and creating are refused with login_failed. The empty request list is checked at
// the end as well, so neither the refusals nor the file list reached the service.
TEST_F(EspacesDuPosteTest, deconnecte_l_espace_personnel_seul_sans_aucune_requete) {
  connecte = false;
  const Champs etat = espaces->etat();
  EXPECT_EQ(etat["connected"], false);
  EXPECT_EQ(etat["active"]["id"], "personnel");
  ASSERT_EQ(etat["spaces"].size(), 1u);
  EXPECT_EQ(etat["spaces"][0]["name"], "Mon espace");
  EXPECT_TRUE(etat["invitations"].empty());
  EXPECT_EQ(etat["perms"]["use_agents"], "*");
  EXPECT_TRUE(transport->toutes().empty());
  EXPECT_EQ(refus_de([&] { espaces->changer("e1"); }).code, CodeErreur::login_failed);
  EXPECT_EQ(refus_de([&] { espaces->creer("Chantiers", "#2563EB"); }).code, CodeErreur::login_failed);
  const Champs fichiers = espaces->fichiers(false);
  EXPECT_EQ(fichiers["common_files"]["files"][0]["path"], "/tmp/devis.pdf");
  EXPECT_TRUE(transport->toutes().empty());
}

TEST_F(EspacesDuPosteTest, liste_les_espaces_sous_l_une_ou_l_autre_cle_et_les_tient_au_contrat) {
  // Five entries for three workspaces: one flat with enterprise_ keys, one nested under "space",
  // and the personal one are kept; the entry with an empty id and the one that is not an object
  // are dropped without a warning.
  transport->repondre("GET /me/memberships", Champs{
      {"memberships",
       Champs::array({Champs{{"enterprise_id", "e1"}, {"enterprise_name", "Plomberie"}, {"kind", "team"},
                             {"color", "rouge"}, {"space_role", "admin"}},
                      Champs{{"space", {{"id", "e2"}, {"kind", "team"}, {"name", std::string(100, 'x')}}}},
                      Champs{{"id", ""}, {"kind", "team"}}, "pas un objet",
                      Champs{{"id", "personnel"}, {"kind", "personal"}}})}});
  transport->repondre("GET /me/invitations", Champs{{"invitations", Champs::array({Champs{{"id", "i1"}}})}});
  const Champs etat = espaces->etat();
  ASSERT_EQ(etat["spaces"].size(), 3u);
  // The colour "rouge" is not in the expected form and becomes the default grey. Below, a name of
  // 100 characters is cut to 80, and a missing role reads as member for a team and owner for the
  // personal workspace.
  EXPECT_EQ(etat["spaces"][0], (Champs{{"id", "e1"}, {"kind", "team"}, {"name", "Plomberie"}, {"color", "#6B7280"},
                                       {"role", "admin"}}));
  EXPECT_EQ(etat["spaces"][1]["name"].get<std::string>().size(), 80u);
  EXPECT_EQ(etat["spaces"][1]["role"], "member");
  EXPECT_EQ(etat["spaces"][2]["role"], "owner");
  EXPECT_EQ(etat["invitations"][0]["id"], "i1");
  EXPECT_FALSE(etat.contains("warning"));

  // A list that is not a list, then a refusal: the active workspace alone.
  transport->repondre("GET /me/memberships", Champs{{"memberships", "aucun"}});
  EXPECT_EQ(espaces->etat()["spaces"].size(), 1u);
  transport->repondre("GET /me/memberships", identity::ErreurService{"unavailable", "Service Orvalin injoignable."});
  const Champs refuse = espaces->etat();
  EXPECT_EQ(refuse["warning"], "Service Orvalin injoignable.");
  EXPECT_EQ(refuse["spaces"].size(), 1u);
}

TEST_F(EspacesDuPosteTest, changer_d_espace_suit_le_jeton_et_le_personnel_s_entre_sans_identifiant) {
  // The list comes under "spaces" here, the other key accepted besides "memberships".
  transport->repondre("GET /me/memberships", Champs{{"spaces", Champs::array({Champs{{"id", "personnel"}, {"kind", "personal"}},
                                       Champs{{"id", "e1"}, {"kind", "team"}, {"name", "Équipe e1"}}})}});
  transport->repondre("GET /me/invitations", Champs{{"invitations", Champs::array()}});
  // This first read announces the personal workspace, which is why the changes below start with
  // "personnel". It does not touch the history, whose only entry after the switch is "e1".
  EXPECT_EQ(espaces->actif().id, "personnel");

  const Champs apres = espaces->changer("e1");
  EXPECT_EQ(apres["active"]["id"], "e1");
  EXPECT_EQ(apres["active"]["kind"], "team");
  EXPECT_EQ(apres["perms"]["manage_roles"], false);
  EXPECT_EQ(historiques, std::vector<std::string>{"e1"});
  EXPECT_EQ(changements, (std::vector<std::string>{"personnel", "e1"}));

  espaces->changer("personnel");
  ASSERT_EQ(jetons->contextes.size(), 2u);
  // The personal workspace is asked of the token session as no context at all, not under the id
  // "personnel".
  EXPECT_EQ(jetons->contextes[1], std::nullopt);
  EXPECT_EQ(historiques.back(), "personnel");

  // The service does not list e9, so the answer is not_found, a different case from a listed
  // workspace whose token cannot be obtained.
  const auto inconnu = refus_de([&] { espaces->changer("e9"); });
  EXPECT_EQ(inconnu.code, CodeErreur::not_found);
  EXPECT_EQ(inconnu.message, "Cet espace n'existe plus ou vous n'en êtes plus membre.");

  // The token holder cannot switch: not a refusal of the service.
  jetons->espaces.erase("e1");
  const auto manque = refus_de([&] { espaces->changer("e1"); });
  EXPECT_EQ(manque.code, CodeErreur::unavailable);
  EXPECT_EQ(manque.message, "Le changement d'espace n'a pas abouti. Réessayez.");
}

TEST_F(EspacesDuPosteTest, hors_ligne_le_dernier_espace_connu_reste_actif_et_l_historique_ne_bascule_pas) {
  entrer_dans_e1();
  EXPECT_EQ(espaces->actif().id, "e1");
  // From here the token can no longer be read. The last known workspace stays active and is not
  // announced again, so the list of changes keeps its single entry.
  jetons->en_panne = true;
  EXPECT_EQ(espaces->actif().id, "e1");
  EXPECT_EQ(changements, std::vector<std::string>{"e1"});
  // Signing out announces the personal workspace.
  connecte = false;
  // Being signed out wins over the remembered workspace, even while the token is still unreadable.
  EXPECT_EQ(espaces->actif().id, "personnel");
  EXPECT_EQ(changements.back(), "personnel");
}

TEST_F(EspacesDuPosteTest, creer_et_rejoindre_entrent_dans_l_espace_rendu) {
  // The token session must know e7, otherwise creation would succeed and the entry into the new
  // workspace would fail.
  jetons->espaces["e7"] = espace_equipe("e7", perms_admin(), "owner");
  transport->repondre("POST /enterprises", Champs{{"id", "e7"}, {"name", "Neuf"}});
  // The slash of the invitation id "i/1" is sent as %2F, so it stays within one segment of the
  // path. The id of the workspace to enter comes back as "space_id" here, and as "id" on creation.
  transport->repondre("POST /me/invitations/i%2F1/accept", Champs{{"space_id", "e1"}});
  // Both lists are bare arrays and empty: entering a workspace just created or joined does not
  // depend on its being listed already.
  transport->repondre("GET /me/memberships", Champs::array());
  transport->repondre("GET /me/invitations", Champs::array());
  EXPECT_EQ(espaces->creer("  Neuf  ", "#16A34A")["active"]["id"], "e7");
  const auto creation = transport->toutes()[0];
  // The spaces around the name are removed before sending. The creation is the first request,
  // ahead of those made to enter the workspace.
  EXPECT_EQ(*creation.corps, (Champs{{"name", "Neuf"}, {"color", "#16A34A"}}));
  EXPECT_EQ(espaces->rejoindre("i/1")["active"]["id"], "e1");
  EXPECT_EQ(historiques, (std::vector<std::string>{"e7", "e1"}));
}

// --- Administration gestures ---------------------------------------------------

struct CasDeGeste {
  // Also used as the name of the GoogleTest case, so it must be unique and hold only letters,
  // digits and underscores.
  const char* nom;
  std::string action;
  Champs champs;
  Champs perms;                      // the member's rights (null: the admin's)
  std::optional<CodeErreur> code;    // refused before any request
  // The refusal's message when a code is set, otherwise the notice of the successful answer.
  std::string message;
  std::string requete;               // else: the request sent
  std::optional<Champs> corps;
};

class Gestes : public EspacesDuPosteTest, public ::testing::WithParamInterface<CasDeGeste> {};

// Runs one gesture per case. With a code, the gesture must throw and leave the transport
// untouched; without one, the first request and its body must match, and the answer must carry the
// notice.
TEST_P(Gestes, sont_tenus_aux_droits_avant_toute_requete) {
  const CasDeGeste& cas = GetParam();
  jetons->jeton = jeton_de(espace_equipe("e1", cas.perms.is_null() ? perms_admin() : cas.perms));
  // These answers serve the administration reads that come with a successful gesture. A refused
  // read can put its own message in the notice, which would hide the one expected here.
  transport->repondre("GET /enterprises/e1/members", Champs{{"members", Champs::array()}});
  transport->repondre("GET /enterprises/e1/invitations", Champs{{"invitations", Champs::array()}});
  transport->repondre("GET /enterprises/e1/credits", Champs{{"used_cents", 5}});
  transport->repondre("GET /enterprises/e1/credit-requests", Champs{{"requests", Champs::array()}});
  if (!cas.requete.empty()) transport->repondre(cas.requete, Champs::object());
  if (cas.code) {
    const auto refus = refus_de([&] { espaces->gerer(cas.action, cas.champs); });
    EXPECT_EQ(refus.code, *cas.code);
    EXPECT_EQ(refus.message, cas.message);
    EXPECT_TRUE(transport->toutes().empty());
    return;
  }
  const Champs reponse = espaces->gerer(cas.action, cas.champs);
  EXPECT_EQ(reponse["notice"], cas.message);
  const auto requetes = transport->toutes();
  ASSERT_FALSE(requetes.empty());
  // Only the first request is compared, because reads may follow the gesture.
  EXPECT_EQ(requetes[0].methode + " " + requetes[0].chemin, cas.requete);
  // Compares optional values, so the case without a body passes only if none was sent.
  EXPECT_EQ(requetes[0].corps, cas.corps);
}

// Starts from the administrator's rights and withdraws four of them, leaving the use of agents and
// publishing as they were.
Champs perms_membre() {
  Champs p = perms_admin();
  for (const char* d : {"manage_members", "manage_roles", "manage_billing", "manage_library"}) p[d] = false;
  return p;
}
Champs perms_sans_credits() {
  Champs p = perms_admin();
  p["manage_billing"] = false;
  return p;
}

// Invitations are trimmed, lowercased and deduplicated: four entries, one blank and two differing
// by case and a space, leave two addresses. One invalid address refuses the whole invitation, the
// valid ones included. Sharing credits without the billing right is not refused but sent as false.
// A null member cap is sent as clear_credit_cap, whereas a null budget is sent as null. Asking for
// credits needs none of the rights withdrawn from the plain member.
INSTANTIATE_TEST_SUITE_P(
    EspacesDuPoste, Gestes,
    ::testing::Values(
        CasDeGeste{"invitation_sans_doublon_en_minuscules", "invite",
                   Champs{{"emails", {"Paul@Exemple.fr ", "paul@exemple.fr", "", "lea@exemple.fr"}}}, nullptr,
                   std::nullopt, "Invitations envoyées.", "POST /enterprises/e1/invitations",
                   Champs{{"emails", {"paul@exemple.fr", "lea@exemple.fr"}}, {"role", "member"},
                          {"share_credits", false}}},
        CasDeGeste{"credits_partages_sans_le_droit_de_les_gerer", "invite",
                   Champs{{"emails", {"paul@exemple.fr"}}, {"role", "guest"}, {"share_credits", true}},
                   perms_sans_credits(), std::nullopt, "Invitations envoyées.", "POST /enterprises/e1/invitations",
                   Champs{{"emails", {"paul@exemple.fr"}}, {"role", "guest"}, {"share_credits", false}}},
        CasDeGeste{"adresses_invalides", "invite", Champs{{"emails", {"paul@exemple", "ok@a.fr", "x y@a.fr"}}},
                   nullptr, CodeErreur::invalid_command, "Adresse invalide : paul@exemple, x y@a.fr", "", {}},
        CasDeGeste{"aucune_adresse", "invite", Champs{{"emails", {"  "}}}, nullptr, CodeErreur::invalid_command,
                   "Adresse invalide : aucune adresse", "", {}},
        CasDeGeste{"proprietaire_par_invitation", "invite", Champs{{"emails", {"a@b.fr"}}, {"role", "owner"}}, nullptr,
                   CodeErreur::invalid_command, "Ce rôle ne se donne pas par invitation.", "", {}},
        CasDeGeste{"role_personnalise_trop_long", "invite",
                   Champs{{"emails", {"a@b.fr"}}, {"role", "custom:" + std::string(65, 'r')}}, nullptr,
                   CodeErreur::invalid_command, "Ce rôle ne se donne pas par invitation.", "", {}},
        CasDeGeste{"inviter_sans_le_droit", "invite", Champs{{"emails", {"a@b.fr"}}}, perms_membre(),
                   CodeErreur::forbidden, "Votre rôle ne permet pas d'inviter dans cet espace.", "", {}},
        CasDeGeste{"proprietaire_donne_ici", "set_member_role", Champs{{"user_id", "u2"}, {"role", "owner"}}, nullptr,
                   CodeErreur::invalid_command, "Le rôle de Propriétaire ne se donne pas ici.", "", {}},
        CasDeGeste{"plafond_retire", "set_member_cap", Champs{{"user_id", "u2"}, {"credit_cap_cents", nullptr}},
                   nullptr, std::nullopt, "Plafond changé.", "PATCH /enterprises/e1/members/u2",
                   Champs{{"clear_credit_cap", true}}},
        CasDeGeste{"membre_retire_sans_identifiant", "remove_member", Champs::object(), nullptr,
                   CodeErreur::invalid_command, "remove_member : user_id manquant", "", {}},
        CasDeGeste{"retrait_sans_corps", "remove_member", Champs{{"user_id", "u/2"}}, nullptr, std::nullopt,
                   "Membre retiré de l'espace.", "DELETE /enterprises/e1/members/u%2F2", std::nullopt},
        CasDeGeste{"roles_sans_le_droit", "create_role", Champs{{"name", "Chef"}}, nullptr, CodeErreur::forbidden,
                   "Votre rôle ne permet pas ce geste dans cet espace.", "", {}},
        CasDeGeste{"budget_sans_plafond", "set_budget", Champs{{"budget_cents", nullptr}}, nullptr, std::nullopt,
                   "Budget enregistré.", "PATCH /enterprises/e1/credits", Champs{{"budget_cents", nullptr}}},
        CasDeGeste{"demande_de_credits_sans_droit", "request_credits", Champs{{"amount_cents", 500}}, perms_membre(),
                   std::nullopt, "Demande envoyée aux administrateurs.", "POST /enterprises/e1/credit-requests",
                   Champs{{"amount_cents", 500}}},
        CasDeGeste{"action_inconnue", "vendre", Champs::object(), nullptr, CodeErreur::invalid_command,
                   "action inconnue : vendre", "", {}}),
    [](const auto& cas) { return std::string(cas.param.nom); });

TEST_F(EspacesDuPosteTest, gestes_et_fichiers_partages_refuses_dans_l_espace_personnel) {
  // Both families of gestures are tried with well-formed fields, so the refusal can only come from
  // the active workspace, which is the personal one by default.
  for (const auto& faire : std::vector<std::function<void()>>{
           [&] { espaces->gerer("remove_member", Champs{{"user_id", "u2"}}); },
           [&] { espaces->gerer_fichiers("create_folder", Champs{{"name", "Plans"}}); }}) {
    const auto refus = refus_de(faire);
    EXPECT_EQ(refus.code, CodeErreur::forbidden);
    EXPECT_EQ(refus.message, "Cette action se fait dans un espace partagé.");
  }
  EXPECT_TRUE(transport->toutes().empty());
}

TEST_F(EspacesDuPosteTest, administration_selon_les_droits_et_un_service_qui_refuse_une_lecture) {
  EXPECT_TRUE(espaces->administration()["sections"].empty());  // the personal workspace
  entrer_dans_e1();
  transport->repondre("GET /enterprises/e1/members", Champs{{"members", Champs::array({Champs{{"user_id", "u1"}}})}});
  // A bare array is accepted here, and its element 3, not being an object, is dropped from the
  // result.
  transport->repondre("GET /enterprises/e1/invitations", Champs::array({Champs{{"id", "i1"}}, 3}));
  transport->repondre("GET /enterprises/e1/credit-requests", Champs{{"credit_requests", Champs::array({Champs{{"id", "r1"}}})}});
  // The credits read is not offered: nothing else is hidden.
  const Champs admin = espaces->administration("Rôle changé.");
  // The sections follow the rights in the token: managing members opens members and invitations,
  // billing opens credits, and nothing appears for roles, whose right is false.
  EXPECT_EQ(admin["sections"], (Champs{"members", "invitations", "credits"}));
  EXPECT_EQ(admin["members"][0]["user_id"], "u1");
  EXPECT_EQ(admin["invitations"], Champs::array({Champs{{"id", "i1"}}}));
  // No answer is prepared for the credits, so the transport says not_found; that reads as an empty
  // object and leaves the notice alone.
  EXPECT_EQ(admin["credits"], Champs::object());
  EXPECT_EQ(admin["credit_requests"][0]["id"], "r1");
  EXPECT_EQ(admin["notice"], "Rôle changé.");

  // A forbidden read, unlike a missing one, puts its message in the notice and ends the reading:
  // the members already read stay, while the credit requests are absent though the service would
  // still answer them.
  transport->repondre("GET /enterprises/e1/invitations", identity::ErreurService{"forbidden", "Pas pour vous."});
  const Champs coupe = espaces->administration();
  EXPECT_EQ(coupe["notice"], "Pas pour vous.");
  EXPECT_TRUE(coupe.contains("members"));
  EXPECT_FALSE(coupe.contains("credit_requests"));
}

TEST_F(EspacesDuPosteTest, gestes_sur_les_fichiers_partages) {
  entrer_dans_e1();
  // Gives any read of the library an empty one, so that the successful share at the end is not
  // spoilt by a not_found.
  transport->repondre("GET store:/store/spaces/e1/library", Champs::object());
  struct Cas {
    std::string action;
    Champs champs;
    std::string message;
  };
  // Each case fails on its fields alone: an empty role counts as no recipient, a name made of
  // spaces is empty once trimmed, and an upload needs its folder. The loop must leave no request
  // behind, since the share below is looked up as the first one.
  for (const auto& cas : std::vector<Cas>{
           {"share", Champs{{"resource_id", "d1"}, {"role", ""}}, "Partager quoi, et avec qui ? Un membre ou un rôle."},
           {"upload", Champs{{"paths", {"/tmp/a.pdf"}}}, "Choisissez le dossier où déposer."},
           {"create_folder", Champs{{"name", "   "}}, "Le nom du dossier ne peut pas être vide."},
           {"unshare", Champs::object(), "unshare : share_id manquant"},
           {"detruire", Champs::object(), "action inconnue : detruire"}}) {
    const auto refus = refus_de([&] { espaces->gerer_fichiers(cas.action, cas.champs); });
    EXPECT_EQ(refus.code, CodeErreur::invalid_command) << cas.action;
    EXPECT_EQ(refus.message, cas.message);
  }
  EXPECT_TRUE(transport->toutes().empty());

  transport->repondre("PUT store:/store/spaces/e1/library/shares", Champs::object());
  const Champs partage = espaces->gerer_fichiers("share", Champs{{"resource_id", "d1"}, {"user_id", "u2"}});
  EXPECT_EQ(partage["notice"], "Partagé.");
  // With only an id and a user given, the resource defaults to a document and the level to read,
  // and the user is wrapped as the principal.
  EXPECT_EQ(*transport->toutes()[0].corps,
            (Champs{{"resource", "document"}, {"id", "d1"}, {"principal", {{"user", "u2"}}}, {"level", "read"}}));
}

TEST_F(EspacesDuPosteTest, synchroniser_repond_aussitot_puis_publie_sans_identifiant_de_commande) {
  entrer_dans_e1();
  transport->repondre("GET store:/store/spaces/e1/library", Champs{{"folders", Champs::array({Champs{{"id", "f1"}, {"name", "Plans"}}})},
             {"documents", Champs::array({Champs{{"id", "d1"}, {"name", "plan.pdf"}, {"folder_id", "f1"}}})}});
  // The download takes two steps: the service gives a URL for the document, then the transport
  // fetches the bytes from that URL.
  transport->repondre("GET store:/store/spaces/e1/library/documents/d1/download", Champs{{"url", "https://store.test/presigne/d1"}});
  tests::Porte porte;
  // Holds the download until the gate opens. Without it the synchronisation could finish before
  // the checks that follow, and they would pass or fail by chance.
  transport->porte_des_telechargements = &porte;

  const Champs tout_de_suite = espaces->fichiers(true);
  EXPECT_TRUE(tout_de_suite["documents"].empty());  // nothing served yet
  // The work is still blocked at the gate, so the object must report itself busy although fichiers
  // has already returned.
  EXPECT_FALSE(espaces->au_repos());
  porte.ouvrir();
  // Waits for the event instead of sleeping. The assertion is fatal because the first published
  // event is read just after.
  ASSERT_TRUE(sonnette.attendre_que([&] {
    std::lock_guard garde(verrou);
    return !publies.empty();
  }));
  // Taken again because the predicate released its own lock when it returned.
  std::lock_guard garde(verrou);
  const Champs& publie = publies[0];
  EXPECT_EQ(publie["type"], "space_files");
  EXPECT_FALSE(publie.contains("command_id"));
  ASSERT_EQ(publie["documents"].size(), 1u);
  EXPECT_EQ(publie["documents"][0]["cached"], true);
  // Checked as soon as the event is seen, so the callback run after a synchronisation must come
  // before the publication.
  EXPECT_EQ(reapplications, 1);
  EXPECT_EQ(espaces->chemins_servis().size(), 1u);
}

TEST_F(EspacesDuPosteTest, profil_de_l_espace_lu_et_ecrit_par_le_service) {
  // The token is still the personal one here: a profile is read and written for the id given,
  // whichever workspace is active.
  transport->repondre("GET /enterprises/e1/profile", Champs{{"profile", {{"raison_sociale", "SARL Dupont"}}}});
  transport->repondre("PUT /enterprises/e1/profile", Champs::object());
  EXPECT_EQ(espaces->profil_de("e1")["raison_sociale"], "SARL Dupont");
  espaces->enregistrer_profil("e1", Champs{{"raison_sociale", "SARL Durand"}});
  // The profile is sent wrapped under "profile", the same shape as it is read. Looking at the last
  // request also shows that no read follows the write.
  EXPECT_EQ(*transport->toutes().back().corps, (Champs{{"profile", {{"raison_sociale", "SARL Durand"}}}}));
  // An answer without a profile gives an empty object, while a refusal of the service is thrown,
  // so a caller can tell an empty profile from one it could not read.
  transport->repondre("GET /enterprises/e1/profile", Champs::object());
  EXPECT_EQ(espaces->profil_de("e1"), Champs::object());
  transport->repondre("GET /enterprises/e1/profile", identity::ErreurService{"unavailable", "Injoignable."});
  EXPECT_EQ(refus_de([&] { espaces->profil_de("e1"); }).code, CodeErreur::unavailable);
}

}  // namespace
}  // namespace orvalin
