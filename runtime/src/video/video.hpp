#pragma once
// Public face of the videos: the only header other domains include.
// The composition an agent writes, its motion maths and colours, the style
// charters and the templates that build a composition from plain content.

namespace orvalin::video {}  // namespace orvalin::video
