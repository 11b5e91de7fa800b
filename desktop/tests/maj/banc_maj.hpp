#pragma once
// Test rig for the updater: a minisign key pair made with the `minisign`
// program, and a fake update server on 127.0.0.1 serving a manifest and an
// installer in the ways a real host can go wrong.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "maj/programme_maj.hpp"
#include "support/dossier_temporaire.hpp"

namespace orvalin::coquille::tests {

// A key pair without password, made in its own temporary folder.
class ClesMinisign {
 public:
  ClesMinisign();
  // The public key file's text, base64-encoded as the configuration holds it.
  std::string publique_en_base64() const;
  // Signs `contenu` (prehashed unless `ancienne_forme`); answers the .minisig
  // text base64-encoded, as a manifest carries it.
  std::string signer(const std::string& contenu, const std::string& commentaire_de_confiance,
                     bool ancienne_forme = false) const;

 private:
  orvalin::tests::DossierTemporaire dossier_;
};

enum class Livraison {
  NORMALE,            // with Content-Length
  SANS_LONGUEUR,      // chunked, no Content-Length
  TRONQUEE,           // announces the whole size, sends half, closes
  ABSENTE,            // 404
};

class ServeurMaj {
 public:
  ServeurMaj();
  ~ServeurMaj();
  ServeurMaj(const ServeurMaj&) = delete;
  ServeurMaj& operator=(const ServeurMaj&) = delete;

  std::string adresse_manifeste() const { return base() + "/orvalin-desktop/latest.json"; }
  std::string adresse_installateur() const { return base() + "/installateur.bin"; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  void manifeste(std::string texte, int statut = 200);
  void installateur(std::string octets, Livraison livraison = Livraison::NORMALE,
                    std::size_t morceau = 4096, std::chrono::milliseconds pause = {});
  // A manifest offering `version` with this installer signature.
  static std::string manifeste_pour(const std::string& version, const std::string& adresse,
                                    const std::string& signature, const char* notes = "Corrections");

  int telechargements() const { return telechargements_.load(); }
  std::string accepte_du_telechargement() const;

 private:
  httplib::Server serveur_;
  int port_ = 0;
  std::thread fil_;
  mutable std::mutex verrou_;
  std::string manifeste_;  // guarded by verrou_
  int statut_manifeste_ = 200;
  std::string octets_;
  Livraison livraison_ = Livraison::NORMALE;
  std::size_t morceau_ = 4096;
  std::chrono::milliseconds pause_{};
  std::string accepte_;
  std::atomic<int> telechargements_{0};
};

// An updater configuration pointed at the fake server, downloading below `dossier`.
maj::ConfigurationMaj configuration_d_essai(const ServeurMaj& serveur, const std::string& cle_publique,
                                           const std::filesystem::path& dossier,
                                           const std::string& version_courante = "0.3.5");

// Everything left in a folder, recursively (the download's leftovers).
std::size_t entrees_restantes(const std::filesystem::path& dossier);

}  // namespace orvalin::coquille::tests
