/*
 * Fits as many 88-point columns as the width holds, one to six, then stretches the cards to fill
 * it.
 */
#include "account/app_store/app_store_grid.h"

#include <algorithm>
#include <cmath>

namespace dorvane {

AppStoreGrid AppStoreGrid::forWidth(double width) {
  // At 500 wide, 518 / 106 gives 4 columns of (500 − 54) / 4 = 111.5.
  const int columns = width < 106 ? 1 : std::clamp(static_cast<int>(std::floor((width + kSpacing) / 106)), 1, 6);
  const double cardWidth = std::clamp((width - kSpacing * (columns - 1)) / columns, 88.0, 124.0);
  return {.columns = columns, .cardWidth = cardWidth, .cardHeight = cardWidth * 1.5};
}

}  // namespace dorvane
