#include "tools/adapters/outils_web.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "commun/commun.hpp"
#include "knowledge/knowledge.hpp"
#include "tools/adapters/web_langues.hpp"
#include "tools/domain/web.hpp"

namespace orvalin::tools::adapters {

using kernel::ResultatOutil;
using web::Lecture;
using web::PageLue;
using web::Recherche;
using web::Redirection;
using web::Refus;
using web::Resultat;

namespace {

constexpr std::string_view EXEMPLE_DE_DOMAINE = "legifrance.gouv.fr";

kernel::Modele args_recherche() {
  return kernel::modele("ArgsRecherche")
      .champ("query", kernel::texte().min(2).max(300).description("La requête, en quelques mots."))
      .champ("allowed_domains", kernel::liste(kernel::texte())
                                    .max(20)
                                    .optionnel()
                                    .description("Ne garder que ces domaines (ex. " + std::string(EXEMPLE_DE_DOMAINE) +
                                                 ")"))
      .champ("blocked_domains", kernel::liste(kernel::texte())
                                    .max(20)
                                    .optionnel()
                                    .description("Écarter ces domaines. Jamais avec allowed_domains."));
}

kernel::Modele args_page() {
  return kernel::modele("ArgsPage")
      .champ("url", kernel::texte().min(8).max(2000).description("Adresse http(s) de la page."))
      .champ("question", kernel::texte().max(500).optionnel().description(
                             "Ce que tu cherches dans la page : la réponse revient avec les phrases citées."));
}

// A read-only success, neither quoted nor attributed.
ResultatOutil reussite(std::string contenu) {
  return ResultatOutil{.ok = true, .contenu = std::move(contenu), .mutation = false};
}

// A read-only success holding the page's own text: the engine frames it as
// quoted data of the address read.
ResultatOutil contenu_de_page(std::string contenu, const std::string& url) {
  return ResultatOutil{.ok = true, .contenu = std::move(contenu), .mutation = false, .provenance = url, .tiers = true};
}

std::vector<std::string> textes_ou_vide(const kernel::Arguments& a, std::string_view nom) {
  return a.present(nom) ? a.textes(nom) : std::vector<std::string>{};
}

// The query and the call's domains, full stops made spaces: a domain spelled
// after the company's name carries it as surely as the query.
std::string texte_de_la_recherche(const kernel::Arguments& a) {
  std::vector<std::string> morceaux{a.texte("query")};
  for (const std::string_view nom : {"allowed_domains", "blocked_domains"})
    for (std::string domaine : textes_ou_vide(a, nom)) {
      std::replace(domaine.begin(), domaine.end(), '.', ' ');
      morceaux.push_back(std::move(domaine));
    }
  return commun::joindre(morceaux, " ");
}

std::shared_ptr<web::Lecteur> lecteur_de(const OptionsLirePage& options) {
  if (options.lecteur) return options.lecteur;
  return std::make_shared<web::Lecteur>(options.transport, options.resoudre);
}

}  // namespace

std::optional<std::string> OutilWeb::accord_imperatif(const commun::Json& arguments,
                                                      const kernel::ContexteOutil& contexte) const {
  return raison_d_accord(arguments, contexte);
}

std::optional<ResultatOutil> OutilWeb::plafond_atteint(const kernel::ContexteOutil& contexte, std::int64_t plafond,
                                                       std::string_view quoi, std::string_view suite) {
  if (compteur_.prendre(contexte.run_id, plafond)) return std::nullopt;
  return echec(std::to_string(plafond) + " " + std::string(quoi) + " au plus par tâche ; " + std::string(suite));
}

// --- web_search ------------------------------------------------------------

RechercheWeb::RechercheWeb(OptionsRechercheWeb options)
    : OutilWeb(
          "web_search",
          "Recherche sur le web : rend titres, adresses et dates des pages, sans les lire. Lis ensuite les pages "
          "utiles avec fetch_url et une question ; un titre ou une adresse ne prouve rien tant que la page n'est pas "
          "lue. Pour l'actuel et l'externe (produits, normes, textes officiels, acheteurs) ; jamais pour ce que "
          "disent les pièces ou le profil.",
          kernel::Effet::LECTURE, args_recherche()),
      options_(std::move(options)) {
  if (!options_.moteur) options_.moteur = std::make_shared<web::MoteurDuckDuckGo>();
}

std::optional<std::string> RechercheWeb::valider(const commun::Json& arguments) const {
  if (auto erreur = OutilGenerique::valider(arguments)) return erreur;
  const auto a = lire(arguments);
  if (a && !textes_ou_vide(*a, "allowed_domains").empty() && !textes_ou_vide(*a, "blocked_domains").empty())
    return "allowed_domains ou blocked_domains, pas les deux";
  return std::nullopt;
}

std::optional<std::string> RechercheWeb::raison_d_accord_avec(const kernel::Arguments& a,
                                                              const kernel::ContexteOutil& contexte) const {
  const std::vector<std::string> textes =
      options_.textes_de_l_utilisateur ? options_.textes_de_l_utilisateur(contexte.conversation_id)
                                       : std::vector<std::string>{};
  const auto donnee = domain::donnee_de_l_entreprise(texte_de_la_recherche(a), options_.sensibles, textes);
  if (!donnee) return std::nullopt;
  return "Sa recherche contiendrait « " + *donnee +
         " », une information de votre entreprise, qui partirait vers le moteur de recherche";
}

ResultatOutil RechercheWeb::executer_avec(const kernel::Arguments& a, const kernel::ContexteOutil& contexte) {
  const domain::PolitiqueWeb& politique = options_.politique;
  if (auto refus = plafond_atteint(contexte, politique.recherches, "recherches",
                                   "réponds avec ce que tu as déjà trouvé."))
    return *refus;

  // The call may narrow the card's domains, never widen them.
  std::vector<std::string> permis = textes_ou_vide(a, "allowed_domains");
  if (!politique.permis.empty()) {
    std::erase_if(permis, [&](const std::string& d) { return !domain::hote_dans("https://" + d + "/", politique.permis); });
    if (permis.empty()) permis = politique.permis;
  }
  std::vector<std::string> exclus = politique.exclus;
  for (std::string& d : textes_ou_vide(a, "blocked_domains")) exclus.push_back(std::move(d));

  if (options_.pages) options_.pages->noter_activite(contexte.run_id);

  const std::string& requete = a.texte("query");
  Recherche recherche;
  try {
    recherche = options_.moteur->chercher(requete, web::RESULTATS_MAX, permis, exclus);
  } catch (const web::MoteurIndisponible& e) {
    return echec(std::string(e.what()) + ".");
  }
  const std::string note = recherche.secours ? "\n(Note : " + *recherche.secours + ".)" : std::string();
  if (recherche.resultats.empty()) return reussite("web_search : aucun résultat pour « " + requete + " »." + note);

  std::vector<std::string> adresses;
  std::string texte = "Résultats pour « " + requete + " » (" + recherche.moteur + ") :";
  for (std::size_t i = 0; i < recherche.resultats.size(); ++i) {
    const Resultat& r = recherche.resultats[i];
    adresses.push_back(r.url);
    texte += "\n" + std::to_string(i + 1) + ". " + r.titre + "\n   " + r.url;
    if (r.date) texte += " (" + *r.date + ")";
  }
  if (options_.adresses) options_.adresses->ajouter(contexte.conversation_id, adresses);
  return reussite(texte + note);
}

// --- fetch_url --------------------------------------------------------------

LirePage::LirePage(OptionsLirePage options)
    : OutilWeb(
          "fetch_url",
          "Lit une page web ou un PDF (adresse rendue par web_search ou donnée par l'utilisateur). Avec une "
          "question, rend la réponse et les phrases de la page qui la portent, recopiées telles quelles : numérote "
          "tes sources [1], [2]… dans l'ordre où tu les cites, et termine par « Sources : » avec une ligne par "
          "source : [n] titre — adresse.",
          kernel::Effet::LECTURE, args_page()),
      options_(std::move(options)) {
  if (!options_.adresses) throw std::invalid_argument("fetch_url sans registre des adresses connues");
  options_.lecteur = lecteur_de(options_);
}

std::optional<std::string> LirePage::raison_d_accord_avec(const kernel::Arguments& a,
                                                          const kernel::ContexteOutil& contexte) const {
  const std::string& url = a.texte("url");
  if (options_.adresses->connue(contexte.conversation_id, url)) return std::nullopt;
  std::string site = domain::hote(url);
  if (site.starts_with("www.")) site.erase(0, 4);
  if (site.empty()) site = "inconnu";
  return "Ni vous ni la recherche ne lui avez donné l'adresse de cette page (site « " + site +
         " ») : une adresse inconnue pourrait emporter des informations de la conversation";
}

ResultatOutil LirePage::executer_avec(const kernel::Arguments& a, const kernel::ContexteOutil& contexte) {
  const domain::PolitiqueWeb& politique = options_.politique;
  const std::string& url = a.texte("url");
  const std::optional<std::string> question = a.texte_optionnel("question");
  if (!domain::adresse_permise(url, politique.permis, politique.exclus))
    return echec("domaine hors de ceux de cet agent : " + url);
  if (auto refus = plafond_atteint(contexte, politique.lectures, "lectures", "réponds avec ce que tu as déjà lu."))
    return *refus;
  if (options_.pages) options_.pages->noter_activite(contexte.run_id);

  const Lecture lecture = options_.lecteur->lire(url, &contexte.arret);
  if (const auto* refus = std::get_if<Refus>(&lecture)) {
    std::string texte = "page non lue (" + refus->raison +
                        "). Tu ne l'as pas lue : ne la cite pas et ne lui prête aucun contenu ; lis une autre "
                        "source, ou dis que tu ne l'as pas trouvé.";
    if (page_officielle(question.value_or(""), url)) texte += OFFICIELLE_NON_LISIBLE;
    return echec(texte);
  }
  if (const auto* redirection = std::get_if<Redirection>(&lecture)) {
    options_.adresses->ajouter(contexte.conversation_id, {redirection->vers});
    return reussite("La page " + redirection->depuis + " redirige vers un autre site : " + redirection->vers +
                    ". Pour la lire, rappelle fetch_url avec cette adresse.");
  }
  const PageLue& page = std::get<PageLue>(lecture);
  if (options_.pages) options_.pages->noter(contexte.conversation_id, {page.url, url});
  const std::string entete =
      (page.titre.empty() ? page.url : page.titre) + " — " + page.url + " (lue le " + page.date + ")";

  if (question && options_.llm)
    if (const std::shared_ptr<kernel::PortLLM> llm = options_.llm()) return citer(page, *question, entete, *llm, contexte);

  const std::size_t limite =
      std::min<std::size_t>(CARACTERES_SANS_QUESTION, static_cast<std::size_t>(std::max<std::int64_t>(0, contexte.caracteres_max)));
  const std::string_view garde = commun::premiers_points(page.texte, limite);
  std::string texte(garde);
  if (garde.size() < page.texte.size()) texte += "\n[… page tronquée à " + std::to_string(limite) + " caractères]";
  return contenu_de_page(entete + "\n\n" + texte, page.url);
}

ResultatOutil LirePage::citer(const PageLue& lue, const std::string& question, const std::string& entete,
                              kernel::PortLLM& llm, const kernel::ContexteOutil& contexte) const {
  const kernel::PageNumerotee page = numeroter(lue);
  const auto variantes = domain::variantes_hors_question(question, lue.titre, lue.url);
  if (!variantes.empty()) {
    std::vector<std::string> tries(variantes.begin(), variantes.end());
    std::sort(tries.begin(), tries.end());
    return reussite(entete + "\n\nProduit voisin : cette page porte sur une variante (" + commun::joindre(tries, ", ") +
                    ") que la question ne nomme pas. Elle n'est pas une source pour le produit demandé : cherche la "
                    "page du produit exact, ou dis que tu ne l'as pas trouvée.");
  }
  std::vector<std::string> phrases;
  for (const auto& [numero, texte] : page.phrases) phrases.push_back(texte);
  if (const auto raison = page_a_ecarter(question, lue.url, phrases))
    return reussite(entete + "\n\nPage écartée : " + *raison + ". Elle n'est pas une source : lis une autre page.");

  const kernel::Citation citation = kernel::citer_la_page(
      llm, question, page, contexte.arret, CARACTERES_CITES,
      [](const std::vector<std::string>& copiees) -> std::optional<std::string> {
        return domain::reserve_des_phrases(copiees);
      });
  // A stopped step answers an empty citation: the stop, not the page, is the reason.
  if (contexte.arret.est_leve()) return echec("lecture arrêtée par l'utilisateur");
  if (citation.phrases.empty())
    return reussite(entete + "\n\nLa page ne contient pas de passage qui réponde à « " + question + " ».");

  std::vector<std::string> lignes{entete, "", std::string(ENTETE_DES_PHRASES)};
  for (const auto& [numero, texte] : citation.phrases) lignes.push_back("- « " + texte + " »");
  if (citation.reserve)
    lignes.push_back("Attention : " + *citation.reserve + " : ne la donne pas comme la valeur du produit demandé.");
  return contenu_de_page(commun::joindre(lignes, "\n"), lue.url);
}

kernel::PageNumerotee numeroter(const PageLue& lue) {
  kernel::PageNumerotee page{.url = lue.url, .titre = lue.titre, .date = lue.date, .phrases = {}};
  for (auto& phrase : knowledge::phrases_numerotees(lue.texte))
    page.phrases.emplace_back(phrase.numero, std::move(phrase.texte));
  return page;
}

// --- the local research's ports ---------------------------------------------

ChercherPourLeLocal chercher_pour_le_local(std::shared_ptr<const web::MoteurDeRecherche> moteur, domain::PolitiqueWeb politique) {
  return [moteur = std::move(moteur), politique = std::move(politique)](const std::string& requete) {
    Recherche recherche;
    try {
      recherche = moteur->chercher(requete, RESULTATS_PAR_REQUETE, politique.permis, politique.exclus);
    } catch (const web::MoteurIndisponible& e) {
      return RechercheFaite{.resultats = {}, .secours = "recherche impossible : " + std::string(e.what())};
    }
    RechercheFaite faite{.resultats = {}, .secours = recherche.secours};
    for (const Resultat& r : recherche.resultats)
      faite.resultats.push_back(ResultatDeRecherche{.titre = r.titre, .url = r.url, .extrait = r.extrait});
    return faite;
  };
}

LirePourLeLocal lire_pour_le_local(std::shared_ptr<web::Lecteur> lecteur, domain::PolitiqueWeb politique) {
  return [lecteur = std::move(lecteur),
          politique = std::move(politique)](const std::string& url, const kernel::EvenementArret& arret)
             -> std::variant<kernel::PageNumerotee, std::string> {
    Lecture lecture = lecteur->lire(url, &arret);
    if (const auto* redirection = std::get_if<Redirection>(&lecture);
        redirection && domain::adresse_permise(redirection->vers, politique.permis, politique.exclus))
      lecture = lecteur->lire(redirection->vers, &arret);
    if (const auto* refus = std::get_if<Refus>(&lecture)) return refus->raison;
    if (const auto* redirection = std::get_if<Redirection>(&lecture)) return "redirige vers " + redirection->vers;
    return numeroter(std::get<PageLue>(lecture));
  };
}

}  // namespace orvalin::tools::adapters
