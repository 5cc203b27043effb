/*
 * Subtracts the drag from the width and clamps: 450 with -100 gives 550.
 */
#include "cards/sidebar/sidebar_width.h"

#include <algorithm>

namespace dorvane {

double resizedSidebarWidth(double width, double dx) {
  return std::clamp(width - dx, kRightSidebarMinWidth, kRightSidebarMaxWidth);
}

}  // namespace dorvane
