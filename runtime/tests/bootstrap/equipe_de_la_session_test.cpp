// The composed runtime's session serving the team of agents, the common files
// and the drops into a conversation, over real stores in a temporary folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "api/api.hpp"
#include "bootstrap/bootstrap.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/llm_scripte.hpp"
#include "support/service_agent_factice.hpp"
#include "support/zip_d_essai.hpp"

namespace orvalin::bootstrap {
namespace {

namespace fs = std::filesystem;
using commun::Json;
using commun::JsonOrdonne;
using tests::ecrire_fichier;
using tests::lire_fichier;

// Owns one composed runtime over the folder it is given. Building a second Poste on the same
// folder plays a restart: the stored files are kept and a new composition reads them.
class Poste {
 public:
  explicit Poste(const fs::path& racine, std::string fiche_de_depart = "assistant") {
    OptionsDeComposition options;
    options.emplacements = commun::Emplacements::sous(racine, racine / "Documents");
    options.fiche_de_depart = std::move(fiche_de_depart);
    options.llm = std::make_shared<soutien::PortLLMScripte>();
    // The lambda holds its own copy of the path, so it stays valid when it is called after the
    // constructor has returned.
    options.trousseau = [d = racine / "trousseau"] { return platform::trousseau_fichier(d); };
    options.langue_du_systeme = [] { return std::optional(langues::Langue::FR); };
    // The service addresses are loopback or test names, so a session played here has no real
    // service to reach.
    options.services = AdressesDesServices{.authentification = "http://127.0.0.1:9/api/v1/auth",
                                           .hub = "http://127.0.0.1:9",
                                           .conditions = "http://127.0.0.1:9/cgu",
                                           .hote_google = "accounts.google.test"};
    composition_ = composer(std::move(options));
  }
  // Stops the runtime before composition_ is destroyed, with a deadline four seconds ahead. Tests
  // that put a Poste in its own block rely on this to look at the files once the runtime has been
  // stopped.
  ~Poste() { composition_.arreter(std::chrono::steady_clock::now() + std::chrono::seconds(4)); }

  // Plays the commands through a session; the answer of each, by command id.
  std::map<std::string, JsonOrdonne> jouer(const std::vector<Json>& commandes) {
    std::string texte;
    // dump() without an indent writes no raw line break, even for one inside a string, so each
    // command takes exactly one line.
    for (const auto& c : commandes) texte += c.dump() + "\n";
    api::EntreeDeTexte entree(texte);
    soutien::FluxEnMemoire flux;
    // The session runs over the whole text and must return 0, even when commands in it are
    // refused. Successive calls use the same service, so a later batch sees what earlier ones
    // changed.
    EXPECT_EQ(api::servir(entree, flux, composition_.service.get()), 0);
    std::map<std::string, JsonOrdonne> reponses;
    // Events without a textual command_id are left out. When several events carry the same id the
    // last one wins, so ids must differ within a batch.
    for (auto& e : flux.evenements())
      if (e.contains("command_id") && e["command_id"].is_string()) reponses[e["command_id"]] = e;
    return reponses;
  }
  // The command must carry a command_id, as at() throws without one. If no event answers it, the
  // map lookup yields a null JSON value.
  JsonOrdonne une(const Json& commande) {
    auto r = jouer({commande});
    return r[commande.at("command_id").get<std::string>()];
  }

 private:
  Composition composition_;
};

// type and command_id are written last, so they replace fields of the same name in champs.
Json cmd(const std::string& type, const std::string& id, Json champs = Json::object()) {
  champs["type"] = type;
  champs["command_id"] = id;
  return champs;
}

// Keeps the order of the members, so comparing the result also checks their rank in the team.
std::vector<std::string> modeles_des_membres(const JsonOrdonne& equipe) {
  std::vector<std::string> sortie;
  for (const auto& m : equipe["members"]) sortie.push_back(m["template"]);
  return sortie;
}

// value() turns an absent code or message into an empty string, so a missing field shows up as a
// failed comparison rather than an exception. The message must match in full, which ties these
// tests to the French texts.
void attendre_erreur(const JsonOrdonne& e, const std::string& code, const std::string& message) {
  EXPECT_EQ(e["type"], "error") << e.dump();
  EXPECT_EQ(e.value("code", ""), code) << e.dump();
  EXPECT_EQ(e.value("message", ""), message) << e.dump();
}

// Member order matters here: racine is computed from tmp and lieux from racine, and C++
// initialises them in the order they are declared.
class SessionDuPoste : public ::testing::Test {
 protected:
  tests::DossierTemporaire tmp;
  // Resolves symbolic links in the temporary path, so that tests comparing path strings start from
  // the canonical form.
  fs::path racine = fs::canonical(tmp.chemin());
  // Built with the same arguments as in Poste, so the tests read and write the very files the
  // runtime uses.
  commun::Emplacements lieux = commun::Emplacements::sous(racine, racine / "Documents");
};

TEST_F(SessionDuPoste, l_equipe_se_recrute_se_regle_et_se_renvoie_avec_ses_refus) {
  Poste poste(racine);
  // The batch is played in order and each refusal leaves the team usable: r2 lists the member
  // added by r1 and then its own. The refused recruits are an unknown template, a name of 61
  // characters and a from_agent that is not in the team.
  auto r = poste.jouer({
      cmd("get_team", "t0"),
      cmd("recruit_agent", "r1", {{"template", "juriste"}, {"color", "#112233"}, {"shape", "cube"}}),
      cmd("recruit_agent", "r2", {{"template", "conducteur-travaux"}}),
      cmd("recruit_agent", "r3", {{"template", "inconnu"}}),
      cmd("recruit_agent", "r4", {{"template", "juriste"}, {"name", std::string(61, 'n')}}),
      cmd("recruit_agent", "r5", {{"template", "juriste"}, {"from_agent", "personne"}}),
  });
  ASSERT_EQ(r["t0"]["type"], "team") << r["t0"].dump();
  EXPECT_EQ(modeles_des_membres(r["t0"]), std::vector<std::string>{"assistant"});
  const auto& premier = r["t0"]["members"][0];
  EXPECT_EQ(premier["name"], "Assistant");
  EXPECT_EQ(premier["role"], "Assistant");
  EXPECT_EQ(premier["trade"], nullptr);
  EXPECT_FALSE(premier["trades"].empty()) << "l'assistant offre ses spécialités";
  std::vector<std::string> catalogue;
  for (const auto& f : r["t0"]["catalog"]) catalogue.push_back(f["template"]);
  EXPECT_TRUE(std::is_sorted(catalogue.begin(), catalogue.end()));
  EXPECT_EQ(std::count(catalogue.begin(), catalogue.end(), "lecteur-dce"), 0) << "un sous-agent ne se recrute pas";

  ASSERT_EQ(r["r2"]["type"], "team") << r["r2"].dump();
  EXPECT_EQ(modeles_des_membres(r["r2"]), (std::vector<std::string>{"assistant", "juriste", "chef-de-projet"}));
  // A copy, whereas premier refers into r and must not be used once r is assigned again below.
  const auto juriste = r["r2"]["members"][1];
  EXPECT_EQ(juriste["color"], "#112233");
  EXPECT_EQ(juriste["shape"], "cube");
  EXPECT_EQ(r["r2"]["members"][2]["trade"], "conduite-travaux") << "la carte retirée donne sa spécialité";
  attendre_erreur(r["r3"], "not_found", "Cet agent n'est pas au catalogue.");
  EXPECT_EQ(r["r4"]["type"], "error");
  EXPECT_EQ(r["r4"]["code"], "invalid_command");
  attendre_erreur(r["r5"], "not_found", "Cet agent ne fait pas partie de votre équipe.");

  // Both ids are taken as strings before r is replaced, since the later batches and the final
  // dismissal need them.
  const std::string id_juriste = juriste["id"];
  const std::string id_premier = premier["id"];
  // s5 builds on s4: s4 moves the member to the front and sets its effort to high, then s5 clears
  // that effort with null. The checks on members[0] therefore depend on this order.
  r = poste.jouer({
      cmd("set_agent", "s1", {{"agent_id", id_juriste}, {"trade", "plomberie"}}),
      cmd("set_agent", "s2", {{"agent_id", id_juriste}, {"model", "pas-un-modele"}}),
      cmd("set_agent", "s3", {{"agent_id", "personne"}, {"name", "X"}}),
      cmd("set_agent", "s4",
          {{"agent_id", id_juriste}, {"name", "Maître Durand"}, {"trade", "btp"}, {"effort", "high"}, {"default", true}}),
      cmd("set_agent", "s5", {{"agent_id", id_juriste}, {"effort", nullptr}}),
      cmd("dismiss_agent", "d1", {{"agent_id", "personne"}}),
  });
  attendre_erreur(r["s1"], "invalid_command", "corps d'état inconnu pour cet agent : plomberie");
  attendre_erreur(r["s2"], "invalid_command", "modèle inconnu : pas-un-modele");
  attendre_erreur(r["s3"], "not_found", "Cet agent ne fait pas partie de votre équipe.");
  ASSERT_EQ(r["s4"]["type"], "team") << r["s4"].dump();
  EXPECT_EQ(r["s4"]["members"][0]["id"], id_juriste) << "default met le membre en tête";
  EXPECT_EQ(r["s4"]["members"][0]["name"], "Maître Durand");
  EXPECT_EQ(r["s4"]["members"][0]["trade"], "btp");
  EXPECT_EQ(r["s4"]["members"][0]["effort"], "high");
  EXPECT_EQ(r["s5"]["members"][0]["effort"], nullptr) << "null rend le choix au poste";
  attendre_erreur(r["d1"], "not_found", "Cet agent ne fait pas partie de votre équipe.");

  // Dismissing forgets every stored choice of the member; the last one stays.
  r = poste.jouer({cmd("dismiss_agent", "d2", {{"agent_id", id_juriste}})});
  ASSERT_EQ(r["d2"]["type"], "team") << r["d2"].dump();
  const Json reglages = Json::parse(lire_fichier(lieux.reglages()));
  // The agents key may be missing altogether. Testing for it first matters because reglages is
  // const, and indexing a const JSON object with an absent key is not allowed.
  EXPECT_FALSE(reglages.contains("agents") && reglages["agents"].contains(id_juriste)) << reglages.dump();
  std::vector<Json> renvois;
  // Three members minus the one dismissed by d2 leave two, so this queues a single dismissal. The
  // first member is then alone, which is the state d3 needs in order to be refused.
  for (const auto& m : r["d2"]["members"])
    if (m["id"] != id_premier) renvois.push_back(cmd("dismiss_agent", "x" + m["id"].get<std::string>(), {{"agent_id", m["id"]}}));
  poste.jouer(renvois);
  attendre_erreur(poste.une(cmd("dismiss_agent", "d3", {{"agent_id", id_premier}})), "invalid_command",
                  "L'équipe garde au moins un agent.");
}

// The team file is written before any runtime starts, because the replacement is expected by the
// first get_team. The template juriste-btp becomes juriste with the trade btp, and the member
// keeps its id and its name.
TEST_F(SessionDuPoste, un_membre_d_une_carte_retiree_passe_a_sa_suivante_une_seule_fois) {
  ecrire_fichier(lieux.equipe(),
                 R"({"version": 1, "members": [{"id": "assistant", "template": "assistant", "name": "Assistant"},)"
                 R"( {"id": "jur", "template": "juriste-btp", "name": "Maître"}]})");
  // Declared outside the block so that the answer outlives the runtime that gave it.
  JsonOrdonne premiere;
  {
    Poste poste(racine);
    premiere = poste.une(cmd("get_team", "t"));
  }
  ASSERT_EQ(premiere["type"], "team") << premiere.dump();
  EXPECT_EQ(premiere["members"][1]["template"], "juriste");
  EXPECT_EQ(premiere["members"][1]["name"], "Maître");
  EXPECT_EQ(premiere["members"][1]["trade"], "btp");

  // The user then chooses another trade: the next start changes nothing.
  {
    Poste poste(racine);
    EXPECT_EQ(poste.une(cmd("set_agent", "s", {{"agent_id", "jur"}, {"trade", "droit-du-travail"}}))["type"], "team");
  }
  // Read after the second runtime has stopped and before the third starts. The comparison at the
  // end then covers the whole text of the file, so even a rewrite that changed only its layout
  // would fail.
  const std::string equipe = lire_fichier(lieux.equipe());
  Poste poste(racine);
  const auto seconde = poste.une(cmd("get_team", "t"));
  EXPECT_EQ(seconde["members"][1]["trade"], "droit-du-travail");
  EXPECT_EQ(lire_fichier(lieux.equipe()), equipe);
}

// The refusal comes back as an ordinary error answer: the session still ends with 0, as jouer
// requires.
TEST_F(SessionDuPoste, sans_carte_de_depart_les_commandes_d_equipe_sont_refusees) {
  Poste poste(racine, "");
  attendre_erreur(poste.une(cmd("get_team", "t")), "invalid_command", "ce runtime n'a pas d'équipe d'agents");
}

// A batch is sorted path by path, so a refused file does not hold back the others. Of the three
// paths in a1, cctp.txt is kept, while outil.exe and absent.pdf come back in refused.
TEST_F(SessionDuPoste, les_fichiers_communs_et_les_depots_passent_le_controle) {
  const fs::path dossier = racine / "marche";
  ecrire_fichier(dossier / "cctp.txt", "clauses");
  ecrire_fichier(racine / "outil.exe", "MZ");
  // The archive mixes an accepted file with an executable, so that unpacking has something to
  // report: the drop succeeds with one warning.
  soutien::zipper(racine / "plans.zip", {{.nom = "plan.txt", .contenu = "plan"}, {.nom = "lisez.exe", .contenu = "x"}});
  const std::string cctp = (dossier / "cctp.txt").string();

  Poste poste(racine);
  auto r = poste.jouer({
      cmd("get_common_files", "g0"),
      cmd("add_common_files", "a1", {{"paths", {cctp, (racine / "outil.exe").string(), (racine / "absent.pdf").string()}}}),
      cmd("add_common_files", "a2", {{"paths", {cctp}}}),
      cmd("add_conversation_files", "c1", {{"conversation_id", "conv1"}, {"paths", {(racine / "plans.zip").string()}}}),
      cmd("remove_common_file", "x1", {{"path", (racine / "autre.txt").string()}}),
  });
  ASSERT_EQ(r["g0"]["type"], "common_files") << r["g0"].dump();
  EXPECT_TRUE(r["g0"]["files"].empty());
  ASSERT_EQ(r["a1"]["type"], "common_files") << r["a1"].dump();
  ASSERT_EQ(r["a1"]["files"].size(), 1u);
  EXPECT_EQ(r["a1"]["files"][0]["path"], cctp);
  EXPECT_EQ(r["a1"]["files"][0]["kind"], "file");
  // The size is in bytes: "clauses" has 7 characters of one byte each.
  EXPECT_EQ(r["a1"]["files"][0]["size"], 7);
  ASSERT_EQ(r["a1"]["refused"].size(), 2u);
  EXPECT_EQ(r["a1"]["refused"][0]["name"], "outil.exe");
  EXPECT_EQ(r["a1"]["refused"][1], (JsonOrdonne{{"name", "absent.pdf"}, {"reason", "introuvable (déplacé ou supprimé ?)"}}));
  EXPECT_EQ(r["a2"]["files"].size(), 1u) << "un chemin déjà là n'ajoute rien";
  EXPECT_TRUE(r["a2"]["refused"].empty()) << "et ne refuse rien";

  // The archive is kept as the folder it was unpacked into, with its source.
  ASSERT_EQ(r["c1"]["type"], "conversation_files") << r["c1"].dump();
  ASSERT_EQ(r["c1"]["files"].size(), 1u);
  const auto& deplie = r["c1"]["files"][0];
  EXPECT_EQ(deplie["kind"], "folder");
  EXPECT_EQ(deplie["source"], (racine / "plans.zip").string());
  const fs::path chemin_deplie = deplie["path"].get<std::string>();
  // The unpacked folder sits directly under extraits, outside the folder the archive came from.
  EXPECT_EQ(chemin_deplie.parent_path(), lieux.extraits());
  EXPECT_EQ(lire_fichier(chemin_deplie / "plan.txt"), "plan");
  EXPECT_EQ(r["c1"]["warnings"].size(), 1u) << r["c1"].dump();

  attendre_erreur(r["x1"], "not_found", "Cette entrée n'est pas dans les fichiers communs du Profil.");
  // cctp was added by the earlier batch, so this removal also shows that the list lasts from one
  // session to the next on the same runtime.
  r = poste.jouer({cmd("remove_common_file", "x2", {{"path", cctp}}), cmd("get_common_files", "g1")});
  EXPECT_TRUE(r["x2"]["files"].empty()) << r["x2"].dump();
  EXPECT_TRUE(fs::exists(cctp)) << "le fichier lui-même n'est jamais touché";
}

// Additions and the work folder follow different rules. A bad path in add is listed in refused and
// the rest of the command still applies, whereas a work_folder naming a plain file turns the whole
// answer into an error.
TEST_F(SessionDuPoste, les_fichiers_d_un_agent_passent_le_controle_et_son_dossier_de_travail_est_le_sien) {
  const fs::path chantier = racine / "chantier";
  ecrire_fichier(chantier / "planning.txt", "semaine 12");
  ecrire_fichier(racine / "note.txt", "n");
  Poste poste(racine);
  const std::string id = poste.une(cmd("get_team", "t"))["members"][0]["id"];
  auto r = poste.jouer({
      cmd("set_agent_files", "f1",
          {{"agent_id", id}, {"add", {chantier.string(), (racine / "outil.exe").string()}}, {"work_folder", chantier.string()}}),
      cmd("set_agent_files", "f2", {{"agent_id", id}, {"work_folder", (racine / "note.txt").string()}}),
      cmd("set_agent_files", "f3", {{"agent_id", "personne"}, {"add", {chantier.string()}}}),
  });
  ASSERT_EQ(r["f1"]["type"], "team") << r["f1"].dump();
  const auto& pieces = r["f1"]["members"][0]["own_files"];
  ASSERT_EQ(pieces.size(), 1u) << r["f1"].dump();
  EXPECT_EQ(pieces[0]["path"], chantier.string());
  EXPECT_EQ(pieces[0]["kind"], "folder");
  ASSERT_EQ(r["f1"]["refused"].size(), 1u);
  EXPECT_EQ(r["f1"]["refused"][0]["name"], "outil.exe");
  EXPECT_EQ(r["f2"]["type"], "error") << "un fichier n'est pas un dossier de travail";
  EXPECT_EQ(r["f2"]["code"], "invalid_command");
  attendre_erreur(r["f3"], "not_found", "Cet agent ne fait pas partie de votre équipe.");
}

// An older version's data: the single notebook, a project with its notebook,
// the library. The member of a note is the member of the conversation that
// holds its run, in whichever workspace.
class DonneesDAvant : public SessionDuPoste {
 protected:
  // Runs after the base fixture has set the paths and before the test body builds a Poste, so the
  // old files are in place when the runtime starts.
  DonneesDAvant() {
    ecrire_fichier(lieux.equipe(), R"({"version": 1, "members": [)"
                                   R"({"id": "agt-a", "template": "assistant", "name": "A"},)"
                                   R"({"id": "agt-b", "template": "juriste", "name": "B"}]})");
    // Gives conv-b the agent agt-b in the workspace equipe-1. With the run file placed under the
    // same conversation, run-b can be traced to agt-b.
    conversations::DepotConversations(lieux.conversations() / "equipe-1")
        .changer_metadonnees("conv-b", JsonOrdonne{{"agent", "agt-b"}});
    ecrire_fichier(lieux.conversations() / "equipe-1" / "conv-b" / "runs" / "run-b.jsonl", "");
    // Three notes for three outcomes: n1 names run-b and goes to agt-b, while n2 and n3 lead to no
    // conversation and go to the first member, agt-a.
    ecrire_fichier(lieux.memoire() / "carnet.jsonl",
                   note("n1", "run-b") + note("n2", "") + note("n3", "run-inconnue"));
    ecrire_fichier(lieux.local() / "espaces" / "personnel" / "projets.json",
                   R"({"projects": [{"folder": "/chantiers/ecole", "agents": ["agt-b"]}]})");
    // This notebook already belongs to agt-b, so n4 should join n1 in that member's notes.
    ecrire_fichier(lieux.memoire() / "projets" / "ecole" / "agt-b.jsonl", note("n4", ""));
    ecrire_fichier(lieux.itinerant() / "bibliotheque.json",
                   R"({"version": 1, "entries": [{"path": "/bib/ccag.pdf", "name": "ccag.pdf", "kind": "file",)"
                   R"( "size": 10, "source": null, "added_at": "2024-01-01T00:00:00.000Z"}]})");
  }
  // Builds one line of a notebook. The closing line break is part of the result, so notes can be
  // joined with + to form a file.
  static std::string note(const std::string& id, const std::string& run) {
    return Json{{"id", id}, {"date", "2024-01-01T10:00:00+01:00"}, {"texte", "note " + id}, {"provenance", run}}.dump() +
           "\n";
  }
  // Opens the notebooks afresh from the folder at each call, so it reports what the runtime has
  // stored and not the content of an earlier call.
  std::vector<std::string> notes_de(const std::string& membre) {
    std::vector<std::string> ids;
    for (const auto& n : memory::Carnets(lieux.memoire()).de(membre)->entrees()) ids.push_back(n.id);
    return ids;
  }
};

// Both starts must meet the same expectations. The first one moves the old data, and the second
// finds it already moved and must not add n1, n4, the project folder or the library entry again.
TEST_F(DonneesDAvant, les_migrations_jouent_au_demarrage_et_rejouees_ne_doublent_rien) {
  for (int demarrage = 0; demarrage < 2; ++demarrage) {
    Poste poste(racine);
    auto r = poste.jouer({cmd("get_team", "t"), cmd("get_common_files", "c")});
    SCOPED_TRACE("démarrage " + std::to_string(demarrage));
    EXPECT_EQ(notes_de("agt-b"), (std::vector<std::string>{"n1", "n4"}));
    EXPECT_EQ(notes_de("agt-a"), (std::vector<std::string>{"n2", "n3"})) << "sans conversation : le premier membre";
    EXPECT_FALSE(fs::exists(lieux.memoire() / "carnet.jsonl"));
    EXPECT_TRUE(fs::exists(lieux.local() / "espaces" / "personnel" / "projets.avant-0114.json"));
    EXPECT_TRUE(fs::exists(lieux.itinerant() / "bibliotheque.avant-0114.json"));
    ASSERT_EQ(r["t"]["type"], "team") << r["t"].dump();
    // Index 1 is agt-b, the agent named by the old project, whose folder becomes one of that
    // member's own files.
    const auto& pieces = r["t"]["members"][1]["own_files"];
    ASSERT_EQ(pieces.size(), 1u) << r["t"].dump();
    EXPECT_EQ(pieces[0]["path"], "/chantiers/ecole");
    ASSERT_EQ(r["c"]["files"].size(), 1u) << r["c"].dump();
    EXPECT_EQ(r["c"]["files"][0]["path"], "/bib/ccag.pdf");
  }
}

TEST_F(DonneesDAvant, une_migration_qui_echoue_laisse_ses_fichiers_et_le_poste_demarre) {
  // Replaces the valid file written by the constructor, so only the project step meets unreadable
  // data.
  ecrire_fichier(lieux.local() / "espaces" / "personnel" / "projets.json", "{pas du json");
  Poste poste(racine);
  auto r = poste.jouer({cmd("get_team", "t"), cmd("get_common_files", "c")});
  EXPECT_EQ(r["t"]["type"], "team") << r["t"].dump();
  EXPECT_EQ(r["c"]["type"], "common_files") << r["c"].dump();
  // n4 is missing because it belongs to the project that could not be read. Its notebook must
  // still be in the old place, as checked below, so the note is not lost.
  EXPECT_EQ(notes_de("agt-b"), (std::vector<std::string>{"n1"})) << "le carnet commun est rangé quand même";
  EXPECT_TRUE(fs::exists(lieux.local() / "espaces" / "personnel" / "projets.json"));
  EXPECT_TRUE(fs::exists(lieux.memoire() / "projets" / "ecole" / "agt-b.jsonl"));
  EXPECT_EQ(r["c"]["files"].size(), 1u) << "la bibliothèque, elle, est reprise";
}

}  // namespace
}  // namespace orvalin::bootstrap
