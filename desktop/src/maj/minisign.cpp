/*
 * Reads minisign public keys and signatures, and checks an installer against them while its bytes
 * arrive. Both parsers remove an optional outer base64 layer, split the text into lines and check
 * the decoded sizes before copying fields out. ouvrir then proves the trusted comment and its
 * version before it starts the hash, ajouter feeds the hash, and conclure compares the digest with
 * the file signature. One verifier serves one content: conclure comes once, after the last piece.
 */
#include "maj/minisign.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace orvalin::coquille::maj {
namespace {

using commun::Erreur;

Erreur echec(std::string texte) { return Erreur::de("signature", std::move(texte)); }

std::optional<std::vector<unsigned char>> base64(std::string_view texte) {
  // Decoded bytes are fewer than the characters they come from, so the text's size is enough room;
  // the vector is cut to the real length afterwards.
  std::vector<unsigned char> octets(texte.size());
  std::size_t longueur = 0;
  const char* fin = nullptr;
  // Given an end pointer, libsodium reports success even when it stops at a foreign character, so
  // the comparison with the end of the text is what rejects trailing data. Blanks are skipped and
  // padding is required.
  if (sodium_base642bin(octets.data(), octets.size(), texte.data(), texte.size(), " \t\r\n", &longueur, &fin,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      fin != texte.data() + texte.size())
    return std::nullopt;
  octets.resize(longueur);
  return octets;
}

std::string_view sans_blancs_aux_bouts(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// The views point into the given text, so the callers keep the decoded file in a named variable
// while they use them.
std::vector<std::string_view> lignes(std::string_view texte) {
  std::vector<std::string_view> resultat;
  std::size_t debut = 0;
  // The bound includes the end of the text: "a\n" gives "a" and then an empty line, which the loop
  // below drops along with other trailing empty lines.
  while (debut <= texte.size()) {
    auto fin = texte.find('\n', debut);
    if (fin == std::string_view::npos) fin = texte.size();
    auto ligne = texte.substr(debut, fin - debut);
    if (!ligne.empty() && ligne.back() == '\r') ligne.remove_suffix(1);
    resultat.push_back(ligne);
    debut = fin + 1;
  }
  while (!resultat.empty() && resultat.back().empty()) resultat.pop_back();
  return resultat;
}

// The configuration and the manifest carry the files base64-encoded once more;
// a text that is already a minisign file starts with its comment line.
std::string texte_du_fichier(std::string_view texte) {
  texte = sans_blancs_aux_bouts(texte);
  if (texte.starts_with("untrusted comment:")) return std::string(texte);
  // A bare key line is valid base64 too, so decoding alone proves nothing. The inner text is used
  // only if it starts with the comment line; otherwise the text is returned as it came.
  if (auto decode = base64(texte)) {
    std::string interieur(decode->begin(), decode->end());
    if (std::string_view(interieur).starts_with("untrusted comment:")) return interieur;
  }
  return std::string(texte);
}

bool initialiser_sodium() {
  // The static runs sodium_init once, even with several threads. It answers 1 when the library was
  // already initialised, hence the test for zero or more.
  static const bool pret = sodium_init() >= 0;
  return pret;
}

}  // namespace

commun::Resultat<ClePublique> ClePublique::lire(std::string_view texte) {
  if (!initialiser_sodium()) return echec("libsodium indisponible");
  const auto fichier = texte_du_fichier(texte);
  const auto l = lignes(fichier);
  std::string_view ligne_cle;
  if (l.size() == 1 && !l[0].starts_with("untrusted comment:"))
    ligne_cle = l[0];
  else if (l.size() == 2 && l[0].starts_with("untrusted comment:"))
    ligne_cle = l[1];
  else
    return echec("clé publique de mise à jour illisible");
  const auto octets = base64(sans_blancs_aux_bouts(ligne_cle));
  // 42 bytes are 2 of algorithm, 8 of key identifier and 32 of Ed25519 key. The key's mark is "Ed"
  // with a small d, even though the signatures accepted below carry "ED".
  if (!octets || octets->size() != 42 || (*octets)[0] != 'E' || (*octets)[1] != 'd')
    return echec("clé publique de mise à jour illisible");
  ClePublique cle;
  std::copy_n(octets->begin() + 2, 8, cle.identifiant.begin());
  std::copy_n(octets->begin() + 10, crypto_sign_PUBLICKEYBYTES, cle.cle.begin());
  return cle;
}

commun::Resultat<Signature> Signature::lire(std::string_view texte) {
  if (!initialiser_sodium()) return echec("libsodium indisponible");
  const auto fichier = texte_du_fichier(texte);
  const auto l = lignes(fichier);
  constexpr std::string_view prefixe_confiance = "trusted comment: ";
  // Exactly four lines are expected: untrusted comment, file signature, trusted comment, global
  // signature.
  if (l.size() != 4 || !l[0].starts_with("untrusted comment:") || !l[2].starts_with(prefixe_confiance))
    return echec("signature illisible");
  const auto principale = base64(sans_blancs_aux_bouts(l[1]));
  // 74 bytes are 2 of algorithm, 8 of key identifier and 64 of signature. The global signature
  // further down has no such header and is 64 bytes alone.
  if (!principale || principale->size() != 74) return echec("signature illisible");
  // "Ed" signs the raw file and only fits small files; an installer is signed
  // prehashed, and accepting both would let an attacker pick the weaker form.
  if ((*principale)[0] != 'E' || (*principale)[1] != 'D')
    return echec("signature refusée : seule la forme prétraitée (BLAKE2b) est acceptée");
  const auto globale = base64(sans_blancs_aux_bouts(l[3]));
  if (!globale || globale->size() != crypto_sign_BYTES) return echec("signature illisible");
  Signature s;
  std::copy_n(principale->begin() + 2, 8, s.identifiant.begin());
  std::copy_n(principale->begin() + 10, crypto_sign_BYTES, s.signature.begin());
  // Kept exactly as written after the prefix, because the global signature covers these bytes and
  // a changed blank would make it fail.
  s.commentaire_de_confiance = std::string(l[2].substr(prefixe_confiance.size()));
  std::copy(globale->begin(), globale->end(), s.signature_globale.begin());
  return s;
}

commun::Resultat<VerificateurMinisign> VerificateurMinisign::ouvrir(const ClePublique& cle,
                                                                   const Signature& signature,
                                                                   std::string_view version_attendue) {
  // Comparing identifiers gives a clear message for a wrong key; the proof itself comes from the
  // signature checks.
  if (cle.identifiant != signature.identifiant)
    return echec("signature faite avec une autre clé que la clé de mise à jour");
  // The global signature covers the file signature followed by the trusted comment.
  std::vector<unsigned char> couvert(signature.signature.begin(), signature.signature.end());
  couvert.insert(couvert.end(), signature.commentaire_de_confiance.begin(), signature.commentaire_de_confiance.end());
  if (crypto_sign_verify_detached(signature.signature_globale.data(), couvert.data(), couvert.size(),
                                  cle.cle.data()) != 0)
    return echec("commentaire de confiance non signé par la clé de mise à jour");
  // The version is looked for only after the comment is proven authentic. Words are compared
  // whole: when 1.2.0 is expected, "version:1.2.0" matches but "version:1.2.01" does not. Blanks
  // in a row only give empty words, which never match.
  const std::string attendu = "version:" + std::string(version_attendue);
  bool lie = false;
  std::string_view reste = signature.commentaire_de_confiance;
  while (!reste.empty()) {
    const auto blanc = reste.find_first_of(" \t");
    const auto mot = reste.substr(0, blanc);
    lie = lie || mot == attendu;
    reste = blanc == std::string_view::npos ? std::string_view() : reste.substr(blanc + 1);
  }
  if (!lie) return echec("signature d'une autre version que " + std::string(version_attendue));
  VerificateurMinisign v;
  v.cle_ = cle;
  v.signature_ = signature;
  // No key and a 64-byte output, which is the BLAKE2b-512 digest that the prehashed form signs.
  // conclure must ask for the same length.
  crypto_generichash_init(&v.etat_, nullptr, 0, crypto_generichash_BYTES_MAX);
  return v;
}

void VerificateurMinisign::ajouter(std::span<const unsigned char> morceau) {
  crypto_generichash_update(&etat_, morceau.data(), morceau.size());
}

void VerificateurMinisign::ajouter(std::string_view morceau) {
  ajouter(std::span(reinterpret_cast<const unsigned char*>(morceau.data()), morceau.size()));
}

commun::Resultat<void> VerificateurMinisign::conclure() {
  std::array<unsigned char, crypto_generichash_BYTES_MAX> empreinte{};
  // Finalising uses up the hash state, so no piece can be added afterwards. Until this method
  // returns success, the bytes already passed on are unproven and must not be installed.
  crypto_generichash_final(&etat_, empreinte.data(), empreinte.size());
  if (crypto_sign_verify_detached(signature_.signature.data(), empreinte.data(), empreinte.size(),
                                  cle_.cle.data()) != 0)
    return echec("signature invalide : l'installateur ne correspond pas à sa signature");
  return commun::Rien{};
}

}  // namespace orvalin::coquille::maj
