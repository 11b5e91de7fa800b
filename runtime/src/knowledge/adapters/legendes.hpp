#pragma once
// The image caption service's client: each image the user gives is described
// in French words (with the text written on it) so that a model that cannot
// see images can still use it. A failure of the service never fails the
// caller: the image simply stays undescribed.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvalin::knowledge::adapters {

// The caption route used when the settings name none: ORVALIN_SERVICE_LEGENDES
// when set, else the maker's service.
std::string adresse_du_service_de_legendes();

class LegendeurDistant {
 public:
  // One request's time-out.
  static constexpr int DELAI_S = 180;
  // The largest image sent; a larger one is never uploaded.
  static constexpr std::uintmax_t OCTETS_MAX = 8'388'608;

  // `adresse` is the full URL of the service's /caption route.
  explicit LegendeurDistant(std::string adresse = adresse_du_service_de_legendes(), int delai_s = DELAI_S);

  // File name (without folder) → description, for the images the service
  // described. One request per image, in order: the service's front end cuts
  // requests at 30 s and one image takes up to ~19 s, so images are never
  // batched. A path that is no regular file or is too large is skipped; an
  // existing file that cannot be read throws std::filesystem::filesystem_error.
  // Holds no mutable state: any number of threads may call it at once.
  std::map<std::string, std::string> decrire(const std::vector<std::filesystem::path>& images) const;

  // The request body for these images (one entry per path, in order).
  static nlohmann::json corps_de_requete(const std::vector<std::filesystem::path>& images);

  // The sent paths paired in order with the answer's descriptions; blank ones
  // and the service's "[Image…" placeholders give nothing.
  static std::map<std::string, std::string> descriptions_rendues(const std::vector<std::filesystem::path>& envoyes,
                                                                 const nlohmann::json& reponse);

  const std::string& adresse() const { return adresse_; }
  int delai_s() const { return delai_s_; }

 private:
  std::string adresse_;
  int delai_s_;
};

}  // namespace orvalin::knowledge::adapters
