// The buyer-platform feeds: Atexo RSS read politely through the read log,
// SafeTender portals read page by page and placed by department, against a
// test platform table, a scripted transport and the HTTPS stand-in.

#include <gtest/gtest.h>

#include <functional>

#include "support/banc_de_veille.hpp"
#include "tenders/adapters/sources_des_plateformes.hpp"

namespace orvalin::tenders::adapters {
namespace {

using namespace std::chrono_literals;
using domain::StatutSource;
using std::chrono::year_month_day;

// The calendar type does no validation of its own: an impossible day would still build a value
// here, so expected dates must be real ones.
constexpr year_month_day jour_des_plateformes(int a, unsigned m, unsigned j) {
  return year_month_day{std::chrono::year(a), std::chrono::month(m), std::chrono::day(j)};
}

// Each row is there for one rule. The first Atexo host is written with capitals, while the tests
// expect a lowercase address; the third covers 38 but is marked dead, so it must stay unread. The
// SafeTender rows give the three kinds of coverage that placement depends on: a single department,
// several departments, and "nationale".
const std::string TABLE = R"({"bannis": ["banni.exemple.fr"], "atexo": [
  {"hote": "Marches.Isere.exemple.fr", "couverture": ["38"], "verification": {"date": "2026-12-01", "statut": "vivant"}},
  {"hote": "marches.rhone.exemple.fr", "couverture": ["69", "38"], "verification": {"date": "2026-12-01", "statut": "vivant"}},
  {"hote": "mort.exemple.fr", "couverture": ["38"], "verification": {"date": "2026-12-01", "statut": "mort"}}],
 "safetender": [
  {"hote": "portail.drome.exemple.fr", "couverture": ["26"], "verification": {"date": "2026-12-01", "statut": "vivant"}},
  {"hote": "portail.aura.exemple.fr", "couverture": ["12", "38", "73", "74"], "verification": {"date": "2026-12-01", "statut": "vivant"}},
  {"hote": "portail.france.exemple.fr", "couverture": "nationale", "verification": {"date": "2026-12-01", "statut": "vivant"}}]})";

// The sources take a function that returns the table by reference, so the parsed result lives in a
// function-local static. It is parsed on first use and outlives every source built in these tests.
const commun::Resultat<TableDesPlateformes>& table_d_essai() {
  static const auto table = TableDesPlateformes::depuis_json(TABLE);
  return table;
}

// Names are stored in lowercase without accents, hyphens or apostrophes, the form a title is
// compared in. "grenoble" sits under both 38 and 73 on purpose, to give a town that matches two
// departments, and "lot" is listed as a commune because tender titles use the same word for a
// numbered lot.
const commun::Resultat<TableDesCommunes>& communes_d_essai() {
  static const auto table = TableDesCommunes::depuis_json(
      R"({"departements": {"38": ["grenoble", "saint martin d heres", "lot"], "73": ["chambery", "grenoble"],
          "74": ["annecy"], "12": ["rodez"]}})");
  return table;
}

// Gives back a copy of the row. A host missing from the table throws with its name, so a typo in a
// test shows up as an exception and not as an empty platform.
Plateforme portail(const std::string& hote) {
  for (const auto& p : table_d_essai().valeur().plateformes())
    if (p.hote == hote) return p;
  throw std::logic_error(hote);
}

// The build date matters beyond parsing: the Atexo source logs it and sends it back as
// If-Modified-Since on a later read. The items are inserted as raw XML, so callers must escape
// their own text.
std::string rss(const std::string& items, const std::string& construit = "Tue, 15 Dec 2026 10:00:00 GMT") {
  return R"(<?xml version="1.0" encoding="UTF-8"?><rss version="2.0" xmlns:atom="http://www.w3.org/2005/Atom"><channel>)"
         R"(<title>Annonces</title><atom:link href="https://x/rss.xml" rel="self"/><lastBuildDate>)" +
         construit + "</lastBuildDate>" + items + "</channel></rss>";
}

// With its defaults an item falls in department 38, carries a painting CPV code and closes on 15
// January 2027, after the test window. A test then changes one argument to make the item fail one
// filter. Nothing is escaped here.
std::string item(const std::string& id, const std::string& titre, const std::string& lieux = "38",
                 const std::string& limite = "Fri, 15 Jan 2027 12:00:00 +0100", const std::string& cpv = "45442100-8") {
  return "<item><title>" + titre + "</title><link>https://x/entreprise/consultation/" + id +
         "?orgAcronyme=a1</link><pubDate>Mon, 14 Dec 2026 09:00:00 +0100</pubDate>"
         "<category domain=\"LieuxExecution\">" + lieux + "</category>"
         "<category domain=\"DateLimite\">" + limite + "</category>"
         "<category domain=\"cpv\">" + cpv + "</category></item>";
}

// An empty department list is accepted as it stands; the perimeter test uses it to ask for no zone
// at all.
Criteres criteres_d_essai(std::vector<std::string> departements = {"38"}) {
  Criteres c;
  c.departements = std::move(departements);
  c.familles = {"peinture"};
  return c;
}

// The request is stored before the reply is computed, so a scripted exception still leaves its
// trace in the list. The returned function keeps a pointer to this object, which must therefore
// stay in place for as long as a source uses the transport.
struct TransportScripteDesPlateformes {
  std::vector<Requete> recues;
  std::function<std::string(const Requete&)> repondre;
  Transport transport() {
    return [this](const Requete& r) {
      recues.push_back(r);
      return repondre(r);
    };
  }
};

// An absent header and an empty one both come back as an empty string, so a comparison with ""
// means that no value was sent. The first header of that name wins.
std::string entete(const Requete& r, std::string_view nom) {
  for (const auto& [n, v] : r.entetes)
    if (n == nom) return v;
  return {};
}

TEST(FluxRssDeVeille, lit_un_flux_et_refuse_ce_qui_n_en_est_pas_un) {
  // The title is escaped twice. XML parsing removes one layer, turning "&amp;amp;" into "&amp;",
  // and the reader leaves the second for later code. The other item has no link and a category
  // without a domain.
  const FluxRss f = lire_rss(rss(item("12345", "Peinture &amp;amp; vitrerie") +
                                 R"(<item><title> Sans lien </title><category> 38 </category></item>)"));
  EXPECT_EQ(f.construit_le, "Tue, 15 Dec 2026 10:00:00 GMT");
  ASSERT_EQ(f.elements.size(), 2u);
  // RSS elements are filed under a name with a leading underscore and categories under their bare
  // domain, so the two kinds of key cannot be confused.
  EXPECT_EQ(f.elements[0].at("_title"), std::vector<std::string>{"Peinture &amp; vitrerie"});
  EXPECT_EQ(f.elements[0].at("_link"), std::vector<std::string>{"https://x/entreprise/consultation/12345?orgAcronyme=a1"});
  EXPECT_EQ(f.elements[0].at("LieuxExecution"), std::vector<std::string>{"38"});
  // A missing link gives one empty string, not a missing key, so at("_link") does not throw.
  EXPECT_EQ(f.elements[1].at("_link"), std::vector<std::string>{""});
  // A category without a domain goes under the empty key, with its text trimmed.
  EXPECT_EQ(f.elements[1].at(""), std::vector<std::string>{"38"});

  // The padding pushes the DOCTYPE past the first 5000 characters: refusal must not depend on the
  // declaration being near the start of the document.
  const std::string remplissage = "<!--" + std::string(5000, ' ') + "-->";
  const struct {
    std::string texte;
    std::string message;
  } cas[] = {
      {"<!DOCTYPE rss [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><rss><channel/></rss>", "DOCTYPE refusé (XXE)"},
      {"<?xml version=\"1.0\"?>" + remplissage + "<!DOCTYPE rss><rss><channel/></rss>", "DOCTYPE refusé (XXE)"},
      {"<html><body>maintenance</body></html>", "racine <html>, pas un flux RSS"},
      {"<rss version=\"2.0\"><item/></rss>", "racine <rss>, pas un flux RSS"},
  };
  // Messages are compared in full because the source quotes them in the detail of its batch, as in
  // "flux changé (DOCTYPE refusé (XXE))".
  for (const auto& c : cas) {
    try {
      lire_rss(c.texte);
      ADD_FAILURE() << c.texte.substr(0, 60);
    } catch (const FluxIllisible& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.texte.substr(0, 60);
    }
  }
  try {
    lire_rss("<rss><channel></rss>");
    ADD_FAILURE();
  } catch (const FluxIllisible& e) {
    // Only the prefix is fixed, so the wording after it is free to vary.
    EXPECT_TRUE(std::string(e.what()).starts_with("XML illisible : ")) << e.what();
  }
}

TEST(FluxRssDeVeille, associe_un_element_atexo) {
  // The address is rebuilt on the host of the feed, whatever host the link names: "autre.fr"
  // becomes "marches.isere.exemple.fr". The number comes from the path or from the id parameter,
  // even when the separators are still written "&amp;", and orgAcronyme is kept if present. A link
  // without a numeric id gives no notice.
  const struct {
    std::string nom;
    Element element;
    std::optional<std::string> id;
    std::string adresse;
  } liens[] = {
      {"chemin", {{"_link", {"https://autre.fr/entreprise/consultation/12345"}}}, "12345",
       "https://marches.isere.exemple.fr/entreprise/consultation/12345"},
      {"clés", {{"_link", {"https://x/index.php?page=Entreprise.EntrepriseDetailsConsultation&amp;id=678&amp;orgAcronyme=g7h"}}},
       "678", "https://marches.isere.exemple.fr/entreprise/consultation/678?orgAcronyme=g7h"},
      {"sans id", {{"_link", {"https://x/entreprise/consultation/abc"}}}, std::nullopt, ""},
  };
  for (const auto& l : liens) {
    const auto a = avis_atexo(l.element, "marches.isere.exemple.fr");
    ASSERT_EQ(a.has_value(), l.id.has_value()) << l.nom;
    // The row without an id expects no notice, so there is nothing left to compare.
    if (!a) continue;
    EXPECT_EQ(a->id, "atexo:marches.isere.exemple.fr:" + *l.id);
    EXPECT_EQ(a->url_avis, l.adresse);
    EXPECT_EQ(a->url_dossier, l.adresse);
  }

  // One element gathers the awkward values: a title too vague to serve, doubled spaces, a blank
  // lot, a lot that repeats the object, a place code outside the two-digit form and CPV codes in
  // several spellings.
  Element e{{"_link", {"https://x/entreprise/consultation/1"}},
            {"_title", {"Travaux"}},
            {"Objet", {"Réfection des peintures du groupe scolaire"}},
            {"Lot", {"Lot 1 peinture", "Réfection des peintures du groupe scolaire", " "}},
            {"Organisme_nom", {"Ville  de Vienne"}},
            {"LieuxExecution", {"975, 7"}},
            {"Organisme_code_postal", {"38200"}},
            {"cpv", {"45442100-8, 4544", "45.44.21.10"}},
            {"_pubDate", {"Tue, 15 Dec 2026 23:30:00 -0500"}},
            {"DateLimite", {"15 Jan 2027 12:00 +0100"}},
            {"Category", {"Travaux"}}};
  const auto a = avis_atexo(e, "h");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->objet, "Réfection des peintures du groupe scolaire") << "un titre court cède à l'objet";
  EXPECT_EQ(a->acheteur, "Ville de Vienne");
  // "975, 7" loses 975 and pads 7 to "07". The postal code 38200 adds nothing, since places of
  // execution were given.
  EXPECT_EQ(a->departements, std::vector<std::string>{"07"});
  EXPECT_EQ(a->cpv, (std::vector<std::string>{"45442100", "45442110"}));
  // 23:30 at -0500 is already 04:30 on 16 December in UTC, so converting the time would move the
  // publication day.
  EXPECT_EQ(a->publie, jour_des_plateformes(2026, 12, 15)) << "la date écrite, dans son propre décalage";
  EXPECT_EQ(a->echeance, jour_des_plateformes(2027, 1, 15));
  EXPECT_EQ(a->type_marche, "Travaux");
  // Of the three lots, one repeats the object and one is blank; the remaining one makes up the
  // text.
  EXPECT_EQ(a->texte, "Lot 1 peinture");

  // A place field that is present but yields no department stays empty. Falling back here would
  // put an overseas tender in the buyer's own department, 38.
  e["LieuxExecution"] = {"975"};
  EXPECT_TRUE(avis_atexo(e, "h")->departements.empty()) << "pas de repli sur le code postal";
  // With the field gone altogether, the postal code is used: 38200 gives 38.
  e.erase("LieuxExecution");
  EXPECT_EQ(avis_atexo(e, "h")->departements, std::vector<std::string>{"38"});
  // Spaces are removed and the lost leading zero restored, so "1 000" reads as 01000 and gives 01,
  // not 10.
  e["Organisme_code_postal"] = {"1 000"};
  EXPECT_EQ(avis_atexo(e, "h")->departements, std::vector<std::string>{"01"});
}

TEST(FluxRssDeVeille, lit_les_dates_rfc822_telles_qu_ecrites) {
  // The first two rows would each change day in UTC, one forward to the 16th and one back to the
  // 15th. The next ones allow a two-digit year, and a month written first with no time. A day that
  // does not exist, an ISO date and an empty text give no date and do not throw.
  const struct {
    std::string texte;
    std::optional<year_month_day> attendu;
  } cas[] = {
      {"Tue, 15 Dec 2026 23:30:00 -0500", jour_des_plateformes(2026, 12, 15)},
      {"Wed, 16 Dec 2026 00:30:00 +0200", jour_des_plateformes(2026, 12, 16)},
      {"1 Jan 27 10:00 GMT", jour_des_plateformes(2027, 1, 1)},
      {"Dec 3 2026", jour_des_plateformes(2026, 12, 3)},
      {"31 Feb 2026 10:00:00 +0000", std::nullopt},
      {"2026-12-15", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cas) EXPECT_EQ(date_rfc822(c.texte), c.attendu) << c.texte;
}

// Member order matters: the source is built last, from the transport, the log and the clock
// declared above it. Both the transport and the clock keep pointers into this object, so it must
// not be copied or moved. Changing the time between two calls is enough to age the log.
struct Atexo {
  TransportScripteDesPlateformes t;
  std::shared_ptr<CarnetEnMemoire> carnet = std::make_shared<CarnetEnMemoire>();
  Instant maintenant = Instant(std::chrono::sys_days(jour_des_plateformes(2026, 12, 16)));
  SourceAtexo source{t.transport(), carnet, [this] { return maintenant; }, table_d_essai};
  Lot interroger(const Criteres& c = criteres_d_essai()) {
    // Requests are forgotten before each call, so counts and indexes in the tests concern the
    // latest call alone.
    t.recues.clear();
    return source.interroger(c, jour_des_plateformes(2026, 12, 1), jour_des_plateformes(2026, 12, 16));
  }
};

TEST(SourceAtexoDeVeille, lit_chaque_hote_une_fois_l_heure_et_retient_zone_et_metier) {
  Atexo a;
  // Of the four items served by the Isère host, the first passes. The second has a gardening title
  // and CPV code, the third is in 69 while 38 is asked for, and the fourth closed on 15 December,
  // the day before the clock and the end of the window.
  a.t.repondre = [](const Requete& r) -> std::string {
    if (r.url == "https://marches.rhone.exemple.fr/rss.xml") throw ErreurHttp(500, "panne");
    return rss(item("1", "Travaux de peinture des écoles", "38") + item("2", "Entretien des espaces verts", "38", "Fri, 15 Jan 2027 12:00:00 +0100", "77310000") +
               item("3", "Peinture de la mairie", "69") + item("4", "Peinture du gymnase", "38", "Tue, 15 Dec 2026 12:00 +0100"));
  };
  Lot lot = a.interroger();
  ASSERT_EQ(a.t.recues.size(), 2u) << "les deux hôtes vivants de la zone, pas le mort";
  EXPECT_EQ(a.t.recues[0].url, "https://marches.isere.exemple.fr/rss.xml");
  EXPECT_EQ(entete(a.t.recues[0], "Accept"), ACCEPT_RSS);
  EXPECT_EQ(entete(a.t.recues[0], "If-Modified-Since"), "");
  // One failing host does not spoil the batch: the other gave a notice, so the status stays ok and
  // the failure is told in the detail.
  EXPECT_EQ(lot.statut, StatutSource::ok);
  EXPECT_EQ(lot.detail, "marches.rhone.exemple.fr : HTTP 500");
  // Items are counted before filtering, hence four read for one kept; the request that failed
  // counts among the two.
  EXPECT_EQ(lot.lus, 4);
  EXPECT_EQ(lot.requetes, 2);
  ASSERT_EQ(lot.avis.size(), 1u);
  EXPECT_EQ(lot.avis[0].id, "atexo:marches.isere.exemple.fr:1");

  // 59 minutes later, same criteria: the host read is skipped, the failed one tried again.
  a.maintenant += 59min;
  // A failed read is not logged as done, so the Rhône host has no hour to wait, while the Isère
  // host is still within its own.
  lot = a.interroger();
  ASSERT_EQ(a.t.recues.size(), 1u);
  EXPECT_EQ(a.t.recues[0].url, "https://marches.rhone.exemple.fr/rss.xml");
  // The single request failed, yet the status is vide and not echec, the other host simply not
  // being due.
  EXPECT_EQ(lot.statut, StatutSource::vide);
  EXPECT_EQ(lot.detail, "marches.rhone.exemple.fr : HTTP 500 ; 1 flux lu(s) il y a moins d'une heure");

  // Changed criteria read everything again, without If-Modified-Since.
  lot = a.interroger(criteres_d_essai({"38", "69"}));
  ASSERT_EQ(a.t.recues.size(), 2u);
  // A conditional request could bring a 304 and hide items that the former criteria had filtered
  // out. Reading in full lets the painting job in 69 appear beside the one in 38.
  EXPECT_EQ(entete(a.t.recues[0], "If-Modified-Since"), "");
  EXPECT_EQ(lot.avis.size(), 2u);

  // An hour later the feed answers 304: logged again with its previous build date.
  a.maintenant += 61min;
  // The transport reports 304 as an exception like any other HTTP status, so the source has to
  // tell it apart from a failure.
  a.t.repondre = [](const Requete&) -> std::string { throw ErreurHttp(304, ""); };
  lot = a.interroger(criteres_d_essai({"38", "69"}));
  // The build date is sent back exactly as the feed wrote it, with no reformatting.
  EXPECT_EQ(entete(a.t.recues[0], "If-Modified-Since"), "Tue, 15 Dec 2026 10:00:00 GMT");
  EXPECT_EQ(lot.statut, StatutSource::vide);
  EXPECT_EQ(lot.detail, "2 flux inchangé(s) depuis la dernière lecture")
      << "un hôte sans lecture notée qui répond 304 compte aussi inchangé";
}

TEST(SourceAtexoDeVeille, echec_derive_et_perimetre) {
  // When all the hosts fail the status is echec, with the failures joined in table order. A feed
  // that answers with something other than RSS gives derive instead, even though the other host
  // returned a valid empty feed. For a network error the detail shows the second argument of the
  // exception, not the first.
  const struct {
    std::string nom;
    std::function<std::string(const Requete&)> repondre;
    StatutSource statut;
    std::string detail;
  } cas[] = {
      {"deux pannes",
       [](const Requete& r) -> std::string {
         if (r.url.find("isere") != std::string::npos) throw ErreurReseau("délai", "délai dépassé");
         throw ErreurHttp(500, "");
       },
       StatutSource::echec, "marches.isere.exemple.fr : délai dépassé ; marches.rhone.exemple.fr : HTTP 500"},
      {"doctype",
       [](const Requete& r) -> std::string {
         if (r.url.find("isere") != std::string::npos) return "<!DOCTYPE html><html></html>";
         return rss("");
       },
       StatutSource::derive, "marches.isere.exemple.fr : flux changé (DOCTYPE refusé (XXE))"},
  };
  for (const auto& c : cas) {
    // A new fixture for each case starts with an empty log, so no host is skipped because of the
    // case before.
    Atexo a;
    a.t.repondre = c.repondre;
    const Lot lot = a.interroger(criteres_d_essai({"38", "69"}));
    EXPECT_EQ(lot.statut, c.statut) << c.nom;
    EXPECT_EQ(lot.detail, c.detail) << c.nom;
  }
  Atexo a;
  Criteres sans_famille = criteres_d_essai();
  sans_famille.familles = {"inconnue"};
  // Three ways to be out of scope: a department no Atexo host covers, no department at all, and an
  // unknown trade family. The last is refused even though 38 has live hosts.
  for (const auto& c : {criteres_d_essai({"26"}), criteres_d_essai({}), sans_famille}) {
    const Lot lot = a.interroger(c);
    EXPECT_EQ(lot.statut, StatutSource::hors_perimetre);
    EXPECT_EQ(lot.detail, "aucune plateforme Atexo pour la zone");
  }
  EXPECT_TRUE(a.t.recues.empty());
}

TEST(SourceAtexoDeVeille, une_table_illisible_desactive_les_sources_des_plateformes) {
  // Being static, the broken result can be returned by reference from lambdas that capture
  // nothing.
  static const auto illisible = TableDesPlateformes::depuis_json("{pas du json");
  ASSERT_FALSE(illisible.ok());
  TransportScripteDesPlateformes t;
  // No log, no clock and no scripted reply are supplied, because the source must stop at the table
  // before needing them. A request sent by mistake would still be recorded before the empty reply
  // function threw.
  SourceAtexo atexo(t.transport(), nullptr, {}, []() -> const commun::Resultat<TableDesPlateformes>& { return illisible; });
  SourceSafetender safetender(t.transport(), []() -> const commun::Resultat<TableDesPlateformes>& { return illisible; },
                              communes_d_essai);
  // The list type is spelled out because two pointers to different classes would not deduce to
  // their common base.
  for (SourceAvis* s : std::initializer_list<SourceAvis*>{&atexo, &safetender}) {
    const Lot lot =
        s->interroger(criteres_d_essai(), jour_des_plateformes(2026, 12, 1), jour_des_plateformes(2026, 12, 16));
    EXPECT_EQ(lot.statut, StatutSource::echec);
    EXPECT_TRUE(lot.detail.starts_with("source désactivée : table des plateformes illisible")) << lot.detail;
  }
  EXPECT_TRUE(t.recues.empty());
}

TEST(SourceAtexoDeVeille, une_redirection_hors_des_hotes_permis_arrete_la_source_sur_le_banc) {
  // This test goes through the real HTTP transport, since the check on redirections belongs there
  // and a scripted transport would bypass it.
  soutien::BancDeVeille banc({"marches.isere.exemple.fr", "marches.rhone.exemple.fr"});
  banc.site().rediriger("/rss.xml", "https://ailleurs.exemple.org/rss.xml");
  ReglagesHttp r;
  const auto& hotes = table_d_essai().valeur().hotes();
  // The permitted hosts come from the platform table itself, and the redirection target is not
  // among them.
  r.permis = Permissions{{hotes.begin(), hotes.end()}, {}};
  r.essai = VeilleDEssai{banc.autorite_pem(), banc.correspondances(), {}};
  SourceAtexo source(TransportHttp(r), nullptr, {}, table_d_essai);
  // Unlike an HTTP error, which is noted against one host while the reading goes on, a forbidden
  // host ends the whole call with an exception.
  EXPECT_THROW(
      source.interroger(criteres_d_essai(), jour_des_plateformes(2026, 12, 1), jour_des_plateformes(2026, 12, 16)),
      HoteNonPermis);
}

TEST(CarnetDeVeille, garde_les_lectures_dans_un_reglage_et_ignore_les_entrees_abimees) {
  std::optional<std::string> reglage;
  // Both functions share the one optional string, which stands for the stored setting. The test
  // can thus damage the text directly and read it again through the same log.
  CarnetDuMagasin carnet([&] { return reglage; }, [&](const std::string& t) { reglage = t; });
  EXPECT_EQ(carnet.lecture("h"), std::nullopt);
  const Instant quand = *instant_iso("2026-12-16T09:30:00+00:00");
  carnet.noter("h", Lecture{quand, "Tue, 15 Dec 2026 10:00:00 GMT", "abc"});
  EXPECT_EQ(carnet.lecture("h"), (Lecture{quand, "Tue, 15 Dec 2026 10:00:00 GMT", "abc"}));
  auto objet = commun::lire_json(*reglage).valeur();
  // Times are written in UTC with milliseconds, whatever the precision they were given in.
  EXPECT_EQ(objet.at("h").at("lu_le"), "2026-12-16T09:30:00.000+00:00");
  // Three damaged entries: one lacks "modifie", one has an unreadable time, one is not an object.
  // Each reads as never logged, which costs a new read of the host and does not stop the watch.
  objet["sans_cle"] = {{"criteres", "abc"}, {"lu_le", "2026-12-16T09:30:00+00:00"}};
  objet["heure_illisible"] = {{"criteres", "abc"}, {"lu_le", "hier"}, {"modifie", ""}};
  objet["pas_objet"] = 3;
  reglage = objet.dump();
  for (const char* h : {"sans_cle", "heure_illisible", "pas_objet"}) EXPECT_EQ(carnet.lecture(h), std::nullopt) << h;
  reglage = "pas du json";
  EXPECT_EQ(carnet.lecture("h"), std::nullopt);

  // Instants are compared, not spellings: 10:30 at +01:00 equals 09:30 UTC. Seconds may be left
  // out and Z is accepted.
  EXPECT_EQ(instant_iso("2026-12-16T10:30:00+01:00"), quand);
  EXPECT_EQ(instant_iso("2026-12-16T09:30Z"), quand);
  Criteres c;
  // Given out of order on purpose: the fingerprint sorts the list first, so the same choice in
  // another order does not look like changed criteria and trigger a full read. The spaces after
  // the commas belong to the hashed text.
  c.departements = {"69", "38"};
  c.familles = {"peinture"};
  // sha256 of [["38", "69"], ["peinture"]]
  EXPECT_EQ(empreinte(c), commun::sha256_hex(R"([["38", "69"], ["peinture"]])").substr(0, 12));
}

TEST(SafetenderDeVeille, lit_une_page_et_nomme_ce_qui_a_change) {
  // The status message is accepted with spaces around it, and the announced size need not match
  // the rows on the page: here it says 2 for one row.
  const PageSafetender p = lire_safetender(
      R"({"status": {"message": " OK "}, "size": 2, "tenders": [{"tenderId": "1", "object": "a", "organismName": "b",
          "deadline": 1, "state": "PUBLISHED"}]})");
  EXPECT_EQ(p.consultations.size(), 1u);
  EXPECT_EQ(p.total, 2);
  // A boolean is not taken for a number, so the total is unknown, not 1. The status block may also
  // be missing.
  EXPECT_EQ(lire_safetender(R"({"size": true, "tenders": []})").total, std::nullopt);
  // Each shape of reply has its own message, since that text is what the batch detail shows.
  // Missing fields are listed together, so one failure names them all.
  const struct {
    std::string texte;
    std::string message;
  } cas[] = {
      {"<html>", "réponse non JSON"},
      {"[]", "racine non objet"},
      {R"({"status": {"message": "error"}, "tenders": []})", "le portail signale une erreur (error)"},
      {R"({"tenders": {}})", "liste « tenders » absente"},
      {R"({"tenders": [3]})", "consultation non objet"},
      {R"({"tenders": [{"tenderId": "1", "object": "a", "state": "x"}]})", "champ(s) absent(s) : organismName, deadline"},
  };
  for (const auto& c : cas) {
    try {
      lire_safetender(c.texte);
      ADD_FAILURE() << c.texte;
    } catch (const SourceChangee& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(SafetenderDeVeille, l_echeance_est_le_jour_a_paris) {
  // The hour offset decides the day. 22:30 UTC in July is 00:30 in Paris, hence the 15th, whereas
  // 20:30 UTC is 22:30 and stays on the 14th. The last two values, one far beyond any integer and
  // one some 31,700 years before 1970, give no date.
  const struct {
    double ms;
    std::optional<year_month_day> attendu;
  } cas[] = {
      {1767222000000.0, jour_des_plateformes(2026, 1, 1)},   // 2025-12-31 23:00 UTC, heure d'hiver
      {1784068200000.0, jour_des_plateformes(2026, 7, 15)},  // 2026-07-14 22:30 UTC, heure d'été : pas le 14
      {1784061000000.0, jour_des_plateformes(2026, 7, 14)},  // 2026-07-14 20:30 UTC
      {1e300, std::nullopt},
      {-1e15, std::nullopt},
  };
  for (const auto& c : cas) EXPECT_EQ(jour_a_paris(c.ms), c.attendu) << c.ms;
}

TEST(SafetenderDeVeille, place_les_consultations_sans_lire_un_numero_comme_departement) {
  const auto& communes = communes_d_essai().valeur();
  const Plateforme aura = portail("portail.aura.exemple.fr");
  // "Lot 12" must not mean department 12, nor the commune "lot", although the portal covers both
  // 12 and 38. A five-digit 73000 does give 73, and "Haute-Savoie" gives 74 without also matching
  // Savoie. Grenoble returns both of its departments, and accents, hyphens and the apostrophe in
  // "Saint-Martin-d'Hères" do not prevent the match.
  const struct {
    std::string titre;
    std::string acheteur;
    std::vector<std::string> attendu;
  } cas[] = {
      {"Lot 12 - Réfection de toiture", "Mairie", {}},
      {"Réfection de toiture 73000", "Mairie", {"73"}},
      {"Travaux en Haute-Savoie", "Mairie", {"74"}},
      {"Peinture_ecole", "Ville de Grenoble", {"38", "73"}},
      {"Peinture lot 3", "Commune de Saint-Martin-d'Hères", {"38"}},
      {"Peinture des lots", "Mairie", {}},
  };
  for (const auto& c : cas)
    EXPECT_EQ(lieu_safetender(c.titre, c.acheteur, aura, communes), c.attendu) << c.titre;
  // A portal that covers a single department settles the place by itself, whatever the title says.
  EXPECT_EQ(lieu_safetender("Lot 12", "", portail("portail.drome.exemple.fr"), communes), std::vector<std::string>{"26"});
  // A national portal places nothing, even with a town and a postal code in the title.
  EXPECT_TRUE(lieu_safetender("Peinture à Grenoble 38000", "", portail("portail.france.exemple.fr"), communes).empty());

  // The id is trimmed before it enters the address, the state is accepted in lowercase, and Rodez
  // in the buyer's name gives 12.
  const auto a = avis_safetender(
      JsonLu::parse(R"({"tenderId": " T-9 ", "object": "Peinture  du gymnase", "organismName": "Mairie de Rodez",
                        "deadline": 1767222000000, "state": "published", "tenderType": "WORKS", "reference": "2026-09"})"),
      aura, communes);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->id, "safetender:portail.aura.exemple.fr:T-9");
  EXPECT_EQ(a->url_avis, "https://portail.aura.exemple.fr/#/tender/T-9");
  EXPECT_EQ(a->departements, std::vector<std::string>{"12"});
  EXPECT_EQ(a->echeance, jour_des_plateformes(2026, 1, 1));
  EXPECT_EQ(a->type_marche, "Travaux");
  EXPECT_EQ(a->texte, "Référence : 2026-09");
  // Without an id, without an object once trimmed, or in a state other than published, a row gives
  // no notice.
  for (const char* mauvais : {R"({"tenderId": "", "object": "x", "state": "PUBLISHED"})",
                              R"({"tenderId": "1", "object": " ", "state": "PUBLISHED"})",
                              R"({"tenderId": "1", "object": "x", "state": "CLOSED"})"})
    EXPECT_FALSE(avis_safetender(JsonLu::parse(mauvais), aura, communes)) << mauvais;
  // An unusable deadline does not cost the notice: it is kept with no closing date.
  const auto b = avis_safetender(
      JsonLu::parse(R"({"tenderId": "1", "object": "x", "state": "PUBLISHED", "deadline": true})"), aura, communes);
  EXPECT_EQ(b->echeance, std::nullopt);
}

TEST(SafetenderDeVeille, lit_les_portails_page_par_page_et_ecarte_un_portail_en_panne) {
  TransportScripteDesPlateformes t;
  // The regional portal announces 150 rows and serves 100, then 50, depending on "first". On each
  // page row 0 is a painting job in Grenoble, row 1 closed in January 2026, and the rest are
  // office supplies. The national portal answers with an error message in valid JSON.
  t.repondre = [](const Requete& r) -> std::string {
    if (r.url.find("france") != std::string::npos) return R"({"status": {"message": "error"}, "tenders": []})";
    std::string premier;
    for (const auto& [n, v] : r.params)
      if (n == "first") premier = v;
    JsonLu page{{"size", 150}, {"tenders", JsonLu::array()}};
    const int n = premier == "0" ? 100 : 50;
    for (int i = 0; i < n; ++i)
      page["tenders"].push_back({{"tenderId", premier + "-" + std::to_string(i)},
                                 {"object", i == 0 ? "Peinture de l'école de Grenoble" : "Fournitures de bureau"},
                                 {"organismName", "Mairie"},
                                 {"deadline", i == 1 ? 1767222000000 : 1799999999000},
                                 {"state", "PUBLISHED"}});
    return page.dump();
  };
  SourceSafetender source(t.transport(), table_d_essai, communes_d_essai);
  const Lot lot = source.interroger(criteres_d_essai({"38", "73"}), jour_des_plateformes(2026, 12, 1),
                                    jour_des_plateformes(2026, 12, 16));
  ASSERT_EQ(t.recues.size(), 3u) << "deux pages du portail régional, une du national";
  EXPECT_EQ(t.recues[0].url, "https://portail.aura.exemple.fr/tenderlink-rest/tenderlink/supplier_tender/search/");
  // The second page starts at row 100, the number already read. The Drôme portal is not asked, as
  // 26 is outside the criteria.
  EXPECT_EQ(t.recues[1].params, (Paires{{"first", "100"}, {"limit", "100"}}));
  EXPECT_TRUE(t.recues[0].entetes.empty());
  // Two notices were found, yet the status is derive: a portal whose replies have changed must
  // remain visible even when another one works.
  EXPECT_EQ(lot.statut, StatutSource::derive);
  EXPECT_EQ(lot.detail, "portail.france.exemple.fr : source changée (le portail signale une erreur (error))");
  EXPECT_EQ(lot.lus, 150);
  EXPECT_EQ(lot.requetes, 3);
  ASSERT_EQ(lot.avis.size(), 2u) << "les deux « Peinture … Grenoble », placées en 38 et 73";
  EXPECT_EQ(lot.avis[0].departements, (std::vector<std::string>{"38", "73"}));
}

TEST(SafetenderDeVeille, un_identifiant_trop_long_est_ecarte_et_nomme) {
  TransportScripteDesPlateformes t;
  // The same two rows go to whichever portal asks. The 200-character id exceeds the limit of 128,
  // and the short one shows that dropping a row leaves its neighbours in place.
  t.repondre = [](const Requete&) {
    JsonLu page{{"tenders", JsonLu::array()}};
    for (const std::string& id : {std::string(200, '9'), std::string("court")})
      page["tenders"].push_back({{"tenderId", id},
                                 {"object", "Peinture de l'école de Grenoble"},
                                 {"organismName", "Mairie"},
                                 {"deadline", 1799999999000},
                                 {"state", "PUBLISHED"}});
    return page.dump();
  };
  SourceSafetender source(t.transport(), table_d_essai, communes_d_essai);
  const Lot lot = source.interroger(criteres_d_essai({"38"}), jour_des_plateformes(2026, 12, 1),
                                    jour_des_plateformes(2026, 12, 16));
  ASSERT_EQ(lot.avis.size(), 1u) << "le portail national ne place rien";
  EXPECT_EQ(lot.avis[0].id, "safetender:portail.aura.exemple.fr:court");
  EXPECT_EQ(lot.statut, StatutSource::derive);
  // Only the start is compared, because the message goes on with part of the long id.
  EXPECT_TRUE(lot.detail.starts_with("safetender : identifiant de plus de 128 caractères écarté (safetender:portail.aura"))
      << lot.detail;
}

}  // namespace
}  // namespace orvalin::tenders::adapters
