#include "identity/adapters/poste_http.hpp"


#include <cctype>
#include <memory>
#include <optional>

#include "identity/domain/etat_compte.hpp"
#include "reseau/reseau.hpp"

namespace orvalin::identity::adapters {

namespace libcurl = reseau::libcurl;
namespace {

using commun::Erreur;

std::size_t recevoir(char* donnees, std::size_t taille, std::size_t n, void* cible) {
  static_cast<std::string*>(cible)->append(donnees, taille * n);
  return taille * n;
}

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

struct LibererCurl {
  void operator()(CURL* c) const { libcurl::easy_cleanup(c); }
};
struct LibererListe {
  void operator()(curl_slist* l) const { libcurl::slist_free_all(l); }
};
struct LibererUrl {
  void operator()(CURLU* u) const { libcurl::url_cleanup(u); }
};

std::string partie(CURLU* u, CURLUPart p) {
  char* valeur = nullptr;
  if (libcurl::url_get(u, p, &valeur, 0) != CURLUE_OK || !valeur) return {};
  std::string s(valeur);
  libcurl::free(valeur);
  return s;
}

}  // namespace

commun::Resultat<ReponseHttp> poster_json(const std::string& adresse, const std::string& corps,
                                          const std::vector<std::string>& entetes,
                                          std::chrono::milliseconds delai) {
  std::unique_ptr<CURL, LibererCurl> curl(libcurl::easy_init());
  if (!curl) return Erreur::de("reseau", libcurl::echec_d_initialisation());
  curl_slist* brute = libcurl::slist_append(nullptr, "Content-Type: application/json");
  std::unique_ptr<curl_slist, LibererListe> liste(brute);
  for (const auto& e : entetes) {
    brute = libcurl::slist_append(liste.get(), e.c_str());
    if (!brute) return Erreur::de("reseau", "mémoire insuffisante");
  }
  // libcurl would add "Expect: 100-continue" to larger bodies; the service never asks for it.
  libcurl::slist_append(liste.get(), "Expect:");

  ReponseHttp reponse;
  char diagnostic[CURL_ERROR_SIZE] = {0};
  CURL* c = curl.get();
  libcurl::easy_setopt(c, CURLOPT_URL, adresse.c_str());
  libcurl::easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  libcurl::easy_setopt(c, CURLOPT_POST, 1L);
  libcurl::easy_setopt(c, CURLOPT_POSTFIELDS, corps.data());
  libcurl::easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(corps.size()));
  libcurl::easy_setopt(c, CURLOPT_HTTPHEADER, liste.get());
  libcurl::easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  libcurl::easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  libcurl::easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(delai.count()));
  libcurl::easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(delai.count()));
  libcurl::easy_setopt(c, CURLOPT_WRITEFUNCTION, recevoir);
  libcurl::easy_setopt(c, CURLOPT_WRITEDATA, &reponse.corps);
  libcurl::easy_setopt(c, CURLOPT_HEADERFUNCTION, recevoir_entete);
  libcurl::easy_setopt(c, CURLOPT_HEADERDATA, &reponse.set_cookies);
  libcurl::easy_setopt(c, CURLOPT_ERRORBUFFER, diagnostic);
  const CURLcode code = libcurl::easy_perform(c);
  if (code != CURLE_OK) {
    std::string texte = diagnostic[0] ? diagnostic : libcurl::easy_strerror(code);
    return Erreur::de("reseau", texte);
  }
  libcurl::easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reponse.statut);
  return reponse;
}

std::map<std::string, std::string> lire_cookies(const std::vector<std::string>& set_cookies) {
  std::map<std::string, std::string> cookies;
  for (const auto& entete : set_cookies) {
    const std::string paire = entete.substr(0, entete.find(';'));
    const auto egal = paire.find('=');
    if (egal == std::string::npos) continue;
    const std::string nom = domain::rogner(std::string_view(paire).substr(0, egal));
    std::string valeur = domain::rogner(std::string_view(paire).substr(egal + 1));
    if (valeur.size() >= 2 && valeur.front() == '"' && valeur.back() == '"')
      valeur = valeur.substr(1, valeur.size() - 2);
    if (!nom.empty()) cookies[nom] = valeur;
  }
  return cookies;
}

std::optional<PartiesAdresse> decouper_adresse(const std::string& adresse) {
  std::unique_ptr<CURLU, LibererUrl> u(libcurl::url());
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
  if (!u || libcurl::url_set(u.get(), CURLUPART_URL, adresse.c_str(), 0) != CURLUE_OK) return "/";
  std::string chemin = partie(u.get(), CURLUPART_PATH);
  return chemin.empty() ? "/" : chemin;
}

}  // namespace orvalin::identity::adapters
