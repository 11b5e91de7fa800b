/*
 * Carries out one HTTP exchange by driving a libcurl multi handle on the caller's own thread. The
 * constructor sets the handle up without sending anything; each wait then goes through pomper,
 * inside which libcurl calls the two callbacks that fill the shared Etat. Readers take from that
 * same state without a lock, so a Flux belongs to one thread at a time. entetes comes first, as
 * the status and headers are settled only then, followed by lire until it gives nothing and issue
 * for the reason. transferer strings these calls together for callers that want the body pushed to
 * them.
 */
#include "reseau/transfert.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <utility>

#include "reseau/reseau.hpp"

namespace orvalin::reseau {

namespace {

using Horloge = std::chrono::steady_clock;

std::string minuscules(std::string_view s) {
  std::string r(s);
  // The cast matters: std::tolower is undefined for a negative char, which a byte above 127 is
  // where char is signed.
  for (auto& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// The result is a view into `s` and lives no longer than its text. Cutting CR and LF turns the
// "\r\n" that closes the headers into an empty view.
std::string_view rogner(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

// libcurl holds pointers into this object (body, error buffer, callback data), so it must keep its
// address while the handle lives; the unique_ptr in Flux sees to that.
struct Flux::Etat {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* entetes = nullptr;
  curl_slist* resolutions = nullptr;
  curl_slist* correspondances = nullptr;
  bool ajoute = false;
  curl_blob ancres{};
  // Our own copy of the body: CURLOPT_POSTFIELDS keeps only the pointer, so this string must not
  // change once the constructor has set it.
  std::string corps{};
  char erreur_curl[CURL_ERROR_SIZE] = {};

  Arret arret{};
  std::chrono::milliseconds delai{};
  std::size_t corps_max = 0;
  std::size_t corps_recu = 0;
  // The body reached corps_max: the write error that follows is its end.
  bool corps_complet = false;

  // Filled by libcurl's callbacks during multi_perform, on the caller's thread.
  std::string tampon{};
  std::size_t donnes = 0;  // bytes at the start of tampon already given to `lire`
  // Starts at construction, so the silence limit also covers a server that never answers at all.
  Horloge::time_point derniere_activite = Horloge::now();
  long statut_lu = 0;
  bool entetes_finis = false;
  std::optional<std::string> type{};
  std::optional<std::string> location{};
  std::map<std::string, std::string> entetes_recus{};  // names in lower case

  bool fini = false;
  IssueHttp issue{};

  // The order counts: the easy handle leaves the multi handle before either is cleaned up, and the
  // lists go last because the easy handle refers to them until then.
  ~Etat() {
    if (ajoute) libcurl::multi_remove_handle(multi, easy);
    if (easy) libcurl::easy_cleanup(easy);
    if (multi) libcurl::multi_cleanup(multi);
    libcurl::slist_free_all(entetes);
    libcurl::slist_free_all(resolutions);
    libcurl::slist_free_all(correspondances);
  }

  // The first end wins: a later call changes nothing, so a failure noted once is not covered by
  // another.
  void finir(IssueHttp::Etat e, std::string erreur = {}, int code = 0) {
    if (fini) return;
    fini = true;
    issue.etat = e;
    issue.erreur = std::move(erreur);
    issue.code_curl = code;
    issue.statut = statut();
  }

  long statut() const {
    long code = 0;
    if (easy) libcurl::easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    // libcurl reports 0 while it knows no response code; the number read from the status line
    // stands in.
    return code ? code : statut_lu;
  }

  // One round of the loop: what the sockets hold is read, the end noted, the
  // stop and the silence looked at; with nothing new, a wait of at most
  // VEILLE_D_ARRET on the sockets.
  void pomper() {
    if (fini) return;
    const std::size_t avant = tampon.size();
    const bool entetes_avant = entetes_finis;
    int actifs = 0;
    const CURLMcode mc = libcurl::multi_perform(multi, &actifs);
    if (mc != CURLM_OK) return finir(IssueHttp::Etat::ECHEC_RESEAU, libcurl::multi_strerror(mc), static_cast<int>(mc));
    int restants = 0;
    while (CURLMsg* message = libcurl::multi_info_read(multi, &restants)) {
      if (message->msg != CURLMSG_DONE) continue;
      const CURLcode code = message->data.result;
      // Looked at before the result, so an exchange that ends or fails after a stop was asked
      // counts as ARRETE.
      if (arret && arret()) return finir(IssueHttp::Etat::ARRETE);
      // recevoir_corps cuts the transfer on purpose at corps_max, which libcurl reports as a write
      // error; only with corps_complet set does that pass for a whole body.
      if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && corps_complet))
        return finir(IssueHttp::Etat::ECHEC_RESEAU,
                     erreur_curl[0] ? std::string(erreur_curl) : std::string(libcurl::easy_strerror(code)),
                     static_cast<int>(code));
      entetes_finis = true;
      return finir(IssueHttp::Etat::TERMINE);
    }
    if (arret && arret()) return finir(IssueHttp::Etat::ARRETE);
    // Something came in: return without waiting, so the caller gets it at once.
    if (tampon.size() != avant || entetes_finis != entetes_avant) return;
    if (Horloge::now() - derniere_activite > delai)
      return finir(IssueHttp::Etat::ECHEC_RESEAU,
                   "délai de lecture dépassé : rien reçu depuis " + std::to_string(delai.count()) + " ms", 0);
    // Returns early when a socket is ready. It also waits when libcurl has no socket yet, which
    // keeps the loop from spinning.
    libcurl::multi_poll(multi, nullptr, 0, static_cast<int>(VEILLE_D_ARRET.count()), nullptr);
  }

  static std::size_t recevoir_corps(char* octets, std::size_t taille, std::size_t n, void* donnees) {
    auto* e = static_cast<Etat*>(donnees);
    std::size_t pris = taille * n;
    // With corps_max 10, 8 bytes received and a block of 5, pris is min(5, 2) = 2. corps_recu
    // never passes corps_max, so the subtraction cannot wrap.
    if (e->corps_max) pris = std::min(pris, e->corps_max - e->corps_recu);
    e->tampon.append(octets, pris);
    e->corps_recu += pris;
    e->entetes_finis = true;
    e->derniere_activite = Horloge::now();
    // Fewer bytes taken than given ends the transfer.
    if (e->corps_max && e->corps_recu == e->corps_max) {
      e->corps_complet = true;
      return 0;
    }
    return taille * n;
  }

  // Every header line of every answer: a status line starts a new answer (an
  // interim 1xx is followed by the real one), the empty line ends it.
  static std::size_t recevoir_entete(char* octets, std::size_t taille, std::size_t n, void* donnees) {
    auto* e = static_cast<Etat*>(donnees);
    e->derniere_activite = Horloge::now();
    const std::string_view ligne(octets, taille * n);
    // What an interim answer left is dropped, so headers of a 103 do not mix with those of the 200
    // that follows.
    if (ligne.rfind("HTTP/", 0) == 0) {
      e->type.reset();
      e->location.reset();
      e->entetes_recus.clear();
      e->entetes_finis = false;
      const auto espace = ligne.find(' ');
      // In "HTTP/1.1 404 Not Found" the space is at 8 and the three characters from 9 give 404.
      // The copy is there because atol needs a terminated string.
      e->statut_lu = espace == std::string_view::npos ? 0 : std::atol(std::string(ligne.substr(espace + 1, 3)).c_str());
      return taille * n;
    }
    const auto ligne_utile = rogner(ligne);
    if (ligne_utile.empty()) {
      // The empty line after a 1xx does not count: entetes goes on waiting for the final answer.
      if (e->statut_lu >= 200) e->entetes_finis = true;
      return taille * n;
    }
    const auto deux_points = ligne_utile.find(':');
    if (deux_points == std::string_view::npos) return taille * n;
    const std::string nom = minuscules(rogner(ligne_utile.substr(0, deux_points)));
    const auto valeur = rogner(ligne_utile.substr(deux_points + 1));
    e->entetes_recus[nom] = std::string(valeur);
    if (nom == "content-type") {
      const auto point_virgule = valeur.find(';');
      // "Text/HTML; charset=utf-8" gives "text/html" once lowered. Without a semicolon the npos
      // count takes the whole value.
      const auto type = rogner(valeur.substr(0, point_virgule));
      // An empty header says no more than an absent one.
      if (!type.empty()) e->type = minuscules(type);
    } else if (nom == "location") {
      e->location = std::string(valeur);
    }
    return taille * n;
  }
};

// A set-up failure is not thrown but noted with finir: entetes then returns false and issue says
// why. The text behind `ancres_pem` and the store in `ancres` are not copied and must outlive the
// exchange.
Flux::Flux(const RequeteHttp& requete, Arret arret) : etat_(std::make_unique<Etat>()) {
  Etat& s = *etat_;
  s.arret = std::move(arret);
  s.delai = requete.delai;
  s.corps_max = requete.corps_max;
  s.multi = libcurl::multi_init();
  s.easy = libcurl::easy_init();
  if (!s.multi || !s.easy) {
    s.finir(IssueHttp::Etat::ECHEC_RESEAU, libcurl::echec_d_initialisation());
    return;
  }
  for (const auto& e : requete.entetes) s.entetes = libcurl::slist_append(s.entetes, e.c_str());
  // No "Expect: 100-continue" round trip before a large body.
  s.entetes = libcurl::slist_append(s.entetes, "Expect:");
  for (const auto& r : requete.resolutions) s.resolutions = libcurl::slist_append(s.resolutions, r.c_str());
  for (const auto& c : requete.correspondances)
    s.correspondances = libcurl::slist_append(s.correspondances, c.c_str());

  CURL* e = s.easy;
  libcurl::easy_setopt(e, CURLOPT_URL, requete.adresse.c_str());
  libcurl::easy_setopt(e, CURLOPT_PROTOCOLS_STR, requete.protocoles.c_str());
  if (requete.corps) {
    s.corps = *requete.corps;
    libcurl::easy_setopt(e, CURLOPT_POST, 1L);
    libcurl::easy_setopt(e, CURLOPT_POSTFIELDS, s.corps.data());
    // The explicit size lets a body holding zero bytes go out whole, where libcurl would otherwise
    // measure it with strlen.
    libcurl::easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(s.corps.size()));
  }
  // "PUT" with a body keeps the POST set-up and changes only the request line; "POST" with a body
  // needs nothing, while "GET" with one is set here.
  if (!requete.methode.empty() && requete.methode != (requete.corps ? "POST" : "GET"))
    libcurl::easy_setopt(e, CURLOPT_CUSTOMREQUEST, requete.methode.c_str());
  libcurl::easy_setopt(e, CURLOPT_HTTPHEADER, s.entetes);
  if (s.resolutions) libcurl::easy_setopt(e, CURLOPT_RESOLVE, s.resolutions);
  if (s.correspondances) libcurl::easy_setopt(e, CURLOPT_CONNECT_TO, s.correspondances);
  if (requete.ancres) {
    libcurl::poser_ancres(e, requete.ancres);
  } else if (!requete.ancres_pem.empty()) {
    s.ancres = curl_blob{const_cast<char*>(requete.ancres_pem.data()), requete.ancres_pem.size(), CURL_BLOB_NOCOPY};
    libcurl::easy_setopt(e, CURLOPT_CAINFO_BLOB, &s.ancres);
    // No folder of hashed certificates beside the blob.
    libcurl::easy_setopt(e, CURLOPT_CAPATH, nullptr);
  }
  if (requete.sans_proxy) {
    libcurl::easy_setopt(e, CURLOPT_PROXY, "");
    libcurl::easy_setopt(e, CURLOPT_NOPROXY, "*");
  }
  if (!requete.encodages.empty()) libcurl::easy_setopt(e, CURLOPT_ACCEPT_ENCODING, requete.encodages.c_str());
  // This is the lowest version accepted, not the only one: TLS 1.3 can still be negotiated.
  libcurl::easy_setopt(e, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  libcurl::easy_setopt(e, CURLOPT_WRITEFUNCTION, &Etat::recevoir_corps);
  libcurl::easy_setopt(e, CURLOPT_WRITEDATA, etat_.get());
  libcurl::easy_setopt(e, CURLOPT_HEADERFUNCTION, &Etat::recevoir_entete);
  libcurl::easy_setopt(e, CURLOPT_HEADERDATA, etat_.get());
  // Otherwise a proxy's reply to CONNECT would reach recevoir_entete and pass for the server's
  // status.
  libcurl::easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  libcurl::easy_setopt(e, CURLOPT_ERRORBUFFER, s.erreur_curl);
  libcurl::easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // A redirect is handed back as an answer, with its 3xx status and location(), and the caller
  // decides.
  libcurl::easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  libcurl::easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  libcurl::easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(requete.delai.count()));
  s.ajoute = libcurl::multi_add_handle(s.multi, s.easy) == CURLM_OK;
  if (!s.ajoute) s.finir(IssueHttp::Etat::ECHEC_RESEAU, libcurl::echec_d_initialisation());
}

// Defined here because unique_ptr needs the complete Etat to destroy it.
Flux::~Flux() = default;

bool Flux::entetes() {
  while (!etat_->entetes_finis && !etat_->fini) etat_->pomper();
  // Headers followed by a failure still count: the body that came first is read.
  return etat_->entetes_finis && etat_->issue.etat != IssueHttp::Etat::ARRETE;
}

long Flux::statut() const { return etat_->statut(); }
std::optional<std::string> Flux::type() const { return etat_->type; }
std::optional<std::string> Flux::location() const { return etat_->location; }
std::optional<std::string> Flux::entete(std::string_view nom) const {
  const auto trouve = etat_->entetes_recus.find(minuscules(nom));
  if (trouve == etat_->entetes_recus.end()) return std::nullopt;
  return trouve->second;
}

// `n` must be above 0, since an empty result means the end. Bytes received before a failure are
// still given out before that empty result.
std::string Flux::lire(std::size_t n) {
  Etat& s = *etat_;
  while (s.tampon.size() == s.donnes && !s.fini) s.pomper();
  // A stop wins over what is still buffered and over a failure that followed it.
  if (s.arret && s.arret()) {
    // Set directly, because finir would keep an end already noted.
    s.fini = true;
    s.issue.etat = IssueHttp::Etat::ARRETE;
  }
  if (s.issue.etat == IssueHttp::Etat::ARRETE) return {};
  // What is given is not moved down the buffer at each read: a megabyte
  // received in one round is given in blocks, then the buffer starts over.
  const std::size_t pris = std::min(n, s.tampon.size() - s.donnes);
  // Taking the whole buffer moves it without a copy. Otherwise 10000 bytes read by 4096 come as
  // 4096, 4096 and 1808, donnes going to 4096, 8192, then back to 0.
  if (s.donnes == 0 && pris == s.tampon.size()) return std::exchange(s.tampon, std::string());
  std::string piece = s.tampon.substr(s.donnes, pris);
  s.donnes += pris;
  if (s.donnes == s.tampon.size()) {
    s.tampon.clear();
    s.donnes = 0;
  }
  return piece;
}

const IssueHttp& Flux::issue() const {
  // Refreshed here because finir sets the status only at the end, and callers may ask while the
  // body still runs.
  etat_->issue.statut = etat_->statut();
  return etat_->issue;
}

IssueHttp transferer(const RequeteHttp& requete, const Arret& arret,
                     const std::function<Suite(std::string_view)>& sur_morceau, std::size_t erreur_max) {
  Flux flux(requete, arret);
  if (!flux.entetes()) return flux.issue();
  const long statut = flux.statut();
  if (statut >= 300 || statut < 200) {
    std::string corps;
    while (corps.size() < erreur_max) {
      const std::string piece = flux.lire(erreur_max - corps.size());
      if (piece.empty()) break;
      corps += piece;
    }
    IssueHttp issue = flux.issue();
    // A stop or network failure during the error body is reported as such. Reaching erreur_max
    // first leaves TERMINE, which becomes REFUSE below.
    if (issue.etat != IssueHttp::Etat::TERMINE) return issue;
    issue.etat = IssueHttp::Etat::REFUSE;
    issue.corps_d_erreur = std::move(corps);
    return issue;
  }
  for (;;) {
    const std::string piece = flux.lire(MORCEAU_MAX);
    if (piece.empty()) return flux.issue();
    if (sur_morceau(piece) == Suite::ABANDONNER) {
      IssueHttp issue = flux.issue();
      issue.etat = IssueHttp::Etat::ABANDONNE;
      return issue;
    }
  }
}

}  // namespace orvalin::reseau
