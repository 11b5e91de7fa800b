/*
 * Finds an embedded file by its exact path in the asset table and names a media type from the
 * path's ending; the scheme handler calls one after the other to answer from memory.
 */
#include "gtk/actifs.hpp"

#include <array>
#include <utility>

namespace orvalin::coquille::gtk {
namespace detail {
extern const Actif ACTIFS[];
extern const std::size_t NOMBRE_D_ACTIFS;
}  // namespace detail

std::optional<Actif> trouver_actif(std::string_view chemin) {
  // Both "" and "/" stand for the page; the match is otherwise exact, so case and a trailing slash
  // count.
  if (chemin.empty() || chemin == "/") chemin = "/index.html";
  for (std::size_t i = 0; i < detail::NOMBRE_D_ACTIFS; ++i)
    if (detail::ACTIFS[i].chemin == chemin) return detail::ACTIFS[i];
  return std::nullopt;
}

std::string_view type_de_contenu(std::string_view chemin) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> types{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".wasm", "application/wasm"},
  }};
  // Case counts here too: "/a.PNG" falls through to the generic type.
  for (const auto& [extension, type] : types)
    if (chemin.ends_with(extension)) return type;
  return "application/octet-stream";
}

}  // namespace orvalin::coquille::gtk
