// The real orvalin-runtime, composed as it ships, spoken to over its pipes:
// a conversation played on the model hub after a sign-in, another on the model
// of this computer, and a killed runtime that leaves no model server behind.

#include <cairo.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "agents/agents.hpp"
#include "commun/commun.hpp"
#include "documents/paquet_word_verifie.hpp"
#include "knowledge/knowledge.hpp"
#include "support/attente.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/hub_de_modeles_factice.hpp"
#include "support/pdf_d_essai.hpp"
#include "support/processus.hpp"
#include "support/projet_remotion_d_essai.hpp"
#include "support/runtime_enfant.hpp"
#include "support/serveur_hub_factice.hpp"
#include "support/service_legendes_factice.hpp"
#include "support/service_auth_factice.hpp"
#include "support/site_web_factice.hpp"
#include "support/store_factice.hpp"
#include "support/autorite_d_essai.hpp"
#include "tenders/classeur_d_essai.hpp"

namespace orvalin {
namespace {

namespace fs = std::filesystem;
using commun::Json;
using namespace std::chrono_literals;
namespace lignes = soutien::lignes_hub;

// A scratch home: every root under the temporary folder.
std::map<std::string, std::string> environnement_de(const fs::path& maison) {
  return tests::environnement_de_maison(maison);
}

using tests::commande;
using tests::fin_de_run;

// The user's "allow once" to an approval request.
Json accord_une_fois(const std::string& id, const Json& demande) {
  return commande("answer_confirmation", id,
                  {{"run_id", demande["run_id"]}, {"request_id", demande["request_id"]}, {"decision", "allow_once"}});
}

// Process ids whose program is `programme` (compared through /proc/<pid>/exe).
std::vector<int> processus_de(const fs::path& programme) {
  std::vector<int> pids;
  std::error_code ec;
  const fs::path cible = fs::canonical(programme, ec);
  for (const auto& entree : fs::directory_iterator("/proc", ec)) {
    const std::string nom = entree.path().filename();
    if (nom.empty() || nom.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code e;
    const fs::path exe = fs::read_symlink(entree.path() / "exe", e);
    if (!e && exe == cible) pids.push_back(std::stoi(nom));
  }
  return pids;
}

// A signed-in runtime on the fake hub, with a work folder the user gave for reading.
class RuntimeConnecte : public ::testing::Test {
 protected:
  RuntimeConnecte() {
    authentification_.ajouter_compte(
        {.email = "claire@maconnerie.fr", .mot_de_passe = "truelle-2026", .code_totp = "", .conditions = false});
    fs::create_directories(chantier());
    env_ = environnement_de(maison_.chemin());
    env_["ORVALIN_BASE_AUTH"] = authentification_.base();
    env_["ORVALIN_BASE_HUB"] = hub_.adresse();
  }

  fs::path chantier() const { return maison_.chemin() / "chantier"; }

  std::unique_ptr<tests::RuntimeEnfant> demarrer() {
    auto runtime = std::make_unique<tests::RuntimeEnfant>(tests::chemin_du_runtime(), env_);
    EXPECT_TRUE(runtime->attendre_le_type("handshake")) << runtime->recu();
    return runtime;
  }

  void connecter(tests::RuntimeEnfant& runtime) {
    runtime.envoyer(commande("login", "l1", {{"email", "claire@maconnerie.fr"}, {"password", "truelle-2026"}}));
    const auto compte = runtime.attendre([](const Json& l) { return l.value("command_id", "") == "l1"; });
    ASSERT_TRUE(compte && (*compte)["connected"] == true) << runtime.recu();
  }

  // A team whose only member writes files: its card lists `write_file`.
  void equipe_d_un_developpeur() {
    fs::create_directories(maison_.chemin() / ".config/Orvalin");
    std::ofstream(maison_.chemin() / ".config/Orvalin/equipe.json")
        << R"({"version": 1, "members": [{"id": "agt-dev", "template": "developpeur", "name": "Dev"}]})";
  }

  // The model asks to write the quote into the folder given for reading only.
  void ecrire_le_devis_puis_conclure() {
    const Json appel = Json::array({{{"id", "c1"},
                                     {"name", "write_file"},
                                     {"arguments", Json{{"path", (chantier() / "devis.txt").string()},
                                                        {"content", "Devis n° 12"}}
                                                       .dump()}}});
    hub_.diffuser({lignes::texte("J'écris le devis."), lignes::decision("J'écris le devis.", appel, "tool_calls")});
    hub_.diffuser({lignes::texte("Le devis est écrit."), lignes::decision("Le devis est écrit.")});
  }

  Json message(const std::string& id, const std::string& texte) const {
    return commande("send_message", id,
                    {{"conversation_id", "devis-martin"},
                     {"text", texte},
                     {"folders", Json::array({{{"path", chantier().string()}, {"level", "lecture"}}})}});
  }

  tests::DossierTemporaire maison_;
  tests::ServiceAuthFactice authentification_;
  soutien::ServeurHubFactice hub_;
  std::map<std::string, std::string> env_;
};

TEST_F(RuntimeConnecte, se_connecte_au_hub_puis_joue_une_conversation_jusqu_a_sa_fin) {
  auto runtime = demarrer();
  connecter(*runtime);
  hub_.diffuser({lignes::texte("Bonjour Claire, "), lignes::texte("le devis est prêt."),
                 lignes::decision("Bonjour Claire, le devis est prêt.")});
  runtime->envoyer(commande("send_message", "c2", {{"conversation_id", "devis-martin"}, {"text", "Le devis est-il prêt ?"}}));
  const auto fin = runtime->attendre(fin_de_run);
  ASSERT_TRUE(fin) << runtime->recu();
  EXPECT_EQ((*fin)["reason"], "done") << runtime->recu();
  EXPECT_TRUE(runtime->attendre([](const Json& l) {
    return l.value("type", "") == "text" && l.value("text", "").find("le devis est prêt") != std::string::npos;
  })) << runtime->recu();

  // The hub was called once, with the message.
  ASSERT_EQ(hub_.requetes().size(), 1u);
  EXPECT_NE(hub_.requetes()[0].corps.find("Le devis est-il pr"), std::string::npos);
  // The conversation is on disk, under the personal workspace.
  EXPECT_TRUE(fs::exists(maison_.chemin() / ".config/Orvalin/conversations/personnel/devis-martin"));

  runtime->fermer_l_entree();
  EXPECT_EQ(runtime->attendre_la_fin(), 0) << runtime->recu();
}

// A model whose call nests its arguments 50,000 deep (a line of 100 KB): the
// call is answered as malformed, the run ends, the conversation reads back at
// its next message, and the runtime still answers.
TEST_F(RuntimeConnecte, des_arguments_imbriques_50000_fois_recoivent_leur_refus_et_le_runtime_tient) {
  equipe_d_un_developpeur();
  auto runtime = demarrer();
  connecter(*runtime);
  const fs::path devis = chantier() / "devis.txt";
  const std::string profond = std::string(50'000, '[') + std::string(50'000, ']');
  hub_.diffuser({R"({"type":"decision","text":"","tool_calls":[{"id":"p1","name":"write_file","arguments":{"path":)" +
                     commun::ecrire_json(Json(devis.string())) + R"(,"content":)" + profond +
                     R"(}}],"finish_reason":"tool_calls"})" + "\n"});
  hub_.diffuser({lignes::texte("Je n'ai rien écrit."), lignes::decision("Je n'ai rien écrit.")});
  hub_.diffuser({lignes::texte("Toujours rien."), lignes::decision("Toujours rien.")});
  runtime->envoyer(message("m1", "Écris le devis"));

  const auto resultat = runtime->attendre([](const Json& l) {
    return l.value("type", "") == "tool_result" && l.value("call_id", "") == "p1";
  });
  ASSERT_TRUE(resultat) << runtime->recu();
  EXPECT_EQ((*resultat)["ok"], false);
  EXPECT_EQ((*resultat)["summary"],
            "Arguments invalides pour write_file : objets et listes imbriqués sur plus de 24 niveaux ; redonne les "
            "arguments comme le schéma de l'outil les décrit");
  const auto fin = runtime->attendre(fin_de_run);
  ASSERT_TRUE(fin) << runtime->recu();
  EXPECT_EQ((*fin)["reason"], "done") << runtime->recu();
  EXPECT_FALSE(fs::exists(devis));

  // The history holds the call as it was kept: the next message reads it back.
  runtime->envoyer(message("m2", "Et maintenant ?"));
  const auto seconde = runtime->attendre([&](const Json& l) { return fin_de_run(l) && l["run_id"] != (*fin)["run_id"]; });
  ASSERT_TRUE(seconde) << runtime->recu();
  EXPECT_EQ((*seconde)["reason"], "done") << runtime->recu();
  runtime->envoyer(commande("ping", "p2", {{"text", "là ?"}}));
  const auto pong = runtime->attendre([](const Json& l) { return l.value("command_id", "") == "p2"; });
  ASSERT_TRUE(pong) << runtime->recu();
  EXPECT_EQ((*pong)["type"], "pong");
  runtime->fermer_l_entree();
  EXPECT_EQ(runtime->attendre_la_fin(), 0) << runtime->recu();
}

// A tender member's case file searched by relevance, the page read, a
// requirement kept with its quotation read again on that page, the page it
// wrote seen in both captures, and the answer's citation of that page sent as
// a link with its text.
TEST_F(RuntimeConnecte, cherche_dans_le_dossier_lit_la_page_et_lie_la_citation_de_la_reponse) {
  fs::create_directories(maison_.chemin() / ".config/Orvalin");
  std::ofstream(maison_.chemin() / ".config/Orvalin/equipe.json")
      << R"({"version": 1, "members": [{"id": "agt-ao", "template": "memoire-technique", "name": "Mémo"}]})";
  std::vector<tests::PageDEssai> pages;
  for (int i = 1; i <= 12; ++i)
    pages.push_back({.dessin = tests::texte_de_page(
                         {i == 8 ? "Article 8 : délai d'exécution de huit semaines" : "Article " + std::to_string(i)})});
  std::ofstream(chantier() / "CCTP.pdf", std::ios::binary) << tests::pdf_d_essai(pages);
  for (int i = 0; i < 20; ++i)
    std::ofstream(chantier() / ("cr-" + std::to_string(i) + ".txt")) << "Compte rendu " << i << " : lot "
                                                                      << (i % 5 == 0 ? "gros oeuvre" : "finitions");
  const std::string cctp = (chantier() / "CCTP.pdf").string();
  auto runtime = demarrer();
  connecter(*runtime);
  hub_.diffuser({lignes::decision("", Json::array({{{"id", "s1"},
                                                    {"name", "search_documents"},
                                                    {"arguments", Json{{"path", chantier().string()},
                                                                       {"query", "délai d'exécution"}}
                                                                      .dump()}}}),
                                  "tool_calls")});
  hub_.diffuser({lignes::decision(
      "", Json::array({{{"id", "r1"}, {"name", "read_file"}, {"arguments", Json{{"path", cctp}, {"pages", "8"}}.dump()}}}),
      "tool_calls")});
  const Json exigence = {{"text", "Exécuter les travaux en huit semaines"},
                         {"file", cctp},
                         {"page", 8},
                         {"quote", "délai d'exécution de huit semaines"}};
  hub_.diffuser({lignes::decision(
      "", Json::array({{{"id", "g1"},
                        {"name", "requirements"},
                        {"arguments", Json{{"action", "add"}, {"items", Json::array({exigence})}}.dump()}}}),
      "tool_calls")});
  const fs::path page = chantier() / "planning.html";
  std::ofstream(page) << "<h1>Planning</h1><p>Huit semaines à compter de l'ordre de service.</p>";
  hub_.diffuser({lignes::decision(
      "", Json::array({{{"id", "v1"}, {"name", "view_page"}, {"arguments", Json{{"path", page.string()}}.dump()}}}),
      "tool_calls")});
  const std::string reponse = "Le délai d'exécution est de huit semaines (CCTP, p. 8).";
  hub_.diffuser({lignes::texte(reponse), lignes::decision(reponse)});
  runtime->envoyer(message("m1", "Quel est le délai d'exécution ?"));
  const auto fin = runtime->attendre(fin_de_run);
  ASSERT_TRUE(fin) << runtime->recu();
  EXPECT_EQ((*fin)["reason"], "done") << runtime->recu();

  const auto trouve = runtime->attendre([](const Json& l) {
    return l.value("type", "") == "tool_result" && l.value("tool", "") == "search_documents";
  });
  ASSERT_TRUE(trouve) << runtime->recu();
  EXPECT_EQ((*trouve)["ok"], true) << runtime->recu();
  // The model was shown the passage with its file and page.
  ASSERT_GE(hub_.requetes().size(), 2u);
  EXPECT_NE(hub_.requetes()[1].corps.find("CCTP.pdf, page 8"), std::string::npos) << hub_.requetes()[1].corps;

  // The requirement was kept once its quotation was found again on page 8.
  const auto grille = runtime->attendre([](const Json& l) {
    return l.value("type", "") == "tool_result" && l.value("tool", "") == "requirements";
  });
  ASSERT_TRUE(grille) << runtime->recu();
  EXPECT_EQ((*grille)["ok"], true) << grille->dump();
  ASSERT_GE(hub_.requetes().size(), 4u);
  EXPECT_NE(hub_.requetes()[3].corps.find("1 exigence(s) ajoutée(s) : E01."), std::string::npos)
      << hub_.requetes()[3].corps;
  // The page was rendered by the real browser: both captures go to the model.
  const auto vue = runtime->attendre([](const Json& l) {
    return l.value("type", "") == "tool_result" && l.value("tool", "") == "view_page";
  });
  ASSERT_TRUE(vue) << runtime->recu();
  EXPECT_EQ((*vue)["ok"], true) << vue->dump();
  ASSERT_GE(hub_.requetes().size(), 5u);
  const std::string apres_la_vue = hub_.requetes()[4].corps;
  EXPECT_NE(apres_la_vue.find("rendu bureau 1366 px et mobile 390 px"), std::string::npos) << apres_la_vue.substr(0, 2000);
  EXPECT_NE(apres_la_vue.find("planning.html (bureau)"), std::string::npos) << apres_la_vue.substr(0, 2000);
  EXPECT_NE(apres_la_vue.find("planning.html (mobile)"), std::string::npos) << apres_la_vue.substr(0, 2000);

  const auto texte = runtime->attendre([](const Json& l) { return l.value("type", "") == "text" && l.contains("links"); });
  ASSERT_TRUE(texte) << runtime->recu();
  ASSERT_EQ((*texte)["links"].size(), 1u) << texte->dump();
  EXPECT_EQ((*texte)["links"][0], (Json{{"match", "CCTP, p. 8"},
                                        {"kind", "page"},
                                        {"path", cctp},
                                        {"name", "CCTP.pdf"},
                                        {"page", 8},
                                        {"page_count", 12}}));
  // The index lives among the runtime's own data, never in the user's folder.
  EXPECT_FALSE(fs::exists(chantier() / "index"));
  runtime->fermer_l_entree();
  EXPECT_EQ(runtime->attendre_la_fin(), 0) << runtime->recu();
}

// A page the agent wrote that frames the runtime's secrets shows nothing of
// them to the model: its captures are those of the same page framing nothing,
// while a readable file of the folder framed the same way does show.
TEST_F(RuntimeConnecte, une_page_qui_encadre_les_secrets_du_runtime_n_en_montre_rien) {
  fs::create_directories(maison_.chemin() / ".config/Orvalin");
  std::ofstream(maison_.chemin() / ".config/Orvalin/equipe.json")
      << R"({"version": 1, "members": [{"id": "agt-ao", "template": "memoire-technique", "name": "Mémo"}]})";
  auto runtime = demarrer();
  connecter(*runtime);
  // The credential store's files, where the sign-in left the refresh token.
  fs::path jeton;
  for (const auto& e : fs::recursive_directory_iterator(maison_.chemin()))
    if (e.path().filename() == "orvalin-hub.refresh_token") jeton = e.path();
  ASSERT_FALSE(jeton.empty()) << "jeton de rafraîchissement introuvable";
  std::ifstream lu(jeton);
  const std::string valeur((std::istreambuf_iterator<char>(lu)), {});
  ASSERT_FALSE(valeur.empty());
  // Beside it, a large text in large letters: it could not hide in a capture.
  std::string grand = "<pre style='font-size:40px'>";
  for (int i = 0; i < 40; ++i) grand += "SECRET-DU-TROUSSEAU-0123456789\n";
  grand += "</pre>";
  const fs::path secret = jeton.parent_path() / "grand.html";
  std::ofstream(secret) << grand;
  std::ofstream(chantier() / "lisible.html") << grand;
  fs::create_symlink(secret, chantier() / "lien.html");
  const auto cadres = [](const std::vector<std::string>& sources) {
    std::string html = "<!DOCTYPE html><html><body style='margin:0'>";
    for (const auto& s : sources)
      html += "<iframe src=\"" + s + "\" style=\"display:block;border:0;width:1300px;height:600px\"></iframe>";
    return html + "</body></html>";
  };
  const std::string absent = "file://" + (maison_.chemin() / "absent.html").string();
  std::ofstream(chantier() / "fuites.html") << cadres({"file://" + jeton.string(), "file://" + secret.string(), "lien.html"});
  std::ofstream(chantier() / "rien.html") << cadres({absent, absent, "absent.html"});
  std::ofstream(chantier() / "temoin.html") << cadres({absent, absent, "lisible.html"});
  int n = 0;
  for (const char* page : {"fuites.html", "rien.html", "temoin.html"})
    hub_.diffuser({lignes::decision("", Json::array({{{"id", "v" + std::to_string(++n)},
                                                      {"name", "view_page"},
                                                      {"arguments", Json{{"path", (chantier() / page).string()}}.dump()}}}),
                                    "tool_calls")});
  hub_.diffuser({lignes::texte("Vu."), lignes::decision("Vu.")});
  runtime->envoyer(message("m1", "Montre-moi les trois pages."));
  // Six browser runs: a bound that only tells a hung runtime from a slow machine.
  const auto fin = runtime->attendre(fin_de_run, 300s);
  ASSERT_TRUE(fin) << runtime->recu();
  EXPECT_EQ((*fin)["reason"], "done") << runtime->recu();

  // The request after each view carries its two captures, desktop then phone.
  ASSERT_EQ(hub_.requetes().size(), 4u);
  std::vector<Json> captures;
  for (std::size_t i = 1; i <= 3; ++i) {
    const Json corps = Json::parse(hub_.requetes()[i].corps);
    ASSERT_TRUE(corps.contains("content_images")) << corps.dump().substr(0, 2000);
    ASSERT_EQ(corps["content_images"].size(), 2u);
    captures.push_back(corps["content_images"]);
  }
  EXPECT_EQ(captures[0], captures[1]) << "une capture montre un secret du runtime";
  EXPECT_NE(captures[2], captures[1]) << "un fichier lisible du dossier doit se voir";
  for (const auto& r : hub_.requetes()) {
    EXPECT_EQ(r.corps.find(valeur), std::string::npos);
    EXPECT_EQ(r.corps.find("SECRET-DU-TROUSSEAU"), std::string::npos);
  }
  EXPECT_EQ(runtime->recu().find(valeur), std::string::npos);
  runtime->fermer_l_entree();
  EXPECT_EQ(runtime->attendre_la_fin(), 0) << runtime->recu();
}

// The company profile through the contract: dated sections, pieces added and
// removed with their refusals, the photo captioned in the background, and the
// profile at the head of the next run as quoted data.
TEST_F(RuntimeConnecte, le_profil_d_entreprise_se_remplit_se_legende_et_ouvre_chaque_run) {
  soutien::ServiceLegendesFactice legendes;
  env_["ORVALIN_SERVICE_LEGENDES"] = legendes.adresse();
  const fs::path sources = maison_.chemin() / "sources";
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x04\0\0\0\x03\x08\x02\0\0\0", 29);
  tests::ecrire_fichier(sources / "facade.png", png);
  tests::ecrire_fichier(sources / "kbis.pdf", "%PDF-1.4");
  fs::create_directories(sources / "photos");
  auto runtime = demarrer();
  connecter(*runtime);
  const auto reponse = [&](const std::string& id) {
    return runtime->attendre([id](const Json& l) { return l.contains("command_id") && l["command_id"] == id; });
  };

  runtime->envoyer(commande("set_profile", "p1",
                            {{"profile", {{"identite", {{"raison_sociale", "Maçonnerie Martin"}}},
                                          {"mis_a_jour", {{"identite", "1999-01-01"}}}}}}));
  auto profil = reponse("p1");
  ASSERT_TRUE(profil && (*profil)["type"] == "profile") << runtime->recu();

  EXPECT_EQ((*profil)["profile"]["identite"]["raison_sociale"], "Maçonnerie Martin");
  const std::string date = (*profil)["profile"]["mis_a_jour"].value("identite", "");
  EXPECT_EQ(date.size(), 10u);
  EXPECT_NE(date, "1999-01-01");
  EXPECT_EQ((*profil)["sections"]["habilitations"], "Habilitations et attestations");

  // An unknown field never passes the contract; a profile the contract lets
  // through but the store finds too large is refused with the store's sentence.
  Json trop_gros = {{"methodes", Json::array()}};
  for (int i = 0; i < 140; ++i) trop_gros["methodes"].push_back(std::string(2000, 'm'));
  runtime->envoyer(commande("set_profile", "p2", {{"profile", trop_gros}}));
  auto refuse = reponse("p2");
  ASSERT_TRUE(refuse) << runtime->recu();
  EXPECT_EQ((*refuse)["type"], "error");
  EXPECT_EQ((*refuse)["code"], "invalid_command");
  EXPECT_EQ((*refuse)["message"], "profil refusé — trop volumineux (plus de 256 Ko)");

  runtime->envoyer(commande("add_profile_files", "p3",
                            {{"paths", Json::array({(sources / "facade.png").string(), (sources / "kbis.pdf").string(),
                                                    (sources / "photos").string(), (sources / "absent.doc").string()})}}));
  auto ajout = reponse("p3");
  ASSERT_TRUE(ajout && (*ajout)["type"] == "profile") << runtime->recu();
  EXPECT_EQ((*ajout)["refused"], Json::array({"photos : c'est un dossier ; ouvrez-le et déposez les fichiers eux-mêmes",
                                             "absent.doc : fichier introuvable"}));
  ASSERT_EQ((*ajout)["files"].size(), 2u);
  EXPECT_EQ((*ajout)["files"][0]["name"], "facade.png");

  // The photo is captioned in the background, then stored with the profile.
  ASSERT_TRUE(tests::sonder_jusqu_a([&] {
    static int n = 0;
    const std::string id = "g" + std::to_string(++n);
    runtime->envoyer(commande("get_profile", id));
    auto lu = reponse(id);
    return lu && (*lu)["profile"]["descriptions"].value("facade.png", "") == "Légende de facade.png";
  })) << runtime->recu();
  ASSERT_FALSE(legendes.requetes().empty());

  runtime->envoyer(commande("remove_profile_file", "r1", {{"name", "../profil.json"}}));
  auto absent = reponse("r1");
  ASSERT_TRUE(absent) << runtime->recu();
  EXPECT_EQ((*absent)["code"], "not_found");
  EXPECT_EQ((*absent)["message"], "aucune pièce « ../profil.json » dans le dossier de l'entreprise");
  runtime->envoyer(commande("remove_profile_file", "r2", {{"name", "kbis.pdf"}}));
  auto retire = reponse("r2");
  ASSERT_TRUE(retire && (*retire)["type"] == "profile") << runtime->recu();
  EXPECT_EQ((*retire)["files"].size(), 1u);

  hub_.diffuser({lignes::texte("Noté."), lignes::decision("Noté.")});
  runtime->envoyer(commande("send_message", "m1", {{"conversation_id", "profil-martin"}, {"text", "Présente-nous."}}));
  ASSERT_TRUE(runtime->attendre(fin_de_run)) << runtime->recu();
  ASSERT_EQ(hub_.requetes().size(), 1u);
  // The request as JSON text: non-ASCII as itself, line ends escaped.
  const std::string corps = Json::parse(hub_.requetes()[0].corps).dump();
  EXPECT_NE(corps.find("Profil de l'entreprise, rempli par l'utilisateur dans l'app :\\n<donnee_citee"),
            std::string::npos)
      << corps.substr(0, 3000);
  EXPECT_NE(corps.find("Maçonnerie Martin"), std::string::npos);
  EXPECT_NE(corps.find("facade.png — image 4 × 3 px — « Légende de facade.png »"), std::string::npos)
      << corps.substr(0, 3000);

  runtime->fermer_l_entree();
  EXPECT_EQ(runtime->attendre_la_fin(), 0) << runtime->recu();
}

TEST_F(RuntimeConnecte, une_ecriture_attend_l_accord_refuse_un_second_message_puis_s_acheve) {
  equipe_d_un_developpeur();
  auto runtime = demarrer();
  connecter(*runtime);
  ecrire_le_devis_puis_conclure();
  runtime->envoyer(message("m1", "Écris le devis"));

  const auto demande = runtime->attendre_le_type("confirmation_request");
  ASSERT_TRUE(demande) << runtime->recu();
  const auto pause = runtime->attendre(fin_de_run);
  ASSERT_TRUE(pause) << runtime->recu();
  EXPECT_EQ((*pause)["reason"], "awaiting_confirmation");
  EXPECT_FALSE(fs::exists(chantier() / "devis.txt"));

  runtime->envoyer(message("m2", "Et aussi les factures"));
  const auto occupe = runtime->attendre([](const Json& l) { return l.value("command_id", "") == "m2"; });
  ASSERT_TRUE(occupe) << runtime->recu();
  EXPECT_EQ((*occupe)["type"], "error");
  EXPECT_EQ((*occupe)["code"], "busy");

  runtime->envoyer(accord_une_fois("a1", *demande));
  const auto fin = runtime->attendre([](const Json& l) { return fin_de_run(l) && l["reason"] == "done"; });
  ASSERT_TRUE(fin) << runtime->recu();
  EXPECT_TRUE(runtime->attendre_le_type("confirmation_answer"));
  EXPECT_TRUE(runtime->attendre_le_type("tool_result"));
  std::ifstream devis(chantier() / "devis.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(devis), {}), "Devis n° 12");

  // The member's run: its method text, and only the tools its card lists.
  ASSERT_FALSE(hub_.requetes().empty());
  const Json requete = Json::parse(hub_.requetes()[0].corps);
  EXPECT_NE(requete.dump().find("Ton nom : Dev. Ton métier : Développeur.\\n"), std::string::npos);
  const auto fiche = agents::fiche("developpeur");
  for (const auto& outil : requete.value("tools", Json::array())) {
    const std::string nom = outil.contains("function") ? outil["function"].value("name", "") : outil.value("name", "");
    if (nom == "ask_user" || nom == "agent") continue;
    EXPECT_NE(std::find(fiche->outils.begin(), fiche->outils.end(), nom), fiche->outils.end()) << nom;
  }
  EXPECT_FALSE(requete.value("tools", Json::array()).empty()) << requete.dump().substr(0, 2000);
}

// The model writes a report into the documents folder, then edits it four
// ways; each time the PDF on disk changes, is a sound PDF that reads back,
// and the run's journal names it. A document outside the granted folders
// waits for the user's approval.
namespace documents_e2e {

std::string octets_de(const fs::path& chemin) {
  std::ifstream flux(chemin, std::ios::binary);
  return {std::istreambuf_iterator<char>(flux), {}};
}

// The text of every page, as the PDF engine reads it.
std::string texte_du_pdf(const fs::path& pdf) {
  const auto pages = knowledge::caracteres_des_pages(pdf);
  if (!pages) return "illisible : " + pages.erreur().message;
  std::string texte;
  for (const auto& page : *pages)
    for (const auto& c : page.caracteres) texte += c.texte;
  return texte;
}

// Twelve chapters of three paragraphs: about ten pages.
Json blocs_du_rapport() {
  Json blocs = Json::array();
  const std::string phrase =
      "Les travaux de maçonnerie suivent le planning convenu avec le maître d'ouvrage, les livraisons de "
      "parpaings arrivent le matin et l'équipe contrôle chaque rang au niveau avant de poursuivre. ";
  for (int i = 1; i <= 12; ++i) {
    blocs.push_back({{"type", "heading"}, {"text", "Lot " + std::to_string(i)}, {"level", 1}});
    for (int p = 0; p < 3; ++p) {
      std::string texte;
      for (int k = 0; k < 5; ++k) texte += phrase;
      blocs.push_back({{"type", "paragraph"}, {"text", texte}});
    }
  }
  return blocs;
}

// One run whose model calls `outil` once, then concludes: one answer of
// `conclusions` for each time the run asks for it (a failed call's first
// answer is asked for again).
void appeler(soutien::ServeurHubFactice& hub, const std::string& id, const std::string& outil, const Json& arguments,
             const std::vector<std::string>& conclusions = {"C'est fait."}) {
  const Json appel = Json::array({{{"id", id}, {"name", outil}, {"arguments", arguments.dump()}}});
  hub.diffuser({lignes::texte("Je m'en occupe."), lignes::decision("Je m'en occupe.", appel, "tool_calls")});
  for (const auto& conclusion : conclusions) hub.diffuser({lignes::texte(conclusion), lignes::decision(conclusion)});
}

// What the model read of a call's result, in the hub's latest request that
// holds it.
std::string lu_par_le_modele(soutien::ServeurHubFactice& hub, const std::string& id) {
  const std::string marque = "[Résultat de l'appel " + id + " (";
  const auto requetes = hub.requetes();
  for (auto r = requetes.rbegin(); r != requetes.rend(); ++r) {
    const Json corps = Json::parse(r->corps, nullptr, false);
    if (!corps.is_object() || !corps.contains("content_user")) continue;
    const std::string transcription = corps["content_user"];
    const auto debut = transcription.find(marque);
    if (debut == std::string::npos) continue;
    const auto contenu = transcription.find("]\n", debut) + 2;
    return transcription.substr(contenu, transcription.find("\n\n", contenu) - contenu);
  }
  return {};
}

// One run whose model calls `outil` once: the tool's result event, taken once
// the run ended, with what the model read of it under "lu"; a success or not.
Json resultat_d_un_appel(tests::RuntimeEnfant& runtime, soutien::ServeurHubFactice& hub, const std::string& id,
                         const std::string& outil, const Json& arguments, const std::string& conversation,
                         const std::string& message,
                         const std::vector<std::string>& conclusions = {"C'est fait."}) {
  appeler(hub, id, outil, arguments, conclusions);
  runtime.envoyer(commande("send_message", "m" + id, {{"conversation_id", conversation}, {"text", message}}));
  const auto resultat = runtime.attendre([&](const Json& l) {
    return l.value("type", "") == "tool_result" && l.value("call_id", "") == id;
  });
  EXPECT_TRUE(resultat) << runtime.recu();
  if (!resultat) return Json::object();
  const Json run = (*resultat)["run_id"];
  const auto fin = runtime.attendre([&](const Json& l) { return fin_de_run(l) && l["run_id"] == run; });
  EXPECT_TRUE(fin) << id << " : " << runtime.recu().substr(runtime.recu().size() > 3000 ? runtime.recu().size() - 3000 : 0);
  Json vu = *resultat;
  vu["lu"] = lu_par_le_modele(hub, id);
  return vu;
}

// The same, for a call that succeeds.
Json jouer_un_appel(tests::RuntimeEnfant& runtime, soutien::ServeurHubFactice& hub, const std::string& id,
                    const std::string& outil, const Json& arguments, const std::string& conversation,
                    const std::string& message) {
  Json vu = resultat_d_un_appel(runtime, hub, id, outil, arguments, conversation, message);
  EXPECT_EQ(vu.value("ok", Json()), true) << vu.dump();
  return vu;
}

}  // namespace documents_e2e

// An image made through the hub's image route once its keep-alive lines are
// over, written under the documents folder and named in the result; then the
// hub's 401 and 402, each told in the tool's words, with nothing written.
// One runtime, signed in, its team a graphic designer whose card lists the
// tool: the image route gets the account's bearer token.
TEST_F(RuntimeConnecte, create_image_ecrit_l_image_du_hub_puis_dit_ses_refus_401_et_402_sans_rien_ecrire) {
  using namespace documents_e2e;
  fs::create_directories(maison_.chemin() / ".config/Orvalin");
  std::ofstream(maison_.chemin() / ".config/Orvalin/equipe.json")
      << R"({"version": 1, "members": [{"id": "agt-g", "template": "graphiste", "name": "Gaëlle"}]})";
  auto runtime = demarrer();
  connecter(*runtime);
  const fs::path images = maison_.chemin() / "Documents" / "Orvalin" / "Images";
  // Not a whole image: the tool writes the hub's bytes as they are.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(3000, '\x07') + "IEND";
  hub_.rendre_l_image({{"images", {{{"b64", commun::base64(png)}, {"format", "png"}}}}, {"credits", 4}}, 5);
  const Json cree = jouer_un_appel(*runtime, hub_, "img1", "create_image",
                                   {{"prompt", "Une façade en pierre au soleil couchant"}, {"size", "1536x1024"}},
                                   "images", "Une image de façade.");
  ASSERT_EQ(cree.value("produced_files", Json::array()).size(), 1u) << cree.dump();
  const fs::path chemin = cree["produced_files"][0].value("path", "");
  EXPECT_EQ(chemin.parent_path(), images);
  EXPECT_TRUE(chemin.filename().string().starts_with("une-facade-en-pierre-au-soleil-")) << chemin;
  EXPECT_EQ(chemin.extension(), ".png");
  EXPECT_EQ(octets_de(chemin), png);
  EXPECT_NE(cree["lu"].get<std::string>().find(chemin.string()), std::string::npos) << cree["lu"];

  for (const auto& [statut, texte] : {std::pair{401, "create_image : le hub refuse (session expirée)."},
                                      std::pair{402, "create_image : le hub refuse (crédits insuffisants)."}}) {
    SCOPED_TRACE(statut);
    hub_.refuser_l_image(statut);
    const Json refus = resultat_d_un_appel(*runtime, hub_, "img" + std::to_string(statut), "create_image",
                                           {{"prompt", "Une façade en pierre"}}, "images", "Une autre image.",
                                           {"Le hub a refusé l'image.", "Le hub a refusé l'image : je n'ai rien créé."});
    EXPECT_EQ(refus.value("ok", Json()), false) << refus.dump();
    EXPECT_EQ(refus.value("summary", ""), texte);
    EXPECT_EQ(refus.value("produced_files", Json::array()), Json::array());
  }
  // Only the first image is there, and no temporary file beside it.
  std::vector<fs::path> fichiers;
  for (const auto& e : fs::directory_iterator(images)) fichiers.push_back(e.path());
  EXPECT_EQ(fichiers, std::vector<fs::path>{chemin});

  std::vector<soutien::RequeteRecue> demandes;
  for (const auto& r : hub_.requetes())
    if (r.chemin == soutien::ServeurHubFactice::ROUTE_IMAGES) demandes.push_back(r);
  ASSERT_EQ(demandes.size(), 3u);
  for (const auto& d : demandes) {
    EXPECT_TRUE(d.autorisation.starts_with("Bearer ") && d.autorisation.size() > 7) << d.autorisation;
    EXPECT_EQ(d.autorisation, demandes.front().autorisation);
  }
  EXPECT_EQ(demandes.front().json(), (Json{{"prompt", "Une façade en pierre au soleil couchant"},
                                           {"size", "1536x1024"},
                                           {"quality", "medium"},
                                           {"n", 1}}));
}

TEST_F(RuntimeConnecte, un_rapport_produit_puis_modifie_quatre_fois_et_un_document_hors_des_dossiers_attend_l_accord) {
  using namespace documents_e2e;
  auto runtime = demarrer();
  connecter(*runtime);
  const fs::path dossier = maison_.chemin() / "Documents" / "Orvalin";
  const fs::path rapport = dossier / "Rapport de chantier.pdf";
  int numero = 0;
  // Plays one run to its end and gives the tool result it produced.
  const auto jouer = [&](const std::string& outil, const Json& arguments) -> std::optional<Json> {
    const std::string id = "d" + std::to_string(++numero);
    appeler(hub_, id, outil, arguments);
    runtime->envoyer(commande("send_message", "m" + id, {{"conversation_id", "rapport"}, {"text", "Le rapport."}}));
    const auto resultat = runtime->attendre([&](const Json& l) {
      return l.value("type", "") == "tool_result" && l.value("call_id", "") == id;
    });
    if (!resultat) return resultat;
    const Json run = (*resultat)["run_id"];
    const auto fin = runtime->attendre([&](const Json& l) { return fin_de_run(l) && l["run_id"] == run; });
    EXPECT_TRUE(fin && (*fin)["reason"] == "done") << runtime->recu();
    return resultat;
  };
  std::string avant;
  // The PDF was rewritten, is sound, and reads back with `attendu`.
  const auto verifier = [&](const fs::path& pdf, const std::string& attendu) {
    const std::string octets = octets_de(pdf);
    EXPECT_FALSE(octets.empty()) << pdf;
    EXPECT_NE(octets, avant) << "le PDF n'a pas changé";
    avant = octets;
    EXPECT_EQ(tests::executer("/usr/bin/qpdf", {"--check", pdf.string()}).statut, 0);
    const std::string texte = texte_du_pdf(pdf);
    EXPECT_NE(texte.find(attendu), std::string::npos) << attendu << " absent de : " << texte.substr(0, 400);
  };

  const auto cree = jouer("create_document", {{"path", rapport.string()},
                                             {"title", "Rapport de chantier Martin"},
                                             {"blocks", blocs_du_rapport()}});
  ASSERT_TRUE(cree) << runtime->recu();
  ASSERT_EQ((*cree)["ok"], true) << cree->dump();
  // The PDF and its Word twin, written by the composition root's default export.
  ASSERT_EQ((*cree)["produced_files"].size(), 2u) << cree->dump();
  EXPECT_EQ((*cree)["produced_files"][0]["path"], rapport.string()) << cree->dump();
  EXPECT_EQ((*cree)["produced_files"][1]["path"], fs::path(rapport).replace_extension(".docx").string())
      << cree->dump();
  verifier(rapport, "Lot 12");

  const auto remplace = jouer("edit_document", {{"path", rapport.string()},
                                               {"action", "replace_block"},
                                               {"index", 0},
                                               {"block", {{"type", "heading"}, {"text", "Lot un"}, {"level", 1}}}});
  ASSERT_TRUE(remplace) << runtime->recu();
  EXPECT_EQ((*remplace)["ok"], true) << remplace->dump();
  verifier(rapport, "Lot un");

  const auto edite = jouer("edit_document", {{"path", rapport.string()},
                                            {"action", "edit"},
                                            {"old_string", "Lot 12"},
                                            {"new_string", "Lot douze"}});
  ASSERT_TRUE(edite) << runtime->recu();
  EXPECT_EQ((*edite)["ok"], true) << edite->dump();
  verifier(rapport, "Lot douze");

  const auto style = jouer("edit_document", {{"path", rapport.string()},
                                            {"action", "set_style"},
                                            {"style", {{"pied", "Maçonnerie Durand"}}}});
  ASSERT_TRUE(style) << runtime->recu();
  EXPECT_EQ((*style)["ok"], true) << style->dump();
  verifier(rapport, "Maçonnerie Durand");

  const fs::path range = dossier / "Chantier Martin" / "Rapport final.pdf";
  const auto deplace = jouer("edit_document", {{"path", rapport.string()},
                                              {"action", "move"},
                                              {"destination", range.string()}});
  ASSERT_TRUE(deplace) << runtime->recu();
  EXPECT_EQ((*deplace)["ok"], true) << deplace->dump();
  // The Word twin follows its PDF.
  ASSERT_EQ((*deplace)["produced_files"].size(), 2u) << deplace->dump();
  EXPECT_EQ((*deplace)["produced_files"][0]["path"], range.string()) << deplace->dump();
  EXPECT_EQ((*deplace)["produced_files"][1]["path"], fs::path(range).replace_extension(".docx").string())
      << deplace->dump();
  EXPECT_FALSE(fs::exists(rapport));
  EXPECT_FALSE(fs::exists(fs::path(rapport).replace_extension(".docx")));
  EXPECT_EQ(octets_de(range), avant);
  EXPECT_EQ(tests::executer("/usr/bin/qpdf", {"--check", range.string()}).statut, 0);

  // Outside the documents folder, the write waits for the user.
  const fs::path ailleurs = maison_.chemin() / "ailleurs" / "Note.pdf";
  appeler(hub_, "d-ailleurs", "create_document",
          {{"path", ailleurs.string()},
           {"title", "Note"},
           {"blocks", Json::array({{{"type", "paragraph"}, {"text", "Une note courte."}}})}});
  runtime->envoyer(commande("send_message", "m-ailleurs", {{"conversation_id", "rapport"}, {"text", "Une note."}}));
  const auto demande = runtime->attendre_le_type("confirmation_request");
  ASSERT_TRUE(demande) << runtime->recu();
  EXPECT_FALSE(fs::exists(ailleurs));
  runtime->envoyer(accord_une_fois("a1", *demande));
  EXPECT_TRUE(runtime->attendre([](const Json& l) {
    return l.value("type", "") == "tool_result" && l.value("call_id", "") == "d-ailleurs" && l["ok"] == true;
  })) << runtime->recu();
  EXPECT_TRUE(fs::exists(ailleurs));

  runtime->fermer_l_entree();
  EXPECT_EQ(runtime->attendre_la_fin(), 0) << runtime->recu();
}

// The layout screen and the layout tool on the real runtime: the settings
// carry the default style, the fonts and the nine templates with their
// thumbnails; every gallery action answers its `layouts` event and the
// settings file's `style` follows the default; a preview renders unsaved; the
// model lists, creates and applies a layout to a document it produced, and
// copies the layout of a PDF; one document's own settings render it again.
TEST_F(RuntimeConnecte, les_mises_en_page_se_gerent_a_l_ecran_et_par_l_agent) {
  using namespace documents_e2e;
  auto runtime = demarrer();
  connecter(*runtime);
  const fs::path reglages = maison_.chemin() / ".config/Orvalin/reglages.json";
  const auto style_des_reglages = [&] { return Json::parse(octets_de(reglages), nullptr, false)["style"]; };
  int numero = 0;
  // One command and its answer, which must be of type `attendu`.
  const auto demander = [&](const std::string& type, const Json& champs, const std::string& attendu) {
    const std::string id = "r" + std::to_string(++numero);
    runtime->envoyer(commande(type, id, champs));
    const auto reponse = runtime->attendre([&](const Json& l) { return l.value("command_id", "") == id; });
    EXPECT_TRUE(reponse) << runtime->recu();
    if (!reponse) return Json::object();
    EXPECT_EQ((*reponse)["type"], attendu) << reponse->dump().substr(0, 2000);
    return *reponse;
  };
  const auto element = [](const Json& galerie, const std::string& id) {
    for (const auto& e : galerie["layouts"])
      if (e["id"] == id) return e;
    return Json();
  };

  const Json reglage = demander("get_settings", Json::object(), "settings");
  EXPECT_TRUE(reglage["style"].is_object());
  EXPECT_FALSE(reglage["fonts"].empty());
  ASSERT_EQ(reglage["templates"].size(), 9u) << reglage["templates"].dump().substr(0, 500);
  for (const auto& modele : reglage["templates"])
    EXPECT_FALSE(modele.value("thumbnail", std::string()).empty()) << modele["id"];

  // The user's own layout, made at the first access, is the default.
  Json g = demander("manage_layouts", {{"action", "list"}}, "layouts");
  ASSERT_EQ(g["layouts"].size(), 10u);
  EXPECT_EQ(g["layouts"][0]["name"], "Ma mise en page");
  EXPECT_EQ(g["default_id"], g["layouts"][0]["id"]);
  (void)demander("set_style", {{"style", {{"couleur", "#1F4E79"}}}}, "settings");
  EXPECT_EQ(style_des_reglages()["couleur"], "#1F4E79");
  EXPECT_EQ(element(demander("manage_layouts", {{"action", "list"}}, "layouts"), g["default_id"])["style"]["couleur"],
            "#1F4E79");

  const Json vu = demander("preview_style", {{"style", {{"couleur", "#7A2E2E"}}}}, "style_preview");
  EXPECT_FALSE(vu["pages"].empty());
  EXPECT_LE(vu["pages"].size(), 3u);
  EXPECT_EQ(style_des_reglages()["couleur"], "#1F4E79");

  g = demander("manage_layouts", {{"action", "create"}, {"name", "Chantier"}, {"style", {{"couleur", "#2E7A3C"}}}},
               "layouts");
  const std::string chantier = g["changed_id"];
  EXPECT_EQ(element(g, chantier)["style"]["couleur"], "#2E7A3C");
  EXPECT_FALSE(element(g, chantier).value("thumbnail", std::string()).empty());
  g = demander("manage_layouts", {{"action", "rename"}, {"layout_id", chantier}, {"name", "Chantiers"}}, "layouts");
  EXPECT_EQ(element(g, chantier)["name"], "Chantiers");
  g = demander("manage_layouts", {{"action", "duplicate"}, {"layout_id", chantier}}, "layouts");
  const std::string copie = g["changed_id"];
  EXPECT_NE(copie, chantier);
  g = demander("manage_layouts", {{"action", "update"}, {"layout_id", copie}, {"style", {{"couleur", "#444444"}}}},
               "layouts");
  EXPECT_EQ(element(g, copie)["style"]["couleur"], "#444444");
  g = demander("manage_layouts", {{"action", "set_default"}, {"layout_id", chantier}}, "layouts");
  EXPECT_EQ(g["default_id"], chantier);
  EXPECT_EQ(style_des_reglages()["couleur"], "#2E7A3C");
  g = demander("manage_layouts", {{"action", "delete"}, {"layout_id", copie}}, "layouts");
  EXPECT_TRUE(element(g, copie).is_null());
  const Json refus = demander("manage_layouts", {{"action", "rename"}, {"name", "Sans cible"}}, "error");
  EXPECT_EQ(refus["code"], "invalid_command");

  // The model's side: it lists, produces a document, lays it out in a layout
  // of its own and copies the layout of that PDF.
  const fs::path dossier = maison_.chemin() / "Documents" / "Orvalin";
  const fs::path rapport = dossier / "Rapport de chantier.pdf";
  // A listing changes nothing: the closing control asks once whether the
  // change is done, and the model answers that there was none to make.
  const Json appel = Json::array({{{"id", "l1"}, {"name", "manage_layouts"}, {"arguments", R"({"action":"list"})"}}});
  hub_.diffuser({lignes::texte("Je regarde."), lignes::decision("Je regarde.", appel, "tool_calls")});
  hub_.diffuser({lignes::texte("Vous avez deux mises en page."), lignes::decision("Vous avez deux mises en page.")});
  hub_.diffuser({lignes::texte("Rien n'est changé : je les ai listées."),
                 lignes::decision("Rien n'est changé : je les ai listées.")});
  runtime->envoyer(commande("send_message", "ml1", {{"conversation_id", "mep"}, {"text", "Mes mises en page ?"}}));
  ASSERT_TRUE(runtime->attendre([](const Json& l) { return fin_de_run(l); })) << runtime->recu();
  EXPECT_NE(lu_par_le_modele(hub_, "l1").find("Chantiers (par défaut)"), std::string::npos)
      << lu_par_le_modele(hub_, "l1");
  (void)jouer_un_appel(*runtime, hub_, "l2", "create_document",
                       {{"path", rapport.string()}, {"title", "Rapport de chantier"}, {"blocks", blocs_du_rapport()}},
                       "mep", "Le rapport.");
  const Json cree = jouer_un_appel(*runtime, hub_, "l3", "manage_layouts",
                                   {{"action", "create"}, {"name", "Bordeaux"}, {"style", {{"couleur", "#7A1F2E"}}}},
                                   "mep", "Une mise en page bordeaux.");
  EXPECT_NE(cree["lu"].get<std::string>().find("Mise en page « Bordeaux » créée"), std::string::npos) << cree["lu"];
  const std::string avant = octets_de(rapport);
  const Json applique = jouer_un_appel(*runtime, hub_, "l4", "manage_layouts",
                                       {{"action", "apply"}, {"layout", "Bordeaux"}, {"path", rapport.string()}},
                                       "mep", "Mets le rapport en bordeaux.");
  EXPECT_NE(octets_de(rapport), avant);
  const Json copie_pdf = jouer_un_appel(*runtime, hub_, "l5", "manage_layouts",
                                        {{"action", "copy"}, {"path", rapport.string()}}, "mep",
                                        "Reprends la mise en page du rapport.");
  EXPECT_NE(copie_pdf["lu"].get<std::string>().find("Rapport de chantier (copie)"), std::string::npos)
      << copie_pdf["lu"];

  // The screen's copy of the same PDF reports its first page.
  g = demander("manage_layouts", {{"action", "copy"}, {"path", rapport.string()}, {"name", "Reprise"}}, "layouts");
  EXPECT_EQ(element(g, g["changed_id"])["name"], "Reprise");
  EXPECT_EQ(g["copy_report"]["source"], "Rapport de chantier.pdf");
  EXPECT_FALSE(g["copy_report"]["original_page"].get<std::string>().empty());
  EXPECT_FALSE(g["copy_report"]["trace"].empty());

  // One document's own settings.
  const Json document =
      demander("set_document_layout", {{"path", rapport.string()}, {"layout", {{"marge_haut", 3.2}}}}, "document");
  EXPECT_EQ(document["layout"]["marge_haut"], 3.2);
  EXPECT_FALSE(document["pages"].empty());

  runtime->fermer_l_entree();
  EXPECT_EQ(runtime->attendre_la_fin(), 0) << runtime->recu();
}

// The model names its document after a PDF the user left in the documents
// folder: that file stays byte for byte and no Word twin appears beside it; a
// name with a line break is refused; a document the runtime produced is
// replaced by its next production, as ever.
TEST_F(RuntimeConnecte, le_pdf_de_l_utilisateur_reste_tel_quel_sous_le_nom_que_choisit_le_modele) {
  using namespace documents_e2e;
  auto runtime = demarrer();
  connecter(*runtime);
  const fs::path dossier = maison_.chemin() / "Documents" / "Orvalin";
  fs::create_directories(dossier);
  const fs::path existant = dossier / "existant.pdf";
  const std::string a_lui = "%PDF-1.4\n% devis signé par le client\n%%EOF\n";
  std::ofstream(existant, std::ios::binary) << a_lui;
  const auto arguments = [](const fs::path& chemin, const std::string& texte) {
    return Json{{"path", chemin.string()},
                {"title", "Devis"},
                {"blocks", Json::array({{{"type", "paragraph"}, {"text", texte}}})}};
  };

  // Produced, then produced again at the same path: both files replaced.
  const fs::path devis = dossier / "devis.pdf";
  const Json premier = jouer_un_appel(*runtime, hub_, "e1", "create_document", arguments(devis, "Première version."),
                                      "devis", "Le devis.");
  ASSERT_EQ(premier["produced_files"].size(), 2u) << premier.dump();
  const std::string avant = octets_de(devis);
  const Json second = jouer_un_appel(*runtime, hub_, "e2", "create_document", arguments(devis, "Seconde version."),
                                     "devis", "Le devis refait.");
  ASSERT_EQ(second["produced_files"].size(), 2u) << second.dump();
  EXPECT_NE(octets_de(devis), avant);
  EXPECT_NE(texte_du_pdf(devis).find("Seconde version."), std::string::npos);

  // One turn, two calls: over the user's PDF, and under a name with a line break.
  const fs::path coupe = dossier / "devis\nfinal.pdf";
  const Json appels = Json::array(
      {{{"id", "e3"}, {"name", "create_document"}, {"arguments", arguments(existant, "Un devis.").dump()}},
       {{"id", "e4"}, {"name", "create_document"}, {"arguments", arguments(coupe, "Un devis.").dump()}}});
  hub_.diffuser({lignes::texte("Je m'en occupe."), lignes::decision("Je m'en occupe.", appels, "tool_calls")});
  const std::string reponse = "Ce nom est celui d'un fichier à toi, que je laisse tel quel : quel autre nom veux-tu ?";
  hub_.diffuser({lignes::texte(reponse), lignes::decision(reponse)});
  // The closing control may ask again for an answer that states what was done.
  hub_.diffuser({lignes::texte(reponse), lignes::decision(reponse)});
  runtime->envoyer(commande("send_message", "m3", {{"conversation_id", "devis"}, {"text", "Refais le devis."}}));
  Json run;
  for (const std::string id : {"e3", "e4"}) {
    const auto resultat = runtime->attendre(
        [&](const Json& l) { return l.value("type", "") == "tool_result" && l.value("call_id", "") == id; });
    ASSERT_TRUE(resultat) << runtime->recu();
    EXPECT_EQ((*resultat)["ok"], false) << resultat->dump();
    EXPECT_TRUE(resultat->value("produced_files", Json::array()).empty()) << resultat->dump();
    run = (*resultat)["run_id"];
  }
  ASSERT_TRUE(runtime->attendre([&](const Json& l) { return fin_de_run(l) && l["run_id"] == run; }))
      << runtime->recu();
  EXPECT_NE(lu_par_le_modele(hub_, "e3").find("« " + existant.string() +
                                             " » existe déjà et ne vient pas de create_document : ce fichier de "
                                             "l'utilisateur n'est pas remplacé"),
            std::string::npos)
      << lu_par_le_modele(hub_, "e3");
  EXPECT_NE(lu_par_le_modele(hub_, "e4").find("contient un caractère de contrôle (\\n)"), std::string::npos)
      << lu_par_le_modele(hub_, "e4");
  EXPECT_EQ(octets_de(existant), a_lui);
  EXPECT_FALSE(fs::exists(dossier / "existant.docx"));
  EXPECT_FALSE(fs::exists(coupe));
  EXPECT_FALSE(fs::exists(fs::path(coupe).replace_extension(".docx")));

  runtime->fermer_l_entree();
  EXPECT_EQ(runtime->attendre_la_fin(), 0) << runtime->recu();
}

// A report with every kind of figure and a cover photo, produced by the real
// runtime: charts, plannings and the diagram (rendered by the headless
// browser) are numbered "Figure N — "; a diagram whose text would fall under
// 7 pt on the page is refused with the reason.
TEST_F(RuntimeConnecte, un_rapport_a_figures_se_produit_et_un_schema_illisible_est_refuse) {
  using namespace documents_e2e;
  if (!fs::exists("/usr/bin/chromium")) GTEST_SKIP() << "/usr/bin/chromium absent : schémas non rendus";
  auto runtime = demarrer();
  connecter(*runtime);
  const fs::path dossier = maison_.chemin() / "Documents" / "Orvalin";
  fs::create_directories(dossier);
  // A photo for the cover: a sky over a wall.
  const fs::path photo = dossier / "chantier.png";
  {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 900, 600);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.55, 0.75, 0.95);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.7, 0.35, 0.2);
    cairo_rectangle(cr, 100, 300, 700, 300);
    cairo_fill(cr);
    cairo_destroy(cr);
    ASSERT_EQ(cairo_surface_write_to_png(surface, photo.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(surface);
  }
  const auto produire = [&](const std::string& id, const Json& arguments, bool jusqu_a_la_fin) -> std::optional<Json> {
    appeler(hub_, id, "create_document", arguments);
    runtime->envoyer(commande("send_message", "m" + id,
                              {{"conversation_id", "figures"},
                               {"text", "Le rapport : chiffre d'affaires 120 en 2024 et 150 en 2025 ; entreprise fondée "
                                        "en 1958, reprise en 2024."}}));
    const auto resultat = runtime->attendre(
        [&](const Json& l) { return l.value("type", "") == "tool_result" && l.value("call_id", "") == id; },
        std::chrono::seconds(120));
    if (resultat && jusqu_a_la_fin) {
      const Json run = (*resultat)["run_id"];
      EXPECT_TRUE(runtime->attendre([&](const Json& l) { return fin_de_run(l) && l["run_id"] == run; }));
    }
    return resultat;
  };

  const fs::path rapport = dossier / "Rapport illustré.pdf";
  const Json blocs = Json::array({
      {{"type", "paragraph"}, {"text", "Le chantier avance selon le planning."}},
      {{"type", "chart"},
       {"style", "bar"},
       {"labels", {"2024", "2025"}},
       {"series", Json::array({{{"name", "Chiffre d'affaires"}, {"values", {120, 150}}}})},
       {"caption", "Chiffre d'affaires"}},
      {{"type", "gantt"},
       {"tasks", Json::array({{{"name", "Gros œuvre"}, {"start", "2026-03-02"}, {"end", "2026-04-30"}},
                              {{"name", "Second œuvre"}, {"start", "2026-05-04"}, {"end", "2026-06-26"}}})},
       {"caption", "Planning des travaux"}},
      {{"type", "timeline"},
       {"events", Json::array({{{"date", "1958"}, {"label", "Fondation"}}, {{"date", "2024"}, {"label", "Reprise"}}})},
       {"caption", "Histoire de l'entreprise"}},
      {{"type", "diagram"},
       {"nodes", Json::array({{{"id", "n0"}, {"label", "Visite"}}, {{"id", "n1"}, {"label", "Devis"}},
                              {{"id", "n2"}, {"label", "Travaux"}}})},
       {"links", Json::array({{{"from", "n0"}, {"to", "n1"}}, {{"from", "n1"}, {"to", "n2"}}})},
       {"caption", "Déroulé d'une affaire"}},
  });
  const auto cree = produire("g1", {{"path", rapport.string()},
                                    {"title", "Rapport illustré"},
                                    {"blocks", blocs},
                                    {"style", {{"page_de_garde", true}, {"photo", photo.string()},
                                               {"emetteur", "Maçonnerie Durand"}}}},
                      true);
  ASSERT_TRUE(cree) << runtime->recu();
  ASSERT_EQ((*cree)["ok"], true) << cree->dump() << runtime->recu();
  EXPECT_EQ(tests::executer("/usr/bin/qpdf", {"--check", rapport.string()}).statut, 0);
  const std::string texte = texte_du_pdf(rapport);
  for (const std::string attendu : {"Figure 1 — Chiffre d'affaires", "Figure 2 — Planning des travaux",
                                    "Figure 3 — Histoire de l'entreprise", "Figure 4 — Déroulé d'une affaire",
                                    "Gros œuvre"})
    EXPECT_NE(texte.find(attendu), std::string::npos) << attendu << " absent de : " << texte.substr(0, 800);

  // Eighteen boxes in one row, written by the model: never turned, far too small once placed.
  std::string mermaid = "flowchart LR\n";
  for (int i = 0; i < 18; ++i)
    mermaid += "  e" + std::to_string(i) + "[Étape numéro " + std::to_string(i + 1) + " du chantier] --> e" +
               std::to_string(i + 1) + "\n";
  const fs::path large = dossier / "Schéma large.pdf";
  const auto refuse = produire(
      "g2", {{"path", large.string()},
             {"title", "Schéma large"},
             {"blocks", Json::array({{{"type", "diagram"},
                                      {"nodes", Json::array({{{"id", "a"}, {"label", "A"}}, {{"id", "b"}, {"label", "B"}}})},
                                      {"links", Json::array({{{"from", "a"}, {"to", "b"}}})},
                                      {"mermaid", mermaid},
                                      {"caption", "Toutes les étapes"}}})}},
      false);
  ASSERT_TRUE(refuse) << runtime->recu();
  EXPECT_EQ((*refuse)["ok"], false) << refuse->dump();
  EXPECT_NE(refuse->value("summary", "").find("texte sous 7 pt"), std::string::npos) << refuse->dump();
  EXPECT_FALSE(fs::exists(large));

  runtime->fermer_l_entree();
  EXPECT_TRUE(runtime->attendre_la_fin(std::chrono::seconds(60)).has_value()) << runtime->recu();
}

// The invoicing member keeps the ledger through the real runtime: the firm's
// settings, a quote, its invoice with the blocks and path to lay it out, a
// payment, then the day's status, whose workbook LibreOffice reads with its
// amounts.
TEST_F(RuntimeConnecte, la_gestion_facturation_tient_le_registre_du_devis_au_paiement) {
  using namespace documents_e2e;
  fs::create_directories(maison_.chemin() / ".config/Orvalin");
  std::ofstream(maison_.chemin() / ".config/Orvalin/equipe.json")
      << R"({"version": 1, "members": [{"id": "agt-fac", "template": "gestion-facturation", "name": "Facturation"}]})";
  auto runtime = demarrer();
  connecter(*runtime);
  int numero = 0;
  const auto jouer = [&](const std::string& outil, const Json& arguments,
                         const std::string& message = "La facture.") -> Json {
    return jouer_un_appel(*runtime, hub_, "f" + std::to_string(++numero), outil, arguments, "factures", message);
  };
  const auto texte = [](const Json& resultat) { return resultat.value("lu", std::string()); };

  // The user states every detail before the model writes it: the layout
  // below accepts only numbers that a source gave first.
  jouer("billing_ledger",
        {{"action", "settings"},
         {"settings",
          {{"company_name", "Maçonnerie Durand"},
           {"legal_form", "SARL"},
           {"address", "1 place du Marché, 35000 Rennes"},
           {"siret", "852 345 678 00012"},
           {"capital", "5 000 €"},
           {"rcs", "RCS Rennes 852 345 678"},
           {"vat_number", "FR32852345678"}}}},
        "Nos mentions : Maçonnerie Durand, SARL au capital de 5 000 €, 1 place du Marché, 35000 Rennes, "
        "SIRET 852 345 678 00012, RCS Rennes 852 345 678, TVA FR32852345678.");
  const Json client = {{"name", "Atelier Exemple"}, {"address", "3 rue des Lilas, 35000 Rennes"},
                       {"siren", "123456789"}, {"professional", true}};
  const Json lignes = Json::array({{{"description", "Pose de carrelage"}, {"quantity", 12.5}, {"unit", "m²"},
                                    {"unit_price", 38.4}, {"vat_rate", 10}},
                                   {{"description", "Fourniture"}, {"quantity", 1}, {"unit_price", 250}}});
  const Json devis = jouer(
      "billing_ledger", {{"action", "record"}, {"document", {{"kind", "quote"}, {"client", client}, {"lines", lignes}}}},
      "Un devis pour Atelier Exemple, 3 rue des Lilas, 35000 Rennes, SIREN 123 456 789, professionnel : pose de "
      "carrelage 12,5 m² à 38,40 € HT, TVA 10 %, et fourniture 250 € HT.");
  const std::string annee = std::to_string(static_cast<int>(
      std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())).year()));
  ASSERT_NE(texte(devis).find("Devis D-" + annee + "-0001"), std::string::npos) << devis.dump();
  const Json facture =
      jouer("billing_ledger", {{"action", "record"}, {"document", {{"from_quote", "D-" + annee + "-0001"}}}});
  const std::string annonce = texte(facture);
  ASSERT_NE(annonce.find("total TTC 828,00 €"), std::string::npos) << annonce;
  ASSERT_EQ(annonce.find("Mentions manquantes"), std::string::npos) << annonce;

  // The blocks as the ledger returned them, for create_document, pass the
  // documents' strict schema.
  const Json composition = Json::parse(annonce.substr(annonce.rfind('\n') + 1));
  EXPECT_EQ(composition["title"], "Facture F-" + annee + "-0001");
  EXPECT_NE(annonce.find("path « " + (maison_.chemin() / "Documents" / "Orvalin" / "Facturation").string() +
                         "/Facture F-" + annee + "-0001 - Atelier Exemple.pdf »"),
            std::string::npos)
      << annonce;

  // A later run lays the invoice out where, and as, the ledger said.
  const std::string chemin = annonce.substr(annonce.find("path « ") + std::string("path « ").size());
  const fs::path pdf = chemin.substr(0, chemin.find(" »"));
  const Json pose = jouer("create_document",
                          {{"path", pdf.string()}, {"title", composition["title"]}, {"blocks", composition["blocks"]}},
                          "Mets la facture en page.");
  ASSERT_TRUE(fs::exists(pdf)) << pose.dump();
  const std::string lu = texte_du_pdf(pdf);
  for (const std::string& attendu : std::vector<std::string>{"Facture F-" + annee + "-0001", "828,00", "123 456 789", "RCS Rennes"})
    EXPECT_NE(lu.find(attendu), std::string::npos) << attendu << " absent de : " << lu.substr(0, 1500);

  const Json paiement = jouer("billing_ledger", {{"action", "record_payment"},
                                                 {"number", "F-" + annee + "-0001"},
                                                 {"amount", 300}});
  EXPECT_NE(texte(paiement).find("reste dû 528,00 €."), std::string::npos) << paiement.dump();
  const Json etat = jouer("billing_ledger", {{"action", "status"}});
  ASSERT_EQ(etat["produced_files"].size(), 1u) << etat.dump();
  const std::string classeur = etat["produced_files"][0]["path"];

  // LibreOffice reads the workbook back, amounts and dates as values.
  const fs::path sortie = maison_.chemin() / "csv";
  const auto conversion = tests::executer(
      "/usr/bin/soffice", {"-env:UserInstallation=file://" + (maison_.chemin() / "lo").string(), "--headless",
                           "--convert-to", "csv", "--outdir", sortie.string(), classeur});
  ASSERT_EQ(conversion.statut, 0) << conversion.sortie << conversion.erreur;
  std::ifstream csv(sortie / "Suivi de facturation.csv");
  const std::string lignes_csv((std::istreambuf_iterator<char>(csv)), {});
  EXPECT_NE(lignes_csv.find("D-" + annee + "-0001"), std::string::npos) << lignes_csv;
  EXPECT_NE(lignes_csv.find("F-" + annee + "-0001"), std::string::npos) << lignes_csv;
  for (const std::string montant : {",730,", ",828,", ",300,", ",528,"})
    EXPECT_NE(lignes_csv.find(montant), std::string::npos) << montant << " absent de : " << lignes_csv;

  runtime->fermer_l_entree();
  EXPECT_EQ(runtime->attendre_la_fin(), 0) << runtime->recu();
}

// A bill of the documents folder priced, by the invoicing member whose card
// lists the tool, with the grid among the profile's files: the quote as PDF
// and Word and the filled copy beside them, each read back by another program.
TEST_F(RuntimeConnecte, chiffre_un_bordereau_du_dossier_des_documents_avec_la_grille_du_profil) {
  using namespace documents_e2e;
  fs::create_directories(maison_.chemin() / ".config/Orvalin");
  std::ofstream(maison_.chemin() / ".config/Orvalin/equipe.json")
      << R"({"version": 1, "members": [{"id": "agt-fac", "template": "gestion-facturation", "name": "Facturation"}]})";
  const fs::path documents = maison_.chemin() / "Documents" / "Orvalin";
  const fs::path bordereau = documents / "DCE mairie" / "BPU lot 02.xlsx";
  fs::create_directories(bordereau.parent_path());
  using tenders::essais::Formule;
  tenders::essais::ecrire_classeur(
      bordereau,
      {{"BPU",
        {{std::string("Lot 02 — Plâtrerie")},
         {},
         {std::string("N°"), std::string("Désignation"), std::string("U"), std::string("Quantité"),
          std::string("Prix unitaire"), std::string("Prix total")},
         {std::string("1.1"), std::string("Cloison 72/48"), std::string("M²"), 12.5, std::monostate{},
          Formule{"=D4*E4", 0}},
         {std::string("1.2"), std::string("Plus-value hauteur"), std::string("%")},
         {std::string("1.3"), std::string("Trappe de visite"), std::string("u"), 2.0},
         {std::monostate{}, std::string("TOTAL HT"), std::monostate{}, std::monostate{}, std::monostate{},
          Formule{"=SUM(F4:F6)", 0}}}}});
  tests::ecrire_fichier(maison_.chemin() / ".config/Orvalin/profil/pieces/grille-de-prix.toml",
                        "[grille]\nnom = \"Grille plâtrerie\"\ntaux_horaire_ht = 40\ncoefficient_frais_marge = 1.25\n"
                        "[devis]\nvalidite_jours = 90\n"
                        "[[articles]]\ncode = \"CL72\"\nunite = \"m2\"\ntemps_h = 0.5\nfournitures_ht = 3.20\n"
                        "[[articles]]\ncode = \"PV\"\nunite = \"%\"\ntaux_pct = 2.5\n"
                        "[correspondances]\n\"1.1\" = \"CL72\"\n\"1.2\" = \"PV\"\n");
  auto runtime = demarrer();
  connecter(*runtime);
  runtime->envoyer(commande("set_profile", "p1",
                            {{"profile", {{"identite", {{"raison_sociale", "Plâtrerie Martin"}, {"siret", "123 456 789 00012"}}},
                                          {"assurances", Json::array({{{"nature", "Décennale"}, {"assureur", "SMABTP"}}})}}}}));
  ASSERT_TRUE(runtime->attendre([](const Json& l) { return l.value("command_id", "") == "p1"; })) << runtime->recu();

  const Json devis = jouer_un_appel(*runtime, hub_, "q1", "create_quote",
                                    {{"bordereau", bordereau.string()}, {"client", "Mairie de Rennes"},
                                     {"objet", "Lot 02 plâtrerie"}},
                                    "devis-mairie", "Fais le devis du BPU du lot 02 pour la Mairie de Rennes.");
  const std::string base = (documents / "Devis - BPU lot 02").string();
  const std::string lu = devis.value("lu", std::string());
  EXPECT_NE(lu.find("Total HT 362,50 € ; TVA 20 % 72,50 € ; total TTC 435,00 €"), std::string::npos) << devis.dump();
  EXPECT_NE(lu.find("Prix à demander à l'utilisateur : 1.3 Trappe de visite"), std::string::npos) << lu;

  // The PDF holds every mention.
  const auto texte = tests::executer("/usr/bin/pdftotext", {"-layout", base + ".pdf", "-"});
  ASSERT_EQ(texte.statut, 0) << texte.erreur;
  for (const std::string attendu : {"Plâtrerie Martin", "123 456 789 00012", "SMABTP", "Mairie de Rennes",
                                    "Lot 02 plâtrerie", "Cloison 72/48", "362,50", "435,00", "+2,5 % (hors total)",
                                    "Prix à fournir", "90 jours", "BPU lot 02.xlsx"})
    EXPECT_NE(texte.sortie.find(attendu), std::string::npos) << attendu << " absent de :\n" << texte.sortie;

  // The Word twin is sound and LibreOffice opens it; the filled copy reads
  // back in LibreOffice with its prices, rate and total as shown.
  EXPECT_EQ(documents::essais::defauts_du_paquet(octets_de(base + ".docx")), std::vector<std::string>{});
  const fs::path sortie = maison_.chemin() / "conversions";
  const std::vector<std::string> lo = {"-env:UserInstallation=file://" + (maison_.chemin() / "lo").string(), "--headless",
                                       "--convert-to"};
  auto convertir = [&](const std::string& format, const std::string& fichier) {
    auto arguments = lo;
    for (const std::string& a : {format, std::string("--outdir"), sortie.string(), fichier}) arguments.push_back(a);
    const auto r = tests::executer("/usr/bin/soffice", arguments);
    EXPECT_EQ(r.statut, 0) << r.sortie << r.erreur;
  };
  convertir("txt:Text", base + ".docx");
  const std::string mot = octets_de(sortie / "Devis - BPU lot 02.txt");
  EXPECT_NE(mot.find("Mairie de Rennes"), std::string::npos) << mot.substr(0, 2000);
  convertir("csv:Text - txt - csv (StarCalc):44,34,76", base + ".xlsx");
  const std::string csv = octets_de(sortie / "Devis - BPU lot 02.csv");
  for (const std::string rangee : {"1.1,Cloison 72/48,M²,12.5,29.00,362.50\n", "1.2,Plus-value hauteur,%,,2.5,\n",
                                   "1.3,Trappe de visite,u,2,,\n", ",TOTAL HT,,,,362.50\n"})
    EXPECT_NE(csv.find(rangee), std::string::npos) << rangee << " absent de :\n" << csv;

  runtime->fermer_l_entree();
  EXPECT_EQ(runtime->attendre_la_fin(), 0) << runtime->recu();
}

// The data tools of a team-less run on a table of the documents folder: its
// profile, then a grouped sum computed on every row, both read by the model.
TEST_F(RuntimeConnecte, profile_puis_calcule_un_tableau_du_dossier_des_documents) {
  using namespace documents_e2e;
  const fs::path documents = maison_.chemin() / "Documents" / "Orvalin";
  fs::create_directories(documents);
  const std::string csv = (documents / "ventes.csv").string();
  std::ofstream(csv) << "ville;montant\nRennes;1 200,50\nBrest;300\nrennes;99,50\nNantes;400\n";
  auto runtime = demarrer();
  connecter(*runtime);
  const auto jouer = [&](const std::string& id, const std::string& outil, const Json& arguments) {
    return jouer_un_appel(*runtime, hub_, id, outil, arguments, "ventes", "Les ventes.");
  };

  const Json profil = jouer("p1", "profile_data", {{"path", csv}});
  const std::string texte_du_profil =
      "[Profil de " + csv +
      " — 4 lignes, 2 colonnes ; colonne qui identifie une ligne : ville, montant ; calculé par le code]\n"
      "- ville (texte) ; 4 distinctes ; ex. Rennes | Brest | rennes\n"
      "- montant (nombre) ; 4 distinctes ; min 99.5, médiane 350, max 1200.5";
  EXPECT_EQ(profil.value("summary", ""), texte_du_profil) << profil.dump();
  EXPECT_NE(profil.value("lu", "").find(texte_du_profil), std::string::npos) << profil.dump();

  const Json somme =
      jouer("c1", "compute_data", {{"path", csv}, {"operation", "sum"}, {"column", "montant"}, {"group_by", "ville"}});
  // The output, then the figure line of its three groups: a label longer
  // than 14 characters lays the bars horizontally.
  const std::string sortie =
      "[compute_data — sum de « montant » sur ventes.csv : 4 lignes, 4 retenues ; calculé par le code sur tout le "
      "fichier]\nville | sum\nRennes / rennes | 1300 | 65.00 %\nNantes | 400 | 20.00 %\nBrest | 300 | 15.00 %\n3 "
      "groupes (ville) ; les 3 montrés ; total 2000\nfigure : chart horizontal_bar, labels [\"Rennes / rennes\", "
      "\"Nantes\", \"Brest\"]";
  EXPECT_EQ(somme.value("summary", "").substr(0, sortie.size()), sortie) << somme.dump();
  EXPECT_NE(somme.value("lu", "").find(sortie), std::string::npos) << somme.dump();

  runtime->fermer_l_entree();
  EXPECT_EQ(runtime->attendre_la_fin(), 0) << runtime->recu();
}

// A tender-writing member hands the reading of the rules to its DCE reader;
// the reader's read outside the folders given asks an approval, relayed to
// the session while the member's run keeps playing, and once answered the
// reader reads, reports, and the member's run ends. The task names no path:
// a path written in it would be asked for by the member before delegating.
TEST_F(RuntimeConnecte, le_lecteur_de_dce_d_un_membre_demande_un_accord_relaye_puis_rend_son_rapport) {
  fs::create_directories(maison_.chemin() / ".config/Orvalin");
  std::ofstream(maison_.chemin() / ".config/Orvalin/equipe.json")
      << R"({"version": 1, "members": [{"id": "agt-ao", "template": "memoire-technique", "name": "Mémo"}]})";
  const fs::path reglement = maison_.chemin() / "dce" / "rc.txt";
  tests::ecrire_fichier(reglement, "Article 5 : la visite du site est obligatoire.");

  const Json deleguer = Json::array({{{"id", "a1"},
                                      {"name", "agent"},
                                      {"arguments", Json{{"subagent_type", "lecteur-dce"},
                                                         {"description", "Lire le RC"},
                                                         {"prompt", "Lis le règlement de consultation, lot 2."}}
                                                        .dump()}}});
  const Json lire = Json::array({{{"id", "l1"},
                                  {"name", "read_file"},
                                  {"arguments", Json{{"path", reglement.string()}}.dump()}}});
  hub_.diffuser({lignes::decision("", deleguer, "tool_calls")});
  hub_.diffuser({lignes::decision("", lire, "tool_calls")});
  hub_.diffuser({lignes::texte("Visite obligatoire (RC, article 5)."),
                 lignes::decision("Visite obligatoire (RC, article 5).")});
  hub_.diffuser({lignes::texte("Le RC impose une visite."), lignes::decision("Le RC impose une visite.")});

  auto runtime = demarrer();
  connecter(*runtime);
  runtime->envoyer(message("m1", "Prépare le mémoire de l'école"));

  const auto demande = runtime->attendre_le_type("confirmation_request");
  ASSERT_TRUE(demande) << runtime->recu();
  EXPECT_EQ((*demande)["subagent"], "lecteur-dce");
  EXPECT_EQ((*demande)["subagent_call"], "a1");
  EXPECT_EQ((*demande)["call_id"], "a1/l1");
  EXPECT_NE((*demande).dump().find(reglement.string()), std::string::npos) << demande->dump();
  // The member's run still plays: the request is the reader's, shown on the
  // member's run, and nothing was read yet.
  for (const auto& l : runtime->lignes()) EXPECT_FALSE(fin_de_run(l)) << l.dump();
  ASSERT_EQ(hub_.requetes().size(), 2u);

  runtime->envoyer(accord_une_fois("a1", *demande));
  const auto fin = runtime->attendre(fin_de_run);
  ASSERT_TRUE(fin) << runtime->recu();
  EXPECT_EQ((*fin)["reason"], "done") << runtime->recu();
  EXPECT_EQ((*fin)["run_id"], (*demande)["run_id"]);
  const auto reponse = runtime->attendre_le_type("confirmation_answer");
  ASSERT_TRUE(reponse) << runtime->recu();
  EXPECT_EQ((*reponse)["decision"], "allow_once");
  EXPECT_EQ((*reponse)["subagent"], "lecteur-dce");
  // The reader's read, relayed with its marks, carried the file's text.
  const auto lu = runtime->attendre([](const Json& l) {
    return l.value("type", "") == "tool_result" && l.value("call_id", "") == "a1/l1";
  });
  ASSERT_TRUE(lu) << runtime->recu();
  EXPECT_EQ((*lu)["subagent"], "lecteur-dce");
  EXPECT_NE(lu->dump().find("visite du site est obligatoire"), std::string::npos) << lu->dump();

  ASSERT_EQ(hub_.requetes().size(), 4u);
  const auto noms_des_outils = [](const Json& requete) {
    std::vector<std::string> noms;
    for (const auto& outil : requete.value("tools", Json::array()))
      noms.push_back(outil.contains("function") ? outil["function"].value("name", "") : outil.value("name", ""));
    return noms;
  };
  // The member's request offers its reader; the reader's holds its card's
  // instructions and no tool its card does not list.
  const Json du_membre = Json::parse(hub_.requetes()[0].corps);
  const auto outils_du_membre = noms_des_outils(du_membre);
  EXPECT_NE(std::find(outils_du_membre.begin(), outils_du_membre.end(), "agent"), outils_du_membre.end());
  EXPECT_NE(du_membre.dump().find("Ton nom : Mémo. Ton métier : Appels d'offres."), std::string::npos);
  const Json du_lecteur = Json::parse(hub_.requetes()[1].corps);
  EXPECT_NE(du_lecteur.dump().find("Tu lis les pièces d'un dossier de consultation (DCE)"), std::string::npos)
      << du_lecteur.dump().substr(0, 3000);
  const auto fiche = agents::fiche("lecteur-dce");
  ASSERT_TRUE(fiche);
  const auto outils_du_lecteur = noms_des_outils(du_lecteur);
  EXPECT_FALSE(outils_du_lecteur.empty());
  for (const auto& nom : outils_du_lecteur)
    EXPECT_NE(std::find(fiche->outils.begin(), fiche->outils.end(), nom), fiche->outils.end()) << nom;
  // The member's next turn reads the reader's report.
  EXPECT_NE(Json::parse(hub_.requetes()[3].corps).dump().find("Visite obligatoire (RC, article 5)."),
            std::string::npos);

  runtime->fermer_l_entree();
  EXPECT_EQ(runtime->attendre_la_fin(), 0) << runtime->recu();
}

TEST_F(RuntimeConnecte, apres_une_relance_la_reprise_rejoue_la_run_depuis_le_dernier_vu) {
  std::string run;
  std::vector<std::int64_t> emis;
  equipe_d_un_developpeur();
  {
    auto runtime = demarrer();
    connecter(*runtime);
    ecrire_le_devis_puis_conclure();
    runtime->envoyer(message("m1", "Écris le devis"));
    const auto pause = runtime->attendre(fin_de_run);
    ASSERT_TRUE(pause) << runtime->recu();
    run = (*pause)["run_id"];
    for (const auto& l : runtime->lignes())
      if (l.contains("run_seq") && l.value("run_id", "") == run) emis.push_back(l["run_seq"]);
    runtime->tuer(SIGKILL);
    ASSERT_EQ(runtime->attendre_la_fin(), 128 + SIGKILL);
  }
  ASSERT_GE(emis.size(), 4u);

  auto relance = demarrer();
  const std::int64_t vu = emis[1];
  relance->envoyer(commande("resume", "r1", {{"run_id", run}, {"after_run_seq", vu}}));
  ASSERT_TRUE(relance->attendre(fin_de_run)) << relance->recu();
  std::vector<std::int64_t> rejoues;
  for (const auto& l : relance->lignes())
    if (l.contains("run_seq") && l.value("run_id", "") == run) rejoues.push_back(l["run_seq"]);
  EXPECT_EQ(rejoues, std::vector<std::int64_t>(emis.begin() + 2, emis.end())) << relance->recu();
}

// A developer's conversation whose runtime is killed and started again: the
// follow-up carries the prompt-cache key of the conversation's earlier
// requests, so the hub reads the conversation back from its cache. The
// company profile opens each run but is never stored with the conversation:
// it has no part in the key.
TEST_F(RuntimeConnecte, la_cle_du_cache_du_prompt_tient_a_travers_une_relance) {
  equipe_d_un_developpeur();
  std::ofstream(chantier() / "metre.txt") << "Salon : 24 m2";
  const Json lire = Json::array(
      {{{"id", "c1"}, {"name", "read_file"}, {"arguments", Json{{"path", (chantier() / "metre.txt").string()}}.dump()}}});
  {
    auto runtime = demarrer();
    connecter(*runtime);
    runtime->envoyer(commande("set_profile", "p1", {{"profile", {{"identite", {{"raison_sociale", "Peintures Roux"}}}}}}));
    const auto profil = runtime->attendre([](const Json& l) { return l.value("command_id", "") == "p1"; });
    ASSERT_TRUE(profil && (*profil)["type"] == "profile") << runtime->recu();
    hub_.diffuser({lignes::decision("", lire, "tool_calls")});
    hub_.diffuser({lignes::texte("Le salon fait 24 m2."), lignes::decision("Le salon fait 24 m2.")});
    runtime->envoyer(message("m1", "Lis le métré"));
    const auto fin = runtime->attendre(fin_de_run);
    ASSERT_TRUE(fin) << runtime->recu();
    ASSERT_EQ((*fin)["reason"], "done") << runtime->recu();
    // Killed once the exchange is stored with the conversation.
    const fs::path historique = maison_.chemin() / ".config/Orvalin/conversations/personnel/devis-martin/messages.json";
    ASSERT_TRUE(tests::sonder_jusqu_a([&] {
      return fs::exists(historique) && tests::lire_fichier(historique).find("Salon : 24 m2") != std::string::npos;
    })) << runtime->recu();
    runtime->tuer(SIGKILL);
    ASSERT_EQ(runtime->attendre_la_fin(), 128 + SIGKILL);
  }
  auto relance = demarrer();
  hub_.diffuser({lignes::texte("Salon : 24 m2."), lignes::decision("Salon : 24 m2.")});
  relance->envoyer(message("m2", "Résume le métré en une ligne."));
  const auto fin = relance->attendre(fin_de_run);
  ASSERT_TRUE(fin) << relance->recu();
  EXPECT_EQ((*fin)["reason"], "done") << relance->recu();

  const auto requetes = hub_.requetes();
  ASSERT_EQ(requetes.size(), 3u);
  std::vector<Json> corps;
  for (const auto& r : requetes) corps.push_back(Json::parse(r.corps));
  // The relaunched process sends the same system text and the stored
  // exchange; the profile comes before the request of each run.
  EXPECT_EQ(corps[2]["content_system"], corps[0]["content_system"]);
  EXPECT_NE(corps[2]["content_user"].get<std::string>().find("[Utilisateur]\nLis le métré"), std::string::npos);
  for (const auto& [i, demande] : {std::pair<std::size_t, std::string>{0, "Lis le métré"}, {2, "Résume le métré"}}) {
    const std::string texte = corps[i]["content_user"];
    const auto ici = texte.find("[Utilisateur]\n" + demande);
    ASSERT_NE(ici, std::string::npos) << texte;
    EXPECT_LT(texte.find("Peintures Roux"), ici) << texte;
  }
  EXPECT_EQ(corps[1]["prompt_cache_key"], corps[0]["prompt_cache_key"]);
  EXPECT_EQ(corps[2]["prompt_cache_key"], corps[0]["prompt_cache_key"]);
  relance->fermer_l_entree();
  EXPECT_EQ(relance->attendre_la_fin(), 0) << relance->recu();
}

// A note kept by `save_note` after a file was read: the run's sources name the
// file, the memory page lists and deletes the note, and the next run of
// another conversation starts with the company profile then the note, both as
// quoted data.
TEST_F(RuntimeConnecte, une_note_gardee_se_liste_ouvre_la_run_suivante_apres_le_profil_puis_s_efface) {
  std::ofstream(chantier() / "cctp.txt") << "Les devis sont remis au format PDF.";
  auto runtime = demarrer();
  connecter(*runtime);
  runtime->envoyer(commande("set_profile", "p1", {{"profile", {{"identite", {{"raison_sociale", "Plâtrerie Dupuis"}}}}}}));
  const auto profil = runtime->attendre([](const Json& l) { return l.value("command_id", "") == "p1"; });
  ASSERT_TRUE(profil && (*profil)["type"] == "profile") << runtime->recu();
  const Json lire = Json::array({{{"id", "c1"},
                                  {"name", "read_file"},
                                  {"arguments", Json{{"path", (chantier() / "cctp.txt").string()}}.dump()}}});
  const Json noter = Json::array({{{"id", "c2"},
                                   {"name", "save_note"},
                                   {"arguments", Json{{"text", "Le client veut ses devis en PDF"}}.dump()}}});
  hub_.diffuser({lignes::decision("", lire, "tool_calls")});
  hub_.diffuser({lignes::decision("", noter, "tool_calls")});
  hub_.diffuser({lignes::texte("C'est noté."), lignes::decision("C'est noté.")});
  runtime->envoyer(message("m1", "Lis le CCTP et retiens le format des devis"));
  const auto fin = runtime->attendre(fin_de_run);
  ASSERT_TRUE(fin) << runtime->recu();
  EXPECT_EQ((*fin)["reason"], "done") << runtime->recu();
  const auto sources = runtime->attendre_le_type("sources");
  ASSERT_TRUE(sources) << runtime->recu();
  EXPECT_EQ((*sources)["sources"], Json::array({(chantier() / "cctp.txt").string()}));

  runtime->envoyer(commande("list_memory", "l2"));
  const auto liste = runtime->attendre([](const Json& l) { return l.value("command_id", "") == "l2"; });
  ASSERT_TRUE(liste && (*liste)["type"] == "memory") << runtime->recu();
  ASSERT_EQ((*liste)["entries"].size(), 1u) << runtime->recu();
  const Json note = (*liste)["entries"][0];
  EXPECT_EQ(note["text"], "Le client veut ses devis en PDF");
  EXPECT_EQ(note["third_party"], true);
  EXPECT_EQ(note["sources"], Json::array({(chantier() / "cctp.txt").string()}));
  // The note went to the notebook of the member the conversation plays.
  ASSERT_EQ((*liste)["notebooks"].size(), 1u) << runtime->recu();
  EXPECT_TRUE((*liste)["notebooks"][0]["agent_id"].is_string()) << runtime->recu();
  EXPECT_EQ((*liste)["notebooks"][0]["count"], 1);

  hub_.diffuser({lignes::texte("Bonjour."), lignes::decision("Bonjour.")});
  runtime->envoyer(commande("send_message", "m2", {{"conversation_id", "devis-dupont"}, {"text", "Quel format ?"}}));
  const std::string premiere_run = (*fin)["run_id"];
  ASSERT_TRUE(runtime->attendre([&](const Json& l) { return fin_de_run(l) && l.value("run_id", "") != premiere_run; }))
      << runtime->recu();
  ASSERT_EQ(hub_.requetes().size(), 4u);
  // The request as JSON text: non-ASCII as itself, line ends escaped.
  const std::string premiere = Json::parse(hub_.requetes()[3].corps).dump();
  const auto profil_cite = premiere.find("Profil de l'entreprise, rempli par l'utilisateur dans l'app :\\n<donnee_citee");
  ASSERT_NE(profil_cite, std::string::npos) << premiere;
  const auto raison_sociale = premiere.find("Plâtrerie Dupuis", profil_cite);
  ASSERT_NE(raison_sociale, std::string::npos) << premiere;
  const auto note_citee = premiere.find("<donnee_citee provenance=\\\"mémoire\\\">", raison_sociale);
  ASSERT_NE(note_citee, std::string::npos) << premiere;
  EXPECT_NE(premiere.find("Le client veut ses devis en PDF", note_citee), std::string::npos) << premiere;

  runtime->envoyer(commande("delete_memory", "e1", {{"id", note["id"]}}));
  const auto effacee = runtime->attendre([](const Json& l) { return l.value("command_id", "") == "e1"; });
  ASSERT_TRUE(effacee && (*effacee)["type"] == "memory") << runtime->recu();
  EXPECT_TRUE((*effacee)["entries"].empty());
  runtime->envoyer(commande("delete_memory", "e2", {{"id", note["id"]}}));
  const auto absente = runtime->attendre([](const Json& l) { return l.value("command_id", "") == "e2"; });
  ASSERT_TRUE(absente) << runtime->recu();
  EXPECT_EQ((*absente)["code"], "not_found");

  runtime->fermer_l_entree();
  EXPECT_EQ(runtime->attendre_la_fin(), 0) << runtime->recu();
}

// The agent's commands and scripts through the real session: a background
// process the model starts lives while the run waits for the user, a deletion
// asked even so goes to the Trash, a script's CSV comes back as produced, and
// every result reaches the model; the run's end ends what the commands left.
TEST_F(RuntimeConnecte, commandes_et_script_de_l_agent_sous_accord_jusqu_a_la_fin_de_la_run) {
  tests::ecrire_fichier(chantier() / "ancien-devis.txt", "Devis périmé");
  const std::string marque = "ORVALIN-SERVEUR-" + std::to_string(::getpid());
  const auto appel = [](const std::string& id, const std::string& outil, const Json& arguments) {
    return Json::array({{{"id", id}, {"name", outil}, {"arguments", arguments.dump()}}});
  };
  hub_.diffuser({lignes::decision(
      "", appel("c1", "run_powershell",
                {{"command", "nohup python3 -c 'import time; time.sleep(600)' " + marque + " >/dev/null 2>&1 &"},
                 {"cwd", chantier().string()}}),
      "tool_calls")});
  hub_.diffuser({lignes::decision(
      "", appel("c2", "run_powershell", {{"command", "rm ancien-devis.txt"}, {"cwd", chantier().string()}}),
      "tool_calls")});
  hub_.diffuser({lignes::decision(
      "", appel("c3", "run_python_code", {{"code", "open('metre.csv', 'w').write('piece;m2\\nsalon;24\\n')\nprint('fait')"}}),
      "tool_calls")});
  hub_.diffuser({lignes::texte("C'est fait."), lignes::decision("C'est fait.")});

  auto runtime = demarrer();
  connecter(*runtime);
  // The developer of the team is the member whose card offers both tools.
  runtime->envoyer(commande("recruit_agent", "e1", {{"template", "developpeur"}}));
  const auto equipe = runtime->attendre([](const Json& l) { return l.value("command_id", "") == "e1"; });
  ASSERT_TRUE(equipe && (*equipe)["type"] == "team") << runtime->recu();
  std::string developpeur;
  for (const auto& m : (*equipe)["members"])
    if (m.value("template", "") == "developpeur") developpeur = m["id"];
  ASSERT_FALSE(developpeur.empty()) << equipe->dump();
  runtime->envoyer(commande("send_message", "m1",
                            {{"conversation_id", "chantier-martin"},
                             {"text", "Lance le serveur, supprime l'ancien devis et calcule le métré"},
                             {"agent_id", developpeur},
                             {"folders", Json::array({{{"path", chantier().string()}, {"level", "execution"}}})}}));

  // Each pause for the user's approval is answered; the tools asked about are kept.
  std::vector<std::string> demandes;
  bool vivant_pendant_l_attente_du_rm = false;
  std::int64_t vu = -1;
  for (int pause = 0; pause < 6; ++pause) {
    const auto fin = runtime->attendre([&](const Json& l) { return fin_de_run(l) && l.value("seq", -1) > vu; });
    ASSERT_TRUE(fin) << runtime->recu();
    if ((*fin)["reason"] != "awaiting_confirmation") {
      EXPECT_EQ((*fin)["reason"], "done") << runtime->recu();
      break;
    }
    const std::int64_t seq_fin = (*fin)["seq"];
    const auto demande = runtime->attendre([&](const Json& l) {
      return l.value("type", "") == "confirmation_request" && l.value("seq", -1) > vu && l.value("seq", -1) < seq_fin;
    });
    ASSERT_TRUE(demande) << runtime->recu();
    vu = seq_fin;
    demandes.push_back((*demande)["call_id"]);
    if ((*demande)["call_id"] == "c2") {
      vivant_pendant_l_attente_du_rm = !tests::lignes_de_commande_marquees(marque).empty();
      EXPECT_TRUE(fs::exists(chantier() / "ancien-devis.txt"));
    }
    runtime->envoyer(accord_une_fois("a" + std::to_string(pause), *demande));
  }
  // The background start and the deletion are asked by the command rules, the
  // script at its first use in the conversation.
  EXPECT_EQ(demandes, (std::vector<std::string>{"c1", "c2", "c3"})) << runtime->recu();
  EXPECT_TRUE(vivant_pendant_l_attente_du_rm) << "le processus d'arrière-plan devait vivre pendant l'attente";
  EXPECT_TRUE(tests::sonder_jusqu_a([&] { return tests::lignes_de_commande_marquees(marque).empty(); }))
      << "le processus d'arrière-plan survit à la fin de la run";

  // The deleted file is in the Trash, with its information file.
  const fs::path corbeille = maison_.chemin() / ".local/share/Trash";
  EXPECT_FALSE(fs::exists(chantier() / "ancien-devis.txt"));
  EXPECT_EQ(tests::lire_fichier(corbeille / "files" / "ancien-devis.txt"), "Devis périmé");
  EXPECT_TRUE(fs::exists(corbeille / "info" / "ancien-devis.txt.trashinfo"));

  // The script's CSV is produced, inside its run folder.
  const auto script = runtime->attendre(
      [](const Json& l) { return l.value("type", "") == "tool_result" && l.value("call_id", "") == "c3"; });
  ASSERT_TRUE(script) << runtime->recu();
  EXPECT_EQ((*script)["ok"], true) << script->dump();
  ASSERT_EQ((*script)["produced_files"].size(), 1u) << script->dump();
  const fs::path csv = (*script)["produced_files"][0].value("path", "");
  EXPECT_EQ(csv.filename(), "metre.csv");
  EXPECT_EQ(tests::lire_fichier(csv), "piece;m2\nsalon;24\n");

  // Each result reached the model in its next request.
  ASSERT_EQ(hub_.requetes().size(), 4u);
  const auto corps = [&](std::size_t i) { return Json::parse(hub_.requetes()[i].corps).dump(); };
  EXPECT_NE(corps(1).find("code de sortie 0"), std::string::npos) << corps(1).substr(0, 3000);
  EXPECT_NE(corps(2).find("[corbeille] " + (chantier() / "ancien-devis.txt").string()), std::string::npos)
      << corps(2).substr(0, 3000);
  EXPECT_NE(corps(3).find("code de sortie 0 (dossier : "), std::string::npos) << corps(3).substr(0, 3000);
  EXPECT_NE(corps(3).find("fait"), std::string::npos);

  runtime->fermer_l_entree();
  EXPECT_EQ(runtime->attendre_la_fin(), 0) << runtime->recu();
}

// A sales member on the hub, against the fake web named through the test
// seam: the factual question starts with the search the code imposes (the
// hub's search down, the results page answers), the model reads the
// manufacturer's page with a question and gets its sentences copied by code
// (the short model choosing them), an address nobody gave waits for the
// user's approval, the refused page says so, and the final answer keeps only
// the pages really read, with the code's list of sources.
TEST_F(RuntimeConnecte, un_membre_cherche_sur_le_web_lit_la_page_et_ne_cite_que_ce_qu_il_a_lu) {
  const std::string fiche = "https://www.fabricant-essai.fr/ba13";
  const std::string inconnue = "https://www.refus-essai.fr/notice";
  soutien::AutoriteDEssai autorite;
  soutien::SiteWebFactice site{autorite, {"www.fabricant-essai.fr", "www.refus-essai.fr", "html.duckduckgo.com"}};
  site.page("/ba13", "text/plain",
            "Plaque BA13 standard.\nLa plaque BA13 est classée A2-s1,d0 en réaction au feu.\nSon épaisseur est de 12,5 mm.");
  site.page("/notice", "text/html", "interdit", 403);
  // The results page the search falls back to when the hub cannot search.
  site.page("/html/", "text/html",
            "<html><body><div id=\"links\" class=\"results\"><div class=\"result results_links web-result\">"
            "<div class=\"links_main result__body\"><h2 class=\"result__title\"><a rel=\"nofollow\" "
            "class=\"result__a\" href=\"" + fiche + "\">Plaque BA13</a></h2><a class=\"result__snippet\" href=\"" +
                fiche + "\">Classement au feu.</a></div></div></div></body></html>");
  const fs::path pem = maison_.chemin() / "autorite.pem";
  std::ofstream(pem) << autorite.pem();
  const fs::path banc_web = maison_.chemin() / "web.json";
  std::ofstream(banc_web) << Json{{"autorite", pem.string()},
                                  {"correspondances",
                                   {{"93.184.216.34:443", "127.0.0.1:" + std::to_string(site.port())},
                                    {"html.duckduckgo.com:443", "127.0.0.1:" + std::to_string(site.port())}}},
                                  {"noms",
                                   {{"www.fabricant-essai.fr", {"93.184.216.34"}},
                                    {"www.refus-essai.fr", {"93.184.216.34"}}}}}
                                 .dump();
  env_["ORVALIN_WEB_D_ESSAI"] = banc_web.string();
  // The search's own address, which the web stand-in above answers for.
  env_.erase("ORVALIN_BASE_DUCKDUCKGO");
  fs::create_directories(maison_.chemin() / ".config/Orvalin");
  std::ofstream(maison_.chemin() / ".config/Orvalin/equipe.json")
      << R"({"version": 1, "members": [{"id": "agt-a", "template": "commercial", "name": "Paul"}]})";

  // The hub's search is down: the imposed search falls back to the results page.
  hub_.refuser_la_recherche(503);
  const auto appel = [](const std::string& id, const Json& arguments) {
    return Json::array({{{"id", id}, {"name", "fetch_url"}, {"arguments", arguments.dump()}}});
  };
  hub_.diffuser({lignes::decision("", appel("f1", {{"url", fiche}, {"question", "Classe de réaction au feu du BA13 ?"}}),
                                  "tool_calls")});
  // The short model's reading of the page: the numbers of its sentences.
  const std::string choix = R"({"reponse": "La plaque BA13 est classée A2-s1,d0.", "phrases": [2]})";
  hub_.diffuser({lignes::texte(choix), lignes::decision(choix)});
  hub_.diffuser({lignes::decision("", appel("f2", {{"url", inconnue}}), "tool_calls")});
  const std::string finale = "La plaque BA13 est classée A2-s1,d0 en réaction au feu [1].\n\nSources :\n[1] Plaque BA13 — " +
                             fiche + "\n[2] Notice — " + inconnue;
  hub_.diffuser({lignes::texte(finale), lignes::decision(finale)});

  auto runtime = demarrer();
  connecter(*runtime);
  runtime->envoyer(commande("send_message", "m1",
                            {{"conversation_id", "ba13"},
                             {"text", "Quelle est la classe de réaction au feu de la plaque BA13 ?"}}));
  const auto demande = runtime->attendre_le_type("confirmation_request");
  ASSERT_TRUE(demande) << runtime->recu();
  EXPECT_EQ((*demande)["tool"], "fetch_url");
  EXPECT_NE((*demande)["reason"].get<std::string>().find("refus-essai.fr"), std::string::npos) << demande->dump();
  const auto pause = runtime->attendre(fin_de_run);
  ASSERT_TRUE(pause) << runtime->recu();
  EXPECT_EQ((*pause)["reason"], "awaiting_confirmation");
  runtime->envoyer(accord_une_fois("a1", *demande));
  const auto fin = runtime->attendre([](const Json& l) { return fin_de_run(l) && l["reason"] == "done"; });
  ASSERT_TRUE(fin) << runtime->recu();

  // The imposed search, then the page read with its sentences copied, the
  // refused page's refusal, and the answer held to the page read.
  const auto resultat = [&](const std::string& outil, const std::string& appel_id) {
    return runtime->attendre([&](const Json& l) {
      return l.value("type", "") == "tool_result" && l.value("tool", "") == outil &&
             (appel_id.empty() || l.value("call_id", "") == appel_id);
    });
  };
  const auto cherche = resultat("web_search", "");
  ASSERT_TRUE(cherche) << runtime->recu();
  EXPECT_EQ((*cherche)["call_id"].get<std::string>().rfind("impose-web_search-", 0), 0u) << cherche->dump();
  EXPECT_EQ(site.requetes_sur("/html/"), 1u) << "recherche faite sur la page de résultats";
  const auto lue = resultat("fetch_url", "f1");
  ASSERT_TRUE(lue) << runtime->recu();
  EXPECT_TRUE((*lue)["ok"].get<bool>()) << lue->dump();
  const auto refusee = resultat("fetch_url", "f2");
  ASSERT_TRUE(refusee) << runtime->recu();
  EXPECT_NE(refusee->dump().find("403"), std::string::npos) << refusee->dump();
  const std::string texte = (*fin).value("text", "");
  EXPECT_NE(texte.find("A2-s1,d0 en réaction au feu [1]."), std::string::npos) << texte;
  EXPECT_NE(texte.find("[1] Plaque BA13 — " + fiche), std::string::npos) << texte;
  EXPECT_EQ(texte.find("[2] Notice"), std::string::npos) << texte;

  // What the model saw of the page: the sentence the code copied.
  bool copiee = false;
  for (const auto& r : hub_.requetes()) copiee = copiee || r.corps.find("« La plaque BA13 est classée A2-s1,d0") != std::string::npos;
  EXPECT_TRUE(copiee);
  EXPECT_EQ(site.requetes_sur("/notice"), 1u);

  runtime->fermer_l_entree();
  EXPECT_EQ(runtime->attendre_la_fin(), 0) << runtime->recu();
}

// A member of a team workspace, with the library partly open to its role.
class RuntimeEnEquipe : public RuntimeConnecte {
 protected:
  RuntimeEnEquipe() : store_(authentification_) {
    env_["ORVALIN_BASE_STORE"] = store_.base();
    Json perms = {{"manage_members", true}, {"manage_roles", false}, {"manage_billing", true},
                  {"manage_agents", true},  {"manage_library", true}, {"use_agents", "*"},
                  {"library", "partial"},   {"library_folders", {"f1"}}, {"publish", true},
                  {"billing", "space"}};
    authentification_.ajouter_espace("claire@maconnerie.fr", {.id = "e1", .name = "Maçonnerie Dupont",
                                                              .color = "#16A34A", .role = "admin", .perms = perms});
    authentification_.ajouter_invitation("claire@maconnerie.fr",
                                         {{"id", "inv-1"}, {"enterprise_id", "e2"}, {"enterprise_name", "Charpente Leroy"}});
    store_.ajouter_dossier("e1", {{"id", "f1"}, {"name", "Plans"}});
    store_.ajouter_dossier("e1", {{"id", "f2"}, {"name", "Compta"}});
    store_.ajouter_document("e1", {{"id", "d1"}, {"name", "Plan: R+1/B.pdf"}, {"folder_id", "f1"}}, "plan du R+1");
    store_.ajouter_document("e1", {{"id", "d2"}, {"name", "bilan.pdf"}, {"folder_id", "f2"}}, "bilan 2025");
    store_.ajouter_document("e1", {{"id", "d3"}, {"name", "coupe.pdf"}, {"folder_id", "f1"}, {"sha256", std::string(64, 'a')}},
                            "pas ces octets");
  }

  std::optional<Json> reponse(tests::RuntimeEnfant& runtime, const std::string& id) {
    return runtime.attendre([id](const Json& l) { return l.contains("command_id") && l.at("command_id") == id; });
  }

  fs::path local() const { return maison_.chemin() / ".local/share/Orvalin"; }

  tests::StoreFactice store_;
};

TEST_F(RuntimeEnEquipe, entre_dans_l_espace_d_equipe_y_administre_y_synchronise_ses_fichiers_puis_en_revient) {
  equipe_d_un_developpeur();
  auto runtime = demarrer();

  // Signed out: the personal workspace alone, without a request.
  runtime->envoyer(commande("get_spaces", "s0"));
  const auto hors_ligne = reponse(*runtime, "s0");
  ASSERT_TRUE(hors_ligne && (*hors_ligne)["type"] == "spaces") << runtime->recu();
  EXPECT_EQ((*hors_ligne)["connected"], false);
  ASSERT_EQ((*hors_ligne)["spaces"].size(), 1u);
  EXPECT_EQ((*hors_ligne)["active"]["id"], "personnel");
  EXPECT_TRUE(authentification_.requetes_espaces().empty());

  connecter(*runtime);
  runtime->envoyer(commande("get_spaces", "s1"));
  const auto liste = reponse(*runtime, "s1");
  ASSERT_TRUE(liste && (*liste)["type"] == "spaces") << runtime->recu();
  EXPECT_EQ((*liste)["connected"], true);
  EXPECT_NE((*liste)["spaces"].dump().find("Maçonnerie Dupont"), std::string::npos) << liste->dump();
  EXPECT_NE((*liste)["invitations"].dump().find("inv-1"), std::string::npos) << liste->dump();

  // A run waits for the user's approval in the personal workspace.
  ecrire_le_devis_puis_conclure();
  runtime->envoyer(message("m1", "Écris le devis"));
  ASSERT_TRUE(runtime->attendre_le_type("confirmation_request")) << runtime->recu();

  // Switching stops it with `space_switch`; the history becomes the team's.
  runtime->envoyer(commande("switch_space", "s2", {{"space_id", "e1"}}));
  const auto entre = reponse(*runtime, "s2");
  ASSERT_TRUE(entre && (*entre)["type"] == "spaces") << runtime->recu();
  EXPECT_EQ((*entre)["active"]["id"], "e1");
  EXPECT_EQ((*entre)["active"]["role"], "admin");
  EXPECT_EQ((*entre)["perms"]["library"], "partial");
  EXPECT_TRUE(runtime->attendre([](const Json& l) { return fin_de_run(l) && l.contains("stop_reason") && l["stop_reason"] == "space_switch"; }))
      << runtime->recu();
  runtime->envoyer(commande("list_conversations", "lc1"));
  const auto equipe = reponse(*runtime, "lc1");
  ASSERT_TRUE(equipe) << runtime->recu();
  EXPECT_EQ((*equipe)["conversations"].dump().find("devis-martin"), std::string::npos) << equipe->dump();

  // Administration: tabs by rights, a gesture refused before any request,
  // another carried out.
  runtime->envoyer(commande("get_space_admin", "a1"));
  const auto admin = reponse(*runtime, "a1");
  ASSERT_TRUE(admin && (*admin)["type"] == "space_admin") << runtime->recu();
  EXPECT_EQ((*admin)["sections"], (Json{"members", "invitations", "credits"}));
  const std::size_t avant = authentification_.requetes_espaces().size();
  runtime->envoyer(commande("manage_space", "a2", {{"action", "set_member_role"}, {"user_id", "u-x"}, {"role", "owner"}}));
  const auto proprietaire = reponse(*runtime, "a2");
  ASSERT_TRUE(proprietaire && (*proprietaire)["type"] == "error") << runtime->recu();
  EXPECT_EQ((*proprietaire)["code"], "invalid_command");
  runtime->envoyer(commande("manage_space", "a3", {{"action", "create_role"}, {"name", "Chef de chantier"}}));
  const auto roles = reponse(*runtime, "a3");
  ASSERT_TRUE(roles && (*roles)["type"] == "error") << runtime->recu();
  EXPECT_EQ((*roles)["code"], "forbidden");
  EXPECT_EQ(authentification_.requetes_espaces().size(), avant);
  runtime->envoyer(commande("manage_space", "a4",
                            {{"action", "invite"}, {"emails", {"Paul@Exemple.fr", "paul@exemple.fr "}}, {"role", "guest"}}));
  const auto invite = reponse(*runtime, "a4");
  ASSERT_TRUE(invite && (*invite)["type"] == "space_admin") << runtime->recu();
  EXPECT_EQ((*invite)["notice"], "Invitations envoyées.");
  EXPECT_NE(authentification_.espace("e1")["invitations"].dump().find("paul@exemple.fr"), std::string::npos);

  // The shared files: the answer comes at once, the synchronisation after it.
  runtime->envoyer(commande("get_space_files", "f1", {{"sync", true}}));
  const auto aussitot = reponse(*runtime, "f1");
  ASSERT_TRUE(aussitot && (*aussitot)["type"] == "space_files") << runtime->recu();
  const auto synchronise = runtime->attendre(
      [](const Json& l) { return l.value("type", "") == "space_files" && (!l.contains("command_id") || l.at("command_id").is_null()); });
  ASSERT_TRUE(synchronise) << runtime->recu();
  std::map<std::string, Json> documents;
  for (const auto& d : (*synchronise)["documents"]) documents[d["id"]] = d;
  ASSERT_EQ(documents.size(), 2u) << synchronise->dump();  // the closed folder's document is not listed
  EXPECT_EQ(documents["d1"]["cached"], true);
  EXPECT_EQ(documents["d3"]["cached"], false);  // its bytes do not match the digest given
  const fs::path plan = documents["d1"]["path"].get<std::string>();
  EXPECT_EQ(plan.filename(), "Plan_ R_1_B.pdf");
  EXPECT_EQ(tests::lire_fichier(plan), "plan du R+1");
  EXPECT_FALSE(fs::exists(documents["d3"]["path"].get<std::string>()));
  for (const auto& f : fs::recursive_directory_iterator(local() / "espaces"))
    EXPECT_EQ(f.path().string().find("bilan"), std::string::npos) << f.path();

  // An upload into the open folder, streamed to the presigned address.
  const fs::path devis = maison_.chemin() / "devis-dupont.txt";
  std::ofstream(devis) << "Devis Dupont : 12 400 € HT";
  runtime->envoyer(commande("manage_space_files", "f2",
                            {{"action", "upload"}, {"folder_id", "f1"}, {"paths", {devis.string(), chantier().string()}}}));
  const auto depose = reponse(*runtime, "f2");
  ASSERT_TRUE(depose && (*depose)["type"] == "space_files") << runtime->recu();
  ASSERT_EQ((*depose)["refused"].size(), 1u) << depose->dump();
  EXPECT_EQ((*depose)["refused"][0], "chantier : pas un fichier");
  bool trouve = false;
  for (const auto& d : (*depose)["documents"])
    if (d.value("name", "") == "devis-dupont.txt") {
      trouve = true;
      const auto octets = store_.octets_deposes("e1", d["id"]);
      ASSERT_TRUE(octets);
      EXPECT_EQ(octets->octets, "Devis Dupont : 12 400 € HT");
    }
  EXPECT_TRUE(trouve) << depose->dump();

  // The company profile is the workspace's, kept by the service.
  runtime->envoyer(commande("set_profile", "p1", {{"profile", {{"identite", {{"raison_sociale", "Maçonnerie Dupont SAS"}}}}}}));
  const auto profil = reponse(*runtime, "p1");
  ASSERT_TRUE(profil && (*profil)["type"] == "profile") << runtime->recu();
  EXPECT_EQ(authentification_.espace("e1")["profile"]["identite"]["raison_sociale"], "Maçonnerie Dupont SAS");

  // Back in the personal workspace: its history and its own profile again.
  runtime->envoyer(commande("switch_space", "s3", {{"space_id", "personnel"}}));
  const auto retour = reponse(*runtime, "s3");
  ASSERT_TRUE(retour && (*retour)["type"] == "spaces") << runtime->recu();
  EXPECT_EQ((*retour)["active"]["id"], "personnel");
  runtime->envoyer(commande("list_conversations", "lc2"));
  const auto personnel = reponse(*runtime, "lc2");
  ASSERT_TRUE(personnel) << runtime->recu();
  EXPECT_NE((*personnel)["conversations"].dump().find("devis-martin"), std::string::npos) << personnel->dump();
  runtime->envoyer(commande("get_profile", "p2"));
  const auto le_sien = reponse(*runtime, "p2");
  ASSERT_TRUE(le_sien && (*le_sien)["type"] == "profile") << runtime->recu();
  EXPECT_EQ((*le_sien)["profile"].dump().find("Dupont"), std::string::npos) << le_sien->dump();

  // Joining an invitation enters that workspace.
  runtime->envoyer(commande("join_space", "s4", {{"invitation_id", "inv-1"}}));
  const auto rejoint = reponse(*runtime, "s4");
  ASSERT_TRUE(rejoint && (*rejoint)["type"] == "spaces") << runtime->recu();
  EXPECT_EQ((*rejoint)["active"]["id"], "e2");

  runtime->fermer_l_entree();
  EXPECT_EQ(runtime->attendre_la_fin(), 0) << runtime->recu();
}


// The model of this computer: the stand-in server program where the finder
// looks for it, a small model file with its real digest put in the catalogue
// by the bench's seam.
class RuntimeLocal : public ::testing::Test {
 protected:
  RuntimeLocal() {
    const fs::path local = maison_.chemin() / ".local/share/Orvalin";
    dossier_du_serveur_ = local / "llama-server" / "b11524-vulkan";
    fs::create_directories(dossier_du_serveur_);
    fs::copy_file(::orvalin::tests::chemin_d_essai("ORVALIN_FAUX_LLAMA_SERVER"), dossier_du_serveur_ / "llama-server");
    std::ofstream(dossier_du_serveur_ / "scenario.json") << R"({"refus_sante": 2})";

    fs::create_directories(local / "modeles");
    const std::string contenu = "GGUF modèle d'essai pour le banc";
    std::ofstream(local / "modeles" / "essai.gguf", std::ios::binary) << contenu;
    std::ofstream(maison_.chemin() / "modele.json")
        << Json{{"id", "essai-1b"},
                {"fichier", "essai.gguf"},
                {"sha256", commun::sha256_hex(contenu)},
                {"octets", contenu.size()},
                {"nom", "Modèle d'essai"}}
               .dump();
    env_ = environnement_de(maison_.chemin());
    env_["ORVALIN_MODELE_LOCAL_D_ESSAI"] = (maison_.chemin() / "modele.json").string();
    // Nothing outside the machine is reachable: a sign-in would fail at once.
    env_["ORVALIN_BASE_AUTH"] = "http://127.0.0.1:9/api/v1/auth";
    env_["ORVALIN_BASE_HUB"] = "http://127.0.0.1:9";
  }

  fs::path serveur() const { return dossier_du_serveur_ / "llama-server"; }

  tests::DossierTemporaire maison_;
  fs::path dossier_du_serveur_;
  std::map<std::string, std::string> env_;
};

TEST_F(RuntimeLocal, joue_une_conversation_sur_le_modele_de_cet_ordinateur) {
  tests::RuntimeEnfant runtime(tests::chemin_du_runtime(), env_);
  ASSERT_TRUE(runtime.attendre_le_type("handshake")) << runtime.recu();
  runtime.envoyer(commande("set_model", "c1", {{"model", "local"}}));
  ASSERT_TRUE(runtime.attendre([](const Json& l) { return l.value("command_id", "") == "c1"; })) << runtime.recu();

  runtime.envoyer(commande("send_message", "c2", {{"conversation_id", "chantier"}, {"text", "Bonjour"}}));
  const auto fin = runtime.attendre(fin_de_run, 60s);
  ASSERT_TRUE(fin) << runtime.recu();
  EXPECT_EQ((*fin)["reason"], "done") << runtime.recu();
  EXPECT_TRUE(runtime.attendre([](const Json& l) {
    return l.value("type", "") == "text" && l.value("text", "").find("modèle local") != std::string::npos;
  })) << runtime.recu();
  // The start phases went out as the local engine's events, ending ready.
  EXPECT_TRUE(runtime.attendre([](const Json& l) {
    return l.value("type", "") == "local_engine" && l.value("state", "") == "ready";
  })) << runtime.recu();

  runtime.fermer_l_entree();
  EXPECT_EQ(runtime.attendre_la_fin(), 0) << runtime.recu();
  EXPECT_TRUE(processus_de(serveur()).empty());
}

TEST_F(RuntimeLocal, telecharge_le_modele_depuis_le_hub_de_modeles_indique_par_l_environnement) {
  const fs::path fichier = maison_.chemin() / ".local/share/Orvalin/modeles/essai.gguf";
  const std::string contenu = tests::lire_fichier(fichier);
  fs::remove(fichier);
  tests::HubDeModelesFactice hub(contenu, R"(/[^/]+/[^/]+/resolve/[^/]+/.+)");
  env_["ORVALIN_BASE_MODELES"] = hub.base();
  tests::RuntimeEnfant runtime(tests::chemin_du_runtime(), env_);
  ASSERT_TRUE(runtime.attendre_le_type("handshake")) << runtime.recu();
  runtime.envoyer(commande("enable_local_ai", "ia1"));
  ASSERT_TRUE(runtime.attendre([](const Json& l) {
    return l.value("type", "") == "local_ai" && l["download"].value("state", "") == "done" && l.value("installed", false);
  })) << runtime.recu();
  EXPECT_EQ(hub.chemins(), (std::vector<std::string>{"/essai/essai/resolve/main/essai.gguf"}));
  EXPECT_EQ(tests::lire_fichier(fichier), contenu);

  runtime.fermer_l_entree();
  EXPECT_EQ(runtime.attendre_la_fin(), 0) << runtime.recu();
}

// The guided writer on the model of this computer: a member whose card lists
// create_document, over a folder of real files, with the stand-in server
// answering each guided step by its instruction.
TEST_F(RuntimeLocal, un_membre_ecrit_un_document_entier_en_passes_guidees) {
  const Json plan{{"title", "Synthèse du chantier Martin"},
                  {"sections", {{{"title", "Avancement"}, {"notes", {1, 2, 3}}}, {{"title", "Suite"}, {"notes", {4}}}}}};
  const Json regles = Json::array({
      {{"systeme", "Then choose its genre:"}, {"message", "tableau de bord"}, {"texte", R"({"document": true, "genre": "dashboard"})"}},
      {{"systeme", "Then choose its genre:"}, {"message", "Quel est"}, {"texte", R"({"document": false, "genre": "note"})"}},
      {{"systeme", "Then choose its genre:"}, {"texte", R"({"document": true, "genre": "report"})"}},
      {{"systeme", "The user already has a document from this conversation"},
       {"texte", R"({"about_document": true, "content": false, "pages": 2, "density": "compacte", "text": "", "margins": ""})"}},
      {{"systeme", "You read one passage"}, {"texte", R"({"sentences": [1, 2, 3]})"}},
      {{"systeme", "You plan the document"}, {"texte", plan.dump()}},
      {{"systeme", "You write one section"},
       {"texte", R"({"paragraphs": ["Le gros œuvre est achevé et la charpente suit."], "lead": "Le suivi mensuel du chantier.", "finding": "Les dépenses suivent le budget."})"}},
  });
  std::ofstream(dossier_du_serveur_ / "scenario.json") << Json{{"refus_sante", 2}, {"reponses", regles}}.dump();

  // The folder: a PDF we draw, a Word file LibreOffice writes, an e-mail and a monthly workbook with its budget.
  const fs::path chantier = maison_.chemin() / "Chantier Martin";
  fs::create_directories(chantier);
  std::ofstream(chantier / "rapport.pdf", std::ios::binary) << tests::pdf_d_essai({{tests::texte_de_page(
      {"Rapport de chantier", "Le gros œuvre de l'école Jules Ferry est terminé depuis le 3 juin.",
       "La charpente sera posée par l'entreprise Martin avant la fin du mois.",
       "Les menuiseries extérieures sont commandées chez le fournisseur de la mairie."})}});
  tests::ecrire_fichier(maison_.chemin() / "compte-rendu.txt",
                        "Compte rendu de réunion\nLa prochaine réunion de chantier se tiendra sur place avec le maître "
                        "d'ouvrage.\nL'architecte demande les plans d'exécution de la charpente.\n");
  const auto lo = tests::executer("/usr/bin/soffice",
                                  {"-env:UserInstallation=file://" + (maison_.chemin() / "lo").string(), "--headless",
                                   "--convert-to", "docx:MS Word 2007 XML", "--outdir", chantier.string(),
                                   (maison_.chemin() / "compte-rendu.txt").string()});
  ASSERT_EQ(lo.statut, 0) << lo.sortie << lo.erreur;
  tests::ecrire_fichier(chantier / "relance.eml",
                        "De : Mairie de Rennes <travaux@rennes.example>\nÀ : Entreprise Martin\nObjet : Planning\n\n"
                        "Merci de nous transmettre le planning mis à jour de la charpente avant la réunion.\n");
  std::vector<tenders::essais::Rangee> suivi{{std::string("Mois"), std::string("Secteur"), std::string("Montant")}};
  std::vector<tenders::essais::Rangee> budget{{std::string("Mois"), std::string("Secteur"), std::string("Budget")}};
  for (int mois = 1; mois <= 12; ++mois)
    for (const std::string secteur : {"Gros œuvre", "Charpente", "Menuiseries"}) {
      const std::string m = "2025-" + std::string(mois < 10 ? "0" : "") + std::to_string(mois);
      suivi.push_back({m, secteur, 1000.0 * mois + static_cast<double>(secteur.size())});
      budget.push_back({m, secteur, 1100.0 * mois});
    }
  tenders::essais::ecrire_classeur(chantier / "suivi.xlsx", {{"Suivi", suivi}, {"Budget", budget}});

  fs::create_directories(maison_.chemin() / ".config/Orvalin");
  std::ofstream(maison_.chemin() / ".config/Orvalin/equipe.json")
      << R"({"version": 1, "members": [{"id": "agt-assist", "template": "assistant", "name": "Camille"}]})";

  tests::RuntimeEnfant runtime(tests::chemin_du_runtime(), env_);
  ASSERT_TRUE(runtime.attendre_le_type("handshake")) << runtime.recu();
  runtime.envoyer(commande("set_agent_files", "f1",
                           {{"agent_id", "agt-assist"}, {"add", {chantier.string()}}, {"work_folder", chantier.string()}}));
  ASSERT_TRUE(runtime.attendre([](const Json& l) { return l.value("command_id", "") == "f1"; })) << runtime.recu();
  runtime.envoyer(commande("set_model", "c1", {{"model", "local"}}));
  ASSERT_TRUE(runtime.attendre([](const Json& l) { return l.value("command_id", "") == "c1"; })) << runtime.recu();

  // Each message's own run: its write_document result and its end, after the lines already read.
  std::int64_t lu = -1;
  std::set<std::int64_t> accordees;
  const auto apres = [&](const std::function<bool(const Json&)>& condition) {
    return [&lu, condition](const Json& l) { return l.value("seq", std::int64_t{-1}) > lu && condition(l); };
  };
  const auto ecrit = [&](const std::string& conversation, const std::string& id, const std::string& texte) {
    runtime.envoyer(commande("send_message", id, {{"conversation_id", conversation}, {"text", texte}}));
    // Writing into the working folder, granted for reading, is approved once.
    const auto resultat = runtime.attendre(apres([&](const Json& l) {
      if (l.value("type", "") == "confirmation_request" && accordees.insert(l["seq"].get<std::int64_t>()).second)
        runtime.envoyer(accord_une_fois("a-" + id, l));
      return l.value("type", "") == "tool_result" && l.value("tool", "") == "write_document";
    }), 180s);
    if (resultat) lu = (*resultat)["seq"].get<std::int64_t>();
    const auto fin = runtime.attendre(apres(fin_de_run), 120s);
    EXPECT_TRUE(fin && (*fin)["reason"] == "done") << runtime.recu();
    if (fin) lu = (*fin)["seq"].get<std::int64_t>();
    return resultat;
  };

  // A report: the imposed reading, one write_document, progress, the PDF and its Word twin.
  const auto rapport = ecrit("chantier", "m1", "Fais une note de synthèse du chantier à partir des fichiers du dossier.");
  ASSERT_TRUE(rapport) << runtime.recu();
  ASSERT_EQ((*rapport)["ok"], true) << rapport->dump();
  const std::string resume = (*rapport)["summary"].get<std::string>();
  EXPECT_NE(resume.find("Document écrit en passes guidées (report)"), std::string::npos) << resume;
  EXPECT_NE(resume.find("Passes guidées — décision ×1"), std::string::npos) << resume;
  const fs::path pdf = chantier / "synthese-du-chantier-martin.pdf";
  ASSERT_EQ((*rapport)["produced_files"].size(), 2u) << rapport->dump();
  EXPECT_EQ((*rapport)["produced_files"][0]["path"], pdf.string()) << rapport->dump();
  EXPECT_EQ((*rapport)["produced_files"][1]["path"], fs::path(pdf).replace_extension(".docx").string());
  EXPECT_EQ(tests::executer("/usr/bin/qpdf", {"--check", pdf.string()}).statut, 0);
  EXPECT_TRUE(runtime.attendre([](const Json& l) {
    return l.value("type", "") == "progress" && l.value("label", "") == "plan" && l.value("total", 0) == 8;
  })) << runtime.recu();

  // The same conversation asks for 2 pages, denser: the document is laid out again, not rewritten.
  const auto suite = ecrit("chantier", "m2", "Mets-le en 2 pages, plus serré.");
  ASSERT_TRUE(suite) << runtime.recu();
  EXPECT_EQ((*suite)["ok"], true) << suite->dump();
  EXPECT_NE((*suite)["summary"].get<std::string>().find("réglages : densite compacte."), std::string::npos)
      << suite->dump();

  // A dashboard request gets the page composed from the workbook.
  const auto tableau = ecrit("pilotage", "m3", "Prépare le tableau de bord du chantier pour le comité.");
  ASSERT_TRUE(tableau) << runtime.recu();
  EXPECT_EQ((*tableau)["ok"], true) << tableau->dump();
  EXPECT_NE((*tableau)["summary"].get<std::string>().find("(dashboard)"), std::string::npos) << tableau->dump();

  // A question asks for no document: the run is handed back and answers, writing nothing.
  const auto avant = std::distance(fs::directory_iterator(chantier), fs::directory_iterator());
  runtime.envoyer(commande("send_message", "m4", {{"conversation_id", "question"}, {"text", "Quel est le montant du devis ?"}}));
  const auto fin = runtime.attendre(apres(fin_de_run), 120s);
  ASSERT_TRUE(fin) << runtime.recu();
  EXPECT_EQ((*fin)["reason"], "done") << fin->dump();
  const auto libere = runtime.attendre(apres([](const Json& l) {
    return l.value("type", "") == "tool_result" && l.value("tool", "") == "write_document";
  }), 1s);
  if (libere) {
    EXPECT_EQ((*libere)["summary"], "No document asked: answer the user directly, with your tools if needed.");
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(chantier), fs::directory_iterator()), avant);

  runtime.fermer_l_entree();
  EXPECT_EQ(runtime.attendre_la_fin(), 0) << runtime.recu();
}

// On the model of this computer, the video maker does not wait for the model:
// the runtime starts make_video itself, on a video named after the request's
// subject in the documents folder, and compose_video is never offered.
TEST_F(RuntimeLocal, le_videaste_commence_par_make_video_sur_le_sujet_de_la_demande) {
  fs::create_directories(maison_.chemin() / ".config/Orvalin");
  std::ofstream(maison_.chemin() / ".config/Orvalin/equipe.json")
      << R"({"version": 1, "members": [{"id": "agt-video", "template": "motion-designer", "name": "Vidéaste"}]})";

  tests::RuntimeEnfant runtime(tests::chemin_du_runtime(), env_);
  ASSERT_TRUE(runtime.attendre_le_type("handshake")) << runtime.recu();
  runtime.envoyer(commande("set_model", "c1", {{"model", "local"}}));
  ASSERT_TRUE(runtime.attendre([](const Json& l) { return l.value("command_id", "") == "c1"; })) << runtime.recu();
  runtime.envoyer(commande("send_message", "c2",
                           {{"conversation_id", "video"},
                            {"agent_id", "agt-video"},
                            {"text", "Fais une vidéo de présentation de Maçonnerie Martin à Rennes : ravalement de "
                                     "façades, isolation des combles."}}));
  std::set<std::int64_t> accordees;
  std::vector<Json> appels;
  const auto fin = runtime.attendre([&](const Json& l) {
    if (l.value("type", "") == "confirmation_request" && accordees.insert(l["seq"].get<std::int64_t>()).second)
      runtime.envoyer(accord_une_fois("a" + std::to_string(accordees.size()), l));
    if (l.value("type", "") == "tool_call") appels.push_back(l);
    return fin_de_run(l);
  }, 120s);
  ASSERT_TRUE(fin) << runtime.recu();
  ASSERT_FALSE(appels.empty()) << runtime.recu();
  EXPECT_EQ(appels[0]["tool"], "make_video");
  EXPECT_EQ(appels[0]["arguments"]["path"],
            (maison_.chemin() / "Documents" / "Orvalin" / "maconnerie-martin-rennes.mp4").string());
  EXPECT_EQ(appels[0]["arguments"]["photos"], Json::array());
  for (const auto& a : appels) EXPECT_NE(a["tool"], "compose_video") << a.dump();

  runtime.fermer_l_entree();
  EXPECT_EQ(runtime.attendre_la_fin(), 0) << runtime.recu();
}

// The guided video flow through the program, on the model of this computer:
// a member on the motion-designer card, a working folder with a README, an
// offer, a table of figures and a folder of site photos; the stand-in server
// answers each step by the fields its schema lists and keeps what each
// request offered.
class VideasteLocal : public RuntimeLocal {
 protected:
  VideasteLocal() {
    fs::create_directories(maison_.chemin() / ".config/Orvalin");
    std::ofstream(maison_.chemin() / ".config/Orvalin/equipe.json")
        << R"({"version": 1, "members": [{"id": "agt-video", "template": "motion-designer", "name": "Vidéaste"}]})";
    tests::ecrire_fichier(chantier_ / "README.md",
                          "# Maçonnerie Martin\n\nRavalement de façades et isolation par l'extérieur à Rennes.\n");
    tests::ecrire_fichier(chantier_ / "offre.md",
                          "Offre ravalement\n\nNettoyage, reprise des fissures et peinture minérale.\n");
    tests::ecrire_fichier(chantier_ / "chantiers.csv", "mois,chantiers\n2025-01,4\n2025-02,6\n2025-03,9\n");
    fs::create_directories(chantier_ / "chantiers-martin");
    for (const auto& [nom, teinte] : {std::pair{"facade-apres.png", 180.0}, std::pair{"facade-avant.png", 60.0}}) {
      cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 640, 480);
      cairo_t* cr = cairo_create(surface);
      cairo_set_source_rgb(cr, teinte / 255.0, 0.5, 0.7);
      cairo_paint(cr);
      cairo_destroy(cr);
      cairo_surface_write_to_png(surface, (chantier_ / "chantiers-martin" / nom).c_str());
      cairo_surface_destroy(surface);
    }
    std::ofstream(dossier_du_serveur_ / "scenario.json")
        << Json{{"refus_sante", 2}, {"journal", true}, {"reponses", regles_du_flux()}}.dump();
  }

  // The stand-in model's answers to the flow's steps, by the fields each
  // step's schema lists.
  static Json regles_du_flux() {
    return Json::array({
        {{"systeme", "- read:"}, {"texte", R"({"reason": "The offer.", "read": ["D1"]})"}},
        {{"systeme", "- images:"},
         {"texte", R"({"reason": "Site photos.", "images": "I1", "logo": "", "music": "", "brand_color": ""})"}},
        {{"systeme", "- caption:"}, {"texte", R"({"caption": "Façade ravalée", "role": "after", "sharp": true})"}},
        {{"systeme", "- column:"}, {"texte", R"({"column": "chantiers", "measures": "chantiers par mois"})"}},
        {{"systeme", "- kind_words:"},
         {"texte", R"({"reason": "A company video.", "kind": "company", "kind_words": "vidéo de présentation",
                       "destination": null, "destination_words": "", "voiceover": false, "voiceover_words": "",
                       "captions": false, "captions_words": "", "language": "fr", "style": "warm",
                       "title_font": null, "title_look": null, "backdrop": null})"}},
        {{"systeme", "- hook:"},
         {"texte", R"({"reason": "The README.", "hook": "Maçonnerie Martin, vos façades",
                       "messages": ["Ravalement de façades", "Isolation par l'extérieur"], "motifs": ["none", "none"],
                       "places": []})"}},
        {{"systeme", "- company:"},
         {"texte", R"({"company": "Maçonnerie Martin", "city": "Rennes", "contact": "", "since": null, "title": "",
                       "slogan": "", "points": [], "figures": [], "call_to_action": ""})"}},
        {{"systeme", "- lines:"},
         {"texte", R"({"lines": ["La Maçonnerie Martin refait vos façades.", "Ravalement et isolation.",
                                 "Un chantier propre.", "Des façades neuves.", "Vos chantiers du mois.",
                                 "Le plus haut du trimestre.", "En moyenne.", "Maçonnerie Martin, à Rennes."]})"}},
        {{"texte", "Votre vidéo est prête : maconnerie-martin-rennes.mp4."}},
    });
  }

  // The model sees images: its projector file sits beside it.
  void voir() {
    const std::string projecteur = "GGUF projecteur d'essai";
    std::ofstream(maison_.chemin() / ".local/share/Orvalin/modeles/essai-mmproj.gguf", std::ios::binary) << projecteur;
    Json modele = Json::parse(tests::lire_fichier(maison_.chemin() / "modele.json"));
    modele["projecteur"] = {{"fichier", "essai-mmproj.gguf"},
                            {"sha256", commun::sha256_hex(projecteur)},
                            {"octets", projecteur.size()}};
    std::ofstream(maison_.chemin() / "modele.json") << modele.dump();
  }

  // The requests the stand-in server received, in order.
  std::vector<Json> requetes() const {
    std::vector<Json> lues;
    std::istringstream flux(tests::lire_fichier(dossier_du_serveur_ / "requetes.jsonl"));
    for (std::string ligne; std::getline(flux, ligne);)
      if (!ligne.empty()) lues.push_back(Json::parse(ligne));
    return lues;
  }

  // One request of the member in its working folder, every approval given;
  // the make_video result, the run's events kept.
  std::optional<Json> demander(tests::RuntimeEnfant& runtime, const fs::path& dossier, const std::string& texte) {
    runtime.envoyer(commande("set_agent_files", "f1",
                             {{"agent_id", "agt-video"}, {"add", {dossier.string()}}, {"work_folder", dossier.string()}}));
    EXPECT_TRUE(runtime.attendre([](const Json& l) { return l.value("command_id", "") == "f1"; })) << runtime.recu();
    runtime.envoyer(commande("set_model", "c1", {{"model", "local"}}));
    EXPECT_TRUE(runtime.attendre([](const Json& l) { return l.value("command_id", "") == "c1"; })) << runtime.recu();
    runtime.envoyer(commande("send_message", "m1", {{"conversation_id", "video"}, {"agent_id", "agt-video"}, {"text", texte}}));
    std::set<std::int64_t> accordees;
    const auto resultat = runtime.attendre([&](const Json& l) {
      if (l.value("type", "") == "confirmation_request" && accordees.insert(l["seq"].get<std::int64_t>()).second)
        runtime.envoyer(accord_une_fois("a" + std::to_string(accordees.size()), l));
      if (l.value("type", "") == "tool_call") appels_.push_back(l.value("tool", ""));
      if (l.value("type", "") == "progress") etapes_.push_back(l.value("label", ""));
      return l.value("type", "") == "tool_result" && l.value("tool", "") == "make_video";
    }, 600s);
    if (!resultat) return resultat;
    const std::int64_t lu = (*resultat)["seq"].get<std::int64_t>();
    const auto fin = runtime.attendre(
        [&](const Json& l) { return l.value("seq", std::int64_t{-1}) > lu && fin_de_run(l); }, 120s);
    EXPECT_TRUE(fin && (*fin)["reason"] == "done") << runtime.recu();
    return resultat;
  }

  // Every turn of the run offered the final step's tools only, and one did.
  void verifier_les_tours_du_compte_rendu() const {
    const std::set<std::string> fin{"video_frame", "read_file", "list_directory"};
    int tours = 0;
    for (const Json& r : requetes()) {
      if (r["outils"].empty()) continue;
      ++tours;
      EXPECT_EQ(r["outils"].get<std::set<std::string>>(), fin) << r.dump();
    }
    EXPECT_GE(tours, 1);
  }

  const fs::path chantier_ = maison_.chemin() / "Chantier Martin";
  std::vector<std::string> appels_;
  std::vector<std::string> etapes_;
};

TEST_F(VideasteLocal, un_dossier_de_chantier_donne_sa_video_par_le_flux_guide) {
  voir();
  tests::RuntimeEnfant runtime(tests::chemin_du_runtime(), env_);
  ASSERT_TRUE(runtime.attendre_le_type("handshake")) << runtime.recu();
  const auto resultat =
      demander(runtime, chantier_, "Fais une vidéo de présentation de la Maçonnerie Martin à Rennes.");
  ASSERT_TRUE(resultat) << runtime.recu();
  ASSERT_EQ((*resultat)["ok"], true) << resultat->dump();
  // The engine called make_video itself, before any turn, on the request's subject.
  ASSERT_FALSE(appels_.empty());
  EXPECT_EQ(appels_.front(), "make_video");
  const fs::path video = chantier_ / "maconnerie-martin-rennes.mp4";
  EXPECT_TRUE(fs::is_regular_file(video)) << resultat->dump();
  EXPECT_GT(fs::file_size(video), 10'000U);
  // The model read the whole result, with what of the folder served.
  const auto lues = requetes();
  const auto compte_rendu =
      std::find_if(lues.begin(), lues.end(), [](const Json& r) { return !r["outils"].empty(); });
  ASSERT_NE(compte_rendu, lues.end());
  EXPECT_NE((*compte_rendu)["fil"].get<std::string>().find(
                "Used: README.md (what the folder is about); documents read: offre.md; 2 photos from "
                "chantiers-martin. Nothing else from the folder was used."),
            std::string::npos)
      << compte_rendu->dump();
  const Json serie = Json::parse(tests::lire_fichier(chantier_ / "serie.json"));
  ASSERT_EQ(serie["episodes"].size(), 1U) << serie.dump();
  EXPECT_EQ(serie["episodes"][0]["video"], "maconnerie-martin-rennes.mp4");
  // The steps' labels, then the frames.
  const auto explore = std::find(etapes_.begin(), etapes_.end(), "Exploration du dossier…");
  EXPECT_NE(explore, etapes_.end());
  EXPECT_TRUE(std::any_of(explore, etapes_.end(), [](const std::string& e) { return e.rfind("image ", 0) == 0; }));
  // Each photo went to the model with its image; the report turns offered the last step's tools.
  EXPECT_EQ(std::count_if(lues.begin(), lues.end(), [](const Json& r) {
              return r["systeme"].get<std::string>().find("- caption:") != std::string::npos && r["images"] == 1;
            }),
            2);
  verifier_les_tours_du_compte_rendu();

  runtime.fermer_l_entree();
  EXPECT_EQ(runtime.attendre_la_fin(), 0) << runtime.recu();
}

TEST_F(VideasteLocal, un_modele_qui_ne_voit_pas_fait_la_meme_video_sans_regarder_les_photos) {
  tests::RuntimeEnfant runtime(tests::chemin_du_runtime(), env_);
  ASSERT_TRUE(runtime.attendre_le_type("handshake")) << runtime.recu();
  const auto resultat =
      demander(runtime, chantier_, "Fais une vidéo de présentation de la Maçonnerie Martin à Rennes.");
  ASSERT_TRUE(resultat) << runtime.recu();
  ASSERT_EQ((*resultat)["ok"], true) << resultat->dump();
  EXPECT_TRUE(fs::is_regular_file(chantier_ / "maconnerie-martin-rennes.mp4"));
  EXPECT_TRUE(fs::is_regular_file(chantier_ / "serie.json"));
  for (const Json& r : requetes()) {
    EXPECT_EQ(r["images"], 0) << r.dump();
    EXPECT_EQ(r["systeme"].get<std::string>().find("- caption:"), std::string::npos);
  }
  verifier_les_tours_du_compte_rendu();

  runtime.fermer_l_entree();
  EXPECT_EQ(runtime.attendre_la_fin(), 0) << runtime.recu();
}

TEST_F(VideasteLocal, un_dossier_vide_s_arrete_en_disant_ce_qui_manque) {
  const fs::path vide = maison_.chemin() / "Vide";
  fs::create_directories(vide);
  tests::RuntimeEnfant runtime(tests::chemin_du_runtime(), env_);
  ASSERT_TRUE(runtime.attendre_le_type("handshake")) << runtime.recu();
  const auto resultat = demander(runtime, vide, "Fais-moi une petite vidéo, merci.");
  ASSERT_TRUE(resultat) << runtime.recu();
  EXPECT_EQ((*resultat)["ok"], false) << resultat->dump();
  const std::string resume = (*resultat).value("summary", "");
  EXPECT_NE(resume.find("FAILED: the deliverable was not produced"), std::string::npos) << resume;
  EXPECT_NE(resume.find("matière insuffisante"), std::string::npos) << resume;
  EXPECT_FALSE(fs::exists(vide / "video.mp4"));

  runtime.fermer_l_entree();
  EXPECT_EQ(runtime.attendre_la_fin(), 0) << runtime.recu();
}

// The folder holds an installed Remotion project (the stand-in command line in
// its node_modules) and two documents: the guided flow calibrates the
// project, notes the documents, builds a proof card, picks three scenes,
// looks at their stills, assembles again and renders through the project.
class VideasteDuProjet : public VideasteLocal {
 protected:
  VideasteDuProjet() {
    projet_ = tests::ecrire_le_projet(chantier_ / "film");
    racine_d_origine_ = tests::lire_fichier(projet_ / "src" / "Root.tsx");
    tests::ecrire_fichier(chantier_ / "garanties.md",
                          "Garanties\n\nGarantie décennale sur tous nos ravalements. Chantier livré en trois semaines.\n");
    const auto scenes = [](const std::string& suffixe) {
      Json liste = Json::array();
      for (const char* titre : {"Maçonnerie Martin", "Nos garanties", "À Rennes"})
        liste.push_back({{"fond", "B2"},
                         {"couches", Json::array({"B3"})},
                         {"element", "B1"},
                         {"geste", "saluer"},
                         {"titre", std::string(titre) + suffixe},
                         {"sous_titre", "Ravalement de façades"},
                         {"animation", "monte"}});
      return Json{{"scenes", liste}}.dump();
    };
    Json regles = Json::array({
        {{"systeme", "- read:"}, {"texte", R"({"reason": "The offer and the guarantees.", "read": ["D1", "D2"]})"}},
        {{"systeme", "- images:"},
         {"texte", R"({"reason": "None.", "images": "", "logo": "", "music": "", "brand_color": ""})"}},
        {{"systeme", "- notes:"},
         {"texte", R"({"notes": [{"libelle": "Garantie", "valeur": "décennale", "genre": "sourced"},
                                 {"libelle": "Délai", "valeur": "trois semaines", "genre": "to_check"}]})"}},
        {{"systeme", "- lignes:"}, {"texte", R"({"titre": "Nos engagements", "lignes": ["N1", "N2"], "mention": "à confirmer"})"}},
        {{"systeme", "- scenes:"}, {"fois", 1}, {"texte", scenes("")}},
        {{"systeme", "- scenes:"}, {"texte", scenes(" !")}},
    });
    // The engine's steps, when the project cannot serve.
    for (const auto& r : regles_du_flux())
      if (r.value("systeme", "") != "- read:" && r.value("systeme", "") != "- images:") regles.push_back(r);
    std::ofstream(dossier_du_serveur_ / "scenario.json")
        << Json{{"refus_sante", 2}, {"journal", true}, {"reponses", regles}}.dump();
  }

  static std::size_t compte(const std::string& texte, const std::string& motif) {
    std::size_t n = 0;
    for (auto i = texte.find(motif); i != std::string::npos; i = texte.find(motif, i + 1)) ++n;
    return n;
  }

  fs::path projet_;
  std::string racine_d_origine_;
};

TEST_F(VideasteDuProjet, le_projet_du_dossier_fait_la_video_avec_ses_propres_composants) {
  voir();
  tests::RuntimeEnfant runtime(tests::chemin_du_runtime(), env_);
  ASSERT_TRUE(runtime.attendre_le_type("handshake")) << runtime.recu();
  const auto resultat = demander(runtime, chantier_, "Fais une vidéo de présentation de la Maçonnerie Martin à Rennes.");
  ASSERT_TRUE(resultat) << runtime.recu();
  ASSERT_EQ((*resultat)["ok"], true) << resultat->dump();
  const std::string resume = resultat->value("summary", "");
  EXPECT_NE(resume.find("Video made in the folder's Remotion project film, with its own components: new composition "
                        "Raradedi1 (src/Raradedi1.tsx"),
            std::string::npos)
      << resume;
  EXPECT_NE(resume.find("- proof card in scene 2: « Nos engagements »"), std::string::npos) << resume;
  EXPECT_TRUE(fs::is_regular_file(chantier_ / "maconnerie-martin-rennes.mp4"));
  // The milestones, in order.
  std::vector<std::string> jalons;
  for (const auto& e : etapes_)
    if (e == "le projet vidéo du dossier" || e == "les scènes" || e == "l'assemblage" || e == "le rendu")
      jalons.push_back(e);
  EXPECT_EQ(jalons, (std::vector<std::string>{"le projet vidéo du dossier", "les scènes", "l'assemblage",
                                              "l'assemblage", "le rendu"}));
  // One more import and one more composition in the root; the calibration left nothing.
  const std::string racine = tests::lire_fichier(projet_ / "src" / "Root.tsx");
  EXPECT_EQ(compte(racine, "<Composition"), compte(racine_d_origine_, "<Composition") + 1) << racine;
  EXPECT_EQ(compte(racine, "import "), compte(racine_d_origine_, "import ") + 1) << racine;
  EXPECT_FALSE(fs::exists(projet_ / "src" / "RaradediEtalonnage.tsx"));
  const std::string composition = tests::lire_fichier(projet_ / "src" / "Raradedi1.tsx");
  EXPECT_NE(composition.find("Maçonnerie Martin !"), std::string::npos) << "the reassembly wrote the looked-at scenes";
  // Each scene stands on the project's background, ground layer and character.
  for (const char* balise : {"<Fond", "<Sol", "<Personnage"})
    EXPECT_NE(composition.find(balise), std::string::npos) << balise << "\n" << composition;
  // Two documents noted, the card asked once, the scenes asked then looked at.
  const auto lues = requetes();
  const auto demandes_de = [&](const std::string& motif) {
    return std::count_if(lues.begin(), lues.end(), [&](const Json& r) {
      return r["systeme"].get<std::string>().find(motif) != std::string::npos;
    });
  };
  EXPECT_EQ(demandes_de("- notes:"), 2);
  EXPECT_EQ(demandes_de("- lignes:"), 1);
  EXPECT_EQ(demandes_de("- scenes:"), 2);

  runtime.fermer_l_entree();
  EXPECT_EQ(runtime.attendre_la_fin(), 0) << runtime.recu();
}

TEST_F(VideasteDuProjet, un_runtime_tue_pendant_l_etalonnage_ne_laisse_pas_la_racine_modifiee) {
  Json doublure = tests::ProjetRemotionDEssai::carte_par_defaut();
  doublure["bloquer"] = "sequence";
  tests::ecrire_la_doublure(projet_, doublure);
  {
    tests::RuntimeEnfant runtime(tests::chemin_du_runtime(), env_);
    ASSERT_TRUE(runtime.attendre_le_type("handshake")) << runtime.recu();
    runtime.envoyer(commande("set_agent_files", "f1",
                             {{"agent_id", "agt-video"}, {"add", {chantier_.string()}}, {"work_folder", chantier_.string()}}));
    runtime.envoyer(commande("set_model", "c1", {{"model", "local"}}));
    ASSERT_TRUE(runtime.attendre([](const Json& l) { return l.value("command_id", "") == "c1"; })) << runtime.recu();
    runtime.envoyer(commande("send_message", "m1",
                             {{"conversation_id", "video"}, {"agent_id", "agt-video"},
                              {"text", "Fais une vidéo de présentation de la Maçonnerie Martin à Rennes."}}));
    std::set<std::int64_t> accordees;
    ASSERT_TRUE(runtime.attendre(
        [&](const Json& l) {
          if (l.value("type", "") == "confirmation_request" && accordees.insert(l["seq"].get<std::int64_t>()).second)
            runtime.envoyer(accord_une_fois("a" + std::to_string(accordees.size()), l));
          return l.value("type", "") == "progress" && l.value("label", "") == "le projet vidéo du dossier";
        },
        300s))
        << runtime.recu();
    // Killed while the calibration's composition is registered in the root.
    ASSERT_TRUE(tests::sonder_jusqu_a([&] {
      return fs::exists(projet_ / "src" / "RaradediEtalonnage.tsx") &&
             tests::lire_fichier(projet_ / "src" / "Root.tsx").find("RaradediEtalonnage") != std::string::npos;
    })) << runtime.recu();
    runtime.tuer(SIGKILL);
    ASSERT_EQ(runtime.attendre_la_fin(), 128 + SIGKILL);
  }
  ASSERT_NE(tests::lire_fichier(projet_ / "src" / "Root.tsx"), racine_d_origine_);

  // Started again, the next video in the folder finds the project as the user
  // left it; its calibration render fails, and the engine makes the video.
  doublure.erase("bloquer");
  doublure["echouer"] = "sequence";
  tests::ecrire_la_doublure(projet_, doublure);
  tests::RuntimeEnfant runtime(tests::chemin_du_runtime(), env_);
  ASSERT_TRUE(runtime.attendre_le_type("handshake")) << runtime.recu();
  const auto resultat = demander(runtime, chantier_, "Fais une vidéo de présentation de la Maçonnerie Martin à Rennes.");
  ASSERT_TRUE(resultat) << runtime.recu();
  EXPECT_EQ(tests::lire_fichier(projet_ / "src" / "Root.tsx"), racine_d_origine_);
  EXPECT_FALSE(fs::exists(projet_ / "src" / "RaradediEtalonnage.tsx"));
  // The engine made the video, and its report, which the model read whole,
  // says why the project was not used.
  EXPECT_EQ((*resultat)["ok"], true) << resultat->dump();
  const auto lues = requetes();
  EXPECT_TRUE(std::any_of(lues.begin(), lues.end(), [](const Json& r) {
    const std::string fil = r["fil"].get<std::string>();
    return fil.find("Note: this folder contains a Remotion project") != std::string::npos &&
           fil.find("the calibration render failed") != std::string::npos;
  }));

  runtime.fermer_l_entree();
  EXPECT_EQ(runtime.attendre_la_fin(), 0) << runtime.recu();
}

TEST_F(RuntimeLocal, un_runtime_tue_ne_laisse_aucun_serveur_de_modele) {
  tests::RuntimeEnfant runtime(tests::chemin_du_runtime(), env_);
  ASSERT_TRUE(runtime.attendre_le_type("handshake")) << runtime.recu();
  runtime.envoyer(commande("set_model", "c1", {{"model", "local"}}));
  runtime.envoyer(commande("send_message", "c2", {{"conversation_id", "chantier"}, {"text", "Bonjour"}}));
  ASSERT_TRUE(runtime.attendre(fin_de_run, 60s)) << runtime.recu();
  ASSERT_FALSE(processus_de(serveur()).empty()) << "le serveur du modèle devait tourner";

  runtime.tuer(SIGKILL);
  ASSERT_EQ(runtime.attendre_la_fin(), 128 + SIGKILL);
  EXPECT_TRUE(tests::sonder_jusqu_a([&] { return processus_de(serveur()).empty(); }))
      << "un serveur du modèle survit au runtime";
}

}  // namespace
}  // namespace orvalin
