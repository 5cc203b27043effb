#pragma once

#include <climits>
#include <cstddef>

namespace borvik {

// The longest path text the system takes (PATH_MAX counts the terminating NUL). A longer text names no file the
// kernel opens, so a value pushed as a path that is longer than this cannot be one.
inline constexpr std::size_t kMaxPathBytes = PATH_MAX - 1;

}  // namespace borvik
