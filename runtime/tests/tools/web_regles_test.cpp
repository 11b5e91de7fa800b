// The pure web rules: the address guard, secrets in an address, HTTPS and
// domains, robots.txt, official pages, page judgements, the reading order and
// the answer rules.

#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tools/tools.hpp"

namespace orvalin::tools {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A resolver that answers from a table and records every name it was asked.
struct ResolveurDeTest {
  std::map<std::string, std::vector<std::string>> noms;
  std::vector<std::string> demandes;
  Resoudre fonction() {
    return [this](const std::string& nom) {
      demandes.push_back(nom);
      auto it = noms.find(nom);
      return it == noms.end() ? std::vector<std::string>{} : it->second;
    };
  }
};

TEST(AdressesSures, FormesRefuseesSansResolution) {
  ResolveurDeTest r;
  const std::vector<std::string> refusees{
      "https://localhost/", "https://LocalHost:8443/x", "https://printer.local/x", "https://printer.local./x",
      "https://a.internal", "https://app.localhost/", "https://127.1/", "https://2130706433/", "https://0x7f000001/",
      "https://017700000001/", "https://[::1]/", "https://[::ffff:10.0.0.1]/", "https://[64:ff9b::a00:1]/",
      "https://10.1.2.3/", "https://192.168.1.1/", "https://172.16.0.1/", "https://100.64.0.1/", "https://169.254.1.1/",
      "https://0.0.0.0/", "https://[::]/", "https://[fe80::1]/", "https://[fd00::1]/", "https://[::10.0.0.1]/",
      "https://224.0.0.1/", "https://[ff02::1]/", "https://198.51.100.7/", "https://[2001:db8::1]/",
      "https://255.255.255.255/", "ftp://example.org/", "file:///c:/x", "https:///", "pas une adresse", "",
      "javascript:alert(1)", "https://user@[::1]/"};
  for (const auto& url : refusees) {
    EXPECT_THAT(adresses_sures(url, r.fonction()), IsEmpty()) << url;
    EXPECT_FALSE(adresse_sure(url, r.fonction())) << url;
  }
  EXPECT_THAT(r.demandes, IsEmpty());
}

TEST(AdressesSures, FormesNumeriquesPubliquesDonnentLAdressePointee) {
  ResolveurDeTest r;
  // 93.184.216.34 = 1572395042 = 0x5db8d822
  const std::vector<std::pair<std::string, std::string>> cas{
      {"https://1572395042/", "93.184.216.34"},
      {"https://0x5db8d822/a", "93.184.216.34"},
      {"http://93.184.216.34:8080/", "93.184.216.34"},
      {"https://[2606:4700::1111]/", "2606:4700::1111"},
      {"https://[64:ff9b::5db8:d822]/", "64:ff9b::5db8:d822"},  // NAT64 of a public IPv4
  };
  for (const auto& [url, ip] : cas) EXPECT_THAT(adresses_sures(url, r.fonction()), ElementsAre(ip)) << url;
  EXPECT_THAT(r.demandes, IsEmpty());
}

TEST(AdressesSures, NomResoluJugeSurToutesSesAdresses) {
  ResolveurDeTest r;
  r.noms = {{"public.example", {"93.184.216.34", "2606:2800:220:1::1"}},
            {"mixte.example", {"93.184.216.34", "10.0.0.5"}},
            {"interne.example", {"127.0.0.1"}},
            {"nat64.example", {"64:ff9b::a00:1"}},
            {"zone.example", {"fe80::1%eth0"}}};
  EXPECT_THAT(adresses_sures("https://Public.Example/page?q=1", r.fonction()),
              ElementsAre("93.184.216.34", "2606:2800:220:1::1"));
  EXPECT_THAT(adresses_sures("https://mixte.example/", r.fonction()), IsEmpty());
  EXPECT_THAT(adresses_sures("https://interne.example/", r.fonction()), IsEmpty());
  EXPECT_THAT(adresses_sures("https://nat64.example/", r.fonction()), IsEmpty());
  EXPECT_THAT(adresses_sures("https://zone.example/", r.fonction()), IsEmpty());
  EXPECT_THAT(adresses_sures("https://inconnu.example/", r.fonction()), IsEmpty());
  EXPECT_THAT(r.demandes, ElementsAre("public.example", "mixte.example", "interne.example", "nat64.example",
                                      "zone.example", "inconnu.example"));
  EXPECT_THAT(adresses_sures("https://public.example/", Resoudre{}), IsEmpty());
}

TEST(IpInterne, RegistresDesAdressesParticulieres) {
  const std::vector<std::pair<std::string, bool>> cas{
      {"8.8.8.8", false},       {"192.0.0.9", false},      {"192.0.0.8", true},        {"198.19.255.255", true},
      {"198.20.0.0", false},    {"172.32.0.1", false},     {"172.31.255.255", true},   {"203.0.113.9", true},
      {"240.0.0.1", true},      {"2001:4860::8888", false}, {"2001:db8::1", true},     {"2001:20::1", false},
      {"2001:2::1", true},      {"2002:a00:1::", true},    {"fec0::1", true},          {"64:ff9b::808:808", false},
      {"64:ff9b::7f00:1", true}, {"64:ff9b:1::1", true},   {"::ffff:8.8.8.8", true},   {"pas une ip", false},
      {"", false}};
  for (const auto& [ip, attendu] : cas) EXPECT_EQ(_ip_interne(ip), attendu) << ip;
}

TEST(UrlASecret, IdentifiantsEtParametresSecrets) {
  const std::vector<std::pair<std::string, bool>> cas{
      {"https://user:pass@example.org/", true},
      {"https://user@example.org/", true},
      {"https://example.org/?access_token=abc", true},
      {"https://example.org/?API-KEY=abc", true},
      {"https://example.org/?X-Amz-Signature=abc", true},
      {"https://example.org/?a=1&token", true},
      {"https://example.org/?Session=1", true},
      {"https://example.org/?api%5Fkey=1", true},  // percent-encoded "_"
      {"https://example.org/?my+token=1", false},  // a space, not "_" or "-"
      {"https://example.org/?x%FF_token=1", true},  // an invalid byte does not hide the name
      {"https://example.org/?keys=1", false},
      {"https://example.org/?sessionid=1", false},
      {"https://example.org/?monkey=1", false},
      {"https://example.org/?q=token", false},
      {"https://example.org/#token=1", false},
      {"https://example.org/page", false},
      {"https://example.org/a b", true},  // cannot be split
      {"", true},
  };
  for (const auto& [url, attendu] : cas) EXPECT_EQ(url_a_secret(url), attendu) << url;
}

TEST(EnHttps, SeulLeSchemaChange) {
  const std::vector<std::pair<std::string, std::string>> cas{
      {"HTTP://Example.org/a", "https://Example.org/a"},
      {"http://example.org", "https://example.org"},
      {"http://example.org:8080/a?b=c#d", "https://example.org:8080/a?b=c#d"},
      {"https://example.org/a", "https://example.org/a"},
      {"ftp://example.org/a", "ftp://example.org/a"},
      {"n'importe quoi", "n'importe quoi"},
  };
  for (const auto& [url, attendu] : cas) EXPECT_EQ(en_https(url), attendu) << url;
}

TEST(Hote, SansCrochetsPortNiUtilisateur) {
  const std::vector<std::pair<std::string, std::string>> cas{
      {"https://User:pw@Docs.Example.ORG:8443/a", "docs.example.org"},
      {"https://[2001:DB8::1]:443/", "2001:db8::1"},
      {"https://example.org./a", "example.org"},
      {"https://2130706433/", "127.0.0.1"},
      {"https://", ""},
      {"rien", ""},
  };
  for (const auto& [url, attendu] : cas) EXPECT_EQ(hote(url), attendu) << url;
}

TEST(AdressePermise, DomainesPermisEtExclus) {
  struct Cas {
    std::string url;
    std::vector<std::string> permis, exclus;
    bool attendu;
  };
  const std::vector<Cas> cas{
      {"https://docs.example.org/", {"example.org"}, {}, true},
      {"https://example.org/", {".Example.org"}, {}, true},
      {"https://badexample.org/", {"example.org"}, {}, false},
      {"https://docs.example.org/", {}, {"example.org"}, false},
      {"https://docs.example.org./", {}, {"example.org"}, false},  // the root dot does not escape the exclusion
      {"https://other.org/", {}, {"example.org"}, true},
      {"https://a.example.org/", {"example.org"}, {"a.example.org"}, false},
      {"https://b.example.org/", {"example.org"}, {"a.example.org"}, true},
      {"https://other.org/", {"example.org"}, {"a.example.org"}, false},
      {"https://any.org/", {}, {""}, true},  // an empty entry excludes nothing
      {"https://any.org/", {}, {}, true},
  };
  for (const auto& c : cas) EXPECT_EQ(adresse_permise(c.url, c.permis, c.exclus), c.attendu) << c.url;
}

TEST(Officielle, DomainesOfficielsParLeurHote) {
  const std::vector<std::pair<std::string, bool>> cas{
      {"https://www.legifrance.gouv.fr/loda/id/1", true},
      {"https://www.economie.gouv.fr/daj", true},
      {"http://BOAMP.fr/avis", true},
      {"https://eur-lex.europa.eu/x", true},
      {"https://gouv.fr.example.com/", false},
      {"https://evil.example?.gouv.fr", false},
      {"https://gouv.fr@evil.example/", false},
      {"https://notgouv.fr/", false},
  };
  for (const auto& [url, attendu] : cas) EXPECT_EQ(officielle(url), attendu) << url;
  EXPECT_TRUE(officielle("https://www.exemple.be/", {"exemple.be"}));
}

TEST(RobotsTxt, ReglesChoisiesEtDecision) {
  struct Cas {
    std::string texte;
    std::string chemin;
    bool attendu;
  };
  const std::string base = "https://site.example";
  const std::vector<Cas> cas{
      {"User-agent: *\nDisallow: /?", "/?q=1", false},
      {"User-agent: *\nDisallow: /?", "/page", true},
      {"User-agent: *\nDisallow: /\nAllow: /public", "/public/x", true},
      {"User-agent: *\nDisallow: /\nAllow: /public", "/private", false},
      {"User-agent: *\nDisallow: /\nAllow: /public", "", false},
      {"User-agent: *\nAllow: /a\nDisallow: /a", "/a", true},
      {"User-agent: *\nDisallow: /a\nAllow: /a", "/a", true},
      {"User-agent: *\nDisallow: /*.pdf$", "/doc/x.pdf", false},
      {"User-agent: *\nDisallow: /*.pdf$", "/doc/x.pdf?v=1", true},
      {"User-agent: *\nDisallow: /a*b*c", "/a-x-b-y-c/z", false},
      {"User-agent: *\nDisallow: /a*b*c", "/a-x-c-y-b", true},
      {"User-agent: *\nDisallow: /fish*", "/fish.html", false},
      {"User-agent: *\nDisallow: /fish*", "/Fish.html", true},
      // A group for the agent replaces the "*" group entirely.
      {"User-agent: *\nDisallow: /\n\nUser-agent: OrvalinAgent\nDisallow: /prive", "/page", true},
      {"User-agent: *\nDisallow: /\n\nUser-agent: orvalinagent\nDisallow: /prive", "/prive/x", false},
      // Consecutive user-agent lines share one group; a rule closes it.
      {"User-agent: autre\nUser-agent: OrvalinAgent\nDisallow: /x\nUser-agent: *\nDisallow: /y", "/x", false},
      {"User-agent: autre\nUser-agent: OrvalinAgent\nDisallow: /x\nUser-agent: *\nDisallow: /y", "/y", true},
      // Two groups naming the agent join their rules.
      {"User-agent: OrvalinAgent\nDisallow: /x\n\nUser-agent: OrvalinAgent\nDisallow: /y", "/y", false},
      // Rules before any user-agent line are ignored.
      {"Disallow: /\nUser-agent: *\nDisallow: /autre", "/page", true},
      {"User-agent: *\nDisallow:", "/page", true},
      {"User-agent: *  # commentaire\r\nDisallow: /c # la suite\r\n", "/c/d", false},
      {"User-agent: autre\nDisallow: /", "/page", true},
      {"", "/page", true},
      {"User-agent: *\nDISALLOW : /a\nSitemap: https://x/s.xml\nCrawl-delay: 10", "/a", false},
      // The path is compared as written, escapes not decoded.
      {"User-agent: *\nDisallow: /%7Eu", "/%7Eu/x", false},
  };
  for (const auto& c : cas)
    EXPECT_EQ(RobotsTxt::lire(c.texte, "OrvalinAgent").permet(base + c.chemin), c.attendu)
        << c.texte << " | " << c.chemin;
}

TEST(RobotsTxt, ToutInterditEtAdresseIllisible) {
  EXPECT_FALSE(RobotsTxt::TOUT_INTERDIT.permet("https://site.example/"));
  EXPECT_FALSE(RobotsTxt::TOUT_INTERDIT.permet("https://site.example/a?b"));
  EXPECT_THAT(RobotsTxt::TOUT_INTERDIT.regles, ElementsAre(RegleRobots{false, "/"}));
  EXPECT_FALSE(RobotsTxt::lire("User-agent: *\nDisallow: /x", "OrvalinAgent").permet("https://a b/"));
}

TEST(Plat, MinusculesSansAccentsNiPonctuation) {
  const std::vector<std::pair<std::string, std::string>> cas{
      {"Réaction au FEU : A2-s1,d0", "reaction au feu a2 s1 d0"},
      {"Cœur Ça", "c ur ca"},  // a ligature splits the word
      {"  ", ""},
      {"Ø 12,5 mm", "12 5 mm"},
  };
  for (const auto& [texte, attendu] : cas) EXPECT_EQ(_plat(texte), attendu) << texte;
  EXPECT_THAT(_mots("Plaque BA13 — 2,5 m²"), ElementsAre("plaque", "ba13", "2", "5", "m"));
}

TEST(DonneeDeLEntreprise, ValeursEtPassagesDuProfil) {
  struct Cas {
    std::string requete;
    std::vector<std::string> valeurs, textes;
    std::optional<std::string> attendu;
  };
  const std::vector<std::string> profil{"SAS", "Menuiserie Duval", "12345678900012", "0000000000", "rue des Lilas"};
  const std::vector<std::string> fichiers{"Le maître d'ouvrage exige une isolation des combles perdus en laine soufflée de 300 mm."};
  const std::vector<Cas> cas{
      {"tarif isolation menuiserie duval lyon", profil, {}, "Menuiserie Duval"},
      {"SAS plaque coupe feu", profil, {}, std::nullopt},  // three characters never match
      {"avis MenuiserieDuval", profil, {}, "Menuiserie Duval"},  // glued
      {"entreprise 123 456 789 avis", profil, {}, "12345678900012"},  // the SIREN of the SIRET
      {"entreprise 123.456.789/00012", profil, {}, "12345678900012"},
      {"numéro 100000000001", profil, {}, std::nullopt},  // a value of zeros only lies in no number
      {"prix 12345 m2", profil, {}, std::nullopt},
      {"adresse rue des lilas", profil, {}, "rue des Lilas"},
      {"isolation des combles perdus en laine soufflée prix", {}, fichiers, "isolation des combles perdus en laine"},
      {"isolation combles perdus laine soufflée", {}, fichiers, std::nullopt},  // five words only
      {"isolation des combles perdus en laine de verre", {}, {"Autre chose tout à fait."}, std::nullopt},
  };
  for (const auto& c : cas) EXPECT_EQ(donnee_de_l_entreprise(c.requete, c.valeurs, c.textes), c.attendu) << c.requete;
}

TEST(PageOfficielle, OfficielleOuDuFabricant) {
  const commun::Motif fait("(?i)\\b(?:valeurs?|normes?|fiche)\\b");
  const std::vector<std::tuple<std::string, std::string, bool>> cas{
      {"Quel est le lambda de la laine Isover GR32 ?", "https://www.isover.fr/produits/gr32", true},
      {"Quel est le lambda de la laine Isover GR32 ?", "https://www.isover-pro.com/x", true},
      {"Quelle est la réaction au feu de la plaque ?", "https://www.plaque-expert.fr/", false},  // common word
      {"Quelles valeurs pour ce produit ?", "https://valeurs.example/", false},  // a fact word
      {"Quel délai de paiement ?", "https://www.legifrance.gouv.fr/codes/x", true},
      {"Quel est le lambda de Isover ?", "https://www.knauf.fr/", false},
  };
  for (const auto& [question, url, attendu] : cas) EXPECT_EQ(page_officielle(question, url, fait), attendu) << url;
}

TEST(JugementsDePages, ReserveVariantesDesignationRegime) {
  EXPECT_EQ(reserve_des_phrases({"Le lambda varie selon la gamme.", "Par exemple 0,032 W/m.K."}),
            std::string(RESERVE_EXEMPLE));
  EXPECT_EQ(reserve_des_phrases({"Épaisseurs de 45 à 200 mm."}), std::string(RESERVE_EXEMPLE));
  EXPECT_EQ(reserve_des_phrases({"Le lambda varie selon la gamme.", "Le lambda vaut 0,032 W/m.K."}), std::nullopt);
  EXPECT_EQ(reserve_des_phrases({}), std::nullopt);

  struct Variantes {
    std::string question, titre, url;
    std::set<std::string> attendu;
  };
  const std::vector<Variantes> variantes{
      {"Quelle est la réaction au feu de la plaque Placo BA13 ?", "Plaque Placo BA13 Feu", "", {"feu"}},
      {"Quelle est la réaction au feu de la plaque Placo BA13 Feu ?", "Plaque Placo BA13 Feu", "", {}},
      {"Lambda de la plaque BA13 ?", "Plaque BA13", "https://ex.fr/marine/plaque-ba13-hydro_duo/?v=1#x", {"hydro", "duo"}},
      {"Lambda de la plaque BA13 ?", "Résistance au feu de la plaque", "https://ex.fr/a", {}},
      {"Lambda de la plaque ?", "Plaque Premium", "https://ex.fr/", {"premium"}},
  };
  for (const auto& v : variantes) EXPECT_EQ(variantes_hors_question(v.question, v.titre, v.url), v.attendu) << v.titre;

  EXPECT_EQ(designation("Quel lambda pour Isover GR32 ou la laine IBR-Nu en 100 mm ?"),
            (std::set<std::string>{"isover", "gr32", "ibr nu", "100"}));
  EXPECT_EQ(designation("Plaque de plâtre"), (std::set<std::string>{}));

  const std::vector<std::string> ancienne{"Selon le Code des marchés publics, article 98, le délai est de 30 jours."};
  EXPECT_EQ(ancien_regime("Quel délai de paiement en marché public ?", ancienne), std::string(RAISON_ANCIEN_REGIME));
  EXPECT_EQ(ancien_regime("Quel délai de paiement en marché public ?",
                          {"Le décret n° 2016-360 a été remplacé par le code de la commande publique."}),
            std::nullopt);
  EXPECT_EQ(ancien_regime("Quel délai de paiement en marché public ?", {"L'ordonnance 2015-899 prévoit..."}),
            std::string(RAISON_ANCIEN_REGIME));
  EXPECT_EQ(ancien_regime("Quelle couleur pour la façade ?", ancienne), std::nullopt);
}

TEST(LangueEtrangere, PartEtComparaisonAuMarche) {
  enum class L { fr, en, de };
  const std::vector<std::tuple<std::size_t, std::vector<std::pair<L, std::size_t>>, std::optional<L>>> cas{
      {100, {{L::fr, 3}, {L::en, 7}}, L::en},
      {100, {{L::fr, 3}, {L::en, 6}}, std::nullopt},  // 0.06 is not more than 0.06
      {100, {{L::fr, 9}, {L::en, 8}}, std::nullopt},  // the market's own words outnumber
      {100, {{L::en, 8}, {L::de, 8}}, L::en},         // first on a tie
      {100, {{L::en, 8}, {L::de, 9}}, L::de},
      {0, {{L::en, 8}}, std::nullopt},
  };
  for (const auto& [total, comptes, attendu] : cas) EXPECT_EQ(langue_etrangere(total, comptes, L::fr), attendu);
}

struct Resultat {
  std::string titre;
  std::string url;
  bool operator==(const Resultat&) const = default;
};

TEST(Ordonner, VariantesApresProduitEtOfficielsDAbord) {
  const std::string question = "Quelle réaction au feu pour la plaque Placo BA13 selon le décret ?";
  const Resultat variante_officielle{"Placo BA13 Feu", "https://www.legifrance.gouv.fr/a"};
  const Resultat officiel{"Texte", "https://www.legifrance.gouv.fr/b"};
  const Resultat produit{"Placo BA13", "https://www.placo.fr/ba13"};
  const Resultat autre{"Forum", "https://forum.example/x"};
  EXPECT_THAT(ordonner(question, std::vector<Resultat>{}, std::vector<Resultat>{autre, variante_officielle, produit, officiel}),
              ElementsAre(officiel, produit, autre, variante_officielle));
  // Chosen results always come first; the others exclude them.
  EXPECT_THAT(ordonner(question, std::vector<Resultat>{autre, variante_officielle},
                       std::vector<Resultat>{officiel, autre, produit}),
              ElementsAre(autre, variante_officielle, officiel, produit));
  // Not regulatory: an official address gains nothing; equal ranks keep their order.
  EXPECT_THAT(ordonner("Couleur de la plaque ?", std::vector<Resultat>{}, std::vector<Resultat>{autre, officiel}),
              ElementsAre(autre, officiel));
}

TEST(PhrasesEtRenvois, RenvoisRattachesALaPhrase) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cas{
      {"Le lambda vaut 0,032. [1] Il est certifié ! [2, 3]. Fin ? Oui",
       {"Le lambda vaut 0,032.", "[1] Il est certifié ! [2, 3].", "Fin ?", "Oui"}},
      {"Le lambda vaut 0,032. [1] [2]", {"Le lambda vaut 0,032. [1] [2]"}},
      {"[1] Début. Suite.", {"[1] Début.", "Suite."}},
      {"Version 2.5 du guide. Voir [4; 5]", {"Version 2.5 du guide.", "Voir [4; 5]"}},
      {"", {""}},
  };
  for (const auto& [ligne, attendu] : cas) EXPECT_EQ(phrases_et_renvois(ligne), attendu) << ligne;
}

TEST(SansValeurNonTrouvee, ValeursDeclareesNonTrouveesRetirees) {
  const commun::Motif non_trouvee("(?i)\\b(?:je n'ai pas trouvé|non vérifiée?)\\b");
  const commun::Motif anaphore("(?i)\\bcette valeur\\b");
  struct Cas {
    std::string texte, appui, attendu;
  };
  const std::vector<Cas> cas{
      {"La valeur est 12 kg/m³. Je n'ai pas trouvé cette valeur.", "", "Je n'ai pas trouvé cette valeur."},
      {"La valeur est 12 kg/m³. Je n'ai pas trouvé cette valeur.\n\nRappel : 12 kg/m³ [2].\nAilleurs 12 kg.", "",
       "Je n'ai pas trouvé cette valeur.\n\nRappel : 12 kg/m³ [2]."},
      {"La valeur est 12 kg/m³. Je n'ai pas trouvé cette valeur.", "profil : 12 salariés",
       "La valeur est 12 kg/m³. Je n'ai pas trouvé cette valeur."},
      {"Selon la norme NF EN 13501-1, classement A1.\nLe lambda 0,035 est non vérifié.\nDonc 0,035 partout.", "",
       "Selon la norme NF EN 13501-1, classement A1."},
      // The first sentence has nothing before it to point back to.
      {"Je n'ai pas trouvé cette valeur. Elle vaut 7.", "", "Je n'ai pas trouvé cette valeur. Elle vaut 7."},
      {"Tout est sourcé [1].", "", "Tout est sourcé [1]."},
      {"Prix 1 250 €.\n\n\n\nJe n'ai pas trouvé le prix de 1250 €.\n\n\nFin.", "", "Fin."},
  };
  for (const auto& c : cas) EXPECT_EQ(sans_valeur_non_trouvee(c.texte, c.appui, non_trouvee, anaphore), c.attendu) << c.texte;
}

TEST(Amputee, TeteDeLaReponseCorrigee) {
  const std::string avant = "Le lambda de la laine GR32 vaut 0,032 W/m.K [1]. Toutefois la fiche date de 2019.";
  const std::vector<std::tuple<std::string, std::string, bool>> cas{
      {avant, "Le lambda de la laine GR32 vaut 0,032 W/m.K [2]. Toutefois la fiche date de 2019.", false},
      {avant, avant, false},
      {avant, "Toutefois la fiche date de 2019.", true},
      {avant, "[1] [2]\nLe reste.", true},
      {avant, "- la fiche date de 2019.", true},
      {avant, "2) la fiche date de 2019.", true},
      {avant, "", true},
      {avant, "Le **lambda** de la laine GR32 vaut _0,032_ W/m.K. Reste retiré.", false},
      {"Première phrase assez longue pour compter ici. Suite.", "Une autre tête sans lien.", true},
      {"Court. Suite.", "Court. Autre suite.", false},
  };
  for (const auto& [a, b, attendu] : cas) EXPECT_EQ(amputee(a, b), attendu) << b;
}

}  // namespace
}  // namespace orvalin::tools
