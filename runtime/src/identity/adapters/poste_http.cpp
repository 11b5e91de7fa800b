/*
 * Carries out one HTTP exchange over libcurl, from a description of the request to its status,
 * body and cookies. requete_http sets up a fresh handle for each call; during easy_perform,
 * libcurl calls back into recevoir, recevoir_entete and lire_l_envoi, which reach the call's local
 * objects through untyped pointers. A callback can only answer with a number, so file failures are
 * left as flags in Reception and Envoi and read once the transfer has ended. poster_json takes the
 * same path, while the cookie and address helpers send nothing.
 */
#include "identity/adapters/poste_http.hpp"


#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>
#include <optional>

#include "identity/domain/etat_compte.hpp"
#include "reseau/reseau.hpp"

namespace orvalin::identity::adapters {

namespace libcurl = reseau::libcurl;
namespace {

using commun::Erreur;

// Where an answer's body goes: a success's into the file when there is one,
// hashed as it passes; anything else into the text.
struct Reception {
  CURL* curl;
  std::string* corps;
  std::ofstream fichier{};
  // Set only when a destination file was asked for; its presence is what switches recevoir out of
  // its plain text mode.
  std::optional<commun::Sha256> empreinte{};
  std::uintmax_t taille = 0;
  std::optional<bool> vers_le_fichier{};  // decided at the first piece, from the status
  bool echec_d_ecriture = false;
};

// An error's body kept in memory with a download is bounded: only its message is read.
constexpr std::size_t CORPS_D_ERREUR_MAX = 64 * 1024;

// libcurl's write callback, called once per piece. Any return value but the piece's length aborts
// the transfer, so a piece cut short by the bound below still reports its full length.
std::size_t recevoir(char* donnees, std::size_t taille, std::size_t n, void* cible) {
  auto& r = *static_cast<Reception*>(cible);
  const std::size_t longueur = taille * n;
  if (!r.empreinte) {
    r.corps->append(donnees, longueur);
    return longueur;
  }
  // The headers come before the body, so the status is known at the first piece. An empty body
  // never gets here and leaves the file empty.
  if (!r.vers_le_fichier) {
    long statut = 0;
    libcurl::easy_getinfo(r.curl, CURLINFO_RESPONSE_CODE, &statut);
    r.vers_le_fichier = statut >= 200 && statut < 300;
  }
  if (!*r.vers_le_fichier) {
    // The inner min keeps the unsigned subtraction from wrapping. With 65,000 bytes held and a
    // piece of 1,000, 65,536 - 65,000 lets 536 through; once the bound is reached, 0.
    r.corps->append(donnees, std::min(longueur, CORPS_D_ERREUR_MAX - std::min(CORPS_D_ERREUR_MAX, r.corps->size())));
    return longueur;
  }
  r.fichier.write(donnees, static_cast<std::streamsize>(longueur));
  if (!r.fichier) {
    r.echec_d_ecriture = true;
    return CURL_WRITEFUNC_ERROR;
  }
  // Hash and size advance only after the stream took the piece, so both describe the same bytes.
  r.empreinte->ajouter(std::string_view(donnees, longueur));
  r.taille += longueur;
  return longueur;
}

// A body streamed from a file.
struct Envoi {
  std::ifstream flux{};
  bool echec_de_lecture = false;
};

// libcurl's read callback: a short count is accepted, and 0 ends the body. Reaching the end of the
// file sets eof and fail but not bad, so bad() singles out a real read error.
std::size_t lire_l_envoi(char* tampon, std::size_t taille, std::size_t n, void* source) {
  auto& e = *static_cast<Envoi*>(source);
  e.flux.read(tampon, static_cast<std::streamsize>(taille * n));
  if (e.flux.bad()) {
    e.echec_de_lecture = true;
    return CURL_READFUNC_ABORT;
  }
  return static_cast<std::size_t>(e.flux.gcount());
}

// Called for each header line. Header names have no significant case, hence the tolower; the full
// length is returned whether or not the line is kept, or libcurl would abort.
std::size_t recevoir_entete(char* donnees, std::size_t taille, std::size_t n, void* cible) {
  const std::string_view ligne(donnees, taille * n);
  constexpr std::string_view nom = "set-cookie:";
  if (ligne.size() > nom.size()) {
    bool egal = true;
    for (std::size_t i = 0; i < nom.size() && egal; ++i)
      egal = std::tolower(static_cast<unsigned char>(ligne[i])) == nom[i];
    if (egal) static_cast<std::vector<std::string>*>(cible)->push_back(
        domain::rogner(ligne.substr(nom.size())));
  }
  return taille * n;
}

// Lets a unique_ptr own the handle, so that the early returns of requete_http release it. The two
// deleters below do the same for header lists and parsed addresses.
struct LibererCurl {
  void operator()(CURL* c) const { libcurl::easy_cleanup(c); }
};
struct LibererListe {
  void operator()(curl_slist* l) const { libcurl::slist_free_all(l); }
};
struct LibererUrl {
  void operator()(CURLU* u) const { libcurl::url_cleanup(u); }
};

// An absent part makes url_get fail and reads as an empty string. The text belongs to libcurl's
// allocator, so it is copied and then given back through libcurl's own free.
std::string partie(CURLU* u, CURLUPart p) {
  char* valeur = nullptr;
  if (libcurl::url_get(u, p, &valeur, 0) != CURLUE_OK || !valeur) return {};
  std::string s(valeur);
  libcurl::free(valeur);
  return s;
}

}  // namespace

commun::Resultat<ReponseHttp> requete_http(const RequeteHttp& requete) {
  std::unique_ptr<CURL, LibererCurl> curl(libcurl::easy_init());
  if (!curl) return Erreur::de("reseau", libcurl::echec_d_initialisation());
  CURL* c = curl.get();

  std::unique_ptr<curl_slist, LibererListe> liste;
  auto ajouter_entete = [&liste](const std::string& ligne) {
    curl_slist* suite = libcurl::slist_append(liste.get(), ligne.c_str());
    if (!suite) return false;
    // slist_append returns the head of the list, which changes only when the list was empty.
    // Resetting on a later call would free the list still in use.
    if (!liste) liste.reset(suite);
    return true;
  };
  for (const auto& e : requete.entetes)
    if (!ajouter_entete(e)) return Erreur::de("reseau", "mémoire insuffisante");
  // libcurl would add "Expect: 100-continue" to larger bodies; no service asks for it.
  if (!ajouter_entete("Expect:")) return Erreur::de("reseau", "mémoire insuffisante");

  const std::string& methode = requete.methode;
  Envoi envoi;
  if (requete.envoi) {
    std::error_code ec;
    const auto taille = std::filesystem::file_size(*requete.envoi, ec);
    envoi.flux.open(*requete.envoi, std::ios::binary);
    // The size is announced below as the body's length, so a file whose size or content cannot be
    // had stops here, before anything is sent.
    if (ec || !envoi.flux) return Erreur::de("fichier", "fichier à envoyer illisible");
    libcurl::easy_setopt(c, CURLOPT_UPLOAD, 1L);
    libcurl::easy_setopt(c, CURLOPT_READFUNCTION, lire_l_envoi);
    libcurl::easy_setopt(c, CURLOPT_READDATA, &envoi);
    libcurl::easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(taille));
    // CURLOPT_UPLOAD already makes the request a PUT; another method only replaces the verb and
    // keeps the streaming.
    if (methode != "PUT") libcurl::easy_setopt(c, CURLOPT_CUSTOMREQUEST, methode.c_str());
  } else if (methode == "GET") {
    libcurl::easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (methode == "POST" || methode == "PUT" || methode == "PATCH" || requete.corps) {
    // A body, even empty, is sent with its Content-Length. Without a body of
    // its own, no Content-Type either (libcurl would give a form's).
    static const char vide[] = "";
    // A DELETE with a body also comes through here: it is set up as a POST, then its verb is
    // replaced below.
    const std::string* corps = requete.corps ? &*requete.corps : nullptr;
    libcurl::easy_setopt(c, CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying, so the body must outlive easy_perform; it
    // belongs to `requete`, or is static. The explicit size lets a body hold zero bytes.
    libcurl::easy_setopt(c, CURLOPT_POSTFIELDS, corps ? corps->data() : vide);
    libcurl::easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(corps ? corps->size() : 0));
    if (!corps && !ajouter_entete("Content-Type:")) return Erreur::de("reseau", "mémoire insuffisante");
    if (methode != "POST") libcurl::easy_setopt(c, CURLOPT_CUSTOMREQUEST, methode.c_str());
  } else {
    libcurl::easy_setopt(c, CURLOPT_CUSTOMREQUEST, methode.c_str());
  }

  ReponseHttp reponse;
  Reception reception{c, &reponse.corps};
  if (requete.reception) {
    // The file is created or emptied before the request leaves, so it exists even after a refusal
    // or a network failure. Removing it is the caller's task.
    reception.fichier.open(*requete.reception, std::ios::binary | std::ios::trunc);
    if (!reception.fichier) return Erreur::de("fichier", "fichier de destination impossible à créer");
    reception.empreinte.emplace();
  }

  char diagnostic[CURL_ERROR_SIZE] = {0};
  libcurl::easy_setopt(c, CURLOPT_URL, requete.adresse.c_str());
  libcurl::easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  libcurl::easy_setopt(c, CURLOPT_HTTPHEADER, liste.get());
  // A 3xx comes back as an ordinary answer, and the request's headers go to no other address.
  libcurl::easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for its time-outs, which would be unsafe with several
  // threads.
  libcurl::easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  libcurl::easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(requete.delai.count()));
  libcurl::easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(requete.delai.count()));
  libcurl::easy_setopt(c, CURLOPT_WRITEFUNCTION, recevoir);
  libcurl::easy_setopt(c, CURLOPT_WRITEDATA, &reception);
  libcurl::easy_setopt(c, CURLOPT_HEADERFUNCTION, recevoir_entete);
  libcurl::easy_setopt(c, CURLOPT_HEADERDATA, &reponse.set_cookies);
  libcurl::easy_setopt(c, CURLOPT_ERRORBUFFER, diagnostic);
  const CURLcode code = libcurl::easy_perform(c);
  // Both file flags come before `code`: a callback that aborts also makes easy_perform fail, and
  // the cause would be reported as a network error.
  if (reception.echec_d_ecriture) return Erreur::de("fichier", "écriture du fichier de destination impossible");
  if (envoi.echec_de_lecture) return Erreur::de("fichier", "lecture du fichier à envoyer impossible");
  if (code != CURLE_OK) {
    std::string texte = diagnostic[0] ? diagnostic : libcurl::easy_strerror(code);
    return Erreur::de("reseau", texte);
  }
  libcurl::easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reponse.statut);
  if (requete.reception) {
    // Closing flushes what the stream still buffers, so a full disk may show only here.
    reception.fichier.close();
    if (!reception.fichier) return Erreur::de("fichier", "écriture du fichier de destination impossible");
    // After a non-2xx answer nothing was hashed or counted, so callers check the status before
    // relying on these two.
    reponse.sha256_recu = reception.empreinte->hex();
    reponse.taille_recue = reception.taille;
  }
  return reponse;
}

commun::Resultat<ReponseHttp> poster_json(const std::string& adresse, const std::string& corps,
                                          const std::vector<std::string>& entetes,
                                          std::chrono::milliseconds delai) {
  RequeteHttp requete{"POST", adresse, corps, {"Content-Type: application/json"}};
  requete.entetes.insert(requete.entetes.end(), entetes.begin(), entetes.end());
  requete.delai = delai;
  return requete_http(requete);
}

std::map<std::string, std::string> lire_cookies(const std::vector<std::string>& set_cookies) {
  std::map<std::string, std::string> cookies;
  for (const auto& entete : set_cookies) {
    // Attributes after the first ";" are dropped, and only the first "=" splits: `a="b=c"; Path=/`
    // gives the name a and the value b=c.
    const std::string paire = entete.substr(0, entete.find(';'));
    const auto egal = paire.find('=');
    if (egal == std::string::npos) continue;
    const std::string nom = domain::rogner(std::string_view(paire).substr(0, egal));
    std::string valeur = domain::rogner(std::string_view(paire).substr(egal + 1));
    // The size check keeps a lone quote from counting as both the opening and the closing one.
    if (valeur.size() >= 2 && valeur.front() == '"' && valeur.back() == '"')
      valeur = valeur.substr(1, valeur.size() - 2);
    if (!nom.empty()) cookies[nom] = valeur;
  }
  return cookies;
}

std::optional<PartiesAdresse> decouper_adresse(const std::string& adresse) {
  std::unique_ptr<CURLU, LibererUrl> u(libcurl::url());
  // Without flags, libcurl guesses no scheme and refuses those it does not support, so a bare host
  // name gives nothing.
  if (!u || libcurl::url_set(u.get(), CURLUPART_URL, adresse.c_str(), 0) != CURLUE_OK)
    return std::nullopt;
  PartiesAdresse p;
  p.schema = partie(u.get(), CURLUPART_SCHEME);
  p.hote = partie(u.get(), CURLUPART_HOST);
  p.port = partie(u.get(), CURLUPART_PORT);
  p.avec_identifiants =
      !partie(u.get(), CURLUPART_USER).empty() || !partie(u.get(), CURLUPART_PASSWORD).empty();
  return p;
}

std::string chemin_de(const std::string& adresse) {
  std::unique_ptr<CURLU, LibererUrl> u(libcurl::url());
  // An address that cannot be parsed is logged as "/", never as its raw text.
  if (!u || libcurl::url_set(u.get(), CURLUPART_URL, adresse.c_str(), 0) != CURLUE_OK) return "/";
  std::string chemin = partie(u.get(), CURLUPART_PATH);
  return chemin.empty() ? "/" : chemin;
}

}  // namespace orvalin::identity::adapters
