/*
 * Owns one libcurl URL handle and reads the parts of an address from it on demand. The
 * constructors parse and set `ok_`; after a failure the readers return empty values, except the
 * path, which falls back to "/". Most parts go through `partie`, which copies libcurl's string and
 * releases it.
 */
#include "reseau/adresse.hpp"

#include <cctype>

#include "reseau/reseau.hpp"

namespace orvalin::reseau {

namespace {
void liberer(CURLU* u) { libcurl::url_cleanup(u); }
}  // namespace

Adresse::Adresse(std::string_view url) : u_(libcurl::url(), &liberer) {
  if (!u_) return;
  // The view may not end in a null byte, which libcurl needs, hence the copy.
  const std::string texte(url);
  ok_ = libcurl::url_set(u_.get(), CURLUPART_URL, texte.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
}

Adresse::Adresse(std::string_view base, std::string_view reference) : Adresse(base) {
  if (!ok_) return;
  const std::string texte(reference);
  // Setting a URL on a handle that already holds one makes libcurl resolve it: "b" against the
  // path "/docs/a" gives "/docs/b". If it fails, `ok_` turns false although the base had parsed.
  ok_ = libcurl::url_set(u_.get(), CURLUPART_URL, texte.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
}

Adresse::~Adresse() = default;
Adresse::Adresse(Adresse&&) noexcept = default;
Adresse& Adresse::operator=(Adresse&&) noexcept = default;

std::string Adresse::partie(int p, unsigned int drapeaux) const {
  if (!ok_) return {};
  char* valeur = nullptr;
  if (libcurl::url_get(u_.get(), static_cast<CURLUPart>(p), &valeur, drapeaux) != CURLUE_OK || !valeur) return {};
  std::string s(valeur);
  // The string was allocated by libcurl, so it goes back through libcurl's own free.
  libcurl::free(valeur);
  return s;
}

std::string Adresse::texte() const { return partie(CURLUPART_URL); }

std::string Adresse::schema() const {
  std::string s = partie(CURLUPART_SCHEME);
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Adresse::hote() const {
  std::string h = partie(CURLUPART_HOST);
  for (auto& c : h) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // "[::1]" becomes "::1", the form without URL punctuation.
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  if (!h.empty() && h.back() == '.') h.pop_back();
  return h;
}

std::string Adresse::port() const { return partie(CURLUPART_PORT, CURLU_DEFAULT_PORT); }

std::string Adresse::chemin() const {
  std::string c = partie(CURLUPART_PATH);
  return c.empty() ? "/" : c;
}

std::optional<std::string> Adresse::requete() const {
  if (!ok_) return std::nullopt;
  char* valeur = nullptr;
  // Bypasses `partie`, whose empty string would not tell an absent query from an empty one.
  if (libcurl::url_get(u_.get(), CURLUPART_QUERY, &valeur, 0) != CURLUE_OK || !valeur) return std::nullopt;
  std::string s(valeur);
  libcurl::free(valeur);
  return s;
}

}  // namespace orvalin::reseau
