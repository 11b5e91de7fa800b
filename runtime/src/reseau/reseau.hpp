#pragma once
// The HTTP client. libcurl lives in the module orvalin-reseau.so, loaded at the first transfer:
// with its TLS, Kerberos, LDAP and SSH libraries it was half of what the
// dynamic loader mapped and relocated before the handshake. The adapters that
// speak HTTP call it through these functions, which keep libcurl's own shapes;
// <curl/curl.h> is still included for its types and constants.
//
// Handles only come from easy_init, multi_init and url, which give nullptr
// when the module cannot be loaded: `echec_d_initialisation` then names the
// module and the reason.

#include <curl/curl.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

#include "reseau/adresse.hpp"
#include "reseau/transfert.hpp"

namespace orvalin::reseau {

// The module's port: libcurl's calls, the variadic ones split by the type of
// their last argument.
struct PortLibcurl {
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL*);
  CURLcode (*easy_perform)(CURL*);
  const char* (*easy_strerror)(CURLcode);
  CURLcode (*setopt_entier)(CURL*, CURLoption, long);
  CURLcode (*setopt_pointeur)(CURL*, CURLoption, void*);
  CURLcode (*setopt_fonction)(CURL*, CURLoption, void (*)());
  CURLcode (*getinfo)(CURL*, CURLINFO, void*);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
  CURLM* (*multi_init)();
  CURLMcode (*multi_add_handle)(CURLM*, CURL*);
  CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
  CURLMcode (*multi_cleanup)(CURLM*);
  CURLMcode (*multi_perform)(CURLM*, int*);
  CURLMcode (*multi_poll)(CURLM*, curl_waitfd*, unsigned int, int, int*);
  CURLMsg* (*multi_info_read)(CURLM*, int*);
  const char* (*multi_strerror)(CURLMcode);
  CURLU* (*url)();
  void (*url_cleanup)(CURLU*);
  CURLUcode (*url_set)(CURLU*, CURLUPart, const char*, unsigned int);
  CURLUcode (*url_get)(CURLU*, CURLUPart, char**, unsigned int);
  void (*free)(void*);
  // Trust anchors parsed once from PEM (an X509_STORE, nullptr when no
  // certificate parses), then given to every connection of a handle instead of
  // libcurl's own store: a bundle of a hundred roots costs tens of
  // milliseconds to parse, which a per-connection blob would pay each time.
  void* (*ancres_partagees)(const char* pem, std::size_t taille, std::size_t* nombre);
  void (*liberer_ancres)(void* ancres);
  CURLcode (*poser_ancres)(CURL* easy, void* ancres);
};

namespace libcurl {

// The port, or nullptr when the module cannot be loaded (tried again at the next call).
const PortLibcurl* port();

// Why no handle could be made: the module's failure ("module orvalin-reseau.so
// indisponible : <raison>") or, the module loaded, libcurl's own.
std::string echec_d_initialisation();

CURL* easy_init();
void easy_cleanup(CURL* easy);
CURLcode easy_perform(CURL* easy);
const char* easy_strerror(CURLcode code);
CURLcode setopt_entier(CURL* easy, CURLoption option, long valeur);
CURLcode setopt_pointeur(CURL* easy, CURLoption option, void* valeur);
CURLcode setopt_fonction(CURL* easy, CURLoption option, void (*valeur)());
CURLcode getinfo(CURL* easy, CURLINFO information, void* destination);
curl_slist* slist_append(curl_slist* liste, const char* ligne);
void slist_free_all(curl_slist* liste);
CURLM* multi_init();
CURLMcode multi_add_handle(CURLM* multi, CURL* easy);
CURLMcode multi_remove_handle(CURLM* multi, CURL* easy);
CURLMcode multi_cleanup(CURLM* multi);
CURLMcode multi_perform(CURLM* multi, int* actifs);
CURLMcode multi_poll(CURLM* multi, curl_waitfd* extra, unsigned int n, int delai_ms, int* prets);
CURLMsg* multi_info_read(CURLM* multi, int* restants);
const char* multi_strerror(CURLMcode code);
CURLU* url();
void url_cleanup(CURLU* u);
CURLUcode url_set(CURLU* u, CURLUPart partie, const char* valeur, unsigned int drapeaux);
CURLUcode url_get(CURLU* u, CURLUPart partie, char** valeur, unsigned int drapeaux);
void free(void* p);
void* ancres_partagees(std::string_view pem, std::size_t* nombre);
void liberer_ancres(void* ancres);
CURLcode poser_ancres(CURL* easy, void* ancres);

// curl_easy_setopt: libcurl reads a long, a curl_off_t (the same type here),
// an object pointer or a function pointer, as the option says.
template <class T>
CURLcode easy_setopt(CURL* easy, CURLoption option, T valeur) {
  static_assert(sizeof(curl_off_t) == sizeof(long));
  if constexpr (std::is_pointer_v<T> && std::is_function_v<std::remove_pointer_t<T>>)
    return setopt_fonction(easy, option, reinterpret_cast<void (*)()>(valeur));
  else if constexpr (std::is_pointer_v<T>)
    return setopt_pointeur(easy, option, const_cast<void*>(static_cast<const void*>(valeur)));
  else if constexpr (std::is_null_pointer_v<T>)
    return setopt_pointeur(easy, option, nullptr);
  else {
    static_assert(std::is_integral_v<T>, "option de libcurl d'un type inattendu");
    return setopt_entier(easy, option, static_cast<long>(valeur));
  }
}

// curl_easy_getinfo: the destination's type follows the information asked.
template <class T>
CURLcode easy_getinfo(CURL* easy, CURLINFO information, T* destination) {
  return getinfo(easy, information, static_cast<void*>(destination));
}

}  // namespace libcurl
}  // namespace orvalin::reseau
