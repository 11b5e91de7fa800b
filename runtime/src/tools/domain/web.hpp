#pragma once
// The pure rules of web reading and search: which addresses an agent may have
// read, how an address is brought to HTTPS and matched against a card's
// domains, whether a query would carry the company's data to a search engine,
// robots.txt, official pages, which read pages are no valid source for a
// question, the reading order of results, the answer rules that take out
// the values an answer says it did not find, and the classification of a
// user's request (factual question, question only, follow-up). No network, no state: a
// language's words come in as arguments (tools/adapters/web_langues.hpp binds
// them to the tables).
//
// Addresses are split by libcurl's URL parser, the very parser the reader's
// transport uses, so the host judged here is the host connected to.

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "commun/commun.hpp"

namespace orvalin::tools::domain {

// A host name to its IP addresses as text; empty when the name does not resolve.
using Resoudre = std::function<std::vector<std::string>(const std::string&)>;

// The longest address read or accepted.
inline constexpr std::size_t URL_MAX = 2000;
// IPv6 addresses under this prefix carry an IPv4 address in their low 32 bits.
inline constexpr std::string_view PREFIXE_NAT64 = "64:ff9b::/96";

// Thresholds of the company-data guard.
inline constexpr std::size_t VALEUR_MIN = 4;
inline constexpr std::size_t COLLEE_MIN = 8;
inline constexpr std::size_t CHIFFRES_MIN = 6;
inline constexpr std::size_t SIREN = 9;  // a SIRET is the SIREN and 5 more digits
inline constexpr std::size_t MOTS_DE_PIECE = 6;

// Share of a page's words that another language's function words must exceed.
inline constexpr double PART_ETRANGERE = 0.06;

// The official domains by default: French legal texts, the French government
// (every host under it), the public procurement notices, the European Union.
// The composition may pass others to the rules that take them.
inline const std::vector<std::string> DOMAINES_OFFICIELS{"legifrance.gouv.fr", "gouv.fr", "boamp.fr", "europa.eu"};

// Flattened common words that never name a manufacturer.
extern const std::set<std::string, std::less<>> MOTS_COURANTS;
// Flattened words that mark a product variant.
extern const std::set<std::string, std::less<>> QUALIFICATIFS_DE_VARIANTE;

// A regulatory question; no boundary at the end, so plurals match too.
inline constexpr std::string_view REGLEMENTAIRE =
    "(?i)\\b(?:march[eé]s? publics?|d[eé]lai|seuil|tva|garantie|code|loi|d[eé]cret|arr[eê]t[eé]|r[eè]glement)";
// The superseded public-procurement texts, tested on lower-cased text.
inline constexpr std::array<std::string_view, 3> TEXTES_REMPLACES{
    "code des march[ée]s publics", "ordonnance\\s+(?:n°\\s*)?2015-899", "d[ée]cret\\s+(?:n°\\s*)?2016-360"};
inline constexpr std::string_view REGIME_EN_VIGUEUR = "commande publique";
inline constexpr std::string_view RAISON_ANCIEN_REGIME =
    "page qui décrit un ancien régime (Code des marchés publics abrogé), elle ne fait pas foi";
inline constexpr std::string_view RESERVE_EXEMPLE =
    "la page ne donne qu'un exemple ou une plage de gamme, pas la valeur propre du produit";
inline constexpr std::string_view CONNECTEUR =
    "(?i)\\b(?:toutefois|cependant|n[ée]anmoins|pourtant|en revanche|par contre|or)\\b";
// Reference marks of an answer: « [1] », « [2, 3] », « [4; 5] ».
inline constexpr std::string_view _RENVOI = "\\[\\s*\\d+(?:\\s*[,;]\\s*\\d+)*\\s*\\]";
// A piece made only of references (matched whole).
inline constexpr std::string_view _RENVOIS_SEULS = "(?:\\s*\\[\\s*\\d+(?:\\s*[,;]\\s*\\d+)*\\s*\\])+\\s*[.!?,;]?\\s*";
// A standard reference: capital words followed by a number with its parts (« NF EN 13501-1 »).
inline constexpr std::string_view _REFERENCE = "\\b[A-Z]{2,}(?:[\\s-]+[A-Z]{2,})*[\\s-]*\\d+(?:[.,/-]\\d+)*";

// --- Addresses ---------------------------------------------------------------

// Whether an IP address (text) is not globally reachable (IANA special-purpose
// registries) or is multicast; NAT64 addresses are judged by their IPv4. Text
// that is no IP address is not internal.
bool _ip_interne(std::string_view ip);

// The IP addresses to connect to for `url`; empty when it may not be read
// (not http(s), no host, the workstation, the internal network, no resolution).
std::vector<std::string> adresses_sures(std::string_view url, const Resoudre& resoudre);
bool adresse_sure(std::string_view url, const Resoudre& resoudre);

// Whether the address carries a credential or a secret-named query parameter;
// an address that cannot be split counts as carrying one.
bool url_a_secret(std::string_view url);

// The address with the scheme `http` (any case) changed to `https`; any other unchanged.
std::string en_https(std::string_view url);
// Its host in lower case, without brackets, port or user part; empty when none.
std::string hote(std::string_view url);
// Whether the host is one of the domains or under one (leading full stops ignored).
bool hote_dans(std::string_view url, const std::vector<std::string>& domaines);
// Whether the address is within a card's permitted domains and outside its excluded ones.
bool adresse_permise(std::string_view url, const std::vector<std::string>& permis,
                     const std::vector<std::string>& exclus);

// The last segment of the address's path, trailing "/" removed; empty when none.
std::string _dernier_segment(std::string_view url);

// The flattened form of a text: lower case, no combining marks, runs of
// [0-9a-z] joined by single spaces; and those runs.
std::string _plat(std::string_view texte);
std::vector<std::string> _mots(std::string_view texte);

// The company datum a search query would carry (a profile value as given, or
// six flattened words shared with a long text), or nothing.
std::optional<std::string> donnee_de_l_entreprise(std::string_view requete, const std::vector<std::string>& valeurs,
                                                  const std::vector<std::string>& textes = {});

// --- robots.txt ---------------------------------------------------------------

struct RegleRobots {
  bool permise = false;
  std::string motif;  // as written: "*" any run, final "$" the end
  bool operator==(const RegleRobots&) const = default;
};

// The rules of a site's robots.txt that apply to one agent.
struct RobotsTxt {
  std::vector<RegleRobots> regles;

  static RobotsTxt lire(std::string_view texte, std::string_view agent);
  // Whether the address's path (with its query) may be read.
  bool permet(std::string_view url) const;
  bool operator==(const RobotsTxt&) const = default;

  static const RobotsTxt TOUT_INTERDIT;
};
inline const RobotsTxt RobotsTxt::TOUT_INTERDIT{{RegleRobots{false, "/"}}};

// --- Pages ----------------------------------------------------------------------

// Whether the address is on one of the official domains.
bool officielle(std::string_view url, const std::vector<std::string>& officiels = DOMAINES_OFFICIELS);
// Whether the page is official or the manufacturer's for the question: a label
// of its host is a word of the question of 4 letters or more, not common and
// not wholly matched by `fait`.
bool page_officielle(std::string_view question, std::string_view url, const commun::Motif& fait,
                     const std::vector<std::string>& officiels = DOMAINES_OFFICIELS);

// RESERVE_EXEMPLE when every sentence only gives an example or a range.
std::optional<std::string> reserve_des_phrases(const std::vector<std::string>& phrases);
// The variant words of a page's title and last path segment that the question does not name.
std::set<std::string> variantes_hors_question(std::string_view question, std::string_view titre,
                                              std::string_view url = {});
// The flattened words that name the product in the question.
std::set<std::string> designation(std::string_view question);
// The reason to set aside a page that describes the repealed procurement regime.
std::optional<std::string> ancien_regime(std::string_view question, const std::vector<std::string>& phrases);

// The foreign language whose function words dominate a page, or nothing.
// `comptes` is a range of (language, count) pairs; on a tie the first wins.
template <class Comptes, class Langue>
std::optional<Langue> langue_etrangere(std::size_t total, const Comptes& comptes, const Langue& marche) {
  if (total == 0) return std::nullopt;
  std::size_t du_marche = 0;
  for (const auto& [langue, n] : comptes)
    if (langue == marche) du_marche = n;
  std::optional<Langue> gagnante;
  std::size_t meilleur = 0;
  for (const auto& [langue, n] : comptes) {
    if (langue == marche) continue;
    const auto compte = static_cast<std::size_t>(n);
    if (static_cast<double>(compte) / static_cast<double>(total) <= PART_ETRANGERE || compte <= du_marche) continue;
    if (!gagnante || compte > meilleur) {
      gagnante = langue;
      meilleur = compte;
    }
  }
  return gagnante;
}

// --- Reading order -------------------------------------------------------------

template <class R>
concept AvecTitreEtAdresse = requires(const R& r) {
  { r.titre } -> std::convertible_to<std::string_view>;
  { r.url } -> std::convertible_to<std::string_view>;
};

// What the rank of a result needs from the question, computed once.
struct QuestionAOrdonner {
  std::set<std::string> produit;  // designation
  bool reglementaire = false;
  std::string question;
};
QuestionAOrdonner question_a_ordonner(std::string_view question);
// (variant outside the question, not official for a regulatory question, minus product words of the title).
std::tuple<int, int, long> rang_de_lecture(const QuestionAOrdonner& q, std::string_view titre, std::string_view url,
                                           const std::vector<std::string>& officiels = DOMAINES_OFFICIELS);

// The chosen results by rank, then the other results by rank (stable).
template <AvecTitreEtAdresse R>
std::vector<R> ordonner(std::string_view question, const std::vector<R>& choisis, const std::vector<R>& resultats,
                        const std::vector<std::string>& officiels = DOMAINES_OFFICIELS) {
  const QuestionAOrdonner q = question_a_ordonner(question);
  auto trier = [&](std::vector<R> liste) {
    std::vector<std::pair<std::tuple<int, int, long>, R>> ranges;
    ranges.reserve(liste.size());
    for (auto& r : liste) ranges.emplace_back(rang_de_lecture(q, r.titre, r.url, officiels), std::move(r));
    std::stable_sort(ranges.begin(), ranges.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<R> sortie;
    sortie.reserve(ranges.size());
    for (auto& [rang, r] : ranges) sortie.push_back(std::move(r));
    return sortie;
  };
  std::vector<R> autres;
  for (const R& r : resultats)
    if (std::find(choisis.begin(), choisis.end(), r) == choisis.end()) autres.push_back(r);
  std::vector<R> sortie = trier(choisis);
  for (R& r : trier(std::move(autres))) sortie.push_back(std::move(r));
  return sortie;
}

// --- Requests ------------------------------------------------------------------

// The request patterns of one language (entries `demande.*` of its table).
struct MotifsDeDemande {
  std::shared_ptr<const commun::Motif> interrogatif;
  std::shared_ptr<const commun::Motif> fait;
  std::shared_ptr<const commun::Motif> sur_l_utilisateur;
  std::shared_ptr<const commun::Motif> consigne;
  std::shared_ptr<const commun::Motif> production;
  std::shared_ptr<const commun::Motif> sur_l_agent;
  std::shared_ptr<const commun::Motif> article;
  std::shared_ptr<const commun::Motif> texte_officiel;
  std::shared_ptr<const commun::Motif> relance;
  std::set<std::string> mots_vides_de_requete;
};

// Bounds of a factual question, in characters once its white space is collapsed.
inline constexpr std::size_t QUESTION_MIN = 5;
inline constexpr std::size_t QUESTION_MAX = 300;
// The shortest word of a question compared with the user's file names.
inline constexpr std::size_t MOT_DE_NOM_MIN = 5;
// The most characters of an imposed query, and of the previous question sent along.
inline constexpr std::size_t QUESTION_IMPOSEE_MAX = 300;
// A name token, and a proper name: a digit anywhere, two capitals at its
// start, or a capital followed by a small letter.
inline constexpr std::string_view _NOM = "[A-Za-zÀ-ÿ0-9][\\wÀ-ÿ.'’-]*";
inline constexpr std::string_view _PROPRE = "\\d|^[A-ZÀ-Þ]{2,}|^[A-ZÀ-Þ][a-zà-ÿ]";

// Whether a text, on its own, asks for an outside fact.
using DeFait = std::function<bool(const std::string& texte)>;

// The text with every run of white space made one space, trimmed.
std::string _replie(std::string_view texte);

// Whether the request asks for an outside fact (a value, a standard, a date,
// a product…) that the web must answer rather than the model's memory.
bool question_de_fait(std::string_view texte, const MotifsDeDemande& motifs);
// Whether the request only asks a question; in doubt it asks for a deliverable.
bool question_sans_livrable(std::string_view texte, const MotifsDeDemande& motifs);
// Whether a significant word of the question names one of the user's files
// (paths read with Windows and POSIX separators alike).
bool question_sur_ses_fichiers(std::string_view question, const std::vector<std::string>& chemins,
                               const std::set<std::string>& mots_vides);
// Whether the request leans on what was said before.
bool relance(std::string_view texte, const MotifsDeDemande& motifs);
// Whether the follow-up continues a factual question (`de_fait` judges the previous one).
bool suite_d_une_question_de_fait(std::string_view question, std::string_view precedente, const DeFait& de_fait,
                                  const MotifsDeDemande& motifs);
// What the follow-up leaves unsaid, taken from the previous question: its
// subject when the follow-up names a product of its own, else its product.
std::string referent(std::string_view precedente, std::string_view question, const std::set<std::string>& mots_vides);

// --- Answer rules --------------------------------------------------------------

// The sentences of a line; a piece made only of references joins the sentence before it.
std::vector<std::string> phrases_et_renvois(std::string_view ligne);
// The answer without the values it declares not found (`non_trouvee`), nor the
// value an anaphora (`anaphore`) points back to; values that occur in `appui`
// (the support outside the web) stay.
std::string sans_valeur_non_trouvee(std::string_view texte, std::string_view appui, const commun::Motif& non_trouvee,
                                    const commun::Motif& anaphore);
// Whether a corrected answer lost its head or now opens on a connector or a list.
bool amputee(std::string_view avant, std::string_view apres);

}  // namespace orvalin::tools::domain
