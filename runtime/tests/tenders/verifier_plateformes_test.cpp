// The maintainer's check of the platform table, run as the program it is
// (orvalin-verifier-plateformes), through the watch's test seam only: every
// host of the table is a stand-in on 127.0.0.1.

#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <string>

#include "support/banc_de_veille.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/processus.hpp"
#include "tenders/tenders.hpp"

extern char** environ;

namespace {

using namespace orvalin;
using namespace orvalin::tenders;

std::string rss_de_deux_consultations() {
  return R"(<?xml version="1.0" encoding="UTF-8"?><rss version="2.0"><channel><title>Annonces</title>)"
         R"(<lastBuildDate>Fri, 18 Dec 2026 10:00:00 GMT</lastBuildDate>)"
         R"(<item><title>Peinture de l'école</title><link>https://flux.exemple.fr/entreprise/consultation/101</link>)"
         R"(<pubDate>Tue, 15 Dec 2026 09:00:00 +0100</pubDate></item>)"
         R"(<item><title>Toiture du gymnase</title><link>https://flux.exemple.fr/entreprise/consultation/102</link>)"
         R"(<pubDate>Fri, 18 Dec 2026 09:00:00 +0100</pubDate></item>)"
         R"(</channel></rss>)";
}

const char* const PAGE_DU_PORTAIL = R"({"status": {"message": "ok"}, "size": 2, "tenders": [
  {"tenderId": "7", "object": "Réfection de voirie", "organismName": "Commune de Narbonne", "deadline": 1798000000000, "state": "PUBLISHED"},
  {"tenderId": "8", "object": "Peinture de la mairie", "organismName": "Commune de Lézignan", "deadline": 1798000000000, "state": "PUBLISHED"}
]})";

const char* const TABLE = R"({
  "bannis": ["interdit.exemple.fr"],
  "atexo": [
    {"hote": "flux.exemple.fr", "nom": "Flux", "couverture": ["38"], "releve": "relevé hors ligne"},
    {"hote": "panne.exemple.fr", "couverture": ["38"], "releve": "relevé hors ligne"},
    {"hote": "html.exemple.fr", "couverture": "nationale", "releve": "relevé hors ligne"},
    {"hote": "interdit.exemple.fr", "couverture": ["38"], "releve": "relevé hors ligne"}
  ],
  "safetender": [
    {"hote": "portail.exemple.fr", "couverture": ["11"], "releve": "relevé hors ligne"}
  ]
})";

std::string sans_port(std::string hote) { return hote.substr(0, hote.find(':')); }

// The stand-ins of the table's hosts: each answers as its name says.
void servir_les_hotes(soutien::BancDeVeille& banc) {
  banc.site().servir("/rss.xml", [](const httplib::Request& req, httplib::Response& res) {
    const std::string hote = sans_port(req.get_header_value("Host"));
    if (hote == "panne.exemple.fr") {
      res.status = 500;
      res.set_content("panne", "text/plain");
    } else if (hote == "html.exemple.fr") {
      res.set_content("<html><body>maintenance</body></html>", "text/html");
    } else {
      res.set_content(rss_de_deux_consultations(), "application/rss+xml");
    }
  });
  banc.site().page(std::string(CHEMIN_SAFETENDER), "application/json", PAGE_DU_PORTAIL);
}

std::map<std::string, std::string> environnement_avec(const std::string& seam) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string ligne(*e);
    const auto egal = ligne.find('=');
    if (egal != std::string::npos) env[ligne.substr(0, egal)] = ligne.substr(egal + 1);
  }
  env[std::string(VARIABLE_VEILLE_D_ESSAI)] = seam;
  return env;
}

const Plateforme& plateforme(const TableDesPlateformes& t, const std::string& hote) {
  for (const auto& p : t.plateformes())
    if (p.hote == hote) return p;
  throw std::logic_error(hote);
}

TEST(VerifierPlateformes, le_programme_ecrit_la_verification_de_chaque_hote_lu_par_la_couture) {
  soutien::BancDeVeille banc(
      {"flux.exemple.fr", "panne.exemple.fr", "html.exemple.fr", "portail.exemple.fr", "interdit.exemple.fr"});
  servir_les_hotes(banc);
  tests::DossierTemporaire dossier;
  const auto table = dossier / "plateformes.json";
  tests::ecrire_fichier(table, TABLE);

  const auto sortie = tests::executer(tests::chemin_d_essai("ORVALIN_VERIFIER_PLATEFORMES"), {table.string()},
                                      environnement_avec(banc.seam()));
  ASSERT_EQ(sortie.statut, 0) << sortie.sortie << sortie.erreur;
  EXPECT_NE(sortie.sortie.find("atexo flux.exemple.fr : vivant"), std::string::npos) << sortie.sortie;

  const auto lu = commun::lire_fichier_entier(table, 1u << 20);
  ASSERT_EQ(lu.etat, commun::EtatDuFichier::LU);
  EXPECT_TRUE(defauts_des_plateformes(lu.contenu, "plateformes.json").empty()) << lu.contenu;
  const auto verifiee = TableDesPlateformes::depuis_json(lu.contenu);
  ASSERT_TRUE(verifiee.ok()) << verifiee.erreur().message;

  const Plateforme& flux = plateforme(*verifiee, "flux.exemple.fr");
  ASSERT_TRUE(flux.verification.has_value()) << lu.contenu;
  EXPECT_TRUE(commun::jour_iso(flux.verification->date.substr(0, 10))) << flux.verification->date;
  EXPECT_EQ(flux.verification->statut, "vivant");
  EXPECT_EQ(flux.verification->items, 2);
  EXPECT_EQ(flux.verification->plus_recent, "2026-12-18");
  EXPECT_EQ(flux.verification->octets, static_cast<std::int64_t>(rss_de_deux_consultations().size()));
  EXPECT_TRUE(flux.actif());
  EXPECT_EQ(flux.releve, "relevé hors ligne");  // the rest of the entry as it was

  const Plateforme& panne = plateforme(*verifiee, "panne.exemple.fr");
  ASSERT_TRUE(panne.verification.has_value());
  EXPECT_EQ(panne.verification->statut, "http 500");
  EXPECT_FALSE(panne.actif());
  const Plateforme& html = plateforme(*verifiee, "html.exemple.fr");
  ASSERT_TRUE(html.verification.has_value());
  EXPECT_EQ(html.verification->statut, "illisible");
  EXPECT_NE(html.verification->detail.find("pas un flux RSS"), std::string::npos) << html.verification->detail;
  EXPECT_FALSE(html.actif());

  const Plateforme& portail = plateforme(*verifiee, "portail.exemple.fr");
  ASSERT_TRUE(portail.verification.has_value());
  EXPECT_EQ(portail.verification->statut, "vivant");
  EXPECT_EQ(portail.verification->items, 2);
  EXPECT_EQ(portail.verification->plus_recent, std::nullopt);  // the portal publishes no date
  EXPECT_TRUE(portail.actif());

  // The banned host is neither read nor marked; the feeds were asked as the watch asks them.
  const auto ecrite = commun::JsonOrdonne::parse(lu.contenu);
  EXPECT_EQ(ecrite["atexo"][3]["hote"], "interdit.exemple.fr");
  EXPECT_FALSE(ecrite["atexo"][3].contains("verification")) << lu.contenu;
  const auto requetes = banc.site().requetes();
  EXPECT_EQ(requetes.size(), 4u);
  for (const auto& r : requetes) {
    EXPECT_NE(sans_port(r.hote), "interdit.exemple.fr");
    if (r.chemin == "/rss.xml") {
      EXPECT_EQ(r.entetes.count("Accept"), 1u);
      if (r.entetes.count("Accept") == 1) {
        EXPECT_EQ(r.entetes.find("Accept")->second, adapters::ACCEPT_RSS);
      }
    } else {
      EXPECT_EQ(r.params.count("limit"), 1u);
      if (r.params.count("first") == 1) {
        EXPECT_EQ(r.params.find("first")->second, "0");
      }
    }
  }
}

TEST(VerifierPlateformes, une_table_en_defaut_est_refusee_sans_rien_lire_ni_ecrire) {
  soutien::BancDeVeille banc({"flux.exemple.fr"});
  servir_les_hotes(banc);
  tests::DossierTemporaire dossier;
  const auto table = dossier / "plateformes.json";
  const std::string texte = R"({"atexo": [{"hote": "flux.exemple.fr", "verification": {"date": "20/12/2026"}}, {"nom": "x"}]})";
  tests::ecrire_fichier(table, texte);
  const auto sortie = tests::executer(tests::chemin_d_essai("ORVALIN_VERIFIER_PLATEFORMES"), {table.string()},
                                      environnement_avec(banc.seam()));
  EXPECT_EQ(sortie.statut, 1) << sortie.sortie << sortie.erreur;
  EXPECT_NE(sortie.erreur.find("plateformes.json : atexo[0] (flux.exemple.fr).verification.date"), std::string::npos)
      << sortie.erreur;
  EXPECT_NE(sortie.erreur.find("plateformes.json : atexo[1].hote : absent"), std::string::npos) << sortie.erreur;
  EXPECT_TRUE(banc.site().requetes().empty());
  EXPECT_EQ(commun::lire_fichier_entier(table, 1u << 20).contenu, texte);
}

}  // namespace
