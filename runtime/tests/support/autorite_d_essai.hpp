#pragma once
// A certificate authority made by the test itself (EC P-256 keys, OpenSSL's
// libcrypto): the HTTPS stand-ins of the web present certificates it signs,
// and the client trusts it only when a test says so.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

namespace orvalin::soutien {

struct LibererX509 {
  void operator()(X509* x) const { X509_free(x); }
};
struct LibererCle {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

struct CertificatDEssai {
  std::unique_ptr<X509, LibererX509> certificat;
  std::unique_ptr<EVP_PKEY, LibererCle> cle;
};

class AutoriteDEssai {
 public:
  // `nom`: the authority's common name.
  explicit AutoriteDEssai(const std::string& nom = "Autorite d'essai Orvalin");

  // The authority's certificate as PEM.
  std::string pem() const;
  // A server certificate for these DNS names and IP addresses, signed by the authority.
  CertificatDEssai signer(const std::vector<std::string>& noms, const std::vector<std::string>& ips = {}) const;

 private:
  CertificatDEssai racine_;
};

}  // namespace orvalin::soutien
