#pragma once
// The web research of a small local model: code plays the whole research
// (rewrite a follow-up, write the queries, search, choose, read, cite) and
// asks the model only for short JSON answers. A page read reaches the answer
// only through the sentences the citation step copies, framed as outside
// content. The tool knows neither the engine, the reader nor the web rules:
// the composition root gives them as ports.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/application/evenement_arret.hpp"
#include "kernel/application/ports.hpp"
#include "kernel/application/recherche_web.hpp"

namespace orvalin::kernel::application {

inline constexpr std::string_view WEB_RESEARCH = "web_research";
// Queries searched at most per call.
inline constexpr std::size_t REQUETES_MAX = 3;
// Words kept of a query.
inline constexpr std::size_t MOTS_PAR_REQUETE = 8;
// Results kept per query.
inline constexpr std::size_t RESULTATS_PAR_REQUETE = 5;
// Pages read per call, and pages the model may choose.
inline constexpr std::size_t PAGES_MAX = 3;
// Results tried at most per call.
inline constexpr std::size_t LECTURES_TENTEES_MAX = 6;
// Page text the citation step shows the model.
inline constexpr std::size_t CARACTERES_PAR_PAGE = 8000;
// Seconds a call may spend before it answers with what it has.
inline constexpr std::int64_t DUREE_MAX_S = 120;
// Start of the reason the page judgement gives for a page in another language.
inline constexpr std::string_view ETRANGERE = "version étrangère";
// Words of the note for a page that cannot be read.
inline constexpr std::string_view NON_LISIBLE = "non lisible";

inline constexpr std::string_view SYSTEME_REECRITURE =
    "Une question de l'utilisateur fait suite à sa question précédente et n'a pas de sens seule (« son », « sa », "
    "« et pour… »). Réécris-la en une question complète, en français, qui nomme le produit, la norme ou l'organisme "
    "de la question précédente (ou celui que la suite nomme à sa place). Ne réponds pas à la question. Réponds en "
    "JSON : {\"question\": \"...\"}.";
inline constexpr std::string_view SYSTEME_REQUETES =
    "Tu prépares une recherche sur le web. Réponds en JSON : {\"requetes\": [\"...\", \"...\"]}.\n"
    "Deux ou trois requêtes courtes (8 mots au plus), en français, avec les mots exacts d'un nom de produit, d'une "
    "norme ou d'un organisme. Jamais le nom de l'entreprise de l'utilisateur, ses clients, ses montants ni ses "
    "chantiers.";
inline constexpr std::string_view SYSTEME_CHOIX =
    "Tu choisis les pages à lire pour répondre à une question. Réponds en JSON : {\"choix\": [numéros]}, 3 numéros "
    "au plus, les sources les plus fiables d'abord (fabricant, organisme public, texte officiel, source officielle "
    "pour une règle), puis la plus récente ; pour une règle, le texte en vigueur. La page du produit exact de la "
    "question, jamais celle d'une variante que la question ne nomme pas.";

// One search result; its date is not kept.
struct ResultatDeRecherche {
  std::string titre{};
  std::string url{};
  std::string extrait{};
  bool operator==(const ResultatDeRecherche&) const = default;
};

struct RechercheFaite {
  std::vector<ResultatDeRecherche> resultats{};
  // A fallback engine answered, or the search failed.
  std::optional<std::string> secours{};
  bool operator==(const RechercheFaite&) const = default;
};

using Chercher = std::function<RechercheFaite(const std::string& requete)>;
// A numbered page, or the text of the refusal; the read honours the run's stop event.
using Lire = std::function<std::variant<PageNumerotee, std::string>(const std::string& url, const EvenementArret& arret)>;
// A reason when the query carries the company's data, else nothing.
using RequeteSensible =
    std::function<std::optional<std::string>(const std::string& requete, const std::string& conversation_id)>;
// The reading order of the chosen results among all results.
using Ordonner = std::function<std::vector<ResultatDeRecherche>(
    const std::string& question, const std::vector<ResultatDeRecherche>& choisis,
    const std::vector<ResultatDeRecherche>& tous)>;
// The product-variant words of a title or address that the question does not name.
using Voisins =
    std::function<std::vector<std::string>(const std::string& question, const std::string& titre, const std::string& url)>;
// Whether the page is an official source for the question.
using Officielle = std::function<bool(const std::string& question, const std::string& url)>;
// A reason to set the page aside, or nothing.
using Ecarter = std::function<std::optional<std::string>(const std::string& question, const std::string& url,
                                                         const std::vector<std::string>& phrases)>;

struct OptionsRechercheWebLocale {
  Chercher chercher{};  // required
  Lire lire{};          // required
  RequeteSensible requete_sensible{};                                // empty: never
  std::function<std::chrono::steady_clock::time_point()> horloge{};  // empty: steady_clock
  std::chrono::seconds duree_max{DUREE_MAX_S};
  std::int64_t recherches_par_run = 8;
  std::int64_t lectures_par_run = 10;
  Ordonner ordonner{};      // empty: the chosen results, then the others in their order
  Voisins voisins{};        // empty: none
  Reserve reserve{};        // empty: none
  Officielle officielle{};  // empty: never
  Ecarter ecarter{};        // empty: never
};

// `web_research`: one object per run of a card on the local model; its caps
// hold across every call of a run, the imposed first call included.
class RechercheWebLocale final : public Outil {
 public:
  // std::invalid_argument without the model, `chercher` or `lire`.
  RechercheWebLocale(std::shared_ptr<PortLLM> modele, OptionsRechercheWebLocale options);

  SpecOutil spec() const override;
  std::optional<std::string> valider(const commun::Json& arguments) const override;
  std::vector<Cible> cibles(const commun::Json& arguments) const override;
  // Never: a query that carries the company's data is withdrawn instead.
  std::optional<std::string> raison_d_accord(const commun::Json& arguments,
                                             const ContexteOutil& contexte) const override;
  ResultatOutil executer(const commun::Json& arguments, const ContexteOutil& contexte) override;

 private:
  struct Compteurs {
    std::int64_t recherches = 0;
    std::int64_t lectures = 0;
    std::int64_t sources = 0;
  };
  class Appel;

  // One more search or read of the run, unless the run is at its cap.
  bool prendre(const std::string& run_id, std::int64_t Compteurs::*compteur, std::int64_t plafond);
  // The first number of `n` sources of the run, the count grown by `n`.
  std::int64_t numeroter(const std::string& run_id, std::int64_t n);
  Compteurs& compteurs(const std::string& run_id);  // under verrou_

  std::shared_ptr<PortLLM> modele_;
  OptionsRechercheWebLocale options_;
  std::mutex verrou_;
  std::deque<std::pair<std::string, Compteurs>> runs_;  // guarded by verrou_; the run added first in front
};

}  // namespace orvalin::kernel::application
