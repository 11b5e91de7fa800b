#pragma once
// An address split by libcurl's URL parser, the transport's own, so that what
// a check reads is what the transfer will reach.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

typedef struct Curl_URL CURLU;

namespace orvalin::reseau {

class Adresse {
 public:
  // An absolute address; `ok()` is false when it does not parse (or when
  // libcurl cannot be loaded). Schemes libcurl does not speak are accepted.
  explicit Adresse(std::string_view url);
  // `reference` (absolute, or relative as a Location header may be) resolved
  // against `base`.
  Adresse(std::string_view base, std::string_view reference);
  ~Adresse();
  Adresse(Adresse&&) noexcept;
  Adresse& operator=(Adresse&&) noexcept;

  bool ok() const { return ok_; }
  // The whole address, normalised by the parser.
  std::string texte() const;
  // The scheme in lower case.
  std::string schema() const;
  // The host in lower case, without the brackets of an IPv6 literal nor the
  // final dot of a fully qualified name.
  std::string hote() const;
  // The port, written or the scheme's default.
  std::string port() const;
  // The path as written ("/" at least) and the query as written (without "?").
  std::string chemin() const;
  std::optional<std::string> requete() const;

 private:
  std::string partie(int p, unsigned int drapeaux = 0) const;
  std::unique_ptr<CURLU, void (*)(CURLU*)> u_;
  bool ok_ = false;
};

}  // namespace orvalin::reseau
