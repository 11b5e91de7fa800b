// The module orvalin-reseau.so: libcurl, started once when the module loads.

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "reseau/reseau.hpp"

namespace {

CURLcode setopt_entier(CURL* easy, CURLoption option, long valeur) { return curl_easy_setopt(easy, option, valeur); }
CURLcode setopt_pointeur(CURL* easy, CURLoption option, void* valeur) {
  return curl_easy_setopt(easy, option, valeur);
}
CURLcode setopt_fonction(CURL* easy, CURLoption option, void (*valeur)()) {
  return curl_easy_setopt(easy, option, valeur);
}
CURLcode getinfo(CURL* easy, CURLINFO information, void* destination) {
  return curl_easy_getinfo(easy, information, destination);
}

void* ancres_partagees(const char* pem, std::size_t taille, std::size_t* nombre) {
  if (nombre) *nombre = 0;
  BIO* bio = BIO_new_mem_buf(pem, static_cast<int>(taille));
  if (!bio) return nullptr;
  X509_STORE* magasin = X509_STORE_new();
  std::size_t n = 0;
  while (X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    n += X509_STORE_add_cert(magasin, x) == 1;
    X509_free(x);
  }
  BIO_free(bio);
  ERR_clear_error();  // the end of the text reads as an error
  if (n == 0) {
    X509_STORE_free(magasin);
    return nullptr;
  }
  if (nombre) *nombre = n;
  return magasin;
}

void liberer_ancres(void* ancres) { X509_STORE_free(static_cast<X509_STORE*>(ancres)); }

// Called by libcurl once the connection's context is made and before the
// handshake: the shared store replaces whatever the context holds.
CURLcode installer_ancres(CURL*, void* contexte, void* ancres) {
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(contexte), static_cast<X509_STORE*>(ancres));
  return CURLE_OK;
}

CURLcode poser_ancres(CURL* easy, void* ancres) {
  // No bundle file nor folder of libcurl's own: the shared store alone.
  curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, ancres);
  return curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, installer_ancres);
}

}  // namespace

// The module's entry (platform/modules.hpp). The loader runs it once, under its
// lock, so libcurl's global start-up happens once and before any transfer.
extern "C" void* orvalin_module_reseau() {
  static const orvalin::reseau::PortLibcurl port = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return orvalin::reseau::PortLibcurl{
        .easy_init = curl_easy_init,
        .easy_cleanup = curl_easy_cleanup,
        .easy_perform = curl_easy_perform,
        .easy_strerror = curl_easy_strerror,
        .setopt_entier = setopt_entier,
        .setopt_pointeur = setopt_pointeur,
        .setopt_fonction = setopt_fonction,
        .getinfo = getinfo,
        .slist_append = curl_slist_append,
        .slist_free_all = curl_slist_free_all,
        .multi_init = curl_multi_init,
        .multi_add_handle = curl_multi_add_handle,
        .multi_remove_handle = curl_multi_remove_handle,
        .multi_cleanup = curl_multi_cleanup,
        .multi_perform = curl_multi_perform,
        .multi_poll = curl_multi_poll,
        .multi_info_read = curl_multi_info_read,
        .multi_strerror = curl_multi_strerror,
        .url = curl_url,
        .url_cleanup = curl_url_cleanup,
        .url_set = curl_url_set,
        .url_get = curl_url_get,
        .free = curl_free,
        .ancres_partagees = ancres_partagees,
        .liberer_ancres = liberer_ancres,
        .poser_ancres = poser_ancres,
    };
  }();
  return const_cast<orvalin::reseau::PortLibcurl*>(&port);
}
