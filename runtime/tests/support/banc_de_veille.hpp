#pragma once
// The tender watch's stand-ins: one HTTPS site on 127.0.0.1 answering for the
// official endpoints and the platform hosts a test names, its certificate
// signed by an authority made at test start, and the seam text that sends
// those names there (the authority's PEM file, "host:443" -> "127.0.0.1:port",
// a test platform table). Header-only: the tests that use it link cpp-httplib.

#include <zlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/autorite_d_essai.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/site_web_factice.hpp"

namespace orvalin::soutien {

// The names of the three official endpoints, as the watch's transport knows them.
inline const std::vector<std::string> HOTES_OFFICIELS_D_ESSAI{"boamp-datadila.opendatasoft.com", "api.ted.europa.eu",
                                                              "data.economie.gouv.fr"};

class BancDeVeille {
 public:
  // `autres`: platform hosts (and any other name a test redirects to) served too.
  explicit BancDeVeille(const std::vector<std::string>& autres = {}) : noms_(HOTES_OFFICIELS_D_ESSAI) {
    noms_.insert(noms_.end(), autres.begin(), autres.end());
    site_ = std::make_unique<SiteWebFactice>(autorite_, noms_);
    tests::ecrire_fichier(autorite_pem(), autorite_.pem());
  }

  SiteWebFactice& site() { return *site_; }
  const std::vector<std::string>& noms() const { return noms_; }
  std::filesystem::path autorite_pem() const { return dossier_ / "autorite.pem"; }
  const tests::DossierTemporaire& dossier() const { return dossier_; }

  // "host:443" -> "127.0.0.1:port" for every name served.
  std::map<std::string, std::string> correspondances() const {
    std::map<std::string, std::string> c;
    for (const auto& n : noms_) c[n + ":443"] = "127.0.0.1:" + std::to_string(site_->port());
    return c;
  }

  // The seam's JSON text; `plateformes` is the path of a test platform table, or empty.
  std::string seam(const std::filesystem::path& plateformes = {}) const {
    nlohmann::json j{{"autorite", autorite_pem().string()}, {"correspondances", correspondances()}};
    if (!plateformes.empty()) j["plateformes"] = plateformes.string();
    return j.dump();
  }

 private:
  AutoriteDEssai autorite_{};
  tests::DossierTemporaire dossier_{};
  std::vector<std::string> noms_;
  std::unique_ptr<SiteWebFactice> site_;
};

// The bytes compressed by zlib in the form `bits` says (its window's bits,
// plus 16 for a gzip member).
inline std::string comprime(const std::string& octets, int bits) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, bits, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("zlib indisponible");
  std::string sortie(deflateBound(&z, static_cast<uLong>(octets.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(octets.data()));
  z.avail_in = static_cast<uInt>(octets.size());
  z.next_out = reinterpret_cast<Bytef*>(sortie.data());
  z.avail_out = static_cast<uInt>(sortie.size());
  const int r = deflate(&z, Z_FINISH);
  const auto n = z.total_out;
  deflateEnd(&z);
  if (r != Z_STREAM_END) throw std::runtime_error("compression impossible");
  sortie.resize(n);
  return sortie;
}

// One gzip member of the bytes, for bodies a stand-in sends compressed.
inline std::string en_gzip(const std::string& octets) { return comprime(octets, 16 + MAX_WBITS); }
// The bytes as HTTP's "deflate" coding sends them: a zlib stream.
inline std::string en_deflate(const std::string& octets) { return comprime(octets, MAX_WBITS); }

}  // namespace orvalin::soutien
