#pragma once
// Which images go with a request, and the lines that name them. Only the last
// turn's images are joined: sending an image again at every turn costs much and
// shows the model nothing more, so one already seen is replaced by a line that
// says how to reopen it.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kernel/kernel.hpp"
#include "llm/domain/catalogue.hpp"

namespace orvalin::llm::adapters {

// (message position, image position) -> rank 1, 2, ... among the joined images.
using ImagesRetenues = std::map<std::pair<std::size_t, std::size_t>, int>;

// The last `borne` images of the messages after the last assistant message, the
// older first.
ImagesRetenues images_retenues(const std::vector<kernel::Message>& messages,
                               int borne = domain::IMAGES_MAX_PAR_REQUETE);

// "[image jointe {rang} : {source}, L × H px]" with a rank, "[image : ...]" without.
std::string legende_d_image(const kernel::ImageVue& image, std::optional<int> rang = std::nullopt);

// The line standing for an image that is not joined to this request.
std::string note_d_image_ancienne(const kernel::ImageVue& image);

}  // namespace orvalin::llm::adapters
