// The search engines: the hub's route on the fake hub (plain HTTP on
// 127.0.0.1), DuckDuckGo's results page from an HTTPS stand-in reached through
// the real transport's connection map, and the fallback between them.

#include <gtest/gtest.h>

#include "support/serveur_hub_factice.hpp"
#include "support/site_web_factice.hpp"
#include "tools/tools.hpp"

namespace orvalin::tools {
namespace {

using commun::Json;
using soutien::AutoriteDEssai;
using soutien::ServeurHubFactice;
using soutien::SiteWebFactice;
using web::MoteurIndisponible;
using web::Recherche;
using web::Resultat;
using web::ResultatAnalyse;

// Runs f and returns the text of the MoteurIndisponible it throws. Another exception type is not
// caught here, so it fails the test instead of being read as an engine failure. When nothing is
// thrown, the parenthesised text comes back, which matches no expected message and reads clearly
// in the failure output.
std::string erreur_de(const std::function<void()>& f) {
  try {
    f();
  } catch (const MoteurIndisponible& e) {
    return e.what();
  }
  return "(aucune erreur)";
}

// One result block as the results page writes it.
std::string bloc(const std::string& href, const std::string& titre, const std::string& extrait) {
  // The arguments go into the markup as they are, so callers pass text that is already HTML:
  // "&amp;" and <b> tags are welcome. The href is written twice, on the title link and on the
  // snippet link.
  return "<div class=\"result results_links results_links_deep web-result \">\n"
         "  <div class=\"links_main links_deep result__body\">\n"
         "    <h2 class=\"result__title\">\n"
         "      <a rel=\"nofollow\" class=\"result__a\" href=\"" + href + "\">" + titre + "</a>\n"
         "    </h2>\n"
         "    <div class=\"result__extras\"><span class=\"result__url\">adresse affichée</span></div>\n"
         "    <a class=\"result__snippet\" href=\"" + href + "\">" + extrait + "</a>\n"
         "  </div>\n"
         "</div>\n";
}

// The target must already be percent-encoded, or its own "&" would end the uddg parameter. The
// separator is written "&amp;" as in an HTML attribute, so a reader has to unescape the attribute
// before splitting the query.
std::string lien_ddg(const std::string& encode) { return "//duckduckgo.com/l/?uddg=" + encode + "&amp;rut=8f1e2d"; }

// Twelve results: a wrapped link, a direct one, one that is not http(s), then
// nine more, alternating between two domains.
std::string page_de_resultats() {
  std::string page = "<!DOCTYPE html><html><head><title>plaque de plâtre at DuckDuckGo</title></head><body>"
                     "<div id=\"links\" class=\"results\">";
  // This block gathers the decoding cases. %26 belongs to the target and must survive as "&" in
  // "?a=1&b=déjà", the title carries an entity and a tag, and the snippet has runs of spaces and a
  // line break that must become single spaces.
  page += bloc(lien_ddg("https%3A%2F%2Fwww.placo.fr%2Fguide%3Fa%3D1%26b%3Dd%C3%A9j%C3%A0"), "Guide &amp; <b>plâtre</b>",
               "La plaque   de <b>plâtre</b>\n   se visse.");
  page += bloc("https://www.batiweb.com/actu/plaque", "Actualité plaque", "Un article.");
  page += bloc("javascript:void(0)", "Piège", "Pas une page.");
  for (int i = 3; i < 12; ++i) {
    const std::string domaine = i % 2 ? "www.placo.fr" : "www.batiweb.com";
    page += bloc(lien_ddg("https%3A%2F%2F" + domaine + "%2Fp" + std::to_string(i)), "Résultat " + std::to_string(i),
                 "Extrait " + std::to_string(i));
  }
  return page + "</div></body></html>";
}

TEST(AnalyserResultats, une_page_de_douze_resultats_en_donne_les_huit_premiers_lisibles) {
  const auto resultats = web::analyser_resultats(page_de_resultats());
  // An assertion that stops the test, because the lines below index up to resultats[7]. The limit
  // applies to the links kept, not to the blocks read: with the third block dropped, eight results
  // still come out.
  ASSERT_EQ(resultats.size(), web::RESULTATS_MAX);
  EXPECT_EQ(resultats[0], (ResultatAnalyse{"https://www.placo.fr/guide?a=1&b=déjà", "Guide & plâtre",
                                           "La plaque de plâtre se visse."}));
  EXPECT_EQ(resultats[1], (ResultatAnalyse{"https://www.batiweb.com/actu/plaque", "Actualité plaque", "Un article."}));
  // The javascript link is dropped; the eighth kept is the ninth block.
  EXPECT_EQ(resultats[2].titre, "Résultat 3");
  // From the third result on, result k has number k + 1, since one block was dropped: index 2 is
  // "Résultat 3" and index 7 is p8.
  EXPECT_EQ(resultats[7].url, "https://www.batiweb.com/p8");
}

TEST(AnalyserResultats, lien_reel) {
  // In order: "+" decodes to a space; uddg is found behind another parameter, the first of two
  // wins, and "%26amp%3B" is decoded to "&amp;" and then to "&"; a direct link is left as it is; a
  // link without a scheme gets https.
  const std::vector<std::pair<std::string, std::string>> cas{
      {"//duckduckgo.com/l/?uddg=https%3A%2F%2Fa.fr%2Fx%3Fq%3Dun+deux&rut=1", "https://a.fr/x?q=un deux"},
      {"//duckduckgo.com/l/?kh=1&uddg=https%3A%2F%2Fa.fr%2F%26amp%3Bb&uddg=https%3A%2F%2Fautre.fr", "https://a.fr/&b"},
      {"https://b.fr/page?x=1", "https://b.fr/page?x=1"},
      {"//c.fr/sans", "https://c.fr/sans"},
  };
  for (const auto& [href, attendu] : cas) EXPECT_EQ(web::_lien_reel(href), attendu) << href;
}

// Runs the engine over real TLS against a local site. The authority is declared before the site
// because members are built in declaration order and the site is built from it.
class DuckDuckGo : public ::testing::Test {
 protected:
  AutoriteDEssai autorite;
  SiteWebFactice site{autorite, {"html.duckduckgo.com"}};

  web::MoteurDuckDuckGo moteur() {
    // The trial authority is the one anchor in this context, and the map sends connections for
    // html.duckduckgo.com:443 to the local port. The engine can therefore keep its real address
    // while the test stays on the loopback.
    web::ContexteTls contexte{.ancres_pem = autorite.pem(),
                              .nombre_d_ancres = 1,
                              .correspondances = {{"html.duckduckgo.com:443",
                                                   "127.0.0.1:" + std::to_string(site.port())}}};
    // The context is captured by copy: it is a local variable, and the returned engine calls this
    // function after moteur() has ended.
    return web::MoteurDuckDuckGo([contexte](const web::Demande& d) { return web::telecharger(d, contexte); });
  }
};

TEST_F(DuckDuckGo, envoie_le_formulaire_et_garde_les_resultats_dans_les_domaines) {
  site.page("/html/", "text/html; charset=utf-8", page_de_resultats());
  const Recherche r = moteur().chercher("plaque de plâtre BA13", 10, {"placo.fr"}, {});
  EXPECT_EQ(r.moteur, "duckduckgo");
  EXPECT_FALSE(r.secours.has_value());
  std::vector<std::string> adresses;
  for (const auto& x : r.resultats) adresses.push_back(x.url);
  // Among the first eight results only; the ninth and later never count.
  EXPECT_EQ(adresses, (std::vector<std::string>{"https://www.placo.fr/guide?a=1&b=déjà", "https://www.placo.fr/p3",
                                                "https://www.placo.fr/p5", "https://www.placo.fr/p7"}));
  // The results page gives no date, so the field stays empty.
  EXPECT_FALSE(r.resultats[0].date.has_value());

  const auto requetes = site.requetes();
  ASSERT_EQ(requetes.size(), 1u);
  EXPECT_EQ(requetes[0].methode, "POST");
  // The form carries the query and the region, with spaces as "+" and "â" as its two UTF-8 bytes.
  // Neither the count nor the domains are sent, so both are applied to the answer.
  EXPECT_EQ(requetes[0].corps, "q=plaque+de+pl%C3%A2tre+BA13&kl=fr-fr");
  EXPECT_EQ(requetes[0].type, "application/x-www-form-urlencoded");
  EXPECT_EQ(requetes[0].agent, web::AGENT);

  // Excluding placo.fr leaves four of the first eight results (the article, p4, p6 and p8), and
  // the requested count then cuts them to two.
  EXPECT_EQ(moteur().chercher("plaque", 2, {}, {"placo.fr"}).resultats.size(), 2u);
}

TEST_F(DuckDuckGo, un_refus_ou_une_panne_rend_le_moteur_indisponible) {
  // A 202 with an empty body must be reported as a refusal. Read as an ordinary page, it would
  // look like a search that found nothing.
  site.page("/html/", "text/html", "", 202);
  EXPECT_EQ(erreur_de([&] { moteur().chercher("q", 5, {}, {}); }), "DuckDuckGo refuse la recherche (HTTP 202)");
  // The redirect is not followed: its own status, 302, appears in the error.
  site.rediriger("/html/", "https://duckduckgo.com/", 302);
  EXPECT_EQ(erreur_de([&] { moteur().chercher("q", 5, {}, {}); }), "DuckDuckGo refuse la recherche (HTTP 302)");
  // A transport that throws replaces the server here. The engine must turn ErreurReseau into
  // MoteurIndisponible and keep its text in the parentheses. The explicit return type is needed
  // because a lambda that only throws would be deduced as returning void.
  const auto injoignable = erreur_de([] {
    web::MoteurDuckDuckGo([](const web::Demande&) -> web::Reponse { throw web::ErreurReseau("connexion refusée"); })
        .chercher("q", 5, {}, {});
  });
  EXPECT_EQ(injoignable, "DuckDuckGo injoignable (connexion refusée)");
}

// The hub is declared before the engine, whose initialiser asks for its address. The engine
// receives a function that reads jeton at call time, so a test can change the token after the
// engine is built.
class MoteurDuHub : public ::testing::Test {
 protected:
  ServeurHubFactice hub;
  std::optional<std::string> jeton = "jeton-secret";
  web::MoteurHub moteur{[this] { return jeton; }, hub.adresse() + "/api/web_search"};
};

TEST_F(MoteurDuHub, la_requete_et_le_filtrage_des_resultats) {
  hub.trouver({{"results",
                {{{"title", "Guide"}, {"url", "https://www.placo.fr/guide"}, {"snippet", "Pose"}, {"date", "2025-03-01"}},
                 {{"title", nullptr}, {"url", "https://www.placo.fr/fiche"}, {"snippet", nullptr}},
                 {{"title", "Ftp"}, {"url", "ftp://www.placo.fr/x"}},
                 {{"title", "Exclu"}, {"url", "https://pro.placo.fr/x"}},
                 {{"title", "Ailleurs"}, {"url", "https://batiweb.com/x"}},
                 {{"title", "Troisième"}, {"url", "https://www.placo.fr/3"}}}}});
  // Of six entries three remain. The ftp link is dropped, batiweb.com is outside the permitted
  // list, and pro.placo.fr is removed although it lies under placo.fr, since an exclusion beats a
  // permission. Null or absent titles and snippets become empty strings, and an absent date stays
  // absent.
  const Recherche r = moteur.chercher("plaque de plâtre", 10, {"placo.fr"}, {"pro.placo.fr"});
  EXPECT_EQ(r.moteur, "brave (hub)");
  EXPECT_EQ(r.resultats, (std::vector<Resultat>{{"Guide", "https://www.placo.fr/guide", "Pose", "2025-03-01"},
                                                {"", "https://www.placo.fr/fiche", "", std::nullopt},
                                                {"Troisième", "https://www.placo.fr/3", "", std::nullopt}}));

  const auto requetes = hub.requetes();
  ASSERT_EQ(requetes.size(), 1u);
  EXPECT_EQ(requetes[0].chemin, "/api/web_search");
  EXPECT_EQ(requetes[0].autorisation, "Bearer jeton-secret");
  EXPECT_EQ(requetes[0].type, "application/json");
  // Both lists given: only the permitted ones are sent; at most 8 results asked.
  EXPECT_EQ(requetes[0].corps,
            R"({"allowed_domains":["placo.fr"],"country":"FR","max_results":8,"query":"plaque de plâtre"})");

  hub.trouver({{"results", Json::array()}});
  moteur.chercher("q", 3, {}, {"batiweb.com"});
  // With a blocked list alone, that list is sent and allowed_domains is left out. A count under
  // the cap, here 3, goes through unchanged.
  EXPECT_EQ(hub.requetes().back().json(),
            (Json{{"query", "q"}, {"max_results", 3}, {"country", "FR"}, {"blocked_domains", {"batiweb.com"}}}));
}

TEST_F(MoteurDuHub, reponses_vides) {
  // A null, missing or wrongly typed "results" counts as a search without results, not as an
  // engine failure, so no exception is expected.
  for (const Json& reponse : {Json{{"results", nullptr}}, Json::object(), Json{{"results", "rien"}}}) {
    hub.trouver(reponse);
    const Recherche r = moteur.chercher("q", 5, {}, {});
    EXPECT_TRUE(r.resultats.empty()) << reponse.dump();
    EXPECT_EQ(r.moteur, "brave (hub)");
  }
}

TEST_F(MoteurDuHub, erreurs_du_hub) {
  // The first three statuses have a message of their own; 500 and 404 show the general form that
  // carries the number.
  const std::vector<std::pair<int, std::string>> cas{
      {401, "session expirée"},
      {402, "crédits insuffisants"},
      {503, "la recherche du hub n'est pas configurée"},
      {500, "hub : HTTP 500"},
      {404, "hub : HTTP 404"},
  };
  for (const auto& [statut, texte] : cas) {
    hub.refuser_la_recherche(statut);
    EXPECT_EQ(erreur_de([&] { moteur.chercher("q", 5, {}, {}); }), texte);
  }
}

TEST_F(MoteurDuHub, une_redirection_n_est_pas_suivie_et_le_jeton_reste_au_hub) {
  // The redirect points back at the same hub, so following it would show up as a second request.
  // The count is taken anew in each round because the hub keeps counting through the loop.
  for (const int statut : {301, 302, 307, 308}) {
    const auto avant = hub.nombre_de_requetes();
    hub.refuser_la_recherche(statut, hub.adresse() + "/api/generate_quick_response");
    EXPECT_EQ(erreur_de([&] { moteur.chercher("q", 5, {}, {}); }), "hub : HTTP " + std::to_string(statut));
    EXPECT_EQ(hub.nombre_de_requetes(), avant + 1);
  }
}

TEST_F(MoteurDuHub, hub_injoignable_ou_qui_ne_repond_pas_en_json) {
  // An HTML body where JSON is expected counts as an unreachable hub. The message names the kind
  // of error and does not repeat the body.
  hub.ajouter_sur("/api/web_search", soutien::ReponseFactice{.type = "text/html", .morceaux = {"<html>panne</html>"}});
  EXPECT_EQ(erreur_de([&] { moteur.chercher("q", 5, {}, {}); }), "hub injoignable (JSONDecodeError)");

  std::string ferme;
  {
    // The server lives only inside this block. Its address is kept after it is destroyed, which
    // gives a port where the connection is expected to fail.
    ServeurHubFactice eteint;
    ferme = eteint.adresse();
  }
  web::MoteurHub absent([] { return std::optional<std::string>("j"); }, ferme + "/api/web_search");
  EXPECT_EQ(erreur_de([&] { absent.chercher("q", 5, {}, {}); }), "hub injoignable (ErreurReseau)");
}

// A body far longer than one read, in pieces of every size: the received
// rounds are given in blocks, in order, none lost or given twice.
TEST(EchangeAvecLeHub, un_long_corps_en_morceaux_inegaux_arrive_entier_et_dans_l_ordre) {
  ServeurHubFactice hub;
  std::vector<std::string> morceaux;
  std::string attendu;
  // The sizes sit on both sides of 65536 and include very small pieces and one of 3 MiB. The total
  // is 3,476,808 bytes, well under the 64 MiB limit passed below.
  for (const std::size_t taille : {std::size_t{1}, std::size_t{65535}, std::size_t{65537}, std::size_t{3} << 20,
                                   std::size_t{7}, std::size_t{200000}}) {
    std::string m(taille, '\0');
    // The letter depends on the position in the whole body, not in the piece: the second piece
    // starts at offset 1, so with "b". A lost or repeated stretch therefore shifts what follows,
    // unless its length is a multiple of 26, and the size check covers that.
    for (std::size_t i = 0; i < taille; ++i) m[i] = static_cast<char>('a' + (attendu.size() + i) % 26);
    attendu += m;
    morceaux.push_back(std::move(m));
  }
  hub.rendre_l_image_brute(morceaux);
  const std::string recu = web::_echanger_avec_le_hub(
      hub.adresse() + ServeurHubFactice::ROUTE_IMAGES, "{}", "jeton",
      {.attente = std::chrono::seconds(30), .total = std::nullopt, .octets_max = std::size_t{64} << 20});
  ASSERT_EQ(recu.size(), attendu.size());
  // Compared through a boolean so that a mismatch does not print megabytes of text.
  EXPECT_TRUE(recu == attendu);
}

TEST_F(MoteurDuHub, sans_compte_aucune_requete) {
  // A missing token and an empty one both mean "not connected", and the engine must stop before it
  // contacts the hub.
  for (const std::optional<std::string>& j : {std::optional<std::string>(), std::optional<std::string>("")}) {
    jeton = j;
    EXPECT_EQ(erreur_de([&] { moteur.chercher("q", 5, {}, {}); }), "vous n'êtes pas connecté à votre compte Orvalin");
  }
  // A token source that throws is reported as an unavailable account, with the type of the
  // exception and without its text "trousseau fermé".
  web::MoteurHub en_panne([]() -> std::optional<std::string> { throw std::runtime_error("trousseau fermé"); },
                          hub.adresse() + "/api/web_search");
  EXPECT_EQ(erreur_de([&] { en_panne.chercher("q", 5, {}, {}); }), "compte Orvalin indisponible (runtime_error)");
  EXPECT_EQ(hub.nombre_de_requetes(), 0u);
}

// An engine that answers or fails as told, and keeps what it was asked.
struct MoteurScripte : web::MoteurDeRecherche {
  std::optional<std::string> panne;
  std::string nom;
  mutable std::vector<std::tuple<std::string, std::size_t, std::vector<std::string>, std::vector<std::string>>> appels;
  Recherche chercher(const std::string& requete, std::size_t nombre, const std::vector<std::string>& permis,
                     const std::vector<std::string>& exclus) const override {
    // The call is recorded before the failure is thrown, so a search that failed is still visible
    // in appels. The list is mutable because chercher is const.
    appels.emplace_back(requete, nombre, permis, exclus);
    if (panne) throw MoteurIndisponible(*panne);
    return Recherche{.resultats = {{"t", "https://a.fr/", "", std::nullopt}}, .moteur = nom};
  }
};

TEST(MoteurAvecSecours, le_secours_dit_pourquoi_et_son_echec_passe_a_l_appelant) {
  // In each case, erreur is set when both engines fail, and note is the text expected in secours
  // when the fallback answered.
  struct Cas {
    std::optional<std::string> panne_principale, panne_du_secours;
    std::string moteur;
    std::optional<std::string> note;
    std::optional<std::string> erreur;
  };
  const std::vector<Cas> cas{
      {std::nullopt, std::nullopt, "brave (hub)", std::nullopt, std::nullopt},
      {"session expirée", std::nullopt, "duckduckgo", "session expirée : recherche faite par DuckDuckGo en secours",
       std::nullopt},
      {"vous n'êtes pas connecté à votre compte Orvalin", std::nullopt, "duckduckgo",
       "vous n'êtes pas connecté à votre compte Orvalin : recherche faite par DuckDuckGo en secours", std::nullopt},
      {"session expirée", "DuckDuckGo refuse la recherche (HTTP 202)", "", std::nullopt,
       "DuckDuckGo refuse la recherche (HTTP 202)"},
  };
  for (const auto& c : cas) {
    auto principal = std::make_shared<MoteurScripte>();
    principal->panne = c.panne_principale;
    principal->nom = "brave (hub)";
    auto secours = std::make_shared<MoteurScripte>();
    secours->panne = c.panne_du_secours;
    secours->nom = "duckduckgo";
    web::MoteurAvecSecours moteur(principal, secours);
    if (c.erreur) {
      // When both engines fail, the caller sees the fallback's error, not the first engine's
      // "session expirée".
      EXPECT_EQ(erreur_de([&] { moteur.chercher("q", 4, {"a.fr"}, {"b.fr"}); }), *c.erreur);
      continue;
    }
    const Recherche r = moteur.chercher("q", 4, {"a.fr"}, {"b.fr"});
    EXPECT_EQ(r.moteur, c.moteur);
    EXPECT_EQ(r.secours, c.note);
    if (c.panne_principale) {
      // The fallback must receive the same query, count and domain lists as the first engine, or
      // it would answer a different search.
      EXPECT_EQ(secours->appels, principal->appels);
    }
  }
}

}  // namespace
}  // namespace orvalin::tools
