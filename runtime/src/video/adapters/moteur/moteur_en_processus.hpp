#pragma once
// The video engine linked into the program, behind the tools' port.

#include <memory>

#include "video/adapters/moteur_video.hpp"

namespace orvalin::video::adapters {

std::shared_ptr<MoteurVideo> moteur_video_en_processus();

}  // namespace orvalin::video::adapters
