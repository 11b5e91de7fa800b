// The web facility: which web tools, controls, hooks and imposed searches a
// run of a card gets on each model, the company values a query must not carry,
// and what of a conversation needs no web citation.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "api/api.hpp"
#include "support/contexte_d_outil.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/llm_scripte.hpp"

namespace orvalin::api {
namespace {

namespace fs = std::filesystem;
using commun::JsonOrdonne;
using ::testing::HasSubstr;

// Names come back in the order the tools are offered, so comparing this list with an expected one
// checks the order as well as the names.
std::vector<std::string> noms(const std::vector<std::shared_ptr<kernel::Outil>>& outils) {
  std::vector<std::string> sortie;
  for (const auto& o : outils) sortie.push_back(o->spec().nom);
  return sortie;
}

// Sets just the id and the tool list; the rest of the card keeps its defaults. A test that needs a
// `web` section writes it on the returned card.
agents::FicheAgent fiche(std::vector<std::string> outils) {
  agents::FicheAgent f;
  f.id = "essai";
  f.outils = std::move(outils);
  return f;
}

// Mixes the kinds of value the walk must tell apart: texts, integers, a boolean, a decimal, nested
// arrays, and a policy number padded with spaces to tell the trimmed list from the untouched one.
const JsonOrdonne PROFIL = JsonOrdonne::parse(R"({
  "identite": {"raison_sociale": "Maçonnerie Dubreuil", "siret": "81234567800012", "effectif": 12,
               "forme_juridique": "SARL", "certifiee": true, "capital": 7500.5},
  "assurances": [{"assureur": "Mutuelle du Bâtiment", "numero": "  POL-4471  "}],
  "references": [{"designation": "Réhabilitation de la mairie", "annee": 2024, "client": "Commune de Brive"}]
})");

// A reader whose every page answers from a table; nothing leaves the machine.
std::shared_ptr<tools::web::Lecteur> lecteur_scripte(std::map<std::string, std::string> pages) {
  // The arguments are the transport, the name resolver and the day's date. The resolver gives the
  // same public address for each host, so no DNS query is made, and the date is fixed, so results
  // do not depend on the day of the run.
  return std::make_shared<tools::web::Lecteur>(
      [pages](const tools::web::Demande& d) {
        // The lookup is on the exact URL: one that differs by a slash or a parameter is answered
        // 404, not by the nearest page.
        const auto it = pages.find(d.url);
        if (it == pages.end()) return tools::web::Reponse{.statut = 404, .type = "text/html", .corps = {}, .location = {}};
        return tools::web::Reponse{.statut = 200, .type = "text/plain", .corps = it->second, .location = {}};
      },
      [](const std::string&) { return std::vector<std::string>{"93.184.216.34"}; }, tools::web::HorlogeMonotone{},
      [] { return std::string("2026-12-15"); });
}

// The callbacks capture `this`, so a Banc must stay where it was built: a copied or moved one
// would leave them reading the old object. In return, a test can change `profil` or `pieces` after
// construction and the facility sees the new value at its next call.
struct Banc {
  explicit Banc(std::shared_ptr<kernel::PortLLM> court = nullptr, std::map<std::string, std::string> pages = {}) {
    OptionsWebDuPoste o;
    o.adresses = adresses;
    o.lecteur = lecteur_scripte(std::move(pages));
    // A search that reaches the engine fails as if the machine were offline, so no test can pass
    // thanks to a real result.
    o.moteur = std::make_shared<tools::web::MoteurDuckDuckGo>(
        [](const tools::web::Demande&) -> tools::web::Reponse { throw tools::web::ErreurReseau("hors ligne"); });
    o.profil = [this] { return profil; };
    // May return null, which stands for a short model that is not connected; the tools then fall
    // back on the model of the run.
    o.court = [court] { return court; };
    // Just "conv" has attachments. The tests use "autre" as the conversation whose user gave no
    // file.
    o.pieces = [this](const std::string& conversation) {
      return conversation == "conv" ? pieces : std::vector<std::string>{};
    };
    o.demandes = [](const std::string&) { return std::vector<std::string>{"Quelle est la classe feu du BA13 ?"}; };
    o.fichiers_du_profil = [] { return std::vector<std::string>{"/profil/kbis.pdf"}; };
    web = std::make_unique<WebDuPoste>(std::move(o));
  }

  JsonOrdonne profil = PROFIL;
  std::vector<std::string> pieces;
  std::shared_ptr<tools::AdressesConnues> adresses = std::make_shared<tools::AdressesConnues>();
  // Declared last, so destroyed first: the facility is gone before the profile, the attachments
  // and the addresses that its callbacks read.
  std::unique_ptr<WebDuPoste> web;
};

TEST(ValeursDuProfil, les_valeurs_courtes_et_longues_hors_des_champs_publics) {
  // Values come out in the order of the document, nested ones included. The integer 12 is kept as
  // text, and the policy number loses its surrounding spaces.
  const ValeursDuProfil v = valeurs_du_profil(PROFIL);
  // The insurer, the legal form and a reference's name and year are public;
  // a boolean and a decimal name no one.
  EXPECT_EQ(v.courtes, (std::vector<std::string>{"Maçonnerie Dubreuil", "81234567800012", "12", "POL-4471",
                                                  "Commune de Brive"}));
  EXPECT_TRUE(v.longues.empty());

  // The limit is inclusive: 120 characters is still a short value, 121 is a long one.
  const std::string cent_vingt(120, 'a');
  const ValeursDuProfil bornes = valeurs_du_profil(JsonOrdonne{{"a", cent_vingt}, {"b", cent_vingt + "b"}});
  EXPECT_EQ(bornes.courtes, std::vector<std::string>{cent_vingt});
  EXPECT_EQ(bornes.longues, std::vector<std::string>{cent_vingt + "b"});
  // Characters, not bytes: 120 accented letters stay a short value.
  std::string accents;
  // Each of these letters takes two bytes in UTF-8, so the text weighs 240 bytes. A count in bytes
  // would put it among the long values and leave the short list empty.
  for (int i = 0; i < 120; ++i) accents += "é";
  EXPECT_EQ(valeurs_du_profil(JsonOrdonne{{"a", accents}}).courtes.size(), 1u);
}

TEST(ValeursDuProfil, tout_le_profil_garde_les_champs_publics_tels_qu_ecrits) {
  // The policy number keeps its spaces here, unlike in the short values. The boolean and the
  // decimal are left out of this list too.
  EXPECT_EQ(tout_le_profil(PROFIL),
            (std::vector<std::string>{"Maçonnerie Dubreuil", "81234567800012", "12", "SARL", "Mutuelle du Bâtiment",
                                      "  POL-4471  ", "Réhabilitation de la mairie", "2024", "Commune de Brive"}));
}

TEST(WebDuPoste, une_carte_sans_outil_web_n_a_rien_du_web_sur_aucun_modele) {
  Banc banc;
  const auto sans = fiche({"read_file", "write_file"});
  // Tools, controls, hooks and imposed searches are checked separately because each comes from its
  // own call: one that forgot to look at the card would give a plain card web behaviour.
  for (const bool local : {false, true}) {
    EXPECT_TRUE(banc.web->outils(sans, std::make_shared<soutien::PortLLMScripte>(), local).empty());
    EXPECT_TRUE(banc.web->controles(sans, local).empty());
    EXPECT_TRUE(banc.web->crochets(sans, local).empty());
    EXPECT_TRUE(banc.web->amorces(sans, local).empty());
  }
}

TEST(WebDuPoste, le_hub_offre_les_outils_listes_et_le_local_la_recherche_locale) {
  Banc banc;
  const auto modele = std::make_shared<soutien::PortLLMScripte>();
  // `outils` is what the card lists, `attendus` the names the run really gets, and `amorces` the
  // number of imposed searches.
  struct Cas {
    std::vector<std::string> outils;
    bool local;
    std::vector<std::string> attendus;
    std::size_t amorces;
  };
  // On the hub, the imposed search depends on `web_search`: a card with `fetch_url` alone gets
  // none. On a local model either tool is replaced by the single `web_research`, so `fetch_url`
  // alone is enough to get both that tool and an imposed search.
  const std::vector<Cas> cas{
      {{"web_search", "fetch_url"}, false, {"web_search", "fetch_url"}, 1},
      {{"fetch_url"}, false, {"fetch_url"}, 0},
      {{"web_search"}, false, {"web_search"}, 1},
      {{"fetch_url", "web_search"}, true, {"web_research"}, 1},
      {{"fetch_url"}, true, {"web_research"}, 1},
  };
  for (const auto& c : cas) {
    const auto f = fiche(c.outils);
    EXPECT_EQ(noms(banc.web->outils(f, modele, c.local)), c.attendus);
    EXPECT_EQ(banc.web->amorces(f, c.local).size(), c.amorces);
    // One object is both the hook and the closing control of the model's path.
    const auto controles = banc.web->controles(f, c.local);
    const auto crochets = banc.web->crochets(f, c.local);
    // Fatal checks, since the lines below index the first element of each list.
    ASSERT_EQ(controles.size(), 1u);
    ASSERT_EQ(crochets.size(), 1u);
    // Addresses are compared, not contents: a second instance of the same class would fail. What
    // the object notes as a hook must be there when it acts as the closing control. Each cast
    // gives the base pointer that the list holds.
    if (c.local) {
      EXPECT_EQ(controles[0].get(), static_cast<kernel::ControleDeCloture*>(banc.web->faits_locaux().get()));
      EXPECT_EQ(crochets[0].get(), static_cast<kernel::Crochet*>(banc.web->faits_locaux().get()));
    } else {
      EXPECT_EQ(controles[0].get(), static_cast<kernel::ControleDeCloture*>(banc.web->citations().get()));
      EXPECT_EQ(crochets[0].get(), static_cast<kernel::Crochet*>(banc.web->citations().get()));
    }
  }
}

TEST(WebDuPoste, la_recherche_imposee_suit_le_modele_et_ne_part_pas_avec_une_donnee_de_l_entreprise) {
  Banc banc;
  const std::string question = "Quelle est la classe de réaction au feu du BA13 ?";
  const auto sur_le_hub = banc.web->amorces(fiche({"web_search"}), false);
  ASSERT_EQ(sur_le_hub.size(), 1u);
  // The user's question becomes the query word for word; nothing is shortened or rephrased on the
  // way.
  const auto appels = sur_le_hub[0]->appels(question, "conv", {});
  ASSERT_EQ(appels.size(), 1u);
  EXPECT_EQ(appels[0].nom, "web_search");
  EXPECT_EQ(appels[0].arguments["query"], question);
  // The SIRET written with spaces is still the company's: nothing is imposed.
  EXPECT_TRUE(sur_le_hub[0]->appels("Quelle est la date de création du SIRET 812 345 678 00012 ?", "conv", {}).empty());

  // The card lists no search tool, yet a search is imposed, because the local path turns
  // `fetch_url` into `web_research`. The argument is then named `question`, not `query`.
  const auto en_local = banc.web->amorces(fiche({"fetch_url"}), true);
  ASSERT_EQ(en_local.size(), 1u);
  const auto local = en_local[0]->appels(question, "conv", {});
  ASSERT_EQ(local.size(), 1u);
  EXPECT_EQ(local[0].nom, "web_research");
  EXPECT_EQ(local[0].arguments["question"], question);
}

TEST(WebDuPoste, fetch_url_lit_avec_le_modele_court_sinon_avec_celui_de_la_run) {
  const std::string url = "https://www.fabricant.fr/fiche";
  const std::map<std::string, std::string> pages{
      {url, "Fiche technique du BA13. La plaque BA13 est classée A2-s1,d0 en réaction au feu."}};
  // Two passes: first with a short model connected, then with none, where the same page must be
  // read by the model of the run.
  for (const bool connecte : {true, false}) {
    auto court = std::make_shared<soutien::PortLLMScripte>();
    auto run = std::make_shared<soutien::PortLLMScripte>();
    auto lecteur = connecte ? court : run;
    // The scripted answer goes just to the model expected to read. Phrase 2 is the second of the
    // page's two sentences, the one that states the fire class.
    lecteur->repondre(R"({"reponse": "La plaque BA13 est classée A2-s1,d0.", "phrases": [2]})");
    Banc banc(connecte ? std::shared_ptr<kernel::PortLLM>(court) : nullptr, pages);
    // The address is recorded under the same conversation as the one in the tool's context below;
    // addresses are kept per conversation.
    banc.adresses->ajouter("conv", {url});
    const auto outils = banc.web->outils(fiche({"fetch_url"}), run, false);
    ASSERT_EQ(outils.size(), 1u);
    const auto resultat = outils[0]->executer({{"url", url}, {"question", "Classe feu du BA13 ?"}},
                                              soutien::contexte_d_outil("conv", "run-1"));
    EXPECT_TRUE(resultat.ok) << resultat.contenu;
    EXPECT_THAT(resultat.contenu, HasSubstr("A2-s1,d0"));
    // The counts prove which model read the page: one request for the expected one and none for
    // the other, which a correct answer alone would not show.
    EXPECT_EQ(court->requetes().size(), connecte ? 1u : 0u);
    EXPECT_EQ(run->requetes().size(), connecte ? 0u : 1u);
  }
}

TEST(WebDuPoste, fichiers_textes_et_appui_hors_web_d_une_conversation) {
  tests::DossierTemporaire d;
  const fs::path note = d.chemin() / "note.txt";
  // The stream is a temporary, closed at the end of the statement, so the text is on disk before
  // the facility reads it.
  std::ofstream(note) << "Le chantier de la rue des Lilas commence lundi avec douze compagnons.";
  fs::create_directories(d.chemin() / "dossier" / "sous-dossier");
  // `b.txt` is written before `a.txt`, so the expected order a, b cannot come from the order of
  // creation. `c.txt` sits one level lower and must not be listed.
  std::ofstream(d.chemin() / "dossier" / "b.txt") << "b";
  std::ofstream(d.chemin() / "dossier" / "a.txt") << "a";
  std::ofstream(d.chemin() / "dossier" / "sous-dossier" / "c.txt") << "c";
  // Never created: the path must still appear among the files, while no text can come from it.
  const fs::path absente = d.chemin() / "absente.pdf";

  Banc banc;
  banc.pieces = {note.string(), (d.chemin() / "dossier").string(), absente.string()};
  // At 130 characters this passes the limit of 120, so it counts as a long value and comes first
  // among the texts.
  banc.profil["presentation"] = std::string(130, 'p');

  // The profile's pieces, then each file; a folder gives its direct files.
  EXPECT_EQ(banc.web->fichiers("conv"),
            (std::vector<std::string>{"/profil/kbis.pdf", note.string(), (d.chemin() / "dossier" / "a.txt").string(),
                                      (d.chemin() / "dossier" / "b.txt").string(), absente.string()}));
  EXPECT_EQ(banc.web->fichiers("autre"), std::vector<std::string>{"/profil/kbis.pdf"});

  // The long texts, then each readable file's text; an absent one is skipped.
  const auto textes = banc.web->textes("conv");
  // Two texts for five listed files: the long profile value and the note. Neither the absent files
  // nor `a.txt` and `b.txt`, which hold one letter each, add an entry.
  ASSERT_EQ(textes.size(), 2u);
  EXPECT_EQ(textes[0], std::string(130, 'p'));
  EXPECT_THAT(textes[1], HasSubstr("rue des Lilas"));

  // The support gathers profile values, public ones included, the names of the files, even that of
  // the absent one, the text of the note and the user's own requests.
  const std::string appui = banc.web->appui_hors_web("conv");
  for (const std::string attendu : {"Mutuelle du Bâtiment", "note.txt", "absente.pdf", "douze compagnons",
                                    "Quelle est la classe feu du BA13 ?", "2024"})
    EXPECT_THAT(appui, HasSubstr(attendu));

  // A query copying six words of the user's file would carry them out; the
  // company's name is a short value; a plain technical query is free.
  EXPECT_TRUE(banc.web->donnee("chantier de la rue des Lilas commence lundi", "conv").has_value());
  // The same words are free in "autre", which has no attachment: copied text is judged against the
  // files of the conversation that sends the query.
  EXPECT_FALSE(banc.web->donnee("chantier de la rue des Lilas commence lundi", "autre").has_value());
  // The result is the value that was found, not just a yes or no, so a caller can name what holds
  // the query back.
  EXPECT_EQ(banc.web->donnee("avis Maçonnerie Dubreuil", "autre"), "Maçonnerie Dubreuil");
  EXPECT_EQ(banc.web->donnee("classe feu plaque BA13", "conv"), std::nullopt);
  // The 130-character presentation is in the profile by now but not in this list, which holds the
  // short values alone.
  EXPECT_EQ(banc.web->sensibles(), valeurs_du_profil(banc.profil).courtes);
}

TEST(WebDuPoste, refuse_d_etre_construit_sans_ses_parties_requises) {
  // Default options carry neither reader nor engine nor callbacks; the constructor refuses them at
  // once rather than let a run fail later.
  EXPECT_THROW(WebDuPoste(OptionsWebDuPoste{}), std::invalid_argument);
}

TEST(WebDuPoste, une_section_web_invalide_empeche_de_construire_les_outils_de_la_run) {
  Banc banc;
  auto f = fiche({"web_search"});
  // A word where a number is expected. The card itself accepts it; the error comes when the tools
  // of the run are built, so no run starts with a limit silently replaced by a default.
  f.web = JsonOrdonne{{"recherches_par_run", "beaucoup"}};
  EXPECT_THROW(banc.web->outils(f, std::make_shared<soutien::PortLLMScripte>(), false), std::invalid_argument);
}

}  // namespace
}  // namespace orvalin::api
