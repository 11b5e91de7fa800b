#pragma once
// The interface's assets, compiled into the program and served from memory.

#include <cstddef>
#include <optional>
#include <string_view>

namespace orvalin::coquille::gtk {

struct Actif {
  std::string_view chemin;  // "/index.html", "/assets/…"
  const unsigned char* octets;
  std::size_t taille;
};

// The asset at `chemin` ("/" is the page); none when nothing is there.
std::optional<Actif> trouver_actif(std::string_view chemin);
// The media type announced for a path, from its extension.
std::string_view type_de_contenu(std::string_view chemin);

}  // namespace orvalin::coquille::gtk
