/*
 * Forwards libcurl calls through a table of functions supplied by a module loaded at run time.
 * Each wrapper fetches the table with `port()` and, when the module is missing, returns a failure
 * value of the kind libcurl itself uses, or does nothing if it has no result. Callers thus handle
 * a missing library through their usual error paths.
 */
#include "reseau/reseau.hpp"

#include <atomic>

#include "platform/platform.hpp"

namespace orvalin::reseau::libcurl {

namespace {
constexpr const char* MODULE = "reseau";
}  // namespace

// Kept once loaded: a streamed answer calls libcurl at every poll, and the
// loader's lock is for loading.
const PortLibcurl* port() {
  // The release store pairs with the acquire load, so a thread that sees the pointer also sees the
  // table behind it. A failed load is not remembered: the next call tries again.
  static std::atomic<const PortLibcurl*> charge{nullptr};
  if (const auto* p = charge.load(std::memory_order_acquire)) return p;
  auto p = platform::module<const PortLibcurl>(MODULE);
  if (!p) return nullptr;
  charge.store(*p, std::memory_order_release);
  return *p;
}

// Meant for use after an init call returned nullptr. It asks the loader again, because `port()`
// drops the error: if the module is there, libcurl itself failed, otherwise the loader's message
// explains why.
std::string echec_d_initialisation() {
  auto p = platform::module<const PortLibcurl>(MODULE);
  return p ? std::string("initialisation de libcurl impossible") : p.erreur().message;
}

CURL* easy_init() {
  const auto* p = port();
  return p ? p->easy_init() : nullptr;
}

CURLM* multi_init() {
  const auto* p = port();
  return p ? p->multi_init() : nullptr;
}

CURLU* url() {
  const auto* p = port();
  return p ? p->url() : nullptr;
}

// The other calls take a handle or a list that one of the three above made, or
// nullptr, which libcurl accepts too: the module may still be missing then.
void easy_cleanup(CURL* easy) {
  if (const auto* p = port()) p->easy_cleanup(easy);
}

CURLcode easy_perform(CURL* easy) {
  const auto* p = port();
  return p ? p->easy_perform(easy) : CURLE_FAILED_INIT;
}

const char* easy_strerror(CURLcode code) {
  const auto* p = port();
  return p ? p->easy_strerror(code) : "libcurl indisponible";
}

// libcurl's own setopt is variadic and does not check the argument's type; the three typed
// variants fix it as a long, an object pointer or a function pointer.
CURLcode setopt_entier(CURL* easy, CURLoption option, long valeur) {
  const auto* p = port();
  return p ? p->setopt_entier(easy, option, valeur) : CURLE_FAILED_INIT;
}

CURLcode setopt_pointeur(CURL* easy, CURLoption option, void* valeur) {
  const auto* p = port();
  return p ? p->setopt_pointeur(easy, option, valeur) : CURLE_FAILED_INIT;
}

CURLcode setopt_fonction(CURL* easy, CURLoption option, void (*valeur)()) {
  const auto* p = port();
  return p ? p->setopt_fonction(easy, option, valeur) : CURLE_FAILED_INIT;
}

// `destination` must point to the type that `information` calls for, such as a long for a response
// code; void* hides a mismatch from the compiler.
CURLcode getinfo(CURL* easy, CURLINFO information, void* destination) {
  const auto* p = port();
  return p ? p->getinfo(easy, information, destination) : CURLE_FAILED_INIT;
}

// On nullptr the existing list is not freed, so the caller must keep its old pointer until the
// result is checked.
curl_slist* slist_append(curl_slist* liste, const char* ligne) {
  const auto* p = port();
  return p ? p->slist_append(liste, ligne) : nullptr;
}

void slist_free_all(curl_slist* liste) {
  if (const auto* p = port()) p->slist_free_all(liste);
}

CURLMcode multi_add_handle(CURLM* multi, CURL* easy) {
  const auto* p = port();
  return p ? p->multi_add_handle(multi, easy) : CURLM_BAD_HANDLE;
}

CURLMcode multi_remove_handle(CURLM* multi, CURL* easy) {
  const auto* p = port();
  return p ? p->multi_remove_handle(multi, easy) : CURLM_BAD_HANDLE;
}

CURLMcode multi_cleanup(CURLM* multi) {
  const auto* p = port();
  return p ? p->multi_cleanup(multi) : CURLM_BAD_HANDLE;
}

// Without the module `actifs` is left unwritten, so check the code before reading it.
CURLMcode multi_perform(CURLM* multi, int* actifs) {
  const auto* p = port();
  return p ? p->multi_perform(multi, actifs) : CURLM_BAD_HANDLE;
}

// Without the module this returns at once instead of waiting, so a polling loop has to stop on the
// error or it would spin.
CURLMcode multi_poll(CURLM* multi, curl_waitfd* extra, unsigned int n, int delai_ms, int* prets) {
  const auto* p = port();
  return p ? p->multi_poll(multi, extra, n, delai_ms, prets) : CURLM_BAD_HANDLE;
}

// nullptr is also libcurl's normal answer when no message is left.
CURLMsg* multi_info_read(CURLM* multi, int* restants) {
  const auto* p = port();
  return p ? p->multi_info_read(multi, restants) : nullptr;
}

const char* multi_strerror(CURLMcode code) {
  const auto* p = port();
  return p ? p->multi_strerror(code) : "libcurl indisponible";
}

void url_cleanup(CURLU* u) {
  if (const auto* p = port()) p->url_cleanup(u);
}

CURLUcode url_set(CURLU* u, CURLUPart partie, const char* valeur, unsigned int drapeaux) {
  const auto* p = port();
  return p ? p->url_set(u, partie, valeur, drapeaux) : CURLUE_BAD_HANDLE;
}

// `valeur` is untouched when the module is missing; start it at nullptr. A string obtained here is
// released with `free` below.
CURLUcode url_get(CURLU* u, CURLUPart partie, char** valeur, unsigned int drapeaux) {
  const auto* p = port();
  return p ? p->url_get(u, partie, valeur, drapeaux) : CURLUE_BAD_HANDLE;
}

void free(void* p) {
  if (const auto* port_charge = port()) port_charge->free(p);
}

// The length travels with the pointer because a string_view need not end in a null byte. `nombre`
// is not written when the module is missing.
void* ancres_partagees(std::string_view pem, std::size_t* nombre) {
  const auto* p = port();
  return p ? p->ancres_partagees(pem.data(), pem.size(), nombre) : nullptr;
}

void liberer_ancres(void* ancres) {
  if (const auto* p = port()) p->liberer_ancres(ancres);
}

CURLcode poser_ancres(CURL* easy, void* ancres) {
  const auto* p = port();
  return p ? p->poser_ancres(easy, ancres) : CURLE_FAILED_INIT;
}

}  // namespace orvalin::reseau::libcurl
