// The watch's transport against HTTPS stand-ins on 127.0.0.1: allowed hosts,
// headers, redirects checked hop by hop, error statuses, the size cap before
// and after decompression, time-outs and the stop; the recorded answers.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <condition_variable>

#include "commun/commun.hpp"
#include "support/banc_de_veille.hpp"
#include "support/dossier_temporaire.hpp"
#include "tenders/adapters/transport.hpp"

namespace orvalin::tenders::adapters {
namespace {

using soutien::BancDeVeille;

const std::string BOAMP = "https://boamp-datadila.opendatasoft.com";
const std::string TED = "https://api.ted.europa.eu";
const std::string APPROCH = "https://data.economie.gouv.fr";
const std::string PLATEFORME = "marches.exemple-atexo.fr";

Permissions permissions_d_essai() {
  Permissions p;
  p.hotes = {"boamp-datadila.opendatasoft.com", "api.ted.europa.eu", "data.economie.gouv.fr", PLATEFORME};
  p.banni = [](std::string_view h) { return h == "banni.exemple-atexo.fr" || h.ends_with(".banni.exemple-atexo.fr"); };
  return p;
}

struct Banc {
  BancDeVeille banc{{PLATEFORME, "ailleurs.exemple.org"}};
  TransportHttp transport(double delai = 30.0, std::function<bool()> arret = {}) {
    ReglagesHttp r;
    r.delai = std::chrono::duration<double>(delai);
    r.arret = std::move(arret);
    r.permis = permissions_d_essai();
    r.essai = VeilleDEssai{banc.autorite_pem(), banc.correspondances(), {}};
    return TransportHttp(r);
  }
  soutien::SiteWebFactice& site() { return banc.site(); }
};

Requete get(std::string url, Paires params = {}) {
  Requete r;
  r.url = std::move(url);
  r.params = std::move(params);
  return r;
}

TEST(RequeteDeVeille, la_cle_et_l_adresse_suivent_le_texte_json_et_l_encodage_de_formulaire) {
  Requete post;
  post.methode = "POST";
  post.url = TED + "/v3/notices/search";
  post.params = {{"q", "é a"}};
  post.corps = "{\"x\": 1}";
  post.entetes = {{"Accept", "text/plain"}};
  EXPECT_EQ(post.cle(), "34dd4f9291714f8e");
  Requete sans_entete = post;
  sans_entete.entetes.clear();
  EXPECT_EQ(sans_entete.cle(), post.cle()) << "les en-têtes n'entrent pas dans la clé";
  EXPECT_EQ(get("https://x/y").cle(), "7896e0d728baeeb8");

  EXPECT_EQ(get("https://x/y").adresse(), "https://x/y");
  EXPECT_EQ(get("https://x/y", {{"where", "a b/é~_.-*"}, {"n", "1"}}).adresse(),
            "https://x/y?where=a+b%2F%C3%A9~_.-%2A&n=1");
}

TEST(TransportDeVeille, une_adresse_hors_des_hotes_permis_est_refusee_avant_toute_connexion) {
  Banc b;
  const auto transport = b.transport();
  const struct {
    std::string adresse;
    std::string hote;
  } cas[] = {
      {"http://boamp-datadila.opendatasoft.com/api", "boamp-datadila.opendatasoft.com"},
      {"https://ailleurs.exemple.org/", "ailleurs.exemple.org"},
      {"https://banni.exemple-atexo.fr/rss.xml", "banni.exemple-atexo.fr"},
      {"https://x.banni.exemple-atexo.fr/rss.xml", "x.banni.exemple-atexo.fr"},
      {"https://BOAMP-DATADILA.opendatasoft.com.evil.org/", "boamp-datadila.opendatasoft.com.evil.org"},
  };
  for (const auto& c : cas) {
    try {
      transport(get(c.adresse));
      ADD_FAILURE() << c.adresse << " aurait dû être refusée";
    } catch (const HoteNonPermis& e) {
      EXPECT_EQ(std::string(e.what()), "hôte non accordé pour la veille : " + c.hote) << c.adresse;
    }
  }
  EXPECT_TRUE(b.site().requetes().empty());
  // A host written in capitals is the same host.
  b.site().page("/ok", "application/octet-stream", "oui");
  EXPECT_EQ(transport(get("https://BOAMP-datadila.opendatasoft.com/ok")), "oui");
}

TEST(TransportDeVeille, envoie_ses_en_tetes_et_ceux_de_la_requete_et_un_corps_json_en_post) {
  Banc b;
  b.site().page("/rss.xml", "application/octet-stream", "flux");
  b.site().page("/v3/notices/search", "application/octet-stream", "{}");
  const auto transport = b.transport();
  Requete r = get("https://" + PLATEFORME + "/rss.xml", {{"first", "0"}, {"limit", "100"}});
  r.entetes = {{"accept", "application/rss+xml"}, {"If-Modified-Since", "Tue, 15 Dec 2026 10:00:00 GMT"}};
  EXPECT_EQ(transport(r), "flux");
  Requete post = get(TED + "/v3/notices/search");
  post.methode = "POST";
  post.corps = "{\"query\": \"é\"}";
  EXPECT_EQ(transport(post), "{}");

  const auto recues = b.site().requetes();
  ASSERT_EQ(recues.size(), 2u);
  const auto& flux = recues[0];
  EXPECT_EQ(flux.methode, "GET");
  EXPECT_EQ(flux.agent, AGENT);
  EXPECT_EQ(flux.entetes.count("Accept"), 1u) << "l'en-tête de la requête remplace celui du transport";
  EXPECT_EQ(flux.entetes.find("Accept")->second, "application/rss+xml");
  EXPECT_EQ(flux.entetes.find("Accept-Encoding")->second, "gzip");
  EXPECT_EQ(flux.entetes.find("If-Modified-Since")->second, "Tue, 15 Dec 2026 10:00:00 GMT");
  EXPECT_EQ(flux.params.find("first")->second, "0");
  EXPECT_EQ(flux.params.find("limit")->second, "100");
  EXPECT_EQ(flux.hote, PLATEFORME);
  EXPECT_EQ(flux.entetes.count("Cookie") + flux.entetes.count("Authorization"), 0u);
  const auto& ted = recues[1];
  EXPECT_EQ(ted.methode, "POST");
  EXPECT_EQ(ted.type, "application/json");
  EXPECT_EQ(ted.corps, "{\"query\": \"é\"}");
  EXPECT_EQ(ted.entetes.find("Accept")->second, "application/json");
}

TEST(TransportDeVeille, decompresse_le_gzip_seulement_quand_l_encodage_est_exactement_gzip) {
  Banc b;
  const std::string json = R"({"results": [], "total_count": 0})";
  const std::string comprime = soutien::en_gzip(json);
  const auto servir = [&](const std::string& chemin, const std::string& encodage) {
    b.site().servir(chemin, [comprime, encodage](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Encoding", encodage);
      res.set_content(comprime, "application/octet-stream");
    });
  };
  servir("/gzip", "gzip");
  servir("/x-gzip", "x-gzip");
  // JSON that the stand-in compresses itself, the client having accepted gzip.
  b.site().page("/auto", "application/json", json);
  const auto transport = b.transport();
  EXPECT_EQ(transport(get(BOAMP + "/gzip")), json);
  EXPECT_EQ(transport(get(BOAMP + "/x-gzip")), comprime);
  EXPECT_EQ(transport(get(BOAMP + "/auto")), json);
}

TEST(TransportDeVeille, un_statut_d_erreur_leve_erreur_http_avec_son_corps_entier) {
  Banc b;
  const std::string refus = R"({"error": {"fieldValue": "45442100", "message": "unknown CPV"}})";
  b.site().servir("/304", [](const httplib::Request&, httplib::Response& res) { res.status = 304; });
  b.site().page("/400", "application/json", refus, 400);
  b.site().page("/500", "application/octet-stream", std::string(400, 'x'), 500);
  const auto transport = b.transport();
  const struct {
    std::string chemin;
    int statut;
    std::string corps;
    std::string message;
  } cas[] = {
      {"/304", 304, "", "HTTP 304 : "},
      {"/400", 400, refus, "HTTP 400 : " + refus},
      {"/500", 500, std::string(400, 'x'), "HTTP 500 : " + std::string(300, 'x')},
  };
  for (const auto& c : cas) {
    try {
      transport(get(TED + c.chemin));
      ADD_FAILURE() << c.chemin;
    } catch (const ErreurHttp& e) {
      EXPECT_EQ(e.statut(), c.statut);
      EXPECT_EQ(e.corps(), c.corps) << c.chemin;
      EXPECT_EQ(std::string(e.what()), c.message);
      EXPECT_EQ(e.genre(), "HTTP " + std::to_string(c.statut));
    }
  }
}

TEST(TransportDeVeille, chaque_cible_de_redirection_passe_le_controle_des_hotes) {
  Banc b;
  b.site().rediriger("/meme-hote", "/arrivee");
  b.site().rediriger("/autre-hote-permis", APPROCH + "/arrivee", 301);
  b.site().rediriger("/hors-liste", "https://ailleurs.exemple.org/arrivee");
  b.site().rediriger("/en-clair", "http://data.economie.gouv.fr/arrivee");
  b.site().rediriger("/post-303", "/arrivee", 303);
  b.site().rediriger("/post-307", "/arrivee", 307);
  b.site().servir("/arrivee", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.method + " " + req.get_header_value("Host") + " " + req.body, "application/octet-stream");
  });
  const auto transport = b.transport();
  EXPECT_EQ(transport(get(BOAMP + "/meme-hote")), "GET boamp-datadila.opendatasoft.com ");
  EXPECT_EQ(transport(get(BOAMP + "/autre-hote-permis")), "GET data.economie.gouv.fr ");
  Requete post = get(TED + "/post-303");
  post.methode = "POST";
  post.corps = "{}";
  EXPECT_EQ(transport(post), "GET api.ted.europa.eu ");
  post.url = TED + "/post-307";
  EXPECT_EQ(transport(post), "POST api.ted.europa.eu {}");

  const std::size_t arrivees = b.site().requetes_sur("/arrivee");
  for (const auto& [chemin, hote] : {std::pair{"/hors-liste", "ailleurs.exemple.org"},
                                     std::pair{"/en-clair", "data.economie.gouv.fr"}}) {
    try {
      transport(get(BOAMP + chemin));
      ADD_FAILURE() << chemin;
    } catch (const HoteNonPermis& e) {
      EXPECT_EQ(e.hote(), hote);
    }
  }
  EXPECT_EQ(b.site().requetes_sur("/arrivee"), arrivees) << "une cible refusée n'est jamais atteinte";
}

TEST(TransportDeVeille, plafonne_la_reponse_recue_et_la_reponse_decompressee) {
  Banc b;
  b.site().page("/juste", "application/octet-stream", std::string(TAILLE_MAX, 'a'));
  b.site().page("/trop", "application/octet-stream", std::string(TAILLE_MAX + 1, 'a'));
  // A few kilobytes on the wire, more than the cap once inflated.
  const std::string bombe = soutien::en_gzip(std::string(TAILLE_MAX + 1, '\0'));
  ASSERT_LT(bombe.size(), 100000u);
  b.site().servir("/bombe", [bombe](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    res.set_content(bombe, "application/octet-stream");
  });
  const auto transport = b.transport();
  EXPECT_EQ(transport(get(BOAMP + "/juste")).size(), TAILLE_MAX);
  const struct {
    std::string chemin;
    std::string message;
  } cas[] = {
      {"/trop", "réponse de plus de 16777216 octets : refusée"},
      {"/bombe", "réponse décompressée de plus de 16777216 octets : refusée"},
  };
  for (const auto& c : cas) {
    try {
      transport(get(BOAMP + c.chemin));
      ADD_FAILURE() << c.chemin;
    } catch (const ErreurReseau& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
      EXPECT_EQ(e.genre(), "réponse trop grande");
    }
  }
}

// A stand-in route that says nothing until the test ends.
struct Silence {
  std::mutex verrou;
  std::condition_variable signal;
  bool fin = false;
  ~Silence() { liberer(); }
  void liberer() {
    {
      std::lock_guard v(verrou);
      fin = true;
    }
    signal.notify_all();
  }
  void attendre() {
    std::unique_lock v(verrou);
    signal.wait(v, [this] { return fin; });
  }
};

TEST(TransportDeVeille, un_serveur_muet_est_un_delai_depasse_et_l_arret_interrompt_un_transfert) {
  Banc b;
  Silence silence;
  b.site().servir("/muet", [&silence](const httplib::Request&, httplib::Response& res) {
    silence.attendre();
    res.set_content("tard", "text/plain");
  });
  b.site().au_compte_gouttes("/goutte", std::chrono::milliseconds(20));
  try {
    b.transport(0.3)(get(APPROCH + "/muet"));
    ADD_FAILURE() << "un serveur muet doit échouer";
  } catch (const ErreurReseau& e) {
    EXPECT_EQ(e.genre(), "délai dépassé") << e.what();
  }
  silence.liberer();

  std::atomic<bool> arret{false};
  const auto transport = b.transport(30.0, [&arret] { return arret.load(); });
  auto appel = std::async(std::launch::async, [&] { return transport(get(APPROCH + "/goutte")); });
  ASSERT_TRUE(b.site().attendre("/goutte", 1));
  arret = true;
  ASSERT_EQ(appel.wait_for(tests::DELAI_DE_BLOCAGE), std::future_status::ready);
  EXPECT_THROW(appel.get(), TransfertArrete);
}

TEST(TransportDeVeille, un_hote_permis_absent_du_banc_n_atteint_pas_le_reseau) {
  Banc b;
  ReglagesHttp r;
  r.permis = permissions_d_essai();
  r.permis.hotes.insert("absent.exemple.fr");
  r.essai = VeilleDEssai{b.banc.autorite_pem(), b.banc.correspondances(), {}};
  try {
    const TransportHttp transport(r);
    transport(get("https://absent.exemple.fr/"));
    ADD_FAILURE();
  } catch (const ErreurReseau& e) {
    EXPECT_EQ(std::string(e.what()), "hôte absent du banc d'essai : absent.exemple.fr:443");
  }
}

TEST(SeamDeVeille, se_lit_en_texte_ou_en_fichier_et_ne_mene_qu_au_bouclage) {
  tests::DossierTemporaire d;
  const std::string texte =
      R"({"autorite": "/a.pem", "correspondances": {"API.ted.europa.eu:443": "127.0.0.1:4431"}, "plateformes": "/p.json"})";
  tests::ecrire_fichier(d / "seam.json", texte);
  const VeilleDEssai attendu{"/a.pem", {{"api.ted.europa.eu:443", "127.0.0.1:4431"}}, "/p.json"};
  EXPECT_EQ(veille_d_essai({{"ORVALIN_VEILLE_D_ESSAI", texte}}), attendu);
  EXPECT_EQ(veille_d_essai({{"ORVALIN_VEILLE_D_ESSAI", (d / "seam.json").string()}}), attendu);
  EXPECT_EQ(veille_d_essai({}), std::nullopt);
  EXPECT_EQ(veille_d_essai({{"ORVALIN_VEILLE_D_ESSAI", ""}}), std::nullopt);
  for (const std::string mauvais : {R"({"correspondances": {"a:443": "10.0.0.1:443"}})",
                                    R"({"correspondances": {"a:443": "127.0.0.1"}})",
                                    R"({"correspondances": {"a:443": "127.0.0.1:44x"}})",
                                    R"({"correspondances": ["a"]})", "{pas du json", "/introuvable/seam.json"})
    EXPECT_THROW(veille_d_essai({{"ORVALIN_VEILLE_D_ESSAI", mauvais}}), std::runtime_error) << mauvais;
}

TEST(CassetteDeVeille, enregistre_puis_rejoue_et_nomme_la_capture_absente) {
  tests::DossierTemporaire d;
  int appels = 0;
  const Cassette enregistreuse(d / "k7", [&appels](const Requete& r) {
    ++appels;
    return "réponse à " + r.adresse();
  });
  Requete a = get(BOAMP + "/records", {{"where", "x y"}});
  Requete b = get(TED + "/search");
  b.methode = "POST";
  b.corps = "{\"é\": 1}";
  EXPECT_EQ(enregistreuse(a), "réponse à " + a.adresse());
  EXPECT_EQ(enregistreuse(b), "réponse à " + b.adresse());
  EXPECT_EQ(appels, 2);
  EXPECT_EQ(enregistreuse.lues(), (std::vector<std::string>{a.cle(), b.cle()}));
  ASSERT_TRUE(std::filesystem::exists(d / "k7" / (a.cle() + ".json.gz")));

  const auto index = commun::lire_json(tests::lire_fichier(d / "k7" / "index.json"));
  ASSERT_TRUE(index.ok());
  const auto& entree = index.valeur().at(b.cle());
  EXPECT_EQ(entree.at("methode"), "POST");
  EXPECT_EQ(entree.at("url"), TED + "/search");
  EXPECT_EQ(entree.at("corps"), "{\"é\": 1}");
  EXPECT_EQ(entree.at("octets"), ("réponse à " + b.adresse()).size());
  EXPECT_EQ(index.valeur().at(a.cle()).at("params"), commun::Json::parse(R"([["where", "x y"]])"));
  EXPECT_TRUE(index.valeur().at(a.cle()).at("corps").is_null());
  EXPECT_TRUE(entree.at("capturee_le").get<std::string>().ends_with("+00:00"));

  const Cassette lectrice(d / "k7");
  const Cassette copie = lectrice;
  EXPECT_EQ(copie(b), "réponse à " + b.adresse());
  try {
    lectrice(get(BOAMP + "/jamais"));
    ADD_FAILURE();
  } catch (const ErreurReseau& e) {
    EXPECT_EQ(std::string(e.what()), "aucune capture pour GET " + BOAMP + "/jamais");
  }
  EXPECT_EQ(lectrice.lues(), (std::vector<std::string>{b.cle(), get(BOAMP + "/jamais").cle()}))
      << "les copies partagent la liste";
}

TEST(CassetteDeVeille, le_gzip_lit_plusieurs_membres_et_refuse_un_flux_tronque) {
  const std::string deux = soutien::en_gzip("abc") + soutien::en_gzip("def");
  EXPECT_EQ(inflater_gzip(deux), "abcdef");
  EXPECT_EQ(inflater_gzip(comprimer_gzip("données")), "données");
  const std::string entier = soutien::en_gzip(std::string(5000, 'z'));
  EXPECT_THROW(inflater_gzip(entier.substr(0, entier.size() / 2)), ErreurReseau);
  EXPECT_THROW(inflater_gzip("pas du gzip"), ErreurReseau);
  try {
    inflater_gzip(soutien::en_gzip(std::string(100, 'a')), 99);
    ADD_FAILURE();
  } catch (const ErreurReseau& e) {
    EXPECT_EQ(e.genre(), "réponse trop grande");
  }
}

}  // namespace
}  // namespace orvalin::tenders::adapters
