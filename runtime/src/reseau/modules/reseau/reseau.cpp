// The module orvalin-reseau.so: libcurl, started once when the module loads.

#include <curl/curl.h>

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
    };
  }();
  return const_cast<orvalin::reseau::PortLibcurl*>(&port);
}
