#pragma once
// Questions the service asks of a path; a path that cannot be examined answers no.

#include <filesystem>
#include <string>
#include <system_error>

namespace orvalin::api::service_detail {

inline bool est_fichier(const std::string& chemin) {
  std::error_code e;
  return std::filesystem::is_regular_file(chemin, e);
}
inline bool est_dossier(const std::string& chemin) {
  std::error_code e;
  return std::filesystem::is_directory(chemin, e);
}
inline bool existe(const std::string& chemin) {
  std::error_code e;
  return std::filesystem::exists(chemin, e);
}

}  // namespace orvalin::api::service_detail
