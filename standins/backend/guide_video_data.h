#pragma once

// The onboarding guide's introduction video, compiled into the stand-in from media/guide_video.mp4 (drawn by
// media/make-guide-video.sh), and the path it is served at.
#include <cstddef>
#include <string_view>

namespace dorvane::standin {

inline constexpr std::string_view kGuideVideoPath = "/vellomir/material/newbieguide.mp4";

extern const unsigned char kGuideVideo[];
extern const std::size_t kGuideVideoSize;

}  // namespace dorvane::standin
