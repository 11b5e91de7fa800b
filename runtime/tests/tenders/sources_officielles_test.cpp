// The official sources: BOAMP, TED and APProch pages in their recorded shapes,
// answered by a scripted transport (and by the HTTPS stand-in for TED's
// refused CPV codes), mapped into notices.

#include <gtest/gtest.h>

#include <functional>

#include "support/banc_de_veille.hpp"
#include "tenders/adapters/sources_officielles.hpp"

namespace orvalin::tenders::adapters {
namespace {

using namespace std::chrono_literals;
using std::chrono::year_month_day;
using domain::StatutSource;

// Builds the date without checking it, since year_month_day can hold an impossible day; callers
// must pass real dates or the comparisons below mean nothing.
constexpr year_month_day jour_officiel(int a, unsigned m, unsigned j) {
  return year_month_day{std::chrono::year(a), std::chrono::month(m), std::chrono::day(j)};
}

JsonLu json(std::string_view texte) { return JsonLu::parse(texte); }

// A transport that keeps the requests and answers with `repondre`.
struct TransportScripteOfficiel {
  // Requests in the order they were sent. Each is stored before `repondre` runs, so one whose
  // answer throws is still counted, which the TED error test relies on.
  std::vector<Requete> recues;
  std::function<std::string(const Requete&)> repondre;
  // The returned function captures `this`: the object must stay in place and outlive the source
  // built on it, hence `t` declared before `source` in each test.
  Transport transport() {
    return [this](const Requete& r) {
      recues.push_back(r);
      return repondre(r);
    };
  }
};

// Returns the first parameter of that name, or an empty string when there is none, so a missing
// parameter and an empty one look the same to the caller.
std::string valeur(const Requete& r, std::string_view nom) {
  for (const auto& [n, v] : r.params)
    if (n == nom) return v;
  return {};
}

// A record with all the fields the mapping requires, the null ones included: tests erase a key to
// make it absent. The values are untidy on purpose (twice-escaped ampersand, repeated and blank
// departments, stray spaces). `idweb` is spliced in without escaping, so it must hold no quote or
// backslash.
JsonLu enregistrement_boamp(std::string idweb) {
  return json(R"({"idweb": ")" + idweb + R"(", "objet": "Travaux de peinture &amp;amp; ravalement",
    "code_departement": ["7", " 2a ", "7", ""], "dateparution": "2026-12-01", "datelimitereponse": "2027-01-15T12:00:00",
    "nature": "APPEL_OFFRE", "etat": "INITIAL", "annonce_lie": null, "contractfolderid": "",
    "nomacheteur": "Commune  de\nPrivas", "donnees": null, "url_avis": null, "type_marche": ["TRAVAUX"]})");
}

// Compares the whole structure for each case, so a field filled by mistake fails as surely as a
// missing one.
TEST(SourceBoampDeVeille, lit_les_donnees_eforms_et_nationales) {
  const struct {
    std::string nom;
    // Raw JSON text, handed over as a JSON string and not as a parsed object, because the record
    // carries its data that way. In the eForms case the code listed as "nuts" is left out, "n/a"
    // is skipped, the amount is 250000.5 and not a sum, and the description shared by project and
    // lot appears once.
    std::string donnees;
    // What the text must yield, with unset members meaning nothing was found. In the national case
    // 45442100-8 loses its check digit and the four-digit 4544 is dropped, the ftp address gives
    // way to the https profile, the place loses its code and second line, and the lots add up:
    // 1000 + 500 = 1500. A lot worth 0 gives no amount at all.
    DonneesBoamp attendu;
  } cas[] = {
      {"eForms",
       R"({"ContractNotice": {"cbc:ContractFolderID": "c0ffee-1", "cac:ProcurementProject": {
            "cbc:Description": {"@languageID": "FRA", "#text": "Ravalement des façades"},
            "cac:MainCommodityClassification": {"cbc:ItemClassificationCode": {"@listName": "cpv", "#text": "45442100"}},
            "cac:AdditionalCommodityClassification": [{"cbc:ItemClassificationCode": {"#text": "45000000", "@listName": "cpv"}},
                                                       {"cbc:ItemClassificationCode": {"@listName": "nuts", "#text": "12345678"}}],
            "cac:RealizedLocation": {"cac:Address": {"cbc:CityName": "Privas"}},
            "cbc:EstimatedOverallContractAmount": [{"#text": "120000"}, {"#text": "250000.5"}, {"#text": "n/a"}]},
          "cac:TenderingTerms": {"cac:CallForTendersDocumentReference": {"cac:Attachment": {"cac:ExternalReference":
            {"cbc:URI": "https://marches.exemple.fr/consultation/7"}}}},
          "cac:ProcurementProjectLot": [{"cac:ProcurementProject": {"cbc:Description": {"#text": "Ravalement des façades"}}}]}})",
       {{"45442100", "45000000"}, "Privas", "https://marches.exemple.fr/consultation/7", 250000.5, "c0ffee-1",
        "Ravalement des façades"}},
      {"formulaire national",
       R"({"FNSimple": {"initial": {"natureMarche": {"classPrincipale": "45442100-8", "classSupplementaire": "4544"},
            "lieuExecution": "\n  FRJ23 - Haute-Garonne\n31000 Toulouse", "urlDocConsul": "ftp://ancien",
            "communication": {"urlProfilAch": "https://profil.exemple.fr", "url": "mailto:x"},
            "lots": [{"estimationValeur": {"valeur": "1000"}}, {"estimationValeur": {"valeur": 500}}],
            "objet": "Peinture", "objetComplet": "Peinture des écoles"}}})",
       {{"45442100"}, "Haute-Garonne", "https://profil.exemple.fr", 1500, std::nullopt, "Peinture\nPeinture des écoles"}},
      {"lots à zéro", R"({"lots": [{"estimationValeur": {"valeur": "0"}}]})", {}},
      {"texte invalide", "{pas du json", {}},
      // Where the two JSON readers differ: what simdjson refuses and the JSON
      // library reads is still read, a decimal keeps its text as written, and
      // nothing may follow the value.
      {"entier au-delà de 64 bits",
       R"({"lieuExecution": "Privas", "n": 123456789012345678901234567890})", {.lieu = "Privas"}},
      {"décimaux tels qu'écrits", R"({"objet": 2.50, "lots": [{"estimationValeur": {"valeur": 1e3}}]})",
       {.montant = 1000, .texte = "2.50"}},
      {"suite après la valeur", R"({"objet": "Peinture"} {"objet": "x"})", {}},
  };
  for (const auto& c : cas) EXPECT_EQ(lire_donnees_boamp(JsonLu(c.donnees)), c.attendu) << c.nom;
  // A value that is not a string yields empty data instead of throwing.
  EXPECT_EQ(lire_donnees_boamp(JsonLu(12)), DonneesBoamp{});
}

TEST(SourceBoampDeVeille, associe_un_enregistrement_et_nomme_les_champs_absents) {
  JsonLu r = enregistrement_boamp("26-1234");
  // The record's own contractfolderid is an empty string, so the procedure expected below can only
  // come from this embedded text, here with its key at the top level.
  r["donnees"] = R"({"lieuExecution": "Privas", "cbc:ContractFolderID": "proc-9"})";
  // The linked notice may come as a list; the blank first entry is passed over and 26-1000 kept.
  r["annonce_lie"] = JsonLu::parse(R"(["", "26-1000"])");
  // `nature` still says APPEL_OFFRE, so it is `etat` that marks the notice as a correction; its
  // correction date is then the publication date.
  r["etat"] = "RECTIFICATIF";
  const Avis a = avis_boamp(r);
  EXPECT_EQ(a.id, "boamp:26-1234");
  // The source text is escaped twice, so a single decoding pass would leave an entity in the
  // title.
  EXPECT_EQ(a.objet, "Travaux de peinture & ravalement");
  EXPECT_EQ(a.acheteur, "Commune de Privas");
  // "7" is padded to "07", " 2a " is trimmed and put in capitals, and the second "7" and the blank
  // entry vanish.
  EXPECT_EQ(a.departements, (std::vector<std::string>{"07", "2A"}));
  EXPECT_EQ(a.publie, jour_officiel(2026, 12, 1));
  // The time of day in datelimitereponse is dropped.
  EXPECT_EQ(a.echeance, jour_officiel(2027, 1, 15));
  EXPECT_EQ(a.lieu, "Privas");
  EXPECT_EQ(a.procedure, "proc-9");
  EXPECT_EQ(a.lie, "26-1000");
  EXPECT_TRUE(a.rectificatif);
  EXPECT_EQ(a.rectifie_le, jour_officiel(2026, 12, 1));
  EXPECT_EQ(a.type_marche, "TRAVAUX");
  // A null url_avis counts as present: it gives an empty string, whereas erasing the key, as done
  // further down, throws.
  EXPECT_EQ(a.url_avis, "");

  // The same record is altered again; `a` is already built and checked. A plain string where a
  // list is expected is ignored, not treated as a list of one.
  r["code_departement"] = "07";
  r["type_marche"] = "TRAVAUX";
  r["dateparution"] = "2026-02-30";
  const Avis b = avis_boamp(r);
  EXPECT_TRUE(b.departements.empty()) << "un code_departement qui n'est pas une liste ne donne rien";
  EXPECT_EQ(b.type_marche, "");
  EXPECT_EQ(b.publie, std::nullopt) << "une date impossible n'est pas lue";

  // Two keys are removed at once to check that the error names both in one message, not just the
  // first one met.
  r.erase("etat");
  r.erase("url_avis");
  try {
    avis_boamp(r);
    // Reached only if nothing was thrown; without it the test would pass silently when the check
    // on fields disappears.
    ADD_FAILURE();
  } catch (const domain::Derive& e) {
    EXPECT_EQ(std::string(e.what()), "BOAMP : champ(s) absent(s) : etat, url_avis");
  }
}

// Checks both series through one scripted transport: the calls stop at their total, the
// corrections at the offset ceiling.
TEST(SourceBoampDeVeille, pagine_les_deux_series_et_s_arrete_au_plafond) {
  TransportScripteOfficiel t;
  t.repondre = [](const Requete& r) {
    const int offset = std::stoi(valeur(r, "offset"));
    // The two series differ by the nature named in the filter, which is how the script tells them
    // apart.
    const bool appels = valeur(r, "where").find("APPEL_OFFRE") != std::string::npos;
    // 250 calls need offsets 0, 100 and 200. The 20000 corrections would need 200 pages, but the
    // last offset asked is 9900, hence 100 pages.
    JsonLu page{{"total_count", appels ? 250 : 20000}, {"results", JsonLu::array()}};
    // One record per page although the limit is 100: paging must follow total_count and not stop
    // at a short page.
    if (appels) page["results"].push_back(enregistrement_boamp("A" + std::to_string(offset)));
    if (!appels && offset == 0) {
      // This record lacks a required field and comes before a good one, to show that the rest of
      // the page is still read.
      JsonLu sans_etat = enregistrement_boamp("R0");
      sans_etat.erase("etat");
      page["results"].push_back(sans_etat);
      page["results"].push_back(enregistrement_boamp("R1"));
    }
    return page.dump();
  };
  SourceBoamp source(t.transport());
  Criteres criteres;
  // "99" must not reach the query: the filter expected below names only 07 and 2A.
  criteres.departements = {"07", "99", "2A"};
  const Lot lot = source.interroger(criteres, jour_officiel(2026, 11, 16), jour_officiel(2026, 12, 16));

  // Fatal on a mismatch, because the checks below index into the list.
  ASSERT_EQ(t.recues.size(), 103u) << "3 pages d'appels, puis 100 pages de rectificatifs jusqu'à l'offset 9900";
  const Requete& premiere = t.recues.front();
  EXPECT_EQ(premiere.url, "https://boamp-datadila.opendatasoft.com/api/explore/v2.1/catalog/datasets/boamp/records");
  // Compares the whole list, so names, order and values are all fixed. The first date bounds the
  // publication, the second the reply deadline.
  EXPECT_EQ(premiere.params,
            (Paires{{"where", R"(code_departement in ("07","2A") and dateparution >= date'2026-11-16' and datelimitereponse >= date'2026-12-16' and nature = "APPEL_OFFRE")"},
                    {"order_by", "idweb"},
                    {"limit", "100"},
                    {"offset", "0"}}));
  // Index 3 is the first request of the second series, after the three pages of calls. It has no
  // condition on the deadline.
  EXPECT_EQ(valeur(t.recues[3], "where"),
            R"(code_departement in ("07","2A") and dateparution >= date'2026-11-16' and nature = "RECTIFICATIF")");
  EXPECT_EQ(valeur(t.recues.back(), "offset"), "9900");
  // One incomplete record marks the whole batch as drifted but does not stop it.
  EXPECT_EQ(lot.statut, StatutSource::derive);
  EXPECT_EQ(lot.detail, "BOAMP : champ(s) absent(s) : etat");
  EXPECT_EQ(lot.requetes, 103);
  // Records read, the refused one included: 3 calls + 2 corrections = 5, of which 4 become
  // notices.
  EXPECT_EQ(lot.lus, 5);
  ASSERT_EQ(lot.avis.size(), 4u);
  EXPECT_EQ(lot.avis.front().id, "boamp:A0");
  EXPECT_EQ(lot.avis.back().id, "boamp:R1");
}

// The pages are read with simdjson, each record's embedded data in place; a
// page simdjson refuses (an integer past 64 bits) goes through the JSON
// library. Either way the notices are those of the records read one by one.
TEST(SourceBoampDeVeille, une_page_donne_les_avis_de_ses_enregistrements_lus_un_a_un) {
  JsonLu premier = enregistrement_boamp("26-1");
  // The quotes around façades are escaped inside the embedded text, and dump() escapes that text
  // again in the page, so two levels must be undone to get the description back.
  premier["donnees"] = R"({"ContractNotice": {"cbc:ContractFolderID": "proc-1", "cac:ProcurementProject": {
      "cbc:Description": {"#text": "Ravalement \"façades\""}, "cbc:EstimatedOverallContractAmount": {"#text": "1e5"},
      "cac:MainCommodityClassification": {"cbc:ItemClassificationCode": {"#text": "45442100", "@listName": "cpv"}},
      "cac:RealizedLocation": {"cac:Address": {"cbc:CityName": "Valence"}}}}})";
  JsonLu second = enregistrement_boamp("26-2");
  second["donnees"] = R"({"FNSimple": {"initial": {"objet": "Peinture", "lots": [{"estimationValeur": {"valeur": 7.50}}]}}})";
  // Mixes a string and a number in the list: both ways of reading must treat the odd entry alike.
  second["code_departement"] = JsonLu::parse(R"(["26", 7])");
  const std::string enregistrements = "[" + premier.dump() + "," + second.dump() + "]";
  // The expected notices come from the record-by-record mapping, so this test checks that the two
  // agree. The two assertions after it make sure the reference itself read the embedded data,
  // since two empty results would also be equal.
  const std::vector<Avis> attendus{avis_boamp(premier), avis_boamp(second)};
  ASSERT_EQ(attendus[0].texte, "Ravalement \"façades\"");
  ASSERT_EQ(attendus[1].montant, 7.5);

  // Each prefix opens the page's object and the answer below closes it. The second carries the
  // oversized integer ahead of the results, so it takes the fallback path.
  for (const std::string autour : {R"({"total_count": 2, "results": )", R"({"n": 123456789012345678901234567890, "total_count": 2, "results": )"}) {
    TransportScripteOfficiel t;
    t.repondre = [&](const Requete& r) {
      // The corrections series is empty; otherwise the same two records would be served for both
      // series.
      if (valeur(r, "where").find("RECTIFICATIF") != std::string::npos) return std::string(R"({"total_count": 0, "results": []})");
      return autour + enregistrements + "}";
    };
    SourceBoamp source(t.transport());
    Criteres criteres;
    criteres.departements = {"26"};
    const Lot lot = source.interroger(criteres, jour_officiel(2026, 11, 16), jour_officiel(2026, 12, 16));
    EXPECT_EQ(lot.statut, StatutSource::ok) << autour;
    EXPECT_EQ(lot.avis, attendus) << autour;
  }
}

TEST(SourceBoampDeVeille, une_page_sans_ses_listes_ou_hors_json_arrete_la_source) {
  Criteres criteres;
  criteres.departements = {"38"};
  // A page lacking either key is a drift with a fixed message, and one that is not JSON is a plain
  // runtime error. Unlike a single bad record, both throw and no batch is returned.
  const struct {
    std::string reponse;
    bool derive;
  } cas[] = {{R"({"results": []})", true}, {R"({"total_count": 3})", true}, {"<html>", false}};
  for (const auto& c : cas) {
    TransportScripteOfficiel t;
    t.repondre = [&](const Requete&) { return c.reponse; };
    SourceBoamp source(t.transport());
    if (c.derive) {
      try {
        source.interroger(criteres, jour_officiel(2026, 1, 1), jour_officiel(2026, 1, 2));
        ADD_FAILURE() << c.reponse;
      } catch (const domain::Derive& e) {
        EXPECT_EQ(std::string(e.what()), "BOAMP : réponse sans « results » ni « total_count »");
      }
    } else {
      EXPECT_THROW(source.interroger(criteres, jour_officiel(2026, 1, 1), jour_officiel(2026, 1, 2)),
                   std::runtime_error);
    }
  }
  // `repondre` is left empty on purpose: calling it would throw, so this only passes if no request
  // is made. Neither "20" nor "975" leaves a department to search.
  TransportScripteOfficiel t;
  SourceBoamp source(t.transport());
  criteres.departements = {"20", "975"};
  const Lot lot = source.interroger(criteres, jour_officiel(2026, 1, 1), jour_officiel(2026, 1, 2));
  EXPECT_EQ(lot.statut, StatutSource::hors_perimetre);
  EXPECT_EQ(lot.detail, "aucun département");
  EXPECT_TRUE(t.recues.empty());
}

TEST(SourceTedDeVeille, associe_une_notice_en_francais) {
  const Avis a = avis_ted(json(R"({
    "publication-number": "123456-2026", "notice-type": "cn-standard", "publication-date": "2026-12-01+01:00",
    "procedure-identifier": "proc-1",
    "title-proc": {"eng": "Painting", "mul": "Peinture  &amp;amp; vitrerie"},
    "title-lot": {"fra": ["Lot 1 : peinture", "Lot 2 : vitrerie"]},
    "buyer-name": {"fra": ["Ville de Lyon"]},
    "classification-cpv": ["45442100", "45442100", "45441000-0"],
    "place-of-performance": ["FRK26", "FRXXX"], "place-of-performance-post-code-lot": ["38000", "38100"],
    "place-of-performance-city-lot": {"fra": ["Grenoble"]},
    "deadline-receipt-tender-date-lot": ["2027-01-20+01:00", "2027-01-10+01:00"],
    "estimated-value-proc": [100000, "250000", "n/a"],
    "document-url-lot": ["https://marches.exemple.fr/?id=1&amp;orgAcronyme=x"],
    "description-proc": {"fra": "Travaux de peinture"},
    "contract-nature": ["works", "works"],
    "links": {"html": {"FRA": "https://ted.europa.eu/fr/notice/123456-2026/html"}}})"));
  EXPECT_EQ(a.id, "ted:123456-2026");
  // With no French title, the "mul" entry is taken ahead of the English one.
  EXPECT_EQ(a.objet, "Peinture & vitrerie");
  EXPECT_EQ(a.acheteur, "Ville de Lyon");
  EXPECT_EQ(a.lieu, "Grenoble");
  // 69 comes from FRK26 and 38 from the two postcodes, listed once; FRXXX matches nothing and is
  // ignored.
  EXPECT_EQ(a.departements, (std::vector<std::string>{"38", "69"}));
  // The repeated code is kept once and 45441000-0 loses its check digit.
  EXPECT_EQ(a.cpv, (std::vector<std::string>{"45442100", "45441000"}));
  EXPECT_EQ(a.publie, jour_officiel(2026, 12, 1));
  // The lots have different deadlines and the earliest is kept, though it is listed second.
  EXPECT_EQ(a.echeance, jour_officiel(2027, 1, 10));
  // A number written as text counts like a plain one, and "n/a" is skipped; the values are not
  // added up.
  EXPECT_EQ(a.montant, 250000);
  EXPECT_EQ(a.url_avis, "https://ted.europa.eu/fr/notice/123456-2026/html");
  EXPECT_EQ(a.url_dossier, "https://marches.exemple.fr/?id=1&orgAcronyme=x");
  EXPECT_EQ(a.procedure, "proc-1");
  EXPECT_EQ(a.type_marche, "works");
  EXPECT_EQ(a.texte, "Travaux de peinture\nLot 1 : peinture\nLot 2 : vitrerie");

  // Just the three required fields. The date need only be present, so "x" does not throw; the
  // title falls back to the publication number and the address is built from it.
  const Avis b = avis_ted(json(R"({"publication-number": "9-2026", "notice-type": "cn-desg", "publication-date": "x"})"));
  EXPECT_EQ(b.objet, "9-2026");
  EXPECT_EQ(b.url_avis, "https://ted.europa.eu/fr/notice/-/detail/9-2026");
  EXPECT_EQ(b.procedure, std::nullopt);
  EXPECT_EQ(b.montant, std::nullopt);
  try {
    avis_ted(json(R"({"notice-type": "cn-standard"})"));
    ADD_FAILURE();
  } catch (const domain::Derive& e) {
    EXPECT_EQ(std::string(e.what()), "TED : champ(s) absent(s) : publication-number, publication-date");
  }
}

TEST(SourceTedDeVeille, un_cpv_refuse_en_400_est_retire_et_la_page_redemandee_sur_le_banc) {
  soutien::BancDeVeille banc;
  std::vector<std::string> requetes;
  // The handler runs on the server's side while the test thread waits in `interroger`, so the
  // shared list is guarded.
  std::mutex verrou;
  banc.site().servir("/v3/notices/search", [&](const httplib::Request& req, httplib::Response& res) {
    const auto corps = JsonLu::parse(req.body);
    const std::string q = corps.at("query");
    {
      std::lock_guard v(verrou);
      requetes.push_back(q);
    }
    // Refuses for as long as the code is in the query: the source must take it from `fieldValue`
    // and drop it, or it would never get a page.
    if (q.find("45442100") != std::string::npos) {
      res.status = 400;
      res.set_content(R"({"error": {"fieldValue": "45442100", "message": "CPV inconnu"}})", "application/json");
      return;
    }
    res.set_content(R"({"notices": [{"publication-number": "1-2026", "notice-type": "cn-standard",
      "publication-date": "2026-12-02Z", "title-proc": {"fra": "Ravalement"}, "place-of-performance": ["FRK24"]},
      {"notice-type": "cn-standard"}], "totalNoticeCount": 2})",
                    "application/json");
  });
  ReglagesHttp r;
  // The real transport is used here, with TED's host as the one listed; the line after it supplies
  // the bench's certificate authority and host mappings.
  r.permis = Permissions{{"api.ted.europa.eu"}, {}};
  r.essai = VeilleDEssai{banc.autorite_pem(), banc.correspondances(), {}};
  SourceTed source{TransportHttp(r)};
  Criteres criteres;
  criteres.departements = {"38", "2A"};
  criteres.familles = {"peinture"};
  const Lot lot = source.interroger(criteres, jour_officiel(2026, 11, 16), jour_officiel(2026, 12, 16));

  ASSERT_EQ(requetes.size(), 2u);
  // The departments become the region codes FRK24 and FRM01, and the start date is written without
  // dashes.
  EXPECT_EQ(requetes[0],
            "classification-cpv IN (45442100 45441000 45432000) AND place-of-performance IN (FRK24 FRM01) AND "
            "publication-date>=20261116 AND notice-type IN (cn-standard cn-social cn-desg)");
  EXPECT_EQ(requetes[1].find("45442100"), std::string::npos);
  EXPECT_EQ(lot.requetes, 2);
  // Only the page that was answered counts, with its incomplete notice included; the refused
  // request still counts among the two requests.
  EXPECT_EQ(lot.lus, 2);
  EXPECT_EQ(lot.statut, StatutSource::derive);
  // Both kinds of trouble share one detail, separated by " ; ": the fields missing from the second
  // notice, then the code that was dropped.
  EXPECT_EQ(lot.detail, "TED : champ(s) absent(s) : publication-number, publication-date ; CPV refusés par TED : 45442100");
  ASSERT_EQ(lot.avis.size(), 1u);
  EXPECT_EQ(lot.avis[0].departements, (std::vector<std::string>{"38"}));
}

TEST(SourceTedDeVeille, une_erreur_sans_champ_refuse_ou_deja_refuse_remonte) {
  Criteres criteres;
  criteres.departements = {"38"};
  criteres.familles = {"peinture"};
  // Only a 400 naming a code leads to another request: the 500 names one too but is raised at
  // once. In the last case the same code comes back after the retry, and raising it then is what
  // prevents an endless loop.
  const struct {
    int statut;
    std::string corps;
    int requetes;
  } cas[] = {
      {500, R"({"error": {"fieldValue": "45442100"}})", 1},
      {400, "pas du json", 1},
      {400, R"({"error": {"fieldValue": ""}})", 1},
      {400, R"({"error": {"fieldValue": "99999999"}})", 2},  // refused once, then again: raised
  };
  for (const auto& c : cas) {
    TransportScripteOfficiel t;
    // The return type is spelled out because a body that only throws would be deduced as void,
    // which does not fit the function's string result.
    t.repondre = [&](const Requete&) -> std::string { throw ErreurHttp(c.statut, c.corps); };
    SourceTed source(t.transport());
    try {
      source.interroger(criteres, jour_officiel(2026, 1, 1), jour_officiel(2026, 1, 2));
      ADD_FAILURE() << c.corps;
    } catch (const ErreurHttp& e) {
      EXPECT_EQ(e.statut(), c.statut);
    }
    EXPECT_EQ(static_cast<int>(t.recues.size()), c.requetes) << c.corps;
  }
  TransportScripteOfficiel t;
  // A total of 0 does not excuse a missing `notices` list: the answer is still a drift.
  t.repondre = [](const Requete&) { return std::string(R"({"totalNoticeCount": 0})"); };
  SourceTed source(t.transport());
  EXPECT_THROW(source.interroger(criteres, jour_officiel(2026, 1, 1), jour_officiel(2026, 1, 2)), domain::Derive);
  // Department 38 is still set, so an unknown family alone is enough to put the search out of
  // scope.
  criteres.familles = {"inconnue"};
  const Lot lot = source.interroger(criteres, jour_officiel(2026, 1, 1), jour_officiel(2026, 1, 2));
  EXPECT_EQ(lot.statut, StatutSource::hors_perimetre);
  EXPECT_EQ(lot.detail, "ni département ni famille CPV");
}

TEST(SourceApprochDeVeille, lit_les_tranches_de_montant_par_leur_borne_basse) {
  const struct {
    // Held as JSON because the type matters: the text "12" is read as 12, the number 12 gives
    // nothing. "40k - 100k€" gives 40 × 1000 and "1,5M" gives 1.5 × 1000000, the comma being a
    // decimal mark; in "2MM" the letter counts once.
    JsonLu valeur;
    std::optional<double> attendu;
  } cas[] = {
      {"40k - 100k€", 40000},       {"1,5M - 3M€", 1500000}, {"Non renseigné", std::nullopt},
      {"250 000 €", 250000},        {"12", 12},             {JsonLu(12), std::nullopt},
      {"", std::nullopt},           {"-", std::nullopt},    {"2MM", 2000000},
  };
  for (const auto& c : cas) EXPECT_EQ(montant_approch(c.valeur), c.attendu) << c.valeur.dump();
}

TEST(SourceApprochDeVeille, interroge_la_zone_et_les_metiers_et_associe_les_projets) {
  TransportScripteOfficiel t;
  t.repondre = [](const Requete& r) {
    // The total of 101 calls for a second page at offset 100. It holds a project with little more
    // than its code, which is accepted, and one without a code, which is refused.
    if (valeur(r, "offset") == "100")
      return std::string(R"({"total_count": 101, "results": [{"code": "P-2", "libelle": "Sans rien"}, {"libelle": "x"}]})");
    return std::string(R"({"total_count": 101, "results": [{"code": "P 1", "libelle": "Réfection  des peintures",
      "siren_de_l_entite_acheteuse": "213800000", "departement_s_d_execution_du_marche": "38|69; 99,38",
      "code_s_cpv": "45442100-8 | 45441000", "date_previsionnelle_de_publication": "2027-02-01",
      "date_cible_de_remise_des_offres": "2027-03-01", "montant_estime_du_marche": "40k - 100k€",
      "lien_vers_la_consultation": "https://marches.exemple.fr/c/1", "categorie_d_achat": "Travaux",
      "description": "Peintures intérieures"}]})");
  };
  SourceApproch source(t.transport());
  Criteres criteres;
  criteres.departements = {"38", "69"};
  criteres.familles = {"peinture"};
  const Lot lot = source.interroger(criteres, jour_officiel(2026, 11, 1), jour_officiel(2026, 12, 16));
  ASSERT_EQ(t.recues.size(), 2u);
  // Each family code loses its trailing zeros to become a prefix: 45442100 gives 454421*. The date
  // bound is 2026-11-16, 30 days before the second date passed, not the first date, 2026-11-01.
  EXPECT_EQ(valeur(t.recues[0], "where"),
            R"((departement_s_d_execution_du_marche like "38" or departement_s_d_execution_du_marche like "69") and )"
            R"((code_s_cpv like "454421*" or code_s_cpv like "45441*" or code_s_cpv like "45432*") and )"
            "date_previsionnelle_de_publication >= date'2026-11-16'");
  EXPECT_EQ(valeur(t.recues[0], "order_by"), "code");
  EXPECT_EQ(lot.statut, StatutSource::derive);
  EXPECT_EQ(lot.detail, "APProch : champ(s) absent(s) : code");
  ASSERT_EQ(lot.avis.size(), 2u);
  const Avis& a = lot.avis[0];
  EXPECT_EQ(a.id, "approch:P 1");
  EXPECT_EQ(a.nature, domain::Nature::projet);
  EXPECT_EQ(a.objet, "Réfection des peintures");
  // The record gives only the buyer's number, so the name is made from it; the second project has
  // none and gets an empty name, not a bare "SIREN".
  EXPECT_EQ(a.acheteur, "SIREN 213800000");
  // The field mixes three separators in "38|69; 99,38"; 99 is dropped and the second 38 is not
  // repeated.
  EXPECT_EQ(a.departements, (std::vector<std::string>{"38", "69"}));
  EXPECT_EQ(a.cpv, (std::vector<std::string>{"45442100", "45441000"}));
  EXPECT_EQ(a.montant, 40000);
  // The code goes into the address as a query, so its space becomes + and the equals sign %3D; the
  // identifier above keeps the space.
  EXPECT_EQ(a.url_avis,
            "https://data.economie.gouv.fr/explore/dataset/projets-dachats-publics/table/?q=code%3DP+1");
  EXPECT_EQ(a.url_dossier, "https://marches.exemple.fr/c/1");
  EXPECT_EQ(a.type_marche, "Travaux");
  EXPECT_EQ(lot.avis[1].acheteur, "");
}

}  // namespace
}  // namespace orvalin::tenders::adapters
