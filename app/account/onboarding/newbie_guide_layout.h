#pragma once

// The guide card's size in the window area it covers: at most 608 wide with 24 on each side, at most the area
// less 112 high (never below 320), the video as large as the room left above the text part allows at its own
// width-to-height ratio.
#include <QSizeF>

namespace dorvane {

struct NewbieGuideLayout {
  static constexpr double kDefaultRatio = 152.0 / 87.0;

  double maxWidth = 0;
  double maxHeight = 0;
  QSizeF video;  // the text part below it has the video's width

  // `ratio` ≤ 0: the default ratio. `titleHeight` and `bodyHeight`: the laid-out texts (see textHeight).
  static NewbieGuideLayout compute(double areaWidth, double areaHeight, double ratio, double titleHeight,
                                   double bodyHeight);
  // The estimated height of the text part: margins 20 and 20, gaps 4 and 24, the 40 high buttons.
  static double textPartHeight(double titleHeight, double bodyHeight) {
    return titleHeight + 20 + 4 + bodyHeight + 24 + 40 + 20;
  }
  // The height of `text` laid out in `width` at font size 16 with line height 1.5, in the application's font.
  static double textHeight(const QString& text, double width);
};

}  // namespace dorvane
