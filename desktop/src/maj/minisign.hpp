#pragma once
// minisign signatures of installers: Ed25519 over the BLAKE2b-512 digest of the
// file (the prehashed "ED" form only), plus the global signature that binds the
// trusted comment to it. The installer is hashed while it streams in, so the
// bytes never have to be held whole.

#include <sodium.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "commun/resultat.hpp"

namespace orvalin::coquille::maj {

struct ClePublique {
  std::array<unsigned char, 8> identifiant{};
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> cle{};

  // Accepts the text of a minisign public-key file, that text base64-encoded
  // (the form the configuration holds), or the bare base64 key line.
  static commun::Resultat<ClePublique> lire(std::string_view texte);
};

struct Signature {
  std::array<unsigned char, 8> identifiant{};
  std::array<unsigned char, crypto_sign_BYTES> signature{};
  std::string commentaire_de_confiance;
  std::array<unsigned char, crypto_sign_BYTES> signature_globale{};

  // Accepts the text of a .minisig file or that text base64-encoded (the form
  // the update manifest carries).
  static commun::Resultat<Signature> lire(std::string_view texte);
};

// Checks a signature over a content given piece by piece. The key and the
// trusted comment are checked up front (`ouvrir`), the content at the end
// (`conclure`): a forged manifest fails before any byte is downloaded.
class VerificateurMinisign {
 public:
  // The trusted comment must carry "version:<version>" as one of its words, so
  // a validly signed older installer cannot be replayed under a newer version.
  static commun::Resultat<VerificateurMinisign> ouvrir(const ClePublique& cle, const Signature& signature,
                                                        std::string_view version_attendue);

  void ajouter(std::span<const unsigned char> morceau);
  void ajouter(std::string_view morceau);
  commun::Resultat<void> conclure();

 private:
  VerificateurMinisign() = default;
  ClePublique cle_;
  Signature signature_;
  crypto_generichash_state etat_{};
};

}  // namespace orvalin::coquille::maj
