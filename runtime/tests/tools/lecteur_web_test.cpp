// The guarded web reader against HTTPS stand-ins on 127.0.0.1: the injected
// resolver gives public addresses, and the real transport's connection map
// sends the pinned address to the loopback port, so the guard, SNI, the
// certificate check and the pinning all run as in use.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include <unicode/unistr.h>

#include "kernel/kernel.hpp"
#include "support/banc_de_veille.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/pdf_d_essai.hpp"
#include "support/site_web_factice.hpp"
#include "tools/tools.hpp"

namespace orvalin::tools {
namespace {

using namespace std::chrono_literals;
using soutien::AutoriteDEssai;
using soutien::SiteWebFactice;
using web::ContexteTls;
using web::Demande;
using web::Lecteur;
using web::Lecture;
using web::PageLue;
using web::Redirection;
using web::Refus;
using web::Reponse;
using Horloge = std::chrono::steady_clock;

const std::string IP_EXEMPLE = "93.184.216.34";
const std::string IP_AUTRE = "151.101.2.10";
const std::string ARRETEE = "lecture arrêtée par l'utilisateur";

std::string raison(const Lecture& l) {
  const auto* r = std::get_if<Refus>(&l);
  return r ? r->raison : "(pas un refus)";
}
const PageLue& page_de(const Lecture& l) {
  static const PageLue vide{};
  const auto* p = std::get_if<PageLue>(&l);
  EXPECT_NE(p, nullptr) << raison(l);
  return p ? *p : vide;
}

class LecteurWeb : public ::testing::Test {
 protected:
  AutoriteDEssai autorite;
  SiteWebFactice exemple{autorite, {"www.exemple.fr"}};
  SiteWebFactice autre{autorite, {"autre.fr"}};
  std::map<std::string, std::vector<std::string>> dns{{"www.exemple.fr", {IP_EXEMPLE}}, {"autre.fr", {IP_AUTRE}}};
  Horloge::time_point maintenant = Horloge::now();
  std::atomic<int> echanges{0};

  ContexteTls contexte() const {
    return ContexteTls{.ancres_pem = autorite.pem(),
                       .nombre_d_ancres = 1,
                       .correspondances = {{IP_EXEMPLE + ":443", "127.0.0.1:" + std::to_string(exemple.port())},
                                           {IP_AUTRE + ":443", "127.0.0.1:" + std::to_string(autre.port())}}};
  }

  Lecteur lecteur(Horloge::duration delai_total = web::DELAI_TOTAL_S, std::size_t cache_max = web::CACHE_MAX) {
    return Lecteur(
        [this, c = contexte(), delai_total](const Demande& d) {
          ++echanges;
          return web::telecharger(d, c, delai_total);
        },
        [this](const std::string& nom) {
          const auto t = dns.find(nom);
          return t == dns.end() ? std::vector<std::string>{} : t->second;
        },
        [this] { return maintenant; }, [] { return std::string("2026-12-15"); }, cache_max);
  }
};

TEST_F(LecteurWeb, une_page_html_est_lue_en_https_au_nom_du_site_avec_l_agent) {
  exemple.page("/guide", "text/html; charset=utf-8",
               "<html><head><title>Guide du plâtre</title></head><body><nav>Menu Accueil Contact</nav>"
               "<article><h1>Guide du plâtre</h1><p>La plaque de plâtre se pose sur une ossature métallique "
               "espacée de soixante centimètres, vissée tous les trente centimètres le long des montants.</p>"
               "</article></body></html>");
  auto l = lecteur();
  // An http address is read over HTTPS.
  const auto lu = l.lire("http://www.exemple.fr/guide");
  const auto& p = page_de(lu);
  EXPECT_EQ(p.url, "https://www.exemple.fr/guide");
  EXPECT_EQ(p.titre, "Guide du plâtre");
  EXPECT_NE(p.texte.find("ossature métallique"), std::string::npos) << p.texte;
  EXPECT_EQ(p.nature, "html");
  EXPECT_EQ(p.date, "2026-12-15");

  const auto requetes = exemple.requetes();
  ASSERT_EQ(requetes.size(), 2u);
  EXPECT_EQ(requetes[0].chemin, "/robots.txt");
  EXPECT_EQ(requetes[1].chemin, "/guide");
  for (const auto& r : requetes) {
    EXPECT_EQ(r.agent, web::AGENT);
    EXPECT_EQ(r.hote, "www.exemple.fr");
  }
}

TEST_F(LecteurWeb, la_connexion_va_a_la_premiere_adresse_verifiee_et_a_elle_seule) {
  exemple.page("/", "text/plain", "bonjour");
  // The map knows only the first address: a connection to the other one would fail.
  dns["www.exemple.fr"] = {IP_EXEMPLE, "93.184.216.99"};
  EXPECT_EQ(page_de(lecteur().lire("https://www.exemple.fr/")).texte, "bonjour");
  const auto vues = exemple.requetes().size();

  // The other first: robots.txt cannot be read there, so the site counts as
  // forbidding, and nothing reached the address the map knows.
  dns["www.exemple.fr"] = {"93.184.216.99", IP_EXEMPLE};
  EXPECT_EQ(raison(lecteur().lire("https://www.exemple.fr/")), "le robots.txt du site interdit la lecture de https://www.exemple.fr/");
  EXPECT_EQ(exemple.requetes().size(), vues);
  try {
    web::telecharger(Demande{.url = "https://www.exemple.fr/", .adresse = "93.184.216.99"}, contexte());
    ADD_FAILURE() << "aucune erreur";
  } catch (const web::ErreurReseau& e) {
    EXPECT_STREQ(e.what(), "adresse absente du banc d'essai : 93.184.216.99:443");
  }
}

TEST_F(LecteurWeb, un_certificat_hors_des_racines_embarquees_ou_d_un_autre_nom_est_refuse) {
  exemple.page("/", "text/plain", "bonjour");
  const std::vector<std::pair<std::string, std::string>> cas{{"hors des racines", IP_EXEMPLE},
                                                             {"d'un autre nom", IP_AUTRE}};
  for (const auto& [nom, ip] : cas) {
    SCOPED_TRACE(nom);
    // The carried roots alone do not hold the test authority; with it, the
    // other site's certificate does not name www.exemple.fr.
    ContexteTls ctx = contexte();
    if (ip == IP_EXEMPLE) ctx.ancres_pem = std::string(web::ancres_embarquees());
    try {
      web::telecharger(Demande{.url = "https://www.exemple.fr/", .adresse = ip}, ctx);
      ADD_FAILURE() << "aucune erreur";
    } catch (const web::ErreurReseau& e) {
      const std::string texte = e.what();
      EXPECT_TRUE(texte.find("certificate") != std::string::npos || texte.find("SSL") != std::string::npos) << texte;
    }
    dns["www.exemple.fr"] = {ip};
    Lecteur l([&](const Demande& d) { return web::telecharger(d, ctx); }, [this](const std::string& n) { return dns[n]; });
    EXPECT_EQ(raison(l.lire("https://www.exemple.fr/")), "le robots.txt du site interdit la lecture de https://www.exemple.fr/");
  }
  EXPECT_EQ(exemple.requetes().size(), 0u);
  EXPECT_EQ(autre.requetes().size(), 0u);
}

TEST_F(LecteurWeb, les_redirections) {
  struct Cas {
    std::string nom;
    std::function<void(SiteWebFactice&)> script;
    Lecture attendu;
    std::size_t lectures_de_l_autre_site;
  };
  const std::vector<Cas> cas{
      {"cinq sauts sur le même hôte, le dernier en http",
       [](SiteWebFactice& s) {
         s.rediriger("/", "/1", 301);
         s.rediriger("/1", "/2", 302);
         s.rediriger("/2", "https://www.exemple.fr/3", 303);
         s.rediriger("/3", "/4", 307);
         s.rediriger("/4", "http://www.exemple.fr/fin", 308);
         s.page("/fin", "text/plain", "arrivé");
       },
       PageLue{"https://www.exemple.fr/fin", "", "arrivé", "texte", "2026-12-15"}, 0},
      {"un sixième saut",
       [](SiteWebFactice& s) {
         for (int i = 0; i < 6; ++i) s.rediriger(i ? "/" + std::to_string(i) : "/", "/" + std::to_string(i + 1));
         s.page("/6", "text/plain", "jamais lu");
       },
       Refus{"plus de 5 redirections"}, 0},
      {"une boucle",
       [](SiteWebFactice& s) {
         s.rediriger("/", "/a");
         s.rediriger("/a", "/");
       },
       Refus{"plus de 5 redirections"}, 0},
      {"vers un autre hôte public, non lu",
       [](SiteWebFactice& s) { s.rediriger("/", "https://autre.fr/page?x=1"); },
       Redirection{"https://www.exemple.fr/", "https://autre.fr/page?x=1"}, 0},
      {"vers une adresse interne",
       [](SiteWebFactice& s) { s.rediriger("/", "http://127.0.0.1:8080/admin"); },
       Refus{"la page redirige vers une adresse interne : https://127.0.0.1:8080/admin"}, 0},
      {"un 302 sans Location", [](SiteWebFactice& s) { s.rediriger("/", ""); },
       Refus{"le site refuse la lecture (HTTP 302)"}, 0},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    c.script(exemple);
    const auto lu = lecteur().lire("http://www.exemple.fr/");
    EXPECT_EQ(lu, c.attendu) << raison(lu);
    EXPECT_EQ(autre.requetes().size(), c.lectures_de_l_autre_site);
  }
}

TEST_F(LecteurWeb, robots_txt_et_ses_durees) {
  struct Cas {
    std::string nom;
    std::function<void(SiteWebFactice&)> robots;
    bool permis;
    std::chrono::seconds duree;  // how long the answer is kept
  };
  const std::vector<Cas> cas{
      {"absent (404)", [](SiteWebFactice& s) { s.page("/robots.txt", "text/plain", "non", 404); }, true, web::ROBOTS_S},
      {"en panne (503)", [](SiteWebFactice& s) { s.page("/robots.txt", "text/plain", "panne", 503); }, false,
       web::ROBOTS_ERREUR_S},
      {"injoignable (coupé)",
       [](SiteWebFactice& s) {
         s.servir("/robots.txt", [](const httplib::Request&, httplib::Response& res) {
           res.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink&) { return false; });
         });
       },
       false, web::ROBOTS_ERREUR_S},
      {"redirigé vers l'intérieur", [](SiteWebFactice& s) { s.rediriger("/robots.txt", "https://192.168.1.1/robots.txt"); },
       true, web::ROBOTS_S},
      {"qui interdit le chemin",
       [](SiteWebFactice& s) {
         s.page("/robots.txt", "text/plain", "User-agent: *\nAllow: /\n\nUser-agent: OrvalinAgent\nDisallow: /prive\n");
       },
       false, web::ROBOTS_S},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    SiteWebFactice site{autorite, {"www.exemple.fr"}};
    c.robots(site);
    site.page("/prive", "text/plain", "page");
    site.page("/prive/2", "text/plain", "page deux");
    site.page("/prive/3", "text/plain", "page trois");
    auto contexte_du_site = contexte();
    contexte_du_site.correspondances[IP_EXEMPLE + ":443"] = "127.0.0.1:" + std::to_string(site.port());
    maintenant = Horloge::now();
    Lecteur l([&](const Demande& d) { return web::telecharger(d, contexte_du_site); },
              [this](const std::string& n) { return dns[n]; }, [this] { return maintenant; });

    const auto premier = l.lire("https://www.exemple.fr/prive");
    if (c.permis) {
      EXPECT_EQ(page_de(premier).texte, "page");
    } else {
      EXPECT_EQ(raison(premier), "le robots.txt du site interdit la lecture de https://www.exemple.fr/prive");
    }
    const auto robots_lus = site.requetes_sur("/robots.txt");
    EXPECT_GE(robots_lus, 1u);

    // Kept for its time: another page of the site does not read it again.
    maintenant += c.duree - 1s;
    l.lire("https://www.exemple.fr/prive/2");
    EXPECT_EQ(site.requetes_sur("/robots.txt"), robots_lus);
    maintenant += 2s;
    site.page("/robots.txt", "text/plain", "", 404);
    EXPECT_EQ(page_de(l.lire("https://www.exemple.fr/prive/3")).texte, "page trois");
    EXPECT_EQ(site.requetes_sur("/robots.txt"), robots_lus + 1);
  }
}

TEST_F(LecteurWeb, contenus_et_types) {
  const std::string pdf = tests::pdf_d_essai({{tests::texte_de_page({"Fiche technique du mortier"})}});
  struct Cas {
    std::string nom, type, corps;
    std::function<void(const Lecture&)> verifier;
  };
  const std::vector<Cas> cas{
      {"sans type : du texte", "", "  texte brut  \n",
       [](const Lecture& l) {
         EXPECT_EQ(page_de(l).texte, "texte brut");
         EXPECT_EQ(page_de(l).nature, "texte");
       }},
      {"image/png", "image/png", "\x89PNG", [](const Lecture& l) { EXPECT_EQ(raison(l), "contenu image/png non lisible ici"); }},
      {"PDF lisible", "application/pdf", pdf,
       [](const Lecture& l) {
         EXPECT_EQ(page_de(l).texte, "Fiche technique du mortier");
         EXPECT_EQ(page_de(l).nature, "pdf");
         EXPECT_EQ(page_de(l).titre, "");
       }},
      {"PDF illisible", "application/pdf", "%PDF-1.7 pas vraiment",
       [](const Lecture& l) { EXPECT_TRUE(raison(l).starts_with("PDF illisible")) << raison(l); }},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    exemple.page("/doc", c.type, c.corps);
    c.verifier(lecteur().lire("https://www.exemple.fr/doc"));
  }
}

// A page in UTF-8, its title and its one paragraph.
std::string page_html(const std::string& tete, const std::string& titre, const std::string& paragraphe) {
  return "<html><head>" + tete + "<title>" + titre + "</title></head><body><article><p>" + paragraphe +
         "</p></article></body></html>";
}

// The bytes of a UTF-8 text in UTF-16, little- or big-endian.
std::string en_utf16(std::string_view utf8, bool petit_boutiste) {
  std::string sortie;
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  for (int32_t i = 0; i < u.length(); ++i) {
    const char16_t c = u.charAt(i);
    const char fort = static_cast<char>(c >> 8), faible = static_cast<char>(c & 0xFF);
    sortie += petit_boutiste ? std::string{faible, fort} : std::string{fort, faible};
  }
  return sortie;
}

TEST_F(LecteurWeb, une_page_est_lue_dans_son_jeu_de_caracteres_et_decompressee) {
  const std::string titre = "Réfection de l'école";
  const std::string phrase = "Réfection de la toiture de l'école : cœur du chantier, 12 000 € de zinc et d'ardoise, "
                             "livrée à la rentrée après trois semaines de travaux.";
  // The page's text in Latin-1 (the euro sign and œ as Windows-1252 has them).
  const auto latin1 = [](std::string_view utf8) {
    std::string sortie;
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    for (int32_t i = 0; i < u.length(); ++i) {
      const char16_t c = u.charAt(i);
      sortie += static_cast<char>(c == u'€' ? 0x80 : c == u'œ' ? 0x9C : c);
    }
    return sortie;
  };
  const std::string html = page_html("", titre, phrase);
  const std::string html_latin1 = latin1(html);
  struct Cas {
    std::string nom, type, corps, encodage;
  };
  const std::vector<Cas> cas{
      {"Latin-1 déclaré par le serveur", "text/html; charset=ISO-8859-1", html_latin1, ""},
      {"Latin-1 déclaré entre guillemets", "text/html; Charset=\"latin1\"", html_latin1, ""},
      {"meta charset de la page", "text/html",
       latin1(page_html("<meta charset=\"windows-1252\">", titre, phrase)), ""},
      {"meta http-equiv de la page", "text/html",
       latin1(page_html("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">", titre, phrase)), ""},
      {"UTF-16 petit-boutiste et sa marque", "text/html", "\xFF\xFE" + en_utf16(html, true), ""},
      {"UTF-16 déclaré, marque grand-boutiste", "text/html; charset=utf-16", "\xFE\xFF" + en_utf16(html, false), ""},
      {"UTF-16LE déclaré sans marque", "text/html; charset=utf-16le", en_utf16(html, true), ""},
      // A byte-order mark is the bytes' own word, over a wrong label.
      {"marque UTF-8 contre un serveur qui dit Latin-1", "text/html; charset=iso-8859-1", "\xEF\xBB\xBF" + html, ""},
      {"ni déclaré ni valide en UTF-8", "text/html", html_latin1, ""},
      {"gzip", "text/html; charset=utf-8", soutien::en_gzip(html), "gzip"},
      {"deflate", "text/html; charset=utf-8", soutien::en_deflate(html), "deflate"},
      {"gzip et Latin-1", "text/html; charset=iso-8859-1", soutien::en_gzip(html_latin1), "gzip"},
  };
  for (std::size_t i = 0; i < cas.size(); ++i) {
    const Cas& c = cas[i];
    SCOPED_TRACE(c.nom);
    const std::string chemin = "/page" + std::to_string(i);
    // Sent as they stand: a body of known length is never compressed by the stand-in.
    exemple.servir(chemin, [c](const httplib::Request&, httplib::Response& res) {
      if (!c.encodage.empty()) res.set_header("Content-Encoding", c.encodage);
      res.set_content_provider(c.corps.size(), c.type.c_str(),
                               [corps = c.corps](std::size_t debut, std::size_t n, httplib::DataSink& puits) {
                                 return puits.write(corps.data() + debut, n);
                               });
    });
    const auto lu = lecteur().lire("https://www.exemple.fr" + chemin);
    EXPECT_EQ(page_de(lu).titre, titre);
    EXPECT_NE(page_de(lu).texte.find(phrase), std::string::npos) << page_de(lu).texte;
  }
  // Every request asked for both codings.
  for (const auto& r : exemple.requetes()) {
    const auto accepte = r.entetes.find("Accept-Encoding");
    ASSERT_NE(accepte, r.entetes.end()) << r.chemin;
    EXPECT_EQ(accepte->second, "gzip, deflate");
  }

  // Plain text: by its label, else Windows-1252 when it is not UTF-8.
  for (const std::string type : {"text/plain; charset=iso-8859-15", "text/plain"}) {
    SCOPED_TRACE(type);
    exemple.page("/texte", type, type.ends_with("15") ? std::string("Co\xFBt : 12 000 \xA4") : latin1("Coût : 12 000 €"));
    EXPECT_EQ(page_de(lecteur().lire("https://www.exemple.fr/texte")).texte, "Coût : 12 000 €");
  }
}

TEST_F(LecteurWeb, un_corps_compresse_s_arrete_a_3_mio_decompresses) {
  // 64 MiB of blanks, a few tens of KiB once compressed.
  const std::string bombe = soutien::en_gzip(std::string(64 * 1024 * 1024, ' ') + "fin");
  exemple.servir("/bombe", [&bombe](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    res.set_content_provider(bombe.size(), "text/plain", [&bombe](std::size_t debut, std::size_t n, httplib::DataSink& puits) {
      return puits.write(bombe.data() + debut, n);
    });
  });
  const auto r = web::telecharger(Demande{.url = "https://www.exemple.fr/bombe", .adresse = IP_EXEMPLE}, contexte());
  EXPECT_EQ(r.statut, 200);
  EXPECT_EQ(r.corps, std::string(web::OCTETS_MAX, ' '));
}

TEST_F(LecteurWeb, un_corps_de_5_mio_est_coupe_a_3_mio) {
  exemple.page("/gros", "text/plain", std::string(5 * 1024 * 1024, 'x'));
  EXPECT_EQ(page_de(lecteur().lire("https://www.exemple.fr/gros")).texte.size(), web::OCTETS_MAX);
}

TEST_F(LecteurWeb, un_serveur_au_compte_gouttes_passe_l_echeance) {
  exemple.au_compte_gouttes("/lent", 20ms);
  // A short deadline stands for the 30 s one.
  const auto debut = Horloge::now();
  EXPECT_EQ(raison(lecteur(300ms).lire("https://www.exemple.fr/lent")),
            "page injoignable (échéance de lecture dépassée (30 s))");
  EXPECT_LT(Horloge::now() - debut, 20s);
}

TEST_F(LecteurWeb, un_arret_pendant_une_lecture_lente_est_entendu_pendant_le_transfert) {
  struct Cas {
    std::string nom, chemin_lent;
  };
  for (const auto& c : std::vector<Cas>{{"pendant la page", "/lent"}, {"pendant robots.txt", "/robots.txt"}}) {
    SCOPED_TRACE(c.nom);
    SiteWebFactice site{autorite, {"www.exemple.fr"}};
    site.au_compte_gouttes(c.chemin_lent, 1s);
    auto ctx = contexte();
    ctx.correspondances[IP_EXEMPLE + ":443"] = "127.0.0.1:" + std::to_string(site.port());
    Lecteur l([&](const Demande& d) { return web::telecharger(d, ctx); }, [this](const std::string& n) { return dns[n]; },
              [this] { return maintenant; });
    kernel::EvenementArret arret;
    Horloge::time_point leve{};
    std::thread arreteur([&] {
      ASSERT_TRUE(site.attendre(c.chemin_lent, 1));
      leve = Horloge::now();
      arret.lever();
    });
    const auto lu = l.lire("https://www.exemple.fr/lent", &arret);
    const auto fin = Horloge::now();
    arreteur.join();
    EXPECT_EQ(raison(lu), ARRETEE);
    EXPECT_LT(fin - leve, 5s);

    // The stop left no forbidding robots.txt behind.
    site.page("/robots.txt", "text/plain", "", 404);
    site.page("/lent", "text/plain", "enfin");
    EXPECT_EQ(page_de(l.lire("https://www.exemple.fr/lent")).texte, "enfin");
  }
}

TEST_F(LecteurWeb, le_cache_des_pages) {
  exemple.page("/a", "text/plain", "A");
  exemple.page("/interdit", "text/plain", "non", 403);
  auto l = lecteur();
  l.lire("https://www.exemple.fr/a");
  const auto apres_un = exemple.requetes_sur("/a");
  // The same address, written in http, within 15 minutes: not fetched again.
  maintenant += web::CACHE_S - 1s;
  EXPECT_EQ(page_de(l.lire("http://www.exemple.fr/a")).texte, "A");
  EXPECT_EQ(exemple.requetes_sur("/a"), apres_un);
  maintenant += 2s;
  l.lire("https://www.exemple.fr/a");
  EXPECT_EQ(exemple.requetes_sur("/a"), apres_un + 1);

  // A refusal is never kept.
  EXPECT_EQ(raison(l.lire("https://www.exemple.fr/interdit")), "le site refuse la lecture (HTTP 403)");
  EXPECT_EQ(raison(l.lire("https://www.exemple.fr/interdit")), "le site refuse la lecture (HTTP 403)");
  EXPECT_EQ(exemple.requetes_sur("/interdit"), 2u);
  EXPECT_EQ(l.taille_du_cache(), 1u);
}

TEST(LecteurWebCache, une_page_de_trop_pousse_dehors_la_plus_ancienne) {
  Horloge::time_point maintenant = Horloge::now();
  std::map<std::string, int> lectures;
  Lecteur l(
      [&](const Demande& d) {
        if (d.url.ends_with("/robots.txt")) return Reponse{.statut = 404};
        ++lectures[d.url];
        return Reponse{.statut = 200, .type = "text/plain", .corps = d.url};
      },
      [](const std::string&) { return std::vector<std::string>{"93.184.216.34"}; }, [&] { return maintenant; });
  for (int i = 0; i <= 64; ++i) {
    maintenant += 1s;
    l.lire("https://www.exemple.fr/" + std::to_string(i));
  }
  EXPECT_EQ(l.taille_du_cache(), web::CACHE_MAX);
  l.lire("https://www.exemple.fr/1");
  l.lire("https://www.exemple.fr/0");
  EXPECT_EQ(lectures["https://www.exemple.fr/1"], 1);
  EXPECT_EQ(lectures["https://www.exemple.fr/0"], 2);
}

TEST(LecteurWebRefus, avant_tout_echange) {
  int echanges = 0;
  Lecteur l([&](const Demande&) -> Reponse {
    ++echanges;
    return Reponse{.statut = 200};
  });
  kernel::EvenementArret leve;
  leve.lever();
  EXPECT_EQ(raison(l.lire("https://www.exemple.fr/", &leve)), ARRETEE);
  EXPECT_EQ(raison(l.lire("https://www.exemple.fr/?q=" + std::string(1990, 'a'))), "adresse de plus de 2000 caractères");
  for (const std::string url : {"https://user:pass@www.exemple.fr/", "https://www.exemple.fr/?API-KEY=abc"})
    EXPECT_EQ(raison(l.lire(url)), "adresse qui porte un identifiant ou un secret (elle l'emporterait chez un tiers)")
        << url;
  for (const std::string url :
       {"https://127.1/", "https://2130706433/", "https://[::1]/", "https://printer.local/", "https://[::ffff:10.0.0.1]/"})
    EXPECT_TRUE(raison(l.lire(url)).starts_with("adresse interne ou non http(s) refusée : https://")) << url;
  EXPECT_EQ(echanges, 0);
}

TEST(LireParBlocs, coupe_au_maximum_et_teste_l_echeance_entre_les_blocs) {
  const auto t0 = Horloge::now();
  struct Cas {
    std::string nom;
    std::size_t taille, maximum;
    std::chrono::milliseconds pas, delai;  // the clock's step per block, the deadline
    std::optional<std::size_t> lus;        // bytes read, or nothing for the deadline's error
  };
  const std::vector<Cas> cas{
      {"plus court que le maximum", 100'000, web::OCTETS_MAX, 0ms, 1s, 100'000},
      {"coupé au maximum", 5 * 1024 * 1024, web::OCTETS_MAX, 0ms, 1s, web::OCTETS_MAX},
      {"échéance entre deux blocs", 1'000'000, web::OCTETS_MAX, 100ms, 250ms, std::nullopt},
      {"échéance atteinte au dernier bloc seulement", 3 * web::BLOC, web::OCTETS_MAX, 100ms, 300ms, 3 * web::BLOC},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    auto maintenant = t0;
    std::size_t restant = c.taille;
    std::size_t plus_grand_bloc = 0;
    const web::FluxDeCorps flux = [&](std::size_t n) {
      plus_grand_bloc = std::max(plus_grand_bloc, n);
      maintenant += c.pas;
      const std::size_t pris = std::min(n, restant);
      restant -= pris;
      return std::string(pris, 'z');
    };
    try {
      const auto corps = web::lire_par_blocs(flux, c.maximum, t0 + c.delai, [&] { return maintenant; });
      ASSERT_TRUE(c.lus.has_value()) << "aucune échéance";
      EXPECT_EQ(corps.size(), *c.lus);
    } catch (const web::ErreurReseau& e) {
      EXPECT_FALSE(c.lus.has_value());
      EXPECT_STREQ(e.what(), "échéance de lecture dépassée (30 s)");
    }
    EXPECT_LE(plus_grand_bloc, web::BLOC);
  }
}

TEST(ContexteTlsDEssai, le_banc_ajoute_son_autorite_et_sa_carte_aux_racines_embarquees) {
  tests::DossierTemporaire dossier;
  AutoriteDEssai autorite;
  const auto pem = dossier.chemin() / "autorite.pem";
  std::ofstream(pem) << autorite.pem();
  const auto banc = dossier.chemin() / "web.json";
  std::ofstream(banc) << R"({"autorite": ")" << pem.string()
                      << R"(", "correspondances": {"93.184.216.34:443": "127.0.0.1:4431"},)"
                      << R"( "noms": {"www.exemple.fr": ["93.184.216.99", "93.184.216.34"]}})";

  EXPECT_FALSE(web::web_d_essai({}).has_value());
  const auto essai = web::web_d_essai({{"ORVALIN_WEB_D_ESSAI", banc.string()}});
  ASSERT_TRUE(essai.has_value());
  EXPECT_EQ(essai->autorite_pem, pem.string());
  EXPECT_EQ(essai->correspondances, (std::map<std::string, std::string>{{"93.184.216.34:443", "127.0.0.1:4431"}}));

  const auto seules = web::construire_contexte_tls();
  EXPECT_GT(seules.nombre_d_ancres, 100u);
  EXPECT_TRUE(seules.correspondances.empty());
  const auto avec = web::construire_contexte_tls(essai);
  EXPECT_EQ(avec.nombre_d_ancres, seules.nombre_d_ancres + 1);
  EXPECT_EQ(avec.correspondances, essai->correspondances);
  // The bench's names only, sorted; any other name does not resolve (no DNS asked).
  const auto resoudre = web::resolveur_du_contexte(avec);
  EXPECT_EQ(resoudre("www.exemple.fr"), (std::vector<std::string>{"93.184.216.34", "93.184.216.99"}));
  EXPECT_TRUE(resoudre("localhost").empty());
  EXPECT_FALSE(web::resolveur_du_contexte(seules)("localhost").empty());

  // A read through the built context (anchors parsed once and shared).
  SiteWebFactice site{autorite, {"www.exemple.fr"}};
  site.page("/", "text/plain", "par le magasin partagé");
  auto vers_le_site = *essai;
  vers_le_site.correspondances = {{"93.184.216.34:443", "127.0.0.1:" + std::to_string(site.port())}};
  const auto construit = web::construire_contexte_tls(vers_le_site);
  ASSERT_NE(construit.ancres, nullptr);
  const Demande demande{.url = "https://www.exemple.fr/", .adresse = "93.184.216.34"};
  EXPECT_EQ(web::telecharger(demande, construit).corps, "par le magasin partagé");
  vers_le_site.autorite_pem.clear();
  EXPECT_THROW(web::telecharger(demande, web::construire_contexte_tls(vers_le_site)), web::ErreurReseau);

  std::ofstream(pem) << "pas un certificat";
  EXPECT_THROW(web::construire_contexte_tls(essai), std::runtime_error);
}

}  // namespace
}  // namespace orvalin::tools
