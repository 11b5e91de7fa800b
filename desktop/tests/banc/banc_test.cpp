// The end-to-end rig's own rules: which files it serves, the policy it serves
// them under, who may open its bridge socket, and the bridge's wire format,
// checked on a real loopback server.

#include "banc/banc.hpp"

#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>
#include <variant>
#include <vector>

#include "configuration_generee.hpp"
#include "lib/coquille.hpp"
#include "support/boucle_principale.hpp"
#include "support/dossier_temporaire.hpp"

namespace orvalin::coquille::banc {
namespace {

using commun::Json;
namespace fs = std::filesystem;

// Splits a policy into a map from directive name to its sources, so that two policies can be
// compared whatever the order of their directives. "default-src 'self'; img-src data:" gives two
// entries, "'self'" and "data:".
std::map<std::string, std::string> directives(std::string_view politique) {
  std::map<std::string, std::string> d;
  std::size_t debut = 0;
  while (debut < politique.size()) {
    auto fin = politique.find("; ", debut);
    if (fin == std::string_view::npos) fin = politique.size();
    const auto morceau = politique.substr(debut, fin - debut);
    const auto espace = morceau.find(' ');
    // For a directive without sources, espace is npos and espace + 1 wraps to 0, so the name is
    // stored as its own value. Both policies go through this same function, so the comparison
    // still holds.
    d[std::string(morceau.substr(0, espace))] = std::string(morceau.substr(espace + 1));
    // After the last piece this lands beyond the end of the text, which stops the loop.
    debut = fin + 2;
  }
  return d;
}

TEST(BancPolitique, n_ajoute_que_le_pont_du_banc_a_connect_src) {
  const auto fenetre = directives(configuration::EN_TETE_CSP);
  // The port only has to appear in the text, so no server is needed here.
  auto banc = directives(politique_du_banc(41234));
  // Checked before banc is indexed, because operator[] adds a missing name and would change the
  // size.
  ASSERT_EQ(banc.size(), fenetre.size());
  EXPECT_EQ(banc["connect-src"], fenetre.at("connect-src") + " ws://127.0.0.1:41234");
  // With the one expected difference undone, a single comparison covers all the other directives.
  banc["connect-src"] = fenetre.at("connect-src");
  EXPECT_EQ(banc, fenetre);
}

// Builds a small interface folder holding two files to serve and two entries to refuse: a file in
// a dot directory and a link that leads outside. The server tests below reuse it.
class BancFichiers : public ::testing::Test {
 protected:
  void SetUp() override {
    dist_ = dossier_.chemin() / "dist";
    fs::create_directories(dist_ / "assets");
    fs::create_directories(dist_ / ".cache");
    std::ofstream(dist_ / "index.html") << "<html></html>";
    std::ofstream(dist_ / "assets" / "index-abc.js") << "1";
    std::ofstream(dist_ / ".cache" / "x") << "x";
    // Placed beside dist and really present, so that refusing "/../secret.txt" cannot be explained
    // by a missing file.
    std::ofstream(dossier_.chemin() / "secret.txt") << "secret";
    // The link's own path lies inside dist; only following it shows that the target is outside.
    fs::create_symlink(dossier_.chemin() / "secret.txt", dist_ / "lien.txt");
  }
  orvalin::tests::DossierTemporaire dossier_;
  fs::path dist_;
};

TEST_F(BancFichiers, ne_sert_que_les_fichiers_du_dossier_de_l_interface) {
  // Expected paths are canonical because the temporary folder may itself be reached through a
  // link.
  EXPECT_EQ(resoudre_chemin(dist_, "/"), fs::canonical(dist_ / "index.html"));
  EXPECT_EQ(resoudre_chemin(dist_, "/assets/index-abc.js"), fs::canonical(dist_ / "assets" / "index-abc.js"));
  // Several of these would lead to index.html if tidied up: "index.html", "/assets/../index.html"
  // and "//index.html". They are refused for their form, not for where they end. "/assets" exists
  // but is a directory, and "/absent.js" is well formed but names nothing.
  for (const char* refuse : {"", "index.html", "/../secret.txt", "/assets/../../secret.txt", "/assets/../index.html",
                             "/%2e%2e/secret.txt", "/.cache/x", "/lien.txt", "/assets", "/assets/", "//index.html",
                             "/absent.js", "/assets\\..\\index.html"})
    EXPECT_EQ(resoudre_chemin(dist_, refuse), std::nullopt) << refuse;
}

TEST(BancAppels, lit_les_appels_bien_formes_et_refuse_les_autres) {
  auto a = lire_appel(R"({"id":7,"commande":"envoyer_commande","args":{"commande":{"type":"get_account"}}})");
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a->id, 7u);
  EXPECT_EQ(a->commande, "envoyer_commande");
  EXPECT_EQ(a->args["commande"]["type"], "get_account");
  // Arguments that are not an object are replaced by an empty one and the call is still accepted,
  // unlike a bad id or command name.
  auto sans_args = lire_appel(R"({"id":1,"commande":"etat_runtime","args":[1]})");
  ASSERT_TRUE(sans_args.ok());
  EXPECT_EQ(sans_args->args, Json::object());
  // In order: no text, not an object, cut short, no id, a negative id, an id given as text, and a
  // command that is not text.
  for (const char* mauvais : {"", "[]", "{", R"({"commande":"maj_etat"})", R"({"id":-1,"commande":"maj_etat"})",
                              R"({"id":"1","commande":"maj_etat"})", R"({"id":1,"commande":3})"})
    EXPECT_FALSE(lire_appel(mauvais).ok()) << mauvais;
}

TEST(BancAppels, les_reponses_et_les_evenements_sont_du_json_lisible_par_la_page) {
  // The quote and the newline in the message would break the JSON if they were not escaped.
  // Reading the text back, instead of comparing strings, leaves the order of the members free.
  auto erreur = commun::lire_json(reponse_erreur(3, "coquille:commande_refusee|a\"b\n"));
  ASSERT_TRUE(erreur.ok());
  EXPECT_EQ(*erreur, (Json{{"id", 3}, {"ok", false}, {"erreur", "coquille:commande_refusee|a\"b\n"}}));
  // The value is passed as JSON text and must be embedded as it is: "version" can be reached as a
  // member only if it was not quoted a second time.
  auto ok = commun::lire_json(reponse_ok(4, R"({"version":"1"})"));
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ((*ok)["valeur"]["version"], "1");
  // The payload is JSON text too, hence the quotes inside the raw string.
  auto evenement = commun::lire_json(message_evenement("runtime://perdu", R"("coquille:runtime_relance")"));
  ASSERT_TRUE(evenement.ok());
  EXPECT_EQ(*evenement, (Json{{"evenement", "runtime://perdu"}, {"charge", "coquille:runtime_relance"}}));
}

TEST(BancAppels, n_admet_que_son_propre_hote) {
  EXPECT_TRUE(hote_admis("127.0.0.1:5000", 5000));
  // Address and port must both match: localhost fails although it usually names the same machine,
  // and the bare address fails for want of a port.
  for (const char* autre : {"localhost:5000", "127.0.0.1:5001", "127.0.0.1", "exemple.fr:5000", ""})
    EXPECT_FALSE(hote_admis(autre, 5000)) << autre;
}

TEST(BancGestes, un_depot_joue_par_un_scenario_a_la_charge_de_la_fenetre) {
  auto depot = lire_geste_de_scenario(
      R"({"depot":{"paths":["/tmp/Chantier Éloïse/devis n°12.pdf","/tmp/Ω"],"position":{"x":40,"y":-3}}})");
  ASSERT_TRUE(depot.ok()) << depot.erreur();
  EXPECT_EQ(depot->evenement, "fenetre://depot");
  // Byte for byte what the window sends: paths first, then the position.
  EXPECT_EQ(depot->charge, R"({"paths":["/tmp/Chantier Éloïse/devis n°12.pdf","/tmp/Ω"],"position":{"x":40,"y":-3}})");
  // An empty list of paths is accepted, and a missing position becomes 0,0.
  auto sans_position = lire_geste_de_scenario(R"({"depot":{"paths":[]}})");
  ASSERT_TRUE(sans_position.ok());
  EXPECT_EQ(sans_position->charge, R"({"paths":[],"position":{"x":0,"y":0}})");

  auto entree = lire_geste_de_scenario(R"({"survol":true})");
  ASSERT_TRUE(entree.ok());
  EXPECT_EQ(entree->evenement, "fenetre://glisser-entree");
  auto sortie = lire_geste_de_scenario(R"({"survol":false})");
  ASSERT_TRUE(sortie.ok());
  EXPECT_EQ(sortie->evenement, "fenetre://glisser-sortie");
  // Leaving carries no data, but the payload must still be JSON text, so it is "null" and not an
  // empty string.
  EXPECT_EQ(sortie->charge, "null");
}

TEST(BancGestes, refuse_les_gestes_mal_formes_sans_rien_emettre) {
  // The less obvious refusals are an empty path, a position with x but no y, a fractional
  // coordinate, and a line holding two gestures, whose order could not be known.
  for (const char* mauvais :
       {"", "[]", "{}", R"({"fermer":true})", R"({"survol":1})", R"({"depot":[]})", R"({"depot":{}})",
        R"({"depot":{"paths":"/tmp/a"}})", R"({"depot":{"paths":[3]}})", R"({"depot":{"paths":[""]}})",
        R"({"depot":{"paths":["/a"],"position":{"x":1}}})", R"({"depot":{"paths":["/a"],"position":{"x":1.5,"y":2}}})",
        R"({"depot":{"paths":["/a"]},"survol":true})"})
    EXPECT_FALSE(lire_geste_de_scenario(mauvais).ok()) << mauvais;
}

TEST(BancDialogues, une_reponse_de_dialogue_se_lit_sur_la_meme_entree_que_les_gestes) {
  // Each pair holds a scenario line and the JSON text expected for the page. null is a valid
  // answer of its own, distinct from an empty list.
  const std::vector<std::pair<const char*, const char*>> cas = {
      {R"({"dialogue":"/tmp/copie de Devis n°3.pdf"})", R"("/tmp/copie de Devis n°3.pdf")"},
      {R"({"dialogue":["/a","/b"]})", R"(["/a","/b"])"},
      {R"({"dialogue":[]})", "[]"},
      {R"({"dialogue":null})", "null"},
  };
  for (const auto& [ligne, valeur] : cas) {
    auto lue = lire_ligne_de_scenario(ligne);
    ASSERT_TRUE(lue.ok()) << ligne << " : " << lue.erreur();
    const auto* reponse = std::get_if<ReponseDeDialogue>(&*lue);
    // get_if gives null when the line was read as a gesture; the assertion leaves the test before
    // the pointer is used.
    ASSERT_NE(reponse, nullptr) << ligne;
    EXPECT_EQ(reponse->valeur, valeur);
  }
  auto geste = lire_ligne_de_scenario(R"({"survol":false})");
  ASSERT_TRUE(geste.ok());
  EXPECT_EQ(std::get<GesteDeScenario>(*geste).evenement, "fenetre://glisser-sortie");
  // null stands for a whole answer only, so it is refused inside a list, as is an empty path. A
  // line may not hold an answer and a gesture together.
  for (const char* mauvais : {R"({"dialogue":""})", R"({"dialogue":3})", R"({"dialogue":{"path":"/a"}})",
                              R"({"dialogue":["/a",""]})", R"({"dialogue":["/a",null]})", R"({"dialogue":"/a","survol":true})",
                              R"({"fermer":true})", "{"})
    EXPECT_FALSE(lire_ligne_de_scenario(mauvais).ok()) << mauvais;
}

TEST(BancDialogues, rapporte_les_options_comme_la_fenetre_les_lit) {
  EXPECT_EQ(commun::lire_json(rapport_de_dialogue("plugin:dialog|save", Json{{"options", {{"defaultPath", "/p/a.pdf"}}}})).valeur(),
            (Json{{"dialogue", {{"commande", "plugin:dialog|save"}, {"options", {{"defaultPath", "/p/a.pdf"}}}}}}));
  // Flat arguments are the options, as in the window.
  EXPECT_EQ(commun::lire_json(rapport_de_dialogue("plugin:dialog|open", Json{{"title", "Joindre"}, {"multiple", true}}))
                .valeur()["dialogue"]["options"],
            (Json{{"title", "Joindre"}, {"multiple", true}}));
}

// Whichever side comes first waits in a queue, and each new arrival is matched with the oldest one
// waiting on the other side.
TEST(BancDialogues, apparie_demandes_et_reponses_dans_l_ordre_quel_que_soit_le_premier) {
  DialoguesDuScenario dialogues;
  std::vector<std::string> recues;
  // Each callback puts its request number before the answer it gets, so "2null" means that request
  // 2 received null.
  const auto noter = [&](int n) { return [&recues, n](const std::string& v) { recues.push_back(std::to_string(n) + v); }; };
  // Two answers come before any request: request 1 takes the path and request 2 takes null, each
  // as soon as it is made.
  dialogues.repondre(R"("/x")");
  dialogues.repondre("null");
  dialogues.demander(noter(1));
  EXPECT_EQ(recues, (std::vector<std::string>{R"(1"/x")"}));
  dialogues.demander(noter(2));
  dialogues.demander(noter(3));
  dialogues.demander(noter(4));
  EXPECT_EQ(recues, (std::vector<std::string>{R"(1"/x")", "2null"}));
  // Both answers are used up by now, so requests 3 and 4 wait; the next two answers go to 3 and
  // then to 4.
  EXPECT_EQ(dialogues.demandes_en_attente(), 2u);
  dialogues.repondre(R"(["/a"])");
  dialogues.repondre(R"("/b")");
  EXPECT_EQ(recues, (std::vector<std::string>{R"(1"/x")", "2null", R"(3["/a"])", R"(4"/b")"}));
  EXPECT_EQ(dialogues.demandes_en_attente(), 0u);
  EXPECT_EQ(dialogues.reponses_en_attente(), 0u);
}

// ---- On a real loopback server, driven from this thread's main loop.

using tests::attendre;

// Runs the server and its client on the same thread, so both advance only while attendre() turns
// the main loop. Blocking calls to the server would therefore never be answered.
class BancServeur : public BancFichiers {
 protected:
  void SetUp() override {
    // Must run first, since the server is created on the folder that it fills.
    BancFichiers::SetUp();
    auto s = ServeurBanc::creer(dist_);
    ASSERT_TRUE(s.ok()) << s.erreur();
    serveur_ = std::move(s).valeur();
    // The core without a runtime: maj_etat answers from its state.
    coeur_ = lib::Coquille::creer(serveur_);
    // The core receives the server when it is created, so the link in the other direction can only
    // be made afterwards.
    serveur_->attacher_coquille(coeur_);
    session_ = soup_session_new();
  }
  void TearDown() override {
    if (connexion_) g_object_unref(connexion_);
    g_object_unref(session_);
    coeur_.reset();
    if (serveur_) serveur_->fermer();
    serveur_.reset();
    // Runs what closing has left pending on the main context, so that it does not run during the
    // next test.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }

  std::string adresse(std::string_view chemin, std::string_view schema = "http") const {
    // Uses the numeric address because the server refuses localhost as a host.
    return std::string(schema) + "://127.0.0.1:" + std::to_string(serveur_->port()) + std::string(chemin);
  }

  struct Lu {
    bool fini = false;
    unsigned statut = 0;
    std::string corps;
    std::string csp;
  };
  Lu obtenir(std::string_view chemin, const char* hote = nullptr) {
    SoupMessage* m = soup_message_new("GET", adresse(chemin).c_str());
    // Changes only the header; the connection still goes to the loopback address, as it would with
    // a foreign name resolving there.
    if (hote) soup_message_headers_replace(soup_message_get_request_headers(m), "Host", hote);
    Lu lu;
    struct Contexte {
      Lu* lu;
      SoupMessage* m;
    } c{&lu, m};
    soup_session_send_and_read_async(
        session_, m, G_PRIORITY_DEFAULT, nullptr,
        +[](GObject* s, GAsyncResult* r, gpointer p) {
          auto* x = static_cast<Contexte*>(p);
          // Gives null when the exchange fails; the body then stays empty and the caller sees the
          // status.
          GBytes* octets = soup_session_send_and_read_finish(SOUP_SESSION(s), r, nullptr);
          x->lu->statut = soup_message_get_status(x->m);
          if (const char* csp =
                  soup_message_headers_get_one(soup_message_get_response_headers(x->m), "Content-Security-Policy"))
            x->lu->csp = csp;
          if (octets) {
            gsize n = 0;
            const auto* d = static_cast<const char*>(g_bytes_get_data(octets, &n));
            // GLib may return a null pointer for empty data, so an empty string stands in for it.
            x->lu->corps.assign(d ? d : "", n);
            g_bytes_unref(octets);
          }
          x->lu->fini = true;
        },
        &c);
    EXPECT_TRUE(attendre([&] { return lu.fini; }));
    g_object_unref(m);
    return lu;
  }

  // Opens the bridge socket with this Origin; the error text when refused.
  std::string ouvrir(const std::string& origine) {
    SoupMessage* m = soup_message_new("GET", adresse(CHEMIN_DU_PONT, "ws").c_str());
    struct Contexte {
      bool fini = false;
      SoupWebsocketConnection* connexion = nullptr;
      std::string erreur;
    } c;
    soup_session_websocket_connect_async(
        session_, m, origine.c_str(), nullptr, G_PRIORITY_DEFAULT, nullptr,
        +[](GObject* s, GAsyncResult* r, gpointer p) {
          auto* x = static_cast<Contexte*>(p);
          GError* e = nullptr;
          x->connexion = soup_session_websocket_connect_finish(SOUP_SESSION(s), r, &e);
          if (e) {
            x->erreur = e->message;
            g_error_free(e);
          }
          x->fini = true;
        },
        &c);
    EXPECT_TRUE(attendre([&] { return c.fini; }));
    g_object_unref(m);
    // A refusal without a message must still return some text, because callers take an empty
    // string to mean that the bridge opened.
    if (!c.connexion) return c.erreur.empty() ? "refusé" : c.erreur;
    // The finish call handed over a reference, which TearDown releases. Only one connection is
    // remembered, so a test should open the bridge successfully no more than once.
    connexion_ = c.connexion;
    // Messages are parsed and appended in order of arrival, and only while the main loop turns, so
    // recus_ needs no lock.
    g_signal_connect(connexion_, "message", G_CALLBACK(+[](SoupWebsocketConnection*, gint, GBytes* o, gpointer p) {
                       gsize n = 0;
                       const auto* d = static_cast<const char*>(g_bytes_get_data(o, &n));
                       static_cast<std::vector<Json>*>(p)->push_back(*commun::lire_json(std::string_view(d, n)));
                     }),
                     &recus_);
    return "";
  }

  std::shared_ptr<ServeurBanc> serveur_;
  std::shared_ptr<lib::Coquille> coeur_;
  SoupSession* session_ = nullptr;
  SoupWebsocketConnection* connexion_ = nullptr;
  std::vector<Json> recus_;
};

TEST_F(BancServeur, sert_la_page_sous_la_politique_du_banc_et_refuse_les_autres_hotes) {
  const auto page = obtenir("/");
  EXPECT_EQ(page.statut, 200u);
  EXPECT_EQ(page.corps, "<html></html>");
  EXPECT_EQ(page.csp, politique_du_banc(serveur_->port()));
  // The link that resoudre_chemin refuses looks like a missing file from outside.
  EXPECT_EQ(obtenir("/lien.txt").statut, 404u);
  // A name that resolves to 127.0.0.1 elsewhere (rebinding) gets nothing.
  EXPECT_EQ(obtenir("/", "exemple.fr").statut, 403u);
}

TEST_F(BancServeur, le_pont_refuse_une_autre_origine) {
  // The accepted origin comes last: it shows that the two refusals before it were due to the
  // origin and not to a bridge that was down.
  EXPECT_NE(ouvrir("http://exemple.fr"), "");
  EXPECT_NE(ouvrir("http://localhost:" + std::to_string(serveur_->port())), "");
  EXPECT_EQ(ouvrir(origine_du_banc(serveur_->port())), "");
}

TEST_F(BancServeur, le_pont_repond_aux_commandes_et_pousse_les_evenements_d_un_autre_fil) {
  ASSERT_EQ(ouvrir(origine_du_banc(serveur_->port())), "");
  // One command answered from the core's state, one refused for want of arguments, and one window
  // command that the rig must accept.
  soup_websocket_connection_send_text(connexion_, R"({"id":1,"commande":"maj_etat"})");
  soup_websocket_connection_send_text(connexion_, R"({"id":2,"commande":"rapporter_mesure"})");
  soup_websocket_connection_send_text(connexion_, R"({"id":3,"commande":"plugin:window|minimize"})");
  ASSERT_TRUE(attendre([&] { return recus_.size() >= 3; }));
  // Indexed by id so that the test does not depend on the order of the replies.
  std::map<std::uint64_t, Json> par_id;
  for (const auto& r : recus_) par_id[r["id"].get<std::uint64_t>()] = r;
  EXPECT_EQ(par_id[1], (Json{{"id", 1}, {"ok", true}, {"valeur", nullptr}}));
  EXPECT_EQ(par_id[2]["ok"], false);
  EXPECT_EQ(par_id[3]["ok"], true);
  recus_.clear();
  // The thread is joined before this thread's loop turns again, so emettre must hand its events
  // over without waiting for the loop; otherwise the test would hang.
  std::thread([s = serveur_] {
    s->emettre("principale", "runtime://perdu", R"("coquille:runtime_relance")");
    s->emettre("autre", "runtime://perdu", R"("ailleurs")");
    s->emettre("principale", "runtime://relance", R"({"pid":4})");
    s->emettre("principale", "runtime://marque", R"("fin")");
  }).join();
  // The window's events keep their order: once the marker is in, anything meant
  // for another window would have come before it.
  ASSERT_TRUE(attendre([&] { return !recus_.empty() && recus_.back()["evenement"] == "runtime://marque"; }));
  // Four events were sent but only the three for "principale" arrive.
  ASSERT_EQ(recus_.size(), 3u);
  EXPECT_EQ(recus_[0], (Json{{"evenement", "runtime://perdu"}, {"charge", "coquille:runtime_relance"}}));
  EXPECT_EQ(recus_[1]["evenement"], "runtime://relance");
}

TEST_F(BancServeur, un_dialogue_ouvert_par_la_page_attend_la_reponse_du_scenario) {
  std::vector<std::string> rapports;
  serveur_->rapporter_les_dialogues([&](const std::string& r) { rapports.push_back(r); });
  ASSERT_EQ(ouvrir(origine_du_banc(serveur_->port())), "");
  soup_websocket_connection_send_text(
      connexion_, R"({"id":5,"commande":"plugin:dialog|save","args":{"options":{"defaultPath":"/p/Devis.pdf"}}})");
  // The report is how a scenario learns that a dialog is open and what it asked for.
  ASSERT_TRUE(attendre([&] { return rapports.size() == 1; }));
  EXPECT_EQ(commun::lire_json(rapports[0]).valeur()["dialogue"]["options"]["defaultPath"], "/p/Devis.pdf");
  // Nothing answers the page until the scenario does.
  soup_websocket_connection_send_text(connexion_, R"({"id":6,"commande":"maj_etat"})");
  ASSERT_TRUE(attendre([&] { return !recus_.empty(); }));
  // Command 6 was sent after dialog 5 yet is answered first, which shows that the dialog is held
  // back without blocking the bridge.
  EXPECT_EQ(recus_.size(), 1u);
  EXPECT_EQ(recus_[0]["id"], 6);
  serveur_->repondre_au_dialogue(R"("/copies/Devis.pdf")");
  ASSERT_TRUE(attendre([&] { return recus_.size() == 2; }));
  // The late answer still carries id 5, so the page can match it to its call.
  EXPECT_EQ(recus_[1], (Json{{"id", 5}, {"ok", true}, {"valeur", "/copies/Devis.pdf"}}));
  // An answer queued first is given at once to the next dialog.
  serveur_->repondre_au_dialogue("null");
  soup_websocket_connection_send_text(connexion_, R"({"id":7,"commande":"plugin:dialog|open","args":{"options":{"title":"Joindre"}}})");
  ASSERT_TRUE(attendre([&] { return recus_.size() == 3; }));
  // A null answer is a success with a null value, not an error.
  EXPECT_EQ(recus_[2], (Json{{"id", 7}, {"ok", true}, {"valeur", nullptr}}));
  // The second dialog is reported even though its answer was already queued.
  ASSERT_EQ(rapports.size(), 2u);
  EXPECT_EQ(commun::lire_json(rapports[1]).valeur()["dialogue"]["commande"], "plugin:dialog|open");
}

}  // namespace
}  // namespace orvalin::coquille::banc
