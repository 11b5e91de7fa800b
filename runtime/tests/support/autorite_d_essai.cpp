/*
 * Builds an in-memory certificate authority and the server certificates it signs, with OpenSSL.
 * The constructor makes a P-256 key and a self-signed root; `signer` then makes a fresh key and a
 * leaf for each call, signed with the root's key. Both go through the same helpers, which fill in
 * the common fields and add extensions one by one. Signing comes last, since the signature covers
 * everything set before it.
 */
#include "support/autorite_d_essai.hpp"

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <stdexcept>

namespace orvalin::soutien {

namespace {

std::unique_ptr<EVP_PKEY, LibererCle> nouvelle_cle() {
  std::unique_ptr<EVP_PKEY, LibererCle> cle(EVP_EC_gen("P-256"));
  if (!cle) throw std::runtime_error("clé EC impossible");
  return cle;
}

void ajouter_extension(X509* certificat, X509* emetteur, int nid, const std::string& valeur) {
  X509V3_CTX contexte;
  X509V3_set_ctx_nodb(&contexte);
  // The issuer supplies the key identifier that "keyid" copies, the subject the public key that
  // "hash" digests, so both must be in place before the call.
  X509V3_set_ctx(&contexte, emetteur, certificat, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &contexte, nid, valeur.c_str());
  if (!extension) throw std::runtime_error("extension X509 refusée : " + valeur);
  X509_add_ext(certificat, extension, -1);
  // X509_add_ext stored its own copy, so this one is still ours to free.
  X509_EXTENSION_free(extension);
}

std::unique_ptr<X509, LibererX509> nouveau_certificat(const std::string& nom, EVP_PKEY* cle, long serie) {
  std::unique_ptr<X509, LibererX509> c(X509_new());
  // Versions count from zero: 2 means X.509 v3, which extensions require.
  X509_set_version(c.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c.get()), serie);
  // Starts an hour in the past, so a slightly late clock still accepts it.
  X509_gmtime_adj(X509_getm_notBefore(c.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c.get()), 7L * 24 * 3600);
  X509_set_pubkey(c.get(), cle);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(c.get()), "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(nom.c_str()), -1, -1, 0);
  return c;
}

}  // namespace

AutoriteDEssai::AutoriteDEssai(const std::string& nom) {
  racine_.cle = nouvelle_cle();
  racine_.certificat = nouveau_certificat(nom, racine_.cle.get(), 1);
  X509* c = racine_.certificat.get();
  // Issuer equals subject: the root is self-signed.
  X509_set_issuer_name(c, X509_get_subject_name(c));
  ajouter_extension(c, c, NID_basic_constraints, "critical,CA:TRUE");
  ajouter_extension(c, c, NID_key_usage, "critical,keyCertSign,cRLSign");
  ajouter_extension(c, c, NID_subject_key_identifier, "hash");
  if (!X509_sign(c, racine_.cle.get(), EVP_sha256())) throw std::runtime_error("signature de l'autorité impossible");
}

std::string AutoriteDEssai::pem() const {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_X509(bio.get(), racine_.certificat.get());
  char* donnees = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &donnees);
  // `donnees` points into the BIO's own buffer, so the bytes are copied before `bio` frees it.
  return std::string(donnees, static_cast<std::size_t>(n));
}

CertificatDEssai AutoriteDEssai::signer(const std::vector<std::string>& noms, const std::vector<std::string>& ips) const {
  // Shared by all authorities in the process and atomic for concurrent calls; the first leaf gets
  // 101, clear of the root's 1.
  static std::atomic<long> serie{100};
  CertificatDEssai feuille;
  feuille.cle = nouvelle_cle();
  feuille.certificat = nouveau_certificat(noms.empty() ? "serveur" : noms.front(), feuille.cle.get(), ++serie);
  X509* c = feuille.certificat.get();
  X509_set_issuer_name(c, X509_get_subject_name(racine_.certificat.get()));
  std::string noms_alternatifs;
  for (const auto& n : noms) noms_alternatifs += (noms_alternatifs.empty() ? "DNS:" : ",DNS:") + n;
  for (const auto& ip : ips) noms_alternatifs += (noms_alternatifs.empty() ? "IP:" : ",IP:") + ip;
  ajouter_extension(c, racine_.certificat.get(), NID_basic_constraints, "critical,CA:FALSE");
  ajouter_extension(c, racine_.certificat.get(), NID_ext_key_usage, "serverAuth");
  ajouter_extension(c, racine_.certificat.get(), NID_subject_alt_name, noms_alternatifs);
  // Copies the root's subject key identifier, which the constructor must therefore have added.
  ajouter_extension(c, racine_.certificat.get(), NID_authority_key_identifier, "keyid:always");
  if (!X509_sign(c, racine_.cle.get(), EVP_sha256())) throw std::runtime_error("signature du certificat impossible");
  return feuille;
}

}  // namespace orvalin::soutien
