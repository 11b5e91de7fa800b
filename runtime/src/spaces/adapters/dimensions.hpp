#pragma once
// The size of a PNG or JPEG image read from its header alone, without decoding
// it: the profile's start context is built under the agent service's lock and
// may list hundreds of images.

#include <filesystem>
#include <optional>
#include <utility>

namespace orvalin::spaces::adapters {

// Width and height in pixels; null when the file is no PNG or JPEG whose
// header gives them. Cached by path, modification time and size.
std::optional<std::pair<int, int>> dimensions_d_image(const std::filesystem::path& chemin);

}  // namespace orvalin::spaces::adapters
