/*
 * Plays a whole web research for one question and returns a cited answer as text. `executer`
 * builds a fresh `Appel`, whose `jouer` runs the stages in order: rewrite a follow-up, get queries
 * from the model, search, let the model pick results, read and cite pages, then format. Each stage
 * leaves its outcome in the call's own lists of notes, withdrawn queries, sources and
 * foreign-language pages, and `rendre` turns these into lines. Search and read caps and source
 * numbers belong to the run instead, so they sit in the tool under a mutex. Time and the stop
 * event are tested between steps, and a call cut short still answers with what it has.
 */
#include "kernel/application/recherche_web_locale.hpp"

#include <algorithm>
#include <set>
#include <stdexcept>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace orvalin::kernel::application {

using commun::Json;
using commun::JsonOrdonne;

namespace {

// Lengths are counted in characters of the UTF-8 text, not in bytes. The same two bounds judge the
// question given to `valider` and the model's rewriting in `reecrire`, and the tool's JSON schema
// repeats them as literals, so change them together.
constexpr std::size_t QUESTION_MIN = 5;
constexpr std::size_t QUESTION_MAX = 300;
constexpr std::size_t EXTRAIT_MONTRE = 200;
constexpr std::size_t RAISON_MONTREE = 80;
// Signed copy of the page limit, to compare with the signed count of pages read and to give the
// progress report its total.
constexpr std::int64_t ETAPES_DE_LECTURE = static_cast<std::int64_t>(PAGES_MAX);
constexpr std::string_view ESPACES = " \t\n\r\f\v";

// `noter_une_fois` compares notes by their text, so these two must stay different for both to be
// able to appear.
constexpr std::string_view DUREE_ATTEINTE = "durée maximale atteinte : réponse avec les pages déjà lues";
constexpr std::string_view ARRETEE = "recherche arrêtée : réponse avec les pages déjà lues";

// The schema of a step's answer: an object with one required property.
JsonOrdonne schema_a_un_champ(const std::string& nom, std::string_view propriete) {
  // The property's own schema arrives as JSON text and is parsed here, so a malformed literal
  // throws the first time its step runs.
  JsonOrdonne schema = JsonOrdonne::object();
  schema["type"] = "object";
  schema["properties"][nom] = JsonOrdonne::parse(propriete);
  schema["required"] = JsonOrdonne::array({nom});
  return schema;
}

const JsonOrdonne& schema_reecriture() {
  // Built on the first call and shared afterwards. The 300 repeats QUESTION_MAX, and `reecrire`
  // measures the answer again rather than rely on the model having kept to it.
  static const JsonOrdonne schema = schema_a_un_champ("question", R"({"type": "string", "maxLength": 300})");
  return schema;
}

const JsonOrdonne& schema_requetes() {
  // The 3 repeats REQUETES_MAX; `requetes` still stops at that constant if the model lists more.
  static const JsonOrdonne schema =
      schema_a_un_champ("requetes", R"({"type": "array", "items": {"type": "string"}, "maxItems": 3})");
  return schema;
}

const JsonOrdonne& schema_choix() {
  // The 3 repeats PAGES_MAX. The schema cannot say how many results exist, so `choisir` checks the
  // range of each number itself.
  static const JsonOrdonne schema =
      schema_a_un_champ("choix", R"({"type": "array", "items": {"type": "integer"}, "maxItems": 3})");
  return schema;
}

// Trims both ends but leaves inner blanks alone, unlike `resserre`, and knows only the ASCII
// blanks of ESPACES. A text made only of blanks gives an empty string.
std::string rogne_les_espaces(std::string_view texte) {
  const auto debut = texte.find_first_not_of(ESPACES);
  if (debut == std::string_view::npos) return {};
  return std::string(texte.substr(debut, texte.find_last_not_of(ESPACES) - debut + 1));
}

// Unicode case folding, so "Étanchéité" equals "étanchéité", which a byte comparison would miss.
// Accents still count: "béton" and "beton" stay different.
bool meme_texte_sans_casse(const std::string& a, const std::string& b) {
  const auto ua = icu::UnicodeString::fromUTF8(a);
  const auto ub = icu::UnicodeString::fromUTF8(b);
  return ua.caseCompare(ub, U_FOLD_CASE_DEFAULT) == 0;
}

// The first words of a query, joined by single spaces.
std::string premiers_mots(std::string_view requete) {
  // Blanks of any length separate words, and words past MOTS_PAR_REQUETE are dropped: a query of
  // ten words keeps its first eight. A blank query gives an empty string, which `requetes`
  // discards.
  std::vector<std::string> mots;
  for (std::size_t i = requete.find_first_not_of(ESPACES); i != std::string_view::npos && mots.size() < MOTS_PAR_REQUETE;
       i = requete.find_first_not_of(ESPACES, i)) {
    const std::size_t fin = std::min(requete.find_first_of(ESPACES, i), requete.size());
    mots.emplace_back(requete.substr(i, fin - i));
    i = fin;
    if (i >= requete.size()) break;
  }
  return commun::joindre(mots, " ");
}

// The model may put something other than a string in its list. A number such as 42 becomes the
// text "42", and null becomes empty so that the caller drops it.
std::string texte_d_element(const JsonOrdonne& element) {
  if (element.is_string()) return element.get<std::string>();
  if (element.is_null()) return {};
  return commun::ecrire_json(element);
}

// A refusal's reason as the note gives it: the HTTP status, the robots file or
// the unreachable site when it says so, else its beginning.
std::string raison_courte(const std::string& refus) {
  // The status is looked for first, so a refusal that holds both "HTTP 403" and "robots.txt" is
  // noted as "HTTP 403".
  static const commun::Motif statut(R"(HTTP [0-9]{3})");
  if (const auto c = statut.premiere(refus)) return refus.substr(c->debut, c->fin - c->debut);
  if (refus.find("robots.txt") != std::string::npos) return "robots.txt";
  if (refus.find("injoignable") != std::string::npos) return "injoignable";
  return std::string(commun::premiers_points(refus, RAISON_MONTREE));
}

// Compares normalised addresses, so two results that differ only by http or https, a fragment or a
// final slash count as one page and are not read twice.
bool meme_page(const ResultatDeRecherche& a, const ResultatDeRecherche& b) {
  return normaliser_url(a.url) == normaliser_url(b.url);
}

std::vector<ResultatDeRecherche> ordre_par_defaut(const std::vector<ResultatDeRecherche>& choisis,
                                                  const std::vector<ResultatDeRecherche>& tous) {
  // The chosen results keep their rank in front. Each other result is compared with the list as it
  // grows, so a page repeated in `tous` is added once.
  std::vector<ResultatDeRecherche> ordre = choisis;
  for (const auto& r : tous)
    if (std::none_of(ordre.begin(), ordre.end(), [&](const auto& o) { return meme_page(o, r); })) ordre.push_back(r);
  return ordre;
}

}  // namespace

// One call: its question, its start, and its working record.
class RechercheWebLocale::Appel {
 public:
  // The clock starts here, so the rewriting and the queries spend the same time budget as the
  // reads. The context is held by reference: the object must not outlive the `executer` call that
  // made it.
  Appel(RechercheWebLocale& outil, std::string question, const ContexteOutil& contexte)
      : outil_(outil), options_(outil.options_), contexte_(contexte), question_(std::move(question)),
        debut_(maintenant()) {}

  // `rendre` runs whatever the earlier stages gave, so no result, a cap or a timeout still
  // produces an answer. Foreign-language pages are tried only when no other page gave a source. An
  // exception from a model call is not caught here and leaves the tool.
  ResultatOutil jouer(const std::string& precedente) {
    if (!precedente.empty()) reecrire(precedente);
    const std::vector<ResultatDeRecherche> resultats = chercher();
    if (!resultats.empty() && reste_du_temps()) lire(choisir(resultats), resultats);
    if (sources_.empty() && !etrangeres_.empty() && reste_du_temps()) citer_une_etrangere();
    return rendre();
  }

 private:
  std::chrono::steady_clock::time_point maintenant() const {
    return options_.horloge ? options_.horloge() : std::chrono::steady_clock::now();
  }

  // Time is up at the limit or at the run's stop; the answer then says which, once.
  bool reste_du_temps() {
    // The stop is tested before the clock, so a stopped run is reported as stopped even when its
    // time is also over. The limit itself is excluded: with 120 s allowed, a test at exactly 120 s
    // answers false. A step already under way is not cut by the clock, so a call can end somewhat
    // past the limit.
    const bool arretee = contexte_.arret.est_leve();
    if (!arretee && maintenant() - debut_ < options_.duree_max) return true;
    noter_une_fois(arretee ? ARRETEE : DUREE_ATTEINTE);
    return false;
  }

  void noter(std::string note) { notes_.push_back(std::move(note)); }
  // For messages that several steps may raise, such as the time limit or the same fallback notice
  // returned for three queries.
  void noter_une_fois(std::string_view note) {
    if (std::find(notes_.begin(), notes_.end(), note) == notes_.end()) notes_.emplace_back(note);
  }

  // Replaces `question_` with a question that can be understood alone. It must run before the
  // search, because the queries, the choice, the page judgements and the citations all read
  // `question_`.
  void reecrire(const std::string& precedente) {
    const ReponseJson lue =
        _demander(*outil_.modele_, SYSTEME_REECRITURE,
                  "Question précédente : " + precedente + "\nQuestion : " + question_, schema_reecriture(),
                  contexte_.arret);
    std::string reecrite;
    if (const auto q = lue.objet.find("question"); q != lue.objet.end() && q->is_string())
      reecrite = resserre(q->get<std::string>());
    // A missing field, a value that is no string or an interrupted call leaves `reecrite` empty;
    // its length 0 then leads to the fallback below.
    const std::size_t longueur = commun::longueur_utf8(reecrite);
    if (longueur >= QUESTION_MIN && longueur <= QUESTION_MAX) {
      // A rewrite that loses what the follow-up asked is another question.
      const std::set<std::string> avant = mots_pleins(question_);
      const std::set<std::string> apres = mots_pleins(reecrite);
      // Counts the content words of the follow-up that the rewriting no longer has. Up to half may
      // go, rounded down: with five words two may be lost, with one word none.
      const auto perdus = std::count_if(avant.begin(), avant.end(), [&](const auto& m) { return !apres.count(m); });
      if (static_cast<std::size_t>(perdus) <= avant.size() / 2) {
        question_ = std::move(reecrite);
        return;
      }
    }
    // Fallback without the model: the follow-up, then the previous question in parentheses. The
    // follow-up comes first so that the cut at QUESTION_MAX falls on the previous question.
    question_ = std::string(commun::premiers_points(question_ + " (" + precedente + ")", QUESTION_MAX));
  }

  // Gives the queries that may leave for the search engine. The list can be empty when every
  // proposal was withdrawn; `chercher` then searches nothing and the answer names the withdrawn
  // queries.
  std::vector<std::string> requetes() {
    const ReponseJson lue =
        _demander(*outil_.modele_, SYSTEME_REQUETES, "Question : " + question_, schema_requetes(), contexte_.arret);
    std::vector<std::string> proposees;
    if (const auto r = lue.objet.find("requetes"); r != lue.objet.end() && r->is_array() && !r->empty())
      for (const auto& element : *r) proposees.push_back(texte_d_element(element));
    else
      proposees.push_back(question_);

    std::vector<std::string> gardees;
    for (const auto& proposee : proposees) {
      // The cut comes before the checks, so duplicates and company data are judged on the exact
      // text that would be sent.
      std::string requete = premiers_mots(proposee);
      const auto deja = [&](const std::vector<std::string>& liste) {
        return std::any_of(liste.begin(), liste.end(), [&](const auto& g) { return meme_texte_sans_casse(g, requete); });
      };
      // Withdrawn queries are compared too: a repeat in another case is neither judged again nor
      // listed twice in the answer.
      if (requete.empty() || deja(gardees) || deja(retirees_)) continue;
      // A withdrawn query goes to `retirees_` and takes no place among the REQUETES_MAX kept, so a
      // later proposal can still fill it.
      if (options_.requete_sensible && options_.requete_sensible(requete, contexte_.conversation_id)) {
        retirees_.push_back(std::move(requete));
        continue;
      }
      gardees.push_back(std::move(requete));
      if (gardees.size() == REQUETES_MAX) break;
    }
    return gardees;
  }

  // Merges the results of the queries in order, each page once. With three queries of five results
  // the list holds fifteen at most.
  std::vector<ResultatDeRecherche> chercher() {
    std::vector<ResultatDeRecherche> resultats;
    for (const auto& requete : requetes()) {
      if (!reste_du_temps()) break;
      // The search is counted before it is made, so one that fails still spends the run's
      // allowance. The time test comes first, so a call out of time takes nothing from it.
      if (!outil_.prendre(contexte_.run_id, &Compteurs::recherches, options_.recherches_par_run)) {
        noter(std::to_string(options_.recherches_par_run) + " recherches au plus par tâche : limite atteinte");
        break;
      }
      const RechercheFaite faite = options_.chercher(requete);
      if (faite.secours) noter_une_fois(*faite.secours);
      // Counts the results looked at, not those added: if two of a query's first five are already
      // known, it adds three and its sixth is not considered.
      std::size_t pris = 0;
      for (const auto& r : faite.resultats) {
        if (pris == RESULTATS_PAR_REQUETE) break;
        ++pris;
        if (std::none_of(resultats.begin(), resultats.end(), [&](const auto& d) { return meme_page(d, r); }))
          resultats.push_back(r);
      }
    }
    return resultats;
  }

  std::vector<ResultatDeRecherche> ordonner(const std::vector<ResultatDeRecherche>& choisis,
                                            const std::vector<ResultatDeRecherche>& tous) const {
    return options_.ordonner ? options_.ordonner(question_, choisis, tous) : ordre_par_defaut(choisis, tous);
  }

  // Shows the model a list numbered from 1 and returns at most PAGES_MAX results in reading order.
  // `resultats` must not be empty, which `jouer` ensures.
  std::vector<ResultatDeRecherche> choisir(const std::vector<ResultatDeRecherche>& resultats) {
    std::string texte = "Question : " + question_ + "\n\nRésultats :";
    for (std::size_t i = 0; i < resultats.size(); ++i) {
      // One line per result: a title or an excerpt cannot open a line of its own.
      texte += "\n" + std::to_string(i + 1) + ". " + resserre(resultats[i].titre) + " — " + resserre(resultats[i].url);
      if (const std::string extrait = resserre(resultats[i].extrait); !extrait.empty())
        texte += "\n   " + std::string(commun::premiers_points(extrait, EXTRAIT_MONTRE));
    }
    const ReponseJson lue = _demander(*outil_.modele_, SYSTEME_CHOIX, texte, schema_choix(), contexte_.arret);
    std::vector<ResultatDeRecherche> choisis;
    std::vector<std::int64_t> pris;
    // Numbers out of range or repeated are skipped rather than failing the step. With five
    // results, an answer of 7, 2, 2, 0 keeps only result 2, found at index 1.
    if (const auto c = lue.objet.find("choix"); c != lue.objet.end())
      for (const std::int64_t n : _numeros(*c)) {
        if (n < 1 || n > static_cast<std::int64_t>(resultats.size()) ||
            std::find(pris.begin(), pris.end(), n) != pris.end())
          continue;
        pris.push_back(n);
        choisis.push_back(resultats[static_cast<std::size_t>(n - 1)]);
      }
    // With no valid number, the first two results of the search stand in, or the only one there
    // is.
    if (choisis.empty())
      choisis.assign(resultats.begin(), resultats.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(2, resultats.size())));
    // The default order fills the list behind the choice: one chosen result is followed by the
    // first two others before the cut to PAGES_MAX.
    std::vector<ResultatDeRecherche> ordre = ordonner(choisis, resultats);
    if (ordre.size() > PAGES_MAX) ordre.resize(PAGES_MAX);
    return ordre;
  }

  // LUE means the page was obtained and uses up one reading step, even if it is then set aside or
  // gives no passage. NON_LUE means the read was refused, so another result may take its place.
  // PLAFOND means the run has no reads left.
  enum class Issue { LUE, NON_LUE, PLAFOND };

  void lire(const std::vector<ResultatDeRecherche>& choisis, const std::vector<ResultatDeRecherche>& resultats) {
    // Ordered a second time, now against all the results, so that others follow the chosen pages
    // as replacements for those that cannot be read. The list is cut at LECTURES_TENTEES_MAX.
    std::vector<ResultatDeRecherche> liste = ordonner(choisis, resultats);
    if (liste.size() > LECTURES_TENTEES_MAX) liste.resize(LECTURES_TENTEES_MAX);
    std::int64_t lues = 0;
    for (const auto& resultat : liste) {
      // Two limits work together: the loop ends after three pages obtained or six results tried.
      // After two refusals, for example, four candidates remain for the three reading steps.
      if (lues == ETAPES_DE_LECTURE || !reste_du_temps()) break;
      // The step shown is the one being attempted, so after a refused page the next one is
      // announced under the same number.
      contexte_.avancer(lues + 1, ETAPES_DE_LECTURE, "Lecture de " + resultat.url);
      const Issue issue = lire_et_citer(resultat);
      // Every later read would meet the same cap.
      if (issue == Issue::PLAFOND) break;
      if (issue == Issue::LUE) ++lues;
    }
  }

  // Takes one result through the read, the variant check, the page judgement and the citation. The
  // checks that need no model come first, so a page set aside costs no model call.
  Issue lire_et_citer(const ResultatDeRecherche& resultat) {
    // Counted before the read, so a refused page also spends one of the run's reads.
    if (!outil_.prendre(contexte_.run_id, &Compteurs::lectures, options_.lectures_par_run)) {
      noter(resultat.url + " : " + std::to_string(options_.lectures_par_run) + " lectures au plus par tâche");
      return Issue::PLAFOND;
    }
    auto lecture = options_.lire(resultat.url, contexte_.arret);
    if (const auto* refus = std::get_if<std::string>(&lecture)) {
      // A redirect refusal is noted in full, since `raison_courte` could cut it. The others are
      // shortened and the page is called official when the port says so.
      if (refus->starts_with("redirige"))
        noter(resultat.url + " : " + *refus);
      else
        noter(resultat.url + " : page " +
              (options_.officielle && options_.officielle(question_, resultat.url) ? "officielle " : "") +
              std::string(NON_LISIBLE) + " (" + raison_courte(*refus) + ")");
      return Issue::NON_LUE;
    }
    // From here the notes and the source use the address carried by the page, as the reader gave
    // it, and no longer the address of the search result.
    PageNumerotee page = std::move(std::get<PageNumerotee>(lecture));
    if (const auto voisins = variantes(page.titre, page.url); !voisins.empty()) {
      noter(page.url + " : produit voisin (" + commun::joindre(voisins, ", ") + "), page non citée");
      return Issue::LUE;
    }
    if (options_.ecarter) {
      std::vector<std::string> textes;
      for (const auto& [numero, texte] : page.phrases) textes.push_back(texte);
      if (auto raison = options_.ecarter(question_, page.url, textes)) {
        // The start of the reason decides the page's fate: a foreign-language page is kept with
        // its reason for `citer_une_etrangere`, while any other reason rejects it with a note. The
        // judgement port must therefore begin such a reason with ETRANGERE exactly.
        if (raison->starts_with(ETRANGERE))
          etrangeres_.emplace_back(std::move(page), std::move(*raison));
        else
          noter(page.url + " : " + *raison + ", page non citée");
        return Issue::LUE;
      }
    }
    Citation citation = citer_la_page(*outil_.modele_, question_, page, contexte_.arret, CARACTERES_PAR_PAGE,
                                      options_.reserve);
    // A sentence about a variant speaks of another product than the one asked.
    std::erase_if(citation.phrases, [&](const PhraseNumerotee& p) { return !variantes(p.second, "").empty(); });
    // Only copied sentences make a source: a citation left with a short answer and no sentence is
    // dropped. On this path a reservation also rejects the page.
    if (citation.phrases.empty())
      noter(page.url + " : aucun passage ne répond à la question");
    else if (citation.reserve)
      noter(page.url + " : " + *citation.reserve + ", page non citée");
    else
      sources_.emplace_back(std::move(page), std::move(citation));
    return Issue::LUE;
  }

  // Serves for a page's title and address, and for a single sentence passed as the title with an
  // empty address. Sorting comes first because `std::unique` removes only neighbouring duplicates.
  std::vector<std::string> variantes(const std::string& titre, const std::string& url) const {
    if (!options_.voisins) return {};
    std::vector<std::string> mots = options_.voisins(question_, titre, url);
    std::sort(mots.begin(), mots.end());
    mots.erase(std::unique(mots.begin(), mots.end()), mots.end());
    return mots;
  }

  // A page in another language is a last resort: its reason becomes the reservation.
  void citer_une_etrangere() {
    for (auto& [page, raison] : etrangeres_) {
      if (!reste_du_temps()) return;
      // No reservation check is passed, since the reason the page was set aside takes that field
      // just below.
      Citation citation = citer_la_page(*outil_.modele_, question_, page, contexte_.arret, CARACTERES_PAR_PAGE);
      if (citation.phrases.empty()) continue;
      citation.reserve = raison;
      // The first foreign page that yields a sentence ends the search, so an answer built this way
      // has a single source.
      sources_.emplace_back(page, std::move(citation));
      return;
    }
  }

  // Writes the answer line by line. The fact check reads it back, so the shared constants, the
  // indents and the one-piece-per-line layout form a format that must change together with its
  // reader.
  ResultatOutil rendre() {
    std::vector<std::string> lignes{"Recherche web : « " + question_ + " »"};
    if (!retirees_.empty()) {
      std::vector<std::string> citees;
      for (const auto& r : retirees_) citees.push_back("« " + r + " »");
      lignes.push_back("Requête(s) retirée(s) : elles portaient une donnée de votre entreprise (" +
                       commun::joindre(citees, " ; ") + ").");
    }
    // Finding nothing is still a successful call: the answer says so and the notes tell why.
    ResultatOutil resultat{.ok = true, .contenu = {}, .mutation = false};
    if (sources_.empty()) {
      lignes.emplace_back(RIEN_TROUVE);
      for (const auto& note : notes_) lignes.push_back("- " + note);
      resultat.contenu = commun::joindre(lignes, "\n");
      return resultat;
    }
    // Numbers are taken only now that the list of sources is final, so the run's sequence has no
    // gap. If an earlier call cited two sources, this one starts at [3].
    const std::int64_t premier = outil_.numeroter(contexte_.run_id, static_cast<std::int64_t>(sources_.size()));
    lignes.insert(lignes.end(), {"", std::string(PHRASE_CADRE), "", std::string(ENTETE_DES_CITATIONS)});
    std::int64_t n = premier;
    for (const auto& [page, citation] : sources_) {
      // Every piece of a page stays on its own line: the fact check reads the answer back line by line.
      const std::string titre = resserre(page.titre);
      lignes.push_back("[" + std::to_string(n++) + "] " + (titre.empty() ? resserre(page.url) : titre) + " — " +
                       resserre(page.url) + " (lue le " + resserre(page.date) + ")");
      // The model's own wording appears only when the copied sentences support it; otherwise the
      // source shows its sentences alone.
      if (reponse_appuyee(citation, question_)) lignes.push_back(std::string(REPONSE_LUE) + resserre(citation.reponse));
      for (const auto& [numero, phrase] : citation.phrases) lignes.push_back("    « " + resserre(phrase) + " »");
      if (citation.reserve) lignes.push_back("    (réserve : " + resserre(*citation.reserve) + ")");
    }
    if (!notes_.empty()) {
      lignes.insert(lignes.end(), {"", "Notes :"});
      for (const auto& note : notes_) lignes.push_back("- " + note);
    }
    resultat.contenu = commun::joindre(lignes, "\n");
    // The text now holds sentences from web pages, so it is marked as third-party content, with
    // the first source's address as its origin.
    resultat.tiers = true;
    resultat.provenance = sources_.front().first.url;
    return resultat;
  }

  RechercheWebLocale& outil_;
  // `maintenant` reads this member while `debut_` is being initialised, and members are
  // initialised in declaration order, so it must stay declared before `debut_`.
  const OptionsRechercheWebLocale& options_;
  const ContexteOutil& contexte_;
  std::string question_;
  const std::chrono::steady_clock::time_point debut_;
  std::vector<std::string> retirees_{};
  std::vector<std::string> notes_{};
  std::vector<std::pair<PageNumerotee, Citation>> sources_{};
  std::vector<std::pair<PageNumerotee, std::string>> etrangeres_{};
};

RechercheWebLocale::RechercheWebLocale(std::shared_ptr<PortLLM> modele, OptionsRechercheWebLocale options)
    : modele_(std::move(modele)), options_(std::move(options)) {
  // The members are tested, not the parameters, because the parameters have already been moved
  // from.
  if (!modele_) throw std::invalid_argument("web_research : le modèle est requis");
  if (!options_.chercher) throw std::invalid_argument("web_research : le port de recherche est requis");
  if (!options_.lire) throw std::invalid_argument("web_research : le port de lecture est requis");
}

SpecOutil RechercheWebLocale::spec() const {
  // Parsed once and copied into each description. The lengths written here are enforced separately
  // by `valider`.
  static const JsonOrdonne parametres = JsonOrdonne::parse(R"({
    "type": "object",
    "properties": {
      "question": {"type": "string", "minLength": 5, "maxLength": 300,
                   "description": "La question précise, sans donnée de l'entreprise."},
      "suite_de": {"type": "string", "maxLength": 300,
                   "description": "La question précédente de l'utilisateur, si celle-ci en est la suite (« Et pour le BA18 ? ») : la question est alors réécrite avec son référent."}
    },
    "required": ["question"],
    "additionalProperties": false
  })");
  return SpecOutil{
      .nom = std::string(WEB_RESEARCH),
      .description = "Cherche sur le web et rend une réponse citée (phrases recopiées des pages, adresse, date). Pour "
                     "l'actuel et l'externe : fiche technique ou FDS d'un produit, objet d'une norme, texte "
                     "réglementaire, acheteur public. Jamais pour ce que disent les pièces ou le profil.",
      .parametres = parametres,
      .effet = domain::Effet::LECTURE,
      .avertissement = std::nullopt};
}

// Returns the first error found, or nothing when the arguments are valid. The order of the tests
// matters: `find` needs an object, and `longueur` reads a string, so the type is tested before the
// length.
std::optional<std::string> RechercheWebLocale::valider(const Json& arguments) const {
  const auto question = arguments.is_object() ? arguments.find("question") : arguments.end();
  const auto longueur = [](const Json& v) { return commun::longueur_utf8(rogne_les_espaces(v.get<std::string>())); };
  // The question is measured once trimmed, as `executer` will use it: "  BA13 " counts four
  // characters and is refused.
  if (!arguments.is_object() || question == arguments.end() || !question->is_string() ||
      longueur(*question) < QUESTION_MIN || longueur(*question) > QUESTION_MAX)
    return "question : une chaîne de 5 à 300 caractères est requise";
  for (const auto& [cle, valeur] : arguments.items())
    if (cle != "question" && cle != "suite_de") return "arguments : seuls « question » et « suite_de » sont attendus";
  // An explicit null is accepted and means the same as leaving the field out.
  if (const auto suite = arguments.find("suite_de");
      suite != arguments.end() && !suite->is_null() &&
      (!suite->is_string() || commun::longueur_utf8(suite->get<std::string>()) > QUESTION_MAX))
    return "suite_de : une chaîne de 300 caractères au plus";
  return std::nullopt;
}

// No target is declared, whatever the arguments.
std::vector<Cible> RechercheWebLocale::cibles(const Json& /*arguments*/) const { return {}; }

std::optional<std::string> RechercheWebLocale::raison_d_accord(const Json& /*arguments*/,
                                                               const ContexteOutil& /*contexte*/) const {
  return std::nullopt;
}

// Expects arguments that `valider` accepted: `at` throws if the question is missing. A blank or
// null `suite_de` leaves `precedente` empty, and the question is then used without rewriting.
ResultatOutil RechercheWebLocale::executer(const Json& arguments, const ContexteOutil& contexte) {
  std::string precedente;
  if (const auto suite = arguments.find("suite_de"); suite != arguments.end() && suite->is_string())
    precedente = resserre(suite->get<std::string>());
  Appel appel(*this, rogne_les_espaces(arguments.at("question").get<std::string>()), contexte);
  return appel.jouer(precedente);
}

// Finds the run's counters or creates them at zero, dropping the oldest entry once RUNS_SUIVIS
// runs are held. A run dropped this way starts again from zero if it calls later. The reference
// points into `runs_`, so use it only while holding the lock.
RechercheWebLocale::Compteurs& RechercheWebLocale::compteurs(const std::string& run_id) {
  const auto trouve = std::find_if(runs_.begin(), runs_.end(), [&](const auto& r) { return r.first == run_id; });
  if (trouve != runs_.end()) return trouve->second;
  if (runs_.size() == RUNS_SUIVIS) runs_.pop_front();
  return runs_.emplace_back(run_id, Compteurs{}).second;
}

// The member pointer selects which counter to use, so searches and reads share this code. Test and
// increment happen under one lock, so two simultaneous calls cannot both take the last unit. A
// refusal changes nothing.
bool RechercheWebLocale::prendre(const std::string& run_id, std::int64_t Compteurs::*compteur, std::int64_t plafond) {
  std::lock_guard garde(verrou_);
  std::int64_t& pris = compteurs(run_id).*compteur;
  if (pris >= plafond) return false;
  ++pris;
  return true;
}

// Reserves a block of consecutive numbers in one locked step: with 2 sources already counted and
// `n` = 3, it returns 3 and the count becomes 5.
std::int64_t RechercheWebLocale::numeroter(const std::string& run_id, std::int64_t n) {
  std::lock_guard garde(verrou_);
  std::int64_t& sources = compteurs(run_id).sources;
  const std::int64_t premier = sources + 1;
  sources += n;
  return premier;
}

}  // namespace orvalin::kernel::application
