// The pure web rules: the address guard, secrets in an address, HTTPS and
// domains, robots.txt, official pages, page judgements, the reading order and
// the answer rules.

#include <map>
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

}  // namespace
}  // namespace orvalin::tools
