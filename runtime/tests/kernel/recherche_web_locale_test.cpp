// The local model's web research: the JSON steps and their fallbacks, the
// caps of a run, the reading walk, and the fixed answer the fact check reads back.

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kernel/kernel.hpp"
#include "support/contexte_d_outil.hpp"

namespace orvalin::kernel {
namespace {

using application::SYSTEME_CHOIX;
using application::SYSTEME_CITATION;
using application::SYSTEME_REECRITURE;
using application::SYSTEME_REQUETES;
using commun::Json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Lignes = std::vector<std::string>;
using Avancee = std::tuple<std::int64_t, std::int64_t, std::string>;
using Urls = std::vector<std::string>;

// A model that answers each JSON step from its own queue, whatever the order of
// the calls: the rewrite, the queries, the choice, and the citation of a page
// by its title. An empty queue answers as a model that found nothing.
class ModeleParEtape : public PortLLM {
 public:
  // The step is never passed in by the tool: etape_de works it out from the system prompt. It then
  // serves both as the key of the answer queues and as the label of the logged prompts.
  enum class Etape { REECRITURE, REQUETES, CHOIX, CITATION };

  // Queues one answer for a step; `pendant` runs when that answer is consumed, just before it is
  // returned, which lets a test move the clock or stop the run in the middle of a step. Citations
  // do not go through these queues, so an answer queued under CITATION would never be served: use
  // citer for them.
  ModeleParEtape& repondre(Etape etape, std::string texte, std::function<void()> pendant = {}) {
    reponses_[etape].push_back({std::move(texte), std::move(pendant)});
    return *this;
  }
  // The citation of the page whose title (or address, without title) is `page`.
  ModeleParEtape& citer(const std::string& page, std::string json) {
    // Assignment rather than insertion: a later call for the same title replaces the earlier one.
    // Tests rely on this to override the citations set by cinq_pages, so their own calls must come
    // after it.
    citations_[page] = std::move(json);
    return *this;
  }

  ReponseLLM completer(const RequeteLLM& requete, const EvenementArret&, const SurTexte&,
                       const SurEffacement&) override {
    const Etape etape = etape_de(requete.systeme);
    // The first message is the whole prompt of a step; at() throws if the request carries none.
    const std::string& texte = requete.messages.at(0).texte;
    demandes_.emplace_back(etape, texte);
    // A non-fatal failure: the test is marked as failed but the step still gets its answer, so the
    // remaining expectations are reported too.
    if (!requete.outils.empty() || !requete.format_json) ADD_FAILURE() << "une étape JSON sans format ou avec outils";
    if (etape == Etape::CITATION) {
      // The marker is 8 bytes long, so `debut` lands on the first byte of the title, which runs to
      // the end of that line. The prompt must therefore hold the marker and keep the title on one
      // line.
      const auto debut = texte.find("\nPage : ") + 8;
      const auto trouvee = citations_.find(texte.substr(debut, texte.find('\n', debut) - debut));
      // An unknown title gets a well-formed but empty citation: the page counts as read and simply
      // offers no passage, which is not the same case as unreadable JSON.
      return ReponseLLM{.texte = trouvee == citations_.end() ? R"({"reponse": "", "phrases": []})" : trouvee->second};
    }
    auto& file = reponses_[etape];
    // Valid JSON without the expected key, so a test that queues nothing for a step exercises the
    // fallback of that step.
    if (file.empty()) return ReponseLLM{.texte = "{}"};
    // The answer is moved out and popped before the callback runs, so a callback may queue further
    // answers for the same step without disturbing the one being served.
    auto [reponse, pendant] = std::move(file.front());
    file.pop_front();
    if (pendant) pendant();
    return ReponseLLM{.texte = std::move(reponse)};
  }

  // The prompts of one step in the order they were sent; an empty list proves that the step was
  // never asked.
  std::vector<std::string> demandes(Etape etape) const {
    std::vector<std::string> textes;
    for (const auto& [e, t] : demandes_)
      if (e == etape) textes.push_back(t);
    return textes;
  }

 private:
  // Compares the whole prompt with the constants of the application, so a reworded prompt needs no
  // change here. A further kind of step would throw until it gets its own value and its own
  // comparison.
  static Etape etape_de(const std::string& systeme) {
    if (systeme == SYSTEME_REECRITURE) return Etape::REECRITURE;
    if (systeme == SYSTEME_REQUETES) return Etape::REQUETES;
    if (systeme == SYSTEME_CHOIX) return Etape::CHOIX;
    if (systeme == SYSTEME_CITATION) return Etape::CITATION;
    throw std::logic_error("étape inconnue");
  }

  // One queue per step, so a test can script the choice before the queries, or several calls in
  // advance, without following the order in which the tool asks.
  std::map<Etape, std::deque<std::pair<std::string, std::function<void()>>>> reponses_;
  std::map<std::string, std::string> citations_;
  // A single log for all the steps, filled before the answer is looked up: a prompt is kept even
  // when nothing was queued for it.
  std::vector<std::pair<Etape, std::string>> demandes_;
};
using Etape = ModeleParEtape::Etape;

// The search engine and the web: scripted answers, every query and read kept.
struct WebFactice {
  // Keyed by the exact text of the query. A query without an entry gives no result and no note,
  // like a search that found nothing.
  std::map<std::string, RechercheFaite> recherches;
  // Either a readable page or the reason why the reading failed, as the reading port returns it.
  // An address without an entry is answered with a 404 refusal.
  std::map<std::string, std::variant<PageNumerotee, std::string>> pages;
  // Calls are appended without removing duplicates, so the lists show both the order and the
  // repeats.
  Urls requetes;
  Urls lues;

  // The returned function holds `this` and looks the tables up at call time: entries may still be
  // added after the options are taken, but the object must neither move nor die before the tool.
  Chercher chercher() {
    return [this](const std::string& requete) {
      requetes.push_back(requete);
      const auto r = recherches.find(requete);
      return r == recherches.end() ? RechercheFaite{} : r->second;
    };
  }
  Lire lire() {
    return [this](const std::string& url, const EvenementArret&) -> std::variant<PageNumerotee, std::string> {
      // Recorded before the lookup, so refused reads appear in the list as well as successful
      // ones.
      lues.push_back(url);
      const auto p = pages.find(url);
      return p == pages.end() ? std::variant<PageNumerotee, std::string>("le site refuse la lecture (HTTP 404)")
                              : p->second;
    };
  }
  // A page of the given sentences, its title `titre`.
  void page(const std::string& url, const std::string& titre, const std::vector<std::string>& phrases) {
    // The fixed date is the one the sources show as "(lue le 2026-12-15)", which keeps the
    // expected text independent of the day the test runs.
    PageNumerotee p{.url = url, .titre = titre, .date = "2026-12-15", .phrases = {}};
    // Sentences are numbered from 1, and the citations refer to these numbers: "phrases": [1]
    // means phrases[0] here.
    for (std::size_t i = 0; i < phrases.size(); ++i) p.phrases.emplace_back(static_cast<std::int64_t>(i + 1), phrases[i]);
    pages[url] = std::move(p);
  }
};

ResultatDeRecherche resultat(const std::string& n) {
  return {.titre = "Page " + n, .url = "https://site" + n + ".fr/fiche", .extrait = "Extrait " + n};
}

// Results 1 to `n` for `requete`, each page readable with one sentence that answers.
std::vector<ResultatDeRecherche> cinq_pages(WebFactice& web, ModeleParEtape& modele, const std::string& requete,
                                            int n = 5) {
  // Prepares the search, the pages and the citations together, because the address links a result
  // to its page and the title links the page to its citation. Calling it for several queries with
  // the same `n` reuses the same pages.
  std::vector<ResultatDeRecherche> resultats;
  for (int i = 1; i <= n; ++i) {
    const std::string k = std::to_string(i);
    resultats.push_back(resultat(k));
    // For k = 2 the sentence and the short answer both say 0,22. The figures must agree, since a
    // short answer stating a figure that its cited sentences lack is not shown.
    web.page(resultat(k).url, resultat(k).titre, {"Le lambda de la plaque " + k + " vaut 0,2" + k + " W/m.K."});
    modele.citer(resultat(k).titre, R"({"reponse": "Le lambda vaut 0,2)" + k + R"( W/m.K.", "phrases": [1]})");
  }
  // Replaces the whole entry of the query, so a test that wants a backup engine note must set
  // `secours` after this call.
  web.recherches[requete] = RechercheFaite{.resultats = resultats, .secours = std::nullopt};
  return resultats;
}

// Everything one test scripts and observes. The options point back into this object, so it is
// declared before the tool in each test and must stay in place while the tool is used.
struct Banc {
  std::shared_ptr<ModeleParEtape> modele = std::make_shared<ModeleParEtape>();
  WebFactice web;
  // A hand-driven clock: it stands still unless a test adds to it, so the time limit of a run can
  // be reached without waiting.
  std::chrono::steady_clock::time_point maintenant{};
  std::vector<Avancee> avancees;

  // Builds the required ports and the clock. The optional ports and the caps keep their defaults,
  // and a test overrides the ones it studies before building the tool.
  OptionsRechercheWebLocale options() {
    return {.chercher = web.chercher(), .lire = web.lire(), .horloge = [this] { return maintenant; }};
  }
  // Each call makes a new context; the conversation stays "conv" and the run is known by its
  // identifier. Two calls with the same `run` thus share the caps and the numbering although their
  // contexts differ.
  ContexteOutil contexte(const std::string& run = "run-1") {
    ContexteOutil c = soutien::contexte_d_outil("conv", run);
    c.avancer = [this](std::int64_t etape, std::int64_t total, const std::string& libelle) {
      avancees.emplace_back(etape, total, libelle);
    };
    return c;
  }
  // Checks that the arguments are valid, then executes them, as the tool expects validated input.
  // The check is non-fatal, so the execution takes place even if it fails.
  ResultatOutil appeler(RechercheWebLocale& outil, const Json& arguments, const std::string& run = "run-1") {
    EXPECT_EQ(outil.valider(arguments), std::nullopt);
    return outil.executer(arguments, contexte(run));
  }
};

// Splits without dropping anything: "a\n\nb" gives "a", "" and "b", and a final line break gives a
// last empty line. The blank lines of the answer are therefore part of what the tests compare.
std::vector<std::string> lignes_de(const std::string& texte) {
  std::vector<std::string> lignes;
  for (std::size_t debut = 0;;) {
    const auto fin = texte.find('\n', debut);
    // On the last line `fin` is npos and the length is huge; substr cuts it at the end of the
    // text, so that line needs no case of its own.
    lignes.push_back(texte.substr(debut, fin - debut));
    if (fin == std::string::npos) return lignes;
    debut = fin + 1;
  }
}

// No "suite_de" here, so the rewrite step is skipped and this text heads the answer unchanged.
const Json QUESTION{{"question", "Quel est le lambda de la plaque ?"}};

// ---------------------------------------------------------------- the flat form the windowing runs on

TEST(FormePlate, garde_tout_caractere_hors_des_accents_quelle_que_soit_sa_longueur_en_utf8) {
  // The characters kept take two, three and four bytes in UTF-8 (µ, –, 🙂). Case and accents are
  // folded, also in Greek, while "œ" is lowered but not split into two letters.
  const std::vector<std::pair<std::string, std::string>> cas{
      {"Épaisseur ÇA Œuvre", "epaisseur ca œuvre"},
      {"12 µm – 3 m² à 20 °C", "12 µm – 3 m² a 20 °c"},
      {"ΆΒ 🙂 fin", "αβ 🙂 fin"},
      {"PLAQUE BA13", "plaque ba13"},
  };
  for (const auto& [texte, attendu] : cas) EXPECT_EQ(forme_plate(texte), attendu) << texte;
}

// ---------------------------------------------------------------- the answer

TEST(RechercheWebLocale, rend_les_sources_citees_dans_son_format_fixe) {
  // Four results for three pages to read: the first is refused, so the walk must go past the
  // chosen ones to reach its third page.
  Banc banc;
  const auto resultats = cinq_pages(banc.web, *banc.modele, "lambda plaque", 4);
  // This note comes from the search itself, and it is expected ahead of the notes on the pages.
  banc.web.recherches["lambda plaque"].secours = "moteur de secours : DuckDuckGo";
  // A string in place of the page makes the read fail. Only the "HTTP 403" part of this reason is
  // expected in the notes.
  banc.web.pages[resultats[0].url] = "le site refuse la lecture (HTTP 403)";
  // The second page's answer states a figure its sentences do not carry: no short answer is shown.
  banc.modele->citer("Page 2", R"({"reponse": "Le lambda vaut 0,22 W/m.K, ou 0,19 en version isolante.", "phrases": [1]})");
  // A title, a sentence and a reservation that would open lines of their own stay on theirs.
  banc.web.page(resultats[2].url, "Page\n3", {"Le lambda de la plaque 3\nvaut 0,23 W/m.K.", "Phrase sans objet."});
  // The page title holds a line break, yet the citation is keyed "Page 3" with a space: the prompt
  // must flatten the title, otherwise the model would look up "Page" and this source would vanish.
  banc.modele->citer("Page 3", R"({"reponse": "Le lambda vaut 0,23 W/m.K.", "phrases": [1]})");
  banc.modele->repondre(Etape::REQUETES, R"({"requetes": ["lambda plaque"]})")
      .repondre(Etape::CHOIX, R"({"choix": [1, 2, 3]})");
  RechercheWebLocale outil(banc.modele, banc.options());

  const ResultatOutil r = banc.appeler(outil, QUESTION);

  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.mutation, false);
  // Cited sentences come from outside, so the result is marked as third-party content, and its
  // provenance is the first source cited (site2), not the first page tried (site1).
  EXPECT_TRUE(r.tiers);
  EXPECT_EQ(r.provenance, "https://site2.fr/fiche");
  // Numbers go to cited pages alone, so page 2 is [1]. It has no short answer line because 0,19 is
  // absent from its sentence, but the sentence itself is still quoted.
  EXPECT_EQ(lignes_de(r.contenu),
              (Lignes{"Recherche web : « Quel est le lambda de la plaque ? »", "", std::string(PHRASE_CADRE), "",
                          "Sources (phrases recopiées des pages) :",
                          "[1] Page 2 — https://site2.fr/fiche (lue le 2026-12-15)",
                          "    « Le lambda de la plaque 2 vaut 0,22 W/m.K. »",
                          "[2] Page 3 — https://site3.fr/fiche (lue le 2026-12-15)",
                          std::string(REPONSE_LUE) + "Le lambda vaut 0,23 W/m.K.",
                          "    « Le lambda de la plaque 3 vaut 0,23 W/m.K. »",
                          "[3] Page 4 — https://site4.fr/fiche (lue le 2026-12-15)",
                          std::string(REPONSE_LUE) + "Le lambda vaut 0,24 W/m.K.",
                          "    « Le lambda de la plaque 4 vaut 0,24 W/m.K. »", "", "Notes :",
                          "- moteur de secours : DuckDuckGo",
                          "- https://site1.fr/fiche : page non lisible (HTTP 403)"}));
  // Three pages read out of four tried; the progress counts the pages read.
  EXPECT_EQ(banc.web.lues, (Urls{"https://site1.fr/fiche", "https://site2.fr/fiche", "https://site3.fr/fiche",
                                 "https://site4.fr/fiche"}));
  // The step announced is the number of pages already read plus one. Site 1 is refused, so site 2
  // is announced as 1 of 3 again, and the fourth attempt as 3 of 3.
  EXPECT_EQ(banc.avancees, (std::vector<Avancee>{{1, 3, "Lecture de https://site1.fr/fiche"},
                                                 {1, 3, "Lecture de https://site2.fr/fiche"},
                                                 {2, 3, "Lecture de https://site3.fr/fiche"},
                                                 {3, 3, "Lecture de https://site4.fr/fiche"}}));
  // What the JSON steps read.
  EXPECT_THAT(banc.modele->demandes(Etape::REQUETES), ElementsAre("Question : Quel est le lambda de la plaque ?"));
  // The numbers shown here are the ones the model gives back in "choix": they start at 1 and
  // follow the order of the results.
  EXPECT_THAT(banc.modele->demandes(Etape::CHOIX),
              ElementsAre("Question : Quel est le lambda de la plaque ?\n\nRésultats :\n"
                          "1. Page 1 — https://site1.fr/fiche\n   Extrait 1\n"
                          "2. Page 2 — https://site2.fr/fiche\n   Extrait 2\n"
                          "3. Page 3 — https://site3.fr/fiche\n   Extrait 3\n"
                          "4. Page 4 — https://site4.fr/fiche\n   Extrait 4"));
}

TEST(RechercheWebLocale, sans_source_rend_rien_trouve_et_ses_notes_sans_marque_de_contenu_exterieur) {
  Banc banc;
  const auto resultats = cinq_pages(banc.web, *banc.modele, "lambda plaque");
  // Longer than the 80 characters the notes keep of a reason they do not recognise.
  const std::string longue(120, 'r');
  // One reason of each kind, in the order of the results: an HTTP status, robots.txt, an
  // unreachable page, a free text and a redirection. Each has its own wording in the notes.
  const std::vector<std::string> refus{"le site refuse la lecture (HTTP 503)",
                                       "le robots.txt du site interdit la lecture de https://site2.fr/fiche",
                                       "page injoignable (délai dépassé)", longue,
                                       "redirige vers https://ailleurs.fr/x"};
  for (std::size_t i = 0; i < refus.size(); ++i) banc.web.pages[resultats[i].url] = refus[i];
  banc.modele->repondre(Etape::REQUETES, R"({"requetes": ["lambda plaque"]})")
      .repondre(Etape::CHOIX, "je lirais la première page");
  auto options = banc.options();
  // Only site 3 is official, which changes its note to "page officielle non lisible"; the other
  // refusals keep the plain wording.
  options.officielle = [](const std::string&, const std::string& url) { return url == "https://site3.fr/fiche"; };
  RechercheWebLocale outil(banc.modele, std::move(options));

  const ResultatOutil r = banc.appeler(outil, QUESTION);

  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.mutation, false);
  // Without a source nothing from outside is quoted, so the result carries neither the third-party
  // mark nor a provenance, although it is still a success.
  EXPECT_FALSE(r.tiers);
  EXPECT_EQ(r.provenance, std::nullopt);
  // Here the notes directly follow the "nothing found" line, with no blank line and no "Notes :"
  // heading. The redirection is copied as it is, without the "page non lisible" wording.
  EXPECT_EQ(lignes_de(r.contenu),
              (Lignes{"Recherche web : « Quel est le lambda de la plaque ? »", std::string(RIEN_TROUVE),
                          "- https://site1.fr/fiche : page non lisible (HTTP 503)",
                          "- https://site2.fr/fiche : page non lisible (robots.txt)",
                          "- https://site3.fr/fiche : page officielle non lisible (injoignable)",
                          "- https://site4.fr/fiche : page non lisible (" + std::string(80, 'r') + ")",
                          "- https://site5.fr/fiche : redirige vers https://ailleurs.fr/x"}));
  // A refusal does not count as a page read, so the walk goes on to the end of the five results
  // instead of stopping at three.
  EXPECT_EQ(banc.web.lues.size(), 5u);
  // A page that could not be read costs no call to the model.
  EXPECT_TRUE(banc.modele->demandes(Etape::CITATION).empty());
}

// ---------------------------------------------------------------- queries

TEST(RechercheWebLocale, les_requetes_proposees_sont_dedoublonnees_coupees_et_bornees) {
  Banc banc;
  // Six proposals give three queries: the blank one goes, the third equals the first once case and
  // spaces are folded, the twelve-word one is cut to eight words, and "quatrième" comes after the
  // cap of three is full.
  banc.modele->repondre(Etape::REQUETES,
                        R"({"requetes": ["Plaque BA13 lambda", "  ", "plaque  ba13 LAMBDA", )"
                        R"("un deux trois quatre cinq six sept huit neuf dix onze douze", "norme NF EN 520", "quatrième"]})");
  RechercheWebLocale outil(banc.modele, banc.options());

  const ResultatOutil r = banc.appeler(outil, QUESTION);

  // Among duplicates the first spelling is the one sent to the engine, with its capitals intact.
  EXPECT_EQ(banc.web.requetes,
            (Urls{"Plaque BA13 lambda", "un deux trois quatre cinq six sept huit", "norme NF EN 520"}));
  // A search that finds nothing adds no note: the answer ends with the "nothing found" line.
  EXPECT_EQ(lignes_de(r.contenu),
              (Lignes{"Recherche web : « Quel est le lambda de la plaque ? »", std::string(RIEN_TROUVE)}));
  // Nothing found: no choice is asked.
  EXPECT_TRUE(banc.modele->demandes(Etape::CHOIX).empty());
}

TEST(RechercheWebLocale, une_etape_json_illisible_se_rabat_sur_la_question_et_les_deux_premiers_resultats) {
  // Four ways for the queries step to fail: text that is not JSON, an empty list, a string where a
  // list is expected, and an empty answer. All must lead to the same fallback.
  for (const std::string requetes : {"pas du JSON", R"({"requetes": []})", R"({"requetes": "lambda"})", ""}) {
    Banc banc;
    // The results are filed under the question itself, because that is the query the fallback
    // sends.
    cinq_pages(banc.web, *banc.modele, "Quel est le lambda de la plaque ?");
    banc.modele->repondre(Etape::REQUETES, requetes).repondre(Etape::CHOIX, R"({"choix": "trois"})");
    RechercheWebLocale outil(banc.modele, banc.options());

    const ResultatOutil r = banc.appeler(outil, QUESTION);

    EXPECT_EQ(banc.web.requetes, Urls{"Quel est le lambda de la plaque ?"}) << requetes;
    // Whatever the fallback of the choice selects, the walk continues down the results until three
    // pages have been read.
    EXPECT_EQ(banc.web.lues, (Urls{"https://site1.fr/fiche", "https://site2.fr/fiche", "https://site3.fr/fiche"}))
        << requetes;
    EXPECT_THAT(r.contenu, HasSubstr("[1] Page 1 —"));
  }
}

TEST(RechercheWebLocale, une_requete_qui_porte_une_donnee_de_l_entreprise_est_retiree_et_nommee) {
  Banc banc;
  cinq_pages(banc.web, *banc.modele, "lambda plaque", 1);
  banc.modele->repondre(Etape::REQUETES, R"({"requetes": ["devis Dupont BTP plaque", "lambda plaque"]})")
      .repondre(Etape::CHOIX, R"({"choix": [1]})");
  std::vector<std::pair<std::string, std::string>> demandees;
  auto options = banc.options();
  // The port returns a reason to withdraw the query, or nothing to let it through. It also
  // receives the conversation, so a rule may depend on it.
  options.requete_sensible = [&](const std::string& requete, const std::string& conversation) -> std::optional<std::string> {
    demandees.emplace_back(requete, conversation);
    if (requete.find("Dupont") != std::string::npos) return "nom de l'entreprise";
    return std::nullopt;
  };
  RechercheWebLocale outil(banc.modele, std::move(options));

  const auto lignes = lignes_de(banc.appeler(outil, QUESTION).contenu);

  // A fatal check, because the indexes read below would otherwise throw and hide the real failure.
  ASSERT_GE(lignes.size(), 3u);
  // The line quotes the withdrawn query but not the reason the port gave, and it sits right under
  // the heading, before the sources.
  EXPECT_EQ(lignes.at(1),
            "Requête(s) retirée(s) : elles portaient une donnée de votre entreprise (« devis Dupont BTP plaque »).");
  EXPECT_EQ(lignes.at(2), "");
  // The withdrawn query must not reach the engine at all: filtering happens before the search, not
  // on its results.
  EXPECT_EQ(banc.web.requetes, Urls{"lambda plaque"});
  EXPECT_THAT(demandees, ElementsAre(std::pair<std::string, std::string>{"devis Dupont BTP plaque", "conv"},
                                     std::pair<std::string, std::string>{"lambda plaque", "conv"}));
}

TEST(RechercheWebLocale, quand_toutes_les_requetes_sont_retirees_rien_n_est_cherche) {
  Banc banc;
  banc.modele->repondre(Etape::REQUETES, R"({"requetes": ["SIRET 123 456 789", "devis Dupont"]})");
  auto options = banc.options();
  // Every query is refused, which leaves an empty list after the filter, whereas the unreadable
  // step leaves one before it.
  options.requete_sensible = [](const std::string&, const std::string&) -> std::optional<std::string> {
    return "donnée de l'entreprise";
  };
  RechercheWebLocale outil(banc.modele, std::move(options));

  const ResultatOutil r = banc.appeler(outil, QUESTION);

  // The question must not step in as a replacement query here: that fallback is for a failed
  // queries step, and using it after a withdrawal could send out the very data just held back.
  EXPECT_TRUE(banc.web.requetes.empty());
  EXPECT_EQ(lignes_de(r.contenu),
              (Lignes{"Recherche web : « Quel est le lambda de la plaque ? »",
                          "Requête(s) retirée(s) : elles portaient une donnée de votre entreprise (« SIRET 123 456 789 » "
                          "; « devis Dupont »).",
                          std::string(RIEN_TROUVE)}));
}

// ---------------------------------------------------------------- choice and reading

TEST(RechercheWebLocale, le_choix_ne_garde_que_les_numeros_des_resultats_une_fois_chacun) {
  Banc banc;
  cinq_pages(banc.web, *banc.modele, "lambda plaque");
  // Every page refused: the whole reading list is tried, in its order.
  for (auto& [url, page] : banc.web.pages) page = std::string("page injoignable");
  // With five results, 0 and 9 are out of range and the second 4 is a repeat, so the choice comes
  // down to result 4 alone.
  banc.modele->repondre(Etape::REQUETES, R"({"requetes": ["lambda plaque"]})")
      .repondre(Etape::CHOIX, R"({"choix": [0, 4, 4, 9]})");
  std::vector<std::pair<Urls, Urls>> ordres;
  auto options = banc.options();
  // Called twice by the tool: first with the valid choices, then with those choices completed to
  // three. Each call also gets the full list of results, and the order returned last is the one
  // the walk follows.
  options.ordonner = [&](const std::string& question, const std::vector<ResultatDeRecherche>& choisis,
                         const std::vector<ResultatDeRecherche>& tous) {
    EXPECT_EQ(question, "Quel est le lambda de la plaque ?");
    Urls c, t;
    for (const auto& r : choisis) c.push_back(r.url);
    for (const auto& r : tous) t.push_back(r.url);
    ordres.emplace_back(c, t);
    // The order of the web rules: the chosen first, here the other way round.
    std::vector<ResultatDeRecherche> ordre(choisis.rbegin(), choisis.rend());
    // Unchosen results follow in their original order, so no result is lost and the walk can go
    // past the chosen ones.
    for (const auto& r : tous)
      if (std::find(choisis.begin(), choisis.end(), r) == choisis.end()) ordre.push_back(r);
    return ordre;
  };
  RechercheWebLocale outil(banc.modele, std::move(options));

  banc.appeler(outil, QUESTION);

  const Urls tous{"https://site1.fr/fiche", "https://site2.fr/fiche", "https://site3.fr/fiche", "https://site4.fr/fiche",
                  "https://site5.fr/fiche"};
  ASSERT_EQ(ordres.size(), 2u);
  // Result 4 alone is chosen, completed by the next ones in reading order.
  EXPECT_EQ(ordres[0], (std::pair{Urls{"https://site4.fr/fiche"}, tous}));
  // The first call returned 4, 1, 2, 3, 5; its first three become the chosen ones of the second
  // call.
  EXPECT_EQ(ordres[1],
            (std::pair{Urls{"https://site4.fr/fiche", "https://site1.fr/fiche", "https://site2.fr/fiche"}, tous}));
  // The second call reverses 4, 1, 2 into 2, 1, 4, then adds 3 and 5. As no page can be read, all
  // five are tried and the whole order becomes visible.
  EXPECT_EQ(banc.web.lues, (Urls{"https://site2.fr/fiche", "https://site1.fr/fiche", "https://site4.fr/fiche",
                                 "https://site3.fr/fiche", "https://site5.fr/fiche"}));
}

TEST(RechercheWebLocale, six_resultats_au_plus_sont_tentes_et_une_adresse_revue_garde_son_premier_resultat) {
  Banc banc;
  std::vector<ResultatDeRecherche> a, b;
  // Six results in the first search, one more than the five kept per search.
  for (int i = 1; i <= 6; ++i) a.push_back(resultat(std::to_string(i)));
  for (int i = 1; i <= 5; ++i) b.push_back(resultat(std::to_string(i + 10)));
  // The same page under another form of its address, and another title.
  b[0] = {.titre = "Autre titre", .url = "http://site1.fr/fiche/", .extrait = ""};
  // No page is registered for these addresses, so each read gets the default 404 refusal and none
  // can end the walk early.
  banc.web.recherches["a"] = {.resultats = a, .secours = std::nullopt};
  banc.web.recherches["b"] = {.resultats = b, .secours = std::nullopt};
  // No choice is queued: the model answers "{}" to that step, and the walk starts from the first
  // results.
  banc.modele->repondre(Etape::REQUETES, R"({"requetes": ["a", "b"]})");
  RechercheWebLocale outil(banc.modele, banc.options());

  banc.appeler(outil, QUESTION);

  const auto choix = banc.modele->demandes(Etape::CHOIX);
  ASSERT_EQ(choix.size(), 1u);
  // Five of each search, the address met again left out: nine results.
  EXPECT_THAT(choix[0], HasSubstr("\n5. Page 5 — https://site5.fr/fiche\n   Extrait 5\n6. Page 12 —"));
  EXPECT_THAT(choix[0], HasSubstr("\n9. Page 15 — https://site15.fr/fiche\n   Extrait 15"));
  // The address seen again differs in scheme, final slash and title. The first result wins, so the
  // second title must appear nowhere. It still used one of the five places of its search, hence 5
  // + 4 = 9 results.
  EXPECT_EQ(choix[0].find("Autre titre"), std::string::npos);
  // The sixth result of the first search is cut before the choice, so the model never sees it.
  EXPECT_EQ(choix[0].find("Page 6"), std::string::npos);
  // No page could be read: six tried, then the walk stops.
  EXPECT_EQ(banc.web.lues, (Urls{"https://site1.fr/fiche", "https://site2.fr/fiche", "https://site3.fr/fiche",
                                 "https://site4.fr/fiche", "https://site5.fr/fiche", "https://site12.fr/fiche"}));
}

TEST(RechercheWebLocale, une_page_sur_un_produit_voisin_est_lue_sans_etre_citee) {
  Banc banc;
  const auto resultats = cinq_pages(banc.web, *banc.modele, "lambda plaque", 3);
  // One sentence on the product asked for and one on a variant, both cited by the model: the
  // filter must act on each sentence, not on the page as a whole.
  banc.web.page(resultats[1].url, "Page 2",
                {"Le lambda de la plaque 2 vaut 0,22 W/m.K.", "La version hydro vaut 0,30 W/m.K."});
  banc.modele->citer("Page 2", R"({"reponse": "Le lambda vaut 0,22 W/m.K.", "phrases": [1, 2]})")
      .citer("Page 3", R"({"reponse": "La version hydro vaut 0,30.", "phrases": [1]})");
  // This page is left with a variant sentence alone. Once it is filtered out nothing remains to
  // quote, so the page ends up in the notes as having no passage.
  banc.web.page(resultats[2].url, "Page 3", {"La version hydro vaut 0,30 W/m.K."});
  banc.modele->repondre(Etape::REQUETES, R"({"requetes": ["lambda plaque"]})")
      .repondre(Etape::CHOIX, R"({"choix": [1, 2, 3]})");
  auto options = banc.options();
  // Site 1 is ruled out by its address. No page title here contains "hydro", so the second test
  // can only match when the tool passes a sentence in the place of the title.
  options.voisins = [](const std::string&, const std::string& titre, const std::string& url) {
    if (url == "https://site1.fr/fiche") return std::vector<std::string>{"hydro", "duo"};
    if (titre.find("hydro") != std::string::npos) return std::vector<std::string>{"hydro"};
    return std::vector<std::string>{};
  };
  RechercheWebLocale outil(banc.modele, std::move(options));

  const ResultatOutil r = banc.appeler(outil, QUESTION);

  // The variant's page counts as read: three pages, no fourth read.
  EXPECT_EQ(banc.web.lues, (Urls{"https://site1.fr/fiche", "https://site2.fr/fiche", "https://site3.fr/fiche"}));
  // The variants are listed in the note as "duo, hydro" although the port returned them the other
  // way round: the names are sorted. The short answer of page 2 stays, since its remaining
  // sentence carries 0,22.
  EXPECT_EQ(lignes_de(r.contenu),
              (Lignes{"Recherche web : « Quel est le lambda de la plaque ? »", "", std::string(PHRASE_CADRE), "",
                          "Sources (phrases recopiées des pages) :",
                          "[1] Page 2 — https://site2.fr/fiche (lue le 2026-12-15)",
                          std::string(REPONSE_LUE) + "Le lambda vaut 0,22 W/m.K.",
                          "    « Le lambda de la plaque 2 vaut 0,22 W/m.K. »", "", "Notes :",
                          "- https://site1.fr/fiche : produit voisin (duo, hydro), page non citée",
                          "- https://site3.fr/fiche : aucun passage ne répond à la question"}));
}

TEST(RechercheWebLocale, une_page_ecartee_ou_reservee_n_est_pas_une_source) {
  Banc banc;
  cinq_pages(banc.web, *banc.modele, "lambda plaque", 3);
  banc.modele->repondre(Etape::REQUETES, R"({"requetes": ["lambda plaque"]})")
      .repondre(Etape::CHOIX, R"({"choix": [1, 2, 3]})");
  auto options = banc.options();
  // This port decides on the address and the sentences of the page, and a reason returned here
  // drops the page from the sources.
  options.ecarter = [](const std::string&, const std::string& url,
                       const std::vector<std::string>& phrases) -> std::optional<std::string> {
    EXPECT_EQ(phrases.size(), 1u);
    if (url == "https://site1.fr/fiche") return "ancien régime : le Code des marchés publics est abrogé";
    return std::nullopt;
  };
  // Judges the sentences alone, without the address. Its reason, like that of `ecarter`, leads to
  // a note ending in "page non citée".
  options.reserve = [](const std::vector<std::string>& phrases) -> std::optional<std::string> {
    if (phrases.at(0).find("plaque 2") != std::string::npos) return "exemple seulement";
    return std::nullopt;
  };
  RechercheWebLocale outil(banc.modele, std::move(options));

  const auto lignes = lignes_de(banc.appeler(outil, QUESTION).contenu);

  // Index 5 is the first source: heading, blank, framing sentence, blank and sources title come
  // before it. Page 3 is [1] because pages set aside take no number.
  EXPECT_EQ(lignes.at(5), "[1] Page 3 — https://site3.fr/fiche (lue le 2026-12-15)");
  EXPECT_THAT(std::vector(lignes.end() - 3, lignes.end()),
              ElementsAre("Notes :",
                          "- https://site1.fr/fiche : ancien régime : le Code des marchés publics est abrogé, page non "
                          "citée",
                          "- https://site2.fr/fiche : exemple seulement, page non citée"));
}

TEST(RechercheWebLocale, une_version_etrangere_n_est_citee_qu_en_dernier_recours_avec_sa_raison) {
  Banc banc;
  cinq_pages(banc.web, *banc.modele, "lambda plaque", 4);
  // Pages 1 and 2 are acceptable to the port but have nothing to quote. That leaves the run
  // without an ordinary source, the condition for the last resort.
  banc.modele->citer("Page 1", R"({"reponse": "", "phrases": []})")
      .citer("Page 2", R"({"reponse": "", "phrases": []})");
  banc.modele->repondre(Etape::REQUETES, R"({"requetes": ["lambda plaque"]})")
      .repondre(Etape::CHOIX, R"({"choix": [1, 2, 3]})");
  auto options = banc.options();
  // The reason starts with the ETRANGERE constant, the mark of a foreign page. The reasons without
  // it, as in the previous test, leave the page out for good.
  const std::string raison = std::string(ETRANGERE) + " : site.co.uk est en anglais, hors du marché français";
  options.ecarter = [&](const std::string&, const std::string& url, const std::vector<std::string>&) -> std::optional<std::string> {
    if (url == "https://site1.fr/fiche" || url == "https://site2.fr/fiche") return std::nullopt;
    return raison;
  };
  // The last resort goes without the reservation port.
  options.reserve = [](const std::vector<std::string>&) -> std::optional<std::string> { return "jamais ici"; };
  RechercheWebLocale outil(banc.modele, std::move(options));

  const ResultatOutil r = banc.appeler(outil, QUESTION);

  // The foreign page counts among the three read, so page 4 is not opened to look for something
  // better.
  EXPECT_EQ(banc.web.lues.size(), 3u);
  // The page quoted as a last resort carries its reason in a "réserve" line under its sentences
  // and is absent from the notes.
  EXPECT_EQ(lignes_de(r.contenu),
              (Lignes{"Recherche web : « Quel est le lambda de la plaque ? »", "", std::string(PHRASE_CADRE), "",
                          "Sources (phrases recopiées des pages) :",
                          "[1] Page 3 — https://site3.fr/fiche (lue le 2026-12-15)",
                          std::string(REPONSE_LUE) + "Le lambda vaut 0,23 W/m.K.",
                          "    « Le lambda de la plaque 3 vaut 0,23 W/m.K. »", "    (réserve : " + raison + ")", "",
                          "Notes :", "- https://site1.fr/fiche : aucun passage ne répond à la question",
                          "- https://site2.fr/fiche : aucun passage ne répond à la question"}));
  // Page 1, page 2, then the one foreign page tried.
  EXPECT_EQ(banc.modele->demandes(Etape::CITATION).size(), 3u);
}

// ---------------------------------------------------------------- rewrite

TEST(RechercheWebLocale, une_suite_est_reecrite_sauf_quand_la_reecriture_perd_la_question) {
  const std::string precedente = "Quel est le lambda de la plaque Placo BA13 ?";
  struct Cas {
    std::string reponse;
    std::string cherchee;
  };
  // The fallback keeps both questions: the follow-up as asked, then the previous one in brackets,
  // so the search still knows which product is meant.
  const std::string repli = "Et pour le modèle hydro ? (" + precedente + ")";
  // The last case contains both words of the follow-up and is rejected for its length alone; "hy"
  // is rejected as too short. A valid rewrite must pass the length limits and keep something of
  // the new question.
  const std::vector<Cas> cas{
      {R"({"question": "Quel est le lambda de la plaque Placo BA13 modèle hydro ?"})",
       "Quel est le lambda de la plaque Placo BA13 modèle hydro ?"},
      // Both content words of the follow-up lost: another question.
      {R"({"question": "Quel est le lambda de la plaque Placo BA13 ?"})", repli},
      {"pas du JSON", repli},
      {R"({"question": "hy"})", repli},
      {R"({"question": ")" + std::string(301, 'h') + R"( hydro modèle"})", repli},
  };
  for (const auto& c : cas) {
    Banc banc;
    banc.modele->repondre(Etape::REECRITURE, c.reponse);
    RechercheWebLocale outil(banc.modele, banc.options());

    // Both inputs carry stray spaces and a line break, while the prompt expected below is on clean
    // single-spaced lines: blanks are normalised before the model or the fallback uses them.
    const ResultatOutil r =
        banc.appeler(outil, {{"question", "  Et pour le modèle hydro ?  "}, {"suite_de", " Quel est  le lambda de\nla plaque Placo BA13 ? "}});

    EXPECT_THAT(banc.modele->demandes(Etape::REECRITURE),
                ElementsAre("Question précédente : " + precedente + "\nQuestion : Et pour le modèle hydro ?"));
    EXPECT_EQ(lignes_de(r.contenu).at(0), "Recherche web : « " + c.cherchee + " »") << c.reponse;
    // The queries are drawn from the rewritten question, or from its fallback, and not from the
    // follow-up as typed.
    EXPECT_THAT(banc.modele->demandes(Etape::REQUETES), ElementsAre("Question : " + c.cherchee));
  }
}

TEST(RechercheWebLocale, le_repli_de_la_reecriture_tient_en_trois_cents_caracteres) {
  Banc banc;
  RechercheWebLocale outil(banc.modele, banc.options());
  // 291 characters, so valid by itself; with the follow-up (25) and the space and brackets (3) the
  // fallback would be 319 and has to be cut to 300.
  const std::string precedente = std::string(280, 'e') + " précédente";
  const ResultatOutil r = banc.appeler(outil, {{"question", "Et pour le modèle hydro ?"}, {"suite_de", precedente}});
  const std::string attendue = "Et pour le modèle hydro ? (" + precedente + ")";
  // The cut counts characters, not bytes: "è" takes two bytes, so a cut at 300 bytes would end one
  // letter earlier. The closing bracket is lost in the cut.
  EXPECT_EQ(lignes_de(r.contenu).at(0),
            "Recherche web : « " + std::string(commun::premiers_points(attendue, 300)) + " »");
  // Without a follow-up, or with one made of blanks, nothing is rewritten.
  for (const Json& suite : {Json(nullptr), Json(" \n ")}) {
    // A new bench for each case, so the absence of a rewrite prompt can be checked on its own.
    Banc autre;
    RechercheWebLocale sans_suite(autre.modele, autre.options());
    autre.appeler(sans_suite, {{"question", "Quel lambda ?"}, {"suite_de", suite}});
    EXPECT_TRUE(autre.modele->demandes(Etape::REECRITURE).empty());
  }
}

// ---------------------------------------------------------------- bounds

TEST(RechercheWebLocale, le_temps_epuise_apres_le_choix_rend_rien_trouve_avec_sa_note) {
  Banc banc;
  cinq_pages(banc.web, *banc.modele, "lambda plaque");
  // The clock jumps by the whole allowance while the model is making its choice, so the time is
  // already spent when the reading should begin.
  banc.modele->repondre(Etape::REQUETES, R"({"requetes": ["lambda plaque"]})")
      .repondre(Etape::CHOIX, R"({"choix": [1]})", [&] { banc.maintenant += std::chrono::seconds(DUREE_MAX_S); });
  RechercheWebLocale outil(banc.modele, banc.options());

  const ResultatOutil r = banc.appeler(outil, QUESTION);

  EXPECT_TRUE(banc.web.lues.empty());
  // Progress is announced just for pages about to be read, so a walk that never starts reports
  // nothing.
  EXPECT_TRUE(banc.avancees.empty());
  EXPECT_EQ(lignes_de(r.contenu),
              (Lignes{"Recherche web : « Quel est le lambda de la plaque ? »", std::string(RIEN_TROUVE),
                          "- durée maximale atteinte : réponse avec les pages déjà lues"}));
}

TEST(RechercheWebLocale, le_temps_epuise_pendant_la_lecture_rend_les_pages_deja_lues) {
  Banc banc;
  cinq_pages(banc.web, *banc.modele, "lambda plaque");
  banc.modele->repondre(Etape::REQUETES, R"({"requetes": ["lambda plaque"]})")
      .repondre(Etape::CHOIX, R"({"choix": [1, 2, 3]})");
  auto options = banc.options();
  // The original port is copied, then captured by value: `options` is moved into the tool
  // afterwards, and a wrapper calling options.lire would end up calling itself.
  auto lire = options.lire;
  options.lire = [&, lire](const std::string& url, const EvenementArret& arret) {
    // Each read costs 70 seconds. The second starts at 70 and ends at 140; the limit is checked
    // before the third, so the page that overran is kept and quoted.
    banc.maintenant += std::chrono::seconds(70);
    return lire(url, arret);
  };
  RechercheWebLocale outil(banc.modele, std::move(options));

  const auto lignes = lignes_de(banc.appeler(outil, QUESTION).contenu);

  EXPECT_EQ(banc.web.lues, (Urls{"https://site1.fr/fiche", "https://site2.fr/fiche"}));
  // Source [1] fills three lines, 5 to 7 (title, short answer, sentence), which puts [2] at index
  // 8.
  EXPECT_EQ(lignes.at(8), "[2] Page 2 — https://site2.fr/fiche (lue le 2026-12-15)");
  EXPECT_EQ(lignes.back(), "- durée maximale atteinte : réponse avec les pages déjà lues");
}

TEST(RechercheWebLocale, une_run_arretee_ne_lit_plus_et_le_dit) {
  Banc banc;
  cinq_pages(banc.web, *banc.modele, "lambda plaque");
  // The context is made here, not by appeler, because the callback must raise the stop on the same
  // context the run receives.
  const ContexteOutil contexte = banc.contexte();
  banc.modele->repondre(Etape::REQUETES, R"({"requetes": ["lambda plaque"]})")
      .repondre(Etape::CHOIX, R"({"choix": [1]})", [&] { contexte.arret.lever(); });
  RechercheWebLocale outil(banc.modele, banc.options());

  const ResultatOutil r = outil.executer(QUESTION, contexte);

  // The stop comes during the choice, and it is seen before the first read.
  EXPECT_TRUE(banc.web.lues.empty());
  EXPECT_EQ(lignes_de(r.contenu).back(), "- recherche arrêtée : réponse avec les pages déjà lues");
}

TEST(RechercheWebLocale, les_plafonds_de_la_run_valent_pour_tous_ses_appels) {
  Banc banc;
  // Every query leads to the same single page, site 1, so the second call meets again a page the
  // first one has read.
  for (const std::string q : {"a", "b", "c", "d", "e", "f"}) cinq_pages(banc.web, *banc.modele, q, 1);
  for (int i = 0; i < 2; ++i)
    banc.modele->repondre(Etape::REQUETES, R"({"requetes": ["a", "b", "c"]})")
        .repondre(Etape::CHOIX, R"({"choix": [1]})");
  auto options = banc.options();
  // Four searches are allowed for two calls that each want three, and one read for both, so the
  // second call runs into both limits.
  options.recherches_par_run = 4;
  options.lectures_par_run = 1;
  RechercheWebLocale outil(banc.modele, std::move(options));

  const auto premier = lignes_de(banc.appeler(outil, QUESTION).contenu);
  const auto second = lignes_de(banc.appeler(outil, QUESTION).contenu);

  // Three searches, then one: the fourth of the run.
  EXPECT_EQ(banc.web.requetes, (Urls{"a", "b", "c", "a"}));
  // The page read by the first call is not quoted again from memory: with no read left, the second
  // call has no source at all.
  EXPECT_EQ(second.at(1), std::string(RIEN_TROUVE));
  EXPECT_THAT(std::vector(second.begin() + 2, second.end()),
              ElementsAre("- 4 recherches au plus par tâche : limite atteinte",
                          "- https://site1.fr/fiche : 1 lectures au plus par tâche"));
  // The first call ends on its last sentence, without notes. It used up the one read, but reaching
  // a cap is not reported; being refused by it is.
  EXPECT_EQ(premier.back(), "    « Le lambda de la plaque 1 vaut 0,21 W/m.K. »");
  // The one read of the run went to the first call.
  EXPECT_EQ(banc.web.lues, (Urls{"https://site1.fr/fiche"}));
}

TEST(RechercheWebLocale, le_second_appel_d_une_run_numerote_ses_sources_a_la_suite) {
  Banc banc;
  cinq_pages(banc.web, *banc.modele, "lambda plaque");
  for (int i = 0; i < 3; ++i)
    banc.modele->repondre(Etape::REQUETES, R"({"requetes": ["lambda plaque"]})")
        .repondre(Etape::CHOIX, R"({"choix": [1, 2]})");
  RechercheWebLocale outil(banc.modele, banc.options());

  banc.appeler(outil, QUESTION);
  const auto second = lignes_de(banc.appeler(outil, QUESTION).contenu);
  const auto autre_run = lignes_de(banc.appeler(outil, QUESTION, "run-2").contenu);

  // The first call reads and cites three pages, so the second starts at [4]. Continuous numbers
  // keep each reference unique within a run.
  EXPECT_EQ(second.at(5), "[4] Page 1 — https://site1.fr/fiche (lue le 2026-12-15)");
  // Page 3 was not chosen, yet it completes the walk to three pages and takes the number 6.
  EXPECT_THAT(second, ::testing::Contains("[6] Page 3 — https://site3.fr/fiche (lue le 2026-12-15)"));
  // Another run has its own count and starts again at [1], even on the same tool.
  EXPECT_EQ(autre_run.at(5), "[1] Page 1 — https://site1.fr/fiche (lue le 2026-12-15)");
}

TEST(RechercheWebLocale, seize_runs_sont_suivies_la_premiere_ajoutee_oubliee_la_premiere) {
  Banc banc;
  cinq_pages(banc.web, *banc.modele, "q", 1);
  auto options = banc.options();
  // One search per run, so a second call under the same identifier hits the cap for as long as the
  // run is still tracked. With no reads allowed, the reading plays no part.
  options.recherches_par_run = 1;
  options.lectures_par_run = 0;
  RechercheWebLocale outil(banc.modele, std::move(options));
  // Queues the queries just before each call; the choice is left to its fallback since nothing can
  // be read.
  const auto chercher = [&](const std::string& run) {
    banc.modele->repondre(Etape::REQUETES, R"({"requetes": ["q"]})");
    return banc.appeler(outil, QUESTION, run).contenu;
  };
  // The note appears when a search is refused, not when the last one allowed is made, so a first
  // call never shows it.
  const auto limite = [](const std::string& contenu) {
    return contenu.find("1 recherches au plus par tâche : limite atteinte") != std::string::npos;
  };

  // The bound is inclusive: one run more than the tool tracks, each making its first call.
  for (std::size_t i = 0; i <= RUNS_SUIVIS; ++i) EXPECT_FALSE(limite(chercher("run-" + std::to_string(i))));
  // The seventeenth run pushed the first out: it starts again from nothing; the last is still at its cap.
  EXPECT_FALSE(limite(chercher("run-0")));
  // Builds "run-" followed by RUNS_SUIVIS, the last run of the loop.
  EXPECT_TRUE(limite(chercher(std::to_string(RUNS_SUIVIS).insert(0, "run-"))));
  // Bringing run-0 back pushed out run-1, the oldest left. Run-2 is still tracked, which shows
  // that one entry goes at a time.
  EXPECT_TRUE(limite(chercher("run-2")));
}

// ---------------------------------------------------------------- the tool port

TEST(RechercheWebLocale, valide_ses_arguments_dans_l_ordre) {
  Banc banc;
  const RechercheWebLocale outil(banc.modele, banc.options());
  const std::string question_ = "question : une chaîne de 5 à 300 caractères est requise";
  const std::string cles = "arguments : seuls « question » et « suite_de » sont attendus";
  const std::string suite = "suite_de : une chaîne de 300 caractères au plus";
  // Lengths are counted in characters after trimming: "éèàç" is 4 and refused despite its 8 bytes,
  // "éèàçù" is 5 and accepted. When several faults meet, one message is returned: an unknown key
  // is named before a bad "suite_de".
  const std::vector<std::pair<Json, std::optional<std::string>>> cas{
      {{{"question", "Quel lambda ?"}}, std::nullopt},
      {{{"question", "  éèàç  "}}, question_},
      {{{"question", "  éèàçù  "}}, std::nullopt},
      {{{"question", std::string(300, 'e')}}, std::nullopt},
      {{{"question", std::string(150, 'e') + std::string(150, 'e')}, {"suite_de", nullptr}}, std::nullopt},
      {{{"question", std::string(301, 'e')}}, question_},
      {{{"question", 12345}}, question_},
      {Json::object(), question_},
      {Json::array(), question_},
      {{{"question", "court"}, {"suite_de", 4}, {"page", 2}}, cles},
      {{{"question", "Quel lambda ?"}, {"suite_de", 4}}, suite},
      {{{"question", "Quel lambda ?"}, {"suite_de", std::string(301, 'e')}}, suite},
      {{{"question", "Quel lambda ?"}, {"suite_de", std::string(300, 'e')}}, std::nullopt},
  };
  for (const auto& [arguments, erreur] : cas) EXPECT_EQ(outil.valider(arguments), erreur) << arguments.dump();

  const SpecOutil spec = outil.spec();
  EXPECT_EQ(spec.nom, "web_research");
  EXPECT_EQ(spec.effet, Effet::LECTURE);
  // Only the question is required, and extra keys are forbidden in the schema as they are in
  // valider, so the model and the check agree.
  EXPECT_EQ(spec.parametres.at("required"), commun::JsonOrdonne::array({"question"}));
  EXPECT_EQ(spec.parametres.at("additionalProperties"), false);
  EXPECT_TRUE(outil.cibles(QUESTION).empty());
  // As a read-only tool it asks for no approval, whatever the question says; sensitive text is
  // handled later, query by query, through the requete_sensible port.
  EXPECT_EQ(outil.raison_d_accord({{"question", "devis Dupont BTP"}}, banc.contexte()), std::nullopt);
}

TEST(RechercheWebLocale, refuse_d_etre_construite_sans_modele_ni_ports) {
  Banc banc;
  // Each copy lacks exactly one port, so a throw can be put down to that port.
  auto sans_chercher = banc.options();
  sans_chercher.chercher = {};
  auto sans_lire = banc.options();
  sans_lire.lire = {};
  // The failure comes at construction, not at the first call in the middle of a run.
  EXPECT_THROW(RechercheWebLocale(nullptr, banc.options()), std::invalid_argument);
  EXPECT_THROW(RechercheWebLocale(banc.modele, sans_chercher), std::invalid_argument);
  EXPECT_THROW(RechercheWebLocale(banc.modele, sans_lire), std::invalid_argument);
}

}  // namespace
}  // namespace orvalin::kernel
