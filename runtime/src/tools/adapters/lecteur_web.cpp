/*
 * Reads one web address into plain text, behind an address guard, robots.txt rules and a page
 * cache. Lecteur::lire answers from the cache or hands over to lire_sans_cache, which verifies the
 * host's addresses, asks robots_permet, sends the request through the transport and gives a 200
 * answer to page, where the media type picks the extraction. The default transport and resolver
 * rest on one process-wide TLS context, built on first use. Cache and robots rules share one
 * mutex, held for lookups and stores but released during network exchanges. A page's network
 * failures travel as exceptions up to lire_sans_cache, which turns them into refusals.
 */
#include "tools/adapters/lecteur_web.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/socket.h>

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <ctime>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "commun/commun.hpp"
#include "knowledge/knowledge.hpp"
#include "reseau/reseau.hpp"
#include "tools/domain/web.hpp"

namespace orvalin::tools::adapters::web {

namespace detail {
// The extern is needed: a const at namespace scope would otherwise have internal linkage and could
// not name the definition held elsewhere.
extern const unsigned char RACINES_TLS[];
extern const std::size_t TAILLE_RACINES_TLS;
}  // namespace detail

namespace {

namespace libcurl = reseau::libcurl;
namespace regles = tools::domain;
using Horloge = std::chrono::steady_clock;

// Same words as LectureArretee's message, so a stop seen before the read and one seen during it
// give the same refusal.
const std::string ARRETEE = "lecture arrêtée par l'utilisateur";

// The certificates of a PEM text; 0 when none parses.
std::size_t certificats_du_pem(std::string_view pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  if (!bio) return 0;
  std::size_t n = 0;
  // The count stops at the first null, which means the end of the text or a block that does not
  // parse; certificates after such a block are not counted.
  while (X509* x = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    X509_free(x);
    ++n;
  }
  return n;
}

struct LibererUrl {
  void operator()(CURLU* u) const { libcurl::url_cleanup(u); }
};

// One component of a parsed address, or an empty string when libcurl has none to give. libcurl
// allocates the text, so it is copied and then released with libcurl's own free.
std::string partie(CURLU* u, CURLUPart p, unsigned int drapeaux = 0) {
  char* valeur = nullptr;
  if (libcurl::url_get(u, p, &valeur, drapeaux) != CURLUE_OK || !valeur) return {};
  std::string s(valeur);
  libcurl::free(valeur);
  return s;
}

// Host (without brackets) and port (the scheme's default when not written) of an address.
struct HotePort {
  std::string hote;
  std::string port;
};
HotePort hote_et_port(const std::string& url) {
  std::unique_ptr<CURLU, LibererUrl> u(libcurl::url());
  if (!u) throw ErreurReseau(libcurl::echec_d_initialisation());
  if (libcurl::url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
    throw ErreurReseau("adresse illisible : " + url);
  std::string hote = partie(u.get(), CURLUPART_HOST);
  if (hote.size() > 2 && hote.front() == '[' && hote.back() == ']') hote = hote.substr(1, hote.size() - 2);
  return {hote, partie(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT)};
}

// `ip` as written in "hote:port:ip" and "hote:port:ip:port" entries.
std::string entre_crochets_si_v6(const std::string& ip) {
  // A colon in the address can only mean IPv6 here; without brackets its colons would be read as
  // the separators of the entry.
  return ip.find(':') != std::string::npos ? "[" + ip + "]" : ip;
}

// The Location of an answer, resolved against the address that gave it.
std::string resoudre_contre(const std::string& base, const std::string& location) {
  std::unique_ptr<CURLU, LibererUrl> u(libcurl::url());
  if (!u || libcurl::url_set(u.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
      libcurl::url_set(u.get(), CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return location;
  return partie(u.get(), CURLUPART_URL);
}

// Other 3xx codes, such as 300 or 304, do not count as redirects and end as refusals by status in
// lire_sans_cache.
bool est_redirection(int statut) {
  return statut == 301 || statut == 302 || statut == 303 || statut == 307 || statut == 308;
}

// "https://" and the address's network location as written (host and port).
std::string racine_du_site(const std::string& url) {
  const auto debut = url.find("://");
  const std::size_t depuis = debut == std::string::npos ? 0 : debut + 3;
  const auto fin = url.find_first_of("/?#", depuis);
  std::string lieu = url.substr(depuis, fin == std::string::npos ? std::string::npos : fin - depuis);
  if (const auto arobase = lieu.rfind('@'); arobase != std::string::npos) lieu = lieu.substr(arobase + 1);
  return "https://" + lieu;
}

std::string date_locale() {
  const std::time_t t = std::time(nullptr);
  // localtime_r fills a local structure, where localtime would share a static one between threads.
  std::tm local{};
  localtime_r(&t, &local);
  char texte[16] = {};
  std::strftime(texte, sizeof texte, "%Y-%m-%d", &local);
  return texte;
}

std::string rogner(std::string_view s) {
  const auto debut = s.find_first_not_of(" \t\r\n\f\v");
  // Text made only of blanks has no first character to keep and gives an empty string. Otherwise
  // both ends are inclusive: "  ab " has debut 2 and fin 3, hence a length of 2.
  if (debut == std::string_view::npos) return {};
  const auto fin = s.find_last_not_of(" \t\r\n\f\v");
  return std::string(s.substr(debut, fin - debut + 1));
}

// Atomic because it is read without going through the initialisation of contexte_tls.
std::atomic<std::size_t> constructions{0};

std::string minuscules(std::string_view s) {
  std::string r(s);
  // The cast to unsigned char is required: tolower on a negative char, as any byte above 127 can
  // be, is undefined.
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

struct FermerConvertisseur {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

// The bytes read in the charset `jeu` names; nothing when no converter has that name.
std::optional<std::string> dans_le_jeu(std::string_view octets, const std::string& jeu) {
  // ICU reports failures through this status and does nothing when called with a failed one, so it
  // is tested after opening the converter and again after the conversion.
  UErrorCode etat = U_ZERO_ERROR;
  const std::unique_ptr<UConverter, FermerConvertisseur> convertisseur(ucnv_open(jeu.c_str(), &etat));
  if (U_FAILURE(etat)) return std::nullopt;
  const icu::UnicodeString texte(octets.data(), static_cast<int32_t>(octets.size()), convertisseur.get(), etat);
  if (U_FAILURE(etat)) return std::nullopt;
  std::string utf8;
  return texte.toUTF8String(utf8);
}

// A charset label as browsers read it: the Latin-1 and ASCII labels mean
// Windows-1252 (pages so labelled use its œ, € and ’), and a bare "utf-16"
// without a byte-order mark is little-endian.
std::string convertisseur_du_libelle(const std::string& libelle) {
  // The labels are compared as they stand, so the argument must already be in lower case, as
  // jeu_du_type and jeu_du_meta return it.
  static const std::set<std::string, std::less<>> LATIN_1{
      "ansi_x3.4-1968", "ascii",      "cp1252",     "cp819",  "csisolatin1", "ibm819",      "iso-8859-1",
      "iso-ir-100",     "iso8859-1",  "iso88591",   "iso_8859-1", "iso_8859-1:1987", "l1", "latin1",
      "us-ascii",       "windows-1252", "x-cp1252"};
  if (LATIN_1.contains(libelle)) return "windows-1252";
  if (libelle == "utf-16") return "UTF-16LE";
  return libelle;
}

// The charset a page names in its first bytes: <meta charset> or
// <meta http-equiv="content-type" content="…; charset=…">.
std::optional<std::string> jeu_du_meta(std::string_view corps) {
  std::optional<std::string> jeu;
  knowledge::parcourir_html(corps.substr(0, OCTETS_DU_META), [&](knowledge::JetonHtml&& jeton) {
    // The first <meta> that yields a charset wins; the parser still delivers the later tokens,
    // which this test ignores. A tag with a charset attribute is not examined for http-equiv, even
    // when that attribute is blank.
    if (jeu || jeton.genre != knowledge::GenreDeJeton::OUVRANTE || jeton.texte != "meta") return;
    if (const auto c = jeton.attribut("charset")) {
      const std::string libelle = minuscules(rogner(*c));
      if (!libelle.empty()) jeu = libelle;
    } else if (const auto equiv = jeton.attribut("http-equiv"); equiv && minuscules(rogner(*equiv)) == "content-type") {
      if (const auto contenu = jeton.attribut("content")) jeu = jeu_du_type(*contenu);
    }
  });
  // A page whose <meta> reads as ASCII is no UTF-16 page, whatever it says.
  if (jeu && jeu->starts_with("utf-16")) jeu = "utf-8";
  return jeu;
}

}  // namespace

std::optional<std::string> jeu_du_type(std::string_view content_type) {
  // What precedes the first semicolon is the media type itself and is skipped. In 'text/html;
  // charset="ISO-8859-1"' debut is 9, the parameter is cut at its "=", the quotes are removed and
  // "iso-8859-1" comes back.
  std::size_t debut = content_type.find(';');
  while (debut != std::string_view::npos) {
    const std::size_t fin = content_type.find(';', debut + 1);
    const std::string parametre = rogner(content_type.substr(debut + 1, fin == std::string_view::npos ? fin : fin - debut - 1));
    // Advanced before the tests below, because their continue would otherwise examine the same
    // parameter for ever.
    debut = fin;
    const auto egal = parametre.find('=');
    if (egal == std::string::npos || minuscules(rogner(std::string_view(parametre).substr(0, egal))) != "charset") continue;
    std::string valeur = rogner(std::string_view(parametre).substr(egal + 1));
    if (valeur.size() >= 2 && valeur.front() == '"' && valeur.back() == '"') valeur = rogner(valeur.substr(1, valeur.size() - 2));
    // An empty charset value does not end the search; a later charset parameter can still answer.
    if (!valeur.empty()) return minuscules(valeur);
  }
  return std::nullopt;
}

std::string texte_de_la_page(std::string_view corps, const std::optional<std::string>& jeu, bool html) {
  // A byte-order mark is the bytes' own word: it wins over any label.
  static const std::pair<std::string_view, const char*> MARQUES[] = {
      {"\xEF\xBB\xBF", "UTF-8"}, {"\xFF\xFE", "UTF-16LE"}, {"\xFE\xFF", "UTF-16BE"}};
  // The mark is removed before conversion so that it does not end up as a character of the text. A
  // failed conversion falls through to the declared charset rather than ending the search.
  for (const auto& [marque, nom] : MARQUES)
    if (corps.starts_with(marque))
      if (auto texte = dans_le_jeu(corps.substr(marque.size()), nom)) return std::move(*texte);
  if (jeu)
    if (auto texte = dans_le_jeu(corps, convertisseur_du_libelle(*jeu))) return std::move(*texte);
  if (html)
    if (const auto du_meta = jeu_du_meta(corps))
      if (auto texte = dans_le_jeu(corps, convertisseur_du_libelle(*du_meta))) return std::move(*texte);
  return knowledge::decoder_texte(corps);
}

// Rules of one site with the moment they stop being valid. Entries are shared as pointers to
// const, so a reader can go on using one after it has left the map.
struct Lecteur::RobotsEnCache {
  Horloge::time_point expiration;
  regles::RobotsTxt regles;
};

// A view over the program's own array, without a copy; it stays valid for the life of the process.
std::string_view ancres_embarquees() {
  return {reinterpret_cast<const char*>(detail::RACINES_TLS), detail::TAILLE_RACINES_TLS};
}

std::optional<WebDEssai> web_d_essai(const platform::Environnement& env) {
  // A variable set to an empty string counts as unset. Past this point a file that cannot be read
  // or is not a JSON object is an error, while entries of the wrong type inside it are passed
  // over.
  const auto chemin = platform::variable(env, std::string(VARIABLE_WEB_D_ESSAI));
  if (!chemin || chemin->empty()) return std::nullopt;
  std::ifstream entree(*chemin, std::ios::binary);
  std::stringstream contenu;
  contenu << entree.rdbuf();
  if (!entree) throw std::runtime_error(std::string(VARIABLE_WEB_D_ESSAI) + " : fichier illisible " + *chemin);
  auto lu = commun::lire_json(contenu.str());
  if (!lu.ok() || !lu.valeur().is_object())
    throw std::runtime_error(std::string(VARIABLE_WEB_D_ESSAI) + " : JSON attendu dans " + *chemin);
  const commun::Json& j = lu.valeur();
  WebDEssai essai;
  if (const auto a = j.find("autorite"); a != j.end() && a->is_string()) essai.autorite_pem = a->get<std::string>();
  if (const auto c = j.find("correspondances"); c != j.end() && c->is_object())
    for (const auto& [cle, valeur] : c->items())
      if (valeur.is_string()) essai.correspondances[cle] = valeur.get<std::string>();
  if (const auto n = j.find("noms"); n != j.end() && n->is_object())
    for (const auto& [nom, adresses] : n->items()) {
      // The name is entered before its value is looked at, so one without a usable address still
      // exists with an empty list. It then resolves to nothing, and noms is no longer empty, which
      // keeps the system's resolver out.
      auto& liste = essai.noms[nom];
      if (adresses.is_array())
        for (const auto& a : adresses)
          if (a.is_string()) liste.push_back(a.get<std::string>());
      // Gives the same order as _resoudre, which matters because the reader connects to the first
      // address.
      std::sort(liste.begin(), liste.end());
    }
  return essai;
}

// Puts the carried roots and the optional test authority into one PEM text, then has libcurl's
// side parse it into a handle that the context owns.
ContexteTls construire_contexte_tls(const std::optional<WebDEssai>& essai) {
  ContexteTls contexte;
  contexte.ancres_pem = std::string(ancres_embarquees());
  if (essai && !essai->autorite_pem.empty()) {
    std::ifstream entree(essai->autorite_pem, std::ios::binary);
    std::stringstream pem;
    pem << entree.rdbuf();
    // The extra authority is checked on its own: once joined to the carried roots, a file without
    // a certificate would go unnoticed among those that parse.
    if (!entree || certificats_du_pem(pem.str()) == 0)
      throw std::runtime_error("autorité d'essai illisible : " + essai->autorite_pem);
    // The line break keeps the first BEGIN line apart from the last END line when the carried text
    // does not end with one.
    contexte.ancres_pem += "\n" + pem.str();
  }
  if (essai) {
    contexte.correspondances = essai->correspondances;
    contexte.noms = essai->noms;
  }
  // Every anchor parsed once here, for every connection after: a damaged
  // bundle shows at the first read, not as a handshake that never succeeds.
  void* ancres = libcurl::ancres_partagees(contexte.ancres_pem, &contexte.nombre_d_ancres);
  if (!ancres) {
    if (!libcurl::port()) throw std::runtime_error(libcurl::echec_d_initialisation());
    throw std::runtime_error("aucune racine TLS lisible dans le programme");
  }
  // The shared_ptr carries its own deleter, so copies of the context share the parsed anchors and
  // the last one releases them.
  contexte.ancres = std::shared_ptr<void>(ancres, libcurl::liberer_ancres);
  return contexte;
}

const ContexteTls& contexte_tls() {
  // The language runs this initialiser once even when several threads arrive together; the others
  // wait. If it throws, the static stays unbuilt and the next call tries again. The counter moves
  // before the build, so a failed attempt is counted too.
  static const ContexteTls contexte = [] {
    constructions.fetch_add(1, std::memory_order_relaxed);
    return construire_contexte_tls(web_d_essai());
  }();
  return contexte;
}

std::size_t constructions_du_contexte_tls() { return constructions.load(std::memory_order_relaxed); }

// Pulls blocks from flux until the limit, an empty block or the deadline. With a maximum of 100000
// it asks for 65536 bytes, then 34464. The deadline is looked at only between blocks, so a block
// in progress is bounded by the transport's own delay.
std::string lire_par_blocs(const FluxDeCorps& flux, std::size_t maximum, Horloge::time_point echeance,
                           const HorlogeMonotone& horloge) {
  std::string corps;
  while (corps.size() < maximum) {
    if (horloge() > echeance) throw ErreurReseau("échéance de lecture dépassée (30 s)");
    const std::size_t voulu = std::min(BLOC, maximum - corps.size());
    const std::string bloc = flux(voulu);
    if (bloc.empty()) break;
    // Takes no more than was asked for even if flux returns a longer block, which keeps the body
    // within maximum.
    corps.append(bloc, 0, voulu);
  }
  return corps;
}

Reponse telecharger(const Demande& requete) {
  const ContexteTls* contexte = nullptr;
  try {
    contexte = &contexte_tls();
  } catch (const std::runtime_error& e) {
    // A context that cannot be built becomes a network error, the type lire_sans_cache catches to
    // form a refusal.
    throw ErreurReseau(e.what());
  }
  return telecharger(requete, *contexte);
}

Reponse telecharger(const Demande& requete, const ContexteTls& contexte, Horloge::duration delai_total) {
  // Taken before the connection, so the time spent on connecting and on headers counts against the
  // body's deadline.
  const auto echeance = Horloge::now() + delai_total;
  reseau::RequeteHttp http;
  http.adresse = requete.url;
  http.entetes = requete.entetes;
  http.corps = requete.corps;
  http.delai = DELAI_S;
  http.encodages = std::string(ENCODAGES);
  // Past OCTETS_MAX the body is cut anyway: a compressed one stops swelling there.
  http.corps_max = OCTETS_MAX;
  // A borrowed pointer: the context must outlive the exchange.
  http.ancres = contexte.ancres.get();
  http.ancres_pem = contexte.ancres_pem;
  const bool epingle = requete.adresse.has_value();
  if (epingle || !contexte.correspondances.empty()) {
    const auto [hote, port] = hote_et_port(requete.url);
    if (epingle) {
      http.protocoles = "https";
      http.sans_proxy = true;
      http.resolutions = {hote + ":" + port + ":" + entre_crochets_si_v6(*requete.adresse)};
    }
    if (!contexte.correspondances.empty()) {
      // A test bench: its map is the whole world, and no proxy stands between.
      http.sans_proxy = true;
      const std::string cle = (epingle ? entre_crochets_si_v6(*requete.adresse) : hote) + ":" + port;
      const auto vers = contexte.correspondances.find(cle);
      if (vers != contexte.correspondances.end())
        http.correspondances = {entre_crochets_si_v6(hote) + ":" + port + ":" + vers->second};
      else if (hote != "127.0.0.1")
        throw ErreurReseau("adresse absente du banc d'essai : " + cle);
    }
  }

  reseau::Flux flux(http, requete.arret);
  // Turns the outcome of a failed exchange into an exception and does not return. The stop is
  // tested first so that it keeps its own type and is not reported as a network failure.
  const auto echouer = [&]() {
    const auto& issue = flux.issue();
    if (issue.etat == reseau::IssueHttp::Etat::ARRETE) throw LectureArretee();
    throw ErreurReseau(issue.erreur);
  };
  if (!flux.entetes()) echouer();
  Reponse reponse;
  reponse.statut = static_cast<int>(flux.statut());
  reponse.type = flux.type().value_or("text/plain");
  reponse.location = flux.location();
  if (const auto type = flux.entete("Content-Type")) reponse.jeu = jeu_du_type(*type);
  // Bodies outside 2xx are not read: the callers decide on such answers from the status and the
  // Location alone.
  if (reponse.statut >= 200 && reponse.statut < 300) {
    reponse.corps = lire_par_blocs(
        [&](std::size_t n) {
          std::string bloc = flux.lire(n);
          // An empty block means either the end or a broken transfer, and only the outcome tells
          // them apart. Without this test a page cut halfway would pass for a complete one.
          if (bloc.empty() && flux.issue().etat != reseau::IssueHttp::Etat::TERMINE) echouer();
          return bloc;
        },
        OCTETS_MAX, echeance, [] { return Horloge::now(); });
  }
  return reponse;
}

std::vector<std::string> _resoudre(const std::string& nom) {
  addrinfo indices{};
  indices.ai_family = AF_UNSPEC;
  // Asking for one socket type avoids getting the same address once per type.
  indices.ai_socktype = SOCK_STREAM;
  addrinfo* liste = nullptr;
  if (getaddrinfo(nom.c_str(), nullptr, &indices, &liste) != 0) return {};
  std::set<std::string> adresses;
  for (const addrinfo* a = liste; a; a = a->ai_next) {
    char texte[INET6_ADDRSTRLEN] = {};
    const void* octets = nullptr;
    if (a->ai_family == AF_INET) octets = &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr;
    if (a->ai_family == AF_INET6) octets = &reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr;
    if (octets && inet_ntop(a->ai_family, octets, texte, sizeof texte)) adresses.insert(texte);
  }
  freeaddrinfo(liste);
  return {adresses.begin(), adresses.end()};
}

Resolveur resolveur_du_contexte(const ContexteTls& contexte) {
  if (contexte.noms.empty()) return _resoudre;
  // The names are copied into the function, which can then outlive the context it came from.
  return [noms = contexte.noms](const std::string& nom) {
    const auto trouve = noms.find(nom);
    return trouve == noms.end() ? std::vector<std::string>{} : trouve->second;
  };
}

Lecteur::Lecteur(Transport transport, Resolveur resoudre, HorlogeMonotone horloge,
                 std::function<std::string()> aujourd_hui, std::size_t cache_max)
    : transport_(transport ? std::move(transport) : Transport([](const Demande& d) { return telecharger(d); })),
      // The process's context is built at the first read only, and its bench
      // (if any) is asked for names then.
      resoudre_(resoudre ? std::move(resoudre) : Resolveur([](const std::string& nom) {
        try {
          return resolveur_du_contexte(contexte_tls())(nom);
        } catch (const std::runtime_error&) {
          // A context that cannot be built gives no address, and lire_sans_cache refuses an
          // address whose host yields none.
          return std::vector<std::string>{};
        }
      })),
      horloge_(horloge ? std::move(horloge) : HorlogeMonotone([] { return Horloge::now(); })),
      aujourd_hui_(aujourd_hui ? std::move(aujourd_hui) : std::function<std::string()>(date_locale)),
      cache_max_(cache_max) {}

std::size_t Lecteur::taille_du_cache() const {
  std::lock_guard verrou(verrou_);
  return cache_.size();
}

// Checks the stop, the length and secrets before the cache, so those refusals apply even to a page
// already kept. A cache hit skips name resolution, robots.txt and the transport altogether.
Lecture Lecteur::lire(const std::string& url, const kernel::EvenementArret* arret) {
  if (arret && arret->est_leve()) return Refus{ARRETEE};
  if (url.size() > regles::URL_MAX) return Refus{"adresse de plus de 2000 caractères"};
  if (regles::url_a_secret(url)) return Refus{"adresse qui porte un identifiant ou un secret (elle l'emporterait chez un tiers)"};
  const std::string cle = regles::en_https(url);
  {
    // Limited to the lookup: garder takes the same non-recursive mutex later, and a slow site must
    // not block other readers. Two threads that miss on one address both read it, and the later
    // store replaces the earlier.
    std::lock_guard verrou(verrou_);
    const auto trouve = cache_.find(cle);
    if (trouve != cache_.end() && horloge_() - trouve->second.first < CACHE_S) return trouve->second.second;
  }
  // Watched during the whole transfer: a stop answers within the shared loop's wake-up.
  std::function<bool()> arrete;
  // The event is captured by value, so the callback does not depend on the caller's pointer.
  if (arret) arrete = [evenement = *arret] { return evenement.est_leve(); };
  Lecture lecture = lire_sans_cache(cle, arrete);
  // Refusals are not kept, so a passing failure is tried again at the next call; redirections to
  // another host are kept like pages.
  if (!std::holds_alternative<Refus>(lecture)) garder(cle, lecture);
  return lecture;
}

Lecture Lecteur::lire_sans_cache(const std::string& depart, const std::function<bool()>& arret) {
  std::map<std::string, std::vector<std::string>> verifiees;
  std::string courante = depart;
  // Pass 0 reads the starting address and passes 1 to 5 follow redirects, six requests in all,
  // robots.txt aside. A redirect on the sixth answer leaves the loop for the refusal below.
  for (int requete = 0; requete <= SAUTS_MAX; ++requete) {
    const std::string hote = regles::hote(courante);
    auto& adresses = verifiees[hote];
    // Resolved once per host within a read, so redirects inside the host stay on the address
    // already verified instead of asking the resolver again.
    if (adresses.empty()) adresses = regles::adresses_sures(courante, resoudre_);
    if (adresses.empty()) return Refus{"adresse interne ou non http(s) refusée : " + courante};
    const std::string ip = adresses.front();
    Reponse reponse;
    try {
      // Asked at each hop, since the new path may be forbidden where the first was allowed.
      if (!robots_permet(courante, ip, arret)) return Refus{"le robots.txt du site interdit la lecture de " + courante};
      reponse = transport_(Demande{.url = courante,
                                   .entetes = {"User-Agent: " + std::string(AGENT)},
                                   .adresse = ip,
                                   .arret = arret});
    } catch (const LectureArretee&) {
      return Refus{ARRETEE};
    } catch (const ErreurReseau& e) {
      return Refus{"page injoignable (" + std::string(e.what()) + ")"};
    }
    if (est_redirection(reponse.statut) && reponse.location) {
      const std::string cible = regles::en_https(resoudre_contre(courante, *reponse.location));
      // A change of host is handed back to the caller instead of being followed, once the guard
      // accepts the target; the address reported as origin is the starting one, not the last hop.
      if (regles::hote(cible) != hote) {
        if (!regles::adresse_sure(cible, resoudre_)) return Refus{"la page redirige vers une adresse interne : " + cible};
        return Redirection{depart, cible};
      }
      courante = cible;
      continue;
    }
    if (reponse.statut != 200) return Refus{"le site refuse la lecture (HTTP " + std::to_string(reponse.statut) + ")"};
    return page(courante, reponse);
  }
  return Refus{"plus de 5 redirections"};
}

// Answers from the kept rules while they are valid, otherwise fetches the site's robots.txt on the
// address already verified for the page. Failures and statuses that are neither 200, 4xx nor a
// redirect forbid the whole site; a 4xx leaves it without rules.
bool Lecteur::robots_permet(const std::string& url, const std::string& adresse, const std::function<bool()>& arret) {
  const std::string racine = racine_du_site(url);
  {
    std::lock_guard verrou(verrou_);
    const auto trouve = robots_.find(racine);
    if (trouve != robots_.end() && horloge_() < trouve->second->expiration) return trouve->second->regles.permet(url);
  }

  // Read outside the lock; a stop while reading passes through and is not kept.
  regles::RobotsTxt lues{};
  bool erreur = false;
  std::string courante = racine + "/robots.txt";
  std::string ip = adresse;
  // Has no condition of its own: a pass either breaks, throws or follows a redirect, and the fifth
  // answer in a row that redirects ends it. At most five requests are sent.
  for (int requete = 1;; ++requete) {
    Reponse reponse;
    try {
      reponse = transport_(Demande{.url = courante,
                                   .entetes = {"User-Agent: " + std::string(AGENT)},
                                   .adresse = ip,
                                   .arret = arret});
    } catch (const LectureArretee&) {
      // Rethrown so that the next handler does not take a user's stop for a site failure and store
      // a ban on the site for ROBOTS_ERREUR_S.
      throw;
    } catch (const ErreurReseau&) {
      lues = regles::RobotsTxt::TOUT_INTERDIT;
      erreur = true;
      break;
    }
    if (est_redirection(reponse.statut) && reponse.location) {
      // After SAUTS_MAX redirects in a row, or one to where no reader may go: no rules.
      if (requete >= SAUTS_MAX) break;
      const std::string cible = regles::en_https(resoudre_contre(courante, *reponse.location));
      // Unlike a page read, robots.txt may be followed to another host. The new host needs its own
      // verified address, or the socket would still open to the previous one.
      if (regles::hote(cible) != regles::hote(courante)) {
        const auto adresses = regles::adresses_sures(cible, resoudre_);
        if (adresses.empty()) break;
        ip = adresses.front();
      }
      courante = cible;
      continue;
    }
    if (reponse.statut >= 400 && reponse.statut <= 499) break;
    if (reponse.statut != 200) {
      lues = regles::RobotsTxt::TOUT_INTERDIT;
      erreur = true;
      break;
    }
    lues = regles::RobotsTxt::lire(commun::decoder_utf8(reponse.corps), NOM_ROBOTS);
    break;
  }

  const auto maintenant = horloge_();
  auto entree = std::make_shared<const RobotsEnCache>(
      RobotsEnCache{maintenant + (erreur ? ROBOTS_ERREUR_S : ROBOTS_S), std::move(lues)});
  {
    std::lock_guard verrou(verrou_);
    std::erase_if(robots_, [&](const auto& e) { return e.second->expiration <= maintenant; });
    robots_[racine] = entree;
  }
  // Uses the local shared pointer outside the lock; another thread may replace or purge the map
  // entry meanwhile without freeing these rules.
  return entree->regles.permet(url);
}

// Takes the mutex itself, so the caller must not hold it. Entries are dated here, after the read.
void Lecteur::garder(const std::string& url, const Lecture& lecture) {
  std::lock_guard verrou(verrou_);
  const auto maintenant = horloge_();
  // The exact complement of the test in lire: at 900 seconds an entry is no longer served and can
  // be purged.
  std::erase_if(cache_, [&](const auto& e) { return maintenant - e.second.first >= CACHE_S; });
  cache_[url] = {maintenant, lecture};
  // Removes the oldest entry by date of storage, not of last use, since a hit does not change the
  // date. With a limit of 0 the entry just added goes too, which turns the cache off.
  while (cache_.size() > cache_max_) {
    const auto plus_ancienne = std::min_element(cache_.begin(), cache_.end(), [](const auto& a, const auto& b) {
      return a.second.first < b.second.first;
    });
    cache_.erase(plus_ancienne);
  }
}

Lecture Lecteur::page(const std::string& url, const Reponse& reponse) const {
  // A PDF goes to its extractor as raw bytes, without charset decoding, because its encoding is
  // internal to the format.
  if (reponse.type == "application/pdf") {
    auto texte = knowledge::texte_de_pdf(reponse.corps);
    if (!texte.ok()) return Refus{texte.erreur().message};
    return PageLue{.url = url, .titre = "", .texte = rogner(texte.valeur()), .nature = "pdf", .date = aujourd_hui_()};
  }
  if (reponse.type == "text/html" || reponse.type == "application/xhtml+xml") {
    // Passing true allows the page's own <meta> charset to be consulted; the plain text branch
    // passes false, so a tag quoted in a text file has no effect on its decoding.
    auto [titre, texte] = knowledge::texte_principal(texte_de_la_page(reponse.corps, reponse.jeu, true));
    return PageLue{.url = url, .titre = std::move(titre), .texte = std::move(texte), .nature = "html", .date = aujourd_hui_()};
  }
  if (reponse.type == "text/plain")
    return PageLue{.url = url,
                   .titre = "",
                   .texte = rogner(texte_de_la_page(reponse.corps, reponse.jeu, false)),
                   .nature = "texte",
                   .date = aujourd_hui_()};
  return Refus{"contenu " + reponse.type + " non lisible ici"};
}

}  // namespace orvalin::tools::adapters::web
